#pragma once
// UTF-8 <-> UTF-16 for the "wide" texts of records, files and libraries
// (char16_t, never wchar_t). Malformed input never fails: a byte or unit
// that does not form a character becomes U+FFFD.
#include <string>
#include <string_view>

std::u16string WideFromUtf8(std::string_view text);
std::string Utf8FromWide(std::u16string_view text);
// A NUL-terminated wide text; null gives an empty string.
std::string Utf8FromWide(const char16_t* text);
