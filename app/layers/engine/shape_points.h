#pragma once
// Helpers shared by the shapes that are defined by a list of integer image
// points (polygons, angles, circles, two-line shapes).
#include <cstddef>
#include <cstdint>

#include "platform/win/win_types.h"

// Limits the move offset d so that the points `limit` (n of them) stay inside
// `bounds`; when any of the `test` points already lies outside, the offset is
// taken unchanged (a pasted shape may move freely). True when the resulting
// offset is not (0, 0).
bool ClampOffsetToPoints(POINT& d, const POINT* test, size_t testCount, const POINT* limit, size_t limitCount,
                         const RECT& bounds);
inline bool ClampOffsetToPoints(POINT& d, const POINT* points, size_t n, const RECT& bounds) {
  return ClampOffsetToPoints(d, points, n, points, n, bounds);
}

// The point limited to the bounds (left <= x <= right, top <= y <= bottom).
POINT ClampPointToBounds(POINT p, const RECT& bounds);
bool PointInBounds(POINT p, const RECT& bounds);

// p + d and p - d with wrapping arithmetic: a damaged record can hold any
// coordinate, and moving it must not trap.
POINT AddOffset(POINT p, POINT d);
POINT SubOffset(POINT p, int32_t dx, int32_t dy);

// Whether p lies inside the polygon by the even-odd (alternate) rule.
bool PolygonContainsEvenOdd(const POINT* points, size_t n, POINT p);

// Whether every point lies in the normalized band, edges included.
bool PointsInsideBand(const POINT* points, size_t n, const RECT& band);

// The program's own arrow with a four-way cross that centre handles of
// circles show (GetHandleCursor).
inline constexpr int32_t kCursorCircleCentre = 194;

// A label anchor kept within +-1e9 view pixels: a record may place a shape
// anywhere, and the label box built around the anchor must not overflow.
POINT ClampAnchor(POINT p);
