#pragma once
// The unit pages of the measurement options: the Add Unit check, the
// length-unit page's working copy of the unit table and the apply of both
// unit pages. No wx here.
#include <cstdint>
#include <string>
#include <string_view>

#include "app/layers/engine/unit_table.h"

// Which field a refusal of the Add Unit check points at.
enum class AddUnitField { kNone, kName, kScale, kSymbol };

struct AddUnitVerdict {
  const char* key = nullptr;  // translation key of the refusal; null: accepted
  AddUnitField field = AddUnitField::kNone;
  std::string name;    // trimmed
  std::string symbol;  // trimmed
  double scale = 0.0;  // units per metre when accepted
};

// Checks a new unit: name and symbol trimmed and not empty, shorter than
// their fields (64 and 16 UTF-16 units), the scale a whole number strictly
// between 1e-36 and 1e36. With `existing` the name and then the symbol must
// not equal, case ignored, those of its used slots.
AddUnitVerdict CheckAddUnit(std::string_view name, std::string_view symbol, std::string_view scaleText,
                            const UnitTableData* existing);

// Whether two texts are equal with case ignored (Latin, Greek, Cyrillic).
bool EqualsIgnoringCase(std::u16string_view a, std::u16string_view b);

// The length-unit page's copy of the units and the current unit.
class UnitPageModel {
 public:
  explicit UnitPageModel(const UnitTableData& table);
  const UnitTableData& Work() const { return work_; }
  int Rows() const { return CountUsedUnits(work_); }
  int Current() const { return work_.current; }
  // A used row other than the current one becomes current.
  bool SetCurrent(int row);
  // Only used user units can go.
  bool CanDelete(int row) const;
  // Puts the unit into the first free slot; false when all are used.
  bool Add(const std::string& name, const std::string& symbol, double factor);
  // Removes a user unit; the current unit stays the same unit (the pixel
  // unit when it was the one removed).
  bool Delete(int row);
  // Copies the units and the current unit into `target` when they differ
  // from it; true when something changed.
  bool ApplyTo(UnitTableData& target) const;

 private:
  UnitTableData work_;
};

// The angle-unit page's apply: stores a changed angle unit (code 19) and a
// changed all-angle-units flag (code 21), in that order, through the layer
// notification.
void ApplyAngleOptions(int32_t angleUnit, bool showAllAngles);

// The length-unit page's apply after the table changed: the application
// hears code 17 unless notifications are suspended.
void AnnounceUnitTableChange();
