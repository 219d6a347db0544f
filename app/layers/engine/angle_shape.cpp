/*
 * Implements an angle measured either at the middle one of three points or between two lines given
 * by four points. Placement starts with two points; TrackPlacement drags the latest one and
 * AddPlacementPoint fixes the next until the mode has all its points. The mode and the point count
 * decide which entries of the point array mean anything, and drawing, hit testing, measuring and
 * saving all depend on them. Points are kept in image coordinates, scaled by the zoom for drawing
 * and divided by the calibration scale for reported values.
 */
#include "app/layers/engine/angle_shape.h"

#include <algorithm>
#include <cmath>

#include "app/layers/engine/circle_geometry.h"
#include "app/layers/engine/layer_canvas.h"
#include "app/layers/engine/layer_settings.h"
#include "app/layers/engine/plane_geometry.h"
#include "app/layers/engine/shape_points.h"
#include "platform/win/utf16.h"

namespace {
DPoint D(POINT p) { return {double(p.x), double(p.y)}; }
// Record sizes of the two modes; before version 4 the common part has 60
// bytes instead of 197.
uint32_t ThreePointSize(int32_t version) { return (version >= 4 ? kShapeRecordCommonSize : kShapeRecordCommonSizeOld) + 24; }
}  // namespace

Angle::Angle() : Shape(kTypeAngle) {}

// Both points start at the first click, so the next TrackPlacement pulls the second one away from
// it. Any mode value other than kAngleFourPoint means three points.
Angle::Angle(int32_t m, POINT q) : Shape(kTypeAngle, RECT{q.x, q.y, q.x, q.y}) {
  mode = m == kAngleFourPoint ? kAngleFourPoint : kAngleThreePoint;
  pt[0] = pt[1] = q;
  count = 2;
  label = LayerDefaults.angle.label;
  bPen = 1;
  logpen = LayerDefaults.angle.logpen;
}

// The number of array entries that may be used as points. A count of 4 is honoured in four-point
// mode only; in three-point mode it is cut to 3, so the fourth entry is never taken for a point.
int32_t Angle::PlacedCount() const {
  int32_t n = std::clamp(count, 0, 3);
  if (mode == kAngleFourPoint && count == 4) n = 4;
  return n;
}

bool Angle::Intersection(DPoint& out) const {
  return IntersectLines(out, D(pt[0]), D(pt[1]), D(pt[2]), D(pt[3]));
}

// The edges count as inside, right and bottom included. False covers both a missing intersection
// and one outside the image; in the second case out has been filled all the same.
bool Angle::IntersectionInImage(DPoint& out) const {
  if (!Intersection(out)) return false;
  const RECT b = ImageBounds();
  return b.left <= out.x && out.x <= b.right && b.top <= out.y && out.y <= b.bottom;
}

void Angle::GetGeometry(ShapeGeometry& geometry) const {
  Shape::GetGeometry(geometry);
  // The base fields are filled in either case; kKindNone tells the caller that there are no points
  // to read yet.
  if (!IsComplete()) {
    geometry.kind = kKindNone;
    return;
  }
  geometry.kind = kKindAngle;
  geometry.pointCount = count;
  for (int32_t i = 0; i < count; ++i) geometry.points[i] = pt[i];
}

void Angle::DrawGdi(LayerCanvas& dc) {
  if (count < 2) return;
  const CanvasPen oldPen = dc.Pen();
  dc.SetPen(CreateZoomedPen());
  POINT v[4];
  for (int i = 0; i < 4; ++i) v[i] = ToView(pt[i]);
  // In three-point mode the second point is the vertex, so one polyline draws both legs; with two
  // points placed it is just the first leg.
  if (mode == kAngleThreePoint) {
    dc.Polyline(v, count >= 3 ? 3 : 2);
  } else {
    dc.Line(v[0], v[1]);
    DPoint x;
    if (count == 4) {
      dc.Line(v[2], v[3]);
      if (IntersectionInImage(x)) {
        CanvasPen dotted = CreateZoomedPen();
        dotted.style = PS_DOT;
        dc.SetPen(dotted);
        const double z = Zoom();
        const POINT xv{RoundCoordinate(x.x * z), RoundCoordinate(x.y * z)};
        for (int l = 0; l < 2; ++l) {
          const POINT a = pt[2 * l], b = pt[2 * l + 1];
          // I lies beyond one end: strictly outside the segment along x, or
          // along y for a vertical line.
          const bool vertical = a.x == b.x;
          // The intersection lies on the line through a and b, so comparing one coordinate is
          // enough; a vertical line has no extent in x and needs y.
          const double lo = vertical ? std::min(a.y, b.y) : std::min(a.x, b.x);
          const double hi = vertical ? std::max(a.y, b.y) : std::max(a.x, b.x);
          const double c = vertical ? x.y : x.x;
          if (c >= lo && c <= hi) continue;
          // The dotted extension starts at the nearer end. For a segment from (10, 10) to (30, 10)
          // and an intersection at (50, 10) the distances are 40 and 20, so it runs from the
          // second point.
          const double da = std::hypot(a.x - x.x, a.y - x.y), db = std::hypot(b.x - x.x, b.y - x.y);
          dc.Line(da <= db ? v[2 * l] : v[2 * l + 1], xv);
        }
      }
    }
  }
  // The canvas goes on to draw the label and other things, so the dotted or coloured pen must not
  // stay selected.
  dc.SetPen(oldPen);
  DrawLabelGdi(dc);
}

// The label sits at the vertex in three-point mode and at the intersection in four-point mode. If
// that lies outside the image, the end of the first line nearer to it is used, and without an
// intersection the first point. This is why Intersection is asked here rather than
// IntersectionInImage: a point outside still decides which end is nearer.
int32_t Angle::GetLabelAnchor(POINT& anchor) const {
  if (mode == kAngleThreePoint) {
    anchor = ClampAnchor(ToView(AddOffset(pt[1], labelOffset)));
    return 3;
  }
  if (count != 4) return kPlaceNone;
  DPoint x;
  if (Intersection(x)) {
    const RECT b = ImageBounds();
    if (b.left <= x.x && x.x <= b.right && b.top <= x.y && x.y <= b.bottom) {
      const double z = Zoom();
      anchor = ClampAnchor({RoundCoordinate((x.x + labelOffset.x) * z), RoundCoordinate((x.y + labelOffset.y) * z)});
      return 6;
    }
    const double d1 = std::hypot(pt[0].x - x.x, pt[0].y - x.y), d2 = std::hypot(pt[1].x - x.x, pt[1].y - x.y);
    anchor = ClampAnchor(ToView(AddOffset(d1 > d2 ? pt[1] : pt[0], labelOffset)));
    return 6;
  }
  anchor = ClampAnchor(ToView(AddOffset(pt[0], labelOffset)));
  return 6;
}

bool Angle::IsMeasureLabelShown() const { return IsComplete() && label != kLabelNone; }

bool Angle::GetMeasureLabelText(std::u16string& text) const {
  // The text is left untouched when the angle cannot be formatted.
  std::string v;
  if (!FormatAngle(v)) return false;
  text = WideFromUtf8(v);
  AppendAngleSymbol(text);
  return true;
}

bool Angle::GetHandlePos(int32_t i, double& x, double& y) const {
  // Handles count from 1 while the array counts from 0, so handle 1 is pt[0].
  if (i < 1 || i > count) return false;
  const POINT p = pt[std::min(i, 4) - 1];
  x = p.x;
  y = p.y;
  return true;
}

// Only the solid segments react to a click, not the dotted extensions. In three-point mode both
// legs share pt[1].
bool Angle::HitTest(POINT p) const {
  if (!IsComplete()) return false;
  if (mode == kAngleThreePoint) return HitTestSegment(pt[0], pt[1], p) || HitTestSegment(pt[1], pt[2], p);
  return HitTestSegment(pt[0], pt[1], p) || HitTestSegment(pt[2], pt[3], p);
}

// Only placed points take part here and in ClampOffset; an entry not yet set would otherwise count
// as a corner of the shape.
bool Angle::IsInsideRect(const RECT& band) const { return PointsInsideBand(pt, PlacedCount(), band); }

bool Angle::ClampOffset(POINT& d) const { return ClampOffsetToPoints(d, pt, PlacedCount(), ImageBounds()); }

void Angle::MoveHandle(int32_t i, POINT p, uint32_t) {
  if (i < 1) return;
  // The point is clamped before the comparison, so dragging on beyond the image edge neither marks
  // the shape modified nor sends notifications again.
  p = ClampPointToBounds(p, ImageBounds());
  POINT& target = pt[std::min(i, 4) - 1];
  if (p == target) return;
  MarkModified();
  target = p;
  NotifyChanged(kNotifyGeometry);
  MarkModified();
}

void Angle::TrackPlacement(POINT p) {
  if (count < 2 || count > 4) return;
  // The latest point is the one that follows the mouse: pt[1] at first, then pt[2] after one added
  // point.
  POINT& target = pt[count - 1];
  if (p == target) return;
  MarkModified();
  target = p;
  NotifyChanged(kNotifyGeometry);
}

// False means that the mode has all its points. From the initial count of 2, a three-point angle
// accepts one more and a four-point angle two. The new point starts at p and can then be moved by
// TrackPlacement.
bool Angle::AddPlacementPoint(POINT p) {
  if (count == 2) {
    pt[2] = p;
    count = 3;
    return true;
  }
  if (mode == kAngleFourPoint && count == 3) {
    pt[3] = p;
    count = 4;
    return true;
  }
  return false;
}

void Angle::Move(POINT d) {
  if (d.x == 0 && d.y == 0) return;
  // ClampOffset takes the offset by reference, so the points move by the value it leaves there;
  // all get the same offset and the angle keeps its shape.
  if (!ClampOffset(d)) return;
  MarkModified();
  for (int i = 0; i < 3; ++i) pt[i] = AddOffset(pt[i], d);
  if (mode == kAngleFourPoint && count == 4) pt[3] = AddOffset(pt[3], d);
  MarkModified();
  NotifyChanged(kNotifyGeometry);
}

int32_t Angle::GetHandleCursor(int32_t) const { return kCursorSizeAll; }

// The copy starts from the default constructor, so each field of this class has to be copied by
// hand; a field added later must be added here too.
std::unique_ptr<Shape> Angle::Clone() const {
  auto copy = std::make_unique<Angle>();
  CopyBaseTo(*copy);
  std::copy(std::begin(pt), std::end(pt), copy->pt);
  copy->count = count;
  copy->mode = mode;
  return copy;
}

// Shifts the points with SubOffset, the counterpart of the AddOffset in Move, without clamping or
// notifying here; the base class then shifts its own part.
void Angle::Offset(int32_t dx, int32_t dy) {
  for (int i = 0; i < 3; ++i) pt[i] = SubOffset(pt[i], dx, dy);
  if (mode == kAngleFourPoint && count == 4) pt[3] = SubOffset(pt[3], dx, dy);
  Shape::Offset(dx, dy);
}

bool Angle::Write(RecordWriter& out, int32_t dx, int32_t dy) const {
  // The record has no place for the count: an angle still being placed
  // would come back complete with its missing points at (0, 0). It is left
  // out instead.
  if (!IsComplete()) return false;
  WriteCommon(out, dx, dy);
  WriteOffsetPoints(out, pt, 3, dx, dy);
  if (mode == kAngleFourPoint) {
    // The byte 1 and the fourth point add 9 bytes, which is how Read tells the modes apart.
    // Changing this layout means changing Read and GetRecordSize as well.
    out.U8(1);
    WriteOffsetPoints(out, pt + 3, 1, dx, dy);
  }
  return true;
}

bool Angle::Read(RecordReader& in, int32_t version) {
  // What is left of the record after its size and type fields tells the
  // mode.
  const uint32_t size = static_cast<uint32_t>(in.Remaining()) + 8;
  const uint32_t three = ThreePointSize(version);
  // Only the two sizes the two modes write are angles; anything else would
  // leave points unread or read past the record.
  if (size != three && size != three + 9) return false;
  if (!ReadCommon(in, version)) return false;
  // Points, mode and count go into locals first, so a record that breaks off halfway does not
  // leave a mixture of old and new points.
  POINT p[4]{};
  for (int i = 0; i < 3; ++i)
    if (!in.ReadPoint(p[i])) return false;
  int32_t m = kAngleThreePoint, n = 3;
  if (size != three) {
    uint8_t byte = 0;
    if (!in.ReadU8(byte) || byte != 1 || !in.ReadPoint(p[3])) return false;
    m = kAngleFourPoint;
    n = 4;
  }
  std::copy(std::begin(p), std::end(p), pt);
  mode = m;
  count = n;
  return true;
}

// 197 + 24 = 221 bytes for three points and 9 more for four, always in the current layout, which
// is the one Write produces.
uint32_t Angle::GetRecordSize() const { return mode == kAngleFourPoint ? 230 : 221; }

int32_t Angle::GetDefiningPoints(std::vector<DPoint>& out) const {
  const double s = CalibrationScale(*this);
  const int32_t n = PlacedCount();
  out.clear();
  // Calibrated coordinates: with a scale of 2, the point (100, 50) is reported as (50, 25).
  for (int32_t i = 0; i < n; ++i) out.push_back({pt[i].x / s, pt[i].y / s});
  return n;
}

bool Angle::GetAngle(double* out) const {
  if (!IsComplete()) return false;
  if (mode == kAngleThreePoint) out[0] = ThreePointAngle(pt[0], pt[1], pt[2]);
  else out[0] = AngleBetweenLines(D(pt[0]), D(pt[1]), D(pt[2]), D(pt[3]));
  return true;
}

// Start, end and centre exist only for a complete three-point angle; two separate lines have no
// common start or end, so the caller gets false and out stays unchanged.
bool Angle::GetStartPoint(double* out) const {
  if (mode != kAngleThreePoint || !IsComplete()) return false;
  const double s = CalibrationScale(*this);
  out[0] = pt[0].x / s;
  out[1] = pt[0].y / s;
  return true;
}

bool Angle::GetEndPoint(double* out) const {
  if (mode != kAngleThreePoint || !IsComplete()) return false;
  const double s = CalibrationScale(*this);
  out[0] = pt[2].x / s;
  out[1] = pt[2].y / s;
  return true;
}

bool Angle::GetCenter(double* out) const {
  if (mode != kAngleThreePoint || !IsComplete()) return false;
  const double s = CalibrationScale(*this);
  // The mean of the three points, not the vertex: x values of 10, 20 and 60 give 30 at scale 1.
  // The sum is formed in double, so large coordinates cannot overflow an integer.
  out[0] = (double(pt[0].x) + pt[1].x + pt[2].x) / (3 * s);
  out[1] = (double(pt[0].y) + pt[1].y + pt[2].y) / (3 * s);
  return true;
}

// The request is a set of flags, so one call may fill several groups of rows.
bool Angle::FillPropertyRows(PropertyRows& rows) {
  if (rows.request & kRowsStyle) {
    AddNameRow(rows);
    rows.style.push_back(StyleRow{kRowLabelType, GetKind(), label, 0, {}, {}});
    AddPenRows(rows, LayerDefaults.angle.logpen.lopnColor);
  }
  if (rows.request & kRowsGeometry) {
    const int32_t n = PlacedCount();
    for (int32_t i = 0; i < n; ++i) AddGeometryPointRow(rows, NumberedCaption("ids_layerdll_pointname", i + 1), pt[i]);
  }
  if (rows.request & kRowsCalc) {
    AddAngleRows(rows);
    if (mode == kAngleFourPoint && count == 4) {
      DPoint x;
      const std::string caption = LayerText("ids_layerdll_intersection");
      // Lines without an intersection, or with one outside the image, still get a row, with NA as
      // its value.
      if (IntersectionInImage(x)) {
        const double s = CalibrationScale(*this);
        AddPointRowF(rows, caption, {x.x / s, x.y / s});
      } else {
        AddCalcRow(rows, caption, "NA");
      }
    }
  }
  return true;
}

bool Angle::ApplyGeometryRow(int32_t index, const GeometryRow& row, int32_t coordinateId) {
  if (index < 0 || index > 3 || row.kind != kGeometryRowPoint) return false;
  POINT p = pt[index];
  // Editing one coordinate leaves the other alone: with kCoordX only x is taken from the row, with
  // kCoordY only y, and any other id takes both.
  if (coordinateId != kCoordY) p.x = row.point.x;
  if (coordinateId != kCoordX) p.y = row.point.y;
  if (p == pt[index]) return false;
  MarkModified();
  pt[index] = p;
  NotifyChanged(kNotifyGeometry);
  MarkModified();
  return true;
}

bool Angle::ApplyStyleRow(const StyleRow& row) {
  // A row is offered to the label type first and goes to the pen only if that did not take it.
  if (ApplyLabelTypeRow(row)) return true;
  return ApplyPenRow(row);
}

std::unique_ptr<Shape> MakeAngleShape(int32_t) {
  // The mode is left open here because Read derives it from the record size.
  auto a = std::make_unique<Angle>();
  // A record before version 4 carries no label type: the angle default.
  a->label = LayerDefaults.angle.label;
  return a;
}
