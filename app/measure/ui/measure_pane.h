#pragma once
// The measurement pane: the measurement sheet (one row per shape of the
// current layer of the active layer document, cells made on request from
// the shape's measurements) beside a vertical toolbar (HTML export, follow
// the selection, sheet settings). Also the start-up of the measurement
// panes: their factories in the main frame, the receivers of the layer
// notifications and the Layer menu's commands.
#include <wx/listctrl.h>
#include <wx/panel.h>

#include <cstdint>
#include <vector>

#include "app/controls/copy_list.h"
#include "app/controls/themed_controls.h"
#include "app/controls/themed_pane.h"
#include "app/controls/pane_menu.h"

class LayerDocument;
class Shape;
struct ChangeList;
class wxAuiToolBar;

class CMeasureList : public CListCtrlCy {
 public:
  explicit CMeasureList(wxWindow* parent);
  ~CMeasureList() override;

  // The shown columns of the column table, in display order.
  bool InsertColumns();
  // One row per shape of the current layer of the active document.
  void Rebuild();
  void RedrawAll();
  void AppendRows(const ChangeList* changes);
  void RemoveRows(const ChangeList* changes);
  void RedrawRows(const ChangeList* changes);
  // The hot row follows the most recently selected shape (while the
  // highlight option is on) and is scrolled into view.
  void SyncSelection();
  void ClearHotRow();
  // The widths of the shown columns back into the column table.
  void SaveColumnWidths();
  // One layer notification; 1 when it acted for the active document.
  int OnLayerNotify(LayerDocument* document, int32_t code, void* argument);

  long HotRow() const { return hot_; }
  int32_t ColumnType(long column) const;
  // The shape a row stands for (null: none).
  Shape* ShapeOfRow(long row) const;
  // The Delete key: asks, then deletes the first selected row's shape.
  void DeleteFirstSelected();

 protected:
  wxString OnGetItemText(long item, long column) const override;
  wxItemAttr* OnGetItemAttr(long item) const override;

 private:
  void OnSelected(wxListEvent& event);
  void OnKey(wxKeyEvent& event);
  void SetHotRow(long row);
  // Widens the columns whose cells in rows first..last (clamped to the
  // rows there are) are wider than the column; never narrows one.
  void FitColumnsToRows(long first, long last);

  std::vector<int32_t> types_;
  long hot_ = -1;
  mutable wxItemAttr hotAttr_;
  bool saved_ = false;
};

class CMeasurementPane : public wxPanel, public ThemedPane, public PaneMenuClient {
 public:
  explicit CMeasurementPane(wxWindow* parent);
  ~CMeasurementPane() override;
  CMeasureList* List() const { return list_; }
  wxAuiToolBar* ToolBar() const { return toolBar_; }
  void AdjustLayout();
  void ApplyColors(const wxColour& text, const wxColour& back);
  void ApplyThemeColors() override;
  // The toolbar commands; false when `command` is none of them or is closed.
  bool RunCommand(int command);
  bool CommandEnabled(int command) const;
  bool OnBeforeShowPaneMenu(wxMenu* menu) override;

 private:
  void OnPaint(wxPaintEvent& event);

  CMeasureList* list_;
  CVmHeaderCtrl header_;
  wxAuiToolBar* toolBar_;
};

// The panes that exist (null while a pane has no window, and always in the
// astronomy edition).
extern CMeasurementPane* MeasurementPanePointer;
class CLayerPane;
extern CLayerPane* LayerPanePointer;

// The measurement pane's HTML command: the active document's table in the
// default browser. Tests put their own in.
void SetMeasurementHtmlExporter(std::function<bool()> exporter);

// Gives the main frame its measurement and layer panes, and the layer
// notifications their receivers.
void InstallMeasurementPanes();

// The colours of the visual style on the lists of the panes and on the
// property grid; `group` colours the grid's group rows and lines (an invalid
// colour keeps the grid's own).
void SetLayerPaneColors(const wxColour& text, const wxColour& back, const wxColour& group = wxColour());

// The docking menu of the three panes: the Tabbed Document entry goes, and
// outside English the four left are named in the user's language (an entry
// without a translation keeps its text). Command ids stay.
void TranslatePaneMenu(wxMenu* menu);

// A context-menu request inside `pane`: on `list` (or inside it) it only
// focuses the list; anywhere else it opens the pane's docking menu.
void BindPaneContextMenu(wxWindow* pane, wxWindow* list);

// After the column choice changed: the sheet takes its widths back first,
// then shows the new columns.
void SaveMeasureSheetColumnWidths();
void ReinsertMeasureSheetColumns();
