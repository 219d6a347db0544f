#pragma once
// The base of every measurement and annotation object drawn on an image:
// its common fields and record, the operations every class shares or
// overrides (drawing, handles, hit tests, moving, labels, measurements,
// property rows), value texts and the calibration of lengths.
//
// Coordinates are integer image pixels unless said otherwise; label boxes
// are client coordinates of the view (zoomed image + scroll offset).
// UI thread only.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/layers/engine/gdi_types.h"
#include "app/layers/engine/plane_geometry.h"
#include "app/layers/engine/record_io.h"

class CLayer;
class LayerDocument;
class LayerSelection;
class LayerCanvas;
struct CanvasPen;

// Persisted types (the type field of a record).
inline constexpr int32_t kTypePoint = 0;
inline constexpr int32_t kTypeAngle = 1;
inline constexpr int32_t kTypeRect = 3;
inline constexpr int32_t kTypePolygon = 6;
inline constexpr int32_t kTypeText = 7;
inline constexpr int32_t kTypeLine2 = 8;
inline constexpr int32_t kTypeLine2Old = 9;  // read only
inline constexpr int32_t kTypeCircle = 10;   // 11..13 read only
inline constexpr int32_t kTypeScalebar = 15;
inline constexpr int32_t kTypeCurveDrag = 16;
inline constexpr int32_t kTypeCurveClick = 17;

// Shape kinds (GetKind).
inline constexpr int32_t kKindNone = -1;
inline constexpr int32_t kKindPoint = 0;
inline constexpr int32_t kKindAngle = 1;
inline constexpr int32_t kKindLine = 2;
inline constexpr int32_t kKindRectangle = 3;
inline constexpr int32_t kKindUnused = 4;
inline constexpr int32_t kKindEllipse = 5;
inline constexpr int32_t kKindPolygon = 6;
inline constexpr int32_t kKindText = 7;
inline constexpr int32_t kKindParallel = 8;
inline constexpr int32_t kKindVertical = 9;
inline constexpr int32_t kKindCircle = 10;
inline constexpr int32_t kKindArc = 11;
inline constexpr int32_t kKindAnnulus = 12;
inline constexpr int32_t kKindTwoCircles = 13;
inline constexpr int32_t kKindTwoParallels = 14;
inline constexpr int32_t kKindScalebar = 15;
inline constexpr int32_t kKindCurveDrag = 16;
inline constexpr int32_t kKindCurveClick = 17;
inline constexpr int32_t kKindArrow = 18;

// Label types (field `label`).
inline constexpr uint8_t kLabelNone = 0;
inline constexpr uint8_t kLabelCoordinates = 1;
inline constexpr uint8_t kLabelLength = 2;
inline constexpr uint8_t kLabelPerimeter = 3;
inline constexpr uint8_t kLabelDistance = 4;
inline constexpr uint8_t kLabelAxes = 5;
inline constexpr uint8_t kLabelRadius = 6;
inline constexpr uint8_t kLabelDiameter = 7;
inline constexpr uint8_t kLabelAngle = 8;
inline constexpr uint8_t kLabelArea = 9;
inline constexpr uint8_t kLabelWidthHeight = 10;
inline constexpr uint8_t kLabelName = 11;
inline constexpr int kLabelTypeCount = 12;
// Translation keys of the label-type captions, index = label type.
extern const char* const kLabelTypeKeys[kLabelTypeCount];

// Allowed label types of a kind, first entry the fallback; kinds that allow
// none give an empty span (count 0).
struct LabelTypeList {
  const uint8_t* types;
  int count;
};
LabelTypeList GetAllowedLabelTypes(int32_t kind);
// The label type a shape of `kind` keeps when it enters a layer: 0 stays 0,
// an allowed one stays, another becomes the first allowed one, or 0 when the
// kind allows none.
uint8_t FixLabelType(int32_t kind, uint8_t label);

// Record layout.
inline constexpr uint32_t kShapeRecordCommonSize = 197;
inline constexpr uint32_t kShapeRecordCommonSizeOld = 60;  // versions 1 to 3
inline constexpr int32_t kRecordVersionCurrent = 5;

// Geometry descriptor filled for the view.
struct ShapeGeometry {
  int32_t kind = kKindNone;
  POINT points[8]{};           // points, line ends (kinds 0, 1, 2, 8, 9, 11, 13, 14, 18)
  int32_t pointCount = 0;      // number of points used in `points` or `polyPoints`
  RECT rect{};                 // kinds 3, 5, 7
  double centerX = 0.0;        // kind 10, and the annulus radius (kind 12) in radius
  double centerY = 0.0;
  double radius = 0.0;         // kinds 10, 12, 13 (second circle)
  std::vector<POINT> polyPoints;  // kinds 6, 16, 17: the descriptor's own copy
  char16_t name[64]{};
};
// Frees the point list and empties the name and kind (before a new fill).
void ClearShapeGeometry(ShapeGeometry& geometry);

// Property grid rows.
inline constexpr uint32_t kRowsStyle = 1;
inline constexpr uint32_t kRowsGeometry = 2;
inline constexpr uint32_t kRowsCalc = 4;

// Style row types.
inline constexpr int32_t kRowMarkerSize = 0;
inline constexpr int32_t kRowPenWidth = 1;
inline constexpr int32_t kRowPenColor = 2;
inline constexpr int32_t kRowPenStyle = 3;
inline constexpr int32_t kRowFill = 4;
inline constexpr int32_t kRowFillColor = 5;
inline constexpr int32_t kRowArrow1 = 6;
inline constexpr int32_t kRowArrow2 = 7;
inline constexpr int32_t kRowFont = 8;
inline constexpr int32_t kRowTextColor = 9;
inline constexpr int32_t kRowTextAlign = 10;
inline constexpr int32_t kRowFrame = 11;
inline constexpr int32_t kRowAuxLine = 12;
inline constexpr int32_t kRowAuxWidth = 13;
inline constexpr int32_t kRowAuxColor = 14;
inline constexpr int32_t kRowAuxStyle = 15;
inline constexpr int32_t kRowEditText = 16;
inline constexpr int32_t kRowLabelType = 17;
inline constexpr int32_t kRowFontSize = 18;
inline constexpr int32_t kRowLength = 19;
inline constexpr int32_t kRowBkColor = 20;
inline constexpr int32_t kRowTransparent = 21;
inline constexpr int32_t kRowFontWeight = 22;
inline constexpr int32_t kRowName = 23;
inline constexpr int32_t kRowArrow = 24;
inline constexpr int32_t kRowArrowB = 25;

struct StyleRow {
  int32_t type = 0;
  int32_t value = 0;
  int32_t param1 = 0;
  int32_t param2 = 0;
  std::u16string text;  // type 23 (name preview, up to 45 characters), 16, 19
  LOGFONTW font{};      // type 8
};

inline constexpr int32_t kGeometryRowPoint = 0;
inline constexpr int32_t kGeometryRowList = 1;
struct GeometryRow {
  int32_t kind = kGeometryRowPoint;
  std::string caption;        // UTF-8, may be empty
  POINT point{};              // kind 0
  std::vector<POINT> points;  // kind 1
};

struct CalcRow {
  std::string caption;  // UTF-8
  std::string value;    // a formatted value, or "NA"
};

struct PropertyRows {
  uint32_t request = 0;
  std::vector<StyleRow> style;
  std::vector<GeometryRow> geometry;
  std::vector<CalcRow> calc;
};

// Coordinate ids of ApplyGeometryRow: both coordinates, or only one.
inline constexpr int32_t kCoordBoth = 0;
inline constexpr int32_t kCoordX = 88;
inline constexpr int32_t kCoordY = 89;

// Notification codes shapes send.
inline constexpr int32_t kNotifyGeometry = 12;
inline constexpr int32_t kNotifyStyle = 13;
inline constexpr int32_t kNotifyName = 16;

// Placement codes of label anchors (PlaceLabelRect).
inline constexpr int32_t kPlaceNone = 0;

class Shape {
 public:
  explicit Shape(int32_t type);
  Shape(int32_t type, const RECT& r);
  virtual ~Shape();
  Shape(const Shape&) = delete;
  Shape& operator=(const Shape&) = delete;

  // --- fields, in record order ---
  RECT rect{};
  CLayer* layer = nullptr;
  const int32_t type;
  int32_t bPen = 0;
  LOGPEN logpen{};
  int32_t bBrush = 0;
  LOGBRUSH logbrush{};
  POINT labelOffset{};
  uint8_t label = 0;
  char16_t name[64]{};
  RECT labelRect{};

  // --- virtual operations ---
  virtual void ReleaseData() {}
  virtual int32_t GetKind() const { return type; }
  virtual void GetGeometry(ShapeGeometry& geometry) const;
  virtual void DrawGdi(LayerCanvas& dc) = 0;
  virtual void DrawHandlesGdi(LayerCanvas& dc) const;
  // Anchor in zoomed image coordinates and a placement code (0: no label).
  virtual int32_t GetLabelAnchor(POINT& anchor) const { return kPlaceNone; }
  virtual bool IsLabelShown() const;
  virtual bool IsMeasureLabelShown() const;
  // The value text of the label type (UTF-16), false when none.
  virtual bool GetMeasureLabelText(std::u16string& text) const { return false; }
  virtual bool IsSingleLabel() const { return true; }
  virtual void LayoutPartLabelsGdi(LayerCanvas& dc, bool measureOnly) {}
  virtual void ResetPartLabels() {}
  virtual int32_t GetHandleCount() const { return 8; }
  // Image position of handle i (1-based); false leaves the output untouched.
  virtual bool GetHandlePos(int32_t i, double& x, double& y) const;
  // Box of handle i: left, top, right, bottom.
  virtual bool GetHandleRect(int32_t i, double box[4]) const;
  virtual bool HitTest(POINT p) const { return HitTestBounds(rect, p); }
  virtual bool IsInsideRect(const RECT& band) const;
  virtual bool HitTestLabel(POINT client, int32_t& part) const;
  virtual int32_t HitTestPart(POINT p) const { return -1; }
  virtual bool ClampOffset(POINT& d) const;
  virtual int32_t HandleFromPoint(POINT p, bool handlesShown) const;
  virtual void BeginHandleDrag(int32_t handle, uint32_t keyFlags) {}
  // Moves handle i to image point p; keyFlags are those of the press that
  // started the drag (kKeyControl fits related points).
  virtual void MoveHandle(int32_t i, POINT p, uint32_t keyFlags = 0);
  virtual void TrackPlacement(POINT p) {}
  virtual bool AddPlacementPoint(POINT p) { return false; }
  virtual void Move(POINT d);
  virtual void MovePart(int32_t part, POINT d) {}
  virtual void MoveLabel(POINT d, int32_t part);
  // Cursor id of handle i (HandleCursor values).
  virtual int32_t GetHandleCursor(int32_t i) const;
  // A copy with the same data and no layer.
  virtual std::unique_ptr<Shape> Clone() const = 0;
  virtual void Offset(int32_t dx, int32_t dy);
  // Appends the record with coordinates shifted by (-dx, -dy). False: the
  // shape is not stored (one still being placed); the layer drops what was
  // appended and leaves it out of its count.
  virtual bool Write(RecordWriter& out, int32_t dx, int32_t dy) const;
  // Reads the record after its size and type fields. `in` holds the rest of
  // this record only; a read past it fails and the class refuses the record.
  virtual bool Read(RecordReader& in, int32_t version);
  virtual uint32_t GetRecordSize() const = 0;
  // Opens the shape's own editor (through the editor seam); false: nothing.
  virtual bool EditProperties();
  // Defining points in calibrated units.
  virtual int32_t GetDefiningPoints(std::vector<DPoint>& points) const { return 0; }
  virtual bool GetTwoAreas(double* out) const { return false; }
  virtual bool GetArea(double* out) const { return false; }
  virtual bool GetLength(double* out) const { return false; }
  virtual bool GetAngle(double* out) const { return false; }
  virtual bool GetStartPoint(double* out) const { return false; }
  virtual bool GetEndPoint(double* out) const { return false; }
  virtual bool GetCenter(double* out) const { return false; }
  virtual bool GetTwoCenters(double* out) const { return false; }
  virtual bool GetRadius(double* out) const { return false; }
  virtual bool GetRadii(double* out) const { return false; }
  virtual bool GetSecondLength(double* out) const { return false; }
  virtual bool GetSecondAngle(double* out) const { return false; }
  virtual bool GetDistance(double* out) const { return false; }
  virtual bool GetWidth(double* out) const { return false; }
  virtual bool GetHeight(double* out) const { return false; }
  virtual bool FillPropertyRows(PropertyRows& rows) { return false; }
  // One row of the geometry list edited: the row's position, the row, and
  // which coordinate changed (kCoordBoth, kCoordX, kCoordY).
  virtual bool ApplyGeometryRow(int32_t index, const GeometryRow& row, int32_t coordinateId);
  virtual bool ApplyStyleRow(const StyleRow& row) { return false; }

  // --- context ---
  LayerDocument* Document() const;
  LayerSelection* Selection() const;
  int32_t ZoomNumerator() const;
  int32_t ZoomDenominator() const;
  double Zoom() const;  // numerator / denominator, 1 without a selection
  POINT ScrollOffset() const;
  RECT ImageBounds() const;
  double Calibration() const;
  // Image -> zoomed coordinate (MulDiv).
  int32_t ToView(int32_t v) const;
  POINT ToView(POINT p) const;
  // Hit tolerance in image pixels.
  double Tolerance() const;

  void NotifyChanged(int32_t code);
  void MarkModified();
  bool IsSelected() const;
  // Index of the shape in its layer (-1 when absent).
  int32_t IndexInLayer() const;
  std::u16string Name() const { return FixedText(name); }
  void SetName(std::u16string_view text) { SetFixedText(name, text); }

  // Outline pen at the current zoom.
  CanvasPen CreateZoomedPen() const;

  // Hit tests (image point, tolerance of the zoom; edges included).
  bool HitTestBox(const RECT& r, POINT p) const;
  bool HitTestBounds(const RECT& r, POINT p) const;
  bool HitTestBoundsF(DPoint a, DPoint b, POINT p) const;
  bool HitTestSegment(POINT a, POINT b, POINT p) const;
  bool HitTestSegmentF(DPoint a, DPoint b, POINT p) const;
  bool HitTestRectBorder(const RECT& r, POINT p) const;
  bool HitTestEllipseBorder(const RECT& r, POINT p, double band) const;

  // Labels.
  bool BuildLabelText(std::u16string& text) const;
  void DrawLabelText(LayerCanvas& dc, const std::u16string& text, POINT anchor, int32_t code) const;
  void DrawLabelGdi(LayerCanvas& dc);
  void LayoutLabelGdi(LayerCanvas& dc);

  // Value texts (empty and false when the shape has no such value).
  bool FormatArea(std::string& out) const;
  bool FormatLength(std::string& out) const;
  bool FormatAngle(std::string& out) const;
  bool FormatAngleInUnit(std::string& out, int32_t unit) const;
  bool FormatStartPoint(std::string& out) const;
  bool FormatEndPoint(std::string& out) const;
  bool FormatRadius(std::string& out) const;
  bool FormatDiameter(std::string& out) const;
  bool FormatWidth(std::string& out) const;
  bool FormatHeight(std::string& out) const;

  // A number as FormatValueText (one), FormatPairText (two) or
  // FormatPointText (a point) gives it. Labels format their values at every
  // paint, and printing numbers is a good part of painting a label, so the
  // shape keeps the last few texts and formats again only when a value, the
  // form or the `Decimal` places differ.
  enum class NumberForm : uint8_t { kValue, kPair, kPoint };
  const std::string& KeptNumberText(NumberForm form, double a, double b = 0.0) const;

  // Property-row helpers.
  void AddNameRow(PropertyRows& rows) const;
  void AddPenRows(PropertyRows& rows, COLORREF defaultColor) const;
  void AddBrushRows(PropertyRows& rows, COLORREF defaultColor) const;
  void AddWidthRow(PropertyRows& rows) const;
  void AddHeightRow(PropertyRows& rows) const;
  void AddPointRow(PropertyRows& rows, const std::string& caption, POINT p) const;
  void AddPointRowF(PropertyRows& rows, const std::string& caption, DPoint p) const;
  void AddAreaRow(PropertyRows& rows) const;
  void AddLengthRow(PropertyRows& rows, const std::string& caption) const;
  void AddAngleRows(PropertyRows& rows) const;
  void AddCenterRow(PropertyRows& rows, const std::string& caption) const;
  void AddDiameterRow(PropertyRows& rows) const;
  void AddDistanceRow(PropertyRows& rows) const;
  bool ApplyPenRow(const StyleRow& row);
  bool ApplyBrushRow(const StyleRow& row);
  // The end of a handled style row: a change is announced and marked.
  bool EndStyleEdit(bool changed);
  // Sets the label type from a type-17 row; true when handled.
  bool ApplyLabelTypeRow(const StyleRow& row);

  // Common part of the record (the base Write/Read without the class data).
  void WriteCommon(RecordWriter& out, int32_t dx, int32_t dy) const;
  bool ReadCommon(RecordReader& in, int32_t version);

 protected:
  // Copies the base fields into a clone (its persisted type stays its own).
  void CopyBaseTo(Shape& target) const;

 private:
  struct KeptNumber {
    uint64_t a = 0, b = 0;  // the values' bits: -0 and NaN texts differ from 0 and each other
    NumberForm form = NumberForm::kValue;
    int8_t decimals = -1;   // -1: empty
    std::string text;
  };
  // A rectangle's width and height, a circle's two radii: up to three
  // values show at once.
  mutable KeptNumber kept_[3];
  mutable uint8_t keptNext_ = 0;
};

// Rows of the property grid added without a shape.
void AddGeometryPointRow(PropertyRows& rows, const std::string& caption, POINT p);
void AddCalcRow(PropertyRows& rows, const std::string& caption, const std::string& value);
void AddSlopeRow(PropertyRows& rows, double dx, double dy);
void AddSlopeRowF(PropertyRows& rows, double dx, double dy);
// "..." for an empty text, up to 4 characters whole, else the first one and "...".
std::u16string MakeTextPreview(std::u16string_view text, bool trim);

// Plain formatters with `Decimal` places ("%.Nf", "(%.Nf, %.Nf)").
std::string FormatValueText(double v);
std::string FormatPointText(double x, double y);
std::string FormatPairText(double a, double b);

// Factor of an angle unit (0 radians, 1 degrees, 2 multiples of pi).
double AngleUnitFactor(int32_t unit);

// Pixels per current unit of a document calibration and a unit factor; 1
// when either is not usable.
double CalibrationScaleOf(double calibration, double unitFactor);
// Of the shape's document and the current unit.
double CalibrationScale(const Shape& shape);
bool IsShapeCalibrated(const Shape& shape);
// The factor of the current unit (units per metre; -1 for pixels).
double CurrentUnitFactor();

// Unit suffixes of value labels: the current unit when calibrated, else
// the pixel unit (symbol, else abbreviation, else name); areas add the
// translated "square" text; angles the symbol of the angle unit when
// DrawSize_Unit is on.
void AppendLengthUnit(std::u16string& text, bool calibrated);
void AppendAreaUnit(std::u16string& text, bool calibrated);
void AppendAngleSymbol(std::u16string& text);

// Places a text box of size w x h against the anchor by the placement code
// and returns the DT_ alignment (0 for code 0, which leaves box unchanged).
uint32_t PlaceLabelRect(RECT& box, POINT anchor, int32_t code, int32_t w, int32_t h);

// Writes n points shifted by (-dx, -dy).
void WriteOffsetPoints(RecordWriter& out, const POINT* points, size_t n, int32_t dx, int32_t dy);

// Handle cursors (GetHandleCursor).
// 5 is the four-way move cursor of points, lines and vertices.
enum HandleCursor : int32_t {
  kCursorSizeNWSE = 1,
  kCursorSizeNS = 2,
  kCursorSizeNESW = 3,
  kCursorSizeWE = 4,
  kCursorSizeAll = 5
};

// Key flag of a handle drag with Ctrl held (fits related points).
inline constexpr uint32_t kKeyControl = 8;

// Seam for the shapes' own editors (text, scale bar); the window side
// installs it. Returns true when the user confirmed a change it applied.
using ShapeEditorFn = bool (*)(Shape& shape);
void SetShapeEditor(ShapeEditorFn editor);
ShapeEditorFn GetShapeEditor();
