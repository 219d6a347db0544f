/*
 * Checks the decoder for configuration blocks from the single block up to whole buffers, and the
 * big-number arithmetic beneath it. Input is made with the encoder library and the throwaway
 * private key, then decoded with the matching public key, so encoder and decoder have to agree on
 * the block layout. Bad input must give an error code and, for whole buffers, no partial output.
 * The arithmetic tests compare the decoder's digits with 64-bit division and with the encoder's
 * separate BigNum.
 */
#include "app/services/rsa_decode.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "app/services/rsa_bignum.h"
#include "tests/app/shell/exml_test_key.h"
#include "tools/exmlenc/bignum.h"

namespace {

using cxtest::ThrowawayKey;
using cxtest::ThrowawayPublicKey;

// A plain type-1 block with `pad` 0xFF bytes before the separator; the rest
// of the 128 bytes is the payload.
std::array<uint8_t, 128> PlainBlock(size_t pad, uint8_t first = 0x00, uint8_t second = 0x01, uint8_t separator = 0x00) {
  // Two header bytes and the separator leave 125 - pad bytes of payload, so a pad of 8 gives 117.
  // The pad must not exceed 125, which puts the separator on the last byte, index 127. The filler
  // letters are never zero, so none can pass for a separator.
  std::array<uint8_t, 128> b{};
  b[0] = first;
  b[1] = second;
  for (size_t i = 0; i < pad; ++i) b[2 + i] = 0xFF;
  b[2 + pad] = separator;
  for (size_t i = 3 + pad; i < 128; ++i) b[i] = uint8_t('A' + i % 26);
  return b;
}

struct BlockCase {
  const char* name;
  std::array<uint8_t, 128> plain;
  int status;
  uint32_t payload;  // expected payload length on success
};

std::vector<BlockCase> BlockCases() {
  // This block is padding up to its last byte, so the search for the separator runs out of data.
  std::array<uint8_t, 128> noSeparator{};
  noSeparator[1] = 0x01;
  for (size_t i = 2; i < 128; ++i) noSeparator[i] = 0xFF;
  return {
      {"payload_117_pad_8", PlainBlock(8), 0, 117},
      {"pad_7", PlainBlock(7), kRsaErrorData, 0},
      {"pad_125_empty_payload", PlainBlock(125), 0, 0},
      {"pad_20", PlainBlock(20), 0, 105},
      {"block_type_2", PlainBlock(8, 0x00, 0x02), kRsaErrorData, 0},
      {"leading_byte_not_zero", PlainBlock(8, 0x01, 0x01), kRsaErrorData, 0},
      {"separator_not_zero", PlainBlock(8, 0x00, 0x01, 0x7F), kRsaErrorData, 0},
      {"no_separator", noSeparator, kRsaErrorData, 0},
  };
}

TEST(RsaPublicDecrypt, TableOfBlocks) {
  for (const BlockCase& c : BlockCases()) {
    SCOPED_TRACE(c.name);
    // PrivateTransform takes the raw 128 bytes, so blocks with a broken header can be encoded too,
    // and the decoder has to judge the layout it recovers.
    auto encoded = exmlenc::PrivateTransform(ThrowawayKey(), c.plain);
    uint8_t out[128];
    uint32_t outLen = 999;
    int status = RsaPublicDecrypt(out, &outLen, encoded.data(), 128, 128, ThrowawayPublicKey());
    ASSERT_EQ(status, c.status);
    if (status == 0) {
      ASSERT_EQ(outLen, c.payload);
      EXPECT_EQ(std::memcmp(out, c.plain.data() + 128 - c.payload, c.payload), 0);
    }
  }
}

// A number at or above the modulus gives the same result as its remainder, so two inputs would
// decode alike if it were accepted. The modulus itself is the smallest such value and all ones the
// largest.
TEST(RsaPublicDecrypt, IntegerNotBelowModulus) {
  const auto& pk = ThrowawayPublicKey();
  std::array<uint8_t, 128> modulus, allOnes;
  std::memcpy(modulus.data(), pk.modulus, 128);
  allOnes.fill(0xFF);
  for (const auto& in : {modulus, allOnes}) {
    uint8_t out[128];
    uint32_t outLen = 0;
    EXPECT_EQ(RsaPublicDecrypt(out, &outLen, in.data(), 128, 128, pk), kRsaErrorData);
  }
}

TEST(RsaPublicDecrypt, LengthErrors) {
  const auto& pk = ThrowawayPublicKey();
  uint8_t in[129] = {};
  uint8_t out[128];
  uint32_t outLen = 0;
  EXPECT_EQ(RsaPublicDecrypt(out, &outLen, in, 129, 128, pk), kRsaErrorLength);
  EXPECT_EQ(RsaPublicDecrypt(out, &outLen, in, 128, 129, pk), kRsaErrorLength);
  EXPECT_EQ(RsaPublicDecrypt(out, &outLen, in, 64, 64, pk), kRsaErrorLength);  // key is 1024 bits
}

// 1000 bytes fill 8 blocks of 117 and leave 64 for the ninth, so a short last payload is covered.
// The fixed seed makes a failure repeatable.
TEST(RsaDecodeBlocks, RoundTripOfManyBlocks) {
  std::string text;
  std::mt19937 rng(7);
  for (int i = 0; i < 1000; ++i) text.push_back(char(rng()));
  const auto encoded = cxtest::EncodeWithThrowawayKey(text);
  ASSERT_EQ(encoded.size(), 9u * 128);  // ceil(1000 / 117) blocks

  uint8_t* out = nullptr;
  size_t outLen = 0;
  ASSERT_EQ(RsaDecodeBlocks(ThrowawayPublicKey(), encoded.size(), &out, &outLen, encoded.data()), 0);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), outLen), text);
  // The decoder allocates the result and the caller releases it with free, not delete.
  std::free(out);
}

// Decoding to nothing is a success at this level; it is ReadExmlConfig that reports such a file as
// corrupted.
TEST(RsaDecodeBlocks, EmptyPayloadsGiveZeroBytes) {
  std::vector<uint8_t> in;
  for (int i = 0; i < 3; ++i) {
    auto b = exmlenc::EncodeBlock(ThrowawayKey(), {});
    in.insert(in.end(), b.begin(), b.end());
  }
  uint8_t* out = nullptr;
  size_t outLen = 99;
  ASSERT_EQ(RsaDecodeBlocks(ThrowawayPublicKey(), in.size(), &out, &outLen, in.data()), 0);
  EXPECT_EQ(outLen, 0u);
  std::free(out);
}

// The 300 bytes make three blocks. In the last two cases the first block still decodes, so the
// failure must also discard what was already produced.
TEST(RsaDecodeBlocks, BadInputsFailWithNoOutput) {
  const auto good = cxtest::EncodeWithThrowawayKey(std::string(300, 'x'));
  std::vector<uint8_t> damaged = good;
  damaged[128 + 5] ^= 0x40;  // the second of three blocks
  std::vector<uint8_t> overModulus = good;
  std::fill(overModulus.begin() + 256, overModulus.end(), 0xFF);

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    size_t length;
  };
  const Case cases[] = {
      {"zero_length", good, 0},
      {"129_bytes", good, 129},
      {"127_bytes", good, 127},
      {"damaged_middle_block", damaged, damaged.size()},
      {"last_block_over_modulus", overModulus, overModulus.size()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint8_t* out = reinterpret_cast<uint8_t*>(&out);  // must be reset
    size_t outLen = 77;
    EXPECT_EQ(RsaDecodeBlocks(ThrowawayPublicKey(), c.length, &out, &outLen, c.bytes.data()), -1);
    if (c.length != 0) {
      EXPECT_EQ(out, nullptr);
      EXPECT_EQ(outLen, 0u);
    }
  }
  uint8_t* out = nullptr;
  size_t outLen = 0;
  EXPECT_EQ(RsaDecodeBlocks(ThrowawayPublicKey(), good.size(), nullptr, &outLen, good.data()), -1);
  EXPECT_EQ(RsaDecodeBlocks(ThrowawayPublicKey(), good.size(), &out, nullptr, good.data()), -1);
  EXPECT_EQ(RsaDecodeBlocks(ThrowawayPublicKey(), good.size(), &out, &outLen, nullptr), -1);
}

TEST(RsaDecodeBlocks, InputLimitIsOneMebibyte) {
  // Identical valid blocks: only the size decides.
  const auto block = exmlenc::EncodeBlock(ThrowawayKey(), cxtest::Bytes("ab"));
  std::vector<uint8_t> in;
  in.reserve(kRsaMaxInputLength + 128);
  while (in.size() < kRsaMaxInputLength + 128) in.insert(in.end(), block.begin(), block.end());

  uint8_t* out = nullptr;
  size_t outLen = 0;
  ASSERT_EQ(RsaDecodeBlocks(ThrowawayPublicKey(), kRsaMaxInputLength, &out, &outLen, in.data()), 0);
  // Each block carries two bytes, so 8192 blocks give 16384.
  EXPECT_EQ(outLen, 2u * (kRsaMaxInputLength / 128));
  std::free(out);
  // The pointer still holds the address freed above, so the null check shows that a refused call
  // resets it.
  EXPECT_EQ(RsaDecodeBlocks(ThrowawayPublicKey(), kRsaMaxInputLength + 128, &out, &outLen, in.data()), -1);
  EXPECT_EQ(out, nullptr);
}

// The modulus is stored with its most significant byte first. A first byte of at least 0x80 means
// it uses all 1024 bits, and the last bit is set because a product of odd primes is odd.
TEST(RsaDecodeBlocks, BuiltInKeyIsA1024BitKey) {
  EXPECT_EQ(RsaPublicKey.bits, 1024u);
  EXPECT_GE(RsaPublicKey.modulus[0], 0x80);
  EXPECT_EQ(RsaPublicKey.modulus[127] & 1, 1);
}

// The decoder's fixed-size arithmetic against the encoder's own.
TEST(RsaBigNum, DigitDivMatchesWideDivision) {
  std::mt19937_64 rng(11);
  std::vector<uint32_t> divisors = {0x80000000u, 0xFFFFFFFFu, 0xFFFF0000u, 0xFFFEFFFFu, 0x8000FFFFu, 0x80010000u};
  for (int i = 0; i < 200; ++i) divisors.push_back(uint32_t(rng()) | 0x80000000u);
  for (uint32_t c : divisors) {
    // The high digit stays below the divisor, at most c - 1, because otherwise the quotient would
    // not fit in 32 bits.
    std::vector<uint32_t> highs = {0, 1, c - 1, c / 2, uint32_t(rng()) % c};
    for (uint32_t hi : highs)
      for (uint32_t lo : {0u, 1u, 0xFFFFFFFFu, uint32_t(rng())}) {
        const uint64_t n = (uint64_t(hi) << 32) | lo;
        ASSERT_EQ(rsa_nn::DigitDiv(hi, lo, c), uint32_t(n / c)) << std::hex << hi << ":" << lo << " / " << c;
      }
  }
}

// Both sides raise the same base, already reduced by the modulus, to the same power. Encode and
// ToBytes each give 128 bytes, so results of a short modulus can be compared whole.
TEST(RsaBigNum, ModExpMatchesEncoderArithmetic) {
  std::mt19937 rng(5);
  for (int round = 0; round < 40; ++round) {
    const int modBytes = 4 + int(rng() % 125);  // 4 .. 128 bytes, odd and even moduli
    std::vector<uint8_t> mod(modBytes), base(modBytes), exp(1 + rng() % 128);
    for (auto& b : mod) b = uint8_t(rng());
    for (auto& b : base) b = uint8_t(rng());
    for (auto& b : exp) b = uint8_t(rng());
    mod[0] |= 1;  // non-zero top byte
    exmlenc::BigNum m = exmlenc::BigNum::FromBytes(mod.data(), mod.size());
    exmlenc::BigNum b = exmlenc::BigNum::FromBytes(base.data(), base.size()) % m;
    exmlenc::BigNum e = exmlenc::BigNum::FromBytes(exp.data(), exp.size());
    auto expected = exmlenc::BigNum::ModExp(b, e, m).ToBytes(128);

    using namespace rsa_nn;
    Digit dm[kRsaMaxDigits], db[kRsaMaxDigits], de[kRsaMaxDigits], dr[kRsaMaxDigits];
    Decode(dm, kRsaMaxDigits, mod.data(), mod.size());
    auto bBytes = b.ToBytes(128);
    Decode(db, kRsaMaxDigits, bBytes->data(), 128);
    Decode(de, kRsaMaxDigits, exp.data(), exp.size());
    const int mDigits = SignificantDigits(dm, kRsaMaxDigits);
    ModExp(dr, db, de, kRsaMaxDigits, dm, mDigits);
    uint8_t got[128];
    Encode(got, 128, dr, mDigits);
    ASSERT_EQ(std::memcmp(got, expected->data(), 128), 0) << "round " << round;
  }
}

}  // namespace
