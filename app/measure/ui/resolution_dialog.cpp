/*
 * Turns a typed number of pixels per unit, or a magnification picked from a list, into one
 * calibration. form_ holds the value; ShowValue writes it into the field in the chosen unit, and
 * Accept has form_ check the text before the dialog may close. RunResolutionDialog runs it modally
 * and reads the value back after OK.
 */
#include "app/measure/ui/resolution_dialog.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/layers/engine/unit_table.h"
#include "app/measure/ui/measure_ui.h"
#include "app/services/app_lists.h"
#include "app/services/app_profile.h"
#include "app/controls/ok_cancel_row.h"
#include "platform/lirrak/lirrak.h"
#include "platform/ui/message_box.h"

// The order matters: the lists are filled and the first value is shown before the handlers are
// bound, and OK stays disabled until a change gives the user something to confirm.
CResDlg::CResDlg(wxWindow* parent, double calibration)
    : wxDialog(parent, wxID_ANY, "Resolution setting"), form_(calibration) {
  SetName("IDD_RES");
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* row1 = new wxBoxSizer(wxHORIZONTAL);
  row1->Add(new wxStaticText(this, wxID_ANY, "Magnification:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  magnification_ = new wxChoice(this, 1147);
  row1->Add(magnification_, 1, wxEXPAND);
  top->Add(row1, 0, wxEXPAND | wxALL, 10);
  auto* row2 = new wxBoxSizer(wxHORIZONTAL);
  value_ = new wxTextCtrl(this, 1039, wxString(), wxDefaultPosition, wxSize(120, -1));
  row2->Add(value_, 1, wxRIGHT, 6);
  row2->Add(new wxStaticText(this, wxID_ANY, "Pixels /"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  unit_ = new wxChoice(this, 1143);
  row2->Add(unit_, 1);
  top->Add(row2, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  ok_ = AddOkCancelRow(this, top, buttons);
  SetSizerAndFit(top);
  lirrak_dialog(this, "IDD_RES");

  // Item i of the unit list stands for slots_[i], so both must keep the same order; SelectedSlot
  // depends on it.
  slots_ = CalibrationUnitSlots(UnitTable);
  for (int slot : slots_) unit_->Append(wxString::FromUTF8(UnitChoiceText(UnitTable.slots[slot])));
  const int index =
      UnitChoiceIndex(slots_, ResolutionInitialSlot(MeasureProfile().GetInt("Settings", "ResDlgCombo", 4)));
  if (index >= 0) unit_->SetSelection(index);
  ShowValue();
  magnification_->Append(MeasureText("ids_color_custom"));
  for (const std::string& name : MagnificationNames(TheAppLists().Magnification()))
    if (!name.empty()) magnification_->Append(wxString::FromUTF8(name));
  magnification_->SetSelection(0);
  // The lists are filled now: wide enough for their longest names.
  GetSizer()->SetSizeHints(this);
  ok_->Enable(false);

  unit_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnUnitChanged(); });
  magnification_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnMagnificationChanged(); });
  // Only the user's typing reaches here: the dialog writes with ChangeValue.
  value_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
    ok_->Enable(true);
    form_.UserTyped();
  });
  // Without Skip() the click ends here, so a refused Accept leaves the dialog open.
  ok_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    if (Accept()) EndModal(wxID_OK);
  });
}

// Gives -1 when no unit is selected; callers must test for it before indexing UnitTable.slots.
int CResDlg::SelectedSlot() const {
  const int i = unit_->GetSelection();
  return i >= 0 && i < static_cast<int>(slots_.size()) ? slots_[i] : -1;
}

// Without a unit there is no factor to convert by, so OK is disabled and the text stays as it was.
void CResDlg::ShowValue() {
  const int slot = SelectedSlot();
  if (slot < 0) {
    ok_->Enable(false);
    return;
  }
  value_->ChangeValue(wxString::FromUTF8(form_.ShownText(UnitTable.slots[slot].factor, MeasureDecimals())));
}

void CResDlg::OnUnitChanged() {
  ShowValue();
  // A new unit of the same value is an answer the user can confirm.
  if (SelectedSlot() >= 0) ok_->Enable(true);
}

void CResDlg::OnMagnificationChanged() {
  const int k = magnification_->GetSelection();
  // Item 0 is the custom entry: it only unlocks the field and keeps the text as a starting point
  // for typing.
  if (k <= 0) {
    value_->Enable(true);
    return;
  }
  const MagnificationTable& table = TheAppLists().Magnification();
  if (k - 1 >= UsedMagnificationCount(table)) return;
  // form_ must take the value before ShowValue reads it. The field is then locked, since the
  // calibration comes from the table and not from the text.
  form_.ChooseMagnification(table.entries[k - 1].value);
  ShowValue();
  ok_->Enable(true);
  value_->Enable(false);
}

bool CResDlg::Accept() {
  const int slot = SelectedSlot();
  if (slot < 0) {
    ok_->Enable(false);
    return false;
  }
  const ResolutionResult r = form_.Finish(value_->GetValue().utf8_string(), UnitTable.slots[slot].factor);
  if (r.verdict != ResolutionVerdict::kOk) {
    value_->SetFocus();
    MeasureMessage(this,
                   MeasureText(r.verdict == ResolutionVerdict::kNotNumber ? "ids_layerdll_invalidnumber"
                                                                           : "ids_outofrange"),
                   MB_ICONERROR);
    return false;
  }
  // Puts the checked result into form_, where Calibration() reads it after OK.
  form_.ChooseMagnification(r.calibration);
  // Remembered only after a valid answer; slot 5 is stored as 4, the default the constructor falls
  // back on.
  MeasureProfile().WriteInt("Settings", "ResDlgCombo", slot - 1);
  return true;
}

bool RunResolutionDialog(wxWindow* parent, double calibration, double* result) {
  CResDlg dialog(parent, calibration);
  if (dialog.ShowModal() != wxID_OK) return false;
  *result = dialog.Calibration();
  return true;
}
