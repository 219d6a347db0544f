// The camera side bar with the simulated video device opened through the
// live window: the device type follows the device (white balance or not,
// configured for the parameter layer or not), every panel of the type
// reaches the device and reads back, the picture follows, the live
// window's Properties and Format dialogs work, and a reopened device shows
// the values it had.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/slider.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/testing.h>

#include <linux/videodev2.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/camera/ui/camera_pane.h"
#include "app/camera/ui/colour_panels.h"
#include "app/camera/ui/device_panels.h"
#include "app/camera/ui/exposure_panels.h"
#include "app/camera/ui/video_panels.h"
#include "app/camera/ui/video_exposure_panels.h"
#include "app/services/camera_list.h"
#include "app/services/sdk_libraries.h"
#include "app/shell/ui/main_frame_live.h"
#include "app/shell/ui/watermark_dialog.h"
#include "app/view/ui/image_windows.h"
#include "app/view/ui/live_frame.h"
#include "app/view/ui/scope_frame.h"
#include "app/view/ui/video_device_dialogs.h"
#include "platform/framix/framix.h"
#include "platform/paths/paths.h"
#include "platform/registry/registry.h"
#include "support/gui_support.h"
#include "tests/app/camera/ui/side_bar_support.h"
#include "tests/app/view/ui/live_test_frame.h"

namespace {

using cxtest::PumpEvents;
using cxtest::PumpUntil;
using namespace std::chrono_literals;

using cxtest::Child;
using cxtest::Click;
using cxtest::MoveSlider;

struct Rgb {
  int r = -1, g = -1, b = -1;
};

// Answers the Properties dialog: moves the brightness and sharpness
// sliders, then closes.
class AnswerControls : public wxExpectModalBase<CVideoControlsDlg, AnswerControls> {
 public:
  AnswerControls(int brightness, int sharpness) : brightness_(brightness), sharpness_(sharpness) {}

 protected:
  int OnInvoked(CVideoControlsDlg* dialog) const override {
    if (auto* slider = dynamic_cast<wxSlider*>(dialog->ControlWindow(V4L2_CID_BRIGHTNESS))) MoveSlider(slider, brightness_);
    if (auto* slider = dynamic_cast<wxSlider*>(dialog->ControlWindow(V4L2_CID_SHARPNESS))) MoveSlider(slider, sharpness_);
    return wxID_CANCEL;
  }

 private:
  int brightness_, sharpness_;
};

// The engine keeps video devices' values under the test company's key:
// every test starts from devices as they come.
void ForgetDeviceValues() { reg::Key::DeleteTree("Software\\Testco\\Corvalux\\Corvalux\\VideoDevices"); }

class VideoDevicePaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"VEXOLAR_SIM", "FRAMIX_SIM_VIDEO"}) {
      const char* old = std::getenv(name);
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    }
    ::unsetenv("VEXOLAR_SIM");
    ForgetDeviceValues();
    InstallLiveWindows();
    InstallCameraPane();
    TheLiveHooks() = LiveHooks{};
  }
  void TearDown() override {
    TheLiveHooks() = LiveHooks{};
    if (main_) cxtest::CloseLiveTestMainFrame(main_);
    AppDeviceList().SetWdmCameras({});
    ForgetDeviceValues();
    for (const auto& [name, value] : saved_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }

  // Starts the main frame with one simulated video device of `profile`,
  // configured (through the parameter layer when `fbs`), and opens it.
  bool Open(const char* profile, const char* pidvid, bool fbs) {
    ::setenv("FRAMIX_SIM_VIDEO", profile, 1);
    WdmCameraEntry entry;
    entry.pidvid = pidvid;
    entry.fbs = fbs;
    AppDeviceList().SetWdmCameras({entry});
    main_ = new CMainFrame;
    static int key = 0;
    long engineResult = -1;
    if (!cxtest::LoadLiveTestMainFrame(main_, "VideoDevicePaneTest" + std::to_string(key++), false, &engineResult)) {
      return false;
    }
    if (!main_->ShowPane(kCameraPaneId)) return false;
    PumpEvents();
    return OpenDevice();
  }
  bool OpenDevice() {
    int index = -1;
    for (size_t i = 0; i < AppDeviceList().Count(); ++i) {
      if (std::u16string_view(AppDeviceList().At(i)->id).find(u"simvideo") != std::u16string_view::npos) index = int(i);
    }
    if (index < 0) return false;
    wxCommandEvent pick(wxEVT_MENU, kCameraListFirstCommand + index);
    main_->GetEventHandler()->ProcessEvent(pick);
    return PumpUntil([&] { return Live() && Live()->live && Live()->live->captureHandle && Pane()->Context().engineHandle; },
                     10000ms);
  }
  void CloseLive() {
    if (wxAuiNotebook* book = main_->GetNotebook())
      while (book->GetPageCount() > 0) delete book->GetPage(book->GetPageCount() - 1);
    PumpUntil([&] { return Pane()->Context().engineHandle == 0; }, 5000ms);
  }

  CScopeFrame* Live() const { return dynamic_cast<CScopeFrame*>(main_->liveFrame); }
  CCameraPane* Pane() const { return dynamic_cast<CCameraPane*>(main_->FindPane(kCameraPaneId)); }
  FramixHandle Handle() const { return static_cast<FramixHandle>(Pane()->Context().engineHandle); }

  void Expand(CameraPanel panel) {
    const int index = Pane()->GroupIndexOf(panel);
    ASSERT_GE(index, 2) << PanelInfo(panel).className;
    if (Pane()->IsGroupCollapsed(index)) Pane()->ToggleGroup(index);
    PumpEvents();
  }

  // A property of the device, read through its interface.
  LONG Property(LONG property) {
    auto* amp = static_cast<IAMVideoProcAmp*>(framix_get_interface(Handle(), &IID_IAMVideoProcAmp));
    LONG v = -999, f = 0;
    if (amp) {
      amp->Get(property, &v, &f);
      amp->Release();
    }
    return v;
  }
  // A camera-control property of the device and its flags.
  std::pair<LONG, LONG> Control(LONG property) {
    auto* control = static_cast<IAMCameraControl*>(framix_get_interface(Handle(), &IID_IAMCameraControl));
    LONG v = -999, f = 0;
    if (control) {
      control->Get(property, &v, &f);
      control->Release();
    }
    return {v, f};
  }
  int Fbs(int id) {
    int v = -999;
    framix_get_fbs(Handle(), id, &v);
    return v;
  }

  // The live picture at a fraction of the frame, after a few new frames.
  Rgb Pixel(double fx, double fy) {
    FramixFrameStats s{};
    framix_get_stats(Handle(), &s);
    const uint64_t target = s.converted + 3;
    PumpUntil([&] { return framix_get_stats(Handle(), &s) && s.converted >= target; }, 10000ms);
    FramixFrameView v{};
    if (!framix_frame_lock(Handle(), &v)) return {};
    const uint8_t* p = v.rgb + size_t(fy * v.height) * size_t(v.stride) + size_t(fx * v.width) * 3;
    Rgb out{p[0], p[1], p[2]};
    framix_frame_unlock(Handle());
    return out;
  }

  CMainFrame* main_ = nullptr;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace

TEST_F(VideoDevicePaneTest, TheDeviceTypeFollowsWhiteBalanceAndTheConfiguration) {
  struct Case {
    const char* profile;
    const char* pidvid;
    bool fbs;
    int type;
    std::vector<CameraPanel> shown, hidden;
  };
  using P = CameraPanel;
  const Case cases[] = {
      {"standard", "vid_5a17&pid_0001", false, 1, {P::SWB, P::SLs, P::SMisc, P::Format, P::Flip, P::Mode}, {P::WBFbs}},
      {"standard", "vid_5a17&pid_0001", true, 5, {P::WBFbs, P::SLs, P::ModeFbs, P::SMiscFbs, P::Flip}, {P::SWB, P::Format}},
      {"nowb", "vid_5a17&pid_0002", false, 9, {P::SLs, P::SMisc, P::Format, P::Flip, P::Mode}, {P::SWB, P::WBFbs}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    ASSERT_TRUE(Open(c.profile, c.pidvid, c.fbs));
    EXPECT_EQ(Pane()->DeviceType(), c.type);
    EXPECT_EQ(Pane()->Context().fbsFlag, c.fbs);
    for (CameraPanel p : c.shown) EXPECT_GE(Pane()->GroupIndexOf(p), 2) << PanelInfo(p).className;
    for (CameraPanel p : c.hidden) EXPECT_EQ(Pane()->GroupIndexOf(p), -1) << PanelInfo(p).className;
    for (CameraPanel p : c.shown) Expand(p);
    cxtest::SaveScreenshot(main_, "camera_sidebar_microscopy_type" + std::to_string(c.type));
    cxtest::CloseLiveTestMainFrame(main_);
    main_ = nullptr;
  }
}

TEST_F(VideoDevicePaneTest, PlainVideoDevicePanelsReachTheDeviceAndThePicture) {
  ASSERT_TRUE(Open("standard", "vid_5a17&pid_0001", false));
  ASSERT_EQ(Pane()->DeviceType(), 1);
  for (CameraPanel p : {CameraPanel::SWB, CameraPanel::SLs, CameraPanel::SMisc, CameraPanel::Flip, CameraPanel::Mode})
    Expand(p);
  CCameraBaseDlg* wb = Pane()->Panel(CameraPanel::SWB);
  CCameraBaseDlg* ls = Pane()->Panel(CameraPanel::SLs);
  CCameraBaseDlg* misc = Pane()->Panel(CameraPanel::SMisc);
  CCameraBaseDlg* flip = Pane()->Panel(CameraPanel::Flip);
  CCameraBaseDlg* mode = Pane()->Panel(CameraPanel::Mode);

  // White balance: the device starts manual, so the box shows that and the
  // slider is free; a warm temperature warms the grey.
  auto* autoBox = Child<wxCheckBox>(wb, IDC_SWB_AUTO);
  auto* temperature = Child<wxSlider>(wb, IDC_SWB_SLIDER);
  ASSERT_TRUE(autoBox && temperature);
  EXPECT_FALSE(autoBox->GetValue());
  EXPECT_TRUE(autoBox->IsEnabled());
  EXPECT_TRUE(temperature->IsEnabled());
  EXPECT_EQ(temperature->GetMin(), 2800);
  EXPECT_EQ(temperature->GetMax(), 9000);
  const Rgb grey = Pixel(0.5, 0.25);
  MoveSlider(temperature, 9000);
  EXPECT_EQ(Property(7), 9000);
  const Rgb warm = Pixel(0.5, 0.25);
  EXPECT_GT(warm.r, warm.b + 20) << "grey " << grey.r << "," << grey.b;
  // Automatic: the slider locks, the device owns the value.
  Click(wb, IDC_SWB_AUTO);
  LONG v = 0, f = 0;
  {
    auto* amp = static_cast<IAMVideoProcAmp*>(framix_get_interface(Handle(), &IID_IAMVideoProcAmp));
    ASSERT_TRUE(amp);
    ASSERT_EQ(amp->Get(7, &v, &f), S_OK);
    amp->Release();
  }
  EXPECT_EQ(f, 1);
  EXPECT_FALSE(temperature->IsEnabled());
  // A device found in automatic mode keeps the box checked on attach.
  Pane()->ReloadPanels();
  PumpEvents();
  EXPECT_TRUE(autoBox->GetValue());
  EXPECT_FALSE(temperature->IsEnabled());

  // Light source: 60 Hz is the device's power-line value 2.
  Click(ls, IDC_LS_60HZ);
  EXPECT_EQ(Property(13), 2);
  Click(ls, IDC_LS_DC);
  EXPECT_EQ(Property(13), 0);

  // Sharpness is the device's own range; denoise is not served.
  auto* sharpness = Child<wxSlider>(misc, IDC_SMISC_SHARPNESS);
  ASSERT_TRUE(sharpness->IsEnabled());
  EXPECT_EQ(sharpness->GetMax(), 15);
  EXPECT_FALSE(Child<wxSlider>(misc, IDC_SMISC_DENOISE)->IsEnabled());
  MoveSlider(sharpness, 11);
  EXPECT_EQ(Property(4), 11);
  Click(misc, IDC_SMISC_DEFAULTS);
  EXPECT_EQ(Property(4), 6);

  // Negative, flip and grey are the engine's switches.
  const Rgb plain = Pixel(0.5, 0.25);
  Click(misc, IDC_SMISC_NEGATIVE);
  EXPECT_EQ(framix_get_negative(Handle()), 1);
  EXPECT_NEAR(Pixel(0.5, 0.25).g, 255 - plain.g, 3);
  Click(misc, IDC_SMISC_NEGATIVE);
  const Rgb firstBar = Pixel(0.05, 0.75), lastBar = Pixel(0.95, 0.75);
  Click(flip, IDC_FLIP_HORIZONTAL);
  EXPECT_EQ(framix_get_flip(Handle()), 1);
  const Rgb mirrored = Pixel(0.05, 0.75);
  EXPECT_EQ(mirrored.r, lastBar.r);
  EXPECT_EQ(mirrored.b, lastBar.b);
  Click(flip, IDC_FLIP_HORIZONTAL);
  Click(mode, IDC_MODE_GRAY);
  EXPECT_EQ(framix_get_chrome(Handle()), 1);
  const Rgb greyBar = Pixel(0.05, 0.75);
  EXPECT_NEAR(greyBar.r, greyBar.g, 2);
  EXPECT_GT(firstBar.r, firstBar.g + 30);
  Click(mode, IDC_MODE_COLOR);
  cxtest::SaveScreenshot(main_, "camera_sidebar_microscopy_type1_driven");
}

TEST_F(VideoDevicePaneTest, ParameterLayerPanelsReachTheDeviceAndThePicture) {
  ASSERT_TRUE(Open("standard", "vid_5a17&pid_0001", true));
  ASSERT_EQ(Pane()->DeviceType(), 5);
  for (CameraPanel p : {CameraPanel::WBFbs, CameraPanel::SLs, CameraPanel::ModeFbs, CameraPanel::SMiscFbs, CameraPanel::Flip})
    Expand(p);
  CCameraBaseDlg* wb = Pane()->Panel(CameraPanel::WBFbs);
  CCameraBaseDlg* ls = Pane()->Panel(CameraPanel::SLs);
  CCameraBaseDlg* mode = Pane()->Panel(CameraPanel::ModeFbs);
  CCameraBaseDlg* misc = Pane()->Panel(CameraPanel::SMiscFbs);
  CCameraBaseDlg* flip = Pane()->Panel(CameraPanel::Flip);

  // Manual gains reach the layer; red up turns the grey red.
  Click(wb, IDC_WBFBS_MANUAL);
  EXPECT_EQ(Fbs(8), 0);
  auto* red = Child<wxSlider>(wb, IDC_WBFBS_RED);
  ASSERT_TRUE(red->IsEnabled());
  MoveSlider(red, 50);
  EXPECT_EQ(Fbs(69), 50);
  const Rgb cast = Pixel(0.5, 0.25);
  EXPECT_GT(cast.r, cast.g + 20);
  // ROI: the rectangle shows on the live view and a one-push balances it.
  Click(wb, IDC_WBFBS_ROI);
  EXPECT_EQ(Fbs(8), 2);
  EXPECT_EQ(Pane()->OverlayShown()[1], 1);
  for (int i = 0; i < 4; ++i) framix_put_fbs(Handle(), 113 + i, std::array<int, 4>{100, 300, 40, 200}[size_t(i)]);
  Click(wb, IDC_WBFBS_ONEPUSH);
  const Rgb balanced = Pixel(0.5, 0.25);
  EXPECT_NEAR(balanced.r, balanced.g, 8);
  // The refresh brings the new gain to the slider.
  static_cast<CCameraWBFbsDlg*>(wb)->Refresh();
  EXPECT_EQ(red->GetValue(), Fbs(69));
  EXPECT_LT(red->GetValue(), 50);
  Click(wb, IDC_WBFBS_AUTO);
  EXPECT_EQ(Fbs(8), 1);
  EXPECT_EQ(Pane()->OverlayShown()[1], 0);

  struct Case {
    CCameraBaseDlg* panel;
    int control;
    int id;
    int value;
  };
  const Case clicks[] = {
      {ls, IDC_LS_60HZ, 6, 1}, {ls, IDC_LS_DC, 6, 2}, {ls, IDC_LS_50HZ, 6, 0},
      {mode, IDC_MODEFBS_GRAY, 1, 1}, {mode, IDC_MODEFBS_NEGATIVE, 1, 2}, {mode, IDC_MODEFBS_COLOR, 1, 0},
      {flip, IDC_FLIP_HORIZONTAL, 3, 1}, {flip, IDC_FLIP_HORIZONTAL, 3, 0},
  };
  for (const auto& c : clicks) {
    Click(c.panel, c.control);
    EXPECT_EQ(Fbs(c.id), c.value) << "control " << c.control;
  }
  // Grey through the layer reaches the picture.
  Click(mode, IDC_MODEFBS_GRAY);
  const Rgb bar = Pixel(0.05, 0.75);
  EXPECT_NEAR(bar.r, bar.g, 2);
  Click(mode, IDC_MODEFBS_COLOR);

  auto* sharpness = Child<wxSlider>(misc, IDC_SMISC_SHARPNESS);
  MoveSlider(sharpness, 6);
  EXPECT_EQ(Fbs(65), 6);
  Click(misc, IDC_SMISC_DEFAULTS);
  EXPECT_EQ(Fbs(65), 3);
  // Denoise has no control on the device: the slider moves, nothing is read.
  EXPECT_EQ(Fbs(73), -999);
  cxtest::SaveScreenshot(main_, "camera_sidebar_microscopy_type5_driven");
}

TEST_F(VideoDevicePaneTest, PropertiesAndFormatDialogsOfTheLiveWindow) {
  ASSERT_TRUE(Open("nowb", "vid_5a17&pid_0002", false));
  ASSERT_EQ(Pane()->DeviceType(), 9);
  Expand(CameraPanel::Format);
  CCameraBaseDlg* format = Pane()->Panel(CameraPanel::Format);
  ASSERT_TRUE(format->FindWindow(IDC_FORMAT_PROPERTIES)->IsEnabled());
  ASSERT_TRUE(format->FindWindow(IDC_FORMAT_FORMAT)->IsEnabled());
  EXPECT_EQ(framix_fDialog(Handle()), 1);

  // "Properties" goes through the main frame to the live window, which
  // shows the dialog; a change there reaches the device at once.
  Expand(CameraPanel::SMisc);
  auto* sharpness = Child<wxSlider>(Pane()->Panel(CameraPanel::SMisc), IDC_SMISC_SHARPNESS);
  ASSERT_NE(sharpness->GetValue(), 12);
  wxTEST_DIALOG(
      {
        wxCommandEvent command(wxEVT_MENU, ID_DEVICE_DIALOG0);
        Live()->GetEventHandler()->ProcessEvent(command);
      },
      AnswerControls(30, 12));
  EXPECT_EQ(Property(0), 30);
  EXPECT_EQ(Property(4), 12);
  // The live window's notice after the dialog makes the panels read again.
  EXPECT_EQ(sharpness->GetValue(), 12);

  // The panel's own "Properties" reaches the live window also while another
  // document is the active one.
  CScopeFrame* other = NewImageFrame(main_);
  ASSERT_NE(other, nullptr);
  cxtest::PumpEvents();
  EXPECT_NE(main_->ActiveDocument(), static_cast<MdiDocumentFrame*>(Live()));
  EXPECT_TRUE(format->FindWindow(IDC_FORMAT_PROPERTIES)->IsEnabled());
  wxTEST_DIALOG(
      {
        Click(format, IDC_FORMAT_PROPERTIES);
        cxtest::PumpUntil([&] { return Property(0) == 35; }, std::chrono::milliseconds(3000));
      },
      AnswerControls(35, 13));
  EXPECT_EQ(Property(0), 35);
  EXPECT_EQ(sharpness->GetValue(), 13);
  other->Close(true);
  cxtest::PumpEvents();

  // The dialog on its own: defaults, and a control an automatic mode owns.
  {
    CVideoControlsDlg dialog(main_, Handle());
    auto* brightness = dynamic_cast<wxSlider*>(dialog.ControlWindow(V4L2_CID_BRIGHTNESS));
    ASSERT_TRUE(brightness);
    EXPECT_EQ(brightness->GetValue(), 35);  // as the last dialog left it
    auto* exposureMode = dynamic_cast<wxChoice*>(dialog.ControlWindow(V4L2_CID_EXPOSURE_AUTO));
    auto* exposure = dialog.ControlWindow(V4L2_CID_EXPOSURE_ABSOLUTE);
    ASSERT_TRUE(exposureMode && exposure);
    EXPECT_TRUE(exposure->IsEnabled());
    const int aperture = exposureMode->FindString("Aperture Priority Mode");
    ASSERT_NE(aperture, wxNOT_FOUND);
    exposureMode->SetSelection(aperture);
    wxCommandEvent pick(wxEVT_CHOICE, exposureMode->GetId());
    pick.SetEventObject(exposureMode);
    exposureMode->GetEventHandler()->ProcessEvent(pick);
    EXPECT_FALSE(exposure->IsEnabled());
    dialog.ResetToDefaults();
    EXPECT_EQ(Property(0), 0);
    EXPECT_EQ(brightness->GetValue(), 0);
    EXPECT_TRUE(exposure->IsEnabled());
  }

  // Format: a smaller size restarts the preview at it. The dialog selects
  // the size of the frames coming in, so it waits for the first of them
  // (which on a loaded machine can come after everything above).
  int w = 0, h = 0;
  ASSERT_TRUE(PumpUntil([&] { return framix_video_size(Handle(), &w, &h) == S_OK; }, 10000ms));
  EXPECT_EQ(w, 1280);
  {
    CVideoFormatDlg dialog(main_, Handle());
    ASSERT_EQ(dialog.Sizes().size(), 3u);
    int small = -1;
    for (size_t i = 0; i < dialog.Sizes().size(); ++i)
      if (dialog.Sizes()[i].width == 320) small = int(i);
    ASSERT_GE(small, 0);
    EXPECT_EQ(dialog.Sizes()[size_t(dialog.Selection())].width, 1280);  // the largest is chosen at the start
    dialog.Select(small);
    ASSERT_TRUE(dialog.Apply());
  }
  EXPECT_TRUE(PumpUntil([&] { return framix_video_size(Handle(), &w, &h) == S_OK && w == 320; }, 10000ms));
  EXPECT_EQ(h, 240);
}

// The menu's answer for a command, asked through the main frame as a menu
// asks it: the active window first.
bool MenuEnables(CMainFrame* main, int command) {
  wxUpdateUIEvent update(CommandToWxId(command));
  update.SetEventObject(main);
  main->GetEventHandler()->ProcessEvent(update);
  return !update.GetSetEnabled() || update.GetEnabled();
}

// Expects a dialog of the kind and cancels it.
template <typename Dialog>
class CancelDialog : public wxExpectModalBase<Dialog, CancelDialog<Dialog>> {
 protected:
  int OnInvoked(Dialog*) const override { return wxID_CANCEL; }
};

// The microscopy edition's Setup menu offers the device's own dialogs, and
// each opens from it for a video device. Video Watermark is for the live
// picture in front: with an image window in front it waits, like the
// device dialogs.
TEST_F(VideoDevicePaneTest, SetupMenuOpensTheDeviceDialogsAndTheWatermarkWaitsForTheLiveWindow) {
  ASSERT_TRUE(Open("nowb", "vid_5a17&pid_0002", false));
  BindWatermarkCommand(*main_);
  wxMenuBar* bar = main_->GetMenuBar();
  ASSERT_NE(bar, nullptr);
  const int setup = bar->FindMenu("Setup");
  ASSERT_NE(setup, wxNOT_FOUND);
  const struct {
    int command;
    const char* label;
  } items[] = {{ID_DEVICE_DIALOG0, "Device Properties..."}, {ID_DEVICE_DIALOG1, "Video Format..."}};
  for (const auto& item : items) {
    const wxMenuItem* entry = bar->GetMenu(static_cast<size_t>(setup))->FindItem(item.command);
    ASSERT_NE(entry, nullptr) << item.command << " is not in the Setup menu";
    EXPECT_EQ(entry->GetItemLabelText(), item.label);
  }
  ASSERT_TRUE(PumpUntil([&] { return framix_fDialog(Handle()) && framix_fPreviewing(Handle()); }, 10000ms));
  ASSERT_EQ(main_->ActiveDocument(), static_cast<MdiDocumentFrame*>(Live()));
  EXPECT_TRUE(MenuEnables(main_, 30985)) << "Video Watermark with the live window in front";
  EXPECT_TRUE(MenuEnables(main_, ID_DEVICE_DIALOG0));
  EXPECT_TRUE(MenuEnables(main_, ID_DEVICE_DIALOG1));
  const auto choose = [&](int command) {
    wxCommandEvent event(wxEVT_MENU, CommandToWxId(command));
    event.SetEventObject(main_);
    main_->GetEventHandler()->ProcessEvent(event);
  };
  wxTEST_DIALOG(choose(ID_DEVICE_DIALOG0), CancelDialog<CVideoControlsDlg>());
  wxTEST_DIALOG(choose(ID_DEVICE_DIALOG1), CancelDialog<CVideoFormatDlg>());

  CScopeFrame* other = NewImageFrame(main_);
  ASSERT_NE(other, nullptr);
  PumpUntil([&] { return main_->ActiveDocument() == static_cast<MdiDocumentFrame*>(other); });
  ASSERT_EQ(main_->ActiveDocument(), static_cast<MdiDocumentFrame*>(other));
  EXPECT_FALSE(MenuEnables(main_, 30985)) << "Video Watermark with an image window in front";
  EXPECT_FALSE(MenuEnables(main_, ID_DEVICE_DIALOG0));
  EXPECT_FALSE(MenuEnables(main_, ID_DEVICE_DIALOG1));
  other->Close(true);
  PumpEvents();
}

TEST_F(VideoDevicePaneTest, AReopenedDeviceShowsTheValuesItHad) {
  ASSERT_TRUE(Open("standard", "vid_5a17&pid_0001", false));
  Expand(CameraPanel::SMisc);
  Expand(CameraPanel::SLs);
  MoveSlider(Child<wxSlider>(Pane()->Panel(CameraPanel::SMisc), IDC_SMISC_SHARPNESS), 13);
  Click(Pane()->Panel(CameraPanel::SLs), IDC_LS_60HZ);
  ASSERT_EQ(Property(4), 13);
  CloseLive();
  ASSERT_TRUE(OpenDevice());
  EXPECT_EQ(Property(4), 13);
  EXPECT_EQ(Property(13), 2);
  EXPECT_EQ(Child<wxSlider>(Pane()->Panel(CameraPanel::SMisc), IDC_SMISC_SHARPNESS)->GetValue(), 13);
  EXPECT_TRUE(Child<wxRadioButton>(Pane()->Panel(CameraPanel::SLs), IDC_LS_60HZ)->GetValue());
}

TEST_F(VideoDevicePaneTest, SdkCameraLightSourceFollowsAutoExposureAndBitDepthFollowsTheModel) {
  struct Case {
    const char* sim;
    const char* highCaption;
    bool highEnabled;
  };
  // VarnC has an 8-bit sensor; TrelkB a 12-bit one.
  const Case cases[] = {{"6510", "16 Bits", false}, {"4002", "12 Bits", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sim);
    ::setenv("VEXOLAR_SIM", c.sim, 1);
    ::unsetenv("FRAMIX_SIM_VIDEO");
    main_ = new CMainFrame;
    static int key = 0;
    long engineResult = -1;
    ASSERT_TRUE(cxtest::LoadLiveTestMainFrame(main_, "VideoDevicePaneSdk" + std::to_string(key++), false, &engineResult));
    ASSERT_TRUE(main_->ShowPane(kCameraPaneId));
    // The SDK exports the panels bind by name, as the application binds
    // them at start-up (a network library is needed beside it: the fake).
    if (!TheSdkLibraries().vexolar.module) {
      std::string missing;
      const std::filesystem::path exeDir = paths::ExecutableDir().value_or(std::filesystem::path("."));
      ASSERT_TRUE(LoadSdkLibraries(exeDir, "libvexolar.so", "libcx_fake_netcam.so", TheSdkLibraries(), &missing))
          << missing;
    }
    wxCommandEvent pick(wxEVT_MENU, kCameraListFirstCommand);
    main_->GetEventHandler()->ProcessEvent(pick);
    ASSERT_TRUE(PumpUntil([&] { return Pane()->Context().cameraObject != nullptr; }, 10000ms));
    auto* camera = static_cast<IVexolar*>(Pane()->Context().cameraObject);
    for (CameraPanel p : {CameraPanel::ULs, CameraPanel::BitDepth, CameraPanel::UExposure}) Expand(p);
    CCameraBaseDlg* ls = Pane()->Panel(CameraPanel::ULs);
    CCameraBaseDlg* depth = Pane()->Panel(CameraPanel::BitDepth);
    CCameraBaseDlg* exposure = Pane()->Panel(CameraPanel::UExposure);

    // Light source: free exactly while auto exposure is off.
    auto* autoBox = Child<wxCheckBox>(exposure, IDC_AUTO_EXPOSURE);
    ASSERT_TRUE(autoBox);
    for (bool autoOn : {true, false}) {
      if (autoBox->GetValue() != autoOn) Click(exposure, IDC_AUTO_EXPOSURE);
      PumpEvents();
      EXPECT_EQ(ls->FindWindow(IDC_LS_60HZ)->IsEnabled(), !autoOn) << "auto " << autoOn;
    }
    // Switched on the camera itself: the exposure panel's read of the
    // camera tells the light source too.
    for (int autoOn : {1, 0}) {
      ASSERT_EQ(camera->put_AutoExpoEnable(autoOn), S_OK);
      exposure->ReadFromCamera();
      PumpEvents();
      EXPECT_EQ(ls->FindWindow(IDC_LS_60HZ)->IsEnabled(), autoOn == 0) << "camera auto " << autoOn;
    }
    Click(ls, IDC_LS_60HZ);
    int hz = -1;
    ASSERT_EQ(camera->get_HZ(&hz), S_OK);
    EXPECT_EQ(hz, 0);
    Click(ls, IDC_LS_50HZ);
    ASSERT_EQ(camera->get_HZ(&hz), S_OK);
    EXPECT_EQ(hz, 1);

    // Bit depth: the second choice names the sensor's depth.
    auto* high = Child<wxRadioButton>(depth, IDC_BITDEPTH_HIGH);
    EXPECT_EQ(high->GetLabel(), c.highCaption);
    EXPECT_EQ(high->IsEnabled(), c.highEnabled);
    EXPECT_TRUE(Child<wxRadioButton>(depth, IDC_BITDEPTH_8)->GetValue());
    if (c.highEnabled) {
      Click(depth, IDC_BITDEPTH_HIGH);
      int option = 0;
      ASSERT_EQ(camera->get_Option(6, &option), S_OK);
      EXPECT_EQ(option, 1);
      Click(depth, IDC_BITDEPTH_8);
      ASSERT_EQ(camera->get_Option(6, &option), S_OK);
      EXPECT_EQ(option, 0);
    }
    cxtest::SaveScreenshot(main_, std::string("camera_sidebar_microscopy_type0_") + c.sim);
    cxtest::CloseLiveTestMainFrame(main_);
    main_ = nullptr;
  }
}

TEST_F(VideoDevicePaneTest, UvcTemperatureDragHoldsReportsOffOnlyUntilItsRelease) {
  wxFrame frame(nullptr, wxID_ANY, "uvc");
  CameraContext context;
  int token = 0;
  context.cameraKind = kCameraNetwork;
  context.cameraObject = &token;
  context.netRecord.flags = 0x20;  // a UVC device
  context.netRecord.params[4] = NetParamEntry{0, 2000, 10000, 6500};
  context.netRecord.params[12] = NetParamEntry{0, 0, 1, 0};
  auto* panel = new CCameraSWBDlg(&frame, context, nullptr);
  panel->InitPanel("IDD_CAMERAWB");
  auto* slider = Child<wxSlider>(panel, IDC_SWB_SLIDER);
  ASSERT_TRUE(slider);
  panel->OnNetParaChanged(4, 5000);
  EXPECT_EQ(slider->GetValue(), 5000);

  const auto scroll = [&](wxEventType type) {
    wxScrollEvent e(type, IDC_SWB_SLIDER, slider->GetValue());
    e.SetEventObject(slider);
    slider->GetEventHandler()->ProcessEvent(e);
  };
  struct Step {
    const char* what;
    std::function<void()> act;
    int report;
    int shown;
  };
  const Step steps[] = {
      {"thumb drag", [&] { scroll(wxEVT_SCROLL_THUMBTRACK); }, 7000, 5000},
      {"release", [&] { scroll(wxEVT_SCROLL_THUMBRELEASE); }, 7000, 7000},
      {"key press", [&] { MoveSlider(slider, 7100); }, 8000, 8000},
  };
  for (const auto& s : steps) {
    s.act();
    panel->OnNetParaChanged(4, s.report);
    EXPECT_EQ(slider->GetValue(), s.shown) << s.what;
  }
}

// Exposure, gain and colour of devices driven through their interfaces:
// every control reads back from the device, exposure, gain and brightness
// show in the picture, and a quantity the device also adjusts by itself
// (the automatic hue) stays off the slider.
TEST_F(VideoDevicePaneTest, ExposureAndColourOfPlainDevicesReachTheDeviceAndThePicture) {
  struct Case {
    const char* profile;
    const char* pidvid;
    int type;
    bool hueFree;
  };
  const Case cases[] = {{"standard", "vid_5a17&pid_0001", 1, true},
                        {"nowb", "vid_5a17&pid_0002", 9, true},
                        {"autohue", "vid_5a17&pid_0003", 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.profile);
    ASSERT_TRUE(Open(c.profile, c.pidvid, false));
    ASSERT_EQ(Pane()->DeviceType(), c.type);
    Expand(CameraPanel::SExposure);
    Expand(CameraPanel::SHSB);
    auto* exposure = dynamic_cast<CCameraSExposureDlg*>(Pane()->Panel(CameraPanel::SExposure));
    CCameraBaseDlg* hsb = Pane()->Panel(CameraPanel::SHSB);
    ASSERT_TRUE(exposure && hsb);
    EXPECT_TRUE(exposure->ExposureSupported());
    EXPECT_TRUE(exposure->GainSupported());
    EXPECT_TRUE(exposure->LowLightSupported());

    // The device starts manual: the box says so and the slider is free.
    auto* autoBox = Child<wxCheckBox>(exposure, IDC_AUTO_EXPOSURE);
    auto* lowLight = Child<wxCheckBox>(exposure, IDC_SEXPO_LOWLIGHT);
    auto* time = Child<wxSlider>(exposure, IDC_EXPO_TIME);
    auto* gain = Child<wxSlider>(exposure, IDC_EXPO_GAIN);
    ASSERT_TRUE(autoBox && lowLight && time && gain);
    EXPECT_FALSE(autoBox->GetValue());
    EXPECT_TRUE(time->IsEnabled());
    EXPECT_FALSE(lowLight->IsEnabled()) << "low light only matters while automatic";
    // 0.1 ms .. 0.5 s of the device as powers of two of seconds.
    EXPECT_EQ(time->GetMin(), -13);
    EXPECT_EQ(time->GetMax(), -1);
    MoveSlider(time, -10);
    EXPECT_EQ(Control(4).first, -10);
    EXPECT_EQ(exposure->FindWindow(IDC_EXPO_BUTTON)->GetLabel(), "0.977ms");
    MoveSlider(gain, 0);
    EXPECT_EQ(Property(9), 0);
    MoveSlider(time, -7);
    const Rgb dim = Pixel(0.5, 0.25);
    MoveSlider(time, -6);
    const Rgb longer = Pixel(0.5, 0.25);
    EXPECT_GT(longer.g, dim.g * 3 / 2) << "dim " << dim.g;
    MoveSlider(time, -7);
    MoveSlider(gain, 64);
    EXPECT_EQ(Property(9), 64);
    EXPECT_EQ(exposure->FindWindow(IDC_EXPO_GAIN_TEXT)->GetLabel(), "64");
    const Rgb gained = Pixel(0.5, 0.25);
    EXPECT_GT(gained.g, dim.g * 2) << "dim " << dim.g;

    // Automatic: the device owns the time; low light is offered and written.
    Click(exposure, IDC_AUTO_EXPOSURE);
    EXPECT_EQ(Control(4).second, 1);
    EXPECT_FALSE(time->IsEnabled());
    EXPECT_TRUE(lowLight->IsEnabled());
    Click(exposure, IDC_SEXPO_LOWLIGHT);
    EXPECT_EQ(Control(19).first, 1);
    // Manual again with the device's default time.
    Click(exposure, IDC_AUTO_EXPOSURE);
    EXPECT_EQ(Control(4).second, 2);
    EXPECT_EQ(Control(4).first, -6) << "15.6 ms, the device's default";
    EXPECT_TRUE(time->IsEnabled());
    // The device switched by someone else: the timer brings the box along.
    {
      auto* control = static_cast<IAMCameraControl*>(framix_get_interface(Handle(), &IID_IAMCameraControl));
      ASSERT_TRUE(control);
      ASSERT_EQ(control->Set(4, 0, 1), S_OK);
      control->Release();
    }
    exposure->Refresh();
    EXPECT_TRUE(autoBox->GetValue());
    EXPECT_FALSE(time->IsEnabled());
    Click(exposure, IDC_AUTO_EXPOSURE);
    Click(exposure, IDC_EXPO_DEFAULTS);
    EXPECT_EQ(Property(9), 0);

    // Colour: the device's ranges, every quantity reads back.
    struct Quantity {
      int slider;
      LONG property;
      int lo, hi, value, def;
      bool free;
    };
    const Quantity quantities[] = {{IDC_HSB_HUE, 2, -180, 180, 30, 0, c.hueFree},
                                   {IDC_HSB_SATURATION, 3, 0, 128, 100, 64, true},
                                   {IDC_HSB_BRIGHTNESS, 0, -64, 64, 20, 0, true},
                                   {IDC_HSB_CONTRAST, 1, 0, 100, 70, 50, true},
                                   {IDC_HSB_GAMMA, 5, 50, 300, 150, 100, true}};
    for (const Quantity& q : quantities) {
      auto* slider = Child<wxSlider>(hsb, q.slider);
      ASSERT_TRUE(slider) << q.slider;
      EXPECT_EQ(slider->IsEnabled(), q.free) << q.slider;
      if (!q.free) continue;
      EXPECT_EQ(slider->GetMin(), q.lo) << q.slider;
      EXPECT_EQ(slider->GetMax(), q.hi) << q.slider;
      MoveSlider(slider, q.value);
      EXPECT_EQ(Property(q.property), q.value) << q.slider;
    }
    EXPECT_EQ(hsb->FindWindow(1203)->GetLabel(), "150") << "gamma as the device counts it";
    auto* brightness = Child<wxSlider>(hsb, IDC_HSB_BRIGHTNESS);
    MoveSlider(brightness, -64);
    const Rgb darker = Pixel(0.5, 0.25);
    MoveSlider(brightness, 64);
    const Rgb lighter = Pixel(0.5, 0.25);
    EXPECT_GT(lighter.g, darker.g + 40);
    Click(hsb, IDC_HSB_DEFAULTS);
    for (const Quantity& q : quantities) {
      if (q.free) {
        EXPECT_EQ(Property(q.property), q.def) << q.slider;
      }
    }
    const std::string name = "camera_sidebar_microscopy_type" + std::to_string(c.type) + "_" + c.profile;
    cxtest::ShowOnlyGroup(Pane(), Pane()->GroupIndexOf(CameraPanel::SExposure));
    PumpEvents();
    cxtest::SaveScreenshot(main_, name + "_exposure");
    cxtest::ShowOnlyGroup(Pane(), Pane()->GroupIndexOf(CameraPanel::SHSB));
    PumpEvents();
    cxtest::SaveScreenshot(main_, name + "_colour");
    cxtest::CloseLiveTestMainFrame(main_);
    main_ = nullptr;
    ForgetDeviceValues();
  }
}

// Exposure, gain and colour through the engine's parameter layer.
TEST_F(VideoDevicePaneTest, ExposureAndColourThroughTheParameterLayer) {
  ASSERT_TRUE(Open("standard", "vid_5a17&pid_0001", true));
  ASSERT_EQ(Pane()->DeviceType(), 5);
  Expand(CameraPanel::SExposureFbs);
  Expand(CameraPanel::SHSBFbs);
  auto* exposure = dynamic_cast<CCameraSExposureFbsDlg*>(Pane()->Panel(CameraPanel::SExposureFbs));
  CCameraBaseDlg* hsb = Pane()->Panel(CameraPanel::SHSBFbs);
  ASSERT_TRUE(exposure && hsb);
  auto* autoBox = Child<wxCheckBox>(exposure, IDC_AUTO_EXPOSURE);
  auto* time = Child<wxSlider>(exposure, IDC_EXPO_TIME);
  auto* gain = Child<wxSlider>(exposure, IDC_EXPO_GAIN);
  auto* target = Child<wxSlider>(exposure, IDC_EXPO_TARGET);
  ASSERT_TRUE(autoBox && time && gain && target);
  EXPECT_FALSE(autoBox->GetValue());
  EXPECT_EQ(Fbs(7), 0);
  EXPECT_TRUE(time->IsEnabled());
  EXPECT_FALSE(target->IsEnabled());
  EXPECT_EQ(exposure->Exposure(), Fbs(12)) << "the panel shows the device's time";

  MoveSlider(gain, 0);
  EXPECT_EQ(Fbs(14), 0);
  MoveSlider(time, 5);
  EXPECT_EQ(Fbs(12), 5);
  EXPECT_EQ(exposure->FindWindow(IDC_EXPO_BUTTON)->GetLabel(), "5ms");
  const Rgb dim = Pixel(0.5, 0.25);
  MoveSlider(time, 10);
  const Rgb longer = Pixel(0.5, 0.25);
  EXPECT_GT(longer.g, dim.g * 3 / 2) << "dim " << dim.g;
  MoveSlider(time, 5);
  MoveSlider(gain, 32);
  EXPECT_EQ(Fbs(14), 32);
  const Rgb gained = Pixel(0.5, 0.25);
  EXPECT_GT(gained.g, dim.g * 2) << "dim " << dim.g;

  // The button's entry writes the time.
  SetExposureEntryRunner([](wxWindow*, uint32_t min, uint32_t max, uint32_t, uint32_t* result) {
    *result = min == 1 && max == 999 ? 60 : 0;
    return true;
  });
  Click(exposure, IDC_EXPO_BUTTON);
  SetExposureEntryRunner(nullptr);
  EXPECT_EQ(Fbs(12), 60);
  EXPECT_EQ(time->GetValue(), 60);

  // Automatic: the target is the free control, and what the device chose
  // comes back to the sliders.
  Click(exposure, IDC_AUTO_EXPOSURE);
  EXPECT_EQ(Fbs(7), 1);
  EXPECT_FALSE(time->IsEnabled());
  EXPECT_TRUE(target->IsEnabled());
  EXPECT_NE(Fbs(12), 60) << "the device chose its own time";
  exposure->Refresh();
  EXPECT_EQ(time->GetValue(), Fbs(12));
  Click(exposure, IDC_AUTO_EXPOSURE);
  Click(exposure, IDC_EXPO_DEFAULTS);
  EXPECT_EQ(Fbs(12), 16);
  EXPECT_EQ(Fbs(14), 0);

  struct Quantity {
    int slider, id, hi, value, def;
  };
  const Quantity quantities[] = {{IDC_HSB_SATURATION, 66, 15, 12, 8}, {IDC_HSB_CONTRAST, 67, 15, 3, 8},
                                 {IDC_HSB_GAMMA, 72, 63, 40, 32}};
  for (const Quantity& q : quantities) {
    auto* slider = Child<wxSlider>(hsb, q.slider);
    ASSERT_TRUE(slider && slider->IsEnabled()) << q.slider;
    EXPECT_EQ(slider->GetMax(), q.hi);
    MoveSlider(slider, q.value);
    EXPECT_EQ(Fbs(q.id), q.value) << q.slider;
  }
  // No saturation at all leaves the colour bars grey.
  MoveSlider(Child<wxSlider>(hsb, IDC_HSB_SATURATION), 0);
  const Rgb bar = Pixel(0.05, 0.75);
  EXPECT_NEAR(bar.r, bar.g, 3);
  Click(hsb, IDC_HSB_DEFAULTS);
  for (const Quantity& q : quantities) EXPECT_EQ(Fbs(q.id), q.def) << q.slider;
  cxtest::ShowOnlyGroup(Pane(), Pane()->GroupIndexOf(CameraPanel::SExposureFbs));
  PumpEvents();
  cxtest::SaveScreenshot(main_, "camera_sidebar_microscopy_type5_exposure");
  cxtest::ShowOnlyGroup(Pane(), Pane()->GroupIndexOf(CameraPanel::SHSBFbs));
  PumpEvents();
  cxtest::SaveScreenshot(main_, "camera_sidebar_microscopy_type5_colour");
}

// The video device's bar holds the SDK panels hidden: scrolling it over
// every open group reaches no toolkit complaint.
TEST_F(VideoDevicePaneTest, ScrollingTheFilledSideBarRaisesNoToolkitComplaint) {
  ASSERT_TRUE(Open("standard", "vid_5a17&pid_0001", true));
  cxtest::StderrCapture stderrText;
  EXPECT_GT(cxtest::ScrollThrough(Pane()), 0) << "the open groups are taller than the side bar";
  for (const std::string& line : cxtest::ToolkitComplaints(stderrText.Text())) ADD_FAILURE() << line;
}

// Through the parameter layer the white-balance rectangle is the device's:
// a drag moves it on the device, and a resize stops at 48 x 32 instead of
// turning it over.
TEST_F(VideoDevicePaneTest, TheDraggedWhiteBalanceRectangleReachesTheDeviceAndKeepsItsLeastSize) {
  ASSERT_TRUE(Open("standard", "vid_5a17&pid_0001", true));
  Expand(CameraPanel::WBFbs);
  Click(Pane()->Panel(CameraPanel::WBFbs), IDC_WBFBS_ROI);
  CScopeView& view = Live()->view;
  ASSERT_TRUE(PumpUntil([&] { return view.awbShown == 1; }, 3000ms));
  for (int i = 0; i < 4; ++i) framix_put_fbs(Handle(), 113 + i, std::array<int, 4>{100, 300, 40, 200}[size_t(i)]);
  // The view places the device's rectangle once it knows the frame size,
  // that is after the first frame (late on a slow machine).
  ASSERT_TRUE(PumpUntil([] { return TheLiveGeometry().videoSize[0] > 0; }, 10000ms));
  view.RefreshAuxRects();
  PumpEvents();
  const auto at = [&](bool middle) {
    RECT r{}, image{};
    EXPECT_TRUE(view.GetOverlayViewRect(1, &r));
    view.GetImageRect(&image);
    const POINT s = view.ScrollPosition();
    // The middle, or the handle in the middle of the right edge.
    const wxPoint right(r.right + image.left - s.x, (r.top + r.bottom) / 2 + image.top - s.y);
    return middle ? right - wxPoint((r.right - r.left) / 2, 0) : right;
  };
  const double scale = double(std::max(1, view.zoomDen)) / std::max(1, view.zoomNum);
  cxtest::DragLeftButton(&view, at(true), at(true) + wxPoint(20, 10));
  EXPECT_NEAR(Fbs(113), 100 + 20 * scale, 2);
  EXPECT_NEAR(Fbs(114) - Fbs(113), 200, 1) << "a move keeps the size";
  EXPECT_NEAR(Fbs(115), 40 + 10 * scale, 2);
  const int left = Fbs(113);
  cxtest::DragLeftButton(&view, at(false), at(false) - wxPoint(400, 0));
  EXPECT_EQ(Fbs(113), left);
  EXPECT_EQ(Fbs(114) - Fbs(113), 48) << "the right edge stops 48 pixels right of the left one";
  EXPECT_NEAR(view.awbRect[2] - view.awbRect[0], 48, 0.5);
}
