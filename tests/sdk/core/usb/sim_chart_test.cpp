// The simulated sensor's response and the test chart it looks at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "sdk/core/models/fx2_raw_tables.h"
#include "sdk/core/usb/sim/sim_chart.h"
#include "sdk/core/usb/sim/sim_sensor.h"

namespace {

// One flat exposure of `light` without noise.
uint16_t ExposeFlat(const sim::SensorResponse& r, float light, double exposure, double gain) {
  std::vector<float> sites(16, light);
  std::vector<uint16_t> out(16);
  sim::Sensor(r).Expose(sites.data(), 4, 4, exposure, gain, 1, 0, false, out.data());
  for (uint16_t v : out) EXPECT_EQ(v, out[0]);
  return out[0];
}

TEST(SimSensor, ExposureGainBlackLevelFullWellAndRange) {
  struct Case {
    const char* what;
    float light;
    double exposure, gain, black, fullWell;
    uint32_t maxValue;
    uint16_t expected;
  } cases[] = {
      {"nominal", 50, 1, 1, 0, 1e9, 255, 50},
      {"twice the exposure", 50, 2, 1, 0, 1e9, 255, 100},
      {"twice the gain", 50, 1, 2, 0, 1e9, 255, 100},
      {"half of both", 200, 0.5, 0.5, 0, 1e9, 255, 50},
      {"pedestal", 50, 1, 1, 2, 1e9, 255, 52},
      {"pedestal in the dark", 0, 1, 1, 2, 1e9, 255, 2},
      {"converter clips", 200, 2, 1, 0, 255, 255, 255},
      {"full well before the converter at low gain", 200, 2, 0.5, 0, 255, 255, 128},
      {"full well, then gain", 200, 2, 2, 0, 150, 255, 255},
      {"full well below the top", 100, 4, 1, 0, 150, 255, 150},
      {"twelve bits", 50, 1, 1, 0, 1e9, 4095, 803},
      {"twelve bits clip", 300, 1, 1, 0, 1e9, 4095, 4095},
      {"no light", 0, 1, 1, 0, 1e9, 255, 0},
  };
  for (const Case& c : cases) {
    sim::SensorResponse r;
    r.blackLevel = c.black;
    r.fullWell = c.fullWell;
    r.maxValue = c.maxValue;
    EXPECT_EQ(ExposeFlat(r, c.light, c.exposure, c.gain), c.expected) << c.what;
  }
}

// The models' default processing applies their raw table to the 8-bit
// samples after the white-balance gains; the simulated converter answers so
// that the table gives the light back, as it does for a real sensor. A
// straight converter would be bent by the table by up to five levels, and
// saturated colours, where the colour matrix subtracts large channels,
// several times that.
TEST(SimSensor, TheModelsRawTableGivesTheLightBack) {
  const std::array<uint8_t, 256>* tables[] = {&fx2::kVarnARawTable, &fx2::kVarnBRawTable, &fx2::kVarnCRawTable};
  for (size_t t = 0; t < 3; ++t) {
    const std::array<uint8_t, 256>& table = *tables[t];
    sim::SensorResponse r;
    r.rawTable = &table;
    // Without noise every level comes back within the table's own steps.
    for (int level = 0; level <= 255; ++level) {
      const uint16_t sample = ExposeFlat(r, float(level), 1, 1);
      EXPECT_NEAR(table[sample], level, 1) << "table " << t << " level " << level << " sample " << sample;
    }
    // With a site less sensitive than the others (its preset gain makes up
    // for it before the table) the noisy samples, balanced and looked up,
    // average to the light the site would have seen at full sensitivity.
    r.sensitivity[2] = 100.0 / 122.0;
    r.readNoise = 1.0;
    r.electronsPerStep = 8.0;
    const int w = 128, h = 128;
    std::vector<float> sites(size_t(w) * h);
    std::vector<uint16_t> out(sites.size());
    for (float level : {12.0f, 40.0f, 90.0f, 128.0f, 160.0f, 200.0f, 235.0f}) {
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          sites[size_t(y) * w + size_t(x)] = level * float(r.sensitivity[r.sites[y & 1][x & 1]]);
      sim::Sensor(r).Expose(sites.data(), w, h, 1, 1, 5, 9, true, out.data());
      double sum[3] = {0, 0, 0};
      int n[3] = {0, 0, 0};
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const int c = r.sites[y & 1][x & 1];
          const double balanced = std::min(255.0, std::round(out[size_t(y) * w + size_t(x)] / r.sensitivity[c]));
          sum[c] += table[size_t(balanced)];
          ++n[c];
        }
      for (int c : {1, 2})
        EXPECT_NEAR(sum[c] / n[c], level, 1.0) << "table " << t << " colour " << c << " level " << level;
    }
  }
}

TEST(SimSensor, NoiseGrowsWithSignalAndGainAndRepeatsPerFrame) {
  struct Case {
    float light;
    double exposure, gain;
  } cases[] = {{100, 1, 1}, {100, 0.5, 2}, {10, 1, 1}, {30, 1, 4}};
  sim::SensorResponse r;
  r.readNoise = 1.0;
  r.electronsPerStep = 4.0;
  r.maxValue = 4095;  // fine steps: the quantisation adds little
  const sim::Sensor sensor(r);
  const int w = 256, h = 256;
  std::vector<float> sites(size_t(w) * h);
  std::vector<uint16_t> a(sites.size()), b(sites.size()), c(sites.size());
  for (const Case& k : cases) {
    std::fill(sites.begin(), sites.end(), k.light);
    sensor.Expose(sites.data(), w, h, k.exposure, k.gain, 7, 3, true, a.data());
    double sum = 0, sum2 = 0;
    for (uint16_t v : a) {
      const double s = v * 255.0 / 4095.0;
      sum += s, sum2 += s * s;
    }
    const double n = double(a.size()), mean = sum / n, sd = std::sqrt(sum2 / n - mean * mean);
    const double signal = k.light * k.exposure * k.gain;
    const double expected = std::sqrt(k.gain * k.gain + signal * k.gain / 4.0);
    EXPECT_NEAR(mean, signal, 0.05 * expected + 0.05) << k.light << " x " << k.exposure << " x " << k.gain;
    EXPECT_NEAR(sd, expected, 0.05 * expected) << k.light << " x " << k.exposure << " x " << k.gain;
    // The same frame renders the same; the next one differs.
    sensor.Expose(sites.data(), w, h, k.exposure, k.gain, 7, 3, true, b.data());
    sensor.Expose(sites.data(), w, h, k.exposure, k.gain, 7, 4, true, c.data());
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
  }
}

TEST(SimSensor, AColourMatrixUndoesTheMixingOfItsInverse) {
  const double matrices[][9] = {
      {2.05365, -1.15287, 0.0992214, -0.420908, 1.83723, -0.41632, -0.180996, -1.2638, 2.4448},
      {1.279319, -0.320761, 0.041442, -0.277759, 1.428, -0.150241, 0.122248, -0.650094, 1.527846},
      {1, 0, 0, 0, 1, 0, 0, 0, 1},
      {0, 1, 0, 0, 0, 1, 1, 0, 0},
  };
  const float colours[][3] = {{175, 54, 60}, {70, 148, 73}, {56, 61, 150}, {122, 122, 121}};
  for (const auto& m : matrices) {
    sim::SensorResponse r;
    ASSERT_TRUE(sim::Invert3(m, r.mixing));
    r.sensitivity[0] = 0.5, r.sensitivity[1] = 1, r.sensitivity[2] = 0.8;
    r.sites[0][0] = 1, r.sites[0][1] = 0, r.sites[1][0] = 2, r.sites[1][1] = 1;  // GRBG
    const sim::Sensor sensor(r);
    for (const auto& rgb : colours) {
      // What the red, green and blue sites see, with the sensitivity taken out.
      const double seen[3] = {sensor.SiteLight(0, 1, rgb) / 0.5, sensor.SiteLight(0, 0, rgb),
                              sensor.SiteLight(1, 0, rgb) / 0.8};
      EXPECT_DOUBLE_EQ(sensor.SiteLight(1, 1, rgb), sensor.SiteLight(0, 0, rgb));
      for (int row = 0; row < 3; ++row) {
        const double back = m[3 * row] * seen[0] + m[3 * row + 1] * seen[1] + m[3 * row + 2] * seen[2];
        EXPECT_NEAR(back, rgb[row], 1e-3) << "row " << row;
      }
    }
  }
  const double singular[9] = {1, 2, 3, 2, 4, 6, 0, 0, 1};
  double out[9];
  EXPECT_FALSE(sim::Invert3(singular, out));
  for (int i = 0; i < 9; ++i) EXPECT_EQ(out[i], i % 4 == 0 ? 1.0 : 0.0);
}

TEST(SimChart, PatchesRampAndTextAreWhereTheLayoutSays) {
  for (auto [w, h] : {std::pair{640, 480}, std::pair{1280, 960}, std::pair{2048, 1080}}) {
    const sim::ChartScene chart(w, h);
    const std::vector<float> rgb = chart.Render(0);
    auto at = [&](int x, int y, int c) { return rgb[(size_t(y) * size_t(w) + size_t(x)) * 3 + size_t(c)]; };
    for (int k = 0; k < 24; ++k) {
      const sim::ChartRect p = chart.Patch(k);
      const sim::ChartPatch& want = sim::ChartPatches()[size_t(k)];
      ASSERT_GT(p.width, 8) << w;
      ASSERT_GT(p.height, 8) << w;
      ASSERT_LE(p.x + p.width, w);
      for (auto [x, y] : {std::pair{p.x, p.y}, std::pair{p.x + p.width - 1, p.y + p.height - 1}}) {
        EXPECT_EQ(at(x, y, 0), want.r) << want.name << " at " << w;
        EXPECT_EQ(at(x, y, 1), want.g) << want.name << " at " << w;
        EXPECT_EQ(at(x, y, 2), want.b) << want.name << " at " << w;
      }
      // Patches are apart: the frame shows between them.
      if (k % 6 != 5) {
        EXPECT_LT(p.x + p.width, chart.Patch(k + 1).x) << want.name;
      }
    }
    const sim::ChartRect ramp = chart.Ramp();
    const int y = ramp.y + ramp.height / 2;
    EXPECT_EQ(at(ramp.x, y, 1), 0.0f);
    EXPECT_NEAR(at(ramp.x + ramp.width - 1, y, 1), 255.0f, 1e-3);
    for (int x = ramp.x + 1; x < ramp.x + ramp.width; ++x) ASSERT_GT(at(x, y, 1), at(x - 1, y, 1)) << x;
    // Ink on the text lines: some, not all.
    size_t ink = 0, dots = 0;
    for (int yy = int(0.69 * h); yy < int(0.8 * h); ++yy)
      for (int x = 0; x < w; ++x, ++dots) ink += at(x, yy, 1) > 200;
    EXPECT_GT(ink, dots / 50) << w;
    EXPECT_LT(ink, dots / 2) << w;
  }
}

TEST(SimChart, TheDiscMovesAndTheFrameNumberChanges) {
  const sim::ChartScene chart(640, 480);
  const std::vector<float> first = chart.Render(1), next = chart.Render(2), later = chart.Render(60);
  double x1, y1, r1, x2, y2, r2;
  chart.Disc(1, &x1, &y1, &r1);
  chart.Disc(60, &x2, &y2, &r2);
  EXPECT_GT(std::abs(x2 - x1), r1);  // moved by more than its size over 59 frames
  chart.Disc(2, &x2, &y2, &r2);
  EXPECT_GT(std::abs(x2 - x1), 0.5);  // slowly, but every frame
  EXPECT_LT(std::abs(x2 - x1), 4);
  const sim::ChartRect box = chart.FrameNumberBox();
  size_t changedInBox = 0, changedElsewhere = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      const size_t i = (size_t(y) * 640 + size_t(x)) * 3;
      const bool differs = first[i] != next[i] || first[i + 1] != next[i + 1] || first[i + 2] != next[i + 2];
      const bool inBox = x >= box.x && x < box.x + box.width && y >= box.y && y < box.y + box.height;
      const bool nearDisc = std::hypot(x - x1, y - y1) < r1 + 4;
      (inBox ? changedInBox : changedElsewhere) += differs && (inBox || !nearDisc);
    }
  EXPECT_GT(changedInBox, 0u);
  EXPECT_EQ(changedElsewhere, 0u);
  EXPECT_NE(first, later);
}

// The sites a sensor sees are the same whether worked out from the whole
// picture or from the chart's cache of its still part, frame after frame.
TEST(SimChart, CachedSitesMatchTheWholePicture) {
  sim::SensorResponse r;
  r.sites[0][0] = 1, r.sites[0][1] = 2, r.sites[1][0] = 0, r.sites[1][1] = 1;
  r.sensitivity[0] = 0.6, r.sensitivity[2] = 0.7;
  r.bottomUp = true;
  const double m[9] = {1.4, -0.3, -0.1, -0.2, 1.3, -0.1, 0.1, -0.6, 1.5};
  sim::Invert3(m, r.mixing);
  sim::ChartScene chart(320, 240);
  for (uint64_t index : {0u, 1u, 2u, 90u, 3u}) {
    std::vector<float> rgb = chart.Render(index);
    for (float& v : rgb) v = float(v * sim::ChartScene::kLightPerStep);
    const std::vector<float> whole = sim::Sensor(r).Sites(rgb.data(), 320, 240);
    EXPECT_EQ(chart.Sites(sim::Sensor(r), index), whole) << index;
  }
  // Another sensor (another layout) gets its own sites.
  r.bottomUp = false;
  std::vector<float> rgb = chart.Render(5);
  for (float& v : rgb) v = float(v * sim::ChartScene::kLightPerStep);
  EXPECT_EQ(chart.Sites(sim::Sensor(r), 5), sim::Sensor(r).Sites(rgb.data(), 320, 240));
}

// A panning chart turns its view across the board and back; a still one,
// and any rate that is not a positive number, stays.
TEST(SimChart, PanOffsetsRunAcrossTheBoardAndBack) {
  const struct {
    double rate;
    uint64_t index;
    int offset;
  } cases[] = {
      {10, 0, 0},  {10, 1, 10},  {10, 32, 320}, {10, 33, 310}, {10, 63, 10}, {10, 64, 0},
      {3, 1, 3},   {3, 2, 6},    {0, 5, 0},     {-4, 5, 0},    {std::nan(""), 5, 0},
      {1e9, 7, 0}, {500, 1, 140},  // past the far end: back again
  };
  for (const auto& c : cases) {
    sim::ChartScene chart(320, 240);
    chart.SetPan(c.rate);
    const int got = chart.PanOffset(c.index);
    EXPECT_EQ(got, c.offset) << c.rate << " at frame " << c.index;
  }
}

// A panning frame is what a camera turning on the spot sees of a board bent
// round it: the centre looks straight at the board's column, vertical lines
// stay upright, and towards the sides the board recedes (a column covers
// more of it, its rows come closer together).
TEST(SimChart, ATurnedViewLooksAtTheBoardFromItsCentre) {
  const int w = 320, h = 240;
  sim::ChartScene chart(w, h);
  chart.SetPan(13);
  const double f = w;  // focal length and the board's radius
  const struct {
    int x, y, pan;
  } cases[] = {{159, 119, 0}, {160, 120, 100}, {0, 0, 0}, {319, 239, 320}, {0, 239, 57}, {80, 30, 200}};
  for (const auto& c : cases) {
    double u, v;
    chart.ViewToBoard(c.x, c.y, c.pan, &u, &v);
    const double xc = c.x + 0.5 - w / 2.0, yc = c.y + 0.5 - h / 2.0;
    EXPECT_NEAR(u, c.pan + w / 2.0 + f * std::atan(xc / f), 1e-9) << c.x << "," << c.y;
    EXPECT_NEAR(v, h / 2.0 + yc * f / std::hypot(xc, f), 1e-9) << c.x << "," << c.y;
    EXPECT_GE(u, 0);
    EXPECT_LT(u, 2 * w);
    EXPECT_GE(v, 0);
    EXPECT_LE(v, h);
    double u2, v2;
    chart.ViewToBoard(c.x, h - 1 - c.y, c.pan, &u2, &v2);
    EXPECT_EQ(u2, u) << "upright";
  }
  double uc0, uc1, ue0, ue1, vc, ve;
  chart.ViewToBoard(160, 0, 0, &uc0, &vc);
  chart.ViewToBoard(161, 0, 0, &uc1, &vc);
  chart.ViewToBoard(0, 0, 0, &ue0, &ve);
  chart.ViewToBoard(1, 0, 0, &ue1, &ve);
  EXPECT_LT(ue1 - ue0, uc1 - uc0) << "the board recedes towards the sides";
  EXPECT_GT(ve, vc) << "the top row at the side is nearer the middle";
}

// Frames of a panning chart show its textured board; the sites a sensor
// sees are the picture's, frame after frame; stopped, it is the still chart.
TEST(SimChart, PanningFramesShowTheBoardToTheSensor) {
  const int w = 320, h = 240;
  sim::SensorResponse r;
  r.sites[0][0] = 1, r.sites[0][1] = 2, r.sites[1][0] = 0, r.sites[1][1] = 1;
  r.bottomUp = true;
  sim::ChartScene chart(w, h);
  chart.SetPan(13);
  std::vector<float> previous;
  for (uint64_t index : {3u, 4u, 10u, 24u, 30u, 49u}) {
    const std::vector<float> rgb = chart.Render(index);
    EXPECT_NE(rgb, previous) << index;
    std::vector<float> light = rgb;
    for (float& v : light) v = float(v * sim::ChartScene::kLightPerStep);
    EXPECT_EQ(chart.Sites(sim::Sensor(r), index), sim::Sensor(r).Sites(light.data(), w, h)) << index;
    previous = rgb;
  }
  // Turned away from the chart, the board is textured: greys of many
  // levels, not one, lit on average like the plain board.
  const std::vector<float> far = chart.Render(25);
  ASSERT_EQ(chart.PanOffset(25), 315);
  std::set<int> greys;
  double sum = 0;
  size_t n = 0;
  for (int y = 0; y < h / 2; ++y)
    for (int x = 2 * w / 3; x < w; ++x, ++n) {
      greys.insert(int(far[(size_t(y) * w + size_t(x)) * 3]));
      sum += far[(size_t(y) * w + size_t(x)) * 3];
    }
  EXPECT_GT(greys.size(), 10u);
  EXPECT_NEAR(sum / double(n), 140.0, 25.0);
  chart.SetPan(0);
  EXPECT_EQ(chart.Render(25), sim::ChartScene(w, h).Render(25));
}

}  // namespace
