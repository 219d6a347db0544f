// Dark-field correction of a 4000 x 3000 RGB24 frame (saturating
// subtraction of the correction image, then the hot-pixel repair) beside
// cv::subtract of the same two images, single-threaded. Rates are
// megapixels per second.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include <opencv2/core.hpp>

#include "sdk/pipeline/dark_field.h"

namespace {

constexpr int kW = 4000, kH = 3000;

std::vector<uint8_t> Noise(size_t n, uint32_t seed, int top) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = uint8_t(rng() % uint32_t(top));
  return v;
}

void SetRate(benchmark::State& st) {
  st.counters["MPix/s"] = benchmark::Counter(double(st.iterations()) * kW * kH / 1e6, benchmark::Counter::kIsRate);
}

// A dark frame of low noise with one hot pixel in 10,000.
void BM_DarkFieldApply(benchmark::State& st) {
  const size_t n = size_t(kW) * kH * 3;
  auto dark = Noise(n, 1, 12);
  for (size_t i = 0; i < n; i += 3 * 10007) std::memset(&dark[i], 250, 3);
  IDfcBaseImpl engine;
  engine.SetSize(kW, kH);
  auto* mem = static_cast<uint8_t*>(std::malloc(n));
  std::memcpy(mem, dark.data(), n);
  engine.SetData(mem, kW, kH);
  engine.SetEnabled(true);
  const auto frame = Noise(n, 2, 256);  // stride of 12,000 bytes: no padding
  auto work = frame;
  for (auto _ : st) {
    st.PauseTiming();
    std::memcpy(work.data(), frame.data(), n);
    st.ResumeTiming();
    engine.Apply(work.data(), 3, kW, kH);
    benchmark::DoNotOptimize(work.data());
  }
  st.counters["hot"] = double(engine.HotPixels().size() / 2);
  SetRate(st);
}

void BM_CvSubtract(benchmark::State& st) {
  cv::setNumThreads(1);
  const size_t n = size_t(kW) * kH * 3;
  const auto darkBytes = Noise(n, 1, 12);
  const auto frameBytes = Noise(n, 2, 256);
  cv::Mat dark(kH, kW, CV_8UC3, const_cast<uint8_t*>(darkBytes.data()));
  cv::Mat frame(kH, kW, CV_8UC3, const_cast<uint8_t*>(frameBytes.data()));
  cv::Mat work = frame.clone();
  for (auto _ : st) {
    st.PauseTiming();
    frame.copyTo(work);
    st.ResumeTiming();
    cv::subtract(work, dark, work);
    benchmark::DoNotOptimize(work.data);
  }
  SetRate(st);
}

}  // namespace

BENCHMARK(BM_DarkFieldApply)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CvSubtract)->Unit(benchmark::kMillisecond);
