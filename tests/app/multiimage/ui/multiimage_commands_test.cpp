// HDR, Image Stacking and the stitching jobs, tried through the main frame
// with real image windows as a user would: the picker's refusals, the
// results in new windows, the failures told once, a cancel that stays
// silent.
#include "app/multiimage/ui/multiimage_commands.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/listbox.h>
#include <wx/modalhook.h>
#include <wx/testing.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "app/multiimage/ui/hdr_dialog.h"
#include "app/multiimage/ui/stacking_dialog.h"
#include "app/multiimage/ui/stitch_wizard.h"
#include "app/resources/menus/frame_menus.h"
#include "app/services/sdk_libraries.h"
#include "app/services/undo_history.h"
#include "app/shell/ui/main_frame.h"
#include "app/controls/frame_hooks.h"
#include "app/shell/ui/scope_app.h"
#include "app/view/ui/image_windows.h"
#include "app/view/ui/save_prompt_dialogs.h"
#include "app/view/ui/scope_frame.h"
#include "app/view/ui/scope_view.h"
#include "app/view/ui/test_main_frame.h"
#include "platform/lirrak/lirrak.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window_message.h"
#include "support/file_dialog_expect.h"
#include "support/gui_support.h"
#include "support/test_env.h"
#include "tests/app/multiimage/panorama_scene.h"
#include "tests/app/multiimage/ui/wizard_overlaps.h"

namespace fs = std::filesystem;

namespace {

using cxtest::PumpEvents;
using cxtest::PumpUntil;

// Numbers the profile name of each test's main frame (MultiImage0, MultiImage1 and so on), so that
// no two frames in one run load under the same name.
std::atomic<int> profileCounter{0};

// Stands in for the user at a modal dialog under wxTEST_DIALOG. The function gets the constructed
// dialog and its return value becomes the result of ShowModal. The modal loop is never entered, so
// returning wxID_OK does not run the dialog's own OK handler; whatever the caller reads afterwards
// must have been set by the function.
template <class D>
class Answer : public wxExpectModalBase<D, Answer<D>> {
 public:
  explicit Answer(std::function<int(D&)> act) : act_(std::move(act)) {}

 protected:
  int OnInvoked(D* dialog) const override { return act_(*dialog); }

 private:
  std::function<int(D&)> act_;
};

// Sends the button event straight to the dialog's handler, so it works without a modal loop and
// also when the button is disabled. A test that cares about the enabled state has to check it
// separately, as the HDR test does with okEnabled.
void Click(wxWindow* dialog, int id) {
  wxCommandEvent e(wxEVT_BUTTON, id);
  e.SetEventObject(dialog->FindWindow(id));
  dialog->GetEventHandler()->ProcessEvent(e);
}

// The dialog of class D that is showing now, or null.
template <class D>
D* ShowingDialog() {
  for (wxWindow* w : wxTopLevelWindows)
    if (auto* d = dynamic_cast<D*>(w); d && d->IsShown()) return d;
  return nullptr;
}

// Gives each test a main frame, a scratch folder and a recorder for message boxes. The views, the
// undo history and the save question are program-wide, so SetUp and TearDown put them in a known
// state around every test.
class MultiImageCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // The static initialiser runs once per process, since the command registration and the library
    // table outlive a single test.
    static const bool installed = [] {
      InstallMultiImageCommands();
      // The program binds the network-camera library at start-up; here it
      // is linked in.
      auto& entries = TheSdkLibraries().jorvane.entries;
      // The slot index is the contract: callers fetch a function by its position, so each address
      // must stay at its number. Slots not listed here keep what they had.
      entries[0] = reinterpret_cast<void*>(&Jorvane_Open);
      entries[2] = reinterpret_cast<void*>(&Jorvane_StartPushMode);
      entries[3] = reinterpret_cast<void*>(&Jorvane_Stop);
      entries[5] = reinterpret_cast<void*>(&Jorvane_get_Duration);
      entries[19] = reinterpret_cast<void*>(&Jorvane_get_Pos);
      return true;
    }();
    (void)installed;
    CScopeView::SetAstronomyEdition(false);
    // An undo history that already exists is left alone; ownHistory_ makes TearDown destroy only
    // the one created here.
    if (!undo::TheUndoHistory()) {
      undo::CreateUndoHistory();
      ownHistory_ = true;
    }
    test_ = wxApp::GetInstance();
    app_ = new CScopeApp;
    // Constructing a wxApp makes it the current instance, so the test program's own app is put
    // back at once; the event loop belongs to that one.
    wxApp::SetInstance(test_);
    InstallImageWindows();
    main_ = new CMainFrame;
    // When this fails, the test body is skipped but TearDown still runs, so the members it touches
    // must cope with a half-finished SetUp.
    ASSERT_TRUE(cxtest::LoadTestMainFrame(main_, "MultiImage" + std::to_string(profileCounter++)));
    dir_ = cxtest::MakeScratchDir("multiimage");
    // With an empty list of prepared answers, every message box gets IDOK, and its text and style
    // are kept for the checks.
    boxes_ = std::make_unique<MessageBoxTestHook>(std::vector<int>{}, IDOK);
  }
  void TearDown() override {
    boxes_.reset();
    // Views left open by a test may want to ask about saving while the frame closes; a fixed
    // answer keeps the teardown from waiting for a user.
    CScopeFrame::SetSaveQuestion([](CScopeView&) { return 1; });
    if (main_) main_->Destroy();
    // wxWidgets deletes a destroyed top-level window only when events are processed. This must
    // happen while the save answer above is still set and before app_ is deleted.
    PumpEvents();
    CScopeFrame::SetSaveQuestion(nullptr);
    delete app_;
    // The destructor of wxApp clears the current instance, so the test program's app has to be set
    // again for the tests that follow.
    wxApp::SetInstance(test_);
    if (ownHistory_) undo::DestroyUndoHistory();
  }

  // Takes over the image and frees it with std::free as soon as the window has its copy. Callers
  // must pass memory they own and must not use it afterwards.
  CScopeView* Open(PackedDib* image) {
    CScopeView* view = OpenDibCopyInNewWindow(image);
    std::free(image);
    PumpEvents();
    return view;
  }
  // The resolution is in pixels per metre: 3780 is about 96 dots per inch (3780 × 0.0254 = 96.01).
  // The default 0 means none is stated.
  CScopeView* Open(const cv::Mat& m, int32_t resolution = 0) {
    scenetest::DibPtr dib = scenetest::ToDib(m);
    dib->biXPelsPerMeter = dib->biYPelsPerMeter = resolution;
    return Open(dib.release());
  }
  size_t Views() const { return CScopeView::OpenViews().Views().size(); }
  // Needs at least one open view, because back() on an empty list is undefined. The tests first
  // assert that the count has grown and only then look at the newest view.
  CScopeView* LastView() const { return CScopeView::OpenViews().Views().back(); }

  // Menu states are refreshed by update events, so these are run before reading. A missing menu
  // bar or item counts as disabled.
  bool Enabled(int id) {
    main_->UpdateWindowUI(wxUPDATE_UI_RECURSE);
    wxMenuBar* bar = main_->GetMenuBar();
    return bar && bar->FindItem(CommandToWxId(id)) && bar->IsEnabled(CommandToWxId(id));
  }
  // The event is handled before ProcessEvent returns, including any modal dialog the command
  // opens, so a test must arrange its answer beforehand. The assertion leaves only this function,
  // not the calling test.
  void Command(int id) {
    ASSERT_TRUE(Enabled(id)) << "menu item " << id;
    wxCommandEvent e(wxEVT_MENU, CommandToWxId(id));
    e.SetEventObject(main_);
    main_->GetEventHandler()->ProcessEvent(e);
    PumpEvents();
  }

  // Writes the same picture into every frame, at 25 frames a second. The writer's destructor
  // completes the file on return, so callers can open, measure or cut it at once.
  fs::path Video(const std::string& name, int frames, int width = 160, int height = 120) {
    const fs::path path = dir_ / name;
    cv::VideoWriter writer(path.string(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 25, cv::Size(width, height));
    const cv::Mat picture = scenetest::TexturedPicture(width, height, 3);
    for (int i = 0; i < frames; ++i) writer.write(picture);
    return path;
  }

  wxAppConsole* test_ = nullptr;
  CScopeApp* app_ = nullptr;
  CMainFrame* main_ = nullptr;
  fs::path dir_;
  std::unique_ptr<MessageBoxTestHook> boxes_;
  bool ownHistory_ = false;
};

}  // namespace

TEST_F(MultiImageCommands, HdrRefusesTheImageOfAnotherSizeAndFusesTheRestWithResolutionZero) {
  const cv::Mat a = scenetest::TexturedPicture(96, 64, 1), b = scenetest::TexturedPicture(64, 96, 2);
  cv::Mat dark, bright;
  // The depth -1 keeps 8 bits, so results saturate: a value of 200 becomes 100 here and 255 in the
  // bright copy (360 clipped). The two then differ as exposures of one scene do.
  a.convertTo(dark, -1, 0.5);
  a.convertTo(bright, -1, 1.8);
  EXPECT_FALSE(Enabled(ID_HDR));
  Open(dark, 3780);
  EXPECT_FALSE(Enabled(ID_HDR));  // one image is no series
  Open(bright, 3780);
  Open(b, 3780);
  Open(a, 3780);
  const std::vector<HdrPickEntry> offered = OpenImageCandidates();
  ASSERT_EQ(4u, offered.size());
  const size_t before = Views();
  size_t chosen = 0;
  bool okEnabled = false;
  wxTEST_DIALOG(Command(ID_HDR), Answer<CHdrDlg>([&](CHdrDlg& d) {
                  auto* available = static_cast<wxListBox*>(d.FindWindow(kHdrAvailableList));
                  // The images were opened as dark, bright, b, a. The first two are 96 × 64 and
                  // are taken; b is 64 × 96 and ends the adding with a message, so a stays out
                  // although its size would fit.
                  for (unsigned i = 0; i < 4; ++i) available->SetSelection(int(i));
                  Click(&d, kHdrAdd);
                  chosen = d.Model().Selected().size();
                  okEnabled = d.FindWindow(wxID_OK)->IsEnabled();
                  return wxID_OK;
                }));
  EXPECT_EQ(2u, chosen);  // the fourth is not looked at
  EXPECT_TRUE(okEnabled);
  ASSERT_EQ(1u, boxes_->Calls().size());
  EXPECT_NE(std::string::npos, boxes_->Calls()[0].text.find(offered[2].name)) << boxes_->Calls()[0].text;
  // The mask 0xF0 leaves only the icon part of the style, so the buttons do not matter to the
  // comparison.
  EXPECT_EQ(MB_ICONINFORMATION, boxes_->Calls()[0].style & 0xF0);
  ASSERT_EQ(before + 1, Views());
  const PackedDib* fused = LastView()->image;
  EXPECT_EQ(24, fused->biBitCount);
  EXPECT_EQ(96, fused->biWidth);
  // All sources carried 3780, so the zero shows that the fused image does not inherit their
  // resolution.
  EXPECT_EQ(0, fused->biXPelsPerMeter);
  EXPECT_EQ(0, fused->biYPelsPerMeter);
  cxtest::SaveScreenshot(main_, "hdr_result");
}

TEST_F(MultiImageCommands, HdrOfAGreySeriesGivesEqualChannels) {
  cv::Mat grey;
  cv::cvtColor(scenetest::TexturedPicture(80, 60, 5), grey, cv::COLOR_BGR2GRAY);
  for (double g : {0.4, 1.0, 2.0}) {
    cv::Mat m;
    grey.convertTo(m, -1, g);
    Open(scenetest::ToGreyDib(m).release());
  }
  const size_t before = Views();
  wxTEST_DIALOG(Command(ID_HDR), Answer<CHdrDlg>([&](CHdrDlg& d) {
                  Click(&d, kHdrAddAll);
                  return wxID_OK;
                }));
  EXPECT_TRUE(boxes_->Calls().empty());
  ASSERT_EQ(before + 1, Views());
  const cv::Mat fused = scenetest::FromDib(LastView()->image);
  std::vector<cv::Mat> ch;
  cv::split(fused, ch);
  // NORM_INF is the largest single difference, so 0 means that the channels agree in every pixel,
  // not just on average.
  EXPECT_EQ(0, cv::norm(ch[0], ch[1], cv::NORM_INF));
  EXPECT_EQ(0, cv::norm(ch[1], ch[2], cv::NORM_INF));
}

TEST_F(MultiImageCommands, HdrIsNotOfferedForDeepImages) {
  Open(CreateDib(40, 30, 24));
  Open(CreateDib(40, 30, 32));
  EXPECT_FALSE(Enabled(ID_HDR));
  // Only the 24-bit image is a candidate; the 32-bit one is left out, and a single candidate is
  // too few to enable the command.
  EXPECT_EQ(1u, OpenImageCandidates().size());
}

TEST_F(MultiImageCommands, StackingOpensTheMeanOfAVideo) {
  const fs::path video = Video("clip.avi", 6);
  // The command is enabled although this test has opened no image, because its input is a file.
  ASSERT_TRUE(Enabled(ID_IMAGE_STACKING));
  const size_t before = Views();
  // The command asks for a video file first; Cancel there does nothing.
  wxString wildcard;
  wxTEST_DIALOG(Command(ID_IMAGE_STACKING), Answer<wxFileDialog>([&](wxFileDialog& d) {
                  wildcard = d.GetWildcard();
                  cxtest::LetFileChooserSettle();
                  return wxID_CANCEL;
                }));
  EXPECT_EQ(before, Views());
  EXPECT_NE(wxNOT_FOUND, wildcard.Find("*.rmvb;*.h264;*.h265|")) << wildcard;
  // The cancelled chooser yields no path, so the stacking itself is started directly with the
  // file.
  StackVideoFile(main_, video.string());
  PumpEvents();
  EXPECT_TRUE(boxes_->Calls().empty());
  ASSERT_EQ(before + 1, Views());
  EXPECT_EQ(160, LastView()->image->biWidth);
  EXPECT_EQ(120, LastView()->image->biHeight);
  EXPECT_EQ(0, LastView()->image->biXPelsPerMeter);
  cxtest::SaveScreenshot(main_, "stacking_result");
}

TEST_F(MultiImageCommands, StackingFailuresAreToldAndOpenNothing) {
  const fs::path single = Video("one.avi", 1);
  const fs::path text = dir_ / "notes.txt";
  std::ofstream(text) << "not a video\n";
  // A readable video with one frame fails in the stacking, while a file that is no video or does
  // not exist fails at the start. The names flag marks the cases whose message must also contain
  // the path.
  const struct {
    fs::path path;
    const char* key;
    bool names;
  } cases[] = {
      {single, "ids_corvalux_stacking_fail", false},
      {text, "ids_corvalux_videofile_startfail", true},
      {dir_ / "missing.avi", "ids_corvalux_videofile_startfail", true},
  };
  for (const auto& c : cases) {
    // A recorder of its own for each case starts the count at zero, so exactly one box per failure
    // can be checked.
    MessageBoxTestHook boxes({}, IDOK);
    const size_t before = Views();
    StackVideoFile(main_, c.path.string());
    PumpEvents();
    EXPECT_EQ(before, Views()) << c.path;
    ASSERT_EQ(1u, boxes.Calls().size()) << c.path;
    EXPECT_NE(std::string::npos, boxes.Calls()[0].text.find(lirrak_string(c.key))) << boxes.Calls()[0].text;
    if (c.names) {
      EXPECT_NE(std::string::npos, boxes.Calls()[0].text.find(c.path.string())) << boxes.Calls()[0].text;
    }
    EXPECT_EQ(MB_ICONWARNING, boxes.Calls()[0].style & 0xF0);
  }
}

// A video cut short (its file still announces all its frames) gives the
// stack of the frames that were there, and one warning names the video.
TEST_F(MultiImageCommands, StackingAVideoCutShortSaysSoAndStacksWhatWasThere) {
  const fs::path video = Video("cut.avi", 60);
  fs::resize_file(video, fs::file_size(video) / 2);
  const size_t before = Views();
  StackVideoFile(main_, video.string());
  PumpEvents();
  ASSERT_EQ(before + 1, Views());
  EXPECT_EQ(160, LastView()->image->biWidth);
  ASSERT_EQ(1u, boxes_->Calls().size());
  const std::string& text = boxes_->Calls()[0].text;
  EXPECT_NE(std::string::npos, text.find(video.string())) << text;
  std::string told = lirrak_format("ids_corvalux_stacking_cut");
  // In the shown message the file name stands in place of %s, so the whole template would not be
  // found; only the text after the placeholder is compared.
  told = told.substr(told.find("%s") + 2);
  EXPECT_NE(std::string::npos, text.find(told)) << text;
  EXPECT_EQ(MB_ICONWARNING, boxes_->Calls()[0].style & 0xF0);
}

TEST_F(MultiImageCommands, CancellingTheStackingOpensNothing) {
  const fs::path video = Video("long.avi", 400, 320, 240);
  CStackingDlg dialog(main_, video.string(), ProgramStackingVideoApi());
  // Queued before ShowModal, so it runs inside the modal loop. Waiting for the bar to move makes
  // the cancel arrive during the work and not before it.
  dialog.CallAfter([&] {
    PumpUntil([&] { return dialog.Bar()->GetValue() > 0; }, std::chrono::seconds(30));
    Click(&dialog, wxID_CANCEL);
  });
  EXPECT_EQ(wxID_CANCEL, dialog.ShowModal());
  EXPECT_TRUE(boxes_->Calls().empty());
  // Fewer than all 400 frames shows that the cancel interrupted the run and did not merely hide a
  // finished result.
  EXPECT_LT(dialog.FramesAdded(), 400);
}

namespace {

// Builds a stitching job from four tiles of one picture. Without overlap the stitcher has nothing
// to match, which gives the failure case. The caller holds one reference and must give it back
// with ReleaseJobContext after the run.
StitchImageVideoContext* TileJob(bool overlapping) {
  StitchOptions options;
  options.warpType = 0;
  auto* job = new StitchImageVideoContext(options);
  const cv::Mat picture = scenetest::TexturedPicture(900, 640, 19);
  const auto tiles = overlapping ? scenetest::CutTiles(picture, 2, 2, 0.35) : scenetest::DisjointTiles(picture, 2, 2);
  // release() ends the smart pointer's ownership, so from here the image belongs to the job.
  for (const auto& t : tiles) job->sources.push_back(scenetest::ToDib(t.pixels).release());
  job->AddRef();  // the command's
  return job;
}

}  // namespace

TEST_F(MultiImageCommands, AStitchJobShowsProgressThenOpensThePanorama) {
  const size_t before = Views();
  StitchImageVideoContext* job = TileJob(true);
  int highest = 0;
  // The watcher is queued first because the run shows its progress dialog before it returns. The
  // dialog is looked up anew on every poll, since it may close in between, and the highest value
  // seen is kept.
  main_->CallAfter([&] {
    PumpUntil([&] {
      if (auto* p = ShowingDialog<CProgressDlg>()) highest = std::max(highest, p->Bar()->GetValue());
      return highest >= 50;
    }, std::chrono::seconds(60));
    if (auto* p = ShowingDialog<CProgressDlg>()) cxtest::SaveScreenshot(p, "stitch_progress");
  });
  RunStitchJobWithProgress(main_, job, WM_STITCH_DONE_IMAGES);
  ReleaseJobContext(job);
  // The panorama opens from the done message, which may still be queued when the run returns, so
  // events are pumped until the view appears.
  ASSERT_TRUE(PumpUntil([&] { return Views() == before + 1; }, std::chrono::seconds(60)));
  EXPECT_GE(highest, 50);
  EXPECT_TRUE(boxes_->Calls().empty());
  // The tiles come from a picture 900 wide; warping and trimming move the edges a little, so any
  // width from 840 to 960 passes.
  EXPECT_NEAR(900, LastView()->image->biWidth, 60);
  cxtest::SaveScreenshot(main_, "stitch_panorama");
}

// As a user: four overlapping tiles open, Stitch, Add all, Finish: the
// progress, then the panorama in a new window.
TEST_F(MultiImageCommands, StitchOverOpenTilesWithAddAllAndFinishOpensThePanorama) {
  EXPECT_FALSE(Enabled(ID_STITCH));  // nothing to join yet
  const cv::Mat picture = scenetest::TexturedPicture(900, 640, 19);
  for (const auto& t : scenetest::CutTiles(picture, 2, 2, 0.35)) ASSERT_TRUE(Open(t.pixels));
  const size_t before = Views();
  bool finished = false;
  // Command does not return while the wizard is open, so the user's steps have to be queued before
  // it. If the wizard never appears, finished stays false and the test fails below.
  main_->CallAfter([&] {
    PumpUntil([&] { return ShowingDialog<CStitchPropertySheet>() != nullptr; }, std::chrono::seconds(30));
    CStitchPropertySheet* wizard = ShowingDialog<CStitchPropertySheet>();
    if (!wizard) return;
    wizard->ImagePage()->OnAddAll();
    EXPECT_EQ(4u, wizard->ImagePage()->Selection().Selected().size());
    cxtest::SaveScreenshot(wizard, "stitch_wizard_images");
    // Each page keeps the wizard's buttons clear of its controls.
    for (int page = 1; page <= 3; ++page) {
      PumpEvents();
      for (const std::string& overlap : StitchButtonOverlaps(wizard)) ADD_FAILURE() << "page " << page << ": " << overlap;
      // Next is pressed on pages 1 and 2 only; the third page is checked for overlaps and then
      // left through Finish.
      if (page < 3) {
        wxCommandEvent next(wxEVT_BUTTON, wizard->NextButton()->GetId());
        next.SetEventObject(wizard->NextButton());
        wizard->NextButton()->GetEventHandler()->ProcessEvent(next);
      }
    }
    EXPECT_EQ(wizard->GetCurrentPage(), wizard->Option2Page());
    cxtest::SaveScreenshot(wizard, "stitch_wizard_images_last_page");
    wizard->Finish();
    finished = true;
  });
  Command(ID_STITCH);
  EXPECT_TRUE(finished);
  ASSERT_TRUE(PumpUntil([&] { return Views() == before + 1; }, std::chrono::seconds(120)));
  EXPECT_TRUE(boxes_->Calls().empty());
  EXPECT_GT(LastView()->image->biWidth, 700);
  cxtest::SaveScreenshot(main_, "stitch_command_panorama");
}

TEST_F(MultiImageCommands, TilesWithoutOverlapShowOneFailure) {
  const size_t before = Views();
  StitchImageVideoContext* job = TileJob(false);
  RunStitchJobWithProgress(main_, job, WM_STITCH_DONE_IMAGES);
  ReleaseJobContext(job);
  ASSERT_TRUE(PumpUntil([&] { return !boxes_->Calls().empty(); }, std::chrono::seconds(60)));
  // One more round of events gives a second message box the chance to appear before the count is
  // checked.
  PumpEvents();
  ASSERT_EQ(1u, boxes_->Calls().size());
  EXPECT_EQ(lirrak_string("ids_corvalux_stitch_fail"), boxes_->Calls()[0].text);
  EXPECT_EQ(MB_ICONERROR, boxes_->Calls()[0].style & 0xF0);
  EXPECT_EQ(before, Views());
}

TEST_F(MultiImageCommands, CancelMidRunShowsNoWindowAndNoMessage) {
  const size_t before = Views();
  StitchImageVideoContext* job = TileJob(true);
  main_->CallAfter([&] {
    PumpUntil([&] {
      auto* p = ShowingDialog<CProgressDlg>();
      return p && p->Bar()->GetValue() >= 3;
    }, std::chrono::seconds(60));
    if (auto* p = ShowingDialog<CProgressDlg>()) Click(p, wxID_CANCEL);
  });
  RunStitchJobWithProgress(main_, job, WM_STITCH_DONE_VIDEO);
  // Read before the release, because the job may be gone once this reference is given back.
  EXPECT_EQ(1, job->userCancel.load());
  ReleaseJobContext(job);
  // The absence of a window cannot be waited for, so a fixed number of rounds lets any late done
  // message arrive before the checks.
  for (int i = 0; i < 20; ++i) PumpEvents();
  EXPECT_EQ(before, Views());
  EXPECT_TRUE(boxes_->Calls().empty());
}

namespace {

std::atomic<int> gJobsDeleted{0};
// The destructor is protected, so a test cannot delete the job itself; the counter rises only when
// the last reference is dropped. It is shared by the tests, each of which sets it to zero first.
class CountedJob : public StitchImageVideoContext {
 public:
  CountedJob() : StitchImageVideoContext(StitchOptions()) {}

 protected:
  ~CountedJob() override { ++gJobsDeleted; }
};

}  // namespace

TEST_F(MultiImageCommands, APanoramaWithoutAWindowIsFreedAndTheJobReleased) {
  // The image windows refuse to open: the done handler still frees the
  // panorama (a leak otherwise, which the address sanitizer reports) and
  // drops the job's reference.
  ImageWindowRoad road;
  int offered = 0;
  road.openDib = [&](const void*) -> void* {
    ++offered;
    return nullptr;
  };
  SetImageWindowRoad(std::move(road));
  gJobsDeleted = 0;
  auto* job = new CountedJob;
  job->AddRef();
  job->result = CreateDib(32, 16, 24);
  // Sending runs the handler before the call returns, unlike posting, so the counts can be checked
  // at once.
  SendWindowMessage(main_, WM_STITCH_DONE_IMAGES, reinterpret_cast<uintptr_t>(job), reinterpret_cast<intptr_t>(job));
  EXPECT_EQ(1, offered);
  EXPECT_EQ(1, gJobsDeleted);
  EXPECT_TRUE(boxes_->Calls().empty());
  // The refusing function refers to the local variable offered, so the real windows must be
  // installed again before this test ends.
  InstallImageWindows();
}

TEST_F(MultiImageCommands, ADoneMessageThatFindsNoWindowReleasesTheJob) {
  gJobsDeleted = 0;
  auto* other = new wxFrame(nullptr, wxID_ANY, "gone");
  const WindowHandle gone = GetWindowHandle(other);
  auto* job = new CountedJob;
  job->AddRef();
  job->result = CreateDib(8, 8, 24);
  // Queued while the window lived; it is destroyed before the queue runs.
  ASSERT_TRUE(PostWindowMessage(gone, WM_STITCH_DONE_VIDEO, reinterpret_cast<uintptr_t>(job),
                                reinterpret_cast<intptr_t>(job), &ReleaseUndeliveredStitchJob));
  // Destroy does not delete the frame at once, and the message is still queued. The release
  // function given with the post then has to drop the reference that no handler will take, which
  // the wait below checks through the counter.
  other->Destroy();
  ASSERT_TRUE(PumpUntil([] { return gJobsDeleted == 1; }));
}
