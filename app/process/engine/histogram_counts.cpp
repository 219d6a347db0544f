#include "app/process/engine/histogram_counts.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/process/engine/bgr_simd.h"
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
__attribute__((target("avx2"))) void Levels16Avx2(const uint8_t* p, uint8_t* blue, uint8_t* green, uint8_t* red,
                                                  uint8_t* level) {
  __m128i b, g, r;
  cx::process::SeparateBgr16(p, &b, &g, &r);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(blue), b);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(green), g);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(red), r);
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

// Red, green, blue and luminance of 24-bit pixels in one pass over the rows.
void CountAll24(const DibAccess& a, uint64_t h[4][256]) {
  static_assert(kMaxDibPixels <= 0xFFFFFFFFu);  // 32-bit counters cannot overflow
  std::vector<uint32_t> part(4 * 256, 0);
  uint32_t* red = part.data();
  uint32_t* green = red + 256;
  uint32_t* blue = green + 256;
  uint32_t* lum = blue + 256;
  static const bool avx2 = __builtin_cpu_supports("avx2");
  for (size_t row = 0; row < a.height; ++row) {
    const uint8_t* p = a.MemoryRow(row);
    size_t x = 0;
    if (avx2) {
      uint8_t b[16], g[16], r[16], l[16];
      for (; x + 16 <= a.width; x += 16, p += 48) {
        Levels16Avx2(p, b, g, r, l);
        for (int i = 0; i < 16; ++i) {
          ++blue[b[i]];
          ++green[g[i]];
          ++red[r[i]];
          ++lum[l[i]];
        }
      }
    }
    for (; x < a.width; ++x, p += 3) {
      ++blue[p[0]];
      ++green[p[1]];
      ++red[p[2]];
      ++lum[kLevels(p[0], p[1], p[2])];
    }
  }
  for (int v = 0; v < 256; ++v) {
    h[kCountRed][v] += red[v];
    h[kCountGreen][v] += green[v];
    h[kCountBlue][v] += blue[v];
    h[kCountLuminance][v] += lum[v];
  }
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
