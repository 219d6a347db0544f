#pragma once
// Arbitrary-size unsigned integers for the configuration encoder: key
// generation and the private-key transform. Deliberately separate from the
// program's fixed-size decoder arithmetic, so each can check the other.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace exmlenc {

class BigNum {
 public:
  BigNum() = default;
  explicit BigNum(uint64_t value);

  // Big-endian bytes.
  static BigNum FromBytes(const uint8_t* bytes, size_t length);
  // `length` big-endian bytes with leading zeros; nullopt when it does not fit.
  std::optional<std::vector<uint8_t>> ToBytes(size_t length) const;

  // Hexadecimal digits only (either case), at least one.
  static std::optional<BigNum> FromHex(std::string_view hex);
  std::string ToHex() const;  // lower case, "0" for zero

  size_t BitLength() const;
  bool Bit(size_t index) const;
  bool IsZero() const { return digits_.empty(); }
  bool IsOdd() const { return !digits_.empty() && (digits_[0] & 1); }

  friend int Compare(const BigNum& a, const BigNum& b);
  friend bool operator==(const BigNum& a, const BigNum& b) { return Compare(a, b) == 0; }
  friend bool operator<(const BigNum& a, const BigNum& b) { return Compare(a, b) < 0; }

  friend BigNum operator+(const BigNum& a, const BigNum& b);
  // a - b for a >= b (throws std::domain_error otherwise).
  friend BigNum operator-(const BigNum& a, const BigNum& b);
  friend BigNum operator*(const BigNum& a, const BigNum& b);

  // Quotient and remainder; throws std::domain_error for a zero divisor.
  static void DivMod(const BigNum& a, const BigNum& b, BigNum* quotient, BigNum* remainder);
  friend BigNum operator%(const BigNum& a, const BigNum& b);
  friend BigNum operator/(const BigNum& a, const BigNum& b);

  uint32_t ModSmall(uint32_t m) const;
  static BigNum ModExp(const BigNum& base, const BigNum& exponent, const BigNum& modulus);

 private:
  void Trim();
  std::vector<uint32_t> digits_;  // least significant first, no leading zeros
};

}  // namespace exmlenc
