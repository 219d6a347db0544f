#pragma once
// Morphological operations on 8- and 24-bit images, in place: flat erosion
// and dilation with the cells of a structuring element, opening, closing,
// and for 8-bit images the grey-level gradient, the distance map and the
// thinning. Each returns 1 when done and 0 when refused (null image, wrong
// depth or choice, memory exhausted).
#include <cstdint>

#include "app/process/engine/filter_kernel.h"
#include "platform/win/dib.h"
#include "platform/win/win_types.h"

// The entry of the Morphological page. FilterType: 0 erode, 1 dilate, 2 open,
// 3 close (StructTypeOne 0..6: "Square 2x2", "Row 3x1", "Colomn 1x3",
// "Cross 3x3", "Circle 5x5", "Circle 7x7", "Circle 11x11"; Passes), 4 top hat,
// 5 well (convolution with the kernel of StructTypeTwo 0..2 = 3x3, 5x5, 7x7;
// Passes, Strength), 6 gradient (square of StructTypeTwo), 7 distance map,
// 8 thinning (Threshold percent), 9 watershed (no change). 6 to 9 are 8-bit
// only. `bitCount` must be the image's own depth, 8 or 24.
int DibMorphology(PackedDib* image, int bitCount, int passes, int strength, int structTypeOne, int structTypeTwo,
                  int filterType, int threshold);

// Erode (0), dilate (1), open (2) or close (3) with the cells of a user
// kernel; `bitCount` must be the image's own depth, 8 or 24.
int DibKernelMorphology(PackedDib* image, int bitCount, int operation, const FilterKernel* kernel, int passes);

// Flat operations, each pass reading the result of the previous one. A pixel
// looks at the cells (x + dx, y + dy) that lie inside the picture (cells are
// not mirrored); erosion takes their minimum and writes it only when it is
// below 255, dilation their maximum, written only when above 0 (24-bit: each
// channel on its own). Passes <= 0 leave the image unchanged.
int DibErode(PackedDib* image, const POINT* cells, int count, int passes);
int DibDilate(PackedDib* image, const POINT* cells, int count, int passes);
// Erode then dilate / dilate then erode, each with all passes.
int DibOpen(PackedDib* image, const POINT* cells, int count, int passes);
int DibClose(PackedDib* image, const POINT* cells, int count, int passes);

// Grey-level helpers for 8-bit images. The value of a pixel is its byte on a
// full-palette image (256 colours) and the red of its palette entry on a
// short-palette image, where results are stored as the index of the palette
// entry nearest to that grey. Weights count by their low byte, modulo 256.
// Dilation: maximum of value + weight over the cells whose pixel
// (x - dx, y - dy) lies inside; erosion: minimum of value - weight over the
// cells whose pixel (x + dx, y + dy) lies inside. A pixel with no such cell
// keeps its value.
int DibGreyDilate(PackedDib* image, const POINT* cells, const int32_t* weights, int count);
int DibGreyErode(PackedDib* image, const POINT* cells, const int32_t* weights, int count);
// Every pixel byte becomes max(0, image byte - other byte); the two images
// must have the same geometry.
int DibSubtractClamp(PackedDib* image, const PackedDib* other);
// Grey dilation minus grey erosion with the kernel.
int DibMorphGradient(PackedDib* image, const FilterKernel* kernel);
// Full palette: bytes above percent * 255 / 100 become 255, others 0. Short
// palette: entries whose red is above the limit become the entry nearest to
// the brightest red of the table, others the one nearest to the darkest.
int DibBinarizePercent(PackedDib* image, int percent);
// Binarises, then stores 10 x the distance (in pixels, truncated) of every
// foreground pixel to the background, at most 255; rows behave as if they
// continued beyond both ends with floor(sqrt(width)) foreground pixels.
int DibDistanceTransform(PackedDib* image, int percent);
// Every pixel byte b becomes 255 - b.
int InvertGreyBytes(PackedDib* image);
// Binarises the inverted image and thins its objects to one-pixel skeletons
// (Hilditch), which end up 255 on 0.
int DibThinning(PackedDib* image, int percent);
