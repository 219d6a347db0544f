// Dense refinement of the planet path: a displacement field per pixel,
// estimated coarse-to-fine by L-BFGS, and the resampling through it.
#include <lbfgs.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "app/analysis/engine/live_stack.h"

namespace {

// Double machine epsilon. It keeps the denominators in LiveStackLbfgsEvaluate above zero where an
// image is flat and the residual is zero as well; the numerators are zero there, so the result is
// 0 rather than NaN.
constexpr double kEpsilon = 2.220446049250313e-16;

// Scales by 1/255, so an 8-bit value of 255 becomes 1.0 and the residuals stay in proportion to
// the smoothness weight. Colour input is read with red as its first channel.
cv::Mat GreyUnit(const cv::Mat& image) {
  cv::Mat grey = image;
  if (image.channels() > 1) cv::cvtColor(image, grey, cv::COLOR_RGB2GRAY);
  cv::Mat wide;
  grey.convertTo(wide, CV_64F, 1.0);
  return wide * 0.00392156862745098;
}

// Second derivatives of a natural cubic spline with unit spacing through
// `count` values read `stride` apart.
void SplineSecond(const double* v, size_t stride, int count, double* m, double* c, double* d) {
  // Solves m[i-1] + 4 m[i] + m[i+1] = 6 (v[i-1] - 2 v[i] + v[i+1]) for the inner points, with m
  // fixed at 0 at both ends. The stride applies to v alone: m is written contiguously, and c and d
  // are scratch space of at least `count` elements.
  if (count < 1) return;
  c[0] = 0;
  d[0] = 0;
  for (int i = 1; i + 1 < count; ++i) {
    // Forward elimination leaves row i as m[i] = d[i] - c[i] * m[i+1], which the backward loop
    // then resolves. For the values 0, 1, 0 this gives c[1] = 0.25 and d[1] = 6 * (-2) * 0.25 =
    // -3, so m becomes 0, -3, 0.
    c[i] = 1.0 / (4.0 - c[i - 1]);
    d[i] = (6.0 * (v[(i - 1) * stride] - 2.0 * v[i * stride] + v[(i + 1) * stride]) - d[i - 1]) * c[i];
  }
  m[count - 1] = 0;
  for (int i = count - 2; i >= 1; --i) m[i] = d[i] - c[i] * m[i + 1];
  m[0] = 0;
}

// Cubic between p (t = 0) and q (t = 1), whose second derivatives at those ends are mp and mq.
// With p = 0, q = 1, mp = 0, mq = -3 and t = 0.5 it yields 0.75 - 0.0625 = 0.6875, where a
// straight line would give 0.5.
double SplineAt(double p, double q, double mp, double mq, double t) {
  return p + t * (q - p - mp / 2 - (mq - mp) / 6) + t * t * mp / 2 + t * t * t * (mq - mp) / 6;
}

// Owns one optimiser vector. The length is rounded up to a multiple of eight, so n = 10 allocates
// 16, and the padding is zeroed along with the rest so that block-wise vector code reads defined
// values. Copying is deleted because two owners would free the same memory.
struct LbfgsVector {
  lbfgsfloatval_t* data;
  explicit LbfgsVector(int n) {
    const int padded = (n + 7) / 8 * 8;
    data = lbfgs_malloc(padded);
    if (!data) throw std::bad_alloc();
    std::memset(data, 0, sizeof(lbfgsfloatval_t) * size_t(padded));
  }
  ~LbfgsVector() { lbfgs_free(data); }
  LbfgsVector(const LbfgsVector&) = delete;
  LbfgsVector& operator=(const LbfgsVector&) = delete;
};

// Gives the objective the exact callback signature that lbfgs() expects. It passes the pointers on
// as double pointers, so it compiles only against a library whose lbfgsfloatval_t is double.
lbfgsfloatval_t Evaluate(void* instance, const lbfgsfloatval_t* x, lbfgsfloatval_t* g, const int n,
                         const lbfgsfloatval_t step) {
  return LiveStackLbfgsEvaluate(instance, x, g, n, step);
}

}  // namespace

// Uses central differences inside and one-sided ones at the borders: a row 0, 2, 6 gives 2, 3, 4.
// Neither output may share I's pixels, because create() keeps a buffer that already fits and the
// loop still reads neighbours after writing.
void ImageGradients(const cv::Mat& I, cv::Mat& IX, cv::Mat& IY) {
  CV_Assert(I.type() == CV_64FC1);
  const int rows = I.rows, cols = I.cols;
  IX.create(rows, cols, CV_64FC1);
  IY.create(rows, cols, CV_64FC1);
  for (int y = 0; y < rows; ++y) {
    const double* r = I.ptr<double>(y);
    double* ox = IX.ptr<double>(y);
    double* oy = IY.ptr<double>(y);
    for (int x = 0; x < cols; ++x) {
      if (cols < 2) ox[x] = 0;
      else if (x == 0) ox[x] = r[1] - r[0];
      else if (x == cols - 1) ox[x] = r[x] - r[x - 1];
      else ox[x] = (r[x + 1] - r[x - 1]) / 2;
      if (rows < 2) oy[x] = 0;
      else if (y == 0) oy[x] = I.at<double>(1, x) - r[x];
      else if (y == rows - 1) oy[x] = r[x] - I.at<double>(y - 1, x);
      else oy[x] = (I.at<double>(y + 1, x) - I.at<double>(y - 1, x)) / 2;
    }
  }
}

// Lays the field out as all of DY followed by all of DX, so for 2 rows of 3 columns DX starts at
// x[6]. x must have room for 2 * rows * cols values. Copying by row keeps any row padding of the
// matrices out of the vector.
void PackFlow(const cv::Mat& DY, const cv::Mat& DX, double* x) {
  if (DY.cols != DX.cols) return;
  const int rows = DY.rows, cols = DY.cols;
  for (int y = 0; y < rows; ++y) {
    std::memcpy(x + size_t(y) * cols, DY.ptr<double>(y), sizeof(double) * size_t(cols));
    std::memcpy(x + size_t(rows) * cols + size_t(y) * cols, DX.ptr<double>(y), sizeof(double) * size_t(cols));
  }
}

// Inverse of PackFlow. DY and DX must already be allocated at the wanted size, because their
// dimensions decide where the second half of x begins.
void UnpackFlow(const double* x, cv::Mat& DY, cv::Mat& DX) {
  if (DY.cols != DX.cols) return;
  const int rows = DY.rows, cols = DY.cols;
  for (int y = 0; y < rows; ++y) {
    std::memcpy(DY.ptr<double>(y), x + size_t(y) * cols, sizeof(double) * size_t(cols));
    std::memcpy(DX.ptr<double>(y), x + size_t(rows) * cols + size_t(y) * cols, sizeof(double) * size_t(cols));
  }
}

// Pulls pixels backwards: output (y, x) is sampled from S at (y + DY, x + DX). The outermost rows
// and columns keep S's own values from the clone, and an image under 3 pixels on a side is
// returned as a copy before the field is even checked.
cv::Mat WarpByFlow(const cv::Mat& S, const cv::Mat& DY, const cv::Mat& DX, bool spline) {
  cv::Mat out = S.clone();
  const int rows = S.rows, cols = S.cols;
  if (rows < 3 || cols < 3) return out;
  CV_Assert(DY.size() == S.size() && DX.size() == S.size() && DY.type() == CV_64FC1 && DX.type() == CV_64FC1);
  if (!spline) {
    CV_Assert(S.type() == CV_64FC1);
    for (int y = 1; y < rows - 1; ++y) {
      const double* fy_ = DY.ptr<double>(y);
      const double* fx_ = DX.ptr<double>(y);
      double* o = out.ptr<double>(y);
      for (int x = 1; x < cols - 1; ++x) {
        const float sy = float(y + fy_[x]), sx = float(x + fx_[x]);
        // The upper limit of rows - 2 keeps y0 + 1 a valid row. With 10 rows, sy = 9 gives y0 = 8
        // and fy = 1, which puts the whole weight on row 9.
        const int y0 = std::min(std::max(int(std::floor(sy)), 0), rows - 2);
        const int x0 = std::min(std::max(int(std::floor(sx)), 0), cols - 2);
        const double fy = double(sy) - y0, fx = double(sx) - x0;
        const double* a = S.ptr<double>(y0);
        const double* b = S.ptr<double>(y0 + 1);
        o[x] = (1 - fy) * (1 - fx) * a[x0] + (1 - fy) * fx * a[x0 + 1] + fy * (1 - fx) * b[x0] + fy * fx * b[x0 + 1];
      }
    }
    return out;
  }
  // The spline warp is made for 8-bit colour frames; others pass unchanged.
  if (S.type() != CV_8UC3) return out;
  const int channels = 3;
  const size_t plane = size_t(rows) * cols;
  // One channel at a time is held in double, row-major, with its second derivatives along rows in
  // mx and along columns in my. c and d are sized for the longer side so that both passes can
  // share them.
  std::vector<double> values(plane), mx(plane), my(plane);
  std::vector<double> c(size_t(std::max(rows, cols))), d(size_t(std::max(rows, cols)));
  for (int ch = 0; ch < channels; ++ch) {
    for (int y = 0; y < rows; ++y) {
      const uint8_t* s = S.ptr<uint8_t>(y);
      for (int x = 0; x < cols; ++x) values[size_t(y) * cols + x] = s[x * channels + ch];
    }
    for (int y = 0; y < rows; ++y)
      SplineSecond(&values[size_t(y) * cols], 1, cols, &mx[size_t(y) * cols], c.data(), d.data());
    // SplineSecond writes its result contiguously, so a column's derivatives land here first and
    // are then scattered into my, giving it the same indexing as mx.
    std::vector<double> column(static_cast<size_t>(rows));
    for (int x = 0; x < cols; ++x) {
      SplineSecond(&values[size_t(x)], size_t(cols), rows, column.data(), c.data(), d.data());
      for (int y = 0; y < rows; ++y) my[size_t(y) * cols + x] = column[size_t(y)];
    }
    for (int y = 1; y < rows - 1; ++y) {
      const double* fy_ = DY.ptr<double>(y);
      const double* fx_ = DX.ptr<double>(y);
      uint8_t* o = out.ptr<uint8_t>(y);
      for (int x = 1; x < cols - 1; ++x) {
        const float sy = float(y + fy_[x]), sx = float(x + fx_[x]);
        const int y0 = std::min(std::max(int(std::floor(sy)), 0), rows - 2);
        const int x0 = std::min(std::max(int(std::floor(sx)), 0), cols - 2);
        const double fy = double(sy) - y0, fx = double(sx) - x0;
        const size_t i00 = size_t(y0) * cols + x0, i01 = i00 + 1, i10 = i00 + cols, i11 = i10 + 1;
        // Interpolates along the four edges of the cell: top and bottom in x, left and right in y.
        // Opposite edges are blended linearly and the two blends averaged. At fx = fy = 0 both
        // blends equal values[i00], so a zero field reproduces the pixel.
        const double ra = SplineAt(values[i00], values[i01], mx[i00], mx[i01], fx);
        const double rb = SplineAt(values[i10], values[i11], mx[i10], mx[i11], fx);
        const double ca = SplineAt(values[i00], values[i10], my[i00], my[i10], fy);
        const double cb = SplineAt(values[i01], values[i11], my[i01], my[i11], fy);
        const double v = ((1 - fy) * ra + fy * rb) / 2 + ((1 - fx) * ca + fx * cb) / 2;
        // The cubic can overshoot its neighbours, so the cast rounds and clamps to 0..255 instead
        // of wrapping.
        o[x * channels + ch] = cv::saturate_cast<uint8_t>(v);
      }
    }
  }
  return out;
}

// Returns the objective for the field in x and writes the update direction to g. It also keeps
// state between calls, the last field seen, so its result depends on the order of evaluations as
// well as on x.
double LiveStackLbfgsEvaluate(void* instance, const double* x, double* g, int n, double step) {
  auto* e = static_cast<ipex_livestack*>(instance);
  const int rows = e->level_frame.rows, cols = e->level_frame.cols;
  cv::Mat DY(rows, cols, CV_64FC1), DX(rows, cols, CV_64FC1);
  UnpackFlow(x, DY, DX);
  // On a change of level the stored field has the wrong size. It is replaced by the current one,
  // so U and T start at zero and the objective is then the plain sum of squared residuals.
  if (e->previous_dy.empty() || e->previous_dy.rows != rows || e->previous_dy.cols != cols) {
    e->previous_dy = DY.clone();
    e->previous_dx = DX.clone();
  }
  const cv::Mat U = DY - e->previous_dy;
  const cv::Mat T = DX - e->previous_dx;
  cv::Mat SY, SX;
  // Only the field from the preceding call is blurred; the change since then is added unblurred
  // below. The stored field must therefore be replaced after this blur, not before it.
  cv::GaussianBlur(e->previous_dy, SY, cv::Size(0, 0), e->field_sigma, 0, cv::BORDER_DEFAULT);
  cv::GaussianBlur(e->previous_dx, SX, cv::Size(0, 0), e->field_sigma, 0, cv::BORDER_DEFAULT);
  SY += U;
  SX += T;
  e->previous_dy = DY.clone();
  e->previous_dx = DX.clone();
  const cv::Mat W = WarpByFlow(e->level_frame, SY, SX, false);
  const cv::Mat E = W - e->level_reference;
  const double lambda = e->smoothness_weight;
  const double l2 = lambda * lambda;
  double f = 0;
  cv::Mat WX, WY, RX, RY;
  ImageGradients(W, WX, WY);
  ImageGradients(e->level_reference, RX, RY);
  cv::Mat GY(rows, cols, CV_64FC1), GX(rows, cols, CV_64FC1);
  for (int y = 0; y < rows; ++y) {
    const double* pe = E.ptr<double>(y);
    const double* pu = U.ptr<double>(y);
    const double* pt = T.ptr<double>(y);
    const double* wx = WX.ptr<double>(y);
    const double* wy = WY.ptr<double>(y);
    const double* rx = RX.ptr<double>(y);
    const double* ry = RY.ptr<double>(y);
    double* gy = GY.ptr<double>(y);
    double* gx = GX.ptr<double>(y);
    for (int c = 0; c < cols; ++c) {
      const double e2 = pe[c] * pe[c];
      // The squared residual is weighted up by the size of the latest change. With a residual of
      // 0.1, lambda 4 and a change of 0.5 in y alone, the term is 0.01 * (1 + 16 * 0.25) = 0.05.
      f += e2 * (1 + l2 * (pu[c] * pu[c] + pt[c] * pt[c]));
      // Having l2 * e2 in the denominator bounds each of the two terms by 1 / (2 * lambda),
      // however large the residual: at most 0.125 for lambda 4.
      const double a = 1.0 / (wx[c] * wx[c] + wy[c] * wy[c] + kEpsilon + l2 * e2);
      const double b = 1.0 / (rx[c] * rx[c] + ry[c] * ry[c] + kEpsilon + l2 * e2);
      gy[c] = pe[c] * (wy[c] * a + ry[c] * b);
      gx[c] = pe[c] * (wx[c] * a + rx[c] * b);
    }
  }
  // Spreads each pixel's update over its neighbours, so flat areas, whose own gradient is zero,
  // move along with nearby detail.
  cv::GaussianBlur(GY, GY, cv::Size(0, 0), e->gradient_sigma, 0, cv::BORDER_DEFAULT);
  cv::GaussianBlur(GX, GX, cv::Size(0, 0), e->gradient_sigma, 0, cv::BORDER_DEFAULT);
  PackFlow(GY, GX, g);
  return f;
}

// Lists pyramid levels from coarsest to full size, keeping the shorter side at 16 pixels or more.
// For 640 x 480, m is 30 and the scales run 1/16, 1/8, 1/4, 1/2, 1. At 1/16 sigma is 4.8 and the
// side is 28, lowered to 27 because GaussianBlur needs an odd kernel.
std::vector<FlowLevel> FlowLevels(int width, int height) {
  std::vector<FlowLevel> levels;
  const int m = std::min(width, height) / 16;
  if (m < 1) return levels;  // log2 of 0 has no finite floor: no level runs
  for (int k = int(std::floor(std::log2(double(m)))); k >= 0; --k) {
    FlowLevel level;
    level.scale = std::min(1.0f, 1.0f / float(1 << k));
    level.sigma = 0.3f / level.scale;
    level.side = int(6 * level.sigma);
    if (level.side % 2 == 0) level.side -= 1;
    levels.push_back(level);
  }
  return levels;
}

// Solves for the field at each level, starting from the previous level's answer, and then warps
// the frame through it. When FlowLevels is empty the field stays zero.
cv::Mat ipex_livestack::RefineFlow(const cv::Mat& frame) {
  const cv::Mat GR = GreyUnit(reference), GQ = GreyUnit(frame);
  cv::Mat DY = cv::Mat::zeros(reference.rows, reference.cols, CV_64FC1);
  cv::Mat DX = cv::Mat::zeros(reference.rows, reference.cols, CV_64FC1);
  field_sigma = 1;
  gradient_sigma = 4;
  smoothness_weight = 4.0f;
  lbfgs_parameter_t parameters;
  lbfgs_parameter_init(&parameters);
  parameters.m = 10;
  // So tight a gradient tolerance leaves the iteration cap as the practical limit on the work done
  // per level.
  parameters.epsilon = 1e-14;
  parameters.max_iterations = 100;
  parameters.linesearch = LBFGS_LINESEARCH_BACKTRACKING;
  parameters.min_step = 2.220446049250313e-16;
  parameters.xtol = 2.220446049250313e-16;
  for (const FlowLevel& level : FlowLevels(frame.cols, frame.rows)) {
    const float s = level.scale;
    // The weight grows with resolution: 4 * sqrt(1/16) = 1 at the sixteenth scale and 4 at full
    // size. Each level is blurred from the full-size grey image, before shrinking, to limit
    // aliasing.
    smoothness_weight = 4.0f * std::sqrt(s);
    cv::GaussianBlur(GQ, level_frame, cv::Size(level.side, level.side), level.sigma, 0, cv::BORDER_DEFAULT);
    cv::GaussianBlur(GR, level_reference, cv::Size(level.side, level.side), level.sigma, 0, cv::BORDER_DEFAULT);
    cv::resize(level_frame, level_frame, cv::Size(0, 0), s, s, cv::INTER_CUBIC);
    cv::resize(level_reference, level_reference, cv::Size(0, 0), s, s, cv::INTER_CUBIC);
    // These ratios must be taken before the field is resized. Displacements are in pixels, so they
    // grow with the grid: from 30 to 60 rows ry is 2, and a shift of 1.5 becomes 3.
    const float ry = float(level_frame.rows) / float(DY.rows);
    const float rx = float(level_frame.cols) / float(DX.cols);
    cv::resize(DY, DY, level_frame.size(), 0, 0, cv::INTER_CUBIC);
    cv::resize(DX, DX, level_frame.size(), 0, 0, cv::INTER_CUBIC);
    DY *= ry;
    DX *= rx;
    const int n = 2 * level_frame.rows * level_frame.cols;
    LbfgsVector x(n);
    PackFlow(DY, DX, x.data);
    lbfgsfloatval_t objective = 0;
    // The optimiser's status is not examined: whatever it leaves is used.
    lbfgs(n, x.data, &objective, Evaluate, nullptr, this, &parameters);
    UnpackFlow(x.data, DY, DX);
  }
  if (DY.size() != frame.size()) {
    cv::resize(DY, DY, frame.size(), 0, 0, cv::INTER_CUBIC);
    cv::resize(DX, DX, frame.size(), 0, 0, cv::INTER_CUBIC);
  }
  return WarpByFlow(frame, DY, DX, true);
}
