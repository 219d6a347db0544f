#include "app/process/engine/range.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>

#include "app/process/engine/bgr_simd.h"
#include "app/process/engine/cpu_paths.h"
#include "app/process/engine/dib_access.h"
#include "app/process/engine/pixel_counts.h"
#include "app/process/engine/pixel_maps.h"

using cx::process::DibAccess;

namespace {

int RangeLuminance(int blue, int green, int red) { return (11 * blue + 59 * green + 30 * red) / 100; }

// Luminance levels of 16 pixels a step: (11 b + 59 g + 30 r) is at most
// 25500, so it fits 16 bits, and floor(x * 5243 / 2^19) is floor(x / 100)
// for every such x (the excess, below 0.006, never reaches the next whole
// number). Returns the pixels done.
__attribute__((target("avx2"))) size_t LuminanceLevelsAvx2(const uint8_t* p, size_t width, uint8_t* levels) {
  const __m256i k11 = _mm256_set1_epi16(11), k59 = _mm256_set1_epi16(59), k30 = _mm256_set1_epi16(30);
  const __m256i magic = _mm256_set1_epi16(5243);
  size_t x = 0;
  for (; x + 16 <= width; x += 16) {
    __m128i b, g, r;
    cx::process::SeparateBgr16(p + 3 * x, &b, &g, &r);
    const __m256i sum = _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_cvtepu8_epi16(b), k11),
                                                          _mm256_mullo_epi16(_mm256_cvtepu8_epi16(g), k59)),
                                         _mm256_mullo_epi16(_mm256_cvtepu8_epi16(r), k30));
    const __m256i level = _mm256_srli_epi16(_mm256_mulhi_epu16(sum, magic), 3);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(levels + x),
                     _mm_packus_epi16(_mm256_castsi256_si128(level), _mm256_extracti128_si256(level, 1)));
  }
  return x;
}

// The luminance histogram of a 24-bit image: levels of a stretch of a row
// at a time, then counted into two 16-bit tables, folded into the counts
// before any could overflow.
void CountLuminance24(const DibAccess& a, uint64_t counts[256]) {
  if (!cx::process::UseAvx2()) {
    cx::process::CountLevels24(a, [](int b, int g, int r) { return RangeLuminance(b, g, r); }, counts);
    return;
  }
  using Part = cx::process::Counts16<2>;
  Part part;
  uint64_t* const both[2] = {counts, counts};
  std::optional<cx::process::PairCounts> pairs;
  if (cx::process::UsePairCounts(a.width * a.height, a.PixelBytes())) pairs.emplace();
  if (pairs && !pairs->Ready()) pairs.reset();
  constexpr size_t kStretch = 2048;
  static_assert(kStretch <= Part::kMaxPending);
  alignas(64) uint8_t levels[kStretch];
  size_t pending = 0;
  for (size_t row = 0; row < a.height; ++row) {
    const uint8_t* p = a.MemoryRow(row);
    for (size_t x0 = 0; x0 < a.width; x0 += kStretch) {
      const size_t n = std::min(kStretch, a.width - x0);
      const uint8_t* q = p + 3 * x0;
      size_t x = LuminanceLevelsAvx2(q, n, levels);
      for (; x < n; ++x) levels[x] = uint8_t(RangeLuminance(q[3 * x], q[3 * x + 1], q[3 * x + 2]));
      if (pairs) {
        pairs->Add(levels, n);
        continue;
      }
      if (pending + n > Part::kMaxPending) {
        part.Fold(both);
        pending = 0;
      }
      cx::process::CountBytesInTwo(levels, n, part.table);
      pending += n;
    }
  }
  if (pairs) pairs->AddTo(counts);
  else part.Fold(both);
}

int ChannelOf(const RGBQUAD& q, int channel) {
  switch (channel) {
    case kHistogramRed: return q.rgbRed;
    case kHistogramGreen: return q.rgbGreen;
    case kHistogramBlue: return q.rgbBlue;
    default: return RangeLuminance(q.rgbBlue, q.rgbGreen, q.rgbRed);
  }
}

// The stretch of one level: below the band 0, above it 255, inside it
// (v - low) * 255 / (high - low), clamped to 0..255 (only a reversed band can
// leave the range, and it never reaches this branch).
uint8_t Stretch(int64_t v, int64_t low, int64_t high) {
  if (v < low) return 0;
  if (v > high) return 255;
  return uint8_t(std::clamp<int64_t>((v - low) * 255 / (high - low), 0, 255));
}

void ApplyBand(const DibAccess& a, int64_t low, int64_t high) {
  uint8_t map[256];
  for (int v = 0; v < 256; ++v) map[v] = Stretch(v, low, high);
  if (a.bitCount == 24) cx::process::MapPixels24(a, map, map, map);
  else cx::process::MapColourTable(a, map, map, map, false);
}

}  // namespace

int DibChannelHistogram(const PackedDib* image, int32_t bins[256], int channel) {
  if (!image || !bins) return 0;
  std::fill(bins, bins + 256, 0);
  DibAccess a;
  if (!cx::process::OpenDib(image, &a)) return 0;
  if (channel < kHistogramRed || channel > kHistogramLuminance) return a.bitCount == 1 ? 0 : 1;

  uint64_t counts[256] = {};
  if (a.bitCount == 24) {
    if (channel == kHistogramLuminance) CountLuminance24(a, counts);
    else cx::process::CountChannel24(a, channel == kHistogramBlue ? 0 : channel == kHistogramGreen ? 1 : 2, counts);
  } else {
    // Count the indices once, then give each index's pixels to its colour;
    // an index past the colour table reads as black.
    uint64_t indices[256] = {};
    cx::process::CountIndices(a, indices);
    for (int i = 0; i < 256; ++i)
      if (indices[i]) counts[ChannelOf(a.Colour(size_t(i)), channel)] += indices[i];
  }
  for (int v = 0; v < 256; ++v) bins[v] = cx::process::SaturatedCount(counts[v]);
  return 1;
}

int DibApplyRange(PackedDib* image, int32_t* low, int32_t* high) {
  if (!image || !low || !high) return 0;
  DibAccess a;
  if (!cx::process::OpenDib(image, &a)) return 0;
  if (*high == *low) {
    if (*low == INT32_MAX) return 0;
    *high = *low + 1;
  }
  ApplyBand(a, *low, *high);
  return 1;
}

int DibRangeBestFit(PackedDib* image, int32_t* low, int32_t* high) {
  if (!image || !low || !high) return 0;
  DibAccess a;
  if (!cx::process::OpenDib(image, &a)) return 0;

  // Blue, green and red histograms: of the pixels of a 24-bit image, of the
  // colour-table entries (each once) of an indexed one.
  uint64_t hist[3][256] = {};
  uint64_t n;
  if (a.bitCount == 24) {
    for (int c = 0; c < 3; ++c) cx::process::CountChannel24(a, c, hist[c]);
    n = uint64_t(a.width) * a.height;
  } else {
    for (size_t i = 0; i < a.paletteEntries; ++i) {
      const RGBQUAD q = a.Colour(i);
      ++hist[0][q.rgbBlue];
      ++hist[1][q.rgbGreen];
      ++hist[2][q.rgbRed];
    }
    n = a.paletteEntries;
  }
  const uint64_t lo = uint64_t(double(n) * 0.5 / 100);
  const uint64_t hi = uint64_t(double(n) * 99.5 / 100);

  int bandLow = 255, bandHigh = 255;
  for (int c = 0; c < 3; ++c) {
    int lower = -1, upper = -1;
    uint64_t cum = 0;
    for (int i = 0; i < 256; ++i) {
      cum += hist[c][i];
      if (lower < 0 && cum > lo) lower = i;
      if (cum <= hi) upper = i;
    }
    if (lower < 0) lower = 0;
    if (upper < 0) upper = 255;
    // The upper limit is the smallest of the channels' upper points, not
    // the largest: the channel that ends lowest clips the others.
    bandLow = std::min(bandLow, lower);
    bandHigh = std::min(bandHigh, upper);
  }

  if (bandHigh <= bandLow) {
    // No band to stretch (a flat image, or channels that do not overlap):
    // the image stays as it is, which is what the full band says.
    *low = 0;
    *high = 255;
    return 1;
  }
  ApplyBand(a, bandLow, bandHigh);
  *low = bandLow;
  *high = bandHigh;
  return 1;
}

uint32_t HistogramMax(const uint32_t bins[256]) {
  if (!bins) return 0;
  return *std::max_element(bins, bins + 256);
}
