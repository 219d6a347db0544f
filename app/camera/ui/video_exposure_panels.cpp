/*
 * Builds four camera panels, two for exposure and gain and two for colour, plus a small dialog for
 * typing a time in milliseconds. One panel of each pair drives the device's own interfaces or a
 * network camera's parameters, and the other drives the engine's numbered parameter layer.
 * Constructors create and bind the controls, CreateStep sets starting ranges and defaults, and
 * OnCameraAttach reads what the camera offers and enables the controls to match. Slider moves are
 * written out at once, while values come back through a one-second timer, network reports or a
 * fresh read after certain busy events. The support flags and stored defaults filled on attach
 * decide what later handlers may write.
 */
#include "app/camera/ui/video_exposure_panels.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/spinbutt.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>

#include "app/camera/engine/exposure_time.h"
#include "app/camera/ui/camera_pane.h"
#include "app/camera/ui/colour_panels.h"
#include "app/camera/ui/exposure_panels.h"
#include "app/camera/ui/video_interfaces.h"
#include "app/shell/ui/buddy_spin.h"
#include "platform/lirrak/lirrak.h"

using videopanel::CameraControl;
using videopanel::Engine;
using videopanel::Fbs;
using videopanel::FbsRead;
using videopanel::GetRange;
using videopanel::kFlagsAuto;
using videopanel::kFlagsManual;
using videopanel::PlainVideo;
using videopanel::ProcAmp;
using videopanel::Range;
using videopanel::SetSliderRange;

namespace {

// Properties of the camera-control interface.
constexpr LONG kPropExposure = 4, kPropLowLight = 19;
// Properties of the video-processing interface.
constexpr LONG kPropGain = 9;
// Parameters of the engine's layer.
constexpr int kFbsAuto = 7, kFbsExposure = 12, kFbsGain = 14, kFbsTarget = 68;
constexpr int kFbsSaturation = 66, kFbsContrast = 67, kFbsGamma = 72;

wxString Number(long v) { return wxString::Format("%ld", v); }

wxString Text(const char* key) { return wxString::FromUTF8(lirrak_string(key)); }

}  // namespace

// ---------------------------------------------------------------------------
// Millisecond entry of the parameter layer

CExposureTimeFbsDlg::CExposureTimeFbsDlg(wxWindow* parent, int min, int max, int current)
    : wxDialog(parent, wxID_ANY, "Exposure Time") {
  auto* column = new wxBoxSizer(wxVERTICAL);
  // The casts match the %u conversions, since a wrong argument type in a wxString format is an
  // error.
  const wxString range = wxString::Format("%s: [%u, %u] ms", Text("ids_corvalux_camerapane_range"), unsigned(min),
                                          unsigned(max));
  column->Add(new wxStaticText(this, 1410, range, wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL), 0,
              wxEXPAND | wxALL, 10);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  edit_ = new wxTextCtrl(this, 1039, wxString::Format("%u", unsigned(current)), wxDefaultPosition,
                         ConvertDialogToPixels(wxSize(38, 12)), wxTE_RIGHT);
  edit_->SetName("milliseconds");
  upDown_ = new CBuddySpin(this, 1149, edit_, wxDefaultPosition, wxDefaultSize, wxSP_VERTICAL | wxSP_ARROW_KEYS);
  // The larger of the two becomes the upper end, so a minimum of 5 with a maximum of 3 gives the
  // range 5 to 5 and not an inverted one.
  upDown_->SetRange(min, std::max(min, max));
  row->Add(edit_, 0, wxALIGN_CENTRE_VERTICAL);
  row->Add(upDown_, 0, wxALIGN_CENTRE_VERTICAL);
  row->Add(new wxStaticText(this, wxID_ANY, "ms"), 0, wxALIGN_CENTRE_VERTICAL | wxLEFT, 4);
  column->Add(row, 0, wxALIGN_CENTRE_HORIZONTAL | wxALL, 6);
  column->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 8);
  // Fitting comes after the last child is added, because the dialog takes its size from the
  // finished sizer.
  SetSizerAndFit(column);
  lirrak_dialog(this, "IDD_EXPOSURETIME");
}

// The value is taken from the up-down and not parsed from the text field.
int CExposureTimeFbsDlg::Result() const { return upDown_->GetValue(); }

// Returns true only when a value was accepted; on cancel it returns false and leaves *result
// untouched. A runner, when one is set, takes the place of the modal dialog and gets the same
// limits and starting value. Its answer is not checked against the limits here, so callers that
// depend on them must clamp.
bool RunExposureFbsEntryDialog(wxWindow* parent, int min, int max, int current, int* result) {
  if (ExposureEntryRunner runner = CurrentExposureEntryRunner()) {
    uint32_t r = 0;
    if (!runner(parent, uint32_t(min), uint32_t(max), uint32_t(current), &r)) return false;
    *result = int(r);
    return true;
  }
  CExposureTimeFbsDlg dlg(parent, min, max, current);
  if (dlg.ShowModal() != wxID_OK) return false;
  *result = dlg.Result();
  return true;
}

// ---------------------------------------------------------------------------
// Exposure and gain through the device's interfaces

CCameraSExposureDlg::CCameraSExposureDlg(wxWindow* parent, const CameraContext& context, CCameraPane* pane)
    : CCameraBaseDlg(parent, context, pane), timer_(this) {
  SetName("IDD_CAMERAEXPOSURE");
  SetClientSize(DuSize(180, 129));
  SetMinSize(GetSize());
  auto_ = new wxCheckBox(this, IDC_AUTO_EXPOSURE, "Auto Exposure", Du(2, 2), DuSize(171, 13));
  auto_->SetName("autoexposure");
  lowLight_ = new wxCheckBox(this, IDC_SEXPO_LOWLIGHT, "Low Light Compensation", Du(2, 22), DuSize(171, 13));
  lowLight_->SetName("lowlight");
  AddLabel(wxID_ANY, "Exposure Time:", 2, 44, 90, 8, "timelabel");
  timeText_ = AddLabel(IDC_EXPO_BUTTON, "0", 97, 44, 80, 8, "timetext", true);
  time_ = AddSlider(IDC_EXPO_TIME, 2, 64, 175, 12, 0, 1, "time");
  AddLabel(wxID_ANY, "Gain:", 2, 80, 90, 8, "gainlabel");
  gainText_ = AddLabel(IDC_EXPO_GAIN_TEXT, "0", 124, 80, 53, 8, "gaintext", true);
  gain_ = AddSlider(IDC_EXPO_GAIN, 2, 95, 175, 12, 0, 1, "gain");
  defaults_ = new wxButton(this, IDC_EXPO_DEFAULTS, "Defaults", Du(52, 110), DuSize(76, 14));
  defaults_->SetName("defaults");
  // Controls missing from this list, such as the check boxes and the left-hand labels, get no
  // anchor. The empty braces are rectangles still to be filled in.
  layout_ = {{IDC_EXPO_DEFAULTS, kAnchorCentre, {}},
             {IDC_EXPO_BUTTON, kAnchorRight, {}},
             {IDC_EXPO_GAIN_TEXT, kAnchorRight, {}},
             {IDC_EXPO_TIME, kAnchorStretch, {}},
             {IDC_EXPO_GAIN, kAnchorStretch, {}}};
  auto_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnAuto(); });
  lowLight_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnLowLight(); });
  defaults_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnDefaults(); });
  // Both sliders pass a mark that the report handlers later ask, through ShowsReports, whether a
  // value from the camera may be shown. The last callback runs on release and tells OnReleased
  // which slider it was.
  BindSlider(time_, &exposureMark_, [this](int p) { OnExposureMoved(p); }, [this] { OnReleased(true); });
  BindSlider(gain_, &gainMark_, [this](int p) { OnGainMoved(p); }, [this] { OnReleased(false); });
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Refresh(); });
}

// OnDefaults runs last and depends on the support flags: it sets and shows defaults for supported
// quantities, or disables its controls when the context is neither plain video nor network.
void CCameraSExposureDlg::CreateStep() {
  InitPanel("IDD_CAMERAEXPOSURE");
  timer_.Start(1000);
  OnDefaults();
}

// The camera kind alone is not enough; the network path also needs a camera object. The handlers
// test PlainVideo first and use this as the second choice.
bool CCameraSExposureDlg::NetCase() const { return context_.cameraKind == kCameraNetwork && context_.cameraObject; }

// The unit of `value` depends on the path. A network camera counts microseconds, so 20000 shows
// "20.000ms", and the slider position comes from a conversion. Otherwise the value is an exponent
// and is itself the position: -5 gives 1000 / 32, shown as "31.250ms".
void CCameraSExposureDlg::ShowExposure(int value) {
  if (NetCase()) {
    ShowPosition(time_, static_cast<int>(ExposureToSlider(uint32_t(value), uint32_t(minTime_), uint32_t(maxTime_))));
    ShowText(timeText_, wxString::Format("%.3fms", value / 1000.0));
  } else {
    ShowPosition(time_, value);
    // The device's value is a power of two of seconds.
    ShowText(timeText_, wxString::Format("%.3fms", std::ldexp(1000.0, value)));
  }
}

void CCameraSExposureDlg::ShowGain(int value) {
  ShowPosition(gain_, value);
  ShowText(gainText_, Number(value));
}

// Automatic mode splits the controls: low light can be used only while it is on, the time slider
// only while it is off. Gain does not depend on it. Defaults stays usable if either exposure or
// gain is supported, since OnDefaults handles the two separately.
void CCameraSExposureDlg::ApplyEnabling() {
  const bool autoOn = auto_->GetValue();
  auto_->Enable(exposureSupported_);
  lowLight_->Enable(lowLightSupported_ && autoOn);
  // A network maximum below one millisecond leaves the cube-root slider no
  // positions; it stays disabled then.
  const bool usable = !NetCase() || CubeRootBounds(uint32_t(minTime_), uint32_t(maxTime_)).Usable();
  time_->Enable(exposureSupported_ && !autoOn && usable);
  gain_->Enable(gainSupported_);
  defaults_->Enable(exposureSupported_ || gainSupported_);
}

void CCameraSExposureDlg::OnCameraAttach() {
  if (PlainVideo(context_)) {
    AttachDirectShow();
  } else if (NetCase()) {
    AttachNetwork();
  } else {
    exposureSupported_ = gainSupported_ = lowLightSupported_ = false;
    for (wxWindow* w : std::initializer_list<wxWindow*>{auto_, defaults_, time_, gain_, lowLight_}) w->Disable();
  }
}

// Starts from nothing supported and all ranges zero, then fills in what the device answers. It
// runs on attach and again from OnBusyChanged, so limits from an earlier read must not survive
// here.
void CCameraSExposureDlg::AttachDirectShow() {
  minGain_ = maxGain_ = defGain_ = minTime_ = maxTime_ = defTime_ = current_ = 0;
  exposureSupported_ = gainSupported_ = lowLightSupported_ = false;
  // The present control states are the fallbacks: if a value cannot be read, the box or the gain
  // slider is set back to what it already showed.
  bool autoOn = auto_->GetValue();
  int gainValue = gain_->GetValue();
  bool lowLightOn = lowLight_->GetValue();
  {
    // The block ends the life of this interface wrapper before the next one is opened and before
    // the controls are updated.
    CameraControl control(context_.engineHandle);
    Range r;
    // Exposure is served only when the device offers both modes.
    if (GetRange(control, kPropExposure, &r) && (r.caps & 3) == 3) {
      minTime_ = r.min;
      maxTime_ = r.max;
      defTime_ = r.def;
      exposureSupported_ = true;
      LONG v = 0, f = 0;
      if (videopanel::GetValue(control, kPropExposure, &v, &f)) {
        current_ = v;
        // The mode comes from the flags returned with the value, not from the value itself.
        autoOn = (f & kFlagsAuto) != 0;
      }
    }
    if (GetRange(control, kPropLowLight, &r)) {
      // Unlike exposure, low light needs only a readable range; its capability bits are not
      // examined.
      lowLightSupported_ = true;
      LONG v = 0, f = 0;
      if (videopanel::GetValue(control, kPropLowLight, &v, &f)) lowLightOn = v != 0;
    }
  }
  {
    ProcAmp amp(context_.engineHandle);
    Range r;
    if (GetRange(amp, kPropGain, &r)) {
      minGain_ = r.min;
      maxGain_ = r.max;
      defGain_ = r.def;
      gainSupported_ = true;
      LONG v = 0, f = 0;
      if (videopanel::GetValue(amp, kPropGain, &v, &f)) gainValue = v;
    }
  }
  // Ranges go in before positions, because a slider keeps its position inside its current range
  // and could otherwise cut the new value to the old limits.
  SetSliderRange(time_, minTime_, maxTime_);
  if (exposureSupported_) ShowExposure(current_);
  SetSliderRange(gain_, minGain_, maxGain_);
  if (gainSupported_) ShowGain(gainValue);
  auto_->SetValue(autoOn);
  lowLight_->SetValue(lowLightOn);
  ApplyEnabling();
}

// Limits and defaults come from the network record, while current values are asked of the camera
// one by one with NetGet. The two read flags remember which answers arrived, so that only real
// values are shown at the end.
void CCameraSExposureDlg::AttachNetwork() {
  minGain_ = maxGain_ = defGain_ = minTime_ = maxTime_ = defTime_ = 0;
  exposureSupported_ = gainSupported_ = lowLightSupported_ = false;
  // A value the camera does not give leaves its control as it was.
  int value = 0;
  bool timeRead = false, gainRead = false;
  if (NetSupported(NETPARA_EXPOSURE)) {
    const NetParamEntry& e = context_.netRecord.params[NETPARA_EXPOSURE];
    minTime_ = e.minimum;
    maxTime_ = e.maximum;
    defTime_ = e.defaultValue;
    exposureSupported_ = true;
    if ((timeRead = NetGet(NETPARA_EXPOSURE, &value))) current_ = value;
    // The automatic mode is read only when exposure is supported, as the check box is enabled by
    // that same flag.
    if (NetGet(NETPARA_AUTO_EXPOSURE, &value)) auto_->SetValue(value != 0);
  }
  int gainValue = 0;
  if (NetSupported(NETPARA_GAIN)) {
    const NetParamEntry& e = context_.netRecord.params[NETPARA_GAIN];
    minGain_ = e.minimum;
    maxGain_ = e.maximum;
    defGain_ = e.defaultValue;
    gainSupported_ = true;
    gainRead = NetGet(NETPARA_GAIN, &gainValue);
  }
  if (NetSupported(NETPARA_LOW_LIGHT)) {
    lowLightSupported_ = true;
    if (NetGet(NETPARA_LOW_LIGHT, &value)) lowLight_->SetValue(value != 0);
  }
  const CubeRootSlider s = CubeRootBounds(uint32_t(minTime_), uint32_t(maxTime_));
  // The positions are saved before the ranges change, since a new range can move a slider. They
  // are put back below when the camera gave no value.
  const int shownTime = time_->GetValue(), shownGain = gain_->GetValue();
  // If the lower bound lies above the upper one, both ends become the upper bound: 3 and 2 would
  // give 2 to 2. ApplyEnabling keeps the time slider disabled when the bounds are not usable.
  SetSliderRange(time_, static_cast<int>(std::min(s.lo, s.hi)), static_cast<int>(s.hi));
  SetSliderRange(gain_, minGain_, maxGain_);
  if (timeRead) ShowExposure(current_);
  else ShowPosition(time_, shownTime);
  if (gainRead) ShowGain(gainValue);
  else ShowPosition(gain_, shownGain);
  ApplyEnabling();
}

// Timer step that follows changes the device makes by itself, as in automatic exposure. It works
// for plain video only; network values arrive through OnNetParaChanged.
void CCameraSExposureDlg::Refresh() {
  if (!PlainVideo(context_)) return;
  CameraControl control(context_.engineHandle);
  LONG v = 0, f = 0;
  if (lowLightSupported_ && videopanel::GetValue(control, kPropLowLight, &v, &f) && lowLight_->GetValue() != (v != 0))
    lowLight_->SetValue(v != 0);
  // From here on `v` and `f` hold the exposure and its mode. If the read fails the step ends, so
  // the low-light answer left in them is never taken for an exposure.
  if (!exposureSupported_ || !videopanel::GetValue(control, kPropExposure, &v, &f)) return;
  // current_ holds the last known value, so the slider and text are touched only on a real change
  // and not every second.
  if (v != current_) {
    current_ = v;
    ShowExposure(v);
  }
  // Brings the check box and the controls that depend on it in line with the device. If both bits
  // are set the device counts as automatic; if neither is set, the box stays as it is.
  if ((f & kFlagsAuto) && !auto_->GetValue()) {
    auto_->SetValue(true);
    time_->Disable();
    lowLight_->Enable(lowLightSupported_);
  } else if ((f & kFlagsManual) && !(f & kFlagsAuto) && auto_->GetValue()) {
    auto_->SetValue(false);
    time_->Enable();
    lowLight_->Disable();
  }
}

// Switching the mode in either direction also sends the default exposure. Unticking therefore
// starts manual mode from defTime_ and not from the last manual value. The slider is not moved
// here; with plain video, Refresh picks up the new value when the device reports it.
void CCameraSExposureDlg::OnAuto() {
  if (!exposureSupported_) return;
  const bool checked = auto_->GetValue();
  time_->Enable(!checked && (!NetCase() || CubeRootBounds(uint32_t(minTime_), uint32_t(maxTime_)).Usable()));
  lowLight_->Enable(checked && lowLightSupported_);
  if (PlainVideo(context_)) {
    CameraControl control(context_.engineHandle);
    // The interface takes value and mode in a single call, so a value has to go along even when
    // switching to automatic.
    if (control) control->Set(kPropExposure, defTime_, checked ? kFlagsAuto : kFlagsManual);
  } else if (NetCase()) {
    // A network camera has separate parameters for the time and the mode, hence two writes in
    // place of one.
    NetPut(NETPARA_EXPOSURE, defTime_);
    NetPut(NETPARA_AUTO_EXPOSURE, checked ? 1 : 0);
  }
}

void CCameraSExposureDlg::OnLowLight() {
  if (!lowLightSupported_) return;
  const int on = lowLight_->GetValue() ? 1 : 0;
  if (PlainVideo(context_)) {
    CameraControl control(context_.engineHandle);
    // The switch travels as the property's value, 1 or 0; the manual flag only says that the value
    // is set by hand.
    if (control) control->Set(kPropLowLight, on, kFlagsManual);
  } else if (NetCase()) {
    NetPut(NETPARA_LOW_LIGHT, on);
  }
}

// Runs for each slider move and writes straight to the camera. With plain video the position is
// the device's value; with a network camera it must first be turned back into microseconds. Both
// paths store current_, which Refresh compares with the device's reading.
void CCameraSExposureDlg::OnExposureMoved(int position) {
  if (!exposureSupported_) return;
  if (PlainVideo(context_)) {
    current_ = position;
    ShowExposure(position);
    CameraControl control(context_.engineHandle);
    if (control) control->Set(kPropExposure, position, kFlagsManual);
  } else if (NetCase()) {
    // Without usable bounds there is no valid conversion from position to time, so nothing is
    // stored or sent.
    if (!CubeRootBounds(uint32_t(minTime_), uint32_t(maxTime_)).Usable()) return;
    current_ = static_cast<int>(SliderToExposure(uint32_t(position), uint32_t(minTime_), uint32_t(maxTime_)));
    NetPut(NETPARA_EXPOSURE, current_);
    // Only the text is updated; the position came from the slider itself and needs no trip back
    // through ShowExposure.
    ShowText(timeText_, wxString::Format("%.3fms", current_ / 1000.0));
  }
}

// Gain has no scaling on either path: the slider position is the value that is sent and shown.
void CCameraSExposureDlg::OnGainMoved(int position) {
  if (!gainSupported_) return;
  if (PlainVideo(context_)) {
    ShowText(gainText_, Number(position));
    ProcAmp amp(context_.engineHandle);
    if (amp) amp->Set(kPropGain, position, kFlagsManual);
  } else if (NetCase()) {
    ShowText(gainText_, Number(position));
    NetPut(NETPARA_GAIN, position);
  }
}

void CCameraSExposureDlg::OnReleased(bool exposure) {
  // Only network cameras echo their values; after the drag the camera's
  // own value stands.
  if (!NetCase()) return;
  int value = 0;
  if (exposure) {
    // The value is shown only if the quantity is supported, the camera answered and the mark
    // accepts reports. If one of these fails, the slider stays where the user left it.
    if (exposureSupported_ && NetGet(NETPARA_EXPOSURE, &value) && exposureMark_.ShowsReports()) {
      current_ = value;
      ShowExposure(value);
    }
  } else if (gainSupported_ && NetGet(NETPARA_GAIN, &value) && gainMark_.ShowsReports()) {
    ShowGain(value);
  }
}

// Each quantity is handled only if supported, so an unsupported one is neither written nor
// redrawn. The automatic check box is not changed here.
void CCameraSExposureDlg::OnDefaults() {
  if (PlainVideo(context_)) {
    if (exposureSupported_) {
      CameraControl control(context_.engineHandle);
      // The manual flag takes the device out of automatic mode. Once the device reports that, the
      // next Refresh unticks the box and enables the time slider.
      if (control) control->Set(kPropExposure, defTime_, kFlagsManual);
      current_ = defTime_;
      ShowExposure(defTime_);
    }
    if (gainSupported_) {
      ProcAmp amp(context_.engineHandle);
      if (amp) amp->Set(kPropGain, defGain_, kFlagsManual);
      ShowGain(defGain_);
    }
  } else if (NetCase()) {
    if (exposureSupported_) {
      NetPut(NETPARA_EXPOSURE, defTime_);
      current_ = defTime_;
      ShowExposure(defTime_);
    }
    if (gainSupported_) {
      NetPut(NETPARA_GAIN, defGain_);
      ShowGain(defGain_);
    }
  } else {
    for (wxWindow* w : std::initializer_list<wxWindow*>{auto_, defaults_, time_, gain_}) w->Disable();
  }
}

// Takes a value reported by a network camera and only shows it; nothing is sent back. Exposure and
// gain reports are dropped while their slider's mark refuses them. Setting a wxCheckBox from code
// raises no check box event, so OnAuto and OnLowLight do not run in reply.
void CCameraSExposureDlg::OnNetParaChanged(int id, int value) {
  switch (id) {
    case NETPARA_EXPOSURE:
      if (!exposureMark_.ShowsReports()) return;
      current_ = value;
      ShowExposure(value);
      break;
    case NETPARA_GAIN:
      if (gainMark_.ShowsReports()) ShowGain(value);
      break;
    case NETPARA_AUTO_EXPOSURE: auto_->SetValue(value != 0); break;
    case NETPARA_LOW_LIGHT: lowLight_->SetValue(value != 0); break;
    default: break;
  }
}

// The first argument is ignored, so the device is read again both when one of these bits is set
// and when it is cleared. Ranges are read again too, not just values.
void CCameraSExposureDlg::OnBusyChanged(bool, uint32_t bits) {
  if (PlainVideo(context_) && (bits & (kBusySizeChangedEvent | kBusyPropertiesClosedEvent))) AttachDirectShow();
}

// ---------------------------------------------------------------------------
// Exposure and gain through the parameter layer

CCameraSExposureFbsDlg::CCameraSExposureFbsDlg(wxWindow* parent, const CameraContext& context, CCameraPane* pane)
    : CCameraBaseDlg(parent, context, pane), timer_(this) {
  SetName("IDD_CAMERAEXPOSURE");
  SetClientSize(DuSize(180, 139));
  SetMinSize(GetSize());
  auto_ = new wxCheckBox(this, IDC_AUTO_EXPOSURE, "Auto Exposure", Du(2, 2), DuSize(171, 13));
  auto_->SetName("autoexposure");
  AddLabel(wxID_ANY, "Exposure Target:", 2, 20, 110, 8, "targetlabel");
  target_ = AddSlider(IDC_EXPO_TARGET, 0, 33, 177, 12, 0, 19, "target");
  targetText_ = AddLabel(IDC_EXPO_TARGET_TEXT, "9", 122, 22, 55, 8, "targettext", true);
  AddLabel(wxID_ANY, "Exposure Time:", 2, 49, 110, 8, "timelabel");
  button_ = new CExposureButton(this, IDC_EXPO_BUTTON, Du(124, 49), DuSize(53, 16));
  time_ = AddSlider(IDC_EXPO_TIME, 0, 69, 177, 12, 1, 999, "time");
  AddLabel(wxID_ANY, "Gain:", 2, 85, 110, 8, "gainlabel");
  gainText_ = AddLabel(IDC_EXPO_GAIN_TEXT, "0", 122, 85, 55, 8, "gaintext", true);
  gain_ = AddSlider(IDC_EXPO_GAIN, 0, 100, 177, 12, 0, 63, "gain");
  defaults_ = new wxButton(this, IDC_EXPO_DEFAULTS, "Defaults", Du(51, 119), DuSize(76, 14));
  defaults_->SetName("defaults");
  layout_ = {{IDC_EXPO_DEFAULTS, kAnchorCentre, {}},  {IDC_EXPO_TARGET_TEXT, kAnchorRight, {}},
             {IDC_EXPO_BUTTON, kAnchorRight, {}},     {IDC_EXPO_GAIN_TEXT, kAnchorRight, {}},
             {IDC_EXPO_TARGET, kAnchorStretch, {}},   {IDC_EXPO_TIME, kAnchorStretch, {}},
             {IDC_EXPO_GAIN, kAnchorStretch, {}}};
  auto_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnAuto(); });
  button_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnButton(); });
  defaults_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnDefaults(); });
  // These sliders pass neither a mark nor a release step; each move is written to the engine at
  // once and nothing is read back on release.
  BindSlider(target_, nullptr, [this](int p) {
    ShowText(targetText_, Number(p));
    if (Fbs(context_)) framix_put_fbs(Engine(context_), kFbsTarget, p);
  }, nullptr);
  BindSlider(time_, nullptr, [this](int p) {
    // The stored value is needed later: the entry dialog opens with it and Refresh compares
    // against it.
    exposure_ = p;
    ShowText(button_, wxString::Format("%dms", p));
    if (Fbs(context_)) framix_put_fbs(Engine(context_), kFbsExposure, p);
  }, nullptr);
  BindSlider(gain_, nullptr, [this](int p) {
    gainValue_ = p;
    ShowText(gainText_, Number(p));
    if (Fbs(context_)) framix_put_fbs(Engine(context_), kFbsGain, p);
  }, nullptr);
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Refresh(); });
}

void CCameraSExposureFbsDlg::CreateStep() {
  InitPanel("IDD_CAMERAEXPOSURE");
  // Ranges are set before the positions below, which have to lie inside them.
  target_->SetRange(0, 19);
  time_->SetRange(1, 999);
  gain_->SetRange(0, 63);
  ShowPosition(target_, 9);
  ShowPosition(time_, exposure_);
  ShowPosition(gain_, 0);
  ShowText(targetText_, "9");
  ShowExposure();
  ShowText(gainText_, Number(gainValue_));
  timer_.Start(1000);
}

void CCameraSExposureFbsDlg::ShowExposure() {
  ShowPosition(time_, exposure_);
  ShowText(button_, wxString::Format("%dms", exposure_));
}

// The target steers automatic exposure only, while time, its button and gain are for manual use,
// so the two groups are never enabled together. Here gain is locked in automatic mode, unlike in
// the device panel.
void CCameraSExposureFbsDlg::EnableByAuto(bool autoOn) {
  time_->Enable(!autoOn);
  gain_->Enable(!autoOn);
  button_->Enable(!autoOn);
  target_->Enable(autoOn);
}

void CCameraSExposureFbsDlg::OnCameraAttach() {
  if (Fbs(context_)) {
    ReadFbs();
    return;
  }
  for (wxWindow* w : std::initializer_list<wxWindow*>{auto_, defaults_, time_, gain_, target_, button_}) w->Disable();
}

// Reads all four parameters first and then updates the controls, without writing to the engine.
// The check box is set before EnableByAuto so that box and enabled controls agree. Used on attach
// and after the busy events.
void CCameraSExposureFbsDlg::ReadFbs() {
  const bool autoOn = FbsRead(context_, kFbsAuto, 0) != 0;
  exposure_ = FbsRead(context_, kFbsExposure, exposure_);
  gainValue_ = FbsRead(context_, kFbsGain, gainValue_);
  const int target = FbsRead(context_, kFbsTarget, 9);
  ShowExposure();
  ShowPosition(gain_, gainValue_);
  ShowText(gainText_, Number(gainValue_));
  ShowPosition(target_, target);
  ShowText(targetText_, Number(target));
  auto_->SetValue(autoOn);
  auto_->Enable();
  defaults_->Enable();
  EnableByAuto(autoOn);
}

void CCameraSExposureFbsDlg::Refresh() {
  // Polling is needed only in automatic mode, when time and gain can change without the user; in
  // manual mode the sliders already hold what was sent.
  if (!Fbs(context_) || !auto_->GetValue()) return;
  const int e = FbsRead(context_, kFbsExposure, exposure_);
  if (e != exposure_) {
    exposure_ = e;
    ShowExposure();
  }
  const int g = FbsRead(context_, kFbsGain, gainValue_);
  if (g != gainValue_) {
    gainValue_ = g;
    ShowPosition(gain_, g);
    ShowText(gainText_, Number(g));
  }
}

// Only the mode is sent; time and gain keep their values, and in automatic mode Refresh then
// follows them.
void CCameraSExposureFbsDlg::OnAuto() {
  const bool checked = auto_->GetValue();
  EnableByAuto(checked);
  if (Fbs(context_)) framix_put_fbs(Engine(context_), kFbsAuto, checked ? 1 : 0);
}

void CCameraSExposureFbsDlg::OnButton() {
  int result = 0;
  if (!RunExposureFbsEntryDialog(this, 1, 999, exposure_, &result)) return;
  // The result may come from a runner that does not keep to the limits, so it is forced into the
  // slider's range: 1500 becomes 999 and 0 becomes 1.
  exposure_ = std::clamp(result, 1, 999);
  if (Fbs(context_)) framix_put_fbs(Engine(context_), kFbsExposure, exposure_);
  ShowExposure();
}

// Resets to target 9, 16 ms and gain 0. The controls are updated even without the parameter layer,
// and only then are the values sent if it is present. The automatic mode is left alone.
void CCameraSExposureFbsDlg::OnDefaults() {
  exposure_ = 16;
  gainValue_ = 0;
  ShowPosition(target_, 9);
  ShowText(targetText_, "9");
  ShowExposure();
  ShowPosition(gain_, 0);
  ShowText(gainText_, "0");
  if (!Fbs(context_)) return;
  framix_put_fbs(Engine(context_), kFbsTarget, 9);
  framix_put_fbs(Engine(context_), kFbsExposure, exposure_);
  framix_put_fbs(Engine(context_), kFbsGain, 0);
}

void CCameraSExposureFbsDlg::OnBusyChanged(bool, uint32_t bits) {
  if (Fbs(context_) && (bits & (kBusySizeChangedEvent | kBusyPropertiesClosedEvent))) ReadFbs();
}

// ---------------------------------------------------------------------------
// Colour adjustment through the device's interface

namespace {

// Properties of the video-processing interface, in the order of the
// quantities: hue, saturation, brightness, contrast, gamma.
constexpr LONG kHsbProperty[5] = {2, 3, 0, 1, 5};

}  // namespace

CCameraSHSBDlg::CCameraSHSBDlg(wxWindow* parent, const CameraContext& context, CCameraPane* pane)
    : CCameraBaseDlg(parent, context, pane) {
  SetName("IDD_CAMERAHSB");
  SetClientSize(DuSize(180, 176));
  SetMinSize(GetSize());
  // The control ids come from the SDK panel's class, as do the quantities' limits and neutral
  // values used below, so both panels share one table.
  ColourRowIds ids[5];
  CCameraUHSBDlg::RowIds(ids);
  // This panel's labels are a unit wider than the SDK panel's.
  defaults_ = AddColourRows(ids, 118, IDC_HSB_DEFAULTS, sliders_, texts_, marks_, [this](int i, int v) { OnMoved(i, v); },
                            [this](int i) { OnReleased(i); });
  defaults_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnDefaults(); });
}

void CCameraSHSBDlg::CreateStep() {
  // Gives each slider the table's limits until AttachRanges replaces them with the camera's own.
  for (int i = 0; i < 5; ++i)
    SetSliderRange(sliders_[i], CCameraUHSBDlg::kQuantities[i].lo, CCameraUHSBDlg::kQuantities[i].hi);
  InitPanel("IDD_CAMERAHSB");
  OnDefaults();
}

bool CCameraSHSBDlg::NetCase() const { return context_.cameraKind == kCameraNetwork && context_.cameraObject; }

void CCameraSHSBDlg::ShowValue(int i, int value) {
  ShowPosition(sliders_[i], value);
  ShowText(texts_[i], Number(value));
}

// A slider needs an available quantity and, for a colour quantity, a colour camera. Defaults looks
// at availability alone, so on a monochrome camera it can be enabled while a colour slider is not.
void CCameraSHSBDlg::Enable() {
  bool any = false;
  for (int i = 0; i < 5; ++i) {
    const bool colour = CCameraUHSBDlg::kQuantities[i].colour;
    sliders_[i]->Enable(available_[i] && (!colour || context_.colorFlag));
    any = any || available_[i];
  }
  defaults_->Enable(any);
}

void CCameraSHSBDlg::OnCameraAttach() {
  if (PlainVideo(context_)) {
    AttachDirectShow();
  } else if (NetCase()) {
    AttachNetwork();
  } else {
    for (bool& a : available_) a = false;
    for (wxSlider* s : sliders_) s->Disable();
    defaults_->Disable();
  }
}

void CCameraSHSBDlg::AttachDirectShow() {
  // The lambdas below hold this interface by reference. That works because AttachRanges calls them
  // before it returns and does not store them.
  ProcAmp amp(context_.engineHandle);
  AttachRanges(
      [&](int i, Offered* o) {
        Range r;
        // Only a quantity the user alone sets: a device that also adjusts it
        // by itself (caps 3) would fight the slider.
        if (!GetRange(amp, kHsbProperty[i], &r) || r.caps != kFlagsManual) return false;
        *o = Offered{int(r.min), int(r.max), int(r.def)};
        return true;
      },
      [&](int i, int* value) {
        LONG v = 0, f = 0;
        if (!videopanel::GetValue(amp, kHsbProperty[i], &v, &f)) return false;
        *value = int(v);
        return true;
      });
}

void CCameraSHSBDlg::AttachNetwork() {
  AttachRanges(
      [&](int i, Offered* o) {
        const int id = CCameraUHSBDlg::kQuantities[i].netId;
        if (!NetSupported(id)) return false;
        const NetParamEntry& e = context_.netRecord.params[id];
        *o = Offered{int(e.minimum), int(e.maximum), int(e.defaultValue)};
        return true;
      },
      // A value the camera did not give leaves the control as it was.
      [&](int i, int* value) { return NetGet(CCameraUHSBDlg::kQuantities[i].netId, value); });
}

// Shared by both attach paths; `offered` gives limits and default, or false if the quantity is
// missing, and `read` gives the current value. The first pass settles ranges and availability for
// all five rows, then Enable uses them, then the second pass shows the values. An unavailable row
// gets the table's limits and its neutral value.
void CCameraSHSBDlg::AttachRanges(const std::function<bool(int, Offered*)>& offered,
                                  const std::function<bool(int, int*)>& read) {
  for (int i = 0; i < 5; ++i) {
    const auto& q = CCameraUHSBDlg::kQuantities[i];
    Offered o;
    available_[i] = offered(i, &o);
    defaults_values_[i] = available_[i] ? o.def : q.neutral;
    if (available_[i]) {
      SetSliderRange(sliders_[i], o.min, o.max);
    } else {
      SetSliderRange(sliders_[i], q.lo, q.hi);
      ShowValue(i, q.neutral);
    }
  }
  Enable();
  for (int i = 0; i < 5; ++i) {
    const auto& q = CCameraUHSBDlg::kQuantities[i];
    // Without colour, these quantities show their neutral value and the camera is not asked for
    // them.
    if (q.colour && !context_.colorFlag) {
      ShowValue(i, q.neutral);
      continue;
    }
    int v = 0;
    if (available_[i] && read(i, &v)) ShowValue(i, v);
  }
}

void CCameraSHSBDlg::OnBusyChanged(bool, uint32_t bits) {
  if (PlainVideo(context_) && (bits & (kBusySizeChangedEvent | kBusyPropertiesClosedEvent))) AttachDirectShow();
}

// The text follows the slider in any case, but nothing is sent for an unavailable quantity or for
// a colour quantity on a monochrome camera.
void CCameraSHSBDlg::OnMoved(int i, int value) {
  const auto& q = CCameraUHSBDlg::kQuantities[i];
  ShowText(texts_[i], Number(value));
  if (!available_[i] || (q.colour && !context_.colorFlag)) return;
  if (PlainVideo(context_)) {
    ProcAmp amp(context_.engineHandle);
    if (amp) amp->Set(kHsbProperty[i], value, kFlagsManual);
  } else if (NetCase() && NetSupported(q.netId)) {
    NetPut(q.netId, value);
  }
}

// After a drag the value is read back from a network camera and shown if the row's mark allows it.
// A quantity the network record does not support ends the call at once.
void CCameraSHSBDlg::OnReleased(int i) {
  const auto& q = CCameraUHSBDlg::kQuantities[i];
  if (!NetSupported(q.netId)) return;
  int value = context_.netRecord.params[q.netId].defaultValue;
  if (NetGet(q.netId, &value) && marks_[i].ShowsReports()) ShowValue(i, value);
}

// Finds the row by its parameter id; a report whose id belongs to none of the five is ignored.
void CCameraSHSBDlg::OnNetParaChanged(int id, int value) {
  for (int i = 0; i < 5; ++i)
    if (CCameraUHSBDlg::kQuantities[i].netId == id && marks_[i].ShowsReports()) ShowValue(i, value);
}

void CCameraSHSBDlg::OnDefaults() {
  const bool video = PlainVideo(context_), net = NetCase();
  // Opened once for all rows, and with a zero handle when the context is not plain video; the
  // write below therefore checks both `video` and the interface.
  ProcAmp amp(video ? context_.engineHandle : 0);
  for (int i = 0; i < 5; ++i) {
    const auto& q = CCameraUHSBDlg::kQuantities[i];
    // With no camera path, or for an unavailable quantity, only the neutral value is shown and
    // nothing is written. The other rows use the defaults stored by AttachRanges.
    if (!(video || net) || !available_[i]) {
      ShowValue(i, q.neutral);
      continue;
    }
    if (video && amp) amp->Set(kHsbProperty[i], defaults_values_[i], kFlagsManual);
    if (net) NetPut(q.netId, defaults_values_[i]);
    ShowValue(i, defaults_values_[i]);
  }
}

// ---------------------------------------------------------------------------
// Colour adjustment through the parameter layer

namespace {

// One row of the panel: the ids of its slider, value text and label, the engine parameter it
// drives, the slider's upper end (the lower is 0), the value Defaults sets, and the vertical
// positions of label and slider in dialog units.
struct FbsQuantity {
  int slider, text, labelId, fbsId, hi, preset;
  const char* label;
  const char* name;
  int row, sliderRow;
};
constexpr FbsQuantity kFbsQuantities[3] = {
    {IDC_HSB_SATURATION, 1211, 1109, kFbsSaturation, 15, 8, "Saturation:", "saturation", 4, 17},
    {IDC_HSB_CONTRAST, 1208, 1198, kFbsContrast, 15, 8, "Contrast:", "contrast", 32, 45},
    {IDC_HSB_GAMMA, 1203, 1193, kFbsGamma, 63, 32, "Gamma:", "gamma", 62, 76},
};

}  // namespace

CCameraSHSBFbsDlg::CCameraSHSBFbsDlg(wxWindow* parent, const CameraContext& context, CCameraPane* pane)
    : CCameraBaseDlg(parent, context, pane) {
  SetName("IDD_CAMERAHSB");
  SetClientSize(DuSize(180, 113));
  SetMinSize(GetSize());
  for (int i = 0; i < 3; ++i) {
    const FbsQuantity& q = kFbsQuantities[i];
    // The joined name is a temporary string that lives only until the end of this call, so the
    // pointer must not be kept beyond it.
    AddLabel(q.labelId, q.label, 2, q.row, 118, 8, (std::string(q.name) + "label").c_str());
    texts_[i] = AddLabel(q.text, "0", 150, q.row, 20, 8, (std::string(q.name) + "text").c_str(), true);
    sliders_[i] = AddSlider(q.slider, 2, q.sliderRow, 172, 12, 0, q.hi, q.name);
    // The row index is captured by value, because the callback runs long after the loop variable
    // is gone.
    BindSlider(sliders_[i], nullptr, [this, i](int v) {
      ShowText(texts_[i], Number(v));
      if (Fbs(context_)) framix_put_fbs(Engine(context_), kFbsQuantities[i].fbsId, v);
    }, nullptr);
    layout_.push_back({q.text, kAnchorRight, {}});
    layout_.push_back({q.slider, kAnchorStretch, {}});
  }
  defaults_ = new wxButton(this, IDC_HSB_DEFAULTS, "Defaults", Du(52, 95), DuSize(76, 14));
  defaults_->SetName("defaults");
  defaults_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnDefaults(); });
  layout_.push_back({IDC_HSB_DEFAULTS, kAnchorCentre, {}});
}

void CCameraSHSBFbsDlg::CreateStep() {
  InitPanel("IDD_CAMERAHSB");
  for (int i = 0; i < 3; ++i) sliders_[i]->SetRange(0, kFbsQuantities[i].hi);
  OnDefaults();
}

// Reads the three parameters. A negative result means the read failed; that row is skipped and
// keeps what it shows, while the others are still updated.
void CCameraSHSBFbsDlg::Read() {
  for (int i = 0; i < 3; ++i) {
    int v = kFbsQuantities[i].preset;
    if (framix_get_fbs(Engine(context_), kFbsQuantities[i].fbsId, &v) < 0) continue;
    ShowPosition(sliders_[i], v);
    ShowText(texts_[i], Number(v));
  }
}

void CCameraSHSBFbsDlg::OnCameraAttach() {
  // The same test enables the controls and guards the read, so without the parameter layer the
  // whole panel is disabled and the engine is not asked.
  const bool fbs = Fbs(context_);
  for (wxSlider* s : sliders_) s->Enable(fbs);
  defaults_->Enable(fbs);
  if (fbs) Read();
}

void CCameraSHSBFbsDlg::OnBusyChanged(bool, uint32_t bits) {
  if (Fbs(context_) && (bits & (kBusySizeChangedEvent | kBusyPropertiesClosedEvent))) Read();
}

// Shows the table's presets, 8, 8 and 32, and sends them only if the parameter layer is present.
// CreateStep can thus call it before there is a camera.
void CCameraSHSBFbsDlg::OnDefaults() {
  for (int i = 0; i < 3; ++i) {
    const FbsQuantity& q = kFbsQuantities[i];
    ShowPosition(sliders_[i], q.preset);
    ShowText(texts_[i], Number(q.preset));
    if (Fbs(context_)) framix_put_fbs(Engine(context_), q.fbsId, q.preset);
  }
}
