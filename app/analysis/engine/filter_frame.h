#pragma once
// The frame every enhancement filter runs in: the pixel view over the
// image's own rows, and the mapping of every failure to a result code.
#include <new>

#include <opencv2/core.hpp>

#include "platform/win/dib.h"

namespace cx::analysis {

// A matrix over the image's rows (no copy): CV_8UC3 for a 24-bit image,
// CV_8UC1 for an 8-bit one, row step the padded stride. Empty for any other
// depth or a header the filters cannot address (not 40 bytes, compressed,
// top-down, empty or over-large).
cv::Mat FilterPixelView(PackedDib* image, bool colourOnly = false);

// The HSV value (brightness) plane of a BGR picture, and the way back:
// the picture's hue and saturation kept, its value replaced. Both convert
// a band of rows at a time, so no full-size HSV picture is made.
cv::Mat HsvValuePlane(const cv::Mat& bgr);
void ReplaceHsvValue(cv::Mat& bgr, const cv::Mat& value);

// Runs `step` and turns failures into codes: OpenCV's out-of-memory error
// and std::bad_alloc give -2, every other error -1. Nothing escapes, so a
// failing filter never ends the program.
template <typename Step>
int RunFilter(Step&& step) {
  try {
    return step();
  } catch (const cv::Exception& e) {
    return e.code == cv::Error::StsNoMem ? -2 : -1;
  } catch (const std::bad_alloc&) {
    return -2;
  } catch (...) {
    return -1;
  }
}

}  // namespace cx::analysis
