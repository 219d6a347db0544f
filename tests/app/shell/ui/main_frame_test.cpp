/*
 * Runs the real main frame in its two editions, microscopy (resource 128) and astronomy (129), and
 * compares menus, toolbar, panes, status bar, tab menu, zoom box and saved layout with what each
 * edition should show. In the parameterized tests the fixture builds, shows and later destroys the
 * frames, and the bool parameter, true for astronomy, picks the expected values. Input goes in as
 * window messages, wx events or accessibility actions; effects that arrive through the event loop
 * are read only after pumping it. The tests outside the fixture cover services around the frame,
 * such as fit zoom, updates, help files and menu resources, and destroy any frame they create
 * themselves.
 */
#include "app/shell/ui/main_frame.h"

#include <gtest/gtest.h>
#include <wx/aui/auibook.h>
#include <wx/menu.h>
#include <wx/image.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <set>

#include "app/resources/menus/frame_menus.h"
#include "app/services/exml_config.h"
#include "app/services/md5.h"
#include "app/shell/engine/updater/nxupdate.h"
#include "app/shell/engine/updater/update_steps.h"
#include "app/controls/app_icons.h"
#include "app/shell/ui/undo_pane.h"
#include "platform/framix/framix.h"
#include "app/controls/menu_loader.h"
#include "platform/registry/registry.h"
#include "platform/ui/accessible.h"
#include "platform/ui/window_message.h"
#include "support/gui_support.h"
#include "support/scoped_translation.h"
#include "support/test_env.h"

namespace {

using cxtest::PumpEvents;
using cxtest::PumpUntil;

// A document window that records the zoom requests it gets.
class FakeDocument : public MdiDocumentFrame {
 public:
  // The base is constructed before kind_ is set, so a FrameKind call made from the base
  // constructor would not reach this override.
  FakeDocument(CMainFrame* parent, Kind kind, const wxString& title)
      : MdiDocumentFrame(parent, wxID_ANY, title), kind_(kind) {}
  Kind FrameKind() const override { return kind_; }
  // Keeps the requests in order and acts on none, so a test can compare the whole sequence and
  // notice an extra call as well as a missing one.
  void ZoomTo(int value) override { zooms.push_back(value); }
  std::vector<int> zooms;

 private:
  Kind kind_;
};

std::atomic<int> keyCounter{0};

// Each call draws a new number, so the first gives the key Testco0\Corvalux and the second
// Testco1\Corvalux. A test that needs two frames on the same profile must call this once and hand
// the same object to both.
MainFrameSettings Settings(bool astronomy) {
  MainFrameSettings s;
  s.astronomy = astronomy;
  s.appName = "Corvalux";
  s.companyName = "Testco";
  // Each frame its own profile, so saved layouts do not leak between tests.
  s.registryKey = "Testco" + std::to_string(keyCounter++) + "\\Corvalux";
  s.profileName = "Corvalux";
  return s;
}

class MainFrameTest : public ::testing::TestWithParam<bool> {
 protected:
  // Destroy on a top-level window only queues the deletion in wx; the pump carries it out, so no
  // frame of this test is still alive when the next one starts. Tests that look for a running main
  // frame depend on that.
  void TearDown() override {
    for (CMainFrame* f : frames_) f->Destroy();
    PumpEvents();
  }
  // Returns a loaded, sized and shown frame whose pending events have been handled. The fixture
  // destroys it in TearDown, so a test that closes the frame itself must also call Forget.
  CMainFrame* Make(bool astronomy, const MainFrameSettings* settings = nullptr) {
    auto* frame = new CMainFrame;
    const MainFrameSettings s = settings ? *settings : Settings(astronomy);
    // A non-fatal check, because the fatal gtest assertions need a function returning void. A
    // failed load is therefore recorded and the test still goes on with the frame.
    EXPECT_TRUE(frame->LoadFrame(astronomy ? 129 : 128, s));
    // Wide enough for the whole toolbar, whose boxes are as wide as their
    // texts in the toolkit's theme: the tests look at every tool.
    frame->SetSize(std::max(1100, frame->ToolBar()->GetBestSize().x + 40), 760);
    frame->Show();
    PumpEvents();
    frames_.push_back(frame);
    return frame;
  }
  // Needed for a frame that was closed during the test: left in the list, its dangling pointer
  // would get a Destroy call in TearDown.
  void Forget(CMainFrame* frame) { std::erase(frames_, frame); }
  std::vector<CMainFrame*> frames_;
};

TEST_P(MainFrameTest, MenuBarOfTheEdition) {
  const bool astro = GetParam();
  CMainFrame* frame = Make(astro);
  wxMenuBar* bar = frame->GetMenuBar();
  ASSERT_NE(bar, nullptr);
  // No help file beside the test executable: the last popup is the About entry.
  ASSERT_EQ(bar->GetMenuCount(), astro ? 11u : 13u);
  EXPECT_EQ(bar->GetMenuLabelText(0), "File");
  EXPECT_EQ(bar->GetMenuLabelText(bar->GetMenuCount() - 2), "Window");
  EXPECT_EQ(bar->GetMenuLabelText(bar->GetMenuCount() - 1), "About Corvalux");
  EXPECT_EQ(bar->FindItem(CommandToWxId(57667)), nullptr);
  ASSERT_NE(bar->FindItem(CommandToWxId(57664)), nullptr);
  // Commands of both editions, and of one only.
  for (int id : {57601, 57603, 30771, 30238, 30987, 30988, 30212, 171, 31435, 31438, 30779, 31107})
    EXPECT_NE(bar->FindItem(CommandToWxId(id)), nullptr) << id;
  const std::vector<int> microscopyOnly = {57607, 57609, 30869, 30870, 30859, 30860, 30989, 31408, 31439, 30904};
  const std::vector<int> astronomyOnly = {31451, 31452, 31441, 31447, 31450, 31402, 30502};
  // Comparing two booleans checks both directions at once: the entry must be there in its own
  // edition and must be missing in the other.
  for (int id : microscopyOnly) EXPECT_EQ(bar->FindItem(CommandToWxId(id)) != nullptr, !astro) << id;
  for (int id : astronomyOnly) EXPECT_EQ(bar->FindItem(CommandToWxId(id)) != nullptr, astro) << id;
  // Pane toggles carry check marks; accelerators survive.
  EXPECT_TRUE(bar->FindItem(30238)->IsCheckable());
  // GetItemLabel returns the raw label with its mnemonic mark and the accelerator after the tab,
  // whereas GetItemLabelText strips both. The raw form is what proves that the shortcut got
  // through loading.
  EXPECT_EQ(bar->FindItem(CommandToWxId(57601))->GetItemLabel(), "&Open...\tCtrl+O");
  EXPECT_EQ(bar->FindItem(30844)->GetItemLabelText(),
            astro ? "Auto Capture" : "Start Time-lapse (Auto Capture)...");
}

// Checks the toolbar against the command list of its resource, position by position, then the
// combo boxes, drop-down arrows and tooltips that differ between the editions.
TEST_P(MainFrameTest, ToolbarToolsCombosAndTooltips) {
  const bool astro = GetParam();
  CMainFrame* frame = Make(astro);
  CMFCToolBarNoClose* tb = frame->ToolBar();
  ASSERT_NE(tb, nullptr);
  const auto buttons = ToolbarButtons(astro ? 129 : 128);
  // Fatal, because the loop uses positions in the button list as tool indexes; with fewer tools
  // FindToolByIndex would have nothing to return for the last ones.
  ASSERT_EQ(tb->GetToolCount(), buttons.size());
  for (size_t i = 0; i < buttons.size(); ++i) {
    wxAuiToolBarItem* item = tb->FindToolByIndex(static_cast<int>(i));
    // A command of 0 in the list marks a separator, which has no command of its own to compare.
    if (buttons[i] == 0) {
      EXPECT_EQ(item->GetKind(), wxITEM_SEPARATOR) << i;
    } else {
      EXPECT_EQ(WxIdToCommand(item->GetId()), buttons[i]) << i;
    }
  }
  ASSERT_NE(frame->ZoomCombo(), nullptr);
  EXPECT_EQ(frame->ZoomCombo()->GetValue(), "100%");
  EXPECT_EQ(frame->ZoomText(), "100%");
  ASSERT_EQ(frame->ZoomCombo()->GetCount(), 15u);
  EXPECT_EQ(frame->ZoomCombo()->GetString(0), "10%");
  EXPECT_EQ(frame->ZoomCombo()->GetString(14), "Fit to Window");
  // The accessor of a combo box that the edition lacks returns null, so the code below must branch
  // on the edition before it uses one.
  EXPECT_EQ(frame->UnitCombo() != nullptr, !astro);
  EXPECT_EQ(frame->MagnificationCombo() != nullptr, !astro);
  EXPECT_EQ(frame->TargetCombo() != nullptr, astro);
  if (astro) {
    // Only the "NA" item without a target list.
    ASSERT_EQ(frame->TargetCombo()->GetCount(), 1u);
    EXPECT_EQ(frame->TargetCombo()->GetSelection(), 0);
    EXPECT_TRUE(tb->FindTool(kTargetGoButtonId)->HasDropDown());
  } else {
    EXPECT_EQ(frame->MagnificationCombo()->GetString(frame->MagnificationCombo()->GetSelection()), "NA");
    for (int id : {30927, 30947, 30944, 30849}) EXPECT_TRUE(tb->FindTool(id)->HasDropDown()) << id;
  }
  EXPECT_EQ(frame->GetToolbarButtonToolTipText(57601), "Open");
  EXPECT_EQ(tb->FindTool(30244)->GetShortHelp(), "Stitch");
  EXPECT_EQ(frame->GetToolbarButtonToolTipText(kZoomComboId), "Zoom");
}

// The same pixels, alpha included.
bool SamePicture(const wxBitmap& a, const wxBitmap& b) {
  // Equal sizes must be settled first, since the comparisons below read the same number of bytes
  // from both pictures.
  if (!a.IsOk() || !b.IsOk() || a.GetSize() != b.GetSize()) return false;
  const wxImage ia = a.ConvertToImage(), ib = b.ConvertToImage();
  // Counts pixels, not bytes. A 16 by 16 icon has n = 256, so 768 bytes of RGB are compared and
  // then 256 bytes of alpha.
  const size_t n = size_t(ia.GetWidth()) * ia.GetHeight();
  if (std::memcmp(ia.GetData(), ib.GetData(), n * 3) != 0) return false;
  // GetAlpha returns null for an image without an alpha channel, so both must agree on having one
  // before the alpha bytes are compared.
  if (ia.HasAlpha() != ib.HasAlpha()) return false;
  return !ia.HasAlpha() || std::memcmp(ia.GetAlpha(), ib.GetAlpha(), n) == 0;
}

// Every tool of the edition's toolbar shows its own icon (no two-letter
// stand-in), the frame carries the application icon in the desktop sizes,
// the status bar's first pane shows it, and the panes that have a caption
// icon show theirs. The toolbar is left as a screenshot.
TEST_P(MainFrameTest, ToolbarFrameAndPanesShowOurIcons) {
  const bool astro = GetParam();
  CMainFrame* frame = Make(astro);
  CMFCToolBarNoClose* tb = frame->ToolBar();
  ASSERT_NE(tb, nullptr);
  const wxSize px(16, 16);
  int tools = 0;
  for (int command : ToolbarButtons(astro ? 129 : 128)) {
    // Separators and combo boxes carry no icon; the remaining commands must each have an icon
    // name.
    if (command == 0 || command == kZoomComboId || command == kUnitComboId || command == kMagnificationComboId ||
        command == kTargetComboId)
      continue;
    ++tools;
    wxAuiToolBarItem* item = tb->FindTool(CommandToWxId(command));
    ASSERT_NE(item, nullptr) << command;
    const char* name = ToolbarIconName(command);
    ASSERT_NE(name, nullptr) << command;
    // Both bundles are asked for the same 16 by 16 size, otherwise different scalings of one icon
    // would count as different pictures.
    EXPECT_TRUE(SamePicture(item->GetBitmapBundle().GetBitmap(px), IconBundle(name).GetBitmap(px)))
        << command << " does not show the icon " << name;
  }
  // Guards against a loop that passes because it skipped nearly everything.
  EXPECT_GT(tools, 15);
  const wxIconBundle& icons = frame->GetIcons();
  // FALLBACK_NONE makes a missing size come back as an invalid icon; with a fallback, a
  // neighbouring size would hide the gap.
  for (int size : {16, 32, 48, 256})
    EXPECT_TRUE(icons.GetIcon(wxSize(size, size), wxIconBundle::FALLBACK_NONE).IsOk()) << size;
  ASSERT_TRUE(frame->StatusBar()->MainPaneIcon().IsOk());
  EXPECT_EQ(frame->StatusBar()->MainPaneIcon().GetWidth(), 16);
  std::vector<int> withIcon = {21, 22, 23};
  if (astro) withIcon.push_back(30);
  // The measurement sheet, layer and property panes carry their own icons.
  if (!astro) withIcon.insert(withIcon.end(), {10, 11, 12});
  for (int id : withIcon)
    EXPECT_TRUE(frame->DockManager().GetPane(CMainFrame::PaneName(id)).icon.IsOk()) << id;
  EXPECT_FALSE(cxtest::SaveScreenshot(tb, astro ? "toolbar_astronomy" : "toolbar_microscopy").empty());
}

// A screen reader finds every tool of the toolbar as a button named by the
// tool's tooltip, and the shown panes' close and pin buttons named by their
// pane; a click through it reaches the frame as the mouse's does.
TEST_P(MainFrameTest, ToolsAndPaneButtonsAreNamedButtonsForScreenReaders) {
  const bool astro = GetParam();
  CMainFrame* frame = Make(astro);
  CMFCToolBarNoClose* tb = frame->ToolBar();
  // The set absorbs the repeated target id, leaving two boxes to skip in astronomy and three in
  // microscopy.
  const std::set<int> combos = {kZoomComboId, astro ? kTargetComboId : kUnitComboId,
                                astro ? kTargetComboId : kMagnificationComboId};
  std::vector<wxString> expected;
  for (int id : ToolbarButtons(astro ? 129 : 128))
    if (id != 0 && !combos.count(id)) expected.push_back(frame->GetToolbarButtonToolTipText(id));
  std::vector<wxString> names;
  int open = -1;
  const auto children = cxui::AccessibleChildren(tb);
  for (size_t i = 0; i < children.size(); ++i) {
    // Drop-down arrows have the role "push button menu" and are passed over here; they are checked
    // further down.
    if (children[i].role != "push button") continue;
    names.push_back(children[i].name);
    // Stores the index among all children, not among the collected names, because
    // DoAccessibleAction addresses a child by that index.
    if (children[i].name == frame->GetToolbarButtonToolTipText(57601)) open = static_cast<int>(i);
    EXPECT_FALSE(children[i].extents.IsEmpty()) << children[i].name;
  }
  // Comparing the lists as vectors also checks the order and any repeated names, which a set would
  // lose.
  EXPECT_EQ(names, expected);
  for (const wxString& name : names) EXPECT_FALSE(name.empty());

  int opened = 0;
  frame->Bind(wxEVT_MENU, [&](wxCommandEvent&) { ++opened; }, CommandToWxId(57601));
  ASSERT_GE(open, 0);
  ASSERT_TRUE(cxui::DoAccessibleAction(tb, open, 0));
  // The action may reach the frame through the event loop, so the test waits for the first event
  // before it checks the count.
  PumpUntil([&] { return opened > 0; });
  EXPECT_EQ(opened, 1);

  // Each tool with a menu has its arrow, a menu button after the tool named
  // after it; its click is the click on the arrow that opens the menu.
  std::vector<int> menuTools;
  for (const ToolbarMenuButton& b : ToolbarMenuButtons(astro)) menuTools.push_back(b.command);
  ASSERT_FALSE(menuTools.empty());
  if (!astro) {
    // The measuring groups wait for a picture's view: with nothing open
    // they are disabled. Enabled here as such a view enables them.
    PumpUntil([&] { return !tb->GetToolEnabled(CommandToWxId(menuTools[0])); });
    for (int command : menuTools) EXPECT_FALSE(tb->GetToolEnabled(CommandToWxId(command))) << command;
    // wx tries the handler bound last first, and this one does not skip the event, so the frame's
    // own handler no longer gets to disable the tool again.
    for (int command : menuTools)
      frame->Bind(wxEVT_UPDATE_UI, [](wxUpdateUIEvent& e) { e.Enable(true); }, CommandToWxId(command));
    PumpUntil([&] { return tb->GetToolEnabled(CommandToWxId(menuTools[0])); });
  }
  // Holds the command and whether the arrow part was clicked, for each drop-down event received.
  std::vector<std::pair<int, bool>> dropDowns;
  // Bound after the frame's handler, so it runs first and keeps the menu
  // (modal under the toolkit) from opening in this test.
  tb->Bind(wxEVT_AUITOOLBAR_TOOL_DROPDOWN,
           [&](wxAuiToolBarEvent& e) { dropDowns.push_back({WxIdToCommand(e.GetId()), e.IsDropDownClicked()}); });
  for (int command : menuTools) {
    const wxString tip = frame->GetToolbarButtonToolTipText(command);
    SCOPED_TRACE(tip.ToStdString());
    // Read afresh for each tool, so that the index passed to the action below belongs to the
    // current list of children.
    const auto now = cxui::AccessibleChildren(tb);
    int arrow = -1;
    // Starts at 1 because each candidate is matched by the child just before it: an arrow counts
    // for a tool only if it directly follows the button with that tool's name.
    for (size_t i = 1; i < now.size(); ++i)
      if (now[i].role == "push button menu" && now[i - 1].name == tip) arrow = static_cast<int>(i);
    ASSERT_GE(arrow, 0);
    EXPECT_EQ(now[arrow].name, tip + " menu");
    EXPECT_TRUE(now[arrow].popup);
    EXPECT_FALSE(now[arrow].extents.IsEmpty());
    // Events of the previous tool must not satisfy the wait or the exact comparison below.
    dropDowns.clear();
    ASSERT_TRUE(cxui::DoAccessibleAction(tb, arrow, 0));
    PumpUntil([&] { return !dropDowns.empty(); });
    // Exactly one event is accepted, for this command and with the arrow flag set; a plain click
    // on the tool body would give false.
    EXPECT_EQ(dropDowns, (std::vector<std::pair<int, bool>>{{command, true}}));
  }

  // The camera pane shows at first: its buttons are there, and its close
  // button hides it.
  wxAuiPaneInfo& camera = frame->DockManager().GetPane(CMainFrame::PaneName(kCameraPaneId));
  ASSERT_TRUE(camera.IsShown());
  int close = -1;
  std::set<wxString> paneButtons;
  const auto frameChildren = cxui::AccessibleChildren(frame);
  for (size_t i = 0; i < frameChildren.size(); ++i) {
    if (frameChildren[i].role != "push button") continue;
    // Names are gathered in a set because several panes show buttons and their order does not
    // matter here; the close button's index is kept separately for the action.
    paneButtons.insert(frameChildren[i].name);
    if (frameChildren[i].name == "Close Camera") close = static_cast<int>(i);
  }
  EXPECT_TRUE(paneButtons.count("Float Camera"));
  for (const wxString& name : paneButtons) EXPECT_FALSE(name.empty());
  ASSERT_GE(close, 0);
  ASSERT_TRUE(cxui::DoAccessibleAction(frame, close, 0));
  // camera is a reference into the dock manager, so the condition sees the live state each time it
  // is evaluated; a copy would stay shown for good.
  PumpUntil([&] { return !camera.IsShown(); });
  EXPECT_FALSE(camera.IsShown());
}

TEST_P(MainFrameTest, PanesHaveTheirIdsCaptionsAndPlaces) {
  const bool astro = GetParam();
  CMainFrame* frame = Make(astro);
  struct Expect {
    int id;
    const char* caption;
    int dock;
  };
  // The ids are written as plain numbers on purpose of the check: a pane that changed its id would
  // no longer be found by FindPane or by its pane name.
  std::vector<Expect> expected = {{21, "Camera", wxAUI_DOCK_LEFT},
                                  {22, "Folders", wxAUI_DOCK_LEFT},
                                  {23, "Undo/Redo", wxAUI_DOCK_LEFT}};
  if (astro) {
    expected.push_back({30, "Histogram", wxAUI_DOCK_BOTTOM});
  } else {
    expected.push_back({10, "Measurement Sheet", wxAUI_DOCK_BOTTOM});
    expected.push_back({11, "Layer", wxAUI_DOCK_LEFT});
    expected.push_back({12, "Measurement", wxAUI_DOCK_LEFT});
  }
  for (const Expect& e : expected) {
    wxWindow* pane = frame->FindPane(e.id);
    ASSERT_NE(pane, nullptr) << e.id;
    wxAuiPaneInfo& info = frame->DockManager().GetPane(CMainFrame::PaneName(e.id));
    // For an unknown name GetPane returns a shared empty entry, not an error; IsOk tells the two
    // apart before the fields are compared.
    ASSERT_TRUE(info.IsOk()) << e.id;
    EXPECT_EQ(info.window, pane);
    EXPECT_EQ(info.caption, e.caption);
    EXPECT_EQ(info.dock_direction, e.dock) << e.id;
    EXPECT_TRUE(info.HasCloseButton() && info.IsFloatable() && info.IsResizable());
  }
  // Histogram and measurement sheet exclude each other, so every edition is also checked for the
  // pane it must not have.
  EXPECT_EQ(frame->FindPane(30) != nullptr, astro);
  EXPECT_EQ(frame->FindPane(10) != nullptr, !astro);
  EXPECT_TRUE(frame->DockManager().GetPane(CMainFrame::PaneName(21)).IsShown());
  if (astro) {
    EXPECT_FALSE(frame->DockManager().GetPane(CMainFrame::PaneName(30)).IsShown());
  }
  EXPECT_EQ(frame->GetName(), kMainWindowClassName);
  EXPECT_EQ(frame->GetTitle(), "Corvalux");
  const std::string shot = cxtest::SaveScreenshot(frame, astro ? "main_frame_astronomy" : "main_frame_microscopy");
  EXPECT_FALSE(shot.empty());
}

TEST_P(MainFrameTest, StatusLayoutsFollowTheRequests) {
  const bool astro = GetParam();
  CMainFrame* frame = Make(astro);
  CMFCStatusBarMoreClick* sb = frame->StatusBar();
  EXPECT_EQ(WxIdToCommand(sb->GetId()), kStatusBarId);
  EXPECT_EQ(sb->PaneIds(), std::vector<int>{122});
  EXPECT_EQ(sb->GetPaneText(122), "Corvalux");
  // The default layout comes last because the checks after the loop need it: pane 122 must then be
  // present and pane 149 of the image layout gone.
  for (int layout : {1, 2, 3, 0}) {
    const unsigned message = layout == 1   ? WM_STATUS_LAYOUT_IMAGE
                             : layout == 2 ? WM_STATUS_LAYOUT_VIDEO
                             : layout == 3 ? WM_STATUS_LAYOUT_BROWSE
                                           : WM_STATUS_LAYOUT_DEFAULT;
    SendWindowMessage(frame, message, 1, 0);
    EXPECT_EQ(frame->StatusLayout(), layout);
    const StatusLayoutSpec& desc = StatusLayout(layout, astro);
    // The sizes must agree before the loop takes indexes from the description and uses them on the
    // status bar.
    ASSERT_EQ(sb->PaneIds().size(), desc.panes.size());
    ASSERT_EQ(sb->GetFieldsCount(), static_cast<int>(desc.panes.size()));
    for (size_t i = 0; i < desc.panes.size(); ++i) {
      EXPECT_EQ(sb->PaneIdAt(static_cast<int>(i)), desc.panes[i].id);
      // In the video layout the panes start without text, unlike the image layout, where pane 149
      // starts with "Name".
      if (layout == 2) {
        EXPECT_EQ(sb->GetStatusText(static_cast<int>(i)), "");
      }
    }
    if (layout == 1) {
      EXPECT_EQ(sb->GetPaneText(149), "Name");
      // CommandToIndex gives -1 for a pane the current layout lacks. Pane 31259 is the fifth of
      // the microscopy image layout and does not occur in the astronomy one.
      EXPECT_EQ(sb->CommandToIndex(31259), astro ? -1 : 4);
    }
  }
  // Text of a pane the layout does not hold is refused.
  EXPECT_FALSE(sb->SetPaneText(149, "x"));
  EXPECT_TRUE(sb->SetPaneText(122, "Ready"));
  EXPECT_EQ(sb->GetPaneText(122), "Ready");
}

TEST_P(MainFrameTest, LayoutRequestsDuringChildCreationAreIgnored) {
  const bool astro = GetParam();
  CMainFrame* frame = Make(astro);
  FakeDocument* doc = nullptr;
  // CreateChildFrame calls the given function to make the window and returns what it made, so a
  // layout request can be sent from inside the creation.
  MdiDocumentFrame* made = frame->CreateChildFrame(
      [&](CMainFrame* parent) {
        doc = new FakeDocument(parent, MdiDocumentFrame::Kind::Image, "image.png");
        // The new frame's activation asks for its layout at once: ignored.
        SendWindowMessage(parent, WM_STATUS_LAYOUT_BROWSE, 1, 0);
        // Checked inside the function, while creation is still under way; after it the image
        // layout replaces the default one and this state can no longer be seen.
        EXPECT_EQ(parent->StatusLayout(), kStatusLayoutDefault);
        return doc;
      },
      130);
  ASSERT_EQ(made, doc);
  // The request posted after the creation applies.
  EXPECT_TRUE(PumpUntil([&] { return frame->StatusLayout() == kStatusLayoutImage; }));
  // Pane 149 opens the image layout, which shows that the status bar itself was rebuilt and not
  // just the layout number.
  EXPECT_EQ(frame->StatusBar()->PaneIds().front(), 149);
  // A default-layout request while a document is active changes nothing.
  SendWindowMessage(frame, WM_STATUS_LAYOUT_DEFAULT, 0, 0);
  EXPECT_EQ(frame->StatusLayout(), kStatusLayoutImage);
  // A failed creation posts nothing.
  EXPECT_EQ(frame->CreateChildFrame([](CMainFrame*) { return nullptr; }, 130), nullptr);
}

TEST_P(MainFrameTest, ZoomComboTextGoesToTheActiveImageWindow) {
  const bool astro = GetParam();
  CMainFrame* frame = Make(astro);
  auto* doc = static_cast<FakeDocument*>(frame->CreateChildFrame(
      [](CMainFrame* p) { return new FakeDocument(p, MdiDocumentFrame::Kind::Image, "a.png"); }, 130));
  PumpEvents();
  // The pump before this lets the activation happen. The cast above is sound because the function
  // passed in creates a FakeDocument.
  ASSERT_EQ(frame->ActiveDocument(), doc);
  wxComboBox* zoom = frame->ZoomCombo();
  for (const char* text : {" 150 % ", "150a", "letters", "Fit to Height", "", "0"}) {
    zoom->SetValue(text);
    frame->ApplyZoomComboText();
    // The text is remembered exactly as typed, spaces included, even when it leads to no zoom.
    EXPECT_EQ(frame->ZoomText(), text);
  }
  // Six texts lead to just two requests, 150 and -2. Refused input such as the empty text or 0
  // must not reach the document at all.
  EXPECT_EQ(doc->zooms, (std::vector<int>{150, -2}));
  // Choosing an item of the list takes its text.
  zoom->SetSelection(9);  // "200%"
  // Setting the selection from code sends no event in wx, so the choice a user would make is
  // played by hand.
  wxCommandEvent select(wxEVT_COMBOBOX, zoom->GetId());
  select.SetEventObject(zoom);
  zoom->GetEventHandler()->ProcessEvent(select);
  EXPECT_EQ(doc->zooms.back(), 200);
  // Shown zoom texts: only a changed text is written.
  frame->ShowZoomPercent(2, 3);
  // Two thirds is 66.67 percent and appears as 66: the fraction is cut off, not rounded.
  EXPECT_EQ(zoom->GetValue(), "66%");
  EXPECT_EQ(frame->ZoomText(), "66%");
  // A fraction with denominator 0 has no percentage, so the shown text stays as it was.
  frame->ShowZoomPercent(1, 0);
  EXPECT_EQ(frame->ZoomText(), "66%");
  // A browser window takes no zoom.
  auto* browse = static_cast<FakeDocument*>(frame->CreateChildFrame(
      [](CMainFrame* p) { return new FakeDocument(p, MdiDocumentFrame::Kind::Browse, "browse"); }, 131));
  PumpEvents();
  // A text that an image window would accept, so the empty list proves that the window's kind
  // decides.
  zoom->SetValue("50%");
  frame->ApplyZoomComboText();
  EXPECT_TRUE(browse->zooms.empty());
}

TEST_P(MainFrameTest, TabMenuOffersOnlyPossibleGroupMoves) {
  const bool astro = GetParam();
  CMainFrame* frame = Make(astro);
  // Without a document there is no tab to offer a menu for, and the result is null.
  EXPECT_EQ(frame->BuildTabContextMenu(), nullptr);
  frame->CreateChildFrame([](CMainFrame* p) { return new FakeDocument(p, MdiDocumentFrame::Kind::Image, "one"); },
                          130);
  PumpEvents();
  {
    // The menu is attached to no window, so the caller owns it and has to delete it.
    std::unique_ptr<wxMenu> menu(frame->BuildTabContextMenu());
    ASSERT_NE(menu, nullptr);
    EXPECT_NE(menu->FindItem(31097), nullptr);  // image-type tab menu
    EXPECT_NE(menu->FindItem(31098), nullptr);
    for (int id : {31435, 31436, 31437, 31438}) EXPECT_EQ(menu->FindItem(id), nullptr) << id;
  }
  // The second window serves two purposes: its kind selects the other tab menu, and with two tabs
  // in one group the moves into a new group become possible.
  frame->CreateChildFrame([](CMainFrame* p) { return new FakeDocument(p, MdiDocumentFrame::Kind::Other, "two"); },
                          131);
  PumpEvents();
  {
    std::unique_ptr<wxMenu> menu(frame->BuildTabContextMenu());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->FindItem(31098), nullptr);  // the other tab menu
    EXPECT_NE(menu->FindItem(31435), nullptr);
    EXPECT_NE(menu->FindItem(31436), nullptr);
    EXPECT_EQ(menu->FindItem(31437), nullptr);
    EXPECT_EQ(menu->FindItem(31438), nullptr);
  }
  // Split the active tab into a group of its own to the right.
  wxAuiNotebook* nb = frame->GetNotebook();
  // wx does not split a notebook with a single page, so this needs both documents from above.
  // Afterwards each tab stands alone in its group, and a new group would gain nothing.
  nb->Split(nb->GetSelection(), wxRIGHT);
  PumpEvents();
  {
    std::unique_ptr<wxMenu> menu(frame->BuildTabContextMenu());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->FindItem(31435), nullptr);
    EXPECT_EQ(menu->FindItem(31436), nullptr);
    // With two groups the active one stands at an end, so exactly one of the two moves to a
    // neighbour makes sense. The test accepts either end: if 31437 is missing, 31438 must be
    // there, and the reverse.
    const bool last = menu->FindItem(31437) == nullptr;
    EXPECT_NE(last, menu->FindItem(31438) == nullptr);
  }
}

TEST_P(MainFrameTest, StatusRightClickPostsThePaneAndDoubleClickSendsItsCommand) {
  const bool astro = GetParam();
  CMainFrame* frame = Make(astro);
  SendWindowMessage(frame, WM_STATUS_LAYOUT_IMAGE, 1, 0);
  PumpEvents();
  CMFCStatusBarMoreClick* sb = frame->StatusBar();
  wxRect zoomRect;
  // Pane 152 exists in the image layout requested above; its rectangle gives the mouse events a
  // point that surely hits it.
  ASSERT_TRUE(sb->GetFieldRect(sb->CommandToIndex(152), zoomRect));
  // Zero means that no message has arrived yet, which works because the expected pane id is not
  // zero.
  uintptr_t gotPane = 0;
  intptr_t gotPoint = 0;
  BindWindowMessage(frame, CMFCStatusBarMoreClick::kStatusContextMenuMessage, [&](uintptr_t wp, intptr_t lp) {
    gotPane = wp;
    gotPoint = lp;
    return 0;
  });
  int command = 0;
  frame->Bind(wxEVT_MENU, [&](wxCommandEvent& e) { command = e.GetId(); }, 152);
  // A few pixels in from the corner, so the point lies within the field and not on its edge.
  const wxPoint inside = zoomRect.GetTopLeft() + wxPoint(3, 2);
  wxMouseEvent up(wxEVT_RIGHT_UP);
  up.SetPosition(inside);
  up.SetEventObject(sb);
  sb->GetEventHandler()->ProcessEvent(up);
  // The mouse event is handled at once, but the context menu message is posted and arrives only
  // when the loop runs.
  ASSERT_TRUE(PumpUntil([&] { return gotPane != 0; }));
  EXPECT_EQ(gotPane, 152u);
  // The point is packed into one value, x in the low 16 bits and y in the next 16. For the point
  // (3, 2) that is 2 * 65536 + 3 = 131075.
  EXPECT_EQ(gotPoint & 0xffff, inside.x);
  EXPECT_EQ((gotPoint >> 16) & 0xffff, inside.y);
  wxMouseEvent dbl(wxEVT_LEFT_DCLICK);
  dbl.SetPosition(inside);
  dbl.SetEventObject(sb);
  sb->GetEventHandler()->ProcessEvent(dbl);
  EXPECT_TRUE(PumpUntil([&] { return command == 152; }));
  // Off every pane: nothing.
  gotPane = 0;
  wxMouseEvent outside(wxEVT_RIGHT_UP);
  outside.SetPosition(wxPoint(-10, -10));
  sb->GetEventHandler()->ProcessEvent(outside);
  // There is no condition to wait for when nothing should happen, so the pending events are simply
  // handled before the check.
  PumpEvents();
  EXPECT_EQ(gotPane, 0u);
}

// Pixels of `rect` in `image` whose colour is far from grey: the status
// bar, its borders and its texts are all shades of grey, the icons not.
int ColouredPixels(const wxImage& image, const wxRect& rect) {
  int count = 0;
  // Reading a pixel outside the image is an error in wxImage, so the rectangle is cut to the image
  // first. If they do not overlap, the result is empty and the count is 0.
  const wxRect r = rect.Intersect(wxRect(0, 0, image.GetWidth(), image.GetHeight()));
  // GetBottom and GetRight name the last row and column inside the rectangle, hence the + 1 for an
  // exclusive end.
  for (int y = r.y; y < r.GetBottom() + 1; ++y)
    for (int x = r.x; x < r.GetRight() + 1; ++x) {
      // The spread between the strongest and weakest channel measures colour: (200, 120, 40) has a
      // spread of 160 and counts, while a bluish grey (120, 120, 125) has 5 and does not.
      const int red = image.GetRed(x, y), green = image.GetGreen(x, y), blue = image.GetBlue(x, y);
      if (std::max({red, green, blue}) - std::min({red, green, blue}) > 60) ++count;
    }
  return count;
}

// Every pane of every layout that has an icon draws it before its text
// (the zoom, ruler, resolution, temperature and count panes); a pane with
// a progress bar shows its text in the middle of the bar.
TEST_P(MainFrameTest, StatusPanesDrawTheirIconsAndCentreTextOverAProgressBar) {
  const bool astro = GetParam();
  CMainFrame* frame = Make(astro);
  CMFCStatusBarMoreClick* sb = frame->StatusBar();
  // Ordered so that layout n is requested by element n - 1; the loop relies on this.
  const unsigned messages[] = {WM_STATUS_LAYOUT_IMAGE, WM_STATUS_LAYOUT_VIDEO, WM_STATUS_LAYOUT_BROWSE};
  int icons = 0;
  for (int layout = 1; layout <= 3; ++layout) {
    SCOPED_TRACE(layout);
    SendWindowMessage(frame, messages[layout - 1], 1, 0);
    ASSERT_EQ(frame->StatusLayout(), layout);
    const StatusLayoutSpec& desc = StatusLayout(layout, astro);
    // Live panes start empty: a text shows that the icon leaves it room.
    for (const StatusPaneSpec& pane : desc.panes) sb->SetPaneText(pane.id, "0.5");
    sb->Refresh();
    const wxImage shot = cxtest::SettledScreenImage(sb);
    ASSERT_TRUE(shot.IsOk());
    for (size_t i = 0; i < desc.panes.size(); ++i) {
      const StatusPaneSpec& pane = desc.panes[i];
      // An icon number of 0 or less marks a pane without one.
      if (pane.icon <= 0) continue;
      SCOPED_TRACE(pane.id);
      ++icons;
      const char* name = StatusPaneIconName(pane.icon);
      ASSERT_NE(name, nullptr) << pane.icon;
      const wxBitmap icon = sb->PaneIconBitmap(static_cast<int>(i));
      ASSERT_TRUE(icon.IsOk());
      EXPECT_EQ(icon.GetLogicalWidth(), 16);
      wxRect field;
      ASSERT_TRUE(sb->GetFieldRect(static_cast<int>(i), field));
      // Covers the 16 pixel icon and 4 pixels of margin at the left end of the field, so an icon
      // drawn elsewhere in the pane does not count.
      const wxRect iconBox(field.x, field.y, icon.GetLogicalWidth() + 4, field.height);
      EXPECT_GT(ColouredPixels(shot, iconBox), 15) << name << " is not drawn";
    }
    cxtest::SaveScreenshot(sb, std::string("status_icons_") + (astro ? "astronomy_" : "microscopy_") +
                                   std::to_string(layout));
  }
  // The sum over the three layouts. Without it the test would still pass if the descriptions lost
  // their icons, because such panes are skipped.
  EXPECT_EQ(icons, astro ? 3 : 5);

  // The exposure pane's countdown: the text stands in the middle of the bar.
  SendWindowMessage(frame, WM_STATUS_LAYOUT_VIDEO, 1, 0);
  // The loop ended in the browse layout; pane 31263 is available again because the video layout
  // was requested just before.
  ASSERT_TRUE(sb->EnablePaneProgressBar(31263, 100));
  ASSERT_TRUE(sb->SetPaneProgress(31263, 30));
  // Wide letters leave enough dark pixels for a steady average.
  sb->SetPaneText(31263, "WWWW");
  sb->Refresh();
  const wxImage shot = cxtest::SettledScreenImage(sb);
  wxRect field;
  ASSERT_TRUE(sb->GetFieldRect(sb->CommandToIndex(31263), field));
  // Collects the x positions of the dark pixels; sumX / dark is then the horizontal centre of the
  // drawn text.
  long sumX = 0, dark = 0;
  // The field may reach past the captured picture, so both loops also stop at its edges. A pixel
  // is dark when even its brightest channel is below 90.
  for (int y = field.y; y <= field.GetBottom() && y < shot.GetHeight(); ++y)
    for (int x = field.x; x <= field.GetRight() && x < shot.GetWidth(); ++x)
      if (std::max({shot.GetRed(x, y), shot.GetGreen(x, y), shot.GetBlue(x, y)}) < 90) {
        sumX += x;
        ++dark;
      }
  cxtest::SaveScreenshot(sb, std::string("status_progress_text_") + (astro ? "astronomy" : "microscopy"));
  // Must come before the average, which would otherwise divide by zero when no text was drawn.
  ASSERT_GT(dark, 10) << "no text over the bar";
  const double middle = field.x + field.width / 2.0;
  // Allows an eighth of the width to either side. For a field at x = 100 that is 80 wide, the
  // middle is 140 and an average from 130 to 150 passes.
  EXPECT_NEAR(double(sumX) / double(dark), middle, field.width / 8.0);
}

TEST_P(MainFrameTest, DockingLayoutRoundTripsThroughTheSettingsStore) {
  const bool astro = GetParam();
  // Taken once and given to both frames, so the second one opens the profile that the first one
  // saved.
  const MainFrameSettings settings = Settings(astro);
  CMainFrame* first = Make(astro, &settings);
  // The key is new, so nothing can be stored yet; otherwise the result below could come from an
  // earlier run.
  EXPECT_FALSE(first->HasSavedWorkspace());
  wxAuiManager& mgr = first->DockManager();
  // Each change departs from the default: Folders is hidden, Undo/Redo moves from left to right,
  // and in astronomy the initially hidden histogram is shown. A second frame that ignored the
  // stored layout would fail these checks.
  mgr.GetPane(CMainFrame::PaneName(kFoldersPaneId)).Hide();
  mgr.GetPane(CMainFrame::PaneName(kUndoPaneId)).Right();
  if (astro) mgr.GetPane(CMainFrame::PaneName(kHistogramPaneId)).Show();
  mgr.Update();
  // Closing saves the layout.
  first->Close(true);
  // The closed frame is on its way to deletion, so it leaves the list before the pump and TearDown
  // does not touch it again.
  Forget(first);
  PumpEvents();
  // registryKey already ends in the application name, so the name appears twice, as in
  // Software\Testco3\Corvalux\Corvalux\Workspace.
  ASSERT_TRUE(reg::Key::Exists("Software\\" + settings.registryKey + "\\Corvalux\\Workspace"));

  CMainFrame* second = Make(astro, &settings);
  EXPECT_TRUE(second->HasSavedWorkspace());
  wxAuiManager& mgr2 = second->DockManager();
  EXPECT_FALSE(mgr2.GetPane(CMainFrame::PaneName(kFoldersPaneId)).IsShown());
  // The camera pane was left alone and must come back shown, which tells a restored layout from
  // one that hides too much.
  EXPECT_TRUE(mgr2.GetPane(CMainFrame::PaneName(kCameraPaneId)).IsShown());
  EXPECT_EQ(mgr2.GetPane(CMainFrame::PaneName(kUndoPaneId)).dock_direction, wxAUI_DOCK_RIGHT);
  if (astro) {
    EXPECT_TRUE(mgr2.GetPane(CMainFrame::PaneName(kHistogramPaneId)).IsShown());
  }
  // The toolbar is never stored: it is back at the top.
  EXPECT_EQ(mgr2.GetPane("toolbar").dock_direction, wxAUI_DOCK_TOP);
  EXPECT_TRUE(mgr2.GetPane("toolbar").IsShown());
}

// Runs each TEST_P of the fixture once per edition and puts the edition into the test's name, so a
// failure shows at once which one broke.
INSTANTIATE_TEST_SUITE_P(Editions, MainFrameTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Astronomy" : "Microscopy"; });

TEST(MainFrameServices, FitZoomUsesTheDocumentArea) {
  auto* frame = new CMainFrame;
  ASSERT_TRUE(frame->LoadFrame(128, Settings(false)));
  frame->SetSize(1000, 800);
  frame->Show();
  auto* doc = static_cast<FakeDocument*>(frame->CreateChildFrame(
      [](CMainFrame* p) { return new FakeDocument(p, MdiDocumentFrame::Kind::Image, "a"); }, 130));
  auto* view = new wxWindow(doc, wxID_ANY);
  PumpEvents();
  // The area that counts is that of the window two levels above the view: the document window's
  // parent.
  const wxSize area = view->GetParent()->GetParent()->GetSize();
  ASSERT_GT(area.x, 100);
  // GetMetric returns -1 where the platform does not know the value, and the maximum turns that
  // into a caption height of 0.
  const int caption = std::max(0, wxSystemSettings::GetMetric(wxSYS_CAPTION_Y, view ? wxGetTopLevelParent(view) : nullptr));
  // The fit leaves 28 pixels free. In an area 800 wide, a picture 772 wide just fits at 1/1; the
  // height of 10 plays no part.
  EXPECT_EQ(ComputeFitZoom(view, area.x - 28, 10, true), (ZoomFraction{1, 1}));
  // Twice the usable width, 1544 in the same example, needs exactly one half.
  EXPECT_EQ(ComputeFitZoom(view, 2 * (area.x - 28), 10, false), (ZoomFraction{1, 2}));
  // One pixel more than the height left after margin and caption. The zoom drops to 9/10 and not
  // to a fraction just under 1, so it moves in steps.
  EXPECT_EQ(ComputeFitZoom(view, 10, area.y - 28 - caption + 1, false), (ZoomFraction{9, 10}));
  // An empty picture has no ratio to compute and gets full size.
  EXPECT_EQ(ComputeFitZoom(view, 0, 0, true), (ZoomFraction{1, 1}));
  // Without a window the screen's area is used.
  EXPECT_EQ(ComputeFitZoom(nullptr, 1, 1, true), (ZoomFraction{1, 1}));
  frame->Destroy();
  PumpEvents();
}

TEST(MainFrameServices, StartsTheCaptureEngineAtTheEndOfCreation) {
  ExmlConfig config;
  config.appName = "Corvalux";
  config.companyName = "Testco";
  // Starts at a value other than S_OK, so the check below fails if the callback is not run.
  long result = 1;
  bool panesExisted = false;
  auto* frame = new CMainFrame;
  // The callback runs inside LoadFrame, once the panes exist: the values it sets are read right
  // after the return without pumping events.
  ASSERT_TRUE(frame->LoadFrame(128, MainFrameSettings::FromConfig(config), [&](CMainFrame& f) {
    panesExisted = f.FindPane(kCameraPaneId) != nullptr;
    result = StartCaptureEngine(f, config);
  }));
  EXPECT_TRUE(panesExisted);
  EXPECT_EQ(result, S_OK);
  // The undo pane is the real one.
  EXPECT_NE(dynamic_cast<CUrImplPane*>(frame->FindPane(kUndoPaneId)), nullptr);
  // Comes before Destroy because StartCaptureEngine was given this frame, which should outlive the
  // engine's work.
  framix_fini();
  frame->Destroy();
  PumpEvents();
}

TEST(MainFrameServices, RunDownloadedUpdateMessageRunsTheVerifiedSetup) {
  // A verified download newer than the running version, as the updater
  // leaves it.
  nxupdate_init("4.2.5170.20150321");
  const std::string setup = "setup bytes";
  // The record holds just the file name; the file itself has to lie in the download folder of the
  // application, where the lookup expects it.
  const std::filesystem::path file = *nxupdate::DownloadFolder("Corvalux") / "setup.bin";
  cxtest::WriteFile(file, setup);
  uint8_t digest[16];
  Md5Digest(setup.data(), setup.size(), digest);
  std::string md5;
  // Two digits per byte keep leading zeros, so a byte of 10 becomes "0a" and the 16 bytes give 32
  // characters.
  for (uint8_t b : digest) md5 += wxString::Format("%02x", b).utf8_string();
  auto key = reg::Key::Create(nxupdate::RecordKeyPath("Corvalux"));
  ASSERT_TRUE(key);
  // Newer than the running 4.2.5170.20150321, as 3 is greater than 2 in the second part. The
  // shorter form of the version does not matter.
  key->SetString("version", "4.3");
  key->SetString("md5", md5);
  key->SetString("setup", "setup.bin");
  key->SetDword("time", static_cast<uint32_t>(std::time(nullptr)));
  std::vector<std::filesystem::path> opened;
  // Stands in for the shell, so the test starts no program and sees which path would have been
  // opened.
  nxupdate_set_shell_open([&](const std::filesystem::path& p) {
    opened.push_back(p);
    return true;
  });

  auto* frame = new CMainFrame;
  ASSERT_TRUE(frame->LoadFrame(128, Settings(false)));
  SendWindowMessage(frame, WM_RUN_DOWNLOADED_UPDATE, 0, 0);
  // Read directly after the message without pumping, so the setup has to be opened while the
  // message is being handled.
  EXPECT_EQ(opened, std::vector<std::filesystem::path>{file});
  EXPECT_FALSE(reg::Key::Exists(nxupdate::RecordKeyPath("Corvalux")));
  // Run once: the record is gone, so nothing more is opened.
  SendWindowMessage(frame, WM_RUN_DOWNLOADED_UPDATE, 0, 0);
  EXPECT_EQ(opened.size(), 1u);
  // The hook refers to the local list opened, so it must be taken out before this test returns.
  nxupdate_set_shell_open(nullptr);
  frame->Destroy();
  PumpEvents();
}

TEST(MainFrameServices, RaiseFindsTheMainWindowAndRestoresIt) {
  // Holds only if no main frame is left over from an earlier test, which is why each of them pumps
  // events after Destroy.
  EXPECT_FALSE(CMainFrame::RaiseMainFrame());
  auto* frame = new CMainFrame;
  ASSERT_TRUE(frame->LoadFrame(129, Settings(true)));
  frame->Show();
  frame->Iconize(true);
  PumpEvents();
  EXPECT_TRUE(CMainFrame::RaiseMainFrame());
  EXPECT_TRUE(PumpUntil([&] { return !frame->IsIconized(); }));
  EXPECT_EQ(CMainFrame::Instance(), frame);
  frame->Destroy();
  PumpEvents();
  // Instance must not keep pointing at a deleted frame; it becomes null once the queued deletion
  // has run.
  EXPECT_EQ(CMainFrame::Instance(), nullptr);
}

TEST(MainFrameServices, HelpFileFallsBackToEnglish) {
  namespace fs = std::filesystem;
  const fs::path root = cxtest::MakeScratchDir("help");
  fs::create_directories(root / "bin");
  fs::create_directories(root / "help");
  // The help folder is a sibling of the program's folder, so the lookup starts from bin and has to
  // go up one level.
  const std::string exe = (root / "bin").string();
  // With neither the requested language nor English present the result is empty, not a path to a
  // file that does not exist.
  EXPECT_EQ(FindHelpFile(exe, "de"), std::nullopt);
  cxtest::WriteFile(root / "help" / "en.pdf", "%PDF");
  EXPECT_EQ(FindHelpFile(exe, "de"), (root / "help" / "en.pdf").string());
  cxtest::WriteFile(root / "help" / "de.pdf", "%PDF");
  EXPECT_EQ(FindHelpFile(exe, "de"), (root / "help" / "de.pdf").string());
  EXPECT_EQ(FindHelpFile(exe, "en"), (root / "help" / "en.pdf").string());
  // A language code cannot lead out of the folder.
  cxtest::WriteFile(root / "x.pdf", "%PDF");
  // Joined to the help folder as it stands, this code would lead to root/x.pdf, which was created
  // just now so that it could be found. The expected answer is the English file.
  EXPECT_EQ(FindHelpFile(exe, "../x"), (root / "help" / "en.pdf").string());
}

TEST(MenuResources, PopupsLoadTranslatedAndAcceleratorsParse) {
  for (int id : {196, 383, 197, 475, 506, 370, 416, 314, 315, 344, 346, 221}) {
    std::unique_ptr<wxMenu> menu(LoadPopupMenuResource(id));
    ASSERT_NE(menu, nullptr) << id;
    EXPECT_GT(menu->GetMenuItemCount(), 0u) << id;
  }
  // An unknown id gives null, so callers have to check before using the menu.
  EXPECT_EQ(LoadPopupMenuResource(9999), nullptr);
  std::unique_ptr<wxMenu> circle(LoadPopupMenuResource(196));
  EXPECT_NE(circle->FindItem(30928), nullptr);
  EXPECT_NE(circle->FindItem(30931), nullptr);
  // Every accelerator of both menu bars is one wx understands.
  for (int bar : {128, 129}) {
    std::unique_ptr<wxMenuBar> menuBar(LoadMenuBarResource(bar));
    ASSERT_NE(menuBar, nullptr);
    // A std::function, since the lambda has to call itself for submenus; it refers to its own
    // variable, so it must not outlive this loop pass.
    std::function<void(wxMenu*)> walk = [&](wxMenu* m) {
      for (wxMenuItem* item : m->GetMenuItems()) {
        if (item->IsSubMenu()) walk(item->GetSubMenu());
        const wxString label = item->GetItemLabel();
        // Entries without a tab have no accelerator; this also passes over separators, whose label
        // is empty.
        if (label.Find('\t') == wxNOT_FOUND) continue;
        wxAcceleratorEntry entry;
        // FromString parses the part after the tab, for example Ctrl+O in "&Open...\tCtrl+O", and
        // returns false for a key name wx does not know.
        EXPECT_TRUE(entry.FromString(label)) << label;
      }
    };
    for (size_t i = 0; i < menuBar->GetMenuCount(); ++i) walk(menuBar->GetMenu(i));
  }
}

// A translation whose format codes do not fit the names of the tool menus
// and pane buttons gives way to the English text, which names them right.
TEST_P(MainFrameTest, ToolAndPaneButtonNamesSurviveATranslationWithWrongCodes) {
  const bool astro = GetParam();
  // In force before the frame is built, so the names are formed with it from the start. The first
  // two texts have a number code where a name belongs, and the third has one code too many.
  cxtest::ScopedTranslation translation(
      "ids_corvalux_toolbar_menu\tMen\u00fc %d\n"
      "ids_corvalux_pane_close\t%d schlie\u00dfen\n"
      "ids_corvalux_pane_float\t%s l\u00f6sen %d\n");
  CMainFrame* frame = Make(astro);
  std::vector<wxString> arrows;
  for (const cxui::AccessibleChild& c : cxui::AccessibleChildren(frame->ToolBar()))
    if (c.role == "push button menu") arrows.push_back(c.name);
  // Without any arrow the loop below would check nothing and pass.
  ASSERT_FALSE(arrows.empty());
  for (const wxString& name : arrows) EXPECT_TRUE(name.EndsWith(" menu")) << name;
  std::set<wxString> paneButtons;
  for (const cxui::AccessibleChild& c : cxui::AccessibleChildren(frame))
    if (c.role == "push button") paneButtons.insert(c.name);
  // These are the same names as without a translation, so the wrong texts were dropped as a whole
  // and not partly filled in.
  EXPECT_TRUE(paneButtons.count("Close Camera"));
  EXPECT_TRUE(paneButtons.count("Float Camera"));
}

}  // namespace
