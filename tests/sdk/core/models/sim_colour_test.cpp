// Colours end to end: every simulated colour camera looking at its neutral
// test pattern delivers grey live frames and grey stills with the settings
// a freshly opened camera has (white balance, preset gains, colour matrix,
// tone table, tone curve, raw table and Bayer layout of its model). For the
// models without preset gains that pattern is a grey raw input (every colour
// site the same). Looking at its default scene, the test chart, every model
// shows the chart's grey patches grey and its colour patches near their
// sRGB values. Every wait is bounded.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "include/vexolar.h"
#include "sdk/core/usb/sim/sim_camera.h"
#include "sdk/core/usb/sim/sim_chart.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

struct Means {
  double blue = 0, green = 0, red = 0;
};

// Channel means of the middle quarter of a bottom-up BGR24 image with rows
// padded to 4 bytes (the first samples hold the simulated frame number, so
// the edges are left out).
Means CentreMeans(const std::vector<uint8_t>& image, unsigned w, unsigned h) {
  const size_t stride = (size_t(w) * 3 + 3) & ~size_t(3);
  double sum[3] = {0, 0, 0};
  size_t n = 0;
  for (unsigned y = h / 4; y < 3 * h / 4; ++y)
    for (unsigned x = w / 4; x < 3 * w / 4; ++x, ++n)
      for (int c = 0; c < 3; ++c) sum[c] += image[y * stride + 3 * size_t(x) + size_t(c)];
  if (n == 0) return {};
  return {sum[0] / double(n), sum[1] / double(n), sum[2] / double(n)};
}

// Grey within a few levels: the fixed-point colour matrix and the raw table
// may move one channel by a level or two against the others, a colour cast
// moves it by tens.
void ExpectGrey(const Means& m, const std::string& what) {
  EXPECT_GT(m.green, 20.0) << what;  // lit at all
  EXPECT_LT(m.green, 250.0) << what;
  EXPECT_NEAR(m.red, m.green, 4.0) << what << ": blue " << m.blue << " green " << m.green << " red " << m.red;
  EXPECT_NEAR(m.blue, m.green, 4.0) << what << ": blue " << m.blue << " green " << m.green << " red " << m.red;
}

struct Model {
  uint16_t pid;
  const char* name;
  bool presets = false;  // white-balance preset gains
};

class NeutralScene : public ::testing::TestWithParam<Model> {
 protected:
  void SetUp() override {
    char list[8];
    std::snprintf(list, sizeof list, "%04x", GetParam().pid);
    setenv("VEXOLAR_SIM", list, 1);
    sim::Reset();
    char id[16];
    std::snprintf(id, sizeof id, "0-%04x", GetParam().pid);
    camera_ = sim::Find(id);
    ASSERT_TRUE(camera_);
    ASSERT_EQ(camera_->CurrentScene(), sim::Scene::Chart);
    camera_->SetScene(sim::Scene::Neutral);
    const std::string open = std::string("@") + id;
    handle_ = Vexolar_Open(std::u16string(open.begin(), open.end()).c_str());
    ASSERT_NE(handle_, nullptr);
  }
  void TearDown() override {
    if (handle_) {
      Vexolar_Stop(handle_);
      Vexolar_Close(handle_);
    }
    sim::Reset();
    unsetenv("VEXOLAR_SIM");
  }

  static void OnEvent(uint32_t, void*) {}

  // The latest live image after `frames` more have been pulled (auto
  // exposure may still be moving; the colour does not depend on it).
  bool PullAfter(int frames, std::vector<uint8_t>* image, unsigned* w, unsigned* h) {
    int pulled = 0;
    for (auto end = Clock::now() + 20s; Clock::now() < end;) {
      if (Vexolar_PullImage(handle_, image->data(), 24, w, h) == S_OK && ++pulled >= frames) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  // Streams the smallest preview size at a manual exposure that keeps the
  // brightest samples below saturation, and pulls the latest live image
  // after a few frames (auto exposure may still move; colour does not).
  void StreamAndPull(std::vector<uint8_t>* image, unsigned* w, unsigned* h) {
    const int sizes = Vexolar_get_ResolutionNumber(handle_);
    ASSERT_GT(sizes, 0);
    ASSERT_EQ(Vexolar_put_eSize(handle_, unsigned(sizes - 1)), S_OK);
    ASSERT_EQ(Vexolar_put_ExpoTime(handle_, 10000), S_OK);
    ASSERT_EQ(Vexolar_StartPullModeWithCallback(handle_, &NeutralScene::OnEvent, nullptr), S_OK);
    ASSERT_TRUE(PullAfter(4, image, w, h));
  }

  std::shared_ptr<sim::SimCamera> camera_;
  HVexolar handle_ = nullptr;
};

}  // namespace

TEST_P(NeutralScene, LiveFramesAndStillsStayGreyWithTheDefaultSettings) {
  std::vector<uint8_t> image(4000 * 3000 * 3 + 4096);
  unsigned w = 0, h = 0;
  ASSERT_NO_FATAL_FAILURE(StreamAndPull(&image, &w, &h));
  ExpectGrey(CentreMeans(image, w, h), std::string(GetParam().name) + " live");

  if (Vexolar_get_StillResolutionNumber(handle_) > 0) {
    ASSERT_EQ(Vexolar_Snap(handle_, unsigned(Vexolar_get_StillResolutionNumber(handle_) - 1)), S_OK);
    bool still = false;
    for (auto end = Clock::now() + 20s; !still && Clock::now() < end;) {
      still = Vexolar_PullStillImage(handle_, image.data(), 24, &w, &h) == S_OK;
      if (!still) std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(still);
    ExpectGrey(CentreMeans(image, w, h), std::string(GetParam().name) + " still");
  }
}

// The coloured scene is not grey: the check above would see a cast.
TEST_P(NeutralScene, TheColouredSceneIsNotGrey) {
  camera_->SetScene(sim::Scene::Coloured);
  std::vector<uint8_t> image(4000 * 3000 * 3 + 4096);
  unsigned w = 0, h = 0;
  ASSERT_NO_FATAL_FAILURE(StreamAndPull(&image, &w, &h));
  const Means m = CentreMeans(image, w, h);
  EXPECT_GT(std::max(std::abs(m.green - m.red), std::abs(m.green - m.blue)), 10.0)
      << "blue " << m.blue << " green " << m.green << " red " << m.red;
}

INSTANTIATE_TEST_SUITE_P(ColourModels, NeutralScene,
                         ::testing::Values(Model{0x6130, "VarnA"}, Model{0x6310, "VarnB"}, Model{0x6510, "VarnC"},
                                           Model{0x4008, "TrelkA"}, Model{0x4002, "TrelkB"}),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

// The same cameras looking at the chart, as they do by default.
class ChartColours : public NeutralScene {
 protected:
  void SetUp() override {
    NeutralScene::SetUp();
    if (camera_) camera_->SetScene(sim::Scene::Chart);
  }

  // The mean of a few stills of the smallest still size where the model
  // takes stills, else the latest live frame of the full size, at a manual
  // exposure that brings the white patch near the top of the range without
  // clipping it.
  void Picture(std::vector<uint8_t>* image, unsigned* w, unsigned* h) {
    ASSERT_EQ(Vexolar_put_AutoExpoEnable(handle_, 0), S_OK);
    const int stills = Vexolar_get_StillResolutionNumber(handle_);
    if (stills > 0) {
      ASSERT_NO_FATAL_FAILURE(StreamAndPull(image, w, h));
    } else {
      // The live frame is the picture: the full size, whose patches are
      // large enough to average the noise.
      ASSERT_EQ(Vexolar_put_eSize(handle_, 0), S_OK);
      ASSERT_EQ(Vexolar_StartPullModeWithCallback(handle_, &NeutralScene::OnEvent, nullptr), S_OK);
    }
    double us = 60000;
    for (int round = 0; round < 6; ++round) {
      ASSERT_EQ(Vexolar_put_ExpoTime(handle_, unsigned(us)), S_OK);
      ASSERT_TRUE(PullAfter(4, image, w, h));
      const Means white = PatchMeans(*image, *w, *h, 18);
      const double top = std::max({white.red, white.green, white.blue});
      if (top > 200 && top < 235) break;
      us *= top >= 235 ? 0.75 : 1.25;
    }
    if (stills <= 0) return;
    // A patch of a still this small holds a few hundred samples: its means
    // move with the frame's noise by nearly what the checks allow, so the
    // result would depend on which frame a still happens to land on (a
    // busy machine shifts that by a frame or two). The mean of a few
    // stills in a row holds the processing's colour.
    constexpr unsigned kStills = 4;
    std::vector<uint32_t> sum;
    unsigned firstW = 0, firstH = 0;
    for (unsigned k = 0; k < kStills; ++k) {
      ASSERT_EQ(Vexolar_Snap(handle_, unsigned(stills - 1)), S_OK);
      bool still = false;
      for (auto end = Clock::now() + 20s; !still && Clock::now() < end;) {
        still = Vexolar_PullStillImage(handle_, image->data(), 24, w, h) == S_OK;
        if (!still) std::this_thread::sleep_for(5ms);
      }
      ASSERT_TRUE(still);
      if (k == 0) {
        firstW = *w, firstH = *h;
        sum.assign(((size_t(*w) * 3 + 3) & ~size_t(3)) * *h, 0);
      }
      ASSERT_EQ(*w, firstW);
      ASSERT_EQ(*h, firstH);
      for (size_t i = 0; i < sum.size(); ++i) sum[i] += (*image)[i];
    }
    for (size_t i = 0; i < sum.size(); ++i) (*image)[i] = uint8_t((sum[i] + kStills / 2) / kStills);
  }

  // Mean red, green and blue over the middle of chart patch `k` of a
  // bottom-up BGR24 picture with rows padded to 4 bytes.
  static Means PatchMeans(const std::vector<uint8_t>& image, unsigned w, unsigned h, int k) {
    return Area(image, w, h, sim::ChartScene(int(w), int(h)).Patch(k));
  }
  static Means Area(const std::vector<uint8_t>& image, unsigned w, unsigned h, const sim::ChartRect& r) {
    const size_t stride = (size_t(w) * 3 + 3) & ~size_t(3);
    double sum[3] = {0, 0, 0};
    size_t n = 0;
    for (int y = r.y + r.height / 4; y < r.y + 3 * r.height / 4; ++y)
      for (int x = r.x + r.width / 4; x < r.x + 3 * r.width / 4; ++x, ++n)
        for (int c = 0; c < 3; ++c) sum[c] += image[size_t(int(h) - 1 - y) * stride + 3 * size_t(x) + size_t(c)];
    if (n == 0) return {};
    return {sum[0] / double(n), sum[1] / double(n), sum[2] / double(n)};
  }

  // What the picture shows for each display value: the grey ramp read
  // across (the processing's tone, whatever its shape, is the same for
  // every colour).
  static std::vector<double> Tone(const std::vector<uint8_t>& image, unsigned w, unsigned h) {
    const sim::ChartRect ramp = sim::ChartScene(int(w), int(h)).Ramp();
    std::vector<double> tone(256);
    for (int v = 0; v < 256; ++v) {
      sim::ChartRect column = ramp;
      column.x = ramp.x + int(std::lround(v / 255.0 * (ramp.width - 1))) - 2;
      column.width = 4;
      column.x = std::clamp(column.x, ramp.x, ramp.x + ramp.width - 4);
      // Area() takes the middle half: the middle two columns.
      const Means m = Area(image, w, h, column);
      tone[size_t(v)] = (m.red + m.green + m.blue) / 3;
    }
    return tone;
  }
};

}  // namespace

// The default processing (demosaic, white balance or preset gains, colour
// matrix) turns the sensor's greenish, washed-out view of the chart back
// into the chart: grey patches neutral, colour patches at their sRGB values
// up to the exposure's scale.
TEST_P(ChartColours, TheChartShowsItsPublishedColours) {
  std::vector<uint8_t> image(4000 * 3000 * 3 + 4096);
  unsigned w = 0, h = 0;
  ASSERT_NO_FATAL_FAILURE(Picture(&image, &w, &h));
  const auto& patches = sim::ChartPatches();
  const std::vector<double> tone = Tone(image, w, h);
  EXPECT_GT(tone[243] - tone[52], 100) << GetParam().name << ": too dark to judge";
  for (int k = 0; k < 24; ++k) {
    const sim::ChartPatch& p = patches[size_t(k)];
    const Means m = PatchMeans(image, w, h, k);
    const std::string what = std::string(GetParam().name) + " " + p.name + ": blue " + std::to_string(m.blue) +
                             " green " + std::to_string(m.green) + " red " + std::to_string(m.red);
    EXPECT_LT(std::max({m.red, m.green, m.blue}), 250.0) << what << " is clipped";
    if (k >= 18) {  // the grey scale
      EXPECT_NEAR(m.red, m.green, 4.0) << what;
      EXPECT_NEAR(m.blue, m.green, 4.0) << what;
    }
    EXPECT_NEAR(m.red, tone[p.r], 12.0) << what;
    EXPECT_NEAR(m.green, tone[p.g], 12.0) << what;
    EXPECT_NEAR(m.blue, tone[p.b], 12.0) << what;
  }
}

// Without its preset gains a model's sensor shows the chart's grey green, as
// a real colour sensor does; models without presets have no such switch.
TEST_P(ChartColours, WithoutThePresetGainsGreyLooksGreen) {
  if (!GetParam().presets) GTEST_SKIP() << "no preset gains";
  ASSERT_EQ(Vexolar_put_Option(handle_, VEXOLAR_OPTION_WBGAIN, 0), S_OK);
  std::vector<uint8_t> image(4000 * 3000 * 3 + 4096);
  unsigned w = 0, h = 0;
  ASSERT_NO_FATAL_FAILURE(Picture(&image, &w, &h));
  const Means m = PatchMeans(image, w, h, 20);  // neutral 6.5
  EXPECT_GT(m.green, m.red + 10) << "blue " << m.blue << " green " << m.green << " red " << m.red;
  EXPECT_GT(m.green, m.blue + 10) << "blue " << m.blue << " green " << m.green << " red " << m.red;
}

INSTANTIATE_TEST_SUITE_P(ColourModels, ChartColours,
                         ::testing::Values(Model{0x6130, "VarnA"}, Model{0x6310, "VarnB", true}, Model{0x6510, "VarnC"},
                                           Model{0x4008, "TrelkA", true}, Model{0x4002, "TrelkB", true}),
                         [](const auto& info) { return std::string(info.param.name); });
