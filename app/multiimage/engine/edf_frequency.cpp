// Method 2 of the EDF engine: every image after the first is registered onto
// it by feature alignment, weighted per pixel by its high-frequency content
// (the difference to a copy sharpened in the frequency domain), and the
// weighted mean is sharpened once more by the same high-boost mask.
#include <fftw3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "app/analysis/engine/align_images.h"
#include "app/multiimage/engine/edf_engine.h"
#include "app/multiimage/engine/edf_pyramid.h"
#include "app/services/fftw_planner_lock.h"

namespace {

template <typename T>
struct FftwArray {
  T* data = nullptr;
  ~FftwArray() {
    if (data) fftwf_free(data);
  }
  bool Allocate(size_t n) {
    data = static_cast<T*>(fftwf_malloc(sizeof(T) * n));
    if (data) std::memset(static_cast<void*>(data), 0, sizeof(T) * n);
    return data != nullptr;
  }
};

// The transforms see the picture inside a margin that mirrors it on every
// side (as the stack method's band filter does). Taken bare, a transform
// joins the picture's left edge to its right one and its bottom to its top,
// and the sharpening would print each edge's opposite into it. The margin's
// far ends still meet; 32 pixels away, even a black-to-white seam there
// moves the picture's edge by about one grey level.
constexpr int kFilterMargin = 32;

// Index i of a line of n values, mirrored about its ends (the end value not
// repeated) as often as it takes to land inside.
int MirrorIndex(int i, int n) {
  if (n < 2) return 0;
  const int period = 2 * (n - 1);
  i %= period;
  if (i < 0) i += period;
  return i < n ? i : period - i;
}

class EdfFrequencyFilter {
 public:
  ~EdfFrequencyFilter() {
    std::lock_guard<std::mutex> hold(FftwPlannerLock());
    if (forwardPlan) fftwf_destroy_plan(forwardPlan);
    if (inversePlan) fftwf_destroy_plan(inversePlan);
  }

  // The picture is w x h; the transforms are planeWidth x planeHeight, the
  // picture at (left, bottom) within them.
  int Setup(int w, int h) {
    width = w;
    height = h;
    planeWidth = FftFriendlySize(int64_t(w) + 2 * kFilterMargin);
    planeHeight = FftFriendlySize(int64_t(h) + 2 * kFilterMargin);
    if (planeWidth == 0 || planeHeight == 0) return -1;
    left = (planeWidth - w) / 2;
    bottom = (planeHeight - h) / 2;
    try {
      columnSource.resize(size_t(planeWidth));
      rowSource.resize(size_t(planeHeight));
      mask.assign(size_t(planeWidth) * size_t(planeHeight), 0.0f);
    } catch (const std::bad_alloc&) {
      return -1;
    }
    for (int x = 0; x < planeWidth; ++x) columnSource[size_t(x)] = MirrorIndex(x - left, w);
    for (int y = 0; y < planeHeight; ++y) rowSource[size_t(y)] = MirrorIndex(y - bottom, h);
    const size_t n = PlaneSize();
    {
      FftwArray<fftwf_complex> in, out;
      if (!in.Allocate(n) || !out.Allocate(n)) return -1;
      std::lock_guard<std::mutex> hold(FftwPlannerLock());
      forwardPlan = fftwf_plan_dft_2d(planeHeight, planeWidth, in.data, out.data, FFTW_FORWARD, FFTW_ESTIMATE);
      inversePlan = fftwf_plan_dft_2d(planeHeight, planeWidth, in.data, out.data, FFTW_BACKWARD, FFTW_ESTIMATE);
    }
    if (!forwardPlan || !inversePlan) return -1;
    for (int c = 0; c < 3; ++c) {
      if (!planes[c].Allocate(n) || !spectra[c].Allocate(n)) return -1;
    }
    return 0;
  }

  int FillMask() {
    if (mask.empty()) return -1;
    const float stepY = float(2.0 / planeHeight);
    const float stepX = float(2.0 / planeWidth);
    for (int row = 0; row < planeHeight; ++row) {
      if (!Running()) return -4;
      const float fy = float(1.0 - double(float(row) * stepY));
      for (int col = 0; col < planeWidth; ++col) {
        const float fx = float(1.0 - double(float(col) * stepX));
        const float d = std::sqrt(fy * fy + fx * fx) / 1.4142135f - maskOffset;
        const float t = std::clamp(d, 0.0f, 1.0f);
        float value = float(std::sin(double(t / maskWidth * 1.5707964f) - 3.141592653589793)) + 1.0f;
        if (value < 0 || t > maskWidth) value = 0;
        mask[size_t(row) * planeWidth + col] = value;
      }
    }
    return 0;
  }

  int LoadImage(const uint8_t* rows, uint64_t stride) {
    if (!planes[0].data) return -1;
    for (int py = 0; py < planeHeight; ++py) {
      if (!Running()) return -4;
      const uint8_t* in = rows + stride * uint64_t(rowSource[size_t(py)]);
      for (int px = 0; px < planeWidth; ++px) {
        const size_t i = size_t(py) * planeWidth + px;
        const uint8_t* pixel = in + 3 * columnSource[size_t(px)];
        for (int c = 0; c < 3; ++c) {
          planes[c].data[i][0] = float(pixel[2 - c]);
          planes[c].data[i][1] = 0.0f;
        }
      }
    }
    return 0;
  }

  int LoadFloatPlanes(const float* red, const float* green, const float* blue) {
    if (!planes[0].data) return -1;
    const float* src[3] = {red, green, blue};
    for (int c = 0; c < 3; ++c) {
      if (!Running()) return -4;
      for (int py = 0; py < planeHeight; ++py) {
        const float* in = src[c] + size_t(rowSource[size_t(py)]) * width;
        for (int px = 0; px < planeWidth; ++px) {
          const size_t i = size_t(py) * planeWidth + px;
          planes[c].data[i][0] = in[columnSource[size_t(px)]];
          planes[c].data[i][1] = 0.0f;
        }
      }
    }
    return ForwardAll();
  }

  int ForwardAll() { return Transform(forwardPlan, true); }
  int InverseAll() { return Transform(inversePlan, false); }

  int ApplyMask() {
    if (mask.empty() || !spectra[0].data) return -1;
    const float m0 = mask[0];
    const float scale = m0 > 0.0009765625f ? 1.0f / m0 : 1.0f;
    const size_t n = PlaneSize();
    for (int c = 0; c < 3; ++c) {
      if (!Running()) return -4;
      for (size_t k = 0; k < n; ++k) {
        const float g = scale * mask[k];
        spectra[c].data[k][0] *= g;
        spectra[c].data[k][1] *= g;
      }
    }
    return 0;
  }

  // The inverse of a masked real image is real up to rounding. The real part
  // is stored, clamped: its magnitude would turn the undershoot that the
  // sharpening leaves beside every edge into a bright halo.
  int StoreReal(uint8_t* rows, uint64_t stride) {
    const float norm = 1.0f / (float(planeWidth) * float(planeHeight));
    for (int y = 0; y < height; ++y) {
      if (!Running()) return -4;
      uint8_t* out = rows + stride * y;
      for (int x = 0; x < width; ++x) {
        const size_t i = size_t(y + bottom) * planeWidth + size_t(x + left);
        for (int c = 0; c < 3; ++c) {
          const double v = std::trunc(double(planes[c].data[i][0] * norm) + 0.5);
          out[3 * x + 2 - c] = uint8_t(std::clamp(v, 0.0, 255.0));
        }
      }
    }
    return 0;
  }

  float maskOffset = 0.65f;
  float maskWidth = 1.0f;
  int width = 0;
  int height = 0;
  int planeWidth = 0;
  int planeHeight = 0;
  int left = 0;
  int bottom = 0;
  std::vector<int> columnSource;  // the picture's column for each column of the planes
  std::vector<int> rowSource;
  std::vector<float> mask;
  fftwf_plan forwardPlan = nullptr;
  fftwf_plan inversePlan = nullptr;
  FftwArray<fftwf_complex> planes[3];   // red, green, blue
  FftwArray<fftwf_complex> spectra[3];

 private:
  static bool Running() { return EdfRunFlag.load(std::memory_order_relaxed) != 0; }
  size_t PlaneSize() const { return size_t(planeWidth) * size_t(planeHeight); }
  int Transform(fftwf_plan plan, bool forward) {
    if (!plan || !planes[0].data) return -1;
    for (int c = 0; c < 3; ++c) {
      if (!Running()) return -4;
      if (forward) {
        fftwf_execute_dft(plan, planes[c].data, spectra[c].data);
      } else {
        fftwf_execute_dft(plan, spectra[c].data, planes[c].data);
      }
    }
    return 0;
  }
};

// Five 3 x 3 mean passes; the edges and corners average the neighbours they
// have, in place.
bool SmoothWeights(std::vector<int32_t>& weight, std::vector<int32_t>& copy, int w, int h) {
  if (w < 2 || h < 2) return true;
  auto at = [&](int x, int y) -> int32_t& { return weight[size_t(y) * w + x]; };
  for (int pass = 0; pass < 5; ++pass) {
    copy = weight;
    for (int y = 1; y + 1 < h; ++y) {
      if (EdfRunFlag.load(std::memory_order_relaxed) == 0) return false;
      for (int x = 1; x + 1 < w; ++x) {
        int32_t s = 0;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) s += copy[size_t(y + dy) * w + x + dx];
        at(x, y) = s / 9;
      }
    }
    auto corner = [&](int x, int y, int nx, int ny) { at(x, y) = (at(x, y) + at(nx, y) + at(x, ny) + at(nx, ny)) / 4; };
    auto rowEdge = [&](int x, int y, int ny) {
      at(x, y) = (at(x - 1, y) + at(x, y) + at(x + 1, y) + at(x - 1, ny) + at(x, ny) + at(x + 1, ny)) / 6;
    };
    auto colEdge = [&](int x, int y, int nx) {
      at(x, y) = (at(x, y - 1) + at(x, y) + at(x, y + 1) + at(nx, y - 1) + at(nx, y) + at(nx, y + 1)) / 6;
    };
    corner(0, 0, 1, 1);
    corner(w - 1, 0, w - 2, 1);
    for (int x = 1; x + 1 < w; ++x) {
      rowEdge(x, 0, 1);
      rowEdge(x, h - 1, h - 2);
    }
    corner(0, h - 1, 1, h - 2);
    corner(w - 1, h - 1, w - 2, h - 2);
    for (int y = 1; y + 1 < h; ++y) {
      colEdge(0, y, 1);
      colEdge(w - 1, y, w - 2);
    }
  }
  return true;
}

// The pixels that an aligned image does not wholly cover (the strip its move
// uncovered, black, and the seam blended with it) take the reference's
// pixels, so that its focus measure finds no edge along the seam.
void FillUncovered(std::vector<uint8_t>& aligned, const std::vector<uint8_t>& coverage, const uint8_t* reference,
                   int w, int h, uint64_t stride) {
  for (int y = 0; y < h; ++y) {
    const uint8_t* covered = coverage.data() + size_t(y) * size_t(w);
    uint8_t* out = aligned.data() + stride * y;
    const uint8_t* in = reference + stride * y;
    for (int x = 0; x < w; ++x)
      if (covered[x] != 255) std::memcpy(out + 3 * x, in + 3 * x, 3);
  }
}

inline float Compressed(int v) { return v < 192 ? float(v) : float(v - (v - 184) / 8); }

std::atomic<EdfAligner> alignerOverride{nullptr};

// Alignment helpers still at work, for StopEdfEngine to wait on.
struct AlignHelpers {
  std::mutex lock;
  std::condition_variable changed;
  int running = 0;
};

AlignHelpers& Helpers() {
  static auto* helpers = new AlignHelpers;
  return *helpers;
}

// One alignment, shared by the job and its helper thread: whichever lets go
// last frees the copies.
struct AlignTask {
  std::vector<uint8_t> moving;
  std::vector<uint8_t> reference;
  std::vector<uint8_t> coverage;
  int width = 0;
  int height = 0;
  EdfAligner aligner = nullptr;
  std::mutex lock;
  std::condition_variable finished;
  bool done = false;
  int result = -1;
};

void RunAlignTask(const std::shared_ptr<AlignTask>& task) {
  const int r =
      task->aligner(task->moving.data(), task->reference.data(), task->width, task->height, task->coverage.data());
  {
    std::lock_guard<std::mutex> hold(task->lock);
    task->result = r;
    task->done = true;
  }
  task->finished.notify_all();
}

// Feature alignment of a large picture takes seconds inside OpenCV, which
// offers no point at which to look at the run flag. It runs on a helper
// thread with copies of both pictures while the job waits in short slices:
// a stopped job returns -4 at once and leaves the helper to finish alone
// and free its copies. 0 aligned (`moving` holds the result, `coverage`
// what of each pixel it covers), -1 no alignment (`moving` as it was), -3
// no memory for the copies, -4 stopped.
int AlignUnlessStopped(std::vector<uint8_t>& moving, std::vector<uint8_t>& coverage, const uint8_t* reference, int w,
                       int h) {
  const EdfAligner override = alignerOverride.load();
  const EdfAligner aligner = override ? override : &AlignImagesCovered;
  std::shared_ptr<AlignTask> task;
  try {
    task = std::make_shared<AlignTask>();
    task->reference.assign(reference, reference + moving.size());
    // Wholly covered unless the aligner says otherwise.
    task->coverage.assign(size_t(w) * size_t(h), 255);
  } catch (const std::bad_alloc&) {
    return -3;
  }
  task->moving.swap(moving);
  task->width = w;
  task->height = h;
  task->aligner = aligner;
  AlignHelpers& helpers = Helpers();
  {
    std::lock_guard<std::mutex> hold(helpers.lock);
    ++helpers.running;
  }
  try {
    std::thread([task, &helpers]() mutable {
      RunAlignTask(task);
      task.reset();  // the copies go before the helper counts as finished
      std::lock_guard<std::mutex> hold(helpers.lock);
      --helpers.running;
      helpers.changed.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    {
      std::lock_guard<std::mutex> hold(helpers.lock);
      --helpers.running;
    }
    RunAlignTask(task);  // no thread to be had: align here, uninterrupted
  }
  std::unique_lock<std::mutex> hold(task->lock);
  while (!task->done) {
    if (EdfRunFlag.load(std::memory_order_relaxed) == 0) return -4;
    task->finished.wait_for(hold, std::chrono::milliseconds(10));
  }
  moving.swap(task->moving);
  coverage.swap(task->coverage);
  return task->result < 0 ? -1 : 0;
}

}  // namespace

void SetEdfFrequencyAlignerForTesting(EdfAligner aligner) { alignerOverride.store(aligner); }

void WaitForEdfAlignHelpers() {
  AlignHelpers& helpers = Helpers();
  std::unique_lock<std::mutex> hold(helpers.lock);
  helpers.changed.wait(hold, [&] { return helpers.running == 0; });
}

bool FuseEdfFrequency(const uint8_t* const* inputs, uint64_t count, int32_t w, int32_t h, uint8_t* output,
                      EdfProgressFn progress, void* context, int span) {
  auto report = [&](int32_t code) {
    if (progress) progress(nullptr, 0, 0, context, code);
  };
  const uint64_t total = 300 * count + 400;
  auto point = [&](uint64_t p) { report(static_cast<int32_t>((p * uint64_t(span)) / total + 100 - uint64_t(span))); };
  auto fail = [&](int32_t code) {
    report(code);
    return false;
  };
  if (count == 0 || w < 1 || h < 1) return fail(-1);
  const uint64_t stride = ((uint64_t(w) * 24 + 31) / 32) * 4;
  const size_t n = size_t(w) * size_t(h);
  std::vector<int32_t> weight, copy, weightSum;
  std::vector<float> accum[3];
  std::vector<uint8_t> work, aligned, coverage;
  try {
    weight.assign(n, 0);
    copy.assign(n, 0);
    weightSum.assign(n, 0);
    for (auto& a : accum) a.assign(n, 0.0f);
    work.assign(stride * h, 0);
  } catch (const std::bad_alloc&) {
    return fail(-3);
  }
  EdfFrequencyFilter filter;
  if (filter.Setup(w, h) != 0) return fail(-3);
  point(100);
  if (const int r = filter.FillMask()) return fail(r);
  int alignedCount = 0;
  for (uint64_t j = 0; j < count; ++j) {
    if (EdfRunFlag.load(std::memory_order_relaxed) == 0) return fail(-4);
    const uint8_t* image = inputs[0];
    if (j > 0) {
      try {
        aligned.assign(inputs[j], inputs[j] + stride * h);
      } catch (const std::bad_alloc&) {
        return fail(-3);
      }
      const int a = AlignUnlessStopped(aligned, coverage, inputs[0], w, h);
      if (a == -4 || a == -3) return fail(a);
      if (a < 0) continue;
      FillUncovered(aligned, coverage, inputs[0], w, h, stride);
      image = aligned.data();
      ++alignedCount;
    }
    std::memcpy(work.data(), image, stride * h);
    int r = filter.LoadImage(work.data(), stride);
    if (!r) r = filter.ForwardAll();
    if (r) return fail(r);
    point(300 * j + 200);
    r = filter.ApplyMask();
    if (!r) r = filter.InverseAll();
    if (r) return fail(r);
    point(300 * j + 300);
    if ((r = filter.StoreReal(work.data(), stride))) return fail(r);
    for (int y = 0; y < h; ++y) {
      const uint8_t* v = image + stride * y;
      const uint8_t* f = work.data() + stride * y;
      for (int x = 0; x < w; ++x) {
        int32_t sum = 0;
        for (int c = 0; c < 3; ++c) {
          const int32_t val = v[3 * x + c];
          const int32_t d = val - f[3 * x + c];
          const int32_t term = d * (d - val / 64);
          if (term >= 4) sum += term;
        }
        weight[size_t(y) * w + x] = sum;
      }
    }
    if (!SmoothWeights(weight, copy, w, h)) return fail(-4);
    for (size_t i = 0; i < n; ++i) {
      if (weight[i] == 0) weight[i] = 1;
      // What the move uncovered is not this image's: it counts for nothing
      // there (the reference covers every pixel).
      if (j > 0 && coverage[i] != 255) weight[i] = 0;
      weightSum[i] += weight[i];
    }
    for (int y = 0; y < h; ++y) {
      if (EdfRunFlag.load(std::memory_order_relaxed) == 0) return fail(-4);
      const uint8_t* v = image + stride * y;
      for (int x = 0; x < w; ++x) {
        const size_t i = size_t(y) * w + x;
        const float g = float(weight[i]);
        accum[0][i] += g * Compressed(v[3 * x + 2]);
        accum[1][i] += g * Compressed(v[3 * x + 1]);
        accum[2][i] += g * Compressed(v[3 * x]);
      }
    }
    point(300 * j + 400);
  }
  if (alignedCount == 0) return fail(-1);
  for (size_t i = 0; i < n; ++i) {
    const float s = float(weightSum[i]);
    for (auto& a : accum) a[i] /= s;
  }
  int r = filter.LoadFloatPlanes(accum[0].data(), accum[1].data(), accum[2].data());
  if (!r) r = filter.ApplyMask();
  if (!r) r = filter.InverseAll();
  if (!r) r = filter.StoreReal(output, stride);
  if (r) return fail(r);
  report(100);
  return true;
}
