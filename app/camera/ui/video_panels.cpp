/*
 * Builds the camera pane's device-setting panels and keeps their controls in step with the
 * attached camera. CreateDeviceSettingPanels makes a panel if the edition has it, hands it to the
 * caller and initialises it. After that OnCameraAttach reads the device's values and enables what
 * it offers, the control handlers write the user's choices back, and busy events, parameter
 * reports or a one-second timer refresh the display. The camera context decides the route: the
 * video-processing interface, the engine's numbered parameters, the network-camera library or the
 * camera SDK.
 */
#include "app/camera/ui/video_panels.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/slider.h>
#include <wx/stattext.h>

#include <initializer_list>

#include "app/camera/ui/camera_pane.h"
#include "app/camera/ui/exposure_panels.h"
#include "app/camera/ui/video_interfaces.h"
#include "app/services/sdk_libraries.h"
#include "app/controls/frame_hooks.h"
#include "app/controls/app_icons.h"
#include "platform/framix/framix.h"
#include "platform/lirrak/lirrak.h"
#include "platform/ui/window_message.h"

namespace {

// Property numbers of the video-processing interface.
constexpr LONG kPropSharpness = 4, kPropWhiteBalance = 7, kPropPowerLine = 13;
using videopanel::kFlagsAuto;
using videopanel::kFlagsManual;
// Network-camera parameters.
constexpr int kNetWbTemp = 4, kNetWhiteBalance = 12, kNetLightSource = 14, kNetSharpness = 18, kNetDenoise = 22;
// Bit of the network record's flags that lets the colour-temperature panel work with a network
// camera (see UvcCase).
constexpr uint32_t kNetUvcFlag = 0x20;
// Entries of the network-camera library, by binding order.
constexpr size_t kJPutNegative = 17;
// Entries of the camera SDK bound by name.
constexpr size_t kVGetOption = 3, kVPutOption = 4;
// Takes 0 for 8 bits and 1 for the camera's higher depth, not a number of bits.
constexpr uint32_t kOptionBitDepth = 6;
// The commands the Format panel sends the main frame for the live window.
constexpr int kCommandDeviceProperties = 30801, kCommandDeviceFormat = 30802;

using videopanel::Engine;
using videopanel::Fbs;
using videopanel::FbsRead;
using videopanel::GetRange;
using videopanel::PlainVideo;
using videopanel::ProcAmp;
using videopanel::Range;
using videopanel::SetSliderRange;

// The entry is looked up in the loaded library at run time, so a library without it makes this a
// no-op. The camera kind is tested before the cast, because cameraObject holds an HJorvane only
// for network cameras.
void NetNegative(const CameraContext& c, int on) {
  using JPut = HRESULT (*)(HJorvane, int);
  const auto fn = SdkEntry<JPut>(TheSdkLibraries().jorvane, kJPutNegative);
  if (fn && c.cameraKind == kCameraNetwork && c.cameraObject) fn(static_cast<HJorvane>(c.cameraObject), on);
}

// Takes a long so that both int positions and the LONG values of the video-processing interface
// print through the same format.
wxString Number(long v) { return wxString::Format("%ld", v); }

}  // namespace

// Mask 3 joins the automatic (1) and manual (2) capability bits of DirectShow. A device that
// reports a range but neither bit offers no way to set the value, so it counts as having no white
// balance.
bool HasDirectShowWhiteBalance(uintptr_t engineHandle) {
  ProcAmp amp(engineHandle);
  Range r;
  return GetRange(amp, kPropWhiteBalance, &r) && (r.caps & 3) != 0;
}

// Creates the panels in a fixed order and passes them to keep, which takes the pointer; the parent
// window owns the panel itself, as usual in wxWidgets.
void CreateDeviceSettingPanels(wxWindow* parent, const CameraContext& context, CCameraPane* pane, bool astronomy,
                             const std::function<void(CameraPanel, CCameraBaseDlg*)>& keep) {
  const auto add = [&](CameraPanel p, auto make) {
    // A panel outside the edition is neither made nor kept, so code that asks the pane for another
    // panel must be ready for null.
    if (!PanelInEdition(p, astronomy)) return;
    CCameraBaseDlg* panel = make();
    // The panel is handed over before InitPanel, because InitPanel ends with the first attach and
    // an attach may already call back into the pane.
    keep(p, panel);
    panel->InitPanel(PanelInfo(p).translationName);
  };
  add(CameraPanel::SLs, [&] { return new CCameraSLsDlg(parent, context, pane); });
  add(CameraPanel::Format, [&] { return new CCameraFormatDlg(parent, context, pane); });
  add(CameraPanel::SMisc, [&] { return new CCameraSMiscDlg(parent, context, pane); });
  add(CameraPanel::SMiscFbs, [&] { return new CCameraSMiscFbsDlg(parent, context, pane); });
  add(CameraPanel::ModeFbs, [&] { return new CCameraModeFbsDlg(parent, context, pane); });
  add(CameraPanel::SWB, [&] { return new CCameraSWBDlg(parent, context, pane); });
  add(CameraPanel::WBFbs, [&] { return new CCameraWBFbsDlg(parent, context, pane); });
  add(CameraPanel::ULs, [&] { return new CCameraULsDlg(parent, context, pane); });
  add(CameraPanel::BitDepth, [&] { return new CCameraBitDepthDlg(parent, context, pane); });
}

// ---------------------------------------------------------------------------
// Light source

CCameraSLsDlg::CCameraSLsDlg(wxWindow* parent, const CameraContext& context, CCameraPane* pane)
    : CCameraBaseDlg(parent, context, pane) {
  // The SDK light-source panel below uses the same window name and button ids, so look a panel up
  // by its type, not by this name.
  SetName("IDD_CAMERALS");
  SetClientSize(DuSize(180, 18));
  SetMinSize(GetSize());
  const int ids[3] = {IDC_LS_50HZ, IDC_LS_60HZ, IDC_LS_DC};
  const char* texts[3] = {"AC (50 Hz)", "AC (60 Hz)", "DC"};
  const char* names[3] = {"hz50", "hz60", "dc"};
  // The index i is the choice passed around in this class: 0 for 50 Hz, 1 for 60 Hz, 2 for DC.
  // wxRB_GROUP on the first button alone makes the three exclude each other.
  for (int i = 0; i < 3; ++i) {
    buttons_[i] = new wxRadioButton(this, ids[i], texts[i], Du(2 + 58 * i, 3), DuSize(56, 12), i == 0 ? wxRB_GROUP : 0);
    buttons_[i]->SetName(names[i]);
    buttons_[i]->Bind(wxEVT_RADIOBUTTON, [this, i](wxCommandEvent&) { OnClick(i); });
  }
}

// Shows a choice without writing to the camera, since SetValue raises no radio-button event. A
// choice of -1 matches no index and so stands for an unknown value with no button checked.
void CCameraSLsDlg::Check(int choice) {
  // A radio group always shows one checked button in GTK; "none" clears
  // them one by one.
  for (int i = 0; i < 3; ++i) {
    if (buttons_[i]->GetValue() != (i == choice)) buttons_[i]->SetValue(i == choice);
  }
}

// Reads the mains setting of a video device. The attach asks for the range too, to learn whether
// the property exists; later refreshes skip that. On false the buttons keep what they showed.
bool CCameraSLsDlg::ReadVideo(bool withRange) {
  ProcAmp amp(context_.engineHandle);
  Range r;
  LONG v = 0, f = 0;
  if (!amp || (withRange && !GetRange(amp, kPropPowerLine, &r)) || FAILED(amp->Get(kPropPowerLine, &v, &f))) {
    return false;
  }
  // The property counts 0 for DC, 1 for 50 Hz and 2 for 60 Hz, while the buttons start with 50 Hz.
  // A device value of 2 therefore checks button 1, and a value outside 0 to 2 checks none.
  Check(v == 1 ? 0 : v == 2 ? 1 : v == 0 ? 2 : -1);
  return true;
}

// Network cameras number the same choices differently: 0 is 60 Hz, 1 is 50 Hz and 2 is DC. OnClick
// holds the inverse table, so the two must change together.
void CCameraSLsDlg::ShowNetValue(int value) { Check(value == 1 ? 0 : value == 0 ? 1 : value == 2 ? 2 : -1); }

// The buttons become usable only when the current setting could be read or the parameter layer is
// present. With no matching camera, enable stays false and the whole group is greyed.
void CCameraSLsDlg::OnCameraAttach() {
  bool enable = false;
  int v = 0;
  if (context_.cameraKind == kCameraNetwork) {
    // Support alone is not enough: if the read fails, the buttons stay disabled rather than offer
    // a choice beside an unknown state.
    if (NetSupported(kNetLightSource) && NetGet(kNetLightSource, &v)) {
      enable = true;
      ShowNetValue(v);
    }
  } else if (Fbs(context_)) {
    const int light = FbsRead(context_, 6, 2);
    Check(light == 0 ? 0 : light == 1 ? 1 : 2);
    enable = true;
  } else if (PlainVideo(context_)) {
    enable = ReadVideo(true);
  }
  for (auto* b : buttons_) b->Enable(enable);
}

void CCameraSLsDlg::OnBusyChanged(bool, uint32_t bits) {
  // A new size or a closed property dialog can leave the device with another setting, so it is
  // read again. Network cameras are left out here, and the enabling stays as the attach set it.
  if (!(bits & (kBusySizeChangedEvent | kBusyPropertiesClosedEvent)) || context_.cameraKind != kCameraVideoDevice) return;
  if (Fbs(context_)) {
    const int light = FbsRead(context_, 6, 2);
    Check(light == 0 ? 0 : light == 1 ? 1 : 2);
  } else {
    ReadVideo(false);
  }
}

void CCameraSLsDlg::OnClick(int choice) {
  if (context_.cameraKind == kCameraNetwork) {
    // Inverse of ShowNetValue: clicking "AC (60 Hz)" is choice 1 and sends 0.
    static constexpr int kNet[3] = {1, 0, 2};
    if (context_.cameraObject && NetSupported(kNetLightSource)) NetPut(kNetLightSource, kNet[choice]);
  } else if (Fbs(context_)) {
    // The parameter layer numbers the choices as the buttons do, so the index goes out unchanged.
    framix_put_fbs(Engine(context_), 6, choice);
  } else if (PlainVideo(context_)) {
    // Inverse of the mapping in ReadVideo: choice 0 sends 1, choice 1 sends 2 and choice 2 sends
    // 0.
    static constexpr LONG kPowerLine[3] = {1, 2, 0};
    if (ProcAmp amp(context_.engineHandle); amp) amp->Set(kPropPowerLine, kPowerLine[choice], kFlagsManual);
  }
}

// ---------------------------------------------------------------------------
// Properties and Format

CCameraFormatDlg::CCameraFormatDlg(wxWindow* parent, const CameraContext& context, CCameraPane* pane)
    : CCameraBaseDlg(parent, context, pane) {
  SetName("IDD_CAMERAFORMAT");
  SetClientSize(DuSize(180, 20));
  SetMinSize(GetSize());
  properties_ = new wxButton(this, IDC_FORMAT_PROPERTIES, "Properties", Du(5, 3), DuSize(76, 14));
  properties_->SetName("properties");
  format_ = new wxButton(this, IDC_FORMAT_FORMAT, "Format", Du(95, 3), DuSize(76, 14));
  format_->SetName("format");
  layout_ = {{IDC_FORMAT_PROPERTIES, kAnchorStretchHalf, {}}, {IDC_FORMAT_FORMAT, kAnchorHalfToRight, {}}};
  // Image buttons: the icon beside the caption, a greyed one while disabled.
  const auto image = [](wxButton* button, const char* icon) {
    const wxBitmapBundle bundle = IconBundle(icon);
    // Without the icon the button keeps its caption alone; going on would ask an invalid bundle
    // for a bitmap.
    if (!bundle.IsOk()) return;
    button->SetBitmap(bundle);
    button->SetBitmapDisabled(bundle.GetBitmap(bundle.GetDefaultSize()).ConvertToDisabled());
  };
  image(properties_, "device_properties");
  image(format_, "device_format");
  // Both stay greyed until an attach finds a plain video device.
  properties_->Disable();
  format_->Disable();
  const auto send = [this](int command) {
    // To the live window of the device itself, whichever document is
    // active (the main frame would hand it to the active one only).
    if (!PlainVideo(context_)) return;
    // The main frame or the live window may be absent, and then the command is dropped. Otherwise
    // the event is queued, not handled in place, so the button's handler has returned before the
    // live window acts on it; the queue takes ownership of the event.
    FrameHost* main = FrameHost::Instance();
    if (wxWindow* live = main ? main->liveFrame : nullptr)
      wxQueueEvent(live->GetEventHandler(), new wxCommandEvent(wxEVT_MENU, command));
  };
  properties_->Bind(wxEVT_BUTTON, [send](wxCommandEvent&) { send(kCommandDeviceProperties); });
  format_->Bind(wxEVT_BUTTON, [send](wxCommandEvent&) { send(kCommandDeviceFormat); });
}

void CCameraFormatDlg::OnCameraAttach() {
  const bool enable = PlainVideo(context_);
  properties_->Enable(enable);
  format_->Enable(enable);
}

// The busy state and its bits do not matter here; the enabling is simply worked out again.
void CCameraFormatDlg::OnBusyChanged(bool, uint32_t) { OnCameraAttach(); }

// ---------------------------------------------------------------------------
// Sharpness, denoise and negative

CCameraSMiscDlg::CCameraSMiscDlg(wxWindow* parent, const CameraContext& context, CCameraPane* pane)
    : CCameraBaseDlg(parent, context, pane) {
  SetName("IDD_CAMERAMISC");
  SetClientSize(DuSize(180, 84));
  SetMinSize(GetSize());
  AddLabel(wxID_ANY, "Sharpness:", 2, 2, 100, 8, "sharpnesslabel");
  sharpnessText_ = AddLabel(IDC_SMISC_SHARPNESS_TEXT, "0", 140, 2, 34, 8, "sharpnesstext", true);
  // The range 0 to 1 only fills the slider until an attach sets the device's own range.
  sharpness_ = AddSlider(IDC_SMISC_SHARPNESS, 2, 12, 172, 12, 0, 1, "sharpness");
  AddLabel(wxID_ANY, "Denoise:", 2, 28, 100, 8, "denoiselabel");
  denoiseText_ = AddLabel(IDC_SMISC_DENOISE_TEXT, "0", 140, 28, 34, 8, "denoisetext", true);
  denoise_ = AddSlider(IDC_SMISC_DENOISE, 2, 38, 172, 12, 0, 1, "denoise");
  negative_ = new wxCheckBox(this, IDC_SMISC_NEGATIVE, "Negative", Du(2, 54), DuSize(100, 12));
  negative_->SetName("negative");
  defaults_ = new wxButton(this, IDC_SMISC_DEFAULTS, "Defaults", Du(52, 68), DuSize(76, 14));
  defaults_->SetName("defaults");
  layout_ = {{IDC_SMISC_SHARPNESS, kAnchorStretch, {}},
             {IDC_SMISC_DENOISE, kAnchorStretch, {}},
             {IDC_SMISC_DEFAULTS, kAnchorCentre, {}},
             {IDC_SMISC_SHARPNESS_TEXT, kAnchorRight, {}},
             {IDC_SMISC_DENOISE_TEXT, kAnchorRight, {}}};
  // The first callback writes a new position to the camera; the second reads the value back, for
  // network cameras only. Both depend on sharpnessAvailable_, which the attach sets, so moves for
  // a camera without sharpness change nothing.
  BindSlider(sharpness_, &sharpnessMark_, [this](int position) {
    if (PlainVideo(context_) && sharpnessAvailable_) {
      ShowText(sharpnessText_, Number(position));
      if (ProcAmp amp(context_.engineHandle); amp) amp->Set(kPropSharpness, position, kFlagsManual);
    } else if (context_.cameraKind == kCameraNetwork && sharpnessAvailable_) {
      ShowText(sharpnessText_, Number(position));
      NetPut(kNetSharpness, position);
    }
  }, [this] {
    int v = 0;
    if (context_.cameraKind == kCameraNetwork && sharpnessAvailable_ && NetGet(kNetSharpness, &v) &&
        sharpnessMark_.ShowsReports()) {
      ShowPosition(sharpness_, v);
      ShowText(sharpnessText_, Number(v));
    }
  });
  // Only the network route appears here because video devices have no denoise.
  BindSlider(denoise_, &denoiseMark_, [this](int position) {
    if (context_.cameraKind == kCameraNetwork && denoiseAvailable_) {
      ShowText(denoiseText_, Number(position));
      NetPut(kNetDenoise, position);
    }
  }, [this] {
    int v = 0;
    if (context_.cameraKind == kCameraNetwork && denoiseAvailable_ && NetGet(kNetDenoise, &v) &&
        denoiseMark_.ShowsReports()) {
      ShowPosition(denoise_, v);
      ShowText(denoiseText_, Number(v));
    }
  });
  negative_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
    if (!context_.engineHandle) return;
    const int on = negative_->GetValue() ? 1 : 0;
    // Two routes to the same effect: the engine handles the negative for a video device, the
    // network library for a network camera.
    if (PlainVideo(context_)) framix_put_negative(Engine(context_), on);
    else if (context_.cameraKind == kCameraNetwork) NetNegative(context_, on);
  });
  defaults_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Defaults(); });
}

// Also runs after a size change or a closed property dialog, so it sets up range, enabling and
// value from scratch and does not rely on the earlier state.
void CCameraSMiscDlg::AttachVideo() {
  ProcAmp amp(context_.engineHandle);
  Range r;
  // Only a sharpness the user alone sets (manual, no automatic mode).
  sharpnessAvailable_ = GetRange(amp, kPropSharpness, &r) && r.caps == kFlagsManual;
  sharpness_->Enable(sharpnessAvailable_);
  defaults_->Enable(true);
  // Video devices have no denoise.
  denoise_->Disable();
  // Collapses the slider to a range of 0 to 0. The saved default is left untouched, which does no
  // harm because Defaults tests sharpnessAvailable_ before using it.
  if (!sharpnessAvailable_) {
    SetSliderRange(sharpness_, 0, 0);
    ShowText(sharpnessText_, "0");
    return;
  }
  sharpnessDefault_ = r.def;
  // The range has to precede the position: the slider starts with 0 to 1, so a device value of 50
  // would not fit until the new limits are in place.
  SetSliderRange(sharpness_, r.min, r.max);
  LONG v = 0, f = 0;
  if (SUCCEEDED(amp->Get(kPropSharpness, &v, &f))) {
    ShowPosition(sharpness_, v);
    ShowText(sharpnessText_, Number(v));
  }
}

// Takes limits and defaults from the context's network record, but the current values from the
// camera. The defaults are kept in members for the Defaults button.
void CCameraSMiscDlg::AttachNetwork() {
  const NetParamEntry& s = context_.netRecord.params[kNetSharpness];
  const NetParamEntry& d = context_.netRecord.params[kNetDenoise];
  sharpnessAvailable_ = NetSupported(kNetSharpness);
  denoiseAvailable_ = NetSupported(kNetDenoise);
  sharpnessDefault_ = s.defaultValue;
  denoiseDefault_ = d.defaultValue;
  sharpness_->Enable(sharpnessAvailable_);
  denoise_->Enable(denoiseAvailable_);
  defaults_->Enable(context_.engineHandle != 0);
  // Shared by both sliders. An unsupported parameter shows 0 on an empty range; a supported one
  // gets its limits first, so that the position read afterwards falls inside them.
  const auto show = [this](bool available, int id, const NetParamEntry& e, wxSlider* slider, wxWindow* text) {
    if (!available) {
      SetSliderRange(slider, 0, 0);
      ShowText(text, "0");
      return;
    }
    SetSliderRange(slider, e.minimum, e.maximum);
    int v = 0;
    NetGet(id, &v);
    ShowPosition(slider, v);
    ShowText(text, Number(v));
  };
  show(sharpnessAvailable_, kNetSharpness, s, sharpness_, sharpnessText_);
  show(denoiseAvailable_, kNetDenoise, d, denoise_, denoiseText_);
}

void CCameraSMiscDlg::OnCameraAttach() {
  // Cleared before the branches so that nothing carries over from the previous camera. AttachVideo
  // sets only the sharpness flag and relies on the denoise flag already being false.
  sharpnessAvailable_ = denoiseAvailable_ = false;
  if (PlainVideo(context_)) {
    AttachVideo();
  } else if (context_.cameraKind == kCameraNetwork) {
    AttachNetwork();
  } else {
    defaults_->Disable();
    sharpness_->Disable();
    denoise_->Disable();
  }
  negative_->SetValue(framix_get_negative(Engine(context_)) != 0);
  negative_->Enable(context_.engineHandle && (context_.cameraKind == kCameraNetwork || PlainVideo(context_)));
}

void CCameraSMiscDlg::OnBusyChanged(bool, uint32_t bits) {
  // Network cameras need no re-read here, since their changes arrive through OnNetParaChanged.
  if ((bits & (kBusySizeChangedEvent | kBusyPropertiesClosedEvent)) && PlainVideo(context_)) AttachVideo();
}

// Follows values the camera reports by itself. While a slider's mark does not show reports, they
// are ignored, so that the display is not pulled away from the user's own position.
void CCameraSMiscDlg::OnNetParaChanged(int id, int value) {
  if (id == kNetSharpness && sharpnessMark_.ShowsReports()) {
    ShowPosition(sharpness_, value);
    ShowText(sharpnessText_, Number(value));
  } else if (id == kNetDenoise && denoiseMark_.ShowsReports()) {
    ShowPosition(denoise_, value);
    ShowText(denoiseText_, Number(value));
  }
}

void CCameraSMiscDlg::Defaults() {
  if (PlainVideo(context_)) {
    // A device without a usable sharpness shows 0, the same as after AttachVideo.
    const int v = sharpnessAvailable_ ? sharpnessDefault_ : 0;
    if (sharpnessAvailable_) {
      if (ProcAmp amp(context_.engineHandle); amp) amp->Set(kPropSharpness, sharpnessDefault_, kFlagsManual);
    }
    ShowPosition(sharpness_, v);
    ShowText(sharpnessText_, Number(v));
  } else if (context_.cameraKind == kCameraNetwork) {
    // Sends the default only for a supported parameter, and shows 0 for an unsupported one, which
    // matches the empty range set by AttachNetwork.
    const auto reset = [this](bool available, int id, int def, wxSlider* slider, wxWindow* text) {
      if (available) NetPut(id, def);
      ShowPosition(slider, available ? def : 0);
      ShowText(text, Number(available ? def : 0));
    };
    reset(sharpnessAvailable_, kNetSharpness, sharpnessDefault_, sharpness_, sharpnessText_);
    reset(denoiseAvailable_, kNetDenoise, denoiseDefault_, denoise_, denoiseText_);
  }
  negative_->SetValue(false);
  if (context_.engineHandle) framix_put_negative(Engine(context_), 0);
}

// ---------------------------------------------------------------------------
// Sharpness and denoise through the parameter layer

CCameraSMiscFbsDlg::CCameraSMiscFbsDlg(wxWindow* parent, const CameraContext& context, CCameraPane* pane)
    : CCameraBaseDlg(parent, context, pane) {
  SetName("IDD_CAMERAMISC");
  SetClientSize(DuSize(180, 70));
  SetMinSize(GetSize());
  AddLabel(wxID_ANY, "Sharpness:", 2, 2, 100, 8, "sharpnesslabel");
  sharpnessText_ = AddLabel(IDC_SMISC_SHARPNESS_TEXT, "3", 140, 2, 34, 8, "sharpnesstext", true);
  // The limits are fixed at 0 to 7 for both sliders, so unlike the panel above the attach sets
  // positions only.
  sharpness_ = AddSlider(IDC_SMISC_SHARPNESS, 2, 12, 172, 12, 0, 7, "sharpness");
  AddLabel(wxID_ANY, "Denoise:", 2, 28, 100, 8, "denoiselabel");
  denoiseText_ = AddLabel(IDC_SMISC_DENOISE_TEXT, "5", 140, 28, 34, 8, "denoisetext", true);
  denoise_ = AddSlider(IDC_SMISC_DENOISE, 2, 38, 172, 12, 0, 7, "denoise");
  defaults_ = new wxButton(this, IDC_SMISC_DEFAULTS, "Defaults", Du(52, 54), DuSize(76, 14));
  defaults_->SetName("defaults");
  sharpness_->SetValue(3);
  denoise_->SetValue(5);
  layout_ = {{IDC_SMISC_SHARPNESS, kAnchorStretch, {}},
             {IDC_SMISC_DENOISE, kAnchorStretch, {}},
             {IDC_SMISC_DEFAULTS, kAnchorCentre, {}},
             {IDC_SMISC_SHARPNESS_TEXT, kAnchorRight, {}},
             {IDC_SMISC_DENOISE_TEXT, kAnchorRight, {}}};
  // Neither a mark nor a read-back callback is given: what the user sets is written and shown as
  // it stands. Parameter 65 carries the sharpness and 73 the denoise, here and in the reads below.
  const auto bind = [this](wxSlider* slider, wxStaticText* text, int id) {
    BindSlider(slider, nullptr, [this, text, id](int position) {
      if (!Fbs(context_)) return;
      ShowText(text, Number(position));
      framix_put_fbs(Engine(context_), id, position);
    }, nullptr);
  };
  bind(sharpness_, sharpnessText_, 65);
  bind(denoise_, denoiseText_, 73);
  // The values 3 and 5 are also the sliders' starting positions and the starting texts, so a
  // change of default has to be made in all of these places.
  defaults_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    if (!Fbs(context_)) return;
    ShowPosition(sharpness_, 3);
    ShowText(sharpnessText_, "3");
    ShowPosition(denoise_, 5);
    ShowText(denoiseText_, "5");
    framix_put_fbs(Engine(context_), 65, 3);
    framix_put_fbs(Engine(context_), 73, 5);
  });
}

void CCameraSMiscFbsDlg::OnCameraAttach() {
  const bool fbs = Fbs(context_);
  sharpness_->Enable(fbs);
  denoise_->Enable(fbs);
  defaults_->Enable(fbs);
  if (!fbs) return;
  // A negative result means the read failed, and then the slider keeps the position it had.
  // Sharpness and denoise are read independently, so one failure does not hide the other value.
  int v = 3;
  if (framix_get_fbs(Engine(context_), 65, &v) >= 0) {
    ShowPosition(sharpness_, v);
    ShowText(sharpnessText_, Number(v));
  }
  v = 5;
  if (framix_get_fbs(Engine(context_), 73, &v) >= 0) {
    ShowPosition(denoise_, v);
    ShowText(denoiseText_, Number(v));
  }
}

void CCameraSMiscFbsDlg::OnBusyChanged(bool, uint32_t bits) {
  // Runs the whole attach again; this is cheap, as it only enables three controls and reads two
  // parameters.
  if ((bits & (kBusySizeChangedEvent | kBusyPropertiesClosedEvent)) && Fbs(context_)) OnCameraAttach();
}

// ---------------------------------------------------------------------------
// Colour, grey or negative through the parameter layer

CCameraModeFbsDlg::CCameraModeFbsDlg(wxWindow* parent, const CameraContext& context, CCameraPane* pane)
    : CCameraBaseDlg(parent, context, pane) {
  SetName("IDD_CAMERAMODE");
  SetClientSize(DuSize(180, 18));
  SetMinSize(GetSize());
  const int ids[3] = {IDC_MODEFBS_COLOR, IDC_MODEFBS_GRAY, IDC_MODEFBS_NEGATIVE};
  const char* texts[3] = {"Color", "Gray", "Negative"};
  const char* names[3] = {"color", "gray", "negative"};
  for (int i = 0; i < 3; ++i) {
    buttons_[i] = new wxRadioButton(this, ids[i], texts[i], Du(2 + 58 * i, 3), DuSize(56, 12), i == 0 ? wxRB_GROUP : 0);
    buttons_[i]->SetName(names[i]);
    // The button index is itself the value of parameter 1: 0 colour, 1 grey, 2 negative.
    // Reordering the buttons would change what is sent.
    buttons_[i]->Bind(wxEVT_RADIOBUTTON, [this, i](wxCommandEvent&) {
      if (Fbs(context_)) framix_put_fbs(Engine(context_), 1, i);
    });
  }
}

void CCameraModeFbsDlg::OnCameraAttach() {
  const bool fbs = Fbs(context_);
  for (auto* b : buttons_) b->Enable(fbs);
  if (!fbs) return;
  const int mode = FbsRead(context_, 1, 0);
  // The check guards the array index. A mode outside 0 to 2 leaves the buttons as they were.
  if (mode >= 0 && mode <= 2) buttons_[mode]->SetValue(true);
}

// ---------------------------------------------------------------------------
// Colour temperature of video devices and UVC network cameras

CCameraSWBDlg::CCameraSWBDlg(wxWindow* parent, const CameraContext& context, CCameraPane* pane)
    : CCameraBaseDlg(parent, context, pane), timer_(this) {
  SetName("IDD_CAMERAWB");
  SetClientSize(DuSize(180, 77));
  SetMinSize(GetSize());
  auto_ = new wxCheckBox(this, IDC_SWB_AUTO, "Auto White Balance", Du(2, 2), DuSize(171, 13));
  auto_->SetName("auto");
  AddLabel(wxID_ANY, "Color Temperature:", 2, 22, 119, 8, "temperaturelabel");
  text_ = AddLabel(IDC_SWB_TEXT, "6503", 144, 22, 28, 8, "temperaturetext", true);
  slider_ = AddSlider(IDC_SWB_SLIDER, 2, 34, 171, 12, 2000, 15000, "temperature");
  // Shown until a camera is attached; OnDefaults falls back on the same number.
  slider_->SetValue(6503);
  defaults_ = new wxButton(this, IDC_SWB_DEFAULTS, "Defaults", Du(52, 54), DuSize(76, 15));
  defaults_->SetName("defaults");
  layout_ = {{IDC_SWB_TEXT, kAnchorRight, {}}, {IDC_SWB_SLIDER, kAnchorStretch, {}}, {IDC_SWB_DEFAULTS, kAnchorCentre, {}}};
  auto_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnAuto(); });
  defaults_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnDefaults(); });
  // Monochrome cameras are turned away by colorFlag. A video device must also be able to take
  // manual values, and the value is then sent with the manual flag, which takes the device out of
  // automatic mode.
  BindSlider(slider_, &mark_, [this](int position) {
    if (!context_.colorFlag) return;
    if (VideoCase() && (caps_ & kFlagsManual)) {
      ShowText(text_, Number(position));
      if (ProcAmp amp(context_.engineHandle); amp) amp->Set(kPropWhiteBalance, position, kFlagsManual);
    } else if (UvcCase() && NetSupported(kNetWhiteBalance)) {
      ShowText(text_, Number(position));
      NetPut(kNetWbTemp, position);
    }
  }, [this] {
    // After the drag the camera's own value is shown again.
    int v = 0;
    if (UvcCase() && NetGet(kNetWbTemp, &v) && mark_.ShowsReports()) {
      ShowPosition(slider_, v);
      ShowText(text_, Number(v));
    }
  });
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Refresh(); });
  // In automatic mode the device can move its temperature unprompted, so a video device is polled
  // once a second. For other cameras Refresh returns at once and the timer costs next to nothing.
  timer_.Start(1000);
}

bool CCameraSWBDlg::VideoCase() const { return PlainVideo(context_); }
// Among network cameras only those with the UVC flag are served; the others end in the disabled
// branch of OnCameraAttach.
bool CCameraSWBDlg::UvcCase() const {
  return context_.cameraKind == kCameraNetwork && (context_.netRecord.flags & kNetUvcFlag);
}

void CCameraSWBDlg::AttachVideo() {
  // Starts from no capabilities, so that a device whose range cannot be read ends with all three
  // controls disabled instead of using the last camera's bits.
  caps_ = 0;
  ProcAmp amp(context_.engineHandle);
  Range r;
  if (GetRange(amp, kPropWhiteBalance, &r)) {
    caps_ = r.caps;
    LONG v = 0, f = 0;
    if (SUCCEEDED(amp->Get(kPropWhiteBalance, &v, &f))) {
      SetSliderRange(slider_, r.min, r.max);
      ShowPosition(slider_, v);
      ShowText(text_, Number(v));
      // The device's own state, automatic or not.
      auto_->SetValue((f & kFlagsAuto) != 0);
    }
  }
  // The box can be changed only when the device has both modes, that is bits 1 and 2 together
  // giving 3. With automatic alone (1) it still shows the state but stays greyed.
  auto_->Enable((caps_ & 3) == 3);
  // Has to follow the box's new value: the temperature is the user's to set only while automatic
  // mode is off.
  slider_->Enable(caps_ != 0 && !auto_->GetValue() && (caps_ & kFlagsManual));
  defaults_->Enable((caps_ & kFlagsManual) != 0);
}

void CCameraSWBDlg::AttachNetwork() {
  const NetParamEntry& temp = context_.netRecord.params[kNetWbTemp];
  const NetParamEntry& awb = context_.netRecord.params[kNetWhiteBalance];
  int v = 0;
  NetGet(kNetWbTemp, &v);
  SetSliderRange(slider_, temp.minimum, temp.maximum);
  ShowPosition(slider_, v);
  ShowText(text_, Number(v));
  // Without a switchable white balance the box still shows the record's default, because the
  // slider's enabling below depends on it.
  if (awb.unsupported) {
    auto_->Disable();
    auto_->SetValue(awb.defaultValue != 0);
  } else {
    auto_->Enable();
    // Starts as automatic, so if the read leaves it untouched the box is checked and the slider
    // disabled.
    int a = 1;
    NetGet(kNetWhiteBalance, &a);
    auto_->SetValue(a != 0);
  }
  slider_->Enable(!temp.unsupported && !auto_->GetValue());
  // One supported parameter is enough, since OnDefaults resets the two separately.
  defaults_->Enable(!(awb.unsupported && temp.unsupported));
}

void CCameraSWBDlg::OnCameraAttach() {
  if (UvcCase()) {
    AttachNetwork();
  } else if (VideoCase()) {
    AttachVideo();
  } else {
    caps_ = 0;
    auto_->Disable();
    slider_->Disable();
    defaults_->Disable();
  }
}

void CCameraSWBDlg::OnBusyChanged(bool, uint32_t bits) {
  // Only the value and the mode are read again; range and capabilities stay as the attach found
  // them.
  if (bits & (kBusySizeChangedEvent | kBusyPropertiesClosedEvent)) Refresh();
}

// Brings the display in line with the device, on the timer and after busy events. It reads and
// never writes, so polling cannot disturb the camera.
void CCameraSWBDlg::Refresh() {
  if (!VideoCase() || !context_.colorFlag) return;
  ProcAmp amp(context_.engineHandle);
  LONG v = 0, f = 0;
  if (!amp || FAILED(amp->Get(kPropWhiteBalance, &v, &f))) return;
  ShowText(text_, wxString::Format("%lu", static_cast<unsigned long>(static_cast<uint32_t>(v))));
  ShowPosition(slider_, v);
  // Box and slider change only when the mode really differs from what is shown. With flags 1 and
  // an unchecked box, the box is checked and the slider disabled; with flags 2 and a checked box,
  // the reverse. If neither flag is set, both stay as they are.
  if ((f & kFlagsAuto) && !auto_->GetValue()) {
    auto_->SetValue(true);
    slider_->Disable();
  } else if ((f & kFlagsManual) && !(f & kFlagsAuto) && auto_->GetValue()) {
    auto_->SetValue(false);
    slider_->Enable();
  }
}

void CCameraSWBDlg::OnAuto() {
  if (!context_.colorFlag) return;
  const bool checked = auto_->GetValue();
  if (VideoCase() && (caps_ & kFlagsAuto)) {
    ProcAmp amp(context_.engineHandle);
    Range r;
    // The interface takes a value together with the mode, so the default goes along with either
    // flag. Unchecking therefore starts manual mode at the default temperature, not at the last
    // one shown, and the next Refresh moves the slider there.
    if (GetRange(amp, kPropWhiteBalance, &r)) amp->Set(kPropWhiteBalance, r.def, checked ? kFlagsAuto : kFlagsManual);
    slider_->Enable(!checked);
  } else if (UvcCase() && NetSupported(kNetWhiteBalance)) {
    NetPut(kNetWhiteBalance, checked ? 1 : 0);
    slider_->Enable(!checked);
  }
}

void CCameraSWBDlg::OnDefaults() {
  if (!context_.colorFlag) return;
  if (VideoCase() && (caps_ & kFlagsManual)) {
    ProcAmp amp(context_.engineHandle);
    Range r;
    if (!GetRange(amp, kPropWhiteBalance, &r)) return;
    // Some devices report a default outside their own range. With limits of 2000 and 10000 and a
    // default of 0, the result is 6503; a default of 5000 would be kept.
    const LONG def = (r.def < r.min || r.def > r.max) ? 6503 : r.def;
    // Sent with the automatic flag: for a video device, defaults means automatic mode as well as
    // the default temperature. The box and slider are brought in line below.
    amp->Set(kPropWhiteBalance, def, kFlagsAuto);
    ShowPosition(slider_, def);
    ShowText(text_, Number(def));
    if (!auto_->GetValue()) {
      auto_->SetValue(true);
      slider_->Disable();
    }
  } else if (UvcCase()) {
    const NetParamEntry& temp = context_.netRecord.params[kNetWbTemp];
    const NetParamEntry& awb = context_.netRecord.params[kNetWhiteBalance];
    // The two parameters are reset independently, so a camera that supports only one of them still
    // gets that one back.
    if (!awb.unsupported) {
      NetPut(kNetWhiteBalance, awb.defaultValue);
      auto_->SetValue(awb.defaultValue != 0);
    }
    if (!temp.unsupported) {
      NetPut(kNetWbTemp, temp.defaultValue);
      ShowPosition(slider_, temp.defaultValue);
      ShowText(text_, Number(temp.defaultValue));
    }
    if (awb.defaultValue != 0) slider_->Disable();
  }
}

void CCameraSWBDlg::OnNetParaChanged(int id, int value) {
  // Only the temperature is followed, and not while the mark holds reports back; changes of the
  // white-balance mode do not move the box here.
  if (id != kNetWbTemp || !mark_.ShowsReports()) return;
  ShowPosition(slider_, value);
  ShowText(text_, Number(value));
}

// ---------------------------------------------------------------------------
// Red and blue gains through the parameter layer

CCameraWBFbsDlg::CCameraWBFbsDlg(wxWindow* parent, const CameraContext& context, CCameraPane* pane)
    : CCameraBaseDlg(parent, context, pane), timer_(this) {
  SetName("IDD_CAMERAWB");
  SetClientSize(DuSize(180, 137));
  SetMinSize(GetSize());
  auto_ = new wxRadioButton(this, IDC_WBFBS_AUTO, "Global Auto", Du(3, 4), DuSize(171, 10), wxRB_GROUP);
  auto_->SetName("globalauto");
  manual_ = new wxRadioButton(this, IDC_WBFBS_MANUAL, "Manual", Du(3, 20), DuSize(171, 10));
  manual_->SetName("manual");
  roi_ = new wxRadioButton(this, IDC_WBFBS_ROI, "ROI", Du(3, 36), DuSize(171, 10));
  roi_->SetName("roi");
  AddLabel(wxID_ANY, "Red:", 2, 51, 109, 8, "redlabel");
  redText_ = AddLabel(IDC_WBFBS_RED_TEXT, "18", 150, 51, 20, 8, "redtext", true);
  red_ = AddSlider(IDC_WBFBS_RED, 2, 66, 172, 12, 0, 63, "red");
  AddLabel(wxID_ANY, "Blue:", 2, 84, 109, 8, "bluelabel");
  blueText_ = AddLabel(IDC_WBFBS_BLUE_TEXT, "20", 150, 84, 20, 8, "bluetext", true);
  blue_ = AddSlider(IDC_WBFBS_BLUE, 2, 98, 172, 12, 0, 63, "blue");
  // The starting gains of 18 and 20 are repeated in the texts above and in the Defaults handler
  // below.
  red_->SetValue(18);
  blue_->SetValue(20);
  onePush_ = new wxButton(this, IDC_WBFBS_ONEPUSH, "White Balance", Du(5, 117), DuSize(76, 14));
  onePush_->SetName("whitebalance");
  defaults_ = new wxButton(this, IDC_WBFBS_DEFAULTS, "Defaults", Du(95, 117), DuSize(76, 14));
  defaults_->SetName("defaults");
  layout_ = {{IDC_WBFBS_RED_TEXT, kAnchorRight, {}},    {IDC_WBFBS_BLUE_TEXT, kAnchorRight, {}},
             {IDC_WBFBS_RED, kAnchorStretch, {}},       {IDC_WBFBS_BLUE, kAnchorStretch, {}},
             {IDC_WBFBS_ONEPUSH, kAnchorStretchHalf, {}}, {IDC_WBFBS_DEFAULTS, kAnchorHalfToRight, {}}};
  // The numbers are the values of parameter 8 and do not follow the order on screen: 0 manual, 1
  // global auto, 2 ROI.
  auto_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnMode(1); });
  manual_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnMode(0); });
  roi_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnMode(2); });
  onePush_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    // Sends mode 2 again, the same value that choosing ROI sends. The button is enabled only in
    // that mode, and the test repeats the condition.
    if (FbsCase() && roi_->GetValue()) framix_put_fbs(Engine(context_), 8, 2);
  });
  BindSlider(red_, nullptr, [this](int position) {
    if (!FbsCase()) return;
    // The new gain is remembered as well as sent, so that Refresh later compares the camera with
    // the last value shown.
    redGain_ = position;
    ShowText(redText_, Number(position));
    framix_put_fbs(Engine(context_), 69, position);
  }, nullptr);
  BindSlider(blue_, nullptr, [this](int position) {
    if (!FbsCase()) return;
    blueGain_ = position;
    ShowText(blueText_, Number(position));
    framix_put_fbs(Engine(context_), 71, position);
  }, nullptr);
  // Resets the gains but not the mode, so the chosen radio button stays as it is.
  defaults_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    if (!FbsCase()) return;
    redGain_ = 18;
    blueGain_ = 20;
    ShowGains();
    framix_put_fbs(Engine(context_), 69, 18);
    framix_put_fbs(Engine(context_), 71, 20);
  });
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Refresh(); });
  timer_.Start(1000);
}

bool CCameraWBFbsDlg::FbsCase() const { return Fbs(context_); }
bool CCameraWBFbsDlg::RoiChecked() const { return roi_->GetValue(); }

// Draws from the remembered gains, not from the camera; callers must store new values in redGain_
// and blueGain_ first.
void CCameraWBFbsDlg::ShowGains() {
  ShowPosition(red_, redGain_);
  ShowText(redText_, Number(redGain_));
  ShowPosition(blue_, blueGain_);
  ShowText(blueText_, Number(blueGain_));
}

void CCameraWBFbsDlg::OnCameraAttach() {
  if (!FbsCase()) {
    for (wxWindow* w : std::initializer_list<wxWindow*>{auto_, manual_, roi_, red_, blue_, onePush_, defaults_}) w->Disable();
    return;
  }
  for (wxWindow* w : std::initializer_list<wxWindow*>{auto_, manual_, roi_}) w->Enable();
  redGain_ = FbsRead(context_, 69, redGain_);
  blueGain_ = FbsRead(context_, 71, blueGain_);
  // Any mode other than 0 and 2 is shown as global auto. The enabling below follows the same
  // number: sliders for manual only, the White Balance button for ROI only.
  const int mode = FbsRead(context_, 8, 1);
  (mode == 0 ? manual_ : mode == 2 ? roi_ : auto_)->SetValue(true);
  ShowGains();
  red_->Enable(mode == 0);
  blue_->Enable(mode == 0);
  onePush_->Enable(mode == 2);
  defaults_->Enable();
  // Comes last, when the radio buttons already show the camera's mode, since the overlay belongs
  // to the ROI state.
  pane_->UpdateAwbOverlay();
}

// Applies the same enabling as the attach, so the two must be kept alike.
void CCameraWBFbsDlg::OnMode(int mode) {
  if (!FbsCase()) return;
  framix_put_fbs(Engine(context_), 8, mode);
  red_->Enable(mode == 0);
  blue_->Enable(mode == 0);
  onePush_->Enable(mode == 2);
  pane_->UpdateAwbOverlay();
}

void CCameraWBFbsDlg::Refresh() {
  // In manual mode the user sets the gains, so polling is limited to the two modes in which the
  // camera adjusts them.
  if (!FbsCase() || !(auto_->GetValue() || roi_->GetValue())) return;
  const int r = FbsRead(context_, 69, redGain_), b = FbsRead(context_, 71, blueGain_);
  // Redraws only on a real change. With 18 and 20 shown, a reading of 18 and 21 updates both
  // sliders, while 18 and 20 leaves them alone.
  if (r != redGain_ || b != blueGain_) {
    redGain_ = r;
    blueGain_ = b;
    ShowGains();
  }
}

// ---------------------------------------------------------------------------
// Light source of SDK cameras (anti-flicker)

CCameraULsDlg::CCameraULsDlg(wxWindow* parent, const CameraContext& context, CCameraPane* pane)
    : CCameraBaseDlg(parent, context, pane) {
  SetName("IDD_CAMERALS");
  SetClientSize(DuSize(180, 78));
  SetMinSize(GetSize());
  const int ids[3] = {IDC_LS_50HZ, IDC_LS_60HZ, IDC_LS_DC};
  const char* texts[3] = {"AC (50 Hz)", "AC (60 Hz)", "DC"};
  const char* names[3] = {"hz50", "hz60", "dc"};
  for (int i = 0; i < 3; ++i) {
    buttons_[i] = new wxRadioButton(this, ids[i], texts[i], Du(2 + 58 * i, 3), DuSize(56, 12), i == 0 ? wxRB_GROUP : 0);
    buttons_[i]->SetName(names[i]);
    buttons_[i]->Bind(wxEVT_RADIOBUTTON, [this, i](wxCommandEvent&) {
      // Button index to SDK value: 50 Hz is 1, 60 Hz is 0, DC is 2. OnCameraAttach holds the
      // inverse.
      static constexpr int kHz[3] = {1, 0, 2};
      IVexolar* camera = Sdk();
      if (!camera) return;
      camera->put_HZ(kHz[i]);
      // The camera rounds the exposure time to the mains step.
      if (CCameraBaseDlg* exposure = pane_ ? pane_->Panel(CameraPanel::UExposure) : nullptr)
        PostWindowMessage(exposure, WM_CAMERA_EXPOSURE, 0, 1);
    });
  }
  // The explanation goes in before the translation, which may replace it.
  auto* text = new wxStaticText(this, IDC_ULS_TEXT,
                                "Anti-flicker function is only available for cameras with rolling shutter detector "
                                "(most of cmos sensors) and auto exposure mode must be disabled. Enable this function "
                                "will make only some certain exposure time values available, which depend on the power "
                                "frequency that is selected.",
                                Du(2, 18), DuSize(172, 58));
  text->SetName("description");
  // A static text does not break long lines by itself, so it is wrapped to the panel's inner
  // width.
  text->Wrap(DuSize(172, 0).x);
  layout_ = {{IDC_ULS_TEXT, kAnchorStretch, {}}};
  AddWrappedText(IDC_ULS_TEXT);
  // Auto exposure can be switched after the attach, and this message has the buttons' enabling
  // worked out again. The frequency itself is not read anew.
  BindWindowMessage(this, WM_CAMERA_PANEL_REFRESH, [this](uintptr_t, intptr_t) {
    UpdateEnabling();
    return intptr_t(0);
  });
}

void CCameraULsDlg::UpdateEnabling() {
  // Starts as switched on, and the result of the read is checked as well, so a camera that cannot
  // tell its exposure mode leaves the buttons disabled. They are free only when the frequency is
  // supported and auto exposure is off.
  int autoExposure = 1;
  IVexolar* camera = Sdk();
  const bool free = hasHz_ && camera && SUCCEEDED(camera->get_AutoExpoEnable(&autoExposure)) && !autoExposure;
  for (auto* b : buttons_) b->Enable(free);
}

void CCameraULsDlg::OnCameraAttach() {
  int hz = -1;
  IVexolar* camera = Sdk();
  // Compares with S_OK rather than using SUCCEEDED, so a success code such as S_FALSE also counts
  // as having no frequency setting.
  hasHz_ = camera && camera->get_HZ(&hz) == S_OK;
  // Value 0 checks button 1 (60 Hz) and value 1 checks button 0 (50 Hz). A value outside 0 to 2
  // checks nothing new, though the buttons may still be enabled.
  if (hasHz_ && hz >= 0 && hz <= 2) buttons_[hz == 1 ? 0 : hz == 0 ? 1 : 2]->SetValue(true);
  UpdateEnabling();
}

// ---------------------------------------------------------------------------
// Output bit depth of SDK cameras

CCameraBitDepthDlg::CCameraBitDepthDlg(wxWindow* parent, const CameraContext& context, CCameraPane* pane)
    : CCameraBaseDlg(parent, context, pane) {
  SetName("IDD_CAMERABITDEPTH");
  SetClientSize(DuSize(180, 18));
  SetMinSize(GetSize());
  low_ = new wxRadioButton(this, IDC_BITDEPTH_8, "8 Bits", Du(2, 3), DuSize(80, 12), wxRB_GROUP);
  low_->SetName("bits8");
  high_ = new wxRadioButton(this, IDC_BITDEPTH_HIGH, "16 Bits", Du(92, 3), DuSize(80, 12));
  high_->SetName("bitshigh");
  // Passes 0 or 1, the very values the SDK option takes.
  low_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnClick(0); });
  high_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnClick(1); });
}

void CCameraBitDepthDlg::Caption(wxRadioButton* button, int bits) {
  // The translated format names the depth ("%d Bits"); without one the
  // template's captions stay.
  const wxString format = wxString::FromUTF8(lirrak_string("ids_bits"));
  // The translated text serves as a format string with one int argument, so it must hold exactly
  // one percent sign, and that in "%d". "%d Bits" with 12 gives "12 Bits"; a text with a second
  // percent sign is rejected and the old caption stays.
  if (!format.empty() && format.Freq('%') == 1 && format.Contains("%d")) button->SetLabel(wxString::Format(format, bits));
}

void CCameraBitDepthDlg::OnCameraAttach() {
  // Captions after the translation (the first attach ends InitPanel).
  Caption(low_, 8);
  // Restores the general caption first, so that the depth of an earlier camera does not linger
  // when the method returns early below.
  Caption(high_, 16);
  IVexolar* camera = Sdk();
  const CameraModelRecord& model = context_.modelRecord;
  if (!camera || !model.name || !model.name[0]) {
    low_->Disable();
    high_->Disable();
    return;
  }
  const uint32_t flags = model.flags;
  // The lowest flagged depth wins: flags of 0x3000 give 10, and 0x8000 alone gives 16. With none
  // of the four bits the result is also 16, but the button is then disabled.
  const int depth = (flags & 0x1000) ? 10 : (flags & 0x2000) ? 12 : (flags & 0x4000) ? 14 : 16;
  Caption(high_, depth);
  const bool deep = (flags & 0xF000u) != 0;
  if (deep) {
    // Stays 0 when the library lacks the entry, so the panel then shows 8 bits.
    int value = 0;
    if (const auto get = SdkEntry<decltype(&Vexolar_get_Option)>(TheSdkLibraries().vexolar, kVGetOption))
      get(camera, kOptionBitDepth, &value);
    (value ? high_ : low_)->SetValue(true);
  } else {
    low_->SetValue(true);
  }
  low_->Enable();
  // 8 bits can be chosen on any recognised model, the higher depth only where the model's flags
  // name one.
  high_->Enable(deep);
}

void CCameraBitDepthDlg::OnClick(int high) {
  IVexolar* camera = Sdk();
  // The same condition as in the attach keeps a click from reaching a camera whose model is not
  // known.
  if (!camera || !context_.modelRecord.name) return;
  if (const auto put = SdkEntry<decltype(&Vexolar_put_Option)>(TheSdkLibraries().vexolar, kVPutOption))
    put(camera, kOptionBitDepth, high);
  // The black-level range follows the depth.
  if (CCameraBaseDlg* black = pane_ ? pane_->Panel(CameraPanel::BlackLevel) : nullptr)
    PostWindowMessage(black, WM_CAMERA_PANEL_REFRESH, 0, 0);
}
