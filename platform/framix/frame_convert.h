#pragma once
// Pixel conversions of the engine: source frames into the packed RGB of the
// display buffer, and display frames into 24-bit DIBs.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/framix/source.h"
#include "platform/win/win_types.h"

namespace framix {

// Converts `frame` into packed top-down RGB; `out` must hold width x height
// x 3 bytes. A JPEG frame is decoded first (its size may differ from the
// frame's: the decoded size is returned through width / height). False when
// the frame cannot be converted.
bool ConvertToRgb(const SourceFrame& frame, std::vector<uint8_t>* scratch, uint8_t* out);
// The decoded size of a JPEG frame (0 x 0 when not a JPEG).
bool JpegSize(const SourceFrame& frame, int* width, int* height);

// Packed top-down RGB into a 24-bit bottom-up BGR DIB's pixel rows.
void RgbToDibRows(const uint8_t* rgb, int width, int height, uint8_t* dibBits);
// Packed top-down RGB into packed top-down BGR.
void RgbToBgr(const uint8_t* rgb, int width, int height, uint8_t* bgr);
// The same into rows `bgrStride` bytes apart (the gap after each row is left alone).
void RgbToBgr(const uint8_t* rgb, int width, int height, uint8_t* bgr, size_t bgrStride);

// The engine's image switches, in place on packed RGB.
void ApplySwitches(uint8_t* rgb, int width, int height, int flipBits, bool grey, bool negative);

}  // namespace framix
