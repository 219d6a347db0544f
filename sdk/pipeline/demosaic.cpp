// Demosaic kernels: border pass, bilinear, VNG and PPG. All arithmetic is on
// signed integers and exact, so the 8-bit and 16-bit forms differ only in the
// sample type and the largest sample value.
#include "sdk/pipeline/demosaic.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>

#include "sdk/pipeline/x86_intrinsics.h"

#if defined(__x86_64__) || defined(__i386__)
// Without this macro the vector code and its calls drop out, SimdLevel reports the scalar level
// and the plain loops do all the work.
#define CX_DEMOSAIC_X86 1
#endif

namespace demosaic_detail {
namespace {

// Takes 64 bits so that the hue transit results of PPG can be limited before they are narrowed to
// a sample.
inline int32_t Clamp(int64_t v, int32_t maxv) {
  return static_cast<int32_t>(v < 0 ? 0 : (v > maxv ? maxv : v));
}

inline int32_t Abs(int32_t v) { return v < 0 ? -v : v; }

// Hue transit of PPG.
inline int64_t HueTransit(int64_t l1, int64_t l2, int64_t l3, int64_t v1, int64_t v3) {
  // When l2 lies strictly between l1 and l3, the result is as far between v1 and v3 as l2 is
  // between its neighbours. With l = 10, 20, 30 and v = 100, 140 it is 100 + 10 * 40 / 20 = 120.
  // The strict comparisons also guarantee that l3 - l1 is not zero.
  if ((l1 < l2 && l2 < l3) || (l1 > l2 && l2 > l3)) return v1 + (l2 - l1) * (v3 - v1) / (l3 - l1);
  // At a peak, a dip or a flat step the result is the mean of v1 and v3 plus a quarter of the
  // curvature of l. With l = 10, 20, 10 and v = 100, 140 it is 20 / 4 + 120 = 125. The curvature
  // term may be negative, so callers clamp.
  return (2 * l2 - l1 - l3) / 4 + ((v1 + v3) >> 1);
}

}  // namespace

// The border pass's samples of ring pixel (r, c), into px[0..2] (a sample
// the pass leaves alone stays as it was).
template <class T, class S>
inline void BorderPixel(const int32_t (&colourOf)[2][2], const T* raw, int32_t width, int32_t height, int32_t maxv,
                        int32_t r, int32_t c, S* px) {
  // Averages the neighbours in the 3 x 3 square by colour, leaving out positions beyond the frame.
  // A red corner at (0, 0) has two green neighbours and one blue; greens of 40 and 43 give 83 / 2
  // = 41.
  const int32_t k = colourOf[r & 1][c & 1];
  int32_t sum[3] = {0, 0, 0};
  int32_t cnt[3] = {0, 0, 0};
  for (int32_t dy = -1; dy <= 1; ++dy) {
    const int32_t rr = r + dy;
    if (rr < 0 || rr >= height) continue;
    for (int32_t dx = -1; dx <= 1; ++dx) {
      const int32_t cc = c + dx;
      if ((dy == 0 && dx == 0) || cc < 0 || cc >= width) continue;
      const int32_t col = colourOf[rr & 1][cc & 1];
      // The pixel's own colour is taken from its own sample, so neighbours of that colour do not
      // contribute.
      if (col == k) continue;
      sum[col] += raw[static_cast<int64_t>(rr) * width + cc];
      ++cnt[col];
    }
  }
  px[k] = static_cast<S>(raw[static_cast<int64_t>(r) * width + c]);
  for (int32_t ch = 0; ch < 3; ++ch) {
    // The count test prevents a division by zero and is what leaves a colour without neighbours
    // untouched in px.
    if (ch == k || cnt[ch] == 0) continue;
    px[ch] = static_cast<S>(std::min(sum[ch] / cnt[ch], maxv));
  }
}

// The ring pixels of rows firstRow .. endRow - 1.
template <class T>
void BorderRows(int32_t phase, const T* raw, T* out, int32_t width, int32_t height, int32_t sampleBits,
                int32_t step, int64_t stride, int32_t firstRow, int32_t endRow);

template <class T>
void Border(int32_t phase, const T* raw, T* out, int32_t width, int32_t height, int32_t sampleBits, int32_t step,
            int64_t stride) {
  BorderRows(phase, raw, out, width, height, sampleBits, step, stride, 0, height);
}

template <class T>
void BorderRows(int32_t phase, const T* raw, T* out, int32_t width, int32_t height, int32_t sampleBits,
                int32_t step, int64_t stride, int32_t firstRow, int32_t endRow) {
  // The ring is two pixels deep on each side, so a smaller frame has no room for both sides; its
  // output stays unwritten.
  if (std::min(width, height) < 4) return;
  // The largest sample value, for example 4095 for 12 bits.
  const int32_t maxv = static_cast<int32_t>((1u << sampleBits) - 1u);
  // The colour by row and column parity, looked up once rather than for
  // every neighbour of every ring pixel.
  int32_t colourOf[2][2];
  for (int32_t pr = 0; pr < 2; ++pr)
    for (int32_t pc = 0; pc < 2; ++pc) colourOf[pr][pc] = BayerColourAt(phase, pr, pc);
  auto visit = [&](int32_t r, int32_t c) {
    // Both stride and step count samples, not bytes, because they are added to a T pointer.
    T* px = out + r * stride + static_cast<int64_t>(c) * step;
    BorderPixel(colourOf, raw, width, height, maxv, r, c, px);
  };
  // Limiting the range to the frame lets a caller pass a band that reaches beyond it. A band that
  // is empty after this does nothing.
  for (int32_t r = std::max(firstRow, 0); r < std::min(endRow, height); ++r) {
    // The two top and two bottom rows belong to the ring completely; a row between them has two
    // ring pixels at each end.
    if (r < 2 || r >= height - 2) {
      for (int32_t c = 0; c < width; ++c) visit(r, c);
    } else {
      visit(r, 0);
      visit(r, 1);
      visit(r, width - 2);
      visit(r, width - 1);
    }
  }
}

namespace {
#ifdef CX_DEMOSAIC_X86
// Shuffle controls that spread plane `ch` of the pixels in 16 bytes of
// samples `kSampleBytes` wide over output chunk `chunk` (bytes 16 * chunk ..
// 16 * chunk + 15 of the 16 * kStep that those pixels fill): index
// chunk * 3 + ch. Samples from 3 on get no source (zero).
template <int kSampleBytes, int kStep>
constexpr std::array<std::array<int8_t, 16>, 3 * kStep> MakeInterleaveMasks() {
  std::array<std::array<int8_t, 16>, 3 * kStep> m{};
  for (int chunk = 0; chunk < kStep; ++chunk)
    for (int ch = 0; ch < 3; ++ch)
      for (int j = 0; j < 16; ++j) {
        // Works back from an output byte to its source. For 8-bit samples and three a pixel, chunk
        // 1 and j = 0 is byte 16, thus sample 16, which is sample 1 of pixel 5: the green mask
        // gets index 5, and the blue and red masks get -128. For 16-bit samples, byte 7 is the
        // high byte of sample 3, the blue of pixel 1, and gets index 3.
        const int byte = chunk * 16 + j;
        const int sample = byte / kSampleBytes;
        const int pixel = sample / kStep;
        // A shuffle index with its top bit set yields a zero byte. The three shuffled planes
        // therefore have no bytes in common and can be joined with a plain OR.
        m[chunk * 3 + ch][j] =
            static_cast<int8_t>(sample % kStep == ch ? pixel * kSampleBytes + byte % kSampleBytes : -128);
      }
  return m;
}
// The alignment is required, because InterleaveStore128 reads these masks with aligned loads,
// which fault on other addresses.
template <int kSampleBytes, int kStep>
alignas(16) constexpr std::array<std::array<int8_t, 16>, 3 * kStep> kInterleave =
    MakeInterleaveMasks<kSampleBytes, kStep>();

// Bytes of the fourth sample of every pixel, which the four-sample rows
// must leave as they were.
template <int kSampleBytes>
constexpr std::array<int8_t, 16> MakeFourthSampleMask() {
  std::array<int8_t, 16> m{};
  // With 8-bit samples this marks bytes 3, 7, 11 and 15; with 16-bit samples it marks bytes 6, 7,
  // 14 and 15.
  for (int j = 0; j < 16; ++j) m[j] = static_cast<int8_t>(j / kSampleBytes % 4 == 3 ? -1 : 0);
  return m;
}
template <int kSampleBytes>
alignas(16) constexpr std::array<int8_t, 16> kFourthSample = MakeFourthSampleMask<kSampleBytes>();

// Three planes of 16 bytes of samples (blue, green, red) to the pixels they
// make, kStep samples a pixel; with four, the fourth samples keep their
// bytes.
template <int kStep, class T>
__attribute__((target("ssse3"))) inline void InterleaveStore128(T* dst, const T* b, const T* g, const T* r) {
  // Reads 16 bytes from each plane and writes 16 * kStep bytes, which is 16 pixels of 8-bit or 8
  // pixels of 16-bit samples. The caller must have that much room in the planes and in the row. No
  // alignment is needed for either.
  const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
  const __m128i vg = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g));
  const __m128i vr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r));
  const auto* mask = reinterpret_cast<const __m128i*>(kInterleave<sizeof(T), kStep>.data());
  auto* d = reinterpret_cast<__m128i*>(dst);
  for (int k = 0; k < kStep; ++k) {
    const __m128i blue = _mm_shuffle_epi8(vb, _mm_load_si128(mask + 3 * k));
    const __m128i green = _mm_shuffle_epi8(vg, _mm_load_si128(mask + 3 * k + 1));
    __m128i v = _mm_or_si128(_mm_or_si128(blue, green), _mm_shuffle_epi8(vr, _mm_load_si128(mask + 3 * k + 2)));
    if constexpr (kStep == 4) {
      // The shuffles left zeros in the fourth samples, so OR-ing in the old bytes restores them.
      // This reads the destination, so those bytes must already hold what should be kept.
      const __m128i keep = _mm_load_si128(reinterpret_cast<const __m128i*>(kFourthSample<sizeof(T)>.data()));
      v = _mm_or_si128(v, _mm_and_si128(keep, _mm_loadu_si128(d + k)));
    }
    _mm_storeu_si128(d + k, v);
  }
}

// Lets the functions marked with it use SSSE3 while the rest of the file is compiled for the base
// processor. They may run only after SimdLevel has reported that level. The included row code is
// compiled once per namespace and picks up the Vec and Lanes defined there.
#define CX_VEC_TARGET __attribute__((target("ssse3")))
namespace ssse3 {
// Whole-register operations on packed samples, with T choosing between 8-bit and 16-bit lanes. The
// AVX2 namespace has a type of the same name and the same members, so a change to the set here has
// to be made there too.
struct Vec {
  using R = __m128i;
  static constexpr int kBytes = 16;
  CX_VEC_TARGET static R Load(const void* a) { return _mm_loadu_si128(static_cast<const __m128i*>(a)); }
  // A mask fills a whole register at this width, so a load is enough; the AVX2 form has to repeat
  // it in both halves.
  CX_VEC_TARGET static R Broadcast(const int8_t* m) { return Load(m); }
  CX_VEC_TARGET static R And(R a, R b) { return _mm_and_si128(a, b); }
  CX_VEC_TARGET static R Or(R a, R b) { return _mm_or_si128(a, b); }
  CX_VEC_TARGET static R Xor(R a, R b) { return _mm_xor_si128(a, b); }
  CX_VEC_TARGET static R AndNot(R a, R b) { return _mm_andnot_si128(a, b); }  // ~a & b
  CX_VEC_TARGET static R Ones() { return _mm_set1_epi32(-1); }
  CX_VEC_TARGET static R Shuffle(R a, R m) { return _mm_shuffle_epi8(a, m); }
  template <class T>
  CX_VEC_TARGET static R One() {
    return sizeof(T) == 1 ? _mm_set1_epi8(1) : _mm_set1_epi16(1);
  }
  template <class T>
  CX_VEC_TARGET static R OddLanes() {
    // Selects samples 1, 3, 5 and so on. The processor is little-endian, so the upper half of each
    // pair of lanes is the sample with the odd index.
    return sizeof(T) == 1 ? _mm_set1_epi16(static_cast<int16_t>(0xFF00)) : _mm_set1_epi32(static_cast<int32_t>(0xFFFF0000u));
  }
  template <class T>
  CX_VEC_TARGET static R Avg(R a, R b) {
    // These instructions round up: 3 and 4 average to 4, whereas the scalar (a + b) >> 1 gives 3.
    // To match the scalar rows, the lowest bit of a ^ b has to be taken off the result.
    return sizeof(T) == 1 ? _mm_avg_epu8(a, b) : _mm_avg_epu16(a, b);
  }
  template <class T>
  CX_VEC_TARGET static R Add(R a, R b) {
    // Addition and subtraction wrap at the lane width rather than saturate.
    return sizeof(T) == 1 ? _mm_add_epi8(a, b) : _mm_add_epi16(a, b);
  }
  template <class T>
  CX_VEC_TARGET static R Sub(R a, R b) {
    return sizeof(T) == 1 ? _mm_sub_epi8(a, b) : _mm_sub_epi16(a, b);
  }
  // kStep chunks of 16 bytes in order; with four samples a pixel the
  // bytes under `keep` stay as they were.
  template <int kStep>
  CX_VEC_TARGET static void Store(void* dst, const R* chunk, R keep) {
    auto* d = static_cast<__m128i*>(dst);
    for (int k = 0; k < kStep; ++k) {
      R v = chunk[k];
      // The incoming chunks must hold zeros under keep, because the old bytes are merged in with
      // OR.
      if constexpr (kStep == 4) v = Or(v, And(keep, Load(d + k)));
      _mm_storeu_si128(d + k, v);
    }
  }
};
#include "sdk/pipeline/bilinear_simd.inc"

// Lanes of the VNG rows: 8-bit samples in 16-bit lanes, 16-bit samples in
// 32-bit lanes (SSSE3 has no 32-bit minimum, maximum or unsigned pack; they
// are built from comparisons and byte shuffles).
template <class T>
struct Lanes;
// The 16-bit lanes are wide enough for VNG on 8-bit samples: a gradient stays within 1020 and a
// sum over eight directions within 2040, so signed comparisons and subtractions cannot overflow.
template <>
struct Lanes<uint8_t> {
  using R = __m128i;
  static constexpr int kN = 8;
  CX_VEC_TARGET static R Load(const uint8_t* p) {
    // Reads just eight bytes and widens them with zeros, so samples above 127 stay positive.
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
  }
  CX_VEC_TARGET static R Set1(int v) { return _mm_set1_epi16(static_cast<int16_t>(v)); }
  CX_VEC_TARGET static R OddLanes() { return _mm_set1_epi32(static_cast<int32_t>(0xFFFF0000u)); }
  CX_VEC_TARGET static R Add(R a, R b) { return _mm_add_epi16(a, b); }
  CX_VEC_TARGET static R Sub(R a, R b) { return _mm_sub_epi16(a, b); }
  CX_VEC_TARGET static R Abs(R a) { return _mm_abs_epi16(a); }
  template <int kBits>
  CX_VEC_TARGET static R Shr(R a) {
    // This is a logical shift, so it halves correctly only for values that are not negative, such
    // as the result of Abs.
    return _mm_srli_epi16(a, kBits);
  }
  CX_VEC_TARGET static R Min(R a, R b) { return _mm_min_epi16(a, b); }
  CX_VEC_TARGET static R Max(R a, R b) { return _mm_max_epi16(a, b); }
  CX_VEC_TARGET static R Gt(R a, R b) { return _mm_cmpgt_epi16(a, b); }
  CX_VEC_TARGET static R AndNot(R m, R a) { return _mm_andnot_si128(m, a); }  // ~m & a
  CX_VEC_TARGET static R Blend(R m, R yes, R no) {
    // Works bit by bit, so each lane of m must be all ones or all zeros, as Gt delivers.
    return _mm_or_si128(_mm_and_si128(m, yes), _mm_andnot_si128(m, no));
  }
  // trunc(x / n) for |x| <= 2040 and n of 1 to 8: |x| times ceil(2^15 / n)
  // over 2^15 overshoots |x| / n by less than 1/16, never enough to reach
  // the next whole number (at least 1/8 away unless exact).
  CX_VEC_TARGET static R DivTrunc(R x, R n) {
    // Entry n - 1 holds the factor for n. The first one is 2^15, which as a signed 16-bit constant
    // has to be written -32768; the multiplication below treats it as unsigned.
    const R table = _mm_setr_epi16(-32768, 16384, 10923, 8192, 6554, 5462, 4682, 4096);
    // Turns n into the two byte positions of its table entry: n = 3 gives 2 * 0x0202 + 0x0100 =
    // 0x0504, which picks bytes 4 and 5.
    const R index = _mm_add_epi16(_mm_mullo_epi16(_mm_sub_epi16(n, Set1(1)), Set1(0x0202)), Set1(0x0100));
    // The high product divides by 2^16, so |x| is doubled first to make that 2^15. For x = -100
    // and n = 3 this is (200 * 10923) >> 16 = 33, and the sign step returns -33, as truncating
    // integer division does.
    const R q = _mm_mulhi_epu16(_mm_slli_epi16(_mm_abs_epi16(x), 1), _mm_shuffle_epi8(table, index));
    return _mm_sign_epi16(q, x);
  }
  CX_VEC_TARGET static void StorePlane(uint8_t* d, R v) {
    // The pack saturates to 0..255 and eight bytes are written.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(v, v));
  }
};
// The 32-bit lanes give 16-bit samples the headroom for sums over eight directions, at half as
// many columns a step as the 8-bit form. The PPG rows also use these lanes for 8-bit samples,
// through LoadBytes and StoreBytes.
template <>
struct Lanes<uint16_t> {
  using R = __m128i;
  static constexpr int kN = 4;
  CX_VEC_TARGET static R Load(const uint16_t* p) {
    return _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
  }
  CX_VEC_TARGET static R Set1(int v) { return _mm_set1_epi32(v); }
  // The arguments run from the highest lane down, so this sets lanes 1 and 3.
  CX_VEC_TARGET static R OddLanes() { return _mm_set_epi32(-1, 0, -1, 0); }
  CX_VEC_TARGET static R Add(R a, R b) { return _mm_add_epi32(a, b); }
  CX_VEC_TARGET static R Sub(R a, R b) { return _mm_sub_epi32(a, b); }
  CX_VEC_TARGET static R Abs(R a) { return _mm_abs_epi32(a); }
  template <int kBits>
  CX_VEC_TARGET static R Shr(R a) {
    return _mm_srli_epi32(a, kBits);
  }
  CX_VEC_TARGET static R Blend(R m, R yes, R no) {
    return _mm_or_si128(_mm_and_si128(m, yes), _mm_andnot_si128(m, no));
  }
  // Takes b where a is greater and a elsewhere; Max swaps the two choices.
  CX_VEC_TARGET static R Min(R a, R b) { return Blend(_mm_cmpgt_epi32(a, b), b, a); }
  CX_VEC_TARGET static R Max(R a, R b) { return Blend(_mm_cmpgt_epi32(a, b), a, b); }
  CX_VEC_TARGET static R Gt(R a, R b) { return _mm_cmpgt_epi32(a, b); }
  CX_VEC_TARGET static R AndNot(R m, R a) { return _mm_andnot_si128(m, a); }
  // |x| <= 8 * 65535 and n <= 8: the quotient rounded once to single
  // precision is exact when whole and too close to truncate wrongly
  // otherwise.
  CX_VEC_TARGET static R DivTrunc(R x, R n) {
    // The conversion cuts toward zero, like integer division in the scalar code: -7 / 2 gives -3.
    // Both operands are small enough to be exact as floats.
    return _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(x), _mm_cvtepi32_ps(n)));
  }
  CX_VEC_TARGET static void StorePlane(uint16_t* d, R v) {
    // Keeps the low two bytes of each lane without saturating, so v must already lie in 0..65535.
    const R low = _mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d), _mm_shuffle_epi8(v, low));
  }
  // For the PPG rows of 8-bit samples.
  CX_VEC_TARGET static R LoadBytes(const uint8_t* p) {
    int32_t four;
    // Copying exactly four bytes avoids both an unaligned access through an int pointer and a read
    // beyond the four samples.
    __builtin_memcpy(&four, p, 4);
    const R z = _mm_setzero_si128();
    return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(four), z), z);
  }
  CX_VEC_TARGET static void StoreBytes(uint8_t* d, R v) {
    // Gathers the low byte of each lane; values above 255 would lose their upper bits, so they
    // have to be clamped first.
    const int32_t four = _mm_cvtsi128_si32(_mm_shuffle_epi8(v, _mm_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1,
                                                                             -1, -1, -1, -1, -1, -1)));
    __builtin_memcpy(d, &four, 4);
  }
  CX_VEC_TARGET static R And(R a, R b) { return _mm_and_si128(a, b); }
  CX_VEC_TARGET static R Or(R a, R b) { return _mm_or_si128(a, b); }
  template <int kBits>
  CX_VEC_TARGET static R Sra(R a) {
    // Keeps the sign but rounds down, unlike the division in the scalar code: -5 >> 2 is -2 while
    // -5 / 4 is -1. A negative value needs a correction before the shift to get the truncated
    // result.
    return _mm_srai_epi32(a, kBits);
  }
  // trunc(a * b / c) with the product exact in single precision.
  CX_VEC_TARGET static R MulDivTrunc(R a, R b, R c) {
    // Exact products need |a * b| of at most 2^24, which differences of 8-bit samples meet with
    // 255 * 255 = 65025. A lane with c = 0 produces a meaningless value that must be masked out by
    // the caller.
    return _mm_cvttps_epi32(_mm_div_ps(_mm_mul_ps(_mm_cvtepi32_ps(a), _mm_cvtepi32_ps(b)), _mm_cvtepi32_ps(c)));
  }
  // The same in double precision, for products beyond 24 bits.
  CX_VEC_TARGET static R HalfWide(R x, R y, R z) {  // the low two lanes
    // Differences of 16-bit samples multiply to nearly 2^32, too much for a float's 24-bit
    // significand but well within a double's 53 bits. The two results land in the low half of the
    // register and the upper half is zero.
    return _mm_cvttpd_epi32(_mm_div_pd(_mm_mul_pd(_mm_cvtepi32_pd(x), _mm_cvtepi32_pd(y)), _mm_cvtepi32_pd(z)));
  }
  CX_VEC_TARGET static R MulDivTruncWide(R a, R b, R c) {
    // A register holds only two doubles, so the lanes are done in two halves: the upper pair is
    // moved down, processed alike and joined above the lower pair.
    return _mm_unpacklo_epi64(HalfWide(a, b, c), HalfWide(_mm_unpackhi_epi64(a, a), _mm_unpackhi_epi64(b, b),
                                                          _mm_unpackhi_epi64(c, c)));
  }
};
#include "sdk/pipeline/vng_simd.inc"
#include "sdk/pipeline/ppg_simd.inc"
}  // namespace ssse3
#undef CX_VEC_TARGET

// From here the same member names are built on 256-bit registers, so that the shared row code
// compiles again at twice the width.
#define CX_VEC_TARGET __attribute__((target("avx2")))
namespace avx2 {
// Each 128-bit lane holds half of the columns; the shuffles work per lane,
// so the three chunks of each half are regrouped into whole rows on the way
// out.
struct Vec {
  using R = __m256i;
  static constexpr int kBytes = 32;
  CX_VEC_TARGET static R Load(const void* a) { return _mm256_loadu_si256(static_cast<const __m256i*>(a)); }
  CX_VEC_TARGET static R Broadcast(const int8_t* m) {
    // The AVX2 byte shuffle indexes within its own 128-bit half, so both halves need the same
    // 16-byte mask.
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(m)));
  }
  CX_VEC_TARGET static R And(R a, R b) { return _mm256_and_si256(a, b); }
  CX_VEC_TARGET static R Or(R a, R b) { return _mm256_or_si256(a, b); }
  CX_VEC_TARGET static R Xor(R a, R b) { return _mm256_xor_si256(a, b); }
  CX_VEC_TARGET static R AndNot(R a, R b) { return _mm256_andnot_si256(a, b); }  // ~a & b
  CX_VEC_TARGET static R Ones() { return _mm256_set1_epi32(-1); }
  CX_VEC_TARGET static R Shuffle(R a, R m) { return _mm256_shuffle_epi8(a, m); }
  template <class T>
  CX_VEC_TARGET static R One() {
    return sizeof(T) == 1 ? _mm256_set1_epi8(1) : _mm256_set1_epi16(1);
  }
  template <class T>
  CX_VEC_TARGET static R OddLanes() {
    return sizeof(T) == 1 ? _mm256_set1_epi16(static_cast<int16_t>(0xFF00))
                          : _mm256_set1_epi32(static_cast<int32_t>(0xFFFF0000u));
  }
  template <class T>
  CX_VEC_TARGET static R Avg(R a, R b) {
    return sizeof(T) == 1 ? _mm256_avg_epu8(a, b) : _mm256_avg_epu16(a, b);
  }
  template <class T>
  CX_VEC_TARGET static R Add(R a, R b) {
    return sizeof(T) == 1 ? _mm256_add_epi8(a, b) : _mm256_add_epi16(a, b);
  }
  template <class T>
  CX_VEC_TARGET static R Sub(R a, R b) {
    return sizeof(T) == 1 ? _mm256_sub_epi8(a, b) : _mm256_sub_epi16(a, b);
  }
  template <int kStep>
  CX_VEC_TARGET static void Store(void* dst, const R* chunk, R keep) {
    auto* d = static_cast<__m256i*>(dst);
    R v[kStep];
    if constexpr (kStep == 3) {
      // Chunk k holds piece k of the first half's pixels in its low half and piece k of the second
      // half's in its high half. Memory order is thus the low halves of chunks 0, 1 and 2, then
      // the high halves of 0, 1 and 2. The selectors 0x20, 0x30 and 0x31 pick low with low, low
      // with high and high with high.
      v[0] = _mm256_permute2x128_si256(chunk[0], chunk[1], 0x20);
      v[1] = _mm256_permute2x128_si256(chunk[2], chunk[0], 0x30);
      v[2] = _mm256_permute2x128_si256(chunk[1], chunk[2], 0x31);
    } else {
      // With four chunks the low halves fill the first two registers and the high halves the last
      // two, so no register mixes them.
      v[0] = _mm256_permute2x128_si256(chunk[0], chunk[1], 0x20);
      v[1] = _mm256_permute2x128_si256(chunk[2], chunk[3], 0x20);
      v[2] = _mm256_permute2x128_si256(chunk[0], chunk[1], 0x31);
      v[3] = _mm256_permute2x128_si256(chunk[2], chunk[3], 0x31);
    }
    for (int k = 0; k < kStep; ++k) {
      // The old fourth samples are merged after the regrouping, because the bytes at d + k
      // correspond to v[k] and not to chunk[k].
      if constexpr (kStep == 4) v[k] = Or(v[k], And(keep, Load(d + k)));
      _mm256_storeu_si256(d + k, v[k]);
    }
  }
};
#include "sdk/pipeline/bilinear_simd.inc"

template <class T>
struct Lanes;
template <>
struct Lanes<uint8_t> {
  using R = __m256i;
  static constexpr int kN = 16;
  CX_VEC_TARGET static R Load(const uint8_t* p) {
    // The widening load keeps the samples in order across both halves, so no regrouping is needed
    // before StorePlane.
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  }
  CX_VEC_TARGET static R Set1(int v) { return _mm256_set1_epi16(static_cast<int16_t>(v)); }
  CX_VEC_TARGET static R OddLanes() { return _mm256_set1_epi32(static_cast<int32_t>(0xFFFF0000u)); }
  CX_VEC_TARGET static R Add(R a, R b) { return _mm256_add_epi16(a, b); }
  CX_VEC_TARGET static R Sub(R a, R b) { return _mm256_sub_epi16(a, b); }
  CX_VEC_TARGET static R Abs(R a) { return _mm256_abs_epi16(a); }
  template <int kBits>
  CX_VEC_TARGET static R Shr(R a) {
    return _mm256_srli_epi16(a, kBits);
  }
  CX_VEC_TARGET static R Min(R a, R b) { return _mm256_min_epi16(a, b); }
  CX_VEC_TARGET static R Max(R a, R b) { return _mm256_max_epi16(a, b); }
  CX_VEC_TARGET static R Gt(R a, R b) { return _mm256_cmpgt_epi16(a, b); }
  CX_VEC_TARGET static R AndNot(R m, R a) { return _mm256_andnot_si256(m, a); }
  // The byte blend looks at the top bit of each byte, so m must have complete lanes of ones or
  // zeros.
  CX_VEC_TARGET static R Blend(R m, R yes, R no) { return _mm256_blendv_epi8(no, yes, m); }
  // As in the SSSE3 lanes: a table of ceil(2^15 / n) and a high product.
  CX_VEC_TARGET static R DivTrunc(R x, R n) {
    // The table appears twice because the shuffle cannot reach across the 128-bit halves.
    const R table = _mm256_setr_epi16(-32768, 16384, 10923, 8192, 6554, 5462, 4682, 4096, -32768, 16384, 10923,
                                      8192, 6554, 5462, 4682, 4096);
    const R index = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(n, Set1(1)), Set1(0x0202)), Set1(0x0100));
    const R q = _mm256_mulhi_epu16(_mm256_slli_epi16(_mm256_abs_epi16(x), 1), _mm256_shuffle_epi8(table, index));
    return _mm256_sign_epi16(q, x);
  }
  CX_VEC_TARGET static void StorePlane(uint8_t* d, R v) {
    // The pack works per half and leaves the low results in quarters 0 and 1 and the high results
    // in quarters 2 and 3. Selector 0x08 brings quarters 0 and 2 together, which puts the 16
    // samples in column order.
    const R packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(v, v), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_castsi256_si128(packed));
  }
};
template <>
struct Lanes<uint16_t> {
  using R = __m256i;
  static constexpr int kN = 8;
  CX_VEC_TARGET static R Load(const uint16_t* p) {
    return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  }
  CX_VEC_TARGET static R Set1(int v) { return _mm256_set1_epi32(v); }
  // The upper 32 bits of each 64-bit pair are the lane with the odd index.
  CX_VEC_TARGET static R OddLanes() { return _mm256_set1_epi64x(static_cast<int64_t>(0xFFFFFFFF00000000ull)); }
  CX_VEC_TARGET static R Add(R a, R b) { return _mm256_add_epi32(a, b); }
  CX_VEC_TARGET static R Sub(R a, R b) { return _mm256_sub_epi32(a, b); }
  CX_VEC_TARGET static R Abs(R a) { return _mm256_abs_epi32(a); }
  template <int kBits>
  CX_VEC_TARGET static R Shr(R a) {
    return _mm256_srli_epi32(a, kBits);
  }
  CX_VEC_TARGET static R Min(R a, R b) { return _mm256_min_epi32(a, b); }
  CX_VEC_TARGET static R Max(R a, R b) { return _mm256_max_epi32(a, b); }
  CX_VEC_TARGET static R Gt(R a, R b) { return _mm256_cmpgt_epi32(a, b); }
  CX_VEC_TARGET static R AndNot(R m, R a) { return _mm256_andnot_si256(m, a); }
  CX_VEC_TARGET static R Blend(R m, R yes, R no) { return _mm256_blendv_epi8(no, yes, m); }
  CX_VEC_TARGET static R DivTrunc(R x, R n) {
    return _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(x), _mm256_cvtepi32_ps(n)));
  }
  CX_VEC_TARGET static void StorePlane(uint16_t* d, R v) {
    // Saturates to 0..65535, then picks quarters 0 and 2 as the 8-bit form does.
    const R packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(v, v), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_castsi256_si128(packed));
  }
  CX_VEC_TARGET static R LoadBytes(const uint8_t* p) {
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
  }
  CX_VEC_TARGET static void StoreBytes(uint8_t* d, R v) {
    // Narrows in two steps, from 32 to 16 and from 16 to 8 bits. The quarters are put in order
    // after the first step, so the second can work within one 128-bit register.
    const __m128i words = _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi32(v, v), 0x08));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(words, words));
  }
  CX_VEC_TARGET static R And(R a, R b) { return _mm256_and_si256(a, b); }
  CX_VEC_TARGET static R Or(R a, R b) { return _mm256_or_si256(a, b); }
  template <int kBits>
  CX_VEC_TARGET static R Sra(R a) {
    return _mm256_srai_epi32(a, kBits);
  }
  CX_VEC_TARGET static R MulDivTrunc(R a, R b, R c) {
    // The limits of the SSSE3 form hold here as well: products within 24 bits, and lanes with a
    // zero divisor to be discarded.
    return _mm256_cvttps_epi32(
        _mm256_div_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(a), _mm256_cvtepi32_ps(b)), _mm256_cvtepi32_ps(c)));
  }
  CX_VEC_TARGET static __m128i HalfWide(__m128i x, __m128i y, __m128i z) {
    return _mm256_cvttpd_epi32(
        _mm256_div_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(x), _mm256_cvtepi32_pd(y)), _mm256_cvtepi32_pd(z)));
  }
  CX_VEC_TARGET static R MulDivTruncWide(R a, R b, R c) {
    // Four doubles fit in a register, so the eight lanes are processed as a low and a high half
    // and joined in the same order.
    const __m128i lo = HalfWide(_mm256_castsi256_si128(a), _mm256_castsi256_si128(b), _mm256_castsi256_si128(c));
    const __m128i hi =
        HalfWide(_mm256_extracti128_si256(a, 1), _mm256_extracti128_si256(b, 1), _mm256_extracti128_si256(c, 1));
    return _mm256_set_m128i(hi, lo);
  }
};
#include "sdk/pipeline/vng_simd.inc"
#include "sdk/pipeline/ppg_simd.inc"
}  // namespace avx2
#undef CX_VEC_TARGET

// AVX-512 (with the byte and word instructions): the VNG rows only; the
// bilinear rows take the AVX2 path.
#define CX_VEC_TARGET __attribute__((target("avx512f,avx512bw")))
namespace avx512 {
// These lanes keep the interface of the narrower ones, in which a comparison yields a vector of
// full lanes. AVX-512 compares into mask registers, so Gt and Blend convert between the two forms.
template <class T>
struct Lanes;
template <>
struct Lanes<uint8_t> {
  using R = __m512i;
  static constexpr int kN = 32;
  CX_VEC_TARGET static R Load(const uint8_t* p) {
    return _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
  }
  CX_VEC_TARGET static R Set1(int v) { return _mm512_set1_epi16(static_cast<int16_t>(v)); }
  CX_VEC_TARGET static R OddLanes() { return _mm512_set1_epi32(static_cast<int32_t>(0xFFFF0000u)); }
  CX_VEC_TARGET static R Add(R a, R b) { return _mm512_add_epi16(a, b); }
  CX_VEC_TARGET static R Sub(R a, R b) { return _mm512_sub_epi16(a, b); }
  CX_VEC_TARGET static R Abs(R a) { return _mm512_abs_epi16(a); }
  template <int kBits>
  CX_VEC_TARGET static R Shr(R a) {
    return _mm512_srli_epi16(a, kBits);
  }
  CX_VEC_TARGET static R Min(R a, R b) { return _mm512_min_epi16(a, b); }
  CX_VEC_TARGET static R Max(R a, R b) { return _mm512_max_epi16(a, b); }
  CX_VEC_TARGET static R Gt(R a, R b) { return _mm512_movm_epi16(_mm512_cmpgt_epi16_mask(a, b)); }
  CX_VEC_TARGET static R AndNot(R m, R a) { return _mm512_andnot_si512(m, a); }
  // The mask is taken from the top bit of each lane.
  CX_VEC_TARGET static R Blend(R m, R yes, R no) { return _mm512_mask_blend_epi16(_mm512_movepi16_mask(m), no, yes); }
  // As in the SSSE3 lanes: a table of ceil(2^15 / n) and a high product.
  CX_VEC_TARGET static R DivTrunc(R x, R n) {
    // The 16-byte table is repeated in all four 128-bit parts, since this shuffle too stays within
    // them.
    const R table = _mm512_broadcast_i32x4(_mm_setr_epi16(-32768, 16384, 10923, 8192, 6554, 5462, 4682, 4096));
    const R index = _mm512_add_epi16(_mm512_mullo_epi16(_mm512_sub_epi16(n, Set1(1)), Set1(0x0202)), Set1(0x0100));
    const R q = _mm512_mulhi_epu16(_mm512_slli_epi16(_mm512_abs_epi16(x), 1), _mm512_shuffle_epi8(table, index));
    // AVX-512 has no counterpart to the sign instruction, so lanes with a negative x are replaced
    // by 0 - q.
    return _mm512_mask_sub_epi16(q, _mm512_movepi16_mask(x), _mm512_setzero_si512(), q);
  }
  CX_VEC_TARGET static void StorePlane(uint8_t* d, R v) {
    // Drops the upper byte instead of saturating as the narrower paths do, so v has to be clamped
    // before it comes here. The order of the lanes is kept and no permutation is needed.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), _mm512_cvtepi16_epi8(v));
  }
};
template <>
struct Lanes<uint16_t> {
  using R = __m512i;
  static constexpr int kN = 16;
  CX_VEC_TARGET static R Load(const uint16_t* p) {
    return _mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
  }
  CX_VEC_TARGET static R Set1(int v) { return _mm512_set1_epi32(v); }
  CX_VEC_TARGET static R OddLanes() { return _mm512_set1_epi64(static_cast<int64_t>(0xFFFFFFFF00000000ull)); }
  CX_VEC_TARGET static R Add(R a, R b) { return _mm512_add_epi32(a, b); }
  CX_VEC_TARGET static R Sub(R a, R b) { return _mm512_sub_epi32(a, b); }
  CX_VEC_TARGET static R Abs(R a) { return _mm512_abs_epi32(a); }
  template <int kBits>
  CX_VEC_TARGET static R Shr(R a) {
    return _mm512_srli_epi32(a, kBits);
  }
  CX_VEC_TARGET static R Min(R a, R b) { return _mm512_min_epi32(a, b); }
  CX_VEC_TARGET static R Max(R a, R b) { return _mm512_max_epi32(a, b); }
  // The direct conversion from a mask to 32-bit lanes belongs to the AVX512DQ extension, which
  // SimdLevel does not test for. A masked move of -1 does the same with the base instructions.
  CX_VEC_TARGET static R Gt(R a, R b) { return _mm512_maskz_mov_epi32(_mm512_cmpgt_epi32_mask(a, b), Set1(-1)); }
  CX_VEC_TARGET static R AndNot(R m, R a) { return _mm512_andnot_si512(m, a); }
  CX_VEC_TARGET static R Blend(R m, R yes, R no) {
    // A comparison with zero recovers the mask from the sign of each lane, again using base
    // instructions only.
    return _mm512_mask_blend_epi32(_mm512_cmplt_epi32_mask(m, _mm512_setzero_si512()), no, yes);
  }
  CX_VEC_TARGET static R DivTrunc(R x, R n) {
    return _mm512_cvttps_epi32(_mm512_div_ps(_mm512_cvtepi32_ps(x), _mm512_cvtepi32_ps(n)));
  }
  CX_VEC_TARGET static void StorePlane(uint16_t* d, R v) {
    // Truncates to the low 16 bits, so the range has to be right beforehand.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), _mm512_cvtepi32_epi16(v));
  }
  CX_VEC_TARGET static R LoadBytes(const uint8_t* p) {
    return _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  }
  CX_VEC_TARGET static void StoreBytes(uint8_t* d, R v) {
    // Keeps the low byte of each lane without saturation and writes 16 bytes.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm512_cvtepi32_epi8(v));
  }
  CX_VEC_TARGET static R And(R a, R b) { return _mm512_and_si512(a, b); }
  CX_VEC_TARGET static R Or(R a, R b) { return _mm512_or_si512(a, b); }
  template <int kBits>
  CX_VEC_TARGET static R Sra(R a) {
    return _mm512_srai_epi32(a, kBits);
  }
  CX_VEC_TARGET static R MulDivTrunc(R a, R b, R c) {
    return _mm512_cvttps_epi32(
        _mm512_div_ps(_mm512_mul_ps(_mm512_cvtepi32_ps(a), _mm512_cvtepi32_ps(b)), _mm512_cvtepi32_ps(c)));
  }
  CX_VEC_TARGET static __m256i HalfWide(__m256i x, __m256i y, __m256i z) {
    return _mm512_cvttpd_epi32(
        _mm512_div_pd(_mm512_mul_pd(_mm512_cvtepi32_pd(x), _mm512_cvtepi32_pd(y)), _mm512_cvtepi32_pd(z)));
  }
  CX_VEC_TARGET static R MulDivTruncWide(R a, R b, R c) {
    // Splits the 16 lanes into halves of eight, as many as fit in a register of doubles, and puts
    // the results back in order.
    const __m256i lo = HalfWide(_mm512_castsi512_si256(a), _mm512_castsi512_si256(b), _mm512_castsi512_si256(c));
    const __m256i hi = HalfWide(_mm512_extracti64x4_epi64(a, 1), _mm512_extracti64x4_epi64(b, 1),
                            _mm512_extracti64x4_epi64(c, 1));
    return _mm512_inserti64x4(_mm512_castsi256_si512(lo), hi, 1);
  }
};
#include "sdk/pipeline/vng_simd.inc"
#include "sdk/pipeline/ppg_simd.inc"
}  // namespace avx512
#undef CX_VEC_TARGET

// The widest vector path that this processor has, capped by the limit that
// tests lower to check the narrower paths on the same machine.
std::atomic<int> g_simdLimit{kDemosaicSimdAvx512};

// The processor is queried once, on first use, and the limit is read on each call. The level
// constants must rise with the width, since the code takes their minimum and compares them with
// >=. AVX-512 is reported only when both the foundation and the byte and word instructions are
// there, as the lanes need both.
int SimdLevel() {
  static const int have = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")
                              ? kDemosaicSimdAvx512
                          : __builtin_cpu_supports("avx2")  ? kDemosaicSimdAvx2
                          : __builtin_cpu_supports("ssse3") ? kDemosaicSimdSsse3
                                                            : kDemosaicSimdScalar;
  return std::min(have, g_simdLimit.load(std::memory_order_relaxed));
}
#else
int SimdLevel() { return kDemosaicSimdScalar; }
#endif
}  // namespace

int SimdInUse() { return SimdLevel(); }

// Interior rows of the bilinear method. A compile-time pixel step (3 or 4)
// lets the compiler keep the stores plain; 0 takes the step at run time.
template <class T, int kStep>
void BilinearRows(int32_t phase, int32_t width, int32_t height, const T* __restrict raw, T* __restrict out,
                  int32_t runtimeStep, int64_t stride, int32_t firstRow, int32_t endRow) {
  const int64_t w = width;
  // With a fixed kStep this is a compile-time constant; with 0 it is the caller's value.
  const int64_t step = kStep ? kStep : runtimeStep;
  [[maybe_unused]] const int simd = SimdLevel();
  // The two rows at the top and bottom belong to the ring, whatever band was asked for.
  for (int32_t r = std::max(firstRow, 2); r < std::min(endRow, height - 2); ++r) {
    const T* __restrict p = raw + r * w;
    const T* __restrict up = p - w;
    const T* __restrict dn = p + w;
    T* __restrict o = out + r * stride;
    const int32_t kEven = BayerColourAt(phase, r, 0);
    const int32_t kOdd = BayerColourAt(phase, r, 1);
    const bool greenEven = kEven == 1;
    // Colours of a green site's row neighbours (X) and column neighbours (Y);
    // a red or blue site of this row has the row colour.
    const int32_t rowC = greenEven ? kOdd : kEven;
    // Red and blue are colours 2 and 0, so subtracting from 2 turns one into the other.
    const int32_t colC = 2 - rowC;
    // At a red or blue site the four direct neighbours are green and the four diagonal ones have
    // the opposite colour. The averages round down.
    auto rbSite = [&](int64_t c) {
      T* px = o + c * step;
      px[rowC] = p[c];
      px[1] = static_cast<T>((up[c] + dn[c] + p[c - 1] + p[c + 1]) >> 2);
      px[colC] = static_cast<T>((up[c - 1] + up[c + 1] + dn[c - 1] + dn[c + 1]) >> 2);
    };
    auto greenSite = [&](int64_t c) {
      T* px = o + c * step;
      // Green is averaged with the green sample diagonally up and to the left rather than copied:
      // 100 and 103 give 101.
      px[1] = static_cast<T>((p[c] + up[c - 1]) >> 1);
      px[rowC] = static_cast<T>((p[c - 1] + p[c + 1]) >> 1);
      px[colC] = static_cast<T>((up[c] + dn[c]) >> 1);
    };
    // Starting at an even column ties the parity of c to the colour order of the row, on which the
    // paired loops below rely.
    int64_t c = 2;
    const int64_t end = width - 2;
#ifdef CX_DEMOSAIC_X86
    // The run-time step has no vector form here and takes the scalar loops for the whole row.
    if constexpr (kStep == 3 || kStep == 4) {
      if (simd >= kDemosaicSimdAvx2) {
        // Returns the first column it did not write, and the scalar loops carry on from there.
        // That column has to be even, or green and coloured sites would be swapped. The last flag
        // tells whether the row's coloured sites are red.
        c = avx2::BilinearRow<kStep, T>(p, up, dn, o, c, width, greenEven, rowC == 2);
      } else if (simd == kDemosaicSimdSsse3) {
        c = ssse3::BilinearRow<kStep, T>(p, up, dn, o, c, width, greenEven, rowC == 2);
      }
    }
#endif
    if (greenEven) {
      for (; c + 1 < end; c += 2) {
        greenSite(c);
        rbSite(c + 1);
      }
      // An odd number of remaining columns leaves one at an even position without a partner.
      if (c < end) greenSite(c);
    } else {
      for (; c + 1 < end; c += 2) {
        rbSite(c);
        greenSite(c + 1);
      }
      if (c < end) rbSite(c);
    }
  }
}

template <class T>
void Bilinear(int32_t phase, int32_t width, int32_t height, const T* raw, T* out, int32_t sampleBits, int32_t step,
              int64_t stride) {
  BilinearBand(phase, width, height, raw, out, sampleBits, step, stride, 0, height);
}

template <class T>
void BilinearBand(int32_t phase, int32_t width, int32_t height, const T* raw, T* out, int32_t sampleBits,
                  int32_t step, int64_t stride, int32_t firstRow, int32_t endRow) {
  // The ring and the interior cover disjoint pixels, so their order within
  // the rows does not matter.
  BorderRows(phase, raw, out, width, height, sampleBits, step, stride, firstRow, endRow);
  // With a side of 4 the ring already covers the whole frame, so there is no interior to fill.
  if (std::min(width, height) < 5) return;
  if (step == 3) {
    BilinearRows<T, 3>(phase, width, height, raw, out, step, stride, firstRow, endRow);
  } else if (step == 4) {
    BilinearRows<T, 4>(phase, width, height, raw, out, step, stride, firstRow, endRow);
  } else {
    BilinearRows<T, 0>(phase, width, height, raw, out, step, stride, firstRow, endRow);
  }
}

// One interior pixel of the VNG method: the plain loop, which the vector
// rows stand in for and which finishes every row they leave over.
template <class T>
inline void VngPixel(int32_t phase, const T* raw, T* out, int64_t w, int32_t r, int32_t c, int32_t maxv,
                     int64_t step, int64_t stride) {
  // The method reads up to two samples away in both directions, so (r, c) must be an interior
  // pixel.
  const T* s = raw + r * w + c;
  auto P = [&](int32_t dy, int32_t dx) -> int32_t { return s[dy * w + dx]; };
  auto H = [](int32_t d) { return Abs(d) >> 1; };
  const int32_t k = BayerColourAt(phase, r, c);
  const int32_t p0 = P(0, 0);
  // Eight directional gradients, each a sum of differences between samples of equal colour. The
  // total weight is four in each: two full and four halved differences, or four full ones for the
  // diagonals of a green pixel. This makes them comparable with one another and limits them to
  // four times the largest sample.
  int32_t g[8];
  // N, E, S, W
  g[0] = Abs(P(-1, 0) - P(1, 0)) + Abs(P(-2, 0) - p0) + H(P(-1, -1) - P(1, -1)) + H(P(-1, 1) - P(1, 1)) +
         H(P(-2, -1) - P(0, -1)) + H(P(-2, 1) - P(0, 1));
  g[1] = Abs(P(0, 1) - P(0, -1)) + Abs(P(0, 2) - p0) + H(P(-1, 1) - P(-1, -1)) + H(P(1, 1) - P(1, -1)) +
         H(P(-1, 2) - P(-1, 0)) + H(P(1, 2) - P(1, 0));
  g[2] = Abs(P(1, 0) - P(-1, 0)) + Abs(P(2, 0) - p0) + H(P(1, 1) - P(-1, 1)) + H(P(1, -1) - P(-1, -1)) +
         H(P(2, 1) - P(0, 1)) + H(P(2, -1) - P(0, -1));
  g[3] = Abs(P(0, -1) - P(0, 1)) + Abs(P(0, -2) - p0) + H(P(1, -1) - P(1, 1)) + H(P(-1, -1) - P(-1, 1)) +
         H(P(1, -2) - P(1, 0)) + H(P(-1, -2) - P(-1, 0));
  if (k != 1) {
    // NE, SE, SW, NW of a red or blue pixel
    g[4] = Abs(P(-1, 1) - P(1, -1)) + Abs(P(-2, 2) - p0) + H(P(-1, 0) - P(0, -1)) + H(P(0, 1) - P(1, 0)) +
           H(P(-2, 1) - P(-1, 0)) + H(P(-1, 2) - P(0, 1));
    g[5] = Abs(P(1, 1) - P(-1, -1)) + Abs(P(2, 2) - p0) + H(P(0, 1) - P(-1, 0)) + H(P(1, 0) - P(0, -1)) +
           H(P(1, 2) - P(0, 1)) + H(P(2, 1) - P(1, 0));
    g[6] = Abs(P(1, -1) - P(-1, 1)) + Abs(P(2, -2) - p0) + H(P(1, 0) - P(0, 1)) + H(P(0, -1) - P(-1, 0)) +
           H(P(2, -1) - P(1, 0)) + H(P(1, -2) - P(0, -1));
    g[7] = Abs(P(-1, -1) - P(1, 1)) + Abs(P(-2, -2) - p0) + H(P(0, -1) - P(1, 0)) + H(P(-1, 0) - P(0, 1)) +
           H(P(-1, -2) - P(0, -1)) + H(P(-2, -1) - P(-1, 0));
  } else {
    // The diagonal neighbours of a green pixel are green themselves, and the other two pairs
    // compare red with red and blue with blue.
    g[4] = Abs(P(-1, 1) - P(1, -1)) + Abs(P(-2, 2) - p0) + Abs(P(-2, 1) - P(0, -1)) + Abs(P(-1, 2) - P(1, 0));
    g[5] = Abs(P(1, 1) - P(-1, -1)) + Abs(P(2, 2) - p0) + Abs(P(1, 2) - P(-1, 0)) + Abs(P(2, 1) - P(0, -1));
    g[6] = Abs(P(1, -1) - P(-1, 1)) + Abs(P(2, -2) - p0) + Abs(P(2, -1) - P(0, 1)) + Abs(P(1, -2) - P(-1, 0));
    g[7] = Abs(P(-1, -1) - P(1, 1)) + Abs(P(-2, -2) - p0) + Abs(P(-1, -2) - P(1, 0)) + Abs(P(-2, -1) - P(0, 1));
  }
  int32_t gmin = g[0], gmax = g[0];
  for (int32_t i = 1; i < 8; ++i) {
    gmin = std::min(gmin, g[i]);
    gmax = std::max(gmax, g[i]);
  }
  // A direction counts as smooth when its gradient is at most this value. With a smallest gradient
  // of 10 and a largest of 100 the threshold is 10 + 50 = 60. The smallest always passes, so n is
  // at least 1 and the divisions below are defined. In a flat area all eight pass.
  const int32_t thr = gmin + gmax / 2;
  int32_t n = 0;
  // Sums of the three estimates: a = own colour (k, or green at a green
  // pixel), b and d as listed per kind below.
  int32_t sa = 0, sb = 0, sd = 0;
  if (k != 1) {
    // a = k, b = green, d = other colour
    if (g[0] <= thr) { ++n; sa += (p0 + P(-2, 0)) >> 1; sb += P(-1, 0); sd += (P(-1, -1) + P(-1, 1)) >> 1; }
    // Each accepted direction adds one estimate to all three sums, so they stay comparable. An
    // estimate averages the samples of its colour that lie on that side of the pixel.
    if (g[1] <= thr) { ++n; sa += (p0 + P(0, 2)) >> 1; sb += P(0, 1); sd += (P(-1, 1) + P(1, 1)) >> 1; }
    if (g[2] <= thr) { ++n; sa += (p0 + P(2, 0)) >> 1; sb += P(1, 0); sd += (P(1, -1) + P(1, 1)) >> 1; }
    if (g[3] <= thr) { ++n; sa += (p0 + P(0, -2)) >> 1; sb += P(0, -1); sd += (P(-1, -1) + P(1, -1)) >> 1; }
    if (g[4] <= thr) {
      ++n; sa += (p0 + P(-2, 2)) >> 1; sb += (P(-2, 1) + P(0, 1) + P(-1, 0) + P(-1, 2)) >> 2; sd += P(-1, 1);
    }
    if (g[5] <= thr) {
      ++n; sa += (p0 + P(2, 2)) >> 1; sb += (P(0, 1) + P(2, 1) + P(1, 0) + P(1, 2)) >> 2; sd += P(1, 1);
    }
    if (g[6] <= thr) {
      ++n; sa += (p0 + P(2, -2)) >> 1; sb += (P(0, -1) + P(2, -1) + P(1, -2) + P(1, 0)) >> 2; sd += P(1, -1);
    }
    if (g[7] <= thr) {
      ++n; sa += (p0 + P(-2, -2)) >> 1; sb += (P(-2, -1) + P(0, -1) + P(-1, -2) + P(-1, 0)) >> 2;
      sd += P(-1, -1);
    }
    T* px = out + r * stride + static_cast<int64_t>(c) * step;
    px[k] = static_cast<T>(p0);
    // The mean difference between the colours is added to the measured sample. With p0 = 100, sa =
    // 200, sb = 230 and n = 2 the green is 100 + 30 / 2 = 115. The division cuts toward zero,
    // which DivTrunc has to reproduce for the vector rows to agree, and the sum can leave the
    // sample range, so it is clamped.
    px[1] = static_cast<T>(Clamp(p0 + (sb - sa) / n, maxv));
    px[2 - k] = static_cast<T>(Clamp(p0 + (sd - sa) / n, maxv));
  } else {
    // a = green, b = row colour X, d = column colour Y
    if (g[0] <= thr) {
      // The direct neighbours of a green pixel differ by axis: those to the left and right have
      // colour X, those above and below colour Y. Vertical directions thus read Y directly and
      // average four samples for X, and horizontal directions do the reverse.
      ++n; sa += (p0 + P(-2, 0)) >> 1; sd += P(-1, 0); sb += (P(0, -1) + P(0, 1) + P(-2, -1) + P(-2, 1)) >> 2;
    }
    if (g[1] <= thr) {
      ++n; sa += (p0 + P(0, 2)) >> 1; sb += P(0, 1); sd += (P(-1, 0) + P(1, 0) + P(-1, 2) + P(1, 2)) >> 2;
    }
    if (g[2] <= thr) {
      ++n; sa += (p0 + P(2, 0)) >> 1; sd += P(1, 0); sb += (P(0, -1) + P(0, 1) + P(2, -1) + P(2, 1)) >> 2;
    }
    if (g[3] <= thr) {
      ++n; sa += (p0 + P(0, -2)) >> 1; sb += P(0, -1); sd += (P(-1, 0) + P(1, 0) + P(-1, -2) + P(1, -2)) >> 2;
    }
    // On a diagonal the neighbour is green, so it serves as the green estimate without averaging.
    if (g[4] <= thr) { ++n; sa += P(-1, 1); sb += (P(-2, 1) + P(0, 1)) >> 1; sd += (P(-1, 0) + P(-1, 2)) >> 1; }
    if (g[5] <= thr) { ++n; sa += P(1, 1); sb += (P(0, 1) + P(2, 1)) >> 1; sd += (P(1, 0) + P(1, 2)) >> 1; }
    if (g[6] <= thr) { ++n; sa += P(1, -1); sb += (P(0, -1) + P(2, -1)) >> 1; sd += (P(1, -2) + P(1, 0)) >> 1; }
    if (g[7] <= thr) {
      ++n; sa += P(-1, -1); sb += (P(-2, -1) + P(0, -1)) >> 1; sd += (P(-1, -2) + P(-1, 0)) >> 1;
    }
    // The sample to the right has the row colour, which decides which output channel gets sb.
    const int32_t x = BayerColourAt(phase, r, c + 1);
    T* px = out + r * stride + static_cast<int64_t>(c) * step;
    px[1] = static_cast<T>(p0);
    px[x] = static_cast<T>(Clamp(p0 + (sb - sa) / n, maxv));
    px[2 - x] = static_cast<T>(Clamp(p0 + (sd - sa) / n, maxv));
  }
}

// Interior rows firstRow .. endRow - 1 of the VNG method; kStep as in
// BilinearRows.
template <class T, int kStep>
void VngRows(int32_t phase, int32_t width, int32_t height, const T* raw, T* out, int32_t maxv, int32_t runtimeStep,
             int64_t stride, int32_t firstRow, int32_t endRow) {
  const int64_t w = width;
  const int64_t step = kStep ? kStep : runtimeStep;
  [[maybe_unused]] const int simd = SimdLevel();
  for (int32_t r = std::max(firstRow, 2); r < std::min(endRow, height - 2); ++r) {
    const T* p = raw + r * w;
    T* o = out + r * stride;
    int32_t c = 2;
#ifdef CX_DEMOSAIC_X86
    const bool greenEven = BayerColourAt(phase, r, 0) == 1;
    // Tells the vector row whether the coloured sites of this row are red, colour 2, or blue.
    const bool redRow = BayerColourAt(phase, r, greenEven ? 1 : 0) == 2;
    if (simd >= kDemosaicSimdAvx512) {
      // Returns the first column left undone. Unlike the bilinear rows this also serves the
      // run-time step, which is passed along.
      c = static_cast<int32_t>(avx512::VngRow<kStep, T>(p, w, o, c, width, maxv, greenEven, redRow, step));
    } else if (simd == kDemosaicSimdAvx2) {
      c = static_cast<int32_t>(avx2::VngRow<kStep, T>(p, w, o, c, width, maxv, greenEven, redRow, step));
    } else if (simd == kDemosaicSimdSsse3) {
      c = static_cast<int32_t>(ssse3::VngRow<kStep, T>(p, w, o, c, width, maxv, greenEven, redRow, step));
    }
#endif
    // VngPixel looks up the colour for itself, so this loop can resume at a column of either
    // parity.
    for (; c < width - 2; ++c) VngPixel(phase, raw, out, w, r, c, maxv, step, stride);
  }
}

template <class T>
void Vng(int32_t phase, int32_t width, int32_t height, const T* raw, T* out, int32_t sampleBits, int32_t step,
         int64_t stride) {
  VngBand(phase, width, height, raw, out, sampleBits, step, stride, 0, height);
}

template <class T>
void VngBand(int32_t phase, int32_t width, int32_t height, const T* raw, T* out, int32_t sampleBits, int32_t step,
             int64_t stride, int32_t firstRow, int32_t endRow) {
  // Every value comes from raw samples only, so bands are independent.
  BorderRows(phase, raw, out, width, height, sampleBits, step, stride, firstRow, endRow);
  if (std::min(width, height) < 5) return;
  const int32_t maxv = static_cast<int32_t>((1u << sampleBits) - 1u);
  if (step == 3) {
    VngRows<T, 3>(phase, width, height, raw, out, maxv, step, stride, firstRow, endRow);
  } else if (step == 4) {
    VngRows<T, 4>(phase, width, height, raw, out, maxv, step, stride, firstRow, endRow);
  } else {
    VngRows<T, 0>(phase, width, height, raw, out, maxv, step, stride, firstRow, endRow);
  }
}

// The plain three passes over the whole frame, as the method reads; used
// when the vector paths are capped off, and the reference for the sweep.
template <class T>
void PpgPlain(int32_t phase, int32_t width, int32_t height, const T* raw, T* out, int32_t sampleBits, int32_t step,
              int64_t stride) {
  // This has to come first: passes 2 and 3 read green values of ring pixels from the output, for
  // example column 1 when c is 2.
  Border(phase, raw, out, width, height, sampleBits, step, stride);
  if (std::min(width, height) < 5) return;
  const int32_t maxv = static_cast<int32_t>((1u << sampleBits) - 1u);
  const int64_t w = width;
  auto at = [&](int32_t r, int32_t c) -> T* { return out + r * stride + static_cast<int64_t>(c) * step; };

  // Pass 1: green at red and blue pixels.
  for (int32_t r = 2; r < height - 2; ++r) {
    for (int32_t c = 2; c < width - 2; ++c) {
      const T* s = raw + r * w + c;
      auto P = [&](int32_t dy, int32_t dx) -> int32_t { return s[dy * w + dx]; };
      const int32_t k = BayerColourAt(phase, r, c);
      const int32_t p0 = P(0, 0);
      T* px = at(r, c);
      if (k == 1) {
        px[1] = static_cast<T>(p0);
        continue;
      }
      // Twice the change of the pixel's own colour on that side, plus the change of green across
      // the pixel. North and south share the green part, as do east and west, so within a pair the
      // own colour decides.
      const int32_t dN = 2 * Abs(P(-2, 0) - p0) + Abs(P(-1, 0) - P(1, 0));
      const int32_t dE = 2 * Abs(P(0, 2) - p0) + Abs(P(0, -1) - P(0, 1));
      const int32_t dW = 2 * Abs(P(0, -2) - p0) + Abs(P(0, -1) - P(0, 1));
      const int32_t dS = 2 * Abs(P(2, 0) - p0) + Abs(P(-1, 0) - P(1, 0));
      // The strict comparisons keep the earlier direction on a tie, in the order north, east,
      // west, south. PpgGreenAt must use the same order to give the same greens.
      int32_t uy = -1, ux = 0, best = dN;
      if (dE < best) { best = dE; uy = 0; ux = 1; }
      if (dW < best) { best = dW; uy = 0; ux = -1; }
      if (dS < best) { best = dS; uy = 1; ux = 0; }
      // Green leans on the nearest sample in the chosen direction and is corrected by the slope of
      // the pixel's own colour. With near green 100, opposite green 104, own sample 90 and 82 two
      // pixels away it is (300 + 90 + 104 - 82) / 4 = 103. The result can be negative or too
      // large, so it is clamped.
      const int64_t v = (3 * P(uy, ux) + p0 + P(-uy, -ux) - P(2 * uy, 2 * ux)) / 4;
      px[1] = static_cast<T>(Clamp(v, maxv));
      px[k] = static_cast<T>(p0);
    }
  }
  // Reads finished greens from the output, so pass 1 must have covered the whole frame before this
  // is used.
  auto G = [&](int32_t r, int32_t c) -> int64_t { return at(r, c)[1]; };

  // Pass 2: red and blue at green pixels.
  for (int32_t r = 2; r < height - 2; ++r) {
    for (int32_t c = 2; c < width - 2; ++c) {
      if (BayerColourAt(phase, r, c) != 1) continue;
      const T* s = raw + r * w + c;
      auto P = [&](int32_t dy, int32_t dx) -> int64_t { return s[dy * w + dx]; };
      const int32_t x = BayerColourAt(phase, r, c + 1);
      T* px = at(r, c);
      // The row neighbours supply colour X and the column neighbours colour Y. Green is measured
      // here and interpolated at the neighbours, and its course guides the transit.
      px[x] = static_cast<T>(Clamp(HueTransit(G(r, c - 1), P(0, 0), G(r, c + 1), P(0, -1), P(0, 1)), maxv));
      px[2 - x] = static_cast<T>(Clamp(HueTransit(G(r - 1, c), P(0, 0), G(r + 1, c), P(-1, 0), P(1, 0)), maxv));
    }
  }

  // Pass 3: the other colour at red and blue pixels.
  for (int32_t r = 2; r < height - 2; ++r) {
    for (int32_t c = 2; c < width - 2; ++c) {
      const int32_t k = BayerColourAt(phase, r, c);
      if (k == 1) continue;
      const T* s = raw + r * w + c;
      auto P = [&](int32_t dy, int32_t dx) -> int64_t { return s[dy * w + dx]; };
      auto A = [](int64_t v) { return v < 0 ? -v : v; };
      const int64_t g0 = G(r, c);
      // Measures the change along one diagonal using the own colour, the opposite colour and the
      // greens of pass 1. The smaller sum marks the direction of an edge, and a tie goes to the NE
      // diagonal.
      const int64_t dNE = A(P(-2, 2) - P(0, 0)) + A(P(0, 0) - P(2, -2)) + A(P(-1, 1) - P(1, -1)) +
                          A(g0 - G(r + 1, c - 1)) + A(G(r - 1, c + 1) - g0);
      const int64_t dNW = A(P(0, 0) - P(2, 2)) + A(P(-2, -2) - P(0, 0)) + A(P(-1, -1) - P(1, 1)) +
                          A(g0 - G(r + 1, c + 1)) + A(G(r - 1, c - 1) - g0);
      int64_t v;
      if (dNW < dNE) {
        v = HueTransit(G(r - 1, c - 1), g0, G(r + 1, c + 1), P(-1, -1), P(1, 1));
      } else {
        v = HueTransit(G(r - 1, c + 1), g0, G(r + 1, c - 1), P(-1, 1), P(1, -1));
      }
      // Only raw samples and greens are read in passes 2 and 3, so neither depends on the other.
      // That is what allows the sweep to do both in one go.
      at(r, c)[2 - k] = static_cast<T>(Clamp(v, maxv));
    }
  }
}

// PPG as one sweep down the frame: pass 1 of row i, then passes 2 and 3 of
// row i - 1, which read pass 1's greens of rows i - 2 to i only. Those
// greens live in three rows on the stack instead of in the output image, so
// the frame is done in strips of columns (each with its greens one column
// beyond either side, the ring's from the border pass); every pixel gets the
// values of the three whole-frame passes.
constexpr int32_t kPpgStrip = 1024;

// Repeats the calculation of pass 1 for a single red or blue pixel and returns the green instead
// of storing it. The two must stay identical, or the sweep and the plain passes would give
// different images. The sample pointer must have two samples on each side.
template <class T>
inline int32_t PpgGreenAt(const T* s, int64_t w, int32_t maxv) {
  auto P = [&](int32_t dy, int32_t dx) -> int32_t { return s[dy * w + dx]; };
  const int32_t p0 = P(0, 0);
  const int32_t dN = 2 * Abs(P(-2, 0) - p0) + Abs(P(-1, 0) - P(1, 0));
  const int32_t dE = 2 * Abs(P(0, 2) - p0) + Abs(P(0, -1) - P(0, 1));
  const int32_t dW = 2 * Abs(P(0, -2) - p0) + Abs(P(0, -1) - P(0, 1));
  const int32_t dS = 2 * Abs(P(2, 0) - p0) + Abs(P(-1, 0) - P(1, 0));
  int32_t uy = -1, ux = 0, best = dN;
  if (dE < best) { best = dE; uy = 0; ux = 1; }
  if (dW < best) { best = dW; uy = 0; ux = -1; }
  if (dS < best) { best = dS; uy = 1; ux = 0; }
  return Clamp((3 * P(uy, ux) + p0 + P(-uy, -ux) - P(2 * uy, 2 * ux)) / 4, maxv);
}

template <class T, int kStep>
void PpgSweep(int32_t phase, int32_t width, int32_t height, const T* raw, T* out, int32_t maxv, int32_t runtimeStep,
              int64_t stride, int32_t firstRow, int32_t endRow) {
  const int64_t w = width;
  const int64_t step = kStep ? kStep : runtimeStep;
  [[maybe_unused]] const int simd = SimdLevel();
  // Greens are kept in 16 bits for both sample types. The two extra entries hold the columns just
  // left and right of the strip, which the colour step reads.
  uint16_t rows[3][kPpgStrip + 2];
  int32_t colourOf[2][2];
  for (int32_t pr = 0; pr < 2; ++pr)
    for (int32_t pc = 0; pc < 2; ++pc) colourOf[pr][pc] = BayerColourAt(phase, pr, pc);
  // The border pass's green of a ring pixel, computed rather than read from
  // the output: a band's neighbour may be writing that row.
  auto outGreen = [&](int32_t r, int32_t c) -> uint16_t {
    // Starts from zero because BorderPixel leaves a colour without samples as it was.
    int32_t px[3] = {0, 0, 0};
    BorderPixel(colourOf, raw, width, height, maxv, r, c, px);
    return static_cast<uint16_t>(px[1]);
  };
  // Colour is written for interior rows only, but greens are needed for this row as well.
  const int32_t lastColourRow = std::min(endRow, height - 2);  // one past
  // Strips start at columns 2, 1026 and so on, all even, so each begins at the same position of
  // the colour pattern.
  for (int32_t x0 = 2; x0 < width - 2; x0 += kPpgStrip) {
    const int32_t x1 = std::min(x0 + kPpgStrip, width - 2);
    const int64_t g0 = x0 - 1;  // the column of entry 0 of a row of greens
    // Any three consecutive rows have different remainders by 3, so the rows above, at and below
    // the current one coexist, and a new row replaces the one three above it.
    auto greens = [&](int32_t r) { return rows[r % 3]; };
    // Greens of row r, columns x0 - 1 to x1.
    auto fillGreens = [&](int32_t r) {
      uint16_t* g = greens(r);
      // No pixel of a ring row has the two samples above and below that PpgGreenAt reads, so the
      // border averages are used throughout.
      if (r < 2 || r >= height - 2) {
        for (int32_t c = x0 - 1; c <= x1; ++c) g[c - g0] = outGreen(r, c);
        return;
      }
      const T* p = raw + r * w;
      const bool greenEven = BayerColourAt(phase, r, 0) == 1;
      auto one = [&](int32_t c) {
        // At the first and last strip the extra columns are 1 and width - 2, which belong to the
        // ring.
        if (c < 2 || c >= width - 2) {
          g[c - g0] = outGreen(r, c);
        } else {
          // A column is green when its parity matches that of the row's green sites; the stored
          // value is then the raw sample itself.
          const bool isGreen = ((c & 1) == 0) == greenEven;
          g[c - g0] = static_cast<uint16_t>(isGreen ? p[c] : PpgGreenAt(p + c, w, maxv));
        }
      };
      // The column left of the strip may be a ring column, so it is done alone before the vector
      // code starts at the even column x0.
      one(x0 - 1);
      int64_t c = x0;
#ifdef CX_DEMOSAIC_X86
      if (simd >= kDemosaicSimdAvx512) {
        c = avx512::PpgGreenRow(p, w, g, g0, c, x1, maxv, greenEven);
      } else if (simd == kDemosaicSimdAvx2) {
        c = avx2::PpgGreenRow(p, w, g, g0, c, x1, maxv, greenEven);
      } else if (simd == kDemosaicSimdSsse3) {
        c = ssse3::PpgGreenRow(p, w, g, g0, c, x1, maxv, greenEven);
      }
#endif
      // Runs up to and including x1, the extra column on the right, whatever the vector row left
      // over.
      for (; c <= x1; ++c) one(static_cast<int32_t>(c));
    };
    // Passes 2 and 3 of interior row r, columns x0 to x1 - 1.
    auto colourRow = [&](int32_t r) {
      const T* p = raw + r * w;
      T* o = out + r * stride;
      // The greens of the rows above and below must have been filled already, which the loop at
      // the end of the strip sees to.
      const uint16_t* gu = greens(r - 1);
      const uint16_t* gm = greens(r);
      const uint16_t* gd = greens(r + 1);
      const bool greenEven = BayerColourAt(phase, r, 0) == 1;
      const int32_t rowC = BayerColourAt(phase, r, greenEven ? 1 : 0);
      int64_t c = x0;
#ifdef CX_DEMOSAIC_X86
      if (simd >= kDemosaicSimdAvx512) {
        c = avx512::PpgColourRow<kStep, T>(p, w, gu, gm, gd, g0, o, c, x1, maxv, greenEven, rowC == 2, step);
      } else if (simd == kDemosaicSimdAvx2) {
        c = avx2::PpgColourRow<kStep, T>(p, w, gu, gm, gd, g0, o, c, x1, maxv, greenEven, rowC == 2, step);
      } else if (simd == kDemosaicSimdSsse3) {
        c = ssse3::PpgColourRow<kStep, T>(p, w, gu, gm, gd, g0, o, c, x1, maxv, greenEven, rowC == 2, step);
      }
#endif
      for (; c < x1; ++c) {
        const T* s = p + c;
        auto P = [&](int32_t dy, int32_t dx) -> int64_t { return s[dy * w + dx]; };
        // Entry c - g0 belongs to column c, so an offset of -1 or 1 stays in the row even at the
        // edges of the strip.
        auto G = [&](const uint16_t* row, int32_t dx) -> int64_t { return row[c - g0 + dx]; };
        T* px = o + c * step;
        const bool isGreen = ((c & 1) == 0) == greenEven;
        if (isGreen) {
          px[1] = static_cast<T>(P(0, 0));
          px[rowC] = static_cast<T>(Clamp(HueTransit(G(gm, -1), P(0, 0), G(gm, 1), P(0, -1), P(0, 1)), maxv));
          px[2 - rowC] = static_cast<T>(Clamp(HueTransit(G(gu, 0), P(0, 0), G(gd, 0), P(-1, 0), P(1, 0)), maxv));
        } else {
          auto A = [](int64_t v) { return v < 0 ? -v : v; };
          const int64_t gc = G(gm, 0);
          const int64_t dNE = A(P(-2, 2) - P(0, 0)) + A(P(0, 0) - P(2, -2)) + A(P(-1, 1) - P(1, -1)) +
                              A(gc - G(gd, -1)) + A(G(gu, 1) - gc);
          const int64_t dNW = A(P(0, 0) - P(2, 2)) + A(P(-2, -2) - P(0, 0)) + A(P(-1, -1) - P(1, 1)) +
                              A(gc - G(gd, 1)) + A(G(gu, -1) - gc);
          // Same choice as in pass 3, with ties going to the NE diagonal.
          const int64_t v = dNW < dNE ? HueTransit(G(gu, -1), gc, G(gd, 1), P(-1, -1), P(1, 1))
                                      : HueTransit(G(gu, 1), gc, G(gd, -1), P(-1, 1), P(1, -1));
          px[rowC] = static_cast<T>(P(0, 0));
          // The green goes to the output only now, at the pixel's own turn; its neighbours take it
          // from the rows on the stack.
          px[1] = static_cast<T>(gc);
          px[2 - rowC] = static_cast<T>(Clamp(v, maxv));
        }
      }
    };
    // Begins one row above the first coloured row and ends one row below the last. For rows 10 to
    // 19 the greens of rows 9 to 20 are computed, and row 10 is coloured once row 11 is ready.
    // Rows 9 and 20 are worked out afresh from the raw samples, so bands can run in any order or
    // at the same time.
    for (int32_t i = std::max(firstRow, 2) - 1; i <= lastColourRow; ++i) {
      fillGreens(i);
      if (i - 1 >= std::max(firstRow, 2)) colourRow(i - 1);
    }
  }
}

template <class T>
void Ppg(int32_t phase, int32_t width, int32_t height, const T* raw, T* out, int32_t sampleBits, int32_t step,
         int64_t stride) {
  // Both branches give the same pixels. PpgBand itself uses the sweep at the scalar level too,
  // with its plain loops.
  if (SimdLevel() == kDemosaicSimdScalar) {
    PpgPlain(phase, width, height, raw, out, sampleBits, step, stride);
    return;
  }
  PpgBand(phase, width, height, raw, out, sampleBits, step, stride, 0, height);
}

template <class T>
void PpgBand(int32_t phase, int32_t width, int32_t height, const T* raw, T* out, int32_t sampleBits, int32_t step,
             int64_t stride, int32_t firstRow, int32_t endRow) {
  BorderRows(phase, raw, out, width, height, sampleBits, step, stride, firstRow, endRow);
  // The ring has been written at this point and covers a frame whose shorter side is 4; with fewer
  // there is no output.
  if (std::min(width, height) < 5) return;
  const int32_t maxv = static_cast<int32_t>((1u << sampleBits) - 1u);
  if (step == 3) {
    PpgSweep<T, 3>(phase, width, height, raw, out, maxv, step, stride, firstRow, endRow);
  } else if (step == 4) {
    PpgSweep<T, 4>(phase, width, height, raw, out, maxv, step, stride, firstRow, endRow);
  } else {
    PpgSweep<T, 0>(phase, width, height, raw, out, maxv, step, stride, firstRow, endRow);
  }
}

// The template bodies are in this file, so the two sample types are instantiated here for callers
// that see only the declarations.
#define CX_DEMOSAIC_INSTANTIATE(T)                                                                             \
  template void Border<T>(int32_t, const T*, T*, int32_t, int32_t, int32_t, int32_t, int64_t);                 \
  template void Bilinear<T>(int32_t, int32_t, int32_t, const T*, T*, int32_t, int32_t, int64_t);               \
  template void BilinearBand<T>(int32_t, int32_t, int32_t, const T*, T*, int32_t, int32_t, int64_t, int32_t,     \
                                int32_t);                                                                      \
  template void Vng<T>(int32_t, int32_t, int32_t, const T*, T*, int32_t, int32_t, int64_t);                    \
  template void VngBand<T>(int32_t, int32_t, int32_t, const T*, T*, int32_t, int32_t, int64_t, int32_t, int32_t); \
  template void Ppg<T>(int32_t, int32_t, int32_t, const T*, T*, int32_t, int32_t, int64_t);                    \
  template void PpgBand<T>(int32_t, int32_t, int32_t, const T*, T*, int32_t, int32_t, int64_t, int32_t, int32_t);
CX_DEMOSAIC_INSTANTIATE(uint8_t)
CX_DEMOSAIC_INSTANTIATE(uint16_t)
#undef CX_DEMOSAIC_INSTANTIATE

}  // namespace demosaic_detail

using namespace demosaic_detail;

int DemosaicLimitSimd(int limit) {
#ifdef CX_DEMOSAIC_X86
  // The limit is shared by the whole process and affects later calls from any thread. The braces
  // give std::clamp three arguments of the same type.
  g_simdLimit.store(std::clamp(limit, int{kDemosaicSimdScalar}, int{kDemosaicSimdAvx512}));
#else
  (void)limit;
#endif
  // Returns the level now in effect, which is lower than the limit when the processor cannot do
  // more.
  return SimdLevel();
}

// Writes just the two-pixel ring and leaves the interior of out alone. The row stride follows from
// the width and step through DemosaicStride.
void DemosaicBorder(int32_t phase, const uint8_t* raw, uint8_t* out, int32_t width, int32_t height,
                    int32_t sampleBits, int32_t step) {
  Border(phase, raw, out, width, height, sampleBits, step, DemosaicStride(width, step));
}
void DemosaicBorder(int32_t phase, const uint16_t* raw, uint16_t* out, int32_t width, int32_t height,
                    int32_t sampleBits, int32_t step) {
  Border(phase, raw, out, width, height, sampleBits, step, DemosaicStride(width, step));
}
// Processes the whole frame, ring included, in a single call. The raw and output buffers must not
// overlap, because the interior rows declare them restrict.
void DemosaicBilinear(int32_t phase, int32_t width, int32_t height, const uint8_t* raw, uint8_t* out,
                      int32_t sampleBits, int32_t step) {
  Bilinear(phase, width, height, raw, out, sampleBits, step, DemosaicStride(width, step));
}
void DemosaicBilinear(int32_t phase, int32_t width, int32_t height, const uint16_t* raw, uint16_t* out,
                      int32_t sampleBits, int32_t step) {
  Bilinear(phase, width, height, raw, out, sampleBits, step, DemosaicStride(width, step));
}
// Needs no earlier call to DemosaicBorder, as the ring is part of the work.
void DemosaicVng(int32_t phase, int32_t width, int32_t height, const uint8_t* raw, uint8_t* out,
                 int32_t sampleBits, int32_t step) {
  Vng(phase, width, height, raw, out, sampleBits, step, DemosaicStride(width, step));
}
void DemosaicVng(int32_t phase, int32_t width, int32_t height, const uint16_t* raw, uint16_t* out,
                 int32_t sampleBits, int32_t step) {
  Vng(phase, width, height, raw, out, sampleBits, step, DemosaicStride(width, step));
}
// The path depends on the SIMD level at the time of the call, but the image does not.
void DemosaicPpg(int32_t phase, int32_t width, int32_t height, const uint8_t* raw, uint8_t* out,
                 int32_t sampleBits, int32_t step) {
  Ppg(phase, width, height, raw, out, sampleBits, step, DemosaicStride(width, step));
}
void DemosaicPpg(int32_t phase, int32_t width, int32_t height, const uint16_t* raw, uint16_t* out,
                 int32_t sampleBits, int32_t step) {
  Ppg(phase, width, height, raw, out, sampleBits, step, DemosaicStride(width, step));
}
