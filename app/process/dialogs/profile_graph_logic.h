#pragma once
// The line profile's graph without a window: the red, green, blue and
// brightness values along a line, the part of them in view on each axis
// (zoom, pan, wheel), the tick steps, where each sample lands in the plot,
// and the text export. Every sample of a long line is kept and all
// arithmetic is at least 32-bit, so lines of any length plot and scroll.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/dib.h"
#include "platform/win/win_types.h"

// The tick step for `pixels` of plot over `units` of data at `dpiY`.
int ProfileTickStep(int pixels, int units, int dpiY);

// Brightness of a sample (COLORREF: red in the low byte):
// trunc(0.587 G + 0.299 R + 0.114 B) in double precision.
int ProfileBrightness(uint32_t colour);

// The export: one line per sample with the chosen columns (red, green,
// blue, brightness) separated by tabs, each line ended by CR LF.
std::string ProfileExportText(const std::vector<uint32_t>& samples, const bool columns[4]);

// Pixel sizes of the graph's parts (scaled by the caller for its screen).
struct ProfileMetrics {
  int margin = 2;
  int arrow = 5;
  int labelGap = 5;
  int yLabelWidth = 30;
  int xLabelHeight = 16;
  int dpiY = 96;
};

class ProfileGraphModel {
 public:
  using Metrics = ProfileMetrics;
  ProfileGraphModel() = default;
  explicit ProfileGraphModel(const Metrics& metrics) : metrics_(metrics) {}

  // New samples (COLORREFs). The x view goes back to the whole line when
  // the count changed (true), else the zoom stays.
  bool SetSamples(const std::vector<uint32_t>& samples);
  // The samples back as COLORREFs (red, green, blue).
  std::vector<uint32_t> Samples() const;
  const std::vector<uint8_t>& Channel(int c) const { return channels_[c]; }
  int Count() const { return count_; }

  void SetClientSize(int width, int height);
  const RECT& Plot() const { return plot_; }
  const Metrics& metrics() const { return metrics_; }

  void ZoomIn(bool xAxis);
  void ZoomOut(bool xAxis);
  bool CanZoomIn(bool xAxis) const;
  bool CanZoomOut(bool xAxis) const;
  bool HasData() const { return count_ > 0; }
  void BestFit();

  // Panning by a drag inside the plot.
  bool BeginDrag(POINT at);
  void DragTo(POINT at);
  void EndDrag(POINT at);
  bool Dragging() const { return dragging_; }
  // The pointer's shape at a point: the arrow outside the plot, the drag
  // cursor inside while panning, the hover cursor inside otherwise.
  enum class Cursor { kArrow, kDrag, kHover };
  Cursor CursorAt(POINT at) const;
  // Wheel: a positive delta shows lower values, a negative higher.
  void Wheel(int delta);

  // Where sample i of value v lands.
  int XOf(int64_t i) const;
  int YOf(int v) const;

  int xStart = 0, xEnd = 0, yStart = 0, yEnd = 255;
  int xStep = -1, yStep = -1;

 private:
  void UpdateTickSteps();
  void Zoom(bool xAxis, int s, int e);
  void Pan();
  Metrics metrics_;
  std::vector<uint8_t> channels_[4];
  int count_ = 0;
  int clientW_ = 0, clientH_ = 0;
  RECT plot_{};
  bool dragging_ = false;
  POINT start_{}, current_{};
  int savedXs_ = 0, savedXe_ = 0, savedYs_ = 0, savedYe_ = 0;
};

// The points from `a` to `b` as a line is stepped pixel by pixel, without
// `b` itself (a line from a point to itself has none), that lie inside a
// picture of `bounds` (x in [0, cx), y in [0, cy)). The work and the list
// are bounded by the picture, wherever the end points lie.
std::vector<POINT> LineDdaPoints(POINT a, POINT b, SIZE bounds);
// Width and height of a picture; 0, 0 when it cannot be read.
SIZE DibPictureSize(const PackedDib* image);
// Appends the colour (COLORREF) of every point that lies inside the picture
// (y counted from the top row); the number appended. Indexed pixels give
// their colour-table entry.
size_t SampleLineColours(const PackedDib* image, const std::vector<POINT>& points, std::vector<uint32_t>* out);
