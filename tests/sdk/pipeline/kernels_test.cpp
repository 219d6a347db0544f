// The bytes the whole per-frame processing delivers, pinned: the stages
// behind it have faster kernels for some machines, and every kernel must
// give exactly the bytes (and histogram shares) of the plain loops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <memory>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "sdk/pipeline/demosaic.h"
#include "sdk/pipeline/image_pipeline.h"
#include "sdk/pipeline/kernels.h"
#include "sdk/pipeline/stages.h"

namespace {

const GainRange kGain{100, 5000, 100};
const ExposureRange kExpo{244, 2000000, 94000};

uint64_t Fnv(uint64_t h, const void* data, size_t n) {
  const auto* b = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
  return h;
}

struct FrameCase {
  const char* name;
  int bits;  // 8: the 8-bit pipeline
  int32_t format;
  int32_t chrome;
  int32_t hsb[3];
  int32_t contrast, gamma;
  int matrix;  // 0 none, 1 a colour correction, 2 one far outside any
  bool levels;
  bool curve;
  int32_t wb[3];  // interface gains (RGB-gain mode)
  uint64_t pinned;
};

const double kMatrices[3][9] = {{1, 0, 0, 0, 1, 0, 0, 0, 1},
                                {1.6, -0.4, -0.2, -0.3, 1.5, -0.2, -0.1, -0.5, 1.6},
                                {9.5, -7.25, 3.0, -12.0, 6.5, 8.0, 70.0, -80.0, 0.5}};

// Three frames of two sizes (one of an odd width), each with a histogram;
// the hash covers every delivered byte and every share.
uint64_t RunCase(const FrameCase& c, int processors) {
  uint64_t h = 1469598103934665603ull;
  for (auto [w, ht] : {std::pair{37, 23}, std::pair{70, 18}}) {
    PipelineCreateArgs a;
    a.outputWidth = a.frameWidth = a.sensorWidth = w;
    a.outputHeight = a.frameHeight = a.sensorHeight = ht;
    a.gainRange = &kGain;
    a.exposureRange = &kExpo;
    a.sensorBits = static_cast<uint8_t>(c.bits);
    a.tempTintMode = 0;
    a.curveAllowed = c.curve;
    a.outputFormat = c.format;
    const bool deep = c.bits > 8;
    PipelinePtr p(ImagePipeline::Create(deep ? PipelineDepth::Bits16 : PipelineDepth::Bits8, a));
    if (!p) return 0;
    p->bayerPhase = kPhaseGBRG;
    p->settings.chrome = c.chrome;
    ImagePipeline::SetHueSaturationBrightness(p.get(), c.hsb);
    ImagePipeline::SetContrastGamma(p.get(), c.contrast, c.gamma);
    if (c.matrix) ImagePipeline::SetColorMatrix(p.get(), kMatrices[c.matrix]);
    if (c.levels) {
      const uint8_t low[4] = {10, 3, 25, 7}, high[4] = {240, 200, 251, 180};
      ImagePipeline::SetLevelRange(p.get(), low, high);
    }
    ImagePipeline::SetWhiteBalanceGain(p.get(), c.wb);
    ImagePipeline::Start(p.get(), nullptr, processors);
    p->histogramMode = 3;
    const int bpp = c.format == kOutputRgb48 ? 48 : c.format == kOutputRgb32 ? 32 : 24;
    std::vector<uint8_t> out(size_t(DibStride(w, bpp)) * ht);
    std::mt19937 rng(uint32_t(c.bits * 7 + w));
    const uint32_t max = (1u << c.bits) - 1;
    for (int frame = 0; frame < 3; ++frame) {
      // Noise over a ramp, with runs of black and of the brightest value.
      std::vector<uint16_t> raw(size_t(w) * ht);
      for (size_t i = 0; i < raw.size(); ++i) {
        const uint32_t r = rng();
        raw[i] = (r & 15) == 0 ? 0 : (r & 15) == 1 ? uint16_t(max) : uint16_t((i * 7 + (r >> 8)) & max);
      }
      if (deep) {
        ImagePipeline::ProcessFrame(p.get(), raw.data(), out.data(), nullptr);
      } else {
        std::vector<uint8_t> raw8(raw.begin(), raw.end());
        ImagePipeline::ProcessFrame(p.get(), raw8.data(), out.data(), nullptr);
      }
      float shares[4][256];
      ImagePipeline::CopyHistogram(p.get(), shares[0], shares[1], shares[2], shares[3]);
      h = Fnv(h, out.data(), out.size());
      h = Fnv(h, shares, sizeof shares);
    }
  }
  return h;
}

// The bytes of these cases were taken from the plain per-pixel loops (the
// deep ones to 8 bits with zero row padding and fourth bytes).
const FrameCase kFrameCases[] = {
    {"InUse8", 8, kOutputRgb24, 0, {0, 128, 0}, 0, 100, 1, false, true, {20, -5, -30}, 0xceaf45b72b5b6cf6ull},
    {"HueToneLevels8", 8, kOutputRgb24, 0, {25, 170, 12}, 15, 70, 1, true, true, {0, 0, 0}, 0xcaea773642ce011bull},
    {"ToneOnly8", 8, kOutputRgb24, 0, {0, 128, -20}, -30, 140, 0, false, false, {0, 0, 0}, 0x824bbac4085357b7ull},
    {"StrongMatrix8", 8, kOutputRgb24, 0, {-40, 255, 0}, 0, 100, 2, false, true, {50, 0, -60}, 0x903f90dce5d13b65ull},
    {"Monochrome8", 8, kOutputRgb24, 1, {30, 90, 5}, 10, 120, 1, true, true, {0, 0, 0}, 0xcaaaec6f1e4da142ull},
    {"Rgb32_8", 8, kOutputRgb32, 0, {10, 140, 0}, 5, 90, 1, false, true, {10, 10, -10}, 0xd9105e2a980499c9ull},
    {"InUse12", 12, kOutputRgb24, 0, {0, 128, 0}, 0, 100, 1, false, true, {20, -5, -30}, 0x60f961fb85ccddb0ull},
    {"HueToneLevels10", 10, kOutputRgb48, 0, {-25, 90, -12}, -15, 130, 1, true, true, {-3, 9, 0}, 0xd5484d91d2522e36ull},
    {"StrongMatrix16", 16, kOutputRgb48, 0, {170, 200, 30}, 40, 60, 2, false, true, {0, 0, 0}, 0x276cc3dcf360d387ull},
    {"StrongMatrix14", 14, kOutputRgb24, 0, {90, 60, 0}, 0, 100, 2, false, false, {-60, 0, 60}, 0x52556f056a080b43ull},
    {"Monochrome12", 12, kOutputRgb48, 1, {0, 128, 0}, 0, 100, 0, false, true, {0, 0, 0}, 0x7b7d6085b05c3634ull},
    {"Rgb32_12", 12, kOutputRgb32, 0, {10, 140, 0}, 5, 90, 1, true, true, {10, 10, -10}, 0x27177e490a2e5995ull},
};

void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

class FrameBytes : public ::testing::TestWithParam<FrameCase> {};

// The kernel sets this machine runs, plain first.
std::vector<KernelSet> MachineKernels() {
  std::vector<KernelSet> sets{KernelSet::Plain};
  for (KernelSet set : {KernelSet::Avx2, KernelSet::Avx512Vbmi}) {
    LimitKernels(set);
    if (ActiveKernels() == set) sets.push_back(set);
  }
  LimitKernels(KernelSet::Avx512Vbmi);
  return sets;
}

// Lifts any cap when a test ends, however it ends.
struct KernelCap {
  explicit KernelCap(KernelSet set) { LimitKernels(set); }
  ~KernelCap() { LimitKernels(KernelSet::Avx512Vbmi); }
};

TEST_P(FrameBytes, PinnedWithZeroOneAndThreeWorkers) {
  const FrameCase& c = GetParam();
  for (KernelSet set : MachineKernels()) {
    KernelCap cap(set);
    SCOPED_TRACE(static_cast<int>(set));
    const uint64_t none = RunCase(c, 2);
    ASSERT_NE(none, 0u) << "no pipeline";
    EXPECT_EQ(none, c.pinned) << std::hex << "0x" << none << "ull";
    EXPECT_EQ(RunCase(c, 4), none);
    EXPECT_EQ(RunCase(c, 8), none);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FrameBytes, ::testing::ValuesIn(kFrameCases),
                         [](const ::testing::TestParamInfo<FrameCase>& i) { return std::string(i.param.name); });

void LiveCounts(const int32_t*, uint32_t, void* context) { ++*static_cast<int*>(context); }

// A deep pipeline reduces its working image to the 8-bit output; the bytes
// no stage writes (row padding, the fourth byte of 32-bit pixels) must not
// carry the frame before, whichever way that frame was reduced.
TEST(FrameBytesDeep, OutputDoesNotCarryThePreviousFrame) {
  struct Case { int32_t format; int width; bool liveFirst; int processors; } cases[] = {
      {kOutputRgb24, 37, false, 2}, {kOutputRgb24, 37, true, 8}, {kOutputRgb32, 20, false, 4},
      {kOutputRgb32, 21, true, 2}};
  const int ht = 19;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    auto make = [&] {
      PipelineCreateArgs a;
      a.outputWidth = a.frameWidth = a.sensorWidth = c.width;
      a.outputHeight = a.frameHeight = a.sensorHeight = ht;
      a.gainRange = &kGain;
      a.exposureRange = &kExpo;
      a.sensorBits = 12;
      a.curveAllowed = 1;
      a.outputFormat = c.format;
      PipelinePtr p(ImagePipeline::Create(PipelineDepth::Bits16, a));
      if (p) ImagePipeline::Start(p.get(), nullptr, c.processors);
      return p;
    };
    std::mt19937 rng(uint32_t(c.width));
    auto frame = [&] {
      std::vector<uint16_t> raw(size_t(c.width) * ht);
      for (auto& v : raw) v = uint16_t(rng() & 0xFFF);
      return raw;
    };
    const std::vector<uint16_t> first = frame(), second = frame();
    const size_t bytes = size_t(DibStride(c.width, c.format == kOutputRgb32 ? 32 : 24)) * ht;
    PipelinePtr both = make(), alone = make();
    ASSERT_TRUE(both && alone);
    int live = 0;
    if (c.liveFirst) {
      both->histogramDataCallback = &LiveCounts;
      both->histogramDataContext = &live;
    }
    std::vector<uint8_t> out(bytes, 0xAB), expect(bytes, 0xAB);
    std::vector<uint16_t> raw = first;
    ImagePipeline::ProcessFrame(both.get(), raw.data(), out.data(), nullptr);
    EXPECT_EQ(live, c.liveFirst ? 1 : 0);
    both->histogramDataCallback = nullptr;
    raw = second;
    ImagePipeline::ProcessFrame(both.get(), raw.data(), out.data(), nullptr);
    raw = second;
    ImagePipeline::ProcessFrame(alone.get(), raw.data(), expect.data(), nullptr);
    EXPECT_EQ(out, expect);
  }
}

// The raw stages change the caller's raw frame in place; with the bands
// sharing them out it must come back exactly as one thread leaves it (the
// depth clamp, then the white-balance gain of each sample's colour, once),
// and so must the image.
TEST(FrameBytesDeep, RawFrameIsBalancedInPlaceWhateverTheWorkers) {
  // Heights that give bands of several rows, of one row and of none.
  for (int ht : {27, 5, 4, 3})
  for (int32_t method : {kDemosaicBilinear, kDemosaicPpg}) {
    const int w = 30;
    std::vector<uint8_t> reference;
    for (int processors : {2, 4, 8}) {
      PipelineCreateArgs a;
      a.outputWidth = a.frameWidth = a.sensorWidth = w;
      a.outputHeight = a.frameHeight = a.sensorHeight = ht;
      a.gainRange = &kGain;
      a.exposureRange = &kExpo;
      a.sensorBits = 12;
      PipelinePtr p(ImagePipeline::Create(PipelineDepth::Bits16, a));
      ASSERT_TRUE(p);
      p->bayerPhase = kPhaseGRBG;
      p->videoDemosaic = method;
      const int32_t gains[3] = {40, 0, -35};
      ImagePipeline::SetWhiteBalanceGain(p.get(), gains);
      ASSERT_TRUE(p->gainsActive);
      ImagePipeline::Start(p.get(), nullptr, processors);
      std::mt19937 rng(9);
      std::vector<uint16_t> raw(size_t(w) * ht);
      for (auto& v : raw) v = uint16_t(rng() & 0x1FFF);  // half of them past the depth
      std::vector<uint16_t> expect = raw;
      for (auto& v : expect) v = std::min<uint16_t>(v, 4095);
      ApplyRawWhiteBalance(kPhaseGRBG, p->tables16.gain[0].data(), p->tables16.gain[1].data(),
                           p->tables16.gain[2].data(), w, ht, expect.data());
      std::vector<uint8_t> out(size_t(DibStride(w, 24)) * ht);
      ImagePipeline::ProcessFrame(p.get(), raw.data(), out.data(), nullptr);
      EXPECT_EQ(raw, expect) << ht << " " << method << " " << processors;
      if (reference.empty()) reference = out;
      EXPECT_EQ(out, reference) << ht << " " << method << " " << processors;
    }
  }
}

// A region of fewer rows than there are bands leaves the workers nothing to
// count; their counts of an earlier, larger frame must not reach the shares.
TEST(FrameBytesDeep, HistogramOfAShortRegionHoldsOnlyItsPixels) {
  const int w = 16, ht = 24;
  PipelineCreateArgs a;
  a.outputWidth = a.frameWidth = a.sensorWidth = w;
  a.outputHeight = a.frameHeight = a.sensorHeight = ht;
  a.gainRange = &kGain;
  a.exposureRange = &kExpo;
  PipelinePtr p(ImagePipeline::Create(PipelineDepth::Bits8, a));
  ASSERT_TRUE(p);
  ImagePipeline::Start(p.get(), nullptr, 8);
  ASSERT_EQ(p->workerCount, 3u);
  std::vector<uint8_t> raw(size_t(w) * ht, 200), out(size_t(DibStride(w, 24)) * ht);
  p->histogramMode = 1;
  ImagePipeline::ProcessFrame(p.get(), raw.data(), out.data(), nullptr);
  // Three rows: every worker band is empty (and a side below 4 has no
  // demosaic, so what is counted is what the output held).
  const RegionRect region{0, 0, 8, 3};
  std::vector<uint8_t> part(size_t(8) * 3, 40);
  p->histogramMode = 1;
  ImagePipeline::ProcessFrame(p.get(), part.data(), out.data(), &region);
  float shares[4][256];
  ImagePipeline::CopyHistogram(p.get(), shares[0], shares[1], shares[2], shares[3]);
  for (int k = 0; k < 4; ++k) {
    double sum = 0;
    for (float v : shares[k]) sum += v;
    EXPECT_NEAR(sum, 1.0, 1e-6) << k;
  }
}

// ---- each kernel beside the plain loop, on what the pins may not reach ----

// Coefficients at the clamp (+-2^20), ones whose low 14 bits are all set or
// clear, and every sample value at the row ends.
const int32_t kCoefficients[][9] = {
    {16384, 0, 0, 0, 16384, 0, 0, 0, 16384},
    {1048576, -1048576, 1048576, -1048576, 1048576, -1048576, 1048576, 1048576, -1048576},
    {-1, 16383, -16383, 16385, -16385, 32767, -32768, 7, -7},
    {26214, -6553, -3276, -4915, 24576, -3276, -1638, -8192, 26214},
    {-1048576, -1048576, -1048576, 1048575, 1048575, 1048575, 0, 0, 0},
};

// A pipeline of the depth (8: the 8-bit one) whose tables the kernels read.
PipelinePtr SmallPipeline(int bits) {
  PipelineCreateArgs a;
  a.outputWidth = a.frameWidth = a.sensorWidth = 64;
  a.outputHeight = a.frameHeight = a.sensorHeight = 6;
  a.sensorBits = uint8_t(bits);
  return PipelinePtr(ImagePipeline::Create(bits > 8 ? PipelineDepth::Bits16 : PipelineDepth::Bits8, a));
}

template <class T>
std::vector<T> Samples(int32_t w, int32_t h, int64_t stride, uint32_t top, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<T> v(size_t(stride * h));
  for (size_t i = 0; i < v.size(); ++i) {
    const uint32_t r = rng();
    v[i] = T((r & 7) == 0 ? top : (r & 7) == 1 ? 0 : (r >> 3) % (top + 1));
  }
  (void)w;
  return v;
}

template <class T>
void ColourStageMatches(int bits) {
  const bool deep = sizeof(T) == 2;
  PipelinePtr p = SmallPipeline(bits);
  ASSERT_TRUE(p);
  auto& t = [&]() -> auto& {
    if constexpr (sizeof(T) == 1) return p->tables8; else return p->tables16;
  }();
  using Entry = typename std::decay_t<decltype(t.product[0])>::value_type;
  for (const auto& k : kCoefficients) {
    // Tables as the builder makes them, from these coefficients.
    for (int i = 0; i < 9; ++i)
      for (size_t v = 0; v < t.product[i].size(); ++v) t.product[i][v] = static_cast<Entry>(v) * k[i];
    p->matrixOn = 1;
    for (bool tone : {false, true}) {
      p->settings.contrast = tone ? 20 : 0;
      if (tone) ImagePipeline::BuildToneTable(p.get());
      for (int32_t w : {1, 7, 8, 9, 23, 64}) {
        const int32_t h = 5;
        const int64_t stride = DemosaicStride(w, 3);
        // Samples up to the type's top: a caller's demosaic may exceed the depth.
        const uint32_t top = deep ? 65535u : 255u;
        const std::vector<T> in = Samples<T>(w, h, stride, top, uint32_t(w * 31 + k[2]));
        std::vector<T> plain = in, wide = in;
        {
          KernelCap cap(KernelSet::Plain);
          ApplyColorStage(p.get(), plain.data(), w, h, stride, 3, 0);
        }
        ApplyColorStage(p.get(), wide.data(), w, h, stride, 3, 0);
        ASSERT_EQ(wide, plain) << "width " << w << " k0 " << k[0] << " tone " << tone;
      }
    }
  }
}

TEST(Kernels, ColourStageOfEveryKernelSetIsThePlainOne) {
  ColourStageMatches<uint8_t>(8);
  for (int bits : {10, 12, 16}) ColourStageMatches<uint16_t>(bits);
}

template <class T>
void HistogramMatches(int bits) {
  const bool deep = sizeof(T) == 2;
  PipelinePtr p = SmallPipeline(bits);
  ASSERT_TRUE(p);
  for (int32_t w : {1, 7, 8, 9, 23, 64}) {
    const int32_t h = 6;
    const int64_t stride = DemosaicStride(w, 3);
    for (uint32_t top : {(1u << bits) - 1, deep ? 65535u : 255u}) {
      const std::vector<T> in = Samples<T>(w, h, stride, top, uint32_t(w + bits));
      for (int32_t mono : {0, 1}) {
        static int32_t plain[4][256], wide[4][256];
        {
          KernelCap cap(KernelSet::Plain);
          CountHistogram(p.get(), mono, in.data(), w, h, stride, 3, plain);
        }
        CountHistogram(p.get(), mono, in.data(), w, h, stride, 3, wide);
        for (int k = 0; k < (mono ? 1 : 4); ++k)
          for (int v = 0; v < 256; ++v)
            ASSERT_EQ(wide[k][v], plain[k][v]) << "width " << w << " table " << k << " bin " << v;
      }
    }
  }
}

TEST(Kernels, HistogramOfEveryKernelSetIsThePlainOne) {
  HistogramMatches<uint8_t>(8);
  for (int bits : {10, 12, 14, 16}) HistogramMatches<uint16_t>(bits);
}

// The fixed curve and the tone table of 8-bit pixels of three and of four
// bytes, on widths that end the rows at every place within a vector: the
// looked-up bytes as the plain loop gives them, the fourth byte and the row
// padding untouched.
TEST(Kernels, ByteTablesOfEveryKernelSetAreThePlainOnes) {
  PipelinePtr p = SmallPipeline(8);
  ASSERT_TRUE(p);
  p->settings.contrast = 25;
  p->settings.gamma = 80;
  ImagePipeline::BuildToneTable(p.get());
  for (KernelSet set : MachineKernels()) {
    for (int32_t step : {3, 4}) {
      for (int32_t w : {1, 5, 16, 21, 22, 43, 100}) {
        const int32_t h = 3;
        const int64_t stride = DemosaicStride(w, step) + 4;  // room past the row
        const std::vector<uint8_t> in = Samples<uint8_t>(w, h, stride, 255, uint32_t(w * 7 + step));
        for (int stage = 0; stage < 2; ++stage) {
          std::vector<uint8_t> plain = in, wide = in;
          auto run = [&](std::vector<uint8_t>& img) {
            if (stage == 0) ApplyToneCurve(p.get(), img.data(), w, h, stride, step);
            else ApplyColorStage(p.get(), img.data(), w, h, stride, step, 0);
          };
          {
            KernelCap cap(KernelSet::Plain);
            run(plain);
          }
          {
            KernelCap cap(set);
            run(wide);
          }
          ASSERT_EQ(wide, plain) << "set " << int(set) << " step " << step << " width " << w << " stage " << stage;
          ASSERT_NE(plain, in);
        }
      }
    }
  }
}

// The curve and the reduction to 8 bits in one pass give the bytes of the
// curve in place followed by the reduction, at every depth, with samples
// past the depth, a fourth sample and row padding.
TEST(Kernels, CurveStraightToBytesIsTheCurveThenTheReduction) {
  for (int bits = 8; bits <= 16; ++bits) {
    PipelinePtr p = SmallPipeline(bits);
    ASSERT_TRUE(p);
    for (int32_t step : {3, 4}) {
      for (int32_t w : {1, 6, 37, 64}) {
        const int32_t h = 3;
        const int64_t stride = DemosaicStride(w, step) + 2;
        std::vector<uint16_t> in = Samples<uint16_t>(w, h, stride, 65535, uint32_t(bits * 100 + w + step));
        for (size_t i = 0; i < in.size(); i += 3) in[i] &= uint16_t((1u << bits) - 1);  // most within the depth
        std::vector<uint16_t> curved = in;
        ApplyToneCurve(p.get(), curved.data(), w, h, stride, step);
        std::vector<uint8_t> expect(in.size()), got(in.size());
        ShiftTo8Bit(curved.data(), expect.data(), int64_t(in.size()), bits);
        for (KernelSet set : MachineKernels()) {
          KernelCap cap(set);
          ToneCurveTo8Bit(in.data(), got.data(), w, h, stride, step, bits);
          ASSERT_EQ(got, expect) << "bits " << bits << " step " << step << " width " << w << " set " << int(set);
        }
      }
    }
  }
}

// White-balance gains on an 8-bit raw frame: two colours take turns along
// every row, rows of any width (odd ones too) and every phase.
TEST(Kernels, RawGainsOfEveryKernelSetAreThePlainOnes) {
  std::vector<uint8_t> tables[3];
  const int32_t products[3] = {331, 256, 517};
  for (auto& t : tables) t.resize(256);
  BuildGainTables<uint8_t>(products, tables[0].data(), tables[1].data(), tables[2].data(), 8, 256);
  for (int32_t phase : {0, 1, 2, 3, 7}) {
    for (int32_t w : {1, 2, 63, 64, 65, 130, 257}) {
      const int32_t h = 3;
      const std::vector<uint8_t> in = Samples<uint8_t>(w, h, w, 255, uint32_t(w * 5 + phase));
      std::vector<uint8_t> plain = in;
      {
        KernelCap cap(KernelSet::Plain);
        ApplyRawWhiteBalance<uint8_t>(phase, tables[0].data(), tables[1].data(), tables[2].data(), w, h,
                                      plain.data());
      }
      if (phase <= 3) {
        ASSERT_NE(plain, in);
      }
      for (KernelSet set : MachineKernels()) {
        KernelCap cap(set);
        std::vector<uint8_t> wide = in;
        ApplyRawWhiteBalance<uint8_t>(phase, tables[0].data(), tables[1].data(), tables[2].data(), w, h,
                                      wide.data());
        ASSERT_EQ(wide, plain) << "phase " << phase << " width " << w << " set " << int(set);
      }
    }
  }
}

// Grey levels whose weighted sum lies at or next to a whole number, where a
// different order of the additions would truncate to another bin.
TEST(Kernels, GreyOnTheBinEdgesFollowsTheTables) {
  PipelineCreateArgs a;
  a.outputWidth = a.frameWidth = a.sensorWidth = 256;
  a.outputHeight = a.frameHeight = a.sensorHeight = 1;
  PipelinePtr p(ImagePipeline::Create(PipelineDepth::Bits8, a));
  const int64_t stride = DemosaicStride(256 * 3, 3);
  std::vector<uint8_t> img(static_cast<size_t>(stride));
  for (int v = 0; v < 256; ++v) {
    // Equal samples (sum = v exactly in real numbers) and their neighbours.
    for (int j = 0; j < 3; ++j) {
      uint8_t* px = img.data() + 3 * (3 * v + j);
      px[0] = px[1] = px[2] = uint8_t(v);
      if (j == 1 && v > 0) px[1] = uint8_t(v - 1);
      if (j == 2 && v < 255) px[2] = uint8_t(v + 1);
    }
  }
  static int32_t plain[4][256], wide[4][256];
  {
    KernelCap cap(KernelSet::Plain);
    CountHistogram(p.get(), 0, img.data(), 256 * 3, 1, stride, 3, plain);
  }
  CountHistogram(p.get(), 0, img.data(), 256 * 3, 1, stride, 3, wide);
  EXPECT_EQ(std::memcmp(plain, wide, sizeof plain), 0);
}

}  // namespace

namespace {

// In place and into another buffer, at every depth, with samples past the
// depth (their low byte after the shift is kept, not saturated).
TEST(Kernels, ReductionToEightBitsKeepsTheLowByteInPlace) {
  std::mt19937 rng(3);
  for (int bits : {8, 10, 12, 14, 16}) {
    for (int64_t n : {int64_t{1}, int64_t{15}, int64_t{16}, int64_t{17}, int64_t{100}, int64_t{1003}}) {
      std::vector<uint16_t> src(static_cast<size_t>(n));
      for (auto& v : src) v = uint16_t(rng());
      std::vector<uint8_t> expect(src.size());
      for (size_t i = 0; i < src.size(); ++i) expect[i] = uint8_t(src[i] >> (bits - 8));
      std::vector<uint8_t> apart(src.size());
      ShiftTo8Bit(src.data(), apart.data(), n, bits);
      EXPECT_EQ(apart, expect) << bits << " " << n;
      std::vector<uint16_t> same = src;
      auto* bytes = reinterpret_cast<uint8_t*>(same.data());
      ShiftTo8Bit(same.data(), bytes, n, bits);
      EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + n), expect) << bits << " " << n;
    }
  }
}

}  // namespace
