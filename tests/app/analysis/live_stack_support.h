/*
 * Turns generated sky frames into OpenCV matrices, collects what the engine reports, and scores
 * the outcome against the known truth. A test hands a Recorder to the engine as its callback's
 * user pointer; the callback copies the result, runs the hook, then stores the copy under a mutex
 * and wakes waiting threads. WaitFor lets a test push the next frame after the previous answer.
 * RegistrationError judges a transform and Psnr an image, both against values that the generator
 * supplies.
 */
#pragma once
// Shared pieces of the live-stacking tests: a callback that records every
// result, and frames made from the simulated sky.
#include <opencv2/core.hpp>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

#include "app/analysis/engine/live_stack.h"
#include "sdk/core/usb/sim/sim_sky.h"

namespace livestacktest {

struct Result {
  int width = 0, height = 0, type = 0, code = 0;
  std::vector<uint8_t> pixels;
  cv::Mat Image() const {
    // A refused frame gives an empty matrix. Otherwise the copy below relies on pixels that were
    // delivered without row padding.
    if (code != 0) return cv::Mat();
    cv::Mat m(height, width, type);
    std::memcpy(m.data, pixels.data(), pixels.size());
    return m;
  }
};

class Recorder {
 public:
  static void Callback(void* user, int width, int height, int type, int code, const uint8_t* pixels) {
    if (!user) return;
    auto* self = static_cast<Recorder*>(user);
    Result r;
    r.width = width, r.height = height, r.type = type, r.code = code;
    if (code == 0 && pixels) {
      const size_t bytes = size_t(width) * size_t(height) * CV_ELEM_SIZE(type);
      r.pixels.assign(pixels, pixels + bytes);
    }
    // The mutex is not held yet, so a hook may call Count or Results without deadlock, and these
    // do not include the current result.
    if (self->hook) self->hook(r);
    std::lock_guard<std::mutex> hold(self->mutex);
    self->results.push_back(std::move(r));
    self->changed.notify_all();
  }

  // Waits (bounded) until `count` results have arrived.
  bool WaitFor(size_t count, std::chrono::seconds limit = std::chrono::seconds(60)) {
    std::unique_lock<std::mutex> hold(mutex);
    // The count is tested under the mutex before sleeping, so a result that came in earlier is not
    // missed. On timeout the return value is false.
    return changed.wait_for(hold, limit, [&] { return results.size() >= count; });
  }
  std::vector<Result> Results() {
    std::lock_guard<std::mutex> hold(mutex);
    return results;
  }
  size_t Count() {
    std::lock_guard<std::mutex> hold(mutex);
    return results.size();
  }

  // Runs inside the callback, on the worker, before the result is recorded.
  std::function<void(const Result&)> hook;

 private:
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Result> results;
};

inline cv::Mat Frame8(const sim::SkyGenerator& sky, uint64_t index) {
  const std::vector<uint8_t> rgb = sky.Render8(index);
  cv::Mat m(sky.Height(), sky.Width(), CV_8UC3);
  std::memcpy(m.data, rgb.data(), rgb.size());
  return m;
}

inline cv::Mat Frame16(const sim::SkyGenerator& sky, uint64_t index) {
  const std::vector<uint16_t> rgb = sky.Render16(index);
  cv::Mat m(sky.Height(), sky.Width(), CV_16UC3);
  std::memcpy(m.data, rgb.data(), rgb.size() * 2);
  return m;
}

inline cv::Mat TruthOf(const sim::SkyGenerator& sky) {
  const std::vector<float> rgb = sky.Truth();
  cv::Mat m(sky.Height(), sky.Width(), CV_32FC3);
  std::memcpy(m.data, rgb.data(), rgb.size() * sizeof(float));
  return m;
}

// Mean distance between where a transform and the truth put the points of a
// grid over the frame's inner part.
inline double RegistrationError(const cv::Mat& h, const sim::SkyTransform& truth, int width, int height) {
  double total = 0;
  int count = 0;
  // Samples 4 x 4 points for the usual sizes: 480 rows give y = 60, 180, 300 and 420. Both sides
  // must be at least 4, or the step becomes 0 and the loop does not end.
  for (int y = height / 8; y < height; y += height / 4)
    for (int x = width / 8; x < width; x += width / 4) {
      const double w = h.at<double>(2, 0) * x + h.at<double>(2, 1) * y + h.at<double>(2, 2);
      const double ex = (h.at<double>(0, 0) * x + h.at<double>(0, 1) * y + h.at<double>(0, 2)) / w;
      const double ey = (h.at<double>(1, 0) * x + h.at<double>(1, 1) * y + h.at<double>(1, 2)) / w;
      double tx, ty;
      truth.Apply(x, y, &tx, &ty);
      total += std::hypot(ex - tx, ey - ty);
      ++count;
    }
  return total / count;
}

inline double Psnr(const cv::Mat& image, const cv::Mat& truth, const cv::Rect& area) {
  cv::Mat a, b;
  image(area).convertTo(a, CV_64FC3);
  truth(area).convertTo(b, CV_64FC3);
  const double mse = cv::norm(a, b, cv::NORM_L2SQR) / double(a.total() * a.channels());
  // The peak is 255, so 16-bit images must be scaled down first. The lower bound on the error
  // keeps identical images finite, at about 168 dB.
  return 10 * std::log10(255.0 * 255.0 / std::max(mse, 1e-12));
}

}  // namespace livestacktest
