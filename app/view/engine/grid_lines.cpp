/*
 * Computes where the automatic grid's lines fall on screen, as offsets from the image rectangle's
 * edge. An uncalibrated image gets lines at whole image pixel steps, each put through the integer
 * zoom; a calibrated one gets a fractional screen spacing worked out from the ruler's scale. Both
 * paths stop at the extent and share the same caps.
 */
#include "app/view/engine/grid_lines.h"

#include <cmath>

namespace {

// Bounds the lines of one direction whatever the zoom, so a tiny zoom
// cannot make a paint walk through millions of lines.
constexpr int kMaxGridLines = 10000;

}  // namespace

// Rounds halves away from zero by working on magnitudes: 5 at 1/2 gives (5 + 1) / 2 = 3, and -5
// gives -3. A zero denominator gives 0.
int64_t gridlines::Zoomed(int64_t value, int32_t num, int32_t den) {
  if (den == 0) return 0;
  const int64_t product = value * num;
  const bool negative = (product < 0) != (den < 0);
  const int64_t mag = product < 0 ? -product : product;
  const int64_t dmag = den < 0 ? -static_cast<int64_t>(den) : den;
  const int64_t q = (mag + dmag / 2) / dmag;
  return negative ? -q : q;
}

std::vector<int32_t> AutoGridOffsets(int32_t extent, int32_t zoomNum, int32_t zoomDen, double calibration,
                                     const RulerUnit& unit, int dpiY) {
  std::vector<int32_t> out;
  if (extent <= 0 || zoomNum <= 0 || zoomDen <= 0) return out;
  if (calibration <= 0.0 || unit.pixel || !(unit.unitsPerMetre > 0.0)) {
    const int64_t step = 10 * static_cast<int64_t>(rulers::RulerPixelStep(zoomNum, zoomDen, dpiY));
    // The cap on k ends the loop even when the lines skipped at offset 0 never fill the list.
    for (int64_t k = 1; k <= 1000000 && static_cast<int>(out.size()) < kMaxGridLines; ++k) {
      const int64_t p = gridlines::Zoomed(k * step, zoomNum, zoomDen);
      if (p >= extent) break;
      if (p > 0) out.push_back(static_cast<int32_t>(p));
    }
    return out;
  }
  int32_t e = 0;
  const int32_t s = rulers::NiceScaleStep(unit.unitsPerMetre / calibration, &e, 1.0, zoomNum, zoomDen, 1.0, dpiY);
  const double spacing = s * std::pow(10.0, e) * zoomNum / zoomDen * calibration / unit.unitsPerMetre;
  if (!std::isfinite(spacing) || spacing <= 0.0) return out;
  for (int64_t k = 1; k <= 1000000 && static_cast<int>(out.size()) < kMaxGridLines; ++k) {
    // Multiplying by k instead of adding up keeps rounding errors from growing: a spacing of 33.4
    // gives 33, 67, 100.
    const double p = std::trunc(static_cast<double>(k) * spacing + 0.5);
    if (p >= extent) break;
    if (p > 0) out.push_back(static_cast<int32_t>(p));
  }
  return out;
}
