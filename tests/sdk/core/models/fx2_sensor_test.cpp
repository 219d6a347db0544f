// Gain codes and exposure rows of the FX2 sensors.
#include <gtest/gtest.h>

#include "platform/win/win_types.h"
#include "sdk/core/models/fx2_sensor.h"

namespace {

using Regs = std::array<uint16_t, 4>;

TEST(Fx2Sensor, GainCodes) {
  struct Case {
    const char* model;
    Regs (*fn)(uint32_t);
    uint32_t percent;
    Regs want;
  } cases[] = {
      {"VarnA", fx2::VarnAGainRegisters, 100, {44, 62, 60, 44}},
      {"VarnA", fx2::VarnAGainRegisters, 300, {194, 221, 218, 194}},
      {"VarnA", fx2::VarnAGainRegisters, 0, {44, 44, 44, 44}},  // floor code, never 0
      {"VarnB", fx2::VarnBGainRegisters, 100, {0x10F, 0x10F, 0x10F, 0x10F}},
      {"VarnB", fx2::VarnBGainRegisters, 500, {0x165, 0x165, 0x165, 0x165}},
      {"VarnB", fx2::VarnBGainRegisters, 0, {0x10F, 0x10F, 0x10F, 0x10F}},
      {"VarnC", fx2::VarnCGainRegisters, 100, {0x10C, 0x110, 0x111, 0x10C}},
      {"VarnC", fx2::VarnCGainRegisters, 0xFFFFFFFFu, {0x10C, 0x10C, 0x10C, 0x10C}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.fn(c.percent), c.want) << c.model << " " << c.percent;
}

TEST(Fx2Sensor, ExposureRows) {
  EXPECT_EQ(fx2::VarnAExposureRows(44000, 0), 315);
  EXPECT_EQ(fx2::VarnAExposureRows(100, 0), 1);  // clamped to 140 us
  EXPECT_EQ(fx2::VarnAExposureRows(44000, 1), 630);
  EXPECT_EQ(fx2::VarnAExposureRows(0xFFFFFFFFu, 0), fx2::VarnAExposureRows(2000000, 0));
  // VarnB mode 0, 2048 wide, H 899 at speed 5: D = 2048 + 899 + 369.
  EXPECT_EQ(fx2::VarnBExposureRows(94000, 5, 0, 2048, 899), MulDiv(94000, 48, 3316));
  EXPECT_EQ(fx2::VarnBExposureRows(94000, 0, 0, 2048, 899), MulDiv(94000, 48, 4 * 3316));
  EXPECT_EQ(fx2::VarnBExposureRows(94000, 1, 0, 0, 0), MulDiv(94000, 48, 2 * 647));  // D0 floor
  // VarnC: C from the table; a zero window still divides by the blanking only.
  EXPECT_EQ(fx2::VarnCExposureRows(70000, 6, 1, 1280, 640), MulDiv(70000, 42, 2560));
  EXPECT_EQ(fx2::VarnCExposureRows(70000, 9, 0, 0, 0), 0);  // no line length: nothing divides by zero
}

TEST(Fx2Sensor, VarnCClockFactorMatchesItsTable) {
  for (uint32_t mode = 0; mode < 3; ++mode) {
    auto pll = fx2::VarnCPll(6, mode);
    EXPECT_GT(pll.p, 0);
  }
  EXPECT_EQ(fx2::VarnCPll(7, 0).m, 16);
  EXPECT_EQ(fx2::VarnCPll(7, 0).p, 4);
}

}  // namespace
