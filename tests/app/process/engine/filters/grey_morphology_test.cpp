// Grey-level morphology of 8-bit images and the morphology dispatcher.
#include <gtest/gtest.h>

#include <cmath>

#include "app/process/engine/morphology.h"
#include "dib_fixture.h"

using namespace filters_test;

namespace {

// An 8-bit image whose colour table has `entries` greys (short palette when
// fewer than 256): entry i is grey i * 255 / (entries - 1).
DibPtr ShortPalette(const std::vector<std::vector<int>>& rows, int entries) {
  const int h = int(rows.size()), w = int(rows.front().size());
  const size_t stride = size_t((w + 3) / 4 * 4);
  const size_t size = 40 + size_t(entries) * 4 + stride * size_t(h);
  DibPtr d(static_cast<PackedDib*>(std::calloc(1, size)));
  d->biSize = 40;
  d->biWidth = w;
  d->biHeight = h;
  d->biPlanes = 1;
  d->biBitCount = 8;
  d->biClrUsed = uint32_t(entries);
  auto* table = reinterpret_cast<RGBQUAD*>(reinterpret_cast<uint8_t*>(d.get()) + 40);
  for (int i = 0; i < entries; ++i) {
    const uint8_t g = uint8_t(i * 255 / (entries - 1));
    table[i] = RGBQUAD{g, g, g, 0};
  }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) Set(d.get(), x, y, rows[size_t(y)][size_t(x)]);
  return d;
}

TEST(GreyMorphology, GradientIsFlatMaximumMinusMinimum) {
  DibPtr flat = Flat(6, 5, 8, 123);
  ASSERT_EQ(DibMorphGradient(flat.get(), GetBuiltinKernel(29)), 1);
  EXPECT_EQ(Rows(flat.get()), (std::vector<std::vector<int>>(5, std::vector<int>(6, 0))));
  DibPtr step = Grey({{10, 10, 10, 200, 200}, {10, 10, 10, 200, 200}, {10, 10, 10, 200, 200}});
  ASSERT_EQ(DibMorphology(step.get(), 8, 1, 10, 0, 0, 6, 50), 1);
  EXPECT_EQ(Rows(step.get())[1], (std::vector<int>{0, 0, 190, 190, 0}));
  // Weights count by their low byte: 256 adds nothing, 1 adds one.
  const POINT centre[] = {{0, 0}};
  const int32_t weights[] = {257};
  DibPtr one = Flat(2, 2, 8, 40);
  ASSERT_EQ(DibGreyDilate(one.get(), centre, weights, 1), 1);
  EXPECT_EQ(At(one.get(), 0, 0), 41);
  ASSERT_EQ(DibGreyErode(one.get(), centre, weights, 1), 1);
  EXPECT_EQ(At(one.get(), 0, 0), 40);
  // A short palette works on the reds and stores the nearest entries.
  DibPtr indexed = ShortPalette({{0, 0, 15, 15}, {0, 0, 15, 15}, {0, 0, 15, 15}}, 16);
  ASSERT_EQ(DibMorphGradient(indexed.get(), GetBuiltinKernel(29)), 1);
  EXPECT_EQ(Rows(indexed.get())[1], (std::vector<int>{0, 15, 15, 0}));
}

TEST(GreyMorphology, Binarize) {
  DibPtr image = Grey({{0, 127, 128, 255}});
  ASSERT_EQ(DibBinarizePercent(image.get(), 50), 1);  // limit 127
  EXPECT_EQ(Rows(image.get())[0], (std::vector<int>{0, 0, 255, 255}));
  // 16 greys: the darkest entry is 0, the brightest 15; limit 50 * 255 / 100
  // = 127 on the reds.
  DibPtr indexed = ShortPalette({{0, 7, 8, 15, 3}}, 16);
  ASSERT_EQ(DibBinarizePercent(indexed.get(), 50), 1);
  EXPECT_EQ(Rows(indexed.get())[0], (std::vector<int>{0, 0, 15, 15, 0}));
}

TEST(GreyMorphology, DistanceMapOfADisc) {
  const int size = 81, c = 40, radius = 35;
  std::vector<std::vector<int>> rows(size, std::vector<int>(size, 0));
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x)
      if ((x - c) * (x - c) + (y - c) * (y - c) <= radius * radius) rows[size_t(y)][size_t(x)] = 255;
  DibPtr disc = Grey(rows);
  ASSERT_EQ(DibMorphology(disc.get(), 8, 1, 10, 0, 0, 7, 50), 1);
  EXPECT_EQ(At(disc.get(), 0, 0), 0);
  EXPECT_EQ(At(disc.get(), c, c - radius), 10);      // outermost pixel on the top
  EXPECT_EQ(At(disc.get(), c - radius, c), 10);      // and on the left
  EXPECT_EQ(At(disc.get(), c, c), 255);  // 26 and more
  // Beside a straight edge the nearest background lies straight across:
  // 10 more per pixel, 255 from a distance of 26 on.
  std::vector<std::vector<int>> square(80, std::vector<int>(80, 0));
  for (int y = 10; y < 70; ++y)
    for (int x = 10; x < 70; ++x) square[size_t(y)][size_t(x)] = 200;
  DibPtr block = Grey(square);
  ASSERT_EQ(DibDistanceTransform(block.get(), 50), 1);
  for (int k = 0; k < 30; ++k) EXPECT_EQ(At(block.get(), 10 + k, 40), std::min(255, 10 * (k + 1))) << k;
  // A row that is foreground from edge to edge continues beyond both ends
  // with floor(sqrt(width)) foreground pixels.
  DibPtr band = Grey({{0, 0, 0, 0, 0, 0, 0, 0, 0}, {255, 255, 255, 255, 255, 255, 255, 255, 255},
                      {0, 0, 0, 0, 0, 0, 0, 0, 0}});
  ASSERT_EQ(DibDistanceTransform(band.get(), 50), 1);
  EXPECT_EQ(Rows(band.get())[1], (std::vector<int>(9, 10)));
}

TEST(GreyMorphology, ThinningLeavesOneLineAndTheEdgeBand) {
  // A bright bar 3 pixels thick on a dark ground.
  std::vector<std::vector<int>> rows(9, std::vector<int>(12, 0));
  for (int y = 3; y <= 5; ++y)
    for (int x = 1; x <= 10; ++x) rows[size_t(y)][size_t(x)] = 230;
  DibPtr bar = Grey(rows);
  ASSERT_EQ(DibMorphology(bar.get(), 8, 1, 10, 0, 0, 8, 50), 1);
  const auto out = Rows(bar.get());
  for (int x = 3; x <= 8; ++x) {
    int lit = 0;
    for (int y = 0; y < 9; ++y) lit += out[size_t(y)][size_t(x)] == 255;
    EXPECT_EQ(lit, 1) << "column " << x;  // one skeleton pixel per column
  }
  // The two-pixel band along the edges is the binarised image, inverted back.
  EXPECT_EQ(out[3][1], 255);
  EXPECT_EQ(out[5][1], 255);
  EXPECT_EQ(out[0][0], 0);
  EXPECT_EQ(out[4][0], 0);
}

TEST(MorphologyDispatcher, ChoicesAndRefusals) {
  DibPtr grey = Random(9, 8, 8, 1), colour = Random(9, 8, 24, 2);
  DibPtr greyBefore = Copy(grey.get()), colourBefore = Copy(colour.get());
  EXPECT_EQ(DibMorphology(grey.get(), 8, 1, 10, 0, 0, 9, 50), 1);  // watershed: no change
  EXPECT_TRUE(SameBlock(grey.get(), greyBefore.get()));
  for (int type : {6, 7, 8, 9}) EXPECT_EQ(DibMorphology(colour.get(), 24, 1, 10, 0, 0, type, 50), 0);
  EXPECT_TRUE(SameBlock(colour.get(), colourBefore.get()));
  EXPECT_EQ(DibMorphology(colour.get(), 8, 1, 10, 0, 0, 0, 50), 0);  // not the image's depth
  EXPECT_EQ(DibMorphology(grey.get(), 24, 1, 10, 0, 0, 0, 50), 0);
  EXPECT_EQ(DibMorphology(grey.get(), 8, 1, 10, 7, 0, 0, 50), 0);
  EXPECT_EQ(DibMorphology(grey.get(), 8, 1, 10, 0, 3, 4, 50), 0);
  EXPECT_EQ(DibMorphology(grey.get(), 8, 1, 10, 0, 0, 10, 50), 0);
  EXPECT_EQ(DibKernelMorphology(grey.get(), 8, 4, GetBuiltinKernel(5), 1), 0);
  EXPECT_EQ(DibKernelMorphology(grey.get(), 8, 0, nullptr, 1), 0);
  EXPECT_TRUE(SameBlock(grey.get(), greyBefore.get()));
  // Erode with "Circle 11x11" through the dispatcher equals the flat call.
  DibPtr direct = Copy(colour.get());
  ASSERT_EQ(DibMorphology(colour.get(), 24, 2, 10, 6, 0, 0, 50), 1);
  const FilterKernel* circle = GetBuiltinKernel(3);
  ASSERT_EQ(DibErode(direct.get(), circle->cells, circle->count, 2), 1);
  EXPECT_TRUE(SameBlock(colour.get(), direct.get()));
  // Top hat is the tophat convolution with Passes and Strength.
  DibPtr hat = Copy(grey.get()), conv = Copy(grey.get());
  ASSERT_EQ(DibMorphology(hat.get(), 8, 2, 6, 0, 1, 4, 50), 1);
  ASSERT_EQ(DibConvolve(conv.get(), GetBuiltinKernel(33), 2, 6), 1);
  EXPECT_TRUE(SameBlock(hat.get(), conv.get()));
}

}  // namespace
