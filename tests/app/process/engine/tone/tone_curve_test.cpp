#include "app/process/engine/tone_curve.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/app/process/engine/engine_paths.h"
#include "tone_fixtures.h"

namespace {

using namespace tone_test;

struct TableCase {
  const char* name;
  std::vector<CurvePoint> points;
  std::vector<int> expected;  // at the columns below
};
const int kColumns[] = {0, 16, 32, 64, 96, 128, 160, 192, 224, 240, 255};

TEST(ToneCurveTable, ValuesOfWorkedCurves) {
  const TableCase cases[] = {
      // Column 0 averages two trace samples and rounds up to 1.
      {"bow", {{0, 0}, {128, 200}, {255, 255}}, {1, 33, 64, 118, 164, 200, 227, 246, 255, 255, 255}},
      {"wave", {{0, 0}, {64, 128}, {192, 96}, {255, 255}}, {4, 86, 113, 128, 122, 110, 99, 96, 119, 153, 251}},
      {"inner points", {{35, 126}, {115, 194}, {150, 52}}, {126, 126, 126, 169, 196, 179, 52, 52, 52, 52, 52}},
      {"negative", {{0, 255}, {255, 0}}, {255, 239, 223, 191, 159, 127, 95, 63, 31, 15, 0}},
  };
  for (const auto& c : cases) {
    int32_t table[256];
    ASSERT_EQ(BuildCurveTable(c.points.data(), int(c.points.size()), table), 1) << c.name;
    for (size_t i = 0; i < std::size(kColumns); ++i) EXPECT_EQ(table[kColumns[i]], c.expected[i]) << c.name << " column " << kColumns[i];
    for (int v : table) {
      EXPECT_GE(v, 0) << c.name;
      EXPECT_LE(v, 255) << c.name;
    }
  }
  // The negative line is 255 - x everywhere.
  int32_t table[256];
  const CurvePoint line[2] = {{0, 255}, {255, 0}};
  ASSERT_EQ(BuildCurveTable(line, 2, table), 1);
  for (int x = 0; x < 256; ++x) EXPECT_EQ(table[x], 255 - x);
}

TEST(ToneCurveTable, ColumnsOutsideTheCurveTakeTheEndValues) {
  // As after removing the first end point: the curve starts at level 64.
  const CurvePoint points[2] = {{64, 128}, {255, 255}};
  int32_t table[256];
  ASSERT_EQ(BuildCurveTable(points, 2, table), 1);
  for (int x = 0; x <= 64; ++x) EXPECT_EQ(table[x], 128) << x;
  EXPECT_EQ(table[255], 255);
  const CurvePoint shortCurve[2] = {{0, 10}, {100, 60}};
  ASSERT_EQ(BuildCurveTable(shortCurve, 2, table), 1);
  for (int x = 100; x < 256; ++x) EXPECT_EQ(table[x], 60) << x;
  // A curve that cannot be traced leaves the table alone.
  table[5] = 77;
  EXPECT_EQ(BuildCurveTable(shortCurve, 0, table), 0);
  EXPECT_EQ(table[5], 77);
}

TEST(ToneCurveParams, FreshBlockIsTheIdentity) {
  CurveParams params;
  ASSERT_EQ(InitCurveParams(params), 1);
  EXPECT_EQ(params.image, nullptr);
  EXPECT_EQ(params.mode, 0);
  EXPECT_EQ(params.channel, 0);
  EXPECT_FALSE(params.onChange);
  EXPECT_FALSE(params.onApply);
  for (int c = 0; c < 4; ++c) {
    ASSERT_EQ(params.pointCount[c], 2);
    EXPECT_EQ(params.points[c][0].x, 0);
    EXPECT_EQ(params.points[c][1].y, 255);
    int32_t built[256];
    ASSERT_EQ(BuildCurveTable(params.points[c], params.pointCount[c], built), 1);
    for (int x = 0; x < 256; ++x) {
      EXPECT_EQ(built[x], x);
      EXPECT_EQ(params.curveTables[c][x], x);
      EXPECT_EQ(params.freehandTables[c][x], x);
    }
  }
  // Applying the fresh tables leaves an image as it was.
  auto dib = MakeDib(3, 2, 24);
  SetBgr(dib.get(), 1, 1, 10, 200, 33);
  EXPECT_EQ(DibApplyCurve(dib.get(), params.curveTables), 1);
  EXPECT_EQ(Bgr(dib.get(), 1, 1), (std::vector<uint8_t>{10, 200, 33}));
  ReleaseCurvePoints(params);
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(params.points[c], nullptr);
    EXPECT_EQ(params.pointCount[c], 0);
  }
}

// Master +1, red x2, green 255 - x, blue +256 (only the low byte counts).
struct Tables {
  int32_t t[4][256];
  Tables() {
    for (int v = 0; v < 256; ++v) {
      t[kCurveMaster][v] = (v + 1) & 255;
      t[kCurveRed][v] = (2 * v) & 255;
      t[kCurveGreen][v] = 255 - v;
      t[kCurveBlue][v] = v + 256;
    }
  }
};

TEST(DibApplyCurve, TwentyFourBitsGoThroughMasterThenChannel) {
  const Tables tables;
  for (bool core : {false, true}) {
    // Width 1 leaves a padding byte on every row, which must stay as it is.
    auto dib = MakeDib(1, 2, 24, core);
    SetBgr(dib.get(), 0, 0, 10, 20, 30);
    SetBgr(dib.get(), 0, 1, 255, 0, 127);
    Access(dib.get()).PictureRow(0)[3] = 0xAB;
    ASSERT_EQ(DibApplyCurve(dib.get(), tables.t), 1);
    EXPECT_EQ(Bgr(dib.get(), 0, 0), (std::vector<uint8_t>{11, 255 - 21, 62})) << core;
    EXPECT_EQ(Bgr(dib.get(), 0, 1), (std::vector<uint8_t>{0, 254, 0})) << core;
    EXPECT_EQ(Access(dib.get()).PictureRow(0)[3], 0xAB);
  }
  // Colours-used entries before 24-bit rows: the pixels are mapped, the
  // table is not.
  auto listed = MakeDib(2, 1, 24, false, 2, true);
  SetBgr(listed.get(), 1, 0, 1, 2, 3);
  ASSERT_EQ(DibApplyCurve(listed.get(), tables.t), 1);
  EXPECT_EQ(Bgr(listed.get(), 1, 0), (std::vector<uint8_t>{2, 252, 8}));
  EXPECT_EQ(Entry(listed.get(), 1).rgbRed, 255);
}

// Scrambled tables over 24-bit rows of every width around the vector steps
// (32 and 64 bytes, three 64-byte steps to a whole number of pixels), on
// every path: each byte comes out as its own channel's table says, and the
// row padding stays as it was. One case has one table for all channels,
// which runs as a plain run of bytes.
TEST(DibApplyCurve, EveryByteThroughItsChannelOnEveryPath) {
  uint32_t seed = 12345;
  const auto next = [&] { return (seed = seed * 1664525u + 1013904223u) >> 24; };
  int32_t distinct[4][256], shared[4][256];
  for (int v = 0; v < 256; ++v) {
    distinct[kCurveMaster][v] = v;
    for (int c : {kCurveRed, kCurveGreen, kCurveBlue}) distinct[c][v] = int32_t(next());
    shared[kCurveMaster][v] = int32_t(next());
    shared[kCurveRed][v] = shared[kCurveGreen][v] = shared[kCurveBlue][v] = v;
  }
  for (const auto* t : {distinct, shared}) {
    uint8_t want[3][256];  // blue, green, red
    for (int v = 0; v < 256; ++v) {
      const int m = t[kCurveMaster][v];
      want[0][v] = uint8_t(t[kCurveBlue][m]), want[1][v] = uint8_t(t[kCurveGreen][m]);
      want[2][v] = uint8_t(t[kCurveRed][m]);
    }
    for (int width : {1, 10, 11, 21, 22, 42, 43, 63, 64, 65, 85, 86, 128, 129, 300}) {
      for (Path path : {Path::kPlain, Path::kAvx2, Path::kFastest}) {
        auto dib = MakeDib(width, 3, 24);
        const auto a = Access(dib.get());
        for (size_t y = 0; y < a.height; ++y)
          for (size_t i = 0; i < a.stride; ++i) a.MemoryRow(y)[i] = uint8_t(next());
        std::vector<uint8_t> before(a.MemoryRow(0), a.MemoryRow(0) + a.stride * a.height);
        {
          UsePath use(path);
          ASSERT_EQ(DibApplyCurve(dib.get(), t), 1);
        }
        for (size_t y = 0; y < a.height; ++y)
          for (size_t i = 0; i < a.stride; ++i) {
            const uint8_t was = before[y * a.stride + i], got = a.MemoryRow(y)[i];
            const uint8_t expect = i < size_t(width) * 3 ? want[i % 3][was] : was;
            ASSERT_EQ(got, expect) << (t == shared ? "shared" : "distinct") << " width " << width << " path "
                                   << int(path) << " row " << y << " byte " << i;
          }
      }
    }
  }
}

TEST(DibApplyCurve, ColourTables) {
  const Tables tables;
  // Grey 8-bit table in any order: entry i becomes master[i] in all three.
  for (bool core : {false, true}) {
    auto grey = MakeDib(2, 2, 8, core);
    for (size_t i = 0; i < 256; ++i) SetEntry(grey.get(), i, uint8_t(255 - i), uint8_t(255 - i), uint8_t(255 - i));
    if (!core) Access(grey.get()).palette[4 * 7 + 3] = 9;
    ASSERT_EQ(DibApplyCurve(grey.get(), tables.t), 1);
    for (size_t i = 0; i < 256; ++i) {
      const RGBQUAD q = Entry(grey.get(), i);
      ASSERT_EQ(q.rgbBlue, (i + 1) & 255) << i;
      ASSERT_EQ(q.rgbRed, (i + 1) & 255) << i;
    }
    if (!core) {
      EXPECT_EQ(Access(grey.get()).palette[4 * 7 + 3], 0);
    }
  }
  // Colour 8-bit table: master, then each component through its channel.
  auto colour = MakeDib(2, 2, 8);
  SetEntry(colour.get(), 3, 10, 20, 30);
  Access(colour.get()).palette[4 * 3 + 3] = 5;
  ASSERT_EQ(DibApplyCurve(colour.get(), tables.t), 1);
  const RGBQUAD q = Entry(colour.get(), 3);
  EXPECT_EQ(q.rgbBlue, 11);
  EXPECT_EQ(q.rgbGreen, 255 - 21);
  EXPECT_EQ(q.rgbRed, 62);
  EXPECT_EQ(Access(colour.get()).palette[4 * 3 + 3], 0);
  // 1 and 4 bits: the master curve alone, on the colour table.
  for (int bits : {1, 4}) {
    auto dib = MakeDib(3, 1, bits);
    SetEntry(dib.get(), 1, 10, 20, 30);
    SetIndex(dib.get(), 0, 0, 1);
    ASSERT_EQ(DibApplyCurve(dib.get(), tables.t), 1);
    const RGBQUAD e = Entry(dib.get(), 1);
    EXPECT_EQ(e.rgbBlue, 11) << bits;
    EXPECT_EQ(e.rgbGreen, 21) << bits;
    EXPECT_EQ(e.rgbRed, 31) << bits;
    EXPECT_EQ(Index(dib.get(), 0, 0), 1u);
  }
}

TEST(DibApplyCurve, LeavesWhatItDoesNotMap) {
  const Tables tables;
  // 8 bits with a short colour table, 16 and 32 bits: unchanged, result 1.
  auto shortTable = MakeDib(2, 2, 8, false, 16, true);
  SetEntry(shortTable.get(), 5, 1, 2, 3);
  EXPECT_EQ(DibApplyCurve(shortTable.get(), tables.t), 1);
  EXPECT_EQ(Entry(shortTable.get(), 5).rgbBlue, 1);
  for (int bits : {16, 32}) {
    auto dib = MakeDib(3, 2, bits);
    const auto a = Access(dib.get());
    std::memset(a.bits, 0x42, a.PixelBytes());
    EXPECT_EQ(DibApplyCurve(dib.get(), tables.t), 1) << bits;
    for (size_t i = 0; i < a.PixelBytes(); ++i) ASSERT_EQ(a.bits[i], 0x42) << bits;
  }
  EXPECT_EQ(DibApplyCurve(nullptr, tables.t), 0);
}

}  // namespace
