/*
 * Checks the options page that edits the default styles of new shapes. The fixture opens the real
 * option sheet, changes rows of the property grid as a user would, and compares the global
 * LayerDefaults before and after Apply. The page works on its own values: edits and the return to
 * defaults stay in the grid until ApplyPages stores them, and closing the sheet drops them. Since
 * LayerDefaults is global, it is set to the built-in values around each test.
 */
#include "app/measure/ui/default_properties_page.h"

#include <gtest/gtest.h>
#include <wx/bookctrl.h>
#include <wx/propgrid/advprops.h>
#include <wx/propgrid/propgrid.h>

#include <cstring>
#include <memory>

#include "app/layers/engine/layer_settings.h"
#include "app/layers/engine/shape.h"
#include "app/measure/ui/property_grid.h"
#include "measure_test_support.h"
#include "platform/lirrak/lirrak.h"
#include "support/gui_support.h"

namespace {

using cxtest::PumpEvents;

// Positions of groups in the grid, as passed to page->Item together with a row number. Only the
// groups used below are named.
enum : size_t { kPoint = 0, kLine = 1, kParallel = 3, kRect = 7, kArc = 9, kScalebar = 15 };

class DefaultPage : public ::testing::Test {
 protected:
  void SetUp() override {
    measuretest::UseMicroscopyUnits();
    // Has to come before the sheet is created, since the page shows the defaults it finds then.
    LayerDefaults = BuiltInLayerDefaults();
    SetLayerTextLookup([](const char* key) { return std::string(lirrak_string(key)); });
    sheet = std::make_unique<CDefOptionSheet>(nullptr, kOptionPageDefaults);
    sheet->Show();
    PumpEvents();
    // Borrowed from the sheet, so it dangles once the sheet is reset; Reopen therefore looks the
    // page up again.
    page = dynamic_cast<CPropPage*>(sheet->Page(kOptionPageDefaults));
    ASSERT_NE(page, nullptr);
  }
  void TearDown() override {
    // The sheet goes first, while the defaults and the text lookup it was built with are still
    // set.
    sheet.reset();
    PumpEvents();
    LayerDefaults = BuiltInLayerDefaults();
    SetLayerTextLookup(nullptr);
  }
  void Edit(size_t group, size_t row, const wxVariant& value) {
    // In wxPropertyGrid this acts like an entry by the user: the value is validated and the change
    // event is sent. SetPropertyValue would skip both, and the page would not notice the edit.
    page->Grid()->ChangePropertyValue(page->Item(group, row), value);
    PumpEvents();
  }
  bool ApplyEnabled() { return sheet->FindWindow(wxID_APPLY)->IsEnabled(); }
  // A new sheet over the current defaults (the old one cancelled).
  void Reopen() {
    sheet.reset();
    PumpEvents();
    sheet = std::make_unique<CDefOptionSheet>(nullptr, kOptionPageDefaults);
    sheet->Show();
    PumpEvents();
    page = dynamic_cast<CPropPage*>(sheet->Page(kOptionPageDefaults));
    ASSERT_NE(page, nullptr);
  }

  std::unique_ptr<CDefOptionSheet> sheet;
  CPropPage* page = nullptr;
};

TEST_F(DefaultPage, IsTheSixthPageAndShowsTheStoredStyles) {
  EXPECT_EQ(sheet->GetBookCtrl()->GetPageCount(), 6u);
  EXPECT_EQ(sheet->GetBookCtrl()->GetSelection(), int(kOptionPageDefaults));
  EXPECT_EQ(page->Item(kLine, 1)->GetValue().GetLong(), LayerDefaults.line.logpen.lopnWidth.x);
  EXPECT_EQ(page->Item(kPoint, 1)->GetValue().GetLong(), LayerDefaults.pointLen);
  // Asking for a group past the last one gives null, not an error.
  EXPECT_EQ(page->Item(18, 0), nullptr);
  EXPECT_FALSE(ApplyEnabled());
  measuretest::Settle();
  cxtest::SaveScreenshot(sheet.get(), "measure_options_default_properties");
}

// Every whole-number row has spin buttons over its range: point size 2..16,
// line widths 0..8, the scale bar's width 2..16 and font size 4..128.
TEST_F(DefaultPage, IntegerRowsHaveSpinButtonsOverTheirRanges) {
  struct Case {
    size_t group, row;
    long min, max;
  } cases[] = {{kPoint, 1, 2, 16}, {kLine, 1, 0, 8}, {kParallel, 5, 0, 8}, {kScalebar, 0, 2, 16}, {kScalebar, 2, 4, 128}};
  for (const Case& c : cases) {
    wxPGProperty* item = page->Item(c.group, c.row);
    ASSERT_NE(item, nullptr) << c.group << "/" << c.row;
    EXPECT_EQ(item->GetEditorClass(), GridSpinEditorClass()) << c.group << "/" << c.row;
    EXPECT_EQ(item->GetAttribute(wxPG_ATTR_MIN).GetLong(), c.min) << c.group << "/" << c.row;
    EXPECT_EQ(item->GetAttribute(wxPG_ATTR_MAX).GetLong(), c.max) << c.group << "/" << c.row;
  }
}

// Three values lie outside their ranges and are stored at the nearest limit: 12 becomes 8, 1
// becomes 2 and 200 becomes 128. The 6 is within 0 to 8 and stays.
TEST_F(DefaultPage, TypedValuesAreStoredWithinTheirLimitsOnApply) {
  Edit(kLine, 1, wxVariant(long(12)));
  EXPECT_TRUE(ApplyEnabled()) << "any edit enables Apply";
  Edit(kPoint, 1, wxVariant(long(1)));
  Edit(kScalebar, 2, wxVariant(long(200)));
  Edit(kParallel, 5, wxVariant(long(6)));
  // None in a label row; Automatic in a colour row.
  auto* label = dynamic_cast<PropertyCombo*>(page->Item(kRect, 0));
  ASSERT_NE(label, nullptr);
  // The value of a label row is an index into its choices, and None is the last of them.
  Edit(kRect, 0, wxVariant(long(label->GetChoices().GetCount() - 1)));
  auto* colour = dynamic_cast<PropertyColour*>(page->Item(kRect, 2));
  ASSERT_NE(colour, nullptr);
  colour->Pick(0x00ff00, false);
  PumpEvents();
  EXPECT_EQ(LayerDefaults.line.logpen.lopnWidth.x, BuiltInLayerDefaults().line.logpen.lopnWidth.x)
      << "nothing before Apply";
  ASSERT_TRUE(sheet->ApplyPages());
  EXPECT_EQ(LayerDefaults.line.logpen.lopnWidth.x, 8);
  EXPECT_EQ(LayerDefaults.pointLen, 2);
  EXPECT_EQ(LayerDefaults.scalebarFontSize, 128);
  EXPECT_EQ(LayerDefaults.parallelAux.logpen.lopnWidth.x, 6);
  EXPECT_EQ(LayerDefaults.rectangle.label, kLabelNone);
  EXPECT_EQ(LayerDefaults.rectangle.logpen.lopnColor, 0x00ff00u);
  // With true as second argument the automatic colour is picked, and the green passed along is not
  // what gets stored.
  dynamic_cast<PropertyColour*>(page->Item(kRect, 2))->Pick(0x00ff00, true);
  PumpEvents();
  ASSERT_TRUE(sheet->ApplyPages());
  EXPECT_EQ(LayerDefaults.rectangle.logpen.lopnColor, 0x805000u) << "the rectangle's automatic colour";
}

TEST_F(DefaultPage, DefaultsChangeNothingUntilApplied) {
  LayerDefaults.arc.label = kLabelName;
  LayerDefaults.line.logpen.lopnWidth.x = 4;
  Reopen();
  // A copy taken after Reopen, to show that neither the page nor Cancel touches the line style.
  const LayerDefaultsData before = LayerDefaults;
  page->OnDefaults();
  EXPECT_TRUE(ApplyEnabled());
  // The grid already shows the built-in width 0 while the stored width is still 4.
  EXPECT_EQ(page->Item(kLine, 1)->GetValue().GetLong(), 0);
  sheet.reset();  // Cancel
  EXPECT_EQ(std::memcmp(&LayerDefaults.line, &before.line, sizeof before.line), 0);
  EXPECT_EQ(LayerDefaults.arc.label, kLabelName);
  // The cancelled sheet is gone, so the second half needs a new one, again starting from width 4
  // and the name label.
  Reopen();
  page->OnDefaults();
  ASSERT_TRUE(sheet->ApplyPages());
  EXPECT_EQ(LayerDefaults.line.logpen.lopnWidth.x, 0);
  EXPECT_EQ(LayerDefaults.arc.label, kLabelLength) << "the arc's first offered label type";
}

}  // namespace
