/*
 * Checks text shapes and scale bars at the level of drawing calls, stored records and formatted
 * lengths. Shapes are added to the fixture's document, drawn into a recording canvas, and the
 * recorded calls are compared with exact boxes and texts. Records are written to a byte vector and
 * read back through the shape factory, some after deliberate damage. Scale bar results also depend
 * on the document's calibration and on the global UnitTable.current, so the order of those
 * assignments within a test matters.
 */
#include "app/layers/engine/text_scalebar_shapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/layers/engine/recording_canvas.h"
#include "app/layers/engine/shape_factory.h"
#include "layer_fixture.h"
#include "layer_test_support.h"

namespace {

// TearDown undoes what outlives a test: the text editor hook and the layer library's state are
// global. The document goes first, while both are still in place.
class TextScalebar : public LayerDocumentTest {
 protected:
  void TearDown() override {
    doc.reset();
    SetTextEditor(nullptr);
    ResetLayerLibrary();
  }
  // Ownership passes to the current layer, and the returned pointer only borrows the shape. The
  // cast back to T is valid because AddShape hands back the shape it was given.
  template <class T>
  T* Add(std::unique_ptr<T> s) {
    return static_cast<T*>(doc->currentLayer->AddShape(std::move(s)));
  }
};

// The shape is built with its corners swapped, yet the frame must come out as left, top, right,
// bottom and scaled by the zoom. Expected font heights are 16 * 4/3 = 21.33 and, at 2:1, 42.67,
// rounded to 21 and 43. Rounding therefore has to follow the zoom: doubling 21 would give 42.
TEST_F(TextScalebar, TextFollowsTheZoomAndIsNormalized) {
  struct Case {
    int32_t num, den;
    int32_t fontHeight;
    RECT frame;
  } cases[] = {
      {1, 1, -21, {10, 20, 110, 70}},
      {2, 1, -43, {20, 40, 220, 140}},
  };
  for (const auto& c : cases) {
    doc->selection->zoomNumerator = c.num;
    doc->selection->zoomDenominator = c.den;
    auto t = std::make_unique<TextShape>(POINT{110, 70});
    t->rect.right = 10;  // dragged from bottom right to top left
    t->rect.bottom = 20;
    t->bPen = 1;
    t->font.lfHeight = -16;
    t->text = u"ab\r\ncd";
    TextShape* s = Add(std::move(t));
    RecordingCanvas dc;
    s->DrawGdi(dc);
    const auto rects = dc.Of(CanvasOp::kRectangle);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].box, c.frame);
    const auto texts = dc.Of(CanvasOp::kText);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].font.height, c.fontHeight);
    EXPECT_EQ(texts[0].box.left, c.frame.left + 2) << "inset never below 2 pixels";
    EXPECT_EQ(texts[0].format, DT_CENTER | DT_NOPREFIX);
    EXPECT_EQ(texts[0].text, u"ab\r\ncd");
  }
}

// The hook set by SetTextEditor plays the user: it changes the text in place and returns true for
// OK or false for Cancel.
TEST_F(TextScalebar, EditedTextMarksAndNotifies) {
  int modified = 0;
  doc->modified = [&](WindowHandle) { ++modified; };
  TextShape* s = Add(std::make_unique<TextShape>(POINT{5, 5}));
  s->text = u"old";
  SetTextEditor([](std::u16string& t) {
    t = u"new";
    return true;
  });
  // Created after Add, so it sees just the edit. The modified counter was hooked up before Add, so
  // its expected 2 covers everything since then.
  NotificationRecorder rec;
  EXPECT_TRUE(s->EditProperties());
  EXPECT_EQ(s->text, u"new");
  EXPECT_EQ(rec.Codes(), std::vector<int32_t>{13});
  EXPECT_EQ(modified, 2);
  rec.Clear();
  modified = 0;
  // The hook stores "new" again, so the text ends up equal to what the shape already has. That
  // must raise neither a notification nor a modified call.
  EXPECT_TRUE(s->EditProperties()) << "OK without a change still answers true";
  EXPECT_TRUE(rec.received.empty());
  EXPECT_EQ(modified, 0);
  SetTextEditor([](std::u16string&) { return false; });
  EXPECT_FALSE(s->EditProperties());
}

TEST_F(TextScalebar, TextRecords) {
  TextShape a(POINT{1, 2});
  a.text = u"Zwei\r\nZeilen \u20ac";
  a.alignment = 2;
  a.textColor = 0x123456;
  SetFixedText(a.font.lfFaceName, u"Serif");
  std::vector<uint8_t> bytes;
  RecordWriter w(bytes);
  ASSERT_TRUE(a.Write(w, 0, 0));
  EXPECT_EQ(bytes.size(), a.GetRecordSize());
  // The text has 14 UTF-16 units, the line break counting as two, so the record takes 303 + 28 =
  // 331 bytes.
  EXPECT_EQ(bytes.size(), 303 + 2 * a.text.size());
  RecordReader r(bytes.data(), bytes.size());
  ShapeReadResult back = CreateShapeFromRecord(r, 5);
  ASSERT_EQ(back.status, ShapeReadStatus::kOk);
  auto* b = static_cast<TextShape*>(back.shape.get());
  EXPECT_EQ(b->text, a.text);
  EXPECT_EQ(FixedText(b->font.lfFaceName), u"Serif");
  EXPECT_EQ(b->alignment, 2);

  // Texts are capped so that every record written can be read again.
  TextShape big(POINT{0, 0});
  // 20000 characters is far beyond the 8192 the reader accepts, so without the cut in SetText the
  // record could be written but not read.
  big.SetText(std::u16string(20000, u'x'));
  EXPECT_EQ(big.text.size(), kTextMaxChars);
  std::vector<uint8_t> bigBytes;
  RecordWriter wb(bigBytes);
  big.Write(wb, 0, 0);
  RecordReader rb(bigBytes.data(), bigBytes.size());
  EXPECT_EQ(CreateShapeFromRecord(rb, 5).status, ShapeReadStatus::kOk);

  // A count outside 1..8192 is refused.
  for (int32_t n : {0, 8193, -1}) {
    std::vector<uint8_t> bad = bytes;
    // The count is a little-endian 32-bit value at offset 297: 8193 is 0x2001 and is stored as 01
    // 20 00 00, and -1 as four FF bytes. Nothing else in the record changes, so the refusal is due
    // to the count alone.
    bad[297] = uint8_t(n);
    bad[298] = uint8_t(n >> 8);
    bad[299] = uint8_t(n >> 16);
    bad[300] = uint8_t(n >> 24);
    RecordReader rr(bad.data(), bad.size());
    EXPECT_EQ(CreateShapeFromRecord(rr, 5).status, ShapeReadStatus::kRefused) << n;
  }
}

TEST_F(TextScalebar, Version2TextIsCodePage1252) {
  std::vector<uint8_t> bytes;
  RecordWriter w(bytes);
  // Placeholder for the record size, which is known only once everything is written; PatchU32
  // fills it in at offset 0.
  w.U32(0);
  w.I32(kTypeText);
  w.Rect({0, 0, 50, 20});
  for (int i = 0; i < 9; ++i) w.I32(0);
  // From here the fields follow the Windows LOGFONTA layout: the height and four more 32-bit
  // values, eight single-byte fields and a 32-byte face name, 60 bytes together.
  w.I32(-500);  // height beyond the limits
  for (int i = 0; i < 4; ++i) w.I32(0);
  const uint8_t flags[8] = {0};
  w.Bytes(flags, 8);
  uint8_t face[32] = {'C', 'a', 'f', 0xE9};
  w.Bytes(face, 32);
  w.U32(0xff);
  w.I32(0);
  // In code page 1252 the byte 0x80 is the euro sign, whereas Latin-1 has a control character
  // there, so this byte tells the two apart. The count of 4 includes the closing zero, which must
  // not become part of the three-character text.
  const uint8_t text[] = {0x80, ' ', 'A', 0};
  w.I32(4);
  w.Bytes(text, 4);
  w.PatchU32(0, uint32_t(bytes.size()));
  RecordReader r(bytes.data(), bytes.size());
  ShapeReadResult back = CreateShapeFromRecord(r, 2);
  ASSERT_EQ(back.status, ShapeReadStatus::kOk);
  auto* t = static_cast<TextShape*>(back.shape.get());
  EXPECT_EQ(t->text, u"\u20ac A");
  EXPECT_EQ(FixedText(t->font.lfFaceName), u"Caf\u00e9");
  EXPECT_EQ(t->font.lfHeight, -128) << "font heights are bounded";
}

// Lengths come in metres and are shown in the current unit: 0.0125 m in slot 3 is 12.5. Values a
// hair below a round number must not show their nines, so 0.0999999 becomes 0.1. A length of 0 or
// the pixel unit in slot 0 gives an empty text.
TEST_F(TextScalebar, ScaleBarLengthTexts) {
  struct Case {
    double metres;
    int32_t unit;  // built-in slots: 1 m, 2 cm, 3 mm, 4 um
    const char* text;
  } cases[] = {
      {0.00005, 3, "0.05"}, {0.0125, 1, "0.0125"}, {0.012, 3, "12"},   {0.0125, 3, "12.5"},
      {0.5, 1, "0.5"},      {0.0999999, 1, "0.1"}, {0.999999, 1, "1"}, {0.00999999, 1, "0.01"},
      {100, 1, "100"},      {0, 1, ""},            {0.5, 0, ""},
  };
  for (const auto& c : cases) {
    UnitTable.current = c.unit;
    EXPECT_EQ(FormatScaleBarLength(c.metres), c.text) << c.metres << " unit " << c.unit;
  }
}

TEST_F(TextScalebar, ScaleBarTextsAndLengths) {
  // The argument type picks the constructor: an int32_t is a length in pixels, a double a length
  // in metres. Hence the explicit int32_t here.
  ScalebarShape* px = Add(std::make_unique<ScalebarShape>(POINT{500, 400}, int32_t(100)));
  ScalebarShape* phys = Add(std::make_unique<ScalebarShape>(POINT{500, 600}, 0.00005));
  double v = 0;
  EXPECT_EQ(px->BarText(), u"100px");
  EXPECT_TRUE(px->GetLength(&v));
  EXPECT_EQ(v, 100);
  EXPECT_EQ(phys->BarText(), u"");
  EXPECT_FALSE(phys->HitTest({500, 600})) << "uncalibrated: a physical bar is neither drawn nor hit";

  // The physical bar of 0.00005 m now covers 0.00005 * 2e6 = 100 pixels, which is 0.05 in
  // millimetres. The pixel bar keeps its text but no longer has a length to report.
  Calibrate(*doc, 2e6, 3);  // 2000 pixels per millimetre
  EXPECT_EQ(px->BarText(), u"100px") << "whatever the current unit";
  EXPECT_FALSE(px->GetLength(&v));
  EXPECT_EQ(phys->BarText(), u"0.05mm");
  ASSERT_TRUE(phys->GetLength(&v));
  EXPECT_NEAR(v, 0.05, 1e-12);
  int32_t a = 0;
  ASSERT_TRUE(phys->EffectiveLength(a));
  EXPECT_EQ(a, 100);
  EXPECT_TRUE(phys->HitTest({500, 600}));
  UnitTable.current = 0;
  EXPECT_EQ(phys->BarText(), u"") << "the pixel unit: bar without text";
  ASSERT_TRUE(phys->GetLength(&v));
  EXPECT_EQ(v, 100);

  UnitTable.current = 1;
  phys->length = 0.0125;
  EXPECT_EQ(phys->BarText(), u"0.0125m");
  phys->length = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(phys->EffectiveLength(a)) << "a NaN length gives no bar";
  // Multiplied by the calibration this is 2e306, still a finite double but far outside int32_t, so
  // a check for infinity alone would not stop it.
  phys->length = 1e300;
  EXPECT_FALSE(phys->EffectiveLength(a));
  RecordingCanvas dc;
  phys->DrawGdi(dc);
  EXPECT_TRUE(dc.calls.empty());
}

TEST_F(TextScalebar, ScaleBarDrawing) {
  auto bar = std::make_unique<ScalebarShape>(POINT{500, 400}, int32_t(100));
  bar->flags = kBarNormal;  // with background
  ScalebarShape* s = Add(std::move(bar));
  RecordingCanvas dc;
  s->DrawGdi(dc);
  // Stops the test before calls[0] and calls[1] are indexed.
  ASSERT_GE(dc.calls.size(), 5u);
  EXPECT_EQ(dc.calls[0].op, CanvasOp::kFillRect) << "background, text, then the bar";
  EXPECT_EQ(dc.calls[1].op, CanvasOp::kText);
  const auto lines = dc.Of(CanvasOp::kLine);
  ASSERT_EQ(lines.size(), 3u);
  // The 100-pixel bar is centred on its point, so it runs from 500 - 50 to 500 + 50. The ticks
  // reach 8 pixels above and below y = 400, and the text box ends at 392, where they begin.
  EXPECT_EQ(lines[0].points[0], (POINT{450, 400}));
  EXPECT_EQ(lines[0].points[1], (POINT{550, 400}));
  EXPECT_EQ(lines[1].points[0], (POINT{450, 392}));  // ticks as high as the pen width
  EXPECT_EQ(lines[1].points[1], (POINT{450, 408}));
  EXPECT_EQ(dc.calls[1].box.bottom, 392);
  // "100px" has five characters, each expected to measure 8 on the recording canvas.
  EXPECT_EQ(s->textWidth, 8 * 5);
}

TEST_F(TextScalebar, ScaleBarWeightAndRecords) {
  ScalebarShape* s = Add(std::make_unique<ScalebarShape>(POINT{5, 6}, 0.25));
  s->flags = kBarBold;
  // The row's value is 0, which selects normal weight and replaces the bold flags.
  EXPECT_TRUE(s->ApplyStyleRow(StyleRow{kRowFontWeight, 0, 0, 0, {}, {}}));
  EXPECT_EQ(s->flags, kBarNormal);
  std::vector<uint8_t> bytes;
  RecordWriter w(bytes);
  s->Write(w, 0, 0);
  ASSERT_EQ(bytes.size(), 225u);
  RecordReader r(bytes.data(), bytes.size());
  ShapeReadResult back = CreateShapeFromRecord(r, 5);
  ASSERT_EQ(back.status, ShapeReadStatus::kOk);
  std::vector<uint8_t> again;
  RecordWriter w2(again);
  back.shape->Write(w2, 0, 0);
  // Comparing the bytes of a second write covers the whole record without naming its fields: a
  // value lost or altered in reading shows up as a difference.
  EXPECT_EQ(again, bytes);
}

}  // namespace
