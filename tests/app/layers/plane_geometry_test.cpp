/*
 * Checks the plane geometry helpers against values worked out by hand: crossings, distances,
 * angles, areas and lengths, and the limiting and rounding of pixel coordinates. Each test runs
 * small inputs through one or two functions, with the degenerate ones (equal points, vertical
 * lines, extreme integers, NaN) beside the ordinary ones. The tests share no state, so they can
 * run in any order. Coordinates follow the screen, with y growing downwards, which decides the
 * sign of the angles.
 */
#include "app/layers/engine/plane_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace {

constexpr double kPi = std::numbers::pi;

// The field at matters only when found is true; the cases without a crossing leave it at zero and
// it is not compared.
struct IntersectCase {
  const char* what;
  DPoint p1, p2, p3, p4;
  bool found;
  DPoint at;
};

TEST(PlaneGeometry, IntersectLines) {
  // The lines are unbounded: in the third case y = 0 and x = 5 meet at (5, 0), although the first
  // segment ends at x = 1 and the second begins at y = 1. Whether a crossing lies on a segment is
  // a separate question, answered by IsBetweenEnds.
  const IntersectCase cases[] = {
      {"diagonals of a square", {0, 0}, {2, 2}, {0, 2}, {2, 0}, true, {1, 1}},
      {"vertical and horizontal", {3, -5}, {3, 5}, {-1, 2}, {4, 2}, true, {3, 2}},
      {"crossing outside both segments", {0, 0}, {1, 0}, {5, 1}, {5, 2}, true, {5, 0}},
      {"parallel", {0, 0}, {1, 0}, {0, 1}, {1, 1}, false, {}},
      {"the same line", {0, 0}, {1, 1}, {2, 2}, {3, 3}, false, {}},
      {"a line of two equal points", {1, 1}, {1, 1}, {0, 0}, {4, 0}, false, {}},
  };
  for (const auto& c : cases) {
    // The value -7 is not a crossing in any case, so finding it afterwards shows that a failed
    // call left the output as it was.
    DPoint out{-7, -7};
    EXPECT_EQ(IntersectLines(out, c.p1, c.p2, c.p3, c.p4), c.found) << c.what;
    if (c.found) {
      EXPECT_NEAR(out.x, c.at.x, 1e-12) << c.what;
      EXPECT_NEAR(out.y, c.at.y, 1e-12) << c.what;
    } else {
      EXPECT_EQ(out.x, -7) << c.what << ": no crossing leaves the output alone";
    }
  }
}

TEST(PlaneGeometry, IsBetweenEnds) {
  struct Case {
    DPoint p, a, b;
    bool between;
  } cases[] = {
      {{1, 50}, {0, 0}, {2, 0}, true},    // only x counts for a non-vertical segment
      {{2, 0}, {0, 0}, {2, 0}, true},     // end included
      {{1, 0}, {2, 0}, {0, 0}, true},     // either order
      {{2.5, 0}, {0, 0}, {2, 0}, false},
      {{7, 2}, {1, 0}, {1, 4}, true},     // vertical: y decides
      {{1, 5}, {1, 4}, {1, 0}, false},
      {{1, 4}, {1, 4}, {1, 0}, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsBetweenEnds(c.p, c.a, c.b), c.between) << c.p.x << "," << c.p.y;
}

TEST(PlaneGeometry, PolygonAreaAndPolylineLength) {
  const POINT rect[] = {{0, 0}, {4, 0}, {4, 3}, {0, 3}};
  const POINT triangle[] = {{0, 0}, {3, 0}, {3, 4}};
  // The sides are sqrt(8), 2, sqrt(8) and, when closed, 2 again, which makes the 2 * sqrt(8) + 4
  // expected below.
  const POINT bowTie[] = {{0, 0}, {2, 2}, {2, 0}, {0, 2}};  // self-crossing: the lobes cancel
  const POINT big[] = {{0, 0}, {100000, 0}, {100000, 100000}, {0, 100000}};
  const POINT reversed[] = {{0, 3}, {4, 3}, {4, 0}, {0, 0}};
  EXPECT_DOUBLE_EQ(PolygonArea(rect, 4), 12.0);
  // Reversing the direction of travel flips the sign of the shoelace sum, so the result must be
  // its absolute value.
  EXPECT_DOUBLE_EQ(PolygonArea(reversed, 4), 12.0);
  EXPECT_DOUBLE_EQ(PolygonArea(triangle, 3), 6.0);
  EXPECT_DOUBLE_EQ(PolygonArea(bowTie, 4), 0.0);
  // One product is 100000 * 100000 = 10^10, above the 32-bit limit of about 2.1 * 10^9, so the
  // terms must be widened before they are multiplied.
  EXPECT_DOUBLE_EQ(PolygonArea(big, 4), 1e10);  // beyond 32-bit products
  EXPECT_DOUBLE_EQ(PolygonArea(rect, 0), 0.0);

  EXPECT_DOUBLE_EQ(PolylineLength(triangle, 3, false), 7.0);
  // Closing adds the way back from (3, 4) to (0, 0), which is 5: 3 + 4 + 5 = 12.
  EXPECT_DOUBLE_EQ(PolylineLength(triangle, 3, true), 12.0);
  EXPECT_DOUBLE_EQ(PolylineLength(triangle, 2, true), 3.0);  // two points never close
  EXPECT_DOUBLE_EQ(PolylineLength(triangle, 1, true), 0.0);
  EXPECT_DOUBLE_EQ(PolylineLength(bowTie, 4, true), 4 * std::sqrt(8.0) / 2 + 4.0);
}

TEST(PlaneGeometry, PointLineDistance) {
  struct Case {
    DPoint p, a, b;
    double d;
  } cases[] = {
      {{5, 3}, {2, 0}, {2, 10}, 3.0},             // vertical line: x distance
      {{2, 4}, {0, 1}, {5, 1}, 3.0},              // horizontal line: y distance
      {{0, 4}, {0, 0}, {4, 4}, std::sqrt(8.0)},   // 45 degrees
      {{9, 9}, {0, 0}, {4, 4}, 0.0},              // on the line beyond the segment
      {{0, 40}, {0, 0}, {10, 0}, 40.0},
  };
  for (const auto& c : cases) EXPECT_NEAR(PointLineDistance(c.p, c.a, c.b), c.d, 1e-12);
}

TEST(PlaneGeometry, LineDirectionAngle) {
  struct Case {
    DPoint a, b;
    double angle;
  } cases[] = {
      {{0, 0}, {0, 5}, kPi / 2},      // vertical
      {{0, 3}, {7, 3}, 0.0},          // horizontal
      {{0, 0}, {1, -1}, kPi / 4},     // up and right on the screen
      {{1, -1}, {0, 0}, kPi / 4},     // the same line the other way
      {{0, 0}, {1, 1}, 3 * kPi / 4},  // down and right
      {{0, 0}, {-2, 1}, std::atan(0.5)},
  };
  // The result lies in the half-open range from 0 to pi, so both drawing directions of a line give
  // one angle. From (0, 0) to (-2, 1) runs left and down, the same line as right and up with slope
  // 1/2, hence atan(0.5).
  for (const auto& c : cases) {
    const double v = LineDirectionAngle(c.a, c.b);
    EXPECT_NEAR(v, c.angle, 1e-12);
    EXPECT_GE(v, 0.0);
    EXPECT_LT(v, kPi);
  }
}

// The angle is the smaller one between undirected lines, from 0 to pi / 2: directions 135 degrees
// apart count as 45. Vertical lines have no finite slope and appear as first, second and both
// arguments.
TEST(PlaneGeometry, AngleBetweenLines) {
  struct Case {
    const char* what;
    DPoint p0, p1, p2, p3;
    double angle;
  } cases[] = {
      {"vertical vs 45 degrees", {0, 0}, {0, 5}, {0, 0}, {3, 3}, kPi / 4},
      {"45 degrees vs vertical", {0, 0}, {3, 3}, {0, 0}, {0, 5}, kPi / 4},
      {"both vertical", {0, 0}, {0, 5}, {2, 0}, {2, -5}, 0.0},
      {"parallel", {0, 0}, {4, 1}, {0, 3}, {4, 4}, 0.0},
      {"perpendicular slopes", {0, 0}, {1, 1}, {0, 0}, {1, -1}, kPi / 2},
      {"horizontal vs 45", {0, 0}, {1, 0}, {5, 5}, {6, 6}, kPi / 4},
      {"acute of an obtuse crossing", {0, 0}, {1, 0}, {0, 0}, {-1, 1}, kPi / 4},
      {"vertical vs horizontal", {0, 0}, {0, 1}, {0, 0}, {-3, 0}, kPi / 2},
  };
  for (const auto& c : cases) EXPECT_NEAR(AngleBetweenLines(c.p0, c.p1, c.p2, c.p3), c.angle, 1e-12) << c.what;
}

// The offset is cut to the room left on each side. A shape from 10 to 20 within 0 to 100 can go 10
// left and 80 right, so (200, 200) becomes (80, 80). The answer is false when nothing is left to
// move.
TEST(PlaneGeometry, ClampOffsetToRect) {
  const RECT bounds{0, 0, 100, 100};
  struct Case {
    const char* what;
    RECT s;
    POINT d;
    POINT out;
    bool moved;
  } cases[] = {
      {"inside moves freely", {10, 10, 20, 20}, {5, -5}, {5, -5}, true},
      {"stops at the left edge", {10, 10, 20, 20}, {-50, 0}, {-10, 0}, true},
      {"stops at the bottom right", {10, 10, 20, 20}, {200, 200}, {80, 80}, true},
      {"unnormalized shape the same", {20, 20, 10, 10}, {-50, 0}, {-10, 0}, true},
      {"partly outside cannot go further out", {-10, 10, 20, 20}, {-5, 0}, {0, 0}, false},
      {"partly outside may come back", {-10, 10, 20, 20}, {5, 0}, {5, 0}, true},
      {"zero offset", {10, 10, 20, 20}, {0, 0}, {0, 0}, false},
      {"extreme offsets do not overflow", {10, 10, 20, 20}, {INT32_MIN, INT32_MAX}, {-10, 80}, true},
  };
  for (const auto& c : cases) {
    POINT d = c.d;
    EXPECT_EQ(ClampOffsetToRect(d, c.s, bounds), c.moved) << c.what;
    EXPECT_EQ(d.x, c.out.x) << c.what;
    EXPECT_EQ(d.y, c.out.y) << c.what;
  }
}

TEST(PlaneGeometry, RoundCoordinate) {
  // Nearest pixel, halves away from zero: a point left of or above the image
  // rounds as its mirror image on the other side does.
  const struct {
    double v;
    int32_t rounded;
  } cases[] = {
      {2.5, 3}, {2.49, 2}, {2.6, 3}, {0.4, 0}, {0.5, 1},
      {-2.5, -3}, {-2.49, -2}, {-2.6, -3}, {-0.4, 0}, {-0.5, -1}, {-1.2, -1},
      {1e12, INT32_MAX}, {-1e12, INT32_MIN}, {2147483646.6, INT32_MAX}, {-2147483647.6, INT32_MIN},
  };
  // Values beyond the int32 range stop at its ends instead of wrapping. Near the edge,
  // 2147483646.6 rounds up to exactly INT32_MAX, so rounding must not step past the limit. NaN
  // gives 0.
  for (const auto& c : cases) EXPECT_EQ(RoundCoordinate(c.v), c.rounded) << c.v;
  EXPECT_EQ(RoundCoordinate(std::nan("")), 0);
}

}  // namespace
