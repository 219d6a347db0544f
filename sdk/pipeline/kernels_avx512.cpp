// AVX-512 kernels (with the byte permutes of VBMI). Only functions carrying
// the target attribute use the instructions; the callers check
// ActiveKernels() first.
#include <immintrin.h>

#include "sdk/pipeline/kernels.h"

// Maps samples through 256-entry byte tables held in registers, 64 at a time. Each kernel loads
// its tables once, then sends every block through the same two-permute lookup. The in-place byte
// kernels finish a short tail with masked loads and stores, while the word kernel stops at the
// last whole block and returns how far it got.
#define CX_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi")))

namespace kernels {

namespace {

// Register i holds entries 64 i .. 64 i + 63.
struct ByteTable {
  __m512i t[4];
};

CX_AVX512 inline ByteTable LoadTable(const uint8_t* table) {
  ByteTable b;
  for (int i = 0; i < 4; ++i) b.t[i] = _mm512_loadu_si512(table + 64 * i);
  return b;
}

// 64 bytes through a 256-entry table: two permutes of 128 entries each,
// chosen by the top bit of the index.
CX_AVX512 inline __m512i Lookup(const ByteTable& b, __m512i v) {
  // The permute reads only the low 7 bits of an index: 200 gives 72, which is byte 8 of t[3],
  // entry 192 + 8.
  const __m512i low = _mm512_permutex2var_epi8(b.t[0], v, b.t[1]);
  const __m512i high = _mm512_permutex2var_epi8(b.t[2], v, b.t[3]);
  return _mm512_mask_blend_epi8(_mm512_movepi8_mask(v), low, high);
}

}  // namespace

CX_AVX512 int64_t WordsThroughByteStepsAvx512(const uint16_t* in, uint8_t* out, int64_t count, uint16_t top,
                                              int32_t shift, const uint8_t parts[4][256]) {
  const ByteTable base = LoadTable(parts[0]);
  const ByteTable s1 = LoadTable(parts[1]);
  const ByteTable s2 = LoadTable(parts[2]);
  const ByteTable s3 = LoadTable(parts[3]);
  const __m512i most = _mm512_set1_epi16(static_cast<short>(top));
  const __m512i lowBits = _mm512_set1_epi16(static_cast<short>((1u << shift) - 1u));
  const __m128i sh = _mm_cvtsi32_si128(shift);
  const __m512i one = _mm512_set1_epi8(1);
  // The low byte of each of the 64 words of two vectors, in order.
  alignas(64) uint8_t order[64];
  // Indices from 64 up pick from the second vector: k = 32 gives 64, the first byte of b.
  for (int k = 0; k < 64; ++k) order[k] = static_cast<uint8_t>(2 * k);
  const __m512i lowBytes = _mm512_load_si512(order);
  int64_t i = 0;
  for (; i + 64 <= count; i += 64) {
    // Capping comes before the shift, since only the low byte of v >> shift is kept as the table
    // index.
    const __m512i a = _mm512_min_epu16(_mm512_loadu_si512(in + i), most);
    const __m512i b = _mm512_min_epu16(_mm512_loadu_si512(in + i + 32), most);
    const __m512i hi = _mm512_permutex2var_epi8(_mm512_srl_epi16(a, sh), lowBytes, _mm512_srl_epi16(b, sh));
    const __m512i lo = _mm512_permutex2var_epi8(_mm512_and_si512(a, lowBits), lowBytes, _mm512_and_si512(b, lowBits));
    __m512i r = Lookup(base, hi);
    // Adds one where lo has reached the step. With base 50, steps 2, 3 and 9 and lo = 3, the
    // result is 52.
    r = _mm512_mask_add_epi8(r, _mm512_cmpge_epu8_mask(lo, Lookup(s1, hi)), r, one);
    r = _mm512_mask_add_epi8(r, _mm512_cmpge_epu8_mask(lo, Lookup(s2, hi)), r, one);
    r = _mm512_mask_add_epi8(r, _mm512_cmpge_epu8_mask(lo, Lookup(s3, hi)), r, one);
    _mm512_storeu_si512(out + i, r);
  }
  return i;
}

CX_AVX512 void LookupAlternateBytesAvx512(uint8_t* data, int64_t count, const uint8_t even[256],
                                          const uint8_t odd[256]) {
  const ByteTable e = LoadTable(even);
  const ByteTable o = LoadTable(odd);
  // Set bits mark odd offsets; blocks of 64 keep that parity, in the tail too.
  const __mmask64 oddBytes = 0xAAAAAAAAAAAAAAAAull;
  auto lookup = [&](__m512i v) CX_AVX512 { return _mm512_mask_blend_epi8(oddBytes, Lookup(e, v), Lookup(o, v)); };
  int64_t i = 0;
  for (; i + 64 <= count; i += 64) _mm512_storeu_si512(data + i, lookup(_mm512_loadu_si512(data + i)));
  if (i < count) {
    // At most 63 bytes remain, so the shift stays below the word's width; 3 left give mask 0b111.
    const __mmask64 tail = (1ull << (count - i)) - 1;  // 1 .. 63 bytes
    _mm512_mask_storeu_epi8(data + i, tail, lookup(_mm512_maskz_loadu_epi8(tail, data + i)));
  }
}

CX_AVX512 void LookupBytesAvx512(uint8_t* data, int64_t count, const uint8_t table[256], int32_t pixelStep) {
  const ByteTable t = LoadTable(table);
  // Each hex 7 clears the fourth bit of four, and 64 is a multiple of 4, so the pattern fits every
  // block.
  const __mmask64 samples = pixelStep == 4 ? 0x7777777777777777ull : ~0ull;
  auto lookup = [&](__m512i v) CX_AVX512 { return Lookup(t, v); };
  int64_t i = 0;
  for (; i + 64 <= count; i += 64) {
    const __m512i v = _mm512_loadu_si512(data + i);
    _mm512_mask_storeu_epi8(data + i, samples, lookup(v));
  }
  if (i < count) {
    const __mmask64 tail = (1ull << (count - i)) - 1;  // 1 .. 63 bytes
    const __m512i v = _mm512_maskz_loadu_epi8(tail, data + i);
    // Both masks apply: nothing past count is written, and skipped fourth bytes keep their value.
    _mm512_mask_storeu_epi8(data + i, tail & samples, lookup(v));
  }
}

}  // namespace kernels
