#include "app/process/engine/histogram_counts.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/process/engine/bgr_levels.h"
#include "app/process/engine/cpu_paths.h"
#include "app/process/engine/dib_access.h"
#include "app/process/engine/pixel_counts.h"

using cx::process::DibAccess;

namespace {

// The window's own luminance weighting, in double precision, red and green
// added first (grey levels 107, 189, 214 and 239 so count one level lower).
struct LuminanceLevels {
  double red[256], green[256], blue[256];
  LuminanceLevels() {
    for (int v = 0; v < 256; ++v) {
      red[v] = 0.36 * v;
      green[v] = 0.53 * v;
      blue[v] = 0.11 * v;
    }
  }
  int operator()(int b, int g, int r) const {
    return std::clamp(int((red[r] + green[g]) + blue[b]), 0, 255);
  }
};
const LuminanceLevels kLevels;

// Luminance levels of the n pixels at p (n at most kStretch). The whole sum
// S = 36 r + 53 g + 11 b (at most 25500) gives them, 64 or 32 pixels a step:
// the double-precision value is S / 100 within 2e-13, so where S is not a
// multiple of 100 (then at least 0.01 from a whole number) its truncation is
// floor(S / 100). Where S is a multiple of 100 the double sum may fall just
// below the whole number (grey 107, for one); those pixels, about one in a
// hundred, are taken again in double precision.
constexpr size_t kStretch = 2048;
void LevelsOf(const uint8_t* p, size_t n, uint8_t* level) {
  constexpr int kWeights = cx::process::PackedWeights(11, 53, 36);
  auto redo = [&](size_t i) { level[i] = uint8_t(kLevels(p[3 * i], p[3 * i + 1], p[3 * i + 2])); };
  size_t x = 0;
  if (cx::process::UseAvx512Vbmi()) {
    uint64_t whole[kStretch / 64];
    x = cx::process::HundredthsVbmi(p, n, kWeights, level, whole);
    for (size_t k = 0; k < x / 64; ++k)
      for (uint64_t bits = whole[k]; bits; bits &= bits - 1) redo(64 * k + size_t(__builtin_ctzll(bits)));
  }
  if (cx::process::UseAvx2()) {
    uint32_t whole[kStretch / 32];
    const size_t done = cx::process::HundredthsAvx2(p + 3 * x, n - x, kWeights, level + x, whole);
    for (size_t k = 0; k < done / 32; ++k)
      for (uint32_t bits = whole[k]; bits; bits &= bits - 1) redo(x + 32 * k + size_t(__builtin_ctz(bits)));
    x += done;
  }
  for (; x < n; ++x) redo(x);
}

// Blue, green, red and luminance counts, each in two 32-bit tables taken
// pixel by pixel in turn, so that a run of one colour does not wait on one
// counter. Every pixel costs four counter stores, and the stores, about one
// a cycle, bound the counting. An image has at most kMaxDibPixels (2^31)
// pixels, so no table can overflow and none needs folding on the way. Each
// table is padded by a cache line, so that entries of one value in
// different tables are never 4 KB apart.
struct PixelCounts {
  static constexpr size_t kStride = 256 + 16;
  static_assert(kMaxDibPixels <= 0xFFFFFFFFu);
  // Blue, green, red and luminance at 2c and 2c + 1.
  alignas(64) uint32_t table[8][kStride];
  PixelCounts() { std::memset(table, 0, sizeof table); }

  // Counts the n pixels at p, whose luminance levels are level[0..n).
  void Add(const uint8_t* p, const uint8_t* level, size_t n) {
    size_t i = 0;
    for (; i + 2 <= n; i += 2, p += 6) {
      ++table[0][p[0]], ++table[2][p[1]], ++table[4][p[2]], ++table[6][level[i]];
      ++table[1][p[3]], ++table[3][p[4]], ++table[5][p[5]], ++table[7][level[i + 1]];
    }
    if (i < n) ++table[0][p[0]], ++table[2][p[1]], ++table[4][p[2]], ++table[6][level[i]];
  }

  void AddTo(uint64_t h[4][256]) const {
    const int into[4] = {kCountBlue, kCountGreen, kCountRed, kCountLuminance};
    for (int c = 0; c < 4; ++c)
      for (int v = 0; v < 256; ++v) h[into[c]][v] += uint64_t(table[2 * c][v]) + table[2 * c + 1][v];
  }
};

// Red, green, blue and luminance of 24-bit pixels in one pass over the rows:
// the levels of a stretch of a row, then the four counts of that stretch.
// Row y of the first half goes beside row y of the second (the last row of
// an odd height alone), in short stretches: two streams from memory on
// their way side by side.
void CountAll24(const DibAccess& a, uint64_t h[4][256]) {
  constexpr size_t kShort = 256;
  PixelCounts part;
  alignas(64) uint8_t first[kShort], second[kShort];
  cx::process::ForRowPairs(a, kShort, [&](const uint8_t* p, const uint8_t* q, size_t x, size_t n) {
    LevelsOf(p + 3 * x, n, first);
    if (q) LevelsOf(q + 3 * x, n, second);
    part.Add(p + 3 * x, first, n);
    if (q) part.Add(q + 3 * x, second, n);
  });
  part.AddTo(h);
}

}  // namespace

void ComputeHistogram(const PackedDib* image, HistogramCounts* counts) {
  if (!counts) return;
  *counts = HistogramCounts{};
  DibAccess a;
  if (!image || !cx::process::OpenDib(image, &a)) return;

  uint64_t h[4][256] = {};
  if (a.bitCount == 24) {
    CountAll24(a, h);
  } else {
    uint64_t indices[256] = {};
    cx::process::CountIndices(a, indices);
    for (size_t i = 0; i < 256; ++i) {
      if (!indices[i]) continue;
      const RGBQUAD q = a.Colour(i);  // black past the table
      h[kCountRed][q.rgbRed] += indices[i];
      h[kCountGreen][q.rgbGreen] += indices[i];
      h[kCountBlue][q.rgbBlue] += indices[i];
      h[kCountLuminance][kLevels(q.rgbBlue, q.rgbGreen, q.rgbRed)] += indices[i];
    }
  }
  for (int c = 0; c < 4; ++c) {
    int64_t sum = 0;
    for (int v = 0; v < 256; ++v) {
      counts->histogram[c][v] = int64_t(h[c][v]);
      sum += int64_t(h[c][v]);
      counts->cumulative[c][v] = sum;
      counts->maximum[c] = std::max(counts->maximum[c], int64_t(h[c][v]));
    }
  }
}
