#pragma once
// Small rules of the device-setting panels. No wx.
#include <cstdint>

// A speed or bandwidth position for a camera call that takes one byte:
// positions past 255 stay at 255 instead of wrapping to their low bits.
inline int ByteSetting(int position) { return position < 0 ? 0 : position > 255 ? 255 : position; }

// The highest black level: 31, scaled to the sensor's extra bits while the
// camera delivers its high bit depth.
int BlackLevelMaximum(uint32_t modelFlags, bool highDepthOn);
