#pragma once
// The arithmetic of the live view's overlay rectangles and region of
// interest: mirroring between the picture's and the sensor's orientation,
// the middle area an auto rectangle is put back to, and the ROI a drawn
// rectangle asks the camera for. No wx.
#include <cstdint>

struct FloatRect {
  float left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const FloatRect&) const = default;
};

// Mirrors a rectangle in a W x H frame by the flips (its own inverse).
FloatRect MirrorRect(const FloatRect& r, bool hflip, bool vflip, float width, float height);
// Whether `inner` lies inside `outer` (edges may touch).
bool RectInside(const FloatRect& inner, const FloatRect& outer);
// The middle of `roi` an auto rectangle goes back to: a margin of 10 %,
// 20 %, 30 % or 40 % on each side as the ROI is below 64, 128, 256 pixels
// or larger.
FloatRect MiddleAuxRect(const FloatRect& roi);

struct RoiGeometry {
  int32_t videoWidth = 0, videoHeight = 0;
  bool roiActive = false;
  int32_t originX = 0, originY = 0, roiWidth = 0, roiHeight = 0;
};

enum class RoiApplyKind { TooSmall, Apply };
struct RoiRequest {
  RoiApplyKind kind = RoiApplyKind::TooSmall;
  // The camera's ROI in sensor coordinates.
  uint32_t x = 0, y = 0, width = 0, height = 0;
  // The whole video: the ROI goes off.
  bool fullFrame = false;
};
// The ROI a rectangle drawn on the picture (relative to the active ROI,
// if any) stands for: edges truncated, left and top made even, width and
// height made even, an edge pulled past the frame brought back inside it
// by whole pairs of pixels, then mirrored into sensor orientation. Below
// 32 x 32 it is refused.
RoiRequest ComputeRoiRequest(const FloatRect& drawn, const RoiGeometry& g, bool hflip, bool vflip);
