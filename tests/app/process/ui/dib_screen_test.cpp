#include "app/process/ui/dib_screen.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/panel.h>

#include <cstdlib>
#include <memory>

#include "app/process/engine/dib_access.h"
#include "support/gui_support.h"

namespace {

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using DibPtr = std::unique_ptr<PackedDib, FreeDeleter>;

// 0x00RRGGBB of picture pixel (x, y) of a 24-bit image.
uint32_t Pixel24(const PackedDib* dib, size_t x, size_t y) {
  cx::process::DibAccess a;
  cx::process::OpenDib(dib, &a);
  const uint8_t* p = a.PictureRow(y) + x * 3;
  return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

// A frame with a single coloured panel filling its client area.
struct PanelFrame {
  wxFrame* frame;
  wxPanel* panel;
  PanelFrame(wxPoint at, wxSize client, const wxColour& colour) {
    frame = new wxFrame(nullptr, wxID_ANY, "capture", at, wxDefaultSize, wxBORDER_NONE);
    panel = new wxPanel(frame);
    panel->SetBackgroundColour(colour);
    frame->SetClientSize(client);
    frame->Move(at);
    frame->Show();
    frame->Raise();
    cxtest::PumpUntil([&] { return panel->IsShownOnScreen(); });
    frame->Update();
    cxtest::PumpEvents();
    // Shown is not painted: wait until the screen holds the colour where
    // the panel is visible (a frame of an earlier case may still be there).
    const wxRect onScreen =
        wxRect(panel->ClientToScreen(wxPoint(0, 0)), panel->GetClientSize()).Intersect(wxRect(0, 0, 1600, 1200));
    const wxPoint probe(onScreen.x + onScreen.width / 2, onScreen.y + onScreen.height / 2);
    cxtest::PumpUntil([&] {
      panel->Refresh();
      panel->Update();
      const wxBitmap b = CaptureScreenRect(wxRect(probe, wxSize(1, 1)));
      if (!b.IsOk()) return false;
      const wxImage i = b.ConvertToImage();
      return i.GetRed(0, 0) == colour.Red() && i.GetGreen(0, 0) == colour.Green() && i.GetBlue(0, 0) == colour.Blue();
    });
  }
  ~PanelFrame() {
    frame->Hide();
    frame->Destroy();
    cxtest::PumpEvents();
  }
};

// Each capture case is a suite of its own and so runs in a process of its
// own: on Xvfb a second such frame in one process stayed unpainted.
TEST(CaptureWindowOffScreen, OnlyTheVisiblePartOfAWindowOffTheScreenEdge) {
  PanelFrame f(wxPoint(-50, -30), wxSize(120, 70), *wxBLUE);
  const wxPoint origin = f.panel->ClientToScreen(wxPoint(0, 0));
  ASSERT_LT(origin.x, 0);
  DibPtr dib(CaptureWindowToDib(f.panel));
  ASSERT_TRUE(dib);
  EXPECT_EQ(dib->biWidth, f.panel->GetClientSize().x + origin.x);
  EXPECT_EQ(dib->biHeight, f.panel->GetClientSize().y + std::min(0, origin.y));
  EXPECT_EQ(Pixel24(dib.get(), 5, 5), 0x0000FFu);
}

TEST(CaptureWindowToDib, TakesTheClientAreaAsShown) {
  PanelFrame f(wxPoint(100, 80), wxSize(120, 70), *wxRED);
  DibPtr dib(CaptureWindowToDib(f.panel));
  ASSERT_TRUE(dib);
  EXPECT_EQ(dib->biWidth, f.panel->GetClientSize().x);
  EXPECT_EQ(dib->biHeight, f.panel->GetClientSize().y);
  EXPECT_EQ(dib->biBitCount, 24);
  EXPECT_EQ(Pixel24(dib.get(), 60, 35), 0xFF0000u);
  EXPECT_EQ(Pixel24(dib.get(), 0, 0), 0xFF0000u);
  EXPECT_EQ(CaptureWindowToDib(nullptr), nullptr);
}

TEST(CaptureScreenRect, EmptyOrOffScreenGivesNothing) {
  EXPECT_FALSE(CaptureScreenRect(wxRect(10, 10, 0, 5)).IsOk());
  EXPECT_FALSE(CaptureScreenRect(wxRect(-100, -100, 50, 50)).IsOk());
  const wxBitmap part = CaptureScreenRect(wxRect(-10, 0, 30, 20));
  ASSERT_TRUE(part.IsOk());
  EXPECT_EQ(part.GetWidth(), 20);
  EXPECT_EQ(part.GetHeight(), 20);
}

TEST(DibCreateSection, ShowsIndexedPixelsThroughTheirColourTable) {
  DibPtr dib(CreateDib(3, 2, 4));
  cx::process::DibAccess a;
  cx::process::OpenDib(dib.get(), &a);
  a.SetColour(5, 0x30, 0x20, 0x10);  // blue, green, red
  cx::process::SetIndex(a.PictureRow(0), 2, 4, 5);
  const wxBitmap bitmap = DibCreateSection(dib.get());
  ASSERT_TRUE(bitmap.IsOk());
  const wxImage image = bitmap.ConvertToImage();
  EXPECT_EQ(image.GetWidth(), 3);
  EXPECT_EQ(image.GetRed(2, 0), 0x10);
  EXPECT_EQ(image.GetGreen(2, 0), 0x20);
  EXPECT_EQ(image.GetBlue(2, 0), 0x30);
  EXPECT_EQ(image.GetRed(0, 1), 0);
  EXPECT_FALSE(DibCreateSection(nullptr).IsOk());
}

TEST(DibFromBitmap, TrueColourBitmapsBecomeTwentyFourBitImages) {
  DibPtr source(CreateDib(5, 3, 24));
  cx::process::DibAccess a;
  cx::process::OpenDib(source.get(), &a);
  a.PictureRow(0)[0] = 0x11;   // blue of the top-left pixel
  a.PictureRow(2)[14] = 0x99;  // red of the bottom-right pixel
  DibPtr back(DibFromBitmap(DibCreateSection(source.get()), nullptr));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->biSize, 40u);
  EXPECT_EQ(back->biBitCount, 24);
  EXPECT_EQ(back->biSizeImage, 16u * 3);
  EXPECT_EQ(Pixel24(back.get(), 0, 0), 0x000011u);
  EXPECT_EQ(Pixel24(back.get(), 4, 2), 0x990000u);
  EXPECT_EQ(DibFromBitmap(wxBitmap(), nullptr), nullptr);
  const auto palette = CreateScreenPalette();
  ASSERT_TRUE(palette);
  EXPECT_GE(palette->size(), 1u);
  EXPECT_LE(palette->size(), 256u);
}

}  // namespace
