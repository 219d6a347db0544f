// Rectangles, arrows and scale bars whose coordinates lie at the ends of
// the 32-bit range, as a damaged or hostile file can place them: a repaint
// of the region they lie in still draws them, their arrow heads and label
// anchors stay beside them, and a scale bar there is not hit from the other
// end of the range (margins and offsets once wrapped around).
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>

#include "app/layers/engine/point_rect_shapes.h"
#include "app/layers/engine/recording_canvas.h"
#include "app/layers/engine/text_scalebar_shapes.h"
#include "layer_fixture.h"
#include "layer_test_support.h"

namespace {

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

class ShapeExtremes : public LayerDocumentTest {};

// Every x and y any call of the canvas was given.
template <class F>
void ForEachCoordinate(const RecordingCanvas& dc, F f) {
  // Line, polyline and polygon calls are judged by their points alone. For them a box left at
  // zeros would look like a coordinate about two billion pixels from a tip at the end of the
  // range; for other calls both box corners count as well.
  for (const CanvasCall& c : dc.calls) {
    for (const POINT& p : c.points) f(p.x, p.y);
    if (c.op != CanvasOp::kLine && c.op != CanvasOp::kPolyline && c.op != CanvasOp::kPolygon) {
      f(c.box.left, c.box.top);
      f(c.box.right, c.box.bottom);
    }
  }
}

TEST_F(ShapeExtremes, ShapesAtTheEndsOfTheRangeAreDrawnInTheRepaintOfTheirRegion) {
  struct Case {
    RECT r;
    // Each clip holds its shape with at least 10 pixels to spare and touches the range limit
    // itself, so widening either rectangle by a margin has no room on that side. The third case
    // mixes the upper end in x with the lower end in y.
    RECT clip;
  } cases[] = {
      {{kMax - 40, kMax - 40, kMax - 10, kMax - 10}, {kMax - 100, kMax - 100, kMax, kMax}},
      {{kMin + 10, kMin + 10, kMin + 40, kMin + 40}, {kMin, kMin, kMin + 100, kMin + 100}},
      {{kMax - 40, kMin + 10, kMax - 10, kMin + 40}, {kMax - 100, kMin, kMax, kMin + 100}},
  };
  for (const Case& c : cases) {
    CLayer* layer = doc->currentLayer;
    // The layer holds one shape per round and is emptied at the end of it, so a recorded rectangle
    // can only come from the current case.
    auto s = std::make_unique<RectShape>(kRectRectangle, POINT{c.r.left, c.r.top});
    s->rect = c.r;
    layer->AddShape(std::move(s));
    RecordingCanvas dc;
    dc.SetClipBox(c.clip);
    layer->PaintLayerGdi(dc, false);
    EXPECT_FALSE(dc.Of(CanvasOp::kRectangle).empty())
        << "shape at " << c.r.left << "," << c.r.top << " culled from its own region";
    while (layer->ShapeCount() > 0) layer->DeleteShapeAt(0);
  }
}

TEST_F(ShapeExtremes, ArrowHeadsAtTheEndsOfTheRangeStayBesideTheirTips) {
  const CanvasPen pen{};
  struct Case {
    POINT a, b;
  } cases[] = {
      {{kMax - 2, kMax - 2}, {kMax - 500, kMax - 300}},
      {{kMin + 2, kMin + 2}, {kMin + 500, kMin + 300}},
      {{kMax, kMin}, {kMax - 400, kMin + 400}},
      {{kMax, 100}, {kMax, 600}},
      {{kMin, 100}, {kMin, -400}},
      {{100, kMax}, {600, kMax}},
  };
  for (const Case& c : cases) {
    for (int32_t style = 1; style <= 5; ++style) {
      RecordingCanvas dc;
      DrawLineWithArrows(dc, c.a, c.b, pen, style, style);
      // The 64-bit parameters make the subtractions below 64-bit too; a wrapped coordinate lies
      // about 2^32 away, which 32-bit arithmetic could not express.
      ForEachCoordinate(dc, [&](int64_t x, int64_t y) {
        EXPECT_LE(std::llabs(x - c.a.x), 1000) << "style " << style;
        // In these cases b is at most 500 from a along either axis, so 1000 leaves 500 for the
        // heads at both ends while a wrapped point is still caught.
        EXPECT_LE(std::llabs(y - c.a.y), 1000) << "style " << style;
      });
    }
  }
}

TEST_F(ShapeExtremes, ArrowLabelAnchorAtTheRightEndStaysThere) {
  auto s = std::make_unique<RectShape>(kRectArrow, POINT{kMax, 100});
  // A vertical arrow on the last column: an anchor offset to the right has no room, and wrapping
  // would make it negative.
  s->rect = RECT{kMax, 100, kMax, 200};
  RectShape* arrow = static_cast<RectShape*>(doc->currentLayer->AddShape(std::move(s)));
  POINT a{};
  // Zero means no anchor was given, so the test stops before judging a point that was not filled
  // in.
  ASSERT_NE(arrow->GetLabelAnchor(a), 0);
  EXPECT_GT(a.x, 0) << "the anchor wrapped to the other end of the range";
}

TEST_F(ShapeExtremes, FilledRectanglesAtTheEndsOfTheRangeAreHitInside) {
  struct Case {
    RECT r;
    // The outside points lie 180 pixels beyond the nearest edge, for example kMin + 200 against a
    // right edge at kMin + 20, well clear of the 64-wide pen set below.
    POINT inside, outside;
  } cases[] = {
      {{kMin, kMin, kMin + 20, kMin + 20}, {kMin + 5, kMin + 5}, {kMin + 200, kMin + 5}},
      {{kMax - 20, kMax - 20, kMax, kMax}, {kMax - 5, kMax - 5}, {kMax - 5, kMax - 200}},
  };
  for (const Case& c : cases) {
    auto s = std::make_unique<RectShape>(kRectRectangle, POINT{c.r.left, c.r.top});
    s->rect = c.r;
    s->bBrush = 1;
    // A wide pen asks for a wide hit margin, which would run over the end of the range if added in
    // 32 bits.
    s->logpen.lopnWidth.x = 64;
    RectShape* box = static_cast<RectShape*>(doc->currentLayer->AddShape(std::move(s)));
    EXPECT_TRUE(box->HitTest(c.inside)) << c.r.left;
    EXPECT_FALSE(box->HitTest(c.outside)) << c.r.left;
  }
}

TEST_F(ShapeExtremes, ScaleBarAtTheEndsOfTheRangeIsHitOnlyWhereItLies) {
  struct Case {
    POINT at;
    int32_t length;
    // far keeps one coordinate of the bar and sets the other to 0, the middle of the range, where
    // only a hit box that had wrapped or grown far too large could reach.
    POINT on, far;
  } cases[] = {
      {{kMax - 10, 500}, 1000, {kMax - 20, 500}, {0, 500}},
      {{kMin + 10, 500}, 1000, {kMin + 20, 500}, {0, 500}},
      {{500, kMax - 3}, 200, {500, kMax - 3}, {500, 0}},
      {{500, kMin + 3}, 200, {500, kMin + 3}, {500, 0}},
  };
  // Both drawing modes are tried on the same places, so each must keep its hit area within the
  // range.
  for (bool transparent : {false, true}) {
    for (const Case& c : cases) {
      auto s = std::make_unique<ScalebarShape>(c.at, c.length);
      s->logpen.lopnWidth.x = 7;
      // The text size is set by hand because this test does not draw the bar before hitting it.
      s->textWidth = 40;
      s->textHeight = 12;
      if (transparent) s->flags |= kBarTransparent;
      ScalebarShape* bar = static_cast<ScalebarShape*>(doc->currentLayer->AddShape(std::move(s)));
      EXPECT_TRUE(bar->HitTest(c.on)) << c.at.x << "," << c.at.y << (transparent ? " transparent" : "");
      EXPECT_FALSE(bar->HitTest(c.far)) << c.at.x << "," << c.at.y << (transparent ? " transparent" : "");
    }
  }
}

}  // namespace
