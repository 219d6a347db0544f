// The File and Window commands as a user meets them, with the whole program
// in this process: the recent-file list in the File menu across a restart,
// the Open dialog with its preview, Batch Save, tab groups, quitting with
// several modified pictures, and pictures opened through links and names
// that differ only in case.
#include <gtest/gtest.h>

#include <wx/accel.h>
#include <wx/aui/auibook.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/modalhook.h>
#include <wx/testing.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/resources/menus/frame_menus.h"
#include "app/services/app_documents.h"
#include "app/shell/engine/tab_groups.h"
#include "app/shell/ui/main_frame.h"
#include "app/shell/ui/main_frame_live.h"
#include "app/shell/ui/main_frame_tabs.h"
#include "app/shell/ui/program_parts.h"
#include "app/shell/ui/recent_file_menu.h"
#include "app/shell/ui/scope_app.h"
#include "app/view/engine/image_document.h"
#include "app/view/ui/file_commands.h"
#include "app/view/ui/folders_pane.h"
#include "app/view/ui/image_windows.h"
#include "app/view/ui/open_save_dialogs.h"
#include "app/view/ui/save_prompt_dialogs.h"
#include "app/view/ui/scope_frame.h"
#include "app/view/ui/scope_view.h"
#include "platform/paths/paths.h"
#include "platform/ui/message_box.h"
#include "platform/win/dib.h"
#include "platform/win/win_types.h"
#include "support/app_under_test.h"
#include "support/bitmap_file.h"
#include "support/file_dialog_expect.h"
#include "support/gui_support.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

using cxtest::ProgramOptions;
using cxtest::WriteBmp;

PackedDib* GreyImage(int32_t w, int32_t h, uint8_t level) {
  PackedDib* dib = CreateDib(w, h, 24);
  if (dib) std::memset(DibBits(dib), level, DibStride(w, 24) * static_cast<uint64_t>(h));
  return dib;
}

std::vector<std::string> OpenPaths(CScopeApp& app) {
  std::vector<std::string> out;
  for (CScopeView* v : app.OpenViews().Views()) out.push_back(v->path);
  return out;
}

// The labels of the File menu's recent-file places, as shown.
std::vector<std::string> RecentLabels(CMainFrame* main, bool* enabled = nullptr) {
  std::vector<std::string> out;
  wxMenuBar* bar = main->GetMenuBar();
  for (int i = 0; i <= ID_FILE_MRU_LAST - ID_FILE_MRU_FIRST; ++i) {
    wxMenuItem* item = bar->FindItem(CommandToWxId(ID_FILE_MRU_FIRST + i));
    if (!item) break;
    out.push_back(item->GetItemLabel().utf8_string());
    if (enabled) *enabled = item->IsEnabled();
  }
  return out;
}

void Command(CMainFrame* main, int command) {
  wxCommandEvent event(wxEVT_MENU, CommandToWxId(command));
  event.SetEventObject(main);
  main->GetEventHandler()->ProcessEvent(event);
  cxtest::PumpEvents();
}

bool Enabled(CMainFrame* main, int command) {
  wxUpdateUIEvent event(CommandToWxId(command));
  event.SetEventObject(main);
  main->GetEventHandler()->ProcessEvent(event);
  return !event.GetSetEnabled() || event.GetEnabled();
}

CScopeView* Modify(CScopeApp& app, size_t index, uint8_t level) {
  CScopeView* view = app.OpenViews().Views().at(index);
  view->SetImage(GreyImage(16, 12, level), "Change", 5);
  return view;
}

class ShellFlows : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallProgramParts();
    SaveAllChoice = kSaveChoiceNone;
    dir_ = fs::canonical(cxtest::MakeScratchDir("flows"));
  }
  // Brings the program up; the recent-file list is emptied first when asked.
  void Start(bool freshRecent) {
    app_ = std::make_unique<cxtest::AppUnderTest>();
    ASSERT_TRUE((*app_)->InitInstance(ProgramOptions("microscopy")));
    if (freshRecent) {
      (*app_)->RecentFiles()->Clear();
      (*app_)->UpdateRecentFileMenu();
    }
    cxtest::PumpEvents();
  }
  void Stop() {
    if (!app_) return;
    // The pictures go without questions; the settings are written.
    for (CScopeView* v : (*app_)->OpenViews().Copy()) v->flags &= ~kViewImageModified;
    (*app_)->ExitInstance();
    app_.reset();
  }
  void TearDown() override { Stop(); }
  CScopeApp& App() { return **app_; }
  CMainFrame* Main() { return App().MainFrame(); }

  fs::path dir_;
  std::unique_ptr<cxtest::AppUnderTest> app_;
  MessageBoxTestHook boxes_;
};

}  // namespace

// Three pictures opened, the program quit and started again: the File menu
// lists them numbered, newest first; choosing the second opens it; a file
// that has gone is reported and leaves the list.
TEST_F(ShellFlows, RecentFilesAreListedNumberedAndOpenFromTheFileMenu) {
  Start(true);
  bool enabled = true;
  EXPECT_EQ(RecentLabels(Main(), &enabled).size(), 1u);  // the placeholder
  EXPECT_FALSE(enabled);
  EXPECT_FALSE(Enabled(Main(), ID_FILE_MRU_FIRST));
  const std::vector<std::string> names = {"alpha.bmp", "beta.bmp", "gamma.bmp"};
  for (size_t i = 0; i < names.size(); ++i) {
    WriteBmp(dir_ / names[i], uint8_t(0x30 * (i + 1)));
    ASSERT_EQ(App().OpenFileInFrame((dir_ / names[i]).string()), 1);
  }
  cxtest::PumpEvents();
  EXPECT_EQ(RecentLabels(Main()).size(), 3u);
  Stop();

  Start(false);
  const std::vector<std::string> labels = RecentLabels(Main(), &enabled);
  ASSERT_EQ(labels.size(), 3u);
  EXPECT_TRUE(enabled);
  const std::vector<std::string> newestFirst = {"gamma.bmp", "beta.bmp", "alpha.bmp"};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(labels[i]);
    EXPECT_EQ(labels[i].rfind("&" + std::to_string(i + 1) + " ", 0), 0u);
    EXPECT_NE(labels[i].find(newestFirst[i]), std::string::npos);
    EXPECT_LE(labels[i].size(), 3u + CRecentFileListEx::kDisplayLength);
  }
  EXPECT_TRUE(OpenPaths(App()).empty());
  Command(Main(), ID_FILE_MRU_FIRST + 1);
  EXPECT_EQ(OpenPaths(App()), std::vector<std::string>{(dir_ / "beta.bmp").string()});
  EXPECT_TRUE(boxes_.Calls().empty());

  // The newest has gone meanwhile: said so, and out of the list.
  const size_t before = boxes_.Calls().size();
  const size_t listed = RecentLabels(Main()).size();
  fs::remove(dir_ / "alpha.bmp");
  std::vector<std::string> now = RecentLabels(Main());
  int gone = -1;
  for (size_t i = 0; i < now.size(); ++i)
    if (now[i].find("alpha.bmp") != std::string::npos) gone = int(i);
  ASSERT_GE(gone, 0);
  Command(Main(), ID_FILE_MRU_FIRST + gone);
  ASSERT_EQ(boxes_.Calls().size(), before + 1);
  EXPECT_NE(boxes_.Calls().back().text.find("alpha.bmp"), std::string::npos);
  now = RecentLabels(Main());
  EXPECT_EQ(now.size(), listed - 1);
  for (const std::string& label : now) EXPECT_EQ(label.find("alpha.bmp"), std::string::npos);
}

// File > Open runs the dialog with the preview.
TEST_F(ShellFlows, FileOpenRunsTheDialogWithThePreview) {
  Start(true);
  class ExpectOpenDlg : public wxExpectModalBase<wxFileDialog, ExpectOpenDlg> {
   protected:
    int OnInvoked(wxFileDialog* dialog) const override {
      EXPECT_NE(dynamic_cast<COpenDlg*>(dialog), nullptr) << "a plain file dialog";
      return wxID_CANCEL;
    }
  };
  wxTEST_DIALOG(App().OnFileOpen(), ExpectOpenDlg());
  cxtest::LetFileChooserSettle();
}

// Batch Save is there only while a picture needs saving, and saves every
// picture that does.
TEST_F(ShellFlows, BatchSaveSavesEveryModifiedPicture) {
  Start(true);
  for (const char* name : {"one.bmp", "two.bmp", "three.bmp"}) {
    WriteBmp(dir_ / name, 0x40);
    ASSERT_EQ(App().OpenFileInFrame((dir_ / name).string()), 1);
  }
  cxtest::PumpEvents();
  EXPECT_FALSE(Enabled(Main(), ID_BATCH_SAVE));
  const std::string untouched = cxtest::ReadFile(dir_ / "two.bmp");
  Modify(App(), 0, 0x90);
  Modify(App(), 2, 0xA0);
  EXPECT_TRUE(Enabled(Main(), ID_BATCH_SAVE));
  const std::string oneBefore = cxtest::ReadFile(dir_ / "one.bmp");
  Command(Main(), ID_BATCH_SAVE);
  EXPECT_NE(cxtest::ReadFile(dir_ / "one.bmp"), oneBefore);
  EXPECT_NE(cxtest::ReadFile(dir_ / "three.bmp"), oneBefore);
  EXPECT_EQ(cxtest::ReadFile(dir_ / "two.bmp"), untouched);
  EXPECT_FALSE(Enabled(Main(), ID_BATCH_SAVE));
}

// Two pictures: a new vertical group puts them side by side; the active
// tab moves back to the first group and the groups become one again.
TEST_F(ShellFlows, TabGroupsSplitAndMoveTheActiveTab) {
  Start(true);
  for (const char* name : {"left.bmp", "right.bmp"}) {
    WriteBmp(dir_ / name, 0x60);
    ASSERT_EQ(App().OpenFileInFrame((dir_ / name).string()), 1);
  }
  Main()->SetSize(900, 600);
  cxtest::PumpEvents();
  wxAuiNotebook* book = Main()->GetNotebook();
  ASSERT_EQ(TabGroups(book).size(), 1u);
  EXPECT_TRUE(Enabled(Main(), ID_NEW_VERTICAL_TAB_GROUP));
  EXPECT_FALSE(Enabled(Main(), ID_MOVE_TO_NEXT_TAB_GROUP));
  MdiDocumentFrame* moved = Main()->ActiveDocument();
  ASSERT_NE(moved, nullptr);

  Command(Main(), ID_NEW_VERTICAL_TAB_GROUP);
  cxtest::PumpEvents();
  std::vector<wxAuiTabCtrl*> groups = TabGroups(book);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0]->GetPosition().y, groups[1]->GetPosition().y);  // side by side
  EXPECT_LT(groups[0]->GetPosition().x, groups[1]->GetPosition().x);
  EXPECT_EQ(Main()->ActiveDocument(), moved);
  EXPECT_NE(groups[1]->GetIdxFromWindow(moved), wxNOT_FOUND);
  cxtest::SaveScreenshot(Main(), "tab_groups_vertical");
  // Side by side, a horizontal group is not offered; one tab per group
  // cannot split further.
  EXPECT_FALSE(Enabled(Main(), ID_NEW_HORIZONTAL_TAB_GROUP));
  EXPECT_TRUE(Enabled(Main(), ID_MOVE_TO_PREVIOUS_TAB_GROUP));

  Command(Main(), ID_MOVE_TO_PREVIOUS_TAB_GROUP);
  cxtest::PumpEvents();
  groups = TabGroups(book);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0]->GetPageCount(), 2u);
  EXPECT_EQ(Main()->ActiveDocument(), moved);
}

// Quitting with two modified pictures asks once; No to All closes both
// without writing, and the program goes.
TEST_F(ShellFlows, QuittingWithTwoModifiedPicturesAsksOnce) {
  Start(true);
  for (const char* name : {"p1.bmp", "p2.bmp"}) {
    WriteBmp(dir_ / name, 0x50);
    ASSERT_EQ(App().OpenFileInFrame((dir_ / name).string()), 1);
  }
  cxtest::PumpEvents();
  Modify(App(), 0, 0x11);
  Modify(App(), 1, 0x22);
  const std::string p1 = cxtest::ReadFile(dir_ / "p1.bmp"), p2 = cxtest::ReadFile(dir_ / "p2.bmp");
  int prompts = 0;
  class AnswerNoToAll : public wxExpectModalBase<CPromptSaveDlg, AnswerNoToAll> {
   public:
    explicit AnswerNoToAll(int* count) : count_(count) {}

   protected:
    int OnInvoked(CPromptSaveDlg*) const override {
      ++*count_;
      SaveAllChoice = kSaveChoiceNoToAll;
      return wxID_OK;
    }

   private:
    int* count_;
  };
  const size_t boxesBefore = boxes_.Calls().size();
  bool closed = false;
  wxTEST_DIALOG(closed = Main()->Close(), AnswerNoToAll(&prompts));
  EXPECT_TRUE(closed);
  EXPECT_EQ(prompts, 1);
  EXPECT_EQ(boxes_.Calls().size(), boxesBefore);  // no question per picture
  cxtest::PumpUntil([&] { return App().MainFrame() == nullptr; });
  EXPECT_EQ(App().MainFrame(), nullptr);
  EXPECT_EQ(cxtest::ReadFile(dir_ / "p1.bmp"), p1);
  EXPECT_EQ(cxtest::ReadFile(dir_ / "p2.bmp"), p2);
  EXPECT_EQ(SaveAllChoice, kSaveChoiceNone);
}

// A link to an open picture brings its window forward; A.bmp and a.bmp are
// two pictures.
TEST_F(ShellFlows, LinksFindTheOpenPictureAndCaseMakesTwoFiles) {
  Start(true);
  WriteBmp(dir_ / "A.bmp", 0x10);
  WriteBmp(dir_ / "a.bmp", 0x20);
  WriteBmp(dir_ / "other.bmp", 0x30);
  fs::create_symlink(dir_ / "A.bmp", dir_ / "link.bmp");
  ASSERT_EQ(App().OpenFileInFrame((dir_ / "A.bmp").string()), 1);
  ASSERT_EQ(App().OpenFileInFrame((dir_ / "a.bmp").string()), 1);
  ASSERT_EQ(App().OpenFileInFrame((dir_ / "other.bmp").string()), 1);
  cxtest::PumpEvents();
  ASSERT_EQ(App().OpenViews().Views().size(), 3u);
  CScopeView* upper = App().OpenViews().Views()[0];
  EXPECT_EQ(upper->path, (dir_ / "A.bmp").string());
  EXPECT_NE(Main()->ActiveDocument(), upper->frame);

  EXPECT_EQ(App().OpenFileInFrame((dir_ / "link.bmp").string()), 1);
  cxtest::PumpEvents();
  EXPECT_EQ(App().OpenViews().Views().size(), 3u);
  EXPECT_EQ(Main()->ActiveDocument(), upper->frame);
}

// Open URL (Ctrl+Alt+Shift+U, no menu item) asks for the address.
TEST_F(ShellFlows, OpenUrlAsksForTheAddress) {
  Start(true);
  wxAcceleratorTable* keys = Main()->GetAcceleratorTable();
  ASSERT_NE(keys, nullptr);
  wxKeyEvent key(wxEVT_KEY_DOWN);
  key.m_keyCode = 'U';
  key.m_controlDown = key.m_altDown = key.m_shiftDown = true;
  EXPECT_EQ(keys->GetCommand(key), ID_OPEN_URL);
  int asked = 0;
  class CancelUrl : public wxExpectModalBase<COpenurlDlg, CancelUrl> {
   public:
    explicit CancelUrl(int* asked) : asked_(asked) {}

   protected:
    int OnInvoked(COpenurlDlg*) const override {
      ++*asked_;
      return wxID_CANCEL;
    }

   private:
    int* asked_;
  };
  wxTEST_DIALOG(Command(Main(), ID_OPEN_URL), CancelUrl(&asked));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(Main()->liveFrame, nullptr);  // cancelled: nothing opens
}

// A folder picked in the folders pane is where the pane (and the process)
// stand after the program is quit and started again, in either edition.
TEST_F(ShellFlows, TheFoldersPaneOpensAtTheLastFolderAfterARestart) {
  const fs::path started = fs::current_path();
  const fs::path folder = dir_ / "slides" / "day 2";
  fs::create_directories(folder);
  const std::string wanted = folder.string() + "/";
  for (const char* edition : {"microscopy", "astronomy"}) {
    SCOPED_TRACE(edition);
    {
      cxtest::AppUnderTest app;
      ASSERT_TRUE(app->InitInstance(ProgramOptions(edition)));
      cxtest::PumpEvents();
      ASSERT_TRUE(app->MainFrame()->ShowPane(kFoldersPaneId));
      CFoldersPane* pane = CFoldersPane::Instance();
      ASSERT_NE(pane, nullptr);
      ASSERT_TRUE(pane->SelectFolder(folder.string()));
      cxtest::PumpEvents();
      EXPECT_EQ(pane->GetSelectedFolder(), wanted);
      EXPECT_TRUE(app->MainFrame()->Close(false));
      EXPECT_TRUE(cxtest::PumpUntil([&] { return app->MainFrame() == nullptr; }));
      app->ExitInstance();
    }
    // The next run starts elsewhere.
    fs::current_path(started);
    {
      cxtest::AppUnderTest app;
      ASSERT_TRUE(app->InitInstance(ProgramOptions(edition)));
      cxtest::PumpEvents();
      ASSERT_TRUE(app->MainFrame()->ShowPane(kFoldersPaneId));
      CFoldersPane* pane = CFoldersPane::Instance();
      ASSERT_NE(pane, nullptr);
      EXPECT_TRUE(cxtest::PumpUntil([&] { return pane->GetSelectedFolder() == wanted; })) << pane->GetSelectedFolder();
      std::error_code ec;
      EXPECT_EQ(fs::current_path(ec), folder);
      app->ExitInstance();
    }
    fs::current_path(started);
  }
}

// An empty file and an own-format file of the JPEG kind without its picture,
// named on the command line: the main window comes up, the reader's failure
// is told once, naming the file, and no picture window stays.
TEST_F(ShellFlows, CommandLineFileThatCannotBeReadIsToldByName) {
  const fs::path empty = dir_ / "empty.png", zvq = dir_ / "empty.zvq";
  std::ofstream(empty, std::ios::binary).flush();
  {
    std::ofstream out(zvq, std::ios::binary);
    out.write("pjpjpjpjpj\0\0\0\0", 14);  // the JPEG kind's signature, a payload of 0 bytes
  }
  for (const fs::path& path : {empty, zvq}) {
    MessageBoxTestHook hook({}, IDOK);
    app_ = std::make_unique<cxtest::AppUnderTest>();
    ScopeStartOptions options = ProgramOptions("microscopy");
    options.args = {path.string()};
    ASSERT_TRUE((*app_)->InitInstance(options)) << path;
    ASSERT_NE(Main(), nullptr);
    cxtest::PumpUntil([&] { return !hook.Calls().empty(); }, std::chrono::milliseconds(5000));
    cxtest::PumpEvents();
    ASSERT_EQ(hook.Calls().size(), 1u) << path;
    EXPECT_NE(hook.Calls()[0].text.find(path.string()), std::string::npos) << hook.Calls()[0].text;
    EXPECT_TRUE(App().OpenViews().Views().empty()) << path;
    Stop();
  }
}
