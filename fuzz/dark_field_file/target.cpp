// Dark-field bitmaps the user imports into the capture engine: any bytes
// must be refused or give a frame of exactly the capture's size, and that
// frame written out must read back as the same frame. The first byte says
// which header fields the target mends before the reader sees the file (a
// fuzzer seldom guesses a consistent header), and the next two give the
// capture's frame size.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/framix/dark_field.h"

namespace {

void StoreLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint8_t mend = data[0];
  // Frames of up to 255 x 255: the reader's size checks are the same for
  // large ones, and the fuzzer needs small files to reach the rows.
  const int width = data[1], height = data[2];
  std::vector<uint8_t> file(data + 3, data + size);
  if (file.size() >= framix::kDarkFileHeader) {
    if (mend & 1) {
      file[0] = 'B';
      file[1] = 'M';
      StoreLe32(file.data() + 14, 40);
    }
    if (mend & 2) StoreLe32(file.data() + 10, uint32_t(framix::kDarkFileHeader));
    // Headers written for the capture's size, so a wrong size is not the
    // only answer the fuzzer ever gets.
    if (mend & 4) {
      StoreLe32(file.data() + 18, uint32_t(width));
      StoreLe32(file.data() + 22, (mend & 16) ? uint32_t(-height) : uint32_t(height));
    }
    if (mend & 8) {
      file[26] = 1;
      file[27] = 0;
      file[28] = 24;
      file[29] = 0;
      StoreLe32(file.data() + 30, 0);
    }
  }

  framix::DarkFrame dark;
  const HRESULT hr = framix::DecodeDarkFile(file.data(), file.size(), width, height, &dark);
  if (hr == S_OK) {
    if (dark.width != width || dark.height != height) std::abort();
    if (dark.rgb.size() != size_t(width) * size_t(height) * 3) std::abort();
    const std::vector<uint8_t> written = framix::EncodeDarkFile(dark);
    framix::DarkFrame again;
    if (framix::DecodeDarkFile(written.data(), written.size(), width, height, &again) != S_OK) std::abort();
    if (again.rgb != dark.rgb) std::abort();
  } else if (!dark.rgb.empty() || dark.width != 0 || dark.height != 0) {
    std::abort();  // a refused file leaves the frame as it was
  }
  return 0;
}
