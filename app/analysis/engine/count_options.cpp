/*
 * Turns a typed limit into a number and scales it to pixels when the image is calibrated.
 */
#include "app/analysis/engine/count_options.h"

#include <charconv>
#include <cmath>

std::optional<double> ParseCountLimit(const std::string& text, double emptyValue) {
  const char* blank = " \t\r\n\v\f";
  const size_t first = text.find_first_not_of(blank);
  if (first == std::string::npos) return emptyValue;
  const size_t last = text.find_last_not_of(blank);
  const char* begin = text.data() + first;
  const char* end = text.data() + last + 1;
  if (*begin == '+') {  // from_chars takes no plus sign
    ++begin;
    // Without this test "+-5" would pass as -5.
    if (begin == end || *begin == '-') return std::nullopt;
  }
  double value = 0;
  const auto [ptr, ec] = std::from_chars(begin, end, value, std::chars_format::general);
  // from_chars also accepts "inf" and "nan", hence the finite check.
  if (ec != std::errc() || ptr != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

bool CountLimitsCalibrated(double calibration, double unitFactor) { return calibration > 0 && unitFactor > 0; }

double CountLimitToPixels(double value, double calibration, double unitFactor, bool area) {
  if (!CountLimitsCalibrated(calibration, unitFactor)) return value;
  // With 2000000 pixels and 1000000 units per metre, 50 becomes 100 pixels as a length and 200 as
  // an area.
  const double perUnit = calibration / unitFactor;
  return area ? value * perUnit * perUnit : value * perUnit;
}
