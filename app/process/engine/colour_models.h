#pragma once
// Conversions of one colour between RGB bytes and hue/lightness/saturation
// (HLS) or hue/saturation/intensity (HSI), in double precision, and the
// clamped addition used by the highlight and shadow passes. The colour
// adjustment converts every colour there and back, so the grey handling and
// the rounding here decide its output: a grey colour has hue -1, and the way
// back rounds to the nearest byte.
//
// HlsColor (hls_color.h) is a separate single-precision conversion with other
// grey and rounding rules; the two are not interchangeable.
#include <algorithm>
#include <cmath>
#include <cstdint>

// Hue in degrees 0..360 (-1 for grey), lightness and saturation 0..1.
inline void RgbToHls(uint8_t red, uint8_t green, uint8_t blue, double* hue, double* lightness, double* saturation);
inline void HlsToRgb(double hue, double lightness, double saturation, uint8_t* red, uint8_t* green, uint8_t* blue);
// One channel of the way back: a whole number (as a double), not clamped.
inline double HlsHueToChannel(double m1, double m2, double hue);

// Hue in degrees 0..360 (-1 for grey), saturation and intensity 0..1.
inline void RgbToHsi(uint8_t red, uint8_t green, uint8_t blue, double* hue, double* saturation, double* intensity);
inline void HsiToRgb(double hue, double saturation, double intensity, uint8_t* red, uint8_t* green, uint8_t* blue);

// Adds `value` to each of the three bytes, clamped to 0..255.
void AddClampedRgb(int value, uint8_t* red, uint8_t* green, uint8_t* blue);

// The conversions are defined here so that the per-pixel loops of the colour
// adjustment inline them.
namespace colour_models_detail {

constexpr double kDegreesPerRadian = 57.29577951308238;
constexpr double kPi = 3.1415926535;

// Rounds a channel that may lie outside the byte range: clamp, then truncate.
inline uint8_t ClampToByte(double v) {
  if (!(v > 0.0)) return 0;  // also NaN
  if (v >= 255.0) return 255;
  return uint8_t(v);
}

// channel / 255 for every byte, worked out once: the same doubles as the
// division, without its cost per pixel.
struct UnitTable {
  double v[256] = {};
  constexpr UnitTable() {
    for (int i = 0; i < 256; ++i) v[i] = i / 255.0;
  }
};
constexpr UnitTable kUnit;

}  // namespace colour_models_detail

inline void RgbToHls(uint8_t red, uint8_t green, uint8_t blue, double* hue, double* lightness, double* saturation) {
  const auto& unit = colour_models_detail::kUnit.v;
  const double r = unit[red], g = unit[green], b = unit[blue];
  const double mx = std::max(r, std::max(g, b));
  const double mn = std::min(r, std::min(g, b));
  const double l = (mx + mn) / 2.0;
  *lightness = l;
  if (mx == mn) {
    *saturation = 0.0;
    *hue = -1.0;
    return;
  }
  const double d = mx - mn;
  *saturation = l < 0.5 ? d / (mx + mn) : d / (2.0 - mx - mn);
  double h;
  if (r == mx) h = (g - b) / d;
  else if (g == mx) h = 2.0 + (b - r) / d;
  else h = 4.0 + (r - g) / d;
  h *= 60.0;
  if (h < 0.0) h += 360.0;
  else if (h > 360.0) h -= 360.0;
  *hue = h;
}

inline double HlsHueToChannel(double m1, double m2, double h) {
  if (h > 360.0) h -= 360.0;
  else if (h < 0.0) h += 360.0;
  double v;
  if (h < 60.0) v = m1 + (m2 - m1) * h / 60.0;
  else if (h < 180.0) v = m2;
  else if (h < 240.0) v = m1 + (m2 - m1) * (240.0 - h) / 60.0;
  else v = m1;
  return std::trunc(v * 255.0 + 0.5);
}

inline void HlsToRgb(double hue, double lightness, double saturation, uint8_t* red, uint8_t* green, uint8_t* blue) {
  if (saturation == 0.0) {
    const uint8_t v = colour_models_detail::ClampToByte(lightness * 255.0 + 0.5);
    *red = *green = *blue = v;
    return;
  }
  const double m2 = lightness <= 0.5 ? lightness * (1.0 + saturation) : lightness + saturation - lightness * saturation;
  const double m1 = 2.0 * lightness - m2;
  *red = colour_models_detail::ClampToByte(HlsHueToChannel(m1, m2, hue + 120.0));
  *green = colour_models_detail::ClampToByte(HlsHueToChannel(m1, m2, hue));
  *blue = colour_models_detail::ClampToByte(HlsHueToChannel(m1, m2, hue - 120.0));
}

inline void RgbToHsi(uint8_t red, uint8_t green, uint8_t blue, double* hue, double* saturation, double* intensity) {
  const auto& unit = colour_models_detail::kUnit.v;
  const double r = unit[red], g = unit[green], b = unit[blue];
  const double sum = r + g + b;
  const double i = sum / 3.0;
  *intensity = i;
  const double mn = std::min(r, std::min(g, b));
  const double mx = std::max(r, std::max(g, b));
  *saturation = i < 0.00001 ? 0.0 : 1.0 - 3.0 * mn / sum;
  if (mx == mn) {
    *saturation = 0.0;
    *hue = -1.0;
    return;
  }
  const double q = ((r - g) + (r - b)) / 2.0 / std::sqrt((r - g) * (r - g) + (r - b) * (g - b));
  double theta;
  if (q > 1.0) theta = 0.0;
  else if (q < -1.0) theta = colour_models_detail::kPi;
  else theta = std::acos(q);
  theta *= colour_models_detail::kDegreesPerRadian;
  *hue = g < b ? 360.0 - theta : theta;
}

inline void HsiToRgb(double hue, double saturation, double intensity, uint8_t* red, uint8_t* green, uint8_t* blue) {
  if (saturation == 0.0) {
    const uint8_t v = colour_models_detail::ClampToByte(intensity * 255.0 + 0.5);
    *red = *green = *blue = v;
    return;
  }
  if (hue > 360.0) hue -= 360.0;
  else if (hue < 0.0) hue += 360.0;
  const double k = (1.0 - saturation) / 3.0;
  auto c = [saturation](double x) {
    return saturation * std::cos(x / colour_models_detail::kDegreesPerRadian) / std::cos((60.0 - x) / colour_models_detail::kDegreesPerRadian);
  };
  double r, g, b;
  if (hue > 0.0 && hue <= 120.0) {
    b = k;
    r = (1.0 + c(hue)) / 3.0;
    g = 1.0 - (r + b);
  } else if (hue > 120.0 && hue <= 240.0) {
    const double h = hue - 120.0;
    r = k;
    g = (1.0 + c(h)) / 3.0;
    b = 1.0 - (r + g);
  } else {
    const double h = hue - 240.0;
    g = k;
    b = (1.0 + c(h)) / 3.0;
    r = 1.0 - (g + b);
  }
  const double mx = std::max(r, std::max(g, b));
  double s = 3.0 * intensity;
  if (3.0 * intensity * mx > 1.0) s = 1.0 / mx;
  *red = colour_models_detail::ClampToByte(r * 255.0 * s + 0.5);
  *green = colour_models_detail::ClampToByte(g * 255.0 * s + 0.5);
  *blue = colour_models_detail::ClampToByte(b * 255.0 * s + 0.5);
}

