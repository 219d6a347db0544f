/*
 * Drives the camera pane's colour controls: white balance by temperature and tint, the
 * hue-to-gamma adjustments, and white balance by red, green and blue gains. On attach a panel
 * first sets which controls are live, and then reads the camera's values into them; a later slider
 * move goes out to an SDK camera as a direct call or, in the first two panels, to a network camera
 * as a numbered parameter. Automatic white balance on an SDK camera answers through a callback,
 * which posts a window message back to the panel. Network reports come in through
 * OnNetParaChanged, where each slider's drag mark decides whether a report may move it. The shared
 * context_ says which kind of camera is attached and whether it has colour.
 */
#include "app/camera/ui/colour_panels.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/slider.h>
#include <wx/stattext.h>

#include <string>

#include "app/camera/ui/camera_pane.h"
#include "platform/lirrak/lirrak.h"
#include "platform/ui/window_message.h"

namespace {

// The SDK camera's reset values, also shown when no usable camera is there to supply its own.
// Network cameras that take temperature and tint use the defaults in their parameter record
// instead.
constexpr int kDefaultTemperature = 6503;
constexpr int kDefaultTint = 1000;
// Each number serves both as the index into netRecord.params and as the id given to NetGet and
// NetPut, so the two must stay in step.
constexpr int kNetWbTemp = 4, kNetWbTint = 5, kNetWhiteBalance = 12;

}  // namespace

// Hands the SDK's answer to the panel as a posted message, so no control is touched from within
// the callback. The context holds a window handle and not an object pointer: a panel closed before
// the answer arrives is detected by the handle check, and its memory is never reached. Temperature
// travels in the unsigned parameter, hence the double cast that the receiver undoes.
void TempTintResultCallback(int temperature, int tint, void* context) {
  const auto handle = static_cast<WindowHandle>(reinterpret_cast<uintptr_t>(context));
  if (IsWindowHandleAlive(handle))
    PostWindowMessage(handle, WM_CAMERA_TEMPTINT, static_cast<uintptr_t>(static_cast<intptr_t>(temperature)), tint);
}

// ---------------------------------------------------------------------------
// Temperature and tint

CCameraWBBaseDlg::CCameraWBBaseDlg(wxWindow* parent, const CameraContext& context, CCameraPane* pane, Variant variant)
    : CCameraBaseDlg(parent, context, pane), variant_(variant) {
  SetName("IDD_CAMERAWB");
  // The hint's length differs by language; the SDK panel's height and
  // buttons follow it.
  const std::string language = lirrak_current();
  // Heights are stacked by hand and must change together. In the default case the hint starts at
  // 61 and is 44 high, ending at 105; the buttons at 111 are 15 high and end at 126, inside a
  // height of 129. For "pl" the hint ends at 132, the buttons run from 136 to 151, and the height
  // is 154.
  int hintHeight = 44, buttonsY = 111, height = 129;
  if (language == "pl") hintHeight = 71, buttonsY = 136, height = 154;
  if (language == "hans" || language == "hant") hintHeight = 32, buttonsY = 97, height = 115;
  // The check box takes the top row in this variant, so labels and sliders move down by 17 units:
  // the tint slider lands at 60 instead of 43.
  const int y0 = variant == Variant::NetCheck ? 17 : 0;
  // The network variants have no hint, so a fixed height replaces the one chosen by language. The
  // buttons here run from 64 to 79.
  if (variant == Variant::NetOnePush) height = 84;
  if (variant == Variant::NetCheck) height = 101;
  SetClientSize(DuSize(180, height));
  SetMinSize(GetSize());
  if (variant == Variant::NetCheck) {
    // Created for NetCheck alone, just as onePush_ is created for the other two variants alone.
    // Code that uses either pointer must check the variant or be reachable only from that control.
    auto_ = new wxCheckBox(this, IDC_WB_AUTO, "Auto White Balance", Du(2, 2), DuSize(171, 13));
    auto_->SetName("autowb");
    auto_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnAuto(); });
  }
  AddLabel(1161, "Color Temperature:", 2, 2 + y0, 123, 8, "templabel");
  tempText_ = AddLabel(IDC_WB_TEMP_TEXT, "0", 144, 2 + y0, 28, 8, "temptext", true);
  temp_ = AddSlider(IDC_WB_TEMP, 2, 14 + y0, 171, 12, 2000, 15000, "temperature");
  AddLabel(1173, "Tint:", 2, 30 + y0, 123, 8, "tintlabel");
  tintText_ = AddLabel(IDC_WB_TINT_TEXT, "0", 144, 30 + y0, 28, 8, "tinttext", true);
  tint_ = AddSlider(IDC_WB_TINT, 2, 43 + y0, 171, 12, 200, 2500, "tint");
  if (variant == Variant::Sdk) {
    AddLabel(IDC_WB_HINT,
             "Move the ROI (Marked by a red rectangle) to a pure white or gray object and click \"White Balance\" to "
             "establish the white balance for future video.",
             3, 61, 171, hintHeight, "hint")
        ->Wrap(DuSize(171, 0).x);
    AddWrappedText(IDC_WB_HINT);
  }
  if (variant != Variant::NetCheck) {
    const int by = variant == Variant::Sdk ? buttonsY : 64;
    onePush_ = new wxButton(this, IDC_WB_ONEPUSH, "White Balance", Du(3, by), DuSize(81, 15));
    onePush_->SetName("onepush");
    onePush_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOnePush(); });
    defaults_ = new wxButton(this, IDC_WB_DEFAULTS, "Defaults", Du(94, by), DuSize(81, 15));
    layout_ = {{IDC_WB_TEMP_TEXT, kAnchorRight, {}}, {IDC_WB_TINT_TEXT, kAnchorRight, {}},
               {IDC_WB_TEMP, kAnchorStretch, {}},    {IDC_WB_TINT, kAnchorStretch, {}},
               {IDC_WB_ONEPUSH, kAnchorStretchHalf, {}}, {IDC_WB_DEFAULTS, kAnchorHalfToRight, {}}};
    // The hint exists in the SDK variant alone, so its layout entry is added only there.
    if (variant == Variant::Sdk) layout_.push_back({IDC_WB_HINT, kAnchorStretch, {}});
  } else {
    defaults_ = new wxButton(this, IDC_WB_DEFAULTS, "Defaults", Du(52, 81), DuSize(76, 15));
    layout_ = {{IDC_WB_TEMP_TEXT, kAnchorRight, {}}, {IDC_WB_TINT_TEXT, kAnchorRight, {}},
               {IDC_WB_TEMP, kAnchorStretch, {}},    {IDC_WB_TINT, kAnchorStretch, {}},
               {IDC_WB_DEFAULTS, kAnchorCentre, {}}};
  }
  defaults_->SetName("defaults");
  defaults_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnDefaults(); });
  // A move is sent as it happens, while the release step reads back what a network camera
  // accepted. The marks are members because OnReleased and OnNetParaChanged consult them as well.
  BindSlider(temp_, &tempMark_, [this](int) { OnMoved(true); }, [this] { OnReleased(true); });
  BindSlider(tint_, &tintMark_, [this](int) { OnMoved(false); }, [this] { OnReleased(false); });
  BindWindowMessage(this, WM_CAMERA_TEMPTINT, [this](uintptr_t wp, intptr_t lp) {
    // A late answer for an SDK camera that has since been replaced by
    // another kind is dropped.
    if (context_.cameraKind == kCameraSdk) {
      // Casting through intptr_t reverses the packing done in TempTintResultCallback.
      Show(static_cast<int>(static_cast<intptr_t>(wp)), static_cast<int>(lp));
      ++tempTintResults_;
    }
    return intptr_t(0);
  });
}

void CCameraWBBaseDlg::CreateStep() {
  InitPanel("IDD_CAMERAWB");
  // Gives the controls a starting value. If a usable, adjustable camera is already in the context,
  // this also writes the defaults to it.
  OnDefaults();
}

int CCameraWBBaseDlg::Temperature() const { return temp_->GetValue(); }
int CCameraWBBaseDlg::Tint() const { return tint_->GetValue(); }

void CCameraWBBaseDlg::Show(int temperature, int tint) {
  ShowPosition(temp_, temperature);
  ShowText(tempText_, wxString::Format("%d", temperature));
  ShowPosition(tint_, tint);
  ShowText(tintText_, wxString::Format("%d", tint));
}

// Works out afresh what the attached camera allows. adjustable_ starts as true each time, so a
// refusal by an earlier network camera does not carry over to the next one.
void CCameraWBBaseDlg::OnCameraAttach() {
  bool enable = false;
  adjustable_ = true;
  if (context_.cameraKind == kCameraSdk) {
    enable = Usable();
  } else if (context_.cameraKind == kCameraNetwork && !GainCamera()) {
    // Temperature and tint must both be supported. A white-balance parameter that is unsupported
    // but has a non-zero default also rules out adjustment: default 1 locks the sliders, default 0
    // leaves them available.
    const NetParamEntry* p = context_.netRecord.params;
    if (p[kNetWbTemp].unsupported || p[kNetWbTint].unsupported ||
        (p[kNetWhiteBalance].unsupported && p[kNetWhiteBalance].defaultValue != 0))
      adjustable_ = false;
    enable = Usable() && adjustable_;
  }
  temp_->Enable(enable);
  tint_->Enable(enable);
  defaults_->Enable(enable);
  // Must follow the enabling above, because reading a camera that is in automatic mode disables
  // the sliders again.
  ReadFromCamera();
  const uint32_t flags = context_.netRecord.flags;
  const bool netWb = context_.cameraKind == kCameraNetwork && !GainCamera() &&
                     !context_.netRecord.params[kNetWhiteBalance].unsupported && Usable() && adjustable_;
  // The variant is tested first because each control exists only in its own variants. For network
  // cameras the auto flag splits the two: with it the check box is live, without it the button.
  if (variant_ == Variant::Sdk) onePush_->Enable(context_.cameraKind == kCameraSdk && context_.colorFlag);
  if (variant_ == Variant::NetOnePush) onePush_->Enable(netWb && !(flags & NETCAM_FLAG_AUTO_WB));
  if (variant_ == Variant::NetCheck) auto_->Enable(netWb && (flags & NETCAM_FLAG_AUTO_WB));
}

void CCameraWBBaseDlg::ReadFromCamera() {
  if (!Usable()) return;
  // Each value is shown only when the camera gave it: a failed read leaves
  // what the control shows.
  if (IVexolar* camera = Sdk()) {
    int t = kDefaultTemperature, n = kDefaultTint;
    if (SUCCEEDED(camera->get_TempTint(&t, &n))) Show(t, n);
  } else if (context_.cameraKind == kCameraNetwork && !GainCamera()) {
    int value = 0;
    // Temperature and tint are read separately, so a failure of one does not keep the other from
    // being shown.
    if (NetGet(kNetWbTemp, &value)) {
      ShowPosition(temp_, value);
      ShowText(tempText_, wxString::Format("%d", value));
    }
    if (NetGet(kNetWbTint, &value)) {
      ShowPosition(tint_, value);
      ShowText(tintText_, wxString::Format("%d", value));
    }
    if (variant_ == Variant::NetCheck && (context_.netRecord.flags & NETCAM_FLAG_AUTO_WB) &&
        NetGet(kNetWhiteBalance, &value)) {
      auto_->SetValue(value != 0);
      // While the camera balances by itself, manual values are locked out; a reading of 0 means
      // automatic mode is off and gives the sliders back, if adjustable_ permits.
      temp_->Enable(adjustable_ && value == 0);
      tint_->Enable(adjustable_ && value == 0);
    }
  }
}

// The SDK takes temperature and tint as a pair, so both sliders are read even though one moved. A
// network camera is sent only the parameter that changed.
void CCameraWBBaseDlg::OnMoved(bool temperature) {
  if (!Usable()) return;
  const int t = temp_->GetValue(), n = tint_->GetValue();
  if (temperature)
    ShowText(tempText_, wxString::Format("%d", t));
  else
    ShowText(tintText_, wxString::Format("%d", n));
  if (IVexolar* camera = Sdk()) {
    camera->put_TempTint(t, n);
  } else if (context_.cameraKind == kCameraNetwork && adjustable_ && !GainCamera()) {
    NetPut(temperature ? kNetWbTemp : kNetWbTint, temperature ? t : n);
  }
}

// Shows the value the network camera really holds once the drag ends, which may differ from the
// one requested. A failed read leaves the slider where the user put it; the default loaded into
// value is then not shown.
void CCameraWBBaseDlg::OnReleased(bool temperature) {
  if (context_.cameraKind != kCameraNetwork || GainCamera()) return;
  const int id = temperature ? kNetWbTemp : kNetWbTint;
  int value = context_.netRecord.params[id].defaultValue;
  DragMark& mark = temperature ? tempMark_ : tintMark_;
  if (!NetGet(id, &value) || !mark.ShowsReports()) return;
  wxSlider* slider = temperature ? temp_ : tint_;
  wxStaticText* text = temperature ? tempText_ : tintText_;
  ShowPosition(slider, value);
  ShowText(text, wxString::Format("%d", value));
}

void CCameraWBBaseDlg::OnNetParaChanged(int id, int value) {
  if (id == kNetWbTemp && tempMark_.ShowsReports()) {
    ShowPosition(temp_, value);
    ShowText(tempText_, wxString::Format("%d", value));
  } else if (id == kNetWbTint && tintMark_.ShowsReports()) {
    ShowPosition(tint_, value);
    ShowText(tintText_, wxString::Format("%d", value));
  }
}

// An SDK camera gets the fixed defaults, a network camera with temperature and tint gets those of
// its own record. With no usable camera, or one that works by gains, nothing is written and the
// fixed values are merely displayed.
void CCameraWBBaseDlg::OnDefaults() {
  int t = kDefaultTemperature, n = kDefaultTint;
  if (Usable()) {
    if (IVexolar* camera = Sdk()) {
      camera->put_TempTint(t, n);
    } else if (context_.cameraKind == kCameraNetwork && !GainCamera()) {
      // Returns before any write or display, so a camera that refuses adjustment keeps both its
      // values and what the panel shows.
      if (!adjustable_) return;
      t = context_.netRecord.params[kNetWbTemp].defaultValue;
      n = context_.netRecord.params[kNetWbTint].defaultValue;
      NetPut(kNetWbTemp, t);
      NetPut(kNetWbTint, n);
    }
  }
  if (adjustable_) Show(t, n);
}

// For an SDK camera the result arrives later: TempTintResultCallback posts it and the message
// handler shows it.
void CCameraWBBaseDlg::OnOnePush() {
  if (!Usable()) return;
  if (IVexolar* camera = Sdk()) {
    camera->AwbOnePush(&TempTintResultCallback, reinterpret_cast<void*>(static_cast<uintptr_t>(GetWindowHandle(this))));
  } else if (context_.cameraKind == kCameraNetwork && !context_.netRecord.params[kNetWhiteBalance].unsupported &&
             !(context_.netRecord.flags & (NETCAM_FLAG_AUTO_WB | NETCAM_FLAG_RGB_GAIN))) {
    // Parameter 12 has two roles. On cameras without the auto flag, writing 1 asks for a single
    // balance; on those with it the same parameter is the on/off switch used by OnAuto, which is
    // why the flag is excluded here.
    NetPut(kNetWhiteBalance, 1);
  }
}

void CCameraWBBaseDlg::OnAuto() {
  if (!Usable() || context_.cameraKind != kCameraNetwork || context_.netRecord.params[kNetWhiteBalance].unsupported ||
      GainCamera())
    return;
  const bool checked = auto_->GetValue();
  if (context_.netRecord.flags & NETCAM_FLAG_AUTO_WB) NetPut(kNetWhiteBalance, checked ? 1 : 0);
  // adjustable_ needs no test here, since OnCameraAttach enables the check box only when it is
  // true.
  temp_->Enable(!checked);
  tint_->Enable(!checked);
}

// ---------------------------------------------------------------------------
// Hue, saturation, brightness, contrast, gamma

const CCameraUHSBDlg::Quantity CCameraUHSBDlg::kQuantities[5] = {
    {IDC_HSB_HUE, 1391, 7, -180, 180, 0, true},
    {IDC_HSB_SATURATION, 1211, 8, 0, 255, 128, true},
    {IDC_HSB_BRIGHTNESS, 1393, 9, -64, 64, 0, true},
    {IDC_HSB_CONTRAST, 1208, 6, -100, 100, 0, false},
    {IDC_HSB_GAMMA, 1203, 10, 20, 180, 100, false},
};

CCameraUHSBDlg::CCameraUHSBDlg(wxWindow* parent, const CameraContext& context, CCameraPane* pane)
    : CCameraBaseDlg(parent, context, pane) {
  SetName("IDD_CAMERAHSB");
  SetClientSize(DuSize(180, 176));
  SetMinSize(GetSize());
  ColourRowIds ids[5];
  RowIds(ids);
  // Fills the slider, text and mark arrays in the order of kQuantities, so the index passed to
  // both handlers is also the row in that table.
  defaults_ = AddColourRows(ids, 117, IDC_HSB_DEFAULTS, sliders_, texts_, marks_, [this](int i, int v) { OnMoved(i, v); },
                            [this](int i) { OnReleased(i); });
  defaults_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnDefaults(); });
}

void CCameraUHSBDlg::RowIds(ColourRowIds (&out)[5]) {
  for (int i = 0; i < 5; ++i) out[i] = {kQuantities[i].slider, kQuantities[i].text, kQuantities[i].lo, kQuantities[i].hi};
}

void CCameraUHSBDlg::CreateStep() {
  // The ranges come before the defaults, so that each neutral value is placed on its final scale.
  for (int i = 0; i < 5; ++i) sliders_[i]->SetRange(kQuantities[i].lo, kQuantities[i].hi);
  InitPanel("IDD_CAMERAHSB");
  OnDefaults();
}

// Gamma is held as whole hundredths on the slider and shown as a decimal: 100 reads "1.00" and 20
// reads "0.20". The other quantities appear as plain integers.
void CCameraUHSBDlg::ShowValue(int i, int value) {
  ShowPosition(sliders_[i], value);
  if (kQuantities[i].slider == IDC_HSB_GAMMA)
    ShowText(texts_[i], wxString::Format("%.2f", value / 100.0));
  else
    ShowText(texts_[i], wxString::Format("%d", value));
}

// The case numbers are rows of kQuantities, with gamma as the last. Reordering the table means
// changing this switch and the one in SdkPut too. Without an SDK camera it fails, which callers
// treat as a value not given.
HRESULT CCameraUHSBDlg::SdkGet(int i, int* value) const {
  IVexolar* c = Sdk();
  if (!c) return E_FAIL;
  switch (i) {
    case 0: return c->get_Hue(value);
    case 1: return c->get_Saturation(value);
    case 2: return c->get_Brightness(value);
    case 3: return c->get_Contrast(value);
    default: return c->get_Gamma(value);
  }
}

void CCameraUHSBDlg::SdkPut(int i, int value) const {
  IVexolar* c = Sdk();
  if (!c) return;
  switch (i) {
    case 0: c->put_Hue(value); break;
    case 1: c->put_Saturation(value); break;
    case 2: c->put_Brightness(value); break;
    case 3: c->put_Contrast(value); break;
    default: c->put_Gamma(value); break;
  }
}

// Enables by what the context allows, then lets a network camera's record narrow that. Colour
// quantities need a colour camera; contrast and gamma need only a camera.
void CCameraUHSBDlg::OnCameraAttach() {
  const bool object = context_.cameraObject != nullptr;
  for (int i = 0; i < 5; ++i) sliders_[i]->Enable(object && (!kQuantities[i].colour || context_.colorFlag));
  bool anyNet = false;
  if (context_.cameraKind == kCameraNetwork) {
    for (int i = 0; i < 5; ++i) {
      const NetParamEntry& e = context_.netRecord.params[kQuantities[i].netId];
      // A range is taken from the record only if it is a real one; an entry such as 0 to 0 leaves
      // the slider's present range in place.
      if (e.maximum > e.minimum) sliders_[i]->SetRange(e.minimum, e.maximum);
      if (e.unsupported) sliders_[i]->Disable();
      anyNet = anyNet || !e.unsupported;
    }
  } else {
    // Restores the table's ranges, which an earlier network camera may have replaced with its own.
    for (int i = 0; i < 5; ++i) sliders_[i]->SetRange(kQuantities[i].lo, kQuantities[i].hi);
  }
  defaults_->Enable(context_.cameraKind == kCameraSdk || (context_.cameraKind == kCameraNetwork && anyNet));
  // Comes after the ranges are set, so that the values read are placed on the new scale.
  if (object) ReadFromCamera();
}

void CCameraUHSBDlg::ReadFromCamera() {
  if (!context_.cameraObject) return;
  for (int i = 0; i < 5; ++i) {
    const Quantity& q = kQuantities[i];
    if (q.colour && !context_.colorFlag) {
      // A monochrome camera has no colour: its neutral (or the network
      // camera's default) stands there.
      ShowValue(i, context_.cameraKind == kCameraNetwork ? context_.netRecord.params[q.netId].defaultValue : q.neutral);
      continue;
    }
    // A value the camera did not give leaves the control as it was.
    int value = q.neutral;
    // The camera kind picks the route, and both end in the same success test. The neutral preset
    // in value is not shown when the read fails.
    const bool read = context_.cameraKind == kCameraSdk ? SUCCEEDED(SdkGet(i, &value)) : NetGet(q.netId, &value);
    if (read) ShowValue(i, value);
  }
}

// The display follows the slider even when nothing is sent, as for a colour quantity on a
// monochrome camera.
void CCameraUHSBDlg::OnMoved(int i, int value) {
  const Quantity& q = kQuantities[i];
  ShowValue(i, value);
  if (q.colour && !context_.colorFlag) return;
  if (context_.cameraKind == kCameraSdk)
    SdkPut(i, value);
  else if (NetSupported(q.netId))
    NetPut(q.netId, value);
}

void CCameraUHSBDlg::OnReleased(int i) {
  const Quantity& q = kQuantities[i];
  if (!NetSupported(q.netId)) return;
  int value = context_.netRecord.params[q.netId].defaultValue;
  if (NetGet(q.netId, &value) && marks_[i].ShowsReports()) ShowValue(i, value);
}

// Reports carry the parameter id, not the row, so the row is searched for: id 6 belongs to
// contrast, which is row 3.
void CCameraUHSBDlg::OnNetParaChanged(int id, int value) {
  for (int i = 0; i < 5; ++i)
    if (kQuantities[i].netId == id && marks_[i].ShowsReports()) ShowValue(i, value);
}

// An SDK camera is reset to the table's neutral values, a network camera to its record's defaults.
// With no camera the neutral values are only displayed, for example 128 for saturation.
void CCameraUHSBDlg::OnDefaults() {
  for (int i = 0; i < 5; ++i) {
    const Quantity& q = kQuantities[i];
    int value = q.neutral;
    if (context_.cameraKind == kCameraSdk && context_.cameraObject) {
      if (!q.colour || context_.colorFlag) SdkPut(i, value);
    } else if (context_.cameraKind == kCameraNetwork && context_.cameraObject) {
      value = context_.netRecord.params[q.netId].defaultValue;
      if (NetSupported(q.netId)) NetPut(q.netId, value);
    }
    ShowValue(i, value);
  }
}

// ---------------------------------------------------------------------------
// Red, green and blue gains

void RgbGainResultCallback(const int* /*gains*/, void* context) {
  // The gains passed in are ignored: the message is only a signal, and the panel then reads the
  // gains from the camera itself. As with temperature and tint, the handle check covers a panel
  // that has closed meanwhile.
  const auto handle = static_cast<WindowHandle>(reinterpret_cast<uintptr_t>(context));
  if (IsWindowHandleAlive(handle)) PostWindowMessage(handle, WM_CAMERA_WBGAIN, 0, 0);
}

CCameraUWBAscomDlg::CCameraUWBAscomDlg(wxWindow* parent, const CameraContext& context, CCameraPane* pane)
    : CCameraBaseDlg(parent, context, pane) {
  SetName("IDD_CAMERAWB");
  SetClientSize(DuSize(180, 118));
  SetMinSize(GetSize());
  // These tables run in parallel in the order red, green, blue, the same order as the gains array
  // exchanged with the camera. The label ids are not consecutive, so they are listed.
  static constexpr int kLabelIds[3] = {1459, 1457, 1458};
  static constexpr const char* kLabels[3] = {"Red:", "Green:", "Blue:"};
  static constexpr const char* kNames[3] = {"red", "green", "blue"};
  // Each pair is the vertical position of the label and then of its slider.
  static constexpr int kRows[3][2] = {{3, 18}, {33, 46}, {63, 77}};
  for (int i = 0; i < 3; ++i) {
    AddLabel(kLabelIds[i], kLabels[i], 2, kRows[i][0], 109, 8, (std::string(kNames[i]) + "label").c_str());
    texts_[i] = AddLabel(1454 + i, "0", 150, kRows[i][0], 20, 8, (std::string(kNames[i]) + "text").c_str(), true);
    // The slider ids for green and blue are reckoned from IDC_WB_RED, so the three must remain
    // consecutive; the layout entries below depend on this too.
    sliders_[i] = AddSlider(IDC_WB_RED + i, 2, kRows[i][1], 172, 12, -127, 127, kNames[i]);
    // No mark and no release step: this panel talks only to SDK cameras, so there are no network
    // reports to hold back or read again.
    BindSlider(sliders_[i], nullptr, [this, i](int) { OnMoved(i); }, nullptr);
    layout_.push_back({1454 + i, kAnchorRight, {}});
    layout_.push_back({IDC_WB_RED + i, kAnchorStretch, {}});
  }
  onePush_ = new wxButton(this, IDC_WB_ONEPUSH, "White Balance", Du(5, 97), DuSize(76, 14));
  onePush_->SetName("onepush");
  defaults_ = new wxButton(this, IDC_WB_GAIN_DEFAULTS, "Defaults", Du(95, 97), DuSize(76, 14));
  defaults_->SetName("defaults");
  layout_.push_back({IDC_WB_ONEPUSH, kAnchorStretchHalf, {}});
  layout_.push_back({IDC_WB_GAIN_DEFAULTS, kAnchorHalfToRight, {}});
  onePush_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    if (IVexolar* camera = Sdk(); camera && context_.colorFlag)
      camera->AwbInit(&RgbGainResultCallback, reinterpret_cast<void*>(static_cast<uintptr_t>(GetWindowHandle(this))));
  });
  defaults_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    IVexolar* camera = Sdk();
    if (!camera) return;
    int zero[3] = {0, 0, 0};
    // Zero is the middle of the -127 to 127 range. The controls are then set directly, without
    // reading the camera back.
    camera->put_WhiteBalanceGain(zero);
    for (int i = 0; i < 3; ++i) {
      ShowPosition(sliders_[i], 0);
      ShowText(texts_[i], "0");
    }
  });
  BindWindowMessage(this, WM_CAMERA_WBGAIN, [this](uintptr_t, intptr_t) {
    // The camera may have gone between the posting of the message and its arrival, so it is looked
    // up again.
    if (Sdk()) {
      ReadFromCamera();
      ++gainResults_;
    }
    return intptr_t(0);
  });
}

// Unlike the other two panels, this one starts by setting the sliders alone and sends the camera
// nothing.
void CCameraUWBAscomDlg::CreateStep() {
  for (wxSlider* s : sliders_) {
    s->SetRange(-127, 127);
    s->SetValue(0);
  }
  InitPanel("IDD_CAMERAWB");
}

void CCameraUWBAscomDlg::EnableControls(bool on) {
  for (wxSlider* s : sliders_) s->Enable(on);
  onePush_->Enable(on);
  defaults_->Enable(on);
}

void CCameraUWBAscomDlg::OnCameraAttach() {
  // Must come before the read, which disables the controls again if the camera offers no gains.
  EnableControls(Sdk() && context_.colorFlag);
  ReadFromCamera();
}

void CCameraUWBAscomDlg::ReadFromCamera() {
  IVexolar* camera = Sdk();
  if (!camera || !context_.colorFlag) return;
  int gains[3] = {0, 0, 0};
  const HRESULT hr = camera->get_WhiteBalanceGain(gains);
  // A camera balancing by temperature and tint has no gains to offer: the
  // controls would have no effect.
  if (hr == E_NOTIMPL) {
    EnableControls(false);
    return;
  }
  // Any other failure leaves what the controls show.
  if (FAILED(hr)) return;
  for (int i = 0; i < 3; ++i) {
    ShowPosition(sliders_[i], gains[i]);
    ShowText(texts_[i], wxString::Format("%d", gains[i]));
  }
}

// The camera takes all three gains at once, so the two unmoved sliders are sent along. With red at
// 5, green at 0 and blue dragged to 20, it receives 5, 0, 20, and only the blue text changes.
void CCameraUWBAscomDlg::OnMoved(int i) {
  IVexolar* camera = Sdk();
  if (!camera || !context_.colorFlag) return;
  int gains[3] = {sliders_[0]->GetValue(), sliders_[1]->GetValue(), sliders_[2]->GetValue()};
  ShowText(texts_[i], wxString::Format("%d", gains[i]));
  camera->put_WhiteBalanceGain(gains);
}
