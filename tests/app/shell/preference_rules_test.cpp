// The preferences' rules without windows: page order, list width, the Misc
// page's choices, the batch-record and export values with their clamps and
// checks, cursor choices, the print-font preview and the copied rows.
#include <gtest/gtest.h>

#include "app/shell/engine/app_profile.h"
#include "app/shell/engine/app_settings.h"
#include "app/shell/engine/preference_rules.h"
#include "support/test_env.h"

namespace {

using P = PrefPage;

// Each call takes a new application name, Prefs1, Prefs2 and so on, so a profile starts from its
// defaults and one test's writes do not reach the next.
AppProfile FreshProfile() {
  static int counter = 0;
  const std::string app = "Prefs" + std::to_string(++counter);
  return AppProfile("TestCo\\" + app, app);
}

TEST(PreferenceRulesTest, PagesOfEachEditionInOrderAndTheRulerPosition) {
  const std::vector<P> astronomy = {P::kRecord, P::kBatchRecord, P::kAutoastro, P::kFilefmt,
                                    P::kTarget, P::kRuler,       P::kMarkerTxt, P::kMisc};
  const std::vector<P> microscopy = {P::kQuickSave, P::kFilefmt, P::kPrn, P::kRuler, P::kCursor, P::kVideoMsic, P::kMisc};
  EXPECT_EQ(PreferencesPageOrder(true), astronomy);
  EXPECT_EQ(PreferencesPageOrder(false), microscopy);
  // The position is the ruler's index, counted from zero, in the edition's own order, so it has to
  // change together with the page lists above.
  EXPECT_EQ(PreferencesRulerPosition(true), 5);
  EXPECT_EQ(PreferencesRulerPosition(false), 3);
  // Only the shell's own pages are built here; the rest come from the hook.
  for (P p : {P::kMisc, P::kBatchRecord, P::kPrn, P::kFilefmt, P::kRuler, P::kCursor}) EXPECT_FALSE(IsCameraPrefPage(p));
  for (P p : {P::kQuickSave, P::kRecord, P::kAutoastro, P::kMarkerTxt, P::kVideoMsic, P::kTarget})
    EXPECT_TRUE(IsCameraPrefPage(p));
  EXPECT_EQ(PrefPagePosition({P::kMisc}, P::kRuler), -1);
}

// The width is a margin of 8 scaled by dpi / 96, plus the widest title but at least 64, plus a
// fixed 20. At 144 dpi with no title that is 12 + 64 + 20 = 96.
TEST(PreferenceRulesTest, ListWidthScalesTheMarginAndKeepsAMinimumTitle) {
  struct Case {
    int dpi, widest, width;
  } cases[] = {{96, 50, 8 + 64 + 20}, {96, 64, 92}, {96, 120, 8 + 120 + 20}, {192, 100, 16 + 100 + 20}, {144, 0, 12 + 64 + 20}};
  for (const Case& c : cases) EXPECT_EQ(PreferencesListWidth(c.dpi, c.widest), c.width) << c.dpi << " " << c.widest;
}

// Blanks around the number are allowed, but any other character beside the digits refuses the
// text. A number too long for the type is refused as well, not wrapped into the range.
TEST(PreferenceRulesTest, RecentFileCountAcceptsOnlyZeroToEight) {
  struct Case {
    const char* text;
    bool ok;
    int32_t value;
  } cases[] = {{"0", true, 0}, {"8", true, 8}, {" 4 ", true, 4}, {"9", false, 0},  {"-1", false, 0},
               {"", false, 0}, {"4x", false, 0}, {"abc", false, 0}, {"99999999999999999999", false, 0}};
  for (const Case& c : cases) {
    int32_t v = -7;
    EXPECT_EQ(ParseRecentFilesValue(c.text, &v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

// Choice 0 is automatic and the labels count from 1. French is marked false and gets no label, so
// zh-CN is choice 3, not 4. A name that is not offered and a choice past the end both fall back to
// automatic.
TEST(PreferenceRulesTest, LanguageChoiceChecksTheNamedLanguageOrTheDefault) {
  const std::vector<LanguageEntry> langs = {{"en", "English", "", true},
                                            {"de", "German", "Deutsch", true},
                                            {"fr", "French", "Français", false},
                                            {"zh-CN", "Chinese", "中文", true}};
  struct Case {
    const char* name;
    int checked;
  } cases[] = {{"auto", 0}, {"de", 2}, {"zh-CN", 3}, {"fr", 0}, {"xx", 0}, {"", 0}};
  for (const Case& c : cases) {
    const LanguageChoice choice = BuildLanguageChoice(langs, c.name);
    EXPECT_EQ(choice.checked, c.checked) << c.name;
  }
  const LanguageChoice choice = BuildLanguageChoice(langs, "auto");
  EXPECT_EQ(choice.labels, (std::vector<std::string>{"English", "German (Deutsch)", "Chinese (中文)"}));
  EXPECT_EQ(LanguageNameForChoice(choice, 0), "auto");
  EXPECT_EQ(LanguageNameForChoice(choice, 2), "de");
  EXPECT_EQ(LanguageNameForChoice(choice, 3), "zh-CN");
  EXPECT_EQ(LanguageNameForChoice(choice, 4), "auto");
}

// Index 0 means off and the GPUs count from 1. When OpenCL is in use with an empty or unknown
// device, the first GPU is chosen; with no GPUs the index is 0 even then.
TEST(PreferenceRulesTest, OpenClChoiceFollowsUseAndTheStoredDevice) {
  const std::vector<OpenClGpuChoice> gpus = {{"A", ":GPU:A"}, {"B", ":GPU:B"}};
  struct Case {
    bool inUse;
    const char* device;
    int index;
  } cases[] = {{false, ":GPU:B", 0}, {true, ":GPU:B", 2}, {true, ":GPU:A", 1}, {true, "", 1}, {true, ":GPU:C", 1}};
  for (const Case& c : cases) EXPECT_EQ(OpenClChoiceIndex(c.inUse, gpus, c.device), c.index) << c.device;
  EXPECT_EQ(OpenClChoiceIndex(true, {}, ":GPU:A"), 0);
}

// The two fields treat bad values differently. The number goes to the nearer end of 2 to 10000,
// while an interval outside 0 to 36000 becomes 36000 on either side, so -5 reads as 2 for one and
// 36000 for the other.
TEST(PreferenceRulesTest, BatchRecordValuesReadWithTheirClamps) {
  struct Case {
    int32_t stored;
    int32_t number;
    uint32_t interval;
  } cases[] = {{1, 2, 1},          {0, 2, 0},           {-5, 2, 36000}, {10, 10, 10},
               {10000, 10000, 10000}, {10001, 10000, 10001}, {36001, 10000, 36000}};
  for (const Case& c : cases) {
    EXPECT_EQ(ReadBatchNumber(c.stored), c.number) << c.stored;
    EXPECT_EQ(ReadBatchInterval(c.stored), c.interval) << c.stored;
  }
  // An interval stored out of range reads as 36000, as it always has.
  const AppProfile p = FreshProfile();
  EXPECT_EQ(ReadBatchRecord(p).number, 10);
  EXPECT_EQ(ReadBatchRecord(p).interval, 10u);
  // The key has to be written exactly like this, since it is the one ReadBatchRecord looks up;
  // under another spelling the default of 10 would come back.
  p.WriteInt("BatchRecord", "Inteval", -1);
  p.WriteInt("BatchRecord", "Number", 1);
  EXPECT_EQ(ReadBatchRecord(p).interval, 36000u);
  EXPECT_EQ(ReadBatchRecord(p).number, 2);
}

// Typed values are refused where stored ones are adjusted, with the same limits. Field 1 is the
// number, 2 the interval and 0 means both are accepted. A minus sign makes the text no integer, so
// -3 is not reported as out of range, while an overlong row of digits is.
TEST(PreferenceRulesTest, BatchRecordCheckNamesTheFieldAndTheMessage) {
  struct Case {
    const char* number;
    const char* interval;
    int field;
    const char* key;
  } cases[] = {{"1", "10", 1, "ids_outofrange"},
               {"10001", "10", 1, "ids_outofrange"},
               {"abc", "10", 1, "ids_framix_util_integer"},
               {"", "10", 1, "ids_framix_util_integer"},
               {"-3", "10", 1, "ids_framix_util_integer"},
               {"99999999999999999999999", "10", 1, "ids_outofrange"},
               {"2", "36001", 2, "ids_outofrange"},
               {"2", "-1", 2, "ids_framix_util_integer"},
               {"2", "1.5", 2, "ids_framix_util_integer"},
               {"10000", "0", 0, nullptr},
               {"2", "36000", 0, nullptr}};
  for (const Case& c : cases) {
    const BatchRecordCheck check = CheckBatchRecord(c.number, c.interval);
    EXPECT_EQ(check.field, c.field) << c.number << " " << c.interval;
    if (c.key) {
      ASSERT_NE(check.messageKey, nullptr);
      EXPECT_STREQ(check.messageKey, c.key) << c.number << " " << c.interval;
    }
  }
  const BatchRecordCheck ok = CheckBatchRecord("10000", "0");
  EXPECT_EQ(ok.values.number, 10000);
  EXPECT_EQ(ok.values.interval, 0u);
}

// Stored values are clamped, a size of 200 to 72 and a weight of -4 to 0, but a typed size outside
// 8 to 72 is refused. Exponent notation is refused too, even though 1e1 would mean 10.
TEST(PreferenceRulesTest, ExportLabelOptionsAndCrossChoices) {
  const AppProfile p = FreshProfile();
  EXPECT_EQ(ReadExportLabelOptions(p).fontSize, 20);
  EXPECT_EQ(ReadExportLabelOptions(p).fontWeight, 1);
  p.WriteInt("ExportOptions", "fontsize", 200);
  p.WriteInt("ExportOptions", "fontweight", -4);
  EXPECT_EQ(ReadExportLabelOptions(p).fontSize, 72);
  EXPECT_EQ(ReadExportLabelOptions(p).fontWeight, 0);
  struct SizeCase {
    const char* text;
    bool ok;
  } sizes[] = {{"8", true}, {"72", true}, {"7", false}, {"73", false}, {"", false}, {"1e1", false}};
  for (const SizeCase& c : sizes) {
    int32_t v = 0;
    EXPECT_EQ(ParseExportFontSize(c.text, &v), c.ok) << c.text;
  }
  // Crosses: selection 0 is "none" (-1), 6 the nine lines (5); anything
  // beyond is held to the range.
  const std::pair<int, int32_t> crosses[] = {{0, -1}, {1, 0}, {6, 5}, {-1, -1}, {9, 5}};
  for (const auto& [sel, value] : crosses) EXPECT_EQ(CrossValueFromSelection(sel), value) << sel;
}

// Points are the height without its sign times 72 / dpi, rounded: 16 * 72 / 96 = 12, and 16 * 72 /
// 120 = 9.6 gives 10.
TEST(PreferenceRulesTest, PrintFontPreviewShowsFaceAndPoints) {
  struct Case {
    const char* face;
    int32_t height, dpi;
    const char* text;
  } cases[] = {{"Sans", -16, 96, "Sans 12pt"},
               {"Sans", 16, 96, "Sans 12pt"},
               {"Serif", -13, 96, "Serif 10pt"},  // 9.75 rounds up
               {"Serif", -16, 120, "Serif 10pt"},
               {"Mono", 0, 96, "Mono 0pt"}};
  for (const Case& c : cases) EXPECT_EQ(PrintFontPreviewText(c.face, c.height, c.dpi), c.text);
}

TEST(PreferenceRulesTest, CopiedRowsAreTabSeparatedLinesWithoutATrailingBreak) {
  const std::vector<std::vector<std::string>> rows = {
      {"a", "b", "c", "d"}, {"e", "", "g", "h"}, {"i", "j", "k", "l"}};
  EXPECT_EQ(JoinCopiedRows(rows), "a\tb\tc\td\ne\t\tg\th\ni\tj\tk\tl");
  EXPECT_EQ(JoinCopiedRows({}), "");
  // A cell is cut to 4095 bytes, never inside a character.
  const std::string longCell = std::string(4094, 'x') + "é";
  // The last letter takes two bytes, which makes 4096, one over the limit. Cutting at 4095 would
  // split it, so it is dropped whole.
  const std::string copied = JoinCopiedRows({{longCell, "z"}});
  EXPECT_EQ(copied, std::string(4094, 'x') + "\tz");
}

// The spare space is halved and rounded down: 100 + (48 - 13) / 2 = 117 and 20 + (18 - 13) / 2 =
// 22. The right edge, 117 + 13 = 130, is already outside.
TEST(PreferenceRulesTest, CheckBoxIsCentredAndConfigNeedsOptions) {
  const CellRect box = CentredBox({100, 20, 48, 18}, 13, 13);
  EXPECT_EQ(box.x, 117);
  EXPECT_EQ(box.y, 22);
  EXPECT_TRUE(box.Contains(117, 22));
  EXPECT_FALSE(box.Contains(130, 22));
  // Only id 3 has a dialog here. The zvq format has options without one, but just in the
  // microscopy edition and in lower case; an empty extension has none even with id 3.
  auto withDialog = [](int32_t id) { return id == 3; };
  struct Case {
    bool astronomy;
    const char* ext;
    int32_t id;
    bool has;
  } cases[] = {{false, "zvq", 0, true}, {true, "zvq", 0, false}, {false, "ZVQ", 0, false},
               {false, "jpg", 3, true}, {false, "bmp", 1, false}, {false, "", 3, false}};
  for (const Case& c : cases)
    EXPECT_EQ(FormatHasOptions(c.astronomy, c.ext, c.id, withDialog), c.has) << c.ext << " " << c.astronomy;
}

// A stored 0 must stay distinct from a missing entry, which reads as 1.
TEST(PreferenceRulesTest, ScreenSaverSettingIsReadWithItsDefault) {
  const AppProfile p = FreshProfile();
  EXPECT_EQ(ReadAppSettings(p, AppSettingsContext{}).screenSaver, 1);
  p.WriteInt("Settings", "ScreenSaver", 0);
  EXPECT_EQ(ReadAppSettings(p, AppSettingsContext{}).screenSaver, 0);
}

}  // namespace
