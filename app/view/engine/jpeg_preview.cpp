/*
 * Gets a thumbnail picture through the library's preview read and compares it with the JPEG
 * header's size to tell whether it was reduced.
 */
#include "app/view/engine/jpeg_preview.h"

#include "platform/pixstore/jpeg_markers.h"

// Width and height are written only on success.
bool JpegFrameSize(const uint8_t* d, size_t n, int* width, int* height) {
  if (!d || n < 4 || d[0] != 0xFF || d[1] != 0xD8) return false;
  uint32_t len = 0;
  const size_t pos = JpegFrameMarker(d, n, len);
  if (pos == 0 || len < 8 || pos + 9 > n) return false;
  // Both sizes are big-endian, height first.
  const int h = int(d[pos + 5]) << 8 | d[pos + 6], w = int(d[pos + 7]) << 8 | d[pos + 8];
  if (w <= 0 || h <= 0) return false;
  *width = w;
  *height = h;
  return true;
}

PackedDib* DecodeForThumbnail(const uint8_t* data, size_t size, ImageOptions* options, int* fullWidth,
                              int* fullHeight) {
  *fullWidth = *fullHeight = 0;
  options->preview = 1;
  PackedDib* image = Pixstore_OpenMemory(data, size, options);
  int w = 0, h = 0;
  // Other formats and failed decodes keep both sizes 0.
  if (image && JpegFrameSize(data, size, &w, &h) && (w != image->biWidth || h != image->biHeight)) {
    *fullWidth = w;
    *fullHeight = h;
  }
  return image;
}
