#pragma once
// The edge filters of the filter sheet: the gradient magnitudes of Sobel and
// Roberts computed directly, and the emboss, Laplace, horizontal and vertical
// edge convolutions. In place on 8- and 24-bit images, each channel on its
// own; the colour table is never changed.
#include "platform/win/dib.h"

// FilterType 0 Sobel, 1 Roberts, 2 "sculpt " (Passes, Strength), 3 Laplace,
// 5 horizontal, 6 vertical edges (StructType 0..2: 3x3, 5x5, 7x7; Passes,
// Strength). Variance (4) and choices outside these give 0.
int DibEdgeFilter(PackedDib* image, int structType, int passes, int strength, int filterType);

// sqrt(gx^2 + gy^2) of the 3x3 Sobel kernels, limited to 255 and truncated,
// on every interior pixel; the border repeats its inner neighbours. Images
// smaller than 3x3 and other depths come back unchanged with 1; 0 for a null
// image or when the work copy cannot be allocated.
int DibSobel(PackedDib* image);

// Roberts' cross magnitude of every 2x2 block, stored in its top-left pixel;
// the last column and the bottom row repeat their neighbours. Images of fewer
// than 2 columns or rows and other depths come back unchanged with 1.
int DibRoberts(PackedDib* image);
