/*
 * Tests the document child frames inside a real main frame: how rulers, view and seek slider share
 * the client area, and how window messages and menu commands reach them. Each test builds a fresh
 * main frame, opens a child through `Open`, then drives it with synthetic events or messages and
 * reads the public fields of rulers and view. Grid mode, grid appearance, unit source and save
 * question are set outside any frame, so the fixture resets them around the tests. Handlers run
 * synchronously when an event is sent directly, while painting and page removal need the event
 * loop pumped before they can be checked.
 */
#include "app/view/ui/scope_frame.h"

#include <gtest/gtest.h>
#include <wx/dcmemory.h>

#include <atomic>
#include <cstring>

#include "app/shell/ui/main_frame_live.h"
#include "app/view/ui/grid_overlay.h"
#include "app/view/ui/live_frame.h"
#include "app/view/ui/view_document.h"
#include "app/view/ser_fixture.h"
#include "support/test_env.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window_message.h"
#include "platform/win/dib.h"
#include "app/view/ui/test_main_frame.h"
#include "support/gui_support.h"

namespace {

using cxtest::PumpEvents;
using cxtest::PumpUntil;

// Gives each test's main frame its own profile name, Docframe0, Docframe1 and so on, so that no
// two tests in one run load under the same name.
std::atomic<int> profileCounter{0};

// Sets every byte to 0x80, row padding included, because the fill covers stride times height. The
// height is widened to 64 bits before multiplying. Returns null when the DIB cannot be created.
PackedDib* GreyImage(int32_t w, int32_t h) {
  PackedDib* dib = CreateDib(w, h, 24);
  if (dib) std::memset(DibBits(dib), 0x80, DibStride(w, 24) * static_cast<uint64_t>(h));
  return dib;
}

class ScopeFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetGridMode(kGridNone, nullptr);
    // Solid pure red is what `GridDrawnOverTheImage` looks for pixel by pixel; another colour or a
    // dashed style here would break its probes.
    SetGridAppearance(kGridSolid, RGB(255, 0, 0));
    SetRulerUnitSource(nullptr);
    main_ = new CMainFrame;
    // A fatal failure in SetUp skips the test body but still runs TearDown, which therefore has to
    // cope with a main frame that is only partly set up.
    ASSERT_TRUE(cxtest::LoadTestMainFrame(main_, "Docframe" + std::to_string(profileCounter++)));
  }
  void TearDown() override {
    // Cleared before the main frame goes: a test's question may capture that test's locals by
    // reference, and these no longer exist here.
    CScopeFrame::SetSaveQuestion(nullptr);
    SetRulerUnitSource(nullptr);
    SetGridMode(kGridNone, nullptr);
    if (main_) main_->Destroy();
    // wxWidgets deletes top-level windows from idle processing, so the loop has to run before the
    // next test builds its own main frame.
    PumpEvents();
  }

  // Creates a child frame of the wanted class and gives its view a grey image; a width of 0 leaves
  // the view without one. May return null, so callers assert on the result before using it.
  template <class Frame = CScopeFrame>
  Frame* Open(int32_t w = 400, int32_t h = 300) {
    auto* frame = static_cast<Frame*>(main_->CreateChildFrame(
        [](CMainFrame* parent) -> MdiDocumentFrame* {
          auto* f = new Frame;
          // Until `Create` succeeds the new frame belongs to this callback, so a failure deletes
          // it and reports null.
          if (!f->Create(parent, "0001")) {
            delete f;
            return nullptr;
          }
          return f;
        },
        128));
    // A non-fatal check, because gtest's ASSERT macros only work in functions returning void.
    EXPECT_NE(frame, nullptr);
    if (frame && w > 0) frame->view.InitNewImage(GreyImage(w, h), nullptr, 1, 1, nullptr, 0, 0.0);
    // The ruler's origin arrives through the event loop, and ruler coordinates mean nothing before
    // that. The result of the wait is not checked, so the frame is returned even if no origin
    // came.
    PumpUntil([&] { return frame && frame->topRuler.originX != kRulerNoOrigin; });
    PumpEvents();
    return frame;
  }

  // Mouse events straight to a ruler, at ruler client points.
  static void Mouse(CScopeRuler& ruler, wxEventType type, wxPoint at) {
    wxMouseEvent ev(type);
    ev.SetPosition(at);
    ev.SetEventObject(&ruler);
    // The button counts as held during motion too, so that a move reads as part of a drag; on
    // release it is already up.
    ev.m_leftDown = type == wxEVT_LEFT_DOWN || type == wxEVT_MOTION;
    ruler.GetEventHandler()->ProcessEvent(ev);
  }

  // The ruler client coordinate (along its axis) over image pixel `pixel`
  // of the frame's view at zoom 1.
  static wxPoint RulerPointOverImage(CScopeFrame& f, CScopeRuler& ruler, int32_t pixel) {
    RECT d;
    f.view.GetImageRect(&d);
    const POINT s = f.view.ScrollPosition();
    const bool top = ruler.orientation == 0;
    // Goes from image pixel to view client point to screen to ruler. With the image starting at
    // client x 10 and no scroll, pixel 120 is client x 130, which is RulerSize + 130 on the top
    // ruler. The pixel is not limited to the image, so 450 on a 400 wide image gives a point
    // beyond its right edge.
    const wxPoint client = top ? wxPoint(d.left + pixel - s.x, 0) : wxPoint(0, d.top + pixel - s.y);
    const wxPoint on = ruler.ScreenToClient(f.view.ClientToScreen(client));
    return top ? wxPoint(on.x, 12) : wxPoint(12, on.y);
  }

  CMainFrame* main_ = nullptr;
};

TEST_F(ScopeFrameTest, RulersAlongTopAndLeftViewBesideThem) {
  CScopeFrame* f = Open();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->layoutReady, 1);
  const wxSize client = f->GetClientSize();
  const int r = RulerSize;
  // The three rectangles tile the client area: the top ruler takes the full width including the
  // corner, the left ruler starts below it, and the view gets the rest. Later tests rely on this,
  // as top ruler coordinates are offset by RulerSize from the view's and left ruler coordinates
  // are not.
  EXPECT_EQ(f->topRuler.GetRect(), wxRect(0, 0, client.x, r));
  EXPECT_EQ(f->leftRuler.GetRect(), wxRect(0, r, r, client.y - r));
  EXPECT_EQ(f->view.GetRect(), wxRect(r, r, client.x - r, client.y - r));
  EXPECT_EQ(f->topRuler.GetName(), "59649");
  EXPECT_EQ(f->leftRuler.GetName(), "59650");
  EXPECT_EQ(f->view.GetName(), "59651");
  EXPECT_FALSE(f->seekSlider.GetHandle());
  EXPECT_EQ(f->FrameKind(), MdiDocumentFrame::Kind::Image);
  EXPECT_EQ(main_->StatusLayout(), kStatusLayoutImage);
  f->Refresh();
  PumpEvents();
  EXPECT_FALSE(cxtest::SaveScreenshot(f, "docframe_rulers").empty());
}

TEST_F(ScopeFrameTest, SerAndPlaybackFramesKeepTheSliderStrip) {
  auto* ser = Open<CSerFrame>();
  ASSERT_NE(ser, nullptr);
  ASSERT_TRUE(ser->seekSlider.GetHandle());
  EXPECT_FALSE(ser->seekSlider.IsShown());
  const wxSize client = ser->GetClientSize();
  // The strip has the slider's own height where the toolkit needs more than
  // the configured one (a lower slider cannot be drawn).
  const int strip = std::max(SeekSliderHeight, ser->seekSlider.GetBestSize().y);
  EXPECT_GE(strip, SeekSliderHeight);
  // The slider is still hidden here, yet its strip is already taken from the view's height.
  EXPECT_EQ(ser->view.GetSize().y, client.y - RulerSize - strip);
  ser->ShowSeekSlider(50);
  EXPECT_TRUE(ser->seekSlider.IsShown());
  EXPECT_EQ(ser->seekSlider.GetMin(), 1);
  EXPECT_EQ(ser->seekSlider.GetMax(), 50);
  EXPECT_EQ(ser->seekSlider.GetRect(),
            wxRect(RulerSize, client.y - strip, client.x - RulerSize, strip));
  auto* playback = Open<CPlaybackFrame>(0, 0);
  ASSERT_NE(playback, nullptr);
  EXPECT_EQ(playback->FrameKind(), MdiDocumentFrame::Kind::Video);
  EXPECT_TRUE(playback->seekSlider.GetHandle());
  EXPECT_EQ(main_->StatusLayout(), kStatusLayoutLive);
}

TEST_F(ScopeFrameTest, SerFramesStepWithTheButtonsAndTheSlider) {
  // A static switch shared by all views, so it is put back right after the open; the stepping
  // below runs with it off.
  CScopeView::SetAstronomyEdition(true);
  const auto dir = cxtest::MakeScratchDir("serstep");
  cxtest::WriteFile(dir / "four.ser", cxtest::GreySerBytes(4));
  auto* ser = Open<CSerFrame>(0, 0);
  ASSERT_NE(ser, nullptr);
  std::vector<std::pair<int, int>> positions;
  // Bound before the file is opened because the open itself reports a position. The message
  // carries the zero-based frame index and the frame count.
  BindWindowMessage(main_, WM_SER_POSITION, [&](uintptr_t wp, intptr_t lp) {
    positions.emplace_back(static_cast<int>(wp), static_cast<int>(lp));
    return intptr_t(0);
  });
  ASSERT_EQ(ser->document->OpenImageFile((dir / "four.ser").string()), 1);
  CScopeView::SetAstronomyEdition(false);
  ASSERT_EQ(ser->document->SerFrameCount(), 4);
  // The open tells the status pane the first frame at once.
  PumpEvents();
  ASSERT_EQ(positions.size(), 1u);
  EXPECT_EQ(positions[0], std::make_pair(0, 4));
  // Reads the frame number back from the pixels: frame n of the fixture is filled with 10 + n, so
  // a first byte of 13 means frame 3. Without an image it gives -1.
  const auto shown = [&] { return ser->view.image ? int(DibBits(ser->view.image)[0]) - 10 : -1; };
  const auto enabled = [&](int id) {
    wxUpdateUIEvent e(id);
    e.SetEventObject(ser);
    ser->GetEventHandler()->ProcessEvent(e);
    return e.GetEnabled();
  };
  const auto command = [&](int id) {
    wxCommandEvent e(wxEVT_MENU, id);
    ser->GetEventHandler()->ProcessEvent(e);
    PumpEvents();
  };
  EXPECT_EQ(shown(), 0);
  EXPECT_FALSE(enabled(ID_SER_PREVIOUS));
  EXPECT_TRUE(enabled(ID_SER_NEXT));
  // Three steps lead from frame 0 to frame 3, the last of four; the slider counts from 1 and so
  // shows 4.
  for (int i = 1; i < 4; ++i) command(ID_SER_NEXT);
  EXPECT_EQ(shown(), 3);
  EXPECT_EQ(ser->seekSlider.GetValue(), 4);
  EXPECT_FALSE(enabled(ID_SER_NEXT));
  EXPECT_TRUE(enabled(ID_SER_PREVIOUS));
  // Past the end the index stays and the position is told again.
  command(ID_SER_NEXT);
  EXPECT_EQ(shown(), 3);
  command(ID_SER_PREVIOUS);
  EXPECT_EQ(shown(), 2);
  EXPECT_EQ(ser->seekSlider.GetValue(), 3);
  // One report from the open, three from stepping forward, one from the step past the end and one
  // from the step back. Entry 4 therefore repeats (3, 4) and entry 5 is (2, 4).
  ASSERT_EQ(positions.size(), 6u);
  EXPECT_EQ(positions[4], std::make_pair(3, 4));
  EXPECT_EQ(positions[5], std::make_pair(2, 4));
  // Slider position p shows frame p - 1.
  for (int p : {2, 4, 1}) {
    // `SetValue` sends no event in wxWidgets, so the slider event is sent by hand. The run ends at
    // position 1 to leave the first frame shown for the checks after the loop.
    ser->seekSlider.SetValue(p);
    wxCommandEvent e(wxEVT_SLIDER, ser->seekSlider.GetId());
    e.SetEventObject(&ser->seekSlider);
    ser->seekSlider.GetEventHandler()->ProcessEvent(e);
    PumpEvents();
    EXPECT_EQ(shown(), p - 1) << p;
  }
  EXPECT_EQ(positions.back(), std::make_pair(0, 4));
  EXPECT_FALSE(enabled(ID_SER_PREVIOUS));
}

TEST_F(ScopeFrameTest, ImageOriginReachesBothRulersAndMovesTheirMarks) {
  CScopeFrame* f = Open();
  ASSERT_NE(f, nullptr);
  SendWindowMessage(f, WM_IMAGE_ORIGIN, 30, 40);
  EXPECT_EQ(f->topRuler.originX, 30);
  EXPECT_EQ(f->leftRuler.originY, 40);
  const auto top = ComputeRulerMarks(f->topRuler.ScaleInput());
  ASSERT_FALSE(top.empty());
  // The top ruler begins RulerSize to the left of the view, so view x 30 is RulerSize + 30 on it.
  // The left ruler begins level with the view, so its mark stays at 40.
  EXPECT_EQ(top[0].position, RulerSize + 30);
  EXPECT_EQ(top[0].label, 0);
  const auto left = ComputeRulerMarks(f->leftRuler.ScaleInput());
  ASSERT_FALSE(left.empty());
  EXPECT_EQ(left[0].position, 40);
  // The cast through `intptr_t` sign-extends, so a negative origin survives the unsigned message
  // parameter.
  SendWindowMessage(f, WM_IMAGE_ORIGIN, static_cast<uintptr_t>(intptr_t(-25)), 0);
  EXPECT_EQ(f->topRuler.originX, -25);
  // With the origin at -25, image pixel 25 lies on the view's left edge. Marks before it are left
  // out, and the first one returned is 30.
  EXPECT_EQ(ComputeRulerMarks(f->topRuler.ScaleInput())[0].label, 30);
}

TEST_F(ScopeFrameTest, CursorPositionShowsAndHidesTheCursorLine) {
  CScopeFrame* f = Open();
  ASSERT_NE(f, nullptr);
  const wxPoint screen = f->view.ClientToScreen(wxPoint(50, 60));
  // The message carries screen coordinates and each ruler converts them to its own client area,
  // hence RulerSize + 50 on the top ruler but plain 60 on the left one.
  SendWindowMessage(f, WM_CURSOR_POSITION, static_cast<uintptr_t>(screen.x), screen.y);
  EXPECT_EQ(f->topRuler.cursorShown, 1);
  EXPECT_EQ(f->leftRuler.cursorShown, 1);
  EXPECT_EQ(f->topRuler.cursorX, RulerSize + 50);
  EXPECT_EQ(f->leftRuler.cursorY, 60);
  PumpEvents();
  EXPECT_FALSE(cxtest::SaveScreenshot(f, "docframe_cursor_line").empty());
  // A position of (0, 0) means that there is no cursor to show.
  SendWindowMessage(f, WM_CURSOR_POSITION, 0, 0);
  EXPECT_EQ(f->topRuler.cursorShown, 0);
  EXPECT_EQ(f->leftRuler.cursorShown, 0);
}

TEST_F(ScopeFrameTest, ViewZoomReachesRulersAndTheZoomBox) {
  CScopeFrame* f = Open();
  ASSERT_NE(f, nullptr);
  SendWindowMessage(f, WM_VIEW_ZOOM, 2, 1);
  EXPECT_EQ(f->topRuler.zoomNum, 2);
  EXPECT_EQ(f->leftRuler.zoomDen, 1);
  EXPECT_EQ(main_->ZoomText(), "200%");
  // A zero zoom never reaches a division.
  SendWindowMessage(f, WM_VIEW_ZOOM, 0, 0);
  // Repaints at once, so the paint code meets the zero zoom here and not at some later point in
  // the test.
  f->topRuler.Update();
  EXPECT_TRUE(ComputeRulerMarks(f->topRuler.ScaleInput()).empty());
}

TEST_F(ScopeFrameTest, CalibrationAndUnitGiveTheUnitPane) {
  CScopeFrame* f = Open();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->UnitPaneText(), "Pixel");
  SetRulerUnitSource([] { return RulerUnit{false, 1.0, "Metre", ""}; });
  f->SetRulerCalibration(1e6);
  EXPECT_EQ(f->topRuler.calibration, 1e6);
  EXPECT_EQ(f->leftRuler.calibration, 1e6);
  // At 1e6 pixels per metre, 1/10000 of a metre covers 100 pixels, so the pane names that
  // fraction. With microns, 1e6 to the metre, one unit is one pixel and the plain name is enough.
  EXPECT_EQ(f->UnitPaneText(), "Metre 1/10000");
  SetRulerUnitSource([] { return RulerUnit{false, 1e6, "Micron", ""}; });
  // No message is sent after the source changes: the pane text is worked out from the current
  // source when asked for.
  EXPECT_EQ(f->UnitPaneText(), "Micron");
  PumpEvents();
  EXPECT_FALSE(cxtest::SaveScreenshot(f, "docframe_rulers_calibrated").empty());
}

// A menu command and the grid mode it must select.
struct GridCommandCase {
  int command;
  int32_t mode;
};

class GridCommands : public ScopeFrameTest, public ::testing::WithParamInterface<GridCommandCase> {};

TEST_P(GridCommands, SetTheModeAndTheChecks) {
  CScopeFrame* f = Open();
  ASSERT_NE(f, nullptr);
  wxCommandEvent cmd(wxEVT_MENU, GetParam().command);
  f->GetEventHandler()->ProcessEvent(cmd);
  EXPECT_EQ(CurrentGridMode(), GetParam().mode);
  // The three commands act as a radio group: just the one matching the current mode is checked.
  for (auto [id, checked] : {std::pair{ID_AUTO_GRIDS, GetParam().mode == kGridAuto},
                             std::pair{ID_NO_GRIDS, GetParam().mode == kGridNone},
                             std::pair{ID_MANUAL_GRIDS, GetParam().mode == kGridManual}}) {
    wxUpdateUIEvent ui(id);
    f->GetEventHandler()->ProcessEvent(ui);
    EXPECT_EQ(ui.GetChecked(), checked) << id;
  }
  wxUpdateUIEvent remove(ID_REMOVE_ALL_GRIDS);
  f->GetEventHandler()->ProcessEvent(remove);
  EXPECT_EQ(remove.GetEnabled(), GetParam().mode == kGridManual);
}

INSTANTIATE_TEST_SUITE_P(Table, GridCommands,
                         ::testing::Values(GridCommandCase{ID_AUTO_GRIDS, kGridAuto},
                                           GridCommandCase{ID_MANUAL_GRIDS, kGridManual},
                                           GridCommandCase{ID_NO_GRIDS, kGridNone}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(ScopeFrameTest, RemoveAllGridsOnlyInManualMode) {
  CScopeFrame* f = Open();
  ASSERT_NE(f, nullptr);
  // Each line is a vertical flag followed by an image position: a vertical line at x = 50 and a
  // horizontal one at y = 20.
  f->view.gridLines = {{1, 50}, {0, 20}};
  wxCommandEvent remove(wxEVT_MENU, ID_REMOVE_ALL_GRIDS);
  SetGridMode(kGridAuto, main_);
  // Sending the command directly bypasses the disabled menu item, so the handler itself has to
  // ignore it outside manual mode. The stored lines survive the automatic mode.
  f->GetEventHandler()->ProcessEvent(remove);
  EXPECT_EQ(f->view.gridLines.size(), 2u);
  SetGridMode(kGridManual, main_);
  f->GetEventHandler()->ProcessEvent(remove);
  EXPECT_TRUE(f->view.gridLines.empty());
}

TEST_F(ScopeFrameTest, SettingsBroadcastRepaintsRulersAndView) {
  CScopeFrame* f = Open();
  ASSERT_NE(f, nullptr);
  // Uses up the paints left over from opening, so the counters below only see repaints caused by
  // the broadcast.
  PumpEvents();
  int topPaints = 0, leftPaints = 0, viewPaints = 0;
  // `Skip` passes the event on to the control's own paint handler; without it the control would
  // not be drawn.
  f->topRuler.Bind(wxEVT_PAINT, [&](wxPaintEvent& e) { ++topPaints; e.Skip(); });
  f->leftRuler.Bind(wxEVT_PAINT, [&](wxPaintEvent& e) { ++leftPaints; e.Skip(); });
  f->view.Bind(wxEVT_PAINT, [&](wxPaintEvent& e) { ++viewPaints; e.Skip(); });
  BroadcastWindowMessage(main_, WM_RULER_SETTINGS_CHANGED, 0, 0);
  EXPECT_TRUE(PumpUntil([&] { return topPaints > 0 && leftPaints > 0 && viewPaints > 0; }));
  topPaints = leftPaints = viewPaints = 0;
  // Changing the grid mode broadcasts the same message.
  wxCommandEvent cmd(wxEVT_MENU, ID_MANUAL_GRIDS);
  f->GetEventHandler()->ProcessEvent(cmd);
  EXPECT_TRUE(PumpUntil([&] { return topPaints > 0 && leftPaints > 0 && viewPaints > 0; }));
}

TEST_F(ScopeFrameTest, DraggingFromTheTopRulerCreatesAVerticalLine) {
  CScopeFrame* f = Open();
  ASSERT_NE(f, nullptr);
  SetGridMode(kGridManual, main_);
  CScopeRuler& top = f->topRuler;
  const wxPoint handle(RulerSize + 1, 12);
  // The handle for new lines sits where the view begins, which is RulerSize along the top ruler.
  // The index output may be null when only the hit matters.
  EXPECT_TRUE(top.HitsGridHandle(handle, nullptr));
  Mouse(top, wxEVT_LEFT_DOWN, handle);
  EXPECT_EQ(top.dragging, 1);
  // An index of -1 means that a new line is being pulled out; when an existing line is taken, it
  // is that line's place in `gridLines`.
  EXPECT_EQ(top.dragIndex, -1);
  EXPECT_EQ(f->view.gridDrag, 1);
  const wxPoint over = RulerPointOverImage(*f, top, 120);
  Mouse(top, wxEVT_MOTION, over);
  EXPECT_EQ(f->view.gridDragVertical, 1);
  Mouse(top, wxEVT_LEFT_UP, over);
  EXPECT_EQ(top.dragging, 0);
  EXPECT_EQ(f->view.gridDrag, 0);
  ASSERT_EQ(f->view.gridLines.size(), 1u);
  EXPECT_EQ(f->view.gridLines[0].vertical, 1);
  EXPECT_EQ(f->view.gridLines[0].position, 120);
  // Its marker now sits over the line.
  const std::vector<int32_t> markers = top.MarkerPositions();
  ASSERT_EQ(markers.size(), 1u);
  EXPECT_EQ(markers[0], over.x);
  PumpEvents();
  EXPECT_FALSE(cxtest::SaveScreenshot(f, "docframe_manual_line").empty());

  // Taken by its marker and dropped off the image, the line goes.
  Mouse(top, wxEVT_LEFT_DOWN, wxPoint(markers[0] + 1, 12));
  EXPECT_EQ(top.dragIndex, 0);
  // The image is 400 wide, so 450 lies beyond it and the drop deletes the line.
  const wxPoint off = RulerPointOverImage(*f, top, 450);
  Mouse(top, wxEVT_MOTION, off);
  Mouse(top, wxEVT_LEFT_UP, off);
  EXPECT_TRUE(f->view.gridLines.empty());
}

TEST_F(ScopeFrameTest, DraggingFromTheLeftRulerCreatesAHorizontalLineAndMovesIt) {
  CScopeFrame* f = Open();
  ASSERT_NE(f, nullptr);
  SetGridMode(kGridManual, main_);
  CScopeRuler& left = f->leftRuler;
  // The left ruler starts level with the view, so its handle is at y = 1 without the RulerSize
  // offset.
  Mouse(left, wxEVT_LEFT_DOWN, wxPoint(12, 1));
  ASSERT_EQ(left.dragging, 1);
  const wxPoint at = RulerPointOverImage(*f, left, 80);
  Mouse(left, wxEVT_MOTION, at);
  Mouse(left, wxEVT_LEFT_UP, at);
  ASSERT_EQ(f->view.gridLines.size(), 1u);
  EXPECT_EQ(f->view.gridLines[0].vertical, 0);
  EXPECT_EQ(f->view.gridLines[0].position, 80);
  // Two pixels off the marker still takes hold of it. Taking the line moves the stored entry,
  // which is why the count stays at one after the second drop.
  Mouse(left, wxEVT_LEFT_DOWN, wxPoint(12, at.y + 2));
  EXPECT_EQ(left.dragIndex, 0);
  const wxPoint to = RulerPointOverImage(*f, left, 150);
  Mouse(left, wxEVT_MOTION, to);
  Mouse(left, wxEVT_LEFT_UP, to);
  ASSERT_EQ(f->view.gridLines.size(), 1u);
  EXPECT_EQ(f->view.gridLines[0].position, 150);
}

TEST_F(ScopeFrameTest, NoDragOutsideManualModeAndNoLineOnTheImageEdge) {
  CScopeFrame* f = Open();
  ASSERT_NE(f, nullptr);
  CScopeRuler& top = f->topRuler;
  // SetUp left the grid mode at none, so this press on the same handle must not start a drag.
  Mouse(top, wxEVT_LEFT_DOWN, wxPoint(RulerSize + 1, 12));
  EXPECT_EQ(top.dragging, 0);
  SetGridMode(kGridManual, main_);
  Mouse(top, wxEVT_LEFT_DOWN, wxPoint(RulerSize + 1, 12));
  ASSERT_EQ(top.dragging, 1);
  // Pixel 0 is the image's own edge: the drag runs normally, but the drop stores nothing.
  const wxPoint edge = RulerPointOverImage(*f, top, 0);
  Mouse(top, wxEVT_MOTION, edge);
  Mouse(top, wxEVT_LEFT_UP, edge);
  EXPECT_TRUE(f->view.gridLines.empty());
}

TEST_F(ScopeFrameTest, GridDrawnOverTheImage) {
  CScopeFrame* f = Open();
  ASSERT_NE(f, nullptr);
  wxBitmap bitmap(300, 200, 24);
  wxMemoryDC dc(bitmap);
  auto reset = [&] {
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
  };
  auto red = [&](int x, int y) {
    wxColour c;
    dc.GetPixel(x, y, &c);
    return c == *wxRED;
  };
  const RECT d{0, 0, 300, 200};
  reset();
  // The mode is still none, so the target has to stay white.
  DrawGrid(f->view, dc, d);
  EXPECT_FALSE(red(100, 50));
  SetGridMode(kGridAuto, main_);
  reset();
  DrawGrid(f->view, dc, d);
  // The probes fall on vertical lines at x = 100 and 200 and a horizontal one at y = 100, while
  // (50, 50) lies between them.
  EXPECT_TRUE(red(100, 50));
  EXPECT_TRUE(red(200, 150));
  EXPECT_TRUE(red(50, 100));
  EXPECT_FALSE(red(50, 50));
  EXPECT_FALSE(red(0, 50));  // never a line on the image's edge
  SetGridMode(kGridManual, main_);
  // At zoom 1 a stored position is a plain offset from the target rectangle, so 70 is drawn at x =
  // 70. The last probe at (100, 50) shows that the automatic lines are gone in manual mode.
  f->view.gridLines = {{1, 0}, {1, 70}, {0, 30}};
  reset();
  DrawGrid(f->view, dc, d);
  EXPECT_TRUE(red(70, 10));
  EXPECT_TRUE(red(10, 30));
  EXPECT_FALSE(red(0, 10));  // a line at position 0 is kept but not drawn
  EXPECT_FALSE(red(100, 50));
}

TEST_F(ScopeFrameTest, LockedFileKeepsTheFrameOpen) {
  CScopeFrame* f = Open();
  ASSERT_NE(f, nullptr);
  f->view.fileLocked = 1;
  {
    // Answers the message box with OK and records it, so the test does not wait for a user. The
    // inner scope removes the hook before the save question is tried.
    MessageBoxTestHook hook({}, IDOK);
    EXPECT_FALSE(f->Close());
    ASSERT_EQ(hook.Calls().size(), 1u);
    // The mask 0xF0 keeps only the icon bits of the message box style.
    EXPECT_EQ(hook.Calls()[0].style & 0xF0, MB_ICONERROR);
    EXPECT_NE(hook.Calls()[0].text.find("being written"), std::string::npos);
  }
  PumpEvents();
  EXPECT_EQ(main_->GetNotebook()->GetPageCount(), 1u);
  // The frame's own close message closes without questions.
  f->view.fileLocked = 0;
  bool asked = false;
  // Returning false refuses the close, so the frame stays open for the next step.
  CScopeFrame::SetSaveQuestion([&](CScopeView&) {
    asked = true;
    return false;
  });
  EXPECT_FALSE(f->Close());
  EXPECT_TRUE(asked);
  asked = false;
  SendWindowMessage(f, WM_CLOSE_FRAME, 0, 0);
  EXPECT_FALSE(asked);
  // The page is removed through the event loop, not inside the message. From here on `f` may be
  // deleted and must not be used.
  EXPECT_TRUE(PumpUntil([&] { return main_->GetNotebook()->GetPageCount() == 0; }));
  // With the last document gone the status bar returns to its default layout.
  EXPECT_TRUE(PumpUntil([&] { return main_->StatusLayout() == kStatusLayoutDefault; }));
}

}  // namespace
