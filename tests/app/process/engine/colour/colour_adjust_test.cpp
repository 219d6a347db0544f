// Colour and tone operations on tiny images: the tables they apply, the
// colour-table and pixel paths, and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/process/engine/colour_adjust.h"
#include "app/process/engine/colour_models.h"
#include "app/process/engine/cpu_paths.h"
#include "app/process/engine/dib_access.h"
#include "colour_fixtures.h"
#include "tests/app/process/engine/engine_paths.h"

using namespace colourtest;

namespace {

// An 8-bit image whose identity grey table shows the table an operation
// applies to every level.
Dib LevelImage() { return MakeIndexed(3, 2, 8, GreyRamp(256)); }

// A 24-bit image of 256 x 1 whose pixel x holds level x in all three bytes
// (plus a padding-checked odd-width row of 3 x 1 elsewhere).
Dib LevelImage24() {
  Dib d = Make24(256, 1);
  for (int x = 0; x < 256; ++x) SetPixel24(d.get(), x, 0, {uint8_t(x), uint8_t(x), uint8_t(x)});
  return d;
}

std::vector<uint8_t> Bytes(const PackedDib* d, size_t n) {
  const auto* p = reinterpret_cast<const uint8_t*>(d);
  return std::vector<uint8_t>(p, p + n);
}

// A 16-bit image: no colour table, not 24 bits.
Dib Make16(int w, int h) {
  const size_t bytes = 40 + DibStride(w, 16) * size_t(h);
  auto* p = static_cast<PackedDib*>(std::calloc(1, bytes));
  p->biSize = 40;
  p->biWidth = w;
  p->biHeight = h;
  p->biPlanes = 1;
  p->biBitCount = 16;
  std::memset(reinterpret_cast<uint8_t*>(p) + 40, 0x5A, bytes - 40);
  return Dib(p);
}

struct LevelCase {
  const char* name;
  void (*apply)(PackedDib*);
  std::vector<std::pair<int, int>> levels;  // level -> expected level
};

TEST(ColourAdjust, BrightnessContrastAndGammaTables) {
  const LevelCase cases[] = {
      {"brightness -150", [](PackedDib* d) { DibBrightness(d, -150); }, {{0, 0}, {100, 42}, {255, 105}}},
      {"brightness +150",
       [](PackedDib* d) { DibBrightness(d, 150); },
       {{0, 0}, {1, 2}, {100, 242}, {106, 255}, {200, 255}, {255, 255}}},
      {"brightness -1", [](PackedDib* d) { DibBrightness(d, -1); }, {{254, 254}, {255, 254}}},
      {"brightness +255 (limit)", [](PackedDib* d) { DibBrightness(d, 255); }, {{0, 0}, {1, 255}}},
      {"contrast +150", [](PackedDib* d) { DibContrast(d, 150); }, {{0, 0}, {128, 128}, {129, 129}, {200, 242}, {255, 255}}},
      {"contrast -150", [](PackedDib* d) { DibContrast(d, -150); }, {{0, 75}, {128, 128}, {255, 181}}},
      {"gamma 0", [](PackedDib* d) { EXPECT_EQ(DibGamma(d, 0.0), 1); }, {{0, 255}, {1, 255}, {255, 255}}},
      {"gamma 2", [](PackedDib* d) { EXPECT_EQ(DibGamma(d, 2.0), 1); }, {{0, 0}, {128, 64}, {255, 255}}},
      {"gamma 0.5", [](PackedDib* d) { EXPECT_EQ(DibGamma(d, 0.5), 1); }, {{0, 0}, {64, 128}, {255, 255}}},
      {"gamma -1", [](PackedDib* d) { EXPECT_EQ(DibGamma(d, -1.0), 1); }, {{0, 255}, {255, 255}, {51, 255}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Dib pal = LevelImage();
    c.apply(pal.get());
    Dib rgb = LevelImage24();
    c.apply(rgb.get());
    for (auto [in, out] : c.levels) {
      EXPECT_EQ(Entry(pal.get(), size_t(in)), (Bgr{uint8_t(out), uint8_t(out), uint8_t(out)})) << in;
    }
    // The pixel path applies the same table to every byte.
    for (int x = 0; x < 256; ++x) ASSERT_EQ(Pixel24(rgb.get(), x, 0), Entry(pal.get(), size_t(x))) << x;
    EXPECT_EQ(Index(pal.get(), 2, 1), 0u);  // indices untouched
  }
}

// The Brightness/Contrast dialog maps once with both tables folded: the
// same bytes as the two operations in turn, for pixels and colour tables,
// at the ends of the ranges and at the brightness limit.
TEST(ColourAdjust, BrightnessContrastInOnePassEqualsBothInTurn) {
  const struct {
    int brightness, contrast;
  } amounts[] = {{0, 0}, {40, 0}, {0, 40}, {40, 30}, {-150, -150}, {150, 150}, {-150, 150}, {255, -20}, {-1, 1}};
  const struct {
    const char* name;
    Dib (*make)();
  } images[] = {
      {"24-bit", [] { return LevelImage24(); }},
      {"8-bit grey", [] { return LevelImage(); }},
      {"24-bit odd width", [] { return Make24(3, 2, {10, 128, 250}); }},
      {"4-bit", [] { return MakeIndexed(5, 3, 4, GreyRamp(16)); }},
  };
  for (const auto& img : images)
    for (const auto& am : amounts) {
      SCOPED_TRACE(testing::Message() << img.name << " " << am.brightness << "/" << am.contrast);
      Dib once = img.make(), twice = img.make();
      const size_t size = DibBlockSize(once.get());
      DibBrightnessContrast(once.get(), am.brightness, am.contrast);
      DibBrightness(twice.get(), am.brightness);
      DibContrast(twice.get(), am.contrast);
      EXPECT_EQ(Bytes(once.get(), size), Bytes(twice.get(), size));
    }
  DibBrightnessContrast(nullptr, 10, 10);
}

TEST(ColourAdjust, NothingToDoLeavesImages) {
  Dib d = Make24(3, 2, {10, 20, 30});
  const auto before = Bytes(d.get(), 40 + 12 * 2);
  DibBrightness(d.get(), 0);
  DibContrast(d.get(), 0);
  EXPECT_EQ(DibGamma(d.get(), 1.0), 0);
  EXPECT_EQ(DibGamma(d.get(), 1.0 + 5e-9), 0);
  EXPECT_EQ(DibAdjustHms(d.get(), 0, 0, 0), 0);
  EXPECT_EQ(DibAdjustColor(d.get(), kColourModelHls, 0.0, 0.0, 0.0), 1);
  EXPECT_EQ(DibAdjustColor(d.get(), 4, 0.0, 0.0, 0.0), 1);  // all zero wins over the model check
  EXPECT_EQ(Bytes(d.get(), before.size()), before);
  EXPECT_TRUE(PaddingIntact(d.get()));

  // Null images and bad choices.
  DibBrightness(nullptr, 10);
  DibContrast(nullptr, 10);
  EXPECT_EQ(DibGamma(nullptr, 2.0), 0);
  EXPECT_EQ(DibAdjustHms(nullptr, 1, 1, 1), 0);
  EXPECT_EQ(DibAdjustColor(nullptr, 0, 1, 1, 1), 0);
  EXPECT_EQ(DibAdjustColor(d.get(), 4, 10.0, 0.0, 0.0), 0);
  EXPECT_EQ(DibAdjustColor(d.get(), -1, 10.0, 0.0, 0.0), 0);
  EXPECT_EQ(DibAutoLevel(nullptr, 0.0, 1.0), 0);
  EXPECT_EQ(DibAutoContrast(nullptr, 0.0, 1.0), 0);
  EXPECT_EQ(DibFilterColor(nullptr, 1), 0);
  EXPECT_EQ(DibFilterColor(d.get(), 0), 0);
  EXPECT_EQ(DibFilterColor(d.get(), 4), 0);
  PackedDib* none = nullptr;
  EXPECT_EQ(DibExtractColor(&none, 1), 0);
  EXPECT_EQ(DibExtractColor(nullptr, 1), 0);
  EXPECT_EQ(Bytes(d.get(), before.size()), before);
}

// Images without a colour table that are not 24 bits were once walked as
// 24-bit rows, running past the shorter 16-bit rows: now every operation
// refuses them untouched.
TEST(ColourAdjust, DepthsOtherThanIndexedOr24AreRefused) {
  Dib d = Make16(5, 3);
  const size_t size = 40 + DibStride(5, 16) * 3;
  const auto before = Bytes(d.get(), size);
  DibBrightness(d.get(), 50);
  DibContrast(d.get(), 50);
  EXPECT_EQ(DibGamma(d.get(), 2.0), 0);
  EXPECT_EQ(DibAdjustHms(d.get(), 10, 10, 10), 0);
  EXPECT_EQ(DibAdjustColor(d.get(), kColourModelRgb, 10, 10, 10), 0);
  EXPECT_EQ(DibAdjustColor(d.get(), kColourModelHsi, 10, 10, 10), 0);
  EXPECT_EQ(DibAutoLevel(d.get(), 0.0, 1.0), 0);
  EXPECT_EQ(DibAutoContrast(d.get(), 0.0, 1.0), 0);
  EXPECT_EQ(DibFilterColor(d.get(), 1), 0);
  PackedDib* slot = d.get();
  EXPECT_EQ(DibExtractColor(&slot, 1), 0);
  EXPECT_EQ(slot, d.get());
  EXPECT_EQ(Bytes(d.get(), size), before);
}

TEST(ColourAdjust, HighlightMidtoneShadowSelectBySum) {
  Dib d = Make24(4, 1);
  SetPixel24(d.get(), 0, 0, {200, 200, 200});  // sum 600: highlight
  SetPixel24(d.get(), 1, 0, {170, 170, 170});  // sum 510: neither
  SetPixel24(d.get(), 2, 0, {50, 50, 50});     // sum 150: dark, twice
  SetPixel24(d.get(), 3, 0, {84, 85, 85});     // sum 254: dark once, then 234
  Dib pal = MakeIndexed(1, 1, 8, {{200, 200, 200}, {170, 170, 170}, {50, 50, 50}, {84, 85, 85}, {250, 250, 250}});
  EXPECT_EQ(DibAdjustHms(d.get(), 20, -10, -10), 1);
  EXPECT_EQ(DibAdjustHms(pal.get(), 20, -10, -10), 1);
  const std::vector<Bgr> want = {{220, 220, 220}, {170, 170, 170}, {30, 30, 30}, {64, 65, 65}};
  for (int x = 0; x < 4; ++x) {
    EXPECT_EQ(Pixel24(d.get(), x, 0), want[size_t(x)]) << x;
    EXPECT_EQ(Entry(pal.get(), size_t(x)), want[size_t(x)]) << x;
  }
  EXPECT_EQ(Entry(pal.get(), 4), (Bgr{255, 255, 255}));  // clamped
  EXPECT_TRUE(PaddingIntact(d.get()));
}

TEST(ColourAdjust, RgbAndCmykShiftsClamp) {
  struct Case {
    int model;
    double a, b, c;
    Bgr in, out;
  } cases[] = {
      {kColourModelCmyk, 20, 0, 0, {5, 5, 10}, {5, 5, 0}},  // cyan 20 turns red 10 into 0
      {kColourModelCmyk, -20.9, 0, 30, {100, 5, 250}, {70, 5, 255}},
      {kColourModelRgb, 10.7, -5.5, 300, {0, 10, 250}, {255, 5, 255}},
      {kColourModelRgb, 1e300, -1e300, 0, {7, 10, 250}, {7, 0, 255}},
  };
  for (const auto& c : cases) {
    Dib d = Make24(1, 1, c.in);
    Dib p = MakeIndexed(1, 1, 1, {c.in, c.in});
    EXPECT_EQ(DibAdjustColor(d.get(), c.model, c.a, c.b, c.c), 1);
    EXPECT_EQ(DibAdjustColor(p.get(), c.model, c.a, c.b, c.c), 1);
    EXPECT_EQ(Pixel24(d.get(), 0, 0), c.out);
    EXPECT_EQ(Entry(p.get(), 0), c.out);
  }
}

TEST(ColourAdjust, HlsAndHsiShifts) {
  struct Case {
    int model;
    double a, b, c;
    Bgr in, out;
  } cases[] = {
      {kColourModelHls, 120, 0, 0, {0, 0, 255}, {0, 255, 0}},       // red to green
      {kColourModelHls, -120, 0, 0, {0, 0, 255}, {255, 0, 0}},      // red to blue
      {kColourModelHls, 0, 100, 0, {0, 0, 128}, {1, 1, 255}},       // lightness doubled
      {kColourModelHls, 0, 0, -100, {0, 0, 255}, {128, 128, 128}},  // saturation removed
      {kColourModelHls, 0, -100, 0, {40, 90, 200}, {0, 0, 0}},
      {kColourModelHsi, 0, 0, 100, {10, 10, 10}, {255, 255, 255}},  // intensity to full
      {kColourModelHsi, 0, -100, 0, {0, 0, 255}, {85, 85, 85}},     // saturation removed
      {kColourModelHsi, 120, 0, 0, {0, 0, 255}, {0, 255, 0}},
  };
  for (const auto& c : cases) {
    Dib d = Make24(1, 1, c.in);
    Dib p = MakeCoreIndexed(1, 1, 1, {c.in, c.in});
    EXPECT_EQ(DibAdjustColor(d.get(), c.model, c.a, c.b, c.c), 1);
    EXPECT_EQ(DibAdjustColor(p.get(), c.model, c.a, c.b, c.c), 1);
    EXPECT_EQ(Pixel24(d.get(), 0, 0), c.out) << c.model << " " << c.a << " " << c.b << " " << c.c;
    EXPECT_EQ(Entry(p.get(), 0), c.out);
    EXPECT_EQ(Entry(p.get(), 1), c.out);
  }
}

// Whole images take the HLS and HSI shifts colour by colour, exactly as the
// one-colour conversions give them (whatever path the rows take), greys,
// black and white included.
TEST(ColourAdjust, ModelShiftsOfWholeImagesMatchOneColourConversions) {
  const int w = 37, h = 29;
  Dib src = Make24(w, h);
  uint32_t seed = 99;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      seed = seed * 1664525u + 1013904223u;
      Bgr c{uint8_t(seed >> 8), uint8_t(seed >> 16), uint8_t(seed >> 24)};
      if (x % 7 == 0) c.g = c.b = c.r;                    // greys
      if (x == 1) c = y % 2 ? Bgr{0, 0, 0} : Bgr{255, 255, 255};
      if (x == 2) c.g = c.r;                              // two equal maxima
      SetPixel24(src.get(), x, y, c);
    }
  const double params[][3] = {{30, 10, 10}, {-200, -35, -60}, {359, 80, 100}, {0, 0, 25}, {720, -100, -100}};
  for (int model : {kColourModelHls, kColourModelHsi}) {
    for (const auto& k : params) {
      SCOPED_TRACE(testing::Message() << model << ": " << k[0] << ", " << k[1] << ", " << k[2]);
      Dib d = Make24(w, h);
      std::memcpy(d.get(), src.get(), 40 + DibStride(w, 24) * h);
      ASSERT_EQ(DibAdjustColor(d.get(), model, k[0], k[1], k[2]), 1);
      const double shift = k[0] < 0 ? k[0] + 360.0 : k[0];
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const Bgr c = Pixel24(src.get(), x, y);
          double hue, a, b;
          uint8_t r, g, bl;
          if (model == kColourModelHls) {
            RgbToHls(c.r, c.g, c.b, &hue, &a, &b);
            a = std::clamp(a * (1.0 + k[1] / 100), 0.0, 1.0);
            b = std::clamp(k[2] < 0 ? b * (1.0 + k[2] / 100) : b + k[2] / 100, 0.0, 1.0);
            HlsToRgb(hue + shift, a, b, &r, &g, &bl);
          } else {
            RgbToHsi(c.r, c.g, c.b, &hue, &a, &b);
            b = std::clamp(b + k[2] / 100, 0.0, 1.0);
            a = std::clamp(k[1] < 0 ? a * (1.0 + k[1] / 100) : a + k[1] / 100, 0.0, 1.0);
            HsiToRgb(hue + shift, a, b, &r, &g, &bl);
          }
          ASSERT_EQ(Pixel24(d.get(), x, y), (Bgr{bl, g, r})) << x << "," << y;
        }
      EXPECT_TRUE(PaddingIntact(d.get()));
    }
  }
}

TEST(ColourAdjust, AutoLevelStretchesEachChannel) {
  // Blue runs 10..100, green is flat, red has two levels.
  Dib d = Make24(5, 2);
  for (int i = 0; i < 10; ++i)
    SetPixel24(d.get(), i % 5, i / 5, {uint8_t(10 * (i + 1)), 77, uint8_t(i < 5 ? 30 : 60)});
  EXPECT_EQ(DibAutoLevel(d.get(), 0.1, 0.95), 1);
  // Blue: 1 pixel may go black (low level 20), 9 stay below white (high
  // level 99); (x - 20) * 255 / 79.
  EXPECT_EQ(Pixel24(d.get(), 0, 0).b, 0);
  EXPECT_EQ(Pixel24(d.get(), 1, 0).b, 0);
  EXPECT_EQ(Pixel24(d.get(), 4, 0).b, 96);
  EXPECT_EQ(Pixel24(d.get(), 0, 1).b, 129);
  EXPECT_EQ(Pixel24(d.get(), 4, 1).b, 255);
  // Green has no range (its only level dominates): left as it is instead of
  // being thresholded to white.
  for (const Bgr& c : Colours(d.get())) EXPECT_EQ(c.g, 77);
  // Red: low level 30 (C[30] = 5 > 1), high level 59 (C[59] = 5 <= 9).
  EXPECT_EQ(Pixel24(d.get(), 0, 0).r, 0);
  EXPECT_EQ(Pixel24(d.get(), 0, 1).r, 255);
  EXPECT_TRUE(PaddingIntact(d.get()));
}

TEST(ColourAdjust, AutoLevelOfAGreyTableReachesBothEnds) {
  Dib d = LevelImage();
  EXPECT_EQ(DibAutoLevel(d.get(), 50 / 10000.0, 1.0 - 50 / 10000.0), 1);
  // 256 entries: 1 may go black, 254 stay below white: levels 1 .. 253.
  EXPECT_EQ(Entry(d.get(), 0).g, 0);
  EXPECT_EQ(Entry(d.get(), 1).g, 0);
  EXPECT_EQ(Entry(d.get(), 127).g, 127);
  EXPECT_EQ(Entry(d.get(), 253).g, 255);
  EXPECT_EQ(Entry(d.get(), 255).g, 255);
  // Flat images are left unchanged (the stretch would divide by zero).
  Dib flat = Make24(4, 4, {100, 100, 100});
  EXPECT_EQ(DibAutoLevel(flat.get(), 0.005, 0.995), 1);
  EXPECT_EQ(DibAutoLevel(flat.get(), 0.0, 1.0 - 1e-9), 1);
  for (const Bgr& c : Colours(flat.get())) EXPECT_EQ(c, (Bgr{100, 100, 100}));
  // Colours-used tables count each listed entry once.
  Dib four = MakeIndexed(2, 2, 8, {{0, 0, 10}, {0, 0, 20}, {0, 0, 30}, {0, 0, 40}});
  EXPECT_EQ(DibAutoLevel(four.get(), 0.0, 0.75), 1);
  // Red: low level 10, high level 39 (3 of 4 entries below white).
  EXPECT_EQ(Table(four.get()), (std::vector<Bgr>{{0, 0, 0}, {0, 0, 87}, {0, 0, 175}, {0, 0, 255}}));
}

TEST(ColourAdjust, AutoContrastOfTwoNeighbouringLevelsChangesNothing) {
  Dib d = Make24(2, 2, {100, 100, 100});
  SetPixel24(d.get(), 1, 0, {101, 101, 101});
  SetPixel24(d.get(), 0, 1, {101, 101, 101});
  const auto before = Colours(d.get());
  EXPECT_EQ(DibAutoContrast(d.get(), 0.005, 0.995), 0);
  EXPECT_EQ(Colours(d.get()), before);
  Dib flat = Make24(3, 3, {9, 9, 9});
  EXPECT_EQ(DibAutoContrast(flat.get(), 0.005, 0.995), 0);
  EXPECT_EQ(Colours(flat.get()), std::vector<Bgr>(9, Bgr{9, 9, 9}));
}

TEST(ColourAdjust, AutoContrastSharesOneStretch) {
  // Levels of all channels together span 50..150 once the ends are clipped.
  Dib d = Make24(4, 1);
  SetPixel24(d.get(), 0, 0, {50, 60, 70});
  SetPixel24(d.get(), 1, 0, {100, 100, 100});
  SetPixel24(d.get(), 2, 0, {150, 120, 110});
  SetPixel24(d.get(), 3, 0, {120, 150, 140});
  EXPECT_EQ(DibAutoContrast(d.get(), 0.0, 1.0), 1);
  // Low = min of the lowest levels (50); High = 255 for high = 1 (every
  // cumulative count is at most N): f(x) = (x - 50) * 255 / 205.
  EXPECT_EQ(Pixel24(d.get(), 0, 0), (Bgr{0, 12, 24}));
  EXPECT_EQ(Pixel24(d.get(), 2, 0), (Bgr{124, 87, 74}));
  Dib e = Make24(4, 1);
  SetPixel24(e.get(), 0, 0, {50, 60, 70});
  SetPixel24(e.get(), 1, 0, {100, 100, 100});
  SetPixel24(e.get(), 2, 0, {150, 120, 110});
  SetPixel24(e.get(), 3, 0, {120, 150, 140});
  // high 0.75: 3 of 4 stay below white; high levels 149, 149, 139, so
  // f(x) = (x - 50) * 255 / 99.
  EXPECT_EQ(DibAutoContrast(e.get(), 0.0, 0.75), 1);
  EXPECT_EQ(Pixel24(e.get(), 0, 0), (Bgr{0, 25, 51}));
  EXPECT_EQ(Pixel24(e.get(), 3, 0), (Bgr{180, 255, 231}));
  EXPECT_TRUE(PaddingIntact(e.get()));
}

// Indexed images keep their table; each pixel takes the entry nearest to
// its stretched colour. Their high level is the largest with a cumulative
// count strictly below the share, where 24-bit images allow equality.
TEST(ColourAdjust, AutoContrastOfIndexedImagesReindexesPixels) {
  const std::vector<Bgr> grey = {{0, 0, 0}, {60, 60, 60}, {120, 120, 120}, {200, 200, 200}};
  struct Case {
    const char* name;
    Dib image;
  };
  Case cases[] = {
      {"8-bit, 4 entries", MakeIndexed(3, 2, 8, grey)},
      {"core header", MakeCoreIndexed(3, 2, 8, grey)},
      {"4-bit, odd width", MakeIndexed(3, 2, 4, grey)},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    PackedDib* d = c.image.get();
    // Three pixels of 60, three of 120.
    for (int x = 0; x < 3; ++x) {
      SetIndexAt(d, x, 0, 1);
      SetIndexAt(d, x, 1, 2);
    }
    const auto table = Table(d);
    // High 0.75: 4 of 6 below white; C[119] = 3 < 4, so High = 119, Low = 60.
    EXPECT_EQ(DibAutoContrast(d, 0.0, 0.75), 1);
    EXPECT_EQ(Table(d), table);
    for (int x = 0; x < 3; ++x) {
      EXPECT_EQ(Index(d, x, 0), 0u);  // f(60) = 0: black entry
      EXPECT_EQ(Index(d, x, 1), 3u);  // f(120) = 255: nearest is 200
    }
    EXPECT_TRUE(PaddingIntact(d));
  }

  // Three of four pixels at 60, high 0.75 (count 3): the strict rule gives
  // High = 59 below Low = 60, no range, nothing changes; the same colours in
  // 24 bits give High = 119 and a stretch.
  Dib p = MakeIndexed(2, 2, 8, grey);
  for (int i = 0; i < 4; ++i) SetIndexAt(p.get(), i % 2, i / 2, i < 3 ? 1u : 2u);
  EXPECT_EQ(DibAutoContrast(p.get(), 0.0, 0.75), 0);
  EXPECT_EQ(Index(p.get(), 0, 0), 1u);
  EXPECT_EQ(Index(p.get(), 1, 1), 2u);
  Dib q = Make24(2, 2, {60, 60, 60});
  SetPixel24(q.get(), 1, 1, {120, 120, 120});
  EXPECT_EQ(DibAutoContrast(q.get(), 0.0, 0.75), 1);
  EXPECT_EQ(Pixel24(q.get(), 0, 0), (Bgr{0, 0, 0}));
  EXPECT_EQ(Pixel24(q.get(), 1, 1), (Bgr{255, 255, 255}));
}

// A pixel index past a short colour table reads black (it was read past the
// table) and is re-indexed inside the table.
TEST(ColourAdjust, AutoContrastIndicesPastTheTable) {
  Dib d = MakeIndexed(4, 1, 8, {{0, 0, 0}, {60, 60, 60}, {120, 120, 120}, {250, 250, 250}});
  SetIndexAt(d.get(), 0, 0, 9);
  SetIndexAt(d.get(), 1, 0, 1);
  SetIndexAt(d.get(), 2, 0, 2);
  SetIndexAt(d.get(), 3, 0, 2);
  EXPECT_EQ(DibAutoContrast(d.get(), 0.0, 0.75), 1);
  for (int x = 0; x < 4; ++x) EXPECT_LT(Index(d.get(), x, 0), 4u);
  EXPECT_EQ(Index(d.get(), 0, 0), 0u);
  EXPECT_EQ(Index(d.get(), 2, 0), 3u);
}

TEST(ColourAdjust, FilterColorClearsOneChannel) {
  for (int ch : {kChannelRed, kChannelGreen, kChannelBlue}) {
    Dib d = Make24(3, 2, {10, 20, 30});
    Dib p = MakeIndexed(3, 2, 4, std::vector<Bgr>(16, Bgr{10, 20, 30}));
    Dib c = MakeCoreIndexed(3, 2, 8, std::vector<Bgr>(256, Bgr{10, 20, 30}));
    EXPECT_EQ(DibFilterColor(d.get(), ch), 1);
    EXPECT_EQ(DibFilterColor(p.get(), ch), 1);
    EXPECT_EQ(DibFilterColor(c.get(), ch), 1);
    const Bgr want = ch == kChannelRed ? Bgr{10, 20, 0} : ch == kChannelGreen ? Bgr{10, 0, 30} : Bgr{0, 20, 30};
    EXPECT_EQ(Colours(d.get()), std::vector<Bgr>(6, want));
    EXPECT_EQ(Table(p.get()), std::vector<Bgr>(16, want));
    EXPECT_EQ(Table(c.get()), std::vector<Bgr>(256, want));
    EXPECT_TRUE(PaddingIntact(d.get()));
  }
}

// Rows long enough for the vector loop and its leftover pixels: the wide
// and the plain paths give every channel's bytes.
TEST(ColourAdjust, ExtractColorOfWideRowsOnEveryPath) {
  for (bool plain : {false, true})
    for (int w : {15, 16, 17, 33, 70})
      for (int channel : {kChannelBlue, kChannelGreen, kChannelRed}) {
        cx::process::ForcePlainPaths(plain);
        const int h = 3;
        Dib d = Make24(w, h);
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x)
            SetPixel24(d.get(), x, y, {uint8_t(x * 3 + y), uint8_t(x * 7 + 100 * y), uint8_t(255 - x - y)});
        PackedDib* slot = d.release();
        EXPECT_EQ(DibExtractColor(&slot, channel), 0);
        Dib out(slot);
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) {
            const unsigned want = channel == kChannelRed     ? 255u - x - y
                                  : channel == kChannelGreen ? uint8_t(x * 7 + 100 * y)
                                                             : unsigned(x * 3 + y);
            ASSERT_EQ(Index(out.get(), x, y), want) << "plain " << plain << " width " << w << " at " << x << "," << y;
          }
      }
  cx::process::ForcePlainPaths(false);
}

TEST(ColourAdjust, ExtractColorOfATableKeepsOneChannel) {
  Dib p = MakeIndexed(3, 1, 8, {{10, 20, 30}, {40, 50, 60}});
  PackedDib* slot = p.get();
  EXPECT_EQ(DibExtractColor(&slot, kChannelGreen), 1);
  EXPECT_EQ(slot, p.get());
  EXPECT_EQ(Table(p.get()), (std::vector<Bgr>{{0, 20, 0}, {0, 50, 0}}));
}

TEST(ColourAdjust, ExtractColorOf24BitsMakesAnEightBitImage) {
  struct Case {
    bool core;
    int channel;
  } cases[] = {{false, kChannelGreen}, {false, kChannelRed}, {true, kChannelBlue}};
  for (const auto& c : cases) {
    Dib d = c.core ? MakeCore24(5, 3) : Make24(5, 3);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) SetPixel24(d.get(), x, y, {uint8_t(x * 10), uint8_t(y * 50 + x), uint8_t(200 - x)});
    PackedDib* slot = d.release();
    EXPECT_EQ(DibExtractColor(&slot, c.channel), 0);  // replaced, result 0
    Dib out(slot);
    ASSERT_EQ(BitCount(out.get()), 8);
    EXPECT_EQ(Width(out.get()), 5);
    EXPECT_EQ(Height(out.get()), 3);
    const auto table = Table(out.get());
    ASSERT_EQ(table.size(), 256u);
    for (int i = 0; i < 256; ++i) {
      const uint8_t v = uint8_t(i);
      const Bgr want = c.channel == kChannelRed ? Bgr{0, 0, v} : c.channel == kChannelGreen ? Bgr{0, v, 0} : Bgr{v, 0, 0};
      ASSERT_EQ(table[size_t(i)], want);
    }
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) {
        const unsigned want = c.channel == kChannelRed ? 200u - x : c.channel == kChannelGreen ? unsigned(y * 50 + x) : unsigned(x * 10);
        EXPECT_EQ(Index(out.get(), x, y), want);
      }
    if (!c.core) {
      EXPECT_EQ(out->biClrUsed, 0u);
      EXPECT_EQ(out->biSizeImage, 8u * 3);  // the true size of the new rows
    }
  }
}

// Level tables over 24-bit rows of every width around the 64-byte steps of
// the vector lookup: every path gives the plain loop's bytes, and the row
// padding stays as it was.
TEST(ColourAdjust, LevelTablesOnEveryPathAndWidth) {
  const std::pair<const char*, void (*)(PackedDib*)> ops[] = {
      {"gamma 0.7", [](PackedDib* d) { DibGamma(d, 0.7); }},
      {"brightness +50", [](PackedDib* d) { DibBrightness(d, 50); }},
      {"contrast -40", [](PackedDib* d) { DibContrast(d, -40); }},
  };
  for (const auto& [name, op] : ops) {
    for (int width : {1, 20, 21, 22, 42, 43, 64, 85, 86, 300}) {
      Dib base = Make24(width, 3);
      cx::process::DibAccess a;
      ASSERT_TRUE(cx::process::OpenDib(base.get(), &a));
      uint32_t seed = uint32_t(width) * 2654435761u;
      for (size_t y = 0; y < a.height; ++y)
        for (size_t i = 0; i < a.stride; ++i) a.MemoryRow(y)[i] = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
      const size_t bytes = a.stride * a.height;
      std::vector<uint8_t> want;
      for (Path path : {Path::kPlain, Path::kAvx2, Path::kFastest}) {
        Dib d = Make24(width, 3);
        cx::process::DibAccess b;
        ASSERT_TRUE(cx::process::OpenDib(d.get(), &b));
        for (size_t y = 0; y < b.height; ++y) std::memcpy(b.MemoryRow(y), a.MemoryRow(y), a.stride);
        {
          UsePath use(path);
          op(d.get());
        }
        std::vector<uint8_t> got;
        for (size_t y = 0; y < b.height; ++y) got.insert(got.end(), b.MemoryRow(y), b.MemoryRow(y) + b.stride);
        ASSERT_EQ(got.size(), bytes);
        if (path == Path::kPlain) {
          want = got;
          // The padding past each row's pixels is not the picture's.
          for (size_t y = 0; y < a.height; ++y)
            for (size_t i = size_t(width) * 3; i < a.stride; ++i) EXPECT_EQ(got[y * a.stride + i], a.MemoryRow(y)[i]);
        } else {
          EXPECT_EQ(got, want) << name << " width " << width << " path " << int(path);
        }
      }
    }
  }
}

}  // namespace
