#pragma once
// CHistogramCtrl: the drawing control of the live histogram pane. It holds
// the pixel counts of one frame (red, green and blue, or one grey channel)
// at the camera's full bit depth and draws them as curves over an axis
// strip, on a linear or logarithmic scale. UI thread only.
#include <wx/window.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "app/analysis/ui/histogram_axis.h"
#include "app/camera/ui/histogram_renderer.h"

// The counts block of one frame: the format word carries the bits per
// sample in its low five bits and 0x8000 for a one-channel histogram.
inline constexpr unsigned kLiveHistogramMono = 0x8000u;
inline constexpr unsigned kLiveHistogramBitsMask = 0x1fu;

// Bins per channel (2^bits) and the number of counts in a block (one
// channel, or three: red, then green, then blue).
inline size_t LiveHistogramBins(unsigned format) { return size_t{1} << (format & kLiveHistogramBitsMask); }
inline size_t LiveHistogramCountTotal(unsigned format) {
  return LiveHistogramBins(format) * ((format & kLiveHistogramMono) ? 1 : 3);
}

// The values marked on the axis for `bins` bins per channel (none for a bin
// count the axis has no marks for).
std::vector<unsigned> HistogramTickValues(size_t bins);

// The polyline of one channel in a graph area whose left edge is `left`,
// lower edge (one past the last row) `bottom`, of `width` x `height`
// pixels: one point per bin. Empty when every count is zero (linear) or
// below two (logarithmic: bins of fewer than two pixels lie on the baseline).
std::vector<wxPoint> HistogramCurve(const std::vector<uint32_t>& counts, bool linear, int left, int bottom, int width,
                                    int height);

// The same polyline with, of every run of points that share a column, only
// the first, the lowest, the highest and the last kept (in their order):
// drawn with a one-pixel pen it covers the same pixels, but a curve of
// 16384 bins in a few hundred columns needs only a few points a column.
std::vector<wxPoint> ColumnExtremes(const std::vector<wxPoint>& points);

// To the control from its renderer: a picture is finished.
inline constexpr unsigned WM_HISTOGRAM_PICTURE = 1133;

class CHistogramCtrl : public wxWindow {
 public:
  static constexpr int kControlId = 1;

  // Reads the scale from the profile ("Histogram"/"Linear", logarithmic by
  // default) and measures the axis strip.
  CHistogramCtrl(wxWindow* parent, wxWindowID id = kControlId);
  // Ends the renderer's thread first: it posts to this control.
  ~CHistogramCtrl() override;

  // Takes a frame's counts (format as above) or, with null, empties the
  // graph (and ends the renderer's thread). While the control is on screen
  // the curves are drawn by the renderer and shown when finished; the
  // previous picture stays until then.
  void SetData(const uint32_t* block, unsigned format);

  // Channel 0 is red (or grey), 1 green, 2 blue; empty when not shown.
  const std::vector<uint32_t>& Channel(int index) const { return channels_[index]; }

  bool IsLinear() const { return linear_; }
  void SetLinear(bool linear);
  int AxisStripHeight() const { return axisHeight_; }

  // Draws the whole control into `dc` for a client area of `size`, on this
  // thread.
  void Draw(wxDC& dc, const wxSize& size) const;

  // What a picture for a client area of `size` would show, apart from the
  // curves (the background is made once per size, axis and theme).
  HistogramView ViewFor(const wxSize& size);

  // Paints that copied a finished picture, and paints that drew the
  // control on the UI thread (no picture of the current view yet).
  int PicturePaints() const { return picturePaints_; }
  int DirectPaints() const { return directPaints_; }
  // Whether the newest counts are shown as a finished picture of the
  // current view (what the next paint copies).
  bool PictureIsCurrent();
  const HistogramCurveRenderer* Renderer() const { return renderer_.get(); }

 private:
  void OnPaint(wxPaintEvent& event);
  void OnPicture();
  // Hands the current counts to the renderer for the current client size;
  // false when they are drawn on the UI thread instead (not on screen, no
  // room, a scaled screen).
  bool SubmitScene();
  // Copies the picture to `dc`; false when the context has no cairo target.
  static bool CopyPicture(wxDC& dc, const HistogramPicture& picture);

  std::vector<uint32_t> channels_[3];
  bool linear_ = false;
  int axisHeight_ = 0;
  // Data changes so far; pictures of counts from before the last clear are
  // not shown.
  uint64_t serial_ = 0;
  uint64_t clearedAt_ = 0;
  uint64_t submittedSerial_ = 0;
  HistogramView submittedView_;
  std::optional<HistogramPicture> picture_;
  struct BackgroundKey {
    int width = 0, height = 0, bottom = 0;
    size_t bins = 0;
    uint32_t back = 0, text = 0;
    bool operator==(const BackgroundKey& o) const {
      return width == o.width && height == o.height && bottom == o.bottom && bins == o.bins && back == o.back &&
             text == o.text;
    }
  } backgroundKey_;
  std::shared_ptr<const HistogramPixels> background_;
  int picturePaints_ = 0;
  int directPaints_ = 0;
  std::unique_ptr<HistogramCurveRenderer> renderer_;
};
