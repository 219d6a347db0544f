/*
 * Does the number and text work of the image adjustment dialogs without touching a window: gamma
 * steps, channel ranges, labels and the linked width and height of a resize. ScaleModel takes its
 * ratio from the starting size; each edit updates one side and, when constrained, derives the
 * other. Check judges the typed texts, not the stored sizes.
 */
#include "app/process/dialogs/adjust_logic.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

// Positions are tenths: 17 gives "1.7", and 42 is clamped to 30, giving "3.0". GammaOfPosition
// clamps alike, so label and value agree.
std::string GammaText(int position) {
  position = std::clamp(position, 0, 30);
  char text[16];
  std::snprintf(text, sizeof text, "%d.%d", position / 10, position % 10);
  return text;
}

double GammaOfPosition(int position) {
  position = std::clamp(position, 0, 30);
  return position / 10 + (position % 10) / 10.0;
}

std::string GammaLabel(const std::string& text, double gamma) {
  char value[32];
  std::snprintf(value, sizeof value, "%.1f", gamma);
  return text + ": " + value;
}

const ColourModelInfo& ColourModel(int model) {
  static const ColourModelInfo kModels[4] = {
      {{"R", "G", "B"}, {-100, -100, -100}, {100, 100, 100}, {10, 10, 10}},
      {{"C", "M", "Y"}, {-100, -100, -100}, {100, 100, 100}, {10, 10, 10}},
      {{"H", "S", "I"}, {-180, -275, -442}, {180, 275, 442}, {20, 20, 20}},
      {{"H", "L", "S"}, {-180, -100, -100}, {180, 100, 100}, {20, 10, 10}},
  };
  // An index outside 0 to 3 falls back to the R, G, B row.
  return kModels[model >= 0 && model < 4 ? model : 0];
}

std::string TextColonText(const std::string& text, const std::string& word) { return text + ": " + word; }

// Replaces only the first %d or %i and turns %% into %; the rest is copied as it stands. With 5,
// "%d of %d, 10%%" becomes "5 of %d, 10%".
std::string FormatWithOneInteger(const std::string& format, int value) {
  std::string out;
  bool used = false;
  for (size_t i = 0; i < format.size(); ++i) {
    if (!used && format[i] == '%' && i + 1 < format.size() && (format[i + 1] == 'd' || format[i + 1] == 'i')) {
      out += std::to_string(value);
      used = true;
      ++i;
    } else if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == '%') {
      out += '%';
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

std::string RotateLabel(const std::string& text, double angle) {
  char value[64];
  std::snprintf(value, sizeof value, "%.2f", angle);
  return text + ": " + value;
}

std::string ScaleLabel(const std::string& text, int width, const std::string& mul, int height) {
  return text + ": " + std::to_string(width) + " " + mul + " " + std::to_string(height);
}

const char* ChannelKey(int channel) {
  switch (channel) {
    case 2: return "ids_green";
    case 3: return "ids_blue";
    default: return "ids_red";
  }
}

// Compares the pointers, not the pixels: a new non-null image counts as success even when the
// engine returned 0.
bool ExtractSucceeded(int engineResult, const PackedDib* before, const PackedDib* after) {
  return engineResult != 0 || (after && after != before);
}

bool IsUsableAngle(double angle) { return std::isfinite(angle); }

// The whole text must be digits: signs, spaces, "12a" and values above 32 bits fail, and *out is
// then left alone.
bool ParseUnsigned(const std::string& text, uint32_t* out) {
  if (text.empty()) return false;
  uint32_t v = 0;
  const char* end = text.data() + text.size();
  auto r = std::from_chars(text.data(), end, v);
  if (r.ec != std::errc() || r.ptr != end) return false;
  if (out) *out = v;
  return true;
}

ScaleModel::ScaleModel(int w, int h) : width(w), height(h), startWidth(w), startHeight(h) {
  ratio = w > 0 ? double(h) / double(w) : 1.0;
}

// At ratio 0.75, "101" gives height 75, the fraction being cut. Text that is no number sets width
// to 0 and keeps height. An empty partnerText means there is nothing to copy to the other box.
bool ScaleModel::WidthEdited(const std::string& text, std::string* partnerText) {
  if (partnerText) partnerText->clear();
  uint32_t v = 0;
  const bool number = ParseUnsigned(text, &v);
  width = number ? static_cast<int>(std::min<uint32_t>(v, 99999)) : 0;
  if (number && constrain) {
    height = static_cast<int>(width * ratio);
    if (partnerText) *partnerText = std::to_string(height);
  }
  return number;
}

bool ScaleModel::HeightEdited(const std::string& text, std::string* partnerText) {
  if (partnerText) partnerText->clear();
  uint32_t v = 0;
  const bool number = ParseUnsigned(text, &v);
  height = number ? static_cast<int>(std::min<uint32_t>(v, 99999)) : 0;
  // A starting height of 0 makes the ratio 0, which must not become a divisor.
  if (number && constrain && ratio > 0) {
    width = static_cast<int>(height / ratio);
    if (partnerText) *partnerText = std::to_string(width);
  }
  return number;
}

// Switching on keeps the width and recomputes the height from the starting ratio.
void ScaleModel::ToggleConstrain(std::string* heightText) {
  if (heightText) heightText->clear();
  constrain = !constrain;
  if (constrain) {
    height = static_cast<int>(width * ratio);
    if (heightText) *heightText = std::to_string(height);
  }
}

void ScaleModel::Reset() {
  width = startWidth;
  height = startHeight;
}

// Height is tested first, so 1 is returned when both are bad. The accepted range is 1 to 65534,
// narrower than the 99999 cap while typing.
int ScaleModel::Check(const std::string& widthText, const std::string& heightText) const {
  auto usable = [](const std::string& t) {
    uint32_t v = 0;
    return ParseUnsigned(t, &v) && v != 0 && v < 65535;
  };
  if (!usable(heightText)) return 1;
  if (!usable(widthText)) return 2;
  return 0;
}
