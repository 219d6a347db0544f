// The mouse of an image view on a fake view: handle hit tests and drags of
// the image selection, the rubber band, the hand tracker, measure mode
// handing the mouse to the tools, the mode and tool commands with their
// enable and check rules, and cancelling what is pending.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/layers/engine/layer_document.h"
#include "app/layers/engine/layer_settings.h"
#include "app/layers/engine/placing_view.h"
#include "app/layers/engine/point_rect_shapes.h"
#include "app/view/engine/view_mouse.h"

namespace {

constexpr WindowHandle kView = 0x3000;

class FakeView : public ViewMouseHost {
 public:
  FakeView() {
    layers = std::make_unique<LayerDocument>(kView);
    layers->CreateSelection();
    layers->imageBounds = RECT{0, 0, 400, 300};
    RegisterToolHost(this);
  }
  ~FakeView() override {
    CancelAllToolShapes();
    UnregisterToolHost(this);
  }
  WindowHandle Window() const override { return kView; }
  RECT ClientRect() const override { return RECT{0, 0, 200, 150}; }
  void SetCursor(int32_t c) override { cursor = c; }
  void Beep() override {}
  void CaptureMouse() override { captured = true; }
  void ReleaseMouse() override { captured = false; }
  bool HasCapture() const override { return captured; }
  void InvalidateClient(const RECT& box) override { invalidated.push_back(box); }
  void InvalidateAll() override { ++fullRepaints; }
  bool IsPrimaryButtonDown() const override { return false; }
  bool HasContent() const override { return content; }
  bool IsImageView() const override { return image; }
  // A 400 x 300 image at 1:1 in a 200 x 150 client: both bars, the image at
  // the view origin.
  RECT ImageRect() const override { return RECT{0, 0, 400, 300}; }
  POINT ScrollPosition() const override { return scroll; }
  int32_t ZoomNum() const override { return 1; }
  int32_t ZoomDen() const override { return 1; }
  SIZE PictureSize() const override { return SIZE{400, 300}; }
  bool HasScrollBar(bool) const override { return true; }
  void ScrollTo(POINT p) override { scroll = p; }
  void SendCursorPosition(POINT) override {}
  void UpdateLabelLayout() override { ++layouts; }
  LayerDocument* Layers() const override { return layers.get(); }
  bool AnyCapture() const override { return captured; }
  void StartDragOut() override { ++dragOuts; }
  // A live view that can grab stills and/or video frames now.
  bool ArmLiveDragOut(uint32_t keys) override {
    if ((keys & kMouseKeyShift) && canStill) return armed = 1, true;
    if ((keys & kMouseKeyControl) && canFrame) return armed = 0, true;
    return false;
  }
  void StoreLastMouseMode(int32_t mode) override { lastMode = mode; }

  std::unique_ptr<LayerDocument> layers;
  bool content = true;
  bool image = true;
  bool canStill = false, canFrame = false;
  int32_t armed = -1;  // 1 a still, 0 a video frame
  bool captured = false;
  int32_t cursor = -1;
  POINT scroll{0, 0};
  int layouts = 0;
  int dragOuts = 0;
  int fullRepaints = 0;
  int32_t lastMode = -1;
  std::vector<RECT> invalidated;
};

// The view's fields the mouse chain works on, as the view holds them.
struct MouseFieldsHolder {
  int32_t mouseMode = 0;
  uint32_t flags = 0;
  int32_t hitHandle = -1;
  float selection[4] = {0, 0, 0, 0};
  POINT toolRect[2] = {};
  int32_t crossDrawn = 0;
  POINT crossPoint{};
  POINT dragPress{};
  int32_t dragPending = 0;
  ViewMouseFields Fields() {
    return ViewMouseFields{mouseMode, flags, hitHandle, selection, toolRect, crossDrawn, crossPoint, dragPress,
                           dragPending};
  }
};

class ViewMouseTest : public ::testing::Test, protected MouseFieldsHolder {
 protected:
  void SetUp() override {
    SetCurrentToolId(kToolNone);
    ToolPlacingWindow = 0;
  }
  void Drag(POINT from, POINT to, uint32_t keys = 0) {
    mouse_.OnLButtonDown(keys, from);
    mouse_.OnMouseMove(keys, to);
    mouse_.OnLButtonUp(to);
  }

  FakeView view_;
  ViewMouse mouse_{view_, Fields()};
};

TEST(RectHandles, HitTestOfTheEightHandlesAndTheInside) {
  const RECT r{100, 100, 300, 200}, image{0, 0, 1000, 800};
  struct Case {
    POINT p;
    int32_t handle;
  };
  const Case cases[] = {
      {{100, 100}, 1}, {{200, 100}, 2}, {{300, 100}, 3}, {{300, 150}, 4}, {{300, 200}, 5},
      {{200, 200}, 6}, {{100, 200}, 7}, {{100, 150}, 8}, {{95, 95}, 1},   {{104, 104}, 1},
      {{105, 100}, -1},  // right edge of a box is outside it, and the rim is no move
      {{150, 150}, 0},   {{103, 130}, 0},  {{102, 130}, -1},  // 3 pixels inside an edge: a new band
      {{296, 130}, 0},   {{297, 130}, -1}, {{150, 196}, 0},   {{150, 197}, -1}, {{500, 500}, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(HitTestRectHandles(c.p, r, image, 5, false), c.handle) << c.p.x << "," << c.p.y;
  EXPECT_EQ(HitTestRectHandles({150, 150}, r, image, 5, true), -1) << "a full live frame is not moved";
  EXPECT_EQ(HitTestRectHandles({500, 400}, image, image, 5, false), -1) << "a whole-image rectangle is not moved";
  EXPECT_EQ(HitTestRectHandles({0, 0}, image, image, 5, false), 1) << "its handles still size it";
}

TEST(RectHandles, ResizeFlipsPastTheOppositeEdge) {
  struct Case {
    int32_t handle;
    float dx, dy;
    float expected[4];
    int32_t handleAfter;
  };
  const Case cases[] = {
      {4, -250, 0, {50, 100, 100, 200}, 8},     // right edge past the left one
      {1, 300, 150, {300, 200, 400, 250}, 5},   // top-left past both
      {3, -300, 0, {0, 100, 100, 200}, 1},      // clamped at 0, then mirrored
      {7, 0, -150, {100, 50, 300, 100}, 1},
      {2, 0, 200, {100, 200, 300, 300}, 6},
      {8, 50, 0, {150, 100, 300, 200}, 8},
      {5, 1000, 1000, {100, 100, 400, 300}, 5},  // clamped to the picture
  };
  for (const Case& c : cases) {
    float r[4] = {100, 100, 300, 200};
    int32_t h = c.handle;
    EXPECT_TRUE(ResizeFloatRect(c.dx, c.dy, h, r, 400, 300));
    EXPECT_EQ(h, c.handleAfter) << c.handle;
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(r[i], c.expected[i]) << c.handle << " edge " << i;
  }
  float r[4] = {1, 1, 2, 2};
  int32_t h = 5;
  EXPECT_FALSE(ResizeFloatRect(1, 1, h, r, 0, 300)) << "no picture, no change";
}

TEST(RectHandles, MoveStopsAtThePictureEdges) {
  float r[4] = {10, 20, 110, 70};
  EXPECT_TRUE(MoveFloatRect(-30, 500, r, 400, 300));
  EXPECT_FLOAT_EQ(r[0], 0);
  EXPECT_FLOAT_EQ(r[3], 300);
  float whole[4] = {0, 0, 400, 300};
  EXPECT_FALSE(MoveFloatRect(5, 5, whole, 400, 300));
  EXPECT_FLOAT_EQ(whole[0], 0);
}

TEST(RectHandles, HandScrollGoesAgainstThePointer) {
  EXPECT_EQ(HandScroll({50, 50}, {10, -20}, true, true), (POINT{40, 70}));
  EXPECT_EQ(HandScroll({5, 50}, {10, 0}, true, false), (POINT{0, 0}));
}

TEST_F(ViewMouseTest, RubberBandMakesAClippedSelection) {
  mouse_.ImageSelect();
  EXPECT_EQ(view_.lastMode, kMouseImageSelect);
  Drag({20, 30}, {120, 90});
  EXPECT_TRUE(flags & kMouseSelectionShown);
  EXPECT_FALSE(flags & kMouseSelectionDragging);
  EXPECT_FLOAT_EQ(selection[0], 20);
  EXPECT_FLOAT_EQ(selection[3], 90);
  EXPECT_FALSE(view_.captured);
  for (const RECT& r : view_.invalidated)
    EXPECT_TRUE(r.right - r.left <= 16 || r.bottom - r.top <= 16) << "only frames are repainted";

  view_.scroll = {250, 200};  // the band runs off the image: clipped
  Drag({100, 50}, {190, 140});
  EXPECT_FLOAT_EQ(selection[2], 400);
  EXPECT_FLOAT_EQ(selection[3], 300);

  mouse_.ImageSelect();
  EXPECT_FALSE(flags & kMouseSelectionShown) << "Image Select again hides the selection";
  view_.scroll = {0, 0};
  Drag({20, 30}, {20, 90});
  EXPECT_FALSE(flags & kMouseSelectionShown) << "an empty band leaves no selection";
}

TEST_F(ViewMouseTest, SelectionHandlesAndMoves) {
  mouse_.ImageSelect();
  Drag({20, 20}, {120, 100});
  Drag({120, 60}, {0, 60});  // handle 4 past the left edge
  EXPECT_FLOAT_EQ(selection[0], 0);
  EXPECT_FLOAT_EQ(selection[2], 20);
  mouse_.OnLButtonDown(0, {20, 60});
  EXPECT_EQ(hitHandle, 4) << "after the flip the right edge is there";
  mouse_.OnLButtonUp({20, 60});
  Drag({10, 50}, {30, 70});  // the middle: move
  EXPECT_FLOAT_EQ(selection[0], 20);
  EXPECT_FLOAT_EQ(selection[1], 40);
  // 3 pixels inside the left edge, off the handles: a new band.
  mouse_.OnLButtonDown(0, {22, 50});
  EXPECT_EQ(hitHandle, -1);
  EXPECT_TRUE(flags & kMouseSelectionDragging);
  mouse_.OnLButtonUp({22, 50});
  // A whole-image selection does not move: a press inside starts a band.
  mouse_.SelectAll();
  mouse_.OnLButtonDown(0, {100, 100});
  mouse_.OnMouseMove(0, {150, 120});
  EXPECT_FLOAT_EQ(selection[0], 0) << "the selection stayed where it was";
  EXPECT_FALSE(flags & kMouseSelectionShown) << "it goes while the new band is drawn";
  mouse_.OnLButtonUp({150, 120});
  EXPECT_FLOAT_EQ(selection[0], 100);
}

TEST_F(ViewMouseTest, HandTrackerPansOnlyWithScrollBars) {
  view_.scroll = {100, 100};
  Drag({50, 50}, {80, 30});
  EXPECT_EQ(view_.scroll, (POINT{70, 120}));
  EXPECT_EQ(view_.cursor, kCursorHandOpen);
  EXPECT_FALSE(view_.captured);
}

TEST_F(ViewMouseTest, DragOutNeedsAModifierAndTheDragDistance) {
  mouse_.OnLButtonDown(kMouseKeyShift, {50, 50});
  EXPECT_EQ(dragPending, 1);
  mouse_.OnMouseMove(0, {52, 51});
  EXPECT_EQ(view_.dragOuts, 0);
  mouse_.OnMouseMove(0, {58, 51});
  EXPECT_EQ(view_.dragOuts, 1);
  EXPECT_EQ(dragPending, 0);
  mouse_.OnLButtonDown(kMouseKeyControl, {50, 50});
  mouse_.OnLButtonUp({51, 50});
  EXPECT_EQ(dragPending, 0) << "a release before the distance only ends the armed state";
  EXPECT_EQ(view_.dragOuts, 1);
}

TEST_F(ViewMouseTest, LiveDragOutTakesTheKindTheEngineCanGrab) {
  // Shift asks for a still, Ctrl for a video frame; a kind the engine cannot
  // grab now leaves the press to the mode (here the hand tracker).
  const struct {
    const char* what;
    uint32_t keys;
    bool canStill, canFrame;
    int32_t armed;  // -1 none
  } cases[] = {
      {"Shift, stills possible", kMouseKeyShift, true, true, 1},
      {"Ctrl, frames possible", kMouseKeyControl, true, true, 0},
      {"Shift, no still now", kMouseKeyShift, false, true, -1},
      {"Ctrl, no frame now", kMouseKeyControl, true, false, -1},
      {"Shift and Ctrl, only frames", kMouseKeyShift | kMouseKeyControl, false, true, 0},
      {"no modifier", 0, true, true, -1},
  };
  view_.image = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    view_.canStill = c.canStill;
    view_.canFrame = c.canFrame;
    view_.armed = -1;
    view_.scroll = {100, 100};
    const int before = view_.dragOuts;
    mouse_.OnLButtonDown(c.keys, {50, 50});
    EXPECT_EQ(dragPending, c.armed >= 0 ? 1 : 0);
    EXPECT_EQ(view_.armed, c.armed);
    mouse_.OnMouseMove(c.keys, {70, 50});
    mouse_.OnLButtonUp({70, 50});
    EXPECT_EQ(view_.dragOuts, before + (c.armed >= 0 ? 1 : 0));
    EXPECT_EQ(view_.scroll.x, c.armed >= 0 ? 100 : 80) << "an unarmed press pans";
    EXPECT_EQ(dragPending, 0);
    EXPECT_FALSE(view_.captured);
  }
}

TEST_F(ViewMouseTest, MeasureModeAddsALayerAndDrawsWithTheTool) {
  mouse_.SelectTool(kToolSelect);
  EXPECT_EQ(mouseMode, kMouseTrack) << "Object Select needs a layer";
  mouse_.SelectTool(kToolRectangle);
  EXPECT_EQ(mouseMode, kMouseMeasure);
  mouse_.OnLButtonDown(0, {10, 10});
  mouse_.OnLButtonUp({10, 10});
  ASSERT_EQ(view_.layers->LayerCount(), 1) << "the first press adds a layer";
  mouse_.OnMouseMove(0, {50, 40});
  mouse_.OnLButtonDown(0, {50, 40});
  mouse_.OnLButtonUp({50, 40});
  ASSERT_EQ(view_.layers->currentLayer->ShapeCount(), 1);
  EXPECT_EQ(view_.layers->currentLayer->ShapeAt(0)->rect, (RECT{10, 10, 50, 40}));
}

TEST_F(ViewMouseTest, AModeOrToolCommandCancelsAShapeBeingPlaced) {
  using Command = void (*)(ViewMouse&);
  const Command commands[] = {
      [](ViewMouse& m) { m.SelectTool(kToolEllipse); },
      [](ViewMouse& m) { m.Track(); },
      [](ViewMouse& m) { m.ImageSelect(); },
      [](ViewMouse& m) { m.RunCommand(30857); },
  };
  for (Command command : commands) {
    mouse_.SelectTool(kToolAngle3);
    mouse_.OnLButtonDown(0, {10, 10});
    mouse_.OnLButtonDown(0, {60, 10});
    ASSERT_EQ(ToolPlacingWindow, kView);
    command(mouse_);
    EXPECT_EQ(ToolPlacingWindow, 0u);
    EXPECT_FALSE(IsAnyToolPlacing());
    for (const auto& layer : view_.layers->layers) EXPECT_EQ(layer->ShapeCount(), 0) << "no half-made angle";
  }
}

TEST_F(ViewMouseTest, LostCaptureAbandonsADrag) {
  view_.layers->AddLayer(u"L");
  Shape* s = view_.layers->currentLayer->AddShape(std::make_unique<PointShape>(POINT{30, 30}));
  mouse_.SelectTool(kToolSelect);
  mouse_.OnLButtonDown(0, {100, 100});
  mouse_.OnMouseMove(0, {10, 10});
  mouse_.EndMouseAction({10, 10}, false);
  EXPECT_FALSE(view_.captured);
  EXPECT_TRUE(view_.layers->selection->selected.empty()) << "an abandoned band selects nothing";
  mouse_.OnMouseMove(0, {0, 0});
  mouse_.OnLButtonDown(0, {30, 30});
  mouse_.OnMouseMove(0, {40, 30});
  mouse_.CancelViewModes();
  EXPECT_EQ(s->rect.left, 40);
  EXPECT_FALSE(view_.captured);
  mouse_.OnMouseMove(0, {90, 30});
  EXPECT_EQ(s->rect.left, 40) << "no drag goes on after the cancel";
}

TEST_F(ViewMouseTest, RightButtonHidesTheSelectionOrLeavesMeasureMode) {
  mouse_.ImageSelect();
  Drag({20, 20}, {60, 60});
  mouse_.OnRButtonDown(0, {30, 30});
  EXPECT_FALSE(flags & kMouseSelectionShown);
  mouse_.SelectTool(kToolLine);
  mouse_.OnRButtonDown(0, {30, 30});
  EXPECT_EQ(mouseMode, kMouseTrack) << "no current layer: Track";
}

TEST_F(ViewMouseTest, EnableAndCheckRules) {
  struct Case {
    int command;
    bool enabled;
    bool checked;
  };
  // No content: nothing is enabled.
  view_.content = false;
  for (int c : {kCmdTrack, kCmdImageSelect, kCmdObjectSelect, 30852, kGroupCircle, kCmdSelectAll})
    EXPECT_FALSE(mouse_.IsCommandEnabled(c)) << c;
  view_.content = true;
  mouse_.SelectTool(kToolCircle2);
  const Case noLayer[] = {
      {kCmdTrack, true, false},       {kCmdImageSelect, true, false}, {kCmdObjectSelect, false, false},
      {30930, true, true},            {30852, true, false},           {kGroupCircle, true, true},
      {kGroupAngle, true, false},     {kCmdSelectAll, true, false},   {kCmdSelectNone, false, false},
  };
  for (const Case& c : noLayer) {
    EXPECT_EQ(mouse_.IsCommandEnabled(c.command), c.enabled) << c.command;
    EXPECT_EQ(mouse_.IsCommandChecked(c.command), c.checked) << c.command;
  }
  mouse_.Track();
  EXPECT_TRUE(mouse_.IsCommandChecked(kGroupCircle)) << "the group stays pressed in Track mode";
  EXPECT_FALSE(mouse_.IsCommandChecked(30930)) << "the menu item is checked only in Measure mode";
  view_.layers->AddLayer(u"L");
  EXPECT_TRUE(mouse_.IsCommandEnabled(kCmdObjectSelect));
  EXPECT_FALSE(mouse_.IsCommandEnabled(kCmdSelectAll)) << "a current layer without shapes";
  view_.layers->currentLayer->AddShape(std::make_unique<PointShape>(POINT{5, 5}));
  EXPECT_TRUE(mouse_.IsCommandEnabled(kCmdSelectAll));
  mouse_.RunCommand(kCmdSelectAll);
  EXPECT_EQ(view_.layers->selection->selected.size(), 1u);
  EXPECT_FALSE(flags & kMouseSelectionShown) << "with a current layer Select All takes the shapes";
  mouse_.RunCommand(kCmdSelectNone);
  EXPECT_TRUE(view_.layers->selection->selected.empty());
  EXPECT_EQ(ToolIdOfCommand(31475), kToolLine3);
  EXPECT_EQ(ToolIdOfCommand(30775), -1);
}

}  // namespace

// A device's white-balance rectangle keeps 48 x 32 and never flips: each
// moved edge stops short of its opposite one, and at the picture's edges.
TEST(RectHandles, ResizeWithAMinimumStopsShortOfTheOppositeEdge) {
  struct Case {
    int32_t handle;
    float dx, dy;
    float expected[4];
    bool changed;
  };
  const Case cases[] = {
      {4, -250, 0, {100, 100, 148, 200}, true},   // right edge pushed past the left one
      {8, 250, 0, {252, 100, 300, 200}, true},    // left edge past the right one
      {2, 0, 200, {100, 168, 300, 200}, true},    // top past the bottom
      {6, 0, -200, {100, 100, 300, 132}, true},   // bottom past the top
      {1, 500, 500, {252, 168, 300, 200}, true},  // a corner: both edges stop
      {5, 1000, 1000, {100, 100, 400, 300}, true},  // clamped to the picture
      {7, -10, 5, {90, 100, 300, 205}, true},
      {0, 10, 10, {100, 100, 300, 200}, false},  // a move is no resize
  };
  for (const Case& c : cases) {
    float r[4] = {100, 100, 300, 200};
    EXPECT_EQ(ResizeFloatRectMin(c.dx, c.dy, c.handle, r, 400, 300), c.changed) << c.handle;
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(r[i], c.expected[i]) << c.handle << " edge " << i;
  }
  float r[4] = {100, 100, 300, 200};
  EXPECT_FALSE(ResizeFloatRectMin(5, 5, 5, r, 0, 300)) << "no picture, no change";
}

// What a press over a live picture grabs, first hit first: the calibration
// line's ends, the line (as an endless straight line), then the grey,
// white-balance, exposure and ROI rectangles.
TEST(LiveObjects, APressGrabsTheFirstObjectInOrder) {
  const RECT image{10, 10, 810, 610};
  const RECT grey{100, 100, 200, 200}, awb{150, 150, 400, 300}, ae{150, 150, 400, 300}, roi{10, 10, 810, 610};
  LiveObjectsInView o;
  o.calibration = true;
  o.calibEnds[0] = {300, 400};
  o.calibEnds[1] = {500, 400};
  o.rects[0] = &grey;
  o.rects[1] = &awb;
  o.rects[2] = &ae;
  o.rects[3] = &roi;
  o.fullFrame[3] = true;
  struct Case {
    POINT p;
    LiveObject object;
    int32_t handle;
    int32_t cursor;
  };
  const Case cases[] = {
      {{300, 400}, LiveObject::CalibrationLine, 0, kCursorSizeNWSE},
      {{503, 397}, LiveObject::CalibrationLine, 1, kCursorSizeNWSE},
      {{400, 403}, LiveObject::CalibrationLine, 2, kCursorMoveShape},
      {{780, 398}, LiveObject::CalibrationLine, 2, kCursorMoveShape},  // far past an end: still the line
      {{200, 200}, LiveObject::Grey, 5, kCursorSizeNWSE},              // grey's corner over awb's inside
      {{170, 170}, LiveObject::Grey, 0, kCursorSizeAll},
      {{300, 250}, LiveObject::WhiteBalance, 0, kCursorSizeAll},        // awb before the same exposure one
      {{400, 225}, LiveObject::WhiteBalance, 4, kCursorSizeWE},
      {{810, 310}, LiveObject::Roi, 4, kCursorSizeWE},                  // a full-frame ROI sizes...
      {{600, 500}, LiveObject::None, -1, 0},                            // ...but is not moved
  };
  for (const Case& c : cases) {
    const LiveObjectHit hit = HitTestLiveObjects(c.p, o, image);
    EXPECT_EQ(hit.object, c.object) << c.p.x << "," << c.p.y;
    EXPECT_EQ(hit.handle, c.handle) << c.p.x << "," << c.p.y;
    if (c.object != LiveObject::None) {
      EXPECT_EQ(hit.cursor, c.cursor) << c.p.x << "," << c.p.y;
    }
  }
  o.calibration = false;
  o.rects[1] = nullptr;  // white balance not shown: the exposure one below it
  EXPECT_EQ(HitTestLiveObjects({400, 403}, o, image).object, LiveObject::None);
  EXPECT_EQ(HitTestLiveObjects({300, 250}, o, image).object, LiveObject::Exposure);
}

namespace {
// A live view whose picture holds an object that takes the press.
class LiveObjectView : public FakeView {
 public:
  bool LiveObjectPress(POINT client) override {
    presses.push_back(client);
    grabbed = grabs;
    return grabs;
  }
  bool LiveObjectMove(POINT client) override {
    if (!captured || !grabbed) return false;
    moves.push_back(client);
    return true;
  }
  bool LiveObjectRelease(POINT client, bool commit) override {
    if (!grabbed) return false;
    grabbed = false;
    releases.push_back(commit ? client : POINT{-1, -1});
    captured = false;
    return true;
  }
  bool grabs = true, grabbed = false;
  std::vector<POINT> presses, moves, releases;
};

class LiveObjectChainTest : public ::testing::Test, protected MouseFieldsHolder {
 protected:
  void SetUp() override {
    SetCurrentToolId(kToolNone);
    ToolPlacingWindow = 0;
    mouseMode = kMouseImageSelect;
    view_.image = false;
  }
  LiveObjectView view_;
  ViewMouse mouse_{view_, Fields()};
};
}  // namespace

// The objects come after a drag-out and before the mouse mode: a grabbed
// object gets the moves and the release, and no rubber band starts.
TEST_F(LiveObjectChainTest, AGrabbedObjectTakesTheDragBeforeTheMode) {
  view_.captured = false;
  mouse_.OnLButtonDown(0, {50, 60});
  view_.captured = true;  // the view captured the mouse for its object
  mouse_.OnMouseMove(0, {70, 90});
  mouse_.OnLButtonUp({80, 95});
  ASSERT_EQ(view_.presses.size(), 1u);
  EXPECT_EQ(view_.moves.size(), 1u);
  ASSERT_EQ(view_.releases.size(), 1u);
  EXPECT_EQ(view_.releases[0], (POINT{80, 95}));
  EXPECT_FALSE(flags & kMouseSelectionShown) << "the mode never saw the drag";

  // Nothing grabbed: the mode's rubber band as usual.
  view_.grabs = false;
  view_.presses.clear();
  mouse_.OnLButtonDown(0, {20, 30});
  mouse_.OnMouseMove(0, {120, 90});
  mouse_.OnLButtonUp({120, 90});
  EXPECT_EQ(view_.presses.size(), 1u);
  EXPECT_TRUE(flags & kMouseSelectionShown);

  // Far outside the picture no object is asked.
  view_.presses.clear();
  mouse_.OnLButtonDown(0, {900, 900});
  mouse_.OnLButtonUp({900, 900});
  EXPECT_TRUE(view_.presses.empty());

  // Ctrl over a live view that can grab a frame: the drag-out comes first.
  view_.grabs = true;
  view_.canFrame = true;
  view_.presses.clear();
  mouse_.OnLButtonDown(kMouseKeyControl, {50, 60});
  EXPECT_TRUE(view_.presses.empty());
  EXPECT_EQ(dragPending, 1);
  mouse_.OnLButtonUp({50, 60});
}

// A lost capture abandons the drag: the object hears a release without
// commit.
TEST_F(LiveObjectChainTest, ALostCaptureEndsTheDragWithoutCommit) {
  mouse_.OnLButtonDown(0, {50, 60});
  view_.captured = true;
  mouse_.EndMouseAction({0, 0}, false);
  ASSERT_EQ(view_.releases.size(), 1u);
  EXPECT_EQ(view_.releases[0], (POINT{-1, -1}));
}
