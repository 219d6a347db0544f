#pragma once
// Rules of the image view's Edit commands and of its measurement-layer
// commands (z order, exports, file paths) stated without windows: what a
// command acts on, when it is enabled, which part of a picture Copy takes.
// The view gathers the facts; the rules decide.
#include <cstdint>
#include <string>

#include "platform/win/win_types.h"

// Edit commands (the menu's numbers).
inline constexpr int ID_EDIT_CUT = 57635;
inline constexpr int ID_EDIT_COPY = 57634;
inline constexpr int ID_EDIT_PASTE = 57637;
inline constexpr int ID_EDIT_DELETE = 57632;
// Measurement and layer commands.
inline constexpr int ID_ZORDER_TOP = 30950;
inline constexpr int ID_ZORDER_BOTTOM = 30951;
inline constexpr int ID_ZORDER_UP = 30952;
inline constexpr int ID_ZORDER_DOWN = 30953;
inline constexpr int ID_EXPORT_IMAGE = 31108;
inline constexpr int ID_EXPORT_SPREADSHEET = 31109;
inline constexpr int ID_COPY_FULL_PATH = 31098;
inline constexpr int ID_BROWSE_FOLDER = 31099;
inline constexpr int ID_OPEN_FOLDER = 31100;
inline constexpr int ID_FILE_PROPERTIES = 31190;

// What the view knows when it decides.
struct ViewCommandFacts {
  bool astronomy = false;
  int32_t kind = 0;             // 0 image, 1 live, 2 playback, 3 SER
  bool hasImage = false;
  // Layers: the current layer index (-1 none), selected shapes, shapes in
  // all layers, and whether the clipboard offers shapes.
  int32_t currentLayer = -1;
  int32_t selectedShapes = 0;
  int32_t totalShapes = 0;
  bool clipboardHasShapes = false;
  // SER views: the file is open and its frame count.
  bool serOpen = false;
  int32_t serFrames = 0;
  // Live views: a capture session can hand out a frame now.
  bool liveCanGrab = false;
  // Files: the image's path (kinds 0 and 3), whether it has a file, and a
  // live frame's video-file path (other sources have none).
  std::string path;
  bool hasFile = false;
  std::string videoPath;
  bool fullScreen = false;
  // A count engine or one of its windows holds the picture.
  bool counting = false;
};

// Edit commands act on the selected shapes in shape mode: microscopy and a
// current layer.
bool InShapeMode(const ViewCommandFacts& f);

enum class EditTarget { kNothing, kShapes, kPicture, kSerFrame };
// What Cut, Copy, Paste or Delete would act on (kNothing when disabled).
EditTarget EditCommandTarget(int id, const ViewCommandFacts& f);
inline bool IsEditCommandEnabled(int id, const ViewCommandFacts& f) {
  return EditCommandTarget(id, f) != EditTarget::kNothing;
}

// The z-order, export and file-path commands' enable rules.
bool IsLayerCommandEnabled(int id, const ViewCommandFacts& f);

// The path the file-path commands use: the image's for kinds 0 and 3, the
// video file's for live frames.
std::string ViewCommandPath(const ViewCommandFacts& f);
// The folder of a path (empty when it has none).
std::string ContainingFolder(const std::string& path);

// The rectangle Copy takes of a picture of width x height: the shown
// selection with each edge rounded as (value + 0.5) truncated, else the
// whole picture; always within the picture. Width or height 0: nothing.
struct PictureRect {
  int32_t left = 0, top = 0, width = 0, height = 0;
};
PictureRect PictureCopyRect(bool selectionShown, const float selection[4], int32_t width, int32_t height);

// The counting commands that start or re-open a method (the menu's numbers).
inline constexpr int ID_COUNT_WATERSHED = 30256;
inline constexpr int ID_COUNT_OTSU_DARK = 30257;
inline constexpr int ID_COUNT_OTSU_BRIGHT = 30258;
inline constexpr int ID_COUNT_RGB_HISTOGRAM = 30255;
inline constexpr int ID_COUNT_HSV_HISTOGRAM = 30254;
inline constexpr int ID_COUNT_COLOUR_CUBE = 30262;

// What the view knows of its count when it decides.
struct CountCommandFacts {
  // The view shows a count result (it holds a count engine) and by which
  // method: 0 watershed, 1 and 2 Otsu, 3 RGB and 4 HSV ranges, 5 colour cube.
  bool result = false;
  int32_t method = -1;
  bool histogramOpen = false;
  bool colourCubeOpen = false;
  // A count engine or any counting window holds the picture.
  bool counting = false;
  // The picture has 24 bits a pixel and the view is not a SER file.
  bool countable = false;
};

// The method commands' enable rule: a count result offers only its own
// method's command (it re-opens that method's settings, once at a time); any
// other view offers every method while nothing counts its 24-bit picture.
bool IsCountMethodCommandEnabled(int id, const CountCommandFacts& f);
