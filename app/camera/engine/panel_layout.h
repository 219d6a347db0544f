#pragma once
// How a camera panel's listed controls follow the width of the side bar.
// No wx.
#include <cstdint>
#include <vector>

struct PanelRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  int32_t Width() const { return right - left; }
  bool operator==(const PanelRect&) const = default;
};

enum : int32_t {
  kAnchorStretch = 1,
  kAnchorRight = 2,
  kAnchorCentre = 4,
  kAnchorCentreLeftHalf = 8,
  kAnchorCentreRightHalf = 16,
  kAnchorStretchHalf = 32,
  kAnchorHalfToRight = 64,
  kAnchorRightNotPastMiddle = 128,
  kAnchorRightMeasuredWidth = 256,
};

struct LayoutEntry {
  int32_t controlId = 0;
  int32_t anchor = 0;
  PanelRect rect;  // as measured at initialisation (empty: the control is missing)
};

// The rectangle of a control for panel width `width`, the panel having been
// `initialWidth` wide when `entry.rect` was measured; `current` is the
// control's rectangle now (its top and height are kept, and flag 2 keeps its
// current width). Integer divisions truncate toward zero.
PanelRect AnchorRect(const LayoutEntry& entry, const PanelRect& current, int32_t width, int32_t initialWidth);

// Controls of one row that share the panel's width: `initial` holds their
// rectangles as measured (left to right) in a panel `initialWidth` wide.
// For panel width `width` the row runs from the first one's measured left
// edge to the width less the last one's measured right margin; the gaps
// between neighbours stay as measured and the controls get equal widths (the
// last one the rest of a division). Tops and heights stay. A row too narrow
// for its gaps gives zero widths, never negative ones.
std::vector<PanelRect> ShareRow(const std::vector<PanelRect>& initial, int32_t width, int32_t initialWidth);

// A shared row whose controls show texts: as ShareRow, but each control
// is at least `needs[i]` wide (what its text needs), and the room beyond
// the needs goes to them in equal parts (the last one the rest of the
// division). When the needs do not fit on one line the row breaks into
// lines of half as many controls (ceil), then a third, and so on down to
// one a line; line k lies k * `lineStep` lower than the measured row, each
// line spans the row's width, and a line starts without a gap. A control
// alone on a line narrower than its need takes the whole line. `lines`
// (may be null) gets the number of lines.
std::vector<PanelRect> ShareRowByNeeds(const std::vector<PanelRect>& initial, const std::vector<int32_t>& needs,
                                       int32_t width, int32_t initialWidth, int32_t lineStep, int32_t* lines);
