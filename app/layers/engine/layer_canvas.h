#pragma once
// The drawing surface shapes paint on. Coordinates are device pixels of the
// view at its zoom (zoomed image coordinates); the surface carries the
// view's scroll offset itself. The window side implements it over a wx
// device context; RecordingCanvas keeps the calls for tests.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/layers/engine/gdi_types.h"

// An outline. A width of 0 or 1 draws one pixel; wider pens end flat.
struct CanvasPen {
  uint32_t style = PS_SOLID;  // PS_SOLID..PS_DASHDOTDOT, PS_NULL draws nothing
  int32_t width = 0;
  COLORREF color = 0;
};

// A fill; filled = false draws no interior.
struct CanvasBrush {
  bool filled = false;
  COLORREF color = 0;
};

// A font for labels and texts; height in device pixels (negative: the
// character height as a font record gives it).
struct CanvasFont {
  std::u16string face;
  int32_t height = -16;
  int32_t weight = FW_NORMAL;
  bool italic = false;
  bool underline = false;
  bool strikeOut = false;
};

class LayerCanvas {
 public:
  virtual ~LayerCanvas() = default;

  virtual void SetPen(const CanvasPen& pen) = 0;
  virtual CanvasPen Pen() const = 0;
  virtual void SetBrush(const CanvasBrush& brush) = 0;
  virtual CanvasBrush Brush() const = 0;
  // Inverting outlines (selection handles): each pixel drawn shows in a
  // colour that stands out from what lies below.
  virtual void SetInvert(bool invert) = 0;

  virtual void Line(POINT a, POINT b) = 0;
  virtual void Polyline(const POINT* points, size_t n) = 0;
  // Closed polygon, interior by the even-odd rule.
  virtual void Polygon(const POINT* points, size_t n) = 0;
  // Right and bottom are exclusive, as for every box here.
  virtual void Rectangle(const RECT& box) = 0;
  virtual void Ellipse(const RECT& box) = 0;
  // Arc of the ellipse inscribed in box, clockwise on the screen from the
  // ray towards start to the ray towards end.
  virtual void ArcClockwise(const RECT& box, POINT start, POINT end) = 0;
  // Fills the ring between the ellipses in outer and inner with the brush.
  virtual void FillRing(const RECT& outer, const RECT& inner) = 0;
  virtual void FillSolidRect(const RECT& box, COLORREF color) = 0;

  // False when the font cannot be made; the previous font stays.
  virtual bool SetFont(const CanvasFont& font) = 0;
  virtual CanvasFont Font() const = 0;
  virtual void SetTextColor(COLORREF color) = 0;
  virtual COLORREF TextColor() const = 0;
  // Size of one line of text in the current font; false when it cannot be
  // measured.
  virtual bool MeasureText(const std::u16string& text, SIZE& size) = 0;
  // Text inside box with DT_ alignment flags, background transparent. With
  // DT_SINGLELINE the text is one line; otherwise lines break at CR LF
  // (or LF) only and the box clips them.
  virtual void DrawText(const std::u16string& text, const RECT& box, uint32_t format) = 0;

  // Printing and image export draw hidden layers and no handles.
  virtual bool IsPrinting() const = 0;
  // Pixels per inch of the output (the screen's, or the printer's).
  virtual int32_t LogPixelsY() const = 0;
  // The part of the surface that needs drawing; empty: nothing to draw.
  virtual RECT ClipBox() const = 0;
};
