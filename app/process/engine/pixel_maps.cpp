#include "app/process/engine/pixel_maps.h"

namespace cx::process {

void MapColourTable(const DibAccess& a, const uint8_t lb[256], const uint8_t lg[256], const uint8_t lr[256],
                    bool clearReserved) {
  for (size_t i = 0; i < a.paletteEntries; ++i) {
    uint8_t* e = a.palette + i * a.entrySize;
    e[0] = lb[e[0]];
    e[1] = lg[e[1]];
    e[2] = lr[e[2]];
    if (clearReserved && a.entrySize == 4) e[3] = 0;
  }
}

void MapPixels24(const DibAccess& a, const uint8_t lb[256], const uint8_t lg[256], const uint8_t lr[256]) {
  const size_t w = a.width;
  for (size_t row = 0; row < a.height; ++row) {
    uint8_t* p = a.MemoryRow(row);
    size_t x = 0;
    // Four pixels at a time: all twelve loads before the stores, so the
    // lookups overlap.
    for (; x + 4 <= w; x += 4, p += 12) {
      const uint8_t b0 = lb[p[0]], g0 = lg[p[1]], r0 = lr[p[2]];
      const uint8_t b1 = lb[p[3]], g1 = lg[p[4]], r1 = lr[p[5]];
      const uint8_t b2 = lb[p[6]], g2 = lg[p[7]], r2 = lr[p[8]];
      const uint8_t b3 = lb[p[9]], g3 = lg[p[10]], r3 = lr[p[11]];
      p[0] = b0, p[1] = g0, p[2] = r0, p[3] = b1, p[4] = g1, p[5] = r1;
      p[6] = b2, p[7] = g2, p[8] = r2, p[9] = b3, p[10] = g3, p[11] = r3;
    }
    for (; x < w; ++x, p += 3) {
      p[0] = lb[p[0]];
      p[1] = lg[p[1]];
      p[2] = lr[p[2]];
    }
  }
}

}  // namespace cx::process
