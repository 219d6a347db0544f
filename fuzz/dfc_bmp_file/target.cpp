// Dark-field correction images the user imports into the camera SDK: any
// bytes must be refused or give an image of exactly the engine's size, whose
// file reads back to the same image, and whose hot pixels lie inside it.
// The first byte says whether the target writes the engine's size into the
// header before the reader sees the file (a fuzzer seldom guesses both), the
// next two give the engine's size.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sdk/pipeline/dark_field.h"

namespace {
void StoreLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint8_t mend = data[0];
  // Images of up to 255 x 255: the checks are the same for large ones.
  const int width = data[1], height = data[2];
  std::vector<uint8_t> file(data + 3, data + size);
  if ((mend & 1) && file.size() >= kDfcBmpHeader) {
    StoreLe32(file.data() + 18, uint32_t(width));
    StoreLe32(file.data() + 22, uint32_t(height));
  }
  std::vector<uint8_t> image = {1, 2, 3};
  const std::vector<uint8_t> before = image;
  if (!DecodeDfcBmp(file.data(), file.size(), width, height, &image)) {
    if (image != before) std::abort();  // a refused file changes nothing
    return 0;
  }
  if (width <= 0 || height <= 0 || image.size() != size_t(width) * size_t(height) * 3) std::abort();
  const std::vector<uint8_t> again = EncodeDfcBmp(image.data(), width, height);
  std::vector<uint8_t> back;
  if (!DecodeDfcBmp(again.data(), again.size(), width, height, &back) || back != image) std::abort();
  const std::vector<uint16_t> hot = AnalyseDfcImage(image.data(), width, height);
  if (hot.size() % 2) std::abort();
  for (size_t i = 0; i < hot.size(); i += 2)
    if (hot[i] < 1 || hot[i] >= width - 1 || hot[i + 1] < 1 || hot[i + 1] >= height - 1) std::abort();
  return 0;
}
