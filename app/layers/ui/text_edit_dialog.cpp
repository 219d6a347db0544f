/*
 * Builds wxWidgets modal dialogs for a shape's text, its name and the length of a scale bar, and
 * plugs them into the layer library as callbacks. Each Run function copies the caller's value into
 * a dialog on the stack, shows it, and writes back only after OK, so a cancel leaves the caller's
 * variable alone. The two scale bar dialogs also check what was typed through their own Accept,
 * which stores the parsed result for the Run function to read. InstallShapeEditDialogs has to run
 * before the library can reach any of this through its hooks.
 */
#include "app/layers/ui/text_edit_dialog.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/spinbutt.h>
#include <wx/valtext.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "app/layers/engine/layer_commands.h"
#include "app/layers/engine/layer_document.h"
#include "app/layers/engine/text_scalebar_shapes.h"
#include "app/layers/engine/unit_table.h"
#include "app/shell/ui/buddy_spin.h"
#include "platform/lirrak/lirrak.h"
#include "platform/ui/message_box.h"
#include "platform/win/utf16.h"

namespace {

// The smallest scale bar length in metres; LengthDialog::Accept takes only lengths above it, so
// zero and negative entries fail the same test.
constexpr double kLengthEpsilon = 2.220446049250313e-16;

wxString Translated(const char* key) { return wxString::FromUTF8(lirrak_string(key)); }

wxString FromWide(std::u16string_view text) { return wxString::FromUTF8(Utf8FromWide(text)); }

void AddButtons(wxDialog& dialog, wxSizer& sizer) {
  auto* buttons = new wxStdDialogButtonSizer;
  auto* ok = new wxButton(&dialog, wxID_OK, "OK");
  ok->SetDefault();
  buttons->AddButton(ok);
  buttons->AddButton(new wxButton(&dialog, wxID_CANCEL, "Cancel"));
  buttons->Realize();
  sizer.Add(buttons, 0, wxALL | wxEXPAND, dialog.FromDIP(8));
}

// Picks the given parent, else the application's top window, else null. The hooks below pass null,
// so their owner is looked up each time a dialog opens.
wxWindow* Owner(wxWindow* parent) { return parent ? parent : wxTheApp ? wxTheApp->GetTopWindow() : nullptr; }

class TextDialog : public wxDialog {
 public:
  TextDialog(wxWindow* parent, const wxString& text)
      : wxDialog(parent, wxID_ANY, "Text", wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    edit = new wxTextCtrl(this, 1048, text, wxDefaultPosition, FromDIP(wxSize(320, 140)),
                          wxTE_MULTILINE | wxHSCROLL);
    sizer->Add(edit, 1, wxALL | wxEXPAND, FromDIP(10));
    AddButtons(*this, *sizer);
    SetSizerAndFit(sizer);
    lirrak_dialog(this, "IDD_TEXT");
    // The caret waits after the last character, also once the dialog shows
    // (showing would otherwise put the focus on its first button).
    PlaceCaret();
    Bind(wxEVT_INIT_DIALOG, [this](wxInitDialogEvent& e) {
      // Skip lets the default dialog initialisation run as well, and CallAfter queues the caret
      // placement for the event loop, so it comes after the focus change made by showing.
      e.Skip();
      CallAfter([this] { PlaceCaret(); });
    });
  }
  void PlaceCaret() {
    edit->SetFocus();
    edit->SetInsertionPointEnd();
    edit->ShowPosition(edit->GetLastPosition());
  }
  wxTextCtrl* edit = nullptr;
};

// The name of a shape: one line, at most 62 characters.
class NameDialog : public wxDialog {
 public:
  NameDialog(wxWindow* parent, const wxString& name) : wxDialog(parent, wxID_ANY, "Name") {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    edit = new wxTextCtrl(this, 1412, name, wxDefaultPosition, FromDIP(wxSize(260, -1)));
    sizer->Add(edit, 0, wxALL | wxEXPAND, FromDIP(10));
    AddButtons(*this, *sizer);
    SetSizerAndFit(sizer);
    lirrak_dialog(this, "IDD_NAME");
    edit->SetFocus();
    edit->SelectAll();
  }
  wxTextCtrl* edit = nullptr;
};

class PixelsDialog : public wxDialog {
 public:
  PixelsDialog(wxWindow* parent, int32_t pixels) : wxDialog(parent, wxID_ANY, "Scale Bar") {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    // A digits-only edit with its spin buttons: what was typed is read as
    // typed (a spin control would quietly bring 9 to 10).
    edit = new wxTextCtrl(this, 1039, wxString::Format("%d", pixels), wxDefaultPosition, wxDefaultSize, 0,
                          wxTextValidator(wxFILTER_DIGITS));
    spin = new CBuddySpin(this, 1149, edit, wxDefaultPosition, wxDefaultSize, wxSP_VERTICAL | wxSP_ARROW_KEYS);
    // The same limits, 10 and 10000, stand in Accept's test and in its message; the three must
    // change together.
    spin->SetRange(10, 10000);
    row->Add(edit, 1, wxALL | wxALIGN_CENTER_VERTICAL, FromDIP(5));
    row->Add(spin, 0, wxTOP | wxBOTTOM | wxALIGN_CENTER_VERTICAL, FromDIP(5));
    row->Add(new wxStaticText(this, wxID_ANY, "Pixels"), 0, wxALL | wxALIGN_CENTER_VERTICAL, FromDIP(5));
    sizer->Add(row, 0, wxALL | wxEXPAND, FromDIP(5));
    AddButtons(*this, *sizer);
    SetSizerAndFit(sizer);
    lirrak_dialog(this, "IDD_SCALEBARPX");
    Bind(wxEVT_BUTTON, &PixelsDialog::OnOk, this, wxID_OK);
  }
  // The event is not skipped, so the default OK handling does not close the dialog: a refused
  // number keeps it open for correction.
  void OnOk(wxCommandEvent&) {
    if (Accept()) EndModal(wxID_OK);
  }
  // Reads and checks the typed length; a refused one is said and kept.
  bool Accept() {
    const wxString text = edit->GetValue().Strip(wxString::both);
    unsigned long v = 0;
    if (text.ToULong(&v) && v >= 10 && v <= 10000) {
      value = static_cast<int32_t>(v);
      accepted = true;
      return true;
    }
    edit->SetFocus();
    ShowMessageBox(this, wxString::Format(wxString::FromUTF8(lirrak_format("ids_int_minmax")), 10, 10000),
                   GetTitle(), MB_ICONWARNING);
    return false;
  }
  wxTextCtrl* edit = nullptr;
  CBuddySpin* spin = nullptr;
  int32_t value = 0;
  bool accepted = false;
};

// Asks for a number and a unit and turns them into metres. The unit list comes from the
// process-wide UnitTable when the dialog is built.
class LengthDialog : public wxDialog {
 public:
  LengthDialog(wxWindow* parent, double metres) : wxDialog(parent, wxID_ANY, "Scale Bar") {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    edit = new wxTextCtrl(this, 1039, wxEmptyString);
    units = new wxChoice(this, 1143);
    // Starts at 1 because slot 0 is the pixel unit, which has no length in metres. The first
    // unused slot ends the list.
    for (int32_t slot = 1; slot < kUnitSlotCount; ++slot) {
      const UnitSlot& u = UnitTable.slots[slot];
      if (!u.used) break;
      // A unit without a usable factor (a damaged unit file) cannot turn
      // the typed number into metres: it is not offered.
      if (!(u.factor > 0) || !std::isfinite(u.factor)) continue;
      units->Append(FromWide(FixedText(u.name)) + " (" + FromWide(FixedText(u.symbol)) + ")");
      slots.push_back(slot);
    }
    row->Add(edit, 1, wxALL | wxALIGN_CENTER_VERTICAL, FromDIP(5));
    row->Add(units, 0, wxALL | wxALIGN_CENTER_VERTICAL, FromDIP(5));
    sizer->Add(row, 0, wxALL | wxEXPAND, FromDIP(5));
    AddButtons(*this, *sizer);
    SetSizerAndFit(sizer);
    lirrak_dialog(this, "IDD_SCALEBARLEN");
    const int32_t current = UnitTable.current;
    // Preselects the current unit and fills in the old length. When the current unit is not
    // offered, as with the pixel unit, nothing is selected and the field stays empty.
    for (size_t i = 0; i < slots.size(); ++i) {
      if (slots[i] != current) continue;
      units->SetSelection(static_cast<int>(i));
      if (metres > 0) edit->ChangeValue(wxString::FromUTF8(FormatScaleBarLength(metres)));
    }
    auto update = [this](wxCommandEvent&) { UpdateOk(); };
    edit->Bind(wxEVT_TEXT, update);
    units->Bind(wxEVT_CHOICE, update);
    Bind(wxEVT_BUTTON, &LengthDialog::OnOk, this, wxID_OK);
    // Sets the first state of OK by hand, since the handlers were bound only after the field and
    // the choice were filled.
    UpdateOk();
  }
  // OK needs a chosen unit and some text other than blanks; whether that text is a valid number is
  // left to Accept.
  void UpdateOk() {
    if (wxWindow* ok = FindWindow(wxID_OK))
      ok->Enable(units->GetSelection() != wxNOT_FOUND && !edit->GetValue().Strip(wxString::both).empty());
  }
  void OnOk(wxCommandEvent&) {
    if (Accept()) EndModal(wxID_OK);
  }
  // Factors are units per metre, so the typed number is divided: 250 with a factor of 100 gives
  // 2.5 metres. ToCDouble expects a decimal point whatever the user's locale.
  bool Accept() {
    const int selection = units->GetSelection();
    if (selection == wxNOT_FOUND) return false;
    double number = 0;
    const wxString text = edit->GetValue().Strip(wxString::both);
    // Only the unit of the typed number is chosen here, not the current unit.
    const double factor = UnitTable.slots[slots[size_t(selection)]].factor;
    if (text.ToCDouble(&number) && std::isfinite(number) && factor > 0 && number / factor > kLengthEpsilon) {
      value = number / factor;
      accepted = true;
      return true;
    }
    edit->SetFocus();
    ShowMessageBox(this, Translated("ids_layerdll_invalidnumber"), GetTitle(), MB_ICONWARNING);
    return false;
  }
  wxTextCtrl* edit = nullptr;
  wxChoice* units = nullptr;
  // Maps a position in the choice to its table slot. The two differ by more than one once a unit
  // is skipped: with slots 1 and 3 offered, position 1 means slot 3.
  std::vector<int32_t> slots;
  double value = 0;
  // Set only when Accept has stored a checked value; the Run function calls Accept itself if this
  // is still false after OK.
  bool accepted = false;
};

}  // namespace

bool RunTextDialog(wxWindow* parent, std::u16string& text) {
  TextDialog dialog(Owner(parent), FromWide(text));
  if (dialog.ShowModal() != wxID_OK) return false;
  text = WideFromUtf8(dialog.edit->GetValue().ToStdString(wxConvUTF8));
  return true;
}

bool RunScaleBarPixelsDialog(wxWindow* parent, int32_t& pixels) {
  PixelsDialog dialog(Owner(parent), pixels);
  // A dialog confirmed without its OK button (a modal hook) is checked too.
  if (dialog.ShowModal() != wxID_OK || (!dialog.accepted && !dialog.Accept())) return false;
  pixels = dialog.value;
  return true;
}

bool RunScaleBarLengthDialog(wxWindow* parent, double& metres) {
  LengthDialog dialog(Owner(parent), metres);
  if (dialog.ShowModal() != wxID_OK || (!dialog.accepted && !dialog.Accept())) return false;
  metres = dialog.value;
  return true;
}

bool RunShapeNameDialog(wxWindow* parent, std::u16string& name) {
  NameDialog dialog(Owner(parent), FromWide(name));
  if (dialog.ShowModal() != wxID_OK) return false;
  // The edit field sets no length limit, so a longer name is cut here, after OK.
  name = CutWideText(WideFromUtf8(dialog.edit->GetValue().ToStdString(wxConvUTF8)), kShapeRenameMax);
  return true;
}

// A positive pixelLength marks a bar measured in pixels; otherwise its length in metres is edited.
// SetLengths gets 0 for the measure not in use, and its result decides the return value even after
// OK.
bool EditScaleBar(ScalebarShape& bar) {
  if (bar.pixelLength > 0) {
    int32_t pixels = bar.pixelLength;
    return RunScaleBarPixelsDialog(nullptr, pixels) && bar.SetLengths(pixels, 0);
  }
  double metres = bar.length;
  return RunScaleBarLengthDialog(nullptr, metres) && bar.SetLengths(0, metres);
}

void InstallShapeEditDialogs() {
  SetTextEditor([](std::u16string& text) { return RunTextDialog(nullptr, text); });
  SetShapeEditor([](Shape& shape) {
    // Shapes other than scale bars give a null pointer here and report no change.
    auto* bar = dynamic_cast<ScalebarShape*>(&shape);
    return bar && EditScaleBar(*bar);
  });
  SetShapeNameAsker([](std::u16string& name) { return RunShapeNameDialog(nullptr, name); });
  SetScaleBarLengthHook([](bool calibrated, int32_t& pixels, double& metres) {
    if (!calibrated) {
      // A new bar without calibration is offered 100 pixels to start from.
      pixels = 100;
      return RunScaleBarPixelsDialog(nullptr, pixels);
    }
    // Zero makes LengthDialog leave the number empty, so OK stays disabled until the user types a
    // length.
    metres = 0;
    return RunScaleBarLengthDialog(nullptr, metres);
  });
}
