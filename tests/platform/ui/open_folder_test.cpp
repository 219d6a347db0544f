/*
 * Checks which path reaches the opener when a folder is opened, and when the open calls refuse. A
 * FakeOpener takes the opener's place and reports the arguments it was started with, so the tests
 * compare the path as the started program received it. Two tests change process-wide state, the
 * working directory or PATH, and put it back before they check results.
 */
#include "platform/ui/open_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support/fake_opener.h"
#include "support/gui_support.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

// Folder names a shell would read as more than a name: each must reach the
// opener whole, as its one argument, and nothing of it may run.
TEST(OpenFolderTest, FolderReachesTheOpenerAsOneArgumentWhateverItsName) {
  cxtest::FakeOpener opener;
  const fs::path root = cxtest::MakeScratchDir("folders");
  const char* names[] = {"plain", "two words", "semi;colon", "$(touch ran)", "`touch ran`", "quote's \"both\"",
                         "-startsWithDash"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const fs::path folder = root / name;
    fs::create_directories(folder);
    ASSERT_TRUE(OpenFolderInFileManager(folder.string()));
    const auto args = opener.Arguments();
    ASSERT_TRUE(args.has_value());
    ASSERT_EQ(1u, args->size());
    EXPECT_EQ(folder.string(), (*args)[0]);
  }
  // Two of the names would create a file called ran if a shell expanded them. It would land in
  // that shell's working directory, so the current one is checked as well as the root.
  EXPECT_FALSE(fs::exists(root / "ran"));
  EXPECT_FALSE(fs::exists(fs::current_path() / "ran"));
}

TEST(OpenFolderTest, RelativeFolderGoesAbsoluteSoItCannotPassForAnOption) {
  cxtest::FakeOpener opener;
  const fs::path root = cxtest::MakeScratchDir("relative");
  fs::create_directories(root / "-n");
  const fs::path old = fs::current_path();
  fs::current_path(root);
  const bool started = OpenFolderInFileManager("-n");
  // Restored before the first ASSERT, which returns from the test on failure and would leave later
  // tests in the scratch folder.
  fs::current_path(old);
  ASSERT_TRUE(started);
  const auto args = opener.Arguments();
  ASSERT_TRUE(args.has_value());
  ASSERT_EQ(1u, args->size());
  EXPECT_EQ((root / "-n").string(), (*args)[0]);
}

TEST(OpenFolderTest, NothingStartsForAnEmptyPathAFileOrAMissingFolder) {
  cxtest::FakeOpener opener;
  const fs::path root = cxtest::MakeScratchDir("notfolders");
  cxtest::WriteFile(root / "file.txt", "x");
  for (const std::string& path : {std::string(), (root / "file.txt").string(), (root / "missing").string()}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(OpenFolderInFileManager(path));
  }
  EXPECT_FALSE(opener.Arguments(300).has_value());
}

// Without an opener on PATH nothing is started, the caller hears of it
// (it tells the user), and no child prints a failed start.
TEST(OpenFolderTest, MissingOpenerIsReportedAndNothingStarts) {
  const fs::path root = cxtest::MakeScratchDir("noopener");
  fs::create_directories(root / "empty-bin");
  fs::create_directories(root / "folder");
  cxtest::WriteFile(root / "sheet.xlsx", "x");
  const char* old = std::getenv("PATH");
  // Copied, because the pointer from getenv may no longer hold once setenv changes the variable.
  const std::string saved = old ? old : "";
  ::setenv("PATH", (root / "empty-bin").c_str(), 1);
  cxtest::StderrCapture err;
  const bool folder = OpenFolderInFileManager((root / "folder").string());
  const bool file = OpenFileWithDefaultApplication((root / "sheet.xlsx").string());
  // Pumped while PATH still has no opener, so that work left to the event loop runs under the same
  // condition.
  cxtest::PumpEvents();
  ::setenv("PATH", saved.c_str(), 1);
  EXPECT_FALSE(folder);
  EXPECT_FALSE(file);
  EXPECT_EQ(std::string::npos, err.Text().find("execvp")) << err.Text();
}

}  // namespace
