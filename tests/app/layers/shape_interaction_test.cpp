// Hit tests, handles, drags, drawing and property rows of the polygon,
// angle, circle and two-line shapes.
#include <gtest/gtest.h>

#include <cmath>

#include "app/layers/engine/angle_shape.h"
#include "app/layers/engine/circle_shape.h"
#include "app/layers/engine/line2_shape.h"
#include "app/layers/engine/poly_shape.h"
#include "app/layers/engine/recording_canvas.h"
#include "app/layers/engine/shape_points.h"
#include "layer_fixture.h"
#include "layer_test_support.h"

namespace {

// The helpers set a shape's fields directly instead of going through placement, then hand
// ownership to the current layer. The raw pointers they return serve the test for as long as the
// layer keeps the shape.
class ShapeInteraction : public LayerDocumentTest {
 protected:
  template <class S>
  S* Add(std::unique_ptr<S> s) {
    return static_cast<S*>(doc->currentLayer->AddShape(std::move(s)));
  }
  // The points are written behind the shape's back, so the bounds have to be recomputed before the
  // tests look at rect.
  Poly* AddPoly(int32_t type, std::vector<POINT> pts, bool filled) {
    auto p = std::make_unique<Poly>(type);
    p->points = std::move(pts);
    p->bBrush = filled ? 1 : 0;
    p->RecomputeBounds();
    return Add(std::move(p));
  }
  // The first three points go to p and later ones to q. The count is passed separately because it
  // is not the number of points: the tests give 0 for the kinds defined by two points. The brush
  // is cleared whatever the defaults hold, so hits depend on the outline.
  Circle* AddCircle(int32_t subtype, std::vector<POINT> pts, int32_t count) {
    auto c = std::make_unique<Circle>(subtype, pts[0]);
    for (size_t i = 0; i < pts.size(); ++i) (i < 3 ? c->p[i] : c->q[i - 3]) = pts[i];
    c->count = count;
    c->bBrush = 0;
    return Add(std::move(c));
  }
  // The count follows the number of points given, so a list of two leaves a two-line shape
  // incomplete.
  Line2* AddLine2(int32_t subtype, std::vector<POINT> pts) {
    auto l = std::make_unique<Line2>(subtype, pts[0]);
    for (size_t i = 0; i < pts.size(); ++i) l->p[i] = pts[i];
    l->count = int32_t(pts.size());
    return Add(std::move(l));
  }
};

TEST_F(ShapeInteraction, PolygonHits) {
  // A five-pointed star: with the alternate rule its inner pentagon is a hole.
  Poly* star = AddPoly(kTypePolygon, {{50, 0}, {79, 90}, {2, 35}, {98, 35}, {21, 90}}, true);
  // A ray to the right from (50, 50) crosses two edges, near x = 66 and x = 77. An even number of
  // crossings means outside under the alternate rule.
  EXPECT_FALSE(star->HitTest({50, 50}));
  EXPECT_TRUE(star->HitTest({50, 15})) << "a tip";
  EXPECT_FALSE(star->HitTest({5, 5}));
  Poly* outline = AddPoly(kTypePolygon, {{200, 200}, {300, 200}, {300, 300}}, false);
  // The nearest edge, x = 300, is 20 pixels away, which is more than the hit tolerance may reach.
  EXPECT_FALSE(outline->HitTest({280, 250})) << "unfilled: only near the edges";
  EXPECT_TRUE(outline->HitTest({250, 250})) << "the closing segment";
  Poly* curve = AddPoly(kTypeCurveClick, {{200, 400}, {300, 400}, {300, 500}}, false);
  // (250, 450) is the midpoint between the last point and the first, where a polygon would have
  // its closing edge.
  EXPECT_FALSE(curve->HitTest({250, 450})) << "a curve has no closing segment";
  EXPECT_TRUE(curve->HitTest({300, 450}));
  // Two points enclose no area even with the brush on, so the hit one pixel below has to come from
  // the line.
  Poly* two = AddPoly(kTypeCurveClick, {{0, 600}, {100, 600}}, true);
  EXPECT_TRUE(two->HitTest({50, 601}));
}

TEST_F(ShapeInteraction, PolygonVertices) {
  Poly* tri = AddPoly(kTypePolygon, {{0, 0}, {10, 0}, {5, 9}}, false);
  tri->DeleteVertex(2);
  EXPECT_EQ(tri->points.size(), 3u) << "a triangle keeps its vertices";
  Poly* quad = AddPoly(kTypePolygon, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, false);
  // Vertex numbers start at 1, so 5 and 0 both lie outside a quadrilateral and must change
  // nothing.
  quad->DeleteVertex(5);
  quad->DeleteVertex(0);
  EXPECT_EQ(quad->points.size(), 4u);
  // Vertex 3 is points[2], the corner (10, 10). What remains is (0, 0), (10, 0), (0, 10), and the
  // box still reaches x = 10 through the second point.
  quad->DeleteVertex(3);
  ASSERT_EQ(quad->points.size(), 3u);
  EXPECT_EQ(quad->points[2].y, 10);
  EXPECT_EQ(quad->rect.right, 10);
  // A handle dragged outside stops at the edge and the box follows.
  quad->MoveHandle(2, {5000, 5});
  // Handle 2 is points[1]. Its x of 5000 is cut to the image width of 1000.
  EXPECT_EQ(quad->points[1].x, 1000);
  EXPECT_EQ(quad->rect.right, 1000);
  EXPECT_EQ(quad->GetHandleCursor(1), kCursorSizeAll);
  Poly* freehand = AddPoly(kTypeCurveDrag, {{0, 0}, {20, 0}, {40, 0}}, false);
  EXPECT_EQ(freehand->GetHandleCount(), 1) << "only the first point of a freehand curve";
}

TEST_F(ShapeInteraction, PolygonRowsAndEdits) {
  Poly* p = AddPoly(kTypePolygon, {{0, 0}, {30, 0}, {30, 40}}, false);
  p->label = kLabelArea;
  PropertyRows rows;
  rows.request = kRowsStyle | kRowsGeometry | kRowsCalc;
  ASSERT_TRUE(p->FillPropertyRows(rows));
  ASSERT_FALSE(rows.style.empty());
  EXPECT_EQ(rows.style[1].type, kRowLabelType);
  EXPECT_EQ(rows.style[1].value, kKindPolygon);
  // The low byte of param1 carries the label type, hence the mask.
  EXPECT_EQ(rows.style[1].param1 & 0xff, kLabelArea);
  ASSERT_EQ(rows.geometry.size(), 1u);
  EXPECT_EQ(rows.geometry[0].kind, kGeometryRowList);
  ASSERT_EQ(rows.calc.size(), 2u);
  EXPECT_EQ(rows.calc[0].caption, "ids_layerdll_perimeter");
  // The sides are 30, 40 and 50, which add up to 120; the area is 30 * 40 / 2 = 600.
  EXPECT_EQ(rows.calc[0].value, "120.00");
  EXPECT_EQ(rows.calc[1].value, "600.00");
  // Created after the shape was added, so the list holds just what the edits below send. The
  // refused edit that comes first must leave no code in it.
  NotificationRecorder rec;
  GeometryRow edit = rows.geometry[0];
  EXPECT_FALSE(p->ApplyGeometryRow(0, edit, kCoordBoth)) << "unchanged";
  // Lowering the third vertex to y = 80 makes the area 30 * 80 / 2 = 1200, the value the label
  // shows at the end.
  edit.points[2] = {30, 80};
  ASSERT_TRUE(p->ApplyGeometryRow(0, edit, kCoordBoth));
  EXPECT_EQ(p->rect.bottom, 80);
  EXPECT_EQ(rec.Codes(), std::vector<int32_t>{kNotifyGeometry});
  // A list edit may move vertices but not add or remove them: two points for a triangle are
  // refused.
  edit.points.pop_back();
  EXPECT_FALSE(p->ApplyGeometryRow(0, edit, kCoordBoth)) << "a list of another length";
  std::u16string text;
  ASSERT_TRUE(p->GetMeasureLabelText(text));
  // Comparing seven characters leaves the unit text after the number out of the check.
  EXPECT_EQ(text.substr(0, 7), u"1200.00");
}

TEST_F(ShapeInteraction, FourPointAngleDrawsDottedExtensions) {
  auto a = std::make_unique<Angle>(kAngleFourPoint, POINT{0, 100});
  a->pt[1] = {10, 100};
  a->pt[2] = {50, 110};
  a->pt[3] = {50, 120};
  a->count = 4;
  a->label = kLabelNone;
  Angle* angle = Add(std::move(a));
  RecordingCanvas dc;
  angle->DrawGdi(dc);
  const auto lines = dc.Of(CanvasOp::kLine);
  // Two lines for the sides and two for the extensions, with the sides drawn first.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2].pen.style, uint32_t(PS_DOT));
  EXPECT_EQ(lines[2].points[0].x, 10) << "from the end of line 1 nearer to the crossing";
  EXPECT_EQ(lines[2].points[1].x, 50);
  EXPECT_EQ(lines[2].points[1].y, 100);
  EXPECT_EQ(lines[3].points[0].y, 110);
  POINT anchor;
  EXPECT_EQ(angle->GetLabelAnchor(anchor), 6);
  EXPECT_EQ(anchor.x, 50);
  EXPECT_EQ(anchor.y, 100);
  double v;
  ASSERT_TRUE(angle->GetAngle(&v));
  EXPECT_NEAR(v, 3.14159265358979323846 / 2, 1e-12);
  // At zoom 2 the extensions run to the same image point.
  doc->selection->zoomNumerator = 2;
  // The canvas goes on collecting calls, so without clearing it index 2 would still read the
  // drawing at zoom 1.
  dc.calls.clear();
  angle->DrawGdi(dc);
  // Image x = 50 becomes canvas x = 100.
  EXPECT_EQ(dc.Of(CanvasOp::kLine)[2].points[1].x, 100);
  // The crossing outside the image: no extensions, the label at the nearer end.
  doc->selection->zoomNumerator = 1;
  // The image now ends at x = 40 and the crossing at x = 50 falls outside it.
  doc->imageBounds = {0, 0, 40, 800};
  dc.calls.clear();
  angle->DrawGdi(dc);
  EXPECT_EQ(dc.Of(CanvasOp::kLine).size(), 2u);
  angle->GetLabelAnchor(anchor);
  EXPECT_EQ(anchor.x, 10);
}

TEST_F(ShapeInteraction, AngleMovesAndGeometryRows) {
  auto a = std::make_unique<Angle>(kAngleThreePoint, POINT{10, 10});
  a->pt[1] = {50, 50};
  a->pt[2] = {90, 10};
  a->count = 3;
  Angle* angle = Add(std::move(a));
  // The leftmost point is at x = 10, so the offset of -100 is cut to -10 for the whole shape: x
  // goes from 10, 50, 90 to 0, 40, 80 and the angle keeps its form.
  angle->Move({-100, 0});
  EXPECT_EQ(angle->pt[0].x, 0) << "stops at the left edge";
  EXPECT_EQ(angle->pt[2].x, 80);
  PropertyRows rows;
  rows.request = kRowsGeometry;
  angle->FillPropertyRows(rows);
  ASSERT_EQ(rows.geometry.size(), 3u);
  // Captions count points from 1 while rows are indexed from 0.
  EXPECT_EQ(rows.geometry[2].caption, "ids_layerdll_pointname 3");
  GeometryRow row;
  row.point = {7, 9};
  // Valid rows are 0 to 2 for three points; an index beyond them is refused.
  EXPECT_FALSE(angle->ApplyGeometryRow(4, row, kCoordBoth));
  ASSERT_TRUE(angle->ApplyGeometryRow(1, row, kCoordY));
  EXPECT_EQ(angle->pt[1].x, 40) << "only the edited coordinate";
  EXPECT_EQ(angle->pt[1].y, 9);
  // The first side now runs from (0, 10) to (40, 9), so at x = 20 it passes half a pixel from the
  // tested point.
  EXPECT_TRUE(angle->HitTest({20, 9}));
  EXPECT_EQ(angle->GetHandleCount(), 3);
}

TEST_F(ShapeInteraction, ArcDrawsClockwiseAndHitsOnlyItsSpan) {
  // The three points give centre (100, 100) and radius 10. As y grows downwards, passing through
  // (100, 110) selects the lower half.
  Circle* arc = AddCircle(kCircleArc, {{110, 100}, {100, 110}, {90, 100}}, 3);
  arc->label = kLabelNone;
  RecordingCanvas dc;
  arc->DrawGdi(dc);
  const auto arcs = dc.Of(CanvasOp::kArc);
  ASSERT_EQ(arcs.size(), 1u);
  EXPECT_EQ(arcs[0].box.left, 90);
  EXPECT_EQ(arcs[0].box.bottom, 110);
  EXPECT_EQ(arcs[0].points[0].x, 110) << "starts at p0";
  EXPECT_EQ(arcs[0].points[1].x, 90);
  EXPECT_TRUE(arc->HitTest({100, 110}));
  // This point is also exactly 10 from the centre, so the distance alone cannot decide the hit;
  // the span must be tested too.
  EXPECT_FALSE(arc->HitTest({100, 90})) << "the other half of the circle";
  EXPECT_FALSE(arc->HitTest({100, 100})) << "never the disc";
  // Three collinear points draw the polyline through them.
  Circle* flat = AddCircle(kCircleArc, {{0, 0}, {5, 0}, {10, 0}}, 3);
  dc.calls.clear();
  flat->DrawGdi(dc);
  EXPECT_EQ(dc.Of(CanvasOp::kPolyline).size(), 1u);
  // A flat arc has no centre or radius to measure from, yet it must still be hit along its
  // polyline.
  EXPECT_TRUE(flat->HitTest({7, 0}));
}

// A centre that is a stored point keeps its place among the handles, as 1 and 3 for two circles by
// centre and radius. A computed centre follows its circle's points: three points plus a centre
// make 4, and two such circles make 8 with centres at 4 and 8. An arc has no centre handle.
TEST_F(ShapeInteraction, CircleHandlesAndCursors) {
  struct Case {
    int32_t subtype, count, handles;
    std::vector<int32_t> centreHandles;
  } cases[] = {{kCircleCentreRadius, 0, 2, {1}},
               {kCircleTwoPoints, 0, 3, {3}},
               {kCircleThreePoints, 3, 4, {4}},
               {kCircleArc, 3, 3, {}},
               {kCircleAnnulus, 3, 3, {1}},
               {kCircleTwoCentreRadius, 4, 4, {1, 3}},
               {kCircleTwoThreePoints, 6, 8, {4, 8}}};
  for (const Case& k : cases) {
    // The same six points serve each subtype; the subtype and the count decide how many of them
    // matter.
    Circle* c = AddCircle(k.subtype, {{100, 100}, {120, 100}, {100, 130}, {300, 300}, {320, 300}, {300, 330}},
                          k.count);
    EXPECT_EQ(c->GetHandleCount(), k.handles) << k.subtype;
    for (int32_t i = 1; i <= k.handles; ++i) {
      const bool centre = std::find(k.centreHandles.begin(), k.centreHandles.end(), i) != k.centreHandles.end();
      EXPECT_EQ(c->GetHandleCursor(i), centre ? kCursorCircleCentre : kCursorSizeAll)
          << "subtype " << k.subtype << " handle " << i;
    }
  }
}

TEST_F(ShapeInteraction, TwoCirclesMoveOneCircle) {
  // The (0, 0) entry only fills p[2], so that the points after it land in q.
  Circle* c = AddCircle(kCircleTwoCentreRadius, {{100, 100}, {120, 100}, {0, 0}, {300, 300}, {320, 300}}, 4);
  c->q[0] = {300, 300};
  c->q[1] = {320, 300};
  // The point at x = 320 may go no further than 1000, so the offset of 900 is cut to 680 and the
  // centre goes from 300 to 980.
  c->MovePart(1, {900, 0});
  EXPECT_EQ(c->q[1].x, 1000) << "the moved circle's points stay inside";
  EXPECT_EQ(c->q[0].x, 980);
  EXPECT_EQ(c->p[0].x, 100) << "the other circle stays";
  EXPECT_EQ(c->HitTestPart({100, 120}), 0);
  EXPECT_EQ(c->HitTestPart({980, 320}), 1);
  // Dragging the second centre moves that circle by the rounded offset; the
  // first circle near the left edge does not hold it back.
  c->MoveHandle(3, {500, 400});
  // The centre went from (980, 300) to (500, 400), an offset of (-480, 100), which takes the
  // radius point from x = 1000 to 520.
  EXPECT_EQ(c->q[0].x, 500);
  EXPECT_EQ(c->q[1].x, 520);
  EXPECT_EQ(c->p[1].x, 120);
  // Up and to the left as exactly as down and to the right.
  c->MoveHandle(3, {450, 250});
  EXPECT_EQ(c->q[0].x, 450);
  EXPECT_EQ(c->q[0].y, 250);
  Circle* three = AddCircle(kCircleThreePoints, {{200, 200}, {240, 200}, {200, 240}}, 3);
  // The centre of these points is (220, 220). Handle 4 moves the points by (-100, -70), and as the
  // offset is whole, the recomputed centre lands exactly on the target.
  three->MoveHandle(4, {120, 150});
  double centre[2];
  ASSERT_TRUE(three->GetCenter(centre));
  EXPECT_EQ(centre[0], 120);
  EXPECT_EQ(centre[1], 150);
}

TEST_F(ShapeInteraction, TwoCircleRowsShowNAUntilBothCirclesExist) {
  // Three points placed complete the first circle and leave the second without any.
  Circle* c = AddCircle(kCircleTwoThreePoints, {{0, 0}, {10, 0}, {0, 10}}, 3);
  PropertyRows rows;
  rows.request = kRowsCalc | kRowsGeometry;
  c->FillPropertyRows(rows);
  ASSERT_EQ(rows.geometry.size(), 3u);
  std::vector<std::string> captions;
  for (const CalcRow& r : rows.calc) captions.push_back(r.caption);
  // The rows of the second circle and of the pair are listed even without values, so the number of
  // rows does not depend on how far placement got.
  ASSERT_EQ(rows.calc.size(), 11u);
  EXPECT_EQ(rows.calc[0].caption, "ids_layerdll_center.1");
  // The points form a right angle at (0, 0), so the centre is the midpoint of the other two, (5,
  // 5).
  EXPECT_EQ(rows.calc[0].value, "(5.00, 5.00)");
  EXPECT_EQ(rows.calc[1].value, "NA");
  EXPECT_EQ(rows.calc[8].caption, "ids_layerdll_sheet9");
  EXPECT_EQ(rows.calc[8].value, "NA");
  EXPECT_EQ(rows.calc[9].value, "NA");
  EXPECT_EQ(rows.calc[10].value, "NA");
}

TEST_F(ShapeInteraction, TwoLineHitsAndSelection) {
  Line2* par = AddLine2(kLine2Parallel, {{0, 0}, {100, 0}});
  EXPECT_FALSE(par->HitTest({50, 0})) << "only line 1 placed so far";
  par->p[2] = {0, 40};
  par->p[3] = {100, 40};
  par->count = 4;
  EXPECT_TRUE(par->HitTest({50, 40}));
  EXPECT_EQ(par->HitTestPart({50, 40}), 1);
  EXPECT_EQ(par->HitTestPart({50, 0}), 0);
  EXPECT_TRUE(par->IsInsideRect({0, 0, 100, 40}));
  par->p[3] = {900, 40};
  EXPECT_TRUE(par->IsInsideRect({0, 0, 100, 40})) << "the parallel's p3 is not tested";
  Line2* four = AddLine2(kLine2TwoParallels,
                         {{0, 0}, {100, 0}, {100, 20}, {0, 20}, {0, 100}, {100, 100}, {0, 120}, {100, 120}});
  // The centre lines can be hit only while the auxiliary line is switched on. They answer 10 and
  // 11, apart from the plain line numbers that start at 0.
  four->blogpenx = 1;
  EXPECT_EQ(four->HitTestPart({50, 10}), 10) << "the centre line of lines 1 and 2";
  EXPECT_EQ(four->HitTestPart({50, 110}), 11);
  EXPECT_EQ(four->HitTestPart({50, 20}), 1);
  four->blogpenx = 0;
  // With the auxiliary line off nothing lies within reach of y = 10, and -1 stands for no part.
  EXPECT_EQ(four->HitTestPart({50, 10}), -1);
}

TEST_F(ShapeInteraction, ControlDragTurnsTheOtherLine) {
  Line2* par = AddLine2(kLine2Parallel, {{0, 0}, {100, 0}, {0, 50}, {100, 50}});
  // The drag is begun with the same key state that MoveHandle then receives.
  par->BeginHandleDrag(2, kKeyControl);
  par->MoveHandle(2, {100, 100}, kKeyControl);
  EXPECT_EQ(par->p[1].x, 100);
  EXPECT_EQ(par->p[1].y, 100) << "line 1 turns freely";
  EXPECT_EQ(par->p[3].x, 50);
  EXPECT_EQ(par->p[3].y, 100) << "line 2 turns about its start to stay parallel";
  Line2* plain = AddLine2(kLine2Parallel, {{0, 0}, {100, 0}, {0, 50}, {100, 50}});
  plain->BeginHandleDrag(2, 0);
  plain->MoveHandle(2, {100, 100});
  // Without Control the target (100, 100) is projected back onto y = 0, so x stays 100 and the
  // lines remain parallel.
  EXPECT_EQ(plain->p[1].y, 0) << "the end only slides along line 1's direction";
  // Vertical by four points with line 1 horizontal: line 2 stays vertical.
  Line2* vert = AddLine2(kLine2VerticalFour, {{0, 0}, {100, 0}, {40, 10}, {40, 60}});
  vert->MoveHandle(4, {70, 90});
  EXPECT_EQ(vert->p[3].x, 40);
  EXPECT_EQ(vert->p[3].y, 90);
}

TEST_F(ShapeInteraction, VerticalShapeDrawsItsExtensions) {
  Line2* vert = AddLine2(kLine2VerticalFour, {{0, 0}, {100, 0}, {150, 20}, {150, 60}});
  vert->blogpenx = 1;
  vert->label = kLabelNone;
  RecordingCanvas dc;
  vert->DrawGdi(dc);
  const auto lines = dc.Of(CanvasOp::kLine);
  // Two lines, then from the crossing (150, 0) to line 1's nearer end and to
  // line 2's nearer end.
  ASSERT_EQ(lines.size(), 4u);
  // These extensions run from the crossing to the line ends, whereas those of the four-point angle
  // start at the line end.
  EXPECT_EQ(lines[2].points[0].x, 150);
  EXPECT_EQ(lines[2].points[1].x, 100);
  EXPECT_EQ(lines[3].points[1].y, 20);
  EXPECT_EQ(lines[2].pen.color, vert->logpenx.lopnColor);
  vert->blogpenx = 0;
  dc.calls.clear();
  vert->DrawGdi(dc);
  EXPECT_EQ(dc.Of(CanvasOp::kLine).size(), 2u);
}

TEST_F(ShapeInteraction, TwoLineStyleRows) {
  Line2* l = AddLine2(kLine2Parallel, {{0, 0}, {100, 0}, {0, 50}, {100, 50}});
  PropertyRows rows;
  rows.request = kRowsStyle;
  l->FillPropertyRows(rows);
  std::vector<int32_t> types;
  for (const StyleRow& r : rows.style) types.push_back(r.type);
  // The order is part of the check. The auxiliary rows come last and there is no row for a fill.
  EXPECT_EQ(types, (std::vector<int32_t>{kRowName, kRowLabelType, kRowPenWidth, kRowPenColor, kRowPenStyle,
                                         kRowAuxLine, kRowAuxWidth, kRowAuxColor, kRowAuxStyle}));
  NotificationRecorder rec;
  // The row repeats the current width. The answer true means the shape knows this row type;
  // whether something changed shows in the notifications.
  StyleRow row{kRowAuxWidth, l->logpenx.lopnWidth.x, 0, 0, {}, {}};
  EXPECT_TRUE(l->ApplyStyleRow(row));
  EXPECT_TRUE(rec.Codes().empty()) << "unchanged";
  row.value = 5;
  EXPECT_TRUE(l->ApplyStyleRow(row));
  EXPECT_EQ(l->logpenx.lopnWidth.x, 5);
  EXPECT_EQ(rec.Codes(), std::vector<int32_t>{kNotifyStyle});
  EXPECT_FALSE(l->ApplyStyleRow(StyleRow{kRowFill, 1, 0, 0, {}, {}})) << "no fill rows";
}

// The defaults must be set before the shapes are made, because the constructors and
// NewForPlacement take their values from them.
TEST_F(ShapeInteraction, NewShapesTakeTheDefaultsOfTheirKind) {
  LayerDefaults.poly.logpen = LOGPEN{PS_DASH, {2, 0}, 0x0000aa};
  LayerDefaults.poly.logbrush = LOGBRUSH{BS_HATCHED, 0x00bb00, 3};
  LayerDefaults.poly.bBrush = 1;
  LayerDefaults.curve.logpen = LOGPEN{PS_SOLID, {4, 0}, 0xcc0000};
  LayerDefaults.circle.label = kLabelDiameter;
  // The arc default asks for a fill on purpose, to show that the constructor overrides it.
  LayerDefaults.arc.bBrush = 1;
  LayerDefaults.vertical.logpen.lopnColor = 0x123123;
  LayerDefaults.verticalAux.logpen.lopnColor = 0x321321;
  auto polygon = Poly::NewForPlacement(kTypePolygon);
  EXPECT_EQ(polygon->logpen.lopnColor, 0x0000aau);
  EXPECT_EQ(polygon->bBrush, 1);
  EXPECT_EQ(polygon->logbrush.lbStyle, uint32_t(BS_SOLID)) << "a solid brush of the default colour";
  EXPECT_EQ(polygon->logbrush.lbColor, 0x00bb00u);
  auto curve = Poly::NewForPlacement(kTypeCurveDrag);
  EXPECT_EQ(curve->logpen.lopnWidth.x, 4);
  // The fill switched on for polygons must not reach a curve, which has defaults of its own.
  EXPECT_EQ(curve->bBrush, 0);
  Circle circle(kCircleThreePoints, {5, 5});
  EXPECT_EQ(circle.label, kLabelDiameter);
  // One point was given, yet the count starts at 2.
  EXPECT_EQ(circle.count, 2);
  Circle arc(kCircleArc, {5, 5});
  EXPECT_EQ(arc.bBrush, 0) << "an arc is never filled";
  Line2 vert(kLine2VerticalThree, {1, 1});
  EXPECT_EQ(vert.logpen.lopnColor, 0x123123u);
  // The auxiliary pen comes from a separate default, not from the pen of the line itself.
  EXPECT_EQ(vert.logpenx.lopnColor, 0x321321u);
  EXPECT_EQ(vert.count, 2);
}

}  // namespace
