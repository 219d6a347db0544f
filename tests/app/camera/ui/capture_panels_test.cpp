// The side bar's capture panels under Xvfb. With stand-in cameras that have
// the model flags no simulated model has: the cooling panel's target entry
// in both units and its refusals, the trigger panel's runs, watchdog,
// exposure fields and count checks. With the simulated camera through the
// live window: the live size switches, a still size other than the
// preview's gives Capture Image a still of that size, ROI Apply and
// Defaults, a 10-frame dark field with progress, Enable, export and import,
// and a damaged file's error box. The simulated trigger camera (DuskoA)
// under software triggering with its sequence options, RAW stills read
// back from their DNG and FITS files, and the preferences' temperature unit
// reaching the cooling panel.
#include <gtest/gtest.h>
#include <tiffio.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/modalhook.h>
#include <wx/propgrid/propgrid.h>
#include <wx/radiobut.h>
#include <wx/spinbutt.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/services/capture_settings.h"
#include "app/camera/engine/camera_icons.h"
#include "app/camera/engine/trigger_runs.h"
#include "app/camera/ui/camera_pane.h"
#include "app/camera/ui/camera_profile.h"
#include "app/camera/ui/capture_naming_dialogs.h"
#include "app/camera/ui/cooling_panel.h"
#include "app/analysis/ui/histogram_graph.h"
#include "app/camera/ui/levels_panel.h"
#include "app/camera/ui/resolution_panels.h"
#include "app/camera/ui/trigger_panel.h"
#include "app/camera/ui/video_overlay_pages.h"
#include "app/camera/ui/video_panels.h"
#include "app/controls/colour_controls.h"
#include "app/services/sdk_libraries.h"
#include "app/services/capture_mode.h"
#include "app/controls/frame_bars.h"
#include "app/controls/buddy_spin.h"
#include "app/shell/ui/main_frame_live.h"
#include "app/shell/ui/preference_pages.h"
#include "app/shell/ui/preferences_sheet.h"
#include "app/view/ui/live_frame.h"
#include "app/view/ui/scope_frame.h"
#include "platform/framix/framix.h"
#include "platform/paths/paths.h"
#include "tests/app/camera/ui/side_bar_support.h"
#include "platform/ui/message_box.h"
#include "support/gui_support.h"
#include "support/scoped_translation.h"
#include "support/spin_click.h"
#include "tests/app/camera/ui/null_camera.h"
#include "tests/app/view/ui/live_test_frame.h"
#include "tests/support/wait_scale.h"

// Our Windows types (included above) already declare LONGLONG, as CFITSIO
// would.
#define LONGLONG_TYPE
#include <fitsio.h>

namespace {

using cxtest::PumpEvents;
using cxtest::PumpUntil;
using namespace std::chrono_literals;

using cxtest::Child;

// Sends the click through the event chain in one synchronous call, so its effects are there for
// the caller's next line without pumping. ProcessEvent does not ask whether the window is enabled,
// so without the check a greyed button would be "pressed" all the same. A failed ASSERT leaves
// this helper, not the test that called it.
void Click(wxButton* button) {
  ASSERT_TRUE(button->IsEnabled()) << button->GetName();
  wxCommandEvent event(wxEVT_BUTTON, button->GetId());
  event.SetEventObject(button);
  button->GetEventHandler()->ProcessEvent(event);
}

// Setting a radio button's value from code raises no event in wxWidgets, so the event a user's
// click would give is sent by hand. The value is set first, because a handler may read the button
// rather than the event.
void Pick(wxRadioButton* radio) {
  radio->SetValue(true);
  wxCommandEvent event(wxEVT_RADIOBUTTON, radio->GetId());
  event.SetEventObject(radio);
  radio->GetEventHandler()->ProcessEvent(event);
}

// SetSelection is silent as well. The item goes both into the control and into the event's int, so
// handlers that read either one see the same choice.
void Select(wxChoice* list, int item) {
  list->SetSelection(item);
  wxCommandEvent event(wxEVT_CHOICE, list->GetId());
  event.SetInt(item);
  event.SetEventObject(list);
  list->GetEventHandler()->ProcessEvent(event);
}

// Same order as for the radio buttons: the box is changed first, then the event is delivered with
// 1 or 0 as its int.
void SetCheck(wxCheckBox* box, bool on) {
  box->SetValue(on);
  wxCommandEvent event(wxEVT_CHECKBOX, box->GetId());
  event.SetInt(on ? 1 : 0);
  event.SetEventObject(box);
  box->GetEventHandler()->ProcessEvent(event);
}

// Mean level of the middle of what a window shows.
double ScreenMean(wxWindow* win) {
  // Repaints what is already invalid at once, and the pump then handles queued work that may paint
  // again. Without both, the pixels read below could be those of an earlier state.
  win->Update();
  PumpEvents();
  const wxSize size = win->GetClientSize();
  // The middle half in each direction: a client area of 400 x 300 gives a rectangle of 200 x 150
  // at (100, 75). This keeps borders and whatever sits at the edges out of the mean.
  const wxRect r(size.x / 4, size.y / 4, size.x / 2, size.y / 2);
  // A window too small for a middle part reads as black. It also keeps a zero size away from the
  // bitmap and from the division at the end.
  if (r.width <= 0 || r.height <= 0) return 0;
  wxBitmap bmp(r.width, r.height, 24);
  {
    // The inner block ends the life of the memory DC before the bitmap is converted; while a DC
    // still holds a bitmap selected, its contents should not be read.
    wxClientDC src(win);
    wxMemoryDC dst(bmp);
    dst.Blit(0, 0, r.width, r.height, &src, r.x, r.y);
  }
  const wxImage img = bmp.ConvertToImage();
  double sum = 0;
  const unsigned char* p = img.GetData();
  // Red, green and blue bytes are summed alike, so the result is one mean level from 0 to 255 over
  // the three channels.
  for (int i = 0; i < r.width * r.height * 3; ++i) sum += p[i];
  return sum / (double(r.width) * r.height * 3);
}

// The value-initialised record leaves the fields not set here at zero. The two sizes are the same
// that FakeTriggerCamera reports from get_Resolution, so record and camera agree for the trigger
// tests.
CameraModelRecord Model(const char16_t* name, uint32_t flags) {
  CameraModelRecord m{};
  m.name = name;
  m.flags = flags;
  m.maxSpeed = 1;
  m.previewCount = 2;
  m.res[0][0] = 1280;
  m.res[0][1] = 960;
  m.res[1][0] = 640;
  m.res[1][1] = 480;
  return m;
}

// A cooled camera reduced to its state: switch, target and fan speed are plain members that a test
// can set or read behind the panel's back. Temperatures are in tenths of a degree Celsius, so the
// initial -100 is -10.0 °C.
struct FakeCoolCamera : cxtest::NullCamera {
  int tecOn = 1;
  int target = -100;
  uint16_t fan = 1;
  // Counts the writes apart from the value, because writing the same target again would leave the
  // value unchanged and hide a write that should not have happened.
  int targetWrites = 0;
  HRESULT get_TecEnable(int* e) override {
    *e = tecOn;
    return S_OK;
  }
  HRESULT put_TecEnable(int e) override {
    tecOn = e;
    return S_OK;
  }
  HRESULT get_TecTarget(int* t) override {
    *t = target;
    return S_OK;
  }
  HRESULT put_TecTarget(int t) override {
    target = t;
    ++targetWrites;
    return S_OK;
  }
  HRESULT get_FanSpeed(uint16_t* s) override {
    *s = fan;
    return S_OK;
  }
  HRESULT put_FanSpeed(int s) override {
    fan = static_cast<uint16_t>(s);
    return S_OK;
  }
  // The highest fan speed comes back in the HRESULT itself: a positive return is the value 3, not
  // an error.
  HRESULT get_FanMaxSpeed() override { return 3; }
};

// The two exposure times of a trigger camera.
struct FakeInternal : IVexolarInternal {
  // Microseconds, indexed by mode: [0] for free-running video, [1] for triggered frames. The
  // different starting values, 10 ms and 500 ms, show which of the two a reader has taken.
  uint32_t times[2] = {10000, 500000};
  // Counts writes to the triggered time alone, so a write to the video time does not disturb the
  // tests that compare this number.
  int triggerWrites = 0;
  HRESULT QueryInterface(const GUID&, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT get_StreamState() override { return E_NOTIMPL; }
  HRESULT get_MaxFrameRate() override { return E_NOTIMPL; }
  HRESULT get_MaxFrameRateAt(unsigned) override { return E_NOTIMPL; }
  HRESULT GetHistogramEx(VexolarHistogramCallback, void*, int) override { return E_NOTIMPL; }
  // A non-zero trigger selects the second slot, and no range is checked here. An out-of-range time
  // that reaches the camera therefore shows up in the test instead of being refused.
  HRESULT put_ModeExpoTime(int trigger, uint32_t us) override {
    times[trigger ? 1 : 0] = us;
    if (trigger) ++triggerWrites;
    return S_OK;
  }
  HRESULT get_ModeExpoTime(int trigger, uint32_t* us) override {
    *us = times[trigger ? 1 : 0];
    return S_OK;
  }
};

// A trigger camera that delivers no frames by itself. It logs the triggers it is sent, and the
// test plays the frames by calling the panel's OnTriggerFrame, which makes runs deterministic.
struct FakeTriggerCamera : cxtest::NullCamera {
  FakeInternal internal;
  std::vector<int> triggers;  // every Trigger(count), 0 included
  // The last value written to option 11, which the tests compare with the panel's trigger mode.
  // The initial -1 is none of the modes 0, 1 and 2, so a mode that was not written cannot pass as
  // video.
  int option11 = -1;
  // Offers the exposure-time interface next to the camera's own. The pointer is handed out without
  // AddRef, which is harmless because FakeInternal keeps no count. Other interfaces give a null
  // pointer and E_NOINTERFACE.
  HRESULT QueryInterface(const GUID& iid, void** out) override {
    if (iid == IID_IVexolarInternal) {
      *out = &internal;
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT Trigger(uint16_t count) override {
    triggers.push_back(count);
    return S_OK;
  }
  HRESULT put_Option(uint32_t option, int value) override {
    if (option == 11) option11 = value;
    return S_OK;
  }
  // The limits the panel's range message is tested against: 100 µs to 300 s. An entry of 0 is
  // below them and one of 9 minutes, 540 s, above.
  HRESULT get_ExpTimeRange(uint32_t* mn, uint32_t* mx, uint32_t* df) override {
    *mn = 100;
    *mx = 300000000;  // 300 s: minutes, no hours
    *df = 10000;
    return S_OK;
  }
  HRESULT get_ExpoAGainRange(uint16_t* mn, uint16_t* mx, uint16_t* df) override {
    *mn = 100;
    *mx = 500;
    *df = 100;
    return S_OK;
  }
  // Reads the video slot, so a change to the triggered time does not show through this call.
  HRESULT get_ExpoTime(uint32_t* us) override {
    *us = internal.times[0];
    return S_OK;
  }
  HRESULT get_ExpoTimeRounded(uint32_t* us) override {
    *us = internal.times[0];
    return S_OK;
  }
  // The number of sizes is the return value; get_Resolution refuses an index above 1 to match it.
  HRESULT get_ResolutionNumber() override { return 2; }
  HRESULT get_Resolution(unsigned i, int* w, int* h) override {
    if (i > 1) return E_INVALIDARG;
    *w = i ? 640 : 1280;
    *h = i ? 480 : 960;
    return S_OK;
  }
  HRESULT get_eSize(unsigned* i) override {
    *i = 0;
    return S_OK;
  }
  // Number of Trigger calls that ask for frames. Entries of 0 are left out: the log {1, 1, 0}
  // gives 2. Tests that want to prove that nothing at all was sent look at the log itself.
  int Sent() const {
    int n = 0;
    for (int c : triggers) n += c != 0;
    return n;
  }
};

// A camera whose histogram requests, chrome callbacks and level range the
// test reads back.
struct FakeLevelsInternal : FakeInternal {
  // The requested histogram modes in order. The last entry is the request in force, and the
  // history lets a test see that a request was made at all.
  std::vector<int> modes;
  HRESULT GetHistogramEx(VexolarHistogramCallback, void*, int mode) override {
    modes.push_back(mode);
    return S_OK;
  }
};

// Four level channels with their limits, the stored chrome callback and a count of automatic runs.
// The panel works on the same arrays the test reads, so a change to the wrong channel is visible.
struct FakeLevelsCamera : cxtest::NullCamera {
  FakeLevelsInternal internal;
  uint16_t lows[4] = {0, 0, 0, 0};
  uint16_t highs[4] = {255, 255, 255, 255};
  VexolarChromeCallback chrome = nullptr;
  void* chromeContext = nullptr;
  int autoCalls = 0;
  HRESULT QueryInterface(const GUID& iid, void** out) override {
    if (iid == IID_IVexolarInternal) {
      *out = &internal;
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT get_LevelRange(uint16_t low[4], uint16_t high[4]) override {
    std::copy(lows, lows + 4, low);
    std::copy(highs, highs + 4, high);
    return S_OK;
  }
  HRESULT put_LevelRange(uint16_t low[4], uint16_t high[4]) override {
    std::copy(low, low + 4, lows);
    std::copy(high, high + 4, highs);
    return S_OK;
  }
  HRESULT LevelRangeAuto() override {
    ++autoCalls;
    // Both assignments belong to the loop body, joined by the comma operator. The odd limits 16
    // and 235 differ from the defaults 0 and 255, so fields that show them must have read the
    // camera again.
    for (int i = 0; i < 4; ++i) lows[i] = 16, highs[i] = 235;
    return S_OK;
  }
  HRESULT get_Chrome(int* grey) override {
    *grey = 0;
    return S_OK;
  }
  // Keeps the last callback and its context; a detach that clears the callback leaves a null here,
  // which is what the levels test looks for.
  HRESULT put_ChromeCallback(VexolarChromeCallback fn, void* ctx) override {
    chrome = fn;
    chromeContext = ctx;
    return S_OK;
  }
};

// Time in milliseconds under the test's control. It is an unsigned 32-bit count, so adding to a
// value near the top wraps to a small one as a real tick count does.
uint32_t fakeClock = 1000;
uint32_t FakeClock() { return fakeClock; }

class CapturePanelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VEXOLAR_SIM", sim_, 1);
    InstallLiveWindows();
    InstallCameraPane();
    // Hooks and file choosers are process-wide. They are cleared here as well as in TearDown, so
    // what one test installs does not answer for another.
    TheLiveHooks() = LiveHooks{};
    SetDarkFieldFileChooser(nullptr);
    main_ = new CMainFrame;
    // The counter gives each main frame of this process its own name: CapturePanelsTest0,
    // CapturePanelsTest1 and so on.
    static int key = 0;
    // A fatal failure in SetUp skips the test body, but TearDown still runs, so TearDown must cope
    // with a half-built fixture.
    ASSERT_TRUE(
        cxtest::LoadLiveTestMainFrame(main_, "CapturePanelsTest" + std::to_string(key++), astronomy_, &engineResult_));
    ASSERT_TRUE(main_->ShowPane(kCameraPaneId));
    PumpEvents();
    // The library is loaded into the process once; later tests find the module set and skip this.
    // If the executable's folder cannot be found, the current directory is tried.
    if (!TheSdkLibraries().vexolar.module) {
      std::string missing;
      const std::filesystem::path exeDir = paths::ExecutableDir().value_or(std::filesystem::path("."));
      ASSERT_TRUE(LoadSdkLibraries(exeDir, "libvexolar.so", "libcx_fake_netcam.so", TheSdkLibraries(), &missing))
          << missing;
    }
  }
  void TearDown() override {
    if (Pane() && fakeAttached_) Pane()->AttachCamera(0, nullptr, 0, false, nullptr);
    // Removes the fake clock before the frame is closed, so what runs during the close does not
    // see a clock that stands still.
    SetTickCountSource(nullptr);
    SetDarkFieldFileChooser(nullptr);
    TheLiveHooks() = LiveHooks{};
    cxtest::CloseLiveTestMainFrame(main_);
  }

  // Null when there is no live frame or it is of another type; the callers check for that.
  CScopeFrame* Live() const { return dynamic_cast<CScopeFrame*>(main_->liveFrame); }
  CCameraPane* Pane() const { return main_ ? dynamic_cast<CCameraPane*>(main_->FindPane(kCameraPaneId)) : nullptr; }
  template <typename T>
  T* PanelOf(CameraPanel p) const {
    // A panel of another type than asked for gives null rather than a wrong pointer, but the pane
    // itself must exist.
    return dynamic_cast<T*>(Pane()->Panel(p));
  }

  void AttachFake(IVexolar* camera, const CameraModelRecord& model) {
    model_ = model;
    Pane()->AttachCamera(0, camera, 1, false, &model_);
    fakeAttached_ = true;
    PumpEvents();
  }

  // Opens a panel's group and leaves an open one alone: ToggleGroup would otherwise close it. An
  // index below 1 means that the attached camera does not show the panel where it can be expanded,
  // and the test fails here.
  void Expand(CameraPanel panel) {
    const int index = Pane()->GroupIndexOf(panel);
    ASSERT_GE(index, 1);
    if (Pane()->IsGroupCollapsed(index)) Pane()->ToggleGroup(index);
    PumpEvents();
  }

  // Opens the first listed camera with its menu command and waits up to 5 seconds for a capture
  // session. The result may be null or have no session, so callers check the frame first and skip
  // the test when there is no capture handle.
  CScopeFrame* OpenFirstCamera() {
    wxCommandEvent pick(wxEVT_MENU, kCameraListFirstCommand);
    main_->GetEventHandler()->ProcessEvent(pick);
    PumpUntil([&] { return Live() && Live()->live && Live()->live->captureHandle; }, 5000ms);
    return Live();
  }
  // Waits until that many more frames have been painted, counted from now: with 7 painted and 3
  // asked for, it returns once the count reaches 10. Frames painted before the call do not count.
  // It needs a live session and gives false after 20 seconds.
  bool WaitFrames(int frames) {
    FramixFrameStats stats{};
    if (!framix_get_stats(Live()->live->captureHandle, &stats)) return false;
    const uint64_t start = stats.painted;
    return PumpUntil(
        [&] { return framix_get_stats(Live()->live->captureHandle, &stats) && stats.painted >= start + frames; },
        20000ms);
  }
  size_t DocumentCount() const { return main_->GetNotebook()->GetPageCount(); }
  // Takes the page at the end of the notebook, which must have at least one page. A page that is
  // not a picture window gives null.
  CScopeFrame* LastDocument() const {
    return dynamic_cast<CScopeFrame*>(main_->GetNotebook()->GetPage(DocumentCount() - 1));
  }

  // Detaches a stand-in camera that lives in a test body before it goes.
  struct DetachAtExit {
    CapturePanelsTest* test;
    // Declare it after the camera: locals are destroyed in reverse order, so the camera is then
    // still alive when the pane lets it go, also when an ASSERT leaves the test early. Clearing
    // the flag keeps TearDown from detaching a second time.
    ~DetachAtExit() {
      if (test->Pane() && test->fakeAttached_) test->Pane()->AttachCamera(0, nullptr, 0, false, nullptr);
      test->fakeAttached_ = false;
    }
  };

  // The simulated cameras listed (the first one is opened) and the edition.
  const char* sim_ = "6510";
  bool astronomy_ = false;
  CMainFrame* main_ = nullptr;
  // Stays -1 until the main frame's loading stores the engine's result, so a test that needs the
  // engine cannot mistake "not loaded" for S_OK.
  long engineResult_ = -1;
  bool fakeAttached_ = false;
  CameraModelRecord model_{};
};

}  // namespace

// ---------------------------------------------------------------------------
// Cooling

TEST_F(CapturePanelsTest, CoolingTargetInBothUnitsAndItsRefusals) {
  FakeCoolCamera cam;
  DetachAtExit detach{this};
  AttachFake(&cam, Model(u"CoolCam", 0x80 | VEXOLAR_FLAG_TEC | VEXOLAR_FLAG_FAN));
  ASSERT_EQ(Pane()->DeviceType(), kDeviceSdk);
  Expand(CameraPanel::Cool);
  auto* panel = PanelOf<CCameraCoolDlg>(CameraPanel::Cool);
  ASSERT_NE(panel, nullptr);
  auto* target = Child<wxTextCtrl>(panel, IDC_COOL_TARGET);
  auto* apply = Child<wxButton>(panel, IDC_COOL_APPLY);
  auto* on = Child<wxRadioButton>(panel, IDC_COOL_ON);
  auto* label = Child<wxStaticText>(panel, IDC_COOL_TARGET_LABEL);
  ASSERT_TRUE(target && apply && on && label);
  EXPECT_TRUE(on->GetValue());
  EXPECT_TRUE(target->IsEnabled());

  // The rows build on one another: a refused row repeats the target of the last accepted one.
  // -25.5 °C is stored as -255 tenths, and -22 °F is (-22 - 32) / 1.8 = -30.0 °C, stored as -300.
  // 86.1 °F is 30.06 °C and is expected to be taken as 300, while 87 °F, 30.56 °C, is refused. An
  // empty field gives no box and leaves the target alone.
  const struct {
    bool celsius;
    const char* text;
    int target;          // what the camera holds afterwards
    const char* box;     // a text the warning must hold, or null for none
  } cases[] = {
      {true, "-25.5", -255, nullptr},
      {true, " 12 ", 120, nullptr},
      {true, "31", 120, "30.0"},
      {true, "-30.5", 120, "-30.0"},
      {true, "12abc", 120, nullptr},  // the invalid-number box (checked by count below)
      {true, "12 13", 120, nullptr},
      {false, "-22", -300, nullptr},
      {false, "86.1", 300, nullptr},
      {false, "87", 300, "86.0"},
      {false, "", 300, nullptr},
  };
  for (const auto& c : cases) {
    // The unit lives in the profile and the panel takes it over when told to, so writing the
    // setting without the call after it would leave the old unit in the label and in the
    // conversion.
    CameraProfile().WriteInt("Settings", "Centigrade", c.celsius ? 1 : 0);
    panel->UpdateTemperatureUnit();
    EXPECT_TRUE(label->GetLabel().Contains(c.celsius ? "C)" : "F)")) << label->GetLabel();
    MessageBoxTestHook boxes;
    target->SetValue(wxString::FromUTF8(c.text));
    const int writes = cam.targetWrites;
    // Setting the text may leave Apply greyed, and the click helper would fail on a greyed button.
    // The entry is then applied directly, so the row is tried in either case.
    if (apply->IsEnabled()) Click(apply);
    else panel->ApplyTarget();
    EXPECT_EQ(cam.target, c.target) << c.text;
    // The malformed numbers have no expected text in the table, so they are named here; for them
    // the number and the kind of boxes are checked, not the wording.
    const bool refused = c.box || std::string(c.text) == "12abc" || std::string(c.text) == "12 13";
    EXPECT_EQ(boxes.Calls().size(), refused ? 1u : 0u) << c.text;
    if (refused) {
      EXPECT_EQ(cam.targetWrites, writes) << c.text << ": nothing written";
      // The mask 0xF0 keeps the icon bits of the Windows message-box style and drops the button
      // bits.
      EXPECT_EQ(boxes.Calls()[0].style & 0xF0, MB_ICONWARNING);
    }
    if (c.box && !boxes.Calls().empty()) {
      EXPECT_NE(boxes.Calls()[0].text.find(c.box), std::string::npos) << c.text;
    }
    EXPECT_FALSE(apply->IsEnabled()) << "Apply is done after every try";
  }
  {
    // A translation whose codes do not take the limits: the English text
    // gives them.
    cxtest::ScopedTranslation translation("ids_tecoutofrange\tZiel zwischen %d und %d\n");
    CameraProfile().WriteInt("Settings", "Centigrade", 1);
    panel->UpdateTemperatureUnit();
    MessageBoxTestHook boxes;
    target->SetValue("31");
    panel->ApplyTarget();
    ASSERT_EQ(boxes.Calls().size(), 1u);
    EXPECT_NE(boxes.Calls()[0].text.find("-30.0 and 30.0"), std::string::npos) << boxes.Calls()[0].text;
  }
  // The shown target follows the unit: -300 tenths are -22.0 °F and -30.0 °C.
  cam.target = -300;
  // The new target was put into the camera without the panel knowing, so the right text can only
  // come from the panel reading the camera again when the unit is refreshed.
  CameraProfile().WriteInt("Settings", "Centigrade", 0);
  panel->UpdateTemperatureUnit();
  EXPECT_EQ(target->GetValue(), "-22.0");
  CameraProfile().WriteInt("Settings", "Centigrade", 1);
  panel->UpdateTemperatureUnit();
  EXPECT_EQ(target->GetValue(), "-30.0");
  cxtest::SaveScreenshot(Pane(), "capture_panels_cooling");

  // Off switches the cooler and the target field off.
  Pick(Child<wxRadioButton>(panel, IDC_COOL_OFF));
  EXPECT_EQ(cam.tecOn, 0);
  EXPECT_FALSE(target->IsEnabled());
}

TEST_F(CapturePanelsTest, CooledCameraWithoutSwitchShowsOnButLocksTheControls) {
  FakeCoolCamera cam;
  DetachAtExit detach{this};
  AttachFake(&cam, Model(u"FixedCool", 0x80));
  auto* panel = PanelOf<CCameraCoolDlg>(CameraPanel::Cool);
  auto* on = Child<wxRadioButton>(panel, IDC_COOL_ON);
  auto* off = Child<wxRadioButton>(panel, IDC_COOL_OFF);
  auto* target = Child<wxTextCtrl>(panel, IDC_COOL_TARGET);
  EXPECT_TRUE(on->GetValue());
  EXPECT_FALSE(on->IsEnabled());
  EXPECT_FALSE(off->IsEnabled());
  EXPECT_FALSE(target->IsEnabled());
  EXPECT_TRUE(target->GetValue().empty());
  EXPECT_FALSE(Child<wxWindow>(panel, IDC_COOL_FAN)->IsEnabled());
}

// ---------------------------------------------------------------------------
// Trigger

class TriggerPanelTest : public CapturePanelsTest {
 protected:
  // Attaches the fixture's camera as a trigger device and opens the panel. The checks are EXPECT
  // because a fatal ASSERT cannot be used in a function that returns a value; callers assert on
  // the pointer instead.
  CCameraTriggerDlg* Attach(uint32_t flags) {
    AttachFake(&cam_, Model(u"TrigCam", flags));
    EXPECT_EQ(Pane()->DeviceType(), kDeviceTrigger);
    EXPECT_EQ(Pane()->GroupIndexOf(CameraPanel::Trigger), 1);
    Expand(CameraPanel::Trigger);
    auto* panel = PanelOf<CCameraTriggerDlg>(CameraPanel::Trigger);
    // The live window's clock, which the runs and the watchdog read.
    SetTickCountSource(&FakeClock);
    return panel;
  }
  void EnterTrigger(CCameraTriggerDlg* panel) { Pick(Child<wxRadioButton>(panel, IDC_TRG_TRIGGER)); }
  // ChangeValue sends no text event, so the four fields can be filled one after another without
  // the exposure being checked or written at a half-entered state. The run that starts afterwards
  // reads them together.
  void SetFields(CCameraTriggerDlg* panel, const char* m, const char* s, const char* ms, const char* us) {
    Child<wxTextCtrl>(panel, IDC_TRG_MINUTES)->ChangeValue(m);
    Child<wxTextCtrl>(panel, IDC_TRG_SECONDS)->ChangeValue(s);
    Child<wxTextCtrl>(panel, IDC_TRG_MILLIS)->ChangeValue(ms);
    Child<wxTextCtrl>(panel, IDC_TRG_MICROS)->ChangeValue(us);
  }
  // Being a member, it is still alive when TearDown detaches it, so these tests need no
  // DetachAtExit.
  FakeTriggerCamera cam_;
};

TEST_F(TriggerPanelTest, ThreeFrameSequenceSendsThreeTriggersAndClearsTheExposurePane) {
  CCameraTriggerDlg* panel = Attach(VEXOLAR_FLAG_TRIGGER_SOFTWARE);
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(TheTriggerPanel().mode, 0);
  EnterTrigger(panel);
  EXPECT_EQ(TheTriggerPanel().mode, kTriggerSoftware);
  EXPECT_EQ(cam_.option11, 1);
  auto* sequence = Child<wxButton>(panel, IDC_TRG_SEQUENCE);
  const wxString caption = sequence->GetLabel();
  // Sequence reads this field when it starts and stores the number in the profile, which the check
  // of SeqNum below relies on.
  Child<wxTextCtrl>(panel, IDC_TRG_COUNT)->ChangeValue("3");
  Click(sequence);
  EXPECT_EQ(TheTriggerPanel().state, kTriggerSequence);
  EXPECT_NE(sequence->GetLabel(), caption);
  EXPECT_FALSE(Child<wxButton>(panel, IDC_TRG_SINGLE)->IsEnabled());
  EXPECT_FALSE(Child<wxWindow>(panel, IDC_TRG_SECONDS)->IsEnabled()) << "fields locked during a run";
  EXPECT_EQ(CameraProfile().GetInt("CameraTrigger", "SeqNum", 0), 3);
  // Stands for the arrival of three frames. The count of 3 must turn into three Trigger calls, not
  // into one call for three frames, and the third frame ends the run by itself.
  for (int i = 0; i < 3; ++i) panel->OnTriggerFrame();
  EXPECT_EQ(cam_.Sent(), 3);
  EXPECT_EQ(TheTriggerPanel().state, kTriggerIdle);
  EXPECT_EQ(sequence->GetLabel(), caption);
  // The status bar or its exposure pane may be missing; the check applies where the pane is there.
  if (main_->StatusBar() && main_->StatusBar()->CommandToIndex(kPaneExposure) >= 0) {
    EXPECT_TRUE(main_->StatusBar()->GetPaneText(kPaneExposure).empty());
  }
  cxtest::SaveScreenshot(Pane(), "capture_panels_trigger");
}

TEST_F(TriggerPanelTest, StateTableThroughTheButtons) {
  struct Step {
    const char* what;
    uint32_t flags;
    int source;                   // trigger source list selection before "Trigger Mode"
    std::vector<int> buttons;     // control ids pressed after "Trigger Mode"
    // As numbers, the modes are 0 video, 1 software and 2 external; the states are 0 idle, 1
    // single, 2 loop and 4 sequence.
    uint8_t mode, state;
  };
  const uint32_t S = VEXOLAR_FLAG_TRIGGER_SOFTWARE, E = VEXOLAR_FLAG_TRIGGER_EXTERNAL,
                 O = VEXOLAR_FLAG_TRIGGER_SINGLE;
  // Pressing the button of a running run again stops it, so Single twice ends idle. With the
  // external source, entering trigger mode alone gives state 1, since the camera waits for an
  // outside signal, and Sequence arms it again rather than starting state 4.
  const Step steps[] = {
      {"software idle", S, 0, {}, 1, 0},
      {"single", S, 0, {IDC_TRG_SINGLE}, 1, 1},
      {"single stopped", S, 0, {IDC_TRG_SINGLE, IDC_TRG_SINGLE}, 1, 0},
      {"loop", S, 0, {IDC_TRG_LOOP}, 1, 2},
      {"loop stopped", S, 0, {IDC_TRG_LOOP, IDC_TRG_LOOP}, 1, 0},
      {"sequence", S, 0, {IDC_TRG_SEQUENCE}, 1, 4},
      {"back to video", S, 0, {IDC_TRG_LOOP, IDC_TRG_VIDEO}, 0, 0},
      {"external armed", S | E, 1, {}, 2, 1},
      {"external re-armed", S | E, 1, {IDC_TRG_SEQUENCE}, 2, 1},
      {"external single-frame camera", S | E | O, 1, {}, 2, 1},
      {"software source of an external camera", S | E, 0, {IDC_TRG_LOOP}, 1, 2},
  };
  for (const Step& s : steps) {
    // Taking the camera off and attaching it again with the row's flags starts each row from a
    // newly attached panel instead of from the run the last row left.
    if (fakeAttached_) Pane()->AttachCamera(0, nullptr, 0, false, nullptr);
    cam_.triggers.clear();
    CCameraTriggerDlg* panel = Attach(s.flags);
    ASSERT_NE(panel, nullptr);
    Child<wxTextCtrl>(panel, IDC_TRG_COUNT)->ChangeValue("2");
    auto* source = Child<wxChoice>(panel, IDC_TRG_SOURCE);
    // The source has to be chosen before trigger mode is entered, as the mode that is entered
    // depends on it. SetSelection sends no event, so nothing is switched at this point.
    source->SetSelection(s.source);
    EnterTrigger(panel);
    for (int id : s.buttons) {
      // Video is a radio button, the others are push buttons, and each kind needs its own event.
      if (id == IDC_TRG_VIDEO) Pick(Child<wxRadioButton>(panel, IDC_TRG_VIDEO));
      else Click(Child<wxButton>(panel, id));
    }
    EXPECT_EQ(TheTriggerPanel().mode, s.mode) << s.what;
    EXPECT_EQ(TheTriggerPanel().state, s.state) << s.what;
    // The panel's state and the camera must agree; a mode kept in the panel but not written to
    // option 11 would fail here.
    EXPECT_EQ(cam_.option11, s.mode) << s.what;
    // A camera that gives a single frame per external signal forces the count to 1, although 2 was
    // typed before, and locks both the count and Sequence.
    if (s.flags & O && s.mode == 2) {
      EXPECT_EQ(Child<wxTextCtrl>(panel, IDC_TRG_COUNT)->GetValue(), "1") << s.what;
      EXPECT_FALSE(Child<wxWindow>(panel, IDC_TRG_COUNT)->IsEnabled()) << s.what;
      EXPECT_FALSE(Child<wxWindow>(panel, IDC_TRG_SEQUENCE)->IsEnabled()) << s.what;
    }
  }
  // A camera without external triggering: the source list is locked on software.
  Pane()->AttachCamera(0, nullptr, 0, false, nullptr);
  CCameraTriggerDlg* panel = Attach(S);
  EXPECT_FALSE(Child<wxWindow>(panel, IDC_TRG_SOURCE)->IsEnabled());
}

TEST_F(TriggerPanelTest, WatchdogResendsALostTriggerAfterItsTimeout) {
  CCameraTriggerDlg* panel = Attach(VEXOLAR_FLAG_TRIGGER_SOFTWARE);
  ASSERT_NE(panel, nullptr);
  EnterTrigger(panel);
  // The timeout is the exposure plus a margin: 500 ms gives 2500, which is 2 s more, and 3 min 20
  // s, or 200000 ms, gives 204000, which is 4 s or 2 % more. The two rows cover a short and a long
  // exposure.
  const struct {
    const char *m, *s, *ms;
    uint32_t timeout;
  } cases[] = {{"0", "0", "500", 2500}, {"3", "20", "0", 204000}};
  for (const auto& c : cases) {
    SetFields(panel, c.m, c.s, c.ms, "0");
    // 256 ms before the 32-bit count overflows: after 2500 ms the clock reads 2244. A watchdog
    // that compared absolute times would go wrong here; the unsigned difference still gives 2500.
    fakeClock = 0xFFFFFF00u;  // the clock wraps during the wait
    Click(Child<wxButton>(panel, IDC_TRG_SINGLE));
    ASSERT_EQ(TheTriggerPanel().state, kTriggerSingle);
    const int sent = cam_.Sent();
    fakeClock += c.timeout;
    panel->OnWatchdog();
    EXPECT_EQ(cam_.Sent(), sent) << c.s << ": not late yet";
    // The limit itself still counts as in time; one millisecond more makes the trigger late. The
    // two calls pin the comparison from both sides.
    fakeClock += 1;
    panel->OnWatchdog();
    EXPECT_EQ(cam_.Sent(), sent + 1) << c.s;
    // The frame arrives at last and ends the single run, so the next row can start one from idle.
    panel->OnTriggerFrame();
    ASSERT_EQ(TheTriggerPanel().state, kTriggerIdle);
  }
}

TEST_F(TriggerPanelTest, FieldAndCountChecksShowTheirMessages) {
  CCameraTriggerDlg* panel = Attach(VEXOLAR_FLAG_TRIGGER_SOFTWARE);
  ASSERT_NE(panel, nullptr);
  EnterTrigger(panel);
  // Each row has one wrong entry and the part of the English message it must raise. The exposure
  // rows keep a valid count and the count rows a valid exposure of 1 s, so the box belongs to the
  // entry under test.
  const struct {
    const char *m, *s, *ms, *us, *count;
    int button;
    const char* key;  // the English text the box shows, in part
  } cases[] = {
      {"0", "1x", "0", "0", "1", IDC_TRG_SINGLE, "not a valid number"},
      {"0", "-1", "0", "0", "1", IDC_TRG_SINGLE, "not a valid number"},
      {"0", "0", "0", "0", "1", IDC_TRG_SINGLE, "must lie between"},  // 0 is below the minimum
      {"9", "0", "0", "0", "1", IDC_TRG_LOOP, "must lie between"},    // 540 s is above 300 s
      {"0", "1", "0", "0", "0", IDC_TRG_SEQUENCE, "between 1 and 65534"},
      {"0", "1", "0", "0", "65535", IDC_TRG_SEQUENCE, "between 1 and 65534"},
      {"0", "1", "0", "0", "abc", IDC_TRG_SEQUENCE, "integer"},
  };
  for (const auto& c : cases) {
    SetFields(panel, c.m, c.s, c.ms, c.us);
    Child<wxTextCtrl>(panel, IDC_TRG_COUNT)->ChangeValue(c.count);
    MessageBoxTestHook boxes;
    // Emptied before the click so that the check below covers even a Trigger(0), which Sent()
    // would pass over.
    cam_.triggers.clear();
    Click(Child<wxButton>(panel, c.button));
    ASSERT_EQ(boxes.Calls().size(), 1u) << c.s << " " << c.count;
    EXPECT_NE(boxes.Calls()[0].text.find(c.key), std::string::npos) << boxes.Calls()[0].text;
    EXPECT_EQ(TheTriggerPanel().state, kTriggerIdle);
    EXPECT_TRUE(cam_.triggers.empty()) << "nothing starts";
  }
  {
    // Translations whose codes do not take the limits: the English texts
    // give them.
    cxtest::ScopedTranslation translation(
        "ids_corvalux_camerapane_timeinoutofrange\tZeit zwischen %d und %d\n"
        "ids_int_minmax\tZahl zwischen %f und %f\n");
    // The 540 s exposure and the count of 65535, the two rows whose messages print limits and so
    // depend on the translation's format codes.
    for (const auto& c : {cases[3], cases[5]}) {
      SetFields(panel, c.m, c.s, c.ms, c.us);
      Child<wxTextCtrl>(panel, IDC_TRG_COUNT)->ChangeValue(c.count);
      MessageBoxTestHook boxes;
      Click(Child<wxButton>(panel, c.button));
      ASSERT_EQ(boxes.Calls().size(), 1u) << c.s << " " << c.count;
      EXPECT_NE(boxes.Calls()[0].text.find(c.key), std::string::npos) << boxes.Calls()[0].text;
    }
  }
  // 65534 is accepted.
  SetFields(panel, "0", "1", "0", "0");
  Child<wxTextCtrl>(panel, IDC_TRG_COUNT)->ChangeValue("65534");
  // The hook records boxes during the click, so an unexpected refusal is reported by the next
  // check. 65534 is the largest count allowed, one below the 65535 refused above.
  MessageBoxTestHook none;
  Click(Child<wxButton>(panel, IDC_TRG_SEQUENCE));
  EXPECT_TRUE(none.Calls().empty());
  EXPECT_EQ(TheTriggerPanel().state, kTriggerSequence);
}

TEST_F(TriggerPanelTest, FillingTheFieldsFromCodeNeitherChecksNorWrites) {
  CCameraTriggerDlg* panel = Attach(VEXOLAR_FLAG_TRIGGER_SOFTWARE);
  ASSERT_NE(panel, nullptr);
  EnterTrigger(panel);
  // Taken after trigger mode was entered, so a write made on entering does not count against the
  // calls below.
  const int writes = cam_.internal.triggerWrites;
  MessageBoxTestHook boxes;
  // Out of the camera's range: a change handler run from here would show
  // the range message and write nothing; typed by the user it does.
  panel->ShowTriggerExposure(50);
  panel->ShowTriggerExposure(2000000);
  EXPECT_TRUE(boxes.Calls().empty());
  EXPECT_EQ(cam_.internal.triggerWrites, writes);
  // The user's edit is checked and written at once.
  Child<wxTextCtrl>(panel, IDC_TRG_SECONDS)->SetValue("3");
  EXPECT_TRUE(boxes.Calls().empty());
  // The fields held 2 s with the other parts at 0 from the call before, so typing 3 as the seconds
  // makes 3000000 µs. SetValue, unlike ChangeValue, sends the text event that typing gives.
  EXPECT_EQ(cam_.internal.times[1], 3000000u);
}

// The up-downs of the exposure fields and of the sequence count step from
// what their fields show; a stepped exposure field is written at once, as a
// typed one is.
TEST_F(TriggerPanelTest, EveryUpDownStepsFromTheShownValueAndTheCameraFollows) {
  CCameraTriggerDlg* panel = Attach(VEXOLAR_FLAG_TRIGGER_SOFTWARE);
  ASSERT_NE(panel, nullptr);
  EnterTrigger(panel);
  SetFields(panel, "0", "1", "0", "0");
  Child<wxTextCtrl>(panel, IDC_TRG_COUNT)->ChangeValue("1");
  // The exposures add up over the rows. From 1 s, the minutes go from 1 back to 0 and leave
  // 1000000 µs; seconds 3 to 4 give 4000000; milliseconds 500 to 499 give 4499000; microseconds 7
  // to 8 give 4499008. The sequence count is no exposure, so its row has 0 and skips that check.
  const struct {
    const char* name;
    int edit, spin;
    const char* typed;
    bool up;
    const char* shown;
    uint32_t exposure;  // what the camera holds for triggered frames after the click (0: not written)
  } rows[] = {
      {"minutes", IDC_TRG_MINUTES, 1430, "1", false, "0", 1000000},
      {"seconds", IDC_TRG_SECONDS, 1431, "3", true, "4", 4000000},
      {"milliseconds", IDC_TRG_MILLIS, 1436, "500", false, "499", 4499000},
      {"microseconds", IDC_TRG_MICROS, 1154, "7", true, "8", 4499008},
      {"sequence count", IDC_TRG_COUNT, IDC_TRG_COUNT_SPIN, "7", true, "8", 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto* edit = Child<wxTextCtrl>(panel, row.edit);
    auto* spin = Child<CBuddySpin>(panel, row.spin);
    ASSERT_NE(edit, nullptr);
    ASSERT_NE(spin, nullptr);
    ASSERT_TRUE(spin->IsEnabled());
    // The arrow is clicked at its place on the screen, so it has to be scrolled into the side
    // bar's visible part first.
    cxtest::ScrollToShow(Pane(), spin);
    MessageBoxTestHook boxes;
    // Sends the text event, so an exposure row is written once when typed and again when stepped.
    // The minutes row passes through 61 s before the step brings it to 1 s.
    edit->SetValue(row.typed);
    cxtest::ClickSpinArrow(spin, row.up);
    EXPECT_EQ(edit->GetValue(), row.shown) << "up-down at " << spin->GetScreenRect().x << "," << spin->GetScreenRect().y
                                           << " side bar " << Pane()->GetScreenRect().GetRight() << " panel "
                                           << panel->GetScreenRect().GetRight() << " width " << panel->GetClientSize().x
                                           << " drawn " << panel->GetMinSize().x << " du180 "
                                           << panel->ConvertDialogToPixels(wxSize(180, 0)).x;
    if (row.exposure) {
      EXPECT_EQ(cam_.internal.times[1], row.exposure);
    }
    EXPECT_TRUE(boxes.Calls().empty());
  }
  cxtest::SaveScreenshot(Pane(), "trigger_panel_stepped");
}

// Widened, the panel keeps the exposure-time row centred as drawn and shares
// the sequence row in thirds, the count's up-down at the count's right edge.
TEST_F(TriggerPanelTest, WiderPanelCentresTheTimeRowAndSharesTheSequenceRow) {
  CCameraTriggerDlg* panel = Attach(VEXOLAR_FLAG_TRIGGER_SOFTWARE);
  ASSERT_NE(panel, nullptr);
  // The minimum size serves as the size as drawn; the positions measured at this width are the
  // reference for the wider layouts.
  const wxSize drawn = panel->GetMinSize();
  panel->SetSize(drawn);
  panel->RecalcLayout();
  const wxRect seconds = Child<wxWindow>(panel, IDC_TRG_SECONDS)->GetRect();
  const wxRect sequence = Child<wxWindow>(panel, IDC_TRG_SEQUENCE)->GetRect();
  const wxRect options = Child<wxWindow>(panel, IDC_TRG_OPTIONS)->GetRect();
  for (int grow : {60, 200}) {
    SCOPED_TRACE(grow);
    panel->SetSize(wxSize(drawn.x + grow, panel->GetSize().y));
    panel->RecalcLayout();
    const wxRect s = Child<wxWindow>(panel, IDC_TRG_SECONDS)->GetRect();
    // A growth of 60 should move the field by 30. One pixel of tolerance allows for rounding when
    // the growth is halved.
    EXPECT_LE(std::abs(s.x - (seconds.x + grow / 2)), 1) << "moved by half the growth";
    EXPECT_EQ(s.width, seconds.width);
    const wxRect seq = Child<wxWindow>(panel, IDC_TRG_SEQUENCE)->GetRect();
    const wxRect count = Child<wxWindow>(panel, IDC_TRG_COUNT)->GetRect();
    const wxRect spin = Child<wxWindow>(panel, IDC_TRG_COUNT_SPIN)->GetRect();
    const wxRect opt = Child<wxWindow>(panel, IDC_TRG_OPTIONS)->GetRect();
    EXPECT_EQ(seq.x, sequence.x) << "Sequence keeps its left edge";
    EXPECT_EQ(opt.GetRight(), options.GetRight() + grow) << "Options... keeps its right margin";
    // wxRect::GetRight is the last pixel inside the rectangle, so the neighbour that touches it
    // starts one further.
    EXPECT_EQ(spin.x, count.GetRight() + 1) << "the up-down sticks to the count";
    // Count and up-down form one third together, measured from the left edge of the text field to
    // one past the last pixel of the arrows. Sequence must be exactly as wide; Options takes the
    // pixels the division leaves over.
    const int countItem = spin.GetRight() + 1 - count.x;
    EXPECT_EQ(seq.width, countItem);
    EXPECT_LE(std::abs(opt.width - seq.width), 2) << "the last third takes the rest of the division";
    EXPECT_GT(seq.width, sequence.width);
  }
  panel->SetSize(drawn);
  panel->RecalcLayout();
}

TEST_F(TriggerPanelTest, DarkFieldCaptureBlocksTheRuns) {
  CCameraTriggerDlg* panel = Attach(VEXOLAR_FLAG_TRIGGER_SOFTWARE);
  ASSERT_NE(panel, nullptr);
  EnterTrigger(panel);
  // Sets the busy bit without capturing anything, so the test covers the panel's reaction alone.
  // Taking the same bit away must free the buttons again.
  Pane()->SetBusy(true, kBusyDarkFieldBit);
  EXPECT_FALSE(Child<wxButton>(panel, IDC_TRG_SINGLE)->IsEnabled());
  EXPECT_FALSE(Child<wxButton>(panel, IDC_TRG_LOOP)->IsEnabled());
  EXPECT_FALSE(Child<wxButton>(panel, IDC_TRG_SEQUENCE)->IsEnabled());
  Pane()->SetBusy(false, kBusyDarkFieldBit);
  EXPECT_TRUE(Child<wxButton>(panel, IDC_TRG_SINGLE)->IsEnabled());
}

// ---------------------------------------------------------------------------
// The simulated camera through the live window

TEST_F(CapturePanelsTest, LiveSizeSwitchesAndAStillOfTheChosenSize) {
  ASSERT_EQ(engineResult_, S_OK);
  CScopeFrame* frame = OpenFirstCamera();
  ASSERT_NE(frame, nullptr);
  // Where the engine cannot open a session the test is skipped rather than failed, as there is no
  // stream to check.
  if (!frame->live || !frame->live->captureHandle) GTEST_SKIP() << "the capture engine gives no session";
  ASSERT_EQ(Pane()->DeviceType(), kDeviceSdk);
  ASSERT_EQ(Pane()->GroupIndexOf(CameraPanel::Preview), 1);
  Expand(CameraPanel::Preview);
  auto* panel = PanelOf<CCameraPreviewDlg>(CameraPanel::Preview);
  auto* live = Child<wxChoice>(panel, IDC_RES_LIVE);
  auto* still = Child<wxChoice>(panel, IDC_RES_STILL);
  ASSERT_TRUE(live && still);
  ASSERT_GE(live->GetCount(), 2u);
  ASSERT_TRUE(WaitFrames(2));

  // Switch the live size to the second resolution and back.
  IVexolar* camera = static_cast<IVexolar*>(Pane()->Context().cameraObject);
  // The second size first and the first one last, so both steps are real changes and the rest of
  // the test starts at size 0.
  for (int item : {1, 0}) {
    int w = 0, h = 0;
    ASSERT_EQ(camera->get_Resolution(static_cast<unsigned>(item), &w, &h), S_OK);
    Select(live, item);
    // The stream restarts at the new size; its first full-size frame can
    // take as long as a still on a busy machine.
    ASSERT_TRUE(PumpUntil([&] { return TheLiveGeometry().videoSize[0] == w && TheLiveGeometry().videoSize[1] == h; },
                          cxtest::kStillWait))
        << "live " << w << "x" << h;
    EXPECT_TRUE(WaitFrames(1));
    // No valid index, so a call that succeeds without filling it in is caught by the comparison
    // below.
    unsigned index = 99;
    EXPECT_EQ(camera->get_eSize(&index), S_OK);
    EXPECT_EQ(index, static_cast<unsigned>(item));
  }
  cxtest::SaveScreenshot(main_, "capture_panels_live_size");

  // A still size other than the preview's: Capture Image gives a still of it.
  ASSERT_TRUE(panel->ResolutionFlags() & kResOwnStills);
  ASSERT_GE(still->GetCount(), 2u);
  // The list's texts begin with the width and a space. The space in the compared prefix keeps a
  // width of 640 from matching an entry that starts with 6400; of several other sizes the last one
  // is taken.
  const int previewWidth = TheLiveGeometry().videoSize[0];
  int chosen = -1;
  for (unsigned i = 0; i < still->GetCount(); ++i)
    if (!still->GetString(i).StartsWith(wxString::Format("%d ", previewWidth))) chosen = static_cast<int>(i);
  ASSERT_GE(chosen, 0);
  Select(still, chosen);
  ASSERT_TRUE(PumpUntil([&] { return TheLiveGeometry().stillSize[0] != previewWidth && TheLiveGeometry().stillSize[0] > 0; },
                        5000ms));
  EXPECT_TRUE(panel->IsSnapSizeDifferent());
  const int stillWidth = TheLiveGeometry().stillSize[0];
  // Counted just before the click, so the wait ends at exactly one more page, whatever pages are
  // open already.
  const size_t before = DocumentCount();
  Click(Child<wxButton>(panel, IDC_RES_SNAP));
  ASSERT_TRUE(PumpUntil([&] { return DocumentCount() == before + 1; }, 15000ms));
  PumpEvents();
  // The picture's own header decides. Comparing with both widths rules out a copy of the preview
  // frame that was merely announced as a still.
  EXPECT_EQ(LastDocument()->view.image->biWidth, stillWidth);
  EXPECT_NE(LastDocument()->view.image->biWidth, previewWidth);
}

TEST_F(CapturePanelsTest, RoiApplyAndDefaults) {
  ASSERT_EQ(engineResult_, S_OK);
  CScopeFrame* frame = OpenFirstCamera();
  ASSERT_NE(frame, nullptr);
  if (!frame->live || !frame->live->captureHandle) GTEST_SKIP() << "the capture engine gives no session";
  Expand(CameraPanel::Roi);
  auto* panel = Pane()->Panel(CameraPanel::Roi);
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(WaitFrames(1));
  ASSERT_TRUE(TheLiveGeometry().roiSupported);
  auto* apply = Child<wxButton>(panel, IDC_ROI_APPLY);
  auto* defaults = Child<wxButton>(panel, IDC_ROI_DEFAULTS);
  ASSERT_TRUE(apply->IsEnabled());
  const int fullW = TheLiveGeometry().videoSize[0];
  // Left, top, right and bottom in picture pixels: 320 x 240 with its corner at (64, 64). Writing
  // it into the view replaces dragging the rectangle with the mouse.
  const float rect[4] = {64, 64, 64 + 320, 64 + 240};
  std::copy(std::begin(rect), std::end(rect), frame->view.roiRect);
  Click(apply);
  ASSERT_TRUE(PumpUntil([] { return TheLiveGeometry().roiActive != 0; }, 5000ms));
  // The check asks for a narrower picture than the full frame and not for exactly 320.
  EXPECT_LT(TheLiveGeometry().Width(), fullW);
  EXPECT_TRUE(WaitFrames(1));
  cxtest::SaveScreenshot(main_, "capture_panels_roi");
  Click(defaults);
  ASSERT_TRUE(PumpUntil([] { return TheLiveGeometry().roiActive == 0; }, 5000ms));
  // Started at 1 rather than 0, because 0 is one of the accepted answers and must come from the
  // camera.
  unsigned x = 1, y = 1, w = 1, h = 1;
  IVexolar* camera = static_cast<IVexolar*>(Pane()->Context().cameraObject);
  ASSERT_EQ(camera->get_Roi(&x, &y, &w, &h), S_OK);
  EXPECT_TRUE(w == 0 || w == static_cast<unsigned>(fullW)) << "the camera is back on the full frame: " << w;
  EXPECT_TRUE(PumpUntil([&] { return TheLiveGeometry().Width() == fullW; }, cxtest::kStillWait)) << TheLiveGeometry().Width();
  // A trigger run keeps both locked.
  TheTriggerPanel().state = 4;
  // The state was written directly, which tells no panel about it; this call makes them look
  // again. The same arguments are used for locking and for freeing, so the buttons must follow the
  // run's state and not the flag passed here.
  Pane()->SetBusy(false, kBusyTriggerEvent);
  EXPECT_FALSE(apply->IsEnabled());
  TheTriggerPanel().state = 0;
  Pane()->SetBusy(false, kBusyTriggerEvent);
  EXPECT_TRUE(apply->IsEnabled());
}

TEST_F(CapturePanelsTest, DarkFieldOfTenFramesWithProgressEnableExportImport) {
  ASSERT_EQ(engineResult_, S_OK);
  CScopeFrame* frame = OpenFirstCamera();
  ASSERT_NE(frame, nullptr);
  if (!frame->live || !frame->live->captureHandle) GTEST_SKIP() << "the capture engine gives no session";
  Expand(CameraPanel::Dfc);
  auto* panel = PanelOf<CCameraDfcDlg>(CameraPanel::Dfc);
  ASSERT_NE(panel, nullptr);
  auto* capture = Child<wxButton>(panel, IDC_DFC_CAPTURE);
  auto* enable = Child<wxCheckBox>(panel, IDC_DFC_ENABLE);
  auto* status = Child<wxStaticText>(panel, IDC_DFC_STATUS);
  auto* exportButton = Child<wxButton>(panel, IDC_DFC_EXPORT);
  auto* importButton = Child<wxButton>(panel, IDC_DFC_IMPORT);
  ASSERT_TRUE(capture && enable && status && exportButton && importButton);
  // Both controls need a dark field to work on, and a newly opened camera has none; they must
  // become free by the capture below.
  EXPECT_FALSE(enable->IsEnabled()) << "no dark field yet";
  EXPECT_FALSE(exportButton->IsEnabled());
  ASSERT_TRUE(WaitFrames(2));

  Child<wxTextCtrl>(panel, IDC_DFC_QUANTITY)->ChangeValue("10");
  Click(capture);
  ASSERT_TRUE(panel->Capturing());
  EXPECT_TRUE(Pane()->Context().busyFlags & kBusyDarkFieldBit);
  // Collects the different progress texts while the events are pumped. Repeats are dropped, and
  // the empty text at the end of the capture is not stored.
  std::vector<wxString> seen;
  ASSERT_TRUE(PumpUntil([&] {
    const wxString s = status->GetLabel();
    if (!s.empty() && (seen.empty() || seen.back() != s)) seen.push_back(s);
    return !panel->Capturing();
  }, 30000ms));
  ASSERT_FALSE(seen.empty()) << "progress was shown";
  // The last text seen may be an earlier step, such as "9 / 10", when the capture ends between two
  // polls; the total after the slash must be right in any case.
  EXPECT_TRUE(seen.back() == "10 / 10" || seen.back().EndsWith("/ 10")) << seen.back();
  EXPECT_TRUE(status->GetLabel().empty());
  EXPECT_FALSE(Pane()->Context().busyFlags & kBusyDarkFieldBit);
  EXPECT_EQ(CameraProfile().GetInt("CameraDfc", "Num", 0), 10);
  ASSERT_TRUE(enable->IsEnabled());
  ASSERT_TRUE(exportButton->IsEnabled());

  // Enable subtracts the dark field: the picture of the unchanged scene darkens.
  const double plain = ScreenMean(&frame->view);
  SetCheck(enable, true);
  // Leaves time for frames that were already on their way without the correction, so the mean
  // below is taken from corrected ones.
  ASSERT_TRUE(WaitFrames(3));
  const double corrected = ScreenMean(&frame->view);
  // At least 10 of 255 levels darker, so noise between two frames cannot pass as the correction.
  EXPECT_LT(corrected, plain - 10) << plain << " -> " << corrected;
  cxtest::SaveScreenshot(main_, "capture_panels_dark_field");

  // Export and import round-trip through a bitmap; a cut file gets its error box.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("cx_dfc_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "dark.bmp").string();
  // Takes the place of the file dialogs. It ignores the flag it is given, so export and import use
  // one and the same path. The path is captured by reference, so the chooser is meant for this
  // test body alone.
  SetDarkFieldFileChooser([&](wxWindow*, bool) { return file; });
  {
    MessageBoxTestHook boxes;
    Click(exportButton);
    EXPECT_TRUE(boxes.Calls().empty());
  }
  ASSERT_TRUE(std::filesystem::exists(file));
  const auto size = std::filesystem::file_size(file);
  // Drops the dark field in the engine without telling the panel; attaching the camera again below
  // makes the panel ask for the engine's state.
  framix_dfc_reset(frame->live->captureHandle, 0, 0);
  // Copied before the call, because the attach sets up the very context that holds the original.
  const CameraModelRecord model = Pane()->Context().modelRecord;
  Pane()->AttachCamera(Pane()->Context().engineHandle, Pane()->Context().cameraObject, 1, false, &model);
  PumpEvents();
  EXPECT_FALSE(exportButton->IsEnabled());
  {
    MessageBoxTestHook boxes;
    Click(importButton);
    EXPECT_TRUE(boxes.Calls().empty());
  }
  EXPECT_TRUE(exportButton->IsEnabled());
  EXPECT_TRUE(enable->IsEnabled());

  {
    // The two bytes of the bitmap's signature and the rows' full length.
    std::ifstream f(file, std::ios::binary);
    // Zero-filled, so a file too short to hold the two letters compares unequal to BM.
    char signature[2] = {};
    f.read(signature, 2);
    EXPECT_EQ(std::string(signature, 2), "BM");
  }
  // One byte short of what the header describes. The signature and the header stay intact, so the
  // import can notice the damage only by the length.
  std::filesystem::resize_file(file, size - 1);
  {
    MessageBoxTestHook boxes;
    Click(importButton);
    ASSERT_EQ(boxes.Calls().size(), 1u);
    EXPECT_EQ(boxes.Calls()[0].style & 0xF0, MB_ICONERROR);
  }
  // The error-code form does not throw, so a leftover file cannot fail a test whose checks have
  // passed.
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

// ---------------------------------------------------------------------------
// Levels

TEST_F(CapturePanelsTest, LevelsAskForHistogramsOnlyWhileExpandedAndLetTheCameraGoAtDetach) {
  FakeLevelsCamera cam;
  DetachAtExit detach{this};
  AttachFake(&cam, Model(u"LevelCam", 0));
  auto* panel = PanelOf<CCameraHistogramDlg>(CameraPanel::Histogram);
  ASSERT_NE(panel, nullptr);
  const int index = Pane()->GroupIndexOf(CameraPanel::Histogram);
  ASSERT_GE(index, 2);
  // Brings the group to collapsed from either state. The default of a group is not relied on, and
  // the mode 0 expected below belongs to the collapsed panel.
  if (!Pane()->IsGroupCollapsed(index)) Pane()->ToggleGroup(index);
  ASSERT_FALSE(cam.internal.modes.empty());
  EXPECT_EQ(cam.internal.modes.back(), 0);
  Pane()->ToggleGroup(index);
  EXPECT_EQ(cam.internal.modes.back(), 3) << "expanded: a histogram of every frame";
  EXPECT_NE(cam.chrome, nullptr);
  // The camera goes: it keeps neither the histogram request nor the chrome
  // callback of a panel that now shows another camera.
  Pane()->AttachCamera(0, nullptr, 0, false, nullptr);
  // The detach has just been made by hand, so the guard and TearDown are told that nothing is
  // attached any more.
  fakeAttached_ = false;
  EXPECT_EQ(cam.internal.modes.back(), 0);
  EXPECT_EQ(cam.chrome, nullptr);
  EXPECT_EQ(panel->RequestedMode(), 0);
}

TEST_F(CapturePanelsTest, LevelFieldsDefaultsAndAuto) {
  FakeLevelsCamera cam;
  DetachAtExit detach{this};
  AttachFake(&cam, Model(u"LevelCam", 0));
  Expand(CameraPanel::Histogram);
  auto* panel = PanelOf<CCameraHistogramDlg>(CameraPanel::Histogram);
  auto* channel = Child<wxChoice>(panel, IDC_LEVELS_CHANNEL);
  auto* low = Child<wxTextCtrl>(panel, IDC_LEVELS_LOW);
  auto* high = Child<wxTextCtrl>(panel, IDC_LEVELS_HIGH);
  ASSERT_TRUE(channel && low && high);
  ASSERT_EQ(channel->GetCount(), 4u);
  Select(channel, 2);  // red
  // Enters a value the way a user commits one: the text is put in silently and the Enter event
  // does the work. Nothing is sent for the text change itself, so the camera can change on Enter
  // alone.
  const auto enter = [](wxTextCtrl* field, const char* text) {
    field->ChangeValue(text);
    wxCommandEvent e(wxEVT_TEXT_ENTER, field->GetId());
    e.SetEventObject(field);
    field->GetEventHandler()->ProcessEvent(e);
  };
  // Each row starts from the limits the last one left, beginning at 0 to 255. A high of 50 under a
  // low of 100 is swapped to 50 and 100, text that is no number leaves both as they are, and 300
  // becomes the top level 255. Equal limits are allowed.
  const struct {
    bool left;
    const char* text;
    uint16_t low, high;
  } cases[] = {
      {true, "100", 100, 255},
      {false, "50", 50, 100},   // below the low: swapped
      {true, "abc", 50, 100},   // not a number: nothing
      {false, "300", 50, 255},  // clamped
      {true, "255", 255, 255},
  };
  for (const auto& c : cases) {
    enter(c.left ? low : high, c.text);
    EXPECT_EQ(cam.lows[2], c.low) << c.text;
    EXPECT_EQ(cam.highs[2], c.high) << c.text;
    EXPECT_EQ(cam.lows[1], 0) << "other channels untouched";
    // A refused text stays for the user to correct.
    if (std::string(c.text) != "abc") {
      // Also checks the swap in the fields: the low one must show 50 although the 50 was typed
      // into the high one.
      EXPECT_EQ(low->GetValue(), wxString::Format("%u", unsigned(c.low))) << c.text;
    }
  }
  Click(Child<wxButton>(panel, IDC_LEVELS_DEFAULTS));
  EXPECT_EQ(cam.lows[2], 0);
  EXPECT_EQ(cam.highs[2], 255);
  Click(Child<wxButton>(panel, IDC_LEVELS_AUTO));
  EXPECT_EQ(cam.autoCalls, 1);
  EXPECT_EQ(low->GetValue(), "16");
  EXPECT_EQ(high->GetValue(), "235");
  // RGB: the three colours take the widest range.
  cam.lows[0] = 10;
  cam.highs[2] = 250;
  // After Auto the channels stand at 16 to 235, apart from the two values just changed. Choosing
  // RGB spreads the lowest low, 10, and the highest high, 250, over the three colours, so channel
  // 1 takes the 10 and channel 0 the 250.
  Select(channel, 3);
  EXPECT_EQ(cam.lows[1], 10);
  EXPECT_EQ(cam.highs[0], 250);
}

TEST_F(CapturePanelsTest, LevelsShowLiveHistogramsOfTheSimulatedCameraOnlyWhileExpanded) {
  ASSERT_EQ(engineResult_, S_OK);
  CScopeFrame* frame = OpenFirstCamera();
  ASSERT_NE(frame, nullptr);
  if (!frame->live || !frame->live->captureHandle) GTEST_SKIP() << "the capture engine gives no session";
  auto* panel = PanelOf<CCameraHistogramDlg>(CameraPanel::Histogram);
  ASSERT_NE(panel, nullptr);
  const int index = Pane()->GroupIndexOf(CameraPanel::Histogram);
  if (!Pane()->IsGroupCollapsed(index)) Pane()->ToggleGroup(index);
  // Histograms asked for before the group was collapsed can still arrive; a few frames and a pump
  // let them through before the number is taken as the baseline.
  ASSERT_TRUE(WaitFrames(3));
  PumpEvents();
  const int collapsed = panel->HistogramsShown();
  ASSERT_TRUE(WaitFrames(3));
  PumpEvents();
  EXPECT_EQ(panel->HistogramsShown(), collapsed) << "no histograms while collapsed";
  Pane()->ToggleGroup(index);
  ASSERT_TRUE(PumpUntil([&] { return panel->HistogramsShown() >= collapsed + 3; }, 20000ms));
  EXPECT_LE(panel->Handoff()->mostPending, 2);
  // Edits change the picture: a low level of 200 darkens it.
  const double before = ScreenMean(&frame->view);
  auto* low = Child<wxTextCtrl>(panel, IDC_LEVELS_LOW);
  low->ChangeValue("200");
  wxCommandEvent e(wxEVT_TEXT_ENTER, low->GetId());
  e.SetEventObject(low);
  low->GetEventHandler()->ProcessEvent(e);
  ASSERT_TRUE(WaitFrames(3));
  const double darker = ScreenMean(&frame->view);
  EXPECT_LT(darker, before - 5) << before << " -> " << darker;
  cxtest::SaveScreenshot(main_, "capture_panels_levels");
  Click(Child<wxButton>(panel, IDC_LEVELS_DEFAULTS));
  ASSERT_TRUE(WaitFrames(3));
  const double restored = ScreenMean(&frame->view);
  EXPECT_GT(restored, darker + 5);

  // Dragging the low handle to 200 darkens it as well; Auto then takes the
  // levels from the picture and brightens it again.
  CHistogramGraph* graph = panel->Graph();
  ASSERT_NE(graph, nullptr);
  const wxSize area = graph->GetClientSize();
  ASSERT_GT(area.x, 15);
  const auto mouse = [&](wxEventType type, int x) {
    wxMouseEvent event(type);
    event.SetPosition(wxPoint(x, std::max(0, (area.y - 20) / 2)));
    event.SetEventObject(graph);
    graph->GetEventHandler()->ProcessEvent(event);
  };
  // The pixel of level 200, rounded up. At a width of 300, 200 * 300 / 255 is 235.3 and gives 236,
  // which stands for level 200.6; rounded down, 235 would stand for 199.75, just below the wanted
  // level.
  const int to = (200 * area.x + 254) / 255;
  // Pressed at the left edge, because Defaults has put the low level back to 0 and its handle is
  // there. The handle must be grabbed before the motion counts as a drag.
  mouse(wxEVT_LEFT_DOWN, 0);
  EXPECT_TRUE(graph->IsDragging()) << "the low handle is not at the left edge";
  mouse(wxEVT_MOTION, to);
  mouse(wxEVT_LEFT_UP, to);
  EXPECT_FALSE(graph->IsDragging());
  EXPECT_EQ(low->GetValue(), "200");
  ASSERT_TRUE(WaitFrames(3));
  const double dragged = ScreenMean(&frame->view);
  EXPECT_LT(dragged, restored - 5) << restored << " -> " << dragged;
  // From a low of 200, Auto has to find limits that suit the picture, so the mean must rise again
  // by more than the noise margin of 5.
  Click(Child<wxButton>(panel, IDC_LEVELS_AUTO));
  ASSERT_TRUE(WaitFrames(3));
  const double automatic = ScreenMean(&frame->view);
  EXPECT_GT(automatic, dragged + 5) << dragged << " -> " << automatic << " (low " << low->GetValue() << ")";
  Pane()->ToggleGroup(index);
  EXPECT_EQ(panel->RequestedMode(), 0);
}

// The marker of the overlay sheet is drawn into the live pixels: a green
// cross at the centre after OK, gone again with type None.
TEST_F(CapturePanelsTest, OverlayMarkerShowsInTheLivePixels) {
  ASSERT_EQ(engineResult_, S_OK);
  CScopeFrame* frame = OpenFirstCamera();
  ASSERT_NE(frame, nullptr);
  if (!frame->live || !frame->live->captureHandle) GTEST_SKIP() << "the capture engine gives no session";
  ASSERT_TRUE(WaitFrames(2));
  // The marker is a setting of the whole process. Its state is saved here and put back by the
  // destructor, also when an ASSERT leaves the test before the marker is switched off.
  struct RestoreMarker {
    MarkerGeoRecord saved = marker_get_markergeo();
    ~RestoreMarker() { marker_set_markergeo(&saved); }
  } restore;
  const FramixHandle handle = frame->live->captureHandle;
  const int W = TheLiveGeometry().Width(), H = TheLiveGeometry().Height();
  // Wide enough that the arms sampled up to 90 pixels to each side of the centre stay well inside
  // the frame.
  ASSERT_GT(W, 300);
  // Points along both arms of a 100-pixel cross (its centre left out); a
  // point counts when it or a neighbour across the arm is the marker's green.
  std::vector<POINT> points;
  for (int d = 6; d <= 90; d += 4)
    for (int sign : {-1, 1}) {
      for (int across = -1; across <= 1; ++across) {
        points.push_back(POINT{W / 2 + sign * d, H / 2 + across});
        points.push_back(POINT{W / 2 + across, H / 2 + sign * d});
      }
    }
  const auto greenPoints = [&] {
    std::vector<COLORREF> samples(points.size());
    // Fewer samples than points means that there was no frame to read. -1 keeps this apart from 0,
    // a frame without any green.
    if (framix_get_pixel(handle, points.data(), int(points.size()), samples.data()) != int(points.size())) return -1;
    int green = 0;
    for (size_t i = 0; i < samples.size(); i += 3) {
      bool any = false;
      for (size_t k = i; k < i + 3; ++k) {
        const COLORREF c = samples[k];
        // A COLORREF holds red in its lowest byte, then green, then blue. Green must be above 200
        // and both others below 90, which leaves room for small changes of the drawn colour but
        // excludes white and grey.
        any = any || ((c >> 8 & 0xFF) > 200 && (c & 0xFF) < 90 && (c >> 16 & 0xFF) < 90);
      }
      green += any;
    }
    return green;
  };
  // 22 distances, two directions and two arms make 88. "Hardly any green" is then fewer than 8 and
  // "the cross is there" more than 79.
  const int arms = int(points.size() / 3);
  const int before = greenPoints();
  ASSERT_GE(before, 0) << "no live frame to read";
  EXPECT_LT(before, arms / 10) << "the scene itself is that green";

  // Does what a user does in the overlay sheet, without showing it: brings the marker page to the
  // front, fills its fields and applies them. The zero offsets put the cross at the centre, where
  // the points were laid out, and the two values of 100 give it the length they assume.
  const auto applyMarker = [&](int type) {
    CVideoOverlaySheet sheet(main_, astronomy_);
    auto* book = sheet.GetBookCtrl();
    for (size_t i = 0; i < book->GetPageCount(); ++i)
      if (book->GetPage(i) == sheet.MarkerPage()) book->SetSelection(i);
    PumpEvents();
    CMarkerGeoPage* page = sheet.MarkerPage();
    Select(page->Type(), type);
    page->Value(0)->ChangeValue("100");
    page->Value(1)->ChangeValue("100");
    page->X()->ChangeValue("0");
    page->Y()->ChangeValue("0");
    page->Rotation()->ChangeValue("0");
    page->Scale()->SetValue(false);
    page->Colour()->SetColor(0x0000FF00);  // green
    EXPECT_TRUE(sheet.ApplyShownPages());
    PumpEvents();
  };
  applyMarker(1);  // cross
  EXPECT_EQ(marker_get_markergeo().type, 1);
  // The marker is drawn into frames that come after the change, so a few must pass before the
  // pixels are read.
  ASSERT_TRUE(WaitFrames(3));
  const int shown = greenPoints();
  EXPECT_GT(shown, arms * 9 / 10) << "of " << arms << " points on the cross";
  cxtest::SaveScreenshot(main_, "capture_panels_overlay_marker");

  applyMarker(0);  // none
  ASSERT_TRUE(WaitFrames(3));
  EXPECT_LT(greenPoints(), arms / 10) << "the marker stays after None";
}

// ---------------------------------------------------------------------------
// The temperature unit of the preferences

namespace {

using cxtest::NextModalDialog;
using cxtest::PressOk;

}  // namespace

TEST_F(CapturePanelsTest, TemperatureUnitChangedInThePreferencesRelabelsTheCoolingPanel) {
  FakeCoolCamera cam;
  cam.target = -300;
  DetachAtExit detach{this};
  CameraProfile().WriteInt("Settings", "Centigrade", 1);
  AttachFake(&cam, Model(u"CoolCam", 0x80 | VEXOLAR_FLAG_TEC));
  Expand(CameraPanel::Cool);
  auto* panel = PanelOf<CCameraCoolDlg>(CameraPanel::Cool);
  ASSERT_NE(panel, nullptr);
  auto* target = Child<wxTextCtrl>(panel, IDC_COOL_TARGET);
  auto* label = Child<wxStaticText>(panel, IDC_COOL_TARGET_LABEL);
  ASSERT_TRUE(target && label);
  ASSERT_EQ(target->GetValue(), "-30.0");
  ASSERT_TRUE(label->GetLabel().Contains("C)")) << label->GetLabel();

  // The Misc page switches to Fahrenheit and OK applies it: the panel
  // follows at once, without a new attach.
  AppSettings settings;
  // Starts in Celsius, as the profile does, so that the 0 found after OK is a real change.
  settings.centigrade = 1;
  // Gives the preferences the test's own settings instead of the program's. The context points to
  // a local, so the source is taken away again as soon as the dialog has closed.
  SetPreferencesContextSource([&](wxWindow*) {
    PreferencesContext ctx;
    ctx.profile = CameraProfile();
    ctx.settings = &settings;
    return ctx;
  });
  // Must exist before the dialog opens: ShowPreferences does not return until the dialog has
  // ended, so the callback does the work inside its modal loop and closes it with OK.
  NextModalDialog driver([](wxDialog* dialog) {
    auto* sheet = dynamic_cast<CPreferencesSheet*>(dialog);
    ASSERT_NE(sheet, nullptr);
    const int misc = sheet->PositionOf(PrefPage::kMisc);
    ASSERT_GE(misc, 0);
    sheet->GetBookCtrl()->SetSelection(static_cast<size_t>(misc));
    auto* page = static_cast<CMiscPage*>(sheet->FindPage(PrefPage::kMisc));
    page->MarkShown();
    // Item 1 of the property is Fahrenheit, while the setting counts the other way round:
    // centigrade is 0 afterwards.
    page->Tree()->ChangePropertyValue(page->Item("ids_tempunit"), 1);
    PressOk(sheet);
  });
  ShowPreferences(main_, 0);
  SetPreferencesContextSource(nullptr);
  // Proves that the callback ran. Had no dialog come up, the checks inside it would have been
  // skipped without a word.
  ASSERT_EQ(driver.shown, 1);
  EXPECT_EQ(settings.centigrade, 0);
  EXPECT_TRUE(label->GetLabel().Contains("F)")) << label->GetLabel();
  EXPECT_EQ(target->GetValue(), "-22.0");
  EXPECT_EQ(cam.targetWrites, 0) << "relabelling writes nothing to the camera";
}

// ---------------------------------------------------------------------------
// The simulated trigger camera (DuskoA) through the live window

namespace {

// Runs the live tests on the simulated trigger camera. The constructor changes the simulated model
// in time for SetUp, which puts it into the environment.
class DuskoTriggerTest : public CapturePanelsTest {
 protected:
  DuskoTriggerTest() { sim_ = "10fe"; }
  void TearDown() override {
    // The sequence mode is a setting of the whole process, so it is put back to 0 before the frame
    // goes and later tests find the default.
    TheCaptureSettings().sequenceMode = 0;
    CapturePanelsTest::TearDown();
  }

  uint64_t Painted() {
    FramixFrameStats stats{};
    framix_get_stats(Live()->live->captureHandle, &stats);
    return stats.painted;
  }
  // Waits until no frame has been painted for `quiet` (at most `limit`).
  bool Settle(std::chrono::milliseconds quiet, std::chrono::milliseconds limit) {
    // Takes the count, pumps events for the quiet time and compares. The condition that is never
    // true makes PumpUntil use its full time, so frames that do arrive can be painted. The limit
    // is looked at between rounds, so the last one may run over it by up to the quiet time.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      const uint64_t before = Painted();
      PumpUntil([] { return false; }, quiet);
      if (Painted() == before) return true;
    }
    return false;
  }
};

// Counts files in subfolders as well, so it does not matter whether a sequence makes a folder of
// its own. With the error code a missing folder gives 0 instead of an exception.
size_t RegularFilesIn(const std::filesystem::path& dir) {
  size_t n = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir, ec))
    if (e.is_regular_file()) ++n;
  return n;
}

}  // namespace

TEST_F(DuskoTriggerTest, SoftwareTriggerGivesItsFramesAndASequenceLandsWhereItsOptionsSay) {
  ASSERT_EQ(engineResult_, S_OK);
  CScopeFrame* frame = OpenFirstCamera();
  ASSERT_NE(frame, nullptr);
  if (!frame->live || !frame->live->captureHandle) GTEST_SKIP() << "the capture engine gives no session";
  ASSERT_EQ(Pane()->DeviceType(), kDeviceTrigger) << "DuskoA triggers by software";
  Expand(CameraPanel::Trigger);
  auto* panel = PanelOf<CCameraTriggerDlg>(CameraPanel::Trigger);
  ASSERT_NE(panel, nullptr);
  IVexolar* camera = static_cast<IVexolar*>(Pane()->Context().cameraObject);
  ASSERT_NE(camera, nullptr);
  ASSERT_TRUE(WaitFrames(2)) << "video mode runs freely";
  auto* options = Child<wxButton>(panel, IDC_TRG_OPTIONS);
  auto* single = Child<wxButton>(panel, IDC_TRG_SINGLE);
  auto* loop = Child<wxButton>(panel, IDC_TRG_LOOP);
  auto* sequence = Child<wxButton>(panel, IDC_TRG_SEQUENCE);
  EXPECT_FALSE(options->IsEnabled()) << "no sequence options in video mode";

  Pick(Child<wxRadioButton>(panel, IDC_TRG_TRIGGER));
  ASSERT_EQ(TheTriggerPanel().mode, kTriggerSoftware);
  int option = -1;
  EXPECT_EQ(camera->get_Option(11, &option), S_OK);
  EXPECT_EQ(option, 1);
  EXPECT_FALSE(Child<wxWindow>(panel, IDC_TRG_SOURCE)->IsEnabled()) << "no external trigger on this model";
  // 20 ms keeps the runs short. The fields are set without events and are read when a run starts.
  Child<wxTextCtrl>(panel, IDC_TRG_SECONDS)->ChangeValue("0");
  Child<wxTextCtrl>(panel, IDC_TRG_MILLIS)->ChangeValue("20");
  Child<wxTextCtrl>(panel, IDC_TRG_MICROS)->ChangeValue("0");
  // Untriggered, the camera sends nothing.
  ASSERT_TRUE(Settle(600ms, 10000ms)) << "frames keep coming without a trigger";

  // Single: one frame arrives and the panel is idle again.
  const uint64_t beforeSingle = Painted();
  Click(single);
  // Still running at this point, because the frame that ends the run is handled when events are
  // pumped, and that has not happened since the click.
  EXPECT_EQ(TheTriggerPanel().state, kTriggerSingle);
  ASSERT_TRUE(PumpUntil([] { return TheTriggerPanel().state == kTriggerIdle; }, 10000ms)) << "the frame came";
  EXPECT_TRUE(Settle(600ms, 10000ms));
  // Counted after the stream has settled, so a second frame from the same trigger would be
  // noticed.
  EXPECT_EQ(Painted(), beforeSingle + 1);
  EXPECT_EQ(single->GetLabel(), "Single");

  // Loop: frames until it is stopped.
  Click(loop);
  EXPECT_EQ(TheTriggerPanel().state, kTriggerLoop);
  EXPECT_TRUE(WaitFrames(3));
  Click(loop);
  EXPECT_EQ(TheTriggerPanel().state, kTriggerIdle);
  ASSERT_TRUE(Settle(600ms, 10000ms)) << "the stop trigger ends the loop";

  // Options...: the sequence goes to disk, into a folder of the test's.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("cx_sequence_" + std::to_string(getpid()));
  // The process number in the name can come round again; files left by an earlier process would
  // spoil the file count below.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  TheCaptureSettings().sequenceMode = 0;
  ASSERT_TRUE(options->IsEnabled());
  {
    // The options dialog is modal, so its input is prepared here and runs once the click below has
    // opened it. It chooses saving to disk with the test's folder as the base.
    NextModalDialog driver([&](wxDialog* dialog) {
      auto* dlg = dynamic_cast<CSequenceOptionsDlg*>(dialog);
      ASSERT_NE(dlg, nullptr);
      EXPECT_TRUE(dlg->ShowInWindow()->IsEnabled()) << "RGB frames may open as windows";
      Pick(dlg->SaveToDisk());
      dlg->Form().Base()->SetValue(wxString::FromUTF8(dir.string()));
      Select(dlg->Form().Sub(), 0);
      PressOk(dlg);
    });
    Click(options);
    ASSERT_EQ(driver.shown, 1);
  }
  EXPECT_EQ(frame->live->captureFolder, dir.string());
  EXPECT_EQ(TheCaptureSettings().sequenceMode, 1);

  // Taken after the options dialog, just before the run: the number must be the same afterwards,
  // since the frames go to files and not into windows.
  const size_t documents = DocumentCount();
  Child<wxTextCtrl>(panel, IDC_TRG_COUNT)->ChangeValue("3");
  Click(sequence);
  EXPECT_EQ(TheTriggerPanel().state, kTriggerSequence);
  EXPECT_FALSE(options->IsEnabled()) << "no options while the sequence runs";
  ASSERT_TRUE(PumpUntil([] { return TheTriggerPanel().state == kTriggerIdle; }, 20000ms)) << "three frames came";
  // The panel may be idle before the last work is done; waiting until nothing is painted also
  // brings a frame too many to light before the files are counted.
  EXPECT_TRUE(Settle(600ms, 10000ms));
  EXPECT_EQ(frame->live->triggerFrameCount, 3u);
  EXPECT_EQ(RegularFilesIn(dir), 3u) << "each frame of the sequence is a file";
  EXPECT_EQ(DocumentCount(), documents) << "saved, not opened";
  EXPECT_EQ(sequence->GetLabel(), "Sequence");
  EXPECT_TRUE(options->IsEnabled());
  cxtest::SaveScreenshot(main_, "capture_panels_dusko_trigger");

  // Back to video mode: the camera runs freely again.
  Pick(Child<wxRadioButton>(panel, IDC_TRG_VIDEO));
  EXPECT_EQ(TheTriggerPanel().mode, kTriggerVideo);
  EXPECT_EQ(camera->get_Option(11, &option), S_OK);
  EXPECT_EQ(option, 0);
  EXPECT_TRUE(WaitFrames(3));
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

// ---------------------------------------------------------------------------
// RAW stills through the side bar

namespace {

// Samples of a raw frame or file, top row first, scaled to 8 bits.
struct Samples {
  int width = 0, height = 0, bits = 0;
  std::vector<double> v;
  // Row by row from the top, without a bounds check; callers stay within width and height.
  double At(int x, int y) const { return v[size_t(y) * size_t(width) + size_t(x)]; }
};

// Turns a raw frame in memory into the common form. 16-bit samples are divided by 256: 0x8040 is
// 32832 and becomes 128.25, so the fraction is kept and frames of both depths share the range of 8
// bits.
Samples FromRawFrame(const PackedDib* frame) {
  Samples s;
  s.width = frame->biWidth;
  s.height = std::abs(frame->biHeight);
  s.bits = frame->biBitCount;
  const bool wide = frame->biBitCount > 8;
  const double scale = wide ? 1.0 / 256.0 : 1.0;
  // The samples follow the header directly, with no colour table between.
  const uint8_t* bits = reinterpret_cast<const uint8_t*>(frame) + frame->biSize;
  // Rows are packed without the padding to four bytes that ordinary bitmaps have.
  const size_t rowBytes = size_t(s.width) * (wide ? 2 : 1);
  for (int y = 0; y < s.height; ++y) {
    // Stored bottom row first.
    const uint8_t* row = bits + size_t(s.height - 1 - y) * rowBytes;
    // In a wide frame the low byte comes first, so the bytes 40 and 80 (hexadecimal) make 0x8040.
    for (int x = 0; x < s.width; ++x)
      s.v.push_back(wide ? (row[2 * x] | row[2 * x + 1] << 8) * scale : row[x]);
  }
  return s;
}

// Reads a DNG with libtiff as a plain scanline file. A file that cannot be opened or has another
// layout gives empty samples, which the caller's size checks then report. The colour letters are
// appended to the caller's string.
Samples FromDng(const std::string& path, std::string* pattern) {
  Samples s;
  TIFF* t = TIFFOpen(path.c_str(), "r");
  if (!t) return s;
  uint32_t w = 0, h = 0;
  uint16_t bps = 0, spp = 0, photometric = 0;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetField(t, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetField(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
  uint16_t count = 0;
  uint8_t* cfa = nullptr;
  // The tag's codes 0, 1 and 2 are red, green and blue. The remainder keeps an unexpected code
  // inside the three letters.
  if (TIFFGetField(t, TIFFTAG_CFAPATTERN, &count, &cfa) && cfa)
    for (uint16_t i = 0; i < count; ++i) *pattern += "RGB"[cfa[i] % 3];
  // Accepts one sample per pixel, the colour filter array type and 8 or 16 bits. A developed RGB
  // picture in a DNG file would be turned away here.
  if (spp != 1 || photometric != 32803 || (bps != 8 && bps != 16)) {
    TIFFClose(t);
    return s;
  }
  s.width = int(w);
  s.height = int(h);
  s.bits = bps;
  std::vector<uint8_t> line(TIFFScanlineSize(t));
  for (uint32_t y = 0; y < h; ++y) {
    // A read error stops the loop and leaves fewer samples than the size promises, which the
    // comparison of the sample counts finds.
    if (TIFFReadScanline(t, line.data(), y) < 0) break;
    for (uint32_t x = 0; x < w; ++x)
      s.v.push_back(bps == 16 ? (line[2 * x] | line[2 * x + 1] << 8) / 256.0 : line[x]);
  }
  TIFFClose(t);
  return s;
}

// Reads a FITS image through CFITSIO and brings it to the same form as the other readers: top row
// first, levels in the range of 8 bits. A file that cannot be opened or read gives empty samples.
Samples FromFits(const std::string& path, std::string* pattern) {
  Samples s;
  fitsfile* f = nullptr;
  int status = 0;
  if (fits_open_file(&f, path.c_str(), READONLY, &status)) return s;
  int bitpix = 0, naxis = 0;
  long axes[3] = {0, 0, 0};
  fits_get_img_param(f, 3, &bitpix, &naxis, axes, &status);
  char text[FLEN_VALUE] = {};
  // The optional keywords get a status of their own. CFITSIO functions do nothing while the status
  // they are given holds an error, so a missing keyword in the shared one would keep the image
  // from being read.
  int keyStatus = 0;
  if (fits_read_key_str(f, "COLORTYP", text, nullptr, &keyStatus) == 0) *pattern = text;
  char order[FLEN_VALUE] = {};
  keyStatus = 0;
  // Without the keyword, or with another value, the rows are taken as stored from the top.
  const bool bottomUp = fits_read_key_str(f, "ROWORDER", order, nullptr, &keyStatus) == 0 &&
                        std::string(order) == "BOTTOM-UP";
  if (status == 0 && naxis == 2) {
    s.width = int(axes[0]);
    s.height = int(axes[1]);
    s.bits = bitpix;
    std::vector<double> raw(size_t(axes[0]) * size_t(axes[1]));
    int anyNull = 0;
    // Pixel numbers start at 1. Reading as double applies the file's scaling and offset, so
    // unsigned 16-bit samples, which FITS stores shifted, come out from 0 to 65535.
    fits_read_img(f, TDOUBLE, 1, long(raw.size()), nullptr, raw.data(), &anyNull, &status);
    const double scale = bitpix == 8 ? 1.0 : 1.0 / 256.0;
    for (int y = 0; y < s.height; ++y) {
      // For a picture of 960 rows stored from the bottom, the top row is stored row 959.
      const int r = bottomUp ? s.height - 1 - y : y;
      for (int x = 0; x < s.width; ++x) s.v.push_back(raw[size_t(r) * size_t(s.width) + size_t(x)] * scale);
    }
    if (status) s = Samples{};
  }
  int closeStatus = 0;
  fits_close_file(f, &closeStatus);
  return s;
}

// Mean difference per sample in 8-bit levels. Both pictures must have the same size, which the
// caller asserts first; with upsideDown the second one is read from its last row upwards.
double MeanAbsDifference(const Samples& a, const Samples& b, bool upsideDown) {
  double sum = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) sum += std::abs(a.At(x, y) - b.At(x, upsideDown ? b.height - 1 - y : y));
  return sum / (double(a.width) * a.height);
}

// Standard deviation of the samples, a measure of how much picture there is. The samples must not
// be empty, as their number is a divisor.
double Spread(const Samples& s) {
  double mean = 0, sq = 0;
  for (double v : s.v) mean += v;
  mean /= double(s.v.size());
  for (double v : s.v) sq += (v - mean) * (v - mean);
  return std::sqrt(sq / double(s.v.size()));
}

// Means of an n x n grid of cells (every colour site of a cell together),
// top row first or, upside down, bottom row first: pictures of one scene at
// two sizes compare cell by cell.
std::vector<double> CellMeans(const Samples& s, int n, bool upsideDown) {
  std::vector<double> out;
  for (int cy = 0; cy < n; ++cy)
    for (int cx = 0; cx < n; ++cx) {
      // The edges are computed from the full width, so the cells join without gap or overlap and
      // the last one ends at the border: 640 columns in 6 cells are cut at 106, 213, 320, 426 and
      // 533. A side shorter than n would give empty cells and a division by zero.
      const int x0 = cx * s.width / n, x1 = (cx + 1) * s.width / n;
      const int y0 = cy * s.height / n, y1 = (cy + 1) * s.height / n;
      double sum = 0;
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) sum += s.At(x, upsideDown ? s.height - 1 - y : y);
      out.push_back(sum / (double(x1 - x0) * (y1 - y0)));
    }
  return out;
}

// Pearson's correlation of two lists of equal length, from -1 to 1. Brightness and contrast drop
// out, so two stills of different exposure still compare as the same scene.
double Correlation(const std::vector<double>& a, const std::vector<double>& b) {
  double ma = 0, mb = 0;
  for (size_t i = 0; i < a.size(); ++i) ma += a[i], mb += b[i];
  ma /= double(a.size());
  mb /= double(b.size());
  double ab = 0, aa = 0, bb = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    ab += (a[i] - ma) * (b[i] - mb);
    aa += (a[i] - ma) * (a[i] - ma);
    bb += (b[i] - mb) * (b[i] - mb);
  }
  // A list without variation has no correlation; 0 avoids the division by zero and fails the
  // callers' lower limit.
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
}

// Runs the RAW still test once per edition: the parameter is true for astronomy, which saves FITS,
// and false for the one that saves DNG.
class RawStillTest : public CapturePanelsTest, public ::testing::WithParamInterface<bool> {
 protected:
  // Set in the constructor because SetUp passes the flag to the main frame when it loads it.
  RawStillTest() { astronomy_ = GetParam(); }
};

}  // namespace

TEST_P(RawStillTest, RawFormatOfTheSideBarGivesTheEditionsStillFileOfTheSensorSamples) {
  ASSERT_EQ(engineResult_, S_OK);
  CScopeFrame* frame = OpenFirstCamera();
  ASSERT_NE(frame, nullptr);
  if (!frame->live || !frame->live->captureHandle) GTEST_SKIP() << "the capture engine gives no session";
  ASSERT_EQ(Pane()->DeviceType(), kDeviceSdk);
  Expand(CameraPanel::Preview);
  auto* panel = PanelOf<CCameraPreviewDlg>(CameraPanel::Preview);
  auto* format = Child<wxChoice>(panel, IDC_RES_FORMAT);
  auto* still = Child<wxChoice>(panel, IDC_RES_STILL);
  ASSERT_TRUE(panel && format && still);
  ASSERT_EQ(format->GetCount(), 2u);
  ASSERT_TRUE(WaitFrames(2));
  // Stills of the live picture's size first.
  const wxString liveSize = wxString::Format("%d ", TheLiveGeometry().videoSize[0]);
  int same = -1, other = -1;
  // Sorts the still sizes into the live width and any other; if several fit, the last one stays.
  // Both are needed, and -1 for either stops the test where that size is used.
  for (unsigned i = 0; i < still->GetCount(); ++i) (still->GetString(i).StartsWith(liveSize) ? same : other) = int(i);
  ASSERT_GE(same, 0);
  if (still->GetSelection() != same) Select(still, same);
  ASSERT_TRUE(PumpUntil([&] { return panel->IsSnapSizeDifferent() == 0; }, 5000ms)) << "the still size follows";

  Select(format, 1);  // RAW
  EXPECT_EQ(panel->CaptureFormat(), 1);
  EXPECT_EQ(GetCaptureMode(), 1) << "the main frame reads the side bar's format";
  EXPECT_EQ(PreferencesCaptureModeFlag(), 1) << "the preferences' Capture page hears of raw stills";
  LiveSession* live = frame->live.get();
  PackedDib* reference = nullptr;
  ASSERT_TRUE(PumpUntil([&] {
    // The grabbed frame belongs to the caller and is released with free. The pointer is null on
    // the first round, which free accepts, and after a timeout no frame is left over.
    std::free(reference);
    reference = live->GrabCurrentFrame(false, 1, nullptr, nullptr, false);
    return reference != nullptr;
  }, 5000ms)) << "raw frames are kept";
  const Samples sensor = FromRawFrame(reference);
  // Copied out before the frame is freed; it serves the failure message about the pattern.
  const uint32_t code = reference->biCompression;
  std::free(reference);

  const char* extension = astronomy_ ? ".fit" : ".dng";
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("cx_raw_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::filesystem::path file = dir / (std::string("still") + extension);
  // The test takes the file's existence as the sign that Snap has saved, so an old one must be
  // gone first.
  std::filesystem::remove(file);
  std::string asked;
  // Answers in place of the file dialog and notes the extension the program asks for, so the
  // edition's format is checked by the request as well as by the contents.
  TheLiveHooks().chooseRawFile = [&](const char* ext) {
    asked = ext;
    return file.string();
  };
  const size_t documents = DocumentCount();
  Click(Child<wxButton>(panel, IDC_RES_SNAP));
  ASSERT_TRUE(PumpUntil([&] { return std::filesystem::exists(file); }, 10000ms)) << "Snap saved the raw still";
  PumpEvents();
  EXPECT_EQ(asked, extension);
  EXPECT_EQ(DocumentCount(), documents) << "a raw still is a file, not a window";

  std::string pattern;
  const Samples saved = astronomy_ ? FromFits(file.string(), &pattern) : FromDng(file.string(), &pattern);
  ASSERT_EQ(saved.width, sensor.width);
  ASSERT_EQ(saved.height, sensor.height);
  EXPECT_EQ(saved.v.size(), sensor.v.size());
  // Depths are compared as 8 or wider than 8: a sensor depth between the two is expected to be
  // stored in 16 bits.
  EXPECT_EQ(saved.bits == 8 ? 8 : 16, sensor.bits == 8 ? 8 : 16) << "the sensor's sample size is kept";
  // The file names a Bayer cell (its orientation is the writers' own
  // tests'): one red, two greens, one blue.
  std::string sorted = pattern;
  // The four orders of a Bayer cell, such as RGGB and GBRG, become the same BGGR when sorted, so
  // the check does not depend on which corner the pattern starts at.
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, "BGGR") << pattern << " (engine code " << std::string(reinterpret_cast<const char*>(&code), 4) << ")";
  // The samples are the sensor's (noise and exposure drift apart), top row
  // first: upside down they differ many times more.
  ASSERT_GT(Spread(sensor), 5.0) << "the scene is not flat";
  // Orientation is judged by comparison: the picture the right way up must be at least four times
  // closer than the same one read upside down. This works only for a scene with some contrast,
  // hence the check of the spread before it.
  const double difference = MeanAbsDifference(saved, sensor, false);
  const double upsideDown = MeanAbsDifference(saved, sensor, true);
  EXPECT_LT(difference * 4, upsideDown);
  EXPECT_LT(difference, 8.0) << "upside down the difference is " << upsideDown;

  // A still of its own size: the camera takes it at that size and the file
  // holds that still's sensor samples, the same scene the right way up.
  ASSERT_GE(other, 0) << "the camera offers one still size only";
  {
    Select(still, other);
    ASSERT_TRUE(PumpUntil([&] { return panel->IsSnapSizeDifferent() != 0; }, 5000ms));
    const int stillWidth = TheLiveGeometry().stillSize[0], stillHeight = TheLiveGeometry().stillSize[1];
    ASSERT_TRUE(still->GetStringSelection().StartsWith(wxString::Format("%d ", stillWidth)))
        << still->GetStringSelection();
    // With different widths the two pictures cannot be compared sample by sample; from here on the
    // means of a grid take that place.
    ASSERT_NE(stillWidth, sensor.width);
    std::filesystem::remove(file);
    asked.clear();
    MessageBoxTestHook boxes;
    Click(Child<wxButton>(panel, IDC_RES_SNAP));
    // Ends on the file or on a message box, so a refusal is reported with its text and without
    // waiting out the 15 seconds.
    ASSERT_TRUE(PumpUntil([&] { return std::filesystem::exists(file) || !boxes.Calls().empty(); }, 15000ms))
        << "Snap at the still size saved nothing and said nothing";
    ASSERT_TRUE(boxes.Calls().empty()) << boxes.Calls()[0].text;
    PumpEvents();
    EXPECT_EQ(asked, extension);
    EXPECT_EQ(DocumentCount(), documents);
    std::string stillPattern;
    const Samples own = astronomy_ ? FromFits(file.string(), &stillPattern) : FromDng(file.string(), &stillPattern);
    EXPECT_EQ(own.width, stillWidth);
    EXPECT_EQ(own.height, stillHeight);
    ASSERT_EQ(own.v.size(), size_t(stillWidth) * size_t(stillHeight));
    std::sort(stillPattern.begin(), stillPattern.end());
    EXPECT_EQ(stillPattern, "BGGR");
    ASSERT_GT(Spread(own), 5.0) << "the still is flat";
    // 36 means per picture. A grid this coarse is independent of the still's size and of the
    // colour sites, but it still tells top from bottom.
    const auto ownCells = CellMeans(own, 6, false);
    const double upright = Correlation(ownCells, CellMeans(sensor, 6, false));
    const double flipped = Correlation(ownCells, CellMeans(sensor, 6, true));
    EXPECT_GT(upright, 0.8) << "upside down " << flipped;
    // The distance to the flipped picture matters too: a scene that is nearly symmetrical could
    // pass the first limit upside down as well.
    EXPECT_GT(upright, flipped + 0.2) << "upright " << upright;
    // Back to the live size, so the RGB still at the end is taken under the conditions the test
    // began with.
    Select(still, same);
  }

  // Back to RGB: Snap opens a window again and the preferences are told.
  Select(format, 0);
  EXPECT_EQ(GetCaptureMode(), 0);
  EXPECT_EQ(PreferencesCaptureModeFlag(), 0);
  Click(Child<wxButton>(panel, IDC_RES_SNAP));
  // Measured from the same number as the raw stills: those added no page, and this one must add
  // exactly one.
  EXPECT_TRUE(PumpUntil([&] { return DocumentCount() == documents + 1; }, 10000ms));
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

INSTANTIATE_TEST_SUITE_P(Editions, RawStillTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) {
                           // Makes the results readable as Editions/.../Microscopy and /Astronomy
                           // instead of /0 and /1.
                           return std::string(i.param ? "Astronomy" : "Microscopy");
                         });

// Auto exposure switched in the trigger panel locks and frees the light
// source's AC 50 Hz / AC 60 Hz / DC choice (free only while the camera does
// not choose its own exposure); the check stays where it was. Snap and
// Record show their icons, greyed while disabled.
TEST_F(DuskoTriggerTest, AutoExposureInTheTriggerPanelLocksAndFreesTheLightSource) {
  CScopeFrame* frame = OpenFirstCamera();
  ASSERT_NE(frame, nullptr);
  if (!frame->live || !frame->live->captureHandle) GTEST_SKIP() << "the capture engine gives no session";
  ASSERT_EQ(Pane()->DeviceType(), kDeviceTrigger);
  Expand(CameraPanel::Trigger);
  // Both groups are opened because the test changes one panel and watches the other.
  Expand(CameraPanel::ULs);
  auto* panel = PanelOf<CCameraTriggerDlg>(CameraPanel::Trigger);
  wxWindow* light = Pane()->Panel(CameraPanel::ULs);
  ASSERT_TRUE(panel && light);
  IVexolar* camera = static_cast<IVexolar*>(Pane()->Context().cameraObject);
  ASSERT_NE(camera, nullptr);
  int hz = -1;
  ASSERT_EQ(camera->get_HZ(&hz), S_OK) << "DuskoA has the anti-flicker setting";

  auto* autoExposure = Child<wxCheckBox>(panel, IDC_TRG_AUTO);
  ASSERT_TRUE(autoExposure->IsEnabled());
  // Looks the three buttons up in a fixed order, so an index into the list means the same choice
  // throughout the test.
  const auto buttons = [&] {
    std::vector<wxRadioButton*> b;
    for (int id : {IDC_LS_50HZ, IDC_LS_60HZ, IDC_LS_DC}) b.push_back(Child<wxRadioButton>(light, id));
    return b;
  };
  const auto checkedIndex = [&] {
    const std::vector<wxRadioButton*> b = buttons();
    for (size_t i = 0; i < b.size(); ++i)
      if (b[i]->GetValue()) return static_cast<int>(i);
    return -1;
  };
  const int checked = checkedIndex();
  // The list is built before the first round, so the first two entries are the opposite of the
  // starting state and that state itself. Starting from on, the rounds are off, on, on, off: both
  // directions are covered from either start, as is setting a state again.
  for (bool on : {!autoExposure->GetValue(), autoExposure->GetValue(), true, false}) {
    SCOPED_TRACE(on ? "auto exposure on" : "auto exposure off");
    cxtest::SetCheck(autoExposure, on);
    int cameraAuto = -1;
    ASSERT_EQ(camera->get_AutoExpoEnable(&cameraAuto), S_OK);
    ASSERT_EQ(cameraAuto != 0, on);
    // The light source panel is given up to 3 seconds to follow. The loop after the wait names the
    // button that did not.
    EXPECT_TRUE(PumpUntil(
        [&] {
          for (wxRadioButton* b : buttons())
            if (b->IsEnabled() == on) return false;
          return true;
        },
        3000ms));
    for (wxRadioButton* b : buttons()) EXPECT_EQ(b->IsEnabled(), !on) << b->GetName();
    // Also holds when nothing was chosen at the start: the index is then -1 before and after.
    EXPECT_EQ(checkedIndex(), checked) << "the choice stays";
  }

  auto* snap = Child<wxButton>(panel, IDC_TRG_SNAP);
  auto* record = Child<wxButton>(panel, IDC_TRG_RECORD);
  EXPECT_TRUE(cxtest::ShowsIcon(snap->GetBitmap(), kIconSnap));
  EXPECT_TRUE(cxtest::ShowsIcon(snap->GetBitmapDisabled(), kIconSnapDisabled));
  EXPECT_TRUE(cxtest::ShowsIcon(record->GetBitmap(), kIconRecord));
  EXPECT_TRUE(cxtest::ShowsIcon(record->GetBitmapDisabled(), kIconRecordDisabled));
  // Sets the recording bit without recording. The icon must change both for the enabled and for
  // the greyed look, as the button may be either.
  Pane()->SetBusy(true, kBusyRecordingBit);
  EXPECT_TRUE(cxtest::ShowsIcon(record->GetBitmap(), kIconRecording));
  EXPECT_TRUE(cxtest::ShowsIcon(record->GetBitmapDisabled(), kIconRecordingDisabled));
  Pane()->SetBusy(false, kBusyRecordingBit);
  EXPECT_TRUE(cxtest::ShowsIcon(record->GetBitmap(), kIconRecord));
  cxtest::ShowOnlyGroup(Pane(), 1);
  PumpEvents();
  cxtest::SaveScreenshot(Pane(), "capture_panels_trigger_icons");
}
