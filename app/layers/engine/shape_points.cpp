/*
 * Stateless point arithmetic for limiting moves, shifting points and testing what lies inside a
 * shape or band. Rectangles include all four edges here. Where coordinates may be extreme, the
 * offset functions calculate in 64 bits or unsigned, because signed 32-bit overflow is undefined.
 */
#include "app/layers/engine/shape_points.h"

#include <algorithm>

// Unlike the Win32 PtInRect, points on the right and bottom edges count as inside.
bool PointInBounds(POINT p, const RECT& b) {
  return b.left <= p.x && p.x <= b.right && b.top <= p.y && p.y <= b.bottom;
}

bool ClampOffsetToPoints(POINT& d, const POINT* test, size_t testCount, const POINT* limit, size_t limitCount,
                         const RECT& b) {
  for (size_t i = 0; i < testCount; ++i)
    if (!PointInBounds(test[i], b)) return true;
  if (limitCount == 0) return d.x != 0 || d.y != 0;
  int64_t loX = INT64_MIN, hiX = INT64_MAX, loY = INT64_MIN, hiY = INT64_MAX;
  for (size_t i = 0; i < limitCount; ++i) {
    // Each point narrows the allowed offset. With bounds 0 to 100 and points at x 20 and 70, the
    // range is -20 to 30, so an offset of 50 becomes 30.
    loX = std::max<int64_t>(loX, int64_t{b.left} - limit[i].x);
    hiX = std::min<int64_t>(hiX, int64_t{b.right} - limit[i].x);
    loY = std::max<int64_t>(loY, int64_t{b.top} - limit[i].y);
    hiY = std::min<int64_t>(hiY, int64_t{b.bottom} - limit[i].y);
  }
  // Below the lower limit becomes the lower limit, else above the upper the
  // upper (kept to 32 bits for bounds wider than half the range).
  auto fit = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  if (d.x < loX) d.x = fit(loX);
  else if (d.x > hiX) d.x = fit(hiX);
  if (d.y < loY) d.y = fit(loY);
  else if (d.y > hiY) d.y = fit(hiY);
  return d.x != 0 || d.y != 0;
}

POINT ClampPointToBounds(POINT p, const RECT& b) {
  if (p.x < b.left) p.x = b.left;
  else if (p.x > b.right) p.x = b.right;
  if (p.y < b.top) p.y = b.top;
  else if (p.y > b.bottom) p.y = b.bottom;
  return p;
}

POINT AddOffset(POINT p, POINT d) {
  // Unsigned addition wraps by definition: INT32_MAX plus 1 gives INT32_MIN.
  return {static_cast<int32_t>(static_cast<uint32_t>(p.x) + static_cast<uint32_t>(d.x)),
          static_cast<int32_t>(static_cast<uint32_t>(p.y) + static_cast<uint32_t>(d.y))};
}

POINT SubOffset(POINT p, int32_t dx, int32_t dy) {
  return {static_cast<int32_t>(static_cast<uint32_t>(p.x) - static_cast<uint32_t>(dx)),
          static_cast<int32_t>(static_cast<uint32_t>(p.y) - static_cast<uint32_t>(dy))};
}

bool PolygonContainsEvenOdd(const POINT* pts, size_t n, POINT p) {
  // This also keeps n - 1 below from wrapping when the list is empty.
  if (n < 3) return false;
  bool inside = false;
  const double px = p.x + 0.5, py = p.y + 0.5;  // the centre of the pixel
  for (size_t i = 0, j = n - 1; i < n; j = i++) {
    const double xi = pts[i].x, yi = pts[i].y, xj = pts[j].x, yj = pts[j].y;
    // Vertices are whole numbers and py ends in .5, so the two never meet: horizontal edges are
    // skipped and the division below never has a zero divisor.
    if ((yi > py) != (yj > py)) {
      const double x = xi + (py - yi) * (xj - xi) / (yj - yi);
      // Counts edges to the right; an odd number means inside.
      if (px < x) inside = !inside;
    }
  }
  return inside;
}

bool PointsInsideBand(const POINT* points, size_t n, const RECT& band) {
  // A band may be dragged from any corner: left 80 and right 20 become 20 to 80.
  const RECT s{std::min(band.left, band.right), std::min(band.top, band.bottom), std::max(band.left, band.right),
               std::max(band.top, band.bottom)};
  for (size_t i = 0; i < n; ++i)
    if (!PointInBounds(points[i], s)) return false;
  return true;
}

POINT ClampAnchor(POINT p) {
  // Leaves more than 1.1e9 of room before the 32-bit limit.
  constexpr int32_t kLimit = 1000000000;
  return {std::clamp(p.x, -kLimit, kLimit), std::clamp(p.y, -kLimit, kLimit)};
}
