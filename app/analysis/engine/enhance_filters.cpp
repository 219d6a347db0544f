#include "app/analysis/engine/enhance_filters.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <opencv2/core/ocl.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include "app/analysis/engine/amsr.h"
#include "app/analysis/engine/filter_frame.h"
#include "app/process/engine/dib_mat.h"

bool OpenClEnabled = false;

namespace cx::analysis {

cv::Mat FilterPixelView(PackedDib* image, bool colourOnly) {
  if (!image || image->biSize != sizeof(BITMAPINFOHEADER) || image->biCompression != BI_RGB) return cv::Mat();
  if (image->biWidth <= 0 || image->biHeight <= 0) return cv::Mat();
  if (uint64_t(image->biWidth) * uint64_t(image->biHeight) > kMaxDibPixels) return cv::Mat();
  int type;
  if (image->biBitCount == 24) {
    type = CV_8UC3;
  } else if (image->biBitCount == 8 && !colourOnly) {
    type = CV_8UC1;
  } else {
    return cv::Mat();
  }
  const size_t stride = size_t(DibStride(image->biWidth, image->biBitCount));
  return cv::Mat(image->biHeight, image->biWidth, type, DibBits(image), stride);
}

namespace {
constexpr int kHsvBand = 64;  // rows converted at a time
}

cv::Mat HsvValuePlane(const cv::Mat& bgr) {
  cv::Mat value(bgr.size(), CV_8UC1), hsv;
  const int fromTo[] = {2, 0};
  for (int top = 0; top < bgr.rows; top += kHsvBand) {
    const cv::Range band(top, std::min(top + kHsvBand, bgr.rows));
    cv::cvtColor(bgr.rowRange(band), hsv, cv::COLOR_BGR2HSV);
    cv::Mat out = value.rowRange(band);
    cv::mixChannels(&hsv, 1, &out, 1, fromTo, 1);
  }
  return value;
}

void ReplaceHsvValue(cv::Mat& bgr, const cv::Mat& value) {
  CV_Assert(value.type() == CV_8UC1 && value.size() == bgr.size() && bgr.type() == CV_8UC3);
  cv::Mat hsv;
  const int fromTo[] = {0, 2};
  for (int top = 0; top < bgr.rows; top += kHsvBand) {
    const cv::Range band(top, std::min(top + kHsvBand, bgr.rows));
    cv::cvtColor(bgr.rowRange(band), hsv, cv::COLOR_BGR2HSV);
    const cv::Mat in = value.rowRange(band);
    cv::mixChannels(&in, 1, &hsv, 1, fromTo, 1);
    cv::Mat out = bgr.rowRange(band);
    cv::cvtColor(hsv, out, cv::COLOR_HSV2BGR);
  }
}

}  // namespace cx::analysis

using cx::analysis::FilterPixelView;
using cx::analysis::RunFilter;

namespace {

// The source of the two filters that may run on the OpenCL device.
cv::_InputArray DeviceOrHost(const cv::Mat& view, cv::Mat& host, cv::UMat& device) {
  if (OpenClEnabled && cv::ocl::useOpenCL()) {
    view.copyTo(device);
    return device;
  }
  host = view.clone();
  return host;
}

// An 8-bit plane from a float plane holding 0..1.
cv::Mat ToBytes(const cv::Mat& unit) {
  cv::Mat clamped = cv::max(unit, 0.0);
  clamped = cv::min(clamped, 1.0);
  cv::Mat bytes;
  clamped.convertTo(bytes, CV_8U, 255.0);
  return bytes;
}

// The plane a filter works on: plane `index` of a colour picture converted
// with `toSpace`, the other planes kept in `planes` for the way back; a grey
// picture is its own plane.
cv::Mat WorkPlane(const cv::Mat& source, int toSpace, int index, std::vector<cv::Mat>& planes) {
  if (source.channels() != 3) return source;
  cv::Mat converted;
  cv::cvtColor(source, converted, toSpace);
  cv::split(converted, planes);
  return planes[index];
}

// Puts the filtered plane back in place of plane `index` and converts the
// planes back with `fromSpace` into `out`.
void MergeWorkPlane(std::vector<cv::Mat>& planes, int index, const cv::Mat& plane, int fromSpace, cv::Mat& out) {
  planes[index] = plane;
  cv::Mat merged;
  cv::merge(planes, merged);
  cv::cvtColor(merged, out, fromSpace);
}

}  // namespace

int DenoiseNlm(PackedDib* image, float h, float hColor, int templateWindowSize, int searchWindowSize) {
  cv::Mat view = FilterPixelView(image);
  if (view.empty()) return -1;
  return RunFilter([&] {
    cv::Mat host;
    cv::UMat device;
    cv::_InputArray source = DeviceOrHost(view, host, device);
    if (view.channels() == 3)
      cv::fastNlMeansDenoisingColored(source, view, h, hColor, templateWindowSize, searchWindowSize);
    else
      cv::fastNlMeansDenoising(source, view, h, templateWindowSize, searchWindowSize);
    return 0;
  });
}

int BilateralFilterDib(PackedDib* image, int diameter, int sigma) {
  cv::Mat view = FilterPixelView(image);
  if (view.empty()) return -1;
  return RunFilter([&] {
    cv::Mat host;
    cv::UMat device;
    cv::_InputArray source = DeviceOrHost(view, host, device);
    cv::bilateralFilter(source, view, diameter, 2.0 * double(sigma), double(sigma));
    return 0;
  });
}

PackedDib* DecolorDib(const PackedDib* image, int* code) {
  int ignored = 0;
  if (!code) code = &ignored;
  cv::Mat view = FilterPixelView(const_cast<PackedDib*>(image), true);
  if (view.empty()) {
    *code = -1;
    return nullptr;
  }
  PackedDib* result = nullptr;
  *code = RunFilter([&] {
    cv::Mat grey, boost;
    cv::decolor(view, grey, boost);
    if (grey.empty() || grey.type() != CV_8UC1 || grey.size() != view.size()) return -1;
    const size_t stride = size_t(DibStride(image->biWidth, 8));
    const size_t bytes = image->biSize + 1024 + stride * size_t(image->biHeight);
    auto* block = static_cast<uint8_t*>(std::calloc(1, bytes));
    if (!block) return -1;
    std::memcpy(block, image, image->biSize);
    auto* header = reinterpret_cast<PackedDib*>(block);
    header->biBitCount = 8;
    header->biClrUsed = 0;
    header->biClrImportant = 0;
    header->biSizeImage = uint32_t(stride * size_t(image->biHeight));
    uint8_t* palette = block + image->biSize;
    for (int i = 0; i < 256; ++i) palette[4 * i] = palette[4 * i + 1] = palette[4 * i + 2] = uint8_t(i);
    uint8_t* rows = palette + 1024;
    for (int i = 0; i < grey.rows; ++i) std::memcpy(rows + size_t(i) * stride, grey.ptr(i), size_t(grey.cols));
    result = header;
    return 0;
  });
  return *code == 0 ? result : nullptr;
}

int EdgePreservingFilterDib(PackedDib* image, int kind, int sigmaS, int sigmaRPercent) {
  cv::Mat view = FilterPixelView(image, true);
  if (view.empty()) return -1;
  return RunFilter([&] {
    const cv::Mat source = view.clone();
    cv::edgePreservingFilter(source, view, kind, float(sigmaS), float(sigmaRPercent) / 100.0f);
    return 0;
  });
}

int DetailEnhanceDib(PackedDib* image, int sigmaS, int sigmaRPercent) {
  cv::Mat view = FilterPixelView(image, true);
  if (view.empty()) return -1;
  return RunFilter([&] {
    const cv::Mat source = view.clone();
    cv::detailEnhance(source, view, float(sigmaS), float(sigmaRPercent) / 100.0f);
    return 0;
  });
}

int LocalColorCorrectionDib(PackedDib* image, int strength) {
  cv::Mat view = FilterPixelView(image);
  if (view.empty()) return -1;
  return RunFilter([&] {
    const int m = std::min(view.rows, view.cols);
    const int k = ((m - 1) * strength) / 200;
    const int window = 2 * std::max(k, 0) + 1;
    // Only the brightness is worked; a grey picture is its own, each row
    // read before it is written.
    const bool colour = view.channels() == 3;
    cv::Mat value = colour ? cx::analysis::HsvValuePlane(view) : view;
    // The library's sigma for the window. A wide one is blurred at reduced
    // size and enlarged a row at a time (no full-size plane of it); a
    // narrow one is the library's Gaussian of the window over the plane.
    const double sigma = 0.3 * ((window - 1) * 0.5 - 1) + 0.8;
    const int factor = int(sigma / 8.0);
    const bool wide = window > 1 && sigma >= 24.0 && factor >= 2;
    std::unique_ptr<cx::analysis::ReducedSurround> surround;
    cv::Mat mask;
    if (wide) {
      surround = std::make_unique<cx::analysis::ReducedSurround>(value, sigma, factor, 1.0 / 255.0);
    } else {
      cv::Mat unit;
      value.convertTo(unit, CV_32F, 1.0 / 255.0);
      cv::GaussianBlur(unit, mask, cv::Size(window, window), 0, 0, cv::BORDER_REFLECT_101);
    }
    // Dark surroundings brighten the pixel, bright ones darken it:
    // value^(2^(2 mask - 1)), worked as exp(2^(2 mask - 1) x ln value) a row
    // at a time, with ln value a table of the 256 levels (ln 0 taken as a
    // large negative number, so black stays black).
    cv::Mat logTable(1, 256, CV_32F);
    logTable.at<float>(0) = -1000.0f;
    for (int i = 1; i < 256; ++i) logTable.at<float>(i) = float(std::log(double(i) / 255.0));
    cv::Mat around(1, value.cols, CV_64F), maskRow, exponent, logValue, power;
    for (int y = 0; y < value.rows; ++y) {
      if (wide) {
        surround->Row(y, around.ptr<double>());
        around.convertTo(maskRow, CV_32F);
      } else {
        maskRow = mask.row(y);
      }
      maskRow.convertTo(exponent, CV_32F, 2.0 * std::log(2.0), -std::log(2.0));
      cv::exp(exponent, exponent);
      cv::Mat levels = value.row(y);
      cv::LUT(levels, logTable, logValue);
      cv::multiply(exponent, logValue, power);
      cv::exp(power, power);  // within 0..1: a power of a value of at most 1
      power.convertTo(levels, CV_8U, 255.0);
    }
    if (colour) cx::analysis::ReplaceHsvValue(view, value);
    return 0;
  });
}

int AdaptiveWienerDib(PackedDib* image) {
  cv::Mat view = FilterPixelView(image);
  if (view.empty()) return -1;
  return RunFilter([&] {
    std::vector<cv::Mat> planes;
    const cv::Mat plane = WorkPlane(view, cv::COLOR_BGR2YCrCb, 0, planes);
    cv::Mat c;
    plane.convertTo(c, CV_32F, 1.0 / 255.0);
    const cv::Mat box = cv::Mat::ones(5, 5, CV_32F);
    cv::Mat mean, meanSq;
    cv::filter2D(c, mean, -1, box, cv::Point(-1, -1), 0, cv::BORDER_REFLECT_101);
    mean /= 25;
    cv::filter2D(c.mul(c), meanSq, -1, box, cv::Point(-1, -1), 0, cv::BORDER_REFLECT_101);
    const cv::Mat variance = meanSq / 25 - mean.mul(mean);
    const float noise = float(cv::mean(variance)[0]);
    const cv::Mat r = cv::max(variance, double(noise));
    const cv::Mat deviation = c - mean;
    cv::Mat gain;
    cv::divide(deviation, r, gain);
    gain.setTo(0, r == 0);  // a zero divisor gives 0, never NaN
    const cv::Mat excess = cv::max(cv::Mat(r - double(noise)), 0.0);
    const cv::Mat p = mean + gain.mul(excess);
    cv::Mat result = ToBytes(p);
    if (view.channels() == 3) MergeWorkPlane(planes, 0, result, cv::COLOR_YCrCb2BGR, result);
    if (result.type() != view.type() || result.size() != view.size()) return -1;
    cx::multiimage::MatToPixels(result, view.data);
    return 0;
  });
}

int ClaheDib(PackedDib* image, int strength) {
  cv::Mat view = FilterPixelView(image);
  if (view.empty()) return -1;
  return RunFilter([&] {
    cv::Ptr<cv::CLAHE> clahe = cv::createCLAHE(40, cv::Size(8, 8));
    clahe->setClipLimit(double(strength) / 20.0);
    // The equalizer reads each pixel only for its own output, so it works
    // in place; no copy of the picture is needed.
    if (view.channels() == 1) {
      clahe->apply(view, view);
      return 0;
    }
    // Only the lightness is equalized: it alone goes out of the Lab
    // picture and back.
    cv::Mat lab, lightness;
    cv::cvtColor(view, lab, cv::COLOR_BGR2Lab);
    cv::extractChannel(lab, lightness, 0);
    clahe->apply(lightness, lightness);
    cv::insertChannel(lightness, lab, 0);
    cv::cvtColor(lab, view, cv::COLOR_Lab2BGR);
    return 0;
  });
}

int UnsharpMaskDib(PackedDib* image, int radius, int threshold, int amount) {
  cv::Mat view = FilterPixelView(image);
  if (view.empty()) return -1;
  return RunFilter([&] {
    const double sigma = std::max(radius, 1);
    cv::Mat blurred;
    cv::GaussianBlur(view, blurred, cv::Size(0, 0), sigma, sigma, cv::BORDER_REFLECT_101);
    // One pass in place: each channel value is read before it is written.
    // A small difference from the surround stays unsharpened; otherwise
    // source x (amount + 1) - blurred x amount, a whole number, clamped.
    const int values = view.cols * view.channels();
    for (int y = 0; y < view.rows; ++y) {
      uint8_t* s = view.ptr<uint8_t>(y);
      const uint8_t* b = blurred.ptr<uint8_t>(y);
      for (int x = 0; x < values; ++x) {
        const int source = s[x], surround = b[x];
        const int sharp = std::clamp(source * (amount + 1) - surround * amount, 0, 255);
        s[x] = uint8_t(std::abs(source - surround) < threshold ? source : sharp);
      }
    }
    return 0;
  });
}

int LaplacianSharpenDib(PackedDib* image) {
  cv::Mat view = FilterPixelView(image);
  if (view.empty()) return -1;
  return RunFilter([&] {
    // 5 x centre - the four neighbours, mirrored at the edges (reflect-101),
    // clamped; worked in place one row at a time, with the source rows above
    // and at the current one kept aside before they are overwritten.
    const int rows = view.rows, cols = view.cols, channels = view.channels();
    const int values = cols * channels;
    const size_t rowBytes = static_cast<size_t>(values);
    std::vector<uint8_t> above(rowBytes), current(rowBytes), next(rowBytes);
    auto mirror = [](int i, int n) { return n == 1 ? 0 : i < 0 ? 1 : i >= n ? n - 2 : i; };
    std::memcpy(current.data(), view.ptr<uint8_t>(0), rowBytes);
    std::memcpy(above.data(), view.ptr<uint8_t>(mirror(-1, rows)), rowBytes);
    for (int y = 0; y < rows; ++y) {
      const int below = mirror(y + 1, rows);
      // The row below is still the source, except for the last row, whose
      // mirror is the row above (already written: its kept copy is read),
      // and in a one-row picture, which is its own mirror.
      const uint8_t* down = below == y ? current.data() : below < y ? above.data() : view.ptr<uint8_t>(below);
      std::memcpy(next.data(), down, rowBytes);
      uint8_t* out = view.ptr<uint8_t>(y);
      const uint8_t* c = current.data();
      const uint8_t* u = above.data();
      const uint8_t* d = next.data();
      auto at = [&](int x) {  // the first and last pixel: mirrored neighbours
        const int pixel = x / channels, channel = x % channels;
        const int left = mirror(pixel - 1, cols) * channels + channel;
        const int right = mirror(pixel + 1, cols) * channels + channel;
        return std::clamp(5 * c[x] - u[x] - d[x] - c[left] - c[right], 0, 255);
      };
      for (int x = 0; x < std::min(channels, values); ++x) out[x] = uint8_t(at(x));
      for (int x = channels; x < values - channels; ++x)
        out[x] = uint8_t(std::clamp(5 * c[x] - u[x] - d[x] - c[x - channels] - c[x + channels], 0, 255));
      for (int x = std::max(channels, values - channels); x < values; ++x) out[x] = uint8_t(at(x));
      above.swap(current);
      current.swap(next);
    }
    return 0;
  });
}

int DeinterlaceDib(PackedDib* image) {
  cv::Mat view = FilterPixelView(image);
  if (view.empty()) return -1;
  return RunFilter([&] {
    const int h = view.rows / 2;
    if (h < 1) return -1;  // a single row has no second field to rebuild from
    cv::Mat half(h, view.cols, view.type());
    for (int i = 0; i < h; ++i) view.row(2 * i).copyTo(half.row(i));
    cv::Mat result;
    cv::resize(half, result, view.size(), 0, 0, cv::INTER_LINEAR);
    cx::multiimage::MatToPixels(result, view.data);
    return 0;
  });
}
