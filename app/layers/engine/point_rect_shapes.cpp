/*
 * Draws, hit-tests, edits, measures and stores two shape classes: a cross-shaped point marker, and
 * a two-corner shape whose subtype makes it a rectangle, an ellipse, a line, an arrow or a
 * dimension line with a third point. Positions are kept in image pixels in rect; drawing scales
 * them by the zoom, and the measuring getters divide them by the calibration scale. For lines,
 * rect.left/top is the first end and rect.right/bottom the second, so rect need not be ordered. A
 * dimension line starts with count 2 and can be stored only once AddPlacementPoint has set its
 * third point.
 */
#include "app/layers/engine/point_rect_shapes.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/layers/engine/layer_canvas.h"
#include "app/layers/engine/layer_document.h"
#include "app/layers/engine/layer_settings.h"
#include "platform/win/utf16.h"

namespace {

POINT ClampToBounds(POINT p, const RECT& b) {
  if (p.x < b.left) p.x = b.left;
  else if (p.x > b.right) p.x = b.right;
  if (p.y < b.top) p.y = b.top;
  else if (p.y > b.bottom) p.y = b.bottom;
  return p;
}

DPoint D(POINT p) { return DPoint{double(p.x), double(p.y)}; }

std::u16string Wide(const std::string& s) { return WideFromUtf8(s); }

// A pen not scaled by the zoom (the point marker).
CanvasPen PlainPen(const LOGPEN& lp) {
  // Styles past PS_NULL are replaced by a solid pen, and the width is limited to the range the
  // pens here may have.
  return CanvasPen{lp.lopnStyle <= PS_NULL ? lp.lopnStyle : PS_SOLID, std::clamp(lp.lopnWidth.x, 0, kPenWidthMax),
                   lp.lopnColor};
}

// Four pixels at 96 dpi, scaled to the screen: 6 at 144 dpi.
int32_t Dpi4() { return MulDiv(4, LayerScreenDpi, 96); }

int64_t Abs64(int64_t v) { return v < 0 ? -v : v; }

}  // namespace

// ===========================================================================
// Point

PointShape::PointShape() : Shape(kTypePoint) {}

// A point is a rect whose four edges coincide. Several methods below read only left and top, so
// code that moves the point has to write all four edges together.
PointShape::PointShape(POINT at) : Shape(kTypePoint, RECT{at.x, at.y, at.x, at.y}) {
  bPen = 1;
  logpen = LayerDefaults.point.logpen;
  label = LayerDefaults.point.label;
  markerSize = std::clamp(LayerDefaults.pointLen, kMarkerMin, kMarkerMax);
}

std::unique_ptr<Shape> MakePointShape(int32_t) {
  auto p = std::make_unique<PointShape>();
  p->label = LayerDefaults.point.label;
  p->markerSize = std::clamp(LayerDefaults.pointLen, kMarkerMin, kMarkerMax);
  return p;
}

void PointShape::GetGeometry(ShapeGeometry& g) const {
  Shape::GetGeometry(g);
  g.kind = kKindPoint;
  g.points[0] = POINT{rect.left, rect.top};
  g.pointCount = 1;
}

void PointShape::DrawGdi(LayerCanvas& dc) {
  const CanvasPen old = dc.Pen();
  dc.SetPen(PlainPen(logpen));
  const int32_t L = markerSize;
  // 64-bit before the zoom: a point near the i32 edge must not wrap.
  auto z = [&](int64_t v) {
    return MulDiv(int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)), ZoomNumerator(), ZoomDenominator());
  };
  // The marker size is added before zooming, so the cross grows with the view while its pen does
  // not. At x = 100 with size 5 and zoom 2, left is 190 and right is 210.
  const int32_t left = z(int64_t(rect.left) - L), right = z(int64_t(rect.right) + L);
  const int32_t top = z(int64_t(rect.top) - L), bottom = z(int64_t(rect.bottom) + L);
  const int32_t cx = int32_t(left + (int64_t(right) - left) / 2);
  const int32_t cy = int32_t(top + (int64_t(bottom) - top) / 2);
  dc.Line({cx, top}, {cx, bottom});
  dc.Line({left, cy}, {right, cy});
  dc.SetPen(old);
  DrawLabelGdi(dc);
}

int32_t PointShape::GetLabelAnchor(POINT& a) const {
  // The anchor lies markerSize above the point, shifted by labelOffset. The unsigned sums wrap on
  // overflow, where signed ones would be undefined.
  a = ToView(POINT{int32_t(uint32_t(rect.left) + uint32_t(labelOffset.x)),
                   int32_t(uint32_t(rect.top) + uint32_t(labelOffset.y) - uint32_t(markerSize))});
  return 6;
}

bool PointShape::GetMeasureLabelText(std::u16string& text) const {
  double c[2];
  GetCenter(c);
  text = Wide(KeptNumberText(NumberForm::kPoint, c[0], c[1]));
  if (LayerDefaults.drawSizeUnit) AppendLengthUnit(text, IsShapeCalibrated(*this));
  return true;
}

bool PointShape::GetHandleRect(int32_t i, double box[4]) const {
  double x, y;
  if (!GetHandlePos(i, x, y)) return false;
  box[0] = x - markerSize;
  box[1] = y - markerSize;
  box[2] = x + markerSize;
  box[3] = y + markerSize;
  return true;
}

bool PointShape::HitTest(POINT p) const {
  const int64_t L = markerSize;
  // Accepts the square around the marker with its edges included, in 64 bits: at x = 50 and size
  // 5, 45 to 55 is a hit.
  return rect.left - L <= p.x && p.x <= rect.left + L && rect.top - L <= p.y && p.y <= rect.top + L;
}

bool PointShape::IsInsideRect(const RECT& band) const {
  const RECT s = NormalizedRect(band);
  const int64_t L = markerSize;
  return rect.left - L >= s.left && rect.left + L <= s.right && rect.top - L >= s.top && rect.top + L <= s.bottom;
}

void PointShape::MoveHandle(int32_t, POINT p, uint32_t) {
  p = ClampToBounds(p, ImageBounds());
  // All four edges are compared, so a rect that is not collapsed onto one point is still rewritten
  // when its corner already matches p.
  if (p.x == rect.left && p.y == rect.top && p.x == rect.right && p.y == rect.bottom) return;
  MarkModified();
  rect = RECT{p.x, p.y, p.x, p.y};
  MarkModified();
  NotifyChanged(kNotifyGeometry);
}

int32_t PointShape::GetHandleCursor(int32_t) const { return kCursorSizeAll; }

std::unique_ptr<Shape> PointShape::Clone() const {
  auto c = std::make_unique<PointShape>();
  // CopyBaseTo handles the base state; markerSize belongs to this class and would otherwise keep
  // the constructor's value in the copy.
  CopyBaseTo(*c);
  c->markerSize = markerSize;
  return c;
}

bool PointShape::Write(RecordWriter& out, int32_t dx, int32_t dy) const {
  WriteCommon(out, dx, dy);
  out.I32(markerSize);
  return true;
}

bool PointShape::Read(RecordReader& in, int32_t version) {
  int32_t m;
  if (!ReadCommon(in, version) || !in.ReadI32(m)) return false;
  // Limited on reading, so that drawing and hit-testing can rely on kMarkerMin to kMarkerMax
  // whatever the record held.
  markerSize = std::clamp(m, kMarkerMin, kMarkerMax);
  return true;
}

bool PointShape::GetCenter(double* out) const {
  // The scale is the number of pixels per unit: x = 100 at a scale of 4 reads 25.
  const double s = CalibrationScale(*this);
  out[0] = rect.left / s;
  out[1] = rect.top / s;
  return true;
}

int32_t PointShape::GetDefiningPoints(std::vector<DPoint>& points) const {
  double c[2];
  GetCenter(c);
  points.assign(1, DPoint{c[0], c[1]});
  return 1;
}

bool PointShape::FillPropertyRows(PropertyRows& rows) {
  if (rows.request & kRowsStyle) {
    AddNameRow(rows);
    rows.style.push_back(StyleRow{kRowLabelType, GetKind(), label, 0, {}, {}});
    rows.style.push_back(StyleRow{kRowMarkerSize, markerSize, kMarkerMin, kMarkerMax, {}, {}});
    rows.style.push_back(
        StyleRow{kRowPenColor, int32_t(logpen.lopnColor), int32_t(LayerDefaults.point.logpen.lopnColor), 0, {}, {}});
  }
  if (rows.request & kRowsCalc) AddPointRow(rows, LayerText("ids_layerdll_position"), POINT{rect.left, rect.top});
  if (rows.request & kRowsGeometry) AddGeometryPointRow(rows, "", POINT{rect.left, rect.top});
  return true;
}

bool PointShape::ApplyGeometryRow(int32_t, const GeometryRow& row, int32_t coordinateId) {
  POINT p{rect.left, rect.top};
  if (coordinateId != kCoordY) p.x = row.point.x;
  if (coordinateId != kCoordX) p.y = row.point.y;
  if (p.x == rect.left && p.y == rect.top) return false;
  MarkModified();
  rect = RECT{p.x, p.y, p.x, p.y};
  MarkModified();
  NotifyChanged(kNotifyGeometry);
  return true;
}

bool PointShape::ApplyStyleRow(const StyleRow& row) {
  bool changed = false;
  switch (row.type) {
    case kRowLabelType: {
      MarkModified();
      // The value is clamped before the cast, since 256 would become 0 as uint8_t. FixLabelType
      // then decides which type this kind really gets.
      const uint8_t v = FixLabelType(GetKind(), uint8_t(std::clamp(row.value, 0, kLabelTypeCount - 1)));
      changed = v != label;
      label = v;
      break;
    }
    case kRowMarkerSize: {
      MarkModified();
      const int32_t v = std::clamp(row.value, kMarkerMin, kMarkerMax);
      changed = v != markerSize;
      markerSize = v;
      break;
    }
    case kRowPenColor:
      changed = COLORREF(row.value) != logpen.lopnColor;
      logpen.lopnColor = COLORREF(row.value);
      break;
    default: return false;
  }
  return EndStyleEdit(changed);
}

// ===========================================================================
// Arrow ends

void DrawArrowEnd(LayerCanvas& dc, int32_t style, POINT t, POINT b, int32_t hx, int32_t hy, const CanvasPen& solid) {
  // t is the tip, b the base on the line, and (hx, hy) half the head's vector along the line; (hy,
  // -hx) is at right angles to it, so c1 and c2 lie on either side of the base. Styles 1 and 4
  // draw an open head, 2 and 5 a filled one, and 3, 4 and 5 a bar across the tip.
  const CanvasPen old = dc.Pen();
  dc.SetPen(solid);
  const POINT c1{SaturateCoordinate(int64_t(b.x) + hy), SaturateCoordinate(int64_t(b.y) - hx)};
  const POINT c2{SaturateCoordinate(int64_t(b.x) - hy), SaturateCoordinate(int64_t(b.y) + hx)};
  if (style == 1 || style == 4) {
    dc.Line(c1, t);
    dc.Line(c2, t);
  }
  if (style == 2 || style == 5) {
    const CanvasBrush oldBrush = dc.Brush();
    dc.SetBrush(CanvasBrush{true, solid.color});
    const POINT tri[3] = {t, c1, c2};
    dc.Polygon(tri, 3);
    dc.SetBrush(oldBrush);
  }
  if (style >= 3 && style <= 5)
    dc.Line({SaturateCoordinate(int64_t(t.x) + hy), SaturateCoordinate(int64_t(t.y) - hx)},
            {SaturateCoordinate(int64_t(t.x) - hy), SaturateCoordinate(int64_t(t.y) + hx)});
  dc.SetPen(old);
}

void DrawLineWithArrows(LayerCanvas& dc, POINT a, POINT b, const CanvasPen& solid, int32_t startStyle,
                        int32_t endStyle) {
  // Ends less than one pixel apart draw nothing, line included, which also keeps n from being 0 in
  // the divisions below.
  const double dist = std::hypot(double(a.x) - b.x, double(a.y) - b.y);
  if (!(dist >= 1) || dist > 4e9) return;
  const int64_t n = int64_t(dist);
  // The direction scaled to 16 pixels and cut towards zero: from a = (30, 40) to b = (0, 0) the
  // distance is 50, so gx is 480 / 50 = 9 and gy is 640 / 50 = 12.
  const int32_t gx = int32_t(16 * (int64_t(a.x) - b.x) / n);
  const int32_t gy = int32_t(16 * (int64_t(a.y) - b.y) / n);
  dc.Line(a, b);
  const int32_t ax = std::abs(gx), ay = std::abs(gy);
  // The base of each end lies 16 pixels towards the other end.
  auto towards = [&](POINT from, POINT to) {
    return POINT{SaturateCoordinate(int64_t(from.x) + (to.x > from.x ? ax : to.x < from.x ? -ax : 0)),
                 SaturateCoordinate(int64_t(from.y) + (to.y > from.y ? ay : to.y < from.y ? -ay : 0))};
  };
  // Both ends take the same half vector, because reversing it would only swap c1 and c2. For a
  // line from (0, 0) to (100, 0) the base at a is (16, 0) and the corners are (16, 8) and (16,
  // -8).
  if (startStyle) DrawArrowEnd(dc, startStyle, a, towards(a, b), gx / 2, gy / 2, solid);
  if (endStyle) DrawArrowEnd(dc, endStyle, b, towards(b, a), gx / 2, gy / 2, solid);
}

// ===========================================================================
// Rect

int32_t DimensionExtension() { return MulDiv(7, LayerScreenDpi, 96); }

RectShape::RectShape() : Shape(kTypeRect) {}

RectShape::RectShape(int32_t st, POINT at) : Shape(kTypeRect, RECT{at.x, at.y, at.x, at.y}), subtype(st) {
  const LayerDefaultsData& d = LayerDefaults;
  const ShapeStyleDefaults* style = &d.rectangle;
  switch (st) {
    case kRectEllipse: style = &d.ellipse; break;
    case kRectLine:
    case kRectVertical:
    case kRectHorizontal:
      style = &d.line;
      startArrow = d.lineArrow1;
      endArrow = d.lineArrow2;
      break;
    case kRectArrow: style = &d.arrow; endArrow = d.arrowArrow; break;
    case kRectThreePoint:
      style = &d.line3p;
      startArrow = endArrow = d.line3pArrow;
      // Two points count as given from the start, the second following the pointer; the third is
      // still to be placed and begins at the first point.
      count = 2;
      third = at;
      break;
    default: break;
  }
  bPen = 1;
  logpen = style->logpen;
  label = st == kRectArrow ? kLabelName : style->label;
  if (st == kRectRectangle || st == kRectEllipse) {
    bBrush = style->bBrush;
    logbrush = LOGBRUSH{BS_SOLID, style->logbrush.lbColor, 0};
  }
}

std::unique_ptr<Shape> MakeRectShape(int32_t) { return std::make_unique<RectShape>(); }

// A dimension line counts as a line even before its third point is set, while GetGeometry reports
// kKindNone for it until then.
int32_t RectShape::GetKind() const {
  switch (subtype) {
    case kRectRectangle: return kKindRectangle;
    case kRectEllipse: return kKindEllipse;
    case kRectLine:
    case kRectVertical:
    case kRectHorizontal:
    case kRectThreePoint: return kKindLine;
    case kRectArrow: return kKindArrow;
    default: return kKindNone;
  }
}

// Projects P1 and P2 at right angles onto the line through third that runs parallel to P1P2, so
// q1q2 has the direction and the length of P1P2.
void RectShape::DimensionLineEnds(DPoint& q1, DPoint& q2) const {
  const double x1 = rect.left, y1 = rect.top, x2 = rect.right, y2 = rect.bottom, x3 = third.x, y3 = third.y;
  // Axis-parallel lines are handled apart, because one of the slopes c and e below would divide by
  // zero.
  if (rect.left == rect.right) {
    q1 = {x3, y1};
    q2 = {x3, y2};
    return;
  }
  if (rect.top == rect.bottom) {
    q1 = {x1, y3};
    q2 = {x2, y3};
    return;
  }
  // c is the slope of P1P2, d the intercept of its parallel through third and e the slope of the
  // perpendiculars. For P1 (0, 0), P2 (10, 10) and third (0, 10), c = 1, d = 10 and e = -1, so q1
  // = (-5, 5) and q2 = (5, 15).
  const double c = (y1 - y2) / (x1 - x2);
  const double d = y3 - x3 * c;
  const double e = -1 / c;
  auto foot = [&](double xk, double yk) {
    const double g = yk - xk * e;
    // e and c have opposite signs, so e - c is not zero.
    const double x = (d - g) / (e - c);
    return DPoint{x, x * e + g};
  };
  q1 = foot(x1, y1);
  q2 = foot(x2, y2);
}

// Fills the two extension lines, each running E past the dimension line, and then the dimension
// line in seg[2]; the result is the number of segments filled. E is in image pixels, so callers
// divide the screen length by the zoom.
int32_t RectShape::DimensionSegments(DPoint seg[3][2], double E) const {
  const DPoint p1 = D({rect.left, rect.top}), p2 = D({rect.right, rect.bottom});
  const double x3 = third.x, y3 = third.y;
  if (rect.left == rect.right) {
    seg[0][0] = p1;
    seg[0][1] = {p1.x < x3 ? x3 + E : x3 - E, p1.y};
    seg[1][0] = p2;
    seg[1][1] = {p2.x < x3 ? x3 + E : x3 - E, p2.y};
    seg[2][0] = {x3, p1.y};
    seg[2][1] = {x3, p2.y};
    return 3;
  }
  if (rect.top == rect.bottom) {
    seg[0][0] = p1;
    seg[0][1] = {p1.x, p1.y < y3 ? y3 + E : y3 - E};
    seg[1][0] = p2;
    seg[1][1] = {p2.x, p2.y < y3 ? y3 + E : y3 - E};
    seg[2][0] = {p1.x, y3};
    seg[2][1] = {p2.x, y3};
    return 3;
  }
  DPoint q1, q2;
  DimensionLineEnds(q1, q2);
  const double h = std::hypot(q1.x - p1.x, q1.y - p1.y);
  // With third on P1P2 itself there is no direction to extend in and h cannot serve as a divisor,
  // so the measured line alone is returned.
  if (h < kFloatEpsilon) {
    seg[0][0] = p1;
    seg[0][1] = p2;
    return 1;
  }
  seg[0][0] = p1;
  // (q1 - p1) / h is the unit vector away from the measured line. With P1 (0, 0), q1 (-5, 5) and E
  // equal to h, the extension line ends at (-10, 10).
  seg[0][1] = {q1.x + E * (q1.x - p1.x) / h, q1.y + E * (q1.y - p1.y) / h};
  seg[1][0] = p2;
  seg[1][1] = {q2.x + E * (q2.x - p2.x) / h, q2.y + E * (q2.y - p2.y) / h};
  seg[2][0] = q1;
  seg[2][1] = q2;
  return 3;
}

void RectShape::GetGeometry(ShapeGeometry& g) const {
  Shape::GetGeometry(g);
  switch (subtype) {
    case kRectRectangle: g.kind = kKindRectangle; g.rect = rect; return;
    case kRectEllipse: g.kind = kKindEllipse; g.rect = rect; return;
    case kRectLine:
    case kRectVertical:
    case kRectHorizontal:
    case kRectArrow:
      g.kind = subtype == kRectArrow ? kKindArrow : kKindLine;
      g.points[0] = {rect.left, rect.top};
      g.points[1] = {rect.right, rect.bottom};
      g.pointCount = 2;
      return;
    case kRectThreePoint:
      // Until the third point is set there are no feet to report. After that the feet, which need
      // not fall on whole pixels, are rounded for the integer geometry.
      if (!HasThird()) {
        g.kind = kKindNone;
        return;
      }
      {
        DPoint q1, q2;
        DimensionLineEnds(q1, q2);
        g.kind = kKindLine;
        g.points[0] = {RoundCoordinate(q1.x), RoundCoordinate(q1.y)};
        g.points[1] = {RoundCoordinate(q2.x), RoundCoordinate(q2.y)};
        g.pointCount = 2;
      }
      return;
    default: g.kind = kKindNone; return;
  }
}

void RectShape::DrawGdi(LayerCanvas& dc) {
  const POINT a = ToView(POINT{rect.left, rect.top}), b = ToView(POINT{rect.right, rect.bottom});
  const CanvasPen oldPen = dc.Pen();
  const CanvasBrush oldBrush = dc.Brush();
  dc.SetBrush(bBrush ? CanvasBrush{true, logbrush.lbColor} : CanvasBrush{false, 0});
  const CanvasPen pen = CreateZoomedPen();
  // Arrow heads are drawn with a solid pen of the same width and colour, so a dashed line does not
  // break them up.
  const CanvasPen solid{PS_SOLID, pen.width, pen.color};
  dc.SetPen(pen);
  auto zd = [&](DPoint p) {
    return POINT{RoundCoordinate(p.x * Zoom()), RoundCoordinate(p.y * Zoom())};
  };
  switch (subtype) {
    case kRectRectangle: dc.Rectangle(RECT{a.x, a.y, b.x, b.y}); break;
    case kRectEllipse: dc.Ellipse(RECT{a.x, a.y, b.x, b.y}); break;
    case kRectLine:
    case kRectVertical:
    case kRectHorizontal: DrawLineWithArrows(dc, a, b, solid, startArrow, endArrow); break;
    // The stored style of an arrow is one lower than the drawn one: 0 draws the open head (style
    // 1) and 1 the filled head (style 2).
    case kRectArrow: DrawLineWithArrows(dc, a, b, solid, 0, endArrow + 1); break;
    case kRectThreePoint:
      if (!HasThird()) {
        DrawLineWithArrows(dc, a, b, solid, startArrow, startArrow);
        // Guides: the perpendiculars of P1P2 through both points across the image.
        const RECT ib = ImageBounds();
        if (rect.left == rect.right) {
          for (int32_t y : {rect.top, rect.bottom}) dc.Line(ToView(POINT{ib.left, y}), ToView(POINT{ib.right, y}));
        } else if (rect.top == rect.bottom) {
          for (int32_t x : {rect.left, rect.right}) dc.Line(ToView(POINT{x, ib.top}), ToView(POINT{x, ib.bottom}));
        } else {
          // The slope of the perpendiculars: for P1 (0, 0) and P2 (10, 10) it is 10 / -10 = -1.
          // The axis-parallel cases above leave the divisor nonzero.
          const double t = (double(rect.right) - rect.left) / (double(rect.top) - rect.bottom);
          for (POINT p : {POINT{rect.left, rect.top}, POINT{rect.right, rect.bottom}}) {
            const double c = p.y - p.x * t;
            dc.Line(zd({0, c}), zd({double(ib.right), t * ib.right + c}));
          }
        }
      } else {
        DPoint seg[3][2];
        // Divided by the zoom, the overshoot keeps its length on the screen, since the segments
        // are zoomed afterwards.
        const int32_t n = DimensionSegments(seg, DimensionExtension() / Zoom());
        if (n == 1) {
          DrawLineWithArrows(dc, a, b, solid, startArrow, startArrow);
        } else {
          dc.Line(zd(seg[0][0]), zd(seg[0][1]));
          dc.Line(zd(seg[1][0]), zd(seg[1][1]));
          DrawLineWithArrows(dc, zd(seg[2][0]), zd(seg[2][1]), solid, startArrow, startArrow);
        }
      }
      break;
    default: break;
  }
  dc.SetPen(oldPen);
  dc.SetBrush(oldBrush);
  DrawLabelGdi(dc);
}

int32_t RectShape::GetLabelAnchor(POINT& a) const {
  const int32_t minX = std::min(rect.left, rect.right), maxX = std::max(rect.left, rect.right);
  const int32_t minY = std::min(rect.top, rect.bottom), maxY = std::max(rect.top, rect.bottom);
  const int32_t cx = int32_t((int64_t(minX) + maxX) / 2), cy = int32_t((int64_t(minY) + maxY) / 2);
  POINT p{};
  int32_t code = 0;
  switch (subtype) {
    case kRectRectangle: p = {minX, minY}; code = 2; break;
    case kRectEllipse: p = {minX, cy}; code = 5; break;
    case kRectLine:
    case kRectVertical:
    case kRectArrow: p = {SaturateCoordinate(int64_t(cx) + Dpi4()), cy}; code = 7; break;
    case kRectHorizontal: p = {cx, cy}; code = 6; break;
    case kRectThreePoint: {
      if (!HasThird()) return 0;
      DPoint q1, q2;
      DimensionLineEnds(q1, q2);
      p = {SaturateCoordinate(int64_t(RoundCoordinate((q1.x + q2.x) / 2)) + Dpi4()), RoundCoordinate((q1.y + q2.y) / 2)};
      code = 7;
      break;
    }
    default: return 0;
  }
  a = ToView(POINT{int32_t(uint32_t(p.x) + uint32_t(labelOffset.x)), int32_t(uint32_t(p.y) + uint32_t(labelOffset.y))});
  return code;
}

bool RectShape::IsMeasureLabelShown() const { return subtype != kRectArrow && label != kLabelNone && GetKind() != kKindNone; }

bool RectShape::GetMeasureLabelText(std::u16string& text) const {
  text.clear();
  std::string v;
  const bool calibrated = IsShapeCalibrated(*this);
  if (subtype == kRectRectangle || subtype == kRectEllipse) {
    if (label == kLabelPerimeter) {
      if (!FormatLength(v)) return false;
      text = Wide(v);
      if (LayerDefaults.drawSizeUnit) AppendLengthUnit(text, calibrated);
      return true;
    }
    // The refused label types leave text empty, as cleared at the start; what remains falls
    // through to the area.
    if (label == kLabelLength || (subtype == kRectEllipse && label == kLabelAxes)) return false;
    if (!FormatArea(v)) return false;
    text = Wide(v);
    if (LayerDefaults.drawSizeUnit) AppendAreaUnit(text, calibrated);
    return true;
  }
  if (subtype == kRectArrow || GetKind() == kKindNone) return false;
  if (!FormatLength(v)) return false;
  text = Wide(v);
  if (LayerDefaults.drawSizeUnit) AppendLengthUnit(text, calibrated);
  return true;
}

// The width and height of a rectangle and the axes of an ellipse are shown as two part labels,
// which LayoutPartLabelsGdi handles in place of a single one.
bool RectShape::IsSingleLabel() const {
  switch (subtype) {
    case kRectRectangle: return label != kLabelWidthHeight;
    case kRectEllipse: return label != kLabelAxes;
    case kRectArrow: return false;
    default: return true;
  }
}

// Empty rectangles make HitTestLabel and MoveLabel skip the part labels until the next measuring
// pass fills them.
void RectShape::ResetPartLabels() {
  partLabelRect[0] = RECT{};
  partLabelRect[1] = RECT{};
}

// Serves two passes with the same texts and anchors: with measureOnly it stores each label's
// rectangle for hit-testing, otherwise it draws the text. Sharing the layout keeps the clickable
// area on the drawn text.
void RectShape::LayoutPartLabelsGdi(LayerCanvas& dc, bool measureOnly) {
  const bool rectParts = subtype == kRectRectangle && label == kLabelWidthHeight;
  const bool ellipseParts = subtype == kRectEllipse && label == kLabelAxes;
  if (!rectParts && !ellipseParts) return;
  const double s = CalibrationScale(*this);
  const bool calibrated = IsShapeCalibrated(*this);
  const double w = double(Abs64(int64_t(rect.right) - rect.left)) / s;
  const double h = double(Abs64(int64_t(rect.bottom) - rect.top)) / s;
  auto valueText = [&](double v) {
    std::u16string t = Wide(KeptNumberText(NumberForm::kValue, v));
    if (LayerDefaults.drawSizeUnit) AppendLengthUnit(t, calibrated);
    return t;
  };
  std::u16string texts[2];
  POINT anchors[2];
  int32_t codes[2];
  if (rectParts) {
    // For a rectangle, index 0 is the width at the middle of the top edge and index 1 the height
    // at the middle of the right edge; partLabelOffset and partLabelRect use the same index.
    texts[0] = valueText(w);
    texts[1] = valueText(h);
    anchors[0] = ToView(POINT{int32_t((int64_t(rect.left) + rect.right) / 2 + partLabelOffset[0].x),
                              int32_t(int64_t(rect.top) + partLabelOffset[0].y)});
    anchors[1] = ToView(POINT{int32_t(int64_t(rect.right) + partLabelOffset[1].x),
                              int32_t((int64_t(rect.top) + rect.bottom) / 2 + partLabelOffset[1].y)});
    codes[0] = 6;
    codes[1] = 9;
  } else {
    const double z = Zoom();
    const double cx = (double(rect.left) + rect.right) / 2, cy = (double(rect.top) + rect.bottom) / 2;
    const CanvasPen old = dc.Pen();
    dc.SetPen(CanvasPen{PS_SOLID, 0, LayerDefaults.labelColor});
    // Limited to 1e9 before the cast, so that a large coordinate times the zoom stays inside
    // int32_t.
    auto tz = [&](double v) { return int32_t(std::clamp(std::trunc(v * z), -1e9, 1e9)); };
    dc.Line({tz(rect.left), tz(cy)}, {tz(rect.right), tz(cy)});
    dc.Line({tz(cx), tz(rect.top)}, {tz(cx), tz(rect.bottom)});
    dc.SetPen(old);
    // For an ellipse the order is reversed: index 0 is the vertical axis and index 1 the
    // horizontal one.
    texts[0] = valueText(h);
    texts[1] = valueText(w);
    // Each label sits halfway between the centre and one end of its axis: with top 0 and bottom
    // 100, cy is 50 and the label is at 25.
    anchors[0] = {tz(cx + partLabelOffset[0].x), tz((cy + std::min(rect.top, rect.bottom)) / 2 + partLabelOffset[0].y)};
    anchors[1] = {tz((cx + std::min(rect.left, rect.right)) / 2 + partLabelOffset[1].x), tz(cy + partLabelOffset[1].y)};
    codes[0] = 9;
    codes[1] = 6;
  }
  const POINT sc = ScrollOffset();
  for (int k = 0; k < 2; ++k) {
    if (measureOnly) {
      SIZE size{};
      // Emptied first, so that a failed measurement leaves a label that cannot be hit instead of
      // an old rectangle.
      partLabelRect[k] = RECT{};
      if (!dc.MeasureText(texts[k], size)) continue;
      RECT box{};
      PlaceLabelRect(box, anchors[k], codes[k], size.cx, size.cy);
      // The scroll offset is added here as in MoveLabel, whose bounds must be in the same
      // coordinates.
      partLabelRect[k] = RECT{box.left + sc.x, box.top + sc.y, box.right + sc.x, box.bottom + sc.y};
    } else {
      DrawLabelText(dc, texts[k], anchors[k], codes[k]);
    }
  }
}

int32_t RectShape::GetHandleCount() const {
  if (subtype == kRectThreePoint) return count == 3 ? 3 : 2;
  if (subtype >= kRectLine && subtype <= kRectArrow) return 2;
  return 8;
}

bool RectShape::GetHandlePos(int32_t i, double& x, double& y) const {
  if (subtype == kRectThreePoint && i == 3) {
    x = third.x;
    y = third.y;
    return true;
  }
  // Lines number their handles 1 and 2, while the base numbers eight around the rect; the second
  // end is the base's handle 5. MoveHandle makes the same translation.
  if (IsLineSubtype() && i == 2) return Shape::GetHandlePos(5, x, y);
  return Shape::GetHandlePos(i, x, y);
}

bool RectShape::HitTest(POINT p) const {
  // Half the pen width widens the hit area, as the stroke extends that far on each side of the
  // outline; a negative width counts as 0.
  const int32_t hw = std::max(0, logpen.lopnWidth.x) / 2;
  const RECT n = NormalizedRect(rect);
  switch (subtype) {
    case kRectRectangle:
      if (!bBrush) return HitTestRectBorder(rect, p);
      return int64_t(n.left) - hw <= p.x && p.x <= int64_t(n.right) + hw && int64_t(n.top) - hw <= p.y &&
             p.y <= int64_t(n.bottom) + hw;
    case kRectEllipse: {
      if (bBrush) {
        // The ellipse is grown by half the pen, then p is measured in units of the radii. For an
        // ellipse 0..100 by 0..50 with hw = 0, (80, 40) gives 0.6 in both directions and 0.72 in
        // the sum, a hit.
        const double l = double(n.left) - hw, r = double(n.right) + hw, t = double(n.top) - hw, b = double(n.bottom) + hw;
        const double cx = (l + r) / 2, cy = (t + b) / 2, rx = (r - l) / 2, ry = (b - t) / 2;
        const double u = (p.y - cy) / ry, v = (p.x - cx) / rx;
        return u * u + v * v <= 1;
      }
      if (IsRectEmpty(n)) return false;
      return HitTestEllipseBorder(n, p, std::max(Tolerance(), double(hw)));
    }
    case kRectLine:
    case kRectVertical:
    case kRectHorizontal:
    case kRectArrow: return HitTestSegment({rect.left, rect.top}, {rect.right, rect.bottom}, p);
    case kRectThreePoint: {
      if (!HasThird()) return false;
      DPoint seg[3][2];
      // Tests the segments that DrawGdi draws, with the same extension length, so the visible
      // lines are the ones that can be clicked.
      const int32_t n3 = DimensionSegments(seg, DimensionExtension() / Zoom());
      for (int32_t k = 0; k < n3; ++k)
        if (HitTestSegmentF(seg[k][0], seg[k][1], p)) return true;
      return false;
    }
    default: return false;
  }
}

bool RectShape::IsInsideRect(const RECT& band) const {
  if (HasThird()) {
    const RECT s = NormalizedRect(band);
    if (third.x < s.left || third.x > s.right || third.y < s.top || third.y > s.bottom) return false;
  }
  return Shape::IsInsideRect(band);
}

bool RectShape::HitTestLabel(POINT c, int32_t& part) const {
  // Part labels are numbered 1 and 2 and are tried first; other hits are left to the base.
  // MoveLabel expects the same numbers.
  for (int k = 0; k < 2; ++k) {
    const RECT& r = partLabelRect[k];
    if (!IsRectEmpty(r) && r.left <= c.x && c.x <= r.right && r.top <= c.y && c.y <= r.bottom) {
      part = k + 1;
      return true;
    }
  }
  return Shape::HitTestLabel(c, part);
}

bool RectShape::ClampOffset(POINT& d) const {
  if (HasThird()) {
    const RECT b = ImageBounds();
    // With third already outside the image, the offset passes unchanged and the base's limit is
    // not applied.
    if (third.x < b.left || third.x > b.right || third.y < b.top || third.y > b.bottom) return true;
    // The third point stays within the bounds.
    const int64_t lox = int64_t(b.left) - third.x, hix = int64_t(b.right) - third.x;
    const int64_t loy = int64_t(b.top) - third.y, hiy = int64_t(b.bottom) - third.y;
    // third lies inside b here, so lox <= 0 <= hix and the precondition of std::clamp holds. With
    // third.x = 90 in 0..100 the range is -90..10, and d.x = 25 becomes 10.
    d.x = int32_t(std::clamp<int64_t>(d.x, lox, hix));
    d.y = int32_t(std::clamp<int64_t>(d.y, loy, hiy));
    if (d.x == 0 && d.y == 0) return false;
  }
  return Shape::ClampOffset(d);
}

void RectShape::MoveHandle(int32_t i, POINT p, uint32_t keyFlags) {
  const RECT b = ImageBounds();
  if (subtype == kRectThreePoint && i == 3) {
    // The third point stays inside the image like every other handle.
    p = ClampToBounds(p, b);
    if (p == third) return;
    MarkModified();
    third = p;
    MarkModified();
    NotifyChanged(kNotifyGeometry);
    return;
  }
  if (subtype == kRectVertical || subtype == kRectHorizontal) {
    p = ClampToBounds(p, b);
    const bool ctrl = (keyFlags & kKeyControl) != 0;
    RECT r = rect;
    const bool first = i != 2;
    // Each end slides along the line's own axis; with Ctrl the whole line also shifts across it,
    // both ends getting the same coordinate so that it stays upright or level. For an upright line
    // at x = 50, dragging the first end to (70, 20) sets top to 20, and with Ctrl x becomes 70 at
    // both ends.
    if (subtype == kRectVertical) {
      if (first) {
        r.top = p.y;
        r.left = ctrl ? p.x : r.left;
        if (ctrl) r.right = p.x;
      } else {
        r.bottom = p.y;
        r.right = ctrl ? p.x : r.right;
        if (ctrl) r.left = p.x;
      }
    } else {
      if (first) {
        r.left = p.x;
        r.top = ctrl ? p.y : r.top;
        if (ctrl) r.bottom = p.y;
      } else {
        r.right = p.x;
        r.bottom = ctrl ? p.y : r.bottom;
        if (ctrl) r.top = p.y;
      }
    }
    MarkModified();
    rect = r;
    NotifyChanged(kNotifyGeometry);
    MarkModified();
    return;
  }
  Shape::MoveHandle(IsLineSubtype() && i == 2 ? 5 : i, p, keyFlags);
}

void RectShape::TrackPlacement(POINT p) {
  if (HasThird()) {
    if (p == third) return;
    MarkModified();
    third = p;
    NotifyChanged(kNotifyGeometry);
    return;
  }
  if (subtype == kRectVertical) p.x = rect.left;
  if (subtype == kRectHorizontal) p.y = rect.top;
  if (p.x == rect.right && p.y == rect.bottom) return;
  MarkModified();
  rect.right = p.x;
  rect.bottom = p.y;
  NotifyChanged(kNotifyGeometry);
}

bool RectShape::AddPlacementPoint(POINT p) {
  if (subtype != kRectThreePoint || count != 2) return false;
  third = p;
  count = 3;
  return true;
}

void RectShape::Move(POINT d) {
  if (!HasThird()) {
    Shape::Move(d);
    return;
  }
  if (d.x == 0 && d.y == 0) return;
  // ClampOffset shortens d in place, so the offset applied below is the limited one.
  if (!ClampOffset(d)) return;
  MarkModified();
  // Offset subtracts its arguments, hence the minus signs: a move of 10 calls it with -10 and
  // third.x grows by 10.
  Offset(-d.x, -d.y);
  MarkModified();
  NotifyChanged(kNotifyGeometry);
}

void RectShape::MoveLabel(POINT d, int32_t part) {
  if (part == 0) {
    Shape::MoveLabel(d, 0);
    return;
  }
  if (part != 1 && part != 2) return;
  const RECT& r = partLabelRect[part - 1];
  if (IsRectEmpty(r)) return;
  const RECT ib = ImageBounds();
  const POINT sc = ScrollOffset();
  const RECT bounds{ToView(ib.left) + sc.x, ToView(ib.top) + sc.y, ToView(ib.right) + sc.x, ToView(ib.bottom) + sc.y};
  if (!ClampOffsetToRect(d, r, bounds)) return;
  MarkModified();
  partLabelOffset[part - 1].x += d.x;
  partLabelOffset[part - 1].y += d.y;
  MarkModified();
}

int32_t RectShape::GetHandleCursor(int32_t i) const { return IsLineSubtype() ? kCursorSizeAll : Shape::GetHandleCursor(i); }

std::unique_ptr<Shape> RectShape::Clone() const {
  auto c = std::make_unique<RectShape>();
  CopyBaseTo(*c);
  c->subtype = subtype;
  c->startArrow = startArrow;
  c->endArrow = endArrow;
  c->partLabelOffset[0] = partLabelOffset[0];
  c->partLabelOffset[1] = partLabelOffset[1];
  c->third = third;
  // count goes along, so the copy of an unfinished dimension line is unfinished too. partLabelRect
  // is left out, because the measuring pass fills it.
  c->count = count;
  return c;
}

void RectShape::Offset(int32_t dx, int32_t dy) {
  Shape::Offset(dx, dy);
  if (subtype == kRectThreePoint) {
    // The offset is subtracted, and unsigned arithmetic lets a coordinate at the end of the range
    // wrap without undefined behaviour.
    third.x = int32_t(uint32_t(third.x) - uint32_t(dx));
    third.y = int32_t(uint32_t(third.y) - uint32_t(dy));
  }
}

bool RectShape::Write(RecordWriter& out, int32_t dx, int32_t dy) const {
  // A dimension line still waiting for its third point would reload as
  // placed with a point it never had: it is not stored.
  if (subtype == kRectThreePoint && count != 3) return false;
  // Read takes the fields back in this order, and the third point only for the dimension line. A
  // field added here needs a version test there, like the one for the part label offsets.
  WriteCommon(out, dx, dy);
  out.I32(subtype);
  out.I32(startArrow);
  out.I32(endArrow);
  out.Point(partLabelOffset[0]);
  out.Point(partLabelOffset[1]);
  if (subtype == kRectThreePoint) WriteOffsetPoints(out, &third, 1, dx, dy);
  return true;
}

bool RectShape::Read(RecordReader& in, int32_t version) {
  if (!ReadCommon(in, version)) return false;
  int32_t st, a1, a2;
  POINT off[2]{};
  if (!in.ReadI32(st)) return false;
  // Records up to version 3 hold eight bytes here that are not used, and they lack the two part
  // label offsets read below.
  if (version <= 3 && !in.Skip(8)) return false;
  if (!in.ReadI32(a1) || !in.ReadI32(a2)) return false;
  if (version >= 4 && (!in.ReadPoint(off[0]) || !in.ReadPoint(off[1]))) return false;
  POINT t{};
  if (st == kRectThreePoint && !in.ReadPoint(t)) return false;
  // The subtype and the fields after it are assigned only when the whole record has been read, so
  // a short record leaves them as they were.
  subtype = st;
  startArrow = endArrow = 0;
  // Arrow styles are kept only where the subtype uses them: a plain line has one per end, an arrow
  // only the end style, and a dimension line takes the first stored value for both ends.
  if (st >= kRectLine && st <= kRectHorizontal) {
    startArrow = std::clamp(a1, 0, 5);
    endArrow = std::clamp(a2, 0, 5);
  } else if (st == kRectArrow) {
    endArrow = std::clamp(a2, 0, 2);
  } else if (st == kRectThreePoint) {
    startArrow = endArrow = std::clamp(a1, 0, 2);
  }
  partLabelOffset[0] = off[0];
  partLabelOffset[1] = off[1];
  third = t;
  count = st == kRectThreePoint ? 3 : 0;
  ResetPartLabels();
  return true;
}

int32_t RectShape::GetDefiningPoints(std::vector<DPoint>& points) const {
  const double s = CalibrationScale(*this);
  // The defining points of a dimension line are the ends of the drawn line, not P1 and P2. Without
  // a third point the result is 0 and points is left as it was.
  if (subtype == kRectThreePoint) {
    if (!HasThird()) return 0;
    DPoint q1, q2;
    DimensionLineEnds(q1, q2);
    points = {{q1.x / s, q1.y / s}, {q2.x / s, q2.y / s}};
    return 2;
  }
  points = {{rect.left / s, rect.top / s}, {rect.right / s, rect.bottom / s}};
  return 2;
}

namespace {
double AbsD(int32_t a, int32_t b) { return std::fabs(double(b) - double(a)); }
}  // namespace

bool RectShape::GetArea(double* out) const {
  const double s = CalibrationScale(*this);
  // Each side is scaled, so the area is divided by the square of the scale. For an ellipse, pi / 4
  // * w * h is pi times both half axes: w = 4 and h = 2 give 2 pi.
  const double w = AbsD(rect.left, rect.right) / s, h = AbsD(rect.top, rect.bottom) / s;
  if (subtype == kRectRectangle) *out = w * h;
  else if (subtype == kRectEllipse) *out = std::fabs(std::numbers::pi / 4 * w * h);
  else return false;
  return true;
}

bool RectShape::GetLength(double* out) const {
  const double s = CalibrationScale(*this);
  const double w = AbsD(rect.left, rect.right) / s, h = AbsD(rect.top, rect.bottom) / s;
  switch (subtype) {
    case kRectRectangle: *out = 2 * (w + h); return true;
    case kRectEllipse: {
      // A flat ellipse is a segment run there and back. Taking it first also keeps a + b nonzero
      // below.
      if (rect.left == rect.right) *out = 2 * h;
      else if (rect.top == rect.bottom) *out = 2 * w;
      else {
        const double a = w / 2, b = h / 2;
        // Ramanujan's approximation of the perimeter. A circle gives hh = 0 and m = 0, hence pi *
        // (a + b): w = h = 10 yields about 31.4.
        const double hh = (a - b) / (a + b), m = 3 * hh * hh;
        *out = std::numbers::pi * (a + b) * (1 + m / (10 + std::sqrt(4 - m)));
      }
      return true;
    }
    case kRectLine:
    case kRectVertical:
    case kRectHorizontal:
    case kRectThreePoint: {
      // A dimension line is measured between P1 and P2; its drawn line is parallel and of the same
      // length.
      const double dx = (double(rect.right) - rect.left) / s, dy = (double(rect.bottom) - rect.top) / s;
      *out = std::sqrt(dx * dx + dy * dy);
      return true;
    }
    default: return false;
  }
}

bool RectShape::GetAngle(double* out) const {
  // An arrow lies inside the subtype range but has no angle, so it is excluded by name. No scale
  // is applied, since dividing both differences by one factor leaves the direction unchanged.
  if (subtype < kRectLine || subtype > kRectThreePoint || subtype == kRectArrow) return false;
  *out = LineDirectionAngle(D({rect.left, rect.top}), D({rect.right, rect.bottom}));
  return true;
}

bool RectShape::GetStartPoint(double* out) const {
  const double s = CalibrationScale(*this);
  if (subtype == kRectEllipse || GetKind() == kKindNone) return false;
  if (subtype == kRectThreePoint) {
    if (!HasThird()) return false;
    DPoint q1, q2;
    DimensionLineEnds(q1, q2);
    out[0] = q1.x / s;
    out[1] = q1.y / s;
    return true;
  }
  out[0] = rect.left / s;
  out[1] = rect.top / s;
  return true;
}

bool RectShape::GetEndPoint(double* out) const {
  const double s = CalibrationScale(*this);
  if (subtype == kRectEllipse || GetKind() == kKindNone) return false;
  if (subtype == kRectThreePoint) {
    if (!HasThird()) return false;
    DPoint q1, q2;
    DimensionLineEnds(q1, q2);
    out[0] = q2.x / s;
    out[1] = q2.y / s;
    return true;
  }
  out[0] = rect.right / s;
  out[1] = rect.bottom / s;
  return true;
}

bool RectShape::GetCenter(double* out) const {
  const double s = CalibrationScale(*this);
  if (GetKind() == kKindNone) return false;
  if (subtype == kRectThreePoint) {
    if (!HasThird()) return false;
    DPoint q1, q2;
    DimensionLineEnds(q1, q2);
    out[0] = (q1.x + q2.x) / 2 / s;
    out[1] = (q1.y + q2.y) / 2 / s;
    return true;
  }
  out[0] = (double(rect.left) + rect.right) / (2 * s);
  out[1] = (double(rect.top) + rect.bottom) / (2 * s);
  return true;
}

bool RectShape::GetRadii(double* out) const {
  if (subtype != kRectEllipse) return false;
  const double s = CalibrationScale(*this);
  out[0] = AbsD(rect.left, rect.right) / (2 * s);
  out[1] = AbsD(rect.top, rect.bottom) / (2 * s);
  return true;
}

bool RectShape::GetWidth(double* out) const {
  if (subtype != kRectRectangle) return false;
  *out = AbsD(rect.left, rect.right) / CalibrationScale(*this);
  return true;
}

bool RectShape::GetHeight(double* out) const {
  if (subtype != kRectRectangle) return false;
  *out = AbsD(rect.top, rect.bottom) / CalibrationScale(*this);
  return true;
}

bool RectShape::FillPropertyRows(PropertyRows& rows) {
  const LayerDefaultsData& d = LayerDefaults;
  if (rows.request & kRowsStyle) {
    AddNameRow(rows);
    if (subtype != kRectArrow) rows.style.push_back(StyleRow{kRowLabelType, GetKind(), label, 0, {}, {}});
    switch (subtype) {
      case kRectRectangle:
        AddPenRows(rows, d.rectangle.logpen.lopnColor);
        AddBrushRows(rows, d.rectangle.logbrush.lbColor);
        break;
      case kRectEllipse:
        AddPenRows(rows, d.ellipse.logpen.lopnColor);
        AddBrushRows(rows, d.ellipse.logbrush.lbColor);
        break;
      case kRectLine:
      case kRectVertical:
      case kRectHorizontal:
        AddPenRows(rows, d.line.logpen.lopnColor);
        // The upper limits of the arrow rows, 5 for lines, 1 for arrows and 2 for dimension lines,
        // are the ones ApplyStyleRow clamps to; change them together.
        rows.style.push_back(StyleRow{kRowArrow1, startArrow, 0, 5, {}, {}});
        rows.style.push_back(StyleRow{kRowArrow2, endArrow, 0, 5, {}, {}});
        break;
      case kRectArrow:
        rows.style.push_back(StyleRow{kRowPenWidth, logpen.lopnWidth.x, 0, 8, {}, {}});
        rows.style.push_back(StyleRow{kRowPenColor, int32_t(logpen.lopnColor), int32_t(d.arrow.logpen.lopnColor), 0, {}, {}});
        rows.style.push_back(StyleRow{kRowArrow, endArrow, 0, 1, {}, {}});
        break;
      case kRectThreePoint:
        AddPenRows(rows, d.line3p.logpen.lopnColor);
        rows.style.push_back(StyleRow{kRowArrowB, startArrow, 0, 2, {}, {}});
        break;
      default: break;
    }
  }
  if (rows.request & kRowsCalc) {
    switch (subtype) {
      case kRectRectangle:
        AddWidthRow(rows);
        AddHeightRow(rows);
        AddLengthRow(rows, LayerText("ids_layerdll_perimeter"));
        AddAreaRow(rows);
        break;
      case kRectEllipse: {
        AddCenterRow(rows, LayerText("ids_layerdll_sheet2"));
        std::string t;
        const bool ok = FormatDiameter(t);
        AddCalcRow(rows, LayerText("ids_layerdll_axes"), ok ? t : "NA");
        AddLengthRow(rows, LayerText("ids_layerdll_perimeter"));
        AddAreaRow(rows);
        break;
      }
      case kRectLine:
      case kRectVertical:
      case kRectHorizontal:
      case kRectThreePoint:
        if (subtype != kRectThreePoint) {
          AddPointRow(rows, LayerText("ids_layerdll_sheet7"), {rect.left, rect.top});
          AddPointRow(rows, LayerText("ids_layerdll_sheet8"), {rect.right, rect.bottom});
        }
        AddLengthRow(rows, LayerText("ids_layerdll_sheet5"));
        AddSlopeRow(rows, double(rect.left) - rect.right, double(rect.top) - rect.bottom);
        AddAngleRows(rows);
        // The end rows of a dimension line show the feet, which are doubles and exist only with
        // the third point, so they are added here and not above with the integer ends.
        if (HasThird()) {
          DPoint q1, q2;
          DimensionLineEnds(q1, q2);
          AddPointRowF(rows, LayerText("ids_layerdll_sheet7"), q1);
          AddPointRowF(rows, LayerText("ids_layerdll_sheet8"), q2);
        }
        break;
      default: break;
    }
  }
  if (rows.request & kRowsGeometry) {
    // The row order has to match the indices in ApplyGeometryRow: 0 and 1 are the ends, 2 is the
    // third point.
    if (subtype == kRectThreePoint) {
      auto caption = [](int n) { return NumberedCaption("ids_layerdll_pointname", n); };
      AddGeometryPointRow(rows, caption(1), {rect.left, rect.top});
      AddGeometryPointRow(rows, caption(2), {rect.right, rect.bottom});
      if (HasThird()) AddGeometryPointRow(rows, caption(3), third);
    } else {
      AddGeometryPointRow(rows, LayerText("ids_layerdll_sheet7"), {rect.left, rect.top});
      AddGeometryPointRow(rows, LayerText("ids_layerdll_sheet8"), {rect.right, rect.bottom});
    }
  }
  return true;
}

bool RectShape::ApplyGeometryRow(int32_t index, const GeometryRow& row, int32_t coordinateId) {
  if (index == 2) {
    if (!HasThird() || row.point == third) return false;
    third = row.point;
    MarkModified();
    NotifyChanged(kNotifyGeometry);
    return true;
  }
  if (index > 2 || index < 0) return false;
  if (subtype != kRectVertical && subtype != kRectHorizontal) return Shape::ApplyGeometryRow(index, row, coordinateId);
  // A vertical line accepts only y and a horizontal one only x; changing the other coordinate at
  // one end would tilt it.
  if (subtype == kRectVertical) {
    if (coordinateId != kCoordY) return false;
    (index == 0 ? rect.top : rect.bottom) = row.point.y;
  } else {
    if (coordinateId != kCoordX) return false;
    (index == 0 ? rect.left : rect.right) = row.point.x;
  }
  MarkModified();
  NotifyChanged(kNotifyGeometry);
  return true;
}

bool RectShape::ApplyStyleRow(const StyleRow& row) {
  if (ApplyLabelTypeRow(row)) return true;
  // Answers whether the field changed after clamping: 9 with an upper limit of 5 is stored as 5,
  // and counts as no change if it was 5 already.
  auto setArrow = [&](int32_t& field, int32_t v, int32_t hi) {
    const int32_t c = std::clamp(v, 0, hi);
    if (c == field) return false;
    field = c;
    return true;
  };
  bool changed = false;
  switch (subtype) {
    case kRectRectangle:
    case kRectEllipse: return ApplyPenRow(row) || ApplyBrushRow(row);
    case kRectLine:
    case kRectVertical:
    case kRectHorizontal:
      if (row.type == kRowArrow1) changed = setArrow(startArrow, row.value, 5);
      else if (row.type == kRowArrow2) changed = setArrow(endArrow, row.value, 5);
      else return ApplyPenRow(row);
      break;
    case kRectArrow:
      if (row.type == kRowArrow) changed = setArrow(endArrow, row.value, 1);
      else return ApplyPenRow(row);
      break;
    case kRectThreePoint:
      if (row.type == kRowArrowB) {
        changed = setArrow(startArrow, row.value, 2);
        // Both fields are kept equal, since drawing uses startArrow for both ends.
        endArrow = startArrow;
      } else {
        return ApplyPenRow(row);
      }
      break;
    default: return false;
  }
  return EndStyleEdit(changed);
}
