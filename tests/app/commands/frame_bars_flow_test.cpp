// The main frame's bars as a user meets them, with the whole program in
// this process: the measuring groups' buttons of the toolbar, and Browse
// bringing the folders pane back.
#include <gtest/gtest.h>

#include <wx/aui/auibar.h>
#include <wx/menu.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/layers/engine/drawing_tools.h"
#include "app/resources/menus/frame_menus.h"
#include "app/shell/ui/main_frame.h"
#include "app/shell/ui/program_parts.h"
#include "app/shell/ui/scope_app.h"
#include "app/view/ui/browse_view.h"
#include "app/view/ui/scope_view.h"
#include "platform/ui/message_box.h"
#include "support/app_under_test.h"
#include "support/bitmap_file.h"
#include "support/gui_support.h"
#include "support/test_env.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr int kMeasuringGroups[] = {30849, 30927, 30944, 30947};
constexpr int kFoldersPaneCommand = 30987;  // View > Folders

void Command(CMainFrame* main, int command) {
  wxCommandEvent event(wxEVT_MENU, CommandToWxId(command));
  event.SetEventObject(main);
  main->GetEventHandler()->ProcessEvent(event);
  cxtest::PumpEvents();
}

bool Within(const wxWindow* window, const wxWindow* ancestor) {
  for (; window; window = window->GetParent())
    if (window == ancestor) return true;
  return false;
}

class FrameBars : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallProgramParts();
    dir_ = fs::canonical(cxtest::MakeScratchDir("bars"));
    app_ = std::make_unique<cxtest::AppUnderTest>();
    ASSERT_TRUE((*app_)->InitInstance(cxtest::ProgramOptions("microscopy")));
    cxtest::PumpEvents();
  }
  void TearDown() override {
    if (!app_) return;
    for (CScopeView* v : (*app_)->OpenViews().Copy()) v->flags &= ~kViewImageModified;
    (*app_)->ExitInstance();
    app_.reset();
  }
  CScopeApp& App() { return **app_; }
  CMainFrame* Main() { return App().MainFrame(); }

  fs::path dir_;
  std::unique_ptr<cxtest::AppUnderTest> app_;
  MessageBoxTestHook boxes_;
};

// The menu a popup shows while it is open, taken from its open event; the
// popup is then let go with Escape as a user does, or, should the key not
// arrive, ended by the watch so that the test never waits on it.
class PopupWatch {
 public:
  explicit PopupWatch(wxWindow* invoker) : invoker_(invoker) {
    invoker_->Bind(wxEVT_MENU_OPEN, &PopupWatch::OnOpen, this);
    invoker_->Bind(wxEVT_MENU_CLOSE, &PopupWatch::OnClose, this);
    timer_.Bind(wxEVT_TIMER, &PopupWatch::OnTick, this);
  }
  ~PopupWatch() {
    timer_.Stop();
    invoker_->Unbind(wxEVT_MENU_OPEN, &PopupWatch::OnOpen, this);
    invoker_->Unbind(wxEVT_MENU_CLOSE, &PopupWatch::OnClose, this);
  }
  // Run while the menu is open (the item a user would choose).
  std::function<void(wxMenu*)> whileOpen;
  std::vector<int> items;
  bool opened = false;
  bool closed = false;

 private:
  void OnOpen(wxMenuEvent& e) {
    e.Skip();
    if (opened || !e.GetMenu()) return;
    opened = true;
    menu_ = e.GetMenu();
    for (const wxMenuItem* item : menu_->GetMenuItems())
      if (!item->IsSeparator()) items.push_back(WxIdToCommand(item->GetId()));
    if (whileOpen) whileOpen(menu_);
    timer_.Start(300);
  }
  void OnClose(wxMenuEvent& e) {
    e.Skip();
    if (!opened) return;
    closed = true;
    timer_.Stop();
  }
  void OnTick(wxTimerEvent&) {
    if (closed) return;
    if (++ticks_ <= 10) {
      wxUIActionSimulator().Char(WXK_ESCAPE);
      return;
    }
    // The toolkit's loop for the popup ends when this goes false.
    menu_->m_popupShown = false;
    closed = true;
    timer_.Stop();
  }
  wxWindow* invoker_;
  wxTimer timer_;
  wxMenu* menu_ = nullptr;
  int ticks_ = 0;
};

}  // namespace

// The four measuring groups of the toolbar wait for a picture; with one a
// click on the circle group's face drops its menu down as the arrow does,
// and a tool chosen there is the one that measures.
TEST_F(FrameBars, AMeasuringGroupsFaceDropsItsMenuAndWaitsForAPicture) {
  CMFCToolBarNoClose* bar = Main()->ToolBar();
  ASSERT_NE(bar, nullptr);
  const auto allEnabled = [&](bool enabled) {
    for (int id : kMeasuringGroups)
      if (bar->GetToolEnabled(CommandToWxId(id)) != enabled) return false;
    return true;
  };
  cxtest::PumpUntil([&] { return allEnabled(false); }, 2000ms);
  for (int id : kMeasuringGroups) EXPECT_FALSE(bar->GetToolEnabled(CommandToWxId(id))) << id << " with nothing open";

  cxtest::WriteBmp(dir_ / "slide.bmp", 0x60);
  ASSERT_EQ(App().OpenFileInFrame((dir_ / "slide.bmp").string()), 1);
  EXPECT_TRUE(cxtest::PumpUntil([&] { return allEnabled(true); }, 3000ms)) << "a picture enables the groups";
  SetCurrentToolId(kToolSelect);

  PopupWatch watch(bar);
  watch.whileOpen = [&](wxMenu* menu) {
    // The three points item, as the menu sends it.
    wxCommandEvent pick(wxEVT_MENU, CommandToWxId(30931));
    pick.SetEventObject(menu);
    bar->GetEventHandler()->ProcessEvent(pick);
  };
  const wxRect tool = bar->GetToolRect(CommandToWxId(30927));
  ASSERT_FALSE(tool.IsEmpty());
  // The left quarter of the button: its face, well away from the arrow.
  const wxPoint face = bar->ClientToScreen(wxPoint(tool.x + tool.width / 4, tool.y + tool.height / 2));
  wxUIActionSimulator sim;
  sim.MouseMove(face);
  cxtest::PumpEvents();
  sim.MouseClick();
  cxtest::PumpUntil([&] { return watch.closed; }, 10000ms);
  ASSERT_TRUE(watch.opened) << "a click on the face opens no menu";
  EXPECT_EQ(watch.items, (std::vector<int>{30928, 30930, 30931}));
  EXPECT_EQ(CurrentToolId(), kToolCircle3);
  cxtest::PumpEvents();
}

// Browse brings back a folders pane that was closed, with the keyboard in
// it: whether the browser was open already or opens now.
TEST_F(FrameBars, BrowseBringsBackTheFoldersPane) {
  for (bool browserOpen : {true, false}) {
    SCOPED_TRACE(browserOpen ? "browser open" : "browser closed");
    if (browserOpen) {
      Command(Main(), ID_BROWSE_COMMAND);
      ASSERT_TRUE(cxtest::PumpUntil([] { return TheBrowseState().frame != nullptr; }));
    } else if (wxWindow* browser = TheBrowseState().frame) {
      browser->Close(true);
      ASSERT_TRUE(cxtest::PumpUntil([] { return TheBrowseState().frame == nullptr; }));
    }
    if (Main()->IsPaneShown(kFoldersPaneId)) Command(Main(), kFoldersPaneCommand);
    ASSERT_FALSE(Main()->IsPaneShown(kFoldersPaneId));
    Main()->SetFocus();
    cxtest::PumpEvents();

    Command(Main(), ID_BROWSE_COMMAND);
    EXPECT_TRUE(cxtest::PumpUntil([] { return TheBrowseState().frame != nullptr; }));
    ASSERT_TRUE(Main()->IsPaneShown(kFoldersPaneId)) << "Browse leaves the folders pane closed";
    wxWindow* pane = Main()->FindPane(kFoldersPaneId);
    ASSERT_NE(pane, nullptr);
    // Without a window manager the display may give the program no focus
    // at all; where it does, the pane has it.
    if (cxtest::PumpUntil([] { return wxWindow::FindFocus() != nullptr; }, 1000ms)) {
      EXPECT_TRUE(cxtest::PumpUntil([&] { return Within(wxWindow::FindFocus(), pane); }, 2000ms))
          << "the folders pane came back without the focus";
    }
  }
}
