// The on-camera image processor: a test-only model with the processor flag
// over its simulated camera, which keeps the processor's registers and tone
// table and appends the 48-byte trailer of channel sums to every frame.
// The register encoding by table (coefficients and gains beyond 16 bits
// held at the range's end), the table upload, the relays from the pipeline,
// and auto exposure and one-push white balance working from the trailer.
// Every wait is bounded.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "sdk/core/models/vexolar_impl.h"
#include "sdk/core/usb/sim/sim_camera.h"
#include "sdk/core/usb/sim/sim_fpga.h"
#include "sdk/core/usb/vendor_requests.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint32_t kW = sim::kProcessorTestWidth, kH = sim::kProcessorTestHeight;
constexpr uint16_t kExposureReg = sim::kProcessorTestExposureReg;
constexpr uint16_t kGainReg = sim::kProcessorTestGainReg;

struct eSizeProcessor {
  static constexpr BaseImpl::ResolutionEntry kResolutions[1] = {{kW, kH, 1, 1}};
};

// A camera whose FPGA applies white balance, colour matrix and tone table:
// 8-bit GBRG frames of a 14-bit sensor, each followed by the trailer.
class CProcessorDevice : public CEzusbCmos {
 public:
  static constexpr uint32_t kRates[1] = {25};
  static constexpr VexolarModelInfo kModelInfo{kW * kH * 2 + 64, 0, 3.0f, 1, kRates};
  static constexpr VexolarHelperDefaults kDefaults{
      100, 2000000, 10000, 100, 800, 100, 200000, 800, {0, 0, 0},
      {1.5, -0.25, -0.25, -0.25, 1.5, -0.25, -0.25, -0.25, 1.5}, nullptr, nullptr};

  CProcessorDevice(const CameraModelRecord* model, const char* id, const std::string& keyPath, uint8_t wbMode)
      : CEzusbCmos(0x10000, 2, model, id),
        helper_(this, keyPath, kW, kH, wbMode, uint8_t{1}, model->flags, 1u, static_cast<uint16_t>(model->maxSpeed),
                kModelInfo.rawBufferSize, uint8_t{sim::kProcessorTestSensorBits}) {
    vximpl::FinishHelperConstruction(helper_, kDefaults);
  }
  PLHlper<CProcessorDevice>& Helper() { return helper_; }
  bool ModelOpen(unsigned index, const BaseImpl::ResolutionEntry& r) {
    helper_.SetResolution(index, r.width, r.height, 0);
    return true;
  }
  int32_t ModelReadFrame(RawFrameNode& f, uint32_t w, uint32_t h, const RegionRect*, const StopProbe& stop,
                         uint32_t) {
    const uint32_t bytes = w * h + sim::kProcessorTrailerBytes;
    if (bytes > kModelInfo.rawBufferSize || !f.data) return kGrabFailed;
    return GrabFrame(f.data, stop, w * 64, bytes, 5000);
  }
  void ModelGetFrameRoi(RawFrameNode& f) { vximpl::GetFrameRoi(*this, f); }
  void ModelGetSensorRoi(RegionRect* out) { vximpl::GetSensorRoi(*this, out); }
  HRESULT ModelPutSpeed(uint16_t level) {
    helper_.speed = level;
    return S_OK;
  }
  HRESULT ModelSendExpoTime(uint32_t us) {
    bFX2WriteFPGAV2(kExposureReg, static_cast<uint16_t>(std::min<uint32_t>(us / 100, 0xFFFF)));
    return S_OK;
  }
  HRESULT ModelSendGain(uint16_t percent) {
    bFX2WriteFPGAV2(kGainReg, percent);
    return S_OK;
  }

 private:
  PLHlper<CProcessorDevice> helper_;
};

class ImplProcessor : public VexolarImpl<CProcessorDevice, eSizeProcessor> {
 public:
  using VexolarImpl::VexolarImpl;
};

struct RawMeans {
  std::mutex m;
  std::condition_variable cv;
  int frames = 0;
  double red = 0, green = 0, blue = 0;  // over the AWB rectangle of the camera
  sim::fpga::Rect awb;
};

struct RawContext {
  RawMeans* means;
  sim::SimCamera* sim;
};

class ProcessorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char id[16];
    std::snprintf(id, sizeof id, "%04x", sim::kProcessorTestPid);
    setenv("VEXOLAR_SIM", id, 1);
    sim::Reset();
    std::snprintf(id, sizeof id, "0-%04x", sim::kProcessorTestPid);
    sim_ = sim::Find(id);
    ASSERT_NE(sim_, nullptr);
  }
  void TearDown() override {
    // The camera's threads call into the means below until it is closed.
    if (cam_) cam_->Close();
    cam_ = nullptr;
    sim_.reset();
    sim::Reset();
    unsetenv("VEXOLAR_SIM");
  }
  ImplProcessor* Open(uint8_t wbMode = 0) {
    rec_ = CameraModelRecord{};
    rec_.name = u"ProcessorTest";
    rec_.flags = VEXOLAR_FLAG_ISP | VEXOLAR_FLAG_NO_CPU_SPINNER;
    rec_.maxSpeed = 1;
    rec_.previewCount = 1;
    rec_.res[0][0] = kW;
    rec_.res[0][1] = kH;
    char16_t id[16];
    char narrow[16];
    std::snprintf(narrow, sizeof narrow, "0-%04x", sim::kProcessorTestPid);
    for (int i = 0; i < 16; ++i) id[i] = static_cast<char16_t>(narrow[i]);
    cam_ = static_cast<ImplProcessor*>(VexolarCreate<ImplProcessor>(id, nullptr, wbMode, &rec_));
    return cam_;
  }
  CProcessorDevice& Dev() { return cam_->Dev(); }
  uint16_t Reg(uint16_t r) { return sim_->FpgaRegister(r); }
  std::vector<sim::JournalEntry> Lut() {
    std::vector<sim::JournalEntry> out;
    for (const auto& e : sim_->Journal())
      if (e.request == kReqLutUpload) out.push_back(e);
    return out;
  }

  RawMeans means_;
  RawContext rawContext_{};
  std::atomic<int> gainsReported_{0};
  std::shared_ptr<sim::SimCamera> sim_;
  CameraModelRecord rec_{};
  ImplProcessor* cam_ = nullptr;
};

// ---------------------------------------------------------------------------
// Register encoding

TEST_F(ProcessorTest, MatrixCoefficientsInUnitsOf1023) {
  ASSERT_NE(Open(), nullptr);
  ASSERT_TRUE(cam_->EnsureReady());
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double m[9] = {1.0, -0.5, 1.5, -2.0, 0.0, 40.0, -40.0, nan, 0.0009};
  const uint16_t expect[9] = {1023, 0xFE01, 1534, 0xF802, 0, 0x7FFF, 0x8000, 0, 0};
  EXPECT_EQ(Dev().IspSetMatrix(m), S_OK);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(Reg(static_cast<uint16_t>(0x6000 + 0x200 * i)), expect[i]) << i;
}

TEST_F(ProcessorTest, GainsAndSwitches) {
  ASSERT_NE(Open(), nullptr);
  ASSERT_TRUE(cam_->EnsureReady());
  struct Case {
    int32_t gains[3];
    uint16_t expect[3];
  };
  const Case cases[] = {
      {{256, 512, 300}, {256, 512, 300}},
      // Beyond 16 bits: held at 0xFFFF, never wrapped into a small gain.
      {{65535, 70000, 0x10100}, {0xFFFF, 0xFFFF, 0xFFFF}},
      {{-5, 0, 1}, {0, 0, 1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Dev().IspSetWB(c.gains), S_OK);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Reg(static_cast<uint16_t>(0xD400 + 0x200 * i)), c.expect[i]) << c.gains[i];
  }
  const std::pair<uint32_t, uint16_t> switches[] = {{0, 0}, {1, 1}, {0x105, 5}, {0x100, 0}};
  for (const auto& [on, value] : switches) {
    EXPECT_EQ(Dev().IspEnWB(on), S_OK);
    EXPECT_EQ(Dev().IspEnMatrix(on), S_OK);
    EXPECT_EQ(Reg(0xFC00), value) << on;
    EXPECT_EQ(Reg(0xF800), value) << on;
  }
  sim_->SetFault(sim::Fault::BadAcks, true);
  EXPECT_EQ(Dev().IspEnWB(1), E_FAIL);
}

TEST_F(ProcessorTest, RectanglesInUnitsOfFourPixels) {
  ASSERT_NE(Open(), nullptr);
  ASSERT_TRUE(cam_->EnsureReady());
  EXPECT_EQ(Dev().IspSetAWBRect(6, 10, 7, 11), S_OK);
  EXPECT_EQ(Reg(0x3200), 1);
  EXPECT_EQ(Reg(0x3400), 7);
  EXPECT_EQ(Reg(0x3600), 2);
  EXPECT_EQ(Reg(0x3800), 11);
  EXPECT_EQ(Dev().IspSetAERect(640, 64, 3, 480), S_OK);
  EXPECT_EQ(Reg(0x7200), 160);
  EXPECT_EQ(Reg(0x7400), 3);
  EXPECT_EQ(Reg(0x7600), 16);
  EXPECT_EQ(Reg(0x7800), 480);
}

TEST_F(ProcessorTest, ToneTableUploadsInChunksOf1024Entries) {
  ASSERT_NE(Open(), nullptr);
  ASSERT_TRUE(cam_->EnsureReady());
  struct Case {
    uint32_t bits;
    size_t requests;
  };
  for (const Case c : {Case{14, 16}, Case{12, 4}, Case{10, 1}}) {
    std::vector<uint16_t> table(size_t{1} << c.bits);
    for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint16_t>(i * 7 + 3);
    sim_->ClearJournal();
    EXPECT_EQ(Dev().IspSetLut(table.data(), c.bits), S_OK);
    const auto lut = Lut();
    ASSERT_EQ(lut.size(), c.requests) << c.bits;
    for (size_t k = 0; k < lut.size(); ++k) {
      EXPECT_EQ(lut[k].index, 0x2200 + k * 512) << k;
      EXPECT_EQ(lut[k].value, 0);
      EXPECT_EQ(lut[k].dataOut.size(), 2048u);
    }
    const std::vector<uint16_t> got = sim_->ProcessorTable();
    ASSERT_GE(got.size(), table.size());
    EXPECT_TRUE(std::equal(table.begin(), table.end(), got.begin())) << c.bits;
  }
  // Below a whole chunk, or beyond what the index field holds: nothing sent.
  std::vector<uint16_t> small(512);
  sim_->ClearJournal();
  EXPECT_EQ(Dev().IspSetLut(small.data(), 9), E_INVALIDARG);
  EXPECT_EQ(Dev().IspSetLut(nullptr, 14), E_POINTER);
  EXPECT_TRUE(Lut().empty());
}

// ---------------------------------------------------------------------------
// Through the camera

void OnData(const void*, const BITMAPINFOHEADER*, int, void*) {}

void OnRaw(const void* data, const RECT*, int, void* ctx) {
  auto* c = static_cast<RawContext*>(ctx);
  const auto* px = static_cast<const uint8_t*>(data);
  sim::fpga::Rect r;
  r.x = c->sim->FpgaRegister(0x3200) * 4u;
  r.y = c->sim->FpgaRegister(0x3400);
  r.w = c->sim->FpgaRegister(0x3600) * 4u;
  r.h = c->sim->FpgaRegister(0x3800);
  double s[3] = {0, 0, 0};
  double n[3] = {0, 0, 0};
  for (uint32_t row = r.y; row < std::min(kH, r.y + r.h); ++row) {
    for (uint32_t x = std::max(r.x, 4u); x < std::min(kW, r.x + r.w); ++x) {
      // GBRG: green on the even diagonal, red at odd x of even rows.
      const int k = ((row ^ x) & 1) == 0 ? 1 : (row & 1) == 0 ? 0 : 2;
      s[k] += px[row * kW + x];
      ++n[k];
    }
  }
  std::lock_guard<std::mutex> lock(c->means->m);
  c->means->red = n[0] ? s[0] / n[0] : 0;
  c->means->green = n[1] ? s[1] / n[1] : 0;
  c->means->blue = n[2] ? s[2] / n[2] : 0;
  c->means->awb = r;
  ++c->means->frames;
  c->means->cv.notify_all();
}

TEST_F(ProcessorTest, StartHandsThePipelineSettingsToTheCamera) {
  ASSERT_NE(Open(), nullptr);
  ASSERT_EQ(Vexolar_StartPushMode(cam_, &OnData, nullptr), S_OK);
  // The colour matrix, the tone table at the sensor's 14 bits and neutral
  // gains, then both rectangles.
  EXPECT_EQ(Reg(0x6000), 1534);  // 1.5
  EXPECT_EQ(Reg(0x6200), static_cast<uint16_t>(-255));  // -0.25 -> trunc(-255.75)
  EXPECT_EQ(Lut().size(), 16u);
  EXPECT_EQ(sim_->ProcessorTable().size(), 16384u);
  for (uint16_t r : {0xD400, 0xD600, 0xD800}) EXPECT_EQ(Reg(r), 256) << r;
  EXPECT_NE(Reg(0x3600), 0);
  EXPECT_NE(Reg(0x7800), 0);
  // A new AE rectangle goes to the camera: x and width in units of 4, rows
  // counted from the bottom row the sensor sends first.
  const RECT ae{8, 16, 600, 400};
  ASSERT_EQ(cam_->put_AEAuxRect(&ae), S_OK);
  EXPECT_EQ(Reg(0x7200), 2);
  EXPECT_EQ(Reg(0x7400), 480 - 400);
  EXPECT_EQ(Reg(0x7600), 148);
  EXPECT_EQ(Reg(0x7800), 384);
  // put_AuxRect changes the pipeline's rectangles but sends nothing.
  const RECT aux{100, 100, 200, 200};
  ASSERT_EQ(cam_->put_AuxRect(&aux), S_OK);
  EXPECT_EQ(Reg(0x7200), 2);
  // A contrast change sends a new table.
  sim_->ClearJournal();
  ASSERT_EQ(cam_->put_Contrast(40), S_OK);
  EXPECT_EQ(Lut().size(), 16u);
}

TEST_F(ProcessorTest, AutoExposureSettlesOnTheTrailerSums) {
  ASSERT_NE(Open(), nullptr);
  sim_->SetScene(sim::Scene::Neutral);
  RawMeans& means = means_;
  rawContext_ = RawContext{&means_, sim_.get()};
  cam_->put_RawCallback(&OnRaw, &rawContext_);
  ASSERT_EQ(cam_->put_ExpoTime(2000), S_OK);  // far too dark to start with
  ASSERT_EQ(Vexolar_StartPushMode(cam_, &OnData, nullptr), S_OK);
  ASSERT_EQ(cam_->put_AutoExpoEnable(1), S_OK);
  uint16_t target = 0;
  ASSERT_EQ(cam_->get_AutoExpoTarget(&target), S_OK);
  // Settled: the exposure has left the dark start and holds still over a
  // stretch of frames (a slow machine may show the start for a while before
  // the first step).
  uint32_t last = 0;
  int still = 0;
  for (auto end = Clock::now() + 20s; Clock::now() < end && still < 10;) {
    std::this_thread::sleep_for(50ms);
    uint32_t t = 0;
    cam_->get_ExpoTime(&t);
    still = t == last && t != 2000 ? still + 1 : 0;
    last = t;
  }
  ASSERT_GE(still, 10) << "exposure never settled, last " << last;
  EXPECT_GT(last, 2000u);
  std::unique_lock<std::mutex> lock(means.m);
  const int seen = means.frames;
  ASSERT_TRUE(means.cv.wait_for(lock, 5s, [&] { return means.frames > seen + 1; }));
  const double y = 0.299 * means.red + 0.587 * means.green + 0.114 * means.blue;
  EXPECT_NEAR(y, target, target * 0.15) << "red " << means.red << " green " << means.green;
}

void OnGains(const int*, void* ctx) {
  auto* done = static_cast<std::atomic<int>*>(ctx);
  done->fetch_add(1);
}

TEST_F(ProcessorTest, OnePushWhiteBalanceIsNeutralFromTheTrailerSums) {
  ASSERT_NE(Open(0), nullptr);
  sim_->SetScene(sim::Scene::Coloured);
  RawMeans& means = means_;
  rawContext_ = RawContext{&means_, sim_.get()};
  cam_->put_RawCallback(&OnRaw, &rawContext_);
  ASSERT_EQ(Vexolar_StartPushMode(cam_, &OnData, nullptr), S_OK);
  {
    std::unique_lock<std::mutex> lock(means.m);
    ASSERT_TRUE(means.cv.wait_for(lock, 10s, [&] { return means.frames > 2; }));
  }
  std::atomic<int>& done = gainsReported_;
  ASSERT_EQ(cam_->AwbInit(&OnGains, &done), S_OK);
  for (auto end = Clock::now() + 10s; Clock::now() < end && done.load() == 0;) std::this_thread::sleep_for(10ms);
  ASSERT_GT(done.load(), 0);
  const double g[3] = {static_cast<double>(Reg(0xD400)), static_cast<double>(Reg(0xD600)),
                       static_cast<double>(Reg(0xD800))};
  std::lock_guard<std::mutex> lock(means.m);
  ASSERT_GT(means.red, 0.0);
  ASSERT_GT(means.blue, 0.0);
  // The scene is green strongest: the camera now lifts red and blue until
  // all three channels of the rectangle come out equal.
  const double r = g[0] * means.red, gr = g[1] * means.green, b = g[2] * means.blue;
  EXPECT_NEAR(r / gr, 1.0, 0.05) << g[0] << " " << g[1] << " " << g[2];
  EXPECT_NEAR(b / gr, 1.0, 0.05) << g[0] << " " << g[1] << " " << g[2];
  EXPECT_GT(g[0], g[1]);
}

}  // namespace
