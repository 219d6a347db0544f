// Rules of the device-setting panels.
#include <gtest/gtest.h>

#include "app/camera/engine/device_settings.h"

namespace {

// A plain cast to one byte would turn 256 into 0 and 300 into 44, so moving a slider up would drop
// the setting.
TEST(DeviceSettings, OneByteSettingsClampInsteadOfWrapping) {
  struct Case {
    int position, sent;
  };
  const Case cases[] = {{0, 0}, {1, 1}, {200, 200}, {255, 255}, {256, 255}, {300, 255}, {511, 255}, {-4, 0}};
  for (const Case& c : cases) EXPECT_EQ(ByteSetting(c.position), c.sent) << c.position;
}

// The maximum is 31, multiplied by 4 for each depth step: 124, 496, 1984, 7936. When two depth
// bits are set, as in 0x3000, the lower one counts.
TEST(DeviceSettings, BlackLevelMaximumFollowsTheOutputDepth) {
  struct Case {
    uint32_t flags;
    bool high;
    int maximum;
  };
  const Case cases[] = {{0, false, 31},      {0, true, 31},          {0x1000, false, 31}, {0x1000, true, 124},
                        {0x2000, true, 496}, {0x4000, true, 1984},   {0x8000, true, 7936},
                        {0x3000, true, 124}, {0x400000, true, 31}};
  for (const Case& c : cases) EXPECT_EQ(BlackLevelMaximum(c.flags, c.high), c.maximum) << c.flags << " " << c.high;
}

}  // namespace
