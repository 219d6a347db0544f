/*
 * Builds the two wxWidgets windows of the scan manager and plugs them in through
 * InstallScanDialogs. The chooser runs modally and hands back an index into the device list. The
 * source window is modeless: its buttons become requests to a ScanSourceControl, while scan state
 * and status text come back through a small wrapper the manager owns. When the source also offers
 * settings, its options are read once, sorted, and given one control each; options_ and controls_
 * stay paired by index from then on. A press of Scan reads the controls, writes the changed values
 * to the source and only then requests the scan.
 */
#include "platform/scan/scan_dialogs.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/listbox.h>
#include <wx/scrolwin.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/weakref.h>

#include "platform/ui/window_message.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace scan {

SelectSourceDialog::SelectSourceDialog(wxWindow* parent, const std::vector<ScanDeviceInfo>& devices, int current)
    : wxDialog(parent, wxID_ANY, "Select Source", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
  SetName("selectsource");
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(new wxStaticText(this, wxID_ANY, devices.empty() ? "No scan sources found." : "Sources:"), 0,
             wxALL, 8);
  list_ = new wxListBox(this, wxID_ANY, wxDefaultPosition, wxSize(360, 160));
  list_->SetName("sources");
  for (const ScanDeviceInfo& d : devices) list_->Append(wxString::FromUTF8(d.DisplayName()));
  // An index outside the list, such as -1, selects nothing, and OK then stays disabled until the
  // user picks a source.
  if (current >= 0 && current < static_cast<int>(devices.size())) list_->SetSelection(current);
  sizer->Add(list_, 1, wxEXPAND | wxLEFT | wxRIGHT, 8);
  wxStdDialogButtonSizer* buttons = CreateStdDialogButtonSizer(wxOK | wxCANCEL);
  sizer->Add(buttons, 0, wxEXPAND | wxALL, 8);
  SetSizerAndFit(sizer);
  ok_ = dynamic_cast<wxButton*>(FindWindow(wxID_OK));
  const auto update = [this] {
    if (ok_) ok_->Enable(list_->GetSelection() != wxNOT_FOUND);
  };
  update();
  list_->Bind(wxEVT_LISTBOX, [update](wxCommandEvent&) { update(); });
  // A double-click does not go through the OK button, so the handler checks for a selection itself
  // before it ends the dialog.
  list_->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) {
    if (list_->GetSelection() != wxNOT_FOUND) EndModal(wxID_OK);
  });
}

// Rows are appended in the order of `devices`, so the row number is also the device index; without
// a selection this is wxNOT_FOUND (-1).
int SelectSourceDialog::Selection() const { return list_->GetSelection(); }

// `control` is kept as a reference and used by the button handlers, so it must outlive every click
// this window can still receive.
SourceDialog::SourceDialog(wxWindow* parent, const ScanDeviceInfo& device, ScanSourceControl& control)
    : wxDialog(parent, wxID_ANY, wxString::FromUTF8(device.DisplayName())), control_(control) {
  SetName("scansource");
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  status_ = new wxStaticText(this, wxID_ANY, "Ready.", wxDefaultPosition, wxSize(300, -1));
  sizer->Add(status_, 0, wxEXPAND | wxALL, 10);
  // Settings are a separate, optional interface of the same source object. Without it options_
  // stays empty and the window has no settings pane.
  settings_ = dynamic_cast<ScanSourceSettings*>(&control_);
  if (settings_) options_ = settings_->Options();
  if (!options_.empty()) {
    auto* pane = new wxScrolledWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxVSCROLL);
    pane->SetName("settings");
    auto* grid = new wxFlexGridSizer(2, 4, 8);
    grid->AddGrowableCol(1);
    // The controls must exist before the pane is measured below, since the grid's minimum size
    // comes from them.
    BuildSettings(pane, grid);
    pane->SetSizer(grid);
    pane->FitInside();
    pane->SetScrollRate(0, 10);
    // Tall enough for the usual settings; the rest scrolls.
    const wxSize wanted = grid->CalcMin();
    // The height is capped: a grid 200 pixels tall gets 200, one of 500 gets 320 and scrolls.
    pane->SetMinSize(wxSize(wanted.x + 24, std::min(wanted.y, 320)));
    sizer->Add(pane, 1, wxEXPAND | wxLEFT | wxRIGHT, 10);
  }
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  scan_ = new wxButton(this, wxID_ANY, "&Scan");
  cancel_ = new wxButton(this, wxID_ANY, "&Cancel");
  close_ = new wxButton(this, wxID_ANY, "C&lose");
  for (wxButton* b : {scan_, cancel_, close_}) row->Add(b, 0, wxRIGHT, 6);
  sizer->Add(row, 0, wxALL, 10);
  SetSizerAndFit(sizer);
  cancel_->Disable();
  scan_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    // A value that cannot be read or is refused stops the scan here; ApplySettings has then put
    // the reason in the status line.
    if (ApplySettings()) control_.RequestScan();
  });
  cancel_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { control_.RequestCancel(); });
  close_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { control_.RequestClose(); });
  // The source decides when its window goes; closing it is a request.
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
    // Where the close can be refused, the window stays up until the source is disabled and drops
    // it. A close that cannot be vetoed is passed on to wxWidgets.
    if (event.CanVeto()) {
      event.Veto();
      control_.RequestClose();
    } else {
      event.Skip();
    }
  });
}

// Scan and Cancel are enabled in turn, never together; Close stays usable during a scan.
void SourceDialog::SetScanning(bool scanning) {
  scan_->Enable(!scanning);
  cancel_->Enable(scanning);
}

void SourceDialog::ShowStatus(const std::string& text) { status_->SetLabel(wxString::FromUTF8(text)); }

wxString SourceDialog::StatusText() const { return status_->GetLabel(); }

namespace {

// The settings people look for first, in this order; the rest follow.
int FirstOrder(const std::string& name) {
  // The rank is the position in this table: "mode" gives 0, "br-y" gives 5, and a name not listed
  // gives 6.
  static const char* const first[] = {"mode", "resolution", "tl-x", "tl-y", "br-x", "br-y"};
  for (size_t i = 0; i < std::size(first); ++i)
    if (name == first[i]) return static_cast<int>(i);
  return static_cast<int>(std::size(first));
}

}  // namespace

// Sorting has to come before the first control is made, because controls_[i] belongs to
// options_[i]. The sort is stable, so settings of equal rank keep the device's order.
void SourceDialog::BuildSettings(wxWindow* parent, wxSizer* sizer) {
  std::stable_sort(options_.begin(), options_.end(),
                   [](const ScanOption& a, const ScanOption& b) { return FirstOrder(a.name) < FirstOrder(b.name); });
  for (const ScanOption& o : options_) {
    wxString label = wxString::FromUTF8(o.title);
    if (!o.unit.empty()) label += " (" + wxString::FromUTF8(o.unit) + ")";
    sizer->Add(new wxStaticText(parent, wxID_ANY, label + ":"), 0, wxALIGN_CENTER_VERTICAL);
    wxWindow* control = nullptr;
    if (o.kind == ScanOption::Kind::Bool) {
      control = new wxCheckBox(parent, wxID_ANY, wxString());
    } else if (o.kind == ScanOption::Kind::String && !o.texts.empty()) {
      auto* choice = new wxChoice(parent, wxID_ANY);
      for (const std::string& t : o.texts) choice->Append(wxString::FromUTF8(t));
      control = choice;
    } else if (o.kind != ScanOption::Kind::String && !o.numbers.empty()) {
      auto* choice = new wxChoice(parent, wxID_ANY);
      for (double v : o.numbers) choice->Append(wxString::FromCDouble(v));
      control = choice;
    } else if (o.kind == ScanOption::Kind::Int && o.hasRange && o.min >= INT_MIN && o.max <= INT_MAX) {
      // The limits are doubles, so the condition above keeps both casts within int; an integer
      // range beyond that falls through to the text field.
      control = new wxSpinCtrl(parent, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS,
                               static_cast<int>(o.min), static_cast<int>(o.max), static_cast<int>(o.min));
    } else if (o.kind == ScanOption::Kind::Fixed && o.hasRange) {
      auto* spin = new wxSpinCtrlDouble(parent, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                                        wxSP_ARROW_KEYS, o.min, o.max, o.min, o.step > 0 ? o.step : 0.1);
      // A whole step such as 1 shows no decimals and a step of 0.5 shows two. Without a positive
      // step the control moves by 0.1, also with two decimals.
      spin->SetDigits(o.step > 0 && o.step == std::floor(o.step) ? 0 : 2);
      control = spin;
    } else {
      // What is left is typed in: text without a list, and numbers with neither a list nor a
      // usable range. ReadControl parses the numbers.
      control = new wxTextCtrl(parent, wxID_ANY);
    }
    control->SetName(wxString::FromUTF8(o.name));
    control->SetToolTip(wxString::FromUTF8(o.title));
    sizer->Add(control, 1, wxEXPAND);
    controls_.push_back(control);
  }
  ShowValues();
}

// Goes by the type of control that BuildSettings chose, as ReadControl does, so a new kind of
// control needs a branch in all three.
void SourceDialog::ShowValues() {
  for (size_t i = 0; i < options_.size() && i < controls_.size(); ++i) {
    const ScanOption& o = options_[i];
    wxWindow* c = controls_[i];
    if (auto* check = dynamic_cast<wxCheckBox*>(c)) {
      check->SetValue(o.number != 0);
    } else if (auto* choice = dynamic_cast<wxChoice*>(c)) {
      // A current value missing from the list leaves the choice empty, and ReadControl then
      // returns the option unchanged.
      int at = wxNOT_FOUND;
      if (o.kind == ScanOption::Kind::String) {
        for (size_t k = 0; k < o.texts.size(); ++k)
          if (o.texts[k] == o.text) at = static_cast<int>(k);
      } else {
        for (size_t k = 0; k < o.numbers.size(); ++k)
          if (o.numbers[k] == o.number) at = static_cast<int>(k);
      }
      choice->SetSelection(at);
    } else if (auto* spin = dynamic_cast<wxSpinCtrl*>(c)) {
      spin->SetValue(static_cast<int>(std::lround(o.number)));
    } else if (auto* spinD = dynamic_cast<wxSpinCtrlDouble*>(c)) {
      spinD->SetValue(o.number);
    } else if (auto* text = dynamic_cast<wxTextCtrl*>(c)) {
      text->ChangeValue(o.kind == ScanOption::Kind::String ? wxString::FromUTF8(o.text) : wxString::FromCDouble(o.number));
    }
  }
}

// `o` must be an element of options_ itself, not a copy: its index, and so its control, is worked
// out from its address. An option without a control comes back unchanged with true.
bool SourceDialog::ReadControl(const ScanOption& o, ScanOption* out) const {
  *out = o;
  const auto at = static_cast<size_t>(&o - options_.data());
  wxWindow* c = at < controls_.size() ? controls_[at] : nullptr;
  if (auto* check = dynamic_cast<wxCheckBox*>(c)) {
    out->number = check->GetValue() ? 1 : 0;
  } else if (auto* choice = dynamic_cast<wxChoice*>(c)) {
    const int sel = choice->GetSelection();
    if (sel == wxNOT_FOUND) return true;  // nothing chosen: left as it is
    if (o.kind == ScanOption::Kind::String) out->text = o.texts[static_cast<size_t>(sel)];
    else out->number = o.numbers[static_cast<size_t>(sel)];
  } else if (auto* spin = dynamic_cast<wxSpinCtrl*>(c)) {
    out->number = spin->GetValue();
  } else if (auto* spinD = dynamic_cast<wxSpinCtrlDouble*>(c)) {
    out->number = spinD->GetValue();
  } else if (auto* text = dynamic_cast<wxTextCtrl*>(c)) {
    if (o.kind == ScanOption::Kind::String) {
      out->text = text->GetValue().ToStdString(wxConvUTF8);
    } else {
      double v = 0;
      // The whole trimmed text must be a number with a decimal point, whatever the locale: " 12.5
      // " gives 12.5, while "12,5", an empty field and infinity are rejected.
      if (!text->GetValue().Trim().Trim(false).ToCDouble(&v) || !std::isfinite(v)) return false;
      out->number = v;
    }
  }
  return true;
}

// Sends settings one at a time in the order shown and stops at the first failure. With nothing
// changed it returns true without calling the source.
bool SourceDialog::ApplySettings() {
  bool changed = false;
  for (const ScanOption& o : options_) {
    ScanOption wanted;
    if (!ReadControl(o, &wanted)) {
      ShowStatus("Not a number: " + o.title);
      return false;
    }
    // ReadControl starts from a copy of the option, so the field its kind does not use compares
    // equal and untouched settings are not written.
    if (wanted.number == o.number && wanted.text == o.text) continue;
    std::string error;
    if (!settings_ || !settings_->SetOption(wanted, &error)) {
      ShowStatus(o.title + ": " + error);
      return false;
    }
    changed = true;
  }
  if (changed) {
    // The source may have rounded a value or changed others with it; the
    // controls show what it holds. Settings that came or went keep their
    // places until the window opens again.
    std::vector<ScanOption> now = settings_->Options();
    for (ScanOption& o : options_)
      for (const ScanOption& n : now)
        if (n.name == o.name && n.kind == o.kind) {
          // Only the value is taken over. The lists stay those the controls were filled from, so a
          // selected row still matches its entry; the kind must match because the control was
          // built for it.
          o.number = n.number;
          o.text = n.text;
        }
    ShowValues();
  }
  return true;
}

wxWindow* SourceDialog::SettingControl(const std::string& name) const {
  for (size_t i = 0; i < options_.size() && i < controls_.size(); ++i)
    if (options_[i].name == name) return controls_[i];
  return nullptr;
}

std::vector<std::string> SourceDialog::SettingNames() const {
  std::vector<std::string> names;
  for (const ScanOption& o : options_) names.push_back(o.name);
  return names;
}

namespace {

// Lets the manager own the window through a plain object. The weak reference turns null once
// wxWidgets deletes the dialog, and later calls then do nothing.
class SourceWindow final : public ScanSourceInterface {
 public:
  explicit SourceWindow(SourceDialog* dialog) : dialog_(dialog) {}
  ~SourceWindow() override {
    // Destroy lets wxWidgets delete the window when its pending events are done, which a direct
    // delete would not.
    if (dialog_) dialog_->Destroy();
  }
  void SetScanning(bool scanning) override {
    if (dialog_) dialog_->SetScanning(scanning);
  }
  void ShowStatus(const std::string& text) override {
    if (dialog_) dialog_->ShowStatus(text);
  }

 private:
  wxWeakRef<SourceDialog> dialog_;
};

}  // namespace

void InstallScanDialogs() {
  ScanUiHooks hooks;
  hooks.chooseSource = [](WindowHandle parent, const std::vector<ScanDeviceInfo>& devices, int current) {
    SelectSourceDialog dialog(WindowFromHandle(parent), devices, current);
    // Any end other than OK gives -1, which the manager reports as a cancel.
    return dialog.ShowModal() == wxID_OK ? dialog.Selection() : -1;
  };
  hooks.showSource = [](WindowHandle parent, const ScanDeviceInfo& device,
                        ScanSourceControl& control) -> std::unique_ptr<ScanSourceInterface> {
    auto* dialog = new SourceDialog(WindowFromHandle(parent), device, control);
    dialog->Show();
    // Show returns at once, so the caller gets the wrapper while the window is open; releasing the
    // wrapper closes the window.
    return std::make_unique<SourceWindow>(dialog);
  };
  SetUiHooks(std::move(hooks));
}

}  // namespace scan
