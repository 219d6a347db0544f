// Frames the capture engine converts as devices and streams deliver them:
// compressed pictures (their size read from the picture itself) and raw
// YUYV / grey rows whose byte count need not match the frame size. The
// first byte picks the kind, the next two the size of raw frames.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/framix/frame_convert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint8_t which = data[0] % 3;
  const int width = 2 + (data[1] % 63) * 2, height = 1 + data[2] % 64;
  data += 3;
  size -= 3;
  framix::SourceFrame f;
  f.data = data;
  f.size = size;
  std::vector<uint8_t> scratch;
  if (which == 0) {
    f.kind = framix::PixelKind::Jpeg;
    if (!framix::JpegSize(f, &f.width, &f.height)) return 0;
    if (f.width <= 0 || f.height <= 0) std::abort();
    // Only small pictures are decoded here: the size check is the point.
    if (int64_t(f.width) * f.height > 512 * 512) return 0;
  } else {
    f.kind = which == 1 ? framix::PixelKind::Yuyv : framix::PixelKind::Grey8;
    f.width = width;
    f.height = height;
    f.stride = size_t(width) * (which == 1 ? 2 : 1);
  }
  std::vector<uint8_t> out(size_t(f.width) * size_t(f.height) * 3);
  framix::ConvertToRgb(f, &scratch, out.data());
  return 0;
}
