// File lists from other programs (clipboard and drops): a URI list or the
// desktop's copied-files record. Whatever arrives, every path taken is
// absolute, free of NUL and line breaks, has no "." or ".." step, and
// survives the way back into a URI list unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/view/engine/browse_file_ops.h"
#include "app/view/engine/jpeg_preview.h"

namespace {

void Check(const std::vector<std::string>& paths) {
  for (const std::string& p : paths) {
    if (p.empty() || p[0] != '/') std::abort();
    if (p.find('\0') != std::string::npos || p.find('\n') != std::string::npos || p.find('\r') != std::string::npos)
      std::abort();
    if (p.find("/../") != std::string::npos || p.find("/./") != std::string::npos) std::abort();
  }
  const auto again = ParseUriList(MakeUriList(paths));
  if (!again || *again != paths) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (const auto list = ParseUriList(text)) Check(*list);
  if (const auto copied = ParseCopiedFiles(text)) Check(copied->paths);
  int w = 0, h = 0;
  if (JpegFrameSize(data, size, &w, &h) && (w <= 0 || h <= 0 || w > 65535 || h > 65535)) std::abort();
  return 0;
}
