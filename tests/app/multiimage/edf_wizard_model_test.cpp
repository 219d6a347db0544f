// The EDF wizard's values: angle slider, stored settings and option sliders.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "app/multiimage/engine/edf_wizard_model.h"

namespace {

TEST(EdfWizardModelTest, AngleSliderMapsBothWays) {
  // Positions 1 to 101 cover 0.1 to 1.0 degree and 101 to 201 cover 1.0 to 10.0. In the upper half
  // a step is 0.9 tenths, rounded down: 150 gives 10 + 49 * 0.9 = 54.1, so 54. Positions outside 1
  // to 201 fall back to 1.0 degree.
  const struct {
    int position;
    int tenths;
    const char* text;
  } cases[] = {{1, 1, "0.1°"},    {101, 10, "1.0°"}, {102, 10, "1.0°"}, {201, 100, "10.0°"},
               {0, 10, "1.0°"},   {250, 10, "1.0°"}, {-5, 10, "1.0°"},  {150, 54, "5.4°"}};
  for (const auto& c : cases) {
    EXPECT_EQ(EdfAngleFromSliderPosition(c.position), c.tenths) << c.position;
    EXPECT_EQ(EdfAngleText(EdfAngleFromSliderPosition(c.position), "°"), c.text) << c.position;
  }
  // The way back rounds too: 11 tenths lie 1.1 steps past 101 and give 102, which itself reads as
  // 1.0 degree. Angles out of range give the position of 1.0 degree.
  const struct {
    int tenths, position;
  } back[] = {{1, 1}, {10, 101}, {11, 102}, {100, 201}, {0, 101}, {101, 101}};
  for (const auto& b : back) EXPECT_EQ(EdfSliderPositionFromAngle(b.tenths), b.position) << b.tenths;
}

TEST(EdfWizardModelTest, StoredSettingsAreClampedIntoTheirRanges) {
  std::map<std::string, int> profile = {
      {"Edf/Method", 7},           {"Edf/AutoRef", 5},          {"EdfAlign/AutoAlign", -1},
      {"EdfAlign/MaxAngleP", 250}, {"EdfPyd/Brightness0", 5},   {"EdfPyd/Foreground0", 300},
      {"EdfPyd/Background1", 120}, {"EdfPydStack/Depthmap", 0}, {"EdfPydStack/Islands", 99},
      {"EdfPydStack/Lowpass", 50}, {"EdfPydStack/Highpass", 1000},
  };
  // A key missing from the profile returns the reader's own default, so unset values can be
  // checked next to clamped ones.
  const auto s = ReadEdfWizardSettings([&](const char* section, const char* key, int def) {
    auto it = profile.find(std::string(section) + "/" + key);
    return it == profile.end() ? def : it->second;
  });
  EXPECT_EQ(s.method, 2);
  EXPECT_EQ(s.autoRef, 1);
  EXPECT_EQ(s.alignment, 0);
  // The angle is not clamped to the nearest end: 250 is no slider position, so it becomes 1.0
  // degree, or 10 tenths.
  EXPECT_EQ(s.maxAngle, 10);
  EXPECT_EQ(s.pyramid[0][0], 10);
  // The digit ending the key is the first index, and the slider's place in its row is the second.
  EXPECT_EQ(s.pyramid[0][1], 240);
  EXPECT_EQ(s.pyramid[0][2], 93);  // default
  EXPECT_EQ(s.pyramid[1][0], 107);
  EXPECT_EQ(s.pyramid[1][2], 120);
  const int stack[5] = {1, 9, 100, 900, 5};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(s.stack[i], stack[i]) << i;

  // A reader that echoes its default shows what a first start without stored settings gets.
  const auto fresh = ReadEdfWizardSettings([](const char*, const char*, int def) { return def; });
  EXPECT_EQ(fresh.method, 0);
  EXPECT_EQ(fresh.autoRef, 1);
  EXPECT_EQ(fresh.maxAngle, 10);
  const int stackDefaults[5] = {3, 5, 250, 750, 5};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(fresh.stack[i], stackDefaults[i]);
}

TEST(EdfWizardModelTest, PyramidSlidersAreCaptionedByWhatTheyDo) {
  const auto& p = EdfPyramidSliders();
  // option0 is the output brightness, option1 the finest detail's gain.
  EXPECT_STREQ(p[0].key, "Brightness");
  EXPECT_STREQ(p[0].caption, "Total Brightness:");
  EXPECT_STREQ(p[1].key, "Foreground");
  EXPECT_STREQ(p[1].caption, "Detail Clarity:");
  EXPECT_STREQ(p[2].caption, "Background Brightness:");
  // The slider ids are two apart, and all three share the range that the stored values above are
  // clamped to.
  const int ids[3] = {1421, 1423, 1425};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(p[i].sliderId, ids[i]);
    EXPECT_EQ(p[i].low, 10);
    EXPECT_EQ(p[i].high, 240);
  }
  EXPECT_EQ(EdfPyramidButtonDefault(0, 1), 125);
  EXPECT_EQ(EdfPyramidButtonDefault(1, 1), 150);
  EXPECT_EQ(EdfPyramidButtonDefault(1, 2), 90);
}

}  // namespace
