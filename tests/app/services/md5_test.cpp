/*
 * Checks the MD5 code against known digests and against itself. The same text is hashed in one
 * call and through a context fed in pieces, since the result must not depend on how the input is
 * split. Further tests cover lengths around the padding limit, the wiping of the context and the
 * bare block transform.
 */
#include "app/services/md5.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::string Hex(const uint8_t digest[16]) {
  static const char kHex[] = "0123456789abcdef";
  std::string s;
  for (int i = 0; i < 16; ++i) {
    s.push_back(kHex[digest[i] >> 4]);
    s.push_back(kHex[digest[i] & 15]);
  }
  return s;
}

// A context needs zeroed counters and the initial state before its first Md5Update; Md5Final wipes
// it, so every digest starts with a new one.
Md5Context Started() {
  Md5Context c{};
  std::memcpy(c.state, kMd5InitialState, sizeof(c.state));
  return c;
}

// The last piece may be shorter than the others. Empty text skips the loop, so Md5Final then runs
// without any update before it.
std::string DigestInPieces(const std::string& text, size_t piece) {
  Md5Context c = Started();
  for (size_t pos = 0; pos < text.size(); pos += piece)
    Md5Update(&c, text.data() + pos, std::min(piece, text.size() - pos));
  uint8_t digest[16];
  Md5Final(digest, &c);
  return Hex(digest);
}

struct Md5Case {
  const char* input;
  const char* digest;
};

// The test suite of RFC 1321, appendix A.5.
const Md5Case kRfc1321[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

class Md5Rfc : public ::testing::TestWithParam<Md5Case> {};

TEST_P(Md5Rfc, WholeAndInPiecesOfEverySize) {
  const std::string text = GetParam().input;
  uint8_t digest[16];
  Md5Digest(text.data(), text.size(), digest);
  EXPECT_EQ(Hex(digest), GetParam().digest);
  std::vector<size_t> sizes;
  for (size_t i = 1; i <= 64; ++i) sizes.push_back(i);
  // Sizes above one block: at 65, the 80-byte text arrives as a full block plus 1 byte, then 15
  // more. From 99 on, it comes in a single call.
  for (size_t i : {65, 67, 99, 127, 129, 1001}) sizes.push_back(i);
  for (size_t piece : sizes) EXPECT_EQ(DigestInPieces(text, piece), GetParam().digest) << "piece " << piece;
}

INSTANTIATE_TEST_SUITE_P(Rfc1321, Md5Rfc, ::testing::ValuesIn(kRfc1321),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(Md5, MillionAsAcrossBlockBoundaries) {
  const std::string text(1000000, 'a');
  // The text is exactly 15625 blocks, so the padding takes a block of its own. Pieces of 63 and 7
  // bytes drift across the block edges.
  for (size_t piece : {1000000, 4096, 63, 7})
    EXPECT_EQ(DigestInPieces(text, piece), "7707d6ae4e027c70eea2a935c2296f21") << "piece " << piece;
}

// Padding needs at least 9 bytes, one 0x80 and eight for the length: 55 + 9 fills one block, 56
// needs a second, and 119 and 120 repeat this one block later.
TEST(Md5, LengthsAroundThePaddingBoundary) {
  // 55, 56 and 64 bytes put the length field in the same or a further block.
  for (size_t n : {55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u}) {
    const std::string text(n, 'x');
    uint8_t whole[16];
    Md5Digest(text.data(), n, whole);
    EXPECT_EQ(DigestInPieces(text, 1), Hex(whole)) << n;
  }
  uint8_t d[16];
  Md5Digest(std::string(56, 'a').data(), 56, d);
  // A fixed digest is needed as well, because the loop above shows only that the two ways agree
  // with each other.
  EXPECT_EQ(Hex(d), "3b0c8ac703f828b04c6c197006d17218");
}

TEST(Md5, FinalWipesTheContext) {
  Md5Context c = Started();
  Md5Update(&c, "abc", 3);
  uint8_t digest[16];
  Md5Final(digest, &c);
  const Md5Context zero{};
  EXPECT_EQ(std::memcmp(&c, &zero, sizeof(c)), 0);
}

TEST(Md5, TransformOfOneHandPaddedBlock) {
  // "abc" padded by hand: 0x80, zeros, bit count 24 little-endian.
  uint8_t block[64] = {'a', 'b', 'c', 0x80};
  // Bytes 56 to 63 hold the length in bits, 3 * 8 = 24; the other seven are already zero.
  block[56] = 24;
  uint32_t state[4];
  std::memcpy(state, kMd5InitialState, sizeof(state));
  Md5Transform(state, block);
  uint8_t digest[16];
  // Md5Transform leaves four words, and the digest is those words written low byte first.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) digest[4 * i + j] = uint8_t(state[i] >> (8 * j));
  EXPECT_EQ(Hex(digest), "900150983cd24fb0d6963f7d28e17f72");
}

}  // namespace
