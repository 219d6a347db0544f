/*
 * Checks how string table text is parsed into keys and texts, how printf formats are reduced to
 * signatures that can be compared, and whether the application's own tables hold together. The
 * parser tests feed literal data to ParseStringTable and look at its count, the table and the
 * error list. The last two tests read the .txt files under app/resources/strings, and one of them
 * also scans the sources, so both need the source tree at run time.
 */
#include "platform/lirrak/string_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "support/test_env.h"

namespace {

TEST(StringTableTest, ParsesEntriesCommentsEscapesAndLineEnds) {
  StringTable t;
  std::vector<std::string> errors;
  // The data opens with a byte order mark, which must not hide the # of the first comment. Six
  // entries count: the comment and the blank line add none, ids_empty is kept with an empty text,
  // and the last line is complete without a line end.
  const size_t added = ParseStringTable(
      "\xEF\xBB\xBF# comment\n"
      "\n"
      "ids_a\tPlain text\r\n"
      "ids_b\tTab\\there\\nnew line \\\\ \\\" \\'\n"
      "ids_c\t\\x41\\u00e9\\u65e5\n"
      "ids_empty\t\n"
      "IDD_CURVE.grid\t&Grid\n"
      "MENU:&Print...\t&Drucken...",
      t, &errors);
  EXPECT_TRUE(errors.empty()) << errors.front();
  EXPECT_EQ(added, 6u);
  EXPECT_EQ(t.at("ids_a"), "Plain text");
  EXPECT_EQ(t.at("ids_b"), "Tab\there\nnew line \\ \" '");
  EXPECT_EQ(t.at("ids_c"), "A\xC3\xA9\xE6\x97\xA5");
  EXPECT_EQ(t.at("ids_empty"), "");
  EXPECT_EQ(t.at("IDD_CURVE.grid"), "&Grid");
  EXPECT_EQ(t.at("MENU:&Print..."), "&Drucken...");
}

TEST(StringTableTest, BadLinesAreSkippedAndReportedTheRestKept) {
  // why is a fragment of the expected message. UTF-8 is judged on the decoded text, since the
  // escape \xff is refused just like the raw C3 byte that lacks its second half.
  const struct {
    const char* line;
    const char* why;
  } cases[] = {
      {"no_tab_here", "no TAB"},
      {"\tempty key", "empty key"},
      {"ids_x\tbad \\q escape", "unknown escape"},
      {"ids_x\tends with \\", "backslash at end"},
      {"ids_x\tshort \\x4", "short \\x"},
      {"ids_x\tnul \\x00", "NUL"},
      {"ids_x\tnul \\u0000", "NUL"},
      {"ids_x\tsurrogate \\ud800", "surrogate"},
      {"ids_x\tbroken \\xff utf8", "UTF-8"},
      {"ids_x\traw \xC3 broken", "UTF-8"},
      {"ids_x\tbell \x07", "control"},
      {"ke\x01y\ttext", "control character in key"},
  };
  for (const auto& c : cases) {
    StringTable t;
    std::vector<std::string> errors;
    const std::string data = std::string("ids_ok\tfine\n") + c.line + "\nids_ok2\talso fine\n";
    EXPECT_EQ(ParseStringTable(data, t, &errors), 2u) << c.line;
    ASSERT_EQ(errors.size(), 1u) << c.line;
    EXPECT_NE(errors[0].find("line 2"), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find(c.why), std::string::npos) << errors[0];
    EXPECT_EQ(t.count("ids_x"), 0u);
  }
}

TEST(StringTableTest, FirstEntryOfAKeyWinsAndLongKeysAreRefused) {
  StringTable t;
  std::vector<std::string> errors;
  // The duplicate is reported without replacing the first text, and a key one byte over the limit
  // is refused, which leaves one entry and two errors in line order.
  ParseStringTable("k\tfirst\nk\tsecond\n" + std::string(kMaxStringKeyBytes + 1, 'k') + "\tlong\n", t, &errors);
  EXPECT_EQ(t.at("k"), "first");
  EXPECT_EQ(t.size(), 1u);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_NE(errors[0].find("duplicate"), std::string::npos);
  EXPECT_NE(errors[1].find("too long"), std::string::npos);
}

TEST(PrintfSignatureTest, Table) {
  // A signature has one item per argument the format consumes, with flags, width and precision
  // dropped: %-08lu gives li. Each * consumes an int of its own, so %*.*s gives i,i,s, while %%
  // consumes nothing.
  const struct {
    const char* format;
    bool ok;
    const char* signature;
  } cases[] = {
      {"no conversions", true, ""},
      {"100%% sure", true, ""},
      {"%s: %d", true, "s,i"},
      {"%d %s", true, "i,s"},
      {"%5.2f%%", true, "f"},
      {"%-08lu %lld %zu", true, "li,lli,zi"},
      {"%*.*s", true, "i,i,s"},
      {"%ls %S %c %lc", true, "ls,ls,c,lc"},
      {"%Lg %e %p", true, "Lf,f,p"},
      {"%x %X %o %u %i", true, "i,i,i,i,i"},
      {"%s %s %n", false, ""},
      {"%1$s", false, ""},
      {"%", false, ""},
      {"50% off", true, "i"},  // "% o" is a conversion; callers compare signatures
      {"%k", false, ""},
      {"%hs", false, ""},
      {"%Ld", false, ""},
      {"%lp", false, ""},
  };
  for (const auto& c : cases) {
    std::string sig = "unchanged";
    EXPECT_EQ(PrintfSignature(c.format, &sig), c.ok) << c.format;
    // What a refused format leaves in sig is not checked, so callers should not rely on it.
    if (c.ok) {
      EXPECT_EQ(sig, c.signature) << c.format;
    }
  }
}

// The application's own table: every file parses cleanly, keys are unique
// across files, and no English text is an unsafe format.
TEST(EnglishStringTableTest, AllFilesParseWithoutErrorsOrDuplicates) {
  const auto dir = cxtest::SourceDir() / "app" / "resources" / "strings";
  ASSERT_TRUE(std::filesystem::is_directory(dir));
  StringTable all;
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().extension() != ".txt") continue;
    ++files;
    std::vector<std::string> errors;
    // Each file is parsed into a table of its own, so a key that another file also has is caught
    // by the emplace below and named there.
    StringTable one;
    ParseStringTable(cxtest::ReadFile(e.path()), one, &errors);
    for (const auto& err : errors) ADD_FAILURE() << e.path().filename() << " " << err;
    for (const auto& [key, text] : one) {
      EXPECT_TRUE(all.emplace(key, text).second) << "key in two files: " << key;
      EXPECT_EQ(text.find("%n"), std::string::npos) << key;
    }
  }
  EXPECT_GE(files, 1u);
  EXPECT_EQ(all.at("ids_open"), "Open");
}

// Every text key the program's sources name has an English text: a key
// without one reaches the user as the key itself. Keys the sources build
// from a prefix (ending in '_') are looked up by their callers' tests.
TEST(EnglishStringTableTest, EveryKeyTheProgramNamesHasAText) {
  StringTable all;
  for (const auto& e : std::filesystem::directory_iterator(cxtest::SourceDir() / "app" / "resources" / "strings"))
    if (e.path().extension() == ".txt") ParseStringTable(cxtest::ReadFile(e.path()), all, nullptr);
  // The last character class leaves out the underscore, and the closing quote must follow it; that
  // is what passes over the prefixes.
  const std::regex literal("\"(ids_[a-z0-9_]*[a-z0-9])\"");
  size_t named = 0;
  for (const char* root : {"app", "platform"}) {
    for (const auto& e : std::filesystem::recursive_directory_iterator(cxtest::SourceDir() / root)) {
      const auto ext = e.path().extension();
      if (ext != ".cpp" && ext != ".h") continue;
      const std::string source = cxtest::ReadFile(e.path());
      for (std::sregex_iterator m(source.begin(), source.end(), literal), end; m != end; ++m) {
        ++named;
        EXPECT_TRUE(all.count((*m)[1].str())) << (*m)[1].str() << " in " << e.path().filename();
      }
    }
  }
  // Guards against an empty scan: if the pattern stopped matching, the loops would otherwise
  // succeed without having checked a key.
  EXPECT_GT(named, 100u);
}

}  // namespace
