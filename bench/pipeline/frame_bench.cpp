// The whole per-frame processing as the grab path calls it (raw white
// balance, demosaic, colour, histogram, tone curve, delivery as RGB24) on
// the largest size of every built camera model and on the largest sensor of
// the model table, with 0, 1 and 3 worker threads. The settings are the
// ones a camera starts with plus what every camera in use has on: white
// balance away from neutral, a colour matrix, the tone curve and a
// histogram on every frame. Rates are megapixels per second of wall time
// (the workers' time counts), so the worker rows show the frame rate a
// delivery thread sees.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <random>
#include <vector>

#include "sdk/pipeline/demosaic.h"
#include "sdk/pipeline/image_pipeline.h"

namespace {

const GainRange kGain{100, 5000, 100};
const ExposureRange kExpo{244, 2000000, 94000};

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void Histogram(const float*, const float*, const float*, const float*, void* context) {
  ++*static_cast<int64_t*>(context);
}

// workers: 0 runs every band on the calling thread; 1 and 3 are what a
// machine of 4 to 7 and of 8 or more logical processors starts.
PipelinePtr MakePipeline(int w, int h, int bits, int workers) {
  PipelineCreateArgs a;
  a.outputWidth = a.frameWidth = a.sensorWidth = w;
  a.outputHeight = a.frameHeight = a.sensorHeight = h;
  a.gainRange = &kGain;
  a.exposureRange = &kExpo;
  a.sensorBits = static_cast<uint8_t>(bits);
  a.tempTintMode = 1;
  a.curveAllowed = 1;
  a.highBitDepth = bits > 8;
  PipelinePtr p(ImagePipeline::Create(bits > 8 ? PipelineDepth::Bits16 : PipelineDepth::Bits8, a));
  p->bayerPhase = kPhaseRGGB;
  const double m[9] = {1.6, -0.4, -0.2, -0.3, 1.5, -0.2, -0.1, -0.5, 1.6};
  ImagePipeline::SetColorMatrix(p.get(), m);
  ImagePipeline::SetTempTint(p.get(), 5200, 1100);
  if (workers > 0) ImagePipeline::Start(p.get(), nullptr, workers == 1 ? 4 : 8);
  return p;
}

template <class T>
std::vector<T> RawFrame(int w, int h, int bits) {
  // A smooth scene with noise, so the histogram bins spread as on a real
  // picture instead of all landing in a few.
  std::mt19937 rng(5);
  std::vector<T> v(size_t(w) * h);
  const int max = (1 << bits) - 1;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int base = (x * max) / w / 2 + (y * max) / h / 3;
      v[size_t(y) * w + x] = T(std::min(max, base + int(rng() % (max / 8 + 1))));
    }
  return v;
}

// Method: the demosaic of the live view (0 bilinear, 1 VNG, 2 PPG, 3 AHD).
template <class T, int Method = 0>
void BM_Frame(benchmark::State& st) {
  const int w = int(st.range(0)), h = int(st.range(1)), workers = int(st.range(2));
  const int bits = sizeof(T) == 1 ? 8 : 12;
  PipelinePtr p = MakePipeline(w, h, bits, workers);
  if (p) p->videoDemosaic = Method;
  if (!p || int(p->workerCount) != workers) {
    st.SkipWithError("pipeline or workers not available");
    return;
  }
  int64_t histograms = 0;
  p->histogramCallback = &Histogram;
  p->histogramContext = &histograms;
  p->histogramMode = 3;
  const std::vector<T> frame = RawFrame<T>(w, h, bits);
  std::vector<T> raw(frame.size());
  std::vector<uint8_t> out(size_t(DibStride(w, 24)) * h);
  // One frame before timing, so first touches of the buffers and of the
  // pipeline's pages are not counted.
  std::memcpy(raw.data(), frame.data(), frame.size() * sizeof(T));
  ImagePipeline::ProcessFrame(p.get(), raw.data(), out.data(), nullptr);
  histograms = 0;
  double deliveryCpu = 0.0;
  for (auto _ : st) {
    // Every frame arrives fresh: the raw stages change it in place.
    st.PauseTiming();
    std::memcpy(raw.data(), frame.data(), frame.size() * sizeof(T));
    st.ResumeTiming();
    const double before = ThreadCpuSeconds();
    ImagePipeline::ProcessFrame(p.get(), raw.data(), out.data(), nullptr);
    deliveryCpu += ThreadCpuSeconds() - before;
    benchmark::DoNotOptimize(out.data());
  }
  if (histograms != int64_t(st.iterations())) st.SkipWithError("a frame delivered no histogram");
  st.SetItemsProcessed(int64_t(st.iterations()) * w * h);
  st.counters["MPix/s"] = benchmark::Counter(double(st.iterations()) * w * h / 1e6, benchmark::Counter::kIsRate);
  // The delivery thread's own processor time: it runs the serial stages and
  // its band and sleeps while it waits for the workers, so on a machine
  // shared with other work this is the frame rate with the cores to itself
  // (as long as the workers' bands take no longer than its own).
  if (deliveryCpu > 0)
    st.counters["MPix/s_cpu"] = benchmark::Counter(double(st.iterations()) * w * h / 1e6 / deliveryCpu);
}

// Largest size of each built model, then the largest sensor of the table.
void Sizes8(benchmark::internal::Benchmark* b) {
  b->ArgNames({"w", "h", "workers"});
  for (auto [w, h] : {std::pair{1280, 1024}, {2048, 1536}, {2592, 1944}, {4000, 3000}})
    for (int workers : {0, 1, 3}) b->Args({w, h, workers});
  b->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
}
void Sizes16(benchmark::internal::Benchmark* b) {
  b->ArgNames({"w", "h", "workers"});
  for (int workers : {0, 1, 3}) b->Args({4000, 3000, workers});
  b->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
}

// The quality demosaics in the live view of the largest sensor: 7 frames a
// second is what its camera streams.
void SizesQuality(benchmark::internal::Benchmark* b) {
  b->ArgNames({"w", "h", "workers"});
  for (int workers : {0, 3}) b->Args({4000, 3000, workers});
  b->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
}

}  // namespace

BENCHMARK(BM_Frame<uint8_t, 1>)->Name("Frame8_Vng")->Apply(SizesQuality);
BENCHMARK(BM_Frame<uint8_t, 2>)->Name("Frame8_Ppg")->Apply(SizesQuality);
BENCHMARK(BM_Frame<uint8_t, 3>)->Name("Frame8_Ahd")->Apply(SizesQuality);
BENCHMARK(BM_Frame<uint16_t, 1>)->Name("Frame16_12bit_Vng")->Apply(SizesQuality);
BENCHMARK(BM_Frame<uint16_t, 2>)->Name("Frame16_12bit_Ppg")->Apply(SizesQuality);
BENCHMARK(BM_Frame<uint16_t, 3>)->Name("Frame16_12bit_Ahd")->Apply(SizesQuality);
BENCHMARK(BM_Frame<uint8_t>)->Name("Frame8")->Apply(Sizes8);
BENCHMARK(BM_Frame<uint16_t>)->Name("Frame16_12bit")->Apply(Sizes16);
