/*
 * Checks the rules for adding measurement units, the page model that edits the unit table, and the
 * codes sent when units or angle options change. A UnitPageModel works on its own table, so
 * nothing reaches the caller's table until ApplyTo. ApplyTo returns whether anything changed, and
 * the caller announces the change only then. The last two tests write to the global UnitTable and
 * read the sent codes from g_codes, which a CodeRecorder fills while it lives.
 */
#include "app/measure/engine/unit_rules.h"

#include <gtest/gtest.h>

#include "app/layers/engine/layer_notify.h"
#include "app/layers/engine/layer_settings.h"
#include "platform/win/utf16.h"

namespace {

UnitTableData EnglishUnits() {
  UnitTableData t;
  // The lambda stands in for the translation lookup. Only centimetre and millimetre get English
  // names; other units carry their key as name, which is enough for the duplicate checks here.
  SetSystemUnits(t, nullptr, 0, [](const char* key) {
    const std::string k = key;
    if (k == "ids_cm") return std::string("Centimeter");
    if (k == "ids_mm") return std::string("Millimeter");
    return k;
  });
  return t;  // pixel, m, cm, mm, um, in
}

// Collects the codes the layer library sends to the application.
std::vector<int32_t> g_codes;
intptr_t Record(int32_t code, WindowHandle, void*) {
  g_codes.push_back(code);
  return 0;
}

// Puts Record in place of the layer callback for its lifetime and restores the earlier one at the
// end. The codes are cleared only on construction, so a test that wants a fresh list midway must
// clear g_codes itself.
class CodeRecorder {
 public:
  CodeRecorder() {
    g_codes.clear();
    previous_ = GetLayerEventCallback();
    SetLayerEventCallback(&Record);
  }
  ~CodeRecorder() { SetLayerEventCallback(previous_); }

 private:
  LayerEventCallbackFn previous_;
};

// A null key means the unit is accepted; otherwise key is the expected message and field the input
// it is blamed on.
struct AddCase {
  const char* what;
  std::string name, scale, symbol;
  const char* key;
  AddUnitField field;
};

TEST(AddUnitCheck, RefusesWhatCannotBeAUnit) {
  const UnitTableData units = EnglishUnits();
  const std::string emoji = "\xF0\x9F\x98\x80";  // one character, two UTF-16 units
  // Lengths count in UTF-16 units, where the emoji takes two. A name may have 63: 61 and a pair
  // fit, 62 and a pair make 64 and do not. A symbol of 14 and a pair makes 16 and is refused.
  // Duplicates are found regardless of case and surrounding blanks.
  const AddCase cases[] = {
      {"a plain unit", "Foot", "3.2808", "ft", nullptr, AddUnitField::kNone},
      {"scale 1e40", "Foot", "1e40", "ft", "ids_layerdll_invalidratio", AddUnitField::kScale},
      {"scale 0", "Foot", "0", "ft", "ids_layerdll_invalidratio", AddUnitField::kScale},
      {"scale -5", "Foot", "-5", "ft", "ids_layerdll_invalidratio", AddUnitField::kScale},
      {"scale 2a", "Foot", "2a", "ft", "ids_layerdll_invalidratio", AddUnitField::kScale},
      {"no scale", "Foot", "", "ft", "ids_layerdll_invalidratio", AddUnitField::kScale},
      {"scale with a comma", "Foot", "3,28", "ft", "ids_layerdll_invalidratio", AddUnitField::kScale},
      {"no name", "   ", "1", "ft", "ids_layerdll_unitname", AddUnitField::kName},
      {"no symbol", "Foot", "1", " ", "ids_layerdll_unitsymbol", AddUnitField::kSymbol},
      {"63 characters", std::string(63, 'n'), "1", "ft", nullptr, AddUnitField::kNone},
      {"64 characters", std::string(64, 'n'), "1", "ft", "ids_layerdll_nametolong", AddUnitField::kName},
      {"62 and a pair", std::string(62, 'n') + emoji, "1", "ft", "ids_layerdll_nametolong", AddUnitField::kName},
      {"61 and a pair", std::string(61, 'n') + emoji, "1", "ft", nullptr, AddUnitField::kNone},
      {"symbol of 16", "Foot", "1", std::string(16, 's'), "ids_layerdll_symboltolong", AddUnitField::kSymbol},
      {"symbol of 14 and a pair", "Foot", "1", std::string(14, 's') + emoji, "ids_layerdll_symboltolong",
       AddUnitField::kSymbol},
      {"CM against cm", "Centi", "100", "CM", "ids_layerdll_samesymbol", AddUnitField::kSymbol},
      {"cm with blanks", "Centi", "100", "  cm ", "ids_layerdll_samesymbol", AddUnitField::kSymbol},
      {"a known name in capitals", "CENTIMETER", "100", "xc", "ids_layerdll_sameunit", AddUnitField::kName},
  };
  for (const AddCase& c : cases) {
    const AddUnitVerdict v = CheckAddUnit(c.name, c.symbol, c.scale, &units);
    if (c.key) EXPECT_STREQ(v.key, c.key) << c.what;
    else EXPECT_EQ(v.key, nullptr) << c.what << ": " << v.key;
    EXPECT_EQ(v.field, c.field) << c.what;
  }
  // While typing the duplicates are not looked at.
  EXPECT_EQ(CheckAddUnit("Centi", "cm", "100", nullptr).key, nullptr);
  // The verdict carries the trimmed texts and the parsed scale.
  const AddUnitVerdict ok = CheckAddUnit("  Foot ", " ft ", " 3.2808 ", &units);
  EXPECT_EQ(ok.name, "Foot");
  EXPECT_EQ(ok.symbol, "ft");
  EXPECT_EQ(ok.scale, 3.2808);
}

TEST(UnitPage, AddedNamesKeepTheirLastCharacterWhole) {
  const std::string emoji = "\xF0\x9F\x98\x80";
  UnitPageModel page(EnglishUnits());
  // 61 and a pair fill the 63 units exactly. Cutting one unit too early would split the pair, and
  // the text read back would differ.
  const std::string name = std::string(61, 'n') + emoji;
  ASSERT_EQ(CheckAddUnit(name, "x", "2", &page.Work()).key, nullptr);
  ASSERT_TRUE(page.Add(name, "x" + emoji, 2));
  EXPECT_EQ(UnitText(page.Work().slots[6].name), name);
  EXPECT_EQ(UnitText(page.Work().slots[6].symbol), "x" + emoji);
}

TEST(UnitPage, DeleteKeepsTheCurrentUnit) {
  UnitTableData t = EnglishUnits();
  UnitPageModel page(t);
  ASSERT_TRUE(page.Add("Foot", "ft", 3.2808));   // slot 6
  ASSERT_TRUE(page.Add("Yard", "yd", 1.0936));   // slot 7
  ASSERT_TRUE(page.SetCurrent(7));
  EXPECT_FALSE(page.CanDelete(3));  // a system unit
  EXPECT_FALSE(page.CanDelete(8));  // an empty row
  EXPECT_FALSE(page.Delete(3));
  // Rows after a deleted one move up, so Yard goes from slot 7 to 6 and the current index must
  // follow it.
  ASSERT_TRUE(page.Delete(6));     // before the current one
  EXPECT_EQ(page.Current(), 6);
  EXPECT_EQ(UnitText(page.Work().slots[6].name), "Yard");
  EXPECT_EQ(page.Work().slots[7].used, 0);
  ASSERT_TRUE(page.Delete(6));     // the current one: pixels
  EXPECT_EQ(page.Current(), 0);
  EXPECT_EQ(page.Rows(), 6);
  // Added then deleted before apply: the table never sees it.
  EXPECT_FALSE(page.ApplyTo(t));
}

TEST(UnitPage, TwelveUnitsAreTheMost) {
  UnitPageModel page(EnglishUnits());
  // Six system units are there already, so slots 6 to 11 take six more. Names and symbols carry
  // the index to avoid duplicates.
  for (int i = 6; i < kUnitSlotCount; ++i) ASSERT_TRUE(page.Add("u" + std::to_string(i), "s" + std::to_string(i), i));
  EXPECT_FALSE(page.Add("more", "mo", 2));
  EXPECT_EQ(page.Rows(), 12);
}

TEST(UnitPage, ApplySendsTheUnitCodeOnlyForAChange) {
  UnitTable = EnglishUnits();
  CodeRecorder codes;
  {
    UnitPageModel page(UnitTable);
    if (page.ApplyTo(UnitTable)) AnnounceUnitTableChange();
    EXPECT_TRUE(g_codes.empty());
  }
  {
    UnitPageModel page(UnitTable);
    ASSERT_TRUE(page.SetCurrent(2));
    if (page.ApplyTo(UnitTable)) AnnounceUnitTableChange();
    EXPECT_EQ(g_codes, (std::vector<int32_t>{kLayerCodeUnitTable}));
    EXPECT_EQ(UnitTable.current, 2);
  }
  g_codes.clear();
  // An announcement made while suspended is dropped, not kept for later: the list is still empty
  // after the suspension ends. The flag outlives the test, so it has to be lifted again.
  SuspendLayerNotifications(true);
  AnnounceUnitTableChange();
  SuspendLayerNotifications(false);
  EXPECT_TRUE(g_codes.empty());
}

TEST(AnglePage, SendsNineteenThenTwentyOne) {
  // Known start values, so that the first call below changes nothing and must stay silent.
  UnitTable.angleUnit = kAngleDegrees;
  LayerDefaults.showAllAngle = 0;
  CodeRecorder codes;
  ApplyAngleOptions(kAngleDegrees, false);
  EXPECT_TRUE(g_codes.empty());
  ApplyAngleOptions(kAngleRadians, true);
  EXPECT_EQ(g_codes, (std::vector<int32_t>{19, 21}));
  EXPECT_EQ(UnitTable.angleUnit, kAngleRadians);
  EXPECT_EQ(LayerDefaults.showAllAngle, 1);
  g_codes.clear();
  // Showing all angles is already on, so only the angle unit changes and 21 is not sent.
  ApplyAngleOptions(kAnglePiMultiples, true);
  EXPECT_EQ(g_codes, (std::vector<int32_t>{19}));
}

}  // namespace
