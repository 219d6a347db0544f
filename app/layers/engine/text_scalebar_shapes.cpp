/*
 * Implements two layer annotations, a text box and a scale bar, from drawing through record
 * storage to property editing. Edits that change a shape go through MarkModified and
 * NotifyChanged, or through EndStyleEdit for style rows, while Read fills the fields directly.
 * Write and Read must keep the same field order, and Clone must copy each field the base does not
 * hold. For the scale bar, EffectiveLength decides whether there is a bar at all, so drawing, hit
 * testing and band selection start with it. DrawGdi also stores the measured text size, which
 * HitTest and IsInsideRect later convert back to image pixels.
 */
#include "app/layers/engine/text_scalebar_shapes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "app/layers/engine/layer_canvas.h"
#include "app/layers/engine/layer_document.h"
#include "app/layers/engine/layer_settings.h"
#include "app/layers/engine/unit_table.h"
#include "platform/win/utf16.h"

namespace {
// EditProperties returns false for as long as this is null.
TextEditorFn g_textEditor = nullptr;

// The sign survives and only the magnitude is bounded: -200 becomes -128, and 0 becomes 4.
// Negating in 64 bits keeps INT32_MIN from overflowing.
int32_t BoundFontHeight(int32_t h) {
  // Font heights are kept to the text font limits (magnitude 4..128).
  const int64_t m = std::clamp<int64_t>(h < 0 ? -int64_t(h) : int64_t(h), kTextFontMin, kTextFontMax);
  return h < 0 ? -int32_t(m) : int32_t(m);
}

// Field order is the record format: five integers, eight single bytes, then the 32-unit face name.
// ReadFont takes them back in this order and SameFont compares the result, so a change here
// affects both.
void WriteFont(RecordWriter& w, const LOGFONTW& f) {
  w.I32(f.lfHeight);
  w.I32(f.lfWidth);
  w.I32(f.lfEscapement);
  w.I32(f.lfOrientation);
  w.I32(f.lfWeight);
  const uint8_t bytes[8] = {f.lfItalic,     f.lfUnderline,     f.lfStrikeOut, f.lfCharSet,
                            f.lfOutPrecision, f.lfClipPrecision, f.lfQuality,   f.lfPitchAndFamily};
  w.Bytes(bytes, 8);
  w.Char16(f.lfFaceName, 32);
}

// With `ansi` the face name is 32 single-byte characters in code page 1252, otherwise 32 UTF-16
// units; the fields before it are the same. `f` is assigned only after each read has succeeded, so
// a short record leaves the caller's font alone.
bool ReadFont(RecordReader& r, LOGFONTW& f, bool ansi) {
  LOGFONTW t{};
  uint8_t bytes[8];
  if (!r.ReadI32(t.lfHeight) || !r.ReadI32(t.lfWidth) || !r.ReadI32(t.lfEscapement) || !r.ReadI32(t.lfOrientation) ||
      !r.ReadI32(t.lfWeight) || !r.ReadBytes(bytes, 8))
    return false;
  t.lfItalic = bytes[0];
  t.lfUnderline = bytes[1];
  t.lfStrikeOut = bytes[2];
  t.lfCharSet = bytes[3];
  t.lfOutPrecision = bytes[4];
  t.lfClipPrecision = bytes[5];
  t.lfQuality = bytes[6];
  t.lfPitchAndFamily = bytes[7];
  if (ansi) {
    uint8_t face[32];
    if (!r.ReadBytes(face, 32)) return false;
    // The stored name may fill all 32 places, so the last one is forced to be the terminator.
    face[31] = 0;
    SetFixedText(t.lfFaceName, WideFromCp1252(face, 32));
  } else {
    if (!r.ReadChar16(t.lfFaceName, 32)) return false;
    t.lfFaceName[31] = 0;
  }
  t.lfHeight = BoundFontHeight(t.lfHeight);
  t.lfWeight = std::clamp(t.lfWeight, 0, 1000);
  f = t;
  return true;
}

// Compares the bytes WriteFont produces, so two fonts count as the same when they would be stored
// the same.
bool SameFont(const LOGFONTW& a, const LOGFONTW& b) {
  std::vector<uint8_t> x, y;
  RecordWriter wa(x), wb(y);
  WriteFont(wa, a);
  WriteFont(wb, b);
  return x == y;
}

// Right and bottom are inclusive here: with bounds 0..100 a point at 100 stays, and one at 101
// moves to 100.
POINT ClampToBounds(POINT p, const RECT& b) {
  if (p.x < b.left) p.x = b.left;
  else if (p.x > b.right) p.x = b.right;
  if (p.y < b.top) p.y = b.top;
  else if (p.y > b.bottom) p.y = b.bottom;
  return p;
}
}  // namespace

void SetTextEditor(TextEditorFn editor) { g_textEditor = editor; }

// ===========================================================================
// Text

TextShape::TextShape() : Shape(kTypeText) {}

// The box starts with no area; TrackPlacement then moves the right and bottom edges while the
// first corner stays at `at`.
TextShape::TextShape(POINT at) : Shape(kTypeText, RECT{at.x, at.y, at.x, at.y}) {
  const LayerDefaultsData& d = LayerDefaults;
  bPen = d.textBPen;
  logpen = d.text.logpen;
  bBrush = d.text.bBrush;
  // Only the colour is taken from the default brush; the style is solid whatever the defaults
  // hold.
  logbrush = LOGBRUSH{BS_SOLID, d.text.logbrush.lbColor, 0};
  font = d.textLogfont;
  textColor = d.textColor;
  alignment = std::clamp(d.textFormat, 0, 2);
}

std::unique_ptr<Shape> MakeTextShape(int32_t) { return std::make_unique<TextShape>(); }

// The cut comes before the comparison, so a longer text whose first kTextMaxChars units match the
// present text counts as unchanged and notifies nobody.
bool TextShape::SetText(std::u16string_view value) {
  std::u16string v(value.substr(0, std::min(value.size(), kTextMaxChars)));
  if (v == text) return false;
  MarkModified();
  text = std::move(v);
  MarkModified();
  NotifyChanged(kNotifyStyle);
  return true;
}

void TextShape::GetGeometry(ShapeGeometry& g) const {
  Shape::GetGeometry(g);
  g.kind = kKindText;
  g.rect = rect;
}

// Scales the bounded font height by dpi/72 and by the zoom, rounding halves away from zero so both
// signs give the same magnitude. At 96 dpi and zoom 1:1 a height of -12 gives -12 * 96 / 72 = -16.
int32_t TextShape::ZoomedFontHeight(int32_t dpi) const {
  const int64_t num = int64_t(dpi) * ZoomNumerator();
  const int64_t den = int64_t(ZoomDenominator()) * 72;
  // MulDiv in 64 bits: a large zoom must not wrap.
  const double v = double(BoundFontHeight(font.lfHeight)) * double(num) / double(den);
  return int32_t(std::clamp(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5), -1e6, 1e6));
}

void TextShape::DrawGdi(LayerCanvas& dc) {
  const int32_t w = std::max(0, MulDiv(logpen.lopnWidth.x, ZoomNumerator(), ZoomDenominator()));
  // Placement can drag the second corner above or left of the first, so the corners are put in
  // order before the inset below is taken from them.
  const RECT n = NormalizedRect(rect);
  const POINT a = ToView(POINT{n.left, n.top}), b = ToView(POINT{n.right, n.bottom});
  const CanvasPen oldPen = dc.Pen();
  const CanvasBrush oldBrush = dc.Brush();
  if (bPen || bBrush) {
    dc.SetBrush(bBrush ? CanvasBrush{true, logbrush.lbColor} : CanvasBrush{false, 0});
    // Pen styles above PS_DASHDOTDOT are drawn solid. With a brush but no frame, the null pen
    // leaves just the filled area.
    dc.SetPen(bPen ? CanvasPen{logpen.lopnStyle <= PS_DASHDOTDOT ? logpen.lopnStyle : PS_SOLID, w, logpen.lopnColor}
                   : CanvasPen{PS_NULL, 0, 0});
    dc.Rectangle(RECT{a.x, a.y, b.x, b.y});
  }
  // Pen and brush go back before the text is started, so the early return on a failed SetFont
  // still leaves both restored.
  dc.SetPen(oldPen);
  dc.SetBrush(oldBrush);
  // The text is inset by the zoomed frame width, and by at least 2 pixels, so it stays off a thick
  // frame.
  const int32_t m = std::max(2, w);
  const RECT box{a.x + m, a.y + m, b.x - m, b.y - m};
  CanvasFont f;
  f.face = FixedText(font.lfFaceName);
  if (f.face.empty()) f.face = LayerDefaultFace;
  f.height = ZoomedFontHeight(dc.LogPixelsY());
  f.weight = font.lfWeight ? font.lfWeight : FW_NORMAL;
  f.italic = font.lfItalic != 0;
  f.underline = font.lfUnderline != 0;
  f.strikeOut = font.lfStrikeOut != 0;
  const CanvasFont oldFont = dc.Font();
  const COLORREF oldColor = dc.TextColor();
  if (!dc.SetFont(f)) return;
  dc.SetTextColor(textColor);
  static const uint32_t kAlign[3] = {DT_LEFT, DT_CENTER, DT_RIGHT};
  // DT_NOPREFIX makes an ampersand print as itself instead of underlining the next character.
  dc.DrawText(text, box, kAlign[std::clamp(alignment, 0, 2)] | DT_NOPREFIX);
  dc.SetTextColor(oldColor);
  dc.SetFont(oldFont);
}

// Moves only the second corner. A repeated position returns early, so a pointer that has not moved
// neither marks the shape modified nor sends a notification.
void TextShape::TrackPlacement(POINT p) {
  if (p.x == rect.right && p.y == rect.bottom) return;
  MarkModified();
  rect.right = p.x;
  rect.bottom = p.y;
  NotifyChanged(kNotifyGeometry);
}

// CopyBaseTo covers the base part; a field added to this class has to be copied here as well, and
// carried through Write, Read and GetRecordSize if it is to be stored.
std::unique_ptr<Shape> TextShape::Clone() const {
  auto c = std::make_unique<TextShape>();
  CopyBaseTo(*c);
  c->text = text;
  c->font = font;
  c->textColor = textColor;
  c->alignment = alignment;
  return c;
}

// The fixed part written here is 92 bytes of font, 12 of colour, alignment and count, and 2 of
// terminator, which is 106 of the 303 bytes in GetRecordSize. Each text unit adds 2 more.
bool TextShape::Write(RecordWriter& out, int32_t dx, int32_t dy) const {
  WriteCommon(out, dx, dy);
  WriteFont(out, font);
  out.U32(textColor);
  out.I32(alignment);
  const size_t n = std::min(text.size(), kTextMaxChars);
  // The count includes the terminator, so the longest text of 8191 units stores 8192, the highest
  // count Read accepts.
  out.I32(int32_t(n + 1));
  out.Char16(text.data(), n);
  // Two zero bytes form the UTF-16 terminator that the count above has already included.
  out.U8(0);
  out.U8(0);
  return true;
}

// Versions up to 2 hold the face name and the text as single bytes in code page 1252; later ones
// hold UTF-16. The shape's own fields are assigned after the last read, so a failure part way
// leaves its text, font, colour and alignment as they were.
bool TextShape::Read(RecordReader& in, int32_t version) {
  if (!ReadCommon(in, version)) return false;
  LOGFONTW f;
  uint32_t color;
  int32_t align, n;
  if (!ReadFont(in, f, version <= 2) || !in.ReadU32(color) || !in.ReadI32(align) || !in.ReadI32(n)) return false;
  // A count includes the terminator, so 0 is malformed. The upper bound also limits how much is
  // allocated before the text is read.
  if (n < 1 || n > 8192) return false;
  std::u16string t;
  if (version <= 2) {
    std::vector<uint8_t> bytes(static_cast<size_t>(n));
    if (!in.ReadBytes(bytes.data(), bytes.size())) return false;
    t = WideFromCp1252(bytes.data(), bytes.size());
  } else {
    t.resize(size_t(n));
    if (!in.ReadChar16(t.data(), t.size())) return false;
    t.resize(FixedText(t.data(), t.size()).size());
  }
  font = f;
  textColor = color;
  alignment = std::clamp(align, 0, 2);
  text = std::move(t);
  return true;
}

// The editor works on a copy, so cancelling leaves the shape untouched. The result is true once
// the editor accepts, even if SetText then finds the text the same.
bool TextShape::EditProperties() {
  if (!g_textEditor) return false;
  std::u16string edited = text;
  if (!g_textEditor(edited)) return false;
  SetText(edited);
  return true;
}

// Averages the two corners and divides by the calibration scale: edges at 10 and 30 with a scale
// of 2 give 40 / 4 = 10. The sum is taken in double, so large coordinates cannot overflow.
bool TextShape::GetCenter(double* out) const {
  const double s = CalibrationScale(*this);
  out[0] = (double(rect.left) + rect.right) / (2 * s);
  out[1] = (double(rect.top) + rect.bottom) / (2 * s);
  return true;
}

bool TextShape::GetWidth(double* out) const { return false; }
bool TextShape::GetHeight(double* out) const { return false; }

// `request` is a set of bits, and each group is filled only when its bit is set. The two geometry
// rows are added in the order ApplyGeometryRow indexes them: 0 is left/top, 1 is right/bottom.
bool TextShape::FillPropertyRows(PropertyRows& rows) {
  const LayerDefaultsData& d = LayerDefaults;
  if (rows.request & kRowsStyle) {
    rows.style.push_back(StyleRow{kRowFrame, bPen ? 1 : 0, 0, 0, {}, {}});
    AddPenRows(rows, d.text.logpen.lopnColor);
    AddBrushRows(rows, d.text.logbrush.lbColor);
    StyleRow fontRow{kRowFont, 0, 0, 0, {}, font};
    rows.style.push_back(fontRow);
    rows.style.push_back(StyleRow{kRowTextColor, int32_t(textColor), int32_t(d.textColor), 0, {}, {}});
    rows.style.push_back(StyleRow{kRowTextAlign, alignment, 0, 2, {}, {}});
    rows.style.push_back(StyleRow{kRowEditText, 0, 0, 0, MakeTextPreview(text, true), {}});
  }
  if (rows.request & kRowsCalc) {
    AddWidthRow(rows);
    AddHeightRow(rows);
  }
  if (rows.request & kRowsGeometry) {
    AddGeometryPointRow(rows, LayerText("ids_layerdll_sheet7"), {rect.left, rect.top});
    AddGeometryPointRow(rows, LayerText("ids_layerdll_sheet8"), {rect.right, rect.bottom});
  }
  return true;
}

bool TextShape::ApplyGeometryRow(int32_t index, const GeometryRow& row, int32_t coordinateId) {
  if (index != 0 && index != 1) return false;
  return Shape::ApplyGeometryRow(index, row, coordinateId);
}

// The shared label, pen and brush handlers get the row first, and only a row none of them takes
// reaches the switch. False means the type is unknown here; a known row goes through EndStyleEdit,
// which is told whether the value differed.
bool TextShape::ApplyStyleRow(const StyleRow& row) {
  if (ApplyLabelTypeRow(row) || ApplyPenRow(row) || ApplyBrushRow(row)) return true;
  bool changed = false;
  switch (row.type) {
    case kRowFont: {
      LOGFONTW f = row.font;
      f.lfFaceName[31] = 0;
      // The height gets the same bound as in ReadFont, and before the comparison, so a value that
      // is cut back to the present height is no change.
      f.lfHeight = BoundFontHeight(f.lfHeight);
      changed = !SameFont(f, font);
      font = f;
      break;
    }
    case kRowTextColor:
      changed = COLORREF(row.value) != textColor;
      textColor = COLORREF(row.value);
      break;
    case kRowTextAlign: {
      const int32_t v = std::clamp(row.value, 0, 2);
      changed = v != alignment;
      alignment = v;
      break;
    }
    case kRowFrame: {
      // Any non-zero value means a frame, and both sides are reduced to 0 or 1 so that different
      // non-zero values do not count as a change.
      const int32_t v = row.value ? 1 : 0;
      changed = v != (bPen ? 1 : 0);
      bPen = v;
      break;
    }
    default: return false;
  }
  return EndStyleEdit(changed);
}

// ===========================================================================
// Scale bar

std::string FormatScaleBarLength(double metres) {
  const double factor = CurrentUnitFactor();
  constexpr double e = kGeometryEpsilon;
  // Written as negated comparisons so that a NaN factor or length also ends here with an empty
  // text.
  if (!(factor > e) || !(metres > e)) return {};
  double v = factor * metres;
  if (!std::isfinite(v)) return {};
  auto format = [](double x) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", x);
    std::string s = buf;
    if (s.size() >= 3 && s.back() == '0') {
      s.pop_back();
      // "12.50" has already lost one zero and stays "12.5"; "12.00" has become "12.0" and is cut
      // to "12".
      if (s.back() == '0') s.resize(s.size() - 2);  // the zero and the point
    }
    return s;
  };
  int n = 0;
  // Small values are scaled up to at least 1 with `n` counting the steps, so the two decimals hold
  // significant digits. 0.0123 becomes 1.23 with n = 2.
  while (v + e < 1) {
    v *= 10;
    ++n;
  }
  // Two decimals may round up to the next power of ten (9.999 -> 10.00):
  // take the carry into the position of the decimal point.
  if (n > 0 && std::stod(format(v + e)) >= 10) {
    v /= 10;
    --n;
  }
  std::string digits = format(v + e);
  if (n == 0) return digits;
  digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
  // The point is dropped from the digits and n - 1 zeros go in front: "1.23" with n = 2 becomes
  // "0." + "0" + "123" = "0.0123".
  return "0." + std::string(size_t(n - 1), '0') + digits;
}

ScalebarShape::ScalebarShape() : Shape(kTypeScalebar) {
  const LayerDefaultsData& d = LayerDefaults;
  bPen = 1;
  logpen = d.scalebar.logpen;
  fontSize = std::clamp(d.scalebarFontSize, 4, 128);
  textColor = d.scalebarColor;
  bkColor = d.scalebarBkColor;
  flags = (d.scalebarBkMode ? kBarTransparent : 0) |
          (d.scalebarFnWeight == 1 ? kBarBold : d.scalebarFnWeight == 2 ? kBarHeavy : kBarNormal);
}

// The anchor is one point, so both corners of `rect` are equal; the bar is later centred on it. A
// negative pixelLength selects physical mode, where `length` decides the size.
ScalebarShape::ScalebarShape(POINT at, double metres) : ScalebarShape() {
  rect = RECT{at.x, at.y, at.x, at.y};
  length = metres;
  pixelLength = -1;
}

ScalebarShape::ScalebarShape(POINT at, int32_t pixels) : ScalebarShape() {
  rect = RECT{at.x, at.y, at.x, at.y};
  pixelLength = pixels;
  length = 0;
}

std::unique_ptr<Shape> MakeScalebarShape(int32_t) { return std::make_unique<ScalebarShape>(); }

// A positive pixelLength wins. Otherwise metres times calibration is rounded to the nearest pixel:
// 0.002 m at 100000 pixels per metre gives 200.5, cut to 200. Less than half a pixel gives no bar.
bool ScalebarShape::EffectiveLength(int32_t& a) const {
  if (pixelLength > 0) {
    a = pixelLength;
    return true;
  }
  const double c = Calibration();
  if (!(length > 0) || !(c > kGeometryEpsilon)) return false;
  const double v = length * c + 0.5;
  // A NaN or enormous length gives no bar rather than an undefined integer.
  if (!(v >= 1) || v > 1e9) return false;
  a = int32_t(v);
  return true;
}

// In pixel mode the text is the pixel count followed by the symbol of unit slot 0, or its
// abbreviation if the symbol is empty. In physical mode it needs a calibration and a usable unit
// factor, and is empty without them.
std::u16string ScalebarShape::BarText() const {
  if (pixelLength > 0) {
    std::u16string t = WideFromUtf8(std::to_string(uint32_t(pixelLength)));
    std::u16string sym = FixedText(UnitTable.slots[0].symbol);
    if (sym.empty()) sym = FixedText(UnitTable.slots[0].abbreviation);
    return t + sym;
  }
  if (!(Calibration() > kGeometryEpsilon) || !(CurrentUnitFactor() > 0)) return {};
  const std::string v = FormatScaleBarLength(length);
  if (v.empty()) return {};
  std::u16string t = WideFromUtf8(v);
  AppendLengthUnit(t, true);
  return t;
}

namespace {
struct BarGeometry {
  int32_t a, w, left, x, y;
};
}  // namespace

void ScalebarShape::DrawGdi(LayerCanvas& dc) {
  int32_t a;
  if (!EffectiveLength(a)) return;
  const int32_t w = std::clamp(logpen.lopnWidth.x, 0, kPenWidthMax);
  const int32_t x = rect.left, y = rect.top;
  // Integer halving puts the odd pixel on the right: for a = 5 the bar runs from x - 2 to x + 3.
  const int64_t left = int64_t(x) - a / 2;
  auto vx = [&](int64_t v) { return ToView(int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX))); };
  const CanvasPen oldPen = dc.Pen();
  dc.SetPen(CreateZoomedPen());
  const std::u16string text = BarText();
  const bool transparent = flags & kBarTransparent;
  RECT textBox{};
  bool haveText = false;
  const CanvasFont oldFont = dc.Font();
  const COLORREF oldColor = dc.TextColor();
  if (!text.empty()) {
    // Points to device pixels at the current zoom: size 16 at 96 dpi and zoom 1:1 gives 16 * 96 /
    // 72, rounded to 21. A result of 0 is too small to draw, and the text is skipped.
    const int32_t h = MulDiv(fontSize, dc.LogPixelsY() * ZoomNumerator(), ZoomDenominator() * 72);
    if (h > 0) {
      CanvasFont f;
      f.face = LayerDefaultFace;
      f.height = -h;
      f.weight = flags & kBarBold ? FW_BOLD : flags & kBarHeavy ? FW_HEAVY : FW_NORMAL;
      SIZE size{};
      if (dc.SetFont(f) && dc.MeasureText(text, size)) {
        // The text is centred on the anchor, and its bottom edge rests at the level where the end
        // ticks begin, `w` above the bar.
        const int32_t cx = vx(x), bottom = vx(int64_t(y) - w);
        const int64_t textLeft = int64_t(cx) - size.cx / 2;
        textBox = RECT{SaturateCoordinate(textLeft), SaturateCoordinate(int64_t(bottom) - size.cy),
                       SaturateCoordinate(textLeft + size.cx), bottom};
        haveText = true;
        // The stored size is in screen pixels for HitTest and IsInsideRect. A printer's resolution
        // gives other sizes, so printing must not overwrite it.
        if (!dc.IsPrinting()) {
          textWidth = size.cx;
          textHeight = size.cy;
        }
      }
    }
  } else {
    textWidth = textHeight = 0;
  }
  auto drawBar = [&] {
    dc.Line({vx(left), vx(y)}, {vx(left + a), vx(y)});
    dc.Line({vx(left), vx(int64_t(y) - w)}, {vx(left), vx(int64_t(y) + w)});
    dc.Line({vx(left + a), vx(int64_t(y) - w)}, {vx(left + a), vx(int64_t(y) + w)});
  };
  auto drawText = [&] {
    if (!haveText) return;
    dc.SetTextColor(textColor);
    dc.DrawText(text, textBox, DT_NOPREFIX | DT_SINGLELINE | DT_BOTTOM | DT_CENTER);
  };
  if (transparent) {
    drawBar();
    drawText();
  } else {
    const int32_t hs = HandleHalfSize;
    // The background covers the bar, its ticks and a margin of HandleHalfSize, and is then widened
    // to take in the text. That is why the text is measured before anything is drawn.
    RECT bg{vx(left - w / 2 - hs), vx(int64_t(y) - w - hs), vx(left + a + w / 2 + hs), vx(int64_t(y) + w + hs)};
    if (haveText) {
      const int32_t hz = ToView(hs);
      bg.left = std::min(bg.left, SaturateCoordinate(int64_t(textBox.left) - hz));
      bg.right = std::max(bg.right, SaturateCoordinate(int64_t(textBox.right) + hz));
      bg.top = std::min(bg.top, textBox.top);
      bg.bottom = std::max(bg.bottom, textBox.bottom);
    }
    // The fill has to come first, since it would otherwise cover both the text and the bar.
    dc.FillSolidRect(bg, bkColor);
    drawText();
    drawBar();
  }
  dc.SetTextColor(oldColor);
  dc.SetFont(oldFont);
  dc.SetPen(oldPen);
}

bool ScalebarShape::HitTest(POINT p) const {
  int32_t a;
  if (!EffectiveLength(a)) return false;
  // The bar's position comes from files: the sums are taken in 64 bits and
  // saturated, so a bar at the ends of the range tests as lying there.
  const int64_t w = std::clamp(logpen.lopnWidth.x, 0, kPenWidthMax);
  const int64_t x = rect.left, y = rect.top, left = x - a / 2, hs = HandleHalfSize;
  auto box32 = [](int64_t l, int64_t t, int64_t r, int64_t b) {
    return RECT{SaturateCoordinate(l), SaturateCoordinate(t), SaturateCoordinate(r), SaturateCoordinate(b)};
  };
  // Until the shape has been drawn with text there is no stored size, and only the bar itself can
  // be hit.
  const bool textKnown = textWidth > 0 && textHeight > 0;
  RECT textBox{};
  if (textKnown) {
    // The stored size is in view pixels, so the inverse zoom is applied: a width of 40 at zoom 2:1
    // covers 20 image pixels.
    const int64_t tw = MulDiv(textWidth, ZoomDenominator(), ZoomNumerator());
    const int64_t th = MulDiv(textHeight, ZoomDenominator(), ZoomNumerator());
    textBox = box32(x - tw / 2, y - w - th, x - tw / 2 + tw, y - w);
  }
  // Without a background, only the strip along the bar and the text box respond; the space between
  // and around them does not.
  if (flags & kBarTransparent) {
    if (HitTestBounds(box32(left, y - w / 2, left + a, y + w / 2), p)) return true;
    return textKnown && HitTestBox(textBox, p);
  }
  // With a background the whole panel responds. Halving and doubling rounds an odd width down, so
  // w = 5 reaches 4 above and below the bar before the margin.
  RECT box = box32(left - w / 2 - hs, y - 2 * (w / 2) - hs, left + a + w / 2 + hs, y + 2 * (w / 2) + hs);
  if (textKnown) {
    box.left = std::min(box.left, SaturateCoordinate(int64_t(textBox.left) - hs));
    box.right = std::max(box.right, SaturateCoordinate(int64_t(textBox.right) + hs));
    box.top = std::min(box.top, textBox.top);
  }
  return HitTestBox(box, p);
}

// True only if the band encloses the bar and, when its size is known, the text too. With a
// background both are first grown by HandleHalfSize. The band may be dragged in any direction, so
// it is normalised.
bool ScalebarShape::IsInsideRect(const RECT& band) const {
  int32_t a;
  if (!EffectiveLength(a)) return false;
  const RECT s = NormalizedRect(band);
  const int32_t w = std::clamp(logpen.lopnWidth.x, 0, kPenWidthMax);
  const int32_t x = rect.left, y = rect.top, left = x - a / 2;
  const int32_t grow = flags & kBarTransparent ? 0 : HandleHalfSize;
  auto inside = [&](const RECT& r) { return r.left >= s.left && r.right <= s.right && r.top >= s.top && r.bottom <= s.bottom; };
  if (!inside(RECT{left - w / 2 - grow, y - 2 * (w / 2) - grow, left + a + w / 2 + grow, y + 2 * (w / 2) + grow}))
    return false;
  if (textWidth > 0 && textHeight > 0) {
    const int32_t tw = MulDiv(textWidth, ZoomDenominator(), ZoomNumerator());
    const int32_t th = MulDiv(textHeight, ZoomDenominator(), ZoomNumerator());
    if (!inside(RECT{x - tw / 2 - grow, y - w - th, x - tw / 2 + tw + grow, y - w})) return false;
  }
  return true;
}

std::unique_ptr<Shape> ScalebarShape::Clone() const {
  auto c = std::make_unique<ScalebarShape>();
  CopyBaseTo(*c);
  c->fontSize = fontSize;
  c->textColor = textColor;
  c->bkColor = bkColor;
  c->length = length;
  c->pixelLength = pixelLength;
  c->flags = flags;
  c->textWidth = textWidth;
  c->textHeight = textHeight;
  return c;
}

// These fields take 28 of the fixed 225 bytes in GetRecordSize; a new field changes that number
// and Read as well.
bool ScalebarShape::Write(RecordWriter& out, int32_t dx, int32_t dy) const {
  WriteCommon(out, dx, dy);
  out.I32(fontSize);
  out.U32(textColor);
  out.U32(bkColor);
  out.F64(length);
  out.I32(pixelLength);
  out.I32(flags);
  return true;
}

bool ScalebarShape::Read(RecordReader& in, int32_t version) {
  if (!ReadCommon(in, version)) return false;
  int32_t fs, pl, fl;
  uint32_t tc, bc;
  double len;
  if (!in.ReadI32(fs) || !in.ReadU32(tc) || !in.ReadU32(bc) || !in.ReadF64(len) || !in.ReadI32(pl) || !in.ReadI32(fl))
    return false;
  fontSize = std::clamp(fs, 4, 128);
  textColor = tc;
  bkColor = bc;
  // A NaN or infinite length becomes 0, which EffectiveLength treats as no bar in physical mode.
  length = std::isfinite(len) ? len : 0.0;
  pixelLength = pl;
  // Keeps the four defined flag bits, 1 + 2 + 4 + 8 = 15, and drops any others in the record.
  flags = fl & 0xF;
  label = kLabelNone;
  // The text size is not stored in the record; it stays unknown until the next draw measures it.
  textWidth = textHeight = 0;
  return true;
}

bool ScalebarShape::GetLength(double* out) const {
  const bool calibrated = Calibration() > kGeometryEpsilon && CurrentUnitFactor() > 0;
  // A bar set in pixels reports its length only while no calibration applies.
  if (pixelLength > 0) {
    if (calibrated) return false;
    *out = pixelLength;
    return true;
  }
  // Unit 0 is the pixel, so a physical bar reports its computed pixel length here, or 0 when it
  // has none.
  if (UnitTable.current == 0) {
    int32_t a = 0;
    *out = EffectiveLength(a) ? a : 0;
    return true;
  }
  if (!calibrated) return false;
  *out = CurrentUnitFactor() * length;
  return true;
}

bool ScalebarShape::FillPropertyRows(PropertyRows& rows) {
  if (rows.request & kRowsStyle) {
    rows.style.push_back(StyleRow{kRowPenWidth, logpen.lopnWidth.x, 2, 16, {}, {}});
    rows.style.push_back(StyleRow{kRowPenColor, int32_t(logpen.lopnColor), 255, 0, {}, {}});
    // The bounds 5 and 72, like 2 and 16 for the pen width, are the ones ApplyStyleRow clamps to;
    // keep the two in step.
    rows.style.push_back(StyleRow{kRowFontSize, fontSize, 5, 72, {}, {}});
    rows.style.push_back(StyleRow{kRowFontWeight, flags & kBarBold ? 1 : flags & kBarHeavy ? 2 : 0, 0, 2, {}, {}});
    rows.style.push_back(StyleRow{kRowTextColor, int32_t(textColor), 255, 0, {}, {}});
    rows.style.push_back(StyleRow{kRowTransparent, flags & kBarTransparent, 0, 0, {}, {}});
    rows.style.push_back(StyleRow{kRowBkColor, int32_t(bkColor), 0, 0, {}, {}});
    rows.style.push_back(StyleRow{kRowLength, 0, 0, 0, BarText(), {}});
  }
  if (rows.request & kRowsGeometry) AddGeometryPointRow(rows, LayerText("ids_layerdll_sheet7"), {rect.left, rect.top});
  return true;
}

// The point is kept inside the image, and left/right or top/bottom are set together so that `rect`
// stays a single point.
bool ScalebarShape::ApplyGeometryRow(int32_t index, const GeometryRow& row, int32_t coordinateId) {
  if (index != 0) return false;
  const POINT p = ClampToBounds(row.point, ImageBounds());
  MarkModified();
  if (coordinateId == kCoordX) rect.left = rect.right = p.x;
  else if (coordinateId == kCoordY) rect.top = rect.bottom = p.y;
  else rect = RECT{p.x, p.y, p.x, p.y};
  MarkModified();
  NotifyChanged(kNotifyGeometry);
  return true;
}

bool ScalebarShape::ApplyStyleRow(const StyleRow& row) {
  bool changed = false;
  switch (row.type) {
    case kRowTextColor:
      changed = COLORREF(row.value) != textColor;
      textColor = COLORREF(row.value);
      break;
    case kRowFontSize: {
      const int32_t v = std::clamp(row.value, 5, 72);
      changed = v != fontSize;
      fontSize = v;
      break;
    }
    case kRowBkColor:
      changed = COLORREF(row.value) != bkColor;
      bkColor = COLORREF(row.value);
      break;
    case kRowTransparent: {
      const int32_t v = row.value ? (flags | kBarTransparent) : (flags & ~kBarTransparent);
      changed = v != flags;
      flags = v;
      break;
    }
    case kRowFontWeight: {
      const int32_t bit = row.value == 1 ? kBarBold : row.value == 2 ? kBarHeavy : kBarNormal;
      // Clears all three weight bits before setting one, so that exactly one remains: flags 3
      // (transparent, normal) with value 1 become 1 | 4 = 5.
      const int32_t v = (flags & ~(kBarNormal | kBarBold | kBarHeavy)) | bit;
      changed = v != flags;
      flags = v;
      break;
    }
    default:
      if (row.type == kRowPenWidth) {
        StyleRow bounded = row;
        bounded.value = std::clamp(row.value, 2, 16);
        return ApplyPenRow(bounded);
      }
      return ApplyPenRow(row);
  }
  return EndStyleEdit(changed);
}

// The present mode picks the argument that counts, and the other is ignored; the mode itself
// cannot change here.
bool ScalebarShape::SetLengths(int32_t pixels, double metres) {
  const bool pixelMode = pixelLength > 0;
  if (pixelMode ? pixels == pixelLength : metres == length) return false;
  MarkModified();
  // At least 1, because a pixelLength of 0 would turn the bar into a physical one.
  if (pixelMode) pixelLength = std::max(1, pixels);
  else length = metres;
  NotifyChanged(kNotifyStyle);
  return true;
}
