// The camera side bar with the fake network camera opened through the live
// window, once for each kind of network camera (one-push or automatic white
// balance, by temperature or by gains, and the UVC-style device): the device
// type follows the camera's record, every control of every panel reaches the
// camera and reads back, and exposure, gain, brightness, flip, grey and
// negative show in the live picture.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/frame.h>
#include <wx/radiobut.h>
#include <wx/slider.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/camera/engine/exposure_time.h"
#include "app/camera/ui/camera_pane.h"
#include "app/camera/ui/colour_panels.h"
#include "app/camera/ui/device_panels.h"
#include "app/camera/ui/exposure_panels.h"
#include "app/camera/ui/net_gain_panels.h"
#include "app/camera/ui/video_exposure_panels.h"
#include "app/camera/ui/video_panels.h"
#include "app/services/sdk_libraries.h"
#include "app/shell/ui/main_frame_live.h"
#include "app/view/ui/live_frame.h"
#include "app/view/ui/scope_frame.h"
#include "platform/framix/framix.h"
#include "platform/jorvane/jorvane.h"
#include "platform/paths/paths.h"
#include "platform/ui/window_message.h"
#include "support/gui_support.h"
#include "tests/app/camera/ui/side_bar_support.h"
#include "tests/app/view/ui/live_test_frame.h"

namespace {

using cxtest::Child;
using cxtest::Click;
using cxtest::DragSlider;
using cxtest::MoveSlider;
using cxtest::PumpEvents;
using cxtest::PumpUntil;
using namespace std::chrono_literals;

// Both the fixture's SetUp and the main frame's loader are given this name, so the record set
// through dlsym and the camera opened in the window belong to one library.
constexpr const char* kFakeNetcam = "libcx_fake_netcam.so";
using SetRecordFn = void (*)(const NetCameraRecord*);
using GetParaFn = HRESULT (*)(HJorvane, uint32_t, int*);
using GetSwitchFn = HRESULT (*)(HJorvane, int*);

// The channels are ints so that sums and products in the checks, such as twice a green of 200, do
// not wrap at 255. The -1 defaults mark a sample that could not be taken, since no picture byte is
// negative.
struct Rgb {
  int r = -1, g = -1, b = -1;
};

// Every parameter the side bar knows, offered, with ranges a camera of this
// kind might have (exposure 0.1 ms .. 2 s, gain x1 .. x4 in percent).
NetCameraRecord Record(uint32_t flags) {
  NetCameraRecord r{};
  std::memcpy(r.name, u"Described net camera", sizeof(u"Described net camera"));
  r.flags = flags;
  // Everything starts as not offered, and the calls below switch on single ids. An id without a
  // call, such as 16, stays unsupported.
  for (auto& e : r.params) e.unsupported = 1;
  // The leading 0 clears the unsupported mark; the minimum, the maximum and the default follow.
  // The defaults matter to the tests, which expect some controls to return to them.
  const auto offer = [&](int id, int lo, int hi, int def) { r.params[id] = NetParamEntry{0, lo, hi, def}; };
  offer(1, 100, 2000000, 20000);
  offer(2, 100, 400, 100);
  offer(3, 16, 220, 120);
  offer(4, 2000, 15000, 6503);
  offer(5, 200, 2500, 1000);
  offer(6, -100, 100, 0);
  offer(7, -180, 180, 0);
  offer(8, 0, 255, 128);
  offer(9, -64, 64, 0);
  offer(10, 20, 180, 100);
  offer(11, 0, 1, 0);
  offer(12, 0, 1, 0);
  offer(13, 0, 1, 0);
  offer(14, 0, 2, 1);
  // The drives below read this back as 0 for 60 Hz, 1 for 50 Hz and 2 for DC, so the camera starts
  // at 50 Hz.
  offer(15, 0, 300, 50);
  offer(17, 0, 1, 0);
  offer(18, 0, 10, 5);
  // Ids 19, 20 and 21 are the red, green and blue gains, in that order. The second test withdraws
  // 20 to get a camera without green.
  offer(19, -50, 50, 0);
  offer(20, -50, 50, 0);
  offer(21, -50, 50, 0);
  offer(22, 0, 10, 2);
  return r;
}

class NetworkPaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallLiveWindows();
    InstallCameraPane();
    TheLiveHooks() = LiveHooks{};
    // The libraries stay loaded for the whole process, so a later test finds the module set and
    // reuses it.
    if (!TheSdkLibraries().jorvane.module) {
      std::string missing;
      const std::filesystem::path exeDir = paths::ExecutableDir().value_or(std::filesystem::path("."));
      ASSERT_TRUE(LoadSdkLibraries(exeDir, "libvexolar.so", kFakeNetcam, TheSdkLibraries(), &missing)) << missing;
    }
    void* fake = TheSdkLibraries().jorvane.module;
    // These entry points are looked up by name in the loaded module because the tests talk to the
    // fake directly, past the application's own code. A reading therefore shows what the camera
    // holds, not what a panel believes.
    setRecord_ = reinterpret_cast<SetRecordFn>(dlsym(fake, "FakeNetcam_SetRecord"));
    getPara_ = reinterpret_cast<GetParaFn>(dlsym(fake, "Jorvane_get_Para"));
    for (int i = 0; i < 4; ++i) {
      static constexpr const char* kNames[4] = {"Jorvane_get_HFlip", "Jorvane_get_VFlip", "Jorvane_get_Chrome",
                                                "Jorvane_get_Negative"};
      // A switch getter that is not found stays null and is not asserted here. Switch() then
      // returns -1, which fails the comparison that needed it.
      getSwitch_[i] = reinterpret_cast<GetSwitchFn>(dlsym(fake, kNames[i]));
    }
    ASSERT_TRUE(setRecord_ && getPara_) << "the fake network camera takes a record";
  }
  void TearDown() override {
    // TearDown also runs after a failed SetUp, so the pointer may still be null. Passing null
    // withdraws the record, so the next test does not inherit this camera's description.
    if (setRecord_) setRecord_(nullptr);
    TheLiveHooks() = LiveHooks{};
    // An ASSERT that leaves a test early skips Close(), and the frame is closed here instead.
    // After a normal Close() main_ is null, so it is not closed twice.
    if (main_) cxtest::CloseLiveTestMainFrame(main_);
    main_ = nullptr;
  }

  // Starts the main frame and opens the fake camera described by `record`.
  bool Open(const NetCameraRecord& record) {
    // The record has to be in place before the open request is posted, because the device type and
    // the panels follow from what the camera reports when it is opened.
    setRecord_(&record);
    main_ = new CMainFrame;
    // The counter is shared by all tests in the process, so each opening gets its own name:
    // NetworkPaneTest0, then NetworkPaneTest1 and so on.
    static int key = 0;
    long engineResult = -1;
    if (!cxtest::LoadLiveTestMainFrame(main_, "NetworkPaneTest" + std::to_string(key++), false, &engineResult,
                                       kFakeNetcam))
      return false;
    // The pane must exist before the wait below, which reads its context without checking Pane()
    // for null.
    if (!main_->ShowPane(kCameraPaneId)) return false;
    PumpEvents();
    // calloc leaves the fields not set here at zero. The entry travels as a plain pointer in the
    // posted message and is handled later, so it must not live on this stack, and it is not
    // touched here after posting.
    auto* entry = static_cast<CaptureDeviceEntry*>(std::calloc(1, sizeof(CaptureDeviceEntry)));
    entry->id = DupWideText(u"fake-camera-1");
    entry->name = DupWideText(u"Net camera");
    entry->kind = kSourceNetworkCamera;
    PostWindowMessage(main_, WM_REQUEST_OPEN_CAMERA, reinterpret_cast<uintptr_t>(entry), 0);
    // Opening goes on while events are pumped, so success means that the live frame, its capture
    // handle and the pane's camera object are all there. The && order keeps a missing live frame
    // from being dereferenced on early rounds.
    return PumpUntil(
        [&] { return Live() && Live()->live && Live()->live->captureHandle && Pane()->Context().cameraObject; },
        10000ms);
  }
  // Clearing main_ tells TearDown that nothing is left to close, and the next Open() puts a new
  // frame there.
  void Close() {
    cxtest::CloseLiveTestMainFrame(main_);
    main_ = nullptr;
  }

  // The cast gives null while there is no live frame yet, which is what the wait in Open() polls
  // for.
  CScopeFrame* Live() const { return dynamic_cast<CScopeFrame*>(main_->liveFrame); }
  CCameraPane* Pane() const { return dynamic_cast<CCameraPane*>(main_->FindPane(kCameraPaneId)); }
  FramixHandle Handle() const { return static_cast<FramixHandle>(Pane()->Context().engineHandle); }
  HJorvane Camera() const { return static_cast<HJorvane>(Pane()->Context().cameraObject); }

  // The result code is ignored; a read the camera refuses leaves -9999, which lies outside all the
  // ranges in Record() and so cannot pass for a real value.
  int Para(int id) {
    int v = -9999;
    getPara_(Camera(), uint32_t(id), &v);
    return v;
  }
  // 0 horizontal flip, 1 vertical flip, 2 grey, 3 negative.
  int Switch(int which) {
    int v = -1;
    if (getSwitch_[which]) getSwitch_[which](Camera(), &v);
    return v;
  }

  void Expand(CameraPanel panel) {
    const int index = Pane()->GroupIndexOf(panel);
    // Panel groups are counted from index 2 here, and a panel the device type does not have gives
    // -1. A failure ends this helper but not the calling test.
    ASSERT_GE(index, 2) << PanelInfo(panel).className;
    // ToggleGroup flips the state, so an open group must be left alone or it would be closed.
    if (Pane()->IsGroupCollapsed(index)) Pane()->ToggleGroup(index);
    PumpEvents();
  }

  // The live picture at a fraction of the frame, after a few new frames.
  Rgb Pixel(double fx, double fy) {
    FramixFrameStats s{};
    framix_get_stats(Handle(), &s);
    // Frames already on their way may still carry the old settings, so three more must be
    // converted before the picture is read. With 120 converted at the call, the wait ends at 123.
    const uint64_t target = s.converted + 3;
    // The outcome of the wait is not checked: after ten seconds without enough frames, the latest
    // picture is sampled as it is.
    PumpUntil([&] { return framix_get_stats(Handle(), &s) && s.converted >= target; }, 10000ms);
    FramixFrameView v{};
    if (!framix_frame_lock(Handle(), &v)) return {};
    // Row and column are cut to whole pixels before they are multiplied by the stride and the
    // three bytes per pixel, so the pointer lands on a red byte. In a frame 640 wide, 0.6 gives
    // column 384 and byte offset 1152.
    const uint8_t* p = v.rgb + size_t(fy * v.height) * size_t(v.stride) + size_t(fx * v.width) * 3;
    // The bytes are copied while the frame is locked, as the view's memory may not be used after
    // the unlock.
    Rgb out{p[0], p[1], p[2]};
    framix_frame_unlock(Handle());
    return out;
  }

  CMainFrame* main_ = nullptr;
  SetRecordFn setRecord_ = nullptr;
  GetParaFn getPara_ = nullptr;
  GetSwitchFn getSwitch_[4] = {};
};

// One control driven and what the camera then holds.
struct Drive {
  CameraPanel panel;
  int control;
  int value;  // slider position; ignored for clicks
  int param;  // parameter read back
  int expected;
  // Any negative number here means "same as value", so a slider expected to settle on a different
  // negative position cannot be written this way.
  int shown = -1;  // the slider after the release, when not `value`
};

}  // namespace

TEST_F(NetworkPaneTest, EveryKindOfNetworkCameraIsServedEndToEnd) {
  using P = CameraPanel;
  // Flag 0x10 turns the one-push white balance panel into the automatic one and SMisc into UMisc,
  // 0x40 replaces temperature by gains, and 0x20 selects the UVC-style panels. 0x50 combines the
  // first two and gives type 7.
  struct Case {
    uint32_t flags;
    int type;
    std::vector<CameraPanel> shown;
    std::vector<CameraPanel> hidden;
  };
  const std::vector<CameraPanel> common = {P::SLs, P::Mode, P::Flip, P::Dfc};
  const Case cases[] = {
      {0x00, 2, {P::UExposure, P::NetOnePushWB, P::UHSB, P::Bps, P::SMisc}, {P::NetCheckWB, P::SExposure, P::UMisc}},
      {0x10, 3, {P::UExposure, P::NetCheckWB, P::UHSB, P::Bps, P::UMisc}, {P::NetOnePushWB, P::SMisc}},
      {0x20, 4, {P::SExposure, P::SWB, P::SHSB, P::SMisc}, {P::UExposure, P::UHSB, P::Bps}},
      {0x40, 6, {P::UExposure, P::NetOnePushGainWB, P::UHSB, P::Bps, P::SMisc}, {P::NetOnePushWB, P::NetCheckGainWB}},
      {0x50, 7, {P::UExposure, P::NetCheckGainWB, P::UHSB, P::Bps, P::UMisc}, {P::NetCheckWB, P::NetOnePushGainWB}},
  };
  // Exposure positions: 20 ms and 40 ms on the cube-root slider.
  const int shortPos = int(ExposureToSlider(20000, 100, 2000000)), longPos = int(ExposureToSlider(40000, 100, 2000000));
  // Slider positions are whole numbers, so 20 ms and 40 ms may not survive the trip exactly. The
  // expected times are computed back from the positions the sliders are really given.
  const int shortTime = int(SliderToExposure(uint32_t(shortPos), 100, 2000000));
  const int longTime = int(SliderToExposure(uint32_t(longPos), 100, 2000000));
  // The release shows the time read back, on the slider.
  const int longShown = int(ExposureToSlider(uint32_t(longTime), 100, 2000000));
  // The drives of every panel; a case runs those of the panels it shows.
  const Drive drives[] = {
      {P::UExposure, IDC_EXPO_GAIN, 250, 2, 250},
      {P::UExposure, IDC_EXPO_TIME, longPos, 1, longTime, longShown},
      {P::UExposure, IDC_AUTO_EXPOSURE, 0, 11, 1},
      {P::UExposure, IDC_EXPO_TARGET, 150, 3, 150},
      {P::UExposure, IDC_AUTO_EXPOSURE, 0, 11, 0},
      {P::SExposure, IDC_EXPO_GAIN, 250, 2, 250},
      {P::SExposure, IDC_EXPO_TIME, longPos, 1, longTime, longShown},
      {P::SExposure, IDC_AUTO_EXPOSURE, 0, 11, 1},
      {P::SExposure, IDC_SEXPO_LOWLIGHT, 0, 17, 1},
      {P::SExposure, IDC_AUTO_EXPOSURE, 0, 1, 20000},
      {P::NetOnePushWB, IDC_WB_TEMP, 4000, 4, 4000},
      {P::NetOnePushWB, IDC_WB_TINT, 1500, 5, 1500},
      {P::NetOnePushWB, IDC_WB_ONEPUSH, 0, 12, 1},
      {P::NetCheckWB, IDC_WB_TEMP, 4000, 4, 4000},
      {P::NetCheckWB, IDC_WB_AUTO, 0, 12, 1},
      {P::SWB, IDC_SWB_SLIDER, 5000, 4, 5000},
      {P::SWB, IDC_SWB_AUTO, 0, 12, 1},
      {P::NetOnePushGainWB, IDC_WB_RED, 20, 19, 20},
      {P::NetOnePushGainWB, IDC_WB_GREEN, -10, 20, -10},
      {P::NetOnePushGainWB, IDC_WB_BLUE, 30, 21, 30},
      {P::NetOnePushGainWB, IDC_WB_ONEPUSH, 0, 12, 1},
      {P::NetCheckGainWB, IDC_WB_RED, 20, 19, 20},
      {P::NetCheckGainWB, IDC_WB_BLUE, 30, 21, 30},
      {P::NetCheckGainWB, IDC_WB_AUTO, 0, 12, 1},
      {P::UHSB, IDC_HSB_HUE, 30, 7, 30},
      {P::UHSB, IDC_HSB_SATURATION, 200, 8, 200},
      {P::UHSB, IDC_HSB_CONTRAST, -20, 6, -20},
      {P::UHSB, IDC_HSB_GAMMA, 150, 10, 150},
      {P::SHSB, IDC_HSB_HUE, 30, 7, 30},
      {P::SHSB, IDC_HSB_SATURATION, 200, 8, 200},
      {P::SHSB, IDC_HSB_CONTRAST, -20, 6, -20},
      {P::SHSB, IDC_HSB_GAMMA, 150, 10, 150},
      {P::SLs, IDC_LS_60HZ, 0, 14, 0},
      {P::SLs, IDC_LS_DC, 0, 14, 2},
      {P::SLs, IDC_LS_50HZ, 0, 14, 1},
      // One byte of bandwidth reaches the camera: 300 stays at 255.
      {P::Bps, IDC_SPEED_SLIDER, 300, 15, 255, 255},
      {P::Bps, IDC_SPEED_SLIDER, 120, 15, 120},
      {P::SMisc, IDC_SMISC_SHARPNESS, 7, 18, 7},
      {P::SMisc, IDC_SMISC_DENOISE, 4, 22, 4},
  };
  // Each case runs a complete open, drive and close, so the fake is described anew and no panel
  // state carries over to the next type.
  for (const Case& c : cases) {
    SCOPED_TRACE("device type " + std::to_string(c.type));
    ASSERT_TRUE(Open(Record(c.flags)));
    ASSERT_EQ(Pane()->Context().cameraKind, kCameraNetwork);
    ASSERT_EQ(Pane()->DeviceType(), c.type);
    std::vector<CameraPanel> shown = c.shown;
    shown.insert(shown.end(), common.begin(), common.end());
    for (CameraPanel p : shown) {
      EXPECT_GE(Pane()->GroupIndexOf(p), 2) << PanelInfo(p).className;
      Expand(p);
    }
    for (CameraPanel p : c.hidden) EXPECT_EQ(Pane()->GroupIndexOf(p), -1) << PanelInfo(p).className;

    // The order of the rows matters, because a check box click toggles what the row before left.
    // The exposure target is driven between switching auto exposure on and off, and the light
    // source rows go 0, 2, 1 from a default of 1, so each click is a real change.
    for (const Drive& d : drives) {
      // Absent panels have index -1 and are skipped, which lets one table serve all device types.
      if (Pane()->GroupIndexOf(d.panel) < 2) continue;
      SCOPED_TRACE(std::string(PanelInfo(d.panel).className) + " control " + std::to_string(d.control));
      CCameraBaseDlg* panel = Pane()->Panel(d.panel);
      wxWindow* control = panel->FindWindow(d.control);
      ASSERT_NE(control, nullptr);
      EXPECT_TRUE(control->IsEnabled());
      if (auto* slider = dynamic_cast<wxSlider*>(control)) {
        // A thumb drag: the camera gets every position, and the release
        // shows what it read back.
        DragSlider(slider, d.value);
        // The two differ when the camera cannot hold the dragged value: a bandwidth drag to 300
        // must end with the slider on 255.
        EXPECT_EQ(slider->GetValue(), d.shown < 0 ? d.value : d.shown);
      } else {
        Click(panel, d.control);
      }
      // For the UVC-style panel the second auto exposure click is checked through parameter 1,
      // which must be back at the record's default of 20000 instead of the time dragged before.
      EXPECT_EQ(Para(d.param), d.expected);
    }

    // One-push white balance answers by the camera's reports: the sliders
    // follow them.
    if (Pane()->GroupIndexOf(P::NetOnePushWB) >= 2) {
      // The drives left the temperature at 4000 and then pressed one-push. The report is delivered
      // by hand with the camera's present value, and the slider must move to 6503, the record's
      // default.
      main_->OnNetParaChanged(4, Para(4));
      EXPECT_EQ(Child<wxSlider>(Pane()->Panel(P::NetOnePushWB), IDC_WB_TEMP)->GetValue(), 6503);
    }
    if (Pane()->GroupIndexOf(P::NetOnePushGainWB) >= 2) {
      // Red was driven to 20 before the one-push click, so a slider at 0 proves that it followed
      // the report.
      main_->OnNetParaChanged(19, Para(19));
      EXPECT_EQ(Child<wxSlider>(Pane()->Panel(P::NetOnePushGainWB), IDC_WB_RED)->GetValue(), 0);
    }

    // The picture: exposure and gain scale it, brightness shifts it.
    const bool uvc = c.type == 4;
    CCameraBaseDlg* exposure = Pane()->Panel(uvc ? P::SExposure : P::UExposure);
    CCameraBaseDlg* colour = Pane()->Panel(uvc ? P::SHSB : P::UHSB);
    auto* time = Child<wxSlider>(exposure, IDC_EXPO_TIME);
    auto* gain = Child<wxSlider>(exposure, IDC_EXPO_GAIN);
    auto* brightness = Child<wxSlider>(colour, IDC_HSB_BRIGHTNESS);
    ASSERT_TRUE(time && gain && brightness);
    ASSERT_TRUE(time->IsEnabled()) << "auto exposure is off again";
    // The drives left gain at 250 and the long exposure time. Everything goes to a neutral base
    // first, so that each later step changes one factor only.
    MoveSlider(gain, 100);
    MoveSlider(brightness, 0);
    MoveSlider(time, shortPos);
    ASSERT_EQ(Para(1), shortTime);
    const Rgb dim = Pixel(0.6, 0.5);
    MoveSlider(time, longPos);
    const Rgb longer = Pixel(0.6, 0.5);
    // The expected brightness uses the real ratio of the two times, close to 2: a green of 60
    // should become about 120. The margin of 4 covers rounding, and the picture must stay below
    // 255 for the ratio to show.
    EXPECT_NEAR(longer.g, dim.g * double(longTime) / shortTime, 4) << "dim " << dim.g;
    // The time goes back to the short one so that the doubling below comes from the gain alone,
    // 100 to 200 percent.
    MoveSlider(time, shortPos);
    MoveSlider(gain, 200);
    EXPECT_NEAR(Pixel(0.6, 0.5).g, dim.g * 2, 4) << "dim " << dim.g;
    MoveSlider(gain, 100);
    MoveSlider(brightness, 40);
    EXPECT_EQ(Para(9), 40);
    // Brightness is added, not multiplied: a green of 60 becomes 100 at 40.
    EXPECT_NEAR(Pixel(0.6, 0.5).g, dim.g + 40, 3);
    MoveSlider(brightness, 0);

    // Flip, grey and negative are the camera's own.
    const Rgb bar = Pixel(0.05, 0.5);
    EXPECT_GT(bar.r, bar.g + 60) << "the red bar on the left";
    Click(Pane()->Panel(P::Flip), IDC_FLIP_HORIZONTAL);
    EXPECT_EQ(Switch(0), 1);
    // The same place is sampled again; after mirroring it shows what stood at 0.95, where red and
    // green are equal.
    const Rgb flipped = Pixel(0.05, 0.5);
    EXPECT_NEAR(flipped.r, flipped.g, 3) << "the ramp's end now on the left";
    EXPECT_GT(Pixel(0.95, 0.5).r, Pixel(0.95, 0.5).g + 60);
    // The flip must be undone before the grey check. Otherwise the sample at 0.05 would still fall
    // on the colourless ramp and pass without grey mode working.
    Click(Pane()->Panel(P::Flip), IDC_FLIP_HORIZONTAL);
    Click(Pane()->Panel(P::Mode), IDC_MODE_GRAY);
    EXPECT_EQ(Switch(2), 1);
    const Rgb grey = Pixel(0.05, 0.5);
    EXPECT_NEAR(grey.r, grey.g, 3);
    Click(Pane()->Panel(P::Mode), IDC_MODE_COLOR);
    EXPECT_EQ(Switch(2), 0);
    // The negative switch sits in a different panel, under a different id, depending on the device
    // type, so both are chosen together.
    const bool umisc = Pane()->GroupIndexOf(P::UMisc) >= 2;
    CCameraBaseDlg* misc = Pane()->Panel(umisc ? P::UMisc : P::SMisc);
    const int negativeId = umisc ? int(IDC_MISC_NEGATIVE) : int(IDC_SMISC_NEGATIVE);
    const Rgb plain = Pixel(0.6, 0.5);
    Click(misc, negativeId);
    EXPECT_EQ(Switch(3), 1);
    // Each channel is mirrored about the byte range, so 60 turns into 195.
    EXPECT_NEAR(Pixel(0.6, 0.5).g, 255 - plain.g, 3);
    Click(misc, negativeId);

    const std::string name = "camera_sidebar_microscopy_type" + std::to_string(c.type);
    cxtest::ShowOnlyGroup(Pane(), Pane()->GroupIndexOf(uvc ? P::SExposure : P::UExposure));
    PumpEvents();
    cxtest::SaveScreenshot(main_, name + "_exposure");
    // By the case table each type shows one of these five panels, so the "_wb" name is written
    // once per type.
    for (CameraPanel p : {P::NetOnePushWB, P::NetCheckWB, P::SWB, P::NetOnePushGainWB, P::NetCheckGainWB}) {
      if (Pane()->GroupIndexOf(p) < 2) continue;
      cxtest::ShowOnlyGroup(Pane(), Pane()->GroupIndexOf(p));
      PumpEvents();
      cxtest::SaveScreenshot(main_, name + "_wb");
    }
    Close();
  }
}

// What a network camera reports while the user drags a slider waits for
// the release; the gain panels of a camera lacking green leave it alone.
TEST_F(NetworkPaneTest, ReportsWaitForTheDragAndAMissingGainIsLeftAlone) {
  NetCameraRecord record = Record(0x40);
  record.params[20].unsupported = 1;
  ASSERT_TRUE(Open(record));
  ASSERT_EQ(Pane()->DeviceType(), 6);
  auto* gains = dynamic_cast<CCameraNetGainWBDlg*>(Pane()->Panel(CameraPanel::NetOnePushGainWB));
  ASSERT_NE(gains, nullptr);
  // Index 1 is the green gain, whose parameter 20 was withdrawn above.
  EXPECT_FALSE(gains->Available(1));
  EXPECT_FALSE(Child<wxSlider>(gains, IDC_WB_GREEN)->IsEnabled());
  auto* red = Child<wxSlider>(gains, IDC_WB_RED);
  ASSERT_TRUE(red->IsEnabled());
  Click(gains, IDC_WB_DEFAULTS);
  EXPECT_EQ(Para(19), 0);
  // The fake gives no value for a parameter that is not offered, so Para() returns its own
  // starting value.
  EXPECT_EQ(Para(20), -9999) << "green is not offered and not written";

  struct Step {
    const char* what;
    std::function<void()> act;
    int report;
    int shown;
  };
  // Each step acts on the slider and then delivers a report for red. 33 and 34 arrive with the
  // thumb held and must not move it from 0 and 12; 35 comes after the release and must be shown.
  const Step steps[] = {
      {"thumb taken", [&] { cxtest::ScrollSlider(red, wxEVT_SCROLL_THUMBTRACK); }, 33, 0},
      {"moved", [&] { MoveSlider(red, 12); }, 34, 12},
      {"let go: the camera's value", [&] { cxtest::ScrollSlider(red, wxEVT_SCROLL_THUMBRELEASE); }, 35, 35},
  };
  for (const Step& s : steps) {
    s.act();
    main_->OnNetParaChanged(19, s.report);
    EXPECT_EQ(red->GetValue(), s.shown) << s.what;
  }
  // The reports were handed straight to the main frame and never set on the camera, so it still
  // holds the dragged position.
  EXPECT_EQ(Para(19), 12) << "the drag wrote its position";
}

// A UVC-style camera that answers no read (the plain fake camera answers
// every parameter read with E_NOTIMPL): attaching it again leaves what the
// user last set on the sliders instead of showing values it never gave.
TEST_F(NetworkPaneTest, AUvcCameraThatAnswersNoReadKeepsWhatTheSlidersShowed) {
  wxFrame frame(nullptr, wxID_ANY, "uvc");
  CameraContext context;
  int token = 0;
  context.cameraKind = kCameraNetwork;
  // Any non-null address serves to mark a camera as present; no camera is opened in this test. The
  // panels take their ranges from the record set below.
  context.cameraObject = &token;
  context.netRecord = Record(NETCAM_FLAG_UVC);
  // The panels are children of the frame, which deletes them when it goes out of scope, so there
  // is no delete here.
  auto* hsb = new CCameraSHSBDlg(&frame, context, nullptr);
  hsb->CreateStep();
  auto* exposure = new CCameraSExposureDlg(&frame, context, nullptr);
  exposure->CreateStep();
  struct Case {
    CCameraBaseDlg* panel;
    int slider;
    int position;
  };
  // The hue, gamma and gain positions differ from the record's defaults of 0, 100 and 100, so a
  // panel that fell back to defaults on attaching would be caught.
  const Case cases[] = {{hsb, IDC_HSB_HUE, 50},
                        {hsb, IDC_HSB_GAMMA, 150},
                        {exposure, IDC_EXPO_TIME, 900},
                        {exposure, IDC_EXPO_GAIN, 300}};
  for (const Case& c : cases) {
    auto* slider = Child<wxSlider>(c.panel, c.slider);
    ASSERT_TRUE(slider && slider->IsEnabled()) << c.slider;
    MoveSlider(slider, c.position);
  }
  hsb->OnCameraAttach();
  exposure->OnCameraAttach();
  for (const Case& c : cases) EXPECT_EQ(Child<wxSlider>(c.panel, c.slider)->GetValue(), c.position) << c.slider;
  // CurrentExposure() gives a time, not a slider position, so 900 is converted with the record's
  // exposure range before comparing.
  EXPECT_EQ(exposure->CurrentExposure(), int(SliderToExposure(900, 100, 2000000)));
}
