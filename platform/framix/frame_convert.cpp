/*
 * Turns camera frames of several pixel formats into packed RGB with OpenCV, and packed RGB into
 * BGR or bottom-up DIB rows. ConvertToRgb checks that raw source bytes cover the picture before
 * reading them, and reports OpenCV errors as false. JpegSize finds a picture's size from the
 * header without decoding; ConvertToRgb accepts a JPEG only if it decodes to exactly the frame's
 * size. ApplySwitches edits an RGB frame in place.
 */
#include "platform/framix/frame_convert.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>

namespace framix {

namespace {

// Nothing is copied: the matrix points at the frame's own bytes, so it must not outlive them or be
// written through.
cv::Mat Wrap(const SourceFrame& f, int type) {
  return cv::Mat(f.height, f.width, type, const_cast<uint8_t*>(f.data), f.stride);
}

bool Fits(const SourceFrame& f, size_t bytesPerPixel) {
  if (!f.data || f.width <= 0 || f.height <= 0) return false;
  if (f.stride < size_t(f.width) * bytesPerPixel) return false;
  // The last row needs no padding: width 5 at 3 bytes, stride 16 and height 2 need 16 + 15 = 31
  // bytes.
  return f.size >= f.stride * size_t(f.height - 1) + size_t(f.width) * bytesPerPixel;
}

}  // namespace

bool JpegSize(const SourceFrame& frame, int* width, int* height) {
  *width = *height = 0;
  if (frame.kind != PixelKind::Jpeg || !frame.data || frame.size == 0) return false;
  // Start-of-frame marker: FF C0..C3 with height and width after the length
  // and precision bytes.
  const uint8_t* p = frame.data;
  size_t n = frame.size;
  if (n < 4 || p[0] != 0xFF || p[1] != 0xD8) return false;
  size_t i = 2;
  while (i + 9 < n) {
    if (p[i] != 0xFF) return false;
    uint8_t m = p[i + 1];
    size_t len = size_t(p[i + 2]) << 8 | p[i + 3];
    if (m >= 0xC0 && m <= 0xC3) {
      *height = p[i + 5] << 8 | p[i + 6];
      *width = p[i + 7] << 8 | p[i + 8];
      return *width > 0 && *height > 0;
    }
    // The length counts its own two bytes but not the marker's two, so less than 2 is malformed
    // and the next segment starts at i + 2 + len.
    if (len < 2) return false;
    i += 2 + len;
  }
  return false;
}

bool ConvertToRgb(const SourceFrame& f, std::vector<uint8_t>* scratch, uint8_t* out) {
  (void)scratch;
  // Sits on the caller's memory, which must hold width * height * 3 bytes. OpenCV writes there
  // only while size and type match; on a mismatch it would allocate elsewhere and leave `out`
  // unfilled.
  cv::Mat dst(f.height, f.width, CV_8UC3, out);
  try {
    switch (f.kind) {
      case PixelKind::Bgr24:
      case PixelKind::Rgb24: {
        if (!Fits(f, 3)) return false;
        cv::Mat src = Wrap(f, CV_8UC3);
        if (f.kind == PixelKind::Bgr24) {
          cv::cvtColor(src, dst, cv::COLOR_BGR2RGB);
        } else {
          src.copyTo(dst);
        }
        break;
      }
      case PixelKind::Grey8: {
        if (!Fits(f, 1)) return false;
        cv::cvtColor(Wrap(f, CV_8UC1), dst, cv::COLOR_GRAY2RGB);
        break;
      }
      case PixelKind::Yuyv: {
        // YUYV shares one U and one V between two pixels, so an odd width cannot be converted.
        if ((f.width & 1) || !Fits(f, 2)) return false;
        cv::cvtColor(Wrap(f, CV_8UC2), dst, cv::COLOR_YUV2RGB_YUYV);
        break;
      }
      case PixelKind::Jpeg: {
        if (!f.data || f.size == 0) return false;
        cv::Mat decoded = cv::imdecode(cv::Mat(1, int(f.size), CV_8UC1, const_cast<uint8_t*>(f.data)), cv::IMREAD_COLOR);
        if (decoded.empty() || decoded.cols != f.width || decoded.rows != f.height) return false;
        cv::cvtColor(decoded, dst, cv::COLOR_BGR2RGB);
        break;
      }
    }
  } catch (const cv::Exception&) {
    return false;
  }
  if (f.bottomUp) cv::flip(dst, dst, 0);
  return true;
}

void RgbToDibRows(const uint8_t* rgb, int width, int height, uint8_t* dibBits) {
  // Rows are padded to a multiple of 4 bytes: width 5 gives 15 bytes and a stride of 16.
  const size_t stride = (size_t(width) * 3 + 3) & ~size_t(3);
  for (int y = 0; y < height; ++y) {
    const uint8_t* s = rgb + size_t(height - 1 - y) * size_t(width) * 3;
    uint8_t* d = dibBits + size_t(y) * stride;
    for (int x = 0; x < width; ++x) {
      d[3 * x] = s[3 * x + 2];
      d[3 * x + 1] = s[3 * x + 1];
      d[3 * x + 2] = s[3 * x];
    }
    std::memset(d + size_t(width) * 3, 0, stride - size_t(width) * 3);
  }
}

void RgbToBgr(const uint8_t* rgb, int width, int height, uint8_t* bgr) {
  cv::Mat src(height, width, CV_8UC3, const_cast<uint8_t*>(rgb));
  cv::Mat dst(height, width, CV_8UC3, bgr);
  cv::cvtColor(src, dst, cv::COLOR_RGB2BGR);
}

void RgbToBgr(const uint8_t* rgb, int width, int height, uint8_t* bgr, size_t bgrStride) {
  cv::Mat src(height, width, CV_8UC3, const_cast<uint8_t*>(rgb));
  cv::Mat dst(height, width, CV_8UC3, bgr, bgrStride);
  cv::cvtColor(src, dst, cv::COLOR_RGB2BGR);
}

void ApplySwitches(uint8_t* rgb, int width, int height, int flipBits, bool grey, bool negative) {
  cv::Mat m(height, width, CV_8UC3, rgb);
  // Code -1 flips both ways in one pass; 1 mirrors left to right and 0 top to bottom.
  if ((flipBits & 3) == 3) {
    cv::flip(m, m, -1);
  } else if (flipBits & 1) {
    cv::flip(m, m, 1);
  } else if (flipBits & 2) {
    cv::flip(m, m, 0);
  }
  if (grey) {
    cv::Mat g;
    cv::cvtColor(m, g, cv::COLOR_RGB2GRAY);
    cv::cvtColor(g, m, cv::COLOR_GRAY2RGB);
  }
  if (negative) cv::bitwise_not(m, m);
}

}  // namespace framix
