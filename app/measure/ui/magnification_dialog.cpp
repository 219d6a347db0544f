/*
 * Edits a list of named magnifications in a dialog. The editor object, built from the table passed
 * in, holds the data, and the list control merely displays it: a button changes the editor first,
 * then the rows are rebuilt and the buttons enabled again to suit. Import and export go through
 * files whose path comes from AskPath, where an empty path means the user cancelled.
 */
#include "app/measure/ui/magnification_dialog.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/filedlg.h>
#include <wx/listctrl.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/utils.h>

#include "app/controls/save_file_dialog.h"
#include "app/measure/engine/number_text.h"
#include "app/measure/ui/measure_ui.h"
#include "platform/lirrak/lirrak.h"
#include "platform/ui/message_box.h"

namespace {
const char kMagnFilter[] = "Magn Files (*.magn)|*.magn|All Files (*.*)|*.*";
}  // namespace

CMagDlg::CMagDlg(wxWindow* parent, const MagnificationTable& table)
    : wxDialog(parent, wxID_ANY, "Magnification", wxDefaultPosition, wxSize(520, 360),
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      editor_(table) {
  SetName("IDD_MAG");
  auto* top = new wxBoxSizer(wxHORIZONTAL);
  list_ = new wxListCtrl(this, 1136, wxDefaultPosition, wxSize(340, 260),
                         wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_HRULES | wxLC_VRULES);
  top->Add(list_, 1, wxEXPAND | wxALL, 10);
  auto* side = new wxBoxSizer(wxVERTICAL);
  const auto button = [&](int id, const char* text) {
    side->Add(new wxButton(this, id, text), 0, wxEXPAND | wxBOTTOM, 6);
  };
  button(wxID_OK, "OK");
  button(wxID_CANCEL, "Cancel");
  side->AddSpacer(10);
  button(kClearAll, "Clear All...");
  button(kDelete, "Delete...");
  button(kUp, "Up");
  button(kDown, "Down");
  side->AddSpacer(10);
  button(kExport, "Export...");
  button(kImport, "Import...");
  top->Add(side, 0, wxTOP | wxRIGHT | wxBOTTOM, 10);
  SetSizer(top);
  Layout();
  lirrak_dialog(this, "IDD_MAG");

  // Layout has to run first for the client width to be real. Room is kept for a scroll bar. A
  // remaining width of 300 gives columns of 120 and 180; one of 200 gives two of 100.
  const int width = list_->GetClientSize().x - wxSystemSettings::GetMetric(wxSYS_VSCROLL_X) - 6;
  const int first = width < 240 ? width / 2 : 120, second = width < 240 ? width / 2 : width - 120;
  list_->AppendColumn(MeasureText("ids_name"), wxLIST_FORMAT_LEFT, first);
  list_->AppendColumn(MeasureText("ids_res"), wxLIST_FORMAT_CENTRE, second);

  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnUp(); }, kUp);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnDown(); }, kDown);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnDelete(); }, kDelete);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnClearAll(); }, kClearAll);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnExport(); }, kExport);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnImport(); }, kImport);
  list_->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent&) { UpdateSelectionButtons(); });
  list_->Bind(wxEVT_LIST_ITEM_DESELECTED, [this](wxListEvent&) { UpdateSelectionButtons(); });
  // Ctrl+C copies the selected row as text.
  list_->Bind(wxEVT_LIST_KEY_DOWN, [this](wxListEvent& e) {
    // The list event carries no modifier keys, so the state of Ctrl is asked for separately.
    if (e.GetKeyCode() == 'C' && wxGetKeyState(WXK_CONTROL)) {
      const int i = Selected();
      if (i >= 0 && wxTheClipboard->Open()) {
        // The clipboard takes ownership of the data object. Name and value are separated by a tab,
        // which spreadsheets paste as two cells.
        wxTheClipboard->SetData(
            new wxTextDataObject(list_->GetItemText(i, 0) + "\t" + list_->GetItemText(i, 1) + "\n"));
        wxTheClipboard->Close();
      }
    }
    e.Skip();
  });

  FillList();
  UpdateListButtons();
  UpdateSelectionButtons();
}

// Null for an id without a button. The callers use the result directly, so they must pass ids
// created in the constructor.
wxButton* CMagDlg::Button(int id) const { return dynamic_cast<wxButton*>(FindWindow(id)); }

int CMagDlg::Selected() const {
  // -1 when no row is selected.
  return static_cast<int>(list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED));
}

void CMagDlg::Select(int index) {
  // An index outside the list leaves the selection as it is.
  if (index < 0 || index >= list_->GetItemCount()) return;
  list_->SetItemState(index, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                      wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
  list_->EnsureVisible(index);
  UpdateSelectionButtons();
}

void CMagDlg::FillList() {
  // Removing the rows also drops the selection, so a caller that wants to keep it must call Select
  // afterwards.
  list_->DeleteAllItems();
  const int decimals = MeasureDecimals();
  for (int i = 0; i < editor_.Count(); ++i) {
    const MagnificationEntry& e = editor_.Table().entries[i];
    const long item = list_->InsertItem(i, wxString::FromUTF8(MagnificationName(e)));
    // The decimals affect the text alone; the editor keeps the full value.
    list_->SetItem(item, 1, wxString::FromUTF8(FormatFixed(e.value, decimals)));
  }
  Button(kClearAll)->Enable(editor_.Count() > 0);
  UpdateSelectionButtons();
}

void CMagDlg::UpdateListButtons() {
  // Depends on the number of entries, so it must run after every change that can empty or fill the
  // list.
  const bool any = editor_.Count() > 0;
  Button(kExport)->Enable(any);
  Button(kClearAll)->Enable(any);
}

void CMagDlg::UpdateSelectionButtons() {
  const int i = Selected();
  Button(kDelete)->Enable(editor_.CanDelete(i));
  Button(kUp)->Enable(editor_.CanMoveUp(i));
  Button(kDown)->Enable(editor_.CanMoveDown(i));
}

void CMagDlg::OnUp() {
  const int i = Selected();
  if (i < 0 || !editor_.MoveUp(i)) return;
  FillList();
  // The selection follows the moved entry, from row 3 to row 2 for instance, so pressing Up again
  // carries the same entry further.
  Select(i - 1);
  list_->SetFocus();
  UpdateListButtons();
}

void CMagDlg::OnDown() {
  const int i = Selected();
  if (i < 0 || !editor_.MoveDown(i)) return;
  FillList();
  // The entry now sits one row lower, and the selection goes with it.
  Select(i + 1);
  list_->SetFocus();
  UpdateListButtons();
}

void CMagDlg::OnDelete() {
  if (MeasureMessage(this, MeasureText("ids_mag_deleteitem"), MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  // Read after the question is answered and before FillList, which would clear it.
  const int i = Selected();
  if (i < 0 || !editor_.Delete(i)) return;
  FillList();
  UpdateListButtons();
}

void CMagDlg::OnClearAll() {
  if (MeasureMessage(this, MeasureText("ids_mag_deleteallitem"), MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  editor_.ClearAll();
  FillList();
  UpdateListButtons();
}

std::filesystem::path CMagDlg::AskPath(bool save) {
  // When set, asker_ replaces both file dialogs and gets told whether the path is for saving.
  if (asker_) return asker_(save);
  if (save) return AskSaveFile(this);
  wxFileDialog dialog(this, wxString(), wxString(), wxString(), kMagnFilter, wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  if (dialog.ShowModal() != wxID_OK) return {};
  return std::filesystem::path(dialog.GetPath().utf8_string());
}

std::filesystem::path CMagDlg::AskSaveFile(wxWindow* parent) {
  SaveFileRequest request;
  // The application's name serves as the file name, with a fixed one when there is no application
  // object.
  request.proposedName = (wxTheApp ? wxTheApp->GetAppName() : wxString("corvalux")) + ".magn";
  request.wildcard = kMagnFilter;
  request.extension = ".magn";
  // The leading :: picks the free function; without it the name would find this member instead.
  return std::filesystem::path(::AskSaveFile(parent, request));
}

void CMagDlg::OnExport() {
  const std::filesystem::path path = AskPath(true);
  if (path.empty()) return;
  if (!editor_.Export(path))
    MeasureMessage(this, MeasureText("ids_mag_exportfailed"), MB_ICONERROR);
}

void CMagDlg::OnImport() {
  // The question comes up only when there are entries; with an empty list the file is asked for
  // straight away.
  if (editor_.Count() > 0 &&
      MeasureMessage(this, MeasureText("ids_mag_import"), MB_YESNO | MB_ICONQUESTION) != IDYES)
    return;
  const std::filesystem::path path = AskPath(false);
  if (path.empty()) return;
  // A file that is no magnification list changes nothing and is reported.
  if (!editor_.Import(path)) {
    MeasureMessage(this, MeasureText("ids_mag_importfailed"), MB_ICONERROR);
    return;
  }
  // The number of entries may have changed, so the rows are rebuilt and Export and Clear All are
  // set again.
  FillList();
  UpdateListButtons();
}
