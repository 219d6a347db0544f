// Clipboard picture bytes made ready for a new window: whatever arrives,
// what comes out is a bottom-up picture of 1, 4, 8 or 24 bits that passes
// the block check at its own size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "app/view/engine/clipboard_dib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t blockSize = size;
  const void* block = ClipboardDibBlock(data, &blockSize);
  if (!block) return 0;
  PackedDib* dib = PrepareClipboardDib(block, blockSize);
  if (!dib) return 0;
  const int bits = dib->biBitCount;
  if (dib->biWidth <= 0 || dib->biHeight <= 0 || (bits != 1 && bits != 4 && bits != 8 && bits != 24)) std::abort();
  if (!ValidateDib(dib, DibBlockSize(dib))) std::abort();
  std::free(dib);
  return 0;
}
