/*
 * Checks conversion between UTF-8 and UTF-16 in both directions, including malformed input, which
 * yields U+FFFD.
 */
#include <gtest/gtest.h>

#include "platform/win/utf16.h"

namespace {

TEST(Utf16, RoundTripsEveryPlane) {
  const std::string texts[] = {"", "abc", "Grüße", "日本語", "a\xF0\x9F\x93\xB7z" /* camera emoji */, "\x7F\xC2\x80"};
  for (const auto& t : texts) EXPECT_EQ(Utf8FromWide(WideFromUtf8(t)), t) << t;
  // U+1F4F7 minus 0x10000 is 0xF4F7; its upper bits 0x3D and lower ten bits 0xF7 are added to
  // 0xD800 and 0xDC00.
  EXPECT_EQ(WideFromUtf8("\xF0\x9F\x93\xB7"), (std::u16string{0xD83D, 0xDCF7}));
}

TEST(Utf16, MalformedInputBecomesReplacementCharacters) {
  // In these cases each malformed byte yields its own U+FFFD.
  struct Case {
    std::string utf8;
    std::u16string wide;
  } cases[] = {
      {"\xC0\xAF", u"\uFFFD\uFFFD"},          // overlong '/'
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
      {"\xE6\x97", u"\uFFFD\uFFFD"},           // cut short
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
      {"a\x80" "b", u"a\uFFFDb"},
  };
  for (const auto& c : cases) EXPECT_EQ(WideFromUtf8(c.utf8), c.wide);
  // A lone surrogate in wide text becomes U+FFFD in UTF-8.
  EXPECT_EQ(Utf8FromWide(std::u16string{u'a', 0xD800, u'b'}), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(Utf8FromWide(std::u16string{0xDC00}), "\xEF\xBF\xBD");
  EXPECT_EQ(Utf8FromWide(static_cast<const char16_t*>(nullptr)), "");
}

}  // namespace
