#pragma once
// The angle measurement: the three-point angle (at the vertex P2 between the
// arms to P1 and P3) and the four-point angle (between line P1-P2 and line
// P3-P4). Its value is shown in the current angle unit.
#include "app/layers/engine/shape.h"

inline constexpr int32_t kAngleThreePoint = 0;
inline constexpr int32_t kAngleFourPoint = 1;

class Angle : public Shape {
 public:
  // As the record factory builds it: complete three-point angle, zero points.
  Angle();
  // As the angle tool starts it at its first click: P1 = P2 = q, count 2,
  // the angle defaults of the style.
  Angle(int32_t mode, POINT q);

  POINT pt[4]{};  // P1, P2, P3, P4
  int32_t count = 3;
  int32_t mode = kAngleThreePoint;

  bool IsComplete() const { return count == (mode == kAngleFourPoint ? 4 : 3); }
  // Where line P1-P2 meets line P3-P4 (image pixels); false when parallel.
  bool Intersection(DPoint& out) const;

  void GetGeometry(ShapeGeometry& geometry) const override;
  void DrawGdi(LayerCanvas& dc) override;
  int32_t GetLabelAnchor(POINT& anchor) const override;
  bool IsMeasureLabelShown() const override;
  bool GetMeasureLabelText(std::u16string& text) const override;
  int32_t GetHandleCount() const override { return count; }
  bool GetHandlePos(int32_t i, double& x, double& y) const override;
  bool HitTest(POINT p) const override;
  bool IsInsideRect(const RECT& band) const override;
  bool ClampOffset(POINT& d) const override;
  void MoveHandle(int32_t i, POINT p, uint32_t keyFlags = 0) override;
  void TrackPlacement(POINT p) override;
  bool AddPlacementPoint(POINT p) override;
  void Move(POINT d) override;
  int32_t GetHandleCursor(int32_t i) const override;
  std::unique_ptr<Shape> Clone() const override;
  void Offset(int32_t dx, int32_t dy) override;
  bool Write(RecordWriter& out, int32_t dx, int32_t dy) const override;
  bool Read(RecordReader& in, int32_t version) override;
  uint32_t GetRecordSize() const override;
  int32_t GetDefiningPoints(std::vector<DPoint>& points) const override;
  bool GetAngle(double* out) const override;
  bool GetStartPoint(double* out) const override;
  bool GetEndPoint(double* out) const override;
  bool GetCenter(double* out) const override;
  bool FillPropertyRows(PropertyRows& rows) override;
  bool ApplyGeometryRow(int32_t index, const GeometryRow& row, int32_t coordinateId) override;
  bool ApplyStyleRow(const StyleRow& row) override;

 private:
  // The placed points that count for moving and selecting.
  int32_t PlacedCount() const;
  bool IntersectionInImage(DPoint& out) const;
};
