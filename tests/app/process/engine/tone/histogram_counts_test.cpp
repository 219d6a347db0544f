#include "app/process/engine/histogram_counts.h"

#include <gtest/gtest.h>

#include "tone_fixtures.h"

namespace {

using namespace tone_test;

TEST(HistogramCounts, PureRed) {
  auto dib = MakeDib(3, 2, 24);
  FillBgr(dib.get(), 0, 0, 255);
  HistogramCounts c;
  ComputeHistogram(dib.get(), &c);
  EXPECT_EQ(c.histogram[kCountRed][255], 6);
  EXPECT_EQ(c.histogram[kCountGreen][0], 6);
  EXPECT_EQ(c.histogram[kCountBlue][0], 6);
  EXPECT_EQ(c.histogram[kCountLuminance][91], 6);  // trunc(0.36 x 255)
  EXPECT_EQ(c.maximum[kCountRed], 6);
  EXPECT_EQ(c.cumulative[kCountRed][254], 0);
  EXPECT_EQ(c.cumulative[kCountRed][255], 6);
  EXPECT_EQ(c.cumulative[kCountLuminance][90], 0);
  EXPECT_EQ(c.cumulative[kCountLuminance][91], 6);
}

// Grey levels count as themselves except 107, 189, 214 and 239, whose
// weighted sums fall just short in double precision.
TEST(HistogramCounts, GreyRampPalette) {
  for (bool core : {false, true}) {
    auto dib = MakeDib(256, 1, 8, core);
    for (size_t x = 0; x < 256; ++x) SetIndex(dib.get(), x, 0, unsigned(x));
    HistogramCounts c;
    ComputeHistogram(dib.get(), &c);
    for (int v = 0; v < 256; ++v) {
      EXPECT_EQ(c.histogram[kCountRed][v], 1) << v;
      const bool lower = v == 107 || v == 189 || v == 214 || v == 239;
      const bool lowered = v == 106 || v == 188 || v == 213 || v == 238;
      EXPECT_EQ(c.histogram[kCountLuminance][v], lower ? 0 : lowered ? 2 : 1) << v;
    }
    EXPECT_EQ(c.maximum[kCountLuminance], 2);
    EXPECT_EQ(c.cumulative[kCountBlue][255], 256);
  }
}

// Wide 24-bit rows are counted many pixels at a time; each pixel must land
// where the one-pixel weighting puts it (grey ramp and scattered colours).
TEST(HistogramCounts, WideRowsMatchThePixelRule) {
  const size_t width = 256 + 7;
  auto dib = MakeDib(int(width), 2, 24);
  uint32_t seed = 99;
  auto next = [&] { return uint8_t((seed = seed * 1103515245u + 12345u) >> 23); };
  int64_t expected[4][256] = {};
  for (size_t x = 0; x < width; ++x) {
    const uint8_t grey = uint8_t(x & 255);
    SetBgr(dib.get(), x, 0, grey, grey, grey);
    SetBgr(dib.get(), x, 1, next(), next(), next());
    for (size_t y = 0; y < 2; ++y) {
      const auto bgr = Bgr(dib.get(), x, y);
      ++expected[kCountBlue][bgr[0]];
      ++expected[kCountGreen][bgr[1]];
      ++expected[kCountRed][bgr[2]];
      ++expected[kCountLuminance][int((0.36 * bgr[2] + 0.53 * bgr[1]) + 0.11 * bgr[0])];
    }
  }
  HistogramCounts c;
  ComputeHistogram(dib.get(), &c);
  for (int ch = 0; ch < 4; ++ch)
    for (int v = 0; v < 256; ++v) ASSERT_EQ(c.histogram[ch][v], expected[ch][v]) << ch << " " << v;
}

TEST(HistogramCounts, IndexedDepthsAndShortTables) {
  // 1 and 4 bits with odd widths: spare bits of the last byte are no pixels.
  for (int bits : {1, 4}) {
    auto dib = MakeDib(5, 3, bits);
    const auto a = Access(dib.get());
    std::memset(a.bits, 0xFF, a.PixelBytes());
    HistogramCounts c;
    ComputeHistogram(dib.get(), &c);
    EXPECT_EQ(c.histogram[kCountGreen][255], 15) << bits;
    EXPECT_EQ(c.cumulative[kCountGreen][255], 15) << bits;
  }
  // Indices past a two-entry table count as black instead of reading on.
  auto shortTable = MakeDib(4, 1, 8, false, 2, true);
  SetIndex(shortTable.get(), 0, 0, 1);
  SetIndex(shortTable.get(), 1, 0, 2);
  SetIndex(shortTable.get(), 2, 0, 255);
  HistogramCounts c;
  ComputeHistogram(shortTable.get(), &c);
  EXPECT_EQ(c.histogram[kCountRed][255], 1);
  EXPECT_EQ(c.histogram[kCountRed][0], 3);
  EXPECT_EQ(c.histogram[kCountLuminance][0], 3);
}

TEST(HistogramCounts, OtherImagesCountNothing) {
  HistogramCounts c;
  c.maximum[0] = 9;
  ComputeHistogram(nullptr, &c);
  EXPECT_EQ(c.maximum[0], 0);
  for (int bits : {16, 32}) {
    auto dib = MakeDib(2, 2, bits);
    ComputeHistogram(dib.get(), &c);
    for (int ch = 0; ch < 4; ++ch) {
      EXPECT_EQ(c.maximum[ch], 0);
      EXPECT_EQ(c.cumulative[ch][255], 0);
    }
  }
}

}  // namespace
