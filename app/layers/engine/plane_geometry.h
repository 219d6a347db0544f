#pragma once
// Plane geometry shared by the shapes and the pairwise measurements. Points
// are doubles in image pixels (y pointing down on the screen).
#include <cstddef>
#include <cstdint>

#include "platform/win/win_types.h"

struct DPoint {
  double x = 0.0;
  double y = 0.0;
};

inline constexpr double kGeometryEpsilon = 2.220446049250313e-16;
inline constexpr double kFloatEpsilon = 1.1920928955078125e-7;

// The crossing of the infinite line through p1, p2 with the one through
// p3, p4; false when they are parallel or the crossing is not finite.
bool IntersectLines(DPoint& out, DPoint p1, DPoint p2, DPoint p3, DPoint p4);

// Whether p lies between the ends a and b along x (ends included, either
// order); along y when a and b share their x.
bool IsBetweenEnds(DPoint p, DPoint a, DPoint b);

// Shoelace area of a closed polygon (absolute value).
double PolygonArea(const POINT* points, size_t n);
// Sum of the segment lengths; closed adds the last-to-first segment from
// three points on. 0 for fewer than two points.
double PolylineLength(const POINT* points, size_t n, bool closed);

// Distance from p to the infinite line through a and b; a line that is
// vertical or horizontal within a float epsilon measures along one axis.
double PointLineDistance(DPoint p, DPoint a, DPoint b);

// Direction of the line a-b in [0, pi), counter-clockwise on the screen.
double LineDirectionAngle(DPoint a, DPoint b);

// The acute angle between line p0-p1 and line p2-p3, in [0, pi/2].
double AngleBetweenLines(DPoint p0, DPoint p1, DPoint p2, DPoint p3);

// Limits the move offset d so that a rectangle s inside the bounds b stays
// inside; one already partly outside may move back in but not further out.
// True when the limited offset is not (0, 0).
bool ClampOffsetToRect(POINT& d, const RECT& s, const RECT& b);

// Rounds a derived coordinate the way every shape does: to the nearest
// integer, halves away from zero (so negative coordinates mirror positive
// ones), saturated to the 32-bit range (NaN gives 0).
int32_t RoundCoordinate(double v);

// A coordinate computed in 64 bits, saturated to the 32-bit range: shapes
// read from files may lie at the ends of the range, where offsets and
// margins in 32 bits would overflow.
inline int32_t SaturateCoordinate(int64_t v) {
  return int32_t(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
}
