/*
 * Builds a ramp of table entries by stepping a colour through hue, lightness and saturation, and
 * separately writes such a ramp over a grey image's colour table. The two meet only in the RGBQUAD
 * array, so a caller can pass any ramp that is long enough. Every refusal comes before the first
 * write to the table.
 */
#include "app/process/engine/pseudo_colour.h"

#include <algorithm>

#include "app/process/engine/dib_access.h"
#include "app/process/engine/dib_basic.h"
#include "app/process/engine/hls_color.h"

namespace {

HlsColor FromColorRef(COLORREF c) {
  HlsColor h;
  h.red = GetRValue(c);
  h.green = GetGValue(c);
  h.blue = GetBValue(c);
  h.rgbValid = 1;
  h.hlsValid = 0;
  h.UpdateHls();
  return h;
}

}  // namespace

std::vector<RGBQUAD> PseudoColorRamp(COLORREF start, COLORREF end, size_t count) {
  const size_t n = count == 0 ? kPseudoRampEntries : std::min(count, kPseudoRampEntries);
  std::vector<RGBQUAD> ramp(n);
  HlsColor cur = FromColorRef(start);
  const HlsColor last = FromColorRef(end);
  // A one-entry ramp has no steps (and no divisor).
  const float div = n > 1 ? float(n - 1) : 1.0f;
  // Three entries between hues 0 and 120 give dH = 120 / 2 = 60, so hues 0, 60, 120.
  const float dH = n > 1 ? (last.hue - cur.hue) / div : 0.0f;
  const float dL = n > 1 ? (last.lightness - cur.lightness) / div : 0.0f;
  const float dS = n > 1 ? (last.saturation - cur.saturation) / div : 0.0f;
  for (size_t k = 0; k < n; ++k) {
    cur.UpdateRgb();
    ramp[k] = RGBQUAD{cur.blue, cur.green, cur.red, 0};
    cur.hue = std::clamp(cur.hue + dH, 0.0f, 360.0f);
    cur.lightness = std::clamp(cur.lightness + dL, 0.0f, 1.0f);
    cur.saturation = std::clamp(cur.saturation + dS, 0.0f, 1.0f);
    // The step changed only the HLS side, so red, green and blue are stale until the next
    // UpdateRgb.
    cur.rgbValid = 0;
    cur.hlsValid = 1;
  }
  return ramp;
}

int DibPseudoColor(PackedDib* image, const RGBQUAD* ramp, size_t rampEntries) {
  cx::process::DibAccess a;
  if (!ramp || !cx::process::OpenDib(image, &a, cx::process::kDepthAny)) return 0;
  if (DibIsColor(image)) return 0;
  if (a.paletteEntries > rampEntries) return 0;
  for (size_t i = 0; i < a.paletteEntries; ++i) {
    a.SetColour(i, ramp[i].rgbBlue, ramp[i].rgbGreen, ramp[i].rgbRed);
    // Three-byte entries have no fourth byte; writing one would hit the next entry.
    if (a.entrySize == 4) a.palette[i * 4 + 3] = 0;
  }
  return 1;
}
