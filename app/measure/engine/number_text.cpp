/*
 * Leaves parsing to from_chars and printing to snprintf, and handles what these leave to the
 * caller: a leading plus sign, the value to use when a number is out of range, and the size of the
 * output buffer.
 */
#include "app/measure/engine/number_text.h"

#include <charconv>
#include <cstdio>
#include <limits>

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string_view TrimSpaces(std::string_view text) {
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  return text;
}

bool ReadWholeNumber(std::string_view text, double* value) {
  if (text.empty()) {
    *value = 0.0;
    return true;
  }
  bool negative = false;
  std::string_view body = text;
  if (body.front() == '+' || body.front() == '-') {
    // The sign is taken off here because from_chars does not accept a plus; it is applied again at
    // the end, so "-1e999" gives minus infinity.
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  // Only digits or a point may start the number: from_chars would also take
  // "inf", "nan" and a second sign.
  if (body.empty() || !(IsDigit(body.front()) || body.front() == '.')) return false;
  double v = 0.0;
  const char* end = body.data() + body.size();
  const std::from_chars_result r = std::from_chars(body.data(), end, v, std::chars_format::general);
  // Rejects leftovers: "12mm" stops at the first m. An out-of-range number is still consumed to
  // its end, so it passes on to the next test.
  if (r.ptr != end) return false;
  if (r.ec == std::errc::result_out_of_range) {
    // Past the range: a negative exponent vanishes, anything else overflows.
    bool tiny = false;
    // from_chars leaves v unset in this case, so the text decides: "1e-999" gives 0 and "1e999"
    // infinity.
    for (size_t i = 0; i + 1 < body.size(); ++i)
      if ((body[i] == 'e' || body[i] == 'E') && body[i + 1] == '-') tiny = true;
    v = tiny ? 0.0 : std::numeric_limits<double>::infinity();
  } else if (r.ec != std::errc()) {
    return false;
  }
  *value = negative ? -v : v;
  return true;
}

std::string FormatFixed(double value, int decimals) {
  // A first pass without a buffer only measures: 1.5 with 2 decimals needs 4 characters. The
  // string gets one more for the terminator, which is cut off afterwards.
  const int n = std::snprintf(nullptr, 0, "%.*f", decimals, value);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), "%.*f", decimals, value);
  out.resize(static_cast<size_t>(n));
  return out;
}
