#include "platform/scan/scan_frame.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace scan {

namespace {

bool Fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

// Bytes of one line's pixels (without the device's padding).
uint64_t PackedLineBytes(int width, int depth, int channels) {
  return (static_cast<uint64_t>(width) * static_cast<uint64_t>(depth) * static_cast<uint64_t>(channels) + 7) / 8;
}

uint16_t Sample16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);  // SANE sends 16-bit samples in the host's order
  return v;
}

void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v & 0xff);
  p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

bool ScanImageAssembler::BeginFrame(const SANE_Parameters& p, std::string* error) {
  int plane = 0;
  bool rgb = false, threePass = false;
  switch (p.format) {
    case SANE_FRAME_GRAY:
      break;
    case SANE_FRAME_RGB:
      rgb = true;
      break;
    case SANE_FRAME_RED:
    case SANE_FRAME_GREEN:
    case SANE_FRAME_BLUE:
      threePass = true;
      plane = p.format - SANE_FRAME_RED;
      break;
    default:
      return Fail(error, "unsupported frame format " + std::to_string(static_cast<int>(p.format)));
  }
  if (p.depth != 1 && p.depth != 8 && p.depth != 16)
    return Fail(error, "unsupported depth " + std::to_string(p.depth));
  if ((rgb || threePass) && p.depth == 1) return Fail(error, "unsupported depth 1 in colour");
  if (p.pixels_per_line <= 0 || p.lines == 0 || p.lines < -1)
    return Fail(error, "empty frame: " + std::to_string(p.pixels_per_line) + " x " + std::to_string(p.lines));
  if (static_cast<uint64_t>(p.bytes_per_line) < PackedLineBytes(p.pixels_per_line, p.depth, rgb ? 3 : 1) ||
      p.bytes_per_line <= 0)
    return Fail(error, "line of " + std::to_string(p.bytes_per_line) + " bytes is too short for " +
                           std::to_string(p.pixels_per_line) + " pixels");
  if (p.lines > 0 && static_cast<uint64_t>(p.pixels_per_line) * static_cast<uint64_t>(p.lines) > kMaxDibPixels)
    return Fail(error, "image too large");
  if (started_) {
    // Later frames are the other colours of the same picture.
    if (!threePass_ || !threePass) return Fail(error, "unexpected further frame");
    if (planes_[plane].present) return Fail(error, "colour frame sent twice");
    if (p.pixels_per_line != width_ || p.depth != depth_ || p.bytes_per_line != bytesPerLine_ || p.lines != lines_)
      return Fail(error, "colour frames of different sizes");
  }
  started_ = true;
  threePass_ = threePass;
  rgb_ = rgb;
  depth_ = p.depth;
  width_ = p.pixels_per_line;
  bytesPerLine_ = p.bytes_per_line;
  lines_ = p.lines;
  current_ = plane;
  planes_[plane].present = true;
  planes_[plane].bytes.clear();
  if (lines_ > 0) planes_[plane].bytes.reserve(static_cast<size_t>(bytesPerLine_) * static_cast<size_t>(lines_));
  return true;
}

bool ScanImageAssembler::Append(const uint8_t* data, size_t length, std::string* error) {
  if (current_ < 0) return Fail(error, "data before a frame");
  std::vector<uint8_t>& bytes = planes_[current_].bytes;
  const uint64_t total = bytes.size() + static_cast<uint64_t>(length);
  // A device that sends more than it announced gets its extra dropped at the
  // end; one that sends without end is stopped here.
  const uint64_t limit = lines_ > 0 ? static_cast<uint64_t>(bytesPerLine_) * static_cast<uint64_t>(lines_)
                                    : static_cast<uint64_t>(bytesPerLine_) * (kMaxDibPixels / static_cast<uint64_t>(width_));
  if (total > limit + static_cast<uint64_t>(bytesPerLine_) * 16) return Fail(error, "device sent more data than announced");
  bytes.insert(bytes.end(), data, data + length);
  return true;
}

PackedDib* ScanImageAssembler::Finish(double dpi, std::string* error) {
  if (!started_) return Fail(error, "no frame"), nullptr;
  if (threePass_ && !(planes_[0].present && planes_[1].present && planes_[2].present))
    return Fail(error, "colour frames missing"), nullptr;
  // Whole lines received (every colour frame must have them).
  uint64_t rows = UINT64_MAX;
  for (const Plane& plane : planes_)
    if (plane.present) rows = std::min<uint64_t>(rows, plane.bytes.size() / static_cast<uint64_t>(bytesPerLine_));
  if (lines_ > 0) rows = std::min<uint64_t>(rows, static_cast<uint64_t>(lines_));
  if (rows == 0 || rows == UINT64_MAX) return Fail(error, "no image data"), nullptr;
  if (static_cast<uint64_t>(width_) * rows > kMaxDibPixels || rows > INT32_MAX) return Fail(error, "image too large"), nullptr;
  const bool colour = rgb_ || threePass_;
  const int bits = depth_ == 16 ? 48 : colour ? 24 : 8;
  PackedDib* dib = CreateDib(width_, static_cast<int32_t>(rows), bits);
  if (!dib) return Fail(error, "out of memory"), nullptr;
  const uint64_t stride = DibStride(width_, bits);
  uint8_t* bits0 = DibBits(dib);
  for (uint64_t y = 0; y < rows; ++y) {
    // The device sends the top line first; a DIB keeps it last.
    uint8_t* out = bits0 + (rows - 1 - y) * stride;
    const size_t offset = static_cast<size_t>(y * static_cast<uint64_t>(bytesPerLine_));
    if (!colour) {
      const uint8_t* in = planes_[0].bytes.data() + offset;
      for (int x = 0; x < width_; ++x) {
        if (depth_ == 1) {
          // SANE's line art: a set bit is black.
          out[x] = (in[x >> 3] & (0x80 >> (x & 7))) ? 0 : 255;
        } else if (depth_ == 8) {
          out[x] = in[x];
        } else {
          const uint16_t v = Sample16(in + 2 * x);
          for (int c = 0; c < 3; ++c) Put16(out + 6 * x + 2 * c, v);
        }
      }
      continue;
    }
    const int bytesPerSample = depth_ / 8;
    const int pixelBytes = bits / 8;
    for (int x = 0; x < width_; ++x) {
      for (int c = 0; c < 3; ++c) {  // c: 0 red, 1 green, 2 blue
        const uint8_t* in = threePass_ ? planes_[c].bytes.data() + offset + static_cast<size_t>(x) * bytesPerSample
                                       : planes_[0].bytes.data() + offset + static_cast<size_t>(3 * x + c) * bytesPerSample;
        uint8_t* dst = out + static_cast<size_t>(x) * pixelBytes + static_cast<size_t>(2 - c) * bytesPerSample;
        if (bytesPerSample == 1)
          *dst = *in;
        else
          Put16(dst, Sample16(in));
      }
    }
  }
  if (dpi > 0) {
    const auto ppm = static_cast<int32_t>(std::lround(dpi / 0.0254));
    dib->biXPelsPerMeter = ppm;
    dib->biYPelsPerMeter = ppm;
  }
  return dib;
}

}  // namespace scan
