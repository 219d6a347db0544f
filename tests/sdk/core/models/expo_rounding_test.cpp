// The exposure a camera reports as rounded is the time its sensor is given:
// whole flicker periods of the chosen mains frequency while automatic
// exposure is off, for every model that offers the mains setting, opened on
// its simulated camera.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "include/vexolar.h"
#include "sdk/core/model_table.h"
#include "sdk/core/usb/sim/sim_camera.h"

namespace {

struct Rounding {
  int hz;  // 0: 60 Hz mains, 1: 50 Hz, 2: direct current
  uint32_t set, rounded;
};

// 60 Hz lights flicker every 8333.3 us, 50 Hz every 10000 us; a time
// shorter than half a period still gets one.
constexpr Rounding kCases[] = {
    {0, 3000, 8333}, {0, 21000, 25000}, {0, 8333, 8333}, {1, 3000, 10000},
    {1, 26000, 30000}, {1, 24000, 20000}, {2, 3000, 3000},
};

}  // namespace

TEST(ExposureRounding, EveryAntiFlickerModelReportsWholeFlickerPeriods) {
  RegisterModels();
  int models = 0;
  for (const ModelTableEntry& entry : g_modelTable) {
    if (!entry.model || !(entry.model->flags & VEXOLAR_FLAG_HZ)) continue;
    const uint16_t pid = entry.productIds[0];
    if (!pid) continue;
    ++models;
    char list[8], id[16];
    std::snprintf(list, sizeof list, "%04x", pid);
    std::snprintf(id, sizeof id, "@0-%04x", pid);
    SCOPED_TRACE(list);
    setenv("VEXOLAR_SIM", list, 1);
    sim::Reset();
    const std::string open = id;
    HVexolar h = Vexolar_Open(std::u16string(open.begin(), open.end()).c_str());
    ASSERT_NE(h, nullptr);
    uint32_t lo = 0, hi = 0, def = 0;
    ASSERT_EQ(Vexolar_get_ExpTimeRange(h, &lo, &hi, &def), S_OK);
    ASSERT_EQ(Vexolar_put_AutoExpoEnable(h, 0), S_OK);
    for (const Rounding& c : kCases) {
      if (c.set < lo || c.rounded > hi) continue;
      SCOPED_TRACE(std::to_string(c.hz) + " " + std::to_string(c.set));
      ASSERT_EQ(Vexolar_put_HZ(h, c.hz), S_OK);
      ASSERT_EQ(Vexolar_put_ExpoTime(h, c.set), S_OK);
      uint32_t rounded = 0, set = 0;
      ASSERT_EQ(h->get_ExpoTimeRounded(&rounded), S_OK);
      EXPECT_EQ(rounded, c.rounded);
      // The setting itself keeps what was asked for.
      ASSERT_EQ(h->get_ExpoTime(&set), S_OK);
      EXPECT_EQ(set, c.set);
    }
    // With automatic exposure on nothing is rounded.
    ASSERT_EQ(Vexolar_put_HZ(h, 0), S_OK);
    ASSERT_EQ(Vexolar_put_ExpoTime(h, 21000), S_OK);
    ASSERT_EQ(Vexolar_put_AutoExpoEnable(h, 1), S_OK);
    uint32_t rounded = 0;
    ASSERT_EQ(h->get_ExpoTimeRounded(&rounded), S_OK);
    uint32_t set = 0;
    ASSERT_EQ(h->get_ExpoTime(&set), S_OK);
    EXPECT_EQ(rounded, set);
    Vexolar_Close(h);
  }
  sim::Reset();
  unsetenv("VEXOLAR_SIM");
  EXPECT_GT(models, 0);
}
