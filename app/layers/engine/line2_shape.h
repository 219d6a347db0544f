#pragma once
// Measurements made of constrained straight lines: two parallels and the
// distance between them, a line with a perpendicular by four points, the
// perpendicular dropped from a point onto a line, and two pairs of parallels
// with the distance between the centre lines of the pairs.
#include "app/layers/engine/line2_geometry.h"
#include "app/layers/engine/shape.h"

inline constexpr int32_t kLine2Parallel = 0;
inline constexpr int32_t kLine2VerticalFour = 1;
inline constexpr int32_t kLine2VerticalThree = 2;
inline constexpr int32_t kLine2TwoParallels = 3;

inline constexpr uint32_t kLine2RecordSize = 297;

class Line2 : public Shape {
 public:
  // As the record factory builds it: no points, the parallel auxiliary pen.
  Line2();
  // As the tool starts it at its first click (count 2), with the style
  // defaults of its kind.
  Line2(int32_t subtype, POINT first);

  POINT p[8]{};
  int32_t count = 0;
  int32_t subtype = kLine2Parallel;
  int32_t blogpenx = 0;
  LOGPEN logpenx{};
  POINT partOffset{};
  RECT partRect{};

  bool IsComplete() const { return count == (subtype == kLine2TwoParallels ? 8 : 4); }
  // The foot of p2 on line 1 in doubles; four points needed.
  bool GetFootF(DPoint& out) const;
  void UpdateFoot();

  int32_t GetKind() const override;
  void GetGeometry(ShapeGeometry& geometry) const override;
  void DrawGdi(LayerCanvas& dc) override;
  bool IsLabelShown() const override { return false; }
  bool IsSingleLabel() const override { return false; }
  void LayoutPartLabelsGdi(LayerCanvas& dc, bool measureOnly) override;
  void ResetPartLabels() override { partRect = RECT{}; }
  int32_t GetHandleCount() const override { return count; }
  bool GetHandlePos(int32_t i, double& x, double& y) const override;
  bool HitTest(POINT pt) const override;
  bool IsInsideRect(const RECT& band) const override;
  bool HitTestLabel(POINT client, int32_t& part) const override;
  int32_t HitTestPart(POINT pt) const override;
  bool ClampOffset(POINT& d) const override;
  void BeginHandleDrag(int32_t handle, uint32_t keyFlags) override;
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
  uint32_t GetRecordSize() const override { return kLine2RecordSize; }
  int32_t GetDefiningPoints(std::vector<DPoint>& points) const override;
  bool GetLength(double* out) const override;
  bool GetAngle(double* out) const override;
  bool GetStartPoint(double* out) const override;
  bool GetEndPoint(double* out) const override;
  bool GetSecondLength(double* out) const override;
  bool GetSecondAngle(double* out) const override;
  bool GetDistance(double* out) const override;
  bool FillPropertyRows(PropertyRows& rows) override;
  bool ApplyGeometryRow(int32_t index, const GeometryRow& row, int32_t coordinateId) override;
  bool ApplyStyleRow(const StyleRow& row) override;

 private:
  void ConstrainSecondLine();
  // The points considered for moving and clamping.
  int32_t ConsideredPoints(POINT out[8]) const;
  CanvasPen AuxPen() const;
  DistanceLine GetDistanceLine() const;
  void DrawDistanceLine(LayerCanvas& dc, const DistanceLine& dl) const;
  bool EditCoordinate(int32_t i, int32_t coordinate, int32_t value);
};
