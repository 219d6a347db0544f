/*
 * Exercises the shapes defined by one, two or three points: their measurements, dimension lines,
 * arrow heads, handles, labels and stored records. Shapes are mostly added to the fixture's
 * document, because calibration and image size come from there, and are then measured, dragged or
 * drawn on a canvas that records its calls for comparison. Records are written to a byte vector
 * and read back through the shape factory. Units, default decimals and the text lookup are shared
 * beyond a single shape, so tests set them before they read values.
 */
#include "app/layers/engine/point_rect_shapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "app/layers/engine/recording_canvas.h"
#include "app/layers/engine/shape_factory.h"
#include "layer_fixture.h"
#include "layer_test_support.h"

namespace {

constexpr double kPi = std::numbers::pi;

class PointRect : public LayerDocumentTest {
 protected:
  // The constructor receives only the start point; the rectangle is then stored exactly as given,
  // so reversed corners stay reversed. The layer takes over the shape, and the returned pointer
  // must not be deleted by the test.
  RectShape* AddRect(int32_t subtype, RECT r) {
    auto s = std::make_unique<RectShape>(subtype, POINT{r.left, r.top});
    s->rect = r;
    return static_cast<RectShape*>(doc->currentLayer->AddShape(std::move(s)));
  }
};

// With has false the getter must answer false, and value is ignored.
struct Expect {
  bool has;
  double value;
};

// Measurements of the two-point figures, uncalibrated and at 2 pixels per
// millimetre (s = 2).
TEST_F(PointRect, MeasurementsByHand) {
  struct Case {
    const char* what;
    int32_t subtype;
    RECT r;
    double scale;
    Expect area, length, angle, width, height;
  } cases[] = {
      {"rectangle", kRectRectangle, {10, 20, 40, 60}, 1, {true, 1200}, {true, 140}, {false, 0}, {true, 30}, {true, 40}},
      {"rectangle drawn backwards", kRectRectangle, {40, 60, 10, 20}, 1, {true, 1200}, {true, 140}, {false, 0},
       {true, 30}, {true, 40}},
      {"rectangle calibrated", kRectRectangle, {10, 20, 40, 60}, 2, {true, 300}, {true, 70}, {false, 0}, {true, 15},
       {true, 20}},
      {"ellipse", kRectEllipse, {0, 0, 6, 4}, 1, {true, kPi / 4 * 24}, {true, 15.865439589251233}, {false, 0},
       {false, 0}, {false, 0}},
      {"ellipse of zero width", kRectEllipse, {5, 0, 5, 8}, 1, {true, 0}, {true, 16}, {false, 0}, {false, 0},
       {false, 0}},
      {"ellipse of zero height", kRectEllipse, {0, 5, 8, 5}, 2, {true, 0}, {true, 8}, {false, 0}, {false, 0},
       {false, 0}},
      {"line", kRectLine, {0, 0, 3, -4}, 1, {false, 0}, {true, 5}, {true, std::atan2(4, 3)}, {false, 0}, {false, 0}},
      {"line calibrated", kRectLine, {0, 0, 30, 40}, 2, {false, 0}, {true, 25}, {true, kPi - std::atan2(4, 3)},
       {false, 0}, {false, 0}},
      {"vertical line", kRectVertical, {7, 0, 7, 9}, 1, {false, 0}, {true, 9}, {true, kPi / 2}, {false, 0}, {false, 0}},
      {"horizontal line", kRectHorizontal, {0, 7, 9, 7}, 1, {false, 0}, {true, 9}, {true, 0}, {false, 0}, {false, 0}},
      {"arrow", kRectArrow, {0, 0, 3, 4}, 1, {false, 0}, {false, 0}, {false, 0}, {false, 0}, {false, 0}},
  };
  for (const auto& c : cases) {
    // A calibrated case leaves the document calibrated, so unit and calibration are put back
    // before each case.
    UnitTable.current = 0;
    doc->calibration = 0;
    RectShape* s = AddRect(c.subtype, c.r);
    if (c.scale != 1) Calibrate(*doc, 1000 * c.scale, 3);
    double v = -1;
    // Each getter runs as an argument of the call and fills v before the body reads it, which is
    // why one shared v is enough.
    auto check = [&](const char* name, bool got, const Expect& e) {
      EXPECT_EQ(got, e.has) << c.what << " " << name;
      if (got && e.has) {
        EXPECT_NEAR(v, e.value, 1e-9) << c.what << " " << name;
      }
    };
    check("area", s->GetArea(&v), c.area);
    check("length", s->GetLength(&v), c.length);
    check("angle", s->GetAngle(&v), c.angle);
    check("width", s->GetWidth(&v), c.width);
    check("height", s->GetHeight(&v), c.height);
  }
}

TEST_F(PointRect, DimensionLineFeet) {
  // The first line has direction (2, 1). The line parallel to it through (0, 5) is met by the
  // perpendiculars from (0, 0) and (4, 2) at (-2, 4) and (2, 6). The centre is halfway between
  // those feet, (0, 5).
  RectShape* s = AddRect(kRectThreePoint, {0, 0, 4, 2});
  double v;
  EXPECT_TRUE(s->GetLength(&v)) << "the length is known before the third point";
  EXPECT_NEAR(v, std::sqrt(20.0), 1e-12);
  EXPECT_FALSE(s->GetStartPoint(&v));
  ASSERT_TRUE(s->AddPlacementPoint({0, 5}));
  EXPECT_FALSE(s->AddPlacementPoint({1, 1})) << "only one third point";
  DPoint q1, q2;
  s->DimensionLineEnds(q1, q2);
  EXPECT_NEAR(q1.x, -2, 1e-12);
  EXPECT_NEAR(q1.y, 4, 1e-12);
  EXPECT_NEAR(q2.x, 2, 1e-12);
  EXPECT_NEAR(q2.y, 6, 1e-12);
  double c[2];
  ASSERT_TRUE(s->GetCenter(c));
  EXPECT_NEAR(c[0], 0, 1e-12);
  EXPECT_NEAR(c[1], 5, 1e-12);
  // Vertical and horizontal first lines.
  RectShape* vline = AddRect(kRectThreePoint, {3, 1, 3, 9});
  // For a vertical first line the third point supplies only x and the ends keep their own y; its y
  // of 50 has no effect. The horizontal case below mirrors this.
  vline->AddPlacementPoint({10, 50});
  vline->DimensionLineEnds(q1, q2);
  EXPECT_EQ(q1.x, 10);
  EXPECT_EQ(q1.y, 1);
  EXPECT_EQ(q2.y, 9);
  RectShape* hline = AddRect(kRectThreePoint, {1, 3, 9, 3});
  hline->AddPlacementPoint({50, -4});
  hline->DimensionLineEnds(q1, q2);
  EXPECT_EQ(q1.x, 1);
  EXPECT_EQ(q1.y, -4);
  EXPECT_EQ(q2.x, 9);
  // A third point on the line: drawn and hit as the plain segment.
  RectShape* on = AddRect(kRectThreePoint, {0, 0, 10, 10});
  on->AddPlacementPoint({5, 5});
  DPoint seg[3][2];
  // The third point has no distance from the line, so the feet coincide with the ends and a single
  // segment remains.
  EXPECT_EQ(on->DimensionSegments(seg, 7), 1);
  EXPECT_TRUE(on->HitTest({20 / 2, 20 / 2}));
  EXPECT_FALSE(on->HitTest({12, 12})) << "the segment ends at the second point";
}

TEST_F(PointRect, SlopeAndAngleRowsOfLines) {
  struct Case {
    int32_t subtype;
    RECT r;
    const char* slope;
    const char* angle;
  } cases[] = {
      {kRectVertical, {5, 0, 5, 10}, "NA", "90.00"},
      {kRectHorizontal, {0, 5, 10, 5}, "0.00", "0.00"},
      {kRectLine, {0, 0, 10, -10}, "1.00", "45.00"},
      {kRectLine, {0, 0, 10, 10}, "-1.00", "135.00"},
  };
  for (const auto& c : cases) {
    RectShape* s = AddRect(c.subtype, c.r);
    PropertyRows rows;
    rows.request = kRowsCalc;
    s->FillPropertyRows(rows);
    // Starting empty, these stay empty if a row is absent, so the comparison fails instead of
    // passing unnoticed.
    std::string slope, angle;
    for (const auto& r : rows.calc) {
      if (r.caption == "ids_layerdll_slope") slope = r.value;
      if (r.caption == "ids_layerdll_angle") angle = r.value;
    }
    EXPECT_EQ(slope, c.slope);
    EXPECT_EQ(angle, c.angle);
  }
}

TEST_F(PointRect, ShortLinesDrawNothingAndArrowHeadsKeepTheirSize) {
  RecordingCanvas dc;
  // Equal ends give no direction to turn an arrow head by, so even the line is left out.
  DrawLineWithArrows(dc, {10, 10}, {10, 10}, CanvasPen{}, 2, 2);
  EXPECT_TRUE(dc.calls.empty());
  DrawLineWithArrows(dc, {0, 0}, {100, 0}, CanvasPen{PS_SOLID, 1, 0xff}, 0, 2);
  const auto polys = dc.Of(CanvasOp::kPolygon);
  ASSERT_EQ(polys.size(), 1u);
  // Tip at (100, 0), base 16 back, 8 to each side.
  EXPECT_EQ(polys[0].points[0], (POINT{100, 0}));
  EXPECT_EQ(polys[0].points[1], (POINT{84, 8}));
  EXPECT_EQ(polys[0].points[2], (POINT{84, -8}));
  EXPECT_TRUE(polys[0].brush.filled);
  dc.calls.clear();
  DrawLineWithArrows(dc, {0, 0}, {0, 50}, CanvasPen{}, 5, 0);  // filled head and bar at the start
  EXPECT_EQ(dc.Of(CanvasOp::kPolygon).size(), 1u);
  const auto lines = dc.Of(CanvasOp::kLine);
  ASSERT_EQ(lines.size(), 2u);
  // The bar crosses the line at its start, (0, 0). The line runs vertically, so the bar is
  // horizontal and reaches 8 to each side, like the base of the head.
  EXPECT_EQ(lines[1].points[0], (POINT{-8, 0}));
  EXPECT_EQ(lines[1].points[1], (POINT{8, 0}));
}

TEST_F(PointRect, PointMarkerAndHandle) {
  auto p = std::make_unique<PointShape>(POINT{100, 50});
  PointShape* pt = static_cast<PointShape*>(doc->currentLayer->AddShape(std::move(p)));
  EXPECT_EQ(pt->label, 1);
  EXPECT_EQ(pt->markerSize, 8);
  RecordingCanvas dc;
  pt->DrawGdi(dc);
  const auto lines = dc.Of(CanvasOp::kLine);
  ASSERT_EQ(lines.size(), 2u);
  // The marker size is the length of one arm, not of the whole cross: 8 each way from (100, 50).
  // The hit area is the square around it with its edge included, so 108 hits and 109 does not.
  EXPECT_EQ(lines[0].points[0], (POINT{100, 42}));
  EXPECT_EQ(lines[0].points[1], (POINT{100, 58}));
  EXPECT_EQ(lines[1].points[0], (POINT{92, 50}));
  const auto texts = dc.Of(CanvasOp::kText);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].text, u"(100.00, 50.00)px");
  EXPECT_TRUE(pt->HitTest({108, 42}));
  EXPECT_FALSE(pt->HitTest({109, 50}));

  // The recorder is created after the shape was added, so it sees only what the handle moves send.
  NotificationRecorder rec;
  pt->MoveHandle(1, {100, 50});
  EXPECT_TRUE(rec.received.empty()) << "moved to its own position: nothing";
  pt->MoveHandle(1, {5000, -3});
  // The target (5000, -3) is limited to (1000, 0), and both corners of the rectangle stay equal
  // because a point has no extent. One notification goes out for the move.
  EXPECT_EQ(pt->rect, (RECT{1000, 0, 1000, 0}));
  EXPECT_EQ(rec.Codes(), std::vector<int32_t>{12});
}

TEST_F(PointRect, ThirdPointAndAxisLineEndsClampToTheImage) {
  RectShape* s = AddRect(kRectThreePoint, {10, 10, 50, 10});
  s->AddPlacementPoint({30, 40});
  s->MoveHandle(3, {-100, 5000});
  // Both axes are limited separately, and the far edge itself is allowed: the image is 1000 by 800
  // and y may be 800.
  EXPECT_EQ(s->third, (POINT{0, 800}));
  RectShape* v = AddRect(kRectVertical, {10, 10, 10, 50});
  v->MoveHandle(2, {20, 5000});
  EXPECT_EQ(v->rect, (RECT{10, 10, 10, 800})) << "without Ctrl the end slides along the line, inside the image";
  // The drag is begun with Ctrl before the move that also carries it. Both x values then change to
  // 20, so the line stays vertical, and only the dragged end takes the new y.
  v->BeginHandleDrag(2, kKeyControl);
  v->MoveHandle(2, {20, 60}, kKeyControl);
  EXPECT_EQ(v->rect, (RECT{20, 10, 20, 60})) << "with Ctrl the whole line follows";
  RectShape* h = AddRect(kRectHorizontal, {10, 10, 50, 10});
  h->MoveHandle(1, {-40, 30});
  // The y of 30 is ignored for a horizontal line, and x = -40 stops at the left edge.
  EXPECT_EQ(h->rect, (RECT{0, 10, 50, 10}));
}

TEST_F(PointRect, ThirdPointMovesWithOffsetsAndWrites) {
  RectShape* s = AddRect(kRectThreePoint, {10, 10, 50, 10});
  s->AddPlacementPoint({30, 40});
  s->Offset(5, 7);
  // Offset subtracts: 10 - 5 = 5 and 10 - 7 = 3, and the third point goes from (30, 40) to (25,
  // 33).
  EXPECT_EQ(s->rect, (RECT{5, 3, 45, 3}));
  EXPECT_EQ(s->third, (POINT{25, 33}));
  std::vector<uint8_t> bytes;
  RecordWriter w(bytes);
  // The two numbers are subtracted from the written coordinates only, so (25, 33) is read back as
  // (20, 30) while the shape itself keeps its place.
  ASSERT_TRUE(s->Write(w, 5, 3));
  ASSERT_EQ(bytes.size(), 233u);
  RecordReader r(bytes.data(), bytes.size());
  ShapeReadResult back = CreateShapeFromRecord(r, 5);
  ASSERT_EQ(back.status, ShapeReadStatus::kOk);
  auto* b = static_cast<RectShape*>(back.shape.get());
  EXPECT_EQ(b->third, (POINT{20, 30}));
  EXPECT_EQ(b->count, 3);
  // A partly outside third point lets the shape move by any offset.
  s->third = {-50, 30};
  POINT d{-1000, 0};
  EXPECT_TRUE(s->ClampOffset(d));
  EXPECT_EQ(d.x, -1000);
}

TEST_F(PointRect, EveryVariantRoundTrips) {
  std::vector<std::unique_ptr<Shape>> shapes;
  for (int32_t st : {kRectRectangle, kRectEllipse, kRectLine, kRectVertical, kRectHorizontal, kRectArrow}) {
    auto s = std::make_unique<RectShape>(st, POINT{3, 4});
    // The corners are reversed and one is negative on purpose: a record must keep them as drawn,
    // neither sorted nor limited to the image.
    s->rect.right = 90;
    s->rect.bottom = -7;
    s->partLabelOffset[0] = {1, 2};
    s->partLabelOffset[1] = {-3, 4};
    s->SetName(u"n");
    shapes.push_back(std::move(s));
  }
  auto three = std::make_unique<RectShape>(kRectThreePoint, POINT{1, 1});
  three->rect.right = 20;
  three->AddPlacementPoint({5, 9});
  shapes.push_back(std::move(three));
  auto pt = std::make_unique<PointShape>(POINT{7, 8});
  pt->markerSize = 12;
  shapes.push_back(std::move(pt));
  for (const auto& s : shapes) {
    std::vector<uint8_t> bytes;
    RecordWriter w(bytes);
    ASSERT_TRUE(s->Write(w, 0, 0));
    // The size announced by GetRecordSize must agree with what Write produces, also with a name of
    // variable length.
    ASSERT_EQ(bytes.size(), s->GetRecordSize());
    RecordReader r(bytes.data(), bytes.size());
    ShapeReadResult back = CreateShapeFromRecord(r, 5);
    ASSERT_EQ(back.status, ShapeReadStatus::kOk);
    std::vector<uint8_t> again;
    RecordWriter w2(again);
    back.shape->Write(w2, 0, 0);
    // Comparing the bytes of a second write covers every stored field at once. A field lost while
    // reading shows up as a difference, without the test naming it.
    EXPECT_EQ(again, bytes) << "kind " << s->GetKind();
  }
  RectShape incomplete(kRectThreePoint, POINT{1, 1});
  std::vector<uint8_t> bytes;
  RecordWriter w(bytes);
  EXPECT_FALSE(incomplete.Write(w, 0, 0)) << "a dimension line without its third point is not stored";
}

TEST_F(PointRect, OlderRecordsAndClampedArrows) {
  // Version 3 arrow: 60-byte common part, subtype, 8 skipped bytes, arrows.
  std::vector<uint8_t> bytes;
  RecordWriter w(bytes);
  // Space for the record length, which is filled in by PatchU32 once all fields are written. The
  // common part adds up as 4 + 4 + 16 + 36 = 60 bytes, and the whole record is 80.
  w.U32(0);
  w.I32(kTypeRect);
  w.Rect({1, 2, 3, 4});
  for (int i = 0; i < 9; ++i) w.I32(0);  // pen, brush
  w.I32(kRectArrow);
  w.I32(-1);
  w.I32(-1);
  w.I32(9);  // start: ignored for an arrow
  w.I32(5);  // end: clamped to 2
  w.PatchU32(0, uint32_t(bytes.size()));
  RecordReader r(bytes.data(), bytes.size());
  ShapeReadResult back = CreateShapeFromRecord(r, 3);
  ASSERT_EQ(back.status, ShapeReadStatus::kOk);
  auto* a = static_cast<RectShape*>(back.shape.get());
  EXPECT_EQ(a->subtype, kRectArrow);
  EXPECT_EQ(a->startArrow, 0);
  EXPECT_EQ(a->endArrow, 2);
  EXPECT_EQ(a->partLabelOffset[0], (POINT{0, 0}));
  // The same record cut short is refused, and the next one is still found.
  std::vector<uint8_t> two(bytes.begin(), bytes.end() - 4);

  // The shortened record states its real length, 76. Writing one byte is enough because the length
  // is below 256 and its lowest byte comes first. The reader needs this length to get past the
  // refused record to the complete one after it.
  two[0] = uint8_t(two.size());
  two.insert(two.end(), bytes.begin(), bytes.end());
  RecordReader r2(two.data(), two.size());
  EXPECT_EQ(CreateShapeFromRecord(r2, 3).status, ShapeReadStatus::kRefused);
  EXPECT_EQ(CreateShapeFromRecord(r2, 3).status, ShapeReadStatus::kOk);
}

TEST_F(PointRect, WidthHeightPartLabels) {
  RectShape* s = AddRect(kRectRectangle, {10, 20, 50, 80});
  s->label = kLabelWidthHeight;
  EXPECT_FALSE(s->IsSingleLabel());
  RecordingCanvas dc;
  // The label rectangles follow the size of the text, so the font is put on the canvas before the
  // layout.
  dc.SetFont(*LayerLabelFont());
  s->LayoutLabelGdi(dc);
  EXPECT_TRUE(IsRectEmpty(s->labelRect));
  // Part 1 "40.00px" (7 chars, 56 wide, 20 high) centred above (30, 20).
  EXPECT_EQ(s->partLabelRect[0], (RECT{2, 0, 58, 20}));
  // The part number counts from 1 while the arrays count from 0: part 1 is the width above the top
  // edge, part 2 the height at the middle of the right edge, (50, 50).
  int32_t part = 0;
  EXPECT_TRUE(s->HitTestLabel({30, 10}, part));
  EXPECT_EQ(part, 1);
  EXPECT_TRUE(s->HitTestLabel({50, 50}, part));
  EXPECT_EQ(part, 2);
  s->MoveLabel({0, -100}, 1);
  EXPECT_EQ(s->partLabelOffset[0], (POINT{0, 0})) << "already at the top edge";
  s->MoveLabel({5, 5}, 2);
  EXPECT_EQ(s->partLabelOffset[1], (POINT{5, 5}));
}

// Labels are painted again and again while their shape, the unit or the
// places change between paints: each paint shows the values of that moment,
// also when two labels of one shape trade their values.
TEST_F(PointRect, RepaintedLabelsShowTheValuesOfTheirPaint) {
  RectShape* s = AddRect(kRectRectangle, {10, 20, 50, 80});
  // The unit text depends on the calibration in force when it is fetched, so it is taken once
  // without and once with calibration, which is then removed again. The two must differ, or the
  // steps below could not tell a stale unit from a fresh one.
  std::u16string px, mm;
  AppendLengthUnit(px, false);
  Calibrate(*doc, 100000, 3);
  AppendLengthUnit(mm, true);
  Calibrate(*doc, 0, 0);
  ASSERT_NE(px, mm);
  struct Step {
    const char* what;
    RECT rect;
    uint8_t label;
    bool calibrated;  // 100 pixels a millimetre
    int32_t decimal;
    std::vector<std::u16string> texts;
  } steps[] = {
      {"width and height", {10, 20, 50, 80}, kLabelWidthHeight, false, 2, {u"40.00" + px, u"60.00" + px}},
      {"the same again", {10, 20, 50, 80}, kLabelWidthHeight, false, 2, {u"40.00" + px, u"60.00" + px}},
      {"width and height trade values", {10, 20, 70, 60}, kLabelWidthHeight, false, 2, {u"60.00" + px, u"40.00" + px}},
      {"perimeter of the same box", {10, 20, 70, 60}, kLabelPerimeter, false, 2, {u"200.00" + px}},
      {"resized", {10, 20, 71, 60}, kLabelPerimeter, false, 2, {u"202.00" + px}},
      {"calibrated", {10, 20, 71, 60}, kLabelPerimeter, true, 2, {u"2.02" + mm}},
      {"no places", {10, 20, 71, 60}, kLabelPerimeter, true, 0, {u"2" + mm}},
      {"width and height calibrated", {10, 20, 70, 60}, kLabelWidthHeight, true, 3, {u"0.600" + mm, u"0.400" + mm}},
      {"back to pixels", {10, 20, 70, 60}, kLabelWidthHeight, false, 3, {u"60.000" + px, u"40.000" + px}},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.what);
    s->rect = st.rect;
    s->label = st.label;
    Calibrate(*doc, st.calibrated ? 100000 : 0, st.calibrated ? 3 : 0);
    LayerDefaults.decimal = st.decimal;
    // The shape stays the same through all steps, but the canvas is new each time, so only the
    // texts of the current paint are collected.
    RecordingCanvas dc;
    s->DrawGdi(dc);
    std::vector<std::u16string> texts;
    for (const CanvasCall& c : dc.Of(CanvasOp::kText)) texts.push_back(c.text);
    EXPECT_EQ(texts, st.texts);
  }
}

// The points of a dimension line are captioned by the translated point
// name with the number in its "%d"; a translation whose other codes ask for
// arguments that are not there is not given to printf.
TEST_F(PointRect, PointCaptionsTakeTheNumberWhateverTheTranslation) {
  RectShape* s = AddRect(kRectThreePoint, {10, 10, 50, 10});
  s->AddPlacementPoint({30, 40});
  ASSERT_TRUE(s->HasThird());
  const struct {
    const char* text;
    const char* first;
    const char* third;
  } cases[] = {
      {"Punkt %d", "Punkt 1", "Punkt 3"},
      {"Punkt", "Punkt 1", "Punkt 3"},
      {"%x. Punkt %d", "%x. Punkt 1", "%x. Punkt 3"},
      {"%d. Punkt %d", "1. Punkt %d", "3. Punkt %d"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string text = c.text;
    // The text is captured by value, so the lookup does not depend on a local of this loop pass.
    SetLayerTextLookup([text](const char* key) {
      return std::string(key) == "ids_layerdll_pointname" ? text : std::string(key);
    });
    PropertyRows rows;
    rows.request = kRowsGeometry;
    s->FillPropertyRows(rows);
    ASSERT_EQ(rows.geometry.size(), 3u);
    EXPECT_EQ(rows.geometry[0].caption, c.first);
    EXPECT_EQ(rows.geometry[2].caption, c.third);
  }
  // The lookup outlives the shape and the document, so it is removed again and later tests do not
  // get these captions.
  SetLayerTextLookup(nullptr);
}

}  // namespace
