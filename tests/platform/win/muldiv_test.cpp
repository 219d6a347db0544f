#include <gtest/gtest.h>

#include "platform/win/win_types.h"

namespace {

struct MulDivCase {
  int32_t number, numerator, denominator, expected;
};

TEST(MulDiv, RoundsHalfAwayFromZeroAndRefusesOverflow) {
  const MulDivCase cases[] = {
      {20, 144, 96, 30},        // DPI scaling
      {6, 120, 96, 8},          // 7.5 rounds up
      {-6, 120, 96, -8},        // -7.5 rounds away from zero
      {6, -120, 96, -8},
      {-6, -120, -96, -8},      // sign of the quotient decides
      {5, 1, 2, 3},             // 2.5 -> 3
      {-5, 1, 2, -3},
      {7, 1, 3, 2},             // 2.33 -> 2
      {8, 1, 3, 3},             // 2.67 -> 3
      {1, 1, 0, -1},            // zero divisor
      {0x7FFFFFFF, 2, 1, -1},   // overflow
      {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF},  // 64-bit product
      {-2147483647 - 1, 1, 1, -2147483647 - 1},
      {-2147483647 - 1, -1, 1, -1},  // +2^31 does not fit
      {0, 5, 7, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MulDiv(c.number, c.numerator, c.denominator), c.expected)
        << c.number << " * " << c.numerator << " / " << c.denominator;
}

}  // namespace
