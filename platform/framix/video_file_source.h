#pragma once
// Inside the engine: video files and URL streams through OpenCV's videoio
// (FFmpeg). Files play at their own frame rate and can be paused and
// sought; streams deliver as fast as they arrive.
#include <memory>
#include <string>

#include "platform/framix/source.h"

namespace framix {

// `path` is a file path (stream false) or a URL (stream true), UTF-8.
std::unique_ptr<FrameSource> MakeVideoFileSource(std::string path, bool stream);

}  // namespace framix
