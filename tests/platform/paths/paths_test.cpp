/*
 * Tests how the folder functions answer to the environment and how files are replaced atomically.
 * The folder tests change HOME and the XDG variables through a scope guard, which alters the whole
 * process and so does not suit tests running in parallel threads. The write tests work in scratch
 * folders, and several compare the directory listing as well as the content, so that a leftover
 * temporary file is a failure. Two routes are covered: AtomicWriteFile in one call, and
 * MakeTempPathBeside followed by the caller's own write and then CommitTempFile or
 * DiscardTempFile.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <set>
#include <string>

#include "platform/paths/paths.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

// Sets or clears an environment variable for one scope.
class EnvOverride {
 public:
  // A null value unsets the variable, which is a different case from setting it to an empty
  // string. The old value is copied before the change because setenv may invalidate the string
  // getenv returned.
  EnvOverride(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  // Guards for the same name must end in the reverse order of their creation, or an inner value
  // would be restored last; nested scopes ensure that.
  ~EnvOverride() {
    if (old_)
      setenv(name_.c_str(), old_->c_str(), 1);
    else
      unsetenv(name_.c_str());
  }

 private:
  std::string name_;
  // No value means the variable was unset before, as opposed to set but empty.
  std::optional<std::string> old_;
};

// Does not descend into subfolders. Hidden names are included, as the iterator skips nothing but
// the . and .. entries, so dot-named temporaries show up.
std::set<std::string> FolderEntries(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// Both paths are made canonical first, so neither a .. nor a symbolic link can make an outside
// path look contained; weakly_canonical also accepts a path whose tail does not exist. Equal paths
// give "." as the relative path and therefore count as below.
bool IsBelow(const fs::path& child, const fs::path& parent) {
  auto c = fs::weakly_canonical(child).lexically_normal();
  auto p = fs::weakly_canonical(parent).lexically_normal();
  auto rel = c.lexically_relative(p);
  return !rel.empty() && *rel.begin() != "..";
}

TEST(XdgFolders, UseAbsoluteVariablesAndFallBackBelowHome) {
  struct Case {
    const char* value;  // nullptr: unset
    bool expectVariable;
  };
  // Only the absolute value is honoured. Relative, empty and unset values all lead to the folder
  // below HOME.
  const Case cases[] = {{"/somewhere/abs", true}, {"relative/dir", false}, {"", false}, {nullptr, false}};
  struct Folder {
    const char* var;
    fs::path (*get)();
    const char* belowHome;
  };
  const Folder folders[] = {{"XDG_CONFIG_HOME", paths::ConfigHome, ".config"},
                            {"XDG_DATA_HOME", paths::DataHome, ".local/share"},
                            {"XDG_CACHE_HOME", paths::CacheHome, ".cache"}};
  EnvOverride home("HOME", "/home/tester");
  for (const auto& f : folders) {
    for (const auto& c : cases) {
      EnvOverride env(f.var, c.value);
      fs::path expected = c.expectVariable ? fs::path(c.value) : fs::path("/home/tester") / f.belowHome;
      EXPECT_EQ(f.get(), expected) << f.var << "=" << (c.value ? c.value : "(unset)");
    }
  }
}

TEST(XdgFolders, WithoutHomeStillGiveAnAbsoluteFolder) {
  EnvOverride home("HOME", nullptr);
  EnvOverride cfg("XDG_CONFIG_HOME", nullptr);
  EXPECT_TRUE(paths::ConfigHome().is_absolute());
}

TEST(DocumentsDir, FromTheEnvironmentThenUserDirsThenBelowHome) {
  const fs::path config = cxtest::MakeScratchDir("userdirs");
  EnvOverride home("HOME", "/home/tester");
  // Points the lookup of user-dirs.dirs at the scratch folder and away from the configuration of
  // the user running the test.
  EnvOverride cfg("XDG_CONFIG_HOME", config.c_str());
  // One line longer than a line buffer, whose tail looks like an entry: it
  // is still the value of another key.
  const std::string longLine =
      "XDG_MUSIC_DIR=\"" + std::string(4080, 'a') + "XDG_DOCUMENTS_DIR=\"/elsewhere\"\"\n";
  // In longLine the text before the filler takes 15 bytes and the filler 4080, so
  // XDG_DOCUMENTS_DIR starts at offset 4095, exactly where a second fgets into a 4096 byte buffer
  // would begin reading.
  struct Case {
    const char* env;       // XDG_DOCUMENTS_DIR, nullptr: unset
    const char* userDirs;  // user-dirs.dirs, nullptr: no file
    const char* expected;
  };
  // An absolute variable wins, and a relative one falls through to the file. There $HOME is
  // expanded, leading blanks, escaped quotes and CR LF are accepted, and a relative or unclosed
  // value is ignored. Of two good entries the later one counts, so A followed by B gives
  // /home/tester/B.
  const Case cases[] = {
      {nullptr, nullptr, "/home/tester/Documents"},
      {"/data/docs", "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n", "/data/docs"},
      {"relative", "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n", "/home/tester/Papers"},
      {nullptr, "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desk\"\n  XDG_DOCUMENTS_DIR=\"/srv/My \\\"Docs\\\"\"\n",
       "/srv/My \"Docs\""},
      {nullptr, "XDG_DOCUMENTS_DIR=\"$HOME\"\n", "/home/tester"},
      {nullptr, "XDG_DOCUMENTS_DIR=\"relative/docs\"\nXDG_DOCUMENTS_DIR=\"unclosed\n", "/home/tester/Documents"},
      {nullptr, longLine.c_str(), "/home/tester/Documents"},
      {nullptr, "XDG_DOCUMENTS_DIR=\"$HOME/A\"\r\nXDG_DOCUMENTS_DIR=\"$HOME/B\"", "/home/tester/B"},
  };
  for (const Case& c : cases) {
    EnvOverride env("XDG_DOCUMENTS_DIR", c.env);
    // Removes the file of the previous case, so that a case without userDirs really runs without
    // one.
    fs::remove(config / "user-dirs.dirs");
    if (c.userDirs) cxtest::WriteFile(config / "user-dirs.dirs", c.userDirs);
    EXPECT_EQ(paths::DocumentsDir(), fs::path(c.expected)) << (c.userDirs ? c.userDirs : "(no file)");
  }
}

TEST(ExecutablePath, IsThisTestProgram) {
  auto exe = paths::ExecutablePath();
  ASSERT_TRUE(exe.has_value());
  EXPECT_TRUE(exe->is_absolute());
  // This is the name of the built test binary, so renaming the test target means changing it here
  // too.
  EXPECT_EQ(exe->filename(), "test_platform_paths");
  EXPECT_TRUE(fs::is_regular_file(*exe));
  auto dir = paths::ExecutableDir();
  ASSERT_TRUE(dir.has_value());
  EXPECT_EQ(*dir, exe->parent_path());
}

TEST(UserDataDir, IsBelowDataHomeAndCreatedOnDemand) {
  // With false the path is computed but not created. The check that it does not exist relies on a
  // data folder in which nothing has made Nambrix/Corvalux before; the call with the default
  // argument then creates it.
  fs::path dir = paths::UserDataDir("Nambrix", "Corvalux", false);
  EXPECT_EQ(dir, paths::DataHome() / "Nambrix" / "Corvalux");
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_EQ(paths::UserDataDir("Nambrix", "Corvalux"), dir);
  EXPECT_TRUE(fs::is_directory(dir));
}

TEST(UserDataDir, HostileNamesStayInsideDataHome) {
  // The explicit length 3 keeps the NUL in the middle of the name; built from the plain literal,
  // the string would end after a.
  const std::pair<std::string, std::string> cases[] = {
      {"..", ".."}, {".", "."}, {"", ""}, {"../../etc", "x"}, {"/etc", "passwd"},
      {"a/../../..", "b"}, {std::string("a\0b", 3), "c"}, {"Nambrix", "../../../../tmp"}};
  for (const auto& [company, app] : cases) {
    fs::path dir = paths::UserDataDir(company, app);
    EXPECT_TRUE(IsBelow(dir, paths::DataHome())) << dir;
    EXPECT_TRUE(fs::is_directory(dir)) << dir;
    // Exactly two levels below the data folder: nothing was split or climbed.
    fs::path rel = dir.lexically_relative(paths::DataHome());
    EXPECT_EQ(std::distance(rel.begin(), rel.end()), 2) << dir;
  }
}

TEST(AtomicWriteFile, CreatesAndReplacesWithoutLeavingTemporaries) {
  fs::path dir = cxtest::MakeScratchDir("atomic");
  fs::path target = dir / "settings.txt";
  // Each content replaces the one before it, so the file shrinks to nothing, grows to 1 MiB and
  // shrinks again to three bytes with a NUL inside.
  const std::string contents[] = {"first version", "", std::string(1 << 20, 'x'), std::string("a\0b", 3)};
  for (const auto& c : contents) {
    std::string error;
    ASSERT_TRUE(paths::AtomicWriteFile(target, c.data(), c.size(), &error)) << error;
    EXPECT_EQ(cxtest::ReadFile(target), c);
    EXPECT_EQ(FolderEntries(dir), std::set<std::string>{"settings.txt"});
  }
}

TEST(AtomicWriteFile, KeepsThePermissionsOfTheReplacedFile) {
  fs::path dir = cxtest::MakeScratchDir("mode");
  fs::path target = dir / "private.dat";
  cxtest::WriteFile(target, "old");
  // 0600 differs from the 0644 a new file gets under the common umask 022, so a replacement that
  // ignored the old mode would be noticed there.
  ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
  ASSERT_TRUE(paths::AtomicWriteFile(target, "new", 3));
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Every atomic write ends with the mode a user expects of a saved file:
// that of the file it replaces, else what the umask leaves of 0666, even
// when the writer made its temporary file private.
TEST(AtomicWriteFile, NewFilesGetTheUsualModeWhateverTheTemporaryHad) {
  fs::path dir = cxtest::MakeScratchDir("usualmode");
  struct Case {
    const char* name;
    mode_t umask;
    bool commit;     // through MakeTempPathBeside and CommitTempFile
    mode_t tempMode; // the mode the writer gave its temporary file
    mode_t expected;
  } cases[] = {
      {"a.txt", 022, false, 0, 0644},
      {"b.txt", 027, false, 0, 0640},
      {"c.png", 022, true, 0600, 0644},
      {"d.png", 002, true, 0600, 0664},
      {"e.png", 077, true, 0644, 0600},
  };
  // The umask belongs to the whole process, so the old one is kept and set again after the loop.
  const mode_t old = ::umask(022);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::umask(c.umask);
    // For example, umask 027 leaves 0640 of 0666, and 077 leaves 0600.
    EXPECT_EQ(paths::NewFileMode(), 0666 & ~c.umask);
    const fs::path target = dir / c.name;
    if (c.commit) {
      const fs::path temp = paths::MakeTempPathBeside(target);
      cxtest::WriteFile(temp, "data");
      // The temporary's mode differs from the expected one in each commit case: c.png goes from
      // 0600 to 0644, e.png from 0644 to 0600. The commit must therefore be able to widen the mode
      // as well as narrow it.
      ASSERT_EQ(::chmod(temp.c_str(), c.tempMode), 0);
      std::string error;
      ASSERT_TRUE(paths::CommitTempFile(temp, target, &error)) << error;
    } else {
      ASSERT_TRUE(paths::AtomicWriteFile(target, "data", 4));
    }
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The mask 07777 takes in the set-id and sticky bits too, so none of them may appear on the
    // result.
    EXPECT_EQ(st.st_mode & 07777, c.expected);
  }
  ::umask(old);
  // A replaced file keeps its own mode through a commit as well.
  const fs::path kept = dir / "kept.png";
  cxtest::WriteFile(kept, "old");
  // 0640 is neither the temporary's 0600 nor the 0644 that umask 022 would leave, so it tells the
  // replaced file's mode from both.
  ASSERT_EQ(::chmod(kept.c_str(), 0640), 0);
  const fs::path temp = paths::MakeTempPathBeside(kept);
  cxtest::WriteFile(temp, "new");
  ASSERT_EQ(::chmod(temp.c_str(), 0600), 0);
  ASSERT_TRUE(paths::CommitTempFile(temp, kept));
  struct stat st {};
  ASSERT_EQ(::stat(kept.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(AtomicWriteFile, FailureLeavesTheOldStateAndNoTemporary) {
  fs::path dir = cxtest::MakeScratchDir("fail");
  // A folder where the file should go: the rename fails, the folder and
  // what it holds stay.
  fs::path blocked = dir / "blocked";
  fs::create_directories(blocked / "inner");
  std::string error;
  EXPECT_FALSE(paths::AtomicWriteFile(blocked, "data", 4, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(fs::is_directory(blocked / "inner"));
  EXPECT_EQ(FolderEntries(dir), std::set<std::string>{"blocked"});

  // A missing folder.
  error.clear();
  EXPECT_FALSE(paths::AtomicWriteFile(dir / "missing" / "file.txt", "data", 4, &error));
  EXPECT_FALSE(error.empty());

  // No file name.
  EXPECT_FALSE(paths::AtomicWriteFile(fs::path(), "data", 4));
}

TEST(AtomicWriteFile, WritesThroughASymbolicLink) {
  fs::path dir = cxtest::MakeScratchDir("link");
  fs::path real = dir / "real.cfg";
  fs::path link = dir / "link.cfg";
  cxtest::WriteFile(real, "old");
  fs::create_symlink(real, link);
  // A rename onto the link's own path would put a regular file in its place, so the write has to
  // reach the file behind the link. The checks need both: the link is still a link, and real.cfg
  // has the new content.
  ASSERT_TRUE(paths::AtomicWriteFile(link, "new", 3));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(cxtest::ReadFile(real), "new");
}

TEST(TempBeside, IsUniqueHiddenInTheSameFolderWithTheSameExtension) {
  fs::path target = cxtest::MakeScratchDir("temp") / "image.png";
  std::set<fs::path> seen;
  for (int i = 0; i < 50; ++i) {
    // The test writes none of these files, so the names have to differ without an earlier one
    // being found taken on disk.
    fs::path t = paths::MakeTempPathBeside(target);
    EXPECT_EQ(t.parent_path(), target.parent_path());
    // Keeping the extension matters to a writer that chooses its format by the file name.
    EXPECT_EQ(t.extension(), ".png");
    EXPECT_EQ(t.filename().string()[0], '.');
    EXPECT_NE(t, target);
    EXPECT_TRUE(seen.insert(t).second) << t;
  }
  fs::path noExt = paths::MakeTempPathBeside(target.parent_path() / "corvalux");
  EXPECT_EQ(noExt.extension().string().find(".png"), std::string::npos);
}

TEST(TempBeside, CommitReplacesTheTargetAndDiscardRemoves) {
  fs::path dir = cxtest::MakeScratchDir("commit");
  fs::path target = dir / "out.bin";
  cxtest::WriteFile(target, "old");

  fs::path t1 = paths::MakeTempPathBeside(target);
  cxtest::WriteFile(t1, "new");
  std::string error;
  ASSERT_TRUE(paths::CommitTempFile(t1, target, &error)) << error;
  EXPECT_EQ(cxtest::ReadFile(target), "new");
  EXPECT_FALSE(fs::exists(t1));

  fs::path t2 = paths::MakeTempPathBeside(target);
  cxtest::WriteFile(t2, "discarded");
  paths::DiscardTempFile(t2);
  EXPECT_FALSE(fs::exists(t2));
  EXPECT_EQ(cxtest::ReadFile(target), "new");

  // A writer that never produced its file: the commit fails, the target stays.
  fs::path t3 = paths::MakeTempPathBeside(target);
  EXPECT_FALSE(paths::CommitTempFile(t3, target, &error));
  EXPECT_EQ(cxtest::ReadFile(target), "new");
  // A single entry means that t1 was renamed onto the target, t2 was deleted, and t3 never came
  // into being, not even through the failed commit.
  EXPECT_EQ(FolderEntries(dir), std::set<std::string>{"out.bin"});
}

}  // namespace
