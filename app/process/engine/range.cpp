#include "app/process/engine/range.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "app/process/engine/bgr_levels.h"
#include "app/process/engine/cpu_paths.h"
#include "app/process/engine/dib_access.h"
#include "app/process/engine/pixel_counts.h"
#include "app/process/engine/pixel_maps.h"

using cx::process::DibAccess;

namespace {

// The luminance histogram of a 24-bit image: levels of a stretch of a row
// at a time, then counted like bytes. Row y of the first half goes beside
// row y of the second (the last row of an odd height alone): two streams
// from memory on their way side by side, as for one channel.
void CountLuminance24(const DibAccess& a, uint64_t counts[256]) {
  if (!cx::process::UseAvx2()) {
    cx::process::CountLevels24(a, [](int b, int g, int r) { return cx::process::GreyLevel(b, g, r); }, counts);
    return;
  }
  cx::process::ByteCounts part;
  alignas(64) uint8_t first[256], second[256];
  cx::process::ForRowPairs(a, sizeof first, [&](const uint8_t* p, const uint8_t* q, size_t x, size_t n) {
    cx::process::GreyLevels24(p + 3 * x, n, first);
    if (!q) {
      part.Row(first, n);
      return;
    }
    cx::process::GreyLevels24(q + 3 * x, n, second);
    part.TwoRows(first, second, n);
  });
  part.AddTo(counts);
}

int ChannelOf(const RGBQUAD& q, int channel) {
  switch (channel) {
    case kHistogramRed: return q.rgbRed;
    case kHistogramGreen: return q.rgbGreen;
    case kHistogramBlue: return q.rgbBlue;
    default: return cx::process::GreyLevel(q.rgbBlue, q.rgbGreen, q.rgbRed);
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
