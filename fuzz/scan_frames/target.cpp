// Frames as a SANE backend delivers them: parameter blocks taken as the
// backend wrote them (any frame type, depth, sizes) and the data that
// follows in reads of any length. Records, each led by one byte:
//   0 mod 3: a frame starts, the next sizeof(SANE_Parameters) bytes its parameters;
//   1 mod 3: a read, two bytes of length (little-endian) then that much data;
//   2 mod 3: the picture is finished.
// What the assembler hands out must be a valid picture within the largest
// size; everything else must be refused without asking for the memory.
#include <sane/sane.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/scan/scan_frame.h"

namespace {

void Finish(scan::ScanImageAssembler& image) {
  std::string error;
  PackedDib* dib = image.Finish(300, &error);
  if (!dib) {
    if (error.empty()) std::abort();
    return;
  }
  if (!ValidateDib(dib, DibBlockSize(dib))) std::abort();
  if (dib->biWidth <= 0 || dib->biHeight <= 0) std::abort();
  if (static_cast<uint64_t>(dib->biWidth) * static_cast<uint64_t>(dib->biHeight) > kMaxDibPixels) std::abort();
  if (dib->biBitCount != 8 && dib->biBitCount != 24 && dib->biBitCount != 48) std::abort();
  std::free(dib);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  scan::ScanImageAssembler image;
  std::string error;
  while (size > 0) {
    const int op = data[0] % 3;
    ++data;
    --size;
    if (op == 0) {
      SANE_Parameters params;
      if (size < sizeof params) break;
      std::memcpy(&params, data, sizeof params);
      data += sizeof params;
      size -= sizeof params;
      error.clear();
      if (!image.BeginFrame(params, &error) && error.empty()) std::abort();
    } else if (op == 1) {
      if (size < 2) break;
      const size_t length = std::min<size_t>(size - 2, data[0] | (data[1] << 8));
      error.clear();
      if (!image.Append(data + 2, length, &error) && error.empty()) std::abort();
      data += 2 + length;
      size -= 2 + length;
    } else {
      break;
    }
  }
  Finish(image);
  return 0;
}
