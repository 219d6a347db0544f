// Flat morphology against a plain per-pixel implementation, the values of
// small fixtures, and the dispatcher's choices.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/process/engine/filter_kernel.h"
#include "app/process/engine/morphology.h"
#include "dib_fixture.h"
#include "tests/app/process/engine/engine_paths.h"

using namespace filters_test;

namespace {

void ReferenceFlat(PackedDib* image, const FilterKernel* k, int passes, bool dilate) {
  auto a = Access(image);
  const int64_t W = int64_t(a.width), H = int64_t(a.height), bpp = a.bitCount / 8;
  std::vector<uint8_t> src(a.PixelBytes());
  for (int pass = 0; pass < passes; ++pass) {
    std::copy(a.bits, a.bits + a.PixelBytes(), src.begin());
    for (int64_t y = 0; y < H; ++y)
      for (int64_t x = 0; x < W; ++x)
        for (int64_t ch = 0; ch < bpp; ++ch) {
          int m = dilate ? 0 : 255;
          for (int c = 0; c < k->count; ++c) {
            const int64_t cx = x + k->cells[c].x, cy = y + k->cells[c].y;
            if (cx < 0 || cy < 0 || cx >= W || cy >= H) continue;
            const int v = src[size_t(cy * int64_t(a.stride) + cx * bpp + ch)];
            m = dilate ? std::max(m, v) : std::min(m, v);
          }
          if (dilate ? m > 0 : m < 255) a.bits[size_t(y * int64_t(a.stride) + x * bpp + ch)] = uint8_t(m);
        }
  }
}

// Sparse images, so that the write rule and the neutral values show.
DibPtr Speckled(int w, int h, int bits, unsigned seed) {
  DibPtr d = Random(w, h, bits, seed);
  auto a = Access(d.get());
  std::mt19937 rng(seed + 1);
  for (size_t y = 0; y < a.height; ++y)
    for (size_t i = 0; i < a.width * size_t(bits / 8); ++i) {
      const unsigned r = rng() % 4;
      if (r == 0) a.MemoryRow(y)[i] = 0;
      if (r == 1) a.MemoryRow(y)[i] = 255;
    }
  return d;
}

// The row loops on every loop width: the fastest, the 256-bit ones and the
// plain ones (rows of 150 pixels run vector bodies and tails, the others
// are shorter than one vector).
class FlatMorphologyOnPath : public OnEnginePath {};
INSTANTIATE_TEST_SUITE_P(Paths, FlatMorphologyOnPath, EveryEnginePath(), PathName);

TEST_P(FlatMorphologyOnPath, MatchesPlainArithmeticForEveryElement) {
  const int elements[] = {0, 1, 2, 3, 4, 5, 21, 22, 23, 24, 25, 26, 28, 29, 30, 31};
  const int sizes[][2] = {{17, 13}, {3, 2}, {1, 1}, {2, 9}, {150, 23}};
  for (int bits : {8, 24})
    for (int e : elements)
      for (const auto& size : sizes)
        for (bool dilate : {false, true}) {
          const FilterKernel* k = GetBuiltinKernel(e);
          SCOPED_TRACE(::testing::Message() << bits << " bits, element " << e << ", " << size[0] << "x" << size[1]
                                            << (dilate ? " dilate" : " erode"));
          DibPtr image = Speckled(size[0], size[1], bits, unsigned(e * 7 + size[0]));
          DibPtr expected = Copy(image.get());
          const int passes = e % 3 == 0 ? 2 : 1;
          ASSERT_EQ((dilate ? DibDilate : DibErode)(image.get(), k->cells, k->count, passes), 1);
          ReferenceFlat(expected.get(), k, passes, dilate);
          ASSERT_TRUE(SameBlock(image.get(), expected.get()));
        }
}

// The cross's single-pass rows: widths on both sides of the smallest row
// that takes them and of whole vector blocks (so the last block overlaps
// the one before it or not), one to three rows (the rows above and below
// missing at the ends), repeated passes, 8 and 24 bits.
TEST_P(FlatMorphologyOnPath, CrossRowsAtTheirEdges) {
  const FilterKernel* k = GetBuiltinKernel(5);
  const int widths[2][9] = {{65, 66, 67, 81, 82, 97, 129, 130, 131}, {23, 24, 25, 26, 30, 43, 44, 45, 86}};
  for (int bits : {8, 24})
    for (int width : widths[bits / 24])
      for (int height : {1, 2, 3, 6})
        for (int passes : {1, 2})
          for (bool dilate : {false, true}) {
            SCOPED_TRACE(::testing::Message() << bits << " bits, " << width << "x" << height << ", " << passes
                                              << (dilate ? " dilate" : " erode"));
            DibPtr image = Speckled(width, height, bits, unsigned(width * 31 + height));
            DibPtr expected = Copy(image.get());
            ASSERT_EQ((dilate ? DibDilate : DibErode)(image.get(), k->cells, k->count, passes), 1);
            ReferenceFlat(expected.get(), k, passes, dilate);
            ASSERT_TRUE(SameBlock(image.get(), expected.get()));
          }
}

// User elements that take the other paths: no anchor cell (the write rule
// shows), a lone run of a length no other row has (taken as single cells),
// long runs (doubling windows), more element rows than one output pass
// combines, cells beyond the picture's edges and duplicated cells.
TEST_P(FlatMorphologyOnPath, UserElementsMatchPlainArithmetic) {
  struct Case {
    const char* name;
    std::vector<POINT> cells;
  };
  std::vector<Case> cases = {
      {"offset pair", {{1, 0}, {-2, 1}}},
      {"long arm cross", {{-2, 0}, {-1, 0}, {0, 0}, {1, 0}, {0, 1}, {0, 2}, {0, -1}}},
      {"lone run of four", {{3, 2}, {4, 2}, {5, 2}, {6, 2}, {0, -1}}},
      {"runs of 9 and 13", {}},
      {"eleven rows", {}},
      {"beyond the edges", {{40, 0}, {-3, 9}, {0, 0}, {0, 0}}},
  };
  for (int dx = -6; dx <= 6; ++dx) cases[3].cells.push_back(POINT{dx, 1});
  for (int dx = -4; dx <= 4; ++dx) cases[3].cells.push_back(POINT{dx, -2});
  for (int dy = -5; dy <= 5; ++dy) cases[4].cells.push_back(POINT{dy % 3, dy});
  for (int bits : {8, 24})
    for (const Case& c : cases)
      for (bool dilate : {false, true})
        for (const auto& size : {std::pair{150, 23}, std::pair{5, 4}}) {
          SCOPED_TRACE(::testing::Message() << bits << " bits, " << c.name << (dilate ? " dilate " : " erode ")
                                            << size.first << "x" << size.second);
          FilterKernelPtr k(CreateFilterKernel(9, 9, 4, 4, int32_t(c.cells.size()), 0, u"user"));
          std::copy(c.cells.begin(), c.cells.end(), k->cells);
          DibPtr image = Speckled(size.first, size.second, bits, unsigned(c.cells.size()));
          DibPtr expected = Copy(image.get());
          ASSERT_EQ((dilate ? DibDilate : DibErode)(image.get(), k->cells, k->count, 2), 1);
          ReferenceFlat(expected.get(), k.get(), 2, dilate);
          ASSERT_TRUE(SameBlock(image.get(), expected.get()));
        }
}

TEST(FlatMorphology, OpenAndCloseChainAllPasses) {
  const FilterKernel* k = GetBuiltinKernel(4);
  DibPtr image = Speckled(15, 12, 24, 3);
  DibPtr expected = Copy(image.get());
  ASSERT_EQ(DibOpen(image.get(), k->cells, k->count, 2), 1);
  ReferenceFlat(expected.get(), k, 2, false);
  ReferenceFlat(expected.get(), k, 2, true);
  EXPECT_TRUE(SameBlock(image.get(), expected.get()));
  ASSERT_EQ(DibClose(image.get(), k->cells, k->count, 1), 1);
  ReferenceFlat(expected.get(), k, 1, true);
  ReferenceFlat(expected.get(), k, 1, false);
  EXPECT_TRUE(SameBlock(image.get(), expected.get()));
}

// Openings and closings sweep their middle two passes together; they must
// equal the passes run one after the other, for the built-in elements, an
// element without its own pixel (the write rule keeps pixels between the
// passes) and one taller than the picture, on 8 and 24 bits.
TEST(FlatMorphology, OpenAndCloseEqualTheirPassesInTurn) {
  std::vector<const FilterKernel*> kernels;
  for (int e : {0, 1, 4, 5, 22, 29}) kernels.push_back(GetBuiltinKernel(e));
  FilterKernelPtr offset(CreateFilterKernel(9, 9, 4, 4, 3, 0, u"offset"));
  offset->cells[0] = POINT{1, 0}, offset->cells[1] = POINT{-2, 1}, offset->cells[2] = POINT{0, -3};
  kernels.push_back(offset.get());
  FilterKernelPtr tall(CreateFilterKernel(9, 9, 4, 4, 9, 0, u"tall"));
  for (int k = 0; k < 9; ++k) tall->cells[k] = POINT{0, k - 4};
  kernels.push_back(tall.get());
  const int sizes[][2] = {{150, 23}, {17, 3}, {1, 1}, {4, 30}};
  for (int bits : {8, 24})
    for (size_t n = 0; n < kernels.size(); ++n)
      for (const auto& size : sizes)
        for (int passes : {1, 2})
          for (bool open : {true, false}) {
            SCOPED_TRACE(::testing::Message() << bits << " bits, element " << n << ", " << size[0] << "x" << size[1]
                                              << ", " << passes << (open ? " open" : " close"));
            const FilterKernel* k = kernels[n];
            DibPtr image = Speckled(size[0], size[1], bits, unsigned(n * 13 + size[1]));
            DibPtr expected = Copy(image.get());
            ASSERT_EQ((open ? DibOpen : DibClose)(image.get(), k->cells, k->count, passes), 1);
            ReferenceFlat(expected.get(), k, passes, !open);
            ReferenceFlat(expected.get(), k, passes, open);
            ASSERT_TRUE(SameBlock(image.get(), expected.get()));
          }
}

TEST(FlatMorphology, SinglePixelFixtures) {
  const std::vector<std::vector<int>> dot = {
      {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 255, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}};
  const FilterKernel* cross = GetBuiltinKernel(5);
  DibPtr eroded = Grey(dot);
  ASSERT_EQ(DibErode(eroded.get(), cross->cells, cross->count, 1), 1);
  EXPECT_EQ(At(eroded.get(), 2, 2), 0);
  DibPtr dilated = Grey(dot);
  ASSERT_EQ(DibDilate(dilated.get(), cross->cells, cross->count, 1), 1);
  EXPECT_EQ(Rows(dilated.get()), (std::vector<std::vector<int>>{{0, 0, 0, 0, 0},
                                                                 {0, 0, 255, 0, 0},
                                                                 {0, 255, 255, 255, 0},
                                                                 {0, 0, 255, 0, 0},
                                                                 {0, 0, 0, 0, 0}}));
  // "Square 2x2" looks right and down: the pixel, its left, upper and
  // upper-left neighbours see the dot.
  const FilterKernel* square = GetBuiltinKernel(28);
  DibPtr squared = Grey(dot);
  ASSERT_EQ(DibDilate(squared.get(), square->cells, square->count, 1), 1);
  EXPECT_EQ(Rows(squared.get()), (std::vector<std::vector<int>>{{0, 0, 0, 0, 0},
                                                                 {0, 255, 255, 0, 0},
                                                                 {0, 255, 255, 0, 0},
                                                                 {0, 0, 0, 0, 0},
                                                                 {0, 0, 0, 0, 0}}));
  // A ring has no anchor cell: the dot stays white and its ring whitens.
  const FilterKernel* ring = GetBuiltinKernel(21);
  DibPtr ringed = Grey(dot);
  ASSERT_EQ(DibDilate(ringed.get(), ring->cells, ring->count, 1), 1);
  EXPECT_EQ(Rows(ringed.get()), (std::vector<std::vector<int>>{{0, 0, 0, 0, 0},
                                                                {0, 255, 255, 255, 0},
                                                                {0, 255, 255, 255, 0},
                                                                {0, 255, 255, 255, 0},
                                                                {0, 0, 0, 0, 0}}));
  // 24-bit erosion is per channel: at the left edge "Row 3x1" covers the
  // pixel and its right neighbour.
  DibPtr colour = Flat(2, 1, 24, 0);
  const int left[3] = {10, 200, 30}, right[3] = {100, 50, 90};
  for (int ch = 0; ch < 3; ++ch) {
    Set(colour.get(), 0, 0, left[ch], ch);
    Set(colour.get(), 1, 0, right[ch], ch);
  }
  const FilterKernel* row = GetBuiltinKernel(24);
  ASSERT_EQ(DibErode(colour.get(), row->cells, row->count, 1), 1);
  EXPECT_EQ(At(colour.get(), 0, 0, 0), 10);
  EXPECT_EQ(At(colour.get(), 0, 0, 1), 50);
  EXPECT_EQ(At(colour.get(), 0, 0, 2), 30);
}

TEST(FlatMorphology, RefusalsAndNoPasses) {
  const FilterKernel* k = GetBuiltinKernel(5);
  DibPtr image = Random(6, 6, 8, 2);
  DibPtr before = Copy(image.get());
  EXPECT_EQ(DibErode(image.get(), k->cells, k->count, 0), 1);
  EXPECT_TRUE(SameBlock(image.get(), before.get()));
  EXPECT_EQ(DibErode(nullptr, k->cells, k->count, 1), 0);
  DibPtr four = Random(6, 6, 4, 2);
  EXPECT_EQ(DibDilate(four.get(), k->cells, k->count, 1), 0);
  // Cells far outside the picture cover nothing.
  const POINT far[] = {{100000, 0}, {0, -70000}};
  EXPECT_EQ(DibDilate(image.get(), far, 2, 1), 1);
  EXPECT_TRUE(SameBlock(image.get(), before.get()));
}

}  // namespace
