/*
 * Supplies what the drawn figures share: label rules, calibrated number texts, hit tests, handles,
 * moving, label layout, the common record part and property rows. Derived classes answer the Get
 * methods with raw measures; the Format methods turn these into text, which then feeds both labels
 * and rows. Context such as zoom, image bounds and calibration is reached through the layer
 * pointer and falls back to neutral values when there is no document. Edits that can alter the
 * occupied area call MarkModified before and after the change and then send a notification.
 * Records are written and read field by field in one fixed order.
 */
#include "app/layers/engine/shape.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>

#include "app/layers/engine/drawing_tools.h"
#include "app/layers/engine/layer_canvas.h"
#include "app/layers/engine/layer_document.h"
#include "app/layers/engine/layer_events.h"
#include "app/layers/engine/layer_settings.h"
#include "app/layers/engine/unit_table.h"
#include "platform/win/utf16.h"

// The position of a key is its label type. The lists below and the label byte in records use the
// same numbers, so entries must not be reordered.
const char* const kLabelTypeKeys[kLabelTypeCount] = {
    "ids_label_none",     "ids_layerdll_coordinates", "ids_layerdll_sheet5", "ids_layerdll_perimeter",
    "ids_layerdll_sheet9", "ids_label_axis",          "ids_radius",          "ids_layerdll_sheet3",
    "ids_layerdll_angle", "ids_layerdll_sheet4",      "ids_label_widthheight", "ids_name"};

namespace {
// The first entry of each list is what FixLabelType falls back to, so the order within a list
// matters.
const uint8_t kAllowPoint[] = {1, 11};
const uint8_t kAllowAngle[] = {8, 11};
const uint8_t kAllowLength[] = {2, 11};
const uint8_t kAllowRect[] = {9, 3, 10, 11};
const uint8_t kAllowEllipse[] = {9, 3, 5, 11};
const uint8_t kAllowPolygon[] = {9, 3, 11};
const uint8_t kAllowDistance[] = {4, 11};
const uint8_t kAllowCircle[] = {9, 3, 7, 6, 11};
const uint8_t kAllowArrow[] = {11};
// Set through SetShapeEditor; while it is null, EditProperties returns false.
ShapeEditorFn g_editor = nullptr;
}  // namespace

// The counts are written by hand and must match the lengths of the lists above. The returned
// pointer refers to static data and needs no release.
LabelTypeList GetAllowedLabelTypes(int32_t kind) {
  switch (kind) {
    case kKindPoint: return {kAllowPoint, 2};
    case kKindAngle: return {kAllowAngle, 2};
    case kKindLine:
    case kKindVertical:
    case kKindArc:
    case kKindCurveDrag:
    case kKindCurveClick: return {kAllowLength, 2};
    case kKindRectangle: return {kAllowRect, 4};
    case kKindEllipse: return {kAllowEllipse, 4};
    case kKindPolygon: return {kAllowPolygon, 3};
    case kKindParallel:
    case kKindTwoCircles:
    case kKindTwoParallels: return {kAllowDistance, 2};
    case kKindCircle:
    case kKindAnnulus: return {kAllowCircle, 5};
    case kKindArrow: return {kAllowArrow, 1};
    default: return {nullptr, 0};
  }
}

// Keeps a label the kind allows and replaces others by the first allowed one. A polygon with label
// 2 gets 9, since its list is 9, 3, 11. No label at all is valid for every kind.
uint8_t FixLabelType(int32_t kind, uint8_t label) {
  if (label == kLabelNone) return label;
  const LabelTypeList allowed = GetAllowedLabelTypes(kind);
  for (int i = 0; i < allowed.count; ++i)
    if (allowed.types[i] == label) return label;
  // A kind without label types keeps no label rather than reading past an
  // empty list.
  return allowed.count > 0 ? allowed.types[0] : kLabelNone;
}

void ClearShapeGeometry(ShapeGeometry& geometry) {
  geometry = ShapeGeometry{};
}

// ---------------------------------------------------------------------------
// Calibration and units.

double CurrentUnitFactor() {
  const int32_t i = UnitTable.current;
  // The negative value stands for "no unit"; CalibrationScaleOf and IsShapeCalibrated both test
  // for a factor above zero.
  if (i < 0 || i >= kUnitSlotCount) return -1.0;
  return UnitTable.slots[i].factor;
}

double CalibrationScaleOf(double calibration, double unitFactor) {
  // Written as negated comparisons so that NaN also ends in the neutral scale 1, which leaves
  // measures in pixels. Otherwise the result is pixels per current unit: calibration 1000 and
  // factor 10 give 100, so 250 pixels read as 2.5.
  if (!(calibration > kGeometryEpsilon) || !(unitFactor > 0)) return 1.0;
  return calibration / unitFactor;
}

double CalibrationScale(const Shape& shape) { return CalibrationScaleOf(shape.Calibration(), CurrentUnitFactor()); }

bool IsShapeCalibrated(const Shape& shape) { return shape.Calibration() > kGeometryEpsilon && CurrentUnitFactor() > 0; }

// Factors that turn radians into degrees (1) or multiples of pi (2); other units stay in radians.
// An angle of pi / 2 becomes 90 or 0.5.
double AngleUnitFactor(int32_t unit) {
  switch (unit) {
    case 1: return 57.29577951308232;
    case 2: return 0.3183098861837907;
    default: return 1.0;
  }
}

// ---------------------------------------------------------------------------
// Value texts.

namespace {
int Decimals() { return std::clamp(LayerDefaults.decimal, 0, 6); }

std::string Printf(const char* format, double a) {
  // The format must take a precision and then a number. The largest double with 6 decimals needs
  // 317 characters, so it fits; the pair version has room for two of them.
  char buf[400];
  std::snprintf(buf, sizeof buf, format, Decimals(), a);
  return buf;
}
std::string Printf2(const char* format, double a, double b) {
  char buf[800];
  std::snprintf(buf, sizeof buf, format, Decimals(), a, Decimals(), b);
  return buf;
}
}  // namespace

std::string FormatValueText(double v) { return Printf("%.*f", v); }
std::string FormatPointText(double x, double y) { return Printf2("(%.*f, %.*f)", x, y); }
std::string FormatPairText(double a, double b) { return Printf2("%.*f, %.*f", a, b); }

// Keeps recent texts so that repeated painting need not format the same numbers again. The
// reference points into a slot that a later call may overwrite, so callers copy it at once.
const std::string& Shape::KeptNumberText(NumberForm form, double a, double b) const {
  const int8_t decimals = int8_t(Decimals());
  // Comparing bit patterns lets NaN match itself and keeps 0 apart from -0, which prints
  // differently. The decimals belong to the key because the setting can change between calls.
  const uint64_t ab = std::bit_cast<uint64_t>(a);
  const uint64_t bb = form == NumberForm::kValue ? 0 : std::bit_cast<uint64_t>(b);
  for (const KeptNumber& k : kept_)
    if (k.decimals == decimals && k.form == form && k.a == ab && k.b == bb) return k.text;
  KeptNumber& k = kept_[keptNext_];
  // Slots are replaced in turn, the oldest entry first.
  keptNext_ = uint8_t((keptNext_ + 1) % std::size(kept_));
  switch (form) {
    case NumberForm::kValue: k.text = FormatValueText(a); break;
    case NumberForm::kPair: k.text = FormatPairText(a, b); break;
    case NumberForm::kPoint: k.text = FormatPointText(a, b); break;
  }
  k.a = ab;
  k.b = bb;
  k.form = form;
  k.decimals = decimals;
  return k.text;
}

// A shape with two areas shows both as a pair; the single area is asked for only when there is no
// pair. As in the other Format methods, the output is cleared first, so a false result comes with
// an empty text.
bool Shape::FormatArea(std::string& out) const {
  double v[2];
  out.clear();
  if (GetTwoAreas(v)) out = KeptNumberText(NumberForm::kPair, v[0], v[1]);
  else if (GetArea(v)) out = KeptNumberText(NumberForm::kValue, v[0]);
  else return false;
  return true;
}

bool Shape::FormatLength(std::string& out) const {
  double a, b;
  out.clear();
  if (!GetLength(&a)) return false;
  // b is filled only when GetSecondLength returns true, and it is read only in that case.
  out = GetSecondLength(&b) ? KeptNumberText(NumberForm::kPair, a, b) : KeptNumberText(NumberForm::kValue, a);
  return true;
}

bool Shape::FormatAngleInUnit(std::string& out, int32_t unit) const {
  double a, b;
  out.clear();
  if (!GetAngle(&a)) return false;
  const double f = AngleUnitFactor(unit);
  out = GetSecondAngle(&b) ? KeptNumberText(NumberForm::kPair, a * f, b * f) : KeptNumberText(NumberForm::kValue, a * f);
  return true;
}

bool Shape::FormatAngle(std::string& out) const { return FormatAngleInUnit(out, UnitTable.angleUnit); }

bool Shape::FormatStartPoint(std::string& out) const {
  double p[2];
  out.clear();
  if (!GetStartPoint(p)) return false;
  out = KeptNumberText(NumberForm::kPoint, p[0], p[1]);
  return true;
}

bool Shape::FormatEndPoint(std::string& out) const {
  double p[2];
  out.clear();
  if (!GetEndPoint(p)) return false;
  out = KeptNumberText(NumberForm::kPoint, p[0], p[1]);
  return true;
}

bool Shape::FormatRadius(std::string& out) const {
  double r[2];
  out.clear();
  if (GetRadii(r)) out = KeptNumberText(NumberForm::kPair, r[0], r[1]);
  else if (GetRadius(r)) out = KeptNumberText(NumberForm::kValue, r[0]);
  else return false;
  return true;
}

bool Shape::FormatDiameter(std::string& out) const {
  double r[2];
  out.clear();
  // Formats doubled radii, so radii 2 and 3.5 appear as 4 and 7 with the set number of decimals.
  if (GetRadii(r)) out = KeptNumberText(NumberForm::kPair, 2 * r[0], 2 * r[1]);
  else if (GetRadius(r)) out = KeptNumberText(NumberForm::kValue, 2 * r[0]);
  else return false;
  return true;
}

bool Shape::FormatWidth(std::string& out) const {
  double v;
  out.clear();
  if (!GetWidth(&v)) return false;
  out = KeptNumberText(NumberForm::kValue, v);
  return true;
}

bool Shape::FormatHeight(std::string& out) const {
  double v;
  out.clear();
  if (!GetHeight(&v)) return false;
  out = KeptNumberText(NumberForm::kValue, v);
  return true;
}

// ---------------------------------------------------------------------------
// Construction and context.

Shape::Shape(int32_t t) : type(t) {}
Shape::Shape(int32_t t, const RECT& r) : rect(r), type(t) {}

// Removes the raw pointers others may still hold to this shape. The way to them leads through
// `layer`, which must therefore be null or still alive when a shape is destroyed.
Shape::~Shape() {
  // A tool placing this shape must not keep it.
  ForgetToolShape(this);
  // A shape that is deleted while selected must not stay in the list.
  if (LayerSelection* s = Selection()) {
    auto& v = s->selected;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
  }
  // The queue of labels waiting for layout holds plain pointers too.
  if (LayerDocument* d = Document()) {
    auto& q = d->labelsToLayout;
    q.erase(std::remove(q.begin(), q.end(), this), q.end());
  }
}

void Shape::CopyBaseTo(Shape& target) const {
  // Drops the target's own data first, so a Clone override has to copy points and the like after
  // this call. The type is not copied; it comes from the target's constructor.
  target.ReleaseData();
  target.rect = rect;
  target.layer = layer;
  target.bPen = bPen;
  target.logpen = logpen;
  target.bBrush = bBrush;
  target.logbrush = logbrush;
  target.labelOffset = labelOffset;
  target.label = label;
  std::copy(std::begin(name), std::end(name), target.name);
  // The label box is a result of layout, so the copy starts without one and its label cannot be
  // hit until it has been laid out.
  target.labelRect = RECT{};
}

LayerDocument* Shape::Document() const { return layer ? layer->document : nullptr; }
LayerSelection* Shape::Selection() const {
  LayerDocument* d = Document();
  return d ? d->selection.get() : nullptr;
}
int32_t Shape::ZoomNumerator() const {
  LayerSelection* s = Selection();
  // Numerator and denominator are tested together here and in ZoomDenominator, so a bad pair such
  // as 0/5 becomes 1/1 and not a mixture.
  return s && s->zoomNumerator > 0 && s->zoomDenominator > 0 ? s->zoomNumerator : 1;
}
int32_t Shape::ZoomDenominator() const {
  LayerSelection* s = Selection();
  return s && s->zoomNumerator > 0 && s->zoomDenominator > 0 ? s->zoomDenominator : 1;
}
double Shape::Zoom() const { return double(ZoomNumerator()) / ZoomDenominator(); }
POINT Shape::ScrollOffset() const {
  LayerSelection* s = Selection();
  return s ? POINT{s->scrollX, s->scrollY} : POINT{0, 0};
}
RECT Shape::ImageBounds() const {
  LayerDocument* d = Document();
  return d ? d->imageBounds : RECT{};
}
double Shape::Calibration() const {
  LayerDocument* d = Document();
  return d ? d->calibration : 0.0;
}
// MulDiv rounds to the nearest whole number: 5 at zoom 1/2 becomes 3, where plain integer division
// would give 2.
int32_t Shape::ToView(int32_t v) const { return MulDiv(v, ZoomNumerator(), ZoomDenominator()); }
POINT Shape::ToView(POINT p) const { return POINT{ToView(p.x), ToView(p.y)}; }
// Divided by the zoom so that the reach of a click stays the same on screen. A HitTolerance of 4
// would be 2 image pixels at zoom 2.
double Shape::Tolerance() const { return HitTolerance / Zoom(); }

int32_t Shape::IndexInLayer() const { return layer ? layer->IndexOf(this) : -1; }

void Shape::NotifyChanged(int32_t code) {
  LayerDocument* d = Document();
  const int32_t shapeIndex = IndexInLayer();
  // The list points to a local variable, so it is valid only while NotifyLayerChange runs. Without
  // a layer both indices are -1.
  ChangeList list{1, layer ? layer->IndexInDocument() : -1, &shapeIndex};
  NotifyLayerChange(d, code, &list);
}

void Shape::MarkModified() {
  if (!layer) return;
  LayerDocument* d = layer->document;
  if (!d) return;
  // A hidden layer needs no repaint, but the document still counts as modified.
  if (layer->visible) d->RepaintShape(*this);
  d->CallModified();
}

bool Shape::IsSelected() const {
  LayerDocument* d = Document();
  if (!d || !d->currentLayer || !d->selection) return false;
  return d->selection->Contains(this);
}

void Shape::GetGeometry(ShapeGeometry& geometry) const { std::copy(std::begin(name), std::end(name), geometry.name); }

bool Shape::IsLabelShown() const { return GetKind() != kKindText && label != kLabelNone; }
bool Shape::IsMeasureLabelShown() const { return GetKind() != kKindText && label != kLabelNone; }

bool Shape::EditProperties() { return g_editor ? g_editor(*this) : false; }
void SetShapeEditor(ShapeEditorFn editor) { g_editor = editor; }
ShapeEditorFn GetShapeEditor() { return g_editor; }

CanvasPen Shape::CreateZoomedPen() const {
  CanvasPen pen;
  // Styles beyond PS_NULL are drawn as solid lines.
  pen.style = logpen.lopnStyle <= PS_NULL ? logpen.lopnStyle : PS_SOLID;
  // A thin pen may round to 0 when zoomed out, for example width 1 at zoom 1/4; GDI draws width 0
  // as one pixel, so the outline stays visible.
  pen.width = std::max(0, MulDiv(logpen.lopnWidth.x, ZoomNumerator(), ZoomDenominator()));
  pen.color = logpen.lopnColor;
  return pen;
}

// ---------------------------------------------------------------------------
// Hit tests.

namespace {
// Makes a narrow range at least `tol` wide, growing it equally on both sides. With tolerance 4,
// the range 10 to 12 becomes 9 to 13 and a single value 10 becomes 8 to 12. A range already that
// wide is left as it is.
bool InWidenedRange(double lo, double hi, double tol, double v) {
  const double width = hi - lo;
  if (tol > width) {
    lo -= (tol - width) / 2;
    hi += (tol - width) / 2;
  }
  return lo <= v && v <= hi;
}
// Whole-number half: a pen of width 5 gives 2.
int32_t HalfPen(const LOGPEN& pen) { return std::max(0, pen.lopnWidth.x) / 2; }
}  // namespace

bool Shape::HitTestBox(const RECT& r, POINT p) const {
  const double t = Tolerance();
  return InWidenedRange(std::min<double>(r.left, r.right), std::max<double>(r.left, r.right), t, p.x) &&
         InWidenedRange(std::min<double>(r.top, r.bottom), std::max<double>(r.top, r.bottom), t, p.y);
}

bool Shape::HitTestBoundsF(DPoint a, DPoint b, POINT p) const {
  const double h = HalfPen(logpen);
  const double t = Tolerance();
  return InWidenedRange(std::min(a.x, b.x) - h, std::max(a.x, b.x) + h, t, p.x) &&
         InWidenedRange(std::min(a.y, b.y) - h, std::max(a.y, b.y) + h, t, p.y);
}

bool Shape::HitTestBounds(const RECT& r, POINT p) const {
  return HitTestBoundsF(DPoint{double(r.left), double(r.top)}, DPoint{double(r.right), double(r.bottom)}, p);
}

bool Shape::HitTestSegmentF(DPoint a, DPoint b, POINT p) const {
  // This test also keeps the hit between the ends of the segment, since the distance below is
  // measured to the endless line through a and b.
  if (!HitTestBoundsF(a, b, p)) return false;
  const double ex = b.x - a.x, ey = b.y - a.y;
  const double len2 = ex * ex + ey * ey;
  // A segment without length has no direction to measure from and is never hit.
  if (!(len2 > 0)) return false;
  const double cross = (p.x - a.x) * ey - (p.y - a.y) * ex;
  const double t = Tolerance();
  const double h = HalfPen(logpen);
  // The squared cross product over the squared length is the squared distance to the line, which
  // saves the square root. For (0, 0) to (10, 10) and p = (6, 4), cross is 20 and 400 / 200 = 2, a
  // hit at tolerance 2 because 2 <= 4.
  return cross * cross / len2 <= std::max(t * t, h * h);
}

bool Shape::HitTestSegment(POINT a, POINT b, POINT p) const {
  return HitTestSegmentF(DPoint{double(a.x), double(a.y)}, DPoint{double(b.x), double(b.y)}, p);
}

bool Shape::HitTestRectBorder(const RECT& r0, POINT p) const {
  const RECT r = NormalizedRect(r0);
  // The border reaches e to both sides: half the pen width or the tolerance, whichever is larger.
  const double e = std::max(std::max(0, logpen.lopnWidth.x) * 0.5, Tolerance());
  const bool inOuter = r.left - e <= p.x && p.x <= r.right + e && r.top - e <= p.y && p.y <= r.bottom + e;
  const bool inInner = r.left + e <= p.x && p.x <= r.right - e && r.top + e <= p.y && p.y <= r.bottom - e;
  // A hit lies in the grown box but not in the shrunken one. For edges at 0 and 100 with e = 3, x
  // = -3 and x = 2 hit at mid-height, while x = 3 already counts as interior. A box smaller than
  // 2e has no interior, so it is hit everywhere.
  return inOuter && !inInner;
}

bool Shape::HitTestEllipseBorder(const RECT& r0, POINT p, double e) const {
  const RECT r = NormalizedRect(r0);
  const double cx = (double(r.left) + r.right) / 2, cy = (double(r.top) + r.bottom) / 2;
  const double a = (double(r.right) - r.left) / 2, b = (double(r.bottom) - r.top) / 2;
  const double dx = p.x - cx, dy = p.y - cy;
  // Tests against two ellipses whose half axes are longer and shorter by e. For a circle of radius
  // 50 and e = 4, distances from 46 to 54 are hits.
  const double ox = dx / (a + e), oy = dy / (b + e);
  if (ox * ox + oy * oy > 1) return false;
  // The figure is thinner than the band, so there is no inner ellipse and being inside the outer
  // one is enough.
  if (a - e < 0 || b - e < 0) return true;
  const double ix = dx / (a - e), iy = dy / (b - e);
  // The negated form matters when a half axis equals e: the division by zero gives infinity or
  // NaN, and both count as a hit.
  return !(ix * ix + iy * iy < 1);
}

bool Shape::IsInsideRect(const RECT& band) const {
  const RECT s = NormalizedRect(band);
  const RECT r = NormalizedRect(rect);
  // Edges that touch the band still count as inside.
  return r.left >= s.left && r.right <= s.right && r.top >= s.top && r.bottom <= s.bottom;
}

bool Shape::HitTestLabel(POINT c, int32_t& part) const {
  // An empty box means that the label has not been laid out or is not shown. The point must use
  // the same coordinates as labelRect, which are view coordinates plus the scroll offset.
  if (IsRectEmpty(labelRect)) return false;
  if (c.x < labelRect.left || c.x > labelRect.right || c.y < labelRect.top || c.y > labelRect.bottom) return false;
  part = 0;
  return true;
}

// ---------------------------------------------------------------------------
// Handles.

bool Shape::GetHandlePos(int32_t i, double& x, double& y) const {
  // Handles run clockwise from the top left: corners have odd numbers and edge middles even ones.
  // MoveHandle and GetHandleCursor rely on the same numbering. The conversion to double before
  // subtracting avoids integer overflow on extreme boxes.
  const double cx = rect.left + (double(rect.right) - rect.left) * 0.5;
  const double cy = rect.top + (double(rect.bottom) - rect.top) * 0.5;
  switch (i) {
    case 1: x = rect.left; y = rect.top; return true;
    case 2: x = cx; y = rect.top; return true;
    case 3: x = rect.right; y = rect.top; return true;
    case 4: x = rect.right; y = cy; return true;
    case 5: x = rect.right; y = rect.bottom; return true;
    case 6: x = cx; y = rect.bottom; return true;
    case 7: x = rect.left; y = rect.bottom; return true;
    case 8: x = rect.left; y = cy; return true;
    default: return false;
  }
}

bool Shape::GetHandleRect(int32_t i, double box[4]) const {
  double x, y;
  if (!GetHandlePos(i, x, y)) return false;
  // Divided by the zoom because the box is in image units; the handle thus keeps its size on
  // screen.
  const double h = HandleHalfSize / Zoom();
  box[0] = x - h;
  box[1] = y - h;
  box[2] = x + h;
  box[3] = y + h;
  return true;
}

int32_t Shape::HandleFromPoint(POINT p, bool handlesShown) const {
  // While handles are hidden, a point anywhere in the bounding box, edges included, reports handle
  // 1.
  if (!handlesShown) return rect.left <= p.x && p.x <= rect.right && rect.top <= p.y && p.y <= rect.bottom ? 1 : 0;
  const int32_t n = GetHandleCount();
  for (int32_t i = 1; i <= n; ++i) {
    double b[4];
    // Where handles overlap, the lowest number wins.
    if (GetHandleRect(i, b) && b[0] <= p.x && p.x <= b[2] && b[1] <= p.y && p.y <= b[3]) return i;
  }
  return 0;
}

void Shape::DrawHandlesGdi(LayerCanvas& dc) const {
  const int32_t n = GetHandleCount();
  if (n <= 0) return;
  const CanvasPen oldPen = dc.Pen();
  const CanvasBrush oldBrush = dc.Brush();
  // The squares are drawn by inverting what lies beneath, so a second one at the same place would
  // undo the first. That is why positions already used are remembered and skipped below.
  dc.SetInvert(true);
  dc.SetPen(CanvasPen{PS_SOLID, 0, 0});
  dc.SetBrush(CanvasBrush{false, 0});
  const double num = ZoomNumerator(), den = ZoomDenominator();
  std::vector<POINT> drawn;
  const int32_t s = HandleHalfSize;
  for (int32_t i = 1; i <= n; ++i) {
    double x, y;
    if (!GetHandlePos(i, x, y)) continue;
    // Truncated, and kept within reach of the canvas whatever the record held.
    const POINT q{int32_t(std::clamp(std::trunc(num * x / den), -1e9, 1e9)),
                  int32_t(std::clamp(std::trunc(num * y / den), -1e9, 1e9))};
    if (std::find(drawn.begin(), drawn.end(), q) != drawn.end()) continue;
    drawn.push_back(q);
    // GDI leaves out the right and bottom edges of a rectangle, so the extra 1 makes the square
    // reach s pixels to every side of q.
    dc.Rectangle(RECT{q.x - s, q.y - s, q.x + s + 1, q.y + s + 1});
  }
  // Invert is switched off here, not restored, so the canvas should not be in that mode when this
  // is called.
  dc.SetInvert(false);
  dc.SetPen(oldPen);
  dc.SetBrush(oldBrush);
}

int32_t Shape::GetHandleCursor(int32_t i) const {
  switch (i) {
    case 1: case 5: return kCursorSizeNWSE;
    case 2: case 6: return kCursorSizeNS;
    case 3: case 7: return kCursorSizeNESW;
    case 4: case 8: return kCursorSizeWE;
    default: return 0;
  }
}

void Shape::MoveHandle(int32_t i, POINT p, uint32_t) {
  const RECT b = ImageBounds();
  // Clamp into the image bounds: below left becomes left, else at most right.
  if (p.x < b.left) p.x = b.left;
  else if (p.x > b.right) p.x = b.right;
  if (p.y < b.top) p.y = b.top;
  else if (p.y > b.bottom) p.y = b.bottom;
  RECT r = rect;
  // Corner handles change two edges and middle handles one; 1 and unknown numbers move the top
  // left corner. An edge may be dragged past its opposite, leaving left greater than right, and
  // the box is stored that way. Code that needs ordered edges calls NormalizedRect.
  switch (i) {
    case 2: r.top = p.y; break;
    case 3: r.right = p.x; r.top = p.y; break;
    case 4: r.right = p.x; break;
    case 5: r.right = p.x; r.bottom = p.y; break;
    case 6: r.bottom = p.y; break;
    case 7: r.left = p.x; r.bottom = p.y; break;
    case 8: r.left = p.x; break;
    default: r.left = p.x; r.top = p.y; break;
  }
  if (r == rect) {
    // A handle that did not move still sends the notification but leaves the document unmodified.
    NotifyChanged(kNotifyGeometry);
    return;
  }
  MarkModified();
  rect = r;
  MarkModified();
  NotifyChanged(kNotifyGeometry);
}

// ---------------------------------------------------------------------------
// Moving.

bool Shape::ClampOffset(POINT& d) const { return ClampOffsetToRect(d, rect, ImageBounds()); }

void Shape::Move(POINT d) {
  if (d.x == 0 && d.y == 0) return;
  // Shortens d where the full step would leave the image, and ends the move when the clamp reports
  // false.
  if (!ClampOffset(d)) return;
  MarkModified();
  // Offset subtracts its arguments, hence the minus signs. It is virtual, so a derived class moves
  // its own data along with the box.
  Offset(-d.x, -d.y);
  MarkModified();
  NotifyChanged(kNotifyGeometry);
}

void Shape::MoveLabel(POINT d, int32_t part) {
  if (part != 0 || IsRectEmpty(labelRect)) return;
  const RECT ib = ImageBounds();
  const POINT sc = ScrollOffset();
  // The image bounds are brought into the coordinates of labelRect, zoomed and scrolled, so that
  // both can be compared.
  const RECT bounds{ToView(ib.left) + sc.x, ToView(ib.top) + sc.y, ToView(ib.right) + sc.x, ToView(ib.bottom) + sc.y};
  if (!ClampOffsetToRect(d, labelRect, bounds)) return;
  MarkModified();
  labelOffset.x += d.x;
  labelOffset.y += d.y;
  MarkModified();
}

// Takes the offset away rather than adding it, in the same sense as WriteCommon: left = 100 with
// dx = 30 becomes 70.
void Shape::Offset(int32_t dx, int32_t dy) {
  // Wrapping arithmetic: an offset never traps, whatever the record held.
  auto sub = [](int32_t v, int32_t d) { return int32_t(uint32_t(v) - uint32_t(d)); };
  rect.left = sub(rect.left, dx);
  rect.right = sub(rect.right, dx);
  rect.top = sub(rect.top, dy);
  rect.bottom = sub(rect.bottom, dy);
}

bool Shape::ApplyGeometryRow(int32_t index, const GeometryRow& row, int32_t coordinateId) {
  RECT r = rect;
  // An id of kCoordX changes x alone and kCoordY changes y alone; other values set both. Row 0 is
  // the left and top corner, row 1 the right and bottom one.
  const bool setX = coordinateId != kCoordY, setY = coordinateId != kCoordX;
  if (index == 0) {
    if (setX) r.left = row.point.x;
    if (setY) r.top = row.point.y;
  } else if (index == 1) {
    if (setX) r.right = row.point.x;
    if (setY) r.bottom = row.point.y;
  } else {
    return false;
  }
  if (r == rect) return false;
  MarkModified();
  rect = r;
  MarkModified();
  NotifyChanged(kNotifyGeometry);
  return true;
}

// ---------------------------------------------------------------------------
// Labels.

uint32_t PlaceLabelRect(RECT& box, POINT a, int32_t code, int32_t w, int32_t h) {
  // The code says which spot of the box lies on the anchor: 1 to 3 its top edge, 4 to 6 its bottom
  // edge, 7 to 9 its middle height, in the order left, right, centre. Code 2 at (100, 50) with
  // size 40 by 16 gives 60, 50, 100, 66. Unknown codes leave the box untouched. Centred boxes use
  // halved sizes, so a width of 7 yields a box of 6.
  const int32_t hw = w / 2, hh = h / 2;
  // Anchors of shapes far outside the image (pasted ones keep any place)
  // stay near the ends of the range: the box edges saturate there.
  auto at = [](int32_t v, int32_t d) {
    return int32_t(std::clamp<int64_t>(int64_t(v) + d, INT32_MIN, INT32_MAX));
  };
  switch (code) {
    case 1: box = RECT{a.x, a.y, at(a.x, w), at(a.y, h)}; return DT_LEFT | DT_TOP;
    case 2: box = RECT{at(a.x, -w), a.y, a.x, at(a.y, h)}; return DT_RIGHT;
    case 3: box = RECT{at(a.x, -hw), a.y, at(a.x, hw), at(a.y, h)}; return DT_CENTER;
    case 4: box = RECT{a.x, at(a.y, -h), at(a.x, w), a.y}; return DT_BOTTOM;
    case 5: box = RECT{at(a.x, -w), at(a.y, -h), a.x, a.y}; return DT_BOTTOM | DT_RIGHT;
    case 6: box = RECT{at(a.x, -hw), at(a.y, -h), at(a.x, hw), a.y}; return DT_BOTTOM | DT_CENTER;
    case 7: box = RECT{a.x, at(a.y, -hh), at(a.x, w), at(a.y, hh)}; return DT_VCENTER;
    case 8: box = RECT{at(a.x, -w), at(a.y, -hh), a.x, at(a.y, hh)}; return DT_VCENTER | DT_RIGHT;
    case 9: box = RECT{at(a.x, -hw), at(a.y, -hh), at(a.x, hw), at(a.y, hh)}; return DT_VCENTER | DT_CENTER;
    default: return 0;
  }
}

// With names enabled, the name label type shows the name alone, and other types join name and
// measure, as in "A=12.50". With names disabled, just the measure remains. The result is false
// when there is nothing to show.
bool Shape::BuildLabelText(std::u16string& text) const {
  text.clear();
  if (LayerDefaults.labelName) {
    if (label == kLabelName) {
      text = Name();
      return !text.empty();
    }
    if (IsLabelShown()) text = Name();
  }
  std::u16string value;
  if (IsMeasureLabelShown() && GetMeasureLabelText(value) && !value.empty()) {
    if (!text.empty()) text += u"=";
    text += value;
  }
  // A single label holds at most 127 characters.
  if (text.size() > 127) text.resize(127);
  return !text.empty();
}

void Shape::DrawLabelText(LayerCanvas& dc, const std::u16string& text, POINT anchor, int32_t code) const {
  SIZE size{};
  if (code == kPlaceNone || !dc.MeasureText(text, size)) return;
  RECT box{};
  const uint32_t align = PlaceLabelRect(box, anchor, code, size.cx, size.cy);
  dc.DrawText(text, box, DT_SINGLELINE | DT_NOPREFIX | align);
  // A selected shape gets a dotted frame around its label, along the same box the text was placed
  // in.
  if (IsSelected()) {
    const CanvasPen old = dc.Pen();
    dc.SetPen(CanvasPen{PS_DOT, 0, RGB(0, 0, 255)});
    dc.Line({box.left, box.top}, {box.right, box.top});
    dc.Line({box.right, box.top}, {box.right, box.bottom});
    dc.Line({box.right, box.bottom}, {box.left, box.bottom});
    dc.Line({box.left, box.bottom}, {box.left, box.top});
    dc.SetPen(old);
  }
}

namespace {
bool LabelsWanted(const Shape& s) { return (LayerDefaults.labelName && s.IsLabelShown()) || s.IsMeasureLabelShown(); }
}  // namespace

void Shape::LayoutLabelGdi(LayerCanvas& dc) {
  // Cleared before the early return, so a label that is no longer shown cannot be hit at its old
  // place.
  labelRect = RECT{};
  ResetPartLabels();
  if (!LabelsWanted(*this)) return;
  const POINT sc = ScrollOffset();
  auto layout = [&](const std::u16string& text) {
    POINT anchor{};
    const int32_t code = GetLabelAnchor(anchor);
    SIZE size{};
    if (text.empty() || code == kPlaceNone || !dc.MeasureText(text, size)) return;
    RECT box{};
    PlaceLabelRect(box, anchor, code, size.cx, size.cy);
    // Scroll is added for later hit tests; DrawLabelText works without it. The size comes from the
    // font currently set in dc, so the caller must select the label font beforehand for the box to
    // fit the drawn text.
    labelRect = RECT{box.left + sc.x, box.top + sc.y, box.right + sc.x, box.bottom + sc.y};
  };
  if (IsSingleLabel()) {
    std::u16string text;
    BuildLabelText(text);
    layout(text);
    return;
  }
  if (LayerDefaults.labelName && IsLabelShown()) {
    const std::u16string n = Name();
    if (!n.empty()) layout(n);
  }
  // The flag is true for layout and false when DrawLabelGdi draws the same part labels.
  if (IsMeasureLabelShown()) LayoutPartLabelsGdi(dc, true);
}

void Shape::DrawLabelGdi(LayerCanvas& dc) {
  if (!LabelsWanted(*this)) return;
  LayerDocument* d = Document();
  // The document's own paint font comes first, then the shared label font; with neither, no label
  // is drawn.
  const CanvasFont* font = d && d->hasPaintFont ? &d->paintFont : LayerLabelFont();
  if (!font) return;
  const CanvasFont oldFont = dc.Font();
  const COLORREF oldColor = dc.TextColor();
  // Leaves before the text colour is changed, so there is nothing to restore.
  if (!dc.SetFont(*font)) return;
  dc.SetTextColor(LayerDefaults.labelColor);
  if (IsSingleLabel()) {
    std::u16string text;
    POINT anchor{};
    if (BuildLabelText(text)) DrawLabelText(dc, text, anchor, GetLabelAnchor(anchor));
  } else {
    if (LayerDefaults.labelName && IsLabelShown()) {
      const std::u16string n = Name();
      POINT anchor{};
      if (!n.empty()) DrawLabelText(dc, n, anchor, GetLabelAnchor(anchor));
    }
    if (IsMeasureLabelShown()) LayoutPartLabelsGdi(dc, false);
  }
  dc.SetTextColor(oldColor);
  dc.SetFont(oldFont);
}

// ---------------------------------------------------------------------------
// Records.

void WriteOffsetPoints(RecordWriter& out, const POINT* points, size_t n, int32_t dx, int32_t dy) {
  // Unsigned subtraction wraps instead of overflowing, as Shape::Offset does. The points in memory
  // stay as they are: x = 120 with dx = 100 is stored as 20.
  for (size_t i = 0; i < n; ++i) {
    out.I32(int32_t(uint32_t(points[i].x) - uint32_t(dx)));
    out.I32(int32_t(uint32_t(points[i].y) - uint32_t(dy)));
  }
}

// Writes the 197 bytes that begin a record: size 4, type 4, box 16, pen flag 4, pen 16, brush flag
// 4, brush 12, label 1, label offset 8 and name 128. The size goes first and comes from
// GetRecordSize, so an override of that must count exactly what the class writes. Order and widths
// must match ReadCommon.
void Shape::WriteCommon(RecordWriter& out, int32_t dx, int32_t dy) const {
  out.U32(GetRecordSize());
  out.I32(type);
  const POINT corners[2] = {{rect.left, rect.top}, {rect.right, rect.bottom}};
  // Rect order: left, top, right, bottom.
  out.I32(int32_t(uint32_t(corners[0].x) - uint32_t(dx)));
  out.I32(int32_t(uint32_t(corners[0].y) - uint32_t(dy)));
  out.I32(int32_t(uint32_t(corners[1].x) - uint32_t(dx)));
  out.I32(int32_t(uint32_t(corners[1].y) - uint32_t(dy)));
  out.I32(bPen);
  out.U32(logpen.lopnStyle);
  out.I32(logpen.lopnWidth.x);
  out.I32(logpen.lopnWidth.y);
  out.U32(logpen.lopnColor);
  out.I32(bBrush);
  out.U32(logbrush.lbStyle);
  out.U32(logbrush.lbColor);
  out.U32(logbrush.lbHatch);
  out.U8(label);
  out.Point(labelOffset);
  out.Char16(name, 64);
}

bool Shape::Write(RecordWriter& out, int32_t dx, int32_t dy) const {
  WriteCommon(out, dx, dy);
  return true;
}

// Starts at the box, so the size and type in front of it must already have been consumed. The
// fields are read into locals and assigned once all have arrived; a short record keeps the old
// style and box, although ReleaseData has already dropped the shape's own data.
bool Shape::ReadCommon(RecordReader& in, int32_t version) {
  ReleaseData();
  RECT r;
  int32_t pen, brush;
  LOGPEN lp;
  LOGBRUSH lb;
  if (!in.ReadRect(r) || !in.ReadI32(pen) || !in.ReadU32(lp.lopnStyle) || !in.ReadI32(lp.lopnWidth.x) ||
      !in.ReadI32(lp.lopnWidth.y) || !in.ReadU32(lp.lopnColor) || !in.ReadI32(brush) || !in.ReadU32(lb.lbStyle) ||
      !in.ReadU32(lb.lbColor) || !in.ReadU32(lb.lbHatch))
    return false;
  uint8_t lab = label;
  POINT off{};
  char16_t nm[64]{};
  // Records before version 4 end after the brush, so label, label offset and name keep the values
  // the shape already has.
  if (version >= 4) {
    if (!in.ReadU8(lab) || !in.ReadPoint(off) || !in.ReadChar16(nm, 64)) return false;
    // The stored name need not be terminated; the last unit is forced to NUL so that reading it
    // stops inside the field.
    nm[63] = 0;
    if (lab >= kLabelTypeCount) lab = kLabelName;
  }
  rect = r;
  bPen = pen;
  // Pen widths out of reach of any drawing are bounded (a damaged record
  // must not ask for a pen thousands of pixels wide).
  lp.lopnWidth.x = std::clamp(lp.lopnWidth.x, 0, kPenWidthMax);
  if (lp.lopnStyle > PS_NULL) lp.lopnStyle = PS_SOLID;
  logpen = lp;
  bBrush = brush;
  logbrush = lb;
  if (version >= 4) {
    label = lab;
    labelOffset = off;
    std::copy(std::begin(nm), std::end(nm), name);
  }
  return true;
}

bool Shape::Read(RecordReader& in, int32_t version) { return ReadCommon(in, version); }

// ---------------------------------------------------------------------------
// Property rows.

void AddGeometryPointRow(PropertyRows& rows, const std::string& caption, POINT p) {
  GeometryRow row;
  row.kind = kGeometryRowPoint;
  row.caption = caption;
  row.point = p;
  rows.geometry.push_back(std::move(row));
}

void AddCalcRow(PropertyRows& rows, const std::string& caption, const std::string& value) {
  rows.calc.push_back(CalcRow{caption, value});
}

void AddSlopeRow(PropertyRows& rows, double dx, double dy) {
  std::string v;
  // Checked first so that a level line gives plain 0 instead of -0, even when dx is 0 as well.
  if (dy == 0) v = FormatValueText(0.0);
  else if (dx == 0) v = "NA";
  else v = FormatValueText(-(dy / dx));
  AddCalcRow(rows, LayerText("ids_layerdll_slope"), v);
}

void AddSlopeRowF(PropertyRows& rows, double dx, double dy) {
  // There is no branch for a vertical line here; dx must not be 0 if a finite number is wanted.
  AddCalcRow(rows, LayerText("ids_layerdll_slope"), FormatValueText(-(dy / dx)));
}

std::u16string MakeTextPreview(std::u16string_view text, bool trim) {
  if (trim) {
    auto space = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
  }
  // Empty text becomes "...", up to four units are shown whole, and longer text is cut to its
  // first unit: "Area" stays, "Label" becomes "L...".
  if (text.empty()) return u"...";
  if (text.size() <= 4) return std::u16string(text);
  return std::u16string(1, text.front()) + u"...";
}

void Shape::AddNameRow(PropertyRows& rows) const {
  StyleRow row;
  row.type = kRowName;
  row.text = MakeTextPreview(Name(), false);
  rows.style.push_back(std::move(row));
}

// The colour c travels beside the current one in the colour row; Poly passes the default colour of
// its kind.
void Shape::AddPenRows(PropertyRows& rows, COLORREF c) const {
  rows.style.push_back(StyleRow{kRowPenWidth, logpen.lopnWidth.x, 0, 8, {}, {}});
  rows.style.push_back(StyleRow{kRowPenColor, int32_t(logpen.lopnColor), int32_t(c), 0, {}, {}});
  rows.style.push_back(StyleRow{kRowPenStyle, int32_t(logpen.lopnStyle), 0, 4, {}, {}});
}

void Shape::AddBrushRows(PropertyRows& rows, COLORREF c) const {
  rows.style.push_back(StyleRow{kRowFill, bBrush, 0, 0, {}, {}});
  rows.style.push_back(StyleRow{kRowFillColor, int32_t(logbrush.lbColor), int32_t(c), 0, {}, {}});
}

namespace {
std::string ScaledExtent(const Shape& s, int64_t pixels) {
  // Without calibration the extent is printed as a whole number of pixels, free of the decimals
  // setting. At scale 100, 250 pixels become 2.5.
  if (!IsShapeCalibrated(s)) return std::to_string(pixels);
  return FormatValueText(double(pixels) / CalibrationScale(s));
}
}  // namespace

void Shape::AddWidthRow(PropertyRows& rows) const {
  // Widened to 64 bits before subtracting, so extreme edges cannot overflow, and made absolute
  // because the box may be stored with its edges swapped.
  AddCalcRow(rows, LayerText("ids_width"), ScaledExtent(*this, std::llabs(int64_t(rect.right) - rect.left)));
}

void Shape::AddHeightRow(PropertyRows& rows) const {
  AddCalcRow(rows, LayerText("ids_height"), ScaledExtent(*this, std::llabs(int64_t(rect.bottom) - rect.top)));
}

void Shape::AddPointRow(PropertyRows& rows, const std::string& caption, POINT p) const {
  if (!IsShapeCalibrated(*this)) {
    AddCalcRow(rows, caption, "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")");
    return;
  }
  const double s = CalibrationScale(*this);
  AddCalcRow(rows, caption, FormatPointText(p.x / s, p.y / s));
}

void Shape::AddPointRowF(PropertyRows& rows, const std::string& caption, DPoint p) const {
  // Prints the point as given, so the caller passes coordinates that are already scaled.
  AddCalcRow(rows, caption, FormatPointText(p.x, p.y));
}

namespace {
// A measure that is not available still yields a row, so the list keeps its shape and shows "NA".
std::string OrNA(bool ok, const std::string& text) { return ok ? text : std::string("NA"); }
}  // namespace

void Shape::AddAreaRow(PropertyRows& rows) const {
  std::string t;
  const bool ok = FormatArea(t);
  AddCalcRow(rows, LayerText("ids_layerdll_sheet4"), OrNA(ok, t));
}

void Shape::AddLengthRow(PropertyRows& rows, const std::string& caption) const {
  std::string t;
  const bool ok = FormatLength(t);
  AddCalcRow(rows, caption, OrNA(ok, t));
}

void Shape::AddDiameterRow(PropertyRows& rows) const {
  std::string t;
  const bool ok = FormatDiameter(t);
  AddCalcRow(rows, LayerText("ids_layerdll_sheet3"), OrNA(ok, t));
}

void Shape::AddDistanceRow(PropertyRows& rows) const {
  double v;
  const bool ok = GetDistance(&v);
  AddCalcRow(rows, LayerText("ids_layerdll_sheet9"), ok ? FormatValueText(v) : "NA");
}

void Shape::AddCenterRow(PropertyRows& rows, const std::string& caption) const {
  double c[2];
  const bool ok = GetCenter(c);
  AddCalcRow(rows, caption, ok ? FormatPointText(c[0], c[1]) : "NA");
}

void Shape::AddAngleRows(PropertyRows& rows) const {
  const std::string caption = LayerText("ids_layerdll_angle");
  // Normally one row in the chosen unit; with showAllAngle, one row for each of the three units
  // with its name in the caption.
  if (!LayerDefaults.showAllAngle) {
    std::string t;
    const bool ok = FormatAngle(t);
    AddCalcRow(rows, caption, OrNA(ok, t));
    return;
  }
  static const char* const kUnitKeys[3] = {"ids_angle_0", "ids_angle_1", "ids_angle_2"};
  for (int u = 0; u < 3; ++u) {
    std::string t;
    const bool ok = FormatAngleInUnit(t, u);
    AddCalcRow(rows, caption + " (" + LayerText(kUnitKeys[u]) + ")", OrNA(ok, t));
  }
}

bool Shape::ApplyPenRow(const StyleRow& row) {
  bool changed = false;
  switch (row.type) {
    case kRowPenWidth: {
      // Marked before the change as well, because a thinner pen leaves the outer parts of the old
      // outline to be repainted.
      MarkModified();
      const int32_t w = std::clamp(row.value, 0, kPenWidthMax);
      changed = w != logpen.lopnWidth.x;
      logpen.lopnWidth.x = w;
      break;
    }
    case kRowPenColor:
      changed = COLORREF(row.value) != logpen.lopnColor;
      logpen.lopnColor = COLORREF(row.value);
      break;
    case kRowPenStyle: {
      const uint32_t s = uint32_t(std::clamp(row.value, 0, 4));
      changed = s != logpen.lopnStyle;
      logpen.lopnStyle = s;
      break;
    }
    default: return false;
  }
  return EndStyleEdit(changed);
}

// Returns true even without a change: the row was recognised, and ApplyStyleRow must not offer it
// to the next helper.
bool Shape::EndStyleEdit(bool changed) {
  if (changed) {
    NotifyChanged(kNotifyStyle);
    MarkModified();
  }
  return true;
}

bool Shape::ApplyBrushRow(const StyleRow& row) {
  bool changed = false;
  switch (row.type) {
    case kRowFill: {
      const int32_t v = row.value ? 1 : 0;
      // Both sides are reduced to 0 or 1, so a stored fill flag of 5 and a row value of 1 count as
      // equal.
      changed = v != (bBrush ? 1 : 0);
      bBrush = v;
      break;
    }
    case kRowFillColor:
      changed = COLORREF(row.value) != logbrush.lbColor;
      logbrush.lbColor = COLORREF(row.value);
      break;
    default: return false;
  }
  return EndStyleEdit(changed);
}

bool Shape::ApplyLabelTypeRow(const StyleRow& row) {
  if (row.type != kRowLabelType) return false;
  // The value is clamped before it is narrowed to a byte, since 256 would otherwise wrap to 0. A
  // type the kind does not allow turns into its first allowed one.
  const uint8_t v = FixLabelType(GetKind(), uint8_t(std::clamp(row.value, 0, kLabelTypeCount - 1)));
  if (v != label) {
    // A different label can take up a different area, so both the old and the new state are
    // marked.
    MarkModified();
    label = v;
    MarkModified();
    NotifyChanged(kNotifyStyle);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Unit suffixes.

namespace {
std::u16string SlotSuffix(int32_t index) {
  // An index outside the table falls back to slot 0, the slot also used for uncalibrated shapes.
  if (index < 0 || index >= kUnitSlotCount) index = 0;
  const UnitSlot& u = UnitTable.slots[index];
  std::u16string t = FixedText(u.symbol);
  // The suffix is the first text that is not empty: symbol, then abbreviation, then name.
  if (t.empty()) t = FixedText(u.abbreviation);
  if (t.empty()) t = FixedText(u.name);
  return t;
}
}  // namespace

void AppendLengthUnit(std::u16string& text, bool calibrated) { text += SlotSuffix(calibrated ? UnitTable.current : 0); }

void AppendAreaUnit(std::u16string& text, bool calibrated) {
  AppendLengthUnit(text, calibrated);
  // An area suffix is the length suffix followed by the translated text for "square".
  text += WideFromUtf8(LayerText("ids_square"));
}

void AppendAngleSymbol(std::u16string& text) {
  // Checks the unit setting itself, while for length and area suffixes the caller does so, as in
  // Poly::GetMeasureLabelText.
  if (!LayerDefaults.drawSizeUnit) return;
  static const char* const kKeys[3] = {"ids_angle_sym0", "ids_angle_sym1", "ids_angle_sym2"};
  // An angle unit out of range is clamped, so the lookup stays within the three keys.
  text += WideFromUtf8(LayerText(kKeys[std::clamp(UnitTable.angleUnit, 0, 2)]));
}
