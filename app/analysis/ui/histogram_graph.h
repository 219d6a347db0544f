#pragma once
// CHistogramGraph: the interactive 256-level histogram of the camera levels
// panel and of the colour counting dialog. It draws one channel or the three
// colour channels and two draggable vertical handles for the low and high
// level of a level range, which it reads and writes through its owner's
// IHistogramGraph. UI thread only.
#include <wx/window.h>

#include <cstdint>

// Four tables of 256 shares of a frame's pixels: grey (luminance), red,
// green, blue.
struct HistogramSet {
  float tables[4][256];
};
static_assert(sizeof(HistogramSet) == 4096);

// Level range indices: 0 blue, 1 green, 2 red, 3 grey; values 0..255.
class IHistogramGraph {
 public:
  virtual ~IHistogramGraph() = default;
  // Fills both arrays; false when there is no range (arrays untouched).
  virtual bool GetLevelRange(uint16_t low[4], uint16_t high[4]) = 0;
  // False when the range was not applied.
  virtual bool SetLevelRange(const uint16_t low[4], const uint16_t high[4]) = 0;
};

class CHistogramGraph : public wxWindow {
 public:
  // Graph channels: 0 blue, 1 green, 2 red, 3 grey, 4 the three colours.
  static constexpr int kAllColours = 4;
  enum Handle { kNoHandle = 0, kLowHandle = 1, kHighHandle = 2 };

  CHistogramGraph(wxWindow* parent, wxWindowID id, IHistogramGraph* owner);

  // Copies the tables and repaints.
  void SetHistogram(const HistogramSet& histogram);
  const HistogramSet& Histogram() const { return histogram_; }

  // Set by the owner, which repaints afterwards.
  int channel = kAllColours;
  bool grey = false;     // the camera delivers grey frames
  bool enabled = false;  // curves, handles and dragging only when set
  bool showAll = false;  // the three colour curves whatever the channel
  bool linear = true;

  // Which handle lies under a client point.
  Handle HitTest(const wxPoint& point);
  // Whether a handle may be dragged in the current channel and mode.
  bool CanDrag(Handle handle) const;
  bool IsDragging() const { return lowDrag_ || highDrag_; }
  int AxisStripHeight() const { return axisHeight_; }

  void Draw(wxDC& dc, const wxSize& size);

 private:
  void OnPaint(wxPaintEvent& event);
  void OnLeftDown(wxMouseEvent& event);
  void OnMotion(wxMouseEvent& event);
  void OnLeftUp(wxMouseEvent& event);
  void OnSetCursor(wxSetCursorEvent& event);
  // Draws one table's curve; false when it had nothing to draw.
  bool DrawCurve(wxDC& dc, int table, const wxColour& colour, int width, int height);
  int LevelX(int level, int width) const;

  IHistogramGraph* owner_;  // not owned
  bool lowDrag_ = false;
  bool highDrag_ = false;
  wxPoint dragPoint_;
  HistogramSet histogram_{};
  int axisHeight_ = 0;
};
