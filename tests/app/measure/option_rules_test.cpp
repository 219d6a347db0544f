/*
 * Checks the option logic without opening a window: general options stored in the global
 * LayerDefaults, export options stored in a profile, and the order and visibility of twelve list
 * columns. Tests that write LayerDefaults reset it to the built-in values first. Event codes reach
 * g_codes only while Record is registered as the callback.
 */
#include "app/measure/engine/option_rules.h"

#include <gtest/gtest.h>

#include "app/layers/engine/layer_notify.h"
#include "app/layers/engine/layer_settings.h"
#include "app/services/app_profile.h"

namespace {

std::vector<int32_t> g_codes;
intptr_t Record(int32_t code, WindowHandle, void*) {
  g_codes.push_back(code);
  return 0;
}

TEST(GeneralOptions, DecimalsAreAnnouncedAndLimitsKept) {
  LayerDefaults = BuiltInLayerDefaults();
  g_codes.clear();
  SetLayerEventCallback(&Record);
  GeneralOptions o = CurrentGeneralOptions();
  // Options equal to the current ones make the call return false and send no code.
  EXPECT_FALSE(ApplyGeneralOptions(o));
  EXPECT_TRUE(g_codes.empty());
  o.decimals = 0;
  o.labelFontSize = 100;
  o.labelWithName = false;
  EXPECT_TRUE(ApplyGeneralOptions(o));
  // Three fields changed, yet a single code arrives; the font size of 100 ends at the limit of 72.
  EXPECT_EQ(g_codes, (std::vector<int32_t>{20}));
  EXPECT_EQ(LayerDefaults.decimal, 0);
  EXPECT_EQ(LayerDefaults.labelFontSize, 72);
  EXPECT_EQ(LayerDefaults.labelName, 0);
  o.decimals = 9;
  ApplyGeneralOptions(o);
  EXPECT_EQ(LayerDefaults.decimal, 6);
  SetLayerEventCallback(nullptr);
}

TEST(ExportOptions, ReadWithDefaultsAndClamps) {
  // The first read expects the defaults, so the profile must not hold other values from an earlier
  // run.
  const AppProfile profile("Nambrix\\MeasureTest", "MeasureTest");
  ExportOptions o = ReadExportOptions(profile);
  EXPECT_EQ(o.fontSize, 20);
  EXPECT_EQ(o.fontWeight, 1);
  EXPECT_FALSE(o.saveCalibration);
  EXPECT_TRUE(o.showDialog);
  ASSERT_TRUE(profile.WriteInt("ExportOptions", "fontsize", 100));
  ASSERT_TRUE(profile.WriteInt("ExportOptions", "fontweight", 5));
  // The limits act on reading too: the stored 100 comes back as 72 and the weight 5 as 2.
  o = ReadExportOptions(profile);
  EXPECT_EQ(o.fontSize, 72);
  EXPECT_EQ(o.fontWeight, 2);
  o.fontSize = 9;
  o.saveCalibration = true;
  o.showDialog = false;
  ASSERT_TRUE(WriteExportOptions(profile, o));
  const ExportOptions back = ReadExportOptions(profile);
  EXPECT_EQ(back.fontSize, 9);
  EXPECT_TRUE(back.saveCalibration);
  EXPECT_FALSE(back.showDialog);
}

TEST(ColumnChoice, FixedColumnsStayAndOthersMove) {
  const int32_t order[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  int32_t shown[12] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  shown[5] = 0;
  ColumnChoice c(order, shown);
  EXPECT_FALSE(c.CanMoveUp(2));   // would pass the name
  EXPECT_FALSE(c.CanMoveDown(11));
  EXPECT_FALSE(c.CanMoveUp(1));
  EXPECT_FALSE(c.CanMoveDown(1));
  EXPECT_FALSE(c.SetShown(0, false));
  // Columns 5 and 4 swap places, so the hidden flag goes from position 5 to position 4.
  ASSERT_TRUE(c.MoveUp(5));
  EXPECT_EQ(c.TypeAt(4), 5);
  EXPECT_FALSE(c.ShownAt(4));  // the box moves with its column
  EXPECT_TRUE(c.ShownAt(5));
  ASSERT_TRUE(c.MoveDown(10));
  EXPECT_EQ(c.TypeAt(11), 10);
  EXPECT_EQ(c.PositionOf(10), 11);
  LayerDefaults = BuiltInLayerDefaults();
  c.Apply();
  EXPECT_EQ(LayerDefaults.columnOrder[4], 5);
  EXPECT_EQ(LayerDefaults.columnVisible[4], 0);
  c.Reset();
  for (int p = 0; p < 12; ++p) EXPECT_TRUE(c.TypeAt(p) == p && c.ShownAt(p));
}

}  // namespace
