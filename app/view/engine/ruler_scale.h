#pragma once
// Ruler scales of the document windows: the step of the marks in image
// pixels or in a length unit, where each mark of a ruler lies, how its
// label reads, and the text of the unit status pane. Pure arithmetic; the
// rulers draw what this computes. No wx here.
#include <cstdint>
#include <string>
#include <vector>

// The origin a ruler holds before the view told it where the image starts.
inline constexpr int32_t kRulerNoOrigin = INT32_MIN;

// A pleasant step for a scale bar or ruler in a length unit: about 180
// screen pixels (at 96 dpi, scaled by `dpiY`) worth of units, with
// `unitsPerPixel` units per image pixel shown at `zoom` x b / a screen
// pixels per image pixel. Returns the mantissa (1, 2 or 5, times whole
// decades carried in by a multiplier above 1) and stores the decade in
// `exponent`; the step is mantissa x 10^exponent units. Inputs that give no
// finite positive length (a zero zoom, a or b of 0, no calibration) give 1
// with exponent 0 rather than dividing by zero or looping for ever.
// (Kept in their own namespace: the capture-naming code has scale helpers
// of its own with other parameter types.)
namespace rulers {
int32_t NiceScaleStep(double unitsPerPixel, int32_t* exponent, double zoom, int32_t a, int32_t b,
                      double multiplier, int dpiY = 96);

// The step of the small ruler marks in image pixels when nothing is
// calibrated (every tenth mark is labelled): 500, 100, 50, 20, 10, 5, 2 or 1.
int32_t RulerPixelStep(int32_t zoomNum, int32_t zoomDen, int dpiY = 96);
}  // namespace rulers

// The current length unit as the rulers need it.
struct RulerUnit {
  bool pixel = true;           // the pixel unit (slot 0): nothing is calibrated
  double unitsPerMetre = 0.0;  // factor of the unit
  std::string name = "Pixel";
  std::string symbol;  // written after values ("µm"); empty: the name
};

// One ruler's inputs. `lead` is what the ruler's 0 lies before the view's
// 0: the left ruler's width for the top ruler (it spans the whole frame),
// 0 for the left ruler.
struct RulerScaleInput {
  int32_t zoomNum = 1;
  int32_t zoomDen = 1;
  double calibration = 0.0;  // pixels per metre; 0 or less: uncalibrated
  RulerUnit unit;
  int32_t origin = kRulerNoOrigin;  // image origin along the ruler, in view pixels
  int32_t lead = 0;
  int32_t length = 0;  // ruler client length along its axis
  int dpiY = 96;
};

struct RulerMark {
  int32_t position;  // ruler client coordinate along the axis
  bool major;        // every tenth mark: long, with a label
  int32_t label;     // label value b (shown as b x 10^exponent)
  int32_t exponent;
  bool operator==(const RulerMark&) const = default;
};

// True when the ruler shows image pixels (no calibration, or the pixel unit).
bool RulerIsUncalibrated(const RulerScaleInput& in);

// The marks of an image ruler in drawing order: from the image origin on,
// as far as the ruler reaches (position <= length). Marks before the
// ruler's start are left out; on a ruler with a lead, marks left of the lead
// are dropped and one exactly on it moves a pixel back so it stays visible
// beside the other ruler. No marks before the view gave an origin.
std::vector<RulerMark> ComputeRulerMarks(const RulerScaleInput& in);

// Label text of a major mark: b, b x 10^e for e of 1..3, b / 10^-e with -e
// decimals for e of -1..-3, else b.
std::string RulerLabelText(int32_t label, int32_t exponent);
// The zero label of a scale whose decade lies far out carries a note
// "(x10^e)" after it.
inline bool RulerLabelHasMultiplier(int32_t label, int32_t exponent) {
  return label == 0 && (exponent >= 4 || exponent <= -4);
}

// The unit status pane of an image window: the unit's name, with " x10000"
// or " 1/10000" (10 to |e|) when the ruler's decade lies four or more
// decades out; the pixel unit's name when uncalibrated.
std::string UnitPaneText(const RulerUnit& unit, const std::string& pixelUnitName, double calibration,
                         int32_t zoomNum, int32_t zoomDen, int dpiY = 96);
// The same for a live picture: the sizes of the live frame take part in
// the zoom (a = videoWidth x zoomNum, b = maxWidth x zoomDen).
std::string LiveUnitPaneText(const RulerUnit& unit, const std::string& pixelUnitName, double pixelsPerMetre,
                             int32_t videoWidth, int32_t maxWidth, int32_t zoomNum, int32_t zoomDen, int dpiY = 96);
