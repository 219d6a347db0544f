/*
 * Gives the process a private folder tree and offers file helpers for tests. IsolateUserFolders
 * makes the root, points the XDG variables into it and registers the listener that clears camera
 * settings before each test. It must run before MakeScratchDir, which builds its paths from the
 * shared g_root. A static object removes the tree at normal exit unless CX_KEEP_TEST_FILES is set.
 */
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <unistd.h>

#include "platform/registry/registry.h"

namespace fs = std::filesystem;

namespace cxtest {
namespace {
fs::path g_root;

// Defined after g_root, so it is destroyed first and the path is still valid here.
struct RootRemover {
  ~RootRemover() {
    if (!g_root.empty() && !std::getenv("CX_KEEP_TEST_FILES")) {
      // The error_code form keeps a failed removal from throwing out of a destructor, which would
      // end the process.
      std::error_code ec;
      fs::remove_all(g_root, ec);
    }
  }
} g_remover;

class CameraSettingsReset : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { ForgetCameraSettings(); }
};
}  // namespace

void ForgetCameraSettings() { reg::Key::DeleteTree("Software\\Quindar\\capi"); }

void IsolateUserFolders() {
  if (!g_root.empty()) return;
  // A test process started by a test (a death test run afresh, say) makes
  // its folder inside the starting process's one: such a process often ends
  // without running exit handlers, and the outer process's clean-up then
  // removes its folder too.
  const char* outer = std::getenv("CX_TEST_ROOT");
  std::error_code ec;
  const bool nested = outer && *outer && fs::is_directory(outer, ec);
  std::string tmpl = ((nested ? fs::path(outer) : fs::temp_directory_path()) / "cxtest-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  g_root = tmpl;
  // Only the outermost process sets the variable, so a nested process's own children also land
  // directly in the outermost folder.
  if (!nested) setenv("CX_TEST_ROOT", g_root.c_str(), 1);
  for (const char* sub : {"config", "data", "cache"}) fs::create_directories(g_root / sub);
  setenv("XDG_CONFIG_HOME", (g_root / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (g_root / "data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (g_root / "cache").c_str(), 1);
  ::testing::UnitTest::GetInstance()->listeners().Append(new CameraSettingsReset);
}

fs::path IsolatedRoot() { return g_root; }

fs::path SourceDir() {
  if (const char* s = std::getenv("CX_SOURCE_DIR")) return s;
  fs::path p = fs::current_path();
  while (!p.empty() && p != p.root_path()) {
    if (fs::exists(p / "CMakeLists.txt") && fs::exists(p / "tests")) return p;
    p = p.parent_path();
  }
  return fs::current_path();
}

fs::path ArtifactDir() {
  fs::path base = std::getenv("CX_BINARY_DIR") ? fs::path(std::getenv("CX_BINARY_DIR")) : fs::current_path();
  fs::path dir = base / "test-artifacts";
  fs::create_directories(dir);
  return dir;
}

fs::path MakeScratchDir(const std::string& hint) {
  static std::atomic<int> counter{0};
  // The counter keeps equal hints apart: two first calls with "lang" give lang-0 and lang-1.
  fs::path dir = g_root / (hint + "-" + std::to_string(counter++));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

std::string ReadFile(const fs::path& p) {
  // A file that cannot be opened reads as an empty string.
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace cxtest
