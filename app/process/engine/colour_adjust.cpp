#include "app/process/engine/colour_adjust.h"

#include <algorithm>
#include <cmath>
#include <immintrin.h>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "app/process/engine/bgr_simd.h"
#include "app/process/engine/colour_models.h"
#include "app/process/engine/cpu_paths.h"
#include "app/process/engine/dib_access.h"
#include "app/process/engine/dib_basic.h"
#include "app/process/engine/pixel_maps.h"

using cx::process::DibAccess;
using cx::process::OpenDib;

namespace {

using Table = uint8_t[256];

bool Indexed(const DibAccess& a) { return a.bitCount <= 8; }

uint8_t ClampByte(int64_t v) { return uint8_t(std::clamp<int64_t>(v, 0, 255)); }

// Byte of a channel number inside a blue, green, red triple; -1 for others.
int ChannelOffset(int channel) {
  switch (channel) {
    case kChannelRed: return 2;
    case kChannelGreen: return 1;
    case kChannelBlue: return 0;
    default: return -1;
  }
}

// Calls f(bgr) for every colour-table entry of an indexed image, or for every
// pixel of a 24-bit one (row padding left alone).
template <class F>
void ForEachColour(const DibAccess& a, F&& f) {
  if (Indexed(a)) {
    for (size_t i = 0; i < a.paletteEntries; ++i) f(a.palette + i * a.entrySize);
    return;
  }
  for (size_t y = 0; y < a.height; ++y) {
    uint8_t* p = a.MemoryRow(y);
    for (size_t x = 0; x < a.width; ++x, p += 3) f(p);
  }
}

// Every level through a 256-entry table: the blue, green and red of each
// table entry of an indexed image, every pixel byte of a 24-bit one.
void MapLevels(const DibAccess& a, const Table t) {
  if (Indexed(a)) cx::process::MapColourTable(a, t, t, t, false);
  else cx::process::MapPixels24(a, t, t, t);
}

// Each channel through its own table: table entries of an indexed image,
// pixels of a 24-bit one.
void MapChannels(const DibAccess& a, const Table blue, const Table green, const Table red) {
  if (Indexed(a)) cx::process::MapColourTable(a, blue, green, red, false);
  else cx::process::MapPixels24(a, blue, green, red);
}

// Adds `amount` to the three channels of every colour whose channel sum
// (before the change) passes `select`.
template <class Select>
void AddWhere(const DibAccess& a, int amount, Select select) {
  if (amount == 0) return;
  Table add;
  for (int i = 0; i < 256; ++i) add[i] = ClampByte(int64_t(i) + amount);
  if (Indexed(a)) {
    ForEachColour(a, [&](uint8_t* c) {
      if (!select(c[0] + c[1] + c[2])) return;
      uint8_t red = c[2], green = c[1], blue = c[0];
      AddClampedRgb(amount, &red, &green, &blue);
      c[0] = blue, c[1] = green, c[2] = red;
    });
    return;
  }
  ForEachColour(a, [&](uint8_t* c) {
    if (!select(c[0] + c[1] + c[2])) return;
    c[0] = add[c[0]];
    c[1] = add[c[1]];
    c[2] = add[c[2]];
  });
}

// A conversion of one colour in place that remembers recent results: it
// depends on the colour alone, and pictures repeat their colours a lot.
template <class F>
class CachedConversion {
 public:
  explicit CachedConversion(F& convert) : convert_(convert), slots_(size_t(1) << kBits, kEmpty) {}
  void operator()(uint8_t* p) {
    const uint32_t key = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    uint64_t& slot = slots_[(key * 0x9E3779B1u) >> (32 - kBits)];  // colour << 32 | result
    if ((slot >> 32) == key) {
      p[0] = uint8_t(slot);
      p[1] = uint8_t(slot >> 8);
      p[2] = uint8_t(slot >> 16);
      return;
    }
    convert_(p);
    slot = uint64_t(key) << 32 | uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
  }
  // Starts bringing in the slot of p's colour, for a call soon after.
  void Prefetch(const uint8_t* p) const {
    const uint32_t key = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    __builtin_prefetch(&slots_[(key * 0x9E3779B1u) >> (32 - kBits)]);
  }

 private:
  static constexpr int kBits = 16;
  static constexpr uint64_t kEmpty = ~uint64_t(0);
  F& convert_;
  std::vector<uint64_t> slots_;
};

// Calls convert(bgr) for every table entry or pixel, like ForEachColour, with
// recent results remembered on the 24-bit path.
template <class F>
void ConvertColours(const DibAccess& a, F&& convert) {
  if (Indexed(a)) {
    ForEachColour(a, convert);
    return;
  }
  CachedConversion<F> cached(convert);
  for (size_t y = 0; y < a.height; ++y) {
    uint8_t* p = a.MemoryRow(y);
    for (size_t x = 0; x < a.width; ++x, p += 3) cached(p);
  }
}

// Pixels of a row waiting for the one-pixel conversion (`one`, a
// CachedConversion): their remembered results are scattered over half a
// megabyte, so each slot is asked for when its pixel is found and read a
// few dozen pixels later.
template <class One>
class PendingPixels {
 public:
  explicit PendingPixels(One& one) : one_(one) {}
  ~PendingPixels() { Flush(); }
  void Add(uint8_t* p) {
    one_.Prefetch(p);
    pixels_[count_++] = p;
    if (count_ == kSize) Flush();
  }
  void Flush() {
    for (int i = 0; i < count_; ++i) one_(pixels_[i]);
    count_ = 0;
  }

 private:
  static constexpr int kSize = 32;
  One& one_;
  uint8_t* pixels_[kSize];
  int count_ = 0;
};

// After a store of sixteen pixels, the lanes set in `unsure` get back the
// bytes they had before it (`original`) and wait for the one-pixel
// conversion.
template <class Pending>
inline void RedoUnsureLanes(uint8_t* p, const uint8_t* original, uint32_t unsure, Pending& pending) {
  for (int lane = 0; unsure != 0 && lane < 16; ++lane) {
    if (!(unsure >> lane & 1)) continue;
    std::memcpy(p + 3 * lane, original + 3 * lane, 3);
    pending.Add(p + 3 * lane);
  }
}

// Hue shift (degrees), lightness and saturation changes (fractions) of the
// HLS adjustment.
struct HlsShift {
  double hue, lightness, saturation;
};

#define CX_AVX2 __attribute__((target("avx2"), always_inline)) inline

CX_AVX2 __m256d Sel(__m256d mask, __m256d yes, __m256d no) { return _mm256_blendv_pd(no, yes, mask); }

// One channel of the way back (HlsHueToChannel), rounded to a whole number.
CX_AVX2 __m256d HlsChannel4(__m256d m1, __m256d m2, __m256d h) {
  const __m256d zero = _mm256_setzero_pd(), c360 = _mm256_set1_pd(360.0), c60 = _mm256_set1_pd(60.0);
  const __m256d c240 = _mm256_set1_pd(240.0);
  h = Sel(_mm256_cmp_pd(h, c360, _CMP_GT_OQ), _mm256_sub_pd(h, c360),
          Sel(_mm256_cmp_pd(h, zero, _CMP_LT_OQ), _mm256_add_pd(h, c360), h));
  const __m256d lt60 = _mm256_cmp_pd(h, c60, _CMP_LT_OQ);
  const __m256d lt180 = _mm256_cmp_pd(h, _mm256_set1_pd(180.0), _CMP_LT_OQ);
  const __m256d lt240 = _mm256_cmp_pd(h, c240, _CMP_LT_OQ);
  // Both ramps divide (m2 - m1) x t by 60, with t = h or 240 - h.
  const __m256d t = Sel(lt60, h, _mm256_sub_pd(c240, h));
  const __m256d ramp = _mm256_add_pd(m1, _mm256_div_pd(_mm256_mul_pd(_mm256_sub_pd(m2, m1), t), c60));
  const __m256d v = Sel(lt60, ramp, Sel(lt180, m2, Sel(lt240, ramp, m1)));
  return _mm256_round_pd(_mm256_add_pd(_mm256_mul_pd(v, _mm256_set1_pd(255.0)), _mm256_set1_pd(0.5)),
                         _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
}

// The HLS adjustment of four pixels at a time: the same double arithmetic as
// RgbToHls, the shift and HlsToRgb, each branch computed for every lane and
// the lane's own choice kept, so every byte equals the one-pixel result.
// Returns how many pixels of the row it did (a multiple of 4).
__attribute__((target("avx2"))) size_t AdjustHlsRowAvx2(uint8_t* p, size_t width, const HlsShift& k) {
  const auto& unit = colour_models_detail::kUnit.v;
  const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1.0), two = _mm256_set1_pd(2.0);
  const __m256d half = _mm256_set1_pd(0.5), c60 = _mm256_set1_pd(60.0), c120 = _mm256_set1_pd(120.0);
  const __m256d c360 = _mm256_set1_pd(360.0), c255 = _mm256_set1_pd(255.0);
  const __m256d shift = _mm256_set1_pd(k.hue), lightScale = _mm256_set1_pd(1.0 + k.lightness);
  const bool satDown = k.saturation < 0;
  const __m256d satScale = _mm256_set1_pd(1.0 + k.saturation), satAdd = _mm256_set1_pd(k.saturation);
  size_t x = 0;
  for (; x + 4 <= width; x += 4, p += 12) {
    const __m256d b = _mm256_setr_pd(unit[p[0]], unit[p[3]], unit[p[6]], unit[p[9]]);
    const __m256d g = _mm256_setr_pd(unit[p[1]], unit[p[4]], unit[p[7]], unit[p[10]]);
    const __m256d r = _mm256_setr_pd(unit[p[2]], unit[p[5]], unit[p[8]], unit[p[11]]);
    const __m256d mx = _mm256_max_pd(r, _mm256_max_pd(g, b));
    const __m256d mn = _mm256_min_pd(r, _mm256_min_pd(g, b));
    const __m256d l = _mm256_mul_pd(_mm256_add_pd(mx, mn), half);
    const __m256d grey = _mm256_cmp_pd(mx, mn, _CMP_EQ_OQ);
    const __m256d d = _mm256_sub_pd(mx, mn);
    const __m256d low = _mm256_cmp_pd(l, half, _CMP_LT_OQ);
    const __m256d denom = Sel(low, _mm256_add_pd(mx, mn), _mm256_sub_pd(_mm256_sub_pd(two, mx), mn));
    __m256d sat = Sel(grey, zero, _mm256_div_pd(d, denom));
    const __m256d rMax = _mm256_cmp_pd(r, mx, _CMP_EQ_OQ), gMax = _mm256_cmp_pd(g, mx, _CMP_EQ_OQ);
    const __m256d num = Sel(rMax, _mm256_sub_pd(g, b), Sel(gMax, _mm256_sub_pd(b, r), _mm256_sub_pd(r, g)));
    const __m256d q = _mm256_div_pd(num, d);
    __m256d h = Sel(rMax, q, _mm256_add_pd(Sel(gMax, two, _mm256_set1_pd(4.0)), q));
    h = _mm256_mul_pd(h, c60);
    h = Sel(_mm256_cmp_pd(h, zero, _CMP_LT_OQ), _mm256_add_pd(h, c360),
            Sel(_mm256_cmp_pd(h, c360, _CMP_GT_OQ), _mm256_sub_pd(h, c360), h));
    h = _mm256_add_pd(Sel(grey, _mm256_set1_pd(-1.0), h), shift);
    const __m256d light = _mm256_min_pd(_mm256_max_pd(_mm256_mul_pd(l, lightScale), zero), one);
    sat = satDown ? _mm256_mul_pd(sat, satScale) : _mm256_add_pd(sat, satAdd);
    sat = _mm256_min_pd(_mm256_max_pd(sat, zero), one);
    const __m256d m2 = Sel(_mm256_cmp_pd(light, half, _CMP_LE_OQ), _mm256_mul_pd(light, _mm256_add_pd(one, sat)),
                           _mm256_sub_pd(_mm256_add_pd(light, sat), _mm256_mul_pd(light, sat)));
    const __m256d m1 = _mm256_sub_pd(_mm256_mul_pd(two, light), m2);
    const __m256d flat = _mm256_cmp_pd(sat, zero, _CMP_EQ_OQ);
    const __m256d greyOut = _mm256_add_pd(_mm256_mul_pd(light, c255), half);
    const __m256d outR = Sel(flat, greyOut, HlsChannel4(m1, m2, _mm256_add_pd(h, c120)));
    const __m256d outG = Sel(flat, greyOut, HlsChannel4(m1, m2, h));
    const __m256d outB = Sel(flat, greyOut, HlsChannel4(m1, m2, _mm256_sub_pd(h, c120)));
    alignas(32) double rr[4], gg[4], bb[4];
    _mm256_store_pd(rr, outR);
    _mm256_store_pd(gg, outG);
    _mm256_store_pd(bb, outB);
    for (int i = 0; i < 4; ++i) {
      p[3 * i] = colour_models_detail::ClampToByte(bb[i]);
      p[3 * i + 1] = colour_models_detail::ClampToByte(gg[i]);
      p[3 * i + 2] = colour_models_detail::ClampToByte(rr[i]);
    }
  }
  return x;
}

#undef CX_AVX2

// ---------------------------------------------------------------------------
// The HSI adjustment sixteen pixels at a time (AVX-512). The one-pixel
// conversion finds the hue with an arc cosine and goes back with two cosines;
// here the hue stays a direction, (2R - G - B, sqrt(3) (G - B)) halved,
// which the shift turns by a fixed angle. Its projections p on the red,
// green and blue axes (0, 120, 240 degrees) give every channel's share as
// (1 + S p / m) / 3, with m = -min(p) the projection of the sector's lowest
// channel: in the sector of red (0..120 degrees) that is the one-pixel
// (1 + S cos h / cos(60 - h)) / 3 for red, (1 - S) / 3 for blue and the rest
// for green, and the same turned by 120 degrees in the other two sectors,
// without choosing a sector. The values differ from the one-pixel ones
// by rounding only (single precision: AdjustHsiRowFloat bounds it), and a
// byte only changes where a channel's value before truncation crosses a
// whole number: every lane whose value lies near one is redone by the
// one-pixel conversion, so the bytes are exactly the one-pixel results. The
// steps in between are continuous (the sectors meet, the brightness cap
// meets the plain scale), so a lane on the other side of a branch has the
// same value.

// Settings of the HSI adjustment: hue shift in degrees, saturation and
// intensity changes as fractions.
struct HsiShift {
  double hue, saturation, intensity;
};

// The fast rows take hue shifts of 0..360 (one wrap brings every shifted hue
// back onto the circle, as in the one-pixel conversion) and saturation
// changes that keep some colour (above -1).
// The 256-bit single-precision rows: AVX2 allowed and fused multiply-add
// present (every AVX2 processor made so far has it, but it is a separate
// feature bit).
bool UseFma() {
  static const bool fma = __builtin_cpu_supports("fma");
  return fma && cx::process::UseAvx2();
}

bool FastHsiTakes(const HsiShift& k) {
  return k.hue >= 0.0 && k.hue <= 360.0 && k.saturation > -1.0 && std::isfinite(k.saturation) &&
         std::isfinite(k.intensity);
}

// GCC 12's 512-bit intrinsics start from an "undefined" register that its
// uninitialised-use check mistakes for a read.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#define CX_AVX512_TARGET __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq")))
#define CX_AVX512 CX_AVX512_TARGET __attribute__((always_inline)) inline

// Blue, green and red bytes of 8 pixels (24 bytes) as 32-bit lanes.
CX_AVX512 void Unpack8(__m256i bytes, __m256i* blue, __m256i* green, __m256i* red) {
  // Each 128-bit half gets the 12 bytes of its four pixels.
  const __m256i halves = _mm256_permutexvar_epi32(_mm256_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6), bytes);
  const __m256i pickB = _mm256_setr_epi8(0, -1, -1, -1, 3, -1, -1, -1, 6, -1, -1, -1, 9, -1, -1, -1, 0, -1, -1, -1,
                                         3, -1, -1, -1, 6, -1, -1, -1, 9, -1, -1, -1);
  const __m256i one = _mm256_set1_epi32(1);
  *blue = _mm256_shuffle_epi8(halves, pickB);
  *green = _mm256_shuffle_epi8(halves, _mm256_add_epi32(pickB, one));
  *red = _mm256_shuffle_epi8(halves, _mm256_add_epi32(pickB, _mm256_add_epi32(one, one)));
}

// Eight pixels packed as blue | green << 8 | red << 16 lanes back to 24 bytes.
CX_AVX512 __m256i Pack8(__m256i bgr) {
  const __m256i squeeze = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5,
                                           6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  return _mm256_permutexvar_epi32(_mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7), _mm256_shuffle_epi8(bgr, squeeze));
}

// One channel's value before truncation to its byte (0.5 .. 255.5 up to
// rounding); `unsure` gains the lanes where it lies within 1e-7 of a whole
// number.
CX_AVX512 __m256i ChannelByte(__m512d v, __mmask8* unsure) {
  const __m512d gap = _mm512_abs_pd(_mm512_reduce_pd(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
  *unsure = __mmask8(*unsure | _mm512_cmp_pd_mask(gap, _mm512_set1_pd(1e-7), _CMP_LT_OQ));
  return _mm256_min_epi32(_mm512_cvttpd_epi32(v), _mm256_set1_epi32(255));
}

// 1 / d to about 2^-52 (a 14-bit estimate and two Newton steps), much
// cheaper than a division.
CX_AVX512 __m512d Reciprocal(__m512d d) {
  const __m512d one = _mm512_set1_pd(1.0);
  __m512d y = _mm512_rcp14_pd(d);
  y = _mm512_fmadd_pd(y, _mm512_fnmadd_pd(d, y, one), y);
  return _mm512_fmadd_pd(y, _mm512_fnmadd_pd(d, y, one), y);
}

// One channel of the HLS way back before truncation, v x 255 + 1/2, from
// base = m1 x 255 + 1/2 and slope = (m2 - m1) x 255 / 60, with the one-pixel
// conversion's single wrap of the hue. Its four pieces (a ramp up from m1
// below 60 degrees, which goes on below m1 for a hue still negative after
// the wrap, the plateau m2 up to 180, a ramp down to 240, m1 beyond) are
// min(h, 60, max(240 - h, 0)) steps of the slope.
CX_AVX512 __m512d HlsChannel8(__m512d base, __m512d slope, __m512d h) {
  const __m512d zero = _mm512_setzero_pd(), c360 = _mm512_set1_pd(360.0);
  h = _mm512_mask_add_pd(h, _mm512_cmp_pd_mask(h, zero, _CMP_LT_OQ), h, c360);
  h = _mm512_mask_sub_pd(h, _mm512_cmp_pd_mask(h, c360, _CMP_GT_OQ), h, c360);
  const __m512d down = _mm512_max_pd(_mm512_sub_pd(_mm512_set1_pd(240.0), h), zero);
  const __m512d steps = _mm512_min_pd(_mm512_min_pd(h, _mm512_set1_pd(60.0)), down);
  return _mm512_fmadd_pd(steps, slope, base);
}

// The HLS adjustment eight pixels at a time (AVX-512), worked in byte units
// (0..255 instead of 0..1: the hue and saturation are ratios of channel
// differences and do not see the scale) with reciprocals instead of
// divisions. Every comparison the one-pixel conversion makes between
// channels is exact here as well (the channels are whole numbers), and every
// other branch it takes joins its neighbour without a step: the two
// saturation formulas meet at lightness 1/2, the two formulas of the way
// back at lightness 1/2, the ramps and plateaus of each channel at their
// hue limits, a greyed-out colour (saturation 0) meets the weakly coloured
// ones. So the values before truncation differ from the one-pixel ones by
// rounding only (far below 1e-10 of a byte) whichever way a lane near a
// limit goes, and a byte can differ only where such a value lies within
// 1e-7 of a whole number: those lanes are redone by the one-pixel
// conversion (`one`). The hue keeps the one-pixel rules around the circle:
// one wrap at most, so shifts past a full turn saturate as they do there.
template <class One>
CX_AVX512_TARGET size_t AdjustHlsRowAvx512(uint8_t* p, size_t width, const HlsShift& k, One&& one) {
  const __m512d zero = _mm512_setzero_pd(), unit = _mm512_set1_pd(1.0), half = _mm512_set1_pd(0.5);
  const __m512d c60 = _mm512_set1_pd(60.0), c120 = _mm512_set1_pd(120.0), c255 = _mm512_set1_pd(255.0);
  const __m512d c360 = _mm512_set1_pd(360.0), c510 = _mm512_set1_pd(510.0);
  const __m512d shift = _mm512_set1_pd(k.hue), lightScale = _mm512_set1_pd((1.0 + k.lightness) / 510.0);
  const bool satDown = k.saturation < 0;
  const __m512d satScale = _mm512_set1_pd(1.0 + k.saturation), satAdd = _mm512_set1_pd(k.saturation);
  constexpr __mmask32 k24 = 0xFFFFFF;
  size_t x = 0;
  for (; x + 8 <= width; x += 8, p += 24) {
    const __m256i bytes = _mm256_maskz_loadu_epi8(k24, p);
    __m256i bi, gi, ri;
    Unpack8(bytes, &bi, &gi, &ri);
    const __m512d b = _mm512_cvtepi32_pd(bi), g = _mm512_cvtepi32_pd(gi), r = _mm512_cvtepi32_pd(ri);
    const __m512d mx = _mm512_max_pd(r, _mm512_max_pd(g, b));
    const __m512d mn = _mm512_min_pd(r, _mm512_min_pd(g, b));
    const __m512d sum = _mm512_add_pd(mx, mn);
    const __mmask8 grey = _mm512_cmp_pd_mask(mx, mn, _CMP_EQ_OQ);
    const __m512d d = _mm512_mask_blend_pd(grey, _mm512_sub_pd(mx, mn), unit);  // greys: a stand-in
    const __mmask8 low = _mm512_cmp_pd_mask(sum, c255, _CMP_LT_OQ);
    const __m512d denom = _mm512_mask_blend_pd(low, _mm512_sub_pd(c510, sum), sum);
    __m512d sat = _mm512_maskz_mul_pd(__mmask8(~grey), d, Reciprocal(_mm512_mask_blend_pd(grey, denom, unit)));
    const __mmask8 rMax = _mm512_cmp_pd_mask(r, mx, _CMP_EQ_OQ), gMax = _mm512_cmp_pd_mask(g, mx, _CMP_EQ_OQ);
    const __m512d num = _mm512_mask_blend_pd(
        rMax, _mm512_mask_blend_pd(gMax, _mm512_sub_pd(r, g), _mm512_sub_pd(b, r)), _mm512_sub_pd(g, b));
    const __m512d sector = _mm512_mask_blend_pd(
        rMax, _mm512_mask_blend_pd(gMax, _mm512_set1_pd(4.0), _mm512_set1_pd(2.0)), zero);
    __m512d h = _mm512_mul_pd(_mm512_fmadd_pd(num, Reciprocal(d), sector), c60);
    h = _mm512_mask_add_pd(h, _mm512_cmp_pd_mask(h, zero, _CMP_LT_OQ), h, c360);
    h = _mm512_mask_sub_pd(h, _mm512_cmp_pd_mask(h, c360, _CMP_GT_OQ), h, c360);
    h = _mm512_add_pd(_mm512_mask_blend_pd(grey, h, _mm512_set1_pd(-1.0)), shift);
    const __m512d light = _mm512_min_pd(_mm512_max_pd(_mm512_mul_pd(sum, lightScale), zero), unit);
    sat = satDown ? _mm512_mul_pd(sat, satScale) : _mm512_add_pd(sat, satAdd);
    sat = _mm512_min_pd(_mm512_max_pd(sat, zero), unit);
    const __m512d m2 = _mm512_mask_blend_pd(_mm512_cmp_pd_mask(light, half, _CMP_LE_OQ),
                                            _mm512_fnmadd_pd(light, sat, _mm512_add_pd(light, sat)),
                                            _mm512_fmadd_pd(light, sat, light));
    const __m512d m1 = _mm512_fmsub_pd(_mm512_set1_pd(2.0), light, m2);
    const __m512d base = _mm512_fmadd_pd(m1, c255, half);
    const __m512d slope = _mm512_mul_pd(_mm512_sub_pd(m2, m1), _mm512_set1_pd(255.0 / 60.0));
    __mmask8 unsure = 0;
    // Clamped at 0 too: a hue still negative after its wrap takes the ramp
    // below m1.
    const __m256i none = _mm256_setzero_si256();
    const __m256i red = _mm256_max_epi32(ChannelByte(HlsChannel8(base, slope, _mm512_add_pd(h, c120)), &unsure), none);
    const __m256i green = _mm256_max_epi32(ChannelByte(HlsChannel8(base, slope, h), &unsure), none);
    const __m256i blue = _mm256_max_epi32(ChannelByte(HlsChannel8(base, slope, _mm512_sub_pd(h, c120)), &unsure), none);
    const __m256i packed =
        _mm256_or_si256(blue, _mm256_or_si256(_mm256_slli_epi32(green, 8), _mm256_slli_epi32(red, 16)));
    _mm256_mask_storeu_epi8(p, k24, Pack8(packed));
    if (unsure == 0) continue;
    alignas(32) uint8_t original[32];
    _mm256_store_si256(reinterpret_cast<__m256i*>(original), bytes);
    for (int lane = 0; lane < 8; ++lane) {
      if (!(unsure >> lane & 1)) continue;
      std::memcpy(p + 3 * lane, original + 3 * lane, 3);
      one(p + 3 * lane);
    }
  }
  return x;
}

// The same HLS adjustment sixteen pixels at a time in single precision, for
// the settings most pictures get (FastHlsFloatTakes). The bound on how far
// a value before truncation strays from the one-pixel double one: the hue to
// about 1.5e-4 degrees (the rounding of a quotient near 6, times 60, and of
// the sums up to 840 with the shift and the channel offsets), which the
// steepest ramp (255 / 60 a degree) makes 6.4e-4 of a byte; lightness and
// saturation to a few 1e-7, 1.1e-4 of a byte through the base and 0.8e-4
// through the slope over 60 degrees; the last rounding 1.5e-5. Lanes within
// kFloatGap (about three times that sum) of a whole number are redone by the
// one-pixel conversion, as in the double rows.
constexpr float kFloatGap = 3e-3f;

bool FastHlsFloatTakes(const HlsShift& k) {
  return std::fabs(k.hue) <= 360.0 && std::fabs(k.lightness) <= 100.0 && std::fabs(k.saturation) <= 100.0;
}

// 1 / d to a few units in the last place of a float (a 14-bit estimate and
// one Newton step).
CX_AVX512 __m512 RecipFloat(__m512 d) {
  const __m512 y = _mm512_rcp14_ps(d);
  return _mm512_fmadd_ps(y, _mm512_fnmadd_ps(d, y, _mm512_set1_ps(1.0f)), y);
}

CX_AVX512 __m512 HlsChannel16(__m512 base, __m512 slope, __m512 h) {
  const __m512 zero = _mm512_setzero_ps(), c360 = _mm512_set1_ps(360.0f);
  h = _mm512_mask_add_ps(h, _mm512_cmp_ps_mask(h, zero, _CMP_LT_OQ), h, c360);
  h = _mm512_mask_sub_ps(h, _mm512_cmp_ps_mask(h, c360, _CMP_GT_OQ), h, c360);
  const __m512 down = _mm512_max_ps(_mm512_sub_ps(_mm512_set1_ps(240.0f), h), zero);
  const __m512 steps = _mm512_min_ps(_mm512_min_ps(h, _mm512_set1_ps(60.0f)), down);
  return _mm512_fmadd_ps(steps, slope, base);
}

// A channel's bytes (clamped to 0..255) from its values before truncation;
// `unsure` gains the lanes near a whole number.
CX_AVX512 __m128i ChannelBytes16(__m512 v, __mmask16* unsure) {
  const __m512 gap = _mm512_abs_ps(_mm512_reduce_ps(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
  *unsure = __mmask16(*unsure | _mm512_cmp_ps_mask(gap, _mm512_set1_ps(kFloatGap), _CMP_LT_OQ));
  const __m512i whole = _mm512_max_epi32(_mm512_cvttps_epi32(v), _mm512_setzero_si512());
  return _mm512_cvtusepi32_epi8(whole);
}

template <class One>
CX_AVX512_TARGET size_t AdjustHlsRowFloat(uint8_t* p, size_t width, const HlsShift& k, One&& one) {
  const __m512 zero = _mm512_setzero_ps(), unit = _mm512_set1_ps(1.0f), half = _mm512_set1_ps(0.5f);
  const __m512 c60 = _mm512_set1_ps(60.0f), c120 = _mm512_set1_ps(120.0f), c255 = _mm512_set1_ps(255.0f);
  const __m512 c360 = _mm512_set1_ps(360.0f), c510 = _mm512_set1_ps(510.0f);
  const __m512 shift = _mm512_set1_ps(float(k.hue)), lightScale = _mm512_set1_ps(float((1.0 + k.lightness) / 510.0));
  const bool satDown = k.saturation < 0;
  const __m512 satScale = _mm512_set1_ps(float(1.0 + k.saturation)), satAdd = _mm512_set1_ps(float(k.saturation));
  PendingPixels<std::remove_reference_t<One>> pending(one);
  size_t x = 0;
  for (; x + 16 <= width; x += 16, p += 48) {
    __m128i bi, gi, ri;
    cx::process::SeparateBgr16(p, &bi, &gi, &ri);
    const __m512 b = _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(bi));
    const __m512 g = _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(gi));
    const __m512 r = _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(ri));
    const __m512 mx = _mm512_max_ps(r, _mm512_max_ps(g, b));
    const __m512 mn = _mm512_min_ps(r, _mm512_min_ps(g, b));
    const __m512 sum = _mm512_add_ps(mx, mn);
    const __mmask16 grey = _mm512_cmp_ps_mask(mx, mn, _CMP_EQ_OQ);
    const __m512 d = _mm512_mask_blend_ps(grey, _mm512_sub_ps(mx, mn),
                                          unit);  // greys: a stand-in
    const __mmask16 low = _mm512_cmp_ps_mask(sum, c255, _CMP_LT_OQ);
    const __m512 denom = _mm512_mask_blend_ps(low, _mm512_sub_ps(c510, sum), sum);
    __m512 sat = _mm512_maskz_mul_ps(__mmask16(~grey), d, RecipFloat(_mm512_mask_blend_ps(grey, denom, unit)));
    const __mmask16 rMax = _mm512_cmp_ps_mask(r, mx, _CMP_EQ_OQ),
                    gMax = _mm512_cmp_ps_mask(g, mx, _CMP_EQ_OQ);
    const __m512 num = _mm512_mask_blend_ps(
        rMax,
        _mm512_mask_blend_ps(gMax, _mm512_sub_ps(r, g), _mm512_sub_ps(b, r)),
        _mm512_sub_ps(g, b));
    const __m512 sector = _mm512_mask_blend_ps(
        rMax,
        _mm512_mask_blend_ps(gMax, _mm512_set1_ps(4.0f), _mm512_set1_ps(2.0f)),
        zero);
    __m512 h = _mm512_mul_ps(_mm512_fmadd_ps(num, RecipFloat(d), sector), c60);
    h = _mm512_mask_add_ps(h, _mm512_cmp_ps_mask(h, zero, _CMP_LT_OQ), h, c360);
    h = _mm512_mask_sub_ps(h, _mm512_cmp_ps_mask(h, c360, _CMP_GT_OQ), h, c360);
    h = _mm512_add_ps(_mm512_mask_blend_ps(grey, h, _mm512_set1_ps(-1.0f)),
                      shift);
    const __m512 light = _mm512_min_ps(
        _mm512_max_ps(_mm512_mul_ps(sum, lightScale), zero), unit);
    sat = satDown ? _mm512_mul_ps(sat, satScale) : _mm512_add_ps(sat, satAdd);
    sat = _mm512_min_ps(_mm512_max_ps(sat, zero), unit);
    const __m512 m2 = _mm512_mask_blend_ps(
        _mm512_cmp_ps_mask(light, half, _CMP_LE_OQ),
        _mm512_fnmadd_ps(light, sat, _mm512_add_ps(light, sat)),
        _mm512_fmadd_ps(light, sat, light));
    const __m512 m1 = _mm512_fmsub_ps(_mm512_set1_ps(2.0f), light, m2);
    const __m512 base = _mm512_fmadd_ps(m1, c255, half);
    const __m512 slope =
        _mm512_mul_ps(_mm512_sub_ps(m2, m1), _mm512_set1_ps(255.0f / 60.0f));
    __mmask16 unsure = 0;
    const __m128i red = ChannelBytes16(
        HlsChannel16(base, slope, _mm512_add_ps(h, c120)), &unsure);
    const __m128i green = ChannelBytes16(HlsChannel16(base, slope, h), &unsure);
    const __m128i blue = ChannelBytes16(
        HlsChannel16(base, slope, _mm512_sub_ps(h, c120)), &unsure);
    alignas(16) uint8_t original[48];
    if (unsure)
      std::memcpy(original, p, 48);
    cx::process::JoinBgr16(p, blue, green, red);
    RedoUnsureLanes(p, original, uint32_t(unsure), pending);
  }
  return x;
}

// The HSI adjustment of a row, sixteen pixels a step while sixteen fit, in
// single precision; returns the pixels done. Grey pixels take their result
// from `grey` (blue | green << 8 | red << 16 per level), unsure lanes from
// `one`. The stray from the one-pixel double values: the projections carry
// a few 1e-7 of the direction's length (whole-number parts, the turn's
// cosine and sine rounded once) and the lowest one is at least half that
// length, so each S p / m is within about 1.6e-6; times the scale to bytes
// (at most 255 on the 1 + S p / m form) that is 4e-4, plus 3e-4 from the
// rounding of the scale and the intensity. Lanes within kFloatHsiGap (about
// twice that sum) of a whole number are redone; the largest stray seen over
// every colour under ten settings is 7e-5.
constexpr float kFloatHsiGap = 1.5e-3f;

// A channel of the float HSI rows as whole numbers 0..255; `unsure` gains
// the lanes near a whole number.
CX_AVX512 __m512i HsiChannelBytes(__m512 v, __mmask16* unsure) {
  const __m512 gap = _mm512_abs_ps(_mm512_reduce_ps(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
  *unsure = __mmask16(*unsure | _mm512_cmp_ps_mask(gap, _mm512_set1_ps(kFloatHsiGap), _CMP_LT_OQ));
  return _mm512_min_epi32(_mm512_max_epi32(_mm512_cvttps_epi32(v), _mm512_setzero_si512()), _mm512_set1_epi32(255));
}

template <class One>
CX_AVX512_TARGET size_t AdjustHsiRowFloat(uint8_t* p, size_t width, const HsiShift& k, const int32_t* grey,
                                          One&& one) {
  const __m512 zero = _mm512_setzero_ps(), unit = _mm512_set1_ps(1.0f), three = _mm512_set1_ps(3.0f);
  const __m512 c255 = _mm512_set1_ps(255.0f), half = _mm512_set1_ps(0.5f);
  const __m512 halfRoot3 = _mm512_set1_ps(0.86602540378443864676f);
  const double radians = k.hue * (M_PI / 180.0);
  const __m512 cosShift = _mm512_set1_ps(float(std::cos(radians))), sinShift = _mm512_set1_ps(float(std::sin(radians)));
  const __m512 addIntensity = _mm512_set1_ps(float(k.intensity)), toIntensity = _mm512_set1_ps(1.0f / 765.0f);
  const bool satDown = k.saturation < 0;
  const __m512 satScale = _mm512_set1_ps(float(1.0 + k.saturation)), satAdd = _mm512_set1_ps(float(k.saturation));

  PendingPixels<std::remove_reference_t<One>> pending(one);
  size_t x = 0;
  for (; x + 16 <= width; x += 16, p += 48) {
    __m128i b8, g8, r8;
    cx::process::SeparateBgr16(p, &b8, &g8, &r8);
    const __m512i bi = _mm512_cvtepu8_epi32(b8), gi = _mm512_cvtepu8_epi32(g8), ri = _mm512_cvtepu8_epi32(r8);
    const __mmask16 isGrey = _mm512_cmpeq_epi32_mask(bi, gi) & _mm512_cmpeq_epi32_mask(gi, ri);
    const __m512 b = _mm512_cvtepi32_ps(bi), g = _mm512_cvtepi32_ps(gi), r = _mm512_cvtepi32_ps(ri);
    const __m512 sum = _mm512_add_ps(_mm512_add_ps(r, g), b);
    const __m512 mn = _mm512_min_ps(r, _mm512_min_ps(g, b));
    __m512 sat = _mm512_fnmadd_ps(_mm512_mul_ps(three, mn), RecipFloat(_mm512_mask_blend_ps(isGrey, sum, unit)), unit);
    const __m512 intensity = _mm512_min_ps(_mm512_max_ps(_mm512_fmadd_ps(sum, toIntensity, addIntensity), zero), unit);
    sat = satDown ? _mm512_mul_ps(sat, satScale) : _mm512_add_ps(sat, satAdd);
    sat = _mm512_min_ps(_mm512_max_ps(sat, zero), unit);
    const __m512 hx0 = _mm512_sub_ps(r, _mm512_mul_ps(_mm512_add_ps(g, b), half));
    const __m512 hy0 = _mm512_mul_ps(halfRoot3, _mm512_sub_ps(g, b));
    const __m512 hx = _mm512_fmsub_ps(hx0, cosShift, _mm512_mul_ps(hy0, sinShift));
    const __m512 hy = _mm512_fmadd_ps(hx0, sinShift, _mm512_mul_ps(hy0, cosShift));
    const __m512 back = _mm512_mul_ps(hx, half);
    const __m512 pr = hx;
    const __m512 pg = _mm512_fmsub_ps(hy, halfRoot3, back);
    const __m512 pb = _mm512_fnmsub_ps(hy, halfRoot3, back);
    const __m512 lowest = _mm512_min_ps(pr, _mm512_min_ps(pg, pb));
    const __m512 highest = _mm512_max_ps(pr, _mm512_max_ps(pg, pb));
    const __m512 lean = _mm512_mul_ps(sat, RecipFloat(_mm512_mask_blend_ps(isGrey, _mm512_sub_ps(zero, lowest), unit)));
    const __m512 top = _mm512_fmadd_ps(lean, highest, unit);
    const __mmask16 capped = _mm512_cmp_ps_mask(_mm512_mul_ps(intensity, top), unit, _CMP_GT_OQ);
    const __m512 toByte = _mm512_mul_ps(_mm512_mask_blend_ps(capped, intensity, RecipFloat(top)), c255);
    __mmask16 unsure = 0;
    const __m512i red = HsiChannelBytes(_mm512_fmadd_ps(_mm512_fmadd_ps(lean, pr, unit), toByte, half), &unsure);
    const __m512i green = HsiChannelBytes(_mm512_fmadd_ps(_mm512_fmadd_ps(lean, pg, unit), toByte, half), &unsure);
    const __m512i blue = HsiChannelBytes(_mm512_fmadd_ps(_mm512_fmadd_ps(lean, pb, unit), toByte, half), &unsure);
    __m512i packed = _mm512_or_si512(blue, _mm512_or_si512(_mm512_slli_epi32(green, 8), _mm512_slli_epi32(red, 16)));
    if (isGrey) packed = _mm512_mask_i32gather_epi32(packed, isGrey, bi, grey, 4);
    const __m128i blueBytes = _mm512_cvtepi32_epi8(packed);
    const __m128i greenBytes = _mm512_cvtepi32_epi8(_mm512_srli_epi32(packed, 8));
    const __m128i redBytes = _mm512_cvtepi32_epi8(_mm512_srli_epi32(packed, 16));
    unsure = __mmask16(unsure & ~isGrey);
    alignas(16) uint8_t original[48];
    if (unsure) std::memcpy(original, p, 48);
    cx::process::JoinBgr16(p, blueBytes, greenBytes, redBytes);
    RedoUnsureLanes(p, original, uint32_t(unsure), pending);
  }
  return x;
}

#undef CX_AVX512
#undef CX_AVX512_TARGET

// ---------------------------------------------------------------------------
// The same single-precision rows on 256-bit vectors (AVX2 with FMA), for
// processors without the 512-bit forms: sixteen pixels a step in two halves
// of eight lanes. The reciprocal estimate here has 12 bits, so it takes two
// Newton steps to reach what the 512-bit estimate reaches in one, and the
// bounds above (and their gaps) hold unchanged.

#define CX_FMA_TARGET __attribute__((target("avx2,fma")))
#define CX_FMA CX_FMA_TARGET __attribute__((always_inline)) inline

CX_FMA __m256 Recip8(__m256 d) {
  const __m256 one = _mm256_set1_ps(1.0f);
  __m256 y = _mm256_rcp_ps(d);
  y = _mm256_fmadd_ps(y, _mm256_fnmadd_ps(d, y, one), y);
  return _mm256_fmadd_ps(y, _mm256_fnmadd_ps(d, y, one), y);
}

// yes where mask is set, no elsewhere.
CX_FMA __m256 Pick8(__m256 mask, __m256 yes, __m256 no) { return _mm256_blendv_ps(no, yes, mask); }

// Sixteen 32-bit lanes (0..255, in two halves) as sixteen bytes in order.
CX_FMA __m128i Bytes16(__m256i low, __m256i high) {
  const __m256i words = _mm256_permute4x64_epi64(_mm256_packus_epi32(low, high), 0xD8);
  return _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
}

// Constants of the 256-bit HSI rows for one setting.
struct HsiConstants8 {
  __m256 cosShift, sinShift, addIntensity, satScale, satAdd;
  bool satDown;
};

// Eight pixels of the HSI row (the projections of AdjustHsiRowFloat), as
// the values before truncation of their red, green and blue bytes; `unsure`
// gets the lanes near a whole number.
CX_FMA void AdjustHsi8(__m256 r, __m256 g, __m256 b, __m256 isGrey, const HsiConstants8& c, __m256* outR,
                       __m256* outG, __m256* outB, __m256* unsure) {
  const __m256 zero = _mm256_setzero_ps(), unit = _mm256_set1_ps(1.0f), half = _mm256_set1_ps(0.5f);
  const __m256 halfRoot3 = _mm256_set1_ps(0.86602540378443864676f);
  const __m256 sum = _mm256_add_ps(_mm256_add_ps(r, g), b);
  const __m256 mn = _mm256_min_ps(r, _mm256_min_ps(g, b));
  __m256 sat = _mm256_fnmadd_ps(_mm256_mul_ps(_mm256_set1_ps(3.0f), mn), Recip8(Pick8(isGrey, unit, sum)), unit);
  const __m256 intensity = _mm256_min_ps(
      _mm256_max_ps(_mm256_fmadd_ps(sum, _mm256_set1_ps(1.0f / 765.0f), c.addIntensity), zero), unit);
  sat = c.satDown ? _mm256_mul_ps(sat, c.satScale) : _mm256_add_ps(sat, c.satAdd);
  sat = _mm256_min_ps(_mm256_max_ps(sat, zero), unit);
  // The direction (2R - G - B, sqrt(3) (G - B)) halved, turned by the shift.
  const __m256 hx0 = _mm256_sub_ps(r, _mm256_mul_ps(_mm256_add_ps(g, b), half));
  const __m256 hy0 = _mm256_mul_ps(halfRoot3, _mm256_sub_ps(g, b));
  const __m256 hx = _mm256_fmsub_ps(hx0, c.cosShift, _mm256_mul_ps(hy0, c.sinShift));
  const __m256 hy = _mm256_fmadd_ps(hx0, c.sinShift, _mm256_mul_ps(hy0, c.cosShift));
  const __m256 back = _mm256_mul_ps(hx, half);
  const __m256 pr = hx;
  const __m256 pg = _mm256_fmsub_ps(hy, halfRoot3, back);
  const __m256 pb = _mm256_fnmsub_ps(hy, halfRoot3, back);
  const __m256 lowest = _mm256_min_ps(pr, _mm256_min_ps(pg, pb));
  const __m256 highest = _mm256_max_ps(pr, _mm256_max_ps(pg, pb));
  const __m256 k = _mm256_mul_ps(sat, Recip8(_mm256_sub_ps(zero, lowest)));
  // Three times the largest share; past the brightness cap the largest
  // channel becomes 255.
  const __m256 top = _mm256_fmadd_ps(k, highest, unit);
  const __m256 capped = _mm256_cmp_ps(_mm256_mul_ps(intensity, top), unit, _CMP_GT_OQ);
  const __m256 c255 = _mm256_set1_ps(255.0f);
  const __m256 toByte = _mm256_mul_ps(Pick8(capped, Recip8(top), intensity), c255);
  *outR = _mm256_fmadd_ps(_mm256_fmadd_ps(k, pr, unit), toByte, half);
  *outG = _mm256_fmadd_ps(_mm256_fmadd_ps(k, pg, unit), toByte, half);
  *outB = _mm256_fmadd_ps(_mm256_fmadd_ps(k, pb, unit), toByte, half);
  const __m256 sign = _mm256_set1_ps(-0.0f);
  const __m256 gapR = _mm256_andnot_ps(sign, _mm256_sub_ps(*outR, _mm256_round_ps(*outR, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC)));
  const __m256 gapG = _mm256_andnot_ps(sign, _mm256_sub_ps(*outG, _mm256_round_ps(*outG, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC)));
  const __m256 gapB = _mm256_andnot_ps(sign, _mm256_sub_ps(*outB, _mm256_round_ps(*outB, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC)));
  const __m256 gap = _mm256_min_ps(gapR, _mm256_min_ps(gapG, gapB));
  *unsure = _mm256_andnot_ps(isGrey, _mm256_cmp_ps(gap, _mm256_set1_ps(kFloatHsiGap), _CMP_LT_OQ));
}

// Sixteen values before truncation (two halves) as sixteen bytes; the packs
// saturate, so values below 0 or past 255 land on the ends as the one-pixel
// clamp puts them.
CX_FMA __m128i TruncBytes16(__m256 low, __m256 high) {
  return Bytes16(_mm256_cvttps_epi32(low), _mm256_cvttps_epi32(high));
}

template <class One>
CX_FMA_TARGET size_t AdjustHsiRowFloat8(uint8_t* p, size_t width, const HsiShift& k, const int32_t* grey,
                                        One&& one) {
  const double radians = k.hue * (M_PI / 180.0);
  HsiConstants8 c;
  c.cosShift = _mm256_set1_ps(float(std::cos(radians)));
  c.sinShift = _mm256_set1_ps(float(std::sin(radians)));
  c.addIntensity = _mm256_set1_ps(float(k.intensity));
  c.satScale = _mm256_set1_ps(float(1.0 + k.saturation));
  c.satAdd = _mm256_set1_ps(float(k.saturation));
  c.satDown = k.saturation < 0;
  PendingPixels<std::remove_reference_t<One>> pending(one);
  size_t x = 0;
  for (; x + 16 <= width; x += 16, p += 48) {
    __m128i b8, g8, r8;
    cx::process::SeparateBgr16(p, &b8, &g8, &r8);
    const __m128i grey8 = _mm_and_si128(_mm_cmpeq_epi8(b8, g8), _mm_cmpeq_epi8(g8, r8));
    const __m256 greyLow = _mm256_castsi256_ps(_mm256_cvtepi8_epi32(grey8));
    const __m256 greyHigh = _mm256_castsi256_ps(_mm256_cvtepi8_epi32(_mm_srli_si128(grey8, 8)));
    __m256 rl, gl, bl, rh, gh, bh, unsureLow, unsureHigh;
    AdjustHsi8(cx::process::LowBytesToFloats(r8), cx::process::LowBytesToFloats(g8),
               cx::process::LowBytesToFloats(b8), greyLow, c, &rl, &gl, &bl, &unsureLow);
    AdjustHsi8(cx::process::LowBytesToFloats(_mm_srli_si128(r8, 8)),
               cx::process::LowBytesToFloats(_mm_srli_si128(g8, 8)),
               cx::process::LowBytesToFloats(_mm_srli_si128(b8, 8)), greyHigh, c, &rh, &gh, &bh, &unsureHigh);
    __m128i red = TruncBytes16(rl, rh), green = TruncBytes16(gl, gh), blue = TruncBytes16(bl, bh);
    if (!_mm_testz_si128(grey8, grey8)) {
      // Greys take their remembered results (a saturation change can
      // colour them, so all three bytes are looked up).
      alignas(16) uint8_t level[16], bb[16], gg[16], rr[16], isGrey[16];
      _mm_store_si128(reinterpret_cast<__m128i*>(level), b8);
      _mm_store_si128(reinterpret_cast<__m128i*>(isGrey), grey8);
      _mm_store_si128(reinterpret_cast<__m128i*>(bb), blue);
      _mm_store_si128(reinterpret_cast<__m128i*>(gg), green);
      _mm_store_si128(reinterpret_cast<__m128i*>(rr), red);
      for (int lane = 0; lane < 16; ++lane) {
        if (!isGrey[lane]) continue;
        const int32_t v = grey[level[lane]];
        bb[lane] = uint8_t(v);
        gg[lane] = uint8_t(v >> 8);
        rr[lane] = uint8_t(v >> 16);
      }
      blue = _mm_load_si128(reinterpret_cast<const __m128i*>(bb));
      green = _mm_load_si128(reinterpret_cast<const __m128i*>(gg));
      red = _mm_load_si128(reinterpret_cast<const __m128i*>(rr));
    }
    const int unsure = _mm256_movemask_ps(unsureLow) | _mm256_movemask_ps(unsureHigh) << 8;
    alignas(16) uint8_t original[48];
    if (unsure) std::memcpy(original, p, 48);
    cx::process::JoinBgr16(p, blue, green, red);
    RedoUnsureLanes(p, original, uint32_t(unsure), pending);
  }
  return x;
}


// The single-precision HLS rows (FastHlsFloatTakes) on 256-bit vectors:
// the same steps as AdjustHlsRowFloat, eight lanes at a time, with the
// 12-bit reciprocal estimate taken two Newton steps (Recip8) so the bound
// behind kFloatGap holds as it stands.
CX_FMA __m256 HlsChannel8f(__m256 base, __m256 slope, __m256 h) {
  const __m256 zero = _mm256_setzero_ps(), c360 = _mm256_set1_ps(360.0f);
  h = _mm256_add_ps(h, _mm256_and_ps(_mm256_cmp_ps(h, zero, _CMP_LT_OQ), c360));
  h = _mm256_sub_ps(h, _mm256_and_ps(_mm256_cmp_ps(h, c360, _CMP_GT_OQ), c360));
  const __m256 down = _mm256_max_ps(_mm256_sub_ps(_mm256_set1_ps(240.0f), h), zero);
  const __m256 steps = _mm256_min_ps(_mm256_min_ps(h, _mm256_set1_ps(60.0f)), down);
  return _mm256_fmadd_ps(steps, slope, base);
}

struct HlsConstants8 {
  __m256 shift, lightScale, satScale, satAdd;
  bool satDown;
};

// Eight pixels of the HLS row as the values before truncation of their red,
// green and blue bytes; `unsure` gets the lanes near a whole number.
CX_FMA void AdjustHls8(__m256 r, __m256 g, __m256 b, const HlsConstants8& c, __m256* outR, __m256* outG,
                       __m256* outB, __m256* unsure) {
  const __m256 zero = _mm256_setzero_ps(), unit = _mm256_set1_ps(1.0f), half = _mm256_set1_ps(0.5f);
  const __m256 c360 = _mm256_set1_ps(360.0f), c120 = _mm256_set1_ps(120.0f);
  const __m256 mx = _mm256_max_ps(r, _mm256_max_ps(g, b));
  const __m256 mn = _mm256_min_ps(r, _mm256_min_ps(g, b));
  const __m256 sum = _mm256_add_ps(mx, mn);
  const __m256 grey = _mm256_cmp_ps(mx, mn, _CMP_EQ_OQ);
  const __m256 d = Pick8(grey, unit, _mm256_sub_ps(mx, mn));  // greys: a stand-in
  const __m256 low = _mm256_cmp_ps(sum, _mm256_set1_ps(255.0f), _CMP_LT_OQ);
  const __m256 denom = Pick8(low, sum, _mm256_sub_ps(_mm256_set1_ps(510.0f), sum));
  __m256 sat = _mm256_andnot_ps(grey, _mm256_mul_ps(d, Recip8(Pick8(grey, unit, denom))));
  const __m256 rMax = _mm256_cmp_ps(r, mx, _CMP_EQ_OQ), gMax = _mm256_cmp_ps(g, mx, _CMP_EQ_OQ);
  const __m256 num = Pick8(rMax, _mm256_sub_ps(g, b), Pick8(gMax, _mm256_sub_ps(b, r), _mm256_sub_ps(r, g)));
  const __m256 sector =
      _mm256_andnot_ps(rMax, Pick8(gMax, _mm256_set1_ps(2.0f), _mm256_set1_ps(4.0f)));
  __m256 h = _mm256_mul_ps(_mm256_fmadd_ps(num, Recip8(d), sector), _mm256_set1_ps(60.0f));
  h = _mm256_add_ps(h, _mm256_and_ps(_mm256_cmp_ps(h, zero, _CMP_LT_OQ), c360));
  h = _mm256_sub_ps(h, _mm256_and_ps(_mm256_cmp_ps(h, c360, _CMP_GT_OQ), c360));
  h = _mm256_add_ps(Pick8(grey, _mm256_set1_ps(-1.0f), h), c.shift);
  const __m256 light = _mm256_min_ps(_mm256_max_ps(_mm256_mul_ps(sum, c.lightScale), zero), unit);
  sat = c.satDown ? _mm256_mul_ps(sat, c.satScale) : _mm256_add_ps(sat, c.satAdd);
  sat = _mm256_min_ps(_mm256_max_ps(sat, zero), unit);
  const __m256 m2 = Pick8(_mm256_cmp_ps(light, half, _CMP_LE_OQ), _mm256_fmadd_ps(light, sat, light),
                          _mm256_fnmadd_ps(light, sat, _mm256_add_ps(light, sat)));
  const __m256 m1 = _mm256_fmsub_ps(_mm256_set1_ps(2.0f), light, m2);
  const __m256 base = _mm256_fmadd_ps(m1, _mm256_set1_ps(255.0f), half);
  const __m256 slope = _mm256_mul_ps(_mm256_sub_ps(m2, m1), _mm256_set1_ps(255.0f / 60.0f));
  *outR = HlsChannel8f(base, slope, _mm256_add_ps(h, c120));
  *outG = HlsChannel8f(base, slope, h);
  *outB = HlsChannel8f(base, slope, _mm256_sub_ps(h, c120));
  const __m256 sign = _mm256_set1_ps(-0.0f);
  const int nearest = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;
  const __m256 gapR = _mm256_andnot_ps(sign, _mm256_sub_ps(*outR, _mm256_round_ps(*outR, nearest)));
  const __m256 gapG = _mm256_andnot_ps(sign, _mm256_sub_ps(*outG, _mm256_round_ps(*outG, nearest)));
  const __m256 gapB = _mm256_andnot_ps(sign, _mm256_sub_ps(*outB, _mm256_round_ps(*outB, nearest)));
  *unsure = _mm256_cmp_ps(_mm256_min_ps(gapR, _mm256_min_ps(gapG, gapB)), _mm256_set1_ps(kFloatGap), _CMP_LT_OQ);
}

template <class One>
CX_FMA_TARGET size_t AdjustHlsRowFloat8(uint8_t* p, size_t width, const HlsShift& k, One&& one) {
  HlsConstants8 c;
  c.shift = _mm256_set1_ps(float(k.hue));
  c.lightScale = _mm256_set1_ps(float((1.0 + k.lightness) / 510.0));
  c.satScale = _mm256_set1_ps(float(1.0 + k.saturation));
  c.satAdd = _mm256_set1_ps(float(k.saturation));
  c.satDown = k.saturation < 0;
  PendingPixels<std::remove_reference_t<One>> pending(one);
  size_t x = 0;
  for (; x + 16 <= width; x += 16, p += 48) {
    __m128i b8, g8, r8;
    cx::process::SeparateBgr16(p, &b8, &g8, &r8);
    __m256 rl, gl, bl, rh, gh, bh, unsureLow, unsureHigh;
    AdjustHls8(cx::process::LowBytesToFloats(r8), cx::process::LowBytesToFloats(g8),
               cx::process::LowBytesToFloats(b8), c, &rl, &gl, &bl, &unsureLow);
    AdjustHls8(cx::process::LowBytesToFloats(_mm_srli_si128(r8, 8)),
               cx::process::LowBytesToFloats(_mm_srli_si128(g8, 8)),
               cx::process::LowBytesToFloats(_mm_srli_si128(b8, 8)), c, &rh, &gh, &bh, &unsureHigh);
    const int unsure = _mm256_movemask_ps(unsureLow) | _mm256_movemask_ps(unsureHigh) << 8;
    alignas(16) uint8_t original[48];
    if (unsure) std::memcpy(original, p, 48);
    cx::process::JoinBgr16(p, TruncBytes16(bl, bh), TruncBytes16(gl, gh), TruncBytes16(rl, rh));
    RedoUnsureLanes(p, original, uint32_t(unsure), pending);
  }
  return x;
}

#undef CX_FMA
#undef CX_FMA_TARGET


// A double that may be far outside any useful range, as an int that keeps
// its meaning after clamping to 0..255.
int64_t TruncShift(double v) {
  if (!(v == v)) return 0;
  return int64_t(std::trunc(std::clamp(v, -1024.0, 1024.0)));
}

// Cumulative histogram of 256 bins.
struct Cumulative {
  uint64_t c[256] = {};
  void From(const uint64_t h[256]) {
    uint64_t s = 0;
    for (int v = 0; v < 256; ++v) c[v] = (s += h[v]);
  }
  // Smallest level whose cumulative count exceeds `count`; 0 when none.
  int LowLevel(uint64_t count) const {
    for (int v = 0; v < 256; ++v)
      if (c[v] > count) return v;
    return 0;
  }
  // Largest level whose cumulative count is at most `count` (below it when
  // `strict`); 255 when none.
  int HighLevel(uint64_t count, bool strict) const {
    for (int v = 255; v >= 0; --v)
      if (strict ? c[v] < count : c[v] <= count) return v;
    return 255;
  }
};

// Share of a count as the operations take it: truncated, never negative.
uint64_t ShareOf(uint64_t n, double fraction) {
  const double v = double(n) * fraction;
  if (!(v > 0.0)) return 0;
  if (v >= 1.8e19) return UINT64_MAX;
  return uint64_t(v);
}

// The stretch of [low, high] onto 0..255. Only called with low < high.
void StretchTable(int low, int high, Table t) {
  for (int x = 0; x < 256; ++x) {
    if (x < low) t[x] = 0;
    else if (x > high) t[x] = 255;
    else t[x] = uint8_t((x - low) * 255 / (high - low));
  }
}

}  // namespace

namespace {

void BrightnessTable(int amount, Table t) {
  for (int i = 0; i < 256; ++i) {
    int64_t v;
    if (amount < 0) {
      v = i + (int64_t(amount) * i) / 255;
    } else if (amount < 255) {
      v = i - int64_t(std::trunc((-255.0 / (255 - amount) + 1.0) * i));
    } else {
      // The limit of the formula: every level but black goes white (the
      // formula itself would divide by zero).
      v = i ? 255 : 0;
    }
    t[i] = ClampByte(v);
  }
}

void ContrastTable(int amount, Table t) {
  for (int i = 0; i < 256; ++i) t[i] = ClampByte(i + (int64_t(amount) * (i - 128)) / 255);
}

}  // namespace

void DibBrightness(PackedDib* image, int amount) {
  DibAccess a;
  if (amount == 0 || !OpenDib(image, &a)) return;
  Table t;
  BrightnessTable(amount, t);
  MapLevels(a, t);
}

void DibContrast(PackedDib* image, int amount) {
  DibAccess a;
  if (amount == 0 || !OpenDib(image, &a)) return;
  Table t;
  ContrastTable(amount, t);
  MapLevels(a, t);
}

void DibBrightnessContrast(PackedDib* image, int brightness, int contrast) {
  DibAccess a;
  if ((brightness == 0 && contrast == 0) || !OpenDib(image, &a)) return;
  // Both tables folded into one: every level goes through them in order.
  Table b, c, t;
  for (int i = 0; i < 256; ++i) b[i] = c[i] = uint8_t(i);
  if (brightness != 0) BrightnessTable(brightness, b);
  if (contrast != 0) ContrastTable(contrast, c);
  for (int i = 0; i < 256; ++i) t[i] = c[b[i]];
  MapLevels(a, t);
}

int DibGamma(PackedDib* image, double gamma) {
  DibAccess a;
  if (!OpenDib(image, &a)) return 0;
  if (std::fabs(gamma - 1.0) < 1e-8) return 0;
  Table t;
  const double scale = std::pow(255.0, gamma) / 255.0;
  for (int i = 0; i < 256; ++i) {
    const double v = std::trunc(std::pow(double(i), gamma) / scale + 0.5);
    // Negative or huge gammas give infinities and NaN at the ends.
    t[i] = v >= 255.0 ? 255 : (v > 0.0 ? uint8_t(v) : 0);
  }
  MapLevels(a, t);
  return 1;
}

int DibAdjustHms(PackedDib* image, int highlight, int midtone, int shadow) {
  if (highlight == 0 && midtone == 0 && shadow == 0) return 0;
  DibAccess a;
  if (!OpenDib(image, &a)) return 0;
  AddWhere(a, highlight, [](int sum) { return sum > 510; });
  AddWhere(a, midtone, [](int sum) { return sum < 255; });
  AddWhere(a, shadow, [](int sum) { return sum < 255; });
  return 1;
}

int DibAdjustColor(PackedDib* image, int model, double first, double second, double third) {
  DibAccess a;
  if (!OpenDib(image, &a)) return 0;
  if (first == 0.0 && second == 0.0 && third == 0.0) return 1;
  switch (model) {
    case kColourModelRgb:
    case kColourModelCmyk: {
      const int sign = model == kColourModelRgb ? 1 : -1;
      Table red, green, blue;
      const int64_t dr = sign * TruncShift(first), dg = sign * TruncShift(second), db = sign * TruncShift(third);
      for (int i = 0; i < 256; ++i) {
        red[i] = ClampByte(i + dr);
        green[i] = ClampByte(i + dg);
        blue[i] = ClampByte(i + db);
      }
      MapChannels(a, blue, green, red);
      return 1;
    }
    case kColourModelHsi: {
      const HsiShift k{first < 0 ? first + 360.0 : first, second / 100.0, third / 100.0};
      auto one = [&k](uint8_t* c) {
        double hue, sat, inten;
        RgbToHsi(c[2], c[1], c[0], &hue, &sat, &inten);
        hue += k.hue;
        inten = std::clamp(inten + k.intensity, 0.0, 1.0);
        sat = std::clamp(k.saturation < 0 ? sat * (1.0 + k.saturation) : sat + k.saturation, 0.0, 1.0);
        HsiToRgb(hue, sat, inten, &c[2], &c[1], &c[0]);
      };
      // The vector rows pay for their 256 grey results on pictures of a few
      // thousand pixels and more.
      const bool wide = cx::process::UseAvx512();
      if (!Indexed(a) && a.width * a.height >= 4096 && FastHsiTakes(k) && (wide || UseFma())) {
        int32_t grey[256];
        for (int v = 0; v < 256; ++v) {
          uint8_t c[3] = {uint8_t(v), uint8_t(v), uint8_t(v)};
          one(c);
          grey[v] = int32_t(c[0]) | int32_t(c[1]) << 8 | int32_t(c[2]) << 16;
        }
        // Colours the rows cannot settle recur (equal channels often land
        // on a whole number): remember their results.
        CachedConversion<decltype(one)> settle(one);
        for (size_t y = 0; y < a.height; ++y) {
          uint8_t* row = a.MemoryRow(y);
          const size_t done = wide ? AdjustHsiRowFloat(row, a.width, k, grey, settle)
                                   : AdjustHsiRowFloat8(row, a.width, k, grey, settle);
          for (size_t x = done; x < a.width; ++x) settle(row + 3 * x);
        }
        return 1;
      }
      ConvertColours(a, one);
      return 1;
    }
    case kColourModelHls: {
      const HlsShift k{first < 0 ? first + 360.0 : first, second / 100.0, third / 100.0};
      auto one = [&k](uint8_t* c) {
        double hue, light, sat;
        RgbToHls(c[2], c[1], c[0], &hue, &light, &sat);
        hue += k.hue;
        light = std::clamp(light * (1.0 + k.lightness), 0.0, 1.0);
        sat = std::clamp(k.saturation < 0 ? sat * (1.0 + k.saturation) : sat + k.saturation, 0.0, 1.0);
        HlsToRgb(hue, light, sat, &c[2], &c[1], &c[0]);
      };
      const bool finite = std::isfinite(k.hue) && std::isfinite(k.lightness) && std::isfinite(k.saturation);
      // The 512-bit rows pay for their remembered results on pictures of a
      // few thousand pixels and more.
      if (!Indexed(a) && finite && a.width * a.height >= 4096 && cx::process::UseAvx512()) {
        // Colours the rows cannot settle recur: remember their results.
        CachedConversion<decltype(one)> settle(one);
        const bool single = FastHlsFloatTakes(k);
        for (size_t y = 0; y < a.height; ++y) {
          uint8_t* row = a.MemoryRow(y);
          const size_t done = single ? AdjustHlsRowFloat(row, a.width, k, settle)
                                     : AdjustHlsRowAvx512(row, a.width, k, settle);
          for (size_t x = done; x < a.width; ++x) settle(row + 3 * x);
        }
        return 1;
      }
      if (!Indexed(a) && finite && a.width * a.height >= 4096 && FastHlsFloatTakes(k) && UseFma()) {
        CachedConversion<decltype(one)> settle(one);
        for (size_t y = 0; y < a.height; ++y) {
          uint8_t* row = a.MemoryRow(y);
          const size_t done = AdjustHlsRowFloat8(row, a.width, k, settle);
          for (size_t x = done; x < a.width; ++x) settle(row + 3 * x);
        }
        return 1;
      }
      if (!Indexed(a) && finite && cx::process::UseAvx2()) {
        for (size_t y = 0; y < a.height; ++y) {
          uint8_t* row = a.MemoryRow(y);
          const size_t done = AdjustHlsRowAvx2(row, a.width, k);
          for (size_t x = done; x < a.width; ++x) one(row + 3 * x);
        }
        return 1;
      }
      ConvertColours(a, one);
      return 1;
    }
    default: return 0;
  }
}

#pragma GCC diagnostic pop

int DibAutoLevel(PackedDib* image, double low, double high) {
  DibAccess a;
  if (!OpenDib(image, &a)) return 0;
  uint64_t hist[3][256] = {};
  uint64_t n;
  if (Indexed(a)) {
    n = a.paletteEntries;
  } else {
    n = uint64_t(a.width) * a.height;
  }
  ForEachColour(a, [&](const uint8_t* c) {
    ++hist[0][c[0]];
    ++hist[1][c[1]];
    ++hist[2][c[2]];
  });
  const uint64_t lowCount = ShareOf(n, low), highCount = ShareOf(n, high);
  Table t[3];
  for (int ch = 0; ch < 3; ++ch) {
    Cumulative c;
    c.From(hist[ch]);
    const int lo = c.LowLevel(lowCount), hi = c.HighLevel(highCount, false);
    // A channel without a range (one dominant level makes the high level fall
    // at or below the low one) is left as it is rather than divided by zero
    // or thresholded.
    if (hi <= lo) {
      for (int x = 0; x < 256; ++x) t[ch][x] = uint8_t(x);
    } else {
      StretchTable(lo, hi, t[ch]);
    }
  }
  MapChannels(a, t[0], t[1], t[2]);
  return 1;
}

int DibAutoContrast(PackedDib* image, double low, double high) {
  DibAccess a;
  if (!OpenDib(image, &a)) return 0;
  uint64_t hist[3][256] = {};
  const uint64_t n = uint64_t(a.width) * a.height;
  if (Indexed(a)) {
    // Each pixel counts with the colour of its entry: count the indices
    // first, then weight the entries (an index past the table reads black).
    std::vector<uint64_t> uses(size_t(1) << a.bitCount, 0);
    for (size_t y = 0; y < a.height; ++y) {
      const uint8_t* row = a.MemoryRow(y);
      if (a.bitCount == 8) {
        for (size_t x = 0; x < a.width; ++x) ++uses[row[x]];
      } else {
        for (size_t x = 0; x < a.width; ++x) ++uses[cx::process::GetIndex(row, x, a.bitCount)];
      }
    }
    for (size_t i = 0; i < uses.size(); ++i) {
      const RGBQUAD c = a.Colour(i);
      hist[0][c.rgbBlue] += uses[i];
      hist[1][c.rgbGreen] += uses[i];
      hist[2][c.rgbRed] += uses[i];
    }
  } else {
    ForEachColour(a, [&](const uint8_t* c) {
      ++hist[0][c[0]];
      ++hist[1][c[1]];
      ++hist[2][c[2]];
    });
  }
  const uint64_t lowCount = ShareOf(n, low), highCount = ShareOf(n, high);
  int lo = 255, hi = 0;
  for (int ch = 0; ch < 3; ++ch) {
    Cumulative c;
    c.From(hist[ch]);
    lo = std::min(lo, c.LowLevel(lowCount));
    // Indexed images take the high level strictly below the count.
    hi = std::max(hi, c.HighLevel(highCount, Indexed(a)));
  }
  // No range (flat images make the high level fall at or below the low one):
  // nothing to stretch.
  if (hi <= lo) return 0;
  Table f;
  StretchTable(lo, hi, f);
  if (!Indexed(a)) {
    MapLevels(a, f);
    return 1;
  }
  // The table stays; every pixel takes the entry nearest to its stretched
  // colour. Worked out once per index, since equal indices map alike.
  const std::unique_ptr<DibPalette> palette = DibCreatePalette(image);
  if (!palette) return 0;
  std::vector<uint8_t> remap(size_t(1) << a.bitCount);
  for (size_t i = 0; i < remap.size(); ++i) {
    const RGBQUAD c = a.Colour(i);
    const uint32_t nearest = palette->NearestIndex(f[c.rgbRed], f[c.rgbGreen], f[c.rgbBlue]);
    // A table longer than the pixels can address: keep such pixels as they are.
    remap[i] = uint8_t(nearest < remap.size() ? nearest : i);
  }
  for (size_t y = 0; y < a.height; ++y) {
    uint8_t* row = a.MemoryRow(y);
    if (a.bitCount == 8) {
      for (size_t x = 0; x < a.width; ++x) row[x] = remap[row[x]];
    } else {
      for (size_t x = 0; x < a.width; ++x)
        cx::process::SetIndex(row, x, a.bitCount, remap[cx::process::GetIndex(row, x, a.bitCount)]);
    }
  }
  return 1;
}

int DibFilterColor(PackedDib* image, int channel) {
  DibAccess a;
  const int off = ChannelOffset(channel);
  if (off < 0 || !OpenDib(image, &a)) return 0;
  if (Indexed(a)) {
    ForEachColour(a, [off](uint8_t* c) { c[off] = 0; });
    return 1;
  }
  // 24 bits: AND every row with a mask that repeats every 3 bytes, in blocks
  // of 48 bytes that the compiler turns into vector operations.
  uint8_t mask[48];
  for (int i = 0; i < 48; ++i) mask[i] = i % 3 == off ? 0 : 0xFF;
  const size_t n = a.width * 3;
  for (size_t y = 0; y < a.height; ++y) {
    uint8_t* p = a.MemoryRow(y);
    size_t x = 0;
    for (; x + 48 <= n; x += 48)
      for (int i = 0; i < 48; ++i) p[x + size_t(i)] &= mask[i];
    for (int i = 0; x < n; ++x, ++i) p[x] &= mask[i];
  }
  return 1;
}

namespace {

// Byte `off` of every three-byte pixel of a row into d, 16 pixels at a time
// (three loads, three byte shuffles); returns the pixels done, the caller
// does the rest of the row.
__attribute__((target("avx2"))) size_t ExtractChannelRowAvx2(const uint8_t* s, uint8_t* d, size_t width, int off) {
  size_t x = 0;
  for (; x + 16 <= width; x += 16) {
    __m128i blue, green, red;
    cx::process::SeparateBgr16(s + 3 * x, &blue, &green, &red);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), off == 0 ? blue : off == 1 ? green : red);
  }
  return x;
}

}  // namespace

int DibExtractColor(PackedDib** image, int channel) {
  DibAccess a;
  const int off = ChannelOffset(channel);
  if (off < 0 || !image || !OpenDib(*image, &a)) return 0;
  if (Indexed(a)) {
    ForEachColour(a, [off](uint8_t* c) {
      const uint8_t keep = c[off];
      c[0] = c[1] = c[2] = 0;
      c[off] = keep;
    });
    return 1;
  }
  // Every pixel of the new rows is written below (their padding comes
  // zeroed), so they are not cleared first.
  PackedDib* fresh = cx::process::NewDibLike(a, a.width, a.height, 8, cx::process::kPixelsUnset);
  DibAccess b;
  if (!fresh || !OpenDib(fresh, &b)) {
    std::free(fresh);
    return 0;
  }
  for (size_t i = 0; i < b.paletteEntries; ++i) {
    uint8_t bgr[3] = {0, 0, 0};
    bgr[off] = uint8_t(i);
    b.SetColour(i, bgr[0], bgr[1], bgr[2]);
  }
  const bool wide = cx::process::UseAvx2();
  for (size_t y = 0; y < a.height; ++y) {
    const uint8_t* row = a.MemoryRow(y);
    uint8_t* d = b.MemoryRow(y);
    const size_t x0 = wide ? ExtractChannelRowAvx2(row, d, a.width, off) : 0;
    const uint8_t* s = row + 3 * x0 + off;
    for (size_t x = x0; x < a.width; ++x, s += 3) d[x] = *s;
  }
  cx::process::ReplaceDib(image, fresh);
  // The caller reads the new image from its slot; the result stays 0 as for
  // every other conversion to a new block.
  return 0;
}
