/*
 * Keeps the table of length units: slot 0 is the pixel, other system units follow, and the user's
 * own units take the free slots after them. InitLayerLibrary builds the system part first and then
 * lets ReadUnitFile add user units, the angle unit and the current unit from a file closed by an
 * MD5 digest. UnitFileBytes writes that layout and ReadUnitFile reads it, so the two must change
 * together. The global UnitTable and the remembered file path are shared by the functions that
 * take no table.
 */
#include "app/layers/engine/unit_table.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include "app/layers/engine/layer_events.h"
#include "app/layers/engine/layer_notify.h"
#include "app/services/md5.h"
#include "platform/paths/paths.h"
#include "platform/win/byte_order.h"
#include "platform/win/utf16.h"

// SetCurrentUnit and the argument-free WriteUnitFile work on this table.
UnitTableData UnitTable;

namespace {

// Set by InitLayerLibrary; while it is empty, the argument-free WriteUnitFile does nothing.
std::filesystem::path g_unitFile;

constexpr size_t kSeparatorSize = sizeof(kUnitFileSeparator);

// Unlike ZeroSlot, this leaves a factor of -1, the same value the pixel slot carries.
void ClearSlot(UnitSlot& slot) {
  slot = UnitSlot{};
  slot.factor = -1.0;
}

// Every field 0 (the factor too), as a slot that never held a unit.
void ZeroSlot(UnitSlot& slot) {
  slot = UnitSlot{};
  slot.factor = 0.0;
}

// Reads the file's parts in order; any short read or wrong separator fails
// the rest.
class UnitFileReader {
 public:
  explicit UnitFileReader(const std::string& bytes) : bytes_(bytes) {}
  bool Separator() {
    // `pos_` never passes the end, so this unsigned subtraction cannot wrap.
    if (bytes_.size() - pos_ < kSeparatorSize) return false;
    if (std::memcmp(bytes_.data() + pos_, kUnitFileSeparator, kSeparatorSize) != 0) return false;
    pos_ += kSeparatorSize;
    return true;
  }
  bool Read(void* out, size_t size) {
    if (bytes_.size() - pos_ < size) return false;
    std::memcpy(out, bytes_.data() + pos_, size);
    pos_ += size;
    return true;
  }

 private:
  // A reference, so the string must outlive the reader.
  const std::string& bytes_;
  size_t pos_ = 0;
};

// A NaN factor fails both comparisons and is refused along with values outside the range. System
// records are refused too, since those slots come from SetSystemUnits.
bool IsUsableUserRecord(const UnitRecord& r) {
  return r.used == 1 && r.system == 0 && r.factor >= 1e-36 && r.factor <= 1e36 && r.name[0] != 0;
}

// Takes the first free slot; when none is left the unit is dropped without an error.
void AddUserUnit(UnitTableData& table, const UnitRecord& r) {
  for (UnitSlot& slot : table.slots) {
    if (slot.used != 0) continue;
    ZeroSlot(slot);
    std::memcpy(slot.name, r.name, sizeof slot.name);
    // The file's text may lack a terminator, so the last unit is forced to 0.
    slot.name[63] = 0;
    std::memcpy(slot.abbreviation, r.abbreviation, sizeof slot.abbreviation);
    slot.abbreviation[15] = 0;
    // The file record carries no symbol, so the abbreviation serves as both.
    std::memcpy(slot.symbol, slot.abbreviation, sizeof slot.symbol);
    slot.factor = r.factor;
    slot.system = 0;
    slot.used = 1;
    return;
  }
}

void DropUserUnits(UnitTableData& table, bool zero) {
  for (UnitSlot& slot : table.slots)
    if (slot.system == 0) zero ? ZeroSlot(slot) : ClearSlot(slot);
}

// The record is hashed and written as raw bytes, so it is zeroed before the fields are set.
UnitRecord RecordOf(const UnitSlot& slot) {
  UnitRecord r;
  std::memset(&r, 0, sizeof r);
  r.system = slot.system;
  r.used = slot.used;
  r.factor = slot.factor;
  std::memcpy(r.name, slot.name, sizeof r.name);
  std::memcpy(r.abbreviation, slot.abbreviation, sizeof r.abbreviation);
  // Bytes after a text's terminator are 0 in the file.
  for (auto* field : {static_cast<char16_t*>(r.name), static_cast<char16_t*>(r.abbreviation)}) {
    const size_t n = field == r.name ? 64 : 16;
    size_t i = 0;
    while (i < n && field[i]) ++i;
    for (; i < n; ++i) field[i] = 0;
  }
  return r;
}


}  // namespace

// The field is filled with zeros first and at most capacity - 1 units are copied, so it always
// ends in a terminator: a field of 16 holds up to 15 units.
void SetUnitText(char16_t* field, size_t capacity, const std::string& text) {
  if (!field || capacity == 0) return;
  std::fill(field, field + capacity, u'\0');
  const std::u16string wide = WideFromUtf8(text);
  size_t n = std::min(wide.size(), capacity - 1);
  // Never leave half of a surrogate pair at the end.
  if (n > 0 && n < wide.size() && wide[n - 1] >= 0xD800 && wide[n - 1] <= 0xDBFF) --n;
  std::copy(wide.begin(), wide.begin() + static_cast<std::ptrdiff_t>(n), field);
}

// Stops at the capacity, so a field without a terminator is not read past its end.
std::string UnitText(const char16_t* field, size_t capacity) {
  size_t n = 0;
  while (n < capacity && field[n]) ++n;
  return Utf8FromWide(std::u16string_view(field, n));
}

void SetSystemUnits(UnitTableData& table, const UnitSlot* list, int32_t count, const UnitTextLookup& text) {
  // Without a lookup function the names are empty; symbols and abbreviations do not depend on it.
  const auto tr = [&](const char* key) { return text ? text(key) : std::string(); };
  for (UnitSlot& slot : table.slots) ZeroSlot(slot);
  table.current = 0;
  table.angleUnit = kAngleDegrees;
  UnitSlot& pixel = table.slots[0];
  pixel.system = 1;
  pixel.used = 1;
  pixel.factor = -1.0;
  SetUnitText(pixel.name, tr("ids_pixel"));
  SetUnitText(pixel.symbol, "px");
  SetUnitText(pixel.abbreviation, "px");
  if (list) {
    // One slot is already taken by the pixel, so a longer list is cut to the rest of the table.
    const int32_t n = std::clamp(count, 0, kUnitSlotCount - 1);
    for (int32_t i = 0; i < n; ++i) {
      UnitSlot& slot = table.slots[i + 1];
      std::memcpy(slot.name, list[i].name, sizeof slot.name);
      std::memcpy(slot.symbol, list[i].symbol, sizeof slot.symbol);
      std::memcpy(slot.abbreviation, list[i].abbreviation, sizeof slot.abbreviation);
      slot.name[63] = slot.symbol[15] = slot.abbreviation[15] = 0;
      slot.factor = list[i].factor;
      slot.system = 1;
      slot.used = 1;
    }
  } else {
    struct BuiltIn {
      const char* key;
      const char* abbr;
      double factor;
    };
    // Factors are units per metre: 0.05 m times 100 is 5 cm.
    static constexpr BuiltIn kBuiltIn[] = {{"ids_m", "m", 1.0},
                                           {"ids_cm", "cm", 100.0},
                                           {"ids_mm", "mm", 1000.0},
                                           {"ids_um", "um", 1000000.0},
                                           {"ids_in", "in", 39.37007874015748}};
    int slotIndex = 1;
    for (const BuiltIn& b : kBuiltIn) {
      UnitSlot& slot = table.slots[slotIndex++];
      slot.system = 1;
      slot.used = 1;
      slot.factor = b.factor;
      SetUnitText(slot.name, tr(b.key));
      SetUnitText(slot.symbol, b.abbr);
      SetUnitText(slot.abbreviation, b.abbr);
    }
  }
  // Slots that received no system unit still have system 0 and a factor of 0; this gives them the
  // -1 of an empty slot.
  DropUserUnits(table, false);
}

// User units enter the table before the digest can be checked, so a failure at any later point
// removes them again and resets the angle and current unit. If the file cannot be opened, those
// two keep their values.
bool ReadUnitFile(UnitTableData& table, const std::filesystem::path& file) {
  DropUserUnits(table, false);
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  // Bytes past the digest are not looked at.
  std::string bytes(kUnitFileSize, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Cut to what was actually read, so that a short file fails in the reader rather than passing as
  // zeros.
  bytes.resize(static_cast<size_t>(in.gcount()));

  UnitFileReader reader(bytes);
  Md5Context md5;
  // Must be the same starting state as in UnitFileBytes, or no written file would pass the check.
  std::memcpy(md5.state, kMd5InitialState, sizeof md5.state);
  md5.count[0] = md5.count[1] = 0;
  bool ok = true;
  for (int i = 0; i < kUnitSlotCount && ok; ++i) {
    UnitRecord r;
    ok = reader.Separator() && reader.Read(&r, sizeof r);
    if (!ok) break;
    // Each record is hashed, including those not loaded; the separators are not.
    Md5Update(&md5, &r, sizeof r);
    if (IsUsableUserRecord(r)) AddUserUnit(table, r);
  }
  int32_t angle = kAngleDegrees, current = 0;
  uint8_t stored[16] = {};
  ok = ok && reader.Separator() && reader.Read(&angle, 4);
  if (ok) Md5Update(&md5, &angle, 4);
  ok = ok && reader.Separator() && reader.Read(&current, 4);
  if (ok) Md5Update(&md5, &current, 4);
  // The digest follows the current unit directly, without a separator.
  ok = ok && reader.Read(stored, sizeof stored);
  uint8_t digest[16];
  Md5Final(digest, &md5);
  ok = ok && std::memcmp(digest, stored, sizeof digest) == 0;
  if (!ok) {
    DropUserUnits(table, true);
    table.angleUnit = kAngleDegrees;
    table.current = 0;
    return false;
  }
  table.angleUnit = std::clamp(angle, kAngleRadians, kAnglePiMultiples);
  int32_t used = 0;
  for (const UnitSlot& slot : table.slots)
    if (slot.used) ++used;
  // An index past the used slots falls back to the last one: with 7 slots used, a stored 9 becomes
  // 6.
  table.current = current < 0 ? 0 : std::min(current, std::max(used - 1, 0));
  return true;
}

std::vector<uint8_t> UnitFileBytes(const UnitTableData& table) {
  std::vector<uint8_t> out;
  out.reserve(kUnitFileSize);
  Md5Context md5;
  std::memcpy(md5.state, kMd5InitialState, sizeof md5.state);
  md5.count[0] = md5.count[1] = 0;
  const auto separator = [&] { out.insert(out.end(), kUnitFileSeparator, kUnitFileSeparator + kSeparatorSize); };
  for (const UnitSlot& slot : table.slots) {
    separator();
    const UnitRecord r = RecordOf(slot);
    const auto* p = reinterpret_cast<const uint8_t*>(&r);
    out.insert(out.end(), p, p + sizeof r);
    Md5Update(&md5, &r, sizeof r);
  }
  for (int32_t value : {table.angleUnit, table.current}) {
    separator();
    AppendLe32(out, uint32_t(value));
    // Hashes the four bytes just appended, so the digest covers the little-endian form that is in
    // the file.
    Md5Update(&md5, out.data() + out.size() - 4, 4);
  }
  uint8_t digest[16];
  Md5Final(digest, &md5);
  out.insert(out.end(), digest, digest + 16);
  return out;
}

// The complete contents are built in memory before the file is touched; an empty path is refused.
bool WriteUnitFile(const UnitTableData& table, const std::filesystem::path& file) {
  if (file.empty()) return false;
  const std::vector<uint8_t> bytes = UnitFileBytes(table);
  return paths::AtomicWriteFile(file, bytes.data(), bytes.size());
}

// Stops at the first unused slot, so any index below the result is a used one.
int32_t CountUsedUnits(const UnitTableData& table) {
  int32_t n = 0;
  while (n < kUnitSlotCount && table.slots[n].used) ++n;
  return n;
}

int InitLayerLibrary(const UnitSlot* list, int32_t count, const std::filesystem::path& unitFile,
                     const UnitTextLookup& text) {
  g_unitFile = unitFile;
  // Has to run before the file is read, because it zeroes every slot. If the file is missing or
  // fails its check, the system units remain and the result is still 1.
  SetSystemUnits(UnitTable, list, count, text);
  if (!unitFile.empty()) ReadUnitFile(UnitTable, unitFile);
  return 1;
}

void WriteUnitFile() {
  if (!g_unitFile.empty()) WriteUnitFile(UnitTable, g_unitFile);
}

const std::filesystem::path& UnitFilePath() { return g_unitFile; }

// False for an index outside the used slots and also for the unit already current. The table is
// updated before the notification, so that listeners read the new unit.
bool SetCurrentUnit(int32_t index) {
  if (index < 0 || index >= CountUsedUnits(UnitTable) || index == UnitTable.current) return false;
  UnitTable.current = index;
  // Through the hub: the panes show their values in the current unit.
  NotifyLayerChange(static_cast<LayerDocument*>(nullptr), kLayerCodeCurrentUnit, nullptr);
  return true;
}
