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

// The source's own check of what the user named, before the decoder sees
// it: S_OK for a regular file (links followed; a pipe or device would block
// or never end) or for a URL of a network protocol (never a local device
// or another of the decoder's protocols); kFramixErrNotFound otherwise.
HRESULT CheckVideoSourceName(const std::string& path, bool stream);

}  // namespace framix
