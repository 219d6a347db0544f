// The parameter helper with a recording device: range checks, what reaches
// the sensor, restart exposure, defect lists from the blob, and the sequence
// lock between the caller's thread and the grab thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "platform/registry/registry.h"
#include "sdk/core/params/plhlper.h"
#include "sdk/pipeline/image_pipeline.h"

namespace {

struct Write {
  char what;  // 'E' exposure, 'G' gain, 'B' black level
  uint32_t value;
};

class RecordingHelper : public PLHlperBase {
 public:
  RecordingHelper(std::string path, uint32_t flags)
      : PLHlperBase(std::move(path), 640, 480, 1, 1, flags, 3, 5, 640 * 480 * 2, 8) {
    gainRange = {100, 500, 100};
    expoRange = {244, 2000000, 94000};
  }
  int32_t ReadFrame(RawFrameNode& frame, uint32_t, uint32_t, const RegionRect*, const CEzusb::StopProbe&,
                    uint32_t) override {
    // Runs of nine dark then nine saturated frames keep auto exposure
    // moving time and gain.
    if (feedFrames) frame.data = ((framesRead++ / 9) % 2 ? bright : dark).data();
    return 1;
  }
  int32_t QueryFlag40() override { return 0; }
  void GetFrameRoi(RawFrameNode&) override {}
  uint32_t InTriggerMode() override { return trigger; }
  void GetSensorRoi(RegionRect* out) override { *out = RegionRect{0, 0, 0, 0}; }
  HRESULT PutSpeed(uint16_t) override { return S_OK; }
  HRESULT PutMode(uint32_t) override { return S_OK; }
  HRESULT SendExpoTime(uint32_t us) override {
    if (checkPipeline && us != ImagePipeline::RoundExpoTime(Pipeline().get())) ++mismatches;
    return Log('E', us);
  }
  HRESULT SendGain(uint16_t g) override {
    EXPECT_NE(g, 0) << "a zero gain reached the sensor";
    if (checkPipeline && g != Pipeline()->settings.gain) ++mismatches;
    return Log('G', g);
  }
  HRESULT SendBlackLevel(uint32_t v) override { return Log('B', v); }

  // A two-register sequence with a pause in between, like the models'.
  HRESULT Log(char what, uint32_t v) {
    writes.push_back({what, v});
    if (slowSequences) std::this_thread::sleep_for(std::chrono::microseconds(50));
    writes.push_back({what, v});
    return S_OK;
  }

  std::recursive_mutex& DeviceSequenceLock() override { return seq; }

  uint32_t trigger = 0;
  bool slowSequences = false;
  bool feedFrames = false;
  uint32_t framesRead = 0;
  std::vector<uint8_t> dark = std::vector<uint8_t>(640 * 480, 20);
  std::vector<uint8_t> bright = std::vector<uint8_t>(640 * 480, 250);
  // Every sensor write carries the pipeline's value at that moment.
  bool checkPipeline = false;
  int mismatches = 0;
  std::recursive_mutex seq;
  std::vector<Write> writes;
};

class HelperTest : public ::testing::Test {
 protected:
  void Make(uint32_t flags = 0x9, std::string path = "") {
    h = std::make_unique<RecordingHelper>(std::move(path), flags);
    h->SetResolution(0, 640, 480, 0);
    ASSERT_NE(h->Pipeline(), nullptr);
    h->writes.clear();
  }
  std::unique_ptr<RecordingHelper> h;
};

TEST_F(HelperTest, ExposureAndGainRangesAreInclusive) {
  Make();
  struct Case {
    uint32_t us;
    HRESULT want;
  } expo[] = {{244, S_OK}, {243, E_INVALIDARG}, {2000000, S_OK}, {2000001, E_INVALIDARG}, {0, E_INVALIDARG}};
  for (const Case& c : expo) EXPECT_EQ(h->PutExpoTime(c.us), c.want) << c.us;
  struct GCase {
    uint16_t g;
    HRESULT want;
  } gain[] = {{100, S_OK}, {99, E_INVALIDARG}, {500, S_OK}, {501, E_INVALIDARG}, {0, E_INVALIDARG}};
  for (const GCase& c : gain) EXPECT_EQ(h->PutExpoAGain(c.g), c.want) << c.g;
}

TEST_F(HelperTest, OnlyChangedValuesReachTheSensor) {
  Make();
  ASSERT_EQ(h->PutExpoTime(50000), S_OK);
  ASSERT_EQ(h->PutExpoTime(50000), S_OK);
  ASSERT_EQ(h->PutExpoAGain(200), S_OK);
  ASSERT_EQ(h->PutExpoAGain(200), S_OK);
  int e = 0, g = 0;
  for (auto& w : h->writes) (w.what == 'E' ? e : g)++;
  EXPECT_EQ(e, 2);  // one sequence of two writes
  EXPECT_EQ(g, 2);
}

TEST_F(HelperTest, AutoExposureGainIsClampedBeforeTheSensor) {
  Make();
  h->OnExposureChanged(0);
  h->OnExposureChanged(60000);
  ASSERT_FALSE(h->writes.empty());
  for (auto& w : h->writes)
    if (w.what == 'G') {
      EXPECT_GE(w.value, 100u);
      EXPECT_LE(w.value, 500u);
    }
}

TEST_F(HelperTest, OutsideSettingsAreSanitisedWhenAPipelineIsMade) {
  Make();
  PipelineSettings s{};
  ImagePipeline::GetSettings(h->Pipeline().get(), &s);
  s.gain = 0;
  s.exposureTime = 0;
  s.vignetteAmount = std::numeric_limits<double>::quiet_NaN();
  s.vignetteMidPoint = std::numeric_limits<double>::infinity();
  s.flickerMode = 77;
  h->RetirePipeline(false);
  h->CreatePipeline(false, &s, 0, 0);
  PipelineRef p = h->Pipeline();
  ASSERT_NE(p, nullptr);
  EXPECT_GE(p->settings.gain, 100);
  EXPECT_GE(p->settings.exposureTime, 244u);
  EXPECT_TRUE(std::isfinite(p->settings.vignetteAmount));
  EXPECT_TRUE(std::isfinite(p->settings.vignetteMidPoint));
  EXPECT_LE(p->settings.flickerMode, 2);
}

TEST_F(HelperTest, RangeChecksOfForwardedSettings) {
  Make();
  EXPECT_EQ(h->PutHue(181), E_INVALIDARG);
  EXPECT_EQ(h->PutHue(-180), S_OK);
  EXPECT_EQ(h->PutSaturation(256), E_INVALIDARG);
  EXPECT_EQ(h->PutBrightness(-65), E_INVALIDARG);
  EXPECT_EQ(h->PutGamma(19), E_INVALIDARG);
  EXPECT_EQ(h->PutGamma(180), S_OK);
  EXPECT_EQ(h->PutTempTint(1999, 1000), E_INVALIDARG);
  EXPECT_EQ(h->PutTempTint(6500, 1000), S_OK);
  const int32_t g[3] = {1, 2, 3};
  EXPECT_EQ(h->PutWhiteBalanceGain(g), E_NOTIMPL);  // temperature/tint mode
  EXPECT_EQ(h->PutHZ(3), E_INVALIDARG);
  EXPECT_EQ(h->PutHZ(1), S_OK);
  int32_t v = 0;
  EXPECT_EQ(h->GetHue(&v), S_OK);
  EXPECT_EQ(v, -180);
}

TEST_F(HelperTest, BlackLevelScalesByTheSensorDepth) {
  Make(0x400000 | 0x1000);  // 10-bit sensor, 8-bit path
  EXPECT_EQ(h->PutRawBlackLevel(125), E_INVALIDARG);
  EXPECT_EQ(h->PutRawBlackLevel(124), S_OK);
  ASSERT_FALSE(h->writes.empty());
  EXPECT_EQ(h->writes.back().value, 31u);
  int32_t got = 0;
  EXPECT_EQ(h->GetBlackLevel(&got), S_OK);
  EXPECT_EQ(got, 31);
  EXPECT_EQ(h->PutBlackLevel(-1), E_INVALIDARG);
  EXPECT_EQ(h->PutBlackLevel(32), E_INVALIDARG);
  Make(0x9);
  EXPECT_EQ(h->PutRawBlackLevel(1), E_NOTIMPL);
}

TEST_F(HelperTest, RestartKeepsTheTriggerModeExposure) {
  const std::string path = "Software\\Quindar\\capi\\HelperTest";
  auto key = reg::Key::Create(path);
  ASSERT_NE(key, nullptr);
  key->SetDword("VideoModeTime", 50000);
  key->SetDword("TriggerModeTime", 300000);
  Make(0x80000, path);
  h->trigger = 1;
  h->SetResolution(1, 320, 240, 0);
  EXPECT_EQ(h->Pipeline()->settings.exposureTime, 300000u);
  h->trigger = 0;
  h->SetResolution(0, 640, 480, 0);
  EXPECT_EQ(h->Pipeline()->settings.exposureTime, 50000u);
}

// A call from another thread may still hold the pipeline a restart replaces:
// the hold keeps it readable, while the restart has already shut it down and
// saved its settings, so the new pipeline starts from them.
TEST_F(HelperTest, ARestartLeavesAHeldPipelineReadableAndSavedAtOnce) {
  const std::string path = "Software\\Quindar\\capi\\HelperHold";
  Make(0x9, path);
  ASSERT_EQ(h->PutExpoTime(123456), S_OK);
  PipelineRef held = h->Pipeline();
  std::weak_ptr<ImagePipeline> watch = held.shared();
  h->SetResolution(1, 320, 240, 0);
  PipelineRef now = h->Pipeline();
  ASSERT_NE(now, nullptr);
  EXPECT_NE(now.get(), held.get());
  EXPECT_EQ(now->settings.exposureTime, 123456u) << "the replaced pipeline's settings were not saved before";
  EXPECT_EQ(held->workerCount, 0u);
  EXPECT_EQ(held->settings.exposureTime, 123456u);
  uint32_t us = 0;
  {
    std::lock_guard<std::mutex> lock(held->settingsLock);
    us = held->settings.exposureTime;
  }
  EXPECT_EQ(us, 123456u);
  ImagePipeline::SetExpoTime(held, 5000);  // goes nowhere, harms nothing
  EXPECT_FALSE(watch.expired());
  held = PipelineRef();
  EXPECT_TRUE(watch.expired()) << "the replaced pipeline outlived its last hold";
  EXPECT_EQ(h->Pipeline()->settings.exposureTime, 123456u);
}

TEST_F(HelperTest, BlobGivesSerialAndPerResolutionDefects) {
  Make();
  auto blob = BuildCameraBlob({{{10, 10, 0}, {639, 5, 0}}, {}, {{3, 3, 0}}}, "AB160305142233" "0123456789ABCDEF0");
  h->LoadCameraBlob(blob.data(), blob.size());
  EXPECT_TRUE(h->serialPresent);
  EXPECT_STREQ(h->serial, "AB1603051422330123456789ABCDEF0");
  h->ClipDefectList(0, 640, 480);
  EXPECT_EQ(h->currentDefectCount, 2u);
  ASSERT_NE(h->currentDefects, nullptr);
  h->ClipDefectList(1, 640, 480);
  EXPECT_EQ(h->currentDefectCount, 0u);
  h->ClipDefectList(7, 640, 480);  // no such row
  EXPECT_EQ(h->currentDefects, nullptr);
  // A corrupt blob clears the lists.
  blob[12] ^= 0xFF;
  h->LoadCameraBlob(blob.data(), blob.size());
  EXPECT_EQ(h->defectLists[0].count, -1);
}

using HelperThreads = HelperTest;

TEST_F(HelperThreads, CallerAndGrabThreadSequencesNeverInterleave) {
  Make();
  h->slowSequences = true;
  std::atomic<bool> go{true};
  std::thread grab([&] {
    uint16_t g = 100;
    for (int i = 0; i < 200 && go; ++i) h->OnExposureChanged(g = static_cast<uint16_t>(g == 100 ? 101 : 100));
  });
  for (int i = 0; i < 200; ++i) h->PutExpoTime(1000 + static_cast<uint32_t>(i));
  go = false;
  grab.join();
  auto& w = h->writes;
  ASSERT_EQ(w.size() % 2, 0u);
  for (size_t i = 0; i + 1 < w.size(); i += 2) {
    EXPECT_EQ(w[i].what, w[i + 1].what) << i;
    EXPECT_EQ(w[i].value, w[i + 1].value) << i;
  }
}

// Auto exposure on the grab thread while the caller writes exposure and gain:
// the pipeline's value and the sensor write of each side form one sequence,
// so whatever the sensor last received is what the pipeline holds.
TEST_F(HelperThreads, AutoExposureAndCallerWritesKeepSensorAndPipelineAlike) {
  Make();
  h->feedFrames = true;
  h->slowSequences = true;
  ASSERT_EQ(h->PutAutoExpoEnable(1), S_OK);
  h->checkPipeline = true;
  std::atomic<bool> go{true};
  std::thread grab([&] {
    CEzusb::StopProbe stop = [] { return false; };
    for (int i = 0; i < 3000 && go; ++i) {
      RawFrameNode frame{};
      h->GrabAndRepairFrame(frame, stop);
    }
  });
  for (uint32_t i = 0; i < 300; ++i) {
    h->PutExpoAGain(static_cast<uint16_t>(100 + (i * 37) % 400));
    h->PutExpoTime(1000 + i * 911);
  }
  go = false;
  grab.join();
  EXPECT_EQ(h->mismatches, 0);
  EXPECT_GT(h->framesRead, 0u);
}

// A window asks for the exposure and sets colours while the camera
// restarts at other sizes on its session thread: every call finishes on a
// pipeline that is still there (the sanitizer runs of this suite watch).
TEST_F(HelperThreads, CallsDuringRestartsNeverReachAFreedPipeline) {
  Make(0x9, "Software\\Quindar\\capi\\HelperRestarts");
  std::atomic<bool> go{true};
  std::atomic<int> reads{0};
  std::thread window([&] {
    while (go) {
      if (PipelineRef p = h->Pipeline()) {
        std::lock_guard<std::mutex> lock(p->settingsLock);
        if (p->settings.exposureTime != 0) ++reads;
      }
      h->PutHue(reads % 2 ? 10 : -10);
      h->PutExpoTime(1000 + static_cast<uint32_t>(reads % 500));
    }
  });
  for (int i = 0; i < 60; ++i) h->SetResolution(static_cast<uint32_t>(i % 2), i % 2 ? 320 : 640, i % 2 ? 240 : 480, 0);
  go = false;
  window.join();
  EXPECT_NE(h->Pipeline(), nullptr);
}

}  // namespace
