// The guide-port test's pulse length: stored values clamped, typed values
// refused outside 100..60000 ms.
#include <gtest/gtest.h>

#include "app/camera/engine/st4_rules.h"

TEST(St4RulesTest, StoredLengthsAreClampedToTheRange) {
  const struct {
    int stored, opened;
  } cases[] = {{50, 100}, {100, 100}, {2000, 2000}, {60000, 60000}, {100000, 60000}, {-5, 100}, {0, 100}};
  for (const auto& c : cases) EXPECT_EQ(ClampSt4Duration(c.stored), c.opened) << c.stored;
}

TEST(St4RulesTest, TypedLengthsMustBeWholeNumbersInTheRange) {
  // 4294967396 is 2^32 + 100, so a parser that cut it to 32 bits would see 100 and accept it. The
  // zero length in the refused rows is a filler and is not compared.
  const struct {
    const char* text;
    bool ok;
    int ms;
  } cases[] = {{"100", true, 100},   {"60000", true, 60000}, {" 2500 ", true, 2500}, {"99", false, 0},
               {"60001", false, 0},  {"", false, 0},         {"-200", false, 0},     {"2e3", false, 0},
               {"4294967396", false, 0}, {"1 000", false, 0}};
  for (const auto& c : cases) {
    int ms = -1;
    EXPECT_EQ(ParseSt4Duration(c.text, &ms), c.ok) << '"' << c.text << '"';
    if (c.ok) {
      EXPECT_EQ(ms, c.ms) << c.text;
    }
  }
  // Null text must be refused before the result pointer is written, as that pointer is null here
  // too.
  EXPECT_FALSE(ParseSt4Duration(nullptr, nullptr));
}
