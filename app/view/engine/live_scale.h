#pragma once
// The calibrated scale of a live picture: the scale bar and its label that
// the capture engine stamps into the preview and the stills, the spacing of
// its tick marks, and the calibration the live rulers and the automatic grid
// measure with. Without a calibration (the astronomy edition, the pixel
// unit, sizes not yet read, no magnification) the bar is empty and rulers
// and grid count frame pixels. Pure arithmetic, no wx.
#include <cstdint>
#include <string>

#include "app/view/engine/ruler_scale.h"

struct LiveScaleInput {
  bool astronomy = false;
  RulerUnit unit;                  // the current length unit
  int32_t maxSize[2] = {0, 0};     // the sensor's full frame
  int32_t videoSize[2] = {0, 0};   // the preview frame
  int32_t maxStillSize[2] = {0, 0};
  int32_t stillSize[2] = {0, 0};
  int32_t zoomNum = 1;  // live zoom
  int32_t zoomDen = 1;
  double pixelsPerMetre = 0.0;  // of the sensor, from the current magnification
  int dpiY = 96;
};

// Microscopy edition, a length unit other than pixels, all sizes read and a
// magnification with a calibration.
bool LiveIsCalibrated(const LiveScaleInput& in);

// The label of a scale step of m x 10^e units: whole decades of the
// mantissa move into the exponent; below one unit the step reads as a
// fraction ("5/10(µm)"), else as a whole number ("200µm").
std::string ScaleBarLabel(int32_t mantissa, int32_t exponent, const std::string& symbol);

struct LiveScaleBar {
  double liveLength = 0.0;  // preview frame pixels
  std::string liveLabel;
  int32_t stillLength = 0;  // still pixels
  std::string stillLabel;
};
LiveScaleBar ComputeLiveScaleBar(const LiveScaleInput& in);

// The tick spacing of the stamped scale in screen pixels: a tenth of the
// calibrated ruler step, or the ruler's pixel step when uncalibrated.
double LiveTickSpacing(const LiveScaleInput& in);

// Pixels per metre of the preview frame along one axis (widths for the
// horizontal axis, heights for the vertical), or 0 when uncalibrated: what
// the live rulers and the automatic grid measure with.
double LiveAxisCalibration(const LiveScaleInput& in, bool horizontal);
