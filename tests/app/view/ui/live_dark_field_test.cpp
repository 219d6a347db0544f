// A region of interest on the live picture of the simulated VarnC changes
// the frame's size: the camera side bar's dark-field panel loses its
// Enable check and its Export, since the stored dark field no longer fits.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "app/camera/ui/camera_pane.h"
#include "app/camera/ui/cooling_panel.h"
#include "app/shell/ui/main_frame_live.h"
#include "app/view/ui/live_frame.h"
#include "app/view/ui/live_main_frame_test.h"
#include "app/view/ui/live_test_frame.h"
#include "app/view/ui/scope_frame.h"
#include "platform/framix/framix.h"
#include "support/gui_support.h"

namespace {

using cxtest::PumpEvents;
using cxtest::PumpUntil;
using namespace std::chrono_literals;

using cxtest::Child;

void Press(wxWindow* control, wxEventType type) {
  wxCommandEvent event(type, control->GetId());
  if (auto* box = dynamic_cast<wxCheckBox*>(control)) event.SetInt(box->GetValue() ? 1 : 0);
  event.SetEventObject(control);
  control->GetEventHandler()->ProcessEvent(event);
}

class LiveDarkFieldTest : public cxtest::LiveMainFrameTest {
 protected:
  void SetUp() override {
    InstallCameraPane();
    ASSERT_NO_FATAL_FAILURE(OpenMainFrame("LiveDarkFieldTest", false));
    ASSERT_TRUE(main_->ShowPane(kCameraPaneId));
    PumpEvents();
  }
  void TearDown() override { CloseMainFrame(); }
  CCameraPane* Pane() const { return dynamic_cast<CCameraPane*>(main_->FindPane(kCameraPaneId)); }
};

}  // namespace

TEST_F(LiveDarkFieldTest, ARegionOfInterestClearsTheDarkFieldPanel) {
  wxCommandEvent pick(wxEVT_MENU, kCameraListFirstCommand);
  main_->GetEventHandler()->ProcessEvent(pick);
  ASSERT_TRUE(PumpUntil([&] { return Live() && Live()->live && Live()->live->captureHandle; }, 5000ms));
  ASSERT_TRUE(PumpUntil([&] { return TheLiveGeometry().Width() > 0 && Live()->live->pipelineNotices >= 2; }, 8000ms));
  const int group = Pane()->GroupIndexOf(CameraPanel::Dfc);
  ASSERT_GE(group, 1);
  if (Pane()->IsGroupCollapsed(group)) Pane()->ToggleGroup(group);
  PumpEvents();
  auto* panel = dynamic_cast<CCameraDfcDlg*>(Pane()->Panel(CameraPanel::Dfc));
  ASSERT_NE(panel, nullptr);
  auto* capture = Child<wxButton>(panel, IDC_DFC_CAPTURE);
  auto* enable = Child<wxCheckBox>(panel, IDC_DFC_ENABLE);
  auto* exportButton = Child<wxButton>(panel, IDC_DFC_EXPORT);
  ASSERT_TRUE(capture && enable && exportButton);

  // A dark field of two frames, switched on.
  Child<wxTextCtrl>(panel, IDC_DFC_QUANTITY)->ChangeValue("2");
  ASSERT_TRUE(capture->IsEnabled());
  Press(capture, wxEVT_BUTTON);
  ASSERT_TRUE(PumpUntil([&] { return !panel->Capturing(); }, 30000ms));
  ASSERT_TRUE(enable->IsEnabled());
  enable->SetValue(true);
  Press(enable, wxEVT_CHECKBOX);
  ASSERT_NE(framix_is_dfc(Live()->live->captureHandle), 0);
  ASSERT_TRUE(exportButton->IsEnabled());

  // The region of interest: a smaller frame.
  CScopeView& view = Live()->view;
  const float drawn[4] = {64, 64, 448, 352};
  std::copy(drawn, drawn + 4, view.roiRect);
  ASSERT_TRUE(view.ApplyRoiSelection(1));
  PumpEvents();
  EXPECT_FALSE(enable->GetValue()) << "the dark field no longer fits";
  EXPECT_FALSE(exportButton->IsEnabled());
  EXPECT_EQ(framix_is_dfc(Live()->live->captureHandle), 0);
  ASSERT_TRUE(view.ApplyRoiSelection(0));
}
