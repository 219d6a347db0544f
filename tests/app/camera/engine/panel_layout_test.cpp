// The anchor rules that keep a panel's controls in place as the side bar
// changes width.
#include <gtest/gtest.h>

#include "app/camera/engine/panel_layout.h"

namespace {

TEST(PanelLayout, AnchorsPlaceControlsAtSeveralWidths) {
  struct Case {
    int32_t anchor;
    PanelRect measured;
    PanelRect current;
    int32_t width;
    PanelRect expected;
  };
  const PanelRect m{10, 5, 110, 20};
  const PanelRect narrowNow{40, 5, 90, 20};  // 50 wide now
  const PanelRect rightHalf{120, 5, 180, 20};
  const Case cases[] = {
      {kAnchorStretch, m, m, 300, {10, 5, 210, 20}},
      {kAnchorStretch, m, m, 150, {10, 5, 60, 20}},
      {kAnchorRight, m, narrowNow, 300, {110, 5, 160, 20}},
      {kAnchorRight, m, narrowNow, 200, {10, 5, 60, 20}},
      {kAnchorCentre, m, m, 300, {100, 5, 200, 20}},
      {kAnchorCentre, m, m, 150, {25, 5, 125, 20}},
      // Divisions truncate toward zero: -1 / 2 is 0.
      {kAnchorCentre, m, m, 99, {0, 5, 100, 20}},
      {kAnchorCentreLeftHalf, m, m, 300, {25, 5, 125, 20}},
      {kAnchorCentreLeftHalf, m, m, 150, {-12, 5, 88, 20}},
      {kAnchorCentreRightHalf, m, m, 300, {175, 5, 275, 20}},
      {kAnchorCentreRightHalf, m, m, 150, {63, 5, 163, 20}},
      {kAnchorCentreRightHalf, m, m, 101, {25, 5, 125, 20}},
      {kAnchorStretchHalf, m, m, 300, {10, 5, 160, 20}},
      {kAnchorStretchHalf, m, m, 151, {10, 5, 85, 20}},
      {kAnchorHalfToRight, m, m, 300, {60, 5, 210, 20}},
      {kAnchorHalfToRight, m, m, 150, {-15, 5, 60, 20}},
      {kAnchorRightNotPastMiddle, rightHalf, rightHalf, 300, {220, 5, 280, 20}},
      {kAnchorRightNotPastMiddle, rightHalf, rightHalf, 150, {75, 5, 130, 20}},
      {kAnchorRightMeasuredWidth, m, narrowNow, 300, {110, 5, 210, 20}},
      {kAnchorRightMeasuredWidth, m, narrowNow, 180, {-10, 5, 90, 20}},
      // No flag: the control stays where it is.
      {0, m, narrowNow, 300, narrowNow},
  };
  for (const Case& c : cases) {
    LayoutEntry entry{1000, c.anchor, c.measured};
    EXPECT_EQ(AnchorRect(entry, c.current, c.width, 200), c.expected) << "anchor " << c.anchor << " width " << c.width;
  }
}

TEST(PanelLayout, TopAndHeightStayAsTheyAreNow) {
  LayoutEntry entry{1, kAnchorStretch, {10, 5, 110, 20}};
  const PanelRect moved{10, 40, 110, 64};
  EXPECT_EQ(AnchorRect(entry, moved, 260, 200), (PanelRect{10, 40, 170, 64}));
}

TEST(PanelLayout, ARowSharedByItsControlsKeepsItsGapsAndNeverOverlaps) {
  // Four buttons 42 wide with gaps 2, 4, 2 in a panel 180 wide (margins 2).
  const std::vector<PanelRect> row = {{2, 21, 44, 35}, {46, 21, 88, 35}, {92, 21, 134, 35}, {136, 21, 178, 35}};
  struct Case {
    int32_t width;
    std::vector<int32_t> lefts, rights;
  } cases[] = {
      {180, {2, 46, 92, 136}, {44, 88, 134, 178}},    // as drawn
      {270, {2, 68, 136, 202}, {66, 132, 200, 268}},  // 266 - 8 of gaps = 258: 64 each, the last 66
      {450, {2, 113, 226, 337}, {111, 222, 335, 448}},  // 438 / 4 = 109, the last 111
      {6, {2, 4, 8, 10}, {2, 4, 8, 10}},              // no room: nothing negative
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    const std::vector<PanelRect> out = ShareRow(row, c.width, 180);
    ASSERT_EQ(out.size(), row.size());
    for (size_t i = 0; i < out.size(); ++i) {
      EXPECT_EQ(out[i].left, c.lefts[i]) << i;
      EXPECT_EQ(out[i].right, c.rights[i]) << i;
      EXPECT_EQ(out[i].top, 21);
      EXPECT_EQ(out[i].bottom, 35);
      EXPECT_GE(out[i].Width(), 0);
      if (i > 0) {
        EXPECT_GE(out[i].left, out[i - 1].right) << i;
      }
    }
  }
  EXPECT_TRUE(ShareRow({}, 300, 180).empty());
}

TEST(PanelLayout, ARowOfTextsGivesEachItsTextsWidthAndBreaksIntoHalvesWhenShort) {
  // The parameter-group buttons as drawn (180 wide, margins 2, gaps 2, 4,
  // 2), their texts needing 30, 60, 45 and 90: a line of 258 from x 2.
  const std::vector<PanelRect> row = {{2, 21, 44, 35}, {46, 21, 88, 35}, {92, 21, 134, 35}, {136, 21, 178, 35}};
  const std::vector<int32_t> needs = {30, 60, 45, 90};
  struct Case {
    int32_t width;
    int32_t lines;
    std::vector<int32_t> lefts, rights, tops;
  } cases[] = {
      // 258 - 8 of gaps - 225 of needs = 25 to share: 6 each, the last 7.
      {262, 1, {2, 40, 110, 163}, {38, 106, 161, 260}, {21, 21, 21, 21}},
      // 240 - 8 - 225 = 7: 1 each, the last 4.
      {244, 1, {2, 35, 100, 148}, {33, 96, 146, 242}, {21, 21, 21, 21}},
      // A line of 196 cannot hold 233: two lines of a pair each (one gap),
      // the second pair one line (16) lower, each line from the margin:
      // 194 - 90 = 104 shared 52 and 52; 194 - 135 = 59 shared 29 and 30.
      {200, 2, {2, 86, 2, 78}, {84, 198, 76, 198}, {21, 21, 37, 37}},
      // A line of 116 holds the first pair (92) but not the second (137):
      // one a line, each the whole line.
      {120, 4, {2, 2, 2, 2}, {118, 118, 118, 118}, {21, 37, 53, 69}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    int32_t lines = 0;
    const std::vector<PanelRect> out = ShareRowByNeeds(row, needs, c.width, 180, 16, &lines);
    EXPECT_EQ(lines, c.lines);
    ASSERT_EQ(out.size(), row.size());
    for (size_t i = 0; i < out.size(); ++i) {
      EXPECT_EQ(out[i].left, c.lefts[i]) << i;
      EXPECT_EQ(out[i].right, c.rights[i]) << i;
      EXPECT_EQ(out[i].top, c.tops[i]) << i;
      EXPECT_EQ(out[i].bottom - out[i].top, 14) << i;
      EXPECT_GE(out[i].Width(), std::min(needs[i], c.width - 4)) << i;
    }
  }
  int32_t lines = -1;
  EXPECT_TRUE(ShareRowByNeeds({}, {}, 300, 180, 16, &lines).empty());
  EXPECT_EQ(lines, 0);
}

}  // namespace
