/*
 * Sorts dropped paths into images, videos and the rest by pattern and by the caller's image-format
 * test. DropAcceptsFiles gives one answer for a whole drag, while ClassifyDroppedPath picks the
 * request for a single path. Both go through the same tests, so a new file kind has to be added to
 * both.
 */
#include "app/shell/engine/drop_rules.h"

namespace {

constexpr const char* kVideoPatterns[] = {"*.wmv", "*.asf", "*.avi",  "*.mp4",  "*.m4v", "*.3gp",
                                          "*.3g2", "*.3gp2", "*.3gpp", "*.mov", "*.mkv", "*.flv",
                                          "*.rm",  "*.rmvb", "*.h264", "*.h265"};

const char* OwnDocumentPattern(bool astronomy) { return astronomy ? "*.ser" : "*.zvq"; }

// The astronomy edition opens FITS files itself, whatever the image-file
// library knows.
bool IsAstronomyFits(const std::string& path, const DropContext& c) {
  return c.astronomy && (PathMatchesSpec(path, "*.fit") || PathMatchesSpec(path, "*.fits"));
}

bool IsImageFormat(const std::string& path, const DropContext& c) {
  // An empty isImageFormat counts as no match; calling an empty std::function would throw.
  return c.isImageFormat && c.isImageFormat(path);
}

}  // namespace

bool IsVideoPath(const std::string& path) {
  for (const char* pattern : kVideoPatterns)
    if (PathMatchesSpec(path, pattern)) return true;
  return false;
}

bool DropAcceptsFiles(const std::vector<std::string>& paths, const DropContext& c) {
  for (const std::string& path : paths) {
    if (PathMatchesSpec(path, OwnDocumentPattern(c.astronomy)) || IsImageFormat(path, c)) return true;
    if (IsAstronomyFits(path, c)) return true;
    // One usable path is enough. An open live or playback window rules videos out here, though
    // ClassifyDroppedPath still returns kOpenVideo for them.
    if (!c.liveFrameExists && IsVideoPath(path)) return true;
  }
  return false;
}

DropAction ClassifyDroppedPath(const std::string& path, const DropContext& c) {
  if (path.empty()) return DropAction::kIgnore;
  if (PathMatchesSpec(path, OwnDocumentPattern(c.astronomy)) || IsImageFormat(path, c) || IsAstronomyFits(path, c))
    return DropAction::kOpenImage;
  if (IsVideoPath(path)) return DropAction::kOpenVideo;
  return DropAction::kIgnore;
}
