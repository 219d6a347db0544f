#pragma once
// Repair of the camera's known defective pixels in raw frames, and the
// rectangle means that auto exposure takes on raw frames that are not Bayer
// mosaics (packed YUV 4:2:2 and 8-bit grey).
#include <cstdint>

#include "platform/win/win_types.h"

// One defective pixel in memory coordinates of the frame at its resolution;
// `usable` is set when all four neighbours at distance 2 exist.
struct DefectPixel {
  int32_t x;
  int32_t y;
  int32_t usable;
};
static_assert(sizeof(DefectPixel) == 12);

// Region of a frame: left, bottom, right, top, rows counted from the first
// row of the raw frame (bottom < top); all zero means the whole frame.
struct RegionRect {
  int32_t left;
  int32_t bottom;
  int32_t right;
  int32_t top;
};
static_assert(sizeof(RegionRect) == 16);

// Without a region the raw buffer is width x height; with one it holds only
// the region (right - left samples by top - bottom rows).
void RepairRawDefects(int32_t count, const DefectPixel* records, int32_t width, int32_t height, uint8_t* raw,
                      const RegionRect* region);
void RepairRawDefects(int32_t count, const DefectPixel* records, int32_t width, int32_t height, uint16_t* raw,
                      const RegionRect* region);
// Packed YUV 4:2:2 (two bytes a pixel, width x height pixels).
void RepairYuvDefects(int32_t count, const DefectPixel* records, int32_t width, int32_t height, uint8_t* raw);

// Brightness 0..255 of an image rectangle (left, top, right, bottom counted
// from the top image row), -1 when it is empty after clipping.
int32_t YuvRectangleMean(int32_t width, int32_t height, const RECT& rect, const uint8_t* frame,
                         const int32_t* yuvTable);
int32_t GreyRectangleMean(int32_t width, int32_t height, const RECT& rect, const uint8_t* frame);
