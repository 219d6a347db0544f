// The target list and magnification table readers on arbitrary bytes: a
// count or length the bytes cannot hold is refused before anything is
// allocated, every name they accept lies inside the file, and a
// magnification table always comes out with terminated names and an index
// inside the used slots (or -1).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "app/services/app_lists.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TargetList targets;
  if (ParseTargetsFile(data, size, &targets)) {
    uint64_t units = 0;
    for (const std::u16string& name : targets) units += name.size();
    if (20 + 4 * targets.size() + 2 * units + 16 != size) std::abort();
  }
  auto table = std::make_unique<MagnificationTable>();
  ParseMagnificationFile(data, size, table.get());
  for (const MagnificationEntry& e : table->entries)
    if (e.name[kMagnificationNameLength - 1] != 0) std::abort();
  const int used = UsedMagnificationCount(*table);
  if (used > 0 && (table->current < -1 || table->current >= used)) std::abort();
  return 0;
}
