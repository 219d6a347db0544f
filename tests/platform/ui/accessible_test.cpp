#include "platform/ui/accessible.h"

#include <gtest/gtest.h>
#include <wx/artprov.h>
#include <wx/aui/auibar.h>
#include <wx/aui/framemanager.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>
#include <wx/combobox.h>
#include <wx/frame.h>
#include <wx/listbox.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

#include <algorithm>
#include <vector>

#include "platform/ui/accessible_aui.h"
#include "support/atk_probe.h"
#include "support/gui_support.h"

namespace {

using cxtest::PumpEvents;
using cxtest::PumpUntil;
using cxui::AccessibleChild;
using cxui::AccessibleChildren;
using cxui::DoAccessibleAction;

enum ToolId { kOpen = 5001, kLabelOnly, kToggle, kDisabled, kLate, kCombo, kCircle, kArrowOff };

std::vector<AccessibleChild> Buttons(wxWindow* window) {
  std::vector<AccessibleChild> out;
  for (const AccessibleChild& c : AccessibleChildren(window))
    if (c.role == "push button" || c.role == "toggle button") out.push_back(c);
  return out;
}

int IndexOf(wxWindow* window, const wxString& name) {
  const auto children = AccessibleChildren(window);
  for (size_t i = 0; i < children.size(); ++i)
    if (children[i].name == name) return static_cast<int>(i);
  return -1;
}

// A frame with a toolbar of every kind of item: tools with and without a
// tooltip, a check tool, a disabled tool, a separator and a combo box.
class AccessibleToolbarTools : public ::testing::Test {
 protected:
  void SetUp() override {
    frame = new wxFrame(nullptr, wxID_ANY, "tools", wxPoint(40, 30), wxSize(600, 200));
    bar = new wxAuiToolBar(frame, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxAUI_TB_HORZ_LAYOUT);
    const wxBitmap icon = wxArtProvider::GetBitmap(wxART_FILE_OPEN, wxART_TOOLBAR, wxSize(16, 16));
    bar->AddTool(kOpen, "open", icon, "Open a picture");
    bar->AddTool(kLabelOnly, "Label only", icon, wxString());
    bar->AddSeparator();
    bar->AddTool(kToggle, "toggle", icon, "Show the grid", wxITEM_CHECK);
    bar->AddTool(kDisabled, "disabled", icon, "Calibrate");
    combo = new wxComboBox(bar, kCombo, "100%", wxDefaultPosition, wxSize(80, -1));
    bar->AddControl(combo, "Zoom");
    bar->EnableTool(kDisabled, false);
    bar->Realize();
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(bar, 0, wxEXPAND);
    frame->SetSizer(sizer);
    frame->Show();
    frame->Layout();
    PumpEvents();
    cxui::ExposeToolbarTools(bar);
    bar->Bind(wxEVT_TOOL, [this](wxCommandEvent& e) { commands.push_back({e.GetId(), e.GetInt()}); });
  }
  void TearDown() override {
    if (frame) frame->Destroy();
    PumpEvents();
  }

  wxFrame* frame = nullptr;
  wxAuiToolBar* bar = nullptr;
  wxComboBox* combo = nullptr;
  std::vector<std::pair<int, int>> commands;  // id, int of each tool event
};

// Each drawn tool is a named button of the toolbar, after the toolbar's own
// children (the combo box), with the tool's place on the screen and one
// "click" action; a tool without a tooltip is named by its label.
TEST_F(AccessibleToolbarTools, ToolsAreNamedButtonsWhereTheToolsAre) {
  const auto children = AccessibleChildren(bar);
  ASSERT_GE(children.size(), 5u);
  EXPECT_EQ(children[0].role, "combo box");
  struct Want {
    int id;
    const char* role;
    const char* name;
    bool enabled;
  };
  const Want wants[] = {{kOpen, "push button", "Open a picture", true},
                        {kLabelOnly, "push button", "Label only", true},
                        {kToggle, "toggle button", "Show the grid", true},
                        {kDisabled, "push button", "Calibrate", false}};
  const auto buttons = Buttons(bar);
  ASSERT_EQ(buttons.size(), std::size(wants));
  for (size_t i = 0; i < buttons.size(); ++i) {
    SCOPED_TRACE(wants[i].name);
    EXPECT_EQ(buttons[i].role, wants[i].role);
    EXPECT_EQ(buttons[i].name, wants[i].name);
    EXPECT_EQ(buttons[i].enabled, wants[i].enabled);
    EXPECT_TRUE(buttons[i].showing);
    EXPECT_EQ(buttons[i].actions, std::vector<wxString>{"click"});
    const wxRect tool = bar->GetToolRect(wants[i].id);
    ASSERT_FALSE(tool.IsEmpty());
    EXPECT_EQ(buttons[i].extents, wxRect(bar->ClientToScreen(tool.GetPosition()), tool.GetSize()));
  }
}

// The click arrives as the mouse's would, but only once the screen reader's
// request has been answered; a check tool toggles both ways; a disabled
// tool refuses; a child that is not ours keeps its own actions.
TEST_F(AccessibleToolbarTools, ClickActsLaterAsTheMouseWould) {
  struct Case {
    const char* name;
    bool accepted;
    std::vector<std::pair<int, int>> events;
  };
  const Case cases[] = {{"Open a picture", true, {{kOpen, 0}}},
                        {"Show the grid", true, {{kToggle, 1}}},
                        {"Show the grid", true, {{kToggle, 0}}},
                        {"Calibrate", false, {}},
                        {"Label only", true, {{kLabelOnly, 0}}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    commands.clear();
    const int index = IndexOf(bar, c.name);
    ASSERT_GE(index, 0);
    const bool before = bar->GetToolToggled(kToggle);
    EXPECT_EQ(DoAccessibleAction(bar, index, 0), c.accepted);
    EXPECT_TRUE(commands.empty()) << "ran inside the accessibility call";
    EXPECT_EQ(bar->GetToolToggled(kToggle), before);
    PumpEvents();
    EXPECT_EQ(commands, c.events);
    if (c.name == std::string("Show the grid")) {
      EXPECT_EQ(bar->GetToolToggled(kToggle), !before);
      cxui::UpdateAccessibleButtons(bar);
      EXPECT_EQ(AccessibleChildren(bar)[index].checked, !before);
    }
  }
  // Only action 0 exists.
  EXPECT_FALSE(DoAccessibleAction(bar, IndexOf(bar, "Open a picture"), 1));
}

// Tools that come, go or change state after the first reading are seen at
// the next one; a press asked for just before the tool goes does nothing.
TEST_F(AccessibleToolbarTools, ButtonsFollowTheToolbar) {
  const wxBitmap icon = wxArtProvider::GetBitmap(wxART_FILE_OPEN, wxART_TOOLBAR, wxSize(16, 16));
  bar->AddTool(kLate, "late", icon, "Record");
  bar->Realize();
  bar->EnableTool(kDisabled, true);
  bar->SetToolShortHelp(kOpen, "Open");
  cxui::UpdateAccessibleButtons(bar);
  auto names = [this] {
    std::vector<wxString> out;
    for (const auto& b : Buttons(bar)) out.push_back(b.name + (b.enabled ? "" : " (off)"));
    return out;
  };
  EXPECT_EQ(names(), (std::vector<wxString>{"Open", "Label only", "Show the grid", "Calibrate", "Record"}));

  const int late = IndexOf(bar, "Record");
  ASSERT_TRUE(DoAccessibleAction(bar, late, 0));
  bar->DeleteTool(kLate);
  bar->EnableTool(kOpen, false);
  bar->Realize();
  PumpEvents();
  EXPECT_TRUE(commands.empty());
  cxui::UpdateAccessibleButtons(bar);
  EXPECT_EQ(names(), (std::vector<wxString>{"Open (off)", "Label only", "Show the grid", "Calibrate"}));
}

// A press asked for just before the toolbar goes is dropped with it.
TEST_F(AccessibleToolbarTools, PressPendingWhenTheWindowGoesIsDropped) {
  ASSERT_TRUE(DoAccessibleAction(bar, IndexOf(bar, "Open a picture"), 0));
  frame->Bind(wxEVT_TOOL, [this](wxCommandEvent& e) { commands.push_back({e.GetId(), e.GetInt()}); });
  bar->Destroy();
  bar = nullptr;
  PumpEvents();
  PumpEvents();
  EXPECT_TRUE(commands.empty());
}

// Another window of the same toolkit kind as the toolbar keeps exactly its
// own children: the buttons belong to the toolbar alone.
TEST_F(AccessibleToolbarTools, OtherWindowsKeepTheirOwnChildren) {
  auto* panel = new wxPanel(frame, wxID_ANY);
  new wxButton(panel, wxID_ANY, "One");
  new wxButton(panel, wxID_ANY, "Two");
  frame->GetSizer()->Add(panel, 1, wxEXPAND);
  frame->Layout();
  PumpEvents();
  const auto children = AccessibleChildren(panel);
  ASSERT_EQ(children.size(), 2u);
  EXPECT_EQ(children[0].name, "One");
  EXPECT_EQ(children[1].name, "Two");
  EXPECT_EQ(Buttons(bar).size(), 4u);
}

// A toolbar whose tools have drop-down arrows, as the mouse sees them: the
// tool's own part and its arrow, each a button of its own.
class AccessibleDropDownTools : public AccessibleToolbarTools {
 protected:
  void SetUp() override {
    AccessibleToolbarTools::SetUp();
    const wxBitmap icon = wxArtProvider::GetBitmap(wxART_FILE_OPEN, wxART_TOOLBAR, wxSize(16, 16));
    bar->AddTool(kCircle, "circle", icon, "Circle");
    bar->SetToolDropDown(kCircle, true);
    bar->AddTool(kArrowOff, "arc", icon, "Arc");
    bar->SetToolDropDown(kArrowOff, true);
    bar->EnableTool(kArrowOff, false);
    bar->Realize();
    frame->Layout();
    PumpEvents();
    cxui::ExposeToolbarTools(bar, [](const wxString& tool) { return tool + " menu"; });
    bar->Bind(wxEVT_AUITOOLBAR_TOOL_DROPDOWN, [this](wxAuiToolBarEvent& e) {
      dropDowns.push_back({e.GetId(), e.IsDropDownClicked()});
      clickPoints.push_back(e.GetClickPoint());
      itemRects.push_back(e.GetItemRect());
    });
  }
  std::vector<std::pair<int, bool>> dropDowns;  // id, on the arrow
  std::vector<wxPoint> clickPoints;
  std::vector<wxRect> itemRects;
};

// The arrow is a named menu button right after its tool; the two share the
// tool's place, the arrow at its right end where the mouse finds it.
TEST_F(AccessibleDropDownTools, ArrowIsANamedMenuButtonBesideItsTool) {
  struct Want {
    int id;
    const char* name;
    bool enabled;
  };
  for (const Want& w : {Want{kCircle, "Circle", true}, Want{kArrowOff, "Arc", false}}) {
    SCOPED_TRACE(w.name);
    const auto children = AccessibleChildren(bar);
    const int index = IndexOf(bar, w.name);
    ASSERT_GE(index, 0);
    ASSERT_LT(static_cast<size_t>(index) + 1, children.size());
    const AccessibleChild& tool = children[index];
    const AccessibleChild& arrow = children[index + 1];
    EXPECT_EQ(tool.role, "push button");
    EXPECT_FALSE(tool.popup);
    EXPECT_EQ(arrow.role, "push button menu");
    EXPECT_EQ(arrow.name, wxString(w.name) + " menu");
    EXPECT_TRUE(arrow.popup);
    EXPECT_EQ(arrow.enabled, w.enabled);
    EXPECT_EQ(tool.enabled, w.enabled);
    EXPECT_TRUE(arrow.showing);
    EXPECT_EQ(arrow.actions, std::vector<wxString>{"click"});
    // Side by side, together the whole tool.
    const wxRect whole(bar->ClientToScreen(bar->GetToolRect(w.id).GetPosition()), bar->GetToolRect(w.id).GetSize());
    EXPECT_FALSE(tool.extents.IsEmpty());
    EXPECT_FALSE(arrow.extents.IsEmpty());
    EXPECT_EQ(tool.extents.GetLeft(), whole.GetLeft());
    EXPECT_EQ(tool.extents.GetRight() + 1, arrow.extents.GetLeft());
    EXPECT_EQ(arrow.extents.GetRight(), whole.GetRight());
    EXPECT_EQ(arrow.extents.height, whole.height);
    EXPECT_LT(arrow.extents.width, tool.extents.width);
  }
  // The tools without an arrow are unchanged.
  EXPECT_EQ(Buttons(bar).size(), 6u);
}

// A click on the arrow is the mouse's click on it: the drop-down event, on
// the arrow, after the reader's call; a click on the tool's part is the
// tool's command and no drop-down; a disabled arrow refuses.
TEST_F(AccessibleDropDownTools, ArrowClickSendsTheDropDownAndTheToolItsCommand) {
  struct Case {
    const char* name;
    bool accepted;
    std::vector<std::pair<int, bool>> dropDowns;
    std::vector<std::pair<int, int>> commands;
  };
  const Case cases[] = {{"Circle menu", true, {{kCircle, true}}, {}},
                        {"Circle", true, {}, {{kCircle, 0}}},
                        {"Arc menu", false, {}, {}},
                        {"Arc", false, {}, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dropDowns.clear();
    commands.clear();
    clickPoints.clear();
    itemRects.clear();
    const int index = IndexOf(bar, c.name);
    ASSERT_GE(index, 0);
    EXPECT_EQ(DoAccessibleAction(bar, index, 0), c.accepted);
    EXPECT_TRUE(dropDowns.empty() && commands.empty()) << "ran inside the accessibility call";
    PumpEvents();
    EXPECT_EQ(dropDowns, c.dropDowns);
    EXPECT_EQ(commands, c.commands);
    if (!c.dropDowns.empty()) {
      // Where a menu opened by the handler belongs: on the arrow, in the tool.
      const wxRect tool = bar->GetToolRect(kCircle);
      ASSERT_EQ(itemRects.size(), 1u);
      EXPECT_EQ(itemRects[0], tool);
      EXPECT_TRUE(tool.Contains(clickPoints[0]));
      EXPECT_GT(clickPoints[0].x, tool.x + tool.width / 2);
    }
  }
}

// An arrow that goes with its tool's drop-down is gone for the reader; one
// that comes back is a new button.
TEST_F(AccessibleDropDownTools, ArrowsFollowTheirTools) {
  const auto roles = [this] {
    std::vector<wxString> out;
    for (const AccessibleChild& c : AccessibleChildren(bar))
      if (c.name.StartsWith("Circle")) out.push_back(c.role + ":" + c.name);
    return out;
  };
  EXPECT_EQ(roles(), (std::vector<wxString>{"push button:Circle", "push button menu:Circle menu"}));
  bar->SetToolDropDown(kCircle, false);
  bar->Realize();
  cxui::UpdateAccessibleButtons(bar);
  EXPECT_EQ(roles(), (std::vector<wxString>{"push button:Circle"}));
  const AccessibleChild plain = AccessibleChildren(bar)[IndexOf(bar, "Circle")];
  EXPECT_EQ(plain.extents.width, bar->GetToolRect(kCircle).width);
  bar->SetToolShortHelp(kCircle, "Circles");
  bar->SetToolDropDown(kCircle, true);
  bar->Realize();
  cxui::UpdateAccessibleButtons(bar);
  EXPECT_EQ(roles(), (std::vector<wxString>{"push button:Circles", "push button menu:Circles menu"}));
}

// The caption buttons of docked panes: named by pane and button, in the
// managed window where they are drawn, pressed as the mouse presses them.
class AccessiblePaneButtons : public ::testing::Test {
 protected:
  void SetUp() override {
    frame = new wxFrame(nullptr, wxID_ANY, "panes", wxPoint(40, 30), wxSize(700, 500));
    manager.SetManagedWindow(frame);
    const auto pane = [this](const char* name, const char* caption) {
      auto* window = new wxPanel(frame, wxID_ANY);
      manager.AddPane(window, wxAuiPaneInfo().Name(name).Caption(caption).Left().BestSize(200, 200)
                                  .CloseButton(true).PinButton(true).Floatable(true).DestroyOnClose(false));
      return window;
    };
    pane("a", "Camera");
    pane("b", "Folders");
    pane("c", "Undo");
    manager.GetPane("c").Hide();
    manager.AddPane(new wxPanel(frame, wxID_ANY), wxAuiPaneInfo().Name("centre").CenterPane());
    manager.Update();
    frame->Show();
    PumpEvents();
    cxui::ExposePaneButtons(manager, [](const wxAuiPaneInfo& p, int button) {
      return (button == wxAUI_BUTTON_CLOSE ? "Close " : button == wxAUI_BUTTON_PIN ? "Float " : "? ") + p.caption;
    });
    // Handled without a veto: the manager then closes the pane.
    frame->Bind(wxEVT_AUI_PANE_CLOSE, [this](wxAuiManagerEvent& e) { closed.push_back(e.GetPane()->name); });
  }
  void TearDown() override {
    manager.UnInit();
    if (frame) frame->Destroy();
    PumpEvents();
  }
  std::vector<wxString> Names() {
    std::vector<wxString> out;
    for (const auto& b : Buttons(frame)) out.push_back(b.name);
    std::sort(out.begin(), out.end());
    return out;
  }

  wxFrame* frame = nullptr;
  wxAuiManager manager;
  std::vector<wxString> closed;
};

TEST_F(AccessiblePaneButtons, ShownPanesHaveNamedCaptionButtonsInTheirCaptions) {
  EXPECT_EQ(Names(), (std::vector<wxString>{"Close Camera", "Close Folders", "Float Camera", "Float Folders"}));
  const wxRect client(frame->ClientToScreen(wxPoint(0, 0)), frame->GetClientSize());
  for (const auto& b : Buttons(frame)) {
    SCOPED_TRACE(b.name);
    EXPECT_TRUE(b.enabled);
    EXPECT_TRUE(b.showing);
    EXPECT_EQ(b.actions, std::vector<wxString>{"click"});
    EXPECT_FALSE(b.extents.IsEmpty());
    EXPECT_TRUE(client.Contains(b.extents)) << b.extents.x << "," << b.extents.y;
    // In the caption: above the pane's window.
    const wxString paneName = b.name.EndsWith("Camera") ? "a" : "b";
    const wxRect window(manager.GetPane(paneName).window->GetScreenPosition(),
                        manager.GetPane(paneName).window->GetSize());
    EXPECT_LE(b.extents.GetBottom(), window.GetTop());
    EXPECT_GE(b.extents.GetLeft(), window.GetLeft());
    EXPECT_LE(b.extents.GetRight(), window.GetRight());
  }
}

TEST_F(AccessiblePaneButtons, CloseHidesThePaneAndPinFloatsIt) {
  ASSERT_TRUE(DoAccessibleAction(frame, IndexOf(frame, "Close Camera"), 0));
  EXPECT_TRUE(manager.GetPane("a").IsShown()) << "ran inside the accessibility call";
  PumpEvents();
  EXPECT_FALSE(manager.GetPane("a").IsShown());
  EXPECT_EQ(closed, std::vector<wxString>{"a"});
  PumpUntil([&] { return Names().size() == 2; });
  EXPECT_EQ(Names(), (std::vector<wxString>{"Close Folders", "Float Folders"}));

  ASSERT_TRUE(DoAccessibleAction(frame, IndexOf(frame, "Float Folders"), 0));
  PumpEvents();
  EXPECT_TRUE(manager.GetPane("b").IsFloating());
  PumpUntil([&] { return Names().empty(); });
  EXPECT_TRUE(Names().empty());

  // A pane shown again brings its buttons back.
  manager.GetPane("c").Show();
  manager.Update();
  PumpUntil([&] { return Names().size() == 2; });
  EXPECT_EQ(Names(), (std::vector<wxString>{"Close Undo", "Float Undo"}));
}

}  // namespace

namespace {

// Everything the accessibility bridge may ask of an object it still holds
// after the window went: a state set every time (defunct), no place, no
// children, no action, and no toolkit complaint.
void AskAsTheBridgeDoes(AtkObject* object) {
  EXPECT_TRUE(cxtest::HasState(object, ATK_STATE_DEFUNCT));
  EXPECT_FALSE(cxtest::HasState(object, ATK_STATE_SHOWING));
  (void)atk_object_get_name(object);
  (void)atk_object_get_role(object);
  (void)atk_object_get_parent(object);
  EXPECT_EQ(atk_object_get_index_in_parent(object), -1);
  EXPECT_EQ(atk_object_get_n_accessible_children(object), 0);
  atk_attribute_set_free(atk_object_get_attributes(object));
  if (ATK_IS_COMPONENT(object)) {
    gint x = 0, y = 0, w = 0, h = 0;
    atk_component_get_extents(ATK_COMPONENT(object), &x, &y, &w, &h, ATK_XY_SCREEN);
    EXPECT_EQ(w, -1);
  }
  if (ATK_IS_ACTION(object)) {
    EXPECT_FALSE(atk_action_do_action(ATK_ACTION(object), 0));
  }
}

// The window's own object and every child of it, referenced as a client
// holds them.
std::vector<AtkObject*> HoldAll(wxWindow* window) {
  std::vector<AtkObject*> held;
  AtkObject* owner = cxtest::WindowObject(window);
  held.push_back(ATK_OBJECT(g_object_ref(owner)));
  const gint n = atk_object_get_n_accessible_children(owner);
  for (gint i = 0; i < n; ++i) {
    AtkObject* child = atk_object_ref_accessible_child(owner, i);
    EXPECT_NE(child, nullptr) << i << " of " << n;
    if (child) held.push_back(child);
  }
  return held;
}

}  // namespace

// A client (the accessibility bridge) still holds the toolbar's objects
// when a dialog closes and the toolbar goes: asked again, each answers as
// a defunct object.
TEST_F(AccessibleToolbarTools, ObjectsHeldWhenTheWindowGoesAnswerAsDefunct) {
  std::vector<AtkObject*> held = HoldAll(bar);
  ASSERT_GE(held.size(), 5u);
  frame->Destroy();
  frame = nullptr;
  bar = nullptr;
  PumpEvents();
  for (size_t i = 1; i < held.size(); ++i) {
    if (atk_object_get_role(held[i]) != ATK_ROLE_PUSH_BUTTON && atk_object_get_role(held[i]) != ATK_ROLE_TOGGLE_BUTTON)
      continue;
    SCOPED_TRACE(cxtest::AtkName(held[i]));
    AskAsTheBridgeDoes(held[i]);
  }
  // The toolbar's own object: no children of ours are left on it.
  AtkObject* owner = held[0];
  const gint n = atk_object_get_n_accessible_children(owner);
  for (gint i = 0; i < n; ++i) {
    AtkObject* child = atk_object_ref_accessible_child(owner, i);
    if (child) g_object_unref(child);
  }
  AtkStateSet* states = atk_object_ref_state_set(owner);
  ASSERT_TRUE(ATK_IS_STATE_SET(states));
  g_object_unref(states);
  for (AtkObject* object : held) g_object_unref(object);
}

TEST_F(AccessiblePaneButtons, ObjectsHeldWhenTheFrameGoesAnswerAsDefunct) {
  std::vector<AtkObject*> held = HoldAll(frame);
  size_t buttons = 0;
  manager.UnInit();
  frame->Destroy();
  frame = nullptr;
  PumpEvents();
  for (size_t i = 1; i < held.size(); ++i) {
    if (atk_object_get_role(held[i]) != ATK_ROLE_PUSH_BUTTON) continue;
    ++buttons;
    SCOPED_TRACE(cxtest::AtkName(held[i]));
    AskAsTheBridgeDoes(held[i]);
  }
  EXPECT_EQ(buttons, 4u);
  for (AtkObject* object : held) g_object_unref(object);
}

// A window whose toolkit object is of a kind made after the toolbar's kind
// was given its buttons (a framed box is a container too) gets buttons of
// its own, and its children are counted once.
TEST_F(AccessibleToolbarTools, AWindowOfALaterKindGetsItsButtons) {
  auto* box = new wxStaticBox(frame, wxID_ANY, "Box");
  frame->GetSizer()->Add(box, 1, wxEXPAND);
  frame->Layout();
  PumpEvents();
  cxui::AccessibleButtonSource source;
  source.buttons = [] {
    cxui::AccessibleButton b;
    b.id = 1;
    b.name = "Inside";
    b.rect = wxRect(2, 2, 10, 10);
    return std::vector<cxui::AccessibleButton>{b};
  };
  ASSERT_TRUE(cxui::SetAccessibleButtons(box, std::move(source)));
  const auto children = AccessibleChildren(box);
  EXPECT_EQ(std::count_if(children.begin(), children.end(), [](const AccessibleChild& c) { return c.name == "Inside"; }),
            1);
  EXPECT_EQ(Buttons(bar).size(), 4u);
}

// A scrolled list's toolkit object counts its own children on top of the
// container's: given buttons after the toolbar (a container) was, each of
// its children is counted once and the buttons follow them.
TEST_F(AccessibleToolbarTools, AScrolledListOfItsOwnKindGetsItsButtonsOnce) {
  auto* list = new wxListBox(frame, wxID_ANY);
  list->Append("First");
  frame->GetSizer()->Add(list, 1, wxEXPAND);
  frame->Layout();
  PumpEvents();
  AtkObject* object = cxtest::WindowObject(list);
  ASSERT_NE(object, nullptr);
  const gint before = atk_object_get_n_accessible_children(object);
  cxui::AccessibleButtonSource source;
  source.buttons = [] {
    cxui::AccessibleButton b;
    b.id = 1;
    b.name = "Inside";
    b.rect = wxRect(2, 2, 10, 10);
    return std::vector<cxui::AccessibleButton>{b};
  };
  ASSERT_TRUE(cxui::SetAccessibleButtons(list, std::move(source)));
  EXPECT_EQ(atk_object_get_n_accessible_children(object), before + 1);
  const auto children = AccessibleChildren(list);
  EXPECT_EQ(std::count_if(children.begin(), children.end(), [](const AccessibleChild& c) { return c.name == "Inside"; }),
            1);
  EXPECT_EQ(Buttons(bar).size(), 4u);
}

namespace {

// Every object under `object`, referenced, as the accessibility bridge
// keeps them in its cache.
void HoldTree(AtkObject* object, std::vector<AtkObject*>& held, int depth = 0) {
  held.push_back(ATK_OBJECT(g_object_ref(object)));
  const gint n = depth < 12 ? atk_object_get_n_accessible_children(object) : 0;
  for (gint i = 0; i < n; ++i) {
    AtkObject* child = atk_object_ref_accessible_child(object, i);
    if (!child) continue;
    HoldTree(child, held, depth + 1);
    g_object_unref(child);
  }
}

}  // namespace

// A dialog closes while a screen reader holds its objects (the window, its
// buttons, its name field, ...); asked again as the bridge asks them, each
// answers as defunct, and the toolkit has nothing to complain about.
TEST(AccessibleToolkitObjects, ObjectsOfAClosedDialogAnswerAsDefunct) {
  cxui::GuardToolkitAccessibility();
  auto* dialog = new wxDialog(nullptr, wxID_ANY, "Save As", wxPoint(60, 40), wxSize(400, 300));
  auto* panel = new wxPanel(dialog);
  new wxButton(panel, wxID_OK, "Save", wxPoint(10, 10));
  new wxTextCtrl(panel, wxID_ANY, "picture.fit", wxPoint(10, 50), wxSize(200, -1));
  new wxCheckBox(panel, wxID_ANY, "Include the calibration", wxPoint(10, 90));
  auto* choice = new wxChoice(panel, wxID_ANY, wxPoint(10, 130));
  choice->Append("FITS");
  new wxToggleButton(panel, wxID_ANY, "Options", wxPoint(10, 170));
  dialog->Show();
  PumpEvents();
  std::vector<AtkObject*> held;
  HoldTree(cxtest::WindowObject(dialog), held);
  ASSERT_GE(held.size(), 6u);
  // While the dialog is there, the objects answer as the toolkit makes them.
  size_t showing = 0;
  for (AtkObject* object : held) {
    if (cxtest::HasState(object, ATK_STATE_SHOWING)) ++showing;
    EXPECT_FALSE(cxtest::HasState(object, ATK_STATE_DEFUNCT)) << G_OBJECT_TYPE_NAME(object);
    atk_attribute_set_free(atk_object_get_attributes(object));
  }
  EXPECT_GE(showing, 6u);
  EXPECT_GE(cxtest::ChildNames(cxtest::WindowObject(dialog)).size(), 1u);
  dialog->Destroy();
  PumpEvents();
  size_t defunct = 0;
  for (AtkObject* object : held) {
    SCOPED_TRACE(G_OBJECT_TYPE_NAME(object));
    AtkStateSet* states = atk_object_ref_state_set(object);
    ASSERT_TRUE(ATK_IS_STATE_SET(states)) << "no state set";
    if (atk_state_set_contains_state(states, ATK_STATE_DEFUNCT)) ++defunct;
    g_object_unref(states);
    const gint n = atk_object_get_n_accessible_children(object);
    for (gint i = 0; i <= n; ++i) {
      AtkObject* child = atk_object_ref_accessible_child(object, i);
      if (child) g_object_unref(child);
    }
    atk_attribute_set_free(atk_object_get_attributes(object));
    (void)atk_object_get_name(object);
    (void)atk_object_get_index_in_parent(object);
    AtkRelationSet* relations = atk_object_ref_relation_set(object);
    if (relations) g_object_unref(relations);
    if (ATK_IS_COMPONENT(object)) {
      gint x = 0, y = 0, w = 0, h = 0;
      atk_component_get_extents(ATK_COMPONENT(object), &x, &y, &w, &h, ATK_XY_SCREEN);
    }
  }
  // The dialog and every control of it are gone.
  EXPECT_GE(defunct, 6u);
  for (AtkObject* object : held) g_object_unref(object);
}
