#pragma once
// A colour held both as RGB bytes and as hue, lightness and saturation, in
// single precision. Whoever writes one side sets that side's flag and clears
// the other's; UpdateHls and UpdateRgb recompute a side only when its flag is
// clear. Used by the pseudo-colour ramp and the plots; its grey and rounding
// rules differ from RgbToHls/HlsToRgb (colour_models.h) on purpose.
#include <cstdint>

struct HlsColor {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  float hue = 0.0f;         // degrees 0..360 (red reads 360, grey 0)
  float saturation = 0.0f;  // 0..1
  float lightness = 0.0f;   // 0..1
  uint8_t rgbValid = 0;
  uint8_t hlsValid = 0;

  void UpdateHls();
  void UpdateRgb();
};

// One channel from the two HLS helper values and a hue: 0..255, truncated.
int HlsColorHueToChannel(float m1, float m2, float hue);
