// DibConvolve: the weighted-average convolution with a FilterKernel.
//
// The arithmetic is the integer arithmetic of the kernel: weighted sums in
// integer accumulators, division by the weight sum truncating toward zero,
// the strength blend p + strength * (v - p) / 10 truncating toward zero, the
// boost, the clamp. Speed comes from filtering whole rows at a time (each
// cell is one multiply-add over a row), from 16-bit accumulators when the
// kernel's weights keep every sum inside them, and from two one-dimensional
// passes when the kernel is a full rectangle whose weights are a product of
// a column and a row. Division and blend run in single precision only where
// the operands stay below 2^24, which makes the truncated quotient exact.
#include <algorithm>
#include <cstring>
#include <numeric>
#include <type_traits>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "app/process/engine/cpu_paths.h"
#include "app/process/engine/dib_access.h"
#include "app/process/engine/filter_kernel.h"
#include "app/process/engine/filter_rows.h"

using cx::process::DibAccess;
using cx::process::filters::OverlappedLoop;
using cx::process::filters::TryAllocate;

namespace {

struct Cell {
  int dx;
  int dy;
  int64_t weight;
};

// acc[i] (+)= sum over the K sources of weight[k] * src[k][i], with the sum
// kept in a register across the sources: one pass per output row instead of
// one per cell.
template <class Acc, class Src, int K, bool Add>
__attribute__((always_inline)) inline void MacFused(Acc* __restrict acc, const Src* const* src, const Acc* weights, size_t n) {
  const Src* p[K];
  Acc w[K];
  for (int k = 0; k < K; ++k) {
    p[k] = src[k];
    w[k] = weights[k];
  }
  // A first pass overwrites the sums, so its last block may overlap; adding
  // passes may not.
  if constexpr (!Add) {
    OverlappedLoop<64>(n, [&](size_t i) __attribute__((always_inline)) {
      Acc v = Acc(0);
      for (int k = 0; k < K; ++k) v = Acc(v + Acc(w[k] * Acc(p[k][i])));
      acc[i] = v;
    });
  } else {
#pragma GCC ivdep
    for (size_t i = 0; i < n; ++i) {
      Acc v = acc[i];
      for (int k = 0; k < K; ++k) v = Acc(v + Acc(w[k] * Acc(p[k][i])));
      acc[i] = v;
    }
  }
}

// Any number of sources, nine at a time.
// The row loops are inlined by force into OnVectorPath's functions, so that
// the plain switch and the AVX2 cap choose their width; one such function
// per row operation keeps each small.
template <class Acc, class Src>
void MacSources(Acc* acc, const Src* const* src, const Acc* weights, size_t count, size_t n) {
  if (count == 0) {
    std::fill(acc, acc + n, Acc(0));
    return;
  }
  cx::process::filters::OnVectorPath([&](auto) __attribute__((always_inline)) {
  for (size_t first = 0; first < count; first += 9) {
    const size_t k = std::min<size_t>(9, count - first);
    const Src* const* s = src + first;
    const Acc* w = weights + first;
#define CX_MAC_CASE(K)                                                   \
  case K:                                                                \
    if (first == 0) MacFused<Acc, Src, K, false>(acc, s, w, n);          \
    else MacFused<Acc, Src, K, true>(acc, s, w, n);                      \
    break;
    switch (k) {
      CX_MAC_CASE(1) CX_MAC_CASE(2) CX_MAC_CASE(3) CX_MAC_CASE(4) CX_MAC_CASE(5)
      CX_MAC_CASE(6) CX_MAC_CASE(7) CX_MAC_CASE(8) CX_MAC_CASE(9)
      default: break;
    }
#undef CX_MAC_CASE
  }
  });
}

// Exact division of 16-bit sums by the weight sum without leaving 16-bit
// lanes: |v| / |sum| by a shift when |sum| is a power of two, else by a
// multiply-high with m = ceil(2^k / |sum|), exact for every |v| < 2^N when
// m * |sum| - 2^k <= 2^(k - N); the sign comes back afterwards, so the
// quotient truncates toward zero like the integer division.
struct Divider16 {
  enum Mode { kNone, kShift, kMagic } mode = kNone;
  bool negate = false;  // the weight sum is negative
  uint32_t magic = 0;
  int shift = 0;

  // False when no 16-bit multiplier is exact for the range.
  bool Make(int64_t sum, int bits) {
    negate = sum < 0;
    const uint64_t d = uint64_t(sum < 0 ? -sum : sum);
    if (d <= 1) {
      mode = kNone;
      return true;
    }
    if ((d & (d - 1)) == 0) {
      mode = kShift;
      while ((uint64_t(1) << shift) < d) ++shift;
      return true;
    }
    for (int k = 16; k < 32; ++k) {
      const uint64_t m = ((uint64_t(1) << k) + d - 1) / d;
      if (m >= 65536) break;
      if (m * d - (uint64_t(1) << k) <= (uint64_t(1) << (k - bits))) {
        mode = kMagic;
        magic = uint32_t(m);
        shift = k - 16;
        return true;
      }
    }
    return false;
  }
};

// Division, boost and clamp of one 16-bit sum (strength 10). The quotient
// is limited to +-8192 before the boost (|boost| <= 4096), which cannot
// change the clamped result and keeps every step inside 16 bits, so the
// vectoriser keeps 16-bit lanes.
template <Divider16::Mode M>
__attribute__((always_inline)) inline uint8_t Finish16One(int v, uint32_t magic, int shift, bool negate,
                                                          int16_t boost) {
  const bool minus = v < 0;
  const uint16_t a = uint16_t(minus ? -v : v);
  uint16_t q = a;
  if constexpr (M == Divider16::kShift) q = uint16_t(a >> shift);
  if constexpr (M == Divider16::kMagic) q = uint16_t(uint16_t((uint32_t(a) * magic) >> 16) >> shift);
  int16_t r = int16_t(std::min<uint16_t>(q, 8192));
  if (minus != negate) r = int16_t(-r);
  r = int16_t(r + boost);
  return uint8_t(std::clamp<int16_t>(r, 0, 255));
}

// The same for sums of non-negative weights (whose weight sum is positive):
// no sign to take off and put back.
template <Divider16::Mode M>
__attribute__((always_inline)) inline uint8_t Finish16One(uint16_t v, uint32_t magic, int shift, bool,
                                                          int16_t boost) {
  uint16_t q = v;
  if constexpr (M == Divider16::kShift) q = uint16_t(q >> shift);
  if constexpr (M == Divider16::kMagic) q = uint16_t(uint16_t((uint32_t(q) * uint16_t(magic)) >> 16) >> shift);
  int16_t r = int16_t(q < 8192 ? q : 8192);
  r = int16_t(r + boost);
  return uint8_t(r < 0 ? 0 : r > 255 ? 255 : r);
}

template <class Acc, Divider16::Mode M>
__attribute__((always_inline)) inline void Finish16(uint8_t* __restrict dst, const Acc* acc, size_t n, uint32_t magic, int shift,
                               bool negate, int boost) {
  OverlappedLoop<64>(n, [&](size_t i) __attribute__((always_inline)) {
    dst[i] = Finish16One<M>(acc[i], magic, shift, negate, int16_t(boost));
  });
}

// The weighted sum of K rows of 16-bit sums and its end in one pass, without
// a row of sums in between (the vertical pass of a separable kernel).
template <class Acc, int K, Divider16::Mode M>
__attribute__((always_inline)) inline void MacFinish16(uint8_t* __restrict dst, const Acc* const* src,
                                                       const Acc* weights, size_t n, uint32_t magic, int shift,
                                                       bool negate, int boost) {
  const Acc* p[K];
  Acc w[K];
  for (int k = 0; k < K; ++k) {
    p[k] = src[k];
    w[k] = weights[k];
  }
  OverlappedLoop<64>(n, [&](size_t i) __attribute__((always_inline)) {
    Acc v = Acc(0);
    for (int k = 0; k < K; ++k) v = Acc(v + Acc(w[k] * p[k][i]));
    dst[i] = Finish16One<M>(v, magic, shift, negate, int16_t(boost));
  });
}

// The end of a pixel: division, blend, boost and clamp. Used when every sum
// stays below 2^24, strength is 0..10 and |boost| <= 4096: then float(v) /
// sum truncated is the exact integer quotient, and clamping the quotient to
// +-2^17 before the blend cannot change the clamped result.
template <class Acc, bool Divide, bool Blend>
__attribute__((always_inline)) inline void FinishRow(uint8_t* dst, const Acc* acc, const uint8_t* own, size_t n, float sum, int strength,
                                int boost) {
  for (size_t i = 0; i < n; ++i) {
    int v = acc[i];
    if constexpr (Divide) v = int(float(v) / sum);
    if constexpr (Blend) {
      v = std::clamp(v, -131072, 131072);
      const int p = own[i];
      v = p + int(float(strength * (v - p)) / 10.0f);
    }
    v += boost;
    dst[i] = uint8_t(std::clamp(v, 0, 255));
  }
}

// One output row of the 1-2-1 by 1-2-1 kernel (the Gaussian 3x3) and the
// horizontal sums of the source row after it, in one pass: the new sums go
// into their ring slot as they are made and meet the two kept rows of sums
// in registers, so no row of sums is read back, no row of vertical sums is
// written and no multiply is needed. `before` and `own` are the kept sums of
// the row before the output row and of the output row itself, `next` the
// source row after it (still unchanged in the image, as the output row is
// another row). Sums stay below 16 * 255, so 16-bit lanes hold them, the
// quotient by 16 is a shift, and after the boost (|boost| <= 4096) the
// saturating pack to bytes is the clamp.
// Bytes are widened in order (not interleaved), so the kept sums have the
// layout of the plain rows of sums, and the last block may overlap the one
// before: no output feeds a source, so bytes made twice come out the same.
#if defined(__x86_64__)
#define CX_GAUSS_AVX2 __attribute__((target("avx2"), always_inline)) inline
#define CX_GAUSS_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq"), always_inline)) inline

CX_GAUSS_AVX2 __m256i Widen16Avx2(const uint8_t* p) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

CX_GAUSS_AVX2 __m256i Sums121Avx2(const uint8_t* p, size_t bpp) {
  const __m256i c = Widen16Avx2(p);
  return _mm256_add_epi16(_mm256_add_epi16(Widen16Avx2(p - bpp), Widen16Avx2(p + bpp)), _mm256_add_epi16(c, c));
}

CX_GAUSS_AVX2 __m256i Gauss121Avx2(const uint16_t* before, const uint16_t* own, __m256i h, __m256i boost) {
  const __m256i o = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(own));
  const __m256i v = _mm256_add_epi16(_mm256_add_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(before)), h),
                                     _mm256_add_epi16(o, o));
  return _mm256_add_epi16(_mm256_srli_epi16(v, 4), boost);
}

// Each block's bytes are stored after the next block's source bytes are
// loaded: an image row whose stride is a multiple of 4096 bytes puts the
// source row's loads at the addresses (to the processor's first check) of
// the output row's stores just before them, and such loads wait for the
// stores.
CX_GAUSS_AVX2 __m256i Gauss121BlockAvx2(uint16_t* sums, const uint16_t* before, const uint16_t* own,
                                        const uint8_t* next, size_t bpp, size_t i, __m256i boost) {
  const __m256i h0 = Sums121Avx2(next + i, bpp), h1 = Sums121Avx2(next + i + 16, bpp);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + i), h0);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + i + 16), h1);
  const __m256i q = _mm256_packus_epi16(Gauss121Avx2(before + i, own + i, h0, boost),
                                        Gauss121Avx2(before + i + 16, own + i + 16, h1, boost));
  return _mm256_permute4x64_epi64(q, 0xD8);
}

__attribute__((target("avx2"))) void Gauss121RowAvx2(uint8_t* dst, uint16_t* sums, const uint16_t* before,
                                                     const uint16_t* own, const uint8_t* next, size_t bpp,
                                                     size_t n, int boost) {
  const __m256i b = _mm256_set1_epi16(int16_t(boost));
  __m256i pending = Gauss121BlockAvx2(sums, before, own, next, bpp, 0, b);
  size_t at = 0;
  for (size_t x = 32; x < n; x += 32) {
    const size_t i = std::min(x, n - 32);
    const __m256i q = Gauss121BlockAvx2(sums, before, own, next, bpp, i, b);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + at), pending);
    pending = q;
    at = i;
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + at), pending);
}

CX_GAUSS_AVX512 __m512i Widen16Avx512(const uint8_t* p) {
  return _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
}

CX_GAUSS_AVX512 __m512i Sums121Avx512(const uint8_t* p, size_t bpp) {
  const __m512i c = Widen16Avx512(p);
  return _mm512_add_epi16(_mm512_add_epi16(Widen16Avx512(p - bpp), Widen16Avx512(p + bpp)),
                          _mm512_add_epi16(c, c));
}

CX_GAUSS_AVX512 __m512i Gauss121Avx512(const uint16_t* before, const uint16_t* own, __m512i h, __m512i boost) {
  const __m512i o = _mm512_loadu_si512(own);
  const __m512i v = _mm512_add_epi16(_mm512_add_epi16(_mm512_loadu_si512(before), h), _mm512_add_epi16(o, o));
  return _mm512_add_epi16(_mm512_srli_epi16(v, 4), boost);
}

CX_GAUSS_AVX512 __m512i Gauss121BlockAvx512(uint16_t* sums, const uint16_t* before, const uint16_t* own,
                                            const uint8_t* next, size_t bpp, size_t i, __m512i boost) {
  const __m512i h0 = Sums121Avx512(next + i, bpp), h1 = Sums121Avx512(next + i + 32, bpp);
  _mm512_storeu_si512(sums + i, h0);
  _mm512_storeu_si512(sums + i + 32, h1);
  const __m512i q = _mm512_packus_epi16(Gauss121Avx512(before + i, own + i, h0, boost),
                                        Gauss121Avx512(before + i + 32, own + i + 32, h1, boost));
  return _mm512_maskz_permutexvar_epi64(0xFF, _mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7), q);
}

__attribute__((target("avx512f,avx512bw,avx512vl,avx512dq"))) void Gauss121RowAvx512(
    uint8_t* dst, uint16_t* sums, const uint16_t* before, const uint16_t* own, const uint8_t* next, size_t bpp,
    size_t n, int boost) {
  const __m512i b = _mm512_set1_epi16(int16_t(boost));
  __m512i pending = Gauss121BlockAvx512(sums, before, own, next, bpp, 0, b);
  size_t at = 0;
  for (size_t x = 64; x < n; x += 64) {
    const size_t i = std::min(x, n - 64);
    const __m512i q = Gauss121BlockAvx512(sums, before, own, next, bpp, i, b);
    _mm512_storeu_si512(dst + at, pending);
    pending = q;
    at = i;
  }
  _mm512_storeu_si512(dst + at, pending);
}

#endif

// The same one byte at a time, for rows narrower than a vector.
void Gauss121RowPlain(uint8_t* dst, uint16_t* sums, const uint16_t* before, const uint16_t* own, const uint8_t* next,
                      size_t bpp, size_t n, int boost) {
  for (size_t i = 0; i < n; ++i) {
    const uint16_t h = uint16_t(next[i - bpp] + next[i + bpp] + 2 * next[i]);
    sums[i] = h;
    const int v = ((before[i] + h + 2 * own[i]) >> 4) + boost;
    dst[i] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
  }
}

// The fused row on the widest path allowed (on the plain path the two
// passes run as for any separable kernel).
void Gauss121Row(uint8_t* dst, uint16_t* sums, const uint16_t* before, const uint16_t* own, const uint8_t* next,
                 size_t bpp, size_t n, int boost) {
#if defined(__x86_64__)
  if (cx::process::UseAvx512() && n >= 64) return Gauss121RowAvx512(dst, sums, before, own, next, bpp, n, boost);
  if (cx::process::UseAvx2() && n >= 32) return Gauss121RowAvx2(dst, sums, before, own, next, bpp, n, boost);
#endif
  Gauss121RowPlain(dst, sums, before, own, next, bpp, n, boost);
}

struct Finish {
  int64_t sum = 0;
  int strength = 10;
  int boost = 0;
  bool fast = true;

  Divider16 divider;
  bool narrow = false;  // 16-bit sums, strength 10 and a divider exact for them

  // Output row from `count` rows of 16-bit sums and their weights in one
  // pass; false when the sums are wider or the rows too many (then the sum
  // row and Row do it).
  template <class Acc>
  bool SumAndRow(uint8_t* dst, const Acc* const* src, const Acc* weights, size_t count, size_t n) const {
    if constexpr (sizeof(Acc) != 2) {
      return false;
    } else {
      if (!narrow || count < 2 || count > 5) return false;
      const auto d = divider;
      cx::process::filters::OnVectorPath([&](auto) __attribute__((always_inline)) {
#define CX_MAC_FINISH(K)                                                                                     \
  case K:                                                                                                    \
    if (d.mode == Divider16::kShift)                                                                         \
      MacFinish16<Acc, K, Divider16::kShift>(dst, src, weights, n, d.magic, d.shift, d.negate, boost);       \
    else if (d.mode == Divider16::kMagic)                                                                    \
      MacFinish16<Acc, K, Divider16::kMagic>(dst, src, weights, n, d.magic, d.shift, d.negate, boost);       \
    else                                                                                                     \
      MacFinish16<Acc, K, Divider16::kNone>(dst, src, weights, n, d.magic, d.shift, d.negate, boost);        \
    break;
        switch (count) {
          CX_MAC_FINISH(2) CX_MAC_FINISH(3) CX_MAC_FINISH(4) CX_MAC_FINISH(5)
          default: break;
        }
#undef CX_MAC_FINISH
      });
      return true;
    }
  }

  template <class Acc>
  void Row(uint8_t* dst, const Acc* acc, const uint8_t* own, size_t n) const {
    cx::process::filters::OnVectorPath(
        [&](auto) __attribute__((always_inline)) { RowOnPath<Acc>(dst, acc, own, n); });
  }

  template <class Acc>
  __attribute__((always_inline)) void RowOnPath(uint8_t* dst, const Acc* acc, const uint8_t* own, size_t n) const {
    if constexpr (sizeof(Acc) == 2) {
      if (narrow) {
        const auto d = divider;
        if (d.mode == Divider16::kShift) Finish16<Acc, Divider16::kShift>(dst, acc, n, d.magic, d.shift, d.negate, boost);
        else if (d.mode == Divider16::kMagic) Finish16<Acc, Divider16::kMagic>(dst, acc, n, d.magic, d.shift, d.negate, boost);
        else Finish16<Acc, Divider16::kNone>(dst, acc, n, d.magic, d.shift, d.negate, boost);
        return;
      }
    }
    if constexpr (sizeof(Acc) <= 4) {
      if (fast) {
        const bool divide = sum != 0 && sum != 1;
        const bool blend = strength != 10;
        const float s = float(sum);
        if (divide && blend) FinishRow<Acc, true, true>(dst, acc, own, n, s, strength, boost);
        else if (divide) FinishRow<Acc, true, false>(dst, acc, own, n, s, strength, boost);
        else if (blend) FinishRow<Acc, false, true>(dst, acc, own, n, s, strength, boost);
        else FinishRow<Acc, false, false>(dst, acc, own, n, s, strength, boost);
        return;
      }
    }
    // Exact in wide integers for kernels and parameters outside the fast
    // range (user kernels with large weights, unusual strength or boost).
    for (size_t i = 0; i < n; ++i) {
      __int128 v = acc[i];
      if (sum != 0) v /= sum;
      if (strength != 10) {
        const __int128 p = own[i];
        v = p + (__int128(strength) * (v - p)) / 10;
      }
      v += boost;
      dst[i] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : int(v));
    }
  }
};

// Rank-one split of a full rectangular kernel: weight(r, c) = column[r] *
// row[c]. False when the kernel has holes or is not such a product.
bool SplitKernel(const FilterKernel& k, std::vector<int64_t>* column, std::vector<int64_t>* row) {
  if (k.width <= 0 || k.height <= 0 || int64_t(k.count) != int64_t(k.width) * k.height) return false;
  if (k.width == 1 || k.height == 1) return false;  // nothing to gain
  std::vector<int64_t> grid(size_t(k.width) * size_t(k.height), 0);
  std::vector<bool> seen(grid.size(), false);
  for (int32_t n = 0; n < k.count; ++n) {
    const int64_t c = int64_t(k.cells[n].x) + k.xOffset;
    const int64_t r = int64_t(k.yOffset) - k.cells[n].y;
    if (c < 0 || c >= k.width || r < 0 || r >= k.height) return false;
    const size_t at = size_t(r) * size_t(k.width) + size_t(c);
    if (seen[at]) return false;
    seen[at] = true;
    grid[at] = k.values[n];
  }
  // The row factor: the first row with a weight, divided by the greatest
  // common divisor of its weights.
  const size_t w = size_t(k.width), h = size_t(k.height);
  size_t first = h;
  for (size_t r = 0; r < h && first == h; ++r)
    for (size_t c = 0; c < w; ++c)
      if (grid[r * w + c] != 0) {
        first = r;
        break;
      }
  if (first == h) return false;
  int64_t g = 0;
  for (size_t c = 0; c < w; ++c) g = std::gcd(g, grid[first * w + c]);
  row->assign(w, 0);
  for (size_t c = 0; c < w; ++c) (*row)[c] = grid[first * w + c] / g;
  size_t pivot = 0;
  while ((*row)[pivot] == 0) ++pivot;
  column->assign(h, 0);
  for (size_t r = 0; r < h; ++r) {
    const int64_t a = grid[r * w + pivot] / (*row)[pivot];
    for (size_t c = 0; c < w; ++c)
      if (grid[r * w + c] != a * (*row)[c]) return false;
    (*column)[r] = a;
  }
  return true;
}

struct Plan {
  size_t bpp = 1;
  size_t rowBytes = 0;                 // pixel bytes of a row
  int64_t rowFirst = 0, rowLast = -1;  // band of memory rows
  size_t byteFirst = 0, bytes = 0;     // band of bytes in a row
  std::vector<Cell> cells;             // cells of non-zero weight
  int dyLow = 0, dyHigh = 0;           // rows a pixel reads, its own included
  bool separable = false;
  bool gauss121 = false;               // the 1-2-1 by 1-2-1 kernel, centred, 16-bit sums, strength 10
  std::vector<int64_t> column, row;    // separable factors
  int xOffset = 0, yOffset = 0, kernelWidth = 0, kernelHeight = 0;
  Finish finish;
};

// Work rows of one pass, allocated once before the first pass so that
// running out of memory refuses the call before any pixel changes. Only a
// few rows: the output is written straight into the image, and the source
// rows it still needs are kept in a ring (or, for separable kernels, their
// horizontal sums).
// The rows of horizontal sums lie a pitch apart that is 1088 bytes past a
// multiple of 4096: rows of sums a multiple of 4096 bytes apart (or just
// short of one, as 4094-byte rows of 16-bit sums are) put the loads of two
// rows at the addresses, to the processor's first check, of the stores to
// the third, and such loads wait for the stores. One, two and three pitches
// stay at least 832 bytes from a multiple of 4096.
struct WorkRows {
  std::unique_ptr<uint8_t[], cx::process::filters::FreeDeleter> acc, ring;
  size_t sumPitch = 0;  // bytes between rows of sums
  bool Allocate(const Plan& plan, size_t accSize) {
    acc = TryAllocate<uint8_t>(plan.bytes * accSize);
    const size_t slots = cx::process::filters::RingSlots(plan.separable ? size_t(plan.kernelHeight)
                                                                        : size_t(plan.dyHigh - plan.dyLow + 1));
    sumPitch = (plan.bytes * accSize + 63) / 64 * 64;
    sumPitch += (1088 + 4096 - sumPitch % 4096) % 4096;
    ring = TryAllocate<uint8_t>(plan.separable ? sumPitch * slots : plan.rowBytes * slots);
    return acc && ring;
  }
};

template <class Acc>
void RunPass(const Plan& plan, const DibAccess& a, WorkRows& work) {
  const size_t n = plan.bytes;
  Acc* acc = reinterpret_cast<Acc*>(work.acc.get());
  std::vector<const uint8_t*> sources;
  std::vector<Acc> weights;
  if (!plan.separable) {
    // Copies of the source rows j + dyLow .. j + dyHigh: row y goes into
    // its slot of the ring before output row j = y - dyHigh is written, while it
    // is still unchanged, and stays until the last output row reading it.
    const size_t mask = cx::process::filters::RingSlots(size_t(plan.dyHigh - plan.dyLow + 1)) - 1;
    const auto slot = [&](int64_t y) { return work.ring.get() + (size_t(y) & mask) * plan.rowBytes; };
    const auto keep = [&](int64_t y) { std::memcpy(slot(y), a.MemoryRow(size_t(y)), plan.rowBytes); };
    for (int64_t y = plan.rowFirst + plan.dyLow; y < plan.rowFirst + plan.dyHigh; ++y) keep(y);
    for (const Cell& c : plan.cells) weights.push_back(Acc(c.weight));
    sources.resize(plan.cells.size());
    for (int64_t j = plan.rowFirst; j <= plan.rowLast; ++j) {
      keep(j + plan.dyHigh);
      for (size_t k = 0; k < plan.cells.size(); ++k) {
        const Cell& c = plan.cells[k];
        sources[k] = slot(j + c.dy) + (ptrdiff_t(plan.byteFirst) + ptrdiff_t(c.dx) * ptrdiff_t(plan.bpp));
      }
      MacSources<Acc, uint8_t>(acc, sources.data(), weights.data(), sources.size(), n);
      plan.finish.Row<Acc>(a.MemoryRow(size_t(j)) + plan.byteFirst, acc, slot(j) + plan.byteFirst, n);
    }
    return;
  }
  // Horizontal sums in a ring of kernel-height slots: the sums of source row
  // y are made from the image row while it is still unchanged (y >= j) and
  // kept in its slot of the ring while the output rows that need them are made.
  const size_t mask = cx::process::filters::RingSlots(size_t(plan.kernelHeight)) - 1;
  Acc* ring = reinterpret_cast<Acc*>(work.ring.get());
  const size_t pitch = work.sumPitch / sizeof(Acc);
  const int64_t dyMin = int64_t(plan.yOffset) - (plan.kernelHeight - 1), dyMax = plan.yOffset;
  for (int c = 0; c < plan.kernelWidth; ++c) {
    if (plan.row[size_t(c)] == 0) continue;
    weights.push_back(Acc(plan.row[size_t(c)]));
    sources.push_back(nullptr);
  }
  std::vector<Acc> columnWeights;
  std::vector<const Acc*> sumRows;
  for (int r = 0; r < plan.kernelHeight; ++r)
    if (plan.column[size_t(r)] != 0) {
      columnWeights.push_back(Acc(plan.column[size_t(r)]));
      sumRows.push_back(nullptr);
    }
  const auto horizontal = [&](int64_t y) {
    const uint8_t* s = a.MemoryRow(size_t(y)) + plan.byteFirst;
    for (int c = 0, k = 0; c < plan.kernelWidth; ++c)
      if (plan.row[size_t(c)] != 0) sources[size_t(k++)] = s + int64_t(c - plan.xOffset) * int64_t(plan.bpp);
    MacSources<Acc, uint8_t>(ring + (size_t(y) & mask) * pitch, sources.data(), weights.data(), sources.size(), n);
  };
  if constexpr (std::is_same_v<Acc, uint16_t>) {
    if (plan.gauss121 && cx::process::UseAvx2()) {
      for (int64_t y = plan.rowFirst - 1; y <= plan.rowFirst; ++y) horizontal(y);
      for (int64_t j = plan.rowFirst; j <= plan.rowLast; ++j)
        Gauss121Row(a.MemoryRow(size_t(j)) + plan.byteFirst, ring + (size_t(j + 1) & mask) * pitch,
                    ring + (size_t(j - 1) & mask) * pitch, ring + (size_t(j) & mask) * pitch,
                    a.MemoryRow(size_t(j + 1)) + plan.byteFirst, plan.bpp, n, plan.finish.boost);
      return;
    }
  }
  for (int64_t y = plan.rowFirst + dyMin; y < plan.rowFirst + dyMax; ++y) horizontal(y);
  for (int64_t j = plan.rowFirst; j <= plan.rowLast; ++j) {
    horizontal(j + dyMax);
    for (int r = 0, k = 0; r < plan.kernelHeight; ++r)
      if (plan.column[size_t(r)] != 0) {
        const int64_t y = j + int64_t(plan.yOffset) - r;
        sumRows[size_t(k++)] = ring + (size_t(y) & mask) * pitch;
      }
    uint8_t* out = a.MemoryRow(size_t(j)) + plan.byteFirst;
    if (plan.finish.SumAndRow<Acc>(out, sumRows.data(), columnWeights.data(), sumRows.size(), n)) continue;
    MacSources<Acc, Acc>(acc, sumRows.data(), columnWeights.data(), sumRows.size(), n);
    plan.finish.Row<Acc>(out, acc, out, n);
  }
}

}  // namespace

int DibConvolve(PackedDib* image, const FilterKernel* kernel, int passes, int strength) {
  if (!image || !kernel) return 0;
  DibAccess a;
  if (!cx::process::OpenDib(image, &a, cx::process::kDepthAny)) return 0;
  if (a.bitCount != 8 && a.bitCount != 24) return 1;
  if (passes <= 0) return 1;
  if (kernel->count > 0 && (!kernel->cells || !kernel->values)) return 0;

  Plan plan;
  plan.bpp = a.bitCount == 24 ? 3 : 1;
  const int64_t W = int64_t(a.width), H = int64_t(a.height);
  // The band of pixels whose whole grid lies inside the picture, narrowed
  // further should a cell lie outside its own grid, so no cell is ever read
  // outside the picture.
  // The pixel itself must lie in the picture too: an anchor outside its
  // grid would otherwise put the band past the first or last row or column.
  int64_t colFirst = std::max<int64_t>(0, kernel->xOffset);
  int64_t colLast = std::min(W - 1, W - int64_t(kernel->width) + kernel->xOffset);
  plan.rowFirst = std::max<int64_t>(0, int64_t(kernel->height) - kernel->yOffset - 1);
  plan.rowLast = std::min(H - 1, H - int64_t(kernel->yOffset) - 1);
  int64_t sum = 0, sumAbs = 0;
  for (int32_t k = 0; k < std::max(kernel->count, 0); ++k) {
    const int64_t dx = kernel->cells[k].x, dy = kernel->cells[k].y, w = kernel->values[k];
    colFirst = std::max(colFirst, -dx);
    colLast = std::min(colLast, W - 1 - dx);
    plan.rowFirst = std::max(plan.rowFirst, -dy);
    plan.rowLast = std::min(plan.rowLast, H - 1 - dy);
    sum += w;
    sumAbs += w < 0 ? -w : w;
    if (w != 0) plan.cells.push_back(Cell{int(dx), int(dy), w});
  }
  if (kernel->width <= 0 || kernel->height <= 0) colLast = -1;
  if (colFirst > colLast || plan.rowFirst > plan.rowLast) return 1;  // no pixel has its whole grid inside
  plan.byteFirst = size_t(colFirst) * plan.bpp;
  plan.bytes = size_t(colLast - colFirst + 1) * plan.bpp;

  plan.finish.sum = sum;
  plan.finish.strength = strength;
  plan.finish.boost = kernel->boost;
  const int64_t reach = sumAbs * 255;
  plan.finish.fast = reach < (int64_t(1) << 24) && strength >= 0 && strength <= 10 && kernel->boost >= -4096 &&
                     kernel->boost <= 4096;
  plan.rowBytes = a.width * plan.bpp;
  plan.dyLow = 0;
  plan.dyHigh = 0;
  bool negative = false;
  for (const Cell& c : plan.cells) {
    plan.dyLow = std::min(plan.dyLow, c.dy);
    plan.dyHigh = std::max(plan.dyHigh, c.dy);
    negative = negative || c.weight < 0;
  }
  // The separable passes read every source row from the image before it is
  // written, which needs the anchor inside the grid's rows.
  plan.separable = kernel->yOffset >= 0 && SplitKernel(*kernel, &plan.column, &plan.row);
  if (plan.separable) {
    plan.xOffset = kernel->xOffset;
    plan.yOffset = kernel->yOffset;
    plan.kernelWidth = kernel->width;
    plan.kernelHeight = kernel->height;
  }
  // The horizontal sums of a separable kernel stay within the full sums:
  // |row| * |column| = sumAbs. Sums of non-negative weights fit unsigned
  // 16-bit lanes up to 65535, others signed ones up to 32767.
  const bool fitsU16 = plan.finish.fast && !negative && reach <= 65535;
  const bool fits16 = plan.finish.fast && reach <= 32767;
  const bool fits32 = reach < (int64_t(1) << 30);
  if (fitsU16 || fits16)
    plan.finish.narrow = strength == 10 && plan.finish.divider.Make(sum, fitsU16 ? 16 : 15);

  const std::vector<int64_t> taps121 = {1, 2, 1};
  plan.gauss121 = plan.separable && fitsU16 && plan.finish.narrow && plan.xOffset == 1 && plan.yOffset == 1 &&
                  plan.row == taps121 && plan.column == taps121;

  WorkRows work;
  const size_t accSize = fitsU16 || fits16 ? sizeof(int16_t) : fits32 ? sizeof(int32_t) : sizeof(int64_t);
  if (!work.Allocate(plan, accSize)) return 0;
  for (int pass = 0; pass < passes; ++pass) {
    if (fitsU16) RunPass<uint16_t>(plan, a, work);
    else if (fits16) RunPass<int16_t>(plan, a, work);
    else if (fits32) RunPass<int32_t>(plan, a, work);
    else RunPass<int64_t>(plan, a, work);
  }
  return 1;
}
