/*
 * Draws level curves with two handle lines and turns a mouse drag on a handle into a new level
 * range. The range is not stored here: Draw, HitTest and OnLeftUp ask the owner for it, and
 * OnLeftUp writes it back. During a drag only the drag flag and dragPoint_ change, so the line
 * follows the pointer while the owner keeps the old range until the button is released. LevelX
 * turns levels into pixels and OnLeftUp does the reverse. Tables run grey, red, green, blue but
 * channels blue, green, red, grey, hence TableOf.
 */
#include "app/analysis/ui/histogram_graph.h"

#include <wx/dcclient.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/analysis/ui/histogram_axis.h"
#include "app/process/ui/screen_metrics.h"
#include "app/controls/theme.h"

namespace {

// Graph channel c of 0..3 draws table 3 - c (blue 3, green 2, red 1, grey 0).
int TableOf(int channel) { return 3 - channel; }

// Apart and in order: equal values move one level apart (within 0..255).
void Widen(uint16_t& low, uint16_t& high) {
  // 100 and 100 become 99 and 101; at the ends just one side moves, so 0 and 0 become 0 and 1.
  if (low != high) return;
  if (low > 0) --low;
  if (high < 255) ++high;
}

}  // namespace

CHistogramGraph::CHistogramGraph(wxWindow* parent, wxWindowID id, IHistogramGraph* owner)
    : wxWindow(parent, id, wxDefaultPosition, wxDefaultSize, wxFULL_REPAINT_ON_RESIZE | wxBORDER_NONE), owner_(owner) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  axisHeight_ = HistogramAxisStripHeight(this);
  Bind(wxEVT_PAINT, &CHistogramGraph::OnPaint, this);
  Bind(wxEVT_LEFT_DOWN, &CHistogramGraph::OnLeftDown, this);
  Bind(wxEVT_MOTION, &CHistogramGraph::OnMotion, this);
  Bind(wxEVT_LEFT_UP, &CHistogramGraph::OnLeftUp, this);
  Bind(wxEVT_SET_CURSOR, &CHistogramGraph::OnSetCursor, this);
  // When the capture is taken away no button release follows, so the drag is dropped here and the
  // owner's range stays as it was.
  Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) {
    lowDrag_ = highDrag_ = false;
    Refresh(false);
  });
}

void CHistogramGraph::SetHistogram(const HistogramSet& histogram) {
  histogram_ = histogram;
  Refresh(false);
}

// With a width of 510, level 100 gives 200. Level 255 gives the width itself, one past the last
// column, so Draw pulls its handle lines back inside.
int CHistogramGraph::LevelX(int level, int width) const { return level * width / 255; }

bool CHistogramGraph::DrawCurve(wxDC& dc, int table, const wxColour& colour, int width, int height) {
  const float* values = histogram_.tables[table];
  double v[256];
  if (linear) {
    for (int i = 0; i < 256; ++i) v[i] = values[i];
  } else {
    // Relative to the smallest share present, so the rarest level sits on
    // the baseline.
    double m = 0;
    for (int i = 0; i < 256; ++i)
      if (values[i] > 0 && (m == 0 || values[i] < m)) m = values[i];
    // If the smallest share is 0.001, that level gives 0 and a share of 0.1 gives 2. Absent levels
    // stay at 0, as they have no logarithm.
    for (int i = 0; i < 256; ++i) v[i] = m > 0 && values[i] > m ? std::log10(values[i] / m) : 0.0;
  }
  const double max = *std::max_element(v, v + 256);
  // An all-zero table stops here, before the division by max.
  if (!(max > 0)) return false;
  wxPoint points[256];
  // Each curve is scaled to its own peak, so heights of different curves cannot be compared. At
  // height 100, half the peak gives y = 100 - 50 - 1 = 49 and zero gives 99, the last row above
  // the axis.
  for (int i = 0; i < 256; ++i)
    points[i] = wxPoint(LevelX(i, width), height - static_cast<int>(v[i] / max * height) - 1);
  dc.SetPen(wxPen(colour, 1, wxPENSTYLE_SOLID));
  dc.DrawLines(256, points);
  return true;
}

void CHistogramGraph::Draw(wxDC& dc, const wxSize& size) {
  const int W = size.x;
  const int H = std::max(0, size.y - axisHeight_);
  const int bottom = H;
  FillHistogramBackground(dc, size);
  // The scale of 255 matches LevelX, so the ticks sit under the levels they name.
  if (W > ScaleX(100)) DrawHistogramAxis(dc, size, bottom, {50, 100, 150, 200}, 255, 255);

  if (enabled && W >= ScaleX(16) && H > 0) {
    // These full ranges stay in force without an owner, or when GetLevelRange returns false and
    // leaves the arrays untouched.
    uint16_t low[4] = {0, 0, 0, 0}, high[4] = {255, 255, 255, 255};
    // Column 0 belongs to the frame drawn at the end, so a handle at level 0 moves to column 1;
    // highX likewise stops at W - 2.
    const auto lowX = [&](int level) {
      const int x = LevelX(level, W);
      return x == 0 ? 1 : x;
    };
    const auto highX = [&](int level) {
      const int x = LevelX(level, W);
      return x >= W - 1 ? W - 2 : x;
    };
    if (channel >= 0 && channel <= 3 && !showAll) {
      static const wxColour colours[3] = {wxColour(0, 0, 255), wxColour(0, 255, 0), wxColour(255, 0, 0)};
      const wxColour colour = channel == 3 ? ThemeTextColour() : colours[channel];
      if (DrawCurve(dc, TableOf(channel), colour, W, H)) {
        if (owner_) owner_->GetLevelRange(low, high);
        uint16_t l = low[channel], h = high[channel];
        // Only local copies are put in order and widened for display; nothing goes back to the
        // owner.
        if (l > h) std::swap(l, h);
        Widen(l, h);
        dc.SetPen(wxPen(wxColour(255, 0, 255)));
        const int xl = lowDrag_ ? dragPoint_.x : lowX(l);
        const int xh = highDrag_ ? dragPoint_.x : highX(h);
        dc.DrawLine(xl, 0, xl, size.y);
        dc.DrawLine(xh, 0, xh, size.y);
      }
    } else {
      DrawCurve(dc, 3, wxColour(0, 0, 255), W, H);
      DrawCurve(dc, 2, wxColour(0, 255, 0), W, H);
      DrawCurve(dc, 1, wxColour(255, 0, 0), W, H);
      if (owner_) owner_->GetLevelRange(low, high);
      // Inverted, so lines that meet the curves stay visible.
      dc.SetLogicalFunction(wxINVERT);
      dc.SetPen(*wxBLACK_PEN);
      for (int j = 0; j < 3; ++j) {
        const float* table = histogram_.tables[1 + j];  // red, green, blue in that order
        if (std::all_of(table, table + 256, [](float v) { return v == 0; })) continue;
        if (channel != kAllColours && channel != j) continue;
        const int xl = lowDrag_ ? dragPoint_.x : lowX(low[j]);
        const int xh = highDrag_ ? dragPoint_.x : highX(high[j]);
        dc.DrawLine(xl, 0, xl, size.y);
        dc.DrawLine(xh, 0, xh, size.y);
      }
      // Back to plain drawing, or the frame below would be inverted as well.
      dc.SetLogicalFunction(wxCOPY);
    }
  }
  OutlineHistogramGraph(dc, W, bottom);
}

void CHistogramGraph::OnPaint(wxPaintEvent&) {
  // wxWidgets needs a wxPaintDC in a paint handler even when nothing is drawn, so it comes before
  // the size check.
  wxPaintDC paint(this);
  const wxSize size = GetClientSize();
  if (size.x <= 0 || size.y <= 0) return;
  CMemoryDC dc(&paint);
  Draw(dc, size);
}

CHistogramGraph::Handle CHistogramGraph::HitTest(const wxPoint& point) {
  const wxSize size = GetClientSize();
  if (!enabled || size.x <= 15 || !owner_) return kNoHandle;
  uint16_t low[4], high[4];
  if (!owner_->GetLevelRange(low, high)) return kNoHandle;
  int l, h;
  if (channel == kAllColours) {
    // For the three colours the outermost levels can be grabbed: lows of 10, 20 and 30 put the
    // handle at 10.
    l = std::min({low[0], low[1], low[2]});
    h = std::max({high[0], high[1], high[2]});
  } else {
    const int c = std::clamp(channel, 0, 3);
    l = low[c];
    h = high[c];
  }
  const auto inside = [&](int level) {
    const int x = LevelX(level, size.x);
    return point.x >= x - 2 && point.x <= x + 2 && point.y >= 0 && point.y <= size.y - 20;
  };
  // The low handle is tested first and wins where the five-pixel bands overlap.
  if (inside(l)) return kLowHandle;
  if (inside(h)) return kHighHandle;
  return kNoHandle;
}

bool CHistogramGraph::CanDrag(Handle handle) const {
  if (handle == kNoHandle) return false;
  return grey ? channel == 3 : channel != 3;
}

void CHistogramGraph::OnLeftDown(wxMouseEvent& event) {
  const Handle handle = HitTest(event.GetPosition());
  if (!CanDrag(handle)) return;
  (handle == kLowHandle ? lowDrag_ : highDrag_) = true;
  dragPoint_ = event.GetPosition();
  // With the capture, movement and release outside the window still arrive; OnMotion and OnLeftUp
  // also take it as the sign of a drag.
  if (!HasCapture()) CaptureMouse();
}

void CHistogramGraph::OnMotion(wxMouseEvent& event) {
  if (!HasCapture() || !enabled) return;
  const int x = event.GetPosition().x;
  // Beyond the sides the line stays at its last place inside, but a release there still counts and
  // is clamped to 0..255.
  if (x < 0 || x >= GetClientSize().x) return;
  dragPoint_ = event.GetPosition();
  Refresh(false);
}

void CHistogramGraph::OnLeftUp(wxMouseEvent& event) {
  if (!HasCapture()) return;
  ReleaseMouse();
  const bool low = lowDrag_, high = highDrag_;
  // A drag ends with the button whatever happens to the range.
  lowDrag_ = highDrag_ = false;
  if (!enabled || !owner_ || (!low && !high)) {
    Refresh(false);
    return;
  }
  const int W = std::max(1, GetClientSize().x);
  // At a width of 510, x = 200 gives level 100; a position left of the window is negative and ends
  // at 0.
  int v = static_cast<int>(event.GetPosition().x * 255.0 / W);
  if (v < 1) v = 0;
  if (v > 255) v = 255;
  uint16_t lows[4], highs[4];
  // The range is read afresh so that channels the drag did not touch are written back unchanged.
  if (!owner_->GetLevelRange(lows, highs)) {
    Refresh(false);
    return;
  }
  const auto level = static_cast<uint16_t>(v);
  // Each channel stays in order: a camera resets a crossed range to
  // 0..255, so a drop past a channel's other end swaps and widens it, also
  // when the three colours move together.
  const auto drop = [&](int c) {
    // With a range of 50..100, a low handle dropped at 150 gives 100..150; dropped at 100 it gives
    // 100..100, which Widen turns into 99..101.
    if (low) {
      lows[c] = level;
      if (highs[c] < level) {
        lows[c] = highs[c];
        highs[c] = level;
      }
    } else {
      highs[c] = level;
      if (level < lows[c]) {
        highs[c] = lows[c];
        lows[c] = level;
      }
    }
    Widen(lows[c], highs[c]);
  };
  if (channel == kAllColours) {
    for (int j = 0; j < 3; ++j) drop(j);
  } else {
    drop(std::clamp(channel, 0, 3));
  }
  owner_->SetLevelRange(lows, highs);
  // The repaint asks the owner for the range again, so the lines show what it holds now, whether
  // or not it took the new one.
  Refresh(false);
}

void CHistogramGraph::OnSetCursor(wxSetCursorEvent& event) {
  const Handle handle = HitTest(wxPoint(event.GetX(), event.GetY()));
  if (handle == kNoHandle)
    event.SetCursor(wxCursor(wxCURSOR_ARROW));
  else if (CanDrag(handle))
    event.SetCursor(wxCursor(wxCURSOR_SIZEWE));
  // A handle of another mode keeps whatever cursor is shown.
}
