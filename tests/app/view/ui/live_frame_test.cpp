// The live window over the capture engine with a simulated camera: opened
// from the camera menu, frames painted, a still into a new window,
// time-lapse pictures to files, recordings to SER and AVI read back (and
// the ones that cannot start or go on, told to the user), playback
// with seeking, closing; and the small rules that need no engine.
#include "app/view/ui/live_frame.h"

#include <gtest/gtest.h>
#include <wx/aui/auibook.h>
#include <wx/menu.h>
#include <wx/uiaction.h>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "app/services/exml_config.h"
#include "app/services/capture_settings.h"
#include "app/shell/ui/main_frame_live.h"
#include "app/view/engine/ser_file.h"
#include "app/view/ui/scope_frame.h"
#include "platform/lirrak/lirrak.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window_message.h"
#include "platform/win/utf16.h"
#include "support/fake_opener.h"
#include "support/gui_support.h"
#include "support/test_env.h"
#include "tests/app/view/ui/live_test_frame.h"
#include "tests/app/view/ui/live_main_frame_test.h"
#include "tests/support/wait_scale.h"

namespace fs = std::filesystem;

namespace {

using cxtest::PumpEvents;
using cxtest::PumpUntil;
using namespace std::chrono_literals;

class LiveFrameTest : public cxtest::LiveMainFrameTest {
 protected:
  void SetUp() override {
    scratch_ = cxtest::MakeScratchDir("live");
    OpenMainFrame("LiveTest", true);
  }
  void TearDown() override { CloseMainFrame(); }

  bool EngineRuns(CScopeFrame* frame) const { return frame && frame->live && frame->live->captureHandle; }
};

// The microscopy edition, whose engine names the recording's file itself.
class MicroscopyLiveFrameTest : public cxtest::LiveMainFrameTest {
 protected:
  void SetUp() override {
    scratch_ = cxtest::MakeScratchDir("livemicro");
    OpenMainFrame("LiveMicroTest", false);
  }
  void TearDown() override { CloseMainFrame(); }
};

// A menu command as the user picks it.
void PickCommand(CMainFrame* main, int command) {
  wxCommandEvent pick(wxEVT_MENU, CommandToWxId(command));
  main->GetEventHandler()->ProcessEvent(pick);
}

// The Record command's text as the menus show it when opened.
std::string RecordMenuText(CMainFrame* main) {
  wxMenuBar* bar = main->GetMenuBar();
  if (!bar) return "(no menus)";
  bar->UpdateMenus();
  PumpEvents();
  wxMenuItem* item = bar->FindItem(CommandToWxId(ID_RECORD));
  return item ? item->GetItemLabel().utf8_string() : std::string("(missing)");
}

// After a recording failed to start or to go on: the user was told once,
// with the text of `key`, and nothing records, neither in the engine nor
// on the camera side bar nor in the Record command.
void ExpectRecordingOff(CMainFrame* main, LiveSession& live, const MessageBoxTestHook& boxes, const char* key) {
  ASSERT_EQ(boxes.Calls().size(), 1u);
  EXPECT_EQ(boxes.Calls()[0].text, lirrak_string(key));
  EXPECT_EQ(boxes.Calls()[0].style & 0xF0, MB_ICONERROR);
  EXPECT_FALSE(live.IsRecording());
  EXPECT_FALSE(live.Busy() & kBusyRecording);
  EXPECT_EQ(live.batchActive, 0);
  EXPECT_EQ(RecordMenuText(main).rfind(lirrak_string("ids_corvalux_video_startrecord"), 0), 0u)
      << RecordMenuText(main);
}

}  // namespace

TEST_F(LiveFrameTest, CameraMenuMakesOneLiveWindowThatLeavesWithItsSession) {
  ASSERT_EQ(engineResult_, S_OK);
  ASSERT_GE(AppDeviceList().Count(), 1u) << "the simulated camera is listed";
  CScopeFrame* frame = OpenFirstCamera();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->kind, kViewLive);
  EXPECT_EQ(main_->liveFrame, frame);
  // A second pick does not make a second window: it goes to this one.
  wxCommandEvent pick(wxEVT_MENU, kCameraListFirstCommand);
  main_->GetEventHandler()->ProcessEvent(pick);
  PumpEvents();
  EXPECT_EQ(DocumentCount(), 1u);
  frame->Close(true);
  ASSERT_TRUE(PumpUntil([&] { return main_->liveFrame == nullptr; }));
  EXPECT_EQ(TheLiveGeometry().videoSize[0], 0);
}

TEST_F(LiveFrameTest, CameraWindowOpensRunsAndClosesWithoutToolkitComplaints) {
  cxtest::StderrCapture stderrText;
  CScopeFrame* frame = OpenFirstCamera();
  ASSERT_NE(frame, nullptr);
  if (EngineRuns(frame)) PumpUntil([&] { return frame->live->pipelineNotices >= 3; }, 8000ms);
  // The live layout's panes are wider than this frame: its stretching pane
  // has no room left, and new texts keep arriving in it.
  main_->SetSize(700, 500);
  PumpEvents();
  cxtest::SaveScreenshot(main_, "live_narrow");
  frame->Close(true);
  ASSERT_TRUE(PumpUntil([&] { return main_->liveFrame == nullptr; }));
  for (const std::string& line : cxtest::ToolkitComplaints(stderrText.Text())) ADD_FAILURE() << line;
  // No raw text key reaches the window's menus or panes.
  for (const char* key : {"ids_video", "ids_corvalux_video_startrecord", "ids_corvalux_video_stoprecord",
                          "ids_corvalux_video_starttimelapse", "ids_corvalux_video_stoptimelapse",
                          "ids_helmyra_startacapture", "ids_helmyra_stopacapture", "ids_corvalux_video_startbroadcast",
                          "ids_corvalux_video_stopbroadcast", "ids_corvalux_video_autofail",
                          "ids_corvalux_video_recordstartfail", "ids_corvalux_video_recordfail",
                          "ids_corvalux_preferences_record", "ids_exposure", "ids_framerate", "ids_frame", "ids_time",
                          "ids_file", "ids_free", "ids_ucelsius", "ids_ufahrenheit"})
    EXPECT_STRNE(lirrak_string(key), key);
}

// A running camera window squeezed through ever smaller frames, down to one
// too small for its rulers, status panes and toolbar and one that leaves its
// picture no room at all, and back: every frame is drawn, and nothing it
// refreshes or draws is a rectangle of negative size.
TEST_F(LiveFrameTest, SqueezedCameraWindowDrawsWithoutToolkitComplaints) {
  cxtest::StderrCapture stderrText;
  CScopeFrame* frame = OpenFirstCamera();
  ASSERT_NE(frame, nullptr);
  if (EngineRuns(frame)) PumpUntil([&] { return frame->live->pipelineNotices >= 2; }, 8000ms);
  for (const wxSize& size : {wxSize(900, 600), wxSize(480, 360), wxSize(260, 200), wxSize(120, 90), wxSize(60, 40),
                             wxSize(1100, 760)}) {
    main_->SetSize(size);
    PumpEvents();
    const auto until = std::chrono::steady_clock::now() + 400ms;
    PumpUntil([&] { return std::chrono::steady_clock::now() > until; }, 1000ms);
    main_->Update();
  }
  cxtest::SaveScreenshot(main_, "live_after_squeeze");
  frame->Close(true);
  ASSERT_TRUE(PumpUntil([&] { return main_->liveFrame == nullptr; }));
  for (const std::string& line : cxtest::ToolkitComplaints(stderrText.Text())) ADD_FAILURE() << line;
}

TEST_F(LiveFrameTest, MissingVideoFileClosesTheWindowWithTheNotFoundText) {
  MessageBoxTestHook boxes;
  OpenVideoPath(*main_, (scratch_ / "missing.avi").string(), nullptr);
  // An engine that refuses the file at once leaves an empty window; one that
  // tries and fails closes it with the warning.
  PumpUntil([&] { return !boxes.Calls().empty(); }, 2000ms);
  if (boxes.Calls().empty()) {
    ASSERT_NE(Live(), nullptr);
    EXPECT_FALSE(Live()->HasCaptureSession());
    return;
  }
  EXPECT_NE(boxes.Calls()[0].text.find("missing.avi"), std::string::npos);
  EXPECT_TRUE(PumpUntil([&] { return main_->liveFrame == nullptr; }));
}

TEST_F(LiveFrameTest, SimulatedCameraCapturesRecordsAndPlaysBack) {
  CScopeFrame* frame = OpenFirstCamera();
  ASSERT_NE(frame, nullptr);
  if (!EngineRuns(frame)) GTEST_SKIP() << "the capture engine gives no session for the simulated camera yet";
  LiveSession& live = *frame->live;

  // Frames arrive and are painted.
  ASSERT_TRUE(PumpUntil([&] { return live.pipelineNotices >= 3; }, 8000ms));
  FramixFrameStats stats{};
  ASSERT_TRUE(PumpUntil([&] { return framix_get_stats(live.captureHandle, &stats) && stats.painted >= 2; }, 5000ms));
  EXPECT_GT(TheLiveGeometry().videoSize[0], 0);
  // The screen is kept from blanking while the camera shows.
  EXPECT_TRUE(live.KeepingAwake());
  cxtest::SaveScreenshot(frame, "live_camera");

  // A still into a new image window.
  const size_t before = DocumentCount();
  ASSERT_TRUE(PumpUntil([&] { return live.CanCaptureImage(); }, 3000ms));
  wxCommandEvent capture(wxEVT_MENU, CommandToWxId(ID_CAPTURE_IMAGE));
  frame->GetEventHandler()->ProcessEvent(capture);
  PumpEvents();
  ASSERT_EQ(DocumentCount(), before + 1);
  auto* still = dynamic_cast<CScopeFrame*>(main_->GetNotebook()->GetPage(before));
  ASSERT_NE(still, nullptr);
  ASSERT_NE(still->view.image, nullptr);
  EXPECT_EQ(still->view.image->biWidth, TheLiveGeometry().Width());
  frame->Activate();

  // Time-lapse of three pictures, one per frame notice, written as files.
  TheLiveHooks().timeLapseSettings = [&](bool) {
    LiveHooks::TimeLapseSettings s;
    s.folder = (scratch_ / "lapse").string();
    s.perFrame = 1;
    s.limit = true;
    s.times = 3;
    return std::optional<LiveHooks::TimeLapseSettings>(s);
  };
  live.OnTimeLapseCommand();
  ASSERT_TRUE(live.timeLapseRunning);
  ASSERT_TRUE(PumpUntil([&] { return !live.timeLapseRunning; }, 8000ms));
  EXPECT_EQ(live.timeLapseSaved, 3u);
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(scratch_ / "lapse"))
    if (entry.is_regular_file()) ++files;
  EXPECT_EQ(files, 3u);

  // Three seconds to SER and to AVI; the engine ends each by its time limit.
  for (const char* name : {"clip.ser", "clip.avi"}) {
    SCOPED_TRACE(name);
    const fs::path path = scratch_ / name;
    TheLiveHooks().makeRecordFileName = [&](bool) {
      return std::optional<LiveHooks::RecordFile>(LiveHooks::RecordFile{WideFromUtf8(path.string()), 3, 0});
    };
    live.OnRecordCommand();
    ASSERT_TRUE(live.IsRecording());
    EXPECT_TRUE(live.Busy() & kBusyRecording);
    ASSERT_TRUE(PumpUntil([&] { return !live.IsRecording(); }, 10000ms));
    PumpEvents();
    EXPECT_FALSE(live.Busy() & kBusyRecording);
    ASSERT_TRUE(fs::exists(path));
  }
  SerReader reader;
  ASSERT_EQ(OpenSerFile(scratch_ / "clip.ser", &reader), kSerOpened);
  EXPECT_GT(int32_t{reader.header.frameCount}, 0);
  PackedDib* first = ReadSerFrame(&reader, 0);
  EXPECT_NE(first, nullptr);
  std::free(first);
  CloseSerFile(&reader);
  cv::VideoCapture avi((scratch_ / "clip.avi").string());
  ASSERT_TRUE(avi.isOpened());
  cv::Mat picture;
  EXPECT_TRUE(avi.read(picture));
  EXPECT_GT(avi.get(cv::CAP_PROP_FRAME_COUNT), 0);

  // The camera window closes; the recording plays back and seeks.
  frame->Close(true);
  ASSERT_TRUE(PumpUntil([&] { return main_->liveFrame == nullptr; }));
  OpenVideoPath(*main_, (scratch_ / "clip.avi").string(), nullptr);
  ASSERT_TRUE(PumpUntil([&] { return EngineRuns(Live()); }, 5000ms));
  CScopeFrame* playback = Live();
  EXPECT_EQ(playback->kind, kViewPlayback);
  EXPECT_TRUE(playback->seekSlider.IsShown());
  int64_t duration = 0;
  ASSERT_TRUE(framix_get_seek(playback->live->captureHandle, &duration));
  EXPECT_GT(duration, 0);
  playback->live->OnStartPause();  // pause, so the position stays where the seek put it
  // A slow machine may have played the short clip to its end already.
  playback->live->OnSeekScroll(wxEVT_SCROLL_TOP, 0);
  playback->live->OnSeekScroll(wxEVT_SCROLL_PAGEDOWN, 0);
  EXPECT_EQ(playback->seekSlider.GetValue(), 10);
  // The engine seeks on its own thread; the position follows shortly.
  EXPECT_TRUE(PumpUntil([&] { return framix_get_pos(playback->live->captureHandle) >= duration / 20; }, 3000ms));
  playback->Close(true);
  EXPECT_TRUE(PumpUntil([&] { return main_->liveFrame == nullptr; }));
}

TEST_F(LiveFrameTest, RemovedCameraEndsTheSessionAndKeepsTheWindow) {
  CScopeFrame* frame = OpenFirstCamera();
  ASSERT_NE(frame, nullptr);
  if (!EngineRuns(frame)) GTEST_SKIP() << "the capture engine gives no session for the simulated camera yet";
  ASSERT_TRUE(PumpUntil([&] { return frame->live->pipelineNotices >= 2; }, 8000ms));
  // The engine's notice that the device went away (state 3, reason 129).
  const auto before = std::chrono::steady_clock::now();
  PostWindowMessage(&frame->view, WM_ENGINE_STATE, kFramixSourceEnded, 129);
  // Ending the session joins the camera's threads, which took 8 s on a busy
  // machine: the bound only catches a hang.
  ASSERT_TRUE(PumpUntil([&] { return !frame->HasCaptureSession(); }, cxtest::kFrameWait));
  EXPECT_LT(std::chrono::steady_clock::now() - before, cxtest::kStillWait);
  EXPECT_EQ(main_->liveFrame, frame);
  EXPECT_EQ(frame->GetTitle(), wxString::FromUTF8(lirrak_string("ids_video")));
  EXPECT_EQ(TheLiveGeometry().videoSize[0], 0);
  EXPECT_FALSE(frame->live->CanCaptureImage());
  // Another camera can be opened in the same window afterwards.
  wxCommandEvent pick(wxEVT_MENU, kCameraListFirstCommand);
  main_->GetEventHandler()->ProcessEvent(pick);
  EXPECT_TRUE(PumpUntil([&] { return frame->HasCaptureSession(); }, 5000ms));
}

TEST_F(LiveFrameTest, DoubleClickInTheFullScreenPictureLeavesFullScreenOnly) {
  CScopeFrame* frame = OpenFirstCamera();
  ASSERT_NE(frame, nullptr);
  if (!EngineRuns(frame)) GTEST_SKIP() << "the capture engine gives no session for the simulated camera yet";
  LiveSession& live = *frame->live;
  CScopeView& view = frame->view;
  auto doubleClick = [&] {
    wxMouseEvent e(wxEVT_LEFT_DCLICK);
    e.SetPosition(wxPoint(30, 30));
    e.SetEventObject(&view);
    view.GetEventHandler()->ProcessEvent(e);
    PumpEvents();
  };
  doubleClick();
  EXPECT_FALSE(live.InFullScreen()) << "a double click in the window does not enter full screen";
  wxCommandEvent enter(wxEVT_MENU, CommandToWxId(ID_FULL_SCREEN));
  enter.SetEventObject(frame);
  frame->GetEventHandler()->ProcessEvent(enter);
  ASSERT_TRUE(PumpUntil([&] { return live.InFullScreen(); }));
  EXPECT_NE(view.GetParent(), frame);
  doubleClick();
  EXPECT_TRUE(PumpUntil([&] { return !live.InFullScreen(); })) << "a double click leaves full screen";
  EXPECT_EQ(view.GetParent(), frame) << "the picture is back in its window";
}

TEST_F(LiveFrameTest, SelectionCropsTheGrabAndABusyStillDoesNotSpendATimeLapsePicture) {
  CScopeFrame* frame = OpenFirstCamera();
  ASSERT_NE(frame, nullptr);
  if (!EngineRuns(frame)) GTEST_SKIP() << "the capture engine gives no session for the simulated camera yet";
  LiveSession& live = *frame->live;
  // The size is known with the first frame.
  ASSERT_TRUE(PumpUntil([&] { return live.CanCaptureImage() && TheLiveGeometry().Width() > 0; }, 8000ms));
  const int32_t w = TheLiveGeometry().Width(), h = TheLiveGeometry().Height();

  // A selection inside the frame crops; one reaching past an edge grabs all.
  const struct {
    float rect[4];
    int32_t width, height;
  } cases[] = {
      {{10, 20, 110, 70}, 100, 50},
      {{-2, 20, 110, 70}, w, h},
      {{10, 20, float(w) + 4, 70}, w, h},
      {{10, -2, 110, 70}, w, h},
      {{10, 20, 110, float(h)}, w, h},
  };
  frame->view.flags |= kViewSelectionShown;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rect[0] << ", " << c.rect[1] << ", " << c.rect[2] << ", " << c.rect[3]);
    std::copy(std::begin(c.rect), std::end(c.rect), frame->view.selectionRect);
    RECT crop{};
    PackedDib* grab = live.GrabCurrentFrame(false, 0, nullptr, &crop, true);
    ASSERT_NE(grab, nullptr);
    EXPECT_EQ(grab->biWidth, c.width);
    EXPECT_EQ(std::abs(grab->biHeight), c.height);
    std::free(grab);
  }
  frame->view.flags &= ~kViewSelectionShown;

  // A time-lapse of 3 whose turns meet a still on its way still takes 3.
  TheLiveHooks().timeLapseSettings = [&](bool) {
    LiveHooks::TimeLapseSettings s;
    s.folder = (scratch_ / "busy").string();
    s.limit = true;
    s.times = 3;
    s.interval = 3600;  // the steps below drive it
    return std::optional<LiveHooks::TimeLapseSettings>(s);
  };
  live.OnTimeLapseCommand();
  ASSERT_TRUE(live.timeLapseRunning);
  live.captureBusy = 1;
  live.TimeLapseStep();
  live.TimeLapseStep();
  live.captureBusy = 0;
  for (int i = 0; i < 3; ++i) live.TimeLapseStep();
  EXPECT_EQ(live.timeLapseSaved, 3u);
  EXPECT_FALSE(live.timeLapseRunning);
  live.TimeLapseStep();
  EXPECT_EQ(live.timeLapseSaved, 3u);
}

TEST_F(LiveFrameTest, ASecondVideoForTheSameWindowEndsTheFirstSession) {
  // Two small MJPG files.
  const fs::path first = scratch_ / "first.avi", second = scratch_ / "second.avi";
  for (const fs::path& path : {first, second}) {
    cv::VideoWriter writer(path.string(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10, cv::Size(64, 48));
    ASSERT_TRUE(writer.isOpened());
    for (int i = 0; i < 10; ++i) writer.write(cv::Mat(48, 64, CV_8UC3, cv::Scalar(i * 20, 100, 200)));
  }
  OpenVideoPath(*main_, first.string(), nullptr);
  if (!PumpUntil([&] { return EngineRuns(Live()); }, 5000ms)) GTEST_SKIP() << "no playback session yet";
  CScopeFrame* frame = Live();
  const FramixHandle old = frame->live->captureHandle;
  PostWindowMessage(frame, WM_OPEN_VIDEO, reinterpret_cast<uintptr_t>(DupWideText(WideFromUtf8(second.string()))), 0);
  ASSERT_TRUE(PumpUntil([&] { return frame->live->captureHandle && frame->live->captureHandle != old; }, 5000ms));
  // The first session is gone, not left running beside the second.
  EXPECT_EQ(framix_get_state(old), 0);
  EXPECT_EQ(Utf8FromWide(frame->live->source.id), second.string());
  EXPECT_EQ(Utf8FromWide(frame->live->sourceTitle), "second.avi");
  EXPECT_EQ(DocumentCount(), 1u);
}

// Zoom In, Zoom Out and Actual Size of a live picture act while the engine
// previews (paused counts) and not once the file has ended.
TEST_F(LiveFrameTest, LiveZoomStepsOnlyWhileThePictureRuns) {
  const fs::path clip = scratch_ / "zoom.avi";
  {
    cv::VideoWriter writer(clip.string(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10, cv::Size(64, 48));
    ASSERT_TRUE(writer.isOpened());
    for (int i = 0; i < 100; ++i) writer.write(cv::Mat(48, 64, CV_8UC3, cv::Scalar(i * 2, 100, 200)));
  }
  OpenVideoPath(*main_, clip.string(), nullptr);
  ASSERT_TRUE(PumpUntil([&] { return EngineRuns(Live()); }, 5000ms));
  CScopeFrame* frame = Live();
  LiveSession& live = *frame->live;
  CScopeView& view = frame->view;
  const FramixHandle h = live.captureHandle;
  ASSERT_TRUE(PumpUntil([&] { return TheLiveGeometry().Width() > 0 && framix_get_state(h) != 0; }, 5000ms));
  if (framix_get_state(h) == 1) live.OnStartPause();
  ASSERT_TRUE(PumpUntil([&] { return framix_get_state(h) == 2 || framix_get_state(h) == 3; }, 5000ms));
  if (framix_get_state(h) == 3) {  // a slow machine played it through already
    live.OnStartPause();
    ASSERT_TRUE(PumpUntil([&] { return framix_get_state(h) == 1; }, 5000ms));
    live.OnStartPause();
    ASSERT_TRUE(PumpUntil([&] { return framix_get_state(h) != 1; }, 5000ms));
  }
  const auto enabled = [&](int id) {
    wxUpdateUIEvent e(CommandToWxId(id));
    e.SetEventObject(&view);
    view.GetEventHandler()->ProcessEvent(e);
    return e.GetSetEnabled() && e.GetEnabled();
  };
  const auto command = [&](int id) {
    wxCommandEvent e(wxEVT_MENU, CommandToWxId(id));
    e.SetEventObject(&view);
    view.GetEventHandler()->ProcessEvent(e);
    PumpEvents();
  };
  const auto percent = [&] { return view.liveZoomNum == 0 ? 100 : view.liveZoomNum * 100 / view.liveZoomDen; };
  const int running = framix_get_state(h);
  view.ZoomTo(100);
  ASSERT_EQ(percent(), 100);
  EXPECT_FALSE(enabled(ID_VIEW_ACTUAL_SIZE)) << "already at 100 %";
  command(ID_VIEW_ZOOM_IN);
  EXPECT_EQ(percent(), 150) << "engine state " << running;
  command(ID_VIEW_ZOOM_OUT);
  command(ID_VIEW_ZOOM_OUT);
  EXPECT_EQ(percent(), 90);
  EXPECT_TRUE(enabled(ID_VIEW_ACTUAL_SIZE));
  command(ID_VIEW_ACTUAL_SIZE);
  EXPECT_EQ(percent(), 100);
  command(ID_VIEW_ZOOM_IN);
  ASSERT_EQ(percent(), 150);

  // Played to its end: the session stays, the picture no longer runs.
  live.OnStartPause();
  live.OnSeekScroll(wxEVT_SCROLL_BOTTOM, 0);
  ASSERT_TRUE(PumpUntil([&] { return framix_get_state(h) == 3; }, 20000ms));
  ASSERT_TRUE(frame->HasCaptureSession());
  command(ID_VIEW_ZOOM_IN);
  EXPECT_EQ(percent(), 150);
  command(ID_VIEW_ZOOM_OUT);
  EXPECT_EQ(percent(), 150);
  EXPECT_FALSE(enabled(ID_VIEW_ACTUAL_SIZE));
  command(ID_VIEW_ACTUAL_SIZE);
  EXPECT_EQ(percent(), 150);
}

TEST_F(LiveFrameTest, LongExposureCountsDownWithAProgressBarInItsPane) {
  CScopeFrame* frame = OpenFirstCamera();
  ASSERT_NE(frame, nullptr);
  if (!EngineRuns(frame)) GTEST_SKIP() << "the capture engine gives no session for the simulated camera yet";
  LiveSession& live = *frame->live;
  ASSERT_EQ(main_->ActiveDocument(), frame);
  ASSERT_EQ(main_->StatusLayout(), kStatusLayoutLive);
  CMFCStatusBarMoreClick* bar = main_->StatusBar();
  ASSERT_GE(bar->CommandToIndex(kPaneExposure), 0);
  const wxString key = wxString::FromUTF8(lirrak_string("ids_exposure"));

  // Below 3 s there is no countdown.
  live.StartExposureCountdown(25);
  EXPECT_FALSE(bar->HasPaneProgressBar(kPaneExposure));
  EXPECT_EQ(bar->GetPaneText(kPaneExposure), wxString());

  // 5 s: the bar comes with the first text; the status tick moves both on
  // while the exposure runs (no frame arrives meanwhile).
  live.StartExposureCountdown(50);
  ASSERT_TRUE(bar->HasPaneProgressBar(kPaneExposure));
  EXPECT_EQ(bar->PaneProgressRange(kPaneExposure), 100);
  EXPECT_LE(bar->PaneProgress(kPaneExposure), 2);
  const struct {
    uint32_t agoMs;
    int percent;
    const char* time;
  } steps[] = {{2500, 50, "02.5 / 05.0"}, {4000, 80, "04.0 / 05.0"}, {9000, 100, "05.0 / 05.0"}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.time);
    // The tick is read again inside: the expected values hold only when
    // the call took under one tenth of a second, so a slow machine tries again.
    for (int attempt = 0; attempt < 20; ++attempt) {
      const uint32_t before = TickCount();
      live.exposureStartTick = before - step.agoMs;
      live.OnTimer(kTimerStatus);
      if (TickCount() - before < 100) break;
    }
    EXPECT_EQ(bar->PaneProgress(kPaneExposure), step.percent);
    EXPECT_EQ(bar->GetPaneText(kPaneExposure), key + ": " + step.time);
    if (step.percent == 50) cxtest::SaveScreenshot(bar, "exposure_countdown");
  }

  // A short exposure again takes the bar and the text away.
  live.StartExposureCountdown(20);
  EXPECT_FALSE(bar->HasPaneProgressBar(kPaneExposure));
  EXPECT_EQ(bar->GetPaneText(kPaneExposure), wxString());
}

TEST_F(LiveFrameTest, CaptureMenuDuringAJobKeepsItsKeysAndChecksNoPlainItem) {
  CScopeFrame* frame = OpenFirstCamera();
  ASSERT_NE(frame, nullptr);
  if (!EngineRuns(frame)) GTEST_SKIP() << "the capture engine gives no session for the simulated camera yet";
  LiveSession& live = *frame->live;
  ASSERT_TRUE(PumpUntil([&] { return live.CanCaptureImage(); }, 5000ms));
  wxMenuBar* bar = main_->GetMenuBar();
  ASSERT_NE(bar, nullptr);
  const auto label = [&](int command) {
    wxMenuItem* item = bar->FindItem(CommandToWxId(command));
    return item ? item->GetItemLabel().utf8_string() : std::string("(missing)");
  };
  const auto text = [](const char* key) { return std::string(lirrak_string(key)); };
  // The menus are brought up to date as when the user opens them: a check
  // mark asked for on a plain item is a toolkit assertion (a test failure).
  const auto openMenus = [&] {
    bar->UpdateMenus();
    PumpEvents();
  };
  openMenus();
  EXPECT_EQ(label(ID_TIME_LAPSE), text("ids_helmyra_startacapture") + "\tF7");

  // A time-lapse that runs until it is stopped.
  TheLiveHooks().timeLapseSettings = [&](bool) {
    LiveHooks::TimeLapseSettings s;
    s.folder = (scratch_ / "lapse").string();
    s.interval = 600;
    return std::optional<LiveHooks::TimeLapseSettings>(s);
  };
  live.OnTimeLapseCommand();
  ASSERT_TRUE(live.timeLapseRunning);
  openMenus();
  EXPECT_EQ(label(ID_TIME_LAPSE), text("ids_helmyra_stopacapture") + "\tF7");
  live.OnTimeLapseCommand();
  ASSERT_FALSE(live.timeLapseRunning);
  openMenus();
  EXPECT_EQ(label(ID_TIME_LAPSE), text("ids_helmyra_startacapture") + "\tF7");

  // A recording started from the menu keeps F9 in its stop text, and F9
  // stops it.
  const fs::path clip = scratch_ / "clip.ser";
  TheLiveHooks().makeRecordFileName = [&](bool) {
    return std::optional<LiveHooks::RecordFile>(LiveHooks::RecordFile{WideFromUtf8(clip.string()), 60, 0});
  };
  wxCommandEvent record(wxEVT_MENU, CommandToWxId(ID_RECORD));
  main_->GetEventHandler()->ProcessEvent(record);
  ASSERT_TRUE(live.IsRecording());
  openMenus();
  EXPECT_EQ(label(ID_RECORD), text("ids_corvalux_video_stoprecord") + "\tF9");
  wxUIActionSimulator sim;
  main_->Raise();
  sim.MouseMove(main_->GetScreenRect().GetPosition() + wxPoint(200, 200));
  PumpEvents();
  sim.Char(WXK_F9);
  EXPECT_TRUE(PumpUntil([&] { return !live.IsRecording(); }, 5000ms)) << "F9 did not stop the recording";
  if (live.IsRecording()) live.OnRecordCommand();
  ASSERT_TRUE(PumpUntil([&] { return !live.IsRecording(); }, 5000ms));
  openMenus();
  EXPECT_EQ(label(ID_RECORD), text("ids_corvalux_video_startrecord") + "\tF9");
}

TEST_F(LiveFrameTest, GoToButtonOpensTheFolderOfTheRunningJob) {
  cxtest::FakeOpener opener;
  CScopeFrame* frame = OpenFirstCamera();
  ASSERT_NE(frame, nullptr);
  if (!EngineRuns(frame)) GTEST_SKIP() << "the capture engine gives no session for the simulated camera yet";
  LiveSession& live = *frame->live;
  const auto goTo = [&] {
    wxCommandEvent click(wxEVT_MENU, CommandToWxId(kTargetGoButtonId));
    main_->GetEventHandler()->ProcessEvent(click);
  };

  // A time-lapse runs: the astronomy capture folder.
  TheLiveHooks().timeLapseSettings = [&](bool) {
    LiveHooks::TimeLapseSettings s;
    s.folder = (scratch_ / "lapse").string();
    s.interval = 3600;
    return std::optional<LiveHooks::TimeLapseSettings>(s);
  };
  live.OnTimeLapseCommand();
  ASSERT_TRUE(live.timeLapseRunning);
  goTo();
  auto args = opener.Arguments();
  ASSERT_TRUE(args.has_value());
  EXPECT_EQ(*args, std::vector<std::string>{LiveImageFolder()});
  EXPECT_TRUE(fs::is_directory(LiveImageFolder()));
  live.StopTimeLapse();

  // A recording runs: the record folder; the menu commands open the same.
  TheLiveHooks().makeRecordFileName = [&](bool) {
    return std::optional<LiveHooks::RecordFile>(
        LiveHooks::RecordFile{WideFromUtf8((scratch_ / "go.ser").string()), 30, 0});
  };
  ASSERT_TRUE(PumpUntil([&] { return live.CanCaptureImage(); }, 5000ms));
  live.OnRecordCommand();
  ASSERT_TRUE(live.IsRecording());
  goTo();
  args = opener.Arguments();
  ASSERT_TRUE(args.has_value());
  EXPECT_EQ(*args, std::vector<std::string>{LiveRecordFolder()});
  live.OnRecordCommand();  // stops it
  EXPECT_TRUE(PumpUntil([&] { return !live.IsRecording(); }, 5000ms));

  for (const auto& [command, folder] : {std::pair{ID_OPEN_RECORD_FOLDER, LiveRecordFolder()},
                                        std::pair{ID_OPEN_IMAGE_FOLDER, LiveImageFolder()}}) {
    wxCommandEvent menu(wxEVT_MENU, CommandToWxId(command));
    main_->GetEventHandler()->ProcessEvent(menu);
    args = opener.Arguments();
    ASSERT_TRUE(args.has_value()) << command;
    EXPECT_EQ(*args, std::vector<std::string>{folder});
  }
}

// The astronomy time-lapse writes into the capture folder's date subfolder
// once, where the capture page's sample shows it, not into that subfolder's
// own date subfolder.
TEST_F(LiveFrameTest, AstronomyTimeLapseWritesIntoOneDateFolder) {
  CScopeFrame* frame = OpenFirstCamera();
  ASSERT_NE(frame, nullptr);
  if (!EngineRuns(frame)) GTEST_SKIP() << "the capture engine gives no session for the simulated camera yet";
  LiveSession& live = *frame->live;
  ASSERT_TRUE(PumpUntil([&] { return live.CanCaptureImage() && TheLiveGeometry().Width() > 0; }, 8000ms));
  CaptureSettings& settings = TheCaptureSettings();
  const CaptureSettings saved = settings;
  settings.astronomy = true;
  settings.astroSubdir = 2;  // the date
  settings.type = "png";
  settings.everyFrame = 0;
  settings.totalOn = 1;
  settings.total = 1;
  settings.interval = 3600;  // the step below drives it
  SyncCaptureNaming();
  TheLiveHooks().timeLapseSettings = nullptr;  // the stored astronomy settings, as the program runs
  live.OnTimeLapseCommand();
  ASSERT_TRUE(live.timeLapseRunning);
  live.TimeLapseStep();
  EXPECT_EQ(live.timeLapseSaved, 1u);
  const fs::path written = live.lastSavedPath;
  settings = saved;
  SyncCaptureNaming();
  ASSERT_FALSE(written.empty());
  EXPECT_TRUE(fs::is_regular_file(written)) << written;
  EXPECT_EQ(fs::path(LiveImageFolder()), written.parent_path());
  EXPECT_NE(written.parent_path().filename(), written.parent_path().parent_path().filename()) << written;
  std::error_code ec;
  fs::remove(written, ec);
}

// A recording whose file cannot be made (its folder is under a plain file,
// which nobody, root included, can write into, or is gone) does not start:
// the user is told, and Record (or Batch Record) stays as it was.
TEST_F(LiveFrameTest, ARecordingThatCannotMakeItsFileTellsTheUserAndDoesNotStart) {
  CScopeFrame* frame = OpenFirstCamera();
  ASSERT_NE(frame, nullptr);
  if (!EngineRuns(frame)) GTEST_SKIP() << "the capture engine gives no session for the simulated camera yet";
  LiveSession& live = *frame->live;
  ASSERT_TRUE(PumpUntil([&] { return live.CanCaptureImage(); }, 5000ms));
  const fs::path blocker = scratch_ / "plain-file";
  std::ofstream(blocker) << "not a folder";
  const fs::path gone = scratch_ / "gone";
  struct Case {
    const char* name;
    int command;
    bool inGoneFolder;  // else in the Record settings' folder, under the plain file
  };
  const Case cases[] = {{"Record, folder under a plain file", ID_RECORD, false},
                        {"Record, folder gone", ID_RECORD, true},
                        {"Batch Record, folder under a plain file", ID_BATCH_RECORD, false}};
  CaptureSettings& settings = TheCaptureSettings();
  const CaptureSettings saved = settings;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings.recordPath = (blocker / "records").string();
    if (c.inGoneFolder) {
      TheLiveHooks().makeRecordFileName = [&](bool) {
        return std::optional<LiveHooks::RecordFile>(LiveHooks::RecordFile{WideFromUtf8((gone / "clip.ser").string())});
      };
    } else {
      TheLiveHooks().makeRecordFileName = nullptr;  // the name from the Record settings, as the program runs
    }
    MessageBoxTestHook boxes;
    PickCommand(main_, c.command);
    PumpEvents();
    ExpectRecordingOff(main_, live, boxes, "ids_corvalux_video_recordstartfail");
  }
  settings = saved;
  EXPECT_TRUE(fs::is_regular_file(blocker));
  EXPECT_FALSE(fs::exists(gone));
}

// The folder of a running recording removed: the recording stops at its
// next frame, or at the stop that comes first, and the user is told that
// it could not be saved; a batch ends with it.
TEST_F(LiveFrameTest, ARecordingWhoseFolderIsRemovedStopsAndTellsTheUser) {
  CScopeFrame* frame = OpenFirstCamera();
  ASSERT_NE(frame, nullptr);
  if (!EngineRuns(frame)) GTEST_SKIP() << "the capture engine gives no session for the simulated camera yet";
  LiveSession& live = *frame->live;
  ASSERT_TRUE(PumpUntil([&] { return live.CanCaptureImage(); }, 5000ms));
  struct Case {
    const char* name;
    const char* file;
    int command;
    bool stopAtOnce;
  };
  const Case cases[] = {{"ser, frames go on", "clip.ser", ID_RECORD, false},
                        {"avi, stopped at once", "clip.avi", ID_RECORD, true},
                        {"ser, stopped at once", "clip.ser", ID_RECORD, true},
                        {"batch, frames go on", "clip.ser", ID_BATCH_RECORD, false}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = scratch_ / ("records" + std::to_string(n++));
    fs::create_directories(folder);
    const fs::path path = folder / c.file;
    TheLiveHooks().makeRecordFileName = [&](bool) {
      return std::optional<LiveHooks::RecordFile>(LiveHooks::RecordFile{WideFromUtf8(path.string())});
    };
    MessageBoxTestHook boxes;
    PickCommand(main_, c.command);
    ASSERT_TRUE(live.IsRecording());
    ASSERT_TRUE(fs::exists(path));
    ASSERT_TRUE(PumpUntil([&] { return framix_dwFrameCount(live.captureHandle) >= 2; }, 8000ms));
    fs::remove_all(folder);
    // The engine's own stop: the Record command would start a new
    // recording once the engine has ended this one.
    if (c.stopAtOnce) framix_stop_capture(live.captureHandle);
    ASSERT_TRUE(PumpUntil([&] { return !boxes.Calls().empty(); }, 10000ms)) << "nobody was told";
    PumpEvents();
    ExpectRecordingOff(main_, live, boxes, "ids_corvalux_video_recordfail");
  }
}

// The microscopy edition's engine makes the file in the Record folder of
// the settings: one it cannot write into tells the user, and nothing runs.
TEST_F(MicroscopyLiveFrameTest, ARecordingThatCannotMakeItsFileTellsTheUserAndDoesNotStart) {
  const fs::path blocker = scratch_ / "plain-file";
  std::ofstream(blocker) << "not a folder";
  // The engine's settings: the program's name under its company's.
  const AppProfile engine("Testco\\Corvalux", "Corvalux");
  ASSERT_TRUE(engine.WriteString("Record", "Path", (blocker / "records").string()));
  LiveSession* live = OpenSimulatedCamera();
  ASSERT_NE(live, nullptr);
  MessageBoxTestHook boxes;
  PickCommand(main_, ID_RECORD);
  PumpEvents();
  ExpectRecordingOff(main_, *live, boxes, "ids_corvalux_video_recordstartfail");
  EXPECT_TRUE(fs::is_regular_file(blocker));
  engine.WriteString("Record", "Path", "");
}
