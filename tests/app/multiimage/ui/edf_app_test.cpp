// EDF in the program under Xvfb, tried as a new user would: five focus
// images open, EDF over them through the wizard and the progress dialog
// into a new window equal to the engine's own answer; a simulated camera's
// live window grabs three frames, refuses one of another size and fuses
// them into a window that keeps the magnification's calibration; Cancel
// during the job opens no window; browser files that fail are told with
// their names. Screenshots of the pages and results go to the artefacts.
#include <gtest/gtest.h>
#include <wx/aui/auibook.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "app/multiimage/engine/edf_engine.h"
#include "app/multiimage/ui/edf_commands.h"
#include "app/multiimage/ui/edf_progress_dialog.h"
#include "app/services/app_lists.h"
#include "app/shell/ui/main_frame_live.h"
#include "app/shell/ui/scope_app.h"
#include "app/services/capture_naming.h"
#include "app/view/ui/image_windows.h"
#include "app/view/ui/live_frame.h"
#include "app/view/ui/scope_frame.h"
#include "app/view/ui/view_edf_commands.h"
#include "platform/lirrak/lirrak.h"
#include "platform/pixstore/pixstore.h"
#include "platform/ui/message_box.h"
#include "support/gui_support.h"
#include "support/test_env.h"
#include "tests/app/multiimage/focus_series.h"
#include "tests/app/multiimage/ui/edf_ui_support.h"
#include "tests/app/view/ui/live_test_frame.h"

namespace fs = std::filesystem;
using namespace edfui;
using namespace std::chrono_literals;
using cxtest::PumpEvents;
using cxtest::PumpUntil;

namespace {

// Numbers the main frames of one run, so each fixture loads its frame under a name of its own:
// EdfAppTest0, EdfAppTest1 and so on.
std::atomic<int> keyCounter{0};

// A screenshot once the window has drawn what just changed.
// GTK draws on its frame clock, so the events run for a few frames first.
void SaveScreenshot(wxWindow* window, const std::string& name) {
  window->Refresh();
  const auto until = std::chrono::steady_clock::now() + 250ms;
  // The condition looks at the clock alone, so events are handled for about 250 ms however little
  // there is to draw; the 1000 ms is just the outer limit.
  PumpUntil([&] { return std::chrono::steady_clock::now() > until; }, 1000ms);
  window->Update();
  cxtest::SaveScreenshot(window, name);
}

// Carries the end of one engine job from the report callback to the waiting test. `last` starts at
// 1, so a job that never reported its end can't pass for the success code 0.
struct Direct {
  std::mutex m;
  std::condition_variable cv;
  bool finished = false;
  int32_t last = 1;
};
void* DirectReport(void* data, uint32_t, uint32_t, void* context, int32_t code) {
  auto* d = static_cast<Direct*>(context);
  // Two kinds of report end the job: a negative code, or code 0 together with data. Others, such
  // as 0 without data or a positive code, are passed over and the wait goes on.
  if (code < 0 || (code == 0 && data)) {
    std::lock_guard<std::mutex> hold(d->m);
    d->finished = true;
    d->last = code;
    // Notified while the mutex is still held, so the waiter can't wake, return and destroy the
    // condition variable on its stack before this call is over.
    d->cv.notify_all();
  }
  return nullptr;
}

// The engine's answer for images in memory, posted as the dialog posts them.
std::vector<uint8_t> EngineResult(const std::vector<const PackedDib*>& images, int32_t param,
                                  const EdfOptions& options) {
  // The first image sets the size for the whole job, so the list must not be empty.
  const int32_t w = images[0]->biWidth, h = images[0]->biHeight;
  std::vector<const uint8_t*> rows;
  for (const PackedDib* image : images) rows.push_back(EdfInputRows(image, w, h));
  // The widening to 64 bits keeps stride times height from being worked out in 32 bits. A 160 x
  // 120 result takes 480 * 120 = 57600 bytes.
  std::vector<uint8_t> out(DibStride(w, 24) * uint64_t(h));
  Direct d;
  // A return of 0 means the job was taken, not that it is done. The rows, the output buffer and
  // `d` are locals handed over by address, so they have to stay in place until the end is
  // reported.
  EXPECT_EQ(PostEdfImageJob(rows.data(), rows.size(), w, h, param, options, out.data(), &d, &DirectReport), 0);
  std::unique_lock<std::mutex> hold(d.m);
  // The predicate covers a job that ends before the wait begins: `finished` is then already set
  // and no wake-up is missed.
  EXPECT_TRUE(d.cv.wait_for(hold, 120s, [&] { return d.finished; }));
  EXPECT_EQ(d.last, 0);
  return out;
}

// From the method page on: the first pyramid method, no alignment, Finish.
void FinishByPyramidWithoutAlignment(wxDialog* wizard, CEdfPropertySheet* sheet) {
  Choose(Control<wxChoice>(sheet->methodPage, IDC_EDF_METHOD), 0);
  Next(wizard);
  Next(wizard);
  Pick(Control<wxRadioButton>(sheet->alignPage, IDC_EDF_ALIGN_NONE));
  Next(wizard);  // Finish
}

// Gives each test its own main frame, engine and scratch folder. Opened and fused images are pages
// of the frame's notebook, so the tests detect a new window by the growth of the page count.
class EdfAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VEXOLAR_SIM", "6510", 1);
    StartEdfEngine();
    InstallImageWindows();
    InstallEdfCommands();
    InstallLiveWindows();
    // The hooks are global, so they are reset here and again in TearDown; what one test sets can't
    // reach the next.
    TheLiveHooks() = LiveHooks{};
    dir_ = cxtest::MakeScratchDir("edfapp");
    main_ = new CMainFrame;
    // If this fails, the test body is skipped but TearDown still runs, with `main_` already set.
    // The result written to `engineResult_` is checked by the live test alone.
    ASSERT_TRUE(
        cxtest::LoadLiveTestMainFrame(main_, "EdfAppTest" + std::to_string(keyCounter++), false, &engineResult_));
  }
  void TearDown() override {
    TheLiveHooks() = LiveHooks{};
    // The frame goes while the engine is still running; the engine is stopped last.
    cxtest::CloseLiveTestMainFrame(main_);
    SetImageWindowRoad({});
    StopEdfEngine();
  }

  size_t DocumentCount() const { return main_->GetNotebook()->GetPageCount(); }
  // The newest page is taken to be the last one. There must be at least one page, as the index is
  // the count less one; a page of another type gives null.
  CScopeFrame* LastDocument() const {
    return dynamic_cast<CScopeFrame*>(main_->GetNotebook()->GetPage(DocumentCount() - 1));
  }
  CScopeFrame* Live() const { return dynamic_cast<CScopeFrame*>(main_->liveFrame); }

  // Saves the series as files and opens each in its own window.
  void OpenSeries(const std::vector<edftest::Image>& series) {
    for (size_t i = 0; i < series.size(); ++i) {
      PackedDib* dib = CreateDib(series[i].width, series[i].height, 24);
      // Copied as one block, so the generated rows must already have the stride and row order of a
      // 24-bit DIB.
      std::memcpy(DibBits(dib), series[i].rows.data(), series[i].rows.size());
      ImageOptions o;
      std::memset(&o, 0, sizeof o);
      // The files are named focus0.bmp, focus1.bmp and so on in series order; the test of the
      // changed size expects its message to hold such a name.
      const std::string path = (dir_ / ("focus" + std::to_string(i) + ".bmp")).string();
      ASSERT_NE(Pixstore_Save(path.c_str(), dib, &o), 0);
      std::free(dib);
      ASSERT_EQ(OpenPathInNewFrame(main_, path), 1);
      PumpEvents();
      // Waits for the picture itself and not just the page, because the tests read `view.image`
      // straight afterwards. A failed assertion leaves this helper only, so a caller that depends
      // on the full number checks the page count.
      ASSERT_TRUE(PumpUntil([&] { return LastDocument() && LastDocument()->view.image; }));
    }
  }

  // The EDF command as the menu gives it to the active window.
  void RunEdfCommand(wxWindow* frame) {
    // The update event is sent first, as the menu would do before showing the item, and the
    // command runs only if the handler enabled it.
    wxUpdateUIEvent update(CommandToWxId(31078));
    update.SetEventObject(frame);
    frame->GetEventHandler()->ProcessEvent(update);
    ASSERT_TRUE(update.GetEnabled()) << "EDF is offered";
    wxCommandEvent run(wxEVT_MENU, CommandToWxId(31078));
    run.SetEventObject(frame);
    // Returns after the modal dialogs have been worked through, which is why the tests can check
    // `driver.opened` right after this helper.
    frame->GetEventHandler()->ProcessEvent(run);
  }

  CMainFrame* main_ = nullptr;
  // Starts at a value other than S_OK, so the check in the live test depends on the frame's
  // loading having written it.
  long engineResult_ = -1;
  fs::path dir_;
};

}  // namespace

// Goes through the wizard by hand, then gives the engine the same images, options and parameter
// directly and compares the pixels.
TEST_F(EdfAppTest, FiveOpenFocusImagesFuseIntoANewWindow) {
  const edftest::Image truth = edftest::MakeTruth(160, 120, 21);
  const std::vector<edftest::Image> series = edftest::MakeFocusSeries(truth, 5, 1.2);
  OpenSeries(series);
  ASSERT_EQ(DocumentCount(), 5u);
  std::vector<const PackedDib*> chosen;
  // Collected before the command runs, while just the five inputs are open. The pointers are
  // borrowed from the windows and read again at the end, so those pictures must not be replaced in
  // between.
  for (const EdfOpenImage& image : OpenEdfImages()) chosen.push_back(*image.image);
  ASSERT_EQ(chosen.size(), 5u);

  EdfOptions used;
  int32_t param = -1;
  // The driver calls this for each modal dialog in turn: the wizard first, then the progress
  // dialog, which is photographed and left to finish.
  ModalDriver driver([&](wxDialog* d) {
    if (auto* progress = dynamic_cast<CEDFProgessDlg*>(d)) {
      SaveScreenshot(progress, "edf_progress");
      return;
    }
    auto* s = dynamic_cast<CEdfPropertySheet*>(d);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->Current(), s->selectPage);
    SaveScreenshot(d, "edf_wizard_select_empty");
    Click(Control<wxButton>(s->selectPage, IDC_EDF_ADD_ALL));
    SaveScreenshot(d, "edf_wizard_select");
    Next(d);
    Choose(Control<wxChoice>(s->methodPage, IDC_EDF_METHOD), 0);
    SaveScreenshot(d, "edf_wizard_method");
    Next(d);
    SaveScreenshot(d, "edf_wizard_pyramid");
    Next(d);
    Pick(Control<wxRadioButton>(s->alignPage, IDC_EDF_ALIGN_ROTATE));
    SaveScreenshot(d, "edf_wizard_align");
    Next(d);  // Finish
    // Read after Finish, while the sheet still exists; once the lambda has returned the test has
    // no access to it.
    used = s->options;
    // The method sits in the low eight bits and the alignment above them. Rotation is 2 and the
    // first method 0, so the value is 2 * 256 + 0 = 512.
    param = (s->alignment << 8) | s->method;
  });
  RunEdfCommand(LastDocument());
  ASSERT_EQ(driver.opened, 2) << "the wizard, then the progress dialog";
  ASSERT_TRUE(PumpUntil([&] { return DocumentCount() == 6u; }, 10000ms));
  EXPECT_EQ(param, (2 << 8) | 0);
  CScopeFrame* result = LastDocument();
  ASSERT_TRUE(result && result->view.image);
  const PackedDib* fused = result->view.image;
  EXPECT_EQ(fused->biWidth, 160);
  EXPECT_EQ(fused->biHeight, 120);
  const std::vector<uint8_t> expected = EngineResult(chosen, param, used);
  // A row of 160 pixels fills 480 bytes without padding, so all 57600 bytes compared are picture
  // data.
  EXPECT_EQ(std::memcmp(DibBits(fused), expected.data(), expected.size()), 0) << "the engine's own answer";
  EXPECT_EQ(result->view.fromCapture, 0) << "opened files carry no calibration";
  PumpEvents();
  SaveScreenshot(main_, "edf_result_images");
}

// Opens the simulated camera, sets up a magnification and fuses captured frames, then checks that
// size and calibration reach the result.
TEST_F(EdfAppTest, LiveFramesFuseIntoAWindowWithTheMagnificationsCalibration) {
  ASSERT_EQ(engineResult_, S_OK);
  wxCommandEvent pick(wxEVT_MENU, kCameraListFirstCommand);
  main_->GetEventHandler()->ProcessEvent(pick);
  // Tested from the outside in, since frame, session and capture handle may each still be missing
  // while the events run.
  ASSERT_TRUE(PumpUntil([&] { return Live() && Live()->live && Live()->live->captureHandle; }, 5000ms));
  LiveSession* live = Live()->live.get();
  // Being able to capture isn't enough: the geometry must also have a width before binning and
  // calibration are read.
  ASSERT_TRUE(PumpUntil([&] { return live->CanCaptureImage() && TheLiveGeometry().Width() > 0; }, 8000ms));
  AppLists& lists = TheAppLists();
  ASSERT_TRUE(lists.AddMagnification(2.5e5, u"EDF 20x"));
  // The magnification just added is the last used slot, so its index is the count less one.
  lists.SetCurrentMagnification(UsedMagnificationCount(lists.Magnification()) - 1);
  int32_t binning[2];
  live->GetLiveBinning(binning);
  const double calibration =
      GetMagnificationScale(MagnificationSlots(lists.Magnification()), lists.CurrentMagnification(), binning[0],
                            binning[1]);
  // The result is compared after truncation to whole pixels per metre. Below 1 the expected value
  // would be 0, which a picture without calibration could match too.
  ASSERT_GE(calibration, 1.0);

  // The frames are cut to a drawn selection; the frame taken without it has
  // the whole picture's size and is refused.
  CScopeView& view = Live()->view;
  // Switches the shown flag and leaves the other flags alone. The rectangle runs from 8 to 136 and
  // from 6 to 102, which gives the 128 x 96 expected of the result.
  const auto select = [&](bool on) {
    if (on) {
      view.selectionRect[0] = 8;
      view.selectionRect[1] = 6;
      view.selectionRect[2] = 136;
      view.selectionRect[3] = 102;
      view.flags |= kViewSelectionShown;
    } else {
      view.flags &= ~kViewSelectionShown;
    }
  };
  MessageBoxTestHook boxes;
  const size_t before = DocumentCount();
  ModalDriver driver([&](wxDialog* d) {
    auto* s = dynamic_cast<CEdfPropertySheet*>(d);
    if (!s) return;  // the progress dialog runs by itself
    ASSERT_EQ(s->Current(), s->capturePage);
    auto* capture = Control<wxButton>(s->capturePage, IDC_EDF_CAPTURE);
    // Four captures: two with the selection, one without it that is refused with a message, and
    // one more with it. The last shows that a refusal doesn't stop the collection, so the count
    // ends at 3.
    select(true);
    Click(capture);
    Click(capture);
    select(false);
    Click(capture);
    select(true);
    Click(capture);
    EXPECT_EQ(Label(s->capturePage, IDC_EDF_CAPTURED), "3");
    SaveScreenshot(d, "edf_wizard_capture");
    Next(d);
    FinishByPyramidWithoutAlignment(d, s);
  });
  RunEdfCommand(Live());
  ASSERT_EQ(driver.opened, 2);
  ASSERT_EQ(boxes.Calls().size(), 1u) << "the frame of another size";
  EXPECT_EQ(boxes.Calls()[0].text, lirrak_string("ids_corvalux_imagesizemismatch"));
  ASSERT_TRUE(PumpUntil([&] { return DocumentCount() == before + 1; }, 10000ms));
  CScopeFrame* result = LastDocument();
  ASSERT_TRUE(result && result->view.image);
  const PackedDib* fused = result->view.image;
  EXPECT_EQ(fused->biWidth, 128);
  EXPECT_EQ(fused->biHeight, 96);
  EXPECT_EQ(fused->biXPelsPerMeter, static_cast<int32_t>(calibration));
  EXPECT_EQ(fused->biYPelsPerMeter, static_cast<int32_t>(calibration));
  EXPECT_EQ(result->view.fromCapture, 1) << "Save As knows the resolution";
  EXPECT_EQ(static_cast<int32_t>(result->view.resolution), static_cast<int32_t>(calibration));
  PumpEvents();
  SaveScreenshot(main_, "edf_result_live");
  select(false);
}

// Cancels once the job has visibly begun. The pictures are larger than in the other tests and the
// alignment is on, which gives the job more to do.
TEST_F(EdfAppTest, CancelDuringTheJobOpensNoWindow) {
  const edftest::Image truth = edftest::MakeTruth(480, 360, 22);
  OpenSeries(edftest::MakeFocusSeries(truth, 5, 1.0));
  const size_t before = DocumentCount();
  // Stays at -1 if the progress dialog never appears, and the check for a value above 0 then
  // fails.
  int seen = -1;
  ModalDriver driver([&](wxDialog* d) {
    if (auto* progress = dynamic_cast<CEDFProgessDlg*>(d)) {
      EXPECT_TRUE(PumpUntil([&] { return progress->Progress() > 0; }, 60000ms));
      // Noted before the click, so a value between 0 and 100 shows that Cancel met a job that was
      // still under way.
      seen = progress->Progress();
      Click(d->FindWindow(IDC_EDF_CANCEL));
      return;
    }
    auto* s = dynamic_cast<CEdfPropertySheet*>(d);
    Click(Control<wxButton>(s->selectPage, IDC_EDF_ADD_ALL));
    Next(d);
    Choose(Control<wxChoice>(s->methodPage, IDC_EDF_METHOD), 1);
    Next(d);
    Next(d);
    Pick(Control<wxRadioButton>(s->alignPage, IDC_EDF_ALIGN_ROTATE));
    Next(d);
  });
  RunEdfCommand(LastDocument());
  ASSERT_EQ(driver.opened, 2);
  // Lets events already waiting run, so that a window opened late would be counted below.
  for (int i = 0; i < 20; ++i) PumpEvents();
  EXPECT_GT(seen, 0);
  EXPECT_LT(seen, 100);
  EXPECT_EQ(DocumentCount(), before);
}

// A chosen picture whose window shows a picture of another size by the time
// the job starts makes no job: the progress dialog closes by itself, the
// main window names the picture, and no window opens.
TEST_F(EdfAppTest, AChosenPictureThatChangedItsSizeIsToldByName) {
  OpenSeries(edftest::MakeFocusSeries(edftest::MakeTruth(96, 72, 25), 3, 1.0));
  const size_t before = DocumentCount();
  // With three pages, 3 - 2 = 1 is the index of the middle picture, focus1.bmp.
  CScopeFrame* second = dynamic_cast<CScopeFrame*>(main_->GetNotebook()->GetPage(before - 2));
  ASSERT_TRUE(second && second->view.image);
  MessageBoxTestHook boxes;
  // Both start at the failing value, so the checks can't pass unless the progress dialog was
  // really seen.
  bool closedByItself = false, posted = true;
  ModalDriver driver([&](wxDialog* d) {
    if (auto* progress = dynamic_cast<CEDFProgessDlg*>(d)) {
      closedByItself = PumpUntil([&] { return !d->IsModal(); }, 20000ms);
      posted = progress->JobPosted();
      // Ends a dialog that stayed open, so the modal loop returns and the test can report the
      // failure instead of hanging.
      if (!closedByItself) Click(d->FindWindow(IDC_EDF_CANCEL));
      return;
    }
    auto* s = dynamic_cast<CEdfPropertySheet*>(d);
    ASSERT_NE(s, nullptr);
    Click(Control<wxButton>(s->selectPage, IDC_EDF_ADD_ALL));
    // Chosen at one size, shown at another by the time the job starts.
    const edftest::Image other = edftest::MakeTruth(104, 72, 26);
    PackedDib* resized = CreateDib(other.width, other.height, 24);
    std::memcpy(DibBits(resized), other.rows.data(), other.rows.size());
    // Done after Add All and before the wizard moves on, so the picture was chosen at 96 x 72 and
    // is 104 x 72 when the job is prepared.
    second->view.SetImage(resized, "", -1);
    Next(d);
    FinishByPyramidWithoutAlignment(d, s);
  });
  RunEdfCommand(LastDocument());
  ASSERT_EQ(driver.opened, 2);
  EXPECT_TRUE(closedByItself) << "the progress dialog sat at 0 % with no job";
  EXPECT_FALSE(posted);
  ASSERT_TRUE(PumpUntil([&] { return !boxes.Calls().empty(); }, 10000ms));
  EXPECT_EQ(boxes.Calls()[0].text, wxString::Format(wxString::FromUTF8(lirrak_format("ids_corvalux_imagesizenotsame")),
                                                    "focus1.bmp")
                                       .utf8_string());
  for (int i = 0; i < 10; ++i) PumpEvents();
  EXPECT_EQ(DocumentCount(), before);
}

// Runs EDF over three lists of files, each with one file that can't be used, and checks the first
// message shown for each.
TEST_F(EdfAppTest, BrowserFilesThatFailAreToldWithTheirNames) {
  const auto save = [&](const edftest::Image& im, const std::string& name, int bits) {
    PackedDib* dib = CreateDib(im.width, im.height, bits);
    // The generated rows are 24-bit. For 48 x 40 they take 144 * 40 = 5760 bytes, while an 8-bit
    // DIB holds 48 * 40 = 1920, so they are not copied into the grey one.
    if (bits == 24) std::memcpy(DibBits(dib), im.rows.data(), im.rows.size());
    ImageOptions o;
    std::memset(&o, 0, sizeof o);
    const std::string path = (dir_ / name).string();
    // An EXPECT, because the fatal assertions return without a value and can't be used in a lambda
    // that returns the path.
    EXPECT_NE(Pixstore_Save(path.c_str(), dib, &o), 0);
    std::free(dib);
    return path;
  };
  const edftest::Image a = edftest::MakeTruth(48, 40, 23);
  const std::string f0 = save(a, "f0.bmp", 24), f1 = save(a, "f1.bmp", 24);
  const std::string wide = save(edftest::MakeTruth(52, 40, 24), "wide.bmp", 24);
  const std::string grey = save(a, "grey.bmp", 8);
  const std::string missing = (dir_ / "gone.bmp").string();
  // Each bad file differs in one respect: one was never written, one is 52 wide instead of 48, and
  // one has the right size but 8 bits. The expected text for the last holds no file name.
  const struct {
    std::vector<std::string> files;
    std::string text;
  } cases[] = {
      {{f0, f1, missing}, std::string(lirrak_string("ids_corvalux_watermarkdlg_openfilefail")) + ": " + missing},
      {{f0, f1, wide}, wxString::Format(wxString::FromUTF8(lirrak_format("ids_corvalux_imagesizenotsame")),
                                        wxString::FromUTF8(wide)).utf8_string()},
      {{f0, grey, f1}, lirrak_string("ids_corvalux_watermarkdlg_24bit")},
  };
  for (const auto& c : cases) {
    // Made anew for each case, so the first recorded call belongs to this list and not to the one
    // before.
    MessageBoxTestHook boxes;
    std::vector<EdfBrowserEntry> list;
    for (const std::string& f : c.files) list.push_back({f, "", false});
    ModalDriver driver([&](wxDialog* d) {
      auto* s = dynamic_cast<CEdfPropertySheet*>(d);
      if (!s) return;
      ASSERT_EQ(s->Current(), s->methodPage) << "no source page for files";
      EXPECT_FALSE(BackEnabled(d));
      // Three steps from the method page through to Finish, with the settings left as the wizard
      // offers them.
      Next(d);
      Next(d);
      Next(d);
    });
    RunEdfOnBrowserFiles(main_, [&] { return list; });
    ASSERT_TRUE(PumpUntil([&] { return !boxes.Calls().empty(); }, 10000ms));
    EXPECT_EQ(boxes.Calls()[0].text, c.text);
  }
}
