// Rank filter, equalization, Sobel and Roberts, and the two dispatchers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "app/process/engine/cpu_paths.h"
#include "app/process/engine/edge_filters.h"
#include "app/process/engine/enhance_filters.h"
#include "app/process/engine/filter_kernel.h"
#include "dib_fixture.h"

using namespace filters_test;

namespace {

void ReferenceRank(PackedDib* image, int window, int passes, int rank) {
  auto a = Access(image);
  const int64_t W = int64_t(a.width), H = int64_t(a.height), bpp = a.bitCount / 8, u = (window - 1) / 2;
  std::vector<uint8_t> src(a.PixelBytes());
  for (int p = 0; p < passes; ++p) {
    std::copy(a.bits, a.bits + a.PixelBytes(), src.begin());
    for (int64_t j = u; j < H - u; ++j)
      for (int64_t i = u; i < W - u; ++i)
        for (int64_t ch = 0; ch < bpp; ++ch) {
          std::vector<uint8_t> v;
          for (int64_t dy = -u; dy <= u; ++dy)
            for (int64_t dx = -u; dx <= u; ++dx) v.push_back(src[size_t((j + dy) * int64_t(a.stride) + (i + dx) * bpp + ch)]);
          std::sort(v.begin(), v.end(), [](uint8_t x, uint8_t y) { return CompareBytes(&x, &y) < 0; });
          a.bits[size_t(j * int64_t(a.stride) + i * bpp + ch)] = v[size_t(rank) * (v.size() - 1) / 100];
        }
  }
}

// The row loops the switches choose among: the fastest the processor has,
// the 256-bit one (the same as the fastest where AVX-512 is missing) and the
// baseline.
struct VectorPath {
  const char* name;
  bool plain, capAtAvx2;
};
constexpr VectorPath kPaths[] = {{"fastest", false, false}, {"AVX2", false, true}, {"plain", true, false}};
struct OnPath {
  explicit OnPath(const VectorPath& p) {
    cx::process::ForcePlainPaths(p.plain);
    cx::process::CapAtAvx2(p.capAtAvx2);
  }
  ~OnPath() {
    cx::process::ForcePlainPaths(false);
    cx::process::CapAtAvx2(false);
  }
};

// The 3 x 3 median sorts columns in strips of a row and reads the row above
// from a copy: rows whose strips end a byte or a vector short or exactly at
// a strip's end (the next strip takes its first columns from the one before),
// rows of one vector and less, a single output row, and repeated passes (each
// starts again from the unchanged first row), on every path.
TEST(DibRankFilter, TheThreeByThreeMedianIsTheSameOnEveryPath) {
  for (const VectorPath& path : kPaths) {
    const OnPath on(path);
    for (int bits : {8, 24})
      for (const auto& size : {std::pair{3, 3}, std::pair{23, 4}, std::pair{66, 5}, std::pair{345, 6},
                               std::pair{1027, 4}, std::pair{1090, 5}, std::pair{700, 3}, std::pair{1026, 4},
                               std::pair{2050, 3}})
        for (int passes : {1, 3}) {
          SCOPED_TRACE(::testing::Message() << path.name << ", " << bits << " bits, " << size.first << " x "
                                            << size.second << ", " << passes << " passes");
          DibPtr image = Random(size.first, size.second, bits, unsigned(size.first * 7 + passes));
          DibPtr expected = Copy(image.get());
          ASSERT_EQ(DibRankFilter(image.get(), 3, passes, 50), 1);
          ReferenceRank(expected.get(), 3, passes, 50);
          ASSERT_TRUE(SameBlock(image.get(), expected.get()));
        }
  }
}

// Rows of several vector chunks with a partial last one, rows narrower than
// one chunk, and rows the 3x3 median takes in several strips.
TEST(DibRankFilter, SameAsSortingEveryWindow) {
  for (int bits : {8, 24})
    for (int window : {1, 3, 5, 7, 9})
      for (int rank : {0, 1, 50, 73, 100})
        for (const auto& size : {std::pair{75, 12}, std::pair{17, 9}, std::pair{1400, 4}}) {
        SCOPED_TRACE(::testing::Message() << bits << " bits, window " << window << ", rank " << rank << ", "
                                          << size.first << " wide");
        DibPtr image = Random(size.first, size.second, bits, unsigned(window * 100 + rank));
        DibPtr expected = Copy(image.get());
        const int passes = rank == 73 ? 2 : 1;
        ASSERT_EQ(DibRankFilter(image.get(), window, passes, rank), 1);
        ReferenceRank(expected.get(), window, passes, rank);
        ASSERT_TRUE(SameBlock(image.get(), expected.get()));
      }
}

TEST(DibRankFilter, FixturesAndRefusals) {
  DibPtr median = Grey({{9, 1, 8, 0}, {2, 7, 3, 0}, {6, 4, 5, 0}});
  ASSERT_EQ(DibRankFilter(median.get(), 3, 1, 50), 1);
  EXPECT_EQ(At(median.get(), 1, 1), 5);  // fifth smallest of 1..9
  EXPECT_EQ(At(median.get(), 0, 1), 2);  // the border keeps its value
  DibPtr tall = Random(20, 6, 8, 3);
  DibPtr before = Copy(tall.get());
  EXPECT_EQ(DibRankFilter(tall.get(), 7, 1, 50), 1);  // 7x7 on 6 rows
  EXPECT_TRUE(SameBlock(tall.get(), before.get()));
  EXPECT_EQ(DibRankFilter(nullptr, 3, 1, 50), 0);
  EXPECT_EQ(DibRankFilter(tall.get(), 4, 1, 50), 0);
  EXPECT_EQ(DibRankFilter(tall.get(), 0, 1, 50), 0);
  DibPtr clamped = Random(9, 9, 8, 4), maximum = Copy(clamped.get());
  ASSERT_EQ(DibRankFilter(clamped.get(), 3, 1, 250), 1);
  ASSERT_EQ(DibRankFilter(maximum.get(), 3, 1, 100), 1);
  EXPECT_TRUE(SameBlock(clamped.get(), maximum.get()));
}

TEST(Equalization, WholeImage) {
  for (auto* fn : {DibEqualizeLinear, DibEqualizeExp}) {
    DibPtr flat = Flat(5, 4, 8, 100);
    ASSERT_EQ(fn(flat.get()), 1);
    EXPECT_EQ(At(flat.get(), 2, 2), 255);
  }
  DibPtr log = Flat(5, 4, 8, 100);
  ASSERT_EQ(DibEqualizeLog(log.get()), 1);
  EXPECT_EQ(At(log.get(), 0, 0), 255);  // exp(ln(e + 255)) - e, just below 255 at most rounding
  // 24-bit: every channel byte through the luminance table. Half the pixels
  // pure red (luminance bin 76), half black.
  DibPtr colour = Flat(2, 1, 24, 0);
  Set(colour.get(), 0, 0, 255, 2);
  ASSERT_EQ(DibEqualizeLinear(colour.get()), 1);
  // c[0] = 0.5 (the black pixel), c[255] = 1: red stays 255, green and blue
  // 0 become 127.
  EXPECT_EQ(At(colour.get(), 0, 0, 2), 255);
  EXPECT_EQ(At(colour.get(), 0, 0, 1), 127);
  EXPECT_EQ(At(colour.get(), 1, 0, 0), 127);
  EXPECT_EQ(DibEqualizeLinear(nullptr), 0);
  DibPtr four = Random(4, 4, 4, 1);
  EXPECT_EQ(DibEqualizeExp(four.get()), 0);
}

TEST(Equalization, BestFitStretchesAndLeavesFlatImages) {
  // 100 pixels: levels 10..109 once each; c of level 12 is exactly 0.03 and
  // c of level 106 exactly 0.97, so low = first c > 0.03 is 13 and high =
  // last c < 0.97 is 105.
  std::vector<std::vector<int>> rows(10, std::vector<int>(10));
  for (int i = 0; i < 100; ++i) rows[size_t(i / 10)][size_t(i % 10)] = 10 + i;
  DibPtr ramp = Grey(rows);
  ASSERT_EQ(DibEqualizeBestFit(ramp.get()), 1);
  EXPECT_EQ(At(ramp.get(), 0, 0), 0);                     // 10 < low
  EXPECT_EQ(At(ramp.get(), 3, 0), 0);                     // 13 = low
  EXPECT_EQ(At(ramp.get(), 6, 0), (16 - 13) * 255 / 92);  // inside
  EXPECT_EQ(At(ramp.get(), 9, 9), 255);
  // Half the pixels on level 50, half on 51: both limits fall on 50, and
  // instead of dividing by zero the image stays as it is.
  DibPtr flat = Flat(6, 6, 8, 50);
  for (int x = 0; x < 6; ++x)
    for (int y = 0; y < 3; ++y) Set(flat.get(), x, y, 51);
  DibPtr before = Copy(flat.get());
  ASSERT_EQ(DibEqualizeBestFit(flat.get()), 1);
  EXPECT_TRUE(SameBlock(flat.get(), before.get()));
}

TEST(Equalization, BlockGeometry) {
  // 200 x 120 with window 56: three block columns (the last 88 wide), two
  // block rows (56 and 64 high). Two dark pixels in the last block: the top
  // left of it and the picture's bottom-right corner.
  DibPtr image = Flat(200, 120, 8, 100);
  Set(image.get(), 112, 56, 50);
  Set(image.get(), 199, 119, 50);
  Set(image.get(), 111, 55, 50);  // alone in its block
  DibPtr whole = Copy(image.get());
  ASSERT_EQ(DibLocalEqualizeLinear(image.get(), 56), 1);
  EXPECT_EQ(At(image.get(), 199, 119), int(2.0 / (88 * 64) * 255));
  EXPECT_EQ(At(image.get(), 112, 56), 0);
  EXPECT_EQ(At(image.get(), 111, 55), 0);
  EXPECT_EQ(At(image.get(), 150, 30), 255);
  EXPECT_EQ(At(image.get(), 0, 119), 255);
  ASSERT_EQ(DibLocalEqualizeLinear(whole.get(), 128), 1);  // no block fits
  EXPECT_EQ(At(whole.get(), 0, 0), 100);
  EXPECT_EQ(DibLocalEqualizeLinear(whole.get(), 0), 0);
  // Best fit per block: a block spread over 5 levels or less stays.
  DibPtr narrow = Flat(8, 8, 8, 0);
  for (int i = 0; i < 64; ++i) Set(narrow.get(), i % 8, i / 8, 100 + i % 5);
  DibPtr narrowBefore = Copy(narrow.get());
  ASSERT_EQ(DibLocalEqualizeBestFit(narrow.get(), 8), 1);
  EXPECT_TRUE(SameBlock(narrow.get(), narrowBefore.get()));
  DibPtr wide = Flat(8, 8, 24, 0);
  for (int i = 0; i < 64; ++i)
    for (int ch = 0; ch < 3; ++ch) Set(wide.get(), i % 8, i / 8, i * 4, ch);
  ASSERT_EQ(DibLocalEqualizeBestFit(wide.get(), 8), 1);
  EXPECT_EQ(At(wide.get(), 7, 7, 1), 255);
  EXPECT_EQ(At(wide.get(), 0, 0, 1), 0);
}

// Sobel and Roberts against the formulas, per channel, in double precision.
void ReferenceSobel(PackedDib* image) {
  auto a = Access(image);
  const int64_t W = int64_t(a.width), H = int64_t(a.height), bpp = a.bitCount / 8;
  std::vector<uint8_t> s(a.bits, a.bits + a.PixelBytes());
  const auto p = [&](int64_t i, int64_t j, int64_t ch) -> int { return s[size_t(j * int64_t(a.stride) + i * bpp + ch)]; };
  const auto out = [&](int64_t i, int64_t j, int64_t ch) -> uint8_t& { return a.bits[size_t(j * int64_t(a.stride) + i * bpp + ch)]; };
  for (int64_t j = 1; j < H - 1; ++j) {
    for (int64_t i = 1; i < W - 1; ++i)
      for (int64_t ch = 0; ch < bpp; ++ch) {
        const int gx = 2 * (p(i + 1, j, ch) - p(i - 1, j, ch)) + p(i + 1, j - 1, ch) + p(i + 1, j + 1, ch) -
                       p(i - 1, j - 1, ch) - p(i - 1, j + 1, ch);
        const int gy = 2 * (p(i, j - 1, ch) - p(i, j + 1, ch)) + p(i - 1, j - 1, ch) + p(i + 1, j - 1, ch) -
                       p(i - 1, j + 1, ch) - p(i + 1, j + 1, ch);
        out(i, j, ch) = uint8_t(std::min(255.0, std::sqrt(double(gx) * gx + double(gy) * gy)));
      }
    for (int64_t ch = 0; ch < bpp; ++ch) {
      out(W - 1, j, ch) = out(W - 2, j, ch);
      out(0, j, ch) = out(1, j, ch);
    }
  }
  for (int64_t i = 0; i < W * bpp; ++i) {
    a.bits[size_t((H - 1) * int64_t(a.stride) + i)] = a.bits[size_t((H - 2) * int64_t(a.stride) + i)];
    a.bits[size_t(i)] = a.bits[size_t(int64_t(a.stride) + i)];
  }
}

TEST(DibSobel, MatchesTheFormulaAndTheStep) {
  for (int bits : {8, 24})
    for (const auto& size : {std::pair{37, 9}, std::pair{150, 6}, std::pair{3, 3}}) {
      DibPtr image = Random(size.first, size.second, bits, unsigned(bits + size.first));
      DibPtr expected = Copy(image.get());
      ASSERT_EQ(DibSobel(image.get()), 1);
      ReferenceSobel(expected.get());
      EXPECT_TRUE(SameBlock(image.get(), expected.get())) << bits << " bits, " << size.first << " wide";
    }
  // A vertical step 0 | 255: gx = 1020 on both columns beside it, limited to
  // 255; flat areas give 0.
  DibPtr step = Grey({{0, 0, 0, 255, 255, 255}, {0, 0, 0, 255, 255, 255}, {0, 0, 0, 255, 255, 255},
                      {0, 0, 0, 255, 255, 255}});
  ASSERT_EQ(DibSobel(step.get()), 1);
  for (int y = 0; y < 4; ++y) EXPECT_EQ(Rows(step.get())[size_t(y)], (std::vector<int>{0, 0, 255, 255, 0, 0}));
  // 3 x 3: the centre is computed and copied into all eight border pixels.
  DibPtr small = Grey({{0, 0, 10}, {0, 0, 10}, {0, 0, 10}});
  ASSERT_EQ(DibSobel(small.get()), 1);
  EXPECT_EQ(Rows(small.get()), (std::vector<std::vector<int>>(3, std::vector<int>(3, 40))));
}

// The gradient magnitude is a truncated root, and the vector rows take it in
// single precision: every pair of gradients up to past the limit of 255 in
// both signs, built as independent 3 x 3 tiles side by side (each tile's
// centre is an interior pixel whose window stays inside the tile), hits every
// whole number next to a square, where a root that rounds up would show.
// Gradients of equal parity only: gx + gy is always even. On every path.
TEST(DibSobel, EveryGradientPairGivesTheTruncatedRoot) {
  constexpr int kReach = 192;  // 2 * 191 + 1 = 383 > 255
  const int tiles = kReach * kReach * 2 * 4;
  std::vector<uint8_t> plane(size_t(3 * tiles + 1) * 3, 0);  // three rows, one spare column
  const size_t width = size_t(3 * tiles + 1);
  int t = 0;
  for (int u = 0; u < kReach; ++u)
    for (int v = 0; v < kReach; ++v)
      for (int odd = 0; odd < 2; ++odd)
        for (int signs = 0; signs < 4; ++signs, ++t) {
          uint8_t* below = &plane[size_t(3 * t)];
          uint8_t* row = below + width;
          uint8_t* above = row + width;
          // gx = +-(2u + odd), gy = +-2v + odd
          if (signs & 1) {
            row[2] = uint8_t(u);
            below[2] = uint8_t(odd);
          } else {
            row[0] = uint8_t(u);
            below[0] = uint8_t(odd);
          }
          if (signs & 2) below[1] = uint8_t(v);
          else above[1] = uint8_t(v);
        }
  for (const VectorPath& path : kPaths) {
    for (int bits : {8, 24}) {
      const OnPath on(path);
      SCOPED_TRACE(::testing::Message() << path.name << ", " << bits << " bits");
      const size_t bpp = size_t(bits / 8);
      DibPtr image(CreateDib(int(width), 3, bits));
      auto a = Access(image.get());
      for (size_t y = 0; y < 3; ++y)
        for (size_t x = 0; x < width; ++x)
          for (size_t ch = 0; ch < bpp; ++ch) {
            const uint8_t p = plane[y * width + x];
            a.MemoryRow(y)[x * bpp + ch] = ch == 1 ? uint8_t(255 - p) : p;  // the middle channel mirrored
          }
      DibPtr expected = Copy(image.get());
      ASSERT_EQ(DibSobel(image.get()), 1);
      ReferenceSobel(expected.get());
      auto e = Access(expected.get());
      size_t wrong = 0;
      for (size_t i = 0; i < width * bpp; ++i) wrong += a.MemoryRow(1)[i] != e.MemoryRow(1)[i];
      EXPECT_EQ(wrong, 0u);
      EXPECT_TRUE(SameBlock(image.get(), expected.get()));
    }
  }
}

TEST(DibRoberts, MatchesTheFormula) {
  DibPtr step = Grey({{0, 0, 255, 255}, {0, 0, 255, 255}, {0, 0, 255, 255}});
  ASSERT_EQ(DibRoberts(step.get()), 1);
  // sqrt(255^2 + 255^2) on the column left of the step, limited to 255.
  EXPECT_EQ(Rows(step.get()), (std::vector<std::vector<int>>(3, std::vector<int>{0, 255, 0, 0})));
  for (const auto& size : {std::pair{7, 5}, std::pair{90, 4}}) {
  const int w = size.first, h = size.second;
  DibPtr colour = Random(w, h, 24, unsigned(12 + w));
  DibPtr before = Copy(colour.get());
  ASSERT_EQ(DibRoberts(colour.get()), 1);
  for (int y = 0; y + 1 < h; ++y)  // picture row y is memory row j = h - 1 - y; row j - 1 lies below it
    for (int x = 0; x + 1 < w; ++x)
      for (int ch = 0; ch < 3; ++ch) {
        const int d1 = At(before.get(), x, y + 1, ch) - At(before.get(), x + 1, y, ch);
        const int d2 = At(before.get(), x, y, ch) - At(before.get(), x + 1, y + 1, ch);
        EXPECT_EQ(At(colour.get(), x, y, ch), int(std::min(255.0, std::sqrt(double(d1 * d1 + d2 * d2)))));
      }
  for (int ch = 0; ch < 3; ++ch) {
    EXPECT_EQ(At(colour.get(), w - 1, 0, ch), At(colour.get(), w - 2, 0, ch));
    EXPECT_EQ(At(colour.get(), 3, h - 1, ch), At(colour.get(), 3, h - 2, ch));
  }
  }
}

// Images smaller than the window come back unchanged, without a read
// outside the rows.
TEST(EdgeFilters, TinyImagesAndOtherDepths) {
  for (auto size : {std::pair{2, 5}, std::pair{5, 2}, std::pair{1, 1}, std::pair{1, 7}}) {
    for (int bits : {8, 24}) {
      DibPtr image = Random(size.first, size.second, bits, 2);
      DibPtr before = Copy(image.get());
      EXPECT_EQ(DibSobel(image.get()), 1);
      EXPECT_TRUE(SameBlock(image.get(), before.get()));
      if (size.first < 2 || size.second < 2) {
        EXPECT_EQ(DibRoberts(image.get()), 1);
        EXPECT_TRUE(SameBlock(image.get(), before.get()));
      }
    }
  }
  DibPtr four = Random(6, 6, 4, 1);
  DibPtr fourBefore = Copy(four.get());
  EXPECT_EQ(DibSobel(four.get()), 1);
  EXPECT_EQ(DibRoberts(four.get()), 1);
  EXPECT_TRUE(SameBlock(four.get(), fourBefore.get()));
  EXPECT_EQ(DibSobel(nullptr), 0);
  EXPECT_EQ(DibRoberts(nullptr), 0);
}

TEST(EdgeFilters, Dispatcher) {
  DibPtr image = Random(12, 10, 24, 5);
  EXPECT_EQ(DibEdgeFilter(image.get(), 0, 1, 10, 4), 0);  // Variance
  EXPECT_EQ(DibEdgeFilter(image.get(), 0, 1, 10, 7), 0);
  EXPECT_EQ(DibEdgeFilter(image.get(), 3, 1, 10, 3), 0);
  EXPECT_EQ(DibEdgeFilter(image.get(), -1, 1, 10, 6), 0);
  // Sculpt does not depend on StructType; flat areas give 128.
  DibPtr a = Flat(6, 6, 8, 40), b = Flat(6, 6, 8, 40);
  EXPECT_EQ(DibEdgeFilter(a.get(), 0, 1, 10, 2), 1);
  EXPECT_EQ(DibEdgeFilter(b.get(), 7, 1, 10, 2), 1);
  EXPECT_TRUE(SameBlock(a.get(), b.get()));
  EXPECT_EQ(At(a.get(), 2, 2), 128);
  // Horizontal 3x3: dark above a horizontal edge, bright below gives 255
  // along the edge; the other way round 0.
  DibPtr edge = Grey({{0, 0, 0, 0}, {0, 0, 0, 0}, {200, 200, 200, 200}, {200, 200, 200, 200}});
  ASSERT_EQ(DibEdgeFilter(edge.get(), 0, 1, 10, 5), 1);
  EXPECT_EQ(At(edge.get(), 1, 1), 255);
  EXPECT_EQ(At(edge.get(), 1, 2), 255);
  DibPtr inverse = Grey({{200, 200, 200, 200}, {200, 200, 200, 200}, {0, 0, 0, 0}, {0, 0, 0, 0}});
  ASSERT_EQ(DibEdgeFilter(inverse.get(), 0, 1, 10, 5), 1);
  EXPECT_EQ(At(inverse.get(), 1, 1), 0);
}

TEST(EnhanceFilters, Dispatcher) {
  DibPtr image = Random(14, 11, 8, 6);
  DibPtr direct = Copy(image.get());
  ASSERT_EQ(DibEnhanceFilter(image.get(), 1, 2, 7, 56, 50, 3, 0, 0), 1);  // High Gauss 7x7
  ASSERT_EQ(DibConvolve(direct.get(), FindBuiltinKernel(u"higauss 7x7"), 2, 7), 1);
  EXPECT_TRUE(SameBlock(image.get(), direct.get()));
  EXPECT_EQ(FindBuiltinKernel(u"higauss 7x7")->count, 33);
  DibPtr median = Copy(image.get()), rank = Copy(image.get());
  ASSERT_EQ(DibEnhanceFilter(median.get(), 2, 1, 10, 56, 90, 7, 0, 0), 1);
  ASSERT_EQ(DibRankFilter(rank.get(), 7, 1, 50), 1);
  EXPECT_TRUE(SameBlock(median.get(), rank.get()));
  EXPECT_EQ(DibEnhanceFilter(image.get(), 0, 1, 10, 56, 50, 6, 0, 0), 0);   // Flatten
  EXPECT_EQ(DibEnhanceFilter(image.get(), 3, 1, 10, 56, 50, 0, 0, 0), 0);   // StructType outside 0..2
  EXPECT_EQ(DibEnhanceFilter(image.get(), 0, 1, 10, 56, 50, 4, 0, 4), 0);   // no such equalization
  EXPECT_EQ(DibEnhanceFilter(image.get(), 0, 1, 10, 56, 50, 4, 2, 0), 0);
  EXPECT_EQ(DibEnhanceFilter(image.get(), 0, 1, 10, 56, 50, 9, 0, 0), 0);
  DibPtr flat = Flat(5, 5, 8, 100);
  EXPECT_EQ(DibEnhanceFilter(flat.get(), 9, 1, 10, 56, 50, 4, 0, 1), 1);  // exp, whole image
  EXPECT_EQ(At(flat.get(), 0, 0), 255);
}

}  // namespace
