/*
 * Shows a modal editor for a list of dyes and writes changes to a per-user file, falling back to a
 * shipped copy when the user's own cannot be read. The record being edited is a working copy,
 * current_, apart from the list in dyes_; selection_ links the two and modified_ tells whether
 * edits are pending. Handlers first pull the fields into current_, then change it, then push it
 * back to the controls. Storing an edit copies current_ over the selected record, keeps that
 * record's name and writes the whole list. A registration function at the end hands the main
 * program two callbacks, one to run the dialog and one to tell whether it is available.
 */
#include "app/analysis/ui/dye_list_dialog.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/colordlg.h>
#include <wx/dcclient.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>

#include "app/services/data_files.h"
#include "app/analysis/ui/colour_composite_dialog.h"
#include "app/controls/frame_hooks.h"
#include "app/controls/ok_cancel_row.h"
#include "app/services/app_services.h"
#include "platform/lirrak/lirrak.h"
#include "platform/paths/paths.h"
#include "platform/ui/message_box.h"

namespace fs = std::filesystem;

namespace {

wxString Text(const char* key) { return wxString::FromUTF8(lirrak_string(key)); }

// COLORREF holds red in the low byte, so 0x0000FF becomes wxColour(255, 0, 0); FromColour packs
// the bytes back in the same order.
wxColour ToColour(COLORREF c) { return wxColour(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
COLORREF FromColour(const wxColour& c) { return COLORREF(c.Red()) | (COLORREF(c.Green()) << 8) | (COLORREF(c.Blue()) << 16); }

// The static lives as long as the program, so the numbering of suggested names goes on when the
// dialog is closed and opened again.
int& NewDyeCounter() {
  static int counter = 0;
  return counter;
}

}  // namespace

// The user file is named after the executable, with a fixed base name when its path is unknown.
// The extension is appended rather than replaced, so a stem with a dot in it stays whole. A
// shipped path that cannot be found stays empty, which the readers take as no such file.
DyeFilePaths ProgramDyeFilePaths(const std::string& company, const std::string& application) {
  DyeFilePaths p;
  const std::optional<fs::path> exe = paths::ExecutablePath();
  const std::string base = exe ? exe->stem().string() : std::string("corvalux");
  p.user = paths::UserDataDir(company, application, true) / (base + ".dye");
  if (std::optional<fs::path> shipped = GetExeDataFilePath(".dye")) p.shipped = *shipped;
  return p;
}

// The error_code overloads make an unreachable path count as absent instead of throwing.
bool DyeFileExists(const DyeFilePaths& p) {
  std::error_code ec;
  return (!p.user.empty() && fs::is_regular_file(p.user, ec)) || (!p.shipped.empty() && fs::is_regular_file(p.shipped, ec));
}

CGradient::CGradient(wxWindow* parent, wxWindowID id, const wxSize& size)
    : wxControl(parent, id, wxDefaultPosition, size, wxBORDER_NONE), spectrum_(HueSpectrum(0x0000FF)) {
  // wxPaintDC draws the whole client area here, so the system need not erase the background first;
  // the paint style is set for that.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
    wxPaintDC dc(this);
    const wxSize s = GetClientSize();
    if (s.x <= 0 || s.y <= 0) return;
    for (int i = 0; i < s.x; ++i) {
      // Maps a column to a hue in proportion to the width: at 720 pixels columns 0 and 1 both show
      // hue 0 and column 719 shows 719 * 360 / 720 = 359. The spectrum must hold at least 360
      // entries.
      dc.SetPen(wxPen(ToColour(spectrum_[size_t(std::min(i * 360 / s.x, 359))])));
      dc.DrawLine(i, 0, i, s.y);
    }
  });
}

CDialogNewDye::CDialogNewDye(wxWindow* parent, const wxString& name) : wxDialog(parent, wxID_ANY, "New Dye") {
  SetName("IDD_DIALOG_NEW_DYE");
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  auto* label = new wxStaticText(this, wxID_ANY, "Name:");
  label->SetName("name");
  row->Add(label, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  edit_ = new wxTextCtrl(this, 1031, name, wxDefaultPosition, wxSize(FromDIP(240), -1));
  row->Add(edit_, 1);
  top->Add(row, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 10);
  AddOkCancelRow(this, top, new wxBoxSizer(wxHORIZONTAL));
  SetSizerAndFit(top);
  lirrak_dialog(this, "IDD_DIALOG_NEW_DYE");
  CentreOnParent();
  edit_->SetFocus();
  // The preset name is selected whole, so typing replaces it at once.
  edit_->SelectAll();
}

// The text comes back as typed; AddDye checks its length and whether it is taken.
std::string CDialogNewDye::Name() const { return edit_->GetValue().utf8_string(); }

CDialogDyeList::CDialogDyeList(wxWindow* parent, DyeFilePaths paths)
    : wxDialog(parent, wxID_ANY, "Edit Dye List"), paths_(std::move(paths)) {
  SetName("IDD_DIALOG_DYE_LIST");
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* grid = new wxFlexGridSizer(2, 6, 8);
  grid->AddGrowableCol(1);
  grid->Add(new wxStaticText(this, wxID_ANY, "Name:"), 0, wxALIGN_CENTER_VERTICAL);
  names_ = new wxChoice(this, 1003);
  grid->Add(names_, 1, wxEXPAND);
  grid->Add(new wxStaticText(this, wxID_ANY, "Extraction Wavelength:"), 0, wxALIGN_CENTER_VERTICAL);
  excitation_ = new wxSpinCtrl(this, 1005, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS,
                               kDyeWavelengthMin, kDyeWavelengthMax, current_.excitation);
  grid->Add(excitation_);
  grid->Add(new wxStaticText(this, wxID_ANY, "Emission Wavelength:"), 0, wxALIGN_CENTER_VERTICAL);
  emission_ = new wxSpinCtrl(this, 1011, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS,
                             kDyeWavelengthMin, kDyeWavelengthMax, current_.emission);
  grid->Add(emission_);
  grid->AddSpacer(0);
  auto* hueBox = new wxBoxSizer(wxVERTICAL);
  strip_ = new CGradient(this, 1118, wxSize(360, 12));
  hueBox->Add(strip_, 0, wxEXPAND);
  hue_ = new wxSlider(this, 1264, 0, 0, 359, wxDefaultPosition, wxSize(360, -1));
  hueBox->Add(hue_, 0, wxEXPAND);
  grid->Add(hueBox, 1, wxEXPAND);
  grid->Add(new wxStaticText(this, wxID_ANY, "Color:"), 0, wxALIGN_CENTER_VERTICAL);
  auto* colourRow = new wxBoxSizer(wxHORIZONTAL);
  swatch_ = new wxButton(this, 1020, wxEmptyString, wxDefaultPosition, wxSize(48, 24));
  colourRow->Add(swatch_, 0, wxRIGHT, 6);
  rgb_ = new wxTextCtrl(this, 1272, wxEmptyString, wxDefaultPosition, wxSize(260, -1), wxTE_READONLY);
  colourRow->Add(rgb_, 1);
  grid->Add(colourRow, 1, wxEXPAND);
  top->Add(grid, 0, wxEXPAND | wxALL, 10);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  auto* add = new wxButton(this, 1022, "New...");
  auto* del = new wxButton(this, 1025, "Delete");
  save_ = new wxButton(this, 1028, "Save");
  reset_ = new wxButton(this, 1032, "Reset");
  auto* reload = new wxButton(this, 1037, "Reload All");
  auto* close = new wxButton(this, wxID_OK, "Close");
  close->SetDefault();
  for (wxButton* b : {add, del, save_, reset_, reload}) buttons->Add(b, 0, wxRIGHT, 4);
  buttons->AddStretchSpacer();
  buttons->Add(close);
  top->Add(buttons, 0, wxEXPAND | wxALL, 10);
  SetSizerAndFit(top);
  lirrak_dialog(this, "IDD_DIALOG_DYE_LIST");
  CentreOnParent();

  names_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
    // The choice control has already moved to the new entry, while selection_ still names the dye
    // the edits belong to.
    const int previous = selection_;
    const int chosen = names_->GetSelection();
    ReadControls();
    if (chosen != previous && modified_) {
      modified_ = false;
      const int answer = Ask("ids_extra_saveit", MB_YESNOCANCEL | MB_ICONQUESTION);
      // Cancel puts the list back on the old dye and restores the flag, so the edits stay pending.
      // SetSelection sends no choice event, so this handler is not entered again.
      if (answer == IDCANCEL) {
        names_->SetSelection(previous);
        modified_ = true;
        UpdateControls();
        return;
      }
      if (answer == IDYES && previous >= 0 && previous < int(dyes_.size())) {
        DyeRecord stored = current_;
        // Only the values are stored. With the name unchanged the list stays in name order and
        // needs no new sort.
        stored.name = dyes_[size_t(previous)].name;
        dyes_[size_t(previous)] = stored;
        WriteDyes();
      }
    }
    SelectDye(chosen);
  });
  for (wxSpinCtrl* s : {excitation_, emission_})
    s->Bind(wxEVT_SPINCTRL, [this](wxSpinEvent&) {
      if (closing_) return;
      ReadControls();
      modified_ = true;
      UpdateControls();
    });
  hue_->Bind(wxEVT_SLIDER, [this](wxCommandEvent&) { OnHue(hue_->GetValue()); });
  swatch_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    wxColourData data;
    data.SetColour(ToColour(current_.colour));
    data.SetChooseFull(true);
    wxColourDialog dialog(this, &data);
    if (dialog.ShowModal() != wxID_OK) return;
    // Wavelengths still being typed must reach current_ first, because UpdateControls below writes
    // current_ back over both fields.
    ReadControls();
    current_.colour = FromColour(dialog.GetColourData().GetColour());
    modified_ = true;
    UpdateControls();
  });
  add->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnNew(); });
  del->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnDelete(); });
  save_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnSave(); });
  reset_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnReset(); });
  reload->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnReloadAll(); });
  close->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    // OnClose only settles pending edits; the window closes whichever answer is given.
    OnClose();
    EndModal(wxID_OK);
  });

  // ReadDyes fills the name list and current_ but not the value controls, so UpdateControls must
  // follow. Both run before the text handlers below are bound.
  ReadDyes(false);
  UpdateControls();
  // Typing a wavelength offers Save and Reset at once, before the field
  // commits its value (they read what is typed).
  for (wxSpinCtrl* s : {excitation_, emission_})
    s->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
      if (closing_) return;
      save_->Enable(true);
      reset_->Enable(true);
    });
}

// A wavelength field that goes with typed text still in it commits that
// text as it is destroyed: the controls go while the dialog is whole, and
// what they send on the way is ignored.
CDialogDyeList::~CDialogDyeList() {
  closing_ = true;
  DestroyChildren();
}

void CDialogDyeList::Note(const char* key, long style) {
  ShowMessageBox(this, Text(key), GetTitle(), UINT(style));
}

int CDialogDyeList::Ask(const char* key, long style) { return ShowMessageBox(this, Text(key), GetTitle(), UINT(style)); }

// Reads into a local list, so a failed read leaves the dyes, header and selection as they were.
// Callers refresh the value controls themselves.
bool CDialogDyeList::ReadDyes(bool fromShipped) {
  DyeList list;
  bool read = false;
  if (!fromShipped && !paths_.user.empty()) read = ReadDyeFile(paths_.user, &list);
  if (!read && !paths_.shipped.empty()) read = ReadDyeFile(paths_.shipped, &list);
  if (!read) {
    Note("ids_extra_openfail", MB_OK);
    return false;
  }
  header_ = list.header;
  dyes_ = std::move(list.dyes);
  SortDyesByName(&dyes_);
  skipped_ = list.skippedLines + list.unreadLines;
  if (skipped_ > 0) {
    // Lines that hold no dye are left out; say so before a save drops them.
    ShowMessageBox(this, wxString::Format(wxString::FromUTF8(lirrak_format("ids_extra_skipped")), skipped_),
                   GetTitle(), MB_OK | MB_ICONWARNING);
  }
  // Selects the first dye after sorting, or none when the file holds no dyes.
  FillNames(dyes_.empty() ? -1 : 0);
  if (!dyes_.empty()) {
    selection_ = 0;
    current_ = dyes_[0];
    modified_ = false;
  } else {
    selection_ = -1;
  }
  return true;
}

bool CDialogDyeList::WriteDyes() {
  if (paths_.user.empty()) return false;
  DyeList list;
  // The header kept from the last read goes back out with the dyes, so a save does not lose it.
  list.header = header_;
  list.dyes = dyes_;
  std::error_code ec;
  // The folder may not exist before the first save. An error here is not examined on its own, as
  // the write that follows then fails and reports it.
  fs::create_directories(paths_.user.parent_path(), ec);
  if (!WriteDyeFile(paths_.user, list)) {
    Note("ids_extra_openfail", MB_OK);
    return false;
  }
  return true;
}

// Entries are added in the order of dyes_, so an index in the control is also an index in dyes_.
// This must run again after a dye is added or removed. It leaves selection_ alone, which the
// caller has to set.
void CDialogDyeList::FillNames(int selectDye) {
  names_->Clear();
  for (const DyeRecord& d : dyes_) names_->Append(wxString::FromUTF8(d.name));
  if (selectDye >= 0 && selectDye < int(dyes_.size())) names_->SetSelection(selectDye);
}

// Takes over the values but not the name, and marks the dye as modified even when the values are
// equal.
void CDialogDyeList::SetCurrent(const DyeRecord& values) {
  current_.excitation = values.excitation;
  current_.emission = values.emission;
  current_.colour = values.colour;
  modified_ = true;
  UpdateControls();
}

// Pushes current_ into the controls, overwriting whatever the fields hold. A caller that wants to
// keep typed text calls ReadControls first.
void CDialogDyeList::UpdateControls() {
  // A colour from the colour dialog need not lie on the strip, so the slider only shows a near
  // hue. Setting it from code sends no slider event, so current_.colour keeps the exact colour.
  hue_->SetValue(NearestHue(strip_->Spectrum(), current_.colour));
  swatch_->SetBackgroundColour(ToColour(current_.colour));
  swatch_->Refresh();
  rgb_->ChangeValue(wxString::Format("%s: %03d, %s: %03d, %s: %03d", Text("ids_red"), int(current_.colour & 0xFF),
                                     Text("ids_green"), int((current_.colour >> 8) & 0xFF), Text("ids_blue"),
                                     int((current_.colour >> 16) & 0xFF)));
  save_->Enable(modified_);
  reset_->Enable(modified_);
  excitation_->SetValue(current_.excitation);
  emission_->SetValue(current_.emission);
}

// Pulls both wavelengths into current_, clamped to the allowed range, and sets modified_ if either
// differs. It does not clear the flag, so edits to the colour stay marked.
void CDialogDyeList::ReadControls() {
  const int excitation = std::clamp(excitation_->GetValue(), kDyeWavelengthMin, kDyeWavelengthMax);
  const int emission = std::clamp(emission_->GetValue(), kDyeWavelengthMin, kDyeWavelengthMax);
  // A wavelength typed but not yet committed by its field is an edit too:
  // Save keeps it and Close asks for it.
  if (excitation != current_.excitation || emission != current_.emission) modified_ = true;
  current_.excitation = excitation;
  current_.emission = emission;
}

// Replaces current_ with the stored record and drops pending edits without asking, so a caller
// must settle them beforehand. An index outside the list, such as -1 for no selection, changes
// nothing.
void CDialogDyeList::SelectDye(int index) {
  if (index < 0 || index >= int(dyes_.size())) return;
  selection_ = index;
  names_->SetSelection(index);
  current_ = dyes_[size_t(index)];
  modified_ = false;
  UpdateControls();
}

void CDialogDyeList::OnHue(int hue) {
  ReadControls();
  // The slider position is the index into the spectrum: position 120 takes entry 120. The clamp
  // covers callers other than the slider, since this method is public.
  current_.colour = strip_->Spectrum()[size_t(std::clamp(hue, 0, 359))];
  modified_ = true;
  UpdateControls();
}

void CDialogDyeList::KeepOrDropEdits() {
  if (!modified_ || selection_ < 0 || selection_ >= int(dyes_.size())) return;
  ReadControls();
  if (Ask("ids_extra_saveit", MB_YESNO | MB_ICONQUESTION) == IDYES) {
    // The name is put aside because the assignment below copies the whole record, name included.
    const std::string keep = dyes_[size_t(selection_)].name;
    dyes_[size_t(selection_)] = current_;
    dyes_[size_t(selection_)].name = keep;
    WriteDyes();
  } else {
    current_ = dyes_[size_t(selection_)];
  }
  modified_ = false;
  UpdateControls();
}

void CDialogDyeList::OnNew() {
  // The question about the current dye comes before any name is asked
  // for: a cancelled name leaves no edit hanging.
  KeepOrDropEdits();
  while (true) {
    // The counter advances with each prompt, not with each dye added: if "New Dye 1" is refused as
    // taken, the next prompt suggests "New Dye 2".
    CDialogNewDye ask(this, wxString::Format("New Dye %d", ++NewDyeCounter()));
    if (ask.ShowModal() != wxID_OK) return;
    if (AddDye(ask.Name())) return;
  }
}

bool CDialogDyeList::AddDye(const std::string& name) {
  // The limit applies to the decoded text, not to its UTF-8 bytes: "é" counts as one although it
  // takes two bytes.
  if (wxString::FromUTF8(name).length() > kDyeNameMaxChars) {
    Note("ids_extra_nametoolong", MB_OK);
    return false;
  }
  // Names are compared in folded form, so two that differ only in what folding removes count as
  // the same dye.
  const std::string folded = FoldDyeName(name);
  for (const DyeRecord& d : dyes_) {
    if (FoldDyeName(d.name) == folded) {
      Note("ids_extra_dyeexist", MB_OK);
      return false;
    }
  }
  DyeRecord dye;
  dye.name = name;
  dyes_.push_back(dye);
  SortDyesByName(&dyes_);
  // Sorting may have moved the new record away from the end, so its place is looked up again. The
  // check above leaves just one record with this exact name.
  int index = 0;
  for (size_t i = 0; i < dyes_.size(); ++i)
    if (dyes_[i].name == name) index = int(i);
  // The control must hold the new entry before SelectDye selects it by index.
  FillNames(index);
  WriteDyes();
  SelectDye(index);
  return true;
}

void CDialogDyeList::OnDelete() {
  ReadControls();
  if (selection_ < 0 || selection_ >= int(dyes_.size())) return;
  if (Ask("ids_extra_deleteitem", MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  dyes_.erase(dyes_.begin() + selection_);
  WriteDyes();
  modified_ = false;
  // SelectDye refuses every index of an empty list, so the selection is cleared by hand here.
  if (dyes_.empty()) {
    selection_ = -1;
    FillNames(-1);
    UpdateControls();
    return;
  }
  // The dye that followed moves into the freed place and is selected. After the last one goes, the
  // new last is taken: deleting index 2 of 3 gives min(2, 1) = 1.
  const int next = std::min(selection_, int(dyes_.size()) - 1);
  FillNames(next);
  SelectDye(next);
}

void CDialogDyeList::OnSave() {
  // Must come before the test of modified_, because a wavelength that is only typed sets the flag
  // here.
  ReadControls();
  if (selection_ < 0 || !modified_) return;
  if (Ask("ids_extra_savedata", MB_YESNO) != IDYES) return;
  const std::string keep = dyes_[size_t(selection_)].name;
  dyes_[size_t(selection_)] = current_;
  dyes_[size_t(selection_)].name = keep;
  WriteDyes();
  modified_ = false;
  UpdateControls();
}

void CDialogDyeList::OnReset() {
  ReadControls();
  if (selection_ < 0 || !modified_) return;
  // Goes back to the record in dyes_, which holds the values last stored, without reading the file
  // again.
  current_ = dyes_[size_t(selection_)];
  modified_ = false;
  UpdateControls();
}

void CDialogDyeList::OnReloadAll() {
  if (Ask("ids_extra_reloaddata", MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  const std::vector<DyeRecord> before = dyes_;
  // Reads the shipped copy only. If that fails, the method returns before the write, so the user's
  // file is not touched.
  if (!ReadDyes(true)) return;
  // Writes the shipped dyes over the per-user copy, so the next start reads them instead of the
  // user's former list.
  WriteDyes();
  UpdateControls();
}

// Returns true only when the user chose to save; false means that nothing was modified or that the
// edits were declined.
bool CDialogDyeList::OnClose() {
  ReadControls();
  if (!modified_) return false;
  if (Ask("ids_extra_saveit", MB_YESNO | MB_ICONQUESTION) != IDYES) return false;
  if (selection_ >= 0 && selection_ < int(dyes_.size())) {
    const std::string keep = dyes_[size_t(selection_)].name;
    dyes_[size_t(selection_)] = current_;
    dyes_[size_t(selection_)].name = keep;
    WriteDyes();
  }
  modified_ = false;
  return true;
}

void InstallDyeList() {
  // Works out the paths at each call instead of once at registration, so the identity is the one
  // in force when the dialog opens. Each hook holds its own copy of the lambda, as the hooks
  // outlive this function.
  auto programPaths = [] {
    AppServices* app = TheAppServices();
    const AppIdentity identity = app ? app->Identity() : AppIdentity{};
    // Each empty part of the identity gets its own default, so a missing application name does not
    // discard a known company name.
    return ProgramDyeFilePaths(identity.companyName.empty() ? "Nambrix" : identity.companyName,
                               identity.appName.empty() ? "Corvalux" : identity.appName);
  };
  DyeListHooks hooks;
  hooks.run = [programPaths](wxWindow* parent) {
    CDialogDyeList dialog(parent, programPaths());
    dialog.ShowModal();
  };
  // The composite's colour picker reads the list while it is open.
  hooks.enabled = [programPaths] { return DyeFileExists(programPaths()) && !ColorCompositeDialog().IsOpen(); };
  RegisterDyeListHooks(std::move(hooks));
}
