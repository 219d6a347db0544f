#pragma once
// The configuration encoder: makes 1024-bit RSA key pairs and turns a plain
// text into 128-byte blocks, each the private-key transform of a PKCS#1 v1.5
// type-1 block, which the program decodes with the public half.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/exmlenc/bignum.h"

namespace exmlenc {

inline constexpr size_t kKeyBits = 1024;
inline constexpr size_t kBlockLength = 128;
inline constexpr size_t kMaxPayload = kBlockLength - 11;  // at least eight 0xFF pad bytes
inline constexpr uint32_t kPublicExponent = 65537;
// The program refuses configuration files above this size.
inline constexpr size_t kMaxEncodedLength = 1048576;

// Fills a buffer with random bytes; throws std::runtime_error on failure.
using RandomFill = std::function<void(uint8_t* bytes, size_t length)>;
void UrandomFill(uint8_t* bytes, size_t length);

struct PrivateKey {
  BigNum n;  // modulus
  BigNum e;  // public exponent
  BigNum d;  // private exponent
};

// Miller-Rabin with `rounds` random bases (after trial division by small primes).
bool IsProbablePrime(const BigNum& candidate, int rounds, const RandomFill& random);

// A fresh key pair: two 512-bit primes, e = 65537, n of exactly 1024 bits.
PrivateKey GenerateKey(const RandomFill& random = UrandomFill);

// The key file: a text of our own ("n=", "e=", "d=" lines in hexadecimal).
// Parsing checks sizes and that the halves belong together; it throws
// std::runtime_error with the reason otherwise.
std::string FormatKeyFile(const PrivateKey& key);
PrivateKey ParseKeyFile(std::string_view text);

// The public half as the program stores it.
struct PublicKeyBytes {
  uint32_t bits = 0;
  std::array<uint8_t, kBlockLength> modulus{};   // big-endian
  std::array<uint8_t, kBlockLength> exponent{};  // big-endian, left-padded with zeros
};
PublicKeyBytes PublicKeyOf(const PrivateKey& key);

// C++ source that defines the program's built-in `RsaPublicKey`.
std::string FormatPublicKeySource(const PrivateKey& key);

// The private-key transform of one 128-byte block (any content below the
// modulus); throws std::invalid_argument when the block is not below it.
std::array<uint8_t, kBlockLength> PrivateTransform(const PrivateKey& key, std::span<const uint8_t> block);

// One encoded block carrying 0..117 payload bytes.
std::array<uint8_t, kBlockLength> EncodeBlock(const PrivateKey& key, std::span<const uint8_t> payload);

// The whole text in blocks of up to 117 payload bytes (none for an empty text).
std::vector<uint8_t> EncodeText(const PrivateKey& key, std::span<const uint8_t> text);

// File helpers for the tool: read a whole file (throws on failure) and write
// one through a temporary file in the same folder renamed over the target,
// with the given permission bits.
std::string ReadWholeFile(const std::filesystem::path& path);
void WriteFileAtomic(const std::filesystem::path& path, std::string_view bytes, unsigned mode = 0644);

}  // namespace exmlenc
