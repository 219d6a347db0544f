/*
 * Exercises ImagePipeline from creation to destruction against an in-memory settings store, so
 * nothing outside the process is read or changed. The fixture tests cover stored settings,
 * clamping and single frames; they create pipelines through Make, or call Create directly where
 * the test itself destroys the pipeline. The thread tests run ProcessFrame on a second thread and
 * hold it inside a user demosaic callback, which gives the main thread a known moment to call
 * setters or Destroy. The last group swaps in a store whose writes block, to tell a value that is
 * merely queued from one that made its caller wait. The store opener is process-wide state, so
 * whoever replaces it puts the old one back after the last pipeline is destroyed.
 */
#include "sdk/pipeline/image_pipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <future>
#include <limits>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "sdk/pipeline/colour_temperature.h"
#include "sdk/pipeline/demosaic.h"
#include "sdk/pipeline/pipeline_store.h"

namespace {

// ---- an in-memory settings store ----
std::mutex g_regMutex;
// Path, then value name, then dword. The data lives here and not in the store objects, so a second
// pipeline opened on the same path finds what the first one saved.
std::map<std::string, std::map<std::string, uint32_t>> g_reg;

// Carries only its path; the values are in g_reg, and two stores on one path see the same data.
// Each access takes g_regMutex because the pipeline also writes from a thread of its own while the
// test reads.
class MemStore : public PipelineStore {
 public:
  explicit MemStore(std::string path) : path_(std::move(path)) {}
  // A name that was never written gives nullopt, not 0, so the pipeline can tell a missing value
  // from a stored zero and fall back to its default.
  std::optional<uint32_t> GetDword(const std::string& name) const override {
    std::lock_guard<std::mutex> l(g_regMutex);
    auto& key = g_reg[path_];
    auto it = key.find(name);
    if (it == key.end()) return std::nullopt;
    return it->second;
  }
  void SetDword(const std::string& name, uint32_t value) override {
    std::lock_guard<std::mutex> l(g_regMutex);
    g_reg[path_][name] = value;
  }

 private:
  std::string path_;
};

// Mirrors a registry open: with create false a missing path gives nullptr, with create true the
// path comes into being even if no value is ever written to it.
std::unique_ptr<PipelineStore> OpenMem(const std::string& path, bool create) {
  {
    std::lock_guard<std::mutex> l(g_regMutex);
    if (!create && !g_reg.count(path)) return nullptr;
    // Indexing alone inserts an empty map for a new path and leaves an existing one as it is.
    g_reg[path];
  }
  return std::make_unique<MemStore>(path);
}

// The tests below rely on these numbers: a gain of 0 is raised to 100, an exposure of 0 to 244,
// and an unset exposure starts at 94000. Args passes their addresses, so they are kept at
// namespace scope, where they outlive every argument block.
const GainRange kGain{100, 5000, 100};
const ExposureRange kExpo{244, 2000000, 94000};

// Gives each test an empty store and destroys the pipelines collected in made_. A test that calls
// Destroy itself must not create through Make, or TearDown would destroy the same pipeline a
// second time.
class PipelineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = SetPipelineStoreOpener(&OpenMem);
    std::lock_guard<std::mutex> l(g_regMutex);
    g_reg.clear();
  }
  void TearDown() override {
    // Pipelines go before the opener is restored, because Destroy saves settings and those writes
    // belong in the in-memory store.
    for (ImagePipeline* p : made_) ImagePipeline::Destroy(p);
    SetPipelineStoreOpener(old_);
  }
  // Uses one size for output, frame and sensor and leaves registryPath unset, so a test has to
  // name a path before anything is stored.
  PipelineCreateArgs Args(int w, int h) {
    PipelineCreateArgs a;
    a.outputWidth = a.frameWidth = a.sensorWidth = w;
    a.outputHeight = a.frameHeight = a.sensorHeight = h;
    a.gainRange = &kGain;
    a.exposureRange = &kExpo;
    return a;
  }
  ImagePipeline* Make(PipelineDepth d, const PipelineCreateArgs& a) {
    ImagePipeline* p = ImagePipeline::Create(d, a);
    if (p) made_.push_back(p);
    return p;
  }
  void Forget(ImagePipeline* p) { made_.erase(std::remove(made_.begin(), made_.end(), p), made_.end()); }
  // Throws std::out_of_range when the name is absent, which fails the test instead of passing off
  // a 0 as a stored value. It takes g_regMutex, which is not recursive, so the caller must not
  // hold it.
  static uint32_t Reg(const std::string& path, const std::string& name) {
    std::lock_guard<std::mutex> l(g_regMutex);
    return g_reg[path].at(name);
  }
  // Looks the path up with find, so unlike Reg it does not create the path it asks about.
  static bool HasReg(const std::string& path, const std::string& name) {
    std::lock_guard<std::mutex> l(g_regMutex);
    auto it = g_reg.find(path);
    return it != g_reg.end() && it->second.count(name);
  }
  std::vector<ImagePipeline*> made_;
  PipelineStoreOpener old_ = nullptr;
};

// Both the output size and the frame size are checked: a zero width, a negative height, and a zero
// frame width beside a valid output each give nullptr.
TEST_F(PipelineTest, CreateRefusesEmptySizes) {
  EXPECT_EQ(ImagePipeline::Create(PipelineDepth::Bits8, Args(0, 10)), nullptr);
  EXPECT_EQ(ImagePipeline::Create(PipelineDepth::Bits8, Args(10, -1)), nullptr);
  PipelineCreateArgs a = Args(10, 10);
  a.frameWidth = 0;
  EXPECT_EQ(ImagePipeline::Create(PipelineDepth::Bits16, a), nullptr);
}

TEST_F(PipelineTest, DefaultsFromAnEmptyKey) {
  // Auto exposure is the one default here that depends on the mode: on with temperature and tint,
  // off with RGB gains. All the others must be equal in both rounds.
  for (uint8_t tempTint : {0, 1}) {
    PipelineCreateArgs a = Args(100, 50);
    a.registryPath = "Software\\Quindar\\capi\\Empty";
    a.tempTintMode = tempTint;
    ImagePipeline* p = Make(PipelineDepth::Bits8, a);
    ASSERT_NE(p, nullptr);
    PipelineSettings s;
    ImagePipeline::GetSettings(p, &s);
    EXPECT_EQ(s.aeEnable, tempTint ? 1 : 0);
    EXPECT_EQ(s.aeTarget, 120);
    // Only the low six bits are set, since Start has not run; BandSplitOfTheRows sees bits 0xC0
    // added once there are workers.
    EXPECT_EQ(s.stageMask, 0x3F);
    EXPECT_EQ(s.exposureTime, 94000u);
    EXPECT_EQ(s.gain, 100);
    EXPECT_EQ(s.flickerMode, 2);
    // Rectangles are kept as ten-millionths of the output size, so this is the middle 40 % to 60
    // %: columns 40 to 60 and rows 20 to 30 of a 100 x 50 output.
    const int32_t centre[4] = {4000000, 4000000, 6000000, 6000000};
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(s.aeRect[i], centre[i]);
      EXPECT_EQ(s.awbRect[i], centre[i]);
    }
  }
}

TEST_F(PipelineTest, RegistryGainsAreClampedOnRestore) {
  const std::string path = "Software\\Quindar\\capi\\Gains";
  {
    std::lock_guard<std::mutex> l(g_regMutex);
    // Stored gains are signed offsets from 128. 500 would give 628 and is held to 255; -500 would
    // give -372 and is held to 1, so a gain never becomes zero. Green is not stored and takes
    // offset 0, which is 128.
    g_reg[path]["WBGainR"] = 500;
    g_reg[path]["WBGainB"] = static_cast<uint32_t>(-500);
  }
  PipelineCreateArgs a = Args(16, 16);
  a.registryPath = path.c_str();
  ImagePipeline* p = Make(PipelineDepth::Bits8, a);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->wbGain[0], 255);
  EXPECT_EQ(p->wbGain[1], 128);
  EXPECT_EQ(p->wbGain[2], 1);
}

TEST_F(PipelineTest, WhiteBalanceGainIsWrittenAtOnce) {
  const std::string path = "Software\\Quindar\\capi\\Wb";
  PipelineCreateArgs a = Args(16, 16);
  a.registryPath = path.c_str();
  ImagePipeline* p = Make(PipelineDepth::Bits8, a);
  // The limit applies to the offset before it is stored: -200 becomes -127 and gain 1, 300 becomes
  // 127 and gain 255. The stored value and the gain in use therefore always describe the same
  // setting.
  const int32_t g[3] = {-200, 0, 300};
  ASSERT_EQ(ImagePipeline::SetWhiteBalanceGain(p, g), 1);
  // "At once": the gains reach the store while the pipeline lives, so a
  // program that ends without closing the camera keeps them; they travel
  // on the store's own thread, not before the call returns.
  if (p->lookStore) p->lookStore->Flush();
  // The store knows only unsigned dwords, so -127 is held as 4294967169 and has to be cast back
  // before comparing.
  EXPECT_EQ(static_cast<int32_t>(Reg(path, "WBGainR")), -127);
  EXPECT_EQ(static_cast<int32_t>(Reg(path, "WBGainG")), 0);
  EXPECT_EQ(static_cast<int32_t>(Reg(path, "WBGainB")), 127);
  EXPECT_EQ(p->wbGain[0], 1);
  EXPECT_EQ(p->wbGain[1], 128);
  EXPECT_EQ(p->wbGain[2], 255);
}

TEST_F(PipelineTest, DestroySavesTheRegistryValues) {
  const std::string path = "Software\\Quindar\\capi\\Save";
  PipelineCreateArgs a = Args(100, 100);
  a.registryPath = path.c_str();
  // With exposure kept per resolution, the index becomes part of the value name: index 2 is saved
  // as ExposureTime2. The second pipeline has to use the same arguments to find it again.
  a.perResolutionExposure = 1;
  a.resolutionIndex = 2;
  // Created without Make because the test destroys it by hand; the save happens in that Destroy.
  ImagePipeline* p = ImagePipeline::Create(PipelineDepth::Bits8, a);
  ImagePipeline::SetExpoTime(p, 5000);
  ImagePipeline::SetContrastGamma(p, -30, 120);
  RECT r{10, 20, 30, 40};
  ImagePipeline::SetAERect(p, &r);
  ImagePipeline::Destroy(p);
  EXPECT_EQ(Reg(path, "ExposureTime2"), 5000u);
  EXPECT_EQ(static_cast<int32_t>(Reg(path, "Contrast")), -30);
  EXPECT_EQ(Reg(path, "Gamma"), 120u);
  // Left 10 of 100 columns is stored as 1000000 and bottom 40 of 100 rows as 4000000. A rectangle
  // saved at one output size thus keeps its relative place at another.
  EXPECT_EQ(Reg(path, "AERectLeft"), 1000000u);
  EXPECT_EQ(Reg(path, "AERectBottom"), 4000000u);
  EXPECT_FALSE(HasReg(path, "HZ50"));  // no anti-flicker
  // And it comes back.
  ImagePipeline* q = Make(PipelineDepth::Bits8, a);
  // Reading the values back through a new pipeline also proves the signed contrast survives the
  // unsigned store, and that the rectangle returns to the pixels it was set with.
  EXPECT_EQ(q->settings.exposureTime, 5000u);
  EXPECT_EQ(q->settings.contrast, -30);
  RECT back;
  ImagePipeline::GetAERect(q, &back);
  EXPECT_EQ(back.left, 10);
  EXPECT_EQ(back.bottom, 40);
}

TEST_F(PipelineTest, NoPathReadsDefaultsAndWritesNothing) {
  ImagePipeline* p = ImagePipeline::Create(PipelineDepth::Bits8, Args(16, 16));
  const int32_t g[3] = {5, 5, 5};
  ImagePipeline::SetWhiteBalanceGain(p, g);
  ImagePipeline::Destroy(p);
  // The lock is taken only after Destroy, since any store write would need the same mutex. The map
  // is examined directly because Reg would insert the path it looks up.
  std::lock_guard<std::mutex> l(g_regMutex);
  EXPECT_TRUE(g_reg.empty());
}

TEST_F(PipelineTest, SettingsCarryRgbGainsToAnotherPipeline) {
  ImagePipeline* a = Make(PipelineDepth::Bits8, Args(32, 32));
  const int32_t g[3] = {-10, 20, 30};
  ImagePipeline::SetWhiteBalanceGain(a, g);
  PipelineSettings s;
  ImagePipeline::GetSettings(a, &s);
  // In RGB-gain mode the block reuses its two white-balance fields: red in the low 16 bits of
  // wbTemp, green in the high 16 bits, blue in wbTint. Offsets -10, 20 and 30 give 118, 148 and
  // 158.
  EXPECT_EQ(s.wbTemp, 118 | (148 << 16));
  EXPECT_EQ(s.wbTint, 158);
  ImagePipeline* b = Make(PipelineDepth::Bits16, Args(32, 32));
  ImagePipeline::ApplySettings(b, &s);
  EXPECT_EQ(b->wbGain[0], 118);
  EXPECT_EQ(b->wbGain[1], 148);
  EXPECT_EQ(b->wbGain[2], 158);
  // Zero clears both packed halves, so red and green are each unpacked as 0 and raised to 1, the
  // smallest gain allowed.
  s.wbTemp = 0;
  ImagePipeline::ApplySettings(b, &s);
  EXPECT_EQ(b->wbGain[0], 1);
  EXPECT_EQ(b->wbGain[1], 1);
}

TEST_F(PipelineTest, ApplyClampsOutsideValues) {
  ImagePipeline* p = Make(PipelineDepth::Bits8, Args(32, 32));
  PipelineSettings s;
  ImagePipeline::GetSettings(p, &s);
  // NaN needs its own handling, because every ordered comparison with it is false and a plain
  // minimum and maximum test would let it through.
  s.vignetteAmount = std::numeric_limits<double>::quiet_NaN();
  s.vignetteMidPoint = std::numeric_limits<double>::infinity();
  s.gain = 0;
  s.exposureTime = 0;
  // Crossed levels are not swapped: 200 over 100 is dropped as a pair and the channel returns to
  // the full range 0 to 255.
  s.levelLow[1] = 200;
  s.levelHigh[1] = 100;
  s.hue = 999;
  s.gamma = 0;
  s.aeTarget = 2;
  // An unknown flicker mode ends as 2, the same value an empty store gives, while hue, gamma and
  // the exposure target stop at the nearest limit.
  s.flickerMode = 9;
  ImagePipeline::ApplySettings(p, &s);
  const PipelineSettings& t = p->settings;
  EXPECT_EQ(t.vignetteAmount, 0.0);
  EXPECT_EQ(t.vignetteMidPoint, 0.25);
  EXPECT_EQ(t.gain, 100);
  EXPECT_EQ(t.exposureTime, 244u);
  EXPECT_EQ(t.levelLow[1], 0);
  EXPECT_EQ(t.levelHigh[1], 255);
  EXPECT_EQ(t.hue, 180);
  EXPECT_EQ(t.gamma, 20);
  EXPECT_EQ(t.aeTarget, 16);
  EXPECT_EQ(t.flickerMode, 2);
}

TEST_F(PipelineTest, MonochromePipelineKeepsNeutralColour) {
  PipelineCreateArgs a = Args(16, 16);
  a.colour = 0;
  ImagePipeline* p = Make(PipelineDepth::Bits8, a);
  // A copy is edited, so the pipeline's own settings can change only through ApplySettings. A
  // monochrome pipeline has to keep the neutral values, hue 0, saturation 128, brightness 0 and
  // chrome 1, whatever the block asks for.
  PipelineSettings s = p->settings;
  s.hue = 50;
  s.saturation = 10;
  s.brightness = 20;
  s.chrome = 0;
  ImagePipeline::ApplySettings(p, &s);
  EXPECT_EQ(p->settings.hue, 0);
  EXPECT_EQ(p->settings.saturation, 128);
  EXPECT_EQ(p->settings.brightness, 0);
  EXPECT_EQ(p->settings.chrome, 1);
}

TEST_F(PipelineTest, AeRectMustLieInsideTheOutput) {
  ImagePipeline* p = Make(PipelineDepth::Bits8, Args(64, 48));
  // Right and bottom must be at most the last column and row: 64 is refused on a 64-pixel width
  // while 63 passes. Equal left and right edges are refused as empty.
  RECT edge{0, 0, 64, 10};
  RECT empty{5, 0, 5, 10};
  RECT ok{0, 0, 63, 47};
  EXPECT_EQ(ImagePipeline::SetAERect(p, &edge), 0);
  EXPECT_EQ(ImagePipeline::SetAERect(p, &empty), 0);
  EXPECT_EQ(ImagePipeline::SetAERect(p, &ok), 1);
  RECT back;
  ImagePipeline::GetAERect(p, &back);
  // 63 of 64 is 9843750 ten-millionths exactly, so the trip through the scaled form loses nothing
  // here.
  EXPECT_EQ(back.right, 63);
}

// ---- frames ----

std::vector<uint8_t> Random8(size_t n, unsigned seed) {
  // A fixed seed gives the same bytes on every run, as the standard defines the output sequence of
  // mt19937, so a failure can be repeated.
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& x : v) x = uint8_t(rng());
  return v;
}

TEST_F(PipelineTest, FrameIsTheDemosaicOfTheRawFrame) {
  const int w = 22, h = 14;
  PipelineCreateArgs a = Args(w, h);
  ImagePipeline* p = Make(PipelineDepth::Bits8, a);
  p->bayerPhase = kPhaseBGGR;
  for (int method : {0, 1, 2, 4, -1}) {
    p->videoDemosaic = method;
    auto raw = Random8(size_t(w) * h, 3);
    // A row of 22 pixels is 66 bytes padded to 68. Both buffers start at zero, so the two padding
    // bytes agree and the vectors can be compared whole.
    std::vector<uint8_t> expect(size_t(DibStride(w, 24)) * h, 0), out(expect.size(), 0);
    // The expected picture is made first and from a copy, so it does not depend on anything
    // ProcessFrame may do to the raw buffer.
    auto copy = raw;
    const int k = (method == 1 || method == 2) ? method : 0;  // 4 and -1 are bilinear
    if (k == 1) DemosaicVng(kPhaseBGGR, w, h, copy.data(), expect.data(), 8, 3);
    else if (k == 2) DemosaicPpg(kPhaseBGGR, w, h, copy.data(), expect.data(), 8, 3);
    else DemosaicBilinear(kPhaseBGGR, w, h, copy.data(), expect.data(), 8, 3);
    ImagePipeline::ProcessFrame(p, raw.data(), out.data(), nullptr);
    EXPECT_EQ(out, expect) << method;
  }
}

// Keeps the arguments of the latest demosaic call; the test reads them after each frame.
struct DemosaicSpy {
  uint32_t fourcc = 0;
  int32_t w = 0, h = 0;
  uint8_t bits = 0;
  int calls = 0;
};
// Writes no pixels, as the test looks only at what the callback was told, not at the picture.
int32_t SpyDemosaic(uint32_t fourcc, int32_t w, int32_t h, const void*, void*, uint8_t bits, void* ctx) {
  auto* s = static_cast<DemosaicSpy*>(ctx);
  s->fourcc = fourcc;
  s->w = w;
  s->h = h;
  s->bits = bits;
  ++s->calls;
  return 0;
}

TEST_F(PipelineTest, UserDemosaicGetsThePhaseOfTheRegion) {
  ImagePipeline* p = Make(PipelineDepth::Bits16, [&] {
    auto a = Args(16, 12);
    a.sensorBits = 12;
    a.outputFormat = kOutputRgb48;
    return a;
  }());
  DemosaicSpy spy;
  p->demosaicCallback = &SpyDemosaic;
  p->demosaicContext = &spy;
  std::vector<uint16_t> raw(16 * 12, 7);
  std::vector<uint8_t> out(size_t(DibStride(16, 48)) * 12);
  // Phase 5 must come out as phase 3, GRBG: phases past the end are limited, whereas masking to
  // two bits would give 1, RGGB. The region rows check that an odd left or top edge moves the
  // pattern and that the callback gets the region's own size, such as 10 - 2 = 8 columns.
  struct Case { int phase; RegionRect roi; bool useRoi; uint32_t fourcc; int w, h; } cases[] = {
      {0, {}, false, kFourccGBRG, 16, 12},
      {3, {}, false, kFourccGRBG, 16, 12},
      {5, {}, false, kFourccGRBG, 16, 12},
      {1, {2, 4, 10, 8}, true, kFourccRGGB, 8, 4},   // even offsets keep the phase
      {1, {1, 4, 9, 8}, true, kFourccGBRG, 8, 4},    // odd column: RGGB -> GBRG... phase 0
      {1, {2, 3, 10, 7}, true, kFourccGRBG, 8, 4},   // odd row: RGGB -> phase 3
  };
  for (const auto& c : cases) {
    p->bayerPhase = c.phase;
    ImagePipeline::ProcessFrame(p, raw.data(), out.data(), c.useRoi ? &c.roi : nullptr);
    EXPECT_EQ(spy.fourcc, c.fourcc) << c.phase;
    EXPECT_EQ(spy.w, c.w);
    EXPECT_EQ(spy.h, c.h);
    EXPECT_EQ(spy.bits, 12);
  }
}

TEST_F(PipelineTest, SixteenBitSamplesAreHeldToTheSensorDepth) {
  const int w = 8, h = 8;
  auto a = Args(w, h);
  a.sensorBits = 12;
  a.outputFormat = kOutputRgb48;
  ImagePipeline* p = Make(PipelineDepth::Bits16, a);
  // All the samples end at 4095: 0xFFFF and 5000 are lowered to it and 4095 itself passes. The
  // mosaic is then flat, so each output sample has one known value.
  std::vector<uint16_t> raw(w * h, 0xFFFF);
  raw[3] = 5000;
  raw[20] = 4095;
  // DibStride counts bytes, so it is halved to index 16-bit samples: 48 bytes, or 24 samples, per
  // row.
  std::vector<uint16_t> out(DibStride(w, 48) / 2 * h, 0);
  ImagePipeline::ProcessFrame(p, raw.data(), out.data(), nullptr);
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c)
      for (int ch = 0; ch < 3; ++ch) ASSERT_EQ(out[r * (DibStride(w, 48) / 2) + 3 * c + ch], 4095);
  // The same frame delivered as RGB24 is white, not wrapped.
  a.outputFormat = kOutputRgb24;
  // The output format is fixed by the creation arguments, hence a second pipeline; it also gets a
  // fresh raw buffer. 4095 shifted right by 4 is 255.
  ImagePipeline* q = Make(PipelineDepth::Bits16, a);
  std::vector<uint16_t> raw2(w * h, 0xFFFF);
  std::vector<uint8_t> out8(DibStride(w, 24) * h, 0);
  ImagePipeline::ProcessFrame(q, raw2.data(), out8.data(), nullptr);
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < 3 * w; ++c) ASSERT_EQ(out8[r * DibStride(w, 24) + c], 255);
}

TEST_F(PipelineTest, SixteenBitReductionShiftsToEightBits) {
  const int w = 6, h = 6;
  auto a = Args(w, h);
  a.sensorBits = 12;
  ImagePipeline* p = Make(PipelineDepth::Bits16, a);
  // 0x0ABC shifted right by 12 - 8 = 4 bits is 0xAB. The low digit C is chosen to show that the
  // reduction cuts: rounding would give 0xAC.
  std::vector<uint16_t> raw(w * h, 0x0ABC);
  std::vector<uint8_t> out(DibStride(w, 24) * h, 0);
  ImagePipeline::ProcessFrame(p, raw.data(), out.data(), nullptr);
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < 3 * w; ++c) ASSERT_EQ(out[r * DibStride(w, 24) + c], 0xAB);
}

TEST_F(PipelineTest, RgbFortyEightWithUnalignedRowsStaysInTheDib) {
  // 6 pixels of 6 bytes: the DIB row is 36 bytes = 18 samples, while a row
  // padded to 4 samples would be 20. Nothing past the DIB may be written.
  const int w = 6, h = 5;
  auto a = Args(w, h);
  a.sensorBits = 10;
  a.outputFormat = kOutputRgb48;
  ImagePipeline* p = Make(PipelineDepth::Bits16, a);
  std::vector<uint16_t> raw(w * h, 300);
  // Counted in samples: 36 bytes times 5 rows, halved, is 90. The eight samples after them carry a
  // marker that must survive; rows of 20 samples would run into it.
  const size_t dib = size_t(DibStride(w, 48)) * h / 2;
  std::vector<uint16_t> out(dib + 8, 0xBEEF);
  ImagePipeline::ProcessFrame(p, raw.data(), out.data(), nullptr);
  for (size_t i = 0; i < dib; ++i) ASSERT_EQ(out[i], 300) << i;
  for (size_t i = dib; i < out.size(); ++i) ASSERT_EQ(out[i], 0xBEEF);
}

TEST_F(PipelineTest, NegativeGreyLeavesPaddingAlone) {
  const int w = 6, h = 4;  // grey rows of 6 bytes padded to 8
  auto a = Args(w, h);
  a.outputFormat = kOutputGrey8;
  ImagePipeline* p = Make(PipelineDepth::Bits8, a);
  // The inversion has to go row by row over the 6 picture bytes. Run over the whole buffer, it
  // would turn the padding from 0x11 into 0xEE.
  p->settings.optionBits |= kOptionNegative;
  std::vector<uint8_t> raw(w * h, 100);
  std::vector<uint8_t> out(DibStride(w, 8) * h + 4, 0x11);
  ImagePipeline::ProcessFrame(p, raw.data(), out.data(), nullptr);
  for (int r = 0; r < h; ++r) {
    for (int c = 0; c < w; ++c) ASSERT_EQ(out[r * 8 + c], 255 - 100);
    ASSERT_EQ(out[r * 8 + 6], 0x11);
    ASSERT_EQ(out[r * 8 + 7], 0x11);
  }
  for (size_t i = DibStride(w, 8) * h; i < out.size(); ++i) ASSERT_EQ(out[i], 0x11);
}

struct HistSpy {
  int calls = 0;
};
// Only the number of calls matters, so the four curves are ignored.
void SpyHistogram(const float*, const float*, const float*, const float*, void* ctx) {
  ++static_cast<HistSpy*>(ctx)->calls;
}

TEST_F(PipelineTest, OneShotHistogramIsConsumed) {
  ImagePipeline* p = Make(PipelineDepth::Bits8, Args(8, 8));
  HistSpy spy;
  p->histogramCallback = &SpyHistogram;
  p->histogramContext = &spy;
  std::vector<uint8_t> raw(64, 9), out(DibStride(8, 24) * 8);
  // Bit 0 asks for one histogram and is cleared by the frame that delivers it; bit 1 asks for one
  // with every frame and stays. Mode 1 gives a single call over two frames. Mode 3 gives one call
  // per frame, not two for the first, and ends as 2.
  p->histogramMode = 1;
  ImagePipeline::ProcessFrame(p, raw.data(), out.data(), nullptr);
  ImagePipeline::ProcessFrame(p, raw.data(), out.data(), nullptr);
  EXPECT_EQ(spy.calls, 1);
  EXPECT_EQ(p->histogramMode.load(), 0u);
  p->histogramMode = 3;
  ImagePipeline::ProcessFrame(p, raw.data(), out.data(), nullptr);
  ImagePipeline::ProcessFrame(p, raw.data(), out.data(), nullptr);
  EXPECT_EQ(spy.calls, 3);
  EXPECT_EQ(p->histogramMode.load(), 2u);
}

TEST_F(PipelineTest, RepairDefectPixelsFollowsTheRawKind) {
  auto a = Args(8, 8);
  a.rawKind = kRawYuv422;
  ImagePipeline* p = Make(PipelineDepth::Bits8, a);
  std::vector<uint8_t> yuv(2 * 64, 0);
  for (int i = 0; i < 64; ++i) yuv[2 * i] = 40;
  // YUV 4:2:2 has two bytes per pixel, so pixel (3,3) starts at byte 54. Treated as plain 8-bit
  // raw, the same record would address byte 27 and leave the 250 standing.
  yuv[2 * (3 * 8 + 3)] = 250;
  DefectPixel d{3, 3, 1};
  EXPECT_EQ(ImagePipeline::RepairDefectPixels(p, 1, &d, 8, 8, yuv.data(), nullptr), 1);
  EXPECT_EQ(yuv[2 * (3 * 8 + 3)], 40);
  EXPECT_EQ(ImagePipeline::RepairDefectPixels(nullptr, 1, &d, 8, 8, yuv.data(), nullptr), 0);
}

// ---- worker bands ----

TEST(PipelineThreads, BandsGiveTheSameBytesWithZeroOneAndThreeWorkers) {
  for (PipelineDepth depth : {PipelineDepth::Bits8, PipelineDepth::Bits16}) {
    // 57 rows do not divide evenly between two or four bands, and rows of 38 pixels need padding
    // (114 to 116 bytes), so errors at band edges or in the stride would show up in the compared
    // bytes.
    const int w = 38, h = 57;
    PipelineCreateArgs a;
    a.outputWidth = a.frameWidth = a.sensorWidth = w;
    a.outputHeight = a.frameHeight = a.sensorHeight = h;
    a.sensorBits = 10;
    std::vector<uint8_t> reference;
    // 2, 4 and 8 processors give 0, 1 and 3 workers. The first round fills the reference and the
    // others must match it byte for byte.
    for (int processors : {2, 4, 8}) {
      ImagePipeline* p = ImagePipeline::Create(depth, a);
      ASSERT_NE(p, nullptr);
      p->bayerPhase = kPhaseGRBG;
      p->videoDemosaic = kDemosaicPpg;
      p->histogramMode = 2;
      ImagePipeline::Start(p, nullptr, processors);
      EXPECT_EQ(p->workerCount, processors >= 8 ? 3u : processors >= 4 ? 1u : 0u);
      std::vector<uint8_t> out(DibStride(w, 24) * h);
      // Seeded anew for each processor count, so every round sees the same twenty frames.
      std::mt19937 rng(11);
      std::vector<uint8_t> all;
      for (int frame = 0; frame < 20; ++frame) {
        if (depth == PipelineDepth::Bits8) {
          std::vector<uint8_t> raw(w * h);
          for (auto& v : raw) v = uint8_t(rng());
          ImagePipeline::ProcessFrame(p, raw.data(), out.data(), nullptr);
        } else {
          std::vector<uint16_t> raw(w * h);
          // The mask keeps the samples within the 10-bit sensor depth given above.
          for (auto& v : raw) v = uint16_t(rng() & 0x3FF);
          ImagePipeline::ProcessFrame(p, raw.data(), out.data(), nullptr);
        }
        all.insert(all.end(), out.begin(), out.end());
      }
      if (reference.empty()) reference = all;
      else EXPECT_EQ(all, reference) << processors;
      ImagePipeline::Destroy(p);
    }
  }
}

TEST(PipelineThreads, BandSplitOfTheRows) {
  // Each worker gets rows / (workers + 1), rounded down. With 1081 rows three workers take 270
  // each, and the 271 left over belong to no worker band.
  struct Case { int processors, rows; uint32_t workers; int bandRows; } cases[] = {
      {6, 1080, 1, 540}, {8, 1080, 3, 270}, {8, 1081, 3, 270}};
  for (const auto& c : cases) {
    PipelineCreateArgs a;
    a.outputWidth = a.frameWidth = a.sensorWidth = 8;
    a.outputHeight = a.frameHeight = a.sensorHeight = c.rows;
    ImagePipeline* p = ImagePipeline::Create(PipelineDepth::Bits8, a);
    ImagePipeline::Start(p, nullptr, c.processors);
    ASSERT_EQ(p->workerCount, c.workers);
    EXPECT_EQ(p->settings.stageMask & 0xC0, 0xC0);
    std::vector<uint8_t> raw(8 * c.rows, 1), out(DibStride(8, 24) * c.rows);
    ImagePipeline::ProcessFrame(p, raw.data(), out.data(), nullptr);
    for (uint32_t i = 0; i < c.workers; ++i) {
      EXPECT_EQ(p->bandRows[i], c.bandRows);
      // Bands are pointers into the caller's output buffer, placed by whole padded rows: with 24
      // bytes per row, band 2 of 270 rows starts at byte 12960.
      EXPECT_EQ(p->bandStart[i], out.data() + size_t(i) * c.bandRows * DibStride(8, 24));
    }
    ImagePipeline::Destroy(p);
  }
}

TEST(PipelineThreads, NoWorkersForMonochromeOrCameraIsp) {
  // 16 processors would be enough for workers, so each round shows that one argument alone rules
  // them out. Without workers, the two stage bits 0xC0 have to stay clear as well.
  for (int variant = 0; variant < 3; ++variant) {
    PipelineCreateArgs a;
    a.outputWidth = a.frameWidth = 16;
    a.outputHeight = a.frameHeight = 16;
    if (variant == 0) a.colour = 0;
    if (variant == 1) a.cameraIsp = 1;
    if (variant == 2) a.workersAllowed = 0;
    ImagePipeline* p = ImagePipeline::Create(PipelineDepth::Bits8, a);
    ImagePipeline::Start(p, nullptr, 16);
    EXPECT_EQ(p->workerCount, 0u);
    EXPECT_EQ(p->settings.stageMask & 0xC0, 0);
    ImagePipeline::Destroy(p);
  }
}

// Written by the delivery thread and read by the test thread without a lock, hence atomics.
struct Blocker {
  std::atomic<bool> entered{false};
  std::atomic<bool> finished{false};
};
int32_t SlowDemosaic(uint32_t, int32_t, int32_t, const void*, void*, uint8_t, void* ctx) {
  auto* b = static_cast<Blocker*>(ctx);
  b->entered = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Set only after the sleep. Finding it true as soon as Destroy returns proves that Destroy
  // waited for the callback to end.
  b->finished = true;
  return 0;
}

TEST(PipelineThreads, DestroyWaitsForAFrameInProgress) {
  PipelineCreateArgs a;
  a.outputWidth = a.frameWidth = 16;
  a.outputHeight = a.frameHeight = 16;
  ImagePipeline* p = ImagePipeline::Create(PipelineDepth::Bits8, a);
  ImagePipeline::Start(p, nullptr, 8);
  Blocker b;
  p->demosaicCallback = &SlowDemosaic;
  p->demosaicContext = &b;
  std::vector<uint8_t> raw(256, 1), out(DibStride(16, 24) * 16);
  std::thread delivery([&] { ImagePipeline::ProcessFrame(p, raw.data(), out.data(), nullptr); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Destroy must not be called before the frame is inside the callback, or there would be nothing
  // to wait for; the deadline ends the wait if the frame never gets there.
  while (!b.entered && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(b.entered);
  ImagePipeline::Destroy(p);
  EXPECT_TRUE(b.finished);
  // The thread refers to locals of this test by reference, so it has to be joined before they go
  // out of scope.
  delivery.join();
}

// A frame that stays in its demosaic step, holding the frame lock, until
// the test lets it go (or 20 s pass, so a fault cannot hang the suite).
struct FrameGate {
  std::atomic<bool> entered{false};
  std::atomic<bool> open{false};
};
int32_t HeldDemosaic(uint32_t, int32_t, int32_t, const void*, void*, uint8_t, void* ctx) {
  auto* g = static_cast<FrameGate*>(ctx);
  g->entered = true;
  // Longer than the 10 s the tests allow a setter, so a setter stuck behind the frame is reported
  // before the gate gives way by itself.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!g->open && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return 0;
}

// The side bar's colour sliders move while the camera streams: a setter
// must not wait out the frame in progress (the slider would stall for a
// whole frame), its value must read back at once, and the next frame must
// run with exactly the tables a setter between frames would have built.
TEST(PipelineThreads, LookSettersDoNotWaitForAFrameInProgress) {
  // The same action runs on the streaming pipeline and on the reference; expect lists the values
  // after clamping.
  struct Case {
    const char* name;
    std::function<void(ImagePipeline*)> set;
    std::vector<std::pair<ImagePipeline::LookField, int32_t>> expect;
  };
  const Case cases[] = {
      {"temperature and tint", [](ImagePipeline* p) { ImagePipeline::SetTempTint(p, 3200, 1700); },
       {{ImagePipeline::kLookTemp, 3200}, {ImagePipeline::kLookTint, 1700}}},
      {"hue, saturation, brightness",
       [](ImagePipeline* p) {
         const int32_t hsb[3] = {-75, 300, 40};  // saturation clamped to 255
         ImagePipeline::SetHueSaturationBrightness(p, hsb);
       },
       {{ImagePipeline::kLookHue, -75}, {ImagePipeline::kLookSaturation, 255}, {ImagePipeline::kLookBrightness, 40}}},
      {"contrast and gamma", [](ImagePipeline* p) { ImagePipeline::SetContrastGamma(p, 35, 160); },
       {{ImagePipeline::kLookContrast, 35}, {ImagePipeline::kLookGamma, 160}}},
      {"one value after another",
       [](ImagePipeline* p) {
         int32_t v[ImagePipeline::kLookFields] = {};
         v[ImagePipeline::kLookHue] = 90;
         // The mask chooses which entries of v count, so the hue still in the array is not sent
         // again with the gamma. Waiting values merge per field: the second hue replaces the
         // first, and the gamma between them is kept.
         ImagePipeline::SetLook(p, 1u << ImagePipeline::kLookHue, v);
         v[ImagePipeline::kLookGamma] = 10;  // clamped to 20
         ImagePipeline::SetLook(p, 1u << ImagePipeline::kLookGamma, v);
         v[ImagePipeline::kLookHue] = 120;  // the later hue wins
         ImagePipeline::SetLook(p, 1u << ImagePipeline::kLookHue, v);
       },
       {{ImagePipeline::kLookHue, 120}, {ImagePipeline::kLookGamma, 20}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PipelineCreateArgs a;
    a.outputWidth = a.frameWidth = 16;
    a.outputHeight = a.frameHeight = 16;
    a.tempTintMode = 1;
    ImagePipeline* p = ImagePipeline::Create(PipelineDepth::Bits8, a);
    // Receives the same setter call while no frame runs, so its tables are the ones the streaming
    // pipeline must reach later.
    ImagePipeline* reference = ImagePipeline::Create(PipelineDepth::Bits8, a);
    ASSERT_NE(p, nullptr);
    ASSERT_NE(reference, nullptr);
    ImagePipeline::Start(p, nullptr, 8);
    c.set(reference);  // no frame runs: lands at once

    FrameGate gate;
    p->demosaicCallback = &HeldDemosaic;
    p->demosaicContext = &gate;
    std::vector<uint8_t> raw(256, 60), out(DibStride(16, 24) * 16);
    std::thread delivery([&] { ImagePipeline::ProcessFrame(p, raw.data(), out.data(), nullptr); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!gate.entered && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(gate.entered);
    const std::vector<uint8_t> toneBefore = p->tables8.tone;

    // Runs on its own thread so that a setter that blocks turns into a failed wait below and does
    // not hang the test.
    auto setter = std::async(std::launch::async, [&] { c.set(p); });
    const bool returned = setter.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    EXPECT_TRUE(returned) << "the setter waited for the frame";
    if (returned) {
      // The frame still holds the old settings at this point, so LookValue and GetSettings have to
      // answer from the waiting values.
      for (const auto& [field, value] : c.expect) EXPECT_EQ(ImagePipeline::LookValue(p, field), value) << field;
      PipelineSettings block{};
      ImagePipeline::GetSettings(p, &block);
      EXPECT_EQ(block.hue, ImagePipeline::LookValue(p, ImagePipeline::kLookHue));
      EXPECT_EQ(block.wbTemp, ImagePipeline::LookValue(p, ImagePipeline::kLookTemp));
      EXPECT_EQ(block.gamma, ImagePipeline::LookValue(p, ImagePipeline::kLookGamma));
      // The frame in progress keeps the tables it started with.
      EXPECT_EQ(p->tables8.tone, toneBefore);
    }
    // The gate opens before either thread is waited for, because a setter that did block can
    // return only once the frame ends.
    gate.open = true;
    delivery.join();
    setter.wait();

    // The next frame takes the values over before it reads a table.
    p->demosaicCallback = nullptr;
    ImagePipeline::ProcessFrame(p, raw.data(), out.data(), nullptr);
    for (const auto& [field, value] : c.expect) {
      PipelineSettings& s = p->settings;
      // Indexed by LookField, so the order here must follow that enumeration.
      const int32_t now[ImagePipeline::kLookFields] = {s.wbTemp, s.wbTint, s.hue, s.saturation,
                                                      s.brightness, s.contrast, s.gamma};
      EXPECT_EQ(now[field], value) << field;
    }
    // Equal settings alone would not show that the derived data was rebuilt, so the tone table,
    // the nine product tables and the gains are compared too.
    EXPECT_EQ(p->tables8.tone, reference->tables8.tone);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(p->tables8.product[i], reference->tables8.product[i]) << i;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(p->wbGain[i], reference->wbGain[i]) << i;
    ImagePipeline::Destroy(p);
    ImagePipeline::Destroy(reference);
  }
}

// A value left waiting by a frame yields to what came after it: a settings
// block applied between frames, or a one-push white-balance result.
TEST(PipelineThreads, AWaitingLookValueYieldsToALaterSettingsBlockOrMeasurement) {
  for (int later = 0; later < 2; ++later) {
    SCOPED_TRACE(later == 0 ? "settings block" : "one-push result");
    PipelineCreateArgs a;
    a.outputWidth = a.frameWidth = 16;
    a.outputHeight = a.frameHeight = 16;
    a.tempTintMode = 1;
    ImagePipeline* p = ImagePipeline::Create(PipelineDepth::Bits8, a);
    ASSERT_NE(p, nullptr);
    FrameGate gate;
    p->demosaicCallback = &HeldDemosaic;
    p->demosaicContext = &gate;
    std::vector<uint8_t> raw(256, 60), out(DibStride(16, 24) * 16);
    std::thread delivery([&] { ImagePipeline::ProcessFrame(p, raw.data(), out.data(), nullptr); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!gate.entered && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(gate.entered);
    // Leaves temperature 2500, tint 600 and hue 50 waiting behind the held frame, for the later
    // change to compete with.
    auto setter = std::async(std::launch::async, [&] {
      ImagePipeline::SetTempTint(p, 2500, 600);
      const int32_t hsb[3] = {50, 128, 0};
      ImagePipeline::SetHueSaturationBrightness(p, hsb);
    });
    const bool returned = setter.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    gate.open = true;
    delivery.join();
    setter.wait();
    // Checked only after the delivery thread is joined, because leaving the test with a joinable
    // std::thread ends the process.
    ASSERT_TRUE(returned) << "the setter waited for the frame";
    p->demosaicCallback = nullptr;
    if (later == 0) {
      // The block is read, edited and applied as a whole, so its hue of -20 must also beat the
      // waiting 50, not just the white balance.
      PipelineSettings block{};
      ImagePipeline::GetSettings(p, &block);
      block.wbTemp = 9000;
      block.wbTint = 1200;
      block.hue = -20;
      ImagePipeline::ApplySettings(p, &block);
      ImagePipeline::ProcessFrame(p, raw.data(), out.data(), nullptr);
      EXPECT_EQ(p->settings.wbTemp, 9000);
      EXPECT_EQ(p->settings.wbTint, 1200);
      EXPECT_EQ(p->settings.hue, -20);
    } else {
      int32_t expected[3];
      TempTintToIntGains(7000, 1000, expected);
      {
        // The result is handed over under the frame lock, as in a measuring frame. The inner scope
        // releases it before ProcessFrame, which needs the same lock.
        std::lock_guard frame(p->frameLock);
        ImagePipeline::ApplyWhiteBalanceResult(p, expected);
      }
      // Gains are whole numbers, so converting them back need not give exactly 7000. The test
      // therefore notes what the pipeline reports and checks that the next frame keeps it and does
      // not return to the waiting 2500.
      const int32_t temp = ImagePipeline::LookValue(p, ImagePipeline::kLookTemp);
      ImagePipeline::ProcessFrame(p, raw.data(), out.data(), nullptr);
      EXPECT_NE(temp, 2500);
      EXPECT_EQ(p->settings.wbTemp, temp);
      EXPECT_EQ(p->settings.hue, 50);  // not white balance: still taken over
    }
    ImagePipeline::Destroy(p);
  }
}

// A store that holds every write until the test lets it go, as a disk busy
// with other writers would.
struct HeldStoreState {
  std::mutex lock;
  std::condition_variable opened;
  bool open = false;
  std::atomic<int> waiting{0};
  std::map<std::string, uint32_t> values;
};
// The opener is a plain function without a context argument, so the store finds its state through
// this pointer. It must be set before a pipeline is created and stay valid until that pipeline is
// destroyed.
HeldStoreState* g_held = nullptr;

// Reads are answered at once; only writes wait for the test to open the store.
class HeldStore : public PipelineStore {
 public:
  std::optional<uint32_t> GetDword(const std::string& name) const override {
    std::lock_guard<std::mutex> l(g_held->lock);
    auto it = g_held->values.find(name);
    return it == g_held->values.end() ? std::nullopt : std::optional<uint32_t>(it->second);
  }
  void SetDword(const std::string& name, uint32_t value) override {
    std::unique_lock<std::mutex> l(g_held->lock);
    ++g_held->waiting;
    // Waiting releases the mutex, so reads and the test itself can go on while a write is held.
    // After 20 s the write goes through anyway, which keeps a failed test from hanging.
    g_held->opened.wait_for(l, std::chrono::seconds(20), [] { return g_held->open; });
    --g_held->waiting;
    g_held->values[name] = value;
  }
};
// Ignores path and flag: each store opened shares the one value map in g_held.
std::unique_ptr<PipelineStore> OpenHeld(const std::string&, bool) { return std::make_unique<HeldStore>(); }

// A 16 x 16 pipeline over the held store: creation reads and writes freely,
// then the store holds every write until the test opens it again.
ImagePipeline* CreateOverHeldStore(HeldStoreState& state, int tempTintMode, const char* registryPath,
                                   PipelineStoreOpener* old) {
  g_held = &state;
  *old = SetPipelineStoreOpener(&OpenHeld);
  {
    std::lock_guard<std::mutex> l(state.lock);
    state.open = true;
  }
  PipelineCreateArgs a;
  a.outputWidth = a.frameWidth = 16;
  a.outputHeight = a.frameHeight = 16;
  a.tempTintMode = tempTintMode;
  a.registryPath = registryPath;
  ImagePipeline* p = ImagePipeline::Create(PipelineDepth::Bits8, a);
  {
    std::lock_guard<std::mutex> l(state.lock);
    state.open = false;
    // Drops what creation wrote, so that the map later shows only the values the test itself
    // caused.
    state.values.clear();
  }
  return p;
}

// Dragging the temperature slider keeps each value at once, but the caller
// must not wait while the store writes its file through to the disk; the
// newest value is the one kept, and Destroy waits for it.
TEST(PipelineThreads, TemperatureIsKeptWithoutWaitingForTheStore) {
  HeldStoreState state;
  PipelineStoreOpener old = nullptr;
  ImagePipeline* p = CreateOverHeldStore(state, 1, "Software\\Quindar\\capi\\Held", &old);
  ASSERT_NE(p, nullptr);
  auto drag = std::async(std::launch::async, [&] {
    // Five values in quick succession, 3000 to 3400. Only the last has to be in the store at the
    // end; how many of the others are written is left open.
    for (int t = 3000; t <= 3400; t += 100) ImagePipeline::SetTempTint(p, t, 800);
  });
  const bool returned = drag.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  EXPECT_TRUE(returned) << "the setter waited for the store";
  if (returned) {
    EXPECT_EQ(ImagePipeline::LookValue(p, ImagePipeline::kLookTemp), 3400);
  }
  {
    std::lock_guard<std::mutex> l(state.lock);
    // The flag changes under the same mutex the waiting write checks it with, so the wake-up that
    // follows cannot be missed.
    state.open = true;
  }
  state.opened.notify_all();
  drag.wait();
  // Waits until the queued writes are through; before this the map could still lack the newest
  // value.
  p->lookStore->Flush();
  {
    std::lock_guard<std::mutex> l(state.lock);
    EXPECT_EQ(state.values["WhiteBalanceTemp"], 3400u);
    EXPECT_EQ(state.values["WhiteBalanceTint"], 800u);
    state.values.clear();
  }
  ImagePipeline::SetTempTint(p, 5000, 1100);
  ImagePipeline::Destroy(p);  // waits for the last values, then saves
  // Read without the lock, since Destroy has finished the store's writes by now.
  EXPECT_EQ(state.values["WhiteBalanceTemp"], 5000u);
  EXPECT_EQ(state.values["WhiteBalanceTint"], 1100u);
  SetPipelineStoreOpener(old);
  g_held = nullptr;
}

// The RGB-gain sliders and a one-push white balance keep their result, but
// neither the caller nor the frame (which measures the one-push under the
// frame lock) may wait while the store writes its file: the slider would
// stall, and the next frame and every setter would wait behind the disk.
TEST(PipelineThreads, WhiteBalanceResultsAreKeptWithoutHoldingTheFrame) {
  // The mode decides which names are kept: three gain offsets, or one temperature and one tint.
  struct Case {
    const char* name;
    uint8_t tempTintMode;
    bool onePush;  // else the RGB-gain slider
    std::vector<const char*> keys;
  };
  const Case cases[] = {
      {"RGB-gain slider", 0, false, {"WBGainR", "WBGainG", "WBGainB"}},
      {"one-push, RGB gains", 0, true, {"WBGainR", "WBGainG", "WBGainB"}},
      {"one-push, temperature and tint", 1, true, {"WhiteBalanceTemp", "WhiteBalanceTint"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeldStoreState state;
    PipelineStoreOpener old = nullptr;
    ImagePipeline* p = CreateOverHeldStore(state, c.tempTintMode, "Software\\Quindar\\capi\\HeldWb", &old);
    ASSERT_NE(p, nullptr);
    // A Bayer frame far from grey, so the one-push finds gains to change.
    std::vector<uint8_t> raw(256), out(DibStride(16, 24) * 16);
    // Each 2 x 2 cell holds 40, 70, 90 and 120, so the colour channels have clearly different
    // means.
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) raw[y * 16 + x] = static_cast<uint8_t>(40 + 30 * (x % 2) + 50 * (y % 2));
    const int32_t before[3] = {p->wbGain[0], p->wbGain[1], p->wbGain[2]};
    auto act = std::async(std::launch::async, [&] {
      if (c.onePush) {
        // Asks the next frame to measure a one-push white balance; the result is then applied and
        // queued for the store within that ProcessFrame call.
        p->awbPending = 1;
        ImagePipeline::ProcessFrame(p, raw.data(), out.data(), nullptr);
      } else {
        const int32_t g[3] = {-20, 0, 40};
        ImagePipeline::SetWhiteBalanceGain(p, g);
      }
    });
    const bool returned = act.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    EXPECT_TRUE(returned) << "waited for the store";
    if (returned) {
      // Tried while the store still holds its write: getting the lock shows that the pending write
      // does not keep the next frame out. It is released again at the end of this block.
      std::unique_lock frame(p->frameLock, std::try_to_lock);
      EXPECT_TRUE(frame.owns_lock()) << "the frame lock stayed taken";
    }
    {
      std::lock_guard<std::mutex> l(state.lock);
      state.open = true;
    }
    state.opened.notify_all();
    act.wait();
    // Makes sure something really changed; with the old gains still in place, the comparison with
    // the store would say little.
    EXPECT_FALSE(p->wbGain[0] == before[0] && p->wbGain[1] == before[1] && p->wbGain[2] == before[2]);

    // What the pipeline now uses is what reaches the store.
    if (p->lookStore) p->lookStore->Flush();
    // Back from gains around 128 to the signed offsets the store holds: a gain of 108 is kept as
    // -20.
    const int32_t kept[3] = {p->wbGain[0] - 128, p->wbGain[1] - 128, p->wbGain[2] - 128};
    {
      std::lock_guard<std::mutex> l(state.lock);
      // The exact count shows that no names of the other white-balance mode were written. It is
      // checked before Destroy, which saves further settings.
      EXPECT_EQ(state.values.size(), c.keys.size());
      for (size_t k = 0; k < c.keys.size(); ++k) {
        ASSERT_TRUE(state.values.count(c.keys[k])) << c.keys[k];
        const int32_t v = static_cast<int32_t>(state.values[c.keys[k]]);
        if (c.tempTintMode)
          EXPECT_EQ(v, k == 0 ? p->settings.wbTemp : p->settings.wbTint) << c.keys[k];
        else
          EXPECT_EQ(v, kept[k]) << c.keys[k];
      }
    }
    // Destroy still writes through g_held, so the pointer is cleared and the opener restored only
    // afterwards, and before state goes out of scope.
    ImagePipeline::Destroy(p);
    SetPipelineStoreOpener(old);
    g_held = nullptr;
  }
}

}  // namespace
