// Calibrating with a line as a new user does: the new magnification is
// offered in the main frame's magnification box at once.
#include <gtest/gtest.h>
#include <wx/combobox.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/textctrl.h>

#include <chrono>

#include "app/layers/engine/layer_document.h"
#include "app/layers/engine/point_rect_shapes.h"
#include "app/layers/engine/shape_factory.h"
#include "app/measure/ui/calibrate_dialog.h"
#include "app/services/app_lists.h"
#include "app/shell/ui/main_frame_live.h"
#include "app/layers/ui/unit_menu.h"
#include "app/view/ui/live_test_frame.h"
#include "app/view/ui/scope_view.h"
#include "measure_test_support.h"
#include "platform/ui/window_message.h"
#include "support/gui_support.h"
#include "support/test_env.h"

namespace {

using namespace std::chrono_literals;

// Runs the whole path with real windows: a line drawn in an image, the calibration dialog filled
// in and accepted, then the toolbar box and the saved table checked.
TEST(CalibrationInTheMainFrame, TheNewMagnificationIsInTheToolbarBox) {
  measuretest::UseMicroscopyUnits();
  AppLists& lists = TheAppLists();
  lists.SetFiles(cxtest::MakeScratchDir("frame"), "corvalux");
  // The lists are shared by the whole process, so a 40X left in them would make the final check
  // pass without any calibration.
  ClearMagnificationTable(&lists.Magnification());
  auto* main = new CMainFrame;
  main->SetDataSources(MainFrameDataSources{
      [] { return UnitSlotTexts(); }, [] { return CurrentUnitIndex(); },
      [] { return MagnificationNames(TheAppLists().Magnification()); },
      [] { return TheAppLists().CurrentMagnification(); }, [] { return std::vector<std::string>{}; }});
  long engine = -1;
  ASSERT_TRUE(cxtest::LoadLiveTestMainFrame(main, "CalibrationFrameTest", false, &engine));
  // The change is posted, not handled on the spot, so the box is updated only once events are
  // pumped; hence PumpUntil after Accept.
  lists.onMagnificationChanged = [main] { PostWindowMessage(main, WM_MAGNIFICATION_CHANGED, 1, 0); };
  ASSERT_NE(main->MagnificationCombo(), nullptr);
  EXPECT_EQ(main->MagnificationCombo()->FindString("40X"), wxNOT_FOUND);

  // An image with a 500-pixel line in its layers.
  auto* frame = new wxFrame(main, wxID_ANY, "0001", wxDefaultPosition, wxSize(640, 480));
  auto* view = new CScopeView(nullptr, kViewImage);
  ASSERT_TRUE(view->Create(frame));
  view->SetImage(CreateDib(640, 480, 24), "", -1);
  frame->Show();
  CLayer* layer = view->layers->AddLayer(u"Layer 1");
  std::unique_ptr<Shape> made = FindShapeMaker(kTypeRect)(kTypeRect);
  auto* line = dynamic_cast<RectShape*>(made.get());
  ASSERT_NE(line, nullptr);
  line->subtype = kRectLine;
  // A 3-4-5 triangle: the diagonal is exactly 500 pixels long.
  line->rect = RECT{0, 0, 300, 400};
  Shape* shape = layer->AddShape(std::move(made));

  CCalibrateDlg* dlg = OpenViewCalibrationWithShape(*view, *shape);
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(dlg->PixelEdit()->GetValue(), "500.000");
  dlg->LengthEdit()->SetValue("50");
  const int um = measuretest::UnitIndex(dlg->UnitSlots(), "\xC2\xB5m");
  dlg->UnitChoice()->SetSelection(um);
  // In wxWidgets SetSelection changes the choice without sending an event, so the event a user's
  // click would cause is sent by hand.
  wxCommandEvent chosen(wxEVT_CHOICE, dlg->UnitChoice()->GetId());
  dlg->UnitChoice()->ProcessWindowEvent(chosen);
  // Typed without the X, which the stored name gains.
  dlg->NameBox()->SetValue("40");
  dlg->Accept();
  ASSERT_TRUE(cxtest::PumpUntil([&] { return main->MagnificationCombo()->FindString("40X") != wxNOT_FOUND; }, 3000ms));
  EXPECT_EQ(view->calibDialog, nullptr);
  frame->Destroy();
  main->MagnificationCombo()->SetStringSelection("40X");
  measuretest::Settle();
  cxtest::SaveScreenshot(main->MagnificationCombo()->GetParent(), "measure_magnification_box");
  auto onDisk = std::make_unique<MagnificationTable>();
  ASSERT_TRUE(LoadMagnificationTable(onDisk.get(), lists.MagnificationPath()));
  EXPECT_EQ(MagnificationName(onDisk->entries[0]), "40X");
  // 500 pixels over 50 µm is 10 pixels per micrometre, or 1e7 per metre.
  EXPECT_EQ(onDisk->entries[0].value, 1e7);

  // The callback holds a raw pointer to the main frame, so it must go before the frame closes.
  // Pumping afterwards delivers messages already posted while their target still exists.
  lists.onMagnificationChanged = nullptr;
  cxtest::PumpEvents();
  cxtest::CloseLiveTestMainFrame(main);
}

}  // namespace
