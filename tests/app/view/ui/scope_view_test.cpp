#include "app/view/ui/scope_view.h"

#include <gtest/gtest.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/settings.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "app/controls/theme.h"
#include "app/services/app_documents.h"
#include "app/services/undo_history.h"
#include "app/view/engine/image_file_io.h"
#include "app/view/ui/view_count_state.h"
#include "platform/ui/window_message.h"
#include "support/gui_support.h"

namespace {

using cxtest::PumpEvents;

// A 24-bit image whose pixel (x, y) (y from the top) is R = x, G = y, B = 7,
// so a pixel read back names where it came from.
PackedDib* GradientImage(int w, int h) {
  PackedDib* d = CreateDib(w, h, 24);
  const uint64_t stride = DibStride(w, 24);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = DibBits(d) + uint64_t(h - 1 - y) * stride + uint64_t(x) * 3;
      p[0] = 7;
      p[1] = uint8_t(y);
      p[2] = uint8_t(x);
    }
  return d;
}

// Left half red, right half blue.
PackedDib* HalvesImage(int w, int h) {
  PackedDib* d = CreateDib(w, h, 24);
  const uint64_t stride = DibStride(w, 24);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = DibBits(d) + uint64_t(y) * stride + uint64_t(x) * 3;
      p[0] = x < w / 2 ? 0 : 255;
      p[1] = 0;
      p[2] = x < w / 2 ? 255 : 0;
    }
  return d;
}

class Host : public IScopeViewHost {
 public:
  void SetRulerCalibration(double ppm) override { calibrations.push_back(ppm); }
  std::vector<double> calibrations;
};

// A top-level window holding one view, recording what the view tells it.
class ViewFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    frame_ = new wxFrame(nullptr, wxID_ANY, "view", wxDefaultPosition, wxSize(500, 400));
    view_ = std::make_unique<CScopeView>(nullptr, kViewImage);
    ASSERT_TRUE(view_->Create(frame_, kScopeViewChildId, &host_));
    frame_->SetClientSize(400, 300);
    view_->SetSize(0, 0, 400, 300);
    BindWindowMessage(frame_, WM_IMAGE_ORIGIN, [this](uintptr_t x, intptr_t y) {
      origins.push_back({int32_t(intptr_t(x)), int32_t(y)});
      return intptr_t(0);
    });
    BindWindowMessage(frame_, WM_VIEW_ZOOM, [this](uintptr_t n, intptr_t d) {
      zooms.push_back({int32_t(n), int32_t(d)});
      return intptr_t(0);
    });
    frame_->Show();
    PumpEvents();
  }
  void TearDown() override {
    view_.reset();
    frame_->Destroy();
    PumpEvents();
  }
  // What the screen shows of the view's client area.
  wxImage Grab() {
    view_->Refresh();
    view_->Update();
    PumpEvents();
    const wxSize sz = view_->GetClientSize();
    wxBitmap bmp(sz.x, sz.y, 24);
    {
      wxClientDC src(view_.get());
      wxMemoryDC dst(bmp);
      dst.Blit(0, 0, sz.x, sz.y, &src, 0, 0);
    }
    return bmp.ConvertToImage();
  }
  static wxColour At(const wxImage& img, int x, int y) {
    return wxColour(img.GetRed(x, y), img.GetGreen(x, y), img.GetBlue(x, y));
  }

  wxFrame* frame_ = nullptr;
  std::unique_ptr<CScopeView> view_;
  Host host_;
  std::vector<POINT> origins;
  std::vector<ViewZoom> zooms;
};

TEST_F(ViewFixture, KnownImageAtSeveralZooms) {
  view_->SetImage(HalvesImage(80, 60), "", -1);
  struct Case {
    int num, den;
    bool cache;
  } cases[] = {{1, 1, false}, {1, 2, true}, {3, 2, true}, {3, 1, false}, {4, 10, true}};
  for (const auto& c : cases) {
    view_->SetZoom(c.num, c.den);
    const wxImage img = Grab();
    ASSERT_TRUE(img.IsOk());
    RECT r;
    view_->GetImageRect(&r);
    const int w = MulDiv(80, c.num, c.den), h = MulDiv(60, c.num, c.den);
    EXPECT_EQ(r.right - r.left, w);
    EXPECT_EQ(r.bottom - r.top, h);
    // Centred in the 400 x 300 client.
    EXPECT_EQ(r.left, (400 - w) / 2);
    EXPECT_EQ(r.top, (300 - h) / 2);
    const int midY = (r.top + r.bottom) / 2;
    EXPECT_EQ(At(img, r.left + w / 4, midY), wxColour(255, 0, 0)) << c.num << "/" << c.den;
    EXPECT_EQ(At(img, r.left + 3 * w / 4, midY), wxColour(0, 0, 255)) << c.num << "/" << c.den;
    // The band around the image is background, not image.
    const wxColour outside = At(img, r.left - 2, midY);
    EXPECT_NE(outside, wxColour(255, 0, 0));
    EXPECT_NE(outside, wxColour(0, 0, 255));
    EXPECT_EQ(view_->displayCache != nullptr, c.cache) << c.num << "/" << c.den;
    if (view_->displayCache) {
      EXPECT_EQ(view_->displayCache->biWidth, w);
      EXPECT_EQ(view_->displayCache->biHeight, h);
    }
    cxtest::SaveScreenshot(view_.get(), "scope_view_zoom_" + std::to_string(c.num) + "_" + std::to_string(c.den));
  }
  // Every zoom change was told to the frame.
  ASSERT_FALSE(zooms.empty());
  EXPECT_EQ(zooms.back(), (ViewZoom{4, 10}));
}

TEST_F(ViewFixture, ScrollingKeepsTheImageInPlace) {
  view_->SetImage(GradientImage(250, 200), "", -1);
  view_->SetZoom(2, 1);  // 500 x 400 in a 400 x 300 client
  PumpEvents();
  struct Case {
    int sx, sy;
  } cases[] = {{0, 0}, {40, 30}, {100, 100}, {7, 61}};
  for (const auto& c : cases) {
    view_->ScrollToPosition({c.sx, c.sy});
    PumpEvents();
    const POINT s = view_->ScrollPosition();
    ASSERT_GT(s.x + s.y + 1, 0);
    const wxImage img = Grab();
    const int cw = view_->GetClientSize().x, ch = view_->GetClientSize().y;
    for (const POINT p : {POINT{0, 0}, POINT{cw / 2, ch / 2}, POINT{cw - 24, ch - 24}}) {
      // Client point -> view point -> image pixel.
      const int ix = (p.x + s.x) / 2, iy = (p.y + s.y) / 2;
      EXPECT_EQ(At(img, p.x, p.y).GetAsString(wxC2S_HTML_SYNTAX), wxColour(uint8_t(ix), uint8_t(iy), 7).GetAsString(wxC2S_HTML_SYNTAX))
          << "scroll " << c.sx << "," << c.sy << " point " << p.x << "," << p.y;
    }
    ASSERT_FALSE(origins.empty());
    EXPECT_EQ(origins.back().x, -s.x);
    EXPECT_EQ(origins.back().y, -s.y);
  }
  // Zoom In keeps the pixel under the centre there.
  view_->ScrollToPosition({50, 40});
  PumpEvents();
  POINT before{}, after{};
  ASSERT_TRUE(view_->GetCenterImagePoint(&before));
  view_->OnZoomIn();
  EXPECT_EQ(view_->zoomNum, 3);
  EXPECT_EQ(view_->zoomDen, 1);
  ASSERT_TRUE(view_->GetCenterImagePoint(&after));
  EXPECT_NEAR(after.x, before.x, 1);
  EXPECT_NEAR(after.y, before.y, 1);
  cxtest::SaveScreenshot(view_.get(), "scope_view_scrolled");
}

TEST_F(ViewFixture, SmallImageCentredZoomDoesNotScroll) {
  view_->SetImage(GradientImage(10, 10), "", -1);
  PumpEvents();
  POINT p{};
  // At 1/20 the image is one pixel left of the client centre.
  view_->SetZoom(1, 20);
  EXPECT_FALSE(view_->GetCenterImagePoint(&p));
  view_->OnZoomIn();
  EXPECT_EQ(view_->zoomNum, 1);
  EXPECT_EQ(view_->zoomDen, 10);
  EXPECT_EQ(view_->ScrollPosition().x, 0);
  EXPECT_EQ(view_->ScrollPosition().y, 0);
}

TEST_F(ViewFixture, DisplayCacheRebuiltOnlyWhenNeeded) {
  view_->SetImage(HalvesImage(120, 90), "", -1);
  view_->SetZoom(1, 2);
  Grab();
  const uint64_t first = view_->DisplayCacheBuilds();
  EXPECT_GE(first, 1u);
  Grab();
  Grab();
  EXPECT_EQ(view_->DisplayCacheBuilds(), first);  // reused at the same zoom
  view_->SetZoom(2, 3);
  Grab();
  EXPECT_EQ(view_->DisplayCacheBuilds(), first + 1);
  // The processing dialogs' refresh drops the cache; the next paint builds it.
  RefreshView(view_.get());
  EXPECT_EQ(view_->displayCache, nullptr);
  Grab();
  EXPECT_EQ(view_->DisplayCacheBuilds(), first + 2);
  // 100 % and 300 % draw without a cache.
  view_->SetZoom(1, 1);
  Grab();
  EXPECT_EQ(view_->displayCache, nullptr);
  view_->SetZoom(3, 1);
  Grab();
  EXPECT_EQ(view_->displayCache, nullptr);
  EXPECT_EQ(view_->DisplayCacheBuilds(), first + 2);
  // An 8-bit image never gets one.
  view_->SetImage(CreateDib(120, 90, 8), "", -1);
  view_->SetZoom(1, 2);
  Grab();
  EXPECT_EQ(view_->displayCache, nullptr);
  RefreshView(nullptr);  // nothing for no view
}

TEST_F(ViewFixture, EmptyViewPaintsOnlyBackground) {
  const wxImage img = Grab();
  ASSERT_TRUE(img.IsOk());
  EXPECT_EQ(At(img, 10, 10), At(img, 200, 150));
  RECT r;
  view_->GetImageRect(&r);
  EXPECT_EQ(r.right - r.left, 0);
  // Zoom commands without an image change nothing but the stored fraction.
  view_->OnZoomIn();
  EXPECT_EQ(view_->zoomNum, 1);
  view_->ZoomTo(50);
  EXPECT_EQ(view_->zoomDen, 1);
  EXPECT_EQ(view_->StatusPaneText(kPaneZoom), "");
}

// Around the picture, and in a view without one, the panel styles show
// their own client-area colour; the desktop styles the desktop's workspace
// colour.
TEST_F(ViewFixture, BackgroundTakesThePanelStylesClientAreaColour) {
  struct StyleReset {
    int before = CurrentUiStyle();
    ~StyleReset() { SetCurrentUiStyle(before); }
  } reset;
  const wxColour workspace = wxSystemSettings::GetColour(wxSYS_COLOUR_APPWORKSPACE);
  const struct {
    int style;
    wxColour want;
  } cases[] = {{0, workspace},
               {2, workspace},
               {3, wxColour(0xD5, 0xE4, 0xF2)},
               {4, wxColour(0x44, 0x44, 0x44)},
               {5, wxColour(0xC9, 0xDB, 0xDD)},
               {6, wxColour(0xDD, 0xE0, 0xE6)},
               {10, workspace}};
  for (const bool withImage : {false, true}) {
    if (withImage) view_->SetImage(HalvesImage(80, 60), "", -1);
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << "style " << c.style << (withImage ? " around a picture" : " without one"));
      SetCurrentUiStyle(c.style);
      const wxImage img = Grab();
      ASSERT_TRUE(img.IsOk());
      const int w = img.GetWidth(), h = img.GetHeight();
      for (const wxPoint p : {wxPoint(2, 2), wxPoint(w / 2, 20), wxPoint(w - 3, h - 3)})
        EXPECT_EQ(At(img, p.x, p.y).GetAsString(wxC2S_HTML_SYNTAX), c.want.GetAsString(wxC2S_HTML_SYNTAX))
            << p.x << "," << p.y;
      if (withImage) {
        // The picture itself is never painted over.
        RECT r;
        view_->GetImageRect(&r);
        EXPECT_EQ(At(img, r.left + 10, (r.top + r.bottom) / 2), wxColour(255, 0, 0));
      }
    }
  }
}

TEST_F(ViewFixture, ZoomKeysWheelAndCommands) {
  view_->SetImage(GradientImage(200, 150), "", -1);
  auto key = [&](int code, bool ctrl) {
    wxKeyEvent e(wxEVT_KEY_DOWN);
    e.m_keyCode = code;
    e.SetControlDown(ctrl);
    view_->GetEventHandler()->ProcessEvent(e);
  };
  struct Case {
    int code;
    bool ctrl;
    ViewZoom want;
  } cases[] = {
      {'3', true, {33, 100}}, {'=', true, {1, 3}}, {'3', true, {33, 100}}, {'-', true, {3, 10}},
      {'1', true, {100, 100}}, {'2', false, {100, 100}}, {WXK_NUMPAD_DIVIDE, false, {100, 100}},
      {'5', true, {20, 100}}, {WXK_NUMPAD_ADD, true, {1, 4}},
  };
  for (const auto& c : cases) {
    key(c.code, c.ctrl);
    EXPECT_EQ((ViewZoom{view_->zoomNum, view_->zoomDen}), c.want) << c.code;
  }
  wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
  wheel.m_wheelRotation = 120;
  wheel.m_wheelDelta = 120;
  view_->GetEventHandler()->ProcessEvent(wheel);
  EXPECT_EQ((ViewZoom{view_->zoomNum, view_->zoomDen}), (ViewZoom{3, 10}));
  wheel.m_wheelRotation = -120;
  view_->GetEventHandler()->ProcessEvent(wheel);
  EXPECT_EQ((ViewZoom{view_->zoomNum, view_->zoomDen}), (ViewZoom{1, 4}));
  // The menu commands.
  EXPECT_TRUE(view_->RunZoomCommand(ID_ZOOM_150));
  EXPECT_EQ((ViewZoom{view_->zoomNum, view_->zoomDen}), (ViewZoom{150, 100}));
  EXPECT_TRUE(view_->IsZoomCommandEnabled(ID_VIEW_ACTUAL_SIZE));
  EXPECT_TRUE(view_->RunZoomCommand(ID_VIEW_ACTUAL_SIZE));
  EXPECT_FALSE(view_->IsZoomCommandEnabled(ID_VIEW_ACTUAL_SIZE));
  EXPECT_FALSE(view_->RunZoomCommand(12345));
  // Limits.
  view_->SetZoom(1, 25);
  EXPECT_EQ((ViewZoom{view_->zoomNum, view_->zoomDen}), (ViewZoom{1, 20}));
  view_->OnZoomOut();
  EXPECT_EQ((ViewZoom{view_->zoomNum, view_->zoomDen}), (ViewZoom{1, 20}));
  view_->SetZoom(17, 1);
  EXPECT_EQ((ViewZoom{view_->zoomNum, view_->zoomDen}), (ViewZoom{16, 1}));
  view_->OnZoomIn();
  EXPECT_EQ((ViewZoom{view_->zoomNum, view_->zoomDen}), (ViewZoom{16, 1}));
  // Fit to window: 200 x 150 into 400 x 300 is 200 %.
  view_->ZoomTo(kFitWindow);
  EXPECT_EQ((ViewZoom{view_->zoomNum, view_->zoomDen}), (ViewZoom{200, 100}));
}

TEST_F(ViewFixture, UndoRegistrationRoundTrip) {
  undo::CreateUndoHistory();
  undo::UndoHistory* h = undo::TheUndoHistory();
  ASSERT_NE(h, nullptr);
  PackedDib* original = GradientImage(30, 20);
  const uint64_t size = DibBlockSize(original);
  std::vector<uint8_t> originalBytes(reinterpret_cast<uint8_t*>(original),
                                     reinterpret_cast<uint8_t*>(original) + size);
  view_->SetImage(original, "", 0);
  undo::UndoClient* c = h->FindClient(view_.get());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->items.size(), 1u);
  EXPECT_EQ(CScopeView::CurrentView(), view_.get());
  EXPECT_EQ(h->CurrentOwner(), view_.get());
  // A processing step: the base state is kept before the first change,
  // then the changed image is recorded.
  h->SetUndoBaseImage(view_.get(), view_->image);
  DibBits(view_->image)[0] = 99;
  EXPECT_EQ(h->PushUndoStep(view_.get(), "Invert", view_->image, undo::kImageState), 1);
  EXPECT_EQ(c->items.size(), 2u);
  // Back: the first state's pixels return.
  EXPECT_EQ(h->UndoBackward(), 1);
  ASSERT_NE(view_->image, nullptr);
  EXPECT_EQ(std::memcmp(view_->image, originalBytes.data(), size), 0);
  EXPECT_EQ(h->UndoForward(), 1);
  EXPECT_EQ(DibBits(view_->image)[0], 99);
  // The copy the service asks for.
  uint64_t copySize = 0;
  void* copy = view_->CopyImageBlock(&copySize);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copySize, size);
  std::free(copy);
  // A damaged block keeps the current image.
  std::vector<uint8_t> junk(60, 0xFF);
  PackedDib* kept = view_->image;
  EXPECT_EQ(view_->RestoreImageBlock(junk.data(), junk.size()), 0);
  EXPECT_EQ(view_->RestoreImageBlock(nullptr, 100), 0);
  EXPECT_EQ(view_->image, kept);
  // The view leaves the service with its window.
  view_.reset();
  EXPECT_EQ(h->FindClient(c), nullptr);
  EXPECT_TRUE(h->Clients().empty());
  undo::DestroyUndoHistory();
}

TEST_F(ViewFixture, TitlesAndModifiedMarks) {
  const uint32_t start = CScopeView::UntitledCounter();
  view_->InitNewImage(GradientImage(20, 10), nullptr, 1, 1, nullptr, 1, 0.5);
  EXPECT_EQ(view_->path, UntitledName(start + 1));
  // A resolution out of range leaves the header at 0 and keeps the value.
  EXPECT_EQ(view_->image->biXPelsPerMeter, 0);
  EXPECT_DOUBLE_EQ(view_->resolution, 0.5);
  EXPECT_EQ(frame_->GetTitle(), wxString::FromUTF8(UntitledName(start + 1) + "*"));
  {
    auto second = std::make_unique<CScopeView>(nullptr, kViewImage);
    ASSERT_TRUE(second->Create(frame_));
    second->InitNewImage(GradientImage(20, 10), nullptr, 0, 0, nullptr, 0, 3e9);
    EXPECT_EQ(second->path, UntitledName(start + 2));
    EXPECT_EQ(second->image->biXPelsPerMeter, 0);
    EXPECT_TRUE(CScopeView::OpenViews().Contains(second.get()));
  }
  // Closing does not free a number.
  auto third = std::make_unique<CScopeView>(nullptr, kViewImage);
  ASSERT_TRUE(third->Create(frame_));
  third->InitNewImage(GradientImage(20, 10), nullptr, 1, 1, nullptr, 0, 3780.7);
  EXPECT_EQ(third->path, UntitledName(start + 3));
  EXPECT_EQ(third->image->biXPelsPerMeter, 3780);
  third.reset();

  // Marks: a file without layers does not get "*" for the layers alone.
  view_->path = "/data/pics/cells.png";
  view_->flags = kViewNoLayersInFile;
  view_->UpdateTitle();
  EXPECT_EQ(frame_->GetTitle(), "cells.png");
  MarkLayersModified(view_.get());
  EXPECT_FALSE(view_->IsLayersModified());
  EXPECT_EQ(frame_->GetTitle(), "cells.png");
  view_->flags = 0;
  MarkLayersModified(view_.get());
  EXPECT_TRUE(view_->IsLayersModified());
  EXPECT_EQ(frame_->GetTitle(), "cells.png*");
  MarkLayersModified(nullptr);
  view_->flags = 0;
  view_->SetImage(GradientImage(20, 10), "", -1);
  EXPECT_EQ(frame_->GetTitle(), "cells.png*");
  // Live views keep their caption.
  auto live = std::make_unique<CScopeView>(nullptr, kViewLive);
  ASSERT_TRUE(live->Create(frame_));
  live->path = "x";
  live->UpdateTitle();
  EXPECT_EQ(frame_->GetTitle(), "cells.png*");
  EXPECT_FALSE(CScopeView::OpenViews().Contains(live.get()));
}

TEST_F(ViewFixture, StatusPaneTexts) {
  EXPECT_EQ(view_->StatusPaneText(kPaneName), "");
  view_->SetImage(GradientImage(64, 48), "", -1);
  view_->path = "/a/b.png";
  view_->SetZoom(1, 2);
  EXPECT_EQ(view_->StatusPaneText(kPaneName), "/a/b.png");
  EXPECT_TRUE(view_->StatusPaneText(kPaneZoom).EndsWith(": 50%"));
  EXPECT_EQ(view_->StatusPaneText(kPaneSize), "64 x 48");
  EXPECT_EQ(view_->StatusPaneText(kPaneSelection), "");
  EXPECT_TRUE(view_->StatusPaneText(kPaneResolution).EndsWith(": NA"));
  EXPECT_TRUE(view_->StatusPaneText(kPaneResolution).Contains(": 24,"));
  view_->flags |= kViewSelectionShown;
  view_->selectionRect[0] = 1.6f;
  view_->selectionRect[1] = 2;
  view_->selectionRect[2] = 11.5f;
  view_->selectionRect[3] = 7.4f;
  EXPECT_TRUE(view_->StatusPaneText(kPaneSelection).EndsWith(": 2 2 10 5"));
  // A shown selection switches to the composed paint, which draws the
  // outline and inverted handles over the picture.
  EXPECT_TRUE(view_->NeedsBufferedPaint());
  view_->SetZoom(4, 1);
  const wxImage img = Grab();
  ASSERT_TRUE(img.IsOk());
  cxtest::SaveScreenshot(view_.get(), "scope_view_selection");
}

// The view's tool windows (calibration, grey calibration, ST4, the
// counting windows) close together when the view asks, except one that is
// busy with a question of its own; the view forgets each one it closed.
TEST_F(ViewFixture, ToolWindowsCloseTogetherUnlessBusy) {
  view_->SetImage(HalvesImage(64, 48), "", -1);
  struct Watched {
    wxDialog* window = nullptr;
    bool gone = false;
  };
  auto open = [&](Watched& w) {
    w = Watched{};
    w.window = new wxDialog(view_.get(), wxID_ANY, "tool");
    w.window->Bind(wxEVT_DESTROY, [&w](wxWindowDestroyEvent& e) {
      if (e.GetEventObject() == w.window) w.gone = true;
      e.Skip();
    });
    return w.window;
  };
  Watched calib, grey, st4;
  view_->calibDialog = open(calib);
  view_->calibHandle = 1;
  view_->calibImageSize[0] = 64, view_->calibImageSize[1] = 48;
  view_->greyDialog = open(grey);
  view_->greyHandle = 2;
  view_->st4Dialog = open(st4);
  view_->CloseToolWindows();
  PumpEvents();
  EXPECT_TRUE(calib.gone && grey.gone && st4.gone);
  EXPECT_EQ(view_->calibDialog, nullptr);
  EXPECT_EQ(view_->calibHandle, -1);
  EXPECT_EQ(view_->calibImageSize[0], 0);
  EXPECT_EQ(view_->greyDialog, nullptr);
  EXPECT_EQ(view_->greyHandle, -1);
  EXPECT_EQ(view_->st4Dialog, nullptr);

  // Busy windows stay; the grey window has no such state.
  view_->calibDialog = open(calib);
  view_->calibHandle = 3;
  view_->calibDialogBusy = 1;
  view_->greyDialog = open(grey);
  view_->st4Dialog = open(st4);
  view_->st4DialogBusy = 1;
  view_->CloseToolWindows();
  PumpEvents();
  EXPECT_FALSE(calib.gone);
  EXPECT_EQ(view_->calibDialog, calib.window);
  EXPECT_EQ(view_->calibHandle, 3);
  EXPECT_TRUE(grey.gone);
  EXPECT_FALSE(st4.gone);
  EXPECT_EQ(view_->st4Dialog, st4.window);
  view_->calibDialogBusy = 0;
  view_->st4DialogBusy = 0;
  view_->CloseToolWindows();
  PumpEvents();
  EXPECT_TRUE(calib.gone && st4.gone);
}

// A new calibration clears what the capture recorded about the old one.
TEST_F(ViewFixture, ANewCalibrationClearsTheCaptureBytes) {
  view_->SetImage(HalvesImage(64, 48), "", -1);
  view_->captureInfo = std::make_shared<SaveOptions>();
  view_->captureInfo->image.capturePresent = 1;
  view_->captureInfo->image.captureBytes[0] = 7;
  view_->captureInfo->image.captureBytes[1] = 8;
  view_->captureInfo->image.captureBytes[2] = 9;
  view_->captureInfo->image.exposureNumerator = 5;
  view_->SetCalibration(2000.0);
  EXPECT_EQ(view_->image->biXPelsPerMeter, 2000);
  EXPECT_EQ(view_->captureInfo->image.captureBytes[0], 0);
  EXPECT_EQ(view_->captureInfo->image.captureBytes[1], 0);
  EXPECT_EQ(view_->captureInfo->image.captureBytes[2], 0);
  // The rest of the capture record stays.
  EXPECT_EQ(view_->captureInfo->image.capturePresent, 1);
  EXPECT_EQ(view_->captureInfo->image.exposureNumerator, 5);
  // A count result keeps the calibration it was measured in.
  CScopeView::SetResolutionDialog([](CScopeView&, double, double* result) {
    *result = 5000.0;
    return true;
  });
  view_->count = std::make_unique<ViewCountState>();
  view_->count->engine = reinterpret_cast<CountEngine*>(1);  // only its presence is asked
  wxUpdateUIEvent offered(ID_IMAGE_RESOLUTION);
  offered.SetEventObject(view_.get());
  view_->ProcessWindowEvent(offered);
  EXPECT_FALSE(offered.GetEnabled());
  view_->OnResolution();
  EXPECT_EQ(view_->resolution, 2000.0);
  view_->count->engine = nullptr;
  view_->ProcessWindowEvent(offered);
  EXPECT_TRUE(offered.GetEnabled());
  view_->OnResolution();
  EXPECT_EQ(view_->resolution, 5000.0);
  CScopeView::SetResolutionDialog(nullptr);
}

}  // namespace
