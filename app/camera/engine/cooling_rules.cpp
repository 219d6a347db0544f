/*
 * Turns the typed target temperature into tenths of a degree Celsius and turns stored tenths back
 * into the user's unit. Text is trimmed, parsed without regard to the program's locale, converted,
 * truncated and only then checked against the limits. The output is written on success alone, so a
 * refused entry leaves the caller's value as it was.
 */
#include "app/camera/engine/cooling_rules.h"

#include <cerrno>
#include <locale>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A decimal number with a point as the mark whatever the locale: digits,
// an optional sign, at most one point, an optional exponent.
bool ParseNumber(std::string_view s, double* out) {
  if (s.empty() || s.size() > 64) return false;
  // The character filter keeps out blanks inside the text and words such as "inf"; the order of
  // signs, point and exponent is left to the stream.
  for (char c : s)
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) return false;
  std::istringstream in{std::string(s)};
  // A new stream takes the global locale, which may use a comma as its decimal mark.
  in.imbue(std::locale::classic());
  double v = 0;
  in >> v;
  if (in.fail() || !std::isfinite(v)) return false;
  // The whole text must be used up.
  in.peek();
  if (!in.eof()) return false;
  *out = v;
  return true;
}

}  // namespace

TecEntryCheck ParseTecTarget(std::string_view text, bool celsius, int* tenths) {
  text = Trim(text);
  if (text.empty()) return TecEntryCheck::Empty;
  double x = 0;
  if (!ParseNumber(text, &x)) return TecEntryCheck::NotNumber;
  const double t = celsius ? x * 10 : ((x - 32) / 1.8) * 10;
  const double truncated = std::trunc(t);
  // The check follows truncation, so 30.05 °C becomes 300 and passes, while 30.1 °C becomes 301
  // and is refused.
  if (truncated < kTecTargetMin || truncated > kTecTargetMax) return TecEntryCheck::OutOfRange;
  *tenths = static_cast<int>(truncated);
  return TecEntryCheck::Ok;
}

// These are kTecTargetMin and kTecTargetMax in whole degrees, so both places must change together.
void TecLimits(bool celsius, double* lo, double* hi) {
  *lo = celsius ? -30 : -22;
  *hi = celsius ? 30 : 86;
}

double TecTargetDegrees(int tenths, bool celsius) {
  // Dividing by 10.0 keeps the tenth: 125 gives 12.5 °C, or 54.5 °F.
  const double degrees = tenths / 10.0;
  return celsius ? degrees : degrees * 1.8 + 32;
}

std::string LabelWithUnit(const std::string& label, const std::string& unit) {
  const size_t colon = label.rfind(':');
  if (colon == std::string::npos) return label;
  return label.substr(0, colon) + "(" + unit + ")" + label.substr(colon);
}
