#pragma once
// Editing what lies over a live picture: whether a point grabs the
// calibration line, how a drag moves that line inside the image, and the
// integer rectangle an overlay hands to the camera or the capture engine.
// No wx.
#include <cstdint>

struct LinePoint {
  double x = 0, y = 0;
};

// Within 4 pixels of the infinite straight line through a and b (vertical
// and horizontal lines are tested on their one coordinate).
bool PointNearLine(LinePoint p, LinePoint a, LinePoint b);

// Moves part 0 (first end), 1 (second end) or 2 (whole line) of the line
// x0, y0, x1, y1 by (dx, dy) inside a W x H image. A whole-line move is
// limited by whichever end would leave the image first, so the line keeps
// its length whatever the order of its ends. Nothing happens when W or H is
// not positive.
void MoveCalibrationLine(double line[4], int part, double dx, double dy, double width, double height);

struct IntRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const IntRect&) const = default;
};
// A rectangle (already in sensor orientation) truncated to integers, moved
// by the ROI origin while a ROI is active.
IntRect SensorAuxRect(const float rect[4], bool roiActive, int32_t originX, int32_t originY);
// Whether a white-balance rectangle may go to an fbs device: inside the
// video and at least 48 x 32.
bool FbsAuxRectAcceptable(const IntRect& r, int32_t videoWidth, int32_t videoHeight);
