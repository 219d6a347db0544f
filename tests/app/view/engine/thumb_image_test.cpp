#include "app/view/engine/thumb_image.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

struct Free {
  void operator()(void* p) const { std::free(p); }
};
using Dib = std::unique_ptr<PackedDib, Free>;

// 4 x 4 rows: B = 12x + 36y, G = 255 - B, R = 200 (x column, y storage row).
std::vector<uint8_t> Fixture4x4() {
  std::vector<uint8_t> rows(DibStride(4, 24) * 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      uint8_t* p = rows.data() + DibStride(4, 24) * y + 3 * x;
      p[0] = uint8_t(12 * x + 36 * y);
      p[1] = uint8_t(255 - p[0]);
      p[2] = 200;
    }
  return rows;
}

int B(const std::vector<uint8_t>& rows, int w, int x, int y) { return rows[DibStride(w, 24) * y + 3 * x]; }

}  // namespace

TEST(ThumbFitTest, SizesInTheBoxes) {
  struct Case {
    int w, h, box, tw, th;
  } cases[] = {
      {50, 40, 96, 50, 40},     // fits: never enlarged
      {50, 40, 32, 32, 26},     // 32 - 2 * ((32 - 32 * 40 / 50) / 2)
      {1000, 10, 96, 96, 1},    // height 0 raised to 1
      {10, 1000, 96, 1, 96},
      {96, 96, 96, 96, 96},
      {97, 97, 96, 96, 96},     // equal ratios
      {200, 100, 96, 96, 48},
      {100, 200, 96, 48, 96},
      {4000, 3000, 96, 96, 72},
      {640, 480, 32, 32, 24},
      {0, 10, 96, 0, 0},        // no image
  };
  for (const Case& c : cases) {
    const ThumbSize s = FitIntoBox(c.w, c.h, c.box, c.box);
    EXPECT_EQ(s.width, c.tw) << c.w << "x" << c.h << " in " << c.box;
    EXPECT_EQ(s.height, c.th) << c.w << "x" << c.h << " in " << c.box;
  }
}

// Both resamplers on a 4 x 4 picture whose values are linear in x and y, so
// every expected value is a whole number.
TEST(ThumbResampleTest, AreaAveragingAndBilinearOnFixtures) {
  const std::vector<uint8_t> src = Fixture4x4();
  struct Sample {
    int x, y, b;
  };
  struct Case {
    const char* what;
    int W, H;
    std::vector<Sample> samples;
  } cases[] = {
      // Both shrink: area averages (2 x 2 blocks).
      {"area 2x2", 2, 2, {{0, 0, 24}, {1, 0, 48}, {0, 1, 96}, {1, 1, 120}}},
      // Both shrink by 4/3: pixels straddling a boundary are split by position.
      {"area 3x3", 3, 3, {{0, 0, 12}, {1, 0, 27}, {2, 0, 42}, {0, 1, 57}, {1, 1, 72}, {2, 2, 132}}},
      // Enlarging: bilinear from each destination pixel's top-left corner.
      {"bilinear 8x8", 8, 8, {{0, 0, 0}, {1, 0, 6}, {3, 2, 54}, {6, 0, 36}, {7, 7, 144}}},
      // One side shrinks, the other grows: bilinear, not averaging.
      {"bilinear 2x8", 2, 8, {{1, 1, 42}, {1, 0, 24}, {0, 7, 108}}},
      // Same size in one direction, smaller in the other: bilinear picks.
      {"bilinear 4x2", 4, 2, {{1, 1, 84}, {3, 0, 36}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> out = ResampleRows24(src.data(), 4, 4, c.W, c.H);
    ASSERT_EQ(out.size(), DibStride(c.W, 24) * c.H);
    for (const Sample& s : c.samples) EXPECT_EQ(B(out, c.W, s.x, s.y), s.b) << s.x << "," << s.y;
    for (int y = 0; y < c.H; ++y)
      for (int x = 0; x < c.W; ++x) {
        const uint8_t* p = out.data() + DibStride(c.W, 24) * y + 3 * x;
        EXPECT_EQ(p[0] + p[1], 255) << x << "," << y;  // every channel resampled alike
        EXPECT_EQ(p[2], 200);
      }
    // Padding bytes at the ends of the rows are zero.
    const size_t data = size_t(c.W) * 3, stride = DibStride(c.W, 24);
    for (int y = 0; y < c.H; ++y)
      for (size_t i = data; i < stride; ++i) EXPECT_EQ(out[stride * y + i], 0);
  }
  EXPECT_TRUE(ResampleRows24(src.data(), 4, 4, 0, 3).empty());
  EXPECT_TRUE(ResampleRows24(nullptr, 4, 4, 2, 2).empty());
}

// A large picture averaged down keeps a flat colour flat (no drift from the
// summation) and keeps its extremes within range.
TEST(ThumbResampleTest, FlatPictureStaysFlat) {
  const int w = 1000, h = 750;
  std::vector<uint8_t> src(DibStride(w, 24) * h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = src.data() + DibStride(w, 24) * y + 3 * x;
      p[0] = 255;
      p[1] = 0;
      p[2] = 77;
    }
  const std::vector<uint8_t> out = ResampleRows24(src.data(), w, h, 96, 72);
  for (int y = 0; y < 72; ++y)
    for (int x = 0; x < 96; ++x) {
      const uint8_t* p = out.data() + DibStride(96, 24) * y + 3 * x;
      ASSERT_EQ(p[0], 255);
      ASSERT_EQ(p[1], 0);
      ASSERT_EQ(p[2], 77);
    }
}

TEST(ThumbMakeTest, AnyBitCountGivesTwoTwentyFourBitThumbnails) {
  struct Case {
    int w, h, bits, lw, lh, sw, sh;
  } cases[] = {
      {50, 40, 24, 50, 40, 32, 26},
      {50, 40, 8, 50, 40, 32, 26},
      {200, 100, 48, 96, 48, 32, 16},
      {1000, 10, 1, 96, 1, 32, 1},
      {3, 2, 4, 3, 2, 3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << "x" << c.bits);
    Dib img(CreateDib(c.w, c.h, c.bits));
    ASSERT_TRUE(img);
    uint8_t* bits = DibBits(img.get());
    std::memset(bits, 0xff, DibStride(c.w, c.bits) * c.h);  // white (last palette entry)
    const ThumbPair t = MakeThumbnails(img.get());
    EXPECT_EQ(t.largeWidth, c.lw);
    EXPECT_EQ(t.largeHeight, c.lh);
    EXPECT_EQ(t.smallWidth, c.sw);
    EXPECT_EQ(t.smallHeight, c.sh);
    EXPECT_EQ(t.large.size(), DibStride(c.lw, 24) * c.lh);
    EXPECT_EQ(t.small.size(), DibStride(c.sw, 24) * c.sh);
    EXPECT_EQ(t.sourceWidth, c.w);
    EXPECT_EQ(t.sourceHeight, c.h);
    EXPECT_EQ(t.sourceBits, c.bits);
    EXPECT_EQ(t.large[0], 255);
  }
  // A picture decoded reduced reports the size of the file's picture.
  Dib img(CreateDib(500, 375, 24));
  const ThumbPair t = MakeThumbnails(img.get(), 4000, 3000);
  EXPECT_EQ(t.sourceWidth, 4000);
  EXPECT_EQ(t.sourceHeight, 3000);
  EXPECT_EQ(t.largeWidth, 96);
  EXPECT_EQ(t.largeHeight, 72);
  EXPECT_TRUE(MakeThumbnails(nullptr).Empty());
}
