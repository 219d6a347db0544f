#pragma once
// Binary threshold: an image becomes a two-colour (1-bit, black and white)
// image, white where its luminance lies above a threshold; and the median
// luminance as a proposed threshold.
#include <cstdint>
#include <functional>

#include "platform/win/dib.h"

// Caller-owned block of one Binary command.
struct ThresholdParams {
  PackedDib** imageSlot = nullptr;  // the slot whose image the callbacks replace
  int32_t threshold = 255;          // 0..255
  int32_t colorImage = 0;           // nonzero: four histograms, else luminance alone
  int32_t histograms[4][256] = {};  // luminance, red, green, blue
  std::function<void(ThresholdParams*)> onChange;   // preview after the threshold changes
  std::function<void(ThresholdParams*)> onBestFit;  // Best Fit; empty hides it
};

// Replaces *slot by its thresholded 1-bit version (the source's header kind,
// colour table black then white, rows of the true size) and frees the old
// block; an 8- or 24-bit source's block is mostly reused for the result and
// shrunk to its size, so the slot may keep its address. Luminance is (0.3 red + 0.59 green) + 0.11 blue in single precision.
// A pixel is white when its luminance is above `threshold`, or equal to it
// and the threshold above 128; a 1-bit source keeps its pixels and has its
// two colour-table entries recoloured (ties white from 128 up). 1 done; 0
// with the slot unchanged for a null slot or image, another depth, or no
// memory.
int DibBinaryThreshold(PackedDib** slot, int32_t threshold);

// The median luminance of the image, as a threshold 0..255 (the nearer of
// the two levels around the middle pixel, the higher on a tie); 0 for a null
// image and depths other than 1, 4, 8 and 24.
int32_t DibBestThreshold(const PackedDib* image);
