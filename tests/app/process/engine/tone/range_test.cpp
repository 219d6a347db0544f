#include "app/process/engine/range.h"

#include <gtest/gtest.h>

#include <numeric>

#include "app/process/engine/cpu_paths.h"
#include "tests/app/process/engine/engine_paths.h"
#include "tone_fixtures.h"

namespace {

using namespace tone_test;

int32_t Sum(const int32_t bins[256]) { return std::accumulate(bins, bins + 256, 0); }

TEST(DibChannelHistogram, CountsEachChannelOfTwentyFourBits) {
  for (bool core : {false, true}) {
    auto dib = MakeDib(3, 2, 24, core);  // 9-byte rows padded to 12
    SetBgr(dib.get(), 0, 0, 10, 20, 30);
    SetBgr(dib.get(), 1, 0, 200, 100, 50);
    SetBgr(dib.get(), 2, 1, 255, 255, 255);
    Access(dib.get()).PictureRow(0)[9] = 77;  // padding is not a pixel
    int32_t bins[256];
    struct Case {
      int channel;
      std::vector<std::pair<int, int>> counts;
    };
    const Case cases[] = {
        {kHistogramRed, {{30, 1}, {50, 1}, {255, 1}, {0, 3}}},
        {kHistogramGreen, {{20, 1}, {100, 1}, {255, 1}, {0, 3}}},
        {kHistogramBlue, {{10, 1}, {200, 1}, {255, 1}, {0, 3}}},
        // (11 b + 59 g + 30 r) / 100 in integers: 21, 96 (96.0), 255.
        {kHistogramLuminance, {{21, 1}, {96, 1}, {255, 1}, {0, 3}}},
    };
    for (const auto& c : cases) {
      ASSERT_EQ(DibChannelHistogram(dib.get(), bins, c.channel), 1);
      for (auto [level, n] : c.counts) EXPECT_EQ(bins[level], n) << "channel " << c.channel << " level " << level;
      EXPECT_EQ(Sum(bins), 6);
    }
  }
}

// Rows of lengths around the vector step and past the stretch of levels
// kept at once, and an image large enough for its levels to be counted in
// pairs: the wide and the plain paths count every pixel's level.
TEST(DibChannelHistogram, LuminanceOfWideRowsOnEveryPath) {
  for (int w : {15, 16, 17, 47, 1030, 2051})
    for (bool plain : {false, true}) {
      cx::process::ForcePlainPaths(plain);
      const int h = w > 2048 ? 131 : 7;
      auto dib = MakeDib(w, h, 24, false);
      int32_t want[256] = {};
      unsigned seed = static_cast<unsigned>(w);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          seed = seed * 1664525u + 1013904223u;
          const int b = int(seed >> 24), g = int((seed >> 16) & 0xFF), r = (x * 37 + y * 11) & 0xFF;
          SetBgr(dib.get(), size_t(x), size_t(y), uint8_t(b), uint8_t(g), uint8_t(r));
          ++want[(11 * b + 59 * g + 30 * r) / 100];
        }
      int32_t bins[256];
      ASSERT_EQ(DibChannelHistogram(dib.get(), bins, kHistogramLuminance), 1);
      for (int v = 0; v < 256; ++v) ASSERT_EQ(bins[v], want[v]) << "width " << w << " plain " << plain << " level " << v;
    }
  cx::process::ForcePlainPaths(false);
}

// One colour over more pixels than a 16-bit partial counter holds, in
// wide rows and in rows narrower than a vector step, on every path: each
// channel's count of it is the whole image.
TEST(DibChannelHistogram, LongRunsOfOneLevelOnEveryPath) {
  struct Size {
    int width, height;
  };
  for (const Size& s : {Size{400, 400}, Size{5, 20000}, Size{2049, 40}, Size{1023, 300}, Size{3, 90001}})
    for (bool plain : {false, true}) {
      cx::process::ForcePlainPaths(plain);
      auto dib = MakeDib(s.width, s.height, 24);
      FillBgr(dib.get(), 40, 120, 200);  // luminance (440 + 7080 + 6000) / 100 = 135
      const int32_t all = s.width * s.height;
      const std::pair<int, int> cases[] = {
          {kHistogramBlue, 40}, {kHistogramGreen, 120}, {kHistogramRed, 200}, {kHistogramLuminance, 135}};
      for (auto [channel, level] : cases) {
        int32_t bins[256];
        ASSERT_EQ(DibChannelHistogram(dib.get(), bins, channel), 1);
        EXPECT_EQ(bins[level], all) << s.width << " channel " << channel << " plain " << plain;
        EXPECT_EQ(Sum(bins), all) << s.width << " channel " << channel << " plain " << plain;
      }
      auto grey = MakeDib(s.width, s.height, 8);
      const auto a = Access(grey.get());
      for (size_t y = 0; y < a.height; ++y) std::memset(a.MemoryRow(y), 99, a.width);
      int32_t bins[256];
      ASSERT_EQ(DibChannelHistogram(grey.get(), bins, kHistogramLuminance), 1);
      EXPECT_EQ(bins[99], all) << s.width << " 8-bit";
    }
  cx::process::ForcePlainPaths(false);
}

// Every channel of 24-bit images of many shapes, each pixel counted where
// its own bytes put it: widths around the steps of the counting loops (four
// and eight pixels) and of the vector levels (32 and 64 pixels, and the few
// pixels more a step reads), odd and even heights (rows are counted in two
// halves side by side), one pixel, and stray bytes in the row padding.
TEST(DibChannelHistogram, EveryChannelOfManyShapesOnEveryPath) {
  struct Shape {
    int width, height;
  };
  const Shape shapes[] = {{1, 1}, {1, 2}, {2, 1},  {3, 3},  {4, 2},  {5, 5},   {7, 4},   {8, 3},   {9, 1},
                          {12, 6}, {31, 3}, {32, 2}, {33, 5}, {34, 1}, {35, 2}, {63, 3}, {64, 2}, {65, 1},
                          {69, 2}, {70, 3}, {71, 1}, {97, 2}, {128, 3}, {130, 2}, {2047, 3}, {2049, 2}};
  const int channels[] = {kHistogramBlue, kHistogramGreen, kHistogramRed, kHistogramLuminance};
  for (const Shape& s : shapes) {
    auto dib = MakeDib(s.width, s.height, 24);
    const auto a = Access(dib.get());
    int32_t want[4][256] = {};
    uint32_t seed = uint32_t(s.width * 977 + s.height);
    for (size_t y = 0; y < a.height; ++y) {
      uint8_t* p = a.MemoryRow(y);
      for (size_t x = 0; x < a.width; ++x, p += 3) {
        seed = seed * 1664525u + 1013904223u;
        p[0] = uint8_t(seed >> 24), p[1] = uint8_t(seed >> 16), p[2] = uint8_t(seed >> 8);
        ++want[0][p[0]], ++want[1][p[1]], ++want[2][p[2]];
        ++want[3][(11 * p[0] + 59 * p[1] + 30 * p[2]) / 100];
      }
      for (size_t i = 3 * a.width; i < a.stride; ++i) a.MemoryRow(y)[i] = 0xFF;  // padding, no pixels
    }
    for (Path path : {Path::kFastest, Path::kAvx2, Path::kPlain}) {
      UsePath use(path);
      for (int c = 0; c < 4; ++c) {
        int32_t bins[256];
        ASSERT_EQ(DibChannelHistogram(dib.get(), bins, channels[c]), 1);
        for (int v = 0; v < 256; ++v)
          ASSERT_EQ(bins[v], want[c][v]) << s.width << "x" << s.height << " channel " << channels[c] << " path "
                                         << int(path) << " level " << v;
      }
    }
  }
}

// The luminance of every one of the 2^24 colours, once each, on every path:
// each weighted sum the vector levels divide, at every level.
TEST(DibChannelHistogram, LuminanceOfEveryColourOnEveryPath) {
  auto dib = EveryColourDib();
  int32_t want[256] = {};
  for (int r = 0; r < 256; ++r)
    for (int g = 0; g < 256; ++g)
      for (int b = 0; b < 256; ++b) ++want[(11 * b + 59 * g + 30 * r) / 100];
  for (Path path : {Path::kFastest, Path::kAvx2, Path::kPlain}) {
    UsePath use(path);
    int32_t bins[256];
    ASSERT_EQ(DibChannelHistogram(dib.get(), bins, kHistogramLuminance), 1);
    for (int v = 0; v < 256; ++v) ASSERT_EQ(bins[v], want[v]) << "path " << int(path) << " level " << v;
  }
}

TEST(DibChannelHistogram, IndexedPixelsThroughTheirColours) {
  struct Case {
    int bits;
    bool core;
    int width;
  };
  // Odd widths leave partial bytes whose spare bits are not pixels.
  for (const Case c : {Case{1, false, 11}, Case{1, true, 11}, Case{4, false, 3}, Case{4, true, 3}, Case{8, false, 5},
                       Case{8, true, 5}}) {
    auto dib = MakeDib(c.width, 2, c.bits, c.core);
    SetEntry(dib.get(), 1, 40, 50, 60);
    const auto a = Access(dib.get());
    std::memset(a.bits, 0, a.PixelBytes());
    SetIndex(dib.get(), 0, 0, 1);
    SetIndex(dib.get(), size_t(c.width - 1), 1, 1);
    a.PictureRow(0)[a.stride - 1] = 0xFF;  // padding
    int32_t bins[256];
    ASSERT_EQ(DibChannelHistogram(dib.get(), bins, kHistogramRed), 1);
    EXPECT_EQ(bins[60], 2) << c.bits << " " << c.core;
    EXPECT_EQ(bins[0], 2 * c.width - 2) << c.bits << " " << c.core;
    ASSERT_EQ(DibChannelHistogram(dib.get(), bins, kHistogramLuminance), 1);
    EXPECT_EQ(bins[(11 * 40 + 59 * 50 + 30 * 60) / 100], 2);
  }
}

TEST(DibChannelHistogram, IndexPastTheColourTableCountsAsBlack) {
  auto dib = MakeDib(4, 1, 8, false, 4, true);  // four entries listed
  SetEntry(dib.get(), 2, 9, 9, 9);
  SetIndex(dib.get(), 0, 0, 2);
  SetIndex(dib.get(), 1, 0, 200);
  SetIndex(dib.get(), 2, 0, 255);
  int32_t bins[256];
  ASSERT_EQ(DibChannelHistogram(dib.get(), bins, kHistogramBlue), 1);
  EXPECT_EQ(bins[9], 1);
  EXPECT_EQ(bins[0], 3);
}

TEST(DibChannelHistogram, RefusalsAndUnknownChannels) {
  int32_t bins[256];
  std::fill(bins, bins + 256, 5);
  EXPECT_EQ(DibChannelHistogram(nullptr, bins, kHistogramRed), 0);
  EXPECT_EQ(bins[0], 5);  // untouched
  auto dib = MakeDib(2, 2, 24);
  EXPECT_EQ(DibChannelHistogram(dib.get(), nullptr, kHistogramRed), 0);
  auto deep = MakeDib(2, 2, 16);
  EXPECT_EQ(DibChannelHistogram(deep.get(), bins, kHistogramRed), 0);
  EXPECT_EQ(Sum(bins), 0);  // zeroed
  std::fill(bins, bins + 256, 5);
  EXPECT_EQ(DibChannelHistogram(dib.get(), bins, 9), 1);
  EXPECT_EQ(Sum(bins), 0);
  auto twoColour = MakeDib(2, 2, 1);
  EXPECT_EQ(DibChannelHistogram(twoColour.get(), bins, 0), 0);
  EXPECT_EQ(Sum(bins), 0);
}

// Widths past 65535 pixels (and 24-bit rows past 65535 bytes) are counted
// and mapped in full.
TEST(DibRange, WideImagesAreNotCutShort) {
  const int width = 70001;
  auto dib = MakeDib(width, 2, 24);
  FillBgr(dib.get(), 100, 100, 100);
  int32_t bins[256];
  ASSERT_EQ(DibChannelHistogram(dib.get(), bins, kHistogramGreen), 1);
  EXPECT_EQ(bins[100], 2 * width);
  int32_t low = 50, high = 150;
  ASSERT_EQ(DibApplyRange(dib.get(), &low, &high), 1);
  EXPECT_EQ(Bgr(dib.get(), size_t(width - 1), 0), (std::vector<uint8_t>{127, 127, 127}));
  EXPECT_EQ(Bgr(dib.get(), size_t(width - 1), 1), (std::vector<uint8_t>{127, 127, 127}));
}

TEST(DibApplyRange, StretchesTheBand) {
  auto dib = MakeDib(256, 1, 24);
  for (int v = 0; v < 256; ++v) SetBgr(dib.get(), size_t(v), 0, uint8_t(v), uint8_t(v), uint8_t(255 - v));
  int32_t low = 50, high = 150;
  ASSERT_EQ(DibApplyRange(dib.get(), &low, &high), 1);
  const std::pair<int, int> expected[] = {{0, 0}, {49, 0}, {50, 0}, {51, 2}, {100, 127}, {149, 252}, {150, 255}, {151, 255}, {255, 255}};
  for (auto [in, out] : expected) EXPECT_EQ(Bgr(dib.get(), size_t(in), 0)[0], out) << in;
  EXPECT_EQ(Bgr(dib.get(), 100, 0)[2], 255);  // red 155

  // A zero-width band is widened by one level in the caller's variable.
  auto grey = MakeDib(4, 1, 8);
  low = high = 100;
  ASSERT_EQ(DibApplyRange(grey.get(), &low, &high), 1);
  EXPECT_EQ(low, 100);
  EXPECT_EQ(high, 101);
  EXPECT_EQ(Entry(grey.get(), 99).rgbRed, 0);
  EXPECT_EQ(Entry(grey.get(), 100).rgbRed, 0);
  EXPECT_EQ(Entry(grey.get(), 101).rgbRed, 255);

  // Indexed images have their colour tables mapped, whatever the header.
  for (int bits : {1, 4, 8}) {
    auto indexed = MakeDib(3, 1, bits, true);
    SetEntry(indexed.get(), 1, 60, 110, 200);
    low = 60, high = 160;
    ASSERT_EQ(DibApplyRange(indexed.get(), &low, &high), 1);
    const RGBQUAD q = Entry(indexed.get(), 1);
    EXPECT_EQ(q.rgbBlue, 0) << bits;
    EXPECT_EQ(q.rgbGreen, 127) << bits;
    EXPECT_EQ(q.rgbRed, 255) << bits;
  }

  auto deep = MakeDib(2, 2, 16);
  EXPECT_EQ(DibApplyRange(deep.get(), &low, &high), 0);
  EXPECT_EQ(DibApplyRange(nullptr, &low, &high), 0);
}

TEST(DibRangeBestFit, GreyRampPaletteGivesOneTo253) {
  auto dib = MakeDib(4, 4, 8);  // entry i = (i, i, i)
  int32_t low = -1, high = -1;
  ASSERT_EQ(DibRangeBestFit(dib.get(), &low, &high), 1);
  EXPECT_EQ(low, 1);
  EXPECT_EQ(high, 253);
  EXPECT_EQ(Entry(dib.get(), 0).rgbRed, 0);
  EXPECT_EQ(Entry(dib.get(), 1).rgbRed, 0);
  EXPECT_EQ(Entry(dib.get(), 127).rgbRed, (127 - 1) * 255 / 252);
  EXPECT_EQ(Entry(dib.get(), 253).rgbRed, 255);
  EXPECT_EQ(Entry(dib.get(), 254).rgbRed, 255);
}

// The upper limit is the smallest of the channels' upper points: the channel
// that ends lowest clips the others.
TEST(DibRangeBestFit, UpperLimitIsTheLowestChannelEnd) {
  auto dib = MakeDib(200, 1, 24);
  for (int x = 0; x < 200; ++x) SetBgr(dib.get(), size_t(x), 0, uint8_t(x + 50), uint8_t(x + 40), uint8_t(x / 2 + 20));
  int32_t low = 0, high = 0;
  ASSERT_EQ(DibRangeBestFit(dib.get(), &low, &high), 1);
  // N = 200: lo = 1, hi = 199. Red runs 20..119 in pairs: lower point 20
  // (cum 2 > 1), upper point 118 (cum 198 <= 199). Green's lower point 41.
  EXPECT_EQ(low, 20);
  EXPECT_EQ(high, 118);
  // Blue 150 is above the red limit: clipped to white.
  EXPECT_EQ(Bgr(dib.get(), 100, 0)[0], 255);
  EXPECT_EQ(Bgr(dib.get(), 0, 0)[2], 0);                   // red 20
  EXPECT_EQ(Bgr(dib.get(), 0, 0)[1], (40 - 20) * 255 / 98);  // green 40
}

TEST(DibRangeBestFit, FlatImagesStayUnchanged) {
  // One grey level (the band found would be reversed) and two levels whose
  // band has no width: both keep their pixels and report the full band.
  auto flat = MakeDib(5, 3, 24);
  FillBgr(flat.get(), 128, 128, 128);
  int32_t low = 7, high = 7;
  ASSERT_EQ(DibRangeBestFit(flat.get(), &low, &high), 1);
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 255);
  EXPECT_EQ(Bgr(flat.get(), 4, 2), (std::vector<uint8_t>{128, 128, 128}));

  auto narrow = MakeDib(1000, 1, 24);
  for (int x = 0; x < 1000; ++x) {
    const uint8_t v = x < 10 ? 50 : 51;
    SetBgr(narrow.get(), size_t(x), 0, v, v, v);
  }
  ASSERT_EQ(DibRangeBestFit(narrow.get(), &low, &high), 1);
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 255);
  EXPECT_EQ(Bgr(narrow.get(), 0, 0)[0], 50);
  EXPECT_EQ(Bgr(narrow.get(), 999, 0)[0], 51);

  auto deep = MakeDib(2, 2, 32);
  EXPECT_EQ(DibRangeBestFit(deep.get(), &low, &high), 0);
  EXPECT_EQ(DibRangeBestFit(nullptr, &low, &high), 0);
}

TEST(HistogramMax, LargestBin) {
  uint32_t bins[256] = {};
  EXPECT_EQ(HistogramMax(bins), 0u);
  bins[17] = 4000000000u;
  bins[200] = 3;
  EXPECT_EQ(HistogramMax(bins), 4000000000u);
}

}  // namespace
