// The live histogram's drawing control: the counts it takes from a block,
// the axis marks by depth, the curve points on both scales, and what a
// painted control shows at different widths.
#include "app/camera/ui/histogram_ctrl.h"

#include <gtest/gtest.h>
#include <wx/dcclient.h>
#include <wx/frame.h>

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <vector>

#include "app/camera/ui/histogram_renderer.h"
#include "app/process/ui/screen_metrics.h"
#include "app/controls/theme.h"
#include "platform/ui/window_message.h"
#include "support/gui_support.h"
#include "tests/app/camera/ui/drawn_pixels.h"

namespace {

using cxtest::PumpEvents;

TEST(HistogramBlock, CountsFollowTheFormatWord) {
  struct Case {
    unsigned format;
    size_t bins;
    size_t total;
  } cases[] = {
      {8, 256, 768},
      {10, 1024, 3072},
      {12, 4096, 12288},
      {16, 65536, 196608},
      {8 | kLiveHistogramMono, 256, 256},
      {16 | kLiveHistogramMono, 65536, 65536},
      // Bits above the depth field and the mono flag do not count.
      {0x100 | 12, 4096, 12288},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(LiveHistogramBins(c.format), c.bins);
    EXPECT_EQ(LiveHistogramCountTotal(c.format), c.total);
  }
}

TEST(HistogramAxis, TickValuesByBinCount) {
  const std::pair<size_t, std::vector<unsigned>> cases[] = {
      {256, {50, 100, 150, 200}},
      {1024, {200, 400, 600, 800}},
      {4096, {500, 1000, 1500, 2000, 2500, 3000, 3500}},
      {16384, {2500, 5000, 7500, 10000, 12500, 15000}},
      {65536, {10000, 20000, 30000, 40000, 50000}},
      {512, {}},
      {0, {}},
  };
  for (const auto& [bins, ticks] : cases) {
    SCOPED_TRACE(bins);
    EXPECT_EQ(HistogramTickValues(bins), ticks);
  }
}

std::vector<int> Ys(const std::vector<wxPoint>& points) {
  std::vector<int> ys;
  for (const wxPoint& p : points) ys.push_back(p.y);
  return ys;
}

TEST(HistogramCurveTest, LinearScaleRoundsToTheNearestRow) {
  // H = 100, max 3: 1 -> 33.3 rows, 2 -> 66.7 rows (67, not 66).
  const auto points = HistogramCurve({0, 1, 2, 3}, true, 10, 100, 200, 100);
  ASSERT_EQ(points.size(), 4u);
  EXPECT_EQ(Ys(points), (std::vector<int>{99, 66, 32, -1}));
  // x = left + MulDiv(i, W, n).
  EXPECT_EQ(points[0].x, 10);
  EXPECT_EQ(points[1].x, 60);
  EXPECT_EQ(points[3].x, 160);
}

TEST(HistogramCurveTest, LinearScaleCopesWithHugeCounts) {
  const auto points = HistogramCurve({0xFFFFFFFFu, 0x80000000u, 0}, true, 0, 50, 30, 50);
  EXPECT_EQ(Ys(points), (std::vector<int>{-1, 24, 49}));
}

TEST(HistogramCurveTest, LogScaleLeavesBinsBelowTwoOnTheBaseline) {
  const auto points = HistogramCurve({0, 1, 2, 10, 100}, false, 0, 100, 100, 100);
  ASSERT_EQ(points.size(), 5u);
  // log10 2 / log10 100 = 0.1505 -> 15 rows; 10 -> half; 100 -> full.
  EXPECT_EQ(Ys(points), (std::vector<int>{99, 99, 84, 49, -1}));
}

TEST(HistogramCurveTest, NoCurveWithoutAnythingToScale) {
  const struct {
    std::vector<uint32_t> counts;
    bool linear;
  } cases[] = {
      {{0, 0, 0, 0}, true},
      {{0, 0, 0, 0}, false},
      {{1, 0, 1, 1}, false},  // every bin below two pixels
      {{}, true},
  };
  for (const auto& c : cases) EXPECT_TRUE(HistogramCurve(c.counts, c.linear, 0, 10, 10, 10).empty());
  EXPECT_EQ(HistogramCurve({1, 0, 1, 1}, true, 0, 10, 10, 10).size(), 4u);
}

// A polyline drawn with a one-pixel pen into a white picture.
wxImage DrawPolyline(const std::vector<wxPoint>& points, const wxSize& size) {
  wxBitmap bitmap(size);
  {
    wxMemoryDC dc(bitmap);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    dc.SetPen(wxPen(wxColour(255, 0, 0), 1, wxPENSTYLE_SOLID));
    if (!points.empty()) dc.DrawLines(static_cast<int>(points.size()), points.data());
  }
  return bitmap.ConvertToImage();
}

TEST(HistogramColumnExtremes, SameCurveWithAFewPointsAColumn) {
  const auto noise = [](size_t n) {
    std::vector<uint32_t> v(n);
    uint32_t x = 12345;
    for (auto& c : v) c = (x = x * 1103515245u + 12345u) >> 20;
    return v;
  };
  const auto spikes = [](size_t n) {
    std::vector<uint32_t> v(n, 3);
    for (size_t i = 0; i < n; i += n / 7) v[i] = 90000;
    return v;
  };
  const auto ramp = [](size_t n) {
    std::vector<uint32_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint32_t>(i);
    return v;
  };
  const struct {
    const char* what;
    std::vector<uint32_t> counts;
    bool linear;
    int width;
  } cases[] = {
      {"14-bit noise, log", noise(16384), false, 300},
      {"14-bit noise, linear", noise(16384), true, 517},
      {"16-bit spikes, log", spikes(65536), false, 1000},
      {"14-bit ramp, linear", ramp(16384), true, 250},
      {"8 bits wider than the bins", noise(256), true, 600},
  };
  const int height = 120;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<wxPoint> full = HistogramCurve(c.counts, c.linear, 0, height, c.width, height);
    const std::vector<wxPoint> kept = ColumnExtremes(full);
    ASSERT_FALSE(full.empty());
    EXPECT_LE(kept.size(), std::min(full.size(), size_t(4) * size_t(c.width)));
    EXPECT_EQ(kept.front(), full.front());
    EXPECT_EQ(kept.back(), full.back());
    // Pixel for pixel the same picture; the smoothing of the line joins
    // may round a few edge pixels by a level or two.
    const wxSize size(c.width + 2, height + 2);
    const wxImage a = DrawPolyline(full, size), b = DrawPolyline(kept, size);
    int differing = 0;
    for (int y = 0; y < size.y; ++y)
      for (int x = 0; x < size.x; ++x)
        differing += std::abs(a.GetRed(x, y) - b.GetRed(x, y)) > 8 || std::abs(a.GetGreen(x, y) - b.GetGreen(x, y)) > 8;
    EXPECT_EQ(differing, 0);
    EXPECT_GT(cxtest::CountColour(b, wxColour(255, 0, 0)), c.width / 2) << "a curve was drawn";
  }
  // Points of distinct columns are all kept.
  const std::vector<wxPoint> distinct = {{0, 5}, {1, 9}, {2, 1}, {3, 4}};
  EXPECT_EQ(ColumnExtremes(distinct), distinct);
  // Within a column: first, lowest and highest in their order, last.
  const std::vector<wxPoint> column = {{0, 5}, {0, 9}, {0, 2}, {0, 7}, {0, 6}, {1, 3}};
  EXPECT_EQ(ColumnExtremes(column), (std::vector<wxPoint>{{0, 5}, {0, 9}, {0, 2}, {0, 6}, {1, 3}}));
  EXPECT_TRUE(ColumnExtremes({}).empty());
}

class HistogramCtrlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    frame_ = new wxFrame(nullptr, wxID_ANY, "histogram", wxDefaultPosition, wxSize(600, 400));
    ctrl_ = new CHistogramCtrl(frame_);
    frame_->Show();
    PumpEvents();
  }
  void TearDown() override {
    frame_->Destroy();
    PumpEvents();
  }

  // A colour block of `bits` depth: a ramp in red, a tent in green, a
  // single peak in blue.
  static std::vector<uint32_t> ColourBlock(unsigned bits) {
    const size_t n = size_t{1} << bits;
    std::vector<uint32_t> block(3 * n, 0);
    for (size_t i = 0; i < n; ++i) block[i] = static_cast<uint32_t>(i);
    for (size_t i = 0; i < n; ++i) block[n + i] = static_cast<uint32_t>(std::min(i, n - i));
    block[2 * n + n / 2] = 1000;
    return block;
  }

  // Paints the control at `size` and counts pixels of `colour` inside
  // `area` (the whole picture when empty).
  int CountPixels(const wxSize& size, const wxColour& colour, wxRect area = wxRect()) {
    return cxtest::CountColour(cxtest::DrawToImage(*ctrl_, size), colour, area);
  }

  wxFrame* frame_ = nullptr;
  CHistogramCtrl* ctrl_ = nullptr;
};

TEST_F(HistogramCtrlTest, SetDataFillsOneOrThreeChannelsAndNullEmptiesThem) {
  const std::vector<uint32_t> colour = ColourBlock(12);
  ctrl_->SetData(colour.data(), 12);
  ASSERT_EQ(ctrl_->Channel(0).size(), 4096u);
  ASSERT_EQ(ctrl_->Channel(1).size(), 4096u);
  ASSERT_EQ(ctrl_->Channel(2).size(), 4096u);
  EXPECT_EQ(ctrl_->Channel(0)[4095], 4095u);
  EXPECT_EQ(ctrl_->Channel(1)[1], 1u);
  EXPECT_EQ(ctrl_->Channel(2)[2048], 1000u);

  std::vector<uint32_t> grey(256);
  std::iota(grey.begin(), grey.end(), 1u);
  ctrl_->SetData(grey.data(), 8 | kLiveHistogramMono);
  EXPECT_EQ(ctrl_->Channel(0), grey);
  EXPECT_TRUE(ctrl_->Channel(1).empty());
  EXPECT_TRUE(ctrl_->Channel(2).empty());

  ctrl_->SetData(nullptr, 0);
  for (int c = 0; c < 3; ++c) EXPECT_TRUE(ctrl_->Channel(c).empty());
}

TEST_F(HistogramCtrlTest, ColourCurvesTicksAndFrameByWidth) {
  const std::vector<uint32_t> colour = ColourBlock(8);
  ctrl_->SetData(colour.data(), 8);
  ctrl_->SetLinear(true);
  const wxColour red(255, 0, 0), green(0, 255, 0), blue(0, 0, 255);
  const wxColour text = ThemeTextColour();
  const int strip = ctrl_->AxisStripHeight();
  ASSERT_GT(strip, 4);
  struct Case {
    int width;
    bool curves;
    bool ticks;
  } cases[] = {
      {ScaleX(100) + 300, true, true},
      {ScaleX(100) - 20, true, false},  // too narrow for the axis marks
      {ScaleX(16) - 4, false, false},   // only the background and the frames
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    const wxSize size(c.width, 120);
    EXPECT_EQ(CountPixels(size, red) > 0, c.curves);
    EXPECT_EQ(CountPixels(size, green) > 0, c.curves);
    EXPECT_EQ(CountPixels(size, blue) > 0, c.curves);
    // Inside the axis strip (below the graph's outline, inside the black
    // frame) only ticks and labels use the text colour.
    const wxRect inside(1, 120 - strip + 1, c.width - 2, strip - 2);
    EXPECT_EQ(CountPixels(size, text, inside) > 0, c.ticks);
  }
}

TEST_F(HistogramCtrlTest, GreyHistogramDrawsOneCurveInTheTextColour) {
  std::vector<uint32_t> grey(256, 0);
  for (size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<uint32_t>((i * 37) % 200);
  ctrl_->SetData(grey.data(), 8 | kLiveHistogramMono);
  const wxSize size(400, 150);
  EXPECT_EQ(CountPixels(size, wxColour(255, 0, 0)), 0);
  EXPECT_EQ(CountPixels(size, wxColour(0, 255, 0)), 0);
  // The curve runs through the graph area, not only along its outline.
  const wxRect graph(2, 2, 396, 150 - ctrl_->AxisStripHeight() - 4);
  EXPECT_GT(CountPixels(size, ThemeTextColour(), graph), 100);
}

TEST_F(HistogramCtrlTest, EmptyGraphShowsNoCurveAndNoAxisMarks) {
  ctrl_->SetData(nullptr, 0);
  const wxSize size(400, 150);
  const int strip = ctrl_->AxisStripHeight();
  EXPECT_EQ(CountPixels(size, ThemeTextColour(), wxRect(1, 150 - strip + 1, 398, strip - 2)), 0);
  EXPECT_EQ(CountPixels(size, ThemeTextColour(), wxRect(2, 2, 396, 150 - strip - 4)), 0);
}

// What the control shows on screen after it painted.
wxImage PaintedImage(wxWindow* window) {
  window->Refresh(false);
  return cxtest::ScreenImage(window);
}

// Pixels in which two pictures of one size differ.
int DifferingPixels(const wxImage& a, const wxImage& b) {
  if (a.GetSize() != b.GetSize()) return -1;
  int differing = 0;
  const unsigned char* p = a.GetData();
  const unsigned char* q = b.GetData();
  for (int i = 0; i < a.GetWidth() * a.GetHeight(); ++i, p += 3, q += 3)
    differing += p[0] != q[0] || p[1] != q[1] || p[2] != q[2];
  return differing;
}

// The control drawn on the UI thread the way its paint does without a
// picture: into a fresh buffer, not cleared first (the corners of the
// frame's round joins let a little of what lies under them through).
wxImage DrawnAsPainted(CHistogramCtrl& ctrl, const wxSize& size) {
  wxBitmap bitmap;
  bitmap.Create(size.x, size.y);
  {
    wxMemoryDC dc(bitmap);
    ctrl.Draw(dc, size);
  }
  return bitmap.ConvertToImage();
}

// A sky-like 14-bit colour frame: most pixels dark, noise in every bin,
// the three channels close together so their curves cross all the time.
std::vector<uint32_t> SkyBlock() {
  std::vector<uint32_t> block(3 * 16384);
  uint32_t x = 7;
  for (size_t i = 0; i < block.size(); ++i) {
    x = x * 1103515245u + 12345u;
    block[i] = static_cast<uint32_t>(400000.0 / (1.0 + double(i % 16384) / 60.0)) + (x >> 22);
  }
  return block;
}

TEST_F(HistogramCtrlTest, TheRenderersPictureIsWhatTheControlDrawsItself) {
  const std::vector<uint32_t> sky = SkyBlock(), ramp12 = ColourBlock(12), ramp16 = ColourBlock(16);
  std::vector<uint32_t> grey(1024);
  for (size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<uint32_t>((i * 7919) % 3001);
  const struct {
    const char* what;
    const std::vector<uint32_t>* block;
    unsigned format;
    bool linear;
    wxSize size;
  } cases[] = {
      {"14-bit sky, log, wide", &sky, 14, false, {560, 180}},
      {"14-bit sky, linear", &sky, 14, true, {433, 150}},
      {"12-bit ramps, log", &ramp12, 12, false, {500, 200}},
      {"16-bit ramps, linear, narrow (no axis marks)", &ramp16, 16, true, {ScaleX(100) - 10, 120}},
      {"10-bit grey in the text colour", &grey, 10 | kLiveHistogramMono, false, {300, 140}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ctrl_->SetSize(0, 0, c.size.x, c.size.y);
    ctrl_->SetLinear(c.linear);
    PumpEvents();
    ctrl_->SetData(c.block->data(), c.format);
    ASSERT_TRUE(cxtest::PumpUntil([&] { return ctrl_->PictureIsCurrent(); }));
    const int copied = ctrl_->PicturePaints();
    const wxImage drawn = DrawnAsPainted(*ctrl_, c.size);
    // The X server shows a resized window's new area a little after the
    // toolkit reports the size; on a loaded machine the first read-back
    // can still hold the old, smaller picture. A real difference stays.
    wxImage painted = PaintedImage(ctrl_);
    cxtest::PumpUntil([&] { return DifferingPixels(painted = PaintedImage(ctrl_), drawn) == 0; });
    EXPECT_GT(ctrl_->PicturePaints(), copied) << "the paint copied the renderer's picture";
    EXPECT_EQ(DifferingPixels(painted, drawn), 0);
    // Curves were drawn at all (the sky's red and green lie mostly under
    // the blue).
    if (c.format & kLiveHistogramMono)
      EXPECT_GT(cxtest::CountColour(painted, ThemeTextColour(), wxRect(2, 2, c.size.x - 4, 80)), 20);
    else
      EXPECT_GT(cxtest::CountColour(painted, wxColour(0, 0, 255)), 20);
  }
}

TEST_F(HistogramCtrlTest, LiveFramesArePaintedFromPicturesAndViewChangesRedrawAtOnce) {
  const std::vector<uint32_t> sky = SkyBlock();
  const wxSize first(520, 170), second(380, 170);
  ctrl_->SetSize(0, 0, first.x, first.y);
  ctrl_->SetLinear(false);
  PumpEvents();
  ctrl_->SetData(sky.data(), 14);
  ASSERT_TRUE(cxtest::PumpUntil([&] { return ctrl_->PictureIsCurrent(); }));
  PaintedImage(ctrl_);
  // Frames of the same view: the paints copy pictures; none draws the
  // curves on the UI thread.
  const int direct = ctrl_->DirectPaints();
  std::vector<uint32_t> frame = sky;
  for (int f = 1; f <= 5; ++f) {
    for (size_t i = 0; i < 16384; ++i) frame[i] = sky[i] / static_cast<uint32_t>(f);
    ctrl_->SetData(frame.data(), 14);
    ASSERT_TRUE(cxtest::PumpUntil([&] { return ctrl_->PictureIsCurrent(); }));
    EXPECT_EQ(DifferingPixels(PaintedImage(ctrl_), DrawnAsPainted(*ctrl_, first)), 0) << "frame " << f;
  }
  EXPECT_EQ(ctrl_->DirectPaints(), direct);
  // A new size, then the other scale: the next paint is right at once
  // (drawn on the UI thread), and the later ones copy a picture again.
  const struct {
    const char* what;
    wxSize size;
    bool linear;
  } changes[] = {{"narrower", second, false}, {"linear", second, true}};
  for (const auto& change : changes) {
    SCOPED_TRACE(change.what);
    ctrl_->SetSize(0, 0, change.size.x, change.size.y);
    ctrl_->SetLinear(change.linear);
    EXPECT_FALSE(ctrl_->PictureIsCurrent());
    const int before = ctrl_->DirectPaints();
    EXPECT_EQ(DifferingPixels(PaintedImage(ctrl_), DrawnAsPainted(*ctrl_, change.size)), 0);
    EXPECT_GT(ctrl_->DirectPaints(), before);
    ASSERT_TRUE(cxtest::PumpUntil([&] { return ctrl_->PictureIsCurrent(); }));
    const int copied = ctrl_->PicturePaints();
    EXPECT_EQ(DifferingPixels(PaintedImage(ctrl_), DrawnAsPainted(*ctrl_, change.size)), 0);
    EXPECT_GT(ctrl_->PicturePaints(), copied);
  }
}

TEST_F(HistogramCtrlTest, AClearedGraphShowsNoPictureOfEarlierCountsAndEndsTheThread) {
  const std::vector<uint32_t> ramp = ColourBlock(16);
  ctrl_->SetSize(0, 0, 500, 160);
  PumpEvents();
  ctrl_->SetData(ramp.data(), 16);
  ASSERT_TRUE(ctrl_->Renderer()->IsRunning());
  // Emptied before the picture of the counts came back: the picture that
  // was being drawn must not reappear.
  ctrl_->SetData(nullptr, 0);
  EXPECT_FALSE(ctrl_->Renderer()->IsRunning());
  for (int i = 0; i < 20; ++i) {
    PumpEvents();
    wxMilliSleep(2);
  }
  EXPECT_FALSE(ctrl_->PictureIsCurrent());
  const wxImage painted = PaintedImage(ctrl_);
  EXPECT_EQ(cxtest::CountColour(painted, wxColour(255, 0, 0)), 0);
  EXPECT_EQ(cxtest::CountColour(painted, wxColour(0, 0, 255)), 0);
  EXPECT_EQ(DifferingPixels(painted, DrawnAsPainted(*ctrl_, wxSize(500, 160))), 0);
  // New counts start the thread again.
  ctrl_->SetData(ramp.data(), 16);
  EXPECT_TRUE(ctrl_->Renderer()->IsRunning());
  EXPECT_TRUE(cxtest::PumpUntil([&] { return ctrl_->PictureIsCurrent(); }));
}

TEST_F(HistogramCtrlTest, AControlOffScreenHandsNothingOverAndShowsItsNewestCountsAgain) {
  const std::vector<uint32_t> ramp = ColourBlock(12);
  const wxSize size(400, 150);
  ctrl_->SetSize(0, 0, size.x, size.y);
  ctrl_->Hide();
  PumpEvents();
  ctrl_->SetData(ramp.data(), 12);
  EXPECT_FALSE(ctrl_->Renderer()->IsRunning());
  EXPECT_EQ(ctrl_->Renderer()->PicturesFinished(), 0u);
  ctrl_->Show();
  PumpEvents();
  ASSERT_TRUE(cxtest::PumpUntil([&] { return ctrl_->PictureIsCurrent(); }));
  // Counts that come while hidden: shown again, the control must not copy
  // the picture of the earlier counts (same size, same scale).
  std::vector<uint32_t> later = ramp;
  std::reverse(later.begin(), later.begin() + 4096);
  ctrl_->Hide();
  PumpEvents();
  ctrl_->SetData(later.data(), 12);
  ctrl_->Show();
  EXPECT_EQ(DifferingPixels(PaintedImage(ctrl_), DrawnAsPainted(*ctrl_, size)), 0);
  ASSERT_TRUE(cxtest::PumpUntil([&] { return ctrl_->PictureIsCurrent(); }));
  EXPECT_EQ(DifferingPixels(PaintedImage(ctrl_), DrawnAsPainted(*ctrl_, size)), 0);
}

// The renderer on its own: scenes coalesce while the window does not take
// pictures, one message at a time is on its way, the newest scene wins, and
// the thread ends with its owner.
TEST(HistogramCurveRendererTest, NewestSceneWinsAndOneMessageWaits) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "renderer");
  int messages = 0;
  BindWindowMessage(frame, WM_HISTOGRAM_PICTURE, [&](uintptr_t, intptr_t) {
    ++messages;
    return 0;
  });
  {
    HistogramCurveRenderer renderer(GetWindowHandle(frame), WM_HISTOGRAM_PICTURE);
    EXPECT_FALSE(renderer.IsRunning());
    auto background = std::make_shared<HistogramPixels>();
    background->width = 300;
    background->height = 100;
    background->words.assign(300 * 100, 0x00c0c0c0u);
    for (uint64_t serial = 1; serial <= 40; ++serial) {
      HistogramScene scene;
      scene.view.width = 300;
      scene.view.height = 100;
      scene.view.bottom = 90;
      scene.view.colours[0] = 0xff0000;
      scene.view.linear = true;
      scene.view.background = background;
      // A level line half way up after a first bin twice as high.
      scene.channels[0].assign(16384, static_cast<uint32_t>(serial * 100));
      scene.channels[0][0] = static_cast<uint32_t>(serial * 200);
      scene.serial = serial;
      renderer.Submit(std::move(scene));
    }
    // Every scene is either drawn or replaced by a later one.
    ASSERT_TRUE(cxtest::PumpUntil([&] {
      return renderer.PicturesFinished() + renderer.ScenesReplaced() == 40u && messages >= 1;
    }));
    EXPECT_GT(renderer.ScenesReplaced(), 0u);
    for (int i = 0; i < 10; ++i) PumpEvents();
    EXPECT_EQ(messages, 1) << "no second message before the first picture was taken";
    std::optional<HistogramPicture> picture = renderer.Take();
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(picture->serial, 40u);
    EXPECT_FALSE(renderer.Take().has_value());
    // The curve is red along row 90 - 45 - 1; the rest is the background
    // handed over.
    ASSERT_EQ(picture->pixels.words.size(), 300u * 100u);
    EXPECT_EQ(picture->pixels.words[44 * 300 + 150] & 0xffffffu, 0xff0000u);
    EXPECT_EQ(picture->pixels.words[5 * 300 + 150] & 0xffffffu, 0xc0c0c0u);
    EXPECT_EQ(picture->pixels.words[95 * 300 + 150] & 0xffffffu, 0xc0c0c0u);
    int red = 0;
    for (uint32_t w : picture->pixels.words) red += (w & 0xffffffu) == 0xff0000u;
    EXPECT_GT(red, 250);
    renderer.Stop();
    EXPECT_FALSE(renderer.IsRunning());
  }
  frame->Destroy();
  PumpEvents();
}

TEST(HistogramCurveRendererTest, AControlClosedWhileDrawingLeavesNothingBehind) {
  // Close the control again and again while its thread is drawing 16-bit
  // counts; the pictures' messages to a gone window are dropped.
  std::vector<uint32_t> block(3 * 65536);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint32_t>((i * 2654435761u) >> 12);
  for (int round = 0; round < 6; ++round) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "closing", wxDefaultPosition, wxSize(900, 300));
    auto* ctrl = new CHistogramCtrl(frame);
    ctrl->SetSize(0, 0, 880, 260);
    frame->Show();
    PumpEvents();
    for (int f = 0; f < 3; ++f) ctrl->SetData(block.data(), 16);
    EXPECT_TRUE(ctrl->Renderer()->IsRunning());
    if (round % 2) wxMilliSleep(round);
    frame->Destroy();
    PumpEvents();
  }
  PumpEvents();
}

TEST_F(HistogramCtrlTest, PaintsOnScreen) {
  const std::vector<uint32_t> colour = ColourBlock(12);
  ctrl_->SetSize(0, 0, 500, 200);
  ctrl_->SetData(colour.data(), 12);
  ctrl_->Update();
  PumpEvents();
  EXPECT_FALSE(cxtest::SaveScreenshot(ctrl_, "histogram_ctrl_12bit").empty());
}

}  // namespace
