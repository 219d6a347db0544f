/*
 * Decides which picture commands a view may run and carries out those that need no dialog. Two
 * tables drive it: one lists the commands of the family, the other the single-call commands with
 * their label keys and whether they can change the picture's size. The enabling rules work on a
 * plain snapshot of the view, and RunViewEngineCommand maps a command number to its engine call.
 */
#include "app/process/dialogs/process_commands.h"

#include <algorithm>
#include <iterator>

#include "app/process/engine/dib_basic.h"
#include "app/process/engine/dib_rotate.h"

namespace {

// The histogram and surface plot commands are not listed here; IsProcessCommandEnabled answers for
// them before it asks for membership.
constexpr int kFamily[] = {
    ID_PD_ADJUST_COLOR,   ID_PD_HMS,           ID_PD_AUTO_CONTRAST, ID_PD_AUTO_LEVEL,      ID_PD_BRIGHTNESS_CONTRAST,
    ID_PD_GAMMA,          ID_PD_CURVE,         ID_PD_BINARY,        ID_PD_RANGE,           ID_PD_FILTER_COLOR,
    ID_PD_EXTRACT_COLOR,  ID_PD_FILTER,        ID_PD_PSEUDO_COLOR,  ID_PD_COLOR_QUANTIZE,  ID_PD_ROTATE_ANY,
    ID_PD_SCALE,          ID_PD_FLIP_HORIZONTAL, ID_PD_FLIP_VERTICAL, ID_PD_GRAY,          ID_PD_INVERT,
    ID_PD_ROTATE_90,      ID_PD_ROTATE_180,    ID_PD_ROTATE_270,    ID_PD_CROP};

struct ViewCommand {
  int id;
  const char* label;
  bool geometry;
};
// A row here makes a command a view engine command, so it also needs a case in
// RunViewEngineCommand, or running it returns 0. Crop has no row because it needs a rectangle as
// well as the image.
constexpr ViewCommand kViewCommands[] = {
    {ID_PD_FLIP_HORIZONTAL, "ids_pddll_fliphorz", false}, {ID_PD_FLIP_VERTICAL, "ids_pddll_flipvert", false},
    {ID_PD_GRAY, "ids_pddll_gray", false},                {ID_PD_INVERT, "ids_pddll_invert", false},
    {ID_PD_ROTATE_90, "ids_pddll_90", true},              {ID_PD_ROTATE_180, "ids_pddll_180", true},
    {ID_PD_ROTATE_270, "ids_pddll_270", true},
};

const ViewCommand* FindViewCommand(int id) {
  for (const ViewCommand& c : kViewCommands)
    if (c.id == id) return &c;
  return nullptr;
}

}  // namespace

bool IsViewFreeForProcessing(const ProcessFacts& f) { return f.hasImage && f.kind != 3 && !f.counting; }

bool IsProcessFamilyCommand(int id) { return std::find(std::begin(kFamily), std::end(kFamily), id) != std::end(kFamily); }

bool IsProcessCommandEnabled(int id, const ProcessFacts& f) {
  // Decided before the family test, which would refuse these two. They also stay available for
  // kind 3, unlike the commands below.
  switch (id) {
    case ID_PD_HISTOGRAM:
    case ID_PD_SURFACE_PLOT:
      // They read the picture only, but a count result's picture belongs
      // to its engine and its windows while they are open.
      return f.hasImage && !f.counting;
    default:
      break;
  }
  if (!IsProcessFamilyCommand(id) || !IsViewFreeForProcessing(f)) return false;
  // Reached only for a family command on a free view; what remains are demands on the picture or
  // the selection.
  switch (id) {
    case ID_PD_CROP: return f.selectionShown;
    case ID_PD_FILTER: return f.bitCount == 8 || f.bitCount == 24;
    case ID_PD_GRAY: return f.isColor;
    case ID_PD_PSEUDO_COLOR: return !f.isColor;
    default: return true;
  }
}

bool IsViewEngineCommand(int id) { return FindViewCommand(id) != nullptr; }

const char* ViewCommandLabelKey(int id) {
  // Crop is labelled here by hand because the table does not hold it.
  if (id == ID_PD_CROP) return "ids_pddll_crop";
  const ViewCommand* c = FindViewCommand(id);
  return c ? c->label : nullptr;
}

bool IsGeometryCommand(int id) {
  // These three change the size but are not in the table, so its geometry flag cannot answer for
  // them.
  if (id == ID_PD_CROP || id == ID_PD_ROTATE_ANY || id == ID_PD_SCALE) return true;
  const ViewCommand* c = FindViewCommand(id);
  return c && c->geometry;
}

int RunViewEngineCommand(int id, PackedDib** image) {
  if (!image || !*image) return 0;
  // The flips and invert work on the block in place. Grey and the rotations get the slot itself
  // and may replace the block, so callers must read *image again afterwards.
  switch (id) {
    case ID_PD_FLIP_HORIZONTAL: return DibFlipHorizontal(*image);
    case ID_PD_FLIP_VERTICAL: return DibFlipVertical(*image);
    case ID_PD_GRAY: return DibToGray(image);
    case ID_PD_INVERT: return DibInvert(*image);
    case ID_PD_ROTATE_90: return DibRotate(image, 90.0f, 3);
    case ID_PD_ROTATE_180: return DibRotate(image, 180.0f, 3);
    case ID_PD_ROTATE_270: return DibRotate(image, 270.0f, 3);
    default: return 0;
  }
}

bool CropRectFromSelection(const float selection[4], RECT* out) {
  if (!selection || !out) return false;
  RECT r;
  // A selection from 10.4 to 20.6 rounds to 10 and 21, and lowering the far edge gives the
  // inclusive span 10..20. From 10 to 11 both edges become 10, which is refused below, and `out`
  // stays untouched.
  r.left = static_cast<int32_t>(selection[0] + 0.5f);
  r.top = static_cast<int32_t>(selection[1] + 0.5f);
  r.right = static_cast<int32_t>(selection[2] + 0.5f) - 1;
  r.bottom = static_cast<int32_t>(selection[3] + 0.5f) - 1;
  // As an exclusive rectangle after the lowering: a selection that rounds
  // to one pixel across leaves nothing.
  if (r.right <= r.left || r.bottom <= r.top) return false;
  *out = r;
  return true;
}
