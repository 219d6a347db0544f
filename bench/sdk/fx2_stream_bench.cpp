// A simulated VarnC at full size (2592 x 1944) streaming in push mode, raw
// and processed: frames per second and CPU time per frame of the whole
// process (grab thread, delivery thread, pipeline workers). The simulated
// camera runs at its shortest frame period, so the rate is bounded by the
// host, not by the camera.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "include/vexolar.h"
#include "sdk/core/usb/sim/sim_camera.h"

namespace {

struct Counter {
  std::mutex m;
  std::condition_variable cv;
  uint64_t frames = 0;
};

void OnData(const void* image, const BITMAPINFOHEADER*, int isStill, void* ctx) {
  if (!image || isStill) return;
  auto* c = static_cast<Counter*>(ctx);
  std::lock_guard<std::mutex> lock(c->m);
  ++c->frames;
  c->cv.notify_all();
}

double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void StreamVarnC(benchmark::State& state) {
  const bool raw = state.range(0) != 0;
  setenv("VEXOLAR_SIM", "6510", 1);
  sim::Reset();
  HVexolar cam = Vexolar_Open(u"@0-6510");
  if (!cam) {
    state.SkipWithError("no simulated VarnC");
    return;
  }
  Counter counter;
  cam->put_eSize(0);
  cam->put_Option(VEXOLAR_OPTION_RAW, raw ? 1 : 0);
  cam->put_ExpoTime(294);  // the camera's shortest frame period
  if (Vexolar_StartPushMode(cam, &OnData, &counter) != S_OK) {
    state.SkipWithError("start failed");
    Vexolar_Close(cam);
    return;
  }
  // The first frame after the start is not part of the measurement.
  {
    std::unique_lock<std::mutex> lock(counter.m);
    counter.cv.wait_for(lock, std::chrono::seconds(10), [&] { return counter.frames > 0; });
  }
  uint64_t first = 0;
  {
    std::lock_guard<std::mutex> lock(counter.m);
    first = counter.frames;
  }
  const double cpu0 = ProcessCpuSeconds();
  uint64_t seen = first;
  bool stalled = false;
  for (auto _ : state) {
    std::unique_lock<std::mutex> lock(counter.m);
    if (!counter.cv.wait_for(lock, std::chrono::seconds(10), [&] { return counter.frames > seen; })) {
      stalled = true;
      break;
    }
    seen = counter.frames;
  }
  const double cpu = ProcessCpuSeconds() - cpu0;
  Vexolar_Stop(cam);
  Vexolar_Close(cam);
  sim::Reset();
  if (stalled) {
    state.SkipWithError("no frame within 10 s");
    return;
  }
  const double frames = static_cast<double>(seen - first);
  state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
  state.counters["cpu_ms_per_frame"] = frames > 0 ? 1000.0 * cpu / frames : 0.0;
  state.SetLabel(raw ? "raw" : "processed");
}

BENCHMARK(StreamVarnC)->Arg(1)->Arg(0)->ArgName("raw")->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
