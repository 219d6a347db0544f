// The quality demosaics (VNG, PPG, AHD) on every vector path this processor
// has give exactly the bytes of their plain loops: every Bayer phase, widths
// around each vector step (odd ones included), 8, 10, 12 and 16 bits, three
// and four samples a pixel, and samples that drive the gradients, divisions
// and clamps to their ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "sdk/pipeline/demosaic.h"
#include "sdk/pipeline/image_pipeline.h"

namespace {

enum class Fill { Random, Extremes, Sparse, Ramp };

template <class T>
std::vector<T> Frame(int w, int h, int bits, Fill kind, unsigned seed) {
  std::mt19937 rng(seed);
  const unsigned maxv = (1u << bits) - 1;
  std::vector<T> v(static_cast<size_t>(w) * h);
  for (int i = 0; i < w * h; ++i) {
    switch (kind) {
      case Fill::Random: v[i] = static_cast<T>(rng() & maxv); break;
      // Full-scale steps: the largest gradients and estimates, clamped
      // results at both ends.
      case Fill::Extremes: v[i] = static_cast<T>((rng() & 1) ? maxv - (rng() & 1) : (rng() & 1)); break;
      // Flat with rare spikes: every count of directions taking part.
      case Fill::Sparse: v[i] = static_cast<T>((rng() % 11 == 0) ? maxv : maxv / 3); break;
      case Fill::Ramp: v[i] = static_cast<T>(((i % w) * 37 + (i / w) * 11) & maxv); break;
    }
  }
  return v;
}

constexpr int kVng = 1, kPpg = 2, kAhd = 3;

// A pipeline for AHD of the given depth, made for frames up to 520 x 40
// (its work images follow the sensor size; smaller frames use part of
// them). Made once per depth: making one per frame would dominate the run.
ImagePipeline* AhdPipeline(int bits) {
  static struct Made {
    ImagePipeline* p[17] = {};
    ~Made() {
      for (ImagePipeline* x : p)
        if (x) ImagePipeline::Destroy(x);
    }
  } made;
  if (!made.p[bits]) {
    PipelineCreateArgs a;
    a.outputWidth = a.frameWidth = a.sensorWidth = 520;
    a.outputHeight = a.frameHeight = a.sensorHeight = 40;
    a.sensorBits = static_cast<uint8_t>(bits);
    a.highBitDepth = bits > 8;
    a.outputFormat = bits > 8 ? kOutputRgb48 : kOutputRgb24;
    made.p[bits] = ImagePipeline::Create(bits > 8 ? PipelineDepth::Bits16 : PipelineDepth::Bits8, a);
  }
  return made.p[bits];
}

// Runs `method` on the path capped at `path`.
template <class T>
std::vector<T> RunMethod(int method, int path, int phase, int w, int h, int bits, int step,
                         const std::vector<T>& raw) {
  std::vector<T> out(static_cast<size_t>(DemosaicStride(w, step)) * h, static_cast<T>(0x5A5A));
  EXPECT_EQ(DemosaicLimitSimd(path), path);
  if (method == kVng) {
    DemosaicVng(phase, w, h, raw.data(), out.data(), bits, step);
  } else if (method == kPpg) {
    DemosaicPpg(phase, w, h, raw.data(), out.data(), bits, step);
  } else {
    ImagePipeline* p = AhdPipeline(bits);
    EXPECT_NE(p, nullptr);
    if (p) ImagePipeline::DemosaicAhd(p, phase, w, h, raw.data(), out.data(), step);
  }
  return out;
}

struct PathCase {
  int method;
  int path;
};

class QualityDemosaicPaths : public ::testing::TestWithParam<PathCase> {
 protected:
  void SetUp() override {
    const int path = GetParam().path;
    if (DemosaicLimitSimd(path) != path) GTEST_SKIP() << "path " << path << " not on this processor";
  }
  void TearDown() override { DemosaicLimitSimd(kDemosaicSimdAvx512); }

  template <class T>
  void Compare(const std::vector<int>& widths, const std::vector<int>& depths) {
    const PathCase pc = GetParam();
    for (int bits : depths)
      for (int phase = 0; phase < 4; ++phase)
        for (int w : widths)
          for (int step : {3, 4})
            for (Fill kind : {Fill::Random, Fill::Extremes, Fill::Sparse, Fill::Ramp}) {
              const int h = 9 + (w & 1);
              const auto raw = Frame<T>(w, h, bits, kind, static_cast<unsigned>(w * 31 + phase * 7 + bits));
              const auto plain = RunMethod<T>(pc.method, kDemosaicSimdScalar, phase, w, h, bits, step, raw);
              const auto wide = RunMethod<T>(pc.method, pc.path, phase, w, h, bits, step, raw);
              ASSERT_EQ(wide, plain) << "bits " << bits << " phase " << phase << " width " << w << " step " << step
                                     << " fill " << static_cast<int>(kind);
            }
  }
};

// Widths around 8, 16, 32 and 64 columns of interior, odd and even.
const std::vector<int> kWidths = {5, 6, 7, 11, 13, 20, 21, 22, 23, 36, 37, 38, 39, 53, 68, 69, 70, 71, 101, 134};

TEST_P(QualityDemosaicPaths, EightBitMatchesThePlainLoop) { Compare<uint8_t>(kWidths, {8}); }

TEST_P(QualityDemosaicPaths, DeepSamplesMatchThePlainLoop) { Compare<uint16_t>(kWidths, {10, 12, 16}); }

// A frame wide enough for long vector runs, with the fourth sample of every
// pixel left as it was.
TEST_P(QualityDemosaicPaths, WideFrameKeepsTheFourthSample) {
  const PathCase pc = GetParam();
  const int w = 517, h = 33;
  const auto raw = Frame<uint8_t>(w, h, 8, Fill::Random, 5);
  const auto plain = RunMethod<uint8_t>(pc.method, kDemosaicSimdScalar, 2, w, h, 8, 4, raw);
  const auto wide = RunMethod<uint8_t>(pc.method, pc.path, 2, w, h, 8, 4, raw);
  ASSERT_EQ(wide, plain);
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) ASSERT_EQ(wide[r * DemosaicStride(w, 4) + c * 4 + 3], 0x5A) << r << "," << c;
}

std::string CaseName(const ::testing::TestParamInfo<PathCase>& info) {
  static const char* const kMethods[] = {"", "Vng", "Ppg", "Ahd"};
  static const char* const kPaths[] = {"Scalar", "Ssse3", "Avx2", "Avx512"};
  return std::string(kMethods[info.param.method]) + kPaths[info.param.path];
}

INSTANTIATE_TEST_SUITE_P(EveryPath, QualityDemosaicPaths,
                         ::testing::Values(PathCase{kVng, kDemosaicSimdSsse3}, PathCase{kVng, kDemosaicSimdAvx2},
                                           PathCase{kVng, kDemosaicSimdAvx512}, PathCase{kPpg, kDemosaicSimdSsse3},
                                           PathCase{kPpg, kDemosaicSimdAvx2}, PathCase{kPpg, kDemosaicSimdAvx512},
                                           PathCase{kAhd, kDemosaicSimdSsse3}, PathCase{kAhd, kDemosaicSimdAvx2},
                                           PathCase{kAhd, kDemosaicSimdAvx512}),
                         CaseName);

// The live pipeline's bands run the bilinear, VNG and PPG demosaics on
// their own rows, the raw stages (here white-balance gains) done just
// before; rows near a band edge are read by both bands (the bands are
// pieces of one to a few rows at these heights). AHD runs in a round of its
// own between the raw round and the colour round. Whatever the workers, the
// image is the one a single thread makes.
TEST(PipelineThreads, QualityDemosaicsInBandsGiveTheSameBytes) {
  static const GainRange kGain{100, 5000, 100};
  static const ExposureRange kExpo{244, 2000000, 94000};
  for (PipelineDepth depth : {PipelineDepth::Bits8, PipelineDepth::Bits16})
    for (int32_t method : {kDemosaicBilinear, kDemosaicVng, kDemosaicPpg, kDemosaicAhd})
      for (int h : {61, 26, 11}) {
        const int w = 45;
        std::vector<uint8_t> reference;
        for (int processors : {2, 4, 8}) {
          PipelineCreateArgs a;
          a.outputWidth = a.frameWidth = a.sensorWidth = w;
          a.outputHeight = a.frameHeight = a.sensorHeight = h;
          a.gainRange = &kGain;
          a.exposureRange = &kExpo;
          a.sensorBits = depth == PipelineDepth::Bits8 ? 8 : 12;
          ImagePipeline* p = ImagePipeline::Create(depth, a);
          ASSERT_NE(p, nullptr);
          p->bayerPhase = kPhaseBGGR;
          p->videoDemosaic = method;
          const int32_t gains[3] = {40, 0, -35};
          ImagePipeline::SetWhiteBalanceGain(p, gains);
          ImagePipeline::Start(p, nullptr, processors);
          std::mt19937 rng(static_cast<unsigned>(h + method));
          std::vector<uint8_t> out(static_cast<size_t>(DibStride(w, 24)) * h);
          std::vector<uint8_t> all;
          for (int frame = 0; frame < 4; ++frame) {
            if (depth == PipelineDepth::Bits8) {
              std::vector<uint8_t> raw(static_cast<size_t>(w) * h);
              for (auto& v : raw) v = static_cast<uint8_t>(rng());
              ImagePipeline::ProcessFrame(p, raw.data(), out.data(), nullptr);
              all.insert(all.end(), raw.begin(), raw.end());
            } else {
              std::vector<uint16_t> raw(static_cast<size_t>(w) * h);
              for (auto& v : raw) v = static_cast<uint16_t>(rng() & 0xFFF);
              ImagePipeline::ProcessFrame(p, raw.data(), out.data(), nullptr);
              for (uint16_t v : raw) all.push_back(static_cast<uint8_t>(v >> 4));
            }
            all.insert(all.end(), out.begin(), out.end());
          }
          ImagePipeline::Destroy(p);
          if (reference.empty()) {
            reference = all;
          } else {
            EXPECT_EQ(all, reference) << "method " << method << " height " << h << " processors " << processors;
          }
        }
      }
}

// AHD shared by the delivery thread and the workers: the rows up to the
// choice in bands, the median pass as a wavefront of column strips over row
// groups. Frames wide enough for several strips a thread, heights that end
// on a short group (or have a single row), every phase, each vector path
// (the group height follows it), 8 to 16 bits: the samples one thread
// makes, frame after frame.
struct ShareCase {
  int w, h, bits, phase;
};

// A piece of the shared AHD to hold up: chunk of rows `chunk`, or unit
// `unit` of median strip `strip` (-1: none of that kind).
struct Hold {
  int chunk, strip, unit;
};

std::vector<uint8_t> AhdFrames(const ShareCase& c, int processors, int* strips, const Hold* hold = nullptr,
                               int* holds = nullptr) {
  const int phase = c.phase;
  PipelineCreateArgs a;
  a.outputWidth = a.frameWidth = a.sensorWidth = c.w;
  a.outputHeight = a.frameHeight = a.sensorHeight = c.h;
  a.sensorBits = static_cast<uint8_t>(c.bits);
  a.highBitDepth = c.bits > 8;
  a.outputFormat = c.bits > 8 ? kOutputRgb48 : kOutputRgb24;
  ImagePipeline* p = ImagePipeline::Create(c.bits > 8 ? PipelineDepth::Bits16 : PipelineDepth::Bits8, a);
  EXPECT_NE(p, nullptr);
  if (!p) return {};
  p->bayerPhase = phase;
  p->videoDemosaic = kDemosaicAhd;
  ImagePipeline::Start(p, nullptr, processors);
  if (hold) {
    p->ahdShare.holdChunk = hold->chunk;
    p->ahdShare.holdStrip = hold->strip;
    p->ahdShare.holdUnit = hold->unit;
    p->ahdShare.holdMilliseconds = 40;
  }
  const size_t bytes = static_cast<size_t>(DibStride(c.w, c.bits > 8 ? 48 : 24)) * c.h;
  std::vector<uint8_t> all;
  for (int frame = 0; frame < 2; ++frame) {
    const Fill kind = frame == 0 ? Fill::Random : Fill::Extremes;
    const unsigned seed = static_cast<unsigned>(c.w * 7 + c.h + phase * 3 + frame);
    std::vector<uint8_t> out(bytes, 0x5A);
    if (c.bits > 8) {
      auto raw = Frame<uint16_t>(c.w, c.h, c.bits, kind, seed);
      ImagePipeline::ProcessFrame(p, raw.data(), out.data(), nullptr);
    } else {
      auto raw = Frame<uint8_t>(c.w, c.h, 8, kind, seed);
      ImagePipeline::ProcessFrame(p, raw.data(), out.data(), nullptr);
    }
    all.insert(all.end(), out.begin(), out.end());
  }
  *strips = p->workerCount > 0 ? p->ahdShare.strips : 0;
  if (holds) *holds = p->ahdShare.holds.load();
  ImagePipeline::Destroy(p);
  return all;
}

TEST(PipelineThreads, AhdSharedByTheThreadsGivesTheSameSamples) {
  const ShareCase cases[] = {{301, 83, 8, 0}, {301, 83, 8, 3},  {2000, 37, 8, 1}, {600, 150, 12, 2},
                             {97, 23, 12, 0}, {97, 23, 12, 1},  {97, 23, 12, 2},  {97, 23, 12, 3},
                             {300, 40, 14, 1}, {203, 21, 16, 2}, {64, 5, 8, 3},    {45, 6, 12, 0},
                             // The deepest samples and the widest frames the int16 lanes of the
                             // median pass take, and the first ones past them; groups of 16 rows
                             // ending on a single row.
                             {150, 37, 13, 1}, {150, 37, 14, 3}, {16383, 7, 12, 2}, {16384, 7, 12, 0}};
  int widest = 0;
  for (int path : {kDemosaicSimdScalar, kDemosaicSimdAvx2, kDemosaicSimdAvx512}) {
    if (DemosaicLimitSimd(path) != path) continue;
    for (const ShareCase& c : cases) {
      int strips = 0;
      const auto reference = AhdFrames(c, 2, &strips);
      for (int processors : {4, 8}) {
        const auto shared = AhdFrames(c, processors, &strips);
        ASSERT_EQ(shared, reference) << "path " << path << " size " << c.w << "x" << c.h << " bits " << c.bits
                                     << " phase " << c.phase << " processors " << processors;
        widest = std::max(widest, strips);
      }
    }
  }
  DemosaicLimitSimd(kDemosaicSimdAvx512);
  // The widest frame was cut into several strips for each of the threads.
  EXPECT_GE(widest, 12);
}

// One thread held up (as when the system runs something else on its core)
// on a piece the others need: a chunk of rows the median pass reads, the
// wavefront's first piece, one in its middle, the last strip's late unit.
// The others go on with what does not depend on it, wait for the rest, and
// the frame comes out as one thread makes it. The 1500x300 frame has 3
// chunks of rows, 10 strips and at least 5 units on every path.
TEST(PipelineThreads, AhdWithOneThreadHeldUpGivesTheSameSamples) {
  const Hold holds[] = {{0, -1, -1}, {2, -1, -1}, {-1, 0, 0}, {-1, 4, 1}, {-1, 9, 4}};
  for (int path : {kDemosaicSimdScalar, kDemosaicSimdAvx2, kDemosaicSimdAvx512}) {
    if (DemosaicLimitSimd(path) != path) continue;
    for (int bits : {8, 12}) {
      const ShareCase c{1500, 300, bits, 1};
      int strips = 0;
      const auto reference = AhdFrames(c, 2, &strips);
      for (const Hold& hold : holds) {
        int held = 0;
        const auto shared = AhdFrames(c, 8, &strips, &hold, &held);
        const std::string what = "path " + std::to_string(path) + " bits " + std::to_string(bits) + " chunk " +
                                 std::to_string(hold.chunk) + " strip " + std::to_string(hold.strip) + " unit " +
                                 std::to_string(hold.unit);
        EXPECT_EQ(strips, 10) << what;
        // Held once a frame: the piece was there and taken.
        EXPECT_EQ(held, 2) << what;
        ASSERT_EQ(shared, reference) << what;
      }
    }
  }
  DemosaicLimitSimd(kDemosaicSimdAvx512);
}

}  // namespace
