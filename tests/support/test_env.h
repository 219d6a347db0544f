#pragma once
// Test environment: every test process gets its own XDG folders so no test
// touches the user's settings, and helpers to find sources and make scratch
// folders.
#include <filesystem>
#include <string>

namespace cxtest {

// Points XDG_CONFIG_HOME, XDG_DATA_HOME and XDG_CACHE_HOME at a fresh
// temporary folder (removed at exit), and has every test start without the
// camera settings an earlier test left (ForgetCameraSettings). Called by
// both test mains.
void IsolateUserFolders();

// The camera SDK keeps each model's settings and parameter groups in the
// settings store, and a camera opened by the capture engine reads them back:
// a test that changed a camera would hand its exposure, size or groups to
// every later test of the process. Removes them all.
void ForgetCameraSettings();

// The process's isolated root (the parent of the three XDG folders).
std::filesystem::path IsolatedRoot();

// The repository root (CX_SOURCE_DIR, set by ctest; else found from the cwd).
std::filesystem::path SourceDir();

// Where tests leave artefacts such as screenshots (<build>/test-artifacts).
std::filesystem::path ArtifactDir();

// A fresh empty folder below the isolated root, removed with it.
std::filesystem::path MakeScratchDir(const std::string& hint = "scratch");

std::string ReadFile(const std::filesystem::path& p);
// SANE unloads its backends at sane_exit. The test backend's reader thread
// leaves its 64 KiB buffer behind when a scan is cancelled, and once the
// backend is gone the leak checker cannot name the library that leaked it
// (tools/sanitizers/lsan.supp names it): tests that scan keep the backend
// mapped for the whole run.
void KeepSaneTestBackendLoaded();
void WriteFile(const std::filesystem::path& p, const std::string& bytes);

// Makes `folder` the process's working folder (the folder a program was
// started from) until the scope ends, then goes back.
class WorkingFolderScope {
 public:
  explicit WorkingFolderScope(const std::filesystem::path& folder) : before_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~WorkingFolderScope() {
    std::error_code ec;
    std::filesystem::current_path(before_, ec);
  }
  WorkingFolderScope(const WorkingFolderScope&) = delete;
  WorkingFolderScope& operator=(const WorkingFolderScope&) = delete;

 private:
  std::filesystem::path before_;
};

}  // namespace cxtest
