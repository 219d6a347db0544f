// The thumbnail browser's worker over a folder of 1,000 pictures (JPEG, PNG,
// TIFF and FITS, 640 x 480 to 4000 x 3000), beside a plain loop of
// cv::imread + cv::resize (INTER_AREA) to the 96 x 96 box over the same
// files (FITS through our reader), single-threaded like the worker.
//
// Counters, in seconds: the time to fill the first screen (the visible
// cells of a 1024 x 768 view) and every thumbnail, with a cold cache and a
// warm one; the loop's time for all files and for as many files as the
// first screen holds; their ratios; and the 95th percentile of how long a
// UI thread waited for the list lock (taken every 5 ms during the cold run).
// The worker, which runs at idle priority in the program, is put back to
// normal scheduling here (on a busy machine idle priority would measure the
// other programs); the *_cpu_s counters give the processor time spent on
// the thumbnails (the worker's decoding and cache work) and by the loop,
// which compare the work itself when the machine is loaded.
// The folder is made once under $TMPDIR and kept for later runs.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "app/view/engine/browse_context.h"
#include "app/view/engine/fits_file.h"
#include "app/view/engine/thumb_image.h"
#include "platform/pixstore/pixstore.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kFiles = 1000;

fs::path Folder() {
  const char* tmp = std::getenv("TMPDIR");
  return fs::path(tmp && *tmp ? tmp : "/tmp") / "cx-browse-bench-1000";
}

// A picture with gradients and noise, so codecs see realistic content.
PackedDib* Picture(int w, int h, int seed) {
  PackedDib* dib = CreateDib(w, h, 24);
  std::mt19937 rng(seed);
  const uint64_t stride = DibStride(w, 24);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = DibBits(dib) + stride * y;
    for (int x = 0; x < w; ++x) {
      const int n = int(rng() & 15);
      row[3 * x] = uint8_t((x * 255 / w + n) & 255);
      row[3 * x + 1] = uint8_t((y * 255 / h + n) & 255);
      row[3 * x + 2] = uint8_t(((x + y) * 128 / (w + h) + seed * 7) & 255);
    }
  }
  return dib;
}

std::vector<std::string> MakeFolder() {
  const fs::path dir = Folder();
  const char* ext[] = {"jpg", "png", "tif", "fits"};
  const int sizes[][2] = {{640, 480}, {1024, 768}, {1600, 1200}, {2592, 1944}, {4000, 3000}};
  std::vector<std::string> files;
  fs::create_directories(dir);
  for (int i = 0; i < kFiles; ++i) {
    // Mostly JPEG (as from cameras), a share of each other format.
    const int kind = i % 10 < 7 ? 0 : 1 + i % 3;
    const int* size = sizes[(i * 7) % 5];
    char name[64];
    std::snprintf(name, sizeof name, "pic%04d.%s", i, ext[kind]);
    const fs::path p = dir / name;
    files.push_back(p.string());
    if (fs::exists(p)) continue;
    PackedDib* dib = Picture(size[0], size[1], i);
    if (kind == 3) {
      WriteFitsImage(p, dib, 1.0, "bench", 0, 0, 1);
    } else {
      ImageOptions o{};
      Pixstore_Save(p.c_str(), dib, &o);
    }
    std::free(dib);
  }
  return files;
}

const std::vector<std::string>& Files() {
  static const std::vector<std::string> files = MakeFolder();
  return files;
}

// The cells of a 1024 x 768 view at 96 dpi.
int FirstScreenCells() {
  const BrowseMetrics m;
  const BrowseLayout l = LayoutBrowseGrid(kFiles, m, true, 1024, 768, false, false, 16, 16, nullptr);
  return l.columns * ((768 + l.cellHeight - 1) / l.cellHeight);
}

// One pass of the worker: seconds to the first screen and to the end, and
// the UI's lock waits.
struct PassTimes {
  double firstScreen = 0, all = 0, lockP95Ms = 0, cpu = 0;
};

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

PassTimes RunPass(const fs::path& cacheDir, bool measureLock) {
  std::mutex m;
  std::condition_variable cv;
  int ready = 0;
  bool complete = false;
  const int screen = FirstScreenCells();
  Clock::time_point t0, tScreen{}, tAll{};
  BrowseContext::Hooks hooks;
  hooks.formatEnabled = [](const std::string&) { return true; };
  hooks.itemReady = [&](uint64_t) {
    std::lock_guard<std::mutex> lk(m);
    if (++ready == screen) tScreen = Clock::now();
  };
  hooks.passComplete = [&] {
    std::lock_guard<std::mutex> lk(m);
    tAll = Clock::now();
    complete = true;
    cv.notify_all();
  };
  ThumbCache cache(cacheDir);
  cache.Prepare();
  double cpu = 0;  // worker thread only
  hooks.decode = [&](const std::string& source) {
    // The worker runs at idle priority, which on a shared machine measures
    // the other programs rather than the thumbnails: here it competes on
    // the loop's terms.
    thread_local bool normal = false;
    if (!normal) {
      sched_param param{};
      pthread_setschedparam(pthread_self(), SCHED_OTHER, &param);
      normal = true;
    }
    const double c0 = ThreadCpuSeconds();
    DecodedSource d = DecodeSource(source, true, &cache);
    cpu += ThreadCpuSeconds() - c0;
    return d;
  };
  BrowseContext ctx(hooks, cache, true);
  ctx.Start();
  std::vector<double> waits;
  std::atomic<bool> stop{false};
  std::thread ui;
  t0 = Clock::now();
  ctx.Reload(Folder().string() + "/", kSortName, false);
  ctx.Resume(0);
  if (measureLock) {
    ui = std::thread([&] {
      while (!stop) {
        const auto a = Clock::now();
        { auto lk = ctx.LockList(); }
        waits.push_back(std::chrono::duration<double, std::milli>(Clock::now() - a).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }
  {
    std::unique_lock<std::mutex> lk(m);
    cv.wait(lk, [&] { return complete; });
  }
  stop = true;
  if (ui.joinable()) ui.join();
  PassTimes t;
  t.cpu = cpu;
  t.all = std::chrono::duration<double>(tAll - t0).count();
  t.firstScreen = std::chrono::duration<double>((tScreen == Clock::time_point{} ? tAll : tScreen) - t0).count();
  if (!waits.empty()) {
    std::sort(waits.begin(), waits.end());
    t.lockP95Ms = waits[waits.size() * 95 / 100];
  }
  return t;
}

// The loop: decode every file whole and resize it into the box.
double PeerSeconds(size_t count, double* cpu = nullptr) {
  const auto t0 = Clock::now();
  const double c0 = ThreadCpuSeconds();
  const auto& files = Files();
  for (size_t i = 0; i < count && i < files.size(); ++i) {
    cv::Mat img;
    if (files[i].size() > 5 && files[i].compare(files[i].size() - 5, 5, ".fits") == 0) {
      PackedDib* dib = ReadFitsImage(files[i]);
      if (!dib) continue;
      const cv::Mat rows(dib->biHeight, dib->biWidth, CV_8UC3, DibBits(dib), DibStride(dib->biWidth, 24));
      cv::flip(rows, img, 0);
      std::free(dib);
    } else {
      img = cv::imread(files[i], cv::IMREAD_COLOR);
    }
    if (img.empty()) continue;
    const ThumbSize s = FitIntoBox(img.cols, img.rows, 96, 96);
    cv::Mat out;
    cv::resize(img, out, cv::Size(s.width, s.height), 0, 0, cv::INTER_AREA);
    benchmark::DoNotOptimize(out.data);
  }
  if (cpu) *cpu = ThreadCpuSeconds() - c0;
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

void BM_BrowseFolder(benchmark::State& state) {
  cv::setNumThreads(1);
  Files();
  const fs::path cacheDir = Folder().parent_path() / "cx-browse-bench-cache";
  PassTimes cold, warm;
  double peerAll = 0, peerScreen = 0, peerCpu = 0;
  for (auto _ : state) {
    fs::remove_all(cacheDir);
    cold = RunPass(cacheDir, true);
    warm = RunPass(cacheDir, false);
    peerAll = PeerSeconds(kFiles, &peerCpu);
    peerScreen = PeerSeconds(size_t(FirstScreenCells()));
  }
  state.counters["cold_first_s"] = cold.firstScreen;
  state.counters["cold_all_s"] = cold.all;
  state.counters["warm_all_s"] = warm.all;
  state.counters["peer_all_s"] = peerAll;
  state.counters["peer_first_s"] = peerScreen;
  state.counters["cold_all/peer"] = cold.all / peerAll;
  state.counters["cold_first/peer"] = cold.firstScreen / peerScreen;
  state.counters["warm/cold"] = warm.all / cold.all;
  state.counters["ui_lock_p95_ms"] = cold.lockP95Ms;
  state.counters["cold_cpu_s"] = cold.cpu;
  state.counters["warm_cpu_s"] = warm.cpu;
  state.counters["peer_cpu_s"] = peerCpu;
  state.counters["cold_cpu/peer"] = cold.cpu / peerCpu;
}
BENCHMARK(BM_BrowseFolder)->Iterations(1)->Unit(benchmark::kSecond);

// Where the time goes: one format and size at a time, the worker's decoding
// (no cache) beside the loop's, processor seconds per file.
void BM_ThumbnailOneFormat(benchmark::State& state) {
  cv::setNumThreads(1);
  const char* ext[] = {".jpg", ".png", ".tif", ".fits"};
  const std::string want = ext[state.range(0)];
  const int* size = nullptr;
  const int sizes[][2] = {{640, 480}, {1024, 768}, {1600, 1200}, {2592, 1944}, {4000, 3000}};
  size = sizes[state.range(1)];
  std::vector<std::string> files;
  const auto& all = Files();
  for (size_t i = 0; i < all.size() && files.size() < 6; ++i) {
    const int* s = sizes[(i * 7) % 5];
    if (s == size && all[i].size() > want.size() && all[i].compare(all[i].size() - want.size(), want.size(), want) == 0)
      files.push_back(all[i]);
  }
  double ours = 0, peer = 0;
  for (auto _ : state) {
    const double c0 = ThreadCpuSeconds();
    for (const std::string& f : files) benchmark::DoNotOptimize(DecodeSource(f, true, nullptr).thumbs.large.data());
    const double c1 = ThreadCpuSeconds();
    for (const std::string& f : files) {
      cv::Mat img;
      if (want == ".fits") {
        PackedDib* dib = ReadFitsImage(f);
        if (!dib) continue;
        const cv::Mat rows(dib->biHeight, dib->biWidth, CV_8UC3, DibBits(dib), DibStride(dib->biWidth, 24));
        cv::flip(rows, img, 0);
        std::free(dib);
      } else {
        img = cv::imread(f, cv::IMREAD_COLOR);
      }
      const ThumbSize t = FitIntoBox(img.cols, img.rows, 96, 96);
      cv::Mat out;
      cv::resize(img, out, cv::Size(t.width, t.height), 0, 0, cv::INTER_AREA);
      benchmark::DoNotOptimize(out.data);
    }
    ours += c1 - c0;
    peer += ThreadCpuSeconds() - c1;
  }
  const double n = double(files.size()) * double(state.iterations());
  state.counters["ours_ms"] = 1000 * ours / n;
  state.counters["peer_ms"] = 1000 * peer / n;
  state.counters["ours/peer"] = ours / peer;
}
BENCHMARK(BM_ThumbnailOneFormat)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 4}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
