#include "platform/ui/accessible.h"

#include <gtest/gtest.h>
#include <wx/artprov.h>
#include <wx/aui/auibar.h>
#include <wx/aui/framemanager.h>
#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/sizer.h>

#include <algorithm>
#include <vector>

#include "platform/ui/accessible_aui.h"
#include "support/gui_support.h"

namespace {

using cxtest::PumpEvents;
using cxtest::PumpUntil;
using cxui::AccessibleChild;
using cxui::AccessibleChildren;
using cxui::DoAccessibleAction;

enum ToolId { kOpen = 5001, kLabelOnly, kToggle, kDisabled, kLate, kCombo };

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
    frame->Destroy();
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
