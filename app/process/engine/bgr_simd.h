#pragma once
// AVX2 helpers for 24-bit rows (callers check __builtin_cpu_supports("avx2")
// and keep a one-pixel path for other machines and row ends): 16 pixels of
// blue, green, red bytes separated into three vectors, and bytes widened to
// floats or doubles for arithmetic that must round exactly as the
// one-pixel path does.
#include <cstdint>

#include <immintrin.h>

namespace cx::process {

#define CX_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

CX_AVX2_INLINE __m128i PickBytes(__m128i x, __m128i y, __m128i z, __m128i mx, __m128i my, __m128i mz) {
  return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(x, mx), _mm_shuffle_epi8(y, my)), _mm_shuffle_epi8(z, mz));
}

// Pixels p[0..47] (16 pixels) into their blue, green and red bytes.
CX_AVX2_INLINE void SeparateBgr16(const uint8_t* p, __m128i* blue, __m128i* green, __m128i* red) {
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
  const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
  *blue = PickBytes(a, b, c, _mm_setr_epi8(0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1),
               _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14, -1, -1, -1, -1, -1),
               _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, 4, 7, 10, 13));
  *green = PickBytes(a, b, c, _mm_setr_epi8(1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1),
                _mm_setr_epi8(-1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1),
                _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14));
  *red = PickBytes(a, b, c, _mm_setr_epi8(2, 5, 8, 11, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1),
              _mm_setr_epi8(-1, -1, -1, -1, -1, 1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1),
              _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15));
}

// Blue, green and red bytes of 16 pixels back into p[0..47].
CX_AVX2_INLINE void JoinBgr16(uint8_t* p, __m128i blue, __m128i green, __m128i red) {
  auto* out = reinterpret_cast<__m128i*>(p);
  _mm_storeu_si128(out, PickBytes(blue, green, red, _mm_setr_epi8(0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1, -1, 5),
                                  _mm_setr_epi8(-1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1, -1),
                                  _mm_setr_epi8(-1, -1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1)));
  _mm_storeu_si128(out + 1,
                   PickBytes(blue, green, red, _mm_setr_epi8(-1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1, 10, -1),
                             _mm_setr_epi8(5, -1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1, 10),
                             _mm_setr_epi8(-1, 5, -1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1)));
  _mm_storeu_si128(out + 2,
                   PickBytes(blue, green, red, _mm_setr_epi8(-1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15, -1, -1),
                             _mm_setr_epi8(-1, -1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15, -1),
                             _mm_setr_epi8(10, -1, -1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15)));
}

// The low 8 bytes as floats.
CX_AVX2_INLINE __m256 LowBytesToFloats(__m128i bytes) { return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bytes)); }

// The low 4 bytes as doubles.
CX_AVX2_INLINE __m256d LowBytesToDoubles(__m128i bytes) { return _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(bytes)); }

}  // namespace cx::process
