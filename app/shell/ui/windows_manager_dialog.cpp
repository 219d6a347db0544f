/*
 * Shows the notebook's document windows in a list and applies the pressed button to the selected
 * ones. FillList builds the list and a parallel vector of window pointers, and Selected turns the
 * chosen rows back into windows through that vector, so the two must always be filled together.
 * Each selection change and each refill ends in UpdateButtons, which enables the buttons by the
 * number selected. Activating ends the dialog, while saving, closing and tiling leave it open.
 */
#include "app/shell/ui/windows_manager_dialog.h"

#include <wx/aui/auibook.h>
#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "app/resources/menus/frame_menus.h"
#include "app/shell/ui/main_frame.h"
#include "platform/lirrak/lirrak.h"

namespace {

wxString Text(const char* key) { return wxString::FromUTF8(lirrak_string(key)); }

// The Save command every document window answers.
constexpr int kFileSaveCommand = 57603;

}  // namespace

CMFCWindowsManagerDialogEx::CMFCWindowsManagerDialogEx(CMainFrame* frame)
    : wxDialog(frame, wxID_ANY, Text("ids_wmd_title"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      frame_(frame) {
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(new wxStaticText(this, wxID_ANY, Text("ids_wmd_selwin")), 0, wxLEFT | wxRIGHT | wxTOP, FromDIP(8));
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  list_ = new wxListBox(this, wxID_ANY, wxDefaultPosition, FromDIP(wxSize(260, 220)), 0, nullptr,
                        wxLB_EXTENDED | wxLB_HSCROLL);
  row->Add(list_, 1, wxEXPAND | wxALL, FromDIP(8));
  auto* buttons = new wxBoxSizer(wxVERTICAL);
  // UpdateButtons finds the buttons by these ids and uses the result unchecked, so a row it looks
  // for cannot simply be dropped. OK needs no handler below, since wxDialog closes on it by
  // itself.
  const struct {
    int id;
    const char* key;
  } rows[] = {{kActivate, "ids_wmd_activate"}, {wxID_OK, "ids_ok"},
              {kSave, "ids_wmd_save"},         {kClose, "ids_wmd_close"},
              {kCascade, "ids_wmd_casc"},      {kTileHorizontally, "ids_wmd_tileh"},
              {kTileVertically, "ids_wmd_tilev"}, {kMinimize, "ids_wmd_mini"}};
  for (const auto& r : rows) buttons->Add(new wxButton(this, r.id, Text(r.key)), 0, wxEXPAND | wxBOTTOM, FromDIP(4));
  row->Add(buttons, 0, wxTOP | wxRIGHT | wxBOTTOM, FromDIP(8));
  top->Add(row, 1, wxEXPAND);
  SetSizerAndFit(top);

  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnActivate(); }, kActivate);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnSave(); }, kSave);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnClose(); }, kClose);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnTile(wxBOTTOM); }, kTileHorizontally);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnTile(wxRIGHT); }, kTileVertically);
  list_->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { UpdateButtons(); });
  list_->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { OnActivate(); });
  // Comes last because it ends in UpdateButtons, which needs the list and all the buttons in
  // place.
  FillList();
}

void CMFCWindowsManagerDialogEx::FillList() {
  windows_.clear();
  list_->Clear();
  wxAuiNotebook* book = frame_ ? frame_->GetNotebook() : nullptr;
  if (book) {
    for (size_t i = 0; i < book->GetPageCount(); ++i) {
      auto* child = dynamic_cast<MdiDocumentFrame*>(book->GetPage(i));
      // A closed window can remain a page until it is really destroyed, so it is passed over here.
      // Because pages may be skipped, a list row is not a page index.
      if (!child || child->IsBeingDeleted()) continue;
      windows_.push_back(child);
      list_->Append(child->GetTitle());
    }
    // The active window starts selected, as in the Window menu.
    MdiDocumentFrame* active = frame_->ActiveDocument();
    // The row equals the index in windows_, as both were appended together. With no active
    // document nothing is selected.
    for (size_t i = 0; i < windows_.size(); ++i)
      if (windows_[i] == active) list_->SetSelection(int(i));
  }
  // Called directly because selecting a row from code sends no list event.
  UpdateButtons();
}

// Returns a fresh vector, so callers can loop over it while the windows they act on change. Rows
// outside windows_ are ignored.
std::vector<MdiDocumentFrame*> CMFCWindowsManagerDialogEx::Selected() const {
  std::vector<MdiDocumentFrame*> out;
  wxArrayInt rows;
  list_->GetSelections(rows);
  for (int r : rows)
    if (r >= 0 && size_t(r) < windows_.size()) out.push_back(windows_[size_t(r)]);
  return out;
}

void CMFCWindowsManagerDialogEx::UpdateButtons() {
  const size_t n = Selected().size();
  FindWindow(kActivate)->Enable(n == 1);
  FindWindow(kSave)->Enable(n > 0);
  FindWindow(kClose)->Enable(n > 0);
  // Tabbed document windows are laid out side by side by splitting the tab
  // area; they cannot overlap or be minimised.
  FindWindow(kTileHorizontally)->Enable(n > 1);
  FindWindow(kTileVertically)->Enable(n > 1);
  FindWindow(kCascade)->Enable(false);
  FindWindow(kMinimize)->Enable(false);
}

void CMFCWindowsManagerDialogEx::OnActivate() {
  const auto selected = Selected();
  // A double click gets here without passing the button's enabled state, so the count is tested
  // again.
  if (selected.size() != 1) return;
  selected.front()->Activate();
  EndModal(wxID_OK);
}

void CMFCWindowsManagerDialogEx::OnSave() {
  for (MdiDocumentFrame* child : Selected()) {
    // The command goes straight to each child's own handler, so a window is saved without being
    // activated first.
    wxCommandEvent save(wxEVT_MENU, CommandToWxId(kFileSaveCommand));
    save.SetEventObject(child);
    child->GetEventHandler()->ProcessEvent(save);
  }
}

void CMFCWindowsManagerDialogEx::OnClose() {
  // A window that asks to save and is told Cancel stays; the list then
  // shows what is left.
  for (MdiDocumentFrame* child : Selected()) child->Close();
  // The refill waits until the current event is done. It builds the list anew, so the earlier
  // selection gives way to the active window.
  CallAfter([this] { FillList(); });
}

void CMFCWindowsManagerDialogEx::OnTile(int direction) {
  wxAuiNotebook* book = frame_ ? frame_->GetNotebook() : nullptr;
  if (!book) return;
  const auto selected = Selected();
  // Starts at 1 so that the first selected window keeps its place: with three selected, the second
  // and third are split off.
  for (size_t i = 1; i < selected.size(); ++i) {
    // The index is asked for anew on each turn, from the notebook itself, since a list row may
    // differ from it. A window that is no longer a page is skipped.
    const int page = book->GetPageIndex(selected[i]);
    if (page != wxNOT_FOUND) book->Split(size_t(page), direction);
  }
}

void ShowWindowsManager(CMainFrame* frame) {
  if (!frame) return;
  CMFCWindowsManagerDialogEx dialog(frame);
  dialog.ShowModal();
}
