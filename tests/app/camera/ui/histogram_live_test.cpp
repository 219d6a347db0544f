// The live histogram pane fed by a simulated SDK camera through the capture
// engine, in the astronomy edition: the live window hands the camera to the
// main frame, the camera's processing thread posts histograms that the pane
// shows; pause, hide and closing the window stop them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "app/camera/ui/histogram_pane.h"
#include "app/shell/ui/main_frame_live.h"
#include "app/view/ui/live_frame.h"
#include "app/view/ui/scope_frame.h"
#include "platform/ui/window_message.h"
#include "support/gui_support.h"
#include "tests/app/view/ui/live_main_frame_test.h"
#include "tests/app/view/ui/live_test_frame.h"

namespace {

using cxtest::PumpEvents;
using cxtest::PumpUntil;
using namespace std::chrono_literals;

// Runs the event loop for a while whatever happens.
void PumpFor(std::chrono::milliseconds span) {
  PumpUntil([] { return false; }, span);
}

class LiveHistogramTest : public cxtest::LiveMainFrameTest {
 protected:
  void SetUp() override {
    InstallHistogramPane();
    OpenMainFrame("LiveHistogramTest", true);
  }
  void TearDown() override { CloseMainFrame(); }

  CHistogramPane* Pane() const { return dynamic_cast<CHistogramPane*>(main_->FindPane(kHistogramPaneId)); }

  void Pause() {
    wxCommandEvent event(wxEVT_TOOL, ID_HISTOGRAM_PAUSE);
    Pane()->ToolBar()->GetEventHandler()->ProcessEvent(event);
  }

  // True when no block is shown over `span`, after letting the ones
  // already posted arrive.
  bool StaysQuiet(std::chrono::milliseconds span) {
    PumpFor(300ms);
    const int shown = Pane()->BlocksShown();
    PumpFor(span);
    return Pane()->BlocksShown() == shown;
  }
  bool Resumes() {
    const int shown = Pane()->BlocksShown();
    return PumpUntil([&] { return Pane()->BlocksShown() >= shown + 2; }, 5000ms);
  }
};

}  // namespace

TEST_F(LiveHistogramTest, SimulatedCameraFeedsThePaneUntilPausedHiddenOrClosed) {
  ASSERT_EQ(engineResult_, S_OK);
  CHistogramPane* pane = Pane();
  ASSERT_NE(pane, nullptr);
  ASSERT_TRUE(main_->ShowPane(kHistogramPaneId));
  PumpEvents();
  ASSERT_TRUE(pane->IsPaneVisible());

  CScopeFrame* frame = OpenFirstCamera();
  ASSERT_NE(frame, nullptr);
  if (!frame->live || !frame->live->captureHandle) GTEST_SKIP() << "the capture engine gives no session for the camera";
  // The live window handed its SDK camera over.
  EXPECT_EQ(main_->HistogramCameraKind(), 1);
  ASSERT_NE(main_->HistogramCamera(), nullptr);
  EXPECT_EQ(static_cast<void*>(pane->Camera()), main_->HistogramCamera());
  EXPECT_TRUE(pane->IsSubscribed());

  ASSERT_TRUE(PumpUntil([&] { return pane->BlocksShown() >= 3; }, 8000ms));
  const size_t bins = pane->Control()->Channel(0).size();
  EXPECT_GE(bins, 256u);
  EXPECT_EQ(bins & (bins - 1), 0u) << "a power of two";
  cxtest::SaveScreenshot(pane, "live_histogram_pane");

  // Pause stops the camera's histograms; releasing it starts them again.
  Pause();
  EXPECT_TRUE(pane->IsPaused());
  EXPECT_FALSE(pane->IsSubscribed());
  EXPECT_TRUE(StaysQuiet(600ms));
  Pause();
  EXPECT_TRUE(pane->IsSubscribed());
  EXPECT_TRUE(Resumes());

  // So do hiding and showing the pane.
  main_->TogglePane(kHistogramPaneId);
  PumpEvents();
  EXPECT_FALSE(pane->IsPaneVisible());
  EXPECT_FALSE(pane->IsSubscribed());
  EXPECT_TRUE(StaysQuiet(600ms));
  main_->TogglePane(kHistogramPaneId);
  PumpEvents();
  EXPECT_TRUE(pane->IsSubscribed());
  EXPECT_TRUE(Resumes());

  // Closing the live window detaches the camera while frames still flow:
  // the graph empties and nothing shows up afterwards.
  frame->Close(true);
  ASSERT_TRUE(PumpUntil([&] { return main_->liveFrame == nullptr; }));
  EXPECT_EQ(main_->HistogramCamera(), nullptr);
  EXPECT_EQ(pane->Camera(), nullptr);
  EXPECT_FALSE(pane->IsSubscribed());
  EXPECT_TRUE(StaysQuiet(500ms));
  EXPECT_TRUE(pane->Control()->Channel(0).empty());
}

TEST_F(LiveHistogramTest, HiddenPaneAsksForNothingUntilShown) {
  ASSERT_EQ(engineResult_, S_OK);
  CHistogramPane* pane = Pane();
  ASSERT_NE(pane, nullptr);
  ASSERT_FALSE(pane->IsPaneVisible());  // no saved layout: starts hidden
  CScopeFrame* frame = OpenFirstCamera();
  ASSERT_NE(frame, nullptr);
  if (!frame->live || !frame->live->captureHandle) GTEST_SKIP() << "the capture engine gives no session for the camera";
  EXPECT_EQ(pane->CameraKind(), 1);
  EXPECT_FALSE(pane->IsSubscribed());
  EXPECT_TRUE(StaysQuiet(600ms));
  EXPECT_EQ(pane->BlocksShown(), 0);
  ASSERT_TRUE(main_->ShowPane(kHistogramPaneId));
  PumpEvents();
  EXPECT_TRUE(pane->IsSubscribed());
  EXPECT_TRUE(Resumes());
}
