#pragma once
// Brightness of the auto-exposure rectangle of a raw Bayer frame, 0..255 on
// the 8-bit scale, or -1 when the rectangle is empty after clipping to the
// frame. The rectangle is (left, top, right, bottom) counted from the top
// image row, right and bottom exclusive; image row y is memory row
// height - 1 - y. With `useSums` the camera's image processor has appended
// three signed 64-bit channel sums after the frame's samples and those are
// weighted instead of reading the samples.
#include <cstdint>

#include "platform/win/win_types.h"

// 8-bit frames; `sumBits` is the depth of the camera's sums (the sensor's
// depth), which are brought to 8 bits first.
int32_t GetAverageIntensityByte(int32_t width, int32_t height, const RECT& rect, int32_t sumBits, bool useSums,
                                const uint8_t* frame);
// 16-bit frames holding `sampleBits`-bit values.
int32_t GetAverageIntensityUshort(int32_t width, int32_t height, const RECT& rect, int32_t sampleBits,
                                  bool useSums, const uint16_t* frame);
