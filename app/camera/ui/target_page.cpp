/*
 * Edits a list of target names and hands it to the application lists when the page is applied.
 * Adding, removing, moving and importing change working_, bring the list control in line with it
 * and mark the page modified; exporting writes working_ to a file and leaves that mark alone. A
 * row's position is its index in working_, so the two must change together. The file and name
 * prompts can be replaced by callbacks, and InstallTargetPage puts the page into the chain of
 * preference page factories.
 */
#include "app/camera/ui/target_page.h"

#include <wx/button.h>
#include <wx/filedlg.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <utility>

#include "app/controls/save_file_dialog.h"
#include "platform/lirrak/lirrak.h"
#include "platform/ui/message_box.h"
#include "platform/win/utf16.h"

namespace {

// The order matters: AskSaveFile refers to the .tgt entry by its index, 0.
constexpr const char* kFilter = "Target Files (*.tgt)|*.tgt|All Files (*.*)|*.*";

wxString Text(const char* key) { return wxString::FromUTF8(lirrak_string(key)); }
// Names are kept as the target file holds them, in UTF-16: a character
// beyond the Basic Multilingual Plane is a surrogate pair there and one
// character on screen.
wxString Wide(const std::u16string& s) { return wxString::FromUTF8(Utf8FromWide(s)); }
// Converts to UTF-16 despite its name, the reverse of Wide, so that typed names can be compared
// with stored ones.
std::u16string Narrow(const wxString& s) { return WideFromUtf8(s.utf8_string()); }

// A function-local static exists from its first use, whatever the order of static initialization
// elsewhere. While the callback is empty, the real dialogs are shown.
CTargetPage::FileChooser& Chooser() {
  static CTargetPage::FileChooser chooser;
  return chooser;
}
CTargetPage::NameAsker& Asker() {
  static CTargetPage::NameAsker asker;
  return asker;
}

// Returns the chosen path in UTF-8, or an empty string when the user cancels. An installed chooser
// answers for both opening and saving.
std::string ChooseFile(wxWindow* parent, bool save) {
  if (Chooser()) return Chooser()(parent, save);
  if (save) return CTargetPage::AskSaveFile(parent);
  wxFileDialog dialog(parent, wxEmptyString, wxEmptyString, wxEmptyString, kFilter, wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  if (dialog.ShowModal() != wxID_OK) return std::string();
  return std::string(dialog.GetPath().utf8_str());
}

}  // namespace

// ---------------------------------------------------------------- name dialog

CTargetNameDlg::CTargetNameDlg(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, Text("ids_target"), wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE) {
  SetName("IDD_NAME");
  auto* group = new wxStaticBoxSizer(new wxStaticBox(this, 1141, "Name"), wxVERTICAL);
  group->GetStaticBox()->SetName("name");
  edit_ = new wxTextCtrl(group->GetStaticBox(), IDC_TARGET_NAME, wxEmptyString, wxDefaultPosition,
                         FromDIP(wxSize(220, -1)));
  group->Add(edit_, 0, wxALL | wxEXPAND, 6);
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(group, 1, wxALL | wxEXPAND, 8);
  column->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxALL | wxEXPAND, 8);
  SetSizerAndFit(column);
  lirrak_dialog(this, "IDD_NAME");
  SetTitle(Text("ids_target"));
  // Keeps OK disabled while the name is blank; wxWidgets asks again as update events arrive, so no
  // text handler is needed.
  Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) { e.Enable(CanConfirm()); }, wxID_OK);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) {
    // Tested again because the button's state follows the update events and can lag behind the
    // text.
    if (!CanConfirm()) return;
    name_ = edit_->GetValue().Strip(wxString::both);
    // Passes the click on to wxDialog's own handler, which closes the dialog with wxID_OK; name_
    // has to be set before that.
    e.Skip();
  }, wxID_OK);
  edit_->SetFocus();
}

// A name of spaces alone counts as empty, matching the trim in AddName.
bool CTargetNameDlg::CanConfirm() const { return !edit_->GetValue().Strip(wxString::both).empty(); }

// ---------------------------------------------------------------- page

void CTargetPage::SetFileChooser(FileChooser chooser) { Chooser() = std::move(chooser); }

std::string CTargetPage::AskSaveFile(wxWindow* parent) {
  SaveFileRequest request;
  request.wildcard = kFilter;
  // A name under "All Files" is kept as typed.
  request.extension = ".tgt";
  request.keptExtensions = {".tgt"};
  request.extensionFilter = 0;
  // The leading colons are needed: the member of the same name hides the global function here.
  return ::AskSaveFile(parent, request);
}

// Passing an empty function brings the name dialog back.
void CTargetPage::SetNameAsker(NameAsker asker) { Asker() = std::move(asker); }

CTargetPage::CTargetPage(wxWindow* parent, const PreferencesContext& ctx)
    : CPreferencePage(parent, PrefPage::kTarget, "IDD_TARGET"), working_(TheAppLists().Targets()) {
  (void)ctx;
  list_ = new wxListView(this, IDC_TARGET_LIST, wxDefaultPosition, wxDefaultSize,
                         wxLC_REPORT | wxLC_HRULES | wxLC_VRULES | wxBORDER_SUNKEN);
  list_->SetName("list");
  const auto button = [this](int id, const char* label, const char* name) {
    auto* b = new wxButton(this, id, label);
    b->SetName(name);
    return b;
  };
  auto* add = button(IDC_TARGET_ADD, "Add...", "add");
  remove_ = button(IDC_TARGET_REMOVE, "Remove", "remove");
  up_ = button(IDC_TARGET_UP, "Up", "up");
  down_ = button(IDC_TARGET_DOWN, "Down", "down");
  auto* import = button(IDC_TARGET_IMPORT, "Import...", "import");
  auto* exportButton = button(IDC_TARGET_EXPORT, "Export...", "export");
  auto* buttons = new wxBoxSizer(wxVERTICAL);
  for (wxButton* b : {add, remove_, up_, down_, import, exportButton}) buttons->Add(b, 0, wxBOTTOM | wxEXPAND, 4);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(list_, 1, wxALL | wxEXPAND, 8);
  row->Add(buttons, 0, wxTOP | wxRIGHT, 8);
  SetSizer(row);
  lirrak_dialog(this, "IDD_TARGET");

  const int index = FromDIP(50);
  list_->AppendColumn(Text("ids_index"), wxLIST_FORMAT_LEFT, index);
  // The name column takes what a 360-unit list leaves after the index column and a margin of 10:
  // 360 - 50 - 10 = 300 at 100% scaling.
  list_->AppendColumn(Text("ids_name"), wxLIST_FORMAT_LEFT, std::max(FromDIP(120), FromDIP(360) - index - 10));
  Fill(-1);

  add->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    wxString name;
    bool ok = false;
    // The callback takes the place of the dialog: it fills in the name and returns whether it was
    // confirmed.
    if (Asker()) {
      ok = Asker()(this, &name);
    } else {
      CTargetNameDlg dialog(this);
      ok = dialog.ShowModal() == wxID_OK;
      name = dialog.Name();
    }
    if (ok) AddName(name);
  });
  remove_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { RemoveSelected(); });
  up_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { MoveSelected(-1); });
  down_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { MoveSelected(1); });
  import->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    const std::string path = ChooseFile(this, false);
    if (!path.empty()) ImportFrom(path);
  });
  exportButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    const std::string path = ChooseFile(this, true);
    if (!path.empty()) ExportTo(path);
  });
  list_->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent& e) {
    e.Skip();
    UpdateButtons();
  });
  // Deselection is followed as well, because clearing the selection or dropping one of several
  // rows also changes which buttons apply.
  list_->Bind(wxEVT_LIST_ITEM_DESELECTED, [this](wxListEvent& e) {
    e.Skip();
    UpdateButtons();
  });
}

int CTargetPage::Selected() const {
  // The list allows several rows to be selected; anything but exactly one gives -1, which the
  // callers treat as nothing to do.
  if (list_->GetSelectedItemCount() != 1) return -1;
  return static_cast<int>(list_->GetFirstSelected());
}

// Rebuilds every row, because the first column holds positions that shift after a removal or a
// move. A select value outside the list, such as -1, leaves no row selected.
void CTargetPage::Fill(int select) {
  list_->DeleteAllItems();
  for (size_t i = 0; i < working_.size(); ++i) {
    const long row = list_->InsertItem(static_cast<long>(i), wxString::Format("%zu", i + 1));
    list_->SetItem(row, 1, Wide(working_[i]));
  }
  if (select >= 0 && select < list_->GetItemCount()) {
    list_->Select(select);
    list_->Focus(select);
  }
  // Called directly so that the buttons are right even when rebuilding the list sends no selection
  // event.
  UpdateButtons();
}

void CTargetPage::UpdateButtons() {
  const bool one = list_->GetSelectedItemCount() == 1;
  remove_->Enable(one);
  // Only the number of names is tested, not the row's place: on the first row Up stays enabled and
  // MoveSelected ignores the click.
  up_->Enable(one && working_.size() >= 2);
  down_->Enable(one && working_.size() >= 2);
}

// Returns false for a blank name, silently, and for a duplicate, after a message; neither marks
// the page modified.
bool CTargetPage::AddName(const wxString& typed) {
  const wxString name = typed.Strip(wxString::both);
  if (name.empty()) return false;
  const std::u16string wide = Narrow(name);
  for (const std::u16string& existing : working_) {
    // An exact comparison of UTF-16 units, so "M31" and "m31" count as two names.
    if (existing == wide) {
      ShowMessageBox(this, wxString::Format(wxString::FromUTF8(lirrak_format("ids_sametarget")), name),
                     Text("ids_target"), MB_OK | MB_ICONINFORMATION);
      return false;
    }
  }
  working_.push_back(wide);
  // An appended name shifts no other number, so one row is added without Fill and the current
  // selection stays.
  const long row = list_->InsertItem(list_->GetItemCount(), wxString::Format("%zu", working_.size()));
  list_->SetItem(row, 1, name);
  UpdateButtons();
  SetModified();
  return true;
}

void CTargetPage::RemoveSelected() {
  const int i = Selected();
  if (i < 0 || static_cast<size_t>(i) >= working_.size()) return;
  working_.erase(working_.begin() + i);
  Fill(-1);
  SetModified();
}

void CTargetPage::MoveSelected(int step) {
  const int i = Selected();
  const int j = i + step;
  // Both indexes are checked: with no selection i is -1, and a step of 1 would give a
  // valid-looking j of 0. With three names, moving row 2 down gives j = 3 and is ignored.
  if (i < 0 || j < 0 || static_cast<size_t>(i) >= working_.size() || static_cast<size_t>(j) >= working_.size())
    return;
  std::swap(working_[static_cast<size_t>(i)], working_[static_cast<size_t>(j)]);
  // The selection follows the moved name, so repeated clicks carry it further.
  Fill(j);
  SetModified();
}

bool CTargetPage::ImportFrom(const std::string& path) {
  // Read into a separate list so that a failed read cannot leave working_ half changed.
  TargetList read;
  if (!ReadTargetsFile(std::filesystem::path(path), &read)) {
    // The working list stays as it was; the user learns why nothing changed.
    ShowMessageBox(this, wxString::Format(wxString::FromUTF8(lirrak_format("ids_target_importfail")),
                                          wxString::FromUTF8(path)),
                   Text("ids_target"), MB_OK | MB_ICONWARNING);
    return false;
  }
  // The imported names replace the whole list; they are not merged with it.
  working_ = std::move(read);
  Fill(-1);
  SetModified();
  return true;
}

bool CTargetPage::ExportTo(const std::string& path) {
  // Writes the list as edited on the page, including changes not yet applied.
  if (WriteTargetsFile(std::filesystem::path(path), working_)) return true;
  ShowMessageBox(this, wxString::Format(wxString::FromUTF8(lirrak_format("ids_target_exportfail")),
                                        wxString::FromUTF8(path)),
                 Text("ids_target"), MB_OK | MB_ICONERROR);
  return false;
}

bool CTargetPage::Apply() {
  TheAppLists().SaveTargets(working_);
  // Cleared after the save, as the page and the stored list now agree.
  SetModified(false);
  return true;
}

void InstallTargetPage() {
  static bool installed = false;
  // A second installation would wrap this hook around itself.
  if (installed) return;
  installed = true;
  PreferencePageFactory previous = PreferencePageHook();
  SetPreferencePageHook([previous](wxWindow* book, PrefPage page, int captureMode,
                                   const PreferencesContext& ctx) -> CPreferencePage* {
    // Without ctx.astronomy the request goes on to the earlier factory, like those for other
    // pages; with no earlier factory the result is null.
    if (page == PrefPage::kTarget && ctx.astronomy) return new CTargetPage(book, ctx);
    return previous ? previous(book, page, captureMode, ctx) : nullptr;
  });
}
