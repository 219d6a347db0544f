// The analysis windows and colour dialogs as a user meets them: Escape
// hides Line Profile and closes Histogram, the profile graph's cursor
// tells where a drag would pan, its Copy hands the graph over, the Range and Binary plots carry their
// axes with ticks and labels (the Binary luminance curve in black for
// colour pictures), and Pseudo Color's buttons offer Automatic (black).
#include <gtest/gtest.h>
#include <wx/clipbrd.h>
#include <wx/dcclient.h>
#include <wx/frame.h>
#include <wx/settings.h>
#include <wx/timer.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "app/process/dialogs/histogram_axes.h"
#include "app/process/engine/dib_access.h"
#include "app/process/ui/histogram_dialog.h"
#include "app/process/ui/histogram_plot.h"
#include "app/process/ui/profile_window.h"
#include "app/process/ui/pseudo_color_dialog.h"
#include "app/process/ui/range_dialog.h"
#include "app/process/ui/threshold_dialog.h"
#include "app/controls/colour_controls.h"
#include "app/controls/theme.h"
#include "support/gui_support.h"
#include "support/png_encodes.h"

namespace {

void PressEscape(wxWindow* target) {
  wxKeyEvent e(wxEVT_CHAR_HOOK);
  e.m_keyCode = WXK_ESCAPE;
  e.SetEventObject(target);
  target->GetEventHandler()->ProcessEvent(e);
}

// A 16 x 8 grey picture with 256 palette entries, the levels of a ramp.
PackedDib* GreyPicture() {
  PackedDib* d = CreateDib(16, 8, 8);
  RGBQUAD* palette = reinterpret_cast<RGBQUAD*>(reinterpret_cast<uint8_t*>(d) + d->biSize);
  for (int i = 0; i < 256; ++i) palette[i] = RGBQUAD{uint8_t(i), uint8_t(i), uint8_t(i), 0};
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) DibBits(d)[y * DibStride(16, 8) + x] = uint8_t(x * 16 + y);
  return d;
}

int profileSamples(void*, std::vector<uint32_t>* samples) {
  samples->clear();
  for (uint32_t i = 0; i < 200; ++i) samples->push_back(i | (255 - i) << 8 | (i / 2) << 16);
  return 1;
}

TEST(LineProfileWindow, EscapeHidesItAndTheCursorFollowsThePlot) {
  ProfileHost host;
  host.sample = &profileSamples;
  CProfileDlg* window = PdLineProfile(host);
  ASSERT_NE(window, nullptr);
  window->SetSourceView(reinterpret_cast<void*>(1));
  window->Resample();
  cxtest::PumpEvents();
  ASSERT_TRUE(window->IsShown());
  CProfileGraph* graph = window->Graph();
  const RECT p = graph->Model().Plot();
  auto move = [&](wxEventType type, int x, int y, bool left) {
    wxMouseEvent e(type);
    e.SetEventObject(graph);
    e.SetPosition(wxPoint(x, y));
    e.SetLeftDown(left);
    graph->GetEventHandler()->ProcessEvent(e);
  };
  using C = ProfileGraphModel::Cursor;
  move(wxEVT_MOTION, (p.left + p.right) / 2, (p.top + p.bottom) / 2, false);
  EXPECT_EQ(graph->ShownCursor(), C::kHover);
  move(wxEVT_MOTION, 1, 1, false);
  EXPECT_EQ(graph->ShownCursor(), C::kArrow);
  move(wxEVT_LEFT_DOWN, p.left + 20, p.top + 20, true);
  EXPECT_EQ(graph->ShownCursor(), C::kDrag);
  move(wxEVT_MOTION, p.left + 40, p.top + 20, true);
  EXPECT_EQ(graph->ShownCursor(), C::kDrag);
  move(wxEVT_LEFT_UP, p.left + 40, p.top + 20, false);
  EXPECT_EQ(graph->ShownCursor(), C::kHover);
  // Escape on the graph (where the focus sits) hides the window; it keeps
  // its curves for the next showing.
  PressEscape(graph);
  EXPECT_FALSE(window->IsShown());
  EXPECT_EQ(LineProfileWindow(), window);
  EXPECT_TRUE(graph->Model().HasData());
  DestroyLineProfileWindow();
  cxtest::PumpEvents();
}

// Copy puts the graph on the clipboard as it is shown, encoded only when a
// program asks: the BMP is the graph's picture, the PNG has its pixels.
TEST(LineProfileWindow, CopyHandsTheGraphOverWhenAsked) {
  ProfileHost host;
  host.sample = &profileSamples;
  CProfileDlg* window = PdLineProfile(host);
  ASSERT_NE(window, nullptr);
  window->SetSourceView(reinterpret_cast<void*>(1));
  window->Resample();
  cxtest::PumpEvents();
  {
    wxClipboardLocker lock;
    wxTheClipboard->Clear();
  }
  std::unique_ptr<PackedDib, decltype(&std::free)> shown(window->Graph()->CreateDib(), &std::free);
  ASSERT_NE(shown, nullptr);
  cxtest::PngEncodeCounter encodes;
  window->RunCommand(ID_PROFILE_COPY);
  EXPECT_EQ(encodes.Count(), 0) << "Copy encoded the graph";
  const std::vector<uint8_t> file = cxtest::ClipboardBytes(wxDataFormat("image/bmp"));
  const uint64_t size = DibBlockSize(shown.get());
  ASSERT_EQ(file.size(), 14 + size) << "no BMP on the clipboard";
  EXPECT_EQ(std::memcmp(file.data() + 14, shown.get(), size_t(size)), 0);
  const wxImage png = cxtest::DecodePng(cxtest::ClipboardBytes(wxDataFormat("image/png")));
  ASSERT_TRUE(png.IsOk());
  const int32_t w = shown->biWidth, h = shown->biHeight;
  ASSERT_EQ(png.GetWidth(), w);
  ASSERT_EQ(png.GetHeight(), h);
  int differ = 0;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t* p = DibBits(shown.get()) + uint64_t(h - 1 - y) * DibStride(w, 24) + 3 * uint64_t(x);
      differ += png.GetRed(x, y) != p[2] || png.GetGreen(x, y) != p[1] || png.GetBlue(x, y) != p[0];
    }
  EXPECT_EQ(differ, 0) << "the PNG is not the graph";
  DestroyLineProfileWindow();
  cxtest::PumpEvents();
}

TEST(HistogramWindow, EscapeClosesTheDialog) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "histogram escape");
  frame->Show();
  PackedDib* image = GreyPicture();
  int result = -1;
  {
    CHisDlg dialog(frame, image);
    bool pressed = false;
    wxTheApp->CallAfter([&] {
      pressed = true;
      PressEscape(dialog.Graph());
    });
    // Should Escape not end it, the test still ends.
    wxTimer guard;
    guard.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      if (dialog.IsModal()) dialog.EndModal(4242);
    });
    guard.StartOnce(4000);
    result = dialog.ShowModal();
    EXPECT_TRUE(pressed);
  }
  EXPECT_EQ(result, wxID_CANCEL);
  std::free(image);
  frame->Destroy();
  cxtest::PumpEvents();
}

// The columns of a box that hold dark (text) pixels: first and last.
std::pair<int, int> DarkColumns(const wxImage& shot, const AxisBox& b) {
  int first = -1, last = -1;
  // Inside the control's one-pixel frame.
  for (int x = std::max(1, b.left); x < std::min(shot.GetWidth() - 1, b.right); ++x)
    for (int y = std::max(1, b.top); y < std::min(shot.GetHeight() - 1, b.bottom); ++y)
      if (shot.GetRed(x, y) + shot.GetGreen(x, y) + shot.GetBlue(x, y) < 200) {
        if (first < 0) first = x;
        last = x;
        break;
      }
  return {first, last};
}

// Checks the axes of a plot window against the layout: every tick drawn in
// black, and in every label box dark pixels as wide as the label's text and
// placed as it is aligned (right against the count axis, centred under the
// level ticks) - another text, one digit longer or shorter, would not fit.
void ExpectAxes(wxWindow* plot, uint32_t scale, const char* shotName) {
  plot->Refresh();
  const wxImage shot = cxtest::ScreenImage(plot);
  ASSERT_TRUE(shot.IsOk());
  EXPECT_FALSE(cxtest::SaveScreenshot(plot, shotName).empty());
  const AxisBox b = HistogramPlotRect(plot->GetClientSize());
  wxClientDC dc(plot);
  dc.SetFont(plot->GetFont());
  const wxSize t = dc.GetTextExtent("100");
  const HistogramAxes axes = LayoutHistogramAxes(b, scale, plot->FromDIP(96), t.y, t.x);
  int ticks = 0;
  for (const AxisTick& k : axes.ticks) {
    const int x = (k.x1 + k.x2) / 2, y = (k.y1 + k.y2) / 2;
    // The middle of a tick lies outside the plot, where only axes draw.
    if (x >= 0 && y >= 0 && x < shot.GetWidth() && y < shot.GetHeight() &&
        shot.GetRed(x, y) + shot.GetGreen(x, y) + shot.GetBlue(x, y) < 150)
      ++ticks;
  }
  EXPECT_EQ(ticks, int(axes.ticks.size()));
  std::vector<std::string> texts;
  for (const AxisLabel& l : axes.labels) {
    texts.push_back(l.text);
    const auto [first, last] = DarkColumns(shot, l.box);
    ASSERT_GE(first, 0) << "label " << l.text << " is not drawn";
    const int width = dc.GetTextExtent(wxString::FromUTF8(l.text)).x;
    const int digit = dc.GetTextExtent("8").x;
    // Glyphs have a little side bearing: the ink is a bit narrower.
    EXPECT_NEAR(last - first + 1, width, std::max(3, digit / 2)) << l.text;
    if (l.rightAligned)
      EXPECT_NEAR(last, l.box.right - 1, 3) << l.text;
    else
      EXPECT_NEAR((first + last) / 2, (l.box.left + l.box.right) / 2, 2) << l.text;
  }
  EXPECT_EQ(texts, (std::vector<std::string>{std::to_string(scale), std::to_string(scale / 2), "0", "0", "100", "200"}));
}

TEST(RangeDialog, PlotShowsCountAndLevelAxes) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "range axes");
  frame->Show();
  RangeParams params;
  params.grayImage = 1;
  uint32_t scale = 0;
  for (int v = 0; v < 256; ++v) {
    params.histograms[0][v] = (v * 7) % 300;
    scale = std::max(scale, uint32_t(params.histograms[0][v]));
  }
  {
    CRangeDlg dialog(frame, &params);
    dialog.Show();
    cxtest::PumpEvents();
    wxWindow* plot = dialog.FindWindow(IDC_RANGE_PLOT);
    ASSERT_NE(plot, nullptr);
    cxtest::SaveScreenshot(&dialog, "process_dialog_range_axes");
    ExpectAxes(plot, scale, "process_plot_range_axes");
    dialog.Hide();
  }
  frame->Destroy();
  cxtest::PumpEvents();
}

// Pixels strictly inside the plot that are black (axes lie outside it).
int BlackInside(const wxImage& shot, const AxisBox& b) {
  int n = 0;
  for (int y = b.top + 1; y < b.bottom; ++y)
    for (int x = b.left + 1; x < b.right; ++x)
      if (shot.GetRed(x, y) < 40 && shot.GetGreen(x, y) < 40 && shot.GetBlue(x, y) < 40) ++n;
  return n;
}

TEST(BinaryDialog, PlotShowsAxesAndABlackLuminanceCurveForColour) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "binary axes");
  frame->Show();
  struct Case {
    int colour;
    bool blackCurve;
  } cases[] = {{1, true}, {0, false}};
  for (const Case& c : cases) {
    ThresholdParams params;
    params.colorImage = c.colour;
    params.threshold = 128;
    for (int v = 0; v < 256; ++v) {
      params.histograms[0][v] = 100 + (v % 50);      // luminance, high
      params.histograms[1][v] = 10;                 // red, green, blue low
      params.histograms[2][v] = 20;
      params.histograms[3][v] = 30;
    }
    CThresholdDlg dialog(frame, &params);
    dialog.Show();
    cxtest::PumpEvents();
    wxWindow* plot = dialog.FindWindow(IDC_THRESHOLD_PLOT);
    ASSERT_NE(plot, nullptr);
    ExpectAxes(plot, 149, c.colour ? "process_plot_binary_colour" : "process_plot_binary_grey");
    const wxImage shot = cxtest::ScreenImage(plot);
    const int black = BlackInside(shot, HistogramPlotRect(plot->GetClientSize()));
    if (c.blackCurve)
      EXPECT_GT(black, 100) << "the luminance curve is black for a colour picture";
    else
      EXPECT_EQ(black, 0) << "a grey picture's curve is red";
    dialog.Hide();
  }
  frame->Destroy();
  cxtest::PumpEvents();
}

TEST(PseudoColorDialog, StartButtonOffersAutomaticWhichIsBlack) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "pseudo automatic");
  frame->Show();
  PackedDib* image = GreyPicture();
  PackedDib* slot = image;
  int refreshed = 0;
  PreviewHost host;
  host.owner = &refreshed;
  host.refresh = [](void* owner) { ++*static_cast<int*>(owner); };
  {
    CPseudoColorDlg dialog(frame, &slot, host);
    dialog.Show();
    cxtest::PumpEvents();
    auto* start = dynamic_cast<CColorButton*>(dialog.FindWindow(IDC_PSEUDO_START));
    auto* end = dynamic_cast<CColorButton*>(dialog.FindWindow(IDC_PSEUDO_END));
    ASSERT_TRUE(start && end);
    EXPECT_EQ(start->GetColor(), COLORREF(0x0000FF));
    EXPECT_EQ(start->GetAutomaticColor(), COLORREF(0));
    EXPECT_EQ(end->GetAutomaticColor(), COLORREF(0));
    start->ShowPopup();
    cxtest::PumpEvents();
    ASSERT_NE(start->Popup(), nullptr);
    wxButton* automatic = start->Popup()->Bar()->AutomaticButton();
    ASSERT_NE(automatic, nullptr);
    cxtest::SaveScreenshot(start->Popup()->Bar(), "process_pseudo_color_popup");
    wxCommandEvent click(wxEVT_BUTTON, automatic->GetId());
    click.SetEventObject(automatic);
    automatic->GetEventHandler()->ProcessEvent(click);
    ASSERT_TRUE(cxtest::PumpUntil([&] { return start->GetColor() == kDefaultColorRef; }));
    cxtest::PumpEvents();
    // Automatic: the ramp starts at black, and the picture shows it.
    cx::process::DibAccess a;
    ASSERT_TRUE(cx::process::OpenDib(slot, &a));
    const RGBQUAD* palette = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const uint8_t*>(slot) + slot->biSize);
    EXPECT_EQ(palette[0].rgbRed, 0);
    EXPECT_EQ(palette[0].rgbGreen, 0);
    EXPECT_EQ(palette[0].rgbBlue, 0);
    EXPECT_EQ(palette[255].rgbRed, 255);  // the end stays RGB(255, 128, 64)
    EXPECT_EQ(palette[255].rgbGreen, 128);
    EXPECT_GT(refreshed, 1);
    cxtest::SaveScreenshot(&dialog, "process_dialog_pseudo_color_automatic");
    dialog.Hide();
  }
  std::free(slot);
  frame->Destroy();
  cxtest::PumpEvents();
}

}  // namespace
