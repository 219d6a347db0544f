#include "platform/ui/open_folder.h"

#include <wx/utils.h>

#include <filesystem>

namespace {
bool StartOpener(const std::string& target) {
  std::error_code ec;
  // An absolute path never begins with '-', so the opener cannot take the
  // path for one of its options.
  const std::filesystem::path absolute = std::filesystem::absolute(target, ec);
  if (ec) return false;
  const std::string path = absolute.lexically_normal().string();
  const char* const argv[] = {"xdg-open", path.c_str(), nullptr};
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
