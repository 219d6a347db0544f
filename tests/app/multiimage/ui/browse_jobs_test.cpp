// Stitch, HDR and EDF from the thumbnail browser, tried under Xvfb as a user
// would: a folder of pictures in the browser, the command from the menu,
// the wizard or the progress dialog, then a new window or one message box.
#include "app/multiimage/ui/browse_jobs.h"

#include <gtest/gtest.h>
#include <wx/modalhook.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <opencv2/imgproc.hpp>

#include "app/multiimage/engine/edf_engine.h"
#include "app/multiimage/ui/edf_commands.h"
#include "app/multiimage/ui/edf_progress_dialog.h"
#include "app/multiimage/ui/multiimage_commands.h"
#include "app/multiimage/ui/stitch_wizard.h"
#include "app/resources/menus/frame_menus.h"
#include "app/services/undo_history.h"
#include "app/shell/ui/main_frame.h"
#include "app/shell/ui/scope_app.h"
#include "app/view/ui/browse_view.h"
#include "app/view/ui/folders_pane.h"
#include "app/view/ui/image_windows.h"
#include "app/view/ui/save_prompt_dialogs.h"
#include "app/view/ui/scope_frame.h"
#include "app/view/ui/scope_view.h"
#include "app/view/ui/test_main_frame.h"
#include "platform/lirrak/lirrak.h"
#include "platform/pixstore/pixstore.h"
#include "platform/ui/message_box.h"
#include "support/gui_support.h"
#include "support/test_env.h"
#include "tests/app/multiimage/focus_series.h"
#include "tests/app/multiimage/panorama_scene.h"
#include "tests/app/multiimage/ui/edf_ui_support.h"
#include "tests/app/multiimage/ui/wizard_overlaps.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using cxtest::PumpEvents;
using cxtest::PumpUntil;

namespace {

std::atomic<int> profileCounter{0};

template <class D>
D* ShowingDialog() {
  for (wxWindow* w : wxTopLevelWindows)
    if (auto* d = dynamic_cast<D*>(w); d && d->IsShown()) return d;
  return nullptr;
}

void Save(const fs::path& path, const PackedDib* image) {
  ImageOptions o;
  std::memset(&o, 0, sizeof o);
  ASSERT_NE(Pixstore_Save(path.c_str(), image, &o), 0) << path;
}

class BrowserJobs : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallMultiImageCommands();
    InstallEdfCommands();
    // The trash and the thumbnail cache beside the test's own home.
    ::setenv("HOME", cxtest::IsolatedRoot().c_str(), 1);
    InstallBrowser();
    CScopeView::SetAstronomyEdition(false);
    if (!undo::TheUndoHistory()) {
      undo::CreateUndoHistory();
      ownHistory_ = true;
    }
    // No application object: its empty format table would hide every file
    // from the browser.
    InstallImageWindows();
    main_ = new CMainFrame;
    ASSERT_TRUE(cxtest::LoadTestMainFrame(main_, "BrowserJobs" + std::to_string(profileCounter++)));
    pane_ = CFoldersPane::Instance();
    ASSERT_NE(pane_, nullptr);
    boxes_ = std::make_unique<MessageBoxTestHook>(std::vector<int>{}, IDOK);
    picture_ = scenetest::TexturedPicture(900, 640, 19);
  }
  void TearDown() override {
    boxes_.reset();
    CScopeFrame::SetSaveQuestion([](CScopeView&) { return 1; });
    if (main_) main_->Destroy();
    PumpEvents();
    CScopeFrame::SetSaveQuestion(nullptr);
    CMainFrame::RegisterPaneFactory(kFoldersPaneId, nullptr);
    if (ownHistory_) undo::DestroyUndoHistory();
  }

  BrowseContext& Context() { return *TheBrowseState().context; }

  // Opens the browser on the folder and waits for its thumbnails.
  CBrowseView* Browse(const fs::path& folder) {
    EXPECT_TRUE(pane_->SelectFolder(folder.string()));
    PumpEvents();
    EXPECT_TRUE(OpenBrowseFrame());
    CBrowseFrame* frame = TheBrowseState().frame;
    CBrowseView* v = frame ? frame->View() : nullptr;
    EXPECT_NE(v, nullptr);
    if (!v) return nullptr;
    frame->Activate();
    // A hang guard: three 2400 x 1600 pictures on a loaded machine took longer than 30 s.
    EXPECT_TRUE(PumpUntil([&] { return Context().Folder() == folder.string() + "/" && v->PassComplete(); }, 120s));
    PumpEvents();
    return v;
  }
  // A fresh record of the boxes; the old hook goes first, as it takes the
  // hook with it.
  void FreshBoxes() {
    boxes_.reset();
    boxes_ = std::make_unique<MessageBoxTestHook>(std::vector<int>{}, IDOK);
  }
  // Back to the browser's tab (a result's window may be in front), the
  // items chosen, and a fresh record of the boxes.
  void ChooseInBrowser(std::initializer_list<const char*> names) {
    TheBrowseState().frame->Activate();
    PumpEvents();
    Select(names);
    FreshBoxes();
  }
  void Select(std::initializer_list<const char*> names) {
    for (const auto& it : Context().Items()) {
      it->selected = false;
      for (const char* n : names) it->selected = it->selected || it->Name() == n;
    }
  }

  // The menu item as the main window's menu shows it and gives it to the
  // active tab.
  bool Enabled(int id) {
    main_->UpdateWindowUI(wxUPDATE_UI_RECURSE);
    wxMenuBar* bar = main_->GetMenuBar();
    return bar && bar->FindItem(CommandToWxId(id)) && bar->IsEnabled(CommandToWxId(id));
  }
  void Command(int id) {
    ASSERT_TRUE(Enabled(id)) << "menu item " << id;
    wxCommandEvent e(wxEVT_MENU, CommandToWxId(id));
    e.SetEventObject(main_);
    main_->GetEventHandler()->ProcessEvent(e);
    PumpEvents();
  }

  size_t Views() const { return CScopeView::OpenViews().Views().size(); }
  CScopeView* LastView() const { return CScopeView::OpenViews().Views().back(); }

  // Waits until a window opened or a box was shown, then a little longer
  // for anything that should not come.
  void WaitForOutcome(size_t viewsBefore) {
    EXPECT_TRUE(PumpUntil([&] { return Views() > viewsBefore || !boxes_->Calls().empty(); }, 120s));
    for (int i = 0; i < 10; ++i) PumpEvents();
  }

  CMainFrame* main_ = nullptr;
  CFoldersPane* pane_ = nullptr;
  std::unique_ptr<MessageBoxTestHook> boxes_;
  cv::Mat picture_;
  bool ownHistory_ = false;
};

}  // namespace

// The job gets the selected pictures in grid order when two or more are
// selected, every item when none is; a link gives its target.
TEST_F(BrowserJobs, TheJobTakesTheSelectionOrEveryItemInGridOrder) {
  const fs::path dir = cxtest::MakeScratchDir("five");
  const cv::Mat small = picture_(cv::Rect(0, 0, 64, 48)).clone();
  for (const char* name : {"a.png", "b.png", "c.png", "d.png"}) Save(dir / name, scenetest::ToDib(small).get());
  fs::create_symlink("a.png", dir / "e.png");
  CBrowseView* v = Browse(dir);
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(Context().Items().size(), 5u);
  std::vector<std::string> got;
  int runs = 0;
  for (int id : {ID_BROWSE_STITCH, ID_BROWSE_HDR})
    SetBrowseJobRunner(id, [&](std::vector<std::string> files) {
      ++runs;
      got = std::move(files);
    });
  const auto path = [&](const char* name) { return (dir / name).string(); };
  const struct {
    const char* what;
    std::initializer_list<const char*> selected;
    bool descending;
    std::vector<std::string> files;  // empty: the command is disabled
  } cases[] = {
      {"five items, none selected", {}, false, {path("a.png"), path("b.png"), path("c.png"), path("d.png"), path("a.png")}},
      {"none selected, sorted down", {}, true, {path("a.png"), path("d.png"), path("c.png"), path("b.png"), path("a.png")}},
      {"two selected", {"d.png", "b.png"}, false, {path("b.png"), path("d.png")}},
      {"the link and one file", {"e.png", "c.png"}, false, {path("c.png"), path("a.png")}},
      {"one selected", {"c.png"}, false, {}},
  };
  for (const auto& c : cases) {
    for (int id : {ID_BROWSE_STITCH, ID_BROWSE_HDR}) {
      SCOPED_TRACE(std::string(c.what) + (id == ID_BROWSE_HDR ? ", HDR" : ", Stitch"));
      v->RunCommand(c.descending ? ID_BROWSE_DESCENDING : ID_BROWSE_ASCENDING);
      // The order is made between thumbnail passes (the refresh check may
      // have started one).
      ASSERT_TRUE(PumpUntil([&] { return v->PassComplete(); }, 30s));
      PumpEvents();
      Select(c.selected);
      got.clear();
      runs = 0;
      if (c.files.empty()) {
        EXPECT_FALSE(Enabled(id));
        continue;
      }
      Command(id);
      EXPECT_EQ(runs, 1);
      EXPECT_EQ(got, c.files);
    }
  }
  // Without a runner (no multi-image engines) the commands stay disabled.
  Select({});
  for (int id : {ID_BROWSE_STITCH, ID_BROWSE_HDR}) {
    SetBrowseJobRunner(id, nullptr);
    EXPECT_FALSE(Enabled(id)) << id;
  }
  SetBrowseJobRunner(ID_BROWSE_STITCH, [](std::vector<std::string> f) { RunBrowserStitch(CMainFrame::Instance(), f); });
  SetBrowseJobRunner(ID_BROWSE_HDR, [](std::vector<std::string> f) { RunBrowserHdr(CMainFrame::Instance(), f); });
  EXPECT_TRUE(Enabled(ID_BROWSE_HDR));
}

// The one box of a job names, under the sentence that says so, exactly the
// files it left out.
void ExpectLeftOutNamed(const std::string& text, const std::vector<std::string>& paths,
                        const std::vector<std::string>& leftOut) {
  std::string sentence = lirrak_format("ids_corvalux_files_leftout");
  sentence = sentence.substr(0, sentence.find("%s"));
  EXPECT_NE(text.find(sentence), std::string::npos) << text;
  for (const std::string& path : paths) {
    const bool out = std::find(leftOut.begin(), leftOut.end(), path) != leftOut.end();
    EXPECT_EQ(out, text.find(path) != std::string::npos) << path << " in " << text;
  }
}

// HDR over a folder: a picture of another size, or one that is not 24-bit,
// stops the job with its own message and no window; files that cannot be
// read (not a picture, deleted or cut short after they were chosen) are
// left out, the rest are fused, and one box names the files left out.
TEST_F(BrowserJobs, HdrOverFilesTellsWhyItStopsOrOpensTheFusion) {
  const cv::Mat small = picture_(cv::Rect(0, 0, 160, 120)).clone();
  cv::Mat grey;
  cv::cvtColor(small, grey, cv::COLOR_BGR2GRAY);
  const struct {
    const char* what;
    std::vector<const char*> kinds;  // files 1.png, 2.png, ... in this order
    const char* message;             // null: a new window
    std::vector<int> leftOut;        // numbers of the files named as left out
  } cases[] = {
      {"the third of another size", {"A", "A", "B"}, "ids_corvalux_imagesizemismatch", {}},
      {"an 8-bit picture", {"A", "grey", "A"}, "ids_corvalux_hdr_fail", {}},
      {"files unreadable, deleted and cut short", {"A", "garbage", "A", "gone", "cut", "A"}, nullptr, {2, 4, 5}},
      {"a file deleted before one of another size", {"A", "gone", "A", "B"}, "ids_corvalux_imagesizemismatch", {2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path dir = cxtest::MakeScratchDir("hdr");
    std::vector<std::string> paths, leftOut;
    int i = 0;
    for (const char* kind : c.kinds) {
      const fs::path path = dir / (std::to_string(++i) + ".png");
      paths.push_back(path.string());
      const std::string k = kind;
      if (k == "A" || k == "gone" || k == "cut")
        Save(path, scenetest::ToDib(scenetest::Bracket(small, {0.5 + 0.75 * i})[0]).get());
      else if (k == "B")
        Save(path, scenetest::ToDib(picture_(cv::Rect(0, 0, 200, 120)).clone()).get());
      else if (k == "grey")
        Save(path, scenetest::ToGreyDib(grey).get());
      else
        cxtest::WriteFile(path, "not a picture");
    }
    for (int n : c.leftOut) leftOut.push_back(paths[size_t(n - 1)]);
    ASSERT_NE(Browse(dir), nullptr);
    // The browser listed every file; between the choice and the job one is
    // deleted and one cut short.
    SetBrowseJobRunner(ID_BROWSE_HDR, [&](std::vector<std::string> files) {
      for (size_t f = 0; f < c.kinds.size(); ++f) {
        if (std::string(c.kinds[f]) == "gone") fs::remove(paths[f]);
        if (std::string(c.kinds[f]) == "cut") fs::resize_file(paths[f], fs::file_size(paths[f]) / 2);
      }
      RunBrowserHdr(CMainFrame::Instance(), std::move(files));
    });
    FreshBoxes();
    const size_t before = Views();
    Command(ID_BROWSE_HDR);
    WaitForOutcome(before);
    if (c.message) {
      ASSERT_EQ(boxes_->Calls().size(), 1u);
      const std::string& text = boxes_->Calls()[0].text;
      if (leftOut.empty()) {
        EXPECT_EQ(text, lirrak_string(c.message));
      } else {
        EXPECT_EQ(text.rfind(lirrak_string(c.message), 0), 0u) << text;
        ExpectLeftOutNamed(text, paths, leftOut);
      }
      EXPECT_EQ(boxes_->Calls()[0].style & 0xF0, MB_ICONERROR);
      EXPECT_EQ(Views(), before);
    } else {
      ASSERT_EQ(Views(), before + 1);
      EXPECT_EQ(LastView()->image->biWidth, 160);
      EXPECT_EQ(LastView()->image->biXPelsPerMeter, 0);
      cxtest::SaveScreenshot(main_, "browse_hdr_result");
      ASSERT_EQ(boxes_->Calls().size(), 1u) << "nobody hears of the files left out";
      ExpectLeftOutNamed(boxes_->Calls()[0].text, paths, leftOut);
      EXPECT_EQ(boxes_->Calls()[0].style & 0xF0, MB_ICONWARNING);
    }
  }
  SetBrowseJobRunner(ID_BROWSE_HDR, [](std::vector<std::string> f) { RunBrowserHdr(CMainFrame::Instance(), f); });
}

// Stitch over four overlapping tiles on disk: the wizard has only its
// option pages; Finish gives the progress, then the panorama. Two selected
// files of which one is 8-bit leave one picture: one failure message.
TEST_F(BrowserJobs, StitchOverFilesOpensThePanoramaOrSaysItFailed) {
  const fs::path dir = cxtest::MakeScratchDir("tiles");
  const auto tiles = scenetest::CutTiles(picture_, 2, 2, 0.35);
  for (size_t i = 0; i < tiles.size(); ++i)
    Save(dir / ("tile" + std::to_string(i) + ".png"), scenetest::ToDib(tiles[i].pixels).get());
  cv::Mat grey;
  cv::cvtColor(tiles[1].pixels, grey, cv::COLOR_BGR2GRAY);
  Save(dir / "tile1-grey.png", scenetest::ToGreyDib(grey).get());
  ASSERT_NE(Browse(dir), nullptr);

  const struct {
    const char* what;
    std::initializer_list<const char*> selected;
    bool panorama;
  } cases[] = {
      {"four tiles", {"tile0.png", "tile1.png", "tile2.png", "tile3.png"}, true},
      {"a tile and an 8-bit file", {"tile0.png", "tile1-grey.png"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ChooseInBrowser(c.selected);
    const size_t before = Views();
    bool finished = false;
    main_->CallAfter([&] {
      PumpUntil([&] { return ShowingDialog<CStitchPropertySheet>() != nullptr; }, 30s);
      CStitchPropertySheet* wizard = ShowingDialog<CStitchPropertySheet>();
      if (!wizard) return;
      EXPECT_EQ(wizard->ImagePage(), nullptr);
      EXPECT_EQ(wizard->VideoPage(), nullptr);
      EXPECT_EQ(wizard->FirstPage(), wizard->Option1Page());
      if (c.panorama) {
        cxtest::SaveScreenshot(wizard, "browse_stitch_wizard");
        // Each page keeps the wizard's buttons clear of its controls.
        for (int page = 1; page <= 2; ++page) {
          PumpEvents();
          for (const std::string& overlap : StitchButtonOverlaps(wizard))
            ADD_FAILURE() << "page " << page << ": " << overlap;
          if (page < 2) {
            wxCommandEvent next(wxEVT_BUTTON, wizard->NextButton()->GetId());
            next.SetEventObject(wizard->NextButton());
            wizard->NextButton()->GetEventHandler()->ProcessEvent(next);
          }
        }
        EXPECT_EQ(wizard->GetCurrentPage(), wizard->Option2Page());
      }
      wizard->Finish();
      finished = true;
    });
    Command(ID_BROWSE_STITCH);
    EXPECT_TRUE(finished);
    WaitForOutcome(before);
    if (c.panorama) {
      EXPECT_TRUE(boxes_->Calls().empty());
      ASSERT_EQ(Views(), before + 1);
      EXPECT_GT(LastView()->image->biWidth, 700);
      cxtest::SaveScreenshot(main_, "browse_stitch_panorama");
    } else {
      ASSERT_EQ(boxes_->Calls().size(), 1u);
      EXPECT_EQ(boxes_->Calls()[0].text, lirrak_string("ids_corvalux_stitch_fail"));
      EXPECT_EQ(Views(), before);
    }
  }
}

// Files of the stitching job that are deleted or cut short while the
// wizard is open are left out: the panorama of the rest opens and one
// warning names them; with fewer than two left, the one failure box names
// them below its text.
TEST_F(BrowserJobs, StitchOverFilesNamesTheFilesItLeftOut) {
  const fs::path dir = cxtest::MakeScratchDir("tilesgone");
  const auto tiles = scenetest::CutTiles(picture_, 2, 2, 0.35);
  std::vector<std::string> paths;
  for (size_t i = 0; i < tiles.size(); ++i) {
    paths.push_back((dir / ("tile" + std::to_string(i) + ".png")).string());
    Save(paths.back(), scenetest::ToDib(tiles[i].pixels).get());
  }
  ASSERT_NE(Browse(dir), nullptr);
  const struct {
    const char* what;
    std::initializer_list<const char*> selected;
    std::vector<size_t> gone, cut;  // tiles deleted, tiles cut to half their bytes
    bool panorama;
  } cases[] = {
      {"the lower tiles deleted and cut short", {"tile0.png", "tile1.png", "tile2.png", "tile3.png"}, {3}, {2}, true},
      {"one of two deleted", {"tile0.png", "tile1.png"}, {1}, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ChooseInBrowser(c.selected);
    std::vector<std::string> listed, leftOut;
    for (const char* name : c.selected) listed.push_back((dir / name).string());
    for (size_t i : c.gone) leftOut.push_back(paths[i]);
    for (size_t i : c.cut) leftOut.push_back(paths[i]);
    const size_t before = Views();
    main_->CallAfter([&] {
      PumpUntil([&] { return ShowingDialog<CStitchPropertySheet>() != nullptr; }, 30s);
      CStitchPropertySheet* wizard = ShowingDialog<CStitchPropertySheet>();
      if (!wizard) return;
      for (size_t i : c.gone) fs::remove(paths[i]);
      for (size_t i : c.cut) fs::resize_file(paths[i], fs::file_size(paths[i]) / 2);
      wizard->Finish();
    });
    Command(ID_BROWSE_STITCH);
    WaitForOutcome(before);
    ASSERT_EQ(boxes_->Calls().size(), 1u);
    const std::string& text = boxes_->Calls()[0].text;
    ExpectLeftOutNamed(text, listed, leftOut);
    if (c.panorama) {
      ASSERT_EQ(Views(), before + 1);
      EXPECT_GT(LastView()->image->biWidth, 700);
      EXPECT_EQ(boxes_->Calls()[0].style & 0xF0, MB_ICONWARNING);
    } else {
      EXPECT_EQ(Views(), before);
      EXPECT_EQ(text.rfind(lirrak_string("ids_corvalux_stitch_fail"), 0), 0u) << text;
      EXPECT_EQ(boxes_->Calls()[0].style & 0xF0, MB_ICONERROR);
    }
  }
}

// Cancel while the pictures are being fused: the dialog closes once the
// fusion has seen it, and neither a window nor a message follows.
TEST_F(BrowserJobs, CancellingTheHdrFusionOpensNothing) {
  const fs::path dir = cxtest::MakeScratchDir("hdrbig");
  const cv::Mat big = scenetest::TexturedPicture(2400, 1600, 7);
  for (int i = 1; i <= 3; ++i)
    Save(dir / (std::to_string(i) + ".bmp"), scenetest::ToDib(scenetest::Bracket(big, {0.5 + 0.75 * i})[0]).get());
  ASSERT_NE(Browse(dir), nullptr);
  const size_t before = Views();
  bool cancelled = false;
  main_->CallAfter([&] {
    // Loading reports 66 with the last of three pictures; the fusion follows.
    PumpUntil([&] {
      CProgressDlg* p = ShowingDialog<CProgressDlg>();
      return p && p->Bar()->GetValue() >= 66;
    }, 120s);
    CProgressDlg* progress = ShowingDialog<CProgressDlg>();
    if (!progress || progress->Closing()) return;
    cancelled = true;
    wxCommandEvent click(wxEVT_BUTTON, wxID_CANCEL);
    click.SetEventObject(progress->FindWindow(wxID_CANCEL));
    progress->GetEventHandler()->ProcessEvent(click);
  });
  Command(ID_BROWSE_HDR);
  EXPECT_TRUE(cancelled) << "the fusion ended before Cancel could be pressed";
  for (int i = 0; i < 20; ++i) PumpEvents();
  EXPECT_EQ(ShowingDialog<CProgressDlg>(), nullptr);
  EXPECT_EQ(Views(), before);
  EXPECT_TRUE(boxes_->Calls().empty());
}

// A job whose thread cannot be made says so at once: HDR as well as Stitch.
TEST_F(BrowserJobs, AJobWhoseThreadCannotStartSaysSo) {
  // A context whose thread already exists cannot get a second one.
  auto* hdr = new HdrFileContext(std::vector<std::string>{"a.png", "b.png"});
  hdr->AddRef();
  ASSERT_TRUE(StartBatchHdrJob(hdr, 0, [](WindowHandle, UINT, uintptr_t, intptr_t) { return false; }));
  RunBatchHdrWithProgress(main_, hdr);
  auto* stitch = new StitchFileContext(StitchOptions(), std::vector<std::string>{"a.png", "b.png"});
  stitch->AddRef();
  ASSERT_TRUE(StartBatchStitchJob(stitch, 0, [](WindowHandle, UINT, uintptr_t, intptr_t) { return false; }));
  RunBatchStitchWithProgress(main_, stitch);
  ASSERT_EQ(boxes_->Calls().size(), 2u);
  EXPECT_EQ(boxes_->Calls()[0].text, lirrak_string("ids_corvalux_hdr_fail"));
  EXPECT_EQ(boxes_->Calls()[1].text, lirrak_string("ids_corvalux_stitch_fail"));
  EXPECT_EQ(boxes_->Calls()[0].style & 0xF0, MB_ICONERROR);
  EXPECT_EQ(ShowingDialog<CProgressDlg>(), nullptr);
  for (ProcessContextBase* job : std::initializer_list<ProcessContextBase*>{hdr, stitch}) {
    job->AbandonWorker();
    EXPECT_TRUE(job->WaitWorker(10000));
    job->Release();
  }
}

// EDF takes the browser's list as it was when the user chose EDF: the
// folder changing while the wizard is open leaves the job its files.
TEST_F(BrowserJobs, EdfKeepsTheListOfItsCommand) {
  StartEdfEngine();
  const fs::path dir = cxtest::MakeScratchDir("focus");
  const edftest::Image truth = edftest::MakeTruth(64, 48, 31);
  const std::vector<edftest::Image> series = edftest::MakeFocusSeries(truth, 3, 1.2);
  for (size_t i = 0; i < series.size(); ++i) {
    PackedDib* dib = CreateDib(series[i].width, series[i].height, 24);
    std::memcpy(DibBits(dib), series[i].rows.data(), series[i].rows.size());
    Save(dir / ("focus" + std::to_string(i) + ".bmp"), dib);
    std::free(dib);
  }
  const fs::path empty = cxtest::MakeScratchDir("empty");
  ASSERT_NE(Browse(dir), nullptr);
  const size_t before = Views();
  edfui::ModalDriver driver([&](wxDialog* d) {
    auto* s = dynamic_cast<CEdfPropertySheet*>(d);
    if (!s) return;
    // The user looks at another folder meanwhile.
    EXPECT_TRUE(pane_->SelectFolder(empty.string()));
    EXPECT_TRUE(PumpUntil([&] { return Context().Folder() == empty.string() + "/"; }, 30s));
    edfui::Next(d);
    edfui::Next(d);
    edfui::Next(d);
  });
  Command(ID_BROWSE_EDF);
  EXPECT_EQ(driver.opened, 2) << "the wizard, then the progress dialog";
  EXPECT_TRUE(PumpUntil([&] { return Views() == before + 1; }, 60s));
  EXPECT_TRUE(boxes_->Calls().empty());
  if (Views() == before + 1) {
    EXPECT_EQ(LastView()->image->biWidth, 64);
  }
  StopEdfEngine();
}

namespace {

// What EDF does when the user chooses it from the Process menu, its tool or
// its key: the state the menu and the tool show, then what the command
// brought up once given to the main window.
struct EdfOutcome {
  bool menu = false;
  bool tool = false;  // false too where the edition's toolbar has no EDF
  int dialogs = 0;
  std::vector<std::string> boxes;
};

}  // namespace

class BrowserJobsEdition : public BrowserJobs, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    BrowserJobs::SetUp();
    if (!GetParam() || HasFatalFailure()) return;
    // The astronomy edition's main window, with its own menus and toolbar.
    main_->Destroy();
    PumpEvents();
    CScopeView::SetAstronomyEdition(true);
    main_ = new CMainFrame;
    MainFrameSettings s;
    s.appName = "Corvalux";
    s.companyName = "Testco";
    s.registryKey = "BrowserJobsAstronomy" + std::to_string(profileCounter++) + "\\Corvalux";
    s.profileName = "Corvalux";
    s.astronomy = true;
    ASSERT_TRUE(main_->LoadFrame(129, s));
    main_->SetSize(1100, 760);
    main_->Show();
    PumpEvents();
    pane_ = CFoldersPane::Instance();
    ASSERT_NE(pane_, nullptr);
  }
  void TearDown() override {
    BrowserJobs::TearDown();
    CScopeView::SetAstronomyEdition(false);
  }

  EdfOutcome TryEdf() {
    EdfOutcome out;
    out.menu = Enabled(31078);
    // The toolbar takes its states when the program is idle.
    PumpEvents();
    wxTheApp->ProcessIdle();
    const int id = CommandToWxId(31078);
    if (main_->ToolBar()->FindTool(id)) out.tool = main_->ToolBar()->GetToolEnabled(id);
    edfui::ModalDriver driver([](wxDialog* d) { d->EndModal(wxID_CANCEL); });
    const size_t before = boxes_->Calls().size();
    wxCommandEvent e(wxEVT_MENU, id);
    e.SetEventObject(main_);
    main_->GetEventHandler()->ProcessEvent(e);
    PumpEvents();
    out.dialogs = driver.opened;
    for (size_t i = before; i < boxes_->Calls().size(); ++i) out.boxes.push_back(boxes_->Calls()[i].text);
    return out;
  }
};

// With nothing to fuse, EDF is offered nowhere: not with nothing open, not
// over an empty or one-picture folder, not with one picture of several
// selected, not with the folder tree in front, not with one picture open.
// Reached all the same (a key or a click before the window caught up), it
// says what it needs and opens nothing. With two pictures to take it opens
// its wizard, in both editions.
TEST_P(BrowserJobsEdition, EdfWithNothingToFuseIsNotOfferedAndSaysWhatItNeeds) {
  const fs::path three = cxtest::MakeScratchDir("edfthree");
  const fs::path one = cxtest::MakeScratchDir("edfone");
  const fs::path empty = cxtest::MakeScratchDir("edfempty");
  for (const fs::path& file : {three / "a.bmp", three / "b.bmp", three / "c.bmp", one / "only.bmp"}) {
    PackedDib* dib = CreateDib(64, 48, 24);
    Save(file, dib);
    std::free(dib);
  }
  const std::string needFiles = lirrak_string("ids_edf_needfiles");
  const std::string needImages = lirrak_string("ids_edf_needimages");
  const auto nothingToFuse = [&](const char* route, const std::string& told) {
    SCOPED_TRACE(route);
    const EdfOutcome out = TryEdf();
    EXPECT_FALSE(out.menu) << "the menu offers EDF";
    EXPECT_FALSE(out.tool) << "the toolbar offers EDF";
    EXPECT_EQ(out.dialogs, 0);
    if (told.empty()) {
      EXPECT_TRUE(out.boxes.empty());
    } else {
      ASSERT_EQ(out.boxes.size(), 1u) << "the command says nothing";
      EXPECT_EQ(out.boxes[0], told);
    }
  };
  const auto wizard = [&](const char* route) {
    SCOPED_TRACE(route);
    const EdfOutcome out = TryEdf();
    EXPECT_TRUE(out.menu);
    EXPECT_EQ(out.dialogs, 1) << "the wizard";
    EXPECT_TRUE(out.boxes.empty());
  };

  // Nothing open: no window takes the command.
  nothingToFuse("nothing open", "");
  ASSERT_NE(Browse(empty), nullptr);
  nothingToFuse("browser on an empty folder", needFiles);
  ASSERT_NE(Browse(one), nullptr);
  nothingToFuse("browser on one picture, none selected", needFiles);
  Select({"only.bmp"});
  nothingToFuse("browser on one picture, selected", needFiles);
  ASSERT_NE(Browse(three), nullptr);
  Select({"b.bmp"});
  nothingToFuse("browser on three pictures, one selected", needFiles);
  pane_->SetFocus();
  PumpEvents();
  nothingToFuse("folder tree in front, one of three selected", needFiles);
  Select({});
  wizard("browser on three pictures, none selected");
  ASSERT_EQ(OpenPathInNewFrame(main_, (three / "a.bmp").string()), 1);
  PumpEvents();
  nothingToFuse("one picture open", needImages);
  ASSERT_EQ(OpenPathInNewFrame(main_, (three / "b.bmp").string()), 1);
  PumpEvents();
  wizard("two pictures open");
}

INSTANTIATE_TEST_SUITE_P(Editions, BrowserJobsEdition, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Astronomy" : "Microscopy");
                         });
