// The panes' rules without windows: command enabling by row, what each list
// does for a notification, the sheet's columns, names and stored values.
#include "app/measure/engine/pane_rules.h"

#include <gtest/gtest.h>

#include "app/layers/engine/layer_defaults.h"
#include "app/layers/engine/layer_events.h"
#include "app/layers/engine/point_rect_shapes.h"
#include "app/layers/layer_test_support.h"
#include "platform/registry/registry.h"
#include "platform/win/utf16.h"

namespace {

TEST(LayerPaneRules, ButtonsFollowTheSelectedRow) {
  // Three layers, layer 1 (row 2) current.
  struct Case {
    const char* what;
    bool document;
    // Row 0 is the image, so layer n sits in row n + 1. currentIndex counts layers from 0, with -1
    // for none. The fourth case shows both at once: currentIndex 1 is row 2, and that row refuses
    // removal.
    int32_t selectedCount, selectedRow, currentIndex;
    // Expected states in the order in which the loop asks for the five commands.
    bool add, remove, rename, show, current;
  } cases[] = {
      {"no image", false, 0, -1, -1, false, false, false, false, false},
      {"nothing selected", true, 0, -1, 1, true, false, false, false, false},
      {"the image row", true, 1, 0, 1, true, false, false, false, true},
      {"the current layer's row", true, 1, 2, 1, true, false, true, false, true},
      {"another layer", true, 1, 3, 1, true, true, true, true, true},
      {"two rows", true, 2, 1, 1, true, false, false, false, false},
      {"no current layer: row 0 counts as current", true, 1, 1, -1, true, true, true, true, true},
      {"a row past the layers", true, 1, 4, 1, true, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The layer count is fixed at 3, so rows 0 to 3 exist and row 4 is past the end. With
    // currentIndex -1 the current row works out as -1 + 1 = 0, which is why row 1 may then be
    // removed.
    const LayerPaneFacts f{c.document, 3, c.selectedCount, c.selectedRow, c.currentIndex};
    EXPECT_EQ(LayerPaneCommandEnabled(kCmdPaneNewLayer, f), c.add);
    EXPECT_EQ(LayerPaneCommandEnabled(kCmdPaneRemoveLayer, f), c.remove);
    EXPECT_EQ(LayerPaneCommandEnabled(kCmdPaneRenameLayer, f), c.rename);
    EXPECT_EQ(LayerPaneCommandEnabled(kCmdPaneShowLayer, f), c.show);
    EXPECT_EQ(LayerPaneCommandEnabled(kCmdPaneCurrentLayer, f), c.current);
  }
  // The facts claim that row 1 is selected although the layer count is 0. A stale selection like
  // this must not enable removal.
  EXPECT_FALSE(LayerPaneCommandEnabled(kCmdPaneRemoveLayer, LayerPaneFacts{true, 0, 1, 1, -1}))
      << "a document without layers has nothing to remove";
}

TEST(LayerPaneRules, ContextMenuFollowsTheRowClicked) {
  struct Case {
    const char* what;
    // The row under the mouse, with -1 for a click below the rows. It takes the place of the
    // selected row and selected count that the buttons go by.
    int32_t row;
    bool add, remove, current, show, rename;
  } cases[] = {
      {"below every row", -1, true, false, false, false, false},
      {"the image", 0, true, false, true, false, false},
      {"the current layer", 1, true, false, true, true, true},
      {"another layer", 2, true, true, true, true, true},
      {"past the layers", 3, true, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Two layers with layer 0 current, so row 1 is the current layer and row 3 is the first row
    // past the end. The current layer can be hidden or renamed but not removed.
    const LayerMenuFacts f{true, 2, c.row, 0};
    EXPECT_EQ(LayerMenuItemEnabled(kCmdLayerNew, f), c.add);
    EXPECT_EQ(LayerMenuItemEnabled(kCmdLayerRemove, f), c.remove);
    EXPECT_EQ(LayerMenuItemEnabled(kCmdLayerCurrent, f), c.current);
    EXPECT_EQ(LayerMenuItemEnabled(kCmdLayerShowHide, f), c.show);
    EXPECT_EQ(LayerMenuItemEnabled(kCmdLayerRename, f), c.rename);
  }
}

TEST(LayerPaneRules, LayerMenuOfTheImage) {
  ResetLayerLibrary();
  LayerDocument empty(0x10);
  auto withLayer = MakeTestDocument();
  auto withoutCurrent = MakeTestDocument();
  // The layer stays in the document but is no longer current. This separates commands that need
  // just some layer from renaming, which needs a current one.
  withoutCurrent->SetCurrentLayer(-1);
  struct Case {
    const char* what;
    const LayerDocument* d;
    bool add, others, rename;
  } cases[] = {
      {"no image", nullptr, false, false, false},
      {"no layer", &empty, true, false, false},
      {"a current layer", withLayer.get(), true, true, true},
      {"no current layer", withoutCurrent.get(), true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(LayerMenuCommandEnabled(kCmdLayerNew, c.d), c.add);
    // These three share one expectation: a document with a layer enables them, whether or not that
    // layer is current.
    for (int command : {kCmdLayerRemove, kCmdLayerCurrent, kCmdLayerManage})
      EXPECT_EQ(LayerMenuCommandEnabled(command, c.d), c.others) << command;
    EXPECT_EQ(LayerMenuCommandEnabled(kCmdLayerRename, c.d), c.rename);
  }
}

TEST(PaneNotifications, EachListActsOnItsCodes) {
  using L = LayerListAction;
  using S = SheetAction;
  struct Case {
    int32_t code;
    // The Active fields are the answers when the second argument is true, the Other fields when it
    // is false. Code 10, for example, appends sheet rows for true and does nothing for false,
    // while codes 16 to 20 redraw the sheet in both cases and so must not be filtered by document.
    L listActive, listOther;
    S sheetActive, sheetOther;
  } cases[] = {
      {0, L::kRebuild, L::kRebuild, S::kRebuild, S::kRebuild},
      {1, L::kNone, L::kNone, S::kNone, S::kNone},
      {2, L::kRebuild, L::kRebuild, S::kRebuild, S::kRebuild},
      {3, L::kNone, L::kNone, S::kRedrawAll, S::kNone},
      {5, L::kAppendRow, L::kNone, S::kNone, S::kNone},
      {6, L::kDeleteRow, L::kNone, S::kNone, S::kNone},
      {7, L::kRedrawAll, L::kNone, S::kNone, S::kNone},
      {8, L::kRedrawAll, L::kNone, S::kRebuild, S::kRebuild},
      {9, L::kNone, L::kNone, S::kRedrawAll, S::kNone},
      {10, L::kNone, L::kNone, S::kAppendRows, S::kNone},
      {11, L::kNone, L::kNone, S::kRemoveRows, S::kNone},
      {12, L::kNone, L::kNone, S::kRedrawRows, S::kNone},
      {13, L::kNone, L::kNone, S::kNone, S::kNone},
      {14, L::kNone, L::kNone, S::kSyncSelection, S::kNone},
      {15, L::kNone, L::kNone, S::kNone, S::kNone},
      {16, L::kNone, L::kNone, S::kRedrawAll, S::kRedrawAll},
      {17, L::kNone, L::kNone, S::kRedrawAll, S::kRedrawAll},
      {18, L::kNone, L::kNone, S::kRedrawAll, S::kRedrawAll},
      {19, L::kNone, L::kNone, S::kRedrawAll, S::kRedrawAll},
      {20, L::kNone, L::kNone, S::kRedrawAll, S::kRedrawAll},
      {21, L::kNone, L::kNone, S::kNone, S::kNone},
      {23, L::kNone, L::kNone, S::kRedrawAll, S::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(LayerListActionFor(c.code, true), c.listActive);
    EXPECT_EQ(LayerListActionFor(c.code, false), c.listOther);
    EXPECT_EQ(SheetActionFor(c.code, true), c.sheetActive);
    EXPECT_EQ(SheetActionFor(c.code, false), c.sheetOther);
  }
}

TEST(PaneNotifications, UnitAndOptionChangesReachThePanes) {
  // The unit table, the current unit, the angle unit and the general
  // options concern no document; the panes hear them all the same.
  ResetLayerLibrary();
  std::vector<int32_t> heard;
  LayerPaneReceivers panes;
  panes.sheet = [&](LayerDocument* d, int32_t code, void*) {
    EXPECT_EQ(d, nullptr);
    heard.push_back(code);
  };
  SetLayerPaneReceivers(panes);
  NotificationRecorder app;
  // A unit change arrives as code 18 with a null document, so a receiver must not use the document
  // pointer without a check.
  ASSERT_TRUE(SetCurrentUnit(3));
  EXPECT_EQ(heard, std::vector<int32_t>{18});
  EXPECT_EQ(app.Codes(), std::vector<int32_t>{18}) << "the application still hears it";
  // A change made while suspended is dropped, not queued: SetCurrentUnit(1) succeeds, and after
  // notifications resume the count is still 1.
  SuspendLayerNotifications(true);
  ASSERT_TRUE(SetCurrentUnit(1));
  SuspendLayerNotifications(false);
  EXPECT_EQ(heard.size(), 1u) << "nothing while suspended";
  ResetLayerLibrary();
}

TEST(PaneRows, SheetHotRowIsTheLastSelectedShapeOfTheCurrentLayer) {
  ResetLayerLibrary();
  auto d = MakeTestDocument();
  Shape* a = d->currentLayer->AddShape(std::make_unique<PointShape>(POINT{5, 5}));
  Shape* b = d->currentLayer->AddShape(std::make_unique<PointShape>(POINT{50, 50}));
  CLayer* other = d->AddLayer(u"other");
  Shape* elsewhere = other->AddShape(std::make_unique<PointShape>(POINT{9, 9}));
  // Pins the layer that holds a and b, so the rows below do not depend on what AddLayer does to
  // the current layer.
  d->SetCurrentLayer(0);
  EXPECT_EQ(SelectedShapeRow(nullptr), -1);
  // Handles are switched on while the selection is still empty, so the -1 that follows comes from
  // the empty selection and not from hidden handles.
  d->selection->handlesShown = 1;
  EXPECT_EQ(SelectedShapeRow(d.get()), -1) << "nothing selected";
  // The last entry counts. Here that is a, the first shape of the layer, hence row 0; taking the
  // first entry would give b and row 1.
  d->selection->selected = {b, a};
  EXPECT_EQ(SelectedShapeRow(d.get()), 0) << "the most recently selected";
  d->selection->handlesShown = 0;
  EXPECT_EQ(SelectedShapeRow(d.get()), -1) << "handles hidden";
  d->selection->handlesShown = 1;
  // The last entry lies on another layer. The answer is -1, without falling back to a, which is
  // selected too and does have a row.
  d->selection->selected = {a, elsewhere};
  EXPECT_EQ(SelectedShapeRow(d.get()), -1) << "a shape of another layer has no row";
  d->selection->selected.clear();
  ResetLayerLibrary();
}

TEST(SheetColumns, ShownColumnsInOrderWithBoundedWidths) {
  LayerDefaultsData t = BuiltInLayerDefaults(96);
  // Order 0, 1, 5, 2, 3, 4, 6..11 with 3 and 9..11 hidden.
  const int32_t order[12] = {0, 1, 5, 2, 3, 4, 6, 7, 8, 9, 10, 11};
  // Visibility goes by position in the order, not by column type. The 0 at position 4 hides type
  // 3, because columnOrder[4] is 3; type 4 stands at position 5 and stays shown.
  const int32_t shown[12] = {1, 1, 1, 1, 0, 1, 1, 1, 1, 0, 0, 0};
  std::copy(order, order + 12, t.columnOrder);
  std::copy(shown, shown + 12, t.columnVisible);
  // Widths, unlike visibility, go by column type. Type 5 is the third shown column and type 2 the
  // fourth, so these two values turn up at c[2] and c[3], raised to 4 and cut to 1024.
  t.columnWidth[5] = 2;
  t.columnWidth[2] = 5000;
  const std::vector<SheetColumn> c = ShownSheetColumns(t);
  std::vector<int32_t> types;
  for (const SheetColumn& s : c) types.push_back(s.type);
  EXPECT_EQ(types, (std::vector<int32_t>{0, 1, 5, 2, 4, 6, 7, 8}));
  EXPECT_EQ(c[2].width, 4) << "narrower than 4 is shown 4 wide";
  EXPECT_EQ(c[3].width, 1024);
  EXPECT_TRUE(c[0].leftAligned);
  for (size_t i = 1; i < c.size(); ++i) EXPECT_FALSE(c[i].leftAligned) << i;

  // Only the two fixed columns shown.
  for (int i = 2; i < 12; ++i) t.columnVisible[i] = 0;
  EXPECT_EQ(ShownSheetColumns(t).size(), 2u);
  // A type outside the table is never a column.
  t.columnVisible[2] = 1;
  // Position 2 is visible but holds type 12, while the valid types are 0 to 11. The entry is
  // skipped, so the count stays at two.
  t.columnOrder[2] = 12;
  EXPECT_EQ(ShownSheetColumns(t).size(), 2u);
}

TEST(SheetColumns, WidthsGoBackToTheirTypes) {
  LayerDefaultsData t = BuiltInLayerDefaults(96);
  const int32_t order[12] = {0, 1, 11, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  std::copy(order, order + 12, t.columnOrder);
  // Leaves positions 0 to 2 shown, which hold types 0, 1 and 11.
  for (int i = 3; i < 12; ++i) t.columnVisible[i] = 0;
  // The widths come in display order and are mapped back through columnOrder: 33 is the third
  // value, position 2 holds type 11, so it lands in columnWidth[11] and not in columnWidth[2].
  StoreSheetColumnWidths(t, {70, 140, 33});
  EXPECT_EQ(t.columnWidth[0], 70);
  EXPECT_EQ(t.columnWidth[1], 140);
  EXPECT_EQ(t.columnWidth[11], 33) << "the third shown column is type 11";
  EXPECT_EQ(t.columnWidth[2], 128) << "hidden columns keep their widths";
}

TEST(NameRules, CutNamesKeepEveryCharacterWhole) {
  const std::u16string pair = u"\U0001F52C";  // two units
  struct Case {
    std::u16string in;
    // Length in UTF-16 units, not characters. With a limit of 62, 61 letters plus a pair make 63
    // units; a plain cut would keep half of the pair, so the whole pair goes and 61 remain. With
    // 60 letters the pair ends exactly at 62 and stays.
    size_t expected;
  } cases[] = {
      {std::u16string(62, u'a'), 62},
      {std::u16string(63, u'a'), 62},
      {std::u16string(61, u'a') + pair, 61},
      {std::u16string(60, u'a') + pair, 62},
      {std::u16string(61, u'a') + pair + u"b", 61},
      {u"", 0},
  };
  for (const Case& c : cases) {
    const std::u16string out = CutName(c.in, kNameDialogMax);
    EXPECT_EQ(out.size(), c.expected);
    EXPECT_EQ(out, c.in.substr(0, c.expected));
    // back() on an empty string is undefined, and one of the cases is empty.
    if (!out.empty()) {
      EXPECT_FALSE(out.back() >= 0xD800 && out.back() <= 0xDBFF) << "a lone high surrogate";
    }
  }
}

TEST(NameRules, TakenNamesAreAskedAbout) {
  ResetLayerLibrary();
  auto d = MakeTestDocument();  // one layer "L"
  // The image's name as the library knows it.
  const std::u16string image = WideFromUtf8(GetBackgroundLayerName());
  // An empty image name would make the first and fourth cases contradict each other, so the test
  // stops here.
  ASSERT_FALSE(image.empty());
  struct Case {
    std::u16string name;
    NameVerdict verdict;
  } cases[] = {
      {u"", NameVerdict::kTake}, {u"New", NameVerdict::kTake},        {u"L", NameVerdict::kAsk},
      {image, NameVerdict::kAsk}, {image + u"x", NameVerdict::kTake}, {u"L ", NameVerdict::kTake},
  };
  // Only an exact match asks: "L " with a trailing space and the image's name with an added x are
  // taken as they are, and so is the empty name.
  for (const Case& c : cases) EXPECT_EQ(CheckLayerName(*d, c.name), c.verdict);
  ResetLayerLibrary();
}

// Gives each test a registry key of its own and deletes it afterwards, so a value left by one test
// cannot reach the next.
class PaneValues : public ::testing::Test {
 protected:
  void SetUp() override {
    // Static because the fixture object is built anew for each test; the counter has to outlive it
    // to keep the paths different.
    static int n = 0;
    path = "SOFTWARE\\Test\\Panes" + std::to_string(++n) + "\\layerdll";
    key = reg::Key::Create(path);
    ASSERT_TRUE(key);
  }
  void TearDown() override {
    // Lets go of the key object before its tree is deleted.
    key.reset();
    reg::Key::DeleteTree(path);
  }
  std::string path;
  std::unique_ptr<reg::Key> key;
};

TEST_F(PaneValues, PropertyPanePercentIsHeldToItsRange) {
  EXPECT_EQ(ReadPropertyPanePercent(*key), 50) << "missing";
  key->SetString("PropertyDlg.Percent", "30");
  // A string is not parsed as a number: the answer is the default 50, not 30.
  EXPECT_EQ(ReadPropertyPanePercent(*key), 50) << "of another type";
  key->DeleteValue("PropertyDlg.Percent");
  // The length is passed explicitly because the data contains zero bytes. Read as a little-endian
  // DWORD these bytes would give 30, so 50 proves that the stored type is checked and not just the
  // size.
  key->SetBinary("PropertyDlg.Percent", "\x1e\0\0\0", 4);
  EXPECT_EQ(ReadPropertyPanePercent(*key), 50) << "binary of a DWORD's size";
  key->DeleteValue("PropertyDlg.Percent");
  const struct {
    uint32_t stored;
    int32_t read;
  } cases[] = {{0, 10}, {9, 10}, {10, 10}, {42, 42}, {90, 90}, {91, 90}, {0xFFFFFFFFu, 90}, {0x80000000u, 90}};
  for (const auto& c : cases) {
    // The stored value is compared as unsigned. 0x80000000 therefore reads as 90; taken as a
    // signed number it would be negative and come out as 10.
    key->SetDword("PropertyDlg.Percent", c.stored);
    EXPECT_EQ(ReadPropertyPanePercent(*key), c.read) << c.stored;
  }
}

TEST_F(PaneValues, LayerListWidthsAreWritten) {
  const int32_t widths[3] = {58, 70, 200};
  // Entry i goes to the value whose name ends in i, as a DWORD and without scaling or limits.
  ASSERT_TRUE(SaveLayerListColumnWidths(*key, widths));
  EXPECT_EQ(key->GetDword("layerdlg_width0"), 58u);
  EXPECT_EQ(key->GetDword("layerdlg_width1"), 70u);
  EXPECT_EQ(key->GetDword("layerdlg_width2"), 200u);
}

}  // namespace
