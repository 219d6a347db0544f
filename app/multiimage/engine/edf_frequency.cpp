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

class EdfFrequencyFilter {
 public:
  ~EdfFrequencyFilter() {
    std::lock_guard<std::mutex> hold(FftwPlannerLock());
    if (forwardPlan) fftwf_destroy_plan(forwardPlan);
    if (inversePlan) fftwf_destroy_plan(inversePlan);
  }

  int Setup(int w, int h) {
    width = w;
    height = h;
    const size_t n = size_t(w) * size_t(h);
    {
      FftwArray<fftwf_complex> in, out;
      if (!in.Allocate(n) || !out.Allocate(n)) return -1;
      std::lock_guard<std::mutex> hold(FftwPlannerLock());
      forwardPlan = fftwf_plan_dft_2d(h, w, in.data, out.data, FFTW_FORWARD, FFTW_ESTIMATE);
      inversePlan = fftwf_plan_dft_2d(h, w, in.data, out.data, FFTW_BACKWARD, FFTW_ESTIMATE);
    }
    if (!forwardPlan || !inversePlan) return -1;
    mask.assign(n, 0.0f);
    for (int c = 0; c < 3; ++c) {
      if (!planes[c].Allocate(n) || !spectra[c].Allocate(n)) return -1;
    }
    return 0;
  }

  int FillMask() {
    if (mask.empty()) return -1;
    const float stepY = float(2.0 / height);
    const float stepX = float(2.0 / width);
    for (int row = 0; row < height; ++row) {
      if (!Running()) return -4;
      const float fy = float(1.0 - double(float(row) * stepY));
      for (int col = 0; col < width; ++col) {
        const float fx = float(1.0 - double(float(col) * stepX));
        const float d = std::sqrt(fy * fy + fx * fx) / 1.4142135f - maskOffset;
        const float t = std::clamp(d, 0.0f, 1.0f);
        float value = float(std::sin(double(t / maskWidth * 1.5707964f) - 3.141592653589793)) + 1.0f;
        if (value < 0 || t > maskWidth) value = 0;
        mask[size_t(row) * width + col] = value;
      }
    }
    return 0;
  }

  int LoadImage(const uint8_t* rows, uint64_t stride) {
    if (!planes[0].data) return -1;
    for (int y = 0; y < height; ++y) {
      if (!Running()) return -4;
      const uint8_t* in = rows + stride * y;
      for (int x = 0; x < width; ++x) {
        const size_t i = size_t(y) * width + x;
        for (int c = 0; c < 3; ++c) {
          planes[c].data[i][0] = float(in[3 * x + 2 - c]);
          planes[c].data[i][1] = 0.0f;
        }
      }
    }
    return 0;
  }

  int LoadFloatPlanes(const float* red, const float* green, const float* blue) {
    if (!planes[0].data) return -1;
    const float* src[3] = {red, green, blue};
    const size_t n = size_t(width) * height;
    for (int c = 0; c < 3; ++c) {
      if (!Running()) return -4;
      for (size_t i = 0; i < n; ++i) {
        planes[c].data[i][0] = src[c][i];
        planes[c].data[i][1] = 0.0f;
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
    const size_t n = size_t(width) * height;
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
    const float norm = 1.0f / (float(width) * float(height));
    for (int y = 0; y < height; ++y) {
      if (!Running()) return -4;
      uint8_t* out = rows + stride * y;
      for (int x = 0; x < width; ++x) {
        const size_t i = size_t(y) * width + x;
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
  std::vector<float> mask;
  fftwf_plan forwardPlan = nullptr;
  fftwf_plan inversePlan = nullptr;
  FftwArray<fftwf_complex> planes[3];   // red, green, blue
  FftwArray<fftwf_complex> spectra[3];

 private:
  static bool Running() { return EdfRunFlag.load(std::memory_order_relaxed) != 0; }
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
  int width = 0;
  int height = 0;
  EdfAligner aligner = nullptr;
  std::mutex lock;
  std::condition_variable finished;
  bool done = false;
  int result = -1;
};

void RunAlignTask(const std::shared_ptr<AlignTask>& task) {
  const int r = task->aligner(task->moving.data(), task->reference.data(), task->width, task->height);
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
// and free its copies. 0 aligned (`moving` holds the result), -1 no
// alignment (`moving` as it was), -3 no memory for the copies, -4 stopped.
int AlignUnlessStopped(std::vector<uint8_t>& moving, const uint8_t* reference, int w, int h) {
  const EdfAligner override = alignerOverride.load();
  const EdfAligner aligner = override ? override : &AlignImages;
  std::shared_ptr<AlignTask> task;
  try {
    task = std::make_shared<AlignTask>();
    task->reference.assign(reference, reference + moving.size());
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
  std::vector<uint8_t> work, aligned;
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
      const int a = AlignUnlessStopped(aligned, inputs[0], w, h);
      if (a == -4 || a == -3) return fail(a);
      if (a < 0) continue;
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
