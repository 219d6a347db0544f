#include "app/process/engine/histogram_counts.h"

#include <algorithm>
#include <cstring>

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

}  // namespace

void ComputeHistogram(const PackedDib* image, HistogramCounts* counts) {
  if (!counts) return;
  *counts = HistogramCounts{};
  DibAccess a;
  if (!image || !cx::process::OpenDib(image, &a)) return;

  uint64_t h[4][256] = {};
  if (a.bitCount == 24) {
    cx::process::CountChannel24(a, 2, h[kCountRed]);
    cx::process::CountChannel24(a, 1, h[kCountGreen]);
    cx::process::CountChannel24(a, 0, h[kCountBlue]);
    cx::process::CountLevels24(a, kLevels, h[kCountLuminance]);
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
