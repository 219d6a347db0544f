// Grabbing and moving the calibration line, and the rectangles the
// overlays hand to the camera.
#include <gtest/gtest.h>

#include <array>

#include "app/view/engine/overlay_edit.h"

namespace {

// The distance is measured at right angles to the line through both ends, not to the segment
// between them, so a point far beyond an end still grabs it. The limit is 4 pixels and includes 4
// itself: y 54 against a line at y 50 is near, 54.1 is not.
TEST(CalibrationLine, APointGrabsTheInfiniteLine) {
  struct Case {
    LinePoint p, a, b;
    bool near;
  };
  // On the 45 degree line the distance is |x - y| / sqrt(2): (50, 56) gives 6 / 1.414 = 4.24, and
  // (-200, -198) gives 1.41.
  const Case cases[] = {
      {{50, 54}, {0, 50}, {100, 50}, true},     {{50, 54.1}, {0, 50}, {100, 50}, false},
      {{500, 50}, {0, 50}, {100, 50}, true},    // far beyond the second end
      {{14, 500}, {10, 0}, {10, 100}, true},    {{14.5, 5}, {10, 0}, {10, 100}, false},
      {{-200, -198}, {0, 0}, {100, 100}, true}, // on the diagonal far before the first end
      {{50, 56}, {0, 0}, {100, 100}, false},    // 4.24 pixels away
      {{50, 55.6}, {0, 0}, {100, 100}, true},   // 3.96 pixels away
  };
  for (const Case& c : cases)
    EXPECT_EQ(PointNearLine(c.p, c.a, c.b), c.near) << c.p.x << "," << c.p.y;
}

TEST(CalibrationLine, MovesStayInsideAndAWholeLineKeepsItsLength) {
  using Line = std::array<double, 4>;
  struct Case {
    const char* name;
    Line line;
    // 0 moves the first end, 1 the second, 2 both together; another value moves nothing.
    int part;
    double dx, dy;
    Line expected;
  };
  // The image is 100 by 80, and an end may lie on its far edges. A single end is clamped in x and
  // y separately. A whole line has its step cut instead, so both ends move equally: with an end at
  // x 50, a dx of 70 becomes 50.
  const Case cases[] = {
      {"end inside", {10, 10, 50, 50}, 1, 5, -5, {10, 10, 55, 45}},
      {"end past the edge", {10, 10, 50, 50}, 0, -30, -30, {0, 0, 50, 50}},
      {"second end past the right", {10, 10, 50, 50}, 1, 100, 100, {10, 10, 100, 80}},
      {"whole line to the left edge", {10, 20, 50, 60}, 2, -30, 0, {0, 20, 40, 60}},
      {"whole line to the right edge", {10, 20, 50, 60}, 2, 70, 0, {60, 20, 100, 60}},
      // Ends in the other order: the first end limits the right side and
      // the second the left; the length stays 40.
      {"reversed line to the left", {50, 60, 10, 20}, 2, -30, -30, {40, 40, 0, 0}},
      {"reversed line to the right", {50, 60, 10, 20}, 2, 70, 40, {100, 80, 60, 40}},
      {"whole line inside", {10, 20, 50, 60}, 2, 5, 5, {15, 25, 55, 65}},
      {"unknown part", {10, 20, 50, 60}, 3, 5, 5, {10, 20, 50, 60}},
  };
  for (const Case& c : cases) {
    Line line = c.line;
    MoveCalibrationLine(line.data(), c.part, c.dx, c.dy, 100, 80);
    EXPECT_EQ(line, c.expected) << c.name;
  }
  // A width of 0 must leave the line alone; clamping into an empty image would pull its ends to 0
  // and lose it.
  Line line{10, 20, 50, 60};
  MoveCalibrationLine(line.data(), 2, 5, 5, 0, 80);
  EXPECT_EQ(line, (Line{10, 20, 50, 60})) << "no image, no move";
}

TEST(OverlayRects, RectanglesForTheCameraAndAnFbsDevice) {
  const float r[4] = {10.9f, 20.2f, 110.5f, 70.99f};
  // Coordinates are truncated, not rounded: 70.99 becomes 70. The offset 100, 50 counts only when
  // the flag is true, so 10 becomes 110.
  EXPECT_EQ(SensorAuxRect(r, false, 100, 50), (IntRect{10, 20, 110, 70}));
  EXPECT_EQ(SensorAuxRect(r, true, 100, 50), (IntRect{110, 70, 210, 120}));
  struct Case {
    IntRect r;
    bool ok;
  };
  // At least 48 by 32, and wholly inside the 640 by 480 frame, whose far edges are allowed. The
  // rectangle from 600 to 640 fails on its width of 40 alone.
  const Case cases[] = {{{0, 0, 48, 32}, true},      {{0, 0, 47, 32}, false},     {{0, 0, 48, 31}, false},
                        {{-1, 0, 60, 40}, false},    {{600, 400, 640, 480}, false}, {{592, 448, 640, 480}, true},
                        {{592, 448, 641, 480}, false}};
  for (const Case& c : cases) EXPECT_EQ(FbsAuxRectAcceptable(c.r, 640, 480), c.ok) << c.r.left << "," << c.r.right;
}

}  // namespace
