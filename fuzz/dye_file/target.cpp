// The dye file reader on arbitrary bytes: every dye it accepts has
// wavelengths in 300..800, a colour of three bytes and a bounded UTF-8 name
// without a line end; what it writes reads back as the same list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/analysis/engine/dye_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const DyeList list = ParseDyeText(std::string_view(reinterpret_cast<const char*>(data), size));
  if (list.header.size() > kDyeHeaderMaxBytes || !IsValidUtf8(list.header)) std::abort();
  for (const DyeRecord& d : list.dyes) {
    if (d.emission < kDyeWavelengthMin || d.emission > kDyeWavelengthMax) std::abort();
    if (d.excitation < kDyeWavelengthMin || d.excitation > kDyeWavelengthMax) std::abort();
    if (d.colour > 0xFFFFFF || !IsValidUtf8(d.name)) std::abort();
    if (d.name.find('\n') != std::string::npos || d.name.size() > 4 * kDyeNameMaxChars) std::abort();
  }
  const DyeList again = ParseDyeText(DyeFileText(list));
  if (again.dyes.size() != list.dyes.size() || again.skippedLines != 0 || again.endedEarly) std::abort();
  for (size_t i = 0; i < list.dyes.size(); ++i) {
    const DyeRecord &a = list.dyes[i], &b = again.dyes[i];
    if (a.emission != b.emission || a.excitation != b.excitation || a.colour != b.colour) std::abort();
  }
  return 0;
}
