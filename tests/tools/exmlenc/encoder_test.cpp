/*
 * Checks the big-number arithmetic, the prime test, the key file format and the block encoding by
 * direct calls, then runs the built command-line tool through the shell and looks at its exit
 * codes and files. Tests that need a key without running the tool's keygen share the one held by
 * Key(). The round trip joins the two sides: the tool makes a key and encodes an XML file with it,
 * and the application's ReadExmlConfig decodes the result with the public half, so writer and
 * reader are held to the same format.
 */
#include "tools/exmlenc/encoder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <random>
#include <string>

#include "app/services/exml_config.h"
#include "tests/support/test_env.h"

namespace {

using exmlenc::BigNum;

// Generated on the first call and then reused, since finding RSA primes is the slow part of these
// tests.
const exmlenc::PrivateKey& Key() {
  static const exmlenc::PrivateKey key = exmlenc::GenerateKey();
  return key;
}

// Takes the optional's value unchecked, so `s` must be non-empty, valid hexadecimal; rejected
// input is tested on FromHex directly.
BigNum Hex(const char* s) { return *BigNum::FromHex(s); }

// r < B and q * B + r == A together admit just one pair (q, r), so no second division is needed to
// know the right answer.
TEST(ExmlEncBigNum, DivModIdentityOnRandomOperands) {
  std::mt19937 rng(3);
  for (int i = 0; i < 300; ++i) {
    // Up to 100 bytes over up to 60, from a fixed seed: the sizes allow dividends below the
    // divisor, divisors of a single 32-bit digit (4 bytes or fewer) and long ones, which DivMod
    // handles on separate paths.
    std::vector<uint8_t> a(1 + rng() % 100), b(1 + rng() % 60);
    for (auto& x : a) x = uint8_t(rng());
    for (auto& x : b) x = uint8_t(rng());
    if (i % 7 == 0) std::fill(b.begin(), b.end(), 0xFF);  // q-hat corrections
    BigNum A = BigNum::FromBytes(a.data(), a.size()), B = BigNum::FromBytes(b.data(), b.size());
    // Random bytes can all be 0, and DivMod throws on a zero divisor.
    if (B.IsZero()) continue;
    BigNum q, r;
    BigNum::DivMod(A, B, &q, &r);
    ASSERT_TRUE(r < B);
    ASSERT_EQ(q * B + r, A) << A.ToHex() << " / " << B.ToHex();
  }
}

TEST(ExmlEncBigNum, HexAndBytes) {
  EXPECT_EQ(Hex("00ff").ToHex(), "ff");
  EXPECT_EQ(BigNum().ToHex(), "0");
  EXPECT_FALSE(BigNum::FromHex("12g4"));
  EXPECT_FALSE(BigNum::FromHex(""));
  // 0x1ff has 9 bits and so needs two bytes: one is refused, three are filled with a zero in
  // front.
  EXPECT_FALSE(Hex("1ff").ToBytes(1));
  EXPECT_EQ(*Hex("1ff").ToBytes(3), (std::vector<uint8_t>{0x00, 0x01, 0xff}));
}

TEST(ExmlEncPrimes, KnownPrimesAndComposites) {
  struct Case {
    const char* hex;
    bool prime;
  };
  // 561 = 3 * 11 * 17 satisfies a^560 = 1 (mod 561) for every base a coprime to it, so a plain
  // Fermat test with such a base would take it for a prime.
  const Case cases[] = {
      {"2", true},
      {"4", false},
      {"231", false},                                 // 561, a Carmichael number
      {"1fd", true},                                  // 509
      {"1ef", false},                                 // 495
      {"1fffffffffffffff", true},                     // 2^61 - 1
      {"7ffffffffffffffffffffffffffffffff", false},   // 2^131 - 1 = 263 * ...
      {"7fffffffffffffffffffffffffffffff", true},     // 2^127 - 1
      {"100000000000000000000000000000001", false},   // 2^128 + 1
      {"7ffffffffffffffff", false},                   // 2^67 - 1
  };
  for (const Case& c : cases) {
    EXPECT_EQ(exmlenc::IsProbablePrime(Hex(c.hex), 20, exmlenc::UrandomFill), c.prime) << c.hex;
  }
}

TEST(ExmlEncKey, FreshKeyHasTheRightShapeAndHalvesMatch) {
  const auto& k = Key();
  EXPECT_EQ(k.n.BitLength(), 1024u);
  EXPECT_EQ(k.e, BigNum(65537));
  // 128 bits, far below the 1024-bit modulus, so m comes back whole and not reduced modulo n.
  const BigNum m = Hex("123456789abcdef0fedcba9876543210");
  EXPECT_EQ(BigNum::ModExp(BigNum::ModExp(m, k.d, k.n), k.e, k.n), m);
  const auto pk = exmlenc::PublicKeyOf(k);
  EXPECT_EQ(pk.bits, 1024u);
  // The exponent is big-endian and padded in front: 65537 = 0x010001 fills bytes 125 to 127 with
  // 01 00 01.
  EXPECT_EQ(pk.exponent[125], 0x01);
  EXPECT_EQ(pk.exponent[127], 0x01);
  EXPECT_EQ(pk.exponent[0], 0x00);
}

TEST(ExmlEncKey, KeyFileRoundTripAndRejects) {
  const auto& k = Key();
  const std::string text = exmlenc::FormatKeyFile(k);
  const auto back = exmlenc::ParseKeyFile(text);
  EXPECT_EQ(back.n, k.n);
  EXPECT_EQ(back.e, k.e);
  EXPECT_EQ(back.d, k.d);

  const std::string n = "n=" + k.n.ToHex() + "\n", e = "e=10001\n", d = "d=" + k.d.ToHex() + "\n";
  // Adding 2 keeps d odd, so a check of parity alone would not catch it; the key halves have to be
  // tried against each other.
  const std::string wrongD = "d=" + (k.d + BigNum(2)).ToHex() + "\n";
  const std::string bad[] = {
      "",
      n + e,                       // no d
      n + n + e + d,               // twice
      n + e + d + "x=1\n",         // unknown name
      n + e + "d=zz\n",            // not hexadecimal
      n + e + "d\n",               // no '='
      "n=ff\n" + e + "d=3\n",      // not 1024 bits
      n + "e=2\n" + d,             // even exponent
      n + e + wrongD,              // halves do not match
      n + e + "d=0\n",
  };
  for (const std::string& t : bad) EXPECT_THROW(exmlenc::ParseKeyFile(t), std::runtime_error) << t;
  // Comments, blank lines and CR LF are fine.
  EXPECT_NO_THROW(exmlenc::ParseKeyFile("# c\r\n\r\n" + n + e + d));
}

TEST(ExmlEncBlocks, EncodeRejectsOversizePayloadAndBlocksNotBelowModulus) {
  const auto& k = Key();
  // A 128-byte block carries at most 117 bytes of payload, so 118 is the first size refused.
  std::vector<uint8_t> big(118, 'x');
  EXPECT_THROW(exmlenc::EncodeBlock(k, big), std::invalid_argument);
  // The modulus itself is the smallest value that is not below the modulus.
  auto n = *k.n.ToBytes(128);
  EXPECT_THROW(exmlenc::PrivateTransform(k, n), std::invalid_argument);
  EXPECT_TRUE(exmlenc::EncodeText(k, {}).empty());
  EXPECT_EQ(exmlenc::EncodeText(k, std::vector<uint8_t>(117, 'a')).size(), 128u);
  // One byte over a full block starts a second one: 117 + 1 bytes give 2 * 128 = 256.
  EXPECT_EQ(exmlenc::EncodeText(k, std::vector<uint8_t>(118, 'a')).size(), 256u);
}

// Returns the tool's exit code, or -1 when the shell did not exit normally. A shell that cannot
// find the tool gives 127, so the tests that expect exactly 0, 1 or 2 do not pass without it.
int RunTool(const std::string& args) {
  const std::string cmd = std::string(CX_EXMLENC_TOOL) + " " + args + " 2>/dev/null";
  const int status = std::system(cmd.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ExmlEncTool, KeygenPubkeyEncodeThenTheReaderDecodes) {
  const auto dir = cxtest::MakeScratchDir("exmlenc");
  const auto key = dir / "k.key";
  ASSERT_EQ(RunTool("keygen " + key.string()), 0);
  struct stat st{};
  ASSERT_EQ(::stat(key.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // the key is secret
  // Read before the second keygen, to show that the refused run left the file's content as it was.
  const std::string keyText = cxtest::ReadFile(key);
  EXPECT_NE(RunTool("keygen " + key.string()), 0);  // never replaced
  EXPECT_EQ(cxtest::ReadFile(key), keyText);

  ASSERT_EQ(RunTool("pubkey " + key.string() + " " + (dir / "k.cpp").string()), 0);
  EXPECT_NE(cxtest::ReadFile(dir / "k.cpp").find("const RsaPublicKeyRecord RsaPublicKey = {"), std::string::npos);

  std::string xml = R"(<corvalux version="2"><oem app="App" company="Co"/>)";
  // The padding alone is 20 * 43 = 860 bytes, which at 117 bytes a block takes eight blocks, so
  // the reader has to join them again.
  for (int i = 0; i < 20; ++i) xml += R"(<oem ver="padding to make several blocks"/>)";
  xml += "</corvalux>";
  cxtest::WriteFile(dir / "in.xml", xml);
  ASSERT_EQ(RunTool("encode " + key.string() + " " + (dir / "in.xml").string() + " " + (dir / "out.exml").string()), 0);

  const auto pk = exmlenc::PublicKeyOf(exmlenc::ParseKeyFile(keyText));
  // The reader takes the application's own record type, so the public key is copied over field by
  // field.
  RsaPublicKeyRecord record{};
  record.bits = pk.bits;
  std::copy(pk.modulus.begin(), pk.modulus.end(), record.modulus);
  std::copy(pk.exponent.begin(), pk.exponent.end(), record.exponent);
  ExmlReadResult r = ReadExmlConfig(dir / "out.exml", record);
  ASSERT_TRUE(r.config) << r.error;
  EXPECT_EQ(r.config->appName, "App");
}

TEST(ExmlEncTool, RefusesBadArgumentsAndOversizeInput) {
  const auto dir = cxtest::MakeScratchDir("exmlenc-bad");
  const auto key = dir / "k.key";
  cxtest::WriteFile(key, exmlenc::FormatKeyFile(Key()));
  // 1048576 bytes make 8963 blocks of at most 117 bytes, or 8963 * 128 = 1147264 bytes encoded.
  cxtest::WriteFile(dir / "big.xml", std::string(1048576, ' '));  // would encode above 1 MiB
  cxtest::WriteFile(dir / "empty.xml", "");
  cxtest::WriteFile(dir / "bad.key", "n=1\n");
  const std::string out = (dir / "out.exml").string();
  // Exit code 2 stands for a wrong command line, 1 for a well-formed command that fails on its
  // files.
  EXPECT_EQ(RunTool(""), 2);
  EXPECT_EQ(RunTool("encode " + key.string()), 2);
  EXPECT_EQ(RunTool("frobnicate a b"), 2);
  EXPECT_EQ(RunTool("encode " + key.string() + " " + (dir / "big.xml").string() + " " + out), 1);
  EXPECT_EQ(RunTool("encode " + key.string() + " " + (dir / "empty.xml").string() + " " + out), 1);
  EXPECT_EQ(RunTool("encode " + (dir / "bad.key").string() + " " + (dir / "empty.xml").string() + " " + out), 1);
  EXPECT_EQ(RunTool("encode " + key.string() + " " + (dir / "absent.xml").string() + " " + out), 1);
  // The failing encode runs above that name an output share this path, so one check shows that
  // none of them left a file behind.
  EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
