// Stand-alone conversions: demosaic of whole frames into 24-bit rows, grey
// and packed YUV to RGB, and the clarity factor.
#include "sdk/pipeline/standalone.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "include/vexolar.h"

namespace {

constexpr uint32_t Fourcc(const char* s) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}

int64_t Stride(int w) { return ((int64_t(w) * 24 + 31) / 32) * 4; }

// Values of a uniformly coloured scene as a sensor sees it.
constexpr int kRed = 200, kGreen = 100, kBlue = 50;

int ValueOf(char colour) { return colour == 'R' ? kRed : colour == 'G' ? kGreen : kBlue; }

// A mosaic of the uniform scene; `cell` names the 2x2 cell row by row
// ("RGGB" = row 0 R G, row 1 G B), independent of any fourcc convention.
template <class T>
std::vector<T> Mosaic(const char* cell, int w, int h, int shift = 0) {
  std::vector<T> raw(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) raw[size_t(y) * w + x] = T(ValueOf(cell[(y & 1) * 2 + (x & 1)]) << shift);
  return raw;
}

struct PhaseCase {
  const char* fourcc;
  const char* cellRowByRow;
};

// A fourcc names its cell column by column: first (0,0), then (1,0), (0,1), (1,1).
const PhaseCase kPhaseCases[] = {
    {"RGGB", "RGGB"},
    {"BGGR", "BGGR"},
    {"GRBG", "GBRG"},  // first row G B, second R G
    {"GBRG", "GRBG"},  // the fourth pattern: first row G R
    {"ABCD", "GRBG"},  // any other code is taken as the fourth pattern
};

class DeBayerPhases : public ::testing::TestWithParam<PhaseCase> {};

TEST_P(DeBayerPhases, UniformSceneComesOutInItsColours8And12Bit) {
  const PhaseCase c = GetParam();
  const int w = 9, h = 7;
  for (int bits : {8, 12}) {
    std::vector<uint8_t> out(size_t(Stride(w)) * h, 0xEE);
    if (bits == 8) {
      auto raw = Mosaic<uint8_t>(c.cellRowByRow, w, h);
      Vexolar_deBayer(Fourcc(c.fourcc), w, h, raw.data(), out.data(), 8);
    } else {
      auto raw = Mosaic<uint16_t>(c.cellRowByRow, w, h, 4);
      Vexolar_deBayer(Fourcc(c.fourcc), w, h, raw.data(), out.data(), 12);
    }
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const uint8_t* p = out.data() + y * Stride(w) + 3 * x;
        ASSERT_EQ(p[0], kBlue) << c.fourcc << " bits " << bits << " at " << x << "," << y;
        ASSERT_EQ(p[1], kGreen) << c.fourcc << " bits " << bits << " at " << x << "," << y;
        ASSERT_EQ(p[2], kRed) << c.fourcc << " bits " << bits << " at " << x << "," << y;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(All, DeBayerPhases, ::testing::ValuesIn(kPhaseCases),
                         [](const auto& info) { return std::string(info.param.fourcc); });

TEST(DeBayer, TooSmallFramesAndOtherBitCountsLeaveTheOutputAlone) {
  struct Case {
    int w, h, bits;
  } cases[] = {{3, 100, 8}, {100, 3, 8}, {8, 8, 7}, {8, 8, 17}, {8, 8, 0}};
  for (const Case& c : cases) {
    std::vector<uint16_t> raw(size_t(c.w) * c.h, 1);
    std::vector<uint8_t> out(size_t(Stride(c.w)) * c.h, 0xAA);
    Vexolar_deBayer(Fourcc("RGGB"), c.w, c.h, raw.data(), out.data(), uint8_t(c.bits));
    for (uint8_t b : out) ASSERT_EQ(b, 0xAA) << c.w << "x" << c.h << " bits " << c.bits;
  }
  // Null buffers and empty sizes are ignored.
  std::vector<uint8_t> out(64, 0xAA);
  Vexolar_deBayer(Fourcc("RGGB"), 4, 4, nullptr, out.data(), 8);
  Vexolar_deBayer(Fourcc("RGGB"), -4, 4, out.data(), out.data(), 8);
  for (uint8_t b : out) ASSERT_EQ(b, 0xAA);
}

TEST(DeBayer, FourByFourIsAllBorderAndInteriorGreenUsesUpperLeft) {
  // 4x4: every pixel follows the neighbour-mean rule, so a uniform scene is exact.
  auto raw4 = Mosaic<uint8_t>("RGGB", 4, 4);
  std::vector<uint8_t> out4(size_t(Stride(4)) * 4, 0);
  Vexolar_deBayer(Fourcc("RGGB"), 4, 4, raw4.data(), out4.data(), 8);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(out4[y * Stride(4) + 3 * x + 1], kGreen);

  // One bright green sample in the interior: its own green is the mean with
  // its upper-left green neighbour, and the lower-right green site, whose
  // upper-left neighbour it is, brightens the same way.
  const int w = 10, h = 10;
  std::vector<uint8_t> raw(size_t(w) * h, 0);
  // RGGB: green sites where (x + y) is odd; (5, 4) is one.
  raw[4 * w + 5] = 200;
  std::vector<uint8_t> out(size_t(Stride(w)) * h, 0);
  Vexolar_deBayer(Fourcc("RGGB"), w, h, raw.data(), out.data(), 8);
  EXPECT_EQ(out[4 * Stride(w) + 3 * 5 + 1], 100);
  EXPECT_EQ(out[5 * Stride(w) + 3 * 6 + 1], 100);
  EXPECT_EQ(out[3 * Stride(w) + 3 * 4 + 1], 0);
}

TEST(DeBayer, TwelveBitBorderMeansAreCappedBeforeTheShift) {
  // Samples above the 12-bit range: the ring means are capped at 4095, so
  // the ring's averaged colours come out 255, never wrapped.
  const int w = 8, h = 8;
  std::vector<uint16_t> raw(size_t(w) * h, 0xFFFF);
  std::vector<uint8_t> out(size_t(Stride(w)) * h, 0);
  Vexolar_deBayer(Fourcc("RGGB"), w, h, raw.data(), out.data(), 12);
  // (0,0) is red: blue and green are means of neighbours, capped.
  EXPECT_EQ(out[0], 255);
  EXPECT_EQ(out[1], 255);
  // A 12-bit sample keeps its own value: 0x123 >> 4 = 0x12.
  std::vector<uint16_t> raw2(size_t(w) * h, 0x123);
  Vexolar_deBayer(Fourcc("RGGB"), w, h, raw2.data(), out.data(), 12);
  EXPECT_EQ(out[2], 0x12);
}

TEST(DeBayer, GreyFramesAtEveryDepth) {
  const int w = 5, h = 2;  // stride 16: one padding byte a row
  struct Case {
    int bits;
    uint16_t sample;
    int expected;  // -1: nothing written
  } cases[] = {{8, 0xC3, 0xC3}, {1, 0x01, 0x01}, {0, 0x7F, 0x7F},  {10, 0x3FF, 0xFF},
               {12, 0x123, 0x12}, {16, 0xABCD, 0xAB}, {17, 0x1234, -1}};
  for (const Case& c : cases) {
    std::vector<uint8_t> raw;
    for (int i = 0; i < w * h; ++i) {
      if (c.bits <= 8) {
        raw.push_back(uint8_t(c.sample));
      } else {
        raw.push_back(uint8_t(c.sample));
        raw.push_back(uint8_t(c.sample >> 8));
      }
    }
    std::vector<uint8_t> out(size_t(Stride(w)) * h, 0xEE);
    Vexolar_deBayer(Fourcc("YYYY"), w, h, raw.data(), out.data(), uint8_t(c.bits));
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < 3 * w; ++x)
        ASSERT_EQ(out[y * Stride(w) + x], c.expected < 0 ? 0xEE : c.expected) << "bits " << c.bits;
      ASSERT_EQ(out[y * Stride(w) + 15], 0xEE) << "padding written, bits " << c.bits;
    }
  }
}

TEST(DeBayer, PackedYuvChromaFirst) {
  // Cb, Y0, Cr, Y1: white then black.
  const uint8_t group[4] = {128, 235, 128, 16};
  uint8_t out[6] = {};
  Vexolar_deBayer(Fourcc("YUY2"), 2, 1, group, out, 8);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{254, 254, 254, 0, 0, 0}));
  // More blue-difference: blue up, green down, red as for grey.
  const uint8_t bluish[4] = {160, 128, 128, 128};
  Vexolar_deBayer(Fourcc("YUYV"), 2, 1, bluish, out, 8);
  const int l = int((128 - 16) * 1.164f);
  EXPECT_GT(out[0], l);
  EXPECT_LT(out[1], l);
  EXPECT_EQ(out[2], l);
  // An odd pixel count converts whole groups only; the last pixel stays.
  const uint8_t three[8] = {128, 235, 128, 235, 128, 235, 128, 235};
  uint8_t out3[9];
  std::memset(out3, 0xAA, sizeof out3);
  Vexolar_deBayer(Fourcc("YUY2"), 3, 1, three, out3, 8);
  EXPECT_EQ(out3[5], 254);
  EXPECT_EQ(out3[6], 0xAA);
  EXPECT_EQ(out3[8], 0xAA);
}

TEST(ClarityFactor, VarianceOfTheCentredFifth) {
  EXPECT_EQ(Vexolar_calc_ClarityFactor(nullptr, 8, 10, 10), 0.0);
  std::vector<uint8_t> img(size_t(Stride(10)) * 10, 77);
  EXPECT_EQ(Vexolar_calc_ClarityFactor(img.data(), 8, 10, 10), 0.0);   // uniform
  EXPECT_EQ(Vexolar_calc_ClarityFactor(img.data(), 16, 10, 10), 0.0);  // unsupported depth
  EXPECT_EQ(Vexolar_calc_ClarityFactor(img.data(), 8, 4, 10), 0.0);    // too small
  // 5 x 5: the single centre pixel, variance 0.
  std::vector<uint8_t> five(8 * 5, 0);
  five[2 * 8 + 2] = 99;
  EXPECT_EQ(Vexolar_calc_ClarityFactor(five.data(), 8, 5, 5), 0.0);
  // 10 x 10 8-bit (stride 12): region 2 x 2 at (4, 4) holding 0, 2, 4, 6:
  // mean 3, variance (9 + 1 + 1 + 9) / 4 = 5. Pixels outside do not count.
  std::vector<uint8_t> g(size_t(12) * 10, 250);
  g[4 * 12 + 4] = 0;
  g[4 * 12 + 5] = 2;
  g[5 * 12 + 4] = 4;
  g[5 * 12 + 5] = 6;
  EXPECT_DOUBLE_EQ(Vexolar_calc_ClarityFactor(g.data(), 8, 10, 10), 5.0);
  // 24-bit: luma of (B 0, G 100, R 0) is trunc(58.7) = 58, of black 0:
  // two pixels of each give variance 29^2.
  std::vector<uint8_t> c(size_t(Stride(10)) * 10, 0);
  c[4 * Stride(10) + 3 * 4 + 1] = 100;
  c[5 * Stride(10) + 3 * 5 + 1] = 100;
  EXPECT_DOUBLE_EQ(Vexolar_calc_ClarityFactor(c.data(), 24, 10, 10), 29.0 * 29.0);
  // 32-bit pixels ignore their fourth byte.
  std::vector<uint8_t> q(size_t(40) * 10, 0);
  for (size_t i = 3; i < q.size(); i += 4) q[i] = uint8_t(i);
  EXPECT_EQ(Vexolar_calc_ClarityFactor(q.data(), 32, 10, 10), 0.0);
}

TEST(StandaloneTables, BuiltAtLoadWithTheStudioRangeFactors) {
  const vx::YuvTables& y = vx::GetYuvTables();
  EXPECT_EQ(y.luma[16], 0);
  EXPECT_EQ(y.luma[235], 254);
  EXPECT_EQ(y.luma[0], -18);  // truncated toward zero
  EXPECT_EQ(y.cb2018[255], 256);
  const vx::LumaTables& l = vx::GetLumaTables();
  EXPECT_EQ(l.greenByte[255], 149);
  EXPECT_EQ(l.redByte[255] + l.greenByte[255] + l.blueByte[255], 76 + 149 + 29);
}

#ifdef CX_VEXOLAR_LIBRARY
TEST(StandaloneExports, TheSharedLibraryExportsBoth) {
  void* lib = dlopen(CX_VEXOLAR_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  EXPECT_NE(dlsym(lib, "Vexolar_deBayer"), nullptr);
  EXPECT_NE(dlsym(lib, "Vexolar_calc_ClarityFactor"), nullptr);
  dlclose(lib);
}
#endif

}  // namespace
