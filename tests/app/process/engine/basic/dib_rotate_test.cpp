#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "app/process/engine/dib_mat.h"
#include "app/process/engine/resize_dib.h"
#include "app/process/engine/basic/dib_fixture.h"
#include "app/process/engine/cpu_paths.h"
#include "app/process/engine/dib_basic.h"
#include "app/process/engine/dib_rotate.h"

namespace {

using cx::test::Access;
using cx::test::Bytes;
using cx::test::DibPtr;
using cx::test::FillPattern;
using cx::test::MakeDib;
using cx::test::Pixel;
using cx::test::SamePixels;
using cx::test::SetPixel;

DibPtr Clone(const PackedDib* dib) {
  const auto b = Bytes(dib);
  auto* p = static_cast<PackedDib*>(std::malloc(b.size()));
  std::memcpy(p, b.data(), b.size());
  return DibPtr(p);
}

// Runs an operation that may replace the block; returns the result (or the
// untouched image) and the operation's answer.
template <class Op>
int Apply(DibPtr& dib, Op op) {
  PackedDib* image = dib.release();
  const int result = op(&image);
  dib.reset(image);
  return result;
}

// ---------------------------------------------------------------------------
// A plain reading of the resampling rules, pixel by pixel, in memory
// coordinates: what the engine's faster loops must reproduce bit for bit.

struct Ref {
  const PackedDib* dib;
  cx::process::DibAccess a;
  explicit Ref(const PackedDib* d) : dib(d), a(Access(d)) {}
  int W() const { return int(a.width); }
  int H() const { return int(a.height); }
  // Blue, green, red of memory (col, row).
  void Colour(int col, int row, float* out) const {
    const uint8_t* p = a.MemoryRow(size_t(row));
    if (a.bitCount == 24) {
      out[0] = p[col * 3];
      out[1] = p[col * 3 + 1];
      out[2] = p[col * 3 + 2];
      return;
    }
    const RGBQUAD q = a.Colour(cx::process::GetIndex(p, size_t(col), a.bitCount));
    out[0] = q.rgbBlue;
    out[1] = q.rgbGreen;
    out[2] = q.rgbRed;
  }
  void Sample(int X, int R, float fx, float fy, bool bicubic, float* out) const {
    for (int k = 0; k < 3; ++k) out[k] = 0;
    if (!bicubic) {
      const int col = std::max(0, std::min(X, W() - 2)), row = std::max(0, std::min(R, H() - 2));
      const int col1 = std::min(col + 1, W() - 1), row1 = std::min(row + 1, H() - 1);
      float p00[3], p10[3], p01[3], p11[3];
      Colour(col, row, p00);
      Colour(col1, row, p10);
      Colour(col, row1, p01);
      Colour(col1, row1, p11);
      for (int k = 0; k < 3; ++k)
        out[k] = p00[k] * ((1 - fx) * (1 - fy)) + p10[k] * (fx * (1 - fy)) + p01[k] * ((1 - fx) * fy) +
                 p11[k] * (fx * fy);
      return;
    }
    const float wx[4] = {CubicKernel(1 + fx), CubicKernel(fx), CubicKernel(1 - fx), CubicKernel(2 - fx)};
    const float wy[4] = {CubicKernel(1 + fy), CubicKernel(fy), CubicKernel(1 - fy), CubicKernel(2 - fy)};
    for (int m = 0; m < 4; ++m)
      for (int n = 0; n < 4; ++n) {
        float p[3];
        Colour(std::clamp(X - 1 + n, 0, W() - 1), std::clamp(R - 1 + m, 0, H() - 1), p);
        for (int k = 0; k < 3; ++k) out[k] += p[k] * (wx[n] * wy[m]);
      }
  }
  // The stored value of a sampled colour: 24-bit as 0x00RRGGBB, else the
  // nearest entry of the colour table.
  uint32_t Store(const float* v, const DibPalette* palette) const {
    auto c = [](float x) { return uint32_t(int(std::min(255.0f, std::max(0.0f, x)))); };
    if (a.bitCount == 24) return c(v[0]) | c(v[1]) << 8 | c(v[2]) << 16;
    return GetNearestPaletteIndex(palette, c(v[2]) | c(v[1]) << 8 | c(v[0]) << 16);
  }
};

uint32_t MemoryPixel(const PackedDib* dib, int col, int row) {
  return Pixel(dib, size_t(col), Access(dib).height - 1 - size_t(row));
}

void ExpectRotationMatchesReference(const PackedDib* source, const PackedDib* turned, float angle, bool bicubic,
                                    uint32_t fill) {
  Ref ref(source);
  auto palette = DibCreatePalette(source);
  const double theta = double(angle / 180.0f) * M_PI;
  const float c = float(std::cos(theta)), s = float(std::sin(theta));
  const auto d = Access(turned);
  const int W2 = int(d.width), H2 = int(d.height);
  int covered = 0;
  for (int i = 0; i < H2; ++i)
    for (int j = 0; j < W2; ++j) {
      const int dy = H2 / 2 - i, dx = j - W2 / 2;
      const float x = float(dx) * c + float(dy) * s + float(ref.W() / 2);
      const float r = float(ref.H() / 2) - (float(dy) * c - float(dx) * s);
      const int X = int(x), R = int(r);
      uint32_t expected = fill;
      if (X >= 0 && X <= ref.W() - 1 && R >= 0 && R <= ref.H() - 1) {
        float v[3];
        ref.Sample(X, R, x - float(X), r - float(R), bicubic, v);
        expected = ref.Store(v, palette.get());
        ++covered;
      }
      ASSERT_EQ(MemoryPixel(turned, j, i), expected) << "angle " << angle << " at " << j << "," << i;
    }
  EXPECT_GT(covered, 0);
}

struct Kind {
  int bits;
  bool core;
  uint32_t entries;  // colour-table length (0: standard)
  bool colourTable;  // a colour table that is not the grey ramp
};

std::vector<uint32_t> Rainbow(size_t n) {
  std::vector<uint32_t> c;
  for (size_t i = 0; i < n; ++i) c.push_back(uint32_t((i * 37) & 0xFF) << 16 | uint32_t((i * 91) & 0xFF) << 8 | uint32_t((i * 13) & 0xFF));
  return c;
}

DibPtr Pattern(const Kind& k, int w, int h, uint32_t seed) {
  auto dib = MakeDib(w, h, k.bits, k.core, k.entries, k.colourTable ? Rainbow(256) : std::vector<uint32_t>{});
  FillPattern(dib.get(), seed);
  return dib;
}

const Kind kKinds[] = {{24, false, 0, false}, {8, false, 0, false}, {8, false, 0, true}, {4, false, 0, true},
                       {1, false, 0, false},  {24, true, 0, false},  {8, true, 0, true}};

TEST(DibRotate, ArbitraryAnglesFollowTheKernelsExactly) {
  for (const auto& k : kKinds)
    for (float angle : {30.0f, -45.0f, 123.4f, 200.0f, -90.0f})
      for (bool bicubic : {false, true}) {
        auto dib = Pattern(k, 13, 7, uint32_t(angle * 10) + uint32_t(k.bits));
        auto source = Clone(dib.get());
        ASSERT_EQ(Apply(dib, [&](PackedDib** p) { return DibRotate(p, angle, bicubic ? 1 : 0); }), 1);
        const uint32_t fill = k.bits == 24 ? 0xFFFFFFu : (1u << k.bits) - 1;
        ExpectRotationMatchesReference(source.get(), dib.get(), angle, bicubic, fill);
        if (HasFatalFailure()) return;
      }
}

TEST(DibRotate, LargerGreyAndColourPicturesFollowTheKernelsExactly) {
  // Wide enough for the eight-pixel loops and their scalar tails.
  for (const auto& k : {kKinds[0], kKinds[1]})
    for (auto [w, h, angle] : {std::tuple{61, 37, 7.5f}, {61, 37, 61.0f}, {61, 37, -133.0f}, {9, 2, 1.0f},
                               {2, 23, 90.5f}, {40, 40, 179.0f}, {33, 17, -0.7f}})
      for (bool bicubic : {false, true}) {
        auto dib = Pattern(k, w, h, uint32_t(angle));
        auto source = Clone(dib.get());
        ASSERT_EQ(Apply(dib, [&](PackedDib** p) { return DibRotate(p, angle, bicubic ? 1 : 0); }), 1);
        ExpectRotationMatchesReference(source.get(), dib.get(), angle, bicubic, k.bits == 24 ? 0xFFFFFFu : 255u);
        if (HasFatalFailure()) return;
      }
}

// The vector rows (eight pixels a step, where the processor has them) and
// the plain rows both follow the kernels exactly, on pictures wide enough for
// several blocks per tile and with partly covered blocks at the edges, and on
// wide and tall ones whose results span several tiles each way.
class RotatePaths : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override { cx::process::ForcePlainPaths(GetParam()); }
  void TearDown() override { cx::process::ForcePlainPaths(false); }
};

TEST_P(RotatePaths, WidePicturesFollowTheKernelsExactly) {
  for (const auto& k : {kKinds[0], kKinds[1], kKinds[5]})
    for (auto [w, h, angle] : {std::tuple{300, 41, 30.0f}, {157, 90, -12.5f}, {64, 64, 135.0f}, {33, 260, 80.0f},
                               {700, 150, 30.0f}, {120, 600, -20.0f}})
      for (bool bicubic : {false, true}) {
        auto dib = Pattern(k, w, h, uint32_t(w + h));
        auto source = Clone(dib.get());
        ASSERT_EQ(Apply(dib, [&](PackedDib** p) { return DibRotate(p, angle, bicubic ? 1 : 0); }), 1);
        ExpectRotationMatchesReference(source.get(), dib.get(), angle, bicubic, k.bits == 24 ? 0xFFFFFFu : 255u);
        if (HasFatalFailure()) return;
      }
}

INSTANTIATE_TEST_SUITE_P(Paths, RotatePaths, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& p) { return p.param ? "Plain" : "Fastest"; });

TEST(DibRotate, SizesOfTheTurnedPicture) {
  struct Case {
    int w, h;
    float angle;
    int w2, h2;
  } cases[] = {{200, 100, 45, 212, 212}, {200, 100, -90, 100, 200}, {10, 4, 30, 11, 8}, {1, 1, 45, 1, 1},
               {200, 100, 135, 212, 212}, {200, 100, -270, 100, 200}};
  for (const auto& c : cases) {
    auto dib = MakeDib(c.w, c.h, 24);
    ASSERT_EQ(Apply(dib, [&](PackedDib** p) { return DibRotate(p, c.angle, 0); }), 1);
    EXPECT_EQ(dib->biWidth, c.w2) << c.angle;
    EXPECT_EQ(dib->biHeight, c.h2) << c.angle;
    EXPECT_EQ(dib->biSizeImage, DibStride(c.w2, 24) * uint64_t(c.h2));
  }
}

TEST(DibRotate, FortyFiveDegreesFillsTheCornersAndCentresThePicture) {
  auto dib = MakeDib(200, 100, 24);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x) SetPixel(dib.get(), x, y, 0x204060);
  ASSERT_EQ(Apply(dib, [](PackedDib** p) { return DibRotate(p, 45, 0); }), 1);
  for (auto [x, y] : {std::pair{0, 0}, {211, 0}, {0, 211}, {211, 211}}) EXPECT_EQ(Pixel(dib.get(), x, y), 0xFFFFFFu);
  EXPECT_EQ(Pixel(dib.get(), 106, 106), 0x204060u);
  // Symmetric about the centre: the picture's extent along the middle row.
  int left = 0, right = 211;
  while (Pixel(dib.get(), left, 106) == 0xFFFFFFu) ++left;
  while (Pixel(dib.get(), right, 106) == 0xFFFFFFu) --right;
  EXPECT_NEAR(left, 211 - right, 2);
}

TEST(DibRotate, WholeTurnsAndTinyAnglesDoNothing) {
  for (float angle : {0.0f, 0.005f, 360.0f, -360.0f, 720.004f, -0.009f}) {
    auto dib = Pattern(kKinds[0], 5, 3, 1);
    const auto before = Bytes(dib.get());
    PackedDib* kept = dib.get();
    EXPECT_EQ(Apply(dib, [&](PackedDib** p) { return DibRotate(p, angle, 0); }), 0) << angle;
    EXPECT_EQ(dib.get(), kept);
    EXPECT_EQ(Bytes(dib.get()), before);
  }
  EXPECT_EQ(DibRotate(nullptr, 30, 0), 0);
  PackedDib* none = nullptr;
  EXPECT_EQ(DibRotate(&none, 30, 0), 0);
}

TEST(DibRotate, QuarterAnglesTakeTheExactTurns) {
  struct Case {
    float angle;
    int (*turn)(PackedDib**);
  } cases[] = {{90, DibRotate90},   {180, DibRotate180}, {270, DibRotate270},
               {90.005f, DibRotate90}, {450, DibRotate90},  {810.004f, DibRotate90}};
  for (const auto& c : cases) {
    auto a = Pattern(kKinds[2], 7, 5, 3);
    auto b = Clone(a.get());
    ASSERT_EQ(Apply(a, [&](PackedDib** p) { return DibRotate(p, c.angle, 1); }), 1);
    ASSERT_EQ(Apply(b, c.turn), 1);
    EXPECT_EQ(Bytes(a.get()), Bytes(b.get())) << c.angle;
  }
}

TEST(DibRotate, QuarterTurnsMovePixelsExactly) {
  for (const auto& k : kKinds)
    for (int w : {1, 5, 9, 33, 37}) {
      const int h = w == 37 ? 29 : 3 + w % 4;
      auto dib = Pattern(k, w, h, uint32_t(w));
      auto source = Clone(dib.get());
      const auto original = Bytes(dib.get());
      // Clockwise: picture (x, y) goes to (h - 1 - y, x).
      ASSERT_EQ(Apply(dib, DibRotate90), 1);
      ASSERT_EQ(Access(dib.get()).width, size_t(h));
      ASSERT_EQ(Access(dib.get()).height, size_t(w));
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) ASSERT_EQ(Pixel(dib.get(), h - 1 - y, x), Pixel(source.get(), x, y));
      for (int turn = 0; turn < 3; ++turn) ASSERT_EQ(Apply(dib, DibRotate90), 1);
      EXPECT_EQ(Bytes(dib.get()), original) << k.bits << " bits, width " << w;

      ASSERT_EQ(Apply(dib, DibRotate180), 1);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) ASSERT_EQ(Pixel(dib.get(), w - 1 - x, h - 1 - y), Pixel(source.get(), x, y));
      ASSERT_EQ(Apply(dib, DibRotate180), 1);
      EXPECT_EQ(Bytes(dib.get()), original);

      ASSERT_EQ(Apply(dib, DibRotate270), 1);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) ASSERT_EQ(Pixel(dib.get(), y, w - 1 - x), Pixel(source.get(), x, y));
      ASSERT_EQ(Apply(dib, DibRotate90), 1);
      EXPECT_EQ(Bytes(dib.get()), original);
    }
}

TEST(DibRotate, TurnsKeepResolutionAndSetTheTrueSize) {
  auto dib = MakeDib(5, 3, 8);
  dib->biSizeImage = 0;
  ASSERT_EQ(Apply(dib, DibRotate90), 1);
  EXPECT_EQ(dib->biXPelsPerMeter, 3780);
  EXPECT_EQ(dib->biYPelsPerMeter, 2835);
  EXPECT_EQ(dib->biSizeImage, 4u * 5);
  auto deep = MakeDib(4, 4, 16);
  EXPECT_EQ(Apply(deep, DibRotate90), 0);
  EXPECT_EQ(Apply(deep, [](PackedDib** p) { return DibRotate(p, 33, 0); }), 0);
}

TEST(DibRotate, FillStaysInsideAShortColourTable) {
  auto dib = MakeDib(6, 6, 8, false, 4, {0x000000, 0xFFFFFF, 0x808080, 0xF0F0F0});
  FillPattern(dib.get(), 5, 4);
  ASSERT_EQ(Apply(dib, [](PackedDib** p) { return DibRotate(p, 45, 0); }), 1);
  EXPECT_EQ(Pixel(dib.get(), 0, 0), 1u);  // the entry nearest to white
  const auto a = Access(dib.get());
  for (size_t y = 0; y < a.height; ++y)
    for (size_t x = 0; x < a.width; ++x) ASSERT_LT(Pixel(dib.get(), x, y), 4u);
}

TEST(DibRotate, OnePixelWideImagesStayInBounds) {
  for (const auto& k : kKinds)
    for (auto [w, h] : {std::pair{1, 6}, {6, 1}, {1, 1}})
      for (int quality : {0, 1}) {
        auto dib = Pattern(k, w, h, 2);
        auto source = Clone(dib.get());
        ASSERT_EQ(Apply(dib, [&](PackedDib** p) { return DibRotate(p, 17, quality); }), 1);
        const uint32_t fill = k.bits == 24 ? 0xFFFFFFu : (1u << k.bits) - 1;
        ExpectRotationMatchesReference(source.get(), dib.get(), 17, quality != 0, fill);
      }
}

TEST(CubicKernel, Values) {
  struct Case {
    float t, w;
  } cases[] = {{0, 1}, {1, 0}, {2, 0}, {-0.5f, 0.625f}, {0.5f, 0.625f}, {1.5f, -0.125f}, {-1.5f, -0.125f}, {3, 0}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(CubicKernel(c.t), c.w) << c.t;
}

// ---------------------------------------------------------------------------

void ExpectScaleMatchesReference(const PackedDib* source, const PackedDib* scaled, bool bicubic) {
  Ref ref(source);
  auto palette = DibCreatePalette(source);
  const auto d = Access(scaled);
  const float kx = float(ref.W()) / float(d.width), ky = float(ref.H()) / float(d.height);
  for (int i = 0; i < int(d.height); ++i)
    for (int j = 0; j < int(d.width); ++j) {
      const float x = float(j) * kx, r = float(i) * ky;
      const int X = int(x), R = int(r);
      float v[3];
      ref.Sample(X, R, x - float(X), r - float(R), bicubic, v);
      ASSERT_EQ(MemoryPixel(scaled, j, i), ref.Store(v, palette.get())) << j << "," << i;
    }
}

TEST(DibScale, IndexedImagesUseTheMethod) {
  for (const auto& k : kKinds) {
    if (k.bits == 24 && !k.core) continue;  // resampled by ResizeDib
    for (auto [w, h] : {std::pair{17, 9}, {5, 3}, {1, 4}, {45, 29}, {8, 2}})
      for (int method : {1, 2}) {
        auto dib = Pattern(k, 11, 6, uint32_t(w * method));
        auto source = Clone(dib.get());
        ASSERT_EQ(Apply(dib, [&](PackedDib** p) { return DibScale(p, w, h, method); }), 1);
        ASSERT_EQ(Access(dib.get()).width, size_t(w));
        ASSERT_EQ(Access(dib.get()).height, size_t(h));
        ExpectScaleMatchesReference(source.get(), dib.get(), method == 2);
        if (HasFatalFailure()) return;
      }
  }
}

TEST(DibScale, WiderGreyPicturesFollowTheKernelsExactly) {
  // Wide enough for the sixteen-pixel loops: factors whose eight neighbouring
  // pixels fit in 16 source bytes and factors beyond that, with tails.
  for (auto [w, h] : {std::pair{60, 13}, {30, 7}, {24, 5}, {20, 4}, {19, 3}, {16, 3}, {77, 2}, {41, 9}, {17, 30},
                      {160, 9}, {33, 1}})
    for (int method : {1, 2}) {
      auto dib = Pattern(kKinds[1], 40, 9, uint32_t(w + h));
      auto source = Clone(dib.get());
      ASSERT_EQ(Apply(dib, [&](PackedDib** p) { return DibScale(p, w, h, method); }), 1);
      ExpectScaleMatchesReference(source.get(), dib.get(), method == 2);
      if (HasFatalFailure()) return;
    }
}

// Grey rows take sixteen pixels a step with AVX-512 and eight with AVX2
// (where the factor lets a 16-byte window of each source row hold the
// samples), then one at a time; bicubic rows reading the same four source
// rows, or all but one, are made in pairs. Every road follows the kernels
// exactly, with each kind of tail.
enum class Road { Fastest, Avx2, Plain };

class ScalePaths : public testing::TestWithParam<Road> {
 protected:
  void SetUp() override {
    cx::process::ForcePlainPaths(GetParam() == Road::Plain);
    cx::process::CapAtAvx2(GetParam() == Road::Avx2);
  }
  void TearDown() override {
    cx::process::ForcePlainPaths(false);
    cx::process::CapAtAvx2(false);
  }
};

TEST_P(ScalePaths, GreyPicturesFollowTheKernelsExactly) {
  struct Case {
    int sourceWidth, sourceHeight, width, height;
  } cases[] = {
      {40, 9, 60, 13},    // 1.5: blocks of sixteen, then eight, then four alone
      {64, 10, 96, 15},   // whole blocks of sixteen, no tail
      {32, 6, 56, 11},    // three blocks of sixteen and one of eight
      {20, 5, 23, 5},     // sixteen, then seven alone; rows one to one
      {20, 5, 31, 8},     // one pixel short of two blocks of sixteen
      {30, 4, 47, 6},     // two of sixteen, one of eight, seven alone
      {40, 9, 45, 30},    // sixteen samples span too much; eight still fit
      {16, 4, 120, 31},   // the narrowest source the windows take, factor 7.5
      {17, 2, 200, 3},    // two source rows, large factor
      {300, 7, 450, 11},  // many blocks
      {40, 1, 61, 4},     // one source row: every row reads the same ones
      {40, 9, 60, 1},     // one destination row
      {15, 6, 40, 9},     // too narrow for the windows
      {60, 13, 40, 9},    // shrinking
      // Enlarging down the rows, or shrinking them by less than half, the AVX2
      // road converts each source row once and keeps the last four.
      {64, 30, 40, 16},   // shrinking by 15/8: rows skip source rows
      {40, 21, 30, 11},   // just under half as many rows
      {40, 22, 30, 11},   // half as many rows: each source row read once or twice
      {40, 9, 80, 18},    // 2: every other row falls on a source row
      {24, 30, 36, 31},   // a little over one to one: a new source row at nearly every row
      {33, 2, 50, 7},     // two source rows, both repeated at the edges
      {33, 3, 47, 40},    // three source rows for many rows each; odd width
      {20, 3, 160, 64},   // factor 21 down the rows, 8 across
      {16, 20, 17, 60},   // one block of eight, nine alone; factor 3
      {1, 1, 40, 30},     // one pixel
  };
  for (const auto& c : cases)
    for (int method : {1, 2}) {
      auto dib = Pattern(kKinds[1], c.sourceWidth, c.sourceHeight, uint32_t(c.width * method + c.height));
      auto source = Clone(dib.get());
      ASSERT_EQ(Apply(dib, [&](PackedDib** p) { return DibScale(p, c.width, c.height, method); }), 1);
      ExpectScaleMatchesReference(source.get(), dib.get(), method == 2);
      if (HasFatalFailure()) return;
    }
}

// Flat areas and gentle ramps put most sums within a rounding of a whole
// value, where any change to the products or to the order of the sums shows
// as a different byte; random pixels seldom do.
TEST_P(ScalePaths, EvenGreyPicturesFollowTheKernelsExactly) {
  struct Case {
    int sourceWidth, sourceHeight, width, height;
  } cases[] = {
      {40, 9, 60, 13},     // 1.5
      {24, 100, 40, 299},  // rows just past a source row (fractions of a few thousandths)
      {33, 12, 80, 40},    // uneven factors, odd width
      {64, 10, 40, 7},     // shrinking
  };
  const std::function<uint32_t(int, int)> pictures[] = {
      [](int, int) { return 255u; },
      [](int, int) { return 77u; },
      [](int x, int y) { return uint32_t(3 * x + 2 * y) & 255; },  // ramps, wrapping from 255 to 0
      [](int x, int y) { return (x / 3 + y / 2) % 2 ? 255u : 0u; },  // blocks of black and white
  };
  for (const auto& c : cases)
    for (const auto& picture : pictures)
      for (int method : {1, 2}) {
        auto dib = MakeDib(c.sourceWidth, c.sourceHeight, 8, false, 0, {});
        for (int y = 0; y < c.sourceHeight; ++y)
          for (int x = 0; x < c.sourceWidth; ++x) SetPixel(dib.get(), size_t(x), size_t(y), picture(x, y));
        auto source = Clone(dib.get());
        ASSERT_EQ(Apply(dib, [&](PackedDib** p) { return DibScale(p, c.width, c.height, method); }), 1);
        ExpectScaleMatchesReference(source.get(), dib.get(), method == 2);
        if (HasFatalFailure()) return;
      }
}

// Colour pictures get exactly the bytes of the library's resize with
// ResizeDib's choice (area averaging unless the pixel count grows, else
// cubic), whichever road gives them.
TEST_P(ScalePaths, ColourPicturesGetResizeDibsBytes) {
  struct Case {
    int sourceWidth, sourceHeight, width, height;
  } cases[] = {
      {400, 160, 300, 120},  // shrinking by 3/4
      {400, 160, 600, 240},  // enlarging by 3/2
      {37, 23, 29, 17},      // uneven shrinking
      {37, 23, 41, 30},      // uneven enlarging
      {300, 20, 7, 3},       // many source pixels per destination pixel
      {2001, 41, 2000, 40},  // cells ending within a thousandth of a pixel
      {9, 5, 200, 90},       // large factor
      {100, 40, 50, 13},     // whole factor along one side only
      {100, 40, 50, 20},     // whole factors along both sides
      {60, 30, 90, 15},      // wider, lower, fewer pixels
      {60, 30, 20, 100},     // narrower, higher, more pixels
      {1, 1, 5, 3},          // one pixel
      {5, 1, 3, 1},          // one row
      {1, 7, 3, 11},         // one column
      {8, 8, 1, 1},          // down to one pixel
      {16, 9, 17, 9},        // 51 values a row: the last three in integers
      {16, 9, 21, 10},       // 63 values: seven in integers
      {16, 9, 24, 10},       // 72 values: none in integers
  };
  for (const auto& c : cases) {
    auto dib = MakeDib(c.sourceWidth, c.sourceHeight, 24);
    FillPattern(dib.get(), uint32_t(c.width * 7 + c.height));
    const bool grows = int64_t(c.width) * c.height > int64_t(c.sourceWidth) * c.sourceHeight;
    cv::Mat expected;
    cv::resize(cx::multiimage::DibRowsView(dib.get()), expected, cv::Size(c.width, c.height), 0, 0,
               grows ? cv::INTER_CUBIC : cv::INTER_AREA);
    ASSERT_EQ(Apply(dib, [&](PackedDib** p) { return DibScale(p, c.width, c.height, 1); }), 1);
    const cv::Mat got = cx::multiimage::DibRowsView(dib.get());
    ASSERT_EQ(cv::norm(got, expected, cv::NORM_INF), 0)
        << c.sourceWidth << "x" << c.sourceHeight << " to " << c.width << "x" << c.height;
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, ScalePaths, testing::Values(Road::Fastest, Road::Avx2, Road::Plain),
                         [](const testing::TestParamInfo<Road>& p) {
                           return p.param == Road::Fastest ? "Fastest" : p.param == Road::Avx2 ? "Avx2" : "Plain";
                         });

TEST(DibScale, ColourImagesGoThroughResizeDibWhateverTheMethod) {
  for (auto [w, h, interpolation] :
       {std::tuple{500, 400, cv::INTER_AREA}, {1500, 1000, cv::INTER_CUBIC}, {400, 1000, cv::INTER_AREA}}) {
    auto dib = MakeDib(1000, 400, 24);
    FillPattern(dib.get(), 11);
    const cv::Mat expected = [&] {
      cv::Mat out;
      cv::resize(cx::multiimage::DibRowsView(dib.get()), out, cv::Size(w, h), 0, 0, interpolation);
      return out;
    }();
    ASSERT_EQ(Apply(dib, [&](PackedDib** p) { return DibScale(p, w, h, 1); }), 1);
    EXPECT_EQ(cv::norm(cx::multiimage::DibRowsView(dib.get()), expected, cv::NORM_INF), 0) << w << "x" << h;
    EXPECT_EQ(dib->biSizeImage, DibStride(w, 24) * uint64_t(h));
    EXPECT_EQ(dib->biXPelsPerMeter, MulDiv(3780, w, 1000));
    EXPECT_EQ(dib->biYPelsPerMeter, MulDiv(2835, h, 400));
  }
}

// Leaves freed heap blocks of about `bytes` full of 0xAB, so that a block
// allocated next shows any byte the engine forgot to set.
void DirtyTheHeap(size_t bytes) {
  std::vector<void*> blocks;
  for (size_t size : {bytes, bytes + 8, bytes + 16, bytes + 1024}) {
    void* p = std::malloc(size);
    std::memset(p, 0xAB, size);
    blocks.push_back(p);
  }
  for (void* p : blocks) std::free(p);
}

// Padding bytes of every row.
std::vector<uint8_t> Padding(const PackedDib* dib) {
  const auto a = Access(dib);
  std::vector<uint8_t> out;
  const size_t used = (a.width * size_t(a.bitCount) + 7) / 8;
  for (size_t r = 0; r < a.height; ++r)
    for (size_t k = used; k < a.stride; ++k) out.push_back(a.MemoryRow(r)[k]);
  return out;
}

TEST(DibScale, NewBlocksHaveZeroPaddingAndReservedBytes) {
  // Kinds: 0 colour, 1 grey ramp, 2 indexed colours.
  struct Case {
    int kind;
    int (*op)(PackedDib**);
    uint8_t padding;
  } cases[] = {
      {2, DibRotate90, 0},
      {0, DibRotate270, 0},
      {1, DibRotate180, 0},
      {0, DibToGray, 0},
      {2, [](PackedDib** p) { return DibScale(p, 5, 3, 1); }, 0},
      {1, [](PackedDib** p) { return DibScale(p, 21, 3, 2); }, 0},
      {0, [](PackedDib** p) { return DibScale(p, 5, 3, 1); }, 0},
      {2, [](PackedDib** p) { return DibRotate(p, 45, 1); }, 0xFF},
      {1, [](PackedDib** p) { return DibRotate(p, 45, 0); }, 0xFF},
      {0, [](PackedDib** p) { return DibRotate(p, 33, 0); }, 0xFF},
  };
  for (const auto& c : cases) {
    const int bits = kKinds[c.kind].bits;
    auto dib = Pattern(kKinds[c.kind], 18, 5, 3);
    DirtyTheHeap(Bytes(dib.get()).size() * 2);
    ASSERT_EQ(Apply(dib, c.op), 1);
    for (uint8_t b : Padding(dib.get())) ASSERT_EQ(b, c.padding) << bits << " bits";
    const auto a = Access(dib.get());
    for (size_t i = 0; i < a.paletteEntries; ++i) ASSERT_EQ(a.palette[i * 4 + 3], 0) << "reserved byte " << i;
  }
}

TEST(DibScale, RefusalsLeaveTheImage) {
  auto dib = Pattern(kKinds[1], 6, 4, 1);
  const auto before = Bytes(dib.get());
  EXPECT_EQ(Apply(dib, [](PackedDib** p) { return DibScale(p, 6, 4, 1); }), 0);
  EXPECT_EQ(Apply(dib, [](PackedDib** p) { return DibScale(p, 0, 4, 1); }), 0);
  EXPECT_EQ(Apply(dib, [](PackedDib** p) { return DibScale(p, 3, -1, 1); }), 0);
  EXPECT_EQ(Apply(dib, [](PackedDib** p) { return DibScale(p, 3, 2, 7); }), 0);
  EXPECT_EQ(Apply(dib, [](PackedDib** p) { return DibScale(p, 70000, 70000, 1); }), 0);
  EXPECT_EQ(Bytes(dib.get()), before);
  EXPECT_EQ(DibScale(nullptr, 3, 3, 1), 0);
}

TEST(ResizeDib, OnlyWritesMatchingColourBlocks) {
  auto grey = MakeDib(8, 8, 8);
  auto target = MakeDib(4, 4, 8);
  const auto before = Bytes(target.get());
  EXPECT_EQ(ResizeDib(grey.get(), target.get()), 0);
  EXPECT_EQ(Bytes(target.get()), before);
  auto colour = MakeDib(8, 8, 24);
  EXPECT_EQ(ResizeDib(colour.get(), target.get()), -1);  // rows of another depth would not fit
  EXPECT_EQ(ResizeDib(nullptr, target.get()), -1);
  auto quad = MakeDib(6, 2, 32);
  FillPattern(quad.get(), 4);
  auto quadTarget = MakeDib(3, 1, 32);
  EXPECT_EQ(ResizeDib(quad.get(), quadTarget.get()), 0);
  cv::Mat expected;
  cv::resize(cx::multiimage::DibRowsView(quad.get()), expected, cv::Size(3, 1), 0, 0, cv::INTER_AREA);
  EXPECT_EQ(cv::norm(cx::multiimage::DibRowsView(quadTarget.get()), expected, cv::NORM_INF), 0);
}

}  // namespace
