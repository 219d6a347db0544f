#include "app/camera/engine/panel_layout.h"

#include <algorithm>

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

std::vector<PanelRect> ShareRow(const std::vector<PanelRect>& initial, int32_t width, int32_t initialWidth) {
  std::vector<PanelRect> out = initial;
  const size_t n = initial.size();
  if (n == 0) return out;
  const int32_t left = initial.front().left;
  const int32_t right = width - (initialWidth - initial.back().right);
  int32_t gaps = 0;
  for (size_t i = 1; i < n; ++i) gaps += initial[i].left - initial[i - 1].right;
  const int32_t room = std::max<int32_t>(0, right - left - gaps);
  const int32_t each = room / static_cast<int32_t>(n);
  int32_t x = left;
  for (size_t i = 0; i < n; ++i) {
    if (i > 0) x += initial[i].left - initial[i - 1].right;
    const int32_t w = i + 1 == n ? room - each * static_cast<int32_t>(n - 1) : each;
    out[i].left = x;
    out[i].right = x + w;
    x += w;
  }
  return out;
}
