#pragma once
// Figures defined by a list of points: the closed polygon (type 6), the
// freehand curve (16, drawn by dragging) and the curve by clicks (17, an
// open polyline). The polygon measures perimeter, area and the mean of its
// vertices; the curves their length.
#include <vector>

#include "app/layers/engine/shape.h"

// The most points a record may hold; placement stops there so that every
// shape written can be read back.
inline constexpr int32_t kPolyMaxPoints = 1024;

class Poly : public Shape {
 public:
  explicit Poly(int32_t persistedType);
  // As the polygon tool starts one: no points, the style defaults of its
  // kind (a polygon fills with a solid brush; curves have no fill).
  static std::unique_ptr<Poly> NewForPlacement(int32_t persistedType);

  std::vector<POINT> points;

  void ReleaseData() override;
  void GetGeometry(ShapeGeometry& geometry) const override;
  void DrawGdi(LayerCanvas& dc) override;
  int32_t GetLabelAnchor(POINT& anchor) const override;
  bool IsLabelShown() const override;
  bool IsMeasureLabelShown() const override;
  bool GetMeasureLabelText(std::u16string& text) const override;
  int32_t GetHandleCount() const override;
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
  bool GetArea(double* out) const override;
  bool GetLength(double* out) const override;
  bool GetCenter(double* out) const override;
  bool FillPropertyRows(PropertyRows& rows) override;
  bool ApplyGeometryRow(int32_t index, const GeometryRow& row, int32_t coordinateId) override;
  bool ApplyStyleRow(const StyleRow& row) override;

  // Removes vertex i (1-based) of a polygon of more than 3 vertices.
  void DeleteVertex(int32_t i);
  // Sets `rect` to the bounding box of the points; true when it changed.
  bool RecomputeBounds();

  bool IsPolygon() const { return type == kTypePolygon; }

 private:
  // After one point moved: widen `rect` to include it, or recompute.
  void UpdateBoundsFor(POINT p);
};

// Appends a point-list geometry row (a copy of the points).
void AddPointListRow(PropertyRows& rows, const POINT* points, size_t n);
