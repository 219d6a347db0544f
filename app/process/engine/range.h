#pragma once
// Range: per-channel histograms of an image, and stretching a band of levels
// low..high over the full 0..255 scale (levels below become 0, above 255),
// with the band either given or found from the image (best fit).
#include <cstdint>
#include <functional>

#include "platform/win/dib.h"

// Channel codes of DibChannelHistogram.
enum HistogramChannel : int { kHistogramRed = 1, kHistogramGreen = 2, kHistogramBlue = 3, kHistogramLuminance = 4 };

// Caller-owned block of one Range command.
struct RangeParams {
  PackedDib* image = nullptr;  // the image in the caller's slot, kept current by the callbacks; only they use it
  int32_t low = 0;             // 0..255
  int32_t high = 255;          // 0..255
  int32_t grayImage = 0;       // nonzero: one histogram instead of four
  int32_t histograms[4][256] = {};  // luminance, red, green, blue
  std::function<void(RangeParams*)> onChange;   // preview after the limits change
  std::function<void(RangeParams*)> onBestFit;  // Best Fit; empty hides the button
  std::function<void(RangeParams*)> onInvert;   // Invert; empty hides the button
  std::function<void(RangeParams*)> onUpdate;   // Update; empty does nothing
};

// Counts one channel (HistogramChannel) of an image into 256 bins; luminance
// is (11 blue + 59 green + 30 red) / 100 in integers. 0 when the image or the
// bins are null (bins untouched) or the image is not 1, 4, 8 or 24 bits
// (bins zeroed); else 1. An unknown channel counts nothing (and makes a
// 1-bit image answer 0). The image is never changed.
int DibChannelHistogram(const PackedDib* image, int32_t bins[256], int channel);

// Stretches *low..*high over 0..255: colour-table entries of 1-, 4- and
// 8-bit images, pixels of 24-bit ones. When *high equals *low it is first
// raised to *low + 1 (in the caller's variable). 1 done; 0 for a null image
// or limit and for other depths.
int DibApplyRange(PackedDib* image, int32_t* low, int32_t* high);

// Finds a band from the image (0.5 % and 99.5 % points of the blue, green
// and red histograms; the lower limit the smallest lower point, the upper
// limit the smallest upper point), stretches it and stores it in *low and
// *high. When the band is empty (the upper limit not above the lower, as for
// a flat image) the image is left unchanged and the band 0..255 stored. 1
// done; 0 for a null image or limit and for other depths.
int DibRangeBestFit(PackedDib* image, int32_t* low, int32_t* high);

// The largest of 256 bins.
uint32_t HistogramMax(const uint32_t bins[256]);
