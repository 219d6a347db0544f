#pragma once
// Geometry of the aiming reticles of a live telescope picture and of the
// calibration line: where the commands put them, and what is drawn for
// them. Everything comes out in view coordinates for the paint pass to
// draw; the reticle centre and the calibration line are kept in picture
// pixels so they stay on the same spot of the picture at any zoom. Pure
// arithmetic, no wx.
#include <cstdint>
#include <vector>

#include "platform/win/win_types.h"

// Reticle kinds and the mouse modes that place them.
inline constexpr int32_t kReticleNone = 0;
inline constexpr int32_t kReticleCrosshairs = 1;
inline constexpr int32_t kReticleCircle = 2;
inline constexpr int32_t kReticleCircleHole = 3;
inline constexpr int32_t kMouseCrosshairs = 3;
inline constexpr int32_t kMouseCircle = 4;
inline constexpr int32_t kMouseCircleHole = 5;

// Commands of the View menu and the astronomy toolbar.
inline constexpr int kCmdCrosshairs = 31441;
inline constexpr int kCmdCircle = 31447;
inline constexpr int kCmdCircleHole = 31450;
inline constexpr int kCmdReticleCentre = 31458;
inline constexpr int kCmdCalibrate = 31002;
inline constexpr int kCmdGreyCalibration = 31399;

// The reticle kind and mouse mode of a reticle command; false for others.
bool ReticleOfCommand(int command, int32_t* kind, int32_t* mouseMode);

// The picture pixel under the middle of the client area (view points are
// client points plus the scroll position).
POINT PicturePixelUnderClientMiddle(const RECT& client, POINT scroll, const RECT& imageRect, int32_t zoomNum,
                                    int32_t zoomDen);

inline bool PointInFrame(const int32_t point[2], int32_t width, int32_t height) {
  return point[0] >= 0 && point[0] < width && point[1] >= 0 && point[1] < height;
}

// A reticle command on the view's state. Choosing the reticle whose mode is
// on takes it away (the result asks the caller to return to Track);
// otherwise the mode follows the command, and a new kind keeps a centre that
// lies in the frame or moves it to `middle`.
enum class ReticleChoice { kRemoved, kModeChanged, kShown };
ReticleChoice ApplyReticleCommand(int32_t kind, int32_t mode, int32_t* mouseMode, int32_t* reticleKind,
                                  int32_t centre[2], int32_t frameWidth, int32_t frameHeight, POINT middle);

// A centre that no longer lies in the frame after a size change is
// replaced by the saved one when that lies in it, else by none (-1, -1).
void KeepReticleCentreInFrame(int32_t centre[2], const int32_t saved[2], int32_t frameWidth, int32_t frameHeight);

struct Segment {
  int32_t x0, y0, x1, y1;
  bool operator==(const Segment&) const = default;
};
struct Circle {
  int32_t cx, cy, radius;
  bool operator==(const Circle&) const = default;
};
struct ReticleDrawing {
  std::vector<Segment> lines;  // the end point of each is not drawn
  std::vector<Circle> circles;
};

// The lines and circles of a reticle over the image rectangle `r` (view
// coordinates) with its centre in picture pixels, at the live zoom. `gapX`
// and `gapY` are the half gaps of the crosshairs and the hole (3 pixels at
// 96 dpi). Nothing for kind 0 or a centre with a negative coordinate.
ReticleDrawing ComputeReticle(int32_t kind, const int32_t centre[2], const RECT& r, int32_t zoomNum, int32_t zoomDen,
                              int32_t gapX, int32_t gapY);

// ---------------------------------------------------------------- calibration line

// A horizontal line across the middle of the visible picture from 10 % to
// 90 % of its visible width, in picture pixels (x0, y0, x1, y1): `client`
// is the client size, `imageRect` the image rectangle in view coordinates.
void PlaceCalibrationLine(SIZE client, const RECT& imageRect, POINT scroll, int32_t zoomNum, int32_t zoomDen,
                          double line[4]);

// The line's ends in view coordinates.
void CalibrationLineEnds(const double line[4], const RECT& imageRect, int32_t zoomNum, int32_t zoomDen, POINT ends[2]);

// The bars of the "H" end style: through each end, perpendicular to the
// line, across the image rectangle `d` (vertical bars for a horizontal
// line, horizontal ones for a vertical line, otherwise up to the nearer
// crossing with the rectangle's edges on each side). Nothing for a line of
// no length.
std::vector<Segment> CalibrationEndBars(const POINT ends[2], const RECT& d);

// The box the line's label is written in, bottom-aligned and centred on the
// middle of the line: 800 by 80 pixels at 96 dpi.
RECT CalibrationLabelBox(const POINT ends[2], int dpiX, int dpiY);
