/*
 * Tests the rules around image commands: when each is enabled, how a selection becomes a crop
 * rectangle, what the directly run commands do to a picture, and how settings are stored. The
 * enable rules depend only on a ProcessFacts value, so they need no view. Commands that run
 * directly get the address of the DIB pointer, because a rotation can change the picture's shape.
 * The settings test goes through a fixed order, from key closed, to open but empty, to values
 * written, and closes the key at the end.
 */
#include "app/process/dialogs/process_commands.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/process/dialogs/pddll_settings.h"
#include "platform/registry/registry.h"

namespace {

// Sets only the image facts. The kind, counting and selection fields keep their defaults, and the
// tests change those one at a time.
ProcessFacts Facts(int bits, bool colour) {
  ProcessFacts f;
  f.hasImage = true;
  f.bitCount = bits;
  f.isColor = colour;
  return f;
}

TEST(ProcessCommandRules, EnableRulesFollowTheImage) {
  struct Case {
    const char* what;
    ProcessFacts facts;
    int id;
    bool enabled;
  };
  ProcessFacts ser = Facts(24, true);
  ser.kind = 3;
  ProcessFacts counting = Facts(24, true);
  counting.counting = true;
  ProcessFacts selected = Facts(24, true);
  selected.selectionShown = true;
  // Starts from the facts that do allow cropping, so the refusal in its row can come only from
  // counting.
  ProcessFacts countingSelected = selected;
  countingSelected.counting = true;
  const Case cases[] = {
      {"filter on 24 bits", Facts(24, true), ID_PD_FILTER, true},
      {"filter on 8-bit grey", Facts(8, false), ID_PD_FILTER, true},
      {"no filter on 1 bit", Facts(1, false), ID_PD_FILTER, false},
      {"no filter on 4 bits", Facts(4, true), ID_PD_FILTER, false},
      {"grey scale on colour", Facts(24, true), ID_PD_GRAY, true},
      {"no grey scale on grey", Facts(8, false), ID_PD_GRAY, false},
      {"pseudo colour on grey", Facts(8, false), ID_PD_PSEUDO_COLOR, true},
      {"no pseudo colour on colour", Facts(24, true), ID_PD_PSEUDO_COLOR, false},
      {"no crop without a selection", Facts(24, true), ID_PD_CROP, false},
      {"crop with a selection", selected, ID_PD_CROP, true},
      {"nothing on a SER view", ser, ID_PD_INVERT, false},
      {"nothing while counting", counting, ID_PD_BRIGHTNESS_CONTRAST, false},
      {"no histogram while counting", counting, ID_PD_HISTOGRAM, false},
      {"no surface plot while counting", counting, ID_PD_SURFACE_PLOT, false},
      {"no rotation while counting", counting, ID_PD_ROTATE_90, false},
      {"no crop while counting", countingSelected, ID_PD_CROP, false},
      {"nothing without an image", ProcessFacts{}, ID_PD_INVERT, false},
      {"no histogram without an image", ProcessFacts{}, ID_PD_HISTOGRAM, false},
      {"not one of the family", Facts(24, true), 57634, false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsProcessCommandEnabled(c.id, c.facts), c.enabled) << c.what;
}

// Each edge is rounded, then the right and bottom ones are lowered by 1: 110.5 becomes 111 and
// then 110, 70.4 becomes 70 and then 69. The far edge must still lie beyond the near one. With
// 10.0 and 11.2 both come to 10, so the crop is refused.
TEST(ProcessCommandRules, CropRectangleRoundsEachEdgeAndLowersTheFarOnes) {
  struct Case {
    // In the order left, top, right, bottom.
    float sel[4];
    bool ok;
    RECT r;
  };
  const Case cases[] = {
      {{10.4f, 20.6f, 110.5f, 70.4f}, true, {10, 21, 110, 69}},
      {{0, 0, 5, 5}, true, {0, 0, 4, 4}},
      // One pixel across after rounding: nothing to crop.
      {{10.0f, 10.0f, 11.2f, 40.0f}, false, {}},
      {{10.0f, 10.0f, 40.0f, 10.9f}, false, {}},
      // Reversed.
      {{40.0f, 10.0f, 10.0f, 40.0f}, false, {}},
  };
  for (const Case& c : cases) {
    RECT r{};
    ASSERT_EQ(CropRectFromSelection(c.sel, &r), c.ok) << c.sel[0] << "," << c.sel[2];
    // The rectangle has no expected content after a refusal, so it is not compared.
    if (!c.ok) continue;
    EXPECT_EQ(r.left, c.r.left);
    EXPECT_EQ(r.top, c.r.top);
    EXPECT_EQ(r.right, c.r.right);
    EXPECT_EQ(r.bottom, c.r.bottom);
  }
  // The worked example gives 101 x 49 pixels.
  const float sel[4] = {10.4f, 20.6f, 110.5f, 70.4f};
  RECT r{};
  ASSERT_TRUE(CropRectFromSelection(sel, &r));
  // Both edges belong to the rectangle, hence the + 1: 110 - 10 + 1 = 101 columns, and 69 - 21 + 1
  // = 49 rows.
  EXPECT_EQ(r.right - r.left + 1, 101);
  EXPECT_EQ(r.bottom - r.top + 1, 49);
}

TEST(ProcessCommandRules, ViewCommandsChangeTheImageAndNameTheirStep) {
  struct Case {
    int id;
    const char* label;
    // True for the three rotations only. The flips move pixels too but do not count as geometry
    // commands.
    bool geometry;
  };
  const Case cases[] = {
      {ID_PD_FLIP_HORIZONTAL, "ids_pddll_fliphorz", false}, {ID_PD_FLIP_VERTICAL, "ids_pddll_flipvert", false},
      {ID_PD_GRAY, "ids_pddll_gray", false},                {ID_PD_INVERT, "ids_pddll_invert", false},
      {ID_PD_ROTATE_90, "ids_pddll_90", true},              {ID_PD_ROTATE_180, "ids_pddll_180", true},
      {ID_PD_ROTATE_270, "ids_pddll_270", true},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(IsViewEngineCommand(c.id));
    EXPECT_STREQ(ViewCommandLabelKey(c.id), c.label);
    EXPECT_EQ(IsGeometryCommand(c.id), c.geometry);
    // A 6 x 4 picture with every pixel different.
    PackedDib* d = CreateDib(6, 4, 24);
    // A row of 18 pixel bytes is padded to 20, which makes 80 bytes in all. Steps of 7 repeat only
    // after 256 bytes, so all 80 differ even where the value wraps, and any flip or turn changes
    // the block.
    for (int i = 0; i < 4 * int(DibStride(6, 24)); ++i) DibBits(d)[i] = uint8_t(i * 7 + 3);
    // Copied beforehand because the command may replace the block that d points to.
    std::vector<uint8_t> before(reinterpret_cast<uint8_t*>(d), reinterpret_cast<uint8_t*>(d) + DibBlockSize(d));
    EXPECT_NE(RunViewEngineCommand(c.id, &d), 0) << c.label;
    ASSERT_NE(d, nullptr);
    // The sizes are compared first, so memcmp does not read past the end of a smaller result.
    const bool same = DibBlockSize(d) == before.size() && std::memcmp(d, before.data(), before.size()) == 0;
    EXPECT_FALSE(same) << c.label;
    if (c.id == ID_PD_ROTATE_90 || c.id == ID_PD_ROTATE_270) {
      // A quarter turn swaps the 6 x 4 size. A half turn keeps it, so ROTATE_180 is not checked
      // here.
      EXPECT_EQ(d->biWidth, 4);
      EXPECT_EQ(d->biHeight, 6);
    }
    std::free(d);
  }
  EXPECT_STREQ(ViewCommandLabelKey(ID_PD_CROP), "ids_pddll_crop");
  EXPECT_FALSE(IsViewEngineCommand(ID_PD_BRIGHTNESS_CONTRAST));
  PackedDib* none = nullptr;
  EXPECT_EQ(RunViewEngineCommand(ID_PD_INVERT, &none), 0);
}

TEST(PddllSettings, DefaultsWithoutTheKeyAndRoundTripWithIt) {
  // The open key is shared by the whole process, so an earlier test could have left it open.
  ClosePddllKey();
  int v = -1;
  // The key missing: every read is the caller's default, writes do nothing.
  EXPECT_EQ(ReadPddllSetting("Adjust", "low_level", &v, 50), 0);
  // The variable started at -1, so 50 shows that the read filled in the default itself. The return
  // value tells the cases apart: 0 for the default, 1 for a stored value.
  EXPECT_EQ(v, 50);
  EXPECT_EQ(WritePddllSetting("Adjust", "low_level", 7), 0);
  EXPECT_EQ(ReadPddllSetting("Adjust", "low_level", &v, 50), 0);
  EXPECT_EQ(v, 50);
  ASSERT_EQ(OpenPddllKey("Nambrix", "Corvalux"), 1);
  ASSERT_TRUE(IsPddllKeyOpen());
  // Opened but empty: still the defaults.
  EXPECT_EQ(ReadPddllSetting("Rotate", "Quality", &v, 0), 0);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(ReadPddllSetting("ImageScale", "Method", &v, 1), 0);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(WritePddllSetting("Adjust", "low_level", 122), 1);
  EXPECT_EQ(ReadPddllSetting("Adjust", "low_level", &v, 50), 1);
  EXPECT_EQ(v, 122);
  // Missing names read as missing.
  EXPECT_EQ(ReadPddllSetting(nullptr, "low_level", &v, 9), 0);
  EXPECT_EQ(v, 9);
  // A value of another type is no DWORD.
  auto k = reg::Key::Create("SOFTWARE\\Nambrix\\Corvalux\\pddll\\Rotate");
  // The path must match the two names given to OpenPddllKey plus the subkey. Otherwise the string
  // would land elsewhere, and the read below would return the default merely because nothing was
  // stored.
  ASSERT_TRUE(k);
  // The text looks like a valid number on purpose: the type decides, and the string is not
  // converted.
  k->SetString("Quality", "1");
  EXPECT_EQ(ReadPddllSetting("Rotate", "Quality", &v, 0), 0);
  EXPECT_EQ(v, 0);
  // Stored values outside the range are pulled in.
  WritePddllSetting("Rotate", "Quality", 7);
  EXPECT_EQ(ReadPddllClamped("Rotate", "Quality", 0, 0, 1), 1);
  WritePddllSetting("Rotate", "Quality", -3);
  // The stored -3 has to come back with its sign. Read as an unsigned DWORD it would be huge and
  // be pulled to 1 instead of 0.
  EXPECT_EQ(ReadPddllClamped("Rotate", "Quality", 0, 0, 1), 0);
  ClosePddllKey();
}

}  // namespace
