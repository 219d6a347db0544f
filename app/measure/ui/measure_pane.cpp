/*
 * Fills the measurement sheet from the shapes of the active document's current layer. The list is
 * virtual: it keeps a row count, the type of each column and the hot row, and reads cell text from
 * the shape on request. Layer notifications arrive through the receivers set at start-up, become a
 * sheet action and end in a new count, wider columns or a repaint. Selection runs both ways, from
 * shape to hot row and from clicked row to shape, while LayerDefaults.autoHilight is 1. The
 * receivers find the pane through MeasurementPanePointer, which is null while no pane exists.
 */
#include "app/measure/ui/measure_pane.h"

#include <wx/aui/auibar.h>
#include <wx/dcclient.h>
#include <wx/settings.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <functional>
#include <utility>

#include "app/layers/engine/layer_document.h"
#include "app/layers/engine/layer_events.h"
#include "app/layers/engine/layer_settings.h"
#include "app/measure/engine/pane_rules.h"
#include "app/measure/ui/layer_list_pane.h"
#include "app/measure/ui/measure_ui.h"
#include "app/measure/ui/option_sheet.h"
#include "app/measure/ui/property_pane.h"
#include "app/controls/app_icons.h"
#include "app/controls/frame_host.h"
#include "app/controls/theme.h"
#include "app/view/ui/view_commands_ui.h"
#include "platform/lirrak/lirrak.h"
#include "platform/ui/accessible_lists.h"

// Set in the pane's constructor once the list and toolbar exist and cleared in its destructor; the
// functions outside the class test it for null before using it.
CMeasurementPane* MeasurementPanePointer = nullptr;

namespace {

constexpr int kPaneListId = 1;
constexpr int kPaneToolBarId = 2;

// The static is built on the first call and handed out by reference, so SetMeasurementHtmlExporter
// can replace it in place.
std::function<bool()>& HtmlExporter() {
  static std::function<bool()> exporter = [] { return ExportMeasurementsHtml(); };
  return exporter;
}

// The hot row: the selection colour lightened towards the list's
// background, so it reads as a mark and not as the selection itself.
wxColour HotColour(const wxColour& back) {
  const wxColour mark = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT);
  // One part highlight to two parts background: a mark of 0 on a background of 255 gives 510 / 3 =
  // 170. A weighted mean of two bytes stays within 0 to 255, so the cast loses nothing.
  const auto mix = [](int a, int b) { return static_cast<unsigned char>((a + 2 * b) / 3); };
  return wxColour(mix(mark.Red(), back.Red()), mix(mark.Green(), back.Green()), mix(mark.Blue(), back.Blue()));
}

// Null both without an active document and without a current layer; callers treat the two alike,
// as an empty sheet.
CLayer* CurrentLayerOfActive() {
  LayerDocument* d = ActiveLayerDocument();
  return d ? d->currentLayer : nullptr;
}

}  // namespace

// ---------------------------------------------------------------- CMeasureList

CMeasureList::CMeasureList(wxWindow* parent)
    : CListCtrlCy(parent, kPaneListId, wxLC_REPORT | wxLC_VIRTUAL | wxBORDER_NONE) {
  SetName("CMeasureList");
  Bind(wxEVT_LIST_ITEM_SELECTED, &CMeasureList::OnSelected, this);
  // Key presses do not propagate to parent windows, so the handler sits on the rows' window, which
  // gets them, and not on the list.
  Rows()->Bind(wxEVT_KEY_DOWN, &CMeasureList::OnKey, this);
}

// The base class is torn down after this body, so the columns and their widths can still be read
// here.
CMeasureList::~CMeasureList() { SaveColumnWidths(); }

// Keeps types_ in step with the columns: types_[c] is the type shown in column c, which ColumnType
// and SaveColumnWidths rely on. When an insertion fails, the columns made so far stay and the two
// still match.
bool CMeasureList::InsertColumns() {
  DeleteAllColumns();
  types_.clear();
  for (const SheetColumn& c : ShownSheetColumns(LayerDefaults)) {
    const long at = GetColumnCount();
    const wxString title = MeasureText(SheetColumnTitleKey(c.type));
    if (InsertColumn(at, title, c.leftAligned ? wxLIST_FORMAT_LEFT : wxLIST_FORMAT_CENTRE, c.width) < 0) return false;
    types_.push_back(c.type);
  }
  FitColumnsToRows(0, GetItemCount() - 1);
  Refresh();
  return true;
}

int32_t CMeasureList::ColumnType(long column) const {
  return column >= 0 && static_cast<size_t>(column) < types_.size() ? types_[static_cast<size_t>(column)] : -1;
}

// The upper bound matters where long has 64 bits: without it row 4294967296 would be cut to 0 and
// name the first shape.
Shape* CMeasureList::ShapeOfRow(long row) const {
  CLayer* layer = CurrentLayerOfActive();
  return layer && row >= 0 && row <= INT32_MAX ? layer->ShapeAt(static_cast<int32_t>(row)) : nullptr;
}

void CMeasureList::Rebuild() {
  CLayer* layer = CurrentLayerOfActive();
  // Row numbers are about to stand for other shapes, so the old hot row would tint an unrelated
  // one.
  hot_ = -1;
  // A virtual list keeps its selection by row number: a new set of rows
  // starts without one.
  if (GetItemCount() > 0) SetItemState(-1, 0, wxLIST_STATE_SELECTED);
  SetItemCount(layer ? layer->ShapeCount() : 0);
  FitColumnsToRows(0, GetItemCount() - 1);
  Refresh();
}

void CMeasureList::RedrawAll() {
  // Without rows the range below would be 0 to -1, which names no items.
  if (GetItemCount() == 0) return;
  // The values may all have changed (unit, decimals, calibration).
  FitColumnsToRows(0, GetItemCount() - 1);
  RefreshItems(0, GetItemCount() - 1);
}

// Measures the same text that OnGetItemText gives for drawing. The cost is rows times columns, so
// RedrawRows passes single rows and only whole-sheet changes pass the full range.
void CMeasureList::FitColumnsToRows(long first, long last) {
  first = std::max(0L, first);
  last = std::min<long>(last, GetItemCount() - 1);
  if (first > last || types_.empty()) return;
  // The list shortens a cell with an ellipsis when its text and the list's
  // own room beside it (8 pixels) are wider than the column: coordinates of
  // four digits were cut in the default widths.
  const int margin = FromDIP(12);
  constexpr int kMaxWidth = 1024;  // the widest column the table keeps
  for (long column = 0; column < GetColumnCount(); ++column) {
    int widest = 0;
    for (long row = first; row <= last; ++row) {
      const wxString text = OnGetItemText(row, column);
      if (!text.empty()) widest = std::max(widest, GetTextExtent(text).x);
    }
    // A column whose cells are all empty in this range keeps its width.
    if (widest == 0) continue;
    // At 100% scaling a text 90 pixels wide needs 90 + 12 = 102: a column of 80 grows to 102, one
    // of 120 stays. A text of 1100 pixels is held to 1024.
    const int need = std::min(kMaxWidth, widest + margin);
    if (need > GetColumnWidth(column)) SetColumnWidth(column, need);
  }
}

// The rows always match the current layer's shapes: a change announced for
// another layer of the document must not leave rows without a shape.
void CMeasureList::AppendRows(const ChangeList*) {
  CLayer* layer = CurrentLayerOfActive();
  // A new count is all a virtual list needs to gain rows; their text is fetched when they are
  // measured or drawn.
  SetItemCount(layer ? layer->ShapeCount() : 0);
  RedrawAll();
}

void CMeasureList::RemoveRows(const ChangeList*) {
  CLayer* layer = CurrentLayerOfActive();
  const long count = layer ? layer->ShapeCount() : 0;
  // With four rows left the valid numbers are 0 to 3, so a hot row of 4 is dropped.
  if (hot_ >= count) hot_ = -1;
  SetItemCount(count);
  RedrawAll();
}

void CMeasureList::RedrawRows(const ChangeList* changes) {
  // Without a list of indices there is no telling which rows changed, so the whole sheet is
  // measured and repainted.
  if (!changes || !changes->shapeIndices) return RedrawAll();
  for (int32_t i = 0; i < changes->count; ++i) {
    const long row = changes->shapeIndices[i];
    if (row >= 0 && row < GetItemCount()) {
      FitColumnsToRows(row, row);
      RefreshItem(row);
    }
  }
}

// Stores the new row before refreshing, because OnGetItemAttr compares with hot_ when a row is
// painted. At most two rows are repainted: the one losing the tint and the one gaining it. A row
// of -1 means none.
void CMeasureList::SetHotRow(long row) {
  if (row == hot_) return;
  const long before = hot_;
  hot_ = row;
  if (before >= 0 && before < GetItemCount()) RefreshItem(before);
  if (row >= 0 && row < GetItemCount()) RefreshItem(row);
}

void CMeasureList::ClearHotRow() { SetHotRow(-1); }

void CMeasureList::SyncSelection() {
  LayerDocument* d = ActiveLayerDocument();
  if (!d) return;
  long row = SelectedShapeRow(d);
  // The selected shape may not have a row in the list yet; EnsureVisible must not be given a row
  // past the end.
  if (row >= GetItemCount()) row = -1;
  if (row != -1) EnsureVisible(row);
  // Only the tint depends on the option; the scrolling above happens either way.
  if (LayerDefaults.autoHilight == 1) SetHotRow(row);
}

void CMeasureList::SaveColumnWidths() {
  std::vector<int32_t> widths;
  for (int c = 0; c < GetColumnCount(); ++c) widths.push_back(GetColumnWidth(c));
  // StoreSheetColumnWidths gets bare widths without types, so they are handed over only when there
  // is exactly one per known column.
  if (!widths.empty() && widths.size() == types_.size()) StoreSheetColumnWidths(LayerDefaults, widths);
}

// The argument is cast for every code, but only RedrawRows reads through it, so codes mapped to
// that action must carry a ChangeList or null. The result is 0 when there was nothing to do, and
// also when the work was done for a document that is not active.
int CMeasureList::OnLayerNotify(LayerDocument* document, int32_t code, void* argument) {
  const bool active = document && document == ActiveLayerDocument();
  const auto* changes = static_cast<const ChangeList*>(argument);
  switch (SheetActionFor(code, active)) {
    case SheetAction::kNone: return 0;
    case SheetAction::kRebuild: Rebuild(); break;
    case SheetAction::kRedrawAll: RedrawAll(); break;
    case SheetAction::kAppendRows: AppendRows(changes); break;
    case SheetAction::kRemoveRows: RemoveRows(changes); break;
    case SheetAction::kRedrawRows: RedrawRows(changes); break;
    case SheetAction::kSyncSelection: SyncSelection(); break;
  }
  return active ? 1 : 0;
}

wxString CMeasureList::OnGetItemText(long item, long column) const {
  const Shape* shape = ShapeOfRow(item);
  const int32_t type = ColumnType(column);
  if (!shape || type < 0 || type >= 12) return wxString();
  return wxString::FromUTF8(MeasurementColumnText(*shape, static_cast<int32_t>(item), type));
}

// The list does not take ownership of the returned attribute, so one member serves all calls; it
// is mutable because this method is const. The colour is worked out on each call and so follows a
// changed background.
wxItemAttr* CMeasureList::OnGetItemAttr(long item) const {
  if (item != hot_) return nullptr;
  hotAttr_.SetBackgroundColour(HotColour(GetBackgroundColour()));
  return &hotAttr_;
}

void CMeasureList::OnSelected(wxListEvent& event) {
  event.Skip();
  LayerDocument* d = ActiveLayerDocument();
  if (LayerDefaults.autoHilight != 1 || !d || GetItemCount() == 0) return;
  const long row = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
  Shape* shape = ShapeOfRow(row);
  // A selected row selects its shape only while the selection shows its handles. Without a
  // selected row ShapeOfRow was asked for -1 and gave null.
  if (shape && d->selection && d->selection->handlesShown) d->selection->SelectShape(shape, true, false);
}

// Checks the row against the layer's own count and not the list's, since the layer is what gets
// changed. The row count is left alone here; that is the work of RemoveRows.
void CMeasureList::DeleteFirstSelected() {
  CLayer* layer = CurrentLayerOfActive();
  if (!layer || GetItemCount() == 0) return;
  const long row = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
  if (row >= 0 && row < layer->ShapeCount()) layer->DeleteShapeAt(static_cast<int32_t>(row));
}

// Delete ends here without Skip; other keys go on, so the list's own keyboard navigation keeps
// working.
void CMeasureList::OnKey(wxKeyEvent& event) {
  if (event.GetKeyCode() == WXK_DELETE || event.GetKeyCode() == WXK_NUMPAD_DELETE) {
    DeleteFirstSelected();
    return;
  }
  event.Skip();
}

// ---------------------------------------------------------------- CMeasurementPane

CMeasurementPane::CMeasurementPane(wxWindow* parent) : wxPanel(parent, wxID_ANY) {
  SetName("CMeasurementPane");
  list_ = new CMeasureList(this);
  header_.Attach(list_);
  list_->InsertColumns();
  // The sheet is drawn by the list: a screen reader reads its cells here.
  cxui::ExposeListCells(list_, MeasureText("ids_layerdll_measurelist"));
  toolBar_ = new wxAuiToolBar(this, kPaneToolBarId, wxDefaultPosition, wxDefaultSize,
                              wxAUI_TB_VERTICAL | wxAUI_TB_PLAIN_BACKGROUND);
  toolBar_->AddTool(kCmdSheetHtml, wxString(), IconBundle("sheet_html"), MeasureText("ids_toolbar_measurehtml"));
  toolBar_->AddSeparator();
  toolBar_->AddTool(kCmdSheetHighlight, wxString(), IconBundle("sheet_follow"),
                    MeasureText("ids_toolbar_measurehighlight"), wxITEM_CHECK);
  toolBar_->AddSeparator();
  toolBar_->AddTool(kCmdSheetSettings, wxString(), IconBundle("preferences"),
                    MeasureText("ids_toolbar_measuresettings"));
  toolBar_->Realize();
  for (int command : {kCmdSheetHtml, kCmdSheetHighlight, kCmdSheetSettings}) {
    Bind(wxEVT_TOOL, [this, command](wxCommandEvent&) { RunCommand(command); }, command);
    // The option is read again at every update, so the check mark also follows changes made
    // elsewhere.
    Bind(wxEVT_UPDATE_UI, [this, command](wxUpdateUIEvent& e) {
      e.Enable(CommandEnabled(command));
      if (command == kCmdSheetHighlight) e.Check(LayerDefaults.autoHilight == 1);
    }, command);
  }
  Bind(wxEVT_SIZE, [this](wxSizeEvent&) { AdjustLayout(); });
  Bind(wxEVT_PAINT, &CMeasurementPane::OnPaint, this);
  // Focus given to the pane is passed on, so that the keyboard reaches the list.
  Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent&) { list_->SetFocus(); });
  BindPaneContextMenu(this, list_);
  ApplyColors(ThemeTextColour(), ThemeBackColour());
  MeasurementPanePointer = this;
  // The rows must exist before SyncSelection, which drops a selected row that lies past the end of
  // the list.
  list_->Rebuild();
  list_->SyncSelection();
  AdjustLayout();
}

CMeasurementPane::~CMeasurementPane() {
  // If a newer pane has taken over the pointer, destroying the older one leaves it alone.
  if (MeasurementPanePointer == this) MeasurementPanePointer = nullptr;
}

// Leaves one pixel round the list for the frame that OnPaint draws. In a client area of 300 by 200
// with a toolbar 30 wide, the list is 268 by 198 at (31, 1). The lower bound of 0 keeps a tiny
// pane from producing negative sizes.
void CMeasurementPane::AdjustLayout() {
  const wxSize client = GetClientSize();
  const int w = toolBar_->GetBestSize().x;
  toolBar_->SetSize(0, 0, w, client.y);
  list_->SetSize(w + 1, 1, std::max(0, client.x - w - 2), std::max(0, client.y - 2));
}

void CMeasurementPane::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  const wxRect r = list_->GetRect().Inflate(1);
  dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW)));
  dc.SetBrush(*wxTRANSPARENT_BRUSH);
  dc.DrawRectangle(r);
}

void CMeasurementPane::ApplyThemeColors() { ApplyColors(ThemeTextColour(), ThemeBackColour()); }

bool CMeasurementPane::OnBeforeShowPaneMenu(wxMenu* menu) {
  TranslatePaneMenu(menu);
  return true;
}

void CMeasurementPane::ApplyColors(const wxColour& text, const wxColour& back) {
  list_->SetBackgroundColour(back);
  list_->SetTextColour(text);
  list_->SetForegroundColour(text);
  header_.ApplyTheme();
  list_->Refresh();
}

// Only tells whether the command belongs to this toolbar; it does not look at the active document.
bool CMeasurementPane::CommandEnabled(int command) const {
  return command == kCmdSheetHtml || command == kCmdSheetHighlight || command == kCmdSheetSettings;
}

bool CMeasurementPane::RunCommand(int command) {
  switch (command) {
    case kCmdSheetHighlight:
      // The option changes before SyncSelection runs, because that method tints a row only when it
      // finds a 1.
      LayerDefaults.autoHilight = LayerDefaults.autoHilight == 1 ? 0 : 1;
      if (LayerDefaults.autoHilight == 0)
        list_->ClearHotRow();
      else
        list_->SyncSelection();
      return true;
    case kCmdSheetHtml:
      // Without a document or with an empty exporter nothing is exported, yet the command still
      // counts as handled.
      if (ActiveLayerDocument() && HtmlExporter()) HtmlExporter()();
      return true;
    case kCmdSheetSettings:
      ShowMeasurementOptions(kOptionPageSheet);
      return true;
    default: return false;
  }
}

void SetMeasurementHtmlExporter(std::function<bool()> exporter) { HtmlExporter() = std::move(exporter); }

// ---------------------------------------------------------------- wiring

void SaveMeasureSheetColumnWidths() {
  if (MeasurementPanePointer) MeasurementPanePointer->List()->SaveColumnWidths();
}

void ReinsertMeasureSheetColumns() {
  if (!MeasurementPanePointer) return;
  CMeasureList* list = MeasurementPanePointer->List();
  // Emptied first, so that no cell is asked for while columns and types_ are being replaced.
  // Rebuild then sets the count again and widens the new columns.
  list->SetItemCount(0);
  list->InsertColumns();
  list->Rebuild();
}

void SetLayerPaneColors(const wxColour& text, const wxColour& back, const wxColour& group) {
  if (MeasurementPanePointer) MeasurementPanePointer->ApplyColors(text, back);
  if (LayerPanePointer) LayerPanePointer->ApplyColors(text, back);
  if (PropertyPane* pane = PropertyPanePointer()) pane->ApplyColors(text, back, group);
}

void TranslatePaneMenu(wxMenu* menu) {
  if (!menu || menu->GetMenuItemCount() < 3) return;
  // Goes before the renaming: the entries at 3 and 4 move up to 2 and 3, where kKeys expects them.
  menu->Destroy(menu->FindItemByPosition(2));
  if (std::string(lirrak_current()) == "en") return;
  static const char* const kKeys[4] = {"ids_pane_floating", "ids_pane_docking", "ids_pane_autohide", "ids_pane_hide"};
  for (size_t i = 0; i < 4 && i < menu->GetMenuItemCount(); ++i) {
    const char* text = lirrak_string(kKeys[i]);
    // An empty answer or the key itself means there is no translation, so the entry keeps its
    // text.
    if (!*text || std::strcmp(text, kKeys[i]) == 0) continue;
    menu->FindItemByPosition(i)->SetItemLabel(wxString::FromUTF8(text));
  }
}

void BindPaneContextMenu(wxWindow* pane, wxWindow* list) {
  pane->Bind(wxEVT_CONTEXT_MENU, [pane, list](wxContextMenuEvent& e) {
    // Climbs from the window that raised the event, starting with that window itself, until it
    // meets the list or the pane.
    for (auto* w = dynamic_cast<wxWindow*>(e.GetEventObject()); w && w != pane; w = w->GetParent())
      if (w == list) {
        list->SetFocus();
        return;
      }
    wxPoint at = e.GetPosition();
    // A request from the keyboard carries wxDefaultPosition; the menu then opens at the pane's top
    // left corner.
    at = at == wxDefaultPosition ? wxPoint(0, 0) : pane->ScreenToClient(at);
    ShowPaneMenu(pane, pane, at);
  });
}

void InstallMeasurementPanes() {
  FrameHost::RegisterPaneFactory(kMeasureSheetPaneId, [](wxWindow* parent) -> wxWindow* {
    return new CMeasurementPane(parent);
  });
  FrameHost::RegisterPaneFactory(kLayerPaneId, [](wxWindow* parent) -> wxWindow* {
    auto* pane = new CLayerPane(parent);
    // The Layer menu's commands are bound to the parent when this factory runs, not at start-up.
    BindLayerMenuCommands(parent);
    return pane;
  });
  FrameHost::RegisterPaneFactory(kMeasurePropertiesPaneId, &CreatePropertyPane);
  // Starts from the receivers already in place, so those not replaced below stay as they were.
  LayerPaneReceivers receivers = GetLayerPaneReceivers();
  receivers.propertyGrid = &NotifyPropertyPane;
  receivers.layerList = [](LayerDocument* document, int32_t code) {
    if (LayerPanePointer) LayerPanePointer->List()->OnLayerNotify(document, code);
  };
  receivers.sheet = [](LayerDocument* document, int32_t code, void* argument) {
    if (MeasurementPanePointer) MeasurementPanePointer->List()->OnLayerNotify(document, code, argument);
  };
  // Another pane may hear the activation too: it keeps hearing it after
  // these two.
  receivers.activated = [next = receivers.activated](LayerDocument* document) {
    if (LayerPanePointer) LayerPanePointer->List()->Rebuild();
    if (MeasurementPanePointer) {
      MeasurementPanePointer->List()->Rebuild();
      MeasurementPanePointer->List()->SyncSelection();
    }
    RebuildPropertyPane();
    if (next) next(document);
  };
  SetLayerPaneReceivers(std::move(receivers));
}
