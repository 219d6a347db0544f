/*
 * Drives two camera panels, one for the cooler and its fan and one for capturing, importing and
 * exporting a dark field. Each constructor builds and wires the controls, and Init must follow,
 * because the attach handlers return at once until the panel is initialised. The cooling panel
 * reads and writes the camera through Sdk(), while the dark field panel works through the framix
 * engine handle and takes its button states from the engine's answers. A capture runs from
 * OnCapture through OnDfcProgress to EndDfcCapture, holding a busy bit in the pane and, with a
 * software trigger, involving the trigger panel.
 */
#include "app/camera/ui/cooling_panel.h"

#include <wx/arrstr.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/filedlg.h>
#include <wx/radiobut.h>
#include <wx/slider.h>
#include <wx/spinbutt.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>

#include "app/camera/engine/cooling_rules.h"
#include "app/camera/ui/camera_pane.h"
#include "app/camera/ui/camera_profile.h"
#include "app/camera/ui/trigger_panel.h"
#include "app/controls/buddy_spin.h"
#include "app/controls/save_file_dialog.h"
#include "app/view/ui/live_frame.h"
#include "platform/framix/framix.h"
#include "platform/lirrak/lirrak.h"
#include "platform/ui/message_box.h"
#include "platform/win/utf16.h"

namespace {

wxString Text(const char* key) { return wxString::FromUTF8(lirrak_string(key)); }

// Read from the profile on every call, so a changed setting counts the next time a label, target
// or limit is worked out.
bool Celsius() { return CameraProfile().GetInt("Settings", "Centigrade", 1) != 0; }

void Warn(wxWindow* parent, const wxString& text) {
  ShowMessageBox(parent, text, Text("ids_camera"), MB_OK | MB_ICONWARNING);
}

// The static is built on first use, so a chooser can be installed at any point of start-up. The
// reference lets SetDarkFieldFileChooser assign to the same object that ChooseDarkFieldFile tests.
DarkFieldFileChooser& Chooser() {
  static DarkFieldFileChooser chooser;
  return chooser;
}

// Returns a UTF-8 path, or an empty string on cancel, which the callers take as "do nothing". An
// installed chooser replaces both the open and the save dialog.
std::string ChooseDarkFieldFile(wxWindow* parent, bool save) {
  if (Chooser()) return Chooser()(parent, save);
  if (save) return AskDarkFieldSaveFile(parent);
  wxFileDialog dialog(parent, wxString(), wxString(), wxString(), Text("ids_corvalux_dfcfilter"),
                      wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  if (dialog.ShowModal() != wxID_OK) return {};
  return dialog.GetPath().utf8_string();
}

}  // namespace

// Installing an empty chooser brings the built-in dialogs back.
void SetDarkFieldFileChooser(DarkFieldFileChooser chooser) { Chooser() = std::move(chooser); }

std::string AskDarkFieldSaveFile(wxWindow* parent) {
  SaveFileRequest request;
  request.wildcard = Text("ids_corvalux_dfcfilter");
  // The bitmap filter's extension; a name under "All Files" is kept as typed.
  request.extension = ".bmp";
  request.keptExtensions = {".bmp"};
  request.extensionFilter = 0;
  return AskSaveFile(parent, request);
}

// ---------------------------------------------------------------------------
// Cooling

CCameraCoolDlg::CCameraCoolDlg(wxWindow* parent, const CameraContext& context, CCameraPane* pane)
    : CCameraBaseDlg(parent, context, pane) {
  SetName("IDD_CAMERACOOL");
  SetClientSize(DuSize(180, 76));
  SetMinSize(GetSize());
  auto* tec = new wxStaticBox(this, IDC_COOL_TEC_GROUP, "TEC", Du(2, 1), DuSize(176, 38));
  tec->SetName("tec");
  // wxRB_GROUP starts a new group that "Off" then joins, so the two buttons exclude each other.
  on_ = new wxRadioButton(this, IDC_COOL_ON, "On", Du(8, 11), DuSize(40, 10), wxRB_GROUP);
  on_->SetName("on");
  off_ = new wxRadioButton(this, IDC_COOL_OFF, "Off", Du(52, 11), DuSize(40, 10));
  off_->SetName("off");
  // The label shows the unit after its text: "Target Temperature(°C):".
  label_ = AddLabel(IDC_COOL_TARGET_LABEL, "Target Temperature:", 8, 25, 98, 10, "targetlabel");
  // Without wxTE_PROCESS_ENTER the field would send no wxEVT_TEXT_ENTER, and Enter would not apply
  // the target.
  target_ = new wxTextCtrl(this, IDC_COOL_TARGET, wxString(), Du(108, 23), DuSize(32, 12), wxTE_PROCESS_ENTER);
  target_->SetName("target");
  apply_ = new wxButton(this, IDC_COOL_APPLY, "Apply", Du(142, 22), DuSize(32, 14));
  apply_->SetName("apply");
  auto* fan = new wxStaticBox(this, IDC_COOL_FAN_GROUP, "Fan", Du(2, 42), DuSize(176, 32));
  fan->SetName("fan");
  fanOff_ = AddLabel(wxID_ANY, "Off", 8, 56, 16, 10, "fanoff");
  fan_ = AddSlider(IDC_COOL_FAN, 26, 53, 120, 14, 0, 1, "fanspeed");
  AddLabel(IDC_COOL_HIGH, "High", 148, 56, 26, 10, "fanhigh");
  // The radio buttons keep their size: a toolkit radio button cannot be
  // narrower than its label.
  layout_ = {{IDC_COOL_TEC_GROUP, kAnchorStretch, {}}, {IDC_COOL_FAN_GROUP, kAnchorStretch, {}},
             {IDC_COOL_FAN, kAnchorStretch, {}},       {IDC_COOL_TARGET, kAnchorRight, {}},
             {IDC_COOL_APPLY, kAnchorRight, {}},       {IDC_COOL_TARGET_LABEL, kAnchorStretchHalf, {}},
             {IDC_COOL_HIGH, kAnchorRight, {}}};
  on_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnSwitch(true); });
  off_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnSwitch(false); });
  apply_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ApplyTarget(); });
  target_->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { ApplyTarget(); });
  // Code fills the field with ChangeValue, which sends no text event, so edited_ records typing
  // alone. It is kept even while "Off" is selected, and OnSwitch uses it to decide whether "Apply"
  // comes back.
  target_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
    edited_ = true;
    if (on_->GetValue()) apply_->Enable(true);
  });
  BindSlider(fan_, nullptr, [this](int position) { OnFan(position); }, nullptr);
}

void CCameraCoolDlg::Init() {
  InitPanel("IDD_CAMERACOOL");
  apply_->Enable(false);
  // The bare text must be kept before the unit is added. Later changes of unit start from it
  // again, so units never pile up in the label.
  labelText_ = label_->GetLabel().utf8_string();
  UpdateTemperatureUnit();
}

void CCameraCoolDlg::UpdateTemperatureUnit() {
  // Before its first initialisation the label's own text is not kept yet.
  if (!Initialised()) return;
  const std::string unit = lirrak_string(Celsius() ? "ids_ucelsius" : "ids_ufahrenheit");
  label_->SetLabel(wxString::FromUTF8(LabelWithUnit(labelText_, unit)));
  FitTargetLabel();
  // The target is read from the camera again instead of being converted from the field, so a typed
  // value not yet applied is replaced.
  ShowTarget();
}

// The base class has to place the controls first: FitTargetLabel measures against the field's new
// position and the group's new width.
void CCameraCoolDlg::RecalcLayout() {
  CCameraBaseDlg::RecalcLayout();
  FitTargetLabel();
}

void CCameraCoolDlg::FitTargetLabel() {
  if (!Initialised()) return;
  // The label stretched by half the panel's change of width, while its
  // field moves by all of it: in a side bar narrower than the panel was
  // drawn the field lay over the end of "Target Temperature(°C):". The
  // label now ends a gap before its field; a text that does not fit one
  // line of that width breaks onto a second in the room the TEC group has
  // under the radio buttons, and one whose words do not fit even so takes
  // a line of its own across the group, with the field, "Apply" and what
  // lies below moved down (the panel grows).
  const wxString text = wxString::FromUTF8(
      LabelWithUnit(labelText_, lirrak_string(Celsius() ? "ids_ucelsius" : "ids_ufahrenheit")));
  // Wrap() writes line breaks into the label, so the unbroken text is put back before anything is
  // measured.
  label_->SetLabel(text);
  const int left = label_->GetPosition().x;
  const int beside = std::max(0, target_->GetPosition().x - Du(2, 0).x - left);
  const int lineHeight = label_->GetTextExtent("Ag").y;
  // Wrap() breaks at spaces only, so a word wider than the room would still run over. In "Target
  // Temperature(°C):" the second word decides.
  int widestWord = 0;
  for (const wxString& word : wxSplit(label_->GetLabelText(), ' '))
    widestWord = std::max(widestWord, label_->GetTextExtent(word).x);
  int drop = 0;  // how far the field's row and what lies below move down
  if (label_->GetTextExtent(label_->GetLabelText()).x <= beside) {
    label_->SetSize(left, Du(0, 25).y, beside, DuSize(0, 10).y);
  } else {
    label_->Wrap(beside);
    // Drops the cached best size, so that the height tested next is that of the wrapped text.
    label_->InvalidateBestSize();
    if (widestWord <= beside && label_->GetBestSize().y <= 2 * lineHeight) {
      label_->SetSize(left, Du(0, 21).y, beside, std::max(label_->GetBestSize().y, DuSize(0, 10).y));
    } else {
      const wxWindow* group = FindWindow(IDC_COOL_TEC_GROUP);
      const int across = std::max(0, group->GetRect().GetRight() - Du(6, 0).x - left);
      // The label already holds breaks for the narrow width. They must go before it is wrapped
      // again to the group's width.
      label_->SetLabel(text);
      label_->Wrap(across);
      label_->InvalidateBestSize();
      const int top = Du(0, 23).y;
      const int height = std::max(label_->GetBestSize().y, DuSize(0, 10).y);
      label_->SetSize(left, top, across, height);
      // In the constructor's layout units, a label 10 high gives 23 + 10 + 1 - 22 = 12. "Apply",
      // the highest control of its row, moves from 22 to 34, one unit below the label's end at 33,
      // and the panel grows from 76 to 88.
      drop = top + height + Du(0, 1).y - Du(0, 22).y;
    }
  }
  // The rows under the label, at their drawn places moved down by `drop`.
  const auto place = [&](wxWindow* w, int y) {
    // Each position is worked out from the drawn row and not from the current one, so repeated
    // layouts do not add up and a drop of 0 moves everything back. The x position and width stay
    // as the anchors set them.
    if (w) w->SetSize(w->GetPosition().x, Du(0, y).y + drop, w->GetSize().x, w->GetSize().y);
  };
  place(target_, 23);
  place(apply_, 22);
  place(FindWindow(IDC_COOL_FAN_GROUP), 42);
  place(fanOff_, 56);
  place(fan_, 53);
  place(FindWindow(IDC_COOL_HIGH), 56);
  if (wxWindow* group = FindWindow(IDC_COOL_TEC_GROUP))
    group->SetSize(group->GetPosition().x, group->GetPosition().y, group->GetSize().x, DuSize(0, 38).y + drop);
  const int height = DuSize(0, 76).y + drop;
  // With the height already right, neither a resize nor a notice to the pane follows. A further
  // layout pass set off by the resize below therefore ends here.
  if (height == GetClientSize().y) return;
  // The sizes set below are those of the whole window, so the border's share is added to the
  // client height.
  const wxSize frame = GetSize() - GetClientSize();
  SetMinSize(wxSize(GetMinSize().x, height + frame.y));
  SetSize(wxSize(GetSize().x, height + frame.y));
  // The side bar lays its column out again once this size event is over.
  if (pane_) pane_->PanelHeightChanged();
}

void CCameraCoolDlg::ShowTarget() {
  IVexolar* camera = Sdk();
  if (!camera) return;
  int tenths = 0;
  camera->get_TecTarget(&tenths);
  // Filled from code: not an edit of the user's.
  target_->ChangeValue(wxString::Format("%.1f", TecTargetDegrees(tenths, Celsius())));
}

void CCameraCoolDlg::ReadFan() {
  IVexolar* camera = Sdk();
  if (!camera || !hasFan_) return;
  uint16_t speed = 0;
  camera->get_FanSpeed(&speed);
  ShowPosition(fan_, speed);
}

// Both flags, 0x80 and VEXOLAR_FLAG_TEC, are needed for working controls. With 0x80 alone the
// panel shows "On" but greyed and without a target; in the other cases, and without a camera, it
// shows "Off" greyed. The fan depends on its own flag alone.
void CCameraCoolDlg::OnCameraAttach() {
  if (!Initialised()) return;
  bool on = false, controls = false;
  hasFan_ = false;
  uint16_t speed = 0;
  if (IVexolar* camera = Sdk()) {
    hasFan_ = (Flags() & VEXOLAR_FLAG_FAN) != 0;
    if (hasFan_) camera->get_FanSpeed(&speed);
    const bool cooled = (Flags() & 0x80) != 0;
    const bool switchable = (Flags() & VEXOLAR_FLAG_TEC) != 0;
    if (cooled && switchable) {
      int enable = 0;
      camera->get_TecEnable(&enable);
      on = enable != 0;
      ShowTarget();
      controls = true;
    } else if (cooled) {
      on = true;
    }
  }
  fan_->Enable(hasFan_);
  if (hasFan_) {
    // The maximum arrives as the return value itself. A 0 or a negative error code becomes 1, so
    // the slider keeps a range of at least 0 to 1. The range is set before the speed, which might
    // not fit the previous camera's range.
    const HRESULT max = Sdk()->get_FanMaxSpeed();
    fan_->SetRange(0, std::max<int>(1, static_cast<int>(max)));
    fan_->SetValue(speed);
  }
  // Setting a radio button from code sends no event, so showing the state does not run OnSwitch
  // and write it back to the camera.
  on_->SetValue(on);
  off_->SetValue(!on);
  on_->Enable(controls);
  off_->Enable(controls);
  if (!controls) target_->ChangeValue(wxString());
  target_->Enable(controls && on);
  apply_->Enable(false);
  edited_ = false;
}

// Serves both the button and Enter. Only an entry that parses and lies within the limits reaches
// the camera. Whatever the outcome, "Apply" is greyed and the edit forgotten; a rejected text
// stays in the field, and typing in it enables "Apply" again.
void CCameraCoolDlg::ApplyTarget() {
  IVexolar* camera = Sdk();
  if (camera && (Flags() & (VEXOLAR_FLAG_TEC | 0x80))) {
    // Read once, so the entry is parsed and the limits in the warning are given in the same unit.
    const bool celsius = Celsius();
    int tenths = 0;
    switch (ParseTecTarget(target_->GetValue().utf8_string(), celsius, &tenths)) {
      case TecEntryCheck::Empty:
        break;
      case TecEntryCheck::NotNumber:
        target_->SetFocus();
        Warn(this, Text("ids_layerdll_invalidnumber"));
        break;
      case TecEntryCheck::OutOfRange: {
        double lo = 0, hi = 0;
        TecLimits(celsius, &lo, &hi);
        target_->SetFocus();
        Warn(this, wxString::Format(wxString::FromUTF8(lirrak_format("ids_tecoutofrange")), lo, hi));
        break;
      }
      case TecEntryCheck::Ok:
        camera->put_TecTarget(tenths);
        break;
    }
  }
  apply_->Enable(false);
  edited_ = false;
}

void CCameraCoolDlg::OnSwitch(bool on) {
  IVexolar* camera = Sdk();
  if (!camera || !(Flags() & VEXOLAR_FLAG_TEC)) return;
  camera->put_TecEnable(on ? 1 : 0);
  target_->Enable(on);
  // "Apply" returns with the cooler only if a typed target is still waiting to be applied.
  apply_->Enable(on && edited_);
  // The camera may run the fan with the cooler.
  ReadFan();
}

void CCameraCoolDlg::OnFan(int position) {
  IVexolar* camera = Sdk();
  if (!camera || !hasFan_) return;
  camera->put_FanSpeed(position);
  // The cooler's switch is read back after the fan speed is written, so the radio buttons and the
  // target field follow whatever the camera did in response.
  if (Flags() & VEXOLAR_FLAG_TEC) {
    int enable = 1;
    camera->get_TecEnable(&enable);
    on_->SetValue(enable != 0);
    off_->SetValue(enable == 0);
    target_->Enable(enable != 0);
  }
}

// ---------------------------------------------------------------------------
// Dark field

CCameraDfcDlg::CCameraDfcDlg(wxWindow* parent, const CameraContext& context, CCameraPane* pane,
                             CCameraTriggerDlg* trigger)
    : CCameraBaseDlg(parent, context, pane), trigger_(trigger) {
  SetName("IDD_CAMERADFC");
  SetClientSize(DuSize(180, 94));
  SetMinSize(GetSize());
  enable_ = new wxCheckBox(this, IDC_DFC_ENABLE, "Enable", Du(4, 5), DuSize(84, 10));
  enable_->SetName("enable");
  capture_ = new wxButton(this, IDC_DFC_CAPTURE, "Capture", Du(92, 3), DuSize(84, 14));
  capture_->SetName("capture");
  status_ = AddLabel(IDC_DFC_STATUS, "Static", 4, 22, 84, 10, "status");
  // Two digits need less than the label's text.
  AddLabel(IDC_DFC_QUANTITY_LABEL, "Quantity:", 92, 22, 48, 10, "quantitylabel");
  quantity_ = new wxTextCtrl(this, IDC_DFC_QUANTITY, wxString(), Du(142, 20), DuSize(22, 12));
  quantity_->SetName("quantity");
  // Two characters match the range 1 to 99, but the field can still be empty or hold "0" or
  // letters, so OnCapture checks it again.
  quantity_->SetMaxLength(2);
  upDown_ = new CBuddySpin(this, IDC_DFC_UPDOWN, quantity_, Du(164, 20), wxDefaultSize, wxSP_VERTICAL | wxSP_ARROW_KEYS);
  upDown_->SetName("quantityupdown");
  upDown_->SetRange(1, 99);
  AddLabel(IDC_DFC_HELP,
           "Cover the lens, and then push the \"Capture\" button to capture the dark field. Check the \"Enable\" "
           "button to enable \"Dark Field Correction\".",
           4, 36, 172, 36, "help");
  import_ = new wxButton(this, IDC_DFC_IMPORT, "Import...", Du(4, 76), DuSize(84, 14));
  import_->SetName("import");
  export_ = new wxButton(this, IDC_DFC_EXPORT, "Export...", Du(92, 76), DuSize(84, 14));
  export_->SetName("export");
  // "Capture" is the right half of the first row ("Enable" the left).
  layout_ = {{IDC_DFC_ENABLE, kAnchorStretchHalf, {}}, {IDC_DFC_CAPTURE, kAnchorHalfToRight, {}},
             {IDC_DFC_STATUS, kAnchorHalfToRight, {}},  {IDC_DFC_QUANTITY_LABEL, kAnchorRightNotPastMiddle, {}},
             {IDC_DFC_UPDOWN, kAnchorRight, {}},        {IDC_DFC_QUANTITY, kAnchorRight, {}},
             {IDC_DFC_HELP, kAnchorStretch, {}},        {IDC_DFC_IMPORT, kAnchorStretchHalf, {}},
             {IDC_DFC_EXPORT, kAnchorHalfToRight, {}}};
  // Runs on the user's click only. SetValue sends no event, so showing the engine's state
  // elsewhere does not call back into the engine.
  enable_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
    if (Engine()) framix_dfc_enable(static_cast<FramixHandle>(Engine()), enable_->GetValue() ? 1 : 0);
  });
  capture_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCapture(); });
  import_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnImport(); });
  export_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnExport(); });
}

void CCameraDfcDlg::Init() {
  InitPanel("IDD_CAMERADFC");
  const int32_t stored = CameraProfile().GetInt("CameraDfc", "Num", 10);
  // A stored number outside the range is pulled in: 0 becomes 1 and 250 becomes 99.
  const int num = std::clamp<int32_t>(stored, 1, 99);
  quantity_->ChangeValue(wxString::Format("%d", num));
  upDown_->SetValue(num);
  status_->SetLabel(wxString());
  capture_->SetLabel(Text("ids_capture"));
  OnCameraAttach();
}

// Asked anew at each use, so a trigger mode changed during a capture counts from the next progress
// report.
bool CCameraDfcDlg::SoftwareTrigger() const { return TheTriggerPanel().mode == 1; }

// Sets only whether the controls can be used: both need a dark field to exist. Whether the
// correction is switched on is a separate question (framix_is_dfc), and the callers set the tick
// themselves.
void CCameraDfcDlg::FollowDarkField() {
  const bool has = Engine() && framix_has_dfc(static_cast<FramixHandle>(Engine()));
  enable_->Enable(has);
  export_->Enable(has);
}

void CCameraDfcDlg::OnDarkFieldReset() {
  if (!Initialised()) return;
  enable_->SetValue(false);
  FollowDarkField();
  // "Export" ends up greyed whatever the engine answered just before, while "Enable" follows that
  // answer.
  export_->Enable(false);
}

void CCameraDfcDlg::OnCameraAttach() {
  if (!Initialised()) return;
  const bool engine = Engine() != 0;
  quantity_->Enable(engine);
  upDown_->Enable(engine);
  capture_->Enable(engine);
  import_->Enable(engine);
  if (engine) {
    enable_->SetValue(framix_is_dfc(static_cast<FramixHandle>(Engine())) != 0);
    FollowDarkField();
  } else {
    enable_->Enable(false);
    export_->Enable(false);
  }
  status_->SetLabel(wxString());
  capture_->SetLabel(Text("ids_capture"));
  capturing_ = false;
}

// The button both starts a capture and, labelled "Stop", ends it. Each press makes the same engine
// call, whose result decides: 1 means running, 0 means ended, and another value leaves the panel
// as it is. An entry such as "0" or "1x" is ignored without a message.
void CCameraDfcDlg::OnCapture() {
  if (!Engine()) return;
  const wxString text = quantity_->GetValue().Strip(wxString::both);
  unsigned long count = 0;
  if (text.empty() || !text.ToULong(&count) || count < 1 || count > 99) return;
  // Stored before the engine is asked, so the number is remembered even if no capture starts.
  CameraProfile().WriteInt("CameraDfc", "Num", static_cast<int32_t>(count));
  const int started = framix_dfc_capture(static_cast<FramixHandle>(Engine()), static_cast<int>(count));
  if (started == 1) {
    capturing_ = true;
    if (pane_) pane_->SetBusy(true, kBusyDarkFieldBit);
    capture_->SetLabel(Text("ids_stop"));
    // A camera in software trigger mode delivers frames on request, so the trigger panel is told
    // how many the capture needs.
    if (SoftwareTrigger() && trigger_) trigger_->StartDarkFieldTrigger(static_cast<uint32_t>(count));
  } else if (started == 0) {
    EndDfcCapture();
  }
}

// A total of 0 is the signal that the capture is over. Otherwise the pair is progress: 3 and 10
// show "3 / 10".
void CCameraDfcDlg::OnDfcProgress(uint32_t done, uint32_t total) {
  if (total == 0) {
    EndDfcCapture();
    return;
  }
  status_->SetLabel(wxString::Format("%u / %u", done, total));
  if (SoftwareTrigger() && trigger_) trigger_->DarkFieldProgress(done, total);
}

void CCameraDfcDlg::EndDfcCapture() {
  status_->SetLabel(wxString());
  capture_->SetLabel(Text("ids_capture"));
  FollowDarkField();
  if (Engine()) enable_->SetValue(framix_is_dfc(static_cast<FramixHandle>(Engine())) != 0);
  // This method can be reached by "Stop" as well as by the final progress report. The old value
  // lets the first call release the busy bit and keeps a second from releasing it again.
  const bool was = capturing_;
  capturing_ = false;
  if (was && pane_) pane_->SetBusy(false, kBusyDarkFieldBit);
  // Told whatever the present trigger mode is, since the mode may have changed after the capture
  // began.
  if (trigger_) trigger_->DarkFieldEnded();
}

void CCameraDfcDlg::OnBusyChanged(bool, uint32_t bits) {
  if (!(bits & kBusyTriggerEvent) || !Sdk() || !Engine()) return;
  const TriggerPanelState& t = TheTriggerPanel();
  // "Capture" is greyed only while both values are non-zero: mode 1 with state 0 leaves it usable,
  // mode 1 with state 2 does not.
  capture_->Enable(!(t.mode != 0 && t.state != 0));
}

void CCameraDfcDlg::OnImport() {
  if (!Engine()) return;
  const std::string path = ChooseDarkFieldFile(this, false);
  if (path.empty()) return;
  const HRESULT r = framix_dfc_import(static_cast<FramixHandle>(Engine()), WideFromUtf8(path).c_str());
  // The controls are refreshed after a failure too, and before the message box, so the panel
  // already shows the engine's real state while the message is open.
  FollowDarkField();
  if (Engine()) enable_->SetValue(framix_is_dfc(static_cast<FramixHandle>(Engine())) != 0);
  if (r < 0) ShowMessageBox(this, Text("ids_corvalux_dfcimport_fail"), Text("ids_camera"), MB_OK | MB_ICONERROR);
}

void CCameraDfcDlg::OnExport() {
  if (!Engine()) return;
  const std::string path = ChooseDarkFieldFile(this, true);
  if (path.empty()) return;
  // Exporting leaves the panel's controls as they are, so unlike an import it needs no refresh.
  const HRESULT r = framix_dfc_export(static_cast<FramixHandle>(Engine()), WideFromUtf8(path).c_str());
  if (r < 0) ShowMessageBox(this, Text("ids_corvalux_dfcexport_fail"), Text("ids_camera"), MB_OK | MB_ICONERROR);
}
