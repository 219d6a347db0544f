// The camera side bar's sliders driven as a thumb drag would drive them,
// 1000 events each, while the camera streams into the live window: the
// simulated VarnC at its largest size (exposure, gain, colour temperature,
// hue) and the simulated video device (exposure, gain, white-balance
// temperature, hue). Reported: the UI thread's time per event (median and
// 95th percentile) and the frames the camera delivered during the sweep
// against the same span of the stream without it. Runs on a private Xvfb
// display when there is no display.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/slider.h>
#include <wx/checkbox.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/camera/ui/camera_pane.h"
#include "app/camera/ui/colour_panels.h"
#include "app/camera/ui/exposure_panels.h"
#include "app/camera/ui/video_exposure_panels.h"
#include "app/camera/ui/video_panels.h"
#include "app/services/camera_list.h"
#include "app/services/exml_config.h"
#include "app/shell/ui/main_frame.h"
#include "app/shell/ui/main_frame_live.h"
#include "app/view/ui/live_frame.h"
#include "app/view/ui/scope_frame.h"
#include "bench/support/bench_toolkit.h"
#include "bench/support/own_display.h"
#include "platform/framix/framix.h"
#include "platform/ui/window_message.h"

namespace {

void Pump(std::chrono::milliseconds span) {
  const auto end = std::chrono::steady_clock::now() + span;
  do {
    while (wxTheApp->Pending()) wxTheApp->Dispatch();
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
    usleep(200);
  } while (std::chrono::steady_clock::now() < end);
}

struct World {
  CMainFrame* main = nullptr;
  long engine = -1;
  bool video = false;  // the open source is the simulated video device
};

World& TheWorld() {
  static World world = [] {
    World w;
    StartBenchToolkit("bench_camera_sidebar");
    setenv("VEXOLAR_SIM", "6510", 0);
    setenv("FRAMIX_SIM_VIDEO", "standard", 0);
    InstallLiveWindows();
    InstallCameraPane();
    WdmCameraEntry entry;
    entry.pidvid = "vid_5a17&pid_0001";
    AppDeviceList().SetWdmCameras({entry});
    w.main = new CMainFrame;
    ExmlConfig config;
    config.appName = "Corvalux";
    config.companyName = "Benchco";
    MainFrameSettings s = MainFrameSettings::FromConfig(config);
    w.main->LoadFrame(128, s, [&](CMainFrame& f) { w.engine = StartCaptureEngine(f, config); });
    w.main->SetSize(1600, 1200);
    w.main->Show();
    EnumerateCameras();
    SendWindowMessage(w.main, WM_REFRESH_CAMERA_LIST, 0, 1);
    w.main->ShowPane(kCameraPaneId);
    Pump(std::chrono::milliseconds(200));
    return w;
  }();
  return world;
}

CCameraPane* Pane(World& w) { return dynamic_cast<CCameraPane*>(w.main->FindPane(kCameraPaneId)); }

FramixHandle LiveHandle(World& w) {
  auto* live = dynamic_cast<CScopeFrame*>(w.main->liveFrame);
  return live && live->HasCaptureSession() ? live->live->captureHandle : 0;
}

// Opens the SDK camera (false) or the video device (true) in a live window.
bool Open(World& w, bool video) {
  if (LiveHandle(w) && w.video == video) return true;
  if (w.main->liveFrame) {
    w.main->liveFrame->Close(true);
    for (int i = 0; i < 500 && w.main->liveFrame; ++i) Pump(std::chrono::milliseconds(10));
  }
  int index = -1;
  for (size_t i = 0; i < AppDeviceList().Count(); ++i) {
    const bool isVideo = std::u16string_view(AppDeviceList().At(i)->id).find(u"simvideo") != std::u16string_view::npos;
    if (isVideo == video && index < 0) index = int(i);
  }
  if (index < 0) return false;
  wxCommandEvent pick(wxEVT_MENU, kCameraListFirstCommand + index);
  w.main->GetEventHandler()->ProcessEvent(pick);
  for (int i = 0; i < 1000; ++i) {
    Pump(std::chrono::milliseconds(10));
    if (LiveHandle(w) && Pane(w)->Context().engineHandle) {
      w.video = video;
      return true;
    }
  }
  return false;
}

// The largest size of the source.
void UseLargestSize(FramixHandle h) {
  VideoFormatCaps* list = nullptr;
  const int n = framix_get_capability(h, &list);
  int best = -1;
  for (int i = 0; i < n; ++i)
    if (best < 0 || int64_t(list[i].width) * list[i].height > int64_t(list[best].width) * list[best].height) best = i;
  const int width = best >= 0 ? list[best].width : 0, height = best >= 0 ? list[best].height : 0;
  framix_free_capability(list);
  if (best < 0) return;
  framix_set_esize(h, static_cast<uint32_t>(best), 0);
  for (int i = 0; i < 100; ++i) {
    Pump(std::chrono::milliseconds(100));
    int vw = 0, vh = 0;
    FramixFrameStats s{};
    framix_get_stats(h, &s);
    if (i >= 15 && SUCCEEDED(framix_video_size(h, &vw, &vh)) && vw == width && vh == height && s.painted > 0) break;
  }
}

struct Slider {
  const char* name;
  CameraPanel sdkPanel, videoPanel;
  int control;
  int span;  // positions swept around the starting one
};
// Exposure sweeps a few positions around a short time: the frame rate of
// the stream must not follow the exposure, or delivery measures the camera.
const Slider kSliders[] = {
    {"exposure", CameraPanel::UExposure, CameraPanel::SExposure, IDC_EXPO_TIME, 3},
    {"gain", CameraPanel::UExposure, CameraPanel::SExposure, IDC_EXPO_GAIN, 40},
    {"temperature", CameraPanel::UWB, CameraPanel::SWB, IDC_WB_TEMP, 2000},
    {"hue", CameraPanel::UHSB, CameraPanel::SHSB, IDC_HSB_HUE, 90},
};

void BM_SideBarSlider(benchmark::State& state) {
  World& w = TheWorld();
  const bool video = state.range(0) != 0;
  const Slider& s = kSliders[state.range(1)];
  if (!Open(w, video)) {
    state.SkipWithError("no live session with the simulated source");
    return;
  }
  const FramixHandle h = LiveHandle(w);
  if (!video) UseLargestSize(h);
  CCameraPane* pane = Pane(w);
  const CameraPanel panelId = video ? s.videoPanel : s.sdkPanel;
  CCameraBaseDlg* panel = pane->Panel(panelId);
  const int group = pane->GroupIndexOf(panelId);
  if (!panel || group < 2) {
    state.SkipWithError("the panel is not shown");
    return;
  }
  if (pane->IsGroupCollapsed(group)) pane->ToggleGroup(group);
  // Manual exposure, so the sliders are free and the frame rate steady.
  CCameraBaseDlg* exposure = pane->Panel(video ? CameraPanel::SExposure : CameraPanel::UExposure);
  if (auto* box = dynamic_cast<wxCheckBox*>(exposure->FindWindow(IDC_AUTO_EXPOSURE)); box && box->GetValue()) {
    box->SetValue(false);
    wxCommandEvent e(wxEVT_CHECKBOX, box->GetId());
    e.SetEventObject(box);
    box->GetEventHandler()->ProcessEvent(e);
  }
  auto* slider = dynamic_cast<wxSlider*>(panel->FindWindow(s.control));
  if (!slider || !slider->IsEnabled()) {
    state.SkipWithError("the slider is disabled");
    return;
  }
  if (s.control == IDC_EXPO_TIME) {
    // A short time near the lower end.
    const int start = slider->GetMin() + (slider->GetMax() - slider->GetMin()) / (video ? 2 : 8);
    slider->SetValue(start);
    wxCommandEvent e(wxEVT_SLIDER, slider->GetId());
    e.SetInt(start);
    e.SetEventObject(slider);
    slider->GetEventHandler()->ProcessEvent(e);
  }
  state.SetLabel(std::string(video ? "video device " : "VarnC largest ") + s.name);
  const int lo = slider->GetMin(), hi = slider->GetMax();
  const int centre = std::clamp(slider->GetValue(), lo + std::min(s.span, (hi - lo) / 2),
                                hi - std::min(s.span, (hi - lo) / 2));
  const int span = std::min(s.span, (hi - lo) / 2);
  Pump(std::chrono::milliseconds(1000));
  for (auto _ : state) {
    constexpr int kEvents = 1000;
    constexpr auto kPace = std::chrono::milliseconds(4);
    // The stream alone for as long as the sweep will take.
    FramixFrameStats a{}, b{};
    framix_get_stats(h, &a);
    const auto baseStart = std::chrono::steady_clock::now();
    Pump(kPace * kEvents);
    framix_get_stats(h, &b);
    const double baseSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - baseStart).count();
    const double baseFps = double(b.delivered - a.delivered) / baseSeconds;

    std::vector<double> eventMs;
    eventMs.reserve(kEvents);
    wxScrollEvent take(wxEVT_SCROLL_THUMBTRACK, slider->GetId(), slider->GetValue());
    take.SetEventObject(slider);
    slider->GetEventHandler()->ProcessEvent(take);
    framix_get_stats(h, &a);
    const auto sweepStart = std::chrono::steady_clock::now();
    for (int i = 0; i < kEvents; ++i) {
      // Back and forth across the span, one position a step.
      const int phase = i % (4 * span);
      const int offset = phase < 2 * span ? phase - span : 3 * span - phase;
      const int position = centre + offset;
      const auto t0 = std::chrono::steady_clock::now();
      slider->SetValue(position);
      wxScrollEvent track(wxEVT_SCROLL_THUMBTRACK, slider->GetId(), position);
      track.SetEventObject(slider);
      slider->GetEventHandler()->ProcessEvent(track);
      wxCommandEvent moved(wxEVT_SLIDER, slider->GetId());
      moved.SetInt(position);
      moved.SetEventObject(slider);
      slider->GetEventHandler()->ProcessEvent(moved);
      eventMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
      Pump(kPace);
    }
    framix_get_stats(h, &b);
    const double sweepSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - sweepStart).count();
    wxScrollEvent release(wxEVT_SCROLL_THUMBRELEASE, slider->GetId(), slider->GetValue());
    release.SetEventObject(slider);
    slider->GetEventHandler()->ProcessEvent(release);
    std::sort(eventMs.begin(), eventMs.end());
    const auto at = [&](double q) { return eventMs[size_t(q * double(eventMs.size() - 1))]; };
    const double sweepFps = double(b.delivered - a.delivered) / sweepSeconds;
    state.counters["event_median_ms"] = at(0.5);
    state.counters["event_p95_ms"] = at(0.95);
    state.counters["event_max_ms"] = eventMs.back();
    state.counters["fps_alone"] = baseFps;
    state.counters["fps_sweep"] = sweepFps;
    state.counters["delivery_pct"] = baseFps > 0 ? 100.0 * sweepFps / baseFps : 0;
  }
}
// (source: 0 VarnC at its largest size, 1 the video device; slider index)
BENCHMARK(BM_SideBarSlider)
    ->ArgsProduct({{0, 1}, {0, 1, 2, 3}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // The engine and windows go with the process.
  RunWindowBenchmarks(argc, argv, CX_SOURCE_DIR, [] { framix_fini(); });
}
