// Kernel files from the user's profile: the reader must refuse what it cannot
// take, every kernel it gives must lie on its grid, a re-encoded list must
// read back to the same bytes, and the engine must run every kernel it gives.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "app/process/engine/filter_kernel.h"
#include "app/process/engine/kernel_files.h"
#include "app/process/engine/morphology.h"
#include "platform/win/dib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  FilterKernelList list;
  DecodeKernelFile(bytes.data(), bytes.size(), &list);
  for (const auto& k : list) {
    if (k->width < 1 || k->width > kMaxKernelGrid || k->height < 1 || k->height > kMaxKernelGrid) std::abort();
    for (int i = 0; i < k->count; ++i) {
      const int c = k->cells[i].x + k->xOffset, r = k->yOffset - k->cells[i].y;
      if (c < 0 || c >= k->width || r < 0 || r >= k->height) std::abort();
    }
  }
  const std::vector<uint8_t> encoded = EncodeKernelFile(list);
  FilterKernelList again;
  if (!DecodeKernelFile(encoded.data(), encoded.size(), &again)) std::abort();
  if (EncodeKernelFile(again) != encoded) std::abort();
  // Small images of both depths through convolution and flat morphology.
  for (int bits : {8, 24}) {
    PackedDib* image = CreateDib(5, 4, bits);
    if (!image) continue;
    for (size_t i = 0; i < list.size() && i < 8; ++i) {
      DibConvolve(image, list[i].get(), 1, 7);
      DibKernelMorphology(image, bits, int(i % 4), list[i].get(), 1);
    }
    std::free(image);
  }
  return 0;
}
