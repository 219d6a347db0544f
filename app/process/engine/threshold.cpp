#include "app/process/engine/threshold.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "app/process/engine/bgr_simd.h"
#include "app/process/engine/dib_access.h"
#include "app/process/engine/pixel_counts.h"

using cx::process::DibAccess;

namespace {

// Luminance weights as the threshold computes them: single-precision
// products and sums, red and green added first.
struct LuminanceWeights {
  float red[256], green[256], blue[256];
  LuminanceWeights() {
    for (int v = 0; v < 256; ++v) {
      red[v] = 0.3f * float(v);
      green[v] = 0.59f * float(v);
      blue[v] = 0.11f * float(v);
    }
  }
  float operator()(int b, int g, int r) const { return (red[r] + green[g]) + blue[b]; }
};
const LuminanceWeights kWeights;

// A two-colour image with a core header has its luminance summed in double
// precision with the red weight as a double, then rounded to single.
float TwoColourCoreLuminance(const RGBQUAD& q) {
  return float((0.3 * q.rgbRed + double(0.59f) * q.rgbGreen) + double(0.11f) * q.rgbBlue);
}

float EntryLuminance(const DibAccess& a, size_t index) {
  const RGBQUAD q = a.Colour(index);
  if (a.bitCount == 1 && a.core) return TwoColourCoreLuminance(q);
  return kWeights(q.rgbBlue, q.rgbGreen, q.rgbRed);
}

// Ties (luminance equal to the threshold) are white only above 128.
bool White(float lum, int32_t threshold) {
  const float t = float(threshold);
  return lum > t || (threshold > 128 && lum == t);
}

// A zeroed 1-bit block with the source's header (bit count 1; for an info
// header two colours, none important, the true image size) and a colour
// table of `black` and `white` entries.
PackedDib* NewTwoColourDib(const DibAccess& a, const RGBQUAD& first, const RGBQUAD& second) {
  const size_t stride = size_t(DibStride(int64_t(a.width), 1));
  const size_t rows = stride * a.height;
  const size_t total = a.headerSize + 2 * a.entrySize + rows;
  auto* block = static_cast<uint8_t*>(std::calloc(1, total));
  if (!block) return nullptr;
  std::memcpy(block, a.block, a.headerSize);
  if (a.core) {
    BITMAPCOREHEADER core;
    std::memcpy(&core, block, sizeof core);
    core.bcBitCount = 1;
    std::memcpy(block, &core, sizeof core);
  } else {
    auto* h = reinterpret_cast<BITMAPINFOHEADER*>(block);
    h->biBitCount = 1;
    h->biClrUsed = 2;
    h->biClrImportant = 0;
    h->biSizeImage = uint32_t(rows);
  }
  uint8_t* e = block + a.headerSize;
  e[0] = first.rgbBlue, e[1] = first.rgbGreen, e[2] = first.rgbRed;
  e += a.entrySize;
  e[0] = second.rgbBlue, e[1] = second.rgbGreen, e[2] = second.rgbRed;
  return reinterpret_cast<PackedDib*>(block);
}

// Packs the decisions of pixels begin..width-1 of a row (begin a multiple
// of 8), 8 pixels a byte, leftmost in bit 7.
template <class Decide>
void PackRow(uint8_t* row, size_t begin, size_t width, Decide&& white) {
  size_t x = begin;
  uint8_t* out = row + begin / 8;
  for (; x + 8 <= width; x += 8) {
    unsigned byte = 0;
    for (size_t k = 0; k < 8; ++k) byte = (byte << 1) | (white(x + k) ? 1u : 0u);
    *out++ = uint8_t(byte);
  }
  if (x < width) {
    unsigned byte = 0;
    const size_t rest = width - x;
    for (size_t k = 0; k < rest; ++k) byte |= (white(x + k) ? 1u : 0u) << (7 - k);
    *out = uint8_t(byte);
  }
}

// Bit i of a byte moved to bit 7 - i.
struct ReversedBits {
  uint8_t of[256];
  ReversedBits() {
    for (int v = 0; v < 256; ++v) {
      int r = 0;
      for (int b = 0; b < 8; ++b) r |= ((v >> b) & 1) << (7 - b);
      of[v] = uint8_t(r);
    }
  }
};
const ReversedBits kReversed;

// The threshold decisions of the first 8 of 16 separated blue, green and
// red bytes, as a byte with the leftmost pixel in bit 7.
__attribute__((target("avx2"), always_inline)) inline uint8_t WhiteBits8(__m128i b, __m128i g, __m128i r, __m256 t,
                                                                        bool tieWhite) {
  const __m256 red = _mm256_mul_ps(cx::process::LowBytesToFloats(r), _mm256_set1_ps(0.3f));
  const __m256 green = _mm256_mul_ps(cx::process::LowBytesToFloats(g), _mm256_set1_ps(0.59f));
  const __m256 blue = _mm256_mul_ps(cx::process::LowBytesToFloats(b), _mm256_set1_ps(0.11f));
  const __m256 lum = _mm256_add_ps(_mm256_add_ps(red, green), blue);
  const __m256 white = tieWhite ? _mm256_cmp_ps(lum, t, _CMP_GE_OQ) : _mm256_cmp_ps(lum, t, _CMP_GT_OQ);
  return kReversed.of[_mm256_movemask_ps(white)];
}

// 24-bit rows, 16 pixels a step: the luminance is computed with the same
// single-precision products and sums, in the same order, as one pixel at a
// time, so both give the same bits. Returns the pixels done (a multiple of
// 16); the caller finishes the row.
__attribute__((target("avx2"))) size_t ThresholdRow24Avx2(const uint8_t* p, size_t width, uint8_t* out,
                                                           int32_t threshold) {
  const __m256 t = _mm256_set1_ps(float(threshold));
  const bool tieWhite = threshold > 128;

  size_t x = 0;
  for (; x + 16 <= width; x += 16, p += 48) {
    __m128i blue, green, red;
    cx::process::SeparateBgr16(p, &blue, &green, &red);
    *out++ = WhiteBits8(blue, green, red, t, tieWhite);
    *out++ = WhiteBits8(_mm_srli_si128(blue, 8), _mm_srli_si128(green, 8), _mm_srli_si128(red, 8), t, tieWhite);
  }
  return x;
}

}  // namespace

int DibBinaryThreshold(PackedDib** slot, int32_t threshold) {
  if (!slot || !*slot) return 0;
  DibAccess a;
  if (!cx::process::OpenDib(*slot, &a)) return 0;

  constexpr RGBQUAD kBlack{0, 0, 0, 0};
  constexpr RGBQUAD kWhite{255, 255, 255, 0};
  PackedDib* fresh;
  if (a.bitCount == 1) {
    // A two-colour source keeps its pixels; its two entries are recoloured,
    // ties going white from 128 up.
    RGBQUAD entry[2];
    for (size_t i = 0; i < 2; ++i) {
      const float lum = EntryLuminance(a, i);
      const float t = float(threshold);
      const bool white = lum > t || (lum == t && threshold >= 128);
      entry[i] = white ? kWhite : kBlack;
    }
    fresh = NewTwoColourDib(a, entry[0], entry[1]);
    if (!fresh) return 0;
    DibAccess out;
    cx::process::OpenDib(fresh, &out);
    std::memcpy(out.bits, a.bits, a.PixelBytes());
  } else {
    fresh = NewTwoColourDib(a, kBlack, kWhite);
    if (!fresh) return 0;
    DibAccess out;
    cx::process::OpenDib(fresh, &out);
    if (a.bitCount == 24) {
      static const bool avx2 = __builtin_cpu_supports("avx2");
      for (size_t row = 0; row < a.height; ++row) {
        const uint8_t* p = a.MemoryRow(row);
        const size_t done = avx2 ? ThresholdRow24Avx2(p, a.width, out.MemoryRow(row), threshold) : 0;
        PackRow(out.MemoryRow(row), done, a.width, [&](size_t x) {
          const uint8_t* q = p + 3 * x;
          return White(kWeights(q[0], q[1], q[2]), threshold);
        });
      }
    } else {
      bool white[256] = {};
      for (size_t i = 0; i < 256; ++i) white[i] = White(EntryLuminance(a, i), threshold);
      for (size_t row = 0; row < a.height; ++row) {
        const uint8_t* p = a.MemoryRow(row);
        const int bits = a.bitCount;
        PackRow(out.MemoryRow(row), 0, a.width, [&](size_t x) { return white[cx::process::GetIndex(p, x, bits)]; });
      }
    }
  }
  cx::process::ReplaceDib(slot, fresh);
  return 1;
}

int32_t DibBestThreshold(const PackedDib* image) {
  DibAccess a;
  if (!image || !cx::process::OpenDib(image, &a)) return 0;

  uint64_t bins[256] = {};
  auto level = [](float lum) { return std::clamp(int(lum), 0, 255); };
  if (a.bitCount == 24) {
    for (size_t row = 0; row < a.height; ++row) {
      const uint8_t* p = a.MemoryRow(row);
      for (size_t x = 0; x < a.width; ++x, p += 3) ++bins[level(kWeights(p[0], p[1], p[2]))];
    }
  } else {
    uint64_t indices[256] = {};
    cx::process::CountIndices(a, indices);
    for (size_t i = 0; i < 256; ++i)
      if (indices[i]) bins[level(EntryLuminance(a, i))] += indices[i];
  }

  const int64_t half = int64_t(uint64_t(a.width) * a.height / 2);
  int64_t previous = int64_t(bins[0]);
  for (int i = 1; i < 256; ++i) {
    const int64_t cum = previous + int64_t(bins[i]);
    if (cum > half) {
      int64_t below = half - previous, above = cum - half;
      // 24-bit images compare the distances as magnitudes.
      if (a.bitCount == 24) below = std::llabs(below), above = std::llabs(above);
      return below < above ? i - 1 : i;
    }
    previous = cum;
  }
  return 255;
}
