// Parameter-group files on disk: round trips, the refusals of the reader in
// the order the user meets them, writes that fail without harming an older
// file, and the name and list edits of the group manager.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/camera/engine/pgt_file.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

// A product text in the fixed-size form the file functions take, zero-filled behind the text. The
// copy is not bounded, so the text may have at most kPgtProductUnits units; one of exactly that
// length has no terminator.
struct Product {
  char16_t units[kPgtProductUnits] = {};
  explicit Product(const std::u16string& s) { std::memcpy(units, s.data(), s.size() * sizeof(char16_t)); }
};

// Fills every byte of the record, padding included, before the name is set; the other order would
// wipe the name. The fill value then shows up in the other fields, such as speed, and tells the
// records apart.
ParameterGroupRecord Group(const std::u16string& name, uint8_t fill) {
  ParameterGroupRecord r;
  std::memset(&r, fill, sizeof r);
  SetGroupName(r, name);
  return r;
}

std::string Path(const fs::path& p) { return p.string(); }

TEST(PgtFile, WrittenListReadsBackByteForByte) {
  const fs::path dir = cxtest::MakeScratchDir("pgt");
  const Product product(u"TrelkA");
  struct Case {
    const char* what;
    std::vector<ParameterGroupRecord> list;
  } cases[] = {
      {"empty list", {}},
      {"one group", {Group(u"Night", 0x11)}},
      {"three groups", {Group(u"A", 0x21), Group(u"B", 0x42), Group(u"\u00e9t\u00e9", 0x7F)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case writes to the same name, so the second and third writes also have to replace an
    // existing file.
    const fs::path file = dir / "groups.pgt";
    ASSERT_EQ(WritePgtFile(Path(file), product.units, c.list), 0);
    // Each group takes 400 bytes, so three groups add 1200 to the fixed overhead and an empty list
    // is the overhead alone.
    EXPECT_EQ(fs::file_size(file), kPgtOverhead + 400 * c.list.size());
    // Starts with two old groups, so a reader that appended to the list instead of replacing it
    // would fail the size check, most plainly for the empty list.
    std::vector<ParameterGroupRecord> back{Group(u"previous", 1), Group(u"previous 2", 2)};
    ASSERT_EQ(ReadPgtFile(Path(file), product.units, back), 0);
    ASSERT_EQ(back.size(), c.list.size());
    for (size_t i = 0; i < back.size(); ++i)
      EXPECT_EQ(std::memcmp(&back[i], &c.list[i], sizeof back[i]), 0) << "group " << i;
  }
  // Nothing but the file itself is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST(PgtFile, BadFilesAreRefusedAndTheListKept) {
  const fs::path dir = cxtest::MakeScratchDir("pgtbad");
  const Product product(u"TrelkA");
  size_t size = 0;
  // The image comes back in a malloc buffer that the caller owns; it is copied into a string first
  // and then released with free.
  uint8_t* raw = BuildPgtImage({Group(u"G", 3), Group(u"H", 4)}, product.units, &size);
  ASSERT_NE(raw, nullptr);
  const std::string good(reinterpret_cast<char*>(raw), size);
  std::free(raw);
  // Breaks two things at once to fix the order of the checks: the product has to be compared
  // before the CRC, otherwise the user would hear of a damaged file instead of a foreign one.
  const auto otherProduct = [&] {
    std::string s = good;
    s[16] = 'X';  // first unit of the product text; the CRC is now wrong as well
    return s;
  };
  // Offset 300 lies within the first 400-byte record, so length, signature and product all stay
  // right and only the CRC can reveal the change.
  const auto flipped = [&] {
    std::string s = good;
    s[kPgtHeaderSize + 300] ^= 0x01;
    return s;
  };
  const auto badSignature = [&] {
    std::string s = good;
    s[3] ^= 0x40;
    return s;
  };
  struct Case {
    std::string what;
    std::string bytes;
    int want;
  };
  // The partial record gets ten zero bytes in front of the last four, which makes the records 810
  // bytes long, not a multiple of 400.
  std::vector<Case> cases = {
      {"empty file", "", kPgtMalformed},
      {"bad signature", badSignature(), kPgtMalformed},
      {"one flipped byte in a record", flipped(), kPgtMalformed},
      {"partial record", good.substr(0, good.size() - 4) + std::string(10, '\0') + good.substr(good.size() - 4),
       kPgtMalformed},
      {"other product with a bad CRC", otherProduct(), kPgtOtherProduct},
  };
  // Every length a header cannot fit in, beginning with the signature.
  for (size_t n : {size_t{1}, size_t{15}, size_t{16}, size_t{17}, size_t{50}, size_t{83}})
    cases.push_back({"first " + std::to_string(n) + " bytes", good.substr(0, n), kPgtMalformed});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path file = dir / "bad.pgt";
    cxtest::WriteFile(file, c.bytes);
    // A refusal must leave the caller's list as it was, so the reader may touch it only after the
    // whole file has passed.
    std::vector<ParameterGroupRecord> list{Group(u"kept", 9)};
    EXPECT_EQ(ReadPgtFile(Path(file), product.units, list), c.want);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(GroupName(list[0]), u"kept");
  }
}

TEST(PgtFile, UnopenableAndOversizedFilesAreRefusedBeforeReading) {
  const fs::path dir = cxtest::MakeScratchDir("pgtbig");
  const Product product(u"TrelkA");
  std::vector<ParameterGroupRecord> list{Group(u"kept", 9)};
  EXPECT_EQ(ReadPgtFile(Path(dir / "missing.pgt"), product.units, list), kPgtOpenFile);
  // A folder given as the file counts as malformed, unlike a missing path, which is an open error.
  EXPECT_EQ(ReadPgtFile(Path(dir), product.units, list), kPgtMalformed);
  // A sparse file far larger than any list: refused by its size alone.
  const fs::path big = dir / "big.pgt";
  // resize_file needs an existing file, so an empty one is made first and then stretched to one
  // byte over the limit.
  cxtest::WriteFile(big, "");
  fs::resize_file(big, kPgtMaxFileBytes + 1);
  EXPECT_EQ(ReadPgtFile(Path(big), product.units, list), kPgtMalformed);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(GroupName(list[0]), u"kept");
}

TEST(PgtFile, ProductIsComparedOverItsFirst32UnitsOnly) {
  const fs::path dir = cxtest::MakeScratchDir("pgtprod");
  // A product that fills all 32 units, handed over in a buffer of exactly
  // that size: the reader must not look past it for a terminator.
  std::vector<char16_t> full(kPgtProductUnits, u'P');
  const fs::path file = dir / "full.pgt";
  ASSERT_EQ(WritePgtFile(Path(file), full.data(), {Group(u"G", 1)}), 0);
  std::vector<ParameterGroupRecord> list;
  EXPECT_EQ(ReadPgtFile(Path(file), full.data(), list), 0);
  EXPECT_EQ(list.size(), 1u);
  // Differs from the stored product only in unit 31, the last one, so a comparison that stopped
  // one unit early would accept the file.
  std::vector<char16_t> shorter(kPgtProductUnits, u'P');
  shorter[31] = u'Q';
  EXPECT_EQ(ReadPgtFile(Path(file), shorter.data(), list), kPgtOtherProduct);
}

// The reader converts old layouts to the current record, and the writer knows only the current
// format: reading and saving an old file upgrades it. A field that an old layout lacks comes out
// as 0.
TEST(PgtFile, OlderVersionFilesReadAndAreWrittenAsCurrent) {
  const fs::path data = cxtest::SourceDir() / "tests/sdk/core/params/pgt_data";
  const fs::path dir = cxtest::MakeScratchDir("pgtold");
  const Product product(u"TrelkA");
  for (const char* f : {"oldest", "second", "third", "fourth"}) {
    SCOPED_TRACE(f);
    std::vector<ParameterGroupRecord> list;
    ASSERT_EQ(ReadPgtFile(Path(data / (std::string(f) + ".pgt")), product.units, list), 0);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].videoModeTime, 0u);  // a field the old layouts lacked
    const fs::path again = dir / (std::string(f) + ".pgt");
    ASSERT_EQ(WritePgtFile(Path(again), product.units, list), 0);
    const std::string bytes = cxtest::ReadFile(again);
    // Asserted before the signature is compared, so that memcmp cannot read past a file that came
    // out too short.
    ASSERT_EQ(bytes.size(), kPgtOverhead + 400);
    EXPECT_EQ(std::memcmp(bytes.data(), PgtSignature(kPgtCurrent), kPgtSignatureSize), 0);
  }
}

TEST(PgtFile, FailedWriteReportsAndLeavesTheOldFile) {
  const fs::path dir = cxtest::MakeScratchDir("pgtw");
  const Product product(u"TrelkA");
  // A folder under a plain file cannot hold anything.
  cxtest::WriteFile(dir / "plain", "x");
  EXPECT_EQ(WritePgtFile(Path(dir / "plain" / "g.pgt"), product.units, {Group(u"G", 1)}), kPgtOpenFile);
  // A folder in the target's place is not replaced, and nothing is left behind.
  fs::create_directory(dir / "taken.pgt");
  // Content inside the folder shows that a failed write neither removed nor emptied what stood at
  // the target.
  cxtest::WriteFile(dir / "taken.pgt" / "inside", "keep");
  EXPECT_EQ(WritePgtFile(Path(dir / "taken.pgt"), product.units, {Group(u"G", 1)}), kPgtOpenFile);
  EXPECT_EQ(cxtest::ReadFile(dir / "taken.pgt" / "inside"), "keep");
  // The two entries are plain and taken.pgt; a temporary file left by the failed write would be a
  // third.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
}

// Codes -2 to -6 have texts of their own; -1 and codes without an entry, here -7 and -100, fall
// back to the generic one, so the caller always has a key to show.
TEST(PgtFile, ErrorKeysOfEveryCode) {
  const struct {
    int code;
    const char* key;
  } cases[] = {{-1, "ids_pgt_msg_generic"},   {-2, "ids_pgt_msg_nullname"}, {-3, "ids_pgt_msg_samename"},
               {-4, "ids_pgt_msg_openfile"},  {-5, "ids_pgt_msg_fileformat"}, {-6, "ids_pgt_msg_product"},
               {-7, "ids_pgt_msg_generic"},   {-100, "ids_pgt_msg_generic"}};
  for (const auto& c : cases) EXPECT_STREQ(PgtErrorKey(c.code), c.key) << c.code;
}

TEST(PgtGroupName, TypedNamesAreTrimmedAndCutWhole) {
  const std::u16string a127(127, u'a');
  // The emoji takes two units, at 126 and 127. A cut after 127 units would keep half of it, so
  // both go and 126 units remain.
  const std::u16string pairAtCut = std::u16string(126, u'a') + u"\U0001F600";  // 128 units
  // Here the pair sits at 125 and 126 and ends exactly at the limit, so it stays and only what
  // follows is cut.
  const std::u16string pairBeforeCut = std::u16string(125, u'a') + u"\U0001F600" + u"b";
  struct Case {
    const char* what;
    // Holds its own length, so the text with a zero inside reaches the function whole; that case
    // passes the count 5 because a plain literal would end at the zero.
    std::u16string typed;
    std::u16string want;
  } cases[] = {
      {"blanks only", u"   \t ", u""},
      {"blanks around", u"  Night sky \t", u"Night sky"},
      {"inner blanks kept", u"a  b", u"a  b"},
      {"127 units kept", a127, a127},
      {"200 units cut to 127", std::u16string(200, u'z'), std::u16string(127, u'z')},
      {"pair across the cut goes whole", pairAtCut, std::u16string(126, u'a')},
      {"pair before the cut stays", pairBeforeCut + u"cc", pairBeforeCut.substr(0, 127)},
      {"terminator inside ends the name", std::u16string(u"ab\0cd", 5), u"ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::u16string got = CleanGroupName(c.typed);
    EXPECT_EQ(got, c.want);
    ParameterGroupRecord r;
    // A non-zero fill makes leftovers visible: the units behind the new name must be cleared, or
    // the remains of a longer old name would stay in the record.
    std::memset(&r, 0x77, sizeof r);
    SetGroupName(r, got);
    EXPECT_EQ(GroupName(r), c.want);
    for (size_t i = c.want.size(); i < kPgtNameUnits; ++i) ASSERT_EQ(r.name[i], 0) << i;
    EXPECT_EQ(r.speed, 0x77);  // the rest of the group is untouched
  }
}

TEST(PgtWorkingList, MovesAndRemovalsKeepWholeRecords) {
  const auto names = [](const std::vector<ParameterGroupRecord>& l) {
    std::u16string s;
    for (const auto& r : l) s += GroupName(r);
    return s;
  };
  // The fill values 1, 2 and 3 become the speeds of a, b and c, so a record can be recognised
  // without its name.
  const auto make = [] { return std::vector<ParameterGroupRecord>{Group(u"a", 1), Group(u"b", 2), Group(u"c", 3)}; };
  struct Case {
    const char* what;
    int (*move)(std::vector<ParameterGroupRecord>&, int);
    int index;
    // The new index of the moved group, for the caller to select, or -1 when nothing moved because
    // the group is at the end already or the index is outside the list.
    int wantSelection;
    const char16_t* wantOrder;
  } cases[] = {
      {"up from the middle", MoveGroupUp, 1, 0, u"bac"},
      {"up from the first", MoveGroupUp, 0, -1, u"abc"},
      {"down from the middle", MoveGroupDown, 1, 2, u"acb"},
      {"down from the last", MoveGroupDown, 2, -1, u"abc"},
      {"up outside", MoveGroupUp, 3, -1, u"abc"},
      {"down negative", MoveGroupDown, -1, -1, u"abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto list = make();
    EXPECT_EQ(c.move(list, c.index), c.wantSelection);
    EXPECT_EQ(names(list), c.wantOrder);
    if (c.wantSelection >= 0) {
      // The group from index 1 has speed 2 and must carry it to its new place; swapping the names
      // alone would fail here.
      EXPECT_EQ(list[static_cast<size_t>(c.wantSelection)].speed, c.index + 1);
    }
  }
  auto list = make();
  // Index 3 is one past the end and is refused. Later removals shift the rest down, so index 0
  // works twice and then fails on the empty list.
  EXPECT_FALSE(RemoveGroup(list, 3));
  EXPECT_TRUE(RemoveGroup(list, 1));
  EXPECT_EQ(names(list), u"ac");
  EXPECT_EQ(list[1].speed, 3);
  EXPECT_TRUE(RemoveGroup(list, 0));
  EXPECT_TRUE(RemoveGroup(list, 0));
  EXPECT_FALSE(RemoveGroup(list, 0));
}

}  // namespace
