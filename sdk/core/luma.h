#pragma once
// Grey value of a blue, green, red pixel with the BT.601 luma weights, summed
// in double precision in the order blue, green, red and truncated to 8 bits
// (the same weights the image pipeline's luma tables hold).
#include <cstdint>

namespace vx {

inline uint8_t LumaOf(uint8_t b, uint8_t g, uint8_t r) {
  double y = 0.114 * b + 0.587 * g + 0.299 * r;
  return static_cast<uint8_t>(static_cast<int>(y));
}

}  // namespace vx
