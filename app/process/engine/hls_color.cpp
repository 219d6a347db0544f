/*
 * Converts a colour between bytes and float hue, lightness and saturation, each way running only
 * while the target side's flag is clear and setting it at the end.
 */
#include "app/process/engine/hls_color.h"

#include <algorithm>

namespace {

// Truncates toward zero; values a caller pushed out of range (lightness or
// saturation above 1) stay inside the byte instead of wrapping.
int TruncateToByte(double v) {
  // The negated test also sends NaN to 0, which v <= 0.0 would let through to the int conversion.
  if (!(v > 0.0)) return 0;
  if (v >= 255.0) return 255;
  return int(v);
}

}  // namespace

void HlsColor::UpdateHls() {
  if (hlsValid) return;
  const float r = red, g = green, b = blue;
  const float mx = std::max(r, std::max(g, b));
  const float mn = std::min(r, std::min(g, b));
  lightness = (mx + mn) / 510.0f;
  if (mx == mn) {
    hue = 0.0f;
    saturation = 0.0f;
  } else {
    // Unequal extremes keep d and both divisors above zero.
    const float d = mx - mn;
    saturation = lightness <= 0.5f ? d / (mx + mn) : d / (510.0f - mx - mn);
    const float rr = (mx - r) / d, gg = (mx - g) / d, bb = (mx - b) / d;
    // Later matches win: a colour with two equal maxima takes the later rule.
    if (r == mx) hue = (bb + 6.0f - gg) * 60.0f;
    if (g == mx) hue = (rr + 2.0f - bb) * 60.0f;
    if (b == mx) hue = (gg + 4.0f - rr) * 60.0f;
    // Red 255, green 128, blue 0 gives (1 + 6 - 0.498) * 60, about 390, which wraps to 30.
    if (hue > 360.0f) hue -= 360.0f;
  }
  hlsValid = 1;
}

void HlsColor::UpdateRgb() {
  if (rgbValid) return;
  if (saturation == 0.0f) {
    red = green = blue = uint8_t(TruncateToByte(lightness * 255.0));
  } else {
    const float m2 = lightness <= 0.5f ? lightness * saturation + lightness
                                       : lightness + saturation - lightness * saturation;
    // m1 and m2 average to the lightness: lightness 0.5 with saturation 1 gives 0 and 1.
    const float m1 = 2.0f * lightness - m2;
    red = uint8_t(HlsColorHueToChannel(m1, m2, hue + 120.0f));
    green = uint8_t(HlsColorHueToChannel(m1, m2, hue));
    blue = uint8_t(HlsColorHueToChannel(m1, m2, hue - 120.0f));
  }
  rgbValid = 1;
}

int HlsColorHueToChannel(float m1, float m2, float h) {
  // One turn is enough for hues of 0..360 shifted by 120.
  if (h > 360.0f) h -= 360.0f;
  else if (h < 0.0f) h += 360.0f;
  float v;
  if (h < 60.0f) v = m1 + (m2 - m1) * h / 60.0f;
  else if (h < 180.0f) v = m2;
  else if (h < 240.0f) v = m1 + (m2 - m1) * (240.0f - h) / 60.0f;
  else v = m1;
  return TruncateToByte(v * 255.0f);
}
