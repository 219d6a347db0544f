// The updater's version order, version patterns, MD5 texts and setup names.
#include <gtest/gtest.h>

#include "app/shell/engine/updater/update_steps.h"

namespace {

using nxupdate::MatchVersionPattern;
using nxupdate::ParseVersionCompare;

TEST(ParseVersionCompare, OrdersVersionsComponentByComponent) {
  struct Case {
    const char* a;
    const char* b;
    bool older;  // a is older than b
  };
  const Case cases[] = {
      {"3.7", "3.7.1", true},
      {"3.7.1", "3.7", false},
      {"3.7", "3.7", false},
      {"3.07", "3.7", false},
      {"3.7", "3.07", false},
      {"3.9", "3.10", true},  // numbers, not texts
      {"3.10", "3.9", false},
      {"4.2.5170.20150321", "4.2.5170.20150321", false},
      {"4.2.5170.20150321", "4.2.5171.20150101", true},
      {"4.2.5170.20150321", "4.3", true},
      {"4.2.5170.20150321", "4.1.9999.99999999", false},
      {"", "1", true},
      {"1", "", false},
      {"", "", false},
      {"x.1", "0.2", true},     // no digits reads as 0
      {"2beta.1", "2.0", false},  // leading digits only
      {"1.", "1", false},         // "1." runs out together with "1"
      {"1", "1.", false},
      {"99999999999999999999999.1", "1.1", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseVersionCompare(c.a, c.b), c.older) << c.a << " < " << c.b;
}

TEST(MatchVersionPattern, StarsQuestionMarksAndLiterals) {
  const char* version = "4.2.5170.20150321";
  struct Case {
    const char* pattern;
    bool matches;
  };
  const Case cases[] = {
      {"4.2.*", true},
      {"4.1.*", false},
      {"4.2?", false},  // the version goes on after the pattern has ended
      {"4.2.*x", true},  // x occurs nowhere after the star and is skipped
      {"4.2.*5", false},  // every 5 found leaves characters the pattern does not cover
      {"4.2.5170.20150321", true},
      {"4.2.5170.2015032?", true},
      {"4.2.5170.2015032", false},
      {"4.2.5170.201503210", false},  // longer than the version
      {"*", true},
      {"4.?.*", true},
      {"*.20150321", true},
      {"4.2.*0321", true},
      {"4.2.*.20150321", true},
      {"4.2.*1", true},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(MatchVersionPattern(c.pattern, version), c.matches) << c.pattern;
  EXPECT_TRUE(MatchVersionPattern("", ""));
}

TEST(UpdateRules, Md5TextsAndSetupNames) {
  uint8_t digest[16];
  ASSERT_TRUE(nxupdate::ParseMd5Hex("00112233445566778899AABBCCDDEEff", digest));
  EXPECT_EQ(digest[0], 0x00);
  EXPECT_EQ(digest[10], 0xaa);
  EXPECT_EQ(digest[15], 0xff);
  EXPECT_FALSE(nxupdate::ParseMd5Hex("00112233445566778899aabbccddeef", digest));    // 31
  EXPECT_FALSE(nxupdate::ParseMd5Hex("00112233445566778899aabbccddeeff0", digest));  // 33
  EXPECT_FALSE(nxupdate::ParseMd5Hex("0011223344556677889gaabbccddeeff", digest));

  for (const char* good : {"corvalux-4.3.setup", "setup 4.3.bin", "..x", "a.."})
    EXPECT_TRUE(nxupdate::IsPlainFileName(good)) << good;
  for (const char* bad : {"", ".", "..", "../evil", "sub/setup", "..\\evil", "tab\tname"})
    EXPECT_FALSE(nxupdate::IsPlainFileName(bad)) << bad;
}

}  // namespace
