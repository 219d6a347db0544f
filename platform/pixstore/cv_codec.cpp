// JPEG, PNG, WebP, JPEG 2000 and PNM through OpenCV's codecs. OpenCV knows
// nothing of the files' resolution, so PNG's pHYs chunk and JPEG's JFIF
// density are read and written here on the encoded bytes.
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/pixstore/codecs.h"

namespace pixstore {

namespace {

uint32_t BE32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }
void PutBE32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

// pHYs of a PNG in pixels per metre (unit 1), walking the chunks.
void PngResolution(const uint8_t* d, size_t n, LONG& x, LONG& y) {
  size_t pos = 8;
  while (pos + 12 <= n) {
    const uint32_t len = BE32(d + pos);
    if (len > n - pos - 12) return;
    if (std::memcmp(d + pos + 4, "pHYs", 4) == 0 && len == 9) {
      if (d[pos + 16] == 1) {
        const uint32_t px = BE32(d + pos + 8), py = BE32(d + pos + 12);
        if (px <= 0x7FFFFFFF && py <= 0x7FFFFFFF) {
          x = LONG(px);
          y = LONG(py);
        }
      }
      return;
    }
    if (std::memcmp(d + pos + 4, "IDAT", 4) == 0) return;
    pos += 12 + size_t(len);
  }
}

void AddPngResolution(std::vector<uint8_t>& png, LONG x, LONG y) {
  if (x <= 0 || y <= 0 || png.size() < 33) return;
  uint8_t chunk[21];
  PutBE32(chunk, 9);
  std::memcpy(chunk + 4, "pHYs", 4);
  PutBE32(chunk + 8, uint32_t(x));
  PutBE32(chunk + 12, uint32_t(y));
  chunk[16] = 1;
  PutBE32(chunk + 17, uint32_t(crc32(crc32(0, nullptr, 0), chunk + 4, 13)));
  png.insert(png.begin() + 33, chunk, chunk + 21);  // right after IHDR
}

// JFIF APP0 right after SOI: units at 13, densities at 14 and 16.
bool JfifAt(const uint8_t* d, size_t n) {
  return n >= 20 && d[2] == 0xFF && d[3] == 0xE0 && std::memcmp(d + 6, "JFIF\0", 5) == 0;
}

void JpegResolution(const uint8_t* d, size_t n, LONG& x, LONG& y) {
  if (!JfifAt(d, n)) return;
  const int unit = d[13];
  const double dx = (d[14] << 8) | d[15], dy = (d[16] << 8) | d[17];
  const double scale = unit == 1 ? 1 / 0.0254 : unit == 2 ? 100.0 : 0.0;
  x = LONG(std::lround(dx * scale));
  y = LONG(std::lround(dy * scale));
}

// JFIF holds the density as two 16-bit counts per inch or per centimetre:
// of the units that can hold it, the one that gives the pixels per metre
// back more closely (per inch on a tie). A microscope's calibration easily
// passes 65535 dots per inch; per centimetre it still fits.
void SetJpegResolution(std::vector<uint8_t>& jpg, LONG x, LONG y) {
  if (x <= 0 || y <= 0 || !JfifAt(jpg.data(), jpg.size())) return;
  struct Unit {
    uint8_t code;
    double perMetre;  // counts of the unit in a metre
  } const units[] = {{1, 1 / 0.0254}, {2, 100.0}};
  const Unit* best = nullptr;
  long bestX = 0, bestY = 0;
  double bestError = 0;
  for (const Unit& u : units) {
    const long dx = std::lround(x / u.perMetre), dy = std::lround(y / u.perMetre);
    if (dx < 1 || dy < 1 || dx > 65535 || dy > 65535) continue;
    const double error = std::fabs(std::round(dx * u.perMetre) - x) + std::fabs(std::round(dy * u.perMetre) - y);
    if (best && error >= bestError) continue;
    best = &u;
    bestX = dx;
    bestY = dy;
    bestError = error;
  }
  if (!best) return;
  jpg[13] = best->code;
  jpg[14] = uint8_t(bestX >> 8);
  jpg[15] = uint8_t(bestX);
  jpg[16] = uint8_t(bestY >> 8);
  jpg[17] = uint8_t(bestY);
}

PackedDib* MatToDib(const cv::Mat& m, std::string& error) {
  int bits;
  if (m.depth() == CV_8U && m.channels() == 1) bits = 8;
  else if (m.depth() == CV_8U && (m.channels() == 3 || m.channels() == 4)) bits = 24;
  else if (m.depth() == CV_16U && (m.channels() == 1 || m.channels() == 3 || m.channels() == 4)) bits = 48;
  else {
    error = "unsupported pixel type";
    return nullptr;
  }
  PackedDib* dib = CreateDib(m.cols, m.rows, bits);
  if (!dib) {
    error = "image too large or out of memory";
    return nullptr;
  }
  const uint64_t stride = DibStride(m.cols, bits);
  uint8_t* bitsPtr = DibBits(dib);
  const int ch = m.channels();
  for (int y = 0; y < m.rows; ++y) {
    uint8_t* d = bitsPtr + uint64_t(m.rows - 1 - y) * stride;
    if (bits == 8) {
      std::memcpy(d, m.ptr<uint8_t>(y), size_t(m.cols));
    } else if (bits == 24) {
      const uint8_t* s = m.ptr<uint8_t>(y);
      // Whole rows when the decoder gave three channels (the common case).
      if (ch == 3) std::memcpy(d, s, size_t(m.cols) * 3);
      else
        for (int x = 0; x < m.cols; ++x) std::memcpy(d + 3 * x, s + ch * x, 3);
    } else {
      const uint16_t* s = m.ptr<uint16_t>(y);
      auto* d16 = reinterpret_cast<uint16_t*>(d);
      for (int x = 0; x < m.cols; ++x) {
        if (ch == 1) {
          d16[3 * x] = d16[3 * x + 1] = d16[3 * x + 2] = s[x];
        } else {
          std::memcpy(d16 + 3 * x, s + ch * x, 6);
        }
      }
    }
  }
  return dib;
}

// libjpeg decodes a cut-off file with a warning and grey filler; a whole
// file ends its last scan with an end-of-image marker. Marker bytes cannot
// occur inside entropy-coded data, so the last SOS must be followed by EOI.
bool JpegComplete(const uint8_t* d, size_t n) {
  size_t lastSos = 0, lastEoi = 0;
  for (size_t i = 0; i + 1 < n; ++i) {
    if (d[i] != 0xFF) continue;
    if (d[i + 1] == 0xDA) lastSos = i + 1;
    if (d[i + 1] == 0xD9) lastEoi = i + 1;
  }
  return lastSos != 0 && lastEoi > lastSos;
}

}  // namespace

void ReadWithOpenCvCodecs(const uint8_t* data, size_t size, int32_t format, ReadResult& out, bool preview) {
  if (format == kPixstoreJpeg && !JpegComplete(data, size)) {
    out.error = "damaged JPEG file: the image data end early";
    return;
  }
  // OpenCV picks its decoder by the bytes, asking its DICOM reader before
  // its JPEG 2000 readers: the DICOM reader claims anything with "DICM" at
  // byte 128 and aborts the whole program on a damaged file. The program
  // reads no DICOM, so a JPEG 2000 file that would reach it is refused.
  if (format == kPixstoreJp2 && size >= 132 && std::memcmp(data + 128, "DICM", 4) == 0) {
    out.error = "damaged JPEG 2000 file";
    return;
  }
  // The decoder allocates the whole picture from the header alone.
  if (const char* why = CheckAnnouncedSize(data, size, format)) {
    out.error = why;
    return;
  }
  cv::Mat m;
  try {
    const cv::Mat buf(1, int(std::min<size_t>(size, 0x7FFFFFFF)), CV_8U, const_cast<uint8_t*>(data));
    int flags = cv::IMREAD_UNCHANGED;
    uint64_t w = 0, h = 0;
    int components = 0;
    if (preview && format == kPixstoreJpeg && JpegFrameHeader(data, size, w, h, components)) {
      // Decoded reduced for a thumbnail: the decoder skips most of the work.
      switch (PreviewReduction(w, h)) {
        case 2: flags = components == 1 ? cv::IMREAD_REDUCED_GRAYSCALE_2 : cv::IMREAD_REDUCED_COLOR_2; break;
        case 4: flags = components == 1 ? cv::IMREAD_REDUCED_GRAYSCALE_4 : cv::IMREAD_REDUCED_COLOR_4; break;
        case 8: flags = components == 1 ? cv::IMREAD_REDUCED_GRAYSCALE_8 : cv::IMREAD_REDUCED_COLOR_8; break;
        default: break;
      }
    }
    m = cv::imdecode(buf, flags);
  } catch (const cv::Exception& e) {
    out.error = std::string("damaged image file: ") + e.what();
    return;
  } catch (const std::exception& e) {
    out.error = std::string("cannot read the image: ") + e.what();
    return;
  }
  if (m.empty()) {
    out.error = "damaged or unsupported image file";
    return;
  }
  if (uint64_t(m.cols) * uint64_t(m.rows) > kMaxDibPixels) {
    out.error = "image too large";
    return;
  }
  out.image = MatToDib(m, out.error);
  if (!out.image) return;
  LONG x = 0, y = 0;
  if (format == kPixstorePng) PngResolution(data, size, x, y);
  if (format == kPixstoreJpeg) JpegResolution(data, size, x, y);
  out.image->biXPelsPerMeter = x;
  out.image->biYPelsPerMeter = y;
}

bool EncodeWithOpenCvCodecs(const PackedDib* dib, int32_t format, const std::string& ext, const SaveParams& p,
                            std::vector<uint8_t>& out, std::string& error) {
  const int w = dib->biWidth, h = dib->biHeight, bits = dib->biBitCount;
  const bool holds16 = format == kPixstorePng || format == kPixstoreJp2 || format == kPixstorePnm;
  cv::Mat m;
  const uint8_t* rows = DibBits(dib);
  const uint64_t stride = DibStride(w, bits);
  if (bits <= 8) {
    const RGBQUAD* table = DibTable(dib);
    const bool grey = HasGreyRamp(dib);
    m.create(h, w, grey ? CV_8UC1 : CV_8UC3);
    for (int y = 0; y < h; ++y) {
      const uint8_t* s = rows + uint64_t(h - 1 - y) * stride;
      uint8_t* d = m.ptr<uint8_t>(y);
      for (int x = 0; x < w; ++x) {
        int idx;
        if (bits == 8) idx = s[x];
        else if (bits == 4) idx = (s[x / 2] >> ((x & 1) ? 0 : 4)) & 0xF;
        else idx = (s[x / 8] >> (7 - (x & 7))) & 1;
        if (grey) {
          d[x] = table[idx].rgbRed;
        } else {
          d[3 * x] = table[idx].rgbBlue;
          d[3 * x + 1] = table[idx].rgbGreen;
          d[3 * x + 2] = table[idx].rgbRed;
        }
      }
    }
  } else if (bits == 24 || bits == 32) {
    m.create(h, w, CV_8UC3);
    const int bpp = bits / 8;
    for (int y = 0; y < h; ++y) {
      const uint8_t* s = rows + uint64_t(h - 1 - y) * stride;
      uint8_t* d = m.ptr<uint8_t>(y);
      for (int x = 0; x < w; ++x) std::memcpy(d + 3 * x, s + bpp * x, 3);
    }
  } else {  // 48
    m.create(h, w, holds16 ? CV_16UC3 : CV_8UC3);
    for (int y = 0; y < h; ++y) {
      const auto* s = reinterpret_cast<const uint16_t*>(rows + uint64_t(h - 1 - y) * stride);
      if (holds16) {
        std::memcpy(m.ptr<uint16_t>(y), s, size_t(w) * 6);
      } else {
        uint8_t* d = m.ptr<uint8_t>(y);
        for (int x = 0; x < 3 * w; ++x) d[x] = uint8_t(s[x] >> 8);
      }
    }
  }
  if (format == kPixstoreJp2 && (w < kJp2MinSide || h < kJp2MinSide)) {
    error = "JPEG 2000 needs an image of at least 32 x 32 pixels";
    return false;
  }
  std::vector<int> params;
  switch (format) {
    case kPixstoreJpeg:
      params = {cv::IMWRITE_JPEG_QUALITY, std::min<int>(p.set.jpegQuality, 100)};
      break;
    case kPixstorePng:
      params = {cv::IMWRITE_PNG_COMPRESSION, std::min<int>(p.set.pngLevel, 9)};
      break;
    case kPixstoreWebp:
      params = {cv::IMWRITE_WEBP_QUALITY, std::clamp<int>(p.set.webpQuality, 1, 101)};
      break;
    case kPixstoreJp2:
      params = {cv::IMWRITE_JPEG2000_COMPRESSION_X1000, std::clamp<int>(p.set.jp2Quality, 1, 100) * 10};
      break;
    case kPixstorePnm:
      params = {cv::IMWRITE_PXM_BINARY, 1};
      break;
  }
  try {
    if (!cv::imencode("." + ext, m, out, params)) {
      error = "the image could not be encoded";
      return false;
    }
  } catch (const cv::Exception& e) {
    error = std::string("the image could not be encoded: ") + e.what();
    return false;
  }
  if (format == kPixstorePng) AddPngResolution(out, dib->biXPelsPerMeter, dib->biYPelsPerMeter);
  if (format == kPixstoreJpeg) SetJpegResolution(out, dib->biXPelsPerMeter, dib->biYPelsPerMeter);
  return true;
}

}  // namespace pixstore
