// SER videos from disk and the browser: any bytes must open with a clear
// code or give frames that stay inside the file, and deleting a frame must
// leave a file that opens again.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/view/engine/ser_file.h"
#include "fuzz/scratch_file.h"

namespace {

void CheckFrame(const PackedDib* dib, const SerReader& r) {
  if (!dib) return;
  if (dib->biBitCount != 24 || dib->biWidth != r.header.width || dib->biHeight != r.header.height) std::abort();
  if (r.index < 0 || r.index >= r.header.frameCount) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::filesystem::path* scratch = fuzzing::WriteScratchFile("ser", ".ser", data, size);
  if (!scratch) return 0;
  const std::filesystem::path& path = *scratch;

  SerReader r;
  const int code = OpenSerFile(path, &r);
  if (code != kSerOpened) {
    if (code != kSerCannotOpen && code != kSerInvalid && code != kSerUnsupported) std::abort();
    if (r.file != -1) std::abort();
  } else {
    for (int32_t step : {0, 1, kSerPreviousFrame, ~r.header.frameCount, 5}) {
      PackedDib* frame = ReadSerFrame(&r, step);
      if (!frame) std::abort();  // the size check promised every frame
      CheckFrame(frame, r);
      std::free(frame);
    }
    const int32_t before = r.header.frameCount;
    if (DeleteSerFrame(&r)) {
      if (r.header.frameCount != before - 1) std::abort();
      CloseSerFile(&r);
      if (OpenSerFile(path, &r) != kSerOpened) std::abort();
      if (r.header.frameCount != before - 1) std::abort();
    }
    CloseSerFile(&r);
  }
  PackedDib* first = ReadSerFirstFrame(path);
  std::free(first);
  std::filesystem::remove(path);
  return 0;
}
