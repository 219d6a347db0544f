#pragma once
// Turning and resizing a PackedDib (1, 4, 8 and 24 bits).
//
// Quarter turns move pixels exactly. Every other angle and every scale
// resamples with a bilinear or bicubic kernel in single precision: colour
// images per channel, indexed images in colour and then mapped back to the
// nearest entry of their own colour table. 24-bit images with an info header
// are scaled exactly as ResizeDib scales them (area averaging when shrinking,
// cubic when growing), by the engine's own loops for most sizes and by
// ResizeDib for the rest, and fall back to the engine's own resampler when
// that fails.
//
// Each function takes the address of the image pointer and, on success (1),
// frees the old block and stores the new one; 0 leaves the image as it was.
#include "platform/win/dib.h"

// Clockwise by `angle` degrees (reduced modulo 360 keeping its sign). Within
// 0.01 of 90, 180 or 270 the exact quarter turns are used; within 0.01 of a
// whole turn nothing is done (0). `quality` 0 is bilinear, anything else
// bicubic. The result holds the whole turned picture, centred; uncovered
// pixels are white (24 bits) or the last index of the depth (255, 15, 1), or
// the entry nearest to white when the colour table is shorter than that.
int DibRotate(PackedDib** image, float angle, int quality);

// Exact clockwise quarter turns; 90 and 270 exchange width and height.
int DibRotate90(PackedDib** image);
int DibRotate180(PackedDib** image);
int DibRotate270(PackedDib** image);

// Resizes to `width` x `height`; `method` 1 bilinear, 2 bicubic (24-bit
// images with an info header get ResizeDib's result whatever the method).
// 0 for the current size, a size of 0, an unknown method or no memory.
// Destination pixel (0, 0) samples source position (0, 0), bottom-left.
int DibScale(PackedDib** image, int width, int height, int method);

// Cubic convolution weight (parameter -1) for the distance t.
float CubicKernel(float t);
