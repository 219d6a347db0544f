#include "app/process/engine/threshold.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "app/process/engine/cpu_paths.h"

#include "tests/app/process/engine/engine_paths.h"
#include "tone_fixtures.h"

namespace {

using namespace tone_test;

// Runs the threshold on a one-colour 24-bit image and reads the one pixel.
unsigned ThresholdGrey(int r, int g, int b, int32_t threshold) {
  auto dib = MakeDib(1, 1, 24);
  SetBgr(dib.get(), 0, 0, uint8_t(b), uint8_t(g), uint8_t(r));
  PackedDib* image = dib.release();
  EXPECT_EQ(DibBinaryThreshold(&image, threshold), 1);
  DibPtr result(image);
  return Index(result.get(), 0, 0);
}

TEST(DibBinaryThreshold, TiesAndEnds) {
  struct Case {
    int grey;
    int32_t threshold;
    unsigned white;
  };
  const Case cases[] = {
      {128, 128, 0},  // luminance exactly 128 at threshold 128: black
      {129, 129, 1},  // tie above 128: white
      {127, 128, 0}, {129, 128, 1},
      {255, 255, 1},  {254, 255, 0},  // threshold 255 leaves only 255 white
      {0, 0, 0},      {1, 0, 1},      // threshold 0 blackens only 0
  };
  for (const auto& c : cases) EXPECT_EQ(ThresholdGrey(c.grey, c.grey, c.grey, c.threshold), c.white) << c.grey << " at " << c.threshold;
  // Weights (0.3 red + 0.59 green) + 0.11 blue.
  EXPECT_EQ(ThresholdGrey(255, 0, 0, 76), 1);
  EXPECT_EQ(ThresholdGrey(255, 0, 0, 77), 0);
  EXPECT_EQ(ThresholdGrey(0, 0, 255, 28), 1);  // 28.05
  EXPECT_EQ(ThresholdGrey(0, 0, 255, 29), 0);
}

// Wide rows are decided many pixels at a time; every pixel must still get
// the single-pixel answer, ties included.
TEST(DibBinaryThreshold, WideRowsMatchThePixelRule) {
  const size_t width = 70, height = 3;
  auto dib = MakeDib(int(width), int(height), 24);
  uint32_t seed = 12345;
  auto next = [&] { return uint8_t((seed = seed * 1103515245u + 12345u) >> 23); };
  for (size_t y = 0; y < height; ++y)
    for (size_t x = 0; x < width; ++x) {
      if (x % 5 == 0) {
        const uint8_t grey = uint8_t(126 + x % 4);  // luminance ties around 128
        SetBgr(dib.get(), x, y, grey, grey, grey);
      } else {
        SetBgr(dib.get(), x, y, next(), next(), next());
      }
    }
  for (int32_t threshold : {0, 1, 100, 127, 128, 129, 200, 254, 255}) {
    auto copy = MakeDib(int(width), int(height), 24);
    std::memcpy(Access(copy.get()).bits, Access(dib.get()).bits, Access(dib.get()).PixelBytes());
    PackedDib* image = copy.release();
    ASSERT_EQ(DibBinaryThreshold(&image, threshold), 1);
    DibPtr result(image);
    for (size_t y = 0; y < height; ++y)
      for (size_t x = 0; x < width; ++x) {
        const auto bgr = Bgr(dib.get(), x, y);
        const float lum = (0.3f * float(bgr[2]) + 0.59f * float(bgr[1])) + 0.11f * float(bgr[0]);
        const float t = float(threshold);
        const unsigned white = lum > t || (threshold > 128 && lum == t);
        ASSERT_EQ(Index(result.get(), x, y), white) << x << "," << y << " at " << threshold;
      }
  }
}

TEST(DibBinaryThreshold, NewImageLayout) {
  for (bool core : {false, true}) {
    // 13 pixels: two bytes of bits, the last with three pixels.
    auto dib = MakeDib(13, 2, 24, core);
    for (size_t x = 0; x < 13; x += 2) SetBgr(dib.get(), x, 0, 255, 255, 255);
    SetBgr(dib.get(), 12, 1, 255, 255, 255);
    PackedDib* image = dib.release();
    ASSERT_EQ(DibBinaryThreshold(&image, 100), 1);
    DibPtr result(image);
    const auto a = Access(result.get());
    EXPECT_EQ(a.bitCount, 1);
    EXPECT_EQ(a.core, core);
    EXPECT_EQ(a.width, 13u);
    EXPECT_EQ(a.height, 2u);
    EXPECT_EQ(a.paletteEntries, 2u);
    EXPECT_EQ(a.stride, 4u);
    EXPECT_EQ(Entry(result.get(), 0).rgbRed, 0);
    EXPECT_EQ(Entry(result.get(), 1).rgbBlue, 255);
    if (!core) {
      EXPECT_EQ(result->biClrUsed, 2u);
      EXPECT_EQ(result->biClrImportant, 0u);
      EXPECT_EQ(result->biSizeImage, 8u);
      EXPECT_EQ(a.palette[3], 0);
      EXPECT_EQ(a.palette[7], 0);
    }
    const uint8_t* top = a.PictureRow(0);
    EXPECT_EQ(top[0], 0xAA);  // leftmost pixel in bit 7
    EXPECT_EQ(top[1], 0xA8);
    EXPECT_EQ(top[2], 0);
    EXPECT_EQ(a.PictureRow(1)[1], 0x08);
  }
}

TEST(DibBinaryThreshold, IndexedSources) {
  // 4 bits (high nibble the left pixel) and 8 bits, both header kinds.
  for (int bits : {4, 8}) {
    for (bool core : {false, true}) {
      auto dib = MakeDib(3, 1, bits, core);
      SetEntry(dib.get(), 2, 200, 200, 200);
      SetEntry(dib.get(), 3, 10, 10, 10);
      SetIndex(dib.get(), 0, 0, 2);
      SetIndex(dib.get(), 1, 0, 3);
      SetIndex(dib.get(), 2, 0, 2);
      PackedDib* image = dib.release();
      ASSERT_EQ(DibBinaryThreshold(&image, 100), 1);
      DibPtr result(image);
      EXPECT_EQ(Access(result.get()).PictureRow(0)[0], 0xA0) << bits << " " << core;
    }
  }
  // Indices past a short colour table read black.
  auto shortTable = MakeDib(2, 1, 8, false, 2, true);
  SetIndex(shortTable.get(), 0, 0, 1);
  SetIndex(shortTable.get(), 1, 0, 250);
  PackedDib* image = shortTable.release();
  ASSERT_EQ(DibBinaryThreshold(&image, 10), 1);
  DibPtr result(image);
  EXPECT_EQ(Access(result.get()).PictureRow(0)[0], 0x80);
}

TEST(DibBinaryThreshold, TwoColourSourceKeepsItsPixels) {
  for (bool core : {false, true}) {
    auto dib = MakeDib(9, 1, 1, core);
    SetEntry(dib.get(), 0, 128, 128, 128);  // luminance 128
    SetEntry(dib.get(), 1, 100, 100, 100);
    const uint8_t pattern[2] = {0x5A, 0x80};
    std::memcpy(Access(dib.get()).bits, pattern, 2);
    PackedDib* image = dib.release();
    ASSERT_EQ(DibBinaryThreshold(&image, 128), 1);
    DibPtr result(image);
    // The tie at 128 is white for a two-colour source.
    EXPECT_EQ(Entry(result.get(), 0).rgbGreen, 255) << core;
    EXPECT_EQ(Entry(result.get(), 1).rgbGreen, 0) << core;
    EXPECT_EQ(Access(result.get()).bits[0], 0x5A);
    EXPECT_EQ(Access(result.get()).bits[1], 0x80);
  }
}

// The single-pixel rule: single-precision luminance, ties white only above
// 128.
bool PixelRule(const uint8_t* bgr, int32_t threshold) {
  const float lum = (0.3f * float(bgr[2]) + 0.59f * float(bgr[1])) + 0.11f * float(bgr[0]);
  const float t = float(threshold);
  return lum > t || (threshold > 128 && lum == t);
}

// Checks a whole 1-bit result against its 24-bit or 8-bit source: header,
// black and white table, every pixel by the rule (through the source's table
// for 8 bits) and zero row padding.
void ExpectResult(const PackedDib* source, const PackedDib* result, int32_t threshold) {
  const auto s = Access(source), r = Access(result);
  ASSERT_EQ(r.bitCount, 1);
  ASSERT_EQ(r.core, s.core);
  ASSERT_EQ(r.width, s.width);
  ASSERT_EQ(r.height, s.height);
  ASSERT_EQ(r.paletteEntries, 2u);
  ASSERT_EQ(r.stride, size_t(DibStride(int64_t(s.width), 1)));
  if (!s.core) {
    EXPECT_EQ(result->biSizeImage, r.stride * r.height);
    EXPECT_EQ(result->biClrUsed, 2u);
  }
  EXPECT_EQ(Entry(result, 0).rgbRed + Entry(result, 0).rgbGreen + Entry(result, 0).rgbBlue, 0);
  EXPECT_EQ(Entry(result, 1).rgbRed + Entry(result, 1).rgbGreen + Entry(result, 1).rgbBlue, 3 * 255);
  for (size_t y = 0; y < s.height; ++y) {
    const uint8_t* from = s.MemoryRow(y);
    const uint8_t* bits = r.MemoryRow(y);
    for (size_t x = 0; x < s.width; ++x) {
      uint8_t bgr[3];
      if (s.bitCount == 24) {
        std::memcpy(bgr, from + 3 * x, 3);
      } else {
        const RGBQUAD q = s.Colour(from[x]);
        bgr[0] = q.rgbBlue, bgr[1] = q.rgbGreen, bgr[2] = q.rgbRed;
      }
      const bool white = bits[x / 8] >> (7 - x % 8) & 1;
      if (white != PixelRule(bgr, threshold)) {
        ADD_FAILURE() << "pixel " << x << " of memory row " << y << " at " << threshold;
        return;
      }
    }
    for (size_t x = s.width; x < r.stride * 8; ++x) ASSERT_EQ(bits[x / 8] >> (7 - x % 8) & 1, 0) << "padding of row " << y;
  }
}

// Runs the threshold on a copy of `source` and checks the result.
void ThresholdAndCheck(const PackedDib* source, int32_t threshold) {
  const size_t bytes = Access(source).BlockBytes();
  auto* image = static_cast<PackedDib*>(std::malloc(bytes));
  std::memcpy(image, source, bytes);
  ASSERT_EQ(DibBinaryThreshold(&image, threshold), 1);
  DibPtr result(image);
  ExpectResult(source, result.get(), threshold);
}

class ThresholdPaths : public OnEnginePath {};

// Every blue and green pair with 64 reds that vary with them (4M colours,
// every red residue of 4 for each pair), in rows of an odd width so that they
// end past any vector block, at thresholds with and without luminance ties
// and outside 0..255.
TEST_P(ThresholdPaths, ManyColoursFollowThePixelRule) {
  const int width = 2050, height = 2047;
  auto dib = MakeDib(width, height, 24);
  const auto a = Access(dib.get());
  uint32_t n = 0;
  for (size_t y = 0; y < a.height; ++y) {
    uint8_t* row = a.MemoryRow(y);
    for (size_t x = 0; x < a.width; ++x, ++n) {
      const uint8_t blue = uint8_t(n), green = uint8_t(n >> 8);
      row[3 * x] = blue;
      row[3 * x + 1] = green;
      row[3 * x + 2] = uint8_t(((n >> 16) & 63) * 4 + (blue + green) % 4);
    }
  }
  for (int32_t threshold : {-7, 77, 128, 129, 255, 1 << 30}) ThresholdAndCheck(dib.get(), threshold);
}

// Rows made only of ties: every colour whose whole-number sum 30 r + 59 g +
// 11 b equals 100 x threshold, so each vector block holds many pixels that
// the single-precision rule decides either way. Widths end past any block.
TEST_P(ThresholdPaths, RowsOfTiesFollowThePixelRule) {
  for (int32_t threshold = 0; threshold <= 255; ++threshold) {
    std::vector<std::array<uint8_t, 3>> ties;
    for (int r = 0; r < 256; ++r)
      for (int g = 0; g < 256; ++g) {
        const int rest = 100 * threshold - 30 * r - 59 * g;
        if (rest >= 0 && rest % 11 == 0 && rest / 11 < 256) ties.push_back({uint8_t(rest / 11), uint8_t(g), uint8_t(r)});
      }
    if (ties.empty()) continue;
    const int width = 67, height = int((ties.size() + width - 1) / width);
    auto dib = MakeDib(width, height, 24);
    const auto a = Access(dib.get());
    for (size_t i = 0; i < size_t(width) * size_t(height); ++i)
      std::memcpy(a.MemoryRow(i / size_t(width)) + 3 * (i % size_t(width)), ties[i % ties.size()].data(), 3);
    SCOPED_TRACE(testing::Message() << ties.size() << " ties at " << threshold);
    ThresholdAndCheck(dib.get(), threshold);
  }
}

// Small and odd sizes, both header kinds, 24-bit sources with and without a
// colour table and 8-bit sources: the result is built inside the source's
// block where its rows fit and in a new block where they do not.
TEST_P(ThresholdPaths, LayoutsOfEverySize) {
  struct Source {
    int bits;
    bool core;
    int entries;  // colour-table entries of a 24-bit source (-1: none)
  };
  const Source sources[] = {{24, false, -1}, {24, true, -1}, {24, false, 3}, {8, false, -1}, {8, true, -1}};
  uint32_t seed = 5;
  for (const Source& src : sources)
    for (int width : {1, 2, 3, 4, 5, 7, 8, 9, 31, 63, 64, 65, 130, 200})
      for (int height : {1, 2, 5}) {
        SCOPED_TRACE(testing::Message() << src.bits << " bits, core " << src.core << ", " << width << "x" << height);
        auto dib = src.entries >= 0 ? MakeDib(width, height, src.bits, src.core, src.entries, true)
                                    : MakeDib(width, height, src.bits, src.core);
        const auto a = Access(dib.get());
        for (size_t y = 0; y < a.height; ++y)
          for (size_t i = 0; i < a.width * size_t(src.bits / 8); ++i)
            a.MemoryRow(y)[i] = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
        for (int32_t threshold : {60, 128, 129}) ThresholdAndCheck(dib.get(), threshold);
      }
}

// 8-bit sources whose colour table has no order (the decision of an index
// is any bit of the table), with every index in each row and rows that end
// on both sides of the 32- and 64-pixel steps, both header kinds; each
// table colour sits at a known luminance, ties included.
TEST_P(ThresholdPaths, ScrambledTablesFollowThePixelRule) {
  uint32_t seed = 99;
  auto next = [&] { return uint8_t((seed = seed * 1664525u + 1013904223u) >> 24); };
  for (bool core : {false, true})
    for (int width : {31, 32, 33, 63, 64, 65, 95, 127, 128, 129, 256, 259}) {
      auto dib = MakeDib(width, 3, 8, core);
      for (size_t i = 0; i < 256; ++i) {
        // Every fourth entry a grey of 126..129 (a tie at 128 or 129).
        if (i % 4 == 0) {
          const uint8_t grey = uint8_t(126 + i / 4 % 4);
          SetEntry(dib.get(), i, grey, grey, grey);
        } else {
          SetEntry(dib.get(), i, next(), next(), next());
        }
      }
      const auto a = Access(dib.get());
      for (size_t y = 0; y < a.height; ++y)
        for (size_t x = 0; x < a.width; ++x) a.MemoryRow(y)[x] = uint8_t(y == 0 ? x * 97 + 13 : next());
      SCOPED_TRACE(testing::Message() << "width " << width << ", core " << core);
      for (int32_t threshold : {-1, 0, 100, 128, 129, 255, 256}) ThresholdAndCheck(dib.get(), threshold);
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, ThresholdPaths, EveryEnginePath(), PathName);

TEST(DibBinaryThreshold, RefusalsKeepTheSlot) {
  EXPECT_EQ(DibBinaryThreshold(nullptr, 5), 0);
  PackedDib* none = nullptr;
  EXPECT_EQ(DibBinaryThreshold(&none, 5), 0);
  for (int bits : {16, 32}) {
    auto dib = MakeDib(3, 3, bits);
    PackedDib* image = dib.get();
    EXPECT_EQ(DibBinaryThreshold(&image, 5), 0);
    EXPECT_EQ(image, dib.get());
  }
}

TEST(DibBestThreshold, MedianLuminance) {
  // Half the pixels at 100, half at 200: the nearer level below 200 wins.
  auto split = MakeDib(4, 2, 24);
  for (size_t x = 0; x < 4; ++x) {
    SetBgr(split.get(), x, 0, 100, 100, 100);
    SetBgr(split.get(), x, 1, 200, 200, 200);
  }
  EXPECT_EQ(DibBestThreshold(split.get()), 199);

  // More than half at luminance 0, none at 1: 24 bits compare distances as
  // magnitudes and answer 1, colour-table images answer 0.
  auto dark = MakeDib(3, 1, 24);
  SetBgr(dark.get(), 2, 0, 200, 200, 200);
  EXPECT_EQ(DibBestThreshold(dark.get()), 1);
  auto darkIndexed = MakeDib(3, 1, 8);
  SetIndex(darkIndexed.get(), 2, 0, 200);
  EXPECT_EQ(DibBestThreshold(darkIndexed.get()), 0);

  // A two-colour image through its colour table, odd width: two black and
  // three white pixels, so the level just below white is nearest the middle.
  auto twoColour = MakeDib(5, 1, 1, true);
  for (size_t x = 0; x < 3; ++x) SetIndex(twoColour.get(), x, 0, 1);
  EXPECT_EQ(DibBestThreshold(twoColour.get()), 254);

  auto deep = MakeDib(2, 2, 16);
  EXPECT_EQ(DibBestThreshold(deep.get()), 0);
  EXPECT_EQ(DibBestThreshold(nullptr), 0);
}

}  // namespace
