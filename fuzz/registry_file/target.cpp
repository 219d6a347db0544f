// Feeds arbitrary bytes to the settings store's file reader. Whatever it
// accepts must write back and read again to the same values, and the folder
// name made from any key name must stay a single, non-hidden path component.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/registry/store_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  reg::detail::KeyFile first = reg::detail::ParseKeyFile(text);
  reg::detail::KeyFile second = reg::detail::ParseKeyFile(reg::detail::FormatKeyFile(first));
  if (second.keyName != first.keyName || second.values.size() != first.values.size()) std::abort();
  for (size_t i = 0; i < first.values.size(); ++i) {
    const auto& a = first.values[i];
    const auto& b = second.values[i];
    if (a.name != b.name || a.type != b.type || a.number != b.number || a.bytes != b.bytes) std::abort();
  }

  std::string folder = reg::detail::FolderNameFor(text);
  if (folder.empty() || folder[0] == '.' || folder.find('/') != std::string::npos ||
      folder.find('\0') != std::string::npos || folder.size() > 255)
    std::abort();
  (void)reg::detail::KeyNameFromFolder(text);
  (void)reg::detail::SplitKeyPath(text);
  return 0;
}
