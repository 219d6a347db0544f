#include "app/process/engine/threshold.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/process/engine/bgr_simd.h"
#include "app/process/engine/cpu_paths.h"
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

// Bytes of the 1-bit result's header and colour table, and of its rows.
size_t TwoColourHeaderBytes(const DibAccess& a) { return a.headerSize + 2 * a.entrySize; }
size_t TwoColourStride(const DibAccess& a) { return size_t(DibStride(int64_t(a.width), 1)); }

// Writes the source's header as the 1-bit result's (bit count 1; for an info
// header two colours, none important, the true image size) followed by a
// colour table of the `first` and `second` entries.
void WriteTwoColourHeader(const DibAccess& a, uint8_t* block, const RGBQUAD& first, const RGBQUAD& second) {
  std::memcpy(block, a.block, a.headerSize);
  if (a.core) {
    BITMAPCOREHEADER core;
    std::memcpy(&core, block, sizeof core);
    core.bcBitCount = 1;
    std::memcpy(block, &core, sizeof core);
  } else {
    BITMAPINFOHEADER h;
    std::memcpy(&h, block, sizeof h);
    h.biBitCount = 1;
    h.biClrUsed = 2;
    h.biClrImportant = 0;
    h.biSizeImage = uint32_t(TwoColourStride(a) * a.height);
    std::memcpy(block, &h, sizeof h);
  }
  uint8_t* e = block + a.headerSize;
  std::memset(e, 0, 2 * a.entrySize);
  e[0] = first.rgbBlue, e[1] = first.rgbGreen, e[2] = first.rgbRed;
  e += a.entrySize;
  e[0] = second.rgbBlue, e[1] = second.rgbGreen, e[2] = second.rgbRed;
}

// A zeroed 1-bit block with the two-colour header.
PackedDib* NewTwoColourDib(const DibAccess& a, const RGBQUAD& first, const RGBQUAD& second) {
  const size_t total = TwoColourHeaderBytes(a) + TwoColourStride(a) * a.height;
  auto* block = static_cast<uint8_t*>(std::calloc(1, total));
  if (!block) return nullptr;
  WriteTwoColourHeader(a, block, first, second);
  return reinterpret_cast<PackedDib*>(block);
}

// Whether the 1-bit result can be built inside the source's own block: each
// result row, written once its source row is read, must end before the next
// source row starts (the header goes in last). Then no fresh memory is
// touched (on a large picture, first touches of fresh pages cost more than
// the threshold itself) and the block is shrunk to the result's size.
bool FitsInPlace(const DibAccess& a) {
  const size_t sourceStart = size_t(a.bits - a.block), header = TwoColourHeaderBytes(a);
  const size_t stride = TwoColourStride(a);
  return a.stride >= stride && header <= sourceStart + (a.stride - stride);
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

// 24-bit rows on AVX2, 16 pixels a step, with the whole-number sums of the
// AVX-512 rows below (the same argument holds). Returns the pixels done (a
// multiple of 16); the caller finishes the row.
__attribute__((target("avx2"))) size_t ThresholdRow24Avx2(const uint8_t* p, size_t width, uint8_t* out,
                                                           int32_t threshold) {
  const __m256i limit = _mm256_set1_epi32(100 * std::clamp(threshold, -1, 256));
  // Eight pixels (24 bytes) go in as bytes 8..23 (low half) and 0..11 (high
  // half), each half's four pixels in reverse order, so that the compare
  // mask comes out leftmost pixel in bit 7.
  const __m256i spread = _mm256_setr_epi8(13, 14, 15, -1, 10, 11, 12, -1, 7, 8, 9, -1, 4, 5, 6, -1, 9, 10, 11, -1, 6,
                                          7, 8, -1, 3, 4, 5, -1, 0, 1, 2, -1);
  // Blue, green, red weights; the products pair into 11 b + 59 g and 30 r.
  const __m256i weights = _mm256_set1_epi32(0x001E3B0B);
  const __m256i ones = _mm256_set1_epi16(1);
  size_t x = 0;
  for (; x + 16 <= width; x += 16, p += 48, out += 2) {
    _mm_prefetch(reinterpret_cast<const char*>(p) + 2048, _MM_HINT_T0);
    unsigned white = 0, ties = 0;
    for (int q = 0; q < 2; ++q) {
      const uint8_t* s = p + 24 * q;
      const __m256i bytes = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(s),
                                                reinterpret_cast<const __m128i*>(s + 8));
      const __m256i pixels = _mm256_shuffle_epi8(bytes, spread);
      const __m256i sum = _mm256_madd_epi16(_mm256_maddubs_epi16(pixels, weights), ones);
      white |= unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(sum, limit)))) << (8 * q);
      ties |= unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(sum, limit)))) << (8 * q);
    }
    while (ties) {
      const int bit = __builtin_ctz(ties);
      ties &= ties - 1;
      // Bit 8 k + j is pixel 8 k + 7 - j.
      const uint8_t* q = p + 3 * (size_t(bit & ~7) + size_t(7 - (bit & 7)));
      if (White(kWeights(q[0], q[1], q[2]), threshold)) white |= 1u << bit;
    }
    out[0] = uint8_t(white);
    out[1] = uint8_t(white >> 8);
  }
  return x;
}

// 24-bit rows on AVX-512, 64 pixels a step. The single-precision luminance
// differs from (30 red + 59 green + 11 blue) / 100 by less than 1e-3, so a
// pixel whose whole-number sum L differs from 100 x threshold falls on the
// same side of the threshold as L does; only an exact tie (equal sums) needs
// the single-precision rule, which those pixels take one by one. Thresholds
// outside 0..255 act like -1 (all white) and 256 (all black). Returns the
// pixels done (a multiple of 64); the caller finishes the row.
#pragma GCC diagnostic push
// GCC 12 reads its "undefined" vector starts as uninitialised values.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
__attribute__((target("avx512f,avx512bw"))) size_t ThresholdRow24Avx512(const uint8_t* p, size_t width,
                                                                      uint8_t* out, int32_t threshold) {
  const int32_t clamped = std::clamp(threshold, -1, 256);
  const __m512i limit = _mm512_set1_epi32(100 * clamped);
  // Each 128-bit lane takes four pixels in reverse order within each run of
  // eight (lane 0 pixels 7..4, lane 1 pixels 3..0, then 15..12 and 11..8),
  // so that the compare mask's bits come out leftmost pixel first in each
  // byte.
  const __m512i lanes = _mm512_setr_epi32(3, 4, 5, 5, 0, 1, 2, 2, 9, 10, 11, 11, 6, 7, 8, 8);
  const __m512i spread = _mm512_broadcast_i32x4(_mm_setr_epi8(9, 10, 11, -1, 6, 7, 8, -1, 3, 4, 5, -1, 0, 1, 2, -1));
  // Blue, green, red weights; the products pair into 11 b + 59 g and 30 r.
  const __m512i weights = _mm512_set1_epi32(0x001E3B0B);
  const __m512i ones = _mm512_set1_epi16(1);
  constexpr __mmask64 k48 = 0xFFFFFFFFFFFFull;
  size_t x = 0;
  for (; x + 64 <= width; x += 64, p += 192, out += 8) {
    uint64_t white = 0, ties = 0;
    // Reading ahead keeps more of a large picture's rows on their way from
    // memory, which bounds this loop.
    for (int q = 0; q < 3; ++q) _mm_prefetch(reinterpret_cast<const char*>(p) + 2048 + 64 * q, _MM_HINT_T0);
    for (int q = 0; q < 4; ++q) {
      const __m512i bytes = _mm512_maskz_loadu_epi8(k48, p + 48 * q);
      const __m512i pixels = _mm512_shuffle_epi8(_mm512_permutexvar_epi32(lanes, bytes), spread);
      const __m512i sum = _mm512_madd_epi16(_mm512_maddubs_epi16(pixels, weights), ones);
      white |= uint64_t(_mm512_cmpgt_epi32_mask(sum, limit)) << (16 * q);
      ties |= uint64_t(_mm512_cmpeq_epi32_mask(sum, limit)) << (16 * q);
    }
    while (ties) {
      const int bit = __builtin_ctzll(ties);
      ties &= ties - 1;
      // Bit 8 k + j is pixel 8 k + 7 - j.
      const size_t pixel = size_t(bit & ~7) + size_t(7 - (bit & 7));
      const uint8_t* q = p + 3 * pixel;
      if (White(kWeights(q[0], q[1], q[2]), threshold)) white |= uint64_t(1) << bit;
    }
    std::memcpy(out, &white, 8);
  }
  return x;
}
#pragma GCC diagnostic pop

#pragma GCC diagnostic push
// GCC 12 reads the undefined upper parts of its broadcasts as uninitialised.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
// 8-bit rows: each index looked up in a 256-bit table of the decisions
// (`table` byte v / 8, bit v % 8), 64 pixels a step on AVX-512 and 32 on
// AVX2. The byte of the table comes from two 16-byte halves chosen by the
// index's top bit, the bit within it from a second lookup; each run of eight
// indices is reversed first so that the mask comes out leftmost pixel in
// bit 7. Return the pixels done; the caller finishes the row.
__attribute__((target("avx512f,avx512bw"))) size_t ThresholdRow8Avx512(const uint8_t* p, size_t width, uint8_t* out,
                                                                     const uint8_t* table) {
  const __m512i low = _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table)));
  const __m512i high = _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table + 16)));
  const __m512i bit = _mm512_broadcast_i32x4(_mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128));
  const __m512i reverse =
      _mm512_broadcast_i32x4(_mm_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8));
  const __m512i fiveBits = _mm512_set1_epi8(0x1F), seven = _mm512_set1_epi8(7);
  size_t x = 0;
  for (; x + 64 <= width; x += 64, out += 8) {
    const __m512i v = _mm512_shuffle_epi8(_mm512_loadu_si512(p + x), reverse);
    const __m512i index = _mm512_and_si512(_mm512_srli_epi16(v, 3), fiveBits);
    const __m512i bytes = _mm512_mask_blend_epi8(_mm512_movepi8_mask(v), _mm512_shuffle_epi8(low, index),
                                                 _mm512_shuffle_epi8(high, index));
    const uint64_t white = _mm512_test_epi8_mask(bytes, _mm512_shuffle_epi8(bit, _mm512_and_si512(v, seven)));
    std::memcpy(out, &white, 8);
  }
  return x;
}

#pragma GCC diagnostic pop

__attribute__((target("avx2"))) size_t ThresholdRow8Avx2(const uint8_t* p, size_t width, uint8_t* out,
                                                          const uint8_t* table) {
  const __m256i low = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table)));
  const __m256i high = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table + 16)));
  const __m256i bit = _mm256_broadcastsi128_si256(_mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128));
  const __m256i reverse =
      _mm256_broadcastsi128_si256(_mm_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8));
  const __m256i fiveBits = _mm256_set1_epi8(0x1F), seven = _mm256_set1_epi8(7);
  size_t x = 0;
  for (; x + 32 <= width; x += 32, out += 4) {
    const __m256i v = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + x)), reverse);
    const __m256i index = _mm256_and_si256(_mm256_srli_epi16(v, 3), fiveBits);
    const __m256i bytes = _mm256_blendv_epi8(_mm256_shuffle_epi8(low, index), _mm256_shuffle_epi8(high, index), v);
    const __m256i b = _mm256_shuffle_epi8(bit, _mm256_and_si256(v, seven));
    const uint32_t white = uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(bytes, b), b)));
    std::memcpy(out, &white, 4);
  }
  return x;
}

// Writes the rows of the 1-bit result of an 8- or 24-bit source, row by row
// in memory order, through `emit(memoryRow, bits)`: each row's bits are
// complete (padding zero) before they are handed over, and the source row is
// not read again afterwards.
template <class Emit>
void ThresholdRows(const DibAccess& a, int32_t threshold, Emit&& emit) {
  const size_t stride = TwoColourStride(a);
  std::vector<uint8_t> bits(stride, 0);
  if (a.bitCount == 24) {
    const bool avx512 = cx::process::UseAvx512(), avx2 = cx::process::UseAvx2();
    for (size_t row = 0; row < a.height; ++row) {
      const uint8_t* p = a.MemoryRow(row);
      size_t done = avx512 ? ThresholdRow24Avx512(p, a.width, bits.data(), threshold) : 0;
      if (avx2) done += ThresholdRow24Avx2(p + 3 * done, a.width - done, bits.data() + done / 8, threshold);
      PackRow(bits.data(), done, a.width, [&](size_t x) {
        const uint8_t* q = p + 3 * x;
        return White(kWeights(q[0], q[1], q[2]), threshold);
      });
      emit(row, bits.data());
    }
    return;
  }
  bool white[256] = {};
  uint8_t table[32] = {};
  for (size_t i = 0; i < 256; ++i) {
    white[i] = White(EntryLuminance(a, i), threshold);
    table[i / 8] = uint8_t(table[i / 8] | unsigned(white[i]) << (i % 8));
  }
  const bool vector8 = a.bitCount == 8;
  const bool avx512 = vector8 && cx::process::UseAvx512(), avx2 = vector8 && cx::process::UseAvx2();
  for (size_t row = 0; row < a.height; ++row) {
    const uint8_t* p = a.MemoryRow(row);
    const int depth = a.bitCount;
    size_t done = avx512 ? ThresholdRow8Avx512(p, a.width, bits.data(), table) : 0;
    if (avx2) done += ThresholdRow8Avx2(p + done, a.width - done, bits.data() + done / 8, table);
    PackRow(bits.data(), done, a.width, [&](size_t x) { return white[cx::process::GetIndex(p, x, depth)]; });
    emit(row, bits.data());
  }
}

}  // namespace

int DibBinaryThreshold(PackedDib** slot, int32_t threshold) {
  if (!slot || !*slot) return 0;
  DibAccess a;
  if (!cx::process::OpenDib(*slot, &a)) return 0;

  constexpr RGBQUAD kBlack{0, 0, 0, 0};
  constexpr RGBQUAD kWhite{255, 255, 255, 0};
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
    PackedDib* fresh = NewTwoColourDib(a, entry[0], entry[1]);
    if (!fresh) return 0;
    DibAccess out;
    cx::process::OpenDib(fresh, &out);
    std::memcpy(out.bits, a.bits, a.PixelBytes());
    cx::process::ReplaceDib(slot, fresh);
    return 1;
  }
  const size_t header = TwoColourHeaderBytes(a), stride = TwoColourStride(a);
  if (FitsInPlace(a)) {
    // The header is kept aside first: the rows overwrite the source's.
    std::vector<uint8_t> head(header);
    WriteTwoColourHeader(a, head.data(), kBlack, kWhite);
    ThresholdRows(a, threshold, [&](size_t row, const uint8_t* bits) {
      std::memcpy(a.block + header + row * stride, bits, stride);
    });
    std::memcpy(a.block, head.data(), header);
    // Shrinking keeps the contents; should it fail, the larger block holds
    // the same image.
    void* shrunk = std::realloc(a.block, header + stride * a.height);
    *slot = static_cast<PackedDib*>(shrunk ? shrunk : a.block);
    return 1;
  }
  PackedDib* fresh = NewTwoColourDib(a, kBlack, kWhite);
  if (!fresh) return 0;
  auto* rows = reinterpret_cast<uint8_t*>(fresh) + header;
  ThresholdRows(a, threshold, [&](size_t row, const uint8_t* bits) { std::memcpy(rows + row * stride, bits, stride); });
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
