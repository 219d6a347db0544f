#include "app/view/engine/dib_utils.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace {

struct Free {
  void operator()(void* p) const { std::free(p); }
};
using Dib = std::unique_ptr<PackedDib, Free>;

// A block as bytes, built field by field, for inputs from outside.
std::vector<uint8_t> Header(int32_t w, int32_t h, int bits, uint32_t compression = BI_RGB, uint32_t clrUsed = 0,
                            uint32_t sizeImage = 0) {
  BITMAPINFOHEADER hd{};
  hd.biSize = 40;
  hd.biWidth = w;
  hd.biHeight = h;
  hd.biPlanes = 1;
  hd.biBitCount = uint16_t(bits);
  hd.biCompression = compression;
  hd.biClrUsed = clrUsed;
  hd.biSizeImage = sizeImage;
  std::vector<uint8_t> out(sizeof hd);
  std::memcpy(out.data(), &hd, sizeof hd);
  return out;
}
void Put(std::vector<uint8_t>& v, std::initializer_list<uint8_t> bytes) { v.insert(v.end(), bytes); }
void Put32(std::vector<uint8_t>& v, uint32_t x) { Put(v, {uint8_t(x), uint8_t(x >> 8), uint8_t(x >> 16), uint8_t(x >> 24)}); }

// B, G, R of pixel (x, storage row y) of a 24-bit block.
std::array<uint8_t, 3> Px(const PackedDib* d, int x, int y) {
  const uint8_t* p = DibBits(d) + DibStride(d->biWidth, 24) * y + 3 * x;
  return {p[0], p[1], p[2]};
}
using BGR = std::array<uint8_t, 3>;

TEST(DibLayoutTest, RowsOfAOneBitImageFollowItsTwoEntryTable) {
  Dib d(CreateDib(9, 3, 1));
  ASSERT_TRUE(d);
  EXPECT_EQ(DibPaletteSize(d.get()), 8u);
  EXPECT_EQ(DibBits(d.get()) - reinterpret_cast<uint8_t*>(d.get()), 48);
  // Flipping moves the rows where they are, not the table.
  uint8_t* bits = DibBits(d.get());
  bits[0] = 0xAA;      // row 0
  bits[2 * 4] = 0x55;  // row 2
  FlipDibRows(d.get());
  EXPECT_EQ(bits[0], 0x55);
  EXPECT_EQ(bits[2 * 4], 0xAA);
  auto* table = reinterpret_cast<RGBQUAD*>(reinterpret_cast<uint8_t*>(d.get()) + 40);
  EXPECT_EQ(table[1].rgbRed, 255);
}

TEST(DibLayoutTest, FiveWideRowsOfTwentyFourBitsAreSixteenBytes) {
  EXPECT_EQ(DibStride(5, 24), 16u);
  Dib d(CreateDib(5, 2, 32));
  ASSERT_TRUE(d);
  uint8_t* s = DibBits(d.get());
  for (int i = 0; i < 5 * 4 * 2; ++i) s[i] = uint8_t(i);
  Dib out(Dib32To24(d.get()));
  ASSERT_TRUE(out);
  EXPECT_EQ(out->biBitCount, 24);
  EXPECT_EQ(out->biSizeImage, 32u);
  EXPECT_EQ(DibToGlobalMemory(out.get()).size(), 40u + 32u);
  // Pixel 4 of row 1: source bytes 36..38; the pad byte stays 0.
  EXPECT_EQ(Px(out.get(), 4, 1), (BGR{36, 37, 38}));
  EXPECT_EQ(Px(out.get(), 0, 0), (BGR{0, 1, 2}));
  EXPECT_EQ(DibBits(out.get())[15], 0);
}

TEST(DibLayoutTest, Dib32To24RefusesOtherImages) {
  Dib d24(CreateDib(4, 4, 24));
  EXPECT_EQ(Dib32To24(d24.get()), nullptr);
  Dib d32(CreateDib(4, 4, 32));
  d32->biCompression = BI_BITFIELDS;
  EXPECT_EQ(Dib32To24(d32.get()), nullptr);
  EXPECT_EQ(Dib32To24(nullptr), nullptr);
}

int g_released = 0;
void CountingRelease(PackedDib* image) {
  ++g_released;
  std::free(image);
}

TEST(ConvertImageToDibTest, CopiesNormalisedAndAlwaysGivesTheImageBack) {
  // A library image with a 2-entry table for an 8-bit picture.
  auto bytes = Header(3, 2, 8, BI_RGB, 2);
  Put(bytes, {10, 20, 30, 0, 40, 50, 60, 0});
  Put(bytes, {0, 1, 0, 0, 1, 1, 0, 0});
  auto* image = static_cast<PackedDib*>(std::malloc(bytes.size()));
  std::memcpy(image, bytes.data(), bytes.size());
  g_released = 0;
  Dib copy(ConvertImageToDib(image, CountingRelease));
  EXPECT_EQ(g_released, 1);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->biClrUsed, 256u);
  const uint8_t* rows = DibBits(copy.get());
  EXPECT_EQ(rows - reinterpret_cast<uint8_t*>(copy.get()), 40 + 1024);
  EXPECT_EQ(rows[1], 1);
  EXPECT_EQ(rows[4 + 1], 1);
  auto* table = reinterpret_cast<RGBQUAD*>(reinterpret_cast<uint8_t*>(copy.get()) + 40);
  EXPECT_EQ(table[1].rgbBlue, 40);
}

TEST(ConvertImageToDibTest, FailureStillGivesTheImageBack) {
  g_released = 0;
  EXPECT_EQ(ConvertImageToDib(nullptr, CountingRelease), nullptr);
  EXPECT_EQ(g_released, 0);
  // A size no allocation can hold: refused before any copy.
  auto bytes = Header(0x7FFFFFFF, 0x7FFFFFFF, 24);
  auto* image = static_cast<PackedDib*>(std::malloc(bytes.size()));
  std::memcpy(image, bytes.data(), bytes.size());
  EXPECT_EQ(ConvertImageToDib(image, CountingRelease), nullptr);
  EXPECT_EQ(g_released, 1);
}

TEST(FlipDibRowsTest, TopDownClipboardBitmapShowsTheSameWayUp) {
  // Picture, top to bottom: red, green, blue; stored top-down.
  auto bytes = Header(1, -3, 24);
  Put(bytes, {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0});
  auto* dib = reinterpret_cast<PackedDib*>(bytes.data());
  dib->biHeight = -dib->biHeight;
  FlipDibRows(dib);
  // Bottom-up now: the first stored row is the bottom of the picture.
  EXPECT_EQ(Px(dib, 0, 0), (BGR{255, 0, 0}));
  EXPECT_EQ(Px(dib, 0, 1), (BGR{0, 255, 0}));
  EXPECT_EQ(Px(dib, 0, 2), (BGR{0, 0, 255}));
  FlipDibRows(nullptr);
}

struct ConvertCase {
  const char* name;
  std::vector<uint8_t> block;
  std::vector<BGR> expected;  // 2 x 2 picture: stored row 0 (x 0, 1), row 1
};

std::vector<ConvertCase> ConvertCases() {
  std::vector<ConvertCase> cases;
  const BGR k{0, 0, 0}, w{255, 255, 255}, r{0, 0, 255}, g{0, 255, 0}, b{255, 0, 0};
  {
    auto v = Header(2, 2, 1);
    Put(v, {0, 0, 0, 0, 255, 255, 255, 0});
    Put(v, {0x40, 0, 0, 0, 0x80, 0, 0, 0});  // row 0: 0 1; row 1: 1 0
    cases.push_back({"1 bit", v, {k, w, w, k}});
  }
  {
    auto v = Header(2, 2, 4, BI_RGB, 3);  // short table: entries past 3 black
    Put(v, {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0});
    Put(v, {0x01, 0, 0, 0, 0x2F, 0, 0, 0});
    cases.push_back({"4 bit short table", v, {r, g, b, k}});
  }
  {
    auto v = Header(2, 2, 16);  // 5-5-5
    Put(v, {0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0xFF, 0x7F});
    cases.push_back({"16 bit 555", v, {r, g, b, w}});
  }
  {
    auto v = Header(2, 2, 16, BI_BITFIELDS);  // 5-6-5
    Put32(v, 0xF800);
    Put32(v, 0x07E0);
    Put32(v, 0x001F);
    Put(v, {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0x00, 0x00});
    cases.push_back({"16 bit masks", v, {r, g, b, k}});
  }
  {
    auto v = Header(2, 2, 32, BI_BITFIELDS);  // R in the low byte
    Put32(v, 0x000000FF);
    Put32(v, 0x0000FF00);
    Put32(v, 0x00FF0000);
    Put(v, {255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0, 9, 9, 9, 9});
    cases.push_back({"32 bit masks", v, {r, g, b, BGR{9, 9, 9}}});
  }
  {
    auto v = Header(2, 2, 32);
    Put(v, {0, 0, 255, 7, 0, 255, 0, 7, 255, 0, 0, 7, 1, 2, 3, 7});
    cases.push_back({"32 bit", v, {r, g, b, BGR{1, 2, 3}}});
  }
  {
    auto v = Header(2, -2, 24);  // top-down
    Put(v, {0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 1, 2, 3, 0, 0});
    cases.push_back({"24 bit top-down", v, {b, BGR{1, 2, 3}, r, g}});
  }
  {
    auto v = Header(2, 2, 8, BI_RLE8, 2);
    Put(v, {0, 0, 255, 0, 255, 0, 0, 0});
    Put(v, {2, 1, 0, 0, 1, 0, 1, 1, 0, 1});  // row 0: run of 1s; row 1: 0 then 1; end
    cases.push_back({"RLE8", v, {b, b, r, b}});
  }
  {
    auto v = Header(2, 2, 8, BI_RLE8, 2);
    Put(v, {0, 0, 255, 0, 255, 0, 0, 0});
    // Row 0: absolute [1 0 1] (the third pixel is past the row's end, the
    // odd run is padded); end of line; row 1: run of 0s; end of bitmap.
    Put(v, {0, 3, 1, 0, 1, 0, 0, 0, 2, 0, 0, 1});
    cases.push_back({"RLE8 absolute", v, {b, r, r, r}});
  }
  {
    auto v = Header(2, 2, 4, BI_RLE4, 2);
    Put(v, {0, 0, 255, 0, 255, 0, 0, 0});
    Put(v, {2, 0x10, 0, 0, 2, 0x01, 0, 1});
    cases.push_back({"RLE4", v, {b, r, r, b}});
  }
  return cases;
}

TEST(ConvertDibTo24BitTest, EveryClipboardKindBecomesTwentyFourBitsBottomUp) {
  for (const ConvertCase& c : ConvertCases()) {
    const std::vector<uint8_t> before = c.block;
    Dib out(ConvertDibTo24Bit(c.block.data(), c.block.size()));
    ASSERT_TRUE(out) << c.name;
    EXPECT_EQ(c.block, before) << c.name << ": input changed";
    EXPECT_EQ(out->biBitCount, 24) << c.name;
    EXPECT_EQ(out->biHeight, 2) << c.name;
    EXPECT_EQ(out->biCompression, BI_RGB) << c.name;
    EXPECT_EQ(Px(out.get(), 0, 0), c.expected[0]) << c.name;
    EXPECT_EQ(Px(out.get(), 1, 0), c.expected[1]) << c.name;
    EXPECT_EQ(Px(out.get(), 0, 1), c.expected[2]) << c.name;
    EXPECT_EQ(Px(out.get(), 1, 1), c.expected[3]) << c.name;
  }
}

TEST(ConvertDibTo24BitTest, ShortOrBrokenBlocksGiveNothing) {
  for (const ConvertCase& c : ConvertCases()) {
    // Every cut but the RLE streams (which may end early) must be refused
    // or at least read nothing beyond the cut.
    for (size_t cut = 0; cut < c.block.size(); ++cut) {
      std::vector<uint8_t> shortBlock(c.block.begin(), c.block.begin() + cut);
      Dib out(ConvertDibTo24Bit(shortBlock.data(), shortBlock.size()));
      const bool rle = std::strncmp(c.name, "RLE", 3) == 0;
      if (!rle || cut < 40 + 8) {
        EXPECT_FALSE(out) << c.name << " cut at " << cut;
      }
    }
  }
  auto v = Header(2, 2, 8, BI_RLE8, 300);  // more colours than 8 bits hold
  v.resize(v.size() + 1200 + 8);
  EXPECT_EQ(ConvertDibTo24Bit(v.data(), v.size()), nullptr);
  EXPECT_EQ(ConvertDibTo24Bit(nullptr, 100), nullptr);
}

// Peak resident memory of this process so far, in bytes.
uint64_t PeakResidentBytes() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return uint64_t(u.ru_maxrss) * 1024;
}

// A run-length header may ask for any size; the stream behind it bounds
// what it can describe (DibRlePixelLimit). Pictures past the bound are refused
// before anything is allocated. The first two are the seeds of the fuzz
// corpora: 68 bytes asking for 1.6e9 pixels, which took gigabytes and
// seconds before the bound.
TEST(ConvertDibTo24BitTest, RunLengthHeadersAskingMoreThanTheStreamDescribesAreRefused) {
  struct Case {
    const char* what;
    int32_t width, height;
    int bits;
    size_t streamBytes;  // runs of 255 pixels, then end of bitmap
    bool accepted;
  };
  const Case cases[] = {
      {"RLE8 1.6e9 pixels in 24 bytes", 40000, 40000, 8, 24, false},
      {"RLE4 2.1e9 pixels in 8 bytes", 46000, 46000, 4, 8, false},
      {"RLE8 at the program's maximum", 65536, 32768, 8, 4096, false},
      {"RLE8 past the program's maximum", 0x7FFFFFFF, 2, 8, 4096, false},
      {"small picture mostly unpainted", 1024, 1024, 8, 2, true},
      {"just past the small-picture floor", 1025, 1024, 8, 2, false},
      {"as many pixels as the stream can paint", 2000, 640, 8, 10000, true},
      {"one row more", 2000, 641, 8, 10000, false},
      {"RLE4 as many as the stream can paint", 2000, 640, 4, 10000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto v = Header(c.width, c.height, c.bits, c.bits == 8 ? BI_RLE8 : BI_RLE4, 2);
    Put(v, {10, 20, 30, 0, 40, 50, 60, 0});
    const uint8_t one = c.bits == 8 ? 0x01 : 0x11;  // index 1 in every pixel of the run
    for (size_t i = 0; i + 2 < c.streamBytes; i += 2) Put(v, {255, one});
    Put(v, {0, 1});
    ASSERT_GE(v.size() - 48, c.streamBytes);
    EXPECT_EQ(uint64_t(c.width) * uint64_t(c.height) <= DibRlePixelLimit(v.size() - 48), c.accepted);
    const uint64_t peakBefore = PeakResidentBytes();
    Dib out(ConvertDibTo24Bit(v.data(), v.size()));
    EXPECT_EQ(out != nullptr, c.accepted);
    if (!c.accepted) {
      // Refused before allocating: the peak resident memory did not grow by
      // anything near what the header asked for.
      EXPECT_LT(PeakResidentBytes() - peakBefore, uint64_t(64) << 20);
    } else {
      EXPECT_EQ(out->biWidth, c.width);
      EXPECT_EQ(out->biHeight, c.height);
      // Painted pixels take entry 1 (runs of index 1); the rest entry 0.
      EXPECT_EQ(Px(out.get(), 0, 0), (c.streamBytes > 2 ? BGR{40, 50, 60} : BGR{10, 20, 30}));
      EXPECT_EQ(Px(out.get(), c.width - 1, c.height - 1), (BGR{10, 20, 30}));
    }
  }
}

TEST(DibToGlobalMemoryTest, CopiesTheWholeBlock) {
  Dib d(CreateDib(3, 3, 8));
  DibBits(d.get())[0] = 77;
  const auto bytes = DibToGlobalMemory(d.get());
  ASSERT_EQ(bytes.size(), 40u + 1024u + 12u);
  EXPECT_EQ(std::memcmp(bytes.data(), d.get(), bytes.size()), 0);
  EXPECT_TRUE(DibToGlobalMemory(nullptr).empty());
}

// A solid 3 x 3 mask (all ink) and one with a near-white pixel.
std::vector<uint8_t> SolidMask(int w, int h, uint8_t value = 255) {
  std::vector<uint8_t> m(DibStride(w, 24) * h, 0);
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w * 3; c += 3) m[r * DibStride(w, 24) + c + 1] = value;
  return m;
}

std::vector<std::pair<int, int>> Inked(const PackedDib* d) {
  std::vector<std::pair<int, int>> out;
  for (int y = 0; y < d->biHeight; ++y)
    for (int x = 0; x < d->biWidth; ++x)
      if (Px(d, x, y) != (BGR{0, 0, 0})) out.emplace_back(x, y);
  return out;
}

TEST(BlendTextMaskTest, ClippedAtEveryBorderWithEdgesInked) {
  using P = std::vector<std::pair<int, int>>;
  const struct {
    int x, y;
    P inked;
  } cases[] = {
      {0, 0, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},        // bottom-left corner: bottom row and left column
      {4, 3, {{3, 2}, {4, 2}, {3, 3}, {4, 3}}},        // top-right corner
      {2, 1, {{1, 0}, {2, 0}, {3, 0}, {1, 1}, {2, 1}, {3, 1}, {1, 2}, {2, 2}, {3, 2}}},
      {-2, 1, {}},                                     // wholly outside
      {100, -100, {}},
  };
  const auto mask = SolidMask(3, 3);
  for (const auto& c : cases) {
    Dib d(CreateDib(5, 4, 24));
    BlendTextMask(d.get(), mask.data(), 3, 3, c.x, c.y, RGB(1, 2, 3), 0);
    EXPECT_EQ(Inked(d.get()), c.inked) << c.x << "," << c.y;
    for (auto [x, y] : Inked(d.get())) EXPECT_EQ(Px(d.get(), x, y), (BGR{3, 2, 1}));
  }
}

TEST(BlendTextMaskTest, OnlyFullIntensityIsInkAndInvertTwiceRestores) {
  Dib d(CreateDib(6, 6, 24));
  uint8_t* bits = DibBits(d.get());
  for (size_t i = 0; i < DibStride(6, 24) * 6; ++i) bits[i] = uint8_t(i * 7);
  const std::vector<uint8_t> before(bits, bits + DibStride(6, 24) * 6);

  const auto faint = SolidMask(3, 3, 254);
  BlendTextMask(d.get(), faint.data(), 3, 3, 3, 3, RGB(0, 0, 0), 0);
  EXPECT_EQ(std::vector<uint8_t>(bits, bits + before.size()), before);

  const auto mask = SolidMask(4, 2);
  BlendTextMask(d.get(), mask.data(), 4, 2, 0, 5, 0, 1);
  EXPECT_NE(std::vector<uint8_t>(bits, bits + before.size()), before);
  BlendTextMask(d.get(), mask.data(), 4, 2, 0, 5, 0, 1);
  EXPECT_EQ(std::vector<uint8_t>(bits, bits + before.size()), before);

  Dib gray(CreateDib(4, 4, 8));
  const std::vector<uint8_t> grayBefore(DibBits(gray.get()), DibBits(gray.get()) + 16);
  BlendTextMask(gray.get(), mask.data(), 4, 2, 1, 1, RGB(255, 255, 255), 0);
  EXPECT_EQ(std::vector<uint8_t>(DibBits(gray.get()), DibBits(gray.get()) + 16), grayBefore);
}

}  // namespace
