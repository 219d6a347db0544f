// The items of drawn trees, tables, lists and tabs as a screen reader finds
// them through the toolkit's accessibility interface (ATK), asked exactly as
// the accessibility bridge asks: the window's accessible object, its
// children, their names, roles, states and actions, the table's rows and
// columns, the list's selection.
#include <gtest/gtest.h>
#include <wx/aui/auibook.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/treectrl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/ui/accessible.h"
#include "platform/ui/accessible_aui.h"
#include "platform/ui/accessible_lists.h"
#include "support/atk_probe.h"
#include "support/gui_support.h"

namespace {

using cxtest::PumpEvents;

using cxtest::ChildNames;
using cxtest::RefChildNamed;
using cxtest::RefChildWithRole;
using cxtest::WindowObject;

// Builds real windows, registers their contents through the cxui calls and reads them back as ATK
// objects, comparing names, roles, states and positions with what the window holds. A change in a
// control or its data reaches the ATK side after events are pumped or UpdateAccessibleItems is
// called, so the tests do one of these before they check the new state. Objects handed out by the
// RefChild helpers and atk_table_ref_at carry a reference that the test must drop. Several are
// deliberately kept until after their item or window has gone, so that AskEverything can question
// them as a screen reader's stale cache would.
std::string Name(AtkObject* object) { return cxtest::AtkName(object); }
bool Has(AtkObject* object, AtkStateType state) { return cxtest::HasState(object, state); }

// Returns the value of the named attribute, or an empty string when the object has none, so a
// missing attribute and an empty one look alike here. The value is copied into a std::string
// because the set and its strings are freed before the return.
std::string Attribute(AtkObject* object, const char* name) {
  std::string value;
  AtkAttributeSet* attributes = atk_object_get_attributes(object);
  for (GSList* l = attributes; l; l = l->next) {
    auto* a = static_cast<AtkAttribute*>(l->data);
    // ATK hands over plain C strings; a null name or value must be skipped before it reaches
    // std::string, which cannot be built from null.
    if (a->name && std::string(a->name) == name && a->value) value = a->value;
  }
  atk_attribute_set_free(attributes);
  return value;
}

// Everything a client may ask of an object that has gone: answers, no crash,
// no toolkit complaint.
void AskEverything(AtkObject* object) {
  // The checks are EXPECT, not ASSERT, so one wrong answer does not stop the remaining questions
  // from being asked. Where a result is thrown away, the call itself is the test.
  EXPECT_TRUE(Has(object, ATK_STATE_DEFUNCT));
  EXPECT_FALSE(Has(object, ATK_STATE_SHOWING));
  (void)atk_object_get_name(object);
  (void)atk_object_get_role(object);
  EXPECT_EQ(atk_object_get_index_in_parent(object), -1);
  EXPECT_EQ(atk_object_get_n_accessible_children(object), 0);
  // A null child also means there is no reference to drop here.
  EXPECT_EQ(atk_object_ref_accessible_child(object, 0), nullptr);
  atk_attribute_set_free(atk_object_get_attributes(object));
  if (ATK_IS_COMPONENT(object)) {
    // The sizes start at 0 so that the -1 expected below must have been written by the call;
    // extents left untouched would fail the check.
    gint x = 0, y = 0, w = 0, h = 0;
    atk_component_get_extents(ATK_COMPONENT(object), &x, &y, &w, &h, ATK_XY_SCREEN);
    EXPECT_EQ(w, -1);
  }
  // The same function serves collections, tables, cells and plain items, so each interface is
  // questioned just where the object implements it.
  if (ATK_IS_TABLE(object)) {
    EXPECT_EQ(atk_table_get_n_rows(ATK_TABLE(object)), 0);
    EXPECT_EQ(atk_table_ref_at(ATK_TABLE(object), 0, 0), nullptr);
  }
  if (ATK_IS_TABLE_CELL(object)) {
    gint row = -1, column = -1;
    EXPECT_FALSE(atk_table_cell_get_position(ATK_TABLE_CELL(object), &row, &column));
    // g_ptr_array_unref complains about null, so a defunct cell must still hand back an array,
    // which may be empty. The array belongs to the caller and is released here.
    g_ptr_array_unref(atk_table_cell_get_column_header_cells(ATK_TABLE_CELL(object)));
  }
}

// ------------------------------------------------------------------ tree

class AccessibleTree : public ::testing::Test {
 protected:
  // The tree is filled, shown and laid out before its items are exposed, so that they have real
  // positions when asked. The hidden root is no item for the reader, which makes "slides" and
  // "stars" the top level. The folder "slides" starts closed.
  void SetUp() override {
    frame = new wxFrame(nullptr, wxID_ANY, "tree", wxPoint(40, 30), wxSize(300, 400));
    tree = new wxTreeCtrl(frame, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                          wxTR_HAS_BUTTONS | wxTR_HIDE_ROOT | wxTR_SINGLE);
    const wxTreeItemId root = tree->AddRoot("root");
    slides = tree->AppendItem(root, "slides");
    dayOne = tree->AppendItem(slides, "day 1");
    tree->AppendItem(slides, "day 2");
    tree->AppendItem(root, "stars");
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(tree, 1, wxEXPAND);
    frame->SetSizer(sizer);
    frame->Show();
    frame->Layout();
    PumpEvents();
    cxui::ExposeTreeItems(tree, "Folders");
    // This reference belongs to the fixture until TearDown. It is null if the tree was not
    // exposed, so each test asserts on it first.
    treeObject = RefChildWithRole(WindowObject(tree), ATK_ROLE_TREE);
  }
  void TearDown() override {
    // The object may outlive the window: a test that has already destroyed the frame still leaves
    // this reference to be dropped here.
    if (treeObject) g_object_unref(treeObject);
    if (frame) frame->Destroy();
    // wxWidgets deletes a top-level window some time after Destroy(), so events are pumped to let
    // the deletion happen before the next test starts.
    PumpEvents();
  }

  wxFrame* frame = nullptr;
  wxTreeCtrl* tree = nullptr;
  wxTreeItemId slides, dayOne;
  AtkObject* treeObject = nullptr;
};

// Follows two items, "slides" and "day 1", through opening, selecting and closing while holding
// the same ATK objects, so it checks both the answers and that objects are kept across a new
// reading.
TEST_F(AccessibleTree, ItemsFollowTheTreeAsItOpensAndSelects) {
  ASSERT_NE(treeObject, nullptr) << "the tree is not among the window's accessible children";
  EXPECT_EQ(Name(treeObject), "Folders");
  EXPECT_TRUE(Has(treeObject, ATK_STATE_SHOWING));
  // A closed folder's children are left out altogether, not listed as hidden: the tree has four
  // items but two children here.
  EXPECT_EQ(ChildNames(treeObject), (std::vector<std::string>{"slides", "stars"}));
  AtkObject* folder = RefChildNamed(treeObject, "slides");
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(atk_object_get_role(folder), ATK_ROLE_TREE_ITEM);
  // The parent comes back without a new reference, so nothing is released; the pointers must be
  // equal, not merely the names.
  EXPECT_EQ(atk_object_get_parent(folder), treeObject);
  EXPECT_TRUE(Has(folder, ATK_STATE_EXPANDABLE));
  EXPECT_FALSE(Has(folder, ATK_STATE_EXPANDED));
  EXPECT_TRUE(Has(folder, ATK_STATE_SHOWING));
  // Levels count from 1 below the hidden root: "slides" is level 1 and "day 1" is level 2.
  EXPECT_EQ(Attribute(folder, "level"), "1");
  gint x = 0, y = 0, w = 0, h = 0;
  atk_component_get_extents(ATK_COMPONENT(folder), &x, &y, &w, &h, ATK_XY_WINDOW);
  EXPECT_GT(w, 0);
  EXPECT_GT(h, 0);

  // Opened: its folders come below it, one level down; it keeps its object.
  tree->Expand(slides);
  PumpEvents();
  // The items form one flat list in the order they are drawn. "day 1" is a child of the tree
  // object, not of "slides", and its depth is told by the level attribute alone.
  EXPECT_EQ(ChildNames(treeObject), (std::vector<std::string>{"slides", "day 1", "day 2", "stars"}));
  EXPECT_TRUE(Has(folder, ATK_STATE_EXPANDED));
  AtkObject* day = RefChildNamed(treeObject, "day 1");
  ASSERT_NE(day, nullptr);
  EXPECT_EQ(Attribute(day, "level"), "2");
  EXPECT_FALSE(Has(day, ATK_STATE_EXPANDABLE));

  // Selected with the keyboard on it.
  tree->SetFocus();
  tree->SelectItem(dayOne);
  tree->SetFocusedItem(dayOne);
  PumpEvents();
  EXPECT_TRUE(Has(day, ATK_STATE_SELECTED));
  EXPECT_FALSE(Has(folder, ATK_STATE_SELECTED));
  // Keyboard focus may arrive some events later than SetFocus. The test stops if it never comes,
  // because the two focus checks below would then say nothing about the items.
  ASSERT_TRUE(cxtest::PumpUntil([&] { return wxWindow::FindFocus() == tree; }));
  EXPECT_TRUE(Has(day, ATK_STATE_FOCUSED));
  EXPECT_FALSE(Has(folder, ATK_STATE_FOCUSED));

  // Closed again: its folders go and are defunct for whoever holds them.
  tree->Collapse(slides);
  PumpEvents();
  EXPECT_EQ(ChildNames(treeObject), (std::vector<std::string>{"slides", "stars"}));
  EXPECT_FALSE(Has(folder, ATK_STATE_EXPANDED));
  AskEverything(day);
  g_object_unref(day);
  g_object_unref(folder);
}

// Covers the two ways an object loses its item: the item is deleted while the tree lives on, and
// the whole window goes.
TEST_F(AccessibleTree, DeletedItemsAndAGoneWindowLeaveDefunctObjects) {
  ASSERT_NE(treeObject, nullptr);
  tree->Expand(slides);
  PumpEvents();
  AtkObject* day = RefChildNamed(treeObject, "day 2");
  AtkObject* folder = RefChildNamed(treeObject, "slides");
  ASSERT_NE(day, nullptr);
  ASSERT_NE(folder, nullptr);
  // The tree reads its folders again: everything deleted, then made anew.
  tree->DeleteChildren(slides);
  // Asked before the tree is read again: the last reading answers.
  (void)Has(day, ATK_STATE_SHOWING);
  // The four are "slides", "day 1", "day 2" and "stars". Two of them are already deleted from the
  // control, so the answer has to come from the stored reading without touching their tree item
  // ids.
  EXPECT_EQ(ChildNames(treeObject).size(), 4u);
  PumpEvents();
  EXPECT_EQ(ChildNames(treeObject), (std::vector<std::string>{"slides", "stars"}));
  AskEverything(day);
  g_object_unref(day);

  // The window goes while a client still holds its tree and an item.
  frame->Destroy();
  // Cleared so that TearDown does not destroy the frame a second time.
  frame = nullptr;
  PumpEvents();
  // The tree object's reference is not dropped in this test; TearDown does that.
  AskEverything(treeObject);
  AskEverything(folder);
  g_object_unref(folder);
}

// Nothing is read until a client asks: a tree no screen reader looks at
// costs nothing.
TEST(AccessibleItems, ReadOnlyOnceAsked) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "lazy", wxPoint(40, 30), wxSize(200, 200));
  frame->Show();
  PumpEvents();
  // The source's lambda holds this counter by reference, so the frame is destroyed and events are
  // pumped before the test returns.
  int reads = 0;
  cxui::AccessibleItemSource source;
  // No role is set, and the collection is then found as a tree: that is the default kind.
  source.name = "lazy";
  source.items = [&reads] {
    ++reads;
    cxui::AccessibleItem a;
    a.key = "a";
    a.name = "a";
    a.level = 1;
    return std::vector<cxui::AccessibleItem>{a};
  };
  ASSERT_TRUE(cxui::SetAccessibleItems(frame, std::move(source)));
  cxui::UpdateAccessibleItems(frame);
  // An update before any client has looked must not call the source, or windows nobody reads would
  // pay for it with every change.
  EXPECT_EQ(reads, 0);
  AtkObject* object = RefChildWithRole(WindowObject(frame), ATK_ROLE_TREE);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(ChildNames(object), std::vector<std::string>{"a"});
  // Finding the collection, counting its children and naming them all share one reading.
  EXPECT_EQ(reads, 1);
  cxui::UpdateAccessibleItems(frame);
  // Once a client has looked, an update reads at once, without waiting for the next question: the
  // count goes from 1 to 2 with no ATK call in between.
  EXPECT_EQ(reads, 2);
  g_object_unref(object);
  frame->Destroy();
  PumpEvents();
}

// ----------------------------------------------------------------- table

// A virtual report list as the measurement sheet is: rows asked for.
class SheetList : public wxListCtrl {
 public:
  explicit SheetList(wxWindow* parent)
      : wxListCtrl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_VIRTUAL) {
    AppendColumn("Index");
    AppendColumn("Name");
    AppendColumn("Length");
  }
  // The rows are stored before the count is raised, because the control may ask for a new row's
  // text as soon as it knows of it. Refresh() is needed for a change of text that leaves the count
  // as it was; the cells are read again with the drawing.
  void SetRows(std::vector<std::vector<std::string>> rows) {
    rows_ = std::move(rows);
    SetItemCount(static_cast<long>(rows_.size()));
    Refresh();
  }

 protected:
  wxString OnGetItemText(long item, long column) const override {
    // at() throws for a row or column outside the data instead of reading past its end, so the
    // item count has to match rows_.
    return wxString::FromUTF8(rows_.at(static_cast<size_t>(item)).at(static_cast<size_t>(column)));
  }

 private:
  std::vector<std::vector<std::string>> rows_;
};

std::string CellName(AtkTable* table, gint row, gint column) {
  AtkObject* cell = atk_table_ref_at(table, row, column);
  if (!cell) return "<none>";
  const std::string name = Name(cell);
  g_object_unref(cell);
  return name;
}

// Takes one sheet from two rows to three and then to one, holding a cell of the first row all the
// way to show which objects survive.
TEST(AccessibleTable, SheetCellsWithTheirHeadersFollowTheRows) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "sheet", wxPoint(40, 30), wxSize(400, 300));
  auto* list = new SheetList(frame);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(list, 1, wxEXPAND);
  frame->SetSizer(sizer);
  list->SetRows({{"1", "Line1", "12.5"}, {"2", "Rect1", "30.0"}});
  frame->Show();
  frame->Layout();
  PumpEvents();
  cxui::ExposeListCells(list, "Measurement Sheet");
  AtkObject* object = RefChildWithRole(WindowObject(list), ATK_ROLE_TABLE);
  ASSERT_NE(object, nullptr) << "the sheet is not among the list's accessible children";
  EXPECT_EQ(Name(object), "Measurement Sheet");
  ASSERT_TRUE(ATK_IS_TABLE(object));
  AtkTable* table = ATK_TABLE(object);
  EXPECT_EQ(atk_table_get_n_rows(table), 2);
  EXPECT_EQ(atk_table_get_n_columns(table), 3);
  // The column headers come first, then the cells row by row: 3 + 2 * 3 = 9 children. The cell at
  // row 1, column 2 is therefore child 3 + 1 * 3 + 2 = 8, "30.0".
  EXPECT_EQ(ChildNames(object),
            (std::vector<std::string>{"Index", "Name", "Length", "1", "Line1", "12.5", "2", "Rect1", "30.0"}));
  // Rows are counted without the header line, so row 1 is the second measurement.
  EXPECT_EQ(CellName(table, 1, 2), "30.0");
  // Unlike atk_table_ref_at, this call returns the header without a reference for the caller, so
  // it is not released.
  AtkObject* header = atk_table_get_column_header(table, 2);
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(Name(header), "Length");
  EXPECT_EQ(atk_object_get_role(header), ATK_ROLE_COLUMN_HEADER);
  EXPECT_STREQ(atk_table_get_column_description(table, 1), "Name");
  EXPECT_STREQ(atk_table_get_row_description(table, 1), "2");
  AtkObject* cell = atk_table_ref_at(table, 0, 1);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(atk_object_get_role(cell), ATK_ROLE_TABLE_CELL);
  // Starting from -1 shows that the call really wrote row 0.
  gint row = -1, column = -1;
  EXPECT_TRUE(atk_table_cell_get_position(ATK_TABLE_CELL(cell), &row, &column));
  EXPECT_EQ(row, 0);
  EXPECT_EQ(column, 1);
  GPtrArray* headers = atk_table_cell_get_column_header_cells(ATK_TABLE_CELL(cell));
  ASSERT_EQ(headers->len, 1u);
  EXPECT_EQ(Name(ATK_OBJECT(g_ptr_array_index(headers, 0))), "Name");
  g_ptr_array_unref(headers);
  EXPECT_TRUE(Has(cell, ATK_STATE_SHOWING));
  EXPECT_FALSE(Has(cell, ATK_STATE_SELECTED));

  // A row selected: its cells are; the table says so.
  list->SetItemState(1, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
  PumpEvents();
  EXPECT_TRUE(atk_table_is_row_selected(table, 1));
  EXPECT_FALSE(atk_table_is_row_selected(table, 0));
  AtkObject* selected = atk_table_ref_at(table, 1, 2);
  ASSERT_NE(selected, nullptr);
  EXPECT_TRUE(Has(selected, ATK_STATE_SELECTED));
  g_object_unref(selected);

  // A measurement added, one changed: read with the next drawing.
  list->SetRows({{"1", "Line1", "14.0"}, {"2", "Rect1", "30.0"}, {"3", "Angle1", "45.0"}});
  // The new rows are read when the list is next drawn, so the count is polled rather than checked
  // straight after SetRows.
  EXPECT_TRUE(cxtest::PumpUntil([&] { return atk_table_get_n_rows(table) == 3; }));
  EXPECT_EQ(CellName(table, 2, 1), "Angle1");
  EXPECT_EQ(Name(atk_table_get_column_header(table, 0)), "Index");
  EXPECT_EQ(CellName(table, 0, 2), "14.0");
  EXPECT_EQ(Name(cell), "Line1");  // the same object, still there

  // Measurements deleted: the cells of the rows that went are defunct.
  AtkObject* last = atk_table_ref_at(table, 2, 2);
  ASSERT_NE(last, nullptr);
  list->SetRows({{"1", "Line1", "14.0"}});
  EXPECT_TRUE(cxtest::PumpUntil([&] { return atk_table_get_n_rows(table) == 1; }));
  AskEverything(last);
  g_object_unref(last);

  frame->Destroy();
  PumpEvents();
  AskEverything(cell);
  AskEverything(object);
  g_object_unref(cell);
  g_object_unref(object);
}

// ------------------------------------------------- lists and page tabs

std::vector<std::string> ActionNames(AtkObject* object) {
  std::vector<std::string> names;
  if (!ATK_IS_ACTION(object)) return names;
  for (gint i = 0; i < atk_action_get_n_actions(ATK_ACTION(object)); ++i) {
    const gchar* name = atk_action_get_name(ATK_ACTION(object), i);
    names.push_back(name ? name : "<none>");
  }
  return names;
}

// Goes through the list's selection interface, not the items' states, so the two can be checked
// against each other. References to the selected items are dropped as the loop goes.
std::vector<std::string> SelectionNames(AtkObject* object) {
  std::vector<std::string> names;
  if (!ATK_IS_SELECTION(object)) return names;
  AtkSelection* selection = ATK_SELECTION(object);
  for (gint i = 0; i < atk_selection_get_selection_count(selection); ++i) {
    AtkObject* item = atk_selection_ref_selection(selection, i);
    names.push_back(item ? Name(item) : "<none>");
    if (item) g_object_unref(item);
  }
  return names;
}

// A grid of files drawn by its window: a list of named items, the selected
// ones selected and in the list's selection; an item's action runs on the
// item it was asked of, after the call has come back, and never on an item
// that went meanwhile.
TEST(AccessibleList, ItemsCarryTheirStatesSelectionAndActions) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "grid", wxPoint(40, 30), wxSize(300, 200));
  frame->Show();
  PumpEvents();
  struct File {
    std::string name;
    bool selected;
  };
  // The source reads this vector by reference. The test changes it directly and decides with
  // UpdateAccessibleItems when the list hears of it.
  std::vector<File> files{{"a.png", false}, {"b.tif", true}, {"c.jpg", false}};
  std::vector<std::pair<std::string, int>> done;
  cxui::AccessibleItemSource source;
  source.role = cxui::AccessibleItemsRole::List;
  source.name = "Browse";
  source.items = [&files] {
    std::vector<cxui::AccessibleItem> out;
    int x = 0;
    for (const File& f : files) {
      cxui::AccessibleItem item;
      // The key is what identifies an item between readings and what act receives; the name is
      // just what is read aloud. They differ here so that the test can tell which one is passed
      // on.
      item.key = "/pictures/" + f.name;
      item.name = wxString::FromUTF8(f.name);
      item.selected = f.selected;
      // The items start at x = 0, 100 and 200, each 90 wide with a gap of 10, so "b.tif" must
      // report a width of 90, not the pitch of 100.
      item.rect = wxRect(x, 0, 90, 100);
      x += 100;
      out.push_back(item);
    }
    return out;
  };
  // The position in this list is the number handed to act: 0 is "activate" and 1 is "menu".
  source.actions = {"activate", "menu"};
  source.act = [&done](const std::string& key, int action) { done.emplace_back(key, action); };
  ASSERT_TRUE(cxui::SetAccessibleItems(frame, std::move(source)));
  AtkObject* list = RefChildWithRole(WindowObject(frame), ATK_ROLE_LIST);
  ASSERT_NE(list, nullptr) << "the list is not among the window's accessible children";
  EXPECT_EQ(Name(list), "Browse");
  EXPECT_EQ(ChildNames(list), (std::vector<std::string>{"a.png", "b.tif", "c.jpg"}));
  EXPECT_EQ(SelectionNames(list), std::vector<std::string>{"b.tif"});
  AtkObject* a = RefChildNamed(list, "a.png");
  AtkObject* b = RefChildNamed(list, "b.tif");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(atk_object_get_role(a), ATK_ROLE_LIST_ITEM);
  EXPECT_EQ(atk_object_get_parent(a), list);
  EXPECT_TRUE(Has(a, ATK_STATE_SELECTABLE));
  EXPECT_TRUE(Has(a, ATK_STATE_SHOWING));
  EXPECT_FALSE(Has(a, ATK_STATE_SELECTED));
  EXPECT_TRUE(Has(b, ATK_STATE_SELECTED));
  EXPECT_TRUE(atk_selection_is_child_selected(ATK_SELECTION(list), 1));
  EXPECT_FALSE(atk_selection_is_child_selected(ATK_SELECTION(list), 0));
  gint x = 0, y = 0, w = 0, h = 0;
  atk_component_get_extents(ATK_COMPONENT(b), &x, &y, &w, &h, ATK_XY_WINDOW);
  EXPECT_EQ(w, 90);
  EXPECT_EQ(h, 100);

  // The actions, by name; run once the call is answered.
  EXPECT_EQ(ActionNames(a), (std::vector<std::string>{"activate", "menu"}));
  EXPECT_TRUE(atk_action_do_action(ATK_ACTION(a), 0));
  EXPECT_TRUE(done.empty()) << "the action ran inside the screen reader's call";
  EXPECT_TRUE(atk_action_do_action(ATK_ACTION(b), 1));
  // With two actions, 2 is one past the end and -1 is before the start; both are refused at once
  // and leave nothing in done.
  EXPECT_FALSE(atk_action_do_action(ATK_ACTION(b), 2));
  EXPECT_FALSE(atk_action_do_action(ATK_ACTION(b), -1));
  PumpEvents();
  EXPECT_EQ(done, (std::vector<std::pair<std::string, int>>{{"/pictures/a.png", 0}, {"/pictures/b.tif", 1}}));

  // The selection moves; a file goes after its action was asked for: the
  // action does nothing, and the item is defunct without actions.
  done.clear();
  // The keys are unchanged, so the objects a and b stay valid and just swap their selected state.
  files = {{"a.png", true}, {"b.tif", false}, {"c.jpg", false}};
  cxui::UpdateAccessibleItems(frame);
  EXPECT_TRUE(Has(a, ATK_STATE_SELECTED));
  EXPECT_FALSE(Has(b, ATK_STATE_SELECTED));
  EXPECT_EQ(SelectionNames(list), std::vector<std::string>{"a.png"});
  // Accepted, because "b.tif" is still in the last reading. The file is then erased without an
  // update, so the pending action must look for its key in fresh items when it runs, and drop
  // itself when the key is missing.
  EXPECT_TRUE(atk_action_do_action(ATK_ACTION(b), 0));
  files.erase(files.begin() + 1);
  PumpEvents();
  EXPECT_TRUE(done.empty()) << "an action ran on a file that had gone";
  cxui::UpdateAccessibleItems(frame);
  EXPECT_EQ(ChildNames(list), (std::vector<std::string>{"a.png", "c.jpg"}));
  AskEverything(b);
  EXPECT_TRUE(ActionNames(b).empty());
  EXPECT_FALSE(atk_action_do_action(ATK_ACTION(b), 0));

  // The window goes: its list and items are defunct, their actions refused.
  frame->Destroy();
  PumpEvents();
  AskEverything(list);
  AskEverything(a);
  EXPECT_FALSE(atk_action_do_action(ATK_ACTION(a), 0));
  // "a.png" was still selected when the window went, so a count of 0 shows that the old reading is
  // no longer used.
  EXPECT_EQ(atk_selection_get_selection_count(ATK_SELECTION(list)), 0);
  EXPECT_TRUE(done.empty());
  g_object_unref(a);
  g_object_unref(b);
  g_object_unref(list);
}

// A window whose items change kind (a tree becomes a list) has one
// collection, of the new kind.
TEST(AccessibleList, AnotherKindOfItemsReplacesTheCollection) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "kinds", wxPoint(40, 30), wxSize(200, 200));
  frame->Show();
  PumpEvents();
  // Both sources give the same item with the same key, so the kind of the collection is the one
  // thing that tells them apart.
  const auto one = [] {
    cxui::AccessibleItem item;
    item.key = "one";
    item.name = "one";
    return std::vector<cxui::AccessibleItem>{item};
  };
  cxui::AccessibleItemSource tree;
  tree.name = "tree";
  tree.items = one;
  ASSERT_TRUE(cxui::SetAccessibleItems(frame, std::move(tree)));
  AtkObject* before = RefChildWithRole(WindowObject(frame), ATK_ROLE_TREE);
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(ChildNames(before), std::vector<std::string>{"one"});
  cxui::AccessibleItemSource list;
  list.role = cxui::AccessibleItemsRole::PageTabList;
  list.items = one;
  list.actions = {"click"};
  list.act = [](const std::string&, int) {};
  ASSERT_TRUE(cxui::SetAccessibleItems(frame, std::move(list)));
  // Asked without pumping events first: the old collection has to be defunct as soon as
  // SetAccessibleItems returns.
  AskEverything(before);
  AtkObject* after = RefChildWithRole(WindowObject(frame), ATK_ROLE_PAGE_TAB_LIST);
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(RefChildWithRole(WindowObject(frame), ATK_ROLE_TREE), nullptr);
  AtkObject* tab = RefChildNamed(after, "one");
  ASSERT_NE(tab, nullptr);
  EXPECT_EQ(atk_object_get_role(tab), ATK_ROLE_PAGE_TAB);
  EXPECT_EQ(ActionNames(tab), std::vector<std::string>{"click"});
  g_object_unref(tab);
  g_object_unref(after);
  g_object_unref(before);
  frame->Destroy();
  PumpEvents();
}

// A notebook's rows of tabs: each a page tab list of the tabs by caption,
// the active one selected; "click" selects a page as the mouse does, "menu"
// selects it and asks for its menu below the tab. A row made later (the
// tabs split into two groups) is found too.
class AccessibleTabs : public ::testing::Test {
 protected:
  void SetUp() override {
    frame = new wxFrame(nullptr, wxID_ANY, "tabs", wxPoint(40, 30), wxSize(600, 400));
    notebook = new wxAuiNotebook(frame, wxID_ANY);
    for (const char* caption : {"first.png", "second.tif", "Browse"}) {
      auto* page = new wxWindow(notebook, wxID_ANY);
      pages.push_back(page);
      // The last argument selects the page as it is added, so "Browse", added last, is the active
      // tab when the tests begin.
      notebook->AddPage(page, caption, true);
    }
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(notebook, 1, wxEXPAND);
    frame->SetSizer(sizer);
    frame->Show();
    frame->Layout();
    PumpEvents();
    cxui::ExposeNotebookTabs(notebook, [this](wxWindow* page, const wxPoint& at) { menus.emplace_back(page, at); });
  }
  void TearDown() override {
    if (frame) frame->Destroy();
    PumpEvents();
  }

  // Finds the notebook's tab rows among its child windows, since splitting adds rows. Rows without
  // pages are skipped, so the result counts the ones that have tabs to show.
  std::vector<wxAuiTabCtrl*> Rows() {
    std::vector<wxAuiTabCtrl*> rows;
    for (wxWindow* child : notebook->GetChildren())
      if (auto* row = dynamic_cast<wxAuiTabCtrl*>(child); row && row->GetPageCount() > 0) rows.push_back(row);
    return rows;
  }

  // The row's tab list; referenced.
  AtkObject* TabList(wxAuiTabCtrl* row) { return RefChildWithRole(WindowObject(row), ATK_ROLE_PAGE_TAB_LIST); }

  wxFrame* frame = nullptr;
  wxAuiNotebook* notebook = nullptr;
  // Plain pointers in the order of adding; the notebook owns the windows, so an entry must not be
  // used after its page is deleted.
  std::vector<wxWindow*> pages;
  std::vector<std::pair<wxWindow*, wxPoint>> menus;
};

TEST_F(AccessibleTabs, TabsAreNamedSelectedAndActivated) {
  ASSERT_EQ(Rows().size(), 1u);
  wxAuiTabCtrl* row = Rows()[0];
  AtkObject* tabs = TabList(row);
  ASSERT_NE(tabs, nullptr) << "the tabs show nothing to screen readers";
  EXPECT_EQ(ChildNames(tabs), (std::vector<std::string>{"first.png", "second.tif", "Browse"}));
  AtkObject* first = RefChildNamed(tabs, "first.png");
  AtkObject* last = RefChildNamed(tabs, "Browse");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(atk_object_get_role(first), ATK_ROLE_PAGE_TAB);
  EXPECT_TRUE(Has(last, ATK_STATE_SELECTED));
  EXPECT_FALSE(Has(first, ATK_STATE_SELECTED));
  EXPECT_TRUE(Has(first, ATK_STATE_SHOWING));
  EXPECT_EQ(SelectionNames(tabs), std::vector<std::string>{"Browse"});
  EXPECT_EQ(ActionNames(first), (std::vector<std::string>{"click", "menu"}));
  gint x = 0, y = 0, w = 0, h = 0;
  atk_component_get_extents(ATK_COMPONENT(first), &x, &y, &w, &h, ATK_XY_SCREEN);
  // The middle of the tab is tested against the row's place on the screen, which catches window
  // coordinates reported as screen ones without depending on exact borders.
  const wxRect screenRow = row->GetScreenRect();
  EXPECT_GT(w, 0);
  EXPECT_TRUE(screenRow.Contains(wxPoint(x + w / 2, y + h / 2))) << x << "," << y << " in " << screenRow.x << ","
                                                                  << screenRow.y;

  // Clicked: its page is the notebook's; the tabs follow with the next drawing.
  ASSERT_TRUE(atk_action_do_action(ATK_ACTION(first), 0));
  // Two waits, because two things happen in turn: the action runs after the call has returned,
  // then the tabs are read again when they are drawn.
  EXPECT_TRUE(cxtest::PumpUntil([&] { return notebook->GetSelection() == 0; }));
  EXPECT_TRUE(cxtest::PumpUntil([&] { return Has(first, ATK_STATE_SELECTED); }));
  EXPECT_FALSE(Has(last, ATK_STATE_SELECTED));
  EXPECT_TRUE(menus.empty());

  // Its menu: the tab selected, the menu asked for below the tab.
  AtkObject* second = RefChildNamed(tabs, "second.tif");
  ASSERT_NE(second, nullptr);
  ASSERT_TRUE(atk_action_do_action(ATK_ACTION(second), 1));
  ASSERT_TRUE(cxtest::PumpUntil([&] { return !menus.empty(); }));
  EXPECT_EQ(notebook->GetSelection(), 1);
  EXPECT_EQ(menus[0].first, pages[1]);
  // The place is read again after the tab was selected, as selecting may change how the row is
  // drawn. The menu's point must lie within the tab's width and at its lower edge or below, with 2
  // pixels allowed.
  atk_component_get_extents(ATK_COMPONENT(second), &x, &y, &w, &h, ATK_XY_SCREEN);
  EXPECT_GE(menus[0].second.x, x);
  EXPECT_LT(menus[0].second.x, x + w);
  EXPECT_GE(menus[0].second.y, y + h - 2);

  // A page that closes takes its tab; whoever holds it finds it defunct.
  notebook->DeletePage(1);
  EXPECT_TRUE(cxtest::PumpUntil([&] { return ChildNames(tabs).size() == 2; }));
  EXPECT_EQ(ChildNames(tabs), (std::vector<std::string>{"first.png", "Browse"}));
  AskEverything(second);
  g_object_unref(second);
  g_object_unref(first);
  g_object_unref(last);
  g_object_unref(tabs);
}

TEST_F(AccessibleTabs, ARowMadeLaterIsFound) {
  // Moves page 2, "Browse", into a new group on the right, after ExposeNotebookTabs has already
  // run in SetUp; the new row must be picked up without another call.
  notebook->Split(2, wxRIGHT);
  PumpEvents();
  const std::vector<wxAuiTabCtrl*> rows = Rows();
  ASSERT_EQ(rows.size(), 2u);
  std::vector<std::vector<std::string>> names;
  for (wxAuiTabCtrl* row : rows) {
    AtkObject* tabs = TabList(row);
    ASSERT_NE(tabs, nullptr) << "a row of tabs shows nothing to screen readers";
    names.push_back(ChildNames(tabs));
    g_object_unref(tabs);
  }
  // The order of the rows among the notebook's children is not what is tested, so the names are
  // sorted. "Browse" comes before "first.png" because capitals sort first.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::vector<std::string>>{{"Browse"}, {"first.png", "second.tif"}}));
}

}  // namespace
