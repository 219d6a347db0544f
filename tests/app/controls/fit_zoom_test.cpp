#include "app/controls/fit_zoom.h"

#include <gtest/gtest.h>

namespace {

struct FitCase {
  int availW, availH, imageW, imageH;
  bool step;
  ZoomFraction expected;
};

class FitZoomTable : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitZoomTable, PicksTheStep) {
  const FitCase& c = GetParam();
  EXPECT_EQ(ComputeFitZoomForArea(c.availW, c.availH, c.imageW, c.imageH, c.step), c.expected)
      << c.imageW << "x" << c.imageH << " in " << c.availW << "x" << c.availH << " step " << c.step;
}

// A client area 850 wide leaves 822; the heights fit.
INSTANTIATE_TEST_SUITE_P(
    Cases, FitZoomTable,
    ::testing::Values(
        FitCase{822, 2000, 1000, 100, true, {9, 10}}, FitCase{822, 2000, 100, 100, true, {1, 1}},
        FitCase{822, 2000, 6000, 100, true, {1, 5}}, FitCase{822, 2000, 1644, 100, true, {6, 10}},
        FitCase{822, 2000, 1000, 100, false, {4, 5}}, FitCase{822, 2000, 1644, 100, false, {1, 2}},
        // Exactly five times the area is still fitted by the list (1/4 would
        // be the first step above r = 1/5).
        FitCase{100, 1000, 500, 10, true, {1, 4}}, FitCase{100, 1000, 501, 10, true, {1, 5}},
        // Far too large without the step flag: never below 1/5.
        FitCase{100, 1000, 100000, 10, false, {1, 5}},
        // The smaller axis wins; on a tie the height's step (same value).
        FitCase{822, 400, 1000, 1000, true, {1, 2}}, FitCase{822, 822, 1000, 1000, true, {9, 10}},
        // r = 2/3 exactly: the step flag goes above (7/10), the live picture stays at 2/3.
        FitCase{200, 1000, 300, 10, true, {7, 10}}, FitCase{200, 1000, 300, 10, false, {2, 3}},
        // Empty images: nothing to fit, no division by zero.
        FitCase{822, 600, 0, 0, true, {1, 1}}, FitCase{822, 600, 0, 0, false, {1, 1}},
        FitCase{822, 600, 0, 1200, false, {1, 2}}, FitCase{822, 600, 2000, 0, true, {1, 2}},
        FitCase{822, 600, -5, -5, true, {1, 1}},
        // No area left: 1/1.
        FitCase{0, 600, 1000, 1000, true, {1, 1}}, FitCase{822, -3, 1000, 1000, false, {1, 1}}));

TEST(FitSteps, AboveIsStrictAndBelowIsInclusiveAtEveryStep) {
  // At r exactly equal to a step the step-above rule moves on to the next
  // step and the step-below rule takes it.
  const ZoomFraction steps[] = {{1, 4}, {3, 10}, {1, 3}, {4, 10}, {1, 2}, {6, 10},
                                {2, 3}, {7, 10}, {3, 4}, {4, 5}, {9, 10}};
  for (size_t i = 0; i < std::size(steps); ++i) {
    const ZoomFraction s = steps[i];
    const int64_t size = 30L * s.denominator, avail = 30L * s.numerator;
    EXPECT_EQ(FitStepBelow(avail, size), s) << s.numerator << "/" << s.denominator;
    const ZoomFraction next = i + 1 < std::size(steps) ? steps[i + 1] : ZoomFraction{1, 1};
    EXPECT_EQ(FitStepAbove(avail, size), next) << s.numerator << "/" << s.denominator;
  }
  EXPECT_EQ(FitStepAbove(1, 0), (ZoomFraction{1, 1}));
  EXPECT_EQ(FitStepBelow(1, 0), (ZoomFraction{1, 1}));
}

}  // namespace
