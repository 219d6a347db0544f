// The XDG user-dirs file (~/.config/user-dirs.dirs) is a shell fragment that
// any program or the user may have written: any bytes must give no folder or
// an absolute one, never a relative path or one holding a NUL.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/paths/paths.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto found = paths::DocumentsDirFromUserDirs(text, "/home/fuzz");
  if (found) {
    const std::string& s = found->native();
    if (s.empty() || s[0] != '/' || s.find('\0') != std::string::npos) std::abort();
  }
  return 0;
}
