#pragma once
// Shapes defined by one or two image points: the point marker, and the
// rectangle, ellipse, lines, arrow and the dimension line through three
// points; with the line-end (arrow) drawing other line shapes share.
#include <cstdint>
#include <memory>

#include "app/layers/engine/shape.h"

class PointShape : public Shape {
 public:
  PointShape();
  explicit PointShape(POINT at);
  int32_t markerSize = 8;

  void GetGeometry(ShapeGeometry& geometry) const override;
  void DrawGdi(LayerCanvas& dc) override;
  int32_t GetLabelAnchor(POINT& anchor) const override;
  bool GetMeasureLabelText(std::u16string& text) const override;
  int32_t GetHandleCount() const override { return 1; }
  bool GetHandleRect(int32_t i, double box[4]) const override;
  bool HitTest(POINT p) const override;
  bool IsInsideRect(const RECT& band) const override;
  void MoveHandle(int32_t i, POINT p, uint32_t keyFlags = 0) override;
  int32_t GetHandleCursor(int32_t i) const override;
  std::unique_ptr<Shape> Clone() const override;
  bool Write(RecordWriter& out, int32_t dx, int32_t dy) const override;
  bool Read(RecordReader& in, int32_t version) override;
  uint32_t GetRecordSize() const override { return 201; }
  int32_t GetDefiningPoints(std::vector<DPoint>& points) const override;
  bool GetCenter(double* out) const override;
  bool FillPropertyRows(PropertyRows& rows) override;
  bool ApplyGeometryRow(int32_t index, const GeometryRow& row, int32_t coordinateId) override;
  bool ApplyStyleRow(const StyleRow& row) override;
};

// Rect subtypes.
inline constexpr int32_t kRectRectangle = 0;
inline constexpr int32_t kRectEllipse = 2;
inline constexpr int32_t kRectLine = 3;
inline constexpr int32_t kRectVertical = 4;
inline constexpr int32_t kRectHorizontal = 5;
inline constexpr int32_t kRectArrow = 6;
inline constexpr int32_t kRectThreePoint = 7;

class RectShape : public Shape {
 public:
  RectShape();
  // A new shape of a subtype with both points at `at`, styled by the defaults.
  RectShape(int32_t subtype, POINT at);

  int32_t subtype = 0;
  int32_t startArrow = 0;
  int32_t endArrow = 0;
  POINT partLabelOffset[2]{};
  RECT partLabelRect[2]{};
  POINT third{};
  int32_t count = 0;

  int32_t GetKind() const override;
  void GetGeometry(ShapeGeometry& geometry) const override;
  void DrawGdi(LayerCanvas& dc) override;
  int32_t GetLabelAnchor(POINT& anchor) const override;
  bool IsMeasureLabelShown() const override;
  bool GetMeasureLabelText(std::u16string& text) const override;
  bool IsSingleLabel() const override;
  void LayoutPartLabelsGdi(LayerCanvas& dc, bool measureOnly) override;
  void ResetPartLabels() override;
  int32_t GetHandleCount() const override;
  bool GetHandlePos(int32_t i, double& x, double& y) const override;
  bool HitTest(POINT p) const override;
  bool IsInsideRect(const RECT& band) const override;
  bool HitTestLabel(POINT client, int32_t& part) const override;
  bool ClampOffset(POINT& d) const override;
  void MoveHandle(int32_t i, POINT p, uint32_t keyFlags = 0) override;
  void TrackPlacement(POINT p) override;
  bool AddPlacementPoint(POINT p) override;
  void Move(POINT d) override;
  void MoveLabel(POINT d, int32_t part) override;
  int32_t GetHandleCursor(int32_t i) const override;
  std::unique_ptr<Shape> Clone() const override;
  void Offset(int32_t dx, int32_t dy) override;
  bool Write(RecordWriter& out, int32_t dx, int32_t dy) const override;
  bool Read(RecordReader& in, int32_t version) override;
  uint32_t GetRecordSize() const override { return subtype == kRectThreePoint ? 233 : 225; }
  int32_t GetDefiningPoints(std::vector<DPoint>& points) const override;
  bool GetArea(double* out) const override;
  bool GetLength(double* out) const override;
  bool GetAngle(double* out) const override;
  bool GetStartPoint(double* out) const override;
  bool GetEndPoint(double* out) const override;
  bool GetCenter(double* out) const override;
  bool GetRadii(double* out) const override;
  bool GetWidth(double* out) const override;
  bool GetHeight(double* out) const override;
  bool FillPropertyRows(PropertyRows& rows) override;
  bool ApplyGeometryRow(int32_t index, const GeometryRow& row, int32_t coordinateId) override;
  bool ApplyStyleRow(const StyleRow& row) override;

  bool IsLineSubtype() const { return subtype >= kRectLine && subtype <= kRectThreePoint; }
  bool HasThird() const { return subtype == kRectThreePoint && count == 3; }
  // The two ends of the dimension line (image pixels).
  void DimensionLineEnds(DPoint& q1, DPoint& q2) const;
  // The segments drawn and hit for a placed dimension line: extension lines
  // and the dimension line (or the plain segment when P3 lies on P1P2).
  int32_t DimensionSegments(DPoint seg[3][2], double extension) const;
};

// Extension of a dimension line's extension lines, E = MulDiv(7, dpi, 96).
int32_t DimensionExtension();

// A line between two view points with an end style at each end (0 none,
// 1 open head, 2 filled head, 3 bar, 4 open head and bar, 5 filled head and
// bar); heads are 16 pixels long and 8 to each side. `solid` draws the ends.
void DrawLineWithArrows(LayerCanvas& dc, POINT a, POINT b, const CanvasPen& solid, int32_t startStyle,
                        int32_t endStyle);
void DrawArrowEnd(LayerCanvas& dc, int32_t style, POINT tip, POINT base, int32_t hx, int32_t hy,
                  const CanvasPen& solid);

std::unique_ptr<Shape> MakePointShape(int32_t type);
std::unique_ptr<Shape> MakeRectShape(int32_t type);
