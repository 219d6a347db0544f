#include "app/process/engine/colour_models.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kDegreesPerRadian = 57.29577951308238;
constexpr double kPi = 3.1415926535;

// Rounds a channel that may lie outside the byte range: clamp, then truncate.
uint8_t ClampToByte(double v) {
  if (!(v > 0.0)) return 0;  // also NaN
  if (v >= 255.0) return 255;
  return uint8_t(v);
}

}  // namespace

void RgbToHls(uint8_t red, uint8_t green, uint8_t blue, double* hue, double* lightness, double* saturation) {
  const double r = red / 255.0, g = green / 255.0, b = blue / 255.0;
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

double HlsHueToChannel(double m1, double m2, double h) {
  if (h > 360.0) h -= 360.0;
  else if (h < 0.0) h += 360.0;
  double v;
  if (h < 60.0) v = m1 + (m2 - m1) * h / 60.0;
  else if (h < 180.0) v = m2;
  else if (h < 240.0) v = m1 + (m2 - m1) * (240.0 - h) / 60.0;
  else v = m1;
  return std::trunc(v * 255.0 + 0.5);
}

void HlsToRgb(double hue, double lightness, double saturation, uint8_t* red, uint8_t* green, uint8_t* blue) {
  if (saturation == 0.0) {
    const uint8_t v = ClampToByte(lightness * 255.0 + 0.5);
    *red = *green = *blue = v;
    return;
  }
  const double m2 = lightness <= 0.5 ? lightness * (1.0 + saturation) : lightness + saturation - lightness * saturation;
  const double m1 = 2.0 * lightness - m2;
  *red = ClampToByte(HlsHueToChannel(m1, m2, hue + 120.0));
  *green = ClampToByte(HlsHueToChannel(m1, m2, hue));
  *blue = ClampToByte(HlsHueToChannel(m1, m2, hue - 120.0));
}

void RgbToHsi(uint8_t red, uint8_t green, uint8_t blue, double* hue, double* saturation, double* intensity) {
  const double r = red / 255.0, g = green / 255.0, b = blue / 255.0;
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
  else if (q < -1.0) theta = kPi;
  else theta = std::acos(q);
  theta *= kDegreesPerRadian;
  *hue = g < b ? 360.0 - theta : theta;
}

void HsiToRgb(double hue, double saturation, double intensity, uint8_t* red, uint8_t* green, uint8_t* blue) {
  if (saturation == 0.0) {
    const uint8_t v = ClampToByte(intensity * 255.0 + 0.5);
    *red = *green = *blue = v;
    return;
  }
  if (hue > 360.0) hue -= 360.0;
  else if (hue < 0.0) hue += 360.0;
  const double k = (1.0 - saturation) / 3.0;
  auto c = [saturation](double x) {
    return saturation * std::cos(x / kDegreesPerRadian) / std::cos((60.0 - x) / kDegreesPerRadian);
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
  *red = ClampToByte(r * 255.0 * s + 0.5);
  *green = ClampToByte(g * 255.0 * s + 0.5);
  *blue = ClampToByte(b * 255.0 * s + 0.5);
}

void AddClampedRgb(int value, uint8_t* red, uint8_t* green, uint8_t* blue) {
  auto add = [value](uint8_t* c) { *c = uint8_t(std::clamp<int64_t>(int64_t(*c) + value, 0, 255)); };
  add(red);
  add(green);
  add(blue);
}
