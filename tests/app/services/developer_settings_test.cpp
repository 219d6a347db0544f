// The developer switches: pipeline stages from the dialog's boxes and the
// frame-rate edits held to their spins' ranges.
#include <gtest/gtest.h>

#include "app/services/developer_settings.h"

namespace {

// Flags start with all bits set and each unticked box clears its own: white balance bit 0, curve
// bits 1 and 2, matrix bit 3. All three off leaves 0xFFFFFFF0. Reading the flags back must return
// the same boxes.
TEST(DeveloperSettingsTest, BoxesClearOnlyTheirOwnStageBits) {
  struct Case {
    bool wb, curve, matrix;
    uint32_t flags;
  } cases[] = {{true, true, true, 0xFFFFFFFFu},
               {true, false, true, 0xFFFFFFF9u},  // curve: bits 1 and 2 only
               {false, true, true, 0xFFFFFFFEu},
               {true, true, false, 0xFFFFFFF7u},
               {false, false, false, 0xFFFFFFF0u}};
  for (const Case& c : cases) {
    const uint32_t flags = PipelineFlagsFromBoxes(c.wb, c.curve, c.matrix);
    EXPECT_EQ(flags, c.flags);
    EXPECT_EQ(PipelineWhiteBalance(flags), c.wb);
    EXPECT_EQ(PipelineCurve(flags), c.curve);
    EXPECT_EQ(PipelineMatrix(flags), c.matrix);
  }
  // Either curve bit ticks the box.
  EXPECT_TRUE(PipelineCurve(0x2));
  EXPECT_TRUE(PipelineCurve(0x4));
}

// Numbers outside the range go to the nearer end: "64" becomes 63, "9" becomes 10, and twenty
// nines, too large even for 64 bits, still give 63. Text that is no unsigned number, such as "-1",
// "" or "abc", gives the fallback, while blanks around a number are ignored.
TEST(DeveloperSettingsTest, FrameRateEditsReachTheEngineWithinTheSpinRanges) {
  struct Case {
    const char* text;
    uint32_t lo, hi, fallback, value;
  } cases[] = {{"0", 0, 63, 5, 0},     {"63", 0, 63, 5, 63},          {"64", 0, 63, 5, 63},
               {"999999", 0, 63, 5, 63}, {"99999999999999999999", 0, 63, 5, 63},
               {"-1", 0, 63, 5, 5},    {"", 0, 63, 5, 5},             {"abc", 0, 63, 5, 5},
               {"9", 10, 200, 100, 10}, {"250", 10, 200, 100, 200},    {" 120 ", 10, 200, 100, 120}};
  for (const Case& c : cases) EXPECT_EQ(FrameRateEditValue(c.text, c.lo, c.hi, c.fallback), c.value) << c.text;
}

}  // namespace
