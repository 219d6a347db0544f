// The levels histogram: dragging its handles with the mouse rewrites the
// owner's level range (swapped, widened, also all three colours at once),
// only the handles of the camera's mode move, and what it draws with and
// without a histogram.
#include "app/analysis/ui/histogram_graph.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include <array>
#include <vector>

#include "support/gui_support.h"
#include "tests/app/camera/ui/drawn_pixels.h"

namespace {

using cxtest::PumpEvents;

class FakeOwner : public IHistogramGraph {
 public:
  bool GetLevelRange(uint16_t low[4], uint16_t high[4]) override {
    if (!readable) return false;
    for (int i = 0; i < 4; ++i) low[i] = lows[i], high[i] = highs[i];
    return true;
  }
  bool SetLevelRange(const uint16_t low[4], const uint16_t high[4]) override {
    ++writes;
    for (int i = 0; i < 4; ++i) lows[i] = low[i], highs[i] = high[i];
    return true;
  }
  std::array<uint16_t, 4> lows{0, 0, 0, 0};
  std::array<uint16_t, 4> highs{255, 255, 255, 255};
  bool readable = true;
  int writes = 0;
};

// 510 pixels wide: level L lies at x = 2 L and x = 2 L drops level L.
constexpr int kWidth = 510;
constexpr int kHeight = 200;

class HistogramGraphTest : public ::testing::Test {
 protected:
  void SetUp() override {
    frame_ = new wxFrame(nullptr, wxID_ANY, "graph", wxDefaultPosition, wxSize(700, 400));
    // A frame stretches its only child: the graph sits on a panel.
    auto* panel = new wxPanel(frame_);
    graph_ = new CHistogramGraph(panel, 1060, &owner_);
    graph_->SetSize(0, 0, kWidth, kHeight);
    graph_->enabled = true;
    frame_->Show();
    PumpEvents();
  }
  void TearDown() override {
    frame_->Destroy();
    PumpEvents();
  }

  void Mouse(wxEventType type, int x, int y = 50) {
    wxMouseEvent event(type);
    event.SetPosition(wxPoint(x, y));
    event.SetEventObject(graph_);
    graph_->GetEventHandler()->ProcessEvent(event);
  }
  // Presses on level `from`, moves and lets go at level `to`.
  void Drag(int from, int to) {
    Mouse(wxEVT_LEFT_DOWN, 2 * from);
    Mouse(wxEVT_MOTION, 2 * to);
    Mouse(wxEVT_LEFT_UP, 2 * to);
  }

  int CountPixels(const wxColour& colour) {
    return cxtest::CountColour(cxtest::DrawToImage(*graph_, wxSize(kWidth, kHeight)), colour);
  }

  wxFrame* frame_ = nullptr;
  CHistogramGraph* graph_ = nullptr;
  FakeOwner owner_;
};

TEST_F(HistogramGraphTest, DroppingAHandleOfOneChannelKeepsTheRangeInOrder) {
  struct Case {
    const char* what;
    int from, to;
    uint16_t low, high;
  } cases[] = {
      {"low moved inside the range", 50, 70, 70, 100},
      {"low dragged past the high swaps", 50, 150, 100, 150},
      {"low dropped on the high widens", 50, 100, 99, 101},
      {"high dragged below the low swaps", 100, 20, 20, 50},
      {"high dropped on the low widens", 100, 50, 49, 51},
      {"low to the left edge", 50, 0, 0, 100},
      {"high to the right edge", 100, 255, 50, 255},
  };
  graph_->channel = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    owner_.lows = {0, 0, 50, 0};
    owner_.highs = {255, 255, 100, 255};
    Drag(c.from, c.to);
    EXPECT_EQ(owner_.lows[2], c.low);
    EXPECT_EQ(owner_.highs[2], c.high);
    // The other channels stay as they were.
    EXPECT_EQ(owner_.lows[0], 0);
    EXPECT_EQ(owner_.highs[3], 255);
    EXPECT_FALSE(graph_->IsDragging());
  }
}

TEST_F(HistogramGraphTest, AllColoursMoveTogetherAndEachStaysInOrder) {
  graph_->channel = CHistogramGraph::kAllColours;
  owner_.lows = {10, 20, 30, 0};
  owner_.highs = {40, 50, 60, 255};
  // The low handle sits at the smallest colour low; inside every range the
  // three lows simply move.
  Drag(10, 35);
  EXPECT_EQ(owner_.lows, (std::array<uint16_t, 4>{35, 35, 35, 0}));
  EXPECT_EQ(owner_.highs, (std::array<uint16_t, 4>{40, 50, 60, 255}));
  // Dropped past every high: each channel swaps instead of crossing (a
  // crossed range makes the camera fall back to 0..255).
  owner_.lows = {10, 20, 30, 0};
  Drag(10, 200);
  EXPECT_EQ(owner_.lows, (std::array<uint16_t, 4>{40, 50, 60, 0}));
  EXPECT_EQ(owner_.highs, (std::array<uint16_t, 4>{200, 200, 200, 255}));
  // The high handle sits at the largest colour high; below every low each
  // channel swaps, and one dropped on its low widens.
  owner_.lows = {10, 20, 5, 0};
  owner_.highs = {40, 50, 60, 255};
  Drag(60, 5);
  EXPECT_EQ(owner_.lows, (std::array<uint16_t, 4>{5, 5, 4, 0}));
  EXPECT_EQ(owner_.highs, (std::array<uint16_t, 4>{10, 20, 6, 255}));
}

TEST_F(HistogramGraphTest, OnlyTheHandlesOfTheCamerasModeMove) {
  struct Case {
    bool grey;
    int channel;
    bool moves;
  } cases[] = {
      {true, 3, true},
      {true, 2, false},
      {false, 3, false},
      {false, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "grey " << c.grey << " channel " << c.channel);
    graph_->grey = c.grey;
    graph_->channel = c.channel;
    owner_.lows = {50, 50, 50, 50};
    owner_.highs = {100, 100, 100, 100};
    const int writes = owner_.writes;
    EXPECT_EQ(graph_->HitTest(wxPoint(100, 50)), CHistogramGraph::kLowHandle);
    Drag(50, 70);
    EXPECT_EQ(owner_.writes > writes, c.moves);
    EXPECT_EQ(owner_.lows[c.channel], c.moves ? 70 : 50);
  }
}

TEST_F(HistogramGraphTest, NoHandleWithoutARangeOrWhenDisabled) {
  graph_->channel = 1;
  owner_.lows = {0, 50, 0, 0};
  owner_.highs = {255, 100, 255, 255};
  EXPECT_EQ(graph_->HitTest(wxPoint(200, 50)), CHistogramGraph::kHighHandle);
  EXPECT_EQ(graph_->HitTest(wxPoint(203, 50)), CHistogramGraph::kNoHandle);
  // The lowest 20 rows are not part of a handle.
  EXPECT_EQ(graph_->HitTest(wxPoint(200, kHeight - 19)), CHistogramGraph::kNoHandle);
  owner_.readable = false;
  EXPECT_EQ(graph_->HitTest(wxPoint(200, 50)), CHistogramGraph::kNoHandle);
  owner_.readable = true;
  graph_->enabled = false;
  EXPECT_EQ(graph_->HitTest(wxPoint(200, 50)), CHistogramGraph::kNoHandle);
  Drag(100, 30);
  EXPECT_EQ(owner_.writes, 0);
}

TEST_F(HistogramGraphTest, HandlesShowOnlyOverACurve) {
  const wxColour magenta(255, 0, 255), red(255, 0, 0);
  graph_->channel = 2;
  owner_.lows = {0, 0, 50, 0};
  owner_.highs = {255, 255, 100, 255};
  // All zero: no curve, no handles.
  EXPECT_EQ(CountPixels(red), 0);
  EXPECT_EQ(CountPixels(magenta), 0);
  HistogramSet set{};
  for (int i = 0; i < 256; ++i) set.tables[1][i] = static_cast<float>(i % 17) / 1000.0f;  // red
  graph_->SetHistogram(set);
  for (bool linear : {true, false}) {
    SCOPED_TRACE(linear);
    graph_->linear = linear;
    EXPECT_GT(CountPixels(red), 0);
    EXPECT_GE(CountPixels(magenta), 2 * (kHeight - 2));
  }
  // The green channel's table is empty: nothing to show there.
  graph_->channel = 1;
  EXPECT_EQ(CountPixels(magenta), 0);
  // Disabled: background and axis only.
  graph_->channel = 2;
  graph_->enabled = false;
  EXPECT_EQ(CountPixels(red), 0);
  EXPECT_EQ(CountPixels(magenta), 0);
}

}  // namespace
