// Circle, arc, angle and two-line arithmetic checked against hand-computed
// geometry.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/layers/engine/circle_geometry.h"
#include "app/layers/engine/line2_geometry.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

// One triple of points with its expected circle; cx, cy and r are not looked at when exists is
// false.
struct CircleCase {
  const char* what;
  POINT a, b, c;
  bool exists;
  double cx, cy, r;
};

class CircleThroughPointsTest : public ::testing::TestWithParam<CircleCase> {};

TEST_P(CircleThroughPointsTest, GivesTheCircumcircle) {
  const CircleCase& k = GetParam();
  CircleF out;
  // A radius no circle can have, so a write to the output on the failing path shows up.
  out.radius = -7.0;
  ASSERT_EQ(CircleThroughPoints(out, k.a, k.b, k.c), k.exists) << k.what;
  if (!k.exists) {
    EXPECT_EQ(out.radius, -7.0) << "a missing circle leaves the output alone";
    return;
  }
  // Relative to the radius but at least 1e-9: a radius of 5 allows 5e-9, one of 5e17 allows 5e8,
  // because a double keeps only about 16 digits.
  const double tol = 1e-9 * std::max(1.0, std::fabs(k.r));
  EXPECT_NEAR(out.centre.x, k.cx, std::max(tol, 1e-9 * std::fabs(k.cx))) << k.what;
  EXPECT_NEAR(out.centre.y, k.cy, std::max(tol, 1e-9 * std::fabs(k.cy))) << k.what;
  EXPECT_NEAR(out.radius, k.r, std::max(tol, 1e-9 * std::fabs(k.cy))) << k.what;
  // Any order of the three points describes the same circle.
  CircleF swapped;
  ASSERT_TRUE(CircleThroughPoints(swapped, k.c, k.a, k.b));
  EXPECT_NEAR(swapped.centre.x, out.centre.x, std::max(tol, 1e-12 * std::fabs(k.cx)));
  EXPECT_NEAR(swapped.centre.y, out.centre.y, std::max(tol, 1e-12 * std::fabs(k.cy)));
}

// The expected circles can be worked out by hand. For (0, 0), (2, 0), (0, 2) the angle at the
// origin is right, so the centre is the middle of the opposite side, (1, 1). Near 30000 the
// offsets from the centre are (5, 0), (0, 5) and (-3, 4), each 5 long. For the corners of the
// range the centre is the mean of kMin and kMax, which is -0.5 because the range is not symmetric.
INSTANTIATE_TEST_SUITE_P(
    Cases, CircleThroughPointsTest,
    ::testing::Values(
        CircleCase{"right angle at the origin", {0, 0}, {2, 0}, {0, 2}, true, 1, 1, std::sqrt(2.0)},
        CircleCase{"collinear", {0, 0}, {1, 1}, {2, 2}, false, 0, 0, 0},
        CircleCase{"two coincide", {3, 4}, {3, 4}, {7, 1}, false, 0, 0, 0},
        CircleCase{"all coincide", {5, 5}, {5, 5}, {5, 5}, false, 0, 0, 0},
        CircleCase{"near 30000", {30005, 30000}, {30000, 30005}, {29997, 30004}, true, 30000, 30000, 5},
        CircleCase{"spans the whole 32-bit range", {kMax, 0}, {0, kMax}, {-kMax, 0}, true, 0, 0, double(kMax)},
        CircleCase{"corners of the range", {kMin, kMin}, {kMax, kMin}, {kMin, kMax}, true, -0.5, -0.5,
                   std::hypot(double(kMax) + 0.5, double(kMax) + 0.5)},
        // Three points almost on one line: the centre lies far outside any
        // image, at y = (1 - 1e18) / 2.
        CircleCase{"nearly collinear", {0, 0}, {1000000000, 1}, {2000000000, 0}, true, 1e9, -4.999999999999999995e17,
                   5.0e17}));

TEST(CircleGeometry, FarCentresSaturateWhenTurnedIntoPixels) {
  CircleF c;
  ASSERT_TRUE(CircleThroughPoints(c, {0, 0}, {1000000000, 1}, {2000000000, 0}));
  // The centre is near -5e17 and the bottom of the circle near +5e17. Converting such doubles to
  // int directly is undefined in C++, so the helper has to clamp first; NaN, which has no nearest
  // end, becomes 0.
  EXPECT_EQ(TruncToInt(c.centre.y), kMin);
  EXPECT_EQ(TruncToInt(c.centre.y + 2 * c.radius), kMax);
  EXPECT_EQ(TruncToInt(std::nan("")), 0);
  EXPECT_EQ(TruncToInt(-2.9), -2) << "truncation runs toward zero";
  EXPECT_EQ(RoundHalfUp(-2.5), -3) << "halves away from zero";
  EXPECT_EQ(RoundHalfUp(-2.4), -2);
  EXPECT_EQ(RoundHalfUp(2.5), 3);
  EXPECT_EQ(RoundHalfUp(1e300), kMax);
}

// start and end are the expected ends after ordering, which may be p0 and p2 swapped; span is in
// radians.
struct ArcCase {
  const char* what;
  POINT p0, p1, p2;
  POINT start, end;
  double span;
};

class ArcOrientationTest : public ::testing::TestWithParam<ArcCase> {};

TEST_P(ArcOrientationTest, RunsClockwiseThroughTheMiddlePoint) {
  const ArcCase& k = GetParam();
  CircleF c;
  ASSERT_TRUE(CircleThroughPoints(c, k.p0, k.p1, k.p2));
  const ArcSpan arc = ArcOrientation(c, k.p0, k.p1, k.p2);
  EXPECT_EQ(arc.start.x, k.start.x) << k.what;
  EXPECT_EQ(arc.start.y, k.start.y) << k.what;
  EXPECT_EQ(arc.end.x, k.end.x) << k.what;
  EXPECT_EQ(arc.end.y, k.end.y) << k.what;
  EXPECT_NEAR(arc.span, k.span, 1e-12) << k.what;
  // atan2 answers between -pi and pi, while an arc may run past pi. In the case through (0, -10)
  // the arc starts at pi and its middle is -pi/2, so the angle has to be taken modulo a full turn.
  const double mid = std::atan2(k.p1.y - c.centre.y, k.p1.x - c.centre.x);
  EXPECT_TRUE(IsAngleOnArc(arc, mid)) << k.what << ": the arc passes its middle point";
}

// Screen y points down, so clockwise means a growing atan2 angle. Through (0, 10) the angles 0,
// pi/2, pi already grow and the ends stay. Through (0, -10) they must run pi, 3pi/2, 2pi, so the
// ends swap. In the three-quarter case the points sit at -pi/2, pi and 0, and only starting at 0
// passes pi before reaching 3pi/2.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArcOrientationTest,
    ::testing::Values(ArcCase{"half through (0, 10)", {10, 0}, {0, 10}, {-10, 0}, {10, 0}, {-10, 0}, kPi},
                      ArcCase{"half through (0, -10)", {10, 0}, {0, -10}, {-10, 0}, {-10, 0}, {10, 0}, kPi},
                      ArcCase{"three quarters", {0, -10}, {-10, 0}, {10, 0}, {10, 0}, {0, -10}, 1.5 * kPi},
                      ArcCase{"quarter", {10, 0}, {6, 8}, {0, 10}, {10, 0}, {0, 10}, 0.5 * kPi}));

TEST(ArcOrientation, EqualEndsSpanNothingAndTheGapIsOffTheArc) {
  const CircleF c{{0, 0}, 10};
  // Ends that coincide give 0, not a full turn, even though the middle point lies elsewhere on the
  // circle.
  EXPECT_EQ(ArcOrientation(c, {10, 0}, {0, 10}, {10, 0}).span, 0.0);
  const ArcSpan three = ArcOrientation(c, {0, -10}, {-10, 0}, {10, 0});
  // The arc covers 0 to 3pi/2; -pi/4 is the same direction as 7pi/4 and falls in the gap.
  EXPECT_FALSE(IsAngleOnArc(three, -kPi / 4)) << "the missing quarter";
  EXPECT_TRUE(IsAngleOnArc(three, kPi));
}

TEST(AnnulusArea, IsTheRingWhicheverRadiusIsLarger) {
  // pi * (25 - 9) is 16 pi; the result must not turn negative when the larger radius comes first.
  EXPECT_NEAR(AnnulusArea(3, 5), 16 * kPi, 1e-12);
  EXPECT_NEAR(AnnulusArea(5, 3), 16 * kPi, 1e-12);
  EXPECT_EQ(AnnulusArea(4, 4), 0.0);
}

struct AngleCase {
  const char* what;
  POINT a, b, c;
  double angle;
};

class ThreePointAngleTest : public ::testing::TestWithParam<AngleCase> {};

TEST_P(ThreePointAngleTest, MeasuresAtTheVertex) {
  const AngleCase& k = GetParam();
  // The middle argument is the vertex. Swapping the arms must not change the result, so the angle
  // carries no sign.
  EXPECT_NEAR(ThreePointAngle(k.a, k.b, k.c), k.angle, 1e-12) << k.what;
  EXPECT_NEAR(ThreePointAngle(k.c, k.b, k.a), k.angle, 1e-12) << k.what << " (arms swapped)";
}

// An arm of length zero has no direction; the expected answer is 0 rather than the NaN a division
// by its length would give. The last case has arms about 2^31 long, whose product needs more than
// 32 bits.
INSTANTIATE_TEST_SUITE_P(Cases, ThreePointAngleTest,
                         ::testing::Values(AngleCase{"coincident arm", {0, 0}, {0, 0}, {5, 5}, 0.0},
                                           AngleCase{"coincident ends", {4, 4}, {0, 0}, {4, 4}, 0.0},
                                           AngleCase{"straight", {0, 0}, {5, 0}, {10, 0}, kPi},
                                           AngleCase{"right", {10, 0}, {0, 0}, {0, 10}, kPi / 2},
                                           AngleCase{"vertical against 45 degrees", {0, -10}, {0, 0}, {10, -10}, kPi / 4},
                                           AngleCase{"far points", {kMax, 0}, {0, 0}, {0, kMin}, kPi / 2}));

// The direction is taken modulo pi with y flipped: from (0, 0) to (10, -10) rises on the screen
// and gives pi/4, the same segment reversed gives pi/4 again, and (10, 10) falls to the right and
// gives 3pi/4.
TEST(Inclination, IsUndirectedAndCountsCounterClockwiseOnScreen) {
  EXPECT_EQ(InclinationOf({3, 0}, {3, 9}), kPi / 2);
  EXPECT_EQ(InclinationOf({0, 4}, {9, 4}), 0.0);
  EXPECT_NEAR(InclinationOf({0, 0}, {10, -10}), kPi / 4, 1e-12) << "up and right on the screen";
  EXPECT_NEAR(InclinationOf({10, -10}, {0, 0}), kPi / 4, 1e-12);
  EXPECT_NEAR(InclinationOf({0, 0}, {10, 10}), 3 * kPi / 4, 1e-12);
}

// Two-line arithmetic.

TEST(ParallelLineDistance, MeasuresTheGapBetweenParallels) {
  EXPECT_NEAR(ParallelLineDistance({0, 0}, {10, 10}, {0, 10}, {10, 20}), 10 / std::sqrt(2.0), 1e-12);
  // The second line is not parallel here. Its first point decides: 8 - 3 is 5, while its other end
  // would give 6.
  EXPECT_EQ(ParallelLineDistance({3, 0}, {3, 10}, {8, 2}, {9, 7}), 5.0) << "first line vertical";
  EXPECT_EQ(ParallelLineDistance({0, 1}, {4, 1}, {0, -6}, {4, -6}), 7.0) << "horizontal";
}

struct TwoParallelsCase {
  const char* what;
  POINT p[8];
  bool exists;
  double distance;
};

class TwoParallelsTest : public ::testing::TestWithParam<TwoParallelsCase> {};

TEST_P(TwoParallelsTest, MeasuresBetweenTheCentreLines) {
  const TwoParallelsCase& k = GetParam();
  double d = -1;
  ASSERT_EQ(TwoParallelsDistance(k.p, d), k.exists) << k.what;
  if (k.exists) {
    EXPECT_NEAR(d, k.distance, 1e-12) << k.what;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TwoParallelsTest,
    ::testing::Values(
        TwoParallelsCase{"y 0, 2, 40, 42",
                         {{0, 0}, {100, 0}, {0, 2}, {100, 2}, {0, 40}, {100, 40}, {0, 42}, {100, 42}}, true, 40},
        TwoParallelsCase{"line 2 drawn right to left",
                         {{0, 0}, {100, 0}, {100, 2}, {0, 2}, {0, 40}, {100, 40}, {100, 42}, {0, 42}}, true, 40},
        TwoParallelsCase{"odd sums halved exactly",
                         {{0, 0}, {100, 0}, {0, 1}, {100, 1}, {0, 40}, {100, 40}, {0, 42}, {100, 42}}, true, 40.5},
        TwoParallelsCase{"diagonal",
                         {{0, 0}, {10, 10}, {0, 2}, {10, 12}, {0, 20}, {10, 30}, {0, 22}, {10, 32}}, true,
                         20 / std::sqrt(2.0)},
        TwoParallelsCase{"a line with coinciding ends",
                         {{0, 0}, {0, 0}, {0, 2}, {100, 2}, {0, 40}, {100, 40}, {0, 42}, {100, 42}}, false, 0}));

TEST(ParallelPair, NeedsTwoLinesWithLength) {
  double d = 0;
  const POINT ok[4] = {{0, 0}, {10, 10}, {0, 10}, {10, 20}};
  ASSERT_TRUE(ParallelPairDistance(ok, d));
  EXPECT_NEAR(d, 10 / std::sqrt(2.0), 1e-12);
  // The second line is the single point (4, 4), so it has no direction and no distance can be
  // given.
  const POINT bad[4] = {{0, 0}, {10, 10}, {4, 4}, {4, 4}};
  EXPECT_FALSE(ParallelPairDistance(bad, d));
}

// Only the sign matters: positive when both points lie on the same side, negative when on opposite
// sides, zero when one is on the line. Against y = x, (0, 5) and (2, 9) are off by 5 and 7 and
// share a sign, while (5, 0) is off by -5.
TEST(Line2SideProduct, TellsTheSidesOfALine) {
  EXPECT_GT(Line2SideProduct({0, 0}, {10, 10}, {0, 5}, {2, 9}), 0) << "both above";
  EXPECT_LT(Line2SideProduct({0, 0}, {10, 10}, {0, 5}, {5, 0}), 0);
  EXPECT_EQ(Line2SideProduct({0, 0}, {10, 10}, {3, 3}, {5, 0}), 0) << "on the line";
  EXPECT_LT(Line2SideProduct({2, 0}, {2, 10}, {0, 5}, {5, 5}), 0) << "vertical";
  EXPECT_GT(Line2SideProduct({0, 2}, {10, 2}, {0, 5}, {5, 5}), 0) << "horizontal";
}

// foot is the result rounded to pixels, exact the same point before rounding.
struct FootCase {
  const char* what;
  POINT a, b, p;
  POINT foot;
  DPoint exact;
};

class FootTest : public ::testing::TestWithParam<FootCase> {};

TEST_P(FootTest, DropsThePerpendicular) {
  const FootCase& k = GetParam();
  const POINT f = FootOnLine(k.a, k.b, k.p);
  EXPECT_EQ(f.x, k.foot.x) << k.what;
  EXPECT_EQ(f.y, k.foot.y) << k.what;
  const DPoint e = FootOnLineF(k.a, k.b, k.p);
  EXPECT_NEAR(e.x, k.exact.x, 1e-9) << k.what;
  EXPECT_NEAR(e.y, k.exact.y, 1e-9) << k.what;
}

// The rounded-half case projects (0, 5) on the direction (3, 1): 5 / 10 of the way gives (1.5,
// 0.5), which becomes (2, 1). Its mirror (-1.5, -0.5) becomes (-2, -1), so halves go away from
// zero and a shape keeps its form on either side of the origin. A line without length takes x from
// its point and y from p.
INSTANTIATE_TEST_SUITE_P(Cases, FootTest,
                         ::testing::Values(FootCase{"diagonal", {0, 0}, {10, 10}, {0, 10}, {5, 5}, {5, 5}},
                                           FootCase{"rounded half up", {0, 0}, {3, 1}, {0, 5}, {2, 1}, {1.5, 0.5}},
                                           FootCase{"vertical", {4, 0}, {4, 9}, {-3, 7}, {4, 7}, {4, 7}},
                                           FootCase{"coinciding ends count as vertical", {4, 4}, {4, 4}, {9, 1}, {4, 1}, {4, 1}},
                                           FootCase{"horizontal", {0, 2}, {9, 2}, {5, 30}, {5, 2}, {5, 2}},
                                           FootCase{"point on the line", {0, 0}, {10, 5}, {4, 2}, {4, 2}, {4, 2}},
                                           // Left of and above the image the foot rounds as its mirror does.
                                           FootCase{"nearest", {0, 0}, {1, 2}, {3, 0}, {1, 1}, {0.6, 1.2}},
                                           FootCase{"nearest, mirrored", {0, 0}, {-1, -2}, {-3, 0}, {-1, -1}, {-0.6, -1.2}},
                                           FootCase{"half, mirrored", {0, 0}, {-3, -1}, {0, -5}, {-2, -1}, {-1.5, -0.5}}));

TEST(Line2Constraints, PartnerProjections) {
  // Arguments are the dragged point, its partner on the same line, then the two points of the
  // reference line. The result is the dragged point's foot on the line through the partner: (3,
  // 10) lies 3 and 5 from (0, 5), the mean is 4, so it lands at (4, 9).
  const POINT par = ParallelThroughPartner({3, 10}, {0, 5}, {0, 0}, {10, 10});
  EXPECT_EQ(par.x, 4);
  EXPECT_EQ(par.y, 9);
  const POINT horiz = ParallelThroughPartner({30, 17}, {0, 5}, {0, 0}, {10, 0});
  EXPECT_EQ(horiz.x, 30);
  EXPECT_EQ(horiz.y, 5);
  const POINT vert = ParallelThroughPartner({30, 17}, {0, 5}, {1, 0}, {1, 10});
  EXPECT_EQ(vert.x, 0);
  EXPECT_EQ(vert.y, 17);
  // The allowed direction is now (1, -1). The offset (7, 3) from the partner has the component (7
  // - 3) / 2 = 2 along it, giving (12, 8).
  const POINT perp = PerpendicularThroughPartner({17, 13}, {10, 10}, {0, 0}, {10, 10});
  EXPECT_EQ(perp.x, 12);
  EXPECT_EQ(perp.y, 8);
  const POINT perpH = PerpendicularThroughPartner({30, 17}, {0, 5}, {0, 0}, {10, 0});
  EXPECT_EQ(perpH.x, 0);
  EXPECT_EQ(perpH.y, 17);
}

TEST(Line2Constraints, SecondLineFollowsTheFirst) {
  // Parallel with line 1 horizontal: the end of line 2 keeps its start's y.
  POINT par[4] = {{0, 0}, {50, 0}, {10, 20}, {70, 33}};
  // The index names the point that may move; its line partner stays fixed and the other line sets
  // the direction. The last argument selects perpendicular instead of parallel.
  FitPointToOtherLine(par, 3, false);
  EXPECT_EQ(par[3].y, 20);
  EXPECT_EQ(par[3].x, 70);
  // Perpendicular with line 1 horizontal: line 2 stays vertical.
  POINT perp[4] = {{0, 0}, {50, 0}, {10, 20}, {70, 33}};
  FitPointToOtherLine(perp, 3, true);
  EXPECT_EQ(perp[3].x, 10);
  EXPECT_EQ(perp[3].y, 33);
  // Perpendicular with line 1 vertical: line 2 stays horizontal.
  POINT perpV[4] = {{0, 0}, {0, 50}, {10, 20}, {70, 33}};
  FitPointToOtherLine(perpV, 3, true);
  EXPECT_EQ(perpV[3].y, 20);
  // A point of line 1 is fitted to line 2.
  POINT first[4] = {{0, 0}, {50, 9}, {10, 20}, {10, 70}};
  FitPointToOtherLine(first, 1, false);
  EXPECT_EQ(first[1].x, 0);
}

TEST(Line2Constraints, TwoParallelsFollowLineOne) {
  POINT p[8] = {{0, 0}, {10, 10}, {0, 2}, {10, 12}, {0, 20}, {7, 30}, {0, 0}, {0, 0}};
  // Point 5 is offset (7, 10) from its partner (0, 20). Projected on the diagonal that is 8.5 each
  // way, so the exact place (8.5, 28.5) rounds to (9, 29).
  KeepParallelToReference(p, 5);
  EXPECT_EQ(p[5].x, 9);
  EXPECT_EQ(p[5].y, 29);
  // A point of line 1 follows line 2.
  POINT q[8] = {{0, 0}, {10, 10}, {0, 2}, {10, 2}, {}, {}, {}, {}};
  KeepParallelToReference(q, 1);
  EXPECT_EQ(q[1].y, 0);
}

TEST(Line2Constraints, CtrlDragTurnsEveryLine) {
  POINT v[8] = {{0, 0}, {0, 10}, {5, 0}, {8, 10}, {20, 0}, {22, 10}, {30, 0}, {29, 10}};
  AlignAllToDragged(v, 1);
  for (int l = 0; l < 4; ++l) EXPECT_EQ(v[2 * l + 1].x, v[2 * l].x) << "line " << l + 1;
  POINT h[8] = {{0, 0}, {10, 0}, {0, 5}, {10, 8}, {0, 20}, {10, 22}, {0, 30}, {10, 29}};
  AlignAllToDragged(h, 0);
  for (int l = 0; l < 4; ++l) EXPECT_EQ(h[2 * l].y, h[2 * l + 1].y) << "line " << l + 1;
  POINT d[8] = {{0, 0}, {10, 10}, {0, 5}, {10, 8}, {0, 20}, {10, 22}, {0, 30}, {10, 29}};
  AlignAllToDragged(d, 1);
  for (int l = 1; l < 4; ++l) {
    EXPECT_EQ(d[2 * l + 1].x - d[2 * l].x, d[2 * l + 1].y - d[2 * l].y) << "line " << l + 1 << " at 45 degrees";
    EXPECT_EQ(d[2 * l].x, 0) << "starts stay";
  }
}

TEST(Line2Constraints, ParallelThroughThird) {
  DPoint e1, e2;
  // The new segment is centred on the third point: half of (10, 0) either way from (5, 5) gives
  // (10, 5) and (0, 5).
  ASSERT_TRUE(ParallelThroughThird({0, 0}, {10, 0}, {5, 5}, e1, e2));
  EXPECT_EQ(e1.x, 10);
  EXPECT_EQ(e2.x, 0);
  EXPECT_EQ(e1.y, 5);
  // On a vertical line the half length is cut to an integer, 7 / 2 = 3, so the ends are 5 + 3 and
  // 5 - 3 and the copy is one pixel shorter. The slanted case below keeps fractions and is
  // compared with a tolerance.
  ASSERT_TRUE(ParallelThroughThird({0, 0}, {0, 7}, {5, 5}, e1, e2));
  EXPECT_EQ(e1.y, 8) << "integer half of 7";
  EXPECT_EQ(e2.y, 2);
  ASSERT_TRUE(ParallelThroughThird({0, 0}, {6, 8}, {0, 0}, e1, e2));
  EXPECT_NEAR(e1.x, 3, 1e-9);
  EXPECT_NEAR(e1.y, 4, 1e-9);
  EXPECT_NEAR(e2.x, -3, 1e-9);
  EXPECT_NEAR(e2.y, -4, 1e-9);
}

// Sets one coordinate of point i to value; pi is where that point must end up and partner where
// the other end of its line must be.
struct CoordinateCase {
  const char* what;
  POINT p[4];
  int i, coordinate, value;
  bool perpendicular;
  POINT pi, partner;
};

class SetPointCoordinateTest : public ::testing::TestWithParam<CoordinateCase> {};

TEST_P(SetPointCoordinateTest, KeepsTheConstraint) {
  const CoordinateCase& k = GetParam();
  // The parameter object is const, and the call changes the points in place, so it works on a
  // copy.
  POINT p[4] = {k.p[0], k.p[1], k.p[2], k.p[3]};
  SetPointCoordinate(p, k.i, k.coordinate, k.value, k.perpendicular);
  EXPECT_EQ(p[k.i].x, k.pi.x) << k.what;
  EXPECT_EQ(p[k.i].y, k.pi.y) << k.what;
  // Flipping the lowest bit of the index gives the other end of the same line: 0 and 1 belong
  // together, as do 2 and 3.
  EXPECT_EQ(p[k.i ^ 1].x, k.partner.x) << k.what;
  EXPECT_EQ(p[k.i ^ 1].y, k.partner.y) << k.what;
}

// If the constraint fixes the edited coordinate along the line, both ends move: x = 9 on a
// vertical line takes the partner from (5, 0) to (9, 0). Otherwise the partner stays and the free
// coordinate follows: from (0, 5) parallel to the diagonal, x = 4 gives y = 9 and y = 20 gives x =
// 15, while perpendicular to it x = 4 gives y = 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetPointCoordinateTest,
    ::testing::Values(
        CoordinateCase{"parallel to a vertical line: x moves the whole line",
                       {{0, 0}, {0, 10}, {5, 0}, {5, 10}}, 3, kCoordinateX, 9, false, {9, 10}, {9, 0}},
        CoordinateCase{"parallel to a vertical line: y slides", {{0, 0}, {0, 10}, {5, 0}, {5, 10}}, 3,
                       kCoordinateY, 40, false, {5, 40}, {5, 0}},
        CoordinateCase{"parallel to a horizontal line: y moves the whole line",
                       {{0, 0}, {10, 0}, {0, 5}, {10, 5}}, 2, kCoordinateY, 7, false, {0, 7}, {10, 7}},
        CoordinateCase{"perpendicular to a vertical line: y moves the whole line",
                       {{0, 0}, {0, 10}, {5, 3}, {9, 3}}, 3, kCoordinateY, 6, true, {9, 6}, {5, 6}},
        CoordinateCase{"perpendicular to a horizontal line: x moves the whole line",
                       {{0, 0}, {10, 0}, {5, 3}, {5, 9}}, 3, kCoordinateX, 2, true, {2, 9}, {2, 3}},
        CoordinateCase{"parallel to a diagonal: x derives y", {{0, 0}, {10, 10}, {0, 5}, {3, 8}}, 3,
                       kCoordinateX, 4, false, {4, 9}, {0, 5}},
        CoordinateCase{"parallel to a diagonal: y derives x", {{0, 0}, {10, 10}, {0, 5}, {3, 8}}, 3,
                       kCoordinateY, 20, false, {15, 20}, {0, 5}},
        CoordinateCase{"perpendicular to a diagonal", {{0, 0}, {10, 10}, {0, 5}, {3, 2}}, 3, kCoordinateX, 4,
                       true, {4, 1}, {0, 5}}));

TEST(DistanceLine, RunsFromTheFirstLineToItsFootOnTheSecond) {
  // Only the first four points matter here; the rest of the array is filled with zeros and the
  // count of 4 keeps them out.
  const POINT par[8] = {{0, 0}, {100, 0}, {0, 40}, {100, 40}};
  DistanceLine dl = ComputeDistanceLine(0, 4, par, {0, 0});
  EXPECT_EQ(dl.result, 1);
  EXPECT_EQ(dl.q.x, 50);
  EXPECT_EQ(dl.q.y, 0);
  EXPECT_EQ(dl.foot.x, 50);
  EXPECT_EQ(dl.foot.y, 40);
  dl = ComputeDistanceLine(0, 4, par, {10, 3});
  EXPECT_EQ(dl.result, 2);
  EXPECT_EQ(dl.q.x, 60);
  EXPECT_EQ(dl.q.y, 0) << "q stays on line 1";
  EXPECT_EQ(dl.foot.x, 60);

  const POINT diag[8] = {{0, 0}, {100, 100}, {0, 40}, {100, 140}};
  // The x offset moves q along the line from (50, 50) to (60, 60). Its foot on y = x + 40 is (40,
  // 80), so both ends of the distance line move together.
  dl = ComputeDistanceLine(0, 4, diag, {10, 0});
  EXPECT_EQ(dl.q.x, 60);
  EXPECT_EQ(dl.q.y, 60);
  EXPECT_EQ(dl.foot.x, 40);
  EXPECT_EQ(dl.foot.y, 80);

  const POINT vert[8] = {{0, 0}, {0, 100}, {30, 0}, {30, 100}};
  dl = ComputeDistanceLine(0, 4, vert, {7, 12});
  EXPECT_EQ(dl.q.x, 0);
  EXPECT_EQ(dl.q.y, 62) << "a vertical first line slides along y only";
  EXPECT_EQ(dl.foot.x, 30);
  EXPECT_EQ(dl.foot.y, 62);

  const POINT four[8] = {{0, 0}, {100, 0}, {0, 2}, {100, 2}, {0, 40}, {100, 40}, {0, 42}, {100, 42}};
  // With two pairs of parallels the line runs between the centre lines, y 1 and y 41, so neither
  // end lies on a drawn line.
  dl = ComputeDistanceLine(3, 8, four, {0, 0});
  EXPECT_EQ(dl.q.x, 50);
  EXPECT_EQ(dl.q.y, 1);
  EXPECT_EQ(dl.foot.x, 50);
  EXPECT_EQ(dl.foot.y, 41);

  // Too few points give result 0: the parallel pair needs four and the two pairs need eight.
  EXPECT_EQ(ComputeDistanceLine(0, 3, par, {0, 0}).result, 0) << "incomplete";
  EXPECT_EQ(ComputeDistanceLine(3, 7, four, {0, 0}).result, 0);
  EXPECT_EQ(ComputeDistanceLine(1, 4, par, {0, 0}).result, 0) << "perpendicular shapes have none";
}

}  // namespace
