#include "app/process/engine/histogram_counts.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/process/engine/bgr_simd.h"
#include "app/process/engine/cpu_paths.h"
#include "app/process/engine/dib_access.h"
#include "app/process/engine/pixel_counts.h"

using cx::process::DibAccess;

namespace {

// The window's own luminance weighting, in double precision, red and green
// added first (grey levels 107, 189, 214 and 239 so count one level lower).
struct LuminanceLevels {
  double red[256], green[256], blue[256];
  LuminanceLevels() {
    for (int v = 0; v < 256; ++v) {
      red[v] = 0.36 * v;
      green[v] = 0.53 * v;
      blue[v] = 0.11 * v;
    }
  }
  int operator()(int b, int g, int r) const {
    return std::clamp(int((red[r] + green[g]) + blue[b]), 0, 255);
  }
};
const LuminanceLevels kLevels;

// Luminance levels of 16 pixels, with the same double-precision products
// and sums, in the same order, as LuminanceLevels.
__attribute__((target("avx2"))) void Levels16Avx2(const uint8_t* p, uint8_t* level) {
  __m128i b, g, r;
  cx::process::SeparateBgr16(p, &b, &g, &r);
  const __m256d wr = _mm256_set1_pd(0.36), wg = _mm256_set1_pd(0.53), wb = _mm256_set1_pd(0.11);
  __m128i quarter[4];
  for (int k = 0; k < 4; ++k) {
    const __m256d lum = _mm256_add_pd(
        _mm256_add_pd(_mm256_mul_pd(cx::process::LowBytesToDoubles(r), wr), _mm256_mul_pd(cx::process::LowBytesToDoubles(g), wg)),
        _mm256_mul_pd(cx::process::LowBytesToDoubles(b), wb));
    quarter[k] = _mm256_cvttpd_epi32(lum);
    b = _mm_srli_si128(b, 4);
    g = _mm_srli_si128(g, 4);
    r = _mm_srli_si128(r, 4);
  }
  const __m128i words = _mm_packus_epi16(_mm_packus_epi32(quarter[0], quarter[1]), _mm_packus_epi32(quarter[2], quarter[3]));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(level), words);
}

#define CX_HIST_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512dq")))

CX_HIST_AVX512 inline __m512d WideDoubles(__m128i bytes) { return _mm512_maskz_cvtepi32_pd(0xFF, _mm256_cvtepu8_epi32(bytes)); }

CX_HIST_AVX512 inline __m256i EightLevels(__m128i b, __m128i g, __m128i r) {
  const __m512d lum = _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(WideDoubles(r), _mm512_set1_pd(0.36)),
                                                  _mm512_mul_pd(WideDoubles(g), _mm512_set1_pd(0.53))),
                                    _mm512_mul_pd(WideDoubles(b), _mm512_set1_pd(0.11)));
  return _mm512_maskz_cvttpd_epi32(0xFF, lum);
}

// The same for 16 pixels in two runs of eight doubles.
CX_HIST_AVX512 void Levels16Avx512(const uint8_t* p, uint8_t* level) {
  __m128i b, g, r;
  cx::process::SeparateBgr16(p, &b, &g, &r);
  const __m256i lo = EightLevels(b, g, r);
  const __m256i hi = EightLevels(_mm_srli_si128(b, 8), _mm_srli_si128(g, 8), _mm_srli_si128(r, 8));
  // Every level is 0..255 (the weights add up to 1), so narrowing keeps it.
  _mm_storeu_si128(reinterpret_cast<__m128i*>(level),
                   _mm_unpacklo_epi64(_mm256_maskz_cvtepi32_epi8(0xFF, lo), _mm256_maskz_cvtepi32_epi8(0xFF, hi)));
}

// Levels of the pixels at p, 16 a step, from the whole sum
// S = 36 r + 53 g + 11 b (at most 25500, so 16-bit lanes hold it): the
// double-precision value is S / 100 within 2e-13, so where S is not a
// multiple of 100 (then at least 0.01 from a whole number) its truncation is
// floor(S / 100), taken as (S * 5243) >> 19 (exact for every S up to 25500).
// Where S is a multiple of 100 the double sum may fall just below the whole
// number (grey 107, for one): the first pixel of each such step goes into
// `redo`, for the caller to take those 16 pixels in double precision.
// Returns the steps listed; the pixels done are n rounded down to 16.
__attribute__((target("avx2"))) size_t WholeLevelsAvx2(const uint8_t* p, size_t n, uint8_t* level, uint32_t* redo) {
  const __m256i k36 = _mm256_set1_epi16(36), k53 = _mm256_set1_epi16(53), k11 = _mm256_set1_epi16(11);
  const __m256i magic = _mm256_set1_epi16(5243), k100 = _mm256_set1_epi16(100);
  size_t listed = 0;
  for (size_t x = 0; x + 16 <= n; x += 16) {
    __m128i b, g, r;
    cx::process::SeparateBgr16(p + 3 * x, &b, &g, &r);
    const __m256i sum = _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_cvtepu8_epi16(r), k36),
                                                          _mm256_mullo_epi16(_mm256_cvtepu8_epi16(g), k53)),
                                         _mm256_mullo_epi16(_mm256_cvtepu8_epi16(b), k11));
    const __m256i q = _mm256_srli_epi16(_mm256_mulhi_epu16(sum, magic), 3);
    const __m256i whole = _mm256_cmpeq_epi16(_mm256_mullo_epi16(q, k100), sum);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(level + x),
                     _mm_packus_epi16(_mm256_castsi256_si128(q), _mm256_extracti128_si256(q, 1)));
    redo[listed] = uint32_t(x);
    listed += size_t(!_mm256_testz_si256(whole, whole));
  }
  return listed;
}

// Luminance levels of the n pixels at p (n at most kStretch).
constexpr size_t kStretch = 2048;
void LevelsOf(const uint8_t* p, size_t n, uint8_t* level) {
  size_t x = 0;
  if (cx::process::UseAvx2()) {
    uint32_t redo[kStretch / 16];
    const size_t listed = WholeLevelsAvx2(p, n, level, redo);
    const bool wide = cx::process::UseAvx512();
    for (size_t k = 0; k < listed; ++k) {
      const size_t at = redo[k];
      if (wide) Levels16Avx512(p + 3 * at, level + at);
      else Levels16Avx2(p + 3 * at, level + at);
    }
    x = n & ~size_t(15);
  }
  for (; x < n; ++x) level[x] = uint8_t(kLevels(p[3 * x], p[3 * x + 1], p[3 * x + 2]));
}

// Blue, green, red and luminance of n pixels into four tables: eight pixels
// (three 64-bit loads) and their eight levels (one) a step, bytes split off
// with shifts rather than loaded one by one.
void CountPixels(const uint8_t* p, const uint8_t* level, size_t n, uint16_t t[4][256]) {
  uint16_t* const blue = t[0];
  uint16_t* const green = t[1];
  uint16_t* const red = t[2];
  uint16_t* const lum = t[3];
  size_t i = 0;
  for (; i + 8 <= n; i += 8, p += 24) {
    uint64_t a, b, c, l;
    std::memcpy(&a, p, 8);
    std::memcpy(&b, p + 8, 8);
    std::memcpy(&c, p + 16, 8);
    std::memcpy(&l, level + i, 8);
    ++blue[a & 0xFF], ++green[(a >> 8) & 0xFF], ++red[(a >> 16) & 0xFF], ++lum[l & 0xFF];
    ++blue[(a >> 24) & 0xFF], ++green[(a >> 32) & 0xFF], ++red[(a >> 40) & 0xFF], ++lum[(l >> 8) & 0xFF];
    ++blue[(a >> 48) & 0xFF], ++green[a >> 56], ++red[b & 0xFF], ++lum[(l >> 16) & 0xFF];
    ++blue[(b >> 8) & 0xFF], ++green[(b >> 16) & 0xFF], ++red[(b >> 24) & 0xFF], ++lum[(l >> 24) & 0xFF];
    ++blue[(b >> 32) & 0xFF], ++green[(b >> 40) & 0xFF], ++red[(b >> 48) & 0xFF], ++lum[(l >> 32) & 0xFF];
    ++blue[b >> 56], ++green[c & 0xFF], ++red[(c >> 8) & 0xFF], ++lum[(l >> 40) & 0xFF];
    ++blue[(c >> 16) & 0xFF], ++green[(c >> 24) & 0xFF], ++red[(c >> 32) & 0xFF], ++lum[(l >> 48) & 0xFF];
    ++blue[(c >> 40) & 0xFF], ++green[(c >> 48) & 0xFF], ++red[c >> 56], ++lum[l >> 56];
  }
  for (; i < n; ++i, p += 3) {
    ++blue[p[0]];
    ++green[p[1]];
    ++red[p[2]];
    ++lum[level[i]];
  }
}

// Red, green, blue and luminance of 24-bit pixels in one pass over the rows:
// the levels of a stretch of a row, then the four counts of that stretch.
// Each table gets one count per pixel, so they are folded every kMaxPending
// pixels.
void CountAll24(const DibAccess& a, uint64_t h[4][256]) {
  using Part = cx::process::Counts16<4>;
  Part part;
  uint64_t* const into[4] = {h[kCountBlue], h[kCountGreen], h[kCountRed], h[kCountLuminance]};
  static_assert(kStretch <= Part::kMaxPending);
  alignas(64) uint8_t level[kStretch];
  size_t pending = 0;
  for (size_t row = 0; row < a.height; ++row) {
    const uint8_t* p = a.MemoryRow(row);
    for (size_t x = 0; x < a.width; x += kStretch) {
      const size_t n = std::min(kStretch, a.width - x);
      if (pending + n > Part::kMaxPending) {
        part.Fold(into);
        pending = 0;
      }
      LevelsOf(p + 3 * x, n, level);
      CountPixels(p + 3 * x, level, n, part.table);
      pending += n;
    }
  }
  part.Fold(into);
}

}  // namespace

void ComputeHistogram(const PackedDib* image, HistogramCounts* counts) {
  if (!counts) return;
  *counts = HistogramCounts{};
  DibAccess a;
  if (!image || !cx::process::OpenDib(image, &a)) return;

  uint64_t h[4][256] = {};
  if (a.bitCount == 24) {
    CountAll24(a, h);
  } else {
    uint64_t indices[256] = {};
    cx::process::CountIndices(a, indices);
    for (size_t i = 0; i < 256; ++i) {
      if (!indices[i]) continue;
      const RGBQUAD q = a.Colour(i);  // black past the table
      h[kCountRed][q.rgbRed] += indices[i];
      h[kCountGreen][q.rgbGreen] += indices[i];
      h[kCountBlue][q.rgbBlue] += indices[i];
      h[kCountLuminance][kLevels(q.rgbBlue, q.rgbGreen, q.rgbRed)] += indices[i];
    }
  }
  for (int c = 0; c < 4; ++c) {
    int64_t sum = 0;
    for (int v = 0; v < 256; ++v) {
      counts->histogram[c][v] = int64_t(h[c][v]);
      sum += int64_t(h[c][v]);
      counts->cumulative[c][v] = sum;
      counts->maximum[c] = std::max(counts->maximum[c], int64_t(h[c][v]));
    }
  }
}
