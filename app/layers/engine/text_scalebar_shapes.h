#pragma once
// The text annotation (a framed box with lines of text) and the scale bar
// (a bar of known length with its length written above it).
#include <cstdint>
#include <memory>
#include <string>

#include "app/layers/engine/shape.h"

// Longest text a text shape holds (records carry at most 8192 units with
// the terminator).
inline constexpr size_t kTextMaxChars = 8191;

class TextShape : public Shape {
 public:
  TextShape();
  // A new text box with both corners at `at`, styled by the defaults.
  explicit TextShape(POINT at);

  std::u16string text;
  LOGFONTW font{};
  COLORREF textColor = 0x0000ff;
  int32_t alignment = 1;  // 0 left, 1 centred, 2 right

  // Replaces the text (cut to kTextMaxChars): modified before and after,
  // then code 13. False when it was the same.
  bool SetText(std::u16string_view value);

  void ReleaseData() override { text.clear(); }
  void GetGeometry(ShapeGeometry& geometry) const override;
  void DrawGdi(LayerCanvas& dc) override;
  bool IsLabelShown() const override { return false; }
  bool IsMeasureLabelShown() const override { return false; }
  void TrackPlacement(POINT p) override;
  std::unique_ptr<Shape> Clone() const override;
  bool Write(RecordWriter& out, int32_t dx, int32_t dy) const override;
  bool Read(RecordReader& in, int32_t version) override;
  uint32_t GetRecordSize() const override { return uint32_t(303 + 2 * std::min(text.size(), kTextMaxChars)); }
  bool EditProperties() override;
  bool GetCenter(double* out) const override;
  bool GetWidth(double* out) const override;
  bool GetHeight(double* out) const override;
  bool FillPropertyRows(PropertyRows& rows) override;
  bool ApplyGeometryRow(int32_t index, const GeometryRow& row, int32_t coordinateId) override;
  bool ApplyStyleRow(const StyleRow& row) override;

  // The font at the current zoom for a surface of `dpi` pixels per inch.
  int32_t ZoomedFontHeight(int32_t dpi) const;
};

// The text editor seam: edits `text` in place, true on OK. The window side
// installs the dialog; without one EditProperties does nothing.
using TextEditorFn = bool (*)(std::u16string& text);
void SetTextEditor(TextEditorFn editor);

// Scale-bar flags.
inline constexpr int32_t kBarTransparent = 1;
inline constexpr int32_t kBarNormal = 2;
inline constexpr int32_t kBarBold = 4;
inline constexpr int32_t kBarHeavy = 8;

class ScalebarShape : public Shape {
 public:
  ScalebarShape();
  ScalebarShape(POINT at, double metres);
  ScalebarShape(POINT at, int32_t pixels);

  int32_t fontSize = 16;
  COLORREF textColor = 0x0000ff;
  COLORREF bkColor = 0xffffff;
  double length = 0.0;      // metres; 0 in pixel mode
  int32_t pixelLength = 0;  // -1 or 0 in physical mode
  int32_t flags = 0;
  int32_t textWidth = 0, textHeight = 0;  // view pixels, as last drawn

  // The bar's length in image pixels; false when it has none.
  bool EffectiveLength(int32_t& pixels) const;
  // The text above the bar (empty: none).
  std::u16string BarText() const;

  void DrawGdi(LayerCanvas& dc) override;
  int32_t GetHandleCount() const override { return 0; }
  bool HitTest(POINT p) const override;
  bool IsInsideRect(const RECT& band) const override;
  std::unique_ptr<Shape> Clone() const override;
  bool Write(RecordWriter& out, int32_t dx, int32_t dy) const override;
  bool Read(RecordReader& in, int32_t version) override;
  uint32_t GetRecordSize() const override { return 225; }
  bool GetLength(double* out) const override;
  bool FillPropertyRows(PropertyRows& rows) override;
  bool ApplyGeometryRow(int32_t index, const GeometryRow& row, int32_t coordinateId) override;
  bool ApplyStyleRow(const StyleRow& row) override;

  // Sets the pixel or the physical length (edited in the scale-bar dialogs).
  bool SetLengths(int32_t pixels, double metres);
};

// A length in metres as text in the current unit ("0.05", "12.5", "12");
// empty when the unit factor or the length is not above epsilon.
std::string FormatScaleBarLength(double metres);

std::unique_ptr<Shape> MakeTextShape(int32_t type);
std::unique_ptr<Shape> MakeScalebarShape(int32_t type);
