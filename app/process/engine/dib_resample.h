#pragma once
// The resampling kernels behind DibRotate and DibScale (internal to the
// engine). Positions are single precision: a position splits into its part
// truncated toward zero and the fraction left over; bilinear takes the 2 x 2
// block at the integer part (moved back from the last column and row),
// bicubic the 4 x 4 block around it with edge samples repeated. Each channel
// is the weighted sum of the samples, clamped to 0..255 and truncated.
// Indexed images interpolate the colours of their entries and store the
// index of the nearest entry.
#include <cmath>

#include "app/process/engine/dib_access.h"
#include "app/process/engine/dib_basic.h"

namespace cx::process::resample {

inline float Cubic(float t) {
  const float u = std::fabs(t);
  if (u < 1) return 1 - 2 * u * u + u * u * u;
  if (u < 2) return 4 - 8 * u + 5 * u * u - u * u * u;
  return 0;
}

struct RotateParams {
  float cosine = 1;
  float sine = 0;
  bool bicubic = false;
  uint8_t fill = 0xFF;  // byte of the pixels no source position covers
};

// Fills `d` with the source turned clockwise about the centres of both
// images; pixels no source position covers, and the row padding, get bytes of
// `p.fill`.
void Rotate(const DibAccess& s, const DibAccess& d, const DibPalette* palette, const RotateParams& p);

// Fills every pixel of `d` from the source at position (j W / W', i H / H').
void Scale(const DibAccess& s, const DibAccess& d, const DibPalette* palette, bool bicubic);

}  // namespace cx::process::resample
