/*
 * Calibrates a view: a measured line gives a length in pixels, the user enters the actual length
 * with its unit, and the resulting resolution is stored as a named magnification.
 * OpenViewCalibration opens the dialog or reuses the open one and hands it the line. A change of
 * line, text or unit then recomputes the result, switches OK and tells the owner that the label
 * changed. The dialog reaches its view only through ICalibrationOwner, whose implementation here
 * checks a shared flag first, because the dialog may outlive the view.
 */
#include "app/measure/ui/calibrate_dialog.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/dcclient.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <map>
#include <memory>

#include "app/layers/engine/unit_table.h"
#include "app/measure/engine/calibration_rules.h"
#include "app/measure/engine/number_text.h"
#include "app/measure/ui/measure_ui.h"
#include "app/services/app_lists.h"
#include "app/services/app_profile.h"
#include "app/controls/ok_cancel_row.h"
#include "app/services/app_services.h"
#include "app/view/ui/scope_view.h"
#include "platform/lirrak/lirrak.h"
#include "platform/ui/message_box.h"
#include "platform/win/utf16.h"

namespace {

constexpr int kEndPointNormal = 31194;
constexpr int kEndPointBars = 31195;

// Below zero means not read yet; after the first use it is 0 or 1. All calibration dialogs share
// it.
int32_t g_endPointStyle = -1;

// The illustration: a graduated scale between two red end bars, the span
// marked Pixel above and Actual Length below.
class CalibrationPicture : public wxPanel {
 public:
  explicit CalibrationPicture(wxWindow* parent) : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxSize(220, 70)) {
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
      wxPaintDC dc(this);
      const wxSize s = GetClientSize();
      const int left = 16, right = s.x - 16, mid = s.y / 2;
      dc.SetPen(*wxBLACK_PEN);
      dc.DrawLine(left, mid, right, mid);
      for (int i = 0; i <= 20; ++i) {
        // Each tick is computed from the full width instead of adding up a rounded step, so tick
        // 20 lands exactly on the right bar. With a client width of 220, right is 204 and tick 5
        // stands at 16 + 188 * 5 / 20 = 63.
        const int x = left + (right - left) * i / 20;
        dc.DrawLine(x, mid, x, mid - (i % 5 == 0 ? 8 : 4));
      }
      dc.SetPen(wxPen(*wxRED, 2));
      dc.DrawLine(left, 4, left, s.y - 4);
      dc.DrawLine(right, 4, right, s.y - 4);
      dc.SetTextForeground(*wxBLACK);
      const wxString top = MeasureText("ids_calibrate_picture_pixel");
      const wxString bottom = MeasureText("ids_calibrate_picture_actual");
      dc.DrawText(top, (s.x - dc.GetTextExtent(top).x) / 2, 2);
      dc.DrawText(bottom, (s.x - dc.GetTextExtent(bottom).x) / 2, s.y - dc.GetTextExtent(bottom).y - 2);
    });
  }
};

// Keeps a message box's time known to the owner.
class MessageOpen {
 public:
  // Tied to a scope so that the owner is told of the end on every way out of the block, an
  // exception included.
  explicit MessageOpen(ICalibrationOwner* owner) : owner_(owner) {
    if (owner_) owner_->CalibrationMessageOpen(true);
  }
  ~MessageOpen() {
    if (owner_) owner_->CalibrationMessageOpen(false);
  }

 private:
  ICalibrationOwner* owner_;
};

}  // namespace

int32_t CalibrationEndPointStyle() {
  if (g_endPointStyle < 0) {
    const AppServices* app = TheAppServices();
    // Without application services, 0 is cached like a value that was read, so later calls do not
    // look at the settings again.
    g_endPointStyle = app ? (app->Settings().endPoint == 0 ? 0 : 1) : 0;
  }
  return g_endPointStyle;
}

// Any nonzero style counts as 1. The cached value, the live settings and the profile are written
// together so that they agree.
void SetCalibrationEndPointStyle(int32_t style) {
  g_endPointStyle = style == 0 ? 0 : 1;
  if (AppServices* app = TheAppServices()) app->MutableSettings().endPoint = g_endPointStyle;
  MeasureProfile().WriteInt("Settings", "EndPoint", g_endPointStyle);
}

// The dialog is modeless and ends itself through Destroy, so the caller must not delete the
// returned pointer. The owner hears of its end through CalibrationDialogGone.
CCalibrateDlg* CCalibrateDlg::Open(ICalibrationOwner* owner) {
  auto* dialog = new CCalibrateDlg(owner);
  dialog->Show();
  return dialog;
}

CCalibrateDlg::CCalibrateDlg(ICalibrationOwner* owner)
    : wxDialog(owner ? owner->CalibrationParent() : nullptr, wxID_ANY, "Calibrate", wxDefaultPosition,
               wxDefaultSize, wxDEFAULT_DIALOG_STYLE),
      owner_(owner) {
  SetName("IDD_CALIBRATE");
  BuildControls();
  lirrak_dialog(this, "IDD_CALIBRATE");
  FillUnits();
  ok_->Enable(false);
  // Has to come last, as it evaluates the unit chosen by FillUnits in the controls made by
  // BuildControls. The owner already gets a label change here, before Open has returned the dialog
  // to its caller.
  OnChange();
}

CCalibrateDlg::~CCalibrateDlg() {
  // Sent from the destructor so that it also happens when a parent window destroys the dialog. The
  // view's owner object deletes itself in this call, so owner_ is dead afterwards.
  if (owner_) owner_->CalibrationDialogGone();
}

void CCalibrateDlg::BuildControls() {
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* grid = new wxFlexGridSizer(3, 6, 6);
  grid->AddGrowableCol(1);
  const auto label = [&](const char* text) {
    grid->Add(new wxStaticText(this, wxID_ANY, text), 0, wxALIGN_CENTER_VERTICAL);
  };
  label("Magnification");
  // Only suggestions: the box is editable, and GetMagnificationName reads whatever text it holds.
  const wxString names[] = {"4X", "10X", "20X", "40X", "100X"};
  name_ = new wxComboBox(this, 1147, wxString(), wxDefaultPosition, wxDefaultSize, 5, names, wxCB_DROPDOWN);
  grid->Add(name_, 1, wxEXPAND);
  grid->AddSpacer(0);
  label("Actual Length");
  length_ = new wxTextCtrl(this, 1041);
  grid->Add(length_, 1, wxEXPAND);
  unit_ = new wxChoice(this, 1143);
  grid->Add(unit_, 0, wxEXPAND);
  label("Pixel");
  pixels_ = new wxTextCtrl(this, 1050, wxString(), wxDefaultPosition, wxDefaultSize, wxTE_READONLY);
  grid->Add(pixels_, 1, wxEXPAND);
  grid->AddSpacer(0);
  label("Resolution");
  result_ = new wxTextCtrl(this, 1057, wxString(), wxDefaultPosition, wxSize(160, -1), wxTE_READONLY);
  grid->Add(result_, 1, wxEXPAND);
  grid->Add(new wxStaticText(this, wxID_ANY, "Pixel/Meter"), 0, wxALIGN_CENTER_VERTICAL);
  top->Add(grid, 0, wxEXPAND | wxALL, 10);
  top->Add(new CalibrationPicture(this), 0, wxEXPAND | wxLEFT | wxRIGHT, 10);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  endPoint_ = new wxButton(this, 1092, "End Point");
  buttons->Add(endPoint_, 0, wxRIGHT, 20);
  ok_ = AddOkCancelRow(this, top, buttons);
  SetSizerAndFit(top);

  length_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { OnChange(); });
  unit_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnChange(); });
  name_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { OnChange(); });
  name_->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent&) { OnChange(); });
  endPoint_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ShowEndPointMenu(); });
  // Handled without Skip, so the default OK handling of wxDialog does not run and the dialog can
  // stay open after a refusal.
  ok_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Accept(); });
  // Cancel and the close box both need Dismiss, because by default wx would merely hide a modeless
  // dialog and the owner would never hear that it is gone.
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Dismiss(); }, wxID_CANCEL);
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Dismiss(); });
}

void CCalibrateDlg::FillUnits() {
  // Entry i of the choice stands for table slot slots_[i]. SelectedSlot depends on this, so both
  // must be filled in the same order.
  slots_ = CalibrationUnitSlots(UnitTable);
  for (int slot : slots_) unit_->Append(wxString::FromUTF8(UnitChoiceText(UnitTable.slots[slot])));
  // The profile keeps a table slot, as EvaluateCalibration writes it, and not a position in the
  // list; hence the conversion below. Without a stored value slot 4 is proposed.
  const int remembered = MeasureProfile().GetInt("Settings", "Man2DlgCombo", 4);
  const int index = UnitChoiceIndex(slots_, CalibrationInitialSlot(UnitTable, remembered));
  if (index >= 0) unit_->SetSelection(index);
}

int CCalibrateDlg::SelectedSlot() const {
  const int i = unit_->GetSelection();
  return i >= 0 && i < static_cast<int>(slots_.size()) ? slots_[i] : -1;
}

// The line and its length are set before the owner is told, so a label fetched in response shows
// the new length. The field shows three decimals, but the calculation goes on with the full value.
void CCalibrateDlg::SetMeasuredLine(const double line[4]) {
  std::copy(line, line + 4, line_);
  pixelLength_ = LinePixelLength(line_);
  pixels_->ChangeValue(wxString::FromUTF8(FormatFixed(pixelLength_, 3)));
  if (owner_) owner_->CalibrationLabelChanged();
  EvaluateCalibration();
}

void CCalibrateDlg::OnChange() {
  if (owner_) owner_->CalibrationLabelChanged();
  EvaluateCalibration();
}

// Returns the resolution, or -1 without a unit or with input that gives none, and keeps the result
// field and OK in step. A missing name disables OK but does not affect the returned value.
double CCalibrateDlg::EvaluateCalibration() {
  const int slot = SelectedSlot();
  if (slot < 0) {
    result_->ChangeValue(wxString());
    ok_->Enable(false);
    return -1.0;
  }
  // Written as soon as a unit is selected, before the length is checked, so the choice is
  // remembered even when the dialog is cancelled.
  MeasureProfile().WriteInt("Settings", "Man2DlgCombo", slot);
  const CalibrationResult r =
      ::EvaluateCalibration(pixelLength_, length_->GetValue().utf8_string(), UnitTable.slots[slot].factor);
  if (r.verdict != CalibrationVerdict::kOk) {
    const char* key = CalibrationVerdictKey(r.verdict);
    result_->ChangeValue(key ? MeasureText(key) : wxString());
    ok_->Enable(false);
    return -1.0;
  }
  result_->ChangeValue(wxString::FromUTF8(FormatFixed(r.value, MeasureDecimals())));
  // An already used name still enables OK; Accept finds that out and tells the user.
  ok_->Enable(!GetMagnificationName().empty());
  return r.value;
}

std::u16string CCalibrateDlg::GetMagnificationName() const {
  return NormalizeMagnificationName(WideFromUtf8(name_->GetValue().utf8_string()));
}

// Built from the current fields on each call and not cached, which is why changes are followed by
// CalibrationLabelChanged.
std::string CCalibrateDlg::GetLineLabel() const {
  const int slot = SelectedSlot();
  return FormatCalibrationLineLabel(pixelLength_, lirrak_string("ids_corvalux_calibratedlg_pixels"),
                                    LabelLength(length_->GetValue().utf8_string()),
                                    slot >= 0 ? UnitSymbolText(UnitTable.slots[slot]) : std::string(), slot >= 0);
}

void CCalibrateDlg::ChooseEndPoint(int command) {
  SetCalibrationEndPointStyle(command == kEndPointBars ? 1 : 0);
  if (owner_) owner_->CalibrationLabelChanged();
}

void CCalibrateDlg::ShowEndPointMenu() {
  wxMenu menu;
  menu.AppendRadioItem(kEndPointNormal, "&Normal");
  menu.AppendRadioItem(kEndPointBars, "&H Style");
  lirrak_menu(&menu);
  menu.Check(CalibrationEndPointStyle() == 1 ? kEndPointBars : kEndPointNormal, true);
  const int chosen = GetPopupMenuSelectionFromUser(menu, endPoint_->GetPosition() +
                                                             wxPoint(0, endPoint_->GetSize().y));
  // A menu closed without a choice returns neither command, and ChooseEndPoint would take that for
  // Normal.
  if (chosen == kEndPointNormal || chosen == kEndPointBars) ChooseEndPoint(chosen);
}

// The name is checked first, then the calibration, and the magnification is added only after both
// have passed. Either failure returns with the dialog still open.
void CCalibrateDlg::Accept() {
  AppLists& lists = TheAppLists();
  const std::u16string name = GetMagnificationName();
  const MagnificationNameVerdict verdict = CheckNewMagnification(name, lists);
  if (verdict != MagnificationNameVerdict::kOk) {
    wxString text;
    if (verdict == MagnificationNameVerdict::kBadName) {
      name_->SetFocus();
      text = MeasureText("ids_corvalux_calibratedlg_magnification");
    } else if (verdict == MagnificationNameVerdict::kExists) {
      text = wxString::Format(wxString::FromUTF8(lirrak_format("ids_corvalux_calibratedlg_magnificationexists")),
                              wxString::FromUTF8(Utf8FromWide(name)));
    } else {
      // Adding to a full table would store nothing: say so and keep the
      // calibration on screen.
      text = MeasureText("ids_corvalux_calibratedlg_tablefull");
    }
    MessageOpen open(owner_);
    MeasureMessage(this, text, MB_ICONERROR);
    return;
  }
  // Evaluated again because the result field holds only a rounded text.
  const double value = EvaluateCalibration();
  result_value_ = value;
  // Stops on the -1 of a failed evaluation; the negated form would stop on NaN as well.
  if (!(value > 0)) return;
  acceptedName_ = name;
  lists.AddMagnification(value, name);
  // Destroy defers the deletion of a top-level window, so the handler that is still running keeps
  // a live object.
  Destroy();
}

void CCalibrateDlg::Dismiss() {
  acceptedName_.clear();
  Destroy();
}

// ---------------------------------------------------------------- the view's side

namespace {

// Whether a view still exists, one flag per view, cleared when its window
// goes: a dialog outliving its view must not touch it.
std::shared_ptr<bool> ViewAliveFlag(CScopeView& view) {
  static std::map<CScopeView*, std::shared_ptr<bool>> flags;
  auto it = flags.find(&view);
  if (it != flags.end()) return it->second;
  auto alive = std::make_shared<bool>(true);
  flags.emplace(&view, alive);
  view.Bind(wxEVT_DESTROY, [v = &view](wxWindowDestroyEvent& e) {
    // Destroy events also travel up from child windows, so only the one sent by the view itself
    // may clear the flag.
    if (e.GetEventObject() == v) {
      auto found = flags.find(v);
      if (found != flags.end()) {
        *found->second = false;
        // Owners hold their own reference and can still read the false value. Removing the entry
        // gives a later view at the same address a fresh flag.
        flags.erase(found);
      }
    }
    e.Skip();
  });
  return alive;
}

// Must be created with new: it belongs to no one else and deletes itself once the dialog reports
// its end. The view pointer may dangle, so each use of it is preceded by a test of the flag.
class ViewCalibrationOwner : public ICalibrationOwner {
 public:
  explicit ViewCalibrationOwner(CScopeView& view) : view_(&view), alive_(ViewAliveFlag(view)) {}
  wxWindow* CalibrationParent() override { return *alive_ ? view_ : nullptr; }
  void CalibrationLabelChanged() override {
    if (*alive_) view_->Refresh();
  }
  void CalibrationMessageOpen(bool open) override {
    if (*alive_) view_->calibDialogBusy = open ? 1 : 0;
  }
  void CalibrationDialogGone() override {
    if (*alive_) {
      view_->calibDialog = nullptr;
      view_->calibHandle = -1;
      view_->calibDialogBusy = 0;
      view_->Refresh();
    }
    // Runs whether or not the view still exists, and has to stay the last step since no member may
    // be touched after it.
    delete this;
  }

 private:
  CScopeView* view_;
  std::shared_ptr<bool> alive_;
};

}  // namespace

CCalibrateDlg* OpenViewCalibration(CScopeView& view, const double line[4]) {
  // The cast gives null for a null pointer too, so one test covers a view without a dialog. An
  // open dialog keeps its typed name, length and unit and gets just the new line.
  auto* dialog = dynamic_cast<CCalibrateDlg*>(view.calibDialog);
  if (!dialog) {
    dialog = CCalibrateDlg::Open(new ViewCalibrationOwner(view));
    view.calibDialog = dialog;
  }
  // The view takes the line before the dialog does, so the repaint requested by SetMeasuredLine
  // finds both with the same line.
  std::copy(line, line + 4, view.calibLine);
  dialog->SetMeasuredLine(view.calibLine);
  return dialog;
}

CCalibrateDlg* OpenViewCalibrationWithShape(CScopeView& view, const Shape& shape) {
  double line[4];
  // A shape that yields no line leaves an open dialog and the view's line as they were.
  if (!CalibrationLineOfShape(shape, line)) return nullptr;
  return OpenViewCalibration(view, line);
}
