/*
 * Implements figures made of a list of image points: drawing, measuring, hit testing, editing and
 * storing them. The points are the real data, and the inherited `rect` is kept beside them as
 * their bounding box, so code that changes points also updates the box. Placement grows the list
 * through AddPlacementPoint and drags its last entry with TrackPlacement. Later edits come through
 * MoveHandle, Move, DeleteVertex or ApplyGeometryRow, which mark the shape modified and send a
 * geometry notification. Drawing converts to view coordinates on the fly and leaves the points
 * alone.
 */
#include "app/layers/engine/poly_shape.h"

#include <algorithm>
#include <cmath>

#include "app/layers/engine/layer_canvas.h"
#include "app/layers/engine/layer_document.h"
#include "app/layers/engine/layer_settings.h"
#include "app/layers/engine/plane_geometry.h"
#include "app/layers/engine/shape_points.h"
#include "platform/win/utf16.h"

Poly::Poly(int32_t persistedType) : Shape(persistedType) {}

std::unique_ptr<Poly> Poly::NewForPlacement(int32_t persistedType) {
  auto p = std::make_unique<Poly>(persistedType);
  p->bPen = 1;
  if (p->IsPolygon()) {
    const ShapeStyleDefaults& d = LayerDefaults.poly;
    p->label = d.label;
    p->bBrush = d.bBrush;
    p->logpen = d.logpen;
    // From the default brush just the colour is taken; style and hatch are fixed here.
    p->logbrush = LOGBRUSH{BS_SOLID, d.logbrush.lbColor, 0};
  } else {
    const ShapeStyleDefaults& d = LayerDefaults.curve;
    p->label = d.label;
    p->logpen = d.logpen;
    p->bBrush = 0;
    p->logbrush = LOGBRUSH{0, 0, 0};
  }
  return p;
}

void Poly::ReleaseData() { points.clear(); }

void Poly::GetGeometry(ShapeGeometry& geometry) const {
  Shape::GetGeometry(geometry);
  geometry.kind = type;
  geometry.pointCount = static_cast<int32_t>(points.size());
  geometry.polyPoints = points;
}

void Poly::DrawGdi(LayerCanvas& dc) {
  if (points.empty()) return;
  const CanvasPen oldPen = dc.Pen();
  const CanvasBrush oldBrush = dc.Brush();
  dc.SetBrush(bBrush ? CanvasBrush{true, logbrush.lbColor} : CanvasBrush{false, 0});
  dc.SetPen(CreateZoomedPen());
  std::vector<POINT> view(points.size());
  for (size_t i = 0; i < points.size(); ++i) view[i] = ToView(points[i]);
  if (IsPolygon()) dc.Polygon(view.data(), view.size());
  else dc.Polyline(view.data(), view.size());
  if (type == kTypeCurveDrag) {
    // A mark at every sampled point, at screen size whatever the zoom.
    dc.SetPen(CanvasPen{PS_SOLID, std::max(0, logpen.lopnWidth.x), logpen.lopnColor});
    const int32_t h = HandleHalfSize;
    for (const POINT& m : view) {
      // The far ends go one step past h because a GDI line leaves out its end pixel. With h = 3
      // and v = (10, 10) the first stroke runs from (7, 7) to (14, 14) and so covers 7 to 13.
      const POINT v = ClampAnchor(m);
      dc.Line({v.x - h, v.y - h}, {v.x + h + 1, v.y + h + 1});
      dc.Line({v.x + h, v.y - h}, {v.x - h - 1, v.y + h + 1});
    }
  }
  dc.SetPen(oldPen);
  dc.SetBrush(oldBrush);
  DrawLabelGdi(dc);
}

// The label hangs on the first point, with its offset added in image units before zooming. Code 2
// makes PlaceLabelRect put the box to the left of and below the anchor.
int32_t Poly::GetLabelAnchor(POINT& anchor) const {
  if (points.empty()) return kPlaceNone;
  anchor = ClampAnchor(ToView(AddOffset(points[0], labelOffset)));
  return 2;
}

bool Poly::IsLabelShown() const { return !points.empty() && label != kLabelNone; }

bool Poly::IsMeasureLabelShown() const {
  if (label == kLabelNone) return false;
  if (IsPolygon()) return points.size() >= 3;
  if (type == kTypeCurveDrag || type == kTypeCurveClick) return points.size() >= 2;
  return false;
}

bool Poly::GetMeasureLabelText(std::u16string& text) const {
  text.clear();
  std::string value;
  const bool calibrated = IsShapeCalibrated(*this);
  if (label == kLabelLength || label == kLabelPerimeter) {
    if (!FormatLength(value)) return false;
    text = WideFromUtf8(value);
    if (LayerDefaults.drawSizeUnit) AppendLengthUnit(text, calibrated);
    return true;
  }
  // Labels other than length and perimeter end up here and show the area. A curve has none, so its
  // text stays empty and the result is false.
  if (!IsPolygon() || !FormatArea(value)) return false;
  text = WideFromUtf8(value);
  if (LayerDefaults.drawSizeUnit) AppendAreaUnit(text, calibrated);
  return true;
}

int32_t Poly::GetHandleCount() const {
  // A freehand curve offers one handle, at its first point, although GetHandlePos and MoveHandle
  // accept the index of any stored point.
  if (type == kTypeCurveDrag) return points.empty() ? 0 : 1;
  return static_cast<int32_t>(points.size());
}

bool Poly::GetHandlePos(int32_t i, double& x, double& y) const {
  if (i < 1 || i > static_cast<int32_t>(points.size())) return false;
  x = points[i - 1].x;
  y = points[i - 1].y;
  return true;
}

bool Poly::HitTest(POINT p) const {
  const size_t n = points.size();
  if (n < 2) return false;
  if (n == 2) return HitTestSegment(points[0], points[1], p);
  // A filled figure is decided by the even-odd test alone; the edge checks below serve unfilled
  // ones.
  if (bBrush) return PolygonContainsEvenOdd(points.data(), n, p);
  for (size_t i = 0; i + 1 < n; ++i)
    if (HitTestSegment(points[i], points[i + 1], p)) return true;
  // The closing edge exists for polygons only; a curve has no line from its last point back to its
  // first.
  return IsPolygon() && HitTestSegment(points[n - 1], points[0], p);
}

bool Poly::IsInsideRect(const RECT& band) const { return PointsInsideBand(points.data(), points.size(), band); }

bool Poly::ClampOffset(POINT& d) const {
  return ClampOffsetToPoints(d, points.data(), points.size(), ImageBounds());
}

bool Poly::RecomputeBounds() {
  if (points.empty()) return false;
  RECT r{points[0].x, points[0].y, points[0].x, points[0].y};
  for (const POINT& p : points) {
    r.left = std::min(r.left, p.x);
    r.top = std::min(r.top, p.y);
    r.right = std::max(r.right, p.x);
    r.bottom = std::max(r.bottom, p.y);
  }
  // An unchanged box returns false without marking the shape, which AddPlacementPoint has to make
  // up for. Otherwise the mark is set on both sides of the change, so a repaint is requested for
  // the old box and for the new one.
  if (r == rect) return false;
  MarkModified();
  rect = r;
  MarkModified();
  return true;
}

void Poly::UpdateBoundsFor(POINT p) {
  const RECT n = NormalizedRect(rect);
  // A point that lands inside the box may have come from one of its edges, so the box may have to
  // shrink and is computed anew.
  if (PointInBounds(p, n)) {
    RecomputeBounds();
    return;
  }
  rect.left = std::min(rect.left, p.x);
  rect.top = std::min(rect.top, p.y);
  rect.right = std::max(rect.right, p.x);
  rect.bottom = std::max(rect.bottom, p.y);
}

void Poly::MoveHandle(int32_t i, POINT p, uint32_t) {
  if (i < 1 || i > static_cast<int32_t>(points.size())) return;
  p = ClampPointToBounds(p, ImageBounds());
  // Compared after clamping: dragging further outside the image leaves the point at the border and
  // sends no new notification.
  if (p == points[i - 1]) return;
  MarkModified();
  points[i - 1] = p;
  UpdateBoundsFor(p);
  NotifyChanged(kNotifyGeometry);
  MarkModified();
}

void Poly::TrackPlacement(POINT p) {
  if (points.empty() || p == points.back()) return;
  MarkModified();
  points.back() = p;
  UpdateBoundsFor(p);
  NotifyChanged(kNotifyGeometry);
  MarkModified();
}

bool Poly::AddPlacementPoint(POINT p) {
  if (!points.empty()) {
    if (p == points.back()) return false;
    if (type == kTypeCurveDrag) {
      const double dx = double(p.x) - points.back().x, dy = double(p.y) - points.back().y;
      // Freehand points closer than 9 image pixels to the last one are dropped. From (10, 10), the
      // point (16, 16) is 8.49 away and refused, while (17, 16) is 9.22 away and kept.
      if (std::sqrt(dx * dx + dy * dy) < 9.0) return false;
    }
  }
  // A record holds at most kPolyMaxPoints points; a longer figure could be
  // written but never read back.
  if (static_cast<int32_t>(points.size()) >= kPolyMaxPoints) return false;
  if (points.size() == points.capacity()) points.reserve(points.size() + (IsPolygon() ? 16 : 64));
  points.push_back(p);
  // A new point inside the old box leaves the box as it was but still changes the drawing, so it
  // has to be marked here.
  if (!RecomputeBounds()) MarkModified();
  if (LayerDocument* d = Document()) d->CallModified();
  NotifyChanged(kNotifyGeometry);
  return true;
}

void Poly::Move(POINT d) {
  if (d.x == 0 && d.y == 0) return;
  // ClampOffset may shorten d to keep the points in the image, so the code below must use d as it
  // stands after this call.
  if (!ClampOffset(d)) return;
  MarkModified();
  for (POINT& p : points) p = AddOffset(p, d);
  // The base version is called directly, as Poly::Offset would shift the points a second time. It
  // subtracts, hence the minus signs: for d = (5, -3) it gets (-5, 3) and the box moves by (5, -3)
  // like the points.
  Shape::Offset(-d.x, -d.y);
  MarkModified();
  NotifyChanged(kNotifyGeometry);
}

int32_t Poly::GetHandleCursor(int32_t) const { return kCursorSizeAll; }

std::unique_ptr<Shape> Poly::Clone() const {
  auto copy = std::make_unique<Poly>(type);
  // CopyBaseTo calls ReleaseData on the copy, which clears its points, so they must be copied
  // after it.
  CopyBaseTo(*copy);
  copy->points = points;
  copy->points.shrink_to_fit();
  return copy;
}

void Poly::Offset(int32_t dx, int32_t dy) {
  for (POINT& p : points) p = SubOffset(p, dx, dy);
  // The bounding box is stored too and must keep matching the points.
  Shape::Offset(dx, dy);
}

bool Poly::Write(RecordWriter& out, int32_t dx, int32_t dy) const {
  // Only what reading accepts is stored: a polygon without points or a
  // figure of more points than a record may hold is left out.
  if ((IsPolygon() && points.empty()) || points.size() > size_t(kPolyMaxPoints)) return false;
  // Nothing has been written before this call, so a refused shape leaves `out` as it was.
  WriteCommon(out, dx, dy);
  out.I32(static_cast<int32_t>(points.size()));
  WriteOffsetPoints(out, points.data(), points.size(), dx, dy);
  return true;
}

bool Poly::Read(RecordReader& in, int32_t version) {
  if (!ReadCommon(in, version)) return false;
  int32_t count = 0;
  if (!in.ReadI32(count)) return false;
  // The unsigned comparison also refuses negative counts: -1 becomes 4294967295. Below this line a
  // count of 0 or less can only be 0, which a curve may have.
  if (static_cast<uint32_t>(count) > static_cast<uint32_t>(kPolyMaxPoints)) return false;
  // A polygon without points cannot be drawn, selected or deleted by the
  // user; such a record is refused rather than loaded as an invisible shape.
  if (IsPolygon() && count <= 0) return false;
  if (count <= 0) return true;
  // The points go into a temporary list, so a record that ends early never leaves half a figure
  // behind.
  std::vector<POINT> read(static_cast<size_t>(count));
  for (POINT& p : read)
    if (!in.ReadPoint(p)) return false;
  points = std::move(read);
  return true;
}

// The common part takes 197 bytes and the point count 4, then 8 for each point; a triangle needs
// 225. WriteCommon stores this number at the head of the record, so it must follow whatever Write
// puts out.
uint32_t Poly::GetRecordSize() const { return 201 + 8 * static_cast<uint32_t>(points.size()); }

bool Poly::GetArea(double* out) const {
  if (!IsPolygon() || points.size() <= 2) return false;
  const double s = CalibrationScale(*this);
  // Area shrinks with the square of the scale: 50000 square pixels at 100 pixels per unit give
  // 50000 / 10000 = 5.
  out[0] = PolygonArea(points.data(), points.size()) / (s * s);
  return true;
}

bool Poly::GetLength(double* out) const {
  out[0] = PolylineLength(points.data(), points.size(), IsPolygon()) / CalibrationScale(*this);
  return true;
}

// Averages the vertices, which is not the centroid of the area: an extra vertex on an edge shifts
// the result. With (0, 0), (30, 0), (0, 60) and scale 10, k is 30 and the centre is (1, 2).
bool Poly::GetCenter(double* out) const {
  if (!IsPolygon() || points.empty()) return false;
  double sx = 0, sy = 0;
  for (const POINT& p : points) {
    sx += p.x;
    sy += p.y;
  }
  const double k = static_cast<double>(points.size()) * CalibrationScale(*this);
  out[0] = sx / k;
  out[1] = sy / k;
  return true;
}

void AddPointListRow(PropertyRows& rows, const POINT* pts, size_t n) {
  GeometryRow row;
  row.kind = kGeometryRowList;
  row.points.assign(pts, pts + n);
  rows.geometry.push_back(std::move(row));
}

bool Poly::FillPropertyRows(PropertyRows& rows) {
  if (rows.request & kRowsStyle) {
    AddNameRow(rows);
    rows.style.push_back(StyleRow{kRowLabelType, GetKind(), label, 0, {}, {}});
    if (IsPolygon()) {
      AddPenRows(rows, LayerDefaults.poly.logpen.lopnColor);
      AddBrushRows(rows, LayerDefaults.poly.logbrush.lbColor);
    } else {
      AddPenRows(rows, LayerDefaults.curve.logpen.lopnColor);
    }
  }
  if ((rows.request & kRowsGeometry) && IsPolygon() && !points.empty())
    AddPointListRow(rows, points.data(), points.size());
  if (rows.request & kRowsCalc) {
    if (IsPolygon()) {
      AddLengthRow(rows, LayerText("ids_layerdll_perimeter"));
      AddAreaRow(rows);
    } else {
      AddLengthRow(rows, LayerText("ids_layerdll_sheet5"));
    }
  }
  return true;
}

bool Poly::ApplyGeometryRow(int32_t, const GeometryRow& row, int32_t) {
  // A row can move vertices but not add or remove them. Equal sizes also keep the std::equal below
  // inside both lists.
  if (!IsPolygon() || row.kind != kGeometryRowList || row.points.size() != points.size()) return false;
  if (std::equal(points.begin(), points.end(), row.points.begin())) return false;
  MarkModified();
  for (size_t i = 0; i < points.size(); ++i) {
    points[i] = row.points[i];
    UpdateBoundsFor(points[i]);
  }
  NotifyChanged(kNotifyGeometry);
  MarkModified();
  return true;
}

bool Poly::ApplyStyleRow(const StyleRow& row) {
  // Each helper returns false only when the row type is not its own, so true means the row was
  // handled, not that something changed.
  if (ApplyLabelTypeRow(row)) return true;
  if (ApplyPenRow(row)) return true;
  return ApplyBrushRow(row);
}

void Poly::DeleteVertex(int32_t i) {
  const int32_t n = static_cast<int32_t>(points.size());
  // Deletion stops at three vertices, the fewest that GetArea accepts.
  if (i < 1 || i > n || n <= 3) return;
  points.erase(points.begin() + (i - 1));
  MarkModified();
  RecomputeBounds();
  MarkModified();
  NotifyChanged(kNotifyGeometry);
}

std::unique_ptr<Shape> MakePolyShape(int32_t type) { return std::make_unique<Poly>(type); }
