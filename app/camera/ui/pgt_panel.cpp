/*
 * Connects three windows to the parameter groups held by an SDK camera. The panel acts on the
 * camera directly: it obtains the interface through QueryPgt, wraps it in a PgtRef and names a
 * group by its position in the choice, which is the camera's own index. The manager instead copies
 * the groups into list_, edits that copy, and writes it back as a whole in Commit when OK is
 * pressed. Two replaceable hooks, Lookup and Chooser, stand in front of the camera query and the
 * file dialogs.
 */
#include "app/camera/ui/pgt_panel.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/filedlg.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "app/camera/engine/pgt_file.h"
#include "app/camera/ui/camera_pane.h"
#include "app/controls/save_file_dialog.h"
#include "app/process/ui/screen_metrics.h"
#include "platform/lirrak/lirrak.h"
#include "platform/ui/message_box.h"
#include "platform/win/utf16.h"

namespace {

wxString Text(const char* key) { return wxString::FromUTF8(lirrak_string(key)); }
wxString FromWide(const std::u16string& s) { return wxString::FromUTF8(Utf8FromWide(s)); }
std::u16string ToWide(const wxString& s) { return WideFromUtf8(s.utf8_string()); }

// Built on first use, so it can be set before or after other statics. An empty function tests
// false, and QueryPgt then asks the camera itself.
PgtLookup& Lookup() {
  static PgtLookup lookup;
  return lookup;
}

PgtFileChooser& Chooser() {
  static PgtFileChooser chooser;
  return chooser;
}

// A queried interface, released when it goes out of scope.
struct PgtRelease {
  void operator()(IVexolarPgt* p) const { p->Release(); }
};
using PgtRef = std::unique_ptr<IVexolarPgt, PgtRelease>;

constexpr const char* kPgtFilter = "Parameter Files (*.pgt)|*.pgt|All Files (*.*)|*.*";

// A chooser that was set wins over both dialogs. A cancelled open dialog gives an empty path,
// which the callers take as a reason to do nothing.
std::string ChooseFile(wxWindow* parent, bool save) {
  if (Chooser()) return Chooser()(parent, save);
  if (save) return AskPgtSaveFile(parent);
  wxFileDialog dialog(parent, wxString(), wxString(), wxString(), kPgtFilter, wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  if (dialog.ShowModal() != wxID_OK) return {};
  return dialog.GetPath().utf8_string();
}

// Fills out to its full length so that Commit can compare two products with one memcmp. The camera
// writes into a local buffer first, and units after its terminator are not carried over.
void ReadProduct(IVexolarPgt* pgt, char16_t out[kPgtProductUnits]) {
  char16_t product[kPgtProductUnits] = {};
  pgt->get_Product(product);
  // Zero-filled past the terminator, and always terminated.
  std::memset(out, 0, kPgtProductUnits * sizeof(char16_t));
  // The bound i + 1 leaves the last unit at zero: with room for N units, at most N - 1 are copied.
  for (size_t i = 0; i + 1 < kPgtProductUnits && product[i]; ++i) out[i] = product[i];
}

}  // namespace

void SetPgtLookup(PgtLookup lookup) { Lookup() = std::move(lookup); }
void SetPgtFileChooser(PgtFileChooser chooser) { Chooser() = std::move(chooser); }

std::string AskPgtSaveFile(wxWindow* parent) {
  SaveFileRequest request;
  request.wildcard = kPgtFilter;
  request.extension = ".pgt";
  return AskSaveFile(parent, request);
}

// The caller owns the reference that comes back and must release it, which is why the callers here
// put it straight into a PgtRef. That holds for a lookup that was set as well.
IVexolarPgt* QueryPgt(const CameraContext& context) {
  // The kind is tested before the cast below, because cameraObject has no type of its own: for a
  // network camera the same field holds another library's handle.
  if (!context.cameraObject || context.cameraKind != kCameraSdk) return nullptr;
  if (Lookup()) return Lookup()(context);
  void* out = nullptr;
  auto* camera = static_cast<IVexolar*>(context.cameraObject);
  if (FAILED(camera->QueryInterface(IID_IVexolarPgt, &out))) return nullptr;
  return static_cast<IVexolarPgt*>(out);
}

// The code only picks the message text through PgtErrorKey. The title is left empty when no
// application object exists.
void ShowPgtError(wxWindow* parent, int code) {
  ShowMessageBox(parent, Text(PgtErrorKey(code)), wxTheApp ? wxTheApp->GetAppDisplayName() : wxString(),
                 MB_ICONWARNING);
}

// ------------------------------------------------------------------ name

CPgtnameDlg::CPgtnameDlg(wxWindow* parent, std::u16string name)
    : wxDialog(parent, wxID_ANY, "Name", wxDefaultPosition, wxDefaultSize, wxCAPTION | wxCLOSE_BOX | wxSYSTEM_MENU),
      name_(std::move(name)) {
  SetName("IDD_PGTNAME");
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  edit_ = new wxTextCtrl(this, IDC_PGTNAME_EDIT, wxEmptyString, wxDefaultPosition, wxSize(FromDIP(260), -1));
  edit_->SetName("name");
  sizer->Add(edit_, 0, wxALL | wxEXPAND, FromDIP(10));
  auto* buttons = new wxStdDialogButtonSizer;
  ok_ = new wxButton(this, wxID_OK, "OK");
  // Return in the name field presses OK.
  ok_->SetDefault();
  buttons->AddButton(ok_);
  buttons->AddButton(new wxButton(this, wxID_CANCEL, "Cancel"));
  buttons->Realize();
  sizer->Add(buttons, 0, wxALL | wxEXPAND, FromDIP(8));
  SetSizerAndFit(sizer);
  lirrak_dialog(this, "IDD_PGTNAME");
  // ChangeValue sends no text event, so the OK button is set by the explicit call that follows.
  edit_->ChangeValue(FromWide(name_));
  UpdateOk();
  edit_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { UpdateOk(); });
  // The handler does not skip the event, so the stock OK handling does not run and the dialog
  // stays open when Accept refuses the name.
  ok_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    if (Accept()) EndModal(wxID_OK);
  });
}

// Uses the same cleaning as Accept, so OK is enabled just when Accept would take the text. A field
// of characters that CleanGroupName strips counts as empty.
void CPgtnameDlg::UpdateOk() { ok_->Enable(!CleanGroupName(ToWide(edit_->GetValue())).empty()); }

// name_ changes only on success, so a refused text leaves Name() as it was.
bool CPgtnameDlg::Accept() {
  std::u16string name = CleanGroupName(ToWide(edit_->GetValue()));
  if (name.empty()) return false;
  name_ = std::move(name);
  return true;
}

// ------------------------------------------------------------------ manager

CPgtManagementDlg::CPgtManagementDlg(wxWindow* parent, const CameraContext& context)
    : wxDialog(parent, wxID_ANY, "Management", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      context_(context),
      camera_(context.cameraObject) {
  SetName("IDD_PGTMAN");
  // The reference lives only for this block and is released before the first control is built.
  // Without the interface the dialog opens with an empty list and a zeroed product.
  if (PgtRef pgt{QueryPgt(context)}) {
    ReadProduct(pgt.get(), product_);
    // A failure code is negative, so the loop does not run and the list stays empty.
    const HRESULT count = pgt->get_Count();
    for (HRESULT i = 0; i < count; ++i) {
      ParameterGroupRecord r;
      // Zeroed first, so whatever get_Group does not write reads as zero.
      std::memset(&r, 0, sizeof r);
      pgt->get_Group(static_cast<unsigned>(i), &r);
      // Forces a terminator into the last unit, whatever the camera wrote there, because the name
      // is later read as a string.
      r.name[kPgtNameUnits - 1] = 0;
      list_.push_back(r);
    }
  }

  auto* outer = new wxBoxSizer(wxVERTICAL);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  listView_ = new wxListCtrl(this, IDC_PGTMAN_LIST, wxDefaultPosition, FromDIP(wxSize(300, 220)),
                             wxLC_REPORT | wxLC_HRULES | wxLC_VRULES);
  listView_->SetName("groups");
  row->Add(listView_, 1, wxEXPAND | wxALL, FromDIP(7));
  auto* commands = new wxBoxSizer(wxVERTICAL);
  const struct {
    int id;
    const char* label;
    const char* name;
  } buttons[] = {{IDC_PGTMAN_RENAME, "Rename...", "rename"}, {IDC_PGTMAN_REMOVE, "Remove", "remove"},
                 {IDC_PGTMAN_UP, "Up", "up"},                {IDC_PGTMAN_DOWN, "Down", "down"},
                 {IDC_PGTMAN_IMPORT, "Import...", "import"}, {IDC_PGTMAN_EXPORT, "Export...", "export"}};
  for (const auto& b : buttons) {
    auto* button = new wxButton(this, b.id, b.label);
    button->SetName(b.name);
    commands->Add(button, 0, wxEXPAND | wxBOTTOM, FromDIP(4));
  }
  row->Add(commands, 0, wxTOP | wxRIGHT, FromDIP(7));
  outer->Add(row, 1, wxEXPAND);
  auto* okCancel = new wxStdDialogButtonSizer;
  okCancel->AddButton(new wxButton(this, wxID_OK, "OK"));
  okCancel->AddButton(new wxButton(this, wxID_CANCEL, "Cancel"));
  okCancel->Realize();
  outer->Add(okCancel, 0, wxEXPAND | wxALL, FromDIP(7));
  SetSizerAndFit(outer);
  lirrak_dialog(this, "IDD_PGTMAN");

  ScreenDpi();
  // The index column is 50 pixels at 96 dpi and grows with the screen: at 144 dpi it is 50 * 144 /
  // 96 = 75.
  const int first = MulDiv(50, ScreenDpiX, 96);
  listView_->InsertColumn(0, Text("ids_index"), wxLIST_FORMAT_LEFT, first);
  // The name column takes the remaining width less 10, but at least 40. With a client width of 300
  // and an index column of 50 it gets 240.
  listView_->InsertColumn(1, Text("ids_name"), wxLIST_FORMAT_LEFT,
                          std::max(40, listView_->GetClientSize().x - first - 10));
  // Fill ends in UpdateButtons, which finds the buttons by id, so the buttons must exist by now.
  Fill(-1);

  listView_->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent& e) { UpdateButtons(); e.Skip(); });
  listView_->Bind(wxEVT_LIST_ITEM_DESELECTED, [this](wxListEvent& e) { UpdateButtons(); e.Skip(); });
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Rename(); }, IDC_PGTMAN_RENAME);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Remove(); }, IDC_PGTMAN_REMOVE);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { MoveUp(); }, IDC_PGTMAN_UP);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { MoveDown(); }, IDC_PGTMAN_DOWN);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Import(); }, IDC_PGTMAN_IMPORT);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Export(); }, IDC_PGTMAN_EXPORT);
  // Handles OK in place of the stock closing, so a failed Commit keeps the dialog and its edits.
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    if (Commit()) EndModal(wxID_OK);
  }, wxID_OK);
}

// Gives null for an id that is not a button of this dialog. UpdateButtons uses the result
// directly, so its ids must match those built in the constructor.
wxButton* CPgtManagementDlg::Button(int id) const { return dynamic_cast<wxButton*>(FindWindow(id)); }

// Row numbers double as indexes into list_, because Fill inserts the rows in list order and the
// view is not sorted.
int CPgtManagementDlg::SelectedRow() const {
  if (listView_->GetSelectedItemCount() != 1) return -1;
  return static_cast<int>(listView_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED));
}

// Sets the state of each row, so an earlier selection is cleared in the same pass. A row outside
// the list leaves nothing selected.
void CPgtManagementDlg::SelectRow(int row) {
  for (long i = 0; i < listView_->GetItemCount(); ++i)
    listView_->SetItemState(i, i == row ? (wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED) : 0,
                            wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
  UpdateButtons();
}

// Rebuilds the view from list_, numbering rows from 1 while the indexes start at 0. Pass -1 to
// leave nothing selected, which also disables the four commands that need a row.
void CPgtManagementDlg::Fill(int selection) {
  listView_->DeleteAllItems();
  for (size_t i = 0; i < list_.size(); ++i) {
    const long item = listView_->InsertItem(static_cast<long>(i), wxString::Format("%zu", i + 1));
    listView_->SetItem(item, 1, FromWide(GroupName(list_[i])));
  }
  if (selection >= 0 && static_cast<size_t>(selection) < list_.size())
    SelectRow(selection);
  else
    UpdateButtons();
}

void CPgtManagementDlg::UpdateButtons() {
  const bool one = listView_->GetSelectedItemCount() == 1;
  Button(IDC_PGTMAN_RENAME)->Enable(one);
  Button(IDC_PGTMAN_REMOVE)->Enable(one);
  Button(IDC_PGTMAN_UP)->Enable(one && list_.size() > 1);
  Button(IDC_PGTMAN_DOWN)->Enable(one && list_.size() > 1);
}

// Edits the record in list_; the camera sees the new name only after Commit. The row is rewritten
// from the stored record, so it shows the name as SetGroupName kept it.
void CPgtManagementDlg::Rename() {
  const int row = SelectedRow();
  if (row < 0) return;
  ParameterGroupRecord& r = list_[static_cast<size_t>(row)];
  CPgtnameDlg dialog(this, GroupName(r));
  if (dialog.ShowModal() != wxID_OK) return;
  SetGroupName(r, dialog.Name());
  listView_->SetItem(row, 1, FromWide(GroupName(r)));
}

// The selection is dropped after a removal, so a second press cannot remove the group that slid
// into the same row.
void CPgtManagementDlg::Remove() {
  if (RemoveGroup(list_, SelectedRow())) Fill(-1);
}

// A negative result means that nothing moved. Otherwise the result is the group's new row, which
// is selected again so that repeated presses keep moving the same group.
void CPgtManagementDlg::MoveUp() {
  const int to = MoveGroupUp(list_, SelectedRow());
  if (to >= 0) Fill(to);
}

void CPgtManagementDlg::MoveDown() {
  const int to = MoveGroupDown(list_, SelectedRow());
  if (to >= 0) Fill(to);
}

// Reads into the working list and passes the product along with it. The camera is untouched until
// Commit. Rows may have changed after a successful read, so the old selection is dropped.
void CPgtManagementDlg::Import() {
  const std::string path = ChooseFile(this, false);
  if (path.empty()) return;
  const int result = ReadPgtFile(path, product_, list_);
  if (result < 0) {
    ShowPgtError(this, result);
    return;
  }
  Fill(-1);
}

// Writes the working list, including edits not yet committed, rather than the groups now in the
// camera.
void CPgtManagementDlg::Export() {
  const std::string path = ChooseFile(this, true);
  if (path.empty()) return;
  const int result = WritePgtFile(path, product_, list_);
  if (result < 0) ShowPgtError(this, result);
}

bool CPgtManagementDlg::Commit() {
  // The list goes back only to the camera it was read from: the side bar
  // may have attached another camera (or none) while the dialog was open.
  PgtRef pgt{context_.cameraObject == camera_ ? QueryPgt(context_) : nullptr};
  bool same = pgt != nullptr;
  if (same) {
    char16_t product[kPgtProductUnits] = {};
    ReadProduct(pgt.get(), product);
    // An equal object address does not prove that it is the same camera, since a freed address can
    // be used again. The product is therefore compared too, over the whole zero-filled array.
    same = std::memcmp(product, product_, sizeof product) == 0;
  }
  if (!same) {
    ShowMessageBox(this, Text("ids_pgt_msg_cameragone"), wxTheApp ? wxTheApp->GetAppDisplayName() : wxString(),
                   MB_ICONWARNING);
    return false;
  }
  // An empty list goes out as null with a count of 0, because data() of an empty vector need not
  // be null.
  pgt->put_Groups(list_.empty() ? nullptr : list_.data(), static_cast<unsigned>(list_.size()));
  return true;
}

// ------------------------------------------------------------------ panel

CCameraPgtDlg::CCameraPgtDlg(wxWindow* parent, const CameraContext& context, CCameraPane* pane)
    : CCameraBaseDlg(parent, context, pane) {
  SetName("IDD_CAMERAPGT");
  SetClientSize(DuSize(180, 40));
  SetMinSize(GetSize());
  groups_ = new wxChoice(this, IDC_PGT_LIST, Du(2, 3), DuSize(176, 14));
  groups_->SetName("groups");
  // Exact-fit: the row gives each button what its text needs.
  const auto button = [this](int id, const char* text, int x, const char* name) {
    auto* b = new wxButton(this, id, text, Du(x, 21), DuSize(42, 14), wxBU_EXACTFIT);
    b->SetName(name);
    return b;
  };
  load_ = button(IDC_PGT_LOAD, "Load", 2, "load");
  overwrite_ = button(IDC_PGT_OVERWRITE, "Overwrite", 46, "overwrite");
  save_ = button(IDC_PGT_SAVE, "Save...", 92, "save");
  manage_ = button(IDC_PGT_MANAGE, "Management...", 136, "manage");
  layout_ = {{IDC_PGT_LIST, kAnchorStretch, {}}};
  // Two buttons in each half: stretched by halves they would slide over
  // each other, so the four share the row by their texts; a side bar too
  // narrow for them shows the left pair above the right one.
  AddSharedRow({IDC_PGT_LOAD, IDC_PGT_OVERWRITE, IDC_PGT_SAVE, IDC_PGT_MANAGE});
  groups_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { ApplySelectionRule(); });
  save_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnSave(); });
  load_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnLoad(); });
  overwrite_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOverwrite(); });
  manage_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnManage(); });
}

// Position 0 selects the first group when there is one.
void CCameraPgtDlg::OnCameraAttach() { RefreshGroups(0); }

// Starts from a disabled state and lets FillGroups enable what the camera supports, so the order
// matters. Save depends only on the kind of camera here; OnSave tests for the interface itself.
void CCameraPgtDlg::RefreshGroups(int selection) {
  save_->Enable(context_.cameraObject && context_.cameraKind == kCameraSdk);
  load_->Disable();
  overwrite_->Disable();
  manage_->Disable();
  groups_->Disable();
  FillGroups(selection);
}

// Rebuilds the choice and leaves the save button alone. Rows are appended in index order, which
// OnLoad and OnOverwrite rely on when they pass a position to the camera.
void CCameraPgtDlg::FillGroups(int selection) {
  groups_->Clear();
  PgtRef pgt{QueryPgt(context_)};
  if (!pgt) {
    // No groups to show: nothing may act on a list that is not there.
    groups_->Disable();
    manage_->Disable();
    ApplySelectionRule();
    return;
  }
  groups_->Enable();
  manage_->Enable();
  const HRESULT n = pgt->get_Count();
  for (HRESULT i = 0; i < n; ++i) {
    ParameterGroupRecord r;
    std::memset(&r, 0, sizeof r);
    pgt->get_Group(static_cast<unsigned>(i), &r);
    r.name[kPgtNameUnits - 1] = 0;
    groups_->Append(FromWide(GroupName(r)));
  }
  // A position that no longer exists falls back to the first group: 4 with three groups gives 0,
  // and so does -1. With no groups, or a failed count, nothing is selected.
  if (n > 0) groups_->SetSelection(selection >= 0 && selection < n ? selection : 0);
  ApplySelectionRule();
}

// Load and overwrite need a group to act on, so this must run after each change to the list or its
// selection.
void CCameraPgtDlg::ApplySelectionRule() {
  const bool selected = groups_->IsEnabled() && groups_->GetSelection() != wxNOT_FOUND;
  load_->Enable(selected);
  overwrite_->Enable(selected);
}

void CCameraPgtDlg::OnSave() {
  // This temporary reference is released at the end of the statement, so nothing is held while the
  // dialog is open.
  if (!PgtRef{QueryPgt(context_)}) return;
  CPgtnameDlg dialog(this, std::u16string());
  if (dialog.ShowModal() != wxID_OK) return;
  // Queried again: the dialog ran the event loop, and the camera may have
  // gone meanwhile.
  PgtRef pgt{QueryPgt(context_)};
  if (!pgt) return;
  std::u16string name = dialog.Name();
  const HRESULT result = pgt->Save(name.c_str());
  if (result < 0) {
    ShowPgtError(this, result);
    return;
  }
  // Keeps the user's row rather than jumping to the saved group. If the list was empty this is -1,
  // and FillGroups selects the first row.
  const int before = groups_->GetSelection();
  // Released first because RefreshGroups queries an interface of its own.
  pgt.reset();
  RefreshGroups(before);
}

void CCameraPgtDlg::OnLoad() {
  const int index = groups_->GetSelection();
  if (index == wxNOT_FOUND) return;
  PgtRef pgt{QueryPgt(context_)};
  if (!pgt) return;
  const HRESULT result = pgt->Load(static_cast<unsigned>(index));
  // Released before the message box, which runs the event loop and may see the camera go.
  pgt.reset();
  if (result < 0) {
    ShowPgtError(this, result);
    return;
  }
  // Loading a group can change settings that other panels show, so they are read again. pane_ may
  // be null.
  if (pane_) pane_->ReloadPanels();
}

void CCameraPgtDlg::OnOverwrite() {
  const int index = groups_->GetSelection();
  if (index == wxNOT_FOUND) return;
  PgtRef pgt{QueryPgt(context_)};
  if (!pgt) return;
  const HRESULT result = pgt->Overwrite(static_cast<unsigned>(index));
  if (result < 0) ShowPgtError(this, result);
}

// Refills only after OK, since Commit is the one step of the manager that writes to the camera.
void CCameraPgtDlg::OnManage() {
  if (!PgtRef{QueryPgt(context_)}) return;
  CPgtManagementDlg dialog(this, context_);
  if (dialog.ShowModal() == wxID_OK) FillGroups(0);
}
