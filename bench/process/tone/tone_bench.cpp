// The tone operations beside their OpenCV counterparts, single-threaded on
// both sides, on random 8-bit (grey colour table) and 24-bit images of
// 1024x1024 and 4096x3072 pixels. Each iteration runs both on the same data;
// the counters give the fastest run of each in milliseconds, their ratio
// (ours / OpenCV) and the largest difference of the results (pixel levels,
// or histogram counts).
//
// An 8-bit image with a colour table is curved and ranged on its 256 table
// entries, so its OpenCV counterpart (the table applied to every pixel) does
// far more work; the difference is taken between the colours shown.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "app/process/engine/dib_access.h"
#include "app/process/engine/histogram_counts.h"
#include "app/process/engine/range.h"
#include "app/process/engine/threshold.h"
#include "app/process/engine/tone_curve.h"

namespace {

using cx::process::DibAccess;
using Clock = std::chrono::steady_clock;

struct FreeDib {
  void operator()(PackedDib* p) const { std::free(p); }
};
using DibPtr = std::unique_ptr<PackedDib, FreeDib>;

DibPtr RandomDib(int w, int h, int bits) {
  DibPtr dib(CreateDib(w, h, bits));
  DibAccess a;
  cx::process::OpenDib(dib.get(), &a);
  std::mt19937 rng(7);
  for (size_t row = 0; row < a.height; ++row) {
    uint8_t* p = a.MemoryRow(row);
    const size_t bytes = a.width * (bits / 8);
    for (size_t i = 0; i < bytes; ++i) p[i] = uint8_t(rng() >> 24);
  }
  return dib;
}

DibPtr CopyDib(const PackedDib* dib) {
  DibAccess a;
  cx::process::OpenDib(dib, &a, cx::process::kDepthAny);
  auto* copy = static_cast<PackedDib*>(std::malloc(a.BlockBytes()));
  std::memcpy(copy, dib, a.BlockBytes());
  return DibPtr(copy);
}

// The pixels of an image as a Mat (no copy), rows bottom-up as stored.
cv::Mat PixelMat(const PackedDib* dib) {
  DibAccess a;
  cx::process::OpenDib(dib, &a);
  return cv::Mat(int(a.height), int(a.width), a.bitCount == 24 ? CV_8UC3 : CV_8UC1, a.bits, a.stride);
}

// The colours an image shows, as 8UC3 (indexed) or its own pixels (24-bit).
cv::Mat Shown(const PackedDib* dib) {
  DibAccess a;
  cx::process::OpenDib(dib, &a);
  cv::Mat px = PixelMat(dib);
  if (a.bitCount == 24) return px.clone();
  cv::Mat out(px.rows, px.cols, CV_8UC3);
  for (int y = 0; y < px.rows; ++y)
    for (int x = 0; x < px.cols; ++x) {
      const RGBQUAD q = a.Colour(px.at<uint8_t>(y, x));
      out.at<cv::Vec3b>(y, x) = cv::Vec3b(q.rgbBlue, q.rgbGreen, q.rgbRed);
    }
  return out;
}

double MaxDiff(const cv::Mat& a, const cv::Mat& b) {
  cv::Mat d;
  cv::absdiff(a.reshape(1), b.reshape(1), d);
  double mx = 0;
  cv::minMaxLoc(d, nullptr, &mx);
  return mx;
}

struct Timing {
  double ours = 1e30, cv = 1e30;
  template <class F>
  static double Ms(F&& f) {
    const auto t0 = Clock::now();
    f();
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  }
  void Report(benchmark::State& st, double maxDiff) const {
    st.counters["ours_ms"] = ours;
    st.counters["cv_ms"] = cv;
    st.counters["ratio"] = ours / cv;
    st.counters["max_diff"] = maxDiff;
  }
};

void Sizes(benchmark::internal::Benchmark* b) {
  cv::setNumThreads(1);
  for (int bits : {8, 24}) {
    b->Args({1024, 1024, bits});
    b->Args({4096, 3072, bits});
  }
  // Two seconds each, so that even the largest images get enough runs for
  // their fastest one to be a fair figure on a busy machine.
  b->ArgNames({"w", "h", "bits"})->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
}

// Times `ours` (in place on an image) beside cv::LUT of the pixels with
// `lut`; the difference is taken on the colours shown after one run each.
template <class Ours>
void CompareWithLut(benchmark::State& st, const cv::Mat& lut, Ours&& ours) {
  const int w = int(st.range(0)), h = int(st.range(1)), bits = int(st.range(2));
  const DibPtr source = RandomDib(w, h, bits);
  DibPtr work = CopyDib(source.get());
  const cv::Mat src = PixelMat(source.get()).clone();
  cv::Mat dst;
  Timing t;
  for (auto _ : st) {
    t.ours = std::min(t.ours, Timing::Ms([&] { ours(work.get()); }));
    t.cv = std::min(t.cv, Timing::Ms([&] { cv::LUT(src, lut, dst); }));
    benchmark::DoNotOptimize(dst.data);
  }
  DibPtr once = CopyDib(source.get());
  ours(once.get());
  cv::LUT(Shown(source.get()), lut, dst);
  t.Report(st, MaxDiff(Shown(once.get()), dst));
}

// A tone curve: the table of a curve through three points as the master
// curve (the channel curves the identity), and as OpenCV's LUT.
void BM_Curve(benchmark::State& st) {
  const CurvePoint points[3] = {{0, 0}, {100, 160}, {255, 255}};
  int32_t tables[4][256];
  BuildCurveTable(points, 3, tables[kCurveMaster]);
  for (int v = 0; v < 256; ++v) tables[kCurveRed][v] = tables[kCurveGreen][v] = tables[kCurveBlue][v] = v;
  cv::Mat lut(1, 256, CV_8UC1);
  for (int v = 0; v < 256; ++v) lut.at<uint8_t>(v) = uint8_t(tables[kCurveMaster][v]);

  CompareWithLut(st, lut, [&](PackedDib* dib) { DibApplyCurve(dib, tables); });
}

void BM_Range(benchmark::State& st) {
  cv::Mat lut(1, 256, CV_8UC1);
  for (int v = 0; v < 256; ++v) lut.at<uint8_t>(v) = uint8_t(v < 40 ? 0 : v > 200 ? 255 : (v - 40) * 255 / 160);
  CompareWithLut(st, lut, [](PackedDib* dib) {
    int32_t low = 40, high = 200;
    DibApplyRange(dib, &low, &high);
  });
}

// Binary threshold into a new 1-bit image. OpenCV: the 8-bit pixels through
// a 0/255 LUT; 24-bit pixels to grey (cvtColor, its own weights) and
// cv::threshold, so a few pixels near the threshold differ there; the
// counter "differ_pct" gives their share.
void BM_Threshold(benchmark::State& st) {
  const int w = int(st.range(0)), h = int(st.range(1)), bits = int(st.range(2));
  const int32_t threshold = 120;
  const DibPtr source = RandomDib(w, h, bits);
  const cv::Mat src = PixelMat(source.get()).clone();
  cv::Mat lut(1, 256, CV_8UC1), grey, dst;
  DibAccess sa;
  cx::process::OpenDib(source.get(), &sa);
  for (int v = 0; v < 256; ++v) {
    const RGBQUAD q = sa.Colour(size_t(v));
    const float lum = (0.3f * q.rgbRed + 0.59f * q.rgbGreen) + 0.11f * q.rgbBlue;
    lut.at<uint8_t>(v) = lum > float(threshold) ? 255 : 0;
  }
  auto runCv = [&] {
    if (bits == 24) {
      cv::cvtColor(src, grey, cv::COLOR_BGR2GRAY);
      cv::threshold(grey, dst, threshold, 255, cv::THRESH_BINARY);
    } else {
      cv::LUT(src, lut, dst);
    }
  };
  Timing t;
  for (auto _ : st) {
    st.PauseTiming();
    PackedDib* slot = CopyDib(source.get()).release();
    st.ResumeTiming();
    t.ours = std::min(t.ours, Timing::Ms([&] { DibBinaryThreshold(&slot, threshold); }));
    t.cv = std::min(t.cv, Timing::Ms(runCv));
    std::free(slot);
  }
  PackedDib* slot = CopyDib(source.get()).release();
  DibBinaryThreshold(&slot, threshold);
  DibPtr result(slot);
  DibAccess a;
  cx::process::OpenDib(result.get(), &a);
  cv::Mat ours(dst.rows, dst.cols, CV_8UC1);
  for (int y = 0; y < dst.rows; ++y)
    for (int x = 0; x < dst.cols; ++x) ours.at<uint8_t>(y, x) = cx::process::GetIndex(a.MemoryRow(size_t(y)), size_t(x), 1) ? 255 : 0;
  cv::Mat d;
  cv::absdiff(ours, dst, d);
  t.Report(st, MaxDiff(ours, dst));
  st.counters["differ_pct"] = 100.0 * cv::countNonZero(d) / double(d.total());
}

double MaxBinDiff(const int32_t* ours, const cv::Mat& hist) {
  double mx = 0;
  for (int v = 0; v < 256; ++v) mx = std::max(mx, std::abs(double(ours[v]) - double(hist.at<float>(v))));
  return mx;
}

cv::Mat CalcHist(const cv::Mat& m, int channel) {
  const int channels[] = {channel};
  const int size[] = {256};
  const float range[] = {0, 256};
  const float* ranges[] = {range};
  cv::Mat hist;
  cv::calcHist(&m, 1, channels, cv::Mat(), hist, 1, size, ranges);
  return hist;
}

// One channel's histogram (red of a 24-bit image, the index-mapped grey of
// an 8-bit one) beside cv::calcHist of that channel.
void BM_ChannelHistogram(benchmark::State& st) {
  const int w = int(st.range(0)), h = int(st.range(1)), bits = int(st.range(2));
  const DibPtr source = RandomDib(w, h, bits);
  const cv::Mat src = PixelMat(source.get());
  const int channel = bits == 24 ? 2 : 0;
  int32_t bins[256];
  cv::Mat hist;
  Timing t;
  for (auto _ : st) {
    t.ours = std::min(t.ours, Timing::Ms([&] { DibChannelHistogram(source.get(), bins, kHistogramRed); }));
    t.cv = std::min(t.cv, Timing::Ms([&] { hist = CalcHist(src, channel); }));
  }
  t.Report(st, MaxBinDiff(bins, hist));
}

// Luminance histogram: ours in integers straight from the pixels; OpenCV
// converts to grey and counts. That is the closest OpenCV call and the same
// work (a weighted sum of the three bytes to one level, then one count per
// pixel), but its weights (0.299, 0.587, 0.114, rounded) are not ours
// ((11 b + 59 g + 30 r) / 100, truncated), so many levels land one bin over
// and max_diff of 24-bit images is large: it shows the different formula,
// not a fault.
void BM_LuminanceHistogram(benchmark::State& st) {
  const int w = int(st.range(0)), h = int(st.range(1)), bits = int(st.range(2));
  const DibPtr source = RandomDib(w, h, bits);
  const cv::Mat src = PixelMat(source.get());
  int32_t bins[256];
  cv::Mat grey, hist;
  Timing t;
  for (auto _ : st) {
    t.ours = std::min(t.ours, Timing::Ms([&] { DibChannelHistogram(source.get(), bins, kHistogramLuminance); }));
    t.cv = std::min(t.cv, Timing::Ms([&] {
      if (bits == 24) {
        cv::cvtColor(src, grey, cv::COLOR_BGR2GRAY);
        hist = CalcHist(grey, 0);
      } else {
        hist = CalcHist(src, 0);
      }
    }));
  }
  t.Report(st, MaxBinDiff(bins, hist));
}

// The Histogram window's four counts (red, green, blue, luminance with
// running sums) beside cv::calcHist of the three channels and of the grey
// conversion. The grey conversion has other weights than ours (as for the
// luminance histogram), so max_diff compares the red counts only.
void BM_HistogramCounts(benchmark::State& st) {
  const int w = int(st.range(0)), h = int(st.range(1)), bits = int(st.range(2));
  const DibPtr source = RandomDib(w, h, bits);
  const cv::Mat src = PixelMat(source.get());
  HistogramCounts counts;
  cv::Mat grey, hist[4];
  Timing t;
  for (auto _ : st) {
    t.ours = std::min(t.ours, Timing::Ms([&] { ComputeHistogram(source.get(), &counts); }));
    t.cv = std::min(t.cv, Timing::Ms([&] {
      if (bits == 24) {
        for (int c = 0; c < 3; ++c) hist[c] = CalcHist(src, 2 - c);
        cv::cvtColor(src, grey, cv::COLOR_BGR2GRAY);
        hist[3] = CalcHist(grey, 0);
      } else {
        hist[0] = CalcHist(src, 0);
      }
    }));
  }
  double mx = 0;
  for (int v = 0; v < 256; ++v) mx = std::max(mx, std::abs(double(counts.histogram[0][v]) - double(hist[0].at<float>(v))));
  t.Report(st, mx);
}

BENCHMARK(BM_Curve)->Apply(Sizes);
BENCHMARK(BM_Range)->Apply(Sizes);
BENCHMARK(BM_Threshold)->Apply(Sizes);
BENCHMARK(BM_ChannelHistogram)->Apply(Sizes);
BENCHMARK(BM_LuminanceHistogram)->Apply(Sizes);
BENCHMARK(BM_HistogramCounts)->Apply(Sizes);

}  // namespace
