// The parameter-group list image: CRC-32 against known vectors, the checks
// of the reader in their order, the images of every older version (written
// by an independent tool) and round trips.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "sdk/core/params/pgt_image.h"
#include "support/test_env.h"

namespace {

// Holds a product name the way the builder and reader take it: a fixed field of kPgtProductUnits
// units, zero past the text. The constructor copies without a length check or a terminator, so the
// text must be shorter than the field for a zero to follow it.
struct Product {
  char16_t units[kPgtProductUnits] = {};
  explicit Product(const std::u16string& s) { std::memcpy(units, s.data(), s.size() * sizeof(char16_t)); }
};

// Makes a record whose numeric fields follow from fill, so records with different fills differ in
// several places: fill 2 gives gain 102, exposure time 2000, tecTarget -2 and triggerModeTime 14.
// The name must leave room for its zero terminator.
ParameterGroupRecord Named(const std::u16string& name, uint8_t fill) {
  ParameterGroupRecord r;
  // Clears padding as well as fields, because whole records are later compared with memcmp.
  std::memset(&r, 0, sizeof r);
  std::memcpy(r.name, name.data(), name.size() * sizeof(char16_t));
  r.settings.gain = static_cast<uint16_t>(100 + fill);
  r.settings.exposureTime = 1000u * fill;
  r.speed = fill & 3;
  r.fanSpeed = fill;
  r.tecTarget = -fill;
  r.triggerModeTime = 7u * fill;
  r.videoModeTime = 9u * fill;
  return r;
}

// Builds an image and returns it as a string, which tests can cut, extend or damage freely. The
// builder hands over a buffer that the caller must release with free, so the bytes are copied out
// first.
std::string Image(const std::vector<ParameterGroupRecord>& records, const std::u16string& product) {
  Product p(product);
  size_t size = 0;
  uint8_t* image = BuildPgtImage(records, p.units, &size);
  EXPECT_NE(image, nullptr);
  std::string bytes(reinterpret_cast<const char*>(image), size);
  std::free(image);
  return bytes;
}

// Recomputes the trailer after a test has altered an image, over everything but the last four
// bytes, lowest byte first: 0xCBF43926 is stored as 26 39 F4 CB. The image must hold at least four
// bytes, or the subtraction wraps.
void PutCrc(std::string& image) {
  const uint32_t crc = Crc32(image.data(), image.size() - 4);
  for (int i = 0; i < 4; ++i) image[image.size() - 4 + i] = static_cast<char>(crc >> (8 * i));
}

// Passes the list through by reference, so a test can fill it beforehand and see whether the
// reader replaced it or left it alone.
int Read(const std::string& image, const std::u16string& product, std::vector<ParameterGroupRecord>& list) {
  Product p(product);
  return ReadPgtImage(image.data(), image.size(), p.units, list);
}

TEST(PgtCrc, StandardVectors) {
  struct Case {
    const char* text;
    uint32_t crc;
  } cases[] = {
      {"", 0x00000000u},
      {"a", 0xE8B7BE43u},
      {"123456789", 0xCBF43926u},
      {"738277575", 0xEFCC475Au},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
  };
  for (const Case& c : cases) EXPECT_EQ(Crc32(c.text, std::strlen(c.text)), c.crc) << c.text;
  // All 256 byte values: the whole table is exercised.
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  EXPECT_EQ(Crc32(all.data(), all.size()), 0x29058C73u);
}

TEST(PgtCrc, FirstUseFromSeveralThreadsGivesOneTable) {
  std::vector<std::thread> threads;
  std::vector<uint32_t> got(8);
  // Each thread writes only its own element of got, so no lock is needed; the joins below make the
  // results visible to the checks.
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&got, i] { got[i] = Crc32("123456789", 9); });
  for (auto& t : threads) t.join();
  for (uint32_t v : got) EXPECT_EQ(v, 0xCBF43926u);
}

TEST(PgtImage, EmptyListIsHeaderAndCrcOfItsFirst80Bytes) {
  const std::string image = Image({}, u"TrelkA");
  ASSERT_EQ(image.size(), 84u);
  EXPECT_EQ(std::memcmp(image.data(), PgtSignature(kPgtCurrent), 16), 0);
  uint32_t stored = 0;
  std::memcpy(&stored, image.data() + 80, 4);
  EXPECT_EQ(stored, Crc32(image.data(), 80));
  // The list starts with a stale record, which shows that a successful read of an empty image
  // empties the list instead of leaving old entries.
  std::vector<ParameterGroupRecord> list{Named(u"stale", 1)};
  EXPECT_EQ(Read(image, u"TrelkA", list), kPgtOk);
  EXPECT_TRUE(list.empty());
}

TEST(PgtImage, RoundTripKeepsEveryByteInOrder) {
  std::vector<ParameterGroupRecord> in{Named(u"Day", 1), Named(u"Night", 2), Named(u"Moon", 3)};
  // These two fields stay zero in Named, so they are set here to carry a negative double and a
  // two-byte value through the round trip.
  in[1].settings.vignetteAmount = -12.5;
  in[2].blackLevel = 0x1234;
  const std::string image = Image(in, u"TrelkB@WBRGB");
  ASSERT_EQ(image.size(), 84u + 3 * 400u);
  std::vector<ParameterGroupRecord> out;
  ASSERT_EQ(Read(image, u"TrelkB@WBRGB", out), kPgtOk);
  ASSERT_EQ(out.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(std::memcmp(&in[i], &out[i], 400), 0) << i;
}

TEST(PgtImage, ChecksComeInOrderAndFailuresLeaveTheListAlone) {
  const std::string good = Image({Named(u"A", 1), Named(u"B", 2)}, u"TrelkA");
  // Applies one change to a copy of the valid image and leaves the CRC as it was, so good stays
  // intact for the other cases.
  auto with = [&](auto change) {
    std::string s = good;
    change(s);
    return s;
  };
  // The valid image has 84 + 2 * 400 = 884 bytes. Offset 80 + 400 + 300 lies in the second record,
  // and 16 + 2 * 20 is unit 20 of the product field, past the end of "TrelkA". That last change
  // must give kPgtMalformed, not kPgtOtherProduct: the product still matches up to its terminator
  // and the CRC catches the rest.
  struct Case {
    const char* what;
    std::string image;
    std::u16string product;
    int want;
  } cases[] = {
      {"valid", good, u"TrelkA", kPgtOk},
      {"83 bytes", good.substr(0, 83), u"TrelkA", kPgtMalformed},
      {"84 bytes of another product", good.substr(0, 84), u"VarnA", kPgtOtherProduct},
      {"empty", std::string(), u"TrelkA", kPgtMalformed},
      {"signature byte changed", with([](std::string& s) { s[5] ^= 1; }), u"TrelkA", kPgtMalformed},
      {"another model", good, u"TrelkB", kPgtOtherProduct},
      {"the RGB-gain list of the model", good, u"TrelkA@WBRGB", kPgtOtherProduct},
      {"a longer product that starts the same", Image({}, u"TrelkA@WBRGB"), u"TrelkA", kPgtOtherProduct},
      {"shorter product that is a prefix", good, u"Trelk", kPgtOtherProduct},
      {"case differs", good, u"trelkA", kPgtOtherProduct},
      // The product check comes before the size and CRC checks.
      {"another product with a broken CRC", with([](std::string& s) { s.back() ^= 1; }), u"TrelkB",
       kPgtOtherProduct},
      {"another product with a partial record", good + "x", u"TrelkB", kPgtOtherProduct},
      {"one byte more", good + "x", u"TrelkA", kPgtMalformed},
      {"one byte less", good.substr(0, good.size() - 1), u"TrelkA", kPgtMalformed},
      {"record byte changed", with([](std::string& s) { s[80 + 400 + 300] ^= 0x40; }), u"TrelkA", kPgtMalformed},
      {"trailer byte changed", with([](std::string& s) { s[s.size() - 2] ^= 0x01; }), u"TrelkA", kPgtMalformed},
      {"product padding changed", with([](std::string& s) { s[16 + 2 * 20] = 1; }), u"TrelkA", kPgtMalformed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case starts with one known record. A failed read must leave exactly that record, and
    // the valid image must replace it, giving two records and not three.
    std::vector<ParameterGroupRecord> list{Named(u"kept", 9)};
    EXPECT_EQ(Read(c.image, c.product, list), c.want);
    if (c.want != kPgtOk) {
      ASSERT_EQ(list.size(), 1u);
      EXPECT_EQ(list[0].name[0], u'k');
    } else {
      EXPECT_EQ(list.size(), 2u);
    }
  }
}

TEST(PgtImage, NamesWithoutTerminatorAreEndedInsideTheirField) {
  ParameterGroupRecord r = Named(u"", 1);
  // Fills the whole name, leaving no terminator anywhere. The reader must accept such a record and
  // overwrite unit 127, so only the last character is lost.
  for (char16_t& u : r.name) u = u'x';
  std::vector<ParameterGroupRecord> out;
  ASSERT_EQ(Read(Image({r}, u"TrelkA"), u"TrelkA", out), kPgtOk);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].name[126], u'x');
  EXPECT_EQ(out[0].name[127], u'\0');
}

TEST(PgtImage, NameCutNeverLeavesHalfASurrogatePair) {
  // Unit 126 starts a pair whose second half sits in unit 127, where the
  // reader must end the name: the whole character goes. A pair that ends
  // before the cut, and a name ended inside its field, stay as stored.
  struct Case {
    const char* what;
    size_t pairAt;      // index of the high half
    bool terminated;    // a terminator at unit 127 already
    char16_t want125, want126;
  } cases[] = {
      {"pair across the cut", 126, false, u'x', u'\0'},
      {"pair before the cut", 125, false, 0xD83D, 0xDE00},
      {"terminated in place", 126, true, u'x', 0xD83D},
  };
  // In the first case the high half is at 126 and the low half at 127. Ending the name at 127
  // would leave a lone high half, so unit 126 must become zero too. With the pair at 125 and 126,
  // the cut removes only the x behind it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ParameterGroupRecord r = Named(u"", 1);
    for (char16_t& u : r.name) u = u'x';
    r.name[c.pairAt] = 0xD83D;
    r.name[c.pairAt + 1] = 0xDE00;
    // Overwrites the low half just stored at 127. The lone high half at 126 was then in the record
    // from the start, and the reader must not touch it.
    if (c.terminated) r.name[127] = 0;
    std::vector<ParameterGroupRecord> out;
    ASSERT_EQ(Read(Image({r}, u"TrelkA"), u"TrelkA", out), kPgtOk);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].name[125], c.want125);
    EXPECT_EQ(out[0].name[126], c.want126);
    EXPECT_EQ(out[0].name[127], u'\0');
  }
}

// Each image holds one group "Old <version>" of product "TrelkA" with the
// same settings; the bytes an older layout held past the settings are
// filled with 0x5A, the oldest layout's tail with 0xAA.
TEST(PgtImage, EveryOlderVersionReadsAndConverts) {
  // Less the 84 bytes of header and CRC, the sizes give records of 376, 384, 392 and 400 bytes;
  // the last two versions share a size, so size alone cannot tell them apart.
  struct Case {
    const char* file;
    size_t size;
    bool oldest;
  } cases[] = {{"oldest", 460, true}, {"second", 468, false}, {"third", 476, false}, {"fourth", 484, false},
               {"current", 484, false}};
  const auto dir = cxtest::SourceDir() / "tests/sdk/core/params/pgt_data";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string image = cxtest::ReadFile(dir / (std::string(c.file) + ".pgt"));
    ASSERT_EQ(image.size(), c.size);
    std::vector<ParameterGroupRecord> out;
    ASSERT_EQ(Read(image, u"TrelkA", out), kPgtOk);
    ASSERT_EQ(out.size(), 1u);
    const ParameterGroupRecord& r = out[0];
    // Widens the file name byte by byte to UTF-16, which is correct because these names are plain
    // ASCII.
    const std::u16string name = u"Old " + std::u16string(c.file, c.file + std::strlen(c.file));
    EXPECT_EQ(std::u16string(r.name), name);
    EXPECT_EQ(r.settings.aeTarget, 120);
    EXPECT_EQ(r.settings.gain, 250);
    EXPECT_EQ(r.settings.exposureTime, 30000u);
    EXPECT_EQ(r.settings.wbTint, 1100);
    EXPECT_EQ(r.settings.levelHigh[3], 253);
    EXPECT_EQ(r.settings.aeRect[2], 9000000);
    EXPECT_DOUBLE_EQ(r.settings.vignetteMidPoint, 0.125);
    EXPECT_EQ(r.speed, 2);
    EXPECT_EQ(r.skipMode, 1);
    EXPECT_EQ(r.flickerMode, 1);
    if (c.oldest) {
      // Its layout had no flicker mode or option bits in the settings.
      EXPECT_EQ(r.settings.flickerMode, 0);
      EXPECT_EQ(r.settings.optionBits, 0u);
    } else {
      EXPECT_EQ(r.settings.flickerMode, 1);
      EXPECT_EQ(r.settings.optionBits, 1u);
    }
    // Only the current layout keeps what lies past the settings, so its 0x5A filler shows up in
    // the fields. For the older layouts these fields must come out as zero, never as filler taken
    // from the file.
    if (std::string(c.file) == "current") {
      EXPECT_EQ(r.fanSpeed, 0x5A);
      EXPECT_EQ(r.videoModeTime, 0x5A5A5A5Au);
    } else {
      EXPECT_EQ(r.fanSpeed, 0);
      EXPECT_EQ(r.tecOn, 0);
      EXPECT_EQ(r.blackLevel, 0);
      EXPECT_EQ(r.tecTarget, 0);
      EXPECT_EQ(r.triggerModeTime, 0u);
      EXPECT_EQ(r.videoModeTime, 0u);
      EXPECT_EQ(r.reserved2, 0u);
    }
  }
}

TEST(PgtImage, OlderImageWithPartialRecordOrBadCrcIsRefused) {
  const auto dir = cxtest::SourceDir() / "tests/sdk/core/params/pgt_data";
  for (const char* f : {"oldest", "second", "third", "fourth"}) {
    SCOPED_TRACE(f);
    const std::string image = cxtest::ReadFile(dir / (std::string(f) + ".pgt"));
    std::vector<ParameterGroupRecord> out;
    // 400 more bytes are a whole record only for the 400-byte versions.
    std::string longer = image + std::string(400, '\0');
    // With a matching CRC in place, only the record size can cause a refusal. The old trailer now
    // counts as record data: "fourth" has 800 bytes of records, exactly two, while "oldest" has
    // 776, which 376 does not divide.
    PutCrc(longer);
    EXPECT_EQ(Read(longer, u"TrelkA", out), std::string(f) == "fourth" ? kPgtOk : kPgtMalformed);
    std::string damaged = image;
    // Byte 100 lies inside the first record and the trailer is not renewed, so the CRC check must
    // refuse the image.
    damaged[100] ^= 0x10;
    EXPECT_EQ(Read(damaged, u"TrelkA", out), kPgtMalformed);
  }
}

}  // namespace
