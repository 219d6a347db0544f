#include "app/process/engine/histogram_counts.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/process/engine/cpu_paths.h"
#include "tests/app/process/engine/engine_paths.h"
#include "tone_fixtures.h"

namespace {

using namespace tone_test;

TEST(HistogramCounts, PureRed) {
  auto dib = MakeDib(3, 2, 24);
  FillBgr(dib.get(), 0, 0, 255);
  HistogramCounts c;
  ComputeHistogram(dib.get(), &c);
  EXPECT_EQ(c.histogram[kCountRed][255], 6);
  EXPECT_EQ(c.histogram[kCountGreen][0], 6);
  EXPECT_EQ(c.histogram[kCountBlue][0], 6);
  EXPECT_EQ(c.histogram[kCountLuminance][91], 6);  // trunc(0.36 x 255)
  EXPECT_EQ(c.maximum[kCountRed], 6);
  EXPECT_EQ(c.cumulative[kCountRed][254], 0);
  EXPECT_EQ(c.cumulative[kCountRed][255], 6);
  EXPECT_EQ(c.cumulative[kCountLuminance][90], 0);
  EXPECT_EQ(c.cumulative[kCountLuminance][91], 6);
}

// Grey levels count as themselves except 107, 189, 214 and 239, whose
// weighted sums fall just short in double precision.
TEST(HistogramCounts, GreyRampPalette) {
  for (bool core : {false, true}) {
    auto dib = MakeDib(256, 1, 8, core);
    for (size_t x = 0; x < 256; ++x) SetIndex(dib.get(), x, 0, unsigned(x));
    HistogramCounts c;
    ComputeHistogram(dib.get(), &c);
    for (int v = 0; v < 256; ++v) {
      EXPECT_EQ(c.histogram[kCountRed][v], 1) << v;
      const bool lower = v == 107 || v == 189 || v == 214 || v == 239;
      const bool lowered = v == 106 || v == 188 || v == 213 || v == 238;
      EXPECT_EQ(c.histogram[kCountLuminance][v], lower ? 0 : lowered ? 2 : 1) << v;
    }
    EXPECT_EQ(c.maximum[kCountLuminance], 2);
    EXPECT_EQ(c.cumulative[kCountBlue][255], 256);
  }
}

// Wide 24-bit rows are counted many pixels at a time; each pixel must land
// where the one-pixel weighting puts it (grey ramp and scattered colours).
TEST(HistogramCounts, WideRowsMatchThePixelRule) {
  const size_t width = 256 + 7;
  auto dib = MakeDib(int(width), 2, 24);
  uint32_t seed = 99;
  auto next = [&] { return uint8_t((seed = seed * 1103515245u + 12345u) >> 23); };
  int64_t expected[4][256] = {};
  for (size_t x = 0; x < width; ++x) {
    const uint8_t grey = uint8_t(x & 255);
    SetBgr(dib.get(), x, 0, grey, grey, grey);
    SetBgr(dib.get(), x, 1, next(), next(), next());
    for (size_t y = 0; y < 2; ++y) {
      const auto bgr = Bgr(dib.get(), x, y);
      ++expected[kCountBlue][bgr[0]];
      ++expected[kCountGreen][bgr[1]];
      ++expected[kCountRed][bgr[2]];
      ++expected[kCountLuminance][int((0.36 * bgr[2] + 0.53 * bgr[1]) + 0.11 * bgr[0])];
    }
  }
  HistogramCounts c;
  ComputeHistogram(dib.get(), &c);
  for (int ch = 0; ch < 4; ++ch)
    for (int v = 0; v < 256; ++v) ASSERT_EQ(c.histogram[ch][v], expected[ch][v]) << ch << " " << v;
}

TEST(HistogramCounts, IndexedDepthsAndShortTables) {
  // 1 and 4 bits with odd widths: spare bits of the last byte are no pixels.
  for (int bits : {1, 4}) {
    auto dib = MakeDib(5, 3, bits);
    const auto a = Access(dib.get());
    std::memset(a.bits, 0xFF, a.PixelBytes());
    HistogramCounts c;
    ComputeHistogram(dib.get(), &c);
    EXPECT_EQ(c.histogram[kCountGreen][255], 15) << bits;
    EXPECT_EQ(c.cumulative[kCountGreen][255], 15) << bits;
  }
  // Indices past a two-entry table count as black instead of reading on.
  auto shortTable = MakeDib(4, 1, 8, false, 2, true);
  SetIndex(shortTable.get(), 0, 0, 1);
  SetIndex(shortTable.get(), 1, 0, 2);
  SetIndex(shortTable.get(), 2, 0, 255);
  HistogramCounts c;
  ComputeHistogram(shortTable.get(), &c);
  EXPECT_EQ(c.histogram[kCountRed][255], 1);
  EXPECT_EQ(c.histogram[kCountRed][0], 3);
  EXPECT_EQ(c.histogram[kCountLuminance][0], 3);
}

TEST(HistogramCounts, OtherImagesCountNothing) {
  HistogramCounts c;
  c.maximum[0] = 9;
  ComputeHistogram(nullptr, &c);
  EXPECT_EQ(c.maximum[0], 0);
  for (int bits : {16, 32}) {
    auto dib = MakeDib(2, 2, bits);
    ComputeHistogram(dib.get(), &c);
    for (int ch = 0; ch < 4; ++ch) {
      EXPECT_EQ(c.maximum[ch], 0);
      EXPECT_EQ(c.cumulative[ch][255], 0);
    }
  }
}


// The engine's vector paths, chosen for one scope and reset after it.
const char* Name(Path p) { return p == Path::kPlain ? "plain" : p == Path::kAvx2 ? "avx2" : "fastest"; }
constexpr Path kPaths[] = {Path::kPlain, Path::kAvx2, Path::kFastest};

int PixelLuminance(int b, int g, int r) { return int((0.36 * r + 0.53 * g) + 0.11 * b); }

// The four counts of a 24-bit image, one pixel at a time.
void CountByPixel(const PackedDib* dib, int64_t want[4][256]) {
  const auto a = Access(dib);
  for (size_t y = 0; y < a.height; ++y) {
    const uint8_t* p = a.MemoryRow(y);
    for (size_t x = 0; x < a.width; ++x, p += 3) {
      ++want[kCountBlue][p[0]];
      ++want[kCountGreen][p[1]];
      ++want[kCountRed][p[2]];
      ++want[kCountLuminance][PixelLuminance(p[0], p[1], p[2])];
    }
  }
}

// Every one of the 2^24 colours once: 65536 pixels of each blue, green and
// red level, more than a 16-bit partial counter holds, and every weighted
// sum that lands on a whole number, where the double-precision sum decides
// the level (the vector paths take those pixels apart).
TEST(HistogramCounts, EveryColourOnEveryPath) {
  auto dib = EveryColourDib();
  int64_t want[4][256] = {};
  for (int c = 0; c < 3; ++c)
    for (int v = 0; v < 256; ++v) want[c][v] = 65536;
  for (int r = 0; r < 256; ++r)
    for (int g = 0; g < 256; ++g)
      for (int b = 0; b < 256; ++b) ++want[kCountLuminance][PixelLuminance(b, g, r)];
  for (Path path : kPaths) {
    UsePath use(path);
    HistogramCounts c;
    ComputeHistogram(dib.get(), &c);
    for (int ch = 0; ch < 4; ++ch) {
      for (int v = 0; v < 256; ++v) ASSERT_EQ(c.histogram[ch][v], want[ch][v]) << Name(path) << " " << ch << " " << v;
      EXPECT_EQ(c.cumulative[ch][255], int64_t(1) << 24) << Name(path);
    }
  }
}

// Widths around the vector steps (32 and 64 pixels) and the stretches of a
// row counted at once, one to three rows (rows are taken in two halves side
// by side), with stray bytes in the row padding: every path counts exactly
// the pixels. A third of the pixels are grey, whose sums are whole numbers.
TEST(HistogramCounts, OddWidthsAndPaddingOnEveryPath) {
  for (int height : {1, 2, 3})
  for (int width : {1, 2, 7, 8, 15, 16, 17, 31, 32, 33, 34, 47, 63, 64, 65, 95, 255, 256, 257, 2047, 2048, 2049, 4099}) {
    auto dib = MakeDib(width, height, 24);
    const auto a = Access(dib.get());
    uint32_t seed = uint32_t(width);
    for (size_t y = 0; y < a.height; ++y) {
      uint8_t* p = a.MemoryRow(y);
      for (size_t x = 0; x < a.width; ++x, p += 3) {
        seed = seed * 1664525u + 1013904223u;
        const uint8_t v = uint8_t(seed >> 24);
        p[0] = v;
        p[1] = x % 3 == 0 ? v : uint8_t(seed >> 16);
        p[2] = x % 3 == 0 ? v : uint8_t(seed >> 8);
      }
      for (size_t i = 3 * a.width; i < a.stride; ++i) a.MemoryRow(y)[i] = 0xAB;
    }
    int64_t want[4][256] = {};
    CountByPixel(dib.get(), want);
    for (Path path : kPaths) {
      UsePath use(path);
      HistogramCounts c;
      ComputeHistogram(dib.get(), &c);
      for (int ch = 0; ch < 4; ++ch)
        for (int v = 0; v < 256; ++v)
          ASSERT_EQ(c.histogram[ch][v], want[ch][v])
              << width << "x" << height << " " << Name(path) << " " << ch << " " << v;
    }
  }
}

// Long runs of one index or colour, past what a 16-bit partial counter
// holds, in wide rows and in rows narrower than one eight-byte step; the
// narrowest rows put more than 65535 of them on one partial counter.
TEST(HistogramCounts, LongRunsOfOneLevel) {
  struct Case {
    int width, height;
  };
  for (const Case& k : {Case{400, 400}, Case{1, 70000}, Case{3, 30000}, Case{9, 8000}, Case{1023, 300}, Case{9, 40000},
                        Case{1, 140001}, Case{2, 70001}}) {
    auto dib = MakeDib(k.width, k.height, 8);
    const auto a = Access(dib.get());
    for (size_t y = 0; y < a.height; ++y) {
      std::memset(a.MemoryRow(y), 200, a.width);
      for (size_t i = a.width; i < a.stride; ++i) a.MemoryRow(y)[i] = 7;  // padding, no pixels
    }
    a.MemoryRow(0)[0] = 3;
    HistogramCounts c;
    ComputeHistogram(dib.get(), &c);
    const int64_t all = int64_t(k.width) * k.height;
    EXPECT_EQ(c.histogram[kCountRed][200], all - 1) << k.width;
    EXPECT_EQ(c.histogram[kCountRed][3], 1) << k.width;
    EXPECT_EQ(c.histogram[kCountRed][7], 0) << k.width;
    EXPECT_EQ(c.maximum[kCountLuminance], all - 1) << k.width;
  }
  // The same for one grey over a whole 24-bit image, on every path.
  for (const Case& k : {Case{400, 400}, Case{2, 40000}, Case{2049, 40}}) {
    auto dib = MakeDib(k.width, k.height, 24);
    const auto a = Access(dib.get());
    for (size_t y = 0; y < a.height; ++y) std::memset(a.MemoryRow(y), 77, 3 * a.width);
    const int64_t all = int64_t(k.width) * k.height;
    for (Path path : kPaths) {
      UsePath use(path);
      HistogramCounts c;
      ComputeHistogram(dib.get(), &c);
      for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(c.histogram[ch][77], all) << k.width << " " << Name(path) << " " << ch;
    }
  }
}


// 8-bit rows of every kind of width, small and large images (large ones are
// counted in pairs of neighbours), with runs of one index and as noise: each
// index lands on its colour.
TEST(HistogramCounts, IndexedRowsOfManyWidths) {
  struct Case {
    int width, height;
  };
  for (bool noisy : {false, true})
  for (const Case& k : {Case{1, 1}, Case{4, 1}, Case{1, 5}, Case{3, 2}, Case{4, 3}, Case{5, 3}, Case{7, 3}, Case{8, 2},
                        Case{9, 9}, Case{12, 7}, Case{4099, 2}, Case{1, 300000}, Case{7, 40000}, Case{1023, 300},
                        Case{4096, 70}, Case{4095, 80}, Case{4097, 301}}) {
    auto dib = MakeDib(k.width, k.height, 8);
    for (int i = 0; i < 256; ++i) SetEntry(dib.get(), size_t(i), uint8_t(255 - i), uint8_t(i / 2), uint8_t(i));
    const auto a = Access(dib.get());
    uint32_t seed = uint32_t(k.width * 31 + k.height);
    int64_t want[256] = {};
    for (size_t y = 0; y < a.height; ++y) {
      uint8_t* p = a.MemoryRow(y);
      for (size_t x = 0; x < a.width; ++x) {
        seed = seed * 1664525u + 1013904223u;
        // Runs of one index between scattered ones.
        p[x] = noisy || (seed >> 30) == 0 ? uint8_t(seed >> 16) : uint8_t(y % 251);
        ++want[p[x]];
      }
      for (size_t i = a.width; i < a.stride; ++i) p[i] = 0xEE;  // padding, no pixels
    }
    HistogramCounts c;
    ComputeHistogram(dib.get(), &c);
    for (int v = 0; v < 256; ++v) {
      ASSERT_EQ(c.histogram[kCountRed][v], want[v]) << k.width << "x" << k.height << " noisy " << noisy << " level " << v;
      ASSERT_EQ(c.histogram[kCountBlue][255 - v], want[v]) << k.width << "x" << k.height << " noisy " << noisy << " level " << v;
    }
  }
}


// Large 8-bit pictures are counted in pairs of neighbours, in byte-wide
// counters that carry into the wide counts when they wrap; loads of four
// like pairs count four at once. Flat stretches broken every ninth load wrap
// a counter at every phase of four; noise on two levels is counted one by
// one instead, noise on four levels and more in pairs; widths leave 0 to 7
// bytes after the last whole load of a row. Every count matches a plain one.
TEST(HistogramCounts, LargeIndexedPicturesCountExactly) {
  enum Pattern { kFlatBroken, kTwoLevels, kFourLevels, kNoise, kPeriodFour };
  struct Size {
    int width, height;
  };
  for (Pattern pattern : {kFlatBroken, kTwoLevels, kFourLevels, kNoise, kPeriodFour})
  for (const Size& k : {Size{4096, 64}, Size{1031, 257}, Size{520, 509}, Size{643, 411}}) {
    auto dib = MakeDib(k.width, k.height, 8);
    for (int i = 0; i < 256; ++i) SetEntry(dib.get(), size_t(i), uint8_t(255 - i), uint8_t(i / 2), uint8_t(i));
    const auto a = Access(dib.get());
    uint32_t seed = uint32_t(k.width * 7 + k.height + pattern);
    int64_t want[256] = {};
    for (size_t y = 0; y < a.height; ++y) {
      uint8_t* p = a.MemoryRow(y);
      for (size_t x = 0; x < a.width; ++x) {
        seed = seed * 1664525u + 1013904223u;
        uint8_t v = 0;
        switch (pattern) {
          case kFlatBroken: v = (x / 8) % 9 == 0 && x % 8 >= 2 ? uint8_t(x % 8 + y % 3) : 77; break;
          case kTwoLevels: v = uint8_t(200 + (seed >> 31)); break;
          case kFourLevels: v = uint8_t(seed >> 30); break;
          case kNoise: v = uint8_t(seed >> 24); break;
          case kPeriodFour: v = uint8_t(40 * (x % 4) + y % 2); break;
        }
        p[x] = v;
        ++want[v];
      }
      for (size_t i = a.width; i < a.stride; ++i) p[i] = 0xEE;  // padding, no pixels
    }
    HistogramCounts c;
    ComputeHistogram(dib.get(), &c);
    for (int v = 0; v < 256; ++v)
      ASSERT_EQ(c.histogram[kCountRed][v], want[v]) << k.width << "x" << k.height << " pattern " << pattern << " level " << v;
  }
}

}  // namespace
