// Simulated cameras streamed into a live window for a fixed time: the VarnC
// at its largest and at its fastest resolution, the TrelkA at 1920 x 1080
// and the TrelkB at 4000 x 3000. Reported: frames the camera delivered,
// frames painted, frames dropped (replaced before a paint), and the delay
// from a frame's arrival in the engine to its paint (median and 95th
// percentile). Runs on a private Xvfb display when there is no display.
// VEXOLAR_SIM may name other cameras; the arguments are (camera position in
// the camera list, 0 largest / 1 smallest resolution).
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
#include <string>
#include <vector>

#include "bench/support/bench_toolkit.h"
#include "bench/support/own_display.h"
#include "app/services/camera_list.h"
#include "app/services/exml_config.h"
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
  int camera = -1;  // position of the open camera in the camera list
};

World& TheWorld() {
  static World world = [] {
    World w;
    StartBenchToolkit("bench_live_view");
    setenv("VEXOLAR_SIM", "6510,4008,4002", 0);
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
    return w;
  }();
  return world;
}

FramixHandle LiveHandle(World& w) {
  w.live = dynamic_cast<CScopeFrame*>(w.main->liveFrame);
  return w.live && w.live->HasCaptureSession() ? w.live->live->captureHandle : 0;
}

// Opens the camera at `position` of the camera list in a live window. A
// running camera keeps its window, so the window of another camera is
// closed first.
bool OpenCamera(World& w, int position) {
  if (w.camera == position && LiveHandle(w)) return true;
  if (position < 0 || size_t(position) >= AppDeviceList().Count()) return false;
  const FramixHandle old = LiveHandle(w);
  if (w.main->liveFrame) {
    w.main->liveFrame->Close(true);
    for (int i = 0; i < 500 && w.main->liveFrame; ++i) Pump(std::chrono::milliseconds(10));
  }
  wxCommandEvent pick(wxEVT_MENU, kCameraListFirstCommand + position);
  w.main->GetEventHandler()->ProcessEvent(pick);
  for (int i = 0; i < 1000; ++i) {
    Pump(std::chrono::milliseconds(10));
    const FramixHandle h = LiveHandle(w);
    if (h && h != old) {
      w.camera = position;
      return true;
    }
  }
  return false;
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
  if (!OpenCamera(w, static_cast<int>(state.range(0)))) {
    state.SkipWithError("no live session with the simulated camera");
    return;
  }
  const FramixHandle h = LiveHandle(w);
  int width = 0, height = 0;
  const int index = PickResolution(h, static_cast<int>(state.range(1)), &width, &height);
  if (index < 0) {
    state.SkipWithError("the camera lists no resolution");
    return;
  }
  state.SetLabel(std::to_string(width) + "x" + std::to_string(height));
  framix_set_esize(h, static_cast<uint32_t>(index), 0);
  // The preview restarts at the new size: wait for its frames to be painted.
  for (int i = 0; i < 100; ++i) {
    Pump(std::chrono::milliseconds(100));
    int vw = 0, vh = 0;
    FramixFrameStats s{};
    framix_get_stats(h, &s);
    if (i >= 15 && SUCCEEDED(framix_video_size(h, &vw, &vh)) && vw == width && vh == height && s.painted > 0) break;
  }
  for (auto _ : state) {
    FramixFrameStats before{}, after{};
    framix_get_stats(h, &before);
    g_delaysMs.clear();
    // At least 3 s, and long enough for a slow camera to deliver 20 frames
    // (12 s at most), so the delay figures rest on more than a few paints.
    const auto start = std::chrono::steady_clock::now();
    double seconds = 0;
    do {
      Pump(std::chrono::milliseconds(500));
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      framix_get_stats(h, &after);
    } while (seconds < 3 || (after.delivered - before.delivered < 20 && seconds < 12));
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
    state.counters["seconds"] = seconds;
  }
}
// VarnC largest and fastest, TrelkA 1920 x 1080, TrelkB 4000 x 3000.
BENCHMARK(BM_LiveView)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({2, 0})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // The engine and windows go with the process.
  RunWindowBenchmarks(argc, argv, CX_SOURCE_DIR, [] { framix_fini(); });
}
