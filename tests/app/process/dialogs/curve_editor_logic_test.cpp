/*
 * Plays mouse presses, moves and releases on the curve editor and checks the points and lookup
 * tables they leave in the parameter block. The fixture owns that block and the editor works on it
 * through a pointer, so tests can change it directly between calls. Positions are written as
 * levels and output values and converted to editor pixels by two helpers. A gesture runs from
 * Press through Move to Release, whose result says whether the curve changed.
 */
#include "app/process/dialogs/curve_editor_logic.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

// Found by argument lookup, so it stands beside CurvePoint.
inline bool operator==(const CurvePoint& a, const CurvePoint& b) { return a.x == b.x && a.y == b.y; }

namespace {

// Editor pixel of a level and an output value.
int Px(int level) { return level + 2; }
// Pixel rows count downwards, so value 255 lies on row 0 and value 200 on row 55.
int Py(int value) { return 255 - value; }

class CurveEditorTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(InitCurveParams(params_), 1); }
  void TearDown() override { ReleaseCurvePoints(params_); }
  // Replaces a channel's points without rebuilding its tables. The array comes from malloc because
  // the next call releases it with std::free; the count must be updated with it.
  void SetPoints(int channel, std::vector<CurvePoint> points) {
    std::free(params_.points[channel]);
    params_.points[channel] = static_cast<CurvePoint*>(std::malloc(points.size() * sizeof(CurvePoint)));
    for (size_t i = 0; i < points.size(); ++i) params_.points[channel][i] = points[i];
    params_.pointCount[channel] = int(points.size());
  }
  // Returns a copy, so the result stays valid when an edit reallocates the array.
  std::vector<CurvePoint> Points(int channel) const {
    return std::vector<CurvePoint>(params_.points[channel], params_.points[channel] + params_.pointCount[channel]);
  }
  CurveParams params_;
};

TEST_F(CurveEditorTest, AClickBetweenTheEndsInsertsAPointAndBuildsTheWorkedTable) {
  CurveEditor editor(&params_);
  ASSERT_EQ(editor.BuildTables(), 1);
  for (int x = 0; x < 256; ++x) ASSERT_EQ(params_.curveTables[0][x], x) << "a fresh block is the identity";
  ASSERT_TRUE(editor.Press(Px(128), Py(200)));
  EXPECT_EQ(editor.Selected(), 1);
  ASSERT_TRUE(editor.Release()) << "an inserted point is a change";
  EXPECT_EQ(editor.Selected(), -1);
  ASSERT_EQ(Points(0), (std::vector<CurvePoint>{{0, 0}, {128, 200}, {255, 255}}));
  // Sampled columns of the curve through the new point: column 128 gives exactly 200, and the
  // curve is already at 255 by column 224, ahead of its end point.
  const int columns[] = {0, 16, 32, 64, 96, 128, 160, 192, 224, 240, 255};
  const int expected[] = {1, 33, 64, 118, 164, 200, 227, 246, 255, 255, 255};
  for (int i = 0; i < 11; ++i) EXPECT_EQ(params_.curveTables[0][columns[i]], expected[i]) << columns[i];
  for (int x = 0; x < 256; ++x) EXPECT_EQ(params_.curveTables[1][x], x) << "other channels stay";
}

TEST_F(CurveEditorTest, PressesNearPointsSelectSwallowOrMoveTheEnds) {
  SetPoints(0, {{40, 30}, {200, 220}});
  CurveEditor editor(&params_);
  struct Case {
    const char* what;
    int level, value;
    bool captures;
    std::vector<CurvePoint> after;
  } cases[] = {
      {"near the level, far from the value: nothing", 42, 60, false, {{40, 30}, {200, 220}}},
      {"on a point: selects it", 43, 27, true, {{40, 30}, {200, 220}}},
      {"left of the first point: moves it", 10, 5, true, {{10, 5}, {200, 220}}},
      {"right of the last point: moves it", 250, 250, true, {{10, 5}, {250, 250}}},
  };
  // The cases share one editor and run in order, so each expected list builds on the one before:
  // the first point moved to 10, 5 is still there in the last case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(editor.Press(Px(c.level), Py(c.value)), c.captures);
    EXPECT_EQ(Points(0), c.after);
    editor.Release();
  }
  // Moving an end point only redraws: no change notice.
  EXPECT_TRUE(editor.Press(Px(5), Py(0)));
  EXPECT_FALSE(editor.Release());
}

TEST_F(CurveEditorTest, DraggingNearANeighbourDropsThePointButNeverAnEnd) {
  SetPoints(0, {{0, 0}, {100, 150}, {255, 255}});
  CurveEditor editor(&params_);
  ASSERT_TRUE(editor.Press(Px(100), Py(150)));
  // Move returns 1 when the point moved, 2 when it was dropped and 0 when nothing changed.
  EXPECT_EQ(editor.Move(Px(120), Py(160)), 1);
  EXPECT_EQ(Points(0)[1], (CurvePoint{120, 160}));
  // Held between its neighbours, then dropped within 8 levels of one.
  EXPECT_EQ(editor.Move(Px(250), Py(160)), 2);
  EXPECT_EQ(Points(0), (std::vector<CurvePoint>{{0, 0}, {255, 255}}));
  EXPECT_FALSE(editor.Release());
  // Two points: the drag stops short instead.
  ASSERT_TRUE(editor.Press(Px(255), Py(255)));
  // Level 3 is within 8 of the other end at 0, but dropping a point would leave only one, so the
  // point stays where it was.
  EXPECT_EQ(editor.Move(Px(3), Py(255)), 0);
  EXPECT_EQ(Points(0)[1], (CurvePoint{255, 255}));
  editor.Release();
}

TEST_F(CurveEditorTest, RightClickRemovesAPointWhenMoreThanTwoRemain) {
  SetPoints(0, {{0, 0}, {128, 64}, {255, 255}});
  CurveEditor editor(&params_);
  EXPECT_FALSE(editor.RightRelease(Px(60), Py(60))) << "no point there";
  // An end point may be removed too, as long as two points remain. The tables are rebuilt by this
  // call, as the checks below read them directly.
  EXPECT_TRUE(editor.RightRelease(Px(0), Py(0)));
  EXPECT_EQ(Points(0), (std::vector<CurvePoint>{{128, 64}, {255, 255}}));
  // Columns left of the new first point take its value.
  EXPECT_EQ(params_.curveTables[0][0], 64);
  EXPECT_EQ(params_.curveTables[0][100], 64);
  EXPECT_FALSE(editor.RightRelease(Px(128), Py(64))) << "the last two stay";
}

TEST_F(CurveEditorTest, FreehandStrokesWriteEveryColumnTheyCross) {
  CurveEditor editor(&params_);
  ASSERT_TRUE(editor.SetMode(1));
  EXPECT_FALSE(editor.SetMode(1));
  ASSERT_TRUE(editor.Press(Px(10), 255 - 100));
  // Columns between two mouse positions are filled in along a line: from 100 at column 10 to 120
  // at column 20, column 15 gets 110.
  EXPECT_EQ(editor.Move(Px(20), 255 - 120), 1);
  // A move within the same column overwrites just that column, so 20 ends at 130 while 15 keeps
  // 110.
  EXPECT_EQ(editor.Move(Px(20), 255 - 130), 1);
  EXPECT_TRUE(editor.Release());
  EXPECT_EQ(params_.freehandTables[0][10], 100);
  EXPECT_EQ(params_.freehandTables[0][15], 110);
  EXPECT_EQ(params_.freehandTables[0][20], 130);
  EXPECT_EQ(params_.freehandTables[0][21], 21);
  EXPECT_EQ(params_.curveTables[0][15], 15) << "the point tables stay";
  // Reset in freehand mode: both table sets back to the identity.
  ASSERT_TRUE(editor.Reset());
  EXPECT_EQ(params_.freehandTables[0][15], 15);
}

TEST_F(CurveEditorTest, GreyPicturesKeepTheMasterChannel) {
  CurveEditor editor(&params_);
  // The result tells whether the channel changed: choosing 2 again is refused, and so is 4, which
  // is past the last channel, 3.
  EXPECT_TRUE(editor.SetChannel(2));
  EXPECT_FALSE(editor.SetChannel(2));
  EXPECT_FALSE(editor.SetChannel(4));
  params_.grayImage = 1;
  params_.channel = 0;
  EXPECT_FALSE(editor.SetChannel(1));
  EXPECT_EQ(params_.channel, 0);
  // Reset puts two points back in every channel.
  SetPoints(3, {{0, 0}, {50, 80}, {100, 90}, {255, 255}});
  ASSERT_TRUE(editor.Reset());
  EXPECT_EQ(Points(3), (std::vector<CurvePoint>{{0, 0}, {255, 255}}));
}

}  // namespace
