#pragma once
// The layer library's length units: twelve slots (slot 0 the pixel unit),
// the current unit and the angle unit, filled at start-up from the
// configuration's unit list and the user's own units in the per-user
// ".unit" file, and written back to that file at exit.
//
// UI thread only.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

inline constexpr int kUnitSlotCount = 12;

// One slot (also the layout of the unit list handed to InitLayerLibrary).
struct UnitSlot {
  int32_t system = 0;   // 1: built in or from the configuration; 0: added by the user
  int32_t used = 0;     // 1: the slot holds a unit
  double factor = -1.0;  // units per metre; -1 for the pixel unit
  char16_t name[64] = {};
  char16_t symbol[16] = {};        // appended to values (empty: the abbreviation, then the name)
  char16_t abbreviation[16] = {};  // the short text kept in the unit file
};
static_assert(sizeof(UnitSlot) == 208);
static_assert(offsetof(UnitSlot, factor) == 8);
static_assert(offsetof(UnitSlot, name) == 16);
static_assert(offsetof(UnitSlot, symbol) == 144);
static_assert(offsetof(UnitSlot, abbreviation) == 176);

// One unit as the unit file stores it (the symbol is not kept).
struct UnitRecord {
  int32_t system;
  int32_t used;
  double factor;
  char16_t name[64];
  char16_t abbreviation[16];
};
static_assert(sizeof(UnitRecord) == 176);
static_assert(offsetof(UnitRecord, abbreviation) == 144);

// Angle units.
inline constexpr int32_t kAngleRadians = 0;
inline constexpr int32_t kAngleDegrees = 1;
inline constexpr int32_t kAnglePiMultiples = 2;

struct UnitTableData {
  UnitSlot slots[kUnitSlotCount];
  int32_t current = 0;            // index of the current unit
  int32_t angleUnit = kAngleDegrees;
};

// The process-wide table.
extern UnitTableData UnitTable;

// Size of a complete unit file.
inline constexpr size_t kUnitFileSize = 2682;
// The text (with its NUL) that separates the parts of the unit file.
inline constexpr char kUnitFileSeparator[] = "{064E3698-563A-4457-AB34-2A4B85014F4B}";
static_assert(sizeof(kUnitFileSeparator) == 39);

// Looks up a translated text by key (the unit names of the built-in table).
using UnitTextLookup = std::function<std::string(const char* key)>;

// Copies UTF-8 text into a fixed wide field, cut so the last character stays
// the terminator.
void SetUnitText(char16_t* field, size_t capacity, const std::string& text);
template <size_t N>
void SetUnitText(char16_t (&field)[N], const std::string& text) {
  SetUnitText(field, N, text);
}
std::string UnitText(const char16_t* field, size_t capacity);
template <size_t N>
std::string UnitText(const char16_t (&field)[N]) {
  return UnitText(field, N);
}

// The system units: from `list` (count entries; the first 11 fill slots 1 to
// 11) or, with no list, the built-in pixel, m, cm, mm, um and in. Slot 0 is
// always the pixel unit. User slots are empty afterwards.
void SetSystemUnits(UnitTableData& table, const UnitSlot* list, int32_t count, const UnitTextLookup& text);

// The user's units, angle unit and current unit from the unit file at `file`,
// on top of the system units already in `table`. A missing file keeps the
// current unit 0 and the angle unit in degrees; a short, damaged or altered
// file loses only the user units (current unit 0, degrees). True when the
// file was read completely and its digest matched.
bool ReadUnitFile(UnitTableData& table, const std::filesystem::path& file);

// The bytes of the unit file for `table`.
std::vector<uint8_t> UnitFileBytes(const UnitTableData& table);
// Writes the unit file (temporary file renamed over the old one); false when
// it could not be written (nothing is reported to the user).
bool WriteUnitFile(const UnitTableData& table, const std::filesystem::path& file);

// The number of leading used slots (at most 12).
int32_t CountUsedUnits(const UnitTableData& table);

// The unit part of the layer library's start with the configuration's unit
// list (or null): system units, then the user's unit file at `unitFile`.
// Returns 1 (the unit part cannot fail; a bad file only loses user units).
int InitLayerLibrary(const UnitSlot* list, int32_t count, const std::filesystem::path& unitFile,
                     const UnitTextLookup& text);
// Writes the process-wide table to the unit file named at start-up; nothing
// when the library was never started or the file cannot be written.
void WriteUnitFile();
// The unit file named at start-up (empty before).
const std::filesystem::path& UnitFilePath();

// Makes `index` the current unit when it names a used slot and differs from
// the current one; then layer notification code 18 goes to the application.
// Returns true when the current unit changed.
bool SetCurrentUnit(int32_t index);
