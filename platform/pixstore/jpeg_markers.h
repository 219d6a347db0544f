#pragma once
// Walking the markers of a JPEG file. Header only: the image-file library
// and the thumbnail browser both find the frame header this way, and the
// browser must not reach into the library's insides.
#include <cstddef>
#include <cstdint>

// Offset of the first frame header (SOFn) marker, walking the markers from
// just after the start-of-image marker; 0 when a marker is broken or the
// image data or the end of the bytes comes first. `length` gets the frame
// header's segment length (at least 2); the marker and its length bytes lie
// within the n bytes.
inline size_t JpegFrameMarker(const uint8_t* d, size_t n, uint32_t& length) {
  size_t pos = 2;
  while (pos + 4 <= n) {
    if (d[pos] != 0xFF) return 0;
    const uint8_t m = d[pos + 1];
    if (m == 0xFF) {  // fill byte
      ++pos;
      continue;
    }
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD8)) {  // markers without a segment
      pos += 2;
      continue;
    }
    if (m == 0xD9 || m == 0xDA) return 0;  // no frame header before the data
    const uint32_t len = (uint32_t(d[pos + 2]) << 8) | d[pos + 3];
    if (len < 2) return 0;
    if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
      length = len;
      return pos;
    }
    pos += 2 + size_t(len);
  }
  return 0;
}
