#pragma once
// The general, export and measurement-sheet pages of the measurement
// options: their working values and what their apply does. No wx here.
#include <cstdint>

#include "app/layers/engine/gdi_types.h"

class AppProfile;

// ---------------------------------------------------------------- general

struct GeneralOptions {
  int32_t decimals = 2;
  int32_t labelFontSize = 15;
  COLORREF labelColor = 0x0000ff;
  bool sizeWithUnit = true;
  bool labelWithName = true;
};

// The layer options as the page starts with them.
GeneralOptions CurrentGeneralOptions();
// Stores the page's values (decimals 0..6, font size 5..72); a change of
// decimals is announced (code 20) so every value is shown again; a change of
// font size makes the label font again. True when anything changed.
bool ApplyGeneralOptions(const GeneralOptions& options);

// ---------------------------------------------------------------- export

struct ExportOptions {
  int32_t fontSize = 20;    // 8..72
  int32_t fontWeight = 1;   // 0 normal, 1 bold, 2 heavy
  bool saveCalibration = false;
  bool showDialog = true;
};

inline constexpr const char* kExportOptionsSection = "ExportOptions";

// Reads the section (missing values take their defaults; size and weight
// are clamped).
ExportOptions ReadExportOptions(const AppProfile& profile);
// Writes all four values; false when the store could not be written.
bool WriteExportOptions(const AppProfile& profile, const ExportOptions& options);

// ---------------------------------------------------------------- sheet columns

// The measurement-sheet page's working copy of the column order and the
// shown flags. Positions 0 and 1 (index and name) never move or hide.
class ColumnChoice {
 public:
  ColumnChoice();  // from the layer defaults
  ColumnChoice(const int32_t order[12], const int32_t visible[12]);

  int32_t TypeAt(int position) const { return order_[position]; }
  bool ShownAt(int position) const { return visible_[position] != 0; }
  // The type's position, -1 when it is not in the order.
  int PositionOf(int32_t type) const;

  bool CanMoveUp(int position) const;
  bool CanMoveDown(int position) const;
  bool MoveUp(int position);
  bool MoveDown(int position);
  // Shows or hides the column at a position (not the fixed two).
  bool SetShown(int position, bool shown);
  // Order 0..11, all shown.
  void Reset();
  // Writes order and shown flags into the layer defaults.
  void Apply() const;

 private:
  int32_t order_[12];
  int32_t visible_[12];
};
