#pragma once
// The count engine: turns one 24-bit image into counted objects. It segments
// the image into an object mask (watershed, Otsu dark or bright, RGB or HSV
// channel ranges, or a colour-cube selection), traces the mask's contours,
// keeps those inside the area and perimeter limits, measures them and draws
// them onto a copy of the image. Merged objects are cut apart along split
// lines in undoable steps.
//
// Coordinates are pixels with y in stored row order (row 0 is the first
// stored row, the bottom of a bottom-up image); the engine never flips rows.
// The one exception is CountSampleColor, whose y counts from the top of the
// displayed picture.
//
// Every operation keeps the engine as it was when it fails (OpenCV error, no
// memory, bad arguments): image results come back null, previews write
// nothing. A null engine makes every operation do nothing.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/win/dib.h"

// The largest single-precision value: the bound of a filter that is off.
inline constexpr double kCountNoLimit = 3.4028234663852886e38;

// Channel slots: slot 1 is image channel red (value for HSV), slot 2 green
// (saturation), slot 3 blue (hue); index 0..2 of the arrays below is slot
// 1..3. For the colour cube the slots hold the picked colour's red, green and
// blue.
struct CountParams {
  int32_t channelValue[3];   // range low level 0..255; colour cube: picked colour
  int32_t channelExtent[3];  // range high minus low; colour cube: tolerance
  int32_t outlineStyle;      // 0 one-pixel outline, 1 filled, 2 nothing drawn
  int32_t withHoles;         // inner contours count as objects of their own
  int32_t approximation;     // 0 none, 1 circle, 2 ellipse
  int32_t cubeCommand;       // 0 none, 1 add, -1 remove, 2 re-render, 3 commit, 4 revert
  int32_t outlineColor[3];   // blue, green, red
  int32_t highlightColor[3];  // blue, green, red of previews
  double areaMax, areaMin;            // accepted when areaMin < area < areaMax
  double perimeterMax, perimeterMin;  // accepted when min < perimeter < max
};
static_assert(sizeof(CountParams) == 96, "sixteen int32 then four doubles");
static_assert(offsetof(CountParams, areaMax) == 64);

struct CountObjectRecord {
  float centerX, centerY;  // pixels, y in stored row order
  float radius1, radius2;  // circle radius twice, or the ellipse box's half width and height
  double area;             // pixels squared
  double perimeter;        // pixels
  int32_t number;          // 1-based, in contour order
};

struct ColorCubeEntry {
  int32_t mode;     // +1 add, -1 remove
  int32_t low[3];   // slot order
  int32_t high[3];  // slot order
};

// Label and filter settings of a count (the count options dialog fills it).
struct CountLabelOptions {
  int32_t labelMethod = 0;  // 0 inverted text, 1 text in labelColor, 2 none
  int32_t labelType = 0;    // 0 number, 1 area, 2 perimeter
  uint32_t labelColor = 0x0000FF;  // COLORREF 0x00BBGGRR
  int32_t areaFilter = 0;
  double areaMin = 0, areaMax = kCountNoLimit;  // pixels squared
  std::string areaMinText, areaMaxText;         // as typed, in the unit of that time
  int32_t perimeterFilter = 0;
  double perimeterMin = 0, perimeterMax = kCountNoLimit;  // pixels
  std::string perimeterMinText, perimeterMaxText;
};

// The filter bounds of `params` from the label options: with a filter on, its
// two limits in increasing order; off, 0 and kCountNoLimit.
void CountApplyLimits(const CountLabelOptions& options, CountParams* params);

struct CountEngine;

// A new engine over a copy of a 24-bit image, or null (another depth, no
// memory, an OpenCV failure). Methods 0 to 2 segment at once.
CountEngine* CountCreate(const PackedDib* image, int32_t method);
// Releases the engine and everything it holds; null is fine.
void CountDestroy(CountEngine* engine);
// The method fixed at creation, or -1 for a null engine.
int32_t CountMethod(const CountEngine* engine);

// Operations that return an image give a new 24-bit block (free with free())
// with zero resolution fields, or null; the caller copies the source's
// resolution into it.
PackedDib* CountApplyOptions(CountEngine* engine, const CountParams* params);
// The accepted objects of the last render: 0 and *out untouched when there
// are none, else a new block (free with free()) in *out and the count.
int32_t CountGetResults(CountObjectRecord** out, const CountEngine* engine);

// A points array holds n (x, y) pairs of int32.
PackedDib* CountSplitObjects(CountEngine* engine, const int32_t* points, int32_t n);
// Removes the stored split lines named by their indices as stored before the
// call. Null, and nothing changed, when nothing was ever split or any index
// names no stored line.
PackedDib* CountRemoveSplitLines(CountEngine* engine, const uint32_t* indices, int32_t n);
// Sets how many stored split lines, from the first, are in force.
PackedDib* CountSetSplitLineCount(CountEngine* engine, int32_t n);
PackedDib* CountShowSplitLines(CountEngine* engine, int32_t show);
// Split-line bookkeeping, for the view's undo steps and for tests.
int32_t CountStoredSplitLines(const CountEngine* engine);
int32_t CountAppliedSplitLines(const CountEngine* engine);
int32_t CountCubeEntries(const CountEngine* engine);

// Previews write into the rows of `display`, a 24-bit image of the engine's
// size (anything else is left alone).
void CountPreviewRanges(CountEngine* engine, const CountParams* params, PackedDib* display);
void CountPreviewColor(CountEngine* engine, const CountParams* params, PackedDib* display);

// Histograms: out[0..255] slot 1 (red or value), [256..511] slot 2, [512..767]
// slot 3; modes[k] the lowest most frequent level of each.
void CountGetHistogramRGB(const CountEngine* engine, float out[768], int32_t modes[3]);
void CountGetHistogramHSV(const CountEngine* engine, float out[768], int32_t modes[3]);
// Mean of the (2r+1)^2 window around (x, y) (y from the top of the picture),
// clamped to the image, into the three slots; -1 each when empty.
void CountSampleColor(const CountEngine* engine, int32_t x, int32_t y, int32_t r, int32_t* slot1, int32_t* slot2,
                      int32_t* slot3);

// Draws a black one-pixel line between two points (stored row order) into a
// 24-bit image's rows.
void DibDrawSplitLine(PackedDib* image, const int32_t points[4]);
