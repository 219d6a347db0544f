/*
 * Asks for the label font and the calibration choice of an image export. The constructor fills the
 * controls from the profile, and OK hands over to TakeValues, which checks the font size before it
 * stores anything. Results go to the members, to the caller's calibration int and, if the user
 * wants them as defaults, back to the profile.
 */
#include "app/shell/ui/export_options_dialog.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/spinbutt.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/shell/engine/preference_rules.h"
#include "app/shell/ui/buddy_spin.h"
#include "app/shell/ui/ok_cancel_row.h"
#include "app/shell/ui/preference_pages.h"
#include "platform/lirrak/lirrak.h"
#include "platform/ui/message_box.h"

// On entry includeCalibration tells whether the picture has calibration at all; on OK it receives
// the user's choice. It may be null, but otherwise must outlive the dialog.
CExportOptionsDlg::CExportOptionsDlg(wxWindow* parent, int mode, int* includeCalibration, AppProfile profile)
    : wxDialog(parent, wxID_ANY, "Export Options"),
      mode_(mode),
      include_(includeCalibration),
      hadCalibration_(includeCalibration && *includeCalibration != 0),
      profile_(std::move(profile)) {
  SetName("IDD_EXPORTOPTIONS");
  // Read through the member, since the parameter has been moved from by now.
  const ExportLabelOptions o = ReadExportLabelOptions(profile_);
  fontSize_ = o.fontSize;
  fontWeight_ = o.fontWeight;
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* rows = new wxFlexGridSizer(2, 6, 8);
  auto* sizeLabel = new wxStaticText(this, wxID_ANY, "Label font size:");
  sizeLabel->SetName("size_label");
  rows->Add(sizeLabel, 0, wxALIGN_CENTER_VERTICAL);
  auto* sizeRow = new wxBoxSizer(wxHORIZONTAL);
  size_ = new wxTextCtrl(this, 1041, wxString::Format("%d", fontSize_));
  size_->SetName("size");
  size_->SetMaxLength(2);
  sizeRow->Add(size_, 0);
  auto* spin = new CBuddySpin(this, 1149, size_, wxDefaultPosition, wxDefaultSize, wxSP_VERTICAL | wxSP_ARROW_KEYS);
  // The message in TakeValues repeats these limits; keep both in step.
  spin->SetRange(8, 72);
  sizeRow->Add(spin, 0, wxEXPAND);
  rows->Add(sizeRow, 0);
  auto* weightLabel = new wxStaticText(this, wxID_ANY, "Label font weight:");
  weightLabel->SetName("weight_label");
  rows->Add(weightLabel, 0, wxALIGN_CENTER_VERTICAL);
  weight_ = new wxChoice(this, 1156);
  weight_->SetName("weight");
  // The position in this list is the stored weight (0 normal, 1 bold, 2 heavy), so reordering
  // would change the meaning of saved profiles.
  for (const char* key : {"ids_corvalux_fontweight_normal", "ids_corvalux_fontweight_bold", "ids_corvalux_fontweight_heavy"})
    weight_->Append(PrefText(key));
  weight_->SetSelection(fontWeight_);
  rows->Add(weight_, 1, wxEXPAND);
  top->Add(rows, 0, wxEXPAND | wxALL, 10);
  calibration_ = new wxCheckBox(this, 1059, "Include calibration information");
  calibration_->SetName("calibration");
  top->Add(calibration_, 0, wxLEFT | wxRIGHT | wxBOTTOM, 10);
  // Mode 1 has no calibration choice; a picture without calibration has
  // nothing to include.
  if (mode_ != 0) {
    calibration_->Hide();
  } else if (!hadCalibration_) {
    calibration_->Enable(false);
  } else {
    calibration_->SetValue(profile_.GetInt("ExportOptions", "SaveCalibration", 0) != 0);
  }
  saveDefault_ = new wxCheckBox(this, 1060, "Save as the default option");
  saveDefault_->SetName("savedefault");
  saveDefault_->SetValue(true);
  top->Add(saveDefault_, 0, wxLEFT | wxRIGHT, 10);
  AddOkCancelRow(this, top, new wxBoxSizer(wxHORIZONTAL));
  SetSizerAndFit(top);
  lirrak_dialog(this, "IDD_EXPORTOPTIONS");
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    // On a bad size the dialog stays open for another try.
    if (TakeValues()) EndModal(wxID_OK);
  }, wxID_OK);
}

bool CExportOptionsDlg::TakeValues() {
  int32_t size = 0;
  if (!ParseExportFontSize(size_->GetValue().utf8_string(), &size)) {
    size_->SetFocus();
    size_->SelectAll();
    ShowMessageBox(this, wxString::Format(wxString::FromUTF8(lirrak_format("ids_corvalux_range_int")), 8, 72),
                   GetTitle(), MB_ICONWARNING);
    return false;
  }
  fontSize_ = size;
  // No selection is -1, which becomes 0, normal.
  fontWeight_ = std::max(0, weight_->GetSelection());
  // A hidden or disabled box counts as no, so the caller then gets 0.
  const bool include = calibration_->IsShown() && calibration_->IsEnabled() && calibration_->GetValue();
  if (include_) *include_ = include ? 1 : 0;
  if (saveDefault_->GetValue()) {
    // Saved only when the user really had the choice; otherwise exporting an uncalibrated picture
    // would overwrite the stored preference with 0.
    if (hadCalibration_ && mode_ == 0) profile_.WriteInt("ExportOptions", "SaveCalibration", include ? 1 : 0);
    profile_.WriteInt("ExportOptions", "fontsize", fontSize_);
    profile_.WriteInt("ExportOptions", "fontweight", fontWeight_);
  }
  return true;
}
