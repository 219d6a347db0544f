/*
 * Checks the grid-line arithmetic against exact expected numbers. Automatic grids come from
 * extent, zoom and unit. Manual grids start from a stored list of lines, which is filtered by
 * direction, turned into screen positions, edited by a drop and converted to and from bytes.
 * Stored positions are picture pixels while extents and drop coordinates are screen pixels, so the
 * zoom fraction and the offsets decide most results. Each test builds its own input, so the order
 * of tests does not matter.
 */
#include "app/view/engine/grid_lines.h"

#include <gtest/gtest.h>

namespace {

// gtest wants unique suffixes without spaces, so the index serves instead of a text such as "new
// on the edge".
const auto kByIndex = [](const auto& info) { return "case" + std::to_string(info.index); };

// Stands in for the stored record: two 32-bit fields, direction first, which is the order the byte
// test relies on. The comparison lets whole vectors be checked at once.
struct Line {
  int32_t vertical = 0;
  int32_t position = 0;
  bool operator==(const Line&) const = default;
};

TEST(GridSettings, Clamps) {
  EXPECT_EQ(ClampGridMode(-1), 0);
  EXPECT_EQ(ClampGridMode(3), 2);
  EXPECT_EQ(ClampGridMode(1), 1);
  EXPECT_EQ(ClampGridStyle(7), 3);
  EXPECT_EQ(ClampGridStyle(-4), 0);
}

TEST(AutoGrid, UncalibratedAtFullSizeEveryHundredPixels) {
  EXPECT_EQ(AutoGridOffsets(450, 1, 1, 0.0, RulerUnit{}), (std::vector<int32_t>{100, 200, 300, 400}));
  // No line on the far edge either.
  EXPECT_EQ(AutoGridOffsets(400, 1, 1, 0.0, RulerUnit{}), (std::vector<int32_t>{100, 200, 300}));
}

struct AutoCase {
  int32_t num, den, extent;
  std::vector<int32_t> offsets;
};
class AutoGridZoom : public ::testing::TestWithParam<AutoCase> {};
TEST_P(AutoGridZoom, Offsets) {
  const auto& c = GetParam();
  EXPECT_EQ(AutoGridOffsets(c.extent, c.num, c.den, 0.0, RulerUnit{}), c.offsets);
}
// The extent is in screen pixels: at 1/4 the lines fall on 125 and 250, and 375 would lie past
// 300. A zero extent, numerator or denominator yields no lines.
INSTANTIATE_TEST_SUITE_P(Table, AutoGridZoom,
                         ::testing::Values(AutoCase{1, 4, 300, {125, 250}},  // step 500 px -> 125 on screen
                                           AutoCase{4, 1, 200, {80, 160}},   // step 20 px -> 80
                                           AutoCase{1, 1, 0, {}}, AutoCase{0, 1, 500, {}}, AutoCase{1, 0, 500, {}}),
                         kByIndex);

TEST(AutoGrid, CalibratedEveryLabelledStep) {
  // 1 um per pixel: labelled every 100 um = 100 px.
  const RulerUnit um{false, 1e6, "um", ""};
  EXPECT_EQ(AutoGridOffsets(350, 1, 1, 1e6, um), (std::vector<int32_t>{100, 200, 300}));
  // Pixel unit falls back to pixel steps.
  EXPECT_EQ(AutoGridOffsets(350, 1, 1, 1e6, RulerUnit{}), (std::vector<int32_t>{100, 200, 300}));
}

TEST(ManualGrid, DrawnOffsetsSkipLinesAtTheEdge) {
  // Both directions share one list. At zoom 2 the horizontal line at 30 is drawn at 60, while the
  // one at -5 is dropped.
  const std::vector<Line> lines{{1, 0}, {1, 50}, {0, 30}, {1, 120}, {0, -5}};
  EXPECT_EQ(ManualGridOffsets(lines, true, 0, 1, 1), (std::vector<int32_t>{50, 120}));
  EXPECT_EQ(ManualGridOffsets(lines, false, 0, 2, 1), (std::vector<int32_t>{60}));
  // Live offset 50: the line at 50 lies on the offset and is not drawn.
  EXPECT_EQ(ManualGridOffsets(lines, true, 50, 1, 1), (std::vector<int32_t>{70}));
}

TEST(ManualGrid, ViewPositionsAndIndexOnlyCountLinesInsideTheImage) {
  const std::vector<Line> lines{{1, 10}, {0, 20}, {1, 300}, {1, 40}, {0, 999}};
  const GridAxisRange range{0, 200};
  EXPECT_EQ(GridLineViewPositions(lines, true, range, 5, 0, 1, 1), (std::vector<int32_t>{15, 45}));
  // The 10 is taken off after zooming: 40 x 2 + 5 - 10 = 75.
  EXPECT_EQ(GridLineViewPositions(lines, true, range, 5, 10, 2, 1), (std::vector<int32_t>{15, 75}));
  EXPECT_EQ(GridLineViewPositions(lines, false, range, 0, 0, 1, 1), (std::vector<int32_t>{20}));
  EXPECT_EQ(GridLineIndex(lines, 0, true, range), 0);
  // Converts a position among the visible lines of one direction into a list index: the second
  // vertical line inside 0 to 200 is entry 3, as entry 2 lies at 300. Negative input comes back
  // unchanged.
  EXPECT_EQ(GridLineIndex(lines, 1, true, range), 3);
  EXPECT_EQ(GridLineIndex(lines, 2, true, range), -1);
  EXPECT_EQ(GridLineIndex(lines, 0, false, range), 1);
  EXPECT_EQ(GridLineIndex(lines, -1, false, range), -1);
  EXPECT_EQ(GridLineIndex(lines, -7, false, range), -7);
}

struct DropCase {
  const char* name;
  // -1 adds a line; other values index the whole list, and the entry must match the direction.
  int32_t index;
  bool vertical;
  int32_t coord;
  std::vector<Line> after;
  bool changed;
};
class GridDrop : public ::testing::TestWithParam<DropCase> {};
TEST_P(GridDrop, Result) {
  const auto& c = GetParam();
  // A fresh list per case, because the drop edits it in place. A drop at 150 stores (150 - 100) /
  // 2 = 25.
  std::vector<Line> lines{{1, 10}, {0, 20}};
  // Image rectangle from 100 to 300 along the axis, zoom 2/1.
  EXPECT_EQ(ApplyGridDrop(lines, c.index, c.vertical, c.coord, 100, 300, 2, 1, 0), c.changed) << c.name;
  EXPECT_EQ(lines, c.after) << c.name;
}
INSTANTIATE_TEST_SUITE_P(
    Table, GridDrop,
    ::testing::Values(DropCase{"new inside", -1, true, 150, {{1, 10}, {0, 20}, {1, 25}}, true},
                      DropCase{"new on the edge", -1, true, 100, {{1, 10}, {0, 20}}, false},
                      DropCase{"new on the far edge", -1, false, 300, {{1, 10}, {0, 20}}, false},
                      DropCase{"new outside", -1, false, 50, {{1, 10}, {0, 20}}, false},
                      DropCase{"move", 1, false, 200, {{1, 10}, {0, 50}}, true},
                      DropCase{"dragged off", 0, true, 310, {{0, 20}}, true},
                      DropCase{"index past the end", 5, true, 150, {{1, 10}, {0, 20}}, false},
                      DropCase{"index of the other direction", 1, true, 150, {{1, 10}, {0, 20}}, false}),
                         kByIndex);

TEST(GridDropLive, LiveOffsetIsAddedWhenStoring) {
  std::vector<Line> lines;
  // The drop is tested against 0 to 100 before the offset is added, so 40 + 64 = 104 may be
  // stored.
  EXPECT_TRUE(ApplyGridDrop(lines, -1, false, 40, 0, 100, 1, 1, 64));
  EXPECT_EQ(lines, (std::vector<Line>{{0, 104}}));
}

TEST(GridBlob, LengthRules) {
  const uint8_t twelve[12] = {1, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_FALSE(ParseGridLineBlob<Line>(twelve, 12).has_value());
  EXPECT_FALSE(ParseGridLineBlob<Line>(twelve, 0).has_value());
  EXPECT_FALSE(ParseGridLineBlob<Line>(nullptr, 8).has_value());
  // Little-endian records of eight bytes; the last four bytes read as -2, so the sign must survive
  // both directions.
  const uint8_t sixteen[16] = {1, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF};
  const auto lines = ParseGridLineBlob<Line>(sixteen, 16);
  ASSERT_TRUE(lines.has_value());
  EXPECT_EQ(*lines, (std::vector<Line>{{1, 10}, {0, -2}}));
  const std::vector<uint8_t> back = SerializeGridLines(*lines);
  EXPECT_EQ(back, std::vector<uint8_t>(sixteen, sixteen + 16));
  EXPECT_TRUE(SerializeGridLines(std::vector<Line>{}).empty());
}

}  // namespace
