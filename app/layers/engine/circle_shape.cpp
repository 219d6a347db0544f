/*
 * Places, edits, draws, hit-tests, labels, measures and stores the circle measurements: single
 * circles, an arc, a ring and pairs of circles, told apart by subtype. The defining points sit in
 * p and q, and count tells how many of them are in use, including the one that still follows the
 * pointer. Circles are derived from these points on request by GetCircle, GetFirstCircle and
 * GetSecondCircle, whose false result means that too few points are placed or that they lie on a
 * line. Drawing, hit tests, labels and measurements build on those three, so an edit has to change
 * just the points.
 */
#include "app/layers/engine/circle_shape.h"

#include <algorithm>
#include <cmath>

#include "app/layers/engine/angle_shape.h"
#include "app/layers/engine/layer_canvas.h"
#include "app/layers/engine/layer_settings.h"
#include "app/layers/engine/plane_geometry.h"
#include "app/layers/engine/shape_points.h"
#include "platform/win/utf16.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

bool Same(POINT a, POINT b) { return a.x == b.x && a.y == b.y; }
DPoint D(POINT a) { return {double(a.x), double(a.y)}; }
// All four edges count as inside, but an empty rectangle contains nothing, so a label that has not
// been laid out cannot be hit.
bool Contains(const RECT& r, POINT c) {
  return !IsRectEmpty(r) && r.left <= c.x && c.x <= r.right && r.top <= c.y && c.y <= r.bottom;
}
// The range of the placed count of each subtype (0 and 1 have no count).
int32_t MinCount(int32_t st) { return st <= kCircleTwoPoints ? 0 : 2; }
int32_t MaxCount(int32_t st) {
  switch (st) {
    case kCircleCentreRadius:
    case kCircleTwoPoints: return 0;
    case kCircleTwoCentreRadius: return 4;
    case kCircleTwoThreePoints: return 6;
    default: return 3;
  }
}

}  // namespace

Circle::Circle() : Shape(kTypeCircle) {}

Circle::Circle(int32_t st, POINT first) : Shape(kTypeCircle, RECT{first.x, first.y, first.x, first.y}) {
  // The subtype has to be set before MinCount and Defaults are used, since both depend on it. The
  // clamp relies on the subtype constants being consecutive, with these two at the ends.
  subtype = std::clamp(st, kCircleCentreRadius, kCircleTwoThreePoints);
  // Both points start at the click, so p[1] already has a valid place before the pointer first
  // moves. For subtypes with a count this makes count 2: one fixed point and one that follows the
  // pointer.
  p[0] = p[1] = first;
  count = MinCount(subtype);
  const ShapeStyleDefaults& d = Defaults();
  bPen = 1;
  label = d.label;
  logpen = d.logpen;
  // An arc encloses no area and gets no fill; FillPropertyRows and ApplyStyleRow leave the brush
  // out for it as well.
  if (subtype == kCircleArc) {
    bBrush = 0;
  } else {
    bBrush = d.bBrush;
    logbrush = d.logbrush;
  }
}

const ShapeStyleDefaults& Circle::Defaults() const {
  switch (subtype) {
    case kCircleArc: return LayerDefaults.arc;
    case kCircleAnnulus: return LayerDefaults.annulus;
    case kCircleTwoCentreRadius:
    case kCircleTwoThreePoints: return LayerDefaults.twoCircle;
    default: return LayerDefaults.circle;
  }
}

int32_t Circle::GetKind() const {
  switch (subtype) {
    case kCircleArc: return kKindArc;
    case kCircleAnnulus: return kKindAnnulus;
    case kCircleTwoCentreRadius:
    case kCircleTwoThreePoints: return kKindTwoCircles;
    default: return kKindCircle;
  }
}

// ---------------------------------------------------------------------------
// Circles.

bool Circle::GetCircle(CircleF& c) const {
  switch (subtype) {
    case kCircleCentreRadius:
      c = {D(p[0]), PointDistance(p[0], p[1])};
      return true;
    case kCircleTwoPoints:
      // The sums are formed in doubles, so large coordinates cannot overflow and the centre may
      // fall between pixels: (0,0) and (3,0) give centre (1.5, 0) and radius 1.5.
      c = {{(double(p[0].x) + p[1].x) * 0.5, (double(p[0].y) + p[1].y) * 0.5}, PointDistance(p[0], p[1]) * 0.5};
      return true;
    case kCircleThreePoints:
    // Two placed points or three on a line give no circle; callers then fall back to the open
    // polyline or report no value.
    case kCircleArc: return count == 3 && CircleThroughPoints(c, p[0], p[1], p[2]);
    default: return false;
  }
}

bool Circle::GetFirstCircle(CircleF& c) const {
  // The first circle exists as soon as its own points are placed, at count 3 here and at count 2
  // for centre and radius, whatever the state of the second. Other subtypes get false, which also
  // makes GetBothCircles fail for them.
  if (subtype == kCircleTwoThreePoints) return count >= 3 && CircleThroughPoints(c, p[0], p[1], p[2]);
  if (subtype == kCircleTwoCentreRadius && count >= 2) {
    c = {D(p[0]), PointDistance(p[0], p[1])};
    return true;
  }
  return false;
}

bool Circle::GetSecondCircle(CircleF& c) const {
  // The second circle's points follow the first's in the count, hence 6 here and 4 for centre and
  // radius.
  if (subtype == kCircleTwoThreePoints) return count >= 6 && CircleThroughPoints(c, q[0], q[1], q[2]);
  if (subtype == kCircleTwoCentreRadius && count >= 4) {
    c = {D(q[0]), PointDistance(q[0], q[1])};
    return true;
  }
  return false;
}

bool Circle::GetBothCircles(CircleF& c1, CircleF& c2) const { return GetFirstCircle(c1) && GetSecondCircle(c2); }

bool Circle::GetOuterRadius(double& r) const {
  // The radius set by the third point. Nothing orders the two radii, so it can be the smaller one;
  // code that needs inner and outer has to compare them.
  if (subtype != kCircleAnnulus || count < 3) return false;
  r = PointDistance(p[0], p[2]);
  return true;
}

bool Circle::IsComplete() const {
  switch (subtype) {
    case kCircleThreePoints: return count == 3;
    case kCircleTwoCentreRadius: return count == 4;
    case kCircleTwoThreePoints: return count == 6;
    // The remaining subtypes count as complete even during placement, so the getters of arc and
    // annulus check count on their own.
    default: return true;
  }
}

// ---------------------------------------------------------------------------
// Placement.

int32_t Circle::Sequence(POINT* slots[6]) {
  // The slots are in the order of placement, and count - 1 indexes the point that follows the
  // pointer. A centre-and-radius pair leaves p[2] unused, so its third point is q[0]. Slots past
  // the returned number are not set and must not be read.
  if (subtype == kCircleTwoCentreRadius) {
    slots[0] = &p[0];
    slots[1] = &p[1];
    slots[2] = &q[0];
    slots[3] = &q[1];
    return 4;
  }
  for (int i = 0; i < 3; ++i) slots[i] = &p[i];
  if (subtype != kCircleTwoThreePoints) return 3;
  for (int i = 0; i < 3; ++i) slots[3 + i] = &q[i];
  return 6;
}

void Circle::TrackPlacement(POINT pt) {
  POINT* slots[6];
  Sequence(slots);
  POINT* target = nullptr;
  // The two simplest subtypes keep count at 0, so their moving point is p[1] without a look at
  // count.
  if (subtype <= kCircleTwoPoints) target = &p[1];
  else if (count >= 1 && count <= MaxCount(subtype)) target = slots[count - 1];
  // A pointer that stays on the same pixel causes neither a modification nor a redraw notice.
  if (!target || Same(*target, pt)) return;
  MarkModified();
  *target = pt;
  NotifyChanged(kNotifyGeometry);
}

bool Circle::AddPlacementPoint(POINT pt) {
  // These subtypes need no further point: TrackPlacement has already put p[1] under the pointer,
  // and false ends the placement.
  if (subtype <= kCircleTwoPoints) return false;
  POINT* slots[6];
  const int32_t n = Sequence(slots);
  if (count < 1 || count > n) return false;
  MarkModified();
  *slots[count - 1] = pt;
  const bool more = count < MaxCount(subtype);
  // The next point starts on top of the one just fixed and follows the pointer from there. For a
  // pair given by centre and radius, count goes from 2 to 3 to 4 on two clicks; the next click
  // fixes q[1] and returns false.
  if (more) *slots[count++] = pt;
  MarkModified();
  NotifyChanged(kNotifyGeometry);
  return more;
}

// ---------------------------------------------------------------------------
// Handles.

int32_t Circle::GetHandleCount() const {
  CircleF c;
  switch (subtype) {
    case kCircleCentreRadius: return 2;
    case kCircleTwoPoints: return 3;
    // The fourth handle is the centre, which exists just when the three points make a circle.
    case kCircleThreePoints: return GetCircle(c) ? 4 : std::clamp(count, 0, 3);
    case kCircleArc:
    case kCircleAnnulus: return std::clamp(count, 0, 3);
    case kCircleTwoCentreRadius: return std::clamp(count, 0, 4);
    case kCircleTwoThreePoints: {
      // Each circle has three point handles plus its centre, eight in all when both exist. If the
      // first three points lie on a line its centre handle drops out and the numbers of the second
      // circle move down by one.
      const int32_t a = GetFirstCircle(c) ? 4 : std::clamp(count, 0, 3);
      const int32_t b = count >= 6 && GetSecondCircle(c) ? 4 : std::max(count - 3, 0);
      return a + b;
    }
    default: return 0;
  }
}

// Turns a handle number, counted from 1, into a target: 0 to 2 are p[0] to p[2], 3 to 5 are q[0]
// to q[2], 6 is the computed centre of the single or first circle and 7 that of the second.
// GetHandlePos, GetHandleCursor and MoveHandle all go through it, so its numbering has to agree
// with GetHandleCount.
int32_t Circle::HandleTarget(int32_t i) const {
  if (i < 1 || i > GetHandleCount()) return -1;
  CircleF c;
  switch (subtype) {
    case kCircleCentreRadius: return i - 1;
    case kCircleTwoPoints: return i <= 2 ? i - 1 : 6;
    case kCircleThreePoints: return i <= 3 ? i - 1 : 6;
    case kCircleArc:
    case kCircleAnnulus: return i - 1;
    // Handles 3 and 4 jump to targets 3 and 4, because p[2] is not used by this subtype.
    case kCircleTwoCentreRadius: return i == 1 ? 0 : i == 2 ? 1 : i == 3 ? 3 : 4;
    case kCircleTwoThreePoints: {
      const bool first = GetFirstCircle(c);
      const int32_t a = first ? 4 : std::clamp(count, 0, 3);
      if (i <= std::min(a, 3)) return i - 1;
      if (i <= a) return 6;
      const int32_t j = i - a;
      // With a first circle, a is 4: handle 5 gives j = 1 and target 3 (q[0]), handle 8 gives j =
      // 4 and target 7. With the first three points on a line a is 3, and handle 4 already is
      // q[0].
      return j <= 3 ? 3 + j - 1 : 7;
    }
    default: return -1;
  }
}

bool Circle::GetHandlePos(int32_t i, double& x, double& y) const {
  const int32_t t = HandleTarget(i);
  if (t < 0) {
    x = y = -1;
    return false;
  }
  if (t < 6) {
    const POINT pt = t < 3 ? p[t] : q[t - 3];
    x = pt.x;
    y = pt.y;
    return true;
  }
  CircleF c;
  // Targets 6 and 7 are not stored points, so the circle is computed again. Target 6 means the
  // first circle of a pair but the only circle of the other subtypes.
  const bool ok = t == 6 ? (subtype == kCircleTwoThreePoints ? GetFirstCircle(c) : GetCircle(c)) : GetSecondCircle(c);
  if (!ok) return false;
  x = c.centre.x;
  y = c.centre.y;
  return true;
}

int32_t Circle::GetHandleCursor(int32_t i) const {
  const int32_t t = HandleTarget(i);
  // Computed centres and placed points that serve as a centre share one cursor, because MoveHandle
  // drags the circle by either of them instead of reshaping it.
  const bool centre = t >= 6 || (t == 0 && (subtype == kCircleCentreRadius || subtype == kCircleAnnulus ||
                                            subtype == kCircleTwoCentreRadius)) ||
                      (t == 3 && subtype == kCircleTwoCentreRadius);
  return centre ? kCursorCircleCentre : kCursorSizeAll;
}

void Circle::MoveHandle(int32_t i, POINT pt, uint32_t) {
  const int32_t t = HandleTarget(i);
  if (t < 0) return;
  // These flags overlap: target 6 of a three-point pair sets both centreOfOne and centreOfFirst.
  // The part flags therefore have to be tested before the plain Move, or dragging one centre would
  // move both circles.
  const bool centreOfOne = t == 6 || (t == 0 && (subtype == kCircleCentreRadius || subtype == kCircleAnnulus));
  const bool centreOfFirst = (t == 6 && subtype == kCircleTwoThreePoints) || (t == 0 && subtype == kCircleTwoCentreRadius);
  const bool centreOfSecond = t == 7 || (t == 3 && subtype == kCircleTwoCentreRadius);
  if (centreOfOne || centreOfFirst || centreOfSecond) {
    double cx = 0, cy = 0;
    // The offset is taken from the exact centre, which can lie between pixels, to the pointer.
    if (!GetHandlePos(i, cx, cy)) return;
    // Rounded half up on both sides of zero: cutting toward zero would leave
    // a circle dragged left or up one pixel short of the pointer.
    const POINT d{TruncToInt(std::floor(pt.x - cx + 0.5)), TruncToInt(std::floor(pt.y - cy + 0.5))};
    if (centreOfFirst) MoveFirstCircle(d);
    else if (centreOfSecond) MoveSecondCircle(d);
    else Move(d);
    return;
  }
  // A point that is not a centre moves alone and so changes the circle. It is held inside the
  // image; the outline that results may still reach beyond it.
  pt = ClampPointToBounds(pt, ImageBounds());
  POINT& target = t < 3 ? p[t] : q[t - 3];
  if (Same(target, pt)) return;
  MarkModified();
  target = pt;
  MarkModified();
  NotifyChanged(kNotifyGeometry);
}

// ---------------------------------------------------------------------------
// Moving.

int32_t Circle::ConsideredPoints(POINT out[6]) const {
  // Collects the points that limit a move. The first two subtypes have no count and give both
  // their points; the others give just the placed ones, since unplaced slots hold no position that
  // should restrict the shape.
  switch (subtype) {
    case kCircleCentreRadius:
    case kCircleTwoPoints:
      out[0] = p[0];
      out[1] = p[1];
      return 2;
    case kCircleTwoCentreRadius: {
      const POINT seq[4] = {p[0], p[1], q[0], q[1]};
      const int32_t n = std::clamp(count, 0, 4);
      std::copy(seq, seq + n, out);
      return n;
    }
    case kCircleTwoThreePoints: {
      const POINT seq[6] = {p[0], p[1], p[2], q[0], q[1], q[2]};
      const int32_t n = std::clamp(count, 0, 6);
      std::copy(seq, seq + n, out);
      return n;
    }
    default: {
      const int32_t n = std::clamp(count, 0, 3);
      std::copy(p, p + n, out);
      return n;
    }
  }
}

bool Circle::ClampOffset(POINT& d) const {
  // The defining points are what must stay in the image, not the outline: a circle whose centre is
  // near an edge may extend past it.
  POINT pts[6];
  const int32_t n = ConsideredPoints(pts);
  return ClampOffsetToPoints(d, pts, n, ImageBounds());
}

// The one place where whole groups of points are shifted; Move and MovePart clamp the offset
// first, so it is applied here as given. The shape is reported as changed once, after the last
// point has moved.
void Circle::MovePoints(POINT* const* pts, int32_t n, POINT d) {
  MarkModified();
  for (int32_t i = 0; i < n; ++i) *pts[i] = AddOffset(*pts[i], d);
  MarkModified();
  NotifyChanged(kNotifyGeometry);
}

void Circle::Move(POINT d) {
  if (d.x == 0 && d.y == 0) return;
  // ClampOffset may shorten d, so the points below have to use the value it leaves; on false
  // nothing moves.
  if (!ClampOffset(d)) return;
  POINT* pts[6];
  int32_t n = 0;
  switch (subtype) {
    case kCircleCentreRadius:
    case kCircleTwoPoints: n = 2; pts[0] = &p[0]; pts[1] = &p[1]; break;
    case kCircleTwoCentreRadius: n = 4; pts[0] = &p[0]; pts[1] = &p[1]; pts[2] = &q[0]; pts[3] = &q[1]; break;
    case kCircleTwoThreePoints:
      // Both halves of a pair move whatever the count, although just the placed points took part
      // in the clamp.
      n = 6;
      for (int i = 0; i < 3; ++i) pts[i] = &p[i], pts[3 + i] = &q[i];
      break;
    default:
      n = std::clamp(count, 0, 3);
      for (int i = 0; i < n; ++i) pts[i] = &p[i];
      break;
  }
  MovePoints(pts, n, d);
}

void Circle::MoveFirstCircle(POINT d) { MovePart(0, d); }

// Dragging a centre moves one circle. Its own points keep it inside the
// image; limiting it by the other circle's points as well would stop the
// dragged circle short of an edge it never reaches.
void Circle::MoveSecondCircle(POINT d) { MovePart(1, d); }

bool Circle::PartPoints(int32_t part, POINT* out[3], int32_t& n) {
  // Points per circle, which is also where the second circle begins in the count. With three
  // points each and count 5, part 1 has min(5 - 3, 3) = 2 points.
  const int32_t per = subtype == kCircleTwoThreePoints ? 3 : 2;
  if (part == 0) {
    n = std::min(count, per);
    // All three pointers are filled, but just the first n may be used; n is zero or less when
    // nothing of that circle is placed, and the result is then false.
    for (int i = 0; i < 3; ++i) out[i] = &p[i];
  } else if (part == 1) {
    n = std::min(count - per, per);
    for (int i = 0; i < 3; ++i) out[i] = &q[i];
  } else {
    return false;
  }
  return n > 0;
}

void Circle::MovePart(int32_t part, POINT d) {
  // Other subtypes have no separate parts and are left alone; they move through Move.
  if (subtype != kCircleTwoCentreRadius && subtype != kCircleTwoThreePoints) return;
  if (d.x == 0 && d.y == 0) return;
  POINT* pts[3];
  int32_t n = 0;
  if (!PartPoints(part, pts, n)) return;
  POINT all[6], limit[3];
  const int32_t m = ConsideredPoints(all);
  // The clamp gets two sets: the points of the whole shape, and the points of the dragged circle
  // that form the limit.
  for (int32_t i = 0; i < n; ++i) limit[i] = *pts[i];
  if (!ClampOffsetToPoints(d, all, m, limit, n, ImageBounds())) return;
  MovePoints(pts, n, d);
}

void Circle::Offset(int32_t dx, int32_t dy) {
  // All six slots shift whatever the count, so placed and unplaced points stay in one coordinate
  // frame. Unlike Move, nothing is clamped to the image here.
  for (int i = 0; i < 3; ++i) {
    p[i] = SubOffset(p[i], dx, dy);
    q[i] = SubOffset(q[i], dx, dy);
  }
  Shape::Offset(dx, dy);
}

// ---------------------------------------------------------------------------
// Hit tests.

double Circle::RingTolerance() const {
  // The reach in image pixels: 4 pixels at 96 dpi, scaled to the screen and divided by the zoom so
  // that it feels equal at any zoom, or half the pen width if that is more. At 144 dpi and zoom 2
  // it is 6 / 2 = 3; a pen 10 wide raises it to 5.
  return std::max(MulDiv(4, LayerScreenDpi, 96) / Zoom(), double(std::max(0, logpen.lopnWidth.x) / 2));
}

bool Circle::HitRing(const CircleF& c, POINT pt) const {
  // The distance to the outline is how far the point's distance from the centre differs from the
  // radius, inside or outside.
  const double d = std::hypot(pt.x - c.centre.x, pt.y - c.centre.y);
  return std::fabs(d - c.radius) < RingTolerance();
}

bool Circle::HitCircle(const CircleF& c, POINT pt) const {
  // A filled circle is hit anywhere on its disc, edge included; comparing squares saves the root.
  // An unfilled one is hit just near its outline.
  if (bBrush) {
    const double dx = pt.x - c.centre.x, dy = pt.y - c.centre.y;
    return dx * dx + dy * dy <= c.radius * c.radius;
  }
  return HitRing(c, pt);
}

bool Circle::HitPolyline(const POINT* pts, int32_t n, POINT pt) const {
  // Joins neighbouring points without closing the figure; fewer than two points have no segment
  // and give no hit.
  for (int32_t i = 0; i + 1 < n; ++i)
    if (HitTestSegment(pts[i], pts[i + 1], pt)) return true;
  return false;
}

bool Circle::HitTest(POINT pt) const {
  // A point outside the image hits nothing, even where the outline extends past the image edge.
  if (!PointInBounds(pt, ImageBounds())) return false;
  CircleF c, c2;
  switch (subtype) {
    case kCircleCentreRadius:
    case kCircleTwoPoints:
    case kCircleThreePoints:
      if (GetCircle(c)) return HitCircle(c, pt);
      return HitPolyline(p, std::clamp(count, 0, 3), pt);
    case kCircleArc: {
      if (!GetCircle(c)) return HitPolyline(p, std::clamp(count, 0, 3), pt);
      // The cheap ring test comes first; the direction from the centre then decides whether the
      // point is on the drawn part of the circle or on the missing one.
      if (!HitRing(c, pt)) return false;
      const ArcSpan arc = ArcOrientation(c, p[0], p[1], p[2]);
      return IsAngleOnArc(arc, std::atan2(pt.y - c.centre.y, pt.x - c.centre.x));
    }
    case kCircleAnnulus: {
      if (count < 2) return false;
      const double r1 = PointDistance(p[0], p[1]);
      const double d = std::hypot(double(pt.x) - p[0].x, double(pt.y) - p[0].y);
      if (count >= 3) {
        const double r2 = PointDistance(p[0], p[2]);
        // A filled ring is hit between the two radii, edges included, but not in its hole. As
        // either point may be the outer one, the radii are sorted for the test.
        if (bBrush) return std::min(r1, r2) <= d && d <= std::max(r1, r2);
        return HitRing({D(p[0]), r2}, pt) || HitRing({D(p[0]), r1}, pt);
      }
      // With two points placed there is one circle so far, and DrawGdi draws it unfilled, so just
      // its outline responds.
      return HitRing({D(p[0]), r1}, pt);
    }
    case kCircleTwoCentreRadius: {
      const bool has1 = GetFirstCircle(c), has2 = GetSecondCircle(c2);
      if (has1 && HitCircle(c, pt)) return true;
      if (has2 && HitCircle(c2, pt)) return true;
      // The line between the centres belongs to the shape too, but it exists just when both
      // circles do.
      return has1 && has2 && HitTestSegment(p[0], q[0], pt);
    }
    case kCircleTwoThreePoints: {
      const bool has1 = GetFirstCircle(c), has2 = GetSecondCircle(c2);
      // As in DrawGdi, points that do not make a circle are shown as a polyline and are hit along
      // it.
      if (has1 ? HitCircle(c, pt) : HitPolyline(p, std::clamp(count, 0, 3), pt)) return true;
      // Until count reaches 6, the second circle has count - 3 points, or none.
      if (has2 ? HitCircle(c2, pt) : HitPolyline(q, count >= 6 ? 3 : std::max(count - 3, 0), pt)) return true;
      return has1 && has2 && HitTestSegmentF(c.centre, c2.centre, pt);
    }
    default: return false;
  }
}

// Returns the part number that MovePart takes: 0 for the first circle, 1 for the second. Where the
// circles overlap the first one wins. The line between the centres belongs to neither, so a hit on
// it gives -1 although HitTest reports the shape as hit.
int32_t Circle::HitTestPart(POINT pt) const {
  if (subtype != kCircleTwoCentreRadius && subtype != kCircleTwoThreePoints) return -1;
  CircleF c;
  if (GetFirstCircle(c) ? HitCircle(c, pt)
                        : subtype == kCircleTwoThreePoints && HitPolyline(p, std::clamp(count, 0, 3), pt))
    return 0;
  if (GetSecondCircle(c) ? HitCircle(c, pt)
                         : subtype == kCircleTwoThreePoints &&
                               HitPolyline(q, count >= 6 ? 3 : std::max(count - 3, 0), pt))
    return 1;
  return -1;
}

bool Circle::IsInsideRect(const RECT& band) const {
  switch (subtype) {
    case kCircleTwoCentreRadius:
      // A circle is tested once all its points are placed; an unfinished one does not keep the
      // shape out of the band. As with moving, the defining points decide and not the outline.
      if (count >= 2 && !PointsInsideBand(p, 2, band)) return false;
      return count < 4 || PointsInsideBand(q, 2, band);
    case kCircleTwoThreePoints:
      if (count >= 3 && !PointsInsideBand(p, 3, band)) return false;
      return count < 6 || PointsInsideBand(q, 3, band);
    default: {
      POINT pts[6];
      const int32_t n = ConsideredPoints(pts);
      return PointsInsideBand(pts, n, band);
    }
  }
}

// ---------------------------------------------------------------------------
// Drawing.

namespace {

RECT CircleBox(const CircleF& c, double z) {
  // The edges are scaled before they are truncated, so half-pixel centres keep their precision
  // when zoomed: centre 10.5, radius 2.25 and zoom 2 give 16.5 and 25.5, thus 16 and 25.
  // TruncToInt saturates, which keeps the huge circles of nearly straight points from overflowing.
  return RECT{TruncToInt((c.centre.x - c.radius) * z), TruncToInt((c.centre.y - c.radius) * z),
              TruncToInt((c.centre.x + c.radius) * z), TruncToInt((c.centre.y + c.radius) * z)};
}

POINT TruncView(double x, double y, double z) { return {TruncToInt(x * z), TruncToInt(y * z)}; }

}  // namespace

void Circle::DrawGdi(LayerCanvas& dc) {
  // The canvas belongs to the caller, so its pen and brush are kept here and put back at the end.
  const CanvasPen oldPen = dc.Pen();
  const CanvasBrush oldBrush = dc.Brush();
  const CanvasBrush fill = bBrush ? CanvasBrush{true, logbrush.lbColor} : CanvasBrush{false, 0};
  dc.SetPen(CreateZoomedPen());
  dc.SetBrush(fill);
  const double z = Zoom();
  auto polyline = [&](const POINT* pts, int32_t n) {
    if (n < 2) return;
    // Works on a copy, because ToView turns image points into view points and the shape's own
    // points must stay in image pixels.
    std::vector<POINT> v(pts, pts + n);
    for (POINT& e : v) e = ToView(e);
    dc.Polyline(v.data(), v.size());
  };
  CircleF c, c2;
  switch (subtype) {
    case kCircleCentreRadius:
    case kCircleTwoPoints:
    case kCircleThreePoints:
      if (!GetCircle(c)) {
        polyline(p, std::clamp(count, 0, 3));
        break;
      }
      dc.Ellipse(CircleBox(c, z));
      if (subtype == kCircleCentreRadius) {
        // Draws the whole diameter through p[1], whose other end is p[1] mirrored at the centre:
        // centre (10,10) and p[1] (14,10) give a line from (6,10). The doubles keep 2 * p[0] from
        // overflowing.
        dc.Line(TruncView(2.0 * p[0].x - p[1].x, 2.0 * p[0].y - p[1].y, z), TruncView(p[1].x, p[1].y, z));
      } else if (subtype == kCircleTwoPoints) {
        dc.Line(TruncView(p[0].x, p[0].y, z), TruncView(p[1].x, p[1].y, z));
      } else {
        // The diameter through the last placed point, mirrored at the computed centre.
        dc.Line(TruncView(2.0 * c.centre.x - p[2].x, 2.0 * c.centre.y - p[2].y, z), TruncView(p[2].x, p[2].y, z));
      }
      break;
    case kCircleArc:
      if (GetCircle(c)) {
        const ArcSpan arc = ArcOrientation(c, p[0], p[1], p[2]);
        // The ends must come from ArcOrientation and not straight from p[0] and p[2]: run in the
        // wrong order, the canvas would draw the other part of the circle, the one that misses
        // p[1].
        dc.ArcClockwise(CircleBox(c, z), TruncView(arc.start.x, arc.start.y, z), TruncView(arc.end.x, arc.end.y, z));
      } else {
        polyline(p, std::clamp(count, 0, 3));
      }
      break;
    case kCircleAnnulus: {
      if (count < 2) break;
      const CircleF inner{D(p[0]), PointDistance(p[0], p[1])};
      if (count >= 3) {
        const CircleF outer{D(p[0]), PointDistance(p[0], p[2])};
        if (bBrush) {
          const CircleF& big = outer.radius >= inner.radius ? outer : inner;
          const CircleF& small = outer.radius >= inner.radius ? inner : outer;
          // The ring is filled before its outlines are drawn, so the pen stays on top. Equal radii
          // leave no ring to fill.
          if (big.radius > small.radius) dc.FillRing(CircleBox(big, z), CircleBox(small, z));
          // The brush has to be emptied here, otherwise the two ellipses would fill the hole as
          // well.
          dc.SetBrush(CanvasBrush{false, 0});
        }
        dc.Ellipse(CircleBox(outer, z));
        dc.Ellipse(CircleBox(inner, z));
      } else {
        // One radius does not make a ring yet; without this the preview would be a filled disc.
        dc.SetBrush(CanvasBrush{false, 0});
        dc.Ellipse(CircleBox(inner, z));
      }
      break;
    }
    case kCircleTwoCentreRadius:
      if (GetFirstCircle(c)) dc.Ellipse(CircleBox(c, z));
      if (GetSecondCircle(c2)) dc.Ellipse(CircleBox(c2, z));
      // The centre line needs the second centre; before it is placed q0
      // holds no point (a line to the image origin would be drawn).
      if (count >= 3 && !Same(p[0], q[0])) dc.Line(TruncView(p[0].x, p[0].y, z), TruncView(q[0].x, q[0].y, z));
      break;
    case kCircleTwoThreePoints: {
      // The first circle needs three points; until then just the line between the two is shown.
      if (count <= 2) {
        polyline(p, std::clamp(count, 0, 3));
        break;
      }
      const bool has1 = GetFirstCircle(c);
      if (has1) dc.Ellipse(CircleBox(c, z));
      else polyline(p, 3);
      bool has2 = false;
      if (count <= 5) {
        // At count 3 this passes no points and draws nothing; at count 4 one point still makes no
        // line, and at count 5 the first segment appears.
        polyline(q, count - 3);
      } else {
        has2 = GetSecondCircle(c2);
        if (has2) dc.Ellipse(CircleBox(c2, z));
        else polyline(q, 3);
      }
      if (has1 && has2) dc.Line(TruncView(c.centre.x, c.centre.y, z), TruncView(c2.centre.x, c2.centre.y, z));
      break;
    }
    default: break;
  }
  // Restored before the label, so the label does not inherit the pen and fill of the shape.
  dc.SetPen(oldPen);
  dc.SetBrush(oldBrush);
  DrawLabelGdi(dc);
}

// ---------------------------------------------------------------------------
// Labels.

bool Circle::IsMeasureLabelShown() const { return label != kLabelNone && IsComplete(); }
bool Circle::IsLabelShown() const { return IsMeasureLabelShown(); }

int32_t Circle::GetLabelAnchor(POINT& anchor) const {
  POINT a{};
  int32_t code = 6;
  CircleF c, c2;
  switch (subtype) {
    case kCircleCentreRadius:
    case kCircleArc: a = p[0]; break;
    case kCircleTwoPoints:
      // The sum of two 32-bit coordinates can overflow, so it is formed in 64 bits; the mean fits
      // 32 bits again.
      a = {static_cast<int32_t>((int64_t{p[0].x} + p[1].x) / 2), static_cast<int32_t>((int64_t{p[0].y} + p[1].y) / 2)};
      break;
    case kCircleThreePoints:
      if (GetCircle(c)) {
        const double num = ZoomNumerator(), den = ZoomDenominator();
        // The exact centre plus the offset is scaled in one step and truncated once. Cutting the
        // centre to whole pixels first would shift the label by up to a pixel times the zoom.
        anchor = ClampAnchor({TruncToInt((labelOffset.x + c.centre.x) * num / den),
                              TruncToInt((labelOffset.y + c.centre.y) * num / den)});
        // The anchor is already in view coordinates, so this case must not pass through the ToView
        // below.
        return 6;
      }
      // Points on a line have no centre; their mean is used in its place.
      a = {static_cast<int32_t>((int64_t{p[0].x} + p[1].x + p[2].x) / 3),
           static_cast<int32_t>((int64_t{p[0].y} + p[1].y + p[2].y) / 3)};
      break;
    case kCircleAnnulus: a = p[0]; code = 3; break;
    case kCircleTwoCentreRadius:
      // The label describes both circles, so it has no place before the second is finished; the
      // anchor is then left as it was.
      if (count < 4) return kPlaceNone;
      a = {TruncToInt((double(p[0].x) + q[0].x) * 0.5), TruncToInt((double(p[0].y) + q[0].y) * 0.5)};
      code = 9;
      break;
    case kCircleTwoThreePoints:
      if (count != 6 || !GetBothCircles(c, c2)) return kPlaceNone;
      a = {TruncToInt((c.centre.x + c2.centre.x) * 0.5), TruncToInt((c.centre.y + c2.centre.y) * 0.5)};
      code = 9;
      break;
    default: return kPlaceNone;
  }
  // labelOffset is added in image pixels before zooming, so the label keeps its place relative to
  // the shape when the zoom changes.
  anchor = ClampAnchor(ToView(AddOffset(a, labelOffset)));
  return code;
}

bool Circle::GetMeasureLabelText(std::u16string& text) const {
  text.clear();
  std::string v;
  bool area = false;
  switch (subtype) {
    case kCircleCentreRadius:
    case kCircleTwoPoints:
    case kCircleThreePoints:
      if (label == kLabelDiameter) {
        if (!FormatDiameter(v)) return false;
      } else if (label == kLabelRadius) {
        if (!FormatRadius(v)) return false;
      } else if (label == kLabelPerimeter) {
        if (!FormatLength(v)) return false;
      } else {
        // A label type that is not diameter, radius or perimeter falls through to the area. The
        // flag is remembered because an area takes a different unit below.
        if (!FormatArea(v)) return false;
        area = true;
      }
      break;
    case kCircleArc:
      if (!FormatLength(v)) return false;
      break;
    case kCircleTwoCentreRadius:
    case kCircleTwoThreePoints: {
      double d;
      // A pair shows the distance between its centres, whatever label type is set, as long as both
      // circles exist.
      if (!GetDistance(&d)) return false;
      v = KeptNumberText(NumberForm::kValue, d);
      break;
    }
    // The annulus has no single value: its two labels come from LayoutPartLabelsGdi.
    default: return false;
  }
  text = WideFromUtf8(v);
  if (LayerDefaults.drawSizeUnit) {
    if (area) AppendAreaUnit(text, IsShapeCalibrated(*this));
    else AppendLengthUnit(text, IsShapeCalibrated(*this));
  }
  return true;
}

void Circle::ResetPartLabels() {
  // Empty rectangles switch the part labels off for HitTestLabel and MoveLabel until the next
  // measuring pass fills them.
  partRect[0] = RECT{};
  partRect[1] = RECT{};
}

// Handles the two labels of an annulus, one per circle. With measureOnly it stores each label's
// rectangle for hit tests and dragging; without it the texts are drawn. Both modes share the
// anchor and the text, so the stored rectangle fits what is drawn.
void Circle::LayoutPartLabelsGdi(LayerCanvas& dc, bool measureOnly) {
  if (subtype != kCircleAnnulus || label == kLabelNone) return;
  const CanvasPen oldPen = dc.Pen();
  dc.SetPen(CanvasPen{PS_SOLID, 0, LayerDefaults.labelColor});
  const double s = CalibrationScale(*this);
  const double z = Zoom();
  const POINT sc = ScrollOffset();
  const bool calibrated = IsShapeCalibrated(*this);
  for (int part = 0; part < 2; ++part) {
    // The first label needs p[1], so count 2, and the second needs p[2], so count 3.
    if (count < part + 2) break;
    const POINT end = part == 0 ? p[1] : p[2];
    // Both labels hang on the common centre, each with its own offset in image pixels, which is
    // what MoveLabel changes.
    const POINT a = ClampAnchor(ToView(AddOffset(partOffset[part], p[0])));
    // The leader runs from the centre (radius) or across the whole circle.
    if (label == kLabelRadius) dc.Line(TruncView(p[0].x, p[0].y, z), TruncView(end.x, end.y, z));
    else dc.Line(TruncView(2.0 * p[0].x - end.x, 2.0 * p[0].y - end.y, z), TruncView(end.x, end.y, z));
    const double e = PointDistance(p[0], end);
    double v;
    bool area = false;
    switch (label) {
      // Lengths are divided by the scale once and areas by its square. With e = 10 and scale 2 the
      // radius is 5, the diameter 10 and the area 100 pi / 4 = 78.5.
      case kLabelPerimeter: v = 2 * kPi * e / s; break;
      case kLabelRadius: v = e / s; break;
      case kLabelArea: v = kPi * e * e / (s * s); area = true; break;
      default: v = 2 * e / s; break;
    }
    std::u16string text = WideFromUtf8(KeptNumberText(NumberForm::kValue, v));
    if (LayerDefaults.drawSizeUnit) {
      if (area) AppendAreaUnit(text, calibrated);
      else AppendLengthUnit(text, calibrated);
    }
    if (measureOnly) {
      SIZE size{};
      if (!dc.MeasureText(text, size)) {
        // A label that could not be measured must not keep its old rectangle, or it could still be
        // hit at a place where it no longer is.
        partRect[part] = RECT{};
        continue;
      }
      const int32_t hw = size.cx / 2;
      // The first label lies above its anchor and the second below, so that they do not cover each
      // other while their offsets are equal.
      const RECT r = part == 0 ? RECT{a.x - hw, a.y - size.cy, a.x + hw, a.y} : RECT{a.x - hw, a.y, a.x + hw, a.y + size.cy};
      // The scroll offset is added so that the rectangle is in the coordinates of the client point
      // that HitTestLabel compares with it.
      partRect[part] = RECT{r.left + sc.x, r.top + sc.y, r.right + sc.x, r.bottom + sc.y};
    } else {
      DrawLabelText(dc, text, a, part == 0 ? 6 : 3);
    }
  }
  dc.SetPen(oldPen);
}

bool Circle::HitTestLabel(POINT client, int32_t& part) const {
  // Part labels are tested before the common one and reported as 1 and 2, one more than their
  // index in partRect, as MoveLabel expects.
  if (Contains(partRect[0], client)) {
    part = 1;
    return true;
  }
  if (Contains(partRect[1], client)) {
    part = 2;
    return true;
  }
  // An annulus has no measured value in its common label, so without the name there is nothing
  // left that could be hit.
  if (subtype == kCircleAnnulus && !LayerDefaults.labelName) return false;
  return Shape::HitTestLabel(client, part);
}

void Circle::MoveLabel(POINT d, int32_t part) {
  // Part 0 is the common label, whose offset the base class keeps.
  if (part == 0) {
    Shape::MoveLabel(d, part);
    return;
  }
  if (part != 1 && part != 2) return;
  const RECT& r = partRect[part - 1];
  // Without a measured rectangle the label is not on show and cannot be held inside the image, so
  // it stays where it is.
  if (IsRectEmpty(r)) return;
  const RECT ib = ImageBounds();
  const POINT sc = ScrollOffset();
  // The image edges are zoomed and scrolled into the coordinates of partRect, since the clamp
  // compares the two rectangles.
  const RECT bounds{ToView(ib.left) + sc.x, ToView(ib.top) + sc.y, ToView(ib.right) + sc.x, ToView(ib.bottom) + sc.y};
  if (!ClampOffsetToRect(d, r, bounds)) return;
  MarkModified();
  partOffset[part - 1] = AddOffset(partOffset[part - 1], d);
  MarkModified();
}

// ---------------------------------------------------------------------------
// Measurements.

bool Circle::GetCenter(double* out) const {
  // Coordinates in image pixels are divided by the calibration scale, as in the getters that
  // follow.
  const double s = CalibrationScale(*this);
  CircleF c;
  if (subtype == kCircleAnnulus) {
    out[0] = p[0].x / s;
    out[1] = p[0].y / s;
    return true;
  }
  // Pairs of circles fail here, since GetCircle knows one circle only; their centres come from
  // GetTwoCenters.
  if (!GetCircle(c)) return false;
  out[0] = c.centre.x / s;
  out[1] = c.centre.y / s;
  return true;
}

bool Circle::GetTwoCenters(double* out) const {
  CircleF c1, c2;
  if (!GetBothCircles(c1, c2)) return false;
  const double s = CalibrationScale(*this);
  // The caller provides room for four doubles: x and y of the first centre, then of the second.
  out[0] = c1.centre.x / s;
  out[1] = c1.centre.y / s;
  out[2] = c2.centre.x / s;
  out[3] = c2.centre.y / s;
  return true;
}

bool Circle::GetRadius(double* out) const {
  const double s = CalibrationScale(*this);
  CircleF c;
  if (subtype == kCircleAnnulus) {
    if (count < 2) return false;
    // For an annulus this is the circle through p[1], placed first, which need not be the inner
    // one.
    out[0] = PointDistance(p[0], p[1]) / s;
    return true;
  }
  if (!GetCircle(c)) return false;
  out[0] = c.radius / s;
  return true;
}

bool Circle::GetRadii(double* out) const {
  const double s = CalibrationScale(*this);
  if (subtype == kCircleAnnulus) {
    if (count < 3) return false;
    // The radii are given in the order of placement and not by size, which keeps them in line with
    // GetLength and GetSecondLength.
    out[0] = PointDistance(p[0], p[1]) / s;
    out[1] = PointDistance(p[0], p[2]) / s;
    return true;
  }
  CircleF c1, c2;
  if (!GetBothCircles(c1, c2)) return false;
  out[0] = c1.radius / s;
  out[1] = c2.radius / s;
  return true;
}

bool Circle::GetArea(double* out) const {
  const double s = CalibrationScale(*this);
  if (subtype == kCircleAnnulus) {
    if (count < 3) return false;
    // An area scales with the square of the calibration: radii 3 and 5 at scale 2 give 16 pi / 4 =
    // 12.57.
    out[0] = AnnulusArea(PointDistance(p[0], p[1]), PointDistance(p[0], p[2])) / (s * s);
    return true;
  }
  CircleF c;
  // An arc has a circle but encloses no area, so it is refused explicitly.
  if (subtype == kCircleArc || !GetCircle(c)) return false;
  out[0] = kPi * c.radius * c.radius / (s * s);
  return true;
}

bool Circle::GetTwoAreas(double* out) const {
  CircleF c1, c2;
  if (!GetBothCircles(c1, c2)) return false;
  const double s = CalibrationScale(*this);
  out[0] = kPi * c1.radius * c1.radius / (s * s);
  out[1] = kPi * c2.radius * c2.radius / (s * s);
  return true;
}

bool Circle::GetLength(double* out) const {
  const double s = CalibrationScale(*this);
  CircleF c;
  switch (subtype) {
    case kCircleArc:
      if (!GetCircle(c)) return false;
      // Arc length is radius times span in radians: radius 10, scale 2 and a quarter turn give 5 *
      // 1.571 = 7.85.
      out[0] = c.radius / s * ArcOrientation(c, p[0], p[1], p[2]).span;
      return true;
    case kCircleAnnulus:
      if (count < 2) return false;
      out[0] = 2 * kPi * PointDistance(p[0], p[1]) / s;
      return true;
    case kCircleTwoCentreRadius:
    case kCircleTwoThreePoints:
      // For a pair this is the circumference of the first circle and is available before the
      // second is placed; GetSecondLength gives the other.
      if (!GetFirstCircle(c)) return false;
      out[0] = 2 * kPi * c.radius / s;
      return true;
    default:
      if (!GetCircle(c)) return false;
      out[0] = 2 * kPi * c.radius / s;
      return true;
  }
}

bool Circle::GetSecondLength(double* out) const {
  const double s = CalibrationScale(*this);
  CircleF c;
  if (subtype == kCircleAnnulus) {
    if (count < 3) return false;
    out[0] = 2 * kPi * PointDistance(p[0], p[2]) / s;
    return true;
  }
  // Single circles and arcs have no second circle and end here with false.
  if (!GetSecondCircle(c)) return false;
  out[0] = 2 * kPi * c.radius / s;
  return true;
}

bool Circle::GetAngle(double* out) const {
  CircleF c, c2;
  if (subtype == kCircleArc) {
    if (!GetCircle(c)) return false;
    // The opening of the arc in radians. A pair instead gives the direction of the line between
    // its centres, in [0, pi) and independent of the order of the circles.
    out[0] = ArcOrientation(c, p[0], p[1], p[2]).span;
    return true;
  }
  if (!GetBothCircles(c, c2)) return false;
  out[0] = InclinationOf(c.centre, c2.centre);
  return true;
}

bool Circle::GetStartPoint(double* out) const {
  const double s = CalibrationScale(*this);
  CircleF c;
  if (subtype == kCircleArc) {
    if (!GetCircle(c)) return false;
    // The start in clockwise order on the screen, which can be p[2] as well as p[0], depending on
    // the side on which p[1] lies.
    const POINT a = ArcOrientation(c, p[0], p[1], p[2]).start;
    out[0] = a.x / s;
    out[1] = a.y / s;
    return true;
  }
  // A pair reports the centre of its first circle as start and, in GetEndPoint, that of the second
  // as end, so the two describe the line between the centres.
  if (!GetFirstCircle(c)) return false;
  out[0] = c.centre.x / s;
  out[1] = c.centre.y / s;
  return true;
}

bool Circle::GetEndPoint(double* out) const {
  const double s = CalibrationScale(*this);
  CircleF c;
  if (subtype == kCircleArc) {
    if (!GetCircle(c)) return false;
    const POINT a = ArcOrientation(c, p[0], p[1], p[2]).end;
    out[0] = a.x / s;
    out[1] = a.y / s;
    return true;
  }
  if (!GetSecondCircle(c)) return false;
  out[0] = c.centre.x / s;
  out[1] = c.centre.y / s;
  return true;
}

bool Circle::GetDistance(double* out) const {
  CircleF c1, c2;
  if (!GetBothCircles(c1, c2)) return false;
  const double s = CalibrationScale(*this);
  out[0] = std::hypot((c1.centre.x - c2.centre.x) / s, (c1.centre.y - c2.centre.y) / s);
  return true;
}

// ---------------------------------------------------------------------------
// Property rows.

namespace {
std::string Indexed(const char* key, int n) { return LayerText(key) + "." + std::to_string(n); }
}  // namespace

bool Circle::FillPropertyRows(PropertyRows& rows) {
  const ShapeStyleDefaults& d = Defaults();
  if (rows.request & kRowsStyle) {
    AddNameRow(rows);
    rows.style.push_back(StyleRow{kRowLabelType, GetKind(), label, 0, {}, {}});
    AddPenRows(rows, d.logpen.lopnColor);
    // No brush rows for an arc; ApplyStyleRow refuses them in the same way.
    if (subtype != kCircleArc) AddBrushRows(rows, d.logbrush.lbColor);
  }
  if (rows.request & kRowsGeometry) {
    switch (subtype) {
      case kCircleCentreRadius:
        AddGeometryPointRow(rows, LayerText("ids_layerdll_center"), p[0]);
        AddGeometryPointRow(rows, LayerText("ids_layerdll_point"), p[1]);
        break;
      case kCircleTwoPoints:
        for (int i = 0; i < 2; ++i) AddGeometryPointRow(rows, NumberedCaption("ids_layerdll_pointname", i + 1), p[i]);
        break;
      case kCircleAnnulus:
        if (count >= 1) AddGeometryPointRow(rows, LayerText("ids_layerdll_center"), p[0]);
        // The centre has a caption of its own, so the numbering starts with 1 at p[1].
        for (int i = 1; i < std::min(count, 3); ++i)
          AddGeometryPointRow(rows, NumberedCaption("ids_layerdll_pointname", i), p[i]);
        break;
      default:
        // The rows must come in the order of RowPoint, because ApplyGeometryRow finds the edited
        // point by its row index. The clamped count stays within what RowPoint accepts, so the
        // pointer is not null here.
        for (int32_t i = 0; i < std::clamp(count, 0, MaxCount(subtype)); ++i)
          AddGeometryPointRow(rows, NumberedCaption("ids_layerdll_pointname", i + 1), *RowPoint(i));
        break;
    }
  }
  if (rows.request & kRowsCalc) {
    // Relies on the order of the subtype constants: the three single circles come before the arc.
    if (subtype <= kCircleThreePoints || subtype == kCircleAnnulus) {
      AddCenterRow(rows, LayerText("ids_layerdll_center"));
      AddDiameterRow(rows);
      AddLengthRow(rows, LayerText("ids_layerdll_perimeter"));
      AddAreaRow(rows);
    } else if (subtype == kCircleArc) {
      AddCenterRow(rows, LayerText("ids_layerdll_center"));
      AddDiameterRow(rows);
      AddLengthRow(rows, LayerText("ids_layerdll_arclength"));
      AddAngleRows(rows);
    } else {
      std::string t;
      AddCalcRow(rows, Indexed("ids_layerdll_center", 1), FormatStartPoint(t) ? t : "NA");
      AddCalcRow(rows, Indexed("ids_layerdll_center", 2), FormatEndPoint(t) ? t : "NA");
      double r[2], l;
      // r is filled just when this succeeds, so each use below is guarded by the flag; the same
      // goes for areas and a.
      const bool radii = GetRadii(r);
      AddCalcRow(rows, Indexed("ids_layerdll_sheet3", 1), radii ? FormatValueText(2 * r[0]) : "NA");
      AddCalcRow(rows, Indexed("ids_layerdll_sheet3", 2), radii ? FormatValueText(2 * r[1]) : "NA");
      AddCalcRow(rows, Indexed("ids_layerdll_perimeter", 1), GetLength(&l) ? FormatValueText(l) : "NA");
      AddCalcRow(rows, Indexed("ids_layerdll_perimeter", 2), GetSecondLength(&l) ? FormatValueText(l) : "NA");
      double a[2];
      const bool areas = GetTwoAreas(a);
      AddCalcRow(rows, Indexed("ids_layerdll_sheet4", 1), areas ? FormatValueText(a[0]) : "NA");
      AddCalcRow(rows, Indexed("ids_layerdll_sheet4", 2), areas ? FormatValueText(a[1]) : "NA");
      AddDistanceRow(rows);
      CircleF c1, c2;
      if (subtype == kCircleTwoThreePoints) {
        // Three placed points may still lie on a line, so the circles are checked here rather than
        // the count. Slope and angle then show NA.
        if (GetBothCircles(c1, c2)) {
          AddSlopeRowF(rows, c1.centre.x - c2.centre.x, c1.centre.y - c2.centre.y);
          AddAngleRows(rows);
        } else {
          AddCalcRow(rows, LayerText("ids_layerdll_slope"), "NA");
          AddCalcRow(rows, LayerText("ids_layerdll_angle"), "NA");
        }
      } else if (count == 4) {
        AddSlopeRow(rows, double(p[0].x) - q[0].x, double(p[0].y) - q[0].y);
        AddAngleRows(rows);
      }
    }
  }
  return true;
}

// Gives the stored point behind a geometry row, or null for an index that has no placed point. Row
// indices skip the unused p[2] of a centre-and-radius pair: row 2 is q[0].
POINT* Circle::RowPoint(int32_t i) {
  if (i < 0) return nullptr;
  switch (subtype) {
    case kCircleCentreRadius:
    case kCircleTwoPoints: return i <= 1 ? &p[i] : nullptr;
    case kCircleTwoCentreRadius:
      if (i >= std::min(count, 4)) return nullptr;
      return i < 2 ? &p[i] : &q[i - 2];
    case kCircleTwoThreePoints:
      if (i >= std::min(count, 6)) return nullptr;
      return i < 3 ? &p[i] : &q[i - 3];
    default: return i < std::min(count, 3) ? &p[i] : nullptr;
  }
}

bool Circle::ApplyGeometryRow(int32_t index, const GeometryRow& row, int32_t coordinateId) {
  POINT* target = RowPoint(index);
  if (!target || row.kind != kGeometryRowPoint) return false;
  POINT pt = *target;
  // Naming one coordinate changes that one and keeps the other; any other id takes both from the
  // row.
  if (coordinateId != kCoordY) pt.x = row.point.x;
  if (coordinateId != kCoordX) pt.y = row.point.y;
  // A typed point stays in the image like a dragged one.
  pt = ClampPointToBounds(pt, ImageBounds());
  // Compared after clamping, so a typed value that ends at the old position counts as no change
  // and returns false.
  if (Same(pt, *target)) return false;
  MarkModified();
  *target = pt;
  MarkModified();
  NotifyChanged(kNotifyGeometry);
  return true;
}

bool Circle::ApplyStyleRow(const StyleRow& row) {
  if (ApplyLabelTypeRow(row)) return true;
  if (ApplyPenRow(row)) return true;
  // An arc turns brush rows down, since it has no fill to apply them to.
  return subtype != kCircleArc && ApplyBrushRow(row);
}

// ---------------------------------------------------------------------------
// Records, copies and the geometry descriptor.

std::unique_ptr<Shape> Circle::Clone() const {
  auto copy = std::make_unique<Circle>();
  // The base class copies what it owns; the rest follows by hand, so a new field of the circle has
  // to be added here too. partRect is left out because the measuring pass computes it anew.
  CopyBaseTo(*copy);
  copy->subtype = subtype;
  std::copy(std::begin(p), std::end(p), copy->p);
  std::copy(std::begin(q), std::end(q), copy->q);
  copy->count = count;
  std::copy(std::begin(partOffset), std::end(partOffset), copy->partOffset);
  return copy;
}

bool Circle::Write(RecordWriter& out, int32_t dx, int32_t dy) const {
  // The order of the fields is the record format and has to match Read: subtype, p, count, q, then
  // the label offsets. All six points are written whatever the count, so the layout does not
  // depend on the subtype.
  WriteCommon(out, dx, dy);
  out.I32(subtype);
  WriteOffsetPoints(out, p, 3, dx, dy);
  out.I32(count);
  WriteOffsetPoints(out, q, 3, dx, dy);
  // Label offsets are relative to the centre and so are written without dx and dy.
  out.Point(partOffset[0]);
  out.Point(partOffset[1]);
  return true;
}

bool Circle::Read(RecordReader& in, int32_t version) {
  if (!ReadCommon(in, version)) return false;
  int32_t st = 0, n = 0;
  // The fields are read into locals first, so a record that ends early leaves subtype, points and
  // count as they were; just the common part has been taken over by then. Fields an older version
  // lacks stay zero.
  POINT a[3]{}, b[3]{}, off[2]{};
  if (!in.ReadI32(st)) return false;
  for (POINT& e : a)
    if (!in.ReadPoint(e)) return false;
  if (!in.ReadI32(n)) return false;
  if (version >= 2) {
    for (POINT& e : b)
      if (!in.ReadPoint(e)) return false;
  }
  if (version >= 4) {
    if (!in.ReadPoint(off[0]) || !in.ReadPoint(off[1])) return false;
  }
  // The subtype picks the point arrays the count indexes; an unknown one is
  // refused and the count is kept within what the subtype places.
  if (st < kCircleCentreRadius || st > kCircleTwoThreePoints) return false;
  subtype = st;
  // Example: a count of 9 for a centre-and-radius pair becomes 4, and 0 for an arc becomes 2.
  // Without this, count could index past the point arrays in code that uses it directly.
  count = std::clamp(n, MinCount(st), MaxCount(st));
  std::copy(a, a + 3, p);
  std::copy(b, b + 3, q);
  std::copy(off, off + 2, partOffset);
  // Rectangles laid out for the previous content no longer fit the points just read.
  ResetPartLabels();
  return true;
}

void Circle::GetGeometry(ShapeGeometry& geometry) const {
  // The base description comes first; an unfinished or collinear shape returns below with just
  // that.
  Shape::GetGeometry(geometry);
  CircleF c, c2;
  switch (subtype) {
    case kCircleCentreRadius:
    case kCircleTwoPoints:
    case kCircleThreePoints:
      if (!GetCircle(c)) return;
      geometry.kind = kKindCircle;
      geometry.centerX = c.centre.x;
      geometry.centerY = c.centre.y;
      geometry.radius = c.radius;
      return;
    case kCircleArc:
      if (count != 3) return;
      geometry.kind = kKindArc;
      // An arc is handed over as its three points, not as centre and radius, so the receiver has
      // to derive the circle and the direction itself.
      std::copy(p, p + 3, geometry.points);
      geometry.pointCount = 3;
      return;
    case kCircleAnnulus:
      if (count != 3) return;
      geometry.kind = kKindAnnulus;
      geometry.points[0] = p[0];
      geometry.pointCount = 1;
      geometry.centerX = p[0].x;
      geometry.centerY = p[0].y;
      // The radius is that of the third point; the one through p[1] is not part of this
      // description.
      geometry.radius = PointDistance(p[0], p[2]);
      return;
    default:
      if (!GetBothCircles(c, c2)) return;
      geometry.kind = kKindTwoCircles;
      // The centres are cut to whole pixels here, so they can differ by a fraction from what
      // GetTwoCenters reports. The radius below is that of the second circle.
      geometry.points[0] = {TruncToInt(c.centre.x), TruncToInt(c.centre.y)};
      geometry.points[1] = {TruncToInt(c2.centre.x), TruncToInt(c2.centre.y)};
      geometry.pointCount = 2;
      geometry.radius = c2.radius;
      return;
  }
}

// The argument is not used: the shape starts with default values and gets its subtype from Read.
std::unique_ptr<Shape> MakeCircleShape(int32_t) { return std::make_unique<Circle>(); }
