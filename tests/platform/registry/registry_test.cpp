/*
 * Exercises reg::Key and the files beneath it from both sides: tests read and write through key
 * handles, and also inspect or damage the files on disk with std::filesystem. The fixture gives a
 * test one freshly created key, held in key_ with its path in base_, and deletes that subtree
 * afterwards. The first tests cover types, limits, name folding and paths; later ones plant broken
 * files, folders and links where the store expects its own. The last group lets threads and forked
 * processes work on one subtree at once and checks the result after they have ended.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/paths/paths.h"
#include "platform/registry/registry.h"
#include "platform/registry/store_file.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

// Every test works below its own key, so the tests also pass when run in one
// process.
class RegistryTest : public ::testing::Test {
 protected:
  // The delete before the create clears whatever an earlier run left behind when it ended before
  // TearDown. Its result is ignored because the key is usually not there. A failed assertion here
  // makes GoogleTest skip the test body, so tests may dereference key_ without checking it.
  void SetUp() override {
    base_ = std::string("Software\\CxTest\\") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    reg::Key::DeleteTree(base_);
    key_ = reg::Key::Create(base_);
    ASSERT_TRUE(key_);
  }
  // key_ is still alive at this point and is destroyed later with the fixture, so the handle
  // briefly outlives its key.
  void TearDown() override { reg::Key::DeleteTree(base_); }

  // Maps a key below base_ to the file that holds its values, so a test can bypass reg::Key and
  // touch the disk directly. An empty argument means the fixture's own key; "Child" means
  // base_\Child.
  fs::path ValuesFile(const std::string& relative = "") const {
    return reg::detail::KeyFolder(relative.empty() ? base_ : base_ + "\\" + relative) / ".values";
  }

  std::string base_;
  std::unique_ptr<reg::Key> key_;
};

// Selects the setter in Write and the getter in Readable, which lets a test pair a writer of one
// type with a reader of another.
enum class Kind { Dword, Qword, String, Binary };

// A failed ASSERT in this helper returns from the helper alone; the calling test is marked as
// failed but goes on.
void Write(reg::Key& k, Kind kind, const std::string& name) {
  switch (kind) {
    case Kind::Dword: ASSERT_TRUE(k.SetDword(name, 7)); break;
    case Kind::Qword: ASSERT_TRUE(k.SetQword(name, 7)); break;
    case Kind::String: ASSERT_TRUE(k.SetString(name, "7")); break;
    // The four bytes are a little-endian 7, as wide as a dword, and the string above is the digit
    // 7. A getter that went by size or by parsing the content, instead of by the stored type,
    // would therefore accept the wrong kind.
    case Kind::Binary: ASSERT_TRUE(k.SetBinary(name, "\x07\0\0\0", 4)); break;
  }
}

bool Readable(const reg::Key& k, Kind kind, const std::string& name) {
  switch (kind) {
    case Kind::Dword: return k.GetDword(name).has_value();
    case Kind::Qword: return k.GetQword(name).has_value();
    case Kind::String: return k.GetString(name).has_value();
    case Kind::Binary: return k.GetBinary(name).has_value();
  }
  // Not reached for the four enumerators; it gives the function a return value on the path after
  // the switch.
  return false;
}

// Tries all 16 pairs of written and read type. kinds and types run in parallel, so index w must
// mean the same type in both; only the pairs with w == r may yield a value.
TEST_F(RegistryTest, AValueReadsOnlyAsTheTypeItWasWritten) {
  const Kind kinds[] = {Kind::Dword, Kind::Qword, Kind::String, Kind::Binary};
  const reg::ValueType types[] = {reg::ValueType::Dword, reg::ValueType::Qword, reg::ValueType::String,
                                  reg::ValueType::Binary};
  for (int w = 0; w < 4; ++w) {
    const std::string name = "v" + std::to_string(w);
    Write(*key_, kinds[w], name);
    EXPECT_EQ(key_->TypeOf(name), types[w]);
    for (int r = 0; r < 4; ++r) EXPECT_EQ(Readable(*key_, kinds[r], name), w == r) << "written " << w << " read " << r;
  }
  // A value that was never written reads as missing in every type.
  for (Kind k : kinds) EXPECT_FALSE(Readable(*key_, k, "absent"));
  EXPECT_EQ(key_->TypeOf("absent"), reg::ValueType::None);
}

// A value's name is unique across types: the string takes the place of the dword, so the old
// getter finds nothing and the name is still listed once.
TEST_F(RegistryTest, RewritingAValueChangesItsType) {
  ASSERT_TRUE(key_->SetDword("Mode", 3));
  ASSERT_TRUE(key_->SetString("Mode", "three"));
  EXPECT_FALSE(key_->GetDword("Mode"));
  EXPECT_EQ(key_->GetString("Mode"), "three");
  EXPECT_EQ(key_->ValueNames().size(), 1u);
}

// The optional second argument of GetBinary is an exact size. nullopt accepts any size, while 0 is
// a real demand for an empty blob: four stored bytes read with 0 count as missing, and an empty
// blob read with 0 is found.
TEST_F(RegistryTest, BinaryOfAnotherSizeReadsAsMissing) {
  struct Case {
    size_t stored;
    std::optional<size_t> expected;
    bool found;
  };
  const Case cases[] = {{4, std::nullopt, true}, {4, 4, true}, {4, 8, false}, {4, 0, false},
                        {0, 0, true},           {0, 1, false}, {152, 152, true}, {152, 151, false}};
  for (const auto& c : cases) {
    std::vector<uint8_t> data(c.stored);
    // Since 37 is odd, the pattern does not repeat within 256 bytes, so a shifted or swapped byte
    // in the 152-byte blob shows up. Index 7 gives 7 * 37 + 1 = 260, which is stored as 4.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 37 + 1);
    ASSERT_TRUE(key_->SetBinary("Blob", data.data(), data.size()));
    auto got = key_->GetBinary("Blob", c.expected);
    EXPECT_EQ(got.has_value(), c.found) << c.stored << " vs " << (c.expected ? int(*c.expected) : -1);
    if (got) {
      EXPECT_EQ(*got, data);
    }
  }
  // A null pointer is refused when a length comes with it, but is fine for an empty blob, which
  // has no bytes to read.
  EXPECT_FALSE(key_->SetBinary("Null", nullptr, 4));
  EXPECT_TRUE(key_->SetBinary("Null", nullptr, 0));
}

TEST_F(RegistryTest, ValuesKeepEveryByteAndLimit) {
  ASSERT_TRUE(key_->SetDword("zero", 0));
  ASSERT_TRUE(key_->SetDword("max", 0xFFFFFFFFu));
  ASSERT_TRUE(key_->SetQword("qmax", UINT64_MAX));
  EXPECT_EQ(key_->GetDword("zero"), 0u);
  EXPECT_EQ(key_->GetDword("max"), 0xFFFFFFFFu);
  EXPECT_EQ(key_->GetQword("qmax"), UINT64_MAX);

  // Picks texts that clash with the file format: tabs separate fields, line ends separate values
  // and % starts an escape. The explicit length of 10 keeps the NUL and what follows it, which a
  // plain literal would cut off. The entries must stay distinct after case folding, because each
  // one also serves as a value name and a clash would overwrite an earlier entry before the second
  // pass reads it.
  const std::string texts[] = {"",
                               "plain",
                               "tab\there",
                               "lines\r\nand\n",
                               "100% %41 %zz",
                               std::string("nul\0inside", 10),
                               "\xC3\xBC\xE6\x97\xA5 UTF-8",
                               "C:\\Users\\x\\file.dye",
                               std::string(100000, 'q')};
  for (size_t i = 0; i < std::size(texts); ++i) {
    // The same bytes as a value's name, too.
    const std::string name = texts[i];
    ASSERT_TRUE(key_->SetString(name, texts[i])) << i;
    EXPECT_EQ(key_->GetString(name), texts[i]) << i;
  }
  // A fresh handle reads what is on disk.
  auto again = reg::Key::Open(base_);
  ASSERT_TRUE(again);
  for (const auto& t : texts) EXPECT_EQ(again->GetString(t), t);
}

// Lookup folds case for keys and values alike, while listings return the spelling used at
// creation. Creating a deeper path through another spelling must walk into the existing keys and
// leave their names as they are.
TEST_F(RegistryTest, NamesIgnoreCaseButKeepTheirFirstSpelling) {
  ASSERT_TRUE(reg::Key::Create(base_ + "\\Nambrix\\Corvalux"));
  for (const char* spelling : {"nambrix\\corvalux", "NAMBRIX\\CORVALUX", "NaMbRiX\\cOrVaLuX"}) {
    auto k = reg::Key::Open(base_ + "\\" + spelling);
    ASSERT_TRUE(k) << spelling;
    EXPECT_TRUE(reg::Key::Exists(base_ + "\\" + spelling));
  }
  // Creating with another case finds the key, it does not add a second one.
  ASSERT_TRUE(reg::Key::Create(base_ + "\\NAMBRIX\\corvalux\\Settings"));
  EXPECT_EQ(key_->SubkeyNames(), std::vector<std::string>{"Nambrix"});
  EXPECT_EQ(key_->OpenSubkey("nambrix")->SubkeyNames(), std::vector<std::string>{"Corvalux"});

  ASSERT_TRUE(key_->SetDword("PreviewSize", 1));
  // Overwrites the number but not the name: the value becomes 2 and is still listed as
  // PreviewSize.
  ASSERT_TRUE(key_->SetDword("PREVIEWSIZE", 2));
  EXPECT_EQ(key_->GetDword("previewsize"), 2u);
  EXPECT_EQ(key_->ValueNames(), std::vector<std::string>{"PreviewSize"});
  EXPECT_TRUE(key_->DeleteValue("previewSIZE"));
  EXPECT_TRUE(key_->ValueNames().empty());

  // Only ASCII letters fold.
  ASSERT_TRUE(key_->SetString("\xC3\xA4", "small"));
  // The two names are the small and capital A umlaut in UTF-8, and their second bytes, A4 and 84,
  // differ just in bit 0x20, as ASCII letter cases do. Folding that flipped this bit on any byte
  // would wrongly match them.
  EXPECT_FALSE(key_->GetString("\xC3\x84"));
}

// Leading, doubled and trailing backslashes are dropped, and Path() returns the cleaned form. The
// subkey calls take paths relative to their own key, and CreateSubkey makes the intermediate B on
// the way to B\C.
TEST_F(RegistryTest, PathsIgnoreEmptyComponentsAndSubkeysAreRelative) {
  auto a = reg::Key::Create("\\" + base_ + "\\\\A\\");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->Path(), base_ + "\\A");
  ASSERT_TRUE(a->SetDword("x", 5));
  auto b = key_->OpenSubkey("a");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->GetDword("X"), 5u);
  EXPECT_FALSE(key_->OpenSubkey("missing"));
  auto c = key_->CreateSubkey("B\\C");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->Path(), base_ + "\\B\\C");
}

TEST_F(RegistryTest, HostileNamesStayInsideTheStore) {
  // Mixes path tricks, names the store uses for its own files, and names that look like its
  // escapes. The two 1000-character names differ in their last character alone, so cutting them to
  // a file name's length would make them collide. "%2E%2E" must likewise stay apart from "..".
  const std::string names[] = {"..",
                               ".",
                               "...",
                               "a/b",
                               "../../../escape",
                               "/etc",
                               std::string("nul\0byte", 8),
                               ".values",
                               ".lock",
                               ".trash-1-1",
                               "%",
                               "%2E%2E",
                               "~",
                               std::string(1000, 'L'),
                               std::string(999, 'L') + "M",
                               std::string(300, '%'),
                               std::string(300, '/'),
                               "\n\t\r"};
  for (const auto& n : names) {
    auto k = key_->CreateSubkey(n);
    ASSERT_TRUE(k) << n;
    ASSERT_TRUE(k->SetString("who", n));
  }
  // Reading starts only after all names are created. Had two names shared a folder, the later
  // write would have replaced the earlier "who", and the comparison would fail here.
  for (const auto& n : names) {
    auto k = key_->OpenSubkey(n);
    ASSERT_TRUE(k) << n;
    EXPECT_EQ(k->GetString("who"), n);
  }
  auto listed = key_->SubkeyNames();
  // The count catches extra or merged entries, and the search below catches altered spellings.
  // Even names too long for a single file name must come back in full.
  EXPECT_EQ(listed.size(), std::size(names));
  for (const auto& n : names) EXPECT_NE(std::find(listed.begin(), listed.end(), n), listed.end()) << n;

  // Nothing was written beside the store.
  for (const auto& e : fs::directory_iterator(paths::ConfigHome()))
    EXPECT_EQ(e.path(), reg::StoreRoot()) << e.path();
  for (const auto& e : fs::recursive_directory_iterator(reg::StoreRoot())) {
    auto rel = e.path().lexically_relative(reg::StoreRoot());
    EXPECT_NE(*rel.begin(), "..");
    // 255 bytes is the usual limit for one file name on Linux file systems, and the 1000-character
    // keys must fit below it too.
    EXPECT_LE(e.path().filename().string().size(), 255u);
  }
}

TEST_F(RegistryTest, DeleteTreeRemovesTheWholeSubtreeAndNothingElse) {
  ASSERT_TRUE(reg::Key::Create(base_ + "\\Gone\\Child\\Grandchild"));
  auto sibling = reg::Key::Create(base_ + "\\Kept");
  ASSERT_TRUE(sibling && sibling->SetDword("v", 1));
  auto child = reg::Key::Open(base_ + "\\Gone\\Child");
  ASSERT_TRUE(child && child->SetDword("v", 2));

  // The delete uses another spelling than the create, so it has to fold case as well. It reports
  // true when it removed something; the second attempt below finds no key and reports false.
  EXPECT_TRUE(reg::Key::DeleteTree(base_ + "\\GONE"));
  EXPECT_FALSE(reg::Key::Exists(base_ + "\\Gone"));
  EXPECT_FALSE(reg::Key::Open(base_ + "\\Gone\\Child\\Grandchild"));
  EXPECT_FALSE(reg::Key::DeleteTree(base_ + "\\Gone"));
  EXPECT_EQ(key_->SubkeyNames(), std::vector<std::string>{"Kept"});
  EXPECT_EQ(sibling->GetDword("v"), 1u);

  // A handle to a deleted key reads nothing and does not bring it back.
  EXPECT_FALSE(child->GetDword("v"));
  // A write through the stale handle must fail instead of recreating the folder, or a deleted key
  // could return with a single value in it.
  EXPECT_FALSE(child->SetDword("v", 3));
  EXPECT_FALSE(reg::Key::Exists(base_ + "\\Gone"));

  // The root is never deleted; no trash is left behind.
  EXPECT_FALSE(reg::Key::DeleteTree(""));
  // A path made up of separators alone has no components left, so it names the root and is refused
  // like the empty path.
  EXPECT_FALSE(reg::Key::DeleteTree("\\\\"));
  for (const auto& e : fs::directory_iterator(reg::StoreRoot()))
    EXPECT_EQ(e.path().filename().string().rfind(".trash", 0), std::string::npos) << e.path();
}

// The two listings are ordered differently: values keep the order in which they were first
// written, subkeys come back sorted. Deleting "a" closes the gap without moving "b" and "c".
TEST_F(RegistryTest, DeleteValueAndEnumerationOrder) {
  for (const char* n : {"b", "a", "c"}) ASSERT_TRUE(key_->SetDword(n, 1));
  EXPECT_EQ(key_->ValueNames(), (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_TRUE(key_->DeleteValue("A"));
  EXPECT_FALSE(key_->DeleteValue("a"));
  EXPECT_EQ(key_->ValueNames(), (std::vector<std::string>{"b", "c"}));
  for (const char* n : {"zeta", "Alpha", "beta"}) ASSERT_TRUE(key_->CreateSubkey(n));
  EXPECT_EQ(key_->SubkeyNames(), (std::vector<std::string>{"Alpha", "beta", "zeta"}));
}

TEST_F(RegistryTest, MissingKeysOpenAsNull) {
  EXPECT_FALSE(reg::Key::Open(base_ + "\\Nope"));
  EXPECT_FALSE(reg::Key::Exists(base_ + "\\Nope"));
  EXPECT_FALSE(reg::Key::Exists(base_ + "\\Nope"));
  // Open never creates.
  EXPECT_FALSE(fs::exists(reg::detail::KeyFolder(base_ + "\\Nope")));
  // The root always exists, like HKEY_CURRENT_USER.
  EXPECT_TRUE(reg::Key::Open(""));
  EXPECT_TRUE(reg::Key::Exists(""));
}

TEST_F(RegistryTest, DamagedFilesReadAsMissingAndHealOnTheNextWrite) {
  struct Case {
    const char* what;
    std::string content;
    bool goodReadable;  // the well-formed "good" line survives
  };
  // The name in the key line is not that of the fixture's key, and the values below it must still
  // be read.
  const std::string head = "corvalux-registry 1\nkey\tK\n";
  const std::string good = "dword\tgood\t42\n";
  const Case cases[] = {
      {"empty", "", false},
      {"no header", good, false},
      {"other header", "corvalux-registry 9\n" + good, false},
      {"binary garbage", std::string("\0\xff\x01\x80garbage\n\t\t\t", 14) + good, false},
      {"truncated line", head + good + "dword\tbad\t", true},
      {"dword too large", head + good + "dword\tbad\t4294967296\n", true},
      {"dword negative", head + good + "dword\tbad\t-1\n", true},
      {"dword with junk", head + good + "dword\tbad\t12abc\n", true},
      {"qword too large", head + good + "qword\tbad\t18446744073709551616\n", true},
      {"odd hex", head + good + "binary\tbad\tABC\n", true},
      {"bad hex", head + good + "binary\tbad\tZZ\n", true},
      {"bad escape", head + good + "string\tbad\t%4\n", true},
      {"bad name escape", head + good + "string\tb%G0d\tx\n", true},
      {"unknown type", head + good + "float\tbad\t1.5\n", true},
      {"too many fields", head + good + "dword\tbad\t1\t2\n", true},
      {"CR LF", "corvalux-registry 1\r\nkey\tK\r\ndword\tgood\t42\r\n", true},
      {"duplicate first wins", head + good + "dword\tGOOD\t7\n", true},
  };
  // Damage to the header costs the whole file, while damage in a value line costs that line alone.
  // The numeric cases sit one past the limits: 4294967296 is 2^32 and 18446744073709551616 is
  // 2^64. In the duplicate case GOOD folds to good, so the first line wins and the value stays 42
  // instead of 7.
  for (const auto& c : cases) {
    // Replaces the file while key_ is open, so the checks below also require that an existing
    // handle picks up what is on disk now.
    cxtest::WriteFile(ValuesFile(), c.content);
    EXPECT_EQ(key_->GetDword("good").has_value(), c.goodReadable) << c.what;
    if (c.goodReadable) {
      EXPECT_EQ(key_->GetDword("good"), 42u) << c.what;
    }
    // Tries the four getters, so that a rejected line cannot resurface under a type other than the
    // one it claimed.
    for (const char* n : {"bad"}) {
      EXPECT_FALSE(key_->GetDword(n)) << c.what;
      EXPECT_FALSE(key_->GetQword(n)) << c.what;
      EXPECT_FALSE(key_->GetString(n)) << c.what;
      EXPECT_FALSE(key_->GetBinary(n)) << c.what;
    }
    // A write replaces the damage with a clean file that keeps what was good.
    ASSERT_TRUE(key_->SetDword("fresh", 1)) << c.what;
    // Parses the file directly instead of asking key_, to show that the rewritten file itself no
    // longer holds the bad line. For the header cases "good" is gone for good, since it could not
    // be read when the file was rewritten.
    auto parsed = reg::detail::ParseKeyFile(cxtest::ReadFile(ValuesFile()));
    EXPECT_NE(parsed.Find("fresh"), nullptr) << c.what;
    EXPECT_EQ(parsed.Find("good") != nullptr, c.goodReadable) << c.what;
    EXPECT_EQ(parsed.Find("bad"), nullptr) << c.what;
  }
}

TEST_F(RegistryTest, StrangeThingsInPlaceOfStoreFiles) {
  auto child = key_->CreateSubkey("Child");
  ASSERT_TRUE(child);
  // The values file is a folder.
  fs::remove(ValuesFile("Child"));
  // The regular file has to be removed first, because a folder cannot be created over it.
  fs::create_directories(ValuesFile("Child"));
  EXPECT_FALSE(child->GetDword("x"));
  EXPECT_TRUE(child->ValueNames().empty());
  EXPECT_FALSE(child->SetDword("x", 1));  // cannot replace a folder, and says so
  fs::remove_all(ValuesFile("Child"));

  // A file where a key's folder should be.
  fs::path blocker = reg::detail::KeyFolder(base_ + "\\Blocked");
  cxtest::WriteFile(blocker, "not a folder");
  EXPECT_FALSE(reg::Key::Open(base_ + "\\Blocked"));
  // Creation must fail at the blocking file instead of replacing it; the content check that
  // follows shows it was left alone.
  EXPECT_FALSE(reg::Key::Create(base_ + "\\Blocked\\Below"));
  EXPECT_EQ(cxtest::ReadFile(blocker), "not a folder");

  // A symbolic link planted as a key folder is not followed.
  fs::path outside = cxtest::MakeScratchDir("outside");
  // The link points to an existing empty folder, so following it would succeed and leave files
  // there. The emptiness check below would reveal that.
  fs::create_directory_symlink(outside, reg::detail::KeyFolder(base_ + "\\Link"));
  EXPECT_FALSE(reg::Key::Open(base_ + "\\Link"));
  EXPECT_FALSE(reg::Key::Create(base_ + "\\Link"));
  EXPECT_TRUE(fs::is_empty(outside));

  // Nor is a values file that is a link: it reads as empty and a write
  // replaces the link instead of writing through it.
  fs::path victim = outside / "victim.txt";
  cxtest::WriteFile(victim, "keep me");
  fs::remove(ValuesFile("Child"));
  fs::create_symlink(victim, ValuesFile("Child"));
  EXPECT_TRUE(child->ValueNames().empty());
  EXPECT_TRUE(child->SetDword("x", 1));
  EXPECT_EQ(cxtest::ReadFile(victim), "keep me");
  EXPECT_FALSE(fs::is_symlink(ValuesFile("Child")));
  EXPECT_EQ(child->GetDword("x"), 1u);
}

// The planted trash folder belongs to no key of this test. Deleting the unrelated key Temp has to
// clear it along the way.
TEST_F(RegistryTest, LeftoversOfAnInterruptedDeleteAreSweptAway) {
  fs::path stale = reg::StoreRoot() / ".trash-999999-0";
  fs::create_directories(stale / "some" / "key");
  cxtest::WriteFile(stale / "some" / ".values", "x");
  ASSERT_TRUE(key_->CreateSubkey("Temp"));
  EXPECT_TRUE(reg::Key::DeleteTree(base_ + "\\Temp"));
  EXPECT_FALSE(fs::exists(stale));
}

// The root folder itself may be a link, unlike the key folders and values files below it, which
// are not followed when they are links.
TEST(RegistryRoot, MayBeALinkToAnotherFolder) {
  fs::path scratch = cxtest::MakeScratchDir("linkedroot");
  fs::path elsewhere = scratch / "dotfiles" / "registry";
  fs::create_directories(elsewhere);
  fs::create_directories(scratch / "config");
  fs::create_directory_symlink(elsewhere, scratch / "config" / "corvalux-registry");
  const std::string old = std::getenv("XDG_CONFIG_HOME");
  setenv("XDG_CONFIG_HOME", (scratch / "config").c_str(), 1);
  auto k = reg::Key::Create("Software\\Linked");
  // The outcome is kept in a bool and asserted only once the variable is restored. An ASSERT in
  // between could leave the test early and point later tests at the scratch folder.
  bool written = k && k->SetDword("v", 9);
  setenv("XDG_CONFIG_HOME", old.c_str(), 1);
  EXPECT_TRUE(written);
  // Looks behind the link for the data. The folder names are lower case because keys are stored
  // under their folded names.
  EXPECT_TRUE(fs::exists(elsewhere / "software" / "linked" / ".values"));
}

// --- threads and processes ----------------------------------------------

class RegistryConcurrency : public RegistryTest {};

// Each writer fills a key of its own and also adds values to the key shared by the writers. The
// shared one is the harder case: its values live in one file, so an unprotected read, change and
// rewrite would drop what another thread had just added.
TEST_F(RegistryConcurrency, ThreadsWritingAndReadingLoseNothing) {
  constexpr int kWriters = 6, kValues = 20;
  std::atomic<bool> stop{false};
  std::atomic<int> wrongReads{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kWriters; ++t) {
    // t is captured by value because the loop variable changes while the threads run; the rest is
    // captured by reference and outlives them, as they are joined below.
    threads.emplace_back([&, t] {
      auto own = reg::Key::Create(base_ + "\\Writer" + std::to_string(t));
      auto shared = reg::Key::Open(base_);
      if (!own || !shared) return;
      for (int i = 0; i < kValues; ++i) {
        // Results are not checked inside the thread. A failed write, or the early return above,
        // shows up afterwards as a missing value.
        own->SetDword("v" + std::to_string(i), static_cast<uint32_t>(t * 1000 + i));
        shared->SetDword("t" + std::to_string(t) + "v" + std::to_string(i), static_cast<uint32_t>(t * 1000 + i));
      }
    });
  }
  // Readers see a value either missing or right, never anything else.
  for (int r = 0; r < 2; ++r) {
    threads.emplace_back([&] {
      auto shared = reg::Key::Open(base_);
      while (!stop.load()) {
        for (int t = 0; t < kWriters; ++t) {
          auto v = shared->GetDword("t" + std::to_string(t) + "v0");
          // Value v0 of writer t is t * 1000 + 0, so writer 3 may be seen as missing or as 3000.
          // Anything else counts as a torn or mixed-up read.
          if (v && *v != static_cast<uint32_t>(t * 1000)) ++wrongReads;
        }
        shared->SubkeyNames();
      }
    });
  }
  // The writers were added first, so they are the first kWriters threads. They must be joined
  // before stop is set so that the readers run alongside them throughout, and stop must be set
  // before joining the readers, which otherwise loop forever.
  for (int t = 0; t < kWriters; ++t) threads[t].join();
  stop = true;
  for (size_t t = kWriters; t < threads.size(); ++t) threads[t].join();

  EXPECT_EQ(wrongReads.load(), 0);
  // The shared key holds 6 * 20 = 120 values; the Writer subkeys are not values and do not count.
  EXPECT_EQ(key_->ValueNames().size(), static_cast<size_t>(kWriters * kValues));
  for (int t = 0; t < kWriters; ++t) {
    auto own = reg::Key::Open(base_ + "\\Writer" + std::to_string(t));
    ASSERT_TRUE(own);
    for (int i = 0; i < kValues; ++i) {
      EXPECT_EQ(own->GetDword("v" + std::to_string(i)), static_cast<uint32_t>(t * 1000 + i));
      EXPECT_EQ(key_->GetDword("t" + std::to_string(t) + "v" + std::to_string(i)),
                static_cast<uint32_t>(t * 1000 + i));
    }
  }
}

// Four threads keep recreating three keys below Churn while taking turns at deleting the whole of
// it. Which keys survive depends on timing, so the test checks only that the survivors are usable.
TEST_F(RegistryConcurrency, CreateAndDeleteRacingLeaveAConsistentTree) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 15; ++i) {
        if (auto k = reg::Key::Create(base_ + "\\Churn\\K" + std::to_string(i % 3))) k->SetDword("t", t);
        // Spreads the deletes over the threads: thread 1 deletes in rounds 1, 5, 9 and 13. A
        // create or write that loses the race may fail, which is why neither is asserted.
        if (i % 4 == t) reg::Key::DeleteTree(base_ + "\\Churn");
      }
    });
  }
  for (auto& th : threads) th.join();
  // Whatever survived is whole: every listed key opens and its value is one
  // some thread wrote.
  auto churn = reg::Key::Open(base_ + "\\Churn");
  // Churn may be gone if a delete came last, and a surviving key may lack its value if the write
  // after the create failed. Both are valid outcomes.
  if (churn) {
    for (const auto& n : churn->SubkeyNames()) {
      auto k = churn->OpenSubkey(n);
      ASSERT_TRUE(k) << n;
      auto v = k->GetDword("t");
      if (v) {
        EXPECT_LT(*v, 4u);
      }
    }
  }
}

// Runs `body` in `count` child processes at once and waits for them, at most
// `limit`; a child that hangs is killed and fails the test.
void RunChildren(int count, const std::function<void(int)>& body, std::chrono::seconds limit) {
  std::vector<pid_t> pids;
  for (int i = 0; i < count; ++i) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child works on a copy of the parent's memory, so a GoogleTest failure recorded there
      // would never reach the parent. The body must report trouble through its exit code. _exit
      // also skips the exit handlers and stream buffers inherited from the parent.
      body(i);
      _exit(0);
    }
    pids.push_back(pid);
  }
  // One deadline covers all the children together, not a fresh limit for each.
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (pid_t pid : pids) {
    int status = 0;
    for (;;) {
      // With WNOHANG the call returns 0 while the child still runs, so the loop can poll and watch
      // the deadline instead of blocking on a child that hangs.
      pid_t r = waitpid(pid, &status, WNOHANG);
      if (r == pid) break;
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid, SIGKILL);
        // After SIGKILL a blocking wait is fine and reaps the child. The status then says it was
        // killed by a signal, so the exit check below fails too.
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "child " << pid << " did not finish in time";
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
}

// Repeats the lost-update check across processes, where a mutex in ordinary memory would not help.
// Values are c * 100 + i, so child 2 writes 200 to 214 and a mix-up between children is visible.
TEST_F(RegistryConcurrency, ProcessesWritingTheSameAndOtherKeysLoseNothing) {
  constexpr int kChildren = 3, kValues = 15;
  const std::string base = base_;
  RunChildren(
      kChildren,
      [&](int c) {
        auto own = reg::Key::Create(base + "\\Proc" + std::to_string(c));
        auto shared = reg::Key::Open(base);
        // The exit codes tell the failed step apart: 1 for opening, 2 for the child's own key, 3
        // for the shared key. The parent treats any code but 0 as a failure.
        if (!own || !shared) _exit(1);
        for (int i = 0; i < kValues; ++i) {
          if (!own->SetQword("v" + std::to_string(i), c * 100 + i)) _exit(2);
          if (!shared->SetQword("c" + std::to_string(c) + "v" + std::to_string(i), c * 100 + i)) _exit(3);
        }
      },
      std::chrono::seconds(60));
  for (int c = 0; c < kChildren; ++c) {
    auto own = reg::Key::Open(base_ + "\\Proc" + std::to_string(c));
    ASSERT_TRUE(own);
    for (int i = 0; i < kValues; ++i) {
      EXPECT_EQ(own->GetQword("v" + std::to_string(i)), static_cast<uint64_t>(c * 100 + i));
      EXPECT_EQ(key_->GetQword("c" + std::to_string(c) + "v" + std::to_string(i)), static_cast<uint64_t>(c * 100 + i));
    }
  }
}

}  // namespace
