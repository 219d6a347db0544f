/*
 * Reads both shapes' getters into PairShapeValues, runs the pair measurements on them with the
 * layer defaults and the current angle unit, and moves the finished rows into the property grid.
 */
#include "app/layers/engine/pair_rows.h"

#include <algorithm>

#include "app/layers/engine/layer_settings.h"
#include "app/layers/engine/unit_table.h"

PairShapeValues PairValuesOf(const Shape& shape) {
  PairShapeValues v;
  v.kind = shape.GetKind();
  // Four slots, because GetTwoCenters fills two points; later getters overwrite the buffer, so
  // each result is copied out before the next call.
  double d[4];
  if (shape.GetCenter(d)) v.center = DPoint{d[0], d[1]};
  shape.GetDefiningPoints(v.definingPoints);
  if (shape.GetTwoCenters(d)) v.twoCenters = std::array<DPoint, 2>{DPoint{d[0], d[1]}, DPoint{d[2], d[3]}};
  if (shape.GetArea(d)) v.area = d[0];
  if (shape.GetLength(d)) v.length = d[0];
  if (shape.GetAngle(d)) v.angle = d[0];
  return v;
}

bool ComputePairMeasurements(PropertyRows& rows, const Shape& a, const Shape& b) {
  PairOptions o;
  o.decimals = std::clamp(LayerDefaults.decimal, 0, 6);
  o.angleUnit = UnitTable.angleUnit;
  o.showAllAngle = LayerDefaults.showAllAngle != 0;
  o.text = [](const char* key) { return LayerText(key); };
  std::vector<PairRow> out;
  const bool ok = ComputePairMeasurements(out, PairValuesOf(a), PairValuesOf(b), o);
  for (PairRow& r : out) rows.calc.push_back(CalcRow{std::move(r.caption), std::move(r.value)});
  return ok;
}
