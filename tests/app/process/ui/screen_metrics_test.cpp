/*
 * Checks the DPI scaling helpers and CMemoryDC, the buffer that drawing passes through on its way
 * to a target context. The scaling cases write the shared ScreenDpiX and ScreenDpiY directly, so
 * they reset them at the start and again at the end. The CMemoryDC cases that inspect a bitmap
 * draw inside an inner scope, because the pixels reach the target only when the buffer is
 * destroyed. A PostScript context is the exception: it gets no buffer and is drawn on directly.
 */
#include "app/process/ui/screen_metrics.h"

#include <gtest/gtest.h>
#include <wx/dcclient.h>
#include <wx/dcps.h>
#include <wx/dcscreen.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/panel.h>

#include <filesystem>

#include "support/gui_support.h"
#include "support/test_env.h"

namespace {

// As "#RRGGBB" so failures say which colour was found.
std::string PixelAt(const wxBitmap& bmp, int x, int y) {
  wxImage img = bmp.ConvertToImage();
  return wxColour(img.GetRed(x, y), img.GetGreen(x, y), img.GetBlue(x, y)).GetAsString(wxC2S_HTML_SYNTAX).ToStdString();
}
const std::string kWhite = "#FFFFFF", kRed = "#FF0000", kBlue = "#0000FF", kGreen = "#00FF00";

TEST(ScreenDpiTest, DesignDpiUntilReadThenTheDisplaysValueOnce) {
  ResetScreenDpiForTesting();
  EXPECT_EQ(ScreenDpiX, 96);
  EXPECT_EQ(ScreenDpiY, 96);
  EXPECT_EQ(MulDiv(20, ScreenDpiX, 96), 20);

  ScreenDpi();
  const wxSize ppi = wxScreenDC().GetPPI();
  EXPECT_EQ(ScreenDpiX, ppi.x > 0 ? ppi.x : 96);
  EXPECT_EQ(ScreenDpiY, ppi.y > 0 ? ppi.y : 96);

  // Read once: later calls keep what is there.
  ScreenDpiX = 144;
  // Two unequal values, so a second read of the display, which would overwrite them, or a mix-up
  // of the axes would show.
  ScreenDpiY = 120;
  ScreenDpi();
  EXPECT_EQ(ScreenDpiX, 144);
  EXPECT_EQ(ScreenDpiY, 120);
  ResetScreenDpiForTesting();
}

TEST(ScreenDpiTest, ScalingRoundsToNearest) {
  ResetScreenDpiForTesting();
  // Uses up the single display read first, so a later ScreenDpi call cannot replace the values
  // that the table sets.
  ScreenDpi();
  const struct {
    int dpiX, dpiY;
    int x, expectX;       // ScaleX
    int y, expectY;       // ScaleY
    int points, expectFont;
    int back, expectBack;  // UnscaleY
  } cases[] = {
      {144, 144, 20, 30, 20, 30, 9, 18, 30, 20},
      {120, 120, 6, 8, 6, 8, 9, 15, 8, 6},  // 7.5 rounds up
      {96, 96, 13, 13, 13, 13, 9, 12, 13, 13},
      {192, 96, 5, 10, 5, 5, 10, 13, 5, 5},  // 13.33 -> 13
  };
  // Lengths scale by dpi / 96 and font heights by dpi / 72: at 120 dpi, 9 points give 9 * 120 / 72
  // = 15, and UnscaleY(8) is 8 * 96 / 120 = 6.4, so 6. The row with 192 and 96 shows that each
  // axis uses its own value.
  for (const auto& c : cases) {
    ScreenDpiX = c.dpiX;
    ScreenDpiY = c.dpiY;
    EXPECT_EQ(ScaleX(c.x), c.expectX) << c.dpiX;
    EXPECT_EQ(ScaleY(c.y), c.expectY) << c.dpiY;
    EXPECT_EQ(FontHeightFromPoints(c.points), c.expectFont) << c.dpiY;
    EXPECT_EQ(UnscaleY(c.back), c.expectBack) << c.dpiY;
  }
  ResetScreenDpiForTesting();
}

TEST(CMemoryDCTest, BuffersTheClipBoxAndCopiesBackOnDestruction) {
  wxBitmap target(200, 100, 24);
  wxMemoryDC dc(target);
  dc.SetBackground(*wxWHITE_BRUSH);
  dc.Clear();
  dc.SetClippingRegion(100, 50, 10, 10);
  {
    CMemoryDC mem(&dc);
    ASSERT_TRUE(mem.IsOffScreen());
    // Rect is in the target's coordinates while the bitmap is only as large as the clip box, so
    // callers keep drawing at target positions such as (100, 50).
    EXPECT_EQ(mem.Rect(), wxRect(100, 50, 10, 10));
    EXPECT_EQ(mem.Bitmap().GetWidth(), 10);
    EXPECT_EQ(mem.Bitmap().GetHeight(), 10);
    mem->SetPen(*wxTRANSPARENT_PEN);
    mem->SetBrush(*wxRED_BRUSH);
    mem->DrawRectangle(0, 0, 200, 100);
    mem->SetBrush(*wxBLUE_BRUSH);
    mem->DrawRectangle(100, 50, 1, 1);
    // The last pixel inside the box: 100 + 10 - 1 = 109 and 50 + 10 - 1 = 59.
    mem->DrawRectangle(109, 59, 1, 1);
    mem->SetBrush(*wxGREEN_BRUSH);
    mem->DrawRectangle(0, 0, 20, 20);  // outside the clip box: lost
  }
  dc.DestroyClippingRegion();
  // The bitmap is deselected before its pixels are read, as wxWidgets expects of a bitmap used
  // outside its memory DC.
  dc.SelectObject(wxNullBitmap);
  EXPECT_EQ(PixelAt(target, 100, 50), kBlue);
  EXPECT_EQ(PixelAt(target, 109, 59), kBlue);
  EXPECT_EQ(PixelAt(target, 101, 51), kRed);
  EXPECT_EQ(PixelAt(target, 5, 5), kWhite);
  EXPECT_EQ(PixelAt(target, 99, 50), kWhite);
  EXPECT_EQ(PixelAt(target, 110, 50), kWhite);
  EXPECT_EQ(PixelAt(target, 100, 60), kWhite);
}

TEST(CMemoryDCTest, WithoutClippingTheWholeTargetIsBuffered) {
  wxBitmap target(64, 32, 24);
  wxMemoryDC dc(target);
  {
    CMemoryDC mem(&dc);
    EXPECT_EQ(mem.Rect(), wxRect(0, 0, 64, 32));
    mem->SetBackground(*wxBLUE_BRUSH);
    mem->Clear();
  }
  dc.SelectObject(wxNullBitmap);
  EXPECT_EQ(PixelAt(target, 0, 0), kBlue);
  EXPECT_EQ(PixelAt(target, 63, 31), kBlue);
}

TEST(CMemoryDCTest, PaintDcOfAPartialRepaintGivesTheRepaintedArea) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "memdc", wxDefaultPosition, wxSize(320, 240));
  auto* panel = new wxPanel(frame);
  int paints = 0;
  wxRect lastRect;
  panel->Bind(wxEVT_PAINT, [&](wxPaintEvent&) {
    wxPaintDC paint(panel);
    // Declared after the paint DC and so destroyed before it, which lets the copy back happen
    // while the paint DC still exists.
    CMemoryDC mem(&paint);
    lastRect = mem.Rect();
    mem->SetBackground(*wxGREEN_BRUSH);
    mem->Clear();
    ++paints;
  });
  frame->Show();
  ASSERT_TRUE(cxtest::PumpUntil([&] { return paints > 0; }));
  cxtest::PumpEvents();
  // Pending paints were drained just above, so the count now waits for the partial repaint and not
  // for a leftover full one.
  paints = 0;
  panel->RefreshRect(wxRect(100, 50, 10, 10), false);
  panel->Update();
  ASSERT_TRUE(cxtest::PumpUntil([&] { return paints > 0; }));
  // The repainted area may be larger than the one asked for, so it need only contain it; the width
  // check below rules out a full repaint.
  EXPECT_TRUE(lastRect.Contains(wxRect(100, 50, 10, 10))) << lastRect.x << "," << lastRect.y << " "
                                                           << lastRect.width << "x" << lastRect.height;
  EXPECT_LT(lastRect.width, panel->GetClientSize().x);
  cxtest::SaveScreenshot(panel, "cmemorydc_partial_repaint");
  frame->Destroy();
  cxtest::PumpEvents();
}

TEST(CMemoryDCTest, PrinterContextIsDrawnOnDirectlyAndLeftIntact) {
  const auto path = cxtest::MakeScratchDir("ps") / "page.ps";
  wxPrintData data;
  data.SetFilename(path.string());
  data.SetPrintMode(wxPRINT_MODE_FILE);
  wxPostScriptDC ps(data);
  ASSERT_TRUE(ps.IsOk());
  ASSERT_TRUE(ps.StartDoc("memdc"));
  ps.StartPage();
  {
    CMemoryDC mem(&ps);
    EXPECT_FALSE(mem.IsOffScreen());
    EXPECT_EQ(&mem.DC(), static_cast<wxDC*>(&ps));
    mem->DrawLine(10, 10, 200, 200);
  }
  EXPECT_TRUE(ps.IsOk());
  ps.DrawLine(20, 20, 100, 20);  // still usable
  ps.EndPage();
  ps.EndDoc();
  const std::string out = cxtest::ReadFile(path);
  EXPECT_NE(out.find("%!PS"), std::string::npos);
  EXPECT_NE(out.find("lineto"), std::string::npos);
}

}  // namespace
