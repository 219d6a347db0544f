/*
 * Drives the option sheet and its pages as a user would and checks what reaches the global
 * LayerDefaults and UnitTable, the profile and the layer event callback. A test typically opens
 * the sheet at one page, changes controls there, calls ApplyPages and compares the settings and
 * the codes gathered in g_codes. The fixture resets the units, the layer defaults and the codes
 * before each test, because they are globals shared by the whole program. Starting values that
 * differ from these have to be set before the sheet opens.
 */
#include "app/measure/ui/option_sheet.h"

#include <gtest/gtest.h>
#include <wx/bookctrl.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/listctrl.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <chrono>

#include "app/layers/engine/layer_notify.h"
#include "app/layers/engine/layer_settings.h"
#include "app/measure/engine/option_rules.h"
#include "app/measure/ui/measure_ui.h"
#include "app/services/app_profile.h"
#include "measure_test_support.h"
#include "platform/ui/message_box.h"
#include "support/gui_support.h"
#include "support/test_env.h"

namespace {

using cxtest::PumpEvents;

std::vector<int32_t> g_codes;
intptr_t Record(int32_t code, WindowHandle, void*) {
  g_codes.push_back(code);
  return 0;
}

// SetSelection alone sends no event in wxWidgets, so the choice event is built and sent by hand;
// without it the page's handler would not run.
void Choose(wxChoice* choice, int index) {
  choice->SetSelection(index);
  wxCommandEvent e(wxEVT_CHOICE, choice->GetId());
  e.SetEventObject(choice);
  choice->ProcessWindowEvent(e);
}

// SetValue is silent as well. The event carries the new state in its int, which is where
// wxCommandEvent::IsChecked looks.
void Tick(wxCheckBox* box, bool value) {
  box->SetValue(value);
  wxCommandEvent e(wxEVT_CHECKBOX, box->GetId());
  e.SetEventObject(box);
  e.SetInt(value);
  box->ProcessWindowEvent(e);
}

class SheetFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    measuretest::UseMicroscopyUnits();
    LayerDefaults = BuiltInLayerDefaults();
    g_codes.clear();
    SetLayerEventCallback(&Record);
  }
  void TearDown() override {
    // The callback goes first, so that events still waiting in the queue cannot add codes while
    // they are pumped.
    SetLayerEventCallback(nullptr);
    PumpEvents();
  }
  // The sheet, shown without a modal loop.
  std::unique_ptr<CDefOptionSheet> Open(int page) {
    // The caller owns the sheet; held in a local of the test body, it is destroyed before TearDown
    // runs.
    auto sheet = std::make_unique<CDefOptionSheet>(nullptr, page);
    sheet->Show();
    PumpEvents();
    return sheet;
  }
};

TEST_F(SheetFixture, OpensAtThePageAskedForAndShowsEveryPage) {
  auto sheet = Open(kOptionPageSheet);
  EXPECT_EQ(sheet->GetBookCtrl()->GetSelection(), kOptionPageSheet);
  EXPECT_EQ(sheet->GetBookCtrl()->GetPageCount(), 6u);
  const char* names[] = {"measure_options_general", "measure_options_length_unit", "measure_options_angle_unit",
                         "measure_options_export", "measure_options_sheet"};
  for (int i = 0; i < 5; ++i) {
    sheet->GetBookCtrl()->SetSelection(i);
    PumpEvents();
    measuretest::Settle();
    cxtest::SaveScreenshot(sheet.get(), names[i]);
  }
  // Nothing changed: applying sends nothing.
  EXPECT_TRUE(sheet->ApplyPages());
  EXPECT_TRUE(g_codes.empty());
  EXPECT_FALSE(sheet->FindWindow(wxID_APPLY)->IsEnabled());
}

TEST_F(SheetFixture, GeneralPageDecimalsReachEveryValueAtOnce) {
  auto sheet = Open(kOptionPageGeneral);
  auto* page = dynamic_cast<CGeneralPage*>(sheet->Page(kOptionPageGeneral));
  Choose(page->Decimals(), 0);
  EXPECT_TRUE(sheet->FindWindow(wxID_APPLY)->IsEnabled());
  ASSERT_TRUE(sheet->ApplyPages());
  EXPECT_EQ(LayerDefaults.decimal, 0);
  EXPECT_EQ(g_codes, (std::vector<int32_t>{20}));
  // The colour keeps red in its lowest byte, so 0x0000ff is pure red.
  EXPECT_EQ(LayerDefaults.labelColor, 0x0000ffu);  // automatic stays red
}

TEST_F(SheetFixture, UnitPageAppliesOnceAndOnlyChanges) {
  auto sheet = Open(kOptionPageLengthUnit);
  auto* page = dynamic_cast<CUnitPage*>(sheet->Page(kOptionPageLengthUnit));
  EXPECT_EQ(page->List()->GetItemCount(), 6);
  EXPECT_FALSE(page->DeleteButton()->IsEnabled());
  page->ClickCurrent(3);
  page->AddUnit("Foot", "ft", 3.2808);
  EXPECT_EQ(page->List()->GetItemCount(), 7);
  EXPECT_EQ(page->List()->GetItemText(6, 4), "3.2808");
  EXPECT_EQ(page->List()->GetItemText(0, 4), "NA");
  ASSERT_TRUE(sheet->ApplyPages());
  // The new current unit and the added unit travel together: two changes, one code.
  EXPECT_EQ(g_codes, (std::vector<int32_t>{kLayerCodeUnitTable}));
  EXPECT_EQ(UnitTable.current, 3);
  EXPECT_EQ(UnitText(UnitTable.slots[6].name), "Foot");
  // The units outlive the program: the unit file holds them.
  const auto file = cxtest::MakeScratchDir("units") / "corvalux.unit";
  ASSERT_TRUE(WriteUnitFile(UnitTable, file));
  UnitTableData again;
  // The second table starts with the system units only, so the Foot entry found in it after
  // reading comes from the file.
  SetSystemUnits(again, nullptr, 0, nullptr);
  ASSERT_TRUE(ReadUnitFile(again, file));
  EXPECT_EQ(UnitText(again.slots[6].name), "Foot");
  EXPECT_EQ(again.slots[6].factor, 3.2808);
  EXPECT_EQ(again.current, 3);
  // Twelve units are the most.
  for (int i = 7; i < kUnitSlotCount; ++i) page->AddUnit("u" + std::to_string(i), "s" + std::to_string(i), i);
  // The table is full here: six system units, Foot in slot 6 and the loop's units in slots 7 to
  // 11. One more must bring up exactly one message.
  MessageBoxTestHook boxes;
  page->AddUnit("more", "mo", 2);
  ASSERT_EQ(boxes.Calls().size(), 1u);
  // The mask 0xF0 keeps only the icon bits of the message box style, so the buttons do not matter.
  EXPECT_EQ(boxes.Calls()[0].style & 0xF0, MB_ICONINFORMATION);
}

// The screen point of a list row at `x` in the rows' window.
wxPoint RowPoint(wxListCtrl* list, int row, int x) {
  // The row supplies the height and the caller the column: a row at y 40 that is 20 high is hit at
  // y 50, and with columns 100 and 60 wide an x of 100 + 60 / 2 = 130 is the middle of the second
  // one. The simulator needs screen coordinates, hence the conversion.
  wxRect r;
  list->GetItemRect(row, r, wxLIST_RECT_BOUNDS);
  return list->ClientToScreen(wxPoint(x, r.y + r.height / 2));
}

TEST_F(SheetFixture, ClicksOnTheCheckBoxesOfTheLists) {
  auto sheet = Open(kOptionPageLengthUnit);
  sheet->SetPosition(wxPoint(0, 0));
  auto* units = dynamic_cast<CUnitPage*>(sheet->Page(kOptionPageLengthUnit));
  wxListCtrl* l = units->List();
  PumpEvents();
  wxUIActionSimulator sim;
  // A click in the name column only selects the row.
  sim.MouseMove(RowPoint(l, 3, 20));
  PumpEvents();
  sim.MouseClick();
  // The selection shows whether simulated clicks arrive at all. If none does within a second the
  // test is skipped, since a failure would say nothing about the lists.
  if (!cxtest::PumpUntil([&] { return l->GetItemState(3, wxLIST_STATE_SELECTED) != 0; },
                         std::chrono::milliseconds(1000)))
    GTEST_SKIP() << "the display does not deliver simulated clicks";
  EXPECT_EQ(units->Model().Current(), 0);
  // A condition that is never true makes this a plain wait with events running. Without the gap,
  // two clicks close together could count as a double click.
  cxtest::PumpUntil([] { return false; }, std::chrono::milliseconds(500));
  // A click in the current-unit column makes the row current.
  sim.MouseMove(RowPoint(l, 2, l->GetColumnWidth(0) + l->GetColumnWidth(1) / 2));
  PumpEvents();
  sim.MouseClick();
  ASSERT_TRUE(cxtest::PumpUntil([&] { return units->Model().Current() == 2; }));
  EXPECT_TRUE(units->Modified());

  sheet->GetBookCtrl()->SetSelection(kOptionPageSheet);
  auto* columns = dynamic_cast<CMeasureListPage*>(sheet->Page(kOptionPageSheet));
  l = columns->List();
  cxtest::PumpUntil([] { return false; }, std::chrono::milliseconds(500));
  const int box = 8;  // inside the check box at the row's left end
  sim.MouseMove(RowPoint(l, 5, box));
  PumpEvents();
  sim.MouseClick();
  ASSERT_TRUE(cxtest::PumpUntil([&] { return !columns->Choice().ShownAt(5); }));
  cxtest::PumpUntil([] { return false; }, std::chrono::milliseconds(500));
  sim.MouseMove(RowPoint(l, 0, box));
  PumpEvents();
  sim.MouseClick();
  // The click should change nothing, so there is no state to wait for; the fixed time lets an
  // unwanted toggle show itself before the check.
  cxtest::PumpUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_TRUE(columns->Choice().ShownAt(0));  // the index column stays
}

TEST_F(SheetFixture, AddUnitDialogChecksWhileTypingAndOnOk) {
  CAddunitDlg dlg(nullptr, UnitTable);
  dlg.Show();
  dlg.NameEdit()->SetValue("Foot");
  dlg.SymbolEdit()->SetValue("ft");
  // Each text is judged as it is entered. 1e40 fits a double, so refusing it takes an upper limit
  // and not just a failed conversion; 2a starts with a valid number but has text left over.
  const struct {
    const char* scale;
    bool ok;
  } scales[] = {{"1e40", false}, {"0", false}, {"-5", false}, {"2a", false}, {"", false}, {"3.2808", true}};
  {
    MessageBoxTestHook boxes;
    for (const auto& c : scales) {
      dlg.ScaleEdit()->SetValue(c.scale);
      EXPECT_EQ(dlg.OkButton()->IsEnabled(), c.ok) << c.scale;
    }
    EXPECT_TRUE(boxes.Calls().empty());  // no message while typing
  }
  PumpEvents();
  measuretest::Settle();
  cxtest::SaveScreenshot(&dlg, "measure_add_unit_dialog");
  {
    MessageBoxTestHook boxes;
    // The button stays enabled because a duplicate symbol is only caught by Accept. There " CM "
    // loses its spaces and matches the existing cm regardless of case.
    dlg.SymbolEdit()->SetValue(" CM ");
    EXPECT_TRUE(dlg.OkButton()->IsEnabled());
    EXPECT_FALSE(dlg.Accept());
    ASSERT_EQ(boxes.Calls().size(), 1u);
    EXPECT_EQ(boxes.Calls()[0].text, "A unit with this symbol exists already.");
    EXPECT_EQ(dlg.SymbolEdit()->GetValue(), "CM");  // trimmed back into the field
  }
  // A refused Accept leaves the dialog usable, so a corrected symbol is enough to go on.
  dlg.SymbolEdit()->SetValue("ft");
  EXPECT_TRUE(dlg.Accept());
  EXPECT_EQ(dlg.Result().scale, 3.2808);
}

TEST_F(SheetFixture, AnglePageSendsItsTwoCodesInOrder) {
  // Starting from degrees and 0 makes both controls below real changes, so both codes are due.
  UnitTable.angleUnit = kAngleDegrees;
  LayerDefaults.showAllAngle = 0;
  auto sheet = Open(kOptionPageAngleUnit);
  auto* page = dynamic_cast<CAunitPage*>(sheet->Page(kOptionPageAngleUnit));
  Choose(page->Unit(), kAngleRadians);
  Tick(page->AllUnits(), true);
  ASSERT_TRUE(sheet->ApplyPages());
  // Comparing whole vectors checks the order too: 21 before 19 would fail.
  EXPECT_EQ(g_codes, (std::vector<int32_t>{19, 21}));
}

TEST_F(SheetFixture, ExportPageReadsClampedAndWrites) {
  const AppProfile profile("Nambrix\\SheetTest", "SheetTest");
  // The profile and its values must be in place before Open, as the page is expected to show them
  // already clamped.
  SetMeasureProfileForTests(profile);
  profile.WriteInt("ExportOptions", "fontsize", 100);
  profile.WriteInt("ExportOptions", "fontweight", 5);
  auto sheet = Open(kOptionPageExport);
  auto* page = dynamic_cast<CExportPage*>(sheet->Page(kOptionPageExport));
  EXPECT_EQ(page->FontSize()->GetValue(), 72);
  EXPECT_EQ(page->Weight()->GetSelection(), 2);
  Choose(page->Weight(), 0);
  ASSERT_TRUE(sheet->ApplyPages());
  // Only the weight was changed by hand, but the font size is written as well, so the stored 100
  // becomes 72. The fallback of -1 tells a missing key from a stored value.
  EXPECT_EQ(profile.GetInt("ExportOptions", "fontweight", -1), 0);
  EXPECT_EQ(profile.GetInt("ExportOptions", "fontsize", -1), 72);
  EXPECT_EQ(profile.GetInt("ExportOptions", "ShowDlg", -1), 1);
}

TEST_F(SheetFixture, SheetPageKeepsTheFixedColumns) {
  // Positions 0 and 1 stay visible; every later column starts hidden, so a single toggle shows it.
  for (int p = 2; p < 12; ++p) LayerDefaults.columnVisible[p] = 0;
  auto sheet = Open(kOptionPageSheet);
  auto* page = dynamic_cast<CMeasureListPage*>(sheet->Page(kOptionPageSheet));
  EXPECT_EQ(page->List()->GetItemCount(), 12);
  // Position 2 is the first that can move, and only down, because the columns above it are fixed.
  page->SelectPosition(2);
  EXPECT_FALSE(page->UpButton()->IsEnabled());
  EXPECT_TRUE(page->DownButton()->IsEnabled());
  page->SelectPosition(11);
  EXPECT_FALSE(page->DownButton()->IsEnabled());
  page->SelectPosition(1);
  EXPECT_FALSE(page->UpButton()->IsEnabled());
  EXPECT_FALSE(page->DownButton()->IsEnabled());
  page->Toggle(0);  // refused
  EXPECT_TRUE(page->Choice().ShownAt(0));
  page->SelectPosition(5);
  // Moves the selected column 5 to position 4 together with its cleared box, so the toggle at 4
  // turns that same column on.
  page->OnUp();
  page->Toggle(4);
  ASSERT_TRUE(sheet->ApplyPages());
  EXPECT_EQ(LayerDefaults.columnOrder[4], 5);
  EXPECT_EQ(LayerDefaults.columnVisible[4], 1);
  EXPECT_EQ(LayerDefaults.columnOrder[0], 0);
}

TEST_F(SheetFixture, PagesNeverShownAreNotApplied) {
  auto sheet = Open(kOptionPageGeneral);
  auto* angle = dynamic_cast<CAunitPage*>(sheet->Page(kOptionPageAngleUnit));
  Choose(angle->Unit(), kAngleRadians);  // changed but never shown
  // Set after the choice, so that radians could only get here through ApplyPages.
  UnitTable.angleUnit = kAngleDegrees;
  ASSERT_TRUE(sheet->ApplyPages());
  EXPECT_EQ(UnitTable.angleUnit, kAngleDegrees);
}

}  // namespace
