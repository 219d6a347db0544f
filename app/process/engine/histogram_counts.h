#pragma once
// The counts behind the Histogram window: per level, how many pixels of an
// image have that red, green, blue and luminance value, with the running
// sums and the largest count of each channel.
#include <cstdint>

#include "platform/win/dib.h"

// Channel order of HistogramCounts.
enum HistogramCountChannel : int { kCountRed = 0, kCountGreen = 1, kCountBlue = 2, kCountLuminance = 3 };

struct HistogramCounts {
  int64_t histogram[4][256] = {};
  int64_t cumulative[4][256] = {};  // cumulative[c][k]: pixels of levels 0..k
  int64_t maximum[4] = {};
};

// Counts every pixel of a 1-, 4-, 8- or 24-bit image (indexed pixels through
// their colour-table entry; an index past the table counts as black).
// Luminance is trunc((0.36 R + 0.53 G) + 0.11 B) in double precision. Other
// images, and a null one, give all zeros.
void ComputeHistogram(const PackedDib* image, HistogramCounts* counts);
