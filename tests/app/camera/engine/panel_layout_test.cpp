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

}  // namespace
