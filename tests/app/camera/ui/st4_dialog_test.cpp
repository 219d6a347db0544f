// The guide-port test window on a simulated camera with an ST4 port: the
// view's command opens and closes it, pulses reach the camera and the
// direction buttons come back when the port is idle, closing sends a stop,
// lengths outside 100..60000 ms warn and send nothing, and only a length
// actually sent is remembered. A view that closes while the warning box is
// open leaves no stale pointer and the pulse is stopped before the camera
// goes.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/textctrl.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/camera/engine/camera_icons.h"
#include "app/camera/ui/camera_pane.h"
#include "app/camera/ui/camera_profile.h"
#include "app/camera/ui/st4_dialog.h"
#include "app/services/sdk_libraries.h"
#include "app/shell/ui/main_frame_live.h"
#include "app/view/ui/live_frame.h"
#include "app/view/ui/scope_frame.h"
#include "platform/framix/framix.h"
#include "platform/paths/paths.h"
#include "platform/ui/message_box.h"
#include "support/gui_support.h"
#include "tests/app/camera/ui/side_bar_support.h"
#include "tests/app/view/ui/live_test_frame.h"

namespace {

using cxtest::PumpEvents;
using cxtest::PumpUntil;
using namespace std::chrono_literals;

class St4DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VEXOLAR_SIM", simList_, 1);
    InstallLiveWindows();
    InstallCameraPane();
    TheLiveHooks() = LiveHooks{};
    main_ = new CMainFrame;
    static int key = 0;
    ASSERT_TRUE(cxtest::LoadLiveTestMainFrame(main_, "St4DialogTest" + std::to_string(key++), true, &engineResult_));
    if (!TheSdkLibraries().vexolar.module) {
      std::string missing;
      const std::filesystem::path exeDir = paths::ExecutableDir().value_or(std::filesystem::path("."));
      ASSERT_TRUE(LoadSdkLibraries(exeDir, "libvexolar.so", "libcx_fake_netcam.so", TheSdkLibraries(), &missing))
          << missing;
    }
  }
  void TearDown() override {
    TheLiveHooks() = LiveHooks{};
    cxtest::CloseLiveTestMainFrame(main_);
  }

  CScopeFrame* Live() const { return dynamic_cast<CScopeFrame*>(main_->liveFrame); }
  CScopeFrame* OpenFirstCamera() {
    wxCommandEvent pick(wxEVT_MENU, kCameraListFirstCommand);
    main_->GetEventHandler()->ProcessEvent(pick);
    PumpUntil([&] { return Live() && Live()->live && Live()->live->captureHandle; }, 5000ms);
    return Live();
  }
  bool CommandEnabled() {
    wxUpdateUIEvent state(CommandToWxId(ID_ST4_TEST));
    state.SetEventObject(Live());
    Live()->GetEventHandler()->ProcessEvent(state);
    return state.GetEnabled();
  }
  void RunCommand() {
    wxCommandEvent run(wxEVT_MENU, CommandToWxId(ID_ST4_TEST));
    Live()->GetEventHandler()->ProcessEvent(run);
    PumpEvents();
  }
  CSt4Dlg* Dialog() { return Live() ? dynamic_cast<CSt4Dlg*>(Live()->view.st4Dialog) : nullptr; }
  void Press(int id) {
    auto* button = dynamic_cast<wxButton*>(Dialog()->FindWindow(id));
    wxCommandEvent click(wxEVT_BUTTON, id);
    click.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(click);
  }
  void Type(const char* text) { dynamic_cast<wxTextCtrl*>(Dialog()->FindWindow(IDC_ST4_LENGTH))->ChangeValue(text); }
  bool DirectionsEnabled() {
    for (int id : {IDC_ST4_NORTH, IDC_ST4_SOUTH, IDC_ST4_EAST, IDC_ST4_WEST})
      if (!Dialog()->FindWindow(id)->IsEnabled()) return false;
    return true;
  }
  // The camera's own answer: S_OK while a pulse runs.
  HRESULT PortState() {
    auto* camera = static_cast<IVexolar*>(framix_get_interface(Live()->live->captureHandle, nullptr));
    void* guide = nullptr;
    if (!camera || FAILED(camera->QueryInterface(IID_IVexolarST4, &guide)) || !guide) return E_FAIL;
    const HRESULT state = static_cast<IVexolarST4*>(guide)->PlusGuideState();
    static_cast<IVexolarST4*>(guide)->Release();
    return state;
  }

  const char* simList_ = "10fe";
  CMainFrame* main_ = nullptr;
  long engineResult_ = -1;
};

class St4WithoutPortTest : public St4DialogTest {
 protected:
  void SetUp() override {
    simList_ = "6510";
    St4DialogTest::SetUp();
  }
};

}  // namespace

TEST_F(St4DialogTest, PulsesReachThePortAndTheButtonsReturnWhenItIsIdle) {
  CameraProfile().WriteInt("Settings", "St4DlgDuration", 100000);
  CScopeFrame* frame = OpenFirstCamera();
  ASSERT_NE(frame, nullptr);
  if (!frame->live || !frame->live->captureHandle) GTEST_SKIP() << "the capture engine gives no session for the camera";
  ASSERT_TRUE(CommandEnabled()) << "a camera with a guide port offers the test";
  RunCommand();
  ASSERT_NE(Dialog(), nullptr);
  EXPECT_EQ(Dialog()->RememberedLength(), 60000) << "a stored length above the range opens as 60000";
  EXPECT_TRUE(DirectionsEnabled());
  cxtest::SaveScreenshot(Dialog(), "st4_dialog");

  // Each direction: the port runs, the buttons are off, then back.
  for (int id : {IDC_ST4_NORTH, IDC_ST4_SOUTH, IDC_ST4_EAST, IDC_ST4_WEST}) {
    Type("300");
    Press(id);
    EXPECT_FALSE(DirectionsEnabled()) << id;
    EXPECT_EQ(PortState(), S_OK) << "the pulse reached the camera " << id;
    ASSERT_TRUE(PumpUntil([&] { return DirectionsEnabled(); }, 5000ms)) << id;
    EXPECT_EQ(PortState(), S_FALSE);
  }

  // A direction while a pulse runs sends nothing; the length stays the one sent.
  Type("5000");
  Press(IDC_ST4_NORTH);
  ASSERT_EQ(PortState(), S_OK);
  Type("200");
  Dialog()->FindWindow(IDC_ST4_EAST)->Enable();  // as if clicked before the button went grey
  Press(IDC_ST4_EAST);
  EXPECT_EQ(Dialog()->RememberedLength(), 5000);
  // Stop ends it; the buttons come back with the timer.
  Press(IDC_ST4_STOP);
  EXPECT_EQ(PortState(), S_FALSE);
  ASSERT_TRUE(PumpUntil([&] { return DirectionsEnabled(); }, 3000ms));

  // A length typed and never sent is not remembered; closing during a
  // pulse sends a stop.
  Type("700");
  Press(IDC_ST4_WEST);
  Type("1234");
  Press(IDC_ST4_STOP);
  ASSERT_TRUE(PumpUntil([&] { return DirectionsEnabled(); }, 3000ms));
  Type("4000");
  Press(IDC_ST4_SOUTH);
  ASSERT_EQ(PortState(), S_OK);
  Type("999");
  RunCommand();  // the command again closes the window
  PumpEvents();
  EXPECT_EQ(frame->view.st4Dialog, nullptr);
  EXPECT_EQ(PortState(), S_FALSE) << "closing sends a stop";
  EXPECT_EQ(CameraProfile().GetInt("Settings", "St4DlgDuration", 0), 4000);
}

TEST_F(St4DialogTest, LengthsOutsideTheRangeWarnAndSendNothing) {
  CScopeFrame* frame = OpenFirstCamera();
  ASSERT_NE(frame, nullptr);
  if (!frame->live || !frame->live->captureHandle) GTEST_SKIP() << "the capture engine gives no session for the camera";
  RunCommand();
  ASSERT_NE(Dialog(), nullptr);
  const int before = Dialog()->RememberedLength();
  for (const char* text : {"99", "60001", "", "0"}) {
    MessageBoxTestHook boxes;
    Type(text);
    Press(IDC_ST4_NORTH);
    ASSERT_EQ(boxes.Calls().size(), 1u) << '"' << text << '"';
    EXPECT_NE(boxes.Calls()[0].text.find("between 100 and 60000"), std::string::npos) << boxes.Calls()[0].text;
    EXPECT_EQ(PortState(), S_FALSE) << text;
    EXPECT_TRUE(DirectionsEnabled());
    EXPECT_EQ(frame->view.st4DialogBusy, 0) << "the busy mark goes with the box";
  }
  EXPECT_EQ(Dialog()->RememberedLength(), before);
  // The command can close the window again after the box.
  RunCommand();
  EXPECT_EQ(frame->view.st4Dialog, nullptr);
}

TEST_F(St4DialogTest, AViewClosedWhileTheBoxShowsLeavesNothingDanglingAndStopsThePulseFirst) {
  CScopeFrame* frame = OpenFirstCamera();
  ASSERT_NE(frame, nullptr);
  if (!frame->live || !frame->live->captureHandle) GTEST_SKIP() << "the capture engine gives no session for the camera";
  RunCommand();
  ASSERT_NE(Dialog(), nullptr);
  Type("20000");
  Press(IDC_ST4_NORTH);
  ASSERT_EQ(PortState(), S_OK);
  wxWeakRef<CSt4Dlg> dialog(Dialog());
  // The warning box is up (busy): the view keeps the window while it closes.
  frame->view.st4DialogBusy = 1;
  frame->Close(true);
  ASSERT_TRUE(PumpUntil([&] { return main_->liveFrame == nullptr; }, 5000ms));
  ASSERT_TRUE(dialog) << "a busy window outlives the view";
  // The box closes: the window finds its view gone and goes too, touching
  // nothing of the view.
  dialog->Close(true);
  PumpEvents();
  EXPECT_FALSE(dialog);

  // The camera opened again reports an idle port: the stop went out before
  // the camera closed, not 20 s later.
  CScopeFrame* again = OpenFirstCamera();
  ASSERT_NE(again, nullptr);
  ASSERT_TRUE(again->live && again->live->captureHandle);
  EXPECT_EQ(PortState(), S_FALSE);
}

TEST_F(St4WithoutPortTest, CamerasWithoutAGuidePortDoNotOfferTheTest) {
  CScopeFrame* frame = OpenFirstCamera();
  ASSERT_NE(frame, nullptr);
  if (!frame->live || !frame->live->captureHandle) GTEST_SKIP() << "the capture engine gives no session for the camera";
  EXPECT_FALSE(CommandEnabled());
}

// Each button shows its icon beside its caption: the four arrows and, for
// stop, the square of a running recording.
TEST_F(St4DialogTest, EveryButtonShowsItsIcon) {
  CScopeFrame* frame = OpenFirstCamera();
  ASSERT_NE(frame, nullptr);
  if (!frame->live || !frame->live->captureHandle) GTEST_SKIP() << "the capture engine gives no session for the camera";
  ASSERT_TRUE(CommandEnabled());
  RunCommand();
  ASSERT_NE(Dialog(), nullptr);
  const struct {
    int id, icon;
    const char* caption;
  } buttons[] = {{IDC_ST4_NORTH, kIconGuideNorth, "North"},
                 {IDC_ST4_SOUTH, kIconGuideSouth, "South"},
                 {IDC_ST4_EAST, kIconGuideEast, "East"},
                 {IDC_ST4_WEST, kIconGuideWest, "West"},
                 {IDC_ST4_STOP, kIconRecording, "Stop"}};
  for (const auto& b : buttons) {
    auto* button = dynamic_cast<wxButton*>(Dialog()->FindWindow(b.id));
    ASSERT_NE(button, nullptr) << b.caption;
    EXPECT_TRUE(cxtest::ShowsIcon(button->GetBitmap(), b.icon)) << b.caption;
    EXPECT_EQ(button->GetLabel(), b.caption) << "the caption stays beside the icon";
    EXPECT_GE(button->GetSize().x, button->GetBestSize().x) << b.caption << " has room for icon and caption";
  }
  cxtest::SaveScreenshot(Dialog(), "st4_dialog_icons");
  RunCommand();
  PumpEvents();
  EXPECT_EQ(frame->view.st4Dialog, nullptr);
}
