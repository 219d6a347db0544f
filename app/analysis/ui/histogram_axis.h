#pragma once
// The axis strip and frame the histogram graphs share (the camera's live and
// levels histograms, the colour counting dialog's): one line of the 7-point
// axis font with the tick values under the graph area. UI thread only.
#include <wx/dc.h>
#include <wx/font.h>
#include <wx/window.h>

#include <cstdint>
#include <vector>

// Drawing shared by the histogram controls. The strip below the graph area
// holds one line of the 7-point axis font and the ticks.
wxFont HistogramAxisFont();
int HistogramAxisStripHeight(wxWindow* window);
// The whole client area in the theme's panel colour, framed in black.
void FillHistogramBackground(wxDC& dc, const wxSize& size);
// Ticks at x = W x t / scale under the graph area (which ends at `bottom`)
// with their values, "0" at the left and `last` at the right.
void DrawHistogramAxis(wxDC& dc, const wxSize& size, int bottom, const std::vector<unsigned>& ticks, int64_t scale,
                       unsigned last);
// The frame of the graph area in the theme's text colour.
void OutlineHistogramGraph(wxDC& dc, int width, int bottom);
