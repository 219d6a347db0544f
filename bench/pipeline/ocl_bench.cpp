// The OpenCL path beside the CPU path on the same raw frames (defaults,
// bilinear demosaic, delivery as RGB24 on the CPU and RGBA into a target
// from the device), with the histogram off and on: ProcessFrame with 0 and 3
// workers, the raw upload plus ProcessFrameOcl on the machine's OpenCL CPU
// device, and the kernel run with its map of the target alone. The kernel
// build is timed apart, and OpenCV's own OpenCL Bayer conversion (cv::UMat)
// on the same device is the reference.
// Rates are frames and megapixels per second of wall time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/ocl.hpp>
#include <opencv2/imgproc.hpp>

#include "sdk/pipeline/demosaic.h"
#include "sdk/pipeline/image_pipeline.h"
#include "sdk/pipeline/ocl_pipeline.h"

namespace {

cl_device_id CpuDevice() {
  cl_uint n = 0;
  if (!InitOpenCl() || clGetPlatformIDs(0, nullptr, &n) != CL_SUCCESS || n == 0) return nullptr;
  std::vector<cl_platform_id> platforms(n);
  clGetPlatformIDs(n, platforms.data(), nullptr);
  for (cl_platform_id pl : platforms) {
    cl_device_id d = nullptr;
    cl_uint m = 0;
    if (clGetDeviceIDs(pl, CL_DEVICE_TYPE_CPU, 1, &d, &m) == CL_SUCCESS && m > 0) return d;
  }
  return nullptr;
}

PipelinePtr MakePipeline(int w, int h, int bits) {
  PipelineCreateArgs a;
  a.outputWidth = a.frameWidth = a.sensorWidth = w;
  a.outputHeight = a.frameHeight = a.sensorHeight = h;
  a.sensorBits = static_cast<uint8_t>(bits);
  a.highBitDepth = bits > 8;
  PipelinePtr p(ImagePipeline::Create(bits > 8 ? PipelineDepth::Bits16 : PipelineDepth::Bits8, a));
  p->bayerPhase = kPhaseRGGB;
  return p;
}

std::vector<uint8_t> RawFrame(int w, int h, int bits) {
  std::mt19937 rng(5);
  const int max = (1 << bits) - 1;
  std::vector<uint8_t> v(size_t(w) * h * (bits > 8 ? 2 : 1));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int s = std::min(max, (x * max) / w / 2 + (y * max) / h / 3 + int(rng() % (max / 8 + 1)));
      if (bits > 8) {
        const uint16_t u = uint16_t(s);
        std::memcpy(&v[2 * (size_t(y) * w + x)], &u, 2);
      } else {
        v[size_t(y) * w + x] = uint8_t(s);
      }
    }
  return v;
}

void Histogram(const float*, const float*, const float*, const float*, void*) {}

void SetRates(benchmark::State& st, int w, int h) {
  st.counters["frames/s"] = benchmark::Counter(double(st.iterations()), benchmark::Counter::kIsRate);
  st.counters["MPix/s"] = benchmark::Counter(double(st.iterations()) * w * h / 1e6, benchmark::Counter::kIsRate);
}

// Arguments: width, height, bits, workers (CPU only), histogram.
void BM_CpuFrame(benchmark::State& st) {
  const int w = int(st.range(0)), h = int(st.range(1)), bits = int(st.range(2)), workers = int(st.range(3));
  const bool hist = st.range(4) != 0;
  PipelinePtr p = MakePipeline(w, h, bits);
  if (workers > 0) ImagePipeline::Start(p.get(), nullptr, 8);
  if (int(p->workerCount) != workers) {
    st.SkipWithError("workers not available");
    return;
  }
  p->histogramCallback = &Histogram;
  const auto raw = RawFrame(w, h, bits);
  auto work = raw;
  std::vector<uint8_t> out(size_t(DibStride(w, 24)) * h);
  for (auto _ : st) {
    std::memcpy(work.data(), raw.data(), raw.size());
    if (hist) p->histogramMode = 1;
    ImagePipeline::ProcessFrame(p.get(), work.data(), out.data(), nullptr);
  }
  SetRates(st, w, h);
}

void BM_OclFrame(benchmark::State& st) {
  const int w = int(st.range(0)), h = int(st.range(1)), bits = int(st.range(2));
  const bool hist = st.range(4) != 0;
  cl_device_id device = CpuDevice();
  if (!device) {
    st.SkipWithError("no OpenCL CPU device");
    return;
  }
  PipelinePtr p = MakePipeline(w, h, bits);
  std::vector<uint8_t> pixels(size_t(w) * 4 * h);
  VexolarOclTarget target{w, h, 4 * w, pixels.data()};
  uint8_t record[16];
  std::memcpy(record, &device, 8);
  const VexolarOclTarget* t = &target;
  std::memcpy(record + 8, &t, 8);
  ImagePipeline::Start(p.get(), record, 8);
  if (!p->oclActive) {
    st.SkipWithError("the OpenCL path did not come up");
    return;
  }
  p->histogramCallback = &Histogram;
  const auto raw = RawFrame(w, h, bits);
  void* buffer = ImagePipeline::OclRawBuffer(p.get(), 0);
  const RegionRect whole{0, 0, w, h};
  // The runtime compiles the kernel for its work-group size at the first
  // launch: one frame before the timing.
  ImagePipeline::UploadOclRaw(p.get(), buffer, raw.data(), w, h);
  p->histogramMode = 1;
  ImagePipeline::ProcessFrameOcl(p.get(), buffer, &whole);
  for (auto _ : st) {
    if (hist) p->histogramMode = 1;
    ImagePipeline::UploadOclRaw(p.get(), buffer, raw.data(), w, h);
    if (!ImagePipeline::ProcessFrameOcl(p.get(), buffer, &whole)) {
      st.SkipWithError("kernel run failed");
      return;
    }
  }
  SetRates(st, w, h);
}

// The kernel with its map of the target alone, on a raw frame already on
// the device (no upload, no table check): what the device itself costs.
void BM_OclRun(benchmark::State& st) {
  const int w = int(st.range(0)), h = int(st.range(1)), bits = int(st.range(2));
  const bool hist = st.range(4) != 0;
  cl_device_id device = CpuDevice();
  if (!device) {
    st.SkipWithError("no OpenCL CPU device");
    return;
  }
  std::vector<uint8_t> pixels(size_t(w) * 4 * h);
  VexolarOclTarget target{w, h, 4 * w, pixels.data()};
  uint8_t record[16];
  std::memcpy(record, &device, 8);
  const VexolarOclTarget* t = &target;
  std::memcpy(record + 8, &t, 8);
  OclPipeline ocl;
  if (!ocl.Create(record, bits, w, h, kFourccRGGB)) {
    st.SkipWithError("the OpenCL path did not come up");
    return;
  }
  const auto raw = RawFrame(w, h, bits);
  std::vector<uint32_t> stats(ocl.StatsSize() / 4 + 1);
  ocl.UploadRaw(ocl.RawBuffer(0), raw.data(), w, h);
  OclFrameParams f{};
  f.rect[2] = w;
  f.rect[3] = h;
  f.histogram = hist ? 1 : 0;
  if (bits > 8) f.extra |= kOclClamp;
  ocl.RunFrame(ocl.RawBuffer(0), stats.data(), f);
  for (auto _ : st) {
    if (!ocl.RunFrame(ocl.RawBuffer(0), stats.data(), f)) {
      st.SkipWithError("kernel run failed");
      return;
    }
  }
  st.SetLabel("bands of " + std::to_string(ocl.BandRows()) + " rows" +
              (ocl.LocalHistogram() ? ", local histogram" : "") + (ocl.RowPasses() ? ", row passes" : ""));
  SetRates(st, w, h);
}

// Context, buffers and the kernel build, without the runtime's cache.
void BM_OclBuild(benchmark::State& st) {
  const int bits = int(st.range(0));
  setenv("POCL_KERNEL_CACHE", "0", 1);
  cl_device_id device = CpuDevice();
  if (!device) {
    st.SkipWithError("no OpenCL CPU device");
    return;
  }
  std::vector<uint8_t> pixels(64 * 4 * 64);
  VexolarOclTarget target{64, 64, 256, pixels.data()};
  uint8_t record[16];
  std::memcpy(record, &device, 8);
  const VexolarOclTarget* t = &target;
  std::memcpy(record + 8, &t, 8);
  for (auto _ : st) {
    OclPipeline ocl;
    if (!ocl.Create(record, bits, 64, 64, kFourccRGGB)) {
      st.SkipWithError("build failed");
      return;
    }
  }
}

// OpenCV's OpenCL demosaic on the same device: upload, conversion, download.
void BM_CvUMatBayer(benchmark::State& st) {
  const int w = int(st.range(0)), h = int(st.range(1)), bits = int(st.range(2));
  if (!cv::ocl::haveOpenCL()) {
    st.SkipWithError("OpenCV has no OpenCL");
    return;
  }
  cv::ocl::setUseOpenCL(true);
  auto raw = RawFrame(w, h, bits);
  cv::Mat in(h, w, bits > 8 ? CV_16UC1 : CV_8UC1, raw.data());
  cv::Mat out;
  {
    // The first conversion builds OpenCV's kernel.
    cv::UMat u = in.getUMat(cv::ACCESS_READ), rgb;
    cv::cvtColor(u, rgb, cv::COLOR_BayerRG2BGR);
    rgb.copyTo(out);
  }
  for (auto _ : st) {
    cv::UMat u = in.getUMat(cv::ACCESS_READ);
    cv::UMat rgb;
    cv::cvtColor(u, rgb, cv::COLOR_BayerRG2BGR);
    rgb.copyTo(out);
  }
  st.SetLabel(cv::ocl::Device::getDefault().name());
  SetRates(st, w, h);
}

void Frames(benchmark::internal::Benchmark* b, bool cpu) {
  // TrelkA 8-bit, DuskoA 12-bit, TrelkB 8- and 12-bit.
  const int sizes[4][3] = {{2048, 1536, 8}, {1920, 1080, 12}, {4000, 3000, 8}, {4000, 3000, 12}};
  for (const auto& s : sizes)
    for (int hist : {0, 1}) {
      if (cpu) {
        for (int workers : {0, 3}) b->Args({s[0], s[1], s[2], workers, hist});
      } else {
        b->Args({s[0], s[1], s[2], 0, hist});
      }
    }
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

BENCHMARK(BM_CpuFrame)->Apply([](benchmark::internal::Benchmark* b) { Frames(b, true); });
BENCHMARK(BM_OclFrame)->Apply([](benchmark::internal::Benchmark* b) { Frames(b, false); });
BENCHMARK(BM_OclRun)->Apply([](benchmark::internal::Benchmark* b) { Frames(b, false); });
BENCHMARK(BM_OclBuild)->Arg(8)->Arg(12)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CvUMatBayer)
    ->Args({2048, 1536, 8})
    ->Args({1920, 1080, 12})
    ->Args({4000, 3000, 8})
    ->Args({4000, 3000, 12})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char** argv) {
  // OpenCV picks its OpenCL device from this; the CPU device is the one the
  // OpenCL path runs on here.
  setenv("OPENCV_OPENCL_DEVICE", ":CPU:", 0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
