// The camera parameter blob: header, serial record, defect lists and the
// bounds every length from the device is checked against.
#include <gtest/gtest.h>

#include <bzlib.h>

#include <cstring>

#include "sdk/core/params/camera_blob.h"

namespace {

// Builds camera blobs, parses them back and checks what survives when a length or byte is wrong.
// BuildCameraBlob supplies well-formed input, while BlobFromSection compresses a hand-made section
// so that broken contents can sit inside a valid header. ParseCameraBlob reports the lists and the
// serial separately, and several tests turn on which of the two is left. The serial below has 14 +
// 17 = 31 characters, so the 32-byte copies further down include its terminator.
const char* kGoodSerial = "AB160305142233" "0123456789ABCDEF0";

// Low byte first: 9 becomes 9, 0, 0, 0, the byte order of the lengths in the blob.
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int k = 0; k < 4; ++k) v.push_back(static_cast<uint8_t>(x >> (8 * k)));
}

// A blob around a hand-made decompressed defect section.
std::vector<uint8_t> BlobFromSection(const std::vector<uint8_t>& section, const char* serial = nullptr) {
  // The extra 1000 bytes hold bzip2's own overhead, which makes such tiny sections grow.
  std::vector<char> comp(section.size() + 1000);
  unsigned int n = static_cast<unsigned int>(comp.size());
  EXPECT_EQ(BZ2_bzBuffToBuffCompress(comp.data(), &n, const_cast<char*>(reinterpret_cast<const char*>(section.data())),
                                     static_cast<unsigned int>(section.size()), 9, 0, 0),
            BZ_OK);
  std::vector<uint8_t> blob;
  // This length covers the header, 4 + 1 + 4 = 9 bytes, plus the n compressed bytes, so it is also
  // the offset at which the serial is appended.
  Put32(blob, 9 + n);
  blob.push_back('2');
  Put32(blob, static_cast<uint32_t>(section.size()));
  blob.insert(blob.end(), comp.begin(), comp.begin() + n);
  if (serial) blob.insert(blob.end(), serial, serial + 32);
  return blob;
}

// Section with one list: count, then the runs as given.
std::vector<uint8_t> OneListSection(uint32_t count, const std::vector<std::vector<uint8_t>>& runs) {
  // Format byte, then a list count of 1 in two bytes. The count that follows is written as given
  // and need not agree with the runs, which the malformed cases rely on.
  std::vector<uint8_t> s{'2', 1, 0};
  Put32(s, count);
  for (auto& r : runs) s.insert(s.end(), r.begin(), r.end());
  return s;
}

TEST(CameraBlob, RoundTripSortsListsAndKeepsTheSerial) {
  std::vector<std::vector<DefectPixel>> lists = {
      {{300, 20, 0}, {10, 5, 0}, {11, 5, 0}, {600, 700, 0}},
      {},
      {{254, 254, 0}, {255, 255, 0}},
  };
  auto blob = BuildCameraBlob(lists, kGoodSerial);
  CameraBlobContents c = ParseCameraBlob(blob.data(), blob.size(), 3);
  ASSERT_TRUE(c.serialPresent);
  EXPECT_STREQ(c.serial, kGoodSerial);
  ASSERT_TRUE(c.listsPresent);
  ASSERT_EQ(c.lists.size(), 3u);
  ASSERT_EQ(c.lists[0].count, 4);
  const int want[4][2] = {{10, 5}, {11, 5}, {300, 20}, {600, 700}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(c.lists[0].pixels[i].x, want[i][0]);
    EXPECT_EQ(c.lists[0].pixels[i].y, want[i][1]);
  }
  EXPECT_EQ(c.lists[1].count, 0);
  EXPECT_EQ(c.lists[2].pixels[1].x, 255);
}

// x is high * 255 + low, so 1 * 255 + 0 and 0 * 255 + 255 name the same column; a base of 256
// would turn the first pixel into 256.
TEST(CameraBlob, HighPartCounts255) {
  // x high 1, x low 0 and x high 0, x low 255 both give 255.
  auto s = OneListSection(2, {{1, 0, 1, 0, /*y*/ 3, /*x*/ 0}, {0, 0, 1, 0, 4, 255}});
  auto blob = BlobFromSection(s);
  std::vector<DefectList> lists;
  ASSERT_TRUE(DecodeDefectLists(blob.data(), blob.size(), 1, &lists));
  ASSERT_EQ(lists[0].pixels.size(), 2u);
  EXPECT_EQ(lists[0].pixels[0].x, 255);
  EXPECT_EQ(lists[0].pixels[1].x, 255);
}

// The third byte of a run is the number of y, x pairs after its header, so {0, 0, 200, 0, 1, 2}
// promises 200 pairs and holds one. The serial survives because it is placed by the outer length,
// not by the section.
TEST(CameraBlob, MalformedListsYieldNoListsButKeepTheSerial) {
  struct Case {
    const char* what;
    std::vector<uint8_t> section;
  } cases[] = {
      {"runs describe fewer pixels", OneListSection(3, {{0, 0, 2, 0, 1, 2, 1, 2}})},
      {"a run longer than the list", OneListSection(1, {{0, 0, 2, 0, 1, 2, 1, 2}})},
      {"run data beyond the section", OneListSection(2, {{0, 0, 200, 0, 1, 2}})},
      {"count above 2047", OneListSection(2048, {})},
      {"negative count", OneListSection(0xFFFFFFFFu, {})},
      {"list count differs", {'2', 2, 0, 0, 0, 0, 0}},
      {"wrong format byte", {'3', 1, 0, 0, 0, 0, 0}},
      {"truncated count", {'2', 1, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    auto blob = BlobFromSection(c.section, kGoodSerial);
    CameraBlobContents r = ParseCameraBlob(blob.data(), blob.size(), 1);
    EXPECT_FALSE(r.listsPresent) << c.what;
    EXPECT_TRUE(r.lists.empty()) << c.what;
    EXPECT_TRUE(r.serialPresent) << c.what;
  }
}

// N is the length at byte 0, U the one at byte 5. The bytes 01 00 02 00 make U 131073, which costs
// only the lists; a bad N or outer format byte loses the serial too.
TEST(CameraBlob, HeaderChecks) {
  auto good = BuildCameraBlob({{}}, kGoodSerial);
  struct Case {
    const char* what;
    std::vector<uint8_t> blob;
    bool serial;
  } cases[] = {
      {"N = 8", [] { std::vector<uint8_t> b(64, 0); b[0] = 8; b[4] = '2'; return b; }(), false},
      {"format byte", [&] { auto b = good; b[4] = '1'; return b; }(), false},
      {"U too large", [&] { auto b = good; b[5] = 0x01; b[6] = 0; b[7] = 0x02; b[8] = 0; return b; }(), true},
      {"N beyond the blob", [&] { auto b = good; b[0] = 0xF0; b[1] = 0x1F; return b; }(), false},
      {"N huge", [&] { auto b = good; b[3] = 0xFF; return b; }(), false},
      {"too short", std::vector<uint8_t>{9, 0, 0, 0, '2'}, false},
  };
  for (const Case& c : cases) {
    CameraBlobContents r = ParseCameraBlob(c.blob.data(), c.blob.size(), 1);
    EXPECT_FALSE(r.listsPresent) << c.what;
    EXPECT_EQ(r.serialPresent, c.serial) << c.what;
  }
}

TEST(CameraBlob, SerialCheckAndGeneration) {
  EXPECT_TRUE(CheckSerial(kGoodSerial));
  // The buffer is static, so each call overwrites the last result and a variant must be used
  // before the next is made. Position 31 is the terminator.
  auto variant = [](int pos, char c) {
    static char buf[32];
    std::memcpy(buf, kGoodSerial, 32);
    buf[pos] = c;
    return buf;
  };
  EXPECT_FALSE(CheckSerial(variant(20, 'a')));  // lower-case hexadecimal
  EXPECT_FALSE(CheckSerial(variant(4, '1')));   // month 13
  EXPECT_FALSE(CheckSerial(variant(0, 'a')));
  EXPECT_FALSE(CheckSerial(variant(31, 'X')));
  EXPECT_FALSE(CheckSerial(variant(2, '4')));  // year 46

  char gen[32];
  GenerateSerial(gen);
  EXPECT_EQ(std::strncmp(gen, "KX", 2), 0);
  EXPECT_EQ(std::strlen(gen), 31u);
  EXPECT_TRUE(CheckSerial(gen));

  // A bad stored serial is replaced by a generated one.
  auto blob = BuildCameraBlob({{}}, variant(20, 'a'));
  CameraBlobContents r = ParseCameraBlob(blob.data(), blob.size(), 1);
  // A generated replacement also counts as present, so only the prefix tells it from the stored AB
  // serial.
  EXPECT_TRUE(r.serialPresent);
  EXPECT_EQ(std::strncmp(r.serial, "KX", 2), 0);
}

TEST(CameraBlob, SerialBeyond8192IsAbsent) {
  std::vector<uint8_t> b(8192, 0);
  // 8170 + 32 = 8202, so the serial would end 10 bytes past this 8192-byte blob.
  const uint32_t N = 8170;
  std::memcpy(b.data(), &N, 4);
  b[4] = '2';
  CameraBlobContents r = ParseCameraBlob(b.data(), b.size(), 1);
  EXPECT_FALSE(r.serialPresent);
}

// At width 1280, x from 2 to 1277 stays usable. 1 and 1278 keep their x but lose the flag, while
// -5 and 1279 also have x set to 0.
TEST(CameraBlob, ClipMarksEdgesUnusable) {
  struct Case {
    int32_t x, y;
    int32_t wantX;
    int32_t usable;
  } cases[] = {
      {1277, 100, 1277, 1}, {1278, 100, 1278, 0}, {1279, 100, 0, 0}, {-5, 100, 0, 0},
      {1, 100, 1, 0},       {2, 100, 2, 1},       {600, 1, 600, 0},  {600, 1023, 600, 0},
  };
  DefectList list;
  // 7 is neither 0 nor 1, so an entry whose flag was not written would show.
  for (const Case& c : cases) list.pixels.push_back({c.x, c.y, 7});
  ClipDefectList(list, 1280, 1024);
  for (size_t i = 0; i < list.pixels.size(); ++i) {
    EXPECT_EQ(list.pixels[i].x, cases[i].wantX) << i;
    EXPECT_EQ(list.pixels[i].usable, cases[i].usable) << i;
  }
  // Only once per list.
  list.pixels[0].usable = 5;
  // A second pass that did its work again would put 1 back for x = 1277.
  ClipDefectList(list, 1280, 1024);
  EXPECT_EQ(list.pixels[0].usable, 5);
}

}  // namespace
