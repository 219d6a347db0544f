/*
 * Turns key/text lines into table entries and checks the texts that result. For each line, the
 * parser checks the key as raw bytes, decodes the text's escapes into a reused buffer, and inserts
 * the pair only if both steps succeed. Failures travel up as constant reason strings, null meaning
 * success, and the parser adds the line number. The UTF-8 check serves both keys and decoded
 * texts. Separately, a printf scanner reduces a text to the list of arguments it would consume, so
 * two texts can be compared by that list.
 */
#include "platform/lirrak/string_table.h"

#include <cstdint>

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decodes the escapes of one text; returns an error text or null.
const char* Unescape(std::string_view in, std::string& out) {
  out.clear();
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    // Unsigned, because where char is signed, bytes from 0x80 up would be negative and fail the
    // control character test below.
    const unsigned char c = static_cast<unsigned char>(in[i]);
    // A raw TAB is allowed: only the first TAB of a line separates, so later ones belong to the
    // text.
    if (c < 0x20 && c != '\t') return "control character in text";
    if (c == 0x7F) return "control character in text";
    if (c != '\\') {
      out += static_cast<char>(c);
      continue;
    }
    if (++i >= in.size()) return "backslash at end of line";
    switch (in[i]) {
      case '\\': out += '\\'; break;
      case '"': out += '"'; break;
      case '\'': out += '\''; break;
      case 't': out += '\t'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 'x': {
        // i stands on the 'x', so both digits exist only if i + 2 is still a valid index.
        if (i + 2 >= in.size()) return "short \\x escape";
        const int hi = HexValue(in[i + 1]), lo = HexValue(in[i + 2]);
        if (hi < 0 || lo < 0) return "bad \\x escape";
        const int v = hi * 16 + lo;
        if (v == 0) return "escape gives NUL";
        out += static_cast<char>(v);
        // Skips the digits only; the loop's own ++i steps past the last one.
        i += 2;
        break;
      }
      case 'u': {
        if (i + 4 >= in.size()) return "short \\u escape";
        uint32_t v = 0;
        for (int k = 1; k <= 4; ++k) {
          const int h = HexValue(in[i + k]);
          if (h < 0) return "bad \\u escape";
          v = v * 16 + static_cast<uint32_t>(h);
        }
        if (v == 0) return "escape gives NUL";
        // Surrogates have no UTF-8 form, so a character above U+FFFF must be written directly or
        // as \x bytes.
        if (v >= 0xD800 && v <= 0xDFFF) return "\\u escape is a surrogate";
        AppendUtf8(out, v);
        i += 4;
        break;
      }
      default: return "unknown escape";
    }
  }
  // \x escapes can build bytes that are no UTF-8; the whole text must be.
  if (!IsValidUtf8(out)) return "text is not UTF-8";
  return nullptr;
}

const char* CheckKey(std::string_view key) {
  if (key.empty()) return "empty key";
  if (key.size() > kMaxStringKeyBytes) return "key too long";
  for (unsigned char c : key)
    if (c < 0x20 || c == 0x7F) return "control character in key";
  if (!IsValidUtf8(key)) return "key is not UTF-8";
  return nullptr;
}

}  // namespace

bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    int len;
    uint32_t cp;
    // 80 to BF only continue a sequence, C0 and C1 could only start overlong forms, and F5 and up
    // would pass U+10FFFF.
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > s.size()) return false;
    for (int k = 1; k < len; ++k) {
      const unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // The lead byte alone doesn't rule these out: E0 80 80 decodes to 0, an overlong, and ED A0 80
    // to 0xD800, a surrogate.
    if ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

size_t ParseStringTable(std::string_view data, StringTable& table, std::vector<std::string>* errors) {
  // Left in place, the mark would become part of the first key or hide a leading '#'.
  if (data.size() >= 3 && data.substr(0, 3) == "\xEF\xBB\xBF") data.remove_prefix(3);
  size_t added = 0;
  size_t lineNo = 0;
  std::string text;
  auto report = [&](const char* why) {
    if (errors) errors->push_back("line " + std::to_string(lineNo) + ": " + why);
  };
  while (!data.empty()) {
    // Counted before any skip, so reported numbers match the file, blank and comment lines
    // included.
    ++lineNo;
    size_t end = data.find('\n');
    std::string_view line = data.substr(0, end);
    data.remove_prefix(end == std::string_view::npos ? data.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    const size_t tab = line.find('\t');
    if (tab == std::string_view::npos) {
      report("no TAB between key and text");
      continue;
    }
    const std::string_view key = line.substr(0, tab);
    if (const char* why = CheckKey(key)) {
      report(why);
      continue;
    }
    if (const char* why = Unescape(line.substr(tab + 1), text)) {
      report(why);
      continue;
    }
    // Copies text, which the next line reuses. An entry that was in the table before this call
    // also counts as a duplicate.
    auto [it, fresh] = table.try_emplace(std::string(key), text);
    if (fresh) {
      ++added;
    } else {
      report("duplicate key");
    }
  }
  return added;
}

bool PrintfSignature(std::string_view f, std::string* signature) {
  std::string sig;
  auto add = [&sig](const std::string& token) {
    if (!sig.empty()) sig += ',';
    sig += token;
  };
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[i] != '%') continue;
    if (++i >= f.size()) return false;
    if (f[i] == '%') continue;
    // Flags.
    while (i < f.size() && (f[i] == '-' || f[i] == '+' || f[i] == ' ' || f[i] == '#' || f[i] == '0' || f[i] == '\''))
      ++i;
    // Width.
    if (i < f.size() && f[i] == '*') {
      // A '*' takes its own int argument ahead of the value, so "%*.*f" gives "i,i,f".
      add("i");
      ++i;
    } else {
      while (i < f.size() && f[i] >= '0' && f[i] <= '9') ++i;
    }
    // In "%1$s" the 1 has just been read as a width; the '$' reveals it as an argument position.
    if (i < f.size() && f[i] == '$') return false;  // positional
    // Precision.
    if (i < f.size() && f[i] == '.') {
      ++i;
      if (i < f.size() && f[i] == '*') {
        add("i");
        ++i;
      } else {
        while (i < f.size() && f[i] >= '0' && f[i] <= '9') ++i;
      }
    }
    // Length.
    std::string len;
    // The doubled letters are tried first, otherwise "ll" would be read as a single 'l' and the
    // second one taken for the conversion.
    if (i + 1 < f.size() && ((f[i] == 'h' && f[i + 1] == 'h') || (f[i] == 'l' && f[i + 1] == 'l'))) {
      len = f.substr(i, 2);
      i += 2;
    } else if (i < f.size() && (f[i] == 'h' || f[i] == 'l' || f[i] == 'j' || f[i] == 'z' || f[i] == 't' ||
                                f[i] == 'L' || f[i] == 'q')) {
      len = f[i] == 'q' ? "ll" : std::string(1, f[i]);
      ++i;
    }
    if (i >= f.size()) return false;
    switch (f[i]) {
      case 'd': case 'i': case 'u': case 'o': case 'x': case 'X':
        if (len == "L") return false;
        // Signedness and base are dropped: "%d" and "%x" both give "i", "%lu" gives "li".
        add(len + "i");
        break;
      case 'c':
        if (!len.empty() && len != "l") return false;
        add(len + "c");
        break;
      case 'C': add("lc"); break;
      case 's':
        if (!len.empty() && len != "l") return false;
        add(len + "s");
        break;
      case 'S': add("ls"); break;
      case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A':
        if (!len.empty() && len != "l" && len != "L") return false;
        // An 'l' changes nothing for floating-point output, so "%lf" and "%f" both give "f".
        add(len == "L" ? "Lf" : "f");
        break;
      case 'p':
        if (!len.empty()) return false;
        add("p");
        break;
      default: return false;  // %n and everything unknown
    }
  }
  // Written only on success; a text without conversions succeeds with an empty signature.
  if (signature) *signature = sig;
  return true;
}
