// Colour model conversions and the HlsColor record: the fixed values, the
// grey handling and the rounding that the colour adjustment depends on.
#include <gtest/gtest.h>

#include <cmath>

#include "app/process/engine/colour_models.h"
#include "app/process/engine/hls_color.h"

namespace {

// These tests pin two separate colour conversion paths. The free functions work on doubles, round
// to the nearest level when they write bytes, and mark grey with a hue of -1. The HlsColor record
// works on floats, truncates, gives grey a hue of 0 and pure red a hue of 360. Its two flags say
// which half, RGB or HLS, is current, and an update call fills in a half only while that half's
// flag is clear.
struct Rgb {
  uint8_t r, g, b;
};

TEST(ColourModels, HlsOfPureColoursAndGrey) {
  struct Case {
    Rgb in;
    double hue, lightness, saturation;
  } cases[] = {
      {{255, 0, 0}, 0.0, 0.5, 1.0},
      {{0, 255, 0}, 120.0, 0.5, 1.0},
      {{0, 0, 255}, 240.0, 0.5, 1.0},
      {{255, 0, 255}, 300.0, 0.5, 1.0},
      {{128, 128, 128}, -1.0, 128 / 255.0, 0.0},
      {{0, 0, 0}, -1.0, 0.0, 0.0},
      {{255, 255, 255}, -1.0, 1.0, 0.0},
      {{255, 128, 128}, 0.0, (1.0 + 128 / 255.0) / 2, (1.0 - 128 / 255.0) / (2.0 - 1.0 - 128 / 255.0)},
  };
  // The last case has a lightness of about 0.751, above one half, so its saturation divides by 2 -
  // max - min: 0.498 / 0.498 = 1.
  for (const auto& c : cases) {
    double h, l, s;
    RgbToHls(c.in.r, c.in.g, c.in.b, &h, &l, &s);
    EXPECT_NEAR(h, c.hue, 1e-9) << int(c.in.r) << "," << int(c.in.g) << "," << int(c.in.b);
    EXPECT_NEAR(l, c.lightness, 1e-9);
    EXPECT_NEAR(s, c.saturation, 1e-9);
  }
}

TEST(ColourModels, HlsRoundTripGivesEveryColourBack) {
  // Steps of 5, 3 and 7 keep this to 52 * 86 * 37 = 165464 colours. They coincide only at 0, 105
  // and 210, the greys whose hue of -1 goes back into HlsToRgb.
  for (int r = 0; r < 256; r += 5)
    for (int g = 0; g < 256; g += 3)
      for (int b = 0; b < 256; b += 7) {
        double h, l, s;
        RgbToHls(uint8_t(r), uint8_t(g), uint8_t(b), &h, &l, &s);
        uint8_t r2, g2, b2;
        HlsToRgb(h, l, s, &r2, &g2, &b2);
        ASSERT_EQ(r2, r) << r << "," << g << "," << b;
        ASSERT_EQ(g2, g);
        ASSERT_EQ(b2, b);
      }
}

TEST(ColourModels, HlsGreyIgnoresHueAndBackRoundsToNearest) {
  uint8_t r, g, b;
  HlsToRgb(123.0, 128 / 255.0, 0.0, &r, &g, &b);
  EXPECT_EQ(r, 128);
  EXPECT_EQ(g, 128);
  EXPECT_EQ(b, 128);
  // Out-of-range values (a lightness pushed past 1) clamp instead of wrapping.
  HlsToRgb(0.0, 1.5, 0.0, &r, &g, &b);
  EXPECT_EQ(r, 255);
  // At full saturation the upper bound is 1 and the lower one 2 * 0.9 - 1 = 0.8, so green gets 0.8
  // * 255 = 204.
  HlsToRgb(0.0, 0.9, 1.0, &r, &g, &b);
  EXPECT_EQ(r, 255);
  EXPECT_EQ(g, 204);
  // The channel helper brings a hue into range once and rounds.
  EXPECT_EQ(HlsHueToChannel(0.0, 1.0, 30.0), 128.0);
  // Both 390 - 360 and -330 + 360 land on 30, half way up the 60-degree ramp: 127.5, rounded up to
  // 128.
  EXPECT_EQ(HlsHueToChannel(0.0, 1.0, 390.0), 128.0);
  EXPECT_EQ(HlsHueToChannel(0.0, 1.0, -330.0), 128.0);
  EXPECT_EQ(HlsHueToChannel(0.2, 1.0, 300.0), 51.0);
}

TEST(ColourModels, HsiValues) {
  double h, s, i;
  RgbToHsi(0, 0, 0, &h, &s, &i);
  EXPECT_EQ(h, -1.0);
  EXPECT_EQ(s, 0.0);
  EXPECT_EQ(i, 0.0);
  RgbToHsi(90, 90, 90, &h, &s, &i);
  EXPECT_EQ(h, -1.0);
  EXPECT_EQ(s, 0.0);
  EXPECT_NEAR(i, 90 / 255.0, 1e-12);
  RgbToHsi(255, 0, 0, &h, &s, &i);
  EXPECT_NEAR(h, 0.0, 1e-9);
  EXPECT_NEAR(s, 1.0, 1e-12);
  EXPECT_NEAR(i, 1.0 / 3, 1e-12);
  RgbToHsi(0, 255, 0, &h, &s, &i);
  EXPECT_NEAR(h, 120.0, 1e-6);
  // More blue than green: the hue lies above 180.
  RgbToHsi(100, 20, 200, &h, &s, &i);
  EXPECT_GT(h, 180.0);
  // Here red is the smallest channel instead of green, so the upper half of the circle is checked
  // on both sides of 240.
  RgbToHsi(10, 20, 200, &h, &s, &i);
  EXPECT_GT(h, 180.0);
}

TEST(ColourModels, HsiBackConversion) {
  uint8_t r, g, b;
  for (double hue : {-1.0, 0.0, 77.0, 300.0}) {
    // Without saturation the hue must not matter, not even the grey marker -1: each channel is 0.4
    // * 255 = 102.
    HsiToRgb(hue, 0.0, 0.4, &r, &g, &b);
    EXPECT_EQ(r, 102);
    EXPECT_EQ(g, 102);
    EXPECT_EQ(b, 102);
  }
  // Full intensity and saturation: the largest channel reaches 255, none
  // passes it.
  for (double hue = 0; hue < 360; hue += 15) {
    // Intensity is the mean of the channels, so a mean of 1 with one channel at 0 would need the
    // other two to sum to 3. The result therefore has to be limited.
    HsiToRgb(hue, 1.0, 1.0, &r, &g, &b);
    EXPECT_EQ(std::max(r, std::max(g, b)), 255) << hue;
  }
  HsiToRgb(0.0, 1.0, 1.0 / 3, &r, &g, &b);
  EXPECT_EQ(r, 255);
  EXPECT_EQ(g, 0);
  EXPECT_EQ(b, 0);
  // Round trips of ordinary colours come back within one level.
  for (int c = 0; c < 256; c += 17) {
    double h, s, i;
    RgbToHsi(uint8_t(c), 100, 200, &h, &s, &i);
    HsiToRgb(h, s, i, &r, &g, &b);
    EXPECT_NEAR(r, c, 1);
    EXPECT_NEAR(g, 100, 1);
    EXPECT_NEAR(b, 200, 1);
  }
}

TEST(ColourModels, AddClampedRgb) {
  struct Case {
    int v;
    Rgb in, out;
  } cases[] = {
      {40, {230, 100, 10}, {255, 140, 50}},
      {-40, {30, 100, 200}, {0, 60, 160}},
      {0, {1, 2, 3}, {1, 2, 3}},
      {1000000, {0, 1, 2}, {255, 255, 255}},
      {-2147483647, {255, 1, 2}, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    uint8_t r = c.in.r, g = c.in.g, b = c.in.b;
    // The sum must be clamped as an int before it is narrowed: the low byte of 1000000 is 64, not
    // 255.
    AddClampedRgb(c.v, &r, &g, &b);
    EXPECT_EQ(r, c.out.r);
    EXPECT_EQ(g, c.out.g);
    EXPECT_EQ(b, c.out.b);
  }
}

HlsColor FromRgb(uint8_t r, uint8_t g, uint8_t b) {
  HlsColor c;
  c.red = r;
  c.green = g;
  c.blue = b;
  c.rgbValid = 1;
  c.hlsValid = 0;
  // UpdateHls computes only while hlsValid is 0 and sets it afterwards, so the channels and flags
  // must be in place before this call.
  c.UpdateHls();
  return c;
}

TEST(HlsColorRecord, ValuesOfRedGreyAndTwoMaxima) {
  HlsColor red = FromRgb(255, 0, 0);
  EXPECT_EQ(red.hue, 360.0f);  // a hue of exactly 360 stays 360
  EXPECT_EQ(red.saturation, 1.0f);
  EXPECT_EQ(red.lightness, 0.5f);
  HlsColor grey = FromRgb(128, 128, 128);
  EXPECT_EQ(grey.hue, 0.0f);
  EXPECT_EQ(grey.saturation, 0.0f);
  EXPECT_EQ(grey.lightness, 256.0f / 510.0f);
  EXPECT_EQ(FromRgb(0, 255, 0).hue, 120.0f);
  EXPECT_EQ(FromRgb(0, 0, 255).hue, 240.0f);
  // Red and green both maximal: the green rule, applied later, wins.
  EXPECT_EQ(FromRgb(255, 255, 0).hue, 60.0f);
  // Green and blue: the blue rule wins.
  EXPECT_EQ(FromRgb(0, 255, 255).hue, 180.0f);
  EXPECT_EQ(FromRgb(255, 0, 255).hue, 300.0f);
}

TEST(HlsColorRecord, FlagsDecideWhatIsRecomputed) {
  HlsColor c = FromRgb(10, 20, 30);
  const float hue = c.hue;
  c.red = 200;  // written without clearing the HLS flag: nothing recomputed
  c.UpdateHls();
  EXPECT_EQ(c.hue, hue);
  c.hlsValid = 0;
  c.UpdateHls();
  EXPECT_NE(c.hue, hue);

  HlsColor d;
  d.hue = 0.0f;
  d.lightness = 0.5f;
  d.saturation = 0.0f;
  d.rgbValid = 0;
  d.hlsValid = 1;
  d.UpdateRgb();
  EXPECT_EQ(d.red, 127);  // truncated, not rounded
  EXPECT_EQ(d.rgbValid, 1);
  d.lightness = 1.0f;
  // A recomputation would give 255 here; the flag set by the first UpdateRgb prevents it.
  d.UpdateRgb();  // RGB flag set: kept
  EXPECT_EQ(d.red, 127);
}

TEST(HlsColorRecord, BackConversionTruncates) {
  HlsColor c;
  c.hue = 240.0f;
  c.lightness = 0.5f;
  c.saturation = 1.0f;
  c.rgbValid = 0;
  c.hlsValid = 1;
  c.UpdateRgb();
  EXPECT_EQ(c.red, 0);
  EXPECT_EQ(c.green, 0);
  EXPECT_EQ(c.blue, 255);
  HlsColor d = FromRgb(255, 128, 64);
  // FromRgb left hlsValid set, so clearing this flag alone makes the record rebuild its channels
  // from HLS.
  d.rgbValid = 0;
  d.UpdateRgb();
  EXPECT_EQ(d.red, 255);
  // Float error can leave a channel just under its whole number, and truncation then costs one
  // level.
  EXPECT_LE(d.green, 128);
  EXPECT_GE(d.green, 127);
  EXPECT_LE(d.blue, 64);
  EXPECT_GE(d.blue, 63);
  EXPECT_EQ(HlsColorHueToChannel(0.0f, 1.0f, 120.0f), 255);
  // The same 127.5 that HlsHueToChannel rounds to 128 is cut to 127 here.
  EXPECT_EQ(HlsColorHueToChannel(0.0f, 1.0f, 30.0f), 127);
  EXPECT_EQ(HlsColorHueToChannel(0.0f, 1.0f, 390.0f), 127);
}

}  // namespace
