// The simulated Sony-sensor cameras: the scene's brightness follows the
// frame length, shutter start, line length and gain the model wrote, and
// the firmware trailer of every frame counts the frames.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

#include "sdk/core/usb/ezusb.h"
#include "sdk/core/usb/sim/sim_camera.h"
#include "sdk/core/usb/vendor_requests.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Timing {
  uint32_t frameLength, shutter, line;
  uint16_t gainCode;
};

class SonySimFrames : public ::testing::Test {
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
  void WriteTrelkA(const Timing& t) {
    auto b = [](uint32_t v, int k) { return static_cast<uint8_t>(v >> (8 * k)); };
    for (auto [reg, v] : std::vector<std::pair<uint16_t, uint8_t>>{
             {0x3018, b(t.frameLength, 0)}, {0x3019, b(t.frameLength, 1)}, {0x301A, b(t.frameLength, 2)},
             {0x301E, b(t.shutter, 0)},     {0x301F, b(t.shutter, 1)},     {0x3020, b(t.shutter, 2)},
             {0x301B, b(t.line, 0)},        {0x301C, b(t.line, 1)},        {0x3014, b(t.gainCode, 0)},
             {0x3015, b(t.gainCode, 1)}})
      dev_->bFX3WriteSonyI2C(reg, v);
  }
  void WriteTrelkB(const Timing& t) {
    // In the model's order: the shutter start over SPI, then the frame
    // length into FPGA registers whose numbers share the SPI flag bit.
    dev_->bFX3WriteSonySPI(0x00B, static_cast<uint8_t>(t.shutter));
    dev_->bFX3WriteSonySPI(0x00C, static_cast<uint8_t>(t.shutter >> 8));
    dev_->bFX2WriteFPGAV2(0x4000, static_cast<uint16_t>(t.frameLength >> 16));
    dev_->bFX2WriteFPGAV2(0x5000, static_cast<uint16_t>(t.frameLength & 0xFFFF));
    dev_->bFX2WriteFPGAV2(0x8000, static_cast<uint16_t>(t.line));
    dev_->bFX3WriteSonySPI(0x009, static_cast<uint8_t>(t.gainCode));
    dev_->bFX3WriteSonySPI(0x00A, static_cast<uint8_t>(t.gainCode >> 8));
  }
  // The next whole frame as the bulk pipe delivers it (trailer included).
  std::vector<uint8_t> NextFrame(size_t bytes) {
    std::vector<uint8_t> out;
    std::vector<uint8_t> packet(1 << 20);
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (out.size() < bytes && Clock::now() < deadline) {
      Clock::time_point due{};
      UsbStatus st = UsbStatus::Ok;
      uint32_t n = 0;
      if (!cam_->ServeBulk(packet.data(), static_cast<uint32_t>(packet.size()), Clock::now(), &due, &st, &n)) {
        std::this_thread::sleep_until(std::min(due, deadline));
        continue;
      }
      EXPECT_EQ(st, UsbStatus::Ok);
      out.insert(out.end(), packet.begin(), packet.begin() + n);
    }
    return out;
  }
  std::shared_ptr<sim::SimCamera> cam_;
  std::unique_ptr<CEzusb> dev_;
};

TEST_F(SonySimFrames, BrightnessFollowsFrameLengthShutterLineLengthAndGain) {
  struct Case {
    const char* what;
    bool trelkB;
    Timing t;
    double us;    // the exposure the registers stand for
    double gain;  // as a factor
  } cases[] = {
      // 4459 lines of 1400 / 2.46 / 27 us: the model's 94000 us.
      {"TrelkA default", false, {4469, 10, 1400, 0}, 4459 * 1400 / 2.46 / 27.0, 1.0},
      {"TrelkA half the lines", false, {2240, 10, 1400, 0}, 2230 * 1400 / 2.46 / 27.0, 1.0},
      {"TrelkA short frame, late shutter", false, {1920, 1420, 1400, 0}, 500 * 1400 / 2.46 / 27.0, 1.0},
      {"TrelkA longer lines", false, {4469, 10, 2800, 0}, 4459 * 2800 / 2.46 / 27.0, 1.0},
      {"TrelkA 6 dB", false, {4469, 10, 1400, 60}, 4459 * 1400 / 2.46 / 27.0, std::pow(10.0, 0.3)},
      // 1044 lines of 2160 x 1.5 / 36 us: the model's 94000 us.
      {"TrelkB lines", true, {3120, 2076, 2160, 0}, 1044 * 2160 * 1.5 / 36.0, 1.0},
      {"TrelkB shutter start above 255", true, {3120, 1032, 1080, 0}, 2088 * 1080 * 1.5 / 36.0, 1.0},
      {"TrelkB long frame", true, {70010, 10, 720, 0}, 70000 * 720 * 1.5 / 36.0, 1.0},
      {"TrelkB gain 200 %", true, {3120, 2076, 2160, 1024}, 1044 * 2160 * 1.5 / 36.0, 2.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Use("4008,4002", c.trelkB ? "0-4002" : "0-4008");
    if (c.trelkB)
      WriteTrelkB(c.t);
    else
      WriteTrelkA(c.t);
    EXPECT_NEAR(cam_->SceneFactor(), std::min(64.0, c.us / 20000.0 * c.gain), 1e-6);
  }
}

TEST_F(SonySimFrames, FramesShowTheTimingAndTheTrailerCountsThem) {
  Use("4008", "0-4008");
  // The plain pattern: no black level, so the mean halves with the light.
  cam_->SetScene(sim::Scene::Neutral);
  dev_->bFX2WriteFPGAV2(kSonyModeRegister, 1);  // 1920 x 1080
  WriteTrelkA({1920, 1920 - 474, 1400, 0});  // 474 lines: about 10 ms, half scale
  ASSERT_TRUE(dev_->SetStreamControl(kStreamStart));
  const sim::SensorState g = cam_->Sensor();
  const size_t bytes = size_t(g.width) * g.height + 4;
  auto mean = [&](const std::vector<uint8_t>& f) {
    double sum = 0;
    for (size_t i = 8; i + 4 < f.size(); ++i) sum += f[i];
    return sum / (f.size() - 12);
  };
  std::vector<uint8_t> first = NextFrame(bytes);
  ASSERT_EQ(first.size(), bytes);
  WriteTrelkA({1920, 1920 - 237, 1400, 0});  // half the lines: half as bright
  std::vector<uint8_t> second = NextFrame(bytes);
  ASSERT_EQ(second.size(), bytes);
  EXPECT_NEAR(mean(second) / mean(first), 0.5, 0.05);
  auto trailer = [](const std::vector<uint8_t>& f) {
    const size_t n = f.size();
    return uint32_t(f[n - 4]) | uint32_t(f[n - 3]) << 8 | uint32_t(f[n - 2]) << 16 | uint32_t(f[n - 1]) << 24;
  };
  EXPECT_EQ(trailer(first), 0u);
  EXPECT_EQ(trailer(second), 1u);
  EXPECT_EQ(trailer(NextFrame(bytes)), 2u);
}

}  // namespace
