/*
 * Runs seven small camera-setting panels: the constructors build the controls, OnCameraAttach
 * enables and fills them for the current context, and the event handlers write the user's choice
 * back. Each action first picks its route: an SDK camera when Sdk() gives one, otherwise a network
 * camera, and for flip and colour mode also a video device through the framix engine. Library
 * functions are looked up at each use and may be absent, so the helpers test them first and leave
 * the caller's value alone on failure. Because the route comes from context_, the context must be
 * current before a panel is read or clicked.
 */
#include "app/camera/ui/device_panels.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/slider.h>
#include <wx/stattext.h>

#include <algorithm>

#include "app/camera/engine/device_settings.h"
#include "app/camera/ui/camera_pane.h"
#include "app/services/sdk_libraries.h"
#include "app/controls/frame_hooks.h"
#include "platform/framix/framix.h"
#include "platform/ui/window_message.h"

namespace {

// Entries of the network-camera library, by binding order.
constexpr size_t kJGetChrome = 4, kJGetHFlip = 6, kJGetNegative = 9, kJGetVFlip = 13, kJPutChrome = 14,
                 kJPutVFlip = 15, kJPutHFlip = 16, kJPutNegative = 17;
// Entries of the camera SDK bound by name.
constexpr size_t kVPutNegative = 1, kVGetNegative = 2, kVGetOption = 3, kVPutOption = 4;
constexpr uint32_t kOptionBitDepth = 6, kOptionBlackLevel = 21;
// Serves both as the index into netRecord.params and as the id given to NetGet and NetPut, so one
// number has to fit both uses.
constexpr int NETPARA_BANDWIDTH_ID = 15;

using JGet = HRESULT (*)(HJorvane, int*);
using JPut = HRESULT (*)(HJorvane, int);

// Succeeds only when the library entry is bound, the context is a network camera with an object,
// and the call returns no negative result. On failure *value keeps what the caller put there,
// which lets callers preset a default.
bool NetRead(const CameraContext& c, size_t entry, int* value) {
  const auto fn = SdkEntry<JGet>(TheSdkLibraries().jorvane, entry);
  if (!fn || c.cameraKind != kCameraNetwork || !c.cameraObject) return false;
  // Reading into a local keeps a failed call from disturbing the caller's variable.
  int v = 0;
  if (fn(static_cast<HJorvane>(c.cameraObject), &v) < 0) return false;
  *value = v;
  return true;
}

// Does nothing unless the entry is bound and a network camera is present, so callers may use it
// without checking first. The library's result is dropped; a caller that needs the value in force
// has to read it again.
void NetWrite(const CameraContext& c, size_t entry, int value) {
  const auto fn = SdkEntry<JPut>(TheSdkLibraries().jorvane, entry);
  if (fn && c.cameraKind == kCameraNetwork && c.cameraObject) fn(static_cast<HJorvane>(c.cameraObject), value);
}

// Accepts a null camera, so callers can pass Sdk() straight in and treat "no SDK camera", "entry
// not bound" and "option refused" as one failure. *value changes only on success.
bool SdkOption(IVexolar* camera, uint32_t option, int* value) {
  const auto get = SdkEntry<decltype(&Vexolar_get_Option)>(TheSdkLibraries().vexolar, kVGetOption);
  if (!get || !camera) return false;
  int v = 0;
  if (FAILED(get(camera, option, &v))) return false;
  *value = v;
  return true;
}

// The notice is dropped when there is no main frame yet.
void PostFlip() {
  if (FrameHost* main = FrameHost::Instance()) PostWindowMessage(main, WM_CAMERA_FLIP, 0, 0);
}

// FbsDevice and PlainVideo split the video devices by fbsFlag and can never both hold. Without an
// engine handle both are false, so no framix call is made on a null handle.
bool FbsDevice(const CameraContext& c) { return c.cameraKind == kCameraVideoDevice && c.fbsFlag && c.engineHandle; }
bool PlainVideo(const CameraContext& c) {
  return c.cameraKind == kCameraVideoDevice && !c.fbsFlag && c.engineHandle;
}
// Use only after FbsDevice or PlainVideo has held, since nothing here checks the handle.
FramixHandle Engine(const CameraContext& c) { return static_cast<FramixHandle>(c.engineHandle); }

}  // namespace

// ---------------------------------------------------------------------------
// Flip

CCameraFlipDlg::CCameraFlipDlg(wxWindow* parent, const CameraContext& context, CCameraPane* pane)
    : CCameraBaseDlg(parent, context, pane) {
  SetName("IDD_CAMERAFLIP");
  SetClientSize(DuSize(180, 18));
  // The minimum is taken from the size just set, so this has to follow SetClientSize.
  SetMinSize(GetSize());
  horizontal_ = new wxCheckBox(this, IDC_FLIP_HORIZONTAL, "Horizontal", Du(2, 3), DuSize(80, 12));
  horizontal_->SetName("horizontal");
  vertical_ = new wxCheckBox(this, IDC_FLIP_VERTICAL, "Vertical", Du(92, 3), DuSize(80, 12));
  vertical_->SetName("vertical");
  horizontal_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnClick(true); });
  vertical_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnClick(false); });
}

// On the SDK and network routes each box changes only when its own read succeeds; after a failure
// it keeps the last state shown. SetValue raises no checkbox event, so reading never writes back
// to the camera.
void CCameraFlipDlg::Read() {
  int v = 0, h = 0;
  if (IVexolar* camera = Sdk()) {
    if (SUCCEEDED(camera->get_VFlip(&v))) vertical_->SetValue(v != 0);
    if (SUCCEEDED(camera->get_HFlip(&h))) horizontal_->SetValue(h != 0);
  } else if (context_.cameraKind == kCameraNetwork) {
    if (NetRead(context_, kJGetVFlip, &v)) vertical_->SetValue(v != 0);
    if (NetRead(context_, kJGetHFlip, &h)) horizontal_->SetValue(h != 0);
  } else if (FbsDevice(context_)) {
    // Number 3 is the horizontal flip and 4 the vertical one; OnClick writes with the same pair.
    framix_get_fbs(Engine(context_), 3, &h);
    framix_get_fbs(Engine(context_), 4, &v);
    horizontal_->SetValue(h != 0);
    vertical_->SetValue(v != 0);
  } else if (PlainVideo(context_)) {
    // Both flips come in one number: bit 1 is horizontal, bit 2 vertical. A result of 3 ticks both
    // boxes and 2 ticks only Vertical.
    const int bits = framix_get_flip(Engine(context_));
    horizontal_->SetValue(bits & 1);
    vertical_->SetValue(bits & 2);
  }
}

void CCameraFlipDlg::OnCameraAttach() {
  // A video device is driven through the engine handle and not through a camera object, so its
  // kind alone enables the boxes.
  const bool enable = context_.cameraObject || context_.cameraKind == kCameraVideoDevice;
  horizontal_->Enable(enable);
  vertical_->Enable(enable);
  Read();
}

void CCameraFlipDlg::ReadFromCamera() {
  OnCameraAttach();
  PostFlip();
}

// Only video devices are read again after a size change. The first argument is ignored, so the
// setting and the clearing of the busy bit both lead to a read.
void CCameraFlipDlg::OnBusyChanged(bool, uint32_t bits) {
  if ((bits & kBusySizeChangedEvent) && context_.cameraKind == kCameraVideoDevice) Read();
}

// The box has already toggled when its event arrives, so GetValue gives the wanted new state. The
// plain video route is the one that posts no flip message.
void CCameraFlipDlg::OnClick(bool horizontal) {
  const int checked = (horizontal ? horizontal_ : vertical_)->GetValue() ? 1 : 0;
  if (IVexolar* camera = Sdk()) {
    horizontal ? camera->put_HFlip(checked) : camera->put_VFlip(checked);
    PostFlip();
  } else if (context_.cameraKind == kCameraNetwork && context_.cameraObject) {
    NetWrite(context_, horizontal ? kJPutHFlip : kJPutVFlip, checked);
    PostFlip();
  } else if (FbsDevice(context_)) {
    framix_put_fbs(Engine(context_), horizontal ? 3 : 4, checked);
    PostFlip();
  } else if (PlainVideo(context_)) {
    // The last argument names the single bit being changed, so the other flip is kept: ticking
    // Vertical sends 2 with 2, unticking it sends 0 with 2.
    const int bit = horizontal ? 1 : 2;
    framix_put_flip(Engine(context_), checked ? bit : 0, bit);
  }
}

// ---------------------------------------------------------------------------
// Colour or grey

CCameraModeDlg::CCameraModeDlg(wxWindow* parent, const CameraContext& context, CCameraPane* pane)
    : CCameraBaseDlg(parent, context, pane) {
  SetName("IDD_CAMERAMODE");
  SetClientSize(DuSize(180, 18));
  SetMinSize(GetSize());
  // wxRB_GROUP starts a new radio group and the next button joins it, so choosing one clears the
  // other. The two must be created in this order.
  colour_ = new wxRadioButton(this, IDC_MODE_COLOR, "Color", Du(2, 3), DuSize(80, 12), wxRB_GROUP);
  colour_->SetName("color");
  grey_ = new wxRadioButton(this, IDC_MODE_GRAY, "Gray", Du(92, 3), DuSize(80, 12));
  grey_->SetName("gray");
  colour_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnClick(false); });
  grey_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnClick(true); });
}

void CCameraModeDlg::OnCameraAttach() {
  const bool enable = (context_.cameraObject && context_.colorFlag == 1) || context_.cameraKind == kCameraVideoDevice;
  colour_->Enable(enable);
  grey_->Enable(enable);
  // Zero stands for colour, so the Color button is chosen when the read fails or colorFlag is not
  // 1.
  int value = 0;
  if (context_.cameraObject) {
    if (context_.colorFlag == 1) {
      if (IVexolar* camera = Sdk())
        camera->get_Chrome(&value);
      else
        NetRead(context_, kJGetChrome, &value);
    }
    (value ? grey_ : colour_)->SetValue(true);
  } else if (PlainVideo(context_)) {
    (framix_get_chrome(Engine(context_)) ? grey_ : colour_)->SetValue(true);
  }
}

// Only a plain video device has its mode read again after a size change; the other kinds keep what
// attach showed.
void CCameraModeDlg::OnBusyChanged(bool, uint32_t bits) {
  if ((bits & kBusySizeChangedEvent) && PlainVideo(context_))
    (framix_get_chrome(Engine(context_)) ? grey_ : colour_)->SetValue(true);
}

// The camera object is tested before the video route, and colorFlag must be 1, the same condition
// that lets OnCameraAttach enable the buttons for a camera object.
void CCameraModeDlg::OnClick(bool grey) {
  if (context_.cameraObject && context_.colorFlag == 1) {
    if (IVexolar* camera = Sdk())
      camera->put_Chrome(grey ? 1 : 0);
    else
      NetWrite(context_, kJPutChrome, grey ? 1 : 0);
  } else if (PlainVideo(context_)) {
    framix_put_chrome(Engine(context_), grey ? 1 : 0);
  }
}

// ---------------------------------------------------------------------------
// Negative

CCameraUMiscDlg::CCameraUMiscDlg(wxWindow* parent, const CameraContext& context, CCameraPane* pane)
    : CCameraBaseDlg(parent, context, pane) {
  SetName("IDD_CAMERAMISC");
  SetClientSize(DuSize(180, 38));
  SetMinSize(GetSize());
  negative_ = new wxCheckBox(this, IDC_MISC_NEGATIVE, "Negative", Du(2, 3), DuSize(120, 12));
  negative_->SetName("negative");
  defaults_ = new wxButton(this, IDC_MISC_DEFAULTS, "Defaults", Du(52, 20), DuSize(76, 14));
  defaults_->SetName("defaults");
  layout_ = {{IDC_MISC_DEFAULTS, kAnchorCentre, {}}};
  negative_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { Put(negative_->GetValue() ? 1 : 0); });
  defaults_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    // Setting a checkbox from code raises no event, so the camera has to be told here as well as
    // the box cleared.
    if (context_.cameraObject) Put(0);
    negative_->SetValue(false);
  });
}

// An SDK camera whose library lacks the entry is left unchanged. Without an SDK camera the call
// goes to NetWrite, which checks for a network camera itself.
void CCameraUMiscDlg::Put(int negative) {
  if (IVexolar* camera = Sdk()) {
    if (const auto put = SdkEntry<decltype(&Vexolar_put_Negative)>(TheSdkLibraries().vexolar, kVPutNegative))
      put(camera, negative);
  } else {
    NetWrite(context_, kJPutNegative, negative);
  }
}

void CCameraUMiscDlg::OnCameraAttach() {
  const bool enable =
      context_.cameraObject && (context_.cameraKind == kCameraSdk || context_.cameraKind == kCameraNetwork);
  negative_->Enable(enable);
  defaults_->Enable(enable);
  ReadFromCamera();
}

void CCameraUMiscDlg::ReadFromCamera() {
  // The value starts at 0 and its reads may fail, in which case the box ends up unticked.
  int value = 0;
  if (IVexolar* camera = Sdk()) {
    if (const auto get = SdkEntry<decltype(&Vexolar_get_Negative)>(TheSdkLibraries().vexolar, kVGetNegative))
      get(camera, &value);
  } else {
    NetRead(context_, kJGetNegative, &value);
  }
  negative_->SetValue(value != 0);
}

// ---------------------------------------------------------------------------
// Bin or skip

CCameraSampleDlg::CCameraSampleDlg(wxWindow* parent, const CameraContext& context, CCameraPane* pane)
    : CCameraBaseDlg(parent, context, pane) {
  SetName("IDD_CAMERASAMPLE");
  SetClientSize(DuSize(180, 18));
  SetMinSize(GetSize());
  bin_ = new wxRadioButton(this, IDC_SAMPLE_BIN, "Bin", Du(2, 3), DuSize(80, 12), wxRB_GROUP);
  bin_->SetName("bin");
  skip_ = new wxRadioButton(this, IDC_SAMPLE_SKIP, "Skip", Du(92, 3), DuSize(80, 12));
  skip_->SetName("skip");
  bin_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnClick(0); });
  skip_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnClick(1); });
}

// Selecting one button of the group clears the other and raises no event, so a mode read from the
// camera can be shown without being sent back.
void CCameraSampleDlg::ShowMode(int skip) { (skip ? skip_ : bin_)->SetValue(true); }

void CCameraSampleDlg::OnCameraAttach() {
  // The buttons are enabled only when the mode could really be read; a camera that offers no mode,
  // or fails to answer, leaves both greyed and the selection as it was.
  int mode = 0;
  bool read = false;
  if (IVexolar* camera = Sdk())
    read = SUCCEEDED(camera->get_Mode(&mode));
  else if (NetSupported(13))
    read = NetGet(13, &mode);
  bin_->Enable(read);
  skip_->Enable(read);
  if (read) ShowMode(mode);
}

// The argument is the value the camera stores: 0 for Bin, 1 for Skip. Network parameter 13 uses
// the same two values, and OnCameraAttach reads it under the same number.
void CCameraSampleDlg::OnClick(int skip) {
  if (IVexolar* camera = Sdk())
    camera->put_Mode(skip);
  else if (NetSupported(13))
    NetPut(13, skip);
}

// ---------------------------------------------------------------------------
// Sensor speed

CCameraSpeedDlg::CCameraSpeedDlg(wxWindow* parent, const CameraContext& context, CCameraPane* pane)
    : CCameraBaseDlg(parent, context, pane) {
  SetName("IDD_CAMERASPEED");
  SetClientSize(DuSize(180, 76));
  SetMinSize(GetSize());
  AddLabel(wxID_ANY, "Low", 2, 6, 22, 8, "low");
  // The range 0 to 1 is a placeholder until OnCameraAttach learns the camera's maximum.
  slider_ = AddSlider(IDC_SPEED_SLIDER, 26, 4, 128, 12, 0, 1, "speed");
  AddLabel(IDC_SPEED_TEXT, "High", 156, 6, 22, 8, "high", true);
  // The help goes in before the translation, which may replace it.
  help_ = new wxStaticText(this, IDC_SPEED_HELP,
                           "Move the slider to the right to ensure that the camera plays live video at the fastest "
                           "frame rate that the computer USB hub supports. If live video fails to display, move the "
                           "slider to the left to decrease the frame rate.",
                           Du(2, 20), DuSize(176, 54), wxST_NO_AUTORESIZE);
  help_->SetName("help");
  help_->Wrap(DuSize(176, 0).x);
  layout_ = {{IDC_SPEED_TEXT, kAnchorRight, {}}, {IDC_SPEED_SLIDER, kAnchorStretch, {}}, {IDC_SPEED_HELP, kAnchorStretch, {}}};
  BindSlider(slider_, nullptr, [this](int position) {
    // The camera takes one byte: larger positions stay at 255.
    if (IVexolar* camera = Sdk()) camera->put_Speed(static_cast<uint16_t>(ByteSetting(position)));
  }, nullptr);
}

// The base class goes first because it gives the help text its new width, which the wrapping below
// then uses.
void CCameraSpeedDlg::RecalcLayout() {
  CCameraBaseDlg::RecalcLayout();
  // The help fills its new width: wrapped again from its unwrapped text.
  if (helpText_.empty()) helpText_ = help_->GetLabel();
  // The label was already wrapped in the constructor and so may hold line breaks. They become
  // spaces again, otherwise the old breaks would remain when the panel grows wider.
  wxString text = helpText_;
  text.Replace("\n", " ");
  // Keeps the width positive even when the layout leaves the control no room.
  const int width = std::max(1, help_->GetSize().x);
  help_->SetLabel(text);
  help_->Wrap(width);
}

void CCameraSpeedDlg::OnCameraAttach() {
  IVexolar* camera = Sdk();
  slider_->Enable(camera != nullptr);
  if (!camera) return;
  // The maximum arrives as the return value itself, where a negative number means an error. Zero
  // and errors fall back to 1, since the slider needs a maximum above 0; a return of 3 gives the
  // range 0 to 3.
  const HRESULT max = camera->get_MaxSpeed();
  slider_->SetRange(0, max > 0 ? static_cast<int>(max) : 1);
  ReadFromCamera();
}

void CCameraSpeedDlg::ReadFromCamera() {
  uint16_t speed = 0;
  if (IVexolar* camera = Sdk(); camera && SUCCEEDED(camera->get_Speed(&speed))) ShowPosition(slider_, speed);
}

// ---------------------------------------------------------------------------
// Network bandwidth

CCameraBpsDlg::CCameraBpsDlg(wxWindow* parent, const CameraContext& context, CCameraPane* pane)
    : CCameraBaseDlg(parent, context, pane) {
  SetName("IDD_CAMERASPEED");
  SetClientSize(DuSize(180, 44));
  SetMinSize(GetSize());
  min_ = AddLabel(IDC_BPS_MIN, "0", 2, 2, 40, 8, "minimum");
  max_ = AddLabel(IDC_BPS_MAX, "0", 134, 2, 40, 8, "maximum", true);
  slider_ = AddSlider(IDC_SPEED_SLIDER, 2, 12, 172, 12, 0, 1, "bandwidth");
  defaults_ = new wxButton(this, IDC_BPS_DEFAULTS, "Defaults", Du(52, 27), DuSize(76, 14));
  defaults_->SetName("defaults");
  layout_ = {{IDC_BPS_MAX, kAnchorRight, {}}, {IDC_SPEED_SLIDER, kAnchorStretch, {}}, {IDC_BPS_DEFAULTS, kAnchorCentre, {}}};
  BindSlider(slider_, &mark_, [this](int position) {
    // One byte reaches the camera: larger positions stay at 255.
    if (Supported()) NetPut(NETPARA_BANDWIDTH_ID, ByteSetting(position));
  }, [this] {
    if (!Supported()) return;
    int value = context_.netRecord.params[NETPARA_BANDWIDTH_ID].defaultValue;
    // A value read back moves the slider only when mark_ allows reports to be shown, the same test
    // that OnNetParaChanged applies to pushed values.
    if (NetGet(NETPARA_BANDWIDTH_ID, &value) && mark_.ShowsReports()) ShowPosition(slider_, value);
  });
  defaults_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    if (!Supported()) return;
    const int def = context_.netRecord.params[NETPARA_BANDWIDTH_ID].defaultValue;
    // The slider is moved here because setting the parameter does not itself change the display.
    ShowPosition(slider_, def);
    NetPut(NETPARA_BANDWIDTH_ID, def);
  });
}

// The camera object is tested too, so a parameter record alone does not enable the controls.
bool CCameraBpsDlg::Supported() const { return context_.cameraObject && NetSupported(NETPARA_BANDWIDTH_ID); }

void CCameraBpsDlg::OnCameraAttach() {
  const bool enable = Supported();
  slider_->Enable(enable);
  defaults_->Enable(enable);
  if (!enable) return;
  const NetParamEntry& e = context_.netRecord.params[NETPARA_BANDWIDTH_ID];
  ShowText(min_, wxString::Format("%d", e.minimum));
  ShowText(max_, wxString::Format("%d", e.maximum));
  // The slider needs its maximum above its minimum: an entry of 5 to 5 becomes the range 5 to 6.
  slider_->SetRange(e.minimum, e.maximum > e.minimum ? e.maximum : e.minimum + 1);
  int value = 0;
  if (NetGet(NETPARA_BANDWIDTH_ID, &value)) ShowPosition(slider_, value);
}

void CCameraBpsDlg::OnNetParaChanged(int value) {
  if (mark_.ShowsReports()) ShowPosition(slider_, value);
}

// ---------------------------------------------------------------------------
// Black level

CCameraBlackLevelDlg::CCameraBlackLevelDlg(wxWindow* parent, const CameraContext& context, CCameraPane* pane)
    : CCameraBaseDlg(parent, context, pane) {
  SetName("IDD_CAMERABLACKLEVEL");
  SetClientSize(DuSize(180, 30));
  SetMinSize(GetSize());
  value_ = AddLabel(IDC_BLACK_VALUE, "0", 100, 2, 30, 8, "value", true);
  // The slider's range: "0" at its left end above it, the maximum at its right.
  AddLabel(wxID_ANY, "0", 2, 2, 20, 8, "minimum");
  max_ = AddLabel(IDC_BLACK_MAX, "0", 144, 2, 30, 8, "maximum", true);
  slider_ = AddSlider(IDC_SPEED_SLIDER, 2, 14, 172, 12, 0, 31, "blacklevel");
  layout_ = {{IDC_BLACK_VALUE, kAnchorRight, {}}, {IDC_BLACK_MAX, kAnchorRight, {}}, {IDC_SPEED_SLIDER, kAnchorStretch, {}}};
  BindSlider(slider_, nullptr, [this](int position) {
    // The slider is enabled only where the camera offers a black level, and
    // then every move applies.
    IVexolar* camera = Sdk();
    if (!camera || !slider_->IsEnabled()) return;
    // The maximum is worked out afresh on each move, because the bit depth may have changed since
    // the range was set. With a maximum of 31 by then, position 40 sends 31, and the label shows
    // the value sent.
    const int value = std::min(position, Maximum());
    if (const auto put = SdkEntry<decltype(&Vexolar_put_Option)>(TheSdkLibraries().vexolar, kVPutOption))
      put(camera, kOptionBlackLevel, value);
    ShowText(value_, wxString::Format("%d", value));
  }, nullptr);
  BindWindowMessage(this, 1126, [this](uintptr_t, intptr_t) {
    ReadFromCamera();
    return intptr_t(0);
  });
}

// The high range needs both a model flag within 0xF000 and a bit-depth option that reads as
// nonzero. Flags of 0x0800 fail the first test, so the camera is not even asked; a failed option
// read also counts as not high.
int CCameraBlackLevelDlg::Maximum() const {
  int depth = 0;
  const bool high = (context_.modelRecord.flags & 0xF000u) && SdkOption(Sdk(), kOptionBitDepth, &depth) && depth != 0;
  return BlackLevelMaximum(context_.modelRecord.flags, high);
}

void CCameraBlackLevelDlg::OnCameraAttach() { ReadFromCamera(); }

void CCameraBlackLevelDlg::ReadFromCamera() {
  int level = 0;
  // Without an SDK camera, or when the option cannot be read, the slider is greyed, and the move
  // handler tests exactly that state before it writes.
  if (!SdkOption(Sdk(), kOptionBlackLevel, &level)) {
    slider_->Disable();
    return;
  }
  const int maximum = Maximum();
  slider_->Enable();
  // The range is set before the position; a level above the old maximum could not be shown
  // otherwise.
  slider_->SetRange(0, maximum);
  ShowText(max_, wxString::Format("%d", maximum));
  ShowPosition(slider_, level);
  ShowText(value_, wxString::Format("%d", level));
}
