// Dark-field files the user imports into the capture engine: any bytes must
// be refused or give a frame of exactly the capture's size that writes back
// to the same file. The first byte says which checksums the target mends
// before the reader sees the file (a fuzzer seldom guesses a CRC), and the
// next two give the capture's frame size.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/framix/dark_field.h"

namespace {

uint32_t Crc(const uint8_t* p, size_t n) { return uint32_t(crc32(crc32(0L, Z_NULL, 0), p, uInt(n))); }

void StoreLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint8_t mend = data[0];
  // Frames of up to 255 x 255: the reader's size checks are the same for
  // large ones, and the fuzzer needs small files to reach the body.
  const int width = data[1], height = data[2];
  std::vector<uint8_t> file(data + 3, data + size);
  if (file.size() >= framix::kDarkFileHeader) {
    // Headers written for the capture's size, so a wrong size is not the
    // only answer the fuzzer ever gets.
    if (mend & 4) {
      StoreLe32(file.data() + 12, uint32_t(width));
      StoreLe32(file.data() + 16, uint32_t(height));
    }
    if (mend & 8) {
      const uint64_t body = file.size() - framix::kDarkFileHeader;
      StoreLe32(file.data() + 32, uint32_t(body));
      StoreLe32(file.data() + 36, uint32_t(body >> 32));
    }
    if (mend & 1) StoreLe32(file.data() + 40, Crc(file.data() + framix::kDarkFileHeader, file.size() - framix::kDarkFileHeader));
    if (mend & 2) StoreLe32(file.data() + 44, Crc(file.data(), 44));
  }

  framix::DarkFrame dark;
  const HRESULT hr = framix::DecodeDarkFile(file.data(), file.size(), width, height, &dark);
  if (hr == S_OK) {
    if (dark.width != width || dark.height != height) std::abort();
    if (dark.rgb.size() != size_t(width) * size_t(height) * 3) std::abort();
    if (framix::EncodeDarkFile(dark) != file) std::abort();
  } else if (!dark.rgb.empty() || dark.width != 0 || dark.height != 0) {
    std::abort();  // a refused file leaves the frame as it was
  }
  return 0;
}
