// The updater's version order, version patterns, MD5 texts and setup names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// The headers and status of a download answer decide whether its body
// continues a partial file: only a 206 whose range starts exactly at the
// file's end continues it; a sign, blanks or an overflowing start never
// pass for an offset.
TEST(UpdateTransfer, AnswerHeadersDecideWhatTheBodyIsFor) {
  using nxupdate::BodyDecision;
  struct Case {
    std::vector<std::string> lines;  // header lines as the server sends them
    uint64_t offset;
    long status;
    int64_t length;
    BodyDecision decision;
  };
  const Case cases[] = {
      {{"HTTP/1.1 206 Partial\r\n", "Content-Range: bytes 100-199/200\r\n"}, 100, 206, 100, BodyDecision::kContinue},
      {{"HTTP/1.1 206 Partial\r\n", "content-range:\tbytes 100-199/200 \r\n"}, 100, 206, 100,
       BodyDecision::kContinue},
      {{"HTTP/1.1 206 Partial\r\n", "Content-Range: bytes 100-199/200\r\n"}, 100, 206, 0, BodyDecision::kRefuse},
      {{"HTTP/1.1 206 Partial\r\n", "Content-Range: bytes 99-199/200\r\n"}, 100, 206, 101,
       BodyDecision::kRestartWhole},
      {{"HTTP/1.1 206 Partial\r\n", "Content-Range: bytes +100-199/200\r\n"}, 100, 206, 100,
       BodyDecision::kRestartWhole},
      {{"HTTP/1.1 206 Partial\r\n", "Content-Range: bytes  100-199/200\r\n"}, 100, 206, 100,
       BodyDecision::kRestartWhole},
      {{"HTTP/1.1 206 Partial\r\n", "Content-Range: bytes -18446744073709551516-1/2\r\n"}, 100, 206, 100,
       BodyDecision::kRestartWhole},
      {{"HTTP/1.1 206 Partial\r\n", "Content-Range: bytes 18446744073709551716-1/2\r\n"}, 200, 206, 100,
       BodyDecision::kRestartWhole},
      {{"HTTP/1.1 206 Partial\r\n", "Content-Range: bytes 100\r\n"}, 100, 206, 100, BodyDecision::kRestartWhole},
      // The range of an earlier response (before a redirect) does not count.
      {{"HTTP/1.1 206 Partial\r\n", "Content-Range: bytes 100-199/200\r\n", "HTTP/1.1 206 Partial\r\n"}, 100,
       206, 100, BodyDecision::kRestartWhole},
      {{"HTTP/1.1 200 OK\r\n"}, 100, 200, 200, BodyDecision::kReplace},
      {{"HTTP/1.1 200 OK\r\n"}, 0, 200, 200, BodyDecision::kContinue},
      {{"HTTP/1.1 200 OK\r\n"}, 0, 200, -1, BodyDecision::kRefuse},
      {{"HTTP/1.1 416 Range Not Satisfiable\r\n"}, 100, 416, 0, BodyDecision::kRestartWhole},
      {{"HTTP/1.1 404 Not Found\r\n"}, 0, 404, 10, BodyDecision::kRefuse},
  };
  for (const Case& c : cases) {
    nxupdate::ResponseHeaders headers;
    for (const std::string& line : c.lines) nxupdate::TakeResponseHeaderLine(line, &headers);
    EXPECT_EQ(nxupdate::DecideDownloadBody(c.offset, c.status, c.length, headers), c.decision)
        << c.lines.back() << " offset " << c.offset;
  }
  EXPECT_FALSE(nxupdate::AcceptManifestAnswer(200, int64_t(nxupdate::kMaxManifestBytes) + 1));
  EXPECT_FALSE(nxupdate::AcceptManifestAnswer(200, -1));
  EXPECT_FALSE(nxupdate::AcceptManifestAnswer(203, 10));
  EXPECT_TRUE(nxupdate::AcceptManifestAnswer(200, int64_t(nxupdate::kMaxManifestBytes)));
}

}  // namespace
