// Values, labels, placement, moves and grid edits of the polygon, angle,
// circle and two-line shapes, against hand-computed geometry, calibrated or
// not.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/layers/engine/angle_shape.h"
#include "app/layers/engine/circle_shape.h"
#include "app/layers/engine/line2_shape.h"
#include "app/layers/engine/pair_rows.h"
#include "app/layers/engine/poly_shape.h"
#include "app/layers/engine/recording_canvas.h"
#include "layer_fixture.h"
#include "layer_test_support.h"
#include "platform/win/utf16.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Shapes are built by setting their fields and then given to the current layer, which owns them.
// Geometry is held in image pixels, and values are worked out when asked for, so changing the
// calibration affects shapes that already exist.
class ShapeMeasures : public LayerDocumentTest {
 protected:
  template <class S>
  S* Add(std::unique_ptr<S> s) {
    return static_cast<S*>(doc->currentLayer->AddShape(std::move(s)));
  }
  Circle* AddCircle(int32_t subtype, std::initializer_list<POINT> pts, int32_t count) {
    auto c = std::make_unique<Circle>(subtype, *pts.begin());
    int i = 0;
    // The assignment is complete before the comma lets i advance, so i selects the slot for the
    // current point: indices 0 to 2 go to p, later ones to q from 0.
    for (const POINT& pt : pts) (i < 3 ? c->p[i] : c->q[i - 3]) = pt, ++i;
    c->count = count;
    return Add(std::move(c));
  }
  Line2* AddLine2(int32_t subtype, std::initializer_list<POINT> pts) {
    auto l = std::make_unique<Line2>(subtype, *pts.begin());
    int i = 0;
    for (const POINT& pt : pts) l->p[i++] = pt;
    // After the loop i equals the number of points, so a full list makes a complete shape.
    l->count = i;
    return Add(std::move(l));
  }
  // Expected label texts take the unit from the library itself, so those tests pin down the number
  // and not the wording of the unit.
  std::u16string PixelUnit() {
    std::u16string u;
    AppendLengthUnit(u, false);
    return u;
  }
};

TEST_F(ShapeMeasures, CircleValuesCalibratedOrNot) {
  Circle* c = AddCircle(kCircleCentreRadius, {{100, 100}, {110, 100}}, 0);
  double v[4];
  ASSERT_TRUE(c->GetRadius(v));
  EXPECT_DOUBLE_EQ(v[0], 10);
  ASSERT_TRUE(c->GetArea(v));
  EXPECT_DOUBLE_EQ(v[0], 100 * kPi);
  ASSERT_TRUE(c->GetLength(v));
  EXPECT_DOUBLE_EQ(v[0], 20 * kPi);
  ASSERT_TRUE(c->GetCenter(v));
  EXPECT_EQ(v[0], 100);
  // Distance and the pair of centres need two circles, so a single one refuses them.
  EXPECT_FALSE(c->GetDistance(v));
  EXPECT_FALSE(c->GetTwoCenters(v));
  // 100 000 pixels per metre with millimetres current: 100 pixels a unit.
  Calibrate(*doc, 100000, 3);
  ASSERT_TRUE(c->GetRadius(v));
  // 10 pixels at 100 pixels a unit are 0.1.
  EXPECT_DOUBLE_EQ(v[0], 0.1);
  ASSERT_TRUE(c->GetArea(v));
  // An area is divided by the square of the scale: 100 pi / 10000 = 0.01 pi.
  EXPECT_NEAR(v[0], 0.01 * kPi, 1e-15);
  ASSERT_TRUE(c->GetCenter(v));
  // Coordinates are converted as well, so y = 100 reads 1.0.
  EXPECT_DOUBLE_EQ(v[1], 1.0);

  Circle* two = AddCircle(kCircleTwoPoints, {{0, 0}, {20, 0}}, 0);
  // Zeros take the calibration away again, and the values below are back in pixels.
  Calibrate(*doc, 0, 0);
  ASSERT_TRUE(two->GetCenter(v));
  // The two points are the ends of a diameter, so the centre is their midpoint (10, 0) and the
  // radius is 10.
  EXPECT_EQ(v[0], 10);
  ASSERT_TRUE(two->GetRadius(v));
  EXPECT_EQ(v[0], 10);

  Circle* three = AddCircle(kCircleThreePoints, {{0, 0}, {2, 0}, {0, 2}}, 3);
  ASSERT_TRUE(three->GetCenter(v));
  // The angle at (0, 0) is a right one, so the centre is the midpoint (1, 1) of the opposite side
  // and lies sqrt(2) from each point.
  EXPECT_DOUBLE_EQ(v[0], 1);
  EXPECT_DOUBLE_EQ(v[1], 1);
  ASSERT_TRUE(three->GetRadius(v));
  EXPECT_DOUBLE_EQ(v[0], std::sqrt(2.0));
  EXPECT_EQ(three->GetHandleCount(), 4) << "three points and the centre";

  Circle* line = AddCircle(kCircleThreePoints, {{0, 0}, {5, 5}, {10, 10}}, 3);
  EXPECT_FALSE(line->GetArea(v)) << "collinear points give no circle";
  EXPECT_FALSE(line->GetCenter(v));
  // No centre exists, so the centre handle goes too and only the three points remain.
  EXPECT_EQ(line->GetHandleCount(), 3);
  PropertyRows rows;
  rows.request = kRowsCalc;
  line->FillPropertyRows(rows);
  // The rows are still listed and each shows NA in place of a number.
  for (const CalcRow& r : rows.calc) EXPECT_EQ(r.value, "NA") << r.caption;
}

TEST_F(ShapeMeasures, ArcAnnulusAndTwoCircles) {
  double v[4];
  Circle* arc = AddCircle(kCircleArc, {{110, 100}, {100, 110}, {90, 100}}, 3);
  ASSERT_TRUE(arc->GetAngle(v));
  // The arc covers the lower half of a circle of radius 10: an angle of pi and a length of 10 pi.
  EXPECT_NEAR(v[0], kPi, 1e-12);
  ASSERT_TRUE(arc->GetLength(v));
  EXPECT_NEAR(v[0], 10 * kPi, 1e-9);
  ASSERT_TRUE(arc->GetStartPoint(v));
  EXPECT_EQ(v[0], 110);
  ASSERT_TRUE(arc->GetEndPoint(v));
  EXPECT_EQ(v[0], 90);
  EXPECT_FALSE(arc->GetArea(v));

  // The second point inside the first circle: the ring is still positive.
  Circle* ring = AddCircle(kCircleAnnulus, {{100, 100}, {110, 100}, {103, 104}}, 3);
  ASSERT_TRUE(ring->GetArea(v));
  // (103, 104) is 5 from the centre (offsets 3 and 4), so the ring is 100 pi - 25 pi = 75 pi.
  // Subtracting in the order of placing is what must also work when the second circle is the
  // larger.
  EXPECT_NEAR(v[0], 75 * kPi, 1e-9);
  ASSERT_TRUE(ring->GetRadii(v));
  EXPECT_EQ(v[0], 10);
  EXPECT_EQ(v[1], 5);
  ASSERT_TRUE(ring->GetCenter(v));
  EXPECT_EQ(v[0], 100);
  // With two points the first circle is known and gives a radius, but there is no ring to measure
  // yet.
  Circle* half = AddCircle(kCircleAnnulus, {{100, 100}, {110, 100}}, 2);
  EXPECT_FALSE(half->GetArea(v));
  EXPECT_TRUE(half->GetRadius(v));

  // The (0, 0) entry fills the unused p[2], so that the second circle starts in q.
  Circle* pair = AddCircle(kCircleTwoCentreRadius, {{100, 100}, {110, 100}, {0, 0}, {130, 140}, {130, 145}}, 4);
  pair->q[0] = {130, 140};
  pair->q[1] = {130, 145};
  ASSERT_TRUE(pair->GetDistance(v));
  // The centres differ by 30 and 40, which gives 50.
  EXPECT_DOUBLE_EQ(v[0], 50);
  ASSERT_TRUE(pair->GetAngle(v));
  // With y turned upwards the line falls to the right by about 53 degrees. As an undirected line
  // within half a turn, that reads 180 - 53 = 127 degrees.
  EXPECT_NEAR(v[0], kPi - std::atan2(40.0, 30.0), 1e-12) << "down and right on the screen";
  ASSERT_TRUE(pair->GetTwoAreas(v));
  EXPECT_DOUBLE_EQ(v[0], 100 * kPi);
  EXPECT_DOUBLE_EQ(v[1], 25 * kPi);
  pair->count = 3;
  // Three points give the second centre but no radius for it, and the distance waits for the
  // fourth.
  EXPECT_FALSE(pair->GetDistance(v)) << "the second circle is not placed yet";
}

TEST_F(ShapeMeasures, LabelTextsFollowTheLabelType) {
  Circle* c = AddCircle(kCircleCentreRadius, {{100, 100}, {110, 100}}, 0);
  struct Case {
    uint8_t label;
    // A radius of 10 gives a diameter of 20 and a perimeter of 20 pi, or 62.83 at two places.
    std::u16string value;
  } cases[] = {{kLabelDiameter, u"20.00"}, {kLabelRadius, u"10.00"}, {kLabelPerimeter, u"62.83"}};
  for (const Case& k : cases) {
    c->label = k.label;
    std::u16string text;
    ASSERT_TRUE(c->GetMeasureLabelText(text));
    EXPECT_EQ(text, k.value + PixelUnit()) << int(k.label);
  }
  // With this setting at 0 the label is the bare number, without a unit.
  LayerDefaults.drawSizeUnit = 0;
  c->label = kLabelDiameter;
  std::u16string text;
  ASSERT_TRUE(c->GetMeasureLabelText(text));
  EXPECT_EQ(text, u"20.00");
  LayerDefaults.decimal = 0;
  c->label = kLabelArea;
  ASSERT_TRUE(c->GetMeasureLabelText(text));
  // 100 pi is 314.159, shown without decimals.
  EXPECT_EQ(text, u"314");

  // The arc shows its length whatever the label type.
  Circle* arc = AddCircle(kCircleArc, {{110, 100}, {100, 110}, {90, 100}}, 3);
  arc->label = kLabelArea;
  ASSERT_TRUE(arc->GetMeasureLabelText(text));
  // The length is 10 pi = 31.4. Had the area label been followed, the text would not be 31.
  EXPECT_EQ(text, u"31");
}

TEST_F(ShapeMeasures, AnnulusPartLabels) {
  Circle* ring = AddCircle(kCircleAnnulus, {{100, 100}, {110, 100}, {100, 130}}, 3);
  RecordingCanvas dc;
  ring->label = kLabelNone;
  // The part rectangles are filled in by the layout, so it has to run again after the label type
  // changes and before hit tests.
  ring->LayoutLabelGdi(dc);
  EXPECT_TRUE(IsRectEmpty(ring->partRect[0]));
  EXPECT_TRUE(IsRectEmpty(ring->partRect[1]));
  int32_t part = -1;
  LayerDefaults.labelName = 0;
  EXPECT_FALSE(ring->HitTestLabel({100, 100}, part)) << "no label hit outside the part labels";

  ring->label = kLabelRadius;
  ring->LayoutLabelGdi(dc);
  ASSERT_FALSE(IsRectEmpty(ring->partRect[0]));
  ASSERT_FALSE(IsRectEmpty(ring->partRect[1]));
  // Part 1 sits above its anchor, part 2 below.
  EXPECT_EQ(ring->partRect[0].bottom, 100);
  EXPECT_EQ(ring->partRect[1].top, 100);
  // The point is taken from the rectangle just laid out, so the test does not depend on the font's
  // size.
  const POINT inside{(ring->partRect[1].left + ring->partRect[1].right) / 2, ring->partRect[1].top + 1};
  ASSERT_TRUE(ring->HitTestLabel(inside, part));
  // Parts are numbered from 1 in hit tests and moves, while partRect and partOffset are indexed
  // from 0: part 2 is entry 1.
  EXPECT_EQ(part, 2);
  ring->MoveLabel({5, 7}, 2);
  EXPECT_EQ(ring->partOffset[1].x, 5);
  EXPECT_EQ(ring->partOffset[1].y, 7);

  dc.calls.clear();
  ring->DrawGdi(dc);
  const auto texts = dc.Of(CanvasOp::kText);
  ASSERT_EQ(texts.size(), 2u);
  // The texts come in the order of the circles, with radii 10 and 30.
  EXPECT_EQ(texts[0].text, u"10.00" + PixelUnit());
  EXPECT_EQ(texts[1].text, u"30.00" + PixelUnit());
}

TEST_F(ShapeMeasures, AnnulusFillPaintsOnlyTheRing) {
  Circle* ring = AddCircle(kCircleAnnulus, {{100, 100}, {110, 100}, {104, 103}}, 3);
  ring->bBrush = 1;
  ring->label = kLabelNone;
  RecordingCanvas dc;
  ring->DrawGdi(dc);
  const auto rings = dc.Of(CanvasOp::kRing);
  ASSERT_EQ(rings.size(), 1u);
  EXPECT_EQ(rings[0].box.left, 90) << "the larger circle is the outer one";
  // The second point is 5 from the centre (offsets 4 and 3), which puts the inner circle's left
  // side at 95.
  EXPECT_EQ(rings[0].inner.left, 95);
  // A filled ellipse would paint over the hole, so the fill must come from the ring call alone.
  for (const CanvasCall& e : dc.Of(CanvasOp::kEllipse)) EXPECT_FALSE(e.brush.filled) << "outlines only";
  // 8 from the centre lies between the radii 5 and 10 and hits through the fill; 1 from the centre
  // lies in the hole and does not.
  EXPECT_TRUE(ring->HitTest({108, 100}));
  EXPECT_FALSE(ring->HitTest({101, 100})) << "inside the inner circle";
}

TEST_F(ShapeMeasures, FarCentresStayOutOfIntegerOverflow) {
  // The image is widened so that the points, up to 2000000000, lie inside it.
  doc->imageBounds = {0, 0, 2000000000, 2000000000};
  // The middle point rises 1 over a half chord of 10^9, so the radius is about 10^18 / 2 = 5 *
  // 10^17 and the centre lies about that far above, well out of the range of int32.
  Circle* c = AddCircle(kCircleThreePoints, {{0, 0}, {1000000000, 1}, {2000000000, 0}}, 3);
  double v[2];
  ASSERT_TRUE(c->GetCenter(v));
  EXPECT_LT(v[1], -4e17);
  RecordingCanvas dc;
  c->DrawGdi(dc);
  const auto ellipses = dc.Of(CanvasOp::kEllipse);
  ASSERT_EQ(ellipses.size(), 1u);
  // The box is limited to the smallest int32 where a plain conversion of the double would be
  // undefined.
  EXPECT_EQ(ellipses[0].box.top, std::numeric_limits<int32_t>::min());
  ShapeGeometry g;
  c->GetGeometry(g);
  EXPECT_EQ(g.kind, kKindCircle);
  // The geometry handed to the view keeps the centre as a double, without that limit.
  EXPECT_LT(g.centerY, -4e17);
}

TEST_F(ShapeMeasures, TwoCirclesDrawNoLineToTheOriginWhilePlacing) {
  // Only the first centre is given here; the second circle has no points yet, so a line joining
  // the centres would have no proper end.
  auto c = std::make_unique<Circle>(kCircleTwoCentreRadius, POINT{200, 200});
  Circle* s = Add(std::move(c));
  s->TrackPlacement({220, 200});
  RecordingCanvas dc;
  s->DrawGdi(dc);
  EXPECT_TRUE(dc.Of(CanvasOp::kLine).empty());
  EXPECT_EQ(dc.Of(CanvasOp::kEllipse).size(), 1u);
  // Placing: centre 1, radius 1, centre 2, radius 2; the last click ends.
  EXPECT_TRUE(s->AddPlacementPoint({220, 200}));
  // Each click is preceded by a tracking call at the same place, as the mouse would send it.
  s->TrackPlacement({300, 300});
  EXPECT_TRUE(s->AddPlacementPoint({300, 300}));
  s->TrackPlacement({300, 310});
  EXPECT_FALSE(s->AddPlacementPoint({300, 310}));
  EXPECT_EQ(s->count, 4);
  double d;
  ASSERT_TRUE(s->GetDistance(&d));
  // The centres are (200, 200) and (300, 300), about 141.4 apart.
  EXPECT_NEAR(d, std::hypot(100, 100), 1e-9);
}

TEST_F(ShapeMeasures, TwoCirclesHandlesWithACollinearFirstTriple) {
  Circle* c = AddCircle(kCircleTwoThreePoints, {{10, 10}, {20, 20}, {30, 30}, {200, 200}, {220, 200}}, 5);
  // The first three points are collinear and the second circle has two of its three points, so
  // neither has a centre handle: 3 + 2 = 5.
  EXPECT_EQ(c->GetHandleCount(), 3 + 2);
  for (int32_t i = 1; i <= c->GetHandleCount(); ++i) {
    double x = -1, y = -1;
    ASSERT_TRUE(c->GetHandlePos(i, x, y)) << i;
    // No placed point is at (0, 0), so a handle there would stand for a point that is not placed
    // or a centre that does not exist.
    EXPECT_FALSE(x == 0 && y == 0) << "handle " << i << " at the origin";
  }
}

TEST_F(ShapeMeasures, CircleEditsStayInTheImage) {
  NotificationRecorder rec;
  Circle* c = AddCircle(kCircleCentreRadius, {{100, 100}, {110, 100}}, 0);
  // Drops whatever adding the circle may have sent, so the next check sees the edit alone.
  rec.Clear();
  GeometryRow row;
  row.point = {5000, -20};
  ASSERT_TRUE(c->ApplyGeometryRow(1, row, kCoordBoth));
  // Row 1 is p[1]. The typed (5000, -20) is cut to the image, which spans 0 to 1000 across and 0
  // to 800 down.
  EXPECT_EQ(c->p[1].x, 1000);
  EXPECT_EQ(c->p[1].y, 0);
  EXPECT_EQ(rec.Codes(), std::vector<int32_t>{kNotifyGeometry});
  rec.Clear();
  // The same input is cut to the same point, so nothing changes; the comparison has to be made
  // after the limiting, not before.
  EXPECT_FALSE(c->ApplyGeometryRow(1, row, kCoordBoth)) << "unchanged";
  EXPECT_FALSE(c->ApplyGeometryRow(2, row, kCoordBoth)) << "no third point";
  EXPECT_TRUE(rec.Codes().empty());
  // A handle dragged past the edge stops there.
  c->MoveHandle(2, {-50, 900});
  // Handle 2 is p[1], as handles count from 1 and rows from 0.
  EXPECT_EQ(c->p[1].x, 0);
  EXPECT_EQ(c->p[1].y, 800);
  // The centre handle moves the whole circle by the rounded offset, as far
  // as the image allows.
  Circle* three = AddCircle(kCircleThreePoints, {{0, 0}, {2, 0}, {0, 2}}, 3);
  // The points become (100, 100), (102, 100), (100, 102) with centre (101, 101). Dragging the
  // centre to (151, 151) adds 50 to each coordinate, so p[2].y ends at 152.
  three->Move({100, 100});
  three->MoveHandle(4, {151, 151});
  EXPECT_EQ(three->p[0].x, 150);
  EXPECT_EQ(three->p[2].y, 152);
}

TEST_F(ShapeMeasures, TwoParallelsMeasureBetweenCentreLines) {
  Line2* l = AddLine2(kLine2TwoParallels,
                      {{0, 0}, {100, 0}, {0, 2}, {100, 2}, {0, 40}, {100, 40}, {0, 42}, {100, 42}});
  double d;
  ASSERT_TRUE(l->GetDistance(&d));
  // The centre lines are at y = 1 and y = 41. Measuring between the inner lines would give 38
  // instead.
  EXPECT_DOUBLE_EQ(d, 40);
  std::vector<DPoint> pts;
  // Two ends for each centre line, in the order of the pairs; the eight placed points themselves
  // are not returned.
  ASSERT_EQ(l->GetDefiningPoints(pts), 4);
  EXPECT_EQ(pts[0].y, 1);
  EXPECT_EQ(pts[2].y, 41);
  EXPECT_EQ(pts[3].x, 100);
  Calibrate(*doc, 100000, 3);
  ASSERT_TRUE(l->GetDistance(&d));
  // 40 pixels at 100 pixels a unit.
  EXPECT_DOUBLE_EQ(d, 0.4);
  // One point short, the last line has no end, so both the distance and the defining points must
  // refuse.
  l->count = 7;
  EXPECT_FALSE(l->GetDistance(&d));
  EXPECT_EQ(l->GetDefiningPoints(pts), 0);
}

TEST_F(ShapeMeasures, TwoLineValues) {
  Line2* par = AddLine2(kLine2Parallel, {{0, 0}, {100, 0}, {0, 40}, {60, 40}});
  double v[2];
  ASSERT_TRUE(par->GetDistance(v));
  EXPECT_EQ(v[0], 40);
  ASSERT_TRUE(par->GetLength(v));
  EXPECT_EQ(v[0], 100);
  ASSERT_TRUE(par->GetSecondLength(v));
  EXPECT_EQ(v[0], 60);
  EXPECT_FALSE(par->GetSecondAngle(v));

  Line2* foot = AddLine2(kLine2VerticalThree, {{0, 0}, {100, 0}, {50, 0}, {50, 0}});
  ASSERT_TRUE(foot->GetLength(v));
  // A length of 0 is still a value, so the call succeeds.
  EXPECT_EQ(v[0], 0) << "third point on line 1";
  Line2* perp = AddLine2(kLine2VerticalThree, {{0, 0}, {100, 100}, {0, 100}, {0, 0}});
  // The fourth point given was a filler. The foot of (0, 100) on the line through (0, 0) and (100,
  // 100) is (50, 50).
  perp->UpdateFoot();
  EXPECT_EQ(perp->p[3].x, 50);
  EXPECT_EQ(perp->p[3].y, 50);
  ASSERT_TRUE(perp->GetLength(v));
  // From (0, 100) to its foot is 50 each way, sqrt(5000).
  EXPECT_NEAR(v[0], std::sqrt(5000.0), 1e-12);
  ASSERT_TRUE(perp->GetAngle(v));
  EXPECT_NEAR(v[0], 3 * kPi / 4, 1e-12);
  ASSERT_TRUE(perp->GetSecondAngle(v));
  EXPECT_NEAR(v[0], kPi / 4, 1e-12);
}

TEST_F(ShapeMeasures, TwoLineRows) {
  LayerDefaults.decimal = 1;
  Line2* vert = AddLine2(kLine2VerticalFour, {{10, 0}, {10, 50}, {0, 20}, {30, 10}});
  PropertyRows rows;
  rows.request = kRowsCalc | kRowsGeometry;
  vert->FillPropertyRows(rows);
  std::string slope;
  // The row is looked up by its caption, so the check does not depend on its place in the list.
  for (const CalcRow& r : rows.calc)
    if (r.caption == "ids_layerdll_slope") slope = r.value;
  EXPECT_EQ(slope, "NA, 0.3") << "line 1 vertical; line 2 rises by 10 over 30";
  ASSERT_EQ(rows.geometry.size(), 4u);
  EXPECT_EQ(rows.geometry[3].caption, "ids_layerdll_sheet8.2");

  // A grid edit repeating the coordinate answers true and notifies nothing.
  NotificationRecorder rec;
  GeometryRow row;
  // The answer differs from that of polygons and circles, which return false for an unchanged
  // point.
  row.point = vert->p[2];
  EXPECT_TRUE(vert->ApplyGeometryRow(2, row, kCoordX));
  EXPECT_TRUE(rec.Codes().empty());
  // Parallel to a vertical line: an x edit moves the whole line sideways.
  Line2* par = AddLine2(kLine2Parallel, {{0, 0}, {0, 100}, {20, 10}, {20, 90}});
  rec.Clear();
  row.point = {35, 90};
  ASSERT_TRUE(par->ApplyGeometryRow(3, row, kCoordX));
  EXPECT_EQ(par->p[3].x, 35);
  EXPECT_EQ(par->p[2].x, 35);
  EXPECT_EQ(rec.Codes(), std::vector<int32_t>{kNotifyGeometry});
  // An incomplete shape takes no grid edit.
  par->count = 3;
  // The row index is valid, so the count of 3 is what causes the refusal.
  EXPECT_FALSE(par->ApplyGeometryRow(0, row, kCoordX));
}

TEST_F(ShapeMeasures, ParallelDistanceLabelCarriesTheName) {
  Line2* par = AddLine2(kLine2Parallel, {{0, 0}, {100, 0}, {0, 40}, {100, 40}});
  par->label = kLabelDistance;
  par->SetName(u"W");
  RecordingCanvas dc;
  par->DrawGdi(dc);
  const auto texts = dc.Of(CanvasOp::kText);
  ASSERT_EQ(texts.size(), 1u);
  // The name comes before the value, separated by a space, in a single text call.
  EXPECT_EQ(texts[0].text, u"W 40.00" + PixelUnit());
  par->label = kLabelName;
  dc.calls.clear();
  par->DrawGdi(dc);
  EXPECT_TRUE(dc.Of(CanvasOp::kText).empty()) << "label type 11 shows nothing on a parallel shape";
  // Dragging the distance line slides it along line 1.
  par->label = kLabelDistance;
  // The label type was changed twice since the last distance layout, so it is laid out anew before
  // the hit test. (50, 20) is the middle between the two lines.
  par->LayoutLabelGdi(dc);
  int32_t part = -1;
  ASSERT_TRUE(par->HitTestLabel({50, 20}, part));
  EXPECT_EQ(part, 1);
  par->MoveLabel({10, 0}, 1);
  EXPECT_EQ(par->partOffset.x, 10);
}

TEST_F(ShapeMeasures, Line2PlacementKeepsLinesParallel) {
  Line2* l = Add(std::make_unique<Line2>(kLine2TwoParallels, POINT{0, 0}));
  const POINT clicks[7] = {{100, 0}, {0, 10}, {100, 17}, {0, 50}, {100, 41}, {0, 60}, {100, 66}};
  // The first click made the shape; clicks 2 to 7 go on placing.
  for (int i = 0; i < 6; ++i) {
    l->TrackPlacement(clicks[i]);
    EXPECT_TRUE(l->AddPlacementPoint(clicks[i])) << "click " << i + 2;
  }
  EXPECT_EQ(l->count, 8) << "the seventh click brings the count to 8";
  l->TrackPlacement(clicks[6]);
  EXPECT_FALSE(l->AddPlacementPoint(clicks[6])) << "the eighth ends placement";
  for (int k = 1; k < 4; ++k) EXPECT_EQ(l->p[2 * k + 1].y, l->p[2 * k].y) << "line " << k + 1;
  double d;
  ASSERT_TRUE(l->GetDistance(&d));
  // The centre lines lie at (0 + 10) / 2 = 5 and (50 + 60) / 2 = 55.
  EXPECT_EQ(d, 50);

  Line2* v = Add(std::make_unique<Line2>(kLine2VerticalThree, POINT{0, 0}));
  v->TrackPlacement({100, 0});
  EXPECT_TRUE(v->AddPlacementPoint({100, 0}));
  EXPECT_FALSE(v->AddPlacementPoint({40, 30}));
  // Three clicks give four points, because the foot is computed and stored as p[3], straight above
  // or below the third click.
  EXPECT_EQ(v->count, 4);
  EXPECT_EQ(v->p[3].x, 40);
  EXPECT_EQ(v->p[3].y, 0);
  // Dragging the foot carries the third point, keeping the perpendicular.
  v->MoveHandle(4, {70, 5});
  EXPECT_EQ(v->p[3].x, 70);
  EXPECT_EQ(v->p[3].y, 0);
  EXPECT_EQ(v->p[2].x, 70);
  EXPECT_EQ(v->p[2].y, 30);
}

TEST_F(ShapeMeasures, AngleValuesAndRows) {
  double v[2];
  auto three = std::make_unique<Angle>(kAngleThreePoint, POINT{10, 0});
  three->pt[1] = {0, 0};
  three->pt[2] = {0, 10};
  three->count = 3;
  Angle* a = Add(std::move(three));
  ASSERT_TRUE(a->GetAngle(v));
  EXPECT_NEAR(v[0], kPi / 2, 1e-12);
  ASSERT_TRUE(a->GetCenter(v));
  // The centre is the mean of the three points: (10 + 0 + 0) / 3.
  EXPECT_NEAR(v[0], 10.0 / 3, 1e-12);
  std::u16string text;
  UnitTable.angleUnit = kAngleDegrees;
  ASSERT_TRUE(a->GetMeasureLabelText(text));
  EXPECT_EQ(text.substr(0, 5), u"90.00");

  auto four = std::make_unique<Angle>(kAngleFourPoint, POINT{0, 0});
  four->pt[1] = {100, 0};
  four->pt[2] = {0, 10};
  four->pt[3] = {100, 10};
  four->count = 4;
  Angle* par = Add(std::move(four));
  ASSERT_TRUE(par->GetAngle(v));
  // Parallel lines give a valid angle of 0, not a refusal; only the crossing is missing.
  EXPECT_EQ(v[0], 0);
  EXPECT_FALSE(par->GetCenter(v)) << "a four-point angle has no centre";
  PropertyRows rows;
  rows.request = kRowsCalc;
  par->FillPropertyRows(rows);
  ASSERT_EQ(rows.calc.size(), 2u);
  EXPECT_EQ(rows.calc[1].caption, "ids_layerdll_intersection");
  EXPECT_EQ(rows.calc[1].value, "NA") << "parallel lines";
  POINT anchor;
  EXPECT_EQ(par->GetLabelAnchor(anchor), 6);
  EXPECT_EQ(anchor.x, 0) << "parallel lines put the label at P1";

  par->pt[2] = {200, 300};
  par->pt[3] = {300, 400};
  // The rows are emptied first so that index 1 belongs to the new fill.
  rows.calc.clear();
  par->FillPropertyRows(rows);
  EXPECT_EQ(rows.calc[1].value, "NA") << "the lines cross outside the image";

  // An incomplete angle has no value and no geometry for the view.
  par->count = 3;
  EXPECT_FALSE(par->GetAngle(v));
  ShapeGeometry g;
  par->GetGeometry(g);
  EXPECT_EQ(g.kind, kKindNone);
}

TEST_F(ShapeMeasures, PolygonAndCurves) {
  auto star = std::make_unique<Poly>(kTypePolygon);
  // A self-crossing "bow tie": the signed areas of its halves cancel.
  star->points = {{0, 0}, {10, 10}, {10, 0}, {0, 10}};
  Poly* p = Add(std::move(star));
  double v[2];
  ASSERT_TRUE(p->GetArea(v));
  // The cross products are 0, -100, 100 and 0, which cancel; the call still succeeds with 0.
  EXPECT_EQ(v[0], 0);
  ASSERT_TRUE(p->GetLength(v));
  // Two sides of 10 and two diagonals of 10 * sqrt(2), the closing side included.
  EXPECT_NEAR(v[0], 20 + 20 * std::sqrt(2.0), 1e-12) << "closed";
  ASSERT_TRUE(p->GetCenter(v));
  // Weighting by area would divide by zero here; the mean of the corners gives (0 + 10 + 10 + 0) /
  // 4 = 5.
  EXPECT_EQ(v[0], 5);

  auto curve = std::make_unique<Poly>(kTypeCurveClick);
  curve->points = {{0, 0}, {3, 4}, {3, 10}};
  Poly* c = Add(std::move(curve));
  ASSERT_TRUE(c->GetLength(v));
  // The segments are 5 and 6 long; nothing is added for the way back to the start.
  EXPECT_EQ(v[0], 11) << "open";
  EXPECT_FALSE(c->GetArea(v));
  EXPECT_FALSE(c->GetCenter(v));
}

TEST_F(ShapeMeasures, PlacementStopsWhereARecordCanStillBeRead) {
  Poly* c = Add(std::make_unique<Poly>(kTypeCurveDrag));
  int accepted = 0;
  // Neighbouring points are about 500 pixels apart in x, so the rule that drops close points does
  // not interfere and the limit on the count is what ends acceptance.
  for (int i = 0; i < 1100; ++i) accepted += c->AddPlacementPoint({(i % 2) * 500 + i, i * 20}) ? 1 : 0;
  EXPECT_EQ(accepted, kPolyMaxPoints);
  EXPECT_EQ(c->points.size(), size_t(kPolyMaxPoints));
  // The freehand curve drops points closer than 9 pixels to the last one.
  Poly* f = Add(std::make_unique<Poly>(kTypeCurveDrag));
  EXPECT_TRUE(f->AddPlacementPoint({0, 0}));
  // (5, 5) is about 7 pixels from the first point and is dropped. The next point is compared with
  // (0, 0) again and, at exactly 9 pixels, is accepted.
  EXPECT_FALSE(f->AddPlacementPoint({5, 5}));
  EXPECT_TRUE(f->AddPlacementPoint({9, 0}));
  EXPECT_FALSE(f->AddPlacementPoint({9, 0}));
}

TEST_F(ShapeMeasures, PolygonMovesStayInsideUnlessAlreadyOutside) {
  auto poly = std::make_unique<Poly>(kTypePolygon);
  poly->points = {{10, 10}, {50, 10}, {30, 40}};
  Poly* p = Add(std::move(poly));
  p->Move({-100, 5});
  // x can go back only by the 10 pixels that the leftmost vertex has left, while y takes its full
  // 5: the two axes are limited separately.
  EXPECT_EQ(p->points[0].x, 0);
  EXPECT_EQ(p->points[0].y, 15);
  // Written directly, past the limits that a move would apply, to put one vertex outside the
  // image.
  p->points[1] = {-30, 10};
  p->Move({-100, 0});
  EXPECT_EQ(p->points[0].x, -100) << "a shape partly outside moves by any offset";
}

TEST_F(ShapeMeasures, PairRowsFromShapes) {
  Circle* c1 = AddCircle(kCircleCentreRadius, {{0, 0}, {10, 0}}, 0);
  Circle* c2 = AddCircle(kCircleCentreRadius, {{30, 40}, {30, 60}}, 0);
  PropertyRows rows;
  rows.request = kRowsCalc;
  ASSERT_TRUE(ComputePairMeasurements(rows, *c1, *c2));
  ASSERT_EQ(rows.calc.size(), 4u);
  // The centres differ by 30 and 40. The radii are 10 and 20, so the areas stand at 100 to 400, a
  // ratio of 0.25.
  EXPECT_EQ(rows.calc[0].value, "50.00");
  EXPECT_EQ(rows.calc[3].caption, "ids_layerdll_ratio");
  EXPECT_EQ(rows.calc[3].value, "0.25");
  Line2* par = AddLine2(kLine2Parallel, {{0, 0}, {100, 0}, {0, 40}, {100, 40}});
  rows.calc.clear();
  ASSERT_TRUE(ComputePairMeasurements(rows, *c2, *par));
  ASSERT_EQ(rows.calc.size(), 2u);
  EXPECT_EQ(rows.calc[0].value, "40.00");
  EXPECT_EQ(rows.calc[1].value, "0.00");
}

TEST_F(ShapeMeasures, LabelValuesPerUnitAndPrecision) {
  auto three = std::make_unique<Angle>(kAngleThreePoint, POINT{10, 0});
  three->pt[1] = {0, 0};
  three->pt[2] = {10, -10};
  three->count = 3;
  Angle* a = Add(std::move(three));
  // Offsets of 3 and 4 give a radius of 5 and a diameter of 10 pixels, which is 0.1 at 100 pixels
  // a unit.
  Circle* c = AddCircle(kCircleCentreRadius, {{200, 200}, {203, 204}}, 0);
  c->label = kLabelDiameter;
  LayerDefaults.drawSizeUnit = 0;
  struct Case {
    int32_t decimals, angleUnit;
    bool calibrated;
    std::u16string angle, diameter;
  } cases[] = {
      {0, kAngleRadians, false, u"1", u"10"},
      {3, kAngleDegrees, false, u"45.000", u"10.000"},
      {6, kAnglePiMultiples, false, u"0.250000", u"10.000000"},
      {3, kAngleRadians, true, u"0.785", u"0.100"},
      {6, kAngleDegrees, true, u"45.000000", u"0.100000"},
  };
  // The sides run along x and up the diagonal, so the angle is pi / 4: 45 degrees, 0.785 radians
  // or 0.25 pi. Without decimals the radians round to 1. Each case sets precision, unit and
  // calibration anew, so none carries over, and calibration changes the diameter but not the
  // angle.
  for (const Case& k : cases) {
    LayerDefaults.decimal = k.decimals;
    UnitTable.angleUnit = k.angleUnit;
    Calibrate(*doc, k.calibrated ? 100000 : 0, k.calibrated ? 3 : 0);
    std::u16string text;
    ASSERT_TRUE(a->GetMeasureLabelText(text));
    EXPECT_EQ(text, k.angle) << k.decimals << " places, unit " << k.angleUnit;
    ASSERT_TRUE(c->GetMeasureLabelText(text));
    EXPECT_EQ(text, k.diameter) << k.decimals << " places, calibrated " << k.calibrated;
  }
}

}  // namespace
