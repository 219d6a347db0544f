#pragma once
// UTF-8 <-> UTF-16 for the engine's wide texts. Malformed input never fails:
// a byte or unit that does not form a character becomes U+FFFD.
#include <string>
#include <string_view>

#include "platform/win/utf16.h"

namespace framix {

using ::Utf8FromWide;
using ::WideFromUtf8;

// A NUL-terminated wide text as a view (null -> empty).
inline std::u16string_view WideView(const char16_t* s) {
  return s ? std::u16string_view(s) : std::u16string_view();
}

}  // namespace framix
