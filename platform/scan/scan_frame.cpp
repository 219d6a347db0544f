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

// The bits per pixel of the picture a frame becomes.
int PictureBits(int depth, bool colour) { return depth == 16 ? 48 : colour ? 24 : 8; }

// Bytes the largest picture the program takes needs at `bits` per pixel.
uint64_t MaxPictureBytes(uint64_t bits) { return (kMaxDibPixels * bits + 7) / 8; }

// Most lines a frame may have: within the largest picture in pixels, in the
// device's bytes (padding included) and in the picture's own rows (padded to
// 4 bytes, so a narrow picture of very many lines needs more than its
// pixels). Few pixels on long lines, or very many narrow lines, would
// otherwise pass the pixel count and still ask for any amount of memory.
uint64_t MaxLines(int width, int depth, int bytesPerLine, bool rgb, bool colour) {
  const int bits = PictureBits(depth, colour);
  const uint64_t byPixels = kMaxDibPixels / static_cast<uint64_t>(width);
  const uint64_t byDevice =
      MaxPictureBytes(static_cast<uint64_t>(depth) * (rgb ? 3 : 1)) / static_cast<uint64_t>(bytesPerLine);
  const uint64_t byPicture = MaxPictureBytes(static_cast<uint64_t>(bits)) / DibStride(width, bits);
  return std::min({byPixels, byDevice, byPicture});
}

// Storage set aside when a frame starts; the rest grows as data arrives, so
// a device that announces much and sends little costs little.
constexpr uint64_t kInitialReserve = uint64_t(8) << 20;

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
  // The frame type is read as the integer it is on the wire: a backend may
  // send a type this program does not know (later SANE versions add some),
  // and such a value is no value of the enum.
  int format = 0;
  static_assert(sizeof p.format == sizeof format);
  std::memcpy(&format, &p.format, sizeof format);
  int plane = 0;
  bool rgb = false, threePass = false;
  switch (format) {
    case SANE_FRAME_GRAY:
      break;
    case SANE_FRAME_RGB:
      rgb = true;
      break;
    case SANE_FRAME_RED:
    case SANE_FRAME_GREEN:
    case SANE_FRAME_BLUE:
      threePass = true;
      plane = format - SANE_FRAME_RED;
      break;
    default:
      return Fail(error, "unsupported frame format " + std::to_string(format));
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
  const uint64_t bytesPerLine = static_cast<uint64_t>(p.bytes_per_line);
  const uint64_t maxLines = MaxLines(p.pixels_per_line, p.depth, p.bytes_per_line, rgb, rgb || threePass);
  if (maxLines == 0 || (p.lines > 0 && static_cast<uint64_t>(p.lines) > maxLines)) return Fail(error, "image too large");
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
  // What the frame keeps: its announced lines, or with the count unknown as
  // many whole lines as the largest picture has.
  frameBytes_ = bytesPerLine * (lines_ > 0 ? static_cast<uint64_t>(lines_) : maxLines);
  received_ = 0;
  planes_[plane].present = true;
  planes_[plane].bytes.clear();
  planes_[plane].bytes.reserve(static_cast<size_t>(std::min(frameBytes_, kInitialReserve)));
  return true;
}

bool ScanImageAssembler::Append(const uint8_t* data, size_t length, std::string* error) {
  if (current_ < 0) return Fail(error, "data before a frame");
  std::vector<uint8_t>& bytes = planes_[current_].bytes;
  // A device that sends a little more than it announced gets its extra
  // dropped; one that sends without end is stopped here, and so is one whose
  // picture of unknown length outgrows the largest picture.
  const uint64_t grace = lines_ > 0 ? static_cast<uint64_t>(bytesPerLine_) * 16 : 0;
  if (static_cast<uint64_t>(length) > frameBytes_ + grace - received_)
    return Fail(error, lines_ > 0 ? "device sent more data than announced" : "image too large");
  received_ += length;
  const size_t keep = static_cast<size_t>(std::min<uint64_t>(length, frameBytes_ - bytes.size()));
  bytes.insert(bytes.end(), data, data + keep);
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
  const bool colour = rgb_ || threePass_;
  if (rows > MaxLines(width_, depth_, bytesPerLine_, rgb_, colour) || rows > INT32_MAX)
    return Fail(error, "image too large"), nullptr;
  const int bits = PictureBits(depth_, colour);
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
