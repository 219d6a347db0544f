#include "app/analysis/engine/enhance_filters.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <opencv2/core/ocl.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include "app/analysis/engine/amsr.h"
#include "app/analysis/engine/filter_frame.h"
#include "app/multiimage/engine/dib_mat.h"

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
    const cv::Mat source = view.clone();
    const int m = std::min(view.rows, view.cols);
    const int k = ((m - 1) * strength) / 200;
    const int window = 2 * std::max(k, 0) + 1;
    std::vector<cv::Mat> planes;
    const cv::Mat plane = WorkPlane(source, cv::COLOR_BGR2HSV, 2, planes);
    cv::Mat unit;
    plane.convertTo(unit, CV_32F, 1.0 / 255.0);
    // The library's sigma for the window; wide ones are blurred at a
    // fraction of the cost.
    const double sigma = 0.3 * ((window - 1) * 0.5 - 1) + 0.8;
    cv::Mat mask;
    if (window > 1 && sigma >= 24.0)
      mask = cx::analysis::WideGaussianBlur(unit, sigma);
    else
      cv::GaussianBlur(unit, mask, cv::Size(window, window), 0, 0, cv::BORDER_REFLECT_101);
    mask = 2 * mask - 1;
    // Dark surroundings brighten the pixel, bright ones darken it.
    for (int y = 0; y < unit.rows; ++y) {
      float* value = unit.ptr<float>(y);
      const float* surround = mask.ptr<float>(y);
      for (int x = 0; x < unit.cols; ++x) {
        const float exponent = float(std::pow(2.0, double(surround[x])));
        value[x] = std::pow(value[x], exponent);
      }
    }
    const cv::Mat bytes = ToBytes(unit);
    if (view.channels() == 3) {
      MergeWorkPlane(planes, 2, bytes, cv::COLOR_HSV2BGR, view);
    } else {
      bytes.copyTo(view);
    }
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
    cv::Mat lab;
    cv::cvtColor(view, lab, cv::COLOR_BGR2Lab);
    std::vector<cv::Mat> planes;
    cv::split(lab, planes);
    clahe->apply(planes[0], planes[0]);
    cv::merge(planes, lab);
    cv::cvtColor(lab, view, cv::COLOR_Lab2BGR);
    return 0;
  });
}

int UnsharpMaskDib(PackedDib* image, int radius, int threshold, int amount) {
  cv::Mat view = FilterPixelView(image);
  if (view.empty()) return -1;
  return RunFilter([&] {
    const cv::Mat source = view.clone();
    const double sigma = std::max(radius, 1);
    cv::Mat blurred;
    cv::GaussianBlur(source, blurred, cv::Size(0, 0), sigma, sigma, cv::BORDER_REFLECT_101);
    cv::Mat difference;
    cv::absdiff(source, blurred, difference);
    const cv::Mat lowContrast = difference < threshold;
    cv::addWeighted(source, double(amount) + 1.0, blurred, -double(amount), 0, view);
    source.copyTo(view, lowContrast);  // per channel: small differences stay unsharpened
    return 0;
  });
}

int LaplacianSharpenDib(PackedDib* image) {
  cv::Mat view = FilterPixelView(image);
  if (view.empty()) return -1;
  return RunFilter([&] {
    const cv::Mat source = view.clone();
    const cv::Mat kernel = (cv::Mat_<int8_t>(3, 3) << 0, -1, 0, -1, 5, -1, 0, -1, 0);
    cv::Mat k;
    kernel.convertTo(k, CV_32F);
    cv::filter2D(source, view, -1, k, cv::Point(-1, -1), 0, cv::BORDER_REFLECT_101);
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
