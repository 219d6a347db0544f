/*
 * Exercises the TWAIN acquisition state machine twice: against a scripted manager, and through the
 * real main frame with SANE's test backend. In the first half a global script supplies the return
 * codes and queued answers, the fake entry point plays them back and logs the calls, and a
 * recording subclass collects images, errors and states. The second half sends menu and button
 * events to real windows and pumps the event loop until a scan has opened a document. The manager
 * loader and the SANE library name are process-wide, so they must be set before a CTwain or a
 * frame is created, and each teardown puts them back.
 */
#include "app/shell/ui/twain_mixin.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/listbox.h>
#include <wx/spinctrl.h>
#include <wx/testing.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "app/resources/menus/frame_menus.h"
#include "app/shell/ui/main_frame.h"
#include "app/controls/frame_hooks.h"
#include "app/shell/ui/scope_app.h"
#include "app/view/ui/image_windows.h"
#include "app/view/ui/scope_frame.h"
#include "platform/scan/scan_dialogs.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window_message.h"
#include "platform/win/dib.h"
#include "support/gui_support.h"
#include "support/test_env.h"

namespace {

using namespace scan;
using cxtest::PumpEvents;
using cxtest::PumpUntil;

// A scripted manager: each call is logged, and the answers come from the
// script below.
struct Script {
  // The four codes are plain members so that a test can pick one through a pointer to member and
  // make just that step fail. Selection is cancelled unless a test says otherwise.
  uint16_t openDsm = kRcSuccess;
  uint16_t openDs = kRcSuccess;
  uint16_t enableDs = kRcSuccess;
  uint16_t userSelect = kRcCancel;
  std::deque<uint16_t> eventMessages;   // what each notice says
  std::deque<uint16_t> transferResults;  // per native transfer
  std::deque<uint16_t> pendingAfter;     // the count after each end of transfer
  std::vector<std::string> log;
  // Numbers the successful transfers; cancelled and failed ones do not advance it.
  int imagesMade = 0;
};
// Global because the entry point is a bare function pointer with no context argument. It outlives
// a test, so whoever installs the fake assigns a fresh Script first.
Script script;

uint16_t FakeEntry(ScanIdentity*, ScanIdentity*, uint32_t group, uint16_t dat, uint16_t msg, void* data) {
  // Takes the next scripted answer, or the fallback once the queue is empty, so a test scripts
  // only the answers that differ from the defaults.
  const auto pop = [](std::deque<uint16_t>& q, uint16_t fallback) {
    if (q.empty()) return fallback;
    const uint16_t v = q.front();
    q.pop_front();
    return v;
  };
  // Image transfers are recognised by their group alone, before the switch looks at the data type.
  if (group == kGroupImage) {
    script.log.push_back("xfer");
    const uint16_t rc = pop(script.transferResults, kRcXferDone);
    if (rc == kRcXferDone) {
      PackedDib* dib = CreateDib(4, 3, 24);
      // The resolution field doubles as a serial number: the first image carries 1000, the second
      // 1001, so a test can tell which images arrived and in what order.
      dib->biXPelsPerMeter = 1000 + script.imagesMade++;
      *static_cast<ScanMemory*>(data) = ScanMemory{dib, static_cast<size_t>(DibBlockSize(dib))};
    }
    // For any result other than kRcXferDone the caller's memory record is left untouched and there
    // is no block to free.
    return rc;
  }
  switch (dat) {
    case kDatParent:
      script.log.push_back(msg == kMsgOpenDsm ? "opendsm" : "closedsm");
      return msg == kMsgOpenDsm ? script.openDsm : kRcSuccess;
    case kDatIdentity:
      script.log.push_back(msg == kMsgOpenDs ? "opends" : msg == kMsgCloseDs ? "closeds" : msg == kMsgUserSelect ? "select" : "identity");
      if (msg == kMsgOpenDs) return script.openDs;
      if (msg == kMsgUserSelect) return script.userSelect;
      return kRcSuccess;
    case kDatCapability:
      script.log.push_back("cap");
      return kRcSuccess;
    case kDatUserInterface:
      script.log.push_back(msg == kMsgEnableDs ? "enable" : "disable");
      return msg == kMsgEnableDs ? script.enableDs : kRcSuccess;
    case kDatEvent:
      // Events are not logged. With nothing queued the notice still counts as the source's own,
      // but carries kMsgNull.
      static_cast<ScanEvent*>(data)->message = pop(script.eventMessages, kMsgNull);
      return kRcDsEvent;
    case kDatPendingXfers:
      script.log.push_back(msg == kMsgEndXfer ? "endxfer" : "reset");
      // Only ending a transfer consumes a scripted count. A reset reports zero and leaves the
      // queue as it is.
      static_cast<ScanPendingXfers*>(data)->count = msg == kMsgEndXfer ? pop(script.pendingAfter, 0) : 0;
      return kRcSuccess;
    case kDatStatus:
      return kRcSuccess;
    default:
      return kRcFailure;
  }
}
ScanEntryProc LoadFake() { return &FakeEntry; }

// Turns the protected callbacks into lists that a test can compare after each step.
class RecordingTwain : public CTwain {
 public:
  std::vector<int> errors;
  std::vector<int> states;
  std::vector<int32_t> images;  // each image's resolution, set by the script

 protected:
  void OnTwainImage(ScanMemory image) override {
    // Ownership of the block comes with the callback, so the serial number has to be read before
    // the block is freed.
    images.push_back(static_cast<PackedDib*>(image.block)->biXPelsPerMeter);
    std::free(image.block);
  }
  void OnStateChanged(int state) override { states.push_back(state); }
  void OnTwainError(int stage) override { errors.push_back(stage); }
};

// Starts each test with a fresh script and the manager open. The numbers are TWAIN's own states: 1
// not loaded, 2 loaded, 3 manager open, 4 source open, 5 source enabled.
class TwainStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    script = Script{};
    CTwain::SetManagerLoader(&LoadFake);
    twain_ = std::make_unique<RecordingTwain>();
    ASSERT_TRUE(twain_->IsAvailable());
    ASSERT_TRUE(twain_->OpenDsm());
    ASSERT_EQ(3, twain_->TwainState());
    // Drops the calls made while opening the manager, so that a test's log begins with its own
    // first action.
    script.log.clear();
  }
  void TearDown() override {
    // The object goes first, while the fake is still installed, so that any closing calls it makes
    // still reach the fake.
    twain_.reset();
    CTwain::SetManagerLoader(nullptr);
  }
  // Delivers one notice. Its meaning comes from script.eventMessages and not from the arguments,
  // so the queue must be filled beforehand.
  bool Notice() { return twain_->FilterMessage(kTwainNoticeMessage, 0, 0); }

  std::unique_ptr<RecordingTwain> twain_;
};

TEST_F(TwainStateTest, ThreeImagesInOneAcquisitionThenTheUserClosesTheSource) {
  ASSERT_TRUE(twain_->Acquire());
  EXPECT_EQ(5, twain_->TwainState());
  EXPECT_EQ((std::vector<std::string>{"opends", "cap", "enable"}), script.log);
  script.eventMessages = {kMsgXferReady};
  // One ready notice drives the whole batch: after each transfer the count says 2, then 1, then 0,
  // which gives three transfers and ends the loop.
  script.pendingAfter = {2, 1, 0};
  EXPECT_TRUE(Notice());
  EXPECT_EQ((std::vector<int32_t>{1000, 1001, 1002}), twain_->images);
  // The source's interface stays open for more.
  EXPECT_EQ(5, twain_->TwainState());
  script.eventMessages = {kMsgCloseDsReq};
  EXPECT_TRUE(Notice());
  EXPECT_EQ(3, twain_->TwainState());
  EXPECT_EQ("closeds", script.log.back());
  EXPECT_TRUE(twain_->errors.empty());
}

TEST_F(TwainStateTest, CancelledAndFailedTransfersOpenNothingAndTheCountDecides) {
  ASSERT_TRUE(twain_->Acquire());
  script.eventMessages = {kMsgXferReady};
  script.transferResults = {kRcCancel, kRcXferDone, kRcFailure};
  script.pendingAfter = {2, 1, 0};
  EXPECT_TRUE(Notice());
  // The second transfer is the only one that succeeds, yet its number is 1000, because the
  // cancelled one before it made no image.
  EXPECT_EQ((std::vector<int32_t>{1000}), twain_->images);
  EXPECT_EQ(5, twain_->TwainState());
  // A failure with more announced must not ask for the same transfer
  // forever: the loop ends once the source reports none pending.
  script.eventMessages = {kMsgXferReady};
  script.transferResults = {kRcFailure, kRcFailure};
  script.pendingAfter = {1, 0};
  EXPECT_TRUE(Notice());
  EXPECT_EQ(1u, twain_->images.size());
  EXPECT_EQ(5, twain_->TwainState());
  // Outside an enabled source, nothing is offered to the manager.
  ASSERT_TRUE(twain_->DropToState(3));
  // Leaving state 5 makes calls of its own; they are cleared so that the empty log below speaks
  // for the notice alone.
  script.log.clear();
  EXPECT_FALSE(Notice());
  EXPECT_TRUE(script.log.empty());
}

// Each failing step must report exactly one stage and unwind to state 3, including the enable
// step, which fails when the source is already open.
TEST_F(TwainStateTest, FailedStepsReportTheirStageAndReturnToTheStartingState) {
  struct Case {
    uint16_t Script::*step;
    int stage;
  };
  const Case cases[] = {{&Script::openDs, kTwainErrorOpenSource}, {&Script::enableDs, kTwainErrorEnableSource}};
  for (const Case& c : cases) {
    script.*c.step = kRcFailure;
    twain_->errors.clear();
    EXPECT_FALSE(twain_->Acquire());
    EXPECT_EQ(std::vector<int>{c.stage}, twain_->errors);
    EXPECT_EQ(3, twain_->TwainState());
    // The step is repaired before the next case, otherwise opening the source would fail again and
    // enabling would never be reached.
    script.*c.step = kRcSuccess;
  }
  // Select, cancelled: nothing changes.
  twain_->errors.clear();
  EXPECT_FALSE(twain_->SelectSource());
  EXPECT_EQ(3, twain_->TwainState());
  script.userSelect = kRcSuccess;
  EXPECT_TRUE(twain_->SelectSource());
  EXPECT_EQ(3, twain_->TwainState());
  EXPECT_TRUE(twain_->errors.empty());
  // A capability outside state 4.
  EXPECT_FALSE(twain_->SetCapability(kCapXferMech, kTypeUint16, kXferNative));
  EXPECT_EQ(std::vector<int>{kTwainErrorCapabilityState}, twain_->errors);
  // The manager that cannot be opened: stage 0, state back where it was.
  ASSERT_TRUE(twain_->DropToState(1));
  EXPECT_EQ(1, twain_->TwainState());
  script.openDsm = kRcFailure;
  twain_->errors.clear();
  EXPECT_FALSE(twain_->Acquire());
  EXPECT_EQ(std::vector<int>{kTwainErrorOpenManager}, twain_->errors);
  EXPECT_EQ(1, twain_->TwainState());
}

TEST(TwainAvailability, AManagerThatCannotBeLoadedIsAskedForOnce) {
  // Static, because a lambda has to be free of captures to convert to the loader's function
  // pointer. It is zeroed below so that a repeated run in the same process counts afresh.
  static int loads = 0;
  loads = 0;
  CTwain::SetManagerLoader([]() -> ScanEntryProc {
    ++loads;
    return nullptr;
  });
  {
    CTwain twain;
    EXPECT_FALSE(twain.IsAvailable());
    // The second question must be answered from the remembered failure, which leaves the load
    // count at 1.
    EXPECT_FALSE(twain.IsAvailable());
    EXPECT_FALSE(CTwain::IsDsmLoaded());
    EXPECT_EQ(1, loads);
    EXPECT_EQ(1, twain.TwainState());
  }
  CTwain::SetManagerLoader(nullptr);
}

// The main frame against SANE's test backend, through the real windows.
class ChooseSource : public wxExpectModalBase<SelectSourceDialog, ChooseSource> {
 public:
  explicit ChooseSource(int index) : index_(index) {}

 protected:
  int OnInvoked(SelectSourceDialog* dialog) const override {
    if (index_ < 0) return wxID_CANCEL;
    dialog->List()->SetSelection(index_);
    return wxID_OK;
  }

 private:
  int index_;
};

// Gives each frame without an explicit key its own profile, such as "Twain0\Corvalux", so that a
// source chosen in one test is not the default in another.
std::atomic<int> profileCounter{0};

// A scan of a few hundred pixels takes milliseconds; a busy machine gets room.
constexpr std::chrono::milliseconds kScanWait{15000};

class TwainFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // SANE takes its configuration folder once per process.
    static const std::filesystem::path dir = [] {
      const std::filesystem::path d = cxtest::MakeScratchDir("sane");
      // Only the test backend is enabled, so real scanners on the machine stay out of the list.
      // Its two devices are named test:0 and test:1.
      cxtest::WriteFile(d / "dll.conf", "test\n");
      cxtest::WriteFile(d / "test.conf",
                        "number_of_devices 2\nmode Color\ndepth 8\nresolution 10\n"
                        "test-picture \"Color pattern\"\ntl_x 0\ntl_y 0\nbr_x 50\nbr_y 30\n");
      return d;
    }();
    setenv("SANE_CONFIG_DIR", dir.c_str(), 1);
    cxtest::KeepSaneTestBackendLoaded();
    SetSaneLibraryName("libsane.so.1");
    CTwain::SetManagerLoader(nullptr);
    test_ = wxApp::GetInstance();
    app_ = new CScopeApp;
    // Constructing a wxApp makes it the current instance, so the test program's own is put back at
    // once.
    wxApp::SetInstance(test_);
    InstallImageWindows();
    boxes_ = std::make_unique<MessageBoxTestHook>(std::vector<int>{}, IDOK);
  }
  void TearDown() override {
    if (main_) main_->Destroy();
    // Destroy() only schedules the deletion of a top-level window. Pumping lets it finish while
    // the message box hook and the application object still exist.
    PumpEvents();
    main_ = nullptr;
    boxes_.reset();
    SetImageWindowRoad({});
    delete app_;
    // The wxApp destructor clears the current instance, so it has to be set once more.
    wxApp::SetInstance(test_);
    CTwain::SetManagerLoader(nullptr);
    SetSaneLibraryName("libsane.so.1");
  }
  void MakeFrame(int resource, const std::string& registryKey = {}) {
    main_ = new CMainFrame;
    MainFrameSettings s;
    s.appName = "Corvalux";
    s.companyName = "Testco";
    s.registryKey = !registryKey.empty() ? registryKey : "Twain" + std::to_string(profileCounter++) + "\\Corvalux";
    s.profileName = "Corvalux";
    ASSERT_TRUE(main_->LoadFrame(resource, s));
    main_->SetSize(1000, 700);
    main_->Show();
    PumpEvents();
  }
  bool Enabled(int command) {
    wxUpdateUIEvent event(CommandToWxId(command));
    event.SetEventObject(main_);
    main_->GetEventHandler()->ProcessEvent(event);
    // A command that no handler answered counts as off, because GetSetEnabled() is true only after
    // a handler has set the state.
    return event.GetSetEnabled() && event.GetEnabled();
  }
  void Command(int command) {
    wxCommandEvent event(wxEVT_MENU, CommandToWxId(command));
    event.SetEventObject(main_);
    main_->GetEventHandler()->ProcessEvent(event);
  }
  SourceDialog* SourceWindow() {
    for (wxWindow* w : wxTopLevelWindows)
      if (auto* d = dynamic_cast<SourceDialog*>(w); d && !d->IsBeingDeleted()) return d;
    return nullptr;
  }
  // Sends the event straight to the button, which needs neither a pointer nor keyboard focus.
  void Click(wxButton* button) {
    wxCommandEvent event(wxEVT_BUTTON, button->GetId());
    event.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(event);
  }
  size_t DocumentCount() { return main_->GetNotebook()->GetPageCount(); }

  wxAppConsole* test_ = nullptr;
  CScopeApp* app_ = nullptr;
  CMainFrame* main_ = nullptr;
  std::unique_ptr<MessageBoxTestHook> boxes_;
};

TEST_F(TwainFrameTest, SelectTheSecondDeviceAcquireAndThePictureOpensInANewWindow) {
  MakeFrame(128);
  // The manager is open from the frame's creation on.
  EXPECT_EQ(3, main_->TwainState());
  EXPECT_TRUE(Enabled(30869));
  EXPECT_TRUE(Enabled(30870));
  wxTEST_DIALOG(Command(30869), ChooseSource(1));
  EXPECT_EQ(3, main_->TwainState());
  Command(30870);
  EXPECT_EQ(5, main_->TwainState());
  // During an acquisition the command waits.
  EXPECT_FALSE(Enabled(30870));
  SourceDialog* source = SourceWindow();
  ASSERT_NE(nullptr, source);
  EXPECT_NE(wxNOT_FOUND, source->GetTitle().Find("test:1"));
  const size_t before = DocumentCount();
  Click(source->ScanButton());
  ASSERT_TRUE(PumpUntil([&] { return DocumentCount() == before + 1; }, kScanWait));
  auto* frame = dynamic_cast<CScopeFrame*>(main_->ActiveDocument());
  ASSERT_NE(nullptr, frame);
  ASSERT_TRUE(PumpUntil([&] { return frame->view.image != nullptr; }));
  // 50 x 30 mm at 10 dpi, colour; the resolution is not taken over.
  EXPECT_EQ(24, frame->view.image->biBitCount);
  // 50 mm / 25.4 * 10 dpi is 19.7 pixels and 30 mm gives 11.8; the tolerance of one pixel leaves
  // the rounding to the backend.
  EXPECT_NEAR(20, frame->view.image->biWidth, 1);
  EXPECT_NEAR(12, frame->view.image->biHeight, 1);
  EXPECT_EQ(0, frame->view.image->biXPelsPerMeter);
  EXPECT_EQ(5, main_->TwainState());
  // A second scan from the same interface: a second window.
  Click(source->ScanButton());
  ASSERT_TRUE(PumpUntil([&] { return DocumentCount() == before + 2; }, kScanWait));
  // Closing the source's window returns to the open manager.
  Click(source->CloseButton());
  ASSERT_TRUE(PumpUntil([&] { return main_->TwainState() == 3; }, kScanWait));
  PumpEvents();
  EXPECT_EQ(nullptr, SourceWindow());
  EXPECT_TRUE(Enabled(30870));
  EXPECT_TRUE(boxes_->Calls().empty());
}

TEST_F(TwainFrameTest, TheChosenSourceIsStillTheDefaultInTheNextRun) {
  // Two profiles, each with its own choice; the first one's comes back.
  struct Run {
    const char* key;
    int choose;
  };
  for (const Run& run : {Run{"TwainKept\\Corvalux", 1}, Run{"TwainOther\\Corvalux", 0}}) {
    MakeFrame(128, run.key);
    wxTEST_DIALOG(Command(30869), ChooseSource(run.choose));
    main_->Destroy();
    // Cleared so that TearDown does not destroy the same frame again.
    main_ = nullptr;
    PumpEvents();
  }
  MakeFrame(128, "TwainKept\\Corvalux");
  // No selection is made in this run, so the device in the title can only come from the stored
  // choice, and the other profile's choice of row 0 must not have replaced it.
  Command(30870);
  SourceDialog* source = SourceWindow();
  ASSERT_NE(nullptr, source);
  EXPECT_NE(wxNOT_FOUND, source->GetTitle().Find("test:1"));
  Click(source->CloseButton());
  ASSERT_TRUE(PumpUntil([&] { return main_->TwainState() == 3; }, kScanWait));
}

TEST_F(TwainFrameTest, TheSourceWindowsSettingsChangeTheNextScan) {
  MakeFrame(128);
  Command(30870);
  SourceDialog* source = SourceWindow();
  ASSERT_NE(nullptr, source);
  // Scan mode, resolution and area first.
  const std::vector<std::string> names = source->SettingNames();
  ASSERT_GE(names.size(), 6u);
  EXPECT_EQ((std::vector<std::string>{"mode", "resolution", "tl-x", "tl-y", "br-x", "br-y"}),
            std::vector<std::string>(names.begin(), names.begin() + 6));
  auto* mode = dynamic_cast<wxChoice*>(source->SettingControl("mode"));
  ASSERT_NE(nullptr, mode);
  EXPECT_EQ("Color", mode->GetStringSelection());
  wxWindow* resolution = source->SettingControl("resolution");
  ASSERT_NE(nullptr, resolution);
  // The backend's option type decides between a fractional and a whole-number spin control, so
  // both are accepted.
  if (auto* spin = dynamic_cast<wxSpinCtrlDouble*>(resolution)) {
    EXPECT_DOUBLE_EQ(10, spin->GetValue());
    spin->SetValue(20);
  } else if (auto* whole = dynamic_cast<wxSpinCtrl*>(resolution)) {
    EXPECT_EQ(10, whole->GetValue());
    whole->SetValue(20);
  } else {
    FAIL() << "the resolution has no spin control";
  }
  // The right border, typed, stops at 25 mm instead of 50.
  auto* right = source->SettingControl("br-x");
  ASSERT_NE(nullptr, right);
  // At 20 dpi the width falls from about 39 pixels to 20, so the size check further down shows
  // whether the new border reached the scan.
  if (auto* spin = dynamic_cast<wxSpinCtrlDouble*>(right)) spin->SetValue(25);
  else if (auto* whole = dynamic_cast<wxSpinCtrl*>(right)) whole->SetValue(25);
  source->Fit();
  PumpEvents();
  cxtest::SaveScreenshot(source, "scan_source_settings");
  const size_t before = DocumentCount();
  Click(source->ScanButton());
  ASSERT_TRUE(PumpUntil([&] { return DocumentCount() == before + 1; }, kScanWait)) << source->StatusText();
  auto* frame = dynamic_cast<CScopeFrame*>(main_->ActiveDocument());
  ASSERT_NE(nullptr, frame);
  ASSERT_TRUE(PumpUntil([&] { return frame->view.image != nullptr; }));
  // 25 x 30 mm at 20 dpi.
  EXPECT_NEAR(20, frame->view.image->biWidth, 1);
  EXPECT_NEAR(24, frame->view.image->biHeight, 1);
  Click(source->CloseButton());
  ASSERT_TRUE(PumpUntil([&] { return main_->TwainState() == 3; }, kScanWait));
  EXPECT_TRUE(boxes_->Calls().empty());
}

TEST_F(TwainFrameTest, WithoutTheLibraryBothCommandsAreOffAndNothingIsShown) {
  // Has to come before MakeFrame, since the frame tries to open the manager while it is being
  // created.
  SetSaneLibraryName("libsane-not-installed.so.9");
  MakeFrame(128);
  EXPECT_EQ(1, main_->TwainState());
  EXPECT_FALSE(Enabled(30869));
  EXPECT_FALSE(Enabled(30870));
  EXPECT_TRUE(boxes_->Calls().empty());
}

TEST_F(TwainFrameTest, AManagerThatWillNotOpenIsReportedAtStartUp) {
  script = Script{};
  script.openDsm = kRcFailure;
  CTwain::SetManagerLoader(&LoadFake);
  MakeFrame(128);
  ASSERT_EQ(1u, boxes_->Calls().size());
  EXPECT_EQ("A TWAIN error occurred.", boxes_->Calls()[0].text);
  EXPECT_EQ(MB_ICONWARNING, boxes_->Calls()[0].style);
  // The manager was loaded but refused to open, hence state 2 and not 1. Choosing a source stays
  // possible; acquiring does not.
  EXPECT_EQ(2, main_->TwainState());
  EXPECT_TRUE(Enabled(30869));
  EXPECT_FALSE(Enabled(30870));
}

TEST_F(TwainFrameTest, TheAstronomyEditionStartsNoAcquisition) {
  MakeFrame(129);
  // The backend is available here just as in the other tests, so state 1 shows that this frame
  // never tried to load the manager.
  EXPECT_EQ(1, main_->TwainState());
  EXPECT_FALSE(CTwain::IsDsmLoaded());
}

}  // namespace
