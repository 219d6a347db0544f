// The application object for real under Xvfb: start-up to a main frame in
// each edition, the start-up failures with their messages and exit code 0,
// the single instance across two processes, the splash and shutdown.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/hyperlink.h>
#include <wx/clipbrd.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "app/services/camera_list.h"
#include "app/shell/engine/capture/device_watcher.h"
#include "app/shell/engine/splash_file.h"
#include "app/layers/engine/placing_view.h"
#include "app/layers/engine/layer_settings.h"
#include "app/layers/engine/unit_table.h"
#include "app/services/preference_rules.h"
#include "app/shell/ui/main_frame.h"
#include "app/controls/menu_loader.h"
#include "app/shell/ui/paste_new_file.h"
#include "app/layers/ui/unit_menu.h"
#include "app/controls/frame_hooks.h"
#include "app/shell/ui/scope_app.h"
#include "app/shell/ui/splash_wnd.h"
#include "platform/paths/paths.h"
#include "platform/registry/registry.h"
#include "platform/framix/wide_text.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window_message.h"
#include "platform/win/dib.h"
#include "platform/win/win_types.h"
#include "support/app_under_test.h"
#include "support/bitmap_file.h"
#include "support/gui_support.h"
#include "support/test_env.h"
#include "support/wait_scale.h"

// Xlib last: its macros (None, Status, ...) would clash with the names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace fs = std::filesystem;

namespace {

using cxtest::BuildDir;
using cxtest::EditionConfig;

// A splash file with a 200x80 24-bit picture.
fs::path MakeSplash(const fs::path& dir) {
  const int w = 200, h = 80;
  const uint32_t stride = cxtest::BitmapStride(w, 24);
  std::vector<uint8_t> bmp = cxtest::BitmapFileBytes(w, h, 24);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = bmp.data() + 54 + y * stride + x * 3;
      p[0] = uint8_t(x);
      p[1] = uint8_t(y * 3);
      p[2] = 0x80;
    }
  uint8_t key[kSplashKeyHeaderSize];
  for (size_t i = 0; i < sizeof key; ++i) key[i] = uint8_t(i * 11 + 3);
  const auto file = MakeSplashFile(bmp, key);
  const fs::path path = dir / "corvalux.dis";
  cxtest::WriteFile(path, std::string(file.begin(), file.end()));
  return path;
}

using cxtest::AppUnderTest;

using cxtest::ProgramOptions;

TEST(ScopeApp, StartsToAMainFrameInEachEdition) {
  for (const char* edition : {"microscopy", "astronomy"}) {
    SCOPED_TRACE(edition);
    // Both editions' files name the same company and program: start each
    // from an empty profile.
    reg::Key::DeleteTree("Software");
    MessageBoxTestHook boxes;
    AppUnderTest app;
    ScopeStartOptions o = ProgramOptions(edition);
    o.splashFile = MakeSplash(cxtest::MakeScratchDir("splash"));
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(app->InitInstance(o));
    // The splash's age counts from its creation, inside the start: a start
    // that took just over the time may still leave it its last moments.
    const auto took = std::chrono::steady_clock::now() - started;
    const bool slowStart = took >= std::chrono::milliseconds(kSplashTimeoutMs + 1000);
    const bool quickStart = took < std::chrono::milliseconds(kSplashTimeoutMs);
    EXPECT_TRUE(boxes.Calls().empty());
    const bool astro = std::string(edition) == "astronomy";
    EXPECT_EQ(app->IsAstronomy(), astro);
    wxFrame* frame = app->MainFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->IsShown());
    EXPECT_EQ(frame->GetTitle().utf8_string(), app->Identity().appName);
    // The splash shows above the frame and is gone 2000 ms later; a start
    // that took longer than that (a slow or sanitizer build) ends it at once.
    if (slowStart || (!quickStart && !app->SplashWindow())) {
      EXPECT_EQ(app->SplashWindow(), nullptr);
    } else {
      ASSERT_NE(app->SplashWindow(), nullptr);
      EXPECT_EQ(app->SplashWindow()->Picture().GetSize(), wxSize(200, 80));
      cxtest::PumpEvents();
      cxtest::SaveScreenshot(app->SplashWindow(), std::string("splash_") + edition);
      EXPECT_TRUE(cxtest::PumpUntil([&] { return app->SplashWindow() == nullptr; }, std::chrono::milliseconds(6000)));
    }
    // The edition's own formats lead the format table.
    ASSERT_FALSE(app->FormatTable().Entries().empty());
    EXPECT_EQ(app->FormatTable().Entries()[0].extension, astro ? "ser" : "zvq");
    EXPECT_EQ(app->Settings().quickSaveExt, astro ? "png" : "jpg");
    EXPECT_EQ(app->Settings().uiStyle, astro ? 4 : 1);  // astronomy forces obsidian black
    cxtest::SaveScreenshot(frame, std::string("main_frame_") + edition);
    app->ExitInstance();
  }
}

TEST(ScopeApp, KeyInputRemovesTheSplash) {
  MessageBoxTestHook boxes;
  AppUnderTest app;
  ScopeStartOptions o = ProgramOptions("microscopy");
  o.splashFile = MakeSplash(cxtest::MakeScratchDir("splash"));
  o.splashTimeoutMs = 600000;  // stays however slowly the program starts
  ASSERT_TRUE(app->InitInstance(o));
  ASSERT_NE(app->SplashWindow(), nullptr);
  // A click elsewhere removes it and goes on to its window.
  wxMouseEvent click(wxEVT_LEFT_DOWN);
  click.SetEventObject(app->MainFrame());
  EXPECT_FALSE(app->PreTranslateMessage(click));
  cxtest::PumpEvents();
  EXPECT_EQ(app->SplashWindow(), nullptr);
  app->ExitInstance();
}

TEST(ScopeApp, StartupFailuresShowTheirMessage) {
  const fs::path dir = cxtest::MakeScratchDir("bad");
  cxtest::WriteFile(dir / "damaged.exml", std::string(300, 'x'));
  struct Case {
    const char* what;
    std::function<void(ScopeStartOptions&)> change;
    std::string message;
  } cases[] = {
      {"missing configuration", [&](ScopeStartOptions& o) { o.configFile = dir / "none.exml"; },
       "The exml file is missing."},
      {"damaged configuration", [&](ScopeStartOptions& o) { o.configFile = dir / "damaged.exml"; },
       "The exml file is corrupted."},
      {"missing camera SDK", [&](ScopeStartOptions& o) { o.exeDir = dir; }, "libvexolar.so is missing."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MessageBoxTestHook boxes;
    AppUnderTest app;
    ScopeStartOptions o = ProgramOptions("microscopy");
    c.change(o);
    EXPECT_FALSE(app->InitInstance(o));
    ASSERT_EQ(boxes.Calls().size(), 1u);
    EXPECT_EQ(boxes.Calls()[0].text, c.message);
    EXPECT_EQ(boxes.Calls()[0].style & 0xF0, MB_ICONERROR);
    EXPECT_EQ(app->MainFrame(), nullptr);
  }
}

TEST(ScopeApp, ShutdownWritesTheSettings) {
  reg::Key::DeleteTree("Software");
  MessageBoxTestHook boxes;
  AppUnderTest app;
  ASSERT_TRUE(app->InitInstance(ProgramOptions("microscopy")));
  const AppProfile& p = app->Profile();
  app->MutableSettings().quickSaveTitle = "Slide";
  app->FormatTable().Entries()[1].enabled = 0;
  const std::string disabled = app->FormatTable().Entries()[1].extension;
  app->AddToRecentFileList("/data/a.png");
  EXPECT_EQ(app->ApplyUIStyle(42), 10);
  EXPECT_EQ(p.GetInt("Settings", "UIStyle", -1), 10);
  app->OnResetWindowLayout();
  ASSERT_EQ(boxes.Calls().size(), 1u);
  EXPECT_NE(boxes.Calls()[0].text.find(app->Identity().appName), std::string::npos);
  app->ExitInstance();
  EXPECT_EQ(p.GetString("titleext", "title", ""), "Slide");
  EXPECT_EQ(p.GetString("titleext", "ext", ""), "jpg");
  EXPECT_EQ(p.GetInt("Auto", "filenameFormat", -1), 4);
  EXPECT_EQ(p.GetString("titleext", "dir", ""), fs::current_path().string());
  EXPECT_EQ(p.GetInt("filefmt", disabled, 1), 0);
  EXPECT_EQ(p.GetString("Recent File List", "File1", ""), "/data/a.png");
  EXPECT_EQ(static_cast<uint32_t>(p.GetInt("Ui", "ResetLayout", 0)), kResetLayoutMark);

  // The next start reads what the last one left: the style, the reset of
  // the layout (once), the recent file.
  AppUnderTest again;
  ASSERT_TRUE(again->InitInstance(ProgramOptions("microscopy")));
  EXPECT_EQ(again->Settings().uiStyle, 10);
  EXPECT_FALSE(again->SavedLayoutWasCurrent());
  EXPECT_EQ(p.GetInt("Ui", "ResetLayout", -1), 0);
  EXPECT_EQ(again->RecentFiles()->Paths(), std::vector<std::string>{"/data/a.png"});
  EXPECT_EQ(again->Settings().quickSaveTitle, "Slide");
  again->ExitInstance();
}

TEST(ScopeApp, CommandLineFileThatDoesNotExistIsReported) {
  MessageBoxTestHook boxes;
  AppUnderTest app;
  ScopeStartOptions o = ProgramOptions("microscopy");
  o.args = {"/no/such/picture.png"};
  ASSERT_TRUE(app->InitInstance(o));
  ASSERT_EQ(boxes.Calls().size(), 1u);
  EXPECT_NE(boxes.Calls()[0].text.find("/no/such/picture.png"), std::string::npos);
  EXPECT_EQ(boxes.Calls()[0].style & 0xF0, MB_ICONINFORMATION);
  app->ExitInstance();
}

// A named pipe or a folder named on the command line: start-up goes on to
// the main window and the user is told which file could not be opened;
// nothing opens the pipe (that would wait for a writer before any window
// appears). A writer that sees a reader waiting sets the flag.
TEST(ScopeApp, CommandLinePipeOrFolderIsReportedAndTheMainWindowAppears) {
  const fs::path dir = cxtest::MakeScratchDir("cmdline");
  const fs::path pipe = dir / "pipe.png", folder = dir / "folder.png";
  ASSERT_EQ(0, ::mkfifo(pipe.c_str(), 0600));
  fs::create_directories(folder);
  std::atomic<bool> done{false}, blocked{false};
  std::thread guard([&] {
    while (!done) {
      const int w = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (w >= 0) {
        blocked = true;
        ::close(w);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  for (const fs::path& path : {pipe, folder}) {
    MessageBoxTestHook boxes;
    AppUnderTest app;
    ScopeStartOptions o = ProgramOptions("microscopy");
    o.args = {path.string()};
    ASSERT_TRUE(app->InitInstance(o));
    EXPECT_NE(app->MainFrame(), nullptr);
    ASSERT_EQ(boxes.Calls().size(), 1u) << path;
    EXPECT_NE(boxes.Calls()[0].text.find(path.string()), std::string::npos) << boxes.Calls()[0].text;
    app->ExitInstance();
  }
  done = true;
  guard.join();
  EXPECT_FALSE(blocked) << "a reader opened the pipe";
  std::error_code ec;
  fs::remove_all(dir, ec);
}

// ------------------------------------------------------------------ start-up with the main frame

// The simulated cameras the program is run with (make run does the same).
constexpr const char* kSimCameras = "6510,4008";

// Sets VEXOLAR_SIM for one test and puts back what was there.
class SimCameras {
 public:
  explicit SimCameras(const char* list) {
    if (const char* old = std::getenv("VEXOLAR_SIM")) old_ = old;
    Set(list);
  }
  ~SimCameras() {
    if (old_) setenv("VEXOLAR_SIM", old_->c_str(), 1);
    else unsetenv("VEXOLAR_SIM");
  }
  void Set(const char* list) { setenv("VEXOLAR_SIM", list, 1); }

 private:
  std::optional<std::string> old_;
};

std::vector<std::string> MenuLabels(wxMenu* menu) {
  std::vector<std::string> out;
  if (!menu) return out;
  for (const wxMenuItem* item : menu->GetMenuItems()) out.push_back(item->GetItemLabelText().utf8_string());
  return out;
}

std::vector<std::string> PaneLinks(wxWindow* pane) {
  std::vector<std::string> out;
  if (!pane) return out;
  for (wxWindow* child : pane->GetChildren())
    if (auto* link = dynamic_cast<wxHyperlinkCtrlBase*>(child)) out.push_back(link->GetLabel().utf8_string());
  return out;
}

bool Contains(const std::vector<std::string>& labels, const std::string& text) {
  for (const std::string& l : labels)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

// Starts an edition from an empty profile with the simulated cameras and
// waits until the start-up's posts have been handled.
void StartEdition(AppUnderTest& app, const char* edition) {
  ASSERT_TRUE(app->InitInstance(ProgramOptions(edition)));
  ASSERT_NE(app->MainFrame(), nullptr);
  ASSERT_TRUE(cxtest::PumpUntil([&] { return app->MainFrame()->CameraListMenu()->GetMenuItemCount() > 0; }))
      << "the camera list was never filled";
  cxtest::PumpEvents();
}

TEST(ScopeAppFrame, EachEditionComesUpWithItsBarsPanesAndCameras) {
  SimCameras sim(kSimCameras);
  for (const char* edition : {"microscopy", "astronomy"}) {
    SCOPED_TRACE(edition);
    const bool astro = std::string(edition) == "astronomy";
    reg::Key::DeleteTree("Software");
    MessageBoxTestHook boxes;
    AppUnderTest app;
    StartEdition(app, edition);
    EXPECT_TRUE(boxes.Calls().empty());
    CMainFrame* frame = app->MainFrame();
    EXPECT_EQ(CMainFrame::Instance(), frame);
    EXPECT_EQ(frame->GetName(), kMainWindowClassName);
    EXPECT_EQ(frame->IsAstronomy(), astro);
    EXPECT_TRUE(frame->IsShown());

    // Menu bar of the edition (no help file here: About stands last).
    wxMenuBar* bar = frame->GetMenuBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->GetMenuCount(), astro ? 11u : 13u);
    EXPECT_EQ(bar->GetMenuLabelText(0), "File");
    EXPECT_NE(bar->FindItem(30238), nullptr);          // View > Camera
    EXPECT_EQ(bar->FindItem(30869) != nullptr, !astro);  // TWAIN only in microscopy

    // Toolbar with the edition's combo boxes.
    ASSERT_NE(frame->ToolBar(), nullptr);
    EXPECT_GT(frame->ToolBar()->GetToolCount(), 10u);
    ASSERT_NE(frame->ZoomCombo(), nullptr);
    EXPECT_EQ(frame->ZoomCombo()->GetValue(), "100%");
    EXPECT_EQ(frame->TargetCombo() != nullptr, astro);
    EXPECT_EQ(frame->UnitCombo() != nullptr, !astro);
    EXPECT_EQ(frame->MagnificationCombo() != nullptr, !astro);

    // Status bar in its default layout, the program's name in pane 122.
    ASSERT_NE(frame->StatusBar(), nullptr);
    EXPECT_EQ(frame->StatusLayout(), kStatusLayoutDefault);
    EXPECT_EQ(frame->StatusBar()->PaneIds().size(), StatusLayout(kStatusLayoutDefault, astro).panes.size());
    EXPECT_EQ(frame->StatusBar()->GetPaneText(122).utf8_string(), app->Identity().appName);

    // Panes: the common three, and the edition's own.
    for (int id : {kCameraPaneId, kFoldersPaneId, kUndoPaneId}) EXPECT_NE(frame->FindPane(id), nullptr) << id;
    for (int id : {kMeasureSheetPaneId, kLayerPaneId, kMeasurePropertiesPaneId})
      EXPECT_EQ(frame->FindPane(id) != nullptr, !astro) << id;
    EXPECT_EQ(frame->FindPane(kHistogramPaneId) != nullptr, astro);
    EXPECT_TRUE(frame->IsPaneShown(kCameraPaneId));
    if (astro) {
      EXPECT_FALSE(frame->IsPaneShown(kHistogramPaneId));  // no saved layout yet
    }

    // Both simulated cameras in the camera list menu and in the camera pane.
    const std::vector<std::string> menu = MenuLabels(frame->CameraListMenu());
    EXPECT_EQ(menu.size(), AppDeviceList().Count());
    EXPECT_TRUE(Contains(menu, "VarnC")) << ::testing::PrintToString(menu);
    EXPECT_TRUE(Contains(menu, "TrelkA")) << ::testing::PrintToString(menu);
    EXPECT_EQ(frame->CameraListMenu()->FindItemByPosition(0)->GetId(), kCameraListFirstCommand);
    const std::vector<std::string> links = PaneLinks(frame->FindPane(kCameraPaneId));
    EXPECT_TRUE(Contains(links, "VarnC")) << ::testing::PrintToString(links);
    EXPECT_TRUE(Contains(links, "TrelkA")) << ::testing::PrintToString(links);

    frame->SetSize(1280, 860);
    cxtest::PumpEvents();
    cxtest::SaveScreenshot(frame, std::string("corvalux_") + edition);
    app->ExitInstance();
  }
}

TEST(ScopeAppFrame, DeviceEventsReadTheCameraListAgainAtGrowingIntervals) {
  SimCameras sim(kSimCameras);
  reg::Key::DeleteTree("Software");
  MessageBoxTestHook boxes;
  AppUnderTest app;
  StartEdition(app, "microscopy");
  CMainFrame* frame = app->MainFrame();
  const auto idle = [&] {
    for (int c : frame->DeviceTimerCounts())
      if (c != 0) return false;
    return true;
  };
  ASSERT_EQ(frame->CameraListMenu()->GetMenuItemCount(), 2u);

  struct Case {
    const char* what;
    std::vector<DeviceChange> events;
    const char* cameras;  // what is attached afterwards
    int enumerations;     // WM_DEVICES_CHANGED handled
    size_t entries;       // camera list afterwards
  } cases[] = {
      // One removal: timers 1164, 1165 and 1166 fire once each.
      {"one camera removed", {DeviceChange::RemoveComplete}, "4008", 3, 1},
      // Three events in a row: each running timer fires once more per event.
      {"three changes", {DeviceChange::NodesChanged, DeviceChange::RemoveComplete, DeviceChange::NodesChanged},
       "4008", 9, 1},
      // An arrival has its own timer of 500 ms.
      {"camera arrived", {DeviceChange::Arrival}, kSimCameras, 1, 2},
      {"every camera gone", {DeviceChange::RemoveComplete}, "", 3, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim.Set(c.cameras);
    const int before = frame->DevicesChangedCount();
    // What the watcher's thread does for each event.
    for (DeviceChange e : c.events)
      ASSERT_TRUE(PostWindowMessage(GetWindowHandle(frame), WM_DEVICECHANGE, static_cast<uintptr_t>(e), 0));
    EXPECT_TRUE(cxtest::PumpUntil([&] { return !idle(); }, std::chrono::milliseconds(1000)));
    EXPECT_TRUE(cxtest::PumpUntil(idle, std::chrono::milliseconds(8000)));
    cxtest::PumpEvents();
    EXPECT_EQ(frame->DevicesChangedCount() - before, c.enumerations);
    EXPECT_EQ(frame->CameraListMenu()->GetMenuItemCount(), c.entries);
    EXPECT_EQ(AppDeviceList().Count(), c.entries);
  }
  // Without devices the camera pane says so instead of listing links.
  EXPECT_TRUE(PaneLinks(frame->FindPane(kCameraPaneId)).empty());
  // An unknown event code starts nothing.
  frame->OnDeviceChange(0x8006);
  EXPECT_TRUE(idle());
  app->ExitInstance();
}

TEST(ScopeAppFrame, CameraListEntryGoesToTheLiveWindowOrAsksForOne) {
  SimCameras sim(kSimCameras);
  reg::Key::DeleteTree("Software");
  MessageBoxTestHook boxes;
  AppUnderTest app;
  StartEdition(app, "astronomy");
  CMainFrame* frame = app->MainFrame();

  // Records handed on, as (receiver, name, kind); the test frees them.
  struct Got {
    wxWindow* to;
    unsigned message;
    std::string name;
    int kind;
  };
  std::vector<Got> got;
  const auto take = [&](wxWindow* to, unsigned message) {
    return [&got, to, message](uintptr_t wp, intptr_t) {
      auto* record = reinterpret_cast<CaptureDeviceEntry*>(wp);
      got.push_back({to, message, framix::Utf8FromWide(framix::WideView(record->name)), record->kind});
      FreeCaptureDeviceRecord(record);
      return 0;
    };
  };
  BindWindowMessage(frame, WM_REQUEST_OPEN_CAMERA, take(frame, WM_REQUEST_OPEN_CAMERA));
  const auto choose = [&](int command) {
    wxCommandEvent event(wxEVT_MENU, command);
    frame->GetEventHandler()->ProcessEvent(event);
    cxtest::PumpEvents();
  };

  // No live window: the frame is asked for one, with the chosen device.
  choose(kCameraListFirstCommand + 1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].to, frame);
  EXPECT_EQ(got[0].name, framix::Utf8FromWide(framix::WideView(AppDeviceList().At(1)->name)));
  EXPECT_EQ(got[0].kind, kCameraKindSdk);
  // Beyond the list: nothing.
  choose(kCameraListFirstCommand + 5);
  EXPECT_EQ(got.size(), 1u);
  // With a live window, the camera goes to it.
  auto* live = new wxWindow(frame, wxID_ANY);
  BindWindowMessage(live, WM_OPEN_CAMERA, take(live, WM_OPEN_CAMERA));
  frame->liveFrame = live;
  choose(kCameraListFirstCommand);
  frame->liveFrame = nullptr;
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].to, live);
  EXPECT_EQ(got[1].message, WM_OPEN_CAMERA);
  EXPECT_NE(got[1].name.find("VarnC"), std::string::npos);
  live->Destroy();
  app->ExitInstance();
}

TEST(ScopeAppFrame, ShowPaneBringsBackPanesAndBars) {
  reg::Key::DeleteTree("Software");
  MessageBoxTestHook boxes;
  AppUnderTest app;
  ASSERT_TRUE(app->InitInstance(ProgramOptions("microscopy")));
  CMainFrame* frame = app->MainFrame();
  cxtest::PumpEvents();
  struct Case {
    intptr_t message;  // WM_SHOW_PANE's WPARAM
    int pane;          // the pane it shows
  } cases[] = {{21, kCameraPaneId}, {2, kFoldersPaneId}, {3, kUndoPaneId}, {22, kFoldersPaneId},
               {23, kUndoPaneId},   {11, kLayerPaneId},  {10, kMeasureSheetPaneId}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    if (frame->IsPaneShown(c.pane)) frame->TogglePane(c.pane);
    ASSERT_FALSE(frame->IsPaneShown(c.pane));
    PostWindowMessage(frame, WM_SHOW_PANE, static_cast<uintptr_t>(c.message), 0);
    EXPECT_TRUE(cxtest::PumpUntil([&] { return frame->IsPaneShown(c.pane); }));
  }
  // A pane this edition lacks, or no pane at all: nothing happens.
  EXPECT_FALSE(frame->ShowPane(kHistogramPaneId));
  EXPECT_FALSE(frame->ShowPane(99));
  // -1 brings back hidden bars.
  frame->DockManager().GetPane(frame->ToolBar()).Hide();
  frame->DockManager().Update();
  frame->GetMenuBar()->Hide();
  PostWindowMessage(frame, WM_SHOW_PANE, static_cast<uintptr_t>(-1), 0);
  EXPECT_TRUE(cxtest::PumpUntil([&] { return frame->DockManager().GetPane(frame->ToolBar()).IsShown(); }));
  EXPECT_TRUE(frame->GetMenuBar()->IsShown());
  // The View menu's pane items show and hide, checked while shown.
  wxCommandEvent toggle(wxEVT_MENU, 30988);
  frame->GetEventHandler()->ProcessEvent(toggle);
  EXPECT_FALSE(frame->IsPaneShown(kUndoPaneId));
  wxUpdateUIEvent state(30988);
  frame->GetEventHandler()->ProcessEvent(state);
  EXPECT_FALSE(state.GetChecked());
  app->ExitInstance();
}

TEST(ScopeAppFrame, RestartRestoresPanesAndPlacement) {
  struct Case {
    const char* what;
    int startupCameraPane;  // Settings/StartupCameraPane
    bool cameraShownAgain;  // the camera pane, hidden at exit, after the restart
  } cases[] = {
      {"camera pane at start-up", 1, true},
      {"layout as left", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    reg::Key::DeleteTree("Software");
    MessageBoxTestHook boxes;
    bool wasMaximized = false;
    AppProfile profile;
    {
      AppUnderTest app;
      ASSERT_TRUE(app->InitInstance(ProgramOptions("astronomy")));
      profile = app->Profile();
      profile.WriteInt("Settings", "StartupCameraPane", c.startupCameraPane);
      CMainFrame* frame = app->MainFrame();
      cxtest::PumpEvents();
      // Hide the undo and camera panes, show the histogram, place the window.
      frame->TogglePane(kUndoPaneId);
      frame->TogglePane(kCameraPaneId);
      frame->TogglePane(kHistogramPaneId);
      ASSERT_FALSE(frame->IsPaneShown(kUndoPaneId));
      ASSERT_TRUE(frame->IsPaneShown(kHistogramPaneId));
      // The first start has no placement: the window comes up maximised.
      wasMaximized = frame->IsMaximized();
      // Closing the main window saves its layout.
      EXPECT_TRUE(frame->Close(false));
      EXPECT_TRUE(cxtest::PumpUntil([&] { return app->MainFrame() == nullptr; }));
      app->ExitInstance();
    }
    auto workspace = reg::Key::Open(profile.ProfileKeyPath() + "\\Workspace");
    ASSERT_TRUE(workspace);
    EXPECT_EQ(workspace->GetDword("WindowMaximized"), std::optional<uint32_t>(wasMaximized ? 1 : 0));
    AppUnderTest again;
    ASSERT_TRUE(again->InitInstance(ProgramOptions("astronomy")));
    EXPECT_TRUE(again->SavedLayoutWasCurrent());
    CMainFrame* frame = again->MainFrame();
    cxtest::PumpEvents();
    cxtest::PumpEvents();
    EXPECT_FALSE(frame->IsPaneShown(kUndoPaneId));
    EXPECT_TRUE(frame->IsPaneShown(kHistogramPaneId));
    EXPECT_TRUE(frame->IsPaneShown(kFoldersPaneId));
    EXPECT_EQ(frame->IsPaneShown(kCameraPaneId), c.cameraShownAgain);
    EXPECT_EQ(frame->IsMaximized(), wasMaximized);
    again->ExitInstance();
  }
}

TEST(ScopeAppFrame, WindowPlacementRoundTripsAndStaysOnTheScreen) {
  reg::Key::DeleteTree("Software");
  MainFrameSettings settings;
  settings.appName = "Corvalux";
  settings.companyName = "Placeco";
  settings.registryKey = "Placeco\\Corvalux";
  settings.profileName = "Corvalux";
  const auto make = [&] {
    auto* frame = new CMainFrame;
    EXPECT_TRUE(frame->LoadFrame(128, settings));
    return frame;
  };
  CMainFrame* first = make();
  // Nothing saved yet: the caller maximises.
  EXPECT_FALSE(first->RestoreWindowPlacement());
  first->Show();
  first->SetSize(60, 40, 1000, 700);
  cxtest::PumpEvents();
  const wxSize size = first->GetSize();
  ASSERT_TRUE(first->SaveWindowPlacement());
  first->Destroy();
  cxtest::PumpEvents();

  struct Case {
    const char* what;
    int32_t left, top, width, height;
    bool onScreen;  // the saved place is used as it is
  } cases[] = {
      {"as saved", 0, 0, 0, 0, true},
      {"far off the screen", 50000, 40000, 900, 600, false},
      {"larger than the screen", 0, 0, 100000, 100000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.width) {
      auto key = reg::Key::Open("Software\\Placeco\\Corvalux\\Corvalux\\Workspace");
      ASSERT_TRUE(key);
      key->SetDword("WindowLeft", static_cast<uint32_t>(c.left));
      key->SetDword("WindowTop", static_cast<uint32_t>(c.top));
      key->SetDword("WindowWidth", static_cast<uint32_t>(c.width));
      key->SetDword("WindowHeight", static_cast<uint32_t>(c.height));
    }
    CMainFrame* again = make();
    ASSERT_TRUE(again->RestoreWindowPlacement());
    again->Show();
    cxtest::PumpEvents();
    EXPECT_FALSE(again->IsMaximized());
    const wxRect screen = wxGetClientDisplayRect();
    if (c.onScreen) {
      EXPECT_EQ(again->GetSize(), size);
    } else {
      EXPECT_TRUE(screen.Intersects(again->GetRect()));
      EXPECT_LE(again->GetSize().x, std::max(screen.width, 200));
    }
    again->Destroy();
    cxtest::PumpEvents();
  }
}

// ------------------------------------------------------------------ as a child process

struct Child {
  pid_t pid = -1;
  fs::path log;
};

// An installation of the program in `root`: bin/corvalux (a copy, so the
// program's folder is bin), its libraries linked in, and the configuration
// one folder up.
fs::path Install(const fs::path& root, const std::string& configBytes, bool withCameraSdk = true) {
  fs::create_directories(root / "bin");
  fs::copy_file(BuildDir() / "bin" / "corvalux", root / "bin" / "corvalux");
  for (const auto& e : fs::directory_iterator(BuildDir() / "bin")) {
    const std::string name = e.path().filename().string();
    if (name.size() > 3 && name.substr(name.size() - 3) == ".so") {
      if (!withCameraSdk && name == "libvexolar.so") continue;
      fs::create_symlink(e.path(), root / "bin" / name);
    }
  }
  if (!configBytes.empty()) cxtest::WriteFile(root / "corvalux.exml", configBytes);
  return root / "bin" / "corvalux";
}

Child Start(const fs::path& exe, const fs::path& runtimeDir, const std::string& tag, const char* sim = "6510",
            const char* file = nullptr) {
  Child c;
  c.log = cxtest::MakeScratchDir("log") / (tag + ".log");
  c.pid = fork();
  if (c.pid == 0) {
    FILE* f = std::freopen(c.log.c_str(), "w", stderr);
    (void)f;
    setenv("CORVALUX_TEST_HOOKS", "1", 1);
    setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
    setenv("VEXOLAR_SIM", sim, 1);
    execl(exe.c_str(), exe.c_str(), file, static_cast<char*>(nullptr));
    _exit(127);
  }
  return c;
}

// Waits at most `timeout` for the child; kills it when it is still running.
// Returns its exit code, or -1 when it had to be killed.
// The bounds of the waits on a started program guard against a hang only: an
// instrumented build on a loaded machine starts and ends several times
// slower (CX_WAIT_SCALE), and its waits are as many times longer.
int WaitOrKill(Child& c, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout * cxtest::kWaitScale;
  int status = 0;
  while (std::chrono::steady_clock::now() < end) {
    if (waitpid(c.pid, &status, WNOHANG) == c.pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(c.pid, SIGKILL);
  waitpid(c.pid, &status, 0);
  return -1;
}

bool WaitForLog(const Child& c, const std::string& text, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout * cxtest::kWaitScale;
  while (std::chrono::steady_clock::now() < end) {
    if (cxtest::ReadFile(c.log).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

fs::path PrivateRuntimeDir() {
  const fs::path d = cxtest::MakeScratchDir("runtime");
  fs::permissions(d, fs::perms::owner_all, fs::perm_options::replace);
  return d;
}

TEST(ScopeAppProcess, StartupFailuresEndWithExitCodeZero) {
  const std::string good = cxtest::ReadFile(EditionConfig("microscopy"));
  struct Case {
    const char* what;
    std::string config;
    bool sdk;
    std::string message;
  } cases[] = {
      {"missing configuration", "", true, "The exml file is missing."},
      {"damaged configuration", std::string(500, '\x01'), true, "The exml file is corrupted."},
      {"missing camera SDK", good, false, "libvexolar.so is missing."},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path exe = Install(cxtest::MakeScratchDir("inst" + std::to_string(++n)), c.config, c.sdk);
    Child child = Start(exe, PrivateRuntimeDir(), "fail" + std::to_string(n));
    EXPECT_EQ(WaitOrKill(child, std::chrono::seconds(30)), 0);
    EXPECT_NE(cxtest::ReadFile(child.log).find("message: " + c.message), std::string::npos)
        << cxtest::ReadFile(child.log);
  }
}

// A picture of the whole screen as the X server has it now (the program
// under test draws on the same display as the test; the toolkit's screen
// context may hand back an older picture).
std::string SaveScreen(const std::string& name) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return {};
  const Window root = DefaultRootWindow(display);
  XWindowAttributes attrs{};
  XGetWindowAttributes(display, root, &attrs);
  XImage* shot = attrs.width > 0 && attrs.height > 0
                     ? XGetImage(display, root, 0, 0, attrs.width, attrs.height, AllPlanes, ZPixmap)
                     : nullptr;
  std::string path;
  if (shot) {
    wxImage image(attrs.width, attrs.height);
    for (int y = 0; y < attrs.height; ++y)
      for (int x = 0; x < attrs.width; ++x) {
        const unsigned long pixel = XGetPixel(shot, x, y);
        image.SetRGB(x, y, (pixel >> 16) & 0xff, (pixel >> 8) & 0xff, pixel & 0xff);
      }
    XDestroyImage(shot);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    path = (cxtest::ArtifactDir() / (name + ".png")).string();
    if (!image.SaveFile(path, wxBITMAP_TYPE_PNG)) path.clear();
  }
  XCloseDisplay(display);
  return path;
}

TEST(ScopeAppProcess, EachEditionStartsWithTheSimulatedCameras) {
  for (const char* edition : {"microscopy", "astronomy"}) {
    SCOPED_TRACE(edition);
    const fs::path exe =
        Install(cxtest::MakeScratchDir(std::string("run-") + edition), cxtest::ReadFile(EditionConfig(edition)));
    Child child = Start(exe, PrivateRuntimeDir(), std::string("run-") + edition, kSimCameras);
    ASSERT_TRUE(WaitForLog(child, std::string("started ") + edition, std::chrono::seconds(30)))
        << cxtest::ReadFile(child.log);
    ASSERT_TRUE(WaitForLog(child, "camera list: ", std::chrono::seconds(15))) << cxtest::ReadFile(child.log);
    const std::string log = cxtest::ReadFile(child.log);
    const std::string list = log.substr(log.find("camera list: "));
    const std::string line = list.substr(0, list.find('\n'));
    EXPECT_NE(line.find("VarnC"), std::string::npos) << line;
    EXPECT_NE(line.find("TrelkA"), std::string::npos) << line;
    EXPECT_EQ(log.find("message: "), std::string::npos) << log;
    // Let the window settle, then keep a picture of it.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_FALSE(SaveScreen(std::string("corvalux_process_") + edition).empty());
    kill(child.pid, SIGTERM);
    WaitOrKill(child, std::chrono::seconds(10));
  }
}

// A pause for the started program to take in the keys sent so far, as
// many times longer as its other waits in an instrumented build.
void LetTheProgramCatchUp(std::chrono::milliseconds pause) {
  std::this_thread::sleep_for(pause * cxtest::kWaitScale);
}

// Starts an edition as its own process and lets its window settle under the
// pointer, so keys sent as a user types them reach the program.
Child StartForKeys(const char* edition, const std::string& tag) {
  const fs::path exe = Install(cxtest::MakeScratchDir(tag + "-" + edition), cxtest::ReadFile(EditionConfig(edition)));
  Child child = Start(exe, PrivateRuntimeDir(), tag + "-" + edition, kSimCameras);
  EXPECT_TRUE(WaitForLog(child, std::string("started ") + edition, std::chrono::seconds(30)))
      << cxtest::ReadFile(child.log);
  LetTheProgramCatchUp(std::chrono::milliseconds(1500));
  if (Display* display = XOpenDisplay(nullptr)) {
    XWarpPointer(display, 0, DefaultRootWindow(display), 0, 0, 0, 0, 500, 300);
    XCloseDisplay(display);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  return child;
}

// A File menu item by its letter, the menu opened by its key.
void FileMenuItem(wxUIActionSimulator& sim, char letter) {
  sim.Char('f', wxMOD_ALT);
  LetTheProgramCatchUp(std::chrono::milliseconds(800));
  sim.Char(letter);
}

TEST(ScopeAppProcess, FileExitEndsTheProgramWithCodeZero) {
  for (const char* edition : {"microscopy", "astronomy"}) {
    SCOPED_TRACE(edition);
    Child child = StartForKeys(edition, "exit");
    wxUIActionSimulator sim;
    FileMenuItem(sim, 'x');
    EXPECT_EQ(WaitOrKill(child, std::chrono::seconds(30)), 0) << cxtest::ReadFile(child.log);
  }
}

TEST(ScopeAppProcess, PrintSetupOpensAndClosesAndTheProgramGoesOn) {
  // The page setup dialog, reached from the menu as a user does it, then
  // cancelled; the program must still be there to end by File > Exit. Only
  // the microscopy edition prints.
  Child child = StartForKeys("microscopy", "setup");
  wxUIActionSimulator sim;
  FileMenuItem(sim, 'r');
  LetTheProgramCatchUp(std::chrono::milliseconds(3000));
  EXPECT_EQ(waitpid(child.pid, nullptr, WNOHANG), 0) << "ended on Print Setup\n" << cxtest::ReadFile(child.log);
  sim.Char(WXK_ESCAPE);
  LetTheProgramCatchUp(std::chrono::milliseconds(1000));
  FileMenuItem(sim, 'x');
  EXPECT_EQ(WaitOrKill(child, std::chrono::seconds(30)), 0) << cxtest::ReadFile(child.log);
  EXPECT_EQ(cxtest::ReadFile(child.log).find("CRITICAL"), std::string::npos) << cxtest::ReadFile(child.log);
}

TEST(ScopeAppProcess, SecondStartRaisesTheFirstAndExits) {
  const fs::path exe = Install(cxtest::MakeScratchDir("inst"), cxtest::ReadFile(EditionConfig("astronomy")));
  const fs::path runtime = PrivateRuntimeDir();
  Child first = Start(exe, runtime, "first");
  ASSERT_TRUE(WaitForLog(first, "started astronomy", std::chrono::seconds(30))) << cxtest::ReadFile(first.log);
  Child second = Start(exe, runtime, "second");
  EXPECT_EQ(WaitOrKill(second, std::chrono::seconds(30)), 0);
  EXPECT_NE(cxtest::ReadFile(second.log).find("another instance is running"), std::string::npos);
  EXPECT_EQ(cxtest::ReadFile(second.log).find("started"), std::string::npos);
  EXPECT_TRUE(WaitForLog(first, "raise request", std::chrono::seconds(10))) << cxtest::ReadFile(first.log);
  kill(first.pid, SIGTERM);
  WaitOrKill(first, std::chrono::seconds(10));
}

TEST(ScopeAppProcess, FileNamedOnTheCommandLineOpensInAWindow) {
  const fs::path exe = Install(cxtest::MakeScratchDir("inst"), cxtest::ReadFile(EditionConfig("microscopy")));
  const fs::path picture = cxtest::MakeScratchDir("cmdline") / "slide.bmp";
  wxImage image(40, 30);
  image.SetRGB(wxRect(0, 0, 40, 30), 0x20, 0x80, 0xC0);
  if (!wxImage::FindHandler(wxBITMAP_TYPE_BMP)) wxImage::AddHandler(new wxBMPHandler);
  ASSERT_TRUE(image.SaveFile(picture.string(), wxBITMAP_TYPE_BMP));
  Child child = Start(exe, PrivateRuntimeDir(), "cmdline", "6510", picture.c_str());
  ASSERT_TRUE(WaitForLog(child, "active document: ", std::chrono::seconds(30))) << cxtest::ReadFile(child.log);
  const std::string log = cxtest::ReadFile(child.log);
  EXPECT_NE(log.find("active document: slide.bmp"), std::string::npos) << log;
  EXPECT_EQ(log.find("message: "), std::string::npos) << log;
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  EXPECT_FALSE(SaveScreen("corvalux_command_line_file").empty());
  kill(child.pid, SIGTERM);
  WaitOrKill(child, std::chrono::seconds(10));
}

}  // namespace

// While a drawing tool places a shape, the application's filter holds back
// input aimed at other windows and hands keys straight to the view.
namespace {

struct PlacingViewGuard {
  explicit PlacingViewGuard(wxWindow* view) { ToolPlacingWindow = GetWindowHandle(view); }
  ~PlacingViewGuard() { ToolPlacingWindow = 0; }
};

std::unique_ptr<wxEvent> MakeInput(wxEventType type, wxWindow* target) {
  std::unique_ptr<wxEvent> e;
  if (type == wxEVT_KEY_DOWN || type == wxEVT_CHAR_HOOK || type == wxEVT_KEY_UP || type == wxEVT_CHAR) {
    auto key = std::make_unique<wxKeyEvent>(type);
    key->m_keyCode = WXK_DELETE;
    e = std::move(key);
  } else if (type == wxEVT_ERASE_BACKGROUND) {
    e = std::make_unique<wxEraseEvent>();
  } else {
    e = std::make_unique<wxMouseEvent>(type);
  }
  e->SetEventObject(target);
  return e;
}

TEST(ScopeAppPlacing, InputOutsideThePlacingViewIsHeldBack) {
  MessageBoxTestHook boxes;
  AppUnderTest app;
  ASSERT_TRUE(app->InitInstance(ProgramOptions("microscopy")));
  CMainFrame* main = app->MainFrame();
  ASSERT_NE(main, nullptr);
  auto* view = new wxPanel(main);
  auto* inside = new wxPanel(view);
  auto* other = new wxPanel(main);
  std::vector<int> viewKeys;
  view->Bind(wxEVT_KEY_DOWN, [&](wxKeyEvent& e) { viewKeys.push_back(e.GetKeyCode()); });

  struct Case {
    const char* what;
    wxEventType type;
    wxWindow* target;
    bool swallowed;
    bool beeps;
  };
  const Case cases[] = {
      {"left click elsewhere", wxEVT_LEFT_DOWN, other, true, true},
      {"right click elsewhere", wxEVT_RIGHT_DOWN, other, true, true},
      {"middle click elsewhere", wxEVT_MIDDLE_DOWN, other, true, false},
      {"mouse move elsewhere", wxEVT_MOTION, other, true, false},
      {"key elsewhere", wxEVT_KEY_DOWN, other, true, false},
      {"key hook elsewhere", wxEVT_CHAR_HOOK, other, true, false},
      {"click on the status bar", wxEVT_LEFT_DOWN, main->StatusBar(), true, true},
      {"click on the toolbar", wxEVT_RIGHT_DOWN, main->ToolBar(), true, true},
      {"click on the frame", wxEVT_LEFT_DOWN, main, true, true},
      {"click in the view", wxEVT_LEFT_DOWN, view, false, false},
      {"click inside the view", wxEVT_RIGHT_DOWN, inside, false, false},
      {"key in the view", wxEVT_KEY_DOWN, view, false, false},
      {"the zoom box", wxEVT_LEFT_DOWN, main->ZoomCombo(), false, false},
      {"painting elsewhere", wxEVT_ERASE_BACKGROUND, other, false, false},
  };
  PlacingViewGuard placing(view);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(c.target, nullptr);
    const int beeps = app->PlacingBeeps();
    auto event = MakeInput(c.type, c.target);
    EXPECT_EQ(app->PreTranslateMessage(*event), c.swallowed);
    EXPECT_EQ(app->PlacingBeeps() - beeps, c.beeps ? 1 : 0);
  }
  // A key pressed in the view reaches it before any accelerator, once.
  EXPECT_TRUE(viewKeys.empty());
  auto hook = MakeInput(wxEVT_CHAR_HOOK, view);
  EXPECT_TRUE(app->PreTranslateMessage(*hook));
  EXPECT_EQ(viewKeys, std::vector<int>{WXK_DELETE});

  // A view that went away holds nothing back any more.
  view->Destroy();
  cxtest::PumpEvents();
  auto click = MakeInput(wxEVT_LEFT_DOWN, other);
  EXPECT_FALSE(app->PreTranslateMessage(*click));
  app->ExitInstance();
}

TEST(ScopeAppPlacing, NothingIsHeldBackWithoutAPlacingView) {
  MessageBoxTestHook boxes;
  AppUnderTest app;
  ASSERT_TRUE(app->InitInstance(ProgramOptions("microscopy")));
  auto* other = new wxPanel(app->MainFrame());
  for (wxEventType type : std::initializer_list<wxEventType>{wxEVT_LEFT_DOWN, wxEVT_KEY_DOWN, wxEVT_CHAR_HOOK}) {
    auto event = MakeInput(type, other);
    EXPECT_FALSE(app->PreTranslateMessage(*event));
  }
  EXPECT_EQ(app->PlacingBeeps(), 0);
  app->ExitInstance();
}

TEST(ScopeAppKeys, EscapeLeavesTheLivePicturesFullScreenOnly) {
  MessageBoxTestHook boxes;
  AppUnderTest app;
  ASSERT_TRUE(app->InitInstance(ProgramOptions("astronomy")));
  CMainFrame* main = app->MainFrame();
  ASSERT_NE(main, nullptr);
  auto* live = new wxWindow(main, wxID_ANY);
  int toggles = 0;
  live->Bind(wxEVT_MENU, [&](wxCommandEvent&) { ++toggles; }, kFullScreenCommand);
  const auto press = [&](int code) {
    wxKeyEvent key(wxEVT_CHAR_HOOK);
    key.m_keyCode = code;
    key.SetEventObject(live);
    const bool taken = app->PreTranslateMessage(key);
    cxtest::PumpEvents();
    return taken;
  };
  struct Case {
    const char* what;
    bool fullScreen;
    bool withLive;
    int key;
    bool taken;
  };
  const Case cases[] = {
      {"Escape in full screen", true, true, WXK_ESCAPE, true},
      {"another key in full screen", true, true, WXK_DELETE, false},
      {"Escape with the main frame shown", false, true, WXK_ESCAPE, false},
      {"Escape with no live window", true, false, WXK_ESCAPE, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    main->Show(!c.fullScreen);
    main->liveFrame = c.withLive ? live : nullptr;
    const int before = toggles;
    EXPECT_EQ(press(c.key), c.taken);
    EXPECT_EQ(toggles - before, c.taken ? 1 : 0);
  }
  main->liveFrame = nullptr;
  main->Show();
  live->Destroy();
  app->ExitInstance();
}

// The unbound-command log: a command that reaches the application with no
// handler called for it is logged once, after its dispatch; one that the
// tabbed main frame hands to its active child first (so it reaches the
// application unhandled) and then takes itself is not logged.
TEST(ScopeAppCommands, OnlyACommandNothingHandledIsLogged) {
  MessageBoxTestHook boxes;
  AppUnderTest app;
  ASSERT_TRUE(app->InitInstance(ProgramOptions("microscopy")));
  struct Taker : wxEvtHandler {
    void On(wxCommandEvent&) {}
    void Pass(wxCommandEvent& e) { e.Skip(); }
  } taker;
  std::unique_ptr<wxEventFunctor> take(wxNewEventFunctor(wxEVT_MENU, &Taker::On, &taker));
  std::unique_ptr<wxEventFunctor> pass(wxNewEventFunctor(wxEVT_MENU, &Taker::Pass, &taker));
  enum class After { Nothing, Takes, Skips };
  struct Case {
    const char* what;
    After after;
    int passes;
    size_t lines;
  };
  const Case cases[] = {
      {"nothing handles it", After::Nothing, 1, 1},
      {"reached twice, nothing handles it", After::Nothing, 2, 1},
      {"the frame takes it after the child's pass", After::Takes, 1, 0},
      // A handler that runs and lets the command go on has not done it.
      {"a handler sees it and skips it", After::Skips, 1, 1},
  };
  const int command = 30123;  // no menu item, no handler
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::internal::CaptureStderr();
    wxCommandEvent event(wxEVT_MENU, command);
    for (int i = 0; i < c.passes; ++i) EXPECT_FALSE(app->ProcessEvent(event));
    if (c.after == After::Takes) app->CallEventHandler(&taker, *take, event);
    if (c.after == After::Skips) app->CallEventHandler(&taker, *pass, event);
    cxtest::PumpEvents();
    const std::string err = testing::internal::GetCapturedStderr();
    size_t lines = 0;
    for (size_t at = err.find("has no handler"); at != std::string::npos; at = err.find("has no handler", at + 1))
      ++lines;
    EXPECT_EQ(lines, c.lines) << err;
    if (c.lines) {
      EXPECT_NE(err.find("command 30123"), std::string::npos) << err;
    }
  }
  app->ExitInstance();
}

// The units of the configuration in the toolbar box, the Options menu and
// the unit pane's menu; a choice reaches every window and survives a
// restart through the user's unit file.
std::vector<std::string> UnitItems(wxMenu* menu) {
  std::vector<std::string> out;
  for (const wxMenuItem* item : menu->GetMenuItems())
    if (!item->IsSeparator())
      out.push_back((item->IsCheckable() && item->IsChecked() ? "* " : "") + item->GetItemLabelText().utf8_string());
  return out;
}

wxMenu* MenuBarUnitMenu(CMainFrame* main) {
  wxMenuItem* pixel = main->GetMenuBar()->FindItem(ID_UNIT_FIRST);
  return pixel ? pixel->GetMenu() : nullptr;
}

TEST(ScopeAppUnits, ConfiguredUnitsFillTheBoxAndMenusAndTheChoiceIsKept) {
  reg::Key::DeleteTree("Software");
  MessageBoxTestHook boxes;
  std::error_code ec;
  {
    AppUnderTest app;
    ASSERT_TRUE(app->InitInstance(ProgramOptions("microscopy")));
    fs::remove(UnitFilePath(), ec);
    CMainFrame* main = app->MainFrame();
    const std::vector<std::string> units = {"Pixel",          "Nanometer (nm)", "Micrometer (\xC2\xB5m)",
                                            "Millimeter (mm)", "Centimeter (cm)", "Meter (m)",
                                            "Mil (mil)",      "Inch (inch)"};
    ASSERT_NE(main->UnitCombo(), nullptr);
    std::vector<std::string> combo;
    for (unsigned i = 0; i < main->UnitCombo()->GetCount(); ++i)
      combo.push_back(main->UnitCombo()->GetString(i).utf8_string());
    EXPECT_EQ(combo, units);
    EXPECT_EQ(main->UnitCombo()->GetSelection(), 0);

    std::vector<std::string> menuWant = units;
    menuWant[0] = "* " + menuWant[0];
    menuWant.push_back("Customize Units...");
    menuWant.push_back("Angle Unit...");
    wxMenu* unitMenu = MenuBarUnitMenu(main);
    ASSERT_NE(unitMenu, nullptr);
    EXPECT_EQ(UnitItems(unitMenu), menuWant);

    // Every window below the frame, and the frame, hears of the change.
    auto* child = new wxPanel(main);
    std::vector<uintptr_t> heard;
    BindWindowMessage(child, WM_UNITS_CHANGED, [&](uintptr_t wp, intptr_t) {
      heard.push_back(wp);
      return intptr_t(0);
    });
    wxCommandEvent pick(wxEVT_MENU, ID_UNIT_FIRST + 2);
    pick.SetEventObject(main);
    main->GetEventHandler()->ProcessEvent(pick);
    EXPECT_EQ(UnitTable.current, 2);
    EXPECT_EQ(heard, std::vector<uintptr_t>{18});
    EXPECT_EQ(main->UnitCombo()->GetSelection(), 2);
    unitMenu = MenuBarUnitMenu(main);
    ASSERT_NE(unitMenu, nullptr);
    EXPECT_TRUE(unitMenu->FindItem(ID_UNIT_FIRST + 2)->IsChecked());
    EXPECT_FALSE(unitMenu->FindItem(ID_UNIT_FIRST)->IsChecked());
    // Picking the current one again sends nothing.
    main->GetEventHandler()->ProcessEvent(pick);
    EXPECT_EQ(heard.size(), 1u);

    // The unit pane's and the ruler's menu list the units as they are now.
    std::unique_ptr<wxMenu> ruler(LoadPopupMenuResource(221));
    ASSERT_NE(ruler, nullptr);
    EXPECT_EQ(RebuildUnitSubmenus(ruler.get()), 1);
    EXPECT_EQ(UnitItems(ruler->FindItem(ID_UNIT_FIRST)->GetMenu()).at(2), "* Micrometer (\xC2\xB5m)");

    // Without the measurement windows' library the option commands are not
    // offered; with it each opens the option sheet at its page.
    for (int command : {ID_UNIT_CUSTOMIZE, ID_ANGLE_UNIT}) {
      wxUpdateUIEvent update(command);
      update.SetEventObject(main);
      main->GetEventHandler()->ProcessEvent(update);
      EXPECT_FALSE(update.GetEnabled()) << command;
    }
    std::vector<int> pages;
    SetMeasureCommandHooks(MeasureCommandHooks{[&pages](int page) { pages.push_back(page); }, nullptr});
    for (int command : {ID_MEASUREMENT_OPTIONS, ID_UNIT_CUSTOMIZE, ID_ANGLE_UNIT}) {
      wxUpdateUIEvent update(command);
      update.SetEventObject(main);
      main->GetEventHandler()->ProcessEvent(update);
      EXPECT_TRUE(update.GetEnabled()) << command;
      wxCommandEvent run(wxEVT_MENU, command);
      run.SetEventObject(main);
      main->GetEventHandler()->ProcessEvent(run);
    }
    SetMeasureCommandHooks(MeasureCommandHooks{});
    EXPECT_EQ(pages, (std::vector<int>{0, 1, 2}));
    app->ExitInstance();
    EXPECT_EQ(fs::file_size(UnitFilePath(), ec), kUnitFileSize);
  }
  {
    AppUnderTest app;
    ASSERT_TRUE(app->InitInstance(ProgramOptions("microscopy")));
    EXPECT_EQ(UnitTable.current, 2);
    EXPECT_EQ(app->MainFrame()->UnitCombo()->GetSelection(), 2);
    app->ExitInstance();
  }
}

// What the measurement windows keep: the sheet's columns, the general
// options and the angle unit live in the layer library's defaults and the
// unit file, which are written at exit; the end-point style and the export
// options go to the profile. A restart finds them all as they were left.
TEST(ScopeAppUnits, MeasurementSettingsSurviveARestart) {
  reg::Key::DeleteTree("Software");
  MessageBoxTestHook boxes;
  std::error_code ec;
  const int32_t order[12] = {0, 1, 5, 3, 4, 2, 6, 7, 11, 9, 10, 8};
  {
    AppUnderTest app;
    ASSERT_TRUE(app->InitInstance(ProgramOptions("microscopy")));
    fs::remove(UnitFilePath(), ec);
    EXPECT_EQ(LayerDefaults.decimal, 2) << "a first start has the built-in values";
    std::copy(std::begin(order), std::end(order), LayerDefaults.columnOrder);
    LayerDefaults.columnVisible[7] = 0;
    LayerDefaults.columnWidth[3] = 151;
    LayerDefaults.decimal = 5;
    LayerDefaults.autoHilight = 0;
    LayerDefaults.labelFontSize = 31;
    SetCurrentUnit(3);
    UnitTable.angleUnit = kAngleRadians;
    AppProfile profile = app->Profile();
    ASSERT_TRUE(profile.WriteInt("Settings", "EndPoint", 1));
    ASSERT_TRUE(profile.WriteInt("ExportOptions", "fontsize", 36));
    ASSERT_TRUE(profile.WriteInt("ExportOptions", "OpenAfterExport", 0));
    app->ExitInstance();
  }
  // Nothing of the first run is left in the process.
  LayerDefaults = BuiltInLayerDefaults(96);
  UnitTable.current = 0;
  UnitTable.angleUnit = kAngleDegrees;
  {
    AppUnderTest app;
    ASSERT_TRUE(app->InitInstance(ProgramOptions("microscopy")));
    EXPECT_TRUE(std::equal(std::begin(order), std::end(order), LayerDefaults.columnOrder));
    EXPECT_EQ(LayerDefaults.columnVisible[7], 0);
    EXPECT_EQ(LayerDefaults.columnVisible[6], 1);
    EXPECT_EQ(LayerDefaults.columnWidth[3], 151);
    EXPECT_EQ(LayerDefaults.decimal, 5);
    EXPECT_EQ(LayerDefaults.autoHilight, 0);
    EXPECT_EQ(LayerDefaults.labelFontSize, 31);
    EXPECT_EQ(UnitTable.current, 3);
    EXPECT_EQ(UnitTable.angleUnit, kAngleRadians);
    EXPECT_EQ(app->Settings().endPoint, 1);
    EXPECT_EQ(ReadExportLabelOptions(app->Profile()).fontSize, 36);
    EXPECT_EQ(app->Profile().GetInt("ExportOptions", "OpenAfterExport", 1), 0);
    app->ExitInstance();
  }
  LayerDefaults = BuiltInLayerDefaults(96);
  UnitTable.current = 0;
  UnitTable.angleUnit = kAngleDegrees;
}

// Paste as New File: the clipboard's picture, upright and in 24 bits, goes
// to a new image window.
struct OpenedImage {
  int width = 0, height = 0, bits = 0;
  std::vector<uint8_t> pixels;  // rows bottom-up, 4-byte padded
};

class PasteRoad {
 public:
  PasteRoad() : old_(TheImageWindowRoad()) {
    ImageWindowRoad road = old_;
    road.openDib = [this](const void* image) -> void* {
      const auto* dib = static_cast<const PackedDib*>(image);
      OpenedImage o{dib->biWidth, dib->biHeight, dib->biBitCount, {}};
      const auto* bits = DibBits(dib);
      o.pixels.assign(bits, bits + DibStride(dib->biWidth, dib->biBitCount) * std::abs(dib->biHeight));
      opened.push_back(std::move(o));
      return this;
    };
    SetImageWindowRoad(std::move(road));
  }
  ~PasteRoad() { SetImageWindowRoad(old_); }
  std::vector<OpenedImage> opened;

 private:
  ImageWindowRoad old_;
};

bool PasteEnabled(CMainFrame* main) {
  wxUpdateUIEvent update(ID_PASTE_AS_NEW_FILE);
  update.SetEventObject(main);
  static_cast<wxEvtHandler*>(CScopeApp::Instance())->ProcessEvent(update);
  return update.GetEnabled();
}

void RunPaste() {
  wxCommandEvent paste(wxEVT_MENU, ID_PASTE_AS_NEW_FILE);
  static_cast<wxEvtHandler*>(CScopeApp::Instance())->ProcessEvent(paste);
}

std::vector<uint8_t> TopDown32BitDib() {
  // 2 x 2, top row red then green, bottom row blue then white.
  std::vector<uint8_t> block(40 + 16);
  BITMAPINFOHEADER h{};
  h.biSize = 40;
  h.biWidth = 2;
  h.biHeight = -2;
  h.biPlanes = 1;
  h.biBitCount = 32;
  std::memcpy(block.data(), &h, 40);
  const uint8_t px[16] = {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0};
  std::memcpy(block.data() + 40, px, 16);
  return block;
}

TEST(ScopeAppPaste, ClipboardPictureOpensUprightIn24Bits) {
  MessageBoxTestHook boxes;
  AppUnderTest app;
  ASSERT_TRUE(app->InitInstance(ProgramOptions("microscopy")));
  CMainFrame* main = app->MainFrame();
  PasteRoad road;

  // Nothing on the clipboard: not offered, nothing opens.
  ASSERT_TRUE(wxTheClipboard->Open());
  wxTheClipboard->Clear();
  wxTheClipboard->Close();
  EXPECT_FALSE(PasteEnabled(main));
  RunPaste();
  EXPECT_TRUE(road.opened.empty());

  // The toolkit's own bitmap: 3 x 2, top row red green blue.
  wxImage image(3, 2);
  const unsigned char rgb[][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {10, 20, 30}, {40, 50, 60}, {70, 80, 90}};
  for (int i = 0; i < 6; ++i) image.SetRGB(i % 3, i / 3, rgb[i][0], rgb[i][1], rgb[i][2]);
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  ASSERT_TRUE(wxTheClipboard->Open());
  wxTheClipboard->SetData(new wxBitmapDataObject(wxBitmap(image)));
  wxTheClipboard->Close();
  EXPECT_TRUE(PasteEnabled(main));
  RunPaste();
  ASSERT_EQ(road.opened.size(), 1u);
  EXPECT_EQ(road.opened[0].width, 3);
  EXPECT_EQ(road.opened[0].height, 2);
  EXPECT_EQ(road.opened[0].bits, 24);
  // Bottom row first, blue green red per pixel, rows padded to 12 bytes.
  const std::vector<uint8_t> want = {30, 20, 10, 60, 50, 40, 90, 80, 70, 0, 0, 0,
                                     0,  0,  255, 0, 255, 0, 255, 0, 0, 0, 0, 0};
  EXPECT_EQ(road.opened[0].pixels, want);

  // A top-down 32-bit block in the bitmap format comes out upright in 24 bits.
  const std::vector<uint8_t> block = TopDown32BitDib();
  ASSERT_TRUE(wxTheClipboard->Open());
  auto* data = new wxCustomDataObject(wxDataFormat(kClipboardDibFormat));
  data->SetData(block.size(), block.data());
  wxTheClipboard->SetData(data);
  wxTheClipboard->Close();
  EXPECT_TRUE(PasteEnabled(main));
  RunPaste();
  ASSERT_EQ(road.opened.size(), 2u);
  EXPECT_EQ(road.opened[1].bits, 24);
  EXPECT_EQ(road.opened[1].height, 2);
  EXPECT_EQ(road.opened[1].pixels,
            (std::vector<uint8_t>{255, 0, 0, 255, 255, 255, 0, 0, 0, 0, 255, 0, 255, 0, 0, 0}));

  // A picture without height opens nothing.
  std::vector<uint8_t> flat = block;
  std::memset(flat.data() + 8, 0, 4);
  ASSERT_TRUE(wxTheClipboard->Open());
  data = new wxCustomDataObject(wxDataFormat(kClipboardDibFormat));
  data->SetData(flat.size(), flat.data());
  wxTheClipboard->SetData(data);
  wxTheClipboard->Close();
  RunPaste();
  EXPECT_EQ(road.opened.size(), 2u);

  // Not in full screen (the main frame is hidden behind the live picture).
  main->Hide();
  EXPECT_FALSE(PasteEnabled(main));
  main->Show();
  EXPECT_TRUE(PasteEnabled(main));
  EXPECT_TRUE(boxes.Calls().empty());
  app->ExitInstance();
}

}  // namespace
