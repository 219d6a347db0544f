// Demosaic kernels beside OpenCV's Bayer conversions on the same data, both
// single-threaded, with a memcpy of the output bytes as the floor. Rates are
// megapixels per second ("items" are pixels).
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "sdk/pipeline/demosaic.h"
#include "sdk/pipeline/image_pipeline.h"

namespace {

const int kSizes[][2] = {{1920, 1080}, {2048, 1536}, {4000, 3000}};

template <class T>
std::vector<T> Mosaic(int w, int h, int bits) {
  std::mt19937 rng(1);
  std::vector<T> v(size_t(w) * h);
  const uint32_t mask = (1u << bits) - 1;
  // Smooth content with some noise, like a real frame.
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) v[size_t(r) * w + c] = T(((r * 3 + c * 5) + (rng() & 15)) & mask);
  return v;
}

void SetRate(benchmark::State& st, int w, int h) {
  st.SetItemsProcessed(int64_t(st.iterations()) * w * h);
  st.counters["MPix/s"] = benchmark::Counter(double(st.iterations()) * w * h / 1e6, benchmark::Counter::kIsRate);
}

// Simd caps the vector path (the widest this processor has by default), so
// the narrower paths can be timed on the same machine.
// Step is the samples a pixel: 3, or 4 as for 32-bit output.
template <class T, int Method, int Simd = kDemosaicSimdAvx512, int Step = 3>
void BM_Ours(benchmark::State& st) {
  const int w = int(st.range(0)), h = int(st.range(1)), bits = sizeof(T) == 1 ? 8 : 12;
  auto raw = Mosaic<T>(w, h, bits);
  std::vector<T> out(size_t(DemosaicStride(w, Step)) * h);
  // The default row takes the widest path there is; a capped row needs
  // its own path.
  if (DemosaicLimitSimd(Simd) != Simd && Simd != kDemosaicSimdAvx512) {
    DemosaicLimitSimd(kDemosaicSimdAvx512);
    st.SkipWithError("this vector path is not on this processor");
    return;
  }
  for (auto _ : st) {
    if (Method == 0) DemosaicBilinear(kPhaseRGGB, w, h, raw.data(), out.data(), bits, Step);
    if (Method == 1) DemosaicVng(kPhaseRGGB, w, h, raw.data(), out.data(), bits, Step);
    if (Method == 2) DemosaicPpg(kPhaseRGGB, w, h, raw.data(), out.data(), bits, Step);
    benchmark::DoNotOptimize(out.data());
  }
  DemosaicLimitSimd(kDemosaicSimdAvx512);
  SetRate(st, w, h);
}

// Method 3 runs on a pipeline's work images, made on the first frame.
template <class T, int Simd = kDemosaicSimdAvx512>
void BM_Ahd(benchmark::State& st) {
  const int w = int(st.range(0)), h = int(st.range(1)), bits = sizeof(T) == 1 ? 8 : 12;
  if (DemosaicLimitSimd(Simd) != Simd && Simd != kDemosaicSimdAvx512) {
    DemosaicLimitSimd(kDemosaicSimdAvx512);
    st.SkipWithError("this vector path is not on this processor");
    return;
  }
  auto raw = Mosaic<T>(w, h, bits);
  std::vector<T> out(size_t(DemosaicStride(w, 3)) * h);
  PipelineCreateArgs a;
  a.outputWidth = a.frameWidth = a.sensorWidth = w;
  a.outputHeight = a.frameHeight = a.sensorHeight = h;
  a.sensorBits = uint8_t(bits);
  a.highBitDepth = sizeof(T) == 2;
  a.outputFormat = sizeof(T) == 2 ? kOutputRgb48 : kOutputRgb24;
  ImagePipeline* p = ImagePipeline::Create(sizeof(T) == 2 ? PipelineDepth::Bits16 : PipelineDepth::Bits8, a);
  for (auto _ : st) {
    ImagePipeline::DemosaicAhd(p, kPhaseRGGB, w, h, raw.data(), out.data(), 3);
    benchmark::DoNotOptimize(out.data());
  }
  ImagePipeline::Destroy(p);
  DemosaicLimitSimd(kDemosaicSimdAvx512);
  SetRate(st, w, h);
}

template <class T, int Code>
void BM_OpenCv(benchmark::State& st) {
  cv::setNumThreads(1);
  const int w = int(st.range(0)), h = int(st.range(1)), bits = sizeof(T) == 1 ? 8 : 12;
  auto raw = Mosaic<T>(w, h, bits);
  cv::Mat src(h, w, sizeof(T) == 1 ? CV_8UC1 : CV_16UC1, raw.data());
  cv::Mat dst;
  for (auto _ : st) {
    cv::cvtColor(src, dst, Code);
    benchmark::DoNotOptimize(dst.data);
  }
  SetRate(st, w, h);
}

template <class T>
void BM_Memcpy(benchmark::State& st) {
  const int w = int(st.range(0)), h = int(st.range(1));
  const size_t bytes = size_t(DemosaicStride(w, 3)) * h * sizeof(T);
  std::vector<uint8_t> a(bytes, 1), b(bytes);
  for (auto _ : st) {
    std::memcpy(b.data(), a.data(), bytes);
    benchmark::DoNotOptimize(b.data());
  }
  SetRate(st, w, h);
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (auto& s : kSizes) b->Args({s[0], s[1]});
  b->Unit(benchmark::kMillisecond);
}

// OpenCV names Bayer patterns by the second row's first two samples; RGGB in
// our phase table (R at row 0, column 0) is its BayerBG.
BENCHMARK(BM_Memcpy<uint8_t>)->Apply(Sizes);
BENCHMARK(BM_Ours<uint8_t, 0>)->Name("Bilinear8")->Apply(Sizes);
BENCHMARK(BM_Ours<uint8_t, 0, kDemosaicSimdSsse3>)->Name("Bilinear8_Ssse3")->Apply(Sizes);
BENCHMARK(BM_Ours<uint8_t, 0, kDemosaicSimdScalar>)->Name("Bilinear8_Scalar")->Apply(Sizes);
BENCHMARK(BM_OpenCv<uint8_t, cv::COLOR_BayerBG2BGR>)->Name("OpenCV_Bilinear8")->Apply(Sizes);
BENCHMARK(BM_Ours<uint8_t, 0, kDemosaicSimdAvx2, 4>)->Name("Bilinear8_4Samples")->Apply(Sizes);
BENCHMARK(BM_OpenCv<uint8_t, cv::COLOR_BayerBG2BGRA>)->Name("OpenCV_Bilinear8_BGRA")->Apply(Sizes);
BENCHMARK(BM_Ours<uint8_t, 1>)->Name("Vng8")->Apply(Sizes);
BENCHMARK(BM_Ours<uint8_t, 1, kDemosaicSimdAvx2>)->Name("Vng8_Avx2")->Apply(Sizes);
BENCHMARK(BM_Ours<uint8_t, 1, kDemosaicSimdSsse3>)->Name("Vng8_Ssse3")->Apply(Sizes);
BENCHMARK(BM_Ours<uint8_t, 1, kDemosaicSimdScalar>)->Name("Vng8_Scalar")->Apply(Sizes);
BENCHMARK(BM_OpenCv<uint8_t, cv::COLOR_BayerBG2BGR_VNG>)->Name("OpenCV_Vng8")->Apply(Sizes);
BENCHMARK(BM_Ours<uint8_t, 2>)->Name("Ppg8")->Apply(Sizes);
BENCHMARK(BM_Ours<uint8_t, 2, kDemosaicSimdAvx2>)->Name("Ppg8_Avx2")->Apply(Sizes);
BENCHMARK(BM_Ours<uint8_t, 2, kDemosaicSimdScalar>)->Name("Ppg8_Scalar")->Apply(Sizes);
BENCHMARK(BM_Ahd<uint8_t>)->Name("Ahd8")->Apply(Sizes);
BENCHMARK(BM_Ahd<uint8_t, kDemosaicSimdAvx2>)->Name("Ahd8_Avx2")->Apply(Sizes);
BENCHMARK(BM_OpenCv<uint8_t, cv::COLOR_BayerBG2BGR_EA>)->Name("OpenCV_EdgeAware8")->Apply(Sizes);
BENCHMARK(BM_Memcpy<uint16_t>)->Apply(Sizes);
BENCHMARK(BM_Ours<uint16_t, 0>)->Name("Bilinear16_12bit")->Apply(Sizes);
BENCHMARK(BM_Ours<uint16_t, 0, kDemosaicSimdSsse3>)->Name("Bilinear16_12bit_Ssse3")->Apply(Sizes);
BENCHMARK(BM_Ours<uint16_t, 0, kDemosaicSimdScalar>)->Name("Bilinear16_12bit_Scalar")->Apply(Sizes);
BENCHMARK(BM_OpenCv<uint16_t, cv::COLOR_BayerBG2BGR>)->Name("OpenCV_Bilinear16_12bit")->Apply(Sizes);
BENCHMARK(BM_Ours<uint16_t, 1>)->Name("Vng16_12bit")->Apply(Sizes);
BENCHMARK(BM_Ours<uint16_t, 1, kDemosaicSimdAvx2>)->Name("Vng16_12bit_Avx2")->Apply(Sizes);
BENCHMARK(BM_Ours<uint16_t, 2>)->Name("Ppg16_12bit")->Apply(Sizes);
BENCHMARK(BM_Ahd<uint16_t>)->Name("Ahd16_12bit")->Apply(Sizes);
BENCHMARK(BM_Ahd<uint16_t, kDemosaicSimdAvx2>)->Name("Ahd16_12bit_Avx2")->Apply(Sizes);

}  // namespace
