/*
 * Moves the layer options between a settings key and a LayerDefaultsData. Two tables drive both
 * directions: kStyles lists the style fields stored per shape kind, and IntEntries lists the plain
 * integers with their limits, so a value added there is both loaded and saved. Text font and sheet
 * columns have their own code because their checks span signs, strings or whole arrays. The
 * process-wide load opens the key and keeps it in g_key, which the process-wide save reuses, so a
 * save before the load writes nothing.
 */
#include "app/layers/engine/layer_defaults.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "app/layers/engine/layer_document.h"
#include "app/layers/engine/shape.h"
#include "platform/registry/registry.h"
#include "platform/win/utf16.h"

namespace {

// Which fields of a kind's style the store keeps.
enum : uint32_t { kPenColor = 1, kPenStyle = 2, kPenWidth = 4, kBrush = 8, kLabel = 16 };

// One row per value-name prefix. The member pointer picks the style inside whichever
// LayerDefaultsData is passed, so the table itself holds no data. Pen colour is handled for each
// row, whatever its fields say.
struct StyleEntry {
  const char* prefix;
  ShapeStyleDefaults LayerDefaultsData::*style;
  int32_t kind;  // for the allowed label types
  uint32_t fields;
};

const StyleEntry kStyles[] = {
    {"POINT", &LayerDefaultsData::point, kKindPoint, kPenColor | kLabel},
    {"ANGLE", &LayerDefaultsData::angle, kKindAngle, kPenColor | kPenStyle | kPenWidth | kLabel},
    {"ARC", &LayerDefaultsData::arc, kKindArc, kPenColor | kPenStyle | kPenWidth | kLabel},
    {"ANNULUS", &LayerDefaultsData::annulus, kKindAnnulus, kPenColor | kPenStyle | kPenWidth | kBrush | kLabel},
    {"TWOCIRCLE", &LayerDefaultsData::twoCircle, kKindTwoCircles, kPenColor | kPenStyle | kPenWidth | kBrush | kLabel},
    {"PARALLEL", &LayerDefaultsData::parallel, kKindParallel, kPenColor | kPenStyle | kPenWidth | kLabel},
    {"PARALLEL4", &LayerDefaultsData::parallel4, kKindTwoParallels, kPenColor | kPenStyle | kPenWidth | kLabel},
    {"VERTICAL", &LayerDefaultsData::vertical, kKindVertical, kPenColor | kPenStyle | kPenWidth | kLabel},
    {"RECTANGLE", &LayerDefaultsData::rectangle, kKindRectangle, kPenColor | kPenStyle | kPenWidth | kBrush | kLabel},
    {"ELLIPSE", &LayerDefaultsData::ellipse, kKindEllipse, kPenColor | kPenStyle | kPenWidth | kBrush | kLabel},
    {"CIRCLE", &LayerDefaultsData::circle, kKindCircle, kPenColor | kPenStyle | kPenWidth | kBrush | kLabel},
    {"LINE", &LayerDefaultsData::line, kKindLine, kPenColor | kPenStyle | kPenWidth | kLabel},
    {"LINE3P", &LayerDefaultsData::line3p, kKindLine, kPenColor | kPenStyle | kPenWidth | kLabel},
    {"ARROW", &LayerDefaultsData::arrow, kKindArrow, kPenColor | kPenWidth},
    {"POLY", &LayerDefaultsData::poly, kKindPolygon, kPenColor | kPenStyle | kPenWidth | kBrush | kLabel},
    {"CURVE", &LayerDefaultsData::curve, kKindCurveDrag, kPenColor | kPenStyle | kPenWidth | kLabel},
    {"SCALEBAR", &LayerDefaultsData::scalebar, kKindScalebar, kPenColor | kPenWidth},
    {"TEXT", &LayerDefaultsData::text, kKindText, kPenColor | kPenStyle | kPenWidth | kBrush},
};

// A DWORD value with limits: out of range keeps the value (clamp = false) or
// is brought to the nearer limit (clamp = true).
struct IntEntry {
  std::string name;
  int32_t* field;
  int32_t lo, hi;
  bool clamp;
};

// The entries point into d, so they are valid while d lives and a change through them lands in it
// directly. The full-range limits let any 32-bit pattern through, which colours need because they
// are unsigned values viewed as signed.
std::vector<IntEntry> IntEntries(LayerDefaultsData& d) {
  constexpr int32_t kAny = INT32_MIN, kAll = INT32_MAX;
  std::vector<IntEntry> v = {
      {"POINT_len", &d.pointLen, kMarkerMin, kMarkerMax, true},
      {"LINE_arrow1", &d.lineArrow1, 0, 5, true},
      {"LINE_arrow2", &d.lineArrow2, 0, 5, true},
      {"LINE3P_arrow", &d.line3pArrow, 0, 2, true},
      {"ARROW_arrow", &d.arrowArrow, 0, 1, true},
      {"SCALEBAR_fontsize", &d.scalebarFontSize, 4, 128, true},
      {"SCALEBAR_color", reinterpret_cast<int32_t*>(&d.scalebarColor), kAny, kAll, false},
      {"SCALEBAR_bkcolor", reinterpret_cast<int32_t*>(&d.scalebarBkColor), kAny, kAll, false},
      {"SCALEBAR_bkmode", &d.scalebarBkMode, kAny, kAll, false},
      {"SCALEBAR_fnWeight", &d.scalebarFnWeight, 0, 2, true},
      {"TEXT_bPen", &d.textBPen, kAny, kAll, false},
      {"TEXT_color", reinterpret_cast<int32_t*>(&d.textColor), kAny, kAll, false},
      {"TEXT_format", &d.textFormat, 0, 2, false},
      {"AutoHilight", &d.autoHilight, kAny, kAll, false},
      {"Decimal", &d.decimal, 0, 6, true},
      {"ShowAllAngle", &d.showAllAngle, kAny, kAll, false},
      {"DrawSize_Unit", &d.drawSizeUnit, kAny, kAll, false},
      {"Label_FontSize", &d.labelFontSize, kLabelFontMin, kLabelFontMax, true},
      {"Label_Color", reinterpret_cast<int32_t*>(&d.labelColor), kAny, kAll, false},
      {"Label_Name", &d.labelName, kAny, kAll, false},
      {"Cursor", &d.cursor, 0, 2, true},
  };
  struct Aux {
    const char* prefix;
    AuxPenDefaults* pen;
  } aux[] = {{"PARALLEL", &d.parallelAux}, {"PARALLEL4", &d.parallel4Aux}, {"VERTICAL", &d.verticalAux}};
  // Each auxiliary pen uses the same four names behind its own prefix, for example
  // PARALLEL4_logpenx.lopnStyle. Style and width outside their limits are ignored, not clamped.
  for (const Aux& a : aux) {
    const std::string p = a.prefix;
    v.push_back({p + "_blogpenx", &a.pen->on, kAny, kAll, false});
    v.push_back({p + "_logpenx.lopnColor", reinterpret_cast<int32_t*>(&a.pen->logpen.lopnColor), kAny, kAll, false});
    v.push_back({p + "_logpenx.lopnStyle", reinterpret_cast<int32_t*>(&a.pen->logpen.lopnStyle), 0, 4, false});
    v.push_back({p + "_logpenx.lopnWidth.x", &a.pen->logpen.lopnWidth.x, 0, 8, false});
  }
  return v;
}

// A missing value leaves the field as it was. With limits 0 to 5, a stored 9 becomes 5 when the
// entry clamps and is ignored when it does not.
void ReadInt(const reg::Key& key, const IntEntry& e) {
  const std::optional<uint32_t> v = key.GetDword(e.name);
  if (!v) return;
  const int32_t x = int32_t(*v);
  if (x < e.lo || x > e.hi) {
    if (e.clamp) *e.field = std::clamp(x, e.lo, e.hi);
    return;
  }
  *e.field = x;
}

// The low byte alone is used, so 300 reads as 44 and is then brought to 11. The current label goes
// through the same limit and FixLabelType when nothing is stored, so the result suits the kind
// either way.
uint8_t ReadLabel(const reg::Key& key, const std::string& name, uint8_t current, int32_t kind) {
  const std::optional<uint32_t> v = key.GetDword(name);
  uint8_t b = v ? uint8_t(*v) : current;
  if (b > 11) b = 11;
  return FixLabelType(kind, b);
}

}  // namespace

std::string LayerDefaultsKeyPath(const std::string& company, const std::string& application) {
  return "SOFTWARE\\" + company + "\\" + application + "\\layerdll";
}

void LoadLayerDefaults(const reg::Key& key, LayerDefaultsData& d, int32_t dpi) {
  for (const StyleEntry& e : kStyles) {
    ShapeStyleDefaults& s = d.*(e.style);
    const std::string p = e.prefix;
    if (auto v = key.GetDword(p + "_logpen.lopnColor")) s.logpen.lopnColor = *v;
    // The comparisons here and for the width are unsigned, so a stored negative number looks huge
    // and is ignored as well.
    if (e.fields & kPenStyle)
      if (auto v = key.GetDword(p + "_logpen.lopnStyle"); v && *v <= 4) s.logpen.lopnStyle = *v;
    if (e.fields & kPenWidth)
      if (auto v = key.GetDword(p + "_logpen.lopnWidth.x"); v && *v <= 8) s.logpen.lopnWidth.x = int32_t(*v);
    if (e.fields & kBrush) {
      if (auto v = key.GetDword(p + "_bBrush")) s.bBrush = int32_t(*v);
      if (auto v = key.GetDword(p + "_logbrush.lbColor")) s.logbrush.lbColor = *v;
      // Style and hatch are not stored; they are set here so that a loaded brush is solid whatever
      // d held before.
      s.logbrush.lbStyle = BS_SOLID;
      s.logbrush.lbHatch = 0;
    }
    if (e.fields & kLabel) s.label = ReadLabel(key, p + "_label", s.label, e.kind);
  }
  for (const IntEntry& e : IntEntries(d)) ReadInt(key, e);
  // The text font.
  if (auto v = key.GetDword("TEXT_logfont.lfHeight")) {
    // The sign is kept and the limits apply to the size alone, because in a LOGFONT a negative
    // height means character height and a positive one cell height. The 64-bit type lets INT32_MIN
    // be negated without overflow.
    const int64_t h = int32_t(*v);
    const int64_t m = std::clamp<int64_t>(h < 0 ? -h : h, kTextFontMin, kTextFontMax);
    d.textLogfont.lfHeight = int32_t(h < 0 ? -m : m);
  }
  // Normal and bold are the two weights accepted; anything else keeps the current one.
  if (auto v = key.GetDword("TEXT_logfont.lfWeight"); v && (*v == 400 || *v == 700)) d.textLogfont.lfWeight = int32_t(*v);
  const auto italic = key.GetDword("TEXT_logfont.lfItalic");
  // Unlike the neighbouring values, a missing italic flag resets the field to 0.
  d.textLogfont.lfItalic = italic ? uint8_t(*italic != 0) : 0;
  if (auto face = key.GetString("TEXT_logfont.lfFaceName")) {
    const std::u16string w = WideFromUtf8(*face);
    // The face name field has room for 31 units and a terminator. A longer name is ignored, since
    // a cut one would name a different font.
    if (!w.empty() && w.size() <= 31) SetFixedText(d.textLogfont.lfFaceName, w);
  }
  // Measurement sheet columns.
  if (auto order = key.GetBinary("MeasureListOrder", 48)) {
    int32_t o[12];
    std::memcpy(o, order->data(), 48);
    // The order must be a permutation of 0 to 11 that starts with 0, 1. A stored 0, 1, 3, 2, 4 and
    // so on is taken; 0, 1, 1 fails at the repeated 1 and the whole order falls back to 0 to 11.
    // The range test comes before seen is indexed, so a bad number cannot reach outside it.
    bool ok = o[0] == 0 && o[1] == 1;
    bool seen[12] = {};
    for (int i = 0; ok && i < 12; ++i) {
      ok = o[i] >= 0 && o[i] < 12 && !seen[o[i]];
      if (ok) seen[o[i]] = true;
    }
    for (int i = 0; i < 12; ++i) d.columnOrder[i] = ok ? o[i] : i;
  }
  if (auto vis = key.GetBinary("MeasureListVisible", 48)) {
    int32_t v[12];
    std::memcpy(v, vis->data(), 48);
    for (int i = 0; i < 12; ++i) d.columnVisible[i] = v[i] ? 1 : 0;
  }
  // The first two columns cannot be hidden, whatever was stored or already in d.
  d.columnVisible[0] = d.columnVisible[1] = 1;
  if (auto w = key.GetBinary("MeasureListWidth", 48)) {
    int32_t v[12];
    std::memcpy(v, w->data(), 48);
    for (int i = 0; i < 12; ++i) d.columnWidth[i] = v[i];
  }
  // The limit is 320 pixels at 96 dpi, so 480 at 144 dpi. It is applied even when no widths were
  // stored. The inner max keeps the upper limit from falling below 16 at a tiny or zero dpi, which
  // std::clamp does not allow.
  const int32_t maxWidth = MulDiv(320, dpi, 96);
  for (int i = 0; i < 12; ++i) d.columnWidth[i] = std::clamp(d.columnWidth[i], 16, std::max(16, maxWidth));
}

bool SaveLayerDefaults(reg::Key& key, const LayerDefaultsData& dc) {
  // IntEntries needs writable fields, so it is given a copy and the caller's data stays const.
  LayerDefaultsData d = dc;
  bool ok = true;
  for (const StyleEntry& e : kStyles) {
    const ShapeStyleDefaults& s = d.*(e.style);
    const std::string p = e.prefix;
    // The results are joined with &=, which does not short-circuit: after a failed write the
    // remaining values are still attempted.
    ok &= key.SetDword(p + "_logpen.lopnColor", s.logpen.lopnColor);
    if (e.fields & kPenStyle) ok &= key.SetDword(p + "_logpen.lopnStyle", s.logpen.lopnStyle);
    if (e.fields & kPenWidth) ok &= key.SetDword(p + "_logpen.lopnWidth.x", uint32_t(s.logpen.lopnWidth.x));
    if (e.fields & kBrush) {
      ok &= key.SetDword(p + "_bBrush", uint32_t(s.bBrush));
      ok &= key.SetDword(p + "_logbrush.lbColor", s.logbrush.lbColor);
    }
    if (e.fields & kLabel) ok &= key.SetDword(p + "_label", s.label);
  }
  // The SCALEBAR row has no pen style field, so its style is written here as a fixed 0.
  ok &= key.SetDword("SCALEBAR_logpen.lopnStyle", 0);
  for (const IntEntry& e : IntEntries(d)) ok &= key.SetDword(e.name, uint32_t(*e.field));
  ok &= key.SetDword("TEXT_logfont.lfHeight", uint32_t(d.textLogfont.lfHeight));
  ok &= key.SetDword("TEXT_logfont.lfWeight", uint32_t(d.textLogfont.lfWeight));
  ok &= key.SetDword("TEXT_logfont.lfItalic", d.textLogfont.lfItalic);
  ok &= key.SetString("TEXT_logfont.lfFaceName", Utf8FromWide(FixedText(d.textLogfont.lfFaceName)));
  bool identity = true, allVisible = true;
  for (int i = 0; i < 12; ++i) {
    identity &= d.columnOrder[i] == i;
    allVisible &= d.columnVisible[i] != 0;
  }
  // The plain order and the all-visible state are stored as an absent value, which makes the
  // loader keep what d holds. The result of the deletion does not count towards ok.
  if (identity) key.DeleteValue("MeasureListOrder");
  else ok &= key.SetBinary("MeasureListOrder", d.columnOrder, 48);
  if (allVisible) key.DeleteValue("MeasureListVisible");
  else ok &= key.SetBinary("MeasureListVisible", d.columnVisible, 48);
  ok &= key.SetBinary("MeasureListWidth", d.columnWidth, 48);
  return ok;
}

namespace {
std::unique_ptr<reg::Key> g_key;
}  // namespace

void LoadLayerDefaults(const std::string& company, const std::string& application) {
  g_key = reg::Key::Create(LayerDefaultsKeyPath(company, application));
  // Set before the read so that a missing or overlong stored face leaves this one in place. The
  // face and the label font are set up even when the key could not be made.
  SetFixedText(LayerDefaults.textLogfont.lfFaceName, LayerDefaultFace);
  if (g_key) LoadLayerDefaults(*g_key, LayerDefaults, LayerScreenDpi);
  CreateLabelFont();
}

reg::Key* LayerDefaultsKey() { return g_key.get(); }

void SaveLayerDefaults() {
  if (g_key) SaveLayerDefaults(*g_key, LayerDefaults);
}

void RedrawAllLayerViews() {
  for (LayerDocument* d : AllLayerDocuments()) d->Repaint();
}

// Sets the back pointer and the label only. The shape is not put into the layer's list and no
// notice is sent; CLayer::AddShape does both.
void AttachShapeToLayer(Shape* shape, CLayer* layer) {
  if (!shape) return;
  shape->layer = layer;
  shape->label = FixLabelType(shape->GetKind(), shape->label);
}
