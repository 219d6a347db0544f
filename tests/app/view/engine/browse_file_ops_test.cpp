/*
 * Checks the file side of the browse view: turning paths into file URIs and back, reading and
 * writing clipboard file lists, choosing a paste or drop effect, and copying, moving, linking and
 * deleting real files. The URI, paste and drop tests are tables of inputs and expected results,
 * while the transfer tests work in scratch folders and read the disk back afterwards. Text from
 * outside becomes paths or is refused, a plan or the held keys pick an effect, and that effect
 * tells TransferFiles what to do with the paths. Results are judged both by the returned counts
 * and by what the folders then hold.
 */
#include "app/view/engine/browse_file_ops.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "support/test_env.h"

namespace fs = std::filesystem;

TEST(BrowseUriTest, FileUrisBothWays) {
  // A space and '#' are escaped, since '#' would otherwise start a fragment. Bytes outside ASCII
  // are escaped one by one, so the two-byte letter in the next check becomes %C3%A9.
  EXPECT_EQ(FileUriOf("/home/u/a b#1.png"), "file:///home/u/a%20b%231.png");
  EXPECT_EQ(FileUriOf("/x/\xc3\xa9.png"), "file:///x/%C3%A9.png");
  // An accepted URI has the scheme in either case, an empty host or exactly "localhost", and an
  // absolute path. Escapes may use lower-case digits. The "%2E%2E" row shows that dot segments are
  // looked for after decoding: it turns into ".." and is refused just like the plain spelling.
  struct Case {
    const char* uri;
    const char* path;  // null: refused
  } cases[] = {
      {"file:///home/u/a%20b.png", "/home/u/a b.png"},
      {"file://localhost/tmp/x.png", "/tmp/x.png"},
      {"FILE:///tmp/x.png", "/tmp/x.png"},
      {"file:///x/%c3%a9.png", "/x/\xc3\xa9.png"},
      {"file://server/share/x.png", nullptr},  // another host
      {"file://localhostx/x.png", nullptr},
      {"http://example.org/x.png", nullptr},
      {"file:x.png", nullptr},
      {"file://", nullptr},
      {"file:///a%2", nullptr},          // cut-off escape
      {"file:///a%zz.png", nullptr},     // not hexadecimal
      {"file:///a%00b.png", nullptr},    // NUL
      {"file:///a%0Ab.png", nullptr},    // line break
      {"file:///tmp/../etc/x", nullptr},  // ways around folders
      {"file:///tmp/%2E%2E/etc/x", nullptr},
      {"file:///tmp/./x", nullptr},
      {"file:///tmp/x.png?y", nullptr},
      {"file:///tmp/x.png#y", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    const auto p = PathOfFileUri(c.uri);
    if (c.path) {
      // The assertion ends the test here on an empty result, so the next line never dereferences
      // one.
      ASSERT_TRUE(p);
      EXPECT_EQ(*p, c.path);
    } else {
      EXPECT_FALSE(p);
    }
  }
}

// A list from another program is taken whole or not at all.
TEST(BrowseUriTest, ListsAndCopiedFiles) {
  const std::vector<std::string> paths = {"/a/x.png", "/b/y z.jpg"};
  EXPECT_EQ(ParseUriList(MakeUriList(paths)), paths);
  // Comment lines and empty lines are passed over, and the last line needs no line end. The next
  // check shows that a bare line feed separates entries as well as CR LF does.
  EXPECT_EQ(ParseUriList("# from a file manager\r\nfile:///a/x.png\r\n\r\nfile:///b/y%20z.jpg"), paths);
  EXPECT_EQ(ParseUriList("file:///a/x.png\nfile:///b/y%20z.jpg\n"), paths);
  EXPECT_FALSE(ParseUriList("file:///a/x.png\r\nhttp://evil/y.png\r\n"));
  // The explicit length keeps the NUL inside the string: 15 characters, the NUL, then 9 more make
  // 25. Built from the literal alone, the string would stop at the NUL and hold one valid URI.
  EXPECT_FALSE(ParseUriList(std::string("file:///a/x.png\0file:///b", 25)));
  EXPECT_FALSE(ParseUriList(""));
  EXPECT_FALSE(ParseUriList("# only a comment\r\n"));

  const auto copied = ParseCopiedFiles(MakeCopiedFiles(false, paths));
  ASSERT_TRUE(copied);
  EXPECT_FALSE(copied->cut);
  EXPECT_EQ(copied->paths, paths);
  const auto cut = ParseCopiedFiles("cut\nfile:///a/x.png");
  ASSERT_TRUE(cut);
  EXPECT_TRUE(cut->cut);
  // The first line must be "copy" or "cut". Another word refuses the list even though its path is
  // fine, and so does a valid word with no files after it.
  EXPECT_FALSE(ParseCopiedFiles("move\nfile:///a/x.png"));
  EXPECT_FALSE(ParseCopiedFiles("copy\n"));
  EXPECT_FALSE(ParseCopiedFiles("copy\nfile://host/a/x.png"));
}

// Paste and Paste Shortcut follow one rule for being enabled and for what
// they do: a shortcut only of files marked as copied.
TEST(BrowsePasteTest, OneRuleForEnablingAndActing) {
  const std::vector<std::string> files = {"/a/x.png"};
  // The four states differ in which members are filled: copied and cut have the marked list as
  // well as the URIs, plain has URIs alone, and none has neither.
  ClipboardFiles copied, cut, plain, none;
  copied.copied = CopiedFiles{false, files};
  copied.uris = files;
  cut.copied = CopiedFiles{true, files};
  cut.uris = files;
  plain.uris = files;
  struct Case {
    const char* what;
    const ClipboardFiles& clip;
    bool shortcut;
    int effect;  // kEffectNone: disabled
  } cases[] = {
      {"copied, paste", copied, false, kEffectCopy},  {"copied, shortcut", copied, true, kEffectLink},
      {"cut, paste", cut, false, kEffectMove},        {"cut, shortcut", cut, true, kEffectNone},
      {"plain list, paste", plain, false, kEffectCopy}, {"plain list, shortcut", plain, true, kEffectNone},
      {"nothing, paste", none, false, kEffectNone},   {"nothing, shortcut", none, true, kEffectNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto plan = PlanPaste(c.clip, c.shortcut);
    if (c.effect == kEffectNone) {
      // kEffectNone in the table stands for an empty result, not for a plan that carries that
      // effect.
      EXPECT_FALSE(plan);
    } else {
      ASSERT_TRUE(plan);
      EXPECT_EQ(plan->effect, c.effect);
      EXPECT_EQ(plan->paths, files);
    }
  }
}

TEST(BrowsePasteTest, DropEffectsFollowTheKeys) {
  // With here false, no key or Shift alone moves, Ctrl copies, and Ctrl+Shift or Alt links. With
  // here true, the move and copy cases give kEffectNone, while both link combinations still link.
  // Ctrl+Shift therefore has to be tested before Ctrl alone.
  struct Case {
    bool here, ctrl, shift, alt;
    int effect;
  } cases[] = {
      {false, false, false, false, kEffectMove}, {false, true, false, false, kEffectCopy},
      {false, true, true, false, kEffectLink},   {false, false, false, true, kEffectLink},
      {false, false, true, false, kEffectMove},  {true, false, false, false, kEffectNone},
      {true, true, false, false, kEffectNone},   {true, true, true, false, kEffectLink},
      {true, false, false, true, kEffectLink},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DropEffectForKeys(c.here, c.ctrl, c.shift, c.alt), c.effect)
        << c.here << c.ctrl << c.shift << c.alt;
}

TEST(BrowseTransferTest, NamesOfCopiesAndLinks) {
  const fs::path dir = cxtest::MakeScratchDir("names"), other = cxtest::MakeScratchDir("other");
  cxtest::WriteFile(dir / "photo.png", "p");
  cxtest::WriteFile(dir / "README", "r");
  cxtest::WriteFile(dir / ".hidden", "h");
  const std::string d = dir.string();
  EXPECT_EQ(CopyDestination(other.string(), d + "/photo.png"), other.string() + "/photo.png");
  EXPECT_EQ(CopyDestination(d, d + "/photo.png"), d + "/photo (copy).png");
  // With the first candidate name now taken, numbering starts at 2, inside the brackets. The
  // trailing slash on the folder in the next check must neither double in the result nor hide that
  // it is the source's own folder.
  cxtest::WriteFile(dir / "photo (copy).png", "c");
  EXPECT_EQ(CopyDestination(d + "/", d + "/photo.png"), d + "/photo (copy 2).png");
  EXPECT_EQ(CopyDestination(d, d + "/README"), d + "/README (copy)");
  // A leading dot does not begin an extension, so the suffix goes at the end; otherwise the result
  // would be " (copy).hidden".
  EXPECT_EQ(CopyDestination(d, d + "/.hidden"), d + "/.hidden (copy)");
  EXPECT_EQ(LinkDestination(d, d + "/photo.png"), d + "/Link to photo.png");
  // A taken link name gets its number before the extension, and again the count begins at 2.
  cxtest::WriteFile(dir / "Link to photo.png", "l");
  EXPECT_EQ(LinkDestination(d, d + "/photo.png"), d + "/Link to photo (2).png");
}

// A copy into its own folder never overwrites the source; a move onto itself
// does nothing; conflicts ask, and Cancel stops the rest.
TEST(BrowseTransferTest, CopyMoveAndLinkIntoAFolder) {
  const fs::path src = cxtest::MakeScratchDir("src"), dst = cxtest::MakeScratchDir("dst");
  cxtest::WriteFile(src / "a.png", "AAAA");
  cxtest::WriteFile(src / "b.png", "BBBB");
  cxtest::WriteFile(src / "c.png", "CCCC");
  // The old contents differ from the new ones, so reading a file back tells whether it was
  // replaced. The steps below share both folders and build on each other: b.png and c.png leave
  // src in the replace step, which is why the link steps use a.png.
  cxtest::WriteFile(dst / "b.png", "old b");
  cxtest::WriteFile(dst / "c.png", "old c");
  const std::vector<std::string> all = {(src / "a.png").string(), (src / "b.png").string(), (src / "c.png").string()};

  // Copy into its own folder.
  TransferResult r = TransferFiles({all[0]}, src.string(), kEffectCopy, {});
  EXPECT_EQ(r.done, 1u);
  EXPECT_EQ(cxtest::ReadFile(src / "a.png"), "AAAA");
  EXPECT_EQ(cxtest::ReadFile(src / "a (copy).png"), "AAAA");
  // Move onto itself.
  r = TransferFiles({all[0]}, src.string(), kEffectMove, {});
  EXPECT_EQ(r.done, 0u);
  // The file counts as skipped rather than failed, so a caller has no error to show.
  EXPECT_EQ(r.skipped, 1u);
  EXPECT_TRUE(r.failed.empty());
  EXPECT_EQ(cxtest::ReadFile(src / "a.png"), "AAAA");

  // Conflicts: b skipped, then Cancel at c stops before it.
  std::vector<std::string> asked;
  std::vector<ConflictAnswer> answers = {ConflictAnswer::kSkip, ConflictAnswer::kCancel};
  TransferHooks hooks;
  hooks.conflict = [&](const std::string& dest) {
    asked.push_back(fs::path(dest).filename());
    // There are two answers for two expected questions. A third call would read from an empty
    // vector, so the number of conflicts must stay in step with this list.
    const ConflictAnswer a = answers.front();
    answers.erase(answers.begin());
    return a;
  };
  std::vector<size_t> progress;
  hooks.progress = [&](size_t done, size_t) {
    progress.push_back(done);
    return true;
  };
  r = TransferFiles(all, dst.string(), kEffectCopy, hooks);
  // a.png has no namesake in dst, so it is copied without a question.
  EXPECT_EQ(asked, (std::vector<std::string>{"b.png", "c.png"}));
  EXPECT_TRUE(r.cancelled);
  EXPECT_EQ(r.done, 1u);
  EXPECT_EQ(r.skipped, 1u);
  EXPECT_EQ(cxtest::ReadFile(dst / "a.png"), "AAAA");
  EXPECT_EQ(cxtest::ReadFile(dst / "b.png"), "old b");
  EXPECT_EQ(cxtest::ReadFile(dst / "c.png"), "old c");
  // Progress counts the files dealt with, skipped ones included: it reaches 2 after b.png although
  // r.done stays 1. Cancelling at c.png means 3 is never reported.
  EXPECT_EQ(progress, (std::vector<size_t>{0, 1, 2}));

  // Replace: the whole new file takes the old one's place; nothing is left beside it.
  hooks.conflict = [](const std::string&) { return ConflictAnswer::kReplace; };
  r = TransferFiles({all[1], all[2]}, dst.string(), kEffectMove, hooks);
  EXPECT_EQ(r.done, 2u);
  EXPECT_EQ(cxtest::ReadFile(dst / "b.png"), "BBBB");
  EXPECT_FALSE(fs::exists(src / "b.png"));
  // The three entries are a.png from the earlier copy plus the two replaced files. A leftover
  // temporary or backup file would make it four.
  EXPECT_EQ(std::distance(fs::directory_iterator(dst), fs::directory_iterator()), 3);

  // Links are named after their source and lead to it.
  r = TransferFiles({all[0]}, dst.string(), kEffectLink, {});
  EXPECT_EQ(r.done, 1u);
  EXPECT_TRUE(fs::is_symlink(dst / "Link to a.png"));
  // Reading goes through the link, so matching contents prove that it resolves.
  EXPECT_EQ(cxtest::ReadFile(dst / "Link to a.png"), "AAAA");
  // Linking in the source's own folder never replaces the source.
  r = TransferFiles({all[0]}, src.string(), kEffectLink, {});
  EXPECT_EQ(r.done, 1u);
  EXPECT_FALSE(fs::is_symlink(src / "a.png"));
  // The link stores the full source path as it was passed in, not a relative name.
  EXPECT_EQ(fs::read_symlink(src / "Link to a.png"), all[0]);
}

TEST(BrowseTransferTest, RefusesWhatIsNotAFile) {
  const fs::path src = cxtest::MakeScratchDir("odd"), dst = cxtest::MakeScratchDir("odddst");
  // Opening a FIFO for reading normally waits for a writer, so the transfer has to check the file
  // type before opening, or this test would hang.
  ASSERT_EQ(::mkfifo((src / "pipe.png").c_str(), 0600), 0);
  fs::create_directory(src / "folder.png");
  const TransferResult r = TransferFiles({(src / "pipe.png").string(), (src / "folder.png").string(),
                                          (src / "absent.png").string()},
                                         dst.string(), kEffectCopy, {});
  EXPECT_EQ(r.done, 0u);
  EXPECT_EQ(r.failed.size(), 3u);
  EXPECT_TRUE(fs::is_empty(dst));
  // Neither the source nor the destination folder exists here. The path must still be reported as
  // failed instead of vanishing from the result.
  const TransferResult none = TransferFiles({(src / "x").string()}, (src / "no-such-folder").string(), kEffectCopy, {});
  EXPECT_EQ(none.failed.size(), 1u);
}

// A move to another file system copies first and removes the source only
// when the copy is whole.
TEST(BrowseTransferTest, MoveAcrossFileSystems) {
  const fs::path src = cxtest::MakeScratchDir("xfs");
  const fs::path shm = "/dev/shm";
  struct stat a{}, b{};
  // Different device numbers mean different file systems, where a plain rename cannot work. If
  // either stat fails or the numbers match, that path cannot be exercised and the test is skipped.
  if (::stat(src.c_str(), &a) != 0 || ::stat(shm.c_str(), &b) != 0 || a.st_dev == b.st_dev)
    GTEST_SKIP() << "no second file system at hand";
  // /dev/shm is shared by the whole machine, so the process id keeps simultaneous runs apart. It
  // is not a scratch folder, hence the explicit removal at the end.
  const fs::path dst = shm / ("cx-browse-test-" + std::to_string(::getpid()));
  fs::create_directories(dst);
  cxtest::WriteFile(src / "m.png", std::string(100000, 'm'));
  const TransferResult r = TransferFiles({(src / "m.png").string()}, dst.string(), kEffectMove, {});
  EXPECT_EQ(r.done, 1u);
  EXPECT_FALSE(fs::exists(src / "m.png"));
  EXPECT_EQ(cxtest::ReadFile(dst / "m.png"), std::string(100000, 'm'));
  fs::remove_all(dst);
}

// Delete goes through the desktop's trash: the file lands in the trash's
// files folder with its .trashinfo record.
TEST(BrowseTransferTest, TrashWritesTrashInfo) {
  // The trash beside the user's home; both are in the test's own folder.
  ::setenv("HOME", cxtest::IsolatedRoot().c_str(), 1);
  const fs::path dir = cxtest::MakeScratchDir("trash");
  cxtest::WriteFile(dir / "gone.png", "g");
  std::string why;
  if (!MoveToTrash((dir / "gone.png").string(), &why)) {
    // Only this exact message counts as a missing desktop service and skips the test; another
    // reason is a real failure. Changing the wording in MoveToTrash means changing it here too.
    if (why == "the desktop's trash is not available") GTEST_SKIP() << why;
    FAIL() << why;
  }
  EXPECT_FALSE(fs::exists(dir / "gone.png"));
  const char* data = std::getenv("XDG_DATA_HOME");
  // Stops before a null pointer could reach the fs::path constructor below.
  ASSERT_TRUE(data);
  const fs::path trash = fs::path(data) / "Trash";
  EXPECT_TRUE(fs::exists(trash / "files" / "gone.png"));
  ASSERT_TRUE(fs::exists(trash / "info" / "gone.png.trashinfo"));
  EXPECT_NE(cxtest::ReadFile(trash / "info" / "gone.png.trashinfo").find("Path="), std::string::npos);
  EXPECT_FALSE(MoveToTrash((dir / "absent.png").string(), &why));
  EXPECT_FALSE(why.empty());
  // Deleting a file that is not there is reported as a failure, not as already done.
  EXPECT_FALSE(DeletePermanently((dir / "absent.png").string(), &why));
}
