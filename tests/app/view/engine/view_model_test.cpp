/*
 * Checks the arithmetic and texts of the picture view: zoom limits and steps, placing and
 * scrolling the picture, mapping points and selections, the resampled display copy, and the title
 * and status strings. Zooms are handled as fractions, num over den, and a step's result can serve
 * as the zoom for placing and mapping. The functions get all their input as arguments, so the
 * tests share no state and can run in any order. Expected values are mostly worked out by hand in
 * whole pixels, which makes the rounding rules visible.
 */
#include "app/view/engine/view_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Bitmaps are released with free, so a default unique_ptr, which uses delete, would not match. A
// null result is fine, as unique_ptr then skips the deleter.
struct FreeDib {
  void operator()(PackedDib* d) const { std::free(d); }
};
using DibPtr = std::unique_ptr<PackedDib, FreeDib>;

// The range is 1/20 to 16/1 with both ends allowed: 5/100 is exactly the lower limit and passes,
// 4/100 is raised to it, and 1601/100 is cut to 16/1.
TEST(ViewZoomClamp, Table) {
  struct Case {
    int n, d;
    ViewZoom want;
  } cases[] = {
      {1, 25, {1, 20}},  {17, 1, {16, 1}}, {1, 20, {1, 20}}, {16, 1, {16, 1}},   {4, 10, {4, 10}},
      {33, 100, {33, 100}}, {5, 100, {5, 100}}, {4, 100, {1, 20}}, {1601, 100, {16, 1}},
      // Not a zoom at all: nothing may divide by zero later.
      {0, 1, {1, 1}},    {1, 0, {1, 1}},   {-3, 4, {1, 1}},  {0, 0, {1, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(ClampZoom(c.n, c.d), c.want) << c.n << "/" << c.d;
}

// A zoom need not be a table entry. It moves to the nearest step on the side asked for: 33/100 is
// just under 1/3, so up gives 1/3 and down gives 3/10. At either end there is no further step, and
// the answer is nullopt.
TEST(ViewZoomSteps, UpAndDown) {
  struct Case {
    ViewZoom from;
    std::optional<ViewZoom> up, down;
  } cases[] = {
      {{16, 1}, std::nullopt, ViewZoom{15, 1}},
      {{1, 20}, ViewZoom{1, 10}, std::nullopt},
      {{33, 100}, ViewZoom{1, 3}, ViewZoom{3, 10}},
      {{1, 1}, ViewZoom{3, 2}, ViewZoom{9, 10}},
      {{4, 10}, ViewZoom{1, 2}, ViewZoom{1, 3}},
      {{2, 4}, ViewZoom{6, 10}, ViewZoom{4, 10}},  // unreduced 1/2 compares equal to the step
      {{37, 100}, ViewZoom{4, 10}, ViewZoom{1, 3}},
      {{11, 1}, ViewZoom{12, 1}, ViewZoom{10, 1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NextZoomStepUp(c.from), c.up) << c.from.num << "/" << c.from.den;
    EXPECT_EQ(NextZoomStepDown(c.from), c.down) << c.from.num << "/" << c.from.den;
  }
  // The table is strictly ascending and keeps its fractions unreduced.
  for (size_t i = 1; i < kZoomSteps.size(); ++i)
    EXPECT_LT(int64_t(kZoomSteps[i - 1].num) * kZoomSteps[i].den, int64_t(kZoomSteps[i].num) * kZoomSteps[i - 1].den);
  EXPECT_EQ(kZoomSteps[15], (ViewZoom{1, 1}));
  EXPECT_EQ(kZoomSteps[7], (ViewZoom{4, 10}));
}

TEST(ViewZoomSteps, LivePercents) {
  EXPECT_EQ(NextLivePercentDown(10), std::nullopt);
  EXPECT_EQ(NextLivePercentUp(400), std::nullopt);
  EXPECT_EQ(NextLivePercentUp(100), 150);
  EXPECT_EQ(NextLivePercentDown(100), 90);
  EXPECT_EQ(NextLivePercentUp(34), 40);
  EXPECT_EQ(LiveZoomPercent({0, 0}), 100);
  EXPECT_EQ(LiveZoomPercent({0, 5}), 100);
  EXPECT_EQ(LiveZoomPercent({1, 3}), 33);
}

// The scaled size is rounded first, then centred. For 3 x 3 at 1/2 the side becomes 2 and the
// offset (10 - 2) / 2 = 4. A side larger than the client starts at 0, since centring would give it
// a negative offset.
TEST(ViewImageRect, CentredWhereSmaller) {
  struct Case {
    int w, h;
    ViewZoom z;
    int cw, ch;
    RECT want;
  } cases[] = {
      {100, 50, {1, 1}, 300, 200, {100, 75, 200, 125}},
      {1000, 50, {1, 1}, 300, 200, {0, 75, 1000, 125}},    // wider: starts at 0 along x only
      {100, 1000, {1, 2}, 300, 200, {125, 0, 175, 500}},
      {3, 3, {1, 2}, 10, 10, {4, 4, 6, 6}},                // MulDiv rounds 1.5 up
      {101, 101, {4, 10}, 41, 40, {0, 0, 40, 40}},         // 40.4 -> 40
      {0, 10, {1, 1}, 100, 100, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    const RECT r = ComputeImageRect(c.w, c.h, c.z, c.cw, c.ch);
    EXPECT_EQ(r.left, c.want.left);
    EXPECT_EQ(r.top, c.want.top);
    EXPECT_EQ(r.right, c.want.right);
    EXPECT_EQ(r.bottom, c.want.bottom);
  }
}

// The points are chosen to divide without remainder, so that the way back meets the start. At
// 4/10, view x 50 is 40 from the left edge and 40 * 10 / 4 = 100; back, 100 * 4 / 10 + 10 = 50.
TEST(ViewMapping, ViewToImageAndBack) {
  const RECT r{10, 20, 210, 120};
  struct Case {
    ViewZoom z;
    POINT view, image;
  } cases[] = {
      {{1, 1}, {10, 20}, {0, 0}},   {{2, 1}, {110, 70}, {50, 25}}, {{1, 2}, {60, 45}, {100, 50}},
      {{4, 10}, {50, 60}, {100, 100}}, {{3, 1}, {13, 23}, {1, 1}},
  };
  for (const auto& c : cases) {
    const POINT i = ViewToImage(c.view, r, c.z);
    EXPECT_EQ(i.x, c.image.x);
    EXPECT_EQ(i.y, c.image.y);
    const POINT v = ImageToView(c.image, r, c.z);
    EXPECT_EQ(v.x, c.view.x);
    EXPECT_EQ(v.y, c.view.y);
  }
  // Right and bottom edges are outside. A margin of 3 moves them from 210 to 213, so 212 is inside
  // and 213 is not.
  EXPECT_TRUE(PointInRect({10, 20}, r));
  EXPECT_FALSE(PointInRect({210, 20}, r));
  EXPECT_TRUE(PointInRect({212, 17}, r, 3));
  EXPECT_FALSE(PointInRect({213, 17}, r, 3));
}

// Edges go to whole image pixels before they are scaled: 1.4 becomes 1 and then 2, while scaling
// first would give 2.8 and so 3. The picture's rectangle supplies only its left and top here.
TEST(ViewMapping, SelectionRectRoundsEachEdgeFirst) {
  const float sel[4] = {1.4f, 1.5f, 10.49f, 20.6f};
  const RECT r = SelectionViewRect(sel, {2, 1}, RECT{5, 7, 0, 0});
  EXPECT_EQ(r.left, 5 + 2);
  EXPECT_EQ(r.top, 7 + 4);
  EXPECT_EQ(r.right, 5 + 20);
  EXPECT_EQ(r.bottom, 7 + 42);
}

// After the picture shrinks a selection is clamped into it; one that lay
// wholly beyond the new edges is left empty and must be hidden.
TEST(ViewMapping, ClampedSelectionSaysWhetherAnythingIsLeft) {
  const struct {
    float in[4];
    int32_t width, height;
    float out[4];
    bool kept;
  } cases[] = {
      {{150, 150, 190, 190}, 100, 100, {100, 100, 100, 100}, false},  // bottom right, picture halved
      {{150, 20, 190, 60}, 100, 100, {100, 20, 100, 60}, false},       // beyond the right edge only
      {{20, 150, 60, 190}, 100, 100, {20, 100, 60, 100}, false},       // beyond the bottom edge only
      {{80, 80, 190, 190}, 100, 100, {80, 80, 100, 100}, true},        // across the corner: the inside part
      {{-5, -7, 30, 40}, 100, 100, {0, 0, 30, 40}, true},
      {{10, 10, 20, 20}, 100, 100, {10, 10, 20, 20}, true},            // inside: unchanged
      {{10, 10, 20, 20}, 0, 0, {0, 0, 0, 0}, false},                   // no picture
      {{10, 10, 20, 20}, -4, 50, {0, 10, 0, 20}, false},
  };
  for (const auto& c : cases) {
    float sel[4];
    std::copy(c.in, c.in + 4, sel);
    EXPECT_EQ(ClampSelectionRect(sel, c.width, c.height), c.kept) << c.in[0] << " " << c.width;
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(sel[i], c.out[i]) << c.in[0] << " " << c.width << " edge " << i;
  }
  // A NaN makes every ordered comparison false, so a check such as right <= left would not notice
  // it.
  float nan[4] = {std::nanf(""), 0, 10, 10};
  EXPECT_FALSE(ClampSelectionRect(nan, 100, 100)) << "a broken edge leaves nothing to select";
}

TEST(ViewFit, Modes) {
  // Window fit: the smaller ratio.
  EXPECT_EQ(FitZoomPercent(kFitWindow, 400, 300, 800, 300, 15, 15), 50);
  // An unknown mode behaves as window fit.
  EXPECT_EQ(FitZoomPercent(-7, 400, 300, 800, 300, 15, 15), 50);
  // Fit to width of an image whose fitted height exceeds the window: the
  // vertical bar's width goes first.
  EXPECT_EQ(FitZoomPercent(kFitWidth, 400, 300, 200, 400, 20, 20), 190);
  EXPECT_EQ(FitZoomPercent(kFitWidth, 400, 300, 200, 100, 20, 20), 200);
  // The height alone would give 200%, but the picture would then be 800 wide in a client of 400.
  // The horizontal bar takes 20 rows, and 280 / 150 is cut to 186%.
  EXPECT_EQ(FitZoomPercent(kFitHeight, 400, 300, 400, 150, 20, 20), 186);
  EXPECT_EQ(FitZoomPercent(kFitHeight, 400, 300, 100, 150, 20, 20), 200);
  // Empty content or client: nothing to fit.
  EXPECT_EQ(FitZoomPercent(kFitWindow, 400, 300, 0, 10, 15, 15), 0);
  EXPECT_EQ(FitZoomPercent(kFitWidth, 0, 300, 10, 10, 15, 15), 0);
}

TEST(ViewScroll, CentreKeepsThePixel) {
  // A 1000-wide image at 1/1 in a 200 client scrolled to 300: centre pixel 400.
  EXPECT_EQ(CentreAnchor(200, 300, 1000, 1000, {1, 1}), 400);
  // Zoomed to 2/1 the pixel 400 lands at 800 and is centred with 700.
  EXPECT_EQ(ScrollForAnchor(400, {2, 1}, 200, 2000), 700);
  // Client holds the image: half the image, no scrolling.
  EXPECT_EQ(CentreAnchor(2000, 0, 1000, 1000, {1, 1}), 500);
  EXPECT_EQ(ScrollForAnchor(500, {1, 1}, 2000, 1000), 0);
  // Centring pixel 10 would need a scroll of 10 - 100 = -90, which is raised to 0.
  EXPECT_EQ(ScrollForAnchor(10, {1, 1}, 200, 1000), 0);

  POINT p{};
  // Small centred image: the client centre is outside it.
  EXPECT_FALSE(CenterImagePoint(400, 400, {0, 0}, RECT{150, 150, 250, 250}, 100, 100, &p) &&
               (p.x < 0 || p.x > 100));
  EXPECT_FALSE(CenterImagePoint(400, 400, {0, 0}, RECT{0, 0, 100, 100}, 100, 100, &p));
  // The client centre (100, 50) plus the scroll gives (400, 100). The rectangle is twice the
  // picture's size, so the pixel is (200, 50).
  ASSERT_TRUE(CenterImagePoint(200, 100, {300, 50}, RECT{0, 0, 2000, 1000}, 1000, 500, &p));
  EXPECT_EQ(p.x, 200);
  EXPECT_EQ(p.y, 50);
}

// The copy is wanted only for 24-bit pictures that are really scaled: 2/2 counts as full size.
// Among the enlargements tried, 2/1 still uses it and 3/1 does not.
TEST(ViewDisplayCache, Rules) {
  DibPtr rgb(CreateDib(100, 60, 24));
  DibPtr grey(CreateDib(100, 60, 8));
  ASSERT_TRUE(rgb && grey);
  struct Case {
    const PackedDib* dib;
    ViewZoom z;
    bool want;
  } cases[] = {
      {rgb.get(), {1, 1}, false}, {rgb.get(), {2, 2}, false}, {rgb.get(), {1, 2}, true},
      {rgb.get(), {3, 2}, true},  {rgb.get(), {2, 1}, true},  {rgb.get(), {3, 1}, false},
      {grey.get(), {1, 2}, false}, {nullptr, {1, 2}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(WantsDisplayCache(c.dib, c.z), c.want) << c.z.num << "/" << c.z.den;
}

// One flat colour makes the expected bytes exact whichever way the pixels are weighted, both
// shrinking and enlarging. The size field must be computed anew for the new rows, while the
// resolution is carried over.
TEST(ViewDisplayCache, ResampleKeepsHeaderAndColours) {
  DibPtr src(CreateDib(8, 4, 24));
  ASSERT_TRUE(src);
  src->biXPelsPerMeter = 1234;
  uint8_t* bits = DibBits(src.get());
  const uint64_t stride = DibStride(8, 24);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) {
      uint8_t* p = bits + y * stride + x * 3;
      p[0] = 10;
      p[1] = 20;
      p[2] = 200;
    }
  DibPtr half(ResampleDib24(src.get(), 4, 2));
  ASSERT_TRUE(half);
  EXPECT_EQ(half->biWidth, 4);
  EXPECT_EQ(half->biHeight, 2);
  EXPECT_EQ(half->biSizeImage, DibStride(4, 24) * 2);
  EXPECT_EQ(half->biXPelsPerMeter, 1234);
  EXPECT_EQ(DibBits(half.get())[2], 200);
  DibPtr bigger(ResampleDib24(src.get(), 12, 6));
  ASSERT_TRUE(bigger);
  EXPECT_EQ(DibBits(bigger.get())[0], 10);
  EXPECT_EQ(ResampleDib24(src.get(), 0, 6), nullptr);
  DibPtr grey(CreateDib(8, 4, 8));
  EXPECT_EQ(ResampleDib24(grey.get(), 4, 2), nullptr);
}

TEST(ViewTexts, TitleAndStatus) {
  EXPECT_EQ(ViewTitleText("/home/u/pics/a.png", false), "a.png");
  EXPECT_EQ(ViewTitleText("C:\\x\\b.bmp", true), "b.bmp*");
  EXPECT_EQ(ViewTitleText("0001", true), "0001*");
  EXPECT_EQ(UntitledName(1), "0001");
  EXPECT_EQ(UntitledName(12345), "12345");
  EXPECT_EQ(ClampZvqCompress(7), 2);
  EXPECT_EQ(ClampZvqCompress(-3), 0);
  EXPECT_EQ(ClampZvqCompress(1), 1);
  // Fractions are cut off, not rounded, and 0 stands for no usable value: 3e9 does not fit a
  // signed 32-bit field.
  EXPECT_EQ(ResolutionToPelsPerMeter(0.5), 0);
  EXPECT_EQ(ResolutionToPelsPerMeter(3e9), 0);
  EXPECT_EQ(ResolutionToPelsPerMeter(3779.9), 3779);
  EXPECT_EQ(ResolutionToPelsPerMeter(-5), 0);
  EXPECT_EQ(ZoomStatusText("Zoom", {4, 10}), "Zoom: 40%");
  EXPECT_EQ(ZoomStatusText("Zoom", {1, 3}), "Zoom: 33%");
  EXPECT_EQ(SizeStatusText(640, 480), "640 x 480");
  EXPECT_EQ(SerPositionText(0, 49), "1 / 49");
  EXPECT_EQ(SerPositionText(48, 49), "49 / 49");
  EXPECT_EQ(SerPositionText(0, 0), "") << "no frames, no position";
  // The numbers are left, top, width and height from rounded edges: 11.5 becomes 12 and 12 - 2 =
  // 10.
  const float sel[4] = {1.6f, 2.4f, 11.5f, 7.49f};
  EXPECT_EQ(SelectionStatusText("Selection", sel), "Selection: 2 2 10 5");
  ResolutionUnit px;
  EXPECT_EQ(ResolutionText(0, 0, px), "NA");
  // The first argument wins when it is set; otherwise the whole number per metre is used, and with
  // both at 0 the text is NA.
  EXPECT_EQ(ResolutionText(0, 3780, px), "3780 p/m");
  EXPECT_EQ(ResolutionText(1500.25, 3780, px), "1500.250 p/m");
  ResolutionUnit mm{false, 1000.0, "mm", 1};
  EXPECT_EQ(ResolutionText(5000, 0, mm), "5.00 p/mm");
  EXPECT_EQ(ResolutionText(0, 3780, mm), "3.78 p/mm");
  EXPECT_EQ(ResolutionStatusText("Bpp", 24, "Res", "NA"), "Bpp: 24, Res: NA");
}

}  // namespace
