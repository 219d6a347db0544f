#include "app/services/print_text.h"

#include <vector>

namespace {

void ReplaceFirst(std::string& s, const std::string& token, const std::string& with) {
  const size_t at = s.find(token);
  if (at != std::string::npos) s.replace(at, token.size(), with);
}

// strftime over a template of any length: the buffer grows until the result
// fits (a template that formats to nothing stays empty).
std::string FormatTime(const std::string& pattern, const std::tm& when) {
  if (pattern.empty()) return std::string();
  for (size_t size = pattern.size() * 4 + 64; size <= pattern.size() * 64 + 4096; size *= 2) {
    std::vector<char> buffer(size);
    const size_t n = std::strftime(buffer.data(), buffer.size(), pattern.c_str(), &when);
    if (n > 0) return std::string(buffer.data(), n);
  }
  return std::string();
}

std::string CutUtf8(const std::string& s, size_t max) {
  if (s.size() <= max) return s;
  size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

}  // namespace

std::string FormatPrintHeaderText(const std::string& pattern, std::time_t printTime, const std::string& path, int page,
                                  int pageCount) {
  std::string line = pattern;
  ReplaceFirst(line, "&p", std::to_string(page));
  ReplaceFirst(line, "&P", std::to_string(pageCount));
  // The name stands in for a marker that the date codes leave alone; the
  // marker is made of bytes no template text can hold.
  const std::string marker = "\x01\x02";
  const bool withName = line.find("&f") != std::string::npos;
  if (withName) ReplaceFirst(line, "&f", marker);
  std::tm when{};
  localtime_r(&printTime, &when);
  line = FormatTime(line, when);
  if (withName) {
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? std::string() : path.substr(slash + 1);
    ReplaceFirst(line, marker, name);
  }
  return CutUtf8(line, kPrintHeaderMax);
}
