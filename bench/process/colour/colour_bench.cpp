// The colour engine beside its nearest OpenCV counterparts, single-threaded
// on both sides, on 8-bit (identity grey table) and 24-bit pictures of
// 1024 x 1024 and 4096 x 3072. Each benchmark times the engine call (the
// reported time) and the OpenCV call on the same picture, and reports
// ours_ms, cv_ms, their ratio and the largest difference of any output byte
// (-1 where the two compute different colour models).
//
// Indexed images are changed through their colour table, so on 8 bits the
// table operations touch 256 entries where OpenCV maps every pixel.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "app/process/engine/colour_adjust.h"
#include "app/process/engine/dib_access.h"

namespace {

using Clock = std::chrono::steady_clock;
using cx::process::DibAccess;

struct Block {
  PackedDib* dib = nullptr;
  size_t bytes = 0;
  Block() = default;
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  ~Block() { std::free(dib); }
  DibAccess Access() const {
    DibAccess a;
    cx::process::OpenDib(dib, &a);
    return a;
  }
  cv::Mat Pixels() const {
    const DibAccess a = Access();
    return cv::Mat(int(a.height), int(a.width), a.bitCount == 24 ? CV_8UC3 : CV_8UC1, a.bits, a.stride);
  }
  void CopyFrom(const Block& o) {
    if (bytes != o.bytes) {
      std::free(dib);
      dib = static_cast<PackedDib*>(std::malloc(o.bytes));
      bytes = o.bytes;
    }
    std::memcpy(dib, o.dib, bytes);
  }
};

// A smooth picture with mild noise: many distinct colours, as in a photo.
void MakePicture(Block* b, int w, int h, int bits) {
  b->dib = CreateDib(w, h, bits);
  b->bytes = size_t(DibBlockSize(b->dib));
  const DibAccess a = b->Access();
  uint32_t seed = 12345;
  auto noise = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return int(seed >> 28) - 8;
  };
  auto clamp = [](int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); };
  for (int y = 0; y < h; ++y) {
    uint8_t* row = a.MemoryRow(size_t(y));
    for (int x = 0; x < w; ++x) {
      if (bits == 24) {
        row[x * 3] = clamp(x * 200 / w + 30 + noise());
        row[x * 3 + 1] = clamp(y * 220 / h + 20 + noise());
        row[x * 3 + 2] = clamp((x + y) * 240 / (w + h) + 10 + noise());
      } else {
        row[x] = clamp((x + 2 * y) * 255 / (w + 2 * h) + noise());
      }
    }
  }
}

// Output bytes as shown: pixels of a 24-bit image, the grey of each pixel's
// table entry for an indexed one.
cv::Mat Shown(const Block& b) {
  const DibAccess a = b.Access();
  if (a.bitCount == 24) return b.Pixels();
  cv::Mat lut(1, 256, CV_8UC1);
  for (int i = 0; i < 256; ++i) lut.at<uint8_t>(i) = a.Colour(size_t(i)).rgbGreen;
  cv::Mat out;
  cv::LUT(b.Pixels(), lut, out);
  return out;
}

int MaxDiff(const cv::Mat& a, const cv::Mat& b) { return int(cv::norm(a, b, cv::NORM_INF)); }

// The 256-entry table an engine operation applies to every level, read back
// from a one-row picture of all levels.
cv::Mat LevelTable(const std::function<void(PackedDib*)>& op) {
  Block b;
  b.dib = CreateDib(256, 1, 24);
  const DibAccess a = b.Access();
  for (int i = 0; i < 256; ++i) a.bits[i * 3] = a.bits[i * 3 + 1] = a.bits[i * 3 + 2] = uint8_t(i);
  op(b.dib);
  cv::Mat t(1, 256, CV_8UC3);
  for (int i = 0; i < 256; ++i) t.at<cv::Vec3b>(i) = {a.bits[i * 3], a.bits[i * 3 + 1], a.bits[i * 3 + 2]};
  return t;
}

struct Timing {
  double ours = 0, cv = 0;
  int64_t rounds = 0;
};

void Report(benchmark::State& st, const Timing& t, int maxDiff) {
  st.counters["ours_ms"] = t.ours / double(t.rounds) * 1e3;
  st.counters["cv_ms"] = t.cv / double(t.rounds) * 1e3;
  st.counters["ratio"] = t.ours / t.cv;
  st.counters["max_diff"] = maxDiff;
  st.SetItemsProcessed(st.iterations() * st.range(0) * st.range(1));
}

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// An in-place engine operation beside an OpenCV src -> dst operation. `cvOp`
// gets the original pixels and the destination; `compare` gives the largest
// difference of the two results (or -1).
void InPlacePair(benchmark::State& st, int bits, const std::function<void(PackedDib*)>& ours,
                 const std::function<void(const cv::Mat&, cv::Mat&)>& cvOp,
                 const std::function<int(const Block&, const cv::Mat&)>& compare) {
  cv::setNumThreads(1);
  Block original, work;
  MakePicture(&original, int(st.range(0)), int(st.range(1)), bits);
  const cv::Mat src = original.Pixels();
  cv::Mat dst;
  // One untimed round each: first-touch page faults of fresh buffers are
  // not what is measured.
  work.CopyFrom(original);
  ours(work.dib);
  cvOp(src, dst);
  Timing t;
  for (auto _ : st) {
    work.CopyFrom(original);
    const auto t0 = Clock::now();
    ours(work.dib);
    const auto t1 = Clock::now();
    cvOp(src, dst);
    const auto t2 = Clock::now();
    st.SetIterationTime(Seconds(t0, t1));
    t.ours += Seconds(t0, t1);
    t.cv += Seconds(t1, t2);
    ++t.rounds;
    benchmark::DoNotOptimize(work.dib);
    benchmark::DoNotOptimize(dst.data);
  }
  Report(st, t, compare(work, dst));
}

int CompareShown(const Block& ours, const cv::Mat& theirs) { return MaxDiff(Shown(ours), theirs); }

// Table operations: the engine call beside cv::LUT with the very table it
// applies.
void TablePair(benchmark::State& st, int bits, const std::function<void(PackedDib*)>& op, bool perChannel = false) {
  const cv::Mat t3 = LevelTable(op);
  cv::Mat lut;
  if (perChannel) {
    lut = t3;
  } else {
    cv::extractChannel(t3, lut, 1);  // one table for every channel
  }
  InPlacePair(st, bits, op, [&](const cv::Mat& s, cv::Mat& d) { cv::LUT(s, lut, d); }, CompareShown);
}

template <int Bits>
void BM_Brightness(benchmark::State& st) {
  TablePair(st, Bits, [](PackedDib* d) { DibBrightness(d, 50); });
}
template <int Bits>
void BM_Contrast(benchmark::State& st) {
  TablePair(st, Bits, [](PackedDib* d) { DibContrast(d, 40); });
}
template <int Bits>
void BM_Gamma(benchmark::State& st) {
  TablePair(st, Bits, [](PackedDib* d) { DibGamma(d, 0.7); });
}

// RGB shift: three channel tables, cv::LUT with a three-channel table.
void BM_AdjustRgb(benchmark::State& st) {
  TablePair(st, 24, [](PackedDib* d) { DibAdjustColor(d, kColourModelRgb, 20, -30, 40); }, true);
}

// Hue, lightness and saturation changed through a colour model and back:
// OpenCV converts to 8-bit HLS, shifts through a table and converts back.
void HlsTables(cv::Mat* lut) {
  *lut = cv::Mat(1, 256, CV_8UC3);
  for (int i = 0; i < 256; ++i) {
    const int h = (i + 256 * 30 / 360) % 256;       // hue + 30 degrees
    const int l = std::min(255, i * 11 / 10);       // lightness x 1.1
    const int s = std::min(255, i + 255 / 10);      // saturation + 0.1
    lut->at<cv::Vec3b>(i) = {uint8_t(h), uint8_t(l), uint8_t(s)};
  }
}

void BM_AdjustHls(benchmark::State& st) {
  cv::Mat lut;
  HlsTables(&lut);
  cv::Mat hls;
  InPlacePair(
      st, 24, [](PackedDib* d) { DibAdjustColor(d, kColourModelHls, 30, 10, 10); },
      [&](const cv::Mat& s, cv::Mat& d) {
        cv::cvtColor(s, hls, cv::COLOR_BGR2HLS_FULL);
        cv::LUT(hls, lut, hls);
        cv::cvtColor(hls, d, cv::COLOR_HLS2BGR_FULL);
      },
      CompareShown);
}

// HSI has no OpenCV conversion; the nearest is HSV there and back.
void BM_AdjustHsi(benchmark::State& st) {
  cv::Mat lut;
  HlsTables(&lut);
  cv::Mat hsv;
  InPlacePair(
      st, 24, [](PackedDib* d) { DibAdjustColor(d, kColourModelHsi, 30, 10, 10); },
      [&](const cv::Mat& s, cv::Mat& d) {
        cv::cvtColor(s, hsv, cv::COLOR_BGR2HSV_FULL);
        cv::LUT(hsv, lut, hsv);
        cv::cvtColor(hsv, d, cv::COLOR_HSV2BGR_FULL);
      },
      [](const Block&, const cv::Mat&) { return -1; });
}

// One channel cleared: cv::bitwise_and with a mask colour.
void BM_FilterColor(benchmark::State& st) {
  InPlacePair(
      st, 24, [](PackedDib* d) { DibFilterColor(d, kChannelRed); },
      [](const cv::Mat& s, cv::Mat& d) { cv::bitwise_and(s, cv::Scalar(255, 255, 0), d); }, CompareShown);
}

// Histograms then a stretch table: cv::calcHist per channel and cv::LUT with
// the engine's levels (so both sides map alike).
template <bool Shared>
void LevelsPair(benchmark::State& st, int bits) {
  const double low = 0.005, high = 0.995;
  auto ours = [=](PackedDib* d) {
    if (Shared) DibAutoContrast(d, low, high);
    else DibAutoLevel(d, low, high);
  };
  InPlacePair(
      st, bits, ours,
      [&](const cv::Mat& s, cv::Mat& d) {
        const int channels = s.channels();
        const int64_t n = int64_t(s.total());
        const int lowCount = int(double(n) * low), highCount = int(double(n) * high);
        cv::Mat lut(1, 256, CV_8UC(channels));
        int lo = 255, hi = 0;
        int los[3], his[3];
        for (int c = 0; c < channels; ++c) {
          cv::Mat hist;
          const int histSize = 256;
          const float range[] = {0, 256};
          const float* ranges[] = {range};
          cv::calcHist(&s, 1, &c, cv::Mat(), hist, 1, &histSize, ranges);
          double cum = 0;
          los[c] = 0;
          his[c] = 255;
          bool found = false;
          for (int v = 0; v < 256; ++v) {
            cum += hist.at<float>(v);
            if (!found && cum > lowCount) los[c] = v, found = true;
            if (cum <= highCount) his[c] = v;
          }
          lo = std::min(lo, los[c]);
          hi = std::max(hi, his[c]);
        }
        for (int c = 0; c < channels; ++c) {
          const int l = Shared ? lo : los[c], h = Shared ? hi : his[c];
          for (int v = 0; v < 256; ++v) {
            const uint8_t o = h <= l ? uint8_t(v) : v < l ? 0 : v > h ? 255 : uint8_t((v - l) * 255 / (h - l));
            lut.ptr<uint8_t>()[v * channels + c] = o;
          }
        }
        cv::LUT(s, lut, d);
      },
      bits == 24 ? CompareShown : std::function<int(const Block&, const cv::Mat&)>([](const Block&, const cv::Mat&) {
        return -1;  // the table of an indexed image counts entries, not pixels
      }));
}

template <int Bits>
void BM_AutoLevel(benchmark::State& st) {
  LevelsPair<false>(st, Bits);
}
void BM_AutoContrast(benchmark::State& st) { LevelsPair<true>(st, 24); }

// Channel extraction into a new 8-bit image that replaces the picture (its
// three-channel block is freed): cv::extractChannel into a new matrix, then
// the release of a three-channel matrix of the picture, the same work. (The
// extraction alone was compared before, which left out the freeing, by far
// the larger cost of a large picture.)
//
// Both sides run the same sequence of allocations: copy the picture, time
// the call, free the result. Writing a fresh output block costs one page
// fault per page, and on this kind of virtual machine that is far more than
// the extraction itself; the C library's allocator hands back either fresh
// pages or pages an earlier free left behind, depending on the blocks it saw
// last. When the two sides were interleaved (ours, then OpenCV freeing ours'
// leftovers) one side could get recycled pages and the other fresh ones, so
// the ratio swung between 0.3 and 1.9 from run to run. Each side now sees the
// same history, so the row compares the same work.
void BM_ExtractColor(benchmark::State& st) {
  cv::setNumThreads(1);
  Block original;
  MakePicture(&original, int(st.range(0)), int(st.range(1)), 24);
  const cv::Mat src = original.Pixels();
  cv::Mat dst;
  Timing t;
  // Every round allocates and frees the same blocks; the first one also
  // faults in the pages the allocator keeps from then on (about 50 ms for
  // the large picture on each side, over ten times the work), so it runs
  // untimed, as a warm-up.
  auto round = [&](double* oursSeconds, double* cvSeconds) {
    {
      Block work;
      work.CopyFrom(original);
      const auto t0 = Clock::now();
      DibExtractColor(&work.dib, kChannelGreen);
      *oursSeconds = Seconds(t0, Clock::now());
    }  // the new 8-bit block is freed here
    {
      cv::Mat picture = src.clone();
      cv::Mat out;
      const auto t0 = Clock::now();
      cv::extractChannel(picture, out, 1);
      picture.release();
      *cvSeconds = Seconds(t0, Clock::now());
    }  // and OpenCV's new matrix here
  };
  double oursSeconds = 0, cvSeconds = 0;
  round(&oursSeconds, &cvSeconds);
  for (auto _ : st) {
    round(&oursSeconds, &cvSeconds);
    st.SetIterationTime(oursSeconds);
    t.ours += oursSeconds;
    t.cv += cvSeconds;
    ++t.rounds;
  }
  Block result;
  result.CopyFrom(original);
  DibExtractColor(&result.dib, kChannelGreen);
  cv::extractChannel(src, dst, 1);
  Report(st, t, MaxDiff(result.Pixels(), dst));
}

// Fixed rounds: the engine's time is the reported one, and on indexed images
// it is far too short for the library to choose a round count by it.
void Small(benchmark::internal::Benchmark* b) {
  b->Args({1024, 1024})->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);
}
void Large(benchmark::internal::Benchmark* b) {
  b->Args({4096, 3072})->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(6);
}

#define COLOUR_BENCH(fn)             \
  BENCHMARK(fn)->Apply(Small);       \
  BENCHMARK(fn)->Apply(Large)

COLOUR_BENCH(BM_Brightness<8>);
COLOUR_BENCH(BM_Brightness<24>);
COLOUR_BENCH(BM_Contrast<8>);
COLOUR_BENCH(BM_Contrast<24>);
COLOUR_BENCH(BM_Gamma<8>);
COLOUR_BENCH(BM_Gamma<24>);
COLOUR_BENCH(BM_AdjustRgb);
COLOUR_BENCH(BM_AdjustHls);
COLOUR_BENCH(BM_AdjustHsi);
COLOUR_BENCH(BM_FilterColor);
COLOUR_BENCH(BM_AutoLevel<8>);
COLOUR_BENCH(BM_AutoLevel<24>);
COLOUR_BENCH(BM_AutoContrast);
// More rounds for the extraction: each is short beside the copies that
// prepare it, and its mean is easily moved by a busy machine.
BENCHMARK(BM_ExtractColor)->Args({1024, 1024})->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(60);
BENCHMARK(BM_ExtractColor)->Args({4096, 3072})->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(24);

}  // namespace
