#pragma once
// The double-precision image point of the shape arithmetic.
#include "app/layers/engine/plane_geometry.h"
