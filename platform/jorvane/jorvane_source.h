#pragma once
// Inside the network-camera SDK: a stream or video file opened through
// OpenCV's video input (FFmpeg), and the rules for which ids may be opened.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <thread>

#include "platform/jorvane/jorvane.h"

namespace cv {
class VideoCapture;
}

namespace jorvane {

// What an id asks to open.
struct SourceTarget {
  enum Kind { File, Url } kind = File;
  std::string location;  // the absolute file path, or the URL
};

// Only local files ("*" + path of an existing regular file) and rtsp, rtsps,
// http and https URLs; anything else (other protocols, device names, pipes,
// image-sequence patterns) is refused, so an id can never make the video
// library run or read something else. nullopt when refused.
std::optional<SourceTarget> ParseSourceId(std::u16string_view id);

class Source {
 public:
  ~Source();
  HRESULT StartPush(JorvaneFrameCallback fn, void* context);
  HRESULT Duration(int32_t* frames) const;
  HRESULT Position(int32_t* frames) const;
  HRESULT Size(int* width, int* height) const;
  // Takes the next pushed frame as a still: `fn` gets its uncompressed
  // 24-bit rows and header on the push thread, or null bytes and header
  // when the stream ends first. E_UNEXPECTED without a running push or
  // while a still is on its way.
  HRESULT RequestStill(JorvaneStillCallback fn, void* context);

 private:
  friend Source* OpenSource(const char16_t* id, bool rtpOverRtsp);
  friend void CloseSource(Source* s);
  Source() = default;
  void Run(JorvaneFrameCallback fn, void* context);
  std::pair<JorvaneStillCallback, void*> TakeStill();

  std::unique_ptr<cv::VideoCapture> capture_;
  SourceTarget target_;
  int width_ = 0;
  int height_ = 0;
  int32_t frameCount_ = -1;  // -1: unknown (live streams)
  std::atomic<int32_t> position_{0};
  std::atomic<bool> stop_{false};
  std::mutex stillMutex_;
  JorvaneStillCallback stillFn_ = nullptr;
  void* stillContext_ = nullptr;
  std::thread worker_;
};

// Null when the id is refused or the source cannot be opened.
Source* OpenSource(const char16_t* id, bool rtpOverRtsp);
// Stops a running push (no callback after this returns) and frees the source.
void CloseSource(Source* s);

}  // namespace jorvane
