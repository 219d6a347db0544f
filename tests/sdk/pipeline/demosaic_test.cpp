#include "sdk/pipeline/demosaic.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

enum { B = 0, G = 1, R = 2 };

template <class T>
struct Mosaic {
  int w, h, step;
  std::vector<T> raw;
  std::vector<T> out;
  Mosaic(int w_, int h_, int step_ = 3, T fill = 0xAB)
      : w(w_), h(h_), step(step_), raw(size_t(w_) * h_), out(size_t(DemosaicStride(w_, step_)) * h_, fill) {}
  T& at(int r, int c) { return raw[size_t(r) * w + c]; }
  T px(int r, int c, int ch) const { return out[size_t(r) * DemosaicStride(w, step) + size_t(c) * step + ch]; }
};

using Kernel8 = void (*)(int32_t, int32_t, int32_t, const uint8_t*, uint8_t*, int32_t, int32_t);
using Kernel16 = void (*)(int32_t, int32_t, int32_t, const uint16_t*, uint16_t*, int32_t, int32_t);
struct Method {
  const char* name;
  Kernel8 k8;
  Kernel16 k16;
};
const Method kMethods[] = {
    {"bilinear", DemosaicBilinear, DemosaicBilinear},
    {"vng", DemosaicVng, DemosaicVng},
    {"ppg", DemosaicPpg, DemosaicPpg},
};

TEST(BayerPhase, ColourTableMatchesCodes) {
  // (phase, row, col) -> colour, straight from the four codes.
  struct Case { int phase, r, c, colour; } cases[] = {
      {0, 0, 0, G}, {0, 0, 1, R}, {0, 1, 0, B}, {0, 1, 1, G},
      {1, 0, 0, R}, {1, 0, 1, G}, {1, 1, 0, G}, {1, 1, 1, B},
      {2, 0, 0, B}, {2, 0, 1, G}, {2, 1, 0, G}, {2, 1, 1, R},
      {3, 0, 0, G}, {3, 0, 1, B}, {3, 1, 0, R}, {3, 1, 1, G},
  };
  for (const auto& c : cases) EXPECT_EQ(BayerColourAt(c.phase, c.r, c.c), c.colour) << c.phase << c.r << c.c;
}

TEST(BayerPhase, PhaseAtOffsets) {
  // phase, then (odd x, even y), (even x, odd y), (odd, odd)
  const int table[4][4] = {{0, 1, 2, 3}, {1, 0, 3, 2}, {2, 3, 0, 1}, {3, 2, 1, 0}};
  for (auto& t : table) {
    EXPECT_EQ(BayerPhaseAt(t[0], 1, 0), t[1]);
    EXPECT_EQ(BayerPhaseAt(t[0], 0, 1), t[2]);
    EXPECT_EQ(BayerPhaseAt(t[0], 1, 1), t[3]);
    EXPECT_EQ(BayerPhaseAt(t[0], 2, 4), t[0]);
    EXPECT_EQ(BayerPhaseAt(t[0], 0, 0), t[0]);
  }
  EXPECT_EQ(BayerPhaseAt(1, 1, 0), 0);  // RGGB cropped at an odd column starts green, red
}

TEST(BayerPhase, FourccByPhase) {
  EXPECT_EQ(BayerFourcc(0), 0x47524247u);
  EXPECT_EQ(BayerFourcc(1), 0x42474752u);
  EXPECT_EQ(BayerFourcc(2), 0x52474742u);
  EXPECT_EQ(BayerFourcc(3), 0x47425247u);
  EXPECT_EQ(BayerFourcc(7), 0x47425247u);
}

// A mosaic whose every colour is constant comes back as exactly those
// constants at every pixel, border included, for every method and phase:
// this pins the channel order and the colour assignment of each site.
TEST(Demosaic, ConstantColoursEveryPhaseAndMethod) {
  const int value[3] = {40, 100, 200};
  for (const auto& m : kMethods) {
    for (int phase = 0; phase < 4; ++phase) {
      Mosaic<uint8_t> m8(6, 6);
      Mosaic<uint16_t> m16(6, 6);
      for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 6; ++c) {
          m8.at(r, c) = uint8_t(value[BayerColourAt(phase, r, c)]);
          m16.at(r, c) = uint16_t(value[BayerColourAt(phase, r, c)] * 16);
        }
      m.k8(phase, 6, 6, m8.raw.data(), m8.out.data(), 8, 3);
      m.k16(phase, 6, 6, m16.raw.data(), m16.out.data(), 12, 3);
      for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 6; ++c)
          for (int ch = 0; ch < 3; ++ch) {
            ASSERT_EQ(m8.px(r, c, ch), value[ch]) << m.name << " phase " << phase << " at " << r << "," << c;
            ASSERT_EQ(m16.px(r, c, ch), value[ch] * 16) << m.name << " phase " << phase << " at " << r << "," << c;
          }
    }
  }
}

TEST(Demosaic, BilinearGreenAveragesWithUpperLeftGreen) {
  // Greens 200 in even rows and 0 in odd rows: a green site averages itself
  // with its upper-left green (other row parity), giving 100.
  for (int phase = 0; phase < 4; ++phase) {
    Mosaic<uint8_t> m(6, 6);
    for (int r = 0; r < 6; ++r)
      for (int c = 0; c < 6; ++c) m.at(r, c) = BayerColourAt(phase, r, c) == G ? (r % 2 ? 0 : 200) : 50;
    DemosaicBilinear(phase, 6, 6, m.raw.data(), m.out.data(), 8, 3);
    for (int r = 2; r < 4; ++r)
      for (int c = 2; c < 4; ++c)
        if (BayerColourAt(phase, r, c) == G) {
          EXPECT_EQ(m.px(r, c, G), 100) << phase << " " << r << "," << c;
        }
  }
}

TEST(Demosaic, BilinearInteriorByHand) {
  // RGGB, raw = 10 r + c. At the red site (2,2): green = (12+32+21+23)>>2 = 22,
  // blue = (11+13+31+33)>>2 = 22. At the green site (2,3): green =
  // (23 + 12) >> 1 = 17, red (row) = (22+24)>>1 = 23, blue (column) =
  // (13+33)>>1 = 23. At the blue site (3,3): red = (22+24+42+44)>>2 = 33.
  Mosaic<uint8_t> m(6, 6);
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 6; ++c) m.at(r, c) = uint8_t(10 * r + c);
  DemosaicBilinear(kPhaseRGGB, 6, 6, m.raw.data(), m.out.data(), 8, 3);
  EXPECT_EQ(m.px(2, 2, R), 22);
  EXPECT_EQ(m.px(2, 2, G), 22);
  EXPECT_EQ(m.px(2, 2, B), 22);
  EXPECT_EQ(m.px(2, 3, G), 17);
  EXPECT_EQ(m.px(2, 3, R), 23);
  EXPECT_EQ(m.px(2, 3, B), 23);
  EXPECT_EQ(m.px(3, 3, B), 33);
  EXPECT_EQ(m.px(3, 3, R), 33);
  EXPECT_EQ(m.px(3, 2, G), (32 + 21) >> 1);
}

TEST(Demosaic, BorderCornerOfRggb) {
  // Pixel (0,0) is red: blue = P(1,1), green = floor((P(0,1) + P(1,0)) / 2).
  Mosaic<uint8_t> m(4, 4);
  const uint8_t v[16] = {90, 7, 60, 9, 4, 33, 8, 35, 70, 5, 66, 6, 2, 31, 3, 37};
  std::copy(v, v + 16, m.raw.begin());
  DemosaicBilinear(kPhaseRGGB, 4, 4, m.raw.data(), m.out.data(), 8, 3);
  EXPECT_EQ(m.px(0, 0, R), 90);
  EXPECT_EQ(m.px(0, 0, B), 33);
  EXPECT_EQ(m.px(0, 0, G), (7 + 4) / 2);
  // Blue site (1,1): red from the four diagonal reds (90+60+70+66)/4 = 71,
  // green from its four axis greens (7+4+8+5)/4 = 6.
  EXPECT_EQ(m.px(1, 1, R), 71);
  EXPECT_EQ(m.px(1, 1, G), 6);
  EXPECT_EQ(m.px(1, 1, B), 33);
}

TEST(Demosaic, TooSmallFramesStayUntouched) {
  for (const auto& m : kMethods) {
    for (auto [w, h] : {std::pair{3, 100}, std::pair{100, 3}}) {
      Mosaic<uint8_t> a(w, h);
      for (auto& v : a.raw) v = 77;
      m.k8(1, w, h, a.raw.data(), a.out.data(), 8, 3);
      for (auto v : a.out) ASSERT_EQ(v, 0xAB) << m.name;
    }
  }
}

TEST(Demosaic, FourthSampleKeepsItsContent) {
  std::mt19937 rng(5);
  for (const auto& m : kMethods) {
    Mosaic<uint8_t> a(9, 7, 4, 0x5A);
    for (auto& v : a.raw) v = uint8_t(rng());
    m.k8(2, 9, 7, a.raw.data(), a.out.data(), 8, 4);
    for (int r = 0; r < 7; ++r)
      for (int c = 0; c < 9; ++c) ASSERT_EQ(a.px(r, c, 3), 0x5A) << m.name;
  }
}

TEST(Demosaic, TwelveBitResultsStayWithinDepth) {
  std::mt19937 rng(9);
  for (const auto& m : kMethods) {
    for (int phase = 0; phase < 4; ++phase) {
      Mosaic<uint16_t> a(17, 13);
      for (auto& v : a.raw) v = uint16_t(rng() % 2 ? 4095 : rng() % 64);
      m.k16(phase, 17, 13, a.raw.data(), a.out.data(), 12, 3);
      for (int r = 0; r < 13; ++r)
        for (int c = 0; c < 17; ++c)
          for (int ch = 0; ch < 3; ++ch) ASSERT_LE(a.px(r, c, ch), 4095) << m.name;
    }
  }
}

TEST(Demosaic, VngLeavesOutTheSteepDirection) {
  // 5x5 RGGB, one interior red pixel at (2,2). Everything is 100 except the
  // red two rows up (0,2) = 255: only N has a gradient (155), the threshold
  // is 0 + 155/2 = 77, N is left out and the seven flat directions give 100
  // in every channel. Had N taken part, green would be 100 + (800-877)/8 = 91.
  Mosaic<uint8_t> m(5, 5);
  for (auto& v : m.raw) v = 100;
  m.at(0, 2) = 255;
  DemosaicVng(kPhaseRGGB, 5, 5, m.raw.data(), m.out.data(), 8, 3);
  EXPECT_EQ(m.px(2, 2, R), 100);
  EXPECT_EQ(m.px(2, 2, G), 100);
  EXPECT_EQ(m.px(2, 2, B), 100);
}

TEST(Demosaic, VngGreenPixelByHand) {
  // 5x5 GBRG (phase 0): (2,2) is green, row neighbours red, column
  // neighbours blue. Greens 50, reds 120, blues 30, except the blue below
  // (3,2) = 90. Gradients: N = S = 60, NE = NW = 60 (|P(-1,±2) - P(1,0)|),
  // E = W = 30 (half of |30 - 90|), SE = SW = 0. Threshold 0 + 60/2 = 30:
  // E, W, SE, SW take part (n = 4). Blue estimates: E, W (30+90+30+30)>>2 =
  // 45; SE, SW (90+30)>>1 = 60. Blue = 50 + trunc((210 - 200) / 4) = 52;
  // red = 50 + (480 - 200) / 4 = 120.
  Mosaic<uint8_t> m(5, 5);
  const int val[3] = {30, 50, 120};
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 5; ++c) m.at(r, c) = uint8_t(val[BayerColourAt(0, r, c)]);
  m.at(3, 2) = 90;
  DemosaicVng(kPhaseGBRG, 5, 5, m.raw.data(), m.out.data(), 8, 3);
  EXPECT_EQ(m.px(2, 2, G), 50);
  EXPECT_EQ(m.px(2, 2, R), 120);
  EXPECT_EQ(m.px(2, 2, B), 52);
}

TEST(Demosaic, PpgPicksSmallestGradientFirstOnTies) {
  // 5x5 RGGB, red 100 at (2,2); greens above/below 10/50 make N and S 40;
  // greens left/right 30/34 make E and W 4 each: E wins the tie.
  // Green = (3*34 + 100 + 30 - 100) / 4 = 33 (W would give 31, N 20).
  Mosaic<uint8_t> m(5, 5);
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 5; ++c) {
      const int col = BayerColourAt(kPhaseRGGB, r, c);
      m.at(r, c) = uint8_t(col == R ? 100 : col == B ? 60 : 40);
    }
  m.at(1, 2) = 10;
  m.at(3, 2) = 50;
  m.at(2, 1) = 30;
  m.at(2, 3) = 34;
  DemosaicPpg(kPhaseRGGB, 5, 5, m.raw.data(), m.out.data(), 8, 3);
  EXPECT_EQ(m.px(2, 2, G), 33);
  EXPECT_EQ(m.px(2, 2, R), 100);
}

TEST(Demosaic, PhaseZeroRedSitesKeepTheirSample) {
  // 255 at even rows and odd columns (red in GBRG), 0 elsewhere.
  for (const auto& m : kMethods) {
    Mosaic<uint8_t> a(8, 8);
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c) a.at(r, c) = (r % 2 == 0 && c % 2 == 1) ? 255 : 0;
    m.k8(kPhaseGBRG, 8, 8, a.raw.data(), a.out.data(), 8, 3);
    for (int r = 0; r < 8; r += 2)
      for (int c = 1; c < 8; c += 2) ASSERT_EQ(a.px(r, c, R), 255) << m.name;
  }
}

}  // namespace
