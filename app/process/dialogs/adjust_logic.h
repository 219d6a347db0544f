#pragma once
// Texts, ranges and arithmetic of the adjustment, colour, rotate and scale
// dialogs, without windows.
#include <cstdint>
#include <string>

#include "platform/win/dib.h"

// ---- gamma: slider positions 0..30 stand for 0.0 .. 3.0
std::string GammaText(int position);
double GammaOfPosition(int position);
// "<text>: <gamma with one decimal>".
std::string GammaLabel(const std::string& text, double gamma);

// ---- colour models of the colour dialog (0 RGB, 1 CMYK, 2 HSI, 3 HLS)
struct ColourModelInfo {
  const char* letters[3];
  int minimum[3];
  int maximum[3];
  int tics[3];
};
// The model's letters, slider ranges and tic steps; RGB for a bad model.
const ColourModelInfo& ColourModel(int model);

// ---- labels
// "<text>: <word>" (filter and extract colour).
std::string TextColonText(const std::string& text, const std::string& word);
// The quantize label: the first integer conversion (%d or %i) of the
// translated text takes the bit count; every other '%' stays as written.
std::string FormatWithOneInteger(const std::string& format, int value);
// "<text>: <angle with two decimals>".
std::string RotateLabel(const std::string& text, double angle);
// "<text>: <width> <mul> <height>".
std::string ScaleLabel(const std::string& text, int width, const std::string& mul, int height);
// The translation key of a channel (1 red, 2 green, 3 blue).
const char* ChannelKey(int channel);

// Extract Color reports a 24-bit picture replaced by its channel as 0, like
// a refusal: it succeeded when it said so or when the slot holds a new
// block.
bool ExtractSucceeded(int engineResult, const PackedDib* before, const PackedDib* after);

// An angle the rotate dialog may pass on: a finite number.
bool IsUsableAngle(double angle);

// ---- the scale dialog's width and height
class ScaleModel {
 public:
  ScaleModel(int width, int height);
  // A new text of the width (height) edit: the value (0 when not a
  // number); true when it was a number (OK may be enabled). Under
  // Constrain the partner follows; `partnerText` receives its new text
  // (empty when it does not change).
  bool WidthEdited(const std::string& text, std::string* partnerText);
  bool HeightEdited(const std::string& text, std::string* partnerText);
  // Constrain toggled; when turned on the height follows the width (its
  // new text goes to `heightText`).
  void ToggleConstrain(std::string* heightText);
  void Reset();
  // 0 both usable; 1 the height fails; 2 the width fails (the height is
  // looked at first). Usable: a number, not 0 and below 65535.
  int Check(const std::string& widthText, const std::string& heightText) const;

  int width = 0, height = 0;
  int startWidth = 0, startHeight = 0;
  bool constrain = true;
  double ratio = 1.0;
};
// The unsigned number a digits-only edit holds; false when it holds none.
bool ParseUnsigned(const std::string& text, uint32_t* out);
