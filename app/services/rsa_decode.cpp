#include "app/services/rsa_decode.h"

#include <cstdlib>
#include <cstring>

#include "app/services/rsa_bignum.h"

namespace rsa_nn {

namespace {

constexpr int kProductDigits = 2 * kRsaMaxDigits;

void Assign(Digit* a, const Digit* b, int digits) {
  for (int i = 0; i < digits; ++i) a[i] = b[i];
}

// a = b - c, returns the borrow.
Digit Sub(Digit* a, const Digit* b, const Digit* c, int digits) {
  Digit borrow = 0;
  for (int i = 0; i < digits; ++i) {
    Digit bi = b[i], ci = c[i];
    Digit t = bi - borrow;
    Digit nb = (bi < borrow) ? 1 : 0;
    nb += (t < ci) ? 1 : 0;
    a[i] = t - ci;
    borrow = nb;
  }
  return borrow;
}

// a = b - c * d (d has `digits` digits); returns what is left to subtract
// from the next higher digit.
uint64_t SubDigitMult(Digit* a, const Digit* b, Digit c, const Digit* d, int digits) {
  uint64_t carry = 0;
  for (int i = 0; i < digits; ++i) {
    uint64_t sub = uint64_t(c) * d[i] + carry;
    Digit low = Digit(sub);
    carry = sub >> 32;
    if (b[i] < low) ++carry;
    a[i] = b[i] - low;
  }
  return carry;
}

// a = b * c; a has 2 * digits digits.
void Mult(Digit* a, const Digit* b, const Digit* c, int digits) {
  Digit t[kProductDigits];
  AssignZero(t, 2 * digits);
  int bDigits = SignificantDigits(b, digits);
  int cDigits = SignificantDigits(c, digits);
  for (int i = 0; i < bDigits; ++i) {
    uint64_t carry = 0;
    for (int j = 0; j < cDigits; ++j) {
      uint64_t p = uint64_t(b[i]) * c[j] + t[i + j] + carry;
      t[i + j] = Digit(p);
      carry = p >> 32;
    }
    t[i + cDigits] = Digit(carry);
  }
  Assign(a, t, 2 * digits);
}

// a = b << bits (bits < 32); returns the digit shifted out.
Digit ShiftLeft(Digit* a, const Digit* b, unsigned bits, int digits) {
  if (bits == 0) {
    Assign(a, b, digits);
    return 0;
  }
  Digit carry = 0;
  for (int i = 0; i < digits; ++i) {
    Digit bi = b[i];
    a[i] = (bi << bits) | carry;
    carry = bi >> (32 - bits);
  }
  return carry;
}

void ShiftRight(Digit* a, const Digit* b, unsigned bits, int digits) {
  if (bits == 0) {
    Assign(a, b, digits);
    return;
  }
  Digit carry = 0;
  for (int i = digits - 1; i >= 0; --i) {
    Digit bi = b[i];
    a[i] = (bi >> bits) | carry;
    carry = bi << (32 - bits);
  }
}

unsigned LeadingZeroBits(Digit d) {
  unsigned n = 0;
  for (Digit mask = 0x80000000u; mask != 0 && (d & mask) == 0; mask >>= 1) ++n;
  return n;
}

// a = b * c mod d, all `digits` long.
void ModMult(Digit* a, const Digit* b, const Digit* c, const Digit* d, int digits) {
  Digit t[kProductDigits];
  Mult(t, b, c, digits);
  Divide(nullptr, a, t, 2 * digits, d, digits);
  std::memset(t, 0, sizeof(t));
}

}  // namespace

void Decode(Digit* a, int digits, const uint8_t* bytes, size_t length) {
  AssignZero(a, digits);
  // Walk from the least significant byte; bytes beyond `digits` are dropped
  // (callers size the digits to the input).
  size_t pos = length;
  for (int i = 0; i < digits && pos > 0; ++i) {
    Digit t = 0;
    for (unsigned shift = 0; shift < 32 && pos > 0; shift += 8) t |= Digit(bytes[--pos]) << shift;
    a[i] = t;
  }
}

void Encode(uint8_t* bytes, size_t length, const Digit* a, int digits) {
  size_t pos = length;
  for (int i = 0; i < digits && pos > 0; ++i) {
    Digit t = a[i];
    for (unsigned shift = 0; shift < 32 && pos > 0; shift += 8) bytes[--pos] = uint8_t(t >> shift);
  }
  while (pos > 0) bytes[--pos] = 0;
}

void AssignZero(Digit* a, int digits) {
  for (int i = 0; i < digits; ++i) a[i] = 0;
}

int SignificantDigits(const Digit* a, int digits) {
  int i = digits;
  while (i > 0 && a[i - 1] == 0) --i;
  return i;
}

int Compare(const Digit* a, const Digit* b, int digits) {
  for (int i = digits - 1; i >= 0; --i) {
    if (a[i] > b[i]) return 1;
    if (a[i] < b[i]) return -1;
  }
  return 0;
}

Digit DigitDiv(Digit hi, Digit lo, Digit c) {
  // Two half-digit steps, each estimated with a 32-by-16-bit division by the
  // divisor's high half plus one (never too large), then corrected upwards.
  // With c normalised the estimate is short by at most a few units.
  uint64_t t = (uint64_t(hi) << 32) | lo;
  const Digit cHigh = c >> 16;
  const uint64_t cShifted = uint64_t(c) << 16;

  Digit qHigh = (cHigh == 0xFFFFu) ? (hi >> 16) : hi / (cHigh + 1);
  t -= uint64_t(qHigh) * cShifted;
  while (t >= cShifted) {
    t -= cShifted;
    ++qHigh;
  }

  const Digit mid = Digit(t >> 16);  // t < c * 2^16, so this is below c
  Digit qLow = (cHigh == 0xFFFFu) ? (mid >> 16) : mid / (cHigh + 1);
  t -= uint64_t(qLow) * c;
  while (t >= c) {
    t -= c;
    ++qLow;
  }
  return (qHigh << 16) + qLow;
}

void Divide(Digit* quotient, Digit* remainder, const Digit* c, int cDigits, const Digit* d, int dDigits) {
  Digit cc[kProductDigits + 1], dd[kRsaMaxDigits];
  const int ddDigits = SignificantDigits(d, dDigits);
  if (ddDigits == 0) return;

  // Normalise: shift so the divisor's top digit has its top bit set.
  const unsigned shift = LeadingZeroBits(d[ddDigits - 1]);
  AssignZero(cc, kProductDigits + 1);
  cc[cDigits] = ShiftLeft(cc, c, shift, cDigits);
  ShiftLeft(dd, d, shift, ddDigits);
  const Digit top = dd[ddDigits - 1];

  if (quotient) AssignZero(quotient, cDigits);
  for (int i = cDigits - ddDigits; i >= 0; --i) {
    // Underestimate the quotient digit from the two top digits and the
    // divisor's top digit plus one, then correct upwards.
    Digit q;
    if (top == 0xFFFFFFFFu)
      q = cc[i + ddDigits];
    else
      q = DigitDiv(cc[i + ddDigits], cc[i + ddDigits - 1], top + 1);
    cc[i + ddDigits] -= Digit(SubDigitMult(&cc[i], &cc[i], q, dd, ddDigits));
    while (cc[i + ddDigits] != 0 || Compare(&cc[i], dd, ddDigits) >= 0) {
      ++q;
      cc[i + ddDigits] -= Sub(&cc[i], &cc[i], dd, ddDigits);
    }
    if (quotient) quotient[i] = q;
  }

  AssignZero(remainder, dDigits);
  ShiftRight(remainder, cc, shift, ddDigits);
  std::memset(cc, 0, sizeof(cc));
  std::memset(dd, 0, sizeof(dd));
}

void ModExp(Digit* a, const Digit* b, const Digit* c, int cDigits, const Digit* d, int dDigits) {
  // powers[k] = b^(k+1) mod d for the two-bit window.
  Digit powers[3][kRsaMaxDigits] = {}, t[kRsaMaxDigits] = {};
  Assign(powers[0], b, dDigits);
  ModMult(powers[1], powers[0], b, d, dDigits);
  ModMult(powers[2], powers[1], b, d, dDigits);

  AssignZero(t, dDigits);
  t[0] = 1;

  const int eDigits = SignificantDigits(c, cDigits);
  for (int i = eDigits - 1; i >= 0; --i) {
    Digit ci = c[i];
    unsigned ciBits = 32;
    // Skip the leading zero bit pairs of the most significant digit.
    if (i == eDigits - 1) {
      while ((ci >> 30) == 0) {
        ci <<= 2;
        ciBits -= 2;
      }
    }
    for (unsigned j = 0; j < ciBits; j += 2, ci <<= 2) {
      ModMult(t, t, t, d, dDigits);
      ModMult(t, t, t, d, dDigits);
      if (Digit s = ci >> 30; s != 0) ModMult(t, t, powers[s - 1], d, dDigits);
    }
  }
  Assign(a, t, dDigits);
  std::memset(powers, 0, sizeof(powers));
  std::memset(t, 0, sizeof(t));
}

}  // namespace rsa_nn

int RsaPublicDecrypt(uint8_t* output, uint32_t* outputLength, const uint8_t* input, uint32_t inputLength,
                     uint32_t modulusLength, const RsaPublicKeyRecord& key) {
  using namespace rsa_nn;
  if (!output || !outputLength || !input) return kRsaErrorData;
  if (modulusLength == 0 || modulusLength > kRsaModulusLength || inputLength > modulusLength ||
      (key.bits + 7) / 8 != modulusLength)
    return kRsaErrorLength;

  Digit c[kRsaMaxDigits], e[kRsaMaxDigits], n[kRsaMaxDigits], m[kRsaMaxDigits];
  Decode(c, kRsaMaxDigits, input, inputLength);
  Decode(n, kRsaMaxDigits, key.modulus, sizeof(key.modulus));
  Decode(e, kRsaMaxDigits, key.exponent, sizeof(key.exponent));
  const int nDigits = SignificantDigits(n, kRsaMaxDigits);
  const int eDigits = SignificantDigits(e, kRsaMaxDigits);
  if (nDigits == 0) return kRsaErrorData;
  if (Compare(c, n, kRsaMaxDigits) >= 0) return kRsaErrorData;

  ModExp(m, c, e, eDigits, n, nDigits);

  uint8_t block[kRsaModulusLength];
  Encode(block, modulusLength, m, nDigits);
  const uint32_t blockLength = modulusLength;

  int status = 0;
  if (block[0] != 0x00 || block[1] != 0x01) {
    status = kRsaErrorData;
  } else {
    uint32_t i = 2;
    while (i < blockLength - 1 && block[i] == 0xFF) ++i;
    if (block[i++] != 0x00) {
      status = kRsaErrorData;
    } else {
      const uint32_t payload = blockLength - i;
      // Fewer than eight 0xFF bytes: not a block of ours.
      if (payload + 11 > modulusLength) {
        status = kRsaErrorData;
      } else {
        std::memcpy(output, block + i, payload);
        *outputLength = payload;
      }
    }
  }
  std::memset(block, 0, sizeof(block));
  std::memset(m, 0, sizeof(m));
  std::memset(c, 0, sizeof(c));
  return status;
}

int RsaDecodeBlocks(const RsaPublicKeyRecord& key, size_t length, uint8_t** output, size_t* outputLength,
                    const uint8_t* input) {
  if (!output || !outputLength || length == 0) return -1;
  *output = nullptr;
  *outputLength = 0;
  // Each block decodes on its own, so nothing else bounds the input: refuse
  // anything larger than a configuration file can be before allocating.
  if (!input || length % kRsaModulusLength != 0 || length > kRsaMaxInputLength) return -1;

  uint8_t* out = static_cast<uint8_t*>(std::malloc(length));
  if (!out) return -1;
  size_t total = 0;
  uint8_t work[kRsaModulusLength];
  for (size_t pos = 0; pos < length; pos += kRsaModulusLength) {
    std::memcpy(work, input + pos, kRsaModulusLength);
    uint32_t got = 0;
    if (RsaPublicDecrypt(out + total, &got, work, kRsaModulusLength, kRsaModulusLength, key) != 0) {
      std::memset(out, 0, total);
      std::free(out);
      return -1;
    }
    total += got;
  }
  *output = out;
  *outputLength = total;
  return 0;
}

int RsaDecodeBlocks(size_t length, uint8_t** output, size_t* outputLength, const uint8_t* input) {
  return RsaDecodeBlocks(RsaPublicKey, length, output, outputLength, input);
}
