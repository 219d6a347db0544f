// Own-format files from disk, the browser and the open dialog's preview: any
// bytes must give an image (with a checked layer block or none) or a clear
// error, never a crash, a read outside the file or a huge allocation.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/view/engine/zvq_file.h"
#include "fuzz/scratch_file.h"
#include "platform/win/dib.h"

namespace {

void CheckImage(const PackedDib* dib) {
  if (!dib) return;
  const int bits = dib->biBitCount;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24) std::abort();
  const uint64_t table = bits <= 8 ? (uint64_t(4) << bits) : 0;
  if (!ValidateDib(dib, size_t(40 + table + DibStride(dib->biWidth, bits) * uint64_t(dib->biHeight)))) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Runs with the program's own picture-size limit: a tiny JPEG payload
  // that claims a huge picture must be refused by the reader itself.
  const std::filesystem::path* scratch = fuzzing::WriteScratchFile("zvq", ".zvq", data, size);
  if (!scratch) return 0;
  const std::filesystem::path& path = *scratch;

  ZvqContents out;
  std::string error;
  if (ReadZvqFile(path, &out, &error)) {
    if (!out.image) std::abort();
    CheckImage(out.image);
    if (out.layers == LayerBlobStatus::kValid) {
      if (CheckLayerBlob(out.layerBlob.data(), out.layerBlob.size()) != LayerBlobStatus::kValid) std::abort();
    } else if (!out.layerBlob.empty()) {
      std::abort();
    }
  } else if (out.image) {
    std::abort();
  }
  PackedDib* thumb = ReadZvqImageOnly(path);
  CheckImage(thumb);
  std::free(thumb);
  std::filesystem::remove(path);
  return 0;
}
