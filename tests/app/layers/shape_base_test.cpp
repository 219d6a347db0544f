/*
 * Tests the behaviour that Shape gives its subclasses: hit tests, handles, moving, labels, value
 * texts, property rows and the common part of the file record. ProbeShape supplies the values that
 * a real shape would compute, so a test sets its fields and then calls the base methods. Most
 * tests put a probe on the current layer of a test document, because zoom, scroll position, image
 * bounds and calibration come from there. LayerDefaults and UnitTable are shared by the tests, so
 * the fixture resets the library before and after each one. The last tests need no document and
 * work on byte vectors, with the factory deciding whether a record is skipped or ends the reading.
 */
#include "app/layers/engine/shape.h"

#include <gtest/gtest.h>

#include "app/layers/engine/recording_canvas.h"
#include "app/layers/engine/shape_factory.h"
#include "layer_test_support.h"

namespace {

// A shape that uses the base behaviour and answers the values a test gives it.
class ProbeShape : public Shape {
 public:
  ProbeShape() : Shape(kTypeRect) {}
  explicit ProbeShape(RECT r) : Shape(kTypeRect, r) {}
  int32_t kind = kKindRectangle;
  // A negative area means that the shape has none. Negative zero still counts as a value, because
  // -0.0 < 0 is false.
  double area = -1;
  // The first element alone decides whether the pair exists; the second may hold anything.
  double twoAreas[2] = {-1, -1};
  bool hasStart = false;
  double start[2] = {0, 0};
  std::u16string value;
  // Returned by GetLabelAnchor as the placement code. With 0 the label layout ends in an empty
  // rectangle.
  int32_t anchorCode = 1;
  int32_t GetKind() const override { return kind; }
  void DrawGdi(LayerCanvas& dc) override { DrawLabelGdi(dc); }
  std::unique_ptr<Shape> Clone() const override {
    // The copy gets the base state only; the probe's own test values go back to their defaults.
    auto c = std::make_unique<ProbeShape>();
    CopyBaseTo(*c);
    return c;
  }
  // The probe stores nothing beyond the common fields, so its record is exactly the common size.
  uint32_t GetRecordSize() const override { return kShapeRecordCommonSize; }
  bool GetArea(double* out) const override {
    if (area < 0) return false;
    *out = area;
    return true;
  }
  bool GetTwoAreas(double* out) const override {
    if (twoAreas[0] < 0) return false;
    out[0] = twoAreas[0];
    out[1] = twoAreas[1];
    return true;
  }
  bool GetStartPoint(double* out) const override {
    if (!hasStart) return false;
    out[0] = start[0];
    out[1] = start[1];
    return true;
  }
  bool GetMeasureLabelText(std::u16string& t) const override {
    // The text is assigned even when the result is false, so an empty value also clears what the
    // caller passed in.
    t = value;
    return !value.empty();
  }
  int32_t GetLabelAnchor(POINT& a) const override {
    // The anchor is handed over in view coordinates, already converted from the image coordinates
    // of rect.
    a = ToView(POINT{rect.left, rect.top});
    return anchorCode;
  }
};

class ShapeBase : public ::testing::Test {
 protected:
  void SetUp() override { ResetLayerLibrary(); }
  void TearDown() override { ResetLayerLibrary(); }

  // A probe added to the document's current layer.
  ProbeShape* Add(LayerDocument& d, RECT r) {
    // The layer receives the unique_ptr, and the test keeps only the raw pointer, which is good
    // while the document lives. The cast holds because the object added is a ProbeShape.
    return static_cast<ProbeShape*>(d.currentLayer->AddShape(std::make_unique<ProbeShape>(r)));
  }
};

TEST_F(ShapeBase, HitToleranceFollowsTheZoom) {
  // A box of width 0 at x = 10 grows to the tolerance: 3.2 / zoom in all.
  struct Case {
    int32_t num, den;
    int32_t x;
    bool hit;
  } cases[] = {
      {2, 1, 10, true}, {2, 1, 11, false},  // 1.6 pixels: 10 +- 0.8
      {1, 1, 11, true}, {1, 1, 12, false},  // 3.2: 10 +- 1.6
      {1, 2, 13, true}, {1, 2, 14, false},  // 6.4: 10 +- 3.2
  };
  for (const auto& c : cases) {
    auto d = MakeTestDocument(0x1000, {0, 0, 1000, 800}, c.num, c.den);
    // The box runs from y = 10 to 40 and the tests use y = 20, so only the horizontal tolerance
    // can decide the result.
    ProbeShape* s = Add(*d, {10, 10, 10, 40});
    EXPECT_EQ(s->HitTest({c.x, 20}), c.hit) << c.num << "/" << c.den << " x " << c.x;
  }
}

TEST_F(ShapeBase, SegmentHitTest) {
  auto d = MakeTestDocument();
  ProbeShape* s = Add(*d, {0, 0, 100, 0});
  EXPECT_TRUE(s->HitTestSegment({0, 0}, {100, 0}, {50, 1}));
  EXPECT_FALSE(s->HitTestSegment({0, 0}, {100, 0}, {50, 2})) << "outside the box grown to the tolerance";
  EXPECT_FALSE(s->HitTestSegment({5, 5}, {5, 5}, {5, 5})) << "a segment of length zero is never hit";
  // The points passed in define the segment, not the shape's rect, which is flat at y = 0 here.
  // (52, 50) lies 2 / sqrt(2) = 1.41 from the diagonal and hits; (55, 50) lies 3.54 away and
  // misses.
  EXPECT_TRUE(s->HitTestSegment({0, 0}, {100, 100}, {52, 50}));
  EXPECT_FALSE(s->HitTestSegment({0, 0}, {100, 100}, {55, 50}));
  s->logpen.lopnWidth.x = 6;  // half the pen (3) widens box and distance
  EXPECT_TRUE(s->HitTestSegment({0, 0}, {100, 0}, {50, 3}));
  EXPECT_FALSE(s->HitTestSegment({0, 0}, {100, 0}, {50, 4}));
}

TEST_F(ShapeBase, BorderHitTests) {
  auto d = MakeTestDocument();
  ProbeShape* s = Add(*d, {10, 10, 110, 60});
  // The corners are swapped, so the test must order them before it can tell the border from the
  // interior. The left edge is x = 10: a point 3 pixels outside hits, one 4 pixels outside misses.
  const RECT r{110, 60, 10, 10};  // unnormalized on purpose
  EXPECT_TRUE(s->HitTestRectBorder(r, {10, 30}));
  EXPECT_TRUE(s->HitTestRectBorder(r, {7, 30}));
  EXPECT_FALSE(s->HitTestRectBorder(r, {6, 30}));
  EXPECT_FALSE(s->HitTestRectBorder(r, {50, 30})) << "the interior is not the border";
  // Ellipse in (0,0)-(100,50): a = 50, b = 25, centre (50, 25).
  const RECT e{0, 0, 100, 50};
  // The last argument is the reach on either side of the outline. (100, 25) lies on it and (50, 1)
  // is one pixel inside the top, while (103, 25) is 3 pixels beyond the right end, more than the 2
  // allowed.
  EXPECT_TRUE(s->HitTestEllipseBorder(e, {100, 25}, 2));
  EXPECT_TRUE(s->HitTestEllipseBorder(e, {50, 1}, 2));
  EXPECT_FALSE(s->HitTestEllipseBorder(e, {50, 25}, 2));
  EXPECT_FALSE(s->HitTestEllipseBorder(e, {103, 25}, 2));
  // The half axis is 1 and the band is 2, so no inner ellipse is left to cut out and even the
  // centre counts as border.
  EXPECT_TRUE(s->HitTestEllipseBorder({0, 0, 2, 50}, {1, 25}, 2)) << "a band wider than the half axis fills it";
}

TEST_F(ShapeBase, HandlesAtTheSameZoomedPixelAreDrawnOnce) {
  struct Case {
    RECT r;
    int32_t num, den;
    size_t drawn;
  } cases[] = {
      {{0, 0, 100, 50}, 1, 1, 8},
      {{10, 10, 11, 11}, 1, 4, 1},  // all eight truncate to (2, 2)
      {{5, 5, 5, 5}, 1, 1, 1},
      {{0, 0, 1, 0}, 1, 1, 2},      // x 0 and 0.5 truncate together, 1 apart; y all 0
  };
  for (const auto& c : cases) {
    auto d = MakeTestDocument(0x1000, {0, 0, 1000, 800}, c.num, c.den);
    ProbeShape* s = Add(*d, c.r);
    RecordingCanvas dc;
    s->DrawHandlesGdi(dc);
    const auto rects = dc.Of(CanvasOp::kRectangle);
    EXPECT_EQ(rects.size(), c.drawn);
    for (const auto& call : rects) {
      // Handles are drawn by inverting pixels. Inverting the same square twice would restore the
      // background and make the handle disappear, so handles that fall on one pixel may be drawn
      // only once.
      EXPECT_TRUE(call.invert);
      EXPECT_FALSE(call.brush.filled);
      // The width is the centre pixel plus HandleHalfSize pixels on both sides, which keeps the
      // square centred on the handle.
      EXPECT_EQ(call.box.right - call.box.left, 2 * HandleHalfSize + 1);
    }
  }
}

TEST_F(ShapeBase, HandlePositionsAndHandleUnderPoint) {
  auto d = MakeTestDocument();
  ProbeShape* s = Add(*d, {10, 20, 31, 40});
  double x = -1, y = -1;
  // Handle 2 is the middle of the top edge: x = (10 + 31) / 2 = 20.5, kept as a fraction and not
  // rounded.
  ASSERT_TRUE(s->GetHandlePos(2, x, y));
  EXPECT_DOUBLE_EQ(x, 20.5);
  EXPECT_DOUBLE_EQ(y, 20);
  ASSERT_TRUE(s->GetHandlePos(8, x, y));
  EXPECT_DOUBLE_EQ(y, 30);
  // The marker value shows that an unknown handle number leaves the caller's x as it was.
  x = -7;
  EXPECT_FALSE(s->GetHandlePos(9, x, y));
  EXPECT_EQ(x, -7);
  // Handle 5 is the bottom right corner at (31, 40). It is caught up to 3 pixels away on each
  // axis, so (34, 43) still finds it and x = 35 does not.
  EXPECT_EQ(s->HandleFromPoint({31, 40}, true), 5);
  EXPECT_EQ(s->HandleFromPoint({34, 43}, true), 5);
  EXPECT_EQ(s->HandleFromPoint({35, 43}, true), 0);
  // With false the handles are left out of the answer: 1 stands for a point in the shape and 0 for
  // a miss, here one pixel left of the box.
  EXPECT_EQ(s->HandleFromPoint({20, 30}, false), 1);
  EXPECT_EQ(s->HandleFromPoint({9, 30}, false), 0);
}

TEST_F(ShapeBase, MoveStaysInsideAndNotifiesOnlyRealChanges) {
  int modified = 0;
  auto d = MakeTestDocument();
  d->modified = [&](WindowHandle) { ++modified; };
  ProbeShape* s = Add(*d, {10, 10, 20, 20});
  NotificationRecorder rec;
  // The left edge is at 10, so the shift of -50 is cut to -10. The whole box moves by that amount
  // and keeps its width of 10.
  s->Move({-50, 0});
  EXPECT_EQ(s->rect, (RECT{0, 10, 10, 20}));
  ASSERT_EQ(rec.Codes(), std::vector<int32_t>{12});
  EXPECT_EQ(rec.received[0].shapeIndex, 0);
  EXPECT_EQ(rec.received[0].view, WindowHandle(0x1000));
  EXPECT_EQ(modified, 2) << "before and after the change";
  rec.Clear();
  modified = 0;
  s->Move({0, 0});
  // The comparison has to come after clamping: the requested -5 is not zero, but the shift that
  // remains is, so neither the callback nor a notification may fire.
  s->Move({-5, 0});  // clamps to (0, 0) at the left edge
  EXPECT_TRUE(rec.received.empty());
  EXPECT_EQ(modified, 0);
  EXPECT_EQ(s->rect, (RECT{0, 10, 10, 20}));
}

TEST_F(ShapeBase, MoveHandleClampsAndAlwaysSendsGeometry) {
  int modified = 0;
  auto d = MakeTestDocument();
  d->modified = [&](WindowHandle) { ++modified; };
  ProbeShape* s = Add(*d, {10, 10, 20, 20});
  NotificationRecorder rec;
  // The right limit is the image width 1000 itself, not 999. The corner is dragged above the top
  // edge, and the box stays unordered, with bottom 0 above top 10.
  s->MoveHandle(5, {2000, -30});
  EXPECT_EQ(s->rect, (RECT{10, 10, 1000, 0})) << "the point is clamped into the image";
  EXPECT_EQ(modified, 2);
  rec.Clear();
  modified = 0;
  // Unlike Move, a handle move sends its code without comparing first; the modified callback still
  // depends on a real change.
  s->MoveHandle(5, {1000, 0});
  EXPECT_EQ(rec.Codes(), std::vector<int32_t>{12}) << "an unchanged handle move still sends code 12";
  EXPECT_EQ(modified, 0);
  s->MoveHandle(42, {1, 2});  // an unknown handle moves the first corner
  EXPECT_EQ(s->rect.left, 1);
  EXPECT_EQ(s->rect.top, 2);
}

TEST_F(ShapeBase, LabelText) {
  struct Case {
    // With labelName set, type 9 joins name and value, and type 11 shows the name alone. An empty
    // name leaves the value for type 9 and nothing for type 11. With labelName 0 the name is
    // ignored, so type 11 falls back to the value. Type 0 shows no label.
    int32_t labelName;
    uint8_t label;
    const char16_t* name;
    const char16_t* value;
    const char16_t* text;
  } cases[] = {
      {1, 9, u"A", u"12.00", u"A=12.00"},
      {1, 9, u"", u"12.00", u"12.00"},
      {1, 11, u"A", u"12.00", u"A"},
      {1, 11, u"", u"12.00", u""},
      {0, 11, u"A", u"12.00", u"12.00"},
      {0, 9, u"A", u"", u""},
      {1, 0, u"A", u"12.00", u""},
  };
  auto d = MakeTestDocument();
  ProbeShape* s = Add(*d, {10, 10, 20, 20});
  for (const auto& c : cases) {
    LayerDefaults.labelName = c.labelName;
    s->label = c.label;
    s->SetName(c.name);
    s->value = c.value;
    std::u16string text;
    // The returned bool must agree with the text: true exactly when there is something to draw.
    EXPECT_EQ(s->BuildLabelText(text), !std::u16string(c.text).empty());
    EXPECT_EQ(text, c.text);
  }
}

TEST_F(ShapeBase, LabelLayoutAndMove) {
  auto d = MakeTestDocument(0x1000, {0, 0, 1000, 800}, 2, 1);
  d->selection->scrollX = 100;
  d->selection->scrollY = 50;
  ProbeShape* s = Add(*d, {10, 10, 20, 20});
  s->label = 9;
  s->value = u"5";
  s->SetName(u"ab");
  RecordingCanvas dc;
  dc.SetFont(*LayerLabelFont());
  s->LayoutLabelGdi(dc);
  // "ab=5": 4 characters of 8 pixels, 20 high, at (20, 20) zoomed + scroll.
  EXPECT_EQ(s->labelRect, (RECT{120, 70, 152, 90}));
  int32_t part = -1;
  // The right and bottom edges belong to the label, unlike with PtInRect: x = 152 still hits and
  // 153 does not.
  EXPECT_TRUE(s->HitTestLabel({152, 90}, part));
  EXPECT_EQ(part, 0);
  EXPECT_FALSE(s->HitTestLabel({153, 90}, part));

  NotificationRecorder rec;
  // Without the scroll offset the label starts at x = 120 - 100 = 20, so it can go left by 20 at
  // most. The offset is counted in zoomed pixels; in image pixels it would be -10.
  s->MoveLabel({-500, 0}, 0);
  EXPECT_EQ(s->labelOffset.x, -20) << "the label stays inside the client image bounds";
  s->MoveLabel({5, 5}, 1);
  EXPECT_EQ(s->labelOffset.y, 0) << "only part 0 belongs to the base";
  EXPECT_TRUE(rec.received.empty());

  s->anchorCode = 0;
  // An anchor code of 0 must also clear the rectangle of the earlier layout, or the old place
  // would still answer hit tests.
  s->LayoutLabelGdi(dc);
  EXPECT_TRUE(IsRectEmpty(s->labelRect));
}

TEST_F(ShapeBase, LabelDrawingOutlinesASelectedShape) {
  auto d = MakeTestDocument();
  ProbeShape* s = Add(*d, {10, 10, 20, 20});
  s->label = 9;
  s->value = u"5";
  RecordingCanvas dc;
  s->DrawGdi(dc);
  auto texts = dc.Of(CanvasOp::kText);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].text, u"5");
  EXPECT_EQ(texts[0].color, LayerDefaults.labelColor);
  EXPECT_EQ(texts[0].format, DT_SINGLELINE | DT_NOPREFIX | DT_LEFT | DT_TOP);
  EXPECT_TRUE(dc.Of(CanvasOp::kLine).empty());
  d->selection->SelectShape(s, false, false);
  // The canvas collects calls across paints, so the first paint must be dropped before counting
  // the lines of the second, one for each side of the label box.
  dc.calls.clear();
  s->DrawGdi(dc);
  const auto lines = dc.Of(CanvasOp::kLine);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].pen.style, PS_DOT);
  EXPECT_EQ(lines[0].pen.color, RGB(0, 0, 255));
}

TEST_F(ShapeBase, PlaceLabelRect) {
  const POINT a{100, 50};
  struct Case {
    int32_t code;
    // For a label of 11 by 7, codes 1 to 3 put it below the anchor, 4 to 6 above and 7 to 9 around
    // it; within each group it goes right, left, then centred. Centring uses integer halves on
    // both sides, so 11 / 2 = 5 gives 95 to 105, one pixel narrower than asked.
    RECT box;
    uint32_t align;
  } cases[] = {
      {1, {100, 50, 111, 57}, DT_LEFT | DT_TOP},   {2, {89, 50, 100, 57}, DT_RIGHT},
      {3, {95, 50, 105, 57}, DT_CENTER},           {4, {100, 43, 111, 50}, DT_BOTTOM},
      {5, {89, 43, 100, 50}, DT_BOTTOM | DT_RIGHT}, {6, {95, 43, 105, 50}, DT_BOTTOM | DT_CENTER},
      {7, {100, 47, 111, 53}, DT_VCENTER},         {8, {89, 47, 100, 53}, DT_VCENTER | DT_RIGHT},
      {9, {95, 47, 105, 53}, DT_VCENTER | DT_CENTER},
  };
  for (const auto& c : cases) {
    RECT box{};
    EXPECT_EQ(PlaceLabelRect(box, a, c.code, 11, 7), c.align) << c.code;
    EXPECT_EQ(box, c.box) << c.code;
  }
  RECT untouched{1, 2, 3, 4};
  // DT_LEFT and DT_TOP are both 0, so code 1 also returns 0. The untouched rectangle is what tells
  // an unknown code apart.
  EXPECT_EQ(PlaceLabelRect(untouched, a, 0, 11, 7), 0u);
  EXPECT_EQ(untouched, (RECT{1, 2, 3, 4}));
}

TEST_F(ShapeBase, TextPreview) {
  struct Case {
    // A preview holds four characters at most, dots included: "abcd" fits, while "abcdef" keeps
    // one character before the three dots. A text that is empty, or empty after trimming, shows
    // the dots alone. Untrimmed spaces count as characters.
    const char16_t* in;
    bool trim;
    const char16_t* out;
  } cases[] = {
      {u"", false, u"..."},        {u"abcd", false, u"abcd"},  {u"abcdef", false, u"a..."},
      {u"  ab  ", true, u"ab"},    {u"  ab  ", false, u" ..."}, {u" \r\n ", true, u"..."},
  };
  for (const auto& c : cases) EXPECT_EQ(MakeTextPreview(c.in, c.trim), c.out);
}

TEST_F(ShapeBase, ValueTextsFollowDecimal) {
  auto d = MakeTestDocument();
  ProbeShape* s = Add(*d, {10, 10, 20, 20});
  std::string t;
  EXPECT_FALSE(s->FormatArea(t));
  EXPECT_EQ(t, "");
  s->area = 2.0 / 3;
  struct Case {
    // Decimal is capped at six places, so 9 gives the same texts as 6. The values are rounded, not
    // cut: 2/3 with no places reads "1".
    int32_t decimal;
    const char* area;
    const char* point;
  } cases[] = {{0, "1", "(1, -2)"}, {3, "0.667", "(1.250, -2.000)"}, {6, "0.666667", "(1.250000, -2.000000)"},
               {9, "0.666667", "(1.250000, -2.000000)"}};
  for (const auto& c : cases) {
    LayerDefaults.decimal = c.decimal;
    ASSERT_TRUE(s->FormatArea(t));
    EXPECT_EQ(t, c.area);
    EXPECT_EQ(FormatPointText(1.25, -2), c.point);
  }
  LayerDefaults.decimal = 3;
  // The single area is still 2/3 here, so the result also shows that a pair takes precedence over
  // it.
  s->twoAreas[0] = 1;
  s->twoAreas[1] = 2.5;
  ASSERT_TRUE(s->FormatArea(t));
  EXPECT_EQ(t, "1.000, 2.500") << "two areas as a pair";
}

// A shape keeps the texts of its last values between paints. Every step
// changes one thing a text depends on (the value, the second value, the form,
// the places, the sign of zero) or comes back to an earlier value, and must
// read the text that value has now.
TEST_F(ShapeBase, KeptValueTextsAreThoseOfTheCurrentValues) {
  auto d = MakeTestDocument();
  ProbeShape* s = Add(*d, {10, 10, 20, 20});
  enum Form { kArea, kTwoAreas, kStart };
  struct Step {
    const char* what;
    // The zero steps matter because -0.0 == 0.0 is true: comparing kept values with == would
    // return "-0.000" for plain zero. The pair and the point share the numbers 1.5 and 2, so the
    // form must be part of the comparison too.
    int32_t decimal;
    Form form;
    double a, b;
    const char* text;
  } steps[] = {
      {"first value", 3, kArea, 1.5, 0, "1.500"},
      {"same value again", 3, kArea, 1.5, 0, "1.500"},
      {"another value", 3, kArea, 2.25, 0, "2.250"},
      {"fewer places", 0, kArea, 2.25, 0, "2"},
      {"more places", 6, kArea, 2.25, 0, "2.250000"},
      {"back to the first value", 3, kArea, 1.5, 0, "1.500"},
      {"negative zero", 3, kArea, -0.0, 0, "-0.000"},
      {"zero", 3, kArea, 0.0, 0, "0.000"},
      {"a pair starting with a kept value", 3, kTwoAreas, 1.5, 0, "1.500, 0.000"},
      {"the pair's second value changes", 3, kTwoAreas, 1.5, 2, "1.500, 2.000"},
      {"a point of the same two values", 3, kStart, 1.5, 2, "(1.500, 2.000)"},
      {"the pair once more", 3, kTwoAreas, 1.5, 2, "1.500, 2.000"},
      {"the point with fewer places", 1, kStart, 1.5, 2, "(1.5, 2.0)"},
      {"the single value after the pair", 3, kArea, 1.5, 0, "1.500"},
      {"four values in turn, the first again", 3, kArea, 7, 0, "7.000"},
      {"second", 3, kArea, 8, 0, "8.000"},
      {"third", 3, kArea, 9, 0, "9.000"},
      {"fourth", 3, kArea, 10, 0, "10.000"},
      {"the first of the four", 3, kArea, 7, 0, "7.000"},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.what);
    LayerDefaults.decimal = st.decimal;
    // Forms not under test are switched off with -1. A pair left over from an earlier step would
    // otherwise win over the single area.
    s->area = st.form == kArea ? st.a : -1;
    s->twoAreas[0] = st.form == kTwoAreas ? st.a : -1;
    s->twoAreas[1] = st.b;
    s->hasStart = st.form == kStart;
    s->start[0] = st.a;
    s->start[1] = st.b;
    std::string t;
    ASSERT_TRUE(st.form == kStart ? s->FormatStartPoint(t) : s->FormatArea(t));
    EXPECT_EQ(t, st.text);
  }
}

TEST_F(ShapeBase, SlopeAndCalcRows) {
  PropertyRows rows;
  AddSlopeRow(rows, 5, 0);
  // A vertical line has no finite slope, so a dx of 0 gives "NA" instead of a division by zero.
  AddSlopeRow(rows, 0, 3);
  AddSlopeRow(rows, 2, -4);
  ASSERT_EQ(rows.calc.size(), 3u);
  EXPECT_EQ(rows.calc[0].value, "0.00");
  EXPECT_EQ(rows.calc[1].value, "NA");
  EXPECT_EQ(rows.calc[2].value, "2.00") << "y points down; the slope is given for y up";
  EXPECT_EQ(rows.calc[2].caption, "ids_layerdll_slope");

  auto d = MakeTestDocument();
  ProbeShape* s = Add(*d, {10, 10, 20, 20});
  PropertyRows r2;
  s->AddAreaRow(r2);
  s->AddWidthRow(r2);
  s->AddPointRow(r2, "P", {3, 4});
  // The same width and point are added again after calibration: 20 - 10 = 10 pixels become 10 / 2
  // = 5.00, and (3, 4) becomes (1.50, 2.00). Before it, the values are whole pixels without
  // decimals.
  Calibrate(*d, 2000, 3);  // 2 pixels per millimetre
  s->AddWidthRow(r2);
  s->AddPointRow(r2, "P", {3, 4});
  ASSERT_EQ(r2.calc.size(), 5u);
  EXPECT_EQ(r2.calc[0].value, "NA");
  EXPECT_EQ(r2.calc[1].value, "10");
  EXPECT_EQ(r2.calc[2].value, "(3, 4)");
  EXPECT_EQ(r2.calc[3].value, "5.00");
  EXPECT_EQ(r2.calc[4].value, "(1.50, 2.00)");
}

TEST_F(ShapeBase, PenAndBrushRows) {
  auto d = MakeTestDocument();
  ProbeShape* s = Add(*d, {10, 10, 20, 20});
  NotificationRecorder rec;
  EXPECT_TRUE(s->ApplyPenRow(StyleRow{kRowPenWidth, 3, 0, 0, {}, {}}));
  EXPECT_EQ(s->logpen.lopnWidth.x, 3);
  // The result says whether the row belongs to the pen, not whether anything changed, so repeating
  // the same width still returns true.
  EXPECT_TRUE(s->ApplyPenRow(StyleRow{kRowPenWidth, 3, 0, 0, {}, {}}));
  // Any fill value other than 0 would not be stored as given: 7 is kept as 1, so the next row with
  // 1 is no change and sends nothing.
  EXPECT_TRUE(s->ApplyBrushRow(StyleRow{kRowFill, 7, 0, 0, {}, {}}));
  EXPECT_EQ(s->bBrush, 1);
  EXPECT_TRUE(s->ApplyBrushRow(StyleRow{kRowFill, 1, 0, 0, {}, {}}));
  EXPECT_FALSE(s->ApplyPenRow(StyleRow{kRowFill, 0, 0, 0, {}, {}}));
  EXPECT_FALSE(s->ApplyBrushRow(StyleRow{kRowPenColor, 0, 0, 0, {}, {}}));
  EXPECT_EQ(rec.Codes(), (std::vector<int32_t>{13, 13})) << "only changes notify";
}

TEST_F(ShapeBase, AllowedLabelTypes) {
  struct Case {
    int32_t kind;
    // A type that the kind does not allow is replaced by one that it does: 6 becomes 9 on a
    // rectangle but stays on a circle, and 2 becomes 11 on an arrow. Type 0, no label, is left
    // alone on a rectangle.
    uint8_t in, out;
  } cases[] = {
      {kKindRectangle, 6, 9}, {kKindRectangle, 0, 0}, {kKindRectangle, 10, 10}, {kKindCircle, 6, 6},
      {kKindPoint, 9, 1},     {kKindArrow, 2, 11},
      // Kinds without label types keep none.
      {kKindUnused, 5, 0},    {kKindText, 5, 0},      {kKindScalebar, 11, 0},   {kKindNone, 3, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(FixLabelType(c.kind, c.in), c.out) << c.kind << " " << int(c.in);
  EXPECT_EQ(GetAllowedLabelTypes(kKindText).count, 0);
  EXPECT_EQ(GetAllowedLabelTypes(kKindAnnulus).count, 5);
}

TEST_F(ShapeBase, CalibrationScale) {
  struct Case {
    // The scale is calibration / factor, as in 2000 / 1000 = 2. A calibration of zero or no more
    // than the double epsilon, or a factor that is not positive, gives 1, so that dividing by the
    // scale leaves pixel lengths unchanged.
    double calibration, factor, scale;
  } cases[] = {
      {0, 1000, 1}, {2.220446049250313e-16, 1000, 1}, {1000, -1, 1}, {1000, 0, 1},
      {2000, 1000, 2}, {1e6, 1e6, 1},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(CalibrationScaleOf(c.calibration, c.factor), c.scale);
  auto d = MakeTestDocument();
  ProbeShape* s = Add(*d, {10, 10, 20, 20});
  EXPECT_FALSE(IsShapeCalibrated(*s));
  Calibrate(*d, 2000, 3);
  EXPECT_TRUE(IsShapeCalibrated(*s));
  EXPECT_DOUBLE_EQ(CalibrationScale(*s), 2.0);
  UnitTable.current = 0;
  EXPECT_FALSE(IsShapeCalibrated(*s)) << "the pixel unit keeps pixels";
}

TEST_F(ShapeBase, CommonRecordRoundTripAndOlderVersions) {
  ProbeShape a({1, -2, 300, 400});
  a.bPen = 1;
  a.logpen = LOGPEN{PS_DASH, {5, 0}, 0x123456};
  a.bBrush = 1;
  a.logbrush = LOGBRUSH{BS_SOLID, 0xabcdef, 7};
  a.label = 9;
  a.labelOffset = {-3, 4};
  a.SetName(u"Zelle é");
  std::vector<uint8_t> bytes;
  RecordWriter w(bytes);
  ASSERT_TRUE(a.Write(w, 10, 20));
  ASSERT_EQ(bytes.size(), kShapeRecordCommonSize);
  RecordReader r(bytes.data(), bytes.size());
  uint32_t size;
  int32_t type;
  // Read expects the reader to stand after the size and type, so the caller must take these eight
  // bytes first.
  ASSERT_TRUE(r.ReadU32(size) && r.ReadI32(type));
  EXPECT_EQ(size, kShapeRecordCommonSize);
  EXPECT_EQ(type, kTypeRect);
  ProbeShape b;
  ASSERT_TRUE(b.Read(r, 5));
  // The left edge is 1 - 10 = -9 and the top is -2 - 20 = -22; reading does not add the shift
  // back.
  EXPECT_EQ(b.rect, (RECT{-9, -22, 290, 380})) << "written shifted by (-dx, -dy)";
  EXPECT_EQ(b.logpen, a.logpen);
  EXPECT_EQ(b.logbrush, a.logbrush);
  EXPECT_EQ(b.label, 9);
  EXPECT_EQ(b.labelOffset, (POINT{-3, 4})) << "label offsets are not shifted";
  EXPECT_EQ(b.Name(), a.Name());

  // Version 3: 60 bytes, no label type, offset or name.
  std::vector<uint8_t> old(bytes.begin() + 8, bytes.begin() + kShapeRecordCommonSizeOld);
  RecordReader r3(old.data(), old.size());
  ProbeShape c;
  // A value other than the stored 9, set beforehand, shows whether reading the short record
  // touches the label.
  c.label = 1;
  ASSERT_TRUE(c.Read(r3, 3));
  EXPECT_EQ(c.label, 1) << "the maker's default label type stays";
  EXPECT_EQ(c.Name(), u"");
  EXPECT_EQ(c.labelOffset, (POINT{0, 0}));
  RecordReader r4(old.data(), old.size());
  EXPECT_FALSE(c.Read(r4, 4)) << "a version-4 record needs the label fields";
}

TEST_F(ShapeBase, RecordFieldsAreBounded) {
  ProbeShape a({0, 0, 1, 1});
  std::vector<uint8_t> bytes;
  RecordWriter w(bytes);
  a.Write(w, 0, 0);
  // Offsets count from the start of the record, including its eight header bytes, which the reader
  // below leaves out. Too large a width is cut to the maximum, whereas an unknown style falls back
  // to solid.
  w.PatchU32(32, 100000);        // pen width
  w.PatchU32(28, 77);            // pen style
  bytes[60] = 200;               // label type
  for (int i = 0; i < 64; ++i) { bytes[69 + 2 * i] = 'x'; bytes[70 + 2 * i] = 0; }  // unterminated name
  RecordReader r(bytes.data() + 8, bytes.size() - 8);
  ProbeShape b;
  ASSERT_TRUE(b.Read(r, 5));
  EXPECT_EQ(b.logpen.lopnWidth.x, kPenWidthMax);
  EXPECT_EQ(b.logpen.lopnStyle, PS_SOLID);
  EXPECT_LT(b.label, kLabelTypeCount);
  // The name field has 64 units and all were filled, so the last one is given up for the
  // terminator.
  EXPECT_EQ(b.Name().size(), 63u) << "the name is terminated";
}

TEST_F(ShapeBase, FactorySkipsUnknownRecordsAndStopsAtBrokenOnes) {
  std::vector<uint8_t> bytes;
  RecordWriter w(bytes);
  w.U32(240);
  w.I32(99);
  // The padding completes the 240 bytes that the first record claims. The writer appends at the
  // end of the vector, so the second record starts at 240 and, being 12 long, ends at 252.
  bytes.resize(240, 0xEE);
  w.U32(12);
  w.I32(-1);
  w.I32(0);
  w.U32(2);  // a size below 8
  RecordReader r(bytes.data(), bytes.size());
  ShapeReadResult a = CreateShapeFromRecord(r, 5);
  EXPECT_EQ(a.status, ShapeReadStatus::kRefused);
  EXPECT_EQ(r.Position(), 240u) << "the next record follows at start + size";
  ShapeReadResult b = CreateShapeFromRecord(r, 5);
  EXPECT_EQ(b.status, ShapeReadStatus::kRefused) << "negative types are unknown";
  EXPECT_EQ(r.Position(), 252u);
  ShapeReadResult c = CreateShapeFromRecord(r, 5);
  // A refused record can be stepped over because its size is usable. A size of 2 does not even
  // cover the eight-byte header, so no next record can be found from it.
  EXPECT_EQ(c.status, ShapeReadStatus::kBroken);

  std::vector<uint8_t> over;
  RecordWriter w2(over);
  w2.U32(1000);  // reaches past the block
  w2.I32(0);
  RecordReader r2(over.data(), over.size());
  EXPECT_EQ(CreateShapeFromRecord(r2, 5).status, ShapeReadStatus::kBroken);
  // The block holds 8 bytes, but the record claims 1000. The reader is left failed, so later reads
  // from it fail as well.
  EXPECT_TRUE(r2.Failed());
}

}  // namespace
