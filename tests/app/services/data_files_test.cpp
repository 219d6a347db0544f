/*
 * Checks how GetExeDataFilePath chooses between the folder above the program's folder and that
 * folder itself. The first two tests build a scratch install with a bin folder and expect the
 * upper path only when something exists there; otherwise the path beside the program is returned,
 * even if no file is there. The last test runs the overload without a program path against the
 * test program itself.
 */
#include <gtest/gtest.h>

#include "app/services/data_files.h"
#include "platform/paths/paths.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

// Where a case creates its expected name; FolderAbove makes a directory of that name instead of a
// file.
enum class Present { Nowhere, Above, Beside, Both, FolderAbove };

TEST(GetExeDataFilePath, PrefersTheFolderAboveTheProgramWhenTheFileIsThere) {
  struct Case {
    const char* exeName;
    const char* extension;
    Present present;
    bool expectAbove;
    const char* expectedName;
  };
  // Only the last extension is replaced, so "corvalux.v2.bin" gives "corvalux.v2.exml", and an
  // extension passed without its dot gets one.
  const Case cases[] = {
      {"corvalux", ".exml", Present::Nowhere, false, "corvalux.exml"},
      {"corvalux", ".exml", Present::Beside, false, "corvalux.exml"},
      {"corvalux", ".exml", Present::Above, true, "corvalux.exml"},
      {"corvalux", ".dis", Present::Both, true, "corvalux.dis"},
      {"corvalux", ".dye", Present::FolderAbove, true, "corvalux.dye"},  // any existing path counts
      {"corvalux.exe", ".dye", Present::Beside, false, "corvalux.dye"},
      {"corvalux.exe", ".dye", Present::Above, true, "corvalux.dye"},
      {"corvalux.v2.bin", ".exml", Present::Nowhere, false, "corvalux.v2.exml"},
      {"corvalux", "dye", Present::Nowhere, false, "corvalux.dye"},
  };
  for (const auto& c : cases) {
    fs::path root = cxtest::MakeScratchDir("install");
    fs::path bin = root / "bin";
    fs::create_directories(bin);
    fs::path exe = bin / c.exeName;
    cxtest::WriteFile(exe, "");
    if (c.present == Present::Above || c.present == Present::Both) cxtest::WriteFile(root / c.expectedName, "x");
    if (c.present == Present::Beside || c.present == Present::Both) cxtest::WriteFile(bin / c.expectedName, "x");
    if (c.present == Present::FolderAbove) fs::create_directories(root / c.expectedName);

    fs::path expected = (c.expectAbove ? root : bin) / c.expectedName;
    EXPECT_EQ(GetExeDataFilePath(exe, c.extension), expected) << c.exeName << " " << c.extension;
  }
}

TEST(GetExeDataFilePath, ADanglingLinkAboveDoesNotCount) {
  fs::path root = cxtest::MakeScratchDir("dangling");
  fs::create_directories(root / "bin");
  // The link's target is never created. An existence check that follows links reports false, so
  // the choice falls to bin.
  fs::create_symlink(root / "nowhere", root / "corvalux.dye");
  EXPECT_EQ(GetExeDataFilePath(root / "bin" / "corvalux", ".dye"), root / "bin" / "corvalux.dye");
}

TEST(GetExeDataFilePath, ForTheRunningProgramUsesItsOwnName) {
  auto found = GetExeDataFilePath(".exml");
  ASSERT_TRUE(found.has_value());
  auto exe = paths::ExecutablePath();
  ASSERT_TRUE(exe.has_value());
  EXPECT_EQ(found->filename(), exe->stem().string() + ".exml");
  // Both folders are accepted, because the answer depends on what happens to lie above the test
  // program.
  EXPECT_TRUE(found->parent_path() == exe->parent_path() || found->parent_path() == exe->parent_path().parent_path())
      << *found;
}

}  // namespace
