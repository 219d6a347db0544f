#pragma once
// The layer library's drawing surface over a wx device context: pens wider
// than one pixel end flat, the dash-dot-dot style is a user dash, no
// antialiasing, even-odd polygons and rings, clockwise arcs, and inverted
// outlines drawn in two colours so they show on any picture.
#include <wx/dc.h>

#include <array>
#include <cstdint>
#include <vector>

#include "app/layers/engine/layer_canvas.h"

class WxLayerCanvas : public LayerCanvas {
 public:
  // `printing`: the surface is a printer or an image export.
  explicit WxLayerCanvas(wxDC& dc, bool printing = false);
  ~WxLayerCanvas() override;

  void SetPen(const CanvasPen& pen) override;
  CanvasPen Pen() const override { return pen_; }
  void SetBrush(const CanvasBrush& brush) override;
  CanvasBrush Brush() const override { return brush_; }
  void SetInvert(bool invert) override { invert_ = invert; }
  void Line(POINT a, POINT b) override;
  void Polyline(const POINT* points, size_t n) override;
  void Polygon(const POINT* points, size_t n) override;
  void Rectangle(const RECT& box) override;
  void Ellipse(const RECT& box) override;
  void ArcClockwise(const RECT& box, POINT start, POINT end) override;
  void FillRing(const RECT& outer, const RECT& inner) override;
  void FillSolidRect(const RECT& box, COLORREF color) override;
  bool SetFont(const CanvasFont& font) override;
  CanvasFont Font() const override { return font_; }
  void SetTextColor(COLORREF color) override;
  COLORREF TextColor() const override { return textColor_; }
  bool MeasureText(const std::u16string& text, SIZE& size) override;
  void DrawText(const std::u16string& text, const RECT& box, uint32_t format) override;
  bool IsPrinting() const override { return printing_; }
  int32_t LogPixelsY() const override;
  RECT ClipBox() const override;

  // The wx font a canvas font maps to (pixel height from the magnitude).
  static wxFont MakeFont(const CanvasFont& font);

 private:
  static wxFont MakeFontUncached(const CanvasFont& font);
  // Pen, brush, font and text colour reach the DC only when a drawing
  // needs them: shapes set their own and put the previous ones back, and a
  // toolkit pen or font made for nothing costs more than the line it would
  // draw. These bring the DC up to what is set.
  void SyncPen();
  void SyncBrush();
  void SyncFont();
  void SyncTextColor();
  wxDC& dc_;
  bool printing_;
  CanvasPen pen_;
  CanvasPen dcPen_;
  bool dcPenValid_ = false;
  CanvasBrush brush_;
  CanvasBrush dcBrush_;
  bool dcBrushValid_ = false;
  bool invert_ = false;
  CanvasFont font_;
  bool fontSet_ = false;
  CanvasFont dcFont_;
  bool dcFontValid_ = false;
  COLORREF textColor_ = 0;
  bool textColorSet_ = false;
  COLORREF dcTextColor_ = 0;
  bool dcTextColorValid_ = false;
  // The last text measured in the current font.
  std::u16string measuredText_;
  SIZE measuredSize_{};
  bool measuredValid_ = false;
  // The toolkit's drawing context under dc_ when labels can be painted
  // from kept layouts (null: every text goes through the toolkit).
  void* cairo_ = nullptr;
  int cairoState_ = 0;
  // The current font, as the toolkit made it.
  wxFont wxFont_;
  wxPen oldPen_;
  wxBrush oldBrush_;
  wxFont oldFont_;
  wxColour oldText_;
  wxDash dashDotDot_[6];
  // Composites a kept label mask straight onto the surface's pixels.
  bool CompositeMask(void* context, void* entry, int x, int y, const wxColour& colour);
  void* pixTarget_ = nullptr;
  const void* pixTargetData_ = nullptr;
  void* pixSolid_ = nullptr;
  uint32_t pixSolidColour_ = 0;
  // The clip's boxes in device pixels: left, top, width, height.
  std::vector<std::array<int, 4>> clipBoxes_;
  // The drawing context whose shapes the surface draws unsmoothed, and its
  // mode before (null: the DC draws without one).
  void* shapeContext_ = nullptr;
  int oldShapeAntialias_ = 0;
};

inline wxColour ColourOf(COLORREF c) { return wxColour(GetRValue(c), GetGValue(c), GetBValue(c)); }
