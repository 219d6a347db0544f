// The bytes the whole per-frame processing delivers, pinned: the stages
// behind it have faster kernels for some machines, and every kernel must
// give exactly the bytes (and histogram shares) of the plain loops.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "sdk/pipeline/demosaic.h"
#include "sdk/pipeline/image_pipeline.h"

namespace {

struct PipelineDeleter {
  void operator()(ImagePipeline* p) const { ImagePipeline::Destroy(p); }
};
using PipelinePtr = std::unique_ptr<ImagePipeline, PipelineDeleter>;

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

// The bytes of these cases were taken from the plain per-pixel loops.
const FrameCase kFrameCases[] = {
    {"InUse8", 8, kOutputRgb24, 0, {0, 128, 0}, 0, 100, 1, false, true, {20, -5, -30}, 0xceaf45b72b5b6cf6ull},
    {"HueToneLevels8", 8, kOutputRgb24, 0, {25, 170, 12}, 15, 70, 1, true, true, {0, 0, 0}, 0xcaea773642ce011bull},
    {"ToneOnly8", 8, kOutputRgb24, 0, {0, 128, -20}, -30, 140, 0, false, false, {0, 0, 0}, 0x824bbac4085357b7ull},
    {"StrongMatrix8", 8, kOutputRgb24, 0, {-40, 255, 0}, 0, 100, 2, false, true, {50, 0, -60}, 0x903f90dce5d13b65ull},
    {"Monochrome8", 8, kOutputRgb24, 1, {30, 90, 5}, 10, 120, 1, true, true, {0, 0, 0}, 0xcaaaec6f1e4da142ull},
    {"Rgb32_8", 8, kOutputRgb32, 0, {10, 140, 0}, 5, 90, 1, false, true, {10, 10, -10}, 0xd9105e2a980499c9ull},
    {"InUse12", 12, kOutputRgb24, 0, {0, 128, 0}, 0, 100, 1, false, true, {20, -5, -30}, 0x392a17a76143cc23ull},
    {"HueToneLevels10", 10, kOutputRgb48, 0, {-25, 90, -12}, -15, 130, 1, true, true, {-3, 9, 0}, 0xd5484d91d2522e36ull},
    {"StrongMatrix16", 16, kOutputRgb48, 0, {170, 200, 30}, 40, 60, 2, false, true, {0, 0, 0}, 0x276cc3dcf360d387ull},
    {"StrongMatrix14", 14, kOutputRgb24, 0, {90, 60, 0}, 0, 100, 2, false, false, {-60, 0, 60}, 0x79380fd670427771ull},
    {"Monochrome12", 12, kOutputRgb48, 1, {0, 128, 0}, 0, 100, 0, false, true, {0, 0, 0}, 0x7b7d6085b05c3634ull},
    {"Rgb32_12", 12, kOutputRgb32, 0, {10, 140, 0}, 5, 90, 1, true, true, {10, 10, -10}, 0xf87795cfc0b9da8bull},
};

void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

class FrameBytes : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FrameBytes, PinnedWithZeroOneAndThreeWorkers) {
  const FrameCase& c = GetParam();
  const uint64_t none = RunCase(c, 2);
  ASSERT_NE(none, 0u) << "no pipeline";
  EXPECT_EQ(none, c.pinned) << std::hex << "0x" << none << "ull";
  EXPECT_EQ(RunCase(c, 4), none);
  EXPECT_EQ(RunCase(c, 8), none);
}

INSTANTIATE_TEST_SUITE_P(Cases, FrameBytes, ::testing::ValuesIn(kFrameCases),
                         [](const ::testing::TestParamInfo<FrameCase>& i) { return std::string(i.param.name); });

}  // namespace
