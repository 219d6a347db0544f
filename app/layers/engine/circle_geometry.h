#pragma once
// Circle, arc, annulus and angle arithmetic of the measurement shapes, on
// integer image points. Products of coordinates are formed exactly (128-bit)
// so that any 32-bit image coordinate gives the true circle; centres stay
// doubles and are only turned into integers through the saturating helpers.
#include <cstdint>

#include "app/layers/engine/shape_point.h"
#include "platform/win/win_types.h"

// A circle in image pixels.
struct CircleF {
  DPoint centre;
  double radius = 0.0;
};

// The circle through three integer points; false when they are collinear or
// two of them coincide.
bool CircleThroughPoints(CircleF& out, POINT a, POINT b, POINT c);

// Euclidean distance of two integer points (exact differences).
double PointDistance(POINT a, POINT b);

// The arc through p0 (one end), p1 (a point on it) and p2 (the other end) on
// the circle `c`: where it starts and ends when run with increasing angle
// (clockwise on the screen, y pointing down), its start and end angles and
// its span in [0, 2 pi).
struct ArcSpan {
  POINT start{};
  POINT end{};
  double startAngle = 0.0;
  double endAngle = 0.0;
  double span = 0.0;
};
ArcSpan ArcOrientation(const CircleF& c, POINT p0, POINT p1, POINT p2);

// Whether the direction `phi` (radians, atan2 on image axes) lies on the arc.
bool IsAngleOnArc(const ArcSpan& arc, double phi);

// Area of the ring between radii r1 and r2 (either may be the larger).
double AnnulusArea(double r1, double r2);

// The angle at the vertex `b` between the arms b-a and b-c, in [0, pi];
// 0 when two of the points coincide.
double ThreePointAngle(POINT a, POINT b, POINT c);

// Undirected direction of the line through a and b in [0, pi), counter-
// clockwise on the screen.
double InclinationOf(DPoint a, DPoint b);

// trunc(v) limited to the 32-bit range (NaN gives 0): far centres and
// circle boxes never overflow when they become pixels.
int32_t TruncToInt(double v);
