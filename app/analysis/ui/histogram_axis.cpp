/*
 * Draws the surroundings of a histogram's curve. The background covers the whole area and so has
 * to come first, while the frame can be drawn last. HistogramAxisStripHeight measures with the
 * same font and tick length that DrawHistogramAxis uses, so the two must change together.
 */
#include "app/analysis/ui/histogram_axis.h"

#include <wx/dcclient.h>
#include <wx/settings.h>

#include <algorithm>

#include "app/controls/theme.h"
#include "app/process/ui/screen_metrics.h"

wxFont HistogramAxisFont() {
  wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
  font.SetPixelSize(wxSize(0, FontHeightFromPoints(7)));
  return font;
}

int HistogramAxisStripHeight(wxWindow* window) {
  wxClientDC dc(window);
  dc.SetFont(HistogramAxisFont());
  return dc.GetCharHeight() + ScaleX(4);
}

void FillHistogramBackground(wxDC& dc, const wxSize& size) {
  dc.SetPen(*wxBLACK_PEN);
  dc.SetBrush(wxBrush(ThemeBackColour()));
  dc.DrawRectangle(0, 0, size.x, size.y);
}

void DrawHistogramAxis(wxDC& dc, const wxSize& size, int bottom, const std::vector<unsigned>& ticks, int64_t scale,
                       unsigned last) {
  const wxColour text = ThemeTextColour();
  const int W = size.x;
  dc.SetPen(wxPen(text));
  dc.SetTextForeground(text);
  dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  dc.SetFont(HistogramAxisFont());
  const int tick = ScaleX(4);
  const wxRect strip(0, bottom, W, size.y - bottom);
  for (unsigned t : ticks) {
    // The product is formed in 64 bits so that a large tick value cannot overflow; `scale` must
    // not be 0. W = 510, t = 100 and scale = 255 give x = 200.
    const int x = static_cast<int>(static_cast<int64_t>(W) * t / scale);
    dc.DrawLine(x, bottom, x, bottom + tick);
    const wxRect box(x - 100, bottom + tick, 200, std::max(0, size.y - bottom - tick));
    dc.DrawLabel(wxString::Format("%u", t), box, wxALIGN_CENTRE_HORIZONTAL | wxALIGN_TOP);
  }
  dc.DrawLabel("0", wxRect(2, strip.y, W, strip.height), wxALIGN_LEFT | wxALIGN_BOTTOM);
  dc.DrawLabel(wxString::Format("%u", last), wxRect(0, strip.y, W - 2, strip.height), wxALIGN_RIGHT | wxALIGN_BOTTOM);
}

void OutlineHistogramGraph(wxDC& dc, int width, int bottom) {
  dc.SetPen(wxPen(ThemeTextColour()));
  // The transparent brush leaves the curve inside the frame untouched.
  dc.SetBrush(*wxTRANSPARENT_BRUSH);
  dc.DrawRectangle(0, 0, width, bottom);
}
