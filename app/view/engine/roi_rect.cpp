/*
 * Turns a rectangle drawn on the picture into an even-aligned camera request in sensor
 * coordinates, and does the mirroring, containment and centring of such rectangles. A request
 * first snaps each axis to even pixels within the frame on show and refuses a side below 32, then
 * adds the active ROI's offset, and only then undoes the flips. The functions keep no state.
 */
#include "app/view/engine/roi_rect.h"

#include <cmath>

FloatRect MirrorRect(const FloatRect& r, bool hflip, bool vflip, float width, float height) {
  FloatRect m = r;
  if (hflip) {
    m.left = width - r.right;
    m.right = width - r.left;
  }
  if (vflip) {
    m.top = height - r.bottom;
    m.bottom = height - r.top;
  }
  return m;
}

bool RectInside(const FloatRect& inner, const FloatRect& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

FloatRect MiddleAuxRect(const FloatRect& roi) {
  const float w = roi.right - roi.left, h = roi.bottom - roi.top;
  // The shorter side picks the margin: a 200 x 100 rectangle gets 0.2, so the result starts 40 and
  // 20 pixels in and measures 120 x 60.
  const float c = (w < 64 || h < 64) ? 0.1f : (w < 128 || h < 128) ? 0.2f : (w < 256 || h < 256) ? 0.3f : 0.4f;
  const float left = roi.left + w * c, top = roi.top + h * c;
  return {left, top, left + w * (1 - 2 * c), top + h * (1 - 2 * c)};
}

namespace {

// One axis: truncated edges, the low edge made even, the length made even,
// both kept inside 0..size in steps of two.
void EvenSpan(float lo, float hi, int32_t size, int64_t* outLo, int64_t* outHi) {
  int64_t a = static_cast<int64_t>(std::trunc(lo));
  if (a % 2 != 0) a -= 1;
  // The length comes from the untruncated difference, so 101.7..180.2 becomes 100..178: the start
  // 101 drops to 100 and the length 78.5 is cut to 78.
  int64_t b = a + static_cast<int64_t>(std::trunc(hi - lo));
  if (b % 2 != 0) b += 1;
  while (a < 0) a += 2;
  while (b > size && b - 2 >= a) b -= 2;
  *outLo = a;
  *outHi = b;
}

}  // namespace

RoiRequest ComputeRoiRequest(const FloatRect& drawn, const RoiGeometry& g, bool hflip, bool vflip) {
  RoiRequest out;
  const int32_t frameW = g.roiActive ? g.roiWidth : g.videoWidth;
  const int32_t frameH = g.roiActive ? g.roiHeight : g.videoHeight;
  int64_t left = 0, right = 0, top = 0, bottom = 0;
  EvenSpan(drawn.left, drawn.right, frameW, &left, &right);
  EvenSpan(drawn.top, drawn.bottom, frameH, &top, &bottom);
  if (right - left < 32 || bottom - top < 32) return out;
  // A rectangle on an active ROI is relative to it; in the flipped picture
  // the ROI's offset counts from the other side.
  if (g.roiActive) {
    // For a 1920 wide video with a 640 wide ROI at 100, the flipped offset is 1180; a full-width
    // rectangle then spans 1180..1820 and the mirroring below turns it into 100..740.
    const int64_t dx = hflip ? int64_t(g.videoWidth) - g.roiWidth - g.originX : g.originX;
    const int64_t dy = vflip ? int64_t(g.videoHeight) - g.roiHeight - g.originY : g.originY;
    left += dx;
    right += dx;
    top += dy;
    bottom += dy;
  }
  if (hflip) {
    const int64_t l = left;
    left = g.videoWidth - right;
    right = g.videoWidth - l;
  }
  if (vflip) {
    const int64_t t = top;
    top = g.videoHeight - bottom;
    bottom = g.videoHeight - t;
  }
  out.kind = RoiApplyKind::Apply;
  out.x = static_cast<uint32_t>(left);
  out.y = static_cast<uint32_t>(top);
  out.width = static_cast<uint32_t>(right - left);
  out.height = static_cast<uint32_t>(bottom - top);
  out.fullFrame = left == 0 && top == 0 && right - left == g.videoWidth && bottom - top == g.videoHeight;
  return out;
}
