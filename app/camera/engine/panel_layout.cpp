/*
 * Computes where a panel's controls go when its width changes. AnchorRect places one control by
 * its anchor, while ShareRow and ShareRowByNeeds divide a row among several. Positions are derived
 * from the rectangles measured at the initial width, not from the last layout, so rounding does
 * not build up over repeated resizes. The functions only return rectangles; applying them is up to
 * the caller.
 */
#include "app/camera/engine/panel_layout.h"

#include <algorithm>

PanelRect AnchorRect(const LayoutEntry& entry, const PanelRect& current, int32_t width, int32_t initialWidth) {
  const PanelRect& r = entry.rect;
  const int32_t dR = width - initialWidth;
  const int32_t w = r.Width();
  // Each half is truncated before subtracting, to match the width / 2 used as the middle
  // elsewhere: from 201 to 300 this gives 150 - 100 = 50.
  const int32_t halfGrowth = width / 2 - initialWidth / 2;
  int32_t left = current.left;
  int32_t right = current.right;
  // The anchor is compared as a whole value, so two flags combined match no case and the control
  // keeps its current place.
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
    // This anchor's right edge and the left edge of kAnchorHalfToRight move by the same amount,
    // which keeps the gap between such a pair.
    case kAnchorStretchHalf:
      left = r.left;
      right = r.right + halfGrowth;
      break;
    case kAnchorHalfToRight:
      left = r.left + halfGrowth;
      right = r.right + dR;
      break;
    case kAnchorRightNotPastMiddle:
      // In a narrow panel the left edge stops at the middle while the right edge still follows, so
      // the control shrinks. Measured at 120..190 in 200, at width 140 it becomes 70..130.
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
    // The last control takes the remainder so that the row ends exactly at its right edge: a room
    // of 100 for three gives 33, 33 and 34.
    const int32_t w = i + 1 == n ? room - each * static_cast<int32_t>(n - 1) : each;
    out[i].left = x;
    out[i].right = x + w;
    x += w;
  }
  return out;
}

std::vector<PanelRect> ShareRowByNeeds(const std::vector<PanelRect>& initial, const std::vector<int32_t>& needs,
                                       int32_t width, int32_t initialWidth, int32_t lineStep, int32_t* lines) {
  std::vector<PanelRect> out = initial;
  const size_t n = initial.size();
  if (lines) *lines = n == 0 ? 0 : 1;
  // Without one need per control the texts are ignored and the row stays on a single line.
  if (needs.size() != n) return ShareRow(initial, width, initialWidth);
  if (n == 0) return out;
  const int32_t left = initial.front().left;
  const int32_t right = width - (initialWidth - initial.back().right);
  const auto gapBefore = [&](size_t i) { return initial[i].left - initial[i - 1].right; };
  // The fewest lines on which every line's needs and gaps fit.
  size_t perLine = n;
  for (size_t count = 1; count <= n; ++count) {
    // Rounded up: five controls are tried as 5, 3, 2, 2 and 1 a line. The last try stands even if
    // it does not fit.
    perLine = (n + count - 1) / count;
    bool fits = true;
    for (size_t first = 0; first < n && fits; first += perLine) {
      int32_t used = 0;
      for (size_t i = first; i < std::min(n, first + perLine); ++i) used += needs[i] + (i > first ? gapBefore(i) : 0);
      fits = used <= right - left;
    }
    if (fits) break;
  }
  int32_t line = 0;
  for (size_t first = 0; first < n; first += perLine, ++line) {
    const size_t last = std::min(n, first + perLine);
    int32_t room = right - left;
    for (size_t i = first + 1; i < last; ++i) room -= gapBefore(i);
    int32_t needed = 0;
    for (size_t i = first; i < last; ++i) needed += needs[i];
    const int32_t count = static_cast<int32_t>(last - first);
    // Negative only for a control alone on its line, since lines of several have passed the fit
    // test above; the count == 1 case below handles that.
    const int32_t spare = room - needed;
    const int32_t each = spare / count;
    int32_t x = left;
    for (size_t i = first; i < last; ++i) {
      if (i > first) x += gapBefore(i);
      // Needs 40 and 60 with a gap of 10 in a row of 121 leave 11 spare, so the widths are 45 and
      // 66.
      int32_t w = needs[i] + (i + 1 == last ? spare - each * (count - 1) : each);
      if (count == 1) w = std::max<int32_t>(0, room);
      out[i].left = x;
      out[i].right = x + w;
      out[i].top = initial[i].top + line * lineStep;
      out[i].bottom = initial[i].bottom + line * lineStep;
      x += w;
    }
  }
  // Counted from the lines laid out, because the number tried can be higher: five controls at two
  // a line fill three lines.
  if (lines) *lines = line;
  return out;
}
