// A simulated camera streamed into a live window for a fixed time, at its
// largest and at its fastest resolution: frames the camera delivered, frames
// painted, frames dropped (replaced before a paint), and the delay from a
// frame's arrival in the engine to its paint (median and 95th percentile).
// Runs on a private Xvfb display when there is no display.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/aui/auibook.h>
#include <wx/evtloop.h>
#include <wx/utils.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "app/shell/engine/capture/camera_list.h"
#include "app/shell/engine/exml_config.h"
#include "app/shell/ui/main_frame.h"
#include "app/view/ui/live_frame.h"
#include "app/view/ui/scope_frame.h"
#include "platform/ui/window_message.h"

namespace {

std::vector<double> g_delaysMs;

int64_t NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void MeasuringPainter(void*, void* dc, const RECT* dest, const FramixFrameView* frame) {
  PaintFramixFrame(dc, dest, frame);
  if (frame && frame->sequence) g_delaysMs.push_back(double(NowNs() - frame->arrivalNs) / 1e6);
}

void Pump(std::chrono::milliseconds span) {
  const auto end = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < end) {
    while (wxTheApp->Pending()) wxTheApp->Dispatch();
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
    wxYield();
    usleep(500);
  }
}

struct World {
  CMainFrame* main = nullptr;
  CScopeFrame* live = nullptr;
  long engine = -1;
};

World& TheWorld() {
  static World world = [] {
    World w;
    static int argc = 1;
    static char name[] = "bench_live_view";
    static char* argv[] = {name, nullptr};
    wxApp::SetInstance(new wxApp);
    wxEntryStart(argc, argv);
    wxTheApp->CallOnInit();
    setenv("VEXOLAR_SIM", "6510", 0);
    InstallLiveWindows();
    framix_put_painter(&MeasuringPainter, nullptr);
    w.main = new CMainFrame;
    ExmlConfig config;
    config.appName = "Corvalux";
    config.companyName = "Benchco";
    MainFrameSettings s = MainFrameSettings::FromConfig(config);
    w.main->LoadFrame(128, s, [&](CMainFrame& f) { w.engine = StartCaptureEngine(f, config); });
    w.main->SetSize(1600, 1200);
    w.main->Show();
    EnumerateCameras();
    if (AppDeviceList().Count() == 0) std::fprintf(stderr, "no camera listed (engine %ld)\n", w.engine);
    wxCommandEvent pick(wxEVT_MENU, kCameraListFirstCommand);
    w.main->GetEventHandler()->ProcessEvent(pick);
    for (int i = 0; i < 500 && !(w.live && w.live->HasCaptureSession()); ++i) {
      Pump(std::chrono::milliseconds(10));
      w.live = dynamic_cast<CScopeFrame*>(w.main->liveFrame);
    }
    return w;
  }();
  return world;
}

// Resolution index of the largest (0) or the smallest, fastest (1) size.
int PickResolution(FramixHandle h, int which, int* width, int* height) {
  VideoFormatCaps* list = nullptr;
  const int n = framix_get_capability(h, &list);
  int best = -1;
  for (int i = 0; i < n; ++i) {
    const int64_t area = int64_t(list[i].width) * list[i].height;
    const int64_t bestArea = best < 0 ? 0 : int64_t(list[best].width) * list[best].height;
    if (best < 0 || (which == 0 ? area > bestArea : area < bestArea)) best = i;
  }
  if (best >= 0) *width = list[best].width, *height = list[best].height;
  framix_free_capability(list);
  return best;
}

void BM_LiveView(benchmark::State& state) {
  World& w = TheWorld();
  if (!w.live || !w.live->HasCaptureSession()) {
    state.SkipWithError("no live session with the simulated camera");
    return;
  }
  const FramixHandle h = w.live->live->captureHandle;
  int width = 0, height = 0;
  const int index = PickResolution(h, static_cast<int>(state.range(0)), &width, &height);
  if (index < 0) {
    state.SkipWithError("the camera lists no resolution");
    return;
  }
  framix_set_esize(h, static_cast<uint32_t>(index), 0);
  Pump(std::chrono::milliseconds(1500));  // the preview restarts at the new size
  for (auto _ : state) {
    FramixFrameStats before{}, after{};
    framix_get_stats(h, &before);
    g_delaysMs.clear();
    const auto start = std::chrono::steady_clock::now();
    Pump(std::chrono::milliseconds(3000));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    framix_get_stats(h, &after);
    std::vector<double> delays = g_delaysMs;
    std::sort(delays.begin(), delays.end());
    const auto at = [&](double q) { return delays.empty() ? 0.0 : delays[size_t(q * double(delays.size() - 1))]; };
    state.counters["width"] = width;
    state.counters["height"] = height;
    state.counters["delivered_fps"] = double(after.delivered - before.delivered) / seconds;
    state.counters["painted_fps"] = double(after.painted - before.painted) / seconds;
    state.counters["dropped_fps"] = double(after.dropped - before.dropped) / seconds;
    state.counters["delay_median_ms"] = at(0.5);
    state.counters["delay_p95_ms"] = at(0.95);
  }
}
BENCHMARK(BM_LiveView)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // A display of its own when there is none.
  if (!std::getenv("DISPLAY") && !std::getenv("CX_BENCH_XVFB")) {
    setenv("CX_BENCH_XVFB", "1", 1);
    std::vector<char*> args;
    std::string script = std::string(CX_SOURCE_DIR) + "/tools/xvfb-exec.sh";
    args.push_back(script.data());
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    execv(script.c_str(), args.data());
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The engine and windows go with the process.
  framix_fini();
  _exit(0);
}
