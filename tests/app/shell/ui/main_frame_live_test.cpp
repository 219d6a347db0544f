// The main frame's side of the live windows: requests that open a new live
// window, the one-live-window rule, a failed start's warning, the
// magnification box and message, the passing on of camera panel requests.
#include "app/shell/ui/main_frame_live.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "app/resources/menus/frame_menus.h"
#include "app/services/camera_list.h"
#include "app/controls/menu_loader.h"
#include "app/shell/ui/scope_app.h"
#include "platform/lirrak/lirrak.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window_message.h"
#include "platform/win/dib.h"
#include "platform/win/utf16.h"
#include "support/fake_opener.h"
#include "support/gui_support.h"

namespace {

using cxtest::PumpEvents;
using cxtest::PumpUntil;

// A live window stand-in: registers as the live window and records the
// messages it gets.
class FakeLiveFrame : public MdiDocumentFrame {
 public:
  // Registers itself as the host's live window while it is being built, so the main frame sees it
  // as soon as the factory returns. The cast is unchecked: the host has to be a CMainFrame.
  FakeLiveFrame(FrameHost* parent, int32_t kind) : MdiDocumentFrame(parent, wxID_ANY, "live"), viewKind(kind) {
    parent->liveFrame = this;
    main_ = static_cast<CMainFrame*>(parent);
    for (unsigned m : {WM_OPEN_CAMERA, WM_OPEN_VIDEO, WM_OPEN_BROADCAST, WM_MAGNIFICATION_CHANGED,
                       WM_CAMERA_RESOLUTION, WM_VIDEO_OVERLAY}) {
      BindWindowMessage(this, m, [this, m](uintptr_t wp, intptr_t lp) {
        received.push_back({m, wp, lp});
        // The record comes with the message and belongs to the receiver, so it is freed here. The
        // pointer kept in the list is stale from then on and must not be followed.
        if (m == WM_OPEN_CAMERA) FreeCaptureDeviceRecord(reinterpret_cast<CaptureDeviceEntry*>(wp));
        if (m == WM_OPEN_VIDEO) {
          // The path is copied out before the text that came with the message is freed.
          openedPath = Utf8FromWide(reinterpret_cast<char16_t*>(wp));
          FreeWideText(reinterpret_cast<char16_t*>(wp));
        }
        // A fixed answer other than 0 lets a test tell that the reply came from this window and
        // was passed back.
        return intptr_t(7);
      });
    }
    Bind(wxEVT_MENU, [this](wxCommandEvent& e) {
      const int command = WxIdToCommand(e.GetId());
      // The main frame's own commands pass by, as they do a live window.
      if (command == kTargetGoButtonId || command == ID_OPEN_RECORD_FOLDER || command == ID_OPEN_IMAGE_FOLDER) {
        // Skipping lets the event travel on to the main frame; without it this handler would
        // swallow the command.
        e.Skip();
        return;
      }
      commands.push_back(command);
    });
  }
  ~FakeLiveFrame() override {
    // Clears only its own registration, so a window that goes late cannot unregister another one.
    if (main_->liveFrame == this) main_->liveFrame = nullptr;
  }
  Kind FrameKind() const override { return Kind::Video; }
  struct Message {
    unsigned message;
    uintptr_t wp;
    intptr_t lp;
  };
  // The tests expect 1 for a camera or a stream and 2 for the playback of a file.
  int32_t viewKind;
  std::vector<Message> received;
  std::vector<int> commands;
  // Stays empty until WM_OPEN_VIDEO has arrived, so the tests can poll it.
  std::string openedPath;

 private:
  CMainFrame* main_;
};

// Gives each test its own registry key, LiveCo0, LiveCo1 and so on, so settings kept by one frame
// do not reach the next.
std::atomic<int> keyCounter{0};

class MainFrameLiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterLiveFrameFactory([this](FrameHost* main, int32_t kind) -> MdiDocumentFrame* {
      // Counted before the refusal, so the number covers attempts and not just windows that came
      // to be.
      ++made;
      if (refuse) return nullptr;
      return new FakeLiveFrame(main, kind);
    });
    // The frame stores the chosen magnification through this hook and reads it back through a data
    // source below. Both use the same field, which thus plays the shared table.
    SetMainFrameListHooks({[this](int32_t i) { magnification = i; }, {}, {}});
    main_ = new CMainFrame;
    MainFrameSettings s;
    s.appName = "Corvalux";
    s.registryKey = "LiveCo" + std::to_string(keyCounter++) + "\\Corvalux";
    s.profileName = "Corvalux";
    main_->SetDataSources({{}, {}, [] { return std::vector<std::string>{"4x", "10x", ""}; }, [this] {
                             return magnification;
                           }, {}});
    ASSERT_TRUE(main_->LoadFrame(128, s));
    main_->SetSize(1000, 700);
    main_->Show();
    PumpEvents();
  }
  void TearDown() override {
    // The callbacks capture this fixture, so they are removed before it goes.
    RegisterLiveFrameFactory(nullptr);
    SetMainFrameListHooks({});
    main_->Destroy();
    // Destroying a top-level window only schedules its deletion; handling the events lets it
    // happen before the next test starts.
    PumpEvents();
  }
  FakeLiveFrame* Live() const { return dynamic_cast<FakeLiveFrame*>(main_->liveFrame); }

  CMainFrame* main_ = nullptr;
  int made = 0;
  bool refuse = false;
  // -1 means that no magnification is chosen.
  int32_t magnification = -1;
};

}  // namespace

TEST_F(MainFrameLiveTest, CameraRequestOpensALiveWindowAndHandsItTheRecord) {
  // The strings here are literals that must not be freed, so the message carries a heap copy that
  // its receiver can release.
  CaptureDeviceEntry source{const_cast<char16_t*>(u"sim:6510"), const_cast<char16_t*>(u"Cam #1"), 1};
  ASSERT_TRUE(PostWindowMessage(main_, WM_REQUEST_OPEN_CAMERA,
                                reinterpret_cast<uintptr_t>(CopyCaptureDeviceRecord(source)), 0));
  // The window exists before its first message has been delivered, so both are waited for.
  ASSERT_TRUE(PumpUntil([&] { return Live() && !Live()->received.empty(); }));
  EXPECT_EQ(Live()->viewKind, 1);
  EXPECT_EQ(Live()->received[0].message, WM_OPEN_CAMERA);
  // A record without a name opens nothing.
  CaptureDeviceEntry* bare = CopyCaptureDeviceRecord(source);
  std::free(bare->name);
  // Cleared after the free, so releasing the record later does not free the name a second time.
  bare->name = nullptr;
  SendWindowMessage(main_, WM_REQUEST_OPEN_CAMERA, reinterpret_cast<uintptr_t>(bare), 0);
  EXPECT_EQ(made, 1);
}

TEST_F(MainFrameLiveTest, VideoRequestsOpenOneLiveWindowAtATime) {
  // The null callback is the road for files that open as documents, which an .avi file does not
  // take.
  OpenVideoPath(*main_, "/videos/clip.avi", nullptr);
  ASSERT_TRUE(PumpUntil([&] { return Live() && !Live()->openedPath.empty(); }));
  EXPECT_EQ(Live()->viewKind, 2);  // a file plays back
  EXPECT_EQ(Live()->openedPath, "/videos/clip.avi");
  // While it exists, further requests are dropped (and their copies freed).
  SendWindowMessage(main_, WM_REQUEST_OPEN_VIDEO, reinterpret_cast<uintptr_t>(DupWideText(u"rtsp://x")), 1);
  EXPECT_EQ(made, 1);
  // Asks for the state of the command as a menu does before it opens.
  wxUpdateUIEvent update(CommandToWxId(ID_OPEN_VIDEO));
  main_->ProcessWindowEvent(update);
  EXPECT_FALSE(update.GetEnabled());
}

TEST_F(MainFrameLiveTest, StreamsOpenAsLiveAndSerFilesAsDocumentsInAstronomy) {
  refuse = true;
  // The last argument is 1 for a stream, which leads to view kind 1; the requests for files in
  // these tests pass 0.
  SendWindowMessage(main_, WM_REQUEST_OPEN_VIDEO, reinterpret_cast<uintptr_t>(DupWideText(u"rtsp://cam")), 1);
  EXPECT_EQ(made, 1);  // tried, refused, copy freed (the sanitizer run checks the free)
  refuse = false;
  // The same request succeeds now, so the refusal before it has left nothing behind that blocks a
  // new live window.
  SendWindowMessage(main_, WM_REQUEST_OPEN_VIDEO, reinterpret_cast<uintptr_t>(DupWideText(u"rtsp://cam")), 1);
  ASSERT_NE(Live(), nullptr);
  EXPECT_EQ(Live()->viewKind, 1);

  // A second frame, loaded from the astronomy menu resource and never shown.
  CMainFrame astro;
  MainFrameSettings s;
  ASSERT_TRUE(astro.LoadFrame(129, s));
  std::string opened;
  // The capital extension shows that the match ignores case. The callback has run by the time the
  // call returns, so no events are handled before the check.
  OpenVideoPath(astro, "/data/jupiter.SER", [&](const std::string& p) { opened = p; });
  EXPECT_EQ(opened, "/data/jupiter.SER");
  EXPECT_NE(OpenVideoFilter(true, "Video", "All").find("*.ser;"), std::string::npos);
  EXPECT_EQ(OpenVideoFilter(false, "Video", "All").find("*.ser"), std::string::npos);
}

TEST_F(MainFrameLiveTest, FailedStartClosesTheLiveWindowWithTheKeyOfItsCode) {
  // The codes have their top bit set, so as int32_t they are negative numbers.
  EXPECT_STREQ(VideoOpenFailedKey(static_cast<int32_t>(0x80040216u)), "ids_corvalux_filenofound");
  for (uint32_t code : {0x8004022Fu, 0x80040240u, 0x80040265u})
    EXPECT_STREQ(VideoOpenFailedKey(static_cast<int32_t>(code)), "ids_corvalux_videofile_format");
  EXPECT_STREQ(VideoOpenFailedKey(-1), "ids_corvalux_videofile_startfail");

  SendWindowMessage(main_, WM_REQUEST_OPEN_VIDEO, reinterpret_cast<uintptr_t>(DupWideText(u"/v/a.avi")), 0);
  ASSERT_NE(Live(), nullptr);
  // Must exist before the message is handled, so that the warning is recorded here.
  MessageBoxTestHook boxes;
  // The code passes through int32_t so that it is sign-extended: 0x80040216 arrives as the
  // negative value it stands for and not as a large positive one.
  PostWindowMessage(main_, WM_VIDEO_OPEN_FAILED, reinterpret_cast<uintptr_t>(DupWideText(u"a.avi")),
                    static_cast<intptr_t>(static_cast<int32_t>(0x80040216u)));
  // Waits for both effects together, so the test does not depend on which comes first.
  ASSERT_TRUE(PumpUntil([&] { return main_->liveFrame == nullptr && !boxes.Calls().empty(); }));
  EXPECT_EQ(boxes.Calls()[0].text, "The file a.avi cannot be found.");
  EXPECT_EQ(boxes.Calls()[0].style, MB_ICONWARNING);
}

// A single %s is replaced by the name. A text without one gets the name after a colon. A text with
// a further percent sign, such as "100% %s", is left as it is and also gets the name appended, so
// it is not used as a format.
TEST(VideoOpenFailedText, NamesTheFileOncePerText) {
  EXPECT_EQ(VideoOpenFailedText("The file %s cannot be found.", "a.avi"), "The file a.avi cannot be found.");
  EXPECT_EQ(VideoOpenFailedText("The video cannot be opened", "a.avi"), "The video cannot be opened: a.avi");
  EXPECT_EQ(VideoOpenFailedText("100% %s", "a.avi"), "100% %s: a.avi");  // not a plain one-name format
}

TEST_F(MainFrameLiveTest, MagnificationBoxAndMessageReachTheLiveWindow) {
  wxComboBox* box = main_->MagnificationCombo();
  ASSERT_NE(box, nullptr);
  ASSERT_EQ(box->GetCount(), 3u);  // 4x, 10x, NA
  SendWindowMessage(main_, WM_REQUEST_OPEN_VIDEO, reinterpret_cast<uintptr_t>(DupWideText(u"/v/a.avi")), 0);
  ASSERT_NE(Live(), nullptr);
  // Lets the message that opens the video arrive before the list is cleared; otherwise it would be
  // counted among the magnification messages.
  PumpUntil([&] { return !Live()->received.empty(); });
  Live()->received.clear();

  const auto select = [&](int index) {
    box->SetSelection(index);
    // SetSelection raises no event of its own, so the user's choice is imitated by one built by
    // hand.
    wxCommandEvent e(wxEVT_COMBOBOX, box->GetId());
    e.SetInt(index);
    e.SetEventObject(box);
    box->GetEventHandler()->ProcessEvent(e);
  };
  select(1);
  EXPECT_EQ(magnification, 1);
  select(2);  // NA
  // Index 2 is the entry after the two real magnifications and is stored as -1, not as 2.
  EXPECT_EQ(magnification, -1);
  PumpUntil([&] { return Live()->received.size() >= 2; });
  ASSERT_EQ(Live()->received.size(), 2u);
  EXPECT_EQ(Live()->received[0].message, WM_MAGNIFICATION_CHANGED);
  EXPECT_EQ(Live()->received[0].lp, 1);

  // The table changed elsewhere: the box is refilled and the message passed on.
  magnification = 0;
  SendWindowMessage(main_, WM_MAGNIFICATION_CHANGED, 1, 0);
  // The frame reads the index afresh from the data source, now 0, and selects 4x in the box before
  // the call returns.
  EXPECT_EQ(box->GetSelection(), 0);
  PumpUntil([&] { return Live()->received.size() >= 3; });
  EXPECT_EQ(Live()->received.back().message, WM_MAGNIFICATION_CHANGED);
}

TEST_F(MainFrameLiveTest, CameraPanelRequestsGoToTheLiveWindowOnly) {
  // Without a live window nothing happens (and nothing crashes).
  EXPECT_EQ(SendWindowMessage(main_, WM_CAMERA_RESOLUTION, 2, 1), 0);
  SendWindowMessage(main_, WM_REQUEST_OPEN_VIDEO, reinterpret_cast<uintptr_t>(DupWideText(u"rtsp://c")), 1);
  ASSERT_NE(Live(), nullptr);
  EXPECT_EQ(SendWindowMessage(main_, WM_CAMERA_RESOLUTION, 2, 1), 7);
  SendWindowMessage(main_, WM_CAMERA_COMMAND, 30835, 0);
  // The request reaches the live window as a menu command, so it shows up in this list and not
  // among the window messages.
  ASSERT_EQ(Live()->commands.size(), 1u);
  EXPECT_EQ(Live()->commands[0], 30835);
  SendWindowMessage(main_, WM_SER_POSITION, 4, 10);
  // Positions count from 0 but are shown from 1, so 4 of 10 reads "5 / 10". Without that pane on
  // the bar its text is empty.
  EXPECT_EQ(main_->StatusBar()->GetPaneText(kPaneSerFrame), main_->StatusBar()->CommandToIndex(kPaneSerFrame) >= 0
                                                                ? wxString("5 / 10")
                                                                : wxString());
}

TEST_F(MainFrameLiveTest, StatusPaneDoubleClicksAskForThePaneCommand) {
  std::vector<int> seen;
  // These handlers do not skip the event, so the real commands behind the ids do not run.
  for (int command : {31190, 30780, 30903, 30866, 31175, 30881, 31055})
    main_->Bind(wxEVT_MENU, [&seen, command](wxCommandEvent&) { seen.push_back(command); }, CommandToWxId(command));
  // Eight panes against seven commands: the last one, 140, has none. The order of the list checks
  // the pairing, with 149 giving 31190, 152 giving 30780 and so on.
  for (int pane : {149, 152, 154, 158, 31259, 31262, 173, 140}) {
    wxCommandEvent click(wxEVT_MENU, CommandToWxId(pane));
    main_->GetEventHandler()->ProcessEvent(click);
  }
  PumpEvents();
  EXPECT_EQ(seen, (std::vector<int>{31190, 30780, 30903, 30866, 31175, 30881, 31055}));
  // Only the file name, zoom and ruler panes have a popup; each exists.
  for (int pane : {149, 152, 31259}) {
    ASSERT_NE(StatusPaneMenu(pane), 0) << pane;
    // The loaded popup belongs to the caller, hence the smart pointer.
    std::unique_ptr<wxMenu> menu(LoadPopupMenuResource(StatusPaneMenu(pane)));
    EXPECT_TRUE(menu && menu->GetMenuItemCount() > 0) << pane;
  }
  for (int pane : {154, 173, 140, 0}) EXPECT_EQ(StatusPaneMenu(pane), 0) << pane;
  EXPECT_EQ(StatusPaneCommand(140), 0);
}

TEST_F(MainFrameLiveTest, CloseAllAsksOnceForSeveralModifiedWindowsAndKeepsTheOneToKeep) {
  struct Doc : MdiDocumentFrame {
    Doc(CMainFrame* parent, bool modified) : MdiDocumentFrame(parent, wxID_ANY, "doc"), modified(modified) {}
    Kind FrameKind() const override { return Kind::Image; }
    bool modified;
  };
  // The events are handled after each window so that it is in the notebook before the next step.
  const auto open = [&](bool modified) {
    auto* d = new Doc(main_, modified);
    PumpEvents();
    return d;
  };
  int prompts = 0;
  // The prompt's answer, read by the hook at the time of the call: 3 cancels and 1 is yes.
  int32_t answer = 3;
  // The question may come for a window of another class. The checked cast then gives null and the
  // window counts as unmodified.
  SetCloseAllHooks({[](wxWindow* w) { return dynamic_cast<Doc*>(w) && static_cast<Doc*>(w)->modified; },
                    [&](const std::vector<wxWindow*>& ask) {
                      ++prompts;
                      // The common prompt is only for two or more modified windows; a single one
                      // does not come through here.
                      EXPECT_GE(ask.size(), 2u);
                      return answer;
                    },
                    nullptr});
  open(false);
  open(true);
  open(true);
  // Cancel: the unmodified one goes, both modified ones stay.
  wxCommandEvent closeAll(wxEVT_MENU, CommandToWxId(ID_CLOSE_ALL));
  main_->GetEventHandler()->ProcessEvent(closeAll);
  PumpEvents();
  EXPECT_EQ(prompts, 1);
  EXPECT_EQ(main_->GetNotebook()->GetPageCount(), 2u);
  // Yes: the first closes, the one left is not asked through the prompt.
  answer = 1;
  main_->GetEventHandler()->ProcessEvent(closeAll);
  PumpEvents();
  EXPECT_EQ(prompts, 2);
  // No page is left although the prompt ran just once more: its yes closed the first modified
  // window, and the second followed without it.
  EXPECT_EQ(main_->GetNotebook()->GetPageCount(), 0u);
  // The window to keep stays.
  Doc* keep = open(true);
  open(true);
  answer = 5;
  // Apart from the window to keep, just one modified window is open, which is below the two that
  // the common prompt needs.
  SendWindowMessage(main_, WM_CLOSE_OTHER_FRAMES, reinterpret_cast<uintptr_t>(keep), 0);
  PumpEvents();
  ASSERT_EQ(main_->GetNotebook()->GetPageCount(), 1u);
  EXPECT_EQ(main_->GetNotebook()->GetPage(0), keep);
  // The hooks refer to locals of this test, so they are removed before it returns.
  SetCloseAllHooks({});
}

TEST_F(MainFrameLiveTest, EdfErrorsShowTheirTextAndFreeWhatTheyCarry) {
  // The expected texts come from the same string table as the shown ones, so the test does not
  // depend on the wording or the language.
  const wxString memory = wxString::FromUTF8(lirrak_string("ids_corvalux_memory"));
  const struct {
    intptr_t code;
    // The file name sent along with the code, or null for the errors that carry none.
    const char16_t* carried;
    wxString text;
    UINT style;
  } cases[] = {
      {-11, nullptr, wxString::Format(wxString::FromUTF8(lirrak_format("ids_maxedf")), 512), MB_OK},
      {-10, nullptr, wxString::FromUTF8(lirrak_string("ids_corvalux_watermarkdlg_24bit")), MB_ICONINFORMATION},
      {-9, u"b.png", wxString::Format(wxString::FromUTF8(lirrak_format("ids_corvalux_imagesizenotsame")), "b.png"),
       MB_OK},
      {-8, u"c.tif", wxString::FromUTF8(lirrak_string("ids_corvalux_watermarkdlg_openfilefail")) + ": c.tif",
       MB_ICONINFORMATION},
      {-4, nullptr, wxString::FromUTF8(lirrak_string("ids_corvalux_edf_canceld")), MB_ICONWARNING},
      {-3, nullptr, memory, MB_ICONWARNING},
      {-7, nullptr, wxString::FromUTF8(lirrak_string("ids_corvalux_edf_generic")), MB_ICONWARNING},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    // A new hook for each row starts with an empty list, so exactly one box per error can be
    // demanded.
    MessageBoxTestHook boxes;
    const intptr_t text = c.carried ? reinterpret_cast<intptr_t>(DupWideText(c.carried)) : 0;
    // The negative code travels in an unsigned parameter, so the receiver has to read it back as
    // signed to tell errors from codes of 0 and more.
    SendWindowMessage(main_, WM_EDF_ERROR, static_cast<uintptr_t>(c.code), text);
    ASSERT_EQ(boxes.Calls().size(), 1u);
    EXPECT_EQ(boxes.Calls()[0].text, c.text.utf8_string());
    EXPECT_EQ(boxes.Calls()[0].style, c.style);
  }
  // The texts name what they are about.
  EXPECT_NE(wxString::Format(wxString::FromUTF8(lirrak_format("ids_maxedf")), 512).Find("512"), wxNOT_FOUND);
  // Codes of 0 and more are no errors: nothing shown, the text still freed
  // (the sanitizer run checks the free).
  MessageBoxTestHook boxes;
  SendWindowMessage(main_, WM_EDF_ERROR, 0, reinterpret_cast<intptr_t>(DupWideText(u"x")));
  SendWindowMessage(main_, WM_EDF_ERROR, 5, 0);
  EXPECT_TRUE(boxes.Calls().empty());
}

TEST_F(MainFrameLiveTest, EdfResultOpensAsAnImageWindowAndNullIsIgnored) {
  int opened = 0;
  int32_t width = 0;
  ImageWindowRoad road;
  // Sets only the road that gets a read-only image. It looks at the width and frees nothing,
  // because the image is not handed over on this road.
  road.openDib = [&](const void* image) -> void* {
    ++opened;
    width = static_cast<const PackedDib*>(image)->biWidth;
    return nullptr;
  };
  SetImageWindowRoad(std::move(road));
  SendWindowMessage(main_, WM_EDF_RESULT, reinterpret_cast<uintptr_t>(CreateDib(12, 8, 24)), 1);
  // A null image does not reach the road, so the count stays at 1.
  SendWindowMessage(main_, WM_EDF_RESULT, 0, 1);
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(width, 12);
  // The road is shared by the whole process and the callback refers to locals, so it is reset
  // here.
  SetImageWindowRoad({});
}

// The fused image opens as it is: its origin flag and the resolution it
// carries (the magnification's, for frames of a live window) reach the new
// window, which a copy opened with neither would lose.
TEST_F(MainFrameLiveTest, EdfResultKeepsItsOriginFlagAndResolution) {
  struct Seen {
    int32_t origin;
    double resolution;
    int32_t width;
  };
  std::vector<Seen> seen;
  ImageWindowRoad road;
  // Fails the test when it is reached: with both roads set, the frame has to take the owning one.
  road.openDib = [](const void*) -> void* {
    ADD_FAILURE() << "a copy without the calibration";
    return nullptr;
  };
  road.openDibOwned = [&](void* image, int32_t origin, double resolution) -> void* {
    seen.push_back({origin, resolution, static_cast<PackedDib*>(image)->biWidth});
    // On this road the image changes hands, so the callback has to free it.
    std::free(image);
    return nullptr;
  };
  SetImageWindowRoad(std::move(road));
  const struct {
    int32_t origin;
    int32_t pelsPerMetre;
  } cases[] = {{1, 250000}, {0, 3000}, {1, 0}};
  for (const auto& c : cases) {
    PackedDib* image = CreateDib(10, 6, 24);
    // The resolution travels in the image's own header. 250000 pixels per metre has to arrive as
    // the double 250000, and 0 has to stay 0.
    image->biXPelsPerMeter = image->biYPelsPerMeter = c.pelsPerMetre;
    SendWindowMessage(main_, WM_EDF_RESULT, reinterpret_cast<uintptr_t>(image), c.origin);
  }
  // Ends the test on a wrong count, because the loop below uses the same index for both lists.
  ASSERT_EQ(seen.size(), 3u);
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].origin, cases[i].origin);
    EXPECT_EQ(seen[i].resolution, cases[i].pelsPerMetre);
    EXPECT_EQ(seen[i].width, 10);
  }
  SetImageWindowRoad({});
}

TEST_F(MainFrameLiveTest, ColourCompositeGoesToTheImageWindowsAndItsCommandWaitsForItsDialog) {
  ColourCompositeRecord record;
  // Without the image windows the notice is ignored.
  EXPECT_EQ(SendWindowMessage(main_, WM_COLORCOMPOSITE_NOTIFY, reinterpret_cast<uintptr_t>(&record), 0), 0);
  std::vector<intptr_t> actions;
  RegisterColourCompositeHandler([&](ColourCompositeRecord* r, intptr_t action) -> intptr_t {
    EXPECT_EQ(r, &record);
    actions.push_back(action);
    // Answers the first action with -1, which differs from the 0 given without a handler, so the
    // check below proves that the answer gets back to the sender.
    return action == 0 ? -1 : 0;
  });
  EXPECT_EQ(SendWindowMessage(main_, WM_COLORCOMPOSITE_NOTIFY, reinterpret_cast<uintptr_t>(&record), 0), -1);
  SendWindowMessage(main_, WM_COLORCOMPOSITE_NOTIFY, reinterpret_cast<uintptr_t>(&record), 2);
  SendWindowMessage(main_, WM_COLORCOMPOSITE_NOTIFY, 0, 1);  // no record: nothing
  // Only two entries: the call with action 1 had no record and did not reach the handler.
  EXPECT_EQ(actions, (std::vector<intptr_t>{0, 2}));
  RegisterColourCompositeHandler(nullptr);
  wxUpdateUIEvent update(CommandToWxId(ID_COLOR_COMPOSITE));
  main_->ProcessWindowEvent(update);
  EXPECT_FALSE(update.GetEnabled());
}

TEST(ExportAllRule, WindowsMustAgreeAndHoldMeasurements) {
  // kind, layer calibration, unit factor, resolution, header pixels per metre, shapes
  const ExportViewFacts plain{0, 0, 1, 0, 0, 2};
  // Calibrated because both the layer value, 0.5, and the unit factor, 1, are set. With a factor
  // of 0 the same layer value counts for nothing, as noUnitFactor shows.
  const ExportViewFacts calibrated{0, 0.5, 1, 0, 0, 1};
  const ExportViewFacts withResolution{0, 0, 1, 3000, 0, 1};
  // Has its 3000 in the image header instead of the view and still agrees with withResolution. It
  // has no shapes, so one window with shapes is enough for the whole set.
  const ExportViewFacts headerResolution{3, 0, 1, 0, 3000, 0};
  // 1e-17 is too small to tell from 0, so this view agrees with the uncalibrated one.
  const ExportViewFacts tinyCalibration{0, 1e-17, 1, 0, 0, 1};
  const ExportViewFacts noUnitFactor{0, 0.5, 0, 0, 0, 1};
  // A window of kind 1 is left out of the comparison, so neither its differing calibration spoils
  // a set nor do its nine shapes make one exportable.
  const ExportViewFacts live{1, 0.5, 1, 3000, 0, 9};
  const struct {
    const char* name;
    std::vector<ExportViewFacts> views;
    bool allowed;
  } cases[] = {
      {"no windows", {}, false},
      {"one with shapes", {plain}, true},
      {"without shapes", {ExportViewFacts{0, 0, 1, 0, 0, 0}}, false},
      {"calibrated and not", {plain, calibrated}, false},
      {"both calibrated", {calibrated, calibrated}, true},
      {"resolution and not", {plain, withResolution}, false},
      {"resolution from the header counts", {withResolution, headerResolution}, true},
      {"a calibration below the smallest difference is none", {plain, tinyCalibration}, true},
      {"no unit factor is uncalibrated", {plain, noUnitFactor}, true},
      {"other kinds take no part", {plain, live}, true},
      {"only other kinds", {live}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(ExportAllAllowed(c.views), c.allowed) << c.name;
}

TEST_F(MainFrameLiveTest, ExportAllIsEnabledOnlyWithSomethingToExport) {
  const auto enabled = [&] {
    wxUpdateUIEvent update(CommandToWxId(ID_EXPORT_ALL));
    main_->ProcessWindowEvent(update);
    return update.GetEnabled();
  };
  int runs = 0;
  // Sends the command even while it is disabled. The handler has to apply the rule by itself,
  // which is why the run count is still 0 after the second call.
  const auto command = [&] {
    wxCommandEvent e(wxEVT_MENU, CommandToWxId(ID_EXPORT_ALL));
    main_->GetEventHandler()->ProcessEvent(e);
  };
  EXPECT_FALSE(enabled());
  command();
  std::vector<ExportViewFacts> views = {{0, 0, 1, 0, 0, 0}};
  // The hook returns the list as it is at each call, so the later change to three shapes takes
  // effect without registering again.
  RegisterExportAllHooks({[&] { return views; }, [&] { ++runs; }});
  EXPECT_FALSE(enabled());
  command();
  EXPECT_EQ(runs, 0);
  views[0].shapes = 3;
  EXPECT_TRUE(enabled());
  command();
  EXPECT_EQ(runs, 1);
  RegisterExportAllHooks({});
}

TEST_F(MainFrameLiveTest, FolderCommandsOpenTheLiveWindowsFoldersWithTheDesktopOpener) {
  cxtest::FakeOpener opener;
  const std::filesystem::path root = cxtest::MakeScratchDir("folders");
  // Spaces, quotes and shell characters in the names: the path has to reach the opener unchanged
  // and as one argument.
  const std::string record = (root / "rec; $(touch x)").string(), images = (root / "img 'q'").string();
  std::filesystem::create_directories(record);
  std::filesystem::create_directories(images);
  // Without the live windows' folders nothing opens.
  wxCommandEvent open(wxEVT_MENU, CommandToWxId(ID_OPEN_RECORD_FOLDER));
  main_->GetEventHandler()->ProcessEvent(open);
  EXPECT_FALSE(opener.Arguments(200).has_value());

  int job = kLiveJobNone;
  // The job is read by reference, so each row below sets it without registering the hooks again.
  RegisterLiveFolderHooks({[&] { return record; }, [&] { return images; }, [&](wxWindow*) { return job; }});
  const struct {
    int command;
    bool live;
    int job;
    // No value means that nothing may be opened.
    std::optional<std::string> folder;
  } cases[] = {
      {ID_OPEN_RECORD_FOLDER, false, kLiveJobNone, record},
      {ID_OPEN_IMAGE_FOLDER, false, kLiveJobNone, images},
      {kTargetGoButtonId, true, kLiveJobRecording, record},
      {kTargetGoButtonId, true, kLiveJobTimeLapse, images},
      // Nothing running: the button's menu (none in this edition).
      {kTargetGoButtonId, true, kLiveJobNone, std::nullopt},
      {kTargetGoButtonId, false, kLiveJobRecording, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.command << " job " << c.job << (c.live ? " live" : ""));
    // The rows share one live window, which is opened or destroyed only when a row needs the other
    // state.
    if (c.live && !Live())
      SendWindowMessage(main_, WM_REQUEST_OPEN_VIDEO, reinterpret_cast<uintptr_t>(DupWideText(u"rtsp://c")), 1);
    if (!c.live && Live()) {
      Live()->Destroy();
      // The registration is cleared by the window's destructor, so this waits until the window is
      // really gone.
      PumpUntil([&] { return main_->liveFrame == nullptr; });
    }
    job = c.job;
    wxCommandEvent e(wxEVT_MENU, CommandToWxId(c.command));
    main_->GetEventHandler()->ProcessEvent(e);
    // Waits long where a folder has to open, and briefly where none may, because a wait for
    // nothing always runs its full time.
    const auto args = opener.Arguments(c.folder ? 3000 : 200);
    if (!c.folder) {
      EXPECT_FALSE(args.has_value());
      continue;
    }
    ASSERT_TRUE(args.has_value());
    EXPECT_EQ(*args, std::vector<std::string>{*c.folder});
  }
  // The hooks refer to the local paths and the job, so they go before those do.
  RegisterLiveFolderHooks({});
}
