/*
 * Builds a data file's path from the executable's name, choosing between the folder above the
 * program and the program's own folder.
 */
#include "app/services/data_files.h"

#include "platform/paths/paths.h"

namespace fs = std::filesystem;

fs::path GetExeDataFilePath(const fs::path& executable, const std::string& extension) {
  fs::path name = executable.filename();
  name.replace_extension(extension);
  const fs::path exeDir = executable.parent_path();
  const fs::path parentDir = exeDir.parent_path();
  fs::path above = parentDir / name;
  // With the error_code overload a failed lookup does not throw; it counts as not found.
  std::error_code ec;
  if (fs::exists(above, ec)) return above;
  return exeDir / name;
}

std::optional<fs::path> GetExeDataFilePath(const std::string& extension) {
  auto exe = paths::ExecutablePath();
  if (!exe) return std::nullopt;
  return GetExeDataFilePath(*exe, extension);
}
