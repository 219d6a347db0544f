// The planet path: whole-pixel registration by FFT cross-correlation.
#include <fftw3.h>
#include <opencv2/imgproc.hpp>

#include <mutex>
#include <new>
#include <stdexcept>

#include "app/analysis/engine/live_stack.h"
#include "app/services/fftw_planner_lock.h"

namespace {

// Keeps the 0..255 scale, which is enough here because scaling an image does not move the
// correlation peak.
cv::Mat GreyDouble(const cv::Mat& image) {
  cv::Mat grey = image;
  if (image.channels() > 1) cv::cvtColor(image, grey, cv::COLOR_RGB2GRAY);
  cv::Mat wide;
  grey.convertTo(wide, CV_64F, 1.0);
  return wide;
}

// Three complex buffers and their plans for one correlation; plans are made
// and destroyed under the process-wide planner lock.
struct Correlator {
  int n = 0;
  fftwf_complex* a = nullptr;
  fftwf_complex* b = nullptr;
  fftwf_complex* c = nullptr;
  fftwf_plan pa = nullptr, pb = nullptr, pc = nullptr;

  Correlator(int rows, int cols) : n(rows * cols) {
    const size_t bytes = sizeof(fftwf_complex) * size_t(n);
    a = static_cast<fftwf_complex*>(fftwf_malloc(bytes));
    b = static_cast<fftwf_complex*>(fftwf_malloc(bytes));
    c = static_cast<fftwf_complex*>(fftwf_malloc(bytes));
    // A destructor does not run for an object whose constructor throws, so the buffers have to be
    // released by hand. The null members tell Release what was never made.
    if (!a || !b || !c) {
      Release();
      throw std::bad_alloc();
    }
    {
      // The enclosing block must end before Release can be called, since Release takes the same
      // non-recursive mutex and would deadlock.
      std::lock_guard<std::mutex> hold(FftwPlannerLock());
      pa = fftwf_plan_dft_2d(rows, cols, a, a, FFTW_FORWARD, FFTW_ESTIMATE);
      pb = fftwf_plan_dft_2d(rows, cols, b, b, FFTW_FORWARD, FFTW_ESTIMATE);
      pc = fftwf_plan_dft_2d(rows, cols, c, c, FFTW_BACKWARD, FFTW_ESTIMATE);
    }
    if (!pa || !pb || !pc) {
      Release();
      throw std::runtime_error("no FFT plan");
    }
  }
  ~Correlator() { Release(); }
  Correlator(const Correlator&) = delete;
  Correlator& operator=(const Correlator&) = delete;

  // Serves both the failed constructor and the destructor. Nulling the members makes a second call
  // harmless.
  void Release() {
    {
      std::lock_guard<std::mutex> hold(FftwPlannerLock());
      if (pa) fftwf_destroy_plan(pa);
      if (pb) fftwf_destroy_plan(pb);
      if (pc) fftwf_destroy_plan(pc);
    }
    pa = pb = pc = nullptr;
    fftwf_free(a);
    fftwf_free(b);
    fftwf_free(c);
    a = b = c = nullptr;
  }
};

}  // namespace

// Returns the (dx, dy) by which G must be moved to lie best on R. Both images must be
// single-channel double and of equal size.
std::pair<int, int> CorrelationShift(const cv::Mat& R, const cv::Mat& G) {
  CV_Assert(R.type() == CV_64FC1 && G.type() == CV_64FC1 && R.size() == G.size());
  const int rows = R.rows, cols = R.cols;
  Correlator k(rows, cols);
  for (int y = 0, i = 0; y < rows; ++y) {
    const double* r = R.ptr<double>(y);
    const double* g = G.ptr<double>(y);
    for (int x = 0; x < cols; ++x, ++i) {
      k.a[i][0] = float(r[x]);
      k.a[i][1] = 0.0f;
      k.b[i][0] = float(g[x]);
      k.b[i][1] = 0.0f;
    }
  }
  fftwf_execute(k.pa);
  fftwf_execute(k.pb);
  // Multiplies R's spectrum by the conjugate of G's; the inverse transform of that product is the
  // circular cross-correlation. Without the conjugate it would be a convolution.
  for (int i = 0; i < k.n; ++i) {
    k.c[i][0] = k.a[i][0] * k.b[i][0] + k.a[i][1] * k.b[i][1];
    k.c[i][1] = k.a[i][1] * k.b[i][0] - k.a[i][0] * k.b[i][1];
  }
  fftwf_execute(k.pc);
  cv::Mat surface(rows, cols, CV_64FC1);
  double* s = surface.ptr<double>();
  // FFTW leaves the backward transform unscaled, hence the division by n.
  for (int i = 0; i < k.n; ++i) s[i] = double(k.c[i][0]) / k.n;
  cv::Point peak;
  cv::minMaxLoc(surface, nullptr, nullptr, nullptr, &peak);
  // The correlation wraps around, so the far half stands for negative shifts: with 640 columns a
  // peak at 10 means +10 and one at 630 means -10.
  const int dx = peak.x < cols / 2 ? peak.x : peak.x - cols;
  const int dy = peak.y < rows / 2 ? peak.y : peak.y - rows;
  return {dx, dy};
}

void ShiftImage(const cv::Mat& F, cv::Mat& Q, int dx, int dy) {
  CV_Assert(F.size() == Q.size() && F.type() == Q.type());
  // The rows and columns whose targets lie inside the image.
  const int x0 = std::max(0, -dx), x1 = std::min(F.cols, F.cols - dx);
  // With 100 rows and dy = -5, source rows 5 to 99 go to rows 0 to 94. A shift that leaves no
  // overlap returns with Q unchanged, and pixels of Q outside the target area are kept.
  const int y0 = std::max(0, -dy), y1 = std::min(F.rows, F.rows - dy);
  if (x0 >= x1 || y0 >= y1) return;
  F(cv::Rect(x0, y0, x1 - x0, y1 - y0)).copyTo(Q(cv::Rect(x0 + dx, y0 + dy, x1 - x0, y1 - y0)));
}

// Returns 1 for a frame rejected on sharpness, before any state is touched, and 0 once the frame
// has been accumulated.
int ipex_livestack::StackPlanet(const cv::Mat& frame) {
  if (validate_sharpness && SharpnessRatio(frame) > sharpness_limit) return 1;
  cv::Mat q;
  if (align) {
    const std::pair<int, int> shift = CorrelationShift(GreyDouble(reference), GreyDouble(frame));
    last_transform = (cv::Mat_<double>(3, 3) << 1, 0, shift.first, 0, 1, shift.second, 0, 0, 1);
    // Starting from the reference fills the strips the shifted frame does not cover with reference
    // pixels instead of black.
    q = reference.clone();
    ShiftImage(frame, q, shift.first, shift.second);
  } else {
    q = frame.clone();
  }
  // Refinement follows the whole-pixel shift so that the field has only the remaining displacement
  // to find.
  if (refine) q = RefineFlow(q);
  Accumulate(q);
  return 0;
}
