/*
 * Computes the geometry of a histogram plot as plain numbers, ready to be drawn. HistogramPlotBox
 * gives the plot area, which the caller passes on to the axis layout and the curve. Both place
 * levels with HistogramLevelStep, so ticks and curve line up.
 */
#include "app/process/dialogs/histogram_axes.h"

#include <algorithm>

namespace {

// Adding 48, half of 96, rounds to the nearest pixel: 6 at 120 dpi is 7.5 and gives 8.
int Scaled(int n, int dpi) { return int((int64_t(n) * dpi + 48) / 96); }

}  // namespace

AxisBox HistogramPlotBox(int width, int height, int dpi) {
  AxisBox b;
  b.left = 1 + Scaled(72, dpi);
  b.top = 1 + Scaled(6, dpi);
  // However small the control, the plot stays at least one pixel wide and high.
  b.right = std::max(b.left + 1, width - 1 - Scaled(16, dpi));
  b.bottom = std::max(b.top + 1, height - 1 - Scaled(20, dpi));
  return b;
}

// 256 levels have 255 gaps, so level 0 falls on the left edge and level 255 on the right.
double HistogramLevelStep(const AxisBox& plot) { return double(plot.right - plot.left) / 255.0; }

HistogramAxes LayoutHistogramAxes(const AxisBox& plot, uint32_t scaleMax, int dpi, int textHeight, int textWidth) {
  HistogramAxes a;
  const int L = plot.left, T = plot.top, B = plot.bottom;
  const int six = Scaled(6, dpi);
  const int d = (B - T) / 4;
  for (int k = 0; k < 4; ++k) a.ticks.push_back({L - six, T + k * d, L, T + k * d});
  // The bottom tick uses B itself because d is rounded down: at a height of 175, d is 43 and the
  // last gap is 46.
  a.ticks.push_back({L - six, B, L, B});
  auto left = [&](std::string text, int y) {
    AxisLabel l;
    l.text = std::move(text);
    // Adding textHeight after the halving keeps the full height when it is odd.
    l.box = {L - Scaled(72, dpi), y - textHeight / 2, L - six, y - textHeight / 2 + textHeight};
    l.rightAligned = true;
    a.labels.push_back(std::move(l));
  };
  left(std::to_string(scaleMax), T);
  left(std::to_string(scaleMax / 2), T + 2 * d);
  left("0", B);
  const double xs = HistogramLevelStep(plot);
  for (int level : {0, 50, 100, 150, 200, 250}) {
    const int x = L + int(level * xs);
    a.ticks.push_back({x, B, x, B + six});
    if (level % 100 == 0) {
      AxisLabel l;
      l.text = std::to_string(level);
      l.box = {x - textWidth / 2, B + six, x - textWidth / 2 + textWidth, B + Scaled(20, dpi)};
      a.labels.push_back(std::move(l));
    }
  }
  return a;
}

std::vector<std::pair<int, int>> HistogramCurvePoints(const AxisBox& plot, uint32_t scaleMax, const int32_t* bins) {
  std::vector<std::pair<int, int>> points;
  const int L = plot.left, T = plot.top, R = plot.right, B = plot.bottom;
  // Also avoids dividing by a zero scale below.
  if (scaleMax == 0 || !bins) {
    points.push_back({L, B});
    points.push_back({R, B});
    return points;
  }
  const double xs = HistogramLevelStep(plot);
  const double ys = double(B - T) / double(scaleMax);
  points.reserve(256);
  // Negative bins count as 0. With a plot height of 172 and scaleMax 1000, a bin of 500 lies 86
  // pixels above the bottom.
  for (int i = 0; i < 256; ++i) points.push_back({L + int(i * xs), B - int(double(std::max(bins[i], 0)) * ys)});
  return points;
}
