// The colour stage (hue, saturation and a colour matrix through the 14-bit
// product tables, then the tone table) beside cv::transform + cv::LUT, and
// the one-shot histogram counts beside cv::calcHist, all single-threaded on
// the same data. Rates are megapixels per second ("items" are pixels).
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "sdk/pipeline/demosaic.h"
#include "sdk/pipeline/stages.h"

namespace {

PipelinePtr MakePipeline(PipelineDepth depth, int w, int h, uint8_t bits) {
  PipelineCreateArgs a;
  a.outputWidth = a.frameWidth = a.sensorWidth = w;
  a.outputHeight = a.frameHeight = a.sensorHeight = h;
  a.sensorBits = bits;
  a.tempTintMode = 1;
  PipelinePtr p(ImagePipeline::Create(depth, a));
  const double m[9] = {1.6, -0.4, -0.2, -0.3, 1.5, -0.2, -0.1, -0.5, 1.6};
  ImagePipeline::SetColorMatrix(p.get(), m);
  const int32_t hsb[3] = {15, 150, 0};
  ImagePipeline::SetHueSaturationBrightness(p.get(), hsb);
  ImagePipeline::SetContrastGamma(p.get(), 10, 80);
  return p;
}

template <class T>
std::vector<T> Picture(int w, int h, int bits) {
  std::mt19937 rng(2);
  std::vector<T> v(size_t(DemosaicStride(w, 3)) * h);
  const uint32_t mask = (1u << bits) - 1;
  for (auto& s : v) s = T(rng() & mask);
  return v;
}

void SetRate(benchmark::State& st, int w, int h) {
  st.SetItemsProcessed(int64_t(st.iterations()) * w * h);
  st.counters["MPix/s"] = benchmark::Counter(double(st.iterations()) * w * h / 1e6, benchmark::Counter::kIsRate);
}

void Sizes(benchmark::internal::Benchmark* b) {
  cv::setNumThreads(1);
  b->Args({1920, 1080})->Args({4000, 3000})->Unit(benchmark::kMillisecond);
}

// The same picture is processed again each round; the tables keep every
// value in range, so the work per pixel does not change.
template <class T>
void BM_ColourStage(benchmark::State& st) {
  const int w = int(st.range(0)), h = int(st.range(1)), bits = sizeof(T) == 1 ? 8 : 12;
  PipelinePtr p = MakePipeline(sizeof(T) == 1 ? PipelineDepth::Bits8 : PipelineDepth::Bits16, w, h, bits);
  auto img = Picture<T>(w, h, bits);
  for (auto _ : st) {
    ApplyColorStage(p.get(), img.data(), w, h, DemosaicStride(w, 3), 3, 0);
    benchmark::DoNotOptimize(img.data());
  }
  SetRate(st, w, h);
}

// OpenCV: the 3x3 matrix by cv::transform (float arithmetic, saturated to the
// sample type), then the tone table by cv::LUT (8 bits only: cv::LUT has no
// 16-bit tables, so the 16-bit row has the transform alone).
template <class T>
void BM_OpenCvTransformLut(benchmark::State& st) {
  const int w = int(st.range(0)), h = int(st.range(1)), bits = sizeof(T) == 1 ? 8 : 12;
  PipelinePtr p = MakePipeline(sizeof(T) == 1 ? PipelineDepth::Bits8 : PipelineDepth::Bits16, w, h, bits);
  const int type = sizeof(T) == 1 ? CV_8UC3 : CV_16UC3;
  auto data = Picture<T>(w, h, bits);
  cv::Mat in(h, w, type, data.data(), size_t(DemosaicStride(w, 3)) * sizeof(T));
  cv::Mat mixed(h, w, type), out(h, w, type);
  // BGR order: rows and columns of the RGB matrix reversed.
  cv::Matx33f k;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) k(2 - r, 2 - c) = float(p->ispMatrix[3 * r + c] / 16384.0);
  cv::Mat lut;
  if (sizeof(T) == 1) lut = cv::Mat(1, 256, CV_8U, p->tables8.tone.data());
  for (auto _ : st) {
    cv::transform(in, mixed, k);
    if (sizeof(T) == 1) cv::LUT(mixed, lut, out);
    benchmark::DoNotOptimize(out.data);
    benchmark::DoNotOptimize(mixed.data);
  }
  SetRate(st, w, h);
}

template <class T>
void BM_Histogram(benchmark::State& st) {
  const int w = int(st.range(0)), h = int(st.range(1)), bits = sizeof(T) == 1 ? 8 : 12;
  PipelinePtr p = MakePipeline(sizeof(T) == 1 ? PipelineDepth::Bits8 : PipelineDepth::Bits16, w, h, bits);
  auto img = Picture<T>(w, h, bits);
  static int32_t counts[4][256];
  for (auto _ : st) {
    CountHistogram(p.get(), 0, img.data(), w, h, DemosaicStride(w, 3), 3, counts);
    benchmark::DoNotOptimize(counts);
  }
  SetRate(st, w, h);
}

// OpenCV: the three channel histograms of 256 bins plus the grey one from
// cv::cvtColor, which is what the one-shot histogram delivers.
template <class T>
void BM_OpenCvCalcHist(benchmark::State& st) {
  const int w = int(st.range(0)), h = int(st.range(1)), bits = sizeof(T) == 1 ? 8 : 12;
  const int type = sizeof(T) == 1 ? CV_8UC3 : CV_16UC3;
  auto data = Picture<T>(w, h, bits);
  cv::Mat in(h, w, type, data.data(), size_t(DemosaicStride(w, 3)) * sizeof(T));
  cv::Mat grey, hist[4];
  const int size[] = {256};
  const float range[] = {0.f, float(1 << bits)};
  const float* ranges[] = {range};
  for (auto _ : st) {
    for (int c = 0; c < 3; ++c) {
      const int ch[] = {c};
      cv::calcHist(&in, 1, ch, cv::Mat(), hist[c], 1, size, ranges);
    }
    cv::cvtColor(in, grey, cv::COLOR_BGR2GRAY);
    const int ch0[] = {0};
    cv::calcHist(&grey, 1, ch0, cv::Mat(), hist[3], 1, size, ranges);
    benchmark::DoNotOptimize(hist[3].data);
  }
  SetRate(st, w, h);
}

}  // namespace

BENCHMARK(BM_ColourStage<uint8_t>)->Name("ColourStage8")->Apply(Sizes);
BENCHMARK(BM_OpenCvTransformLut<uint8_t>)->Name("OpenCV_TransformLut8")->Apply(Sizes);
BENCHMARK(BM_ColourStage<uint16_t>)->Name("ColourStage16_12bit")->Apply(Sizes);
BENCHMARK(BM_OpenCvTransformLut<uint16_t>)->Name("OpenCV_Transform16_12bit")->Apply(Sizes);
BENCHMARK(BM_Histogram<uint8_t>)->Name("Histogram8")->Apply(Sizes);
BENCHMARK(BM_OpenCvCalcHist<uint8_t>)->Name("OpenCV_CalcHist8")->Apply(Sizes);
BENCHMARK(BM_Histogram<uint16_t>)->Name("Histogram16_12bit")->Apply(Sizes);
BENCHMARK(BM_OpenCvCalcHist<uint16_t>)->Name("OpenCV_CalcHist16_12bit")->Apply(Sizes);
