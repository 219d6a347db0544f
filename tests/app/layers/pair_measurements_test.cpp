// Measurements between two shapes: every table entry in both orders, the
// hand-computed values of each measurement, and the cases that have no value.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <utility>

#include "app/layers/engine/pair_measurements.h"

namespace {

using M = PairMeasurement;

// The text callback hands each key back unchanged, so the captions expected in these tests are the
// text keys themselves. The defaults give two decimals, angle unit 1, which is degrees (a quarter
// of pi shows as 45), and one row per angle.
PairOptions Options(int decimals = 2, int angleUnit = 1, bool all = false) {
  PairOptions o;
  o.decimals = decimals;
  o.angleUnit = angleUnit;
  o.showAllAngle = all;
  o.text = [](const char* key) { return std::string(key); };
  return o;
}

// A shape of each kind with every value its class can deliver.
PairShapeValues Sample(int kind) {
  PairShapeValues v;
  // A kind without a case below keeps only its number, so a table entry for such a kind would find
  // no values and fail the tests that loop over the table.
  v.kind = kind;
  switch (kind) {
    case 0: v.center = DPoint{1, 2}; break;
    case 1: v.angle = 0.5; v.definingPoints = {{0, 0}, {5, 0}, {5, 5}}; break;
    case 2:
      v.definingPoints = {{0, 0}, {10, 0}};
      v.length = 10;
      v.center = DPoint{5, 0};
      v.angle = 0;
      break;
    case 3: v.center = DPoint{5, 5}; v.area = 100; v.length = 40; v.definingPoints = {{0, 0}, {10, 10}}; break;
    case 5: v.center = DPoint{2, 3}; v.area = 50; v.length = 30; v.definingPoints = {{0, 0}, {4, 6}}; break;
    case 6: v.center = DPoint{4, 4}; v.area = 30; v.length = 20; break;
    case 8:
      // Four points describe two lines, the first pair one line and the second pair the other:
      // here y = 0 and y = 4.
      v.definingPoints = {{0, 0}, {10, 0}, {0, 4}, {10, 4}};
      v.length = 10;
      v.angle = 0;
      break;
    // Same layout as kind 8, but the second pair is upright: a horizontal line from (0, 0) to (10,
    // 0) and a vertical one from (5, 0) to (5, 6).
    case 9: v.definingPoints = {{0, 0}, {10, 0}, {5, 0}, {5, 6}}; v.length = 10; v.angle = 0; break;
    case 10: v.center = DPoint{20, 20}; v.area = 314; v.length = 62; break;
    case 11: v.center = DPoint{30, 30}; v.angle = 1.5; v.length = 15; break;
    case 12: v.center = DPoint{15, 15}; v.area = 100; v.length = 40; break;
    // Two circles deliver their centres through twoCenters and leave center unset, so a
    // measurement that reads only center finds nothing here.
    case 13: v.twoCenters = std::array<DPoint, 2>{DPoint{40, 0}, DPoint{50, 0}}; v.angle = 0; v.length = 9; break;
    case 14: v.definingPoints = {{0, 1}, {10, 1}, {0, 41}, {10, 41}}; v.angle = 0; break;
    default: break;
  }
  return v;
}

// How many rows each measurement shows with one row per angle.
int RowCount(M m) {
  // The counts hold only while showAllAngle is false; with it each angle takes three rows. There
  // is no default case, so a measurement without a case falls through to -1, which becomes a huge
  // number when the caller casts it to size_t and can match no row vector.
  switch (m) {
    case M::CenterDistance:
    case M::CenterToLine:
    case M::LineToCenter:
    case M::LineFirstLineAngle:
    case M::FirstLinesAngle:
      return 1;
    case M::CenterToTwoLines:
    case M::CenterToTwoCenters:
    case M::LineTwoLineAngles:
    case M::LineToTwoCenters:
    case M::FirstLineTwoLineAngles:
    case M::TwoLinesToCenter:
    case M::TwoCirclesCenters:
      return 2;
    // Two angles and their ratio.
    case M::Angles: return 3;
    // For the two area measurements the four rows are the distance, two areas and their ratio; for
    // the two line and centre measurements they are the 2 x 2 distances between each centre and
    // each line.
    case M::CenterDistanceAndAreas:
    case M::CircleCircle:
    case M::TwoLinesToTwoCenters:
    case M::TwoCentersToTwoLines:
      return 4;
    // The angle, two lengths, their ratio and the crossing point. Without a length on one side
    // only the angle and the crossing remain, as LineLineLengthsAndRatio checks.
    case M::LineLine: return 5;
  }
  return -1;
}

// An entry serves both orders of its two kinds, so a second entry for the same kinds in reverse
// would be ambiguous. The pairs are sorted before they enter the set to make such a reversed
// duplicate collide as well, even if it also breaks the smaller-first rule.
TEST(PairMeasurementTable, EachPairOfKindsHasOneEntryInEitherOrder) {
  std::set<std::pair<int, int>> seen;
  for (const PairTableEntry& e : PairMeasurementTable) {
    EXPECT_LE(e.first, e.second) << "entries list the smaller kind first";
    EXPECT_TRUE(seen.insert({std::min(e.first, e.second), std::max(e.first, e.second)}).second)
        << "(" << e.first << ", " << e.second << ") twice";
    for (int k : {e.first, e.second}) {
      EXPECT_TRUE(k != 4 && k != 7 && k != 15 && k != 16 && k != 17 && k != 18) << "kind " << k;
    }
  }
  // The 13 kinds that Sample fills could form 13 * 14 / 2 = 91 unordered pairs, so at least 12 of
  // them have no entry; (9, 9) is one. Adding or removing a table entry means changing this count.
  EXPECT_EQ(seen.size(), 79u);
  EXPECT_EQ(seen.count({9, 9}), 0u);
}

TEST(PairMeasurementTable, EveryEntryGivesTheSameRowsInBothOrders) {
  const PairOptions o = Options();
  // Driving the loop from the table itself means a new entry is tested as soon as it is added,
  // provided Sample and RowCount know its kinds and its measurement.
  for (const PairTableEntry& e : PairMeasurementTable) {
    const PairShapeValues a = Sample(e.first), b = Sample(e.second);
    std::vector<PairRow> forward, backward;
    // This entry exists in the table, yet it must answer false in both orders and add no row. It
    // is handled before the general checks, which demand success.
    if (e.first == 11 && e.second == 12) {
      // An annulus has no angle, so an arc and an annulus show nothing.
      EXPECT_FALSE(ComputePairMeasurements(forward, a, b, o));
      EXPECT_FALSE(ComputePairMeasurements(backward, b, a, o));
      EXPECT_TRUE(forward.empty() && backward.empty());
      continue;
    }
    ASSERT_TRUE(ComputePairMeasurements(forward, a, b, o)) << e.first << ", " << e.second;
    ASSERT_TRUE(ComputePairMeasurements(backward, b, a, o)) << e.second << ", " << e.first;
    // The sizes are asserted, not just expected, because the loop below indexes both vectors with
    // the same i.
    ASSERT_EQ(forward.size(), static_cast<size_t>(RowCount(e.measurement))) << e.first << ", " << e.second;
    ASSERT_EQ(forward.size(), backward.size());
    for (size_t i = 0; i < forward.size(); ++i) {
      EXPECT_EQ(forward[i].caption, backward[i].caption) << e.first << ", " << e.second << " row " << i;
      // Two shapes of one kind are measured in the order they are given.
      if (e.first != e.second) {
        EXPECT_EQ(forward[i].value, backward[i].value) << e.first << ", " << e.second << " row " << i;
      }
      // Any text passes here, "NA" included; the exact values are checked by the tests with
      // hand-computed numbers.
      EXPECT_NE(forward[i].value, "") << e.first << ", " << e.second;
    }
  }
}

TEST(PairMeasurementTable, EveryEntryRefusesWhenAShapeHasNoValues) {
  const PairOptions o = Options();
  for (const PairTableEntry& e : PairMeasurementTable) {
    PairShapeValues empty;
    // The kind is still set, so the table lookup finds its entry and the refusal has to come from
    // the absent values rather than from an unknown pair.
    empty.kind = e.second;
    std::vector<PairRow> rows;
    EXPECT_FALSE(ComputePairMeasurements(rows, Sample(e.first), empty, o)) << e.first << ", " << e.second;
    EXPECT_FALSE(ComputePairMeasurements(rows, empty, Sample(e.first), o)) << e.first << ", " << e.second;
    // These measurements are put together from a distance part and an area part, and a refusal may
    // leave the distance row behind: PartialAreaPairs shows that for two rectangles. The check for
    // empty rows therefore applies only to the others.
    if (e.measurement == M::CenterDistanceAndAreas || e.measurement == M::CircleCircle) continue;
    EXPECT_TRUE(rows.empty()) << "a refused measurement shows no row: " << e.first << ", " << e.second;
  }
}

TEST(PairMeasurements, KindsWithoutEntriesShowNothing) {
  const PairOptions o = Options();
  for (int other : {0, 2, 3, 9, 10, 14}) {
    for (int none : {4, 7, 15, 16, 17, 18}) {
      // The shape keeps the centre of a point and only its kind is changed, so a refusal is due to
      // the kind and not to absent values.
      PairShapeValues text = Sample(0);
      text.kind = none;
      std::vector<PairRow> rows;
      EXPECT_FALSE(ComputePairMeasurements(rows, text, Sample(other), o)) << none << " with " << other;
      EXPECT_FALSE(ComputePairMeasurements(rows, Sample(other), text, o)) << other << " with " << none;
      EXPECT_TRUE(rows.empty());
    }
  }
  std::vector<PairRow> rows;
  // Sample(9) has points, length and angle, so nothing but the absent (9, 9) entry can refuse this
  // pair.
  EXPECT_FALSE(ComputePairMeasurements(rows, Sample(9), Sample(9), o)) << "two vertical-line shapes";
}

// Builds a line with its points and length but without angle or centre, so the angle row has to be
// worked out from the points. The length comes from the ends: (0, 0) to (3, 4) gives 5.
PairShapeValues Line(DPoint a, DPoint b) {
  PairShapeValues v;
  v.kind = 2;
  v.definingPoints = {a, b};
  v.length = std::hypot(a.x - b.x, a.y - b.y);
  return v;
}

// Looks rows up by caption regardless of their order. A later row with the same caption would
// replace an earlier one, and indexing an absent caption yields an empty string, which differs
// from the expected texts and so fails the comparison without a crash.
std::map<std::string, std::string> AsMap(const std::vector<PairRow>& rows) {
  std::map<std::string, std::string> m;
  for (const PairRow& r : rows) m[r.caption] = r.value;
  return m;
}

// One pair of segments with the angle and the crossing as display text, in degrees with two
// decimals. The crossing is "NA" unless the point lies on both segments.
struct LineLineCase {
  const char* what;
  DPoint a0, a1, b0, b1;
  std::string angle, intersection;
};

class PairLineLineTest : public ::testing::TestWithParam<LineLineCase> {};

TEST_P(PairLineLineTest, GivesAngleLengthsAndCrossing) {
  const LineLineCase& k = GetParam();
  // Every direction in which either line may have been drawn.
  for (int flip = 0; flip < 4; ++flip) {
    // Bit 0 of flip swaps the ends of the first line and bit 1 those of the second, so the values
    // 0 to 3 cover the four combinations. Angle and crossing must not depend on the drawing
    // direction.
    PairShapeValues a = flip & 1 ? Line(k.a1, k.a0) : Line(k.a0, k.a1);
    PairShapeValues b = flip & 2 ? Line(k.b1, k.b0) : Line(k.b0, k.b1);
    std::vector<PairRow> rows;
    ASSERT_TRUE(ComputePairMeasurements(rows, a, b, Options(2, 1)));
    auto m = AsMap(rows);
    EXPECT_EQ(m["ids_layerdll_angle"], k.angle) << k.what << " flip " << flip;
    EXPECT_EQ(m["ids_layerdll_intersection"], k.intersection) << k.what << " flip " << flip;
  }
}

// In the second case the lines y = x and y = 20 - x meet at (10, 10). That is an end of the first
// segment, but the second covers only x from 20 to 30, so the crossing is "NA" while the angle is
// still 90. An end shared by both segments does count, as (10, 0) in the fourth case shows.
INSTANTIATE_TEST_SUITE_P(
    Cases, PairLineLineTest,
    ::testing::Values(LineLineCase{"crossing", {0, 0}, {10, 10}, {0, 10}, {10, 0}, "90.00", "(5.00, 5.00)"},
                      LineLineCase{"crossing outside one segment", {0, 0}, {10, 10}, {20, 0}, {30, -10}, "90.00", "NA"},
                      LineLineCase{"parallel", {0, 0}, {10, 0}, {0, 5}, {10, 5}, "0.00", "NA"},
                      LineLineCase{"meeting at an end", {0, 0}, {10, 0}, {10, 0}, {10, 8}, "90.00", "(10.00, 0.00)"},
                      LineLineCase{"vertical against 45 degrees", {0, 0}, {0, 10}, {-5, 5}, {5, -5}, "45.00",
                                   "(0.00, 0.00)"}));

TEST(PairMeasurements, LineLineLengthsAndRatio) {
  std::vector<PairRow> rows;
  // The lengths are 5 and 2, so the ratio row, first length over second, is 5 / 2 = 2.500.
  ASSERT_TRUE(ComputePairMeasurements(rows, Line({0, 0}, {3, 4}), Line({0, 0}, {0, 2}), Options(3)));
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[1].caption, "ids_layerdll_sheet5.1");
  EXPECT_EQ(rows[1].value, "5.000");
  EXPECT_EQ(rows[2].caption, "ids_layerdll_sheet5.2");
  EXPECT_EQ(rows[2].value, "2.000");
  EXPECT_EQ(rows[3].caption, "ids_layerdll_ratio");
  EXPECT_EQ(rows[3].value, "2.500");
  // Without a length on one side the length rows are left out.
  PairShapeValues noLength = Line({0, 0}, {0, 2});
  // With one length gone both length rows and the ratio disappear, 5 - 3 = 2 rows, and the call
  // still succeeds.
  noLength.length.reset();
  rows.clear();
  ASSERT_TRUE(ComputePairMeasurements(rows, Line({0, 0}, {3, 4}), noLength, Options(3)));
  EXPECT_EQ(rows.size(), 2u);
}

TEST(PairMeasurements, ZeroDenominatorsGiveNA) {
  PairShapeValues a = Sample(1), b = Sample(1);
  // The ratio divides the first angle by the second, here 0.5 / 0. The row stays in place with
  // "NA", so the row count is the same as for ordinary angles.
  b.angle = 0.0;
  std::vector<PairRow> rows;
  ASSERT_TRUE(ComputePairMeasurements(rows, a, b, Options()));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2].caption, "ids_layerdll_ratio");
  EXPECT_EQ(rows[2].value, "NA");
  // The ratio of two zero areas, and of a zero-length line.
  PairShapeValues r1 = Sample(3), r2 = Sample(3);
  // Both areas are zero, because 0 / 0 gives NaN whereas a nonzero number over zero gives
  // infinity; the line pair below covers the latter with 5 / 0.
  r1.area = 0.0;
  r2.area = 0.0;
  rows.clear();
  ASSERT_TRUE(ComputePairMeasurements(rows, r1, r2, Options()));
  EXPECT_EQ(AsMap(rows)["ids_layerdll_ratio"], "NA");
  rows.clear();
  ASSERT_TRUE(ComputePairMeasurements(rows, Line({0, 0}, {3, 4}), Line({1, 1}, {1, 1}), Options()));
  EXPECT_EQ(AsMap(rows)["ids_layerdll_ratio"], "NA");
  // A line whose ends coincide has no direction either, so the angle and crossing rows are
  // searched for printed infinities and NaNs along with the ratio.
  for (const PairRow& r : rows) {
    EXPECT_EQ(r.value.find("inf"), std::string::npos) << r.caption;
    EXPECT_EQ(r.value.find("nan"), std::string::npos) << r.caption;
  }
}

// Two shapes with the rows they must give, as caption and value in display order. The row count
// has to match too, so an extra row fails the case.
struct ValueCase {
  const char* what;
  PairShapeValues a, b;
  std::vector<std::pair<std::string, std::string>> rows;  // with Decimal 3
};

// Leaving out the area leaves it unset, which is different from an area of 0: an unset one drops
// the area rows, a zero one makes the ratio "NA".
PairShapeValues Centre(int kind, double x, double y, std::optional<double> area = {}) {
  PairShapeValues v;
  v.kind = kind;
  v.center = DPoint{x, y};
  v.area = area;
  return v;
}
// Takes two points per line and sets neither angle nor length, so the angles expected below can
// only come from the points.
PairShapeValues Lines(int kind, std::vector<DPoint> pts) {
  PairShapeValues v;
  v.kind = kind;
  v.definingPoints = std::move(pts);
  return v;
}
PairShapeValues Centres(double x1, double y1, double x2, double y2) {
  PairShapeValues v;
  v.kind = 13;
  v.twoCenters = std::array<DPoint, 2>{DPoint{x1, y1}, DPoint{x2, y2}};
  return v;
}
PairShapeValues WithAngle(int kind, double a) {
  PairShapeValues v;
  v.kind = kind;
  v.angle = a;
  return v;
}

class PairValueTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(PairValueTest, MatchesHandComputedGeometry) {
  const ValueCase& k = GetParam();
  // The table is searched in both orders; two shapes of one kind keep theirs.
  for (int order = 0; order < (k.a.kind == k.b.kind ? 1 : 2); ++order) {
    std::vector<PairRow> rows;
    ASSERT_TRUE(ComputePairMeasurements(rows, order ? k.b : k.a, order ? k.a : k.b, Options(3, 1))) << k.what;
    ASSERT_EQ(rows.size(), k.rows.size()) << k.what;
    for (size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].caption, k.rows[i].first) << k.what;
      EXPECT_EQ(rows[i].value, k.rows[i].second) << k.what << " " << rows[i].caption;
    }
  }
}

// The lines y = 0 and y = 4, then y = x and y = x + 10. Lines of the two sets meet at 45 degrees.
const std::vector<DPoint> kParallel = {{0, 0}, {10, 0}, {0, 4}, {10, 4}};
const std::vector<DPoint> kDiagonal = {{0, 0}, {10, 10}, {0, 10}, {10, 20}};

// The point (0, 10) lies 10 / sqrt(2) = 7.071 from y = x. With two centres and two parallels the
// rows go centre by centre: (1, 1) is 1 and 3 away from y = 0 and y = 4, then (2, 10) is 10 and 6
// away. Two pairs of circles are matched first to first and second to second: (0, 0) to (3, 4) is
// 5 and (10, 0) to (10, 7) is 7. For parallels against kind 9, the second angle is that between y
// = 0 and the upright line, 90.
INSTANTIATE_TEST_SUITE_P(
    Cases, PairValueTest,
    ::testing::Values(
        ValueCase{"point to point", Centre(0, 0, 0), Centre(0, 3, 4), {{"ids_layerdll_sheet9", "5.000"}}},
        ValueCase{"point to line", Centre(0, 0, 10), Lines(2, {{0, 0}, {10, 10}}),
                  {{"ids_layerdll_sheet9", "7.071"}}},
        ValueCase{"point to vertical line", Centre(0, 7, 100), Lines(2, {{2, 0}, {2, 1}}),
                  {{"ids_layerdll_sheet9", "5.000"}}},
        ValueCase{"point to parallels", Centre(0, 5, 10), Lines(8, kParallel),
                  {{"ids_layerdll_sheet9.1", "10.000"}, {"ids_layerdll_sheet9.2", "6.000"}}},
        ValueCase{"circle to two circles", Centre(10, 0, 0), Centres(3, 4, 0, -2),
                  {{"ids_layerdll_sheet9.1", "5.000"}, {"ids_layerdll_sheet9.2", "2.000"}}},
        ValueCase{"two angles", WithAngle(1, 1.0), WithAngle(11, 0.5),
                  {{"ids_layerdll_angle.1", "57.296"}, {"ids_layerdll_angle.2", "28.648"}, {"ids_layerdll_ratio", "2.000"}}},
        ValueCase{"rectangle and circle", Centre(3, 0, 0, 12.0), Centre(10, 6, 8, 4.0),
                  {{"ids_layerdll_sheet9", "10.000"}, {"ids_layerdll_sheet4.1", "12.000"},
                   {"ids_layerdll_sheet4.2", "4.000"}, {"ids_layerdll_ratio", "3.000"}}},
        ValueCase{"circle and circle", Centre(10, 0, 0, 2.0), Centre(10, 0, 1, 8.0),
                  {{"ids_layerdll_sheet9", "1.000"}, {"ids_layerdll_sheet4.1", "2.000"},
                   {"ids_layerdll_sheet4.2", "8.000"}, {"ids_layerdll_ratio", "0.250"}}},
        ValueCase{"line to ellipse centre", Lines(2, {{0, 0}, {10, 0}}), Centre(5, 3, -9),
                  {{"ids_layerdll_sheet9", "9.000"}}},
        ValueCase{"line and parallels", Lines(2, {{0, 0}, {0, 10}}), Lines(8, kDiagonal),
                  {{"ids_layerdll_angle", "45.000"}}},
        ValueCase{"line and vertical", Lines(2, {{0, 0}, {0, 10}}),
                  Lines(9, {{0, 0}, {10, 10}, {0, 10}, {10, 0}}),
                  {{"ids_layerdll_angle.1", "45.000"}, {"ids_layerdll_angle.2", "45.000"}}},
        ValueCase{"line to two centres", Lines(2, {{0, 0}, {10, 0}}), Centres(1, 2, 3, -4),
                  {{"ids_layerdll_sheet9.1", "2.000"}, {"ids_layerdll_sheet9.2", "4.000"}}},
        ValueCase{"parallels and parallels", Lines(8, kParallel), Lines(8, kDiagonal),
                  {{"ids_layerdll_angle", "45.000"}}},
        ValueCase{"parallels and vertical", Lines(8, kParallel), Lines(9, {{0, 0}, {10, 10}, {0, 0}, {0, 5}}),
                  {{"ids_layerdll_angle.1", "45.000"}, {"ids_layerdll_angle.2", "90.000"}}},
        ValueCase{"parallels to circle", Lines(8, kParallel), Centre(10, 3, 9),
                  {{"ids_layerdll_sheet9.1", "9.000"}, {"ids_layerdll_sheet9.2", "5.000"}}},
        ValueCase{"parallels to two circles", Lines(8, kParallel), Centres(1, 1, 2, 10),
                  {{"ids_layerdll_sheet9.1", "1.000"}, {"ids_layerdll_sheet9.2", "3.000"},
                   {"ids_layerdll_sheet9.3", "10.000"}, {"ids_layerdll_sheet9.4", "6.000"}}},
        ValueCase{"two circles to two parallels", Centres(1, 1, 2, 10), Lines(14, kParallel),
                  {{"ids_layerdll_sheet9.1", "1.000"}, {"ids_layerdll_sheet9.2", "3.000"},
                   {"ids_layerdll_sheet9.3", "10.000"}, {"ids_layerdll_sheet9.4", "6.000"}}},
        ValueCase{"two circles and two circles", Centres(0, 0, 10, 0), Centres(3, 4, 10, 7),
                  {{"ids_layerdll_sheet9.1", "5.000"}, {"ids_layerdll_sheet9.2", "7.000"}}}));

// One 45 degree angle in the three units: 0 gives radians (0.785398), 1 degrees, 2 multiples of pi
// (0.25). With no decimals the radians round to "1".
TEST(PairMeasurements, AngleUnitsAndDecimals) {
  struct Case {
    int decimals, unit;
    std::string value;
  } cases[] = {{0, 0, "1"}, {3, 0, "0.785"}, {6, 0, "0.785398"}, {0, 1, "45"},
               {3, 1, "45.000"}, {6, 1, "45.000000"}, {3, 2, "0.250"}, {6, 2, "0.250000"}};
  for (const Case& c : cases) {
    std::vector<PairRow> rows;
    ASSERT_TRUE(ComputePairMeasurements(rows, Lines(8, kParallel), Lines(14, kDiagonal), Options(c.decimals, c.unit)));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].value, c.value) << c.decimals << " places, unit " << c.unit;
  }
}

// Showing all units gives two angles times three units plus the ratio, 7 rows. The units of the
// first angle come together, pi / 2 as 1.57, 90.00 and 0.50, then those of the second, and the
// ratio stays a single row at the end.
TEST(PairMeasurements, AllAnglesShowsEachUnit) {
  std::vector<PairRow> rows;
  ASSERT_TRUE(ComputePairMeasurements(rows, WithAngle(1, 3.14159265358979323846 / 2), WithAngle(1, 1.0),
                                      Options(2, 1, true)));
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows[0].caption, "ids_layerdll_angle.1 (ids_angle_0)");
  EXPECT_EQ(rows[0].value, "1.57");
  EXPECT_EQ(rows[1].caption, "ids_layerdll_angle.1 (ids_angle_1)");
  EXPECT_EQ(rows[1].value, "90.00");
  EXPECT_EQ(rows[2].caption, "ids_layerdll_angle.1 (ids_angle_2)");
  EXPECT_EQ(rows[2].value, "0.50");
  EXPECT_EQ(rows[3].caption, "ids_layerdll_angle.2 (ids_angle_0)");
  EXPECT_EQ(rows[6].caption, "ids_layerdll_ratio");
  rows.clear();
  // The chosen unit is 0 this time, yet all three units still appear and the degrees row keeps its
  // place as the second.
  ASSERT_TRUE(ComputePairMeasurements(rows, Lines(8, kParallel), Lines(8, kDiagonal), Options(2, 0, true)));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1].caption, "ids_layerdll_angle (ids_angle_1)");
}

TEST(PairMeasurements, PartialAreaPairs) {
  // Centres without areas: the distance row alone; a rectangle pair answers
  // false, a circle pair answers the area part's result.
  PairShapeValues r1 = Centre(3, 0, 0), r2 = Centre(3, 3, 4);
  std::vector<PairRow> rows;
  // A false answer does not mean that no row was added: the distance, 5 for the 3-4-5 triangle, is
  // already in the vector when the absent areas make the call fail.
  EXPECT_FALSE(ComputePairMeasurements(rows, r1, r2, Options()));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].value, "5.00");
  PairShapeValues c1 = Centre(10, 0, 0), c2 = Centre(10, 3, 4);
  // Removing one centre drops the distance, while the two areas still give their rows and the
  // ratio, so a circle pair answers true with three rows.
  c1.center.reset();
  c1.area = 1.0;
  c2.area = 2.0;
  rows.clear();
  EXPECT_TRUE(ComputePairMeasurements(rows, c1, c2, Options()));
  EXPECT_EQ(rows.size(), 3u) << "areas and ratio without a distance";
}

}  // namespace

namespace {

TEST(PairMeasurements, ValueTexts) {
  // The sign is dropped only when the rounded text is zero: -0.0001 at two places becomes "0.00",
  // while -0.5 keeps its minus. NaN and infinity become "NA", and a request for 9 places is cut to
  // 6.
  EXPECT_EQ(FormatPairValue(-0.0001, 2), "0.00") << "no negative zero";
  EXPECT_EQ(FormatPairValue(-0.0, 0), "0");
  EXPECT_EQ(FormatPairValue(-0.5, 2), "-0.50");
  EXPECT_EQ(FormatPairValue(std::nan(""), 2), "NA");
  EXPECT_EQ(FormatPairValue(HUGE_VAL, 2), "NA");
  EXPECT_EQ(FormatPairValue(1.0 / 3.0, 9), "0.333333") << "at most six places";
}

}  // namespace
