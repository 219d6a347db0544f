// The overlay rectangles' mirroring and middle areas, and the ROI a drawn
// rectangle asks the camera for.
#include <gtest/gtest.h>

#include "app/view/engine/roi_rect.h"

namespace {

// The request is in whole-frame coordinates: truncated, made even, mirrored when the picture is
// flipped, and kept inside the frame.
TEST(RoiRequest, DrawnRectanglesBecomeEvenSensorRectangles) {
  struct Case {
    const char* name;
    FloatRect drawn;
    RoiGeometry g;
    bool hflip, vflip;
    RoiApplyKind kind;
    uint32_t x, y, w, h;
    bool full;
  };
  // No ROI is active here, so drawn coordinates are frame coordinates. With onRoi they are
  // relative to an area of 400 by 300 at 100, 50.
  const RoiGeometry video{1280, 960, false, 0, 0, 0, 0};
  const RoiGeometry onRoi{1280, 960, true, 100, 50, 400, 300};
  // Left and top go down to even, 11 to 10, while an odd size goes up, 65 to 66, unless that
  // leaves the frame: 1279 - 1200 = 79 becomes 78. Evening precedes mirroring: top 899 becomes
  // 898, and 960 - 898 - 60 = 2. With an active ROI the mirror works within it, then the offset is
  // added: 100 + 400 - 110 = 390. A side under 32 is too small.
  const Case cases[] = {
      {"flipped 1280 wide", {100, 100, 300, 300}, video, true, false, RoiApplyKind::Apply, 980, 100, 200, 200, false},
      {"truncated and even", {11, 11, 75.9f, 75.9f}, video, false, false, RoiApplyKind::Apply, 10, 10, 64, 64, false},
      {"odd width made even", {10, 10, 75, 75}, video, false, false, RoiApplyKind::Apply, 10, 10, 66, 66, false},
      {"whole frame turns it off", {0, 0, 1280, 960}, video, false, false, RoiApplyKind::Apply, 0, 0, 1280, 960, true},
      {"whole frame flipped", {0, 0, 1280, 960}, video, true, true, RoiApplyKind::Apply, 0, 0, 1280, 960, true},
      {"too narrow", {10, 10, 39, 200}, video, false, false, RoiApplyKind::TooSmall, 0, 0, 0, 0, false},
      {"32 is enough", {10, 10, 42, 42}, video, false, false, RoiApplyKind::Apply, 10, 10, 32, 32, false},
      // An edge rounded up past the frame is pulled back inside it.
      {"right edge past the frame", {1200, 0, 1290, 100}, video, false, false, RoiApplyKind::Apply, 1200, 0, 80, 100, false},
      {"odd frame width", {1200, 0, 1279, 100}, {1279, 959, false, 0, 0, 0, 0}, false, false, RoiApplyKind::Apply, 1200, 0, 78, 100, false},
      {"left edge before the frame", {-3, 0, 60, 100}, video, true, false, RoiApplyKind::Apply, 1220, 0, 60, 100, false},
      {"bottom edge past the frame", {0, 899, 64, 959.9f}, video, false, true, RoiApplyKind::Apply, 0, 2, 64, 60, false},
      {"relative to an active ROI", {10, 10, 110, 110}, onRoi, false, false, RoiApplyKind::Apply, 110, 60, 100, 100, false},
      {"active ROI, flipped", {10, 10, 110, 110}, onRoi, true, true, RoiApplyKind::Apply, 390, 240, 100, 100, false},
  };
  for (const Case& c : cases) {
    const RoiRequest r = ComputeRoiRequest(c.drawn, c.g, c.hflip, c.vflip);
    EXPECT_EQ(r.kind, c.kind) << c.name;
    // A rectangle that is too small carries no request, so its coordinates are not compared.
    if (c.kind != RoiApplyKind::Apply) continue;
    EXPECT_EQ(r.x, c.x) << c.name;
    EXPECT_EQ(r.y, c.y) << c.name;
    EXPECT_EQ(r.width, c.w) << c.name;
    EXPECT_EQ(r.height, c.h) << c.name;
    EXPECT_EQ(r.fullFrame, c.full) << c.name;
    // The limit is the whole frame even with an active ROI, because x and y already include its
    // offset.
    EXPECT_LE(r.x + r.width, uint32_t(c.g.videoWidth)) << c.name;
    EXPECT_LE(r.y + r.height, uint32_t(c.g.videoHeight)) << c.name;
  }
}

TEST(OverlayRects, MirroringIsItsOwnInverseAndAutoRectsReturnToTheMiddle) {
  const FloatRect r{10, 20, 110, 70};
  // The edges trade places so that left stays below right: 640 - 110 = 530 and 640 - 10 = 630.
  EXPECT_EQ(MirrorRect(r, true, false, 640, 480), (FloatRect{530, 20, 630, 70}));
  EXPECT_EQ(MirrorRect(r, false, true, 640, 480), (FloatRect{10, 410, 110, 460}));
  EXPECT_EQ(MirrorRect(r, false, false, 640, 480), r);
  EXPECT_EQ(MirrorRect(MirrorRect(r, true, true, 640, 480), true, true, 640, 480), r);

  struct Case {
    FloatRect roi, middle;
  };
  // One margin percentage serves both axes: the 200 by 1000 area uses 30 % for its height too,
  // although 1000 by 1000 gets 40 %.
  const Case cases[] = {
      {{0, 0, 1000, 1000}, {400, 400, 600, 600}},  // 40 % margins
      {{0, 0, 200, 1000}, {60, 300, 140, 700}},    // 30 %
      {{100, 100, 200, 200}, {120, 120, 180, 180}},  // 20 %
      {{0, 0, 50, 500}, {5, 50, 45, 450}},         // 10 %
  };
  for (const Case& c : cases) {
    const FloatRect m = MiddleAuxRect(c.roi);
    // Compared with a tolerance, since fractions such as 0.3 are not exact in floating point.
    EXPECT_NEAR(m.left, c.middle.left, 1e-3);
    EXPECT_NEAR(m.top, c.middle.top, 1e-3);
    EXPECT_NEAR(m.right, c.middle.right, 1e-3);
    EXPECT_NEAR(m.bottom, c.middle.bottom, 1e-3);
    EXPECT_TRUE(RectInside(m, c.roi));
  }
  // A shared edge still counts as inside, so a rectangle lies inside itself.
  EXPECT_FALSE(RectInside({-1, 0, 10, 10}, {0, 0, 100, 100}));
  EXPECT_TRUE(RectInside({0, 0, 100, 100}, {0, 0, 100, 100}));
}

}  // namespace
