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
