/*
 * Converts dye lists between text and records, and finds colours on a hue strip. ParseDyeText
 * moves a Cursor once through the text, decodes the header and each name separately, and counts
 * what it could not use. DyeFileText produces the same layout, ending in the record at which the
 * parser stops. The file functions wrap these two, so the format itself is handled without
 * touching the disk. HueSpectrum builds the strip that NearestHue searches, and the index found is
 * an offset from the base hue, not an absolute hue.
 */
#include "app/analysis/engine/dye_file.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "app/process/engine/hls_color.h"
#include "platform/paths/paths.h"

namespace {

// The 32 characters CP1252 puts at 0x80..0x9F (0 where it has none).
constexpr char16_t kCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Writes at most three bytes, enough for code points up to U+FFFF, and CP1252 maps to nothing
// higher. For example 0x20AC becomes E2 82 AC.
void AppendUtf8(std::string* out, uint32_t c) {
  if (c < 0x80) {
    out->push_back(char(c));
  } else if (c < 0x800) {
    out->push_back(char(0xC0 | (c >> 6)));
    out->push_back(char(0x80 | (c & 0x3F)));
  } else {
    out->push_back(char(0xE0 | (c >> 12)));
    out->push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(char(0x80 | (c & 0x3F)));
  }
}

// A line's text in UTF-8: as it is when valid, else read as CP1252.
std::string LineText(std::string_view bytes) { return IsValidUtf8(bytes) ? std::string(bytes) : Cp1252ToUtf8(bytes); }

// The first `chars` characters of UTF-8 text.
std::string CutChars(const std::string& text, size_t chars) {
  size_t i = 0, n = 0;
  while (i < text.size() && n < chars) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // The lead byte alone gives the character's length, so the text must already be valid UTF-8.
    i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    ++n;
  }
  return text.substr(0, std::min(i, text.size()));
}

// The last whole UTF-8 character boundary at or before `bytes`.
std::string CutBytes(const std::string& text, size_t bytes) {
  if (text.size() <= bytes) return text;
  // text[end] is the first byte dropped. If it is a continuation byte, the cut would split a
  // character, so `end` steps back to the lead byte. For bytes 61 C3 A9 and a limit of 2, A9 moves
  // the cut to 1 and only 61 remains.
  size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

struct Cursor {
  std::string_view text;
  size_t at = 0;
  bool AtEnd() const { return at >= text.size(); }
  void SkipSpace() {
    while (!AtEnd() && IsSpace(text[at])) ++at;
  }
  // Skips blanks and tabs only (a number may not look past its line).
  void SkipBlanks() {
    while (!AtEnd() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\v' || text[at] == '\f')) ++at;
  }
  // On failure the position returns to the start and `v` is untouched. An out-of-range number
  // still counts as read. Reading stops at the first non-digit, so "12.5" yields 12 and leaves
  // ".5".
  bool ReadInt(int64_t* v) {
    size_t start = at;
    if (!AtEnd() && (text[at] == '+' || text[at] == '-')) ++at;
    while (!AtEnd() && text[at] >= '0' && text[at] <= '9') ++at;
    const std::string_view digits = text.substr(start, at - start);
    if (digits.empty() || digits == "+" || digits == "-") {
      at = start;
      return false;
    }
    // from_chars accepts a minus sign but not a plus, so the plus is stepped over.
    const char* first = digits.data() + (digits[0] == '+' ? 1 : 0);
    const auto [ptr, ec] = std::from_chars(first, digits.data() + digits.size(), *v);
    if (ec != std::errc() || ptr != digits.data() + digits.size()) {
      // Out of the 64-bit range: a number no field can hold.
      *v = INT64_MIN;
    }
    return true;
  }
  // Consumes the line end but does not return it. `at` never passes the end of the text, so at the
  // end this returns an empty view.
  std::string_view RestOfLine() {
    const size_t end = text.find('\n', at);
    std::string_view line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    at = end == std::string_view::npos ? text.size() : end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  }
};

bool InRange(int64_t v) { return v >= kDyeWavelengthMin && v <= kDyeWavelengthMax; }

}  // namespace

bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n;
    uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c < 0xE0) {
      n = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c < 0xF0) {
      n = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c < 0xF5) {
      n = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // i + n is the index of the character's last byte, so it must be below the size.
    if (i + n >= s.size()) return false;  // cut short
    for (size_t k = 1; k <= n; ++k) {
      const unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Rejects overlong forms, surrogates and values above U+10FFFF. Two-byte forms need no check,
    // since the smallest lead, C2, already starts at 0x80.
    if ((n == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    i += n + 1;
  }
  return true;
}

std::string Cp1252ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char ch : bytes) {
    const unsigned char c = static_cast<unsigned char>(ch);
    uint32_t cp = c;
    // Bytes without a CP1252 character become U+FFFD; from 0xA0 up, the byte value is the code
    // point.
    if (c >= 0x80 && c < 0xA0) cp = kCp1252High[c - 0x80] ? kCp1252High[c - 0x80] : 0xFFFD;
    AppendUtf8(&out, cp);
  }
  return out;
}

DyeList ParseDyeText(std::string_view text) {
  DyeList list;
  // A UTF-8 byte-order mark is not part of the header.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  Cursor in{text};
  list.header = CutBytes(LineText(in.RestOfLine()), kDyeHeaderMaxBytes);
  while (true) {
    // Skipping blank lines here keeps them out of skippedLines.
    in.SkipSpace();
    if (in.AtEnd()) break;
    int64_t v[5];
    bool numbers = true;
    for (int k = 0; k < 5 && numbers; ++k) {
      // Any white space separates the numbers, line ends included.
      in.SkipSpace();
      numbers = in.ReadInt(&v[k]);
    }
    if (!numbers) {
      // Not a dye line: skip it and go on with the next one.
      in.RestOfLine();
      ++list.skippedLines;
      continue;
    }
    // Tested before the wavelengths, because the end record's own -1 values would otherwise be
    // reported as an early end. A -1 in any colour field is enough.
    if (v[2] == -1 || v[3] == -1 || v[4] == -1) break;  // the end record
    if (!InRange(v[0]) || !InRange(v[1])) {
      list.endedEarly = true;
      // Drops the rest of the offending line so that it is not counted. An end record further on
      // is counted: one more dye and the end record give unreadLines 2.
      in.RestOfLine();
      while (!in.AtEnd()) {
        const std::string_view rest = in.RestOfLine();
        if (rest.find_first_not_of(" \t\r\v\f") != std::string_view::npos) ++list.unreadLines;
      }
      break;
    }
    // White space after the fifth number is skipped, so a name may follow
    // on the next line.
    in.SkipSpace();
    DyeRecord dye;
    // The file puts emission before excitation, the reverse of the order in DyeRecord.
    dye.emission = int32_t(v[0]);
    dye.excitation = int32_t(v[1]);
    // Only the low byte of each component is kept, so 256 becomes 0 and 300 becomes 44. Red goes
    // into the lowest byte.
    dye.colour = COLORREF((uint64_t(v[2]) & 0xFF) | ((uint64_t(v[3]) & 0xFF) << 8) | ((uint64_t(v[4]) & 0xFF) << 16));
    // The encoding is decided for each line, so one file may mix both. Decoding comes before
    // cutting, so the limit counts characters and not CP1252 bytes.
    dye.name = CutChars(LineText(in.RestOfLine()), kDyeNameMaxChars);
    list.dyes.push_back(std::move(dye));
  }
  return list;
}

std::string DyeFileText(const DyeList& list) {
  std::string out = CutBytes(list.header, kDyeHeaderMaxBytes);
  out += "\r\n";
  char numbers[80];
  for (const DyeRecord& d : list.dyes) {
    // At most 36 characters: two numbers of up to 11 and three of up to 3, each with its tab.
    std::snprintf(numbers, sizeof numbers, "%d\t%d\t%d\t%d\t%d\t", d.emission, d.excitation, int(d.colour & 0xFF),
                  int((d.colour >> 8) & 0xFF), int((d.colour >> 16) & 0xFF));
    out += numbers;
    // A name never carries a line end into the file.
    std::string name = CutChars(d.name, kDyeNameMaxChars);
    std::replace(name.begin(), name.end(), '\r', ' ');
    std::replace(name.begin(), name.end(), '\n', ' ');
    out += name;
    out += "\r\n";
  }
  out += "-1\t-1\t-1\t-1\t-1";
  return out;
}

bool ReadDyeFile(const std::filesystem::path& path, DyeList* list) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // Binary mode passes the bytes on unchanged; the parser removes the CR itself. `list` is
  // assigned only after a complete read, so a false return leaves it as it was.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return false;
  *list = ParseDyeText(text);
  return true;
}

bool WriteDyeFile(const std::filesystem::path& path, const DyeList& list, std::string* error) {
  const std::string text = DyeFileText(list);
  return paths::AtomicWriteFile(path, text.data(), text.size(), error);
}

std::string FoldDyeName(std::string_view name) {
  std::string out;
  size_t i = 0;
  while (i < name.size()) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 0x80) {
      out.push_back(char(c >= 'A' && c <= 'Z' ? c + 32 : c));
      ++i;
    } else if (c == 0xC3 && i + 1 < name.size()) {
      // Latin-1 capitals U+00C0..U+00DE (not U+00D7) fold to their small forms.
      unsigned char d = static_cast<unsigned char>(name[i + 1]);
      // The second byte moves up by 0x20, so C3 89 becomes C3 A9 and the length stays the same.
      // Other multi-byte characters pass through unchanged.
      if (d >= 0x80 && d <= 0x9E && d != 0x97) d = static_cast<unsigned char>(d + 0x20);
      out.push_back(char(c));
      out.push_back(char(d));
      i += 2;
    } else {
      out.push_back(char(c));
      ++i;
    }
  }
  return out;
}

void SortDyesByName(std::vector<DyeRecord>* dyes) {
  // Folded names compare byte by byte, so accented letters sort after z.
  std::stable_sort(dyes->begin(), dyes->end(),
                   [](const DyeRecord& a, const DyeRecord& b) { return FoldDyeName(a.name) < FoldDyeName(b.name); });
}

std::vector<COLORREF> HueSpectrum(COLORREF base) {
  HlsColor b;
  b.red = uint8_t(base & 0xFF);
  b.green = uint8_t((base >> 8) & 0xFF);
  b.blue = uint8_t((base >> 16) & 0xFF);
  b.rgbValid = 1;
  b.hlsValid = 0;
  b.UpdateHls();
  const float baseHue = std::clamp(b.hue, 0.0f, 360.0f);
  const float lightness = std::clamp(b.lightness, 0.0f, 1.0f);
  const float saturation = std::clamp(b.saturation, 0.0f, 1.0f);
  std::vector<COLORREF> out(360);
  for (int i = 0; i < 360; ++i) {
    // The sum stays below 720, so one subtraction is enough: base hue 300 at i = 90 gives 390,
    // then 30.
    float hue = float(i) + baseHue;
    while (hue >= 360.0f) hue -= 360.0f;
    HlsColor c;
    c.hue = hue;
    c.lightness = lightness;
    c.saturation = saturation;
    c.hlsValid = 1;
    c.rgbValid = 0;
    c.UpdateRgb();
    out[size_t(i)] = COLORREF(c.red) | (COLORREF(c.green) << 8) | (COLORREF(c.blue) << 16);
  }
  return out;
}

int32_t NearestHue(const std::vector<COLORREF>& spectrum, COLORREF colour) {
  int32_t best = 0;
  double bestDistance = -1;
  for (size_t i = 0; i < spectrum.size(); ++i) {
    // Components become int before subtracting, because COLORREF is unsigned and a negative
    // difference would wrap.
    const double dr = double(int(spectrum[i] & 0xFF) - int(colour & 0xFF));
    const double dg = double(int((spectrum[i] >> 8) & 0xFF) - int((colour >> 8) & 0xFF));
    const double db = double(int((spectrum[i] >> 16) & 0xFF) - int((colour >> 16) & 0xFF));
    const double d = dr * dr + dg * dg + db * db;
    // A negative bestDistance means nothing has been compared yet. The strict comparison keeps the
    // lowest index on ties, and an empty spectrum returns 0.
    if (bestDistance < 0 || d < bestDistance) {
      bestDistance = d;
      best = int32_t(i);
    }
  }
  return best;
}
