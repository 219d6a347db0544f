#include "app/layers/ui/wx_layer_canvas.h"

#include <wx/dcclient.h>
#include <wx/region.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "platform/win/utf16.h"

namespace {
wxString WxText(const std::u16string& t) { return wxString::FromUTF8(Utf8FromWide(t)); }

wxPoint P(POINT p) { return wxPoint(p.x, p.y); }

// Points of the ellipse inscribed in box (a closed polygon).
std::vector<wxPoint> EllipsePoints(const RECT& b0) {
  const RECT b = NormalizedRect(b0);
  const double cx = (b.left + b.right) / 2.0, cy = (b.top + b.bottom) / 2.0;
  const double rx = (b.right - b.left) / 2.0, ry = (b.bottom - b.top) / 2.0;
  const int n = std::clamp(int(std::max(rx, ry) * 2), 16, 2048);
  std::vector<wxPoint> pts;
  pts.reserve(size_t(n));
  for (int i = 0; i < n; ++i) {
    const double a = 2 * std::numbers::pi * i / n;
    pts.emplace_back(int(std::lround(cx + rx * std::cos(a))), int(std::lround(cy + ry * std::sin(a))));
  }
  return pts;
}
}  // namespace

WxLayerCanvas::WxLayerCanvas(wxDC& dc, bool printing) : dc_(dc), printing_(printing) {
  oldPen_ = dc_.GetPen();
  oldBrush_ = dc_.GetBrush();
  oldFont_ = dc_.GetFont();
  oldText_ = dc_.GetTextForeground();
  dc_.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  // Dash, gap, dot, gap, dot, gap (in pen widths).
  const wxDash d[6] = {6, 2, 1, 2, 1, 2};
  std::copy(d, d + 6, dashDotDot_);
  ApplyPen();
  SetBrush(brush_);
}

WxLayerCanvas::~WxLayerCanvas() {
  dc_.SetPen(oldPen_);
  dc_.SetBrush(oldBrush_);
  if (oldFont_.IsOk()) dc_.SetFont(oldFont_);
  dc_.SetTextForeground(oldText_);
}

void WxLayerCanvas::ApplyPen() {
  if (pen_.style == PS_NULL) {
    dc_.SetPen(*wxTRANSPARENT_PEN);
    return;
  }
  const int w = std::max(1, pen_.width);
  wxPen pen(ColourOf(pen_.color), w, wxPENSTYLE_SOLID);
  switch (pen_.style) {
    case PS_DASH: pen.SetStyle(wxPENSTYLE_LONG_DASH); break;
    case PS_DOT: pen.SetStyle(wxPENSTYLE_DOT); break;
    case PS_DASHDOT: pen.SetStyle(wxPENSTYLE_DOT_DASH); break;
    case PS_DASHDOTDOT:
      pen.SetStyle(wxPENSTYLE_USER_DASH);
      pen.SetDashes(6, dashDotDot_);
      break;
    default: break;
  }
  if (w > 1) {
    pen.SetCap(wxCAP_BUTT);
    pen.SetJoin(wxJOIN_MITER);
  }
  dc_.SetPen(pen);
}

void WxLayerCanvas::SetPen(const CanvasPen& pen) {
  pen_ = pen;
  ApplyPen();
}

void WxLayerCanvas::SetBrush(const CanvasBrush& brush) {
  brush_ = brush;
  dc_.SetBrush(brush.filled ? wxBrush(ColourOf(brush.color)) : *wxTRANSPARENT_BRUSH);
}

void WxLayerCanvas::Line(POINT a, POINT b) {
  if (pen_.style == PS_NULL) return;
  dc_.DrawLine(P(a), P(b));
}

void WxLayerCanvas::Polyline(const POINT* points, size_t n) {
  if (n < 2 || pen_.style == PS_NULL) return;
  std::vector<wxPoint> pts;
  pts.reserve(n);
  for (size_t i = 0; i < n; ++i) pts.push_back(P(points[i]));
  dc_.DrawLines(int(pts.size()), pts.data());
}

void WxLayerCanvas::Polygon(const POINT* points, size_t n) {
  if (n < 2) return;
  std::vector<wxPoint> pts;
  pts.reserve(n);
  for (size_t i = 0; i < n; ++i) pts.push_back(P(points[i]));
  dc_.DrawPolygon(int(pts.size()), pts.data(), 0, 0, wxODDEVEN_RULE);
}

void WxLayerCanvas::Rectangle(const RECT& box) {
  const RECT r = NormalizedRect(box);
  const int w = r.right - r.left, h = r.bottom - r.top;
  if (w <= 0 || h <= 0) return;
  if (!invert_) {
    dc_.DrawRectangle(r.left, r.top, w, h);
    return;
  }
  // Inverted outlines: black with a white dash over it, visible on any colour.
  const wxBrush oldBrush = dc_.GetBrush();
  dc_.SetBrush(*wxTRANSPARENT_BRUSH);
  dc_.SetPen(wxPen(*wxBLACK, 1, wxPENSTYLE_SOLID));
  dc_.DrawRectangle(r.left, r.top, w, h);
  dc_.SetPen(wxPen(*wxWHITE, 1, wxPENSTYLE_SHORT_DASH));
  dc_.DrawRectangle(r.left, r.top, w, h);
  dc_.SetBrush(oldBrush);
  ApplyPen();
}

void WxLayerCanvas::Ellipse(const RECT& box) {
  const RECT r = NormalizedRect(box);
  dc_.DrawEllipse(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

void WxLayerCanvas::ArcClockwise(const RECT& box, POINT start, POINT end) {
  if (pen_.style == PS_NULL) return;
  const RECT r = NormalizedRect(box);
  const double cx = (r.left + r.right) / 2.0, cy = (r.top + r.bottom) / 2.0;
  // wx arcs run counter-clockwise (y up) from the first angle to the second:
  // a clockwise arc from start to end is the counter-clockwise one from end
  // to start.
  auto angle = [&](POINT p) { return std::atan2(-(p.y - cy), p.x - cx) * 180 / std::numbers::pi; };
  const wxBrush oldBrush = dc_.GetBrush();
  dc_.SetBrush(*wxTRANSPARENT_BRUSH);
  dc_.DrawEllipticArc(r.left, r.top, r.right - r.left, r.bottom - r.top, angle(end), angle(start));
  dc_.SetBrush(oldBrush);
}

void WxLayerCanvas::FillRing(const RECT& outer, const RECT& inner) {
  if (!brush_.filled) return;
  std::vector<wxPoint> a = EllipsePoints(outer), b = EllipsePoints(inner);
  const int counts[2] = {int(a.size()), int(b.size())};
  a.insert(a.end(), b.begin(), b.end());
  const wxPen oldPen = dc_.GetPen();
  dc_.SetPen(*wxTRANSPARENT_PEN);
  dc_.DrawPolyPolygon(2, counts, a.data(), 0, 0, wxODDEVEN_RULE);
  dc_.SetPen(oldPen);
}

void WxLayerCanvas::FillSolidRect(const RECT& box, COLORREF color) {
  const RECT r = NormalizedRect(box);
  const wxPen oldPen = dc_.GetPen();
  const wxBrush oldBrush = dc_.GetBrush();
  dc_.SetPen(*wxTRANSPARENT_PEN);
  dc_.SetBrush(wxBrush(ColourOf(color)));
  dc_.DrawRectangle(r.left, r.top, r.right - r.left, r.bottom - r.top);
  dc_.SetPen(oldPen);
  dc_.SetBrush(oldBrush);
}

namespace {
bool SameFont(const CanvasFont& a, const CanvasFont& b) {
  return a.height == b.height && a.weight == b.weight && a.italic == b.italic && a.underline == b.underline &&
         a.strikeOut == b.strikeOut && a.face == b.face;
}
}  // namespace

wxFont WxLayerCanvas::MakeFont(const CanvasFont& f) {
  // Making a font of a pixel size asks the screen each time; labels use a
  // few fonts over and over (UI thread only, as every canvas).
  static std::vector<std::pair<CanvasFont, wxFont>> made;
  for (const auto& [key, font] : made)
    if (SameFont(key, f)) return font;
  wxFont font = MakeFontUncached(f);
  if (made.size() >= 16) made.erase(made.begin());
  made.emplace_back(f, font);
  return font;
}

wxFont WxLayerCanvas::MakeFontUncached(const CanvasFont& f) {
  const int h = std::clamp(std::abs(f.height), 1, 4000);
  const wxFontWeight weight = f.weight >= 800 ? wxFONTWEIGHT_HEAVY : f.weight >= 600 ? wxFONTWEIGHT_BOLD : wxFONTWEIGHT_NORMAL;
  wxFont font(wxSize(0, h), wxFONTFAMILY_DEFAULT, f.italic ? wxFONTSTYLE_ITALIC : wxFONTSTYLE_NORMAL, weight,
              f.underline, WxText(f.face));
  if (font.IsOk()) font.SetStrikethrough(f.strikeOut);
  return font;
}

bool WxLayerCanvas::SetFont(const CanvasFont& font) {
  if (fontSet_ && SameFont(font, font_)) return true;
  wxFont f = MakeFont(font);
  if (!f.IsOk()) return false;
  dc_.SetFont(f);
  font_ = font;
  fontSet_ = true;
  return true;
}

void WxLayerCanvas::SetTextColor(COLORREF color) {
  textColor_ = color;
  dc_.SetTextForeground(ColourOf(color));
}

bool WxLayerCanvas::MeasureText(const std::u16string& text, SIZE& size) {
  wxCoord w = 0, h = 0;
  dc_.GetTextExtent(WxText(text), &w, &h);
  size.cx = w;
  size.cy = h;
  return true;
}

void WxLayerCanvas::DrawText(const std::u16string& text, const RECT& box, uint32_t format) {
  const RECT r = NormalizedRect(box);
  std::vector<std::u16string> lines;
  if (format & DT_SINGLELINE) {
    lines.push_back(text);
  } else {
    // Lines break at CR LF (or a lone LF) only.
    std::u16string cur;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
        lines.push_back(cur);
        cur.clear();
        ++i;
      } else if (text[i] == u'\n') {
        lines.push_back(cur);
        cur.clear();
      } else {
        cur.push_back(text[i]);
      }
    }
    lines.push_back(cur);
  }
  wxCoord lineHeight = dc_.GetCharHeight();
  const wxCoord total = lineHeight * wxCoord(lines.size());
  wxCoord y = r.top;
  if (format & DT_SINGLELINE) {
    wxCoord w = 0, h = 0;
    dc_.GetTextExtent(WxText(text), &w, &h);
    lineHeight = h;
    if (format & DT_BOTTOM) y = r.bottom - h;
    else if (format & DT_VCENTER) y = r.top + (r.bottom - r.top - h) / 2;
  } else if (format & DT_BOTTOM) {
    y = r.bottom - total;
  }
  // Multi-line texts are clipped by their box; single-line labels are not
  // (their box is their own measured size).
  std::unique_ptr<wxDCClipper> clip;
  if (!(format & DT_SINGLELINE)) {
    if (r.right <= r.left || r.bottom <= r.top) return;
    clip = std::make_unique<wxDCClipper>(dc_, wxRect(r.left, r.top, r.right - r.left, r.bottom - r.top));
  }
  for (const auto& line : lines) {
    const wxString s = WxText(line);
    wxCoord w = 0, h = 0;
    dc_.GetTextExtent(s, &w, &h);
    wxCoord x = r.left;
    if (format & DT_CENTER) x = r.left + (r.right - r.left - w) / 2;
    else if (format & DT_RIGHT) x = r.right - w;
    dc_.DrawText(s, x, y);
    y += lineHeight;
  }
}

int32_t WxLayerCanvas::LogPixelsY() const {
  const wxSize ppi = dc_.GetPPI();
  return ppi.y > 0 ? ppi.y : 96;
}

RECT WxLayerCanvas::ClipBox() const {
  wxCoord x = 0, y = 0, w = 0, h = 0;
  dc_.GetClippingBox(&x, &y, &w, &h);
  if (w <= 0 || h <= 0) {
    const wxSize s = dc_.GetSize();
    // A device origin moves what the logical box covers.
    const wxPoint o = dc_.GetDeviceOrigin();
    return RECT{-o.x, -o.y, -o.x + s.x, -o.y + s.y};
  }
  return RECT{x, y, x + w, y + h};
}
