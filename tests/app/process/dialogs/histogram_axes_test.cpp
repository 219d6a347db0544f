// The histogram plots' frame, ticks, labels and curve: margins 72/6/16/20,
// ticks at the quarters of the count axis and every 50 levels, labels for
// the maximum, its half, 0, and the levels 0, 100, 200.
#include "app/process/dialogs/histogram_axes.h"

#include <gtest/gtest.h>

namespace {

TEST(HistogramAxes, PlotBoxKeepsTheMarginsScaledWithTheDpi) {
  struct Case {
    int width, height, dpi;
    AxisBox expect;
  } cases[] = {
      {530, 130, 96, {73, 7, 513, 109}},
      {530, 130, 192, {145, 13, 497, 89}},
      // Too small a control still leaves a plot one pixel across.
      {40, 10, 96, {73, 7, 74, 8}},
  };
  for (const Case& c : cases) {
    const AxisBox b = HistogramPlotBox(c.width, c.height, c.dpi);
    EXPECT_EQ(b.left, c.expect.left) << c.width << "@" << c.dpi;
    EXPECT_EQ(b.top, c.expect.top) << c.width << "@" << c.dpi;
    EXPECT_EQ(b.right, c.expect.right) << c.width << "@" << c.dpi;
    EXPECT_EQ(b.bottom, c.expect.bottom) << c.width << "@" << c.dpi;
  }
}

TEST(HistogramAxes, TicksAndLabelsSitWhereTheReaderLooks) {
  const AxisBox plot{72, 6, 327, 106};  // 255 wide: one pixel per level
  const HistogramAxes a = LayoutHistogramAxes(plot, 1001, 96, 12, 20);
  ASSERT_EQ(a.ticks.size(), 11u);
  // Left ticks at T, T + d, T + 2d, T + 3d and B, 6 long, ending at L.
  const int ys[5] = {6, 31, 56, 81, 106};
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(a.ticks[k].x1, 66);
    EXPECT_EQ(a.ticks[k].x2, 72);
    EXPECT_EQ(a.ticks[k].y1, ys[k]);
    EXPECT_EQ(a.ticks[k].y2, ys[k]);
  }
  // Bottom ticks at levels 0, 50 ... 250, from B down 6.
  const int xs[6] = {72, 122, 172, 222, 272, 322};
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(a.ticks[5 + k].x1, xs[k]);
    EXPECT_EQ(a.ticks[5 + k].y1, 106);
    EXPECT_EQ(a.ticks[5 + k].y2, 112);
  }
  struct Label {
    const char* text;
    int centreY;  // for the count labels
    int centreX;  // for the level labels
  } expect[] = {{"1001", 6, -1}, {"500", 56, -1}, {"0", 106, -1}, {"0", -1, 72}, {"100", -1, 172}, {"200", -1, 272}};
  ASSERT_EQ(a.labels.size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    const AxisLabel& l = a.labels[i];
    EXPECT_EQ(l.text, expect[i].text) << i;
    if (expect[i].centreY >= 0) {
      EXPECT_TRUE(l.rightAligned) << i;
      EXPECT_EQ(l.box.left, 0) << i;
      EXPECT_EQ(l.box.right, 66) << i;
      EXPECT_EQ((l.box.top + l.box.bottom) / 2, expect[i].centreY) << i;
    } else {
      EXPECT_FALSE(l.rightAligned) << i;
      EXPECT_EQ((l.box.left + l.box.right) / 2, expect[i].centreX) << i;
      EXPECT_EQ(l.box.top, 112) << i;
      EXPECT_EQ(l.box.bottom, 126) << i;
    }
  }
}

TEST(HistogramAxes, CurveFollowsTheBinsAndLiesFlatWithoutCounts) {
  const AxisBox plot{72, 6, 327, 106};
  int32_t bins[256] = {};
  bins[0] = 400;
  bins[100] = 200;
  bins[255] = 1;
  auto p = HistogramCurvePoints(plot, 400, bins);
  ASSERT_EQ(p.size(), 256u);
  EXPECT_EQ(p[0], std::make_pair(72, 6));     // the maximum reaches the top
  EXPECT_EQ(p[100], std::make_pair(172, 56));  // half of it, half way
  EXPECT_EQ(p[255], std::make_pair(327, 106));  // 1 of 400 truncates to the bottom
  EXPECT_EQ(p[1], std::make_pair(73, 106));
  p = HistogramCurvePoints(plot, 0, bins);
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0], std::make_pair(72, 106));
  EXPECT_EQ(p[1], std::make_pair(327, 106));
}

}  // namespace
