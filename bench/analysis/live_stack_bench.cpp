// Live stacking of simulated sky frames beside OpenCV peers.
// - Deep sky, 1920 x 1080, 25 frames: the engine's star matching and
//   homography against a float mean registered by cv::findTransformECC
//   (homography, each frame started from the previous frame's warp) and
//   cv::warpPerspective; a mean aligned by the true transforms is the ceiling.
// - Planet, 640 x 480, 25 frames: the engine's FFT correlation against
//   cv::phaseCorrelate with its shift rounded to whole pixels.
// Counters: ms_per_frame (stacking only, the thread's CPU time: the frames
// are made beforehand, and a shared machine's load leaves it alone),
// psnr_db against the truth over the frame's inner part, reg_err_px (mean
// distance between the registration and the true transform over a grid).
// Everything runs on one thread (cv::setNumThreads(1)), as the other suites
// do: the engine's worker is one thread, and a shared machine's load then
// sways the figures less.
// The engine delivers its stack in the frames' 8 bits; the float means also
// report psnr8_db, rounded to 8 bits as the engine's stack is, the like-for-
// like figure to hold the engine against.
#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include <time.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "app/analysis/engine/live_stack.h"
#include "sdk/core/usb/sim/sim_sky.h"

namespace {

constexpr int kFrames = 25;

// CPU seconds of the calling thread.
double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + t.tv_nsec * 1e-9;
}

struct Data {
  sim::SkyGenerator sky;
  std::vector<cv::Mat> frames;  // 8-bit, red first
  cv::Mat truth;                // CV_32FC3
  cv::Rect inner;
  Data(const sim::SkyParams& p, int width, int height) : sky(p, width, height) {
    for (int i = 0; i < kFrames; ++i) {
      const std::vector<uint8_t> rgb = sky.Render8(uint64_t(i));
      cv::Mat m(height, width, CV_8UC3);
      std::memcpy(m.data, rgb.data(), rgb.size());
      frames.push_back(m);
    }
    const std::vector<float> t = sky.Truth();
    truth = cv::Mat(height, width, CV_32FC3);
    std::memcpy(truth.data, t.data(), t.size() * sizeof(float));
    inner = cv::Rect(width / 16, height / 16, width - width / 8, height - height / 8);
  }
};

const Data& DeepSky() {
  static const Data data = [] {
    sim::SkyParams p;
    p.stars = 700;
    p.noise = 4;
    return Data(p, 1920, 1080);
  }();
  return data;
}

const Data& Planet() {
  static const Data data = [] {
    sim::SkyParams p;
    p.kind = sim::SkyKind::Planet;
    p.jitter = 4;
    p.seeing = 1.2;
    p.noise = 4;
    return Data(p, 640, 480);
  }();
  return data;
}

cv::Mat Mat3(const sim::SkyTransform& t) {
  cv::Mat h(3, 3, CV_64F);
  for (int i = 0; i < 9; ++i) h.at<double>(i / 3, i % 3) = t.m[size_t(i)];
  return h;
}

double RegistrationError(const cv::Mat& h, const sim::SkyTransform& truth, int width, int height) {
  double total = 0;
  int count = 0;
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

double Psnr(const cv::Mat& image, const Data& d) {
  cv::Mat a;
  image(d.inner).convertTo(a, CV_32FC3);
  const double mse = cv::norm(a, d.truth(d.inner), cv::NORM_L2SQR) / double(a.total() * 3);
  return 10 * std::log10(255.0 * 255.0 / std::max(mse, 1e-12));
}

cv::Mat GreyFloat(const cv::Mat& rgb) {
  cv::Mat g, f;
  cv::cvtColor(rgb, g, cv::COLOR_RGB2GRAY);
  g.convertTo(f, CV_32F);
  return f;
}

void Report(benchmark::State& state, double seconds, int frames, double psnr, double error) {
  state.counters["ms_per_frame"] = seconds * 1000.0 / frames;
  state.counters["psnr_db"] = psnr;
  state.counters["reg_err_px"] = error;
}

// A float mean's figures, and its PSNR once rounded to 8 bits.
void ReportMean(benchmark::State& state, double seconds, int frames, const cv::Mat& mean, const Data& d, double error) {
  Report(state, seconds, frames, Psnr(mean, d), error);
  cv::Mat rounded;
  mean.convertTo(rounded, CV_8UC3);
  state.counters["psnr8_db"] = Psnr(rounded, d);
}

void NoCallback(void*, int, int, int, int, const uint8_t*) {}

// The engine on the worker's path, frame after frame (no queue waits).
void RunEngine(benchmark::State& state, const Data& d, int type) {
  cv::setNumThreads(1);
  for (auto _ : state) {
    ipex_livestack e(2, type, &NoCallback, nullptr);
    e.align = true;
    e.running = true;
    double error = 0, seconds = 0;
    int failed = 0;
    for (int i = 0; i < kFrames; ++i) {
      const double start = ThreadSeconds();
      if (i == 0) {
        e.AddFrame(d.frames[0].clone());
      } else {
        const int code = type == 1 ? e.StackPlanet(d.frames[size_t(i)]) : e.StackDeepSky(d.frames[size_t(i)]);
        if (code != 0) ++failed;
      }
      seconds += ThreadSeconds() - start;
      if (i > 0 && !e.last_transform.empty())
        error += RegistrationError(e.last_transform, d.sky.Transform(uint64_t(i)), d.sky.Width(), d.sky.Height());
    }
    Report(state, seconds, kFrames - 1, Psnr(e.stack, d), error / (kFrames - 1));
    state.counters["failed"] = failed;
    e.running = false;
  }
}

void BM_DeepSkyEngine(benchmark::State& state) { RunEngine(state, DeepSky(), 2); }

void BM_DeepSkyEcc(benchmark::State& state) {
  cv::setNumThreads(1);
  const Data& d = DeepSky();
  for (auto _ : state) {
    double seconds = 0, error = 0;
    cv::Mat sum;
    d.frames[0].convertTo(sum, CV_32FC3);
    cv::Mat warp = cv::Mat::eye(3, 3, CV_32F);
    const cv::Mat reference = GreyFloat(d.frames[0]);
    int failed = 0;
    for (int i = 1; i < kFrames; ++i) {
      const double start = ThreadSeconds();
      const cv::Mat grey = GreyFloat(d.frames[size_t(i)]);
      try {
        cv::findTransformECC(reference, grey, warp, cv::MOTION_HOMOGRAPHY,
                             cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 50, 0.001), cv::noArray(), 5);
      } catch (const cv::Exception&) {
        ++failed;
      }
      cv::Mat frame, aligned;
      d.frames[size_t(i)].convertTo(frame, CV_32FC3);
      cv::warpPerspective(frame, aligned, warp, frame.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                          cv::BORDER_CONSTANT, cv::Scalar(0));
      sum += aligned;
      seconds += ThreadSeconds() - start;
      cv::Mat w64, inverse;
      warp.convertTo(w64, CV_64F);
      cv::invert(w64, inverse);
      error += RegistrationError(inverse, d.sky.Transform(uint64_t(i)), d.sky.Width(), d.sky.Height());
    }
    ReportMean(state, seconds, kFrames - 1, sum / kFrames, d, error / (kFrames - 1));
    state.counters["failed"] = failed;
  }
}

// The ceiling: a float mean aligned by the true transforms.
void BM_DeepSkyTrueTransforms(benchmark::State& state) {
  cv::setNumThreads(1);
  const Data& d = DeepSky();
  for (auto _ : state) {
    cv::Mat sum = cv::Mat::zeros(d.frames[0].size(), CV_32FC3);
    const double start = ThreadSeconds();
    for (int i = 0; i < kFrames; ++i) {
      cv::Mat frame, aligned;
      d.frames[size_t(i)].convertTo(frame, CV_32FC3);
      cv::warpPerspective(frame, aligned, Mat3(d.sky.Transform(uint64_t(i))), frame.size(), cv::INTER_LINEAR,
                          cv::BORDER_CONSTANT, cv::Scalar(0));
      sum += aligned;
    }
    const double seconds = ThreadSeconds() - start;
    ReportMean(state, seconds, kFrames, sum / kFrames, d, 0);
  }
}

void BM_PlanetEngine(benchmark::State& state) { RunEngine(state, Planet(), 1); }

void BM_PlanetPhaseCorrelate(benchmark::State& state) {
  cv::setNumThreads(1);
  const Data& d = Planet();
  for (auto _ : state) {
    double seconds = 0, error = 0;
    cv::Mat sum;
    d.frames[0].convertTo(sum, CV_32FC3);
    const cv::Mat reference = GreyFloat(d.frames[0]);
    for (int i = 1; i < kFrames; ++i) {
      const double start = ThreadSeconds();
      const cv::Point2d shift = cv::phaseCorrelate(GreyFloat(d.frames[size_t(i)]), reference);
      const int dx = int(std::lround(shift.x)), dy = int(std::lround(shift.y));
      cv::Mat frame, aligned;
      d.frames[size_t(i)].convertTo(frame, CV_32FC3);
      const cv::Mat move = (cv::Mat_<double>(2, 3) << 1, 0, dx, 0, 1, dy);
      cv::warpAffine(frame, aligned, move, frame.size(), cv::INTER_NEAREST, cv::BORDER_CONSTANT, cv::Scalar(0));
      sum += aligned;
      seconds += ThreadSeconds() - start;
      const cv::Mat h = (cv::Mat_<double>(3, 3) << 1, 0, dx, 0, 1, dy, 0, 0, 1);
      error += RegistrationError(h, d.sky.Transform(uint64_t(i)), d.sky.Width(), d.sky.Height());
    }
    ReportMean(state, seconds, kFrames - 1, sum / kFrames, d, error / (kFrames - 1));
  }
}

}  // namespace

BENCHMARK(BM_DeepSkyEngine)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_DeepSkyEcc)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_DeepSkyTrueTransforms)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PlanetEngine)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlanetPhaseCorrelate)->Unit(benchmark::kMillisecond)->Iterations(3);
