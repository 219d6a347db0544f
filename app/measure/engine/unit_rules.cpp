/*
 * Checks a new length unit, edits a private copy of the unit table and writes finished pages back
 * together with their notifications. CheckAddUnit stores nothing; the trimmed texts and the scale
 * in its verdict are what UnitPageModel::Add takes. Add and Delete change the copy alone until
 * ApplyTo writes it to a target, while the angle options go straight into the global tables. Used
 * slots stay packed at the front, and the searches rely on this by stopping at the first unused
 * one.
 */
#include "app/measure/engine/unit_rules.h"

#include <cstring>

#include "app/layers/engine/layer_events.h"
#include "app/layers/engine/layer_notify.h"
#include "app/layers/engine/layer_settings.h"
#include "app/measure/engine/number_text.h"
#include "platform/win/utf16.h"

namespace {

// Folds by fixed distances. The multiplication sign 0xD7 and the unassigned 0x3A2 lie inside the
// ranges but are no capitals, so they are left out. Cyrillic 0x400..0x40F is 80 below its small
// letters: 0x401 becomes 0x451.
char16_t Fold(char16_t c) {
  if (c >= u'A' && c <= u'Z') return c + 32;
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB && c != 0x3A2) || (c >= 0x410 && c <= 0x42F))
    return c + 32;
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  return c;
}

// The capacity bounds the scan, so a field filled to its last unit without a terminator is not
// read past its end.
std::u16string FieldText(const char16_t* field, size_t capacity) {
  size_t n = 0;
  while (n < capacity && field[n]) ++n;
  return std::u16string(field, n);
}

}  // namespace

bool EqualsIgnoringCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Fold(a[i]) != Fold(b[i])) return false;
  return true;
}

AddUnitVerdict CheckAddUnit(std::string_view name, std::string_view symbol, std::string_view scaleText,
                            const UnitTableData* existing) {
  AddUnitVerdict v;
  v.name = std::string(TrimSpaces(name));
  v.symbol = std::string(TrimSpaces(symbol));
  const std::u16string wideName = WideFromUtf8(v.name), wideSymbol = WideFromUtf8(v.symbol);
  const auto refuse = [&](const char* key, AddUnitField field) {
    v.key = key;
    v.field = field;
    return v;
  };
  if (wideName.empty()) return refuse("ids_layerdll_unitname", AddUnitField::kName);
  // Counted in UTF-16 units, not UTF-8 bytes; 63 units still leave room for a terminator in the
  // field of 64.
  if (wideName.size() >= 64) return refuse("ids_layerdll_nametolong", AddUnitField::kName);
  if (wideSymbol.empty()) return refuse("ids_layerdll_unitsymbol", AddUnitField::kSymbol);
  if (wideSymbol.size() >= 16) return refuse("ids_layerdll_symboltolong", AddUnitField::kSymbol);
  const std::string_view scale = TrimSpaces(scaleText);
  double factor = 0.0;
  // The range test is negated as a whole so that NaN is refused along with zero, negative and
  // infinite values.
  if (scale.empty() || !ReadWholeNumber(scale, &factor) || !(factor > 1e-36 && factor < 1e36))
    return refuse("ids_layerdll_invalidratio", AddUnitField::kScale);
  if (existing) {
    // Names are checked over all used slots before any symbol, so a unit that clashes in both is
    // reported for its name.
    for (const UnitSlot& slot : existing->slots) {
      if (!slot.used) break;
      if (EqualsIgnoringCase(FieldText(slot.name, 64), wideName))
        return refuse("ids_layerdll_sameunit", AddUnitField::kName);
    }
    for (const UnitSlot& slot : existing->slots) {
      if (!slot.used) break;
      // Add stores the symbol as abbreviation too, so it must differ from both texts of a used
      // slot.
      if (EqualsIgnoringCase(FieldText(slot.symbol, 16), wideSymbol) ||
          EqualsIgnoringCase(FieldText(slot.abbreviation, 16), wideSymbol))
        return refuse("ids_layerdll_samesymbol", AddUnitField::kSymbol);
    }
  }
  v.scale = factor;
  return v;
}

UnitPageModel::UnitPageModel(const UnitTableData& table) : work_(table) {}

bool UnitPageModel::SetCurrent(int row) {
  if (row < 0 || row >= Rows() || row == work_.current) return false;
  work_.current = row;
  return true;
}

bool UnitPageModel::CanDelete(int row) const {
  return row >= 0 && row < kUnitSlotCount && work_.slots[row].used && !work_.slots[row].system;
}

bool UnitPageModel::Add(const std::string& name, const std::string& symbol, double factor) {
  for (UnitSlot& slot : work_.slots) {
    if (slot.used) continue;
    // Clearing the slot first removes leftovers of older texts, which the bytewise comparison in
    // ApplyTo would take for a change.
    slot = UnitSlot{};
    SetUnitText(slot.name, name);
    SetUnitText(slot.symbol, symbol);
    SetUnitText(slot.abbreviation, symbol);
    slot.factor = factor;
    slot.system = 0;
    slot.used = 1;
    return true;
  }
  return false;
}

bool UnitPageModel::Delete(int row) {
  if (!CanDelete(row)) return false;
  // With unit 5 current, deleting row 3 moves that unit to row 4, so the index follows it down.
  // Rows above the current one need no correction.
  if (row == work_.current) work_.current = 0;
  else if (row < work_.current) --work_.current;
  for (int i = row; i + 1 < kUnitSlotCount; ++i) work_.slots[i] = work_.slots[i + 1];
  // The freed slot looks like one that never held a unit, so adding and
  // deleting a unit before the apply leaves nothing to apply.
  work_.slots[kUnitSlotCount - 1] = UnitSlot{};
  return true;
}

bool UnitPageModel::ApplyTo(UnitTableData& target) const {
  const bool same = target.current == work_.current &&
                    std::memcmp(target.slots, work_.slots, sizeof work_.slots) == 0;
  if (same) return false;
  std::memcpy(target.slots, work_.slots, sizeof work_.slots);
  target.current = work_.current;
  return true;
}

void ApplyAngleOptions(int32_t angleUnit, bool showAllAngles) {
  // Each value is stored before its notification, so a listener reading the globals sees the new
  // one. During the first notification the all-angles flag still has its old value.
  if (angleUnit >= kAngleRadians && angleUnit <= kAnglePiMultiples && angleUnit != UnitTable.angleUnit) {
    UnitTable.angleUnit = angleUnit;
    NotifyLayerChange(static_cast<LayerDocument*>(nullptr), kLayerCodeAngleUnit, nullptr);
  }
  const int32_t all = showAllAngles ? 1 : 0;
  if (all != LayerDefaults.showAllAngle) {
    LayerDefaults.showAllAngle = all;
    NotifyLayerChange(static_cast<LayerDocument*>(nullptr), kLayerCodeAllAngles, nullptr);
  }
}

void AnnounceUnitTableChange() {
  if (LayerNotificationsSuspended()) return;
  NotifyLayerChange(static_cast<LayerDocument*>(nullptr), kLayerCodeUnitTable, nullptr);
}
