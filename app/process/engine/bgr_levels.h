#pragma once
// Levels (wb b + wg g + wr r) / 100, truncated, of 24-bit pixels many at a
// time, for whole weights (each below 128) that add up to 100: each pixel's
// bytes are spread to (b, g, r, 0), multiplied by the weights and added in
// pairs by the processor's byte-product instructions, and the whole sum (at
// most 25500) divided by 100 as a multiply and a shift. Callers check the
// instruction sets (cpu_paths.h) and finish the rows pixel by pixel.
#include <cstddef>
#include <cstdint>

#include <immintrin.h>

#include "app/process/engine/cpu_paths.h"

namespace cx::process {

// floor(s * 5243 / 2^19) is floor(s / 100) for every sum s of the weighted
// bytes: the excess s * 0.0000062 stays below 1/100 up to s = 25500, so it
// never carries the quotient over a whole number. Checked for every s.
constexpr int kHundredthMagic = 5243, kHundredthShift = 19;
constexpr bool HundredthsExactUpTo(int top) {
  for (int s = 0; s <= top; ++s)
    if ((s * kHundredthMagic) >> kHundredthShift != s / 100) return false;
  return true;
}
static_assert(HundredthsExactUpTo(255 * 100));

constexpr int PackedWeights(int wb, int wg, int wr) { return wb | wg << 8 | wr << 16; }

// How far ahead of a step the loops ask for the pixels: on large pictures
// the rows come from outer caches or memory, and a step is too many
// instructions for the processor to run far enough ahead by itself.
constexpr size_t kLevelsAhead = 2048;

#define CX_LEVELS_AVX2 __attribute__((target("avx2")))
#define CX_LEVELS_VBMI __attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512dq,avx512vbmi")))

// Weighted sums of pixels p[0..7] (bytes p[0..23]) as 32-bit lanes in pixel
// order: the low half takes pixels 0..3 from the first 16 bytes, the high
// half pixels 4..7 from the last 16.
CX_LEVELS_AVX2 __attribute__((always_inline)) inline __m256i WeightedSums8Avx2(const uint8_t* p, __m256i weights) {
  const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                                          4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1);
  const __m256i v = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(p + 8), reinterpret_cast<const __m128i*>(p));
  return _mm256_madd_epi16(_mm256_maddubs_epi16(_mm256_shuffle_epi8(v, spread), weights), _mm256_set1_epi16(1));
}

// Levels of the first pixels of p[0..n) into level[], 32 a step. With `whole` set, entry k gets a
// bit for every pixel of step k whose sum is a multiple of 100. Returns the
// pixels done.
CX_LEVELS_AVX2 inline size_t HundredthsAvx2(const uint8_t* p, size_t n, int weights, uint8_t* level, uint32_t* whole) {
  const __m256i w = _mm256_set1_epi32(weights);
  const __m256i magic = _mm256_set1_epi16(kHundredthMagic), hundred = _mm256_set1_epi16(100);
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  size_t x = 0;
  for (; x + 32 <= n; x += 32, p += 96) {
    _mm_prefetch(reinterpret_cast<const char*>(p + kLevelsAhead), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(p + kLevelsAhead + 64), _MM_HINT_T0);
    __m256i s[4], q[4];
    uint32_t bits = 0;
    for (int k = 0; k < 4; ++k) {
      s[k] = WeightedSums8Avx2(p + 24 * k, w);
      // The sums fill the low halves of their lanes, so the 16-bit high
      // product leaves the quotient times 8 there and zero above it.
      q[k] = _mm256_srli_epi32(_mm256_mulhi_epu16(s[k], magic), kHundredthShift - 16);
      if (whole) {
        const __m256i even = _mm256_cmpeq_epi32(_mm256_mullo_epi16(q[k], hundred), s[k]);
        bits |= uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(even))) << (8 * k);
      }
    }
    // Packing takes 128-bit halves in turn; the dword permute puts the
    // groups of four pixels back in order.
    const __m256i bytes = _mm256_packus_epi16(_mm256_packus_epi32(q[0], q[1]), _mm256_packus_epi32(q[2], q[3]));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(level + x), _mm256_permutevar8x32_epi32(bytes, order));
    if (whole) whole[x / 32] = bits;
  }
  return x;
}

// GCC 12's 512-bit intrinsics start from an "undefined" register that its
// uninitialised-use check mistakes for a read.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
// The same, 64 pixels a step with 512-bit byte permutes. `whole` entries are 64 bits.
CX_LEVELS_VBMI inline size_t HundredthsVbmi(const uint8_t* p, size_t n, int weights, uint8_t* level, uint64_t* whole) {
  const __m512i w = _mm512_set1_epi32(weights);
  const __m512i magic = _mm512_set1_epi16(kHundredthMagic), hundred = _mm512_set1_epi16(100), ones = _mm512_set1_epi16(1);
  // Byte 4i + k of the spread pixels is byte 3i + k of the pixels (the
  // fourth zeroed by the mask).
  alignas(64) uint8_t from[64];
  for (int i = 0; i < 16; ++i)
    for (int k = 0; k < 4; ++k) from[4 * i + k] = uint8_t(3 * i + (k < 3 ? k : 0));
  const __m512i spread = _mm512_load_si512(from);
  const __m512i order = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  size_t x = 0;
  for (; x + 64 <= n; x += 64, p += 192) {
    for (int k = 0; k < 3; ++k) _mm_prefetch(reinterpret_cast<const char*>(p + kLevelsAhead + 64 * k), _MM_HINT_T0);
    __m512i q[4];
    uint64_t bits = 0;
    for (int k = 0; k < 4; ++k) {
      const __m512i v = _mm512_maskz_loadu_epi8(0xFFFFFFFFFFFFull, p + 48 * k);
      const __m512i s = _mm512_madd_epi16(
          _mm512_maddubs_epi16(_mm512_maskz_permutexvar_epi8(0x7777777777777777ull, spread, v), w), ones);
      q[k] = _mm512_srli_epi32(_mm512_mulhi_epu16(s, magic), kHundredthShift - 16);
      if (whole) bits |= uint64_t(_mm512_cmpeq_epi32_mask(_mm512_mullo_epi16(q[k], hundred), s)) << (16 * k);
    }
    const __m512i bytes = _mm512_packus_epi16(_mm512_packus_epi32(q[0], q[1]), _mm512_packus_epi32(q[2], q[3]));
    _mm512_storeu_si512(level + x, _mm512_permutexvar_epi32(order, bytes));
    if (whole) whole[x / 64] = bits;
  }
  return x;
}
#pragma GCC diagnostic pop

// The grey level of one pixel: (11 b + 59 g + 30 r) / 100, truncated.
constexpr uint8_t GreyLevel(int blue, int green, int red) {
  return static_cast<uint8_t>((11 * blue + 59 * green + 30 * red) / 100);
}

// GreyLevel of each of the n pixels at p into levels[], the widest way the
// processor allows; the few pixels past the last vector step one by one.
inline void GreyLevels24(const uint8_t* p, size_t n, uint8_t* levels) {
  constexpr int kWeights = PackedWeights(11, 59, 30);
  size_t x = 0;
  if (UseAvx512Vbmi()) x = HundredthsVbmi(p, n, kWeights, levels, nullptr);
  if (UseAvx2()) x += HundredthsAvx2(p + 3 * x, n - x, kWeights, levels + x, nullptr);
  for (; x < n; ++x) levels[x] = GreyLevel(p[3 * x], p[3 * x + 1], p[3 * x + 2]);
}

}  // namespace cx::process
