/*
 * Converts between bottom-up DIB memory and OpenCV matrices, in both directions. The image-level
 * copies are thin fronts over two helpers, one per direction, whose topFirst flag decides whether
 * matrix row 0 pairs with the first stored row or the last. DibRowsView alone aliases the caller's
 * block; the other conversions copy pixels. Input that fails a check yields an empty matrix, a
 * null pointer or no write, so callers must test for that.
 */
#include "app/process/engine/dib_mat.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace cx::multiimage {

namespace {

// Row length, padded to 4 bytes, of rows holding `bytes` bytes of pixels.
size_t PaddedRow(size_t bytes) { return (bytes + 3) / 4 * 4; }

// Checks the header before reading any pixel, then copies row by row, because stored rows may
// carry padding that the matrix does not have.
cv::Mat CopyDib(const PackedDib* image, bool topFirst) {
  if (!image || image->biSize != sizeof(BITMAPINFOHEADER) || image->biCompression != BI_RGB) return cv::Mat();
  if (image->biWidth <= 0 || image->biHeight <= 0) return cv::Mat();
  // Widening before the multiplication keeps the product from overflowing int.
  if (uint64_t(image->biWidth) * uint64_t(image->biHeight) > kMaxDibPixels) return cv::Mat();
  const int bits = image->biBitCount;
  if (bits != 8 && bits != 24) return cv::Mat();
  const int width = image->biWidth, height = image->biHeight;
  const size_t stride = size_t(DibStride(width, bits));
  const auto* block = reinterpret_cast<const uint8_t*>(image);
  cv::Mat m(height, width, CV_8UC3);
  if (bits == 24) {
    const uint8_t* rows = block + sizeof(BITMAPINFOHEADER);
    // With topFirst the row order is reversed: for height 3, stored row 0 goes to matrix row 2 and
    // stored row 2 to matrix row 0.
    for (int i = 0; i < height; ++i)
      std::memcpy(m.ptr(topFirst ? height - 1 - i : i), rows + size_t(i) * stride, size_t(width) * 3);
    return m;
  }
  // The colour table as three bytes an entry; indices past a short table
  // (fewer than 256 colours used) read black rather than the pixel rows.
  const size_t tableBytes = DibPaletteSize(image);
  const size_t entries = tableBytes / 4;
  const uint8_t* table = block + sizeof(BITMAPINFOHEADER);
  uint8_t colours[256][3] = {};
  // A table entry is blue, green, red and a reserved byte; copying three of the four gives the
  // channel order of CV_8UC3 directly.
  for (size_t k = 0; k < entries && k < 256; ++k) std::memcpy(colours[k], table + k * 4, 3);
  const uint8_t* rows = table + tableBytes;
  for (int i = 0; i < height; ++i) {
    const uint8_t* from = rows + size_t(i) * stride;
    uint8_t* to = m.ptr(topFirst ? height - 1 - i : i);
    for (int j = 0; j < width; ++j, to += 3) std::memcpy(to, colours[from[j]], 3);
  }
  return m;
}

PackedDib* NewDib(const cv::Mat& matrix, const PackedDib* reference, bool topFirst) {
  if (!matrix.data || matrix.total() == 0 || matrix.dims != 2) return nullptr;
  // Rows of any other type would not be what the 24-bit header says they are.
  if (matrix.type() != CV_8UC3) return nullptr;
  // For example, 5 columns take 15 bytes of pixels and a stride of 16.
  const size_t stride = PaddedRow(size_t(matrix.cols) * 3);
  const uint64_t pixelBytes = uint64_t(stride) * uint64_t(matrix.rows);
  if (pixelBytes > UINT32_MAX) return nullptr;  // the image-size field could not hold it
  auto* dib = static_cast<PackedDib*>(std::malloc(sizeof(BITMAPINFOHEADER) + size_t(pixelBytes)));
  if (!dib) return nullptr;
  // Clearing the header leaves the resolution at 0 without a reference and the colour counts at 0,
  // meaning no colour table.
  std::memset(dib, 0, sizeof(BITMAPINFOHEADER));
  dib->biSize = sizeof(BITMAPINFOHEADER);
  dib->biWidth = matrix.cols;
  dib->biHeight = matrix.rows;
  dib->biPlanes = 1;
  dib->biBitCount = 24;
  dib->biCompression = BI_RGB;
  dib->biSizeImage = uint32_t(pixelBytes);
  if (reference) {
    dib->biXPelsPerMeter = reference->biXPelsPerMeter;
    dib->biYPelsPerMeter = reference->biYPelsPerMeter;
  }
  uint8_t* rows = reinterpret_cast<uint8_t*>(dib) + sizeof(BITMAPINFOHEADER);
  if (topFirst) {
    const size_t used = size_t(matrix.cols) * 3;
    for (int i = 0; i < matrix.rows; ++i) {
      uint8_t* row = rows + size_t(matrix.rows - 1 - i) * stride;
      std::memcpy(row, matrix.ptr(i), used);
      std::memset(row + used, 0, stride - used);
    }
  } else {
    // MatToPixels works out the same stride, since the type check above fixes the element size at
    // 3 bytes.
    MatToPixels(matrix, rows);
  }
  return dib;
}

}  // namespace

cv::Mat DibRowsView(PackedDib* dib) {
  if (!dib || dib->biSize != sizeof(BITMAPINFOHEADER) || dib->biCompression != BI_RGB) return cv::Mat();
  if (dib->biWidth <= 0 || dib->biHeight <= 0) return cv::Mat();
  if (uint64_t(dib->biWidth) * uint64_t(dib->biHeight) > kMaxDibPixels) return cv::Mat();
  int type;
  switch (dib->biBitCount) {
    case 24: type = CV_8UC3; break;
    case 32: type = CV_8UC4; break;
    default: return cv::Mat();
  }
  // The stride must be passed explicitly, as OpenCV would otherwise assume rows without padding.
  const size_t stride = size_t(DibStride(dib->biWidth, dib->biBitCount));
  auto* rows = reinterpret_cast<uint8_t*>(dib) + dib->biSize;
  return cv::Mat(dib->biHeight, dib->biWidth, type, rows, stride);
}

cv::Mat DibRowsView(const PackedDib* dib) { return DibRowsView(const_cast<PackedDib*>(dib)); }

cv::Mat PixelsToMat(const uint8_t* rows, unsigned int width, int height) {
  // The width limit keeps both the cast to int and three bytes per pixel within int range.
  if (!rows || width == 0 || width > unsigned(INT_MAX) / 3 || height <= 0) return cv::Mat();
  cv::Mat m(height, int(width), CV_8UC3);
  const size_t used = size_t(width) * 3, stride = PaddedRow(used);
  for (int i = 0; i < height; ++i) std::memcpy(m.ptr(i), rows + size_t(i) * stride, used);
  return m;
}

cv::Mat DibToMat(const PackedDib* image) { return CopyDib(image, false); }

cv::Mat DibToPicture(const PackedDib* image) { return CopyDib(image, true); }

void MatToPixels(const cv::Mat& matrix, uint8_t* rows) {
  if (!rows || !matrix.data || matrix.total() == 0 || matrix.dims != 2) return;
  // The element size sets the padding: 5 columns make 8-byte rows with one 8-bit channel and
  // 16-byte rows with three. The caller's buffer must be sized to match.
  const size_t used = size_t(matrix.cols) * matrix.elemSize(), stride = PaddedRow(used);
  // Going through ptr(i) respects the matrix's own step, so a region of a larger matrix copies
  // correctly.
  for (int i = 0; i < matrix.rows; ++i) std::memcpy(rows + size_t(i) * stride, matrix.ptr(i), used);
}

PackedDib* MatToDib(const cv::Mat& matrix, const PackedDib* reference) { return NewDib(matrix, reference, false); }

PackedDib* PictureToDib(const cv::Mat& matrix, const PackedDib* reference) { return NewDib(matrix, reference, true); }

}  // namespace cx::multiimage
