#pragma once
// Small helpers shared by the camera core: the millisecond tick, the debug
// switch with its "vexolar: " lines, and image size arithmetic.
#include <atomic>
#include <cstdint>

#include "sdk/pipeline/debug_log.h"  // g_debug, DebugLog

namespace vx {

// Milliseconds of a monotonic clock, wrapping at 2^32 like the Windows tick.
uint32_t TickCount();

// Bits per output pixel of output format 0..4 (24, 48, 32, 8, 16); 24 for
// anything else.
inline uint32_t OutputBits(uint32_t format) {
  switch (format) {
    case 1: return 48;
    case 2: return 32;
    case 3: return 8;
    case 4: return 16;
    default: return 24;
  }
}

// Row stride of a bottom-up bitmap: rows padded to 4 bytes.
inline uint64_t DibStride(uint64_t width, uint64_t bits) { return ((width * bits + 31) / 32) * 4; }
inline uint64_t DibSize(uint64_t width, uint64_t height, uint64_t bits) { return DibStride(width, bits) * height; }

// Number of logical processors (read once; tests may replace it).
uint32_t LogicalProcessorCount();
void SetLogicalProcessorCountForTest(uint32_t count);

}  // namespace vx
