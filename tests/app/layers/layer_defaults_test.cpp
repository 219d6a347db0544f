/*
 * Checks how layer settings pass through a registry key: numbers out of range are pulled back to
 * permitted values, a bad column order gives way to the identity, and saved values load again
 * unchanged. Most tests write raw values into a key of their own, call Load, which lays the stored
 * values over the built-in defaults for 96 DPI, and compare single fields. The last test fills the
 * key through SaveLayerDefaults instead and reads it back by the same path.
 */
#include "app/layers/engine/layer_defaults.h"

#include <gtest/gtest.h>

#include "platform/registry/registry.h"
#include "layer_test_support.h"

namespace {

class LayerDefaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetLayerLibrary();
    static int n = 0;
    // The static counter gives each test of the process a separate path, so values left by one
    // test cannot reach the next.
    path = "SOFTWARE\\Test\\Layers" + std::to_string(++n) + "\\layerdll";
    key = reg::Key::Create(path);
    ASSERT_TRUE(key);
  }
  void TearDown() override {
    // The handle is released before the tree at the same path is deleted.
    key.reset();
    reg::Key::DeleteTree(path);
    ResetLayerLibrary();
  }
  LayerDefaultsData Load() {
    LayerDefaultsData d = BuiltInLayerDefaults(96);
    LoadLayerDefaults(*key, d, 96);
    return d;
  }
  std::string path;
  std::unique_ptr<reg::Key> key;
};

TEST_F(LayerDefaultsTest, ValuesAreBoundedAndFixedUp) {
  // Values go in as unsigned DWORDs and come out signed: 0xFFFFFFFF for Decimal counts as -1 and
  // ends at the lower bound 0, while 9 ends at the upper bound 6. Some fields are replaced rather
  // than clamped: pen style 5 and pen width 9 both become 0, and font weight 600 becomes 400.
  // Label 6 turns into 9 for a rectangle but stays 6 for a circle.
  struct Case {
    const char* name;
    uint32_t stored;
    std::function<int32_t(const LayerDefaultsData&)> read;
    int32_t expected;
  } cases[] = {
      {"Decimal", 9, [](const auto& d) { return d.decimal; }, 6},
      {"Decimal", 0xFFFFFFFF, [](const auto& d) { return d.decimal; }, 0},
      {"Label_FontSize", 2, [](const auto& d) { return d.labelFontSize; }, 5},
      {"Cursor", 7, [](const auto& d) { return d.cursor; }, 2},
      {"RECTANGLE_label", 6, [](const auto& d) { return int32_t(d.rectangle.label); }, 9},
      {"RECTANGLE_label", 0, [](const auto& d) { return int32_t(d.rectangle.label); }, 0},
      {"RECTANGLE_label", 300, [](const auto& d) { return int32_t(d.rectangle.label); }, 11},
      {"CIRCLE_label", 6, [](const auto& d) { return int32_t(d.circle.label); }, 6},
      {"LINE_logpen.lopnStyle", 5, [](const auto& d) { return int32_t(d.line.logpen.lopnStyle); }, 0},
      {"LINE_logpen.lopnStyle", 3, [](const auto& d) { return int32_t(d.line.logpen.lopnStyle); }, 3},
      {"ANGLE_logpen.lopnWidth.x", 9, [](const auto& d) { return d.angle.logpen.lopnWidth.x; }, 0},
      {"ANGLE_logpen.lopnWidth.x", 8, [](const auto& d) { return d.angle.logpen.lopnWidth.x; }, 8},
      {"TEXT_logfont.lfHeight", uint32_t(-2), [](const auto& d) { return d.textLogfont.lfHeight; }, -4},
      {"TEXT_logfont.lfHeight", 500, [](const auto& d) { return d.textLogfont.lfHeight; }, 128},
      {"TEXT_logfont.lfWeight", 600, [](const auto& d) { return d.textLogfont.lfWeight; }, 400},
      {"TEXT_logfont.lfWeight", 700, [](const auto& d) { return d.textLogfont.lfWeight; }, 700},
      {"TEXT_format", 3, [](const auto& d) { return d.textFormat; }, 1},
      {"SCALEBAR_fontsize", 1, [](const auto& d) { return d.scalebarFontSize; }, 4},
  };
  for (const auto& c : cases) {
    key->SetDword(c.name, c.stored);
    EXPECT_EQ(c.read(Load()), c.expected) << c.name << " = " << c.stored;
    // Removed so that the next case again sees its own value over otherwise untouched defaults.
    key->DeleteValue(c.name);
  }
  // Wrong type reads as missing.
  key->SetString("Decimal", "4");
  // 2 is the built-in value; the string "4" is not converted to a number.
  EXPECT_EQ(Load().decimal, 2);
}

TEST_F(LayerDefaultsTest, ColumnSettings) {
  struct Case {
    std::vector<int32_t> order;
    bool identity;
  } cases[] = {
      {{0, 1, 3, 2, 4, 5, 6, 7, 8, 9, 10, 11}, false},
      {{0, 1, 2, 2, 4, 5, 6, 7, 8, 9, 10, 11}, true},  // a repeat
      {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12}, true},  // out of range
      {{1, 0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, true},  // must start 0, 1
  };
  for (const auto& c : cases) {
    // 48 bytes are twelve entries of four bytes, one for each column.
    key->SetBinary("MeasureListOrder", c.order.data(), 48);
    const LayerDefaultsData d = Load();
    for (int i = 0; i < 12; ++i) EXPECT_EQ(d.columnOrder[i], c.identity ? i : c.order[size_t(i)]);
  }
  // Eleven entries of an order that has 3 at position 2. Finding 2 there shows that the short list
  // was not used at all.
  key->SetBinary("MeasureListOrder", cases[0].order.data(), 44);  // wrong size
  EXPECT_EQ(Load().columnOrder[2], 2);
  int32_t vis[12] = {0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  key->SetBinary("MeasureListVisible", vis, 48);
  // The first two widths lie outside the bounds on either side: 1 is raised to 16 and 2000 is
  // lowered to 320.
  int32_t widths[12] = {1, 2000, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100};
  key->SetBinary("MeasureListWidth", widths, 48);
  const LayerDefaultsData d = Load();
  EXPECT_EQ(d.columnVisible[0], 1) << "index and name columns always show";
  EXPECT_EQ(d.columnVisible[1], 1);
  EXPECT_EQ(d.columnVisible[2], 0);
  EXPECT_EQ(d.columnWidth[0], 16);
  EXPECT_EQ(d.columnWidth[1], 320);
}

TEST_F(LayerDefaultsTest, SaveAndLoadRoundTrip) {
  LayerDefaultsData d = BuiltInLayerDefaults(96);
  d.decimal = 4;
  d.ellipse.logpen.lopnColor = 0x123456;
  d.circle.label = 6;
  SetFixedText(d.textLogfont.lfFaceName, u"Twenty Characters Fc");
  d.columnVisible[5] = 0;
  ASSERT_TRUE(SaveLayerDefaults(*key, d));
  EXPECT_FALSE(key->GetBinary("MeasureListOrder")) << "the identity order is not stored";
  EXPECT_TRUE(key->GetBinary("MeasureListVisible", 48));
  EXPECT_EQ(key->GetDword("SCALEBAR_logpen.lopnStyle"), 0u);
  // Load starts from the built-in defaults again, so the changed values can only have come from
  // the key.
  const LayerDefaultsData e = Load();
  EXPECT_EQ(e.decimal, 4);
  EXPECT_EQ(e.ellipse.logpen.lopnColor, 0x123456u);
  EXPECT_EQ(e.circle.label, 6);
  EXPECT_EQ(FixedText(e.textLogfont.lfFaceName), u"Twenty Characters Fc");
  EXPECT_EQ(e.columnVisible[5], 0);
}

}  // namespace
