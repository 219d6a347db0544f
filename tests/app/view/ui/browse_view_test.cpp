#include "app/shell/ui/main_frame.h"
#include "app/view/ui/browse_view.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/settings.h>
#include <wx/treectrl.h>
#include <wx/uiaction.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>

#include "app/camera/ui/capture_naming_dialogs.h"
#include "app/controls/frame_bar_tables.h"
#include "app/controls/frame_hooks.h"
#include "app/shell/ui/scope_app.h"
#include "app/controls/theme.h"
#include "app/view/ui/browse_clipboard.h"
#include "app/view/ui/folders_pane.h"
#include "app/view/ui/image_windows.h"
#include "app/view/ui/scope_frame.h"
#include "app/view/ui/test_main_frame.h"
#include "platform/paths/paths.h"
#include "platform/lirrak/lirrak.h"
#include "platform/pixstore/pixstore.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window_message.h"
#include "support/atk_probe.h"
#include "support/fake_app_services.h"
#include "support/gui_support.h"
#include "support/test_env.h"

namespace fs = std::filesystem;
using cxtest::PumpEvents;
using cxtest::PumpUntil;
using namespace std::chrono_literals;

namespace {

std::atomic<int> profileCounter{0};

void WriteImage(const fs::path& p, int w, int h, uint8_t b, uint8_t g, uint8_t r) {
  PackedDib* img = CreateDib(w, h, 24);
  ASSERT_TRUE(img);
  uint8_t* bits = DibBits(img);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* px = bits + DibStride(w, 24) * y + 3 * x;
      px[0] = uint8_t(b ^ (x * 4));
      px[1] = g;
      px[2] = uint8_t(r ^ (y * 4));
    }
  ImageOptions o{};
  ASSERT_NE(Pixstore_Save(p.c_str(), img, &o), 0) << p;
  std::free(img);
}

struct Stamp {
  struct timespec mtime;
  off_t size;
};

class BrowseViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The trash beside the test's own home.
    ::setenv("HOME", cxtest::IsolatedRoot().c_str(), 1);
    InstallBrowser();
    main_ = new CMainFrame;
    ASSERT_TRUE(cxtest::LoadTestMainFrame(main_, "Browse" + std::to_string(profileCounter++)));
    BindWindowMessage(main_, WM_OPEN_IMAGE_PATH, [this](uintptr_t wp, intptr_t) {
      char* text = reinterpret_cast<char*>(wp);
      if (text) opened_.push_back(text);
      std::free(text);
      return intptr_t(0);
    });
    pane_ = CFoldersPane::Instance();
    ASSERT_NE(pane_, nullptr);
    dir_ = cxtest::MakeScratchDir("pictures");
    // Twelve pictures of different sizes, in creation order the reverse of
    // their names, and a link.
    const int sizes[][2] = {{640, 480}, {50, 40}, {1000, 10}, {300, 300}, {120, 90}, {96, 96},
                            {200, 100}, {100, 200}, {64, 48}, {800, 600}, {33, 77}, {500, 20}};
    for (int i = 0; i < 12; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "img%02d.%s", 11 - i, i % 3 == 0 ? "jpg" : "png");
      WriteImage(dir_ / name, sizes[i][0], sizes[i][1], uint8_t(i * 20), uint8_t(200 - i * 10), 90);
    }
    fs::create_symlink("img00.png", dir_ / "Link to img00.png");
  }

  void TearDown() override {
    if (main_) main_->Destroy();
    PumpEvents();
    // The other windows' tests get the plain pane again.
    CMainFrame::RegisterPaneFactory(kFoldersPaneId, nullptr);
  }

  CBrowseView* View() {
    CBrowseFrame* f = TheBrowseState().frame;
    return f ? f->View() : nullptr;
  }
  BrowseContext& Context() { return *TheBrowseState().context; }

  // Opens the browser on the folder and waits for its thumbnails.
  CBrowseView* Browse(const fs::path& folder) {
    EXPECT_TRUE(pane_->SelectFolder(folder.string()));
    PumpEvents();
    EXPECT_TRUE(OpenBrowseFrame());
    CBrowseView* v = View();
    EXPECT_NE(v, nullptr);
    if (!v) return nullptr;
    v->GetParent()->SetSize(main_->GetClientSize());
    EXPECT_TRUE(PumpUntil([&] { return Context().Folder() == folder.string() + "/" && v->PassComplete(); }, 30s));
    PumpEvents();
    return v;
  }

  // A sort command, then the pass the refresh check may have started: the
  // order is made when it completes.
  void Sorted(CBrowseView* v, int command) {
    v->RunCommand(command);
    EXPECT_TRUE(PumpUntil([&] { return v->PassComplete(); }, 30s));
    PumpEvents();
  }

  std::vector<std::string> Names() {
    auto lk = Context().LockList();
    std::vector<std::string> out;
    for (const auto& it : Context().Items()) out.push_back(it->Name());
    return out;
  }
  BrowseItem* Item(const std::string& name) {
    for (const auto& it : Context().Items())
      if (it->Name() == name) return it.get();
    return nullptr;
  }

  void Mouse(CBrowseView* v, wxEventType type, wxPoint logical, bool ctrl = false) {
    wxMouseEvent ev(type);
    ev.SetPosition(v->CalcScrolledPosition(logical));
    ev.SetEventObject(v);
    ev.m_leftDown = type == wxEVT_LEFT_DOWN || type == wxEVT_MOTION;
    ev.SetControlDown(ctrl);
    v->GetEventHandler()->ProcessEvent(ev);
  }
  wxPoint Centre(CBrowseView* v, const std::string& name) {
    const auto& items = Context().Items();
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i]->Name() == name) return v->CellRect(i).GetPosition() + wxPoint(20, 20);
    ADD_FAILURE() << name;
    return {};
  }

  CMainFrame* main_ = nullptr;
  CFoldersPane* pane_ = nullptr;
  fs::path dir_;
  std::vector<std::string> opened_;
};

}  // namespace

// A folder picked in the folders pane fills the browser; both modes, every
// sort both ways, band and Ctrl selection, the status panes and opening by
// double click, as a user goes through them.
TEST_F(BrowseViewTest, BrowsingAFolder) {
  cxtest::StderrCapture err;
  CBrowseView* v = Browse(dir_);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(Names().size(), 13u);
  EXPECT_EQ(v->StatusPaneText(142), "0, 13");
  EXPECT_EQ(v->StatusPaneText(141), "");
  {
    auto lk = Context().LockList();
    for (const auto& it : Context().Items()) {
      EXPECT_TRUE(it->done) << it->Name();
      EXPECT_GT(it->largeWidth, 0) << it->Name();
    }
    EXPECT_EQ(Item("img11.jpg")->largeWidth, 96);
    EXPECT_EQ(Item("img11.jpg")->largeHeight, 72);
    EXPECT_EQ(Item("img09.png")->largeHeight, 1);
  }
  cxtest::SaveScreenshot(v, "browse-large");
  bool enabled = false, checked = false;
  ASSERT_TRUE(v->CommandState(ID_BROWSE_SMALL, enabled, checked));
  EXPECT_TRUE(enabled);
  EXPECT_FALSE(checked);
  v->RunCommand(ID_BROWSE_SMALL);
  PumpEvents();
  ASSERT_TRUE(v->CommandState(ID_BROWSE_SMALL, enabled, checked));
  EXPECT_TRUE(checked);
  const BrowseMetrics& m = TheBrowseState().metrics;
  EXPECT_EQ(v->CellRect(0).GetHeight(), m.CellHeight(false) - 2 * m.smallMargin);
  cxtest::SaveScreenshot(v, "browse-small");
  v->RunCommand(ID_BROWSE_LARGE);

  // Sorting: name both ways, then the keys that need the thumbnails.
  Sorted(v, ID_BROWSE_SORT_NAME);
  Sorted(v, ID_BROWSE_ASCENDING);
  EXPECT_EQ(Names().front(), "Link to img00.png");
  EXPECT_EQ(Names().back(), "img11.jpg");
  Sorted(v, ID_BROWSE_DESCENDING);
  EXPECT_EQ(Names().front(), "img11.jpg");
  Sorted(v, ID_BROWSE_ASCENDING);
  struct SortCase {
    int command;
    const char* first;  // ascending
    const char* last;
  } sorts[] = {
      {ID_BROWSE_SORT_SIZE, "img10.png", "img02.jpg"},    // 50 x 40 ... 800 x 600
      {ID_BROWSE_SORT_WIDTH, "img01.png", "img09.png"},   // 33 ... 1000
      {ID_BROWSE_SORT_HEIGHT, "img09.png", "img02.jpg"},  // 10 ... 600
  };
  for (const SortCase& c : sorts) {
    SCOPED_TRACE(c.command);
    Sorted(v, c.command);
    ASSERT_TRUE(v->CommandState(c.command, enabled, checked));
    EXPECT_TRUE(checked);
    const std::vector<std::string> up = Names();
    EXPECT_EQ(up.front(), c.first);
    EXPECT_EQ(up.back(), c.last);
    Sorted(v, ID_BROWSE_DESCENDING);
    const std::vector<std::string> down = Names();
    EXPECT_EQ(down.back(), c.first);
    Sorted(v, ID_BROWSE_ASCENDING);
  }
  // Type: the pictures of one format together; descending is the exact reverse.
  Sorted(v, ID_BROWSE_SORT_TYPE);
  ASSERT_TRUE(v->CommandState(ID_BROWSE_SORT_TYPE, enabled, checked));
  EXPECT_TRUE(checked);
  const std::vector<std::string> byType = Names();
  std::vector<bool> jpeg;
  for (const std::string& n : byType) jpeg.push_back(n.size() > 4 && n.compare(n.size() - 4, 4, ".jpg") == 0);
  EXPECT_EQ(std::count(jpeg.begin(), jpeg.end(), true), 4);
  int changes = 0;
  for (size_t i = 1; i < jpeg.size(); ++i) changes += jpeg[i] != jpeg[i - 1] ? 1 : 0;
  EXPECT_EQ(changes, 1) << "the four JPEG files together";
  Sorted(v, ID_BROWSE_DESCENDING);
  EXPECT_EQ(Names(), std::vector<std::string>(byType.rbegin(), byType.rend()));
  Sorted(v, ID_BROWSE_ASCENDING);
  Sorted(v, ID_BROWSE_SORT_NAME);

  // Band selection from the empty space below the grid up over the first row.
  const wxRect first = v->CellRect(0), third = v->CellRect(2);
  Mouse(v, wxEVT_LEFT_DOWN, wxPoint(third.GetRight() + 4, first.y - 4));
  Mouse(v, wxEVT_MOTION, wxPoint(first.x + 5, first.y + 5));
  Mouse(v, wxEVT_LEFT_UP, wxPoint(first.x + 5, first.y + 5));
  PumpEvents();
  EXPECT_EQ(v->SelectedPaths().size(), 3u);
  EXPECT_EQ(v->StatusPaneText(142), "3, 13");
  // Ctrl+click takes one away without a drag.
  Mouse(v, wxEVT_LEFT_DOWN, Centre(v, Names()[1]), true);
  Mouse(v, wxEVT_LEFT_UP, Centre(v, Names()[1]), true);
  EXPECT_EQ(v->SelectedPaths().size(), 2u);
  cxtest::SaveScreenshot(v, "browse-selection");

  // One item: its name, position and format.
  v->RunCommand(ID_BROWSE_SELECT_NONE);
  Mouse(v, wxEVT_LEFT_DOWN, Centre(v, "img11.jpg"));
  Mouse(v, wxEVT_LEFT_UP, Centre(v, "img11.jpg"));
  EXPECT_EQ(v->StatusPaneText(141), "img11.jpg");
  EXPECT_EQ(v->StatusPaneText(142), "13/13");
  EXPECT_EQ(v->StatusPaneText(144), "24 bpp  640 x 480");
  Mouse(v, wxEVT_LEFT_DCLICK, Centre(v, "img11.jpg"));
  EXPECT_TRUE(PumpUntil([&] { return !opened_.empty(); }));
  EXPECT_EQ(opened_, std::vector<std::string>{(dir_ / "img11.jpg").string()});
  // The link shows its target; opening it opens the target.
  v->RunCommand(ID_BROWSE_SELECT_NONE);
  Mouse(v, wxEVT_LEFT_DOWN, Centre(v, "Link to img00.png"));
  Mouse(v, wxEVT_LEFT_UP, Centre(v, "Link to img00.png"));
  EXPECT_EQ(v->StatusPaneText(141), "Link to img00.png --> img00.png");
  v->RunCommand(ID_BROWSE_OPEN);
  EXPECT_TRUE(PumpUntil([&] { return opened_.size() == 2; }));
  EXPECT_EQ(opened_.back(), (dir_ / "img00.png").string());

  // Stitch and HDR stay disabled while no multi-image commands are
  // installed (none are here); EDF takes two or more selected pictures, or
  // all when none is selected.
  for (int id : {ID_BROWSE_STITCH, ID_BROWSE_HDR}) {
    ASSERT_TRUE(v->CommandState(id, enabled, checked));
    EXPECT_FALSE(enabled) << id;
  }
  ASSERT_TRUE(v->CommandState(ID_BROWSE_EDF, enabled, checked));
  EXPECT_FALSE(enabled) << "one picture selected";
  v->RunCommand(ID_BROWSE_SELECT_NONE);
  ASSERT_TRUE(v->CommandState(ID_BROWSE_EDF, enabled, checked));
  EXPECT_TRUE(enabled) << "none selected: all of them";
  // The browser's status layout while it is open; the default one after
  // its tab is closed.
  EXPECT_TRUE(PumpUntil([&] { return main_->StatusLayout() == kStatusLayoutBrowse; }));
  wxCommandEvent close(wxEVT_MENU, 31101);
  TheBrowseState().frame->GetEventHandler()->ProcessEvent(close);
  EXPECT_TRUE(PumpUntil([&] { return TheBrowseState().frame == nullptr; }));
  EXPECT_TRUE(PumpUntil([&] { return main_->StatusLayout() == kStatusLayoutDefault; }));
  EXPECT_TRUE(cxtest::ToolkitComplaints(err.Text()).empty()) << err.Text();
}

// Back and Forward walk the folders visited; a folder picked by hand leaves
// the forward list alone. The process follows the folder.
// Screen readers name the pane's buttons by their labels: each its own.
TEST_F(BrowseViewTest, FolderButtonsHaveNamesOfTheirOwn) {
  wxToolBar* bar = pane_->ToolBar();
  ASSERT_NE(bar, nullptr);
  std::set<std::string> names;
  for (int id : {ID_FOLDERS_BACK, ID_FOLDERS_FORWARD, ID_FOLDERS_AUTOSAVE, ID_FOLDERS_BROWSE}) {
    const wxToolBarToolBase* tool = bar->FindById(id);
    ASSERT_NE(tool, nullptr) << id;
    const std::string label = tool->GetLabel().utf8_string();
    EXPECT_FALSE(label.empty()) << id;
    EXPECT_EQ(label.find("ids_"), std::string::npos) << label;
    EXPECT_TRUE(names.insert(label).second) << "two buttons named " << label;
  }
  EXPECT_EQ(bar->FindById(ID_FOLDERS_AUTOSAVE)->GetShortHelp().find(wxString::FromUTF8(lirrak_string("ids_browse"))), 0u);
}

// The auto-save button's tooltip names the folder the button goes to, also
// after the time-lapse dialog (and the batch save's, which stores the same
// folder) chose another one while the pane was open.
TEST_F(BrowseViewTest, AutoSaveTooltipFollowsTheStoredCaptureFolder) {
  // The application's profile, which the pane and the dialogs share.
  cxtest::FakeAppServices app;
  app.config.appName = "AutoSave" + std::to_string(profileCounter++);
  app.profile = AppProfile("TestCo\\" + app.config.appName, app.config.appName);
  wxToolBar* bar = pane_->ToolBar();
  ASSERT_NE(bar, nullptr);
  const wxString browse = wxString::FromUTF8(lirrak_string("ids_browse"));
  const auto tooltip = [&] { return bar->GetToolShortHelp(ID_FOLDERS_AUTOSAVE).utf8_string(); };
  // Chooses a folder in a dialog run as the live window runs it: modal, OK
  // pressed.
  const auto choose = [&](wxDialog& dialog, CaptureNamingForm& form, const fs::path& folder) {
    dialog.CallAfter([&] {
      form.Base()->SetValue(wxString::FromUTF8(folder.string()));
      wxWindow* ok = dialog.FindWindow(wxID_OK);
      wxCommandEvent click(wxEVT_BUTTON, wxID_OK);
      click.SetEventObject(ok);
      ok->GetEventHandler()->ProcessEvent(click);
    });
    MessageBoxTestHook boxes;
    EXPECT_EQ(dialog.ShowModal(), wxID_OK);
    EXPECT_TRUE(boxes.Calls().empty()) << boxes.Calls()[0].text;
  };
  const fs::path lapse = cxtest::MakeScratchDir("time lapse"), batch = cxtest::MakeScratchDir("batch");
  EXPECT_EQ(tooltip().find(lapse.string()), std::string::npos) << tooltip();
  struct Step {
    bool timeLapse;
    fs::path folder;
  } steps[] = {{true, lapse}, {false, batch}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.timeLapse ? "time-lapse" : "batch save");
    if (step.timeLapse) {
      CAutoDlg dialog(main_, false);
      choose(dialog, dialog.Form(), step.folder);
    } else {
      CBatchSaveDlg dialog(main_);
      choose(dialog, dialog.Form(), step.folder);
    }
    PumpEvents();
    EXPECT_EQ(tooltip(), (browse + " ").utf8_string() + step.folder.string());
    // And the button goes where its tooltip says.
    wxCommandEvent click(wxEVT_TOOL, ID_FOLDERS_AUTOSAVE);
    click.SetEventObject(bar);
    bar->GetEventHandler()->ProcessEvent(click);
    PumpEvents();
    EXPECT_EQ(pane_->GetSelectedFolder(), step.folder.string() + "/");
  }
}

// The folder tree is drawn by the tree control: a screen reader finds it
// as a tree named after the pane whose items are the folders, the chosen
// one selected inside its opened parents, and follows it.
TEST_F(BrowseViewTest, TheFolderTreeReachesScreenReaders) {
  const fs::path folder = dir_ / "slides";
  fs::create_directories(folder / "day 1");
  ASSERT_TRUE(pane_->SelectFolder(folder.string()));
  PumpEvents();
  AtkObject* tree = cxtest::RefChildWithRole(cxtest::WindowObject(pane_->Tree()->GetTreeCtrl()), ATK_ROLE_TREE);
  ASSERT_NE(tree, nullptr) << "the folder tree shows nothing to screen readers";
  EXPECT_EQ(cxtest::AtkName(tree), lirrak_string("ids_folders"));
  const std::vector<std::string> names = cxtest::ChildNames(tree);
  ASSERT_NE(std::find(names.begin(), names.end(), dir_.filename().string()), names.end());
  AtkObject* item = cxtest::RefChildNamed(tree, "slides");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(atk_object_get_role(item), ATK_ROLE_TREE_ITEM);
  EXPECT_TRUE(cxtest::HasState(item, ATK_STATE_SELECTED));
  EXPECT_TRUE(cxtest::HasState(item, ATK_STATE_EXPANDABLE));
  AtkObject* parent = cxtest::RefChildNamed(tree, dir_.filename().string());
  ASSERT_NE(parent, nullptr);
  EXPECT_TRUE(cxtest::HasState(parent, ATK_STATE_EXPANDED));
  EXPECT_FALSE(cxtest::HasState(parent, ATK_STATE_SELECTED));

  // Opened by the user: its folder comes below it.
  wxTreeCtrl* control = pane_->Tree()->GetTreeCtrl();
  control->Expand(control->GetSelection());
  PumpEvents();
  EXPECT_TRUE(cxtest::HasState(item, ATK_STATE_EXPANDED));
  const std::vector<std::string> opened = cxtest::ChildNames(tree);
  auto at = std::find(opened.begin(), opened.end(), "slides");
  ASSERT_NE(at, opened.end());
  ASSERT_NE(at + 1, opened.end());
  EXPECT_EQ(*(at + 1), "day 1");

  // The pane goes with the main window: whoever still holds the tree finds
  // it defunct.
  main_->Destroy();
  main_ = nullptr;
  PumpEvents();
  EXPECT_TRUE(cxtest::HasState(tree, ATK_STATE_DEFUNCT));
  EXPECT_TRUE(cxtest::HasState(item, ATK_STATE_DEFUNCT));
  EXPECT_EQ(atk_object_get_n_accessible_children(tree), 0);
  g_object_unref(parent);
  g_object_unref(item);
  g_object_unref(tree);
}

// The grid is drawn by the view: a screen reader finds it as a list named
// after the browser whose items are the files by name, in the grid's
// order, the selected ones selected; activating an item opens its file (a
// link's target), as a double click does.
TEST_F(BrowseViewTest, TheGridReachesScreenReadersAsAListOfFiles) {
  cxtest::StderrCapture err;
  CBrowseView* v = Browse(dir_);
  ASSERT_NE(v, nullptr);
  Sorted(v, ID_BROWSE_SORT_NAME);
  AtkObject* list = cxtest::RefChildWithRole(cxtest::WindowObject(v), ATK_ROLE_LIST);
  ASSERT_NE(list, nullptr) << "the browser's files show nothing to screen readers";
  EXPECT_EQ(cxtest::AtkName(list), lirrak_string("ids_browse"));
  EXPECT_EQ(cxtest::ChildNames(list), Names());
  AtkObject* item = cxtest::RefChildNamed(list, "img11.jpg");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(atk_object_get_role(item), ATK_ROLE_LIST_ITEM);
  EXPECT_FALSE(cxtest::HasState(item, ATK_STATE_SELECTED));
  EXPECT_TRUE(cxtest::HasState(item, ATK_STATE_SHOWING));
  // Where the grid draws it.
  const auto& items = Context().Items();
  size_t at = 0;
  while (at < items.size() && items[at]->Name() != "img11.jpg") ++at;
  ASSERT_LT(at, items.size());
  gint x = 0, y = 0, w = 0, h = 0;
  atk_component_get_extents(ATK_COMPONENT(item), &x, &y, &w, &h, ATK_XY_SCREEN);
  const wxRect cell(v->ClientToScreen(v->CalcScrolledPosition(v->CellRect(at).GetPosition())), v->CellRect(at).GetSize());
  EXPECT_EQ(wxRect(x, y, w, h), cell);

  // Selected with the mouse: the item and the list's selection say so.
  Mouse(v, wxEVT_LEFT_DOWN, Centre(v, "img11.jpg"));
  Mouse(v, wxEVT_LEFT_UP, Centre(v, "img11.jpg"));
  EXPECT_TRUE(PumpUntil([&] { return cxtest::HasState(item, ATK_STATE_SELECTED); }));
  ASSERT_TRUE(ATK_IS_SELECTION(list));
  EXPECT_EQ(atk_selection_get_selection_count(ATK_SELECTION(list)), 1);

  // Activated through its action: the file opens; a link opens its target.
  ASSERT_TRUE(ATK_IS_ACTION(item));
  ASSERT_EQ(atk_action_get_n_actions(ATK_ACTION(item)), 1);
  EXPECT_STREQ(atk_action_get_name(ATK_ACTION(item), 0), "activate");
  ASSERT_TRUE(atk_action_do_action(ATK_ACTION(item), 0));
  EXPECT_TRUE(PumpUntil([&] { return !opened_.empty(); }));
  EXPECT_EQ(opened_, std::vector<std::string>{(dir_ / "img11.jpg").string()});
  AtkObject* link = cxtest::RefChildNamed(list, "Link to img00.png");
  ASSERT_NE(link, nullptr);
  ASSERT_TRUE(atk_action_do_action(ATK_ACTION(link), 0));
  EXPECT_TRUE(PumpUntil([&] { return opened_.size() == 2; }));
  EXPECT_EQ(opened_.back(), (dir_ / "img00.png").string());

  // Another folder: the files that went are defunct for whoever holds them.
  const fs::path other = cxtest::MakeScratchDir("other-pictures");
  WriteImage(other / "only.png", 40, 30, 10, 20, 30);
  Browse(other);
  EXPECT_TRUE(PumpUntil([&] { return cxtest::ChildNames(list) == std::vector<std::string>{"only.png"}; }));
  EXPECT_TRUE(cxtest::HasState(item, ATK_STATE_DEFUNCT));
  EXPECT_FALSE(atk_action_do_action(ATK_ACTION(item), 0));
  g_object_unref(link);
  g_object_unref(item);
  g_object_unref(list);
  EXPECT_TRUE(cxtest::ToolkitComplaints(err.Text()).empty()) << err.Text();
}

TEST_F(BrowseViewTest, FolderHistory) {
  const fs::path a = cxtest::MakeScratchDir("A"), b = cxtest::MakeScratchDir("B"), c = cxtest::MakeScratchDir("C"),
                 d = cxtest::MakeScratchDir("D");
  auto slash = [](const fs::path& p) { return p.string() + "/"; };
  for (const fs::path& p : {a, b, c}) {
    ASSERT_TRUE(pane_->SelectFolder(p.string()));
    PumpEvents();
  }
  EXPECT_EQ(fs::current_path().string() + "/", slash(c));
  auto click = [&](int id) {
    wxCommandEvent e(wxEVT_TOOL, id);
    e.SetEventObject(pane_->ToolBar());
    pane_->ToolBar()->GetEventHandler()->ProcessEvent(e);
    PumpEvents();
  };
  click(ID_FOLDERS_BACK);
  EXPECT_EQ(pane_->GetSelectedFolder(), slash(b));
  click(ID_FOLDERS_BACK);
  EXPECT_EQ(pane_->GetSelectedFolder(), slash(a));
  EXPECT_EQ(pane_->History().ForwardList(), (std::deque<std::string>{slash(c), slash(b)}));
  click(ID_FOLDERS_FORWARD);
  EXPECT_EQ(pane_->GetSelectedFolder(), slash(b));
  ASSERT_TRUE(pane_->SelectFolder(d.string()));
  PumpEvents();
  click(ID_FOLDERS_FORWARD);
  EXPECT_EQ(pane_->GetSelectedFolder(), slash(c));
  EXPECT_EQ(fs::current_path().string() + "/", slash(c));
  // The automatic-capture button goes to the folder captures are saved in:
  // with no folder set, the program's own in the user's documents.
  {
    wxAppConsole* test = wxApp::GetInstance();
    auto* app = new CScopeApp;
    wxApp::SetInstance(test);
    click(ID_FOLDERS_AUTOSAVE);
    EXPECT_EQ(pane_->GetSelectedFolder(), slash(paths::DocumentsDir() / "Corvalux"));
    delete app;
    wxApp::SetInstance(test);
    // Back returns to the folder shown before, not to a folder the tree
    // passed through on its way.
    click(ID_FOLDERS_BACK);
    EXPECT_EQ(pane_->GetSelectedFolder(), slash(c));
    EXPECT_EQ(fs::current_path().string() + "/", slash(c));
  }
  // The browser follows the pane.
  ASSERT_TRUE(OpenBrowseFrame());
  EXPECT_TRUE(PumpUntil([&] { return Context().Folder() == slash(c); }));
  ASSERT_TRUE(pane_->SelectFolder(dir_.string()));
  EXPECT_TRUE(PumpUntil([&] { return Context().Folder() == slash(dir_) && Names().size() == 13; }));
}

// The second time a folder opens, its thumbnails come from the cache: the
// files' contents are spoilt (same size and time), and the thumbnails still
// come, so nothing was decoded.
// A sort chosen while thumbnails are being read is made once they are all
// read; it was dropped, and the grid stayed in the old order under the
// checked menu item.
TEST_F(BrowseViewTest, ASortChosenDuringAPassIsMadeWhenThePassEnds) {
  CBrowseView* v = Browse(dir_);
  ASSERT_NE(v, nullptr);
  Sorted(v, ID_BROWSE_SORT_NAME);
  Sorted(v, ID_BROWSE_ASCENDING);
  ASSERT_EQ(Names().front(), "Link to img00.png");
  // A refresh reads every thumbnail again. While the list is held the
  // worker waits for it, so a pass still running then cannot end
  // meanwhile; on a busy machine the worker may read all of them before
  // the list is taken, and then the refresh is made again.
  for (int tries = 0;; ++tries) {
    ASSERT_LT(tries, 50) << "every pass ended before the list could be taken";
    v->RunCommand(ID_BROWSE_REFRESH);
    auto lk = Context().LockList();
    if (v->PassComplete()) continue;
    v->RunCommand(ID_BROWSE_DESCENDING);
    break;
  }
  bool enabled = false, checked = false;
  ASSERT_TRUE(v->CommandState(ID_BROWSE_DESCENDING, enabled, checked));
  EXPECT_TRUE(checked);
  ASSERT_TRUE(PumpUntil([&] { return v->PassComplete(); }, 30s));
  PumpEvents();
  const std::vector<std::string> names = Names();
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front(), "img11.jpg");
  EXPECT_EQ(names.back(), "Link to img00.png");
}

TEST_F(BrowseViewTest, RestartReadsTheCache) {
  CBrowseView* v = Browse(dir_);
  ASSERT_NE(v, nullptr);
  std::map<std::string, int> widths;
  {
    auto lk = Context().LockList();
    for (const auto& it : Context().Items()) widths[it->Name()] = it->largeWidth;
  }
  TheBrowseState().frame->Close(true);
  PumpEvents();
  SaveBrowseSettings();  // as at exit
  for (const auto& e : fs::directory_iterator(dir_)) {
    if (e.is_symlink()) continue;
    struct stat st{};
    ASSERT_EQ(::stat(e.path().c_str(), &st), 0);
    cxtest::WriteFile(e.path(), std::string(size_t(st.st_size), 'x'));
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, e.path().c_str(), times, 0), 0);
  }
  v = Browse(dir_);
  ASSERT_NE(v, nullptr);
  auto lk = Context().LockList();
  for (const auto& it : Context().Items()) EXPECT_EQ(it->largeWidth, widths[it->Name()]) << it->Name();
}

// Delete to the trash, Shift+Delete after a question, Copy/Paste, Cut/Paste
// and Paste Shortcut through the desktop's clipboard, and a drop; the
// refresh then notices what changed.
TEST_F(BrowseViewTest, FileOperations) {
  CBrowseView* v = Browse(dir_);
  ASSERT_NE(v, nullptr);
  auto select = [&](std::initializer_list<const char*> names) {
    v->RunCommand(ID_BROWSE_SELECT_NONE);
    for (const char* n : names) Item(n)->selected = true;
  };
  // Delete: to the trash, with its record.
  select({"img05.jpg"});
  v->RunCommand(ID_BROWSE_DELETE);
  EXPECT_FALSE(fs::exists(dir_ / "img05.jpg"));
  EXPECT_EQ(Item("img05.jpg"), nullptr);
  const char* data = std::getenv("XDG_DATA_HOME");
  ASSERT_TRUE(data);
  EXPECT_TRUE(fs::exists(fs::path(data) / "Trash" / "info" / "img05.jpg.trashinfo"));
  // Shift+Delete asks first; No keeps the file, Yes deletes it for good.
  select({"img04.png"});
  {
    MessageBoxTestHook hook({IDNO});
    v->DeleteSelection(true);
    ASSERT_EQ(hook.Calls().size(), 1u);
    EXPECT_TRUE(fs::exists(dir_ / "img04.png"));
  }
  {
    MessageBoxTestHook hook({IDYES});
    v->DeleteSelection(true);
    EXPECT_FALSE(fs::exists(dir_ / "img04.png"));
    EXPECT_FALSE(fs::exists(fs::path(data) / "Trash" / "files" / "img04.png"));
  }

  // Copy, then Paste into another folder and Paste Shortcut there.
  const fs::path other = cxtest::MakeScratchDir("other");
  select({"img08.jpg", "img02.jpg"});
  v->RunCommand(ID_BROWSE_COPY);
  ClipboardFiles clip = ReadClipboardFiles();
  ASSERT_TRUE(clip.copied);
  EXPECT_FALSE(clip.copied->cut);
  EXPECT_EQ(clip.copied->paths.size(), 2u);
  ASSERT_TRUE(clip.uris);
  ASSERT_TRUE(pane_->SelectFolder(other.string()));
  EXPECT_TRUE(PumpUntil([&] { return Context().Folder() == other.string() + "/"; }));
  bool enabled = false, checked = false;
  ASSERT_TRUE(v->CommandState(ID_BROWSE_PASTE_SHORTCUT, enabled, checked));
  EXPECT_TRUE(enabled);
  v->RunCommand(ID_BROWSE_PASTE);
  EXPECT_EQ(cxtest::ReadFile(other / "img08.jpg"), cxtest::ReadFile(dir_ / "img08.jpg"));
  v->RunCommand(ID_BROWSE_PASTE_SHORTCUT);
  EXPECT_TRUE(fs::is_symlink(other / "Link to img08.jpg"));
  EXPECT_EQ(cxtest::ReadFile(other / "Link to img02.jpg"), cxtest::ReadFile(dir_ / "img02.jpg"));
  // Pasting a copy into the files' own folder makes "(copy)" files.
  ASSERT_TRUE(pane_->SelectFolder(dir_.string()));
  EXPECT_TRUE(PumpUntil([&] { return Context().Folder() == dir_.string() + "/" && v->PassComplete(); }, 30s));
  v->RunCommand(ID_BROWSE_PASTE);
  EXPECT_EQ(cxtest::ReadFile(dir_ / "img08 (copy).jpg"), cxtest::ReadFile(dir_ / "img08.jpg"));

  // Cut, then Paste moves and empties the clipboard; Paste Shortcut is off for a cut.
  select({"img01.png"});
  v->RunCommand(ID_BROWSE_CUT);
  ASSERT_TRUE(pane_->SelectFolder(other.string()));
  EXPECT_TRUE(PumpUntil([&] { return Context().Folder() == other.string() + "/"; }));
  ASSERT_TRUE(v->CommandState(ID_BROWSE_PASTE_SHORTCUT, enabled, checked));
  EXPECT_FALSE(enabled);
  v->RunCommand(ID_BROWSE_PASTE);
  EXPECT_TRUE(fs::exists(other / "img01.png"));
  EXPECT_FALSE(fs::exists(dir_ / "img01.png"));
  clip = ReadClipboardFiles();
  EXPECT_FALSE(clip.copied);
  EXPECT_FALSE(clip.uris);

  // A drop: the effect the keys chose decides.
  v->HandleDrop(other.string(), {(dir_ / "img00.png").string()}, kEffectLink);
  EXPECT_TRUE(fs::is_symlink(other / "Link to img00.png"));
  v->HandleDrop(other.string(), {(dir_ / "img06.png").string()}, kEffectMove);
  EXPECT_FALSE(fs::exists(dir_ / "img06.png"));
  EXPECT_TRUE(fs::exists(other / "img06.png"));
  v->HandleDrop(other.string(), {(dir_ / "img07.png").string()}, kEffectCopy);
  EXPECT_EQ(cxtest::ReadFile(other / "img07.png"), cxtest::ReadFile(dir_ / "img07.png"));

  // The refresh notices new files in the folder shown.
  EXPECT_TRUE(PumpUntil(
      [&] { return Item("img06.png") && Item("img07.png") && Item("Link to img00.png") && Item("img01.png"); }, 20s));

  // A cut whose move fails stays on the clipboard for another try.
  ASSERT_TRUE(PumpUntil([&] { return v->PassComplete(); }, 30s));
  select({"img06.png"});
  v->RunCommand(ID_BROWSE_CUT);
  fs::remove(other / "img06.png");
  ASSERT_TRUE(pane_->SelectFolder(dir_.string()));
  EXPECT_TRUE(PumpUntil([&] { return Context().Folder() == dir_.string() + "/"; }));
  {
    MessageBoxTestHook hook({IDOK});
    v->RunCommand(ID_BROWSE_PASTE);
    EXPECT_EQ(hook.Calls().size(), 1u) << "the failure is reported";
  }
  clip = ReadClipboardFiles();
  ASSERT_TRUE(clip.copied);
  EXPECT_TRUE(clip.copied->cut);
  EXPECT_EQ(clip.copied->paths, std::vector<std::string>{(other / "img06.png").string()});
}

// F5 reads the folder again, Ctrl+Alt+Shift+C empties the thumbnail cache
// (its folders stay), and a picture's Browse Containing Folder shows its
// folder in the browser, showing the folders pane when it was hidden.
TEST_F(BrowseViewTest, KeysRefreshAndClearTheCacheAndAPictureBrowsesItsFolder) {
  CBrowseView* v = Browse(dir_);
  ASSERT_NE(v, nullptr);
  CBrowseFrame* frame = TheBrowseState().frame;
  wxKeyEvent f5(wxEVT_KEY_DOWN);
  f5.m_keyCode = WXK_F5;
  wxKeyEvent clear(wxEVT_KEY_DOWN);
  clear.m_keyCode = 'C';
  clear.SetControlDown(true);
  clear.SetAltDown(true);
  clear.SetShiftDown(true);
  wxKeyEvent plainC(wxEVT_KEY_DOWN);
  plainC.m_keyCode = 'C';
  plainC.SetControlDown(true);
  ASSERT_TRUE(frame->GetAcceleratorTable() && frame->GetAcceleratorTable()->IsOk());
  EXPECT_EQ(frame->GetAcceleratorTable()->GetCommand(f5), ID_BROWSE_REFRESH);
  EXPECT_EQ(frame->GetAcceleratorTable()->GetCommand(clear), ID_BROWSE_CLEAR_CACHE);
  EXPECT_EQ(frame->GetAcceleratorTable()->GetCommand(plainC), -1) << "Ctrl+C stays Copy";

  // As a user: a new file, then F5 with the grid focused.
  WriteImage(dir_ / "new.png", 30, 20, 1, 2, 3);
  main_->Raise();
  v->SetFocus();
  PumpEvents();
  wxUIActionSimulator sim;
  sim.Char(WXK_F5);
  EXPECT_TRUE(PumpUntil([&] { auto lk = Context().LockList(); return Item("new.png") != nullptr; }, 20s));
  ASSERT_TRUE(PumpUntil([&] { return v->PassComplete(); }, 30s));

  const fs::path cache = Context().Cache()->Folder();
  auto entries = [&] {
    size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(cache)) files += e.is_regular_file();
    return files;
  };
  ASSERT_GT(entries(), 0u);
  std::vector<fs::path> folders;
  for (const auto& e : fs::directory_iterator(cache))
    if (e.is_directory()) folders.push_back(e.path());
  ASSERT_FALSE(folders.empty());
  v->SetFocus();
  PumpEvents();
  sim.Char('C', wxMOD_CONTROL | wxMOD_ALT | wxMOD_SHIFT);
  if (!PumpUntil([&] { return entries() == 0; }, 5s)) {
    // Where the desktop keeps Ctrl+Alt to itself, the table's command.
    std::printf("Ctrl+Alt+Shift+C did not arrive; the table's command instead\n");
    wxCommandEvent command(wxEVT_MENU, ID_BROWSE_CLEAR_CACHE);
    frame->GetEventHandler()->ProcessEvent(command);
  }
  EXPECT_EQ(entries(), 0u);
  for (const fs::path& folder : folders) EXPECT_TRUE(fs::is_directory(folder)) << folder;

  // Browse Containing Folder from a picture elsewhere, the pane hidden.
  const fs::path other = cxtest::MakeScratchDir("elsewhere");
  WriteImage(other / "pic.png", 40, 30, 9, 9, 9);
  InstallImageWindows();
  ASSERT_TRUE(OpenPathInNewFrame(main_, (other / "pic.png").string()));
  PumpEvents();
  auto* picture = dynamic_cast<CScopeFrame*>(main_->ActiveDocument());
  ASSERT_NE(picture, nullptr);
  if (main_->IsPaneShown(kFoldersPaneId)) main_->TogglePane(kFoldersPaneId);
  ASSERT_FALSE(main_->IsPaneShown(kFoldersPaneId));
  wxUpdateUIEvent state(31099);
  picture->view.GetEventHandler()->ProcessEvent(state);
  EXPECT_TRUE(state.GetEnabled());
  wxCommandEvent browse(wxEVT_MENU, 31099);
  picture->view.GetEventHandler()->ProcessEvent(browse);
  EXPECT_TRUE(PumpUntil(
      [&] { return Context().Folder() == other.string() + "/" && View() && View()->PassComplete(); }, 30s));
  EXPECT_EQ(Names(), std::vector<std::string>{"pic.png"});
  EXPECT_TRUE(main_->IsPaneShown(kFoldersPaneId));
  EXPECT_EQ(pane_->GetSelectedFolder(), other.string() + "/");
  EXPECT_EQ(main_->ActiveDocument(), TheBrowseState().frame);
  cxtest::SaveScreenshot(View(), "browse-containing-folder");
}

// The folder tree takes the visual style's colours when the style changes:
// the style's text colour, on the style's panel colour in the panel styles
// and on the desktop's window colour in the others.
TEST_F(BrowseViewTest, TheFolderTreeFollowsTheVisualStyle) {
  const int before = CurrentUiStyle();
  wxTreeCtrl* tree = pane_->Tree()->GetTreeCtrl();
  ASSERT_NE(tree, nullptr);
  for (int style = 0; style <= 10; ++style) {
    SCOPED_TRACE(style);
    SetCurrentUiStyle(style);
    main_->RefreshTheme();
    EXPECT_EQ(tree->GetForegroundColour(), ThemeTextColour());
    EXPECT_EQ(tree->GetBackgroundColour(),
              IsPanelStyle() ? ThemeBackColour() : wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW));
  }
  SetCurrentUiStyle(before);
  main_->RefreshTheme();
}

// The rows of the tree as it shows them, from the top, down to `last`.
std::vector<wxTreeItemId> RowsDownTo(wxTreeCtrl* tree, const wxTreeItemId& last) {
  std::vector<wxTreeItemId> rows;
  wxTreeItemIdValue cookie;
  wxTreeItemId item = tree->GetFirstChild(tree->GetRootItem(), cookie);
  while (item.IsOk() && rows.size() < 1000) {
    rows.push_back(item);
    if (item == last) break;
    wxTreeItemIdValue inner;
    wxTreeItemId next = tree->IsExpanded(item) ? tree->GetFirstChild(item, inner) : wxTreeItemId();
    for (wxTreeItemId up = item; !next.IsOk() && up.IsOk() && up != tree->GetRootItem(); up = tree->GetItemParent(up))
      next = tree->GetNextSibling(up);
    item = next;
  }
  return rows;
}

// On a first start the folder tree shows from its top: the selected folder
// and every folder above it whole, none cut by the pane's edge.
TEST_F(BrowseViewTest, OnAFirstStartTheFolderTreeShowsFromItsTop) {
  wxTreeCtrl* tree = pane_->Tree()->GetTreeCtrl();
  ASSERT_NE(tree, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return tree->IsShownOnScreen() && tree->GetClientSize().y > 100; }));
  PumpEvents();
  const wxTreeItemId selected = tree->GetSelection();
  ASSERT_TRUE(selected.IsOk());
  const std::vector<wxTreeItemId> rows = RowsDownTo(tree, selected);
  ASSERT_FALSE(rows.empty());
  ASSERT_TRUE(rows.back() == selected);
  cxtest::SaveScreenshot(pane_, "folders_pane_first_start");
  const int height = tree->GetClientSize().y;
  for (const wxTreeItemId& row : rows) {
    wxRect r;
    ASSERT_TRUE(tree->GetBoundingRect(row, r));
    EXPECT_GE(r.y, 0) << tree->GetItemText(row) << " is cut at the top";
    EXPECT_LE(r.GetBottom(), height - 1) << tree->GetItemText(row) << " is cut at the bottom";
  }
}

// A folder holding a file of three gigabytes (sparse) and a file that is no
// picture: the browser lists them, the program goes on, and both show the
// broken-picture placeholder where a thumbnail would be.
TEST_F(BrowseViewTest, FilesWithoutAThumbnailShowAPlaceholder) {
  const fs::path folder = cxtest::MakeScratchDir("placeholders");
  WriteImage(folder / "good.png", 60, 40, 10, 200, 30);
  cxtest::WriteFile(folder / "broken.png", "not a picture");
  {
    const int fd = ::open((folder / "big.tif").c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t(3) << 30), 0);
    ::close(fd);
  }
  CBrowseView* v = Browse(folder);
  ASSERT_NE(v, nullptr);
  const std::vector<std::string> names = Names();
  ASSERT_EQ(names.size(), 3u);
  auto index = [&](const std::string& name) {
    return size_t(std::find(names.begin(), names.end(), name) - names.begin());
  };
  {
    auto lk = Context().LockList();
    for (const char* name : {"big.tif", "broken.png"}) {
      ASSERT_NE(Item(name), nullptr) << name;
      EXPECT_TRUE(Item(name)->done) << name;
      EXPECT_EQ(Item(name)->largeWidth, 0) << name;
    }
  }
  // What the screen shows in each cell above its label.
  v->Refresh();
  v->Update();
  PumpEvents();
  const wxSize size = v->GetClientSize();
  wxBitmap shot(size.x, size.y, 24);
  {
    wxClientDC from(v);
    wxMemoryDC to(shot);
    to.Blit(0, 0, size.x, size.y, &from, 0, 0);
  }
  const wxImage image = shot.ConvertToImage();
  const wxColour back = ThemeBackColour();
  auto marked = [&](size_t index) {
    const wxRect cell = v->CellRect(index);
    const wxPoint at = v->CalcScrolledPosition(cell.GetPosition());
    int n = 0;
    for (int y = at.y; y < at.y + cell.height - TheBrowseState().metrics.largeLabel; ++y)
      for (int x = at.x; x < at.x + cell.width; ++x) {
        if (x < 0 || y < 0 || x >= image.GetWidth() || y >= image.GetHeight()) continue;
        n += wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)) != back;
      }
    return n;
  };
  for (const char* name : {"big.tif", "broken.png", "good.png"}) {
    ASSERT_LT(index(name), names.size()) << name;
    EXPECT_GT(marked(index(name)), 100) << name;
  }
  cxtest::SaveScreenshot(v, "browse-placeholders");
}
