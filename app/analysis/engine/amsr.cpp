// Adaptive multi-scale retinex: three single-scale retinex images blended
// with the input brightness, each pixel weighted by how dark or bright it is.
#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "app/analysis/engine/amsr.h"
#include "app/analysis/engine/enhance_filters.h"
#include "app/analysis/engine/filter_frame.h"
#include "app/multiimage/engine/dib_mat.h"

namespace cx::analysis {

cv::Mat WideGaussianBlur(const cv::Mat& src, double sigma, double exactBelow) {
  cv::Mat out;
  // The reduction factor keeps at least 8 reduced pixels a sigma.
  const int f = int(sigma / 8.0);
  if (sigma < exactBelow || f < 2) {
    cv::GaussianBlur(src, out, cv::Size(0, 0), sigma, sigma, cv::BORDER_REFLECT_101);
    return out;
  }
  // The plane is first extended by its reflection, so the reduced blur
  // sees the same border as the library's; the extension makes both sides
  // whole multiples of the factor, so the reduction is exact block averaging.
  const int pad = int(std::ceil(3.0 * sigma));
  const int right = pad + (f - (src.cols + 2 * pad) % f) % f;
  const int bottom = pad + (f - (src.rows + 2 * pad) % f) % f;
  cv::Mat padded;
  cv::copyMakeBorder(src, padded, pad, bottom, pad, right, cv::BORDER_REFLECT_101);
  cv::Mat small;
  cv::resize(padded, small, cv::Size(padded.cols / f, padded.rows / f), 0, 0, cv::INTER_AREA);
  // Block averaging already spread the plane by (f^2 - 1) / 12 pixels^2.
  const double reduced = std::sqrt(std::max(sigma * sigma - (double(f) * f - 1.0) / 12.0, 1.0)) / f;
  cv::GaussianBlur(small, small, cv::Size(0, 0), reduced, reduced, cv::BORDER_REFLECT_101);
  cv::Mat large;
  cv::resize(small, large, padded.size(), 0, 0, cv::INTER_LINEAR);
  large(cv::Rect(pad, pad, src.cols, src.rows)).copyTo(out);
  return out;
}

cv::Mat SingleScaleRetinex(const cv::Mat& v, double sigma) {
  const cv::Mat g = WideGaussianBlur(v, sigma);
  // Values below 1 are raised to 1 first: black pixels give 0, never ln 0.
  cv::Mat logV, logG;
  cv::log(cv::max(v, 1.0), logV);
  cv::log(cv::max(g, 1.0), logG);
  return logV - logG;
}

cv::Mat PercentileStretch(const cv::Mat& r, double lowPercent, double highPercent) {
  const size_t n = r.total();
  std::vector<double> sorted(n);
  size_t at = 0;
  for (int y = 0; y < r.rows; ++y) {
    const double* row = r.ptr<double>(y);
    for (int x = 0; x < r.cols; ++x) sorted[at++] = row[x];
  }
  std::sort(sorted.begin(), sorted.end());
  const size_t lowIndex = size_t(float(n) * float(lowPercent) / 100.0f);
  const size_t highIndex = size_t(float(n) * float(highPercent) / 100.0f);
  const double lo = sorted[std::min(lowIndex, n - 1)];
  const double hi = sorted[n - 1 - std::min(highIndex, n - 1)];
  cv::Mat s(r.size(), CV_64F);
  if (lo >= hi) {
    s.setTo(hi);
    return s;
  }
  for (int y = 0; y < r.rows; ++y) {
    const double* in = r.ptr<double>(y);
    double* out = s.ptr<double>(y);
    for (int x = 0; x < r.cols; ++x) {
      const double v = in[x];
      out[x] = v < lo ? 0.0 : v > hi ? 255.0 : (v - lo) * 255.0 / (hi - lo);
    }
  }
  return s;
}

cv::Mat BrightnessMembership(const cv::Mat& v, double centre, double width) {
  const double factor = double(-1.0f / (2.0f * float(width) * float(width)));
  cv::Mat d = v - centre;
  cv::Mat m;
  cv::exp(d.mul(d) * factor, m);
  return m;
}

}  // namespace cx::analysis

int AmsrDib(PackedDib* image) {
  using namespace cx::analysis;
  cv::Mat view = FilterPixelView(image);
  if (view.empty()) return -1;
  return RunFilter([&] {
    std::vector<cv::Mat> planes;
    cv::Mat v;
    if (view.channels() == 3) {
      cv::Mat hsv;
      cv::cvtColor(view, hsv, cv::COLOR_BGR2HSV);
      cv::split(hsv, planes);
      for (cv::Mat& p : planes) p.convertTo(p, CV_64F);
      v = planes[2];
    } else {
      view.convertTo(v, CV_64F);
    }
    const cv::Mat s15 = PercentileStretch(SingleScaleRetinex(v, 15), 1, 1);
    const cv::Mat s80 = PercentileStretch(SingleScaleRetinex(v, 80), 1, 1);
    const cv::Mat s250 = PercentileStretch(SingleScaleRetinex(v, 250), 1, 1);
    const cv::Mat m32 = BrightnessMembership(v, 32, 32), m96 = BrightnessMembership(v, 96, 32);
    const cv::Mat m160 = BrightnessMembership(v, 160, 32), m224 = BrightnessMembership(v, 224, 32);
    const cv::Mat wide = cv::max(m32, m224);
    const cv::Mat numerator = v + m96.mul(s15) + m160.mul(s80) + wide.mul(s250);
    const cv::Mat denominator = 1.0 + m96 + m160 + wide;
    cv::Mat out;
    cv::divide(numerator, denominator, out);
    cv::Mat result;
    if (view.channels() == 3) {
      planes[2] = out;
      cv::Mat hsv;
      cv::merge(planes, hsv);
      hsv.convertTo(hsv, CV_8U);
      cv::cvtColor(hsv, result, cv::COLOR_HSV2BGR);
    } else {
      out.convertTo(result, CV_8U);
    }
    if (!result.empty() && result.total() > 0) cx::multiimage::MatToPixels(result, view.data);
    return 0;
  });
}
