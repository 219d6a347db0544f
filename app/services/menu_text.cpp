/*
 * Repairs, measures and cuts UTF-8 and builds menu labels from it. SequenceLength alone decides
 * what is well formed: ValidUtf8 replaces whatever it rejects, and MenuTextOfName and
 * MenuLabelShowsText walk only repaired text, where it returns at least 1, so their loops advance.
 * Utf8Length and Utf8Prefix check nothing and just tell lead bytes from continuation bytes.
 */
#include "app/services/menu_text.h"

#include <cstdint>

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Length of the well-formed UTF-8 sequence at `i`, or 0 when there is none
// (the ranges of the Unicode standard's table of well-formed sequences).
size_t SequenceLength(std::string_view s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<uint8_t>(s[i + k]); };
  const size_t left = s.size() - i;
  const uint8_t c = b(0);
  if (c < 0x80) return 1;
  // Testing `k < left` first keeps a cut-off sequence from being read past the end. The narrowed
  // second-byte ranges below reject overlong forms (E0, F0), surrogates (ED) and values above
  // U+10FFFF (F4): E0 80 80 gives 0.
  auto cont = [&](size_t k, uint8_t lo = 0x80, uint8_t hi = 0xBF) { return k < left && b(k) >= lo && b(k) <= hi; };
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
  if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return cont(1) && cont(2) ? 3 : 0;
  if (c == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
  if (c == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
  if (c >= 0xF1 && c <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
  if (c == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
  return 0;
}

bool IsBlank(std::string_view s, size_t i, size_t n) {
  if (n == 1) return s[i] == ' ';
  // U+00A0 no-break space, U+3000 ideographic space, U+FFFD shows a mark.
  const std::string_view c = s.substr(i, n);
  return c == "\xC2\xA0" || c == "\xE3\x80\x80";
}

}  // namespace

std::string ValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t n = SequenceLength(text, i);
    if (n == 0) {
      out += kReplacement;
      // Only one byte is given up, so a good character after a broken one survives: E2 82 41
      // becomes two U+FFFD and then "A".
      ++i;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

size_t Utf8Length(std::string_view text) {
  size_t count = 0;
  for (char c : text)
    if ((static_cast<uint8_t>(c) & 0xC0) != 0x80) ++count;
  return count;
}

std::string Utf8Prefix(std::string_view text, size_t count) {
  size_t i = 0;
  for (size_t seen = 0; i < text.size(); ++i) {
    if ((static_cast<uint8_t>(text[i]) & 0xC0) == 0x80) continue;
    // Stops at the lead byte of the first character not wanted, so the continuation bytes before
    // it stay: C3 A9 61 with count 1 gives C3 A9.
    if (seen++ == count) break;
  }
  return std::string(text.substr(0, i));
}

std::string MenuTextOfName(std::string_view name, std::string_view fallback) {
  const std::string valid = ValidUtf8(name);
  std::string out;
  out.reserve(valid.size());
  bool shows = false;
  for (size_t i = 0; i < valid.size();) {
    const size_t n = SequenceLength(valid, i);
    const auto c = static_cast<uint8_t>(valid[i]);
    // C0 controls and DEL; the C1 controls U+0080..U+009F.
    const bool control = (n == 1 && (c < 0x20 || c == 0x7F)) ||
                         (n == 2 && c == 0xC2 && static_cast<uint8_t>(valid[i + 1]) < 0xA0);
    if (control) {
      out += ' ';
    } else {
      if (!IsBlank(valid, i, n)) shows = true;
      out.append(valid, i, n);
      if (valid[i] == '&') out += '&';
    }
    i += n;
  }
  if (shows) return out;
  // The inner call gets an empty fallback, so the recursion ends after one level.
  const std::string safe = fallback.empty() ? std::string() : MenuTextOfName(fallback, std::string_view());
  return safe.empty() ? std::string("?") : safe;
}

bool MenuLabelShowsText(std::string_view label) {
  const size_t tab = label.find('\t');
  const std::string_view text = label.substr(0, tab);
  const std::string valid = ValidUtf8(text);
  for (size_t i = 0; i < valid.size();) {
    const size_t n = SequenceLength(valid, i);
    const char c = valid[i];
    if (c == '&') {
      // "&&" shows one ampersand; a single '&' only marks the next letter.
      if (i + 1 < valid.size() && valid[i + 1] == '&') return true;
      // Skips the mark alone; the next pass judges what follows, so "&F" shows text and "& " does
      // not.
      ++i;
      continue;
    }
    const bool control = n == 1 && (static_cast<uint8_t>(c) < 0x20 || c == 0x7F);
    if (!control && !IsBlank(valid, i, n)) return true;
    i += n;
  }
  return false;
}
