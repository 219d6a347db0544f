// The live histograms of the astronomy edition: a simulated TrelkA streams
// 14-bit colour into the side bar's expanded levels panel and the live
// histogram pane.
//
// BM_LiveHistograms: the UI thread's CPU time per frame with the
// histograms on (levels panel expanded, pane shown and running) and off
// (panel collapsed, pane paused); the difference is the time histograms
// take, set against the frame period. Also the most messages that waited
// at once for the levels panel and for the pane.
//
// BM_PaneCurves: drawing the pane's three 16384-bin curves at the pane's
// size, as per-column extremes (the pane's way, the same picture) and as
// plain 16384-point polylines.
//
// Runs on a private Xvfb display when there is no display.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/evtloop.h>
#include <wx/utils.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <filesystem>
#include <string>
#include <vector>

#include "app/camera/ui/camera_pane.h"
#include "app/camera/ui/histogram_ctrl.h"
#include "app/camera/ui/histogram_pane.h"
#include "app/camera/ui/levels_panel.h"
#include "app/shell/engine/capture/camera_list.h"
#include "app/shell/engine/exml_config.h"
#include "app/shell/engine/sdk_libraries.h"
#include "app/shell/ui/main_frame.h"
#include "app/view/ui/live_frame.h"
#include "app/view/ui/scope_frame.h"
#include "bench/support/bench_toolkit.h"
#include "bench/support/own_display.h"
#include "platform/framix/framix.h"
#include "platform/paths/paths.h"
#include "platform/ui/window_message.h"

namespace {

void Pump(std::chrono::milliseconds span) {
  const auto end = std::chrono::steady_clock::now() + span;
  do {
    while (wxTheApp->Pending()) wxTheApp->Dispatch();
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
    wxYield();
    usleep(500);
  } while (std::chrono::steady_clock::now() < end);
}

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

struct World {
  CMainFrame* main = nullptr;
  CScopeFrame* live = nullptr;
  long engine = -1;
  bool ready = false;
  std::string why;
};

CCameraPane* SideBar(World& w) { return dynamic_cast<CCameraPane*>(w.main->FindPane(kCameraPaneId)); }
CHistogramPane* HistogramPane(World& w) { return dynamic_cast<CHistogramPane*>(w.main->FindPane(kHistogramPaneId)); }

World& TheWorld() {
  static World world = [] {
    World w;
    StartBenchToolkit("bench_camera_histograms");
    setenv("VEXOLAR_SIM", "4008", 1);
    InstallLiveWindows();
    InstallCameraPane();
    InstallHistogramPane();
    w.main = new CMainFrame;
    ExmlConfig config;
    config.appName = "Corvalux";
    config.companyName = "Benchco";
    config.astronomyEdition = true;
    MainFrameSettings s = MainFrameSettings::FromConfig(config);
    s.astronomy = true;
    s.registryKey = "HistogramBench\\Corvalux";
    w.main->LoadFrame(129, s, [&](CMainFrame& f) { w.engine = StartCaptureEngine(f, config); });
    w.main->SetSize(1400, 1000);
    w.main->Show();
    EnumerateCameras();
    SendWindowMessage(w.main, WM_REFRESH_CAMERA_LIST, 0, 1);
    std::string missing;
    const std::filesystem::path exeDir = paths::ExecutableDir().value_or(std::filesystem::path("."));
    LoadSdkLibraries(exeDir, "libvexolar.so", "", TheSdkLibraries(), &missing);
    w.main->ShowPane(kCameraPaneId);
    w.main->ShowPane(kHistogramPaneId);
    Pump(std::chrono::milliseconds(300));
    wxCommandEvent pick(wxEVT_MENU, kCameraListFirstCommand);
    w.main->GetEventHandler()->ProcessEvent(pick);
    for (int i = 0; i < 1000 && !w.live; ++i) {
      Pump(std::chrono::milliseconds(10));
      auto* live = dynamic_cast<CScopeFrame*>(w.main->liveFrame);
      if (live && live->HasCaptureSession()) w.live = live;
    }
    if (!w.live) {
      w.why = "no live session with the simulated TrelkA (engine " + std::to_string(w.engine) + ")";
      return w;
    }
    // 14 bits a sample, colour.
    auto* camera = static_cast<IVexolar*>(SideBar(w) ? SideBar(w)->Context().cameraObject : nullptr);
    if (!camera || FAILED(camera->put_Option(VEXOLAR_OPTION_BITDEPTH, 1))) {
      w.why = "the camera takes no deeper samples";
      return w;
    }
    Pump(std::chrono::milliseconds(1500));
    w.ready = true;
    return w;
  }();
  return world;
}

// Levels panel expanded and pane running (`on`), or collapsed and paused.
void Histograms(World& w, bool on) {
  CCameraPane* bar = SideBar(w);
  const int index = bar->GroupIndexOf(CameraPanel::Histogram);
  if (index >= 1 && bar->IsGroupCollapsed(index) == on) bar->ToggleGroup(index);
  CHistogramPane* pane = HistogramPane(w);
  if (pane->IsPaused() == on) {
    wxCommandEvent pause(wxEVT_TOOL, ID_HISTOGRAM_PAUSE);
    pane->ToolBar()->GetEventHandler()->ProcessEvent(pause);
  }
  Pump(std::chrono::milliseconds(500));
}

struct Span {
  double uiSeconds = 0;
  double seconds = 0;
  uint64_t frames = 0;
};

Span Stream(World& w, double seconds) {
  FramixFrameStats before{}, after{};
  framix_get_stats(w.live->live->captureHandle, &before);
  const double cpu0 = ThreadCpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  Pump(std::chrono::milliseconds(int(seconds * 1000)));
  Span s;
  s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  s.uiSeconds = ThreadCpuSeconds() - cpu0;
  framix_get_stats(w.live->live->captureHandle, &after);
  s.frames = after.delivered - before.delivered;
  return s;
}

void BM_LiveHistograms(benchmark::State& state) {
  World& w = TheWorld();
  if (!w.ready) {
    state.SkipWithError(w.why.c_str());
    return;
  }
  auto* levels = dynamic_cast<CCameraHistogramDlg*>(SideBar(w)->Panel(CameraPanel::Histogram));
  if (!levels) {
    state.SkipWithError("the side bar has no levels panel");
    return;
  }
  for (auto _ : state) {
    Histograms(w, false);
    const Span off = Stream(w, 4.0);
    Histograms(w, true);
    levels->Handoff()->mostPending = 0;
    LiveHistogramMostPending(true);
    const int shownBefore = HistogramPane(w)->BlocksShown();
    const Span on = Stream(w, 4.0);
    const int shown = HistogramPane(w)->BlocksShown() - shownBefore;
    const double perFrameOn = on.frames ? on.uiSeconds / double(on.frames) * 1e3 : 0;
    const double perFrameOff = off.frames ? off.uiSeconds / double(off.frames) * 1e3 : 0;
    const double period = on.frames ? on.seconds / double(on.frames) * 1e3 : 0;
    state.counters["fps"] = on.frames / on.seconds;
    state.counters["frame_period_ms"] = period;
    state.counters["ui_ms_per_frame_on"] = perFrameOn;
    state.counters["ui_ms_per_frame_off"] = perFrameOff;
    state.counters["histogram_ms_per_frame"] = perFrameOn - perFrameOff;
    state.counters["histogram_share_pct"] = period > 0 ? (perFrameOn - perFrameOff) / period * 100 : 0;
    state.counters["levels_most_pending"] = levels->Handoff()->mostPending;
    state.counters["pane_most_pending"] = LiveHistogramMostPending(false);
    state.counters["pane_blocks_shown"] = shown;
    state.counters["pane_bins"] = double(HistogramPane(w)->Control()->Channel(0).size());
  }
}
BENCHMARK(BM_LiveHistograms)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 14-bit colour histogram of a sky-like frame: most pixels dark, with
// noise in every bin.
std::vector<uint32_t> SkyChannel(uint32_t seed) {
  std::vector<uint32_t> counts(16384);
  uint32_t x = seed;
  for (size_t i = 0; i < counts.size(); ++i) {
    x = x * 1103515245u + 12345u;
    const double peak = 400000.0 / (1.0 + double(i) / 60.0);
    counts[i] = uint32_t(peak) + (x >> 22);
  }
  return counts;
}

// The UI thread's work for one frame's histograms, measured on its own:
// the levels panel's message and its graph drawn, the pane's message (16384
// bins a channel) and its curves drawn, each into a bitmap of the control's
// size. The camera keeps streaming meanwhile but hands its own histograms
// to nobody, so the stream's other work is not counted. The share is taken
// of the frame period the stream shows in the same run; at a few frames a
// second under load, the on/off difference of BM_LiveHistograms is noise.
void BM_HistogramMessageCost(benchmark::State& state) {
  World& w = TheWorld();
  if (!w.ready) {
    state.SkipWithError(w.why.c_str());
    return;
  }
  auto* levels = dynamic_cast<CCameraHistogramDlg*>(SideBar(w)->Panel(CameraPanel::Histogram));
  CHistogramPane* pane = HistogramPane(w);
  if (!levels || !pane) {
    state.SkipWithError("the side bar has no levels panel");
    return;
  }
  Histograms(w, true);
  const Span stream = Stream(w, 4.0);
  const double period = stream.frames ? stream.seconds / double(stream.frames) * 1e3 : 0;
  // The camera's own histograms go to nobody while the cost is measured.
  HistogramHandoff* h = levels->Handoff();
  WindowHandle levelsWindow = 0;
  {
    std::lock_guard<std::mutex> guard(h->lock);
    levelsWindow = h->window;
    h->window = 0;
  }
  wxCommandEvent pause(wxEVT_TOOL, ID_HISTOGRAM_PAUSE);
  pane->ToolBar()->GetEventHandler()->ProcessEvent(pause);
  Pump(std::chrono::milliseconds(300));

  HistogramSet set{};
  for (int t = 0; t < 4; ++t)
    for (int i = 0; i < 256; ++i) set.tables[t][i] = float(1.0 / (1.0 + i / 20.0) / 40.0 + (t * 7 + i) % 5 * 1e-4);
  const std::vector<uint32_t> channels[3] = {SkyChannel(1), SkyChannel(2), SkyChannel(3)};
  constexpr unsigned kFormat = 14;  // 14 bits a sample, colour
  const wxSize graphSize = levels->Graph()->GetClientSize(), paneSize = pane->Control()->GetClientSize();
  wxBitmap graphBitmap(wxSize(std::max(graphSize.x, 1), std::max(graphSize.y, 1)));
  wxBitmap paneBitmap(wxSize(std::max(paneSize.x, 1), std::max(paneSize.y, 1)));
  constexpr int kFrames = 100;
  double cpuMs = 0, levelsMs = 0;
  for (auto _ : state) {
    const double cpu0 = ThreadCpuSeconds();
    double levelsSeconds = 0;
    for (int f = 0; f < kFrames; ++f) {
      const double levels0 = ThreadCpuSeconds();
      {
        std::lock_guard<std::mutex> guard(h->lock);
        h->slots[0] = set;
        h->filled[0] = true;
        ++h->pending;
      }
      SendWindowMessage(levels, WM_CAMERA_HISTOGRAM, 0, 0);
      {
        wxMemoryDC dc(graphBitmap);
        levels->Graph()->Draw(dc, graphSize);
      }
      levelsSeconds += ThreadCpuSeconds() - levels0;
      // The block the camera thread would have made.
      auto* block = static_cast<uint32_t*>(std::malloc(3 * 16384 * sizeof(uint32_t)));
      for (int c = 0; c < 3; ++c) std::memcpy(block + c * 16384, channels[c].data(), 16384 * sizeof(uint32_t));
      SendWindowMessage(pane, WM_LIVE_HISTOGRAM, reinterpret_cast<uintptr_t>(block), kFormat);
      {
        wxMemoryDC dc(paneBitmap);
        pane->Control()->Draw(dc, paneSize);
      }
    }
    cpuMs = (ThreadCpuSeconds() - cpu0) * 1e3 / kFrames;
    levelsMs = levelsSeconds * 1e3 / kFrames;
  }
  {
    std::lock_guard<std::mutex> guard(h->lock);
    h->window = levelsWindow;
  }
  pane->ToolBar()->GetEventHandler()->ProcessEvent(pause);
  Pump(std::chrono::milliseconds(300));
  state.counters["frame_period_ms"] = period;
  state.counters["histogram_ms_per_frame"] = cpuMs;
  // Where the time goes: the levels panel's part, the pane's part, and the
  // sizes they draw at (the curves' cost grows with the width).
  state.counters["levels_ms_per_frame"] = levelsMs;
  state.counters["pane_ms_per_frame"] = cpuMs - levelsMs;
  state.counters["graph_width"] = graphSize.x;
  state.counters["pane_width"] = paneSize.x;
  state.counters["pane_height"] = paneSize.y;
  state.counters["histogram_share_pct"] = period > 0 ? cpuMs / period * 100 : 0;
  state.counters["share_at_30fps_pct"] = cpuMs / (1000.0 / 30) * 100;
}

void BM_PaneCurves(benchmark::State& state) {
  World& w = TheWorld();
  (void)w;  // the toolkit is up
  const bool extremes = state.range(0) != 0;
  const wxSize size(420, 160);
  const std::vector<uint32_t> channels[3] = {SkyChannel(1), SkyChannel(2), SkyChannel(3)};
  wxBitmap bitmap(size);
  size_t points = 0;
  for (auto _ : state) {
    wxMemoryDC dc(bitmap);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    points = 0;
    for (int c = 0; c < 3; ++c) {
      std::vector<wxPoint> curve = HistogramCurve(channels[c], false, 0, size.y, size.x, size.y);
      if (extremes) curve = ColumnExtremes(curve);
      points += curve.size();
      dc.SetPen(wxPen(wxColour(c == 0 ? 255 : 0, c == 1 ? 255 : 0, c == 2 ? 255 : 0), 1, wxPENSTYLE_SOLID));
      dc.DrawLines(static_cast<int>(curve.size()), curve.data());
    }
  }
  state.SetLabel(extremes ? "per-column extremes" : "plain polylines");
  state.counters["points"] = double(points);
}
BENCHMARK(BM_PaneCurves)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HistogramMessageCost)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  RunOnOwnDisplay(argc, argv, CX_SOURCE_DIR);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The engine and windows go with the process.
  framix_fini();
  _exit(0);
}
