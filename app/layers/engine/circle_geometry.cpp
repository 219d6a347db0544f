/*
 * Computes the circles, arcs, distances and angles that the measurement shapes are built from.
 * CircleThroughPoints yields the circle, ArcOrientation puts an arc's ends in order on it, and
 * IsAngleOnArc reads the ArcSpan that results. The functions share no state. Angles come from
 * atan2 on image axes with y pointing down, so a growing angle turns clockwise on the screen.
 */
#include "app/layers/engine/circle_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using i128 = __int128;

constexpr double kPi = 3.14159265358979323846;

i128 Sq(int64_t v) { return static_cast<i128>(v) * v; }

}  // namespace

bool CircleThroughPoints(CircleF& out, POINT a, POINT b, POINT c) {
  // Differences of two i32 need 33 bits, their products 66 and the sums of
  // squares 65: every term below fits a 128-bit integer without rounding.
  const int64_t x21 = int64_t{b.x} - a.x, y21 = int64_t{b.y} - a.y;
  const int64_t x31 = int64_t{c.x} - a.x, y31 = int64_t{c.y} - a.y;
  // Twice the signed triangle area, formed in integers so that the test against zero is exact. It
  // is also the divisor of Cramer's rule for the two equations that put the centre at equal
  // distance from a, b and c.
  const i128 d = static_cast<i128>(x31) * y21 - static_cast<i128>(x21) * y31;
  if (d == 0) return false;
  const i128 s2 = Sq(b.x) + Sq(b.y) - Sq(a.x) - Sq(a.y);
  const i128 s3 = Sq(c.x) + Sq(c.y) - Sq(a.x) - Sq(a.y);
  const i128 nx = s3 * y21 - s2 * y31;
  const i128 ny = s2 * x31 - s3 * x21;
  const long double den = 2.0L * static_cast<long double>(d);
  const long double cx = static_cast<long double>(nx) / den;
  const long double cy = static_cast<long double>(ny) / den;
  const long double dx = static_cast<long double>(a.x) - cx;
  const long double dy = static_cast<long double>(a.y) - cy;
  out.centre = {static_cast<double>(cx), static_cast<double>(cy)};
  out.radius = static_cast<double>(std::sqrt(dx * dx + dy * dy));
  return true;
}

double PointDistance(POINT a, POINT b) {
  const double dx = static_cast<double>(int64_t{a.x} - b.x);
  const double dy = static_cast<double>(int64_t{a.y} - b.y);
  return std::sqrt(dx * dx + dy * dy);
}

ArcSpan ArcOrientation(const CircleF& c, POINT p0, POINT p1, POINT p2) {
  auto angleOf = [&](POINT p) { return std::atan2(p.y - c.centre.y, p.x - c.centre.x); };
  const double t0 = angleOf(p0), t1 = angleOf(p1), t2 = angleOf(p2);
  const bool between = t1 > std::min(t0, t2) && t1 < std::max(t0, t2);
  ArcSpan arc;
  // Going from p0 to p2 with growing angle must pass p1; otherwise the ends are swapped. With t0 =
  // 3, t1 = 3.1 and t2 = -3 the arc crosses the jump of atan2 at pi: it starts at p0 and its span
  // is 2 pi - 3 - 3 = 0.28.
  if ((between && t2 > t0) || (!between && t2 <= t0)) {
    arc.start = p0;
    arc.end = p2;
    arc.startAngle = t0;
    arc.endAngle = t2;
  } else {
    arc.start = p2;
    arc.end = p0;
    arc.startAngle = t2;
    arc.endAngle = t0;
  }
  const double a = arc.startAngle, b = arc.endAngle;
  arc.span = a <= b ? b - a : 2.0 * kPi - a + b;
  if (p0.x == p2.x && p0.y == p2.y) arc.span = 0.0;
  return arc;
}

bool IsAngleOnArc(const ArcSpan& arc, double phi) {
  if (arc.endAngle > arc.startAngle) return phi >= arc.startAngle && phi <= arc.endAngle;
  return phi >= arc.startAngle || phi <= arc.endAngle;
}

double AnnulusArea(double r1, double r2) { return kPi * std::fabs(r1 * r1 - r2 * r2); }

double ThreePointAngle(POINT p1, POINT p2, POINT p3) {
  auto same = [](POINT u, POINT v) { return u.x == v.x && u.y == v.y; };
  if (same(p1, p2) || same(p1, p3) || same(p2, p3)) return 0.0;
  auto sq = [](POINT u, POINT v) {
    const double dx = static_cast<double>(int64_t{u.x} - v.x);
    const double dy = static_cast<double>(int64_t{u.y} - v.y);
    return dx * dx + dy * dy;
  };
  const double a = sq(p1, p2), b = sq(p2, p3), c = sq(p1, p3);
  // Law of cosines with the sign turned, which pi - acos undoes. The clamp keeps rounding on
  // straight arms from pushing acos out of its domain and returning NaN.
  const double m = std::clamp((c - a - b) / (2.0 * std::sqrt(a * b)), -1.0, 1.0);
  return kPi - std::acos(m);
}

double InclinationOf(DPoint a, DPoint b) {
  if (a.x == b.x) return kPi / 2.0;
  if (a.y == b.y) return 0.0;
  const double t = std::atan2(a.y - b.y, a.x - b.x);
  // Both orders of the points give one result: for (0,0) and (1,-1) t is 3 pi/4 or -pi/4, and
  // either becomes pi/4.
  return t > 0.0 ? kPi - t : -t;
}

int32_t TruncToInt(double v) {
  // Casting NaN or an out-of-range double to int32_t is undefined, so these cases are caught
  // before the cast.
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}
