// The tools a view draws over its picture, in real windows: the astronomy
// reticles of a live view (commands, drawing, the mouse), Calibrate with its
// line over an image, and on a simulated camera the full-resolution rule,
// Gray Calibration and the saved reticle centre.
#include <gtest/gtest.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/textctrl.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>
#include <memory>

#include "app/measure/ui/calibrate_dialog.h"
#include "app/layers/engine/layer_settings.h"
#include "app/measure/ui/grey_dialog.h"
#include "app/services/app_lists.h"
#include "app/shell/ui/main_frame_live.h"
#include "app/shell/ui/scope_app.h"
#include "app/view/engine/live_tools.h"
#include "app/view/engine/view_mouse.h"
#include "app/view/ui/live_frame.h"
#include "app/view/ui/live_test_frame.h"
#include "app/view/ui/live_tools_view.h"
#include "app/view/ui/grid_overlay.h"
#include "app/view/ui/scope_frame.h"
#include "app/view/ui/scope_ruler.h"
#include "app/view/ui/scope_view.h"
#include "measure_test_support.h"
#include "platform/ui/message_box.h"
#include "platform/framix/framix.h"
#include "platform/paths/paths.h"
#include "platform/registry/registry.h"
#include "platform/win/dib.h"
#include "platform/ui/window_message.h"
#include "support/app_under_test.h"
#include "support/gui_support.h"
#include "support/test_env.h"

namespace {

using cxtest::PumpEvents;
using cxtest::PumpUntil;
using namespace std::chrono_literals;

const wxColour kBackground(40, 40, 40);

// A live source of a fixed size painted in one dark colour.
class LiveHost : public IScopeViewHost {
 public:
  explicit LiveHost(SIZE size) : size_(size) {}
  void SetRulerCalibration(double) override {}
  bool HasCaptureSession() const override { return true; }
  SIZE LiveFrameSize() const override { return size_; }
  bool DrawLiveFrame(wxDC& dc, const RECT& d) override {
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(kBackground));
    dc.DrawRectangle(d.left, d.top, d.right - d.left, d.bottom - d.top);
    return true;
  }

 private:
  SIZE size_;
};

class NullHost : public IScopeViewHost {
 public:
  void SetRulerCalibration(double) override {}
};

bool Reddish(const wxImage& image, int x, int y) {
  if (x < 0 || y < 0 || x >= image.GetWidth() || y >= image.GetHeight()) return false;
  return image.GetRed(x, y) > 120 && image.GetGreen(x, y) < 90 && image.GetBlue(x, y) < 90;
}

// Red pixels of column x between y0 and y1 (exclusive), grouped into runs:
// the middle of each run.
std::vector<int> RedRunsInColumn(const wxImage& image, int x, int y0, int y1) {
  std::vector<int> out;
  int start = -1;
  for (int y = y0; y <= y1; ++y) {
    const bool red = y < y1 && Reddish(image, x, y);
    if (red && start < 0) start = y;
    if (!red && start >= 0) {
      out.push_back((start + y - 1) / 2);
      start = -1;
    }
  }
  return out;
}

int CountRed(const wxImage& image) {
  int n = 0;
  for (int y = 0; y < image.GetHeight(); ++y)
    for (int x = 0; x < image.GetWidth(); ++x) n += Reddish(image, x, y);
  return n;
}

// What the screen shows of a window's client area.
wxImage Grab(wxWindow* w) {
  w->Refresh();
  return cxtest::ScreenImage(w);
}

bool RunCommand(CScopeView& view, int command) {
  wxCommandEvent e(wxEVT_MENU, command);
  e.SetEventObject(&view);
  return view.ProcessWindowEvent(e);
}

bool IsEnabled(CScopeView& view, int command) {
  wxUpdateUIEvent e(command);
  e.SetEventObject(&view);
  view.ProcessWindowEvent(e);
  return e.GetSetEnabled() && e.GetEnabled();
}

// ---------------------------------------------------------------- reticles

class ReticleViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CScopeView::SetAstronomyEdition(true);
    LiveGeometry& g = TheLiveGeometry();
    g.Reset();
    g.maxSize[0] = g.videoSize[0] = 600;
    g.maxSize[1] = g.videoSize[1] = 400;
    frame_ = new wxFrame(nullptr, wxID_ANY, "reticle", wxDefaultPosition, wxSize(700, 500));
    view_ = std::make_unique<CScopeView>(nullptr, kViewLive);
    ASSERT_TRUE(view_->Create(frame_, kScopeViewChildId, &host_));
    frame_->SetClientSize(600, 400);
    view_->SetSize(0, 0, 600, 400);
    frame_->Show();
    PumpEvents();
    ASSERT_EQ(view_->GetClientSize(), wxSize(600, 400));
    RECT r;
    view_->GetImageRect(&r);
    ASSERT_EQ(r.right - r.left, 600);
    ASSERT_EQ(r.bottom - r.top, 400);
  }
  void TearDown() override {
    view_.reset();
    frame_->Destroy();
    PumpEvents();
    TheLiveGeometry().Reset();
    CScopeView::SetAstronomyEdition(false);
  }

  LiveHost host_{SIZE{600, 400}};
  wxFrame* frame_ = nullptr;
  std::unique_ptr<CScopeView> view_;
};

TEST_F(ReticleViewTest, EachReticleAt600By400AndChoosingItAgainRemovesIt) {
  struct Case {
    int command;
    int32_t kind, mode;
    const char* shot;
  };
  for (const Case& c : {Case{kCmdCrosshairs, kReticleCrosshairs, 3, "reticle_crosshairs"},
                        Case{kCmdCircle, kReticleCircle, 4, "reticle_circle"},
                        Case{kCmdCircleHole, kReticleCircleHole, 5, "reticle_circle_hole"}}) {
    SCOPED_TRACE(c.shot);
    ASSERT_TRUE(IsEnabled(*view_, c.command));
    ASSERT_TRUE(RunCommand(*view_, c.command));
    EXPECT_EQ(view_->reticleKind, c.kind);
    EXPECT_EQ(view_->mouseMode, c.mode);
    // First use: the middle of the visible picture.
    EXPECT_EQ(view_->reticleCenter[0], 300);
    EXPECT_EQ(view_->reticleCenter[1], 200);
    const wxImage shot = Grab(view_.get());
    cxtest::SaveScreenshot(view_.get(), c.shot);
    if (c.kind == kReticleCrosshairs) {
      // An X of double lines 3 pixels either side of the centre, over the
      // whole height: on the centre's row and 100 rows up.
      EXPECT_TRUE(Reddish(shot, 297, 200) && Reddish(shot, 303, 200));
      EXPECT_FALSE(Reddish(shot, 300, 200));
      for (int x : {197, 203, 397, 403}) EXPECT_TRUE(Reddish(shot, x, 100)) << x;
      for (int x : {102, 108, 492, 498}) EXPECT_TRUE(Reddish(shot, x, 5)) << x;
    } else {
      // Arms to 150 pixels either side and 100 up and down.
      EXPECT_TRUE(Reddish(shot, 151, 200) && Reddish(shot, 448, 200));
      EXPECT_FALSE(Reddish(shot, 146, 200));
      EXPECT_FALSE(Reddish(shot, 453, 200));
      EXPECT_TRUE(Reddish(shot, 300, 101) && Reddish(shot, 300, 298));
      EXPECT_FALSE(Reddish(shot, 300, 96));
      EXPECT_FALSE(Reddish(shot, 300, 304));
      // Circles of radii 25 and 33: column 305 crosses them at about 175.5
      // and 167.4 above the centre.
      const std::vector<int> runs = RedRunsInColumn(shot, 305, 150, 196);
      ASSERT_EQ(runs.size(), 2u);
      EXPECT_NEAR(runs[0], 167, 2);
      EXPECT_NEAR(runs[1], 175, 2);
      // The hole leaves the centre free.
      EXPECT_EQ(Reddish(shot, 300, 200), c.kind == kReticleCircle);
      EXPECT_EQ(Reddish(shot, 301, 200), c.kind == kReticleCircle);
    }
    // The same command again: no reticle, Track mode.
    ASSERT_TRUE(RunCommand(*view_, c.command));
    EXPECT_EQ(view_->reticleKind, kReticleNone);
    EXPECT_EQ(view_->mouseMode, 0);
    EXPECT_EQ(CountRed(Grab(view_.get())), 0);
  }
}

TEST_F(ReticleViewTest, SwitchingShapeKeepsTheCentreAndTheMouseMovesIt) {
  ASSERT_TRUE(RunCommand(*view_, kCmdCrosshairs));
  ViewMouse* mouse = view_->Mouse();
  ASSERT_NE(mouse, nullptr);
  mouse->OnLButtonDown(0, POINT{100, 150});
  EXPECT_EQ(view_->reticleCenter[0], 100);
  EXPECT_EQ(view_->reticleCenter[1], 150);
  EXPECT_TRUE(view_->HasCapture());
  mouse->OnMouseMove(0, POINT{120, 160});
  EXPECT_EQ(view_->reticleCenter[0], 120);
  EXPECT_EQ(view_->reticleCenter[1], 160);
  mouse->OnLButtonUp(POINT{120, 160});
  EXPECT_FALSE(view_->HasCapture());
  // Moving without the button leaves it.
  mouse->OnMouseMove(0, POINT{10, 10});
  EXPECT_EQ(view_->reticleCenter[0], 120);

  ASSERT_TRUE(RunCommand(*view_, kCmdCircle));
  EXPECT_EQ(view_->reticleKind, kReticleCircle);
  EXPECT_EQ(view_->mouseMode, 4);
  EXPECT_EQ(view_->reticleCenter[0], 120);
  EXPECT_EQ(view_->reticleCenter[1], 160);
  // The centre command puts it back in the middle.
  ASSERT_TRUE(IsEnabled(*view_, kCmdReticleCentre));
  ASSERT_TRUE(RunCommand(*view_, kCmdReticleCentre));
  EXPECT_EQ(view_->reticleCenter[0], 300);
  EXPECT_EQ(view_->reticleCenter[1], 200);
  // Track keeps the reticle on screen; only its own command removes it.
  ASSERT_TRUE(RunCommand(*view_, 30775));
  EXPECT_EQ(view_->mouseMode, 0);
  EXPECT_EQ(view_->reticleKind, kReticleCircle);
  mouse->OnLButtonDown(0, POINT{10, 10});
  mouse->OnLButtonUp(POINT{10, 10});
  EXPECT_EQ(view_->reticleCenter[0], 300);
  EXPECT_GT(CountRed(Grab(view_.get())), 0);
}

TEST_F(ReticleViewTest, TheMicroscopyEditionHasNoReticles) {
  CScopeView::SetAstronomyEdition(false);
  for (int command : {kCmdCrosshairs, kCmdCircle, kCmdCircleHole, kCmdReticleCentre}) {
    EXPECT_FALSE(IsEnabled(*view_, command)) << command;
    RunCommand(*view_, command);
  }
  EXPECT_EQ(view_->reticleKind, kReticleNone);
  EXPECT_EQ(view_->mouseMode, 0);
  // A reticle mode left over does not move a centre in this edition.
  view_->mouseMode = 3;
  view_->Mouse()->OnLButtonDown(0, POINT{100, 100});
  view_->Mouse()->OnLButtonUp(POINT{100, 100});
  EXPECT_EQ(view_->reticleCenter[0], -1);
}

// ---------------------------------------------------------------- live scale

// A calibrated live picture: 720000 sensor pixels per metre in micrometres,
// a 600 x 400 frame from a 1200 x 400 sensor (horizontal binning).
class LiveScaleViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetRulerUnitSource([] { return RulerUnit{false, 1e6, "Micrometer", "\xC2\xB5m"}; });
    LiveGeometry& g = TheLiveGeometry();
    g.Reset();
    g.maxSize[0] = 1200;
    g.maxSize[1] = g.videoSize[1] = 400;
    g.videoSize[0] = 600;
    g.pixelsPerMetre = 720000;
    frame_ = new wxFrame(nullptr, wxID_ANY, "scale", wxDefaultPosition, wxSize(700, 500));
    view_ = std::make_unique<CScopeView>(nullptr, kViewLive);
    ASSERT_TRUE(view_->Create(frame_, kScopeViewChildId, &host_));
    frame_->SetClientSize(600, 400);
    view_->SetSize(0, 0, 600, 400);
    top_ = new CScopeRuler(0, kViewLive, nullptr, view_.get());
    left_ = new CScopeRuler(1, kViewLive, nullptr, view_.get());
    ASSERT_TRUE(top_->Create(frame_, wxID_ANY));
    ASSERT_TRUE(left_->Create(frame_, wxID_ANY));
    frame_->Show();
    PumpEvents();
  }
  void TearDown() override {
    SetGridMode(kGridNone, nullptr);
    view_.reset();
    frame_->Destroy();
    PumpEvents();
    TheLiveGeometry().Reset();
    SetRulerUnitSource(nullptr);
    CScopeView::SetAstronomyEdition(false);
  }
  // Columns of row 150 (between the horizontal lines) in the grid's colour.
  std::vector<int> GridColumns() {
    const wxImage shot = Grab(view_.get());
    std::vector<int> out;
    for (int x = 0; x < shot.GetWidth(); ++x)
      if (shot.GetGreen(x, 150) > 200 && shot.GetRed(x, 150) < 80 && shot.GetBlue(x, 150) < 80) out.push_back(x);
    return out;
  }

  LiveHost host_{SIZE{600, 400}};
  wxFrame* frame_ = nullptr;
  std::unique_ptr<CScopeView> view_;
  CScopeRuler* top_ = nullptr;
  CScopeRuler* left_ = nullptr;
};

TEST_F(LiveScaleViewTest, RulersMeasureEachAxisWithItsOwnBinning) {
  EXPECT_DOUBLE_EQ(top_->ScaleInput().calibration, 360000.0);
  EXPECT_DOUBLE_EQ(left_->ScaleInput().calibration, 720000.0);
  // The astronomy edition counts pixels.
  CScopeView::SetAstronomyEdition(true);
  EXPECT_EQ(top_->ScaleInput().calibration, 0.0);
  EXPECT_EQ(left_->ScaleInput().calibration, 0.0);
}

TEST_F(LiveScaleViewTest, AutomaticGridFallsOnTheCalibratedSteps) {
  SetGridAppearance(0, 0x0000FF00);
  SetGridMode(kGridAuto, nullptr);
  // Across the binned width a frame pixel is 2.78 micrometres: a step of
  // 500 micrometres, 180 frame pixels.
  EXPECT_EQ(GridColumns(), (std::vector<int>{180, 360, 540}));
  // Without a calibration the grid counts 100 frame pixels.
  CScopeView::SetAstronomyEdition(true);
  EXPECT_EQ(GridColumns(), (std::vector<int>{100, 200, 300, 400, 500}));
  cxtest::SaveScreenshot(view_.get(), "live_grid_pixels");
}

// ---------------------------------------------------------------- Calibrate on an image

class CalibrateImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    measuretest::UseMicroscopyUnits();
    dir_ = cxtest::MakeScratchDir("calibrate");
    TheAppLists().SetFiles(dir_, "corvalux");
    SetCalibrationDialogOpener(
        [](CScopeView& view, const double line[4]) -> wxWindow* { return OpenViewCalibration(view, line); });
    SetCalibrationEndPointStyle(0);
    frame_ = new wxFrame(nullptr, wxID_ANY, "view", wxDefaultPosition, wxSize(700, 500));
    view_ = std::make_unique<CScopeView>(nullptr, kViewImage);
    ASSERT_TRUE(view_->Create(frame_, kScopeViewChildId, &host_));
    frame_->SetClientSize(600, 400);
    view_->SetSize(0, 0, 600, 400);
    // A grey picture larger than the window both ways.
    PackedDib* image = CreateDib(1500, 1000, 24);
    std::memset(DibBits(image), 60, DibStride(1500, 24) * 1000);
    view_->SetImage(image, "", -1);
    view_->SetZoom(1, 1);
    frame_->Show();
    PumpEvents();
  }
  void TearDown() override {
    if (view_ && view_->calibDialog) view_->calibDialog->Destroy();
    PumpEvents();
    view_.reset();
    frame_->Destroy();
    PumpEvents();
    SetCalibrationDialogOpener(nullptr);
  }

  std::filesystem::path dir_;
  NullHost host_;
  wxFrame* frame_ = nullptr;
  std::unique_ptr<CScopeView> view_;
};

TEST_F(CalibrateImageTest, LineSpansTenToNinetyPercentOfTheVisiblePicture) {
  view_->ScrollToPosition(POINT{200, 300});
  PumpEvents();
  const POINT s = view_->ScrollPosition();
  const wxSize client = view_->GetClientSize();
  ASSERT_TRUE(IsEnabled(*view_, kCmdCalibrate));
  ASSERT_TRUE(RunCommand(*view_, kCmdCalibrate));
  auto* dialog = dynamic_cast<CCalibrateDlg*>(view_->calibDialog);
  ASSERT_NE(dialog, nullptr);
  EXPECT_FALSE(IsEnabled(*view_, kCmdCalibrate)) << "one calibration dialog per view";
  EXPECT_DOUBLE_EQ(view_->calibLine[0], client.x * 0.1 + s.x);
  EXPECT_DOUBLE_EQ(view_->calibLine[2], client.x * 0.9 + s.x);
  EXPECT_DOUBLE_EQ(view_->calibLine[1], client.y / 2 + s.y);
  EXPECT_DOUBLE_EQ(view_->calibLine[3], view_->calibLine[1]);
  EXPECT_EQ(view_->calibImageSize[0], 1500);
  EXPECT_EQ(view_->calibImageSize[1], 1000);
  // The dialog measures the line it was given.
  EXPECT_EQ(dialog->PixelEdit()->GetValue().ToStdString().substr(0, 3),
            std::to_string(static_cast<int>(client.x * 0.8)).substr(0, 3));

  // The dialog opens over the view: out of the way for the picture.
  frame_->Move(0, 0);
  dialog->Move(720, 0);
  PumpEvents();
  const wxImage shot = Grab(view_.get());
  cxtest::SaveScreenshot(view_.get(), "calibration_line");
  const int row = client.y / 2;
  const int x0 = static_cast<int>(client.x * 0.1), x1 = static_cast<int>(client.x * 0.9);
  EXPECT_TRUE(Reddish(shot, x0 + 10, row));
  EXPECT_TRUE(Reddish(shot, (x0 + x1) / 2, row));
  EXPECT_TRUE(Reddish(shot, x1 - 10, row));
  EXPECT_FALSE(Reddish(shot, x0 - 10, row));
  EXPECT_FALSE(Reddish(shot, x1 + 10, row));
  // Small end squares, inverted: light outlines on the grey picture.
  const int h = HandleHalfSize;
  EXPECT_GT(shot.GetGreen(x0 - h, row - h), 150);
  EXPECT_GT(shot.GetGreen(x1 + h, row + h), 150);
  // The label is written in red above the middle of the line.
  int redAbove = 0;
  for (int y = row - 30; y < row - 1; ++y)
    for (int x = (x0 + x1) / 2 - 60; x < (x0 + x1) / 2 + 60; ++x) redAbove += Reddish(shot, x, y);
  EXPECT_GT(redAbove, 10);
  EXPECT_FALSE(dialog->GetLineLabel().empty());
}

// Dragging an end of the line reaches the open dialog: its measured length
// follows.
TEST_F(CalibrateImageTest, MovedLineReachesTheDialog) {
  ASSERT_TRUE(RunCommand(*view_, kCmdCalibrate));
  auto* dialog = dynamic_cast<CCalibrateDlg*>(view_->calibDialog);
  ASSERT_NE(dialog, nullptr);
  const double before = view_->calibLine[2] - view_->calibLine[0];
  double shown = 0;
  ASSERT_TRUE(dialog->PixelEdit()->GetValue().ToCDouble(&shown));
  EXPECT_NEAR(shown, before, 0.01);
  view_->MoveCalibrationLine(1, 40, 0);
  ASSERT_TRUE(dialog->PixelEdit()->GetValue().ToCDouble(&shown));
  EXPECT_NEAR(shown, before + 40, 0.01);
}

TEST_F(CalibrateImageTest, BarStyleDrawsDottedBarsThroughTheEnds) {
  SetCalibrationEndPointStyle(1);
  ASSERT_TRUE(RunCommand(*view_, kCmdCalibrate));
  ASSERT_NE(view_->calibDialog, nullptr);
  frame_->Move(0, 0);
  view_->calibDialog->Move(720, 0);
  PumpEvents();
  const wxImage shot = Grab(view_.get());
  cxtest::SaveScreenshot(view_.get(), "calibration_line_bars");
  const int x0 = static_cast<int>(view_->calibLine[0]) - view_->ScrollPosition().x;
  const std::vector<int> runs = RedRunsInColumn(shot, x0, 0, shot.GetHeight());
  // A dotted line down the whole visible height: many short runs, from the
  // top rows to the bottom ones.
  ASSERT_GT(runs.size(), 20u);
  EXPECT_LT(runs.front(), 10);
  EXPECT_GT(runs.back(), shot.GetHeight() - 10);
  SetCalibrationEndPointStyle(0);
}

TEST_F(CalibrateImageTest, ZoomedOutImageAsksFirst) {
  view_->SetZoom(1, 2);
  PumpEvents();
  {
    MessageBoxTestHook no({IDNO});
    ASSERT_TRUE(RunCommand(*view_, kCmdCalibrate));
    ASSERT_EQ(no.Calls().size(), 1u);
    EXPECT_NE(no.Calls()[0].text.find("50.0%"), std::string::npos) << no.Calls()[0].text;
    EXPECT_EQ(no.Calls()[0].style & 0xF00, MB_DEFBUTTON2);
  }
  EXPECT_EQ(view_->calibDialog, nullptr);
  MessageBoxTestHook yes({IDYES});
  ASSERT_TRUE(RunCommand(*view_, kCmdCalibrate));
  ASSERT_NE(view_->calibDialog, nullptr);
  // At 1:2 the line's picture pixels are twice its screen pixels.
  const wxSize client = view_->GetClientSize();
  RECT image;
  view_->GetImageRect(&image);
  const int visible = std::min<int>(client.x, image.right - image.left);
  EXPECT_NEAR(view_->calibLine[2] - view_->calibLine[0], 0.8 * visible * 2, 2.0);
}

TEST(CalibrateWithoutDialogs, StaysDisabled) {
  SetCalibrationDialogOpener(nullptr);
  auto* frame = new wxFrame(nullptr, wxID_ANY, "view", wxDefaultPosition, wxSize(400, 300));
  NullHost host;
  auto view = std::make_unique<CScopeView>(nullptr, kViewImage);
  ASSERT_TRUE(view->Create(frame, kScopeViewChildId, &host));
  view->SetImage(CreateDib(64, 64, 24), "", -1);
  frame->Show();
  PumpEvents();
  EXPECT_FALSE(IsEnabled(*view, kCmdCalibrate));
  RunCommand(*view, kCmdCalibrate);
  EXPECT_EQ(view->calibDialog, nullptr);
  view.reset();
  frame->Destroy();
  PumpEvents();
}

// ---------------------------------------------------------------- on a simulated camera

// The mouse drags the line: an end alone (the dialog measures the new
// length), the whole line from its middle (it stops at the picture's edge
// and keeps its length), and a press on the line far past its end still
// takes the whole line.
TEST_F(CalibrateImageTest, TheMouseDragsAnEndOrTheWholeLine) {
  ASSERT_TRUE(RunCommand(*view_, kCmdCalibrate));
  auto* dialog = dynamic_cast<CCalibrateDlg*>(view_->calibDialog);
  ASSERT_NE(dialog, nullptr);
  const auto clientEnds = [&](wxPoint out[2]) {
    RECT image;
    view_->GetImageRect(&image);
    POINT ends[2];
    CalibrationLineEnds(view_->calibLine, image, view_->zoomNum, view_->zoomDen, ends);
    const POINT s = view_->ScrollPosition();
    for (int i = 0; i < 2; ++i) out[i] = wxPoint(ends[i].x - s.x, ends[i].y - s.y);
  };
  wxPoint ends[2];
  clientEnds(ends);
  const double length = view_->calibLine[2] - view_->calibLine[0];
  cxtest::DragLeftButton(view_.get(), ends[1], ends[1] + wxPoint(40, 0));
  EXPECT_DOUBLE_EQ(view_->calibLine[2] - view_->calibLine[0], length + 40);
  EXPECT_EQ(view_->calibHandle, -1) << "the release ends the drag";
  double shown = 0;
  ASSERT_TRUE(dialog->PixelEdit()->GetValue().ToCDouble(&shown));
  EXPECT_NEAR(shown, length + 40, 0.01);

  // The whole line, dragged further left than the picture goes.
  clientEnds(ends);
  const wxPoint middle = (ends[0] + ends[1]) / 2;
  cxtest::DragLeftButton(view_.get(), middle, middle - wxPoint(ends[0].x + 200, 0));
  EXPECT_DOUBLE_EQ(view_->calibLine[0], 0);
  EXPECT_DOUBLE_EQ(view_->calibLine[2], length + 40);

  // On the line's straight continuation past its second end, down a bit.
  clientEnds(ends);
  const double y = view_->calibLine[1];
  cxtest::DragLeftButton(view_.get(), ends[1] + wxPoint(30, 2), ends[1] + wxPoint(30, 52));
  EXPECT_DOUBLE_EQ(view_->calibLine[1], y + 50);
  EXPECT_DOUBLE_EQ(view_->calibLine[3], y + 50);
  EXPECT_DOUBLE_EQ(view_->calibLine[2] - view_->calibLine[0], length + 40);
}

class CameraToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VEXOLAR_SIM", "6510", 1);
    measuretest::UseMicroscopyUnits();
    InstallLiveWindows();
    TheLiveHooks() = LiveHooks{};
    SetCalibrationDialogOpener(
        [](CScopeView& view, const double line[4]) -> wxWindow* { return OpenViewCalibration(view, line); });
    SetGreyDialogOpener([](CScopeView& view, const RECT& rect, FramixHandle handle,
                           std::function<void()> onGone) -> wxWindow* {
      return CGreycalibrationDlg::Open(&view, rect, handle, std::move(onGone));
    });
    main_ = new CMainFrame;
    static int counter = 0;
    ASSERT_TRUE(cxtest::LoadLiveTestMainFrame(main_, "LiveToolsTest" + std::to_string(counter++), false, &engine_));
    wxCommandEvent pick(wxEVT_MENU, kCameraListFirstCommand);
    main_->GetEventHandler()->ProcessEvent(pick);
    ASSERT_TRUE(PumpUntil([&] { return Live() && Live()->live && Live()->live->captureHandle; }, 5000ms));
    ASSERT_TRUE(PumpUntil([&] { return TheLiveGeometry().videoSize[0] > 0 && Live()->live->pipelineNotices >= 2; },
                          8000ms));
  }
  void TearDown() override {
    cxtest::CloseLiveTestMainFrame(main_);
    SetCalibrationDialogOpener(nullptr);
    SetGreyDialogOpener(nullptr);
  }
  CScopeFrame* Live() const { return dynamic_cast<CScopeFrame*>(main_->liveFrame); }

  CMainFrame* main_ = nullptr;
  long engine_ = -1;
};

TEST_F(CameraToolsTest, GrayCalibrationOpensShowsTheAverageAndCloses) {
  CScopeView& view = Live()->view;
  ASSERT_TRUE(IsEnabled(view, kCmdGreyCalibration));
  ASSERT_TRUE(RunCommand(view, kCmdGreyCalibration));
  auto* dialog = dynamic_cast<CGreycalibrationDlg*>(view.greyDialog);
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return !dialog->ValueEdit()->GetValue().empty(); }, 8000ms));
  EXPECT_TRUE(IsEnabled(view, kCmdGreyCalibration)) << "the command closes it again";
  ASSERT_TRUE(RunCommand(view, kCmdGreyCalibration));
  PumpEvents();
  EXPECT_EQ(view.greyDialog, nullptr);
  // Closing the dialog itself clears the view's field as well.
  ASSERT_TRUE(RunCommand(view, kCmdGreyCalibration));
  ASSERT_NE(view.greyDialog, nullptr);
  view.greyDialog->Close();
  ASSERT_TRUE(PumpUntil([&] { return view.greyDialog == nullptr; }, 2000ms));
}

TEST_F(CameraToolsTest, CalibrateNeedsTheFullResolutionAndAsksBelow100Percent) {
  CScopeView& view = Live()->view;
  LiveGeometry& g = TheLiveGeometry();
  ASSERT_TRUE(IsEnabled(view, kCmdCalibrate));
  // The simulated camera starts binned: refused with the full-resolution
  // text, nothing opens.
  ASSERT_NE(g.videoSize[0], g.maxSize[0]);
  {
    MessageBoxTestHook boxes;
    ASSERT_TRUE(RunCommand(view, kCmdCalibrate));
    ASSERT_EQ(boxes.Calls().size(), 1u);
    const std::string& text = boxes.Calls()[0].text;
    EXPECT_NE(text.find(std::to_string(g.videoSize[0])), std::string::npos) << text;
    EXPECT_NE(text.find(std::to_string(g.maxSize[0])), std::string::npos) << text;
    EXPECT_EQ(view.calibDialog, nullptr);
  }
  // Full resolution, shown at 50 %: the question; No leaves everything as
  // it was.
  Live()->live->SetExposureSize(0, 0);
  // The first full-size frames take long on a busy machine.
  ASSERT_TRUE(PumpUntil([&] { return g.videoSize[0] == g.maxSize[0] && g.videoSize[1] == g.maxSize[1]; }, 45000ms));
  PumpEvents();
  view.SetLiveZoom(2, 1, false);
  PumpEvents();
  const double before[4] = {view.calibLine[0], view.calibLine[1], view.calibLine[2], view.calibLine[3]};
  {
    MessageBoxTestHook no({IDNO});
    ASSERT_TRUE(RunCommand(view, kCmdCalibrate));
    ASSERT_EQ(no.Calls().size(), 1u);
    EXPECT_NE(no.Calls()[0].text.find("50%"), std::string::npos) << no.Calls()[0].text;
    EXPECT_EQ(no.Calls()[0].style & 0xF00, MB_DEFBUTTON2);
  }
  EXPECT_EQ(view.calibDialog, nullptr);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(view.calibLine[i], before[i]);
  // At 100 % it opens at once, with the line on the live frame.
  view.SetLiveZoom(1, 1, false);
  PumpEvents();
  MessageBoxTestHook none;
  ASSERT_TRUE(RunCommand(view, kCmdCalibrate));
  EXPECT_TRUE(none.Calls().empty());
  ASSERT_NE(view.calibDialog, nullptr);
  EXPECT_EQ(view.calibImageSize[0], g.Width());
  EXPECT_EQ(view.calibImageSize[1], g.Height());
  // 10 % to 90 % of the visible width of the scrolled picture.
  const wxSize client = view.GetClientSize();
  const POINT s = view.ScrollPosition();
  EXPECT_DOUBLE_EQ(view.calibLine[0], client.x * 0.1 + s.x);
  EXPECT_DOUBLE_EQ(view.calibLine[2], client.x * 0.9 + s.x);
  view.calibDialog->Move(0, 0);
  PumpEvents();
  cxtest::SaveScreenshot(main_, "calibration_line_live");
  view.calibDialog->Destroy();
  PumpEvents();
}


// ---------------------------------------------------------------- the stamped scale

// A calibrated microscopy camera with the scale overlay on: Capture Image
// opens a picture with the scale bar stamped in, as long as its label says
// in the frame's own calibration, with the label centred above it. The
// camera looks at a grey gradient so that the overlay's colour is its own.
class StampedScaleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VEXOLAR_SIM", "6510", 1);
    setenv("VEXOLAR_SIM_SCENE", "neutral", 1);
    SetRulerUnitSource([] { return RulerUnit{false, 1e6, "Micrometer", "\xC2\xB5m"}; });
    InstallLiveWindows();
    TheLiveHooks() = LiveHooks{};
    savedTxt_ = marker_get_markertxt();
    savedAfter_ = marker_get_captureafter();
    savedMagnification_ = TheAppLists().Magnification();
    main_ = new CMainFrame;
    static int counter = 0;
    ASSERT_TRUE(
        cxtest::LoadLiveTestMainFrame(main_, "StampedScaleTest" + std::to_string(counter++), false, &engine_));
    wxCommandEvent pick(wxEVT_MENU, kCameraListFirstCommand);
    main_->GetEventHandler()->ProcessEvent(pick);
    ASSERT_TRUE(PumpUntil([&] { return Live() && Live()->live && Live()->live->captureHandle; }, 5000ms));
    ASSERT_TRUE(PumpUntil([&] { return Live()->live->CanCaptureImage() && TheLiveGeometry().Width() > 0; }, 8000ms));
  }
  void TearDown() override {
    cxtest::CloseLiveTestMainFrame(main_);
    TheLiveHooks() = LiveHooks{};
    marker_set_markertxt(&savedTxt_);
    marker_set_captureafter(savedAfter_);
    TheAppLists().Magnification() = savedMagnification_;
    SetRulerUnitSource(nullptr);
    unsetenv("VEXOLAR_SIM_SCENE");
  }
  CScopeFrame* Live() const { return dynamic_cast<CScopeFrame*>(main_->liveFrame); }
  size_t DocumentCount() const { return main_->GetNotebook()->GetPageCount(); }

  CMainFrame* main_ = nullptr;
  long engine_ = -1;
  MarkerTxtRecord savedTxt_{};
  int savedAfter_ = 0;
  MagnificationTable savedMagnification_{};
};

// Magenta, as the overlay draws it on a grey picture.
bool Magenta(const uint8_t* bgr) { return bgr[2] > 170 && bgr[0] > 170 && bgr[1] < 90; }

// What a picture shows of the bar: its longest magenta row run and the
// magenta pixels above it.
struct FoundBar {
  int row = -1, left = 0, length = 0;
  int labelLeft = -1, labelRight = -1;  // columns of magenta above the bar
};

FoundBar FindBar(const PackedDib* dib) {
  const int w = dib->biWidth, h = std::abs(dib->biHeight);
  const uint64_t stride = DibStride(w, dib->biBitCount);
  const uint8_t* bits = DibBits(dib);
  const auto at = [&](int x, int y) {
    const int row = dib->biHeight > 0 ? h - 1 - y : y;
    return bits + uint64_t(row) * stride + uint64_t(x) * 3;
  };
  FoundBar bar;
  for (int y = 0; y < h; ++y) {
    int run = 0;
    for (int x = 0; x <= w; ++x) {
      if (x < w && Magenta(at(x, y))) {
        ++run;
        continue;
      }
      if (run > bar.length) bar = FoundBar{y, x - run, run};
      run = 0;
    }
  }
  if (bar.row < 0) return bar;
  // The label: magenta between the top of the picture's overlay block and
  // the end ticks, which reach 4 rows above the bar.
  for (int y = std::max(0, bar.row - 60); y < bar.row - 6; ++y)
    for (int x = 0; x < w; ++x)
      if (Magenta(at(x, y))) {
        if (bar.labelLeft < 0 || x < bar.labelLeft) bar.labelLeft = x;
        bar.labelRight = std::max(bar.labelRight, x);
      }
  return bar;
}

// The length a scale label stands for, in micrometres: "200µm" or "5/10(µm)".
std::optional<double> LabelMicrometres(const std::string& label) {
  const std::string unit = "\xC2\xB5m";
  double num = 0, den = 1;
  char tail[16] = {};
  if (std::sscanf(label.c_str(), "%lf/%lf(%15[^)])", &num, &den, tail) == 3 && unit == tail && den > 0)
    return num / den;
  if (std::sscanf(label.c_str(), "%lf%15s", &num, tail) == 2 && unit == tail) return num;
  return std::nullopt;
}

TEST_F(StampedScaleTest, CapturedPicturesCarryTheBarOfTheirCalibration) {
  LiveSession* live = Live()->live.get();
  // 720000 sensor pixels a metre under the chosen objective.
  MagnificationTable& table = TheAppLists().Magnification();
  ClearMagnificationTable(&table);
  const std::u16string name = u"10x";
  std::copy(name.begin(), name.end(), table.entries[0].name);
  table.entries[0].value = 720000.0;
  table.current = 0;
  PostWindowMessage(Live(), WM_MAGNIFICATION_CHANGED, 0, 0);
  PumpEvents();
  ASSERT_DOUBLE_EQ(TheLiveGeometry().pixelsPerMetre, 720000.0);
  // The overlay page's choice: the scale shown in magenta at the top left,
  // captures taken with the overlay.
  MarkerTxtRecord text{};
  text.position = 1;
  text.fontSize = 2;
  text.showScale = 1;
  text.scaleColour = RGB(255, 0, 255);
  marker_set_markertxt(&text);
  marker_set_captureafter(1);
  live->OnVideoOverlay(2);

  struct Case {
    const char* what;
    bool engineStill;  // a still of the camera's still size, else the preview frame
  } cases[] = {{"preview frame", false}, {"camera still", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TheLiveHooks().snapSizeDifferent = [&c] { return c.engineStill; };
    const LiveScaleBar expected = ComputeLiveScaleBar(CurrentLiveScaleInput());
    const std::string label = c.engineStill ? expected.stillLabel : expected.liveLabel;
    const double length = c.engineStill ? expected.stillLength : expected.liveLength;
    ASSERT_FALSE(label.empty());
    ASSERT_GT(length, 20);
    const size_t before = DocumentCount();
    wxCommandEvent capture(wxEVT_MENU, CommandToWxId(ID_CAPTURE_IMAGE));
    Live()->GetEventHandler()->ProcessEvent(capture);
    ASSERT_TRUE(PumpUntil([&] { return DocumentCount() > before && !live->captureBusy; }, 20000ms));
    auto* doc = dynamic_cast<CScopeFrame*>(main_->GetNotebook()->GetPage(DocumentCount() - 1));
    ASSERT_TRUE(doc && doc->view.image);
    const LiveGeometry& g = TheLiveGeometry();
    const int width = doc->view.image->biWidth;
    EXPECT_EQ(width, c.engineStill ? g.stillSize[0] : g.Width());
    cxtest::SaveScreenshot(doc, std::string("stamped_scale_") + (c.engineStill ? "still" : "preview"));

    const FoundBar bar = FindBar(doc->view.image);
    ASSERT_GE(bar.row, 0) << "no bar in the picture";
    // A line 2 pixels wide from column x to x + length covers length + 1
    // columns and one more at each end.
    EXPECT_NEAR(bar.length - 3, length, 1.0) << "run of " << bar.length;
    // What the bar spans, in micrometres of the specimen, is what its label
    // says: sensor pixels per picture pixel from the picture's own size.
    const int sensorWidth = c.engineStill ? g.maxStillSize[0] : g.maxSize[0];
    const double micrometres = length * sensorWidth / double(width) / 720000.0 * 1e6;
    const std::optional<double> said = LabelMicrometres(label);
    ASSERT_TRUE(said) << label;
    EXPECT_NEAR(micrometres, *said, *said * 0.01) << label;
    // The label stands above the bar, centred on it.
    ASSERT_GE(bar.labelLeft, 0) << "no label above the bar";
    EXPECT_GT(bar.labelRight - bar.labelLeft, 15);
    EXPECT_NEAR((bar.labelLeft + bar.labelRight) / 2.0, bar.left + bar.length / 2.0, 4.0);
  }

  // Without a calibration nothing is stamped.
  table.current = -1;
  PostWindowMessage(Live(), WM_MAGNIFICATION_CHANGED, 0, 0);
  PumpEvents();
  TheLiveHooks().snapSizeDifferent = [] { return false; };
  const size_t before = DocumentCount();
  wxCommandEvent capture(wxEVT_MENU, CommandToWxId(ID_CAPTURE_IMAGE));
  Live()->GetEventHandler()->ProcessEvent(capture);
  ASSERT_TRUE(PumpUntil([&] { return DocumentCount() > before && !live->captureBusy; }, 20000ms));
  auto* doc = dynamic_cast<CScopeFrame*>(main_->GetNotebook()->GetPage(DocumentCount() - 1));
  ASSERT_TRUE(doc && doc->view.image);
  EXPECT_LT(FindBar(doc->view.image).length, 5);
}


// ---------------------------------------------------------------- the program's profile

using cxtest::AppUnderTest;

void StartEdition(AppUnderTest& app, const char* edition) {
  InstallLiveWindows();
  TheLiveHooks() = LiveHooks{};
  const std::filesystem::path build =
      paths::ExecutableDir().value_or(std::filesystem::current_path()).parent_path();
  ScopeStartOptions o;
  o.exeDir = build / "bin";
  o.configFile = build / "config" / edition / "corvalux.exml";
  o.splashFile = cxtest::MakeScratchDir("nosplash") / "none.dis";
  o.singleInstance = false;
  ASSERT_TRUE(app->InitInstance(o));
  ASSERT_NE(app->MainFrame(), nullptr);
  ASSERT_TRUE(PumpUntil([&] { return app->MainFrame()->CameraListMenu()->GetMenuItemCount() > 0; }, 8000ms))
      << "the camera list was never filled";
  PumpEvents();
}

// The astronomy reticle's centre is kept in the program's profile when the
// live window goes and comes back with the next run of the program; a saved
// centre the frame does not hold is not used.
TEST(ReticleProfileTest, TheCentreComesBackFromTheProfileInTheNextRun) {
  setenv("VEXOLAR_SIM", "6510", 1);
  reg::Key::DeleteTree("Software");
  MessageBoxTestHook boxes;
  const auto openCamera = [](CMainFrame* frame) -> CScopeFrame* {
    wxCommandEvent pick(wxEVT_MENU, kCameraListFirstCommand);
    frame->GetEventHandler()->ProcessEvent(pick);
    const auto live = [frame] { return dynamic_cast<CScopeFrame*>(frame->liveFrame); };
    if (!cxtest::PumpUntil([&] { return live() && live()->live && live()->live->captureHandle; },
                           std::chrono::milliseconds(8000)))
      return nullptr;
    if (!cxtest::PumpUntil([&] { return TheLiveGeometry().Width() > 0 && TheLiveGeometry().Height() > 0; },
                           std::chrono::milliseconds(8000)))
      return nullptr;
    cxtest::PumpEvents();
    return live();
  };
  const auto command = [](CScopeView& view, int id) {
    wxCommandEvent e(wxEVT_MENU, id);
    e.SetEventObject(&view);
    return view.ProcessWindowEvent(e);
  };
  const auto closeLive = [](CMainFrame* frame, CScopeFrame* live) {
    live->Close(true);
    return cxtest::PumpUntil([&] { return frame->liveFrame == nullptr; }, std::chrono::milliseconds(5000));
  };

  int32_t placed[2] = {-1, -1};
  AppProfile profile;
  {
    AppUnderTest app;
    StartEdition(app, "astronomy");
    profile = app->Profile();
    CScopeFrame* live = openCamera(app->MainFrame());
    ASSERT_NE(live, nullptr) << "the simulated camera streams";
    CScopeView& view = live->view;
    EXPECT_EQ(view.reticleCenter[0], -1) << "nothing saved yet";
    ASSERT_TRUE(command(view, kCmdCrosshairs));
    ASSERT_EQ(view.reticleKind, kReticleCrosshairs);
    // The mouse puts the centre a quarter of the way into the window.
    const wxSize client = view.GetClientSize();
    const POINT at{client.x / 4, client.y / 4};
    view.Mouse()->OnLButtonDown(0, at);
    view.Mouse()->OnLButtonUp(at);
    placed[0] = view.reticleCenter[0];
    placed[1] = view.reticleCenter[1];
    const int32_t W = TheLiveGeometry().Width(), H = TheLiveGeometry().Height();
    ASSERT_TRUE(PointInFrame(placed, W, H)) << placed[0] << "," << placed[1];
    ASSERT_FALSE(std::abs(placed[0] - W / 2) < 4 && std::abs(placed[1] - H / 2) < 4) << "not the middle";
    ASSERT_TRUE(closeLive(app->MainFrame(), live));
    EXPECT_EQ(profile.GetInt("Settings", "ptxDrawCrossCircle", -1), placed[0]);
    EXPECT_EQ(profile.GetInt("Settings", "ptyDrawCrossCircle", -1), placed[1]);
    app->ExitInstance();
  }

  struct Case {
    const char* what;
    int32_t saved[2];    // written before the run; -1: left as the last run saved it
    bool comesBack;      // the reticle's first use finds the saved centre
  } cases[] = {
      {"saved by the last run", {-1, -1}, true},
      {"beyond the frame", {100000, 10}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.saved[0] >= 0) {
      profile.WriteInt("Settings", "ptxDrawCrossCircle", c.saved[0]);
      profile.WriteInt("Settings", "ptyDrawCrossCircle", c.saved[1]);
    }
    AppUnderTest app;
    StartEdition(app, "astronomy");
    CScopeFrame* live = openCamera(app->MainFrame());
    ASSERT_NE(live, nullptr);
    CScopeView& view = live->view;
    ASSERT_TRUE(command(view, kCmdCrosshairs));
    if (c.comesBack) {
      EXPECT_EQ(view.reticleCenter[0], placed[0]);
      EXPECT_EQ(view.reticleCenter[1], placed[1]);
    } else {
      // The first use takes the middle of the visible picture instead.
      const int32_t W = TheLiveGeometry().Width(), H = TheLiveGeometry().Height();
      EXPECT_TRUE(PointInFrame(view.reticleCenter, W, H));
      EXPECT_NE(view.reticleCenter[0], c.saved[0]);
    }
    ASSERT_TRUE(closeLive(app->MainFrame(), live));
    app->ExitInstance();
  }
  EXPECT_TRUE(boxes.Calls().empty());
}

}  // namespace

// The grey-calibration rectangle follows the mouse, and the engine measures
// the rectangle where the user put it.
TEST_F(CameraToolsTest, DraggingTheGrayRectangleMovesWhatTheEngineMeasures) {
  CScopeView& view = Live()->view;
  ASSERT_TRUE(RunCommand(view, kCmdGreyCalibration));
  auto* dialog = dynamic_cast<CGreycalibrationDlg*>(view.greyDialog);
  ASSERT_NE(dialog, nullptr);
  const float before[4] = {view.greyRect[0], view.greyRect[1], view.greyRect[2], view.greyRect[3]};
  RECT r{}, image{};
  ASSERT_TRUE(view.GetOverlayViewRect(3, &r));
  view.GetImageRect(&image);
  const POINT s = view.ScrollPosition();
  const wxPoint middle((r.left + r.right) / 2 + image.left - s.x, (r.top + r.bottom) / 2 + image.top - s.y);
  cxtest::DragLeftButton(&view, middle, middle + wxPoint(30, 20));
  const float scale = float(std::max(1, view.zoomDen)) / float(std::max(1, view.zoomNum));
  EXPECT_NEAR(view.greyRect[0], before[0] + 30 * scale, 0.01);
  EXPECT_NEAR(view.greyRect[1], before[1] + 20 * scale, 0.01);
  EXPECT_NEAR(view.greyRect[2] - view.greyRect[0], before[2] - before[0], 0.01);
  EXPECT_EQ(view.greyHandle, -1);
  const RECT measured = dialog->MeasuredRect();
  EXPECT_EQ(measured.left, LONG(view.greyRect[0]));
  EXPECT_EQ(measured.top, LONG(view.greyRect[1]));
  EXPECT_EQ(measured.right, LONG(view.greyRect[2]));
  EXPECT_EQ(measured.bottom, LONG(view.greyRect[3]));
  // The engine keeps reporting the average of the new place.
  dialog->ValueEdit()->ChangeValue("");
  EXPECT_TRUE(PumpUntil([&] { return !dialog->ValueEdit()->GetValue().empty(); }, 8000ms));
  view.greyDialog->Destroy();
  PumpEvents();
}
