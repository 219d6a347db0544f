#pragma once
// Parts of the adaptive homogeneity-directed demosaic (method 3) that can be
// checked on their own; ImagePipeline::DemosaicAhd runs the whole method on
// the pipeline's work buffers.
#include <cmath>
#include <cstdint>

struct ImagePipeline;

namespace ahd {

// floor(sqrt(m)) for 0 <= m < 2^29, from a single-precision root: that root
// is within a few thousandths of the true one, so its truncation is the
// floor or one off it either way, and one step each way against the
// square (below 2^31: the root is below 2^15) makes it the floor.
inline int32_t FloorRoot(int32_t m) {
  int32_t e = static_cast<int32_t>(std::sqrt(static_cast<float>(m)));
  e -= static_cast<int32_t>(e * e > m);
  e += static_cast<int32_t>((e + 1) * (e + 1) <= m);
  return e;
}

// BT.601 studio-range Y, Cb, Cr of one pixel at the sample depth.
template <class T>
void RgbToYCbCr(int32_t red, int32_t green, int32_t blue, T* y, T* cb, T* cr, int32_t sampleBits);

// RgbToYCbCr of n pixels from planes of blue, green and red, as the demosaic
// computes them on the vector path its limit allows (DemosaicLimitSimd).
template <class T>
void LumaChromaPixels(const T* blue, const T* green, const T* red, int32_t n, T* y, T* cb, T* cr,
                      int32_t sampleBits);

// Interior pixels of `out` from the candidate with the larger 3x3 count sum,
// the column-wise one on a tie. Candidates: three samples a pixel, rows of
// 3 * width samples; maps: one entry a pixel at r * width + c.
template <class T>
void AhdChoose(const T* candH, const T* candV, const uint8_t* homH, const uint8_t* homV, int32_t width,
               int32_t height, T* out, int32_t step, int64_t stride);

// The whole method on the pipeline's work buffers, as DemosaicAhd runs it.
// The homogeneity counts are kept only for the few rows the choice reads;
// given homH and homV (width * height entries each), the whole maps are
// kept there as well, the entries the method never counts 0.
template <class T>
void Run(ImagePipeline* p, int32_t phase, int32_t width, int32_t height, const T* raw, T* out, int32_t step,
         int64_t stride, uint8_t* homH, uint8_t* homV);

}  // namespace ahd
