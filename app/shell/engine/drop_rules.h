#pragma once
// What the main window does with files dropped onto it: which paths make a
// drag acceptable and which open request each dropped path turns into. No
// wx here, so the rules are tested without a display.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/services/path_pattern.h"

// True when `path` names a video file the playback window opens.
bool IsVideoPath(const std::string& path);

struct DropContext {
  bool astronomy = false;
  bool liveFrameExists = false;  // a live or playback window is open
  // Whether the image-file library knows the path's extension.
  std::function<bool(const std::string&)> isImageFormat;
};

// Drag feedback for a file list: true when at least one path qualifies.
bool DropAcceptsFiles(const std::vector<std::string>& paths, const DropContext& context);

enum class DropAction {
  kIgnore,
  kOpenImage,  // WM_OPEN_IMAGE_PATH to the main frame
  kOpenVideo,  // WM_REQUEST_OPEN_VIDEO to the main frame (a file)
};

// What a dropped path turns into. Own documents and image formats open as
// images; a video opens in the playback window (the main frame ignores the
// request while a live or playback window exists); anything else is ignored.
DropAction ClassifyDroppedPath(const std::string& path, const DropContext& context);
