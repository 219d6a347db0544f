// Colour temperature and tint: the CIE daylight locus (continued below
// 4000 K), XYZ to linear sRGB, and a bisection for the way back.
#include "sdk/pipeline/colour_temperature.h"

#include <algorithm>
#include <cmath>

RelativeColour TemperatureToRgb(double t) {
  double x;
  if (t <= 4000.0) {
    x = 2.7475e8 / (t * t * t) - 985980.0 / (t * t) + 1174.44 / t + 0.145986;
  } else if (t <= 7000.0) {
    x = 2967800.0 / (t * t) - 4.607e9 / (t * t * t) + 99.11 / t + 0.244063;
  } else {
    x = 1901800.0 / (t * t) - 2.0064e9 / (t * t * t) + 247.48 / t + 0.23704;
  }
  const double y = 2.87 * x - 3.0 * x * x - 0.275;
  const double X = x / y;
  const double Z = (1.0 - x - y) / y;
  const double r = 3.24071 * X - 1.53726 - 0.498571 * Z;
  const double g = 1.87599 - 0.969258 * X + 0.0415557 * Z;
  const double b = 0.0556352 * X - 0.203996 + 1.05707 * Z;
  const double m = std::max({b, g, r, 0.0});
  return RelativeColour{r / m, g / m, b / m};
}

bool TempTintToGains(double t, double tint, double gains[3]) {
  const RelativeColour c = TemperatureToRgb(t);
  gains[0] = 256.0 / c.red;
  gains[1] = 256.0 / (c.green / (tint / 1000.0));
  gains[2] = 256.0 / c.blue;
  return t >= kWbTempMin && t <= kWbTempMax && tint >= kWbTintMin && tint <= kWbTintMax;
}

void TempTintToIntGains(int32_t t, int32_t tint, int32_t gains[3]) {
  if (t == kWbTempNeutral && tint == kWbTintNeutral) {
    gains[0] = gains[1] = gains[2] = 256;
    return;
  }
  t = std::clamp(t, kWbTempMin, kWbTempMax);
  tint = std::clamp(tint, kWbTintMin, kWbTintMax);
  double g[3];
  TempTintToGains(t, tint, g);
  for (int i = 0; i < 3; ++i) gains[i] = static_cast<int32_t>(g[i]);
}

void RgbToTempTint(const RelativeColour& colour, double* kelvin, double* tintRatio) {
  const double m = std::min({colour.red, colour.green, colour.blue});
  const double r = colour.red / m, g = colour.green / m, b = colour.blue / m;
  double lower = kWbTempMin, upper = kWbTempMax, trial = 8500.0;
  RelativeColour at{};
  // The blue/red ratio of the locus grows with the temperature.
  do {
    at = TemperatureToRgb(trial);
    if (at.blue / at.red > b / r) {
      upper = trial;
    } else {
      lower = trial;
    }
    trial = (lower + upper) / 2.0;
  } while (upper - lower > 10.0);
  *kelvin = trial;
  *tintRatio = (at.green / at.red) / (g / r);
}

bool GainsToTempTint(const int32_t gains[3], int32_t* kelvin, int32_t* tint) {
  if (gains[0] == gains[1] && gains[1] == gains[2]) {
    *kelvin = kWbTempNeutral;
    *tint = kWbTintNeutral;
    return true;
  }
  // A gain of 0 or below names no colour (the relative colour divides by
  // it): report the neutral pair as out of range, so the caller falls back
  // to gains recomputed from it.
  if (gains[0] <= 0 || gains[1] <= 0 || gains[2] <= 0) {
    *kelvin = kWbTempNeutral;
    *tint = kWbTintNeutral;
    return false;
  }
  const RelativeColour c{256.0 / gains[0], 256.0 / gains[1], 256.0 / gains[2]};
  double t = 0, ratio = 0;
  RgbToTempTint(c, &t, &ratio);
  // Wildly unequal gains give ratios no int32 holds: saturate them (still
  // out of range, so the caller clamps).
  auto toInt = [](double v) {
    if (std::isnan(v)) return int32_t{0};
    return static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
  };
  *kelvin = toInt(t);
  *tint = toInt(1000.0 * ratio);
  return *kelvin >= kWbTempMin && *kelvin <= kWbTempMax && *tint >= kWbTintMin && *tint <= kWbTintMax;
}
