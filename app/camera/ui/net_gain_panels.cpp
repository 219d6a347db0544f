/*
 * Shows the red, green and blue gains of a network camera as three sliders, with either an
 * automatic white balance box above them or a one-push button below. Attaching a camera decides
 * which colours can be used and keeps that in available_, which later moves and Defaults consult.
 * Slider moves go out through NetPut. Values come back through NetGet on release and through
 * OnNetParaChanged, and both show them only while that slider's mark accepts reports.
 */
#include "app/camera/ui/net_gain_panels.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/slider.h>
#include <wx/stattext.h>

#include <string>

#include "app/camera/ui/colour_panels.h"
#include "app/camera/ui/video_interfaces.h"

namespace {

// Written from both variants: the check box sends 1 or 0, the one-push button only 1.
constexpr int kNetWhiteBalance = 12;
// Red, green and blue gains.
constexpr int kNetGain[3] = {19, 20, 21};

}  // namespace

CCameraNetGainWBDlg::CCameraNetGainWBDlg(wxWindow* parent, const CameraContext& context, CCameraPane* pane,
                                         Variant variant)
    : CCameraBaseDlg(parent, context, pane), variant_(variant) {
  SetName("IDD_CAMERAWB");
  const bool check = variant == Variant::Check;
  // The automatic panel has its box above the gains.
  const int dy = check ? 17 : 0;
  SetClientSize(DuSize(180, check ? 133 : 115));
  SetMinSize(GetSize());
  if (check) {
    auto_ = new wxCheckBox(this, IDC_WB_AUTO, "Auto White Balance", Du(2, 2), DuSize(171, 13));
    auto_->SetName("autowhitebalance");
  }
  static constexpr int kLabelIds[3] = {1459, 1457, 1458};
  static constexpr const char* kLabels[3] = {"Red:", "Green:", "Blue:"};
  static constexpr const char* kNames[3] = {"red", "green", "blue"};
  // Label row, then slider row, for each colour. With the box above, dy moves them down: red goes
  // from 3 and 18 to 20 and 35.
  static constexpr int kRows[3][2] = {{3, 18}, {33, 46}, {63, 77}};
  for (int i = 0; i < 3; ++i) {
    AddLabel(kLabelIds[i], kLabels[i], 2, kRows[i][0] + dy, 109, 8, (std::string(kNames[i]) + "label").c_str());
    texts_[i] = AddLabel(1454 + i, "0", 150, kRows[i][0] + dy, 20, 8, (std::string(kNames[i]) + "text").c_str(), true);
    sliders_[i] = AddSlider(IDC_WB_RED + i, 2, kRows[i][1] + dy, 172, 12, -127, 127, kNames[i]);
    BindSlider(sliders_[i], &marks_[i], [this, i](int p) { OnMoved(i, p); }, [this, i] { OnReleased(i); });
    layout_.push_back({1454 + i, kAnchorRight, {}});
    layout_.push_back({IDC_WB_RED + i, kAnchorStretch, {}});
  }
  if (check) {
    defaults_ = new wxButton(this, IDC_WB_DEFAULTS, "Defaults", Du(52, 114), DuSize(76, 15));
    auto_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
      // Read at each click, so the test follows the camera attached now and not the one present at
      // construction.
      const uint32_t flags = context_.netRecord.flags;
      if (context_.cameraKind == kCameraNetwork && context_.cameraObject && (flags & NETCAM_FLAG_AUTO_WB) &&
          (flags & NETCAM_FLAG_RGB_GAIN) && NetSupported(kNetWhiteBalance))
        NetPut(kNetWhiteBalance, auto_->GetValue() ? 1 : 0);
    });
  } else {
    onePush_ = new wxButton(this, IDC_WB_ONEPUSH, "White Balance", Du(4, 96), DuSize(78, 15));
    onePush_->SetName("onepush");
    defaults_ = new wxButton(this, IDC_WB_DEFAULTS, "Defaults", Du(98, 96), DuSize(78, 15));
    layout_.push_back({IDC_WB_ONEPUSH, kAnchorStretchHalf, {}});
    onePush_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
      // Cameras with the automatic flag are left out here, as this same parameter is the check
      // box's on/off value for them.
      if (GainCamera() && !(context_.netRecord.flags & NETCAM_FLAG_AUTO_WB) && NetSupported(kNetWhiteBalance))
        NetPut(kNetWhiteBalance, 1);
    });
  }
  defaults_->SetName("defaults");
  layout_.push_back({IDC_WB_DEFAULTS, kAnchorHalfToRight, {}});
  defaults_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnDefaults(); });
}

void CCameraNetGainWBDlg::CreateStep() {
  for (int i = 0; i < 3; ++i) {
    // A provisional range: attaching replaces it with the camera's own limits for each gain it
    // supports.
    sliders_[i]->SetRange(-127, 127);
    sliders_[i]->SetValue(0);
    texts_[i]->SetLabel("0");
  }
  InitPanel("IDD_CAMERAWB");
}

bool CCameraNetGainWBDlg::GainCamera() const {
  return context_.cameraKind == kCameraNetwork && context_.cameraObject &&
         (context_.netRecord.flags & NETCAM_FLAG_RGB_GAIN);
}

void CCameraNetGainWBDlg::Show(int colour, int value) {
  ShowPosition(sliders_[colour], value);
  ShowText(texts_[colour], wxString::Format("%d", value));
}

void CCameraNetGainWBDlg::OnCameraAttach() {
  const bool gain = GainCamera();
  bool any = false;
  for (int i = 0; i < 3; ++i) {
    available_[i] = gain && NetSupported(kNetGain[i]);
    if (available_[i]) {
      const NetParamEntry& e = context_.netRecord.params[kNetGain[i]];
      // The range goes in before the value, so that the value is placed within the camera's
      // limits. If the read fails, the number beside the slider stays as it was.
      videopanel::SetSliderRange(sliders_[i], e.minimum, e.maximum);
      int v = 0;
      if (NetGet(kNetGain[i], &v)) Show(i, v);
    }
    sliders_[i]->Enable(available_[i]);
    any = any || available_[i];
  }
  defaults_->Enable(any);
  const bool autoWb = (context_.netRecord.flags & NETCAM_FLAG_AUTO_WB) != 0;
  // White balance needs at least one usable gain as well. The automatic flag then picks the
  // control, so the button and the box are never both enabled.
  const bool wbOffered = gain && NetSupported(kNetWhiteBalance) && any;
  if (onePush_) onePush_->Enable(wbOffered && !autoWb);
  if (auto_) auto_->Enable(wbOffered && autoWb);
}

void CCameraNetGainWBDlg::OnMoved(int colour, int position) {
  if (!GainCamera() || !available_[colour]) return;
  ShowText(texts_[colour], wxString::Format("%d", position));
  NetPut(kNetGain[colour], position);
}

void CCameraNetGainWBDlg::OnReleased(int colour) {
  if (!GainCamera()) return;
  // The default is only a starting value: a failed read ends the condition below before anything
  // is shown.
  int value = context_.netRecord.params[kNetGain[colour]].defaultValue;
  if (NetGet(kNetGain[colour], &value) && marks_[colour].ShowsReports()) Show(colour, value);
}

void CCameraNetGainWBDlg::OnNetParaChanged(int id, int value) {
  for (int i = 0; i < 3; ++i)
    if (kNetGain[i] == id && marks_[i].ShowsReports()) Show(i, value);
}

// Resets only the gains found available at attach; the white balance parameter is not written.
void CCameraNetGainWBDlg::OnDefaults() {
  if (!GainCamera()) return;
  for (int i = 0; i < 3; ++i) {
    if (!available_[i]) continue;
    const int def = context_.netRecord.params[kNetGain[i]].defaultValue;
    Show(i, def);
    NetPut(kNetGain[i], def);
  }
}
