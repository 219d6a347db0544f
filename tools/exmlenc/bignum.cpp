/*
 * Implements unsigned integers of any size as vectors of 32-bit digits, least significant first. A
 * value has no zero digits at its top and zero is the empty vector; comparison, bit length and hex
 * output rely on that, so each operation that can leave zeros there ends with Trim. Sums,
 * differences and products work digit by digit with 64-bit intermediates. DivMod carries the
 * division and remainder operators, and ModExp reduces through the latter after each product.
 */
#include "tools/exmlenc/bignum.h"

#include <algorithm>
#include <stdexcept>

namespace exmlenc {

// Gives at most two digits; 0 skips the loop and leaves the empty vector that stands for zero.
BigNum::BigNum(uint64_t value) {
  while (value) {
    digits_.push_back(uint32_t(value));
    value >>= 32;
  }
}

void BigNum::Trim() {
  while (!digits_.empty() && digits_.back() == 0) digits_.pop_back();
}

BigNum BigNum::FromBytes(const uint8_t* bytes, size_t length) {
  BigNum r;
  r.digits_.assign((length + 3) / 4, 0);
  for (size_t i = 0; i < length; ++i) {
    // Bytes come most significant first. Of five bytes, the first lands at bit 32, the lowest byte
    // of digit 1, and the last at bit 0.
    size_t bitPos = 8 * (length - 1 - i);
    r.digits_[bitPos / 32] |= uint32_t(bytes[i]) << (bitPos % 32);
  }
  r.Trim();
  return r;
}

std::optional<std::vector<uint8_t>> BigNum::ToBytes(size_t length) const {
  // A value that does not fit is refused, not truncated; a shorter one keeps the zero bytes in
  // front.
  if ((BitLength() + 7) / 8 > length) return std::nullopt;
  std::vector<uint8_t> out(length, 0);
  for (size_t i = 0; i < length; ++i) {
    size_t bitPos = 8 * i;
    if (bitPos / 32 < digits_.size()) out[length - 1 - i] = uint8_t(digits_[bitPos / 32] >> (bitPos % 32));
  }
  return out;
}

std::optional<BigNum> BigNum::FromHex(std::string_view hex) {
  if (hex.empty()) return std::nullopt;
  BigNum r;
  // Eight hex characters fill a digit, rounded up: 9 characters take two digits. Reading runs from
  // the last character, so the lowest digit is filled first. A sign, a space or a "0x" prefix is
  // rejected like other non-hex characters.
  r.digits_.assign((hex.size() + 7) / 8, 0);
  for (size_t i = 0; i < hex.size(); ++i) {
    char c = hex[hex.size() - 1 - i];
    uint32_t v;
    if (c >= '0' && c <= '9')
      v = uint32_t(c - '0');
    else if (c >= 'a' && c <= 'f')
      v = uint32_t(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      v = uint32_t(c - 'A' + 10);
    else
      return std::nullopt;
    r.digits_[i / 8] |= v << (4 * (i % 8));
  }
  r.Trim();
  return r;
}

std::string BigNum::ToHex() const {
  if (digits_.empty()) return "0";
  static const char kHex[] = "0123456789abcdef";
  std::string s;
  // Each digit is written as all eight characters, which keeps the zeros inside the number: 2^32
  // gives "0000000100000000", then "100000000" once the front is cut. The non-zero top digit
  // guarantees that a first non-zero character is found.
  for (size_t i = digits_.size(); i-- > 0;)
    for (int shift = 28; shift >= 0; shift -= 4) s.push_back(kHex[(digits_[i] >> shift) & 0xF]);
  size_t first = s.find_first_not_of('0');
  return s.substr(first);
}

size_t BigNum::BitLength() const {
  if (digits_.empty()) return 0;
  uint32_t top = digits_.back();
  size_t bits = 0;
  while (top) {
    ++bits;
    top >>= 1;
  }
  // For 2^32 the digits are {0, 1}: 32 * 1 + 1 = 33 bits.
  return 32 * (digits_.size() - 1) + bits;
}

// Bits above the top digit read as 0, so an index may lie past the end.
bool BigNum::Bit(size_t index) const {
  size_t d = index / 32;
  return d < digits_.size() && ((digits_[d] >> (index % 32)) & 1);
}

int Compare(const BigNum& a, const BigNum& b) {
  // More digits means a larger value only because neither operand has zeros at the top.
  if (a.digits_.size() != b.digits_.size()) return a.digits_.size() < b.digits_.size() ? -1 : 1;
  for (size_t i = a.digits_.size(); i-- > 0;)
    if (a.digits_[i] != b.digits_[i]) return a.digits_[i] < b.digits_[i] ? -1 : 1;
  return 0;
}

BigNum operator+(const BigNum& a, const BigNum& b) {
  BigNum r;
  size_t n = std::max(a.digits_.size(), b.digits_.size());
  // One digit more than the longer operand, for the last carry.
  r.digits_.resize(n + 1);
  uint64_t carry = 0;
  for (size_t i = 0; i < n; ++i) {
    uint64_t s = carry;
    if (i < a.digits_.size()) s += a.digits_[i];
    if (i < b.digits_.size()) s += b.digits_[i];
    r.digits_[i] = uint32_t(s);
    carry = s >> 32;
  }
  r.digits_[n] = uint32_t(carry);
  r.Trim();
  return r;
}

BigNum operator-(const BigNum& a, const BigNum& b) {
  // Values are unsigned, so a smaller minuend throws. Past this check b has no more digits than a,
  // and the last borrow is 0.
  if (Compare(a, b) < 0) throw std::domain_error("negative difference");
  BigNum r;
  r.digits_.resize(a.digits_.size());
  int64_t borrow = 0;
  for (size_t i = 0; i < a.digits_.size(); ++i) {
    int64_t s = int64_t(a.digits_[i]) - borrow - (i < b.digits_.size() ? int64_t(b.digits_[i]) : 0);
    borrow = s < 0 ? 1 : 0;
    // A negative digit borrows 2^32 from the next: 0 - 1 stores 0xFFFFFFFF and sets borrow to 1.
    r.digits_[i] = uint32_t(s + (borrow << 32));
  }
  r.Trim();
  return r;
}

BigNum operator*(const BigNum& a, const BigNum& b) {
  BigNum r;
  if (a.IsZero() || b.IsZero()) return r;
  r.digits_.assign(a.digits_.size() + b.digits_.size(), 0);
  for (size_t i = 0; i < a.digits_.size(); ++i) {
    uint64_t carry = 0;
    for (size_t j = 0; j < b.digits_.size(); ++j) {
      // Cannot overflow: (2^32 - 1)^2 + 2 * (2^32 - 1) is exactly 2^64 - 1.
      uint64_t p = uint64_t(a.digits_[i]) * b.digits_[j] + r.digits_[i + j] + carry;
      r.digits_[i + j] = uint32_t(p);
      carry = p >> 32;
    }
    // Earlier rows end one digit lower, so this digit is still 0 and can be assigned instead of
    // added to.
    r.digits_[i + b.digits_.size()] = uint32_t(carry);
  }
  r.Trim();
  return r;
}

// Either result pointer may be null when the caller does not need that half. A zero divisor
// throws.
void BigNum::DivMod(const BigNum& a, const BigNum& b, BigNum* quotient, BigNum* remainder) {
  if (b.IsZero()) throw std::domain_error("division by zero");
  if (Compare(a, b) < 0) {
    if (quotient) *quotient = BigNum();
    if (remainder) *remainder = a;
    return;
  }
  const size_t n = b.digits_.size();
  const size_t m = a.digits_.size() - n;
  BigNum q;
  q.digits_.assign(m + 1, 0);

  // A one-digit divisor needs its own path, as the general one reads the divisor's second digit.
  // rem stays below the divisor, so each partial quotient fits in 32 bits.
  if (n == 1) {
    uint64_t rem = 0;
    for (size_t i = a.digits_.size(); i-- > 0;) {
      uint64_t cur = (rem << 32) | a.digits_[i];
      q.digits_[i] = uint32_t(cur / b.digits_[0]);
      rem = cur % b.digits_[0];
    }
    q.Trim();
    if (quotient) *quotient = std::move(q);
    if (remainder) *remainder = BigNum(rem);
    return;
  }

  // Knuth's algorithm D on normalised operands.
  int s = 0;
  // Counts the shift that sets the divisor's top bit: a top digit of 1 gives s = 31. Without it
  // the estimates of quotient digits below could be far too large. Shifting both operands alike
  // leaves the quotient unchanged and scales the remainder by 2^s.
  for (uint32_t top = b.digits_.back(); !(top & 0x80000000u); top <<= 1) ++s;
  // un has an extra digit for the bits shifted out of a's top digit.
  std::vector<uint32_t> vn(n), un(a.digits_.size() + 1);
  for (size_t i = n - 1; i > 0; --i)
    vn[i] = (b.digits_[i] << s) | (s ? uint32_t(uint64_t(b.digits_[i - 1]) >> (32 - s)) : 0);
  vn[0] = b.digits_[0] << s;
  un[a.digits_.size()] = s ? uint32_t(uint64_t(a.digits_.back()) >> (32 - s)) : 0;
  for (size_t i = a.digits_.size() - 1; i > 0; --i)
    un[i] = (a.digits_[i] << s) | (s ? uint32_t(uint64_t(a.digits_[i - 1]) >> (32 - s)) : 0);
  un[0] = a.digits_[0] << s;

  const uint64_t kBase = uint64_t(1) << 32;
  for (size_t j = m + 1; j-- > 0;) {
    uint64_t num = (uint64_t(un[j + n]) << 32) | un[j + n - 1];
    // Estimates the quotient digit from the top two digits of the current part of un and the top
    // digit of vn. The estimate is never too small and, with the top bit set, at most 2 too large.
    uint64_t qhat = num / vn[n - 1];
    uint64_t rhat = num % vn[n - 1];
    // The divisor's second digit corrects the estimate, leaving it at most 1 too large. Once rhat
    // reaches 2^32 the comparison can no longer hold, and rhat << 32 would overflow, hence the
    // break.
    while (qhat >= kBase || qhat * vn[n - 2] > ((rhat << 32) | un[j + n - 2])) {
      --qhat;
      rhat += vn[n - 1];
      if (rhat >= kBase) break;
    }
    int64_t k = 0, t = 0;
    for (size_t i = 0; i < n; ++i) {
      uint64_t p = qhat * vn[i];
      t = int64_t(un[i + j]) - k - int64_t(p & 0xFFFFFFFFu);
      un[i + j] = uint32_t(t);
      // k takes the product's high half and the borrow together: t >> 32 is negative when the
      // digit went below zero, so subtracting it raises k.
      k = int64_t(p >> 32) - (t >> 32);
    }
    t = int64_t(un[j + n]) - k;
    un[j + n] = uint32_t(t);
    // A negative top digit means that qhat was still 1 too large: the divisor is added back once,
    // and the carry out of that sum cancels the borrow.
    if (t < 0) {
      --qhat;
      uint64_t c = 0;
      for (size_t i = 0; i < n; ++i) {
        uint64_t sum = uint64_t(un[i + j]) + vn[i] + c;
        un[i + j] = uint32_t(sum);
        c = sum >> 32;
      }
      un[j + n] = uint32_t(un[j + n] + c);
    }
    q.digits_[j] = uint32_t(qhat);
  }
  q.Trim();
  if (quotient) *quotient = std::move(q);
  // The low n digits of un now hold the remainder times 2^s, so it is shifted back down.
  if (remainder) {
    BigNum r;
    r.digits_.resize(n);
    for (size_t i = 0; i < n; ++i)
      r.digits_[i] = (un[i] >> s) | (s ? uint32_t(uint64_t(un[i + 1]) << (32 - s)) : 0);
    r.Trim();
    *remainder = std::move(r);
  }
}

BigNum operator%(const BigNum& a, const BigNum& b) {
  BigNum r;
  BigNum::DivMod(a, b, nullptr, &r);
  return r;
}

BigNum operator/(const BigNum& a, const BigNum& b) {
  BigNum q;
  BigNum::DivMod(a, b, &q, nullptr);
  return q;
}

uint32_t BigNum::ModSmall(uint32_t m) const {
  uint64_t rem = 0;
  // Works from the top digit down; rem < m keeps the shifted value within 64 bits. For 2^32 and m
  // = 7, rem goes 1, then 2^32 % 7 = 4. m must not be 0.
  for (size_t i = digits_.size(); i-- > 0;) rem = ((rem << 32) | digits_[i]) % m;
  return uint32_t(rem);
}

BigNum BigNum::ModExp(const BigNum& base, const BigNum& exponent, const BigNum& modulus) {
  if (modulus.IsZero()) throw std::domain_error("zero modulus");
  BigNum result(1);
  // Turns 1 into 0 for a modulus of 1, which matters when the exponent is 0 and the loop does not
  // run.
  result = result % modulus;
  BigNum b = base % modulus;
  // Squares for each exponent bit from the top and multiplies by b where the bit is set: 5 = 101b
  // gives b, b^2, then b^4 * b. Reducing after each product keeps the factors below the modulus.
  for (size_t i = exponent.BitLength(); i-- > 0;) {
    result = (result * result) % modulus;
    if (exponent.Bit(i)) result = (result * b) % modulus;
  }
  return result;
}

}  // namespace exmlenc
