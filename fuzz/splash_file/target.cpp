// The splash file reader on arbitrary bytes: it must refuse anything whose
// bitmap header, sizes or rows do not fit the file, and the image it accepts
// must hold every row its header states.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "app/shell/engine/splash_file.h"
#include "platform/win/dib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto image = ParseSplashFile(data, size);
  if (!image) return 0;
  BITMAPINFOHEADER ih;
  std::memcpy(&ih, image->data(), sizeof ih);
  const uint64_t rows = DibStride(ih.biWidth, ih.biBitCount) * uint64_t(SplashHeight(*image));
  if (sizeof ih + rows > image->size()) std::abort();
  // Touch the last byte the painter would read.
  volatile uint8_t last = (*image)[sizeof ih + rows - 1];
  (void)last;
  return 0;
}
