// Feature alignment beside cv::findTransformECC: a textured picture and a
// copy shifted by (12.5, -7.25), turned 3 degrees and scaled 1.02.
// Counters: ms of processor time (ours in-process, and ECC with its warp), the residual of the
// registration in pixels (largest over an inner grid) and in degrees, for
// ours through engine-run's output file and for ECC's estimated warp; and
// engine-run's exit status on the pair and on a flat picture (which must be
// refused).
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/support/engine_run_beside.h"
#include "app/analysis/engine/align_images.h"
#include "app/process/engine/dib_mat.h"
#include "platform/pixstore/pixstore.h"

namespace {

constexpr int kWidth = 1024, kHeight = 768;
constexpr double kShiftX = 12.5, kShiftY = -7.25, kAngle = 3.0, kScale = 1.02;

// The image as a BMP file, through the program's own image-file library.
void WriteBmp(const cv::Mat& m, const std::string& path) {
  PackedDib* dib = cx::multiimage::MatToDib(m);
  Pixstore_Save(path.c_str(), dib, nullptr);
  std::free(dib);
}

// Blobs of several sizes and some sharp shapes: features at every scale, and
// a smooth enough picture for ECC to converge from the identity.
cv::Mat Textured() {
  cv::RNG rng(7);
  cv::Mat coarse(24, 32, CV_8UC3), medium(96, 128, CV_8UC3), picture;
  rng.fill(coarse, cv::RNG::UNIFORM, 0, 255);
  rng.fill(medium, cv::RNG::UNIFORM, 0, 255);
  cv::resize(coarse, coarse, cv::Size(kWidth, kHeight), 0, 0, cv::INTER_CUBIC);
  cv::resize(medium, medium, cv::Size(kWidth, kHeight), 0, 0, cv::INTER_CUBIC);
  cv::addWeighted(coarse, 0.6, medium, 0.4, 0, picture);
  for (int i = 0; i < 60; ++i) {
    const cv::Point c(rng.uniform(0, kWidth), rng.uniform(0, kHeight));
    const cv::Scalar colour(rng.uniform(0, 255), rng.uniform(0, 255), rng.uniform(0, 255));
    if (i % 2)
      cv::circle(picture, c, rng.uniform(4, 20), colour, cv::FILLED, cv::LINE_AA);
    else
      cv::rectangle(picture, cv::Rect(c, cv::Size(rng.uniform(6, 30), rng.uniform(6, 30))), colour, cv::FILLED);
  }
  cv::GaussianBlur(picture, picture, cv::Size(0, 0), 0.8);
  return picture;
}

// A point of the reference appears at M p in the moving copy.
cv::Mat TrueWarp() {
  cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(kWidth / 2.0f, kHeight / 2.0f), kAngle, kScale);
  m.at<double>(0, 2) += kShiftX;
  m.at<double>(1, 2) += kShiftY;
  return m;
}

cv::Mat Grey(const cv::Mat& bgr) {
  cv::Mat g, f;
  cv::cvtColor(bgr, g, cv::COLOR_BGR2GRAY);
  g.convertTo(f, CV_32F);
  return f;
}

// Largest distance between two affine maps over an inner grid, and the
// difference of their turns in degrees.
void Compare(const cv::Mat& a, const cv::Mat& b, double* pixels, double* degrees) {
  *pixels = 0;
  for (int y = kHeight / 8; y < kHeight; y += kHeight / 8)
    for (int x = kWidth / 8; x < kWidth; x += kWidth / 8) {
      const double ax = a.at<double>(0, 0) * x + a.at<double>(0, 1) * y + a.at<double>(0, 2);
      const double ay = a.at<double>(1, 0) * x + a.at<double>(1, 1) * y + a.at<double>(1, 2);
      const double bx = b.at<double>(0, 0) * x + b.at<double>(0, 1) * y + b.at<double>(0, 2);
      const double by = b.at<double>(1, 0) * x + b.at<double>(1, 1) * y + b.at<double>(1, 2);
      *pixels = std::max(*pixels, std::hypot(ax - bx, ay - by));
    }
  const double ta = std::atan2(a.at<double>(1, 0), a.at<double>(0, 0));
  const double tb = std::atan2(b.at<double>(1, 0), b.at<double>(0, 0));
  *degrees = std::fabs(ta - tb) * 180.0 / M_PI;
}

// ECC's affine warp of `input` onto `reference` (reference p -> input W p)
// from the identity; empty when it does not converge.
cv::Mat Ecc(const cv::Mat& reference, const cv::Mat& input, const cv::Mat& mask) {
  cv::Mat warp = cv::Mat::eye(2, 3, CV_32F);
  try {
    cv::findTransformECC(Grey(reference), Grey(input), warp, cv::MOTION_AFFINE,
                         cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 100, 1e-5), mask, 5);
  } catch (const cv::Exception&) {
    return cv::Mat();
  }
  cv::Mat w;
  warp.convertTo(w, CV_64F);
  return w;
}

void Align(benchmark::State& state) {
  cv::setNumThreads(1);
  const cv::Mat reference = Textured();
  const cv::Mat truth = TrueWarp();
  cv::Mat moving;
  cv::warpAffine(reference, moving, truth, reference.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT_101);
  cv::Mat inner = cv::Mat::zeros(reference.size(), CV_8U);
  inner(cv::Rect(kWidth / 8, kHeight / 8, kWidth * 3 / 4, kHeight * 3 / 4)).setTo(255);

  double ours = 0, peer = 0;
  cv::Mat eccWarp;
  for (auto _ : state) {
    cv::Mat work = moving.clone();
    auto t0 = ThreadSeconds();
    const int code = AlignImages(work.data, reference.data, kWidth, kHeight);
    auto t1 = ThreadSeconds();
    eccWarp = Ecc(reference, moving, cv::Mat());
    cv::Mat registered;
    if (!eccWarp.empty())
      cv::warpAffine(moving, registered, eccWarp, moving.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP);
    auto t2 = ThreadSeconds();
    benchmark::DoNotOptimize(code);
    ours += (t1 - t0);
    peer += (t2 - t1);
  }
  const double n = double(state.iterations());
  state.counters["ours_ms"] = 1000 * ours / n;
  state.counters["ecc_ms"] = 1000 * peer / n;
  state.counters["ratio"] = ours / std::max(peer, 1e-9);
  double px = -1, deg = -1;
  if (!eccWarp.empty()) Compare(eccWarp, truth, &px, &deg);
  state.counters["ecc_px"] = px;
  state.counters["ecc_deg"] = deg;

  // engine-run on files: the output registered onto REF leaves a residual
  // warp (found by ECC from the identity over the inner part) near the
  // identity.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("cx-align-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string ref = (dir / "ref.bmp").string(), mov = (dir / "moving.bmp").string();
  const std::string out = (dir / "out.bmp").string(), flat = (dir / "flat.bmp").string();
  WriteBmp(reference, ref);
  WriteBmp(moving, mov);
  WriteBmp(cv::Mat(reference.size(), CV_8UC3, cv::Scalar(90, 90, 90)), flat);
  state.counters["runExit"] = RunCommand(EngineRunPath() + " align -o " + out + " " + ref + " " + mov);
  state.counters["flatExit"] = RunCommand(EngineRunPath() + " align -o " + (dir / "flat-out.bmp").string() + " " + ref + " " + flat);
  double runPx = -1, runDeg = -1;
  ImageOptions io{};
  if (PackedDib* written = Pixstore_Open(out.c_str(), &io)) {
    const cv::Mat aligned = cx::multiimage::DibToMat(written);
    if (aligned.size() == reference.size()) {
      const cv::Mat residual = Ecc(reference, aligned, inner);
      if (!residual.empty()) Compare(residual, cv::Mat::eye(2, 3, CV_64F), &runPx, &runDeg);
    }
    Pixstore_Free(written);
  }
  state.counters["run_px"] = runPx;
  state.counters["run_deg"] = runDeg;
  std::filesystem::remove_all(dir);
}
BENCHMARK(Align)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
