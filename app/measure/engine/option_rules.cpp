/*
 * Moves option values between the pages' plain structs and where they are kept. The general
 * options go straight to and from the shared LayerDefaults, the export options go through an
 * AppProfile, and ColumnChoice edits its own arrays until Apply copies them out. Values with a
 * numeric range are clamped on the way in.
 */
#include "app/measure/engine/option_rules.h"

#include <algorithm>
#include <utility>

#include "app/layers/engine/layer_events.h"
#include "app/layers/engine/layer_notify.h"
#include "app/layers/engine/layer_settings.h"
#include "app/services/app_profile.h"

GeneralOptions CurrentGeneralOptions() {
  const LayerDefaultsData& d = LayerDefaults;
  GeneralOptions o;
  o.decimals = d.decimal;
  o.labelFontSize = d.labelFontSize;
  o.labelColor = d.labelColor;
  o.sizeWithUnit = d.drawSizeUnit != 0;
  o.labelWithName = d.labelName != 0;
  return o;
}

bool ApplyGeneralOptions(const GeneralOptions& options) {
  LayerDefaultsData& d = LayerDefaults;
  bool changed = false;
  // Clamped before comparing, so asking for 9 when 6 is already stored is no change and sends no
  // notification.
  const int32_t decimals = std::clamp(options.decimals, 0, 6);
  if (decimals != d.decimal) {
    // Stored before the notification, so that a listener reading LayerDefaults sees the new number
    // of decimals.
    d.decimal = decimals;
    changed = true;
    NotifyLayerChange(static_cast<LayerDocument*>(nullptr), kLayerCodeGeneralOptions, nullptr);
  }
  const int32_t size = std::clamp(options.labelFontSize, kLabelFontMin, kLabelFontMax);
  if (size != d.labelFontSize) {
    // The size has to be in LayerDefaults before the label font is made again.
    d.labelFontSize = size;
    changed = true;
    CreateLabelFont();
  }
  if (options.labelColor != d.labelColor) {
    d.labelColor = options.labelColor;
    changed = true;
  }
  const int32_t name = options.labelWithName ? 1 : 0, unit = options.sizeWithUnit ? 1 : 0;
  // Compared before the two assignments below, which would otherwise hide the difference. A stored
  // flag other than 0 or 1 also counts as changed, because it is normalised.
  changed |= name != d.labelName || unit != d.drawSizeUnit;
  d.labelName = name;
  d.drawSizeUnit = unit;
  return changed;
}

ExportOptions ReadExportOptions(const AppProfile& profile) {
  ExportOptions o;
  o.fontSize = std::clamp(profile.GetInt(kExportOptionsSection, "fontsize", 20), 8, 72);
  o.fontWeight = std::clamp(profile.GetInt(kExportOptionsSection, "fontweight", 1), 0, 2);
  o.saveCalibration = profile.GetInt(kExportOptionsSection, "SaveCalibration", 0) != 0;
  o.showDialog = profile.GetInt(kExportOptionsSection, "ShowDlg", 1) != 0;
  return o;
}

bool WriteExportOptions(const AppProfile& profile, const ExportOptions& o) {
  bool ok = profile.WriteInt(kExportOptionsSection, "ShowDlg", o.showDialog ? 1 : 0);
  // The non-short-circuit &= makes every write run even after one has failed.
  ok &= profile.WriteInt(kExportOptionsSection, "SaveCalibration", o.saveCalibration ? 1 : 0);
  ok &= profile.WriteInt(kExportOptionsSection, "fontsize", std::clamp(o.fontSize, 8, 72));
  ok &= profile.WriteInt(kExportOptionsSection, "fontweight", std::clamp(o.fontWeight, 0, 2));
  return ok;
}

ColumnChoice::ColumnChoice() : ColumnChoice(LayerDefaults.columnOrder, LayerDefaults.columnVisible) {}

ColumnChoice::ColumnChoice(const int32_t order[12], const int32_t visible[12]) {
  std::copy(order, order + 12, order_);
  std::copy(visible, visible + 12, visible_);
}

int ColumnChoice::PositionOf(int32_t type) const {
  for (int p = 0; p < 12; ++p)
    if (order_[p] == type) return p;
  return -1;
}

// Position 2 cannot move up because it would push out the fixed column at 1. The type test also
// refuses types 0 and 1 wherever they stand.
bool ColumnChoice::CanMoveUp(int p) const { return p >= 3 && p < 12 && order_[p] > 1; }
// Position 11 is the last, so 10 is the lowest one with a neighbour below.
bool ColumnChoice::CanMoveDown(int p) const { return p >= 2 && p <= 10 && order_[p] > 1; }

bool ColumnChoice::MoveUp(int p) {
  if (!CanMoveUp(p)) return false;
  std::swap(order_[p - 1], order_[p]);
  // The flag is stored by position, so it has to travel with its column.
  std::swap(visible_[p - 1], visible_[p]);
  return true;
}

bool ColumnChoice::MoveDown(int p) {
  if (!CanMoveDown(p)) return false;
  std::swap(order_[p + 1], order_[p]);
  std::swap(visible_[p + 1], visible_[p]);
  return true;
}

bool ColumnChoice::SetShown(int p, bool shown) {
  if (p < 2 || p >= 12) return false;
  visible_[p] = shown ? 1 : 0;
  return true;
}

void ColumnChoice::Reset() {
  for (int i = 0; i < 12; ++i) order_[i] = i, visible_[i] = 1;
}

void ColumnChoice::Apply() const {
  // Starts at 2, leaving the first two positions of the layer defaults as they are.
  for (int p = 2; p < 12; ++p) {
    LayerDefaults.columnOrder[p] = order_[p];
    LayerDefaults.columnVisible[p] = visible_[p];
  }
}
