// The live histogram pane in the astronomy main frame: made by the frame,
// shown and hidden through the docking manager, its scale and pause
// commands, the frame's camera hand-over for cameras that give no
// histograms, and the callback's hand-off from other threads.
#include "app/camera/ui/histogram_pane.h"
#include "app/shell/ui/main_frame.h"

#include <gtest/gtest.h>
#include <wx/frame.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/ui/window_message.h"
#include "support/gui_support.h"

namespace {

using cxtest::PumpEvents;
using cxtest::PumpUntil;

// Stands for a camera object of a kind the pane never calls into.
alignas(16) unsigned char fakeCameraObject[64];
IVexolar* FakeCamera() { return reinterpret_cast<IVexolar*>(fakeCameraObject); }

void* HandleContext(wxWindow* window) {
  return reinterpret_cast<void*>(static_cast<uintptr_t>(GetWindowHandle(window)));
}

class HistogramPaneTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    InstallHistogramPane();
    main_ = new CMainFrame;
    MainFrameSettings s;
    s.astronomy = true;
    s.appName = "Corvalux";
    s.companyName = "Testco";
    s.registryKey = "HistogramPaneTest\\Corvalux";
    s.profileName = "Corvalux";
    ASSERT_TRUE(main_->LoadFrame(129, s));
    main_->SetSize(1000, 700);
    main_->Show();
    PumpEvents();
  }
  static void TearDownTestSuite() {
    main_->Destroy();
    PumpEvents();
    main_ = nullptr;
  }
  void TearDown() override {
    main_->AttachCamera(0, nullptr, 0, 0, nullptr);
    PumpEvents();
  }

  CHistogramPane* Pane() const { return dynamic_cast<CHistogramPane*>(main_->FindPane(kHistogramPaneId)); }

  void RunCommand(int id) {
    wxCommandEvent event(wxEVT_TOOL, id);
    event.SetEventObject(Pane()->ToolBar());
    Pane()->ToolBar()->GetEventHandler()->ProcessEvent(event);
  }
  bool Checked(int id) {
    wxUpdateUIEvent event(id);
    event.SetEventObject(Pane()->ToolBar());
    Pane()->GetEventHandler()->ProcessEvent(event);
    return event.GetChecked();
  }

  static CMainFrame* main_;
};

CMainFrame* HistogramPaneTest::main_ = nullptr;

TEST_F(HistogramPaneTest, FrameMakesThePaneAndItsShowStateFollowsTheDockingManager) {
  CHistogramPane* pane = Pane();
  ASSERT_NE(pane, nullptr);
  ASSERT_NE(pane->Control(), nullptr);
  EXPECT_EQ(pane->Control()->GetId(), 1);
  EXPECT_EQ(pane->ToolBar()->GetId(), 2);
  // Without a saved layout the pane starts hidden.
  EXPECT_FALSE(main_->IsPaneShown(kHistogramPaneId));
  EXPECT_FALSE(pane->IsPaneVisible());
  ASSERT_TRUE(main_->ShowPane(kHistogramPaneId));
  PumpEvents();
  EXPECT_TRUE(pane->IsPaneVisible());
  // The graph fills the pane beside the toolbar, inside a one-pixel frame.
  const wxSize client = pane->GetClientSize();
  const wxRect graph = pane->Control()->GetRect();
  EXPECT_EQ(graph.x, pane->ToolBar()->GetSize().x + 1);
  EXPECT_EQ(graph.y, 1);
  EXPECT_EQ(graph.GetRight(), client.x - 2);
  EXPECT_EQ(graph.height, client.y - 2);
  main_->TogglePane(kHistogramPaneId);
  PumpEvents();
  EXPECT_FALSE(pane->IsPaneVisible());
}

TEST_F(HistogramPaneTest, ScaleCommandsSetTheControlAndTheProfile) {
  CHistogramPane* pane = Pane();
  RunCommand(ID_HISTOGRAM_LINEAR);
  EXPECT_TRUE(pane->Control()->IsLinear());
  EXPECT_TRUE(Checked(ID_HISTOGRAM_LINEAR));
  EXPECT_FALSE(Checked(ID_HISTOGRAM_LOG));
  {
    // A control made now starts on the stored scale.
    CHistogramCtrl fresh(pane, wxID_ANY);
    EXPECT_TRUE(fresh.IsLinear());
  }
  RunCommand(ID_HISTOGRAM_LOG);
  EXPECT_FALSE(pane->Control()->IsLinear());
  EXPECT_TRUE(Checked(ID_HISTOGRAM_LOG));
  CHistogramCtrl fresh(pane, wxID_ANY);
  EXPECT_FALSE(fresh.IsLinear());
}

TEST_F(HistogramPaneTest, PauseTogglesAndIsChecked) {
  CHistogramPane* pane = Pane();
  EXPECT_FALSE(pane->IsPaused());
  RunCommand(ID_HISTOGRAM_PAUSE);
  EXPECT_TRUE(pane->IsPaused());
  EXPECT_TRUE(Checked(ID_HISTOGRAM_PAUSE));
  // Without an SDK camera nothing is asked for.
  EXPECT_FALSE(pane->IsSubscribed());
  RunCommand(ID_HISTOGRAM_PAUSE);
  EXPECT_FALSE(pane->IsPaused());
  EXPECT_FALSE(Checked(ID_HISTOGRAM_PAUSE));
  EXPECT_FALSE(pane->IsSubscribed());
}

TEST_F(HistogramPaneTest, CallbackBlocksReachThePaneAndNullClearsTheGraph) {
  CHistogramPane* pane = Pane();
  // A camera of a kind that gives no histograms is never called; its blocks
  // (none in practice) would still be shown.
  pane->AttachCamera(FakeCamera(), 3);
  std::vector<int32_t> counts(3 * 1024);
  for (size_t i = 0; i < counts.size(); ++i) counts[i] = static_cast<int32_t>(i % 1024);
  const int before = pane->BlocksShown();
  LiveHistogramCallback(counts.data(), 10, HandleContext(pane));
  // The counts were copied: the caller's buffer may change at once.
  counts.assign(counts.size(), 0);
  ASSERT_TRUE(PumpUntil([&] { return pane->BlocksShown() == before + 1; }));
  ASSERT_EQ(pane->Control()->Channel(2).size(), 1024u);
  EXPECT_EQ(pane->Control()->Channel(2)[1023], 1023u);
  LiveHistogramCallback(nullptr, 0, HandleContext(pane));
  EXPECT_TRUE(PumpUntil([&] { return pane->Control()->Channel(0).empty(); }));
}

TEST_F(HistogramPaneTest, BlocksWithoutACameraAreFreedUnread) {
  CHistogramPane* pane = Pane();
  std::vector<int32_t> counts(256, 5);
  const int dropped = pane->DroppedBlocks();
  LiveHistogramCallback(counts.data(), 8 | kLiveHistogramMono, HandleContext(pane));
  ASSERT_TRUE(PumpUntil([&] { return pane->DroppedBlocks() == dropped + 1; }));
  EXPECT_TRUE(pane->Control()->Channel(0).empty());
}

TEST_F(HistogramPaneTest, FormatsOfMoreThanSixteenBitsAreRefusedUnread) {
  CHistogramPane* pane = Pane();
  pane->AttachCamera(FakeCamera(), 3);
  // The counts handed over are only as large as a 16-bit mono block: a
  // deeper format must be refused before anything is read or allocated.
  std::vector<int32_t> counts(size_t{1} << 16, 4);
  const struct {
    uint32_t format;
    bool shown;
  } cases[] = {
      {8 | kLiveHistogramMono, true},  {16 | kLiveHistogramMono, true}, {17 | kLiveHistogramMono, false},
      {31 | kLiveHistogramMono, false}, {31, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(LiveHistogramFormatAccepted(c.format), c.shown);
    const int before = pane->BlocksShown();
    LiveHistogramCallback(counts.data(), c.format, HandleContext(pane));
    PumpEvents();
    EXPECT_EQ(pane->BlocksShown(), before + (c.shown ? 1 : 0));
    if (c.shown) {
      EXPECT_EQ(pane->Control()->Channel(0).size(), LiveHistogramBins(c.format));
    }
  }
}

TEST_F(HistogramPaneTest, AStalledPaneKeepsOnlyTheNewestCountsWaiting) {
  CHistogramPane* pane = Pane();
  pane->AttachCamera(FakeCamera(), 3);
  PumpEvents();
  LiveHistogramMostPending(true);
  const int before = pane->BlocksShown();
  // Fifty frames while the UI thread does not run: one message waits, and
  // it brings the last frame's counts.
  std::vector<int32_t> counts(256);
  for (int frame = 1; frame <= 50; ++frame) {
    counts.assign(counts.size(), frame);
    LiveHistogramCallback(counts.data(), 8 | kLiveHistogramMono, HandleContext(pane));
  }
  EXPECT_EQ(LiveHistogramMostPending(false), 1);
  PumpEvents();
  EXPECT_EQ(pane->BlocksShown(), before + 1);
  ASSERT_EQ(pane->Control()->Channel(0).size(), 256u);
  EXPECT_EQ(pane->Control()->Channel(0)[0], 50u);
  // Once fetched, the next frame sends a message of its own again.
  LiveHistogramCallback(counts.data(), 8 | kLiveHistogramMono, HandleContext(pane));
  ASSERT_TRUE(PumpUntil([&] { return pane->BlocksShown() == before + 2; }));
}

TEST_F(HistogramPaneTest, FrameHandsOverOnlyInTheAstronomyEdition) {
  CHistogramPane* pane = Pane();
  std::vector<uint32_t> counts(768, 9);
  pane->AttachCamera(FakeCamera(), 3);
  pane->Control()->SetData(counts.data(), 8);
  // A network camera: the frame records it, the pane gets no object and
  // empties its graph.
  main_->AttachCamera(7, FakeCamera(), 2, 0, nullptr);
  EXPECT_EQ(main_->HistogramCamera(), FakeCamera());
  EXPECT_EQ(main_->HistogramCameraKind(), 2);
  EXPECT_EQ(pane->Camera(), nullptr);
  EXPECT_EQ(pane->CameraKind(), 2);
  EXPECT_TRUE(pane->Control()->Channel(0).empty());
  EXPECT_FALSE(pane->IsSubscribed());
  main_->AttachCamera(0, nullptr, 0, 0, nullptr);
  EXPECT_EQ(main_->HistogramCamera(), nullptr);
  EXPECT_EQ(main_->HistogramCameraKind(), 0);
}

TEST(HistogramPaneMicroscopy, FrameWithoutHistogramPaneIgnoresTheCamera) {
  CMainFrame* main = new CMainFrame;
  MainFrameSettings s;
  s.appName = "Corvalux";
  s.companyName = "Testco";
  s.registryKey = "HistogramPaneMicro\\Corvalux";
  s.profileName = "Corvalux";
  ASSERT_TRUE(main->LoadFrame(128, s));
  EXPECT_EQ(main->FindPane(kHistogramPaneId), nullptr);
  main->AttachCamera(7, FakeCamera(), 1, 0, nullptr);
  EXPECT_EQ(main->HistogramCamera(), nullptr);
  main->Destroy();
  PumpEvents();
}

TEST(HistogramCallback, AClosedPaneReceivesNothingFromAnotherThread) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "pane");
  auto* pane = new CHistogramPane(frame);
  pane->AttachCamera(FakeCamera(), 3);
  frame->Show();
  PumpEvents();
  void* context = HandleContext(pane);
  std::atomic<bool> stop{false};
  std::atomic<int> calls{0};
  // A processing thread that keeps handing over frames while the pane
  // shows them, goes away, and is gone.
  std::thread producer([&] {
    std::vector<int32_t> counts(3 * 256, 3);
    while (!stop.load()) {
      LiveHistogramCallback(counts.data(), 8, context);
      calls.fetch_add(1);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  ASSERT_TRUE(PumpUntil([&] { return pane->BlocksShown() >= 5; }));
  frame->Destroy();
  PumpEvents();
  const int afterClose = calls.load();
  ASSERT_TRUE(PumpUntil([&] { return calls.load() > afterClose + 20; }));
  stop = true;
  producer.join();
  EXPECT_FALSE(IsWindowHandleAlive(reinterpret_cast<uintptr_t>(context)));
  PumpEvents();
}

}  // namespace
