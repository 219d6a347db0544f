// The per-pixel stages on small fixtures: tone, colour, levels, tone curve,
// mirror and flip; raw white balance and its measurement; histograms and the
// marker; vignette.
#include "sdk/pipeline/stages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "sdk/pipeline/colour_temperature.h"
#include "sdk/pipeline/demosaic.h"
#include "sdk/pipeline/image_pipeline.h"

namespace {

// Both ranges live at namespace scope because MakePipeline puts their addresses, not copies, into
// the create arguments, so the pointers stay good for every pipeline a test makes.
const GainRange kGain{100, 5000, 100};
const ExposureRange kExpo{244, 2000000, 94000};

// Sensor, frame and output sizes are set equal, so a pipeline made here neither crops nor scales.
// A tempTint of 0 selects plain RGB gains, where neutral is 128; 1 selects temperature and tint,
// where neutral is 256. A colour of 0 makes a monochrome pipeline. A Bits16 caller should pass the
// real sensor depth too, since bits stays at 8 otherwise. The returned pointer owns the pipeline.
PipelinePtr MakePipeline(PipelineDepth depth, int w, int h, uint8_t bits = 8, uint8_t tempTint = 1,
                         uint8_t colour = 1) {
  PipelineCreateArgs a;
  a.outputWidth = a.frameWidth = a.sensorWidth = w;
  a.outputHeight = a.frameHeight = a.sensorHeight = h;
  a.gainRange = &kGain;
  a.exposureRange = &kExpo;
  a.sensorBits = bits;
  a.tempTintMode = tempTint;
  a.colour = colour;
  return PipelinePtr(ImagePipeline::Create(depth, a));
}

// A working image of w x h pixels, three samples a pixel, rows padded to 4.
template <class T>
struct Image {
  int32_t w, h;
  // Counted in samples, not bytes, because at() adds it to a T pointer. It must stay declared
  // before px: members are initialised in declaration order and px takes its size from it.
  int64_t stride;
  std::vector<T> px;
  // Every sample starts at 0, the row padding included, so tests can compare whole px vectors
  // without meeting undefined bytes.
  Image(int32_t w_, int32_t h_) : w(w_), h(h_), stride(DemosaicStride(w_, 3)), px(size_t(stride * h_), 0) {}
  // No bounds check: x and y must lie inside the image. Sample 0 of a pixel is blue, 1 green and 2
  // red, and y counts rows in memory order.
  T* at(int32_t x, int32_t y) { return px.data() + y * stride + 3 * x; }
  // Arguments come in memory order, blue first. The padding keeps its old contents. Most stages
  // here work in place, so tests call this again before running another stage on the same input.
  void Fill(T b, T g, T r) {
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        at(x, y)[0] = b;
        at(x, y)[1] = g;
        at(x, y)[2] = r;
      }
  }
};

// ---------------------------------------------------------------------------
// Tone table

struct ToneCase {
  // The three settings, then the table index and the entry expected there. Gamma is in hundredths,
  // so 100 is neutral.
  int32_t contrast, brightness, gamma;
  int32_t in, out;
};
class ToneTable8 : public ::testing::TestWithParam<ToneCase> {};

// The settings are written straight into the struct, which rebuilds nothing, so BuildToneTable has
// to run before the entry is read. The setters do that step themselves, as SettersRebuildIt
// checks.
TEST_P(ToneTable8, EntryOfTheSettings) {
  const ToneCase c = GetParam();
  PipelinePtr p = MakePipeline(PipelineDepth::Bits8, 8, 8);
  p->settings.contrast = c.contrast;
  p->settings.brightness = c.brightness;
  p->settings.gamma = c.gamma;
  ImagePipeline::BuildToneTable(p.get());
  EXPECT_EQ(p->tables8.tone[c.in], c.out);
}

// Results are truncated after the whole sum and then clamped to 0..255. Contrast 100 at 255 gives
// 255 + (255 - 12800) / 255 = 205.8, so 205; contrast -100 at 255 gives 306.2, so 255. Gamma 180
// at 128 gives 255 * (128/255)^1.8 = 73.7, so 73.
INSTANTIATE_TEST_SUITE_P(
    Table, ToneTable8,
    ::testing::Values(ToneCase{0, 0, 100, 0, 0}, ToneCase{0, 0, 100, 100, 100}, ToneCase{0, 0, 100, 255, 255},
                      // Brightness 64 doubles (255/127), -64 takes trunc(-12800/255).
                      ToneCase{0, 64, 100, 100, 200}, ToneCase{0, -64, 100, 100, 50}, ToneCase{0, 64, 100, 200, 255},
                      // Gamma: 255 * (64/255)^0.5 = 127.75.
                      ToneCase{0, 0, 50, 64, 127}, ToneCase{0, 0, 180, 128, 73},
                      // Contrast: i + (i - 128c)/255.
                      ToneCase{100, 0, 100, 255, 205}, ToneCase{100, 0, 100, 0, 0},
                      ToneCase{-100, 0, 100, 0, 50}, ToneCase{-100, 0, 100, 255, 255}));

// No build call is needed here: creating the pipeline already leaves a finished table. The neutral
// sum i + i/255 truncates back to i below 255, and at 255 the result 256 is clamped.
TEST(ToneTable, NeutralIsTheIdentityAtEightBits) {
  PipelinePtr p = MakePipeline(PipelineDepth::Bits8, 8, 8);
  for (int v = 0; v < 256; ++v) EXPECT_EQ(p->tables8.tone[v], v);
}

// The divisor stays 255 at any depth, so a neutral deep table is not the identity: 1000 + 1000/255
// = 1003.9 gives 1003, and 4095 would reach 4111 but is clamped to the depth's top value. Code
// that expects neutral settings to leave deep samples alone would be wrong by these steps.
TEST(ToneTable, NeutralStretchesByTheEightBitConstantAtTwelveBits) {
  PipelinePtr p = MakePipeline(PipelineDepth::Bits16, 8, 8, 12);
  EXPECT_EQ(p->tables16.tone[0], 0);
  EXPECT_EQ(p->tables16.tone[255], 256);
  EXPECT_EQ(p->tables16.tone[1000], 1003);
  EXPECT_EQ(p->tables16.tone[4095], 4095);
  // Past the depth the table holds its last value.
  EXPECT_EQ(p->tables16.tone[4096], 4095);
  EXPECT_EQ(p->tables16.tone[65535], 4095);
}

// The second setter passes no gamma, so its result also shows that the gamma of 50 from the first
// call is kept. Hue 0 and saturation 128 are the neutral values, which leaves brightness 64 as the
// change: 100 becomes 200 before the gamma is applied.
TEST(ToneTable, SettersRebuildIt) {
  PipelinePtr p = MakePipeline(PipelineDepth::Bits8, 8, 8);
  ImagePipeline::SetContrastGamma(p.get(), 0, 50);
  EXPECT_EQ(p->tables8.tone[64], 127);
  const int32_t hsb[3] = {0, 128, 64};
  ImagePipeline::SetHueSaturationBrightness(p.get(), hsb);
  // Brightness 64 then gamma 0.5: 255 * (200/255)^0.5 = 225.8.
  EXPECT_EQ(p->tables8.tone[100], 225);
}

// ---------------------------------------------------------------------------
// Colour tables and the colour stage

TEST(ColourStage, NeutralSettingsLeaveEveryPixel) {
  // A width of 5 gives 15 samples padded to 16. The random fill and the comparison both cover the
  // padding, so a stage that wrote past the last pixel of a row would show up as well.
  PipelinePtr p = MakePipeline(PipelineDepth::Bits8, 5, 3);
  Image<uint8_t> img(5, 3);
  std::mt19937 rng(3);
  for (auto& v : img.px) v = uint8_t(rng());
  const auto before = img.px;
  ApplyColorStage(p.get(), img.px.data(), 5, 3, img.stride, 3, 0);
  EXPECT_EQ(img.px, before);
}

TEST(ColourStage, SaturationZeroGivesGrey) {
  PipelinePtr p = MakePipeline(PipelineDepth::Bits8, 2, 1);
  const int32_t hsb[3] = {0, 0, 0};
  ImagePipeline::SetHueSaturationBrightness(p.get(), hsb);
  // At saturation 0 the three output rows become the same luma weights. Columns are in red, green,
  // blue order, the reverse of the sample order in memory.
  for (int r = 0; r < 3; ++r) {
    EXPECT_DOUBLE_EQ(p->hsMatrix[3 * r + 0], 0.299);
    EXPECT_DOUBLE_EQ(p->hsMatrix[3 * r + 1], 0.587);
    EXPECT_DOUBLE_EQ(p->hsMatrix[3 * r + 2], 0.114);
  }
  // Fixed-point form of the same weights with 14 fraction bits, truncated: 0.299 * 16384 = 4898.8
  // gives 4898, 0.587 gives 9617 and 0.114 gives 1867.
  EXPECT_EQ(p->ispMatrix[0], 4898);
  EXPECT_EQ(p->ispMatrix[1], 9617);
  EXPECT_EQ(p->ispMatrix[2], 1867);
  Image<uint8_t> img(2, 1);
  img.at(0, 0)[0] = 50, img.at(0, 0)[1] = 100, img.at(0, 0)[2] = 200;
  // White is the input where the truncated weights show: 255 * 16382 / 16384 = 254.98, which
  // truncates to 254.
  img.at(1, 0)[0] = img.at(1, 0)[1] = img.at(1, 0)[2] = 255;
  ApplyColorStage(p.get(), img.px.data(), 2, 1, img.stride, 3, 0);
  // (200*4898 + 100*9617 + 50*1867) >> 14 = 124; white loses a step to the
  // truncated coefficients (sum 16382).
  for (int c = 0; c < 3; ++c) EXPECT_EQ(img.at(0, 0)[c], 124);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(img.at(1, 0)[c], 254);
}

TEST(ColourStage, MatrixThenToneAndClampedResults) {
  PipelinePtr p = MakePipeline(PipelineDepth::Bits8, 1, 1);
  // Red and blue swapped, green doubled.
  const double m[9] = {0, 0, 1, 0, 2, 0, 1, 0, 0};
  // The matrix works on red, green, blue while pixels are stored blue first. Input blue 10, green
  // 200, red 30 therefore gives red 10 and blue 30, and the doubled green, 400, is clamped to 255.
  ImagePipeline::SetColorMatrix(p.get(), m);
  EXPECT_EQ(p->matrixOn, 1);
  Image<uint8_t> img(1, 1);
  img.at(0, 0)[0] = 10, img.at(0, 0)[1] = 200, img.at(0, 0)[2] = 30;
  ApplyColorStage(p.get(), img.px.data(), 1, 1, img.stride, 3, 0);
  EXPECT_EQ(img.at(0, 0)[0], 30);
  EXPECT_EQ(img.at(0, 0)[1], 255);
  EXPECT_EQ(img.at(0, 0)[2], 10);
  // Negative products clamp to 0.
  const double neg[9] = {-1, 0, 0, 0, 1, 0, 0, 0, 1};
  ImagePipeline::SetColorMatrix(p.get(), neg);
  // The stage wrote its first result over the pixel, so red needs a fresh value. The new matrix
  // turns 90 into -90, which has to end at 0 and not wrap round.
  img.at(0, 0)[2] = 90;
  ApplyColorStage(p.get(), img.px.data(), 1, 1, img.stride, 3, 0);
  EXPECT_EQ(img.at(0, 0)[2], 0);
  // With a tone setting the matrix result goes through the tone table.
  ImagePipeline::SetColorMatrix(p.get(), m);
  ImagePipeline::SetContrastGamma(p.get(), 0, 50);
  // Blue 64 moves to red through the swap, then gamma 0.5 lifts it: 255 * (64/255)^0.5 = 127.75,
  // so 127.
  img.at(0, 0)[0] = 64, img.at(0, 0)[1] = 0, img.at(0, 0)[2] = 0;
  ApplyColorStage(p.get(), img.px.data(), 1, 1, img.stride, 3, 0);
  EXPECT_EQ(img.at(0, 0)[2], 127);
}

TEST(ColourStage, ToneAloneWithoutMatrix) {
  PipelinePtr p = MakePipeline(PipelineDepth::Bits8, 1, 1);
  // Neutral hue and saturation leave no matrix to apply, so this takes the path with the tone
  // table alone: 100 + trunc(-12800/255) = 50.
  const int32_t hsb[3] = {0, 128, -64};
  ImagePipeline::SetHueSaturationBrightness(p.get(), hsb);
  Image<uint8_t> img(1, 1);
  img.Fill(100, 100, 100);
  ApplyColorStage(p.get(), img.px.data(), 1, 1, img.stride, 3, 0);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(img.at(0, 0)[c], 50);
}

TEST(ColourStage, MonochromeWritesTheToneOfTheGrey) {
  PipelinePtr p = MakePipeline(PipelineDepth::Bits8, 1, 1);
  ImagePipeline::SetContrastGamma(p.get(), 0, 50);
  Image<uint8_t> img(1, 1);
  img.at(0, 0)[0] = 0, img.at(0, 0)[1] = 0, img.at(0, 0)[2] = 214;  // Y = trunc(63.986) = 63
  // The last argument, 1, asks for grey. Truncating the luma matters to the result: entry 63 is
  // 126 with this gamma, while a luma rounded to 64 would give 127. All three samples get the same
  // value.
  ApplyColorStage(p.get(), img.px.data(), 1, 1, img.stride, 3, 1);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(img.at(0, 0)[c], p->tables8.tone[63]);
}

TEST(ColourStage, CameraIspLeavesColourAndWritesGreyForMonochrome) {
  PipelineCreateArgs a;
  a.outputWidth = a.frameWidth = 2;
  a.outputHeight = a.frameHeight = 1;
  a.cameraIsp = 1;
  PipelinePtr p(ImagePipeline::Create(PipelineDepth::Bits8, a));
  // These settings are far from neutral on purpose. With cameraIsp set the camera applies them, so
  // the colour call below must leave the pixels as they are and not apply them a second time.
  const int32_t hsb[3] = {90, 200, 30};
  ImagePipeline::SetHueSaturationBrightness(p.get(), hsb);
  Image<uint8_t> img(2, 1);
  img.at(0, 0)[0] = 10, img.at(0, 0)[1] = 20, img.at(0, 0)[2] = 30;
  const auto before = img.px;
  ApplyColorStage(p.get(), img.px.data(), 2, 1, img.stride, 3, 0);
  EXPECT_EQ(img.px, before);
  ApplyColorStage(p.get(), img.px.data(), 2, 1, img.stride, 3, 1);
  // Grey is still made on this side even with a camera ISP, but without the tone table: 8.97 +
  // 11.74 + 1.14 = 21.85, truncated to 21.
  const uint8_t y = uint8_t(0.299 * 30 + 0.587 * 20 + 0.114 * 10);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(img.at(0, 0)[c], y);
}

struct IspSpy {
  // Filled by the three camera hooks through their context pointer. A counter for each hook lets
  // the test tell a table upload from a matrix or gain update.
  int lutCalls = 0, matrixCalls = 0, wbCalls = 0;
  uint16_t lut1023 = 0;
  int32_t wb[3] = {};
};

// The pipeline is the 8-bit variant but the sensor has 10 bits, so tables for the camera need 1024
// entries while the pipeline's own tone table serves 8-bit samples.
TEST(ColourStage, CameraIspGetsTablesAtTheSensorDepth) {
  PipelineCreateArgs a;
  a.outputWidth = a.frameWidth = 2;
  a.outputHeight = a.frameHeight = 2;
  a.cameraIsp = 1;
  a.sensorBits = 10;
  a.curveAllowed = 1;
  PipelinePtr p(ImagePipeline::Create(PipelineDepth::Bits8, a));
  static IspSpy spy;
  // The spy is static and outlives the pipeline that holds its address. Being static it also keeps
  // its counts if the test runs again in the same process, so it is reset first.
  spy = IspSpy{};
  p->ispContext = &spy;
  // The hooks are plain function pointers, so the lambdas can capture nothing and reach the spy
  // through the context argument. Reading entry 1023 relies on the table having at least 1024
  // entries.
  p->ispSetLut = [](const uint16_t* t, void* c) {
    static_cast<IspSpy*>(c)->lutCalls++;
    static_cast<IspSpy*>(c)->lut1023 = t[1023];
  };
  p->ispSetMatrix = [](const double*, void* c) { static_cast<IspSpy*>(c)->matrixCalls++; };
  p->ispSetWb = [](const int32_t* g, void* c) {
    auto* s = static_cast<IspSpy*>(c);
    s->wbCalls++;
    // The gain array is copied during the call, so the spy does not depend on how long the
    // caller's array lives.
    std::memcpy(s->wb, g, sizeof s->wb);
  };
  const std::vector<uint8_t> own = p->tables8.tone;
  ImagePipeline::SetContrastGamma(p.get(), 10, 120);
  EXPECT_EQ(spy.lutCalls, 1);
  EXPECT_EQ(p->tables8.tone, own);  // the camera applies it, not us
  ImagePipeline::UpdateWhiteBalance(p.get());
  EXPECT_EQ(spy.wbCalls, 1);
  EXPECT_EQ(spy.wb[0], 256);
  // 256 is unity in the gains the camera receives, so 512 asks it to double red. Writing
  // appliedGain has no effect on the camera until UpdateWhiteBalance sends it.
  p->appliedGain[0] = 512;
  ImagePipeline::UpdateWhiteBalance(p.get());
  EXPECT_EQ(spy.wb[0], 512);
  EXPECT_EQ(spy.wb[1], 256);
  const int32_t hsb[3] = {10, 100, 0};
  ImagePipeline::SetHueSaturationBrightness(p.get(), hsb);
  EXPECT_EQ(spy.matrixCalls, 1);
}

// ---------------------------------------------------------------------------
// Levels

struct LevelCase {
  // The range ends are 8-bit values at every sensor depth; deeper pipelines scale them up
  // themselves.
  uint8_t low, high;
  int32_t in, out;
};
class LevelTable8 : public ::testing::TestWithParam<LevelCase> {};

// An entry is (in - low) * 255 / (high - low), truncated and clamped: for 16..235, input 100 gives
// 84 * 255 / 219 = 97.8, so 97. The same range goes to all four channels, so each of the four
// tables must agree.
TEST_P(LevelTable8, EntryOfTheRange) {
  const LevelCase c = GetParam();
  PipelinePtr p = MakePipeline(PipelineDepth::Bits8, 4, 4);
  const uint8_t low[4] = {c.low, c.low, c.low, c.low}, high[4] = {c.high, c.high, c.high, c.high};
  ImagePipeline::SetLevelRange(p.get(), low, high);
  for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(p->tables8.level[ch][c.in], c.out) << ch;
}

INSTANTIATE_TEST_SUITE_P(Table, LevelTable8,
                         ::testing::Values(LevelCase{16, 235, 0, 0}, LevelCase{16, 235, 16, 0},
                                           LevelCase{16, 235, 100, 97}, LevelCase{16, 235, 235, 255},
                                           LevelCase{16, 235, 250, 255}, LevelCase{0, 255, 77, 77},
                                           // An empty or reversed range becomes the full one.
                                           LevelCase{200, 100, 150, 150}, LevelCase{90, 90, 90, 90}));

// The low end moves up with the depth, 16 << 4 = 256, but the slope keeps the 8-bit ratio 255/219.
// Scaling by 4095/3504 instead would give 1168 at entry 1256, not 1164. Entry 4095 works out at
// 4470 and is clamped.
TEST(LevelTable, TwelveBitsShiftTheLowEnd) {
  PipelinePtr p = MakePipeline(PipelineDepth::Bits16, 4, 4, 12);
  const uint8_t low[4] = {16, 16, 16, 16}, high[4] = {235, 235, 235, 235};
  ImagePipeline::SetLevelRange(p.get(), low, high);
  EXPECT_EQ(p->tables16.level[0][256], 0);
  EXPECT_EQ(p->tables16.level[0][1256], 1164);  // 1000 * 255 / 219
  EXPECT_EQ(p->tables16.level[0][4095], 4095);
  EXPECT_EQ(p->tables16.level[0][65535], 4095);
}

TEST(LevelStage, ColourUsesTheColourTablesAndGreyTheGreyTable) {
  PipelinePtr p = MakePipeline(PipelineDepth::Bits8, 1, 1);
  // The four entries follow the memory order of the samples: blue, green, red, then grey. Four
  // different ranges make a swapped channel visible, since the same input of 50 must give three
  // different results.
  const uint8_t low[4] = {0, 0, 0, 100}, high[4] = {255, 128, 64, 200};
  ImagePipeline::SetLevelRange(p.get(), low, high);
  Image<uint8_t> img(1, 1);
  img.Fill(50, 50, 50);
  ApplyLevelStage(p.get(), img.px.data(), 1, 1, img.stride, 3, 0);
  EXPECT_EQ(img.at(0, 0)[0], 50);   // blue 0..255
  EXPECT_EQ(img.at(0, 0)[1], 99);   // 50 * 255 / 128
  EXPECT_EQ(img.at(0, 0)[2], 199);  // 50 * 255 / 64
  // The grey range starts at 100, so the earlier fill of 50 would only show the clamp to 0. 150
  // lies halfway through the range.
  img.Fill(150, 150, 150);
  ApplyLevelStage(p.get(), img.px.data(), 1, 1, img.stride, 3, 1);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(img.at(0, 0)[c], 127);  // grey 150: 50 * 255 / 100
}

// ---------------------------------------------------------------------------
// Tone curve

TEST(ToneCurve, EightBitRows) {
  // The curve keeps both ends, dips just under the identity at 4 and lifts the middle tones, such
  // as 64 to 115. These points pin the shape that the deeper curves are compared with below.
  const uint8_t* c = ToneCurve8();
  EXPECT_EQ(c[0], 0);
  EXPECT_EQ(c[4], 3);
  EXPECT_EQ(c[21], 38);
  EXPECT_EQ(c[64], 115);
  EXPECT_EQ(c[128], 194);
  EXPECT_EQ(c[200], 242);
  EXPECT_EQ(c[241], 254);
  EXPECT_EQ(c[255], 255);
}

TEST(ToneCurve, DeeperCurvesFollowTheEightBitOne) {
  for (int bits : {8, 10, 12, 14, 16}) {
    const uint16_t* c = ToneCurveFor(bits);
    const size_t n = ToneCurveEntries(bits);
    ASSERT_EQ(n, size_t{1} << bits);
    EXPECT_EQ(c[0], 0) << bits;
    EXPECT_EQ(c[n - 1], n - 1) << bits;
    // A curve that never falls keeps the order of tones: a brighter sample cannot come out darker
    // than a dimmer one.
    for (size_t i = 1; i < n; ++i) ASSERT_LE(c[i - 1], c[i]) << bits << " " << i;
    for (int i = 0; i < 256; ++i) {
      // Each 8-bit position is looked up at its place in the deeper curve and brought back to 8
      // bits. At 12 bits, i = 64 reads entry 1024, and that entry shifted right by 4 must be
      // within 1 of 115.
      const int v = c[size_t(i) << (bits - 8)] >> (bits - 8);
      EXPECT_LE(std::abs(v - ToneCurve8()[i]), 1) << bits << " " << i;
    }
  }
  // A depth with no curve of its own, such as 11, gets the 16-bit one. The entry count changes
  // along with it, so a caller must size lookups with ToneCurveEntries and not with 1 << bits.
  EXPECT_EQ(ToneCurveEntries(11), 65536u);
  EXPECT_EQ(ToneCurveFor(11), ToneCurveFor(16));
}

// Whatever the samples hold, no table is read past its end: values above
// the depth find the top entries.
TEST(Tables, SamplesAboveTheDepthStayInsideEveryTable) {
  PipelinePtr p = MakePipeline(PipelineDepth::Bits16, 3, 2, 10);
  ImagePipeline::SetContrastGamma(p.get(), 30, 80);
  const uint8_t low[4] = {10, 10, 10, 10}, high[4] = {200, 200, 200, 200};
  ImagePipeline::SetLevelRange(p.get(), low, high);
  Image<uint16_t> img(3, 2);
  // All three values exceed the 10-bit maximum of 1023, from 1024, the first one past it, to
  // 65535, the largest a 16-bit sample can hold.
  img.Fill(65535, 40000, 1024);
  ApplyToneCurve(p.get(), img.px.data(), 3, 2, img.stride, 3);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(img.at(0, 0)[c], 1023);
  img.Fill(65535, 40000, 1024);
  // Left uninitialised: CountHistogram has to clear the tables itself. The second call reuses them
  // and must again find 6, the number of pixels, not 12.
  int32_t counts[4][256];
  CountHistogram(p.get(), 0, img.px.data(), 3, 2, img.stride, 3, counts);
  EXPECT_EQ(counts[1][255], 6);
  EXPECT_EQ(counts[0][255], 6);
  CountHistogram(p.get(), 1, img.px.data(), 3, 2, img.stride, 3, counts);
  EXPECT_EQ(counts[0][255], 6);
  ApplyColorStage(p.get(), img.px.data(), 3, 2, img.stride, 3, 0);
  // A bound and not an exact value, because contrast 30 and gamma 80 are in force and the top of
  // the tone curve need not be 1023.
  for (int c = 0; c < 3; ++c) EXPECT_LE(img.at(2, 1)[c], 1023);
  img.Fill(65535, 40000, 1024);
  ApplyLevelStage(p.get(), img.px.data(), 3, 2, img.stride, 3, 1);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(img.at(1, 1)[c], 1023);
  img.Fill(65535, 40000, 1024);
  ApplyColorStage(p.get(), img.px.data(), 3, 2, img.stride, 3, 1);
  for (int c = 0; c < 3; ++c) EXPECT_LE(img.at(0, 0)[c], 1023);
}

// ---------------------------------------------------------------------------
// Mirror and flip

TEST(MirrorFlip, OddSizesKeepTheirMiddle) {
  // Each sample encodes its place as 30 * row + 10 * column + channel, so one value tells where it
  // came from. After the mirror, channel 2 at (2, 0) is 2: the pixel came from column 0 and its
  // samples kept their order.
  Image<uint8_t> img(3, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x)
      for (int c = 0; c < 3; ++c) img.at(x, y)[c] = uint8_t(30 * y + 10 * x + c);
  const auto before = img.px;
  MirrorRows(img.px.data(), 3, 3, img.stride, 3);
  EXPECT_EQ(img.at(1, 1)[0], 40);
  EXPECT_EQ(img.at(0, 0)[0], 20);
  EXPECT_EQ(img.at(2, 0)[2], 2);
  FlipRows(img.px.data(), 3, img.stride);
  EXPECT_EQ(img.at(1, 1)[0], 40);
  EXPECT_EQ(img.at(0, 0)[0], 80);
  // Mirror and flip each undo themselves, and their order does not matter, so one more of each
  // must bring back the whole buffer, padding included.
  FlipRows(img.px.data(), 3, img.stride);
  MirrorRows(img.px.data(), 3, 3, img.stride, 3);
  EXPECT_EQ(img.px, before);
}

TEST(MirrorFlip, GreyPixelsMoveOneSampleAndLeaveThePadding) {
  // Grey 8-bit rows of 5 bytes padded to 8.
  std::vector<uint8_t> rows = {1, 2, 3, 4, 5, 0xEE, 0xEE, 0xEE, 6, 7, 8, 9, 10, 0xEE, 0xEE, 0xEE};
  // The stride of 8 is passed apart from the width of 5. Mirroring by stride instead of width
  // would pull the 0xEE padding into the image.
  MirrorRows(rows.data(), 5, 2, 8, 1);
  const std::vector<uint8_t> expect = {5, 4, 3, 2, 1, 0xEE, 0xEE, 0xEE, 10, 9, 8, 7, 6, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(rows, expect);
}

TEST(MirrorFlip, FrameMirrorAndFlipOfTheDeliveredImage) {
  PipelinePtr p = MakePipeline(PipelineDepth::Bits8, 4, 4, 8, 1, 0);  // grey expansion of a monochrome frame
  std::vector<uint8_t> raw(16);
  for (int i = 0; i < 16; ++i) raw[i] = uint8_t(10 * i);
  // Both bits together turn the image by 180 degrees, so raw sample 15, with value 150, ends at
  // the first pixel and sample 0 at the last. In the 24-bit output the last pixel starts at 3 * s
  // + 9.
  p->settings.mirror = kMirrorLeftRight | kMirrorTopBottom;
  std::vector<uint8_t> out(size_t(DibStride(4, 24)) * 4);
  ASSERT_EQ(ImagePipeline::ProcessStill(p.get(), raw.data(), out.data(), 4, 4, 4, 4), 1);
  // Pixel (0,0) now holds what was at (3,3) and vice versa.
  const int64_t s = DibStride(4, 24);
  EXPECT_EQ(out[0], p->tables8.tone[150]);
  EXPECT_EQ(out[3 * s + 9], p->tables8.tone[0]);
}

// ---------------------------------------------------------------------------
// White balance

TEST(GainTables, ProductsTwoOneOne) {
  PipelinePtr p = MakePipeline(PipelineDepth::Bits8, 4, 4);
  // 256 is unity, so this doubles red. appliedGain is only data until UpdateWhiteBalance rebuilds
  // the tables and sets gainsActive; from 128 upwards the doubled red is held at 255.
  p->appliedGain[0] = 512;
  ImagePipeline::UpdateWhiteBalance(p.get());
  EXPECT_EQ(p->gainsActive, 1);
  for (int v = 0; v < 256; ++v) {
    EXPECT_EQ(p->tables8.gain[0][v], std::min(2 * v, 255));
    EXPECT_EQ(p->tables8.gain[1][v], v);
    EXPECT_EQ(p->tables8.gain[2][v], v);
  }
}

TEST(GainTables, SixteenBitsLimitToTheDepth) {
  // Only the ratios between the products count: green, the smallest, maps to itself, red gets
  // 300/200 = 1.5 and blue 250/200 = 1.25. Red at 4095 would be 6142 and is limited to the 12-bit
  // maximum.
  const int32_t prod[3] = {256 * 300, 256 * 200, 256 * 250};
  std::vector<uint16_t> r(4096), g(4096), b(4096);
  BuildGainTables(prod, r.data(), g.data(), b.data(), 12, 4096);
  EXPECT_EQ(g[1000], 1000);
  EXPECT_EQ(r[1000], 1500);
  EXPECT_EQ(b[1000], 1250);
  EXPECT_EQ(r[4095], 4095);
  // No positive product: identity.
  const int32_t zero[3] = {0, 256, 256};
  // One zero product is enough to make the tables the identity. The vectors still hold the earlier
  // gains, so entry 1234 would read 1851 if the call merely returned without writing.
  BuildGainTables(zero, r.data(), g.data(), b.data(), 12, 4096);
  EXPECT_EQ(r[1234], 1234);
}

TEST(GainTables, NeutralRgbGainsLeaveRawSamples) {
  // In RGB-gain mode neutral is 128, not 256, and a new pipeline starts there with the raw gain
  // stage off.
  PipelinePtr p = MakePipeline(PipelineDepth::Bits8, 4, 4, 8, 0);
  EXPECT_EQ(p->wbGain[0], 128);
  EXPECT_EQ(p->gainsActive, 0);
}

struct PhaseCase {
  // A phase, then the table number expected at the four sites of the 2x2 pattern. 0 means the
  // sample was not touched.
  int32_t phase;
  uint8_t at00, at01, at10, at11;  // (row, column)
};
class RawWhiteBalance : public ::testing::TestWithParam<PhaseCase> {};

TEST_P(RawWhiteBalance, SitesOfThePhase) {
  const PhaseCase c = GetParam();
  // Each table is constant, so whatever the sample was, the result names the table used. The odd 3
  // x 3 size also checks that the pattern goes on into a last row and column without a full pair.
  // Phases outside 0..3 must leave every sample alone.
  std::vector<uint8_t> red(256, 1), green(256, 2), blue(256, 3);
  std::vector<uint8_t> raw(3 * 3, 0);
  ApplyRawWhiteBalance<uint8_t>(c.phase, red.data(), green.data(), blue.data(), 3, 3, raw.data());
  EXPECT_EQ(raw[0], c.at00);
  EXPECT_EQ(raw[1], c.at01);
  EXPECT_EQ(raw[3], c.at10);
  EXPECT_EQ(raw[4], c.at11);
  EXPECT_EQ(raw[2], c.at00);  // step 2 in both directions
  EXPECT_EQ(raw[8], c.at00);
}

// 1 red, 2 green, 3 blue.
INSTANTIATE_TEST_SUITE_P(Table, RawWhiteBalance,
                         ::testing::Values(PhaseCase{0, 2, 1, 3, 2}, PhaseCase{1, 1, 2, 2, 3},
                                           PhaseCase{2, 3, 2, 2, 1}, PhaseCase{3, 2, 3, 1, 2},
                                           PhaseCase{4, 0, 0, 0, 0}, PhaseCase{-1, 0, 0, 0, 0}));

struct WbSpy {
  // One counter serves both callbacks, so a test that installs both can check that a measurement
  // reports exactly once, whichever mode is active.
  int calls = 0;
  uint32_t temp = 0, tint = 0;
  int32_t gains[3] = {};
};
void SpyTempTint(uint32_t t, uint32_t tint, void* c) {
  auto* s = static_cast<WbSpy*>(c);
  ++s->calls;
  s->temp = t;
  s->tint = tint;
}
void SpyGains(const int32_t* g, void* c) {
  auto* s = static_cast<WbSpy*>(c);
  ++s->calls;
  std::memcpy(s->gains, g, sizeof s->gains);
}

// A raw RGGB frame with each colour constant.
std::vector<uint8_t> BayerScene(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> raw(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int k = BayerColourAt(kPhaseRGGB, y, x);
      raw[size_t(y) * w + x] = k == 2 ? r : k == 1 ? g : b;
    }
  return raw;
}

TEST(WhiteBalanceMeasure, GreySceneIsNeutralInBothModes) {
  for (uint8_t mode : {0, 1}) {
    PipelinePtr p = MakePipeline(PipelineDepth::Bits8, 20, 20, 8, mode);
    p->bayerPhase = kPhaseRGGB;
    WbSpy spy;
    // Both callbacks are installed in both modes. The single call counted below shows that the
    // mode picks one: temperature and tint in mode 1, gains in mode 0.
    p->tempTintResult = &SpyTempTint;
    p->tempTintResultContext = &spy;
    p->gainResult = &SpyGains;
    p->gainResultContext = &spy;
    auto raw = BayerScene(20, 20, 90, 90, 90);
    std::vector<uint8_t> out(size_t(DibStride(20, 24)) * 20);
    // Setting awbPending asks for one measurement. ProcessFrame performs it, reports it and clears
    // the flag, so a later frame would not measure again unless asked.
    p->awbPending = 1;
    ImagePipeline::ProcessFrame(p.get(), raw.data(), out.data(), nullptr);
    EXPECT_EQ(p->awbPending.load(), 0);
    EXPECT_EQ(spy.calls, 1);
    EXPECT_EQ(p->wbGain[0], mode ? 256 : 128);
    EXPECT_EQ(p->wbGain[2], mode ? 256 : 128);
    if (mode) {
      EXPECT_EQ(spy.temp, 6503u);
      EXPECT_EQ(spy.tint, 1000u);
    } else {
      EXPECT_EQ(spy.gains[0], 0);
      EXPECT_EQ(spy.gains[1], 0);
      EXPECT_EQ(spy.gains[2], 0);
    }
  }
}

TEST(WhiteBalanceMeasure, ColouredSceneInRgbGainMode) {
  PipelinePtr p = MakePipeline(PipelineDepth::Bits8, 20, 20, 8, 0);
  p->bayerPhase = kPhaseRGGB;
  WbSpy spy;
  p->gainResult = &SpyGains;
  p->gainResultContext = &spy;
  auto raw = BayerScene(20, 20, 50, 100, 200);
  // Measures and reports by direct calls, the two steps ProcessFrame takes when awbPending is set.
  // MeasureWhiteBalance updates the gains and ReportWhiteBalance passes them to the callback.
  ImagePipeline::MeasureWhiteBalance(p.get(), raw.data(), nullptr);
  ImagePipeline::ReportWhiteBalance(p.get());
  // Gains 512, 256, 128 scaled to the strongest: 128, 64, 32.
  EXPECT_EQ(p->wbGain[0], 128);
  EXPECT_EQ(p->wbGain[1], 64);
  EXPECT_EQ(p->wbGain[2], 32);
  // The callback gets each gain as its distance from the neutral 128: 128, 64 and 32 are reported
  // as 0, -64 and -96.
  EXPECT_EQ(spy.gains[0], 0);
  EXPECT_EQ(spy.gains[1], -64);
  EXPECT_EQ(spy.gains[2], -96);
  EXPECT_EQ(p->gainsActive, 1);
}

TEST(WhiteBalanceMeasure, ColouredSceneInTemperatureMode) {
  PipelinePtr p = MakePipeline(PipelineDepth::Bits8, 20, 20, 8, 1);
  p->bayerPhase = kPhaseRGGB;
  auto raw = BayerScene(20, 20, 100, 100, 180);  // gains 256, 256, 142
  ImagePipeline::MeasureWhiteBalance(p.get(), raw.data(), nullptr);
  const int32_t g[3] = {256, 256, 142};
  int32_t t = 0, tint = 0;
  ASSERT_TRUE(GainsToTempTint(g, &t, &tint));
  // The measured gains are turned into a temperature and tint pair for the settings, while wbGain
  // keeps the measured 142 when the pair is in range. Here 256 * 100 / 180 = 142.2 is truncated.
  EXPECT_EQ(p->settings.wbTemp, t);
  EXPECT_EQ(p->settings.wbTint, tint);
  EXPECT_EQ(p->wbGain[2], 142);
  // Far out of range: clamped pair, gains recomputed from it.
  auto blue = BayerScene(20, 20, 10, 100, 250);
  ImagePipeline::MeasureWhiteBalance(p.get(), blue.data(), nullptr);
  EXPECT_GE(p->settings.wbTemp, 2000);
  EXPECT_LE(p->settings.wbTemp, 15000);
  EXPECT_GE(p->settings.wbTint, 200);
  EXPECT_LE(p->settings.wbTint, 2500);
}

TEST(WhiteBalanceMeasure, EmptyBlueChannelGivesNeutralGains) {
  PipelinePtr p = MakePipeline(PipelineDepth::Bits8, 20, 20, 8, 1);
  p->bayerPhase = kPhaseRGGB;
  // Starts red away from neutral so that the 256 below can only come from the measurement writing
  // it. A channel with mean 0 has no finite gain, so all three fall back to unity.
  p->wbGain[0] = 300;
  auto raw = BayerScene(20, 20, 100, 100, 0);
  ImagePipeline::MeasureWhiteBalance(p.get(), raw.data(), nullptr);
  EXPECT_EQ(p->wbGain[0], 256);
  EXPECT_EQ(p->wbGain[1], 256);
  EXPECT_EQ(p->wbGain[2], 256);
}

TEST(WhiteBalanceMeasure, RectangleOutsideTheRegionChangesNothingButReports) {
  PipelinePtr p = MakePipeline(PipelineDepth::Bits8, 40, 40, 8, 0);
  p->bayerPhase = kPhaseRGGB;
  WbSpy spy;
  p->gainResult = &SpyGains;
  p->gainResultContext = &spy;
  const int32_t set[3] = {-10, 5, 20};
  ImagePipeline::SetWhiteBalanceGain(p.get(), set);
  // The rectangle reaches to 30 while the region has 20 columns and 20 rows, so it is not wholly
  // inside. No measurement is made, but the pending request is still answered, with the gains
  // already set.
  RECT rect{2, 2, 30, 30};
  ASSERT_EQ(ImagePipeline::SetAWBRect(p.get(), &rect), 1);
  const RegionRect region{0, 20, 20, 40};  // rows 20..39 from the bottom: the top half
  auto raw = BayerScene(20, 20, 50, 100, 200);
  std::vector<uint8_t> out(size_t(DibStride(20, 24)) * 20);
  p->awbPending = 1;
  ImagePipeline::ProcessFrame(p.get(), raw.data(), out.data(), &region);
  EXPECT_EQ(spy.calls, 1);
  EXPECT_EQ(spy.gains[0], -10);
  EXPECT_EQ(spy.gains[1], 5);
  EXPECT_EQ(spy.gains[2], 20);
  // Inside the region it measures in the region's coordinates.
  rect = RECT{4, 4, 16, 16};
  ASSERT_EQ(ImagePipeline::SetAWBRect(p.get(), &rect), 1);
  // The raw gain stage writes its results into the sample buffer, so the scene is built again to
  // give the second measurement known means.
  raw = BayerScene(20, 20, 50, 100, 200);
  p->awbPending = 1;
  ImagePipeline::ProcessFrame(p.get(), raw.data(), out.data(), &region);
  EXPECT_EQ(spy.calls, 2);
  EXPECT_EQ(spy.gains[1], -64);
}

TEST(WhiteBalanceMeasure, CameraSumsAfterThePixels) {
  PipelineCreateArgs a;
  a.outputWidth = a.frameWidth = 10;
  a.outputHeight = a.frameHeight = 10;
  a.cameraIsp = 1;
  a.tempTintMode = 0;
  PipelinePtr p(ImagePipeline::Create(PipelineDepth::Bits8, a));
  RECT rect{0, 0, 5, 4};
  ImagePipeline::SetAWBRect(p.get(), &rect);  // 20 pixels
  // 100 pixels followed by a 48-byte trailer. The camera's three 64-bit sums, red, green and blue,
  // fill its second half from byte 24.
  std::vector<uint8_t> raw(100 + 48, 0);
  const int64_t sums[3] = {20 * 50, 20 * 100, 20 * 100};
  // Copied bytewise because offset 124 is not a multiple of 8, so the sums need not be aligned for
  // direct access. Divided by the 20 pixels of the rectangle they give means 50, 100 and 100,
  // hence gains 512, 256 and 256, scaled to 128, 64 and 64.
  std::memcpy(raw.data() + 100 + 24, sums, sizeof sums);
  ImagePipeline::MeasureWhiteBalance(p.get(), raw.data(), nullptr);
  EXPECT_EQ(p->wbGain[0], 128);
  EXPECT_EQ(p->wbGain[1], 64);
  EXPECT_EQ(p->wbGain[2], 64);
}

struct SumsCase {
  // All arrays are in red, green, blue order. Sums and counts are separate because green usually
  // has twice as many sites as red or blue in a Bayer pattern.
  int32_t applied[3];
  double sums[3];
  uint32_t counts[3];
  int32_t gains[3];
};
class GainsFromSums : public ::testing::TestWithParam<SumsCase> {};

// The one formula behind the one-push measurement, for both variants.
TEST_P(GainsFromSums, GainsOfTheMeans) {
  const SumsCase c = GetParam();
  for (PipelineDepth depth : {PipelineDepth::Bits8, PipelineDepth::Bits16}) {
    PipelinePtr p = MakePipeline(depth, 8, 8, depth == PipelineDepth::Bits8 ? 8 : 12, 0);
    for (int i = 0; i < 3; ++i) p->appliedGain[i] = c.applied[i];
    // Seeded with -1, which is no valid gain, so an output left unwritten would fail the checks.
    int32_t g[3] = {-1, -1, -1};
    ImagePipeline::GainsFromSums(p.get(), c.sums[0], c.sums[1], c.sums[2], c.counts[0], c.counts[1], c.counts[2], g);
    EXPECT_EQ(g[0], c.gains[0]);
    EXPECT_EQ(g[1], c.gains[1]);
    EXPECT_EQ(g[2], c.gains[2]);
  }
}

// A gain is 256 * (green mean / channel mean) * (applied green / applied channel). In the second
// case red gives 256 * 100/50 * 256/512 = 256: the gain already in the samples is taken out, so
// measuring corrected samples does not ask for the same correction twice. The last case gives
// 2.56e14 for red, too large for the int32 output.
INSTANTIATE_TEST_SUITE_P(
    Table, GainsFromSums,
    ::testing::Values(
        // Means 50, 100, 200: red doubled, blue halved.
        SumsCase{{256, 256, 256}, {500, 2000, 2000}, {10, 20, 10}, {512, 256, 128}},
        // The preset gains divide out: red preset 512 leaves red at unity.
        SumsCase{{512, 256, 128}, {50, 100, 200}, {1, 1, 1}, {256, 256, 256}},
        // Truncated, not rounded: 256 * 100 / 3 = 8533.33.
        SumsCase{{256, 256, 256}, {3, 100, 100}, {1, 1, 1}, {8533, 256, 256}},
        // An empty blue (or red) channel, a zero count, a zero green: neutral.
        SumsCase{{256, 256, 256}, {100, 100, 0}, {1, 1, 1}, {256, 256, 256}},
        SumsCase{{256, 256, 256}, {0, 100, 100}, {1, 1, 1}, {256, 256, 256}},
        SumsCase{{256, 256, 256}, {100, 100, 100}, {0, 1, 1}, {256, 256, 256}},
        SumsCase{{256, 256, 256}, {100, 0, 100}, {1, 1, 1}, {256, 256, 256}},
        // Quotients beyond 32 bits: neutral rather than a wrapped gain.
        SumsCase{{256, 256, 256}, {1e-3, 1e9, 1e9}, {1, 1, 1}, {256, 256, 256}}));

// Measurements through the camera's sums and through the pixels reach the
// same gains from the same means.
TEST(GainsFromSums, MeasurementUsesTheSameGains) {
  PipelinePtr p = MakePipeline(PipelineDepth::Bits8, 20, 20, 8, 1);
  p->bayerPhase = kPhaseRGGB;
  // A red gain other than unity makes the applied gains count in both ways. The expected gains are
  // computed first, from the same state the measurement starts with; counts of 1 let the means
  // stand in for the sums.
  p->appliedGain[0] = 300;
  auto raw = BayerScene(20, 20, 60, 110, 170);
  int32_t expect[3];
  ImagePipeline::GainsFromSums(p.get(), 60.0, 110.0, 170.0, 1, 1, 1, expect);
  ImagePipeline::MeasureWhiteBalance(p.get(), raw.data(), nullptr);
  int32_t t = 0, tint = 0;
  ASSERT_TRUE(GainsToTempTint(expect, &t, &tint));
  EXPECT_EQ(p->settings.wbTemp, t);
  EXPECT_EQ(p->settings.wbTint, tint);
  EXPECT_EQ(p->wbGain[0], expect[0]);
  EXPECT_EQ(p->wbGain[2], expect[2]);
}

// Temperature and tint reach the raw samples: set directly, and restored
// from a settings block.
TEST(GainTables, TemperatureAndTintGiveTheirGains) {
  for (PipelineDepth depth : {PipelineDepth::Bits8, PipelineDepth::Bits16}) {
    PipelinePtr p = MakePipeline(depth, 8, 8, depth == PipelineDepth::Bits8 ? 8 : 12, 1);
    EXPECT_EQ(p->gainsActive, 0);
    ASSERT_EQ(ImagePipeline::SetTempTint(p.get(), 3200, 1200), 1);
    int32_t g[3];
    TempTintToIntGains(3200, 1200, g);
    EXPECT_EQ(p->wbGain[0], g[0]);
    EXPECT_EQ(p->wbGain[1], g[1]);
    EXPECT_EQ(p->wbGain[2], g[2]);
    EXPECT_EQ(p->gainsActive, 1);
    PipelineSettings block{};
    // The block carries temperature and tint, and the second pipeline has to derive its gains from
    // them. Checking q against g shows that ApplySettings also refreshes the gains and the tables,
    // not just the stored settings.
    ImagePipeline::GetSettings(p.get(), &block);
    PipelinePtr q = MakePipeline(depth, 8, 8, depth == PipelineDepth::Bits8 ? 8 : 12, 1);
    ImagePipeline::ApplySettings(q.get(), &block);
    EXPECT_EQ(q->wbGain[0], g[0]);
    EXPECT_EQ(q->wbGain[2], g[2]);
    EXPECT_EQ(q->gainsActive, 1);
    // Back to the neutral pair: the raw stage is off again.
    ImagePipeline::SetTempTint(p.get(), kWbTempNeutral, kWbTintNeutral);
    EXPECT_EQ(p->gainsActive, 0);
  }
}

// ---------------------------------------------------------------------------
// Histogram

struct HistSpy {
  int calls = 0;
  float t[4][256] = {};
};
// Tables arrive as grey, red, green, blue, and each copy of 1024 bytes is 256 floats. They are
// copied out so that the test can read them after ProcessFrame has returned.
void SpyHist(const float* g, const float* r, const float* gr, const float* b, void* c) {
  auto* s = static_cast<HistSpy*>(c);
  ++s->calls;
  std::memcpy(s->t[0], g, 1024);
  std::memcpy(s->t[1], r, 1024);
  std::memcpy(s->t[2], gr, 1024);
  std::memcpy(s->t[3], b, 1024);
}

TEST(Histogram, UniformGreyFrameHasAllItsShareAtItsValue) {
  PipelinePtr p = MakePipeline(PipelineDepth::Bits8, 12, 10);
  HistSpy spy;
  p->histogramCallback = &SpyHist;
  p->histogramContext = &spy;
  p->histogramMode = 1;
  std::vector<uint8_t> raw(120, 100), out(size_t(DibStride(12, 24)) * 10);
  ImagePipeline::ProcessFrame(p.get(), raw.data(), out.data(), nullptr);
  ASSERT_EQ(spy.calls, 1);
  // Exact float comparison is sound here: 120 of 120 pixels is exactly 1 and the other bins are 0.
  // A flat frame stays flat through the demosaic, so no edge pixel strays into another bin.
  for (int k = 0; k < 4; ++k)
    for (int v = 0; v < 256; ++v) EXPECT_EQ(spy.t[k][v], v == 100 ? 1.0f : 0.0f) << k << " " << v;
  float copy[4][256];
  ImagePipeline::CopyHistogram(p.get(), copy[0], copy[1], copy[2], copy[3]);
  EXPECT_EQ(copy[3][100], 1.0f);
}

TEST(Histogram, SharesOfAColourFixture) {
  PipelinePtr p = MakePipeline(PipelineDepth::Bits8, 2, 2);
  Image<uint8_t> img(2, 2);
  img.Fill(0, 0, 0);
  // Lumas are truncated: 255 * 0.299 = 76.2, 255 * 0.587 = 149.7 and 255 * 0.114 = 29.1. Together
  // with the black pixel each falls in its own luma bin, one pixel of four, so each share is
  // exactly 0.25.
  img.at(0, 0)[2] = 255;  // red: luma 76
  img.at(1, 0)[1] = 255;  // green: luma 149
  img.at(0, 1)[0] = 255;  // blue: luma 29
  int32_t counts[4][256];
  ImagePipeline::ComputeHistogram(p.get(), 0, img.px.data(), 2, 2, img.stride, true, counts);
  EXPECT_EQ(p->histShares[0][76], 0.25f);
  EXPECT_EQ(p->histShares[0][149], 0.25f);
  EXPECT_EQ(p->histShares[0][29], 0.25f);
  EXPECT_EQ(p->histShares[0][0], 0.25f);
  EXPECT_EQ(p->histShares[1][255], 0.25f);
  EXPECT_EQ(p->histShares[1][0], 0.75f);
  EXPECT_EQ(p->histShares[2][255], 0.25f);
  EXPECT_EQ(p->histShares[3][255], 0.25f);
}

struct LiveSpy {
  int calls = 0;
  uint32_t format = 0;
  std::vector<int32_t> counts;
  // How many counts the callback copies. The callback gets no length, so the test must set this
  // before sending: 4096 for 12-bit grey, 3 * 1024 for 10-bit colour. Too large a value would read
  // past the pipeline's table.
  size_t n = 0;
};

TEST(Histogram, MonochromeTwelveBitsLiveAndOneShot) {
  PipelinePtr p = MakePipeline(PipelineDepth::Bits16, 4, 4, 12, 1, 0);
  static LiveSpy live;
  live = LiveSpy{};
  live.n = 4096;
  p->histogramDataCallback = [](const int32_t* c, uint32_t f, void* ctx) {
    auto* s = static_cast<LiveSpy*>(ctx);
    ++s->calls;
    s->format = f;
    s->counts.assign(c, c + s->n);
  };
  p->histogramDataContext = &live;
  HistSpy spy;
  p->histogramCallback = &SpyHist;
  p->histogramContext = &spy;
  p->histogramMode = 1;
  // A monochrome pipeline's frame: grey samples; its video frame is the
  // demosaic, so use the still-free path: count a working image directly.
  Image<uint16_t> img(4, 4);
  img.Fill(2000, 2000, 2000);
  // Changing the first sample of a pixel is enough: grey counting reads that one and ignores the
  // other two, so a single pixel moves from bin 2000 to bin 4095.
  img.at(0, 0)[0] = 4095;
  ImagePipeline::SendLiveHistogram(p.get(), img.px.data(), 4, 4, img.stride, 1, p->histogramDataCallback,
                                   &live);
  // The low bits give the depth, 12, and 0x8000 marks grey counts. The colour test below gets the
  // bare depth, 10.
  EXPECT_EQ(live.format, 0x800Cu);
  EXPECT_EQ(live.counts[2000], 15);
  EXPECT_EQ(live.counts[4095], 1);
  int32_t counts[4][256];
  ImagePipeline::ComputeHistogram(p.get(), 1, img.px.data(), 4, 4, img.stride, true, counts);
  // The shares have 256 bins at every depth, so a 12-bit sample is shifted right by 4: 2000 goes
  // to bin 125 and 4095 to bin 255. For grey the blue table repeats the same shares.
  EXPECT_EQ(p->histShares[0][2000 >> 4], 15.0f / 16.0f);
  EXPECT_EQ(p->histShares[3][255], 1.0f / 16.0f);
}

TEST(Histogram, LiveColourCountsAtTheFullDepth) {
  PipelinePtr p = MakePipeline(PipelineDepth::Bits16, 2, 1, 10);
  static LiveSpy live;
  live = LiveSpy{};
  live.n = 3 * 1024;
  Image<uint16_t> img(2, 1);
  img.at(0, 0)[0] = 1, img.at(0, 0)[1] = 2, img.at(0, 0)[2] = 3;
  img.at(1, 0)[0] = 60000, img.at(1, 0)[1] = 1023, img.at(1, 0)[2] = 0;  // above the depth: top bin
  ImagePipeline::SendLiveHistogram(
      p.get(), img.px.data(), 2, 1, img.stride, 0,
      [](const int32_t* c, uint32_t f, void* ctx) {
        auto* s = static_cast<LiveSpy*>(ctx);
        s->format = f;
        s->counts.assign(c, c + s->n);
      },
      &live);
  EXPECT_EQ(live.format, 10u);
  // The counts form three runs of 1024 bins, red, then green, then blue, although the pixels are
  // stored blue first. The values 1, 2 and 3 differ so that a swapped run shows.
  EXPECT_EQ(live.counts[3], 1);              // red
  EXPECT_EQ(live.counts[1024 + 2], 1);       // green
  EXPECT_EQ(live.counts[2048 + 1], 1);       // blue
  EXPECT_EQ(live.counts[2048 + 1023], 1);    // blue beyond the depth
  EXPECT_EQ(live.counts[1024 + 1023], 1);
}

TEST(Histogram, RegionSharesSumToOne) {
  PipelinePtr p = MakePipeline(PipelineDepth::Bits8, 16, 16);
  HistSpy spy;
  p->histogramCallback = &SpyHist;
  p->histogramContext = &spy;
  p->histogramMode = 1;
  // The region covers 8 columns and 4 rows, so the raw buffer holds 32 samples while the output is
  // sized for the whole frame. Shares must be divided by those 32 pixels; dividing by the frame's
  // 256 would make the sums 0.125.
  const RegionRect region{2, 4, 10, 8};
  std::vector<uint8_t> raw(8 * 4);
  std::mt19937 rng(5);
  for (auto& v : raw) v = uint8_t(rng());
  std::vector<uint8_t> out(size_t(DibStride(16, 24)) * 16);
  ImagePipeline::ProcessFrame(p.get(), raw.data(), out.data(), &region);
  ASSERT_EQ(spy.calls, 1);
  for (int k = 0; k < 4; ++k) {
    double sum = 0;
    for (int v = 0; v < 256; ++v) sum += spy.t[k][v];
    EXPECT_NEAR(sum, 1.0, 1e-6) << k;
  }
}

TEST(Histogram, MarkerBlinksAndInvertsTheRectangle) {
  PipelinePtr p = MakePipeline(PipelineDepth::Bits8, 10, 10);
  // Right and bottom are exclusive, and rows count from the top of the image while memory starts
  // at the bottom: row r is memory row 9 - r.
  RECT rect{2, 1, 5, 3};
  ASSERT_EQ(ImagePipeline::SetAERect(p.get(), &rect), 1);
  Image<uint8_t> img(10, 10);
  img.Fill(10, 20, 30);
  const auto plain = img.px;
  ImagePipeline::DrawAeMarker(p.get(), img.px.data(), 10, 10, img.stride, nullptr);  // frame 1: nothing
  EXPECT_EQ(img.px, plain);
  ImagePipeline::DrawAeMarker(p.get(), img.px.data(), 10, 10, img.stride, nullptr);  // frame 2: inverted
  // Image rows 1..2 from the top are memory rows 8 and 7; columns 2..4.
  EXPECT_EQ(img.at(2, 8)[0], 245);
  EXPECT_EQ(img.at(4, 7)[2], 225);
  EXPECT_EQ(img.at(5, 7)[2], 30);
  EXPECT_EQ(img.at(2, 9)[0], 10);
  EXPECT_EQ(img.at(2, 6)[0], 10);
  int inverted = 0;
  for (size_t i = 0; i < img.px.size(); ++i) inverted += img.px[i] != plain[i];
  // Two rows of three pixels with three samples each. None of 10, 20 and 30 is its own inverse, so
  // every marked sample counts as changed.
  EXPECT_EQ(inverted, 2 * 3 * 3);
  ImagePipeline::DrawAeMarker(p.get(), img.px.data(), 10, 10, img.stride, nullptr);  // frame 3: back again
  // All calls draw on the same buffer, and inverting twice restores it. Equality here therefore
  // means that frame 3 drew as well, and the inequality after frame 5 means that just one of
  // frames 4 and 5 drew.
  EXPECT_EQ(img.px, plain);
  ImagePipeline::DrawAeMarker(p.get(), img.px.data(), 10, 10, img.stride, nullptr);  // 4
  ImagePipeline::DrawAeMarker(p.get(), img.px.data(), 10, 10, img.stride, nullptr);  // 5: unmarked
  EXPECT_NE(img.px, plain);  // still as frame 4 left it
}

TEST(Histogram, MarkerOfARegionStaysInsideIt) {
  PipelinePtr p = MakePipeline(PipelineDepth::Bits16, 10, 10, 12);
  RECT rect{0, 0, 8, 8};
  ImagePipeline::SetAERect(p.get(), &rect);
  // Puts the counter just before frame 2, the first that draws, so the single call below has to
  // mark the image.
  p->markerFrameCount = 1;
  const RegionRect region{4, 4, 8, 8};  // memory rows 4..7, columns 4..7
  Image<uint16_t> img(4, 4);
  img.Fill(0, 0, 0);
  ImagePipeline::DrawAeMarker(p.get(), img.px.data(), 4, 4, img.stride, &region);
  // Image rows 0..7 are frame memory rows 9..2: the region's rows 4..7 all
  // lie inside; columns 4..7 as well.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(img.at(x, y)[0], 4095) << x << " " << y;
}

// ---------------------------------------------------------------------------
// Vignette

TEST(Vignette, DistancesOfASmallImage) {
  PipelinePtr p = MakePipeline(PipelineDepth::Bits8, 4, 3);
  std::vector<int32_t> d(12);
  std::vector<double> g(4);
  ImagePipeline::BuildVignetteTable(p.get(), 4, 3, d.data(), g.data(), g.size());
  // The centre is at (w/2, h/2) = (2, 1) and distances are truncated: the corner (0, 0) is sqrt(5)
  // = 2.24 away, so 2. These values index the gain table, so that table must have more entries
  // than the largest distance.
  const std::vector<int32_t> expect = {2, 1, 1, 1, 2, 1, 0, 1, 2, 1, 1, 1};
  EXPECT_EQ(d, expect);
}

TEST(Vignette, CornerOfSixByEightFindsItsGain) {
  PipelinePtr p = MakePipeline(PipelineDepth::Bits8, 6, 8);
  // The corner is 3 columns and 4 rows from the centre, so R is exactly 5 and the table needs R +
  // 1 entries. With amount 1 and mid point 0 the angle at the corner is 1 radian, which gives the
  // last gain.
  EXPECT_EQ(p->vignetteGain.size(), 6u);  // R = 5
  p->settings.vignetteAmount = 1;
  p->settings.vignetteMidPoint = 0;
  ImagePipeline::BuildVignetteTable(p.get(), 6, 8);
  EXPECT_EQ(p->vignetteDistance[0], 5);
  EXPECT_DOUBLE_EQ(p->vignetteGain[5], 1.0 / std::pow(std::cos(1.0), 4));
}

TEST(Vignette, AmountZeroLeavesGainOneAndLowersEachSampleByOne) {
  PipelinePtr p = MakePipeline(PipelineDepth::Bits8, 6, 4);
  p->settings.vignetteEnable = 1;
  ImagePipeline::SetVignette(p.get(), 0.0, 0.1);
  for (double g : p->vignetteGain) EXPECT_EQ(g, 1.0);
  Image<uint8_t> img(6, 4);
  img.Fill(100, 100, 100);
  img.at(0, 0)[0] = img.at(0, 0)[1] = img.at(0, 0)[2] = 0;
  img.at(1, 0)[0] = img.at(1, 0)[1] = img.at(1, 0)[2] = 255;
  ImagePipeline::ApplyVignette(p.get(), img.px.data(), 6, 4, img.stride, 0);
  for (int c = 0; c < 3; ++c) {
    // A gain of 1 does not mean unchanged samples: the stage's own arithmetic turns 100 into 99
    // and 255 into 254, while 0 stays 0. Enabling the vignette with amount 0 is thus not the same
    // as leaving it off.
    EXPECT_EQ(img.at(3, 3)[c], 99);
    EXPECT_EQ(img.at(0, 0)[c], 0);
    EXPECT_EQ(img.at(1, 0)[c], 254);
  }
}

TEST(Vignette, GainTwoOnGreyHundred) {
  PipelinePtr p = MakePipeline(PipelineDepth::Bits8, 1, 1);
  Image<uint8_t> img(1, 1);
  img.Fill(100, 100, 100);
  const int32_t d[1] = {0};
  const double g[1] = {2.0};
  // Passes one distance and one gain directly, so the pipeline's own tables play no part. The
  // result is 218 and not 200: the gain is not a plain factor on each sample.
  ApplyVignetteBand(p.get(), img.px.data(), 1, 1, img.stride, 3, d, g, 1);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(img.at(0, 0)[c], 218);
  // The 16-bit member uses the same constants on deeper samples.
  PipelinePtr q = MakePipeline(PipelineDepth::Bits16, 1, 1, 12);
  Image<uint16_t> deep(1, 1);
  deep.Fill(100, 100, 100);
  ApplyVignetteBand(q.get(), deep.px.data(), 1, 1, deep.stride, 3, d, g, 1);
  // The same 218 as at 8 bits shows that the constants are not scaled up with the sensor depth.
  for (int c = 0; c < 3; ++c) EXPECT_EQ(deep.at(0, 0)[c], 218);
}

TEST(Vignette, MidPointKeepsTheCentreAtGainOne) {
  PipelinePtr p = MakePipeline(PipelineDepth::Bits8, 640, 480);
  ASSERT_EQ(p->vignetteGain.size(), 401u);  // R = 400
  p->settings.vignetteEnable = 1;
  // The mid point is a fraction of the radius: 0.25 * 400 = 100, so entries 0 to 100 stay at
  // exactly 1 and the gain first rises at 101.
  ImagePipeline::SetVignette(p.get(), 1.0, 0.25);
  for (int i = 0; i <= 100; ++i) EXPECT_EQ(p->vignetteGain[i], 1.0) << i;
  EXPECT_GT(p->vignetteGain[101], 1.0);
  const std::vector<double> bright = p->vignetteGain;
  ImagePipeline::SetVignette(p.get(), -1.0, 0.25);
  for (size_t i = 0; i < bright.size(); ++i) {
    EXPECT_LE(p->vignetteGain[i], 1.0);
    // Changing the sign of the amount inverts the gain: brightening divides by the fourth power of
    // the cosine, darkening multiplies by it.
    EXPECT_NEAR(p->vignetteGain[i], 1.0 / bright[i], 1e-12);
  }
}

TEST(Vignette, LargeAmountsStopAtAQuarterTurn) {
  PipelinePtr p = MakePipeline(PipelineDepth::Bits8, 64, 48);
  p->settings.vignetteEnable = 1;
  // Past pi/2, about 1.57, the cosine changes sign and its fourth power would rise again, so a
  // larger angle would bend the gain back towards 1. The checks that the gain keeps its direction
  // towards the edge catch that, and isfinite catches a division by zero.
  for (double amount : {2.0, 5.0, 100.0, -3.0, -100.0}) {
    ImagePipeline::SetVignette(p.get(), amount, 0.0);
    for (size_t i = 0; i < p->vignetteGain.size(); ++i) {
      const double g = p->vignetteGain[i];
      ASSERT_TRUE(std::isfinite(g)) << amount << " " << i;
      ASSERT_GE(g, 0.0);
      if (i > 0) {
        if (amount > 0) ASSERT_GE(g, p->vignetteGain[i - 1]) << amount << " " << i;
        else ASSERT_LE(g, p->vignetteGain[i - 1]) << amount << " " << i;
      }
    }
    Image<uint8_t> img(64, 48);
    // Even a black corner must reach 255 with such gains, so the product has to be limited before
    // it becomes an integer; converting a double beyond the integer's range is undefined.
    img.Fill(0, 0, 0);
    img.at(5, 5)[1] = 80;
    ImagePipeline::ApplyVignette(p.get(), img.px.data(), 64, 48, img.stride, 0);
    if (amount > 0) EXPECT_EQ(img.at(0, 0)[0], 255) << amount;  // brightened to the top, never undefined
    else EXPECT_EQ(img.at(0, 0)[0], 0) << amount;
  }
}

TEST(Vignette, StillsGetTablesOfTheirOwnSize) {
  // The pipeline's own tables fit 4 x 4 pixels, while the still below is 16 x 12. Using them for
  // the still would index beyond their ends.
  PipelinePtr p = MakePipeline(PipelineDepth::Bits8, 4, 4, 8, 1, 0);
  p->settings.vignetteEnable = 1;
  ImagePipeline::SetVignette(p.get(), -1.0, 0.0);
  std::vector<uint8_t> raw(16 * 12, 200), out(size_t(DibStride(16, 24)) * 12);
  ASSERT_EQ(ImagePipeline::ProcessStill(p.get(), raw.data(), out.data(), 16, 12, 16, 12), 1);
  // Centre at gain 1 (200 -> 199), corner darkened.
  const int64_t s = DibStride(16, 24);
  // The centre is (8, 6), distance 0, where the gain of 1 gives 199 for 200. The corner is at the
  // full radius of 10, where the gain is cos(1)^4, about 0.085.
  EXPECT_EQ(out[6 * s + 8 * 3], 199);
  EXPECT_LT(out[0], 150);
}

}  // namespace

// Band split, with histogram shares: same as a whole frame.
TEST(PipelineThreads, HistogramSharesAndVignetteMatchAcrossBands) {
  const int w = 40, h = 31;
  std::vector<float> reference;
  std::vector<uint8_t> refOut;
  // The run with 2 processors comes first and becomes the reference for 4 and 8. The generator is
  // seeded again for each run, so all see the same raw samples, and every setting is made before
  // Start.
  for (int processors : {2, 4, 8}) {
    PipelinePtr p = MakePipeline(PipelineDepth::Bits8, w, h);
    p->bayerPhase = kPhaseRGGB;
    p->settings.vignetteEnable = 1;
    ImagePipeline::SetVignette(p.get(), 0.8, 0.05);
    const int32_t hsb[3] = {20, 160, 10};
    ImagePipeline::SetHueSaturationBrightness(p.get(), hsb);
    ImagePipeline::Start(p.get(), nullptr, processors);
    p->histogramMode = 1;
    std::vector<uint8_t> raw(size_t(w) * h);
    std::mt19937 rng(9);
    for (auto& v : raw) v = uint8_t(rng());
    std::vector<uint8_t> out(size_t(DibStride(w, 24)) * h);
    ImagePipeline::ProcessFrame(p.get(), raw.data(), out.data(), nullptr);
    std::vector<float> shares(4 * 256);
    // The four tables of 256 shares lie one after another in a single vector, so one comparison
    // covers them all. It is exact on purpose: how the rows are split into bands must not change a
    // single count.
    ImagePipeline::CopyHistogram(p.get(), &shares[0], &shares[256], &shares[512], &shares[768]);
    if (reference.empty()) {
      reference = shares;
      refOut = out;
    } else {
      EXPECT_EQ(shares, reference) << processors;
      EXPECT_EQ(out, refOut) << processors;
    }
  }
}
