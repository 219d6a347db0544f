/*
 * Checks the tables and text rules behind the frame's toolbars, status bar, combo boxes and menu
 * labels, by calling them with plain values and without creating a window. Zoom texts and status
 * layouts run as parameter tables, where a new case is one more line; the rest are single tests.
 * The combo tests share a pattern: one function builds the entries, another turns the current
 * value into a position among them, and a value without an entry falls to the item after the last
 * name.
 */
#include "app/controls/frame_bar_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "app/resources/icons/icons.h"

namespace {

// The order matters: a matching text gives minus its position counted from one, so "Fit to Width"
// is -1, "Fit to Height" -2 and "Fit to Window" -3.
const std::array<std::string, 3> kFits = {"Fit to Width", "Fit to Height", "Fit to Window"};

struct ZoomTextCase {
  const char* text;
  std::optional<int> expected;
};

class ZoomComboText : public ::testing::TestWithParam<ZoomTextCase> {};

TEST_P(ZoomComboText, Parses) {
  EXPECT_EQ(ParseZoomComboText(GetParam().text, kFits), GetParam().expected) << "'" << GetParam().text << "'";
}

// Blanks and tabs around the text are dropped, and one percent sign may follow the digits. A sign
// in front is refused, which leaves negative results to the fit entries. Zero and a number too
// large for an int give no value either.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZoomComboText,
    ::testing::Values(ZoomTextCase{" 150 % ", 150}, ZoomTextCase{"150", 150}, ZoomTextCase{"\t75%", 75},
                      ZoomTextCase{"150%%", std::nullopt}, ZoomTextCase{"150a", std::nullopt},
                      ZoomTextCase{"abc", std::nullopt}, ZoomTextCase{"", std::nullopt},
                      ZoomTextCase{"   ", std::nullopt}, ZoomTextCase{"Fit to Height", -2},
                      ZoomTextCase{"  Fit to Width", -1}, ZoomTextCase{"Fit to Window", -3},
                      ZoomTextCase{"Fit to", std::nullopt}, ZoomTextCase{"-50", std::nullopt},
                      ZoomTextCase{"+50", std::nullopt}, ZoomTextCase{"0%", std::nullopt},
                      ZoomTextCase{"99999999999999%", std::nullopt}, ZoomTextCase{"1 5", std::nullopt}));

// Multiplying first keeps the fraction: 2 * 100 / 3 is 66, while 2 / 3 first would give 0. The
// product needs more than 32 bits, as 4000000000 * 100 shows.
TEST(ZoomPercent, MultipliesThenDividesAndRefusesZeroDenominator) {
  EXPECT_EQ(ZoomPercentText(1, 1), "100%");
  EXPECT_EQ(ZoomPercentText(2, 3), "66%");
  EXPECT_EQ(ZoomPercentText(4, 10), "40%");
  EXPECT_EQ(ZoomPercentText(4000000000u, 1), "400000000000%");
  EXPECT_EQ(ZoomPercentText(1, 0), std::nullopt);
}

TEST(Toolbars, HoldTheirButtonsAndEveryTooltipKeyIsKnown) {
  const auto micro = ToolbarButtons(128);
  const auto astro = ToolbarButtons(129);
  EXPECT_EQ(micro.size(), 37u);
  EXPECT_EQ(astro.size(), 33u);
  EXPECT_TRUE(ToolbarButtons(130).empty());
  EXPECT_EQ(ToolbarTooltipKeyTable().size(), 46u);
  // at() throws for a missing id, so a lost entry fails the test instead of comparing an empty
  // key.
  EXPECT_EQ(ToolbarTooltipKeyTable().at(31456), "ids_target");
  EXPECT_EQ(ToolbarTooltipKeyTable().at(30980), "ids_zoom");
  // Every microscopy combo is on its toolbar and not on the other.
  for (int id : {kUnitComboId, kMagnificationComboId})
    EXPECT_NE(std::find(micro.begin(), micro.end(), id), micro.end());
  EXPECT_EQ(std::find(astro.begin(), astro.end(), kUnitComboId), astro.end());
  EXPECT_NE(std::find(astro.begin(), astro.end(), kTargetComboId), astro.end());
}

struct LayoutCase {
  int layout;
  bool astronomy;
  std::vector<int> ids;
  std::vector<int> widthsAt1024;
};

class StatusLayouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(StatusLayouts, PanesAndWidths) {
  const LayoutCase& c = GetParam();
  const StatusLayoutSpec& desc = StatusLayout(c.layout, c.astronomy);
  std::vector<int> ids;
  for (const auto& p : desc.panes) ids.push_back(p.id);
  EXPECT_EQ(ids, c.ids);
  EXPECT_EQ(StatusPaneWidths(desc, 1024), c.widthsAt1024);
}

// Layout 2 shares out the screen width by weight and rounds down: a weight of 200 gives 200 * 1024
// / 1060 = 193, and the seven widths add up to 1021, not 1024. Layout 7 is unknown and gets the
// single pane of layout 0.
INSTANTIATE_TEST_SUITE_P(
    All, StatusLayouts,
    ::testing::Values(LayoutCase{0, false, {122}, {200}}, LayoutCase{0, true, {122}, {200}},
                      LayoutCase{1, false, {149, 154, 152, 156, 31259, 158}, {200, 120, 120, 180, 140, 240}},
                      LayoutCase{1, true, {149, 154, 152, 156, 159}, {200, 120, 120, 180, 120}},
                      // Shares of 1024: weights sum to 1060.
                      LayoutCase{2, false, {140, 31263, 173, 147, 31262, 31260, 31259}, {193, 173, 193, 77, 144, 77, 164}},
                      LayoutCase{2, true, {140, 31263, 173, 147, 31260}, {320, 213, 277, 106, 106}},
                      LayoutCase{3, false, {141, 144, 142}, {120, 200, 180}},
                      LayoutCase{3, true, {141, 144, 142}, {120, 200, 180}},
                      LayoutCase{7, false, {122}, {200}}));

// Image layout widths are in 1024ths of the screen: a pane of 240 becomes 240 * 2048 / 1024 = 480,
// and one of 200 on a 1920 screen becomes 375. A width of 0 gives six zeros.
TEST(StatusLayouts, PerMilleWidthsScaleWithTheScreenAndLiveStartsEmpty) {
  const StatusLayoutSpec& image = StatusLayout(kStatusLayoutImage, false);
  EXPECT_EQ(StatusPaneWidths(image, 2048)[5], 480);
  EXPECT_EQ(StatusPaneWidths(image, 1920)[0], (200 * 1920) >> 10);
  EXPECT_TRUE(StatusLayout(kStatusLayoutLive, true).startEmpty);
  EXPECT_FALSE(image.startEmpty);
  EXPECT_EQ(StatusPaneWidths(image, 0), std::vector<int>(6, 0));
}

// Each pane icon of the layouts is one of the built-in drawings.
TEST(StatusLayouts, EveryPaneIconIsABuiltInDrawing) {
  int icons = 0;
  for (bool astronomy : {false, true})
    for (int layout = kStatusLayoutDefault; layout <= kStatusLayoutBrowse; ++layout)
      for (const StatusPaneSpec& pane : StatusLayout(layout, astronomy).panes) {
        if (pane.icon <= 0) continue;
        ++icons;
        const char* name = StatusPaneIconName(pane.icon);
        ASSERT_NE(name, nullptr) << pane.id;
        EXPECT_FALSE(IconSvg(name).empty()) << name;
      }
  // The total keeps the loop from passing with nothing checked. A drawing used in both modes
  // counts twice.
  EXPECT_EQ(icons, 8);
  EXPECT_EQ(StatusPaneIconName(0), nullptr);
  EXPECT_EQ(StatusPaneIconName(-1), nullptr);
}

// The names end at the first empty entry, so "40x" is dropped and the NA item sits at position 2.
// Index 3 therefore selects NA although the table has a text there. The list also stops at 1024
// names, which puts NA at 1024.
TEST(MagnificationCombo, SelectsNaForOutOfRangeOrEmptyEntries) {
  const std::vector<std::string> table = {"4x", "10x", "", "40x"};
  EXPECT_EQ(MagnificationComboNames(table), (std::vector<std::string>{"4x", "10x"}));
  EXPECT_EQ(MagnificationComboSelection(table, 1), 1);
  for (int current : {-1, 2, 3, 1024, 5000}) EXPECT_EQ(MagnificationComboSelection(table, current), 2) << current;
  std::vector<std::string> full(1100, "x");
  EXPECT_EQ(MagnificationComboNames(full).size(), 1024u);
  EXPECT_EQ(MagnificationComboSelection(full, 1023), 1023);
  EXPECT_EQ(MagnificationComboSelection(full, 1024), 1024);
}

// A name equal to "NA" inside the list keeps its place but is not selected: the result is 3, the
// item after the names. With no names that item is at 0.
TEST(TargetCombo, SelectsTheTargetElseTheNaItem) {
  const std::vector<std::string> names = {"M31", "NA", "M42"};
  EXPECT_EQ(TargetComboSelection(names, "M42"), 2);
  EXPECT_EQ(TargetComboSelection(names, "NA"), 3);
  EXPECT_EQ(TargetComboSelection(names, "Moon"), 3);
  EXPECT_EQ(TargetComboSelection({}, "M31"), 0);
}

// The first slot shows its name alone, later ones add the symbol. The list ends at the first slot
// not in use, so "Meter" is left out, and it holds at most 12 entries.
TEST(UnitCombo, PixelNameThenNameAndSymbolWhileSlotsAreInUse) {
  std::vector<UnitSlotText> slots = {{"Pixel", "px", true}, {"Micrometer", "um", true}, {"Millimeter", "mm", true},
                                     {"Unused", "u", false}, {"Meter", "m", true}};
  EXPECT_EQ(UnitComboTexts(slots),
            (std::vector<std::string>{"Pixel", "Micrometer (um)", "Millimeter (mm)"}));
  EXPECT_TRUE(UnitComboTexts({}).empty());
  std::vector<UnitSlotText> many(20, {"U", "u", true});
  EXPECT_EQ(UnitComboTexts(many).size(), 12u);
}

}  // namespace

// The key is the part after the tab. Just that part is carried over, so the old "..." does not
// return, and an empty key after a tab adds no tab.
TEST(LabelKeepingAccelerator, CarriesTheCurrentKeyOverToANewTextWithoutOne) {
  struct Case {
    const char* text;
    const char* current;
    const char* expected;
  } cases[] = {
      {"Stop &Record", "Start &Record...\tF9", "Stop &Record\tF9"},
      {"Start &Record...", "Stop &Record\tF9", "Start &Record...\tF9"},
      {"Stop Auto Capture", "&Auto Capture\tF7", "Stop Auto Capture\tF7"},
      // A text with a key of its own keeps it.
      {"Stop\tCtrl+R", "Start\tF9", "Stop\tCtrl+R"},
      // Items without a key stay without one.
      {"Stop &Broadcast", "Start &Broadcast...", "Stop &Broadcast"},
      {"Stop", "Start\t", "Stop"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LabelKeepingAccelerator(c.text, c.current), c.expected) << c.text << " / " << c.current;
}
