// The camera side bar in the microscopy edition with a simulated SDK camera
// opened through the capture engine: the live window hands the camera over,
// the exposure panel drives it and the picture follows; closing the window
// detaches the panels; collapse states and the device type persist; the
// overlay rectangles follow the groups.
#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/aui/dockart.h>
#include <wx/aui/framemanager.h>
#include <wx/hyperlink.h>
#include <wx/radiobut.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/slider.h>
#include <wx/spinbutt.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/camera/engine/camera_icons.h"
#include "app/camera/engine/pgt_file.h"
#include "app/camera/ui/camera_base_dlg.h"
#include "app/camera/ui/camera_pane.h"
#include "app/camera/ui/camera_profile.h"
#include "app/camera/ui/colour_panels.h"
#include "app/camera/ui/cooling_panel.h"
#include "app/camera/ui/device_panels.h"
#include "app/camera/ui/exposure_panels.h"
#include "app/services/sdk_libraries.h"
#include "app/camera/ui/levels_panel.h"
#include "app/camera/ui/livestack_panel.h"
#include "app/camera/ui/pgt_panel.h"
#include "app/camera/ui/resolution_panels.h"
#include "app/controls/pane_menu.h"
#include "app/controls/buddy_spin.h"
#include "app/shell/ui/main_frame_live.h"
#include "app/view/ui/live_frame.h"
#include "app/view/ui/scope_frame.h"
#include "platform/framix/framix.h"
#include "platform/paths/paths.h"
#include "platform/ui/accessible.h"
#include "platform/ui/message_box.h"
#include "support/gui_support.h"
#include "support/spin_click.h"
#include "support/test_env.h"
#include "tests/app/camera/ui/side_bar_support.h"
#include "tests/app/view/ui/live_test_frame.h"

namespace {

using cxtest::PumpEvents;
using cxtest::PumpUntil;
using namespace std::chrono_literals;

// Mean grey level of the middle of what the window shows.
double ScreenMean(wxWindow* win) {
  win->Update();
  PumpEvents();
  const wxSize size = win->GetClientSize();
  const wxRect r(size.x / 4, size.y / 4, size.x / 2, size.y / 2);
  if (r.width <= 0 || r.height <= 0) return 0;
  wxBitmap bmp(r.width, r.height, 24);
  {
    wxClientDC src(win);
    wxMemoryDC dst(bmp);
    dst.Blit(0, 0, r.width, r.height, &src, r.x, r.y);
  }
  const wxImage img = bmp.ConvertToImage();
  double sum = 0;
  const unsigned char* p = img.GetData();
  for (int i = 0; i < r.width * r.height * 3; ++i) sum += p[i];
  return sum / (double(r.width) * r.height * 3);
}

// Where an overlay rectangle (0 exposure, 1 white balance, 2 ROI) lies in
// the view's client area: its middle, or its top-left corner.
wxPoint OverlayPoint(const CScopeView& view, int kind, bool corner) {
  RECT r{}, image{};
  if (!view.GetOverlayViewRect(kind, &r)) return wxPoint(-1, -1);
  view.GetImageRect(&image);
  const POINT s = view.ScrollPosition();
  const wxPoint topLeft(r.left + image.left - s.x, r.top + image.top - s.y);
  if (corner) return topLeft;
  return topLeft + wxPoint((r.right - r.left) / 2, (r.bottom - r.top) / 2);
}

using cxtest::Child;
using cxtest::Click;
using cxtest::NextModalDialog;
using cxtest::PressOk;
using cxtest::MoveSlider;
using cxtest::SetCheck;

class CameraPaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VEXOLAR_SIM", "6510", 1);
    // The plain pattern: a left-to-right gradient that flips and inverts
    // visibly in the middle of the view.
    setenv("VEXOLAR_SIM_SCENE", "neutral", 1);
    InstallLiveWindows();
    InstallCameraPane();
    TheLiveHooks() = LiveHooks{};
    main_ = new CMainFrame;
    static int key = 0;
    appKey_ = "CameraPaneTest" + std::to_string(key++);
    ASSERT_TRUE(cxtest::LoadLiveTestMainFrame(main_, appKey_, astronomy_, &engineResult_));
    ASSERT_TRUE(main_->ShowPane(kCameraPaneId));
    PumpEvents();
    // The SDK exports the panels bind by name, as the application binds
    // them at start-up (a network library is needed beside it: the fake).
    if (!TheSdkLibraries().vexolar.module) {
      std::string missing;
      const std::filesystem::path exeDir = paths::ExecutableDir().value_or(std::filesystem::path("."));
      ASSERT_TRUE(LoadSdkLibraries(exeDir, "libvexolar.so", "libcx_fake_netcam.so", TheSdkLibraries(), &missing))
          << missing;
    }
  }
  void TearDown() override {
    SetExposureEntryRunner(nullptr);
    TheLiveHooks() = LiveHooks{};
    cxtest::CloseLiveTestMainFrame(main_);
    unsetenv("VEXOLAR_SIM_SCENE");
  }

  // The main frame closed with the capture engine and started again under
  // the same settings, as quitting and starting the program does.
  void RestartMainFrame() {
    TheLiveHooks() = LiveHooks{};
    cxtest::CloseLiveTestMainFrame(main_);
    main_ = new CMainFrame;
    ASSERT_TRUE(cxtest::LoadLiveTestMainFrame(main_, appKey_, astronomy_, &engineResult_));
    ASSERT_TRUE(main_->ShowPane(kCameraPaneId));
    PumpEvents();
  }

  CScopeFrame* Live() const { return dynamic_cast<CScopeFrame*>(main_->liveFrame); }
  CCameraPane* Pane() const { return dynamic_cast<CCameraPane*>(main_->FindPane(kCameraPaneId)); }
  CCameraUExposureDlg* Exposure() const {
    return dynamic_cast<CCameraUExposureDlg*>(Pane()->Panel(CameraPanel::UExposure));
  }
  IVexolar* Camera() const { return static_cast<IVexolar*>(Pane()->Context().cameraObject); }

  CScopeFrame* OpenFirstCamera() {
    wxCommandEvent pick(wxEVT_MENU, kCameraListFirstCommand);
    main_->GetEventHandler()->ProcessEvent(pick);
    PumpUntil([&] { return Live() && Live()->live && Live()->live->captureHandle; }, 5000ms);
    return Live();
  }

  // Waits for `frames` more frames painted in the live view.
  bool WaitFrames(int frames) {
    FramixFrameStats stats{};
    if (!framix_get_stats(Live()->live->captureHandle, &stats)) return false;
    const uint64_t start = stats.painted;
    return PumpUntil(
        [&] { return framix_get_stats(Live()->live->captureHandle, &stats) && stats.painted >= start + frames; },
        // Generous: a sanitizer build on a loaded machine paints a few frames
        // a second.
        20000ms);
  }

  void ExpandGroup(CameraPanel panel) {
    const int index = Pane()->GroupIndexOf(panel);
    ASSERT_GE(index, 2);
    if (Pane()->IsGroupCollapsed(index)) Pane()->ToggleGroup(index);
    PumpEvents();
  }

  void ExpandExposureGroup() {
    const int index = Pane()->GroupIndexOf(CameraPanel::UExposure);
    ASSERT_GE(index, 2);
    if (Pane()->IsGroupCollapsed(index)) Pane()->ToggleGroup(index);
    PumpEvents();
  }

  // The exposure target after a restart with auto exposure off.
  void CheckDisabledTargetAfterRestart();

  CMainFrame* main_ = nullptr;
  std::string appKey_;
  long engineResult_ = -1;
  bool astronomy_ = false;
};

class CameraPaneAstronomyTest : public CameraPaneTest {
 protected:
  void SetUp() override {
    astronomy_ = true;
    CameraPaneTest::SetUp();
  }
};

}  // namespace

// What a screen reader hears: each camera entry by the camera's name, and
// each combo box of the toolbar by its label (its tooltip), not by the
// item it shows.
TEST_F(CameraPaneTest, CameraEntriesAndToolbarComboBoxesHaveAccessibleNames) {
  PumpUntil([&] { return wxWindow::FindWindowByName(wxString::Format("camera%d", kCameraListFirstCommand), Pane()); },
            5000ms);
  auto* link = dynamic_cast<wxGenericHyperlinkCtrl*>(
      wxWindow::FindWindowByName(wxString::Format("camera%d", kCameraListFirstCommand), Pane()));
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->GetLabel(), "VarnC");
  EXPECT_EQ(cxui::AccessibleName(link), link->GetLabel());
  int combos = 0;
  for (wxComboBox* combo : {main_->ZoomCombo(), main_->UnitCombo(), main_->MagnificationCombo(), main_->TargetCombo()}) {
    if (!combo) continue;
    ++combos;
    EXPECT_FALSE(combo->GetToolTipText().empty());
    EXPECT_EQ(cxui::AccessibleName(combo), combo->GetToolTipText());
  }
  EXPECT_GE(combos, 1);
}

TEST_F(CameraPaneTest, ExposureAndGainReachTheCameraAndThePicture) {
  ASSERT_EQ(engineResult_, S_OK);
  CCameraPane* pane = Pane();
  ASSERT_NE(pane, nullptr);
  CScopeFrame* frame = OpenFirstCamera();
  ASSERT_NE(frame, nullptr);
  if (!frame->live || !frame->live->captureHandle) GTEST_SKIP() << "the capture engine gives no session for the camera";
  ASSERT_EQ(pane->Context().cameraKind, kCameraSdk);
  EXPECT_EQ(pane->DeviceType(), kDeviceSdk);
  EXPECT_EQ(pane->GroupIndexOf(CameraPanel::UExposure), 2);
  ASSERT_NE(Camera(), nullptr);
  ExpandExposureGroup();

  CCameraUExposureDlg* panel = Exposure();
  auto* autoBox = Child<wxCheckBox>(panel, IDC_AUTO_EXPOSURE);
  auto* time = Child<wxSlider>(panel, IDC_EXPO_TIME);
  auto* gain = Child<wxSlider>(panel, IDC_EXPO_GAIN);
  ASSERT_TRUE(autoBox && time && gain);
  SetCheck(autoBox, false);
  int autoOn = -1;
  ASSERT_EQ(Camera()->get_AutoExpoEnable(&autoOn), S_OK);
  EXPECT_EQ(autoOn, 0);
  EXPECT_TRUE(time->IsEnabled());
  EXPECT_TRUE(gain->IsEnabled());

  uint32_t min = 0, max = 0, def = 0;
  ASSERT_EQ(Camera()->get_ExpTimeRange(&min, &max, &def), S_OK);
  EXPECT_EQ(panel->MinExposure(), min);
  EXPECT_EQ(panel->MaxExposure(), max);
  const CubeRootSlider bounds = CubeRootBounds(min, max);
  EXPECT_EQ(time->GetMin(), static_cast<int>(bounds.lo));
  EXPECT_EQ(time->GetMax(), static_cast<int>(bounds.hi));

  // Every position writes its time, and the camera reads it back.
  const int positions[] = {static_cast<int>(bounds.lo), static_cast<int>(bounds.lo) + 1,
                           static_cast<int>((bounds.lo + bounds.hi) / 2), static_cast<int>(bounds.hi)};
  for (int position : positions) {
    MoveSlider(time, position);
    uint32_t us = 0;
    ASSERT_EQ(Camera()->get_ExpoTime(&us), S_OK);
    EXPECT_EQ(us, SliderToExposure(static_cast<uint32_t>(position), min, max)) << "position " << position;
    EXPECT_EQ(panel->CurrentExposure(), us);
    // The live window counts the new exposure down, in tenths of a second.
    uint32_t rounded = 0;
    ASSERT_EQ(Camera()->get_ExpoTimeRounded(&rounded), S_OK);
    EXPECT_EQ(frame->live->exposureTenths, rounded / 100000) << "position " << position;
  }

  uint16_t gmin = 0, gmax = 0, gdef = 0;
  ASSERT_EQ(Camera()->get_ExpoAGainRange(&gmin, &gmax, &gdef), S_OK);
  MoveSlider(gain, gmin);
  // An exposure short enough to leave the picture well below white, then
  // twice as long: the picture brightens.
  const auto meanAt = [&](uint32_t us) {
    MoveSlider(time, static_cast<int>(ExposureToSlider(us, min, max)));
    return WaitFrames(6) ? ScreenMean(&frame->view) : -1.0;
  };
  uint32_t shortTime = def;
  double dim = meanAt(shortTime);
  while (dim > 90 && shortTime / 2 >= min) {
    shortTime /= 2;
    dim = meanAt(shortTime);
  }
  ASSERT_GE(dim, 0) << "frames keep coming";
  ASSERT_LT(dim, 120) << "the shortest exposure still shows nearly white";
  const double bright = meanAt(std::min(max, shortTime * 2));
  EXPECT_GT(bright, dim * 1.5 + 2) << "dim " << dim << " bright " << bright;

  // Twice the gain at the short exposure brightens it too.
  EXPECT_NEAR(meanAt(shortTime), dim, dim * 0.2 + 3);
  const int doubled = std::min<int>(gmax, 2 * gmin);
  MoveSlider(gain, doubled);
  uint16_t g = 0;
  ASSERT_EQ(Camera()->get_ExpoAGain(&g), S_OK);
  EXPECT_EQ(g, doubled);
  ASSERT_TRUE(WaitFrames(6));
  const double gained = ScreenMean(&frame->view);
  EXPECT_GT(gained, dim * 1.4 + 2) << "dim " << dim << " gained " << gained;

  cxtest::SaveScreenshot(main_, "camera_sidebar_microscopy_type0");

  // The exposure button's entry writes the time and moves the slider.
  SetExposureEntryRunner([](wxWindow*, uint32_t, uint32_t, uint32_t, uint32_t* result) {
    *result = 12345;
    return true;
  });
  wxCommandEvent click(wxEVT_BUTTON, IDC_EXPO_BUTTON);
  click.SetEventObject(panel->FindWindow(IDC_EXPO_BUTTON));
  panel->FindWindow(IDC_EXPO_BUTTON)->GetEventHandler()->ProcessEvent(click);
  uint32_t us = 0;
  ASSERT_EQ(Camera()->get_ExpoTime(&us), S_OK);
  EXPECT_EQ(us, 12345u);
  EXPECT_EQ(time->GetValue(), static_cast<int>(ExposureToSlider(12345, min, max)));
}

TEST_F(CameraPaneTest, ClosingTheLiveWindowDetachesThePanelsAndKeepsTheDeviceType) {
  CScopeFrame* frame = OpenFirstCamera();
  ASSERT_NE(frame, nullptr);
  if (!frame->live || !frame->live->captureHandle) GTEST_SKIP() << "the capture engine gives no session for the camera";
  CCameraPane* pane = Pane();
  ASSERT_EQ(pane->Context().cameraKind, kCameraSdk);
  EXPECT_TRUE(Exposure()->FindWindow(IDC_EXPO_DEFAULTS)->IsEnabled());
  frame->Close(true);
  ASSERT_TRUE(PumpUntil([&] { return main_->liveFrame == nullptr; }, 5000ms));
  EXPECT_EQ(pane->Context().cameraKind, kCameraNone);
  EXPECT_EQ(pane->Context().cameraObject, nullptr);
  EXPECT_EQ(pane->DeviceType(), kDeviceSdk);
  for (int id : {IDC_AUTO_EXPOSURE, IDC_EXPO_TARGET, IDC_EXPO_TIME, IDC_EXPO_GAIN, IDC_EXPO_BUTTON, IDC_EXPO_DEFAULTS})
    EXPECT_FALSE(Exposure()->FindWindow(id)->IsEnabled()) << id;
}

namespace {

// Where a slider's thumb is drawn on the screen, as a share of its track (0
// at the far left, 1 at the far right); nothing when no thumb is seen or
// the track cannot be asked. The toolkit's own idea of where the thumb lies
// is not enough: it can move the thumb in its layout without drawing it
// there, so the thumb is looked for in the pixels under the slider. The
// track's ends are asked of the toolkit's scale (a slider of this toolkit
// is its scale widget); they do not move with the value.
std::optional<double> DrawnThumbShare(wxSlider* slider) {
  struct Rect {
    int x, y, width, height;
  };
  using RangeRect = void (*)(void*, Rect*);
  using SliderRange = void (*)(void*, int*, int*);
  static const auto rangeRect = reinterpret_cast<RangeRect>(dlsym(RTLD_DEFAULT, "gtk_range_get_range_rect"));
  static const auto sliderRange = reinterpret_cast<SliderRange>(dlsym(RTLD_DEFAULT, "gtk_range_get_slider_range"));
  if (!rangeRect || !sliderRange || !slider->GetHandle()) return std::nullopt;
  const wxImage screen = cxtest::ScreenImage(slider->GetParent());
  if (!screen.IsOk()) return std::nullopt;
  const wxRect area = slider->GetRect().Intersect(wxRect(screen.GetSize()));
  if (area.width < 8 || area.height < 8) return std::nullopt;
  const wxImage image = screen.GetSubImage(area);
  const int w = image.GetWidth(), h = image.GetHeight();
  // The background: the colour of the slider's bottom-left corner, where
  // nothing is drawn. Each column's lowest drawn pixel: the trough line's
  // in most columns, lower under the thumb, whose fill is nearly the
  // background's colour but whose outline reaches below the trough.
  const int br = image.GetRed(0, h - 1), bg = image.GetGreen(0, h - 1), bb = image.GetBlue(0, h - 1);
  const auto drawnAt = [&](int x, int y) {
    return std::abs(image.GetRed(x, y) - br) + std::abs(image.GetGreen(x, y) - bg) +
               std::abs(image.GetBlue(x, y) - bb) >
           48;
  };
  std::vector<int> lowest(static_cast<size_t>(w), -1);
  for (int x = 0; x < w; ++x)
    for (int y = 0; y < h; ++y)
      if (drawnAt(x, y)) lowest[static_cast<size_t>(x)] = y;
  std::vector<int> sorted = lowest;
  std::nth_element(sorted.begin(), sorted.begin() + w / 2, sorted.end());
  const int trough = sorted[static_cast<size_t>(w / 2)];
  const auto most = std::max_element(lowest.begin(), lowest.end());
  if (trough < 0 || *most - trough < 3) return std::nullopt;
  // The thumb: the columns around the lowest-drawn one that reach below
  // the trough line.
  const int level = trough + 2;
  int first = static_cast<int>(most - lowest.begin()), last = first;
  while (first > 0 && lowest[static_cast<size_t>(first - 1)] >= level) --first;
  while (last + 1 < w && lowest[static_cast<size_t>(last + 1)] >= level) ++last;
  const double middle = (first + last) / 2.0;
  Rect track{};
  rangeRect(slider->GetHandle(), &track);
  int start = 0, end = 0;
  sliderRange(slider->GetHandle(), &start, &end);
  const int travel = track.width - (end - start);
  if (travel <= 0) return std::nullopt;
  return (middle - track.x - (end - start) / 2.0) / travel;
}

// The panels' way of showing a value a camera reports.
struct PanelSlider : CCameraBaseDlg {
  using CCameraBaseDlg::ShowPosition;
};

}  // namespace

// A disabled slider drawn at one value and given another must be drawn at
// the new one, even when a paint comes before the toolkit lays the slider
// out again (wxWindow::Update paints at once): the toolkit moves a disabled
// slider's thumb in its layout without drawing it again, so the thumb and
// the drawn value stayed at the old place.
TEST(CameraPaneSliderTest, DisabledSliderIsDrawnAtTheValueItIsShown) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "slider", wxPoint(0, 0), wxSize(360, 160));
  struct Closer {
    wxFrame* frame;
    ~Closer() {
      frame->Destroy();
      PumpEvents();
    }
  } closer{frame};
  auto* panel = new wxPanel(frame);
  // As the exposure target: created empty, given its range, disabled.
  auto* slider = new wxSlider(panel, wxID_ANY, 0, 0, 1, wxPoint(10, 10), wxSize(286, 40),
                              wxSL_HORIZONTAL | wxSL_VALUE_LABEL);
  slider->SetRange(16, 220);
  slider->SetValue(16);
  slider->Disable();
  frame->Show();
  std::optional<double> drawn;
  ASSERT_TRUE(PumpUntil([&] { return (drawn = DrawnThumbShare(slider)).has_value(); }, 10000ms))
      << "the slider is never seen drawn";
  EXPECT_NEAR(*drawn, 0, 0.05) << "the thumb is first drawn away from the minimum";

  PanelSlider::ShowPosition(slider, 120);
  EXPECT_EQ(slider->GetValue(), 120);
  EXPECT_FALSE(slider->IsEnabled());
  panel->Update();
  const double expected = (120.0 - 16) / (220 - 16);
  PumpUntil([&] { return (drawn = DrawnThumbShare(slider)) && std::abs(*drawn - expected) < 0.05; }, 10000ms);
  ASSERT_TRUE(drawn.has_value()) << "no thumb is seen on the slider";
  EXPECT_NEAR(*drawn, expected, 0.05) << "the thumb is drawn away from the value (0 is the far left)";
}

// With auto exposure off the target slider is disabled, and after the
// program restarts it still shows the camera's target: its value, its text
// and its thumb, which must not be left at the far left while the value
// reads 120.
TEST_F(CameraPaneTest, DisabledExposureTargetShowsItsValueAfterARestart) { CheckDisabledTargetAfterRestart(); }

TEST_F(CameraPaneAstronomyTest, DisabledExposureTargetShowsItsValueAfterARestart) {
  CheckDisabledTargetAfterRestart();
}

void CameraPaneTest::CheckDisabledTargetAfterRestart() {
  CScopeFrame* frame = OpenFirstCamera();
  ASSERT_NE(frame, nullptr);
  ASSERT_TRUE(WaitFrames(2));
  ASSERT_EQ(Camera()->put_AutoExpoEnable(0), S_OK);
  ASSERT_EQ(Camera()->put_AutoExpoTarget(120), S_OK);
  // The group stays open across the restart: the panel shows as the
  // camera comes.
  ExpandExposureGroup();

  RestartMainFrame();
  ASSERT_NE(OpenFirstCamera(), nullptr);
  ASSERT_TRUE(WaitFrames(2));
  int autoOn = -1;
  uint16_t cameraTarget = 0;
  ASSERT_EQ(Camera()->get_AutoExpoEnable(&autoOn), S_OK);
  ASSERT_EQ(Camera()->get_AutoExpoTarget(&cameraTarget), S_OK);
  ASSERT_EQ(autoOn, 0) << "the camera starts with auto exposure off";
  ASSERT_EQ(cameraTarget, 120);
  ExpandExposureGroup();
  wxWindow* panel = Pane()->Panel(CameraPanel::UExposure);
  ASSERT_NE(panel, nullptr);
  auto* target = Child<wxSlider>(panel, IDC_EXPO_TARGET);
  auto* text = Child<wxStaticText>(panel, IDC_EXPO_TARGET_TEXT);
  ASSERT_TRUE(target && text);
  panel->Update();
  PumpEvents();
  EXPECT_FALSE(target->IsEnabled());
  EXPECT_EQ(target->GetMin(), 16);
  EXPECT_EQ(target->GetMax(), 220);
  EXPECT_EQ(target->GetValue(), 120);
  EXPECT_EQ(text->GetLabel(), "120");
  // The slider on the screen: the side bar is shorter than its open groups.
  cxtest::ShowOnlyGroup(Pane(), Pane()->GroupIndexOf(CameraPanel::UExposure));
  const double expected = (120.0 - 16) / (220 - 16);
  std::optional<double> drawn;
  PumpUntil([&] { return (drawn = DrawnThumbShare(target)) && std::abs(*drawn - expected) < 0.05; }, 10000ms);
  ASSERT_TRUE(drawn.has_value()) << "no thumb is seen on the slider";
  EXPECT_NEAR(*drawn, expected, 0.05) << "the thumb is drawn away from the value";
  cxtest::SaveScreenshot(Pane(), astronomy_ ? "camera_pane_exposure_target_after_restart_astronomy"
                                            : "camera_pane_exposure_target_after_restart");
}

TEST_F(CameraPaneTest, OverlayRectanglesFollowTheExposureGroupAndAutoExposure) {
  CScopeFrame* frame = OpenFirstCamera();
  ASSERT_NE(frame, nullptr);
  if (!frame->live || !frame->live->captureHandle) GTEST_SKIP() << "the capture engine gives no session for the camera";
  CCameraPane* pane = Pane();
  auto* autoBox = Child<wxCheckBox>(Exposure(), IDC_AUTO_EXPOSURE);
  ExpandExposureGroup();
  SetCheck(autoBox, true);
  EXPECT_EQ(pane->OverlayShown()[0], 1);
  SetCheck(autoBox, false);
  EXPECT_EQ(pane->OverlayShown()[0], 0);
  SetCheck(autoBox, true);
  pane->ToggleGroup(pane->GroupIndexOf(CameraPanel::UExposure));
  EXPECT_EQ(pane->OverlayShown()[0], 0) << "a collapsed group shows no rectangle";
  pane->SetAllCollapsed(false);
  EXPECT_EQ(pane->OverlayShown()[0], 1);
  // A camera attached again posts all three states.
  pane->AttachCamera(frame->live->captureHandle, Camera(), kCameraSdk, false, nullptr);
  EXPECT_EQ(pane->OverlayShown()[0], 1);
  EXPECT_EQ(pane->OverlayShown()[1], 1) << "the white-balance group is open and the camera has colour";
  EXPECT_EQ(pane->OverlayShown()[2], 1) << "the ROI group is open";
}

TEST_F(CameraPaneTest, CollapseStatesAndTheDeviceTypeOutliveThePane) {
  CCameraPane* pane = Pane();
  ASSERT_NE(pane, nullptr);
  const int index = pane->GroupIndexOf(CameraPanel::UExposure);
  ASSERT_EQ(index, 2);
  EXPECT_TRUE(pane->IsGroupCollapsed(index)) << "groups start collapsed";
  pane->ToggleGroup(index);
  EXPECT_FALSE(pane->IsGroupCollapsed(index));
  EXPECT_EQ(CameraProfile().GetInt("CameraPane", "2", 1), 0);
  {
    CCameraPane again(main_, false, 0);
    EXPECT_FALSE(again.IsGroupCollapsed(2));
  }
  // A change of device type rebuilds the groups collapsed and is kept.
  pane->SetDeviceType(kDeviceVideoNoWb);
  EXPECT_EQ(CameraProfile().GetInt("CameraPane", "DeviceType", -1), kDeviceVideoNoWb);
  EXPECT_EQ(pane->GroupIndexOf(CameraPanel::UExposure), -1);
  {
    CCameraPane again(main_, false, 0);
    EXPECT_EQ(again.DeviceType(), kDeviceVideoNoWb);
  }
  pane->SetDeviceType(kDeviceSdk);
  EXPECT_TRUE(pane->IsGroupCollapsed(pane->GroupIndexOf(CameraPanel::UExposure)));
  // The astronomy edition takes only the trigger type from the profile.
  CCameraPane astro(main_, true, 0);
  EXPECT_EQ(astro.DeviceType(), kDeviceSdk);
}

TEST_F(CameraPaneTest, AMaximumBelowOneMillisecondDisablesOnlyTheSlider) {
  // A network camera whose record gives an exposure range of 0..0 (no
  // network library is loaded: every read fails and leaves the controls).
  CCameraPane* pane = Pane();
  int token = 0;
  pane->AttachCamera(1, &token, kCameraNetwork, false, nullptr);
  EXPECT_EQ(pane->DeviceType(), kDeviceNetOnePush);
  CCameraUExposureDlg* panel = Exposure();
  ASSERT_EQ(pane->GroupIndexOf(CameraPanel::UExposure), 2);
  auto* time = Child<wxSlider>(panel, IDC_EXPO_TIME);
  EXPECT_FALSE(time->IsEnabled());
  EXPECT_TRUE(panel->FindWindow(IDC_EXPO_BUTTON)->IsEnabled());
  EXPECT_TRUE(panel->FindWindow(IDC_EXPO_GAIN)->IsEnabled());
  MoveSlider(time, 3);
  EXPECT_EQ(panel->CurrentExposure(), 0u);
  pane->AttachCamera(0, nullptr, kCameraNone, false, nullptr);
  pane->SetDeviceType(kDeviceSdk);
}

TEST_F(CameraPaneTest, TheMillisecondDialogParsesTypedTimes) {
  CExposureTimeDlg dlg(main_, 244, 2000000, 94000);
  EXPECT_EQ(dlg.Edit()->GetValue(), "94.000");
  EXPECT_EQ(dlg.UpDown()->GetValue(), 94000);
  dlg.Edit()->SetValue("12.5");
  EXPECT_EQ(dlg.UpDown()->GetValue(), 12500);
  dlg.Edit()->SetValue("12,5");
  EXPECT_EQ(dlg.UpDown()->GetValue(), 12500) << "text that is no time leaves the up-down";
  MessageBoxTestHook hook;
  EXPECT_FALSE(dlg.TryAccept());
  dlg.Edit()->SetValue("");
  EXPECT_FALSE(dlg.TryAccept());
  dlg.Edit()->SetValue("2000.5");
  EXPECT_FALSE(dlg.TryAccept());
  ASSERT_EQ(hook.Calls().size(), 3u);
  for (const MessageBoxCall& call : hook.Calls()) EXPECT_EQ(call.style & 0xF0, MB_ICONINFORMATION);
  EXPECT_EQ(hook.Calls()[0].text, "The exposure time is not a valid number.");
  EXPECT_EQ(hook.Calls()[1].text, "Please enter the exposure time.");
  EXPECT_EQ(hook.Calls()[2].text, "The exposure time must lie between 0.244ms and 2000ms.");
  dlg.Edit()->SetValue(" 12.5 ");
  EXPECT_TRUE(dlg.TryAccept());
  EXPECT_EQ(dlg.Result(), 12500u);
}

TEST_F(CameraPaneTest, WhiteBalanceAndColourReachTheCameraAndOnePushAnswersOnTheSliders) {
  CScopeFrame* frame = OpenFirstCamera();
  ASSERT_NE(frame, nullptr);
  if (!frame->live || !frame->live->captureHandle) GTEST_SKIP() << "the capture engine gives no session for the camera";
  CCameraPane* pane = Pane();
  ASSERT_EQ(pane->Context().colorFlag, 1);
  ExpandGroup(CameraPanel::UWB);
  ExpandGroup(CameraPanel::UHSB);
  auto* wb = dynamic_cast<CCameraWBBaseDlg*>(pane->Panel(CameraPanel::UWB));
  auto* hsb = dynamic_cast<CCameraUHSBDlg*>(pane->Panel(CameraPanel::UHSB));
  ASSERT_TRUE(wb && hsb);

  // Temperature and tint.
  auto* temp = Child<wxSlider>(wb, IDC_WB_TEMP);
  auto* tint = Child<wxSlider>(wb, IDC_WB_TINT);
  ASSERT_TRUE(temp->IsEnabled());
  MoveSlider(temp, 4200);
  MoveSlider(tint, 1500);
  int t = 0, n = 0;
  ASSERT_EQ(Camera()->get_TempTint(&t, &n), S_OK);
  EXPECT_EQ(t, 4200);
  EXPECT_EQ(n, 1500);
  EXPECT_EQ(Child<wxStaticText>(wb, IDC_WB_TEMP_TEXT)->GetLabel(), "4200");

  // One push: the camera's answer comes back to the sliders.
  wxCommandEvent push(wxEVT_BUTTON, IDC_WB_ONEPUSH);
  push.SetEventObject(wb->FindWindow(IDC_WB_ONEPUSH));
  wb->FindWindow(IDC_WB_ONEPUSH)->GetEventHandler()->ProcessEvent(push);
  ASSERT_TRUE(PumpUntil([&] { return wb->TempTintResults() > 0; }, 8000ms)) << "the one-push answer arrives";
  ASSERT_EQ(Camera()->get_TempTint(&t, &n), S_OK);
  EXPECT_EQ(wb->Temperature(), t);
  EXPECT_EQ(wb->Tint(), n);

  // Every colour quantity reads back as set.
  struct Case {
    int id;
    int value;
    HRESULT (IVexolar::*get)(int*);
  };
  const Case cases[] = {{IDC_HSB_HUE, -40, &IVexolar::get_Hue},           {IDC_HSB_SATURATION, 200, &IVexolar::get_Saturation},
                        {IDC_HSB_BRIGHTNESS, 30, &IVexolar::get_Brightness}, {IDC_HSB_CONTRAST, -20, &IVexolar::get_Contrast},
                        {IDC_HSB_GAMMA, 150, &IVexolar::get_Gamma}};
  for (const Case& c : cases) {
    auto* slider = Child<wxSlider>(hsb, c.id);
    ASSERT_NE(slider, nullptr);
    EXPECT_TRUE(slider->IsEnabled()) << c.id;
    MoveSlider(slider, c.value);
    int v = 0;
    ASSERT_EQ((Camera()->*c.get)(&v), S_OK) << c.id;
    EXPECT_EQ(v, c.value) << c.id;
  }
  EXPECT_EQ(Child<wxStaticText>(hsb, 1203)->GetLabel(), "1.50");

  // Brightness shows in the live pixels. Brightness scales the picture, so
  // it needs one that is not black: auto exposure met a saturated picture
  // above (the exposure an earlier case left behind) and dropped to the
  // shortest time, and on a slow machine it may not have climbed back by
  // now. A fixed time in the middle of the grey scale takes its place.
  ExpandExposureGroup();
  SetCheck(Child<wxCheckBox>(Exposure(), IDC_AUTO_EXPOSURE), false);
  uint32_t minTime = 0, maxTime = 0, defTime = 0;
  ASSERT_EQ(Camera()->get_ExpTimeRange(&minTime, &maxTime, &defTime), S_OK);
  uint16_t minGain = 0, maxGain = 0, defGain = 0;
  ASSERT_EQ(Camera()->get_ExpoAGainRange(&minGain, &maxGain, &defGain), S_OK);
  MoveSlider(Child<wxSlider>(Exposure(), IDC_EXPO_GAIN), minGain);
  MoveSlider(Child<wxSlider>(Exposure(), IDC_EXPO_TIME),
             static_cast<int>(ExposureToSlider(std::clamp<uint32_t>(6000, minTime, maxTime), minTime, maxTime)));
  MoveSlider(Child<wxSlider>(hsb, IDC_HSB_GAMMA), 100);
  MoveSlider(Child<wxSlider>(hsb, IDC_HSB_CONTRAST), 0);
  auto* brightness = Child<wxSlider>(hsb, IDC_HSB_BRIGHTNESS);
  MoveSlider(brightness, -64);
  ASSERT_TRUE(WaitFrames(6));
  const double dark = ScreenMean(&frame->view);
  MoveSlider(brightness, 64);
  ASSERT_TRUE(WaitFrames(6));
  const double light = ScreenMean(&frame->view);
  uint32_t expo = 0;
  ASSERT_EQ(Camera()->get_ExpoTime(&expo), S_OK);
  EXPECT_GT(light, dark + 20) << "dark " << dark << " light " << light << " at " << expo << " us";

  // Defaults bring the neutral values back to the camera.
  wxCommandEvent defaults(wxEVT_BUTTON, IDC_HSB_DEFAULTS);
  defaults.SetEventObject(hsb->FindWindow(IDC_HSB_DEFAULTS));
  hsb->FindWindow(IDC_HSB_DEFAULTS)->GetEventHandler()->ProcessEvent(defaults);
  for (const Case& c : cases) {
    int v = -1;
    ASSERT_EQ((Camera()->*c.get)(&v), S_OK);
    EXPECT_EQ(v, c.id == IDC_HSB_SATURATION ? 128 : c.id == IDC_HSB_GAMMA ? 100 : 0) << c.id;
  }
  cxtest::SaveScreenshot(pane, "camera_sidebar_microscopy_type0_pane");
}

namespace {

// Pixels of the window's client area that are nearly pure red.
int RedPixels(wxWindow* win) {
  const wxImage img = cxtest::ScreenImage(win);
  int red = 0;
  const unsigned char* p = img.IsOk() ? img.GetData() : nullptr;
  for (int i = 0; p && i < img.GetWidth() * img.GetHeight(); ++i, p += 3)
    if (p[0] > 200 && p[1] < 60 && p[2] < 60) ++red;
  return red;
}

}  // namespace

TEST_F(CameraPaneTest, AnOpenWhiteBalanceGroupShowsItsRectangleOnTheLivePicture) {
  CScopeFrame* frame = OpenFirstCamera();
  ASSERT_NE(frame, nullptr);
  if (!frame->live || !frame->live->captureHandle) GTEST_SKIP() << "the capture engine gives no session for the camera";
  ASSERT_TRUE(WaitFrames(3));
  EXPECT_EQ(frame->view.awbShown, 0);
  const int before = RedPixels(&frame->view);
  ExpandGroup(CameraPanel::UWB);
  ASSERT_TRUE(PumpUntil([&] { return frame->view.awbShown == 1; }, 3000ms));
  float r[4];
  ASSERT_TRUE(frame->view.GetOverlayRect(1, r));
  EXPECT_GT(r[2] - r[0], 0);
  EXPECT_GT(r[3] - r[1], 0);
  ASSERT_TRUE(WaitFrames(3));
  EXPECT_GT(RedPixels(&frame->view), before + 20) << "the rectangle's outline is drawn";
  cxtest::SaveScreenshot(main_, "camera_sidebar_awb_overlay");
  Pane()->ToggleGroup(Pane()->GroupIndexOf(CameraPanel::UWB));
  EXPECT_TRUE(PumpUntil([&] { return frame->view.awbShown == 0; }, 3000ms));
}

TEST_F(CameraPaneTest, ApplyingARoiWritesTheCameraFirstAndARefusalChangesNothing) {
  CScopeFrame* frame = OpenFirstCamera();
  ASSERT_NE(frame, nullptr);
  if (!frame->live || !frame->live->captureHandle) GTEST_SKIP() << "the capture engine gives no session for the camera";
  ASSERT_TRUE(WaitFrames(2));
  LiveGeometry& g = TheLiveGeometry();
  const int videoW = g.videoSize[0], videoH = g.videoSize[1];
  ASSERT_GT(videoW, 400);
  IVexolar* camera = Camera();
  CScopeView& view = frame->view;
  unsigned x = 0, y = 0, w = 0, h = 0;

  // A refused write leaves the camera, the geometry and the tools alone and
  // says so.
  {
    MessageBoxTestHook boxes;
    TheLiveHooks().putRoi = [](IVexolar*, unsigned, unsigned, unsigned, unsigned) { return HRESULT(E_FAIL); };
    const float drawn[4] = {100, 100, 300, 300};
    std::copy(drawn, drawn + 4, view.roiRect);
    EXPECT_FALSE(view.ApplyRoiSelection(1));
    EXPECT_EQ(g.roiActive, 0);
    ASSERT_EQ(camera->get_Roi(&x, &y, &w, &h), S_OK);
    EXPECT_EQ(w, unsigned(videoW));
    ASSERT_EQ(boxes.Calls().size(), 1u);
    EXPECT_EQ(boxes.Calls()[0].style & 0xF0, MB_ICONERROR);
    TheLiveHooks().putRoi = nullptr;
  }

  // Accepted: the camera gets the even rectangle, the view works in it.
  const float drawn[4] = {11, 11, 275.9f, 211.9f};
  std::copy(drawn, drawn + 4, view.roiRect);
  ASSERT_TRUE(view.ApplyRoiSelection(1));
  ASSERT_EQ(camera->get_Roi(&x, &y, &w, &h), S_OK);
  EXPECT_EQ(x, 10u);
  EXPECT_EQ(y, 10u);
  EXPECT_EQ(w, 264u);
  EXPECT_EQ(h, 200u);
  EXPECT_EQ(g.roiActive, 1);
  EXPECT_EQ(g.Width(), 264);
  EXPECT_EQ(view.roiRect[2], 264.0f) << "the ROI rectangle now spans the ROI";

  // Defaults: back to the whole frame.
  ASSERT_TRUE(view.ApplyRoiSelection(0));
  EXPECT_EQ(g.roiActive, 0);
  ASSERT_EQ(camera->get_Roi(&x, &y, &w, &h), S_OK);
  EXPECT_EQ(w, unsigned(videoW));
  EXPECT_EQ(h, unsigned(videoH));

  // With a horizontal flip the rectangle is mirrored into the sensor.
  ASSERT_EQ(camera->put_HFlip(1), S_OK);
  const float flipped[4] = {100, 100, 300, 300};
  std::copy(flipped, flipped + 4, view.roiRect);
  ASSERT_TRUE(view.ApplyRoiSelection(1));
  ASSERT_EQ(camera->get_Roi(&x, &y, &w, &h), S_OK);
  EXPECT_EQ(x, unsigned(videoW - 300));
  EXPECT_EQ(w, 200u);
  camera->put_HFlip(0);
  ASSERT_TRUE(view.ApplyRoiSelection(0));

  // The whole video drawn as a ROI turns the ROI off.
  const float whole[4] = {0, 0, float(videoW), float(videoH)};
  std::copy(whole, whole + 4, view.roiRect);
  ASSERT_TRUE(view.ApplyRoiSelection(1));
  EXPECT_EQ(g.roiActive, 0);
}

namespace {

struct Channels {
  double red = 0, green = 0, blue = 0;
  double Mean() const { return (red + green + blue) / 3; }
};

// Channel means of a part of the window's client area, given in fractions
// of its size.
Channels ScreenChannels(wxWindow* win, double x0, double x1) {
  win->Update();
  PumpEvents();
  const wxSize size = win->GetClientSize();
  const wxRect r(int(size.x * x0), size.y / 3, std::max(1, int(size.x * (x1 - x0))), size.y / 3);
  wxBitmap bmp(r.width, r.height, 24);
  {
    wxClientDC src(win);
    wxMemoryDC dst(bmp);
    dst.Blit(0, 0, r.width, r.height, &src, r.x, r.y);
  }
  const wxImage img = bmp.ConvertToImage();
  Channels c;
  const unsigned char* p = img.GetData();
  const double n = double(r.width) * r.height;
  for (int i = 0; i < r.width * r.height; ++i, p += 3) {
    c.red += p[0] / n;
    c.green += p[1] / n;
    c.blue += p[2] / n;
  }
  return c;
}

}  // namespace

TEST_F(CameraPaneTest, FlipGreyAndNegativeShowInTheLivePictureAndReadBack) {
  CScopeFrame* frame = OpenFirstCamera();
  ASSERT_NE(frame, nullptr);
  if (!frame->live || !frame->live->captureHandle) GTEST_SKIP() << "the capture engine gives no session for the camera";
  CCameraPane* pane = Pane();
  IVexolar* camera = Camera();
  for (CameraPanel p : {CameraPanel::Flip, CameraPanel::Mode, CameraPanel::UMisc, CameraPanel::Speed, CameraPanel::Sample})
    ExpandGroup(p);
  wxWindow* flip = pane->Panel(CameraPanel::Flip);
  wxWindow* mode = pane->Panel(CameraPanel::Mode);
  wxWindow* misc = pane->Panel(CameraPanel::UMisc);
  ASSERT_TRUE(flip && mode && misc);
  // A steady picture: no auto exposure, once it has brought the picture
  // into range (a slow build paints a still saturated or black picture
  // first, which has no gradient to flip).
  ExpandExposureGroup();
  ASSERT_TRUE(PumpUntil(
      [&] {
        const double mean = ScreenChannels(&frame->view, 0.3, 0.7).Mean();
        return mean > 40 && mean < 215;
      },
      20000ms));
  SetCheck(Child<wxCheckBox>(Exposure(), IDC_AUTO_EXPOSURE), false);
  ASSERT_TRUE(WaitFrames(4));

  // Horizontal flip mirrors the scene's left-to-right gradient.
  const double before = ScreenChannels(&frame->view, 0.55, 0.7).Mean() - ScreenChannels(&frame->view, 0.3, 0.45).Mean();
  Click(flip, IDC_FLIP_HORIZONTAL);
  int h = 0;
  ASSERT_EQ(camera->get_HFlip(&h), S_OK);
  EXPECT_EQ(h, 1);
  ASSERT_TRUE(WaitFrames(4));
  const double after = ScreenChannels(&frame->view, 0.55, 0.7).Mean() - ScreenChannels(&frame->view, 0.3, 0.45).Mean();
  EXPECT_GT(std::abs(before), 2.0) << "the scene has a gradient";
  EXPECT_LT(before * after, 0.0) << "before " << before << " after " << after;
  Click(flip, IDC_FLIP_HORIZONTAL);

  // Grey drops a colour cast.
  ASSERT_EQ(camera->put_TempTint(2500, 1000), S_OK);
  ASSERT_TRUE(WaitFrames(4));
  const Channels cast = ScreenChannels(&frame->view, 0.3, 0.7);
  Click(mode, IDC_MODE_GRAY);
  int chrome = 0;
  ASSERT_EQ(camera->get_Chrome(&chrome), S_OK);
  EXPECT_EQ(chrome, 1);
  ASSERT_TRUE(WaitFrames(4));
  const Channels grey = ScreenChannels(&frame->view, 0.3, 0.7);
  EXPECT_GT(std::abs(cast.red - cast.blue), 10.0) << "a cast to remove";
  EXPECT_LT(std::abs(grey.red - grey.blue), 3.0);
  Click(mode, IDC_MODE_COLOR);
  camera->put_TempTint(6503, 1000);

  // Negative turns the picture over.
  ASSERT_TRUE(WaitFrames(4));
  const double plain = ScreenChannels(&frame->view, 0.3, 0.7).Mean();
  Click(misc, IDC_MISC_NEGATIVE);
  int negative = 0;
  const auto getNegative = SdkEntry<decltype(&Vexolar_get_Negative)>(TheSdkLibraries().vexolar, 2);
  ASSERT_NE(getNegative, nullptr);
  ASSERT_EQ(getNegative(camera, &negative), S_OK);
  EXPECT_EQ(negative, 1);
  ASSERT_TRUE(WaitFrames(4));
  const double inverted = ScreenChannels(&frame->view, 0.3, 0.7).Mean();
  EXPECT_NEAR(inverted, 255 - plain, 12) << "plain " << plain;
  Click(misc, IDC_MISC_NEGATIVE);

  // Speed and bin/skip read back.
  auto* speed = Child<wxSlider>(pane->Panel(CameraPanel::Speed), IDC_SPEED_SLIDER);
  ASSERT_TRUE(speed->IsEnabled());
  MoveSlider(speed, speed->GetMax());
  uint16_t s = 0;
  ASSERT_EQ(camera->get_Speed(&s), S_OK);
  EXPECT_EQ(s, speed->GetMax());
  wxWindow* sample = pane->Panel(CameraPanel::Sample);
  if (sample->FindWindow(IDC_SAMPLE_SKIP)->IsEnabled()) {
    Click(sample, IDC_SAMPLE_SKIP);
    int skip = 0;
    ASSERT_EQ(camera->get_Mode(&skip), S_OK);
    EXPECT_EQ(skip, 1);
    Click(sample, IDC_SAMPLE_BIN);
  }
  cxtest::SaveScreenshot(main_, "camera_sidebar_microscopy_device_settings");
}

TEST_F(CameraPaneTest, NetworkReportsReachTheirPanelsExceptWhileTheUserDrags) {
  CCameraPane* pane = Pane();
  int token = 0;
  // The fake network library describes every parameter as offered.
  pane->AttachCamera(1, &token, kCameraNetwork, false, nullptr);
  ASSERT_EQ(pane->DeviceType(), kDeviceNetOnePush);
  CCameraUExposureDlg* exposure = Exposure();
  pane->OnNetParaChanged(NETPARA_EXPOSURE, 5000);
  EXPECT_EQ(exposure->CurrentExposure(), 5000u);

  // A thumb drag holds reports off until its release.
  auto* time = Child<wxSlider>(exposure, IDC_EXPO_TIME);
  wxScrollEvent track(wxEVT_SCROLL_THUMBTRACK, IDC_EXPO_TIME, time->GetValue());
  track.SetEventObject(time);
  time->GetEventHandler()->ProcessEvent(track);
  EXPECT_TRUE(exposure->ExposureMark().Marked());
  pane->OnNetParaChanged(NETPARA_EXPOSURE, 7000);
  EXPECT_EQ(exposure->CurrentExposure(), 5000u);
  wxScrollEvent release(wxEVT_SCROLL_THUMBRELEASE, IDC_EXPO_TIME, time->GetValue());
  release.SetEventObject(time);
  time->GetEventHandler()->ProcessEvent(release);
  EXPECT_FALSE(exposure->ExposureMark().Marked());
  pane->OnNetParaChanged(NETPARA_EXPOSURE, 7000);
  EXPECT_EQ(exposure->CurrentExposure(), 7000u);
  // A key press sets no mark that would hold reports off for good.
  MoveSlider(time, time->GetValue());
  EXPECT_FALSE(exposure->ExposureMark().Marked());

  // Temperature and hue go to the white-balance and colour panels.
  pane->OnNetParaChanged(4, 5100);
  auto* wb = dynamic_cast<CCameraWBBaseDlg*>(pane->Panel(CameraPanel::NetOnePushWB));
  ASSERT_NE(wb, nullptr);
  EXPECT_EQ(wb->Temperature(), 5100);
  pane->OnNetParaChanged(7, 12);
  EXPECT_EQ(Child<wxSlider>(pane->Panel(CameraPanel::UHSB), IDC_HSB_HUE)->GetValue(), 12);

  // Reports for another kind of camera are dropped.
  pane->AttachCamera(0, nullptr, kCameraNone, false, nullptr);
  pane->OnNetParaChanged(4, 3000);
  EXPECT_EQ(wb->Temperature(), 5100);
  pane->SetDeviceType(kDeviceSdk);
}

TEST_F(CameraPaneAstronomyTest, GainWhiteBalanceAndBlackLevelOfTheAstronomyEdition) {
  CScopeFrame* frame = OpenFirstCamera();
  ASSERT_NE(frame, nullptr);
  if (!frame->live || !frame->live->captureHandle) GTEST_SKIP() << "the capture engine gives no session for the camera";
  CCameraPane* pane = Pane();
  ASSERT_TRUE(pane->Astronomy());
  EXPECT_EQ(pane->Panel(CameraPanel::UWB), nullptr) << "microscopy panels are not made";
  ASSERT_GE(pane->GroupIndexOf(CameraPanel::UWBAscom), 2);
  ExpandGroup(CameraPanel::UWBAscom);
  auto* gains = dynamic_cast<CCameraUWBAscomDlg*>(pane->Panel(CameraPanel::UWBAscom));
  ASSERT_NE(gains, nullptr);
  IVexolar* camera = Camera();
  // The edition opens its cameras balancing by gains, the only white balance
  // its side bar offers. Opened for temperature and tint, the camera
  // refused every call of this panel and the panel showed nothing but
  // greyed controls.
  int g[3] = {1, 1, 1};
  ASSERT_EQ(camera->get_WhiteBalanceGain(g), S_OK) << "the camera balances by red, green and blue gains";
  const int controls[] = {IDC_WB_RED, IDC_WB_GREEN, IDC_WB_BLUE, IDC_WB_ONEPUSH, IDC_WB_GAIN_DEFAULTS};
  for (int id : controls)
    EXPECT_TRUE(gains->FindWindow(id)->IsEnabled()) << "control " << id;
  auto* red = Child<wxSlider>(gains, IDC_WB_RED);
  auto* green = Child<wxSlider>(gains, IDC_WB_GREEN);
  auto* blue = Child<wxSlider>(gains, IDC_WB_BLUE);
  const auto text = [&](int colour) { return Child<wxStaticText>(gains, 1454 + colour)->GetLabel(); };
  MoveSlider(red, 40);
  MoveSlider(blue, -30);
  ASSERT_EQ(camera->get_WhiteBalanceGain(g), S_OK);
  EXPECT_EQ(g[0], 40);
  EXPECT_EQ(g[1], green->GetValue());
  EXPECT_EQ(g[2], -30);
  EXPECT_EQ(text(0), "40");
  EXPECT_EQ(text(2), "-30");
  cxtest::SaveScreenshot(gains, "camera_sidebar_astronomy_colour_balance");

  // One push: the camera's answer reaches the sliders. A measured balance
  // never raises a channel above the strongest, so the red of 40 goes.
  Click(gains, IDC_WB_ONEPUSH);
  ASSERT_TRUE(PumpUntil([&] { return gains->GainResults() > 0; }, 8000ms)) << "the one-push answer arrives";
  ASSERT_EQ(camera->get_WhiteBalanceGain(g), S_OK);
  EXPECT_LE(g[0], 0);
  EXPECT_EQ(red->GetValue(), g[0]);
  EXPECT_EQ(green->GetValue(), g[1]);
  EXPECT_EQ(blue->GetValue(), g[2]);
  EXPECT_EQ(text(0), wxString::Format("%d", g[0]));

  // Defaults: no gain on any channel, in the camera and on the panel.
  MoveSlider(green, 25);
  Click(gains, IDC_WB_GAIN_DEFAULTS);
  ASSERT_EQ(camera->get_WhiteBalanceGain(g), S_OK);
  EXPECT_EQ(std::vector<int>(g, g + 3), std::vector<int>({0, 0, 0}));
  for (int colour = 0; colour < 3; ++colour) {
    EXPECT_EQ(Child<wxSlider>(gains, IDC_WB_RED + colour)->GetValue(), 0) << "colour " << colour;
    EXPECT_EQ(text(colour), "0") << "colour " << colour;
  }

  // The black level applies whenever its slider is enabled.
  const int blackIndex = pane->GroupIndexOf(CameraPanel::BlackLevel);
  ASSERT_GE(blackIndex, 2);
  ExpandGroup(CameraPanel::BlackLevel);
  auto* black = Child<wxSlider>(pane->Panel(CameraPanel::BlackLevel), IDC_SPEED_SLIDER);
  const auto getOption = SdkEntry<decltype(&Vexolar_get_Option)>(TheSdkLibraries().vexolar, 3);
  ASSERT_NE(getOption, nullptr);
  int level = -1;
  const bool offered = SUCCEEDED(getOption(camera, 21, &level));
  EXPECT_EQ(black->IsEnabled(), offered);
  if (offered) {
    MoveSlider(black, 7);
    ASSERT_EQ(getOption(camera, 21, &level), S_OK);
    EXPECT_EQ(level, 7);
  }
  cxtest::SaveScreenshot(main_, "camera_sidebar_astronomy_type0");
}

// The colour balance of the astronomy edition is kept: after the program
// restarts the camera comes back with the gains it was left with and the
// panel shows them, a group saved in the side bar is still listed, and
// loading it brings its gains back to the camera and the panel.
TEST_F(CameraPaneAstronomyTest, TheGainsAndASavedGroupOutliveARestart) {
  struct Opened {
    CCameraUWBAscomDlg* gains;
    CCameraPgtDlg* groups;
  };
  auto open = [&]() -> Opened {
    CScopeFrame* frame = OpenFirstCamera();
    if (!frame || !frame->live || !frame->live->captureHandle) return {};
    ExpandGroup(CameraPanel::UWBAscom);
    ExpandGroup(CameraPanel::Pgt);
    return {dynamic_cast<CCameraUWBAscomDlg*>(Pane()->Panel(CameraPanel::UWBAscom)),
            dynamic_cast<CCameraPgtDlg*>(Pane()->Panel(CameraPanel::Pgt))};
  };
  const auto shown = [](CCameraUWBAscomDlg* panel) {
    std::vector<int> v;
    for (int colour = 0; colour < 3; ++colour) v.push_back(Child<wxSlider>(panel, IDC_WB_RED + colour)->GetValue());
    return v;
  };
  const auto held = [&] {
    int g[3] = {99, 99, 99};
    EXPECT_EQ(Camera()->get_WhiteBalanceGain(g), S_OK);
    return std::vector<int>(g, g + 3);
  };
  const std::vector<int> night{40, 0, -30}, later{10, 20, 30};
  const auto move = [](CCameraUWBAscomDlg* panel, const std::vector<int>& to) {
    for (int colour = 0; colour < 3; ++colour) MoveSlider(Child<wxSlider>(panel, IDC_WB_RED + colour), to[colour]);
  };

  Opened panels = open();
  ASSERT_TRUE(panels.gains && panels.groups);
  EXPECT_EQ(panels.groups->Groups()->GetCount(), 0u);
  move(panels.gains, night);
  ASSERT_EQ(held(), night);
  {
    MessageBoxTestHook boxes;
    NextModalDialog typeName([](wxDialog* dialog) {
      if (auto* name = dynamic_cast<CPgtnameDlg*>(dialog)) name->Edit()->SetValue("Night");
      PressOk(dialog);
    });
    Click(panels.groups, IDC_PGT_SAVE);
    EXPECT_EQ(typeName.shown, 1);
    for (const auto& box : boxes.Calls()) ADD_FAILURE() << "message box: " << box.text;
  }
  ASSERT_EQ(panels.groups->Groups()->GetCount(), 1u);
  move(panels.gains, later);
  ASSERT_EQ(held(), later);

  RestartMainFrame();
  panels = open();
  ASSERT_TRUE(panels.gains && panels.groups);
  EXPECT_EQ(held(), later) << "the camera starts with the gains it was left with";
  EXPECT_EQ(shown(panels.gains), later);
  ASSERT_EQ(panels.groups->Groups()->GetCount(), 1u);
  EXPECT_EQ(panels.groups->Groups()->GetString(0), "Night");
  {
    MessageBoxTestHook boxes;
    panels.groups->Groups()->SetSelection(0);
    Click(panels.groups, IDC_PGT_LOAD);
    EXPECT_TRUE(boxes.Calls().empty());
  }
  EXPECT_EQ(held(), night) << "the group's gains";
  EXPECT_EQ(shown(panels.gains), night);
  cxtest::SaveScreenshot(main_, "camera_sidebar_astronomy_gains_after_restart");
}

// Scrolling the side bar moves its windows: the panels of other device
// types and the closed groups are hidden, and GTK complains about every
// hidden window it is asked to move. Wheel steps over the whole filled bar,
// every group open, reach no toolkit complaint.
TEST_F(CameraPaneTest, ScrollingTheFilledSideBarRaisesNoToolkitComplaint) {
  CScopeFrame* frame = OpenFirstCamera();
  ASSERT_NE(frame, nullptr);
  if (!frame->live || !frame->live->captureHandle) GTEST_SKIP() << "the capture engine gives no session for the camera";
  cxtest::StderrCapture stderrText;
  EXPECT_GT(cxtest::ScrollThrough(Pane()), 0) << "the open groups are taller than the side bar";
  // Closing groups while scrolled down moves the rest up.
  Pane()->Scroll(-1, Pane()->GetScrollRange(wxVERTICAL));
  Pane()->SetAllCollapsed(true);
  PumpEvents();
  for (const std::string& line : cxtest::ToolkitComplaints(stderrText.Text())) ADD_FAILURE() << line;
}

// The white-balance and exposure rectangles follow the mouse over the live
// picture and reach the camera at once, mirrored into the sensor's
// orientation; the ROI rectangle is resized on the picture only, and the
// camera keeps its full frame until the ROI panel applies it.
TEST_F(CameraPaneTest, DraggedOverlayRectanglesReachTheCameraFlipMapped) {
  CScopeFrame* frame = OpenFirstCamera();
  ASSERT_NE(frame, nullptr);
  if (!frame->live || !frame->live->captureHandle) GTEST_SKIP() << "the capture engine gives no session for the camera";
  ASSERT_TRUE(WaitFrames(2));
  IVexolar* camera = Camera();
  CScopeView& view = frame->view;
  ExpandGroup(CameraPanel::Flip);
  Click(Pane()->Panel(CameraPanel::Flip), IDC_FLIP_HORIZONTAL);
  int hflip = 0;
  ASSERT_EQ(camera->get_HFlip(&hflip), S_OK);
  ASSERT_EQ(hflip, 1);
  PumpEvents();
  const double scale = double(std::max(1, view.zoomDen)) / std::max(1, view.zoomNum);
  const wxSize step(24, 16);
  const double dx = step.x * scale, dy = step.y * scale;

  struct Case {
    const char* name;
    CameraPanel group;
    int kind;
    int32_t CScopeView::*shown;
    HRESULT (IVexolar::*read)(RECT*);
  };
  const Case cases[] = {
      {"white balance", CameraPanel::UWB, 1, &CScopeView::awbShown, &IVexolar::get_AWBAuxRect},
      {"exposure", CameraPanel::UExposure, 0, &CScopeView::aeShown, &IVexolar::get_AEAuxRect},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One rectangle at a time: both start in the middle of the frame.
    Pane()->SetAllCollapsed(true);
    ExpandGroup(c.group);
    if (c.kind == 0) SetCheck(Child<wxCheckBox>(Exposure(), IDC_AUTO_EXPOSURE), true);
    ASSERT_TRUE(PumpUntil([&] { return view.*c.shown == 1 && view.awbShown + view.aeShown == 1; }, 3000ms));
    RECT before{}, after{};
    ASSERT_EQ((camera->*c.read)(&before), S_OK);
    // A move: the picture's right is the sensor's left.
    const wxPoint middle = OverlayPoint(view, c.kind, false);
    cxtest::DragLeftButton(&view, middle, middle + step);
    EXPECT_EQ(view.awbHandle + view.aeHandle + view.roiHandle, -3) << "the release ends the drag";
    EXPECT_FALSE(view.HasCapture());
    ASSERT_EQ((camera->*c.read)(&after), S_OK);
    EXPECT_NEAR(after.left, before.left - dx, 3);
    EXPECT_NEAR(after.right, before.right - dx, 3);
    EXPECT_NEAR(after.top, before.top + dy, 3);
    EXPECT_NEAR(after.bottom - after.top, before.bottom - before.top, 2) << "a move keeps the size";
    // The top-left handle: the picture's left edge is the sensor's right.
    before = after;
    const wxPoint corner = OverlayPoint(view, c.kind, true);
    cxtest::DragLeftButton(&view, corner, corner + step);
    ASSERT_EQ((camera->*c.read)(&after), S_OK);
    EXPECT_NEAR(after.left, before.left, 2) << "the sensor's left edge stays";
    EXPECT_NEAR(after.right, before.right - dx, 3);
    EXPECT_NEAR(after.top, before.top + dy, 3);
    EXPECT_NEAR(after.bottom, before.bottom, 2);
  }
  SetCheck(Child<wxCheckBox>(Exposure(), IDC_AUTO_EXPOSURE), false);
  cxtest::SaveScreenshot(main_, "camera_sidebar_dragged_exposure_rectangle");

  // The ROI: its top-left handle narrows the drawn rectangle, the camera
  // still streams the full frame.
  if (!TheLiveGeometry().roiSupported) return;
  Pane()->SetAllCollapsed(true);
  ExpandGroup(CameraPanel::Roi);
  ASSERT_TRUE(PumpUntil([&] { return view.roiShown == 1 && view.aeShown == 0 && view.awbShown == 0; }, 3000ms));
  unsigned x = 0, y = 0, w = 0, h = 0;
  ASSERT_EQ(camera->get_Roi(&x, &y, &w, &h), S_OK);
  const float full[4] = {view.roiRect[0], view.roiRect[1], view.roiRect[2], view.roiRect[3]};
  const wxPoint corner = OverlayPoint(view, 2, true);
  cxtest::DragLeftButton(&view, corner + wxPoint(1, 1), corner + wxPoint(1, 1) + step);
  EXPECT_NEAR(view.roiRect[0], full[0] + dx, 2);
  EXPECT_NEAR(view.roiRect[1], full[1] + dy, 2);
  EXPECT_FLOAT_EQ(view.roiRect[2], full[2]);
  unsigned x2 = 0, y2 = 0, w2 = 0, h2 = 0;
  ASSERT_EQ(camera->get_Roi(&x2, &y2, &w2, &h2), S_OK);
  EXPECT_EQ(w2, w);
  EXPECT_EQ(h2, h);
  // A press in the middle of the narrowed ROI moves it.
  const float narrowed[4] = {view.roiRect[0], view.roiRect[1], view.roiRect[2], view.roiRect[3]};
  const wxPoint middle = OverlayPoint(view, 2, false);
  cxtest::DragLeftButton(&view, middle, middle - step);
  EXPECT_NEAR(view.roiRect[0], narrowed[0] - dx, 2);
  EXPECT_NEAR(view.roiRect[2] - view.roiRect[0], narrowed[2] - narrowed[0], 0.01);
}

// ---------------------------------------------------------------------------
// Up-downs beside number fields, and the panels at other widths

namespace {

// One up-down of the side bar: what is typed into its field, which arrow is
// clicked once, what the field then shows and what the camera then holds
// (`camera` answers whether the camera took it; null when the field only
// keeps the number for later).
struct StepRow {
  const char* name;
  CameraPanel panel;
  int edit, spin;
  const char* typed;
  bool up;
  const char* shown;
  std::function<bool(IVexolar*)> camera;
};

bool LowsAre(IVexolar* camera, uint16_t v) {
  uint16_t low[4] = {}, high[4] = {};
  return camera && SUCCEEDED(camera->get_LevelRange(low, high)) && low[0] == v && low[1] == v && low[2] == v;
}
bool HighsAre(IVexolar* camera, uint16_t v) {
  uint16_t low[4] = {}, high[4] = {};
  return camera && SUCCEEDED(camera->get_LevelRange(low, high)) && high[0] == v && high[1] == v && high[2] == v;
}

void StepThroughTheRows(CCameraPane* pane, IVexolar* camera, const std::vector<StepRow>& rows) {
  for (const StepRow& row : rows) {
    SCOPED_TRACE(row.name);
    CCameraBaseDlg* panel = pane->Panel(row.panel);
    const int group = pane->GroupIndexOf(row.panel);
    if (!panel || group < 0) {
      ADD_FAILURE() << "the side bar shows no such panel";
      continue;
    }
    cxtest::ShowOnlyGroup(pane, group);
    pane->Scroll(-1, 0);
    cxtest::PumpEvents();
    auto* edit = Child<wxTextCtrl>(panel, row.edit);
    auto* spin = Child<CBuddySpin>(panel, row.spin);
    ASSERT_NE(edit, nullptr);
    ASSERT_NE(spin, nullptr);
    ASSERT_TRUE(spin->IsEnabled());
    cxtest::ScrollToShow(pane, spin);
    edit->SetFocus();
    edit->SetValue(row.typed);  // as typing leaves it: no Return
    cxtest::ClickSpinArrow(spin, row.up);
    EXPECT_EQ(edit->GetValue(), row.shown);
    if (row.camera) {
      EXPECT_TRUE(row.camera(camera));
    }
  }
}

}  // namespace

TEST_F(CameraPaneTest, EveryUpDownStepsFromTheShownValueAndTheCameraFollows) {
  CScopeFrame* frame = OpenFirstCamera();
  ASSERT_NE(frame, nullptr);
  if (!frame->live || !frame->live->captureHandle) GTEST_SKIP() << "the capture engine gives no session for the camera";
  const std::vector<StepRow> rows = {
      {"levels left", CameraPanel::Histogram, IDC_LEVELS_LOW, IDC_LEVELS_LOW_SPIN, "100", true, "101",
       [](IVexolar* c) { return LowsAre(c, 101); }},
      {"levels right", CameraPanel::Histogram, IDC_LEVELS_HIGH, IDC_LEVELS_HIGH_SPIN, "200", false, "199",
       [](IVexolar* c) { return HighsAre(c, 199); }},
      {"levels left from a value typed over the last step", CameraPanel::Histogram, IDC_LEVELS_LOW,
       IDC_LEVELS_LOW_SPIN, "30", false, "29", [](IVexolar* c) { return LowsAre(c, 29); }},
      {"dark-field quantity", CameraPanel::Dfc, IDC_DFC_QUANTITY, IDC_DFC_UPDOWN, "50", true, "51", nullptr},
      {"dark-field quantity down", CameraPanel::Dfc, IDC_DFC_QUANTITY, IDC_DFC_UPDOWN, "7", false, "6", nullptr},
  };
  StepThroughTheRows(Pane(), Camera(), rows);
  cxtest::SaveScreenshot(Pane(), "side_bar_levels_stepped");
}

TEST_F(CameraPaneAstronomyTest, EveryUpDownStepsFromTheShownValueAndTheCameraFollows) {
  CScopeFrame* frame = OpenFirstCamera();
  ASSERT_NE(frame, nullptr);
  if (!frame->live || !frame->live->captureHandle) GTEST_SKIP() << "the capture engine gives no session for the camera";
  const std::vector<StepRow> rows = {
      {"levels left", CameraPanel::Histogram, IDC_LEVELS_LOW, IDC_LEVELS_LOW_SPIN, "100", true, "101",
       [](IVexolar* c) { return LowsAre(c, 101); }},
      {"levels right", CameraPanel::Histogram, IDC_LEVELS_HIGH, IDC_LEVELS_HIGH_SPIN, "200", false, "199",
       [](IVexolar* c) { return HighsAre(c, 199); }},
      {"dark-field quantity", CameraPanel::Dfc, IDC_DFC_QUANTITY, IDC_DFC_UPDOWN, "50", true, "51", nullptr},
      {"live-stacking frames", CameraPanel::LiveStack, IDC_LIVESTACK_NUMBER, IDC_LIVESTACK_SPIN, "20", true, "21",
       nullptr},
  };
  StepThroughTheRows(Pane(), Camera(), rows);
}

namespace {

// Pairs of visible controls of a panel whose rectangles overlap. Group
// boxes hold other controls by design and are left out.
std::vector<std::string> Overlaps(wxWindow* panel) {
  std::vector<wxWindow*> shown;
  for (wxWindow* child : panel->GetChildren())
    if (child->IsShown() && !dynamic_cast<wxStaticBox*>(child) && child->GetSize().x > 0 && child->GetSize().y > 0)
      shown.push_back(child);
  std::vector<std::string> out;
  for (size_t i = 0; i < shown.size(); ++i)
    for (size_t j = i + 1; j < shown.size(); ++j)
      if (shown[i]->GetRect().Intersects(shown[j]->GetRect()))
        out.push_back(shown[i]->GetName().utf8_string() + " over " + shown[j]->GetName().utf8_string());
  return out;
}

// The side bar floated in a window of its own, `width` pixels wide and as
// tall as the screen allows, every group open: a picture of it per device
// type and width.
void ShootFloatingSideBar(CMainFrame* main, CCameraPane* pane, int width, const std::string& name) {
  wxAuiManager& dock = main->DockManager();
  wxAuiPaneInfo& info = dock.GetPane(pane);
  if (!info.IsOk()) return;
  const int height = std::min(1000, wxGetDisplaySize().y - 40);
  info.Float().FloatingPosition(wxPoint(0, 0)).FloatingSize(wxSize(width, height));
  dock.Update();
  pane->SetAllCollapsed(false);
  if (pane->IsGroupCollapsed(1)) pane->ToggleGroup(1);
  pane->Scroll(-1, 0);
  cxtest::PumpEvents();
  pane->Update();
  cxtest::SaveScreenshot(pane, name);
}

void CheckEveryPanelAtWidths(CCameraPane* pane, const std::string& edition) {
  for (int type = 0; type <= 9; ++type) {
    pane->SetDeviceType(type);
    pane->SetAllCollapsed(false);
    if (pane->IsGroupCollapsed(1)) pane->ToggleGroup(1);
    cxtest::PumpEvents();
    std::vector<CameraPanel> panels = {GroupOnePanel(type)};
    for (const PanelGroup& g : PanelGroupsFor(type, pane->Astronomy(), [&](CameraPanel p) { return pane->Panel(p); }))
      panels.push_back(g.panel);
    for (CameraPanel which : panels) {
      CCameraBaseDlg* panel = pane->Panel(which);
      if (!panel) continue;
      const wxSize drawn = panel->GetMinSize();
      for (double factor : {1.0, 1.5, 2.5}) {
        const std::string what = edition + "_type" + std::to_string(type) + "_" + PanelInfo(which).className + "_x" +
                                 std::to_string(factor).substr(0, 3);
        SCOPED_TRACE(what);
        panel->SetSize(wxSize(static_cast<int>(drawn.x * factor), panel->GetSize().y));
        panel->RecalcLayout();
        for (const std::string& pair : Overlaps(panel)) ADD_FAILURE() << pair;
      }
    }
  }
  // Pictures of the whole side bar at the three widths, for a person to look at.
  if (CMainFrame* main = CMainFrame::Instance()) {
    const int drawn = pane->Panel(CameraPanel::Histogram) ? pane->Panel(CameraPanel::Histogram)->GetMinSize().x : 360;
    for (int type : {0, 8}) {
      pane->SetDeviceType(type);
      for (double factor : {1.0, 1.5, 2.5})
        ShootFloatingSideBar(main, pane, static_cast<int>(drawn * factor) + 40,
                             "side_bar_" + edition + "_type" + std::to_string(type) + "_x" +
                                 std::to_string(factor).substr(0, 3));
    }
    main->DockManager().GetPane(pane).Dock();
    main->DockManager().Update();
  }
  pane->SetAllCollapsed(true);
  pane->SetDeviceType(kDeviceSdk);
}

}  // namespace

TEST_F(CameraPaneTest, NoTwoControlsOfAnyPanelOverlapAsTheSideBarWidens) {
  CheckEveryPanelAtWidths(Pane(), "microscopy");
}

TEST_F(CameraPaneAstronomyTest, NoTwoControlsOfAnyPanelOverlapAsTheSideBarWidens) {
  CheckEveryPanelAtWidths(Pane(), "astronomy");
}

// A parameter group loaded from the side bar: the flip, colour-mode and
// bin/skip panels show what the camera now has, and the live view mirrors
// its exposure rectangle with the picture.
TEST_F(CameraPaneTest, ALoadedParameterGroupShowsInTheDevicePanelsAndTheLiveRectangles) {
  CScopeFrame* frame = OpenFirstCamera();
  ASSERT_NE(frame, nullptr);
  if (!frame->live || !frame->live->captureHandle) GTEST_SKIP() << "the capture engine gives no session for the camera";
  ASSERT_TRUE(WaitFrames(2));
  CCameraPane* pane = Pane();
  IVexolar* camera = Camera();
  CScopeView& view = frame->view;
  for (CameraPanel p : {CameraPanel::Flip, CameraPanel::Mode, CameraPanel::Sample, CameraPanel::Pgt}) ExpandGroup(p);
  wxWindow* flip = pane->Panel(CameraPanel::Flip);
  wxWindow* mode = pane->Panel(CameraPanel::Mode);
  wxWindow* sample = pane->Panel(CameraPanel::Sample);
  auto* groups = dynamic_cast<CCameraPgtDlg*>(pane->Panel(CameraPanel::Pgt));
  ASSERT_TRUE(flip && mode && sample && groups);
  ASSERT_TRUE(sample->FindWindow(IDC_SAMPLE_SKIP)->IsEnabled()) << "VarnC bins and skips";

  // The camera's groups as they were, given back at the end.
  IVexolarPgt* pgt = QueryPgt(pane->Context());
  ASSERT_NE(pgt, nullptr) << "VarnC keeps parameter groups";
  std::vector<ParameterGroupRecord> kept(static_cast<size_t>(std::max<HRESULT>(0, pgt->get_Count())));
  for (unsigned i = 0; i < kept.size(); ++i) ASSERT_EQ(pgt->get_Group(i, &kept[i]), S_OK);
  struct Restore {
    IVexolarPgt* pgt;
    std::vector<ParameterGroupRecord>& groups;
    ~Restore() {
      pgt->put_Groups(groups.data(), static_cast<unsigned>(groups.size()));
      pgt->Release();
    }
  } restore{pgt, kept};

  // An exposure rectangle in the left part of the frame: a mirrored picture
  // shows it in the right part.
  const int width = TheLiveGeometry().Width(), height = TheLiveGeometry().Height();
  ASSERT_GT(width, 0);
  const RECT left{width / 10, height / 3, width / 10 + width / 5, height / 3 + height / 5};
  ASSERT_EQ(camera->put_AEAuxRect(&left), S_OK);
  view.RefreshAuxRects();
  RECT set{};
  ASSERT_EQ(camera->get_AEAuxRect(&set), S_OK);

  // The group: mirrored, binned, grey.
  Click(flip, IDC_FLIP_HORIZONTAL);
  Click(sample, IDC_SAMPLE_BIN);
  Click(mode, IDC_MODE_GRAY);
  int h = 0, skip = 1, grey = 0;
  ASSERT_TRUE(camera->get_HFlip(&h) == S_OK && camera->get_Mode(&skip) == S_OK && camera->get_Chrome(&grey) == S_OK);
  ASSERT_EQ(h, 1);
  ASSERT_EQ(skip, 0);
  ASSERT_EQ(grey, 1);
  ASSERT_EQ(pgt->Save(u"mirrored and binned"), S_OK);
  const int index = pgt->get_Count() - 1;
  ASSERT_EQ(index, static_cast<int>(kept.size()));
  ParameterGroupRecord added{};
  ASSERT_EQ(pgt->get_Group(static_cast<unsigned>(index), &added), S_OK);
  ASSERT_EQ(std::u16string(added.name), u"mirrored and binned");

  // Then the other way round, through the panels.
  Click(flip, IDC_FLIP_HORIZONTAL);
  Click(sample, IDC_SAMPLE_SKIP);
  Click(mode, IDC_MODE_COLOR);
  PumpEvents();
  ASSERT_NEAR(view.aeRect[0], set.left, 2) << "the picture is not mirrored";

  groups->RefreshGroups(index);
  ASSERT_TRUE(groups->LoadButton()->IsEnabled());
  Click(groups, IDC_PGT_LOAD);
  ASSERT_TRUE(camera->get_HFlip(&h) == S_OK && camera->get_Mode(&skip) == S_OK && camera->get_Chrome(&grey) == S_OK);
  ASSERT_EQ(h, 1) << "the group mirrors";
  ASSERT_EQ(skip, 0) << "the group bins";
  ASSERT_EQ(grey, 1) << "the group is grey";
  PumpEvents();
  EXPECT_TRUE(Child<wxCheckBox>(flip, IDC_FLIP_HORIZONTAL)->GetValue());
  EXPECT_FALSE(Child<wxCheckBox>(flip, IDC_FLIP_VERTICAL)->GetValue());
  EXPECT_TRUE(Child<wxRadioButton>(sample, IDC_SAMPLE_BIN)->GetValue());
  EXPECT_FALSE(Child<wxRadioButton>(sample, IDC_SAMPLE_SKIP)->GetValue());
  EXPECT_TRUE(Child<wxRadioButton>(mode, IDC_MODE_GRAY)->GetValue());
  ASSERT_TRUE(PumpUntil([&] { return std::abs(view.aeRect[0] - (width - set.right)) <= 2; }, 3000ms))
      << "the exposure rectangle starts at " << view.aeRect[0] << ", mirrored it starts at " << width - set.right;
  cxtest::SaveScreenshot(main_, "camera_pane_group_loaded");

  Click(flip, IDC_FLIP_HORIZONTAL);
  Click(mode, IDC_MODE_COLOR);
}

// A group saved in the side bar is listed at once, with no message; after
// the program restarts it is still listed, the camera comes back with the
// exposure and gain it had, Load brings the group's back, and the manager
// exports the group under the camera's product text. The live window used
// to open the camera without its settings: Save answered "The parameter
// groups could not be changed" and left the list empty, a restart lost the
// group and started the camera at its defaults, and an exported file named
// no product, so no camera would import it.
TEST_F(CameraPaneTest, ASavedGroupAndTheCameraSettingsOutliveARestart) {
  const uint32_t groupUs = 40000, laterUs = 20000;
  const uint16_t groupGain = 250, laterGain = 180;
  auto groupPanel = [&]() -> CCameraPgtDlg* {
    CScopeFrame* frame = OpenFirstCamera();
    if (!frame || !WaitFrames(2)) return nullptr;
    ExpandGroup(CameraPanel::Pgt);
    return dynamic_cast<CCameraPgtDlg*>(Pane()->Panel(CameraPanel::Pgt));
  };
  CCameraPgtDlg* groups = groupPanel();
  ASSERT_NE(groups, nullptr);
  EXPECT_EQ(groups->Groups()->GetCount(), 0u);
  IVexolar* camera = Camera();
  ASSERT_EQ(camera->put_AutoExpoEnable(0), S_OK);
  ASSERT_EQ(camera->put_ExpoTime(groupUs), S_OK);
  ASSERT_EQ(camera->put_ExpoAGain(groupGain), S_OK);
  {
    MessageBoxTestHook boxes;
    NextModalDialog typeName([](wxDialog* dialog) {
      if (auto* name = dynamic_cast<CPgtnameDlg*>(dialog)) name->Edit()->SetValue("Evening");
      PressOk(dialog);
    });
    Click(groups, IDC_PGT_SAVE);
    EXPECT_EQ(typeName.shown, 1);
    for (const auto& box : boxes.Calls()) ADD_FAILURE() << "message box: " << box.text;
  }
  ASSERT_EQ(groups->Groups()->GetCount(), 1u);
  EXPECT_EQ(groups->Groups()->GetString(0), "Evening");
  EXPECT_TRUE(groups->LoadButton()->IsEnabled());
  cxtest::ShowOnlyGroup(Pane(), Pane()->GroupIndexOf(CameraPanel::Pgt));
  Pane()->Scroll(-1, Pane()->GetScrollRange(wxVERTICAL));
  Pane()->Update();
  cxtest::SaveScreenshot(groups, "camera_pane_group_saved");
  ASSERT_EQ(camera->put_ExpoTime(laterUs), S_OK);
  ASSERT_EQ(camera->put_ExpoAGain(laterGain), S_OK);

  RestartMainFrame();
  groups = groupPanel();
  ASSERT_NE(groups, nullptr);
  ASSERT_EQ(groups->Groups()->GetCount(), 1u);
  EXPECT_EQ(groups->Groups()->GetString(0), "Evening");
  camera = Camera();
  int autoExposure = 1;
  uint32_t us = 0;
  uint16_t gain = 0;
  ASSERT_TRUE(camera->get_AutoExpoEnable(&autoExposure) == S_OK && camera->get_ExpoTime(&us) == S_OK &&
              camera->get_ExpoAGain(&gain) == S_OK);
  EXPECT_EQ(autoExposure, 0) << "the camera starts as it was left";
  EXPECT_EQ(us, laterUs);
  EXPECT_EQ(gain, laterGain);
  cxtest::SaveScreenshot(main_, "camera_pane_group_after_restart");

  {
    MessageBoxTestHook boxes;
    groups->Groups()->SetSelection(0);
    Click(groups, IDC_PGT_LOAD);
    EXPECT_TRUE(boxes.Calls().empty());
  }
  ASSERT_TRUE(camera->get_ExpoTime(&us) == S_OK && camera->get_ExpoAGain(&gain) == S_OK);
  EXPECT_EQ(us, groupUs) << "the group's exposure";
  EXPECT_EQ(gain, groupGain) << "the group's gain";

  const std::filesystem::path file = cxtest::MakeScratchDir("pgt-export") / "evening.pgt";
  SetPgtFileChooser([&](wxWindow*, bool save) { return save ? file.string() : std::string(); });
  {
    NextModalDialog exportAndClose([](wxDialog* dialog) {
      Click(dialog, IDC_PGTMAN_EXPORT);
      dialog->EndModal(wxID_CANCEL);
    });
    Click(groups, IDC_PGT_MANAGE);
    EXPECT_EQ(exportAndClose.shown, 1);
  }
  SetPgtFileChooser(nullptr);
  const std::string bytes = cxtest::ReadFile(file);
  ASSERT_GE(bytes.size(), kPgtHeaderSize);
  char16_t product[kPgtProductUnits] = {};
  std::memcpy(product, bytes.data() + kPgtSignatureSize, sizeof product);
  EXPECT_EQ(std::u16string(product), u"VarnC");
  std::vector<ParameterGroupRecord> imported;
  ASSERT_EQ(ReadPgtFile(file.string(), u"VarnC", imported), 0);
  ASSERT_EQ(imported.size(), 1u);
  EXPECT_EQ(GroupName(imported[0]), u"Evening");
}

// The side bar's menu, from its caption and from its body alike: the
// docking entries as every pane shows them (no Tabbed Document), a
// separator, Collapse All and Expand All; each entry does what it says.
TEST_F(CameraPaneTest, CaptionAndBodyOfferTheDockingEntriesThenCollapseAndExpandAll) {
  std::vector<std::vector<std::string>> shown;
  int answer = wxID_NONE;
  SetPaneMenuPresenter([&](wxWindow*, wxMenu& menu, const wxPoint&) {
    std::vector<std::string> labels;
    for (size_t i = 0; i < menu.GetMenuItemCount(); ++i) {
      const wxMenuItem* item = menu.FindItemByPosition(i);
      labels.push_back(item->IsSeparator() ? "-" : item->GetItemLabelText().utf8_string());
    }
    shown.push_back(labels);
    return answer;
  });
  struct ResetPresenter {
    ~ResetPresenter() { SetPaneMenuPresenter(nullptr); }
  } reset;
  const std::vector<std::string> expected{"Floating", "Docking",      "Auto Hide", "Hide",
                                          "-",        "Collapse All", "Expand All"};
  CCameraPane* pane = Pane();
  const auto all = [&](bool collapsed) {
    for (int i = 1; i < pane->GroupCount(); ++i)
      if (pane->IsGroupCollapsed(i) != collapsed) return false;
    return true;
  };
  wxAuiManager& dock = main_->DockManager();
  main_->SendSizeEvent();
  PumpEvents();
  ASSERT_TRUE(dock.GetPane(pane).IsShown());
  ASSERT_FALSE(dock.GetPane(pane).IsFloating());
  ASSERT_GT(pane->GroupCount(), 3);

  // The caption: Expand All opens every group.
  pane->SetAllCollapsed(true);
  const int caption = dock.GetArtProvider()->GetMetric(wxAUI_DOCKART_CAPTION_SIZE);
  const wxRect r = pane->GetRect();
  const wxPoint onCaption(r.x + 8, r.y - caption / 2);
  ASSERT_EQ(PaneCaptionAt(dock, onCaption), pane);
  answer = ID_CAMERAPANE_EXPANDALL;
  wxMouseEvent right(wxEVT_RIGHT_DOWN);
  right.SetEventObject(main_);
  right.SetPosition(onCaption);
  main_->GetEventHandler()->ProcessEvent(right);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], expected);
  EXPECT_TRUE(all(false));

  // The body, on a panel's control: Collapse All closes every group.
  answer = ID_CAMERAPANE_COLLAPSEALL;
  wxWindow* box = pane->Panel(CameraPanel::Flip)->FindWindow(IDC_FLIP_HORIZONTAL);
  ASSERT_NE(box, nullptr);
  wxContextMenuEvent onBody(wxEVT_CONTEXT_MENU, box->GetId(), box->ClientToScreen(wxPoint(2, 2)));
  onBody.SetEventObject(box);
  box->GetEventHandler()->ProcessEvent(onBody);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1], expected);
  EXPECT_TRUE(all(true));

  // Closed without a choice: nothing changes; a docking entry still docks.
  answer = wxID_NONE;
  wxContextMenuEvent fromKeyboard(wxEVT_CONTEXT_MENU, pane->GetId(), wxDefaultPosition);
  fromKeyboard.SetEventObject(pane);
  pane->GetEventHandler()->ProcessEvent(fromKeyboard);
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[2], expected);
  EXPECT_TRUE(all(true));
  answer = ID_PANE_FLOATING;
  main_->GetEventHandler()->ProcessEvent(right);
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_TRUE(dock.GetPane(pane).IsFloating());
  dock.GetPane(pane).Dock();
  dock.Update();
  PumpEvents();
}

// Every group caption shows its group's icon; Snap and Record show theirs,
// greyed while disabled, and Record the recording images while the live
// window records. A picture of the side bar is left in the artefacts.
TEST_F(CameraPaneTest, GroupCaptionsAndTheCaptureButtonsShowTheirIcons) {
  CScopeFrame* frame = OpenFirstCamera();
  ASSERT_NE(frame, nullptr);
  CCameraPane* pane = Pane();
  ASSERT_EQ(pane->DeviceType(), kDeviceSdk);
  EXPECT_TRUE(cxtest::ShowsIcon(pane->GroupCaption(0)->GetBitmap(), kIconCameraList));
  int captions = 0;
  for (int i = 0; i < kCameraPanelCount; ++i) {
    const auto panel = static_cast<CameraPanel>(i);
    const int index = pane->GroupIndexOf(panel);
    if (index < 1) continue;
    ++captions;
    ASSERT_NE(pane->GroupCaption(index), nullptr) << index;
    EXPECT_TRUE(cxtest::ShowsIcon(pane->GroupCaption(index)->GetBitmap(), PanelInfo(panel).icon))
        << PanelInfo(panel).className;
  }
  EXPECT_EQ(captions, pane->GroupCount() - 1) << "every group but the camera list shows a panel";

  wxWindow* preview = pane->Panel(CameraPanel::Preview);
  auto* snap = Child<wxButton>(preview, IDC_RES_SNAP);
  auto* record = Child<wxButton>(preview, IDC_RES_RECORD);
  EXPECT_TRUE(cxtest::ShowsIcon(snap->GetBitmap(), kIconSnap));
  EXPECT_TRUE(cxtest::ShowsIcon(snap->GetBitmapDisabled(), kIconSnapDisabled));
  EXPECT_TRUE(cxtest::ShowsIcon(record->GetBitmap(), kIconRecord));
  EXPECT_TRUE(cxtest::ShowsIcon(record->GetBitmapDisabled(), kIconRecordDisabled));
  pane->SetBusy(true, kBusyRecordingBit);
  EXPECT_TRUE(cxtest::ShowsIcon(record->GetBitmap(), kIconRecording));
  EXPECT_TRUE(cxtest::ShowsIcon(record->GetBitmapDisabled(), kIconRecordingDisabled));
  pane->SetBusy(false, kBusyRecordingBit);
  EXPECT_TRUE(cxtest::ShowsIcon(record->GetBitmap(), kIconRecord));
  EXPECT_TRUE(cxtest::ShowsIcon(record->GetBitmapDisabled(), kIconRecordDisabled));

  // Every caption in view, every group closed.
  cxtest::ShowOnlyGroup(pane, -1);
  PumpEvents();
  cxtest::SaveScreenshot(pane, "camera_pane_icons");
  // The rest of them, when the side bar is shorter than its captions.
  pane->Scroll(-1, pane->GetScrollRange(wxVERTICAL));
  pane->Update();
  PumpEvents();
  cxtest::SaveScreenshot(pane, "camera_pane_icons_end");
  pane->Scroll(-1, 0);
}
