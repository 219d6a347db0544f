#include "app/process/engine/threshold.h"

#include <gtest/gtest.h>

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
