#include "app/process/dialogs/histogram_logic.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

PackedDib* GreyRamp() {
  // 256 x 2, every level twice.
  PackedDib* d = CreateDib(256, 2, 8);
  auto* table = reinterpret_cast<RGBQUAD*>(reinterpret_cast<uint8_t*>(d) + d->biSize);
  for (int i = 0; i < 256; ++i) table[i] = RGBQUAD{uint8_t(i), uint8_t(i), uint8_t(i), 0};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 256; ++x) DibBits(d)[y * DibStride(256, 8) + x] = uint8_t(x);
  return d;
}

// The column of a graph w wide that stands for `level`.
int ColumnOf(int level, int w) {
  for (int x = 0; x <= w; ++x)
    if (HistogramSelection::LevelAt(x, w) == level) return x;
  return -1;
}

TEST(HistogramSelection, DragShowsTheRangeFromItsAnchor) {
  PackedDib* d = GreyRamp();
  HistogramSelection s;
  s.Compute(d);
  s.SetChannel(1);  // red: every level holds 2 pixels
  EXPECT_EQ(s.Total(), 512);
  const int w = 300;
  HistogramTexts t = s.Press(ColumnOf(100, w), w);
  EXPECT_EQ(t.level, "100...100");
  EXPECT_EQ(t.count, "2");
  t = s.Drag(ColumnOf(150, w), w);
  EXPECT_EQ(t.level, "100...150");
  t = s.Drag(ColumnOf(80, w), w);
  EXPECT_EQ(t.level, "80...150");
  EXPECT_EQ(t.count, "142");
  EXPECT_EQ(t.percentile, "27.73 %");
  s.Release();
  // Hover: the level, its count and the share at or below it; the right
  // edge and beyond give 255 at most.
  t = s.Hover(w, w);
  EXPECT_EQ(t.level, "255");
  EXPECT_EQ(t.percentile, "100.00 %");
  EXPECT_EQ(s.Hover(w + 40, w).level, "255");
  EXPECT_EQ(s.Hover(-5, w).level, "0");
  std::free(d);
}

TEST(HistogramSelection, LuminanceBarsAndLargeCounts) {
  PackedDib* red = CreateDib(4, 3, 24);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) DibBits(red)[y * DibStride(4, 24) + x * 3 + 2] = 255;
  HistogramSelection s;
  s.Compute(red);
  EXPECT_EQ(s.Counts().histogram[kCountLuminance][91], 12);
  // Bars: the full height at the one level, none elsewhere.
  s.SetChannel(0);
  const int w = 256, h = 50;
  EXPECT_EQ(s.BarHeight(91, w, h), h);
  EXPECT_EQ(s.BarHeight(90, w, h), 0);
  std::free(red);
  // An unsupported depth counts nothing and draws no bars.
  PackedDib* deep = CreateDib(4, 4, 32);
  s.Compute(deep);
  EXPECT_EQ(s.Total(), 0);
  EXPECT_EQ(s.BarHeight(0, w, h), 0);
  EXPECT_EQ(s.Hover(10, w).percentile, "0.00 %");
  std::free(deep);
  // Percent of counts past 32 bits.
  EXPECT_EQ(PercentText(double(int64_t(3000000000)) * 100.0 / double(int64_t(6000000000))), "50.00 %");
}

}  // namespace
