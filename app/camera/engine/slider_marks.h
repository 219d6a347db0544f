#pragma once
// The drag mark of a slider whose camera reports its value back: while the
// user drags the thumb, reports from the camera do not move the slider, so
// the camera's echo of older values cannot fight the drag. Only a thumb drag
// sets the mark (a key or a click on the track ends at once, with no release
// to clear it); the release clears it and asks for one read-back. No wx.
#include <cstdint>

enum class SliderAction { ThumbTrack, ThumbRelease, Line, Page, Jump, Changed };

class DragMark {
 public:
  // True when the value should be read back from the camera now.
  bool OnSliderAction(SliderAction action) {
    if (action == SliderAction::ThumbTrack) {
      marked_ = true;
      ++generation_;
      return false;
    }
    if (action == SliderAction::ThumbRelease) {
      marked_ = false;
      return true;
    }
    return false;
  }
  bool Marked() const { return marked_; }
  // Whether a report from the camera may move the slider.
  bool ShowsReports() const { return !marked_; }
  // Counts drags begun, so a read-back that returns after a new drag began
  // can be dropped.
  uint32_t Generation() const { return generation_; }

 private:
  bool marked_ = false;
  uint32_t generation_ = 0;
};
