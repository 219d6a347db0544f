#pragma once
// Parts of the adaptive homogeneity-directed demosaic (method 3) that can be
// checked on their own; ImagePipeline::DemosaicAhd runs the whole method on
// the pipeline's work buffers.
#include <cstdint>

namespace ahd {

// BT.601 studio-range Y, Cb, Cr of one pixel at the sample depth.
template <class T>
void RgbToYCbCr(int32_t red, int32_t green, int32_t blue, T* y, T* cb, T* cr, int32_t sampleBits);

// Interior pixels of `out` from the candidate with the larger 3x3 count sum,
// the column-wise one on a tie. Candidates: three samples a pixel, rows of
// 3 * width samples; maps: one entry a pixel at r * width + c.
template <class T>
void AhdChoose(const T* candH, const T* candV, const uint8_t* homH, const uint8_t* homV, int32_t width,
               int32_t height, T* out, int32_t step, int64_t stride);

}  // namespace ahd
