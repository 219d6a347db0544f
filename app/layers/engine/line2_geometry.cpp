/*
 * Computes constraints and distances for figures made of two or four lines, stored as consecutive
 * point pairs, so that i ^ 1 is the other end of point i's line. Editing functions move points in
 * place to keep lines parallel or perpendicular; measuring functions work on centre lines or
 * directly on the pairs. Vertical and horizontal lines are handled before a slope is used, because
 * the formulas divide both by the x difference and by the slope itself.
 */
#include "app/layers/engine/line2_geometry.h"
#include "app/layers/engine/plane_geometry.h"

#include <cmath>
#include <limits>

namespace {

DPoint D(POINT p) { return {static_cast<double>(p.x), static_cast<double>(p.y)}; }
bool Vertical(POINT a, POINT b) { return a.x == b.x; }
bool Horizontal(POINT a, POINT b) { return a.y == b.y; }
bool SameD(DPoint a, DPoint b) { return a.x == b.x && a.y == b.y; }
double Slope(POINT a, POINT b) {
  return (static_cast<double>(b.y) - a.y) / (static_cast<double>(b.x) - a.x);
}
// Projection of c onto the line through q with slope k (k neither 0 nor
// infinite): the common step of the parallel constraints.
POINT ProjectOntoSlope(POINT c, POINT q, double k) {
  // The perpendicular through c is y = h - x / k, and m is the x where it meets the line. With c
  // (4,0), q (0,0) and k = 1, h is 4 and m is 2, giving (2,2).
  const double h = c.x / k + c.y;
  const double m = (h - (q.y - q.x * k)) / (1.0 / k + k);
  return {RoundHalfUp(m), RoundHalfUp(h - m / k)};
}
int32_t Clamp32(int64_t v) {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}
POINT HalfSum(POINT a, POINT b) {
  // The sum is formed in 64 bits so it cannot overflow; the division truncates toward zero, so -3
  // becomes -1.
  return {Clamp32((int64_t{a.x} + b.x) / 2), Clamp32((int64_t{a.y} + b.y) / 2)};
}

}  // namespace

int32_t RoundHalfUp(double v) { return RoundCoordinate(v); }

// Positive when r and s lie on the same side of the line a-b, negative when on opposite sides,
// zero when one is on it. Only the sign is meaningful, since the sloped case multiplies vertical
// offsets, not distances. Equal a and b count as a vertical line.
double Line2SideProduct(POINT a, POINT b, POINT r, POINT s) {
  if (a.x != b.x && a.y != b.y) {
    const double k = Slope(a, b);
    auto offset = [&](POINT t) { return t.y - (t.x * k + a.y - a.x * k); };
    return offset(r) * offset(s);
  }
  if (a.x == b.x) return (static_cast<double>(a.x) - r.x) * (static_cast<double>(a.x) - s.x);
  return (static_cast<double>(a.y) - r.y) * (static_cast<double>(a.y) - s.y);
}

POINT ParallelThroughPartner(POINT c, POINT q, POINT r0, POINT r1) {
  // A reference of two equal points also passes this test and is treated as vertical, which keeps
  // Slope from dividing zero by zero.
  if (Vertical(r0, r1)) return {q.x, c.y};
  if (Horizontal(r0, r1)) return {c.x, q.y};
  return ProjectOntoSlope(c, q, Slope(r0, r1));
}

POINT PerpendicularThroughPartner(POINT c, POINT q, POINT r0, POINT r1) {
  if (Vertical(r0, r1)) return {c.x, q.y};
  if (Horizontal(r0, r1)) return {q.x, c.y};
  const double k = Slope(r0, r1);
  const double l = c.y - c.x * k;
  // Meets the line through c along the reference with the perpendicular through q, so c slides
  // parallel to the reference. With slope 1, c (4,0) and q (0,0), l is -4 and m is 2, giving
  // (2,-2).
  const double m = (q.x / k + q.y - l) / (1.0 / k + k);
  return {RoundHalfUp(m), RoundHalfUp(m * k + l)};
}

DPoint FootOnLineF(POINT a, POINT b, POINT p) {
  if (Vertical(a, b)) return {static_cast<double>(a.x), static_cast<double>(p.y)};
  if (Horizontal(a, b)) return {static_cast<double>(p.x), static_cast<double>(a.y)};
  const double e = (static_cast<double>(a.y) - b.y) / (static_cast<double>(a.x) - b.x);
  const double f = p.x / e + p.y;
  const double g = (f - (a.y - a.x * e)) / (1.0 / e + e);
  return {g, f - g / e};
}

POINT FootOnLine(POINT a, POINT b, POINT p) {
  if (Vertical(a, b)) return {a.x, p.y};
  if (Horizontal(a, b)) return {p.x, a.y};
  const DPoint f = FootOnLineF(a, b, p);
  return {RoundHalfUp(f.x), RoundHalfUp(f.y)};
}

double ParallelLineDistance(DPoint a, DPoint a2, DPoint b, DPoint b2) {
  // One exactly vertical line is enough, since rounded end points can leave its partner slightly
  // tilted. A zero-length line would also land here, so the callers reject those first.
  if (a.x == a2.x || b.x == b2.x) return std::fabs(b.x - a.x);
  if (a.y == a2.y || b.y == b2.y) return std::fabs(b.y - a.y);
  const double k = (a.y - a2.y) / (a.x - a2.x);
  const double len = std::hypot(a.x - a2.x, a.y - a2.y);
  // The gap between the x-axis crossings, turned into a perpendicular distance. Lines (0,0)-(3,4)
  // and (5,0)-(8,4) cross 5 apart, and 5 x 4 / 5 = 4.
  return std::fabs(((a.x - a.y / k) - (b.x - b.y / k)) * (a.y - a2.y)) / len;
}

DoubledLine CentreLineDoubled(POINT a0, POINT a1, POINT b0, POINT b1) {
  auto sum = [](POINT u, POINT v) {
    return DPoint{static_cast<double>(int64_t{u.x} + v.x), static_cast<double>(int64_t{u.y} + v.y)};
  };
  // Joins the ends that face each other, even when the lines were drawn in opposite directions.
  // For (0,0)-(10,0) and (10,4)-(0,4) the product is negative, so the sums are (0,4) and (20,4);
  // the direct pairing would give (10,4) twice. The sums stay unhalved to keep half pixels.
  if (Line2SideProduct(a0, b0, a1, b1) >= 0.0) return {sum(a0, b0), sum(a1, b1)};
  return {sum(a0, b1), sum(a1, b0)};
}

bool ParallelPairDistance(const POINT p[4], double& out) {
  // A line of zero length has no direction; out is left untouched.
  if ((p[0].x == p[1].x && p[0].y == p[1].y) || (p[2].x == p[3].x && p[2].y == p[3].y)) return false;
  out = ParallelLineDistance(D(p[0]), D(p[1]), D(p[2]), D(p[3]));
  return true;
}

bool TwoParallelsDistance(const POINT p[8], double& out) {
  for (int i = 0; i < 8; i += 2)
    if (p[i].x == p[i + 1].x && p[i].y == p[i + 1].y) return false;
  const DoubledLine c1 = CentreLineDoubled(p[0], p[1], p[2], p[3]);
  const DoubledLine c2 = CentreLineDoubled(p[4], p[5], p[6], p[7]);
  if (SameD(c1.from, c1.to) || SameD(c2.from, c2.to)) return false;
  // Doubled coordinates double the distance: centre lines at y = 2 and y = 12 are held as 4 and
  // 24, and 20 x 0.5 = 10.
  out = ParallelLineDistance(c1.from, c1.to, c2.from, c2.to) * 0.5;
  return true;
}

// Finds the ends of a segment centred on p2, parallel to p0-p1 and equally long. For (0,0), (6,8)
// and p2 (10,10) they are (13,14) and (7,6).
bool ParallelThroughThird(POINT p0, POINT p1, POINT p2, DPoint& e1, DPoint& e2) {
  const double x0 = p0.x, y0 = p0.y, x1 = p1.x, y1 = p1.y, x2 = p2.x, y2 = p2.y;
  if (std::fabs(x0 - x1) < 1.1920928955078125e-7) {
    // Integer halving drops the odd pixel, so a difference of 5 gives 2. Equal p0 and p1 end up
    // here too and put both ends on p2.
    const double half = static_cast<double>((int64_t{p1.y} - p0.y) / 2);
    e1 = {x2, y2 + half};
    e2 = {x2, y2 - half};
    return true;
  }
  if (p0.y == p1.y) {
    const double half = static_cast<double>((int64_t{p1.x} - p0.x) / 2);
    e1 = {x2 + half, y2};
    e2 = {x2 - half, y2};
    return true;
  }
  const double g = (y1 - y0) / (x1 - x0);
  const double l = y2 - x2 * g;
  const double len2 = (x1 - x0) * (x1 - x0) + (y1 - y0) * (y1 - y0);
  const double m = 2.0 * g * l - 2.0 * x2 - 2.0 * g * y2;
  const double o = g * g + 1.0;
  // Discriminant for the points on y = g * x + l at half the length from p2. Rounding at large
  // coordinates can spoil it, and the negated test below also catches NaN.
  const double disc = m * m - 4.0 * o * (x2 * x2 + l * l - 2.0 * l * y2 + y2 * y2 - len2 / 4.0);
  if (!(disc > 0.0)) return false;
  const double r = std::sqrt(disc);
  const double xa = (r - m) / (2.0 * o), xb = (-r - m) / (2.0 * o);
  e1 = {xa, g * xa + l};
  e2 = {xb, g * xb + l};
  return true;
}

void FitPointToOtherLine(POINT p[4], int c, bool perpendicular) {
  if (c < 0 || c > 3) return;
  // The reference is the line that c is not on: c = 3 uses p[0]-p[1] with p[2] as partner.
  const POINT r0 = c < 2 ? p[2] : p[0];
  const POINT r1 = c < 2 ? p[3] : p[1];
  const POINT q = p[c ^ 1];
  p[c] = perpendicular ? PerpendicularThroughPartner(p[c], q, r0, r1) : ParallelThroughPartner(p[c], q, r0, r1);
}

void KeepParallelToReference(POINT p[8], int k) {
  if (k < 0 || k > 7) return;
  // The first line follows the second; the other three follow the first.
  const POINT r0 = k < 2 ? p[2] : p[0];
  const POINT r1 = k < 2 ? p[3] : p[1];
  p[k] = ParallelThroughPartner(p[k], p[k ^ 1], r0, r1);
}

// Turns the other lines to the direction of the line holding k. On each, the end with k's parity
// moves and the other stays as pivot: k = 5 moves p[1], p[3] and p[7].
void AlignAllToDragged(POINT p[8], int k) {
  if (k < 0 || k > 7) return;
  const int line = k / 2;
  const POINT d0 = p[2 * line], d1 = p[2 * line + 1];
  const bool odd = (k & 1) != 0;
  if (Vertical(d0, d1) || Horizontal(d0, d1)) {
    const bool vertical = Vertical(d0, d1);
    for (int l = 0; l < 4; ++l) {
      POINT& start = p[2 * l];
      POINT& end = p[2 * l + 1];
      if (vertical) {
        if (odd) end.x = start.x; else start.x = end.x;
      } else {
        if (odd) end.y = start.y; else start.y = end.y;
      }
    }
    return;
  }
  const double f = Slope(d0, d1);
  for (int l = 0; l < 4; ++l) {
    if (l == line) continue;
    POINT& start = p[2 * l];
    POINT& end = p[2 * l + 1];
    if (odd) end = ProjectOntoSlope(end, start, f);
    else start = ProjectOntoSlope(start, end, f);
  }
}

namespace {

// The shared rule of the constrained grid edits: p[i] with partner q and the
// reference line r0-r1.
void SetConstrained(POINT& pi, POINT& q, POINT r0, POINT r1, int coordinate, int32_t a, bool perpendicular) {
  // Along an axis, the coordinate both ends must share is written to the partner as well,
  // otherwise the line would tilt; the free coordinate changes pi alone.
  const bool x = coordinate == kCoordinateX;
  if (Vertical(r0, r1)) {
    if (!perpendicular) {
      if (x) q.x = pi.x = a; else pi.y = a;
    } else {
      if (x) pi.x = a; else q.y = pi.y = a;
    }
    return;
  }
  if (Horizontal(r0, r1)) {
    if (!perpendicular) {
      if (x) pi.x = a; else q.y = pi.y = a;
    } else {
      if (x) q.x = pi.x = a; else pi.y = a;
    }
    return;
  }
  double g = Slope(r0, r1);
  if (perpendicular) g = -1.0 / g;
  // On a slope only pi moves, and its other coordinate follows from the line through q. With q
  // (0,0) and a reference slope of 2, y = 10 gives x = 5; perpendicular, x = 10 gives y = -5.
  const double h = q.y - q.x * g;
  if (x) pi = {a, RoundHalfUp(a * g + h)};
  else pi = {RoundHalfUp((a - h) / g), a};
}

}  // namespace

void SetPointCoordinate(POINT p[4], int i, int coordinate, int32_t value, bool perpendicular) {
  if (i < 0 || i > 3) return;
  const POINT r0 = i < 2 ? p[2] : p[0];
  const POINT r1 = i < 2 ? p[3] : p[1];
  SetConstrained(p[i], p[i ^ 1], r0, r1, coordinate, value, perpendicular);
}

void SetParallelCoordinate(POINT p[8], int i, int coordinate, int32_t value) {
  if (i < 0 || i > 7) return;
  const POINT r0 = i < 2 ? p[2] : p[0];
  const POINT r1 = i < 2 ? p[3] : p[1];
  SetConstrained(p[i], p[i ^ 1], r0, r1, coordinate, value, false);
}

DistanceLine ComputeDistanceLine(int subtype, int count, const POINT p[8], POINT slide) {
  DistanceLine dl;
  if (subtype == 0 && count == 4) {
    dl.target0 = p[2];
    dl.target1 = p[3];
    dl.slide0 = p[0];
    dl.slide1 = p[1];
    dl.q = HalfSum(p[0], p[1]);
  } else if (subtype == 3 && count == 8) {
    const DoubledLine c1 = CentreLineDoubled(p[0], p[1], p[2], p[3]);
    const DoubledLine c2 = CentreLineDoubled(p[4], p[5], p[6], p[7]);
    auto half = [](DPoint s) {
      return POINT{Clamp32(static_cast<int64_t>(s.x) / 2), Clamp32(static_cast<int64_t>(s.y) / 2)};
    };
    dl.slide0 = half(c1.from);
    dl.slide1 = half(c1.to);
    dl.target0 = half(c2.from);
    dl.target1 = half(c2.to);
    // Averages the four points in one division, as halving twice could truncate twice.
    dl.q = {Clamp32((int64_t{p[0].x} + p[1].x + p[2].x + p[3].x) / 4),
            Clamp32((int64_t{p[0].y} + p[1].y + p[2].y + p[3].y) / 4)};
  } else {
    return dl;
  }
  dl.result = 1;
  if (slide.x != 0 || slide.y != 0) {
    const POINT s1 = dl.slide0, s2 = dl.slide1;
    if (Vertical(s1, s2)) {
      dl.q.y = Clamp32(int64_t{dl.q.y} + slide.y);
    } else {
      // Only slide.x counts here and y follows the slide line: from (5,2) on (0,0)-(10,5), a slide
      // of 3 gives (8,4). Nothing holds q between the two ends.
      dl.q.x = Clamp32(int64_t{dl.q.x} + slide.x);
      const double t = (static_cast<double>(s2.y) - s1.y) * (static_cast<double>(dl.q.x) - s1.x) /
                       (static_cast<double>(s2.x) - s1.x);
      dl.q.y = Clamp32(int64_t{s1.y} + RoundHalfUp(t));
    }
    dl.result = 2;
  }
  // Computed after the slide so the foot belongs to the final q; it may lie beyond the target's
  // end points.
  dl.foot = FootOnLine(dl.target0, dl.target1, dl.q);
  return dl;
}
