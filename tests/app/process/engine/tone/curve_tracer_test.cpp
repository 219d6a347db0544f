#include "app/process/engine/curve_tracer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

std::vector<CurvePoint> Trace(std::vector<CurvePoint> points) {
  if (!TraceCurve(points.data(), int(points.size()))) return {};
  const TraceBuffer& b = CurveTraceBuffer();
  return std::vector<CurvePoint>(b.points, b.points + b.count);
}

bool EightConnected(const std::vector<CurvePoint>& chain) {
  for (size_t i = 1; i < chain.size(); ++i) {
    const int dx = std::abs(chain[i].x - chain[i - 1].x), dy = std::abs(chain[i].y - chain[i - 1].y);
    if (dx > 1 || dy > 1 || (dx == 0 && dy == 0)) return false;
  }
  return true;
}

TEST(CurveTracer, TwoPointsGiveTheStraightLine) {
  const auto chain = Trace({{0, 255}, {255, 0}});
  ASSERT_EQ(chain.size(), 256u);
  for (int x = 0; x < 256; ++x) {
    EXPECT_EQ(chain[size_t(x)].x, x);
    EXPECT_EQ(chain[size_t(x)].y, 255 - x);
  }
  // A steep line steps along y.
  const auto steep = Trace({{0, 0}, {3, 10}});
  EXPECT_EQ(steep.size(), 11u);
  EXPECT_TRUE(EightConnected(steep));
  EXPECT_EQ(steep.back().x, 3);
  EXPECT_EQ(steep.back().y, 10);
}

// Three points make one parabola (uniform parameter), which dips below the
// square of its points: the chain is the one the tone tables are built from.
TEST(CurveTracer, ParabolaThroughThreePoints) {
  const auto chain = Trace({{0, 255}, {128, 55}, {255, 0}});
  ASSERT_EQ(chain.size(), 328u);
  const std::vector<std::pair<int, int>> start = {{0, 255}, {0, 254}, {1, 253}, {1, 252}};
  for (size_t i = 0; i < start.size(); ++i) {
    EXPECT_EQ(chain[i].x, start[i].first) << i;
    EXPECT_EQ(chain[i].y, start[i].second) << i;
  }
  EXPECT_EQ(chain.back().x, 255);
  EXPECT_EQ(chain.back().y, 0);
  EXPECT_TRUE(EightConnected(chain));
  // The lowest level is -1, held up to x = 250 before the curve climbs back.
  int lowest = 0;
  std::vector<int> belowZero;
  for (const auto& p : chain) {
    lowest = std::min(lowest, p.y);
    if (p.y < 0) belowZero.push_back(p.x);
  }
  EXPECT_EQ(lowest, -1);
  for (int x = 246; x <= 250; ++x) EXPECT_NE(std::find(belowZero.begin(), belowZero.end(), x), belowZero.end()) << x;
  EXPECT_EQ(belowZero.back(), 250);
}

TEST(CurveTracer, RepeatedPointsAreDroppedFirst) {
  const auto line = Trace({{0, 0}, {10, 5}});
  const auto withRepeat = Trace({{0, 0}, {0, 0}, {10, 5}, {10, 5}});
  ASSERT_EQ(line.size(), withRepeat.size());
  for (size_t i = 0; i < line.size(); ++i) {
    EXPECT_EQ(line[i].x, withRepeat[i].x);
    EXPECT_EQ(line[i].y, withRepeat[i].y);
  }
  const auto single = Trace({{7, 9}, {7, 9}});
  ASSERT_EQ(single.size(), 1u);
  EXPECT_EQ(single[0].x, 7);
  EXPECT_EQ(single[0].y, 9);
}

// The editor's worst case: many points, 9 levels apart, swinging between the
// top and the bottom. The chain stays connected and ends on the last point.
TEST(CurveTracer, ManyPointsStayConnected) {
  std::vector<CurvePoint> zigzag;
  for (int i = 0; i * 9 <= 255 && zigzag.size() < 52; ++i) zigzag.push_back({i * 9, (i & 1) ? 0 : 255});
  const auto chain = Trace(zigzag);
  ASSERT_FALSE(chain.empty());
  EXPECT_TRUE(EightConnected(chain));
  EXPECT_EQ(chain.front().x, 0);
  EXPECT_EQ(chain.back().x, zigzag.back().x);
  EXPECT_EQ(chain.back().y, zigzag.back().y);
}

TEST(CurveTracer, RefusesWhatItCannotTrace) {
  std::vector<CurvePoint> tooMany(kTraceMaxPoints + 1);
  for (size_t i = 0; i < tooMany.size(); ++i) tooMany[i] = {int(i) * 4, int(i)};
  ASSERT_TRUE(TraceCurve(tooMany.data(), kTraceMaxPoints));  // 64 is fine
  EXPECT_GT(CurveTraceBuffer().count, 0);
  EXPECT_EQ(TraceCurve(tooMany.data(), kTraceMaxPoints + 1), 0);
  EXPECT_EQ(CurveTraceBuffer().count, 0);
  EXPECT_EQ(TraceCurve(tooMany.data(), 0), 0);
  EXPECT_EQ(TraceCurve(nullptr, 3), 0);
  EXPECT_EQ(CurveTraceBuffer().count, 0);
  // A line longer than the buffer fills it: refused, not overrun.
  const CurvePoint far[2] = {{0, 0}, {kTraceBufferPoints + 10, 0}};
  EXPECT_EQ(TraceCurve(far, 2), 0);
  EXPECT_EQ(CurveTraceBuffer().count, 0);
}

}  // namespace
