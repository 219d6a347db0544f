/*
 * Lists the states of the current undo owner and sends the user's choices back to the undo
 * service. The service fills the list through the row methods, while clicks, toolbar commands and
 * drags go the other way and end in calls on the history. TheUndoHistory may return null, so it is
 * asked anew and tested at each use instead of being stored. writing_ is raised around changes
 * made by code, which lets OnChecked tell them from the user's clicks.
 */
#include "app/shell/ui/undo_pane.h"

#include <wx/dcclient.h>
#include <wx/dnd.h>
#include <wx/settings.h>

#include <algorithm>
#include <vector>

#include "app/controls/app_icons.h"
#include "app/controls/picture_data.h"
#include "app/controls/theme.h"
#include "platform/lirrak/lirrak.h"
#include "platform/win/dib.h"

namespace {

wxString Text(const char* key) { return wxString::FromUTF8(lirrak_string(key)); }

}  // namespace

std::unique_ptr<wxDataObject> CreateDibDataObject(const void* dib, uint64_t size) {
  return PictureDataObject::Copy(dib, size);
}

// ---------------------------------------------------------------------------

wxString CUrImplPane::Caption() { return Text("ids_corvalux_undoredo"); }

CUrImplPane::CUrImplPane(wxWindow* parent, wxWindowID id) : wxPanel(parent, id) {
  list_ = new wxListCtrl(this, kListId, wxDefaultPosition, wxDefaultSize,
                         wxLC_REPORT | wxLC_HRULES | wxLC_VRULES | wxBORDER_NONE);
  if (undo::UndoHistory* h = undo::TheUndoHistory()) h->SetPaneList(this);
  list_->EnableCheckBoxes(true);

  // The order here fixes the column numbers used elsewhere: 0 holds the check box, 1 the number
  // and 2 the label.
  const struct {
    const char* key;
    int width;
    wxListColumnFormat format;
  } columns[] = {
      {"ids_current", 40, wxLIST_FORMAT_CENTRE},
      {"ids_index", 50, wxLIST_FORMAT_CENTRE},
      {"ids_corvalux_urimpl_operation", 160, wxLIST_FORMAT_LEFT},
  };
  for (int i = 0; i < 3; ++i) {
    // A heading (or its translation) longer than the column widens it.
    const wxString heading = Text(columns[i].key);
    // For example, where FromDIP leaves 40 as it is, a heading 60 pixels wide gives max(40, 60 +
    // 16), a column of 76.
    const int width = std::max(FromDIP(columns[i].width), list_->GetTextExtent(heading).x + 2 * kHeadingMargin);
    if (list_->InsertColumn(i, heading, columns[i].format, width) < 0) break;
  }
  header_.Attach(list_);
  ApplyThemeColors();

  toolBar_ = new wxToolBar(this, kToolBarId, wxDefaultPosition, wxDefaultSize, wxTB_HORIZONTAL | wxTB_FLAT);
  // The labels are not shown (icons only); a screen reader says them.
  toolBar_->AddTool(ID_UNDO_BACKWARD, Text("ids_backward"), IconBundle("undo"), Text("ids_backward"));
  toolBar_->AddTool(ID_UNDO_FORWARD, Text("ids_forward"), IconBundle("redo"), Text("ids_forward"));
  toolBar_->AddSeparator();
  toolBar_->AddTool(ID_UNDO_OPEN_AS_IMAGE, Text("ids_ur_toolbar_copy"), IconBundle("new_image"),
                    Text("ids_ur_toolbar_copy"));
  toolBar_->AddTool(ID_UNDO_REMOVE, Text("ids_remove"), IconBundle("delete"), Text("ids_remove"));
  toolBar_->Realize();

  // The toolbar's commands come to the pane (they propagate to the parent),
  // never to the main frame first.
  for (int cmd : {ID_UNDO_BACKWARD, ID_UNDO_FORWARD, ID_UNDO_OPEN_AS_IMAGE, ID_UNDO_REMOVE}) {
    Bind(wxEVT_TOOL, &CUrImplPane::OnCommand, this, cmd);
    Bind(wxEVT_UPDATE_UI, &CUrImplPane::OnUpdateUI, this, cmd);
  }
  Bind(wxEVT_SIZE, &CUrImplPane::OnSize, this);
  Bind(wxEVT_PAINT, &CUrImplPane::OnPaint, this);
  Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent&) { list_->SetFocus(); });
  list_->Bind(wxEVT_LIST_ITEM_CHECKED, &CUrImplPane::OnChecked, this);
  list_->Bind(wxEVT_LIST_ITEM_UNCHECKED, &CUrImplPane::OnChecked, this);
  list_->Bind(wxEVT_LIST_ITEM_RIGHT_CLICK, &CUrImplPane::OnRightClick, this);
  list_->Bind(wxEVT_LIST_ITEM_ACTIVATED, &CUrImplPane::OnActivated, this);
  list_->Bind(wxEVT_LIST_BEGIN_DRAG, &CUrImplPane::OnBeginDrag, this);
  // No context menu over the list: a right click only focuses it.
  list_->Bind(wxEVT_CONTEXT_MENU, [this](wxContextMenuEvent&) { list_->SetFocus(); });
  Layout2();
}

// Another pane may have been published since, so only this pane's own registration is withdrawn.
// Without that the service would keep a pointer to a destroyed pane.
CUrImplPane::~CUrImplPane() {
  if (undo::UndoHistory* h = undo::TheUndoHistory())
    if (h->PaneList() == this) h->SetPaneList(nullptr);
}

void CUrImplPane::ApplyThemeColors() {
  list_->SetBackgroundColour(ThemeBackColour());
  list_->SetTextColour(ThemeTextColour());
  list_->SetForegroundColour(ThemeTextColour());
  header_.ApplyTheme();
  list_->Refresh();
}

// Leaves one pixel free around the list for the frame that OnPaint draws. A client area of 200 by
// 300 with a bar 30 high puts the list at (1, 31) with a size of 198 by 268. In a pane too small
// for that, the sizes stop at 0 instead of going negative.
void CUrImplPane::Layout2() {
  if (!toolBar_ || !list_) return;
  const wxSize client = GetClientSize();
  const int barHeight = toolBar_->GetBestSize().y;
  toolBar_->SetSize(0, 0, client.x, barHeight);
  list_->SetSize(1, barHeight + 1, std::max(0, client.x - 2), std::max(0, client.y - barHeight - 2));
}

void CUrImplPane::OnSize(wxSizeEvent& event) {
  Layout2();
  Refresh();
  event.Skip();
}

void CUrImplPane::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  const wxRect r = list_->GetRect();
  dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW)));
  dc.SetBrush(*wxTRANSPARENT_BRUSH);
  dc.DrawRectangle(r.x - 1, r.y - 1, r.width + 2, r.height + 2);
}

// ---------------------------------------------------------------------------
// Rows, as the service writes them.

void CUrImplPane::DeleteAllRows() {
  ++writing_;
  list_->DeleteAllItems();
  --writing_;
}

void CUrImplPane::InsertRow(int row, const std::string& number, const std::string& label) {
  ++writing_;
  // InsertItem returns the new row's index, or -1 on failure, and then no texts are written. The
  // first column gets an empty text, as it only carries the check box.
  const long at = list_->InsertItem(row, wxString());
  if (at >= 0) {
    list_->SetItem(at, 1, wxString::FromUTF8(number));
    list_->SetItem(at, 2, wxString::FromUTF8(label));
  }
  --writing_;
}

void CUrImplPane::DeleteRow(int row) {
  ++writing_;
  list_->DeleteItem(row);
  --writing_;
}

void CUrImplPane::SetRowNumber(int row, const std::string& number) {
  ++writing_;
  list_->SetItem(row, 1, wxString::FromUTF8(number));
  --writing_;
}

void CUrImplPane::SetChecked(int row, bool checked) {
  if (row < 0 || row >= list_->GetItemCount() || list_->IsItemChecked(row) == checked) return;
  // CheckItem raises the same events as a click; unguarded, they would go back to the service as a
  // new selection.
  ++writing_;
  list_->CheckItem(row, checked);
  --writing_;
}

int CUrImplPane::RowCount() const { return list_->GetItemCount(); }

// ---------------------------------------------------------------------------
// Commands.

undo::UndoClient* CUrImplPane::CurrentClient() const {
  undo::UndoHistory* h = undo::TheUndoHistory();
  return h ? h->FindClient(h->CurrentOwner()) : nullptr;
}

std::vector<int> CUrImplPane::SelectedRows() const {
  std::vector<int> rows;
  // The search starts at -1, before the first row, and goes on from each hit, so the rows come out
  // in ascending order.
  for (long i = list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); i >= 0;
       i = list_->GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
    rows.push_back(static_cast<int>(i));
  return rows;
}

bool CUrImplPane::IsCommandEnabled(int id) const {
  const undo::UndoClient* c = CurrentClient();
  // Past this test current is a valid index, which RunCommand also relies on when it reads the
  // current item.
  if (!c || c->items.empty() || c->current < 0 || c->current >= static_cast<int>(c->items.size())) return false;
  const int32_t kind = c->items[c->current].kind;
  switch (id) {
    case ID_UNDO_BACKWARD:
      return c->current > 0;
    case ID_UNDO_FORWARD:
      return undo::TheUndoHistory()->CanUndoForward() != 0;
    case ID_UNDO_OPEN_AS_IMAGE:
      return kind == undo::kImageState;
    case ID_UNDO_REMOVE: {
      if (c->items.size() < 2) return false;
      const std::vector<int> rows = SelectedRows();
      // The kind tested is that of the current state, not of the selected rows. For kImageState
      // any selected row will do; for kCountState row 0 alone is not enough, so a selection of {0}
      // disables the command and {0, 2} enables it.
      if (kind == undo::kImageState) return !rows.empty();
      if (kind == undo::kCountState)
        return std::any_of(rows.begin(), rows.end(), [](int r) { return r != 0; });
      return false;
    }
  }
  return false;
}

void CUrImplPane::RunCommand(int id) {
  undo::UndoHistory* h = undo::TheUndoHistory();
  undo::UndoClient* c = CurrentClient();
  // Tested here as well, because RunCommand is public and can be called without the toolbar, whose
  // buttons OnUpdateUI disables.
  if (!h || !c || !IsCommandEnabled(id)) return;
  switch (id) {
    case ID_UNDO_BACKWARD:
      h->UndoBackward();
      break;
    case ID_UNDO_FORWARD:
      h->UndoForward();
      break;
    case ID_UNDO_OPEN_AS_IMAGE: {
      // The item is looked up after this call, so that what the call fills in is seen.
      h->FillUndoBaseImage(c);
      const undo::UndoItem& item = c->items[c->current];
      if (item.data && c->callbacks.openAsDocument) c->callbacks.openAsDocument(item.data);
      break;
    }
    case ID_UNDO_REMOVE:
      h->RemoveSelectedItems(c->owner, SelectedRows());
      ++writing_;
      // The numbers follow the position again: three remaining rows read 1, 2 and 3, whatever they
      // read before.
      for (int r = 0; r < list_->GetItemCount(); ++r) list_->SetItem(r, 1, wxString::Format("%d", r + 1));
      --writing_;
      break;
  }
}

void CUrImplPane::OnCommand(wxCommandEvent& event) { RunCommand(event.GetId()); }

void CUrImplPane::OnUpdateUI(wxUpdateUIEvent& event) { event.Enable(IsCommandEnabled(event.GetId())); }

// ---------------------------------------------------------------------------
// The user's input on the list.

void CUrImplPane::OnChecked(wxListEvent& event) {
  if (writing_) return;
  // A click on a check box makes that row current; the service marks the
  // rows again (a click on the current row's box leaves it checked).
  if (undo::UndoHistory* h = undo::TheUndoHistory(); h && event.GetIndex() >= 0) {
    const int row = static_cast<int>(event.GetIndex());
    // Put off until the list has finished its own check event, since the selection makes the
    // service write to the same list. The lambda looks the service up again, as it may be gone by
    // then.
    CallAfter([row] {
      if (undo::UndoHistory* hh = undo::TheUndoHistory()) hh->SelectUndoItem(row);
    });
  }
}

// The check box column is recognised by x alone: with a width of 40, a click at 39 counts and one
// at 40 does not.
void CUrImplPane::OnRightClick(wxListEvent& event) {
  // A right click on a check box acts as a left click on it.
  if (event.GetIndex() >= 0 && event.GetPoint().x >= 0 && event.GetPoint().x < list_->GetColumnWidth(0))
    if (undo::UndoHistory* h = undo::TheUndoHistory()) h->SelectUndoItem(static_cast<int>(event.GetIndex()));
  list_->SetFocus();
}

// wxWidgets sends this event for a double click on a row and for Enter.
void CUrImplPane::OnActivated(wxListEvent& event) {
  if (event.GetIndex() >= 0)
    if (undo::UndoHistory* h = undo::TheUndoHistory()) h->SelectUndoItem(static_cast<int>(event.GetIndex()));
}

void CUrImplPane::OnBeginDrag(wxListEvent& event) { StartDrag(static_cast<int>(event.GetIndex())); }

void CUrImplPane::StartDrag(int row) {
  undo::UndoHistory* h = undo::TheUndoHistory();
  undo::UndoClient* c = CurrentClient();
  if (!h || !c || c->items.empty() || row < 0 || row >= static_cast<int>(c->items.size())) return;
  // The dragged row need not be the current one. Its data is read only after this call, which may
  // have filled it in.
  if (c->items[row].kind == undo::kImageState) h->FillUndoBaseImage(c);
  const undo::UndoItem& item = c->items[row];
  if (!item.data || item.size == 0) return;
  std::unique_ptr<wxDataObject> data = CreateDibDataObject(item.data, item.size);
  if (!data) return;
  // The history is not changed by a drag; the data object holds its own
  // copy, so a history change during the drag cannot pull it away.
  if (dragRunner_) {
    dragRunner_(*data);
    return;
  }
  // DoDragDrop returns only when the drag is over, so data outlives its use by the drop source,
  // which does not own it. Allowing only a copy keeps a target from asking for a move.
  wxDropSource source(*data, list_);
  source.DoDragDrop(wxDrag_CopyOnly);
}
