/*
 * Runs the exposure panel, with auto exposure, target, time and gain, and the dialogs for typing
 * an exact time. Times are kept in microseconds, and the time slider's positions depend on
 * minTime_ and maxTime_, so ReadRanges fills those before it shows values. User changes go from a
 * control to the camera, after which the button is read back from the camera. The camera's own
 * changes arrive through ExposureChangedCallback as a posted message, or through OnNetParaChanged
 * for network cameras. current_ holds the last known time and lets a report tell a real change
 * from an echo.
 */
#include "app/camera/ui/exposure_panels.h"

#include <wx/checkbox.h>
#include <wx/dcclient.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/spinbutt.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <string>

#include "app/camera/ui/camera_pane.h"
#include "app/shell/ui/buddy_spin.h"
#include "app/shell/ui/main_frame_live.h"
#include "app/view/ui/live_frame.h"
#include "app/view/ui/scope_frame.h"
#include "platform/lirrak/lirrak.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window_message.h"

namespace {

wxString Text(const char* key) { return wxString::FromUTF8(lirrak_string(key)); }

// A range of one value still gets two positions: the toolkit's slider needs
// its maximum above its minimum.
void SetSliderRange(wxSlider* slider, int lo, int hi) { slider->SetRange(lo, hi > lo ? hi : lo + 1); }

// One runner for the whole program, null until set, in which case the real dialogs are used.
// Returning a reference lets the setter assign through it.
ExposureEntryRunner& EntryRunner() {
  static ExposureEntryRunner runner = nullptr;
  return runner;
}

// The refusal of a typed time, as a message box with the information icon.
void ShowEntryError(wxWindow* parent, ExposureEntryError error, uint32_t min, uint32_t max) {
  // Whatever is neither Empty nor Invalid is reported as out of range, so callers must not pass
  // None.
  wxString text;
  if (error == ExposureEntryError::Empty) text = Text("ids_corvalux_camerapane_timeempty");
  else if (error == ExposureEntryError::Invalid) text = Text("ids_corvalux_camerapane_timeinvalid");
  else
    text = wxString::Format(wxString::FromUTF8(lirrak_format("ids_corvalux_camerapane_timeinoutofrange")),
                            wxString::FromUTF8(FormatExposureTime(min)), wxString::FromUTF8(FormatExposureTime(max)));
  ShowMessageBox(parent, text, wxString::FromUTF8(lirrak_string("ids_camera")), MB_OK | MB_ICONINFORMATION);
}

}  // namespace

// The context is a window handle carried in a pointer, not the panel's address, so a callback that
// comes after the panel is gone can be recognised and dropped. Nothing is read here: the panel
// does that when the message reaches OnCameraExposure, with an lparam of 0 for a full report.
void ExposureChangedCallback(void* context) {
  const auto handle = static_cast<WindowHandle>(reinterpret_cast<uintptr_t>(context));
  if (IsWindowHandleAlive(handle)) PostWindowMessage(handle, WM_CAMERA_EXPOSURE, 0, 0);
}

// ---------------------------------------------------------------------------
// CExposureButton

CExposureButton::CExposureButton(wxWindow* parent, int id, const wxPoint& pos, const wxSize& size)
    : wxButton(parent, id, "0", pos, size, wxBU_RIGHT) {
  SetName("exposurebutton");
}

// ---------------------------------------------------------------------------
// Entry dialogs

CExposureTimeDlg::CExposureTimeDlg(wxWindow* parent, uint32_t min, uint32_t max, uint32_t current)
    : wxDialog(parent, wxID_ANY, "Exposure Time"), min_(min), max_(max), result_(current) {
  auto* column = new wxBoxSizer(wxVERTICAL);
  // Three decimals of a millisecond show each microsecond: 12345 appears as 12.345.
  const wxString range = wxString::Format("%s: [%.3f, %.3f] ms", Text("ids_corvalux_camerapane_range"), min / 1000.0,
                                          max / 1000.0);
  auto* rangeText = new wxStaticText(this, 1410, range, wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL);
  column->Add(rangeText, 0, wxEXPAND | wxALL, 10);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  edit_ = new wxTextCtrl(this, 1039, wxString::Format("%.3f", current / 1000.0), wxDefaultPosition,
                         ConvertDialogToPixels(wxSize(80, 12)), wxTE_RIGHT);
  // The edit shows milliseconds, the up-down counts microseconds: a step is
  // one microsecond from the shown time.
  auto* upDown = new CBuddySpin(this, 1149, edit_, wxDefaultPosition, wxDefaultSize, wxSP_VERTICAL | wxSP_ARROW_KEYS);
  // The spin counts in int, and an unsigned maximum above INT32_MAX would turn negative in the
  // cast. Only stepping is limited this way; a typed time is checked against the full maximum in
  // TryAccept.
  upDown->SetRange(static_cast<int>(std::min<uint32_t>(min, INT32_MAX)), static_cast<int>(std::min<uint32_t>(max, INT32_MAX)));
  // The first function turns the text into microseconds and the second turns them back into text:
  // "1.500" is read as 1500, and one step up writes "1.501". Text that cannot be parsed gives
  // false and leaves *us alone.
  upDown->SetBuddyFormat(
      [min, max](const wxString& text, int* us) {
        uint32_t v = 0;
        if (!ParseMillisecondEntrySilently(text.utf8_string(), min, max, &v)) return false;
        *us = static_cast<int>(std::min<uint32_t>(v, INT32_MAX));
        return true;
      },
      [](int us) { return wxString::Format("%.3f", us / 1000.0); });
  upDown_ = upDown;
  row->Add(edit_, 0, wxALIGN_CENTRE_VERTICAL);
  row->Add(upDown_, 0, wxALIGN_CENTRE_VERTICAL);
  auto* ms = new wxStaticText(this, wxID_ANY, "ms");
  ms->SetName("ms");
  row->Add(ms, 0, wxALIGN_CENTRE_VERTICAL | wxLEFT, 4);
  column->Add(row, 0, wxALIGN_CENTRE_HORIZONTAL | wxALL, 6);
  column->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 8);
  SetSizerAndFit(column);
  lirrak_dialog(this, "IDD_EXPOSURETIME");
  // The handler does not skip the event, so the dialog's own handling of OK does not run and a
  // refused entry keeps the dialog open.
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    if (TryAccept()) EndModal(wxID_OK);
  }, wxID_OK);
}

// result_ changes only when the entry is accepted. Focus goes back to the field before the message
// is shown, ready for the correction.
bool CExposureTimeDlg::TryAccept() {
  const ExposureEntryResult r = ParseMillisecondEntry(edit_->GetValue().utf8_string(), min_, max_);
  if (r.error != ExposureEntryError::None) {
    edit_->SetFocus();
    ShowEntryError(this, r.error, min_, max_);
    return false;
  }
  result_ = static_cast<uint32_t>(r.us);
  return true;
}

CExposureTimeFieldsDlg::CExposureTimeFieldsDlg(wxWindow* parent, uint32_t min, uint32_t max, uint32_t current,
                                               bool withHours)
    : wxDialog(parent, wxID_ANY, "Exposure Time"), min_(min), max_(max), result_(current), withHours_(withHours) {
  // These tables, ranges, lengths, parts and fields_ all run in the order h, m, s, ms, us. A
  // change of order has to be made in all of them together.
  static constexpr int kEditIds[5] = {1432, 1433, 1434, 1039, 1435};
  static constexpr int kSpinIds[5] = {1429, 1430, 1431, 1149, 1154};
  static constexpr const char* kUnits[5] = {"h", "m", "s", "ms", "us"};
  // Without an hours field the minutes field has to carry the whole time, so its range and length
  // follow the maximum: 600000000 microseconds is 10 minutes and gets two digits, 90000000 is 1
  // minute and gets one.
  const uint32_t maxMinutes = static_cast<uint32_t>(max / 60000000u);
  // A 32-bit count of microseconds ends a little above 71 minutes, so the hours can only be 0 or 1
  // and one digit is enough.
  const int hourMin = static_cast<int>(min / 3600000000u), hourMax = static_cast<int>(max / 3600000000u);
  const int ranges[5][2] = {{hourMin, hourMax},
                            {0, withHours ? 59 : static_cast<int>(std::min<uint32_t>(maxMinutes, 60))},
                            {0, 59},
                            {0, 999},
                            {0, 999}};
  const int lengths[5] = {1, withHours || maxMinutes >= 10 ? 2 : 1, 2, 3, 3};
  uint32_t parts[5];
  // For example, 83004005 microseconds splits into 1 m, 23 s, 4 ms and 5 us.
  SplitExposureFields(current, parts, withHours);
  auto* column = new wxBoxSizer(wxVERTICAL);
  const wxString range = wxString::Format("%s: [%s, %s]", Text("ids_corvalux_camerapane_range"),
                                          wxString::FromUTF8(FormatExposureTime(min)),
                                          wxString::FromUTF8(FormatExposureTime(max)));
  column->Add(new wxStaticText(this, 1410, range, wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL), 0,
              wxEXPAND | wxALL, 10);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  // Without hours the loop starts at the minutes, and no control is made for slot 0; TryAccept
  // tests each slot for that reason.
  for (int i = withHours ? 0 : 1; i < 5; ++i) {
    fields_[i] = new wxTextCtrl(this, kEditIds[i], wxString::Format("%u", parts[i]), wxDefaultPosition,
                                ConvertDialogToPixels(wxSize(22, 12)), wxTE_RIGHT);
    fields_[i]->SetMaxLength(static_cast<unsigned long>(lengths[i]));
    wxTextCtrl* edit = fields_[i];
    auto* spin = new CBuddySpin(this, kSpinIds[i], edit, wxDefaultPosition, wxDefaultSize, wxSP_VERTICAL | wxSP_ARROW_KEYS);
    // The limits hold for each field alone, not for the sum. With a maximum of 90 s both 1 m and
    // 59 s are in range, but together they make 119 s, which only the check of the whole entry can
    // catch.
    spin->SetRange(ranges[i][0], ranges[i][1]);
    auto* unit = new wxStaticText(this, wxID_ANY, kUnits[i] == std::string("us") ? Text("ids_us") : wxString(kUnits[i]));
    unit->SetName(kUnits[i]);
    row->Add(edit, 0, wxALIGN_CENTRE_VERTICAL);
    row->Add(spin, 0, wxALIGN_CENTRE_VERTICAL);
    row->Add(unit, 0, wxALIGN_CENTRE_VERTICAL | wxLEFT | wxRIGHT, 3);
  }
  column->Add(row, 0, wxALIGN_CENTRE_HORIZONTAL | wxALL, 6);
  column->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 8);
  SetSizerAndFit(column);
  lirrak_dialog(this, "IDD_EXPOSURETIME");
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    if (TryAccept()) EndModal(wxID_OK);
  }, wxID_OK);
}

bool CExposureTimeFieldsDlg::TryAccept() {
  std::string texts[5];
  // The views point into texts, so both arrays have to live until the parse is done. A slot
  // without a control is passed as an empty text.
  std::string_view views[5];
  for (int i = 0; i < 5; ++i) {
    if (fields_[i]) texts[i] = fields_[i]->GetValue().utf8_string();
    views[i] = texts[i];
  }
  const ExposureEntryResult r = ParseFieldEntry(views, withHours_, min_, max_);
  if (r.error != ExposureEntryError::None) {
    // The parser names the field at fault by index; a negative index means no single field is to
    // blame, and the focus then stays where it is.
    if (r.field >= 0 && fields_[r.field]) fields_[r.field]->SetFocus();
    ShowEntryError(this, r.error, min_, max_);
    return false;
  }
  result_ = static_cast<uint32_t>(r.us);
  return true;
}

// Setting null brings the real dialogs back.
void SetExposureEntryRunner(ExposureEntryRunner runner) { EntryRunner() = runner; }
ExposureEntryRunner CurrentExposureEntryRunner() { return EntryRunner(); }

// An installed runner replaces the dialogs completely and its answer is returned as it is. With
// the real dialogs *result is written only after OK, so a cancelled entry leaves the caller's
// value alone.
bool RunExposureEntryDialog(wxWindow* parent, uint32_t min, uint32_t max, uint32_t current, uint32_t* result) {
  if (EntryRunner()) return EntryRunner()(parent, min, max, current, result);
  // The choice depends on the maximum alone, not on the current time: one millisecond field, or
  // separate fields with or without hours.
  const ExposureDialogKind kind = ExposureDialogFor(max);
  if (kind == ExposureDialogKind::Milliseconds) {
    CExposureTimeDlg dlg(parent, min, max, current);
    if (dlg.ShowModal() != wxID_OK) return false;
    *result = dlg.Result();
    return true;
  }
  CExposureTimeFieldsDlg dlg(parent, min, max, current, kind == ExposureDialogKind::Hours);
  if (dlg.ShowModal() != wxID_OK) return false;
  *result = dlg.Result();
  return true;
}

// ---------------------------------------------------------------------------
// CCameraUExposureDlg

CCameraUExposureDlg::CCameraUExposureDlg(wxWindow* parent, const CameraContext& context, CCameraPane* pane)
    : CCameraBaseDlg(parent, context, pane) {
  SetName("IDD_CAMERAEXPOSURE");
  SetClientSize(DuSize(180, 133));
  SetMinSize(GetSize());
  autoBox_ = new wxCheckBox(this, IDC_AUTO_EXPOSURE, "Auto Exposure", Du(2, 2), DuSize(171, 13));
  autoBox_->SetName("autoexposure");
  auto* targetLabel = new wxStaticText(this, wxID_ANY, "Exposure Target:", Du(2, 20));
  targetLabel->SetName("targetlabel");
  // The sliders start with the range 0 to 1 as a placeholder; CreateStep sets the target's range,
  // and ReadRanges those of time and gain.
  target_ = new wxSlider(this, IDC_EXPO_TARGET, 0, 0, 1, Du(2, 33), DuSize(175, 12),
                         wxSL_HORIZONTAL | wxSL_VALUE_LABEL);
  target_->SetName("target");
  targetText_ = new wxStaticText(this, IDC_EXPO_TARGET_TEXT, "0", Du(124, 22), DuSize(53, 8),
                                 wxALIGN_RIGHT | wxST_NO_AUTORESIZE);
  auto* timeLabel = new wxStaticText(this, wxID_ANY, "Exposure Time:", Du(2, 52));
  timeLabel->SetName("timelabel");
  time_ = new wxSlider(this, IDC_EXPO_TIME, 0, 0, 1, Du(2, 69), DuSize(175, 12));
  time_->SetName("time");
  auto* gainLabel = new wxStaticText(this, wxID_ANY, "Gain:", Du(2, 84));
  gainLabel->SetName("gainlabel");
  gain_ = new wxSlider(this, IDC_EXPO_GAIN, 0, 0, 1, Du(2, 100), DuSize(175, 12));
  gain_->SetName("gain");
  gainText_ = new wxStaticText(this, IDC_EXPO_GAIN_TEXT, "0", Du(124, 85), DuSize(53, 8),
                               wxALIGN_RIGHT | wxST_NO_AUTORESIZE);
  button_ = new CExposureButton(this, IDC_EXPO_BUTTON, Du(114, 49), DuSize(63, 16));
  defaults_ = new wxButton(this, IDC_EXPO_DEFAULTS, "Defaults", Du(52, 115), DuSize(76, 14));
  defaults_->SetName("defaults");

  layout_ = {{IDC_EXPO_DEFAULTS, kAnchorCentre, {}},       {IDC_EXPO_TARGET_TEXT, kAnchorRight, {}},
             {IDC_EXPO_BUTTON, kAnchorRightMeasuredWidth, {}}, {IDC_EXPO_GAIN_TEXT, kAnchorRight, {}},
             {IDC_EXPO_TARGET, kAnchorStretch, {}},        {IDC_EXPO_TIME, kAnchorStretch, {}},
             {IDC_EXPO_GAIN, kAnchorStretch, {}}};

  autoBox_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnAutoExposure(); });
  for (wxSlider* s : {target_, time_, gain_}) {
    // The slider event is repacked as a scroll event so that OnSlider gets the control's id and
    // position in one type. It is called directly, so no second event travels through the window.
    s->Bind(wxEVT_SLIDER, [this](wxCommandEvent& e) {
      wxScrollEvent scroll(wxEVT_SCROLL_CHANGED, e.GetId(), e.GetInt());
      scroll.SetEventObject(e.GetEventObject());
      OnSlider(scroll);
    });
    // Dragging and releasing only feed the marks here; the value itself is sent from the slider
    // event above.
    s->Bind(wxEVT_SCROLL_THUMBTRACK, [this](wxScrollEvent& e) { OnSliderAction(e, SliderAction::ThumbTrack); });
    s->Bind(wxEVT_SCROLL_THUMBRELEASE, [this](wxScrollEvent& e) { OnSliderAction(e, SliderAction::ThumbRelease); });
  }
  button_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnExposureButton(); });
  defaults_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnDefaults(); });
  BindWindowMessage(this, WM_CAMERA_EXPOSURE, [this](uintptr_t, intptr_t lp) {
    OnCameraExposure(lp);
    return intptr_t(0);
  });
}

void CCameraUExposureDlg::CreateStep() {
  target_->SetRange(16, 220);
  InitPanel("IDD_CAMERAEXPOSURE");
  // The constructor leaves the layout rectangles empty, so this copy has to be taken after
  // InitPanel. FitButton uses it to bring back the designed width.
  buttonRect_ = EntryOf(IDC_EXPO_BUTTON)->rect;
  OnDefaults();
}

bool CCameraUExposureDlg::AutoExposureChecked() const { return autoBox_->GetValue(); }

void CCameraUExposureDlg::OnCameraDetach() {
  // The context still names the camera the callback was registered with.
  if (IVexolar* camera = Sdk()) camera->put_ExpoCallback(nullptr, nullptr);
}

void CCameraUExposureDlg::OnCameraAttach() {
  // Records whether the attached camera takes manual settings at all. EnableControls combines it
  // with the auto-exposure state, so it has to be settled before ReadRanges runs.
  controlsEnabled_ = false;
  wxWindow* const controls[] = {autoBox_, target_, time_, gain_, button_, defaults_};
  if (!context_.cameraObject) {
    for (wxWindow* w : controls) w->Disable();
    // Clears the ranges so that nothing is converted with the limits of the previous camera.
    minTime_ = maxTime_ = defTime_ = current_ = shown_ = 0;
    minGain_ = maxGain_ = defGain_ = 0;
    return;
  }
  if (IVexolar* camera = Sdk()) {
    for (wxWindow* w : controls) w->Enable();
    controlsEnabled_ = true;
    // The handle travels as the context value, in the form ExposureChangedCallback turns back.
    camera->put_ExpoCallback(&ExposureChangedCallback,
                             reinterpret_cast<void*>(static_cast<uintptr_t>(GetWindowHandle(this))));
  } else if (context_.cameraKind == kCameraNetwork) {
    // On a network camera the time, gain and button depend on the auto-exposure parameter, while
    // the target slider has a parameter of its own.
    controlsEnabled_ = NetSupported(NETPARA_AUTO_EXPOSURE);
    autoBox_->Enable(controlsEnabled_);
    target_->Enable(NetSupported(NETPARA_AE_TARGET));
    for (wxWindow* w : {static_cast<wxWindow*>(time_), static_cast<wxWindow*>(gain_), static_cast<wxWindow*>(button_),
                        static_cast<wxWindow*>(defaults_)})
      w->Enable(controlsEnabled_);
  }
  // Comes after the general enabling because it goes on to ReadFromCamera, where EnableControls
  // greys the controls that do not fit the auto-exposure state.
  ReadRanges();
  // A maximum below one millisecond leaves the slider no positions; the
  // button still sets the time.
  if (!CubeRootBounds(minTime_, maxTime_).Usable()) time_->Disable();
  // Needs the maxTime_ just read.
  FitButton();
}

void CCameraUExposureDlg::FitButton() {
  LayoutEntry* entry = EntryOf(IDC_EXPO_BUTTON);
  if (!entry) return;
  if (Sdk()) {
    // Room for the widest text the camera's range can give.
    wxClientDC dc(button_);
    const int w = dc.GetTextExtent(wxString::FromUTF8(FormatExposureTimeWide(maxTime_))).x;
    if (w > 0) {
      // The right edge stays put and the left one moves: at normal scaling a text 60 pixels wide
      // makes the button 76 wide.
      entry->rect.left = entry->rect.right - (w + FromDIP(16));
      RecalcLayout();
    }
  } else if (context_.cameraKind == kCameraNetwork && !(entry->rect == buttonRect_)) {
    // A network camera gets the designed width back; the comparison avoids a new layout when
    // nothing was widened.
    entry->rect = buttonRect_;
    RecalcLayout();
  }
}

void CCameraUExposureDlg::ReadRanges() {
  if (IVexolar* camera = Sdk()) {
    camera->get_ExpoAGainRange(&minGain_, &maxGain_, &defGain_);
    camera->get_ExpTimeRange(&minTime_, &maxTime_, &defTime_);
    camera->get_ExpoTime(&current_);
  } else if (context_.cameraKind == kCameraNetwork) {
    const NetParamEntry& g = context_.netRecord.params[NETPARA_GAIN];
    const NetParamEntry& t = context_.netRecord.params[NETPARA_EXPOSURE];
    minGain_ = static_cast<uint16_t>(g.minimum);
    maxGain_ = static_cast<uint16_t>(g.maximum);
    defGain_ = static_cast<uint16_t>(g.defaultValue);
    minTime_ = static_cast<uint32_t>(t.minimum);
    maxTime_ = static_cast<uint32_t>(t.maximum);
    defTime_ = static_cast<uint32_t>(t.defaultValue);
  }
  const CubeRootSlider s = CubeRootBounds(minTime_, maxTime_);
  // Below one millisecond of maximum the slider has no positions; the
  // button and its dialog still set the time.
  SetSliderRange(time_, static_cast<int>(std::min(s.lo, s.hi)), static_cast<int>(s.hi));
  SetSliderRange(gain_, minGain_, maxGain_);
  ReadFromCamera();
  // With 0 as the previous time, whatever nonzero rounded time the camera reports counts as a
  // change and starts the countdown.
  NotifyExposureCountdown(0);
}

// Gives 0 when there is no SDK camera or the read leaves the value unset.
uint32_t CCameraUExposureDlg::RoundedExposure() const {
  uint32_t t = 0;
  if (IVexolar* camera = Sdk()) camera->get_ExpoTimeRounded(&t);
  return t;
}

// Works for SDK cameras only. The caller passes the rounded time from before its change, and an
// equal time now means the running countdown is left alone.
void CCameraUExposureDlg::NotifyExposureCountdown(uint32_t previous) {
  if (!Sdk()) return;
  const uint32_t rounded = RoundedExposure();
  if (rounded == previous) return;
  CMainFrame* main = CMainFrame::Instance();
  // The live frame may be absent or of another class; the cast then gives null and no countdown is
  // started. The division turns microseconds into tenths of a second, so 2500000 becomes 25.
  auto* frame = main ? dynamic_cast<CScopeFrame*>(main->liveFrame) : nullptr;
  // Tenths of a second.
  if (frame && frame->live) frame->live->StartExposureCountdown(rounded / 100000);
}

// The exposure time and gain from the SDK camera, or from the network
// camera when there is none; false when the camera does not answer.
bool CCameraUExposureDlg::ReadTime(IVexolar* camera, uint32_t* time) const {
  if (camera) return SUCCEEDED(camera->get_ExpoTime(time));
  int t = 0;
  if (!NetGet(NETPARA_EXPOSURE, &t)) return false;
  *time = static_cast<uint32_t>(t);
  return true;
}

bool CCameraUExposureDlg::ReadGain(IVexolar* camera, uint16_t* gain) const {
  if (camera) return SUCCEEDED(camera->get_ExpoAGain(gain));
  int g = 0;
  if (!NetGet(NETPARA_GAIN, &g)) return false;
  *gain = static_cast<uint16_t>(g);
  return true;
}

void CCameraUExposureDlg::ReadFromCamera() {
  IVexolar* camera = Sdk();
  const bool net = context_.cameraKind == kCameraNetwork && context_.cameraObject;
  if (!camera && !net) return;
  // Taken before anything is shown, so that the countdown restarts only if the rounded time
  // changes between here and the notification below.
  const uint32_t before = RoundedExposure();
  int autoOn = 0;
  // Setting the box from code raises no event, so EnableControls has to be called by hand. When
  // the read fails, both the tick and the enabled state stay as they were.
  if (camera ? SUCCEEDED(camera->get_AutoExpoEnable(&autoOn)) : NetGet(NETPARA_AUTO_EXPOSURE, &autoOn)) {
    autoBox_->SetValue(autoOn != 0);
    EnableControls(autoOn != 0);
  }
  int target = 120;
  bool targetRead = false;
  if (camera) {
    uint16_t t = 0;
    if (SUCCEEDED(camera->get_AutoExpoTarget(&t))) {
      target = t;
      targetRead = true;
    }
  } else {
    targetRead = NetGet(NETPARA_AE_TARGET, &target);
  }
  if (targetRead) {
    ShowPosition(target_, target);
    ShowText(targetText_, wxString::Format("%d", target));
  }
  uint32_t time = 0;
  const bool timeRead = ReadTime(camera, &time);
  if (timeRead) {
    current_ = time;
    // The slider is placed from the exact time, while the button reads the rounded one for itself.
    ShowPosition(time_, static_cast<int>(ExposureToSlider(time, minTime_, maxTime_)));
    RefreshExposureButton();
    NotifyExposureCountdown(before);
  }
  uint16_t gain = 0;
  const bool gainRead = ReadGain(camera, &gain);
  if (gainRead) {
    ShowPosition(gain_, gain);
    ShowGain(gain);
  }
}

// Auto exposure and manual control exclude each other: with auto on only the target is adjustable,
// with auto off the time, gain and button are, provided controlsEnabled_ allows it.
void CCameraUExposureDlg::EnableControls(bool autoOn) {
  if (Sdk() || NetSupported(NETPARA_AE_TARGET)) target_->Enable(autoOn);
  const bool manual = !autoOn && controlsEnabled_;
  // Manual mode alone is not enough for the time slider, since a range without usable positions
  // would make each conversion meaningless.
  time_->Enable(manual && CubeRootBounds(minTime_, maxTime_).Usable());
  button_->Enable(manual);
  gain_->Enable(manual);
  if (pane_) pane_->PostExposureOverlay();
  // The lparam of 1 asks only for the button to be refreshed; OnCameraExposure returns before its
  // full read.
  PostWindowMessage(this, WM_CAMERA_EXPOSURE, 0, 1);
  // The light-source choice is free only while auto exposure is off,
  // whoever switched it (the user, the camera's report, a new camera).
  if (CCameraBaseDlg* ls = pane_ ? pane_->Panel(CameraPanel::ULs) : nullptr) PostWindowMessage(ls, WM_CAMERA_PANEL_REFRESH, 0, 0);
}

// An SDK camera is asked for its rounded time, which can differ from current_. If no read succeeds
// the button shows a time of 0.
void CCameraUExposureDlg::RefreshExposureButton() {
  uint32_t t = 0;
  if (IVexolar* camera = Sdk()) {
    camera->get_ExpoTimeRounded(&t);
  } else if (context_.cameraKind == kCameraNetwork) {
    int v = 0;
    if (NetGet(NETPARA_EXPOSURE, &v)) t = static_cast<uint32_t>(v);
  }
  shown_ = t;
  ShowText(button_, wxString::FromUTF8(FormatExposureTime(t)));
}

void CCameraUExposureDlg::ShowGain(uint16_t gain) {
  // Gain is shown as a multiple of the smallest gain: 250 with a minimum of 100 reads 2.50. A
  // minimum of 0 would mean dividing by zero, so the raw number is shown instead.
  if (minGain_ != 0)
    ShowText(gainText_, wxString::Format("%.2f", static_cast<double>(gain) / minGain_));
  else
    ShowText(gainText_, wxString::Format("%hu", gain));
}

void CCameraUExposureDlg::OnAutoExposure() {
  if (!context_.cameraObject) return;
  const bool checked = autoBox_->GetValue();
  if (IVexolar* camera = Sdk())
    camera->put_AutoExpoEnable(checked ? 1 : 0);
  else if (NetSupported(NETPARA_AUTO_EXPOSURE))
    NetPut(NETPARA_AUTO_EXPOSURE, checked ? 1 : 0);
  // The camera is told first, because the messages posted from here lead to new reads of its
  // state.
  EnableControls(checked);
}

void CCameraUExposureDlg::OnSliderAction(wxScrollEvent& event, SliderAction action) {
  // Skipping lets the slider's normal handling continue.
  event.Skip();
  DragMark* mark = event.GetId() == IDC_EXPO_TIME ? &exposureMark_
                   : event.GetId() == IDC_EXPO_GAIN ? &gainMark_
                                                    : &targetMark_;
  // Marks matter only where the camera echoes its values: network cameras.
  if (context_.cameraKind != kCameraNetwork) return;
  // A true result asks for the current value to be fetched, because reports that arrived while the
  // mark held them back were dropped and not stored.
  if (mark->OnSliderAction(action))
    ReadBack(event.GetId() == IDC_EXPO_TIME ? NETPARA_EXPOSURE : event.GetId() == IDC_EXPO_GAIN ? NETPARA_GAIN
                                                                                                : NETPARA_AE_TARGET);
}

// Shows a value the same way OnNetParaChanged shows a pushed one, so the two have to stay in step.
// The mark is tested again here, and an id outside these three is ignored.
void CCameraUExposureDlg::ReadBack(int id) {
  int value = 0;
  if (!NetGet(id, &value)) return;
  if (id == NETPARA_EXPOSURE && exposureMark_.ShowsReports()) {
    current_ = static_cast<uint32_t>(value);
    ShowPosition(time_, static_cast<int>(ExposureToSlider(current_, minTime_, maxTime_)));
    RefreshExposureButton();
  } else if (id == NETPARA_GAIN && gainMark_.ShowsReports()) {
    ShowPosition(gain_, value);
    ShowGain(static_cast<uint16_t>(value));
  } else if (id == NETPARA_AE_TARGET && targetMark_.ShowsReports()) {
    ShowPosition(target_, value);
    ShowText(targetText_, wxString::Format("%d", value));
  }
}

void CCameraUExposureDlg::OnSlider(wxScrollEvent& event) {
  if (!context_.cameraObject) return;
  IVexolar* camera = Sdk();
  const bool net = context_.cameraKind == kCameraNetwork;
  const int position = event.GetPosition();
  if (event.GetId() == IDC_EXPO_TARGET) {
    ShowText(targetText_, wxString::Format("%d", position));
    if (camera)
      camera->put_AutoExpoTarget(static_cast<uint16_t>(position));
    else if (net && NetSupported(NETPARA_AE_TARGET))
      NetPut(NETPARA_AE_TARGET, position);
  } else if (event.GetId() == IDC_EXPO_TIME) {
    if (!CubeRootBounds(minTime_, maxTime_).Usable()) return;
    // Read before the new time is sent; afterwards the old value would be lost and the change
    // could not be seen.
    const uint32_t before = RoundedExposure();
    const uint32_t t = SliderToExposure(static_cast<uint32_t>(position), minTime_, maxTime_);
    // Stored at once, so that when the camera reports this same time back, OnCameraExposure finds
    // it unchanged and leaves the slider where the user put it.
    current_ = t;
    if (camera) {
      camera->put_ExpoTime(t);
      // Follows the write, because the button shows the time the camera settled on and not the one
      // asked for.
      RefreshExposureButton();
      NotifyExposureCountdown(before);
    } else if (net && controlsEnabled_) {
      NetPut(NETPARA_EXPOSURE, static_cast<int>(t));
      RefreshExposureButton();
    }
  } else if (event.GetId() == IDC_EXPO_GAIN) {
    if (camera) {
      ShowGain(static_cast<uint16_t>(position));
      camera->put_ExpoAGain(static_cast<uint16_t>(position));
    } else if (net && controlsEnabled_) {
      ShowGain(static_cast<uint16_t>(position));
      NetPut(NETPARA_GAIN, position);
    }
  }
}

void CCameraUExposureDlg::OnExposureButton() {
  if (!context_.cameraObject) return;
  // Serves as the starting value of the dialog if the camera does not answer.
  uint32_t now = current_;
  if (IVexolar* camera = Sdk()) {
    camera->get_ExpoTimeRounded(&now);
  } else {
    int v = 0;
    if (NetGet(NETPARA_EXPOSURE, &v)) now = static_cast<uint32_t>(v);
  }
  uint32_t result = 0;
  if (!RunExposureEntryDialog(this, minTime_, maxTime_, now, &result)) return;
  current_ = result;
  // The camera is asked for again because the modal dialog ran its own event loop, during which
  // the context may have changed.
  if (IVexolar* camera = Sdk())
    camera->put_ExpoTime(result);
  else if (NetSupported(NETPARA_AUTO_EXPOSURE))
    NetPut(NETPARA_EXPOSURE, static_cast<int>(result));
  RefreshExposureButton();
  // now still holds the time from before the dialog, so confirming the same time does not restart
  // the countdown.
  NotifyExposureCountdown(now);
  ShowPosition(time_, static_cast<int>(ExposureToSlider(result, minTime_, maxTime_)));
}

// Sets target, time and gain but leaves auto exposure as it is. An SDK camera gets the fixed
// target 120, a network camera the default from its parameter record.
void CCameraUExposureDlg::OnDefaults() {
  int targetShown = 120;
  const uint32_t before = RoundedExposure();
  if (IVexolar* camera = Sdk()) {
    camera->put_AutoExpoTarget(120);
    camera->put_ExpoTime(defTime_);
    camera->put_ExpoAGain(defGain_);
  } else if (context_.cameraKind == kCameraNetwork) {
    targetShown = context_.netRecord.params[NETPARA_AE_TARGET].defaultValue;
    if (controlsEnabled_) {
      NetPut(NETPARA_AE_TARGET, targetShown);
      NetPut(NETPARA_EXPOSURE, static_cast<int>(defTime_));
      NetPut(NETPARA_GAIN, defGain_);
    }
  }
  // With no camera that takes these settings the display is left alone.
  if (!controlsEnabled_) return;
  current_ = defTime_;
  ShowText(targetText_, wxString::Format("%d", targetShown));
  ShowPosition(target_, targetShown);
  // Has to follow the writes above, since it reads the time back from the camera.
  RefreshExposureButton();
  NotifyExposureCountdown(before);
  ShowGain(defGain_);
  ShowPosition(time_, static_cast<int>(ExposureToSlider(defTime_, minTime_, maxTime_)));
  ShowPosition(gain_, defGain_);
}

void CCameraUExposureDlg::OnCameraExposure(intptr_t lparam) {
  if (!context_.cameraObject) return;
  // A message with 1 comes from EnableControls and concerns the button alone; the camera's
  // callback posts 0 and gets the full read below.
  if (lparam == 1) {
    RefreshExposureButton();
    return;
  }
  ++exposureReports_;
  IVexolar* camera = Sdk();
  int target = 120;
  if (camera) {
    uint16_t t = 0;
    if (SUCCEEDED(camera->get_AutoExpoTarget(&t))) target = t;
  } else {
    NetGet(NETPARA_AE_TARGET, &target);
  }
  ShowPosition(target_, target);
  ShowText(targetText_, wxString::Format("%d", target));
  uint32_t time = 0;
  const bool timeRead = ReadTime(camera, &time);
  // The slider and countdown move only when the time differs from current_. A time the user has
  // just set is already stored there, so its echo does not disturb the slider.
  if (timeRead && time != current_) {
    current_ = time;
    ShowPosition(time_, static_cast<int>(ExposureToSlider(time, minTime_, maxTime_)));
    NotifyExposureCountdown(0);
  }
  // Stands outside the test above because the rounded time on the button is a separate reading
  // from the one compared with current_.
  RefreshExposureButton();
  uint16_t gain = 0;
  const bool gainRead = ReadGain(camera, &gain);
  if (gainRead) {
    ShowPosition(gain_, gain);
    ShowGain(gain);
  }
}

void CCameraUExposureDlg::OnBusyChanged(bool, uint32_t bits) {
  // The ranges themselves are read again, not just the values, since the slider positions computed
  // from the old limits may no longer hold after a size change.
  if (context_.cameraObject && (bits & kBusySizeChangedEvent)) ReadRanges();
}

void CCameraUExposureDlg::OnNetParaChanged(int id, int value) {
  switch (id) {
    case NETPARA_EXPOSURE:
      // Leaving before current_ is touched keeps the time the user is choosing; OnSliderAction
      // fetches the camera's value later through ReadBack.
      if (!exposureMark_.ShowsReports()) return;
      current_ = static_cast<uint32_t>(value);
      ShowPosition(time_, static_cast<int>(ExposureToSlider(current_, minTime_, maxTime_)));
      RefreshExposureButton();
      break;
    case NETPARA_GAIN:
      if (!gainMark_.ShowsReports()) return;
      ShowPosition(gain_, value);
      ShowGain(static_cast<uint16_t>(value));
      break;
    case NETPARA_AE_TARGET:
      if (!targetMark_.ShowsReports()) return;
      ShowPosition(target_, value);
      ShowText(targetText_, wxString::Format("%d", value));
      break;
    case NETPARA_AUTO_EXPOSURE:
      // A checkbox cannot be dragged, so no mark is asked. Setting it raises no event, and the
      // camera's own report is therefore not sent back to it.
      autoBox_->SetValue(value != 0);
      EnableControls(value != 0);
      break;
    default:
      break;
  }
}
