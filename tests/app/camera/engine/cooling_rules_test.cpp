// The cooled camera's target temperature: Celsius and Fahrenheit entries,
// the accepted range in tenths of a degree, what is refused, and the label.
#include <gtest/gtest.h>

#include "app/camera/engine/cooling_rules.h"
#include "app/camera/engine/resolution_list.h"

namespace {

// The result is in tenths of a degree Celsius whichever unit was typed, and the range is checked
// after truncation. 86.1 F is 30.055 C, cut to 300 tenths, and passes although it lies just above
// the 86 F limit; 87 F gives 305 and is refused. 1e300 fits a double and is merely out of range,
// while 1e999 overflows it and counts as no number.
TEST(CoolingRules, TargetEntries) {
  const struct {
    const char* text;
    bool celsius;
    TecEntryCheck check;
    int tenths;
  } cases[] = {
      {"-25.5", true, TecEntryCheck::Ok, -255},
      {"30", true, TecEntryCheck::Ok, 300},
      {"-30", true, TecEntryCheck::Ok, -300},
      {"31", true, TecEntryCheck::OutOfRange, 0},
      {"-30.1", true, TecEntryCheck::OutOfRange, 0},
      {" 12 ", true, TecEntryCheck::Ok, 120},
      {"0.05", true, TecEntryCheck::Ok, 0},
      {"-22", false, TecEntryCheck::Ok, -300},
      {"86.1", false, TecEntryCheck::Ok, 300},  // 300.55 truncated
      {"87", false, TecEntryCheck::OutOfRange, 0},
      {"32", false, TecEntryCheck::Ok, 0},
      {"", true, TecEntryCheck::Empty, 0},
      {"   ", false, TecEntryCheck::Empty, 0},
      {"12abc", true, TecEntryCheck::NotNumber, 0},
      {"12 13", true, TecEntryCheck::NotNumber, 0},
      {"1.2.3", true, TecEntryCheck::NotNumber, 0},
      {"-", true, TecEntryCheck::NotNumber, 0},
      {"12,5", true, TecEntryCheck::NotNumber, 0},
      {"nan", true, TecEntryCheck::NotNumber, 0},
      {"1e300", true, TecEntryCheck::OutOfRange, 0},
      {"1e999", true, TecEntryCheck::NotNumber, 0},
  };
  for (const auto& c : cases) {
    // 12345 lies outside -300 to 300, so it cannot be mistaken for a parsed target.
    int tenths = 12345;
    EXPECT_EQ(ParseTecTarget(c.text, c.celsius, &tenths), c.check) << c.text << (c.celsius ? " C" : " F");
    const int expected = c.check == TecEntryCheck::Ok ? c.tenths : 12345;
    EXPECT_EQ(tenths, expected) << c.text << (c.check == TecEntryCheck::Ok ? "" : ": nothing written when refused");
  }
}

// The way back from tenths: -300 is -30 C, and -30 * 9 / 5 + 32 gives -22 F.
TEST(CoolingRules, ShownTargetAndLimits) {
  EXPECT_DOUBLE_EQ(TecTargetDegrees(-255, true), -25.5);
  EXPECT_DOUBLE_EQ(TecTargetDegrees(-300, false), -22);
  EXPECT_DOUBLE_EQ(TecTargetDegrees(300, false), 86);
  double lo = 0, hi = 0;
  TecLimits(false, &lo, &hi);
  EXPECT_EQ(lo, -22);
  EXPECT_EQ(hi, 86);
  TecLimits(true, &lo, &hi);
  EXPECT_EQ(lo, -30);
  EXPECT_EQ(hi, 30);
}

TEST(CoolingRules, LabelTakesTheUnitBeforeItsLastColon) {
  // The literal is split before "C" because C is a hex digit and would otherwise be read as part
  // of the escape \xB0.
  EXPECT_EQ(LabelWithUnit("Target Temperature:", "\xC2\xB0" "C"), "Target Temperature(\xC2\xB0" "C):");
  EXPECT_EQ(LabelWithUnit("a:b:", "F"), "a:b(F):");
  // Without a colon there is no place for the unit, and the label comes back unchanged.
  EXPECT_EQ(LabelWithUnit("Target", "F"), "Target");
}

TEST(ResolutionList, ItemsKeepTheCameraIndexAcrossFailedReads) {
  // Index 1 cannot be read: the list holds indices 0 and 2, and the second
  // item must choose resolution 2, not 1.
  const auto items = CollectResolutions(3, [](unsigned i, int* w, int* h) {
    if (i == 1) return false;
    *w = 1000 >> i;
    *h = 800 >> i;
    return true;
  });
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1].index, 2u);
  // 1000 >> 2 is 250, so the width also proves that this item was read from index 2.
  EXPECT_EQ(items[1].width, 250);
  // The way back from camera index to list position: index 2 sits at position 1, and the
  // unreadable index 1 has no position.
  EXPECT_EQ(PositionOfIndex(items, 2), 1);
  EXPECT_EQ(PositionOfIndex(items, 1), -1);
  // With a count of zero the null reader must not be called.
  EXPECT_TRUE(CollectResolutions(0, nullptr).empty());
}

// Width and height must both match, so 480 x 640 does not repeat 640 x 480. With a count of 2 the
// repeat in the third row is not looked at.
TEST(ResolutionList, DuplicateSizes) {
  const uint32_t same[3][2] = {{640, 480}, {320, 240}, {640, 480}};
  const uint32_t distinct[3][2] = {{640, 480}, {320, 240}, {480, 640}};
  EXPECT_TRUE(HasDuplicateSizes(same, 3));
  EXPECT_FALSE(HasDuplicateSizes(same, 2));
  EXPECT_FALSE(HasDuplicateSizes(distinct, 3));
}

// Sizes normally decide, and a still size of 0 x 0 counts as unknown. When the list has duplicate
// sizes they cannot tell two items apart, so the selections are compared instead. With
// snapOnlyRemembered set, the same pair of sizes gives either answer depending on the selection.
TEST(ResolutionList, StillPathChoice) {
  const auto q = [](bool remembered, int snap, bool dup, int live, int sw, int sh, int vw, int vh) {
    SnapSizeQuery s;
    s.snapOnlyRemembered = remembered;
    s.snapSelection = snap;
    s.duplicateSizes = dup;
    s.liveSelection = live;
    s.stillSize[0] = sw;
    s.stillSize[1] = sh;
    s.videoSize[0] = vw;
    s.videoSize[1] = vh;
    return SnapSizeDifferent(s);
  };
  EXPECT_FALSE(q(false, 0, false, 0, 0, 0, 640, 480)) << "no still size known";
  EXPECT_FALSE(q(false, 0, false, 0, 640, 480, 640, 480)) << "same size";
  EXPECT_TRUE(q(false, 1, false, 0, 1280, 960, 640, 480)) << "other still size";
  EXPECT_TRUE(q(false, 1, true, 0, 640, 480, 640, 480)) << "duplicate sizes, other item";
  EXPECT_FALSE(q(true, 1, false, 0, 1280, 960, 640, 480)) << "remembered preview size";
  EXPECT_TRUE(q(true, 0, false, 1, 1280, 960, 640, 480)) << "remembered still size";
}

}  // namespace
