// AVX2 kernels of the per-pixel stages. Only functions carrying the target
// attribute use the instructions; the dispatch in kernels.cpp calls them
// only on a machine that has them.
#include <immintrin.h>

#include "sdk/pipeline/kernels.h"

#define CX_AVX2 __attribute__((target("avx2")))

namespace {

// Byte shuffles that gather one sample of each of 8 pixels of three
// samples: from the 16 bytes at the group start (pixels 0..4 and the first
// byte of 5) and the 16 bytes 8 further on (pixels 3..7).
CX_AVX2 inline __m128i Gather8(__m128i a, __m128i b, int c) {
  const __m128i fromA = _mm_setr_epi8(static_cast<char>(c), static_cast<char>(3 + c), static_cast<char>(6 + c),
                                      static_cast<char>(9 + c), static_cast<char>(12 + c), -1, -1, -1, -1, -1, -1,
                                      -1, -1, -1, -1, -1);
  const __m128i fromB = _mm_setr_epi8(-1, -1, -1, -1, -1, static_cast<char>(7 + c), static_cast<char>(10 + c),
                                      static_cast<char>(13 + c), -1, -1, -1, -1, -1, -1, -1, -1);
  return _mm_or_si128(_mm_shuffle_epi8(a, fromA), _mm_shuffle_epi8(b, fromB));
}

// Word shuffle mask: for each of the 8 output words, the word index within
// the 16-byte source, or -1 for none.
CX_AVX2 inline __m128i WordMask(int w0, int w1, int w2, int w3, int w4, int w5, int w6, int w7) {
  auto lo = [](int w) { return static_cast<char>(w < 0 ? -1 : 2 * w); };
  auto hi = [](int w) { return static_cast<char>(w < 0 ? -1 : 2 * w + 1); };
  return _mm_setr_epi8(lo(w0), hi(w0), lo(w1), hi(w1), lo(w2), hi(w2), lo(w3), hi(w3), lo(w4), hi(w4), lo(w5),
                       hi(w5), lo(w6), hi(w6), lo(w7), hi(w7));
}

// One sample of each of 8 pixels of three 16-bit samples held in a (samples
// 0..7), b (8..15) and c (16..23): sample 3i + ch of pixel i.
CX_AVX2 inline __m128i Gather16(__m128i a, __m128i b, __m128i c, int ch) {
  int wa[8], wb[8], wc[8];
  for (int i = 0; i < 8; ++i) {
    const int s = 3 * i + ch;
    wa[i] = s < 8 ? s : -1;
    wb[i] = s >= 8 && s < 16 ? s - 8 : -1;
    wc[i] = s >= 16 ? s - 16 : -1;
  }
  const __m128i ma = WordMask(wa[0], wa[1], wa[2], wa[3], wa[4], wa[5], wa[6], wa[7]);
  const __m128i mb = WordMask(wb[0], wb[1], wb[2], wb[3], wb[4], wb[5], wb[6], wb[7]);
  const __m128i mc = WordMask(wc[0], wc[1], wc[2], wc[3], wc[4], wc[5], wc[6], wc[7]);
  return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, ma), _mm_shuffle_epi8(b, mb)), _mm_shuffle_epi8(c, mc));
}

// Output words j0 .. j0 + 7 of the interleaved pixels (word 3i + ch is
// sample ch of pixel i) from the three planes of 8 words each.
CX_AVX2 inline __m128i Scatter16(__m128i b, __m128i g, __m128i r, int j0) {
  int wb[8], wg[8], wr[8];
  for (int k = 0; k < 8; ++k) {
    const int j = j0 + k, i = j / 3, ch = j % 3;
    wb[k] = ch == 0 ? i : -1;
    wg[k] = ch == 1 ? i : -1;
    wr[k] = ch == 2 ? i : -1;
  }
  const __m128i mb = WordMask(wb[0], wb[1], wb[2], wb[3], wb[4], wb[5], wb[6], wb[7]);
  const __m128i mg = WordMask(wg[0], wg[1], wg[2], wg[3], wg[4], wg[5], wg[6], wg[7]);
  const __m128i mr = WordMask(wr[0], wr[1], wr[2], wr[3], wr[4], wr[5], wr[6], wr[7]);
  return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(b, mb), _mm_shuffle_epi8(g, mg)), _mm_shuffle_epi8(r, mr));
}

// Blue, green and red of the 8 pixels of three bytes at px, one a lane.
CX_AVX2 inline void Load8(const uint8_t* px, __m256i* B, __m256i* G, __m256i* R) {
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px + 8));
  *B = _mm256_cvtepu8_epi32(Gather8(a, b, 0));
  *G = _mm256_cvtepu8_epi32(Gather8(a, b, 1));
  *R = _mm256_cvtepu8_epi32(Gather8(a, b, 2));
}

// The same for 8 pixels of three 16-bit samples.
CX_AVX2 inline void Load16(const uint16_t* px, __m256i* B, __m256i* G, __m256i* R) {
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px + 8));
  const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px + 16));
  *B = _mm256_cvtepu16_epi32(Gather16(a, b, c, 0));
  *G = _mm256_cvtepu16_epi32(Gather16(a, b, c, 1));
  *R = _mm256_cvtepu16_epi32(Gather16(a, b, c, 2));
}

CX_AVX2 inline __m256i Clamp(__m256i v, __m256i max) {
  return _mm256_min_epi32(_mm256_max_epi32(v, _mm256_setzero_si256()), max);
}

// 8 int32 values of at most 16 bits to 8 words.
CX_AVX2 inline __m128i Words(__m256i v) {
  const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(v, v), 0x08);
  return _mm256_castsi256_si128(packed);
}

}  // namespace

namespace kernels {

CX_AVX2 int32_t ColourMatrixRow8Avx2(uint8_t* px, int32_t width, const int32_t k[9]) {
  // 8-bit samples times |k| <= 2^20, three of them: the sums stay within 30
  // bits, so 32-bit products are exact.
  __m256i kk[9];
  for (int i = 0; i < 9; ++i) kk[i] = _mm256_set1_epi32(k[i]);
  const __m256i max = _mm256_set1_epi32(255);
  // Each pixel's three bytes in the low three bytes of its 32-bit lane, then
  // packed back to 12 bytes a 128-bit half.
  const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const __m256i pack2 = _mm256_setr_m128i(pack, pack);
  int32_t x = 0;
  for (; x + 8 <= width; x += 8, px += 24) {
    __m256i B, G, R;
    Load8(px, &B, &G, &R);
    auto row = [&](int r) CX_AVX2 {
      const __m256i s = _mm256_add_epi32(
          _mm256_add_epi32(_mm256_mullo_epi32(kk[3 * r], R), _mm256_mullo_epi32(kk[3 * r + 1], G)),
          _mm256_mullo_epi32(kk[3 * r + 2], B));
      return Clamp(_mm256_srai_epi32(s, 14), max);
    };
    const __m256i ro = row(0), go = row(1), bo = row(2);
    const __m256i lanes = _mm256_or_si256(_mm256_or_si256(bo, _mm256_slli_epi32(go, 8)), _mm256_slli_epi32(ro, 16));
    const __m256i packed = _mm256_shuffle_epi8(lanes, pack2);
    // Low half: bytes 0..11 (the 4 past them are written over next); high
    // half: bytes 12..23, written exactly.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(px), _mm256_castsi256_si128(packed));
    const __m128i high = _mm256_extracti128_si256(packed, 1);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(px + 12), high);
    const int32_t last = _mm_extract_epi32(high, 2);
    __builtin_memcpy(px + 20, &last, 4);
  }
  return x;
}

CX_AVX2 int32_t ColourMatrixRow16Avx2(uint16_t* px, int32_t width, const int32_t k[9], int32_t max) {
  // 16-bit samples times k need more than 32 bits. With k = kh 2^14 + kl,
  // 0 <= kl < 2^14: (sum v k) >> 14 = sum v kh + (sum v kl) >> 14 exactly;
  // |sum v kh| < 2^24 and 0 <= sum v kl < 3 * 2^30 fits 32 unsigned bits.
  __m256i kh[9], kl[9];
  for (int i = 0; i < 9; ++i) {
    kh[i] = _mm256_set1_epi32(k[i] >> 14);
    kl[i] = _mm256_set1_epi32(k[i] & 0x3FFF);
  }
  const __m256i top = _mm256_set1_epi32(max);
  int32_t x = 0;
  for (; x + 8 <= width; x += 8, px += 24) {
    __m256i B, G, R;
    Load16(px, &B, &G, &R);
    auto row = [&](int r) CX_AVX2 {
      const int i = 3 * r;
      const __m256i whole = _mm256_add_epi32(
          _mm256_add_epi32(_mm256_mullo_epi32(kh[i], R), _mm256_mullo_epi32(kh[i + 1], G)),
          _mm256_mullo_epi32(kh[i + 2], B));
      const __m256i frac = _mm256_add_epi32(
          _mm256_add_epi32(_mm256_mullo_epi32(kl[i], R), _mm256_mullo_epi32(kl[i + 1], G)),
          _mm256_mullo_epi32(kl[i + 2], B));
      return Clamp(_mm256_add_epi32(whole, _mm256_srli_epi32(frac, 14)), top);
    };
    const __m128i ro = Words(row(0)), go = Words(row(1)), bo = Words(row(2));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(px), Scatter16(bo, go, ro, 0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(px + 8), Scatter16(bo, go, ro, 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(px + 16), Scatter16(bo, go, ro, 16));
  }
  return x;
}

namespace {

// trunc((0.299 R + 0.587 G) + 0.114 B) in double for 8 pixels, as the luma
// tables (entries 0.299 v etc.) and their sum give it.
CX_AVX2 inline __m256i Grey(__m256i R, __m256i G, __m256i B) {
  const __m256d wr = _mm256_set1_pd(0.299), wg = _mm256_set1_pd(0.587), wb = _mm256_set1_pd(0.114);
  auto half = [&](__m128i r, __m128i g, __m128i b) CX_AVX2 {
    const __m256d y = _mm256_add_pd(
        _mm256_add_pd(_mm256_mul_pd(wr, _mm256_cvtepi32_pd(r)), _mm256_mul_pd(wg, _mm256_cvtepi32_pd(g))),
        _mm256_mul_pd(wb, _mm256_cvtepi32_pd(b)));
    return _mm256_cvttpd_epi32(y);
  };
  const __m128i lo = half(_mm256_castsi256_si128(R), _mm256_castsi256_si128(G), _mm256_castsi256_si128(B));
  const __m128i hi =
      half(_mm256_extracti128_si256(R, 1), _mm256_extracti128_si256(G, 1), _mm256_extracti128_si256(B, 1));
  return _mm256_setr_m128i(lo, hi);
}

// Pixel i of the group counts into copy i % 4 of the tables: neighbouring
// pixels mostly share their bins, and one copy would make every increment
// wait for the one before.
CX_AVX2 inline void Count(int32_t (*sub)[256], __m256i y, __m256i r, __m256i g, __m256i b) {
  alignas(32) int32_t bins[4][8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(bins[0]), y);
  _mm256_store_si256(reinterpret_cast<__m256i*>(bins[1]), r);
  _mm256_store_si256(reinterpret_cast<__m256i*>(bins[2]), g);
  _mm256_store_si256(reinterpret_cast<__m256i*>(bins[3]), b);
  for (int i = 0; i < 8; ++i) {
    int32_t(*copy)[256] = sub + 4 * (i & 3);
    ++copy[0][bins[0][i]];
    ++copy[1][bins[1][i]];
    ++copy[2][bins[2][i]];
    ++copy[3][bins[3][i]];
  }
}

}  // namespace

CX_AVX2 int32_t HistogramRow8Avx2(const uint8_t* px, int32_t width, int32_t (*sub)[256]) {
  // Only the grey needs the vector unit: the colour bins are the bytes
  // themselves, read straight from the row.
  const __m256i max = _mm256_set1_epi32(255);
  int32_t x = 0;
  for (; x + 8 <= width; x += 8, px += 24) {
    __m256i B, G, R;
    Load8(px, &B, &G, &R);
    alignas(32) int32_t grey[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(grey), _mm256_min_epi32(Grey(R, G, B), max));
    for (int i = 0; i < 8; ++i) {
      int32_t(*copy)[256] = sub + 4 * (i & 3);
      const uint8_t* p = px + 3 * i;
      ++copy[0][grey[i]];
      ++copy[1][p[2]];
      ++copy[2][p[1]];
      ++copy[3][p[0]];
    }
  }
  return x;
}

CX_AVX2 int32_t HistogramRow16Avx2(const uint16_t* px, int32_t width, uint32_t max, int32_t shift,
                                   int32_t (*sub)[256]) {
  const __m256i top = _mm256_set1_epi32(static_cast<int32_t>(max));
  const __m128i sh = _mm_cvtsi32_si128(shift);
  auto bin = [&](__m256i v) CX_AVX2 { return _mm256_srl_epi32(_mm256_min_epu32(v, top), sh); };
  int32_t x = 0;
  for (; x + 8 <= width; x += 8, px += 24) {
    __m256i B, G, R;
    Load16(px, &B, &G, &R);
    Count(sub, bin(Grey(R, G, B)), bin(R), bin(G), bin(B));
  }
  return x;
}

}  // namespace kernels
