/*
 * Picks the black level limit by the lowest set bit of 0x1000 to 0x8000, from 31 × 4 = 124 up to
 * 31 × 256 = 7936.
 */
#include "app/camera/engine/device_settings.h"

int BlackLevelMaximum(uint32_t modelFlags, bool highDepthOn) {
  if (!highDepthOn || !(modelFlags & 0xF000u)) return 31;
  if (modelFlags & 0x1000u) return 124;
  if (modelFlags & 0x2000u) return 496;
  if (modelFlags & 0x4000u) return 1984;
  if (modelFlags & 0x8000u) return 7936;
  return 31;
}
