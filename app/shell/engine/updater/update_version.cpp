// Version order and version patterns of the update manifest.
#include <cstdint>
#include <string>

#include "app/shell/engine/updater/update_steps.h"
#include "platform/win/utf16.h"

namespace nxupdate {
namespace {

// The leading component (up to the first '.') read as its leading decimal
// digits, removed from `text` together with its '.'.
uint64_t TakeComponent(std::string_view& text) {
  const size_t dot = text.find('.');
  const std::string_view part = text.substr(0, dot);
  uint64_t value = 0;
  for (char c : part) {
    if (c < '0' || c > '9') break;
    // Saturate: a component too long for 64 bits still orders above others.
    value = value > (UINT64_MAX - 9) / 10 ? UINT64_MAX : value * 10 + static_cast<uint64_t>(c - '0');
  }
  text.remove_prefix(dot == std::string_view::npos ? text.size() : dot + 1);
  return value;
}

bool Match(std::u16string_view pattern, std::u16string_view version) {
  size_t literal = 0;
  for (char16_t c : pattern)
    if (c != u'*') ++literal;
  if (version.size() < literal) return false;

  size_t i = 0;
  while (i < pattern.size() && i < version.size() && (pattern[i] == version[i] || pattern[i] == u'?')) ++i;
  if (i == pattern.size() || i == version.size()) return i == version.size();

  if (pattern[i] != u'*') return false;
  if (i + 1 == pattern.size()) return true;
  const std::u16string_view rest = version.substr(i);
  for (size_t j = i + 1; j < pattern.size(); ++j) {
    bool occurred = false;
    for (size_t k = 0; k < rest.size(); ++k) {
      if (rest[k] != pattern[j]) continue;
      occurred = true;
      if (Match(pattern.substr(j), rest.substr(k))) return true;
    }
    if (occurred) return false;
  }
  return true;
}

}  // namespace

bool ParseVersionCompare(std::string_view a, std::string_view b) {
  for (;;) {
    if (a.empty() || b.empty()) return a.empty() && !b.empty();
    const uint64_t ca = TakeComponent(a);
    const uint64_t cb = TakeComponent(b);
    if (ca != cb) return ca < cb;
  }
}

bool MatchVersionPattern(std::string_view pattern, std::string_view version) {
  return Match(WideFromUtf8(pattern), WideFromUtf8(version));
}

}  // namespace nxupdate
