/*
 * Checks the basic operations on packed bitmaps: table size, colour test, flips, crop, copy, grey
 * conversion, inversion and nearest palette entry. Each picture is built in memory by MakeDib and
 * mostly filled with a repeatable pattern; after the operation it is compared pixel by pixel
 * through Pixel, or as a whole block through Bytes, which also covers header, table and row
 * padding. Operations that take the address of the image pointer may replace the block, so a test
 * releases its DibPtr before such a call and wraps the result again, unless the block is expected
 * to stay in place. Refused calls must leave picture and pointer as they were.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>
#include <vector>

#include "app/process/engine/cpu_paths.h"
#include "app/process/engine/dib_basic.h"
#include "app/process/engine/basic/dib_fixture.h"

namespace {

using cx::test::Access;
using cx::test::Bytes;
using cx::test::DibPtr;
using cx::test::FillPattern;
using cx::test::MakeDib;
using cx::test::Pixel;
using cx::test::SamePixels;
using cx::test::SetPixel;

// A depth together with the header kind: `core` selects the 12-byte header with three-byte colour
// entries instead of the 40-byte header with four-byte ones.
struct Shape {
  int bits;
  bool core;
};
const Shape kShapes[] = {{1, false}, {4, false}, {8, false}, {24, false}, {1, true}, {4, true}, {8, true}, {24, true}};

TEST(DibPaletteSize, ByHeaderKindDepthAndColoursUsed) {
  // The size is entries times entry size: 17 used colours take 17 * 4 = 68 bytes, and a full core
  // table 256 * 3 = 768. Zero used colours means the standard count for the depth, which for 24
  // bits is none. Core headers have no field for a colour count.
  struct Case {
    int bits;
    bool core;
    uint32_t used;
    uint32_t bytes;
  } cases[] = {{1, false, 0, 8},  {4, false, 0, 64}, {8, false, 0, 1024}, {24, false, 0, 0}, {8, false, 17, 68},
               {24, false, 3, 12}, {1, true, 0, 6},  {4, true, 0, 48},   {8, true, 0, 768}, {24, true, 0, 0}};
  for (const auto& c : cases) {
    auto dib = MakeDib(3, 2, c.bits, c.core, c.used);
    EXPECT_EQ(DibPaletteSize(dib.get()), c.bytes) << c.bits << " bits core " << c.core << " used " << c.used;
  }
}

TEST(DibIsColor, JudgesByColourTable) {
  EXPECT_EQ(DibIsColor(nullptr), 0);
  EXPECT_EQ(DibIsColor(MakeDib(2, 2, 24).get()), 1);
  // Grey entries in any order are grey.
  std::vector<uint32_t> shuffled;
  // 97 is odd, so i * 97 modulo 256 takes each value from 0 to 255 exactly once: a complete grey
  // table, out of order.
  for (uint32_t i = 0; i < 256; ++i) shuffled.push_back(((i * 97) & 0xFF) * 0x010101u);
  EXPECT_EQ(DibIsColor(MakeDib(2, 2, 8, false, 0, shuffled).get()), 0);
  EXPECT_EQ(DibIsColor(MakeDib(2, 2, 8, true, 0, shuffled).get()), 0);
  auto coloured = shuffled;
  // Only the last entry is coloured, so the answer is right only if the whole table is looked at.
  coloured[255] = 0x102030;
  EXPECT_EQ(DibIsColor(MakeDib(2, 2, 8, false, 0, coloured).get()), 1);
  // The smallest possible departure from grey, a blue of 1 beside red and green of 0, already
  // counts as colour.
  EXPECT_EQ(DibIsColor(MakeDib(2, 2, 4, true, 0, {0, 0x000001}).get()), 1);
  // A 24-bit image that lists colours is judged by them.
  EXPECT_EQ(DibIsColor(MakeDib(2, 2, 24, false, 2, {0x111111, 0x222222}).get()), 0);
}

TEST(DibFlip, MirrorsEveryPixelOfOddWidthsAndTwiceGivesTheImageBack) {
  // At 1 and 4 bits, widths such as 5, 7 and 13 end inside a byte. Reversing bytes alone would
  // then bring unused bits into the picture; the pixels have to be shifted as well.
  for (const auto& s : kShapes)
    for (int width : {1, 5, 7, 8, 13, 15, 16, 23, 32}) {
      auto dib = MakeDib(width, 3, s.bits, s.core);
      FillPattern(dib.get(), uint32_t(width * 31 + s.bits));
      const auto original = Bytes(dib.get());
      // The flips work in place, so the expected pixels come from an untouched copy.
      auto copy = MakeDib(width, 3, s.bits, s.core);
      std::memcpy(copy.get(), original.data(), original.size());

      ASSERT_EQ(DibFlipHorizontal(dib.get()), 1);
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < width; ++x)
          ASSERT_EQ(Pixel(dib.get(), x, y), Pixel(copy.get(), width - 1 - x, y)) << s.bits << " w" << width;
      ASSERT_EQ(DibFlipHorizontal(dib.get()), 1);
      // The comparison includes the row padding, so no pixel bits may be left there. It also shows
      // the original is back, which lets the vertical checks use the same copy.
      EXPECT_EQ(Bytes(dib.get()), original);

      ASSERT_EQ(DibFlipVertical(dib.get()), 1);
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < width; ++x) ASSERT_EQ(Pixel(dib.get(), x, y), Pixel(copy.get(), x, 2 - y));
      ASSERT_EQ(DibFlipVertical(dib.get()), 1);
      EXPECT_EQ(Bytes(dib.get()), original);
    }
}

TEST(DibFlip, VerticalTakesAnyDepthHorizontalRefusesOthers) {
  for (int bits : {16, 32}) {
    auto dib = MakeDib(3, 4, bits);
    auto a = Access(dib.get());
    // Row r is filled with r + 1, so after the flip memory row 0 must hold 4 and row 3 must hold
    // 1. The view in `a` stays usable because the flip does not move the block.
    for (size_t r = 0; r < 4; ++r) std::memset(a.MemoryRow(r), int(r + 1), a.stride);
    const auto before = Bytes(dib.get());
    EXPECT_EQ(DibFlipHorizontal(dib.get()), 0);
    EXPECT_EQ(Bytes(dib.get()), before);
    ASSERT_EQ(DibFlipVertical(dib.get()), 1);
    for (size_t r = 0; r < 4; ++r) EXPECT_EQ(a.MemoryRow(r)[0], 4 - r);
  }
  EXPECT_EQ(DibFlipHorizontal(nullptr), 0);
  EXPECT_EQ(DibFlipVertical(nullptr), 0);
}

TEST(DibCrop, TakesTheInclusiveRectangle) {
  for (const auto& s : kShapes) {
    auto dib = MakeDib(9, 6, s.bits, s.core);
    FillPattern(dib.get(), uint32_t(s.bits));
    auto source = MakeDib(9, 6, s.bits, s.core);
    std::memcpy(source.get(), dib.get(), Bytes(dib.get()).size());

    PackedDib* image = dib.release();
    // Both edges belong to the rectangle: 7 - 3 + 1 = 5 columns and 3 - 1 + 1 = 3 rows. Starting
    // at column 3 makes the 1-bit and 4-bit copies begin in the middle of a byte.
    ASSERT_EQ(DibCrop(&image, RECT{3, 1, 7, 3}), 1);
    DibPtr cropped(image);
    const auto a = Access(cropped.get());
    ASSERT_EQ(a.width, 5u);
    ASSERT_EQ(a.height, 3u);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) ASSERT_EQ(Pixel(cropped.get(), x, y), Pixel(source.get(), 3 + x, 1 + y));
    // A core header has no image size field. For the others, 5 pixels of 24 bits need 15 bytes,
    // padded to a stride of 16, giving 48 for three rows.
    if (!s.core) {
      EXPECT_EQ(cropped->biSizeImage, a.stride * 3);  // the true size, not the source's
    }
    EXPECT_EQ(DibPaletteSize(cropped.get()), DibPaletteSize(source.get()));
  }
}

TEST(DibCrop, SinglePixelWholePictureAndRefusals) {
  auto dib = MakeDib(5, 4, 4);
  FillPattern(dib.get(), 7);
  auto source = MakeDib(5, 4, 4);
  std::memcpy(source.get(), dib.get(), Bytes(dib.get()).size());
  PackedDib* image = dib.release();

  ASSERT_EQ(DibCrop(&image, RECT{0, 0, 4, 3}), 1);
  EXPECT_TRUE(SamePixels(image, source.get()));
  // In turn: a negative left edge, a right edge equal to the width, a bottom edge equal to the
  // height, and a left edge beyond the right one. With inclusive edges the largest valid values
  // are 4 and 3.
  for (RECT bad : {RECT{-1, 0, 2, 2}, RECT{0, 0, 5, 3}, RECT{0, 0, 4, 4}, RECT{3, 0, 2, 2}}) {
    PackedDib* before = image;
    EXPECT_EQ(DibCrop(&image, bad), 0);
    EXPECT_EQ(image, before);
  }
  ASSERT_EQ(DibCrop(&image, RECT{4, 2, 4, 2}), 1);
  DibPtr one(image);
  EXPECT_EQ(Access(one.get()).width, 1u);
  EXPECT_EQ(Access(one.get()).height, 1u);
  EXPECT_EQ(Pixel(one.get(), 0, 0), Pixel(source.get(), 4, 2));
  EXPECT_EQ(DibCrop(nullptr, RECT{0, 0, 0, 0}), 0);
  PackedDib* none = nullptr;
  EXPECT_EQ(DibCrop(&none, RECT{0, 0, 0, 0}), 0);
}

TEST(DibCopyRect, TopRowsAtYZeroAndSourceUntouched) {
  auto dib = MakeDib(6, 5, 24);
  FillPattern(dib.get(), 3);
  const auto before = Bytes(dib.get());
  // The arguments are x, y, width and height, unlike the inclusive edges DibCrop takes.
  DibPtr copy(DibCopyRect(dib.get(), 1, 0, 4, 2));
  ASSERT_TRUE(copy);
  EXPECT_EQ(Bytes(dib.get()), before);
  EXPECT_EQ(copy->biWidth, 4);
  EXPECT_EQ(copy->biHeight, 2);
  // Zero is allowed here for uncompressed pictures; DibCrop writes the real size instead.
  EXPECT_EQ(copy->biSizeImage, 0u);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(Pixel(copy.get(), x, y), Pixel(dib.get(), 1 + x, y));
  // Refused because 3 + 4 passes the width of 6; the next call fails on 4 + 2 against the height
  // of 5, and the one after on an empty width.
  EXPECT_EQ(DibCopyRect(dib.get(), 3, 0, 4, 2), nullptr);
  EXPECT_EQ(DibCopyRect(dib.get(), 0, 4, 1, 2), nullptr);
  EXPECT_EQ(DibCopyRect(dib.get(), 0, 0, 0, 1), nullptr);
  EXPECT_EQ(DibCopyRect(nullptr, 0, 0, 1, 1), nullptr);
}

TEST(DibToGray, IndexedImagesGetAGreyTableAndKeepTheirIndices) {
  auto dib = MakeDib(3, 2, 8, false, 3, {0xFF0000, 0x00FF00, 0xFFFFFF});
  // The limit of 3 keeps each index inside the three-entry table.
  FillPattern(dib.get(), 1, 3);
  auto before = Bytes(dib.get());
  PackedDib* image = dib.get();
  ASSERT_EQ(DibToGray(&image), 1);
  // For indexed pictures only the table changes, so the block stays where it is and `dib` can go
  // on owning it.
  EXPECT_EQ(image, dib.get());
  const auto a = Access(image);
  // The weights are whole percentages and the result is cut: 30 * 255 / 100 = 76.5 gives 76, and
  // green 59 * 255 / 100 = 150.45 gives 150.
  EXPECT_EQ(a.Colour(0).rgbRed, 76);
  EXPECT_EQ(a.Colour(0).rgbBlue, 76);
  EXPECT_EQ(a.Colour(1).rgbGreen, 150);
  EXPECT_EQ(a.Colour(2).rgbGreen, 255);
  EXPECT_EQ(DibIsColor(image), 0);
  // Pixels start after the 40-byte header and three entries of four bytes, and must not have
  // changed.
  EXPECT_TRUE(std::equal(before.begin() + 40 + 12, before.end(), Bytes(image).begin() + 40 + 12));
}

TEST(DibToGray, TwentyFourBitsBecomeEightBitsWithTheIdentityRamp) {
  for (bool core : {false, true}) {
    auto dib = MakeDib(3, 2, 24, core);
    SetPixel(dib.get(), 0, 0, 0xFFFFFF);
    SetPixel(dib.get(), 1, 0, 0xFF0000);
    SetPixel(dib.get(), 2, 0, 0x00FF00);
    SetPixel(dib.get(), 0, 1, 0x0000FF);
    SetPixel(dib.get(), 1, 1, 0x0A141E);  // (30*10 + 59*20 + 11*30) / 100 = 18.1
    PackedDib* image = dib.release();
    ASSERT_EQ(DibToGray(&image), 1);
    DibPtr grey(image);
    const auto a = Access(grey.get());
    ASSERT_EQ(a.bitCount, 8);
    ASSERT_EQ(a.paletteEntries, 256u);
    EXPECT_EQ(a.entrySize, core ? 3u : 4u);
    for (size_t i = 0; i < 256; ++i) {
      const RGBQUAD q = a.Colour(i);
      ASSERT_TRUE(q.rgbRed == i && q.rgbGreen == i && q.rgbBlue == i && q.rgbReserved == 0);
    }
    EXPECT_EQ(Pixel(grey.get(), 0, 0), 255u);
    EXPECT_EQ(Pixel(grey.get(), 1, 0), 76u);
    EXPECT_EQ(Pixel(grey.get(), 2, 0), 150u);
    EXPECT_EQ(Pixel(grey.get(), 0, 1), 28u);
    EXPECT_EQ(Pixel(grey.get(), 1, 1), 18u);
    if (!core) {
      EXPECT_EQ(grey->biClrUsed, 0u);
      // Three 8-bit pixels are padded to a stride of 4, times two rows.
      EXPECT_EQ(grey->biSizeImage, 4u * 2);
      EXPECT_EQ(grey->biXPelsPerMeter, 3780);
    }
  }
}

// Grey levels of 24-bit rows go 64 pixels a step with AVX-512, 32 with AVX2,
// then one at a time: every road and every kind of tail gives the integer
// weights' truncated level, also where a sum is a whole multiple of 100 and
// the quotient has no slack (white, and pixels with sum 100 k).
TEST(DibToGray, EveryPixelOnEveryRoadUsesTheIntegerWeights) {
  // A choice of code path for the run: `plain` turns the vector code off and `avx2` caps it there;
  // with neither set no limit is imposed.
  struct Road {
    const char* name;
    bool plain, avx2;
  };
  const Road roads[] = {{"fastest", false, false}, {"avx2", false, true}, {"plain", true, false}};
  // The widths sit on and around the steps of 32 and 64. 97 is 64 + 32 + 1, while 203 is 3 * 64 +
  // 11 and ends in a long run of single pixels.
  const int widths[] = {1, 31, 32, 33, 63, 64, 65, 97, 203};
  for (const Road& road : roads)
    for (int width : widths) {
      auto dib = MakeDib(width, 5, 24);
      FillPattern(dib.get(), 77 + width);
      // The three special pixels go to different rows, so at width 1, where they share column 0,
      // none overwrites another.
      SetPixel(dib.get(), width - 1, 3, 0xFFFFFF);
      SetPixel(dib.get(), width / 2, 1, 0x0A0A0A);  // sum 1000: level 10 exactly
      SetPixel(dib.get(), 0, 2, 0x000064);          // blue 100 alone: sum 1100, level 11
      auto source = MakeDib(width, 5, 24);
      std::memcpy(source.get(), dib.get(), Bytes(dib.get()).size());
      PackedDib* image = dib.release();
      cx::process::ForcePlainPaths(road.plain);
      cx::process::CapAtAvx2(road.avx2);
      const int done = DibToGray(&image);
      // The switches are shared by the whole process. They are reset before the first assertion,
      // since a failing ASSERT leaves the test at once and would carry them into later tests.
      cx::process::ForcePlainPaths(false);
      cx::process::CapAtAvx2(false);
      DibPtr grey(image);
      ASSERT_EQ(done, 1);
      for (int y = 0; y < 5; ++y)
        for (int x = 0; x < width; ++x) {
          const uint32_t c = Pixel(source.get(), x, y);
          const uint32_t expected = (30 * (c >> 16) + 59 * ((c >> 8) & 0xFF) + 11 * (c & 0xFF)) / 100;
          ASSERT_EQ(Pixel(grey.get(), x, y), expected) << road.name << " width " << width << " at " << x << "," << y;
        }
    }
}

TEST(DibInvert, TwiceRestoresEveryDepthAndPaddingIsKept) {
  for (const auto& s : kShapes) {
    auto dib = MakeDib(5, 3, s.bits, s.core, 0, {0x123456, 0xABCDEF});
    FillPattern(dib.get(), 9);
    auto a = Access(dib.get());
    // Five pixels take 15 bytes of a 16-byte row, so byte 15 belongs to no pixel and must survive
    // the inversion.
    if (s.bits == 24) a.MemoryRow(0)[15] = 0x5A;  // padding byte
    const auto before = Bytes(dib.get());
    ASSERT_EQ(DibInvert(dib.get()), 1);
    if (s.bits == 24) {
      const auto* old = reinterpret_cast<const PackedDib*>(before.data());
      EXPECT_EQ(Pixel(dib.get(), 2, 1), ~Pixel(old, 2, 1) & 0xFFFFFFu);
      EXPECT_EQ(a.MemoryRow(0)[15], 0x5A);
    } else {
      EXPECT_EQ(a.Colour(1).rgbRed, 255 - 0xAB);
      // Indexed pictures are inverted through their table alone; the indices at the end of the
      // block stay the same.
      EXPECT_TRUE(std::equal(before.end() - a.PixelBytes(), before.end(), a.bits));  // pixels untouched
    }
    ASSERT_EQ(DibInvert(dib.get()), 1);
    EXPECT_EQ(Bytes(dib.get()), before);
  }
  auto grey = MakeDib(2, 1, 8);
  SetPixel(grey.get(), 1, 0, 200);
  ASSERT_EQ(DibInvert(grey.get()), 1);
  EXPECT_EQ(Pixel(grey.get(), 1, 0), 200u);
  // MakeDib's default entry 200 is grey 200, so inverting the table gives 255 - 200 = 55.
  EXPECT_EQ(Access(grey.get()).Colour(200).rgbGreen, 55);
  EXPECT_EQ(DibInvert(nullptr), 0);
}

TEST(DibPalette, NearestEntryFirstOfEqualsWins) {
  auto dib = MakeDib(1, 1, 4, false, 5, {0x000000, 0x0A0A0A, 0x141414, 0xFF0000, 0x141414});
  auto pal = DibCreatePalette(dib.get());
  ASSERT_TRUE(pal);
  ASSERT_EQ(pal->size(), 5u);
  EXPECT_EQ((*pal)[3].rgbRed, 255);
  // Nearness is the sum of squared differences. Red 0x80 is 108² + 20² + 20² = 12464 from entry 2
  // but 127² = 16129 from pure red, so 2 wins; plain differences, 148 against 127, would have
  // picked 3. 0x0F0F0F lies 5 from both entries 1 and 2 and goes to the first, and 0x141414,
  // stored twice, gives 2, not 4.
  struct Case {
    COLORREF colour;  // red in the low byte
    uint32_t index;
  } cases[] = {{0x000000, 0}, {0x050505, 0}, {0x060606, 1}, {0x0F0F0F, 1}, {0x101010, 2},
               {0xFFFFFF, 3}, {0x0000C0, 3}, {0x000080, 2}, {0x141414, 2}};
  for (const auto& c : cases) EXPECT_EQ(GetNearestPaletteIndex(pal.get(), c.colour), c.index) << std::hex << c.colour;
  EXPECT_EQ(GetNearestPaletteIndex(nullptr, 0), kClrInvalid);
  EXPECT_FALSE(DibCreatePalette(MakeDib(1, 1, 24).get()));
  EXPECT_FALSE(DibCreatePalette(nullptr));
  auto core = DibCreatePalette(MakeDib(1, 1, 1, true, 0, {0x102030, 0x405060}).get());
  ASSERT_TRUE(core);
  ASSERT_EQ(core->size(), 2u);
  // Core entries are three bytes long; reading them as four would shift the second colour.
  EXPECT_EQ((*core)[1].rgbRed, 0x40);
  EXPECT_EQ((*core)[1].rgbBlue, 0x60);
}

TEST(DibEntry, CompressedBlocksAreRefusedUntouched) {
  auto dib = MakeDib(4, 2, 8);
  // Bytes works out the length through Access, so it is called while the block is still
  // uncompressed. The later comparison reads raw memory instead.
  const size_t size = Bytes(dib.get()).size();
  dib->biCompression = BI_RLE8;
  const auto* raw = reinterpret_cast<const uint8_t*>(dib.get());
  const std::vector<uint8_t> before(raw, raw + size);
  PackedDib* image = dib.get();
  EXPECT_EQ(DibFlipHorizontal(image), 0);
  EXPECT_EQ(DibFlipVertical(image), 0);
  EXPECT_EQ(DibInvert(image), 0);
  // The image is not released first: a refusal must leave the pointer alone, so `dib` still owns
  // the block.
  EXPECT_EQ(DibToGray(&image), 0);
  EXPECT_EQ(DibCopyRect(image, 0, 0, 1, 1), nullptr);
  EXPECT_EQ(std::vector<uint8_t>(raw, raw + size), before);
}

}  // namespace
