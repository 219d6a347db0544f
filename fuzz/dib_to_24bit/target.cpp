// Bitmaps from the clipboard and from drops are outside data: the 24-bit
// conversion (masks, run-length streams, top-down rows) must take any bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/view/engine/dib_utils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A private copy, so reads past the end are caught exactly.
  std::vector<uint8_t> block(data, data + size);
  PackedDib* out = ConvertDibTo24Bit(block.data(), block.size());
  if (out) {
    if (out->biBitCount != 24 || out->biHeight <= 0) __builtin_trap();
    const auto copy = DibToGlobalMemory(out);
    if (copy.empty()) __builtin_trap();
    FlipDibRows(out);
    std::free(out);
  }
  return 0;
}
