// AVX-512 kernels (with the byte permutes of VBMI). Only functions carrying
// the target attribute use the instructions; the callers check
// ActiveKernels() first.
#include <immintrin.h>

#include "sdk/pipeline/kernels.h"

#define CX_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi")))

namespace kernels {

CX_AVX512 void LookupBytesAvx512(uint8_t* data, int64_t count, const uint8_t table[256], int32_t pixelStep) {
  // A 256-entry table is two permutes of 128 entries each, chosen by the top
  // bit of the index.
  const __m512i t0 = _mm512_loadu_si512(table);
  const __m512i t1 = _mm512_loadu_si512(table + 64);
  const __m512i t2 = _mm512_loadu_si512(table + 128);
  const __m512i t3 = _mm512_loadu_si512(table + 192);
  const __mmask64 samples = pixelStep == 4 ? 0x7777777777777777ull : ~0ull;
  auto lookup = [&](__m512i v) CX_AVX512 {
    const __m512i low = _mm512_permutex2var_epi8(t0, v, t1);
    const __m512i high = _mm512_permutex2var_epi8(t2, v, t3);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(v), low, high);
  };
  int64_t i = 0;
  for (; i + 64 <= count; i += 64) {
    const __m512i v = _mm512_loadu_si512(data + i);
    _mm512_mask_storeu_epi8(data + i, samples, lookup(v));
  }
  if (i < count) {
    const __mmask64 tail = (1ull << (count - i)) - 1;  // 1 .. 63 bytes
    const __m512i v = _mm512_maskz_loadu_epi8(tail, data + i);
    _mm512_mask_storeu_epi8(data + i, tail & samples, lookup(v));
  }
}

}  // namespace kernels
