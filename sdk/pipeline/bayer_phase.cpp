#include "sdk/pipeline/demosaic.h"

namespace {
// Colour index by phase * 4 + (col & 1) * 2 + (row & 1): 0 blue, 1 green, 2 red.
constexpr int32_t kColourTable[16] = {1, 0, 2, 1, 2, 1, 1, 0, 0, 1, 1, 2, 1, 2, 0, 1};
}  // namespace

int32_t BayerColourAt(int32_t phase, int32_t row, int32_t col) {
  return kColourTable[(phase & 3) * 4 + (col & 1) * 2 + (row & 1)];
}

int32_t BayerPhaseAt(int32_t phase, int32_t x, int32_t y) {
  // An odd column swaps 0<->1 and 2<->3; an odd row swaps 0<->2 and 1<->3.
  int32_t p = phase & 3;
  if (x & 1) p ^= 1;
  if (y & 1) p ^= 2;
  return p;
}

uint32_t BayerFourcc(int32_t phase) {
  switch (phase) {
    case kPhaseGBRG: return kFourccGBRG;
    case kPhaseRGGB: return kFourccRGGB;
    case kPhaseBGGR: return kFourccBGGR;
    default: return kFourccGRBG;
  }
}
