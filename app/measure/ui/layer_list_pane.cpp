/*
 * Shows the active document's layers in a virtual list where row 0 is the image and row n is layer
 * n - 1, so rows and layer indexes are converted by one throughout. The list holds no layer data:
 * text and pictures are read from the active document as rows are drawn, and layer notifications
 * just change the row count or repaint. Toolbar, context menu and frame menu commands first gather
 * facts about the document and the row, then ask a rule function whether the command is open, and
 * only then change the document or open a dialog. The same rules grey out the buttons and menu
 * items.
 */
#include "app/measure/ui/layer_list_pane.h"

#include <wx/aui/auibar.h>
#include <wx/dcclient.h>
#include <wx/imaglist.h>
#include <wx/menu.h>
#include <wx/settings.h>

#include <algorithm>

#include "app/layers/engine/layer_document.h"
#include "app/layers/engine/layer_events.h"
#include "app/measure/engine/pane_rules.h"
#include "app/measure/ui/layer_dialogs.h"
#include "app/measure/ui/measure_pane.h"
#include "app/measure/ui/measure_ui.h"
#include "app/resources/menus/frame_menus.h"
#include "app/shell/engine/preference_rules.h"
#include "app/shell/ui/app_icons.h"
#include "app/shell/ui/theme.h"
#include "platform/lirrak/lirrak.h"

// Null until a pane is constructed. The pane's destructor clears it only if it still points to
// that pane, so a newer pane's pointer survives the end of an older one.
CLayerPane* LayerPanePointer = nullptr;

namespace {

constexpr int kPaneListId = 1;
constexpr int kPaneToolBarId = 2;
// Column widths at 96 dpi: visible, current, name.
constexpr int kColumnWidths[3] = {58, 62, 132};
// The first column less the inset on both sides: 58 - 2 * 4 = 50 pixels at 96 dpi.
constexpr int kPictureWidth = 58 - 2 * kPictureInset;
// Rows are the regular text height, at least 20 pixels at 96 dpi. The list
// makes a row its picture's height (or the text's) plus 4 pixels, so the
// pictures are at least 16 high.
constexpr int kMinRowHeight = 20;
constexpr int kRowPadding = 4;

LayerDocument* Active() { return ActiveLayerDocument(); }

int32_t LayerCountOf(const LayerDocument* d) { return d ? d->LayerCount() : 0; }

}  // namespace

// ---------------------------------------------------------------- CLayerList

CLayerList::CLayerList(wxWindow* parent)
    : CListCtrlCy(parent, kPaneListId, wxLC_REPORT | wxLC_VIRTUAL | wxLC_HRULES | wxLC_VRULES | wxBORDER_NONE) {
  SetName("CLayerList");
  // The list takes ownership of the pictures. The padding comes off after scaling because the list
  // adds its 4 pixels unscaled: where 20 scales to 30, the pictures are at least 26 high.
  AssignImageList(MakeBoxPictures(this, FromDIP(kPictureWidth), FromDIP(kMinRowHeight) - kRowPadding),
                  wxIMAGE_LIST_SMALL);
  const char* keys[3] = {"ids_layerdll_layer0", "ids_current", "ids_name"};
  const wxListColumnFormat formats[3] = {wxLIST_FORMAT_LEFT, wxLIST_FORMAT_CENTRE, wxLIST_FORMAT_LEFT};
  for (int c = 0; c < 3; ++c) InsertColumn(c, MeasureText(keys[c]), formats[c], FromDIP(kColumnWidths[c]));
  // Mouse and key events arrive at the window of the rows, which may be a child of the list, so
  // the handlers are bound there and get their points in its coordinates.
  wxWindow* rows = Rows();
  rows->Bind(wxEVT_LEFT_DOWN, &CLayerList::OnLeftDown, this);
  rows->Bind(wxEVT_LEFT_DCLICK, &CLayerList::OnLeftDouble, this);
  rows->Bind(wxEVT_RIGHT_DOWN, &CLayerList::OnRightDown, this);
  rows->Bind(wxEVT_KEY_DOWN, &CLayerList::OnKey, this);
  // Commands of the popup menu travel up from the rows' window to here. The event is not skipped,
  // so it goes no further to the parent windows.
  Bind(wxEVT_MENU, [this](wxCommandEvent& e) { RunMenuCommand(e.GetId()); });
  Rebuild();
}

void CLayerList::Rebuild() {
  const LayerDocument* d = Active();
  // A virtual list remembers the selection by row number, so it is cleared before the count
  // changes; otherwise the same row would stay selected while standing for another layer.
  if (GetItemCount() > 0) SetItemState(-1, 0, wxLIST_STATE_SELECTED);
  // With a document there is at least the image's row: three layers give four rows, no layers one.
  // Without a document the list is empty.
  SetItemCount(d ? d->LayerCount() + 1 : 0);
  Refresh();
}

void CLayerList::RedrawRows() {
  // Row 0 is left out, and a list with the image alone has no range to redraw.
  if (GetItemCount() > 1) RefreshItems(1, GetItemCount() - 1);
}

int CLayerList::OnLayerNotify(LayerDocument* document, int32_t code) {
  const bool active = document && document == Active();
  switch (LayerListActionFor(code, active)) {
    case LayerListAction::kNone: break;
    case LayerListAction::kRebuild: Rebuild(); break;
    case LayerListAction::kAppendRow:
      // The count may already include the new layer, for instance after a rebuild, so it never
      // grows past the layers plus the image: with three layers it stops at four rows.
      if (GetItemCount() < LayerCountOf(Active()) + 1) SetItemCount(GetItemCount() + 1);
      RedrawRows();
      break;
    case LayerListAction::kDeleteRow:
      if (GetItemCount() > 0) {
        // The rows after the removed one move up, so a selection kept by row number would fall on
        // a different layer.
        SetItemState(-1, 0, wxLIST_STATE_SELECTED);
        SetItemCount(GetItemCount() - 1);
      }
      RedrawRows();
      break;
    case LayerListAction::kRedrawAll:
      if (GetItemCount() > 0) RefreshItems(0, GetItemCount() - 1);
      break;
  }
  return active ? 1 : 0;
}

wxString CLayerList::OnGetItemText(long item, long column) const {
  const LayerDocument* d = Active();
  // The row is checked against the document as well, since the list's count can lag behind it
  // until the notification arrives. Columns 0 and 1 show pictures only.
  if (column != 2 || !d || item < 0 || item > d->LayerCount()) return wxString();
  if (item == 0) return wxString::FromUTF8(GetBackgroundLayerName());
  return wxString::FromUTF8(d->LayerAt(static_cast<int32_t>(item - 1))->DisplayName());
}

int CLayerList::OnGetItemColumnImage(long item, long column) const {
  const LayerDocument* d = Active();
  if (!d || item < 0 || item > d->LayerCount()) return -1;
  // Picture 1 is the ticked box, 0 the clear one and -1 none. The image always counts as visible,
  // and testing for row 0 first keeps LayerAt from being asked for index -1.
  if (column == 0) return item == 0 || d->LayerAt(static_cast<int32_t>(item - 1))->visible ? 1 : 0;
  if (column == 1) return item == CurrentLayerRow(d->currentIndex) ? 1 : 0;
  return -1;
}

wxRect CLayerList::CheckBoxRect(long row, int column) const {
  wxRect cell;
  if (column < 0 || column > 1 || !const_cast<CLayerList*>(this)->GetSubItemRect(row, column, cell)) return wxRect();
  // The cell comes in the list's coordinates, header included, while clicks come in those of the
  // rows' window. If that window starts at y = 24, a cell at y = 24 moves to 0.
  if (wxWindow* rows = Rows(); rows != this) cell.Offset(-rows->GetPosition());
  // The picture starts a few pixels into the cell, the box in its middle.
  const wxSize box = BoxSizeOf(const_cast<CLayerList*>(this));
  // This must match how the list draws the picture, or clicks miss the visible box. At 96 dpi, in
  // a cell at x = 0, the picture runs from 4 to 54, so a box 16 wide starts at 4 + (50 - 16) / 2 =
  // 21.
  const CellRect r = CentredBox({cell.x + kPictureInset, cell.y, FromDIP(kPictureWidth), cell.height}, box.x, box.y);
  return wxRect(r.x, r.y, r.width, r.height);
}

void CLayerList::ClickAt(const wxPoint& point) {
  LayerDocument* d = Active();
  int flags = 0;
  const long row = HitTest(point, flags);
  if (!d || row < 0 || row > d->LayerCount()) return;
  // The image's visible box does not react. Its current box does, passing -1 as the layer index
  // below.
  if (row > 0 && CheckBoxRect(row, 0).Contains(point)) {
    ToggleLayerVisible(static_cast<int32_t>(row - 1));
    RefreshItem(row);
  } else if (CheckBoxRect(row, 1).Contains(point)) {
    d->SetCurrentLayer(static_cast<int32_t>(row - 1));
  }
}

void CLayerList::DoubleClickAt(const wxPoint& point) {
  LayerDocument* d = Active();
  int flags = 0;
  const long row = HitTest(point, flags);
  // Any spot in the row will do, not just the current box. The first press of the double click has
  // already gone through ClickAt, so a box under it has been handled once.
  if (d && row >= 0 && row <= d->LayerCount()) d->SetCurrentLayer(static_cast<int32_t>(row - 1));
}

void CLayerList::OnLeftDown(wxMouseEvent& event) {
  // Skipping lets the list do its own work, such as selecting the row, once this handler returns.
  event.Skip();
  ClickAt(event.GetPosition());
}

void CLayerList::OnLeftDouble(wxMouseEvent& event) {
  event.Skip();
  DoubleClickAt(event.GetPosition());
}

std::unique_ptr<wxMenu> CLayerList::ContextMenu(long row) {
  // Kept for RunMenuCommand, which is given just the command and must know the row the menu was
  // opened on.
  contextRow_ = row;
  const LayerDocument* d = Active();
  LayerMenuFacts facts;
  facts.hasDocument = d != nullptr;
  facts.layerCount = LayerCountOf(d);
  facts.contextRow = static_cast<int32_t>(row);
  facts.currentIndex = d ? d->currentIndex : -1;
  auto menu = std::make_unique<wxMenu>();
  menu->Append(kCmdLayerNew, "&New...\tCtrl+N");
  menu->Append(kCmdLayerRemove, "&Remove");
  menu->AppendSeparator();
  menu->Append(kCmdLayerCurrent, "&Current");
  menu->Append(kCmdLayerShowHide, "&Show/Hide");
  menu->AppendSeparator();
  menu->Append(kCmdLayerRename, "R&ename...");
  lirrak_menu(menu.get());
  for (int command : {kCmdLayerNew, kCmdLayerRemove, kCmdLayerCurrent, kCmdLayerShowHide, kCmdLayerRename})
    menu->Enable(command, LayerMenuItemEnabled(command, facts));
  return menu;
}

void CLayerList::OnRightDown(wxMouseEvent& event) {
  int flags = 0;
  const long row = HitTest(event.GetPosition(), flags);
  // The menu has to outlive PopupMenu, which returns after the menu has closed. The event is not
  // skipped, so the context row is independent of the selected row.
  std::unique_ptr<wxMenu> menu = ContextMenu(row);
  Rows()->PopupMenu(menu.get(), event.GetPosition());
}

void CLayerList::RunMenuCommand(int command) {
  LayerDocument* d = Active();
  if (!d) return;
  const long r = contextRow_;
  // The facts are gathered anew because the document may have changed since the menu was built.
  // The values follow the order of the struct's fields.
  LayerMenuFacts facts{true, d->LayerCount(), static_cast<int32_t>(r), d->currentIndex};
  if (!LayerMenuItemEnabled(command, facts)) return;
  switch (command) {
    case kCmdLayerNew: ShowNewLayerDialog(GetParent()); break;
    case kCmdLayerRemove: d->RemoveLayer(static_cast<int32_t>(r - 1)); break;
    case kCmdLayerCurrent: d->SetCurrentLayer(static_cast<int32_t>(r - 1)); break;
    case kCmdLayerShowHide:
      ToggleLayerVisible(static_cast<int32_t>(r - 1));
      RefreshItem(r);
      break;
    case kCmdLayerRename: ShowRenameLayerDialog(d, GetParent(), static_cast<int32_t>(r - 1)); break;
    default: break;
  }
}

void CLayerList::RemoveFirstSelected() {
  LayerDocument* d = Active();
  const long r = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
  // Only the first selected row counts: if the image and a layer are both selected, r is 0 and
  // nothing is removed.
  if (d && r >= 1 && r <= d->LayerCount()) d->RemoveLayer(static_cast<int32_t>(r - 1));
}

void CLayerList::OnKey(wxKeyEvent& event) {
  if (event.GetKeyCode() == WXK_DELETE || event.GetKeyCode() == WXK_NUMPAD_DELETE) {
    RemoveFirstSelected();
    // Delete ends here; other keys are skipped, so the arrows still move through the list.
    return;
  }
  event.Skip();
}

void CLayerList::ColumnWidths(int32_t widths[3]) const {
  for (int c = 0; c < 3; ++c) widths[c] = c < GetColumnCount() ? GetColumnWidth(c) : FromDIP(kColumnWidths[c]);
}

// ---------------------------------------------------------------- CLayerPane

CLayerPane::CLayerPane(wxWindow* parent) : wxPanel(parent, wxID_ANY) {
  SetName("CLayerPane");
  toolBar_ = new wxAuiToolBar(this, kPaneToolBarId, wxDefaultPosition, wxDefaultSize,
                              wxAUI_TB_HORIZONTAL | wxAUI_TB_PLAIN_BACKGROUND);
  toolBar_->AddTool(kCmdPaneNewLayer, wxString(), IconBundle("layer_new"), MeasureText("ids_layerdll_toolbar_new"));
  toolBar_->AddTool(kCmdPaneRemoveLayer, wxString(), IconBundle("delete"), MeasureText("ids_remove"));
  toolBar_->AddSeparator();
  toolBar_->AddTool(kCmdPaneCurrentLayer, wxString(), IconBundle("layer_current"), MeasureText("ids_current"));
  toolBar_->AddTool(kCmdPaneShowLayer, wxString(), IconBundle("layer_visible"),
                    MeasureText("ids_layerdll_toolbar_show"));
  toolBar_->AddSeparator();
  toolBar_->AddTool(kCmdPaneRenameLayer, wxString(), IconBundle("layer_rename"), MeasureText("ids_rename"));
  toolBar_->Realize();
  list_ = new CLayerList(this);
  header_.Attach(list_);
  for (int command : {kCmdPaneNewLayer, kCmdPaneRemoveLayer, kCmdPaneRenameLayer, kCmdPaneShowLayer,
                      kCmdPaneCurrentLayer}) {
    Bind(wxEVT_TOOL, [this, command](wxCommandEvent&) { RunCommand(command); }, command);
    // wxWidgets sends these events repeatedly while idle, so the buttons follow the selection and
    // the document without being updated by hand.
    Bind(wxEVT_UPDATE_UI, [this, command](wxUpdateUIEvent& e) { e.Enable(CommandEnabled(command)); }, command);
  }
  Bind(wxEVT_SIZE, [this](wxSizeEvent&) { AdjustLayout(); });
  Bind(wxEVT_PAINT, &CLayerPane::OnPaint, this);
  Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent&) { list_->SetFocus(); });
  BindPaneContextMenu(this, list_);
  ApplyColors(ThemeTextColour(), ThemeBackColour());
  LayerPanePointer = this;
  // Needs both the toolbar and the list, so it comes after they are created.
  AdjustLayout();
}

bool CLayerPane::OnBeforeShowPaneMenu(wxMenu* menu) {
  TranslatePaneMenu(menu);
  return true;
}

CLayerPane::~CLayerPane() {
  // The widths are kept for whoever reads them; the list starts at its
  // defaults every time.
  int32_t widths[3];
  // The list still exists here, since child windows are destroyed later, by the base class.
  list_->ColumnWidths(widths);
  SaveLayerListColumnWidths(widths);
  if (LayerPanePointer == this) LayerPanePointer = nullptr;
}

void CLayerPane::AdjustLayout() {
  const wxSize client = GetClientSize();
  const int h = toolBar_->GetBestSize().y;
  toolBar_->SetSize(0, 0, client.x, h);
  // Leaves one pixel around the list for the frame drawn in OnPaint. A 200 by 300 client area with
  // a toolbar 28 high puts the list at (1, 29), sized 198 by 270. The lower limit of 0 matters
  // because wxWidgets reads a size of -1 as a default.
  list_->SetSize(1, h + 1, std::max(0, client.x - 2), std::max(0, client.y - h - 2));
}

void CLayerPane::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW)));
  dc.SetBrush(*wxTRANSPARENT_BRUSH);
  dc.DrawRectangle(list_->GetRect().Inflate(1));
}

void CLayerPane::ApplyThemeColors() { ApplyColors(ThemeTextColour(), ThemeBackColour()); }

void CLayerPane::ApplyColors(const wxColour& text, const wxColour& back) {
  list_->SetBackgroundColour(back);
  list_->SetTextColour(text);
  list_->SetForegroundColour(text);
  header_.ApplyTheme();
  list_->Refresh();
}

namespace {

LayerPaneFacts PaneFacts(const CLayerList* list) {
  const LayerDocument* d = ActiveLayerDocument();
  LayerPaneFacts f;
  f.hasDocument = d != nullptr;
  f.layerCount = LayerCountOf(d);
  f.selectedCount = list->GetSelectedItemCount();
  // The first selected row, or -1 when there is none.
  f.selectedRow = static_cast<int32_t>(list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED));
  f.currentIndex = d ? d->currentIndex : -1;
  return f;
}

}  // namespace

bool CLayerPane::CommandEnabled(int command) const { return LayerPaneCommandEnabled(command, PaneFacts(list_)); }

bool CLayerPane::RunCommand(int command) {
  const LayerPaneFacts f = PaneFacts(list_);
  // The cases below use the document and the index unchecked, so the rule must refuse them when
  // either is lacking.
  if (!LayerPaneCommandEnabled(command, f)) return false;
  LayerDocument* d = ActiveLayerDocument();
  const int32_t index = f.selectedRow - 1;
  switch (command) {
    case kCmdPaneNewLayer: ShowNewLayerDialog(this); break;
    case kCmdPaneRemoveLayer: d->RemoveLayer(index); break;
    case kCmdPaneRenameLayer: ShowRenameLayerDialog(d, this, index); break;
    case kCmdPaneShowLayer:
      ToggleLayerVisible(index);
      list_->RefreshItem(f.selectedRow);
      break;
    case kCmdPaneCurrentLayer: d->SetCurrentLayer(index); break;
    default: return false;
  }
  return true;
}

// ---------------------------------------------------------------- Layer menu

void BindLayerMenuCommands(wxWindow* frame) {
  for (int command : {kCmdLayerNew, kCmdLayerRemove, kCmdLayerCurrent, kCmdLayerManage, kCmdLayerRename}) {
    frame->Bind(wxEVT_MENU, [frame, command](wxCommandEvent&) {
      // Looked up on each call, so the binding made once keeps working when another document
      // becomes active.
      LayerDocument* d = ActiveLayerDocument();
      if (!LayerMenuCommandEnabled(command, d)) return;
      switch (command) {
        case kCmdLayerNew: ShowNewLayerDialog(frame); break;
        case kCmdLayerRemove: ShowRemoveLayerDialog(d, frame); break;
        case kCmdLayerCurrent: ShowCurrentLayerDialog(d, frame); break;
        case kCmdLayerManage: ShowManageLayersDialog(d, frame); break;
        // The frame's menu has no row to go by, so renaming applies to the current layer, while
        // removing and choosing the current one go through a dialog.
        case kCmdLayerRename: ShowRenameLayerDialog(d, frame, d->currentIndex); break;
        default: break;
      }
    }, CommandToWxId(command));
    frame->Bind(wxEVT_UPDATE_UI, [command](wxUpdateUIEvent& e) {
      e.Enable(LayerMenuCommandEnabled(command, ActiveLayerDocument()));
    }, CommandToWxId(command));
  }
}
