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
#include "app/camera/ui/histogram_renderer.h"
#include "app/camera/ui/levels_panel.h"
#include "app/services/camera_list.h"
#include "app/services/exml_config.h"
#include "app/services/sdk_libraries.h"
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

// CPU time of the UI thread spent in one window's paints: pushed on the
// window, it wraps the window's own handling of each paint event. Update()
// paints every invalid window of the top-level window, the live picture
// too; only the histograms' own paints are counted.
class PaintTimer : public wxEvtHandler {
 public:
  bool ProcessEvent(wxEvent& event) override {
    if (event.GetEventType() != wxEVT_PAINT) return wxEvtHandler::ProcessEvent(event);
    const double t0 = ThreadCpuSeconds();
    const bool handled = GetNextHandler()->ProcessEvent(event);
    seconds += ThreadCpuSeconds() - t0;
    ++paints;
    return handled;
  }
  double seconds = 0;
  int paints = 0;
};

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

// Whether the levels graph lies inside the side bar's visible part.
double GraphInSight(World& w) {
  auto* levels = dynamic_cast<CCameraHistogramDlg*>(SideBar(w)->Panel(CameraPanel::Histogram));
  if (!levels || !levels->Graph()->IsShownOnScreen()) return 0;
  return SideBar(w)->GetScreenRect().Contains(levels->Graph()->GetScreenRect()) ? 1 : 0;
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
  if (!on) return;
  // The levels graph in sight: the side bar shares its dock with the pane
  // and shows only its first panels; a graph scrolled out of view is never
  // painted, and its cost would go uncounted.
  auto* levels = bar->Panel(CameraPanel::Histogram);
  auto* graph = levels ? dynamic_cast<CCameraHistogramDlg*>(levels)->Graph() : nullptr;
  if (!graph) return;
  int unitX = 0, unitY = 0, startX = 0, startY = 0;
  bar->GetScrollPixelsPerUnit(&unitX, &unitY);
  bar->GetViewStart(&startX, &startY);
  const int top = graph->GetScreenPosition().y - bar->GetScreenPosition().y + startY * std::max(unitY, 1);
  if (unitY > 0) bar->Scroll(-1, top / unitY);
  Pump(std::chrono::milliseconds(300));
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
    state.counters["levels_graph_in_sight"] = GraphInSight(w);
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
// the levels panel's message and the paint of its graph, the pane's message
// (16384 bins a channel), the message of the pane's renderer that its
// picture is finished and the paint that copies it. The paints are the
// windows' own (Refresh, Update), so the figure counts what the UI thread
// really spends; the renderer's thread is waited for, and its time is
// reported beside (renderer_ms_per_frame, off the UI thread). The camera
// keeps streaming meanwhile but hands its own histograms to nobody, so the
// stream's other work is not counted. The share is taken of the frame
// period the stream shows in the same run; at a few frames a second under
// load, the on/off difference of BM_LiveHistograms is noise.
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
  CHistogramCtrl* control = pane->Control();
  const wxSize graphSize = levels->Graph()->GetClientSize(), paneSize = control->GetClientSize();
  constexpr int kFrames = 100;
  double cpuMs = 0, levelsMs = 0, rendererMs = 0, levelsPaintMs = 0, panePaintMs = 0;
  int picturePaints = 0, directPaints = 0, levelsPaints = 0;
  auto* levelsTimer = new PaintTimer;
  auto* paneTimer = new PaintTimer;
  levels->Graph()->PushEventHandler(levelsTimer);
  control->PushEventHandler(paneTimer);
  for (auto _ : state) {
    const int pictures0 = control->PicturePaints(), direct0 = control->DirectPaints();
    double levelsSeconds = 0, paneSeconds = 0;
    for (int f = 0; f < kFrames; ++f) {
      const double levels0 = ThreadCpuSeconds();
      {
        std::lock_guard<std::mutex> guard(h->lock);
        h->slots[0] = set;
        h->filled[0] = true;
        ++h->pending;
      }
      SendWindowMessage(levels, WM_CAMERA_HISTOGRAM, 0, 0);
      levelsSeconds += ThreadCpuSeconds() - levels0;
      levels->Graph()->Update();
      // The block the camera thread would have made.
      auto* block = static_cast<uint32_t*>(std::malloc(3 * 16384 * sizeof(uint32_t)));
      for (int c = 0; c < 3; ++c) std::memcpy(block + c * 16384, channels[c].data(), 16384 * sizeof(uint32_t));
      const uint64_t finished = control->Renderer()->PicturesFinished();
      const double pane0 = ThreadCpuSeconds();
      SendWindowMessage(pane, WM_LIVE_HISTOGRAM, reinterpret_cast<uintptr_t>(block), kFormat);
      paneSeconds += ThreadCpuSeconds() - pane0;
      // The renderer's picture: its message is handled (the control's own
      // message, sent here as the queue would deliver it) and the paint
      // copies it. Waiting is sleeping, not the UI thread's work.
      for (int i = 0; i < 20000 && control->Renderer()->PicturesFinished() == finished; ++i) usleep(100);
      const double picture0 = ThreadCpuSeconds();
      SendWindowMessage(control, WM_HISTOGRAM_PICTURE, 0, 0);
      paneSeconds += ThreadCpuSeconds() - picture0;
      control->Update();
    }
    picturePaints = control->PicturePaints() - pictures0;
    directPaints = control->DirectPaints() - direct0;
    levelsPaintMs = levelsTimer->seconds * 1e3 / kFrames;
    panePaintMs = paneTimer->seconds * 1e3 / kFrames;
    levelsPaints = levelsTimer->paints;
    levelsMs = levelsSeconds * 1e3 / kFrames + levelsPaintMs;
    cpuMs = levelsMs + paneSeconds * 1e3 / kFrames + panePaintMs;
  }
  levels->Graph()->PopEventHandler(true);
  control->PopEventHandler(true);
  // The renderer's work for one frame, timed on this thread.
  {
    HistogramScene scene;
    scene.view = control->ViewFor(paneSize);
    for (int c = 0; c < 3; ++c) scene.channels[c] = channels[c];
    const double r0 = ThreadCpuSeconds();
    for (int i = 0; i < 20; ++i) benchmark::DoNotOptimize(RenderHistogramScene(scene));
    rendererMs = (ThreadCpuSeconds() - r0) * 1e3 / 20;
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
  state.counters["renderer_ms_per_frame"] = rendererMs;
  state.counters["levels_paint_ms"] = levelsPaintMs;
  state.counters["pane_paint_ms"] = panePaintMs;
  state.counters["levels_paints"] = levelsPaints;
  state.counters["levels_graph_in_sight"] = GraphInSight(w);
  state.counters["pane_picture_paints"] = picturePaints;
  state.counters["pane_direct_paints"] = directPaints;
  state.counters["graph_width"] = graphSize.x;
  state.counters["pane_width"] = paneSize.x;
  state.counters["pane_height"] = paneSize.y;
  state.counters["histogram_share_pct"] = period > 0 ? cpuMs / period * 100 : 0;
  state.counters["share_at_25fps_pct"] = cpuMs / (1000.0 / 25) * 100;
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
  // The engine and windows go with the process.
  RunWindowBenchmarks(argc, argv, CX_SOURCE_DIR, [] { framix_fini(); });
}
