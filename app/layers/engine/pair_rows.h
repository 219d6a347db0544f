#pragma once
// The pairwise measurements of two selected shapes as calculation rows of
// the property grid, with the current precision, angle unit and options.
#include "app/layers/engine/pair_measurements.h"
#include "app/layers/engine/shape.h"

// What the shape's getters deliver, in the current unit.
PairShapeValues PairValuesOf(const Shape& shape);

// Appends the rows of the pair (looked up in either order) to rows.calc;
// false when the pair has no measurement or a value it needs is missing.
bool ComputePairMeasurements(PropertyRows& rows, const Shape& a, const Shape& b);
