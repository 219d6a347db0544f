#pragma once
// The layer library's process-wide settings: the metrics set at start-up,
// the default style of every shape kind, the general layer options, and the
// hooks through which the library reaches translated texts and message
// boxes without a window of its own. Loaded from and saved to the
// "layerdll" key (layer_defaults.h).
//
// UI thread only.
#include <cstdint>
#include <functional>
#include <string>

#include "app/layers/engine/gdi_types.h"

// Hit tolerance in screen pixels (3.2 at 96 DPI) and the half side of a
// selection handle (3 at 96 DPI); set by SetLayerScreenDpi.
extern double HitTolerance;
extern int32_t HandleHalfSize;
// The screen's pixels per inch the two above were made for.
extern int32_t LayerScreenDpi;
void SetLayerScreenDpi(int32_t dpi);

// Default style of one shape kind (the registry values prefix_...).
struct ShapeStyleDefaults {
  LOGPEN logpen{PS_SOLID, {0, 0}, 0};
  int32_t bBrush = 0;
  LOGBRUSH logbrush{BS_SOLID, 0xc0c0c0, 0};
  uint8_t label = 0;
};

// Construction-line pen of the two-line shapes (prefix_blogpenx, _logpenx).
struct AuxPenDefaults {
  int32_t on = 1;
  LOGPEN logpen{PS_DOT, {0, 0}, 0};
};

struct LayerDefaultsData {
  ShapeStyleDefaults point, angle, arc, annulus, twoCircle, parallel, parallel4, vertical, rectangle, ellipse,
      circle, line, line3p, arrow, poly, curve, scalebar, text;
  int32_t pointLen = 8;  // POINT_len, marker size 2..16
  AuxPenDefaults parallelAux, parallel4Aux, verticalAux;
  int32_t lineArrow1 = 0, lineArrow2 = 0;  // 0..5
  int32_t line3pArrow = 0;                 // 0..2
  int32_t arrowArrow = 0;                  // 0..1
  // Scale bar.
  int32_t scalebarFontSize = 16;  // 4..128
  COLORREF scalebarColor = 0x0000ff;
  COLORREF scalebarBkColor = 0xffffff;
  int32_t scalebarBkMode = 1;
  int32_t scalebarFnWeight = 0;  // 0..2
  // Text.
  int32_t textBPen = 0;
  LOGFONTW textLogfont{};
  COLORREF textColor = 0x0000ff;
  int32_t textFormat = 1;  // 0..2
  // General options.
  int32_t autoHilight = 1;
  int32_t decimal = 2;  // 0..6
  int32_t showAllAngle = 0;
  int32_t drawSizeUnit = 1;
  int32_t labelFontSize = 15;  // 5..72
  COLORREF labelColor = 0x0000ff;
  int32_t labelName = 1;
  int32_t cursor = 0;  // 0..2
  // Measurement sheet columns.
  int32_t columnOrder[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  int32_t columnVisible[12] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  int32_t columnWidth[12] = {64, 128, 128, 96, 96, 96, 64, 128, 128, 96, 96, 96};
};

// The built-in defaults (face name: the default face, widths at `dpi`).
LayerDefaultsData BuiltInLayerDefaults(int32_t dpi = 96);

// The process-wide defaults and options.
extern LayerDefaultsData LayerDefaults;

// The default face of new fonts (labels, scale bars, texts); set at start-up
// from the system's user-interface font.
extern std::u16string LayerDefaultFace;

// Limits of the text font height (points, magnitude) and the label font.
inline constexpr int32_t kTextFontMin = 4, kTextFontMax = 128;
inline constexpr int32_t kLabelFontMin = 5, kLabelFontMax = 72;
inline constexpr int32_t kPenWidthMax = 64;  // wider record values are refused
inline constexpr int32_t kMarkerMin = 2, kMarkerMax = 16;

// The shared label font of the views (CreateLabelFont); height in screen
// pixels from Label_FontSize.
struct CanvasFont;
const CanvasFont* LayerLabelFont();
void CreateLabelFont();

// Translated text of a key (UTF-8); the application installs the
// translation library's lookup. Without one the key itself comes back (tests).
using LayerTextFn = std::function<std::string(const char* key)>;
void SetLayerTextLookup(LayerTextFn lookup);
std::string LayerText(const char* key);
// The caption of a numbered point: the translated format with its "%d"
// replaced by n (a format without one gets the number appended).
std::string NumberedCaption(const char* key, int32_t n);

// Message boxes of the layer library (the window side installs them).
enum class LayerMessageKind { kError, kQuestion };
// Returns true for OK/Yes.
using LayerMessageFn = std::function<bool(const char* key, LayerMessageKind kind)>;
void SetLayerMessageHook(LayerMessageFn hook);
// Without a hook errors are dropped and questions answered Yes.
bool LayerMessage(const char* key, LayerMessageKind kind);
