#pragma once
// Conversions between a white balance given as colour temperature and tint
// and one given as red, green and blue gains (256 = unity). Pure functions:
// they use only their arguments and may run on any thread.
#include <cstdint>

// Linear sRGB components of a light's white: scaled so that the largest is 1
// (from a temperature) or the smallest is 1 (inside the reverse conversion).
struct RelativeColour {
  double red;
  double green;
  double blue;
};

constexpr int32_t kWbTempMin = 2000;
constexpr int32_t kWbTempMax = 15000;
constexpr int32_t kWbTintMin = 200;
constexpr int32_t kWbTintMax = 2500;
constexpr int32_t kWbTempNeutral = 6503;
constexpr int32_t kWbTintNeutral = 1000;

// White of the daylight locus at `kelvin`, largest component 1.
RelativeColour TemperatureToRgb(double kelvin);
// Gains (256 = unity) that turn the light of `kelvin` and `tint` (thousandths
// of the green gain) into white. Computed whatever the range; the result says
// whether both lie in their ranges.
bool TempTintToGains(double kelvin, double tint, double gains[3]);
// The same as integers, with the pair clamped into range first; the neutral
// pair gives exactly 256, 256, 256.
void TempTintToIntGains(int32_t kelvin, int32_t tint, int32_t gains[3]);
// Temperature whose blue/red ratio matches the colour (bisection to 10 K),
// and the tint ratio of its green.
void RgbToTempTint(const RelativeColour& colour, double* kelvin, double* tintRatio);
// Temperature and tint of three gains. Both outputs are always written; the
// result says whether they lie in range.
bool GainsToTempTint(const int32_t gains[3], int32_t* kelvin, int32_t* tint);
