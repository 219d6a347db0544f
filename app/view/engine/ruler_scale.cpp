/*
 * Chooses a round step for a ruler, lays its marks out in ruler coordinates and words the labels
 * and the unit pane to match. Calibrated rulers and both pane texts take their decade from the
 * same step function, so the unit text carries the power of ten that far-out labels leave off.
 * Uncalibrated rulers use fixed pixel steps instead. Nothing is kept between calls.
 */
#include "app/view/engine/ruler_scale.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/win/win_types.h"

namespace {

// MulDiv's rounding (half away from zero) on 64 bits, so long rulers at high
// zoom cannot overflow the intermediate product.
int64_t MulDiv64(int64_t number, int64_t numerator, int64_t denominator) {
  if (denominator == 0) return 0;
  const int64_t product = number * numerator;
  const bool negative = (product < 0) != (denominator < 0);
  const int64_t mag = product < 0 ? -product : product;
  const int64_t dmag = denominator < 0 ? -denominator : denominator;
  // Half the divisor is added to the magnitude, so the sign cannot skew the rounding: -7 / 2 gives
  // (7 + 1) / 2 = 4, returned as -4.
  const int64_t q = (mag + dmag / 2) / dmag;
  return negative ? -q : q;
}

int64_t PowerOfTen(int32_t exponent) {
  int64_t v = 1;
  // 10^18 is the largest power of ten an int64_t holds, hence the cap.
  for (int32_t k = 0; k < exponent && k < 18; ++k) v *= 10;
  return v;
}

// Marks whose labels could still reach into the ruler are kept this far
// before its start; anything further out is never computed, so a view
// scrolled far along does not walk through millions of hidden marks.
constexpr int64_t kMarkMargin = 256;
// A hard bound on the marks of one ruler, whatever the zoom.
constexpr int kMaxMarks = 20000;

// Keeps a computed mark if the ruler shows it; false once past the end.
bool PlaceMark(std::vector<RulerMark>& out, const RulerScaleInput& in, int64_t p, int64_t i, int32_t label,
               int32_t exponent) {
  // Callers pass rising positions, so the first one past the end stops their loop; a mark hidden
  // before the start returns true to let it go on.
  if (p > in.length) return false;
  if (in.lead > 0) {
    if (p < in.lead) return true;
    if (p == in.lead) --p;
  } else if (p < -kMarkMargin) {
    return true;
  }
  out.push_back(RulerMark{static_cast<int32_t>(p), i % 10 == 0, label, exponent});
  return true;
}

}  // namespace

namespace rulers {

int32_t NiceScaleStep(double unitsPerPixel, int32_t* exponent, double zoom, int32_t a, int32_t b,
                      double multiplier, int dpiY) {
  int32_t count = 0;
  double length = 0.0;
  // The units covered by 180 pixels at 96 dpi. With 0.5 units per pixel at 1:1 this is 90, scaled
  // below to 9.0 with decade 1, which gives 5 x 10^1 = 50 units.
  if (zoom != 0.0 && a != 0) length = MulDiv(180, dpiY, 96) * unitsPerPixel / zoom * b / a;
  if (!std::isfinite(length) || length <= 0.0) {
    if (exponent) *exponent = 0;
    return 1;
  }
  if (length >= 1.0) {
    while (length >= 10.0) {
      length /= 10.0;
      ++count;
    }
  } else {
    while (length < 1.0) {
      length *= 10.0;
      --count;
    }
  }
  if (exponent) *exponent = count;
  int32_t v = 1;
  // The exponent is already stored, so the multiplier's decades go into the mantissa: 9.0 times 25
  // is 225, reduced to 2.25 with v = 100, and the result is 200.
  if (multiplier > 1.0) {
    length *= multiplier;
    while (length > 10.0 && v < 100000000) {
      v *= 10;
      length /= 10.0;
    }
  }
  if (length < 2.0) return v;
  if (length < 5.0) return v * 2;
  return v * 5;
}

int32_t RulerPixelStep(int32_t zoomNum, int32_t zoomDen, int dpiY) {
  if (zoomDen == 0 || dpiY <= 0) return 500;
  // Zoom in percent, corrected to 96 dpi: 1:1 gives 100 and a step of 10, while at 288 dpi it
  // gives 33 and a step of 20.
  const int64_t v = static_cast<int64_t>(zoomNum) * MulDiv(100, 96, dpiY) / zoomDen;
  if (v <= 1) return 500;
  if (v <= 5) return 100;
  if (v <= 25) return 50;
  if (v <= 40) return 20;
  if (v <= 100) return 10;
  if (v <= 200) return 5;
  if (v <= 400) return 2;
  return 1;
}

}  // namespace rulers

using rulers::NiceScaleStep;
using rulers::RulerPixelStep;

bool RulerIsUncalibrated(const RulerScaleInput& in) {
  return in.calibration <= 0.0 || in.unit.pixel || !(in.unit.unitsPerMetre > 0.0);
}

std::vector<RulerMark> ComputeRulerMarks(const RulerScaleInput& in) {
  std::vector<RulerMark> out;
  if (in.origin == kRulerNoOrigin || in.zoomNum <= 0 || in.zoomDen <= 0 || in.length < 0) return out;
  const int64_t base = static_cast<int64_t>(in.origin) + in.lead;

  if (RulerIsUncalibrated(in)) {
    const int64_t step = RulerPixelStep(in.zoomNum, in.zoomDen, in.dpiY);
    const double spacing = static_cast<double>(step) * in.zoomNum / in.zoomDen;
    int64_t i = 0;
    // Jumps close to the first mark worth keeping. With base -10000 and spacing 10, i starts at
    // 973; counting from the image origin keeps every tenth mark the labelled one.
    if (base < -kMarkMargin && spacing > 0.0)
      i = std::max<int64_t>(0, static_cast<int64_t>((-kMarkMargin - base) / spacing) - 1);
    for (int n = 0; n < kMaxMarks; ++n, ++i) {
      const int64_t v = i * step;
      const int64_t p = MulDiv64(v, in.zoomNum, in.zoomDen) + base;
      if (!PlaceMark(out, in, p, i, static_cast<int32_t>(std::min<int64_t>(v, INT32_MAX)), 0)) break;
    }
    return out;
  }

  int32_t e = 0;
  const double unitsPerPixel = in.unit.unitsPerMetre / in.calibration;
  const int32_t s = NiceScaleStep(unitsPerPixel, &e, 1.0, in.zoomNum, in.zoomDen, 1.0, in.dpiY);
  // Screen pixels between small marks, a tenth of the step. For s = 5, e = 1 and 0.5 units per
  // pixel at 1:1 this is 10, so the mark at 100 pixels has label 5 and reads "50".
  const double spacing = (s / 10.0) * std::pow(10.0, e) * in.zoomNum / in.zoomDen * in.calibration /
                         in.unit.unitsPerMetre;
  if (!std::isfinite(spacing) || spacing <= 0.0) return out;
  int64_t i = 0;
  if (base < -kMarkMargin) i = std::max<int64_t>(0, static_cast<int64_t>((-kMarkMargin - base) / spacing) - 1);
  for (int n = 0; n < kMaxMarks; ++n, ++i) {
    const double p = std::floor(static_cast<double>(i) * spacing + static_cast<double>(base) + 0.5);
    // Checked while still a double, because converting a value too large for the integer type
    // would be undefined.
    if (p > static_cast<double>(INT32_MAX)) break;
    const int64_t label = i * s / 10;
    if (!PlaceMark(out, in, static_cast<int64_t>(p), i, static_cast<int32_t>(std::min<int64_t>(label, INT32_MAX)), e))
      break;
  }
  return out;
}

std::string RulerLabelText(int32_t label, int32_t exponent) {
  if (exponent == 0 || label == 0) return std::to_string(label);
  if (exponent >= 1 && exponent <= 3) return std::to_string(static_cast<int64_t>(label) * PowerOfTen(exponent));
  if (exponent >= -3 && exponent <= -1) {
    // Fixed point by integer arithmetic: the same text in every locale.
    const int64_t scale = PowerOfTen(-exponent);
    const int64_t mag = std::llabs(static_cast<int64_t>(label));
    std::string fraction = std::to_string(mag % scale);
    // Restores the leading zeros the remainder lost: label 5 with exponent -2 has remainder "5",
    // padded to "05", and reads "0.05".
    fraction.insert(0, static_cast<size_t>(-exponent) - fraction.size(), '0');
    return (label < 0 ? "-" : "") + std::to_string(mag / scale) + "." + fraction;
  }
  return std::to_string(label);
}

namespace {

std::string DecadeText(const std::string& name, int32_t e) {
  // Labels write out decades up to three either way themselves, so the name needs a note only
  // beyond that.
  if (e < 4 && e > -4) return name;
  const int64_t power = PowerOfTen(e < 0 ? -e : e);
  return name + (e > 0 ? " x" : " 1/") + std::to_string(power);
}

}  // namespace

std::string UnitPaneText(const RulerUnit& unit, const std::string& pixelUnitName, double calibration,
                         int32_t zoomNum, int32_t zoomDen, int dpiY) {
  // Written as negated comparisons so that a NaN also falls back to the pixel name.
  if (unit.pixel || !(calibration > 0.0) || !(unit.unitsPerMetre > 0.0)) return pixelUnitName;
  int32_t e = 0;
  NiceScaleStep(unit.unitsPerMetre / calibration, &e, 1.0, zoomNum, zoomDen, 1.0, dpiY);
  return DecadeText(unit.name, e);
}

std::string LiveUnitPaneText(const RulerUnit& unit, const std::string& pixelUnitName, double pixelsPerMetre,
                             int32_t videoWidth, int32_t maxWidth, int32_t zoomNum, int32_t zoomDen, int dpiY) {
  if (unit.pixel || !(pixelsPerMetre > 0.0) || !(unit.unitsPerMetre > 0.0) || videoWidth <= 0 || maxWidth <= 0)
    return pixelUnitName;
  // The frame widths join the zoom fraction: a 4000 wide video with maxWidth 2000 at zoom 1/2
  // gives 4000 / 4000, the scale of 1:1. The 64-bit products are range-checked before they are
  // narrowed.
  const int64_t a = static_cast<int64_t>(videoWidth) * zoomNum;
  const int64_t b = static_cast<int64_t>(maxWidth) * zoomDen;
  if (a <= 0 || b <= 0 || a > INT32_MAX || b > INT32_MAX) return pixelUnitName;
  int32_t e = 0;
  NiceScaleStep(unit.unitsPerMetre / pixelsPerMetre, &e, 1.0, static_cast<int32_t>(a), static_cast<int32_t>(b), 1.0,
                dpiY);
  return DecadeText(unit.name, e);
}
