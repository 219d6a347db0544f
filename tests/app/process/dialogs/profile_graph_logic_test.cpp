#include "app/process/dialogs/profile_graph_logic.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace {

std::vector<uint32_t> Line(int n) {
  std::vector<uint32_t> s(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) s[size_t(i)] = uint32_t(i % 256) | uint32_t((i * 3) % 256) << 8;
  return s;
}

TEST(ProfileGraph, TickStepsZoomAndTheWorkedValues) {
  EXPECT_EQ(ProfileTickStep(500, 250, 96), 5);
  EXPECT_EQ(ProfileTickStep(500, 1, 96), 1);
  EXPECT_EQ(ProfileTickStep(10, 1000, 96), 500);
  ProfileGraphModel g;
  g.SetClientSize(600, 300);
  // No data: nothing to zoom, no ticks.
  EXPECT_FALSE(g.HasData());
  EXPECT_FALSE(g.CanZoomIn(true));
  EXPECT_FALSE(g.CanZoomOut(true));
  EXPECT_EQ(g.xStep, -1);
  EXPECT_TRUE(g.SetSamples(Line(1000)));
  EXPECT_EQ(g.xEnd, 1000);
  g.ZoomIn(true);
  EXPECT_EQ(g.xStart, 125);
  EXPECT_EQ(g.xEnd, 875);
  g.ZoomOut(true);
  EXPECT_EQ(g.xStart, 32);
  EXPECT_EQ(g.xEnd, 968);
  g.ZoomIn(false);
  EXPECT_EQ(g.yStart, 31);
  EXPECT_EQ(g.yEnd, 223);
  g.ZoomOut(false);
  EXPECT_EQ(g.yStart, 0);
  EXPECT_EQ(g.yEnd, 254);
  // The same count keeps the zoom; another resets the x view only.
  g.ZoomIn(true);
  const int xs = g.xStart, xe = g.xEnd;
  EXPECT_FALSE(g.SetSamples(Line(1000)));
  EXPECT_EQ(g.xStart, xs);
  EXPECT_EQ(g.xEnd, xe);
  EXPECT_TRUE(g.SetSamples(Line(300)));
  EXPECT_EQ(g.xStart, 0);
  EXPECT_EQ(g.xEnd, 300);
  EXPECT_EQ(g.yEnd, 254);
  g.BestFit();
  EXPECT_EQ(g.yEnd, 255);
  EXPECT_FALSE(g.CanZoomOut(true));
  EXPECT_TRUE(g.CanZoomIn(true));
}

TEST(ProfileGraph, LongLinesKeepEverySampleAndPlotInside) {
  // Longer than 16384 samples and than 32767: every one is kept and the
  // last one lands on the plot's right edge.
  ProfileGraphModel g;
  g.SetClientSize(800, 400);
  const int n = 70000;
  ASSERT_TRUE(g.SetSamples(Line(n)));
  EXPECT_EQ(g.Count(), n);
  EXPECT_EQ(g.Samples().size(), size_t(n));
  EXPECT_EQ(g.Channel(0)[size_t(n - 1)], uint8_t((n - 1) % 256));
  EXPECT_EQ(g.XOf(n), g.Plot().right);
  EXPECT_EQ(g.XOf(0), g.Plot().left);
  EXPECT_EQ(g.YOf(0), g.Plot().bottom);
  EXPECT_EQ(g.YOf(255), g.Plot().top);
  EXPECT_GT(g.xStep, 0);
  // Zooming in on such a line narrows the view symmetrically.
  g.ZoomIn(true);
  EXPECT_EQ(g.xStart, 8750);
  EXPECT_EQ(g.xEnd, 61250);
}

TEST(ProfileGraph, PanAndWheel) {
  ProfileGraphModel g;
  g.SetClientSize(600, 300);
  g.SetSamples(Line(1000));
  g.ZoomIn(true);  // [125, 875)
  const RECT p = g.Plot();
  const int w = p.right - p.left;
  ASSERT_TRUE(g.BeginDrag({p.left + 100, p.top + 10}));
  // Dragging right shows lower indices, by the same share of the view.
  g.DragTo({p.left + 100 + w / 10, p.top + 10});
  EXPECT_EQ(g.xEnd - g.xStart, 750);
  EXPECT_LT(g.xStart, 125);
  // Far beyond the plot: held at its edge, never past index 0.
  g.DragTo({p.right + 5000, p.top + 10});
  EXPECT_EQ(g.xStart, 0);
  EXPECT_EQ(g.xEnd, 750);
  g.EndDrag({p.right + 5000, p.top + 10});
  EXPECT_FALSE(g.Dragging());
  // Outside the plot no drag starts.
  EXPECT_FALSE(g.BeginDrag({0, 0}));
  // The wheel moves the value view by a tenth.
  g.ZoomIn(false);  // [31, 223]
  g.Wheel(120);
  EXPECT_EQ(g.yStart, 12);
  EXPECT_EQ(g.yEnd, 204);
  g.Wheel(-120);
  EXPECT_EQ(g.yEnd, 223);
  EXPECT_EQ(g.yStart, 31);
}

TEST(ProfileGraph, CursorTellsArrowHoverAndDrag) {
  ProfileGraphModel g;
  g.SetClientSize(600, 300);
  g.SetSamples(Line(1000));
  const RECT p = g.Plot();
  using C = ProfileGraphModel::Cursor;
  struct Case {
    POINT at;
    C idle, dragging;
  } cases[] = {
      {{p.left, p.top}, C::kHover, C::kDrag},            // corners count as inside
      {{p.right, p.bottom}, C::kHover, C::kDrag},
      {{(p.left + p.right) / 2, (p.top + p.bottom) / 2}, C::kHover, C::kDrag},
      {{p.left - 1, p.top + 5}, C::kArrow, C::kArrow},   // the label margin
      {{p.left + 5, p.bottom + 1}, C::kArrow, C::kArrow},
      {{p.right + 1, p.top}, C::kArrow, C::kArrow},
      {{0, 0}, C::kArrow, C::kArrow},
  };
  for (const Case& c : cases) EXPECT_EQ(g.CursorAt(c.at), c.idle) << c.at.x << "," << c.at.y;
  ASSERT_TRUE(g.BeginDrag({p.left + 10, p.top + 10}));
  for (const Case& c : cases) EXPECT_EQ(g.CursorAt(c.at), c.dragging) << c.at.x << "," << c.at.y;
  g.EndDrag({p.left + 10, p.top + 10});
  EXPECT_EQ(g.CursorAt({p.left + 10, p.top + 10}), C::kHover);
}

TEST(ProfileGraph, BrightnessAndExport) {
  EXPECT_EQ(ProfileBrightness(0x00332211), 30);
  ProfileGraphModel g;
  g.SetSamples({0x00332211});
  EXPECT_EQ(g.Samples()[0], 0x00332211u);
  EXPECT_EQ(g.Channel(3)[0], 30);
  const std::vector<uint32_t> three = {0x000000FF, 0x0000FF00, 0x00FF0000};
  const bool all[4] = {true, true, true, true};
  EXPECT_EQ(ProfileExportText(three, all), "255\t0\t0\t76\r\n0\t255\t0\t149\r\n0\t0\t255\t29\r\n");
  const bool brightness[4] = {false, false, false, true};
  EXPECT_EQ(ProfileExportText(three, brightness), "76\r\n149\r\n29\r\n");
  const bool none[4] = {false, false, false, false};
  EXPECT_EQ(ProfileExportText(three, none), "\r\n\r\n\r\n");
}

}  // namespace

namespace {

// The plain pixel walk, stepped from the start: what the listed points must
// equal wherever the picture cuts the line.
std::vector<POINT> SteppedWalk(POINT a, POINT b, SIZE bounds) {
  std::vector<POINT> out;
  const int64_t dx = std::llabs(int64_t(b.x) - a.x), dy = std::llabs(int64_t(b.y) - a.y);
  const int sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
  int64_t error = dx - dy, x = a.x, y = a.y;
  for (int64_t i = 0; i < std::max(dx, dy); ++i) {
    if (x >= 0 && y >= 0 && x < bounds.cx && y < bounds.cy) out.push_back(POINT{int32_t(x), int32_t(y)});
    const int64_t e2 = 2 * error;
    if (e2 > -dy) error -= dy, x += sx;
    if (e2 < dx) error += dx, y += sy;
  }
  return out;
}

bool SamePoints(const std::vector<POINT>& a, const std::vector<POINT>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].x != b[i].x || a[i].y != b[i].y) return false;
  return true;
}

TEST(ProfileSampling, LinePointsAreThoseOfThePixelWalkThatLieOnThePicture) {
  const SIZE big{1000, 1000};
  // A horizontal line (0, 5)-(10, 5) gives x 0..9.
  std::vector<POINT> pts = LineDdaPoints({0, 5}, {10, 5}, big);
  ASSERT_EQ(pts.size(), 10u);
  EXPECT_EQ(pts.front().x, 0);
  EXPECT_EQ(pts.back().x, 9);
  EXPECT_TRUE(LineDdaPoints({3, 3}, {3, 3}, big).empty());
  EXPECT_EQ(LineDdaPoints({10, 0}, {6, 8}, big).size(), 8u);
  EXPECT_EQ(LineDdaPoints({0, 0}, {7, 7}, big).back().y, 6);
  // Every direction and slope, the ends inside, outside and across the
  // picture's edges: the same points as the stepped walk, in its order.
  const SIZE picture{23, 17};
  uint32_t seed = 12345;
  auto next = [&seed] { return int32_t((seed = seed * 1103515245u + 12345u) >> 16) % 61 - 20; };
  for (int i = 0; i < 4000; ++i) {
    const POINT a{next(), next()}, b{next(), next()};
    ASSERT_TRUE(SamePoints(LineDdaPoints(a, b, picture), SteppedWalk(a, b, picture)))
        << "(" << a.x << ", " << a.y << ") - (" << b.x << ", " << b.y << ")";
  }
}

TEST(ProfileSampling, LineWithFarEndPointsListsOnlyItsPointsOnThePicture) {
  // End points at the ends of the 32-bit range (a damaged or crafted layer
  // file): the list holds at most the picture's width or height, and the
  // points are those of the walk (checked here where it can be stepped: the
  // diagonal through the picture and a horizontal line across it).
  const SIZE picture{2592, 1944};
  const POINT far0{INT32_MIN, INT32_MIN}, far1{INT32_MAX, INT32_MAX};
  const std::vector<POINT> diagonal = LineDdaPoints(far0, far1, picture);
  ASSERT_EQ(diagonal.size(), 1944u);
  for (size_t i = 0; i < diagonal.size(); ++i) {
    ASSERT_EQ(diagonal[i].x, int32_t(i));
    ASSERT_EQ(diagonal[i].y, int32_t(i));
  }
  const std::vector<POINT> across = LineDdaPoints({INT32_MAX, 700}, {INT32_MIN, 700}, picture);
  ASSERT_EQ(across.size(), 2592u);
  EXPECT_EQ(across.front().x, 2591);
  EXPECT_EQ(across.back().x, 0);
  // Steep and shallow lines from far away that cross the picture.
  for (const auto& [a, b] : std::vector<std::pair<POINT, POINT>>{
           {{-3000000, -1000000}, {3000000, 1000000}},
           {{1000, -2000000000}, {1001, 2000000000}},
           {{INT32_MAX, 10}, {INT32_MIN, 1900}}}) {
    const std::vector<POINT> pts = LineDdaPoints(a, b, picture);
    EXPECT_LE(pts.size(), 2592u);
    for (const POINT& p : pts) ASSERT_TRUE(p.x >= 0 && p.y >= 0 && p.x < 2592 && p.y < 1944);
  }
  EXPECT_TRUE(LineDdaPoints(far0, {INT32_MIN, INT32_MAX}, picture).empty());  // passes beside it
  EXPECT_TRUE(LineDdaPoints({0, 0}, {5, 5}, SIZE{0, 0}).empty());
}

TEST(ProfileSampling, LinePointsAndColoursInsideThePicture) {
  const SIZE big{1000, 1000};
  std::vector<POINT> pts = LineDdaPoints({0, 5}, {10, 5}, big);
  // 24-bit: red = x, green = y (y from the top), blue 9.
  PackedDib* d = CreateDib(20, 10, 24);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x) {
      uint8_t* p = DibBits(d) + (9 - y) * DibStride(20, 24) + x * 3;
      p[0] = 9;
      p[1] = uint8_t(y);
      p[2] = uint8_t(x);
    }
  std::vector<uint32_t> out;
  EXPECT_EQ(SampleLineColours(d, pts, &out), 10u);
  EXPECT_EQ(out[3], 0x00090503u);
  // Points outside the picture are left out.
  out.clear();
  EXPECT_EQ(SampleLineColours(d, LineDdaPoints({15, 2}, {25, 2}, big), &out), 5u);
  std::free(d);
  // Indexed: the table's colour.
  PackedDib* g = CreateDib(4, 4, 8);
  auto* table = reinterpret_cast<RGBQUAD*>(reinterpret_cast<uint8_t*>(g) + g->biSize);
  table[7] = RGBQUAD{30, 20, 10, 0};
  std::memset(DibBits(g), 7, DibStride(4, 8) * 4);
  out.clear();
  EXPECT_EQ(SampleLineColours(g, {{1, 1}}, &out), 1u);
  EXPECT_EQ(out[0], 0x001E140Au);
  std::free(g);
  EXPECT_EQ(SampleLineColours(nullptr, pts, &out), 0u);
}

}  // namespace
