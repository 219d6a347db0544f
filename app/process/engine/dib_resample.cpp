#include "app/process/engine/dib_resample.h"

#include "app/process/engine/cpu_paths.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <climits>
#include <cstring>
#include <type_traits>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace cx::process::resample {

namespace {

// ---------------------------------------------------------------------------
// Sources: how a sample (column, memory row) reads as channel values.

// 8-bit image whose colour table is the identity grey ramp: the index is the
// grey value, and the nearest entry of a grey value is that value.
struct GreySource {
  static constexpr int kChannels = 1;
  const DibAccess& a;
  void Get(size_t col, size_t row, float* out) const { out[0] = a.MemoryRow(row)[col]; }
};

struct BgrSource {
  static constexpr int kChannels = 3;
  const DibAccess& a;
  void Get(size_t col, size_t row, float* out) const {
    const uint8_t* p = a.MemoryRow(row) + col * 3;
    out[0] = p[0];
    out[1] = p[1];
    out[2] = p[2];
  }
};

// 1, 4 or 8 bits through the colour table; an index past the table reads
// black.
struct IndexedSource {
  static constexpr int kChannels = 3;
  const DibAccess& a;
  std::array<std::array<float, 3>, 256> colours{};

  explicit IndexedSource(const DibAccess& access) : a(access) {
    for (size_t i = 0; i < 256; ++i) {
      const RGBQUAD q = a.Colour(i);
      colours[i] = {float(q.rgbBlue), float(q.rgbGreen), float(q.rgbRed)};
    }
  }
  void Get(size_t col, size_t row, float* out) const {
    const auto& c = colours[GetIndex(a.MemoryRow(row), col, a.bitCount)];
    out[0] = c[0];
    out[1] = c[1];
    out[2] = c[2];
  }
};

inline uint8_t ClampTruncate(float v) {
  if (v < 0) return 0;
  if (v > 255) return 255;
  return uint8_t(int(v));
}

// ---------------------------------------------------------------------------
// Destinations: how channel values become a stored pixel.

struct GreyTarget {
  void Put(uint8_t* row, size_t j, const float* v) { row[j] = ClampTruncate(v[0]); }
};

struct BgrTarget {
  void Put(uint8_t* row, size_t j, const float* v) {
    row[j * 3] = ClampTruncate(v[0]);
    row[j * 3 + 1] = ClampTruncate(v[1]);
    row[j * 3 + 2] = ClampTruncate(v[2]);
  }
};

// Maps the colour to the nearest entry; neighbouring pixels often share a
// colour, so the last few answers are remembered.
struct IndexedTarget {
  const DibPalette& palette;
  int bits;
  static constexpr size_t kSlots = 4096;
  std::vector<uint32_t> keys = std::vector<uint32_t>(kSlots, 0xFFFFFFFFu);
  std::vector<uint32_t> values = std::vector<uint32_t>(kSlots, 0);

  void Put(uint8_t* row, size_t j, const float* v) {
    const uint8_t b = ClampTruncate(v[0]), g = ClampTruncate(v[1]), r = ClampTruncate(v[2]);
    const uint32_t key = uint32_t(r) << 16 | uint32_t(g) << 8 | b;
    const size_t slot = (key * 2654435761u) >> 20;
    if (keys[slot] != key) {
      keys[slot] = key;
      values[slot] = palette.NearestIndex(r, g, b);
    }
    SetIndex(row, j, bits, values[slot]);
  }
};

// ---------------------------------------------------------------------------
// Kernels.

// Integer part and fraction of a position, as the engine splits them.
struct Position {
  int64_t X, R;
  float fx, fy;
};

template <class Source>
void Bilinear(const Source& src, const Position& p, float* out) {
  const int64_t W = int64_t(src.a.width), H = int64_t(src.a.height);
  // The block moves back from the last column or row; a one-pixel-wide (or
  // high) image repeats its only column (row).
  const size_t c0 = size_t(std::max<int64_t>(0, std::min(p.X, W - 2)));
  const size_t r0 = size_t(std::max<int64_t>(0, std::min(p.R, H - 2)));
  const size_t c1 = std::min<size_t>(c0 + 1, size_t(W - 1));
  const size_t r1 = std::min<size_t>(r0 + 1, size_t(H - 1));
  const float w00 = (1 - p.fx) * (1 - p.fy);
  const float w10 = p.fx * (1 - p.fy);
  const float w01 = (1 - p.fx) * p.fy;
  const float w11 = p.fx * p.fy;
  constexpr int C = Source::kChannels;
  float s00[C], s10[C], s01[C], s11[C];
  src.Get(c0, r0, s00);
  src.Get(c1, r0, s10);
  src.Get(c0, r1, s01);
  src.Get(c1, r1, s11);
  for (int k = 0; k < C; ++k) out[k] = s00[k] * w00 + s10[k] * w10 + s01[k] * w01 + s11[k] * w11;
}

template <class Source>
void Bicubic(const Source& src, const Position& p, float* out) {
  const int64_t W = int64_t(src.a.width), H = int64_t(src.a.height);
  const float wx[4] = {Cubic(1 + p.fx), Cubic(p.fx), Cubic(1 - p.fx), Cubic(2 - p.fx)};
  const float wy[4] = {Cubic(1 + p.fy), Cubic(p.fy), Cubic(1 - p.fy), Cubic(2 - p.fy)};
  size_t cols[4];
  for (int n = 0; n < 4; ++n) cols[n] = size_t(std::clamp<int64_t>(p.X - 1 + n, 0, W - 1));
  constexpr int C = Source::kChannels;
  for (int k = 0; k < C; ++k) out[k] = 0;
  for (int m = 0; m < 4; ++m) {
    const size_t row = size_t(std::clamp<int64_t>(p.R - 1 + m, 0, H - 1));
    for (int n = 0; n < 4; ++n) {
      float v[C];
      src.Get(cols[n], row, v);
      const float w = wx[n] * wy[m];
      for (int k = 0; k < C; ++k) out[k] += v[k] * w;
    }
  }
}

// ---------------------------------------------------------------------------
// Eight grey pixels at a time (AVX2 where the processor has it): the same
// single-precision products and sums as the scalar kernels, in the same
// order, with no fused multiply-add, so the results are identical. The two
// samples of a row are read with one 32-bit gather that starts two bytes
// before the left sample: it never reaches past the right sample, and the
// block always has its header and colour table in front of the rows.

// Grey scaling by factors where eight neighbouring destination pixels read
// all their samples from 16 bytes of a source row: each block of eight has
// the start of those bytes (`base`) and, per two taps, a byte shuffle that
// picks the first tap's samples into the low eight bytes and the second's
// into the high eight.
struct ShuffleBlocks {
  std::vector<int32_t> base;
  std::vector<std::array<int8_t, 16>> pick;
};

#if defined(__x86_64__)
#define CX_HAVE_AVX2_KERNELS 1

bool HaveAvx2() { return UseAvx2(); }

__attribute__((target("avx2"))) inline __m128i ClampTruncate8(__m256 v) {
  v = _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(255.0f));
  const __m256i i = _mm256_cvttps_epi32(v);
  const __m128i w16 = _mm_packus_epi32(_mm256_castsi256_si128(i), _mm256_extracti128_si256(i, 1));
  return _mm_packus_epi16(w16, w16);
}

// Bilinear of eight pixels whose samples are at byte offsets `at` (left
// sample of the lower row) and `at + stride` in `bits`.
__attribute__((target("avx2"))) inline __m256 Bilinear8(const uint8_t* bits, __m256i at, int32_t stride, __m256 fx,
                                                        __m256 fy) {
  const __m256i mask = _mm256_set1_epi32(0xFF);
  const int* base = reinterpret_cast<const int*>(bits - 2);
  const __m256i lower = _mm256_i32gather_epi32(base, at, 1);
  const __m256i upper = _mm256_i32gather_epi32(base, _mm256_add_epi32(at, _mm256_set1_epi32(stride)), 1);
  const __m256 s00 = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(lower, 16), mask));
  const __m256 s10 = _mm256_cvtepi32_ps(_mm256_srli_epi32(lower, 24));
  const __m256 s01 = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(upper, 16), mask));
  const __m256 s11 = _mm256_cvtepi32_ps(_mm256_srli_epi32(upper, 24));
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256 gx = _mm256_sub_ps(one, fx), gy = _mm256_sub_ps(one, fy);
  const __m256 w00 = _mm256_mul_ps(gx, gy), w10 = _mm256_mul_ps(fx, gy);
  const __m256 w01 = _mm256_mul_ps(gx, fy), w11 = _mm256_mul_ps(fx, fy);
  __m256 v = _mm256_add_ps(_mm256_mul_ps(s00, w00), _mm256_mul_ps(s10, w10));
  v = _mm256_add_ps(v, _mm256_mul_ps(s01, w01));
  return _mm256_add_ps(v, _mm256_mul_ps(s11, w11));
}

// Scaling: pixels 0 .. (width & ~7) - 1 of one row; `c0` are the left
// sample columns (the right one is the next column: the image is at least 2
// wide), `ax0` and `ax1` their weights 1 - fx and fx.
__attribute__((target("avx2"))) size_t ScaleBilinearGreyAvx2(const uint8_t* r0, int32_t rowGap, float ay0, float ay1,
                                                             const int32_t* c0, const float* ax0, const float* ax1,
                                                             size_t width, uint8_t* out) {
  const __m256 fy = _mm256_set1_ps(ay1);
  (void)ay0;  // 1 - fy, recomputed below exactly as the scalar kernel does
  size_t j = 0;
  for (; j + 8 <= width; j += 8) {
    const __m256i at = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c0 + j));
    const __m256 fx = _mm256_loadu_ps(ax1 + j);
    (void)ax0;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + j), ClampTruncate8(Bilinear8(r0, at, rowGap, fx, fy)));
  }
  return j;
}

// Eight bytes as values.
__attribute__((target("avx2"))) inline __m256 Samples8(__m128i bytes) {
  return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bytes));
}

// The shuffle blocks of a row of `width` destination pixels whose `taps`
// (2 or 4) source columns are `offsets` (taps per pixel, never decreasing),
// in blocks of `lanes` (8 or 16) pixels; none when some block's samples do
// not fit in 16 bytes or the source is narrower than 16. A pick holds
// 16 / lanes taps: with eight lanes block b's pick p holds taps 2p and
// 2p + 1, with sixteen its pick p holds tap p.
ShuffleBlocks MakeShuffleBlocks(const std::vector<int32_t>& offsets, size_t taps, size_t width, int64_t W,
                                size_t lanes = 8) {
  ShuffleBlocks blocks;
  if (W < 16) return blocks;
  const size_t perPick = 16 / lanes;
  for (size_t j0 = 0; j0 + lanes <= width; j0 += lanes) {
    const int32_t base = std::min(offsets[taps * j0], int32_t(W - 16));
    for (size_t p = 0; p < taps / perPick; ++p) {
      std::array<int8_t, 16> pick;
      for (size_t k = 0; k < lanes; ++k)
        for (size_t h = 0; h < perPick; ++h) {
          const int32_t at = offsets[taps * (j0 + k) + perPick * p + h] - base;
          if (at < 0 || at > 15) return ShuffleBlocks();
          pick[h * lanes + k] = int8_t(at);
        }
      blocks.pick.push_back(pick);
    }
    blocks.base.push_back(base);
  }
  return blocks;
}

// Eight pixels of `Rows` destination rows that read the same two source rows
// (with their own row weights `ay0`, `ay1`): the samples are taken once.
template <int Rows>
__attribute__((target("avx2"))) inline void ScaleShuffle8(const uint8_t* r0, const uint8_t* r1, const __m256* ay0,
                                                         const __m256* ay1, int32_t base, __m128i pick,
                                                         const float* ax0, const float* ax1, __m256i* out) {
  const __m128i lower = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + base)), pick);
  const __m128i upper = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + base)), pick);
  const __m256 s00 = Samples8(lower), s10 = Samples8(_mm_srli_si128(lower, 8));
  const __m256 s01 = Samples8(upper), s11 = Samples8(_mm_srli_si128(upper, 8));
  const __m256 gx = _mm256_loadu_ps(ax0), fx = _mm256_loadu_ps(ax1);
  for (int k = 0; k < Rows; ++k) {
    const __m256 w00 = _mm256_mul_ps(gx, ay0[k]), w10 = _mm256_mul_ps(fx, ay0[k]);
    const __m256 w01 = _mm256_mul_ps(gx, ay1[k]), w11 = _mm256_mul_ps(fx, ay1[k]);
    __m256 v = _mm256_add_ps(_mm256_mul_ps(s00, w00), _mm256_mul_ps(s10, w10));
    v = _mm256_add_ps(v, _mm256_mul_ps(s01, w01));
    out[k] = _mm256_cvttps_epi32(_mm256_add_ps(v, _mm256_mul_ps(s11, w11)));
  }
}

inline __m128i Pick(const ShuffleBlocks& blocks, size_t k) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks.pick[k].data()));
}

// Bilinear: `Rows` destination rows (`out`, with row weights `ay0`, `ay1`)
// that read the same two source rows, sixteen pixels at a time from 0 while
// they fit; returns where it stopped. The weights are never negative here,
// so the sums lie in 0 .. 255 and need no clamping.
template <int Rows>
__attribute__((target("avx2"))) size_t ScaleBilinearGreyShuffle(const uint8_t* r0, const uint8_t* r1,
                                                                const float* ay0, const float* ay1,
                                                                const ShuffleBlocks& blocks, const float* ax0,
                                                                const float* ax1, size_t width, uint8_t* const* out) {
  __m256 vy0[Rows], vy1[Rows];
  for (int k = 0; k < Rows; ++k) {
    vy0[k] = _mm256_set1_ps(ay0[k]);
    vy1[k] = _mm256_set1_ps(ay1[k]);
  }
  size_t j = 0;
  for (; j + 16 <= width; j += 16) {
    const size_t b = j / 8;
    __m256i a[Rows], c[Rows];
    ScaleShuffle8<Rows>(r0, r1, vy0, vy1, blocks.base[b], Pick(blocks, b), ax0 + j, ax1 + j, a);
    ScaleShuffle8<Rows>(r0, r1, vy0, vy1, blocks.base[b + 1], Pick(blocks, b + 1), ax0 + j + 8, ax1 + j + 8, c);
    for (int k = 0; k < Rows; ++k) {
      const __m256i words = _mm256_permute4x64_epi64(_mm256_packus_epi32(a[k], c[k]), 0xD8);
      const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out[k] + j), bytes);
    }
  }
  return j;
}

// Bicubic grey scaling of `Rows` destination rows, row k reading the four
// source rows from r[k * Shift] (row weights `wy[k]`), eight pixels at a
// time from `from` while they fit; returns where it stopped. Each sample's
// weight is its column weight times its row weight, summed row by row and
// column by column as the scalar kernel does; the samples of a source row
// are taken once for all the destination rows that read it.
template <int Rows, int Shift>
__attribute__((target("avx2"))) size_t ScaleBicubicGreyShuffle(const uint8_t* const* r, const float* const* wy,
                                                               const ShuffleBlocks& blocks,
                                                               const std::vector<float>* wx, size_t from,
                                                               size_t width, uint8_t* const* out) {
  size_t j = from;
  for (; j + 8 <= width; j += 8) {
    const size_t b = j / 8;
    const __m128i pick01 = Pick(blocks, 2 * b), pick23 = Pick(blocks, 2 * b + 1);
    const __m256 x[4] = {_mm256_loadu_ps(wx[0].data() + j), _mm256_loadu_ps(wx[1].data() + j),
                         _mm256_loadu_ps(wx[2].data() + j), _mm256_loadu_ps(wx[3].data() + j)};
    __m256 sum[Rows] = {};  // set by the first term
#pragma GCC unroll 8
    for (int m = 0; m < 4 + (Rows - 1) * Shift; ++m) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r[m] + blocks.base[b]));
      const __m128i taps01 = _mm_shuffle_epi8(bytes, pick01), taps23 = _mm_shuffle_epi8(bytes, pick23);
      const __m256 sample[4] = {Samples8(taps01), Samples8(_mm_srli_si128(taps01, 8)), Samples8(taps23),
                                Samples8(_mm_srli_si128(taps23, 8))};
      for (int k = 0; k < Rows; ++k) {
        const int own = m - k * Shift;  // the source row's place among row k's four
        if (own < 0 || own > 3) continue;
        const __m256 rowWeight = _mm256_set1_ps(wy[k][own]);
        for (int n = 0; n < 4; ++n) {
          const __m256 term = _mm256_mul_ps(sample[n], _mm256_mul_ps(x[n], rowWeight));
          // The sum starts at zero, and zero plus the first term is that
          // term (up to the sign of a zero, which stores the same byte).
          sum[k] = own == 0 && n == 0 ? term : _mm256_add_ps(sum[k], term);
        }
      }
    }
    for (int k = 0; k < Rows; ++k)
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out[k] + j), ClampTruncate8(sum[k]));
  }
  return j;
}

// Enlarging, or shrinking to more than half the rows, every source row is
// read by two or more destination rows one after another. The AVX2 road then
// picks and converts each source row's samples once, into a ring of four
// converted rows: per block of eight destination
// pixels, the eight values of tap 0, then of taps 1, 2 and 3 (32 floats). A
// destination row reads its four source rows from the ring at slots
// row & 3, which differ for any four neighbouring source rows.
__attribute__((target("avx2"))) void ConvertBicubicRow(const uint8_t* row, const ShuffleBlocks& blocks, float* to) {
  for (size_t b = 0; b < blocks.base.size(); ++b, to += 32) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + blocks.base[b]));
    const __m128i taps01 = _mm_shuffle_epi8(bytes, Pick(blocks, 2 * b));
    const __m128i taps23 = _mm_shuffle_epi8(bytes, Pick(blocks, 2 * b + 1));
    _mm256_store_ps(to, Samples8(taps01));
    _mm256_store_ps(to + 8, Samples8(_mm_srli_si128(taps01, 8)));
    _mm256_store_ps(to + 16, Samples8(taps23));
    _mm256_store_ps(to + 24, Samples8(_mm_srli_si128(taps23, 8)));
  }
}

// One bicubic grey row from its four converted source rows `c` (row weights
// `wy`), eight pixels a step over `blocks` blocks; returns the pixels done.
// The products and their order are the scalar kernel's. Each block's sum is
// a chain of fifteen additions, so two blocks go side by side to give the
// processor two chains to overlap.
__attribute__((target("avx2"))) size_t ScaleBicubicGreyConverted(const float* const* c, const float* wy,
                                                                 const std::vector<float>* wx, size_t blocks,
                                                                 uint8_t* out) {
  const __m256 y[4] = {_mm256_set1_ps(wy[0]), _mm256_set1_ps(wy[1]), _mm256_set1_ps(wy[2]), _mm256_set1_ps(wy[3])};
  const float* x[4] = {wx[0].data(), wx[1].data(), wx[2].data(), wx[3].data()};
  size_t b = 0;
  for (; b + 2 <= blocks; b += 2) {
    const float* c0[4] = {c[0] + 32 * b, c[1] + 32 * b, c[2] + 32 * b, c[3] + 32 * b};
    __m256 sum0 = _mm256_mul_ps(_mm256_load_ps(c0[0]), _mm256_mul_ps(_mm256_loadu_ps(x[0] + 8 * b), y[0]));
    __m256 sum1 = _mm256_mul_ps(_mm256_load_ps(c0[0] + 32), _mm256_mul_ps(_mm256_loadu_ps(x[0] + 8 * b + 8), y[0]));
#pragma GCC unroll 16
    for (int t = 1; t < 16; ++t) {
      const int m = t / 4, n = t % 4;
      const __m256 w0 = _mm256_mul_ps(_mm256_loadu_ps(x[n] + 8 * b), y[m]);
      const __m256 w1 = _mm256_mul_ps(_mm256_loadu_ps(x[n] + 8 * b + 8), y[m]);
      sum0 = _mm256_add_ps(sum0, _mm256_mul_ps(_mm256_load_ps(c0[m] + 8 * n), w0));
      sum1 = _mm256_add_ps(sum1, _mm256_mul_ps(_mm256_load_ps(c0[m] + 32 + 8 * n), w1));
    }
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 8 * b), ClampTruncate8(sum0));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 8 * b + 8), ClampTruncate8(sum1));
  }
  if (b < blocks) {
    __m256 sum = _mm256_mul_ps(_mm256_load_ps(c[0] + 32 * b), _mm256_mul_ps(_mm256_loadu_ps(x[0] + 8 * b), y[0]));
#pragma GCC unroll 16
    for (int t = 1; t < 16; ++t)
      sum = _mm256_add_ps(sum, _mm256_mul_ps(_mm256_load_ps(c[t / 4] + 32 * b + 8 * (t % 4)),
                                             _mm256_mul_ps(_mm256_loadu_ps(x[t % 4] + 8 * b), y[t / 4])));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 8 * b), ClampTruncate8(sum));
  }
  return 8 * blocks;
}

// A destination row whose position falls on a source row has the row
// weights 0, 1, 0, 0 (`c` is that source row converted). The scalar kernel's
// products with a zero row weight are zeros, and adding a zero leaves a sum
// unchanged but for the sign of a zero sum, which stores the same byte; the
// products with the weight one are the column weights themselves. So the
// row needs the four column products alone.
__attribute__((target("avx2"))) size_t ScaleBicubicGreyOnRow(const float* c, const std::vector<float>* wx,
                                                             size_t blocks, uint8_t* out) {
  for (size_t b = 0; b < blocks; ++b, c += 32) {
    const size_t j = 8 * b;
    __m256 sum = _mm256_mul_ps(_mm256_load_ps(c), _mm256_loadu_ps(wx[0].data() + j));
    for (int n = 1; n < 4; ++n)
      sum = _mm256_add_ps(sum, _mm256_mul_ps(_mm256_load_ps(c + 8 * n), _mm256_loadu_ps(wx[n].data() + j)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + j), ClampTruncate8(sum));
  }
  return 8 * blocks;
}

#define CX_RESAMPLE_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512dq")))

// GCC 12's 512-bit intrinsics start from an "undefined" register that its
// uninitialised-use check mistakes for a read.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// The same sixteen pixels at a time, with one 16-byte window of each source
// row and one byte shuffle per tap (`blocks` built for sixteen lanes), from
// pixel 0.
template <int Rows, int Shift>
CX_RESAMPLE_AVX512 size_t ScaleBicubicGrey16(const uint8_t* const* r, const float* const* wy,
                                             const ShuffleBlocks& blocks, const std::vector<float>* wx,
                                             size_t width, uint8_t* const* out) {
  size_t j = 0;
  for (; j + 16 <= width; j += 16) {
    const size_t b = j / 16;
    const __m512 x[4] = {_mm512_loadu_ps(wx[0].data() + j), _mm512_loadu_ps(wx[1].data() + j),
                         _mm512_loadu_ps(wx[2].data() + j), _mm512_loadu_ps(wx[3].data() + j)};
    __m512 sum[Rows];
#pragma GCC unroll 8
    for (int m = 0; m < 4 + (Rows - 1) * Shift; ++m) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r[m] + blocks.base[b]));
      __m512 sample[4];
      for (int n = 0; n < 4; ++n)
        sample[n] = _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(_mm_shuffle_epi8(bytes, Pick(blocks, 4 * b + size_t(n)))));
      for (int k = 0; k < Rows; ++k) {
        const int own = m - k * Shift;
        if (own < 0 || own > 3) continue;
        const __m512 rowWeight = _mm512_set1_ps(wy[k][own]);
        for (int n = 0; n < 4; ++n) {
          const __m512 term = _mm512_mul_ps(sample[n], _mm512_mul_ps(x[n], rowWeight));
          sum[k] = own == 0 && n == 0 ? term : _mm512_add_ps(sum[k], term);
        }
      }
    }
    for (int k = 0; k < Rows; ++k) {
      const __m512 v = _mm512_min_ps(_mm512_max_ps(sum[k], _mm512_setzero_ps()), _mm512_set1_ps(255.0f));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out[k] + j), _mm512_cvtepi32_epi8(_mm512_cvttps_epi32(v)));
    }
  }
  return j;
}

// ScaleBicubicGreyOnRow sixteen pixels a step, straight from the one source
// row the destination row falls on.
CX_RESAMPLE_AVX512 size_t ScaleBicubicGreyOnRow16(const uint8_t* row, const ShuffleBlocks& blocks,
                                                  const std::vector<float>* wx, size_t width, uint8_t* out) {
  size_t j = 0;
  for (; j + 16 <= width; j += 16) {
    const size_t b = j / 16;
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + blocks.base[b]));
    __m512 sum;
    for (int n = 0; n < 4; ++n) {
      const __m512 sample =
          _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(_mm_shuffle_epi8(bytes, Pick(blocks, 4 * b + size_t(n)))));
      const __m512 term = _mm512_mul_ps(sample, _mm512_loadu_ps(wx[n].data() + j));
      sum = n == 0 ? term : _mm512_add_ps(sum, term);
    }
    const __m512 v = _mm512_min_ps(_mm512_max_ps(sum, _mm512_setzero_ps()), _mm512_set1_ps(255.0f));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), _mm512_cvtepi32_epi8(_mm512_cvttps_epi32(v)));
  }
  return j;
}
#pragma GCC diagnostic pop

// The cubic kernel of eight distances, with the scalar Cubic's operations in
// its order: (1 - (2u)u) + (uu)u below 1, ((4 - 8u) + (5u)u) - (uu)u below 2.
__attribute__((target("avx2"))) inline __m256 Cubic8(__m256 t) {
  const __m256 one = _mm256_set1_ps(1.0f), two = _mm256_set1_ps(2.0f);
  const __m256 u = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), t);
  const __m256 uuu = _mm256_mul_ps(_mm256_mul_ps(u, u), u);
  const __m256 nearer = _mm256_add_ps(_mm256_sub_ps(one, _mm256_mul_ps(_mm256_mul_ps(two, u), u)), uuu);
  const __m256 farther = _mm256_sub_ps(
      _mm256_add_ps(_mm256_sub_ps(_mm256_set1_ps(4.0f), _mm256_mul_ps(_mm256_set1_ps(8.0f), u)),
                    _mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(5.0f), u), u)),
      uuu);
  const __m256 belowOne = _mm256_cmp_ps(u, one, _CMP_LT_OQ);
  const __m256 belowTwo = _mm256_cmp_ps(u, two, _CMP_LT_OQ);
  return _mm256_blendv_ps(_mm256_and_ps(farther, belowTwo), nearer, belowOne);
}

__attribute__((target("avx2"))) inline __m256i ClampLanes(__m256i v, __m256i low, __m256i high) {
  return _mm256_max_epi32(low, _mm256_min_epi32(v, high));
}

// Channel k of C-channel samples gathered as 32-bit words whose top C bytes
// are the sample (the word starts 4 - C bytes before it).
// Byte `at` (0 .. 3) of eight 32-bit words as values.
__attribute__((target("avx2"))) inline __m256 ByteOf8(__m256i word, int at) {
  if (at == 3) return _mm256_cvtepi32_ps(_mm256_srli_epi32(word, 24));
  if (at == 0) return _mm256_cvtepi32_ps(_mm256_and_si256(word, _mm256_set1_epi32(0xFF)));
  // Byte `at` of each word to its low byte, the rest zero.
  const int pick = at | int(0x80808000u);
  const __m256i spread = _mm256_add_epi32(_mm256_set1_epi32(pick), _mm256_setr_epi32(0, 4, 8, 12, 0, 4, 8, 12));
  return _mm256_cvtepi32_ps(_mm256_shuffle_epi8(word, spread));
}

template <int C>
__attribute__((target("avx2"))) inline __m256 Channel8(__m256i word, int k) {
  return ByteOf8(word, 4 - C + k);  // the channel's byte in its word
}

// Writes eight blue, green, red pixels (the low eight bytes of each vector)
// as 24 bytes.
__attribute__((target("avx2"))) inline void StoreBgr8(uint8_t* to, __m128i b, __m128i g, __m128i r) {
  const __m128i bg = _mm_unpacklo_epi64(b, g);  // b0..b7 g0..g7
  const __m128i lo = _mm_or_si128(
      _mm_shuffle_epi8(bg, _mm_setr_epi8(0, 8, -1, 1, 9, -1, 2, 10, -1, 3, 11, -1, 4, 12, -1, 5)),
      _mm_shuffle_epi8(r, _mm_setr_epi8(-1, -1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1)));
  const __m128i hi = _mm_or_si128(
      _mm_shuffle_epi8(bg, _mm_setr_epi8(13, -1, 6, 14, -1, 7, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1)),
      _mm_shuffle_epi8(r, _mm_setr_epi8(-1, 5, -1, -1, 6, -1, -1, 7, -1, -1, -1, -1, -1, -1, -1, -1)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), lo);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(to + 16), hi);
}

// Rotation of part of one destination row, eight pixels at a time from
// pixel `from` while eight fit before `to` (returns where it stopped), grey (C = 1) or blue, green, red (C = 3); pixels
// whose source position is outside the image keep what the row holds. The
// positions, fractions, weights and sums are the scalar kernels' own
// single-precision operations in their order, so every byte is the same.
template <int C, bool Bicubic>
__attribute__((target("avx2"))) size_t RotateRowAvx2(const DibAccess& s, size_t from, size_t to, int64_t halfW2,
                                                     float dy, float c, float sn, float halfW, float halfH,
                                                     uint8_t fill, uint8_t* out) {
  const int32_t W = int32_t(s.width), H = int32_t(s.height), stride = int32_t(s.stride);
  const int* base = reinterpret_cast<const int*>(s.bits - (4 - C));
  const __m256 vc = _mm256_set1_ps(c), vs = _mm256_set1_ps(sn), vdy = _mm256_set1_ps(dy);
  const __m256 dyc = _mm256_mul_ps(vdy, vc), dys = _mm256_mul_ps(vdy, vs);
  const __m256 vhw = _mm256_set1_ps(halfW), vhh = _mm256_set1_ps(halfH);
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i lastX = _mm256_set1_epi32(W - 1), lastR = _mm256_set1_epi32(H - 1);
  const __m256i vstride = _mm256_set1_epi32(stride);
  size_t j = from;
  for (; j + 8 <= to; j += 8) {
    const __m256i dxi = _mm256_add_epi32(_mm256_set1_epi32(int32_t(int64_t(j) - halfW2)), lane);
    const __m256 dx = _mm256_cvtepi32_ps(dxi);
    const __m256 x = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(dx, vc), dys), vhw);
    const __m256 r = _mm256_sub_ps(vhh, _mm256_sub_ps(dyc, _mm256_mul_ps(dx, vs)));
    const __m256i X = _mm256_cvttps_epi32(x), R = _mm256_cvttps_epi32(r);
    // Inside: 0 <= X <= W - 1 and 0 <= R <= H - 1 (a position too large
    // for 32 bits converts to INT_MIN and falls outside).
    const __m256i outsideX = _mm256_or_si256(_mm256_cmpgt_epi32(zero, X), _mm256_cmpgt_epi32(X, lastX));
    const __m256i outside =
        _mm256_or_si256(outsideX, _mm256_or_si256(_mm256_cmpgt_epi32(zero, R), _mm256_cmpgt_epi32(R, lastR)));
    const int skip = _mm256_movemask_ps(_mm256_castsi256_ps(outside));
    if (skip == 0xFF) {
      std::memset(out + j * C, fill, 8 * C);
      continue;
    }
    const __m256 fx = _mm256_sub_ps(x, _mm256_cvtepi32_ps(X));
    const __m256 fy = _mm256_sub_ps(r, _mm256_cvtepi32_ps(R));
    __m256 sum[C];
    if constexpr (Bicubic) {
      const __m256 wx[4] = {Cubic8(_mm256_add_ps(one, fx)), Cubic8(fx), Cubic8(_mm256_sub_ps(one, fx)),
                            Cubic8(_mm256_sub_ps(_mm256_set1_ps(2.0f), fx))};
      const __m256 wy[4] = {Cubic8(_mm256_add_ps(one, fy)), Cubic8(fy), Cubic8(_mm256_sub_ps(one, fy)),
                            Cubic8(_mm256_sub_ps(_mm256_set1_ps(2.0f), fy))};
      for (int k = 0; k < C; ++k) sum[k] = _mm256_setzero_ps();
      // Pixels whose four columns X - 1 .. X + 2 all lie inside read their
      // 4 x C bytes with C gathers a row (lanes outside the image read
      // columns clamped inside and are not stored).
      const __m256i inner =
          _mm256_and_si256(_mm256_cmpgt_epi32(X, zero), _mm256_cmpgt_epi32(_mm256_set1_epi32(W - 2), X));
      if (W >= 4 && _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_or_si256(inner, outside))) == 0xFF) {
        __m256i first = ClampLanes(_mm256_sub_epi32(X, _mm256_set1_epi32(1)), zero, _mm256_set1_epi32(W - 4));
        if (C != 1) first = _mm256_mullo_epi32(first, _mm256_set1_epi32(C));
        const int* words = reinterpret_cast<const int*>(s.bits);
        for (int m = 0; m < 4; ++m) {
          const __m256i row = ClampLanes(_mm256_add_epi32(R, _mm256_set1_epi32(m - 1)), zero, lastR);
          const __m256i at = _mm256_add_epi32(_mm256_mullo_epi32(row, vstride), first);
          __m256i word[C];
          for (int q = 0; q < C; ++q)
            word[q] = _mm256_i32gather_epi32(words, _mm256_add_epi32(at, _mm256_set1_epi32(4 * q)), 1);
          for (int n = 0; n < 4; ++n) {
            const __m256 w = _mm256_mul_ps(wx[n], wy[m]);
            for (int k = 0; k < C; ++k) {
              const int byte = C * n + k;
              sum[k] = _mm256_add_ps(sum[k], _mm256_mul_ps(ByteOf8(word[byte / 4], byte % 4), w));
            }
          }
        }
      } else {
        // Samples off the image repeat the edge (outside lanes read
        // something inside too and are not stored).
        __m256i cols[4];
        for (int n = 0; n < 4; ++n) {
          const __m256i col = ClampLanes(_mm256_add_epi32(X, _mm256_set1_epi32(n - 1)), zero, lastX);
          cols[n] = C == 1 ? col : _mm256_mullo_epi32(col, _mm256_set1_epi32(C));
        }
        for (int m = 0; m < 4; ++m) {
          const __m256i row = ClampLanes(_mm256_add_epi32(R, _mm256_set1_epi32(m - 1)), zero, lastR);
          const __m256i rowAt = _mm256_mullo_epi32(row, vstride);
          for (int n = 0; n < 4; ++n) {
            const __m256i word = _mm256_i32gather_epi32(base, _mm256_add_epi32(rowAt, cols[n]), 1);
            const __m256 w = _mm256_mul_ps(wx[n], wy[m]);
            for (int k = 0; k < C; ++k) sum[k] = _mm256_add_ps(sum[k], _mm256_mul_ps(Channel8<C>(word, k), w));
          }
        }
      }
    } else {
      // The 2 x 2 block moved back from the last column and row (the image
      // is at least 2 x 2 here).
      const __m256i col = ClampLanes(X, zero, _mm256_set1_epi32(W - 2));
      const __m256i row = ClampLanes(R, zero, _mm256_set1_epi32(H - 2));
      const __m256i at = _mm256_add_epi32(_mm256_mullo_epi32(row, vstride),
                                          C == 1 ? col : _mm256_mullo_epi32(col, _mm256_set1_epi32(C)));
      if constexpr (C == 1) {
        sum[0] = Bilinear8(s.bits, at, stride, fx, fy);
      } else {
        const __m256i up = _mm256_add_epi32(at, vstride);
        const __m256i next = _mm256_set1_epi32(C);
        const __m256i g00 = _mm256_i32gather_epi32(base, at, 1);
        const __m256i g10 = _mm256_i32gather_epi32(base, _mm256_add_epi32(at, next), 1);
        const __m256i g01 = _mm256_i32gather_epi32(base, up, 1);
        const __m256i g11 = _mm256_i32gather_epi32(base, _mm256_add_epi32(up, next), 1);
        const __m256 gx = _mm256_sub_ps(one, fx), gy = _mm256_sub_ps(one, fy);
        const __m256 w00 = _mm256_mul_ps(gx, gy), w10 = _mm256_mul_ps(fx, gy);
        const __m256 w01 = _mm256_mul_ps(gx, fy), w11 = _mm256_mul_ps(fx, fy);
        for (int k = 0; k < C; ++k) {
          __m256 v = _mm256_add_ps(_mm256_mul_ps(Channel8<C>(g00, k), w00), _mm256_mul_ps(Channel8<C>(g10, k), w10));
          v = _mm256_add_ps(v, _mm256_mul_ps(Channel8<C>(g01, k), w01));
          sum[k] = _mm256_add_ps(v, _mm256_mul_ps(Channel8<C>(g11, k), w11));
        }
      }
    }
    if constexpr (C == 1) {
      const __m128i value = ClampTruncate8(sum[0]);
      const __m128i o16 = _mm_packs_epi32(_mm256_castsi256_si128(outside), _mm256_extracti128_si256(outside, 1));
      const __m128i keep = _mm_packs_epi16(o16, o16);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + j), _mm_blendv_epi8(value, _mm_set1_epi8(char(fill)), keep));
    } else {
      const __m128i b = ClampTruncate8(sum[0]), g = ClampTruncate8(sum[1]), r = ClampTruncate8(sum[2]);
      uint8_t* to = out + j * 3;
      if (skip == 0) {
        StoreBgr8(to, b, g, r);
        continue;
      }
      alignas(16) uint8_t bgr[3][16];
      _mm_store_si128(reinterpret_cast<__m128i*>(bgr[0]), b);
      _mm_store_si128(reinterpret_cast<__m128i*>(bgr[1]), g);
      _mm_store_si128(reinterpret_cast<__m128i*>(bgr[2]), r);
      for (int l = 0; l < 8; ++l, to += 3) {
        const bool covered = !(skip >> l & 1);
        to[0] = covered ? bgr[0][l] : fill;
        to[1] = covered ? bgr[1][l] : fill;
        to[2] = covered ? bgr[2][l] : fill;
      }
    }
  }
  return j;
}
#else
bool HaveAvx2() { return false; }
#endif

// Whether the gathers' 32-bit offsets reach every row of the image.
bool GatherFits(const DibAccess& s) {
  return s.width >= 2 && s.height >= 2 && s.PixelBytes() + s.stride < size_t(INT32_MAX);
}

// Whether rotation writes the fill of uncovered pixels itself (whole-byte
// pixels) rather than finding rows filled beforehand.
template <class Source>
constexpr bool kWritesFill = std::is_same_v<Source, GreySource> || std::is_same_v<Source, BgrSource>;

template <class Source, class Target>
void RotateWith(const Source& src, Target& dst, const DibAccess& d, const RotateParams& p) {
  const int64_t W = int64_t(src.a.width), H = int64_t(src.a.height);
  const int64_t halfW = W / 2, halfH = H / 2;
  const int64_t halfW2 = int64_t(d.width) / 2, halfH2 = int64_t(d.height) / 2;
  const float c = p.cosine, s = p.sine;
  float v[Source::kChannels];
  bool vector = false;
#ifdef CX_HAVE_AVX2_KERNELS
  vector = (std::is_same_v<Source, GreySource> || std::is_same_v<Source, BgrSource>) && GatherFits(src.a) &&
           HaveAvx2() && d.width + size_t(halfW2) < size_t(INT32_MAX);
#endif
  // Tiles of the destination keep the source rows they read in cache. On a
  // large picture turned by 30 degrees, 64 x 512 tiles ran about a quarter
  // faster than 32 x 128 ones (longer runs along each source row suit the
  // processor's prefetching better than a smaller window does).
  constexpr size_t kTileRows = 64, kTileColumns = 512;
  for (size_t i0 = 0; i0 < d.height; i0 += kTileRows)
    for (size_t j0 = 0; j0 < d.width; j0 += kTileColumns) {
      const size_t i1 = std::min(d.height, i0 + kTileRows), j1 = std::min(d.width, j0 + kTileColumns);
      for (size_t i = i0; i < i1; ++i) {
        uint8_t* row = d.MemoryRow(i);
        const float dy = float(halfH2 - int64_t(i));
        size_t start = j0;
#ifdef CX_HAVE_AVX2_KERNELS
        if (vector) {
          constexpr int C = Source::kChannels;
          const auto kernel = p.bicubic ? RotateRowAvx2<C, true> : RotateRowAvx2<C, false>;
          start = kernel(src.a, j0, j1, halfW2, dy, c, s, float(halfW), float(halfH), p.fill, row);
        }
#endif
        for (size_t j = start; j < j1; ++j) {
          const float dx = float(int64_t(j) - halfW2);
          const float x = dx * c + dy * s + float(halfW);
          const float r = float(halfH) - (dy * c - dx * s);
          Position pos;
          pos.X = int64_t(x);
          pos.R = int64_t(r);
          if (pos.X < 0 || pos.X > W - 1 || pos.R < 0 || pos.R > H - 1) {
            // Indexed rows were filled beforehand (see Rotate).
            if constexpr (kWritesFill<Source>) std::memset(row + j * Source::kChannels, p.fill, Source::kChannels);
            continue;
          }
          pos.fx = x - float(pos.X);
          pos.fy = r - float(pos.R);
          if (p.bicubic) Bicubic(src, pos, v);
          else Bilinear(src, pos, v);
          dst.Put(row, j, v);
        }
      }
    }
}

template <class Source, class Target>
void ScaleWith(const Source& src, Target& dst, const DibAccess& d, bool bicubic) {
  const int64_t W = int64_t(src.a.width), H = int64_t(src.a.height);
  const float kx = float(W) / float(d.width);
  const float ky = float(H) / float(d.height);
  float v[Source::kChannels];
  for (size_t i = 0; i < d.height; ++i) {
    uint8_t* row = d.MemoryRow(i);
    const float r = float(i) * ky;
    for (size_t j = 0; j < d.width; ++j) {
      const float x = float(j) * kx;
      Position pos;
      // Rounding can put the last position on the edge itself; it stays on
      // the last pixel.
      pos.X = std::min<int64_t>(int64_t(x), W - 1);
      pos.R = std::min<int64_t>(int64_t(r), H - 1);
      pos.fx = x - float(pos.X);
      pos.fy = r - float(pos.R);
      if (bicubic) Bicubic(src, pos, v);
      else Bilinear(src, pos, v);
      dst.Put(row, j, v);
    }
  }
}

// Scaling of grey (C = 1) and 24-bit (C = 3) images: the column and row
// halves of every position, fraction and weight depend on one coordinate
// only, so they are worked out once per column and once per row. The weights
// of a pixel are the same products of the same single-precision factors as
// in Bilinear and Bicubic above, summed in the same order.
struct Axis {
  std::vector<int64_t> at;     // sample indices, `taps` per position
  std::vector<float> weight;   // bilinear: 1 - f, f; bicubic: the four kernel values
};

Axis MakeAxis(size_t count, int64_t size, float step, bool bicubic) {
  const int taps = bicubic ? 4 : 2;
  Axis a;
  a.at.resize(count * size_t(taps));
  a.weight.resize(count * size_t(taps));
  for (size_t j = 0; j < count; ++j) {
    const float x = float(j) * step;
    const int64_t X = std::min<int64_t>(int64_t(x), size - 1);
    const float f = x - float(X);
    int64_t* at = &a.at[j * size_t(taps)];
    float* w = &a.weight[j * size_t(taps)];
    if (bicubic) {
      for (int n = 0; n < 4; ++n) at[n] = std::clamp<int64_t>(X - 1 + n, 0, size - 1);
      w[0] = Cubic(1 + f);
      w[1] = Cubic(f);
      w[2] = Cubic(1 - f);
      w[3] = Cubic(2 - f);
    } else {
      at[0] = std::max<int64_t>(0, std::min(X, size - 2));
      at[1] = std::min<int64_t>(at[0] + 1, size - 1);
      w[0] = 1 - f;
      w[1] = f;
    }
  }
  return a;
}

template <int C>
void ScaleBilinearRow(const uint8_t* r0, const uint8_t* r1, float ay0, float ay1, const int32_t* cols,
                      const float* ax, size_t width, uint8_t* out) {
  for (size_t j = 0; j < width; ++j) {
    const int32_t c0 = cols[2 * j], c1 = cols[2 * j + 1];
    const float ax0 = ax[2 * j], ax1 = ax[2 * j + 1];
    const float w00 = ax0 * ay0, w10 = ax1 * ay0, w01 = ax0 * ay1, w11 = ax1 * ay1;
    for (int k = 0; k < C; ++k) {
      const float v = float(r0[c0 + k]) * w00 + float(r0[c1 + k]) * w10 + float(r1[c0 + k]) * w01 +
                      float(r1[c1 + k]) * w11;
      out[j * C + k] = ClampTruncate(v);
    }
  }
}

template <int C>
void ScaleBicubicRow(const uint8_t* const* rows, const float* wy, const int32_t* cols, const float* wx,
                     size_t width, uint8_t* out) {
  for (size_t j = 0; j < width; ++j) {
    const int32_t* cj = cols + 4 * j;
    const float* wxj = wx + 4 * j;
    float sum[C] = {};
    for (int m = 0; m < 4; ++m)
      for (int n = 0; n < 4; ++n) {
        const float w = wxj[n] * wy[m];
        for (int k = 0; k < C; ++k) sum[k] += float(rows[m][cj[n] + k]) * w;
      }
    for (int k = 0; k < C; ++k) out[j * C + k] = ClampTruncate(sum[k]);
  }
}

// Whether bicubic row weights put the row on its second source row (see
// ScaleBicubicGreyOnRow).
bool OnSourceRow(const float* wy) { return wy[0] == 0 && wy[1] == 1 && wy[2] == 0 && wy[3] == 0; }

template <int C>
void ScaleDirect(const DibAccess& s, const DibAccess& d, bool bicubic) {
  const int64_t W = int64_t(s.width), H = int64_t(s.height);
  const Axis columns = MakeAxis(d.width, W, float(W) / float(d.width), bicubic);
  const Axis rows = MakeAxis(d.height, H, float(H) / float(d.height), bicubic);
  // Byte offsets of the column samples (rows are at most 2^31 pixels wide
  // with 3 bytes each, which fits; larger images never get here).
  std::vector<int32_t> offsets(columns.at.size());
  for (size_t k = 0; k < offsets.size(); ++k) offsets[k] = int32_t(columns.at[k] * C);
  // Grey rows eight or sixteen pixels at a time where the processor allows:
  // with byte shuffles where the factor lets them reach every sample, else
  // (bilinear) with gathers.
  std::vector<int32_t> c0;
  std::vector<float> ax0, ax1;
  ShuffleBlocks blocks, blocks16;  // eight lanes; sixteen (bicubic, AVX-512)
  std::vector<float> wx[4];  // bicubic column weights, tap by tap
#ifdef CX_HAVE_AVX2_KERNELS
  if (C == 1 && GatherFits(s) && HaveAvx2()) {
    blocks = MakeShuffleBlocks(offsets, bicubic ? 4 : 2, d.width, W);
    if (!bicubic) {
      for (size_t j = 0; j < d.width; ++j) {
        c0.push_back(offsets[2 * j]);
        ax0.push_back(columns.weight[2 * j]);
        ax1.push_back(columns.weight[2 * j + 1]);
      }
    } else if (!blocks.base.empty()) {
      for (int n = 0; n < 4; ++n)
        for (size_t j = 0; j < d.width; ++j) wx[n].push_back(columns.weight[4 * j + size_t(n)]);
      if (UseAvx512()) blocks16 = MakeShuffleBlocks(offsets, 4, d.width, W, 16);
    }
  }
  // The ring of converted source rows (see ConvertBicubicRow), on the AVX2
  // road while there are more than half as many rows: each source row then
  // serves two or more destination rows, and converting it once costs less
  // than the four conversions per row of the paired rows below (shrinking by
  // 3/4 ran about a fifth faster). The sixteen-pixel AVX-512 rows keep their
  // pairs: a ring of sixteen-pixel blocks is read from the second-level
  // cache at a rate that made it no faster on 1536-pixel rows and slower on
  // 6144-pixel ones, and cutting the rows into strips that fit the first
  // level lost more on large pictures than it gained on small ones.
  const size_t ringBlocks =
      bicubic && !blocks.base.empty() && blocks16.base.empty() && d.height * 2 > size_t(H) ? blocks.base.size() : 0;
  const size_t ringRow = 32 * ringBlocks;
  std::vector<float> ringStore(ringBlocks ? 4 * ringRow + 8 : 0);
  // Slots start on 32-byte boundaries.
  float* const ring =
      ringBlocks ? ringStore.data() + (-reinterpret_cast<uintptr_t>(ringStore.data()) / 4 & 7) : nullptr;
  int64_t ringHolds[4] = {-1, -1, -1, -1};  // the source row in each slot
#endif
  for (size_t i = 0; i < d.height; ++i) {
    uint8_t* out = d.MemoryRow(i);
#ifdef CX_HAVE_AVX2_KERNELS
    if (ringBlocks) {
      const int64_t* at = &rows.at[i * 4];
      const float* wy = &rows.weight[i * 4];
      const bool onRow = OnSourceRow(wy);
      const float* c[4];
      const uint8_t* r[4];
      for (int m = 0; m < 4; ++m) {
        r[m] = s.MemoryRow(size_t(at[m]));
        float* slot = ring + size_t(at[m] & 3) * ringRow;
        c[m] = slot;
        if ((onRow && m != 1) || ringHolds[at[m] & 3] == at[m]) continue;
        ConvertBicubicRow(r[m], blocks, slot);
        ringHolds[at[m] & 3] = at[m];
      }
      const size_t done = onRow ? ScaleBicubicGreyOnRow(c[1], wx, ringBlocks, out)
                                : ScaleBicubicGreyConverted(c, wy, wx, ringBlocks, out);
      ScaleBicubicRow<C>(r, wy, offsets.data() + 4 * done, columns.weight.data() + 4 * done, d.width - done,
                         out + done);
      continue;
    }
    if (bicubic && !blocks.base.empty()) {
      const int64_t* at = &rows.at[i * 4];
      // The next destination row is made in the same pass when it reads the
      // same four source rows or the last three and the one after (when
      // enlarging, every row has such a partner): the source rows' samples
      // are then taken once for both. `shift` is -1 without a partner. With
      // AVX-512, a row falling on a source row goes alone: it needs a quarter
      // of the products, which pairing would waste (enlarging by 3/2, every
      // third row; about a sixth faster).
      const bool wide = !blocks16.base.empty();
      if (wide && OnSourceRow(&rows.weight[i * 4])) {
        const uint8_t* r[4];
        for (int m = 0; m < 4; ++m) r[m] = s.MemoryRow(size_t(at[m]));
        const float* wy[1] = {&rows.weight[i * 4]};
        size_t done = ScaleBicubicGreyOnRow16(r[1], blocks16, wx, d.width, out);
        done = ScaleBicubicGreyShuffle<1, 0>(r, wy, blocks, wx, done, d.width, &out);
        ScaleBicubicRow<C>(r, wy[0], offsets.data() + 4 * done, columns.weight.data() + 4 * done, d.width - done,
                           out + done);
        continue;
      }
      int shift = -1;
      if (i + 1 < d.height && !(wide && OnSourceRow(&rows.weight[(i + 1) * 4]))) {
        if (std::equal(at, at + 4, at + 4)) shift = 0;
        else if (std::equal(at + 1, at + 4, at + 4)) shift = 1;
      }
      const size_t count = shift < 0 ? 1 : 2;
      const uint8_t* r[5];
      for (int m = 0; m < 4; ++m) r[m] = s.MemoryRow(size_t(at[m]));
      r[4] = shift == 1 ? s.MemoryRow(size_t(at[7])) : nullptr;
      const float* wy[2] = {&rows.weight[i * 4], &rows.weight[(i + count - 1) * 4]};
      uint8_t* outs[2] = {out, d.MemoryRow(i + count - 1)};
      size_t done = 0;
      if (!blocks16.base.empty())
        done = shift < 0    ? ScaleBicubicGrey16<1, 0>(r, wy, blocks16, wx, d.width, outs)
               : shift == 0 ? ScaleBicubicGrey16<2, 0>(r, wy, blocks16, wx, d.width, outs)
                            : ScaleBicubicGrey16<2, 1>(r, wy, blocks16, wx, d.width, outs);
      done = shift < 0    ? ScaleBicubicGreyShuffle<1, 0>(r, wy, blocks, wx, done, d.width, outs)
             : shift == 0 ? ScaleBicubicGreyShuffle<2, 0>(r, wy, blocks, wx, done, d.width, outs)
                          : ScaleBicubicGreyShuffle<2, 1>(r, wy, blocks, wx, done, d.width, outs);
      for (size_t k = 0; k < count; ++k)
        ScaleBicubicRow<C>(r + k * size_t(std::max(shift, 0)), wy[k], offsets.data() + 4 * done,
                           columns.weight.data() + 4 * done, d.width - done, outs[k] + done);
      i += count - 1;
      continue;
    }
#endif
#ifdef CX_HAVE_AVX2_KERNELS
    if (!c0.empty()) {
      const uint8_t* r0 = s.MemoryRow(size_t(rows.at[i * 2]));
      const uint8_t* r1 = s.MemoryRow(size_t(rows.at[i * 2 + 1]));
      const float* ay = &rows.weight[i * 2];
      // A next destination row that reads the same two source rows (the
      // second follows from the first) is made in the same pass.
      const size_t count = !blocks.base.empty() && i + 1 < d.height && rows.at[i * 2 + 2] == rows.at[i * 2] ? 2 : 1;
      uint8_t* outs[2] = {out, count == 2 ? d.MemoryRow(i + 1) : nullptr};
      const float ay0[2] = {ay[0], count == 2 ? ay[2] : 0}, ay1[2] = {ay[1], count == 2 ? ay[3] : 0};
      size_t done;
      if (count == 2)
        done = ScaleBilinearGreyShuffle<2>(r0, r1, ay0, ay1, blocks, ax0.data(), ax1.data(), d.width, outs);
      else if (!blocks.base.empty())
        done = ScaleBilinearGreyShuffle<1>(r0, r1, ay0, ay1, blocks, ax0.data(), ax1.data(), d.width, outs);
      else
        done = ScaleBilinearGreyAvx2(r0, int32_t(s.stride), ay[0], ay[1], c0.data(), ax0.data(), ax1.data(), d.width,
                                     out);
      for (size_t k = 0; k < count; ++k)
        ScaleBilinearRow<C>(r0, r1, ay0[k], ay1[k], offsets.data() + 2 * done, columns.weight.data() + 2 * done,
                            d.width - done, outs[k] + done);
      i += count - 1;
      continue;
    }
#endif
    if (bicubic) {
      const uint8_t* r[4];
      for (int m = 0; m < 4; ++m) r[m] = s.MemoryRow(size_t(rows.at[i * 4 + size_t(m)]));
      ScaleBicubicRow<C>(r, &rows.weight[i * 4], offsets.data(), columns.weight.data(), d.width, out);
    } else {
      ScaleBilinearRow<C>(s.MemoryRow(size_t(rows.at[i * 2])), s.MemoryRow(size_t(rows.at[i * 2 + 1])),
                          rows.weight[i * 2], rows.weight[i * 2 + 1], offsets.data(), columns.weight.data(),
                          d.width, out);
    }
  }
}

bool IdentityGreyRamp(const DibAccess& a) {
  if (a.bitCount != 8 || a.paletteEntries != 256) return false;
  for (size_t i = 0; i < 256; ++i) {
    const RGBQUAD q = a.Colour(i);
    if (q.rgbBlue != i || q.rgbGreen != i || q.rgbRed != i) return false;
  }
  return true;
}

// Runs `job(source, target)` with the source and target that fit the image.
template <class Job>
void Dispatch(const DibAccess& s, const DibPalette* palette, Job job) {
  if (s.bitCount == 24) {
    BgrSource src{s};
    BgrTarget dst;
    job(src, dst);
  } else if (IdentityGreyRamp(s)) {
    GreySource src{s};
    GreyTarget dst;
    job(src, dst);
  } else if (palette) {
    IndexedSource src(s);
    IndexedTarget dst{*palette, s.bitCount};
    job(src, dst);
  }
}

}  // namespace

void Rotate(const DibAccess& s, const DibAccess& d, const DibPalette* palette, const RotateParams& p) {
  // Grey and colour rows get the fill pixel by pixel where nothing covers
  // them (one pass over the rows instead of two); only their padding is set
  // here. Indexed rows are filled whole first.
  if (s.bitCount == 24 || IdentityGreyRamp(s)) {
    const size_t used = d.width * (s.bitCount == 24 ? 3 : 1);
    for (size_t r = 0; r < d.height; ++r) std::memset(d.MemoryRow(r) + used, p.fill, d.stride - used);
  } else {
    std::memset(d.bits, p.fill, d.PixelBytes());
  }
  Dispatch(s, palette, [&](const auto& src, auto& dst) { RotateWith(src, dst, d, p); });
}

void Scale(const DibAccess& s, const DibAccess& d, const DibPalette* palette, bool bicubic) {
  if (s.width * 3 < size_t(INT32_MAX)) {
    if (s.bitCount == 24) return ScaleDirect<3>(s, d, bicubic);
    if (IdentityGreyRamp(s)) return ScaleDirect<1>(s, d, bicubic);
  }
  Dispatch(s, palette, [&](const auto& src, auto& dst) { ScaleWith(src, dst, d, bicubic); });
}

}  // namespace cx::process::resample
