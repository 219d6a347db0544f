#pragma once
// The layer pane: the layer list (the image and every layer of the active
// layer document, with check boxes for visible and current) under a toolbar
// of layer commands, and the list's context menu.
#include <wx/panel.h>

#include <cstdint>
#include <memory>

#include "app/shell/ui/preference_pages.h"
#include "app/shell/ui/themed_controls.h"
#include "app/shell/ui/pane_menu.h"
#include "app/shell/ui/themed_pane.h"

class LayerDocument;
class wxAuiToolBar;
class wxMenu;

class CLayerList : public CListCtrlCy {
 public:
  explicit CLayerList(wxWindow* parent);

  // Rows: the image, then one per layer of the active document.
  void Rebuild();
  // One layer notification; 1 when the document is the active one.
  int OnLayerNotify(LayerDocument* document, int32_t code);

  // The check box of a row's cell (column 0 visible, 1 current) in the
  // coordinates of the rows' window; empty when the row has no cell there.
  wxRect CheckBoxRect(long row, int column) const;
  // A left click or double click at a point of the rows' window.
  void ClickAt(const wxPoint& point);
  void DoubleClickAt(const wxPoint& point);
  // The context menu for the row under a right click (-1: none), built with
  // its items enabled; the caller shows it.
  std::unique_ptr<wxMenu> ContextMenu(long row);
  long ContextRow() const { return contextRow_; }
  void RunMenuCommand(int command);
  // The Delete key: removes the first selected row's layer.
  void RemoveFirstSelected();
  // The widths of the three columns.
  void ColumnWidths(int32_t widths[3]) const;

 protected:
  wxString OnGetItemText(long item, long column) const override;
  int OnGetItemColumnImage(long item, long column) const override;

 private:
  void OnLeftDown(wxMouseEvent& event);
  void OnLeftDouble(wxMouseEvent& event);
  void OnRightDown(wxMouseEvent& event);
  void OnKey(wxKeyEvent& event);
  void RedrawRows();

  long contextRow_ = -1;
};

class CLayerPane : public wxPanel, public ThemedPane, public PaneMenuClient {
 public:
  explicit CLayerPane(wxWindow* parent);
  ~CLayerPane() override;
  CLayerList* List() const { return list_; }
  wxAuiToolBar* ToolBar() const { return toolBar_; }
  void AdjustLayout();
  void ApplyColors(const wxColour& text, const wxColour& back);
  void ApplyThemeColors() override;
  bool CommandEnabled(int command) const;
  // The toolbar commands; false when closed.
  bool RunCommand(int command);
  bool OnBeforeShowPaneMenu(wxMenu* menu) override;

 private:
  void OnPaint(wxPaintEvent& event);

  wxAuiToolBar* toolBar_;
  CLayerList* list_;
  CVmHeaderCtrl header_;
};

// The Layer menu's commands (new, remove, current, show/hide, rename) on the
// main frame, for the active image's layers.
void BindLayerMenuCommands(wxWindow* frame);
