#pragma once
// The double-precision image point of the shape arithmetic.
struct DPoint {
  double x = 0.0;
  double y = 0.0;
};
