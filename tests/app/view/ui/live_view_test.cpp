// The live window of the microscopy edition over the simulated VarnC: what
// a captured still carries into its files, the manual grid lines of the
// live picture (markers, drags, kept between windows), Best Fit of a small
// picture, the keyboard's steps on the calibration line and the engine's
// marker and watermark, the live status panes and full screen.
#include <gtest/gtest.h>
#include <wx/aui/auibook.h>
#include <wx/clipbrd.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/testing.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <optional>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/services/capture_settings.h"
#include "app/layers/engine/layer_document.h"
#include "app/layers/engine/layer_events.h"
#include "app/layers/engine/layer_settings.h"
#include "app/services/app_lists.h"
#include "app/controls/frame_bars.h"
#include "app/shell/ui/main_frame_live.h"
#include "app/shell/ui/paste_new_file.h"
#include "app/view/engine/view_commands.h"
#include "app/view/engine/view_mouse.h"
#include "app/view/engine/image_file_io.h"
#include "app/view/ui/grid_overlay.h"
#include "app/view/ui/live_frame.h"
#include "app/view/ui/live_test_frame.h"
#include "tests/app/camera/ui/null_camera.h"
#include "tests/app/view/ui/live_main_frame_test.h"
#include "app/view/ui/scope_frame.h"
#include "app/view/ui/view_document.h"
#include "platform/framix/framix.h"
#include "platform/lirrak/lirrak.h"
#include "platform/registry/registry.h"
#include "platform/ui/window_message.h"
#include "platform/win/utf16.h"
#include "support/fake_opener.h"
#include "support/file_dialog_expect.h"
#include "support/gui_support.h"
#include "support/png_encodes.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

using cxtest::PumpEvents;
using cxtest::PumpUntil;
using namespace std::chrono_literals;

std::atomic<int> keyCounter{0};

// The calibration dialog as the view's keys reach it.
class CalibrationStandIn : public wxWindow, public ICalibrationLineSink {
 public:
  explicit CalibrationStandIn(wxWindow* parent) : wxWindow(parent, wxID_ANY) { Hide(); }
  void SetMeasuredLine(const double line[4]) override {
    std::copy(line, line + 4, last);
    ++calls;
  }
  double last[4] = {0, 0, 0, 0};
  int calls = 0;
};

// A key as the toolkit delivers it: the modifier keys' own presses carry
// the key symbol that tells the two hands apart.
void SendKey(wxWindow& window, wxEventType type, int key, uint32_t rawSymbol, bool ctrl, bool shift) {
  wxKeyEvent e(type);
  e.m_keyCode = key;
  e.m_rawCode = rawSymbol;
  e.m_controlDown = ctrl;
  e.m_shiftDown = shift;
  e.SetEventObject(&window);
  window.GetEventHandler()->ProcessEvent(e);
}

constexpr uint32_t kShiftLeft = 0xffe1, kShiftRight = 0xffe2, kControlLeft = 0xffe3;

class LiveViewTest : public cxtest::LiveMainFrameTest {
 protected:
  void SetUp() override {
    scratch_ = cxtest::MakeScratchDir("liveview");
    OpenMainFrame("LiveViewTest", false);
  }
  void TearDown() override {
    SetGridMode(kGridNone, nullptr);
    CloseMainFrame();
  }

  // The camera's preview resolution `index`, waited for until the picture
  // has the size it gives.
  bool UsePreviewSize(LiveSession& live, uint32_t index, int32_t width) {
    live.SetExposureSize(index, 0);
    return PumpUntil([&] { return TheLiveGeometry().Width() == width && live.CanCaptureImage(); }, 8000ms);
  }

  void CloseLiveWindow() {
    if (CScopeFrame* frame = Live()) frame->Close(true);
    PumpUntil([&] { return main_->liveFrame == nullptr; });
  }

  AppProfile Profile() const { return AppProfile(main_->Settings().registryKey, main_->Settings().profileName); }
};

std::string ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The value of a FITS header card ("KEY     = value / comment").
std::string FitsCard(const std::string& file, const std::string& key) {
  for (size_t at = 0; at + 80 <= file.size() && at < 2880 * 4; at += 80) {
    const std::string card = file.substr(at, 80);
    if (card.compare(0, key.size(), key) != 0 || (card[key.size()] != ' ' && card[key.size()] != '=')) continue;
    const size_t eq = card.find('=');
    if (eq == std::string::npos) return {};
    std::string value = card.substr(eq + 1, card.find('/', eq) - eq - 1);
    value.erase(0, value.find_first_not_of(" '"));
    value.erase(value.find_last_not_of(" '") + 1);
    return value;
  }
  return {};
}

// The camera as it is while it restarts (a new resolution, an error it
// recovers from): it cannot tell its exposure. The rest a capture asks for
// comes from the real camera.
class RestartingCamera : public cxtest::NullCamera {
 public:
  explicit RestartingCamera(IVexolar* real) : real_(real) {}
  HRESULT get_ExpoTime(uint32_t*) override { return E_UNEXPECTED; }
  HRESULT get_eSize(unsigned* index) override { return real_->get_eSize(index); }
  HRESULT get_PixelSize(unsigned index, float* x, float* y) override { return real_->get_PixelSize(index, x, y); }
  HRESULT get_ResolutionRatio(unsigned index, int* numerator, int* denominator) override {
    return real_->get_ResolutionRatio(index, numerator, denominator);
  }

 private:
  IVexolar* real_;
};

}  // namespace

// A still taken while the camera restarts, when it cannot tell its
// exposure, carries the exposure its frames came with: in its window's
// record and as EXPTIME in the FITS file it is saved as.
TEST_F(LiveViewTest, AStillTakenWhileTheCameraRestartsKeepsTheExposureOfItsFrames) {
  LiveSession* live = OpenSimulatedCamera();
  ASSERT_NE(live, nullptr);
  auto* camera = static_cast<IVexolar*>(live->camera);
  ASSERT_NE(camera, nullptr);
  ASSERT_EQ(camera->put_AutoExpoEnable(0), S_OK);
  ASSERT_EQ(camera->put_ExpoTime(25000), S_OK);
  // Frames come with that exposure and are told to the window.
  const uint64_t notices = live->pipelineNotices;
  ASSERT_TRUE(PumpUntil([&] { return live->pipelineNotices >= notices + 2; }, 8000ms));
  uint32_t exposure = 0;
  ASSERT_EQ(camera->get_ExpoTime(&exposure), S_OK);
  ASSERT_GT(exposure, 0u);

  RestartingCamera restarting(camera);
  const size_t before = DocumentCount();
  live->camera = &restarting;
  live->CaptureImage();
  live->camera = camera;
  ASSERT_TRUE(PumpUntil([&] { return DocumentCount() == before + 1; }, 5000ms));
  CScopeFrame* still = LastDocument();
  ASSERT_NE(still, nullptr);
  ASSERT_TRUE(still->view.captureInfo);
  EXPECT_EQ(still->view.captureInfo->image.exposureNumerator, int32_t(exposure));
  EXPECT_EQ(still->view.captureInfo->image.exposureDenominator, 1000000);
  ASSERT_NE(still->document, nullptr);
  const fs::path fits = scratch_ / "restarting.fits";
  int saved = 0;
  wxTEST_DIALOG(saved = still->document->SaveAs(), cxtest::ExpectFileDialog(wxString::FromUTF8(fits.string())));
  ASSERT_EQ(saved, 1);
  const std::string seconds = FitsCard(ReadBytes(fits), "EXPTIME");
  ASSERT_FALSE(seconds.empty()) << "the FITS file says how long the still was exposed";
  EXPECT_NEAR(std::stod(seconds), exposure / 1e6, 1e-6);
}

// A still taken from the camera keeps its capture record in its window and
// writes it into the files it is saved as: TIFF keeps exposure, time and
// model for the next open, FITS the binning and pixel size too; a save as
// the own format (which holds no capture record) leaves it in the window.
TEST_F(LiveViewTest, CapturedStillKeepsItsCaptureRecordThroughItsSaves) {
  LiveSession* live = OpenSimulatedCamera();
  ASSERT_NE(live, nullptr);
  // The second preview resolution of the VarnC bins 2 x 2.
  ASSERT_TRUE(UsePreviewSize(*live, 1, 1280));
  const size_t before = DocumentCount();
  live->CaptureImage();
  ASSERT_TRUE(PumpUntil([&] { return DocumentCount() == before + 1; }, 5000ms));
  CScopeFrame* still = LastDocument();
  ASSERT_NE(still, nullptr);
  ASSERT_NE(still->view.image, nullptr);
  ASSERT_TRUE(still->view.captureInfo) << "the capture record reached the new window";
  const SaveOptions record = *still->view.captureInfo;
  EXPECT_EQ(record.image.capturePresent, 1);
  EXPECT_GT(record.image.exposureNumerator, 0);
  EXPECT_EQ(record.image.exposureDenominator, 1000000);
  EXPECT_STREQ(record.image.cameraModel, "VarnC");
  EXPECT_EQ(std::strlen(record.image.captureTime), 19u);
  EXPECT_EQ(record.binning, 2);
  EXPECT_GT(record.pixelSizeX, 0.0f);
  ASSERT_NE(still->document, nullptr);

  const fs::path tiff = scratch_ / "still.tif";
  int saved = 0;
  wxTEST_DIALOG(saved = still->document->SaveAs(), cxtest::ExpectFileDialog(wxString::FromUTF8(tiff.string())));
  ASSERT_EQ(saved, 1);
  OpenedImage reopened;
  OpenImageForView(tiff.string(), false, &reopened);
  ASSERT_EQ(reopened.result, 1);
  EXPECT_EQ(reopened.captureInfo.image.capturePresent, 1);
  EXPECT_EQ(reopened.captureInfo.image.exposureNumerator, record.image.exposureNumerator);
  EXPECT_EQ(reopened.captureInfo.image.exposureDenominator, record.image.exposureDenominator);
  EXPECT_STREQ(reopened.captureInfo.image.captureTime, record.image.captureTime);
  EXPECT_STREQ(reopened.captureInfo.image.cameraModel, "VarnC");

  const fs::path zvq = scratch_ / "still.zvq";
  wxTEST_DIALOG(saved = still->document->SaveAs(), cxtest::ExpectFileDialog(wxString::FromUTF8(zvq.string())));
  ASSERT_EQ(saved, 1);
  EXPECT_TRUE(fs::exists(zvq));
  ASSERT_TRUE(still->view.captureInfo);
  EXPECT_EQ(still->view.captureInfo->image.capturePresent, 1) << "the window still holds the record";
  EXPECT_EQ(still->view.captureInfo->binning, 2);

  const fs::path fits = scratch_ / "still.fits";
  wxTEST_DIALOG(saved = still->document->SaveAs(), cxtest::ExpectFileDialog(wxString::FromUTF8(fits.string())));
  ASSERT_EQ(saved, 1);
  const std::string header = ReadBytes(fits);
  EXPECT_EQ(FitsCard(header, "XBINNING"), "2");
  EXPECT_EQ(FitsCard(header, "INSTRUME"), "VarnC");
  EXPECT_FALSE(FitsCard(header, "EXPTIME").empty());
  EXPECT_FALSE(FitsCard(header, "XPIXSZ").empty());
}

// Three lines dragged out of the rulers onto the live picture: each shows a
// marker in its ruler, a marker can be grabbed to move its line or drag it
// off the picture, and the lines left are back in the next live window.
TEST_F(LiveViewTest, ManualGridLinesOfTheLivePictureShowMarkersMoveAndStay) {
  SetGridMode(kGridManual, main_);
  LiveSession* live = OpenSimulatedCamera();
  ASSERT_NE(live, nullptr);
  CScopeFrame* frame = Live();
  CScopeView& view = frame->view;
  view.gridLines.clear();
  PumpEvents();
  RECT d;
  view.GetImageRect(&d);
  ASSERT_GT(d.right - d.left, 200);
  // Screen coordinates of picture pixel x (vertical lines) or y.
  const auto screenX = [&](int32_t px) {
    view.GetImageRect(&d);
    const POINT s = view.ScrollPosition();
    return view.ClientToScreen(wxPoint(d.left + MulDiv(px, view.zoomNum, view.zoomDen) - s.x, 0)).x;
  };
  const auto screenY = [&](int32_t py) {
    view.GetImageRect(&d);
    const POINT s = view.ScrollPosition();
    return view.ClientToScreen(wxPoint(0, d.top + MulDiv(py, view.zoomNum, view.zoomDen) - s.y)).y;
  };
  const auto dropNew = [&](bool vertical, int32_t screen) {
    BeginGridDrag(view, screen, vertical);
    MoveGridDrag(view, screen, screen, vertical);
    EndGridDrag(view, screen, -1, vertical);
  };
  dropNew(true, screenX(100));
  dropNew(true, screenX(200));
  dropNew(false, screenY(150));
  ASSERT_EQ(view.gridLines.size(), 3u);
  const auto near = [](int32_t got, int32_t want) { return std::abs(got - want) <= 2; };
  EXPECT_TRUE(near(view.gridLines[0].position, 100)) << view.gridLines[0].position;
  EXPECT_TRUE(near(view.gridLines[1].position, 200)) << view.gridLines[1].position;
  EXPECT_TRUE(near(view.gridLines[2].position, 150)) << view.gridLines[2].position;

  // Markers in both rulers, where the lines are.
  std::vector<int32_t> xs, ys;
  ASSERT_TRUE(GetGridLinesX(view, &xs));
  ASSERT_TRUE(GetGridLinesY(view, &ys));
  ASSERT_EQ(xs.size(), 2u);
  ASSERT_EQ(ys.size(), 1u);
  EXPECT_LE(std::abs(xs[1] - screenX(200)), 2);
  EXPECT_EQ(frame->topRuler.MarkerPositions().size(), 2u);
  EXPECT_EQ(frame->leftRuler.MarkerPositions().size(), 1u);
  frame->topRuler.Refresh();
  frame->leftRuler.Refresh();
  PumpEvents();
  main_->Update();
  cxtest::SaveScreenshot(frame, "live_grid_markers");

  // The second vertical marker grabbed and moved to x 300; the horizontal
  // one dragged off the picture (above it, into the ruler).
  const int32_t second = GridLineIndex(view, 1, true);
  ASSERT_EQ(second, 1);
  BeginGridDrag(view, xs[1], true);
  MoveGridDrag(view, screenX(300), xs[1], true);
  EndGridDrag(view, screenX(300), second, true);
  const int32_t horizontal = GridLineIndex(view, 0, false);
  ASSERT_EQ(horizontal, 2);
  view.GetImageRect(&d);
  const int32_t above = view.ClientToScreen(wxPoint(0, d.top - view.ScrollPosition().y - 5)).y;
  BeginGridDrag(view, ys[0], false);
  EndGridDrag(view, above, horizontal, false);
  ASSERT_EQ(view.gridLines.size(), 2u);
  const std::vector<GridLine> kept = view.gridLines;
  EXPECT_TRUE(near(kept[1].position, 300)) << kept[1].position;

  // Closed and opened again: the two lines come back where they were.
  CloseLiveWindow();
  auto key = reg::Key::Open(Profile().SectionPath("Ruler"));
  ASSERT_TRUE(key);
  const auto bytes = key->GetBinary("GridLine");
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(bytes->size(), 16u);
  LiveSession* again = OpenSimulatedCamera();
  ASSERT_NE(again, nullptr);
  CScopeView& reopened = Live()->view;
  ASSERT_TRUE(PumpUntil([&] { return reopened.gridLines.size() == 2; }, 3000ms));
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(reopened.gridLines[i].vertical, kept[i].vertical);
    EXPECT_EQ(reopened.gridLines[i].position, kept[i].position);
  }
  // Removing all lines writes an empty value: the next window starts bare.
  reopened.gridLines.clear();
  CloseLiveWindow();
  key = reg::Key::Open(Profile().SectionPath("Ruler"));
  ASSERT_TRUE(key);
  const auto none = key->GetBinary("GridLine");
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
}

// Best Fit gives the window's share of the picture: a 640 x 480 picture in
// a view of 1400 x 900 is shown at more than 100 %.
TEST_F(LiveViewTest, BestFitEnlargesASmallLivePicture) {
  LiveSession* live = OpenSimulatedCamera();
  ASSERT_NE(live, nullptr);
  ASSERT_TRUE(UsePreviewSize(*live, 2, 640));
  CScopeView& view = Live()->view;
  view.SetSize(1400, 900);
  ASSERT_TRUE(view.RunZoomCommand(ID_VIEW_BEST_FIT));
  EXPECT_EQ(view.liveZoomDen, 100);
  EXPECT_EQ(view.liveZoomNum, 187) << "min(1400 / 640, 900 / 480) of the window";
  EXPECT_EQ(TheLiveGeometry().zoomNum, 187);
  EXPECT_EQ(view.LiveZoomedHeight(), MulDiv(480, 187, 100));
  // Fit to width and height take their own side.
  ASSERT_TRUE(view.RunZoomCommand(ID_ZOOM_FIT_WIDTH));
  EXPECT_GT(view.liveZoomNum * 100 / view.liveZoomDen, 187);
}

// Ctrl or Shift with an arrow moves one end of the calibration line a
// pixel (the left hand's keys the first end, the right hand's the second);
// on the live picture Ctrl moves the engine's marker, Shift the watermark
// and Ctrl+Shift+Left/Right turns the watermark.
TEST_F(LiveViewTest, KeyboardStepsMoveTheCalibrationLineAndTheLiveOverlays) {
  LiveSession* live = OpenSimulatedCamera();
  ASSERT_NE(live, nullptr);
  CScopeView& view = Live()->view;
  auto* dialog = new CalibrationStandIn(Live());
  view.calibDialog = dialog;
  const double line[4] = {100, 120, 300, 120};
  std::copy(line, line + 4, view.calibLine);
  // Left-hand Ctrl + Right: the first end moves right.
  SendKey(view, wxEVT_KEY_DOWN, WXK_CONTROL, kControlLeft, true, false);
  SendKey(view, wxEVT_KEY_DOWN, WXK_RIGHT, 0, true, false);
  SendKey(view, wxEVT_KEY_UP, WXK_CONTROL, kControlLeft, false, false);
  EXPECT_DOUBLE_EQ(view.calibLine[0], 101);
  EXPECT_DOUBLE_EQ(view.calibLine[2], 300);
  EXPECT_EQ(dialog->calls, 1);
  EXPECT_DOUBLE_EQ(dialog->last[0], 101);
  // Right-hand Shift alone + Down: the second end moves down.
  SendKey(view, wxEVT_KEY_DOWN, WXK_SHIFT, kShiftRight, false, true);
  SendKey(view, wxEVT_KEY_DOWN, WXK_DOWN, 0, false, true);
  EXPECT_DOUBLE_EQ(view.calibLine[3], 121);
  EXPECT_DOUBLE_EQ(view.calibLine[1], 120);
  // Both hands: the left hand wins.
  SendKey(view, wxEVT_KEY_DOWN, WXK_SHIFT, kShiftLeft, false, true);
  SendKey(view, wxEVT_KEY_DOWN, WXK_UP, 0, false, true);
  SendKey(view, wxEVT_KEY_UP, WXK_SHIFT, kShiftLeft, false, true);
  SendKey(view, wxEVT_KEY_UP, WXK_SHIFT, kShiftRight, false, false);
  EXPECT_DOUBLE_EQ(view.calibLine[1], 119);
  EXPECT_DOUBLE_EQ(view.calibLine[3], 121);
  // A plain arrow scrolls and leaves the line.
  SendKey(view, wxEVT_KEY_DOWN, WXK_LEFT, 0, false, false);
  EXPECT_DOUBLE_EQ(view.calibLine[0], 101);
  view.calibDialog = nullptr;
  dialog->Destroy();

  // The engine's marker and watermark.
  const FramixHandle h = live->captureHandle;
  MarkerGeoRecord marker{};
  marker.type = 1;
  marker.colour = 0x0000FF;
  marker.value1 = marker.value2 = 40;
  framix_set_markergeo(h, &marker);
  ASSERT_NE(framix_markergeo_can(h), 0);
  const int64_t markerAt = framix_markergeo_move(h, 0, 0);
  SendKey(view, wxEVT_KEY_DOWN, WXK_RIGHT, 0, true, false);
  SendKey(view, wxEVT_KEY_DOWN, WXK_DOWN, 0, true, false);
  const int64_t moved = framix_markergeo_move(h, 0, 0);
  EXPECT_EQ(static_cast<int32_t>(moved & 0xFFFFFFFF), static_cast<int32_t>(markerAt & 0xFFFFFFFF) + 1);
  EXPECT_EQ(static_cast<int32_t>(moved >> 32), static_cast<int32_t>(markerAt >> 32) + 1);

  PackedDib* mark = CreateDib(16, 16, 24);
  const FramixWatermarkRecord water{50, mark};
  framix_set_water(h, &water);
  std::free(mark);
  ASSERT_NE(framix_water_can(h), 0);
  const int32_t angle = framix_water_rotate(h, 0);
  SendKey(view, wxEVT_KEY_DOWN, WXK_LEFT, 0, true, true);
  EXPECT_EQ(framix_water_rotate(h, 0), angle - 1000);
  EXPECT_EQ(framix_markergeo_move(h, 0, 0), moved) << "the turn leaves the marker";
  SendKey(view, wxEVT_KEY_DOWN, WXK_RIGHT, 0, true, true);
  SendKey(view, wxEVT_KEY_DOWN, WXK_RIGHT, 0, true, true);
  EXPECT_EQ(framix_water_rotate(h, 0), angle + 1000);
  const int64_t waterAt = framix_water_move(h, 0, 0);
  SendKey(view, wxEVT_KEY_DOWN, WXK_LEFT, 0, false, true);
  EXPECT_EQ(static_cast<int32_t>(framix_water_move(h, 0, 0) & 0xFFFFFFFF),
            static_cast<int32_t>(waterAt & 0xFFFFFFFF) - 1);
  EXPECT_EQ(framix_markergeo_move(h, 0, 0), moved);
}

// The live layout's panes: the picture's size while the source runs, and
// the current magnification's calibration in the Resolution pane.
TEST_F(LiveViewTest, ResolutionAndVideoSizePanesFollowTheMagnificationAndTheSource) {
  LiveSession* live = OpenSimulatedCamera();
  ASSERT_NE(live, nullptr);
  CScopeFrame* frame = Live();
  CMFCStatusBarMoreClick* bar = main_->StatusBar();
  ASSERT_NE(bar, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return main_->StatusLayout() == kStatusLayoutLive; }, 3000ms));
  MagnificationTable& table = TheAppLists().Magnification();
  const MagnificationTable saved = table;
  table.current = -1;
  bar->UpdateWindowUI();
  EXPECT_EQ(bar->GetPaneText(kPaneLiveResolution),
            wxString::FromUTF8(lirrak_string("ids_pixel")) + ": 0");
  const wxString size = bar->GetPaneText(kPaneLiveVideoSize);
  EXPECT_EQ(size, wxString::Format("%d %s %d", TheLiveGeometry().Width(), wxString::FromUTF8(lirrak_string("ids_mul")),
                                   TheLiveGeometry().Height()));
  // A calibration stored as the current magnification.
  SetMagnificationName(&table.entries[3], u"Objective 10x");
  table.entries[3].value = 1.234;
  table.current = 3;
  PostWindowMessage(frame, WM_MAGNIFICATION_CHANGED, 0, 0);
  PumpEvents();
  bar->UpdateWindowUI();
  EXPECT_EQ(bar->GetPaneText(kPaneLiveResolution), "Objective 10x: 1.23");
  main_->Update();
  cxtest::SaveScreenshot(bar, "live_resolution_pane");
  // Without a source the size pane is empty.
  live->StopCapture();
  bar->UpdateWindowUI();
  EXPECT_EQ(bar->GetPaneText(kPaneLiveVideoSize), "");
  table = saved;
}

// A new, smaller frame size that leaves nothing of the selection hides it:
// Select None is off and Copy takes the whole new frame.
TEST_F(LiveViewTest, ASelectionTheSmallerFrameLeavesNothingOfIsHidden) {
  LiveSession* live = OpenSimulatedCamera();
  ASSERT_NE(live, nullptr);
  ASSERT_TRUE(UsePreviewSize(*live, 1, 1280));
  CScopeView& view = Live()->view;
  const auto enabled = [&](int id) {
    wxUpdateUIEvent e(CommandToWxId(id));
    e.SetEventObject(Live());
    Live()->GetEventHandler()->ProcessEvent(e);
    return e.GetSetEnabled() && e.GetEnabled();
  };
  view.flags |= kViewSelectionShown;
  const float selection[4] = {1000, 760, 1200, 900};
  std::copy(std::begin(selection), std::end(selection), view.selectionRect);
  ASSERT_TRUE(enabled(kCmdSelectNone));
  ASSERT_TRUE(UsePreviewSize(*live, 2, 640));
  const int32_t W = TheLiveGeometry().Width(), H = TheLiveGeometry().Height();
  EXPECT_EQ(view.flags & kViewSelectionShown, 0u);
  EXPECT_FALSE(enabled(kCmdSelectNone));
  if (wxTheClipboard->Open()) {
    wxTheClipboard->Clear();
    wxTheClipboard->Close();
  }
  ASSERT_TRUE(enabled(ID_EDIT_COPY));
  cxtest::PngEncodeCounter encodes;
  wxCommandEvent copy(wxEVT_MENU, CommandToWxId(ID_EDIT_COPY));
  copy.SetEventObject(Live());
  Live()->GetEventHandler()->ProcessEvent(copy);
  // The frame is handed over as it is; PNG is written only when asked for.
  EXPECT_EQ(encodes.Count(), 0) << "Copy encoded the frame";
  const std::vector<uint8_t> block = ReadClipboardDib();
  ASSERT_GE(block.size(), sizeof(BITMAPINFOHEADER)) << "Copy put nothing on the clipboard";
  const BITMAPINFOHEADER h = ReadDibHeader(block.data(), block.size());
  EXPECT_EQ(h.biWidth, W);
  EXPECT_EQ(h.biHeight, H);
  const wxImage png = cxtest::DecodePng(cxtest::ClipboardBytes(wxDataFormat("image/png")));
  ASSERT_TRUE(png.IsOk());
  ASSERT_EQ(png.GetWidth(), W);
  ASSERT_EQ(png.GetHeight(), H);
  ASSERT_EQ(h.biBitCount, 24);
  const uint8_t* bits = block.data() + DibPixelOffset(block.data());
  int differ = 0;
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      const uint8_t* p = bits + uint64_t(H - 1 - y) * DibStride(W, 24) + 3 * uint64_t(x);
      differ += png.GetRed(x, y) != p[2] || png.GetGreen(x, y) != p[1] || png.GetBlue(x, y) != p[0];
    }
  EXPECT_EQ(differ, 0) << "the PNG is not the copied frame";
}

// The engine is told the current magnification's name whether or not it
// carries a calibration: the text overlay stamps it into the picture.
TEST_F(LiveViewTest, TheMagnificationNameIsStampedUncalibratedToo) {
  LiveSession* live = OpenSimulatedCamera();
  ASSERT_NE(live, nullptr);
  CScopeFrame* frame = Live();
  MagnificationTable& table = TheAppLists().Magnification();
  const auto saved = std::make_unique<MagnificationTable>(table);
  MarkerTxtRecord text{};
  text.position = 1;
  text.fontSize = 4;
  text.fontWeight = 2;
  text.showMagnification = 1;
  text.scaleColour = RGB(255, 0, 255);
  framix_set_markertxt(live->captureHandle, &text);
  const int stampedBefore = marker_get_captureafter();
  marker_set_captureafter(1);
  // Pixels of the stamp's magenta in the picture's top-left corner, where
  // the text overlay writes.
  const auto stamped = [&] {
    PackedDib* grab = live->GrabCurrentFrame(false, 0, nullptr, nullptr, false);
    if (!grab) return -1;
    const int32_t w = grab->biWidth, h = grab->biHeight;
    const uint64_t stride = DibStride(w, 24);
    int n = 0;
    for (int32_t y = 0; y < std::min(h, 120); ++y) {
      const uint8_t* row = DibBits(grab) + uint64_t(h - 1 - y) * stride;
      for (int32_t x = 0; x < std::min(w, 600); ++x) {
        const uint8_t* p = row + 3 * x;
        n += p[2] > 220 && p[1] < 50 && p[0] > 220;
      }
    }
    std::free(grab);
    return n;
  };
  const struct {
    const char* what;
    double value;  // 0: a name without a calibration
  } cases[] = {{"calibrated", 2.5e6}, {"uncalibrated", 0.0}};
  for (const auto& c : cases) {
    ClearMagnificationTable(&table);
    SetMagnificationName(&table.entries[0], u"Objective 4x");
    table.entries[0].value = c.value;
    table.current = 0;
    SendWindowMessage(frame, WM_MAGNIFICATION_CHANGED, 0, 0);
    PumpEvents();
    EXPECT_GT(stamped(), 20) << c.what;
  }
  // No current magnification: nothing to stamp.
  table.current = -1;
  SendWindowMessage(frame, WM_MAGNIFICATION_CHANGED, 0, 0);
  EXPECT_TRUE(PumpUntil([&] { return stamped() == 0; }, 3000ms));
  marker_set_captureafter(stampedBefore);
  text.showMagnification = 0;
  framix_set_markertxt(live->captureHandle, &text);
  table = *saved;
}

// The camera's overlay rectangles lie above the image selection: where the
// white-balance rectangle and a selection share an edge, the edge shows in
// the rectangle's red, not dotted by the selection.
TEST_F(LiveViewTest, OverlayRectanglesAreDrawnAboveTheSelection) {
  LiveSession* live = OpenSimulatedCamera();
  ASSERT_NE(live, nullptr);
  ASSERT_TRUE(UsePreviewSize(*live, 2, 640));
  CScopeFrame* frame = Live();
  CScopeView& view = frame->view;
  view.ZoomTo(50);
  PumpEvents();
  view.awbShown = 1;
  const float rect[4] = {40, 60, 440, 260};
  std::copy(std::begin(rect), std::end(rect), view.awbRect);
  std::copy(std::begin(rect), std::end(rect), view.selectionRect);
  view.flags |= kViewSelectionShown;
  view.Scroll(0, 0);
  view.Refresh();
  view.Update();
  PumpEvents();
  RECT d;
  view.GetImageRect(&d);
  RECT r;
  ASSERT_TRUE(view.GetOverlayViewRect(1, &r));
  const POINT s = view.ScrollPosition();
  const int top = d.top + r.top - s.y, left = d.left + r.left - s.x, right = d.left + r.right - s.x;
  ASSERT_GT(top, 0);
  ASSERT_LT(right, view.GetClientSize().x);
  cxtest::SaveScreenshot(frame, "live_overlay_above_selection");
  // The top edge between the handles, read from the screen: how many of
  // its pixels show the rectangle's red, of how many.
  const auto redEdge = [&] {
    view.Refresh();
    view.Update();
    PumpEvents();
    wxBitmap bmp(right - left, 1, 24);
    {
      wxClientDC src(&view);
      wxMemoryDC dst(bmp);
      dst.Blit(0, 0, right - left, 1, &src, left, top);
    }
    const wxImage line = bmp.ConvertToImage();
    const int hh = HandleHalfSize + 2, mid = (right - left) / 2;
    std::pair<int, int> count{0, 0};
    for (int x = hh; x < right - left - hh; ++x) {
      if (std::abs(x - mid) <= hh) continue;
      ++count.second;
      count.first += line.GetRed(x, 0) > 200 && line.GetGreen(x, 0) < 60 && line.GetBlue(x, 0) < 60;
    }
    return count;
  };
  const auto [red, checked] = redEdge();
  ASSERT_GT(checked, 100);
  EXPECT_EQ(red, checked) << "pixels of the shared edge not in the rectangle's red";
  // Alone, without a selection, the rectangle shows as well.
  view.flags &= ~kViewSelectionShown;
  const auto [alone, all] = redEdge();
  EXPECT_EQ(alone, all) << "the rectangle without a selection";
  view.awbShown = 0;
}

// Full screen closes the tool windows bound to the picture and shows the
// whole picture; a live window closed in full screen gives the screen and
// the capture commands back.
TEST_F(LiveViewTest, FullScreenClosesToolWindowsAndAWindowClosedInItGivesTheScreenBack) {
  LiveSession* live = OpenSimulatedCamera();
  ASSERT_NE(live, nullptr);
  CScopeFrame* frame = Live();
  CScopeView& view = frame->view;
  auto* st4 = new wxWindow(frame, wxID_ANY);
  view.st4Dialog = st4;
  auto* calibration = new CalibrationStandIn(frame);
  view.calibDialog = calibration;
  view.calibHandle = 1;
  view.calibImageSize[0] = 640;
  view.calibImageSize[1] = 480;
  wxCommandEvent enter(wxEVT_MENU, CommandToWxId(ID_FULL_SCREEN));
  enter.SetEventObject(frame);
  frame->GetEventHandler()->ProcessEvent(enter);
  ASSERT_TRUE(PumpUntil([&] { return live->InFullScreen(); }));
  EXPECT_TRUE(liveFullScreen);
  EXPECT_EQ(view.st4Dialog, nullptr);
  EXPECT_EQ(view.calibDialog, nullptr);
  EXPECT_EQ(view.calibHandle, -1);
  EXPECT_EQ(view.calibImageSize[0], 0);
  // The whole picture on the screen, at the screen's share of it.
  const LiveGeometry& g = TheLiveGeometry();
  int sw = 0, sh = 0;
  view.GetSize(&sw, &sh);
  EXPECT_LE(MulDiv(g.Width(), view.liveZoomNum, view.liveZoomDen), sw);
  EXPECT_LE(MulDiv(g.Height(), view.liveZoomNum, view.liveZoomDen), sh);
  EXPECT_EQ(view.liveZoomDen, 100);
  EXPECT_FALSE(live->CanCaptureImage());

  // Closed while in full screen.
  frame->Close(true);
  ASSERT_TRUE(PumpUntil([&] { return main_->liveFrame == nullptr; }));
  EXPECT_FALSE(liveFullScreen);
  EXPECT_TRUE(main_->IsShown());
  // No borderless window is left over the desktop.
  PumpEvents();
  for (wxWindow* top : wxTopLevelWindows)
    EXPECT_FALSE(top != main_ && top->IsShown() && top->GetChildren().empty() && top->GetLabel().empty())
        << "a full-screen window stayed";
  // The next live window can capture.
  LiveSession* next = OpenSimulatedCamera();
  ASSERT_NE(next, nullptr);
  EXPECT_TRUE(next->CanCaptureImage());
}

// A new region of interest (and the way back to the whole frame) drops the
// stored dark field, tells the dark-field panel, and bounds the
// measurements by the new frame with a layer notice.
TEST_F(LiveViewTest, ARegionOfInterestDropsTheDarkFieldAndBoundsTheLayers) {
  LiveSession* live = OpenSimulatedCamera();
  ASSERT_NE(live, nullptr);
  CScopeView& view = Live()->view;
  ASSERT_TRUE(view.layers);
  int resets = 0;
  TheLiveHooks().darkFieldReset = [&] { ++resets; };
  std::vector<int32_t> codes;
  LayerPaneReceivers receivers;
  receivers.layerList = [&](LayerDocument* d, int32_t code) {
    if (d == view.layers.get()) codes.push_back(code);
  };
  const LayerPaneReceivers old = GetLayerPaneReceivers();
  SetLayerPaneReceivers(receivers);
  const float drawn[4] = {100, 80, 420, 320};
  std::copy(drawn, drawn + 4, view.roiRect);
  const bool applied = view.ApplyRoiSelection(1);
  const std::vector<int32_t> afterApply = codes;
  codes.clear();
  const bool back = applied && view.ApplyRoiSelection(0);
  SetLayerPaneReceivers(old);
  ASSERT_TRUE(applied);
  ASSERT_TRUE(back);
  EXPECT_EQ(resets, 2);
  EXPECT_NE(std::find(afterApply.begin(), afterApply.end(), kLayerCodeImageBounds), afterApply.end());
  EXPECT_NE(std::find(codes.begin(), codes.end(), kLayerCodeImageBounds), codes.end());
  EXPECT_EQ(view.layers->imageBounds, (RECT{0, 0, TheLiveGeometry().Width(), TheLiveGeometry().Height()}));
}

// A double click on the Video pane while a time-lapse runs opens the day's
// subfolder of its capture folder.
TEST_F(LiveViewTest, VideoPaneOpensTheDatedFolderOfARunningTimeLapse) {
  cxtest::FakeOpener opener;
  LiveSession* live = OpenSimulatedCamera();
  ASSERT_NE(live, nullptr);
  TheLiveHooks().timeLapseSettings = [&](bool) {
    LiveHooks::TimeLapseSettings s;
    s.folder = (scratch_ / "lapse").string();
    s.interval = 3600;
    return std::optional<LiveHooks::TimeLapseSettings>(s);
  };
  const uint32_t kind = TheCaptureSettings().subdirKind;
  TheCaptureSettings().subdirKind = 1;
  live->OnTimeLapseCommand();
  ASSERT_TRUE(live->timeLapseRunning);
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char day[16];
  std::strftime(day, sizeof day, "%Y%m%d", &local);
  fs::create_directories(fs::path(live->captureFolder) / day);
  live->OpenJobFolder();
  const auto args = opener.Arguments();
  live->StopTimeLapse();
  TheCaptureSettings().subdirKind = kind;
  ASSERT_TRUE(args.has_value());
  ASSERT_EQ(args->size(), 1u);
  EXPECT_EQ(fs::path((*args)[0]).filename().string(), day);
  EXPECT_EQ(fs::path((*args)[0]).parent_path(), fs::path(live->captureFolder));
}

// The calibration of a still comes from the still resolution the camera
// takes: its binning ratio, found by the still size; a size the camera does
// not list falls back to the still sizes' ratio.
TEST_F(LiveViewTest, StillBinningIsTheRatioOfTheStillResolutionInUse) {
  LiveSession* live = OpenSimulatedCamera();
  ASSERT_NE(live, nullptr);
  LiveGeometry& g = TheLiveGeometry();
  const LiveGeometry saved = g;
  int32_t binning[2] = {0, 0};
  g.stillSize[0] = 1280;
  g.stillSize[1] = 960;
  live->GetStillBinning(binning);
  EXPECT_EQ(binning[0], 2);
  EXPECT_EQ(binning[1], 1);
  g.stillSize[0] = 2592;
  g.stillSize[1] = 1944;
  live->GetStillBinning(binning);
  EXPECT_EQ(binning[0] / binning[1], 1);
  g.stillSize[0] = 1000;
  g.stillSize[1] = 700;
  g.maxStillSize[0] = 2592;
  live->GetStillBinning(binning);
  EXPECT_EQ(binning[0], 2592);
  EXPECT_EQ(binning[1], 1000);
  g = saved;
}

// The system is kept awake only while the picture runs, and Capture Image
// is offered in the Capture menu with its key.
TEST_F(LiveViewTest, KeepAwakeFollowsTheRunningPictureAndCaptureImageHasItsKey) {
  LiveSession* live = OpenSimulatedCamera();
  ASSERT_NE(live, nullptr);
  live->KeepAwake();
  EXPECT_TRUE(live->KeepingAwake());
  live->StopCapture();
  live->KeepAwake();
  EXPECT_FALSE(live->KeepingAwake()) << "a stopped source lets the system sleep";
  wxMenuBar* bar = main_->GetMenuBar();
  ASSERT_NE(bar, nullptr);
  wxMenuItem* item = bar->FindItem(CommandToWxId(ID_CAPTURE_IMAGE));
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->GetItemLabel(), "&Capture Image\tF8");
}

namespace {

// The camera side bar as the live window's network-camera reports reach
// it.
class SideBarStandIn : public wxPanel, public CameraSideBarView {
 public:
  explicit SideBarStandIn(wxWindow* parent) : wxPanel(parent) { instance = this; }
  ~SideBarStandIn() override {
    if (instance == this) instance = nullptr;
  }
  void AttachCamera(uintptr_t, void*, int32_t, bool, const CameraModelRecord*) override {}
  void SetBusy(bool, uint32_t) override {}
  void OnNetParaChanged(int32_t id, int32_t value) override { reports.emplace_back(id, value); }
  std::vector<std::pair<int32_t, int32_t>> reports;
  static SideBarStandIn* instance;
};
SideBarStandIn* SideBarStandIn::instance = nullptr;

class NetworkLiveViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VEXOLAR_SIM", "6510", 1);
    InstallLiveWindows();
    TheLiveHooks() = LiveHooks{};
    CMainFrame::RegisterPaneFactory(kCameraPaneId, [](wxWindow* parent) -> wxWindow* {
      return new SideBarStandIn(parent);
    });
    main_ = new CMainFrame;
    ASSERT_TRUE(cxtest::LoadLiveTestMainFrame(main_, "NetworkLiveViewTest" + std::to_string(keyCounter++), false,
                                              &engineResult_, "libcx_fake_netcam.so"));
  }
  void TearDown() override {
    cxtest::CloseLiveTestMainFrame(main_);
    CMainFrame::RegisterPaneFactory(kCameraPaneId, nullptr);
  }
  CScopeFrame* Live() const { return dynamic_cast<CScopeFrame*>(main_->liveFrame); }

  CMainFrame* main_ = nullptr;
  long engineResult_ = -1;
};

}  // namespace

// A network camera's changed parameter reaches the camera side bar as its
// id and value; the engine's own request (-1) goes back to the engine.
TEST_F(NetworkLiveViewTest, ParameterNoticesReachTheCameraSideBar) {
  ASSERT_NE(SideBarStandIn::instance, nullptr) << "the side bar is made with the frame";
  auto* entry = static_cast<CaptureDeviceEntry*>(std::calloc(1, sizeof(CaptureDeviceEntry)));
  entry->id = DupWideText(u"fake-camera-1");
  entry->name = DupWideText(u"Net camera");
  entry->kind = kSourceNetworkCamera;
  PostWindowMessage(main_, WM_REQUEST_OPEN_CAMERA, reinterpret_cast<uintptr_t>(entry), 0);
  ASSERT_TRUE(PumpUntil([&] { return Live() && Live()->live && Live()->live->captureHandle; }, 5000ms));
  CScopeView& view = Live()->view;
  SendWindowMessage(&view, WM_ENGINE_CAPTURE, 2, 300);
  SendWindowMessage(&view, WM_ENGINE_CAPTURE, static_cast<uintptr_t>(-1), 0);
  ASSERT_NE(SideBarStandIn::instance, nullptr);
  const std::vector<std::pair<int32_t, int32_t>> want = {{2, 300}};
  EXPECT_EQ(SideBarStandIn::instance->reports, want);
}

namespace {

class AstronomyLiveViewTest : public cxtest::LiveMainFrameTest {
 protected:
  void SetUp() override {
    scratch_ = cxtest::MakeScratchDir("liveviewastro");
    OpenMainFrame("AstronomyLiveViewTest", true);
  }
  void TearDown() override { CloseMainFrame(); }
};

}  // namespace

// Between two recordings of a batch the Video pane counts the free space
// where the recordings go (the Record folder), and its double click opens
// that folder.
TEST_F(AstronomyLiveViewTest, AWaitingBatchMeasuresAndOpensTheRecordFolder) {
  const fs::path records = scratch_ / "records";
  fs::create_directories(records);
  AppProfile(main_->Settings().registryKey, main_->Settings().profileName)
      .WriteString("Record", "Path", records.string());
  wxCommandEvent pick(wxEVT_MENU, kCameraListFirstCommand);
  main_->GetEventHandler()->ProcessEvent(pick);
  ASSERT_TRUE(PumpUntil([&] { return Live() && Live()->live && Live()->live->captureHandle; }, 5000ms));
  LiveSession& live = *Live()->live;
  // The capture folder of stills is elsewhere, and not there at all.
  live.captureFolder = (scratch_ / "no-such-folder").string();
  live.batchActive = 1;
  live.batchNumber = 3;
  live.batchInterval = 30;
  live.batchWaitStart = TickCount();
  live.freeSpaceMb = 0xFFFFFFFFu;
  const std::string text = live.VideoPaneText().utf8_string();
  EXPECT_NE(live.freeSpaceMb, 0u) << text;
  EXPECT_EQ(text.find("=0.0G"), std::string::npos) << text;

  cxtest::FakeOpener opener;
  live.OpenJobFolder();
  const auto args = opener.Arguments();
  live.batchActive = 0;
  ASSERT_TRUE(args.has_value());
  ASSERT_EQ(args->size(), 1u);
  EXPECT_EQ((*args)[0], LiveRecordFolder());
  EXPECT_EQ(fs::path((*args)[0]).string().rfind(records.string(), 0), 0u) << (*args)[0];
}
