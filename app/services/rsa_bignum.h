#pragma once
// Fixed-size big integers for the RSA block decoder: 32-bit digits, least
// significant first, at most kRsaMaxDigits digits (a 1024-bit modulus plus
// one spare digit). Products use twice that.
#include <cstddef>
#include <cstdint>

namespace rsa_nn {

using Digit = uint32_t;
inline constexpr int kRsaMaxDigits = 33;

// Big-endian bytes <-> digits. Decode zero-fills the digits above the input;
// Encode writes `length` bytes with leading zeros.
void Decode(Digit* a, int digits, const uint8_t* bytes, size_t length);
void Encode(uint8_t* bytes, size_t length, const Digit* a, int digits);

void AssignZero(Digit* a, int digits);
// Number of significant digits (0 for zero).
int SignificantDigits(const Digit* a, int digits);
int Compare(const Digit* a, const Digit* b, int digits);

// floor((hi * 2^32 + lo) / c) for a normalised c (top bit set) and hi < c,
// estimated from the divisor's high 16-bit half.
Digit DigitDiv(Digit hi, Digit lo, Digit c);

// Long division: quotient (cDigits, may be null) and remainder (dDigits) of
// c / d. cDigits <= 2 * kRsaMaxDigits, dDigits <= kRsaMaxDigits, d != 0.
void Divide(Digit* quotient, Digit* remainder, const Digit* c, int cDigits, const Digit* d, int dDigits);

// a = b^c mod d with the exponent scanned two bits at a time.
// b < d; b and d have dDigits digits, c has cDigits.
void ModExp(Digit* a, const Digit* b, const Digit* c, int cDigits, const Digit* d, int dDigits);

}  // namespace rsa_nn
