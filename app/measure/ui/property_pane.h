#pragma once
// The property pane: a grid with the properties of the selection in the
// active layer document. One shape shows its style rows (editable), its
// calculated values and its coordinates (editable); two shapes show their
// pair measurements; anything else an empty grid. The layer notifications
// keep it current (NotifyPropertyPane).
//
// UI thread only.
#include <wx/panel.h>
#include <wx/propgrid/propgrid.h>

#include <cstdint>
#include <vector>

#include "app/layers/engine/shape.h"
#include "app/shell/ui/pane_menu.h"
#include "app/shell/ui/themed_pane.h"

class PropertyList : public wxPropertyGrid {
 public:
  explicit PropertyList(wxWindow* parent);
  ~PropertyList() override;

  // Shows what the selection asks for (nothing changes for the same shape or
  // the same pair in the same order).
  void Rebuild();
  // Values after a unit, calibration or option change; geometry after a
  // move; style after a style or name change.
  void RefreshValues();
  void RefreshGeometry();
  void RefreshStyle();
  // Forgets the shape or pair shown, so the next rebuild builds anew.
  void ForgetShown();
  // Deletes every item and keeps the three groups.
  void ClearGroups();
  // Empties the rows kept for comparison.
  void ReleaseRows();

  // An edited item (the grid's changed event): true when the value shown
  // had to be corrected.
  bool ApplyEdit(wxPGProperty* item);

  const Shape* ShownShape() const { return shownShape_; }
  bool ShowsPair() const { return shownFirst_ != nullptr; }
  wxPGProperty* GroupItem(int index) const { return groups_[index]; }
  // The items of a group in order.
  std::vector<wxPGProperty*> ItemsOf(int group) const;

  // Share of the name column (10..90), read when the pane is made.
  int32_t percent = 50;

 private:
  void ShowShape(Shape* shape);
  void ShowPair(Shape* first, Shape* second);
  void BuildStyleItems(const std::vector<StyleRow>& rows);
  void BuildCalcItems(const std::vector<CalcRow>& rows);
  void BuildGeometryItems(const std::vector<GeometryRow>& rows);
  void ClearGroup(int index);
  void SetStyleValues(const std::vector<StyleRow>& rows);
  void SetGeometryValues(const std::vector<GeometryRow>& rows);
  // Rebuilds the calculation group when the number of rows changed, else
  // sets names and values; true when it was rebuilt.
  bool UpdateCalc(std::vector<CalcRow>& rows);
  bool ApplyStyleEdit(size_t index, wxPGProperty* item);
  bool ApplyGeometryEdit(size_t index, wxPGProperty* item);
  // The shape shown while the active document still selects it alone.
  Shape* LiveShape() const;
  bool FetchPairCalc(PropertyRows& rows) const;
  void LayOut();
  wxString NextName();

  Shape* shownShape_ = nullptr;
  Shape* shownFirst_ = nullptr;
  Shape* shownSecond_ = nullptr;
  PropertyRows shownRows_;
  wxPGProperty* groups_[3] = {};
  std::vector<wxPGProperty*> styleItems_;                  // by style row, null when skipped
  std::vector<std::vector<wxPGProperty*>> geometryItems_;  // by coordinate row
  std::vector<wxPGProperty*> calcItems_;
  unsigned serial_ = 0;
};

class PropertyPane : public wxPanel, public ThemedPane, public PaneMenuClient {
 public:
  explicit PropertyPane(wxWindow* parent);
  ~PropertyPane() override;
  PropertyList* List() const { return list_; }
  // The grid's cells, margin and empty space in `back` with `text`; group
  // rows and lines in `group` (an invalid colour: the grid's own).
  void ApplyColors(const wxColour& text, const wxColour& back, const wxColour& group);
  // The current style's colours; the dark style's group rows are black.
  void ApplyThemeColors() override;
  bool OnBeforeShowPaneMenu(wxMenu* menu) override;
  // Reacts to a layer notification code.
  void OnLayerCode(int32_t code);

 private:
  void OnSize(wxSizeEvent& event);
  void OnShowPane(wxShowEvent& event);
  void OnPaint(wxPaintEvent& event);

  PropertyList* list_;
  bool splitterPlaced_ = false;
};

// The one pane of the process, or null.
PropertyPane* PropertyPanePointer();
// Makes the pane (the main frame's property pane factory).
wxWindow* CreatePropertyPane(wxWindow* parent);
// The pane's share of the layer notifications; nothing without a pane.
void NotifyPropertyPane(int32_t code);
// Rebuilds the pane for a newly active document.
void RebuildPropertyPane();
