/*
 * Computes crossings, lengths, areas, distances and angles on image points, and rounds or limits
 * coordinates to 32 bits. The functions hold no state and can be called in any order. Degenerate
 * input is caught before a division or a narrowing cast, and integer coordinates are widened
 * before they are subtracted or multiplied.
 */
#include "app/layers/engine/plane_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

bool IntersectLines(DPoint& out, DPoint p1, DPoint p2, DPoint p3, DPoint p4) {
  const double f = (p3.y - p4.y) * (p2.x - p1.x) - (p4.x - p3.x) * (p1.y - p2.y);
  // The negated test also refuses a NaN determinant. For (0,0)-(2,2) and (0,2)-(2,0), f is 8, g is
  // 0 and h is -4, which gives the crossing (1, 1).
  if (!(std::fabs(f) > kGeometryEpsilon)) return false;
  const double g = (p2.y - p1.y) * p1.x - (p2.x - p1.x) * p1.y;
  const double h = (p4.y - p3.y) * p3.x - (p4.x - p3.x) * p3.y;
  const double x = (g * (p4.x - p3.x) - h * (p2.x - p1.x)) / f;
  const double y = (h * (p1.y - p2.y) - g * (p3.y - p4.y)) / f;
  if (!std::isfinite(x) || !std::isfinite(y)) return false;
  out = {x, y};
  return true;
}

bool IsBetweenEnds(DPoint p, DPoint a, DPoint b) {
  if (std::fabs(a.x - b.x) >= kGeometryEpsilon) return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x);
  return std::min(a.y, b.y) <= p.y && p.y <= std::max(a.y, b.y);
}

double PolygonArea(const POINT* points, size_t n) {
  if (n == 0 || !points) return 0.0;
  double sum = 0.0;
  // Sums one trapezoid per edge, the modulo closing the polygon: a 10 by 10 square sums to 200 in
  // absolute value, halved to 100.
  for (size_t i = 0; i < n; ++i) {
    const POINT& a = points[i];
    const POINT& b = points[(i + 1) % n];
    // Doubles: the products of two i32 differences overflow 32 bits.
    sum += (double(a.x) - double(b.x)) * (double(b.y) + double(a.y));
  }
  return 0.5 * std::fabs(sum);
}

double PolylineLength(const POINT* points, size_t n, bool closed) {
  if (n < 2 || !points) return 0.0;
  double total = 0.0;
  for (size_t i = 0; i + 1 < n; ++i)
    total += std::hypot(double(points[i + 1].x) - points[i].x, double(points[i + 1].y) - points[i].y);
  if (closed && n >= 3) total += std::hypot(double(points[0].x) - points[n - 1].x, double(points[0].y) - points[n - 1].y);
  return total;
}

double PointLineDistance(DPoint p, DPoint a, DPoint b) {
  if (std::fabs(a.x - b.x) < kFloatEpsilon) return std::fabs(p.x - a.x);
  if (std::fabs(a.y - b.y) < kFloatEpsilon) return std::fabs(p.y - a.y);
  const double cross = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
  return std::fabs(cross) / std::hypot(b.x - a.x, b.y - a.y);
}

double LineDirectionAngle(DPoint a, DPoint b) {
  if (a.x == b.x) return std::numbers::pi / 2;
  if (a.y == b.y) return 0.0;
  // y points down, so the sign is turned: from (0, 10) to (10, 0) t is 3pi/4 and the result pi/4,
  // the same as with the ends swapped.
  const double t = std::atan2(a.y - b.y, a.x - b.x);
  return t > 0 ? std::numbers::pi - t : -t;
}

namespace {
double HalfTurnDirection(double dy, double dx) {
  double c = std::atan2(dy, dx);
  if (c < 0) c += std::numbers::pi;
  return c;
}
}  // namespace

double AngleBetweenLines(DPoint p0, DPoint p1, DPoint p2, DPoint p3) {
  constexpr double eps = 1.0 / 8388608.0;  // 2^-23
  const double dx1 = p1.x - p0.x, dy1 = p1.y - p0.y;
  const double dx2 = p3.x - p2.x, dy2 = p3.y - p2.y;
  const bool vertical1 = std::fabs(dx1) < eps;
  const bool vertical2 = std::fabs(dx2) < eps;
  // A vertical line has no finite slope, so its angle is taken from the other line's direction in
  // the half turn; a horizontal one gives pi/2 whether its direction is 0 or pi.
  if (vertical1) {
    if (vertical2) return 0.0;
    return std::fabs(std::numbers::pi / 2 - HalfTurnDirection(dy2, dx2));
  }
  if (vertical2) return std::fabs(std::numbers::pi / 2 - HalfTurnDirection(dy1, dx1));
  const double k1 = dy1 / dx1, k2 = dy2 / dx2;
  const double d = k1 * k2 + 1.0;
  // Slopes whose product is -1 are perpendicular, and the quotient below would divide by zero.
  if (std::fabs(d) < eps) return std::numbers::pi / 2;
  return std::atan(std::fabs((k2 - k1) / d));
}

bool ClampOffsetToRect(POINT& d, const RECT& s, const RECT& b) {
  // U: the union of s and b, an empty rectangle adding nothing.
  const bool sEmpty = s.right <= s.left || s.bottom <= s.top;
  const bool bEmpty = b.right <= b.left || b.bottom <= b.top;
  RECT u{};
  if (sEmpty && bEmpty) u = RECT{0, 0, 0, 0};
  else if (sEmpty) u = b;
  else if (bEmpty) u = s;
  else u = RECT{std::min(s.left, b.left), std::min(s.top, b.top), std::max(s.right, b.right), std::max(s.bottom, b.bottom)};
  // 64-bit: the limits are differences of arbitrary i32 coordinates.
  auto clamp = [](int64_t v, int64_t lo, int64_t hi) -> int64_t {
    // std::clamp requires lo <= hi, which an empty s longer than b can break.
    if (v < lo) return lo;
    if (v > hi) return hi;
    return v;
  };
  // With s from 90 to 120 and b from 0 to 100, u spans 0 to 120, so dx may run from -90 to 0.
  const int64_t loX = std::max<int64_t>(int64_t(u.left) - s.left, int64_t(u.left) - s.right);
  const int64_t hiX = std::min<int64_t>(int64_t(u.right) - s.left, int64_t(u.right) - s.right);
  const int64_t loY = std::max<int64_t>(int64_t(u.top) - s.top, int64_t(u.top) - s.bottom);
  const int64_t hiY = std::min<int64_t>(int64_t(u.bottom) - s.top, int64_t(u.bottom) - s.bottom);
  const int64_t dx = clamp(d.x, loX, hiX);
  const int64_t dy = clamp(d.y, loY, hiY);
  auto fit = [](int64_t v) {
    return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
  };
  d.x = fit(dx);
  d.y = fit(dy);
  return d.x != 0 || d.y != 0;
}

int32_t RoundCoordinate(double v) {
  if (std::isnan(v)) return 0;
  // Halves away from zero on both sides: trunc(v + 0.5) alone would move
  // every point left of or above the image one pixel towards it.
  const double r = v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5);
  // Saturates before the cast, which is undefined for a double outside the int32_t range.
  if (r >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (r <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return int32_t(r);
}
