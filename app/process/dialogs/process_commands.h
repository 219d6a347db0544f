#pragma once
// The Image and Process menu commands of an image view, stated without
// windows: their numbers, when each is enabled, what the view itself does
// for the commands that need no dialog (flips, quarter turns, grey, invert,
// crop) and under which label the step is recorded.
#include <cstdint>

#include "platform/win/dib.h"
#include "platform/win/win_types.h"

// Adjust.
inline constexpr int ID_PD_BRIGHTNESS_CONTRAST = 30889;
inline constexpr int ID_PD_ADJUST_COLOR = 30890;
inline constexpr int ID_PD_HMS = 30891;
inline constexpr int ID_PD_GAMMA = 30892;
inline constexpr int ID_PD_CURVE = 30884;
inline constexpr int ID_PD_AUTO_LEVEL = 30885;
inline constexpr int ID_PD_AUTO_CONTRAST = 30886;
inline constexpr int ID_PD_AUTO_CORRECTION = 30904;
// Image.
inline constexpr int ID_PD_GRAY = 30883;
inline constexpr int ID_PD_INVERT = 30895;
inline constexpr int ID_PD_COLOR_QUANTIZE = 30882;
inline constexpr int ID_PD_FILTER_COLOR = 30893;
inline constexpr int ID_PD_EXTRACT_COLOR = 30894;
inline constexpr int ID_PD_PSEUDO_COLOR = 30910;
inline constexpr int ID_PD_ROTATE_90 = 30896;
inline constexpr int ID_PD_ROTATE_180 = 30897;
inline constexpr int ID_PD_ROTATE_270 = 30898;
inline constexpr int ID_PD_ROTATE_ANY = 30899;
inline constexpr int ID_PD_FLIP_HORIZONTAL = 30900;
inline constexpr int ID_PD_FLIP_VERTICAL = 30901;
inline constexpr int ID_PD_CROP = 30902;
inline constexpr int ID_PD_SCALE = 30903;
// Process.
inline constexpr int ID_PD_FILTER = 30905;
inline constexpr int ID_PD_RANGE = 30906;
inline constexpr int ID_PD_BINARY = 30908;
inline constexpr int ID_PD_HISTOGRAM = 30954;
inline constexpr int ID_PD_LINE_PROFILE = 30916;
inline constexpr int ID_PD_SURFACE_PLOT = 30915;

// What the rules need to know of a view.
struct ProcessFacts {
  bool hasImage = false;
  int32_t kind = 0;          // 0 image, 1 live, 2 playback, 3 SER
  bool counting = false;     // a count engine or one of its windows is open
  int bitCount = 0;          // of the image (a core header's count for a 12-byte header)
  bool isColor = false;      // DibIsColor
  bool selectionShown = false;
};

// An image, not a SER view, nothing counting.
bool IsViewFreeForProcessing(const ProcessFacts& f);

// Whether a command of the family (or one of the analysis launchers) is
// enabled. False for numbers that are not this family's.
bool IsProcessCommandEnabled(int id, const ProcessFacts& f);
// Whether `id` belongs to the family the view handles (dialogs and engine
// calls alike).
bool IsProcessFamilyCommand(int id);

// Commands the view carries out itself with one engine call.
bool IsViewEngineCommand(int id);
// The label key of such a command ("ids_pddll_fliphorz", ...), or null.
const char* ViewCommandLabelKey(int id);
// Runs the engine call of a view command; nonzero when the image changed.
int RunViewEngineCommand(int id, PackedDib** image);
// Commands after which the picture's size may differ.
bool IsGeometryCommand(int id);

// The inclusive crop rectangle of a selection (floats in image pixels):
// each edge rounded as (int)(v + 0.5), then right and bottom lowered by 1.
// False when nothing is left: right not above left or bottom not above top
// after the lowering (a selection one pixel across crops nothing).
bool CropRectFromSelection(const float selection[4], RECT* out);
