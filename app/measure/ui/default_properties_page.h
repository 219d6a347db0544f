#pragma once
// The option sheet's page of default properties: one grid group per shape
// kind with the styles new shapes take. Edits stay in the grid until the
// sheet applies them; Defaults resets the rows to fixed values.
//
// UI thread only.
#include <vector>

#include "app/measure/engine/default_properties.h"
#include "app/measure/ui/option_sheet.h"

class wxPropertyGrid;
class wxPGProperty;

class CPropPage : public MeasureOptionPage {
 public:
  explicit CPropPage(wxWindow* parent);
  bool Apply() override;
  // The Defaults button.
  void OnDefaults();
  wxPropertyGrid* Grid() const { return grid_; }
  // The item of row `row` of group `group`.
  wxPGProperty* Item(size_t group, size_t row) const;
  // The rows as the grid shows them now.
  DefaultRowValues ShownValues() const;

 private:
  void Show(const DefaultRowValues& values);

  wxPropertyGrid* grid_;
  std::vector<std::vector<wxPGProperty*>> items_;
  DefaultRowValues base_;  // the values read, for the fields a font item lacks
};
