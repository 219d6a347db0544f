#include "app/view/engine/jpeg_preview.h"

bool JpegFrameSize(const uint8_t* d, size_t n, int* width, int* height) {
  if (!d || n < 4 || d[0] != 0xFF || d[1] != 0xD8) return false;
  size_t pos = 2;
  while (pos + 4 <= n) {
    if (d[pos] != 0xFF) return false;
    const uint8_t m = d[pos + 1];
    if (m == 0xFF) {  // fill byte
      ++pos;
      continue;
    }
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD8)) {
      pos += 2;
      continue;
    }
    if (m == 0xD9 || m == 0xDA) return false;  // no frame header before the data
    const size_t len = size_t(d[pos + 2]) << 8 | d[pos + 3];
    if (len < 2) return false;
    const bool frame = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
    if (frame) {
      if (len < 8 || pos + 9 > n) return false;
      const int h = int(d[pos + 5]) << 8 | d[pos + 6], w = int(d[pos + 7]) << 8 | d[pos + 8];
      if (w <= 0 || h <= 0) return false;
      *width = w;
      *height = h;
      return true;
    }
    pos += 2 + len;
  }
  return false;
}

PackedDib* DecodeForThumbnail(const uint8_t* data, size_t size, ImageOptions* options, int* fullWidth,
                              int* fullHeight) {
  *fullWidth = *fullHeight = 0;
  options->preview = 1;
  PackedDib* image = Pixstore_OpenMemory(data, size, options);
  int w = 0, h = 0;
  if (image && JpegFrameSize(data, size, &w, &h) && (w != image->biWidth || h != image->biHeight)) {
    *fullWidth = w;
    *fullHeight = h;
  }
  return image;
}
