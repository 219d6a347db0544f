// The main frame's side of the live windows: requests that open a new live
// window, the one-live-window rule, a failed start's warning, the
// magnification box and message, the passing on of camera panel requests.
#include "app/shell/ui/main_frame_live.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

#include "app/resources/menus/frame_menus.h"
#include "app/shell/engine/capture/camera_list.h"
#include "app/shell/ui/menu_loader.h"
#include "platform/lirrak/lirrak.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window_message.h"
#include "platform/win/utf16.h"
#include "support/gui_support.h"

namespace {

using cxtest::PumpEvents;
using cxtest::PumpUntil;

// A live window stand-in: registers as the live window and records the
// messages it gets.
class FakeLiveFrame : public MdiDocumentFrame {
 public:
  FakeLiveFrame(CMainFrame* parent, int32_t kind) : MdiDocumentFrame(parent, wxID_ANY, "live"), viewKind(kind) {
    parent->liveFrame = this;
    main_ = parent;
    for (unsigned m : {WM_OPEN_CAMERA, WM_OPEN_VIDEO, WM_OPEN_BROADCAST, WM_MAGNIFICATION_CHANGED,
                       WM_CAMERA_RESOLUTION, WM_VIDEO_OVERLAY}) {
      BindWindowMessage(this, m, [this, m](uintptr_t wp, intptr_t lp) {
        received.push_back({m, wp, lp});
        if (m == WM_OPEN_CAMERA) FreeCaptureDeviceRecord(reinterpret_cast<CaptureDeviceEntry*>(wp));
        if (m == WM_OPEN_VIDEO) {
          openedPath = Utf8FromWide(reinterpret_cast<char16_t*>(wp));
          FreeWideText(reinterpret_cast<char16_t*>(wp));
        }
        return intptr_t(7);
      });
    }
    Bind(wxEVT_MENU, [this](wxCommandEvent& e) { commands.push_back(WxIdToCommand(e.GetId())); });
  }
  ~FakeLiveFrame() override {
    if (main_->liveFrame == this) main_->liveFrame = nullptr;
  }
  Kind FrameKind() const override { return Kind::Video; }
  struct Message {
    unsigned message;
    uintptr_t wp;
    intptr_t lp;
  };
  int32_t viewKind;
  std::vector<Message> received;
  std::vector<int> commands;
  std::string openedPath;

 private:
  CMainFrame* main_;
};

std::atomic<int> keyCounter{0};

class MainFrameLiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterLiveFrameFactory([this](CMainFrame* main, int32_t kind) -> MdiDocumentFrame* {
      ++made;
      if (refuse) return nullptr;
      return new FakeLiveFrame(main, kind);
    });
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
    RegisterLiveFrameFactory(nullptr);
    SetMainFrameListHooks({});
    main_->Destroy();
    PumpEvents();
  }
  FakeLiveFrame* Live() const { return dynamic_cast<FakeLiveFrame*>(main_->liveFrame); }

  CMainFrame* main_ = nullptr;
  int made = 0;
  bool refuse = false;
  int32_t magnification = -1;
};

}  // namespace

TEST_F(MainFrameLiveTest, CameraRequestOpensALiveWindowAndHandsItTheRecord) {
  CaptureDeviceEntry source{const_cast<char16_t*>(u"sim:6510"), const_cast<char16_t*>(u"Cam #1"), 1};
  ASSERT_TRUE(PostWindowMessage(main_, WM_REQUEST_OPEN_CAMERA,
                                reinterpret_cast<uintptr_t>(CopyCaptureDeviceRecord(source)), 0));
  ASSERT_TRUE(PumpUntil([&] { return Live() && !Live()->received.empty(); }));
  EXPECT_EQ(Live()->viewKind, 1);
  EXPECT_EQ(Live()->received[0].message, WM_OPEN_CAMERA);
  // A record without a name opens nothing.
  CaptureDeviceEntry* bare = CopyCaptureDeviceRecord(source);
  std::free(bare->name);
  bare->name = nullptr;
  SendWindowMessage(main_, WM_REQUEST_OPEN_CAMERA, reinterpret_cast<uintptr_t>(bare), 0);
  EXPECT_EQ(made, 1);
}

TEST_F(MainFrameLiveTest, VideoRequestsOpenOneLiveWindowAtATime) {
  OpenVideoPath(*main_, "/videos/clip.avi", nullptr);
  ASSERT_TRUE(PumpUntil([&] { return Live() && !Live()->openedPath.empty(); }));
  EXPECT_EQ(Live()->viewKind, 2);  // a file plays back
  EXPECT_EQ(Live()->openedPath, "/videos/clip.avi");
  // While it exists, further requests are dropped (and their copies freed).
  SendWindowMessage(main_, WM_REQUEST_OPEN_VIDEO, reinterpret_cast<uintptr_t>(DupWideText(u"rtsp://x")), 1);
  EXPECT_EQ(made, 1);
  wxUpdateUIEvent update(CommandToWxId(ID_OPEN_VIDEO));
  main_->ProcessWindowEvent(update);
  EXPECT_FALSE(update.GetEnabled());
}

TEST_F(MainFrameLiveTest, StreamsOpenAsLiveAndSerFilesAsDocumentsInAstronomy) {
  refuse = true;
  SendWindowMessage(main_, WM_REQUEST_OPEN_VIDEO, reinterpret_cast<uintptr_t>(DupWideText(u"rtsp://cam")), 1);
  EXPECT_EQ(made, 1);  // tried, refused, copy freed (the sanitizer run checks the free)
  refuse = false;
  SendWindowMessage(main_, WM_REQUEST_OPEN_VIDEO, reinterpret_cast<uintptr_t>(DupWideText(u"rtsp://cam")), 1);
  ASSERT_NE(Live(), nullptr);
  EXPECT_EQ(Live()->viewKind, 1);

  CMainFrame astro;
  MainFrameSettings s;
  ASSERT_TRUE(astro.LoadFrame(129, s));
  std::string opened;
  OpenVideoPath(astro, "/data/jupiter.SER", [&](const std::string& p) { opened = p; });
  EXPECT_EQ(opened, "/data/jupiter.SER");
  EXPECT_NE(OpenVideoFilter(true, "Video", "All").find("*.ser;"), std::string::npos);
  EXPECT_EQ(OpenVideoFilter(false, "Video", "All").find("*.ser"), std::string::npos);
}

TEST_F(MainFrameLiveTest, FailedStartClosesTheLiveWindowWithTheKeyOfItsCode) {
  EXPECT_STREQ(VideoOpenFailedKey(static_cast<int32_t>(0x80040216u)), "ids_corvalux_filenofound");
  for (uint32_t code : {0x8004022Fu, 0x80040240u, 0x80040265u})
    EXPECT_STREQ(VideoOpenFailedKey(static_cast<int32_t>(code)), "ids_corvalux_videofile_format");
  EXPECT_STREQ(VideoOpenFailedKey(-1), "ids_corvalux_videofile_startfail");

  SendWindowMessage(main_, WM_REQUEST_OPEN_VIDEO, reinterpret_cast<uintptr_t>(DupWideText(u"/v/a.avi")), 0);
  ASSERT_NE(Live(), nullptr);
  MessageBoxTestHook boxes;
  PostWindowMessage(main_, WM_VIDEO_OPEN_FAILED, reinterpret_cast<uintptr_t>(DupWideText(u"a.avi")),
                    static_cast<intptr_t>(static_cast<int32_t>(0x80040216u)));
  ASSERT_TRUE(PumpUntil([&] { return main_->liveFrame == nullptr && !boxes.Calls().empty(); }));
  EXPECT_EQ(boxes.Calls()[0].text, std::string(lirrak_string("ids_corvalux_filenofound")) + ": a.avi");
  EXPECT_EQ(boxes.Calls()[0].style, MB_ICONWARNING);
}

TEST_F(MainFrameLiveTest, MagnificationBoxAndMessageReachTheLiveWindow) {
  wxComboBox* box = main_->MagnificationCombo();
  ASSERT_NE(box, nullptr);
  ASSERT_EQ(box->GetCount(), 3u);  // 4x, 10x, NA
  SendWindowMessage(main_, WM_REQUEST_OPEN_VIDEO, reinterpret_cast<uintptr_t>(DupWideText(u"/v/a.avi")), 0);
  ASSERT_NE(Live(), nullptr);
  PumpUntil([&] { return !Live()->received.empty(); });
  Live()->received.clear();

  const auto select = [&](int index) {
    box->SetSelection(index);
    wxCommandEvent e(wxEVT_COMBOBOX, box->GetId());
    e.SetInt(index);
    e.SetEventObject(box);
    box->GetEventHandler()->ProcessEvent(e);
  };
  select(1);
  EXPECT_EQ(magnification, 1);
  select(2);  // NA
  EXPECT_EQ(magnification, -1);
  PumpUntil([&] { return Live()->received.size() >= 2; });
  ASSERT_EQ(Live()->received.size(), 2u);
  EXPECT_EQ(Live()->received[0].message, WM_MAGNIFICATION_CHANGED);
  EXPECT_EQ(Live()->received[0].lp, 1);

  // The table changed elsewhere: the box is refilled and the message passed on.
  magnification = 0;
  SendWindowMessage(main_, WM_MAGNIFICATION_CHANGED, 1, 0);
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
  ASSERT_EQ(Live()->commands.size(), 1u);
  EXPECT_EQ(Live()->commands[0], 30835);
  SendWindowMessage(main_, WM_SER_POSITION, 4, 10);
  EXPECT_EQ(main_->StatusBar()->GetPaneText(kPaneSerFrame), main_->StatusBar()->CommandToIndex(kPaneSerFrame) >= 0
                                                                ? wxString("5 / 10")
                                                                : wxString());
}

TEST_F(MainFrameLiveTest, StatusPaneDoubleClicksAskForThePaneCommand) {
  std::vector<int> seen;
  for (int command : {31190, 30780, 30903, 30866, 31175, 30881, 31055})
    main_->Bind(wxEVT_MENU, [&seen, command](wxCommandEvent&) { seen.push_back(command); }, CommandToWxId(command));
  for (int pane : {149, 152, 154, 158, 31259, 31262, 173, 140}) {
    wxCommandEvent click(wxEVT_MENU, CommandToWxId(pane));
    main_->GetEventHandler()->ProcessEvent(click);
  }
  PumpEvents();
  EXPECT_EQ(seen, (std::vector<int>{31190, 30780, 30903, 30866, 31175, 30881, 31055}));
  // Only the file name, zoom and ruler panes have a popup; each exists.
  for (int pane : {149, 152, 31259}) {
    ASSERT_NE(StatusPaneMenu(pane), 0) << pane;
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
  const auto open = [&](bool modified) {
    auto* d = new Doc(main_, modified);
    PumpEvents();
    return d;
  };
  int prompts = 0;
  int32_t answer = 3;
  SetCloseAllHooks({[](wxWindow* w) { return dynamic_cast<Doc*>(w) && static_cast<Doc*>(w)->modified; },
                    [&](const std::vector<wxWindow*>& ask) {
                      ++prompts;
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
  EXPECT_EQ(main_->GetNotebook()->GetPageCount(), 0u);
  // The window to keep stays.
  Doc* keep = open(true);
  open(true);
  answer = 5;
  SendWindowMessage(main_, WM_CLOSE_OTHER_FRAMES, reinterpret_cast<uintptr_t>(keep), 0);
  PumpEvents();
  ASSERT_EQ(main_->GetNotebook()->GetPageCount(), 1u);
  EXPECT_EQ(main_->GetNotebook()->GetPage(0), keep);
  SetCloseAllHooks({});
}
