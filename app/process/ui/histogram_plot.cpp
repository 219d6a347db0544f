/*
 * Paints the parts of a histogram plot on a wxDC that the caller supplies: background, labelled
 * axes, and one curve per call. The plot rectangle from HistogramPlotRect and the scale from
 * LargestBin must go unchanged to both the axes and the curves, or the ticks would no longer match
 * the heights drawn. ScreenDpi() is called ahead of each use of ScreenDpiX.
 */
#include "app/process/ui/histogram_plot.h"

#include <wx/brush.h>
#include <wx/settings.h>

#include <algorithm>
#include <vector>

#include "app/process/ui/screen_metrics.h"

void DrawHistogramBackground(wxDC& dc, const wxSize& size) {
  dc.SetPen(*wxBLACK_PEN);
  dc.SetBrush(*wxWHITE_BRUSH);
  dc.DrawRectangle(0, 0, size.x, size.y);
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
  dc.DrawRectangle(1, 1, size.x - 2, size.y - 2);
}

AxisBox HistogramPlotRect(const wxSize& size) {
  ScreenDpi();
  return HistogramPlotBox(size.x, size.y, ScreenDpiX);
}

// The maximum starts at 0, so empty bins or a count of 0 give a scale of 0.
uint32_t LargestBin(const int32_t (*bins)[256], int count) {
  int32_t m = 0;
  for (int c = 0; c < count; ++c)
    for (int i = 0; i < 256; ++i) m = std::max(m, bins[c][i]);
  return uint32_t(m);
}

void DrawHistogramAxes(wxDC& dc, const AxisBox& plot, uint32_t scaleMax) {
  ScreenDpi();
  const wxSize text = dc.GetTextExtent("100");
  const HistogramAxes axes = LayoutHistogramAxes(plot, scaleMax, ScreenDpiX, text.y, text.x);
  dc.SetPen(*wxBLACK_PEN);
  for (const AxisTick& t : axes.ticks) dc.DrawLine(t.x1, t.y1, t.x2, t.y2);
  dc.SetTextForeground(*wxBLACK);
  dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  for (const AxisLabel& l : axes.labels) {
    // A wxRect built from two points includes both corners, so the far edges are pulled in by one:
    // left 10 and right 40 become columns 10 to 39, 30 wide.
    const wxRect box(wxPoint(l.box.left, l.box.top), wxPoint(l.box.right - 1, l.box.bottom - 1));
    dc.DrawLabel(wxString::FromUTF8(l.text), box,
                 (l.rightAligned ? wxALIGN_RIGHT : wxALIGN_CENTER_HORIZONTAL) | wxALIGN_CENTER_VERTICAL);
  }
}

void DrawHistogramCurve(wxDC& dc, const AxisBox& plot, uint32_t scaleMax, const int32_t* bins, const wxPen& pen) {
  const auto points = HistogramCurvePoints(plot, scaleMax, bins);
  std::vector<wxPoint> p;
  p.reserve(points.size());
  for (const auto& [x, y] : points) p.emplace_back(x, y);
  dc.SetPen(pen);
  dc.DrawLines(int(p.size()), p.data());
}
