/*
 * Shifts a colour's three channels by one signed amount.
 */
#include "app/process/engine/colour_models.h"

#include <algorithm>

void AddClampedRgb(int value, uint8_t* red, uint8_t* green, uint8_t* blue) {
  // The 64-bit sum cannot overflow before clamping: 250 + 10 gives 255.
  auto add = [value](uint8_t* c) { *c = uint8_t(std::clamp<int64_t>(int64_t(*c) + value, 0, 255)); };
  add(red);
  add(green);
  add(blue);
}
