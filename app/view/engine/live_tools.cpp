/*
 * Converts between picture pixels, where the reticle centre and the calibration line are stored,
 * and view coordinates, where they are drawn. A reticle command is first mapped to a kind and a
 * mouse mode, then applied to state the caller owns, and ComputeReticle scales the stored centre
 * by zoomNum / zoomDen before adding the image rectangle's corner. The calibration line is placed
 * by dividing by the zoom, its ends are multiplied by it again, and the end bars and label box are
 * derived from those ends. No state is kept here between calls, so drawings must be computed anew
 * when the zoom or the image rectangle changes.
 */
#include "app/view/engine/live_tools.h"

#include <algorithm>
#include <cmath>
#include <limits>

// Either output pointer may be null, and neither target is written when the command is not a
// reticle command.
bool ReticleOfCommand(int command, int32_t* kind, int32_t* mouseMode) {
  int32_t k = 0, m = 0;
  switch (command) {
    case kCmdCrosshairs: k = kReticleCrosshairs, m = kMouseCrosshairs; break;
    case kCmdCircle: k = kReticleCircle, m = kMouseCircle; break;
    case kCmdCircleHole: k = kReticleCircleHole, m = kMouseCircleHole; break;
    default: return false;
  }
  if (kind) *kind = k;
  if (mouseMode) *mouseMode = m;
  return true;
}

POINT PicturePixelUnderClientMiddle(const RECT& client, POINT scroll, const RECT& imageRect, int32_t zoomNum,
                                    int32_t zoomDen) {
  if (zoomNum <= 0 || zoomDen <= 0) return POINT{-1, -1};
  // With a client 800 wide, scroll.x 100 and imageRect.left 20, x is 400 + 100 - 20 = 480 view
  // pixels into the image, which at zoom 2/1 is picture pixel 240. The result is not limited to
  // the frame.
  const int32_t x = (client.left + client.right) / 2 + scroll.x - imageRect.left;
  const int32_t y = (client.top + client.bottom) / 2 + scroll.y - imageRect.top;
  return POINT{MulDiv(x, zoomDen, zoomNum), MulDiv(y, zoomDen, zoomNum)};
}

ReticleChoice ApplyReticleCommand(int32_t kind, int32_t mode, int32_t* mouseMode, int32_t* reticleKind,
                                  int32_t centre[2], int32_t frameWidth, int32_t frameHeight, POINT middle) {
  // The mouse mode decides, not the kind: a reticle still shown under another mouse mode is not
  // removed but gets its mode back. On removal *mouseMode is left as it was for the caller to
  // change.
  if (*mouseMode == mode) {
    *reticleKind = kReticleNone;
    return ReticleChoice::kRemoved;
  }
  *mouseMode = mode;
  if (*reticleKind == kind) return ReticleChoice::kModeChanged;
  *reticleKind = kind;
  if (!PointInFrame(centre, frameWidth, frameHeight)) {
    centre[0] = middle.x;
    centre[1] = middle.y;
  }
  return ReticleChoice::kShown;
}

void KeepReticleCentreInFrame(int32_t centre[2], const int32_t saved[2], int32_t frameWidth, int32_t frameHeight) {
  if (PointInFrame(centre, frameWidth, frameHeight)) return;
  if (saved && PointInFrame(saved, frameWidth, frameHeight)) {
    centre[0] = saved[0];
    centre[1] = saved[1];
    return;
  }
  // A negative coordinate makes ComputeReticle return an empty drawing, and the next new kind
  // chosen replaces the centre, since PointInFrame fails for it.
  centre[0] = centre[1] = -1;
}

ReticleDrawing ComputeReticle(int32_t kind, const int32_t centre[2], const RECT& r, int32_t zoomNum, int32_t zoomDen,
                              int32_t gapX, int32_t gapY) {
  ReticleDrawing out;
  if (kind < kReticleCrosshairs || kind > kReticleCircleHole || centre[0] < 0 || centre[1] < 0 || zoomNum <= 0 ||
      zoomDen <= 0)
    return out;
  // Centre 100 at zoom 3/2 with r.left 10 lands on 150 + 10 = 160.
  const int32_t cx = MulDiv(centre[0], zoomNum, zoomDen) + r.left;
  const int32_t cy = MulDiv(centre[1], zoomNum, zoomDen) + r.top;
  const int32_t w = r.right - r.left, h = r.bottom - r.top;
  if (kind == kReticleCrosshairs) {
    // Two pairs of diagonals 2g apart, each from the top of the image
    // rectangle to its bottom: x - y = k (falling right) and x + y = k.
    for (int32_t offset : {-gapX, gapX}) {
      // With the centre at (100, 50), gapX 3 and r from y 0 to 200, the first k is 47: the line
      // runs from (47, 0) to (247, 200) and passes the centre's height at x = 97, gapX to its
      // left. The x values are not limited to r.
      const int32_t k = cx - cy + offset;
      out.lines.push_back(Segment{k + r.top, r.top, k + r.bottom, r.bottom});
    }
    for (int32_t offset : {-gapX, gapX}) {
      const int32_t k = cx + cy + offset;
      out.lines.push_back(Segment{k - r.top, r.top, k - r.bottom, r.bottom});
    }
    return out;
  }
  // A quarter of the image on each side of the centre, so the whole cross spans half the width and
  // half the height.
  const int32_t armX = w / 4, armY = h / 4;
  if (kind == kReticleCircle) {
    out.lines.push_back(Segment{cx - armX, cy, cx + armX, cy});
    out.lines.push_back(Segment{cx, cy - armY, cx, cy + armY});
  } else {
    out.lines.push_back(Segment{cx - armX, cy, cx - gapX, cy});
    out.lines.push_back(Segment{cx + gapX, cy, cx + armX, cy});
    out.lines.push_back(Segment{cx, cy - armY, cx, cy - gapY});
    out.lines.push_back(Segment{cx, cy + gapY, cx, cy + armY});
  }
  // The shorter side sets both radii, so the circles stay round: an image of 1600 x 1200 gives 75
  // and 100.
  const int32_t side = std::min(w, h);
  out.circles.push_back(Circle{cx, cy, side / 16});
  out.circles.push_back(Circle{cx, cy, side / 12});
  return out;
}

void PlaceCalibrationLine(SIZE client, const RECT& i, POINT scroll, int32_t zoomNum, int32_t zoomDen,
                          double line[4]) {
  const int32_t iw = i.right - i.left, ih = i.bottom - i.top;
  // A picture taller than the window is placed by the scroll position; otherwise its offset inside
  // the window is taken off, so client.cy 600 with i.top 100 gives 200.
  const double y = ih > client.cy ? client.cy / 2 + scroll.y : client.cy / 2 - i.top;
  double x0, x1;
  if (iw > client.cx) {
    x0 = client.cx * 0.1 + scroll.x;
    x1 = client.cx * 0.9 + scroll.x;
  } else {
    x0 = iw * 0.1;
    x1 = iw * 0.9;
  }
  // The positions so far are zoomed pixels; at zoom 1/2 the factor 2 brings them back to picture
  // pixels. An unusable zoom leaves them unscaled.
  const double scale = zoomNum > 0 && zoomDen > 0 ? static_cast<double>(zoomDen) / zoomNum : 1.0;
  line[0] = x0 * scale;
  line[1] = y * scale;
  line[2] = x1 * scale;
  line[3] = y * scale;
}

void CalibrationLineEnds(const double line[4], const RECT& d, int32_t zoomNum, int32_t zoomDen, POINT ends[2]) {
  const double num = zoomNum > 0 ? zoomNum : 1, den = zoomDen > 0 ? zoomDen : 1;
  const auto map = [&](double v, LONG origin) {
    // The cut is toward zero, and the limit of 1e9 comes before the cast because converting a
    // double outside LONG's range is undefined. It also leaves room for adding the origin.
    const double p = std::trunc(num * v / den);
    return static_cast<LONG>(std::fmax(std::fmin(p, 1e9), -1e9)) + origin;
  };
  ends[0] = POINT{map(line[0], d.left), map(line[1], d.top)};
  ends[1] = POINT{map(line[2], d.left), map(line[3], d.top)};
}

std::vector<Segment> CalibrationEndBars(const POINT ends[2], const RECT& d) {
  std::vector<Segment> out;
  // Subtracting as doubles keeps ends that lie far apart from overflowing.
  const double dx = double(ends[1].x) - ends[0].x, dy = double(ends[1].y) - ends[0].y;
  if (dx == 0 && dy == 0) return out;
  for (int k = 0; k < 2; ++k) {
    const POINT p = ends[k];
    // Exact comparison works because the ends are integers. These two cases must come first: reach
    // divides by both dx and dy.
    if (dy == 0) {
      out.push_back(Segment{p.x, d.top, p.x, d.bottom});
      continue;
    }
    if (dx == 0) {
      out.push_back(Segment{d.left, p.y, d.right, p.y});
      continue;
    }
    // Along the perpendicular (-dy, dx): the nearer crossing with a vertical
    // or a horizontal edge on each side.
    const double ux = -dy, uy = dx;
    // t counts multiples of (ux, uy) from the end, and its sign tells the side. For d from 0 to
    // 100 both ways and ends (20, 40) and (40, 50), the first end has t = 2 and -8 at the vertical
    // edges, -2 and 3 at the horizontal ones, so its bar runs from (40, 0) to (0, 80).
    const auto reach = [&](double sign) {
      double best = std::numeric_limits<double>::infinity();
      for (double edge : {double(d.left), double(d.right)}) {
        const double t = (edge - p.x) / ux;
        if (t * sign > 0) best = std::fmin(best, std::fabs(t));
      }
      for (double edge : {double(d.top), double(d.bottom)}) {
        const double t = (edge - p.y) / uy;
        if (t * sign > 0) best = std::fmin(best, std::fabs(t));
      }
      // Without a crossing on this side the bar stops at the line's end itself; an infinite factor
      // would not survive the rounding to LONG.
      if (!std::isfinite(best)) best = 0;
      return POINT{static_cast<LONG>(std::lround(p.x + sign * best * ux)),
                   static_cast<LONG>(std::lround(p.y + sign * best * uy))};
    };
    const POINT a = reach(-1), b = reach(1);
    out.push_back(Segment{a.x, a.y, b.x, b.y});
  }
  return out;
}

RECT CalibrationLabelBox(const POINT ends[2], int dpiX, int dpiY) {
  const LONG mx = (ends[0].x + ends[1].x) / 2, my = (ends[0].y + ends[1].y) / 2;
  // w is half the box's width but h its full height: at 144 dpi they are 600 and 120, a box 1200
  // wide standing on the middle point.
  const LONG w = MulDiv(400, dpiX, 96), h = MulDiv(80, dpiY, 96);
  return RECT{mx - w, my - h, mx + w, my};
}
