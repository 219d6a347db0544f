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
#include <cstdint>

// Hue in degrees 0..360 (-1 for grey), lightness and saturation 0..1.
void RgbToHls(uint8_t red, uint8_t green, uint8_t blue, double* hue, double* lightness, double* saturation);
void HlsToRgb(double hue, double lightness, double saturation, uint8_t* red, uint8_t* green, uint8_t* blue);
// One channel of the way back: a whole number (as a double), not clamped.
double HlsHueToChannel(double m1, double m2, double hue);

// Hue in degrees 0..360 (-1 for grey), saturation and intensity 0..1.
void RgbToHsi(uint8_t red, uint8_t green, uint8_t blue, double* hue, double* saturation, double* intensity);
void HsiToRgb(double hue, double saturation, double intensity, uint8_t* red, uint8_t* green, uint8_t* blue);

// Adds `value` to each of the three bytes, clamped to 0..255.
void AddClampedRgb(int value, uint8_t* red, uint8_t* green, uint8_t* blue);
