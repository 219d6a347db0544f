// The shell's dialogs that act on a running live window: the developer
// settings reach the simulated camera (pipeline flags and demosaic method),
// and the watermark dialog hands a 24-bit picture to the capture engine and
// refuses what it cannot use.
#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/textctrl.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>

#include "app/services/developer_settings.h"
#include "app/services/sdk_libraries.h"
#include "app/shell/ui/developer_dialog.h"
#include "app/shell/ui/main_frame.h"
#include "app/shell/ui/scope_app.h"
#include "app/shell/ui/watermark_dialog.h"
#include "app/view/ui/live_frame.h"
#include "app/view/ui/scope_frame.h"
#include "include/vexolar.h"
#include "platform/paths/paths.h"
#include "platform/ui/message_box.h"
#include "support/gui_support.h"
#include "support/test_env.h"
#include "tests/app/view/ui/live_test_frame.h"

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

// Appended to each frame's registry key, so every test that loads a frame starts with settings of
// its own.
std::atomic<int> keyCounter{0};

// A BMP file of `bits` (24 or 32) per pixel.
void WriteBmp(const fs::path& path, int width, int height, int bits) {
  // BMP rows are padded to a multiple of 4 bytes: 5 pixels at 24 bits take 15 bytes and get a
  // stride of 16, while the 16 pixels used below take 48 and need no padding.
  const int stride = ((width * bits / 8) + 3) & ~3;
  const uint32_t pixels = static_cast<uint32_t>(stride * height);
  // 54 is the 14-byte file header plus the 40-byte info header. The zero fill matters: fields not
  // written below stay 0, among them the compression field, where 0 means uncompressed. A 16 x 8
  // picture of 24 bits makes 54 + 384 = 438 bytes.
  std::string bytes(54 + pixels, '\0');
  auto put16 = [&](size_t at, uint16_t v) { bytes[at] = char(v & 0xFF); bytes[at + 1] = char(v >> 8); };
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = char((v >> (8 * i)) & 0xFF);
  };
  bytes[0] = 'B';
  bytes[1] = 'M';
  put32(2, static_cast<uint32_t>(bytes.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(width));
  put32(22, static_cast<uint32_t>(height));
  put16(26, 1);
  put16(28, static_cast<uint16_t>(bits));
  put32(34, pixels);
  for (uint32_t i = 0; i < pixels; ++i) bytes[54 + i] = char(0x40 + (i % 64));
  cxtest::WriteFile(path, bytes);
}

class LiveShellDialogsTest : public ::testing::Test {
 protected:
  // The simulated camera must be chosen before the frame loads, because loading lists the cameras.
  // A failed assertion here skips the test's body, but TearDown still runs.
  void SetUp() override {
    setenv("VEXOLAR_SIM", "6510", 1);
    InstallLiveWindows();
    TheLiveHooks() = LiveHooks{};
    scratch_ = cxtest::MakeScratchDir("liveshell");
    main_ = new CMainFrame;
    // `false` loads the microscopy edition, which is why the frame-rate limit is found disabled in
    // the first test's dialog.
    ASSERT_TRUE(cxtest::LoadLiveTestMainFrame(main_, "LiveShellTest" + std::to_string(keyCounter++), false,
                                              &engineResult_));
    const fs::path exeDir = paths::ExecutableDir().value_or(fs::path("."));
    std::string missing;
    ASSERT_TRUE(LoadSdkLibraries(exeDir, "libvexolar.so", "libjorvane.so", TheSdkLibraries(), &missing)) << missing;
  }
  void TearDown() override {
    // These two are globals that outlive a test, and a camera takes the flags over when it opens.
    // Left changed, they would reach the next test's camera.
    pipelineFlags = 0xFFFFFFFFu;
    demosaicMethod = 0;
    TheSdkLibraries() = SdkLibraries{};
    TheLiveHooks() = LiveHooks{};
    cxtest::CloseLiveTestMainFrame(main_);
  }
  CScopeFrame* Live() const { return dynamic_cast<CScopeFrame*>(main_->liveFrame); }
  CScopeFrame* OpenFirstCamera() {
    wxCommandEvent pick(wxEVT_MENU, kCameraListFirstCommand);
    main_->GetEventHandler()->ProcessEvent(pick);
    // Waits for the camera's interface as well as the capture handle, because the tests cast that
    // interface straight away. A time-out is not reported here, so callers check the results for
    // null.
    cxtest::PumpUntil([&] { return Live() && Live()->live && Live()->live->captureHandle &&
                                   framix_get_interface(Live()->live->captureHandle, nullptr); }, 5000ms);
    return Live();
  }
  CMainFrame* main_ = nullptr;
  long engineResult_ = -1;
  fs::path scratch_;
};

TEST_F(LiveShellDialogsTest, DeveloperSettingsReachTheLiveSimulatedCamera) {
  CScopeFrame* frame = OpenFirstCamera();
  ASSERT_NE(frame, nullptr);
  const FramixHandle handle = frame->live->captureHandle;
  auto* camera = static_cast<IVexolar*>(framix_get_interface(handle, nullptr));
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(LiveCaptureHandle(frame), handle);
  // Untick Curve, pick AHD, OK.
  bool seen = false;
  // RunDeveloperSettings blocks in a modal loop, so the code that works the dialog is queued first
  // and runs inside that loop. `seen` shows afterwards that the dialog really came up.
  main_->CallAfter([&] {
    cxtest::PumpUntil([&] {
      for (wxWindow* w : wxTopLevelWindows)
        if (auto* d = dynamic_cast<CDeviceFilterDlg*>(w); d && d->IsModal()) {
          seen = true;
          EXPECT_TRUE(d->Curve()->GetValue());
          EXPECT_FALSE(d->Limit()->IsEnabled());  // microscopy: no frame-rate limit
          d->Curve()->SetValue(false);
          d->Demosaic()->SetSelection(3);
          // EndModal only ends the loop and does not press OK, so the values have to be taken
          // explicitly before it.
          d->TakeValues();
          d->EndModal(wxID_OK);
          return true;
        }
      return false;
    });
  });
  RunDeveloperSettings(main_);
  ASSERT_TRUE(seen);
  // Only the curve's two bits go.
  EXPECT_EQ(pipelineFlags, 0xFFFFFFF9u);
  // The index picked in the list is the method number itself: 3 here, and 3 again when read back
  // from the camera below.
  EXPECT_EQ(demosaicMethod, 3);
  void* out = nullptr;
  // A successful QueryInterface hands over a reference, which the Release below gives back.
  ASSERT_GE(camera->QueryInterface(IID_IVexolarProcessFlag, &out), 0);
  auto* processFlag = static_cast<IVexolarProcessFlag*>(out);
  int flags = 0;
  EXPECT_GE(processFlag->get_ProcessFlag(&flags), 0);
  processFlag->Release();
  // Only the low four bits are compared. 0x9 is binary 1001: the curve's bits 1 and 2 are clear,
  // bits 0 and 3 still set.
  EXPECT_EQ(static_cast<uint32_t>(flags) & 0xF, 0x9u);
  int method = -1;
  EXPECT_GE(camera->get_Option(kDemosaicOption, &method), 0);
  EXPECT_EQ(method, 3);
}

TEST_F(LiveShellDialogsTest, ACameraStartsWithTheDevelopersProcessingStages) {
  // Curve off before the camera opens: its first frames already lack it.
  pipelineFlags = 0xFFFFFFF9u;
  CScopeFrame* frame = OpenFirstCamera();
  ASSERT_NE(frame, nullptr);
  auto* camera = static_cast<IVexolar*>(framix_get_interface(frame->live->captureHandle, nullptr));
  ASSERT_NE(camera, nullptr);
  void* out = nullptr;
  ASSERT_GE(camera->QueryInterface(IID_IVexolarProcessFlag, &out), 0);
  auto* processFlag = static_cast<IVexolarProcessFlag*>(out);
  int flags = 0;
  EXPECT_GE(processFlag->get_ProcessFlag(&flags), 0);
  processFlag->Release();
  // No dialog ran in this test, so the cleared bits can only have come from the global being
  // applied as the camera opened.
  EXPECT_EQ(static_cast<uint32_t>(flags) & 0xF, 0x9u);
}

TEST_F(LiveShellDialogsTest, WatermarkTakesA24BitPictureAndRefusesTheRest) {
  CScopeFrame* frame = OpenFirstCamera();
  ASSERT_NE(frame, nullptr);
  const FramixHandle handle = frame->live->captureHandle;
  // The -1 passed to GetInt below is the default for an absent value, so it stands for "nothing
  // stored" only while this key starts without one.
  const AppProfile profile("LiveShellWater\\Corvalux", "Corvalux");
  const fs::path bmp24 = scratch_ / "mark24.bmp";
  const fs::path bmp32 = scratch_ / "mark32.bmp";
  WriteBmp(bmp24, 16, 8, 24);
  WriteBmp(bmp32, 16, 8, 32);
  // The dialog is never shown; the test fills its fields and calls TakeValues directly.
  CWatermarkDlg dlg(main_, handle, profile);
  EXPECT_EQ(dlg.Transparency()->GetValue(), "50");
  struct Case {
    std::string file;
    const char* transparency;
    std::string message;
  } refused[] = {{bmp24.string(), "101", "Please enter a transparency from 0 to 100."},
                 {bmp24.string(), "-1", "Please enter a transparency from 0 to 100."},
                 {bmp32.string(), "30", "Only 24-bit colour pictures can be used."},
                 {(scratch_ / "none.bmp").string(), "30", "The file cannot be opened: " + (scratch_ / "none.bmp").string()}};
  // A refusal must show exactly one message and leave both sides untouched: no watermark in the
  // engine and no transparency in the profile. 101 and -1 lie just outside the accepted 0 to 100.
  for (const Case& c : refused) {
    dlg.File()->SetValue(wxString::FromUTF8(c.file));
    dlg.Transparency()->SetValue(c.transparency);
    // Made anew for each case, so the count of calls covers this case alone.
    MessageBoxTestHook hook;
    EXPECT_FALSE(dlg.TakeValues()) << c.file << " " << c.transparency;
    ASSERT_EQ(hook.Calls().size(), 1u);
    EXPECT_EQ(hook.Calls()[0].text, c.message);
    EXPECT_EQ(framix_water_can(handle), 0);
    EXPECT_EQ(profile.GetInt("Water", "Transparnet", -1), -1);
  }
  // Blanks around the file name must not stop the file from being found.
  dlg.File()->SetValue(wxString::FromUTF8("  " + bmp24.string() + " "));
  dlg.Transparency()->SetValue("30");
  ASSERT_TRUE(dlg.TakeValues());
  EXPECT_NE(framix_water_can(handle), 0);
  EXPECT_EQ(profile.GetInt("Water", "Transparnet", -1), 30);
  // An empty name takes the picture away and keeps the transparency.
  dlg.File()->SetValue("");
  dlg.Transparency()->SetValue("40");
  ASSERT_TRUE(dlg.TakeValues());
  EXPECT_EQ(framix_water_can(handle), 0);
  EXPECT_EQ(profile.GetInt("Water", "Transparnet", -1), 40);
}

// With Settings/ScreenSaver off the live window keeps only the system awake;
// switched on again in the preferences, the screen too at its next tick.
TEST_F(LiveShellDialogsTest, ScreenSaverSettingDecidesWhatTheLiveWindowKeepsAwake) {
  // Constructing a wxApp makes it the toolkit's current instance, so the test's own application is
  // remembered and put back at once.
  wxAppConsole* test = wxApp::GetInstance();
  auto* app = new CScopeApp;
  wxApp::SetInstance(test);
  app->MutableSettings().screenSaver = 0;
  CScopeFrame* frame = OpenFirstCamera();
  ASSERT_NE(frame, nullptr);
  // Called directly rather than waiting for the window's timer.
  frame->live->KeepAwake();
  EXPECT_TRUE(frame->live->KeepingAwake());
  EXPECT_FALSE(frame->live->KeepingScreenAwake());
  app->MutableSettings().screenSaver = 1;
  frame->live->KeepAwake();
  EXPECT_TRUE(frame->live->KeepingScreenAwake());
  // The window has to be gone before the application object whose settings steer it is deleted.
  // Closing finishes through events, hence the wait.
  frame->Close(true);
  cxtest::PumpUntil([&] { return main_->liveFrame == nullptr; });
  // The application object takes the toolkit's instance with it.
  delete app;
  // TearDown still pumps events, which needs an application instance.
  wxApp::SetInstance(test);
}

// The astronomy edition's frame-rate edits: what the engine gets is held to
// the spins' ranges, never the wrapped value of a huge or negative entry.
TEST_F(LiveShellDialogsTest, DeveloperFrameRateEditsAreHeldToTheirRanges) {
  framix_set_framerate(20, 100);
  // The dialog goes by its own edition flag: `true` enables the limit although the main frame is a
  // microscopy one.
  CDeviceFilterDlg dlg(main_, true);
  EXPECT_TRUE(dlg.Limit()->IsEnabled());
  EXPECT_EQ(dlg.Limit()->GetValue(), "20");
  struct Case {
    const char* limit;
    const char* baseline;
    uint32_t wantLimit, wantBaseline;
  } cases[] = {{"999", "5", 63, 10}, {"4294967297", "1000", 63, 200}, {"-3", "x", 20, 100}, {"7", "150", 7, 150}};
  // 999 is cut to 63, and 5 is raised to 10. 4294967297 is 2^32 + 1, which would wrap to 1 in 32
  // bits but must give 63. "-3" and "x" leave 20 and 100 in place.
  for (const Case& c : cases) {
    // Without this reset the third case would start from the second's 63 and 200 instead of 20 and
    // 100.
    framix_set_framerate(20, 100);
    dlg.Limit()->SetValue(c.limit);
    dlg.Baseline()->SetValue(c.baseline);
    dlg.TakeValues();
    uint32_t limit = 0, baseline = 0;
    framix_get_framerate(&limit, &baseline);
    EXPECT_EQ(limit, c.wantLimit) << c.limit;
    EXPECT_EQ(baseline, c.wantBaseline) << c.baseline;
  }
}

}  // namespace
