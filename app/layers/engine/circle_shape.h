#pragma once
// Every circular measurement: a circle by centre and radius, by two points
// (a diameter) or by three points, an arc through three points, an annulus
// (two concentric circles), and two circles (each by centre and radius, or
// by three points) with the distance between their centres.
#include "app/layers/engine/circle_geometry.h"
#include "app/layers/engine/shape.h"

struct ShapeStyleDefaults;

inline constexpr int32_t kCircleCentreRadius = 0;
inline constexpr int32_t kCircleTwoPoints = 1;
inline constexpr int32_t kCircleThreePoints = 2;
inline constexpr int32_t kCircleArc = 3;
inline constexpr int32_t kCircleAnnulus = 4;
inline constexpr int32_t kCircleTwoCentreRadius = 5;
inline constexpr int32_t kCircleTwoThreePoints = 6;

inline constexpr uint32_t kCircleRecordSize = 269;

class Circle : public Shape {
 public:
  // As the record factory builds it: subtype 0, everything zero.
  Circle();
  // As the circle tool starts it at its first click, with the style defaults
  // of its kind.
  Circle(int32_t subtype, POINT first);

  int32_t subtype = kCircleCentreRadius;
  POINT p[3]{};  // first triple
  int32_t count = 0;
  POINT q[3]{};  // second triple (two circles)
  POINT partOffset[2]{};
  RECT partRect[2]{};

  // The circle of subtypes 0 to 3.
  bool GetCircle(CircleF& c) const;
  bool GetFirstCircle(CircleF& c) const;
  bool GetSecondCircle(CircleF& c) const;
  bool GetBothCircles(CircleF& c1, CircleF& c2) const;
  // Radius to p2 of the annulus (count 3).
  bool GetOuterRadius(double& r) const;
  // Whether every point the kind needs is placed.
  bool IsComplete() const;
  // Moves the points of one circle of a two-circles shape.
  void MoveFirstCircle(POINT d);
  void MoveSecondCircle(POINT d);

  int32_t GetKind() const override;
  void GetGeometry(ShapeGeometry& geometry) const override;
  void DrawGdi(LayerCanvas& dc) override;
  int32_t GetLabelAnchor(POINT& anchor) const override;
  bool IsLabelShown() const override;
  bool IsMeasureLabelShown() const override;
  bool GetMeasureLabelText(std::u16string& text) const override;
  bool IsSingleLabel() const override { return subtype != kCircleAnnulus; }
  void LayoutPartLabelsGdi(LayerCanvas& dc, bool measureOnly) override;
  void ResetPartLabels() override;
  int32_t GetHandleCount() const override;
  bool GetHandlePos(int32_t i, double& x, double& y) const override;
  bool HitTest(POINT pt) const override;
  bool IsInsideRect(const RECT& band) const override;
  bool HitTestLabel(POINT client, int32_t& part) const override;
  int32_t HitTestPart(POINT pt) const override;
  bool ClampOffset(POINT& d) const override;
  void MoveHandle(int32_t i, POINT pt, uint32_t keyFlags = 0) override;
  void TrackPlacement(POINT pt) override;
  bool AddPlacementPoint(POINT pt) override;
  void Move(POINT d) override;
  void MovePart(int32_t part, POINT d) override;
  void MoveLabel(POINT d, int32_t part) override;
  int32_t GetHandleCursor(int32_t i) const override;
  std::unique_ptr<Shape> Clone() const override;
  void Offset(int32_t dx, int32_t dy) override;
  bool Write(RecordWriter& out, int32_t dx, int32_t dy) const override;
  bool Read(RecordReader& in, int32_t version) override;
  uint32_t GetRecordSize() const override { return kCircleRecordSize; }
  bool GetTwoAreas(double* out) const override;
  bool GetArea(double* out) const override;
  bool GetLength(double* out) const override;
  bool GetAngle(double* out) const override;
  bool GetStartPoint(double* out) const override;
  bool GetEndPoint(double* out) const override;
  bool GetCenter(double* out) const override;
  bool GetTwoCenters(double* out) const override;
  bool GetRadius(double* out) const override;
  bool GetRadii(double* out) const override;
  bool GetSecondLength(double* out) const override;
  bool GetDistance(double* out) const override;
  bool FillPropertyRows(PropertyRows& rows) override;
  bool ApplyGeometryRow(int32_t index, const GeometryRow& row, int32_t coordinateId) override;
  bool ApplyStyleRow(const StyleRow& row) override;

 private:
  // A handle: 0..2 the first triple, 3..5 the second, 6 the centre of the
  // (first) circle, 7 the centre of the second; -1 none.
  int32_t HandleTarget(int32_t i) const;
  // The points in placing order and how many of them are placed.
  int32_t Sequence(POINT* slots[6]);
  // The points considered for moving and clamping.
  int32_t ConsideredPoints(POINT out[6]) const;
  // The points a geometry row index addresses (null when none).
  POINT* RowPoint(int32_t index);
  bool PartPoints(int32_t part, POINT* out[3], int32_t& n);
  void MovePoints(POINT* const* pts, int32_t n, POINT d);
  // Tolerance band of the ring tests, image pixels.
  double RingTolerance() const;
  bool HitRing(const CircleF& c, POINT pt) const;
  // The disc when filled, else the ring.
  bool HitCircle(const CircleF& c, POINT pt) const;
  bool HitPolyline(const POINT* pts, int32_t n, POINT pt) const;
  const ShapeStyleDefaults& Defaults() const;
};
