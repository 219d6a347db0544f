// Kernel files: record layout, round trips, the older form, the reader's
// bounds and the first-use seeding.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/process/engine/kernel_files.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

void PutInt(std::vector<uint8_t>* out, int32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(uint8_t(uint32_t(v) >> (8 * i)));
}

std::vector<uint8_t> Bytes(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}
void WriteBytes(const fs::path& p, const std::vector<uint8_t>& b) {
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

bool SameKernel(const FilterKernel& a, const FilterKernel& b) {
  if (a.width != b.width || a.height != b.height || a.xOffset != b.xOffset || a.yOffset != b.yOffset ||
      a.count != b.count || a.boost != b.boost || std::u16string(a.name) != std::u16string(b.name))
    return false;
  for (int i = 0; i < a.count; ++i)
    if (a.cells[i].x != b.cells[i].x || a.cells[i].y != b.cells[i].y || a.values[i] != b.values[i]) return false;
  return true;
}

std::vector<std::u16string> Names(const FilterKernelList& list) {
  std::vector<std::u16string> names;
  for (const auto& k : list) names.emplace_back(k->name);
  return names;
}

TEST(KernelFiles, CrossRecordIs106Bytes) {
  FilterKernelList list;
  list.emplace_back(CloneFilterKernel(FindBuiltinKernel(u"Cross 3x3")));
  EXPECT_EQ(KernelRecordSize(*list[0]), 106u);
  const std::vector<uint8_t> bytes = EncodeKernelFile(list);
  ASSERT_EQ(bytes.size(), 8u + 106u);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 12),
            (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 3, 0, 0, 0}));
  // Name length 9 after the 5 cells, then "C" in UTF-16.
  EXPECT_EQ(bytes[8 + 24 + 40], 9);
  EXPECT_EQ(bytes[8 + 28 + 40], 'C');
  EXPECT_EQ(bytes[8 + 28 + 41], 0);
  // An empty list is the marker and a zero count.
  EXPECT_EQ(EncodeKernelFile({}), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}));
}

TEST(KernelFiles, DefaultListsRoundTripThroughTheFiles) {
  const fs::path dir = cxtest::MakeScratchDir("kernels");
  KernelLists lists;
  LoadDefaultKernels(&lists);
  EXPECT_EQ(Names(lists.morphological),
            (std::vector<std::u16string>{u"Circle 5x5", u"Circle 7x7", u"Colomn 1x3", u"Cross 3x3", u"Ring 3x3",
                                         u"Ring 5x5", u"Ring 7x7", u"Row 3x1", u"Square 2x2"}));
  ASSERT_EQ(lists.convolution.size(), 25u);
  EXPECT_EQ(std::u16string(lists.convolution[12]->name), u"sculpt ");
  ASSERT_TRUE(SaveKernelFiles(lists, dir));
  KernelLists back;
  EXPECT_FALSE(LoadKernelFiles(&back, dir, false));
  ASSERT_EQ(back.morphological.size(), lists.morphological.size());
  ASSERT_EQ(back.convolution.size(), lists.convolution.size());
  for (size_t i = 0; i < lists.morphological.size(); ++i)
    EXPECT_TRUE(SameKernel(*back.morphological[i], *lists.morphological[i]));
  for (size_t i = 0; i < lists.convolution.size(); ++i)
    EXPECT_TRUE(SameKernel(*back.convolution[i], *lists.convolution[i]));
  EXPECT_EQ(std::u16string(back.convolution[12]->name).size(), 7u);  // "sculpt " keeps its blank

  // Deleting every convolution kernel writes 8 bytes; reading gives none.
  back.convolution.clear();
  ASSERT_TRUE(SaveKernelFiles(back, dir));
  EXPECT_EQ(Bytes(dir / kConvolutionKernelFile), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}));
  KernelLists again;
  LoadKernelFiles(&again, dir, false);
  EXPECT_TRUE(again.convolution.empty());
  EXPECT_EQ(again.morphological.size(), 9u);
}

// The older form: the count first, names as 8-bit text; the next save writes
// the marked form.
TEST(KernelFiles, OlderFormIsReadAndRewrittenMarked) {
  std::vector<uint8_t> old;
  PutInt(&old, 2);
  const auto record = [&](const std::string& name) {
    for (int v : {2, 1, 0, 0, 2, 3}) PutInt(&old, v);  // width 2, height 1, anchor 0,0, 2 cells, boost 3
    for (int v : {0, 0, 1, 0}) PutInt(&old, v);
    PutInt(&old, int32_t(name.size()));
    old.insert(old.end(), name.begin(), name.end());
    PutInt(&old, 5);
    PutInt(&old, -5);
  };
  record("pair");
  record("caf\xE9 \x80");  // Windows-1252: e acute and the euro sign
  FilterKernelList list;
  std::string error;
  ASSERT_TRUE(DecodeKernelFile(old.data(), old.size(), &list, &error)) << error;
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(std::u16string(list[0]->name), u"pair");
  EXPECT_EQ(std::u16string(list[1]->name), u"caf\u00e9 \u20ac");
  EXPECT_EQ(list[1]->boost, 3);
  EXPECT_EQ(list[1]->values[1], -5);

  // A name longer than the old reader's 255-byte buffer is read whole.
  std::vector<uint8_t> longName;
  PutInt(&longName, 1);
  for (int v : {1, 1, 0, 0, 0, 0}) PutInt(&longName, v);
  PutInt(&longName, 300);
  longName.insert(longName.end(), 300, 'k');
  FilterKernelList longList;
  ASSERT_TRUE(DecodeKernelFile(longName.data(), longName.size(), &longList));
  EXPECT_EQ(std::u16string(longList[0]->name).size(), 300u);

  const fs::path dir = cxtest::MakeScratchDir("older");
  WriteBytes(dir / kMorphologyKernelFile, old);
  KernelLists lists;
  LoadKernelFiles(&lists, dir, false);
  ASSERT_EQ(lists.morphological.size(), 2u);
  ASSERT_TRUE(SaveKernelFiles(lists, dir));
  const std::vector<uint8_t> rewritten = Bytes(dir / kMorphologyKernelFile);
  ASSERT_GE(rewritten.size(), 4u);
  EXPECT_EQ(rewritten[0], 0xFF);
  FilterKernelList reread;
  ASSERT_TRUE(DecodeKernelFile(rewritten.data(), rewritten.size(), &reread));
  EXPECT_TRUE(SameKernel(*reread[1], *lists.morphological[1]));
}

// Damaged records are refused with a reason; the kernels before them stay.
TEST(KernelFiles, ReaderBounds) {
  struct Case {
    const char* what;
    std::vector<int32_t> header;  // width, height, x, y, n, boost
    std::vector<int32_t> rest;    // cells, name length, (name), weights
  } cases[] = {
      {"grid wider than 9", {10, 1, 0, 0, 1, 0}, {0, 0, 0, 1}},
      {"grid of 0 rows", {3, 0, 0, 0, 1, 0}, {0, 0, 0, 1}},
      {"anchor off the grid", {3, 3, 3, 1, 1, 0}, {0, 0, 0, 1}},
      {"negative anchor", {3, 3, 1, -1, 1, 0}, {0, 0, 0, 1}},
      {"more cells than positions", {2, 2, 0, 0, 5, 0}, {0, 0, 1, 0, 0, -1, 1, -1, 0, 0, 0, 1, 1, 1, 1, 1}},
      {"negative cell count", {3, 3, 1, 1, -1, 0}, {0}},
      {"cell right of the grid", {3, 3, 1, 1, 1, 0}, {2, 0, 0, 1}},
      {"cell above the grid", {3, 3, 1, 1, 1, 0}, {0, 2, 0, 1}},
      {"cell below the grid", {3, 3, 1, 1, 1, 0}, {0, -2, 0, 1}},
      {"negative name length", {1, 1, 0, 0, 1, 0}, {0, 0, -4, 1}},
      {"name past the end", {1, 1, 0, 0, 1, 0}, {0, 0, 1000, 1}},
      {"weights past the end", {1, 1, 0, 0, 1, 0}, {0, 0, 0}},
      {"header past the end", {1, 1, 0}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes;
    PutInt(&bytes, -1);
    PutInt(&bytes, 2);
    // A sound first record, then the damaged one.
    for (int v : {1, 1, 0, 0, 1, 0, 0, 0, 1}) PutInt(&bytes, v);
    bytes.push_back('a');
    bytes.push_back(0);
    PutInt(&bytes, 4);
    for (int v : c.header) PutInt(&bytes, v);
    for (int v : c.rest) PutInt(&bytes, v);
    FilterKernelList list;
    std::string error;
    EXPECT_FALSE(DecodeKernelFile(bytes.data(), bytes.size(), &list, &error));
    EXPECT_NE(error.find("kernel 2 of 2"), std::string::npos) << error;
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->values[0], 4);
  }
  // An impossible count reads what is there and reports the rest.
  std::vector<uint8_t> huge;
  PutInt(&huge, -1);
  PutInt(&huge, 0x7FFFFFFF);
  FilterKernelList list;
  EXPECT_FALSE(DecodeKernelFile(huge.data(), huge.size(), &list));
  EXPECT_TRUE(list.empty());
  // A negative count reads no kernel; a file shorter than 4 bytes is damaged.
  std::vector<uint8_t> negative;
  PutInt(&negative, -1);
  PutInt(&negative, -7);
  EXPECT_TRUE(DecodeKernelFile(negative.data(), negative.size(), &list));
  EXPECT_TRUE(list.empty());
  EXPECT_FALSE(DecodeKernelFile(negative.data(), 3, &list));
  EXPECT_FALSE(DecodeKernelFile(negative.data(), 5, &list));
}

TEST(KernelFiles, FirstUseSeedsOnlyAbsentFiles) {
  // Empty folder: both files are written with the defaults.
  const fs::path fresh = cxtest::MakeScratchDir("fresh");
  KernelLists lists;
  EXPECT_TRUE(LoadKernelFiles(&lists, fresh, true));
  EXPECT_EQ(lists.morphological.size(), 9u);
  EXPECT_EQ(lists.convolution.size(), 25u);
  EXPECT_TRUE(fs::exists(fresh / kMorphologyKernelFile));
  EXPECT_EQ(Bytes(fresh / kConvolutionKernelFile), EncodeKernelFile(lists.convolution));

  // The user's own kernels are there although the first-use flag was lost:
  // they are read and never written over.
  const fs::path own = cxtest::MakeScratchDir("own");
  FilterKernelList mine;
  mine.emplace_back(CloneFilterKernel(FindBuiltinKernel(u"Cross 3x3")));
  ASSERT_TRUE(WriteKernelFile(own / kMorphologyKernelFile, mine));
  const std::vector<uint8_t> before = Bytes(own / kMorphologyKernelFile);
  KernelLists loaded;
  EXPECT_TRUE(LoadKernelFiles(&loaded, own, true));
  EXPECT_EQ(Names(loaded.morphological), std::vector<std::u16string>{u"Cross 3x3"});
  EXPECT_EQ(Bytes(own / kMorphologyKernelFile), before);
  EXPECT_EQ(loaded.convolution.size(), 25u);  // the absent file was seeded
  EXPECT_TRUE(fs::exists(own / kConvolutionKernelFile));

  // Without morkernel.dat the convolution file is still the user's.
  const fs::path half = cxtest::MakeScratchDir("half");
  FilterKernelList conv;
  conv.emplace_back(CloneFilterKernel(FindBuiltinKernel(u"sculpt ")));
  ASSERT_TRUE(WriteKernelFile(half / kConvolutionKernelFile, conv));
  KernelLists halfLoaded;
  EXPECT_FALSE(LoadKernelFiles(&halfLoaded, half, false));
  EXPECT_EQ(halfLoaded.morphological.size(), 9u);
  EXPECT_EQ(Names(halfLoaded.convolution), std::vector<std::u16string>{u"sculpt "});
  EXPECT_FALSE(fs::exists(half / kMorphologyKernelFile));  // written only at the next save

  // A damaged file is reported, keeps its intact kernels and stays on disk.
  const fs::path broken = cxtest::MakeScratchDir("broken");
  std::vector<uint8_t> bytes = EncodeKernelFile(mine);
  bytes.resize(bytes.size() - 3);
  WriteBytes(broken / kMorphologyKernelFile, bytes);
  KernelLists brokenLoaded;
  std::vector<std::string> errors;
  LoadKernelFiles(&brokenLoaded, broken, true, &errors);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("morkernel.dat"), std::string::npos);
  EXPECT_TRUE(brokenLoaded.morphological.empty());
  EXPECT_EQ(Bytes(broken / kMorphologyKernelFile), bytes);
}

TEST(KernelFiles, WriteFailuresAreReportedPerFile) {
  const fs::path dir = cxtest::MakeScratchDir("blocked");
  fs::create_directories(dir / kMorphologyKernelFile);  // a folder where the file should be
  KernelLists lists;
  LoadDefaultKernels(&lists);
  std::vector<std::string> errors;
  EXPECT_FALSE(SaveKernelFiles(lists, dir, &errors));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("morkernel.dat"), std::string::npos);
  EXPECT_TRUE(fs::is_regular_file(dir / kConvolutionKernelFile));
  const fs::path folder = KernelFolder("Nambrix", "Corvalux");
  EXPECT_TRUE(fs::is_directory(folder));
}

}  // namespace
