#include "sdk/pipeline/defect_pixels.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

struct Frame {
  int w, h;
  std::vector<uint16_t> v;
  Frame(int w_, int h_) : w(w_), h(h_), v(size_t(w_) * h_) { std::iota(v.begin(), v.end(), 1); }
  uint16_t& at(int x, int y) { return v[size_t(y) * w + x]; }
};

TEST(DefectPixels, InteriorTakesFourSameColourNeighbours) {
  Frame f(8, 8);
  f.at(4, 2) = 10;
  f.at(4, 6) = 20;
  f.at(2, 4) = 30;
  f.at(6, 4) = 41;
  f.at(4, 4) = 999;
  DefectPixel d{4, 4, 1};
  RepairRawDefects(1, &d, 8, 8, f.v.data(), nullptr);
  EXPECT_EQ(f.at(4, 4), 25);
}

TEST(DefectPixels, BorderRulesCopyTwoAway) {
  struct Case { int x, y, fromX, fromY; } cases[] = {
      {0, 5, 2, 5},   // left edge: two to the right
      {9, 5, 7, 5},   // right edge: two to the left
      {1, 0, 3, 0},   // x <= 1 wins over the row rule
      {5, 1, 5, 3},   // top rows: two below
      {5, 8, 5, 6},   // bottom rows: two above
  };
  for (const auto& c : cases) {
    Frame f(10, 10);
    const uint16_t expect = f.at(c.fromX, c.fromY);
    DefectPixel d{c.x, c.y, 0};
    RepairRawDefects(1, &d, 10, 10, f.v.data(), nullptr);
    EXPECT_EQ(f.at(c.x, c.y), expect) << c.x << "," << c.y;
  }
}

TEST(DefectPixels, LaterRecordsSeeEarlierRepairs) {
  Frame f(10, 10);
  f.at(2, 5) = 999;
  DefectPixel d[2] = {{2, 5, 0}, {0, 5, 0}};
  // (2,5) is away from every edge, so it takes the average although not
  // marked usable; then (0,5) copies the repaired (2,5), not the 999.
  RepairRawDefects(2, d, 10, 10, f.v.data(), nullptr);
  EXPECT_NE(f.at(2, 5), 999);
  EXPECT_EQ(f.at(0, 5), f.at(2, 5));
}

TEST(DefectPixels, RegionRepairsOnlyInsideInRegionCoordinates) {
  // Region columns 4..9, rows 2..7 of the frame: the buffer is 6 x 6.
  RegionRect region{4, 2, 10, 8};
  Frame f(6, 6);
  f.at(3, 2) = 500;
  const std::vector<uint16_t> before = f.v;
  DefectPixel d[3] = {{10, 4, 1},  // x == right: outside, untouched
                      {4, 5, 1},   // region (0,3): copies (2,3)
                      {7, 4, 1}};  // region (3,2): interior flag ignored, average of neighbours
  RepairRawDefects(3, d, 100, 100, f.v.data(), &region);
  EXPECT_EQ(f.at(0, 3), f.at(2, 3));
  const int avg = (before[0 * 6 + 3] + before[4 * 6 + 3] + before[2 * 6 + 1] + before[2 * 6 + 5]) >> 2;
  EXPECT_EQ(f.at(3, 2), avg);
  // Nothing else changed.
  int changed = 0;
  for (size_t i = 0; i < f.v.size(); ++i) changed += f.v[i] != before[i];
  EXPECT_EQ(changed, 2);
}

TEST(DefectPixels, RecordsOutsideTheFrameAreSkipped) {
  Frame f(6, 6);
  const auto before = f.v;
  DefectPixel d[3] = {{-3, 2, 1}, {6, 2, 0}, {2, 600, 1}};
  RepairRawDefects(3, d, 6, 6, f.v.data(), nullptr);
  EXPECT_EQ(f.v, before);
}

TEST(DefectPixels, EightBitSamples) {
  std::vector<uint8_t> raw(36, 200);
  raw[2 * 6 + 2] = 0;
  DefectPixel d{2, 2, 1};
  RepairRawDefects(1, &d, 6, 6, raw.data(), nullptr);
  EXPECT_EQ(raw[2 * 6 + 2], 200);
}

TEST(DefectPixels, YuvRepairTouchesFirstBytesOnly) {
  const int w = 6, h = 6;
  std::vector<uint8_t> f(size_t(2) * w * h);
  for (size_t i = 0; i < f.size(); ++i) f[i] = uint8_t(i);
  auto first = [&](int x, int y) { return f[2 * (y * w + x)]; };
  const uint8_t up = first(3, 1), down = first(3, 3);
  const uint8_t u2 = first(2, 1), d2 = first(2, 3), l2 = first(1, 2), r2 = first(3, 2);
  DefectPixel d[3] = {{3, 2, 1}, {2, 4, 0}, {2, 2, 1}};
  const uint8_t secondBefore = f[2 * (2 * w + 3) + 1];
  RepairYuvDefects(3, d, w, h, f.data());
  EXPECT_EQ(first(3, 2), (up + down) >> 1);
  EXPECT_EQ(first(2, 2), (u2 + d2 + l2 + ((up + down) >> 1)) >> 2);
  (void)r2;
  EXPECT_EQ(f[2 * (2 * w + 3) + 1], secondBefore);
  EXPECT_EQ(first(2, 4), uint8_t(2 * (4 * w + 2)));  // usable 0: skipped
}

TEST(RectangleMeans, Grey) {
  std::vector<uint8_t> f(100, 100);
  EXPECT_EQ(GreyRectangleMean(10, 10, RECT{2, 2, 6, 6}, f.data()), 150);
  std::fill(f.begin(), f.end(), 200);
  EXPECT_EQ(GreyRectangleMean(10, 10, RECT{2, 2, 6, 6}, f.data()), 255);
  EXPECT_EQ(GreyRectangleMean(10, 10, RECT{5, 2, 5, 6}, f.data()), -1);
  EXPECT_EQ(GreyRectangleMean(10, 10, RECT{12, 2, 20, 6}, f.data()), -1);  // clipped away
}

TEST(RectangleMeans, GreyCountsImageRowsFromTheTop) {
  // Image row 0 is the last memory row: only it is bright.
  std::vector<uint8_t> f(100, 0);
  for (int x = 0; x < 10; ++x) f[9 * 10 + x] = 100;
  EXPECT_EQ(GreyRectangleMean(10, 10, RECT{0, 0, 9, 1}, f.data()), 150);
  EXPECT_EQ(GreyRectangleMean(10, 10, RECT{0, 8, 9, 9}, f.data()), 0);
}

TEST(RectangleMeans, Yuv) {
  std::vector<int32_t> table(256);
  for (int v = 0; v < 256; ++v) table[v] = int32_t((v - 16) * 1.164);
  std::vector<uint8_t> f(2 * 100, 128);
  for (int i = 0; i < 100; ++i) f[2 * i + 1] = 16;
  EXPECT_EQ(YuvRectangleMean(10, 10, RECT{1, 1, 8, 8}, f.data(), table.data()), 0);
  for (int i = 0; i < 100; ++i) f[2 * i + 1] = 235;
  EXPECT_EQ(YuvRectangleMean(10, 10, RECT{1, 1, 8, 8}, f.data(), table.data()), 254);
  for (int i = 0; i < 100; ++i) f[2 * i + 1] = 0;
  EXPECT_EQ(YuvRectangleMean(10, 10, RECT{1, 1, 8, 8}, f.data(), table.data()), 0);  // negative entries limit to 0
  EXPECT_EQ(YuvRectangleMean(10, 10, RECT{1, 8, 8, 8}, f.data(), table.data()), -1);
}

}  // namespace
