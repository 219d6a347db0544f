#pragma once
// Arithmetic of the two-line shapes (parallels, perpendiculars, the
// perpendicular from a point, and two pairs of parallels) on their integer
// image points p0..p7, line k running from p(2k-2) to p(2k-1). A line is
// vertical when its two x are equal (also when its ends coincide) and
// horizontal when its two y are equal, vertical tested first, so no formula
// divides by zero. Derived points are rounded to the nearest pixel, halves
// away from zero (RoundCoordinate).
#include <cstdint>

#include "app/layers/engine/shape_point.h"
#include "platform/win/win_types.h"

// Product of the signed offsets of r and s from the line through a and b;
// >= 0 when both lie on the same side or on the line.
double Line2SideProduct(POINT a, POINT b, POINT r, POINT s);

// Point c moved so that the line from partner q to it is parallel to the
// reference line r0-r1 (projected perpendicularly onto the parallel through q).
POINT ParallelThroughPartner(POINT c, POINT q, POINT r0, POINT r1);
// Point c slid parallel to r0-r1 so that the line from q to it meets the
// reference line at a right angle.
POINT PerpendicularThroughPartner(POINT c, POINT q, POINT r0, POINT r1);

// Foot of the perpendicular from p onto the line a-b: rounded, and exact.
POINT FootOnLine(POINT a, POINT b, POINT p);
DPoint FootOnLineF(POINT a, POINT b, POINT p);

// Distance between the line through a with direction a->a2 and the parallel
// line through b (b2 gives that line's direction, used for the vertical and
// horizontal tests only).
double ParallelLineDistance(DPoint a, DPoint a2, DPoint b, DPoint b2);

// The centre line of the pair of lines a0-a1 and b0-b1, as the integer sums
// of the paired ends (twice the centre line), pairing the ends so that it
// does not cross.
struct DoubledLine {
  DPoint from;
  DPoint to;
};
DoubledLine CentreLineDoubled(POINT a0, POINT a1, POINT b0, POINT b1);

// Distance in pixels between the centre lines of lines 1-2 and lines 3-4 of
// eight points; false when a line or a centre line has coinciding ends.
bool TwoParallelsDistance(const POINT p[8], double& out);
// Distance in pixels between line 1 and line 2 of a parallel pair; false when
// either line has coinciding ends.
bool ParallelPairDistance(const POINT p[4], double& out);

// The ends of the segment through p2, parallel to p0-p1, as long as it and
// centred on p2; false when it cannot be formed.
bool ParallelThroughThird(POINT p0, POINT p1, POINT p2, DPoint& e1, DPoint& e2);

// Constraint steps on the four points of a parallel (perpendicular = false)
// or four-point perpendicular (true) shape: point c (0..3) is fitted to the
// other line (the reference) through its partner on its own line.
void FitPointToOtherLine(POINT p[4], int c, bool perpendicular);
// Two pairs of parallels: point k is put on the line through its partner
// with the direction of line 2 (k of line 1) or of line 1 (any other k).
void KeepParallelToReference(POINT p[8], int k);
// Two pairs of parallels: every line other than the one of point k turns
// parallel to it.
void AlignAllToDragged(POINT p[8], int k);

// Grid edits that keep the constraint: coordinate id 88 is x, 89 is y.
inline constexpr int kCoordinateX = 88;
inline constexpr int kCoordinateY = 89;
void SetPointCoordinate(POINT p[4], int i, int coordinate, int32_t value, bool perpendicular);
void SetParallelCoordinate(POINT p[8], int i, int coordinate, int32_t value);

// The distance line of a parallel shape (subtype 0, four points) or of two
// pairs of parallels (subtype 3, eight points): from q on the first line (or
// centre line) to its foot on the second; `slide` moves q along the first
// line S. Result 0 (none), 1, or 2 when q slid.
struct DistanceLine {
  int result = 0;
  POINT q{};
  POINT foot{};
  POINT target0{}, target1{};  // the second line T
  POINT slide0{}, slide1{};    // the first line S
};
DistanceLine ComputeDistanceLine(int subtype, int count, const POINT p[8], POINT slide);

// RoundCoordinate: nearest, halves away from zero, limited to the 32-bit
// range (NaN gives 0).
int32_t RoundHalfUp(double v);
