#pragma once
// The enhance filters of the filter sheet: smoothing and sharpening
// convolutions, histogram equalization of the whole image or of blocks, and
// the median and rank filters. All work in place on 8- and 24-bit images
// (8-bit pixels are taken as intensities whatever the colour table says; the
// table is never changed) and return nonzero when done.
#include <cstdint>

#include "platform/win/dib.h"

// FilterType 0 low pass, 1 high pass, 2 gauss, 3 high gauss, 5 sharpness
// (convolutions, StructType 0..2 picks the size), 4 equalization
// (LocalEqualizeOrNot 0 whole image / 1 blocks of WindowSize;
// LocalEqualizeSelection 0 linear, 1 exp, 2 log, 3 best fit), 7 median and
// 8 rank (window 3, 5 or 7 by StructType; rank 50 or MedianRank). Flatten (6)
// and any choice outside these give 0.
int DibEnhanceFilter(PackedDib* image, int structType, int passes, int strength, int windowSize, int medianRank,
                     int filterType, int localEqualizeOrNot, int localEqualizeSelection);

// Whole-image equalization through the cumulative histogram of the bytes
// (8-bit) or of the luminance (0.299 R + 0.587 G) + 0.114 B (24-bit; every
// channel byte goes through the luminance table). 0 for a null image or
// another depth.
int DibEqualizeLinear(PackedDib* image);
int DibEqualizeExp(PackedDib* image);
int DibEqualizeLog(PackedDib* image);
int DibEqualizeBestFit(PackedDib* image);

// The same per block of windowSize x windowSize pixels counted from the top
// left; the last block column and row reach the picture's edges. Nothing
// changes when the picture is smaller than one block.
int DibLocalEqualizeLinear(PackedDib* image, int windowSize);
int DibLocalEqualizeExp(PackedDib* image, int windowSize);
int DibLocalEqualizeLog(PackedDib* image, int windowSize);
int DibLocalEqualizeBestFit(PackedDib* image, int windowSize);

// Every pixel whose windowSize x windowSize window lies inside the picture
// becomes the element at rank * (n - 1) / 100 of its n window values sorted
// ascending (each channel on its own), `passes` times; other pixels keep
// their values. windowSize must be odd and positive, rank is clamped to
// 0..100. 0 for a null image, another depth or when memory runs out.
int DibRankFilter(PackedDib* image, int windowSize, int passes, int rank);

// Ascending byte order: -1, 0 or 1.
int CompareBytes(const uint8_t* a, const uint8_t* b);
