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

namespace {

// The Gaussian of `sigma` as block averages by `f`, a blur of the matching
// sigma on the reduced plane and an enlargement back.
cv::Mat ReducedGaussianBlur(const cv::Mat& src, double sigma, int f) {
  // The plane is first extended by its reflection, so the reduced blur
  // sees the same border as the library's; the extension makes both sides
  // whole multiples of the factor, so the reduction is exact block averaging,
  // and the picture starts on a whole reduced pixel.
  const int pad = f * int(std::ceil(std::ceil(3.0 * sigma) / f));
  const int right = pad + (f - (src.cols + 2 * pad) % f) % f;
  const int bottom = pad + (f - (src.rows + 2 * pad) % f) % f;
  cv::Mat padded;
  cv::copyMakeBorder(src, padded, pad, bottom, pad, right, cv::BORDER_REFLECT_101);
  cv::Mat small;
  cv::resize(padded, small, cv::Size(padded.cols / f, padded.rows / f), 0, 0, cv::INTER_AREA);
  padded.release();
  // Block averaging already spread the plane by (f^2 - 1) / 12 pixels^2.
  const double reduced = std::sqrt(std::max(sigma * sigma - (double(f) * f - 1.0) / 12.0, 1.0)) / f;
  cv::GaussianBlur(small, small, cv::Size(0, 0), reduced, reduced, cv::BORDER_REFLECT_101);
  // Only the reduced pixels over the picture are enlarged, with one more on
  // each side: at a whole factor the interpolation of this part gives the
  // very values the enlargement of the whole plane gives there.
  const int origin = pad / f - 1;
  const int across = (src.cols + f - 1) / f + 2, down = (src.rows + f - 1) / f + 2;
  cv::Mat large;
  cv::resize(small(cv::Rect(origin, origin, across, down)), large, cv::Size(across * f, down * f), 0, 0,
             cv::INTER_LINEAR);
  return large(cv::Rect(f, f, src.cols, src.rows));
}

// The lower and upper points of PercentileStretch: partial selection finds
// the same two values a full sort would, in linear time.
void StretchPoints(const cv::Mat& r, double lowPercent, double highPercent, std::vector<double>& scratch, double* lo,
                   double* hi) {
  const size_t n = r.total();
  if (n == 0) {
    *lo = *hi = 0;
    return;
  }
  scratch.resize(n);
  size_t at = 0;
  for (int y = 0; y < r.rows; ++y) {
    const double* row = r.ptr<double>(y);
    std::copy(row, row + r.cols, scratch.begin() + ptrdiff_t(at));
    at += size_t(r.cols);
  }
  const size_t lowIndex = std::min(size_t(float(n) * float(lowPercent) / 100.0f), n - 1);
  const size_t highIndex = n - 1 - std::min(size_t(float(n) * float(highPercent) / 100.0f), n - 1);
  auto low = scratch.begin() + ptrdiff_t(lowIndex), high = scratch.begin() + ptrdiff_t(highIndex);
  std::nth_element(scratch.begin(), low, scratch.end());
  *lo = *low;
  if (highIndex > lowIndex) {
    std::nth_element(low + 1, high, scratch.end());
  } else if (highIndex < lowIndex) {
    std::nth_element(scratch.begin(), high, low);
  }
  *hi = *high;
}

struct Stretch {
  double lo = 0, hi = 0;
  double operator()(double v) const {
    if (lo >= hi) return hi;
    return v < lo ? 0.0 : v > hi ? 255.0 : (v - lo) * 255.0 / (hi - lo);
  }
};

}  // namespace

cv::Mat WideGaussianBlur(const cv::Mat& src, double sigma, double exactBelow) {
  // The reduction factor keeps at least 8 reduced pixels a sigma.
  const int f = int(sigma / 8.0);
  if (sigma < exactBelow || f < 2) {
    cv::Mat out;
    cv::GaussianBlur(src, out, cv::Size(0, 0), sigma, sigma, cv::BORDER_REFLECT_101);
    return out;
  }
  return ReducedGaussianBlur(src, sigma, f);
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
  std::vector<double> scratch;
  Stretch stretch;
  StretchPoints(r, lowPercent, highPercent, scratch, &stretch.lo, &stretch.hi);
  cv::Mat s(r.size(), CV_64F);
  for (int y = 0; y < r.rows; ++y) {
    const double* in = r.ptr<double>(y);
    double* out = s.ptr<double>(y);
    for (int x = 0; x < r.cols; ++x) out[x] = stretch(in[x]);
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

namespace {

// Each level's value of a per-pixel function, computed by the same library
// call a whole plane would go through, so a table lookup gives the very
// value the plane would hold.
template <typename PlaneStep>
std::vector<double> LevelTable(PlaneStep step) {
  cv::Mat levels(1, 256, CV_64F);
  for (int i = 0; i < 256; ++i) levels.at<double>(i) = i;
  const cv::Mat values = step(levels);
  return std::vector<double>(values.begin<double>(), values.end<double>());
}

}  // namespace

}  // namespace cx::analysis

int AmsrDib(PackedDib* image) {
  using namespace cx::analysis;
  cv::Mat view = FilterPixelView(image);
  if (view.empty()) return -1;
  return RunFilter([&] {
    // Hue and saturation stay bytes; only the brightness is worked in
    // doubles, and every per-level function is a table of 256 values.
    std::vector<cv::Mat> planes;
    cv::Mat v8;
    if (view.channels() == 3) {
      cv::Mat hsv;
      cv::cvtColor(view, hsv, cv::COLOR_BGR2HSV);
      cv::split(hsv, planes);
      v8 = planes[2];
    } else {
      v8 = view.clone();
    }
    cv::Mat v;
    v8.convertTo(v, CV_64F);
    const std::vector<double> logV = LevelTable([](const cv::Mat& l) {
      cv::Mat out;
      cv::log(cv::max(l, 1.0), out);
      return out;
    });
    const std::vector<double> m96 = LevelTable([](const cv::Mat& l) { return BrightnessMembership(l, 96, 32); });
    const std::vector<double> m160 = LevelTable([](const cv::Mat& l) { return BrightnessMembership(l, 160, 32); });
    const std::vector<double> wide = LevelTable([](const cv::Mat& l) {
      return cv::Mat(cv::max(BrightnessMembership(l, 32, 32), BrightnessMembership(l, 224, 32)));
    });

    // The three retinex planes ln(max(V, 1)) - ln(max(G, 1)). The narrow
    // surround is blurred at half size too: within a tenth of a level of
    // the library's Gaussian, at a small part of its cost.
    const double sigmas[3] = {15, 80, 250};
    cv::Mat retinex[3];
    Stretch stretch[3];
    std::vector<double> scratch;
    for (int k = 0; k < 3; ++k) {
      const int f = std::max(2, int(sigmas[k] / 8.0));
      cv::Mat g = ReducedGaussianBlur(v, sigmas[k], f);
      cv::log(cv::max(g, 1.0), g);
      for (int y = 0; y < v.rows; ++y) {
        const uint8_t* level = v8.ptr<uint8_t>(y);
        double* row = g.ptr<double>(y);
        for (int x = 0; x < v.cols; ++x) row[x] = logV[level[x]] - row[x];
      }
      StretchPoints(g, 1, 1, scratch, &stretch[k].lo, &stretch[k].hi);
      retinex[k] = g;
    }
    std::vector<double>().swap(scratch);

    // Each pixel blends its brightness with the three stretched retinex
    // values, weighted by how dark or bright it is.
    cv::Mat out(v.size(), CV_8U);
    for (int y = 0; y < v.rows; ++y) {
      const uint8_t* level = v8.ptr<uint8_t>(y);
      const double* r15 = retinex[0].ptr<double>(y);
      const double* r80 = retinex[1].ptr<double>(y);
      const double* r250 = retinex[2].ptr<double>(y);
      uint8_t* o = out.ptr<uint8_t>(y);
      for (int x = 0; x < v.cols; ++x) {
        const uint8_t l = level[x];
        const double numerator =
            double(l) + m96[l] * stretch[0](r15[x]) + m160[l] * stretch[1](r80[x]) + wide[l] * stretch[2](r250[x]);
        const double denominator = 1.0 + m96[l] + m160[l] + wide[l];
        o[x] = cv::saturate_cast<uint8_t>(numerator / denominator);
      }
    }
    if (view.channels() == 3) {
      planes[2] = out;
      cv::Mat hsv;
      cv::merge(planes, hsv);
      cv::cvtColor(hsv, view, cv::COLOR_HSV2BGR);
    } else {
      out.copyTo(view);
    }
    return 0;
  });
}
