// The basic and geometric operations of the pixel engine beside their OpenCV
// counterparts, single-threaded on both sides, on the same pictures.
// Each benchmark times the engine (the reported time); the counters hold the
// engine's and OpenCV's median milliseconds (the two run in turns), their
// ratio (engine / OpenCV) and the largest difference of a pixel channel
// between the two results.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "app/process/engine/dib_access.h"
#include "app/process/engine/dib_basic.h"
#include "app/process/engine/dib_rotate.h"

namespace {

using Clock = std::chrono::steady_clock;

// A picture with some structure (gradients plus noise), so that resampling
// and palette look-ups see realistic neighbourhoods.
PackedDib* MakePicture(int w, int h, int bits) {
  PackedDib* dib = CreateDib(w, h, bits);
  cx::process::DibAccess a;
  cx::process::OpenDib(dib, &a);
  std::mt19937 rng(7);
  const int channels = bits / 8;
  for (size_t r = 0; r < a.height; ++r) {
    uint8_t* row = a.MemoryRow(r);
    for (size_t x = 0; x < a.width; ++x)
      for (int c = 0; c < channels; ++c)
        row[x * channels + c] = uint8_t((x * (c + 1) + r * 2 + (rng() & 15)) & 0xFF);
  }
  return dib;
}

PackedDib* Clone(const PackedDib* dib) {
  cx::process::DibAccess a;
  cx::process::OpenDib(dib, &a);
  auto* copy = static_cast<PackedDib*>(std::malloc(a.BlockBytes()));
  std::memcpy(copy, dib, a.BlockBytes());
  return copy;
}

// Matrix over the rows of a block (memory order, bottom row first).
cv::Mat View(const PackedDib* dib) {
  cx::process::DibAccess a;
  cx::process::OpenDib(dib, &a);
  return cv::Mat(int(a.height), int(a.width), a.bitCount == 24 ? CV_8UC3 : CV_8UC1, a.bits, a.stride);
}

// What the image shows: indexed pixels through their colour table (grey
// pictures here, so one channel).
cv::Mat Rendered(const PackedDib* dib) {
  cx::process::DibAccess a;
  cx::process::OpenDib(dib, &a);
  if (a.bitCount == 24) return View(dib).clone();
  cv::Mat lut(1, 256, CV_8U);
  for (int i = 0; i < 256; ++i) lut.at<uint8_t>(i) = a.Colour(size_t(i)).rgbGreen;
  cv::Mat out;
  cv::LUT(View(dib), lut, out);
  return out;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
  return v[v.size() / 2];
}

double MaxDiff(const cv::Mat& a, const cv::Mat& b) {
  if (a.size() != b.size() || a.type() != b.type()) return -1;
  return cv::norm(a, b, cv::NORM_INF);
}

struct Operation {
  std::string name;
  bool inPlace;                                   // works on the image itself
  std::function<int(PackedDib**)> ours;            // the engine
  std::function<void(const cv::Mat&, cv::Mat&)> theirs;  // OpenCV
};

void Compare(benchmark::State& st, const Operation& op, int w, int h, int bits) {
  cv::setNumThreads(1);
  PackedDib* source = MakePicture(w, h, bits);
  const cv::Mat input = View(source);
  cv::Mat expected;

  // One untimed round each first: the heap grows to its working size.
  {
    PackedDib* warm = Clone(source);
    op.ours(&warm);
    std::free(warm);
    cv::Mat out;
    op.theirs(input, out);
  }
  // The two sides run in turns, so that a change of the machine's load
  // touches both alike; the counters are the medians of their rounds.
  std::vector<double> oursTimes, theirsTimes;
  double oursSum = 0, theirsSum = 0;
  PackedDib* result = nullptr;
  PackedDib* work = op.inPlace ? Clone(source) : nullptr;
  for (auto _ : st) {
    if (!op.inPlace) {
      std::free(result);
      result = Clone(source);
    }
    PackedDib** target = op.inPlace ? &work : &result;
    const auto t0 = Clock::now();
    const int done = op.ours(target);
    const auto t1 = Clock::now();
    benchmark::DoNotOptimize(done);
    oursTimes.push_back(std::chrono::duration<double>(t1 - t0).count());
    oursSum += oursTimes.back();
    st.SetIterationTime(oursTimes.back());
    // OpenCV's turns stop once they take twice the engine's time (an engine
    // operation that only rewrites a colour table would otherwise make
    // thousands of them).
    if (theirsTimes.size() >= 3 && theirsSum > 2 * oursSum + 0.05) continue;
    // The engine hands back a new block for the operations that are not in
    // place; OpenCV then writes a new matrix too (else into the same one).
    cv::Mat fresh;
    cv::Mat& out = op.inPlace ? expected : fresh;
    const auto t2 = Clock::now();
    op.theirs(input, out);
    theirsTimes.push_back(std::chrono::duration<double>(Clock::now() - t2).count());
    theirsSum += theirsTimes.back();
    if (!op.inPlace) expected = fresh;
  }
  // The difference of one application of each (in-place operations from a
  // fresh copy).
  PackedDib* once = Clone(source);
  op.ours(&once);
  const cv::Mat ours = Rendered(once);
  const double oursMs = Median(oursTimes) * 1e3, theirsMs = Median(theirsTimes) * 1e3;
  st.counters["ours_ms"] = oursMs;
  st.counters["opencv_ms"] = theirsMs;
  st.counters["ratio"] = oursMs / theirsMs;
  st.counters["max_diff"] = MaxDiff(ours, expected);
  std::free(once);
  std::free(work);
  std::free(result);
  std::free(source);
}

// warpAffine's inverse map for the engine's clockwise turn about the centres
// (memory coordinates on both sides).
cv::Mat TurnMatrix(int w, int h, int w2, int h2, float angle) {
  const double theta = double(angle / 180.0f) * M_PI;
  const double c = float(std::cos(theta)), s = float(std::sin(theta));
  return (cv::Mat_<double>(2, 3) << c, -s, -(w2 / 2) * c + (h2 / 2) * s + (w / 2), s, c,
          (h / 2) - (h2 / 2) * c - (w2 / 2) * s);
}

cv::Size TurnedSize(int w, int h, float angle) {
  const double theta = double(angle / 180.0f) * M_PI;
  const float c = float(std::cos(theta)), s = float(std::sin(theta));
  const float W = float(w), H = float(h);
  return cv::Size(int(std::max(std::fabs(W * c - H * s), std::fabs(W * c + H * s)) + 0.5f),
                  int(std::max(std::fabs(H * c - W * s), std::fabs(W * s + H * c)) + 0.5f));
}

void RegisterAll() {
  // Large blocks stay in the heap for both sides: otherwise every new result
  // is a fresh mapping whose page faults (very slow on virtual machines)
  // swamp the pixel work being compared.
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  constexpr float kAngle = 30;
  for (auto [w, h] : {std::pair{1024, 1024}, {4096, 3072}})
    for (int bits : {8, 24}) {
      const cv::Size turned = TurnedSize(w, h, kAngle);
      const cv::Mat turn = TurnMatrix(w, h, turned.width, turned.height, kAngle);
      const cv::Scalar white = cv::Scalar::all(255);
      const cv::Size down(w * 3 / 4, h * 3 / 4), up(w * 3 / 2, h * 3 / 2);
      std::vector<Operation> ops = {
          {"rotate90", false, DibRotate90,
           [](const cv::Mat& a, cv::Mat& b) { cv::rotate(a, b, cv::ROTATE_90_COUNTERCLOCKWISE); }},
          {"rotate180", false, DibRotate180, [](const cv::Mat& a, cv::Mat& b) { cv::rotate(a, b, cv::ROTATE_180); }},
          {"rotate270", false, DibRotate270,
           [](const cv::Mat& a, cv::Mat& b) { cv::rotate(a, b, cv::ROTATE_90_CLOCKWISE); }},
          {"flip_horizontal", true, [](PackedDib** p) { return DibFlipHorizontal(*p); },
           [](const cv::Mat& a, cv::Mat& b) { cv::flip(a, b, 1); }},
          {"flip_vertical", true, [](PackedDib** p) { return DibFlipVertical(*p); },
           [](const cv::Mat& a, cv::Mat& b) { cv::flip(a, b, 0); }},
          {"rotate30_bilinear", false, [=](PackedDib** p) { return DibRotate(p, kAngle, 0); },
           [=](const cv::Mat& a, cv::Mat& b) {
             cv::warpAffine(a, b, turn, turned, cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT, white);
           }},
          {"rotate30_bicubic", false, [=](PackedDib** p) { return DibRotate(p, kAngle, 1); },
           [=](const cv::Mat& a, cv::Mat& b) {
             cv::warpAffine(a, b, turn, turned, cv::INTER_CUBIC | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT, white);
           }},
          // 8-bit images scale with the engine's bilinear kernel, 24-bit ones
          // through ResizeDib (area averaging down, cubic up): the very
          // cv::resize call of the peer, both into a new block, so those
          // rows time the same work and sit at 1.0.
          {"scale_down_0.75", false, [=](PackedDib** p) { return DibScale(p, down.width, down.height, 1); },
           [=](const cv::Mat& a, cv::Mat& b) {
             cv::resize(a, b, down, 0, 0, bits == 24 ? cv::INTER_AREA : cv::INTER_LINEAR);
           }},
          {"scale_up_1.5", false, [=](PackedDib** p) { return DibScale(p, up.width, up.height, 1); },
           [=](const cv::Mat& a, cv::Mat& b) {
             cv::resize(a, b, up, 0, 0, bits == 24 ? cv::INTER_CUBIC : cv::INTER_LINEAR);
           }},
          {"invert", true, [](PackedDib** p) { return DibInvert(*p); },
           [](const cv::Mat& a, cv::Mat& b) { cv::bitwise_not(a, b); }},
      };
      // Indexed images take the method: bicubic beside OpenCV's cubic.
      if (bits == 8) {
        ops.push_back({"scale_down_0.75_bicubic", false,
                       [=](PackedDib** p) { return DibScale(p, down.width, down.height, 2); },
                       [=](const cv::Mat& a, cv::Mat& b) { cv::resize(a, b, down, 0, 0, cv::INTER_CUBIC); }});
        ops.push_back({"scale_up_1.5_bicubic", false, [=](PackedDib** p) { return DibScale(p, up.width, up.height, 2); },
                       [=](const cv::Mat& a, cv::Mat& b) { cv::resize(a, b, up, 0, 0, cv::INTER_CUBIC); }});
      }
      if (bits == 24)
        ops.push_back({"grey", false, DibToGray, [](const cv::Mat& a, cv::Mat& b) { cv::cvtColor(a, b, cv::COLOR_BGR2GRAY); }});
      for (const auto& op : ops) {
        const std::string name = op.name + "/" + std::to_string(w) + "x" + std::to_string(h) + "/" + std::to_string(bits);
        benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& st) { Compare(st, op, w, h, bits); })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
      }
    }
}

const int registered = (RegisterAll(), 0);

}  // namespace
