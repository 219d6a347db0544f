// The live histogram's drawing control: the counts it takes from a block,
// the axis marks by depth, the curve points on both scales, and what a
// painted control shows at different widths.
#include "app/camera/ui/histogram_ctrl.h"

#include <gtest/gtest.h>
#include <wx/frame.h>

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <vector>

#include "app/process/ui/screen_metrics.h"
#include "app/shell/ui/theme.h"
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

TEST_F(HistogramCtrlTest, PaintsOnScreen) {
  const std::vector<uint32_t> colour = ColourBlock(12);
  ctrl_->SetSize(0, 0, 500, 200);
  ctrl_->SetData(colour.data(), 12);
  ctrl_->Update();
  PumpEvents();
  EXPECT_FALSE(cxtest::SaveScreenshot(ctrl_, "histogram_ctrl_12bit").empty());
}

}  // namespace
