// Colours end to end: every simulated colour camera looking at its default,
// neutral scene delivers grey live frames and grey stills with the settings
// a freshly opened camera has (white balance, preset gains, colour matrix,
// tone table, tone curve, raw table and Bayer layout of its model). For the
// models without preset gains that scene is a grey raw input (every colour
// site the same). Every wait is bounded.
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
    ASSERT_EQ(camera_->CurrentScene(), sim::Scene::Neutral);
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
