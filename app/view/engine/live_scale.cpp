/*
 * Turns a calibration given in sensor pixels per metre into lengths and labels for a scaled frame.
 * LiveIsCalibrated is the common gate: it checks the units, the preview sizes and the calibration
 * before the helpers divide by them. A scale step travels as mantissa and exponent, from which
 * both the drawn length and the label are made, so the two agree.
 */
#include "app/view/engine/live_scale.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

// Stops at 10^18, the largest power of ten an int64_t holds; a mantissa of up to 9 times that
// still fits.
int64_t PowerOfTen(int32_t exponent) {
  int64_t v = 1;
  for (int32_t k = 0; k < exponent && k < 18; ++k) v *= 10;
  return v;
}

// The mantissa-exponent step of a bar measured on a frame of `a` pixels
// across for `b` sensor pixels; the multiplier follows the preview height so
// a tall preview gets a longer bar.
int32_t BarStep(const LiveScaleInput& in, int32_t a, int32_t b, int32_t* exponent) {
  const double multiplier = std::max(static_cast<double>(in.videoSize[1]) / 768.0, 1.0);
  return rulers::NiceScaleStep(in.unit.unitsPerMetre / in.pixelsPerMetre, exponent, 1.0, a, b, multiplier, in.dpiY);
}

// Frame pixels of `units` on a frame of `frame` pixels for `sensor` sensor pixels.
double UnitsToFramePixels(const LiveScaleInput& in, double units, int32_t frame, int32_t sensor) {
  // Units become metres, then sensor pixels, then frame pixels: 100 units at 1e6 per metre and 2e6
  // pixels per metre are 200 sensor pixels, or 100 on a 1000 pixel frame of a 2000 pixel sensor.
  return units / in.unit.unitsPerMetre * in.pixelsPerMetre * frame / sensor;
}

}  // namespace

bool LiveIsCalibrated(const LiveScaleInput& in) {
  return !in.astronomy && !in.unit.pixel && in.unit.unitsPerMetre > 0.0 && std::isfinite(in.unit.unitsPerMetre) &&
         in.maxSize[0] > 0 && in.maxSize[1] > 0 && in.videoSize[0] > 0 && in.videoSize[1] > 0 &&
         in.pixelsPerMetre > 0.0 && std::isfinite(in.pixelsPerMetre);
}

std::string ScaleBarLabel(int32_t mantissa, int32_t exponent, const std::string& symbol) {
  int64_t m = mantissa;
  int32_t e = exponent;
  // 50 with exponent -2 becomes 5 with -1 and reads "5/10(µm)"; 20 with 1 becomes 2 with 2 and
  // reads "200µm".
  while (m > 9) {
    m /= 10;
    ++e;
  }
  char text[64];
  if (e < 0) {
    std::snprintf(text, sizeof text, "%lld/%lld(", static_cast<long long>(m),
                  static_cast<long long>(PowerOfTen(-e)));
    return text + symbol + ")";
  }
  std::snprintf(text, sizeof text, "%lld", static_cast<long long>(m * PowerOfTen(e)));
  return text + symbol;
}

LiveScaleBar ComputeLiveScaleBar(const LiveScaleInput& in) {
  LiveScaleBar out;
  if (!LiveIsCalibrated(in)) return out;
  const std::string symbol = in.unit.symbol.empty() ? in.unit.name : in.unit.symbol;
  int32_t e = 0;
  int32_t m = BarStep(in, in.videoSize[0], in.maxSize[0], &e);
  out.liveLength = UnitsToFramePixels(in, m * std::pow(10.0, e), in.videoSize[0], in.maxSize[0]);
  out.liveLabel = ScaleBarLabel(m, e, symbol);
  // The gate covers only the preview sizes, so the still sizes are checked here; without them the
  // still bar stays empty.
  if (in.stillSize[0] > 0 && in.maxStillSize[0] > 0) {
    m = BarStep(in, in.stillSize[0], in.maxStillSize[0], &e);
    const double still = UnitsToFramePixels(in, m * std::pow(10.0, e), in.stillSize[0], in.maxStillSize[0]);
    // Keeps the rounded length within int32_t.
    if (std::isfinite(still) && still >= 0.0 && still < 2147483647.0) {
      out.stillLength = static_cast<int32_t>(std::lround(still));
      out.stillLabel = ScaleBarLabel(m, e, symbol);
    }
  }
  return out;
}

double LiveTickSpacing(const LiveScaleInput& in) {
  if (in.zoomNum <= 0 || in.zoomDen <= 0) return 0.0;
  const double zoom = static_cast<double>(in.zoomNum) / in.zoomDen;
  if (!LiveIsCalibrated(in)) return rulers::RulerPixelStep(in.zoomNum, in.zoomDen, in.dpiY) * zoom;
  // Widened to 64 bits so that the product with the zoom can't overflow before the range check
  // below.
  const int64_t a = static_cast<int64_t>(in.videoSize[0]) * in.zoomNum;
  const int64_t b = static_cast<int64_t>(in.maxSize[0]) * in.zoomDen;
  if (a > INT32_MAX || b > INT32_MAX) return 0.0;
  int32_t e = 0;
  const int32_t m = rulers::NiceScaleStep(in.unit.unitsPerMetre / in.pixelsPerMetre, &e, 1.0,
                                          static_cast<int32_t>(a), static_cast<int32_t>(b), 1.0, in.dpiY);
  const double units = m / 10.0 * std::pow(10.0, e);
  return UnitsToFramePixels(in, units, in.videoSize[0], in.maxSize[0]) * zoom;
}

double LiveAxisCalibration(const LiveScaleInput& in, bool horizontal) {
  if (!LiveIsCalibrated(in)) return 0.0;
  const int i = horizontal ? 0 : 1;
  return in.pixelsPerMetre * in.videoSize[i] / in.maxSize[i];
}
