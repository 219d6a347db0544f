#pragma once
// Drawing of the Range and Binary histogram plots: the count and level axes
// with their ticks and labels, and one curve of 256 bins. Where everything
// goes is HistogramAxes' (app/process/dialogs/histogram_axes.h).
#include <wx/dc.h>
#include <wx/pen.h>

#include <cstdint>

#include "app/process/dialogs/histogram_axes.h"

// The control's face: a black frame round the button colour.
void DrawHistogramBackground(wxDC& dc, const wxSize& size);
// The plot rectangle of a control of `size` at the screen's resolution.
AxisBox HistogramPlotRect(const wxSize& size);
// The largest of the first `count` rows of 256 bins: the scale of the plot.
uint32_t LargestBin(const int32_t (*bins)[256], int count);
void DrawHistogramAxes(wxDC& dc, const AxisBox& plot, uint32_t scaleMax);
void DrawHistogramCurve(wxDC& dc, const AxisBox& plot, uint32_t scaleMax, const int32_t* bins, const wxPen& pen);
