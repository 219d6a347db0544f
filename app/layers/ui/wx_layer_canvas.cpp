#include "app/layers/ui/wx_layer_canvas.h"

#include <pango/pangocairo.h>
#include <pixman.h>
#include <wx/dcclient.h>
#include <wx/fontutil.h>
#include <wx/graphics.h>
#include <wx/region.h>

#include <algorithm>
#include <cstring>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/win/utf16.h"

namespace {
bool SameFont(const CanvasFont& a, const CanvasFont& b) {
  return a.face == b.face && a.height == b.height && a.weight == b.weight && a.italic == b.italic &&
         a.underline == b.underline && a.strikeOut == b.strikeOut;
}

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

// Laying a label out (finding fonts for its characters, shaping them) costs
// the toolkit ten times what painting its glyphs does, and it did so three
// times a label: to measure it, to draw it, and to measure it once more
// inside the drawing. Labels repeat from paint to paint, and many shapes
// show the same value, so each (font, text) keeps its layout and its size.
// The layout is painted as the toolkit paints a text (the same Pango call on
// the same drawing context, in the DC's text colour), so what shows is the
// same pixel for pixel. UI thread only.
class LabelLayouts {
 public:
  struct Entry {
    PangoLayout* layout = nullptr;
    // The surface state the layout was made for, and the size the toolkit
    // measured in it (0: not measured yet). States are numbered from 1 and
    // a number is never given twice.
    int state = 0;
    int sizeState = 0;
    SIZE size{};
    // The label's glyph coverage, as the toolkit composites it, for the
    // state maskState (null: not made yet), its top left corner at
    // (surfaceX, surfaceY) from the layout's origin; maskImage is the part
    // the glyphs cover, at (maskX, maskY) (null: none).
    cairo_surface_t* mask = nullptr;
    pixman_image_t* maskImage = nullptr;
    int maskState = 0;
    int surfaceX = 0, surfaceY = 0;
    int maskX = 0, maskY = 0;
  };

  ~LabelLayouts() { Clear(); }

  // What a layout depends on besides its font and text: the context's
  // mapping and the surface's font options (hinting, antialiasing). Pango
  // counts telling it these again as a change and lays every text out anew,
  // so the state is compared here and told to Pango only when it differs.
  int StateOf(cairo_t* cr) {
    State st;
    cairo_get_matrix(cr, &st.matrix);
    st.options = cairo_font_options_create();
    cairo_surface_get_font_options(cairo_get_target(cr), st.options);
    cairo_font_options_t* own = cairo_font_options_create();
    cairo_get_font_options(cr, own);
    cairo_font_options_merge(st.options, own);
    cairo_font_options_destroy(own);
    for (const State& k : states_) {
      if (std::memcmp(&k.matrix, &st.matrix, sizeof st.matrix) == 0 && cairo_font_options_equal(k.options, st.options)) {
        cairo_font_options_destroy(st.options);
        return k.id;
      }
    }
    // Zooming through many scales would collect states without end: the
    // oldest go (their layouts are brought up to date when next used).
    if (states_.size() >= kMaxStates) ClearStates();
    st.id = ++lastState_;
    states_.push_back(st);
    return st.id;
  }

  // The layout of `text` in `font`, valid on a surface in `state`.
  Entry& Get(cairo_t* cr, int state, const CanvasFont& key, const wxFont& font, const std::u16string& text) {
    std::u16string k;
    k.reserve(key.face.size() + text.size() + 8);
    k += key.face;
    k += u'\0';
    for (int32_t v : {key.height, key.weight, int32_t(key.italic)}) {
      k += char16_t(uint32_t(v) & 0xFFFF);
      k += char16_t(uint32_t(v) >> 16);
    }
    k += text;
    auto it = entries_.find(k);
    if (it == entries_.end()) {
      // Many distinct labels (a long session of changing values) start
      // the collection anew rather than grow it.
      if (entries_.size() >= kMaxEntries) ClearLayouts();
      Entry e;
      e.layout = pango_cairo_create_layout(cr);
      pango_layout_set_font_description(e.layout, font.GetNativeFontInfo()->description);
      const std::string utf8 = Utf8FromWide(text);
      pango_layout_set_text(e.layout, utf8.data(), int(utf8.size()));
      e.state = state;
      it = entries_.emplace(std::move(k), e).first;
    } else if (it->second.state != state) {
      pango_cairo_update_layout(cr, it->second.layout);
      it->second.state = state;
    }
    return it->second;
  }

 private:
  struct State {
    cairo_matrix_t matrix;
    cairo_font_options_t* options;
    int id;
  };
  static constexpr size_t kMaxEntries = 4096;
  static constexpr size_t kMaxStates = 64;
  void ClearLayouts() {
    for (auto& [text, e] : entries_) {
      g_object_unref(e.layout);
      if (e.maskImage) pixman_image_unref(e.maskImage);
      if (e.mask) cairo_surface_destroy(e.mask);
    }
    entries_.clear();
  }
  void ClearStates() {
    for (State& st : states_) cairo_font_options_destroy(st.options);
    states_.clear();
  }
  void Clear() {
    ClearLayouts();
    ClearStates();
  }
  std::unordered_map<std::u16string, Entry> entries_;
  std::vector<State> states_;
  int lastState_ = 0;
};

LabelLayouts& KeptLayouts() {
  static LabelLayouts layouts;
  return layouts;
}

// Texts the kept layouts paint as the toolkit would: one line, and a font
// without the lines the toolkit adds as attributes of its own.
bool KeepsLayout(const CanvasFont& font, const std::u16string& text) {
  if (font.underline || font.strikeOut || text.empty()) return false;
  for (char16_t c : text)
    if (c == u'\n' || c == u'\r') return false;
  return true;
}

// Painting a label glyph by glyph costs a lookup and a small composite per
// glyph, and the toolkit gathers the glyphs' coverage into one mask before
// it composites the colour through it. A label kept as that mask is
// composited in one step, with the same pixels: on an image surface whose
// mapping moves by whole pixels only, the glyphs land on the same pixels
// wherever the label goes.
bool MasksLabels(cairo_t* cr) {
  cairo_surface_t* target = cairo_get_target(cr);
  if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE) return false;
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  double dx = 0, dy = 0;
  cairo_surface_get_device_offset(target, &dx, &dy);
  auto whole = [](double v) { return v == std::floor(v) && std::abs(v) < 1e6; };
  if (!(m.xx == 1 && m.yy == 1 && m.xy == 0 && m.yx == 0 && whole(m.x0) && whole(m.y0) && whole(dx) && whole(dy)))
    return false;
  // Glyphs smoothed per colour channel carry three coverages: one mask of
  // grey levels cannot hold them.
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_surface_get_font_options(target, options);
  cairo_font_options_t* own = cairo_font_options_create();
  cairo_get_font_options(cr, own);
  cairo_font_options_merge(options, own);
  const cairo_antialias_t aa = cairo_font_options_get_antialias(options);
  cairo_font_options_destroy(own);
  cairo_font_options_destroy(options);
  return aa != CAIRO_ANTIALIAS_SUBPIXEL && aa != CAIRO_ANTIALIAS_BEST;
}

// The coverage mask of a kept layout, made for the surface's current state.
// False when it cannot be made (the label is then painted glyph by glyph).
bool MakeLabelMask(cairo_t* cr, LabelLayouts::Entry& e, int state) {
  if (e.mask && e.maskState == state) return true;
  if (e.maskImage) pixman_image_unref(e.maskImage);
  if (e.mask) cairo_surface_destroy(e.mask);
  e.mask = nullptr;
  e.maskImage = nullptr;
  PangoRectangle ink{}, logical{};
  pango_layout_get_pixel_extents(e.layout, &ink, &logical);
  // Glyph images reach a little past the measured ink; a margin keeps all
  // of them.
  constexpr int kMargin = 4;
  const int left = std::min(ink.x, logical.x) - kMargin, top = std::min(ink.y, logical.y) - kMargin;
  const int right = std::max(ink.x + ink.width, logical.x + logical.width) + kMargin;
  const int bottom = std::max(ink.y + ink.height, logical.y + logical.height) + kMargin;
  if (right - left > 8192 || bottom - top > 8192) return false;
  cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, right - left, bottom - top);
  if (cairo_surface_status(mask) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(mask);
    return false;
  }
  cairo_t* m = cairo_create(mask);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_get_font_options(cr, options);
  cairo_set_font_options(m, options);
  cairo_font_options_destroy(options);
  cairo_set_source_rgba(m, 0, 0, 0, 1);
  cairo_move_to(m, -left, -top);
  pango_cairo_show_layout(m, e.layout);
  const bool ok = cairo_status(m) == CAIRO_STATUS_SUCCESS;
  cairo_destroy(m);
  cairo_surface_flush(mask);
  if (!ok) {
    cairo_surface_destroy(mask);
    return false;
  }
  e.mask = mask;
  e.maskState = state;
  // Compositing costs by the pixel, so the mask is cut to the pixels the
  // glyphs cover (a label of blanks covers none and composites nothing).
  const unsigned char* data = cairo_image_surface_get_data(mask);
  const int stride = cairo_image_surface_get_stride(mask);
  const int w = right - left, h = bottom - top;
  int x0 = w, y0 = h, x1 = 0, y1 = 0;
  for (int y = 0; y < h; ++y) {
    const unsigned char* row = data + size_t(y) * size_t(stride);
    for (int x = 0; x < w; ++x) {
      if (!row[x]) continue;
      x0 = std::min(x0, x);
      x1 = std::max(x1, x + 1);
      y0 = std::min(y0, y);
      y1 = y + 1;
    }
  }
  // Rows of the image start on whole 32-bit words.
  x0 &= ~3;
  e.surfaceX = left;
  e.surfaceY = top;
  e.maskX = left + x0;
  e.maskY = top + y0;
  if (x0 < x1) {
    // The pixel data outlives the image: both go together.
    unsigned char* first = const_cast<unsigned char*>(data) + size_t(y0) * size_t(stride) + size_t(x0);
    e.maskImage = pixman_image_create_bits(PIXMAN_a8, x1 - x0, y1 - y0, reinterpret_cast<uint32_t*>(first), stride);
  }
  return true;
}

// The clip of a context whose user space is device space moved by (tx, ty)
// whole pixels, as boxes in device pixels. The toolkit clips by regions
// only; a context that reports no region but whose clip covers all of its
// surface is not clipped.
bool ClipBoxes(cairo_t* cr, int tx, int ty, int width, int height, std::vector<std::array<int, 4>>& boxes) {
  boxes.clear();
  cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(cr);
  bool ok = true;
  if (list->status == CAIRO_STATUS_SUCCESS) {
    for (int i = 0; i < list->num_rectangles; ++i) {
      const cairo_rectangle_t& r = list->rectangles[i];
      const double x = std::floor(r.x), y = std::floor(r.y);
      if (x != r.x || y != r.y || r.width != std::floor(r.width) || r.height != std::floor(r.height)) {
        ok = false;
        break;
      }
      boxes.push_back({int(x) + tx, int(y) + ty, int(r.width), int(r.height)});
    }
  } else if (list->status == CAIRO_STATUS_CLIP_NOT_REPRESENTABLE) {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    ok = x1 + tx <= 0 && y1 + ty <= 0 && x2 + tx >= width && y2 + ty >= height;
    if (ok) boxes.push_back({0, 0, width, height});
  } else {
    ok = false;
  }
  cairo_rectangle_list_destroy(list);
  return ok;
}

}  // namespace

// Compositing a kept mask through the toolkit's drawing context builds a
// pattern and images for each label, as much as the glyphs cost; on an
// image surface the surface keeps its own images and composites directly,
// the same operation the toolkit ends in. False when the surface does not
// allow it (the caller composites through the context).
bool WxLayerCanvas::CompositeMask(void* context, void* entry, int x, int y, const wxColour& c) {
  auto* cr = static_cast<cairo_t*>(context);
  auto& e = *static_cast<LabelLayouts::Entry*>(entry);
  cairo_surface_t* target = cairo_get_target(cr);
  const cairo_format_t format = cairo_image_surface_get_format(target);
  if (format != CAIRO_FORMAT_RGB24 && format != CAIRO_FORMAT_ARGB32) return false;
  if (!e.maskImage) return true;  // nothing to paint
  double dx = 0, dy = 0;
  cairo_surface_get_device_offset(target, &dx, &dy);
  if (dx != 0 || dy != 0) return false;
  const int width = cairo_image_surface_get_width(target), height = cairo_image_surface_get_height(target);
  // User space is device space moved by whole pixels here.
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  if (!ClipBoxes(cr, int(m.x0), int(m.y0), width, height, clipBoxes_)) return false;
  cairo_surface_flush(target);
  unsigned char* data = cairo_image_surface_get_data(target);
  if (!data) return false;
  if (!pixTarget_ || pixTargetData_ != data) {
    if (pixTarget_) pixman_image_unref(static_cast<pixman_image_t*>(pixTarget_));
    const pixman_format_code_t pixels = format == CAIRO_FORMAT_RGB24 ? PIXMAN_x8r8g8b8 : PIXMAN_a8r8g8b8;
    pixTarget_ = pixman_image_create_bits(pixels, width, height, reinterpret_cast<uint32_t*>(data),
                                          cairo_image_surface_get_stride(target));
    pixTargetData_ = data;
    if (!pixTarget_) return false;
  }
  const uint32_t argb = uint32_t(c.Alpha()) << 24 | uint32_t(c.Red()) << 16 | uint32_t(c.Green()) << 8 | c.Blue();
  if (!pixSolid_ || pixSolidColour_ != argb) {
    if (pixSolid_) pixman_image_unref(static_cast<pixman_image_t*>(pixSolid_));
    // The toolkit hands colours on in 16 bits a channel, each 8-bit value
    // repeated.
    const pixman_color_t pc{uint16_t(c.Red() * 257 * c.Alpha() / 255), uint16_t(c.Green() * 257 * c.Alpha() / 255),
                            uint16_t(c.Blue() * 257 * c.Alpha() / 255), uint16_t(c.Alpha() * 257)};
    pixSolid_ = pixman_image_create_solid_fill(&pc);
    pixSolidColour_ = argb;
    if (!pixSolid_) return false;
  }
  const int mw = pixman_image_get_width(e.maskImage), mh = pixman_image_get_height(e.maskImage);
  const int left = x + e.maskX + int(m.x0), top = y + e.maskY + int(m.y0);
  for (const auto& [bx, by, bw, bh] : clipBoxes_) {
    const int x0 = std::max({left, bx, 0}), y0 = std::max({top, by, 0});
    const int x1 = std::min({left + mw, bx + bw, width}), y1 = std::min({top + mh, by + bh, height});
    if (x0 >= x1 || y0 >= y1) continue;
    pixman_image_composite32(PIXMAN_OP_OVER, static_cast<pixman_image_t*>(pixSolid_), e.maskImage,
                             static_cast<pixman_image_t*>(pixTarget_), 0, 0, x0 - left, y0 - top, x0, y0, x1 - x0,
                             y1 - y0);
  }
  cairo_surface_mark_dirty_rectangle(target, left, top, mw, mh);
  return true;
}

WxLayerCanvas::WxLayerCanvas(wxDC& dc, bool printing) : dc_(dc), printing_(printing) {
  oldPen_ = dc_.GetPen();
  oldBrush_ = dc_.GetBrush();
  oldFont_ = dc_.GetFont();
  oldText_ = dc_.GetTextForeground();
  dc_.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  if (wxGraphicsContext* gc = dc_.GetGraphicsContext()) {
    if (gc->GetRenderer() == wxGraphicsRenderer::GetCairoRenderer()) {
      if (auto* cr = static_cast<cairo_t*>(gc->GetNativeContext())) {
        // Outlines and fills are drawn without antialiasing, as in every
        // picture of these layers: a 1-pixel line is one pixel wide in its
        // own colour, which is what a user measures against and what an
        // export carries. Smoothing them also cost more than all the rest
        // of a paint. Text keeps its fonts' rendering: the mode is set on
        // the context itself, which leaves the font options alone (the
        // toolkit's own setting changes both). It comes back when the
        // surface goes.
        shapeContext_ = cr;
        oldShapeAntialias_ = cairo_get_antialias(cr);
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
      }
      if (!printing_) {
        cairo_ = gc->GetNativeContext();
        if (cairo_) cairoState_ = KeptLayouts().StateOf(static_cast<cairo_t*>(cairo_));
      }
    }
  }
  // Dash, gap, dot, gap, dot, gap (in pen widths).
  const wxDash d[6] = {6, 2, 1, 2, 1, 2};
  std::copy(d, d + 6, dashDotDot_);
}

WxLayerCanvas::~WxLayerCanvas() {
  dc_.SetPen(oldPen_);
  dc_.SetBrush(oldBrush_);
  if (oldFont_.IsOk()) dc_.SetFont(oldFont_);
  dc_.SetTextForeground(oldText_);
  if (pixTarget_) pixman_image_unref(static_cast<pixman_image_t*>(pixTarget_));
  if (pixSolid_) pixman_image_unref(static_cast<pixman_image_t*>(pixSolid_));
  if (shapeContext_) cairo_set_antialias(static_cast<cairo_t*>(shapeContext_), cairo_antialias_t(oldShapeAntialias_));
}

void WxLayerCanvas::SyncPen() {
  if (dcPenValid_ && dcPen_.style == pen_.style && dcPen_.width == pen_.width && dcPen_.color == pen_.color) return;
  dcPen_ = pen_;
  dcPenValid_ = true;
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
  if (pen.style == pen_.style && pen.width == pen_.width && pen.color == pen_.color) return;
  pen_ = pen;
}

namespace {
bool SameBrush(const CanvasBrush& a, const CanvasBrush& b) {
  return a.filled == b.filled && (!a.filled || a.color == b.color);
}
}  // namespace

void WxLayerCanvas::SetBrush(const CanvasBrush& brush) { brush_ = brush; }

void WxLayerCanvas::SyncBrush() {
  if (dcBrushValid_ && SameBrush(dcBrush_, brush_)) return;
  dcBrush_ = brush_;
  dcBrushValid_ = true;
  dc_.SetBrush(brush_.filled ? wxBrush(ColourOf(brush_.color)) : *wxTRANSPARENT_BRUSH);
}

void WxLayerCanvas::SyncFont() {
  if (!fontSet_ || (dcFontValid_ && SameFont(dcFont_, font_))) return;
  dc_.SetFont(wxFont_);
  dcFont_ = font_;
  dcFontValid_ = true;
}

void WxLayerCanvas::SyncTextColor() {
  if (!textColorSet_ || (dcTextColorValid_ && dcTextColor_ == textColor_)) return;
  dc_.SetTextForeground(ColourOf(textColor_));
  dcTextColor_ = textColor_;
  dcTextColorValid_ = true;
}

void WxLayerCanvas::Line(POINT a, POINT b) {
  if (pen_.style == PS_NULL) return;
  SyncPen();
  dc_.DrawLine(P(a), P(b));
}

void WxLayerCanvas::Polyline(const POINT* points, size_t n) {
  if (n < 2 || pen_.style == PS_NULL) return;
  SyncPen();
  std::vector<wxPoint> pts;
  pts.reserve(n);
  for (size_t i = 0; i < n; ++i) pts.push_back(P(points[i]));
  dc_.DrawLines(int(pts.size()), pts.data());
}

void WxLayerCanvas::Polygon(const POINT* points, size_t n) {
  if (n < 2) return;
  SyncPen();
  SyncBrush();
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
    SyncPen();
    SyncBrush();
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
  // The DC's pen is the white dash now.
  dcPenValid_ = false;
}

void WxLayerCanvas::Ellipse(const RECT& box) {
  const RECT r = NormalizedRect(box);
  SyncPen();
  SyncBrush();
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
  SyncPen();
  const wxBrush oldBrush = dc_.GetBrush();
  dc_.SetBrush(*wxTRANSPARENT_BRUSH);
  dc_.DrawEllipticArc(r.left, r.top, r.right - r.left, r.bottom - r.top, angle(end), angle(start));
  dc_.SetBrush(oldBrush);
}

void WxLayerCanvas::FillRing(const RECT& outer, const RECT& inner) {
  if (!brush_.filled) return;
  SyncBrush();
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

wxFont WxLayerCanvas::MakeFont(const CanvasFont& f) {
  // A font of a pixel height is found by measuring candidates on the
  // screen, which costs more than drawing a label; labels switch between a
  // few fonts, so the last ones made are kept (UI thread only).
  struct Made {
    CanvasFont key;
    wxFont font;
  };
  static std::vector<Made> recent;
  for (size_t i = 0; i < recent.size(); ++i) {
    if (!SameFont(recent[i].key, f)) continue;
    if (i != 0) std::rotate(recent.begin(), recent.begin() + std::ptrdiff_t(i), recent.begin() + std::ptrdiff_t(i) + 1);
    return recent.front().font;
  }
  wxFont font = MakeFontUncached(f);
  if (font.IsOk()) {
    if (recent.size() == 16) recent.pop_back();
    recent.insert(recent.begin(), Made{f, font});
  }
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
  // Every label sets its font; making a toolkit font is the costly part of
  // drawing a label, so the same font is not made again.
  if (fontSet_ && SameFont(font, font_)) return true;
  wxFont f = MakeFont(font);
  if (!f.IsOk()) return false;
  wxFont_ = f;
  measuredValid_ = false;
  font_ = font;
  fontSet_ = true;
  return true;
}

void WxLayerCanvas::SetTextColor(COLORREF color) {
  if (textColorSet_ && color == textColor_) return;
  textColor_ = color;
  textColorSet_ = true;
}

bool WxLayerCanvas::MeasureText(const std::u16string& text, SIZE& size) {
  wxCoord w = 0, h = 0;
  if (cairo_ && fontSet_ && KeepsLayout(font_, text)) {
    LabelLayouts::Entry& e = KeptLayouts().Get(static_cast<cairo_t*>(cairo_), cairoState_, font_, wxFont_, text);
    if (e.sizeState != cairoState_) {
      SyncFont();
      dc_.GetTextExtent(WxText(text), &w, &h);
      e.size = SIZE{w, h};
      e.sizeState = cairoState_;
    }
    w = e.size.cx;
    h = e.size.cy;
  } else {
    SyncFont();
    dc_.GetTextExtent(WxText(text), &w, &h);
  }
  size.cx = w;
  size.cy = h;
  measuredText_ = text;
  measuredSize_ = size;
  measuredValid_ = true;
  return true;
}

void WxLayerCanvas::DrawText(const std::u16string& text, const RECT& box, uint32_t format) {
  const RECT r = NormalizedRect(box);
  if (format & DT_SINGLELINE) {
    // A label: measured once, not clipped (its box is its own measured size).
    wxCoord w = 0, h = 0;
    // Measuring lays the text out once more: only an alignment needs it,
    // and a label was usually measured just before, in the same font.
    if (format & (DT_BOTTOM | DT_VCENTER | DT_CENTER | DT_RIGHT)) {
      if (measuredValid_ && measuredText_ == text) {
        w = measuredSize_.cx;
        h = measuredSize_.cy;
      } else {
        SIZE measured{};
        MeasureText(text, measured);
        w = measured.cx;
        h = measured.cy;
      }
    }
    wxCoord y = r.top;
    if (format & DT_BOTTOM) y = r.bottom - h;
    else if (format & DT_VCENTER) y = r.top + (r.bottom - r.top - h) / 2;
    wxCoord x = r.left;
    if (format & DT_CENTER) x = r.left + (r.right - r.left - w) / 2;
    else if (format & DT_RIGHT) x = r.right - w;
    if (cairo_ && fontSet_ && KeepsLayout(font_, text)) {
      auto* cr = static_cast<cairo_t*>(cairo_);
      LabelLayouts::Entry& e = KeptLayouts().Get(cr, cairoState_, font_, wxFont_, text);
      const wxColour c = textColorSet_ ? ColourOf(textColor_) : dc_.GetTextForeground();
      cairo_save(cr);
      cairo_set_source_rgba(cr, c.Red() / 255.0, c.Green() / 255.0, c.Blue() / 255.0, c.Alpha() / 255.0);
      if (MasksLabels(cr) && MakeLabelMask(cr, e, cairoState_)) {
        if (!CompositeMask(cr, &e, x, y, c)) cairo_mask_surface(cr, e.mask, x + e.surfaceX, y + e.surfaceY);
      } else {
        cairo_move_to(cr, x, y);
        pango_cairo_show_layout(cr, e.layout);
      }
      cairo_restore(cr);
      return;
    }
    SyncFont();
    SyncTextColor();
    dc_.DrawText(WxText(text), x, y);
    return;
  }
  std::vector<std::u16string> lines;
  {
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
  SyncFont();
  SyncTextColor();
  const wxCoord lineHeight = dc_.GetCharHeight();
  const wxCoord total = lineHeight * wxCoord(lines.size());
  wxCoord y = r.top;
  if (format & DT_BOTTOM) y = r.bottom - total;
  // Multi-line texts are clipped by their box.
  if (r.right <= r.left || r.bottom <= r.top) return;
  wxDCClipper clip(dc_, wxRect(r.left, r.top, r.right - r.left, r.bottom - r.top));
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
