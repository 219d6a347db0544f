/*
 * Keeps the text of a numeric field a valid number within a range. ParseNumber reads the text,
 * Verify classifies it and ValueOf turns it into a usable value; Type and ChangeAmount build on
 * these to accept a character, roll it back or step the value. The number of decimals is shared
 * state: NoteDecimals only raises it, and TextFor formats with it.
 */
#include "app/process/dialogs/num_edit_logic.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

bool ParseNumber(const std::string& text, float* out) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  // The sign is taken by hand because from_chars does not accept a plus. A second sign then fails
  // the digit test below.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Only digits or a point may start the number (no "inf", "nan", hex).
  if (i >= text.size() || !(std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == '.')) return false;
  float v = 0;
  const char* begin = text.data() + i;
  const char* end = text.data() + text.size();
  auto r = std::from_chars(begin, end, v, std::chars_format::general);
  if (r.ec != std::errc() || !std::isfinite(v)) return false;
  // from_chars stops at the first character it cannot use, so the rest must be blanks: "12 "
  // passes, "12x" does not.
  for (const char* p = r.ptr; p != end; ++p)
    if (*p != ' ' && *p != '\t') return false;
  if (out) *out = negative ? -v : v;
  return true;
}

int NumEditModel::Verify(const std::string& text) const {
  if (text == "+" || text == "-") return kNumLoneSign;
  float v = 0;
  if (!ParseNumber(text, &v)) return kNumInvalid;
  if (v < minimum || v > maximum) return kNumOutOfRange;
  return kNumOk;
}

float NumEditModel::ValueOf(const std::string& text) const {
  float v = 0;
  if (Verify(text) != kNumOk || !ParseNumber(text, &v)) return minimum;
  return v;
}

void NumEditModel::NoteDecimals(float value) {
  char g[64];
  std::snprintf(g, sizeof g, "%G", double(value));
  const std::string s(g);
  const size_t point = s.find('.');
  // 0.125 prints as "0.125" and asks for 3 decimals; 2 prints without a point and changes nothing.
  if (point != std::string::npos) decimals = std::max<unsigned>(decimals, unsigned(s.size() - point - 1));
}

bool NumEditModel::TextFor(float value, std::string* text) {
  if (value > maximum || value < minimum) return false;
  NoteDecimals(value);
  char buffer[128];
  // The cap of 40 decimals keeps the largest float (39 digits, sign, point) well inside the
  // buffer.
  std::snprintf(buffer, sizeof buffer, "%.*f", int(std::min(decimals, 40u)), double(value));
  if (text) *text = buffer;
  return true;
}

std::string NumEditModel::Type(const std::string& text, size_t from, size_t to, char ch, bool* accepted) {
  if (accepted) *accepted = false;
  if (ch == ' ') return text;
  // Taken before the edit, as the value to fall back to. With a range of 0..10, typing 5 after "5"
  // gives "55", which is refused, and the old 5 is formatted again.
  const float old = ValueOf(text);
  from = std::min(from, text.size());
  // Clamped against the already limited `from`, so a reversed selection becomes an insertion at
  // `from`.
  to = std::clamp(to, from, text.size());
  std::string next = text.substr(0, from) + ch + text.substr(to);
  const int code = Verify(next);
  if (code == kNumOk) {
    NoteDecimals(ValueOf(next));
  } else if (code != kNumLoneSign) {
    std::string back;
    if (!TextFor(old, &back)) back = text;
    return back;
  }
  if (accepted) *accepted = true;
  return next;
}

std::string NumEditModel::ChangeAmount(const std::string& text, int steps) {
  // Text that does not verify counts as the minimum: with range 1..10 and delta 1, one step up
  // from an empty field gives 2.
  float v = ValueOf(text) + float(steps) * delta;
  v = std::clamp(v, minimum, maximum);
  std::string out = text;
  TextFor(v, &out);
  return out;
}
