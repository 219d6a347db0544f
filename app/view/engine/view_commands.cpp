/*
 * Decides from plain facts what the image view's commands may do, with no state of its own.
 * EditCommandTarget names the object an edit command acts on, and a command counts as enabled when
 * that is not kNothing. The layer and file rules build on InShapeMode, ViewCommandPath and
 * ContainingFolder, while PictureCopyRect and the count rule stand alone. Unknown command ids come
 * out as disabled.
 */
#include "app/view/engine/view_commands.h"

#include <algorithm>
#include <cmath>

namespace {
bool ImageKind(int32_t kind) { return kind == 0 || kind == 3; }
bool LiveKind(int32_t kind) { return kind == 1 || kind == 2; }
}  // namespace

bool InShapeMode(const ViewCommandFacts& f) { return !f.astronomy && f.currentLayer != -1; }

EditTarget EditCommandTarget(int id, const ViewCommandFacts& f) {
  const bool shapes = InShapeMode(f);
  switch (id) {
    case ID_EDIT_CUT:
      return shapes && f.selectedShapes > 0 ? EditTarget::kShapes : EditTarget::kNothing;
    case ID_EDIT_PASTE:
      return shapes && f.clipboardHasShapes ? EditTarget::kShapes : EditTarget::kNothing;
    case ID_EDIT_COPY:
      // The layers take precedence: with a current layer only shapes are
      // copied, even when none is selected.
      if (shapes) return f.selectedShapes > 0 ? EditTarget::kShapes : EditTarget::kNothing;
      if (LiveKind(f.kind)) return f.liveCanGrab ? EditTarget::kPicture : EditTarget::kNothing;
      return ImageKind(f.kind) && f.hasImage && !f.counting ? EditTarget::kPicture : EditTarget::kNothing;
    case ID_EDIT_DELETE:
      // In a SER view Delete means the frame even when shapes are selected, and a file with a
      // single frame offers nothing.
      if (f.kind == 3) return f.serOpen && f.serFrames >= 2 ? EditTarget::kSerFrame : EditTarget::kNothing;
      return shapes && f.selectedShapes > 0 ? EditTarget::kShapes : EditTarget::kNothing;
    default:
      return EditTarget::kNothing;
  }
}

std::string ViewCommandPath(const ViewCommandFacts& f) {
  if (ImageKind(f.kind)) return f.path;
  if (LiveKind(f.kind)) return f.videoPath;
  return std::string();
}

std::string ContainingFolder(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::string();
  // "/a/b.png" gives "/a" and "b.png" gives an empty string; "/b.png" needs the special case, as
  // cutting at position 0 would lose the root.
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

bool IsLayerCommandEnabled(int id, const ViewCommandFacts& f) {
  switch (id) {
    case ID_ZORDER_TOP:
    case ID_ZORDER_BOTTOM:
    case ID_ZORDER_UP:
    case ID_ZORDER_DOWN:
      return InShapeMode(f) && f.selectedShapes == 1;
    case ID_EXPORT_IMAGE:
    case ID_EXPORT_SPREADSHEET:
      // Exports count the shapes of all layers, so unlike the z-order commands they need no
      // current layer.
      return !f.astronomy && f.totalShapes > 0 && !f.fullScreen;
    case ID_COPY_FULL_PATH:
      return !ViewCommandPath(f).empty();
    case ID_FILE_PROPERTIES:
      if (ImageKind(f.kind)) return f.hasFile && !f.path.empty();
      return LiveKind(f.kind) && !f.videoPath.empty();
    case ID_BROWSE_FOLDER:
      // The browser shows picture files: a live view's video is not offered.
      return ImageKind(f.kind) && !ContainingFolder(f.path).empty();
    case ID_OPEN_FOLDER:
      if (ImageKind(f.kind)) return !ContainingFolder(f.path).empty();
      return LiveKind(f.kind) && !ContainingFolder(f.videoPath).empty();
    default:
      return false;
  }
}

PictureRect PictureCopyRect(bool selectionShown, const float selection[4], int32_t width, int32_t height) {
  PictureRect r;
  if (width <= 0 || height <= 0) return r;
  if (!selectionShown || !selection) {
    r.width = width;
    r.height = height;
    return r;
  }
  auto edge = [](float v, int32_t limit) {
    const double rounded = std::trunc(double(v) + 0.5);
    if (!(rounded > 0)) return 0;  // also NaN
    // The limit is applied before the cast, so a huge value cannot overflow int32_t.
    return rounded >= limit ? limit : int32_t(rounded);
  };
  int32_t left = edge(selection[0], width), right = edge(selection[2], width);
  int32_t top = edge(selection[1], height), bottom = edge(selection[3], height);
  // A selection dragged backwards arrives with its edges reversed: x from 20.6 to 10.4 rounds to
  // 21 and 10, and the swap gives left 10, width 11.
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  // A selection that rounds to no pixels, such as 1.2 to 1.4, yields an empty rectangle, not the
  // whole picture.
  if (right == left || bottom == top) return r;
  r.left = left;
  r.top = top;
  r.width = right - left;
  r.height = bottom - top;
  return r;
}

bool IsCountMethodCommandEnabled(int id, const CountCommandFacts& f) {
  // The numbers set below must match CountCommandFacts::method, since they are compared with the
  // method of the shown result.
  int32_t method = -1;
  switch (id) {
    case ID_COUNT_WATERSHED: method = 0; break;
    case ID_COUNT_OTSU_DARK: method = 1; break;
    case ID_COUNT_OTSU_BRIGHT: method = 2; break;
    case ID_COUNT_RGB_HISTOGRAM: method = 3; break;
    case ID_COUNT_HSV_HISTOGRAM: method = 4; break;
    case ID_COUNT_COLOUR_CUBE: method = 5; break;
    default: return false;
  }
  // Without a result the answer is the same for each of the six methods.
  if (!f.result) return !f.counting && f.countable;
  if (f.method != method) return false;
  // A re-opened dialog is on the screen already.
  if (method == 3 || method == 4) return !f.histogramOpen;
  if (method == 5) return !f.colourCubeOpen;
  return true;
}
