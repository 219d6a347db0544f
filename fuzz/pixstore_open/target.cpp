// Image files from disk, drops and the network-camera SDK: any bytes must
// give an image or a clear error, never a crash or a read outside the input.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/pixstore/pixstore.h"
#include "platform/win/dib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Runs with the program's own picture-size limit: tiny inputs that claim
  // huge pictures must be refused by the readers themselves.
  std::vector<uint8_t> copy(data, data + size);
  ImageOptions options{};
  PackedDib* dib = Pixstore_OpenMemory(copy.data(), copy.size(), &options);
  if (dib) {
    if (!ValidateDib(dib, DibBlockSize(dib))) std::abort();
    if (options.formatId == 0) std::abort();
  } else if (options.errorText[0] == 0) {
    std::abort();  // every failure says why
  }
  Pixstore_Free(dib);
  return 0;
}
