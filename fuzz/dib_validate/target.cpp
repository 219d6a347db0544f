// Blocks from the clipboard, drops and libraries: validation must refuse
// anything it cannot describe, and normalisation of an accepted block must
// stay inside it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/win/dib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A private copy so the sanitizer sees the exact end of the block.
  std::vector<uint8_t> block(data, data + size);
  const bool ok = ValidateDib(block.data(), block.size());
  PackedDib* dib = NormaliseDib(block.data(), block.size());
  if (dib && !ok) std::abort();
  if (dib) {
    // A normalised block satisfies its own rules.
    if (!ValidateDib(dib, DibBlockSize(dib))) std::abort();
    if (DibPixelOffset(dib) != 40 + DibPaletteSize(dib)) std::abort();
    std::free(dib);
  }
  return 0;
}
