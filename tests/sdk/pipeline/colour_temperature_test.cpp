/*
 * Checks the conversion between a temperature and tint pair and three channel gains, in both
 * directions. Tables pin exact integer results for each direction, and a round trip feeds the
 * gains of one conversion into the other within a tolerance. The remaining tests cover the limits:
 * pairs outside 2000 to 15000 K or tint 200 to 2500, and gains that are zero, negative or huge.
 */
#include "sdk/pipeline/colour_temperature.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// A gain of 256 is unity and tint 1000 is neutral. Tint scales green alone: at 6503 K, tint 200
// gives 256 * 200 / 1000 = 51.
struct GainsCase {
  int32_t temp, tint;
  int32_t r, g, b;
};

class TempTintGains : public ::testing::TestWithParam<GainsCase> {};

TEST_P(TempTintGains, IntegerGainsOfThePair) {
  const GainsCase c = GetParam();
  // Starting at -1 exposes a gain that was never written.
  int32_t g[3] = {-1, -1, -1};
  TempTintToIntGains(c.temp, c.tint, g);
  EXPECT_EQ(g[0], c.r);
  EXPECT_EQ(g[1], c.g);
  EXPECT_EQ(g[2], c.b);
}

INSTANTIATE_TEST_SUITE_P(Table, TempTintGains,
                         ::testing::Values(GainsCase{6503, 1000, 256, 256, 256}, GainsCase{2000, 1000, 256, 1014, 11267},
                                           GainsCase{15000, 1000, 587, 426, 256}, GainsCase{6503, 200, 256, 51, 256},
                                           // Out of range: computed with 2000 and 2500.
                                           GainsCase{1000, 5000, 256, 2535, 11267}));

TEST(TempTint, OutOfRangePairIsClampedBeforeTheGains) {
  int32_t a[3], b[3];
  TempTintToIntGains(1000, 5000, a);
  TempTintToIntGains(2000, 2500, b);
  EXPECT_EQ(a[0], b[0]);
  EXPECT_EQ(a[1], b[1]);
  EXPECT_EQ(a[2], b[2]);
}

// Both limits are inclusive, while one step beyond either, 1999 or 2501, clears the flag.
TEST(TempTint, DoubleGainsReportTheRange) {
  double g[3];
  EXPECT_TRUE(TempTintToGains(2000, 200, g));
  EXPECT_TRUE(TempTintToGains(15000, 2500, g));
  EXPECT_FALSE(TempTintToGains(1999, 1000, g));
  EXPECT_FALSE(TempTintToGains(6503, 2501, g));
  // Computed whatever the flag.
  EXPECT_TRUE(std::isfinite(g[0]) && std::isfinite(g[1]) && std::isfinite(g[2]));
}

TEST(TempTint, LocusWhiteHasItsLargestComponentOne) {
  for (double t : {2000.0, 3999.0, 4000.0, 4001.0, 6503.0, 7000.0, 7001.0, 15000.0}) {
    const RelativeColour c = TemperatureToRgb(t);
    EXPECT_DOUBLE_EQ(std::max({c.red, c.green, c.blue}), 1.0) << t;
  }
  // Warm light is red, cold light blue.
  EXPECT_DOUBLE_EQ(TemperatureToRgb(2000).red, 1.0);
  EXPECT_DOUBLE_EQ(TemperatureToRgb(15000).blue, 1.0);
}

// `inRange` is the expected return value; temperature and tint are checked either way.
struct BackCase {
  int32_t r, g, b;
  int32_t temp, tint;
  bool inRange;
};

class GainsBack : public ::testing::TestWithParam<BackCase> {};

TEST_P(GainsBack, TemperatureAndTintOfGains) {
  const BackCase c = GetParam();
  const int32_t gains[3] = {c.r, c.g, c.b};
  int32_t t = -1, tint = -1;
  EXPECT_EQ(GainsToTempTint(gains, &t, &tint), c.inRange);
  EXPECT_EQ(t, c.temp);
  EXPECT_EQ(tint, c.tint);
}

// Only the ratios between gains matter, so 7, 7, 7 gives the same pair as 256, 256, 256.
INSTANTIATE_TEST_SUITE_P(Table, GainsBack,
                         ::testing::Values(BackCase{256, 256, 256, 6503, 1000, true},
                                           BackCase{100, 100, 100, 6503, 1000, true},
                                           BackCase{7, 7, 7, 6503, 1000, true},
                                           // Within the 10 K of the bisection, not exact.
                                           BackCase{256, 1014, 11267, 2003, 1005, true}));

// The results fit halving 2000 to 15000 eleven times, which leaves about 6.3 K; the midpoint then
// lies about 3.2 K inside the bound, truncated to 2003 or 14996.
TEST(TempTint, BisectionStopsWithinTenKelvinOfItsBounds) {
  int32_t t = 0, tint = 0;
  // Blue/red beyond that of 15000 K.
  const int32_t cold[3] = {1000, 256, 100};
  GainsToTempTint(cold, &t, &tint);
  EXPECT_EQ(t, 14996);
  // Below that of 2000 K.
  const int32_t warm[3] = {100, 256, 30000};
  GainsToTempTint(warm, &t, &tint);
  EXPECT_EQ(t, 2003);
}

TEST(TempTint, RoundTripsReturnThePairWithinTheBisection) {
  // The temperature allowance grows with the square: 11 K at 2500 and 62 K at 14500.
  for (int32_t temp : {2500, 3300, 4000, 5200, 6000, 7500, 9000, 12000, 14500}) {
    for (int32_t tint : {400, 1000, 1800}) {
      int32_t g[3];
      TempTintToIntGains(temp, tint, g);
      int32_t t2 = 0, tint2 = 0;
      EXPECT_TRUE(GainsToTempTint(g, &t2, &tint2)) << temp << " " << tint;
      // Whole-number gains resolve hot temperatures more coarsely (the
      // blue/red ratio flattens there): 10 K of bisection plus that step.
      EXPECT_NEAR(t2, temp, 10 + temp * temp / 4000000) << temp << " " << tint;
      // Tint may drift by 2 percent plus 3, so 1000 allows 23.
      EXPECT_NEAR(tint2, tint, tint / 50 + 3) << temp << " " << tint;
    }
  }
}

TEST(TempTint, NonPositiveGainsGiveTheNeutralPairOutOfRange) {
  // Each case puts the bad gain in a different channel, so checking only one of them would not
  // pass.
  for (const auto& gains : {std::array<int32_t, 3>{0, 256, 256}, std::array<int32_t, 3>{256, -5, 300},
                            std::array<int32_t, 3>{256, 256, 0}}) {
    // The -1 presets prove that the neutral pair is written even when the call returns false.
    int32_t t = -1, tint = -1;
    EXPECT_FALSE(GainsToTempTint(gains.data(), &t, &tint));
    EXPECT_EQ(t, 6503);
    EXPECT_EQ(tint, 1000);
  }
}

TEST(TempTint, ExtremeGainsSaturateInsteadOfOverflowing) {
  // Equal red and blue keep the blue/red ratio neutral, so the largest 32-bit green is what drives
  // the pair out of range.
  const int32_t gains[3] = {1, 2147483647, 1};
  int32_t t = 0, tint = 0;
  EXPECT_FALSE(GainsToTempTint(gains, &t, &tint));
  EXPECT_GE(t, 2000);
  EXPECT_LE(t, 15000);
}

}  // namespace
