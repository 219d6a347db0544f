/*
 * Turns a short list of points into a chain of neighbouring integer points in one shared buffer.
 * Adjacent repeats are dropped first, and the number of points left picks a single point, a
 * stepped line or a spline. For the spline, a linear system gives the control points, each span
 * becomes a pair of cubics, and root finding locates where the faster coordinate crosses the next
 * integer. All paths add points through one record whose first error stops further additions, and
 * the shared count is set only after a trace without error.
 */
#include "app/process/engine/curve_tracer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace {

// Coefficients and pivots no larger than this are treated as zero, so a cubic falls back to a
// quadratic or linear solution instead of dividing by almost nothing.
constexpr double kTiny = 1e-11;
// Parameter value that stands for "no root on this side of the span".
constexpr double kNoRoot = 2.0;

enum TraceError { kTraceOk = 0, kTraceFull = 1, kTraceUnsolvable = 2 };

TraceBuffer g_trace;

// Halves go up for both signs: 2.5 gives 3 and -2.5 gives -2.
int Round(double v) { return int(std::floor(v + 0.5)); }
int Sign(int v) { return v < 0 ? -1 : 1; }

struct Pair {
  double x;
  double y;
};

// The working record of one trace: where the chain goes and how it ended.
struct SplineTracer {
  CurvePoint* buffer = nullptr;
  size_t capacityBytes = 0;
  CurvePoint* first = nullptr;
  CurvePoint* end = nullptr;
  int count = 0;
  int error = kTraceOk;

  // The first error sticks: every later call returns false and writes nothing. Room is checked
  // before the write, so a full buffer is never overrun.
  bool Append(int x, int y) {
    if (error != kTraceOk) return false;
    if (size_t(count + 1) * sizeof(CurvePoint) > capacityBytes) {
      error = kTraceFull;
      return false;
    }
    *end++ = CurvePoint{x, y};
    ++count;
    return true;
  }
  // Needs at least one point in the chain; both tracers append their start before they ask for it.
  const CurvePoint& Last() const { return end[-1]; }
};

// Two points: steps along the coordinate that changes more, the other one
// following at the line's slope.
void TraceLine(SplineTracer& t, Pair a, Pair b) {
  if (!t.Append(Round(a.x), Round(a.y))) return;
  const double dx = b.x - a.x, dy = b.y - a.y;
  const bool majorX = std::fabs(dx) >= std::fabs(dy);
  const int m0 = Round(majorX ? a.x : a.y), m1 = Round(majorX ? b.x : b.y);
  double minor = majorX ? a.y : a.x;
  // The increment is per unit step of the major coordinate, whichever way it runs, hence the
  // absolute divisor. From (4, 0) to (0, 2) it is 2 / 4 = 0.5 while x steps by -1. The divisor is
  // not zero because the two points differ.
  const double increment = (majorX ? dy : dx) / std::fabs(majorX ? dx : dy);
  const int step = m1 > m0 ? 1 : -1;
  auto point = [majorX](int major, int minorValue) {
    return majorX ? CurvePoint{major, minorValue} : CurvePoint{minorValue, major};
  };
  for (int m = m0; m != m1;) {
    m += step;
    minor += increment;
    const int r = Round(minor);
    const CurvePoint last = t.Last();
    const int lastMinor = majorX ? last.y : last.x;
    const int lastMajor = majorX ? last.x : last.y;
    if (std::abs(r - lastMinor) > 1) {
      const CurvePoint p = point(lastMajor, r - Sign(r - lastMinor));
      if (!t.Append(p.x, p.y)) return;
    }
    const CurvePoint p = point(m, r);
    if (!t.Append(p.x, p.y)) return;
  }
  // Repeated addition can round to a neighbour of the true end, so the exact end point is added
  // when the minor coordinate missed it.
  const int endMinor = Round(majorX ? b.y : b.x);
  if ((majorX ? t.Last().y : t.Last().x) != endMinor) t.Append(Round(b.x), Round(b.y));
}

// Solves the control points D0 .. Dn+1 of the interpolating spline for both
// coordinates: (Di + 4 Di+1 + Di+2) / 6 = Pi, with the first and last span
// made parabolas (D2 - D1 = P1 - P0, Dn - Dn-1 = Pn-1 - Pn-2). Gaussian
// elimination with partial pivoting; at most 66 unknowns.
bool SolveControlPoints(const Pair* p, int n, Pair* d) {
  const int m = n + 2;
  double a[kTraceMaxPoints + 2][kTraceMaxPoints + 2] = {};
  double rx[kTraceMaxPoints + 2] = {}, ry[kTraceMaxPoints + 2] = {};
  // Row 0: -D1 + D2 = P1 - P0.
  a[0][1] = -1;
  a[0][2] = 1;
  rx[0] = p[1].x - p[0].x;
  ry[0] = p[1].y - p[0].y;
  for (int i = 0; i < n; ++i) {
    a[i + 1][i] = 1;
    a[i + 1][i + 1] = 4;
    a[i + 1][i + 2] = 1;
    rx[i + 1] = 6 * p[i].x;
    ry[i + 1] = 6 * p[i].y;
  }
  // Last row: -Dn-1 + Dn = Pn-1 - Pn-2.
  a[m - 1][n - 1] = -1;
  a[m - 1][n] = 1;
  rx[m - 1] = p[n - 1].x - p[n - 2].x;
  ry[m - 1] = p[n - 1].y - p[n - 2].y;

  for (int col = 0; col < m; ++col) {
    // Row 0 has a zero in column 0, so elimination could not even start without a row swap.
    int pivot = col;
    for (int r = col + 1; r < m; ++r)
      if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
    if (std::fabs(a[pivot][col]) < kTiny) return false;
    if (pivot != col) {
      for (int c = 0; c < m; ++c) std::swap(a[pivot][c], a[col][c]);
      std::swap(rx[pivot], rx[col]);
      std::swap(ry[pivot], ry[col]);
    }
    for (int r = col + 1; r < m; ++r) {
      const double f = a[r][col] / a[col][col];
      if (f == 0) continue;
      for (int c = col; c < m; ++c) a[r][c] -= f * a[col][c];
      rx[r] -= f * rx[col];
      ry[r] -= f * ry[col];
    }
  }
  // Back substitution runs from the last row up, because each unknown needs the ones after it.
  for (int r = m - 1; r >= 0; --r) {
    double sx = rx[r], sy = ry[r];
    for (int c = r + 1; c < m; ++c) {
      sx -= a[r][c] * d[c].x;
      sy -= a[r][c] * d[c].y;
    }
    d[r] = Pair{sx / a[r][r], sy / a[r][r]};
  }
  return true;
}

// One coordinate of a span: a0 + a1 t + a2 t^2 + a3 t^3.
struct Cubic {
  double a0, a1, a2, a3;
  double At(double t) const { return a0 + a1 * t + a2 * t * t + a3 * t * t * t; }
  double Slope(double t) const { return a1 + 2 * a2 * t + 3 * a3 * t * t; }
};

// Turns four control values into power form. At t = 0 the cubic gives (d0 + 4 d1 + d2) / 6 and at
// t = 1 (d1 + 4 d2 + d3) / 6, which is the start of the next span, so spans join without a gap.
Cubic SpanCoefficients(double d0, double d1, double d2, double d3) {
  return Cubic{(d0 + 4 * d1 + d2) / 6, (d2 - d0) / 2, (d0 - 2 * d1 + d2) / 2, (3 * (d1 - d2) + d3 - d0) / 6};
}

// Roots in (0, 1) of A t^2 + 2B t + C = 0.
int CutRoots(double A, double B, double C, double* out) {
  int n = 0;
  auto keep = [&](double r) {
    if (r > 0 && r < 1) out[n++] = r;
  };
  if (std::fabs(A) > kTiny) {
    const double d = B * B - A * C;
    if (d >= 0) {
      // Adding two terms of the same sign avoids cancellation; the other root then follows as C /
      // q. For A = 1, B = -0.35, C = 0.1, q is 0.5 and the roots are 0.5 and 0.2. With B and C
      // both zero, C / q is NaN, which fails the range test and is dropped.
      const double q = -(B + (B < 0 ? -1.0 : 1.0) * std::sqrt(d));
      keep(q / A);
      keep(C / q);
    } else if (d > -kTiny) {
      // A discriminant just below zero is taken as rounding noise around a double root.
      keep(-B / A);
    }
  } else if (std::fabs(B) > kTiny) {
    keep(-C / (2 * B));
  }
  return n;
}

// Smallest root of c(t) = v in (after, kNoRoot); kNoRoot when there is none.
// False when the coordinate does not move at all (no equation to solve).
bool NextRoot(const Cubic& c, double v, double after, double* root) {
  double roots[3];
  int n = 0;
  const double e = c.a0 - v;
  if (std::fabs(c.a3) > kTiny) {
    // Dividing by a3 and shifting t by b / 3 removes the square term and leaves u^3 + p u + q = 0.
    // The sign of disc then tells one real root (positive), three (negative) or repeated ones
    // (zero).
    const double b = c.a2 / c.a3, cc = c.a1 / c.a3, d = e / c.a3;
    const double p = cc - b * b / 3;
    const double q = 2 * b * b * b / 27 - b * cc / 3 + d;
    const double shift = -b / 3;
    const double disc = q * q / 4 + p * p * p / 27;
    if (disc > 0) {
      const double s = std::sqrt(disc);
      roots[n++] = std::cbrt(-q / 2 + s) + std::cbrt(-q / 2 - s) + shift;
    } else if (disc < 0) {
      // A negative disc implies a negative p, so the square root is real. The clamp below keeps
      // rounding from pushing the cosine outside the range of acos.
      const double r = std::sqrt(-p / 3);
      const double phi = std::acos(std::clamp(-q / (2 * r * r * r), -1.0, 1.0));
      for (int k = 0; k < 3; ++k) roots[n++] = 2 * r * std::cos(phi / 3 - 2 * std::numbers::pi * k / 3) + shift;
    } else if (p == 0) {
      roots[n++] = shift;
    } else {
      // A simple and a double root: p = -3, q = 2 gives -2 and 1 before the shift.
      roots[n++] = 3 * q / p + shift;
      roots[n++] = -3 * q / (2 * p) + shift;
    }
  } else if (std::fabs(c.a2) > kTiny) {
    const double disc = c.a1 * c.a1 - 4 * c.a2 * e;
    if (disc >= 0) {
      const double s = std::sqrt(disc);
      roots[n++] = (-c.a1 + s) / (2 * c.a2);
      roots[n++] = (-c.a1 - s) / (2 * c.a2);
    }
  } else if (std::fabs(c.a1) > kTiny) {
    roots[n++] = -e / c.a1;
  } else {
    return false;
  }
  // The comparison with after is strict, so the crossing accepted last is not returned again.
  double best = kNoRoot;
  for (int i = 0; i < n; ++i)
    if (roots[i] > after && roots[i] < best) best = roots[i];
  *root = best;
  return true;
}

// Rasterises one span into the chain, one unit of the faster-moving
// coordinate at a time, keeping the chain 8-connected.
void TraceSpan(SplineTracer& t, const Cubic& cx, const Cubic& cy) {
  double cuts[5];
  // Cuts the span where x and y move equally fast, that is where the sum or the difference of
  // their slopes is zero. Between two cuts the faster coordinate stays the same and keeps its
  // direction, so the slopes at the middle of a piece decide for all of it.
  int cutCount = CutRoots(3 * (cx.a3 + cy.a3), cx.a2 + cy.a2, cx.a1 + cy.a1, cuts);
  cutCount += CutRoots(3 * (cy.a3 - cx.a3), cy.a2 - cx.a2, cy.a1 - cx.a1, cuts + cutCount);
  // At most four cuts: a small insertion sort.
  for (int i = 1; i < cutCount; ++i)
    for (int j = i; j > 0 && cuts[j] < cuts[j - 1]; --j) std::swap(cuts[j], cuts[j - 1]);
  cuts[cutCount++] = 1.0;

  // Parameter of the last crossing taken. It carries over from piece to piece, so the search only
  // moves forward along the span.
  double accepted = 0;
  double pieceStart = 0;
  for (int piece = 0; piece < cutCount; ++piece) {
    const double pieceEnd = cuts[piece];
    const double mid = (pieceStart + pieceEnd) / 2;
    const double sx = cx.Slope(mid), sy = cy.Slope(mid);
    const bool stepY = std::fabs(sy) >= std::fabs(sx);
    const int dir = (stepY ? sy : sx) > 0 ? 1 : -1;
    const Cubic& stepping = stepY ? cy : cx;
    const Cubic& other = stepY ? cx : cy;
    for (;;) {
      const CurvePoint last = t.Last();
      const int v = (stepY ? last.y : last.x) + dir;
      double root;
      if (!NextRoot(stepping, v, accepted, &root)) {
        t.error = kTraceUnsolvable;
        return;
      }
      // The crossing belongs to a later piece, or there is none, as kNoRoot lies past every piece
      // end. The next piece goes on from the same last point with its own stepping coordinate.
      if (root > pieceEnd) break;
      const int o = Round(other.At(root));
      const int lastOther = stepY ? last.x : last.y;
      // Fills a sideways jump before the step: from (10, 20) to (12, 21) the point (11, 20) goes
      // in first.
      if (std::abs(o - lastOther) > 1) {
        const int near = o - Sign(o - lastOther);
        if (!(stepY ? t.Append(near, last.y) : t.Append(last.x, near))) return;
      }
      if (!(stepY ? t.Append(o, v) : t.Append(v, o))) return;
      accepted = root;
    }
    pieceStart = pieceEnd;
  }

  // The loop stops at the last integer crossing, which can fall short of the rounded end of the
  // span. The end is added here, with filler points if it is more than one unit away.
  const int ex = Round(cx.At(1.0)), ey = Round(cy.At(1.0));
  CurvePoint last = t.Last();
  if (last.x == ex && last.y == ey) return;
  if (std::abs(ex - last.x) > 1) {
    if (!t.Append(ex - Sign(ex - last.x), last.y)) return;
    last = t.Last();
  }
  if (std::abs(ey - last.y) > 1) {
    if (!t.Append(last.x, ey - Sign(ey - last.y))) return;
  }
  t.Append(ex, ey);
}

// Needs at least three points. Each neighbouring pair of points gets one span, built from four
// consecutive control points.
void TraceSpline(SplineTracer& t, const Pair* p, int n) {
  Pair d[kTraceMaxPoints + 2];
  if (!SolveControlPoints(p, n, d)) {
    t.error = kTraceUnsolvable;
    return;
  }
  for (int k = 0; k <= n - 2; ++k) {
    const Cubic cx = SpanCoefficients(d[k].x, d[k + 1].x, d[k + 2].x, d[k + 3].x);
    const Cubic cy = SpanCoefficients(d[k].y, d[k + 1].y, d[k + 2].y, d[k + 3].y);
    // Only the first span adds its start; later ones continue from the end of the span before.
    if (k == 0 && !t.Append(Round(cx.a0), Round(cy.a0))) return;
    TraceSpan(t, cx, cy);
    if (t.error != kTraceOk) return;
  }
}

}  // namespace

TraceBuffer& CurveTraceBuffer() { return g_trace; }

int TraceCurve(const CurvePoint* points, int count) {
  g_trace.count = 0;
  if (!points || count < 1 || count > kTraceMaxPoints) return 0;

  Pair p[kTraceMaxPoints];
  int n = 0;
  for (int i = 0; i < count; ++i) {
    // Comparing with the previous input is enough, as a skipped point equals the one kept before
    // it. Equal neighbours would give TraceLine a zero divisor. Repeats that are not adjacent
    // stay.
    if (n > 0 && points[i].x == points[i - 1].x && points[i].y == points[i - 1].y) continue;
    p[n++] = Pair{double(points[i].x), double(points[i].y)};
  }

  SplineTracer t;
  t.buffer = g_trace.points;
  t.capacityBytes = sizeof g_trace.points;
  t.first = t.end = t.buffer;
  if (n == 1) t.Append(int(p[0].x), int(p[0].y));
  else if (n == 2) TraceLine(t, p[0], p[1]);
  else TraceSpline(t, p, n);

  if (t.error != kTraceOk) return 0;
  g_trace.count = t.count;
  return 1;
}
