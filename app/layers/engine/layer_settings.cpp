/*
 * Keeps the layer library's process-wide metrics, style defaults, hooks and shared label font. The
 * label font is built from the default face, font size and screen DPI as they stand at that
 * moment, so CreateLabelFont has to run again after one of them changes. Texts and messages go
 * through hooks and fall back to fixed answers without them.
 */
#include "app/layers/engine/layer_settings.h"

#include "app/layers/engine/layer_canvas.h"
#include "app/layers/engine/record_io.h"

double HitTolerance = 3.2;
int32_t HandleHalfSize = 3;
int32_t LayerScreenDpi = 96;

// Scales from the 96 DPI values, not the current ones, so repeated calls do not add up: 192 DPI
// gives 6 and 6.4.
void SetLayerScreenDpi(int32_t dpi) {
  if (dpi <= 0) dpi = 96;
  LayerScreenDpi = dpi;
  HandleHalfSize = MulDiv(3, dpi, 96);
  HitTolerance = 3.2 * dpi / 96.0;
}

// Has to stay defined above LayerDefaults, whose initialiser reads it; objects in one file are
// initialised in order of definition.
std::u16string LayerDefaultFace = u"Sans";

namespace {
// Colours are COLORREF values with red in the low byte, so 0x0000ff is red.
ShapeStyleDefaults Style(COLORREF pen, int32_t width, int32_t brushOn, uint8_t label) {
  ShapeStyleDefaults s;
  s.logpen = LOGPEN{PS_SOLID, {width, 0}, pen};
  s.bBrush = brushOn;
  s.logbrush = LOGBRUSH{BS_SOLID, 0xc0c0c0, 0};
  s.label = label;
  return s;
}
LayerTextFn g_lookup;
LayerMessageFn g_message;
}  // namespace

LayerDefaultsData BuiltInLayerDefaults(int32_t dpi) {
  LayerDefaultsData d;
  d.point = Style(0xff3e00, 0, 0, 1);
  d.angle = Style(0x00ffff, 0, 0, 8);
  d.arc = Style(0x00ffd2, 0, 0, 2);
  d.annulus = Style(0x00c0c0, 0, 0, 7);
  d.twoCircle = Style(0x00c027, 0, 0, 4);
  d.parallel = Style(0xc000ff, 0, 0, 4);
  d.parallel4 = Style(0x800080, 0, 0, 4);
  d.vertical = Style(0x008000, 0, 0, 2);
  d.rectangle = Style(0x805000, 0, 0, 9);
  d.ellipse = Style(0x0042ff, 0, 0, 5);
  d.circle = Style(0x00c0c0, 0, 0, 7);
  d.line = Style(0x0000ff, 0, 0, 2);
  d.line3p = Style(0x0000ff, 0, 0, 2);
  d.arrow = Style(0x0000ff, 0, 0, 11);
  d.poly = Style(0x508000, 0, 0, 9);
  d.curve = Style(0x508000, 0, 0, 2);
  d.scalebar = Style(0x0000ff, 8, 0, 0);
  d.text = Style(0x800000, 0, 0, 0);
  d.parallelAux.logpen = LOGPEN{PS_DOT, {0, 0}, 0xc000ff};
  d.parallel4Aux.logpen = LOGPEN{PS_DOT, {0, 0}, 0x800080};
  d.verticalAux.logpen = LOGPEN{PS_DOT, {0, 0}, 0x008000};
  d.textLogfont = LOGFONTW{};
  // A negative height asks for character height rather than cell height; unlike the column widths,
  // it is not scaled by dpi.
  d.textLogfont.lfHeight = -16;
  d.textLogfont.lfWeight = FW_NORMAL;
  d.textLogfont.lfCharSet = 1;  // DEFAULT_CHARSET
  SetFixedText(d.textLogfont.lfFaceName, LayerDefaultFace);
  for (int i = 0; i < 12; ++i) d.columnWidth[i] = MulDiv(d.columnWidth[i], dpi, 96);
  return d;
}

// Built once at start-up: a later change of LayerDefaultFace does not reach the text face stored
// here.
LayerDefaultsData LayerDefaults = BuiltInLayerDefaults();

void SetLayerTextLookup(LayerTextFn lookup) { g_lookup = std::move(lookup); }

std::string LayerText(const char* key) {
  if (g_lookup) return g_lookup(key);
  return key;
}

std::string NumberedCaption(const char* key, int32_t n) {
  // The number goes in by hand, not through printf: a translation whose
  // codes ask for other arguments cannot make it read what is not there.
  std::string f = LayerText(key);
  // Only the first "%d" is replaced: "P%d" with 3 gives "P3", while "P" gives "P 3".
  const size_t at = f.find("%d");
  if (at == std::string::npos) return f + " " + std::to_string(n);
  return f.replace(at, 2, std::to_string(n));
}

void SetLayerMessageHook(LayerMessageFn hook) { g_message = std::move(hook); }

bool LayerMessage(const char* key, LayerMessageKind kind) {
  if (g_message) return g_message(key, kind);
  return true;
}

namespace {
CanvasFont g_labelFont;
bool g_labelFontReady = false;
}  // namespace

const CanvasFont* LayerLabelFont() { return g_labelFontReady ? &g_labelFont : nullptr; }

void CreateLabelFont() {
  g_labelFont = CanvasFont{};
  g_labelFont.face = LayerDefaultFace;
  // Points to pixels: size 15 at 96 DPI gives 15 x 96 / 72 = 20, stored as -20.
  g_labelFont.height = -MulDiv(LayerDefaults.labelFontSize, LayerScreenDpi, 72);
  g_labelFont.weight = FW_NORMAL;
  g_labelFontReady = true;
}
