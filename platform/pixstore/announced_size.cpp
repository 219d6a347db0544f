// The picture size a file's header announces, checked before any decoder
// runs: the decoders allocate the whole picture from the header alone, so a
// few bytes claiming a huge picture would cost gigabytes before the data
// turn out to be missing.
#include <algorithm>
#include <cstring>

#include "platform/pixstore/codecs.h"
#include "platform/pixstore/jpeg_markers.h"

namespace pixstore {

namespace {

uint32_t BE16(const uint8_t* p) { return (uint32_t(p[0]) << 8) | p[1]; }
uint32_t BE32(const uint8_t* p) { return (BE16(p) << 16) | BE16(p + 2); }
uint32_t LE16(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8); }
uint32_t LE24(const uint8_t* p) { return LE16(p) | (uint32_t(p[2]) << 16); }
uint32_t LE32(const uint8_t* p) { return LE24(p) | (uint32_t(p[3]) << 24); }

constexpr const char* kDamaged = "damaged image file: no usable picture size";
constexpr const char* kTooLarge = "image too large";
constexpr const char* kTooLargeForData = "damaged image file: the picture is larger than its data can hold";

// Common end of every format: the program's limit, then what the data can
// describe (`pixels` against `limit`).
const char* Judge(uint64_t width, uint64_t height, uint64_t describedPixels, uint64_t limit) {
  if (width == 0 || height == 0) return kDamaged;
  if (width > 0x7FFFFFFF || height > 0x7FFFFFFF || width * height > kMaxDibPixels) return kTooLarge;
  if (describedPixels > limit) return kTooLargeForData;
  return nullptr;
}

uint64_t GenericLimit(size_t size) { return uint64_t(size) * kMaxPixelsPerCompressedByte; }

// PNG: IHDR is the first chunk. Deflate turns one input byte into at most
// 1032 bytes, so the filtered rows (a filter byte and the packed samples per
// row, without interlacing, which only adds bytes) must fit in 1032 times
// the file.
const char* CheckPng(const uint8_t* d, size_t n) {
  if (n < 8 + 8 + 13 || BE32(d + 8) != 13 || std::memcmp(d + 12, "IHDR", 4) != 0) return kDamaged;
  const uint64_t w = BE32(d + 16), h = BE32(d + 20);
  const unsigned depth = d[24], type = d[25];
  unsigned channels;
  switch (type) {
    case 0: case 3: channels = 1; break;
    case 2: channels = 3; break;
    case 4: channels = 2; break;
    case 6: channels = 4; break;
    default: return kDamaged;
  }
  if (depth == 0 || depth > 16) return kDamaged;
  if (w > 0x7FFFFFFF || h > 0x7FFFFFFF) return kTooLarge;
  const uint64_t rowBytes = 1 + (w * channels * depth + 7) / 8;
  return Judge(w, h, h * rowBytes, uint64_t(n) * 1032);
}

// JPEG: the frame header (SOFn) gives the size. Huffman coding spends at
// least one bit on every 8 x 8 block of a scan's component, so a file of n
// bytes holds at most 8n blocks; arithmetic coding (SOF9 and up) can go
// below a bit and gets the generic bound.
const char* CheckJpeg(const uint8_t* d, size_t n) {
  uint32_t len = 0;
  const size_t pos = JpegFrameMarker(d, n, len);
  if (pos == 0 || len < 8 || pos + 10 > n) return kDamaged;
  const uint64_t h = BE16(d + pos + 5), w = BE16(d + pos + 7);
  const bool arithmetic = d[pos + 1] >= 0xC9;
  const uint64_t blocks = ((w + 7) / 8) * ((h + 7) / 8);
  return arithmetic ? Judge(w, h, w * h, GenericLimit(n)) : Judge(w, h, blocks, uint64_t(n) * 8);
}

}  // namespace

int PreviewReduction(uint64_t w, uint64_t h) {
  if (w == 0 || h == 0) return 1;
  // The picture's size in the 96 x 96 thumbnail box, never enlarged.
  uint64_t fw = w, fh = h;
  if (w > 96 || h > 96) {
    if (w >= h) {
      fw = 96;
      fh = std::max<uint64_t>(1, h * 96 / w);
    } else {
      fh = 96;
      fw = std::max<uint64_t>(1, w * 96 / h);
    }
  }
  for (int r : {8, 4, 2})
    if ((w + r - 1) / r >= 2 * fw && (h + r - 1) / r >= 2 * fh) return r;
  return 1;
}

bool JpegFrameHeader(const uint8_t* d, size_t n, uint64_t& w, uint64_t& h, int& components) {
  if (n < 4 || d[0] != 0xFF || d[1] != 0xD8) return false;
  uint32_t len = 0;
  const size_t pos = JpegFrameMarker(d, n, len);
  if (pos == 0 || len < 8 || pos + 10 > n) return false;
  h = BE16(d + pos + 5);
  w = BE16(d + pos + 7);
  components = d[pos + 9];
  return true;
}

namespace {

// WebP: the first chunk is VP8 (lossy), VP8L (lossless) or VP8X (extended,
// with the canvas size).
const char* CheckWebp(const uint8_t* d, size_t n) {
  if (n < 30) return kDamaged;
  const uint8_t* p = d + 20;
  uint64_t w = 0, h = 0;
  if (std::memcmp(d + 12, "VP8 ", 4) == 0) {
    if (p[3] != 0x9D || p[4] != 0x01 || p[5] != 0x2A) return kDamaged;
    w = LE16(p + 6) & 0x3FFF;
    h = LE16(p + 8) & 0x3FFF;
  } else if (std::memcmp(d + 12, "VP8L", 4) == 0) {
    if (p[0] != 0x2F) return kDamaged;
    const uint32_t bits = LE32(p + 1);
    w = (bits & 0x3FFF) + 1;
    h = ((bits >> 14) & 0x3FFF) + 1;
  } else if (std::memcmp(d + 12, "VP8X", 4) == 0) {
    w = uint64_t(LE24(p + 4)) + 1;
    h = uint64_t(LE24(p + 7)) + 1;
  } else {
    return kDamaged;
  }
  return Judge(w, h, w * h, GenericLimit(n));
}

// JPEG 2000: the codestream's SIZ segment (inside a JP2 file's jp2c box)
// gives the reference grid and the component count; the decoder keeps every
// component at full size.
const char* CheckJp2(const uint8_t* d, size_t n) {
  static const uint8_t kSiz[4] = {0xFF, 0x4F, 0xFF, 0x51};
  const uint8_t* at = nullptr;
  for (size_t i = 0; i + 4 <= n; ++i)
    if (std::memcmp(d + i, kSiz, 4) == 0) {
      at = d + i;
      break;
    }
  if (!at || size_t(d + n - at) < 4 + 38 + 2) return kDamaged;
  const uint8_t* s = at + 4;  // Lsiz
  const uint64_t xsiz = BE32(s + 4), ysiz = BE32(s + 8), x0 = BE32(s + 12), y0 = BE32(s + 16);
  const uint64_t components = BE16(s + 36);
  if (xsiz <= x0 || ysiz <= y0 || components == 0) return kDamaged;
  const uint64_t w = xsiz - x0, h = ysiz - y0;
  if (w > 0x7FFFFFFF || h > 0x7FFFFFFF) return kTooLarge;
  return Judge(w, h, w * h * components, GenericLimit(n));
}

// PNM: magic, width, height and (but for bitmaps) the largest sample value
// as text, with comments. Binary data must all be there; text data needs at
// least a character per sample.
const char* CheckPnm(const uint8_t* d, size_t n) {
  size_t pos = 2;
  auto number = [&](uint64_t& v) {
    for (;;) {
      while (pos < n && (d[pos] == ' ' || d[pos] == '\t' || d[pos] == '\r' || d[pos] == '\n')) ++pos;
      if (pos < n && d[pos] == '#') {
        while (pos < n && d[pos] != '\n' && d[pos] != '\r') ++pos;
        continue;
      }
      break;
    }
    if (pos >= n || d[pos] < '0' || d[pos] > '9') return false;
    v = 0;
    while (pos < n && d[pos] >= '0' && d[pos] <= '9') {
      v = v * 10 + uint64_t(d[pos] - '0');
      if (v > 0xFFFFFFFFu) return false;
      ++pos;
    }
    return true;
  };
  const char kind = char(d[1]);
  uint64_t w = 0, h = 0, maxval = 1;
  if (!number(w) || !number(h)) return kDamaged;
  if (kind != '1' && kind != '4' && !number(maxval)) return kDamaged;
  if (maxval == 0 || maxval > 65535) return kDamaged;
  if (w > 0x7FFFFFFF || h > 0x7FFFFFFF) return kTooLarge;
  const uint64_t channels = (kind == '3' || kind == '6') ? 3 : 1;
  const uint64_t rest = pos < n ? uint64_t(n - pos - 1) : 0;  // one whitespace ends the header
  uint64_t need;
  if (kind == '4') need = (w + 7) / 8 * h;
  else if (kind >= '5') need = w * h * channels * (maxval > 255 ? 2 : 1);
  else need = w * h * channels;
  if (w == 0 || h == 0) return kDamaged;
  if (w * h > kMaxDibPixels) return kTooLarge;
  return need > rest ? kTooLargeForData : nullptr;
}

// BMP files reach the generic decoder only when run-length encoded: the
// stream after the rows' offset bounds the picture as for clipboard
// bitmaps.
const char* CheckRleBmp(const uint8_t* d, size_t n) {
  if (n < 14 + 40) return kDamaged;
  const BITMAPINFOHEADER h = ReadDibHeader(d + 14, n - 14);
  const uint64_t w = h.biWidth > 0 ? uint64_t(h.biWidth) : 0;
  const uint64_t rows = h.biHeight < 0 ? uint64_t(-int64_t(h.biHeight)) : uint64_t(h.biHeight);
  const uint64_t offBits = LE32(d + 10);
  const uint64_t stream = offBits < n ? n - offBits : 0;
  return Judge(w, rows, w * rows, DibRlePixelLimit(stream));
}

}  // namespace

const char* CheckAnnouncedSize(const uint8_t* data, size_t size, int32_t format) {
  if (!data) return kDamaged;
  switch (format) {
    case kPixstorePng: return CheckPng(data, size);
    case kPixstoreJpeg: return CheckJpeg(data, size);
    case kPixstoreWebp: return CheckWebp(data, size);
    case kPixstoreJp2: return CheckJp2(data, size);
    case kPixstorePnm: return size >= 3 ? CheckPnm(data, size) : kDamaged;
    case kPixstoreBmp: return CheckRleBmp(data, size);
    default: return kDamaged;
  }
}

}  // namespace pixstore
