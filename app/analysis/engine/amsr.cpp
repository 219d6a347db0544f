// Adaptive multi-scale retinex: three single-scale retinex images blended
// with the input brightness, each pixel weighted by how dark or bright it is.
#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "app/analysis/engine/amsr.h"
#include "app/analysis/engine/enhance_filters.h"
#include "app/analysis/engine/filter_frame.h"
#include "app/process/engine/dib_mat.h"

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

// The lower and upper points of PercentileStretch among `values`, which
// are reordered: partial selection finds the same two values a full sort
// would, in linear time.
void SelectStretchPoints(double* values, size_t n, double lowPercent, double highPercent, double* lo, double* hi) {
  if (n == 0) {
    *lo = *hi = 0;
    return;
  }
  const size_t lowIndex = std::min(size_t(float(n) * float(lowPercent) / 100.0f), n - 1);
  const size_t highIndex = n - 1 - std::min(size_t(float(n) * float(highPercent) / 100.0f), n - 1);
  double* low = values + lowIndex;
  double* high = values + highIndex;
  std::nth_element(values, low, values + n);
  *lo = *low;
  if (highIndex > lowIndex) {
    std::nth_element(low + 1, high, values + n);
  } else if (highIndex < lowIndex) {
    std::nth_element(values, high, low);
  }
  *hi = *high;
}

// The same points of a double plane, left as it is (selection works on a
// copy in `scratch`).
void StretchPoints(const cv::Mat& r, double lowPercent, double highPercent, std::vector<double>& scratch, double* lo,
                   double* hi) {
  scratch.resize(r.total());
  size_t at = 0;
  for (int y = 0; y < r.rows; ++y) {
    const double* row = r.ptr<double>(y);
    std::copy(row, row + r.cols, scratch.begin() + ptrdiff_t(at));
    at += size_t(r.cols);
  }
  SelectStretchPoints(scratch.data(), scratch.size(), lowPercent, highPercent, lo, hi);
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

ReducedSurround::ReducedSurround(const cv::Mat& bytes, double sigma, int factor, double scale)
    : factor_(std::max(factor, 2)), cols_(bytes.cols) {
  CV_Assert(bytes.type() == CV_8UC1 && !bytes.empty());
  const int f = factor_, rows = bytes.rows, cols = bytes.cols;
  // The geometry of ReducedGaussianBlur: the plane extended by its
  // reflection to whole multiples of the factor, reduced by block averages.
  // The averages are summed straight from the bytes through the reflection,
  // so neither the extended plane nor a full-size double plane is made.
  const int pad = f * int(std::ceil(std::ceil(3.0 * sigma) / f));
  const int right = pad + (f - (cols + 2 * pad) % f) % f;
  const int bottom = pad + (f - (rows + 2 * pad) % f) % f;
  const int reducedCols = (cols + pad + right) / f, reducedRows = (rows + pad + bottom) / f;
  std::vector<int> column(size_t(reducedCols) * size_t(f));
  for (size_t j = 0; j < column.size(); ++j) column[j] = cv::borderInterpolate(int(j) - pad, cols, cv::BORDER_REFLECT_101);
  cv::Mat reduced(reducedRows, reducedCols, CV_64F);
  std::vector<double> sums(static_cast<size_t>(reducedCols));
  // Block sums of bytes are exact; the mean is taken as the library's area
  // reduction takes it.
  const double mean = double(1.f / float(f * f)) ;
  for (int r = 0; r < reducedRows; ++r) {
    std::fill(sums.begin(), sums.end(), 0.0);
    for (int t = 0; t < f; ++t) {
      const uint8_t* row = bytes.ptr<uint8_t>(cv::borderInterpolate(r * f + t - pad, rows, cv::BORDER_REFLECT_101));
      const int* c = column.data();
      for (int j = 0; j < reducedCols; ++j) {
        int sum = 0;
        for (int u = 0; u < f; ++u) sum += row[*c++];
        sums[size_t(j)] += double(sum);
      }
    }
    double* out = reduced.ptr<double>(r);
    for (int j = 0; j < reducedCols; ++j) out[j] = sums[size_t(j)] * mean;
  }
  if (scale != 1.0) reduced *= scale;
  // Block averaging already spread the plane by (f^2 - 1) / 12 pixels^2.
  const double rest = std::sqrt(std::max(sigma * sigma - (double(f) * f - 1.0) / 12.0, 1.0)) / f;
  cv::GaussianBlur(reduced, reduced, cv::Size(0, 0), rest, rest, cv::BORDER_REFLECT_101);
  const int origin = pad / f - 1;
  const int across = (cols + f - 1) / f + 2, down = (rows + f - 1) / f + 2;
  crop_ = reduced(cv::Rect(origin, origin, across, down)).clone();
  // Linear enlargement by the factor as the library's resize places it:
  // output column X of the picture is column X + f of the enlarged crop.
  left_.resize(size_t(cols));
  weight_.resize(size_t(cols));
  const double step = 1.0 / double(f);
  for (int x = 0; x < cols; ++x) {
    float position = float((double(x + f) + 0.5) * step - 0.5);
    int index = cvFloor(position);
    position -= float(index);
    if (index < 0) index = 0, position = 0;
    if (index >= across - 1) index = across - 1, position = 0;
    left_[size_t(x)] = index;
    weight_[size_t(x)] = position;
  }
  across_[0].create(1, cols, CV_64F);
  across_[1].create(1, cols, CV_64F);
}

void ReducedSurround::Enlarge(int index, int k) {
  const double* in = crop_.ptr<double>(index);
  double* out = across_[k].ptr<double>();
  const int last = crop_.cols - 1;
  for (int x = 0; x < cols_; ++x) {
    const int i = left_[size_t(x)];
    const float b = weight_[size_t(x)];
    out[x] = i < last ? in[i] * (1.f - b) + in[i + 1] * b : in[i];
  }
  held_[k] = index;
}

void ReducedSurround::Row(int y, double* out) {
  const int f = factor_;
  float position = float((double(y + f) + 0.5) / double(f) - 0.5);
  int index = cvFloor(position);
  position -= float(index);
  if (index < 0) index = 0, position = 0;
  if (index >= crop_.rows - 1) index = crop_.rows - 1, position = 0;
  const int next = std::min(index + 1, crop_.rows - 1);
  // Consecutive rows mostly read the same pair, or move on by one.
  if (held_[0] != index) {
    if (held_[1] == index) {
      cv::swap(across_[0], across_[1]);
      std::swap(held_[0], held_[1]);
    } else {
      Enlarge(index, 0);
    }
  }
  if (held_[1] != next) Enlarge(next, 1);
  const double* upper = across_[0].ptr<double>();
  const double* lower = across_[1].ptr<double>();
  const float b0 = 1.f - position, b1 = position;
  for (int x = 0; x < cols_; ++x) out[x] = upper[x] * b0 + lower[x] * b1;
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
    // Hue and saturation are left as they are; only the brightness is
    // worked, a row at a time in doubles, and every per-level function is a
    // table of 256 values. A grey picture is its own brightness: each pixel
    // is read before the last pass writes it.
    const bool colour = view.channels() == 3;
    cv::Mat v8 = colour ? HsvValuePlane(view) : view;
    const int rows = v8.rows, cols = v8.cols;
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

    // The three surrounds, held reduced. The narrow one is reduced by 2 too:
    // within a tenth of a level of the library's Gaussian, at a small part
    // of its cost.
    const double sigmas[3] = {15, 80, 250};
    std::vector<ReducedSurround> surrounds;
    surrounds.reserve(3);
    for (double sigma : sigmas) surrounds.emplace_back(v8, sigma, std::max(2, int(sigma / 8.0)));

    // Row y of retinex k: ln(max(V, 1)) - ln(max(G, 1)).
    cv::Mat surround(1, cols, CV_64F);
    auto retinexRow = [&](int k, int y, double* out) {
      surrounds[size_t(k)].Row(y, surround.ptr<double>());
      cv::max(surround, 1.0, surround);
      cv::log(surround, surround);
      const uint8_t* level = v8.ptr<uint8_t>(y);
      const double* g = surround.ptr<double>();
      for (int x = 0; x < cols; ++x) out[x] = logV[level[x]] - g[x];
    };

    // Each retinex plane's stretch points, found exactly without keeping
    // the plane: a first pass counts its values in fine bins over the range
    // they can take (both logarithms lie in 0..ln 255), which names the bin
    // holding each point and its rank there; a second pass keeps only the
    // values of those two bins, where the points are selected.
    Stretch stretch[3];
    {
      constexpr int kBins = 1 << 16;
      constexpr double kReach = 6.0;  // beyond ln 255 either way
      auto binOf = [](double r) {
        return std::clamp(int((r + kReach) * (double(kBins) / (2.0 * kReach))), 0, kBins - 1);
      };
      const size_t n = size_t(rows) * size_t(cols);
      const size_t lowIndex = std::min(size_t(float(n) * 1.0f / 100.0f), n - 1);
      const size_t highIndex = n - 1 - std::min(size_t(float(n) * 1.0f / 100.0f), n - 1);
      std::vector<size_t> counts(kBins);
      std::vector<double> row(static_cast<size_t>(cols)), lowBin, highBin;
      for (int k = 0; k < 3; ++k) {
        std::fill(counts.begin(), counts.end(), 0);
        for (int y = 0; y < rows; ++y) {
          retinexRow(k, y, row.data());
          for (double r : row) ++counts[size_t(binOf(r))];
        }
        // The bin of the value at `index` in sorted order, and its rank there.
        auto locate = [&](size_t index, size_t* rank) {
          size_t below = 0;
          int b = 0;
          while (below + counts[size_t(b)] <= index) below += counts[size_t(b++)];
          *rank = index - below;
          return b;
        };
        size_t lowRank = 0, highRank = 0;
        const int low = locate(lowIndex, &lowRank), high = locate(highIndex, &highRank);
        lowBin.clear();
        highBin.clear();
        for (int y = 0; y < rows; ++y) {
          retinexRow(k, y, row.data());
          for (double r : row) {
            const int b = binOf(r);
            if (b == low) lowBin.push_back(r);
            if (b == high && high != low) highBin.push_back(r);
          }
        }
        std::vector<double>& highValues = high == low ? lowBin : highBin;
        std::nth_element(lowBin.begin(), lowBin.begin() + ptrdiff_t(lowRank), lowBin.end());
        stretch[k].lo = lowBin[lowRank];
        std::nth_element(highValues.begin(), highValues.begin() + ptrdiff_t(highRank), highValues.end());
        stretch[k].hi = highValues[highRank];
      }
    }

    // Each pixel blends its brightness with the three stretched retinex
    // values, weighted by how dark or bright it is.
    std::vector<double> r15(static_cast<size_t>(cols)), r80(r15), r250(r15);
    for (int y = 0; y < rows; ++y) {
      retinexRow(0, y, r15.data());
      retinexRow(1, y, r80.data());
      retinexRow(2, y, r250.data());
      uint8_t* level = v8.ptr<uint8_t>(y);
      for (int x = 0; x < cols; ++x) {
        const uint8_t l = level[x];
        const double numerator = double(l) + m96[l] * stretch[0](r15[size_t(x)]) +
                                 m160[l] * stretch[1](r80[size_t(x)]) + wide[l] * stretch[2](r250[size_t(x)]);
        const double denominator = 1.0 + m96[l] + m160[l] + wide[l];
        level[x] = cv::saturate_cast<uint8_t>(numerator / denominator);
      }
    }
    if (colour) ReplaceHsvValue(view, v8);
    return 0;
  });
}
