/*
 * Turns one key's values into the text kept on disk and back, and maps key names to folder names.
 * ParseKeyFile and FormatKeyFile are the two directions of the file form; both rely on the same
 * percent escaping, which keeps raw tabs and line ends free to act as separators. FolderNameFor
 * uses that escaping with a stricter set of plain bytes, and KeyNameFromFolder undoes it where it
 * can. There is no state beyond constants, and bad input comes back as nullopt or is skipped.
 */
#include "platform/registry/store_file.h"

#include <charconv>
#include <cstdio>

namespace reg::detail {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

char FoldChar(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

void AppendPercent(std::string& out, unsigned char c) {
  out.push_back('%');
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 15]);
}

// The whole field must be digits: from_chars takes no sign or leading space for an unsigned type,
// and the end check refuses trailing text such as "12x". Overflow of 64 bits is an error too, so
// nothing wraps.
std::optional<uint64_t> ParseDecimal(std::string_view s, uint64_t max) {
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 10);
  if (ec != std::errc() || end != s.data() + s.size() || v > max) return std::nullopt;
  return v;
}

std::optional<std::string> ParseHex(std::string_view s) {
  if (s.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(s.size() / 2);
  for (size_t i = 0; i < s.size(); i += 2) {
    int hi = HexDigit(s[i]), lo = HexDigit(s[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi << 4 | lo));
  }
  return out;
}

// The result ends up in folder names on disk, so changing either constant would make existing keys
// with long names impossible to find.
uint64_t Fnv1a64(std::string_view s) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// Splits a line into exactly `n` tab-separated fields.
bool SplitFields(std::string_view line, std::string_view* fields, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    size_t tab = line.find('\t');
    if (i + 1 == n) {
      // A tab left over in the last field means too many fields; tabs inside names and text are
      // written as %09, so a raw one is a separator.
      if (tab != std::string_view::npos) return false;
      fields[i] = line;
    } else {
      if (tab == std::string_view::npos) return false;
      fields[i] = line.substr(0, tab);
      line.remove_prefix(tab + 1);
    }
  }
  return true;
}

std::optional<ValueType> TypeFromWord(std::string_view w) {
  if (w == "dword") return ValueType::Dword;
  if (w == "qword") return ValueType::Qword;
  if (w == "string") return ValueType::String;
  if (w == "binary") return ValueType::Binary;
  return std::nullopt;
}

std::optional<StoredValue> ParseValueLine(std::string_view line) {
  std::string_view f[3];
  if (!SplitFields(line, f, 3)) return std::nullopt;
  auto type = TypeFromWord(f[0]);
  auto name = UnescapeField(f[1]);
  if (!type || !name) return std::nullopt;
  StoredValue v;
  v.name = std::move(*name);
  v.type = *type;
  switch (*type) {
    case ValueType::Dword:
    case ValueType::Qword: {
      // The limit makes a dword of 4294967296 unreadable instead of cutting it down to 0.
      auto n = ParseDecimal(f[2], *type == ValueType::Dword ? 0xFFFFFFFFull : UINT64_MAX);
      if (!n) return std::nullopt;
      v.number = *n;
      break;
    }
    case ValueType::String: {
      auto s = UnescapeField(f[2]);
      if (!s) return std::nullopt;
      v.bytes = std::move(*s);
      break;
    }
    case ValueType::Binary: {
      auto b = ParseHex(f[2]);
      if (!b) return std::nullopt;
      v.bytes = std::move(*b);
      break;
    }
    case ValueType::None:
      return std::nullopt;
  }
  return v;
}

}  // namespace

std::string FoldCase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = FoldChar(c);
  return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldChar(a[i]) != FoldChar(b[i])) return false;
  return true;
}

const StoredValue* KeyFile::Find(std::string_view name) const {
  for (const auto& v : values)
    if (EqualsNoCase(v.name, name)) return &v;
  return nullptr;
}

StoredValue* KeyFile::Find(std::string_view name) {
  // Dropping const is sound here because this overload is only reached through a non-const
  // KeyFile.
  return const_cast<StoredValue*>(static_cast<const KeyFile*>(this)->Find(name));
}

std::string EscapeField(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  // Taken as unsigned so that UTF-8 bytes from 0x80 up are not negative and pass through as they
  // are.
  for (unsigned char c : raw) {
    if (c < 0x20 || c == 0x7F || c == '%')
      AppendPercent(out, c);
    else
      out.push_back(static_cast<char>(c));
  }
  return out;
}

std::optional<std::string> UnescapeField(std::string_view escaped) {
  std::string out;
  out.reserve(escaped.size());
  for (size_t i = 0; i < escaped.size(); ++i) {
    char c = escaped[i];
    if (c != '%') {
      out.push_back(c);
      continue;
    }
    // Both digits must be present: "a%4" has size 3 and its '%' at 1, so 3 >= 3 fails, while "%41"
    // passes and gives "A".
    if (i + 2 >= escaped.size()) return std::nullopt;
    int hi = HexDigit(escaped[i + 1]), lo = HexDigit(escaped[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi << 4 | lo));
    i += 2;
  }
  return out;
}

KeyFile ParseKeyFile(std::string_view text) {
  KeyFile file;
  bool first = true;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    // Accepts files saved with CRLF line ends. A carriage return that belongs to a value is stored
    // as %0D, so none is lost here.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (first) {
      // Without our header this is not a store file at all.
      if (line != kHeader) return file;
      first = false;
      continue;
    }
    if (line.substr(0, 4) == "key\t") {
      if (auto name = UnescapeField(line.substr(4))) file.keyName = std::move(*name);
      continue;
    }
    auto v = ParseValueLine(line);
    // A line that fails to parse is passed over and reading goes on. The lookup keeps names unique
    // without case, which Find depends on, since it returns the first match.
    if (v && !file.Find(v->name)) file.values.push_back(std::move(*v));
  }
  return file;
}

std::string FormatKeyFile(const KeyFile& file) {
  std::string out(kHeader);
  out += "\nkey\t" + EscapeField(file.keyName) + "\n";
  for (const auto& v : file.values) {
    switch (v.type) {
      case ValueType::Dword:
        // The cast keeps the number inside the range the parser accepts for a dword.
        out += "dword\t" + EscapeField(v.name) + "\t" + std::to_string(static_cast<uint32_t>(v.number));
        break;
      case ValueType::Qword:
        out += "qword\t" + EscapeField(v.name) + "\t" + std::to_string(v.number);
        break;
      case ValueType::String:
        out += "string\t" + EscapeField(v.name) + "\t" + EscapeField(v.bytes);
        break;
      case ValueType::Binary: {
        out += "binary\t" + EscapeField(v.name) + "\t";
        for (unsigned char c : v.bytes) {
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 15]);
        }
        break;
      }
      case ValueType::None:
        // Continues the outer loop, so a value without a type leaves no blank line behind.
        continue;
    }
    out.push_back('\n');
  }
  return out;
}

namespace {
// Bytes a folder name may hold as they are; everything else is %XX. Upper
// case never appears: names are folded first.
bool PlainInFolderName(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.' ||
         c == ' ' || c == '(' || c == ')' || c == '+' || c == ',' || c == '@' || c == '=';
}
constexpr size_t kMaxFolderName = 200;  // file systems allow 255 bytes
}  // namespace

// Names differing only in ASCII case share a folder, which is what makes key lookup ignore case.
// For example "A/B" becomes "a%2Fb", and ".." becomes "%2E.".
std::string FolderNameFor(std::string_view keyName) {
  std::string folded = FoldCase(keyName);
  std::string out;
  for (size_t i = 0; i < folded.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(folded[i]);
    // A leading dot would make ".", ".." or a hidden name such as ".values".
    if (PlainInFolderName(c) && !(i == 0 && c == '.'))
      out.push_back(static_cast<char>(c));
    else
      AppendPercent(out, c);
  }
  if (out.empty()) return "%";  // an empty name; '%' alone never comes from escaping
  if (out.size() > kMaxFolderName) {
    // The tail is '~' plus 16 hex digits, 17 bytes, so at most 183 bytes of the name are kept and
    // the result stays within 200. If byte 182 is '%', the cut moves to 182; if byte 181 is, it
    // moves to 181, dropping the broken escape whole.
    size_t cut = kMaxFolderName - 17;
    // Do not cut through an escape.
    if (out[cut - 1] == '%') cut -= 1;
    else if (out[cut - 2] == '%') cut -= 2;
    char hash[18];
    // Hashes the full folded name, not the kept part, so long names with the same beginning still
    // get different folders.
    std::snprintf(hash, sizeof hash, "~%016llx", static_cast<unsigned long long>(Fnv1a64(folded)));
    out = out.substr(0, cut) + hash;
  }
  return out;
}

std::optional<std::string> KeyNameFromFolder(std::string_view folderName) {
  // Must come before the general case, since UnescapeField refuses a '%' without digits.
  if (folderName == "%") return std::string();
  // A '~' in a name is escaped as %7E, so a raw one marks a shortened name that cannot be
  // recovered. Other names come back in lower case.
  if (folderName.empty() || folderName.front() == '.' || folderName.find('~') != std::string_view::npos)
    return std::nullopt;
  return UnescapeField(folderName);
}

}  // namespace reg::detail
