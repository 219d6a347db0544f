#include "platform/win/win_types.h"

#include <limits>

int32_t MulDiv(int32_t number, int32_t numerator, int32_t denominator) {
  if (denominator == 0) return -1;
  const int64_t product = static_cast<int64_t>(number) * numerator;
  // Round half away from zero: add half the divisor's magnitude with the sign
  // of the quotient before truncating division.
  const int64_t den = denominator;
  const int64_t half = (den < 0 ? -den : den) / 2;
  const bool negative = (product < 0) != (den < 0);
  const int64_t mag = (product < 0 ? -product : product);
  const int64_t dmag = (den < 0 ? -den : den);
  const int64_t q = (mag + half) / dmag;
  const int64_t result = negative ? -q : q;
  if (result > std::numeric_limits<int32_t>::max() || result < std::numeric_limits<int32_t>::min()) return -1;
  return static_cast<int32_t>(result);
}
