/*
 * Stores drawing calls in a list instead of putting pixels anywhere. The setters change the
 * current pen, brush, font and colours, and a drawing method takes a snapshot of them through
 * Base, adds its own coordinates or text and appends the result to `calls`. A later state change
 * therefore does not alter calls already recorded.
 */
#include "app/layers/engine/recording_canvas.h"

#include <cstdlib>

CanvasCall RecordingCanvas::Base(CanvasOp op) const {
  CanvasCall c;
  c.op = op;
  c.pen = pen_;
  c.brush = brush_;
  c.invert = invert_;
  c.font = font_;
  c.color = textColor_;
  return c;
}

void RecordingCanvas::Line(POINT a, POINT b) {
  CanvasCall c = Base(CanvasOp::kLine);
  c.points = {a, b};
  calls.push_back(std::move(c));
}

void RecordingCanvas::Polyline(const POINT* points, size_t n) {
  CanvasCall c = Base(CanvasOp::kPolyline);
  c.points.assign(points, points + n);
  calls.push_back(std::move(c));
}

void RecordingCanvas::Polygon(const POINT* points, size_t n) {
  CanvasCall c = Base(CanvasOp::kPolygon);
  c.points.assign(points, points + n);
  calls.push_back(std::move(c));
}

void RecordingCanvas::Rectangle(const RECT& box) {
  CanvasCall c = Base(CanvasOp::kRectangle);
  c.box = box;
  calls.push_back(std::move(c));
}

void RecordingCanvas::Ellipse(const RECT& box) {
  CanvasCall c = Base(CanvasOp::kEllipse);
  c.box = box;
  calls.push_back(std::move(c));
}

void RecordingCanvas::ArcClockwise(const RECT& box, POINT start, POINT end) {
  CanvasCall c = Base(CanvasOp::kArc);
  c.box = box;
  c.points = {start, end};
  calls.push_back(std::move(c));
}

void RecordingCanvas::FillRing(const RECT& outer, const RECT& inner) {
  CanvasCall c = Base(CanvasOp::kRing);
  c.box = outer;
  c.inner = inner;
  calls.push_back(std::move(c));
}

void RecordingCanvas::FillSolidRect(const RECT& box, COLORREF color) {
  CanvasCall c = Base(CanvasOp::kFillRect);
  c.box = box;
  // Replaces the text colour that Base put in this field.
  c.color = color;
  calls.push_back(std::move(c));
}

bool RecordingCanvas::SetFont(const CanvasFont& font) {
  // A refused font leaves the current one in place, so callers can be checked for leaving early.
  if (refuseFonts_) return false;
  font_ = font;
  return true;
}

bool RecordingCanvas::MeasureText(const std::u16string& text, SIZE& size) {
  size.cx = LONG(8 * text.size());
  // The size depends on nothing but text length and font height: five characters at height -12
  // measure 40 by 12.
  size.cy = std::abs(font_.height);
  return true;
}

void RecordingCanvas::DrawText(const std::u16string& text, const RECT& box, uint32_t format) {
  CanvasCall c = Base(CanvasOp::kText);
  c.text = text;
  c.box = box;
  c.format = format;
  calls.push_back(std::move(c));
}

std::vector<CanvasCall> RecordingCanvas::Of(CanvasOp op) const {
  // Returns copies, so the result stays valid while more calls are recorded.
  std::vector<CanvasCall> out;
  for (const CanvasCall& c : calls)
    if (c.op == op) out.push_back(c);
  return out;
}
