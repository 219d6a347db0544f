#pragma once
// Where the Range and Binary plots put their frame, curve, ticks and axis
// labels, worked out without a window so it can be checked as a table.
// Lengths are 96-dpi design values scaled by the caller's `dpi`.
#include <cstdint>
#include <string>
#include <vector>

struct AxisBox {
  int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
};

struct AxisTick {
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

struct AxisLabel {
  std::string text;
  AxisBox box;
  bool rightAligned = false;  // else centred in the box
};

struct HistogramAxes {
  std::vector<AxisTick> ticks;
  std::vector<AxisLabel> labels;
};

// The plot rectangle inside a control of `width` x `height`: the frame is
// the whole control, the area inside it (one pixel in) loses 72 pixels on
// the left for the count labels, 6 on top, 16 on the right and 20 at the
// bottom for the level labels.
AxisBox HistogramPlotBox(int width, int height, int dpi);

// Pixels per level across the plot.
double HistogramLevelStep(const AxisBox& plot);

// Ticks and labels for a count axis up to `scaleMax`: five ticks on the
// left edge (top, the quarters, bottom) with the maximum, its half and 0
// beside the top, middle and bottom; six ticks under the bottom edge at
// levels 0, 50 ... 250 with 0, 100 and 200 under theirs. `textHeight` and
// `textWidth` are the size of "100" in the font used.
HistogramAxes LayoutHistogramAxes(const AxisBox& plot, uint32_t scaleMax, int dpi, int textHeight, int textWidth);

// The curve's points for 256 bins: a flat line along the bottom when the
// scale is 0 (two points), else one point per level.
std::vector<std::pair<int, int>> HistogramCurvePoints(const AxisBox& plot, uint32_t scaleMax, const int32_t* bins);
