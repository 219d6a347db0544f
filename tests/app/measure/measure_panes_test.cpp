// The measurement and layer panes inside a main frame: they fill with the
// active image's layers and shapes and follow every change, their buttons
// open by row, and the layer dialogs name, choose, remove and show layers.
#include <gtest/gtest.h>
#include <wx/aui/auibar.h>
#include <wx/aui/dockart.h>
#include <wx/aui/framemanager.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/toplevel.h>

#include <chrono>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

#include "app/layers/engine/angle_shape.h"
#include "app/layers/engine/layer_document.h"
#include "app/layers/engine/layer_events.h"
#include "app/layers/engine/layer_settings.h"
#include "app/layers/engine/point_rect_shapes.h"
#include "app/layers/engine/unit_table.h"
#include "app/measure/engine/option_rules.h"
#include "app/measure/engine/pane_rules.h"
#include "app/measure/engine/unit_rules.h"
#include "app/measure/ui/layer_dialogs.h"
#include "app/measure/ui/layer_list_pane.h"
#include "app/measure/ui/measure_pane.h"
#include "app/measure/ui/measure_ui.h"
#include "app/resources/menus/frame_menus.h"
#include "app/shell/ui/main_frame.h"
#include "app/shell/ui/unit_commands.h"
#include "app/measure/ui/option_sheet.h"
#include "app/measure/ui/property_pane.h"
#include "app/controls/pane_menu.h"
#include "app/controls/theme.h"
#include "app/view/ui/scope_view.h"
#include "app/view/ui/view_commands_ui.h"
#include "app/view/ui/test_main_frame.h"
#include "measure_test_support.h"
#include "platform/lirrak/lirrak.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window_message.h"
#include "platform/win/dib.h"
#include "platform/win/utf16.h"
#include "support/atk_probe.h"
#include "support/gui_support.h"
#include "support/test_env.h"

namespace {

using namespace std::chrono_literals;

// The value ColumnType() gives for the length column; LengthColumn() searches for it, so the tests
// do not depend on the column order.
constexpr int kLengthType = 5;

// A microscopy main frame with the panes and one image window whose
// document is the active one.
class PanesFixture : public ::testing::Test {
 protected:
  // The order matters: units and layer defaults are set first, and the panes are installed before
  // the main frame loads, since loading is what creates them. The image comes last and is then
  // made the active document.
  void SetUp() override {
    measuretest::UseMicroscopyUnits();
    LayerDefaults = BuiltInLayerDefaults(96);
    SetLayerMessageHook(nullptr);
    // The library's texts as the program shows them (the image row's name).
    SetLayerTextLookup([](const char* key) { return std::string(lirrak_string(key)); });
    InstallMeasurementPanes();
    main = new CMainFrame;
    // Counts through the whole run, so each test's frame loads under a name of its own.
    static int n = 0;
    ASSERT_TRUE(cxtest::LoadTestMainFrame(main, "PanesTest" + std::to_string(++n)));
    // Loading the frame must have created the panes; the accessors below use these pointers
    // without checking them.
    ASSERT_NE(MeasurementPanePointer, nullptr);
    ASSERT_NE(LayerPanePointer, nullptr);
    main->ShowPane(kMeasureSheetPaneId);
    main->ShowPane(kLayerPaneId);
    // The image window stays clear of the panes it would cover on screen.
    frame = new wxFrame(main, wxID_ANY, "0001", wxPoint(760, 120), wxSize(320, 240));
    // Belongs to the image window, which deletes it, so view is a plain pointer that must not be
    // deleted here.
    view = new CScopeView(nullptr, kViewImage);
    ASSERT_TRUE(view->Create(frame));
    view->SetImage(CreateDib(640, 480, 24), "", -1);
    frame->Show();
    SetActiveLayerDocument(GetWindowHandle(view));
    // The document is activated through its window handle; this confirms that the handle led to
    // this view's layers.
    ASSERT_EQ(ActiveLayerDocument(), view->layers.get());
    cxtest::PumpEvents();
  }
  // The active document is dropped before the window that owns it, so the panes are not left
  // pointing at deleted layers. Destroy() works through the event loop, so each window gets its
  // own pump.
  void TearDown() override {
    SetActiveLayerDocument(0);
    // gtest calls TearDown() even after an assertion has ended SetUp() early, so either window may
    // still be null.
    if (frame) frame->Destroy();
    cxtest::PumpEvents();
    if (main) main->Destroy();
    cxtest::PumpEvents();
    // The panes go with the main frame and must clear their global pointers, or the next test
    // would find dead panes.
    EXPECT_EQ(MeasurementPanePointer, nullptr);
    EXPECT_EQ(LayerPanePointer, nullptr);
    SetLayerPaneReceivers({});
    SetLayerTextLookup(nullptr);
    // The unit table is shared by the tests, and some of them choose another unit.
    UnitTable.current = 0;
  }
  CMeasureList* Sheet() const { return MeasurementPanePointer->List(); }
  CLayerList* Layers() const { return LayerPanePointer->List(); }
  LayerDocument& Doc() const { return *view->layers; }
  // A line from (0, 0) to (300, 400): 500 pixels.
  Shape* AddLine(CLayer* layer) {
    auto line = std::make_unique<RectShape>(kRectLine, POINT{0, 0});
    line->rect = RECT{0, 0, 300, 400};
    return layer->AddShape(std::move(line));
  }
  // Gives -1 when the sheet has no length column, so callers check the result before using it as
  // an index.
  long LengthColumn() const {
    for (int c = 0; c < Sheet()->GetColumnCount(); ++c)
      if (Sheet()->ColumnType(c) == kLengthType) return c;
    return -1;
  }
  void Select(wxListCtrl* list, std::initializer_list<long> rows) {
    // For wxListCtrl, item -1 means all rows, so an earlier selection is cleared before the given
    // rows are selected.
    list->SetItemState(-1, 0, wxLIST_STATE_SELECTED);
    for (long r : rows) list->SetItemState(r, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  }

  CMainFrame* main = nullptr;
  wxFrame* frame = nullptr;
  CScopeView* view = nullptr;
};

// Walks the sheet through the changes it has to follow without being asked to refresh: shapes
// added and removed, the calibration, unit, decimals, current layer and active document.
TEST_F(PanesFixture, SheetFollowsShapesUnitsAndDecimals) {
  EXPECT_EQ(Sheet()->GetItemCount(), 0) << "no layer yet";
  CLayer* layer = Doc().AddLayer(u"Layer 1");
  Shape* line = AddLine(layer);
  ASSERT_EQ(Sheet()->GetItemCount(), 1);
  const long length = LengthColumn();
  ASSERT_GE(length, 0);
  EXPECT_EQ(Sheet()->GetItemText(0, 0), "1");
  // Without a calibration the length is shown in pixels.
  EXPECT_EQ(Sheet()->GetItemText(0, length), "500.00");

  // 10,000,000 pixels per metre, shown in µm, then mm, then with no decimals.
  Doc().SetCalibration(1e7);
  // 500 pixels at 10,000,000 per metre are 0.00005 m, which is 50 µm here and 0.05 mm after the
  // next change.
  ASSERT_TRUE(SetCurrentUnit(4));
  EXPECT_EQ(Sheet()->GetItemText(0, length), "50.00");
  cxtest::PumpEvents();
  measuretest::Settle();
  cxtest::SaveScreenshot(MeasurementPanePointer, "measure_pane_um");
  ASSERT_TRUE(SetCurrentUnit(3));
  EXPECT_EQ(Sheet()->GetItemText(0, length), "0.05");
  // Starts from the options in force, so only the number of decimals changes when the set is
  // applied.
  GeneralOptions general = CurrentGeneralOptions();
  general.decimals = 0;
  ApplyGeneralOptions(general);
  // 0.05 rounds to 0 when no decimals are shown.
  EXPECT_EQ(Sheet()->GetItemText(0, length), "0");

  // More shapes, a move, a deletion.
  AddLine(layer);
  AddLine(layer);
  EXPECT_EQ(Sheet()->GetItemCount(), 3);
  // general still holds 0 decimals from above; two are put back for the rest of the test.
  general.decimals = 2;
  ApplyGeneralOptions(general);
  // Removing the first line renumbers the rest: the last of the two remaining rows reads "2", not
  // "3".
  layer->RemoveShape(line);
  EXPECT_EQ(Sheet()->GetItemCount(), 2);
  EXPECT_EQ(Sheet()->GetItemText(1, 0), "2");

  // A shape added to a layer that is not current has no row here.
  CLayer* other = Doc().AddLayer(u"Layer 2");  // becomes current
  EXPECT_EQ(Sheet()->GetItemCount(), 0);
  Doc().SetCurrentLayer(0);
  EXPECT_EQ(Sheet()->GetItemCount(), 2);
  // The second layer is no longer current, so neither this addition nor the removal below may
  // touch the sheet.
  AddLine(other);
  EXPECT_EQ(Sheet()->GetItemCount(), 2);
  other->RemoveShape(other->ShapeAt(0));
  EXPECT_EQ(Sheet()->GetItemCount(), 2);

  // Another image becomes active, then none.
  SetActiveLayerDocument(0);
  EXPECT_EQ(Sheet()->GetItemCount(), 0);
  EXPECT_EQ(Layers()->GetItemCount(), 0);
  SetActiveLayerDocument(GetWindowHandle(view));
  EXPECT_EQ(Sheet()->GetItemCount(), 2);
  // The image has a row of its own ahead of the two layers.
  EXPECT_EQ(Layers()->GetItemCount(), 3);
}

// The sheet is drawn by the list: a screen reader finds it as a table
// named after the pane, with the column titles as headers and a row of
// cells per measurement, and follows the measurements.
TEST_F(PanesFixture, SheetReachesScreenReadersAsATable) {
  CLayer* layer = Doc().AddLayer(u"Layer 1");
  AddLine(layer);
  cxtest::PumpEvents();
  // The object comes with a reference that is given back at the end of the test.
  AtkObject* object = cxtest::RefChildWithRole(cxtest::WindowObject(Sheet()), ATK_ROLE_TABLE);
  ASSERT_NE(object, nullptr) << "the sheet shows nothing to screen readers";
  EXPECT_EQ(cxtest::AtkName(object), lirrak_string("ids_layerdll_measurelist"));
  AtkTable* table = ATK_TABLE(object);
  EXPECT_EQ(atk_table_get_n_rows(table), 1);
  ASSERT_EQ(atk_table_get_n_columns(table), Sheet()->GetColumnCount());
  const long length = LengthColumn();
  ASSERT_GE(length, 0);
  wxListItem column;
  column.SetMask(wxLIST_MASK_TEXT);
  Sheet()->GetColumn(static_cast<int>(length), column);
  EXPECT_EQ(atk_table_get_column_description(table, static_cast<gint>(length)), column.GetText().utf8_string());
  const auto cell = [&](gint row, gint col) {
    AtkObject* c = atk_table_ref_at(table, row, col);
    const std::string name = c ? cxtest::AtkName(c) : "<none>";
    if (c) g_object_unref(c);
    return name;
  };
  EXPECT_EQ(cell(0, static_cast<gint>(length)), "500.00");
  EXPECT_EQ(cell(0, 0), "1");

  // A measurement added: its row comes; one removed: its cells go.
  AddLine(layer);
  // The new row reaches the accessibility side through events, so the test pumps until the count
  // is right instead of checking at once.
  EXPECT_TRUE(cxtest::PumpUntil([&] { return atk_table_get_n_rows(table) == 2; }));
  EXPECT_EQ(cell(1, 0), "2");
  // This reference keeps the cell's object alive past the removal, so that its state can still be
  // asked for.
  AtkObject* gone = atk_table_ref_at(table, 1, 0);
  ASSERT_NE(gone, nullptr);
  layer->RemoveShape(layer->ShapeAt(1));
  EXPECT_TRUE(cxtest::PumpUntil([&] { return atk_table_get_n_rows(table) == 1; }));
  // A screen reader may still hold the cell, so it has to be marked as defunct.
  EXPECT_TRUE(cxtest::HasState(gone, ATK_STATE_DEFUNCT));
  g_object_unref(gone);
  g_object_unref(object);
}

// The highlight command links sheet and image in both directions. While it is on, the hot row
// follows the selected shape and selecting a row selects the shape; while it is off, neither
// happens.
TEST_F(PanesFixture, HotRowFollowsTheSelectionWhileHighlightIsOn) {
  CLayer* layer = Doc().AddLayer(u"Layer 1");
  AddLine(layer);
  Shape* second = AddLine(layer);
  LayerSelection& sel = *Doc().selection;
  sel.handlesShown = 1;
  sel.SelectShape(second, true, false);
  EXPECT_EQ(Sheet()->HotRow(), 1);
  // The command is a toggle: this call switches highlighting off, the second one on again.
  ASSERT_TRUE(MeasurementPanePointer->RunCommand(kCmdSheetHighlight));
  EXPECT_EQ(LayerDefaults.autoHilight, 0);
  EXPECT_EQ(Sheet()->HotRow(), -1) << "off: the hot row goes at once";
  // Selecting in the sheet leaves the image alone while off.
  Select(Sheet(), {0});
  EXPECT_EQ(sel.selected, std::vector<Shape*>{second});
  ASSERT_TRUE(MeasurementPanePointer->RunCommand(kCmdSheetHighlight));
  EXPECT_EQ(Sheet()->HotRow(), 1) << "on: back on the selected shape at once";
  // And while on, the sheet selects in the image.
  Select(Sheet(), {0});
  EXPECT_EQ(sel.selected, std::vector<Shape*>{layer->ShapeAt(0)});
  EXPECT_EQ(Sheet()->HotRow(), 0);
  cxtest::PumpEvents();
  measuretest::Settle();
  cxtest::SaveScreenshot(MeasurementPanePointer, "measure_pane_hot_row");
}

// With rows 1 and 2 selected, only the shape of row 1 may go. The shape from index 2 then stands
// at index 1, which the pointer comparison confirms.
TEST_F(PanesFixture, DeleteKeyRemovesOnlyTheFirstSelectedShape) {
  CLayer* layer = Doc().AddLayer(u"Layer 1");
  for (int i = 0; i < 3; ++i) AddLine(layer);
  Shape* last = layer->ShapeAt(2);
  Select(Sheet(), {1, 2});
  Sheet()->DeleteFirstSelected();  // the library asks; without a box it is Yes
  ASSERT_EQ(layer->ShapeCount(), 2);
  EXPECT_EQ(layer->ShapeAt(1), last);
  EXPECT_EQ(Sheet()->GetItemCount(), 2);
}

// The command stays enabled without an image, but running it then must not call the exporter.
TEST_F(PanesFixture, HtmlCommandNeedsAnImage) {
  int exported = 0;
  // Counts its calls in a local variable, so it is replaced at the end of the test, before that
  // variable goes.
  SetMeasurementHtmlExporter([&] { return ++exported > 0; });
  SetActiveLayerDocument(0);
  EXPECT_TRUE(MeasurementPanePointer->CommandEnabled(kCmdSheetHtml));
  MeasurementPanePointer->RunCommand(kCmdSheetHtml);
  EXPECT_EQ(exported, 0);
  SetActiveLayerDocument(GetWindowHandle(view));
  MeasurementPanePointer->RunCommand(kCmdSheetHtml);
  EXPECT_EQ(exported, 1);
  SetMeasurementHtmlExporter([] { return false; });
}

TEST_F(PanesFixture, LayerListRowsAndButtons) {
  EXPECT_EQ(Layers()->GetItemCount(), 1) << "the image alone";
  // Makes L1, L2 and L3. Each new layer becomes current, so index 2 is current afterwards.
  for (int i = 0; i < 3; ++i) Doc().AddLayer((u"L" + std::u16string(1, char16_t(u'1' + i))).c_str());
  EXPECT_EQ(Layers()->GetItemCount(), 4);
  EXPECT_EQ(Doc().currentIndex, 2);
  // Row 0 is the image, so row 2 is the layer with index 1. The name stands in column 2.
  EXPECT_EQ(Layers()->GetItemText(2, 2), "L2");
  CLayerPane& pane = *LayerPanePointer;

  Select(Layers(), {3});  // the current layer's row
  // The current layer can be renamed, but neither removed nor hidden.
  EXPECT_FALSE(pane.CommandEnabled(kCmdPaneRemoveLayer));
  EXPECT_FALSE(pane.CommandEnabled(kCmdPaneShowLayer));
  EXPECT_TRUE(pane.CommandEnabled(kCmdPaneRenameLayer));
  Select(Layers(), {1});
  EXPECT_TRUE(pane.CommandEnabled(kCmdPaneShowLayer));
  ASSERT_TRUE(pane.RunCommand(kCmdPaneShowLayer));
  // L1 was visible, so the show command hides it.
  EXPECT_EQ(Doc().LayerAt(0)->visible, 0);
  ASSERT_TRUE(pane.RunCommand(kCmdPaneRemoveLayer));  // asked through the library: Yes
  EXPECT_EQ(Doc().LayerCount(), 2);
  EXPECT_EQ(Layers()->GetItemCount(), 3);
  EXPECT_EQ(Layers()->GetSelectedItemCount(), 0) << "a removal clears the selection";
  EXPECT_FALSE(pane.CommandEnabled(kCmdPaneCurrentLayer));
  // The image row cannot be renamed, but it can be chosen as current, which means that no layer
  // is.
  Select(Layers(), {0});
  EXPECT_FALSE(pane.CommandEnabled(kCmdPaneRenameLayer));
  ASSERT_TRUE(pane.RunCommand(kCmdPaneCurrentLayer));
  EXPECT_EQ(Doc().currentIndex, -1) << "the image row makes no layer current";
  // With two rows selected it is unclear which one is meant, so the commands that work on one row
  // are off.
  Select(Layers(), {0, 1});
  for (int c : {kCmdPaneRemoveLayer, kCmdPaneRenameLayer, kCmdPaneShowLayer, kCmdPaneCurrentLayer})
    EXPECT_FALSE(pane.CommandEnabled(c)) << c;
  // Without a document even New is disabled.
  SetActiveLayerDocument(0);
  for (int c : {kCmdPaneNewLayer, kCmdPaneRemoveLayer, kCmdPaneRenameLayer, kCmdPaneShowLayer, kCmdPaneCurrentLayer})
    EXPECT_FALSE(pane.CommandEnabled(c)) << c;
}

// Clicks go in as points, so this covers the hit test: a click counts inside the box's rectangle
// and not elsewhere in the same cell.
TEST_F(PanesFixture, LayerListBoxesTakeClicksInsideOnly) {
  Doc().AddLayer(u"A");
  Doc().AddLayer(u"B");  // current: row 2
  cxtest::PumpEvents();
  CLayerList& list = *Layers();
  // The second argument picks the box: 0 for visible, 1 for current.
  const wxRect visibleA = list.CheckBoxRect(1, 0);
  ASSERT_FALSE(visibleA.IsEmpty());
  // Beside the box, in the same cell: nothing.
  list.ClickAt(wxPoint(visibleA.GetRight() + 6, visibleA.y + visibleA.height / 2));
  EXPECT_EQ(Doc().LayerAt(0)->visible, 1);
  list.ClickAt(wxPoint(visibleA.x + visibleA.width / 2, visibleA.y + visibleA.height / 2));
  EXPECT_EQ(Doc().LayerAt(0)->visible, 0);
  // The image's visible box does nothing; its current box clears the
  // current layer.
  const wxRect imageVisible = list.CheckBoxRect(0, 0);
  // Two pixels in from the corner is still inside the box, so the click does reach it.
  list.ClickAt(imageVisible.GetPosition() + wxPoint(2, 2));
  const wxRect imageCurrent = list.CheckBoxRect(0, 1);
  list.ClickAt(imageCurrent.GetPosition() + wxPoint(2, 2));
  EXPECT_EQ(Doc().currentIndex, -1);
  // A double click on a row makes its layer current.
  list.DoubleClickAt(list.CheckBoxRect(1, 1).GetPosition() + wxPoint(2, 2));
  // The image's box had left no layer current, so index 0 can only come from the double click.
  EXPECT_EQ(Doc().currentIndex, 0);
  measuretest::Settle();
  cxtest::SaveScreenshot(LayerPanePointer, "measure_layer_pane");
}

// Checks the entries offered for empty space, the image, an ordinary layer and the current one,
// then runs commands on the row the menu was made for.
TEST_F(PanesFixture, LayerListContextMenu) {
  Doc().AddLayer(u"A");
  Doc().AddLayer(u"B");  // current: row 2
  CLayerList& list = *Layers();
  // Row -1 stands for a click below the rows. New is not listed because it is enabled in each
  // case.
  struct Case {
    long row;
    bool remove, current, show, rename;
  } cases[] = {{-1, false, false, false, false},
               {0, false, true, false, false},
               {1, true, true, true, true},
               {2, false, true, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    std::unique_ptr<wxMenu> menu = list.ContextMenu(c.row);
    EXPECT_TRUE(menu->IsEnabled(kCmdLayerNew));
    EXPECT_EQ(menu->IsEnabled(kCmdLayerRemove), c.remove);
    EXPECT_EQ(menu->IsEnabled(kCmdLayerCurrent), c.current);
    EXPECT_EQ(menu->IsEnabled(kCmdLayerShowHide), c.show);
    EXPECT_EQ(menu->IsEnabled(kCmdLayerRename), c.rename);
  }
  // The menu itself is not used: building it sets the row that RunMenuCommand() acts on, and the
  // loop above ended on row 2.
  list.ContextMenu(1);
  list.RunMenuCommand(kCmdLayerShowHide);
  EXPECT_EQ(Doc().LayerAt(0)->visible, 0);
  list.RunMenuCommand(kCmdLayerCurrent);
  EXPECT_EQ(Doc().currentIndex, 0);
  // A became current just above, so B in row 2 may now be removed.
  list.ContextMenu(2);
  list.RunMenuCommand(kCmdLayerRemove);
  EXPECT_EQ(Doc().LayerCount(), 1);
}

// A taken name leads to a question and No gives up the new layer; an empty or unused name is
// accepted without one. Renaming is covered after that.
TEST_F(PanesFixture, NewAndRenamedLayersAskAboutTakenNames) {
  Doc().AddLayer(u"A");
  // The cases build on one another: starting with one layer, the counts run 2, 2, 3, 4.
  struct Case {
    const char* typed;
    std::vector<int> answers;
    int32_t layersAfter;
    const char* shown;  // the new last row's text
  } cases[] = {
      {"", {}, 2, "(no name)"},
      {"A", {IDNO}, 2, nullptr},
      {"A", {IDYES}, 3, "A"},
      {"Fresh", {}, 4, "Fresh"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // No is the reply once the listed answers are used up, so an unexpected question would not add
    // a layer. The number of calls is compared as well.
    MessageBoxTestHook boxes(c.answers, IDNO);
    const std::string typed = c.typed;
    // Set up before the dialog is shown, because showing it blocks until it ends. The text is
    // captured by value.
    measuretest::WhenModal<CNameDlg>([typed](CNameDlg& d) {
      d.Edit()->SetValue(wxString::FromUTF8(typed));
      d.Accept();
    });
    ShowNewLayerDialog(LayerPanePointer);
    EXPECT_EQ(boxes.Calls().size(), c.answers.size());
    EXPECT_EQ(Doc().LayerCount(), c.layersAfter);
    EXPECT_EQ(Layers()->GetItemCount(), Doc().LayerCount() + 1);
    if (c.shown) {
      // The image takes row 0, so the last layer's row number equals the layer count.
      EXPECT_EQ(Layers()->GetItemText(Doc().LayerCount(), 2), c.shown);
    }
  }

  // Renaming to its own name asks nothing but marks the image modified.
  int modified = 0;
  // The callback captures a local counter and is removed again at the end of the test.
  Doc().modified = [&](WindowHandle) { ++modified; };
  {
    MessageBoxTestHook boxes({}, IDNO);
    measuretest::WhenModal<CNameDlg>([](CNameDlg& d) { d.Accept(); });
    // Index 3 is "Fresh", after "A", the layer without a name and the second "A". The result 1
    // means the rename was carried out.
    EXPECT_EQ(ShowRenameLayerDialog(&Doc(), LayerPanePointer, 3), 1);
    EXPECT_TRUE(boxes.Calls().empty());
    EXPECT_EQ(Doc().LayerAt(3)->Name(), u"Fresh");
    EXPECT_EQ(modified, 1);
    EXPECT_EQ(Layers()->GetItemCount(), Doc().LayerCount() + 1);
  }
  {
    measuretest::WhenModal<CNameDlg>([](CNameDlg& d) {
      d.Edit()->SetValue("B");
      // The text was already changed when the dialog is cancelled; the layer must keep its old
      // name.
      d.EndModal(wxID_CANCEL);
    });
    EXPECT_EQ(ShowRenameLayerDialog(&Doc(), LayerPanePointer, 3), 0);
    EXPECT_EQ(Doc().LayerAt(3)->Name(), u"Fresh");
  }
  // There is no layer with index 9. The call must give 0 without opening a dialog, since nothing
  // is set up to close one.
  EXPECT_EQ(ShowRenameLayerDialog(&Doc(), LayerPanePointer, 9), 0);
  Doc().modified = nullptr;
}

TEST_F(PanesFixture, NameDialogKeepsCharactersWhole) {
  CLayer* layer = Doc().AddLayer(u"A");
  // 61 letters and a character of two units: the cut at 62 leaves it out.
  const std::u16string typed = std::u16string(61, u'a') + u"\U0001F52C";
  // The last character takes two UTF-16 units, so the text has 63. Cutting at 62 would leave half
  // a character, so 61 letters have to remain.
  CNameDlg dialog(main, 1, layer);
  dialog.Edit()->SetValue(wxString::FromUTF8(Utf8FromWide(typed)));
  dialog.Accept();
  EXPECT_EQ(dialog.Name(), std::u16string(61, u'a'));
  // Accept() writes the shortened name into the layer it was given, not just into the dialog.
  EXPECT_EQ(layer->Name(), std::u16string(61, u'a'));
  // Without a layer the dialog starts with the text passed in.
  CNameDlg shape(main, 0, nullptr, u"Shape 1");
  EXPECT_EQ(shape.Edit()->GetValue(), "Shape 1");
  EXPECT_EQ(shape.GetTitle(), "Name");
}

// Covers the three dialogs that work on existing layers. They number their entries differently:
// the choice of the current layer starts with the image, whereas the removal and show or hide
// dialogs list layers alone.
TEST_F(PanesFixture, CurrentRemoveAndShowHideDialogs) {
  Doc().AddLayer(u"A");
  Doc().AddLayer(u"B");
  Doc().AddLayer(u"C");
  Doc().SetCurrentLayer(1);
  {
    CLayerCurrentDlg d(main, &Doc());
    // The image and three layers make four entries, so the current layer with index 1 is entry 2.
    EXPECT_EQ(d.Choice()->GetCount(), 4u);
    EXPECT_EQ(d.Choice()->GetSelection(), 2);
    d.Choice()->SetSelection(0);
    d.Accept();
    EXPECT_EQ(d.Selected(), -1) << "the image: no current layer";
  }
  {
    measuretest::WhenModal<CLayerCurrentDlg>([](CLayerCurrentDlg& d) {
      // Entry 3 is the layer with index 2, because entry 0 is the image.
      d.Choice()->SetSelection(3);
      d.Accept();
    });
    ShowCurrentLayerDialog(&Doc(), main);
    EXPECT_EQ(Doc().currentIndex, 2);
  }
  {
    CLayerDeleteDlg d(main, &Doc());
    // The image is not offered here, so an entry's position is the layer's index.
    EXPECT_EQ(d.Choice()->GetCount(), 3u);
    EXPECT_EQ(d.Choice()->GetSelection(), 0);
    measuretest::WhenModal<CLayerDeleteDlg>([](CLayerDeleteDlg& d) {
      d.Choice()->SetSelection(0);
      d.Accept();
    });
    ShowRemoveLayerDialog(&Doc(), main);
    EXPECT_EQ(Doc().LayerCount(), 2);
    // With A gone, the later layers move down by one and B has index 0.
    EXPECT_EQ(Doc().LayerAt(0)->Name(), u"B");
  }
  {
    // Now B (0) and C (1, current).
    CLayerManageDlg d(main, &Doc());
    d.Show();
    cxtest::PumpEvents();
    // Row 1 is C, the current layer, which may not be hidden.
    d.Toggle(1);
    EXPECT_EQ(d.Flags(), (std::vector<int32_t>{1, 1})) << "the current layer's box does not change";
    const wxRect box = d.CheckBoxRect(0);
    ASSERT_FALSE(box.IsEmpty());
    d.ClickAt(wxPoint(box.x + box.width / 2, box.y + box.height / 2), false);
    EXPECT_EQ(d.Flags(), (std::vector<int32_t>{0, 1}));
    // There are just two rows; a row past the end must be ignored.
    d.Toggle(7);
    measuretest::Settle();
    cxtest::SaveScreenshot(&d, "measure_layer_showhide");
    // The boxes change the dialog's own flags; accepting writes them to the layers.
    d.Accept();
    EXPECT_EQ(Doc().LayerAt(0)->visible, 0);
    EXPECT_EQ(Doc().LayerAt(1)->visible, 1);
  }
}

// Sends the Layer menu's commands to the main frame one after another, from an image without
// layers and back to it. Between steps it checks which entries are enabled.
TEST_F(PanesFixture, LayerMenuOfTheMainFrameActsOnTheActiveImage) {
  wxMenuBar* bar = main->GetMenuBar();
  ASSERT_NE(bar, nullptr);
  const int commands[] = {kCmdLayerNew, kCmdLayerRemove, kCmdLayerCurrent, kCmdLayerManage, kCmdLayerRename};
  // Menu entries get their state from update events, so these are run first. The results stand in
  // the order of commands above.
  auto enabled = [&] {
    main->UpdateWindowUI(wxUPDATE_UI_RECURSE);
    std::vector<bool> out;
    for (int c : commands) {
      EXPECT_NE(bar->FindItem(CommandToWxId(c)), nullptr) << c;
      out.push_back(bar->IsEnabled(CommandToWxId(c)));
    }
    return out;
  };
  // Sends the command to the frame as a menu choice would; any modal dialog it opens must have its
  // script registered beforehand.
  auto run = [&](int command) {
    wxCommandEvent e(wxEVT_MENU, CommandToWxId(command));
    e.SetEventObject(main);
    main->GetEventHandler()->ProcessEvent(e);
  };
  EXPECT_EQ(enabled(), (std::vector<bool>{true, false, false, false, false})) << "no layer yet";
  measuretest::WhenModal<CNameDlg>([](CNameDlg& d) {
    d.Edit()->SetValue("Cells");
    d.Accept();
  });
  run(kCmdLayerNew);
  ASSERT_EQ(Doc().LayerCount(), 1);
  EXPECT_EQ(Doc().LayerAt(0)->Name(), u"Cells");
  EXPECT_EQ(enabled(), (std::vector<bool>{true, true, true, true, true}));
  measuretest::WhenModal<CNameDlg>([](CNameDlg& d) {
    d.Edit()->SetValue("Nuclei");
    d.Accept();
  });
  run(kCmdLayerRename);
  EXPECT_EQ(Doc().LayerAt(0)->Name(), u"Nuclei");
  measuretest::WhenModal<CLayerCurrentDlg>([](CLayerCurrentDlg& d) {
    d.Choice()->SetSelection(0);  // the image row
    d.Accept();
  });
  run(kCmdLayerCurrent);
  EXPECT_EQ(Doc().currentIndex, -1);
  // Remove, Current and Manage let the user pick a layer, so they do not need a current one.
  EXPECT_EQ(enabled(), (std::vector<bool>{true, true, true, true, false})) << "Rename needs a current layer";
  measuretest::WhenModal<CLayerManageDlg>([](CLayerManageDlg& d) {
    // No layer is current at this point, so layer 0 can be hidden.
    d.Toggle(0);
    d.Accept();
  });
  run(kCmdLayerManage);
  EXPECT_EQ(Doc().LayerAt(0)->visible, 0);
  // Accepts the entry selected at the start, which is the single layer left.
  measuretest::WhenModal<CLayerDeleteDlg>([](CLayerDeleteDlg& d) { d.Accept(); });
  run(kCmdLayerRemove);
  EXPECT_EQ(Doc().LayerCount(), 0);
  SetActiveLayerDocument(0);
  EXPECT_EQ(enabled(), (std::vector<bool>(5, false))) << "no image, nothing to act on";
  SetActiveLayerDocument(GetWindowHandle(view));
}

TEST_F(PanesFixture, SheetColumnsFollowTheSheetPage) {
  const int before = Sheet()->GetColumnCount();
  EXPECT_EQ(before, 12);
  // Changes the control alone; the stored width is expected to follow only when the columns are
  // rebuilt.
  Sheet()->SetColumnWidth(0, 90);
  {
    CMeasureListPage page(main);
    // Switches off columns 2 to 11 of the 12, which leaves the index and the name.
    for (int p = 2; p < 12; ++p) page.Toggle(p);
    ASSERT_TRUE(page.Apply());
  }
  EXPECT_EQ(Sheet()->GetColumnCount(), 2) << "index and name only";
  EXPECT_EQ(LayerDefaults.columnWidth[0], 90) << "widths are taken before the columns change";
  EXPECT_EQ(Sheet()->GetColumnWidth(0), 90);
}

// Layer and shape names are typed by the user, so in the exported page their angle brackets have
// to appear as entities. The test reads the page through the viewer callback.
TEST_F(PanesFixture, HtmlCommandWritesNamesAsTextNeverAsMarkup) {
  CLayer* layer = Doc().AddLayer(u"<i>Zellen</i>");
  // The shape is called <b> and the layer <i>Zellen</i>, so each name can be found by its own tag.
  AddLine(layer)->SetName(u"<b>");
  std::string page;
  SetMeasurementHtmlExporter([] { return ExportMeasurementsHtml(); });
  // Takes the place of opening the file: the page is read into memory and the file deleted at
  // once. The callback writes to a local string, so it is removed after the command.
  SetHtmlFileViewer([&](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    page.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::remove(path.c_str());
    return true;
  });
  ASSERT_TRUE(MeasurementPanePointer->CommandEnabled(kCmdSheetHtml));
  MeasurementPanePointer->RunCommand(kCmdSheetHtml);
  SetHtmlFileViewer(nullptr);
  SetMeasurementHtmlExporter([] { return false; });
  ASSERT_FALSE(page.empty()) << "the page was written and shown";
  EXPECT_NE(page.find("&lt;b&gt;"), std::string::npos) << page;
  EXPECT_NE(page.find("&lt;i&gt;Zellen&lt;/i&gt;"), std::string::npos) << page;
  // This and the next check also rely on the page using neither tag for its own layout.
  EXPECT_EQ(page.find("<b>"), std::string::npos) << "a name never becomes markup";
  EXPECT_EQ(page.find("<i>"), std::string::npos);
  EXPECT_NE(page.find("500.00"), std::string::npos) << "the line's length";
}

TEST_F(PanesFixture, LayerListRowsAreAtLeastTwentyPixelsHigh) {
  Doc().AddLayer(u"Layer 1");
  ASSERT_EQ(Layers()->GetItemCount(), 2);
  for (long row : {0L, 1L}) {
    wxRect r;
    ASSERT_TRUE(Layers()->GetItemRect(row, r));
    // FromDIP() turns 20 into real pixels, so the minimum grows with the display scale.
    EXPECT_GE(r.height, Layers()->FromDIP(20)) << "row " << row;
  }
}

// Changes the angle unit in the modal option sheet opened from the main frame's command and
// expects the rows already in the sheet to switch together.
TEST_F(PanesFixture, AngleUnitChosenFromTheMenuChangesEveryAngleAtOnce) {
  // What the program does at start: the option commands reach the sheet.
  InstallMeasurementUi();
  BindUnitCommands(*main);
  // The unit table outlives the test, so the unit is kept here and put back in the last line.
  const int32_t oldUnit = UnitTable.angleUnit;
  UnitTable.angleUnit = kAngleDegrees;
  CLayer* layer = Doc().AddLayer(u"Layer 1");
  for (int i = 0; i < 2; ++i) {
    auto angle = std::make_unique<Angle>(kAngleThreePoint, POINT{100, 50});
    angle->pt[1] = {50, 50};
    // The vertex is (50, 50), one arm goes right to (100, 50), the other down to (50, 100) or (50,
    // 150). The arm's length differs but the angle is 90 degrees both times.
    angle->pt[2] = {50, 100 + 50 * i};  // a right angle twice
    angle->count = 3;
    layer->AddShape(std::move(angle));
  }
  ASSERT_EQ(Sheet()->GetItemCount(), 2);
  // Finds the angle column by its content, the first cell in row 0 that reads 90.00.
  long column = -1;
  for (int c = 0; c < Sheet()->GetColumnCount() && column < 0; ++c)
    if (Sheet()->GetItemText(0, c) == "90.00") column = c;
  ASSERT_GE(column, 0) << "the sheet shows the right angle in degrees";

  // Options > Angle Unit: radians chosen on the page the command opens, OK.
  bool answered = false;
  // The command blocks while its sheet is open, so the answers come from a timer that keeps
  // running in the sheet's event loop.
  wxTimer script;
  script.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    CDefOptionSheet* sheet = nullptr;
    for (wxWindow* w : wxTopLevelWindows)
      if (auto* d = dynamic_cast<CDefOptionSheet*>(w); d && d->IsShown()) sheet = d;
    // The sheet is not up yet, so the next tick tries again.
    if (!sheet) return;
    // Stopped before the sheet is worked, so that a later tick cannot answer a second time.
    script.Stop();
    answered = true;
    EXPECT_EQ(sheet->GetBookCtrl()->GetSelection(), kOptionPageAngleUnit);
    auto* page = dynamic_cast<CAunitPage*>(sheet->Page(kOptionPageAngleUnit));
    ASSERT_NE(page, nullptr);
    page->Unit()->SetSelection(kAngleRadians);
    // Setting the selection sends no event, so the page is told of the choice by hand.
    wxCommandEvent chosen(wxEVT_CHOICE, page->Unit()->GetId());
    chosen.SetEventObject(page->Unit());
    page->Unit()->ProcessWindowEvent(chosen);
    wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
    ok.SetEventObject(sheet);
    sheet->GetEventHandler()->ProcessEvent(ok);
  });
  script.Start(200);
  main->UpdateWindowUI(wxUPDATE_UI_RECURSE);
  ASSERT_TRUE(main->GetMenuBar()->IsEnabled(CommandToWxId(30232)));
  wxCommandEvent command(wxEVT_MENU, CommandToWxId(30232));
  command.SetEventObject(main);
  main->GetEventHandler()->ProcessEvent(command);
  // Also ends the timer when the sheet never appeared; the next line then reports that.
  script.Stop();
  ASSERT_TRUE(answered) << "the option sheet showed";
  EXPECT_EQ(UnitTable.angleUnit, kAngleRadians);
  // 90 degrees is pi / 2 = 1.5708, shown as 1.57 with two decimals.
  for (long row : {0L, 1L}) EXPECT_EQ(Sheet()->GetItemText(row, column), "1.57") << "row " << row;
  UnitTable.angleUnit = oldUnit;
}

// The docking menu: a right click on a pane's caption, or inside a pane
// outside its list, offers Floating, Docking, Auto Hide and Hide (the
// measurement panes drop Tabbed Document); the list's own right click only
// focuses it.
TEST_F(PanesFixture, PaneMenuOnTheCaptionAndOutsideTheList) {
  struct Shown {
    std::vector<std::string> labels;
    std::vector<bool> enabled;
  };
  std::vector<Shown> shown;
  int answer = wxID_NONE;
  // Replaces the popup menu: it records what would be shown and returns the prepared answer as if
  // the user had picked it. It refers to local variables, so it is cleared at the end.
  SetPaneMenuPresenter([&](wxWindow*, wxMenu& menu, const wxPoint&) {
    Shown s;
    for (size_t i = 0; i < menu.GetMenuItemCount(); ++i) {
      s.labels.push_back(menu.FindItemByPosition(i)->GetItemLabelText().utf8_string());
      s.enabled.push_back(menu.FindItemByPosition(i)->IsEnabled());
    }
    shown.push_back(s);
    return answer;
  });
  wxAuiManager& dock = main->DockManager();
  wxWindow* pane = MeasurementPanePointer;
  // Makes the docking layout run now, so that the pane's rectangle read below is final.
  main->SendSizeEvent();
  cxtest::PumpEvents();
  ASSERT_TRUE(dock.GetPane(pane).IsShown());
  ASSERT_FALSE(dock.GetPane(pane).IsFloating());
  const int caption = dock.GetArtProvider()->GetMetric(wxAUI_DOCKART_CAPTION_SIZE);
  const wxRect r = pane->GetRect();
  // The click goes to the main frame because the docking manager draws the captions there; they
  // are not windows of their own.
  auto rightClick = [&](wxPoint at) {
    wxMouseEvent e(wxEVT_RIGHT_DOWN);
    e.SetEventObject(main);
    e.SetPosition(at);
    main->GetEventHandler()->ProcessEvent(e);
  };
  // The caption lies directly above the pane, so half a caption height above its top edge is the
  // middle of the caption.
  ASSERT_EQ(PaneCaptionAt(dock, wxPoint(r.x + 8, r.y - caption / 2)), pane);
  answer = ID_PANE_FLOATING;
  rightClick(wxPoint(r.x + 8, r.y - caption / 2));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].labels, (std::vector<std::string>{"Floating", "Docking", "Auto Hide", "Hide"}));
  // The entries follow the order of the labels above, so the disabled one is Auto Hide.
  EXPECT_EQ(shown[0].enabled, (std::vector<bool>{true, true, false, true}));
  EXPECT_TRUE(dock.GetPane(pane).IsFloating());
  // Inside the pane, on its toolbar: the same menu; Docking puts it back.
  answer = ID_PANE_DOCKING;
  // A context menu event carries screen coordinates, hence the conversion. The point lies just
  // inside the toolbar.
  wxContextMenuEvent onBar(wxEVT_CONTEXT_MENU, MeasurementPanePointer->ToolBar()->GetId(),
                           MeasurementPanePointer->ToolBar()->ClientToScreen(wxPoint(2, 2)));
  onBar.SetEventObject(MeasurementPanePointer->ToolBar());
  MeasurementPanePointer->ToolBar()->GetEventHandler()->ProcessEvent(onBar);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1].labels.size(), 4u);
  EXPECT_FALSE(dock.GetPane(pane).IsFloating());
  // On the sheet itself: no docking menu.
  wxContextMenuEvent onList(wxEVT_CONTEXT_MENU, Sheet()->GetId(), Sheet()->ClientToScreen(wxPoint(4, 4)));
  onList.SetEventObject(Sheet());
  Sheet()->GetEventHandler()->ProcessEvent(onList);
  // The count has not moved, so the docking menu was not shown for the list.
  EXPECT_EQ(shown.size(), 2u);
  // A right click beside the captions is no pane's.
  rightClick(wxPoint(r.x + 8, r.y + r.height / 2));
  EXPECT_EQ(shown.size(), 2u);
  // Hide.
  answer = ID_PANE_HIDE;
  main->SendSizeEvent();
  cxtest::PumpEvents();
  // The pane has floated and been docked again since r was read, so its place is read anew.
  const wxRect again = pane->GetRect();
  rightClick(wxPoint(again.x + 8, again.y - caption / 2));
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_FALSE(dock.GetPane(pane).IsShown());
  SetPaneMenuPresenter(nullptr);
}

// Under the dark panel style the property grid takes the style's colours
// (background, text, black group rows), and goes back with the style.
TEST_F(PanesFixture, PropertyGridFollowsTheVisualStyle) {
  main->ShowPane(kMeasurePropertiesPaneId);
  cxtest::PumpEvents();
  PropertyPane* pane = PropertyPanePointer();
  ASSERT_NE(pane, nullptr);
  // The style is shared by the whole program, so it is restored at the end.
  const int before = CurrentUiStyle();
  // Reads a pixel from a picture of the grid, so the test sees the colour really drawn and not
  // just the one that was set.
  auto sample = [&] {
    wxPropertyGrid* grid = pane->List();
    grid->Refresh();
    const wxImage shot = cxtest::ScreenImage(grid);
    // The empty space below the rows, near the bottom right corner.
    const wxPoint at(shot.GetWidth() - 6, shot.GetHeight() - 6);
    return wxColour(shot.GetRed(at.x, at.y), shot.GetGreen(at.x, at.y), shot.GetBlue(at.x, at.y));
  };
  SetCurrentUiStyle(4);
  ASSERT_TRUE(IsDarkPanelStyle());
  main->RefreshTheme();
  cxtest::PumpEvents();
  cxtest::SaveScreenshot(pane, "measure_property_pane_dark");
  // Read after the switch, because the theme's colour depends on the style in force.
  const wxColour dark = ThemeBackColour();
  EXPECT_EQ(sample(), dark);
  EXPECT_EQ(pane->List()->GetCellBackgroundColour(), dark);
  EXPECT_EQ(pane->List()->GetCellTextColour(), ThemeTextColour());
  EXPECT_EQ(pane->List()->GetCaptionBackgroundColour(), *wxBLACK);
  // Leaving the dark style has to undo the black group rows as well as the background.
  SetCurrentUiStyle(3);
  main->RefreshTheme();
  cxtest::PumpEvents();
  EXPECT_EQ(sample(), ThemeBackColour());
  EXPECT_NE(pane->List()->GetCaptionBackgroundColour(), *wxBLACK);
  SetCurrentUiStyle(before);
  main->RefreshTheme();
  cxtest::PumpEvents();
}

// The panes' menu loses Tabbed Document; outside English the four entries
// left carry the user's language (an entry without a translation keeps its
// text), and every entry keeps its command.
TEST(PaneMenuText, TranslatedOutsideEnglishWithTheCommandsKept) {
  const std::filesystem::path folder = cxtest::MakeScratchDir("pane_menu_lang");
  // Each line is a key, a tab and the text. Auto Hide is left out on purpose of the case below: it
  // must keep its English label.
  cxtest::WriteFile(folder / "de.lang",
                    "ids_pane_floating\tUnverankert\n"
                    "ids_pane_docking\tAndocken\n"
                    "ids_pane_hide\tAusblenden\n");
  const int ids[4] = {ID_PANE_FLOATING, ID_PANE_DOCKING, ID_PANE_AUTOHIDE, ID_PANE_HIDE};
  struct Case {
    const char* language;
    std::vector<std::string> labels;
  } cases[] = {{"en", {"Floating", "Docking", "Auto Hide", "Hide"}},
               {"de", {"Unverankert", "Andocken", "Auto Hide", "Ausblenden"}}};
  for (const Case& c : cases) {
    ASSERT_TRUE(lirrak_init(folder.c_str(), c.language));
    std::unique_ptr<wxMenu> menu = CreatePaneMenu(wxAuiPaneInfo().Floatable(true).Dockable(true));
    // Five entries before the translation step, four after it, so TranslatePaneMenu() is also what
    // removes Tabbed Document.
    ASSERT_EQ(menu->GetMenuItemCount(), 5u);
    TranslatePaneMenu(menu.get());
    ASSERT_EQ(menu->GetMenuItemCount(), 4u) << c.language;
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(menu->FindItemByPosition(i)->GetItemLabelText().utf8_string(), c.labels[i]) << c.language << i;
      // The command numbers are compared next to the labels, since a translated entry must still
      // do the same thing.
      EXPECT_EQ(menu->FindItemByPosition(i)->GetId(), ids[i]) << c.language << i;
    }
  }
  // Goes back to English, so that later tests find the labels they compare with.
  lirrak_init(nullptr, "en");
}

// In the astronomy variant the frame is loaded without the two panes although they were installed.
// Layer changes must then pass through with both pane pointers null.
TEST(PanesAstronomy, NoPanesAndTheHubSkipsThem) {
  InstallMeasurementPanes();
  auto* main = new CMainFrame;
  MainFrameSettings s;
  // The setting that makes this frame load without the measurement and layer panes.
  s.astronomy = true;
  s.appName = "Corvalux";
  s.companyName = "Testco";
  s.registryKey = "PanesAstro\\Corvalux";
  s.profileName = "Corvalux";
  ASSERT_TRUE(main->LoadFrame(129, s));
  EXPECT_EQ(main->FindPane(kMeasureSheetPaneId), nullptr);
  EXPECT_EQ(main->FindPane(kLayerPaneId), nullptr);
  EXPECT_EQ(MeasurementPanePointer, nullptr);
  EXPECT_EQ(LayerPanePointer, nullptr);
  LayerDocument d(0x77);
  d.AddLayer(u"A");
  // This document has no view, so it is made active by its pointer and not through a window
  // handle.
  SetActiveLayerDocumentPointer(&d);
  // Adding a layer to the active document and the explicit notice after it both have to cope with
  // there being no pane to update.
  d.AddLayer(u"B");
  NotifyLayerChange(&d, kLayerCodeAllDeleted, &d);
  // The document is a local variable, so it must stop being the active one before the test
  // returns.
  SetActiveLayerDocumentPointer(nullptr);
  main->Destroy();
  cxtest::PumpEvents();
  SetLayerPaneReceivers({});
}

}  // namespace
