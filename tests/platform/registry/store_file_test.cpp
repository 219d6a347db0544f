/*
 * Tests the text format of a key's values file and the mapping from key names to folder names,
 * working on strings alone without touching the disk. A KeyFile is formatted and parsed back, the
 * exact text is pinned down, and the escape decoder is fed broken input. The folder tests check
 * that names fold, stay distinct and turn into legal file names.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/registry/store_file.h"

using reg::ValueType;
using reg::detail::KeyFile;
using reg::detail::StoredValue;

namespace {

TEST(StoreFile, FormatAndParseRoundTrip) {
  KeyFile f;
  f.keyName = "Mixed Case\t%name";
  // The entries give name, type, number and bytes; numbers use the third field, strings and blobs
  // the fourth. They include an empty name, both integer maxima, empty contents and bytes that
  // must be escaped, so a mistake in either direction of the conversion breaks the comparison.
  f.values = {
      {"", ValueType::Dword, 0xFFFFFFFFu, {}},
      {"Q", ValueType::Qword, UINT64_MAX, {}},
      {"text", ValueType::String, 0, std::string("a\tb\nc\r%\0\x7f\xc3\xa9", 11)},
      {"blob", ValueType::Binary, 0, std::string("\0\x01\xfe\xff", 4)},
      {"empty blob", ValueType::Binary, 0, {}},
      {"empty text", ValueType::String, 0, {}},
  };
  KeyFile back = reg::detail::ParseKeyFile(reg::detail::FormatKeyFile(f));
  EXPECT_EQ(back.keyName, f.keyName);
  ASSERT_EQ(back.values.size(), f.values.size());
  for (size_t i = 0; i < f.values.size(); ++i) {
    EXPECT_EQ(back.values[i].name, f.values[i].name) << i;
    EXPECT_EQ(back.values[i].type, f.values[i].type) << i;
    EXPECT_EQ(back.values[i].number, f.values[i].number) << i;
    EXPECT_EQ(back.values[i].bytes, f.values[i].bytes) << i;
  }
}

TEST(StoreFile, FormattedFileIsOneLinePerValue) {
  KeyFile f;
  f.keyName = "K";
  f.values = {{"multi\nline", ValueType::String, 0, "x\ny\nz"}};
  std::string text = reg::detail::FormatKeyFile(f);
  // Fixes the layout byte by byte: header, key line, then one line per value. The line feeds
  // inside the name and the text become %0A, so they cannot be taken for the end of a line.
  EXPECT_EQ(text, "corvalux-registry 1\nkey\tK\nstring\tmulti%0Aline\tx%0Ay%0Az\n");
}

// An escape is % and two hex digits of either case. A string that breaks this anywhere is refused
// as a whole, including "%%41", where the first % is followed by another % instead of a digit.
TEST(StoreFile, UnescapeRejectsBrokenEscapes) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"", std::string()},       {"abc", std::string("abc")}, {"%41", std::string("A")},
      {"%4a", std::string("J")}, {"%", std::nullopt},         {"%4", std::nullopt},
      {"%G1", std::nullopt},     {"a%", std::nullopt},        {"%%41", std::nullopt},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(reg::detail::UnescapeField(in), out) << in;
}

TEST(FolderName, IsSafeFoldedAndDistinct) {
  // The names must differ after case folding, as the set below expects a new folder for each.
  // "Software" in two spellings is therefore compared separately at the end.
  const std::string names[] = {"Software", "software2", "..", ".", ".values", "a/b", "a\\b", std::string("\0", 1),
                               "%", "%25", "~", std::string(250, 'x'), std::string(250, 'x') + "y",
                               std::string(100, '/'), "x%", "\xe2\x82\xac"};
  std::set<std::string> seen;
  for (const auto& n : names) {
    std::string folder = reg::detail::FolderNameFor(n);
    EXPECT_FALSE(folder.empty()) << n;
    EXPECT_NE(folder[0], '.') << n;
    EXPECT_EQ(folder.find('/'), std::string::npos) << n;
    EXPECT_EQ(folder.find('\0'), std::string::npos) << n;
    EXPECT_LE(folder.size(), 200u) << n;
    EXPECT_TRUE(seen.insert(folder).second) << "collision for " << n;
    // Folding the name beforehand must change nothing, so a lookup in any spelling leads to the
    // same folder.
    EXPECT_EQ(reg::detail::FolderNameFor(reg::detail::FoldCase(n)), folder);
    // Short names can be read back from the folder alone.
    if (folder.find('~') == std::string::npos) {
      auto back = reg::detail::KeyNameFromFolder(folder);
      ASSERT_TRUE(back) << n;
      EXPECT_EQ(*back, reg::detail::FoldCase(n));
    }
  }
  EXPECT_EQ(reg::detail::FolderNameFor("SOFTWARE"), reg::detail::FolderNameFor("Software"));
}

}  // namespace
