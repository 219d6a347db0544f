// The unit file reader on arbitrary bytes: whatever the file holds, the
// system units stay, every text stays terminated, a user unit it adds has a
// name and a factor in range, and the current unit and angle unit stay in
// range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "app/layers/engine/unit_table.h"
#include "fuzz/scratch_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::filesystem::path* file = fuzzing::WriteScratchFile("unit_file", ".unit", data, size);
  if (!file) return 0;
  UnitTableData table;
  SetSystemUnits(table, nullptr, 0, {});
  ReadUnitFile(table, *file);
  int used = 0;
  for (int i = 0; i < kUnitSlotCount; ++i) {
    const UnitSlot& s = table.slots[i];
    if (s.name[63] != 0 || s.symbol[15] != 0 || s.abbreviation[15] != 0) std::abort();
    if (i < 6 && (s.system != 1 || s.used != 1)) std::abort();
    if (s.used && s.system == 0 && (!(s.factor >= 1e-36 && s.factor <= 1e36) || s.name[0] == 0)) std::abort();
    if (s.used) ++used;
  }
  if (table.current < 0 || table.current >= used) std::abort();
  if (table.angleUnit < 0 || table.angleUnit > 2) std::abort();
  std::filesystem::remove(*file);
  return 0;
}
