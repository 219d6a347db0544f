// DibConvolve against a plain per-pixel implementation of the same
// arithmetic, and the values that must come out on small fixtures.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/process/engine/filter_kernel.h"
#include "dib_fixture.h"
#include "tests/app/process/engine/engine_paths.h"

using namespace filters_test;

namespace {

// Every pixel, every cell, wide integers; the shape of the arithmetic the
// fast paths must reproduce byte for byte.
void ReferenceConvolve(PackedDib* image, const FilterKernel* k, int passes, int strength) {
  auto a = Access(image);
  if (a.bitCount != 8 && a.bitCount != 24) return;
  const int64_t W = int64_t(a.width), H = int64_t(a.height), bpp = a.bitCount / 8;
  int64_t weightSum = 0;
  for (int c = 0; c < k->count; ++c) weightSum += k->values[c];
  std::vector<uint8_t> src(a.PixelBytes());
  for (int pass = 0; pass < passes; ++pass) {
    std::copy(a.bits, a.bits + a.PixelBytes(), src.begin());
    // The pixels whose grid lies inside the picture, and which lie inside it
    // themselves (the anchor may be outside its grid), with every cell inside.
    for (int64_t j = std::max<int64_t>(0, k->height - k->yOffset - 1); j <= std::min(H - 1, H - k->yOffset - 1); ++j) {
      for (int64_t i = std::max<int64_t>(0, k->xOffset); i <= std::min(W - 1, W - k->width + k->xOffset); ++i) {
        bool inside = true;
        for (int c = 0; c < k->count; ++c) {
          const int64_t x = i + k->cells[c].x, y = j + k->cells[c].y;
          inside = inside && x >= 0 && y >= 0 && x < W && y < H;
        }
        if (!inside) continue;
        for (int64_t ch = 0; ch < bpp; ++ch) {
          int64_t sum = 0;
          for (int c = 0; c < k->count; ++c)
            sum += int64_t(k->values[c]) *
                   src[size_t((j + k->cells[c].y) * int64_t(a.stride) + (i + k->cells[c].x) * bpp + ch)];
          int64_t v = weightSum ? sum / weightSum : sum;
          const int64_t p = src[size_t(j * int64_t(a.stride) + i * bpp + ch)];
          if (strength != 10) v = p + (strength * (v - p)) / 10;
          v += k->boost;
          a.bits[size_t(j * int64_t(a.stride) + i * bpp + ch)] = uint8_t(std::clamp<int64_t>(v, 0, 255));
        }
      }
    }
  }
}

std::vector<const FilterKernel*> AllBuiltins() {
  std::vector<const FilterKernel*> all;
  for (int i = 0; i < kBuiltinKernelCount; ++i) all.push_back(GetBuiltinKernel(i));
  for (auto n : {u"gauss 3x3", u"gauss 5x5", u"gauss 7x7"}) all.push_back(FindBuiltinKernel(n));
  return all;
}

TEST(DibConvolve, MatchesPlainArithmeticForEveryBuiltinKernel) {
  for (int bits : {8, 24}) {
    for (const FilterKernel* k : AllBuiltins()) {
      for (int strength : {10, 9, 5, 0}) {
        const int passes = strength == 9 ? 2 : 1;
        SCOPED_TRACE(::testing::Message() << bits << " bits, kernel " << k->count << " cells " << k->width << "x"
                                          << k->height << ", strength " << strength);
        DibPtr image = Random(13, 11, bits, unsigned(k->count * 31 + strength));
        DibPtr expected = Copy(image.get());
        ASSERT_EQ(DibConvolve(image.get(), k, passes, strength), 1);
        ReferenceConvolve(expected.get(), k, passes, strength);
        ASSERT_TRUE(SameBlock(image.get(), expected.get()));
      }
    }
  }
}

// Kernels outside the fast ranges: weights whose sums leave 16 and 32 bits,
// negative and large strength, large boost.
TEST(DibConvolve, WideArithmeticForLargeWeightsAndUnusualParameters) {
  struct Case {
    int32_t weight;
    int32_t centre;
    int32_t boost;
    int strength;
  } cases[] = {{1000, -3, 0, 10}, {3000000, 1, 7, 10}, {-2000000000, 2000000000, 0, 10},
               {-1, 9, 100000, 10}, {-1, 9, 0, -3}, {2, 1, -5000, 1000}};
  for (const auto& c : cases) {
    FilterKernelPtr k(CreateFilterKernel(3, 3, 1, 1, 9, c.boost, u"wide"));
    int n = 0;
    for (int dy = 1; dy >= -1; --dy)
      for (int dx = -1; dx <= 1; ++dx) {
        k->cells[n] = POINT{dx, dy};
        k->values[n++] = (dx == 0 && dy == 0) ? c.centre : c.weight;
      }
    for (int bits : {8, 24}) {
      DibPtr image = Random(9, 7, bits, 5);
      DibPtr expected = Copy(image.get());
      ASSERT_EQ(DibConvolve(image.get(), k.get(), 1, c.strength), 1);
      ReferenceConvolve(expected.get(), k.get(), 1, c.strength);
      EXPECT_TRUE(SameBlock(image.get(), expected.get())) << c.weight << " " << c.strength;
    }
  }
}

// Rows wider than the vector loops, so their main bodies and tails both
// run, and rows narrower than one vector, on every loop width: every
// built-in kernel, and user kernels for each way the sums are divided
// (shifts, multipliers, negative and unit sums, no division), separable ones
// with holes and signs (whose vertical sums and their end run as one pass),
// and anchors outside the grid. Odd widths leave padding at the row ends.
class DibConvolveOnPath : public OnEnginePath {};
INSTANTIATE_TEST_SUITE_P(Paths, DibConvolveOnPath, EveryEnginePath(), PathName);

TEST_P(DibConvolveOnPath, WideRowsMatchPlainArithmetic) {
  struct Grid {
    const char* name;
    int width, height, xOffset, yOffset;
    std::vector<int32_t> weights;  // top row first
  };
  const std::vector<Grid> grids = {
      {"sum 3", 3, 1, 1, 0, {1, 1, 1}},
      {"sum 7", 3, 3, 1, 1, {1, 0, 1, 1, 1, 1, 0, 2, 0}},
      {"sum 256", 3, 3, 1, 1, {16, 32, 16, 32, 64, 32, 16, 32, 16}},
      {"sum 255", 3, 3, 1, 1, {28, 28, 28, 28, 31, 28, 28, 28, 28}},
      {"sum 1021", 2, 2, 0, 1, {255, 255, 255, 256}},
      {"sum -5", 3, 3, 1, 1, {-1, -1, -1, -1, 3, -1, -1, -1, -1}},
      {"sum -1", 3, 1, 1, 0, {-1, 1, -1}},
      {"sum 0 separable", 3, 3, 1, 1, {1, -2, 1, 2, -4, 2, 1, -2, 1}},
      {"separable with holes", 3, 3, 1, 1, {1, 0, 1, 2, 0, 2, 1, 0, 1}},
      {"separable 1x2 by 5", 5, 2, 2, 0, {1, 3, 5, 3, 1, 2, 6, 10, 6, 2}},
      {"anchor below the grid", 3, 3, 1, -1, {1, 2, 1, 2, 4, 2, 1, 2, 1}},
      {"anchor above the grid", 3, 3, 1, 3, {1, 2, 1, 2, 4, 2, 1, 2, 1}},
  };
  std::vector<FilterKernelPtr> user;
  for (const Grid& g : grids) {
    FilterKernelPtr k(CreateFilterKernel(g.width, g.height, g.xOffset, g.yOffset, g.width * g.height, 0, u"grid"));
    int n = 0;
    for (int r = 0; r < g.height; ++r)
      for (int c = 0; c < g.width; ++c) {
        k->cells[n] = POINT{c - g.xOffset, g.yOffset - r};
        k->values[n] = g.weights[size_t(n)];
        ++n;
      }
    user.push_back(std::move(k));
  }
  std::vector<const FilterKernel*> kernels = AllBuiltins();
  for (const auto& k : user) kernels.push_back(k.get());
  for (int bits : {8, 24})
    for (int width : {97, 203, 29})
    for (size_t i = 0; i < kernels.size(); ++i)
      for (int strength : {10, 7}) {
        const FilterKernel* k = kernels[i];
        SCOPED_TRACE(::testing::Message() << bits << " bits, width " << width << ", kernel " << i
                                          << (i >= kernels.size() - grids.size() ? grids[i - (kernels.size() - grids.size())].name : "")
                                          << ", strength " << strength);
        DibPtr image = Random(width, 19, bits, unsigned(i * 5 + size_t(strength) + size_t(width)));
        DibPtr expected = Copy(image.get());
        const int passes = i % 4 == 0 ? 2 : 1;
        ASSERT_EQ(DibConvolve(image.get(), k, passes, strength), 1);
        ReferenceConvolve(expected.get(), k, passes, strength);
        ASSERT_TRUE(SameBlock(image.get(), expected.get()));
      }
}

// The Gaussian 3x3 (1-2-1 by 1-2-1) runs as one fused pass per row: rows
// just under, at and over each vector width (one block, one block and an
// overlapping last one), 8 and 24 bits, pictures of one to four rows (none
// or one or two output rows), boosts that push the quotient past either end,
// two passes, and the same weights anchored off centre or scaled, which must
// not take the fused pass.
TEST_P(DibConvolveOnPath, GaussianRowsAtVectorEdges) {
  struct Variant {
    const char* name;
    int xOffset, yOffset, scale, boost;
  };
  const Variant variants[] = {
      {"centred", 1, 1, 1, 0},        {"boost -40", 1, 1, 1, -40},   {"boost 300", 1, 1, 1, 300},
      {"boost -4096", 1, 1, 1, -4096}, {"boost 4096", 1, 1, 1, 4096}, {"anchor left", 0, 1, 1, 0},
      {"anchor low", 1, 0, 1, 7},     {"doubled", 1, 1, 2, 0},
  };
  const int weights[9] = {1, 2, 1, 2, 4, 2, 1, 2, 1};
  struct Size {
    int bits, width, height;
  } sizes[] = {
      // 8 bits: output rows of 30..130 bytes around 32 and 64.
      {8, 33, 5}, {8, 34, 4}, {8, 35, 5}, {8, 65, 6}, {8, 66, 3}, {8, 67, 5}, {8, 97, 4}, {8, 130, 5},
      // 24 bits: 3 * (width - 2) bytes: 30, 33, 63, 66, 129, 192, 195.
      {24, 12, 5}, {24, 13, 4}, {24, 23, 5}, {24, 24, 3}, {24, 45, 4}, {24, 66, 5}, {24, 67, 6},
      // No output row, one output row, and a 4096-byte stride.
      {8, 70, 1}, {24, 40, 2}, {8, 70, 3}, {24, 40, 3}, {8, 4096, 4},
  };
  for (const Variant& v : variants) {
    FilterKernelPtr k(CreateFilterKernel(3, 3, v.xOffset, v.yOffset, 9, v.boost, u"gauss"));
    for (int n = 0; n < 9; ++n) {
      k->cells[n] = POINT{n % 3 - v.xOffset, v.yOffset - n / 3};
      k->values[n] = weights[n] * v.scale;
    }
    for (const Size& z : sizes)
      for (int passes : {1, 2}) {
        SCOPED_TRACE(::testing::Message() << v.name << ", " << z.bits << " bits, " << z.width << "x" << z.height
                                          << ", passes " << passes);
        DibPtr image = Random(z.width, z.height, z.bits, unsigned(z.width * 7 + z.height + passes));
        DibPtr expected = Copy(image.get());
        ASSERT_EQ(DibConvolve(image.get(), k.get(), passes, 10), 1);
        ReferenceConvolve(expected.get(), k.get(), passes, 10);
        ASSERT_TRUE(SameBlock(image.get(), expected.get()));
      }
  }
  // The built-in kernel itself.
  for (const Size& z : sizes) {
    DibPtr image = Random(z.width, z.height, z.bits, unsigned(z.width + z.bits));
    DibPtr expected = Copy(image.get());
    ASSERT_EQ(DibConvolve(image.get(), FindBuiltinKernel(u"gauss 3x3"), 1, 10), 1);
    ReferenceConvolve(expected.get(), FindBuiltinKernel(u"gauss 3x3"), 1, 10);
    ASSERT_TRUE(SameBlock(image.get(), expected.get())) << z.bits << " bits, " << z.width << "x" << z.height;
  }
}

TEST(DibConvolve, FlatAreasAndTheBorderBand) {
  // Zero-sum kernels give the raw sum: 0 on flat areas; "sculpt " adds 128.
  DibPtr laplace = Flat(6, 5, 8, 90);
  ASSERT_EQ(DibConvolve(laplace.get(), FindBuiltinKernel(u"laplace 3x3"), 1, 10), 1);
  DibPtr sculpt = Flat(6, 5, 24, 90);
  ASSERT_EQ(DibConvolve(sculpt.get(), FindBuiltinKernel(u"sculpt "), 1, 10), 1);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) {
      const bool border = x == 0 || y == 0 || x == 5 || y == 4;
      EXPECT_EQ(At(laplace.get(), x, y), border ? 90 : 0);
      for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(At(sculpt.get(), x, y, ch), border ? 90 : 128);
    }
  // "Square 2x2" (anchor top-left) leaves the rightmost column and the
  // bottom row of the picture; its weights are 0, so the rest becomes 0.
  DibPtr square = Flat(4, 3, 8, 50);
  ASSERT_EQ(DibConvolve(square.get(), GetBuiltinKernel(28), 1, 10), 1);
  EXPECT_EQ(Rows(square.get()), (std::vector<std::vector<int>>{{0, 0, 0, 50}, {0, 0, 0, 50}, {50, 50, 50, 50}}));
}

TEST(DibConvolve, StrengthBlendAndDivisionTruncateTowardZero) {
  // One cell two to the right weighing 1: the filtered value of a pixel is
  // its right-hand neighbour's.
  FilterKernelPtr k(CreateFilterKernel(2, 1, 0, 0, 1, 0, u"right"));
  k->cells[0] = POINT{1, 0};
  k->values[0] = 1;
  DibPtr image = Grey({{100, 200}, {100, 85}});
  ASSERT_EQ(DibConvolve(image.get(), k.get(), 1, 9), 1);
  EXPECT_EQ(At(image.get(), 0, 0), 190);  // 100 + 9 * 100 / 10
  image = Grey({{100, 85}});
  ASSERT_EQ(DibConvolve(image.get(), k.get(), 1, 5), 1);
  EXPECT_EQ(At(image.get(), 0, 0), 93);  // 100 + (5 * -15) / 10 = 100 - 7
  // -7 / 2 = -3 (not -4) before the clamp; with boost 4 that shows as 1.
  FilterKernelPtr pair(CreateFilterKernel(2, 1, 0, 0, 2, 4, u"pair"));
  pair->cells[0] = POINT{0, 0};
  pair->values[0] = 3;
  pair->cells[1] = POINT{1, 0};
  pair->values[1] = -1;
  image = Grey({{0, 7}});
  ASSERT_EQ(DibConvolve(image.get(), pair.get(), 1, 10), 1);
  EXPECT_EQ(At(image.get(), 0, 0), 1);
}

TEST(DibConvolve, PassesRefusalsAndUntouchedImages) {
  DibPtr image = Random(5, 5, 8, 1);
  DibPtr before = Copy(image.get());
  EXPECT_EQ(DibConvolve(image.get(), FindBuiltinKernel(u"laplace 7x7"), 1, 10), 1);  // 7x7 on 5x5
  EXPECT_TRUE(SameBlock(image.get(), before.get()));
  EXPECT_EQ(DibConvolve(image.get(), GetBuiltinKernel(18), 0, 10), 1);
  EXPECT_EQ(DibConvolve(image.get(), GetBuiltinKernel(18), -2, 10), 1);
  EXPECT_TRUE(SameBlock(image.get(), before.get()));
  EXPECT_EQ(DibConvolve(nullptr, GetBuiltinKernel(18), 1, 10), 0);
  EXPECT_EQ(DibConvolve(image.get(), nullptr, 1, 10), 0);
  for (int bits : {1, 4, 32}) {
    DibPtr other = Random(9, 9, bits, 3);
    DibPtr otherBefore = Copy(other.get());
    EXPECT_EQ(DibConvolve(other.get(), GetBuiltinKernel(18), 1, 10), 1);
    EXPECT_TRUE(SameBlock(other.get(), otherBefore.get()));
  }
  // Three passes equal three single passes.
  DibPtr three = Random(12, 9, 24, 8);
  DibPtr once = Copy(three.get());
  ASSERT_EQ(DibConvolve(three.get(), GetBuiltinKernel(18), 3, 10), 1);
  for (int p = 0; p < 3; ++p) ASSERT_EQ(DibConvolve(once.get(), GetBuiltinKernel(18), 1, 10), 1);
  EXPECT_TRUE(SameBlock(three.get(), once.get()));
}

// A kernel whose cell lies outside its own grid must not read outside the
// picture: the band narrows to the pixels whose cells are all inside.
TEST(DibConvolve, CellOutsideItsGridStaysInsideThePicture) {
  FilterKernelPtr k(CreateFilterKernel(1, 1, 0, 0, 1, 0, u"far"));
  k->cells[0] = POINT{3, -2};
  k->values[0] = 1;
  DibPtr image = Random(5, 4, 8, 4);
  DibPtr before = Copy(image.get());
  ASSERT_EQ(DibConvolve(image.get(), k.get(), 1, 10), 1);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) {
      // Memory row j = 3 - y; the cell reads (x + 3, j - 2).
      const int j = 3 - y;
      const bool inside = x + 3 < 5 && j - 2 >= 0;
      EXPECT_EQ(At(image.get(), x, y), inside ? At(before.get(), x + 3, y + 2) : At(before.get(), x, y));
    }
}

// Sizes wider than 16 bits hold: a 24-bit row of 22000 pixels is 66000 bytes.
TEST(DibConvolve, WideImagesAndCoreHeaders) {
  DibPtr wide = Random(22000, 3, 24, 6);
  DibPtr expected = Copy(wide.get());
  ASSERT_EQ(DibConvolve(wide.get(), GetBuiltinKernel(15), 1, 10), 1);
  ReferenceConvolve(expected.get(), GetBuiltinKernel(15), 1, 10);
  EXPECT_TRUE(SameBlock(wide.get(), expected.get()));

  // The same 8-bit picture with a core header (3-byte colour entries, rows
  // padded from the core fields) filters to the same pixels.
  DibPtr info = Random(7, 5, 8, 9);
  auto ia = Access(info.get());
  const size_t coreSize = 12 + 256 * 3 + ia.PixelBytes();
  DibPtr core(static_cast<PackedDib*>(std::calloc(1, coreSize)));
  BITMAPCOREHEADER h{};
  h.bcSize = 12;
  h.bcWidth = 7;
  h.bcHeight = 5;
  h.bcPlanes = 1;
  h.bcBitCount = 8;
  std::memcpy(core.get(), &h, sizeof h);
  auto ca = Access(core.get());
  ASSERT_EQ(ca.stride, ia.stride);
  std::memcpy(ca.bits, ia.bits, ia.PixelBytes());
  ASSERT_EQ(DibConvolve(core.get(), GetBuiltinKernel(6), 1, 10), 1);
  ASSERT_EQ(DibConvolve(info.get(), GetBuiltinKernel(6), 1, 10), 1);
  EXPECT_EQ(std::memcmp(ca.bits, ia.bits, ia.PixelBytes()), 0);
}

}  // namespace
