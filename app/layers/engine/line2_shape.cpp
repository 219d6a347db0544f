/*
 * Implements a shape of two related lines: a parallel pair, two kinds of perpendicular, or two
 * pairs of parallels, told apart by subtype. The points live in p, and count says how many of them
 * are in use, including the end still following the pointer during placement. Placement, handle
 * drags and typed coordinates each set a point first and then let the geometry helpers refit a
 * dependent point or points, so the relation between the lines holds after the edit. In the
 * three-point perpendicular p[3] is derived and is recomputed whenever the other points move.
 * Drawing, hit tests and measurements read p directly, while label hit tests also need the boxes
 * that a measuring layout pass stored before.
 */
#include "app/layers/engine/line2_shape.h"

#include <algorithm>
#include <cmath>

#include "app/layers/engine/layer_canvas.h"
#include "app/layers/engine/layer_settings.h"
#include "app/layers/engine/plane_geometry.h"
#include "app/layers/engine/shape_points.h"
#include "platform/win/utf16.h"

namespace {

bool Same(POINT a, POINT b) { return a.x == b.x && a.y == b.y; }
DPoint D(POINT a) { return {double(a.x), double(a.y)}; }

// The points a control-drag started from; one drag at a time in the process.
POINT g_dragStore[8];

// Both perpendicular subtypes share one set of defaults, and a subtype outside the known ones
// falls back to the parallel set. AuxOf below groups the subtypes in the same way, so a new
// subtype needs a case in both.
const ShapeStyleDefaults& StyleOf(int32_t subtype) {
  switch (subtype) {
    case kLine2VerticalFour:
    case kLine2VerticalThree: return LayerDefaults.vertical;
    case kLine2TwoParallels: return LayerDefaults.parallel4;
    default: return LayerDefaults.parallel;
  }
}

const AuxPenDefaults& AuxOf(int32_t subtype) {
  switch (subtype) {
    case kLine2VerticalFour:
    case kLine2VerticalThree: return LayerDefaults.verticalAux;
    case kLine2TwoParallels: return LayerDefaults.parallel4Aux;
    default: return LayerDefaults.parallelAux;
  }
}

// The end of segment a-b nearer to f (a on a tie).
DPoint NearerEnd(DPoint f, POINT a, POINT b) {
  // Squared distances are enough to compare, so no root is taken. The products are formed in
  // double, since the square of a large pixel difference would not fit in 32 bits.
  const double da = (f.x - a.x) * (f.x - a.x) + (f.y - a.y) * (f.y - a.y);
  const double db = (f.x - b.x) * (f.x - b.x) + (f.y - b.y) * (f.y - b.y);
  return db < da ? D(b) : D(a);
}

// Length |ab| / s, each axis scaled first.
double ScaledLength(POINT a, POINT b, double s) {
  // The subtraction is done in double so that far apart coordinates cannot overflow. With a = (0,
  // 0), b = (30, 40) and s = 10 the axes give 3 and 4, and the length is 5.
  const double dx = std::fabs(double(a.x) - b.x) / s, dy = std::fabs(double(a.y) - b.y) / s;
  return std::sqrt(dx * dx + dy * dy);
}

}  // namespace

// Sets only the auxiliary pen, from the parallel defaults. Clone overwrites it, and Read keeps it
// for records too old to carry a pen of their own.
Line2::Line2() : Shape(kTypeLine2) {
  blogpenx = LayerDefaults.parallelAux.on;
  logpenx = LayerDefaults.parallelAux.logpen;
}

Line2::Line2(int32_t st, POINT first) : Shape(kTypeLine2, RECT{first.x, first.y, first.x, first.y}) {
  // Clamped before any defaults are looked up, so the styles below match the subtype that is
  // really stored.
  subtype = std::clamp(st, kLine2Parallel, kLine2TwoParallels);
  // The shape starts as a line of zero length with count already 2: p[1] is the end that
  // TrackPlacement moves until the next point is added.
  p[0] = p[1] = first;
  count = 2;
  const ShapeStyleDefaults& d = StyleOf(subtype);
  bPen = 1;
  label = d.label;
  logpen = d.logpen;
  blogpenx = AuxOf(subtype).on;
  logpenx = AuxOf(subtype).logpen;
}

int32_t Line2::GetKind() const {
  switch (subtype) {
    case kLine2Parallel: return kKindParallel;
    case kLine2VerticalFour:
    case kLine2VerticalThree: return kKindVertical;
    case kLine2TwoParallels: return kKindTwoParallels;
    default: return kKindNone;
  }
}

// Gives the unrounded foot, unlike p[3] of the three-point shape, which UpdateFoot rounds to a
// pixel. It fails until all four points exist.
bool Line2::GetFootF(DPoint& out) const {
  if (count != 4) return false;
  out = FootOnLineF(p[0], p[1], p[2]);
  return true;
}

// Always computed afresh from p[0], p[1] and p[2], so rounding errors do not build up over
// repeated edits. Code that changes one of those three points of a finished three-point
// perpendicular has to call this afterwards.
void Line2::UpdateFoot() { p[3] = FootOnLine(p[0], p[1], p[2]); }

void Line2::ConstrainSecondLine() {
  if (count != 4) return;
  if (subtype == kLine2Parallel) FitPointToOtherLine(p, 3, false);
  else if (subtype == kLine2VerticalFour) FitPointToOtherLine(p, 3, true);
}

void Line2::GetGeometry(ShapeGeometry& geometry) const {
  Shape::GetGeometry(geometry);
  // The comparison relies on the three four-point subtypes being numbered below
  // kLine2TwoParallels. An unfinished shape keeps whatever the base class filled in.
  if (subtype <= kLine2VerticalThree && count == 4) {
    geometry.kind = subtype == kLine2Parallel ? kKindParallel : kKindVertical;
    std::copy(p, p + 4, geometry.points);
    geometry.pointCount = 4;
  } else if (subtype == kLine2TwoParallels && count == 8) {
    geometry.kind = kKindTwoParallels;
    std::copy(p, p + 8, geometry.points);
    geometry.pointCount = 8;
  }
}

// ---------------------------------------------------------------------------
// Placement and handles.

void Line2::TrackPlacement(POINT pt) {
  // Index of the point that follows the pointer, or -1 for none. With two pairs it is the newest
  // point. The other subtypes track only p[1] and, where it is not a derived foot, p[3]; at count
  // 3 nothing is tracked.
  int k = -1;
  if (subtype == kLine2TwoParallels) {
    if (count >= 2 && count <= 8) k = count - 1;
  } else if (count == 2) {
    k = 1;
  } else if (count == 4 && subtype != kLine2VerticalThree) {
    k = 3;
  }
  if (k < 0) return;
  // The new position is fitted on a copy, so p stays untouched until it is known whether the
  // fitted point differs from the current one.
  POINT next[8];
  std::copy(p, p + 8, next);
  next[k] = pt;
  if (subtype == kLine2TwoParallels) {
    // An even count means that the tracked point closes a line, which must then be parallel to its
    // reference. At an odd count the point only starts a line and is free, and at count 2 there is
    // no other line yet to follow.
    if (count == 4 || count == 6 || count == 8) KeepParallelToReference(next, count - 1);
  } else if (count == 4) {
    FitPointToOtherLine(next, 3, subtype == kLine2VerticalFour);
  }
  // Compared after fitting: many pointer positions can fit to the same pixel, and those must not
  // mark the shape modified or send a notification.
  if (Same(next[k], p[k])) return;
  MarkModified();
  p[k] = next[k];
  NotifyChanged(kNotifyGeometry);
}

// Fixes the point that was following the pointer and, while more are needed, adds the next one at
// the same spot. The result is false once the last point is set, and also when count is outside
// the range being placed.
bool Line2::AddPlacementPoint(POINT pt) {
  switch (subtype) {
    case kLine2Parallel:
    case kLine2VerticalFour:
      if (count == 2) {
        p[1] = p[2] = pt;
        count = 3;
        return true;
      }
      // The second line starts with zero length at pt, so both its ends are valid before
      // TrackPlacement moves p[3] for the first time.
      if (count == 3) {
        p[2] = p[3] = pt;
        count = 4;
        return true;
      }
      if (count == 4) {
        MarkModified();
        p[3] = pt;
        ConstrainSecondLine();
        MarkModified();
        NotifyChanged(kNotifyGeometry);
      }
      return false;
    case kLine2VerticalThree:
      if (count == 2) {
        p[1] = p[2] = pt;
        count = 3;
        return true;
      }
      if (count == 3) {
        p[2] = p[3] = pt;
        count = 4;
        // This click supplies the last point the user chooses. The value just put in p[3] is only
        // a filler, replaced here by the foot of the perpendicular from p[2].
        UpdateFoot();
        MarkModified();
        NotifyChanged(kNotifyGeometry);
      }
      return false;
    case kLine2TwoParallels: {
      if (count < 2 || count > 8) return false;
      if (count == 8) {
        p[7] = pt;
        KeepParallelToReference(p, 7);
        return false;
      }
      // The old last point is fixed at pt and the next starts there. From count 4, p[3] is fixed,
      // p[4] begins the third line and count becomes 5.
      p[count - 1] = pt;
      p[count] = pt;
      ++count;
      // Setting p[count - 1] to the raw pt undoes the fit made during tracking, so the end of the
      // latest complete line is fitted again: p[3] for counts 4 and 5, p[5] for 6 and 7, p[7] for
      // 8.
      if (count == 4 || count == 5) KeepParallelToReference(p, 3);
      else if (count == 6 || count == 7) KeepParallelToReference(p, 5);
      else if (count == 8) {
        p[7] = pt;
        KeepParallelToReference(p, 7);
      }
      return true;
    }
    default: return false;
  }
}

bool Line2::GetHandlePos(int32_t i, double& x, double& y) const {
  // Handles are numbered from 1, so handle i is p[i - 1]. The upper limit is count, which keeps
  // points not yet placed from being offered as handles.
  if (i < 1 || i > std::min(count, 8)) {
    x = y = -1;
    return false;
  }
  x = p[i - 1].x;
  y = p[i - 1].y;
  return true;
}

int32_t Line2::GetHandleCursor(int32_t) const { return kCursorSizeAll; }

void Line2::BeginHandleDrag(int32_t handle, uint32_t keyFlags) {
  // The points a Ctrl drag fits to are kept as they were at the press.
  (void)keyFlags;
  if (subtype == kLine2TwoParallels) {
    std::copy(p, p + 8, g_dragStore);
    return;
  }
  // Maps a point to the same end of the other line: 0 and 2 belong together, as do 1 and 3. A Ctrl
  // drag of handle 2 changes p[1] and refits p[3], so p[3] is the only other point that has to be
  // kept.
  static const int kOther[4] = {2, 3, 0, 1};
  if (handle >= 1 && handle <= 4) g_dragStore[kOther[handle - 1]] = p[kOther[handle - 1]];
}

void Line2::MoveHandle(int32_t i, POINT pt, uint32_t keyFlags) {
  const bool control = (keyFlags & kKeyControl) != 0;
  if (i < 1 || i > 8 || (subtype != kLine2TwoParallels && i > 4)) return;
  // Clamping comes before the comparison, so a pointer moving outside the image, with the handle
  // already at the nearest allowed position, changes nothing and sends nothing.
  pt = ClampPointToBounds(pt, ImageBounds());
  if (Same(pt, p[i - 1])) return;
  const int k = i - 1;
  MarkModified();
  if (subtype == kLine2TwoParallels) {
    if (control) {
      // Each step starts again from the points at the press. Turning the already turned lines once
      // more would add up rounding and let them drift during a long drag. BeginHandleDrag must
      // therefore have run first.
      std::copy(g_dragStore, g_dragStore + 8, p);
      p[k] = pt;
      AlignAllToDragged(p, k);
    } else {
      p[k] = pt;
      KeepParallelToReference(p, k);
    }
  } else if (subtype == kLine2Parallel || subtype == kLine2VerticalFour) {
    const bool perpendicular = subtype == kLine2VerticalFour;
    p[k] = pt;
    if (control) {
      // With Ctrl the dragged point goes exactly where the pointer is and the other line gives
      // way: its point g returns to the position at the press and is then fitted to the line just
      // changed. Without Ctrl the dragged point itself is fitted and the other line stays.
      static const int kOther[4] = {2, 3, 0, 1};
      const int g = kOther[k];
      p[g] = g_dragStore[g];
      FitPointToOtherLine(p, g, perpendicular);
    } else {
      FitPointToOtherLine(p, k, perpendicular);
    }
  } else if (k < 3) {
    // The first three points are free in the three-point perpendicular, and only the foot follows
    // them.
    p[k] = pt;
    if (count == 4) UpdateFoot();
  } else {
    // The foot slides along line 1 and carries the user's point with it, so
    // the perpendicular keeps its length.
    const POINT a = p[0], b = p[1];
    if (a.x == b.x) {
      p[3] = {a.x, pt.y};
      p[2].y = pt.y;
    } else if (a.y == b.y) {
      p[3] = {pt.x, a.y};
      p[2].x = pt.x;
    } else {
      const double s = (double(a.y) - b.y) / (double(a.x) - b.x);
      const double bx = (pt.x / s + pt.y - (a.y - a.x * s)) / (1.0 / s + s);
      const POINT foot{RoundHalfUp(bx), RoundHalfUp(pt.x / s + pt.y - bx / s)};
      // p[2] shifts by the same step as the foot, so this must run before p[3] is overwritten. The
      // differences are taken unsigned because they wrap around, where signed overflow would be
      // undefined.
      p[2] = AddOffset(p[2], POINT{static_cast<int32_t>(uint32_t(foot.x) - uint32_t(p[3].x)),
                                   static_cast<int32_t>(uint32_t(foot.y) - uint32_t(p[3].y))});
      p[3] = foot;
    }
  }
  NotifyChanged(kNotifyGeometry);
  MarkModified();
}

// ---------------------------------------------------------------------------
// Moving.

int32_t Line2::ConsideredPoints(POINT out[8]) const {
  int32_t n = std::clamp(count, 0, 8);
  if (subtype != kLine2TwoParallels) {
    n = std::min(n, 4);
    // The derived foot is left out, since it may lie beyond the image and would then restrict a
    // move of points that do fit. At count 3 the third point is left out too, as it has only just
    // been started on top of p[1].
    if (subtype == kLine2VerticalThree && count == 4) n = 3;
    else if (count == 3) n = 2;
  }
  std::copy(p, p + n, out);
  return n;
}

bool Line2::ClampOffset(POINT& d) const {
  POINT pts[8];
  const int32_t n = ConsideredPoints(pts);
  return ClampOffsetToPoints(d, pts, n, ImageBounds());
}

void Line2::Move(POINT d) {
  if (d.x == 0 && d.y == 0) return;
  if (!ClampOffset(d)) return;
  MarkModified();
  // The points set so far all move by the same clamped offset, which keeps directions and spacing,
  // so no refit is needed. The foot alone is computed again below.
  int32_t n = std::clamp(count, 0, subtype == kLine2TwoParallels ? 8 : 4);
  if (subtype == kLine2VerticalThree && count == 3) n = 2;
  for (int32_t i = 0; i < n; ++i) p[i] = AddOffset(p[i], d);
  if (subtype == kLine2VerticalThree && count == 4) UpdateFoot();
  MarkModified();
  NotifyChanged(kNotifyGeometry);
}

void Line2::MovePart(int32_t part, POINT d) {
  if (d.x == 0 && d.y == 0) return;
  int32_t first = 0, n = 0;
  if (subtype == kLine2TwoParallels) {
    // Parts 0 to 3 are single lines and 10 and 11 are the pairs, matching the results of
    // HitTestPart. Part 2, for example, moves p[4] and p[5]. Other numbers are ignored.
    if (part >= 0 && part <= 3) first = 2 * part, n = 2;
    else if (part == 10) first = 0, n = 4;
    else if (part == 11) first = 4, n = 4;
    else return;
  } else if (part == 0) {
    first = 0, n = 2;
  } else {
    if (count != 4) return;
    first = 2, n = 2;
  }
  POINT all[8];
  const int32_t m = ConsideredPoints(all);
  if (!ClampOffsetToPoints(d, all, m, p + first, n, ImageBounds())) return;
  MarkModified();
  for (int32_t i = first; i < first + n; ++i) p[i] = AddOffset(p[i], d);
  if (subtype == kLine2VerticalThree && count == 4) UpdateFoot();
  MarkModified();
  NotifyChanged(kNotifyGeometry);
}

void Line2::Offset(int32_t dx, int32_t dy) {
  // All eight slots are shifted whatever count says, so points not yet in use stay in the same
  // coordinate frame as the others.
  for (POINT& e : p) e = SubOffset(e, dx, dy);
  Shape::Offset(dx, dy);
}

// ---------------------------------------------------------------------------
// Hit tests.

namespace {
// The centre line of two lines, its ends halved in doubles.
void CentreLine(POINT a0, POINT a1, POINT b0, POINT b1, DPoint& from, DPoint& to) {
  const DoubledLine c = CentreLineDoubled(a0, a1, b0, b1);
  from = {c.from.x * 0.5, c.from.y * 0.5};
  to = {c.to.x * 0.5, c.to.y * 0.5};
}
}  // namespace

bool Line2::HitTest(POINT pt) const {
  if (subtype != kLine2TwoParallels) {
    if (count != 3 && count != 4) return false;
    // The perpendicular of the three-point shape counts as a hit here, although HitTestPart gives
    // it no part number and returns -1 for it.
    if (count == 4 && HitTestSegment(p[2], p[3], pt)) return true;
    return HitTestSegment(p[0], p[1], pt);
  }
  return HitTestPart(pt) >= 0;
}

int32_t Line2::HitTestPart(POINT pt) const {
  if (subtype == kLine2TwoParallels) {
    const int32_t lines = std::clamp(count, 0, 8) / 2;
    for (int32_t l = 0; l < lines; ++l)
      if (HitTestSegment(p[2 * l], p[2 * l + 1], pt)) return l;
    // Centre lines can be hit only while auxiliary lines are switched on, as they are drawn only
    // then. They are tested after the real lines, which win where both are close to pt.
    if (blogpenx) {
      DPoint a, b;
      if (count >= 4) {
        CentreLine(p[0], p[1], p[2], p[3], a, b);
        if (HitTestSegmentF(a, b, pt)) return 10;
      }
      if (count == 8) {
        CentreLine(p[4], p[5], p[6], p[7], a, b);
        if (HitTestSegmentF(a, b, pt)) return 11;
      }
    }
    return -1;
  }
  if (count != 3 && count != 4) return -1;
  if (HitTestSegment(p[0], p[1], pt)) return 0;
  if (count == 4 && subtype != kLine2VerticalThree && HitTestSegment(p[2], p[3], pt)) return 1;
  return -1;
}

bool Line2::IsInsideRect(const RECT& band) const {
  if (subtype == kLine2TwoParallels) return PointsInsideBand(p, std::clamp(count, 0, 8), band);
  if (count > 4) return false;
  if (count == 4) {
    // A derived foot is not required to be inside the band, since the user did not place it.
    if (!PointsInsideBand(&p[2], 1, band)) return false;
    if (subtype == kLine2VerticalFour && !PointsInsideBand(&p[3], 1, band)) return false;
  }
  if (count >= 2 && !PointsInsideBand(p, 2, band)) return false;
  return true;
}

// ---------------------------------------------------------------------------
// Drawing.

CanvasPen Line2::AuxPen() const {
  CanvasPen pen;
  // Styles beyond PS_NULL are drawn solid. MulDiv rounds to nearest, so width 3 at half size
  // becomes 2. It returns -1 on overflow or a zero divisor, which the lower limit turns into 0.
  pen.style = logpenx.lopnStyle <= PS_NULL ? logpenx.lopnStyle : PS_SOLID;
  pen.width = std::max(0, MulDiv(logpenx.lopnWidth.x, ZoomNumerator(), ZoomDenominator()));
  pen.color = logpenx.lopnColor;
  return pen;
}

void Line2::DrawGdi(LayerCanvas& dc) {
  if (count < 2) return;
  const CanvasPen oldPen = dc.Pen();
  dc.SetPen(CreateZoomedPen());
  // Integer division drops a lone starting point: at count 5 two lines are drawn and p[4] waits
  // for its partner.
  const int32_t lines = std::clamp(count, 0, subtype == kLine2TwoParallels ? 8 : 4) / 2;
  for (int32_t l = 0; l < lines; ++l) dc.Line(ToView(p[2 * l]), ToView(p[2 * l + 1]));
  const int32_t num = ZoomNumerator(), den = ZoomDenominator();
  auto scaled = [&](DPoint e) {
    return POINT{RoundCoordinate(e.x * num / den), RoundCoordinate(e.y * num / den)};
  };
  dc.SetPen(AuxPen());
  // Centre lines of the pairs.
  if (subtype == kLine2TwoParallels && blogpenx && count >= 4) {
    // The second centre line needs all eight points. With 4 to 7 points only the first pair has
    // one.
    for (int pair = 0; pair < (count == 8 ? 2 : 1); ++pair) {
      const DoubledLine c = CentreLineDoubled(p[4 * pair], p[4 * pair + 1], p[4 * pair + 2], p[4 * pair + 3]);
      auto half = [&](DPoint s) {
        // The sums are twice the centre line, so dividing by 2 * den halves and zooms with a
        // single rounding. A sum of 7 at zoom 3 gives 10.5 and so 11, while halving first would
        // round to 4 and end at 12. The clamp is needed because the sum of two 32-bit values can
        // exceed the range, and converting such a double is undefined.
        return POINT{MulDiv(static_cast<int32_t>(std::clamp(s.x, -2147483648.0, 2147483647.0)), num, 2 * den),
                     MulDiv(static_cast<int32_t>(std::clamp(s.y, -2147483648.0, 2147483647.0)), num, 2 * den)};
      };
      dc.Line(half(c.from), half(c.to));
    }
  }
  // Extension lines to where the lines meet.
  if (blogpenx && count == 4 && (subtype == kLine2VerticalFour || subtype == kLine2VerticalThree)) {
    if (subtype == kLine2VerticalFour) {
      DPoint f;
      GetFootF(f);
      const bool on1 = IsBetweenEnds(f, D(p[0]), D(p[1])), on2 = IsBetweenEnds(f, D(p[2]), D(p[3]));
      if (!on1) dc.Line(scaled(f), scaled(NearerEnd(f, p[0], p[1])));
      if (!on2) dc.Line(scaled(f), scaled(NearerEnd(f, p[2], p[3])));
    } else {
      const DPoint foot = D(p[3]);
      if (!IsBetweenEnds(foot, D(p[0]), D(p[1]))) dc.Line(ToView(p[3]), scaled(NearerEnd(foot, p[0], p[1])));
      DPoint e1, e2;
      if (ParallelThroughThird(p[0], p[1], p[2], e1, e2)) {
        dc.Line(ToView(p[2]), scaled(e1));
        dc.Line(ToView(p[2]), scaled(e2));
      }
    }
  }
  dc.SetPen(oldPen);
  DrawLabelGdi(dc);
}

// ---------------------------------------------------------------------------
// Labels.

DistanceLine Line2::GetDistanceLine() const { return ComputeDistanceLine(subtype, count, p, partOffset); }

void Line2::DrawDistanceLine(LayerCanvas& dc, const DistanceLine& dl) const {
  const CanvasPen old = dc.Pen();
  dc.SetPen(AuxPen());
  dc.Line(ToView(dl.q), ToView(dl.foot));
  if (blogpenx) {
    const int32_t num = ZoomNumerator(), den = ZoomDenominator();
    auto scaled = [&](DPoint e) {
      return POINT{RoundCoordinate(e.x * num / den), RoundCoordinate(e.y * num / den)};
    };
    const DPoint foot = D(dl.foot), q = D(dl.q);
    if (!IsBetweenEnds(foot, D(dl.target0), D(dl.target1)))
      dc.Line(scaled(NearerEnd(foot, dl.target0, dl.target1)), ToView(dl.foot));
    // Only a q that was slid can need an extension back to the first line, which result 2 signals.
    if (dl.result == 2 && !IsBetweenEnds(q, D(dl.slide0), D(dl.slide1)))
      dc.Line(scaled(NearerEnd(q, dl.slide0, dl.slide1)), ToView(dl.q));
  }
  dc.SetPen(old);
}

// Runs in two modes that build the same text and anchor: measuring stores the boxes used for hit
// tests, drawing puts out the text. A change to a position in one mode has to be made in the other
// too, or clicks will miss the visible label.
void Line2::LayoutPartLabelsGdi(LayerCanvas& dc, bool measureOnly) {
  const POINT sc = ScrollOffset();
  const bool calibrated = IsShapeCalibrated(*this);
  auto valueText = [&](double v) {
    std::u16string t = WideFromUtf8(KeptNumberText(NumberForm::kValue, v));
    if (LayerDefaults.drawSizeUnit) AppendLengthUnit(t, calibrated);
    return t;
  };
  // Boxes are kept in client coordinates, hence the scroll offset is added here. HitTestLabel
  // compares them with the client point directly.
  auto shifted = [&](RECT r) { return RECT{r.left + sc.x, r.top + sc.y, r.right + sc.x, r.bottom + sc.y}; };
  if (subtype == kLine2VerticalFour || subtype == kLine2VerticalThree) {
    double len;
    if (GetLength(&len)) {
      const std::u16string text = valueText(len);
      POINT a;
      int32_t code;
      if (subtype == kLine2VerticalFour) {
        a = ClampAnchor(ToView(AddOffset(p[0], labelOffset)));
        code = 6;
      } else {
        // The sum is formed in 64 bits because two large coordinates would overflow 32. The
        // division truncates toward zero, so 3 and 4 give 3.
        const POINT mid{static_cast<int32_t>((int64_t{p[2].x} + p[3].x) / 2),
                        static_cast<int32_t>((int64_t{p[2].y} + p[3].y) / 2)};
        a = ClampAnchor(ToView(AddOffset(mid, labelOffset)));
        code = 7;
      }
      if (measureOnly) {
        SIZE size{};
        RECT box{};
        if (dc.MeasureText(text, size)) {
          PlaceLabelRect(box, a, code, size.cx, size.cy);
          labelRect = shifted(box);
        } else {
          // An empty box keeps a label that could not be measured from being hit at its former
          // place.
          labelRect = RECT{};
        }
      } else {
        DrawLabelText(dc, text, a, code);
      }
    }
    double second;
    // Succeeds here only for the four-point perpendicular. Its second label is anchored at p[2]
    // plus partOffset, so partOffset is a label offset in this shape.
    if (GetSecondLength(&second)) {
      const std::u16string text = valueText(second);
      const POINT b = ClampAnchor(ToView(AddOffset(partOffset, p[2])));
      if (measureOnly) {
        SIZE size{};
        if (dc.MeasureText(text, size)) {
          partRect = shifted(RECT{b.x - size.cx / 2, b.y - size.cy, b.x + size.cx / 2, b.y});
        } else {
          partRect = RECT{};
        }
      } else {
        DrawLabelText(dc, text, b, 6);
      }
    }
    return;
  }
  if (label != kLabelDistance) return;
  double dist;
  if (!GetDistance(&dist)) return;
  // The distance can exist without a line to show it, and then neither line nor label is laid out.
  // The label sits at the middle of the line, moved by labelOffset.
  const DistanceLine dl = GetDistanceLine();
  if (dl.result == 0) return;
  if (!measureOnly) DrawDistanceLine(dc, dl);
  std::u16string text = valueText(dist);
  const std::u16string n = Name();
  if (LayerDefaults.labelName && !n.empty()) text = n + u" " + text;
  const POINT mid{static_cast<int32_t>((int64_t{dl.q.x} + dl.foot.x) / 2),
                  static_cast<int32_t>((int64_t{dl.q.y} + dl.foot.y) / 2)};
  const POINT c = ClampAnchor(ToView(AddOffset(mid, labelOffset)));
  if (measureOnly) {
    SIZE size{};
    if (dc.MeasureText(text, size)) {
      labelRect = shifted(RECT{c.x, c.y - size.cy / 2, c.x + size.cx, c.y + size.cy / 2});
    } else {
      labelRect = RECT{};
    }
  } else {
    DrawLabelText(dc, text, c, 7);
  }
}

bool Line2::HitTestLabel(POINT client, int32_t& part) const {
  if ((subtype == kLine2Parallel || subtype == kLine2TwoParallels) && label == kLabelDistance) {
    // The distance line is computed anew from the current points, so this test does not depend on
    // an earlier measuring pass. A hit reports part 1, which MoveLabel takes as sliding the line.
    const DistanceLine dl = GetDistanceLine();
    if (dl.result != 0) {
      const POINT sc = ScrollOffset();
      const double z = Zoom();
      // The scroll offset is removed from the pointer and the line is zoomed, so both are in view
      // pixels and the tolerance means the same on screen at every zoom.
      const DPoint pt{double(client.x) - sc.x, double(client.y) - sc.y};
      if (PointLineDistance(pt, {dl.q.x * z, dl.q.y * z}, {dl.foot.x * z, dl.foot.y * z}) < HitTolerance) {
        part = 1;
        return true;
      }
    }
  }
  if (!IsRectEmpty(partRect) && partRect.left <= client.x && client.x <= partRect.right &&
      partRect.top <= client.y && client.y <= partRect.bottom) {
    part = 1;
    return true;
  }
  return Shape::HitTestLabel(client, part);
}

void Line2::MoveLabel(POINT d, int32_t part) {
  if (part == 0) {
    Shape::MoveLabel(d, part);
    return;
  }
  if (part != 1) return;
  if ((subtype == kLine2Parallel || subtype == kLine2TwoParallels) && label == kLabelDistance) {
    MarkModified();
    // In the parallel shapes partOffset is not a label offset but the slide that GetDistanceLine
    // passes to ComputeDistanceLine. The text itself moves through labelOffset, as part 0.
    partOffset = AddOffset(partOffset, d);
    MarkModified();
  }
  if (IsRectEmpty(partRect)) return;
  const RECT ib = ImageBounds();
  const POINT sc = ScrollOffset();
  // partRect is in client coordinates, so the image bounds are zoomed and scrolled into the same
  // system before the offset is limited by them.
  const RECT bounds{ToView(ib.left) + sc.x, ToView(ib.top) + sc.y, ToView(ib.right) + sc.x, ToView(ib.bottom) + sc.y};
  if (!ClampOffsetToRect(d, partRect, bounds)) return;
  MarkModified();
  partOffset = AddOffset(partOffset, d);
  MarkModified();
}

// ---------------------------------------------------------------------------
// Measurements.

int32_t Line2::GetDefiningPoints(std::vector<DPoint>& out) const {
  out.clear();
  const double s = CalibrationScale(*this);
  if (subtype == kLine2TwoParallels) {
    if (count != 8) return 0;
    for (int pair = 0; pair < 2; ++pair) {
      const DoubledLine c = CentreLineDoubled(p[4 * pair], p[4 * pair + 1], p[4 * pair + 2], p[4 * pair + 3]);
      // The sums are twice the real coordinates, so 2 * s halves and calibrates in one step: a sum
      // of 30 with s = 5 gives 3. The four results are the ends of the two centre lines, not
      // points of p.
      out.push_back({c.from.x / (2 * s), c.from.y / (2 * s)});
      out.push_back({c.to.x / (2 * s), c.to.y / (2 * s)});
    }
    return 4;
  }
  const int32_t n = std::clamp(count, 0, 4);
  for (int32_t i = 0; i < n; ++i) out.push_back({p[i].x / s, p[i].y / s});
  return n;
}

bool Line2::GetLength(double* out) const {
  const double s = CalibrationScale(*this);
  if (subtype == kLine2Parallel || subtype == kLine2VerticalFour) {
    if (count < 2) return false;
    out[0] = ScaledLength(p[0], p[1], s);
    return true;
  }
  if (subtype == kLine2VerticalThree && count == 4) {
    out[0] = ScaledLength(p[2], p[3], s);
    return true;
  }
  return false;
}

bool Line2::GetSecondLength(double* out) const {
  if ((subtype != kLine2Parallel && subtype != kLine2VerticalFour) || count != 4) return false;
  out[0] = ScaledLength(p[2], p[3], CalibrationScale(*this));
  return true;
}

bool Line2::GetAngle(double* out) const {
  if (count < 2) return false;
  out[0] = LineDirectionAngle(D(p[0]), D(p[1]));
  return true;
}

// Offered for the perpendicular shapes alone, because the second line of a parallel shape runs in
// the direction GetAngle already reports.
bool Line2::GetSecondAngle(double* out) const {
  if ((subtype != kLine2VerticalFour && subtype != kLine2VerticalThree) || count != 4) return false;
  out[0] = LineDirectionAngle(D(p[2]), D(p[3]));
  return true;
}

bool Line2::GetStartPoint(double* out) const {
  if (subtype != kLine2VerticalThree || count != 4) return false;
  const double s = CalibrationScale(*this);
  out[0] = p[2].x / s;
  out[1] = p[2].y / s;
  return true;
}

bool Line2::GetEndPoint(double* out) const {
  if (subtype != kLine2VerticalThree || count != 4) return false;
  const double s = CalibrationScale(*this);
  out[0] = p[3].x / s;
  out[1] = p[3].y / s;
  return true;
}

bool Line2::GetDistance(double* out) const {
  double d;
  if (subtype == kLine2Parallel && count >= 4) {
    // The helpers work in pixels and fail when a line has coinciding ends. The calibration is
    // applied once, below, for both shapes.
    if (!ParallelPairDistance(p, d)) return false;
  } else if (subtype == kLine2TwoParallels && count == 8) {
    if (!TwoParallelsDistance(p, d)) return false;
  } else {
    return false;
  }
  out[0] = d / CalibrationScale(*this);
  return true;
}

// ---------------------------------------------------------------------------
// Property rows.

namespace {
std::string Numbered(const char* key, int n) { return LayerText(key) + "." + std::to_string(n); }

std::string SlopeText(POINT a, POINT b, bool listElement) {
  if (a.x == b.x) return listElement ? "NA, " : "NA";
  // Negated because y grows downwards in the image, so a line rising to the right gets a positive
  // slope. From (0, 10) to (10, 5) the quotient is -0.5 and the text shows 0.5. Vertical lines
  // were handled above, which keeps the divisor from being zero.
  const double v = -((double(a.y) - b.y) / (double(a.x) - b.x));
  return FormatValueText(v) + (listElement ? ", " : "");
}
}  // namespace

bool Line2::FillPropertyRows(PropertyRows& rows) {
  // The request is a set of bits and each group is added on its own, so one call may fill several
  // groups.
  if (rows.request & kRowsStyle) {
    const COLORREF aux = AuxOf(subtype).logpen.lopnColor;
    AddNameRow(rows);
    rows.style.push_back(StyleRow{kRowLabelType, GetKind(), label, 0, {}, {}});
    AddPenRows(rows, aux);
    rows.style.push_back(StyleRow{kRowAuxLine, blogpenx, 0, 0, {}, {}});
    rows.style.push_back(StyleRow{kRowAuxWidth, logpenx.lopnWidth.x, 0, 8, {}, {}});
    rows.style.push_back(StyleRow{kRowAuxColor, int32_t(logpenx.lopnColor), int32_t(aux), 0, {}, {}});
    rows.style.push_back(StyleRow{kRowAuxStyle, int32_t(logpenx.lopnStyle), 0, 4, {}, {}});
  }
  if (rows.request & kRowsGeometry) {
    if (subtype == kLine2TwoParallels) {
      for (int32_t l = 0; l < std::clamp(count, 0, 8) / 2; ++l) {
        AddGeometryPointRow(rows, Numbered("ids_layerdll_sheet7", l + 1), p[2 * l]);
        AddGeometryPointRow(rows, Numbered("ids_layerdll_sheet8", l + 1), p[2 * l + 1]);
      }
    } else {
      if (count >= 1) AddGeometryPointRow(rows, Numbered("ids_layerdll_sheet7", 1), p[0]);
      if (count >= 2) AddGeometryPointRow(rows, Numbered("ids_layerdll_sheet8", 1), p[1]);
      if (count >= 3) AddGeometryPointRow(rows, Numbered("ids_layerdll_sheet7", 2), p[2]);
      if (count == 4)
        AddGeometryPointRow(rows,
                            subtype == kLine2VerticalThree ? LayerText("ids_layerdll_foot")
                                                           : Numbered("ids_layerdll_sheet8", 2),
                            p[3]);
    }
  }
  if (rows.request & kRowsCalc) {
    DPoint foot;
    if (subtype == kLine2VerticalFour && GetFootF(foot)) AddPointRowF(rows, LayerText("ids_layerdll_foot"), foot);
    if (subtype != kLine2TwoParallels) AddLengthRow(rows, LayerText("ids_layerdll_sheet5"));
    if ((subtype == kLine2VerticalFour || subtype == kLine2VerticalThree) && count == 4) {
      AddCalcRow(rows, LayerText("ids_layerdll_slope"), SlopeText(p[0], p[1], true) + SlopeText(p[2], p[3], false));
    } else if (count >= 2) {
      AddSlopeRow(rows, double(p[0].x) - p[1].x, double(p[0].y) - p[1].y);
    }
    AddAngleRows(rows);
    if (subtype == kLine2Parallel || subtype == kLine2TwoParallels) AddDistanceRow(rows);
  }
  return true;
}

bool Line2::ApplyStyleRow(const StyleRow& row) {
  // The shared label and pen rows get the first chance. What they do not accept is tried as an
  // auxiliary line setting, and a type unknown here too returns false.
  if (ApplyLabelTypeRow(row)) return true;
  if (ApplyPenRow(row)) return true;
  bool changed = false;
  switch (row.type) {
    case kRowAuxLine: {
      const int32_t v = row.value ? 1 : 0;
      // Both sides are reduced to 0 or 1 before comparing, since a value read from a record may be
      // any nonzero number and still means on.
      changed = v != (blogpenx ? 1 : 0);
      blogpenx = v;
      break;
    }
    case kRowAuxWidth: {
      const int32_t w = std::clamp(row.value, 0, kPenWidthMax);
      if (w != logpenx.lopnWidth.x) {
        MarkModified();
        logpenx.lopnWidth.x = w;
        changed = true;
      }
      break;
    }
    case kRowAuxColor:
      changed = COLORREF(row.value) != logpenx.lopnColor;
      logpenx.lopnColor = COLORREF(row.value);
      break;
    case kRowAuxStyle: {
      const uint32_t s = uint32_t(std::clamp(row.value, 0, 4));
      changed = s != logpenx.lopnStyle;
      logpenx.lopnStyle = s;
      break;
    }
    default: return false;
  }
  return EndStyleEdit(changed);
}

// Sets one coordinate and restores the relation between the lines. It checks neither the index nor
// whether the shape is finished, and sends no notification; ApplyGeometryRow does all of that.
bool Line2::EditCoordinate(int32_t i, int32_t coordinate, int32_t value) {
  const bool x = coordinate == kCoordX;
  if ((x ? p[i].x : p[i].y) == value) return false;
  switch (subtype) {
    case kLine2Parallel:
    // The id is passed on unchanged, so kCoordX and kCoordY must equal the kCoordinateX and
    // kCoordinateY that the geometry helpers expect.
    case kLine2VerticalFour: SetPointCoordinate(p, i, coordinate, value, subtype == kLine2VerticalFour); break;
    case kLine2TwoParallels: SetParallelCoordinate(p, i, coordinate, value); break;
    default:
      if (i < 3) {
        (x ? p[i].x : p[i].y) = value;
        UpdateFoot();
        break;
      }
      {
        // The foot moves along line 1 and carries the user's point with it.
        const POINT a = p[0], b = p[1];
        const POINT before = p[3];
        if (a.x == b.x) {
          // On a vertical line the foot cannot leave x = a.x, so a typed x is not taken over. A
          // typed y moves the foot and p[2] together. The horizontal case mirrors this.
          if (x) p[3] = {a.x, p[2].y};
          else p[2].y = p[3].y = value, p[3].x = a.x;
        } else if (a.y == b.y) {
          if (x) p[2].x = p[3].x = value, p[3].y = a.y;
          else p[3] = {p[2].x, a.y};
        } else {
          const double v = (double(a.y) - b.y) / (double(a.x) - b.x);
          if (x) p[3] = {value, RoundHalfUp(a.y - a.x * v + value * v)};
          else p[3] = {RoundHalfUp((value - (a.y - a.x * v)) / v), value};
          p[2] = AddOffset(p[2], POINT{static_cast<int32_t>(uint32_t(p[3].x) - uint32_t(before.x)),
                                       static_cast<int32_t>(uint32_t(p[3].y) - uint32_t(before.y))});
        }
      }
      break;
  }
  return true;
}

bool Line2::ApplyGeometryRow(int32_t index, const GeometryRow& row, int32_t coordinateId) {
  if (!IsComplete() || index < 0 || index >= count || row.kind != kGeometryRowPoint) return false;
  // An id other than kCoordX or kCoordY edits both coordinates. Both flags are decided before any
  // edit, so a y that changes only because the x edit refitted the point is not set back.
  const bool setX = coordinateId != kCoordY && row.point.x != p[index].x;
  const bool setY = coordinateId != kCoordX && row.point.y != p[index].y;
  // Repeating the current coordinate changes nothing and sends nothing.
  if (!setX && !setY) return true;
  MarkModified();
  if (setX) EditCoordinate(index, kCoordX, row.point.x);
  // Applied to the point as the x edit left it. When both are given for the foot on a sloped line,
  // y therefore has the last word and x is derived from it.
  if (setY) EditCoordinate(index, kCoordY, row.point.y);
  MarkModified();
  NotifyChanged(kNotifyGeometry);
  return true;
}

// ---------------------------------------------------------------------------
// Records and copies.

std::unique_ptr<Shape> Line2::Clone() const {
  auto copy = std::make_unique<Line2>();
  // Copies the base fields first, then those of this class, including all eight points whatever
  // count says. partRect is not copied, as it is the result of a measuring pass; a new member that
  // belongs to the shape has to be added here and in Write and Read.
  CopyBaseTo(*copy);
  std::copy(std::begin(p), std::end(p), copy->p);
  copy->count = count;
  copy->subtype = subtype;
  copy->blogpenx = blogpenx;
  copy->logpenx = logpenx;
  copy->partOffset = partOffset;
  return copy;
}

bool Line2::Write(RecordWriter& out, int32_t dx, int32_t dy) const {
  WriteCommon(out, dx, dy);
  out.I32(subtype);
  out.I32(count);
  // Eight points are written for each subtype, which keeps the record layout fixed. The points are
  // shifted by dx and dy, while partOffset below is relative and goes out as it is.
  WriteOffsetPoints(out, p, 8, dx, dy);
  out.I32(blogpenx);
  out.U32(logpenx.lopnStyle);
  out.I32(logpenx.lopnWidth.x);
  out.I32(logpenx.lopnWidth.y);
  out.U32(logpenx.lopnColor);
  out.Point(partOffset);
  return true;
}

bool Line2::Read(RecordReader& in, int32_t version) {
  if (!ReadCommon(in, version)) return false;
  // Values are read into locals first, so a short record leaves the members of this class as they
  // were. The auxiliary pen starts from the current values, which is what a record before version
  // 2 ends up with.
  int32_t st = 0, n = 0, aux = blogpenx;
  POINT pts[8]{};
  LOGPEN pen = logpenx;
  POINT off{};
  if (!in.ReadI32(st) || !in.ReadI32(n)) return false;
  for (int i = 0; i < 4; ++i)
    if (!in.ReadPoint(pts[i])) return false;
  // Version 1 records hold four points and no auxiliary pen, and partOffset comes only from
  // version 4 on. The order must stay the same as in Write.
  if (version >= 2) {
    for (int i = 4; i < 8; ++i)
      if (!in.ReadPoint(pts[i])) return false;
    if (!in.ReadI32(aux) || !in.ReadU32(pen.lopnStyle) || !in.ReadI32(pen.lopnWidth.x) ||
        !in.ReadI32(pen.lopnWidth.y) || !in.ReadU32(pen.lopnColor))
      return false;
  }
  if (version >= 4 && !in.ReadPoint(off)) return false;
  // The subtype decides which points the count reaches; an unknown one is
  // refused and the count kept to what the subtype places.
  if (st < kLine2Parallel || st > kLine2TwoParallels) return false;
  subtype = st;
  // Keeps later loops within the points the subtype can use: a parallel pair stored with a count
  // of 8 gets 4. The lower limit of 2 matches the count a newly started shape has.
  count = std::clamp(n, 2, st == kLine2TwoParallels ? 8 : 4);
  std::copy(pts, pts + 8, p);
  blogpenx = aux;
  pen.lopnWidth.x = std::clamp(pen.lopnWidth.x, 0, kPenWidthMax);
  if (pen.lopnStyle > PS_NULL) pen.lopnStyle = PS_SOLID;
  logpenx = pen;
  partOffset = off;
  // The old box belongs to the former points and would still accept clicks. It stays empty until
  // the next measuring pass.
  partRect = RECT{};
  return true;
}

// The argument plays no part, since the kind of shape is settled by the subtype that Read takes
// from the record.
std::unique_ptr<Shape> MakeLine2Shape(int32_t) { return std::make_unique<Line2>(); }
