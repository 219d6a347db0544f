#include "platform/ui/open_folder.h"

#include <wx/utils.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace {
// The opener's full path from PATH, or empty. A missing opener is found
// here: a child that cannot start it only prints the failure, and the
// caller would take the start for a success.
std::string FindOpener() {
  const char* var = std::getenv("PATH");
  const std::string list = var ? var : "";
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    const std::string dir = end > start ? list.substr(start, end - start) : std::string(".");
    const std::string candidate = dir + "/xdg-open";
    std::error_code ec;
    if (std::filesystem::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

bool StartOpener(const std::string& target) {
  const std::string opener = FindOpener();
  if (opener.empty()) return false;
  std::error_code ec;
  // An absolute path never begins with '-', so the opener cannot take the
  // path for one of its options.
  const std::filesystem::path absolute = std::filesystem::absolute(target, ec);
  if (ec) return false;
  const std::string path = absolute.lexically_normal().string();
  const char* const argv[] = {opener.c_str(), path.c_str(), nullptr};
  return wxExecute(argv, wxEXEC_ASYNC) > 0;
}
}  // namespace

bool OpenFolderInFileManager(const std::string& folder) {
  if (folder.empty()) return false;
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) return false;
  return StartOpener(folder);
}

bool OpenFileWithDefaultApplication(const std::string& file) {
  if (file.empty()) return false;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return false;
  return StartOpener(file);
}
