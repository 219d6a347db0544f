// The drawing tools on a fake view: every tool's placement from its first
// click to the finished shape, the polygon's right click and double click,
// the text editor's answer, the select tool's drags and keys, and cancelling
// a shape being placed.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "app/layers/engine/circle_shape.h"
#include "app/layers/engine/drawing_tools.h"
#include "app/layers/engine/placing_view.h"
#include "app/layers/engine/point_rect_shapes.h"
#include "app/layers/engine/poly_shape.h"
#include "app/layers/engine/recording_canvas.h"
#include "app/layers/engine/text_scalebar_shapes.h"
#include "layer_test_support.h"

namespace {

// Tests compare ToolPlacingWindow with this handle to see that a shape is still being placed; 0
// there means that none is.
constexpr WindowHandle kView = 0x2000;

// Stands in for the window a tool works on. Calls that would change the screen are only counted or
// stored, so a test can read afterwards what the tool asked for. The capture flag is also fed back
// to the tool through HasCapture.
class FakeView : public ToolHost {
 public:
  WindowHandle Window() const override { return kView; }
  RECT ClientRect() const override { return RECT{0, 0, 1200, 900}; }
  void SetCursor(int32_t c) override { cursor = c; }
  void Beep() override { ++beeps; }
  void CaptureMouse() override { captured = true; }
  void ReleaseMouse() override { captured = false; }
  bool HasCapture() const override { return captured; }
  void InvalidateClient(const RECT& box) override { invalidated.push_back(box); }
  void InvalidateAll() override { ++fullRepaints; }
  bool IsPrimaryButtonDown() const override { return buttonDown; }

  int32_t cursor = -1;
  int beeps = 0;
  bool captured = false;
  // Click and Drag leave this flag alone, so a test that needs a held button sets it by hand
  // around its moves.
  bool buttonDown = false;
  int fullRepaints = 0;
  std::vector<RECT> invalidated;
};

// Gives each test a reset library, a document with a 1000 by 800 image on kView, and no current
// tool. The fake client area is 1200 by 900, so points such as (1100, 10) lie in the view but off
// the image.
class DrawingTools : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetLayerLibrary();
    doc_ = MakeTestDocument(kView, RECT{0, 0, 1000, 800});
    RegisterToolHost(&view_);
    SetCurrentToolId(kToolNone);
    ToolPlacingWindow = 0;
  }
  // The order matters: pending shapes are cancelled while the host is still registered and the
  // document that owns them still exists.
  void TearDown() override {
    CancelAllToolShapes();
    UnregisterToolHost(&view_);
    SetTextEditor(nullptr);
    doc_.reset();
  }

  // The last polygon click is remembered outside the document. Forgetting it here keeps a first
  // click from being taken for the second press of a double click made with an earlier tool.
  void Pick(int32_t tool) {
    SetCurrentToolId(tool);
    ForgetPolyLastClick();
  }
  // The move comes before the press, as with a real mouse, so a floating point already lies at p
  // when the press fixes it.
  void Click(POINT p, uint32_t keys = 0) {
    GetCurrentTool()->OnMouseMove(view_, keys, p);
    GetCurrentTool()->OnLButtonDown(view_, keys, p);
    GetCurrentTool()->OnLButtonUp(view_);
  }
  // The whole distance arrives in a single move, so expected offsets are simply to minus from.
  // Unlike Click, it sends no move before the press.
  void Drag(POINT from, POINT to, uint32_t keys = 0) {
    GetCurrentTool()->OnLButtonDown(view_, keys, from);
    GetCurrentTool()->OnMouseMove(view_, keys, to);
    GetCurrentTool()->OnLButtonUp(view_);
  }
  void RightClick(POINT p) { GetCurrentTool()->OnRButtonDown(view_, 0, p); }
  CLayer& Layer() { return *doc_->currentLayer; }
  LayerSelection& Selection() { return *doc_->selection; }

  FakeView view_;
  std::unique_ptr<LayerDocument> doc_;
};

TEST_F(DrawingTools, RectangleFromFirstClickToTheLastMove) {
  Pick(kToolRectangle);
  Click({10, 10});
  EXPECT_EQ(ToolPlacingWindow, kView);
  // Click sends the same move again, so the second corner must come out the same however often the
  // mouse reports one position.
  GetCurrentTool()->OnMouseMove(view_, 0, {50, 40});
  Click({50, 40});
  ASSERT_EQ(Layer().ShapeCount(), 1);
  EXPECT_EQ(Layer().ShapeAt(0)->rect, (RECT{10, 10, 50, 40}));
  EXPECT_EQ(Layer().ShapeAt(0)->GetKind(), kKindRectangle);
  EXPECT_EQ(CurrentToolId(), kToolRectangle) << "the tool stays ready for the next shape";
  EXPECT_EQ(ToolPlacingWindow, 0u);
  EXPECT_EQ(view_.cursor, kCursorCross);
}

// Each creating tool: how many clicks at distinct points finish its shape and
// what it makes.
struct PlacementCase {
  int32_t tool;
  int clicks;
  int32_t kind;
};

TEST_F(DrawingTools, EveryCreatingToolFinishesAfterItsClicks) {
  const PlacementCase cases[] = {
      {kToolPoint, 1, kKindPoint},          {kToolAngle3, 3, kKindAngle},
      {kToolAngle4, 4, kKindAngle},         {kToolLine, 2, kKindLine},
      {kToolRectangle, 2, kKindRectangle},  {kToolEllipse, 2, kKindEllipse},
      {kToolParallel, 4, kKindParallel},    {kToolVertical4, 4, kKindVertical},
      {kToolArc, 3, kKindArc},              {kToolCircleCentre, 2, kKindCircle},
      {kToolCircle2, 2, kKindCircle},       {kToolCircle3, 3, kKindCircle},
      {kToolAnnulus, 3, kKindAnnulus},      {kToolVertical3, 3, kKindVertical},
      {kToolVerticalLine, 2, kKindLine},    {kToolHorizontalLine, 2, kKindLine},
      {kToolTwoCircles3, 6, kKindTwoCircles}, {kToolTwoCirclesCentre, 4, kKindTwoCircles},
      {kToolTwoParallels, 8, kKindTwoParallels}, {kToolArrow, 2, kKindArrow},
      {kToolLine3, 3, kKindLine},
  };
  // All nine points lie inside the 1000 by 800 image, because a click outside it would be refused
  // and upset the count. The longest case needs eight clicks; the ninth point lets a tool that
  // wants one too many show up as a wrong count.
  const POINT spots[] = {{100, 100}, {300, 120}, {200, 300}, {420, 330}, {150, 500},
                         {500, 520}, {120, 700}, {600, 710}, {700, 200}};
  for (const PlacementCase& c : cases) {
    SCOPED_TRACE(c.tool);
    // Leaves the layer empty for each tool, so that a count of 1 and ShapeAt(0) can only mean the
    // shape made in this round.
    Layer().DeleteAllShapes();
    Pick(c.tool);
    int clicks = 0;
    // At least one click is always made, since nothing is being placed before it. The limit of 9
    // ends the loop for a tool that does not finish and keeps the index within spots.
    do {
      GetCurrentTool()->OnMouseMove(view_, 0, spots[clicks]);
      Click(spots[clicks]);
      ++clicks;
    } while (ToolPlacingWindow != 0 && clicks < 9);
    EXPECT_EQ(clicks, c.clicks);
    ASSERT_EQ(Layer().ShapeCount(), 1);
    EXPECT_EQ(Layer().ShapeAt(0)->GetKind(), c.kind);
    EXPECT_TRUE(Selection().Contains(Layer().ShapeAt(0))) << "a new shape is selected alone";
    EXPECT_EQ(CurrentToolId(), c.tool);
  }
}

// While placing, the list holds the clicked points and one floating point. Three clicks give 4
// points and the right click leaves 3; two clicks give only 3 points, so the whole shape is
// dropped. Four curve clicks give 5 and leave 4.
TEST_F(DrawingTools, PolygonRightClickKeepsTrianglesAndDiscardsLess) {
  struct Case {
    int32_t tool;
    std::vector<POINT> clicks;
    size_t pointsKept;  // 0: discarded
  };
  const Case cases[] = {
      {kToolPolygon, {{10, 10}, {100, 10}, {50, 80}}, 3},
      {kToolPolygon, {{10, 10}, {100, 10}}, 0},
      {kToolCurveClick, {{10, 10}, {100, 10}, {50, 80}, {60, 90}}, 4},
  };
  for (const Case& c : cases) {
    Layer().DeleteAllShapes();
    Pick(c.tool);
    for (POINT p : c.clicks) Click(p);
    // This position differs from every clicked point, so it would show in the comparison below if
    // the right click added it.
    RightClick({300, 300});
    EXPECT_EQ(ToolPlacingWindow, 0u);
    if (c.pointsKept == 0) {
      EXPECT_EQ(Layer().ShapeCount(), 0) << "fewer than 4 points counted: the shape goes";
      continue;
    }
    ASSERT_EQ(Layer().ShapeCount(), 1);
    auto* poly = static_cast<Poly*>(Layer().ShapeAt(0));
    ASSERT_EQ(poly->points.size(), c.pointsKept) << "the floating point is dropped";
    for (size_t i = 0; i < c.pointsKept; ++i) EXPECT_EQ(poly->points[i], c.clicks[i]);
  }
}

// The second click falls on the same spot and leaves the list at 2 points. The click at (90, 40)
// is a new spot and brings it to 3, so only the repeated position is ignored.
TEST_F(DrawingTools, SecondPressOfADoubleClickAddsNoPoint) {
  Pick(kToolPolygon);
  Click({40, 40});
  Click({40, 40});
  auto* poly = static_cast<Poly*>(Layer().ShapeAt(0));
  EXPECT_EQ(poly->points.size(), 2u) << "first point and the floating one";
  Click({90, 40});
  EXPECT_EQ(poly->points.size(), 3u);
}

TEST_F(DrawingTools, FreehandCurveFollowsOnlyTheHeldButton) {
  Pick(kToolCurveDrag);
  GetCurrentTool()->OnLButtonDown(view_, 0, {10, 10});
  view_.buttonDown = true;
  // Nine moves, x from 20 to 100 in steps of 10, together with the starting point account for the
  // 10 points expected below.
  for (int x = 20; x <= 100; x += 10) GetCurrentTool()->OnMouseMove(view_, 0, {x, 10});
  view_.buttonDown = false;
  // The button counts as released here although no OnLButtonUp was sent: the tool goes by
  // IsPrimaryButtonDown. A point added by this move would make the count 11.
  GetCurrentTool()->OnMouseMove(view_, 0, {200, 200});
  auto* poly = static_cast<Poly*>(Layer().ShapeAt(0));
  EXPECT_EQ(poly->points.size(), 10u);
  RightClick({5, 5});
  EXPECT_EQ(poly->points.size(), 9u) << "the last drawn point is dropped";
}

// The second click completes the box and brings up the editor. A refusal and an accepted but empty
// text both remove the shape; only an accepted text with content keeps it.
TEST_F(DrawingTools, TextEditorAnswerDecidesWhetherTheShapeStays) {
  struct Case {
    TextEditorFn editor;
    int shapesLeft;
  };
  const Case cases[] = {
      {[](std::u16string&) { return false; }, 0},
      {[](std::u16string& t) { t.clear(); return true; }, 0},
      {[](std::u16string& t) { t = u"Probe"; return true; }, 1},
  };
  for (const Case& c : cases) {
    Layer().DeleteAllShapes();
    SetTextEditor(c.editor);
    Pick(kToolText);
    Click({10, 10});
    Click({120, 60});
    EXPECT_EQ(Layer().ShapeCount(), c.shapesLeft);
    EXPECT_EQ(ToolPlacingWindow, 0u);
  }
  // Reads the shape left by the last case, so the case that keeps its shape has to stay at the end
  // of the table.
  EXPECT_EQ(static_cast<TextShape*>(Layer().ShapeAt(0))->text, u"Probe");
  EXPECT_EQ(Layer().ShapeAt(0)->rect, (RECT{10, 10, 120, 60}));
}

// The first click outside comes with nothing started, the second with a line waiting for its end
// point. Each gives exactly one beep, which also shows that the move sent by Click is silent.
TEST_F(DrawingTools, ClickOutsideTheImageBeepsAndChangesNothing) {
  Pick(kToolLine);
  Click({1100, 10});
  EXPECT_EQ(view_.beeps, 1);
  EXPECT_EQ(Layer().ShapeCount(), 0);
  Click({10, 10});
  Click({1100, 850});
  EXPECT_EQ(view_.beeps, 2);
  EXPECT_EQ(ToolPlacingWindow, kView) << "a click outside neither adds a point nor finishes";
  EXPECT_EQ(view_.cursor, kCursorArrow);
}

// A right click works in two stages. With an angle pending it discards the shape and keeps the
// tool; with nothing pending it clears the selection and goes back to the select tool.
TEST_F(DrawingTools, RightClickDiscardsAPendingShapeOrEndsTheTool) {
  Pick(kToolAngle3);
  Click({10, 10});
  Click({60, 10});
  RightClick({60, 60});
  EXPECT_EQ(Layer().ShapeCount(), 0);
  EXPECT_EQ(ToolPlacingWindow, 0u);
  EXPECT_EQ(CurrentToolId(), kToolAngle3);
  // Added directly to the layer, so there is something selected but nothing being placed when the
  // second right click comes.
  Layer().AddShape(std::make_unique<PointShape>(POINT{5, 5}));
  Selection().SelectShape(Layer().ShapeAt(0), true, false);
  RightClick({60, 60});
  EXPECT_TRUE(Selection().selected.empty());
  EXPECT_EQ(CurrentToolId(), kToolSelect);
}

// GetCurrentTool can be called even with kToolNone: a left click then makes nothing, and a right
// click still leads to the select tool.
TEST_F(DrawingTools, NoToolBeforeAnyCommand) {
  EXPECT_EQ(CurrentToolId(), kToolNone);
  Click({10, 10});
  EXPECT_EQ(Layer().ShapeCount(), 0);
  RightClick({10, 10});
  EXPECT_EQ(CurrentToolId(), kToolSelect);
}

TEST_F(DrawingTools, PolygonRightClickOnAVertexHandleDeletesIt) {
  auto poly = Poly::NewForPlacement(kTypePolygon);
  // The points are written straight into the list, past the placement calls, so the bounds have to
  // be recomputed by hand.
  poly->points = {{10, 10}, {100, 10}, {100, 100}, {10, 100}};
  poly->RecomputeBounds();
  Poly* p = static_cast<Poly*>(Layer().AddShape(std::move(poly)));
  Selection().handlesShown = 1;
  Selection().SelectShape(p, true, false);
  Pick(kToolPolygon);
  // (100, 100) is the third of the four vertices; removing it leaves the 3 points that a polygon
  // needs at least. The second right click also hits a vertex, so only the tool differs.
  RightClick({100, 100});
  EXPECT_EQ(p->points.size(), 3u);
  Pick(kToolSelect);
  RightClick({100, 10});
  EXPECT_EQ(p->points.size(), 3u) << "the select tool only clears the selection";
  EXPECT_TRUE(Selection().selected.empty());
}

TEST_F(DrawingTools, SelectToolMovesResizesAndBands) {
  Selection().handlesShown = 1;
  auto* a = static_cast<RectShape*>(Layer().AddShape(std::make_unique<RectShape>(kRectRectangle, POINT{100, 100})));
  // The constructor receives just the starting point, so the finished box is set directly.
  a->rect = RECT{100, 100, 200, 160};
  auto* b = static_cast<RectShape*>(Layer().AddShape(std::make_unique<RectShape>(kRectRectangle, POINT{400, 400})));
  b->rect = RECT{400, 400, 450, 450};
  Pick(kToolSelect);

  // The offset is (20, 30), so {100, 100, 200, 160} becomes {120, 130, 220, 190}. The press
  // selects the shape and starts the move in one go.
  Drag({150, 100}, {170, 130});  // on the top border: select and move
  EXPECT_EQ(a->rect, (RECT{120, 130, 220, 190}));
  EXPECT_FALSE(view_.captured);
  EXPECT_EQ(CurrentToolId(), kToolSelect);

  // (220, 190) is the bottom right corner after the move. Only right and bottom follow the mouse;
  // left 120 and top 130 stay.
  Drag({220, 190}, {260, 210});  // handle 5 of the only selected shape
  EXPECT_EQ(a->rect, (RECT{120, 130, 260, 210}));

  // The band is drawn from bottom right to top left, so its corners arrive in reverse order. It
  // spans 380 to 600 both ways, which encloses b at 400 to 450 and misses a, which ends at (260,
  // 210).
  Drag({600, 600}, {380, 380});  // band from empty space around b only
  ASSERT_EQ(Selection().selected.size(), 1u);
  EXPECT_EQ(Selection().selected[0], b);
  // The list is not cleared between drags, so this covers the two earlier ones as well. Repainting
  // the band as a whole would show up as a box of 220 by 220.
  for (const RECT& r : view_.invalidated)
    EXPECT_TRUE(r.right - r.left <= 3 || r.bottom - r.top <= 3) << "only band outlines are repainted";

  Click({120, 170}, kMouseKeyShift);  // on the left border of a
  EXPECT_EQ(Selection().selected.size(), 2u) << "Shift adds";
  Drag({700, 700}, {800, 800}, kMouseKeyShift);
  EXPECT_EQ(Selection().selected.size(), 2u) << "Shift on empty space keeps the selection";
  Click({700, 700});
  EXPECT_TRUE(Selection().selected.empty());
}

TEST_F(DrawingTools, AMoveRepaintsOnlyTheOldAndNewBoxes) {
  int wholeView = 0;
  std::vector<RECT> boxes;
  // The two hooks separate repaints of the whole view from repaints of single boxes.
  doc_->invalidate = [&](WindowHandle) { ++wholeView; };
  doc_->invalidateBox = [&](WindowHandle, const RECT& r) { boxes.push_back(r); };
  doc_->selection->handlesShown = 1;
  auto* a = static_cast<RectShape*>(Layer().AddShape(std::make_unique<RectShape>(kRectRectangle, POINT{100, 100})));
  a->rect = RECT{100, 100, 200, 160};
  a->labelRect = RECT{120, 165, 180, 180};  // as a layout pass left it
  Pick(kToolSelect);
  GetCurrentTool()->OnLButtonDown(view_, 0, {150, 100});
  // The press selects the shape and may repaint or mark things itself. Clearing the records after
  // it leaves only the effects of the move to be checked.
  wholeView = 0;
  boxes.clear();
  doc_->dirty = 0;
  GetCurrentTool()->OnMouseMove(view_, 0, {180, 120});
  GetCurrentTool()->OnLButtonUp(view_);
  EXPECT_EQ(a->rect, (RECT{130, 120, 230, 180}));
  ASSERT_FALSE(boxes.empty());
  // Joins the boxes, because the old and new places may be repainted by one box or by several. The
  // join has to cover {100, 100, 200, 160} and {130, 120, 230, 180}, which reach from (100, 100)
  // to (230, 180).
  RECT all = boxes[0];
  for (const RECT& r : boxes) {
    all.left = std::min(all.left, r.left);
    all.top = std::min(all.top, r.top);
    all.right = std::max(all.right, r.right);
    all.bottom = std::max(all.bottom, r.bottom);
    EXPECT_LT(r.right - r.left, 600) << "no box spans the view";
  }
  EXPECT_LE(all.left, 100);
  EXPECT_LE(all.top, 100);
  EXPECT_GE(all.right, 230);
  EXPECT_GE(all.bottom, 180);
  EXPECT_LE(all.left, 120) << "the old label";
  EXPECT_GE(all.bottom, 185) << "the label's next place below the moved shape";
  EXPECT_EQ(wholeView, 0) << "the moves repaint boxes only";
  EXPECT_EQ(doc_->dirty, 0) << "the other labels keep their layout";
  ASSERT_EQ(doc_->labelsToLayout.size(), 1u);
  EXPECT_EQ(doc_->labelsToLayout[0], a);
  // The queue points at shapes owned by the layer, so an entry left behind would be used after its
  // shape is gone.
  Layer().RemoveShape(a);
  EXPECT_TRUE(doc_->labelsToLayout.empty()) << "a deleted shape leaves the queue";
}

// Both shapes are in the layer each time and only the clip box changes. The small clip ends at
// 100, so it holds the near shape and lies far from the one at 600.
TEST_F(DrawingTools, ASmallRepaintDrawsOnlyTheShapesReachingIntoIt) {
  auto* nearShape = Layer().AddShape(std::make_unique<RectShape>(kRectRectangle, POINT{10, 10}));
  nearShape->rect = RECT{10, 10, 50, 40};
  auto* farShape = Layer().AddShape(std::make_unique<RectShape>(kRectRectangle, POINT{600, 600}));
  farShape->rect = RECT{600, 600, 700, 700};
  // Paints with the given clip and returns one x position for each rectangle, polygon or line
  // drawn: the left edge of a rectangle, the first point of the others. Other canvas calls, such
  // as text, are left out.
  auto drawnBoxes = [&](RECT clip) {
    RecordingCanvas dc;
    dc.SetClipBox(clip);
    PaintLayersGdi(doc_.get(), &dc, false, 0, 0);
    std::vector<LONG> lefts;
    for (const CanvasCall& c : dc.calls)
      if (c.op == CanvasOp::kRectangle || c.op == CanvasOp::kPolygon || c.op == CanvasOp::kLine)
        lefts.push_back(c.op == CanvasOp::kRectangle ? c.box.left : c.points[0].x);
    return lefts;
  };
  const std::vector<LONG> small = drawnBoxes(RECT{0, 0, 100, 100});
  // Without this check the loop below would also pass if nothing at all were drawn.
  EXPECT_FALSE(small.empty());
  for (LONG left : small) EXPECT_LT(left, 100) << "the far shape is not drawn";
  const std::vector<LONG> whole = drawnBoxes(RECT{0, 0, 1000, 800});
  EXPECT_TRUE(std::any_of(whole.begin(), whole.end(), [](LONG l) { return l >= 600; }));
  // The printer canvas gets the same small clip, so a far shape that appears here shows that
  // clipping is skipped for printing.
  RecordingCanvas printer(true);
  printer.SetClipBox(RECT{0, 0, 100, 100});
  PaintLayersGdi(doc_.get(), &printer, false, 0, 0);
  EXPECT_TRUE(std::any_of(printer.calls.begin(), printer.calls.end(),
                          [](const CanvasCall& c) { return c.op == CanvasOp::kRectangle && c.box.left >= 600; }))
      << "printing draws everything";
}

TEST_F(DrawingTools, ControlClickDragsOneCircleOfTwo) {
  auto two = std::make_unique<Circle>(kCircleTwoCentreRadius, POINT{100, 100});
  // The plain pointer is taken before the move into the layer, which leaves two empty.
  Circle* c = two.get();
  Layer().AddShape(std::move(two));
  SetCurrentToolId(kToolTwoCirclesCentre);
  // Together with the starting point this gives circles of radius 30 around (100, 100) and (300,
  // 100). The later press at (330, 100) is on the edge of the second one, so only its centre moves
  // by (10, 10).
  for (POINT p : {POINT{130, 100}, POINT{300, 100}, POINT{330, 100}}) c->AddPlacementPoint(p);
  CircleF before1, before2, after1, after2;
  ASSERT_TRUE(c->GetBothCircles(before1, before2));
  Pick(kToolSelect);
  Drag({330, 100}, {340, 110}, kMouseKeyControl);
  ASSERT_TRUE(c->GetBothCircles(after1, after2));
  EXPECT_DOUBLE_EQ(after1.centre.x, before1.centre.x);
  EXPECT_DOUBLE_EQ(after2.centre.x, before2.centre.x + 10);
  EXPECT_DOUBLE_EQ(after2.centre.y, before2.centre.y + 10);
}

TEST_F(DrawingTools, KeysDeleteSelectAllAndNudge) {
  int questions = 0;
  // The hook reads this by reference, so the same hook first answers No and later Yes.
  bool answer = false;
  SetLayerMessageHook([&](const char*, LayerMessageKind kind) {
    if (kind == LayerMessageKind::kQuestion) ++questions;
    return answer;
  });
  Layer().AddShape(std::make_unique<PointShape>(POINT{10, 10}));
  Layer().AddShape(std::make_unique<PointShape>(POINT{20, 20}));
  // No tool has been picked, so these keys are handled without the select tool being chosen first.
  CTool* tool = GetCurrentTool();
  EXPECT_FALSE(tool->OnKeyDown(view_, kToolKeyLeft, 1, false)) << "nothing selected: the view scrolls";
  EXPECT_FALSE(tool->OnKeyDown(view_, 'A', 1, true)) << "Ctrl+A selects but is passed on";
  EXPECT_EQ(Selection().selected.size(), 2u);
  // A repeat count of 0 moves nothing and the key is not taken, although shapes are selected.
  EXPECT_FALSE(tool->OnKeyDown(view_, kToolKeyDown, 0, false));
  // The repeat count is the distance in pixels: 3 to the right and then 2 up take the second point
  // from (20, 20) to (23, 18).
  EXPECT_TRUE(tool->OnKeyDown(view_, kToolKeyRight, 3, false));
  EXPECT_TRUE(tool->OnKeyDown(view_, kToolKeyUp, 2, false));
  EXPECT_EQ(Layer().ShapeAt(1)->rect, (RECT{23, 18, 23, 18}));
  EXPECT_TRUE(tool->OnKeyDown(view_, kToolKeyDelete, 1, false));
  EXPECT_EQ(Layer().ShapeCount(), 2) << "No keeps the shapes";
  answer = true;
  NotificationRecorder recorder;
  EXPECT_TRUE(tool->OnKeyDown(view_, kToolKeyDelete, 1, false));
  EXPECT_EQ(Layer().ShapeCount(), 0);
  // One question for each press of Delete, not one for each of the two shapes.
  EXPECT_EQ(questions, 2);
  ASSERT_FALSE(recorder.received.empty());
  EXPECT_EQ(recorder.received.back().code, kLayerCodeShapeRemoved);
  EXPECT_EQ(recorder.received.back().listCount, 2);
}

// Both shapes are selected and the hook agrees to everything, so the layer alone decides what
// Delete removes.
TEST_F(DrawingTools, DeleteKeyLeavesShapesOfOtherLayers) {
  SetLayerMessageHook([](const char*, LayerMessageKind) { return true; });
  Shape* own = Layer().AddShape(std::make_unique<PointShape>(POINT{10, 10}));
  CLayer* other = doc_->AddLayer(u"Other");
  Shape* foreign = other->AddShape(std::make_unique<PointShape>(POINT{20, 20}));
  doc_->SetCurrentLayer(0);
  Selection().SelectShape(own, false, true);
  Selection().SelectShape(foreign, false, true);
  GetCurrentTool()->OnKeyDown(view_, kToolKeyDelete, 1, false);
  EXPECT_EQ(Layer().ShapeCount(), 0);
  EXPECT_EQ(other->ShapeCount(), 1);
}

// Two of the three clicks are made, so the line is still pending. Unlike a right click on a
// pending shape, cancelling from outside also gives up the tool.
TEST_F(DrawingTools, CancellingRemovesTheShapeBeingPlacedAndEndsTheTool) {
  Pick(kToolLine3);
  Click({10, 10});
  Click({100, 10});
  ASSERT_EQ(ToolPlacingWindow, kView);
  CancelToolShapes(doc_.get());
  EXPECT_EQ(Layer().ShapeCount(), 0);
  EXPECT_EQ(ToolPlacingWindow, 0u);
  EXPECT_EQ(CurrentToolId(), kToolSelect);
  EXPECT_FALSE(IsAnyToolPlacing());
}

// The layer owns the shape and the tool only refers to it. If the tool kept that reference after
// the deletion, the next click would add a point to a shape that no longer exists.
TEST_F(DrawingTools, DeletingAPendingShapeElsewhereLeavesNoDanglingTool) {
  Pick(kToolCircle3);
  Click({10, 10});
  Layer().DeleteAllShapes();
  EXPECT_FALSE(IsAnyToolPlacing());
  EXPECT_EQ(ToolPlacingWindow, 0u);
  Click({200, 200});
  EXPECT_EQ(Layer().ShapeCount(), 1) << "the next click starts a new shape";
}

TEST_F(DrawingTools, GroupButtonsNameTheirTools) {
  struct Case {
    int32_t button;
    std::vector<int32_t> tools;
  };
  const Case cases[] = {{30849, {2, 3}}, {30944, {10, 16}}, {30927, {12, 13, 14}}, {30947, {19, 20}}};
  for (const Case& c : cases) {
    // Tries every tool id and also -1, so the check fails for a tool wrongly counted in as well as
    // for one left out.
    for (int32_t t = -1; t < kToolCount; ++t) {
      const bool in = std::find(c.tools.begin(), c.tools.end(), t) != c.tools.end();
      EXPECT_EQ(IsToolInGroup(c.button, t), in) << c.button << " " << t;
    }
  }
}

}  // namespace
