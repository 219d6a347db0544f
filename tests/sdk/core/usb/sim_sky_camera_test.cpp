// Simulated cameras looking at the simulated sky: VEXOLAR_SIM picks the
// scene, and the frames follow the exposure the model writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

#include "sdk/core/usb/ezusb.h"
#include "sdk/core/usb/sim/sim_camera.h"
#include "sdk/core/usb/sim/sim_chart.h"
#include "sdk/core/usb/vendor_requests.h"

namespace {

using Clock = std::chrono::steady_clock;

TEST(SimSkyList, EntriesNameTheirScene) {
  struct Case {
    const char* text;
    std::vector<uint16_t> ids;
    std::vector<int> scenes;  // -1 test pattern, 0 stars, 1 planet
  } cases[] = {
      {"6510:stars,4008:planet", {0x6510, 0x4008}, {0, 1}},
      {"6510,4008:stars", {0x6510, 0x4008}, {-1, 0}},
      {" 0x10fe :planet ", {0x10FE}, {1}},
      {"6510:moon,4008:,6130", {0x6130}, {-1}},
      {":stars,0:planet,zz:stars", {}, {}},
  };
  for (const Case& c : cases) {
    const std::vector<sim::SimEntry> entries = sim::ParseSimEntries(c.text);
    ASSERT_EQ(entries.size(), c.ids.size()) << c.text;
    for (size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(entries[i].productId, c.ids[i]) << c.text;
      EXPECT_EQ(entries[i].sky ? int(entries[i].kind) : -1, c.scenes[i]) << c.text;
    }
    EXPECT_EQ(sim::ParseSimList(c.text), c.ids) << c.text;
  }
}

class SimSkyCamera : public ::testing::Test {
 protected:
  void Use(const char* list, const char* id) {
    setenv("VEXOLAR_SIM", list, 1);
    sim::Reset();
    cam_ = sim::Find(id);
    ASSERT_NE(cam_, nullptr);
    dev_ = std::make_unique<CEzusb>(0, 1, nullptr, id);
    ASSERT_TRUE(dev_->OpenHandle());
    ASSERT_TRUE(dev_->bSelfCheck());
  }
  void TearDown() override {
    dev_.reset();
    sim::Reset();
    unsetenv("VEXOLAR_SIM");
  }
  // TrelkA at 1920 x 1080 with `lines` of exposure.
  void Start(uint32_t lines) {
    dev_->bFX2WriteFPGAV2(kSonyModeRegister, 1);
    Expose(lines);
    ASSERT_TRUE(dev_->SetStreamControl(kStreamStart));
  }
  void Expose(uint32_t lines) {
    const uint32_t frame = 1920, shutter = frame - lines;
    auto b = [](uint32_t v, int k) { return static_cast<uint8_t>(v >> (8 * k)); };
    for (auto [reg, v] : std::vector<std::pair<uint16_t, uint8_t>>{{0x3018, b(frame, 0)}, {0x3019, b(frame, 1)},
                                                                   {0x301A, b(frame, 2)}, {0x301E, b(shutter, 0)},
                                                                   {0x301F, b(shutter, 1)}, {0x3020, b(shutter, 2)},
                                                                   {0x301B, b(1400, 0)}, {0x301C, b(1400, 1)}})
      dev_->bFX3WriteSonyI2C(reg, v);
  }
  std::vector<uint8_t> NextFrame() {
    const sim::SensorState g = cam_->Sensor();
    const size_t bytes = size_t(g.width) * g.height + 4;
    std::vector<uint8_t> out;
    std::vector<uint8_t> packet(1 << 20);
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (out.size() < bytes && Clock::now() < deadline) {
      Clock::time_point due{};
      UsbStatus st = UsbStatus::Ok;
      uint32_t n = 0;
      if (!cam_->ServeBulk(packet.data(), static_cast<uint32_t>(packet.size()), Clock::now(), &due, &st, &n)) {
        std::this_thread::sleep_until(std::min(due, deadline));
        continue;
      }
      out.insert(out.end(), packet.begin(), packet.begin() + n);
    }
    EXPECT_EQ(out.size(), bytes);
    out.resize(bytes - 4);  // the firmware trailer
    return out;
  }
  static double Median(std::vector<uint8_t> v) {
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
  }
  std::shared_ptr<sim::SimCamera> cam_;
  std::unique_ptr<CEzusb> dev_;
};

TEST(SimSceneList, TheEnvironmentPicksTheChartOrATestPattern) {
  struct Case {
    const char* value;  // null: unset
    sim::Scene scene;
  } cases[] = {{nullptr, sim::Scene::Chart},
               {"", sim::Scene::Chart},
               {"neutral", sim::Scene::Neutral},
               {"coloured", sim::Scene::Coloured},
               {"chart", sim::Scene::Chart},
               {"Coloured", sim::Scene::Chart}};
  for (const Case& c : cases) {
    if (c.value)
      setenv("VEXOLAR_SIM_SCENE", c.value, 1);
    else
      unsetenv("VEXOLAR_SIM_SCENE");
    EXPECT_EQ(sim::SceneFromEnvironment(), c.scene) << (c.value ? c.value : "(unset)");
    EXPECT_EQ(sim::SimCamera(0x6510).CurrentScene(), c.scene) << (c.value ? c.value : "(unset)");
  }
  unsetenv("VEXOLAR_SIM_SCENE");
}

// The chart through the sensor: brightness above the black level follows
// the exposure the registers stand for, white saturates at full well, the
// noise changes from frame to frame and the frame number counts.
TEST_F(SimSkyCamera, ChartFollowsTheExposureAndSaturates) {
  Use("4008", "0-4008");
  EXPECT_EQ(cam_->CurrentScene(), sim::Scene::Chart);
  Start(948);
  auto mean = [](const std::vector<uint8_t>& f) {
    double s = 0;
    for (size_t i = 4; i < f.size(); ++i) s += f[i];
    return s / double(f.size() - 4);
  };
  const double factor = cam_->SceneFactor();
  const std::vector<uint8_t> a = NextFrame(), b = NextFrame();
  ASSERT_EQ(a.size(), size_t(1920) * 1080);
  EXPECT_EQ(sim::FrameNumberOf(b.data(), false), sim::FrameNumberOf(a.data(), false) + 1);
  EXPECT_NE(std::vector<uint8_t>(a.begin() + 4, a.end()), std::vector<uint8_t>(b.begin() + 4, b.end()));
  EXPECT_NEAR(mean(a), mean(b), 0.3);  // only the disc and the frame number move
  const double black = 0;  // TrelkA's sensor clamps its black at zero
  Expose(474);
  NextFrame();
  const std::vector<uint8_t> dim = NextFrame();
  EXPECT_NEAR((mean(dim) - black) / (mean(a) - black), cam_->SceneFactor() / factor, 0.01);
  EXPECT_NEAR(cam_->SceneFactor() / factor, 0.5, 1e-6);
  // Nothing is clipped near the nominal exposure; six times the light
  // (twice the exposure, 9.5 dB of gain) fills the green sites of the
  // white patch and leaves the weaker red and blue ones below the top.
  const sim::ChartRect white = sim::ChartScene(1920, 1080).Patch(18);
  auto clipped = [&](const std::vector<uint8_t>& f) {
    size_t n = 0, all = 0;
    for (int y = white.y + 4; y < white.y + white.height - 4; ++y)
      for (int x = white.x + 4; x < white.x + white.width - 4; ++x, ++all) n += f[size_t(1079 - y) * 1920 + size_t(x)] == 255;
    return double(n) / double(all);
  };
  EXPECT_EQ(clipped(a), 0.0);
  Expose(1896);
  dev_->bFX3WriteSonyI2C(0x3014, 95);
  dev_->bFX3WriteSonyI2C(0x3015, 0);
  EXPECT_NEAR(cam_->SceneFactor() / factor, 2 * std::pow(10.0, 95 / 200.0), 1e-6);
  NextFrame();
  const std::vector<uint8_t> bright = NextFrame();
  EXPECT_NEAR(clipped(bright), 0.5, 0.02);  // the green half of the sites
}

TEST_F(SimSkyCamera, StarFieldFollowsTheExposure) {
  Use("4008:stars", "0-4008");
  sim::SkyParams sky;
  ASSERT_TRUE(cam_->Sky(&sky));
  EXPECT_EQ(sky.kind, sim::SkyKind::Stars);
  // The sky the tests lay over the camera's pictures as their truth.
  const sim::SkyParams named = sim::CameraSky(sim::SkyKind::Stars);
  EXPECT_EQ(sky.seed, named.seed);
  EXPECT_EQ(sky.stars, named.stars);
  EXPECT_EQ(sky.seeing, named.seeing);
  EXPECT_EQ(sky.noise, named.noise);
  EXPECT_EQ(sky.driftX, named.driftX);
  EXPECT_EQ(sky.rotation, named.rotation);
  EXPECT_LT(std::abs(sky.driftX), sim::SkyParams().driftX) << "a tracking mount: slower than the generator's default";
  Start(948);  // about 20 ms: the nominal sky
  const std::vector<uint8_t> first = NextFrame();
  // A dim sky with stars well above it.
  const double background = Median(first);
  EXPECT_GT(background, 6);
  EXPECT_LT(background, 24);
  const size_t bright = size_t(std::count_if(first.begin() + 8, first.end(), [&](uint8_t v) { return v > background + 60; }));
  EXPECT_GT(bright, 200u);
  EXPECT_LT(bright, first.size() / 50);
  Expose(474);  // half the exposure: half the sky
  NextFrame();
  const std::vector<uint8_t> dimmer = NextFrame();
  EXPECT_NEAR(Median(dimmer) / background, 0.5, 0.12);
  // Back to the test pattern: the stars are gone.
  cam_->SetScene(sim::Scene::Neutral);
  EXPECT_FALSE(cam_->Sky(nullptr));
  const std::vector<uint8_t> pattern = NextFrame();
  EXPECT_EQ(std::count_if(pattern.begin() + 8, pattern.end(), [&](uint8_t v) { return v > 250; }), 0);
}

TEST_F(SimSkyCamera, PlanetIsABrightDiscInTheMiddle) {
  Use("4008:planet", "0-4008");
  sim::SkyParams sky;
  sky.kind = sim::SkyKind::Planet;
  sky.noise = 1;
  cam_->SetScene(sky);
  Start(948);
  const std::vector<uint8_t> f = NextFrame();
  const sim::SensorState g = cam_->Sensor();
  auto mean = [&](uint32_t x0, uint32_t y0, uint32_t w, uint32_t h) {
    double s = 0;
    for (uint32_t y = y0; y < y0 + h; ++y)
      for (uint32_t x = x0; x < x0 + w; ++x) s += f[size_t(y) * g.width + x];
    return s / (w * h);
  };
  EXPECT_GT(mean(g.width / 2 - 40, g.height / 2 - 40, 80, 80), 60);
  EXPECT_LT(mean(20, 20, 80, 80), 12);
}

}  // namespace
