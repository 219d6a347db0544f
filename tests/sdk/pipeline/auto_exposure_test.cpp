// Auto exposure: the brightness measurements, the step's thresholds and
// frame counting, the order in which time and gain move, convergence on a
// simulated scene, and the flicker rounding of manual times.
#include "sdk/pipeline/auto_exposure.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "sdk/pipeline/debug_log.h"
#include "sdk/pipeline/image_pipeline.h"

namespace {

const GainRange kGain{100, 400, 100};
const ExposureRange kExpo{100, 1000000, 10000};

struct Reports {
  int calls = 0;
  uint16_t gain = 0;
};

void Record(uint16_t gain, void* context) {
  auto* r = static_cast<Reports*>(context);
  ++r->calls;
  r->gain = gain;
}

class AeTest : public ::testing::Test {
 protected:
  static constexpr int kW = 40, kH = 30;  // AE rectangle: columns 16..23, rows 12..17
  void TearDown() override {
    for (ImagePipeline* p : made_) ImagePipeline::Destroy(p);
  }
  ImagePipeline* Make(PipelineDepth depth = PipelineDepth::Bits8, uint8_t bits = 8, uint8_t antiFlicker = 0) {
    PipelineCreateArgs a;
    a.outputWidth = a.frameWidth = a.sensorWidth = kW;
    a.outputHeight = a.frameHeight = a.sensorHeight = kH;
    a.gainRange = &kGain;
    a.exposureRange = &kExpo;
    a.sensorBits = bits;
    a.antiFlicker = antiFlicker;
    a.highBitDepth = depth == PipelineDepth::Bits16;
    ImagePipeline* p = ImagePipeline::Create(depth, a);
    EXPECT_NE(p, nullptr);
    made_.push_back(p);
    return p;
  }
  // Auto exposure on, starting from time t and gain g with no frame counted.
  ImagePipeline* Running(uint32_t t, uint16_t g) {
    ImagePipeline* p = Make();
    ImagePipeline::SetAutoExposure(p, 1, &Record, &rep);
    ImagePipeline::SetExpoTime(p, t);
    ImagePipeline::SetExpoAGain(p, g);
    return p;
  }
  static std::vector<uint8_t> Flat(uint8_t v) { return std::vector<uint8_t>(kW * kH, v); }
  static int Step(ImagePipeline* p, uint8_t v) {
    auto f = Flat(v);
    return ImagePipeline::AutoExposureStep(p, f.data(), nullptr);
  }
  // Steps until the frame count reaches a multiple of three.
  static void Examine(ImagePipeline* p, uint8_t v) {
    for (int i = 0; i < 3; ++i) Step(p, v);
  }
  Reports rep;
  std::vector<ImagePipeline*> made_;
};

TEST_F(AeTest, WithinFourOfTheTargetNothingMoves) {
  struct Case {
    uint8_t brightness;
    bool moves;
  } cases[] = {{117, false}, {116, false}, {124, false}, {115, true}, {125, true}, {60, true}, {200, true}};
  for (const Case& c : cases) {
    rep = {};
    ImagePipeline* p = Make();
    ImagePipeline::SetAutoExposure(p, 1, &Record, &rep);  // examines the next frame at once
    const uint32_t before = p->settings.exposureTime;
    Step(p, c.brightness);
    EXPECT_EQ(p->settings.exposureTime != before, c.moves) << int(c.brightness);
    EXPECT_EQ(rep.calls, c.moves ? 1 : 0) << int(c.brightness);
  }
}

TEST_F(AeTest, OffDoesNothing) {
  ImagePipeline* p = Make();
  ImagePipeline::SetAutoExposure(p, 0, &Record, &rep);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(Step(p, 10), 1);
  EXPECT_EQ(p->settings.exposureTime, kExpo.def);
  EXPECT_EQ(rep.calls, 0);
  EXPECT_EQ(ImagePipeline::AutoExposureStep(nullptr, nullptr, nullptr), 0);
}

// A frame being measured when the user switches auto exposure off and sets
// a time: the measurement must not overwrite that time afterwards.
TEST_F(AeTest, AMeasurementUnderWayWhenSwitchedOffLeavesTheManualTimeAlone) {
  ImagePipeline* p = Running(50000, 300);
  ImagePipeline::SetAutoExposure(p, 0, &Record, &rep);
  ImagePipeline::SetExpoTime(p, 7000);
  const auto saturated = Flat(250);
  ImagePipeline::AutoExposureCore(p, saturated.data(), nullptr);
  EXPECT_EQ(p->settings.exposureTime, 7000u);
  EXPECT_EQ(p->settings.gain, 300);
}

TEST_F(AeTest, FirstAdjustmentOnTheThirdFrameAndAtOnceAfterANewTarget) {
  ImagePipeline* p = Running(10000, 100);
  Step(p, 60);
  Step(p, 60);
  EXPECT_EQ(p->settings.exposureTime, 10000u);
  Step(p, 60);
  EXPECT_EQ(p->settings.exposureTime, 20000u);  // 120 / 60 = 2
  EXPECT_EQ(rep.calls, 1);
  ImagePipeline::SetAutoExpoTarget(p, 180);
  Step(p, 120);
  EXPECT_EQ(rep.calls, 2);
  EXPECT_EQ(p->settings.exposureTime, 30000u);  // 180 / 120 from the new point
}

TEST_F(AeTest, SaturationSetsTheMinimumTimeAndGainAtOnce) {
  ImagePipeline* p = Running(50000, 300);
  Step(p, 231);
  EXPECT_EQ(p->settings.exposureTime, kExpo.min);
  EXPECT_EQ(p->settings.gain, kGain.min);
  EXPECT_EQ(rep.calls, 1);
  EXPECT_EQ(rep.gain, kGain.min);
}

TEST_F(AeTest, GainStaysAtItsMinimumWhileTheTimeIsBelowItsMaximum) {
  ImagePipeline* p = Running(10000, 200);
  Examine(p, 20);  // x = 6 would raise the gain to 1200
  EXPECT_EQ(p->settings.exposureTime, 60000u);
  EXPECT_EQ(p->settings.gain, kGain.min);
}

TEST_F(AeTest, GainRisesOnceTheTimeIsAtItsAutoMaximum) {
  ImagePipeline* p = Running(20000, 100);
  p->aeExpMax = 20000;
  Examine(p, 60);
  EXPECT_EQ(p->settings.exposureTime, 20000u);
  EXPECT_EQ(p->settings.gain, 200);
  EXPECT_EQ(rep.gain, 200);
}

TEST_F(AeTest, KeepGainOptionMovesOnlyTheTime) {
  ImagePipeline* p = Running(50000, 300);
  p->settings.optionBits |= kOptionKeepGain;
  Step(p, 240);  // saturated: the time drops, the gain stays
  EXPECT_EQ(p->settings.exposureTime, kExpo.min);
  EXPECT_EQ(p->settings.gain, 300);
  p->aeExpMax = 20000;
  ImagePipeline::SetExpoTime(p, 20000);
  Examine(p, 60);  // dark with the time at its maximum: nothing left to move
  EXPECT_EQ(p->settings.gain, 300);
  EXPECT_EQ(p->settings.exposureTime, 20000u);
}

// A scene whose brightness is proportional to time x gain, saturating at
// 255; the loop must settle within 4 of the target and stay there.
struct SceneCase {
  const char* name;
  uint32_t start;
  uint32_t aeExpMax;
  uint32_t divisor;  // brightness = time * gain / divisor
  bool keepGain;
};

class AeScene : public AeTest, public ::testing::WithParamInterface<SceneCase> {};

TEST_P(AeScene, SettlesNearTheTarget) {
  const SceneCase& c = GetParam();
  ImagePipeline* p = Running(c.start, 100);
  p->aeExpMax = c.aeExpMax;
  if (c.keepGain) p->settings.optionBits |= kOptionKeepGain;
  auto brightness = [&] {
    const uint64_t v = uint64_t{p->settings.exposureTime} * p->settings.gain / c.divisor;
    return static_cast<uint8_t>(std::min<uint64_t>(v, 255));
  };
  for (int i = 0; i < 150; ++i) Step(p, brightness());
  const int v = brightness();
  EXPECT_NEAR(v, 120, 4) << "time " << p->settings.exposureTime << " gain " << p->settings.gain;
  const int calls = rep.calls;
  for (int i = 0; i < 30; ++i) Step(p, brightness());
  EXPECT_EQ(rep.calls, calls) << "settled but still moving";
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, AeScene,
    ::testing::Values(SceneCase{"DarkStart", 1000, 1000000, 10000, false},
                      SceneCase{"BrightStart", 900000, 1000000, 10000, false},
                      SceneCase{"NeedsGain", 1000, 5000, 10000, false},
                      SceneCase{"LongTimes", 100, 1000000, 500000, false},
                      SceneCase{"KeepGain", 500000, 1000000, 30000, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AeTest, RegionHoldsTheRectangleOrNothingHappens) {
  struct Case {
    RECT region;
    bool moves;
  } cases[] = {{{10, 5, 30, 25}, true}, {{0, 0, 40, 30}, true}, {{20, 5, 30, 25}, false}, {{10, 14, 30, 25}, false}};
  for (const Case& c : cases) {
    rep = {};
    ImagePipeline* p = Make();
    ImagePipeline::SetAutoExposure(p, 1, &Record, &rep);
    const int32_t w = c.region.right - c.region.left, h = c.region.bottom - c.region.top;
    std::vector<uint8_t> buf(static_cast<size_t>(w) * h, 40);
    ImagePipeline::AutoExposureStep(p, buf.data(), &c.region);
    EXPECT_EQ(rep.calls, c.moves ? 1 : 0) << c.region.left << "," << c.region.top;
  }
}

TEST_F(AeTest, SixteenBitPipelineMeasuresItsSamples) {
  ImagePipeline* p = Make(PipelineDepth::Bits16, 12);
  ImagePipeline::SetAutoExposure(p, 1, &Record, &rep);
  std::vector<uint16_t> f(kW * kH, 60 * 16);  // 60 on the 8-bit scale
  ImagePipeline::SetExpoTime(p, 10000);
  for (int i = 0; i < 3; ++i) ImagePipeline::AutoExposureStep(p, f.data(), nullptr);
  EXPECT_EQ(p->settings.exposureTime, 20000u);
}

// Sample points that cannot come out of the loop itself still give a
// prediction, never a division by zero.
TEST_F(AeTest, PredictionFromDegeneratePointsIsDefined) {
  ImagePipeline* p = Make();
  std::lock_guard<std::mutex> lock(p->settingsLock);
  uint32_t t = 0;
  uint16_t g = 0;
  p->aeState = 2;
  p->s1 = p->s2 = 100;
  p->e1 = 1000;
  p->e2 = 3000;
  p->g1 = p->g2 = 100;
  ImagePipeline::AePredict(p, &t, &g, true);
  EXPECT_EQ(t, 3000u);
  p->aeState = 1;
  p->s1 = 0;
  ImagePipeline::AePredict(p, &t, &g, true);
  EXPECT_EQ(t, 10000u);  // the ratio is capped at 10
  p->aeState = 2;
  p->lastBrightness = 110;
  p->settings.aeTarget = 120;
  p->s1 = 100;
  p->s2 = 140;
  EXPECT_EQ(ImagePipeline::AeNeedsRestart(p, 120, true), 0);
}

TEST_F(AeTest, LinePredictionOfLongTimesDoesNotWrap) {
  ImagePipeline* p = Make();
  std::lock_guard<std::mutex> lock(p->settingsLock);
  p->aeState = 2;
  p->settings.aeTarget = 120;
  p->s1 = 20;
  p->e1 = 10000000;
  p->s2 = 220;
  p->e2 = 40000000;  // (e2 - e1) * (T - s2) is beyond 2^31
  uint32_t t = 0;
  uint16_t g = 0;
  ImagePipeline::AePredict(p, &t, &g, false);
  EXPECT_EQ(t, 25000000u);
}

// ---- brightness measurements ----

TEST(AeIntensity, ImageRowsCountFromTheLastRowInMemory) {
  std::vector<uint8_t> f8(64, 0);
  std::vector<uint16_t> f16(64, 0);
  for (int c = 0; c < 8; ++c) {
    f8[7 * 8 + c] = 200;
    f16[7 * 8 + c] = 200 * 16;
  }
  struct Case {
    RECT r;
    int32_t want;
  } cases[] = {{{0, 0, 7, 1}, 200}, {{0, 1, 7, 2}, 0}, {{0, 0, 7, 2}, 100}, {{3, 3, 3, 6}, -1}, {{0, 7, 8, 9}, -1}, {{0, 5, 8, 9}, 0},
               {{-4, -4, 2, 1}, 200}};
  for (const Case& c : cases) {
    EXPECT_EQ(GetAverageIntensityByte(8, 8, c.r, 8, false, f8.data()), c.want) << c.r.left << "," << c.r.top;
    EXPECT_EQ(GetAverageIntensityUshort(8, 8, c.r, 12, false, f16.data()), c.want) << c.r.left << "," << c.r.top;
  }
}

TEST(AeIntensity, TwelveBitSamplesAveragingHalfScaleGiveHalfScale) {
  std::vector<uint16_t> f(100, 2048);
  EXPECT_EQ(GetAverageIntensityUshort(10, 10, RECT{1, 1, 9, 9}, 12, false, f.data()), 128);
  std::vector<uint16_t> full(100, 65535);
  EXPECT_EQ(GetAverageIntensityUshort(10, 10, RECT{1, 1, 9, 9}, 16, false, full.data()), 255);
}

TEST(AeIntensity, CameraSumsAreBroughtToEightBitsBeforeWeighting) {
  // Frame of 8 x 8 bytes followed by the three sums of a 4 x 4 rectangle at
  // 12-bit values 3200, 800 and 160.
  std::vector<uint8_t> f(64 + 24, 0);
  const int64_t sums[3] = {16 * 16 * 200, 16 * 16 * 50, 16 * 16 * 10};
  std::memcpy(f.data() + 64, sums, sizeof(sums));
  const RECT r{0, 0, 4, 4};
  EXPECT_EQ(GetAverageIntensityByte(8, 8, r, 12, true, f.data()), 90);  // 1444 / 16
  EXPECT_EQ(GetAverageIntensityByte(8, 8, r, 8, true, f.data()), 255);
  // The 16-bit member weighs the sums as they are and scales the mean.
  std::vector<uint16_t> g(64 + 12, 0);
  const int64_t sums16[3] = {16 * 3200, 16 * 800, 16 * 160};
  std::memcpy(g.data() + 64, sums16, sizeof(sums16));
  EXPECT_EQ(GetAverageIntensityUshort(8, 8, r, 12, true, g.data()), 90);  // 23114 / 16 / 16
}

// With the debug switch on, the camera's sums and the 16-bit mean are written
// as "vexolar: " lines; with it off nothing is.
TEST(AeIntensity, DebugSwitchWritesTheSumsAndTheMean) {
  std::vector<uint8_t> f(64 + 24, 0);
  const int64_t sums[3] = {51200, -12800, 2560};
  std::memcpy(f.data() + 64, sums, sizeof(sums));
  std::vector<uint16_t> g(64 + 12, 0);
  const int64_t sums16[3] = {16 * 3200, 16 * 800, 16 * 160};
  std::memcpy(g.data() + 64, sums16, sizeof(sums16));
  std::vector<uint16_t> plain(64, 2048);
  const RECT r{0, 0, 4, 4};
  struct Run {
    bool debug;
    std::string want;
  } runs[] = {{false, ""},
              {true,
               "vexolar: GetAverageIntensityByte 51200, -12800, 2560\n"
               "vexolar: GetAverageIntensityUshort 51200, 12800, 2560\n"
               "vexolar: GetAverageIntensityUshort = 1444\n"
               "vexolar: GetAverageIntensityUshort = 2048\n"}};
  for (const Run& run : runs) {
    vx::g_debug.store(run.debug);
    ::testing::internal::CaptureStderr();
    GetAverageIntensityByte(8, 8, r, 12, true, f.data());
    GetAverageIntensityUshort(8, 8, r, 8, true, g.data());
    GetAverageIntensityUshort(8, 8, r, 8, false, plain.data());
    vx::g_debug.store(false);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), run.want) << run.debug;
  }
}

TEST(AeIntensity, LargeRectanglesOfBrightFramesDoNotWrap) {
  const int w = 5000, h = 4000;  // 2e7 samples of 255: the sum passes 2^32
  std::vector<uint8_t> f(static_cast<size_t>(w) * h, 255);
  EXPECT_EQ(GetAverageIntensityByte(w, h, RECT{0, 0, w, h}, 8, false, f.data()), 255);
}

// ---- flicker rounding ----

TEST_F(AeTest, ManualTimesRoundToWholeFlickerPeriods) {
  struct Case {
    int32_t mode;  // 0 60 Hz, 1 50 Hz, 2 DC
    uint32_t expMax;
    int32_t aeOn;
    uint32_t in, want;
  } cases[] = {
      {0, 1000000, 0, 20000, 16666}, {0, 1000000, 0, 21000, 25000}, {0, 1000000, 0, 3000, 8333},
      {0, 1000000, 0, 12500, 16666}, {0, 20000, 0, 24000, 16666},   {1, 15000, 0, 20000, 10000},
      {1, 15000, 0, 3000, 10000},    {1, 1000000, 0, 14999, 10000}, {1, 1000000, 0, 15000, 20000},
      {1, 1000000, 1, 20000, 20000}, {2, 1000000, 0, 20000, 20000},
      // A longest time below one period keeps one period rather than none.
      {1, 8000, 0, 9000, 10000},
  };
  for (const Case& c : cases) {
    ImagePipeline* p = Make(PipelineDepth::Bits8, 8, 1);
    p->settings.flickerMode = c.mode;
    p->settings.aeEnable = c.aeOn;
    p->expMax = c.expMax;
    EXPECT_EQ(ImagePipeline::RoundExpoTime(p, c.in), c.want) << c.mode << " " << c.in;
  }
  ImagePipeline* plain = Make();  // no anti-flicker
  plain->settings.flickerMode = 0;
  EXPECT_EQ(ImagePipeline::RoundExpoTime(plain, 20000), 20000u);
  EXPECT_EQ(ImagePipeline::RoundExpoTime(nullptr, 20000), 20000u);
  ImagePipeline* own = Make(PipelineDepth::Bits8, 8, 1);
  own->settings.flickerMode = 0;
  ImagePipeline::SetExpoTime(own, 20000);
  EXPECT_EQ(ImagePipeline::RoundExpoTime(own), 16666u);
}

// The grab thread's steps and the caller's setters on one pipeline at once:
// every value stays in its range and every report is one the step made.
TEST(ExposureThreads, StepsAndSettersShareTheSettingsLock) {
  PipelineCreateArgs a;
  a.outputWidth = a.frameWidth = a.sensorWidth = 40;
  a.outputHeight = a.frameHeight = a.sensorHeight = 30;
  a.gainRange = &kGain;
  a.exposureRange = &kExpo;
  ImagePipeline* p = ImagePipeline::Create(PipelineDepth::Bits8, a);
  ASSERT_NE(p, nullptr);
  std::atomic<int> badGain{0};
  struct Ctx {
    std::atomic<int>* bad;
  } ctx{&badGain};
  ImagePipeline::SetAutoExposure(
      p, 1,
      [](uint16_t g, void* c) {
        if (g < kGain.min || g > kGain.max) ++*static_cast<Ctx*>(c)->bad;
      },
      &ctx);
  std::atomic<bool> stop{false};
  std::thread grab([&] {
    std::vector<uint8_t> dark(40 * 30, 20), bright(40 * 30, 250);
    for (int i = 0; i < 20000 && !stop; ++i)
      ImagePipeline::AutoExposureStep(p, (i / 7) % 2 ? bright.data() : dark.data(), nullptr);
  });
  for (uint32_t i = 0; i < 2000; ++i) {
    ImagePipeline::SetExpoTime(p, 100 + i * 37);
    ImagePipeline::SetExpoAGain(p, 100 + i % 300);
    (void)ImagePipeline::RoundExpoTime(p);
  }
  stop = true;
  grab.join();
  EXPECT_EQ(badGain.load(), 0);
  EXPECT_GE(p->settings.exposureTime, kExpo.min);
  EXPECT_LE(p->settings.exposureTime, kExpo.max);
  ImagePipeline::Destroy(p);
}

}  // namespace
