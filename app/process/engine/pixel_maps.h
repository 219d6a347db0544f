#pragma once
// Byte tables applied to the colours of an image: to every colour-table
// entry, or to every pixel of 24-bit rows (blue, green, red each through its
// own table). Shared by the curve and range operations.
#include <cstdint>

#include "app/process/engine/dib_access.h"

namespace cx::process {

// Maps the blue, green and red bytes of every colour-table entry; with
// `clearReserved` the fourth byte of 4-byte entries becomes 0.
void MapColourTable(const DibAccess& a, const uint8_t lb[256], const uint8_t lg[256], const uint8_t lr[256],
                    bool clearReserved);

// Maps every pixel of a 24-bit image (row padding untouched).
void MapPixels24(const DibAccess& a, const uint8_t lb[256], const uint8_t lg[256], const uint8_t lr[256]);

}  // namespace cx::process
