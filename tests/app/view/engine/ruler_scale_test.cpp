/*
 * Checks how a ruler chooses its step, places and labels its marks, and names its unit.
 * NiceScaleStep rounds the length of 180 screen pixels down to 1, 2 or 5 times a power of ten,
 * while RulerPixelStep gives a step in whole image pixels for a ruler without calibration.
 * ComputeRulerMarks returns positions with a label and an exponent, which RulerLabelText turns
 * into text. Exponents beyond 3 either way are left out of that text and appear in the unit pane
 * instead. The tests share no state and may run in any order.
 */
#include "app/view/engine/ruler_scale.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Names the cases case0, case1 and so on, because gtest allows no dots or signs in a parameter
// name. Inserting a case in the middle of a table renames those after it.
const auto kByIndex = [](const auto& info) { return "case" + std::to_string(info.index); };

using rulers::NiceScaleStep;
using rulers::RulerPixelStep;

// The step is the largest of 1, 2, 5 times 10^exponent that does not exceed length: 3.7 gives 2
// and 0, 9.99 gives 5 and 0, 10 gives 1 and 1. The multiplier scales the step afterwards and
// leaves the exponent alone: 3.7 with 100 gives 200 and 0.
struct NiceCase {
  double length;  // target length in units for 180 screen pixels
  double multiplier;
  int32_t step;
  int32_t exponent;
};

class NiceScaleStepTest : public ::testing::TestWithParam<NiceCase> {};

TEST_P(NiceScaleStepTest, StepAndExponent) {
  const NiceCase& c = GetParam();
  // Starts at a value no case expects, so an exponent that was never written shows up.
  int32_t e = 99;
  // 180 px at 96 dpi, zoom 1, a = b = 1: L = 180 x u.
  EXPECT_EQ(NiceScaleStep(c.length / 180.0, &e, 1.0, 1, 1, c.multiplier), c.step);
  EXPECT_EQ(e, c.exponent);
}

INSTANTIATE_TEST_SUITE_P(Table, NiceScaleStepTest,
                         ::testing::Values(NiceCase{3.7, 1.0, 2, 0}, NiceCase{0.037, 1.0, 2, -2},
                                           NiceCase{3.7, 100.0, 200, 0}, NiceCase{1.0, 1.0, 1, 0},
                                           NiceCase{1.99, 1.0, 1, 0}, NiceCase{5.0, 1.0, 5, 0},
                                           NiceCase{9.99, 1.0, 5, 0}, NiceCase{10.0, 1.0, 1, 1},
                                           NiceCase{45000.0, 1.0, 2, 4}, NiceCase{0.00031, 1.0, 2, -4}),
                         kByIndex);

// All three lengths come to 3.7, so the step must stay 2 while zoom, sizes or dpi change.
TEST(NiceScaleStep, ZoomAndSizesEnterTheLength) {
  int32_t e = 0;
  // Zoom 2 halves the length: 7.4 -> 3.7.
  EXPECT_EQ(NiceScaleStep(7.4 / 180.0, &e, 2.0, 1, 1, 1.0), 2);
  EXPECT_EQ(e, 0);
  // b / a = 1/4 of 14.8.
  EXPECT_EQ(NiceScaleStep(14.8 / 180.0, &e, 1.0, 4, 1, 1.0), 2);
  EXPECT_EQ(e, 0);
  // 192 dpi doubles the screen length.
  EXPECT_EQ(NiceScaleStep(1.85 / 180.0, &e, 1.0, 1, 1, 1.0, 192), 2);
}

TEST(NiceScaleStep, DegenerateInputsNeitherDivideByZeroNorHang) {
  // A length of zero, below zero, infinite or NaN has no decade, and a search by repeated scaling
  // might never end. The answer is then 1 x 10^0, and the 42 shows that the exponent is written in
  // that case too.
  for (auto [u, z, a, b] : {std::tuple{1.0, 0.0, 1, 1}, std::tuple{1.0, 1.0, 0, 1}, std::tuple{0.0, 1.0, 1, 1},
                            std::tuple{-3.0, 1.0, 1, 1}, std::tuple{double(INFINITY), 1.0, 1, 1}, std::tuple{double(NAN), 1.0, 1, 1},
                            std::tuple{1.0, 1.0, 1, 0}}) {
    int32_t e = 42;
    EXPECT_EQ(NiceScaleStep(u, &e, z, a, b, 1.0), 1);
    EXPECT_EQ(e, 0);
  }
}

// The step counts image pixels, not screen pixels. At 1/4 a step of 50 puts marks 12.5 screen
// pixels apart; at 4/1 a step of 2 puts them 8 apart. A zero denominator takes 500, the coarsest
// step in the table.
struct PixelStepCase {
  int32_t num, den, dpi, step;
};
class RulerPixelStepTest : public ::testing::TestWithParam<PixelStepCase> {};
TEST_P(RulerPixelStepTest, Step) {
  const auto& c = GetParam();
  EXPECT_EQ(RulerPixelStep(c.num, c.den, c.dpi), c.step);
}
INSTANTIATE_TEST_SUITE_P(Table, RulerPixelStepTest,
                         ::testing::Values(PixelStepCase{1, 1, 96, 10}, PixelStepCase{1, 4, 96, 50},
                                           PixelStepCase{4, 1, 96, 2}, PixelStepCase{5, 1, 96, 1},
                                           PixelStepCase{1, 20, 96, 100}, PixelStepCase{1, 100, 96, 500},
                                           PixelStepCase{2, 5, 96, 20}, PixelStepCase{2, 1, 96, 5},
                                           PixelStepCase{1, 2, 192, 50}, PixelStepCase{1, 1, 192, 10}, PixelStepCase{1, 0, 96, 500}),
                         kByIndex);

// Leaves calibration, unit and dpi at their defaults, so the marks count image pixels. lead is the
// stretch at the start taken by the other ruler, and origin is measured from its end.
RulerScaleInput PixelRuler(int32_t num, int32_t den, int32_t origin, int32_t lead, int32_t length) {
  RulerScaleInput in;
  in.zoomNum = num;
  in.zoomDen = den;
  in.origin = origin;
  in.lead = lead;
  in.length = length;
  return in;
}

TEST(RulerMarks, NoOriginNoMarks) {
  EXPECT_TRUE(ComputeRulerMarks(PixelRuler(1, 1, kRulerNoOrigin, 20, 800)).empty());
  EXPECT_TRUE(ComputeRulerMarks(PixelRuler(1, 1, kRulerNoOrigin, 0, 800)).empty());
}

TEST(RulerMarks, LeftRulerAtFullSize) {
  const auto marks = ComputeRulerMarks(PixelRuler(1, 1, 0, 0, 250));
  // The end is inclusive: 250 / 10 + 1 = 26 marks. Every tenth mark is major, so index 10 is and
  // index 25 is not.
  ASSERT_EQ(marks.size(), 26u);  // 0, 10, ..., 250
  EXPECT_EQ(marks[0], (RulerMark{0, true, 0, 0}));
  EXPECT_EQ(marks[1], (RulerMark{10, false, 10, 0}));
  EXPECT_EQ(marks[10], (RulerMark{100, true, 100, 0}));
  EXPECT_EQ(marks[25], (RulerMark{250, false, 250, 0}));
}

TEST(RulerMarks, TopRulerStartsAfterTheLeftRuler) {
  // The image starts at view x 0, i.e. at ruler x 20: that first mark moves
  // one pixel left so it stays beside the other ruler.
  const auto marks = ComputeRulerMarks(PixelRuler(1, 1, 0, 20, 125));
  // 20 + 10 i up to 125 gives i = 0 to 10, the last at 120. The second mark is still at 30, so the
  // shift applies to the first alone.
  ASSERT_EQ(marks.size(), 11u);
  EXPECT_EQ(marks[0].position, 19);
  EXPECT_TRUE(marks[0].major);
  EXPECT_EQ(marks[1].position, 30);
  EXPECT_EQ(marks.back().position, 120);
}

TEST(RulerMarks, ScrolledImageDropsMarksBeforeTheRuler) {
  // Origin -35 on the top ruler: marks at 20 - 35 + 10 i; those left of 20 are dropped.
  const auto marks = ComputeRulerMarks(PixelRuler(1, 1, -35, 20, 100));
  ASSERT_FALSE(marks.empty());
  // i = 3 falls at 15 and is dropped, i = 4 at 25 is the first kept. Its label is 40, counted from
  // the image's edge and not from the first visible mark.
  EXPECT_EQ(marks[0].position, 25);
  EXPECT_EQ(marks[0].label, 40);
  EXPECT_FALSE(marks[0].major);
  EXPECT_EQ(marks[1].label, 50);
}

TEST(RulerMarks, FarScrolledImageIsBoundedAndStillRight) {
  const auto marks = ComputeRulerMarks(PixelRuler(1, 1, -1'000'000'000, 0, 300));
  ASSERT_FALSE(marks.empty());
  // Between 0 and 300 there is room for 31 marks. The bound shows that the hundred million marks
  // before the ruler are not returned, while the last label still counts from the image's edge.
  EXPECT_LE(marks.size(), 60u);
  EXPECT_EQ(marks.back().position, 300);
  EXPECT_EQ(marks.back().label, 1'000'000'300);
}

struct ZoomCase {
  int32_t num, den;
  // Half pixels round up: 50 / 4 = 12.5 becomes 13, and 5 x 3/2 = 7.5 becomes 8. Mark 0 lies at 0,
  // so this is also the rounded spacing.
  int32_t secondPos;   // position of mark 1
  int32_t secondLabel;
};
class RulerMarksZoom : public ::testing::TestWithParam<ZoomCase> {};
TEST_P(RulerMarksZoom, SpacingPerZoom) {
  const auto& c = GetParam();
  const auto marks = ComputeRulerMarks(PixelRuler(c.num, c.den, 0, 0, 1000));
  ASSERT_GE(marks.size(), 2u);
  EXPECT_EQ(marks[1].position, c.secondPos);
  EXPECT_EQ(marks[1].label, c.secondLabel);
}
INSTANTIATE_TEST_SUITE_P(Table, RulerMarksZoom,
                         ::testing::Values(ZoomCase{1, 1, 10, 10}, ZoomCase{1, 4, 13, 50}, ZoomCase{4, 1, 8, 2},
                                           ZoomCase{5, 1, 5, 1}, ZoomCase{1, 2, 5, 10}, ZoomCase{3, 2, 8, 5},
                                           ZoomCase{1, 20, 5, 100}),
                         kByIndex);

TEST(RulerMarks, ZeroZoomGivesNoMarks) {
  EXPECT_TRUE(ComputeRulerMarks(PixelRuler(0, 1, 0, 0, 500)).empty());
  EXPECT_TRUE(ComputeRulerMarks(PixelRuler(1, 0, 0, 0, 500)).empty());
}

// ppm is pixels per metre and upm units per metre, so one image pixel spans upm / ppm units at
// zoom 1.
RulerScaleInput Calibrated(double ppm, double upm, int32_t num, int32_t den) {
  RulerScaleInput in = PixelRuler(num, den, 0, 0, 400);
  in.calibration = ppm;
  in.unit = RulerUnit{false, upm, "um", ""};
  return in;
}

TEST(RulerMarks, CalibratedMicrometres) {
  // 1e6 px/m, unit um: 1 um per pixel; 180 px = 180 um -> step 1 x 10^2.
  const auto marks = ComputeRulerMarks(Calibrated(1e6, 1e6, 1, 1));
  ASSERT_GE(marks.size(), 11u);
  // The labelled step of 100 um is split into ten marks, hence 10 um or 10 pixels between
  // neighbours. Mark 10 carries label 1 with exponent 2.
  EXPECT_EQ(marks[1].position, 10);  // 10 um
  EXPECT_EQ(marks[10], (RulerMark{100, true, 1, 2}));
  EXPECT_EQ(RulerLabelText(marks[10].label, marks[10].exponent), "100");
}

TEST(RulerMarks, CalibratedButPixelUnitCountsPixels) {
  RulerScaleInput in = Calibrated(1e6, 1e6, 1, 1);
  // The pixel flag wins over a valid calibration and gives the same marks as an uncalibrated
  // ruler.
  in.unit.pixel = true;
  EXPECT_EQ(ComputeRulerMarks(in)[1], (RulerMark{10, false, 10, 0}));
  in = Calibrated(1e6, 0.0, 1, 1);  // a unit without a factor never divides by zero
  EXPECT_EQ(ComputeRulerMarks(in)[1], (RulerMark{10, false, 10, 0}));
}

TEST(RulerMarks, CalibratedMetresSmallDecades) {
  // 1e6 px/m in metres: 180 px = 1.8e-4 m -> step 1, exponent -4.
  const auto marks = ComputeRulerMarks(Calibrated(1e6, 1.0, 1, 1));
  ASSERT_GE(marks.size(), 21u);
  EXPECT_EQ(marks[10].exponent, -4);
  EXPECT_EQ(marks[10].label, 1);
  EXPECT_EQ(marks[20].label, 2);
  // With exponent -4 the plain labels read 1, 2 and so on, so the zero mark is the one that
  // carries the power of ten.
  EXPECT_TRUE(RulerLabelHasMultiplier(marks[0].label, marks[0].exponent));
  EXPECT_FALSE(RulerLabelHasMultiplier(marks[10].label, marks[10].exponent));
}

// The value is b x 10^e, written out for e from -3 to 3. Outside that range b stands alone, so 7
// with exponent 4 reads 7.
struct LabelCase {
  int32_t b, e;
  const char* text;
};
class RulerLabelTest : public ::testing::TestWithParam<LabelCase> {};
TEST_P(RulerLabelTest, Text) { EXPECT_EQ(RulerLabelText(GetParam().b, GetParam().e), GetParam().text); }
INSTANTIATE_TEST_SUITE_P(Table, RulerLabelTest,
                         ::testing::Values(LabelCase{5, 0, "5"}, LabelCase{0, 3, "0"}, LabelCase{2, 1, "20"},
                                           LabelCase{5, 3, "5000"}, LabelCase{15, -1, "1.5"},
                                           LabelCase{2, -2, "0.02"}, LabelCase{125, -3, "0.125"},
                                           LabelCase{7, 4, "7"}, LabelCase{7, -5, "7"}, LabelCase{-3, -2, "-0.03"}),
                         kByIndex);

// With 180 pixels at 1e6 pixels per metre the length is 1.8e-4 m, exponent -4, so the pane adds
// 1/10000. At 1e5 it is 1.8e-3, which labels can write out, so nothing is added. A calibration of
// 0 shows the pixel name.
struct PaneCase {
  double ppm;
  bool pixel;
  double upm;
  const char* text;
};
class UnitPaneTest : public ::testing::TestWithParam<PaneCase> {};
TEST_P(UnitPaneTest, Text) {
  const auto& c = GetParam();
  EXPECT_EQ(UnitPaneText(RulerUnit{c.pixel, c.upm, "Metre", ""}, "Pixel", c.ppm, 1, 1), c.text);
}
INSTANTIATE_TEST_SUITE_P(Table, UnitPaneTest,
                         ::testing::Values(PaneCase{0.0, false, 1.0, "Pixel"}, PaneCase{1e6, true, 1.0, "Pixel"},
                                           PaneCase{1e6, false, 1.0, "Metre 1/10000"},   // e = -4
                                           PaneCase{1e5, false, 1.0, "Metre"},           // e = -3
                                           PaneCase{1e-2, false, 1.0, "Metre x10000"},   // 180 px = 18000 m
                                           PaneCase{1e-1, false, 1.0, "Metre"}),
                         kByIndex);        // e = 3

TEST(UnitPane, LiveFrameTakesTheFrameSizes) {
  const RulerUnit metre{false, 1.0, "Metre", ""};
  EXPECT_EQ(LiveUnitPaneText(metre, "Pixel", 1e6, 1000, 1000, 1, 1), "Metre 1/10000");
  // A frame width of zero gives no scale to work with, so the pane falls back to the pixel name as
  // it does without calibration.
  EXPECT_EQ(LiveUnitPaneText(metre, "Pixel", 1e6, 0, 1000, 1, 1), "Pixel");
  EXPECT_EQ(LiveUnitPaneText(metre, "Pixel", 0.0, 1000, 1000, 1, 1), "Pixel");
  // Half the frame shown in the same window: twice the units -> still 1/10000 (3.6e-4).
  EXPECT_EQ(LiveUnitPaneText(metre, "Pixel", 1e6, 500, 1000, 1, 1), "Metre 1/10000");
}

}  // namespace
