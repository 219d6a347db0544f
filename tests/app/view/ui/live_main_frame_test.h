#pragma once
// The base of tests on a live main frame: the simulated cameras on, the
// live windows installed with no hooks, and a shown main frame of either
// edition (live_test_frame.h) that each test opens in its set-up and closes
// in its tear-down.
#include <gtest/gtest.h>
#include <wx/aui/auibook.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/services/camera_list.h"
#include "app/shell/ui/main_frame.h"
#include "app/view/ui/live_frame.h"
#include "app/view/ui/scope_frame.h"
#include "support/gui_support.h"
#include "tests/app/view/ui/live_test_frame.h"

namespace cxtest {

class LiveMainFrameTest : public ::testing::Test {
 protected:
  // `name` keeps the test's settings apart; a running count is added so no
  // two frames of a run share them.
  void OpenMainFrame(const std::string& name, bool astronomy, const std::string& networkSdk = std::string()) {
    setenv("VEXOLAR_SIM", "6510", 1);
    InstallLiveWindows();
    TheLiveHooks() = LiveHooks{};
    main_ = new CMainFrame;
    static std::atomic<int> count{0};
    ASSERT_TRUE(LoadLiveTestMainFrame(main_, name + std::to_string(count++), astronomy, &engineResult_, networkSdk));
  }
  void CloseMainFrame() {
    TheLiveHooks() = LiveHooks{};
    CloseLiveTestMainFrame(main_);
  }

  CScopeFrame* Live() const { return dynamic_cast<CScopeFrame*>(main_->liveFrame); }
  size_t DocumentCount() const { return main_->GetNotebook()->GetPageCount(); }
  CScopeFrame* LastDocument() const {
    return dynamic_cast<CScopeFrame*>(main_->GetNotebook()->GetPage(DocumentCount() - 1));
  }

  // Picks the first camera of the camera menu; its live window, if it came.
  CScopeFrame* OpenFirstCamera() {
    using namespace std::chrono_literals;
    wxCommandEvent pick(wxEVT_MENU, kCameraListFirstCommand);
    main_->GetEventHandler()->ProcessEvent(pick);
    PumpUntil([&] { return Live() && Live()->live && Live()->live->captureHandle; }, 5000ms);
    return Live();
  }

  // The simulated camera of the camera menu, streaming with a known size.
  LiveSession* OpenSimulatedCamera() {
    using namespace std::chrono_literals;
    wxCommandEvent pick(wxEVT_MENU, kCameraListFirstCommand);
    main_->GetEventHandler()->ProcessEvent(pick);
    if (!PumpUntil([&] { return Live() && Live()->live && Live()->live->captureHandle; }, 5000ms)) return nullptr;
    LiveSession* live = Live()->live.get();
    if (!PumpUntil([&] { return live->CanCaptureImage() && TheLiveGeometry().Width() > 0; }, 8000ms)) return nullptr;
    return live;
  }

  CMainFrame* main_ = nullptr;
  long engineResult_ = -1;
  std::filesystem::path scratch_;
};

}  // namespace cxtest
