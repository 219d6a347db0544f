#include "app/process/engine/pixel_maps.h"

#include <cstring>
#include <immintrin.h>

#include "app/process/engine/cpu_paths.h"

namespace cx::process {

namespace {

#if defined(__x86_64__)
// How far ahead of its work a row loop asks for the bytes: large pictures
// come from outer caches or memory, and the lookups are too many
// instructions a byte for the processor to run far enough ahead by itself.
constexpr size_t kAhead = 2048;

// 64 bytes a step through two two-register byte permutes: one looks a byte up
// among entries 0-127, the other among 128-255, both by its low seven bits;
// its top bit picks one. Returns the bytes done; the caller does the rest.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) size_t MapBytesAvx512(uint8_t* p, size_t n,
                                                                             const uint8_t t[256]) {
  const __m512i t0 = _mm512_loadu_si512(t), t1 = _mm512_loadu_si512(t + 64);
  const __m512i t2 = _mm512_loadu_si512(t + 128), t3 = _mm512_loadu_si512(t + 192);
  size_t x = 0;
  for (; x + 64 <= n; x += 64) {
    _mm_prefetch(reinterpret_cast<const char*>(p + x + kAhead), _MM_HINT_T0);
    const __m512i v = _mm512_loadu_si512(p + x);
    const __m512i low = _mm512_permutex2var_epi8(t0, v, t1), high = _mm512_permutex2var_epi8(t2, v, t3);
    _mm512_storeu_si512(p + x, _mm512_mask_blend_epi8(_mm512_movepi8_mask(v), low, high));
  }
  return x;
}

// 32 bytes at a time through sixteen 16-entry shuffles. The shuffle zeroes
// a lane whose index has its top bit set, and takes the low four bits
// otherwise. For a byte v below 128, v - 16k (signed, saturating) keeps its
// top bit clear exactly for the rows k = 0 .. v / 16 of the table's lower
// half, so shuffling the differences of successive rows (row k xor row k-1)
// and xoring the results leaves row v / 16's entry alone. Bytes from 128 up
// take the same steps with their top bit flipped, on the upper half; the
// halves never both contribute to one byte. Two vectors a step share each
// row's load.
__attribute__((target("avx2"))) size_t MapBytesAvx2(uint8_t* p, size_t n, const uint8_t t[256]) {
  __m256i rows[16];
  for (int k = 0; k < 16; ++k) {
    __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + 16 * k));
    if (k % 8 != 0) row = _mm_xor_si128(row, _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + 16 * (k - 1))));
    rows[k] = _mm256_broadcastsi128_si256(row);
  }
  const __m256i top = _mm256_set1_epi8(char(0x80)), step = _mm256_set1_epi8(16);
  size_t x = 0;
  for (; x + 64 <= n; x += 64) {
    _mm_prefetch(reinterpret_cast<const char*>(p + x + kAhead), _MM_HINT_T0);
    __m256i lower0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + x));
    __m256i lower1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + x + 32));
    __m256i upper0 = _mm256_xor_si256(lower0, top), upper1 = _mm256_xor_si256(lower1, top);
    __m256i r0 = _mm256_xor_si256(_mm256_shuffle_epi8(rows[0], lower0), _mm256_shuffle_epi8(rows[8], upper0));
    __m256i r1 = _mm256_xor_si256(_mm256_shuffle_epi8(rows[0], lower1), _mm256_shuffle_epi8(rows[8], upper1));
    for (int k = 1; k < 8; ++k) {
      lower0 = _mm256_subs_epi8(lower0, step), lower1 = _mm256_subs_epi8(lower1, step);
      upper0 = _mm256_subs_epi8(upper0, step), upper1 = _mm256_subs_epi8(upper1, step);
      r0 = _mm256_xor_si256(r0, _mm256_shuffle_epi8(rows[k], lower0));
      r1 = _mm256_xor_si256(r1, _mm256_shuffle_epi8(rows[k], lower1));
      r0 = _mm256_xor_si256(r0, _mm256_shuffle_epi8(rows[8 + k], upper0));
      r1 = _mm256_xor_si256(r1, _mm256_shuffle_epi8(rows[8 + k], upper1));
      // Keeps the xors in this order: regrouped into a tree, they would
      // hold all 32 shuffles at once and spill them.
      __asm__("" : "+x"(r0), "+x"(r1));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + x), r0);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + x + 32), r1);
  }
  return x;
}

// Blue, green and red bytes of 24-bit rows, each through its own table, 64
// bytes a step: every byte is looked up in all three, and the byte's place
// in its pixel picks one. A step is 64 bytes, one more than a whole number
// of pixels, so the channel pattern turns by one byte each step.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) size_t MapTriplesAvx512(uint8_t* p, size_t n,
                                                                              const uint8_t* const t[3]) {
  __m512i q[3][4];
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 4; ++i) q[c][i] = _mm512_loadu_si512(t[c] + 64 * i);
  // Bit i of blue[s] / green[s]: byte i of a step starting at channel s.
  __mmask64 blue[3] = {}, green[3] = {};
  for (int s = 0; s < 3; ++s)
    for (int i = 0; i < 64; ++i) {
      const int c = (s + i) % 3;
      if (c == 0) blue[s] |= __mmask64(1) << i;
      if (c == 1) green[s] |= __mmask64(1) << i;
    }
  size_t x = 0;
  int s = 0;
  for (; x + 64 <= n; x += 64, s = s == 2 ? 0 : s + 1) {
    _mm_prefetch(reinterpret_cast<const char*>(p + x + kAhead), _MM_HINT_T0);
    const __m512i v = _mm512_loadu_si512(p + x);
    const __mmask64 high = _mm512_movepi8_mask(v);
    __m512i m[3];
    for (int c = 0; c < 3; ++c)
      m[c] = _mm512_mask_blend_epi8(high, _mm512_permutex2var_epi8(q[c][0], v, q[c][1]),
                                    _mm512_permutex2var_epi8(q[c][2], v, q[c][3]));
    const __m512i r = _mm512_mask_blend_epi8(green[s], _mm512_mask_blend_epi8(blue[s], m[2], m[0]), m[1]);
    _mm512_storeu_si512(p + x, r);
  }
  return x;
}
#endif

// Bytes p[0..n) through one table.
void MapBytes(uint8_t* p, size_t n, const uint8_t t[256], bool permutes, bool shuffles) {
  size_t x = 0;
#if defined(__x86_64__)
  if (permutes) x = MapBytesAvx512(p, n, t);
  else if (shuffles) x = MapBytesAvx2(p, n, t);
#else
  (void)permutes;
  (void)shuffles;
#endif
  // Eight lookups before their stores, so they overlap.
  for (; x + 8 <= n; x += 8) {
    const uint8_t v0 = t[p[x]], v1 = t[p[x + 1]], v2 = t[p[x + 2]], v3 = t[p[x + 3]];
    const uint8_t v4 = t[p[x + 4]], v5 = t[p[x + 5]], v6 = t[p[x + 6]], v7 = t[p[x + 7]];
    p[x] = v0, p[x + 1] = v1, p[x + 2] = v2, p[x + 3] = v3;
    p[x + 4] = v4, p[x + 5] = v5, p[x + 6] = v6, p[x + 7] = v7;
  }
  for (; x < n; ++x) p[x] = t[p[x]];
}

}  // namespace

void MapColourTable(const DibAccess& a, const uint8_t lb[256], const uint8_t lg[256], const uint8_t lr[256],
                    bool clearReserved) {
  for (size_t i = 0; i < a.paletteEntries; ++i) {
    uint8_t* e = a.palette + i * a.entrySize;
    e[0] = lb[e[0]];
    e[1] = lg[e[1]];
    e[2] = lr[e[2]];
    if (clearReserved && a.entrySize == 4) e[3] = 0;
  }
}

void MapPixels24(const DibAccess& a, const uint8_t lb[256], const uint8_t lg[256], const uint8_t lr[256]) {
  const size_t w = a.width;
  const bool permutes = UseAvx512Vbmi(), shuffles = UseAvx2();
  // One table for all three channels (levels, most curves and ranges): the
  // rows are plain runs of bytes.
  if ((lb == lg || std::memcmp(lb, lg, 256) == 0) && (lb == lr || std::memcmp(lb, lr, 256) == 0)) {
    for (size_t row = 0; row < a.height; ++row) MapBytes(a.MemoryRow(row), w * 3, lb, permutes, shuffles);
    return;
  }
  const uint8_t* const tables[3] = {lb, lg, lr};
  for (size_t row = 0; row < a.height; ++row) {
    uint8_t* p = a.MemoryRow(row);
    size_t x = 0;
#if defined(__x86_64__)
    if (permutes) {
      // The rest starts inside a pixel at most; finish that pixel first.
      x = MapTriplesAvx512(p, w * 3, tables);
      for (; x % 3 != 0; ++x) p[x] = tables[x % 3][p[x]];
    }
#endif
    p += x;
    // Four pixels at a time: all twelve loads before the stores, so the
    // lookups overlap.
    for (x /= 3; x + 4 <= w; x += 4, p += 12) {
      const uint8_t b0 = lb[p[0]], g0 = lg[p[1]], r0 = lr[p[2]];
      const uint8_t b1 = lb[p[3]], g1 = lg[p[4]], r1 = lr[p[5]];
      const uint8_t b2 = lb[p[6]], g2 = lg[p[7]], r2 = lr[p[8]];
      const uint8_t b3 = lb[p[9]], g3 = lg[p[10]], r3 = lr[p[11]];
      p[0] = b0, p[1] = g0, p[2] = r0, p[3] = b1, p[4] = g1, p[5] = r1;
      p[6] = b2, p[7] = g2, p[8] = r2, p[9] = b3, p[10] = g3, p[11] = r3;
    }
    for (; x < w; ++x, p += 3) {
      p[0] = lb[p[0]];
      p[1] = lg[p[1]];
      p[2] = lr[p[2]];
    }
  }
}

}  // namespace cx::process
