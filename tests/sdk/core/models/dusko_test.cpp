// DuskoA, the FPGA model, against its simulated camera: the register
// arithmetic by table, the start-up and setting journals, streaming at 8 and
// 12 bits, regions, software triggering, and the camera's faults (a sensor
// that never reports itself up, triggers nobody answers, wrong write
// acknowledgements, a device another program holds). Every wait is bounded.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "include/vexolar.h"
#include "platform/registry/registry.h"
#include "sdk/core/model_table.h"
#include "sdk/core/models/dusko_device.h"
#include "sdk/core/usb/sim/sim_camera.h"
#include "sdk/core/usb/vendor_requests.h"
#include "sdk/pipeline/image_pipeline.h"
#include "tests/support/wait_scale.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint16_t kPid = 0x10FE;

// ---------------------------------------------------------------------------
// Register arithmetic

struct ExposureCase {
  uint32_t us, lineLength, height;
  uint32_t lines, shutter, frameLength;
};

TEST(DuskoArithmetic, ExposureGivesShutterAndFrameLength) {
  const ExposureCase cases[] = {
      // 10 ms at speed 2, 8-bit, whole frame.
      {10000, 3400, 1080, 195, 929, 1125},
      // 1 s: past the frame, the shortest shutter and a long frame.
      {1000000, 3400, 1080, 19558, 7, 19566},
      // The boundary: 1117 lines (= 1080 + 37) still move the shutter,
      // 1118 stretch the frame.
      {57117, 3400, 1080, 1117, 7, 1125},
      {57170, 3400, 1080, 1118, 7, 1126},
      // The shortest time at the slowest line: at least one line.
      {105, 13600, 1080, 1, 1123, 1125},
      // A 304-line window.
      {10000, 3400, 304, 195, 153, 349},
  };
  for (const ExposureCase& c : cases) {
    const dusko::Exposure e = dusko::ExposureFor(c.us, c.lineLength, c.height);
    EXPECT_EQ(e.lines, c.lines) << c.us;
    EXPECT_EQ(e.shutter, c.shutter) << c.us;
    EXPECT_EQ(e.frameLength, c.frameLength) << c.us;
  }
}

TEST(DuskoArithmetic, GainCodesInStepsOfPointThreeDecibels) {
  const std::pair<uint16_t, uint8_t> cases[] = {{100, 0}, {200, 20}, {1000, 66}, {5000, 113}, {0, 0}, {50, 0}};
  for (const auto& [percent, code] : cases) EXPECT_EQ(dusko::GainCode(percent), code) << percent;
}

TEST(DuskoArithmetic, LineLengthBySpeedAndDepth) {
  const uint32_t expect[3][2] = {{6800, 13600}, {5100, 10200}, {3400, 6800}};
  for (uint32_t speed = 0; speed < 3; ++speed) {
    EXPECT_EQ(dusko::LineLength(speed, false), expect[speed][0]) << speed;
    EXPECT_EQ(dusko::LineLength(speed, true), expect[speed][1]) << speed;
  }
  EXPECT_EQ(dusko::LineLength(7, false), 3400u);  // held at the fastest
}

TEST(DuskoArithmetic, RegionsAlignToTheSensorWindow) {
  struct Case {
    RegionRect in, out;
  };
  const Case cases[] = {
      {{10, 10, 100, 100}, {8, 8, 376, 312}},
      // Too narrow at the right edge: widened to the left.
      {{1800, 0, 1920, 1080}, {1552, 0, 1920, 1080}},
      // Too low at the top edge: heightened downwards.
      {{0, 1000, 1920, 1080}, {0, 776, 1920, 1080}},
      {{0, 0, 0, 0}, {0, 0, 1920, 1080}},
      {{0, 0, 1920, 1080}, {0, 0, 1920, 1080}},
      // Outside the frame: held inside it.
      {{-10, -10, 5000, 5000}, {0, 0, 1920, 1080}},
      // Reversed: the smallest window at its corner.
      {{500, 500, 100, 100}, {500, 500, 868, 804}},
  };
  for (const Case& c : cases) {
    const RegionRect a = dusko::AdjustRegion(c.in);
    EXPECT_TRUE(RegionEquals(a, c.out)) << c.in.left << "," << c.in.bottom << " -> " << a.left << "," << a.bottom
                                        << "," << a.right << "," << a.top;
  }
}

// ---------------------------------------------------------------------------
// The camera against its simulated device

struct Frames {
  std::mutex m;
  std::condition_variable cv;
  int images = 0;
  int badSizes = 0;
  int expectW = 1920, expectH = 1080;
  // Channel means of the last image (blue, green, red).
  double mean[3] = {0, 0, 0};

  template <class Pred>
  bool WaitFor(Pred pred, std::chrono::milliseconds limit = 15s) {
    std::unique_lock<std::mutex> lock(m);
    return cv.wait_for(lock, limit, pred);
  }
  int Images() {
    std::lock_guard<std::mutex> lock(m);
    return images;
  }
};

void OnData(const void* image, const BITMAPINFOHEADER* h, int, void* ctx) {
  auto* f = static_cast<Frames*>(ctx);
  std::lock_guard<std::mutex> lock(f->m);
  if (!image) return;
  ++f->images;
  if (h->biWidth != f->expectW || std::abs(h->biHeight) != f->expectH) ++f->badSizes;
  const auto* px = static_cast<const uint8_t*>(image);
  const size_t stride = (static_cast<size_t>(h->biWidth) * 3 + 3) & ~size_t{3};
  double s[3] = {0, 0, 0};
  const int rows = std::abs(h->biHeight);
  for (int y = 0; y < rows; y += 8) {
    for (int x = 8; x < h->biWidth; x += 8) {
      for (int c = 0; c < 3; ++c) s[c] += px[y * stride + 3 * x + c];
    }
  }
  for (double& v : s) v /= std::max(1.0, (rows / 8.0) * (h->biWidth / 8.0 - 1));
  std::copy(s, s + 3, f->mean);
  f->cv.notify_all();
}

class DuskoCamera : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/dusko-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    setenv("VEXOLAR_SIM", "10fe", 1);
    setenv("VEXOLAR_SIM_SCENE", "coloured", 1);
    sim::Reset();
    sim_ = sim::Find("0-10fe");
    ASSERT_NE(sim_, nullptr);
  }
  void TearDown() override {
    if (cam_) {
      const auto t0 = Clock::now();
      Vexolar_Stop(cam_);
      EXPECT_LT(Clock::now() - t0, 10s);
      Vexolar_Close(cam_);
      cam_ = nullptr;
    }
    sim_.reset();
    sim::Reset();
    unsetenv("VEXOLAR_SIM");
    unsetenv("VEXOLAR_SIM_SCENE");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // "@": no settings kept; "$": settings persist under the model's key.
  HVexolar Open(const char16_t* id = u"@0-10fe") {
    cam_ = Vexolar_Open(id);
    return cam_;
  }
  void Close() {
    Vexolar_Close(cam_);
    cam_ = nullptr;
  }
  ImplDuskoA* Impl() { return static_cast<ImplDuskoA*>(static_cast<IVexolar*>(cam_)); }
  HRESULT Start() { return Vexolar_StartPushMode(cam_, &OnData, &frames_); }

  // Plain (register, value) of the writes of one request since the last
  // journal clear, in order.
  std::vector<std::pair<uint16_t, uint16_t>> Writes(uint8_t request) {
    std::vector<std::pair<uint16_t, uint16_t>> out;
    for (const auto& e : sim_->Journal())
      if (e.request == request && e.masked) out.emplace_back(e.plainIndex, e.plainValue);
    return out;
  }
  std::vector<std::pair<uint16_t, uint16_t>> SensorWrites() { return Writes(kReqRegisterWrite); }
  std::vector<std::pair<uint16_t, uint16_t>> FpgaWrites() { return Writes(kReqFpgaObscure); }
  static bool Contains(const std::vector<std::pair<uint16_t, uint16_t>>& w,
                       const std::vector<std::pair<uint16_t, uint16_t>>& run) {
    return std::search(w.begin(), w.end(), run.begin(), run.end()) != w.end();
  }
  static int LastValue(const std::vector<std::pair<uint16_t, uint16_t>>& w, uint16_t reg) {
    int v = -1;
    for (const auto& [r, val] : w)
      if (r == reg) v = val;
    return v;
  }
  size_t Requests(uint8_t request) {
    size_t n = 0;
    for (const auto& e : sim_->Journal()) n += e.request == request;
    return n;
  }

  std::string dir_;
  std::shared_ptr<sim::SimCamera> sim_;
  HVexolar cam_ = nullptr;
  // Written by the camera's threads until TearDown closes it.
  Frames frames_;
  std::atomic<int> rawBits_{0};
};

TEST_F(DuskoCamera, IsListedAndDescribesItself) {
  CameraEnumEntry list[VEXOLAR_MAX_ENUM];
  const unsigned n = Vexolar_Enum(list);
  ASSERT_EQ(n, 1u);
  EXPECT_EQ(std::u16string(list[0].displayName), u"DuskoA");
  ASSERT_NE(Open(), nullptr);
  uint32_t minUs = 0, maxUs = 0, defUs = 0;
  ASSERT_EQ(cam_->get_ExpTimeRange(&minUs, &maxUs, &defUs), S_OK);
  EXPECT_EQ(minUs, 105u);
  EXPECT_EQ(maxUs, 1000000000u);
  EXPECT_EQ(defUs, 10000u);
  uint16_t gMin = 0, gMax = 0, gDef = 0;
  ASSERT_EQ(cam_->get_ExpoAGainRange(&gMin, &gMax, &gDef), S_OK);
  EXPECT_EQ(gMin, 100);
  EXPECT_EQ(gMax, 5000);
  EXPECT_EQ(gDef, 100);
  EXPECT_EQ(cam_->get_MaxBitDepth(), 12);
  EXPECT_EQ(cam_->put_Mode(1), E_NOTIMPL);
  uint32_t fourcc = 0, bits = 0;
  ASSERT_EQ(cam_->get_RawFormat(&fourcc, &bits), S_OK);
  EXPECT_EQ(fourcc, static_cast<uint32_t>('R' | 'G' << 8 | 'G' << 16 | 'B' << 24));
  EXPECT_EQ(bits, 8u);
  double matrix[9];
  std::fill(matrix, matrix + 9, 5.0);
  ASSERT_EQ(cam_->get_DefaultColorMatrix(matrix), S_OK);
  for (double v : matrix) EXPECT_EQ(v, 0.0);
  uint32_t gains[3] = {9, 9, 9};
  ASSERT_EQ(cam_->get_ModelConstants(gains), S_OK);
  EXPECT_EQ(gains[0] + gains[1] + gains[2], 0u);
  EXPECT_EQ(Impl()->get_MaxFrameRate(), 16);
  int black = 0;
  ASSERT_EQ(cam_->get_Option(VEXOLAR_OPTION_BLACKLEVEL, &black), S_OK);
  EXPECT_EQ(black, 3);  // 48 in 12-bit units, seen at 8 bits
  EXPECT_EQ(cam_->put_Option(VEXOLAR_OPTION_TRIGGER, 2), E_NOTIMPL);
  EXPECT_EQ(cam_->put_Option(VEXOLAR_OPTION_DEMOSAIC_STILL, 1), E_NOTIMPL);
  char version[16];
  EXPECT_EQ(Impl()->get_FpgaVersion(version), E_NOTIMPL);  // the device is ready, it has none
}

TEST_F(DuskoCamera, StartUpJournal) {
  ASSERT_NE(Open(), nullptr);
  ASSERT_EQ(Start(), S_OK);
  ASSERT_TRUE(frames_.WaitFor([&] { return frames_.images >= 2; }));
  const auto s = SensorWrites();
  const auto f = FpgaWrites();
  ASSERT_FALSE(s.empty());
  // The sensor is asked whether it is up before anything is written.
  const auto journal = sim_->Journal();
  auto firstRead = std::find_if(journal.begin(), journal.end(), [](const sim::JournalEntry& e) {
    return e.request == kReqRegisterRead && e.length == 3 && e.index == 0x301E;
  });
  auto firstWrite = std::find_if(journal.begin(), journal.end(),
                                 [](const sim::JournalEntry& e) { return e.request == kReqRegisterWrite; });
  ASSERT_NE(firstRead, journal.end());
  EXPECT_LT(firstRead - journal.begin(), firstWrite - journal.begin());
  EXPECT_EQ(s.front(), (std::pair<uint16_t, uint16_t>{0x3003, 0x01}));
  EXPECT_TRUE(Contains(s, {{0x305C, 0x18}, {0x305D, 0x00}, {0x305E, 0x20}, {0x305F, 0x01}}));
  EXPECT_TRUE(Contains(s, {{0x33B0, 0x50}, {0x33B2, 0x1A}, {0x33B3, 0x04}, {0x3005, 0x01}}));
  // The whole-frame window, then the exposure of 10 ms: S = 929, F = 1125.
  EXPECT_TRUE(Contains(s, {{0x303C, 8}, {0x303D, 0}, {0x303E, 0x38}, {0x303F, 4}, {0x3040, 12}, {0x3041, 0},
                           {0x3042, 0x80}, {0x3043, 7}}));
  EXPECT_TRUE(Contains(s, {{0x3001, 1}, {0x3020, 0xA1}, {0x3021, 0x03}, {0x3022, 0}}));
  EXPECT_TRUE(Contains(f, {{0x8200, 1920}, {0x8400, 1080}, {0x8600, 0}, {0x8800, 0x0D}, {0x8000, 3400}}));
  EXPECT_TRUE(Contains(f, {{0x4000, 0}, {0x5000, 1125}}));
  EXPECT_TRUE(Contains(f, {{0x0200, 0}}));
  // The settling burst, then free running in video mode.
  EXPECT_TRUE(Contains(f, {{0x0A00, 0}, {0x0A00, 0xFFFF}, {0x0A00, 0}, {0x0A00, 0}, {0x0A00, 0}, {0x0A00, 0xFFFF}}));
  // Gain 100 % and black level 48 (12-bit units) from the start of the pipeline.
  EXPECT_EQ(LastValue(s, 0x3014), 0);
  EXPECT_TRUE(Contains(s, {{0x3001, 1}, {0x300A, 0x30}, {0x300B, 0}, {0x3001, 0}}));
  EXPECT_EQ(frames_.badSizes, 0);
}

TEST_F(DuskoCamera, SettingJournals) {
  ASSERT_NE(Open(), nullptr);
  ASSERT_EQ(Start(), S_OK);
  ASSERT_TRUE(frames_.WaitFor([&] { return frames_.images >= 1; }));
  struct Case {
    const char* what;
    std::function<HRESULT()> change;
    std::vector<std::pair<uint16_t, uint16_t>> sensor, fpga;
  };
  const Case cases[] = {
      {"gain 5000 %", [&] { return cam_->put_ExpoAGain(5000); }, {{0x3014, 113}}, {}},
      {"exposure 1 s", [&] { return cam_->put_ExpoTime(1000000); }, {{0x3020, 7}, {0x3021, 0}, {0x3022, 0}},
       {{0x4000, 0}, {0x5000, 0x4C6E}}},
      {"exposure 10 ms", [&] { return cam_->put_ExpoTime(10000); }, {{0x3020, 0xA1}, {0x3021, 0x03}},
       {{0x4000, 0}, {0x5000, 1125}}},
      {"speed 0", [&] { return cam_->put_Speed(0); }, {}, {{0x8000, 6800}}},
      {"black level 10", [&] { return cam_->put_Option(VEXOLAR_OPTION_BLACKLEVEL, 10); },
       {{0x3001, 1}, {0x300A, 0xA0}, {0x300B, 0}, {0x3001, 0}}, {}},
      {"raw black level 496", [&] { return cam_->put_Option(VEXOLAR_OPTION_RAW_BLACKLEVEL, 496); },
       {{0x3001, 1}, {0x300A, 0xF0}, {0x300B, 1}, {0x3001, 0}}, {}},
  };
  for (const Case& c : cases) {
    sim_->ClearJournal();
    ASSERT_EQ(c.change(), S_OK) << c.what;
    if (!c.sensor.empty()) {
      EXPECT_TRUE(Contains(SensorWrites(), c.sensor)) << c.what;
    }
    if (!c.fpga.empty()) {
      EXPECT_TRUE(Contains(FpgaWrites(), c.fpga)) << c.what;
    }
  }
  EXPECT_EQ(cam_->put_Option(VEXOLAR_OPTION_RAW_BLACKLEVEL, 497), E_INVALIDARG);
}

TEST_F(DuskoCamera, RegionsProgrammeTheWindow) {
  ASSERT_NE(Open(), nullptr);
  ASSERT_EQ(Start(), S_OK);
  ASSERT_TRUE(frames_.WaitFor([&] { return frames_.images >= 1; }));
  struct Case {
    unsigned x, y, w, h;
    uint16_t windowW, windowH, rowStart, columnStart;
  };
  // Regions come top-down; the sensor counts rows from the bottom.
  const Case cases[] = {
      {10, 1080 - 100, 90, 90, 368, 304, 8 + 8, 8 + 12},
      {1800, 0, 120, 1080, 368, 1080, 0 + 8, 1552 + 12},
  };
  for (const Case& c : cases) {
    sim_->ClearJournal();
    {
      std::lock_guard<std::mutex> lock(frames_.m);
      frames_.expectW = static_cast<int>(c.w);
      frames_.expectH = static_cast<int>(c.h);
      frames_.badSizes = 0;
    }
    ASSERT_EQ(Vexolar_put_Roi(cam_, c.x, c.y, c.w, c.h), S_OK);
    const int before = frames_.Images();
    ASSERT_TRUE(frames_.WaitFor([&] { return frames_.images >= before + 3; })) << c.x;
    const auto f = FpgaWrites();
    EXPECT_EQ(LastValue(f, 0x8200), c.windowW) << c.x;
    EXPECT_EQ(LastValue(f, 0x8400), c.windowH) << c.x;
    const auto s = SensorWrites();
    EXPECT_EQ(LastValue(s, 0x303C) | LastValue(s, 0x303D) << 8, c.rowStart) << c.x;
    EXPECT_EQ(LastValue(s, 0x3040) | LastValue(s, 0x3041) << 8, c.columnStart) << c.x;
    EXPECT_EQ(sim_->Sensor().width, c.windowW);
    // The frames after the change are the region's.
    const int now = frames_.Images();
    {
      std::lock_guard<std::mutex> lock(frames_.m);
      frames_.badSizes = 0;
    }
    ASSERT_TRUE(frames_.WaitFor([&] { return frames_.images >= now + 2; }));
    std::lock_guard<std::mutex> lock(frames_.m);
    EXPECT_EQ(frames_.badSizes, 0) << c.x;
  }
}

void OnRaw(const void*, const RECT*, int sample16, void* ctx) {
  auto* seen = static_cast<std::atomic<int>*>(ctx);
  seen->store(sample16 ? 16 : 8);
}

TEST_F(DuskoCamera, StreamsAtEightAndTwelveBits) {
  ASSERT_NE(Open(), nullptr);
  std::atomic<int>& rawBits = rawBits_;
  cam_->put_RawCallback(&OnRaw, &rawBits_);
  ASSERT_EQ(Start(), S_OK);
  ASSERT_TRUE(frames_.WaitFor([&] { return frames_.images >= 2; }));
  EXPECT_EQ(rawBits.load(), 8);
  EXPECT_FALSE(sim_->Sensor().sample16);
  {
    // The coloured scene is green strongest: a wrong mosaic phase shows red
    // or blue strongest instead.
    std::lock_guard<std::mutex> lock(frames_.m);
    EXPECT_GT(frames_.mean[1], frames_.mean[0]);
    EXPECT_GT(frames_.mean[1], frames_.mean[2]);
  }
  sim_->ClearJournal();
  ASSERT_EQ(cam_->put_Option(VEXOLAR_OPTION_BITDEPTH, 1), S_OK);
  const int before = frames_.Images();
  ASSERT_TRUE(frames_.WaitFor([&] { return frames_.images >= before + 3; }));
  EXPECT_EQ(rawBits.load(), 16);
  EXPECT_TRUE(sim_->Sensor().sample16);
  const auto f = FpgaWrites();
  // 12-bit output doubles the line length; the black level follows in
  // 12-bit units.
  EXPECT_TRUE(Contains(f, {{0x0200, 1}, {0x8000, 6800}}));
  EXPECT_TRUE(Contains(SensorWrites(), {{0x300A, 0x30}, {0x300B, 0}}));
  uint32_t fourcc = 0, bits = 0;
  ASSERT_EQ(cam_->get_RawFormat(&fourcc, &bits), S_OK);
  EXPECT_EQ(bits, 12u);
  {
    std::lock_guard<std::mutex> lock(frames_.m);
    EXPECT_EQ(frames_.badSizes, 0);
    EXPECT_GT(frames_.mean[1], frames_.mean[0]);
    EXPECT_GT(frames_.mean[1], frames_.mean[2]);
  }
  // And back to 8 bits.
  ASSERT_EQ(cam_->put_Option(VEXOLAR_OPTION_BITDEPTH, 0), S_OK);
  const int back = frames_.Images();
  ASSERT_TRUE(frames_.WaitFor([&] { return frames_.images >= back + 2; }));
  EXPECT_EQ(rawBits.load(), 8);
  EXPECT_EQ(sim_->FpgaRegister(0x8000), 3400);
}

TEST_F(DuskoCamera, TriggerGivesExactlyTheFramesAskedFor) {
  ASSERT_NE(Open(), nullptr);
  EXPECT_EQ(cam_->Trigger(1), E_UNEXPECTED);  // not started
  ASSERT_EQ(Start(), S_OK);
  ASSERT_TRUE(frames_.WaitFor([&] { return frames_.images >= 1; }));
  EXPECT_EQ(cam_->Trigger(3), E_UNEXPECTED);  // video mode
  sim_->ClearJournal();
  ASSERT_EQ(cam_->put_Option(VEXOLAR_OPTION_TRIGGER, 1), S_OK);
  // The counter stops and the data path starts over before the restart.
  const auto f = FpgaWrites();
  EXPECT_TRUE(Contains(f, {{0x0A00, 0}, {0x0A00, 0}}));
  EXPECT_EQ(LastValue(f, 0x0A00), 0);
  EXPECT_EQ(Requests(kReqDmaClear), 1u);
  // Nothing comes without a trigger.
  std::this_thread::sleep_for(300ms);
  const int idle = frames_.Images();
  std::this_thread::sleep_for(700ms);
  EXPECT_EQ(frames_.Images(), idle);

  sim_->ClearJournal();
  ASSERT_EQ(cam_->Trigger(3), S_OK);
  EXPECT_TRUE(Contains(FpgaWrites(), {{0x0A00, 0}, {0x0A00, 3}}));
  ASSERT_TRUE(frames_.WaitFor([&] { return frames_.images >= idle + 3; }));
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(frames_.Images(), idle + 3);

  // Stills cannot wait for a frame nobody triggers.
  EXPECT_EQ(cam_->Snap(0), E_UNEXPECTED);
  std::vector<uint8_t> image(1920 * 1080 * 3);
  EXPECT_EQ(cam_->SnapSync(image.data(), 0, nullptr), E_UNEXPECTED);

  // A stop while the grab waits for a trigger returns at once.
  const auto t0 = Clock::now();
  EXPECT_EQ(Vexolar_Stop(cam_), S_OK);
  // 3 s tells a stop that ends the wait from one that waits it out (the
  // silence timeout is 10 s at least); the slower sanitizer builds stretch it.
  EXPECT_LT(Clock::now() - t0, 3s * cxtest::kWaitScale);
  EXPECT_FALSE(sim_->Sensor().streaming);
}

TEST_F(DuskoCamera, TriggerModeStartKeepsTheCounterStopped) {
  ASSERT_NE(Open(), nullptr);
  ASSERT_EQ(cam_->put_Option(VEXOLAR_OPTION_TRIGGER, 1), S_OK);
  uint32_t t = 0;
  ASSERT_EQ(Impl()->get_ModeExpoTime(1, &t), S_OK);
  EXPECT_EQ(t, 5000000u);
  ASSERT_EQ(cam_->put_ExpoTime(10000), S_OK);
  ASSERT_EQ(Start(), S_OK);
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(frames_.Images(), 0);
  EXPECT_EQ(sim_->FpgaRegister(0x0A00), 0);
  ASSERT_EQ(cam_->Trigger(1), S_OK);
  ASSERT_TRUE(frames_.WaitFor([&] { return frames_.images >= 1; }));
  // 0xFFFF lets frames run free, 0 stops them again.
  ASSERT_EQ(cam_->Trigger(0xFFFF), S_OK);
  int n0 = frames_.Images();
  ASSERT_TRUE(frames_.WaitFor([&] { return frames_.images >= n0 + 5; }));
  ASSERT_EQ(cam_->Trigger(0), S_OK);
  EXPECT_EQ(sim_->FpgaRegister(0x0A00), 0);
  // Frames already on their way still arrive (slowly under a sanitizer);
  // once none has come for a while, no more do.
  n0 = frames_.Images();
  for (const auto end = Clock::now() + 10s; Clock::now() < end;) {
    std::this_thread::sleep_for(300ms);
    const int now = frames_.Images();
    if (now == n0) break;
    n0 = now;
  }
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(frames_.Images(), n0);
  // Back to video mode while streaming: free running again.
  ASSERT_EQ(cam_->put_Option(VEXOLAR_OPTION_TRIGGER, 0), S_OK);
  EXPECT_EQ(sim_->FpgaRegister(0x0A00), 0xFFFF);
  const int n = frames_.Images();
  ASSERT_TRUE(frames_.WaitFor([&] { return frames_.images >= n + 3; }));
}

TEST_F(DuskoCamera, BlackLevelAndModeTimesPersistWithinTheirRanges) {
  ASSERT_NE(Open(u"$0-10fe"), nullptr);
  ASSERT_EQ(cam_->put_Option(VEXOLAR_OPTION_BLACKLEVEL, 10), S_OK);
  ASSERT_EQ(Impl()->put_ModeExpoTime(1, 2000000), S_OK);
  Close();
  ASSERT_NE(Open(u"$0-10fe"), nullptr);
  int black = 0;
  ASSERT_EQ(cam_->get_Option(VEXOLAR_OPTION_RAW_BLACKLEVEL, &black), S_OK);
  EXPECT_EQ(black, 160);
  uint32_t t = 0;
  ASSERT_EQ(Impl()->get_ModeExpoTime(1, &t), S_OK);
  EXPECT_EQ(t, 2000000u);
  Close();
  // A stored value beyond the sensor's range is held at its maximum.
  auto key = reg::Key::Create("Software\\Quindar\\capi\\DuskoA");
  ASSERT_NE(key, nullptr);
  ASSERT_TRUE(key->SetDword("BlackLevel", 5000));
  key.reset();
  ASSERT_NE(Open(u"$0-10fe"), nullptr);
  ASSERT_EQ(cam_->get_Option(VEXOLAR_OPTION_RAW_BLACKLEVEL, &black), S_OK);
  EXPECT_EQ(black, 496);
  ASSERT_EQ(Start(), S_OK);
  ASSERT_TRUE(frames_.WaitFor([&] { return frames_.images >= 1; }));
  EXPECT_TRUE(Contains(SensorWrites(), {{0x300A, 0xF0}, {0x300B, 1}}));
}

TEST_F(DuskoCamera, PresetOptionsNeverApplyTheEmptyMatrix) {
  ASSERT_NE(Open(), nullptr);
  ASSERT_EQ(Start(), S_OK);
  ASSERT_TRUE(frames_.WaitFor([&] { return frames_.images >= 2; }));
  PipelineRef p = Impl()->Helper().Pipeline();
  ASSERT_NE(p, nullptr);
  for (int value : {0, 1, 0, 1}) {
    EXPECT_EQ(cam_->put_Option(VEXOLAR_OPTION_COLORMATIX, value), S_OK);
    EXPECT_EQ(cam_->put_Option(VEXOLAR_OPTION_WBGAIN, value), S_OK);
  }
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(p->colorMatrix[3 * r + c], r == c ? 1.0 : 0.0) << r << c;
  for (int c = 0; c < 3; ++c) EXPECT_EQ(p->appliedGain[c], 256) << c;
  // The picture is still there and still coloured.
  const int n = frames_.Images();
  ASSERT_TRUE(frames_.WaitFor([&] { return frames_.images >= n + 2; }));
  std::lock_guard<std::mutex> lock(frames_.m);
  EXPECT_GT(frames_.mean[1], 10.0);
}

TEST_F(DuskoCamera, GuidesThroughItsSt4Port) {
  ASSERT_NE(Open(), nullptr);
  EXPECT_EQ(cam_->ST4PlusGuide(5, 100), E_INVALIDARG);
  EXPECT_EQ(cam_->ST4PlusGuide(0, 0), E_INVALIDARG);
  ASSERT_EQ(cam_->ST4PlusGuide(2, 400), S_OK);
  EXPECT_EQ(cam_->ST4PlusGuideState(), 1);
  ASSERT_EQ(cam_->ST4PlusGuide(4, 0), S_OK);
  EXPECT_EQ(cam_->ST4PlusGuideState(), 0);
}

// ---------------------------------------------------------------------------
// Faults

TEST_F(DuskoCamera, SensorThatNeverReportsItselfUpStillStarts) {
  sim_->SetFault(sim::Fault::SensorNeverReady, true);
  ASSERT_NE(Open(), nullptr);
  ASSERT_EQ(Start(), S_OK);
  ASSERT_TRUE(frames_.WaitFor([&] { return frames_.images >= 1; }));
  size_t reads = 0;
  for (const auto& e : sim_->Journal()) reads += e.request == kReqRegisterRead && e.index == 0x301E;
  EXPECT_EQ(reads, 30u);
}

TEST_F(DuskoCamera, UnansweredTriggersLeaveTheStreamStoppable) {
  sim_->SetFault(sim::Fault::TriggersUnanswered, true);
  ASSERT_NE(Open(), nullptr);
  ASSERT_EQ(cam_->put_Option(VEXOLAR_OPTION_TRIGGER, 1), S_OK);
  ASSERT_EQ(Start(), S_OK);
  ASSERT_EQ(cam_->Trigger(3), S_OK);
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(frames_.Images(), 0);
  const auto t0 = Clock::now();
  EXPECT_EQ(Vexolar_Stop(cam_), S_OK);
  // 3 s tells a stop that ends the wait from one that waits it out (the
  // silence timeout is 10 s at least); the slower sanitizer builds stretch it.
  EXPECT_LT(Clock::now() - t0, 3s * cxtest::kWaitScale);
}

TEST_F(DuskoCamera, WrongAcknowledgementsDoNotStopTheSequences) {
  sim_->SetFault(sim::Fault::BadAcks, true);
  ASSERT_NE(Open(), nullptr);
  ASSERT_EQ(Start(), S_OK);
  ASSERT_TRUE(frames_.WaitFor([&] { return frames_.images >= 2; }));
  // Every write of the start-up was still sent.
  EXPECT_TRUE(Contains(SensorWrites(), {{0x33B0, 0x50}, {0x33B2, 0x1A}, {0x33B3, 0x04}}));
  EXPECT_EQ(cam_->put_ExpoAGain(5000), S_OK);
  EXPECT_EQ(LastValue(SensorWrites(), 0x3014), 113);
}

TEST_F(DuskoCamera, DeviceThatNeverBecomesReadyFailsCleanly) {
  // A handshake that is never answered with 8, and a device another program
  // holds: no start, and every device operation says the device is not ready.
  for (sim::Fault fault : {sim::Fault::NoHandshake, sim::Fault::Busy}) {
    sim_->SetFault(fault, true);
    ASSERT_NE(Open(), nullptr);
    EXPECT_NE(Start(), S_OK);
    uint8_t buf[4];
    EXPECT_EQ(cam_->read_EEPROM(0, buf, 4), E_UNEXPECTED);
    char version[16];
    EXPECT_EQ(Impl()->get_FwVersion(version), E_UNEXPECTED);
    EXPECT_EQ(cam_->ST4PlusGuideState(), 0);
    EXPECT_FALSE(sim_->Sensor().streaming);
    // Released: the camera opens and streams.
    sim_->SetFault(fault, false);
    Vexolar_Stop(cam_);
    ASSERT_EQ(Start(), S_OK);
    EXPECT_TRUE(frames_.WaitFor([&] { return frames_.images >= 1; }));
    Vexolar_Stop(cam_);
    Close();
    std::lock_guard<std::mutex> lock(frames_.m);
    frames_.images = 0;
  }
}

}  // namespace
