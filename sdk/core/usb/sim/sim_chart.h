#pragma once
// The test chart the simulated cameras look at by default: a known scene to
// judge colour, white balance, demosaicking and sharpness by.
// - 24 colour patches (6 x 4) with their published sRGB values;
// - a grey ramp from black to white;
// - a resolution star (wedges converging on its centre) and lines of fine
//   text down to one pixel a dot;
// - a disc that moves slowly from frame to frame and the frame number.
// A panning chart (SetPan) is mounted on a board twice the frame's width,
// textured with blocks of grey and bent round the camera, which turns on
// the spot to sweep across it and back a few pixels a frame: the frames are
// views of one scene from one point, what the panorama tests join. Its
// focal length is the frame's width, and the board's radius the same, so
// one board column is about one pixel at the frame's centre. It shows no
// disc and no number, which would stay where the frame has them.
// Colours are 8-bit display values, lit so that the white patch lands near
// the top of the range at the exposures the models start with (about
// 70 ms at unit gain): what the pipeline shows for a value v, once it has
// undone the sensor's colour response, is v at such an exposure.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "sdk/core/usb/sim/sim_sensor.h"

namespace sim {

struct ChartPatch {
  const char* name;
  uint8_t r, g, b;  // sRGB
};
// The 24 patches, row by row from the top left (brown skin tone first,
// black last; the bottom row is the grey scale).
const std::array<ChartPatch, 24>& ChartPatches();

struct ChartRect {
  int x = 0, y = 0, width = 0, height = 0;  // picture coordinates, top row 0
};

class ChartScene {
 public:
  ChartScene(int width, int height);

  int Width() const { return width_; }
  int Height() const { return height_; }
  // Scene light per display step at unit exposure (20 ms) and gain.
  static constexpr double kLightPerStep = 0.25;

  // Moves the view `pixelsPerFrame` across the board each frame (0: still).
  void SetPan(double pixelsPerFrame);
  double Pan() const { return pan_; }
  // How far frame `index` has turned, in board columns: from 0 to the
  // frame's width and back.
  int PanOffset(uint64_t index) const;
  // The board column and row (centres at .5) a frame turned `pan` columns
  // shows at pixel (x, y).
  void ViewToBoard(int x, int y, int pan, double* u, double* v) const;

  // Patch k's rectangle (inside its border).
  ChartRect Patch(int k) const;
  // The grey ramp: black at its left edge, white at its right.
  ChartRect Ramp() const;
  // The disc's centre and radius in frame `index`.
  void Disc(uint64_t index, double* cx, double* cy, double* radius) const;
  // Where the frame number is written.
  ChartRect FrameNumberBox() const;

  // Display value (0..255 a channel) of a pixel of frame `index`.
  void Pixel(int x, int y, uint64_t index, float rgb[3]) const;
  // The whole frame as interleaved display values.
  std::vector<float> Render(uint64_t index) const;

  // The frame as the sensor's sites see it (order sent), light at nominal
  // exposure. The still part is worked out once per sensor; each call
  // repaints only what moves.
  const std::vector<float>& Sites(const Sensor& sensor, uint64_t index);

 private:
  // The still scene at board column `x` (0 to twice the width).
  void StillPixel(int x, int y, float rgb[3]) const;
  // The panning board's texture there; false on the plain board.
  bool BoardBlock(int x, int y, float* grey) const;
  // What a still frame shows at (x, y): the chart, or the turned view of
  // the board while panning.
  void ScenePixel(int x, int y, int pan, float rgb[3]) const;
  // Pixel() with the frame number's text already written; `pan` is the
  // frame's offset on the board.
  void MovingPixel(int x, int y, uint64_t index, int pan, const char* text, float rgb[3]) const;
  static void FrameText(uint64_t index, char text[16]);
  // The still part as a sensor's sites see it (shared, read only).
  std::shared_ptr<const std::vector<float>> StillSites(const Sensor& sensor) const;
  // The pixels the disc of frame `index` may change.
  ChartRect DiscBox(uint64_t index) const;

  int width_, height_;
  int unit_;  // one text dot of the large lines
  // The layout.
  std::array<ChartRect, 24> patches_;
  ChartRect ramp_, numberBox_;
  double chartX0_, chartX1_, chartY0_, chartY1_;  // the chart's black frame
  double starX_, starY_, starR_;
  int textY0_, textY1_;  // the rows of the text lines
  // The last frame's sites: the still part stays, the moving rows are
  // painted again for each frame.
  std::vector<float> frame_;
  SensorResponse cachedFor_;
  bool cached_ = false;
  uint64_t lastIndex_ = 0;  // the frame in frame_
  double pan_ = 0;
  // While panning: the board's colours (rows of twice the width), and per
  // frame column the board column at no turn and the rows' scale.
  std::vector<uint8_t> board_;
  std::vector<double> columnAt_, rowScale_;
};

}  // namespace sim
