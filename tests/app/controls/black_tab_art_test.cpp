// The dark style's document tabs: drawn from the tab image in nine parts,
// normal and active tabs apart, and only while the dark style is current.
#include "app/controls/black_tab_art.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <wx/aui/auibook.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include "app/controls/theme.h"
#include "support/gui_support.h"

namespace {

// The expected rectangles fix the layout. Cells run row by row from 0 at top-left to 8 at
// bottom-right, and the frame's borders are 5 pixels left, right and top but 2 at the bottom. A
// 100x30 target therefore leaves a middle of 100-5-5=90 by 30-5-2=23. At width 6 the two 5-pixel
// corners no longer fit, so each is placed 3 wide and the middle gets width 0, while the source
// rectangles stay the same.
TEST(BlackTabArt, NineSliceKeepsCornersAndStretchesTheRest) {
  const wxSize frame(kTabImageWidth, kTabImageHeight);
  struct Case {
    const char* what;
    wxRect target;
    int cell;
    wxRect source, placed;
  };
  const Case cases[] = {
      {"top-left corner", wxRect(10, 20, 100, 30), 0, wxRect(0, 0, 5, 5), wxRect(10, 20, 5, 5)},
      {"top edge", wxRect(10, 20, 100, 30), 1, wxRect(5, 0, 47, 5), wxRect(15, 20, 90, 5)},
      {"top-right corner", wxRect(10, 20, 100, 30), 2, wxRect(52, 0, 5, 5), wxRect(105, 20, 5, 5)},
      {"middle", wxRect(10, 20, 100, 30), 4, wxRect(5, 5, 47, 17), wxRect(15, 25, 90, 23)},
      {"bottom-right corner", wxRect(10, 20, 100, 30), 8, wxRect(52, 22, 5, 2), wxRect(105, 48, 5, 2)},
      {"narrow: corners share the width", wxRect(0, 0, 6, 30), 0, wxRect(0, 0, 5, 5), wxRect(0, 0, 3, 5)},
      {"narrow: no middle", wxRect(0, 0, 6, 30), 4, wxRect(5, 5, 47, 17), wxRect(3, 5, 0, 23)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto cells = NineSlice(frame, kTabImageCorners, c.target);
    EXPECT_EQ(cells[c.cell].source, c.source);
    EXPECT_EQ(cells[c.cell].target, c.placed);
  }
}

// The image stacks its two frames vertically, so the second starts kTabImageHeight rows down. The
// size and alpha checks are asserts because the pixel reads after them depend on both.
TEST(BlackTabArt, TabImageHasTwoFramesWithOpenTopCorners) {
  const wxImage& image = DarkTabImage();
  ASSERT_EQ(image.GetSize(), wxSize(kTabImageWidth, 2 * kTabImageHeight));
  ASSERT_TRUE(image.HasAlpha());
  for (int frame = 0; frame < 2; ++frame) {
    const int top = frame * kTabImageHeight;
    EXPECT_EQ(image.GetAlpha(0, top), 0);
    EXPECT_EQ(image.GetAlpha(kTabImageWidth - 1, top), 0);
    EXPECT_EQ(image.GetAlpha(kTabImageWidth / 2, top + kTabImageHeight / 2), 255);
  }
  // The active tab stands out from the normal one.
  EXPECT_NE(DarkTabFill(true), DarkTabFill(false));
  EXPECT_GT(DarkTabFill(true).GetLuminance(), DarkTabFill(false).GetLuminance());
}

// Alpha is ignored, and the whole bitmap is converted on each call, which suits a few samples but
// not a scan.
wxColour PixelAt(const wxBitmap& bmp, int x, int y) {
  const wxImage image = bmp.ConvertToImage();
  return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

std::string Html(const wxColour& c) { return c.GetAsString(wxC2S_HTML_SYNTAX).utf8_string(); }

// The tolerance applies to each channel separately, not to their sum.
bool Near(const wxColour& a, const wxColour& b, int tolerance) {
  return std::abs(a.Red() - b.Red()) <= tolerance && std::abs(a.Green() - b.Green()) <= tolerance &&
         std::abs(a.Blue() - b.Blue()) <= tolerance;
}

TEST(BlackTabArt, DrawsNormalAndActiveTabsFromTheirFrames) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "tabs", wxDefaultPosition, wxSize(400, 200));
  auto* book = new wxAuiNotebook(frame);
  book->AddPage(new wxPanel(book), "First picture");
  book->AddPage(new wxPanel(book), "Second picture", true);
  frame->Show();
  cxtest::PumpEvents();

  CBlackTabArt art;
  art.SetSizingInfo(wxSize(400, 30), 2, book);
  wxBitmap bmp(400, 40, 24);
  for (bool active : {false, true}) {
    SCOPED_TRACE(active ? "active" : "normal");
    // The DC holds the bitmap while it is selected, so it is released with wxNullBitmap before any
    // pixel is read back.
    wxMemoryDC dc(bmp);
    // Both passes share one bitmap, so this also wipes the tab of the previous pass. It has to
    // come before DrawTab, since the transparent corner is expected to show this colour.
    art.DrawBackground(dc, book, wxRect(0, 0, 400, 40));
    wxAuiNotebookPage page;
    // With no caption, no text can cover the middle pixel sampled below.
    page.caption = "";
    page.active = active;
    wxRect tab, button;
    int extent = 0;
    art.DrawTab(dc, book, page, wxRect(10, 0, 200, 40), wxAUI_BUTTON_STATE_HIDDEN, &tab, &button, &extent);
    dc.SelectObject(wxNullBitmap);
    // The side corners take 5+5=10 pixels, so a wider tab is needed for the sample to land in the
    // stretched middle.
    ASSERT_GT(tab.width, 12);
    // The fill is a gradient stretched to the tab's height: near the
    // frame's middle colour, and far from the other frame's.
    const wxColour middle = PixelAt(bmp, tab.x + tab.width / 2, tab.y + tab.height / 2);
    EXPECT_TRUE(Near(middle, DarkTabFill(active), 3)) << Html(middle) << " " << Html(DarkTabFill(active));
    EXPECT_FALSE(Near(middle, DarkTabFill(!active), 8)) << Html(middle);
    // The open corner shows the background.
    EXPECT_EQ(Html(PixelAt(bmp, tab.x, tab.y)), Html(ToWxColour(kDarkFrameColor)));
  }
  // Destroying a top-level window is deferred, so events are pumped once more to let the deletion
  // happen.
  frame->Destroy();
  cxtest::PumpEvents();
}

TEST(BlackTabArt, OnlyTheDarkStyleDrawsTabsFromTheImage) {
  // The style is shared by the whole process, so it is saved here and put back at the end. The
  // checks between are EXPECTs, which let the test run on to that point after a failure.
  const int before = CurrentUiStyle();
  auto* frame = new wxFrame(nullptr, wxID_ANY, "tabs", wxDefaultPosition, wxSize(480, 240));
  auto* book = new wxAuiNotebook(frame);
  book->AddPage(new wxPanel(book), "slide_01.jpg");
  book->AddPage(new wxPanel(book), "slide_02.jpg", true);
  frame->Show();
  struct Case {
    int style;
    bool image;
  };
  // Style 4 comes first and last, which covers both leaving the image art and returning to it, and
  // leaves the dark style current for the screenshot.
  for (const Case c : {Case{4, true}, Case{0, false}, Case{3, false}, Case{4, true}}) {
    SCOPED_TRACE(c.style);
    SetCurrentUiStyle(c.style);
    ApplyThemeToAuiNotebook(book);
    EXPECT_EQ(dynamic_cast<CBlackTabArt*>(book->GetArtProvider()) != nullptr, c.image);
  }
  cxtest::PumpEvents();
  EXPECT_FALSE(cxtest::SaveScreenshot(frame, "dark_style_tabs").empty());
  // Every tab lies inside the tab strip.
  for (wxWindow* child : book->GetChildren())
    if (auto* tabs = dynamic_cast<wxAuiTabCtrl*>(child))
      for (size_t i = 0; i < tabs->GetPageCount(); ++i) {
        const wxRect r = tabs->GetPage(i).rect;
        EXPECT_GT(r.height, 10) << i;
        EXPECT_TRUE(wxRect(tabs->GetClientSize()).Contains(r)) << i;
      }
  SetCurrentUiStyle(before);
  frame->Destroy();
  cxtest::PumpEvents();
}

}  // namespace
