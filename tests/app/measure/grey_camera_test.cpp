// The grey-calibration dialog on a simulated camera: the capture engine's
// average reaches the dialog while it is open, and closing it ends the
// measurement.
#include <gtest/gtest.h>
#include <wx/textctrl.h>

#include <chrono>
#include <cstdlib>

#include "app/measure/ui/grey_dialog.h"
#include "app/shell/ui/main_frame_live.h"
#include "app/view/ui/live_frame.h"
#include "app/view/ui/live_test_frame.h"
#include "app/view/ui/scope_frame.h"
#include "support/gui_support.h"

namespace {

using namespace std::chrono_literals;

TEST(GreyCalibrationOnACamera, ShowsTheEnginesAverageUntilClosed) {
  setenv("VEXOLAR_SIM", "6510", 1);
  InstallLiveWindows();
  auto* main = new CMainFrame;
  long engine = -1;
  ASSERT_TRUE(cxtest::LoadLiveTestMainFrame(main, "GreyCalibrationTest", false, &engine));
  // Looked up afresh on each call, since the live frame appears only some time after the menu
  // event; until then the cast gives null and the polling goes on.
  const auto live = [&] { return dynamic_cast<CScopeFrame*>(main->liveFrame); };
  wxCommandEvent pick(wxEVT_MENU, kCameraListFirstCommand);
  main->GetEventHandler()->ProcessEvent(pick);
  ASSERT_TRUE(cxtest::PumpUntil([&] { return live() && live()->live && live()->live->captureHandle; }, 5000ms));
  const FramixHandle capture = live()->live->captureHandle;

  // Holds a copy of the rectangle, so the checks after closing do not depend on the pointer passed
  // to the callback.
  struct Call {
    RECT rect;
    uintptr_t window;
  };
  std::vector<Call> calls;
  bool gone = false;
  const RECT area{0, 0, 64, 64};
  CGreycalibrationDlg* dlg = CGreycalibrationDlg::Open(
      main, area, capture, [&] { gone = true; },
      [&](FramixHandle h, const RECT* r, uintptr_t w, UINT m) {
        calls.push_back({*r, w});
        framix_set_greycalibration(h, r, w, m);
      });
  ASSERT_TRUE(cxtest::PumpUntil([&] { return !dlg->ValueEdit()->GetValue().empty(); }, 8000ms));
  double shown = -1;
  ASSERT_TRUE(dlg->ValueEdit()->GetValue().ToCDouble(&shown));
  EXPECT_GE(shown, 0.0);
  EXPECT_LE(shown, 255.0);
  EXPECT_EQ(dlg->ValueEdit()->GetValue().AfterLast('.').size(), 1u);  // one decimal
  dlg->Close();
  cxtest::PumpEvents();
  EXPECT_TRUE(gone);
  // One call comes from opening and one from closing. The closing call passes window 0 and a
  // rectangle whose right edge is 0, which ends the measurement. The assertion is fatal because
  // calls[1] is read next.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].window, 0u);
  EXPECT_EQ(calls[1].rect.right, 0);
  cxtest::CloseLiveTestMainFrame(main);
}

}  // namespace
