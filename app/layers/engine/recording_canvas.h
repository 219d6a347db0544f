#pragma once
// A LayerCanvas that keeps every call instead of drawing, for tests of the
// shapes' drawing. Text measures as 8 pixels per character in width and the
// font's height magnitude in height (a fixed, predictable metric).
#include <string>
#include <vector>

#include "app/layers/engine/layer_canvas.h"

enum class CanvasOp { kLine, kPolyline, kPolygon, kRectangle, kEllipse, kArc, kRing, kFillRect, kText };

struct CanvasCall {
  CanvasOp op;
  std::vector<POINT> points;  // line ends, polyline/polygon points, arc start and end
  RECT box{};                 // rectangle, ellipse, arc box, ring outer, fill, text box
  RECT inner{};               // ring inner
  CanvasPen pen;
  CanvasBrush brush;
  bool invert = false;
  COLORREF color = 0;         // fill colour, text colour
  CanvasFont font;
  std::u16string text;
  uint32_t format = 0;
};

class RecordingCanvas : public LayerCanvas {
 public:
  explicit RecordingCanvas(bool printing = false, int32_t dpi = 96) : printing_(printing), dpi_(dpi) {}

  void SetPen(const CanvasPen& pen) override { pen_ = pen; }
  CanvasPen Pen() const override { return pen_; }
  void SetBrush(const CanvasBrush& brush) override { brush_ = brush; }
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
  void SetTextColor(COLORREF color) override { textColor_ = color; }
  COLORREF TextColor() const override { return textColor_; }
  bool MeasureText(const std::u16string& text, SIZE& size) override;
  void DrawText(const std::u16string& text, const RECT& box, uint32_t format) override;
  bool IsPrinting() const override { return printing_; }
  int32_t LogPixelsY() const override { return dpi_; }
  RECT ClipBox() const override { return clip_; }

  void SetClipBox(const RECT& clip) { clip_ = clip; }
  // Makes SetFont fail (a font that cannot be created).
  void RefuseFonts(bool refuse) { refuseFonts_ = refuse; }

  std::vector<CanvasCall> calls;
  // Calls of one kind, in order.
  std::vector<CanvasCall> Of(CanvasOp op) const;

 private:
  CanvasCall Base(CanvasOp op) const;
  CanvasPen pen_;
  CanvasBrush brush_;
  bool invert_ = false;
  CanvasFont font_;
  COLORREF textColor_ = 0;
  bool printing_;
  int32_t dpi_;
  RECT clip_{0, 0, 4000, 3000};
  bool refuseFonts_ = false;
};
