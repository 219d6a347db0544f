// The neighbourhood filters beside their OpenCV counterparts, single-threaded
// on both sides, on the same pixels: each benchmark times our operation and
// OpenCV's on 8- and 24-bit images of 1024x1024 and 4096x3072 and reports
// both times, their ratio (ours / OpenCV) and the largest pixel difference
// over the pixels both compute (OpenCV rounds where the engine truncates).
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "app/process/engine/dib_access.h"
#include "app/process/engine/edge_filters.h"
#include "app/process/engine/enhance_filters.h"
#include "app/process/engine/filter_kernel.h"
#include "app/process/engine/morphology.h"

namespace {

struct Image {
  PackedDib* dib = nullptr;
  cx::process::DibAccess a;
  Image(int w, int h, int bits) {
    dib = CreateDib(w, h, bits);
    cx::process::OpenDib(dib, &a, cx::process::kDepthAny);
    // A picture with structure (gradients, edges) plus noise.
    std::mt19937 rng(7);
    for (size_t y = 0; y < a.height; ++y)
      for (size_t i = 0; i < a.width * size_t(bits / 8); ++i)
        a.MemoryRow(y)[i] = uint8_t(((i / 3 + y) / 4 % 64) * 3 + (((i / 40) ^ (y / 40)) & 1) * 40 + rng() % 24);
  }
  ~Image() { std::free(dib); }
  cv::Mat Mat() const {
    return cv::Mat(int(a.height), int(a.width), a.bitCount == 24 ? CV_8UC3 : CV_8UC1, a.bits, a.stride);
  }
};

// The kernel's cells as an OpenCV correlation kernel over the bottom-up rows
// (cell dy is memory row + dy) and its anchor.
cv::Mat CvKernel(const FilterKernel* k, cv::Point* anchor, bool normalise) {
  int64_t sum = 0;
  for (int i = 0; i < k->count; ++i) sum += k->values[i];
  const double scale = normalise && sum ? 1.0 / double(sum) : 1.0;
  cv::Mat m = cv::Mat::zeros(k->height, k->width, normalise ? CV_32F : CV_8U);
  *anchor = cv::Point(k->xOffset, k->height - 1 - k->yOffset);
  for (int i = 0; i < k->count; ++i) {
    const int col = k->cells[i].x + anchor->x, row = k->cells[i].y + anchor->y;
    if (normalise) m.at<float>(row, col) = float(k->values[i] * scale);
    else m.at<uint8_t>(row, col) = 1;
  }
  return m;
}

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

// Each iteration copies the picture into a preallocated destination and
// filters it there, on both sides alike: `ours` in place on a DIB, `theirs`
// from its copy into a preallocated output. Every buffer is written once
// before timing starts and a warm-up round runs both sides, so no timed
// iteration pays for first-touch page faults. Google Benchmark picks the
// number of iterations (at least the minimum time of ours); the counters are
// the median times of both sides, their ratio, and the largest difference
// over the picture minus a border of `margin` pixels.
void Compare(benchmark::State& st, const std::function<void(PackedDib*)>& ours,
             const std::function<void(const cv::Mat&, cv::Mat&)>& theirs, int margin) {
  cv::setNumThreads(1);
  const int w = int(st.range(0)), h = int(st.range(1)), bits = int(st.range(2));
  Image original(w, h, bits), work(w, h, bits);
  const cv::Mat src = original.Mat();
  cv::Mat theirsIn = src.clone(), out(src.size(), src.type(), cv::Scalar::all(0));
  const auto runOurs = [&] {
    std::memcpy(work.a.bits, original.a.bits, original.a.PixelBytes());
    ours(work.dib);
  };
  const auto runTheirs = [&] {
    src.copyTo(theirsIn);
    theirs(theirsIn, out);
  };
  runOurs();
  runTheirs();
  std::vector<double> oursTimes, theirsTimes;
  for (auto _ : st) {
    auto t0 = Clock::now();
    runOurs();
    const double a = std::chrono::duration<double>(Clock::now() - t0).count();
    t0 = Clock::now();
    runTheirs();
    const double b = std::chrono::duration<double>(Clock::now() - t0).count();
    oursTimes.push_back(a);
    theirsTimes.push_back(b);
    st.SetIterationTime(a);
  }
  const cv::Rect inner(margin, margin, w - 2 * margin, h - 2 * margin);
  cv::Mat diff;
  cv::absdiff(work.Mat()(inner), out(inner), diff);
  double maxDiff = 0;
  cv::minMaxLoc(diff.reshape(1), nullptr, &maxDiff);
  const double oursMs = Median(oursTimes) * 1e3, theirsMs = Median(theirsTimes) * 1e3;
  st.counters["ours_ms"] = oursMs;
  st.counters["cv_ms"] = theirsMs;
  st.counters["ratio"] = oursMs / theirsMs;
  st.counters["max_diff"] = maxDiff;
}

void Convolution(benchmark::State& st, const char16_t* name) {
  const FilterKernel* k = FindBuiltinKernel(name);
  cv::Point anchor;
  const cv::Mat kernel = CvKernel(k, &anchor, true);
  Compare(st, [&](PackedDib* d) { DibConvolve(d, k, 1, 10); },
          [&](const cv::Mat& s, cv::Mat& o) { cv::filter2D(s, o, -1, kernel, anchor, 0, cv::BORDER_REPLICATE); },
          k->width / 2);
}

void BM_Convolve3x3(benchmark::State& st) { Convolution(st, u"hipass 3x3"); }
void BM_Convolve5x5(benchmark::State& st) { Convolution(st, u"gauss 5x5"); }

void BM_Gauss3x3(benchmark::State& st) {
  const FilterKernel* k = FindBuiltinKernel(u"gauss 3x3");
  Compare(st, [&](PackedDib* d) { DibConvolve(d, k, 1, 10); },
          [](const cv::Mat& s, cv::Mat& o) { cv::GaussianBlur(s, o, cv::Size(3, 3), 0); }, 1);
}

void Median(benchmark::State& st, int window) {
  Compare(st, [&](PackedDib* d) { DibRankFilter(d, window, 1, 50); },
          [&](const cv::Mat& s, cv::Mat& o) { cv::medianBlur(s, o, window); }, window / 2);
}
void BM_Median3(benchmark::State& st) { Median(st, 3); }
void BM_Median5(benchmark::State& st) { Median(st, 5); }

// Element 29 "Square 3x3", 5 "Cross 3x3", 1 "Circle 5x5"; op 0..3 erode,
// dilate, open, close.
void Morph(benchmark::State& st, int element, int op) {
  const FilterKernel* k = GetBuiltinKernel(element);
  cv::Point anchor;
  const cv::Mat kernel = CvKernel(k, &anchor, false);
  static const int kCvOps[4] = {cv::MORPH_ERODE, cv::MORPH_DILATE, cv::MORPH_OPEN, cv::MORPH_CLOSE};
  Compare(st, [&](PackedDib* d) { DibKernelMorphology(d, int(st.range(2)), op, k, 1); },
          [&](const cv::Mat& s, cv::Mat& o) { cv::morphologyEx(s, o, kCvOps[op], kernel, anchor); }, 0);
}
#define CX_MORPH_BENCH(shape, element)                                               \
  void BM_Erode_##shape(benchmark::State& st) { Morph(st, element, 0); }            \
  void BM_Dilate_##shape(benchmark::State& st) { Morph(st, element, 1); }           \
  void BM_Open_##shape(benchmark::State& st) { Morph(st, element, 2); }             \
  void BM_Close_##shape(benchmark::State& st) { Morph(st, element, 3); }
CX_MORPH_BENCH(Square, 29)
CX_MORPH_BENCH(Cross, 5)
CX_MORPH_BENCH(Circle, 1)

void BM_Sobel(benchmark::State& st) {
  Compare(st, [](PackedDib* d) { DibSobel(d); },
          // OpenCV's float planes are kept across iterations, like our work rows.
          [gx = cv::Mat(), gy = cv::Mat(), mag = cv::Mat()](const cv::Mat& s, cv::Mat& o) mutable {
            cv::Sobel(s, gx, CV_32F, 1, 0, 3);
            cv::Sobel(s, gy, CV_32F, 0, 1, 3);
            cv::magnitude(gx.reshape(1), gy.reshape(1), mag);
            mag.reshape(s.channels()).convertTo(o, CV_8U);
          },
          1);
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (int bits : {8, 24}) {
    b->Args({1024, 1024, bits});
    b->Args({4096, 3072, bits});
  }
  b->ArgNames({"w", "h", "bits"})->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.5);
}

BENCHMARK(BM_Convolve3x3)->Apply(Sizes);
BENCHMARK(BM_Convolve5x5)->Apply(Sizes);
BENCHMARK(BM_Gauss3x3)->Apply(Sizes);
BENCHMARK(BM_Median3)->Apply(Sizes);
BENCHMARK(BM_Median5)->Apply(Sizes);
BENCHMARK(BM_Erode_Square)->Apply(Sizes);
BENCHMARK(BM_Dilate_Square)->Apply(Sizes);
BENCHMARK(BM_Open_Square)->Apply(Sizes);
BENCHMARK(BM_Close_Square)->Apply(Sizes);
BENCHMARK(BM_Erode_Cross)->Apply(Sizes);
BENCHMARK(BM_Dilate_Cross)->Apply(Sizes);
BENCHMARK(BM_Open_Cross)->Apply(Sizes);
BENCHMARK(BM_Close_Cross)->Apply(Sizes);
BENCHMARK(BM_Erode_Circle)->Apply(Sizes);
BENCHMARK(BM_Dilate_Circle)->Apply(Sizes);
BENCHMARK(BM_Open_Circle)->Apply(Sizes);
BENCHMARK(BM_Close_Circle)->Apply(Sizes);
BENCHMARK(BM_Sobel)->Apply(Sizes);

}  // namespace
