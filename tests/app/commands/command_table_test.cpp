// Every item of both editions' menu bars and popup menus, and every button
// of their toolbars, either has a handler that takes it or an enable rule
// that keeps it disabled: the
// program comes up in this process with all its libraries, and each command
// is routed as its menu routes it, in the states where the menu shows it.
// The route is walked without running the handlers: the first handler bound
// to the command's own id on the way counts as taking it. A handler bound
// for every id counts only where the same window's enable rule speaks for
// the command (so it knows it).
#include <gtest/gtest.h>

#include <wx/aui/auibar.h>
#include <wx/frame.h>

#include <cstring>
#include <memory>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/controls/frame_bars.h"
#include "app/resources/menus/frame_menus.h"
#include "app/shell/ui/main_frame.h"
#include "app/shell/ui/main_frame_live.h"
#include "app/shell/ui/program_parts.h"
#include "app/shell/ui/scope_app.h"
#include "app/view/ui/scope_frame.h"
#include "app/view/ui/scope_ruler.h"
#include "platform/paths/paths.h"
#include "platform/ui/message_box.h"
#include "platform/win/win_types.h"
#include "support/app_under_test.h"
#include "support/bitmap_file.h"
#include "support/event_route_hook.h"
#include "support/gui_support.h"
#include "support/menu_commands.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

using cxtest::ProgramOptions;
using cxtest::WriteBmp;

// Watches the routes of commands for the test's application object: handlers
// of commands are counted, not run; everything else runs as usual, and the
// end of every route reaches the program's application object.
class RouteProbe : public cxtest::EventRouteHook {
 public:
  explicit RouteProbe(CScopeApp* program) : program_(program) {}
  bool Intercept(wxEvtHandler* handler, wxEventFunctor& functor, wxEvent& event) override {
    if (!probing_ || event.GetEventType() != wxEVT_MENU) return false;
    if (BoundForEveryId(handler, functor)) {
      ++catchAlls_;
      event.Skip();
      return true;
    }
    ++takers_;
    event.Skip(false);
    return true;
  }
  bool RouteEnd(wxEvent& event) override {
    if (!program_ || forwarding_) return false;
    forwarding_ = true;
    const bool taken = program_->wxEvtHandler::ProcessEvent(event);
    forwarding_ = false;
    return taken;
  }

  struct Verdict {
    bool taken = false;     // a handler of the command's own id
    bool catchAll = false;  // only a handler bound for every id
  };
  Verdict Walk(wxWindow* start, int wxId) {
    wxCommandEvent event(wxEVT_MENU, wxId);
    event.SetEventObject(start);
    takers_ = catchAlls_ = 0;
    probing_ = true;
    start->GetEventHandler()->ProcessEvent(event);
    probing_ = false;
    return {takers_ > 0, takers_ == 0 && catchAlls_ > 0};
  }
  // The enable rule along the same route: 1 enabled, 0 disabled, -1 nobody
  // said (a menu shows such an item enabled).
  int Enabled(wxWindow* start, int wxId) {
    wxUpdateUIEvent event(wxId);
    event.SetEventObject(start);
    start->GetEventHandler()->ProcessEvent(event);
    if (!event.GetSetEnabled()) return -1;
    return event.GetEnabled() ? 1 : 0;
  }

 private:
  // The class's own event table (a toolkit frame routes its window menu
  // through a handler for every id there); reached through a pointer to
  // the member, which a subclass may name.
  struct TableAccess : wxEvtHandler {
    static const wxEventTable* Table(const wxEvtHandler* h) { return (h->*(&TableAccess::GetEventTable))(); }
  };
  static bool BoundForEveryId(wxEvtHandler* handler, const wxEventFunctor& functor) {
    size_t cookie = 0;
    for (wxDynamicEventTableEntry* e = handler->GetFirstDynamicEntry(cookie); e;
         e = handler->GetNextDynamicEntry(cookie))
      if (e->m_fn == &functor) return e->m_id == wxID_ANY;
    for (const wxEventTable* t = TableAccess::Table(handler); t; t = t->baseTable)
      for (const wxEventTableEntry* e = t->entries; e && e->m_fn; ++e)
        if (e->m_fn == &functor) return e->m_id == wxID_ANY;
    return false;
  }
  CScopeApp* program_;
  bool probing_ = false;
  bool forwarding_ = false;
  int takers_ = 0;
  int catchAlls_ = 0;
};

// Hooks the probe into the routes for its lifetime.
class ProbeScope {
 public:
  explicit ProbeScope(CScopeApp* program) : probe_(program) { cxtest::SetEventRouteHook(&probe_); }
  ~ProbeScope() { cxtest::SetEventRouteHook(nullptr); }
  ProbeScope(const ProbeScope&) = delete;
  ProbeScope& operator=(const ProbeScope&) = delete;
  RouteProbe& operator*() { return probe_; }
  RouteProbe* operator->() { return &probe_; }

 private:
  RouteProbe probe_;
};

enum class State { NoPicture, TwoPictures, Browser };
const char* Name(State s) {
  return s == State::NoPicture ? "no picture" : s == State::TwoPictures ? "two pictures" : "the browser";
}

// The menus of an edition and the states in which each is shown (a popup
// only where its window is: the image tab's and the status panes' with a
// picture, the browser's with the browser).
struct MenuInState {
  int resource;
  std::vector<State> states;
};

std::vector<MenuInState> EditionMenus(bool astronomy) {
  const std::vector<State> all = {State::NoPicture, State::TwoPictures, State::Browser};
  const std::vector<State> picture = {State::TwoPictures};
  const std::vector<State> browser = {State::Browser};
  std::vector<MenuInState> out = {{astronomy ? 129 : 128, all}, {314, picture}, {315, browser},
                                  {344, picture},                  {346, picture}, {astronomy ? 469 : 428, browser}};
  if (astronomy) {
    out.push_back({370, all});
    out.push_back({506, all});
    out.push_back({461, picture});
  } else {
    // The units live in the layer library of the microscopy edition.
    out.push_back({221, picture});
    for (int r : {416, 196, 383, 197, 475}) out.push_back({r, all});
  }
  return out;
}

// The commands of `menus` shown in `state` that would do nothing: enabled,
// yet no handler on their route takes them.
std::vector<std::string> Undone(CScopeApp& app, RouteProbe& probe, const std::vector<MenuInState>& menus,
                                State state) {
  CMainFrame* main = app.MainFrame();
  std::vector<std::string> out;
  std::set<int> seen;
  for (const MenuInState& m : menus) {
    bool shown = false;
    for (State s : m.states) shown = shown || s == state;
    if (!shown) continue;
    for (const cxtest::MenuCommand& c : cxtest::MenuCommands(m.resource)) {
      if (!seen.insert(c.id).second) continue;
      const int wxId = CommandToWxId(c.id);
      const int enabled = probe.Enabled(main, wxId);
      if (enabled == 0) continue;
      const RouteProbe::Verdict v = probe.Walk(main, wxId);
      if (v.taken || (v.catchAll && enabled == 1)) continue;
      out.push_back(std::to_string(c.id) + " " + c.path + " (menu " + std::to_string(m.resource) + ", " +
                    Name(state) + ")");
    }
  }
  return out;
}

// The same for the buttons of the toolbar, routed as a click on them is.
// The boxes are controls with events of their own.
std::vector<std::string> UndoneTools(CScopeApp& app, RouteProbe& probe, State state) {
  CMFCToolBarNoClose* bar = app.MainFrame()->ToolBar();
  std::vector<std::string> out;
  for (size_t i = 0; bar && i < bar->GetToolCount(); ++i) {
    wxAuiToolBarItem* tool = bar->FindToolByIndex(static_cast<int>(i));
    const bool button = tool && !tool->GetWindow() &&
                        (tool->GetKind() == wxITEM_NORMAL || tool->GetKind() == wxITEM_CHECK ||
                         tool->GetKind() == wxITEM_RADIO);
    if (!button) continue;
    const int enabled = probe.Enabled(bar, tool->GetId());
    if (enabled == 0) continue;
    const RouteProbe::Verdict v = probe.Walk(bar, tool->GetId());
    if (v.taken || (v.catchAll && enabled == 1)) continue;
    out.push_back(std::to_string(WxIdToCommand(tool->GetId())) + " toolbar button \"" +
                  tool->GetShortHelp().utf8_string() + "\" (" + Name(state) + ")");
  }
  return out;
}

void GoTo(CScopeApp& app, State state, const fs::path& dir) {
  CMainFrame* main = app.MainFrame();
  if (state == State::TwoPictures) {
    WriteBmp(dir / "first.bmp", 0x40);
    WriteBmp(dir / "second.bmp", 0xC0);
    ASSERT_EQ(app.OpenFileInFrame((dir / "first.bmp").string()), 1);
    ASSERT_EQ(app.OpenFileInFrame((dir / "second.bmp").string()), 1);
    cxtest::PumpUntil([&] { return app.OpenViews().Views().size() == 2; });
    ASSERT_EQ(app.OpenViews().Views().size(), 2u);
  }
  if (state == State::Browser) {
    wxCommandEvent browse(wxEVT_MENU, 30771);
    browse.SetEventObject(main);
    main->GetEventHandler()->ProcessEvent(browse);
    cxtest::PumpUntil([&] {
      MdiDocumentFrame* doc = main->ActiveDocument();
      return doc && doc->FrameKind() == MdiDocumentFrame::Kind::Browse;
    });
    MdiDocumentFrame* doc = main->ActiveDocument();
    ASSERT_TRUE(doc && doc->FrameKind() == MdiDocumentFrame::Kind::Browse);
  }
  cxtest::PumpEvents();
}

class CommandTable : public testing::TestWithParam<const char*> {};

}  // namespace

TEST_P(CommandTable, EveryCommandAMenuShowsIsHandledOrDisabled) {
  InstallProgramParts();
  MessageBoxTestHook boxes;
  cxtest::AppUnderTest app;
  const std::string edition = GetParam();
  ASSERT_TRUE(app->InitInstance(ProgramOptions(edition)));
  cxtest::PumpEvents();
  const std::vector<MenuInState> menus = EditionMenus(edition == "astronomy");
  const fs::path dir = cxtest::MakeScratchDir("pictures-" + edition);
  size_t walked = 0;
  for (State state : {State::NoPicture, State::TwoPictures, State::Browser}) {
    SCOPED_TRACE(Name(state));
    GoTo(*app, state, dir);
    if (HasFatalFailure()) break;
    ProbeScope probe(&*app);
    std::vector<std::string> undone = Undone(*app, *probe, menus, state);
    for (std::string& tool : UndoneTools(*app, *probe, state)) undone.push_back(std::move(tool));
    std::string list;
    for (const std::string& u : undone) list += "\n  " + u;
    EXPECT_TRUE(undone.empty()) << "enabled, and no handler takes them:" << list;
    ++walked;
  }
  EXPECT_EQ(walked, 3u);
  // Leave without questions: the pictures are unchanged.
  app->ExitInstance();
}

INSTANTIATE_TEST_SUITE_P(Editions, CommandTable, testing::Values("microscopy", "astronomy"));

namespace {

// The items of a menu as it is shown, its submenus walked too: the id and
// the labels from the top.
void ShownItems(wxMenu* menu, const std::string& path, std::vector<std::pair<int, std::string>>* out) {
  for (wxMenuItem* item : menu->GetMenuItems()) {
    if (item->IsSeparator()) continue;
    const std::string label = path + item->GetItemLabelText().utf8_string();
    if (item->IsSubMenu())
      ShownItems(item->GetSubMenu(), label + " > ", out);
    else
      out->push_back({item->GetId(), label});
  }
}

// The items of `menu` that would do nothing when chosen with the route
// starting at `start`: enabled, yet no handler takes them.
std::vector<std::string> UndoneItems(RouteProbe& probe, wxWindow* start, wxMenu* menu, const std::string& where) {
  std::vector<std::pair<int, std::string>> items;
  ShownItems(menu, "", &items);
  std::vector<std::string> out;
  for (const auto& [wxId, label] : items) {
    const int enabled = probe.Enabled(start, wxId);
    if (enabled == 0) continue;
    const RouteProbe::Verdict v = probe.Walk(start, wxId);
    if (v.taken || (v.catchAll && enabled == 1)) continue;
    out.push_back(std::to_string(WxIdToCommand(wxId)) + " " + label + " (" + where + ")");
  }
  return out;
}

}  // namespace

// The menus a picture's window shows as they are built when shown (the
// units filled in where the edition has them): a ruler's right-button menu,
// routed from the ruler, and the menu of every pane of the status bar,
// routed from the main frame.
TEST_P(CommandTable, EveryItemOfTheRulerAndStatusPaneMenusIsHandledOrDisabled) {
  InstallProgramParts();
  MessageBoxTestHook boxes;
  cxtest::AppUnderTest app;
  const std::string edition = GetParam();
  const bool astronomy = edition == "astronomy";
  ASSERT_TRUE(app->InitInstance(ProgramOptions(edition)));
  cxtest::PumpEvents();
  GoTo(*app, State::TwoPictures, cxtest::MakeScratchDir("ruler-" + edition));
  ASSERT_FALSE(HasFatalFailure());
  CMainFrame* main = app->MainFrame();
  auto* frame = dynamic_cast<CScopeFrame*>(main->ActiveDocument());
  ASSERT_TRUE(frame);
  CMFCStatusBarMoreClick* bar = main->StatusBar();
  ASSERT_TRUE(bar);
  std::vector<std::string> undone;
  size_t menus = 0;
  {
    ProbeScope probe(&*app);
    for (CScopeRuler* ruler : {&frame->topRuler, &frame->leftRuler}) {
      std::unique_ptr<wxMenu> menu(LoadRulerMenu(astronomy));
      ASSERT_TRUE(menu);
      ++menus;
      const char* where = ruler->orientation == 0 ? "top ruler" : "left ruler";
      for (std::string& u : UndoneItems(*probe, ruler, menu.get(), where)) undone.push_back(std::move(u));
    }
    for (int pane : bar->PaneIds()) {
      std::unique_ptr<wxMenu> menu(LoadStatusPaneMenu(*main, pane));
      if (!menu) continue;
      ++menus;
      for (std::string& u : UndoneItems(*probe, main, menu.get(), "status pane " + std::to_string(pane)))
        undone.push_back(std::move(u));
    }
  }
  std::string list;
  for (const std::string& u : undone) list += "\n  " + u;
  EXPECT_TRUE(undone.empty()) << "enabled, and no handler takes them:" << list;
  // Both rulers, the name and zoom panes, and the ruler pane in the
  // microscopy edition.
  EXPECT_EQ(menus, astronomy ? 4u : 5u);
  // The astronomy edition's ruler menu holds the grid items and Settings.
  if (astronomy) {
    std::unique_ptr<wxMenu> menu(LoadRulerMenu(true));
    std::vector<std::pair<int, std::string>> items;
    ShownItems(menu.get(), "", &items);
    std::vector<int> ids;
    for (const auto& item : items) ids.push_back(WxIdToCommand(item.first));
    EXPECT_EQ(ids, (std::vector<int>{31000, 30999, 31001, 30979, 30978}));
  }
  app->ExitInstance();
}

// The walk itself: a command nothing is bound to is found, one bound to its
// own id is taken, and one left to a handler for every id counts only where
// an enable rule speaks for it.
TEST(CommandTableWalk, TellsBoundFromUnbound) {
  InstallProgramParts();
  MessageBoxTestHook boxes;
  cxtest::AppUnderTest app;
  ASSERT_TRUE(app->InitInstance(ProgramOptions("microscopy")));
  CMainFrame* main = app->MainFrame();
  constexpr int kBound = 30123, kUnbound = 30124, kCatchAllOnly = 30125;
  int ran = 0;
  main->Bind(wxEVT_MENU, [&](wxCommandEvent&) { ++ran; }, kBound);
  auto everyId = [](wxCommandEvent& e) { e.Skip(); };
  main->Bind(wxEVT_MENU, everyId);
  {
    ProbeScope probe(&*app);
    EXPECT_TRUE(probe->Walk(main, kBound).taken);
    EXPECT_FALSE(probe->Walk(main, kUnbound).taken);
    EXPECT_FALSE(probe->Walk(main, kCatchAllOnly).taken);
    EXPECT_TRUE(probe->Walk(main, kCatchAllOnly).catchAll);
    EXPECT_EQ(probe->Enabled(main, kUnbound), -1);
    // The application object's own commands are at the end of every route.
    EXPECT_TRUE(probe->Walk(main, CommandToWxId(57601)).taken);
  }
  EXPECT_EQ(ran, 0);  // nothing ran while the routes were walked
  app->ExitInstance();
}
