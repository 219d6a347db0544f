// SER recording throughput: frames handed to the engine's SER writer and
// written to a file in /dev/shm (tmpfs), so the figure is the writer's own
// cost, not a disk's. Each iteration records one file of kFrames frames
// (open, frames, time stamps, header) and removes it.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/framix/frame_writer.h"

namespace {

constexpr int kFrames = 32;

std::filesystem::path BenchFile() {
  return std::filesystem::path("/dev/shm") / ("framix-ser-bench-" + std::to_string(::getpid()) + ".ser");
}

// Raw sensor frames: args are width, height, bits a sample.
void BM_SerRaw(benchmark::State& state) {
  framix::RawFrame raw;
  raw.width = int(state.range(0));
  raw.height = int(state.range(1));
  raw.bits = int(state.range(2));
  raw.fourcc = 0x42474752;
  raw.data.assign(size_t(raw.width) * raw.height * (raw.bits > 8 ? 2 : 1), 0x5A);
  const auto path = BenchFile();
  for (auto _ : state) {
    HRESULT hr = E_FAIL;
    auto writer = framix::CreateSerWriter(path, true, "bench", &hr);
    if (!writer) {
      state.SkipWithError("cannot create the file in /dev/shm");
      break;
    }
    framix::RecordInput in;
    in.raw = &raw;
    for (int i = 0; i < kFrames; ++i) {
      raw.arrivalNs = i + 1;
      if (FAILED(writer->Write(in))) {
        state.SkipWithError("write failed");
        break;
      }
    }
    writer->Finish();
  }
  std::filesystem::remove(path);
  state.SetBytesProcessed(int64_t(state.iterations()) * kFrames * int64_t(raw.data.size()));
}
BENCHMARK(BM_SerRaw)->Args({1920, 1080, 8})->Args({1920, 1080, 12})->Args({4000, 3000, 8})->Args({4000, 3000, 12})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

// Colour frames (RGB from the display buffer, stored as BGR).
void BM_SerColour(benchmark::State& state) {
  const int w = int(state.range(0)), h = int(state.range(1));
  std::vector<uint8_t> rgb(size_t(w) * h * 3, 0x33);
  const auto path = BenchFile();
  for (auto _ : state) {
    HRESULT hr = E_FAIL;
    auto writer = framix::CreateSerWriter(path, false, "bench", &hr);
    if (!writer) {
      state.SkipWithError("cannot create the file in /dev/shm");
      break;
    }
    framix::RecordInput in;
    in.rgb = rgb.data();
    in.width = w;
    in.height = h;
    for (int i = 0; i < kFrames; ++i) writer->Write(in);
    writer->Finish();
  }
  std::filesystem::remove(path);
  state.SetBytesProcessed(int64_t(state.iterations()) * kFrames * int64_t(rgb.size()));
}
BENCHMARK(BM_SerColour)->Args({1920, 1080})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
