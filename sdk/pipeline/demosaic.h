#pragma once
// Bayer mosaic to three-channel image. Every kernel exists for 8-bit and for
// 16-bit samples with the same integer arithmetic. Output pixels hold `step`
// samples (at least 3): blue, green, red, and anything from sample 3 on is
// left alone. Output row r holds raw row r.
#include <cstdint>

// Bayer phase: the colours of the 2x2 cell by memory row and column parity.
constexpr int32_t kPhaseGBRG = 0;
constexpr int32_t kPhaseRGGB = 1;
constexpr int32_t kPhaseBGGR = 2;
constexpr int32_t kPhaseGRBG = 3;

// Four-character codes (first letter in the lowest byte).
constexpr uint32_t kFourccGBRG = 0x47524247;
constexpr uint32_t kFourccRGGB = 0x42474752;
constexpr uint32_t kFourccBGGR = 0x52474742;
constexpr uint32_t kFourccGRBG = 0x47425247;
constexpr uint32_t kFourccGrey = 0x59595959;  // "YYYY"

// Colour index (0 blue, 1 green, 2 red) of a raw sample.
int32_t BayerColourAt(int32_t phase, int32_t row, int32_t col);
// Phase of the part of a frame whose first sample is at column x, row y.
int32_t BayerPhaseAt(int32_t phase, int32_t x, int32_t y);
// Four-character code of a phase; anything but 0, 1, 2 is GRBG.
uint32_t BayerFourcc(int32_t phase);

// Row stride of a kernel's output in samples: (width * step + 3) & ~3.
inline int64_t DemosaicStride(int32_t width, int32_t step) {
  return (static_cast<int64_t>(width) * step + 3) & ~int64_t{3};
}

// Vector paths of the demosaic kernels (the bilinear, VNG and PPG rows; the
// AHD sweep has baseline, AVX2 and AVX-512 builds; the bilinear rows go no
// wider than AVX2). Every path gives the same bytes; the widest one the processor
// has is used, at most `limit` (tests lower it to check the narrower paths,
// and kDemosaicSimdScalar forces the plain loops). Returns the path now in
// use.
constexpr int kDemosaicSimdScalar = 0;
constexpr int kDemosaicSimdSsse3 = 1;
constexpr int kDemosaicSimdAvx2 = 2;
constexpr int kDemosaicSimdAvx512 = 3;  // AVX-512 F and BW
int DemosaicLimitSimd(int limit);

// The kernels. Frames with a side below 4 are left untouched.
void DemosaicBorder(int32_t phase, const uint8_t* raw, uint8_t* out, int32_t width, int32_t height,
                    int32_t sampleBits, int32_t step);
void DemosaicBorder(int32_t phase, const uint16_t* raw, uint16_t* out, int32_t width, int32_t height,
                    int32_t sampleBits, int32_t step);
void DemosaicBilinear(int32_t phase, int32_t width, int32_t height, const uint8_t* raw, uint8_t* out,
                      int32_t sampleBits, int32_t step);
void DemosaicBilinear(int32_t phase, int32_t width, int32_t height, const uint16_t* raw, uint16_t* out,
                      int32_t sampleBits, int32_t step);
void DemosaicVng(int32_t phase, int32_t width, int32_t height, const uint8_t* raw, uint8_t* out,
                 int32_t sampleBits, int32_t step);
void DemosaicVng(int32_t phase, int32_t width, int32_t height, const uint16_t* raw, uint16_t* out,
                 int32_t sampleBits, int32_t step);
void DemosaicPpg(int32_t phase, int32_t width, int32_t height, const uint8_t* raw, uint8_t* out,
                 int32_t sampleBits, int32_t step);
void DemosaicPpg(int32_t phase, int32_t width, int32_t height, const uint16_t* raw, uint16_t* out,
                 int32_t sampleBits, int32_t step);

// The same kernels with an explicit output row stride in samples (at least
// width * step), for images whose rows are padded differently, such as a
// 48-bit DIB (rows padded to 4 bytes, not to 4 samples).
namespace demosaic_detail {
// The vector path in use (kDemosaicSimd*), for the other demosaic kernels.
int SimdInUse();
template <class T>
void Border(int32_t phase, const T* raw, T* out, int32_t width, int32_t height, int32_t sampleBits,
            int32_t step, int64_t stride);
template <class T>
void Bilinear(int32_t phase, int32_t width, int32_t height, const T* raw, T* out, int32_t sampleBits,
              int32_t step, int64_t stride);
// Output rows firstRow .. endRow - 1 of the bilinear method only (ring and
// interior), reading raw rows one beyond them: bands of a frame may be
// built apart, in any order or at once.
template <class T>
void BilinearBand(int32_t phase, int32_t width, int32_t height, const T* raw, T* out, int32_t sampleBits,
                  int32_t step, int64_t stride, int32_t firstRow, int32_t endRow);
template <class T>
void Vng(int32_t phase, int32_t width, int32_t height, const T* raw, T* out, int32_t sampleBits,
         int32_t step, int64_t stride);
// Output rows firstRow .. endRow - 1 of the VNG method (ring and interior),
// reading raw rows two beyond them.
template <class T>
void VngBand(int32_t phase, int32_t width, int32_t height, const T* raw, T* out, int32_t sampleBits,
             int32_t step, int64_t stride, int32_t firstRow, int32_t endRow);
template <class T>
void Ppg(int32_t phase, int32_t width, int32_t height, const T* raw, T* out, int32_t sampleBits,
         int32_t step, int64_t stride);
// Output rows firstRow .. endRow - 1 of the PPG method (ring and interior),
// reading raw rows three beyond them (pass 1's greens one row beyond).
template <class T>
void PpgBand(int32_t phase, int32_t width, int32_t height, const T* raw, T* out, int32_t sampleBits,
             int32_t step, int64_t stride, int32_t firstRow, int32_t endRow);
}  // namespace demosaic_detail
