// The target list and magnification table files: round trips, damaged and
// hostile files, the three magnification layouts and the list rules.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "app/services/app_lists.h"
#include "app/services/md5.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

// Appends the value low byte first, so 0x7FFFFFFF becomes FF FF FF 7F, the byte order of the
// counts, lengths and indexes in these files.
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A target file with a correct digest over whatever body is given.
std::vector<uint8_t> TargetFileWithBody(const std::vector<uint8_t>& body) {
  // An empty list still yields a full file, and its first 16 bytes are the signature. Cutting
  // there drops the count and digest, so the given body can take their place.
  std::vector<uint8_t> out = BuildTargetsFile({});
  out.resize(16);
  out.insert(out.end(), body.begin(), body.end());
  uint8_t digest[16];
  // The digest is taken over the body alone, without the signature in front of it. OldMagnFile
  // differs: its layouts have no signature, and the digest covers all that precedes it.
  Md5Digest(body.data(), body.size(), digest);
  out.insert(out.end(), digest, digest + 16);
  return out;
}

// Binary mode keeps bytes of value 0x0A from being translated on Windows. An existing file is
// replaced, and the stream closes on return, so the file is complete before a test loads it.
void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file of one of the older layouts: `entries` slots of `entrySize` bytes
// made by `fill`, then the index and the digest.
std::vector<uint8_t> OldMagnFile(size_t entries, size_t entrySize, int32_t index,
                                 const std::function<void(size_t, uint8_t*)>& fill) {
  // Zero bytes make every slot start out free, so `fill` can simply return for the slots it does
  // not want to use.
  std::vector<uint8_t> out(entries * entrySize, 0);
  for (size_t i = 0; i < entries; ++i) fill(i, out.data() + i * entrySize);
  // The index goes in before the digest is computed, because the digest covers slots and index
  // together.
  PutU32(out, static_cast<uint32_t>(index));
  uint8_t digest[16];
  Md5Digest(out.data(), out.size(), digest);
  out.insert(out.end(), digest, digest + 16);
  return out;
}

// Fills slots from 0 upwards with no gaps and leaves the rest cleared. `current` is stored as
// given, without a range check, so the caller must pass an index that suits the entries.
MagnificationTable TableWith(std::initializer_list<std::pair<std::u16string, double>> entries, int32_t current) {
  MagnificationTable t;
  ClearMagnificationTable(&t);
  int i = 0;
  for (const auto& [name, value] : entries) {
    SetMagnificationName(&t.entries[i], name);
    t.entries[i++].value = value;
  }
  t.current = current;
  return t;
}

}  // namespace

// ------------------------------------------------------------------ targets

TEST(TargetFile, RoundTripKeepsNamesInOrder) {
  // The empty name must survive as an entry of its own, and the 5000-unit name shows that names
  // are not cut to a fixed field as in the magnification files.
  const TargetList names = {u"M31", u"", u"NGC 7000 \u00e9\u4e2d", std::u16string(5000, u'x')};
  const std::vector<uint8_t> bytes = BuildTargetsFile(names);
  TargetList back;
  ASSERT_TRUE(ParseTargetsFile(bytes.data(), bytes.size(), &back));
  EXPECT_EQ(back, names);
  // Signature in its in-memory byte order, then the count.
  EXPECT_EQ(bytes[0], 0xE2);
  // The signature ends at byte 15, so byte 16 is the low byte of the count, here 4 names.
  EXPECT_EQ(bytes[15], 0xEA);
  EXPECT_EQ(bytes[16], 4);
}

TEST(TargetFile, DamagedOrHostileFilesAreRefusedAndLeaveTheListAlone) {
  const std::vector<uint8_t> good = BuildTargetsFile({u"Sun", u"Moon"});
  std::vector<uint8_t> lastByte = good;
  // The last 16 bytes are the digest, so this leaves the text intact and breaks only the stored
  // digest.
  lastByte.back() ^= 1;
  std::vector<uint8_t> badSignature = good;
  // The digest helper above leaves the signature out, so a changed signature has to be noticed by
  // comparing the signature itself.
  badSignature[3] ^= 0x40;
  std::vector<uint8_t> textByte = good;
  // Signature 16, count 4 and length 4 put "Sun" at byte 24 with two bytes per unit. Byte 26 is
  // the low byte of 'u', which turns into 'U': still a well-formed list, so only the digest gives
  // it away.
  textByte[26] ^= 0x20;
  std::vector<uint8_t> body;
  // A count that the file cannot hold, with a valid digest: no allocation
  // of four billion names.
  PutU32(body, 0xFFFFFFFFu);
  const std::vector<uint8_t> hugeCount = TargetFileWithBody(body);
  body.clear();
  PutU32(body, 1);
  // Lengths count UTF-16 units, so doubling this one gives 0xFFFFFFFE bytes, which is negative in
  // signed 32-bit arithmetic. A bounds check has to hold for that too.
  PutU32(body, 0x7FFFFFFFu);  // a length beyond the remaining bytes
  body.push_back('a');
  body.push_back(0);
  const std::vector<uint8_t> hugeLength = TargetFileWithBody(body);
  body.clear();
  // One complete name of one unit, so the extra byte is the only thing wrong: the body must be
  // used up exactly.
  PutU32(body, 1);
  PutU32(body, 1);
  body.push_back('a');
  body.push_back(0);
  body.push_back(0);  // a stray byte before the digest
  const std::vector<uint8_t> trailing = TargetFileWithBody(body);

  // "cut short" removes the 16 digest bytes and 4 bytes of text, so the final 16 bytes are no
  // longer a digest. "empty" passes size 0 with a pointer that may be null.
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"last byte changed", lastByte},
      {"signature", badSignature},
      {"text byte", textByte},
      {"count beyond the file", hugeCount},
      {"length beyond the file", hugeLength},
      {"stray byte", trailing},
      {"cut short", std::vector<uint8_t>(good.begin(), good.end() - 20)},
      {"empty", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh, filled list for each case shows up a parser that clears or partly fills its output
    // before it has accepted the file.
    TargetList list = {u"kept"};
    EXPECT_FALSE(ParseTargetsFile(c.bytes.data(), c.bytes.size(), &list));
    EXPECT_EQ(list, TargetList{u"kept"});
  }
}

TEST(TargetFile, AppListsUseBuiltInNamesForADamagedFileAndSkipEqualSaves) {
  const fs::path dir = cxtest::MakeScratchDir("lists");
  AppLists lists;
  lists.SetFiles(dir, "corvalux");
  int told = 0;
  lists.onTargetsChanged = [&] { ++told; };

  std::vector<uint8_t> bytes = BuildTargetsFile({u"Orion"});
  // The file exists and has the right shape but fails its digest, which must lead to the built-in
  // names just as an unreadable file would.
  bytes.back() ^= 0xFF;
  WriteBytes(lists.TargetsPath(), bytes);
  lists.LoadTargetsOrBuiltIn();
  ASSERT_EQ(lists.Targets().size(), 10u);
  EXPECT_EQ(lists.Targets().front(), u"Sun");
  EXPECT_EQ(lists.Targets().back(), u"Pluto");

  // Saving the same list touches nothing.
  fs::remove(lists.TargetsPath());
  // The file was deleted first as a probe: any write would bring it back. The list in memory
  // already equals the built-in one, so this save has nothing to do.
  lists.SaveTargets(BuiltInTargetNames());
  EXPECT_FALSE(fs::exists(lists.TargetsPath()));
  // Covers the load as well: neither falling back to the built-in names nor the equal save has
  // called the callback.
  EXPECT_EQ(told, 0);

  lists.SaveTargets({u"Orion", u"Vega"});
  EXPECT_EQ(told, 1);
  AppLists again;
  again.SetFiles(dir, "corvalux");
  // LoadTargets is used here because LoadTargetsOrBuiltIn could hide a file that was never
  // written.
  ASSERT_TRUE(again.LoadTargets());
  EXPECT_EQ(again.Targets(), (TargetList{u"Orion", u"Vega"}));
}

// ------------------------------------------------------------------ magnification

TEST(MagnificationFile, CurrentLayoutRoundTrip) {
  const MagnificationTable t = TableWith({{u"10x", 1.25e6}, {u"40x \u00b5m", 5.0e6}}, 1);
  const std::vector<uint8_t> bytes = BuildMagnificationFile(t);
  // The size is fixed however few slots are used; free slots are written too.
  ASSERT_EQ(bytes.size(), kMagnFileSize);
  auto back = std::make_unique<MagnificationTable>();
  ASSERT_TRUE(ParseMagnificationFile(bytes.data(), bytes.size(), back.get()));
  EXPECT_EQ(UsedMagnificationCount(*back), 2);
  EXPECT_EQ(back->current, 1);
  // Names go in as UTF-16 and come out as UTF-8, so U+00B5 is expected as the two bytes C2 B5.
  EXPECT_EQ(MagnificationName(back->entries[1]), "40x \xc2\xb5m");
  EXPECT_DOUBLE_EQ(back->entries[0].value, 1.25e6);
}

TEST(MagnificationFile, IndexIsBroughtIntoTheUsedSlots) {
  // With 5 used slots, 7 comes down to the last one, 4, and -9 becomes -1, no selection. With no
  // used slot there is nothing to bring the index to, and 7 comes back unchanged.
  const struct {
    int32_t stored;
    int entries;
    int32_t loaded;
  } cases[] = {{7, 5, 4}, {-9, 5, -1}, {2, 5, 2}, {7, 0, 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    auto t = std::make_unique<MagnificationTable>();
    ClearMagnificationTable(t.get());
    for (int i = 0; i < c.entries; ++i) {
      // The names "m0" to "m4" matter only in not being empty, since an empty name marks a slot as
      // free.
      SetMagnificationName(&t->entries[i], u"m" + std::u16string(1, char16_t(u'0' + i)));
      t->entries[i].value = i;
    }
    t->current = c.stored;
    const std::vector<uint8_t> bytes = BuildMagnificationFile(*t);
    auto back = std::make_unique<MagnificationTable>();
    ASSERT_TRUE(ParseMagnificationFile(bytes.data(), bytes.size(), back.get()));
    EXPECT_EQ(back->current, c.loaded);
  }
}

TEST(MagnificationFile, OldestLayoutConvertsNamesAndValues) {
  // These bytes are Windows-1252 rather than Latin-1: 0xB5 is the micro sign in both, but 0x80 is
  // the euro sign only in Windows-1252.
  const char* names[] = {"4x", "10x \xb5", "\x80uro"};
  // Each 36-byte slot holds 32 single-byte characters and a 32-bit integer. The file is 20 * 36 +
  // 4 + 16 = 740 bytes.
  const std::vector<uint8_t> bytes = OldMagnFile(20, 36, 1, [&](size_t i, uint8_t* e) {
    if (i >= 3) return;
    std::memcpy(e, names[i], std::strlen(names[i]));
    const int32_t value = 100 * static_cast<int32_t>(i + 1);
    std::memcpy(e + 32, &value, 4);
  });
  ASSERT_EQ(bytes.size(), kMagnFileSizeOldest);
  auto t = std::make_unique<MagnificationTable>();
  ASSERT_TRUE(ParseMagnificationFile(bytes.data(), bytes.size(), t.get()));
  EXPECT_EQ(UsedMagnificationCount(*t), 3);
  EXPECT_EQ(MagnificationName(t->entries[1]), "10x \xc2\xb5");
  EXPECT_EQ(MagnificationName(t->entries[2]), "\xe2\x82\xacuro");
  EXPECT_DOUBLE_EQ(t->entries[2].value, 300.0);
  EXPECT_EQ(t->current, 1);
}

TEST(MagnificationFile, OlderIntegerLayoutStopsAtTheFirstFreeSlot) {
  // Here a slot is 32 UTF-16 units and a 32-bit integer, 68 bytes, which makes 1024 * 68 + 4 + 16
  // = 69652 bytes in all.
  const std::vector<uint8_t> bytes = OldMagnFile(1024, 68, 0, [](size_t i, uint8_t* e) {
    // Slots 0, 1 and 3 are named; slot 3 is after the first free one.
    if (i == 2 || i > 3) return;
    // Only the low byte is set; the zero high byte and the zeros after it complete a one-letter
    // UTF-16 name.
    e[0] = static_cast<uint8_t>('a' + i);
    // A negative value shows that the integer is read as signed on its way to double: slot 1 must
    // give -5.0.
    const int32_t value = -5 * static_cast<int32_t>(i);
    std::memcpy(e + 64, &value, 4);
  });
  ASSERT_EQ(bytes.size(), kMagnFileSizeInt);
  auto t = std::make_unique<MagnificationTable>();
  ASSERT_TRUE(ParseMagnificationFile(bytes.data(), bytes.size(), t.get()));
  EXPECT_EQ(UsedMagnificationCount(*t), 2);
  EXPECT_DOUBLE_EQ(t->entries[1].value, -5.0);
  // The name behind the gap is dropped, not moved up, so used slots stay contiguous from 0.
  EXPECT_EQ(t->entries[3].name[0], 0);
}

TEST(MagnificationFile, NamesWithoutTerminatorEndAtTheirField) {
  // Every name unit set: the name must not run into the value bytes.
  const std::vector<uint8_t> wide = OldMagnFile(1024, 72, 0, [](size_t i, uint8_t* e) {
    if (i > 0) return;
    // Sets the low byte of all 32 units, so the value at byte 64 follows the name with no zero
    // unit between them.
    for (int k = 0; k < 32; ++k) e[2 * k] = 'W';
    const double v = 2.5;
    std::memcpy(e + 64, &v, 8);
  });
  const std::vector<uint8_t> narrow = OldMagnFile(20, 36, 0, [](size_t i, uint8_t* e) {
    if (i > 0) return;
    std::memset(e, 'N', 32);
    // A nonzero first value byte directly after the name, so a reader that runs on would pick it
    // up.
    e[32] = 7;
  });
  for (const std::vector<uint8_t>* bytes : {&wide, &narrow}) {
    auto t = std::make_unique<MagnificationTable>();
    ASSERT_TRUE(ParseMagnificationFile(bytes->data(), bytes->size(), t.get()));
    const std::string name = MagnificationName(t->entries[0]);
    // The field has 32 units and the last is given up for the terminator, which leaves 31.
    EXPECT_EQ(name.size(), 31u);
    EXPECT_EQ(name.find_first_not_of(name[0]), std::string::npos);
  }
}

TEST(MagnificationFile, UnreadableFilesGiveAnEmptyTable) {
  const fs::path dir = cxtest::MakeScratchDir("lists");
  std::vector<uint8_t> damaged = BuildMagnificationFile(TableWith({{u"a", 1}}, 0));
  // The size stays right, so only the digest can reveal this change. The 1000-byte file below
  // matches none of the three layout sizes.
  damaged[5] ^= 1;
  std::vector<uint8_t> otherSize(1000, 0);
  for (const std::vector<uint8_t>* bytes : {&damaged, &otherSize}) {
    const fs::path path = dir / "t.magn";
    WriteBytes(path, *bytes);
    // Starts with an entry to show that a failed load clears the table, unlike ParseTargetsFile,
    // which leaves its list alone on failure.
    auto t = std::make_unique<MagnificationTable>(TableWith({{u"x", 9}}, 0));
    EXPECT_FALSE(LoadMagnificationTable(t.get(), path));
    EXPECT_EQ(UsedMagnificationCount(*t), 0);
    EXPECT_EQ(t->current, -1);
  }
  auto t = std::make_unique<MagnificationTable>(TableWith({{u"x", 9}}, 0));
  EXPECT_FALSE(LoadMagnificationTable(t.get(), dir / "missing.magn"));
  EXPECT_EQ(UsedMagnificationCount(*t), 0);
}

TEST(MagnificationTableRules, AddExistsFullAndSave) {
  const fs::path dir = cxtest::MakeScratchDir("lists");
  AppLists lists;
  lists.SetFiles(dir, "corvalux");
  int told = 0;
  lists.onMagnificationChanged = [&] { ++told; };
  EXPECT_TRUE(lists.AddMagnification(3.5e5, u"Objective 10x"));
  EXPECT_EQ(told, 1);
  // Case is ignored but the whole name has to match: without the final x it is not found.
  EXPECT_EQ(lists.MagnificationExists(u"OBJECTIVE 10X"), 1);
  EXPECT_EQ(lists.MagnificationExists(u"Objective 10"), 0);
  // Written at once: another set of lists reads it back.
  AppLists other;
  other.SetFiles(dir, "corvalux");
  ASSERT_TRUE(other.LoadMagnification());
  EXPECT_EQ(MagnificationName(other.Magnification().entries[0]), "Objective 10x");

  // Writes the slots directly, past AddMagnification, so nothing is announced and `told` stays at
  // 1.
  for (int i = 1; i < kMagnificationSlots; ++i) lists.Magnification().entries[i] = lists.Magnification().entries[0];
  EXPECT_FALSE(lists.HasFreeMagnificationEntry());
  EXPECT_FALSE(lists.AddMagnification(1, u"one more"));
  EXPECT_EQ(told, 1);

  lists.SetCurrentMagnification(0);
  EXPECT_DOUBLE_EQ(lists.CurrentMagnificationValue(), 3.5e5);
  // An index out of range set here becomes -1 with value 0, whereas loading a file brings one that
  // is too high down to the last used slot.
  lists.SetCurrentMagnification(5000);
  EXPECT_EQ(lists.CurrentMagnification(), -1);
  EXPECT_DOUBLE_EQ(lists.CurrentMagnificationValue(), 0);
}
