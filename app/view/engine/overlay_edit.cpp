/*
 * Does the arithmetic for grabbing and dragging the calibration line and for turning an overlay
 * rectangle into integers a device can take. The line functions work on plain coordinates, the
 * drag changing the caller's array in place. SensorAuxRect yields the kind of rectangle that
 * FbsAuxRectAcceptable checks.
 */
#include "app/view/engine/overlay_edit.h"

#include <algorithm>
#include <cmath>

bool PointNearLine(LinePoint p, LinePoint a, LinePoint b) {
  constexpr double kEpsilon = 1.1920929e-7;
  if (std::fabs(a.x - b.x) < kEpsilon) return std::fabs(p.x - a.x) <= 4;
  if (std::fabs(a.y - b.y) < kEpsilon) return std::fabs(p.y - a.y) <= 4;
  // cross squared over length squared is the squared distance, which saves a root. For a line from
  // (0, 0) to (30, 40) and p (5, 0), 40000 / 2500 = 16, exactly 4 pixels and still a hit.
  const double cross = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
  const double length2 = (b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y);
  return cross * cross / length2 <= 16;
}

void MoveCalibrationLine(double line[4], int part, double dx, double dy, double width, double height) {
  if (width <= 0 || height <= 0) return;
  const auto clampX = [&](double v) { return std::clamp(v, 0.0, width); };
  const auto clampY = [&](double v) { return std::clamp(v, 0.0, height); };
  if (part == 0 || part == 1) {
    double* end = line + 2 * part;
    end[0] = clampX(end[0] + dx);
    end[1] = clampY(end[1] + dy);
    return;
  }
  if (part != 2) return;
  // Both ends set the limits: the one nearer an edge stops the line there.
  const double minX = std::min(line[0], line[2]), maxX = std::max(line[0], line[2]);
  const double minY = std::min(line[1], line[3]), maxY = std::max(line[1], line[3]);
  // Cutting dx once for both ends keeps the length: x from 10 to 60 moved by -30 is cut to -10 and
  // ends at 0 to 50.
  if (minX + dx < 0) dx = -minX;
  else if (maxX + dx > width) dx = width - maxX;
  if (minY + dy < 0) dy = -minY;
  else if (maxY + dy > height) dy = height - maxY;
  // The clamps still matter for a line that began partly outside the image or is longer than it.
  line[0] = clampX(line[0] + dx);
  line[2] = clampX(line[2] + dx);
  line[1] = clampY(line[1] + dy);
  line[3] = clampY(line[3] + dy);
}

IntRect SensorAuxRect(const float rect[4], bool roiActive, int32_t originX, int32_t originY) {
  IntRect r{static_cast<int32_t>(rect[0]), static_cast<int32_t>(rect[1]), static_cast<int32_t>(rect[2]),
            static_cast<int32_t>(rect[3])};
  if (roiActive) {
    r.left += originX;
    r.right += originX;
    r.top += originY;
    r.bottom += originY;
  }
  return r;
}

bool FbsAuxRectAcceptable(const IntRect& r, int32_t videoWidth, int32_t videoHeight) {
  // Right and bottom may equal the video size, so 1872 to 1920 passes in a video 1920 wide.
  return r.left >= 0 && r.top >= 0 && r.right - r.left >= 48 && r.bottom - r.top >= 32 && r.right <= videoWidth &&
         r.bottom <= videoHeight;
}
