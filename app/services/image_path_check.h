#pragma once
// Whether a path may be read as a picture, decided before anything opens
// it: opening a named pipe waits for a writer, a device or a socket may
// never end, and a file larger than any picture the program accepts can
// only be refused after reading. Every way of opening a picture by path
// (command line, File > Open, recent files, drops, the view's own open)
// asks this first. No wx here.
#include <cstdint>
#include <string>

#include "platform/win/dib.h"

enum class ImagePathProblem { kNone, kMissing, kNotRegularFile, kTooLarge };

// Bytes of the largest file read whole as one picture: the largest picture
// (kMaxDibPixels of 64 bits) and room for headers, palettes, capture data
// and layers.
inline constexpr uint64_t kMaxImageFileBytes = kMaxDibPixels * 8 + (uint64_t(64) << 20);

// The problem with `path` (links followed), kNone when it names a regular
// file of at most kMaxImageFileBytes. A SER video of the astronomy edition
// is read one frame at a time, so its length is not capped.
ImagePathProblem CheckImagePath(const std::string& path, bool astronomy);

// The text key of the reason a problem gives (empty for kNone and
// kMissing, whose message names the file on its own).
const char* ImagePathProblemKey(ImagePathProblem problem);
