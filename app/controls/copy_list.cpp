#include "app/controls/copy_list.h"

#include <wx/clipbrd.h>

#include <string>
#include <vector>

#include "app/services/preference_rules.h"

namespace {

// The window of the rows: the list keeps its header above them in a window
// of its own, so the rows are the child placed lowest.
wxWindow* RowsWindow(const wxListCtrl* list) {
  wxWindow* rows = nullptr;
  for (wxWindow* child : list->GetChildren())
    if (!rows || child->GetPosition().y > rows->GetPosition().y) rows = child;
  return rows ? rows : const_cast<wxListCtrl*>(list);
}

}  // namespace

CListCtrlCy::CListCtrlCy(wxWindow* parent, wxWindowID id, long style)
    : wxListCtrl(parent, id, wxDefaultPosition, wxDefaultSize, style) {
  // Keys arrive at the rows' own window; the key event carries the
  // modifiers as they were when the key went down.
  RowsWindow(this)->Bind(wxEVT_KEY_DOWN, &CListCtrlCy::OnKeyDown, this);
}

wxWindow* CListCtrlCy::Rows() const { return RowsWindow(this); }

wxString CListCtrlCy::CopyText() const {
  const int columns = GetColumnCount();
  if (columns < 1) return wxString();
  std::vector<std::vector<std::string>> rows;
  for (long row = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row != -1;
       row = GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
    std::vector<std::string> cells;
    for (int c = 0; c < columns; ++c) cells.push_back(GetItemText(row, c).utf8_string());
    rows.push_back(std::move(cells));
  }
  return wxString::FromUTF8(JoinCopiedRows(rows));
}

void CListCtrlCy::CopySelection() {
  const wxString text = CopyText();
  if (text.empty()) return;
  wxClipboardLocker lock;
  if (!lock) return;
  wxTheClipboard->SetData(new wxTextDataObject(text));
}

void CListCtrlCy::OnKeyDown(wxKeyEvent& event) {
  // Only Ctrl is asked for: Ctrl+Shift+C copies as well. The list's own key
  // handling goes on either way.
  const int key = event.GetKeyCode();
  if (GetSelectedItemCount() > 0 && (key == 'C' || key == 'c') && event.ControlDown()) CopySelection();
  event.Skip();
}
