// FITS files from disk, the browser and the open dialog's preview: any bytes
// must give a 24-bit image or none, never a crash or an allocation the file
// cannot back. CFITSIO reads files, so every input goes through one scratch
// file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/view/engine/fits_file.h"
#include "fuzz/scratch_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::filesystem::path* scratch = fuzzing::WriteScratchFile("fits", ".fits", data, size);
  if (!scratch) return 0;
  const std::filesystem::path& path = *scratch;
  PackedDib* image = ReadFitsImage(path);
  if (image) {
    if (image->biBitCount != 24 || image->biWidth <= 0 || image->biHeight <= 0) std::abort();
    if (!ValidateDib(image, 40 + DibStride(image->biWidth, 24) * uint64_t(image->biHeight))) std::abort();
    std::free(image);
  }
  std::filesystem::remove(path);
  return 0;
}
