/*
 * Checks a bitmap's header and wraps its pixel rows in a matrix that shares the memory.
 */
#include "app/multiimage/engine/dib_mat.h"

#include <cstdint>

namespace cx::multiimage {

cv::Mat DibRowsView(PackedDib* dib) {
  if (!dib || dib->biSize != sizeof(BITMAPINFOHEADER) || dib->biCompression != BI_RGB) return cv::Mat();
  if (dib->biWidth <= 0 || dib->biHeight <= 0) return cv::Mat();
  // Both sides are widened before multiplying, so large sizes cannot overflow the check.
  if (uint64_t(dib->biWidth) * uint64_t(dib->biHeight) > kMaxDibPixels) return cv::Mat();
  int type;
  switch (dib->biBitCount) {
    case 24: type = CV_8UC3; break;
    case 32: type = CV_8UC4; break;
    default: return cv::Mat();
  }
  const size_t stride = size_t(DibStride(dib->biWidth, dib->biBitCount));
  auto* rows = reinterpret_cast<uint8_t*>(dib) + dib->biSize;
  return cv::Mat(dib->biHeight, dib->biWidth, type, rows, stride);
}

// The matrix type has no read-only form; callers must not write through this one.
cv::Mat DibRowsView(const PackedDib* dib) { return DibRowsView(const_cast<PackedDib*>(dib)); }

}  // namespace cx::multiimage
