#include "app/camera/engine/panel_layout.h"

PanelRect AnchorRect(const LayoutEntry& entry, const PanelRect& current, int32_t width, int32_t initialWidth) {
  const PanelRect& r = entry.rect;
  const int32_t dR = width - initialWidth;
  const int32_t w = r.Width();
  const int32_t halfGrowth = width / 2 - initialWidth / 2;
  int32_t left = current.left;
  int32_t right = current.right;
  switch (entry.anchor) {
    case kAnchorStretch:
      left = r.left;
      right = r.right + dR;
      break;
    case kAnchorRight:
      left = r.left + dR;
      right = left + current.Width();
      break;
    case kAnchorCentre:
      left = (width - w) / 2;
      right = left + w;
      break;
    case kAnchorCentreLeftHalf:
      left = (width / 2 - w) / 2;
      right = left + w;
      break;
    case kAnchorCentreRightHalf:
      left = width / 2 + (width / 2 - w) / 2;
      right = left + w;
      break;
    case kAnchorStretchHalf:
      left = r.left;
      right = r.right + halfGrowth;
      break;
    case kAnchorHalfToRight:
      left = r.left + halfGrowth;
      right = r.right + dR;
      break;
    case kAnchorRightNotPastMiddle:
      if (r.left + dR < width / 2) {
        left = width / 2;
        right = r.right + dR;
      } else {
        left = r.left + dR;
        right = left + w;
      }
      break;
    case kAnchorRightMeasuredWidth:
      left = r.left + dR;
      right = left + w;
      break;
    default:
      break;
  }
  return {left, current.top, right, current.bottom};
}
