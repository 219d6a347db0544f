#pragma once
// Steps of the adaptive homogeneity-directed demosaic (method 3), for 8-bit
// and 16-bit samples. ImagePipeline::DemosaicAhd runs them in order on the
// pipeline's work images; they are declared here so each can be checked on
// its own. Work images: three samples a pixel, rows of 3 * width samples;
// maps: one entry a pixel at r * width + c. Only interior pixels (two from
// every edge) are written, except where a step says otherwise.
#include <cstdint>

namespace ahd {

// BT.601 studio-range Y, Cb, Cr of one pixel at the sample depth.
template <class T>
void RgbToYCbCr(int32_t red, int32_t green, int32_t blue, T* y, T* cb, T* cr, int32_t sampleBits);

// Row-wise and column-wise candidates; their two-pixel ring is copied from
// `border` (the border pass's output, `step` samples a pixel, `stride`
// samples a row).
template <class T>
void AhdCandidates(int32_t phase, int32_t width, int32_t height, const T* raw, T* candH, T* candV,
                   int32_t sampleBits, const T* border, int32_t step, int64_t stride);

// Luma/chroma of both candidates, interior and the ring pixels next to it.
template <class T>
void AhdLumaChroma(const T* candH, const T* candV, int32_t width, int32_t height, T* ycH, T* ycV,
                   int32_t sampleBits);

// Luma and chroma thresholds per interior pixel (chroma in 32 bits: it can
// pass the largest sample value).
template <class T>
void AhdThresholds(const T* ycH, const T* ycV, int32_t width, int32_t height, T* epsLuma, uint32_t* epsChroma);

// Homogeneity counts 1..5 per interior pixel; both maps are cleared first.
template <class T>
void AhdHomogeneity(const T* ycH, const T* ycV, const T* epsLuma, const uint32_t* epsChroma, int32_t width,
                    int32_t height, uint8_t* homH, uint8_t* homV);

// Interior pixels of `out` from the candidate with the larger 3x3 count sum,
// the column-wise one on a tie.
template <class T>
void AhdChoose(const T* candH, const T* candV, const uint8_t* homH, const uint8_t* homV, int32_t width,
               int32_t height, T* out, int32_t step, int64_t stride);

// One median pass in place over the interior of `out`.
template <class T>
void MedianRefine(T* out, int32_t width, int32_t height, int32_t sampleBits, int32_t step, int64_t stride);

}  // namespace ahd
