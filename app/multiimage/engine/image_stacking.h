#pragma once
// Image stacking: every frame of a video is aligned onto the first and added
// into per-channel sums; the result is the per-channel mean. This is the
// frame handling and the sums; the video is played by the network-camera
// SDK in push mode (the stacking dialog drives it). No wx.
#include <cstdint>
#include <vector>

#include "platform/jorvane/jorvane.h"
#include "platform/win/dib.h"

// The dialog's state codes, posted to itself.
inline constexpr int kStackingStart = 0;
inline constexpr int kStackingFailed = 1;
inline constexpr int kStackingEnd = 2;
inline constexpr int kStackingProgress = 3;
// Nothing to post for this call (a frame after a failure).
inline constexpr int kStackingNothing = -1;

// The sums are int32: this many frames of 255 fit before one could overflow.
inline constexpr int32_t kMaxStackedFrames = 8421504;

// Moves `pixels` (bare 24-bit rows) onto `reference`; 0 or more when done,
// negative when the frame cannot be aligned (AlignImages by default).
using StackingAligner = int (*)(uint8_t* pixels, const uint8_t* reference, int width, int height);

class ImageStacker {
 public:
  explicit ImageStacker(StackingAligner aligner = nullptr);

  // One push callback's frame (on the SDK's thread): null rows or header is
  // the end of the stream (kStackingEnd). The first frame sizes the buffers
  // and is the reference; kStackingFailed when it is not a 24-bit bottom-up
  // frame of a usable size or its buffers cannot be had, reported once: every
  // later frame then gives kStackingNothing. Later frames are aligned and
  // added; one that cannot be aligned, one of another size or depth than the
  // first, and any past kMaxStackedFrames are dropped. Each handled frame
  // gives kStackingProgress.
  int OnFrame(const void* rows, const BITMAPINFOHEADER* header);

  // Frames added into the sums, the first included.
  int32_t FrameCount() const { return count_; }
  bool Failed() const { return failed_; }

  // The mean as a new 24-bit image (malloc'd; free with free()) with the
  // first frame's header, resolution 0 and zeroed row padding; null before
  // any frame was added or when memory runs out.
  PackedDib* GetResultImage() const;

 private:
  void Add(const uint8_t* rows);

  StackingAligner aligner_;
  BITMAPINFOHEADER header_{};
  int32_t width_ = 0;
  int32_t height_ = 0;
  size_t stride_ = 0;
  std::vector<uint8_t> reference_;
  std::vector<uint8_t> working_;
  std::vector<int32_t> sums_[3];
  int32_t count_ = 0;
  bool failed_ = false;
};

// The progress bar's position for a playing position: position x 100 /
// duration, shown as 100 when above 100 or below 0. A duration of 0 or less
// (none reported, or a video the SDK measures as empty) counts as 100.
int StackingPercent(int32_t position, int32_t duration);

// The network-camera SDK's calls the stacking uses (bound by name at
// start-up; tests and the bench harness pass the library's own).
struct StackingVideoApi {
  decltype(&Jorvane_Open) open = nullptr;
  decltype(&Jorvane_get_Duration) getDuration = nullptr;
  decltype(&Jorvane_StartPushMode) startPush = nullptr;
  decltype(&Jorvane_get_Pos) getPos = nullptr;
  decltype(&Jorvane_Stop) stop = nullptr;
  bool Complete() const { return open && getDuration && startPush && getPos && stop; }
};
