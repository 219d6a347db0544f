// Adaptive homogeneity demosaic: whole frames of every Bayer phase against a
// plain per-pixel transcription of the method, flat frames, the choice at
// edges and on ties, the work images' lifetime, frames without an interior.
#include "sdk/pipeline/ahd_demosaic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "sdk/pipeline/demosaic.h"
#include "sdk/pipeline/image_pipeline.h"

namespace {

// The method written out pixel by pixel on plain int arrays, as slowly and
// literally as possible.
template <class T>
std::vector<T> Reference(int phase, int w, int h, const std::vector<T>& raw, int bits) {
  const int maxv = (1 << bits) - 1;
  const int64_t S = DemosaicStride(w, 3);
  std::vector<T> out(static_cast<size_t>(S) * h, 0);
  DemosaicBorder(phase, raw.data(), out.data(), w, h, bits, 3);
  if (std::min(w, h) < 5) return out;
  auto clampv = [&](long long v) { return static_cast<int>(std::min<long long>(maxv, std::max(0LL, v))); };
  auto P = [&](int r, int c) { return static_cast<int>(raw[r * w + c]); };
  auto interior = [&](int r, int c) { return r >= 2 && r < h - 2 && c >= 2 && c < w - 2; };
  // cand[k][r][c][ch], k 0 = row-wise, 1 = column-wise; ring from the border pass.
  std::vector<int> cand[2];
  for (auto& cd : cand) {
    cd.assign(static_cast<size_t>(w) * h * 3, 0);
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < w; ++c)
        for (int ch = 0; ch < 3; ++ch) cd[(r * w + c) * 3 + ch] = out[r * S + c * 3 + ch];
  }
  auto at = [&](int k, int r, int c, int ch) -> int& { return cand[k][(r * w + c) * 3 + ch]; };
  for (int r = 2; r < h - 2; ++r)
    for (int c = 2; c < w - 2; ++c) {
      if (BayerColourAt(phase, r, c) == 1) {
        at(0, r, c, 1) = at(1, r, c, 1) = P(r, c);
      } else {
        at(0, r, c, 1) = clampv((P(r, c - 1) >> 1) + (P(r, c + 1) >> 1) + (P(r, c) >> 1) - (P(r, c - 2) >> 2) -
                                (P(r, c + 2) >> 2));
        at(1, r, c, 1) = clampv((P(r - 1, c) >> 1) + (P(r + 1, c) >> 1) + (P(r, c) >> 1) - (P(r - 2, c) >> 2) -
                                (P(r + 2, c) >> 2));
      }
    }
  for (int k = 0; k < 2; ++k)
    for (int r = 2; r < h - 2; ++r)
      for (int c = 2; c < w - 2; ++c) {
        const int col = BayerColourAt(phase, r, c);
        auto diff = [&](int rr, int cc) { return P(rr, cc) - at(k, rr, cc, 1); };
        if (col == 1) {
          const int X = BayerColourAt(phase, r, c + 1), Y = BayerColourAt(phase, r + 1, c);
          at(k, r, c, X) = clampv(P(r, c) + diff(r, c - 1) / 2 + diff(r, c + 1) / 2);
          at(k, r, c, Y) = clampv(P(r, c) + diff(r - 1, c) / 2 + diff(r + 1, c) / 2);
        } else {
          at(k, r, c, 2 - col) = clampv(at(k, r, c, 1) + diff(r - 1, c - 1) / 4 + diff(r - 1, c + 1) / 4 +
                                        diff(r + 1, c - 1) / 4 + diff(r + 1, c + 1) / 4);
          at(k, r, c, col) = P(r, c);
        }
      }
  // Y, Cb, Cr of every pixel that is not on the outermost line.
  std::vector<long long> yc[2];
  const double kk = maxv / 255;
  for (int k = 0; k < 2; ++k) {
    yc[k].assign(static_cast<size_t>(w) * h * 3, 0);
    for (int r = 1; r < h - 1; ++r)
      for (int c = 1; c < w - 1; ++c) {
        const double B = at(k, r, c, 0), G = at(k, r, c, 1), R = at(k, r, c, 2);
        const double v[3] = {
            16 * kk + 0.2567882352941176 * R + 0.5041294117647058 * G + 0.09790588235294118 * B,
            128 * kk - 0.1482235294117647 * R - 0.2909921568627451 * G + 0.4392156862745098 * B,
            128 * kk + 0.4392156862745098 * R - 0.36778823529411764 * G - 0.07142745098039215 * B};
        for (int ch = 0; ch < 3; ++ch)
          yc[k][(r * w + c) * 3 + ch] = v[ch] > maxv ? maxv : (v[ch] < 0 ? 0 : static_cast<long long>(v[ch]));
      }
  }
  auto Y = [&](int k, int r, int c) { return yc[k][(r * w + c) * 3]; };
  auto d2 = [&](int k, int r, int c, int r2, int c2) {
    const long long a = yc[k][(r2 * w + c2) * 3 + 1] - yc[k][(r * w + c) * 3 + 1];
    const long long b = yc[k][(r2 * w + c2) * 3 + 2] - yc[k][(r * w + c) * 3 + 2];
    return a * a + b * b;
  };
  std::vector<int> hom[2];
  for (auto& m : hom) m.assign(static_cast<size_t>(w) * h, 0);
  for (int r = 2; r < h - 2; ++r)
    for (int c = 2; c < w - 2; ++c) {
      const long long el = std::min(std::max(std::llabs(Y(1, r - 1, c) - Y(1, r, c)), std::llabs(Y(1, r + 1, c) - Y(1, r, c))),
                                    std::max(std::llabs(Y(0, r, c - 1) - Y(0, r, c)), std::llabs(Y(0, r, c + 1) - Y(0, r, c))));
      const long long ec = static_cast<long long>(std::floor(std::sqrt(static_cast<double>(
          std::min(std::max(d2(1, r, c, r - 1, c), d2(1, r, c, r + 1, c)),
                   std::max(d2(0, r, c, r, c - 1), d2(0, r, c, r, c + 1)))))));
      for (int k = 0; k < 2; ++k) {
        int n = 1;
        const int nb[4][2] = {{1, 0}, {0, 1}, {0, -1}, {-1, 0}};
        for (auto& d : nb)
          if (std::llabs(Y(k, r + d[0], c + d[1]) - Y(k, r, c)) <= el && d2(k, r, c, r + d[0], c + d[1]) <= ec * ec) ++n;
        hom[k][r * w + c] = n;
      }
    }
  for (int r = 2; r < h - 2; ++r)
    for (int c = 2; c < w - 2; ++c) {
      int sum[2] = {0, 0};
      for (int k = 0; k < 2; ++k)
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) sum[k] += hom[k][(r + dy) * w + c + dx];
      const int k = sum[1] >= sum[0] ? 1 : 0;
      for (int ch = 0; ch < 3; ++ch) out[r * S + c * 3 + ch] = static_cast<T>(at(k, r, c, ch));
    }
  auto O = [&](int r, int c, int ch) { return static_cast<int>(out[r * S + c * 3 + ch]); };
  for (int r = 2; r < h - 2; ++r)
    for (int c = 2; c < w - 2; ++c) {
      for (int ch : {2, 0}) {
        std::vector<int> v;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx)
            if (dy || dx) v.push_back(O(r + dy, c + dx, ch) - O(r + dy, c + dx, 1));
        std::sort(v.begin(), v.end());
        out[r * S + c * 3 + ch] = static_cast<T>(clampv(O(r, c, 1) + (v[3] + v[4]) / 2));
      }
      int m[2];
      for (int j = 0; j < 2; ++j) {
        const int ch = j == 0 ? 2 : 0;
        std::vector<int> v = {O(r - 1, c, 1) - O(r - 1, c, ch), O(r + 1, c, 1) - O(r + 1, c, ch),
                              O(r, c - 1, 1) - O(r, c - 1, ch), O(r, c + 1, 1) - O(r, c + 1, ch)};
        std::sort(v.begin(), v.end());
        m[j] = (v[1] + v[2]) / 2;
      }
      out[r * S + c * 3 + 1] = static_cast<T>(clampv((m[0] + O(r, c, 0) + m[1] + O(r, c, 2)) / 2));
    }
  (void)interior;
  return out;
}

const GainRange kGain{100, 400, 100};
const ExposureRange kExpo{100, 1000000, 10000};

class AhdTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (ImagePipeline* p : made_) ImagePipeline::Destroy(p);
  }
  ImagePipeline* Make(int sw, int sh, bool deep, int bits) {
    PipelineCreateArgs a;
    a.outputWidth = a.frameWidth = a.sensorWidth = sw;
    a.outputHeight = a.frameHeight = a.sensorHeight = sh;
    a.gainRange = &kGain;
    a.exposureRange = &kExpo;
    a.sensorBits = static_cast<uint8_t>(bits);
    a.highBitDepth = deep;
    if (deep) a.outputFormat = kOutputRgb48;
    ImagePipeline* p = ImagePipeline::Create(deep ? PipelineDepth::Bits16 : PipelineDepth::Bits8, a);
    EXPECT_NE(p, nullptr);
    made_.push_back(p);
    return p;
  }
  template <class T>
  std::vector<T> Run(ImagePipeline* p, int phase, int w, int h, const std::vector<T>& raw) {
    std::vector<T> out(static_cast<size_t>(DemosaicStride(w, 3)) * h, 0);
    ImagePipeline::DemosaicAhd(p, phase, w, h, raw.data(), out.data(), 3);
    return out;
  }
  std::vector<ImagePipeline*> made_;
};

template <class T>
std::vector<T> Noise(int w, int h, int bits, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<T> v(static_cast<size_t>(w) * h);
  for (auto& x : v) x = static_cast<T>(rng() & ((1u << bits) - 1));
  return v;
}

// Blocks of flat colour plus noise: edges in both directions.
template <class T>
std::vector<T> Scene(int w, int h, int bits, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<T> v(static_cast<size_t>(w) * h);
  const int maxv = (1 << bits) - 1;
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) {
      const int base = ((r / 5 + c / 4) % 3) * maxv / 3 + (c % 2) * maxv / 8;
      v[r * w + c] = static_cast<T>(std::min<int>(maxv, base + static_cast<int>(rng() % (maxv / 16 + 1))));
    }
  return v;
}

struct MosaicCase {
  int phase, w, h;
};
const MosaicCase kMosaics[] = {{0, 12, 10}, {1, 12, 10}, {2, 12, 10}, {3, 12, 10},
                               {0, 9, 7},   {1, 7, 9},   {2, 5, 5},   {3, 13, 11}};

TEST_F(AhdTest, EveryPhaseMatchesThePlainTranscription8Bit) {
  for (const MosaicCase& m : kMosaics) {
    for (unsigned seed = 1; seed <= 3; ++seed) {
      ImagePipeline* p = Make(16, 16, false, 8);
      const auto raw = seed == 1 ? Noise<uint8_t>(m.w, m.h, 8, seed) : Scene<uint8_t>(m.w, m.h, 8, seed);
      EXPECT_EQ(Run(p, m.phase, m.w, m.h, raw), Reference(m.phase, m.w, m.h, raw, 8))
          << "phase " << m.phase << " " << m.w << "x" << m.h << " seed " << seed;
    }
  }
}

TEST_F(AhdTest, EveryPhaseMatchesThePlainTranscription16Bit) {
  for (int bits : {10, 12, 16}) {
    for (const MosaicCase& m : kMosaics) {
      for (unsigned seed = 1; seed <= 3; ++seed) {
        ImagePipeline* p = Make(16, 16, true, bits);
        const auto raw = seed == 1 ? Noise<uint16_t>(m.w, m.h, bits, seed) : Scene<uint16_t>(m.w, m.h, bits, seed);
        EXPECT_EQ(Run(p, m.phase, m.w, m.h, raw), Reference(m.phase, m.w, m.h, raw, bits))
            << bits << " bits, phase " << m.phase << " " << m.w << "x" << m.h << " seed " << seed;
      }
    }
  }
}

uint64_t Fnv1a(const void* data, size_t bytes) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < bytes; ++i) {
    h ^= static_cast<const uint8_t*>(data)[i];
    h *= 1099511628211ull;
  }
  return h;
}

// Larger random mosaics, wider than any vector and with odd sizes, on every
// phase and depth: the same bytes as the transcription, and as the first
// plain implementation of the method (its image hashes, kept here).
struct GoldenCase {
  int bits;
  bool scene;
  uint64_t hash[4];  // per phase
};
const GoldenCase kGolden[] = {
    {8, false, {0x02f11fc7f5e53e78, 0x30b11af8bb026169, 0x314b9e92efdec0a1, 0xc3e5280f3e075885}},
    {8, true, {0x6e38171e43bbe67e, 0x6c5c860b535e74ef, 0x91fd3547bf334d68, 0x782b2cb27bbf9a42}},
    {12, false, {0xc29715d75f53c3a1, 0x7dd1a42a441f5d28, 0x051c53c167d05bda, 0xaa208712e2848692}},
    {12, true, {0xf6d033a1efbae785, 0x238140cfb23d9dbf, 0x82dae6908ef8dafb, 0xfe535f3db496defa}},
    {16, false, {0x1cc4294e9d8ce981, 0xe5e286772122ccf7, 0x37dec4b49323e27c, 0x9be4ed08f59af5c8}},
    {16, true, {0xa99cfcca643f0c39, 0xc7797ecad026b75a, 0x8658725a3737d629, 0xc777da119e642f3f}},
};

template <class T>
uint64_t GoldenRun(ImagePipeline* p, int phase, int w, int h, const std::vector<T>& raw, int bits, bool compare) {
  std::vector<T> out(static_cast<size_t>(DemosaicStride(w, 3)) * h, 0);
  ImagePipeline::DemosaicAhd(p, phase, w, h, raw.data(), out.data(), 3);
  if (compare) {
    EXPECT_EQ(out, Reference(phase, w, h, raw, bits)) << bits << " bits, phase " << phase;
  }
  return Fnv1a(out.data(), out.size() * sizeof(T));
}

// Every vector path this processor has gives the same bytes; the slow
// transcription is compared on the widest one only.
TEST_F(AhdTest, LargeRandomMosaicsKeepTheirBytes) {
  const int w = 251, h = 187;
  const int widest = DemosaicLimitSimd(kDemosaicSimdAvx512);
  for (const GoldenCase& g : kGolden) {
    ImagePipeline* p = Make(w + 9, h + 5, g.bits > 8, g.bits);
    for (int path : {kDemosaicSimdAvx512, kDemosaicSimdAvx2, kDemosaicSimdSsse3, kDemosaicSimdScalar}) {
      if (DemosaicLimitSimd(path) != path) continue;
      for (int phase = 0; phase < 4; ++phase) {
        const unsigned seed = static_cast<unsigned>(g.bits * 10 + phase + (g.scene ? 100 : 0));
        const bool compare = path == widest;
        uint64_t got;
        if (g.bits == 8) {
          const auto raw = g.scene ? Scene<uint8_t>(w, h, 8, seed) : Noise<uint8_t>(w, h, 8, seed);
          got = GoldenRun(p, phase, w, h, raw, 8, compare);
        } else {
          const auto raw = g.scene ? Scene<uint16_t>(w, h, g.bits, seed) : Noise<uint16_t>(w, h, g.bits, seed);
          got = GoldenRun(p, phase, w, h, raw, g.bits, compare);
        }
        EXPECT_EQ(got, g.hash[phase]) << std::hex << "0x" << got << std::dec << " for " << g.bits << " bits, "
                                      << (g.scene ? "scene" : "noise") << ", phase " << phase << ", path " << path;
      }
    }
  }
  DemosaicLimitSimd(kDemosaicSimdAvx512);
}

// Samples at both ends of the range and at half of it: the largest chroma
// distances there are, where the threshold's root is most likely to be
// taken wrongly.
template <class T>
std::vector<T> Extremes(int w, int h, int bits, unsigned seed) {
  std::mt19937 rng(seed);
  const unsigned maxv = (1u << bits) - 1;
  std::vector<T> v(static_cast<size_t>(w) * h);
  for (auto& x : v) {
    const unsigned pick = rng() % 4;
    x = static_cast<T>(pick == 0 ? 0 : pick == 1 ? maxv - (rng() & 3) : pick == 2 ? maxv / 2 : rng() & maxv);
  }
  return v;
}

// Every depth the deep path takes, wider than the widest vector and odd,
// on every phase and every vector path: the transcription's bytes. (The
// depths between the hashed ones take other ways to the chroma threshold's
// root.)
TEST_F(AhdTest, EveryDepthMatchesTheTranscriptionOnEveryPath) {
  struct DepthCase {
    int bits, w, h;
  } cases[] = {{9, 67, 23}, {10, 67, 23}, {11, 53, 21}, {12, 67, 23}, {13, 53, 21}, {14, 67, 23}, {15, 41, 19},
               {16, 41, 19}};
  for (const DepthCase& d : cases) {
    ImagePipeline* p = Make(d.w, d.h, true, d.bits);
    for (int phase = 0; phase < 4; ++phase)
      for (bool extremes : {false, true}) {
        const unsigned seed = static_cast<unsigned>(d.bits * 8 + phase * 2 + extremes);
        const auto raw =
            extremes ? Extremes<uint16_t>(d.w, d.h, d.bits, seed) : Noise<uint16_t>(d.w, d.h, d.bits, seed);
        const auto want = Reference(phase, d.w, d.h, raw, d.bits);
        for (int path : {kDemosaicSimdAvx512, kDemosaicSimdAvx2, kDemosaicSimdSsse3, kDemosaicSimdScalar}) {
          if (DemosaicLimitSimd(path) != path) continue;
          EXPECT_EQ(Run(p, phase, d.w, d.h, raw), want)
              << d.bits << " bits, phase " << phase << (extremes ? ", extremes" : ", noise") << ", path " << path;
        }
      }
  }
  DemosaicLimitSimd(kDemosaicSimdAvx512);
}

// The AVX2 path keeps the median pass in 16-bit lanes up to 13-bit samples
// and frames narrower than a column count 16 bits hold, and in 32-bit lanes
// beyond: both sides of each limit, at the extremes of the range (the
// largest sums the pass forms) and over a frame too wide for a 16-bit
// column, on every phase and path.
TEST_F(AhdTest, WideFramesAndExtremeSamplesMatchTheTranscriptionOnEveryPath) {
  struct LimitCase {
    int bits, w, h;
  } cases[] = {{8, 61, 19}, {8, 32800, 6}, {12, 32800, 6}, {13, 45, 17}, {14, 45, 17}, {13, 16390, 6}};
  for (const LimitCase& d : cases) {
    ImagePipeline* p = Make(d.w, d.h, d.bits > 8, d.bits);
    for (int phase = 0; phase < 4; ++phase) {
      const unsigned seed = static_cast<unsigned>(d.bits * 16 + phase + d.w);
      auto check = [&](const auto& raw) {
        const auto want = Reference(phase, d.w, d.h, raw, d.bits);
        for (int path : {kDemosaicSimdAvx512, kDemosaicSimdAvx2, kDemosaicSimdScalar}) {
          if (DemosaicLimitSimd(path) != path) continue;
          EXPECT_EQ(Run(p, phase, d.w, d.h, raw), want)
              << d.bits << " bits, " << d.w << "x" << d.h << ", phase " << phase << ", path " << path;
        }
      };
      if (d.bits == 8) {
        check(Extremes<uint8_t>(d.w, d.h, d.bits, seed));
      } else {
        check(Extremes<uint16_t>(d.w, d.h, d.bits, seed));
      }
    }
  }
  DemosaicLimitSimd(kDemosaicSimdAvx512);
}

// The median pass takes groups of rows, and on the wider paths moves them
// in and out of its skewed layout by blocks of 16 steps: heights where the
// last group is short, exactly full, or ends on the bottom border row, and
// widths below, at and just past a block (the last block overlaps the one
// before), and past the steps the single sweep keeps refined at once (64:
// its last block then lies at each place of that ring), on every phase and
// path, against the transcription.
TEST_F(AhdTest, GroupAndBlockEdgesMatchTheTranscriptionOnEveryPath) {
  const int heights[] = {19, 20, 21, 36, 37};
  const int widths[] = {5, 6, 17, 18, 19, 34, 35, 50, 63, 66, 97, 130};
  for (int bits : {8, 12}) {
    for (int h : heights)
      for (int w : widths) {
        ImagePipeline* p = Make(w, h, bits > 8, bits);
        for (int phase = 0; phase < 4; ++phase) {
          const unsigned seed = static_cast<unsigned>(bits * 1000 + h * 64 + w + phase);
          auto check = [&](const auto& raw) {
            const auto want = Reference(phase, w, h, raw, bits);
            for (int path : {kDemosaicSimdAvx512, kDemosaicSimdAvx2, kDemosaicSimdScalar}) {
              if (DemosaicLimitSimd(path) != path) continue;
              EXPECT_EQ(Run(p, phase, w, h, raw), want)
                  << bits << " bits, " << w << "x" << h << ", phase " << phase << ", path " << path;
            }
          };
          if (bits == 8) {
            check(Noise<uint8_t>(w, h, bits, seed));
          } else {
            check(Extremes<uint16_t>(w, h, bits, seed));
          }
        }
      }
  }
  DemosaicLimitSimd(kDemosaicSimdAvx512);
}

// The chroma threshold's root: the floor of the true root for every square
// up to the largest distance of 14-bit samples and its neighbours, where a
// single-precision root alone rounds up (k^2 - 1 for large k).
TEST(AhdSteps, FloorRootIsTheFloorAroundEverySquare) {
  auto isFloor = [](int64_t m, int64_t e) { return e * e <= m && (e + 1) * (e + 1) > m; };
  const int64_t top = (int64_t{1} << 29) - 1;
  for (int64_t k = 0; k * k <= top; ++k)
    for (int64_t m : {k * k - 1, k * k, k * k + 1, k * k + k, k * k + 2 * k}) {
      if (m < 0 || m > top) continue;
      const int32_t got = ahd::FloorRoot(static_cast<int32_t>(m));
      ASSERT_TRUE(isFloor(m, got)) << m << " gave " << got;
    }
  for (int64_t m : {top, 2 * int64_t{16383} * 16383, int64_t{0}, int64_t{1}, int64_t{2}, int64_t{3}})
    EXPECT_TRUE(isFloor(m, ahd::FloorRoot(static_cast<int32_t>(m)))) << m;
}

// The vector counts take the plain single-precision root of thresholds up
// to 2^24 as their floor: around every square up to there, it must be.
TEST(AhdSteps, SingleRootIsTheFloorAroundEverySquareUpTo2To24) {
  const int64_t top = int64_t{1} << 24;
  for (int64_t k = 1; k * k <= top; ++k)
    for (int64_t m : {k * k - 1, k * k, k * k + 1}) {
      if (m > top) continue;
      const int64_t e = static_cast<int32_t>(std::sqrt(static_cast<float>(m)));
      ASSERT_TRUE(e * e <= m && (e + 1) * (e + 1) > m) << m << " gave " << e;
    }
}

TEST_F(AhdTest, FlatFramesStayFlatAwayFromTheEdges) {
  struct Case {
    bool deep;
    int bits;
    int value;
  } cases[] = {{false, 8, 100}, {false, 8, 252}, {false, 8, 0}, {true, 12, 2000}, {true, 16, 65532}};
  const int w = 14, h = 12;
  for (const Case& c : cases) {
    for (int phase = 0; phase < 4; ++phase) {
      ImagePipeline* p = Make(w, h, c.deep, c.bits);
      std::vector<uint16_t> out16;
      std::vector<uint8_t> out8;
      if (c.deep) {
        out16 = Run(p, phase, w, h, std::vector<uint16_t>(w * h, static_cast<uint16_t>(c.value)));
      } else {
        out8 = Run(p, phase, w, h, std::vector<uint8_t>(w * h, static_cast<uint8_t>(c.value)));
      }
      for (int r = 5; r < h - 5; ++r)
        for (int col = 5; col < w - 5; ++col)
          for (int ch = 0; ch < 3; ++ch) {
            const size_t i = r * DemosaicStride(w, 3) + col * 3 + ch;
            EXPECT_EQ(c.deep ? out16[i] : out8[i], c.value) << "phase " << phase << " at " << r << "," << col;
          }
    }
  }
}

// The homogeneity maps of one frame, kept whole beside the demosaic.
struct Maps {
  int w = 0;
  std::vector<uint8_t> h, v;
  // Sums over the 3x3 block of an interior pixel.
  std::pair<int, int> Sums(int r, int c) const {
    int sh = 0, sv = 0;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        sh += h[(r + dy) * w + c + dx];
        sv += v[(r + dy) * w + c + dx];
      }
    return {sh, sv};
  }
};

Maps RunKeepingMaps(ImagePipeline* p, int phase, int w, int h, const std::vector<uint8_t>& raw) {
  Maps m{w, std::vector<uint8_t>(w * h, 0xEE), std::vector<uint8_t>(w * h, 0xEE)};
  std::vector<uint8_t> out(static_cast<size_t>(DemosaicStride(w, 3)) * h, 0);
  ahd::Run<uint8_t>(p, phase, w, h, raw.data(), out.data(), 3, DemosaicStride(w, 3), m.h.data(), m.v.data());
  return m;
}

TEST_F(AhdTest, EdgesTakeTheCandidateAlongThem) {
  const int w = 20, h = 20;
  for (int phase = 0; phase < 4; ++phase) {
    ImagePipeline* p = Make(w, h, false, 8);
    std::vector<uint8_t> horizontal(w * h), vertical(w * h);
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < w; ++c) {
        horizontal[r * w + c] = r < 10 ? 40 : 200;
        vertical[r * w + c] = c < 10 ? 40 : 200;
      }
    const Maps along = RunKeepingMaps(p, phase, w, h, horizontal);
    // The two rows and columns at each side are never counted: they add 0.
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < w; ++c)
        if (std::min({r, c, h - 1 - r, w - 1 - c}) < 2) {
          ASSERT_EQ(along.h[r * w + c] | along.v[r * w + c], 0) << "phase " << phase << " at " << r << "," << c;
        }
    for (int c = 4; c < w - 4; ++c)
      for (int r : {9, 10}) {
        const auto [sh, sv] = along.Sums(r, c);
        EXPECT_GT(sh, sv) << "horizontal edge, phase " << phase << " at " << r << "," << c;
      }
    const Maps across = RunKeepingMaps(p, phase, w, h, vertical);
    for (int r = 4; r < h - 4; ++r)
      for (int c : {9, 10}) {
        const auto [sh, sv] = across.Sums(r, c);
        EXPECT_GE(sv, sh) << "vertical edge, phase " << phase << " at " << r << "," << c;
      }
  }
}

TEST(AhdSteps, EqualSumsTakeTheColumnWiseCandidate) {
  const int w = 6, h = 6;
  std::vector<uint8_t> candH(w * h * 3, 10), candV(w * h * 3, 20), out(DemosaicStride(w, 3) * h, 0);
  struct Case {
    int homH, homV;
    uint8_t want;
  } cases[] = {{5, 5, 20}, {3, 3, 20}, {5, 4, 10}, {4, 5, 20}};
  for (const Case& c : cases) {
    std::vector<uint8_t> hh(w * h, static_cast<uint8_t>(c.homH)), hv(w * h, static_cast<uint8_t>(c.homV));
    ahd::AhdChoose(candH.data(), candV.data(), hh.data(), hv.data(), w, h, out.data(), 3, DemosaicStride(w, 3));
    EXPECT_EQ(out[2 * DemosaicStride(w, 3) + 2 * 3], c.want) << c.homH << " " << c.homV;
  }
}

TEST(AhdSteps, BlackIsTheStudioRangeFloor) {
  uint8_t y8, cb8, cr8;
  ahd::RgbToYCbCr<uint8_t>(0, 0, 0, &y8, &cb8, &cr8, 8);
  EXPECT_EQ(y8, 16);
  EXPECT_EQ(cb8, 128);
  EXPECT_EQ(cr8, 128);
  uint16_t y, cb, cr;
  ahd::RgbToYCbCr<uint16_t>(0, 0, 0, &y, &cb, &cr, 16);
  EXPECT_EQ(y, 16 * 257);
  EXPECT_EQ(cb, 128 * 257);
  EXPECT_EQ(cr, 128 * 257);
  ahd::RgbToYCbCr<uint16_t>(0, 0, 0, &y, &cb, &cr, 12);  // 4095 / 255 = 16
  EXPECT_EQ(y, 16 * 16);
  ahd::RgbToYCbCr<uint8_t>(255, 0, 0, &y8, &cb8, &cr8, 8);  // full red: the top of the Cr range
  EXPECT_NEAR(cr8, 240, 1);
  ahd::RgbToYCbCr<uint8_t>(0, 0, 255, &y8, &cb8, &cr8, 8);
  EXPECT_NEAR(cb8, 240, 1);
}

// Luma/chroma of runs of pixels on every vector path against RgbToYCbCr's
// double arithmetic, sample for sample. Runs of 4099 pixels leave a tail
// for the plain loop after the vector steps.
template <class T>
struct LumaChromaRun {
  std::vector<T> blue, green, red;
  void Add(int r, int g, int b) {
    red.push_back(static_cast<T>(r));
    green.push_back(static_cast<T>(g));
    blue.push_back(static_cast<T>(b));
  }
  size_t size() const { return red.size(); }
  // The first pixel whose samples differ from the double ones on `path`, as text; empty when none does.
  std::string Mismatch(int bits, int path) const {
    const int n = static_cast<int>(size());
    std::vector<T> y(n), cb(n), cr(n);
    DemosaicLimitSimd(path);
    ahd::LumaChromaPixels<T>(blue.data(), green.data(), red.data(), n, y.data(), cb.data(), cr.data(), bits);
    DemosaicLimitSimd(kDemosaicSimdAvx512);
    for (int i = 0; i < n; ++i) {
      T ey, ecb, ecr;
      ahd::RgbToYCbCr<T>(red[i], green[i], blue[i], &ey, &ecb, &ecr, bits);
      if (y[i] != ey || cb[i] != ecb || cr[i] != ecr) {
        return "rgb " + std::to_string(red[i]) + "," + std::to_string(green[i]) + "," + std::to_string(blue[i]) +
               " gave " + std::to_string(y[i]) + "," + std::to_string(cb[i]) + "," + std::to_string(cr[i]) +
               " instead of " + std::to_string(ey) + "," + std::to_string(ecb) + "," + std::to_string(ecr);
      }
    }
    return "";
  }
};

// The paths this processor has, the widest first.
std::vector<int> LumaChromaPaths() {
  const int widest = DemosaicLimitSimd(kDemosaicSimdAvx512);
  std::vector<int> paths;
  for (int path : {kDemosaicSimdAvx512, kDemosaicSimdAvx2, kDemosaicSimdScalar})
    if (path <= widest) paths.push_back(path);
  return paths;
}

// Every 8-bit colour: where single precision decides, it must decide as the
// doubles do, and the near-whole values and greys it hands back must be
// done exactly.
TEST(AhdSteps, LumaChromaOfEveryEightBitColourIsTheDoubleOneOnEveryPath) {
  for (int r = 0; r < 256; ++r) {
    LumaChromaRun<uint8_t> run;
    for (int g = 0; g < 256; ++g)
      for (int b = 0; b < 256; ++b) run.Add(r, g, b);
    for (int path : LumaChromaPaths()) {
      const std::string bad = run.Mismatch(8, path);
      ASSERT_TRUE(bad.empty()) << "path " << path << ": " << bad;
    }
  }
}

// Deeper samples: every grey, every red and green pair (blue following
// them), and random colours with greys and repeated neighbours among them,
// at the depths on each side of the single-precision limit (14 bits).
TEST(AhdSteps, LumaChromaAtEveryDepthIsTheDoubleOneOnEveryPath) {
  for (int bits : {9, 10, 12, 14, 15, 16}) {
    const int maxv = (1 << bits) - 1;
    LumaChromaRun<uint16_t> greys;
    for (int v = 0; v <= maxv; ++v) greys.Add(v, v, v);
    LumaChromaRun<uint16_t> mixed;
    std::mt19937 rng(static_cast<uint32_t>(bits));
    for (int i = 0; i < (1 << 20) + 3; ++i) {
      const int r = static_cast<int>(rng() & maxv);
      switch (rng() % 8) {
        case 0: mixed.Add(r, r, r); break;
        case 1: mixed.Add(r, r, static_cast<int>(rng() & maxv)); break;
        case 2: mixed.Add(maxv, maxv, static_cast<int>(rng() & maxv)); break;
        default: mixed.Add(r, static_cast<int>(rng() & maxv), static_cast<int>(rng() & maxv));
      }
    }
    for (int path : LumaChromaPaths()) {
      EXPECT_EQ(greys.Mismatch(bits, path), "") << bits << "-bit greys, path " << path;
      EXPECT_EQ(mixed.Mismatch(bits, path), "") << bits << "-bit colours, path " << path;
    }
    if (bits != 12) continue;
    for (int r = 0; r <= maxv; r += 1) {
      LumaChromaRun<uint16_t> pairs;
      for (int g = 0; g <= maxv; ++g) pairs.Add(r, g, (r * 7 + g * 13) & maxv);
      for (int path : LumaChromaPaths()) {
        const std::string bad = pairs.Mismatch(bits, path);
        ASSERT_TRUE(bad.empty()) << "12-bit pairs, path " << path << ": " << bad;
      }
    }
  }
}

// Whether any of a colour's luma and chroma lies within a hair of a whole
// number, where single precision cannot decide the truncation.
bool NearWholeColour(int r, int g, int b, int maxv) {
  const double kk = maxv / 255, R = r, G = g, B = b;
  const double v[3] = {16 * kk + 0.2567882352941176 * R + 0.5041294117647058 * G + 0.09790588235294118 * B,
                       128 * kk - 0.1482235294117647 * R - 0.2909921568627451 * G + 0.4392156862745098 * B,
                       128 * kk + 0.4392156862745098 * R - 0.36778823529411764 * G - 0.07142745098039215 * B};
  for (double x : v)
    if (std::fabs(x - std::round(x)) < 1e-3 && !(r == g && g == b)) return true;
  return false;
}

// `count` such colours drawn from rng, as planes of red, green and blue.
std::array<std::vector<int>, 3> NearColours(std::mt19937& rng, int maxv, size_t count) {
  std::array<std::vector<int>, 3> near;
  while (near[0].size() < count) {
    const int r = static_cast<int>(rng() & maxv), g = static_cast<int>(rng() & maxv), b = static_cast<int>(rng() & maxv);
    if (NearWholeColour(r, g, b, maxv)) {
      near[0].push_back(r);
      near[1].push_back(g);
      near[2].push_back(b);
    }
  }
  return near;
}

// Runs of every length up to 100, so that each vector step, the shorter
// steps after them, a last step over part of the one before (AVX2) and the
// plain tail all end a run, made of greys (always near a whole number in
// chroma), other near colours and ordinary ones in the mixes that send a
// step down each of its ways: none near, a few near lanes taken one by one,
// and mostly near steps whose greys are gathered.
template <class T>
void CheckRunsOfEveryLength(int bits) {
  const int maxv = (1 << bits) - 1;
  std::mt19937 rng(static_cast<uint32_t>(bits) * 7919u);
  const auto near = NearColours(rng, maxv, 64);
  enum Kind { kOrdinary, kGreys, kNear, kGreysAndNear, kFewNear };
  const struct {
    Kind kind;
    const char* name;
  } kinds[] = {{kOrdinary, "ordinary colours"},
               {kGreys, "greys"},
               {kNear, "near colours"},
               {kGreysAndNear, "greys with near colours among them"},
               {kFewNear, "ordinary colours with a grey and a near colour"}};
  for (const auto& kind : kinds) {
    for (int n = 1; n <= 100; ++n) {
      LumaChromaRun<T> run;
      for (int i = 0; i < n; ++i) {
        const int v = static_cast<int>(rng() & maxv);
        const size_t j = rng() % near[0].size();
        bool pickNear = false, pickGrey = false;
        switch (kind.kind) {
          case kOrdinary: break;
          case kGreys: pickGrey = true; break;
          case kNear: pickNear = true; break;
          case kGreysAndNear: (i % 5 == 2 ? pickNear : pickGrey) = true; break;
          case kFewNear: pickGrey = i % 16 == 3; pickNear = i % 16 == 9; break;
        }
        if (pickGrey) {
          run.Add(v, v, v);
        } else if (pickNear) {
          run.Add(near[0][j], near[1][j], near[2][j]);
        } else {
          run.Add(v, static_cast<int>(rng() & maxv), static_cast<int>(rng() & maxv));
        }
      }
      for (int path : LumaChromaPaths()) {
        const std::string bad = run.Mismatch(bits, path);
        ASSERT_TRUE(bad.empty()) << bits << "-bit " << kind.name << ", " << n << " pixels, path " << path << ": "
                                 << bad;
      }
    }
  }
}

TEST(AhdSteps, LumaChromaRunsOfEveryLengthAreTheDoubleOnesOnEveryPath) {
  CheckRunsOfEveryLength<uint8_t>(8);
  for (int bits : {10, 12, 14}) CheckRunsOfEveryLength<uint16_t>(bits);
}

// Long runs whose near pixels (greys and other near colours) sit at the ends
// of the vector steps and of the rows' blocks of steps: 1024 and 2048
// pixels being 64 steps of 16 and of 32 pixels, the near ones at every
// 512th pixel and its neighbours, in lengths that end a run just before,
// on and just after such a boundary, and in runs where every step has one.
template <class T>
void CheckNearPixelsAtStepBlockEdges(int bits) {
  const int maxv = (1 << bits) - 1;
  std::mt19937 rng(static_cast<uint32_t>(bits) * 104729u);
  const auto near = NearColours(rng, maxv, 32);
  const struct {
    int length;
    int every;  // a near pixel at each multiple of this, and beside it
  } cases[] = {{1023, 512}, {1024, 512}, {1025, 512}, {2047, 512}, {2048, 512}, {2049, 512},
               {4096 + 37, 512}, {4096 + 37, 16}, {6144 + 31, 32}};
  for (const auto& k : cases) {
    LumaChromaRun<T> run;
    for (int i = 0; i < k.length; ++i) {
      const int at = i % k.every;
      const int v = static_cast<int>(rng() & maxv);
      if (at == 0 || at == k.every - 1) {
        run.Add(v, v, v);
      } else if (at == 1 || at == k.every - 2) {
        const size_t j = rng() % near[0].size();
        run.Add(near[0][j], near[1][j], near[2][j]);
      } else {
        run.Add(v, static_cast<int>(rng() & maxv), static_cast<int>(rng() & maxv));
      }
    }
    for (int path : LumaChromaPaths()) {
      const std::string bad = run.Mismatch(bits, path);
      EXPECT_TRUE(bad.empty()) << bits << "-bit run of " << k.length << " with near pixels every " << k.every
                               << ", path " << path << ": " << bad;
    }
  }
}

TEST(AhdSteps, LumaChromaNearPixelsAtStepBlockEdgesAreTheDoubleOnes) {
  CheckNearPixelsAtStepBlockEdges<uint8_t>(8);
  CheckNearPixelsAtStepBlockEdges<uint16_t>(12);
}

TEST_F(AhdTest, LaterFramesReuseTheWorkImages) {
  ImagePipeline* p = Make(32, 24, false, 8);
  Run(p, 1, 32, 24, Noise<uint8_t>(32, 24, 8, 5));
  const uint8_t* before[8];
  for (int i = 0; i < 8; ++i) {
    ASSERT_FALSE(p->ahdWork[i].empty()) << i;
    before[i] = p->ahdWork[i].data();
  }
  Run(p, 2, 32, 24, Noise<uint8_t>(32, 24, 8, 6));
  Run(p, 0, 16, 12, Noise<uint8_t>(16, 12, 8, 7));  // a region: smaller than the sensor
  for (int i = 0; i < 8; ++i) EXPECT_EQ(p->ahdWork[i].data(), before[i]) << i;
}

TEST_F(AhdTest, FramesWithoutAnInteriorGetOnlyTheBorderPass) {
  for (auto [w, h] : {std::pair{4, 9}, std::pair{9, 4}, std::pair{4, 4}}) {
    ImagePipeline* p = Make(16, 16, false, 8);
    const auto raw = Noise<uint8_t>(w, h, 8, 9);
    std::vector<uint8_t> want(DemosaicStride(w, 3) * h, 7);
    DemosaicBorder(1, raw.data(), want.data(), w, h, 8, 3);
    std::vector<uint8_t> got(DemosaicStride(w, 3) * h, 7);
    ImagePipeline::DemosaicAhd(p, 1, w, h, raw.data(), got.data(), 3);
    EXPECT_EQ(got, want) << w << "x" << h;
    for (const auto& b : p->ahdWork) EXPECT_FALSE(b.empty());
  }
}

TEST_F(AhdTest, MethodThreeOfTheDispatchIsThisMethodAndKeepsTheFourthSample) {
  const int w = 12, h = 10;
  ImagePipeline* p = Make(16, 16, false, 8);
  const auto raw = Scene<uint8_t>(w, h, 8, 4);
  std::vector<uint8_t> four(DemosaicStride(w, 4) * h, 0xAB);
  p->workStep = 4;
  ImagePipeline::Demosaic(p, 2, kDemosaicAhd, w, h, raw.data(), four.data(), DemosaicStride(w, 4));
  // The same image at step 4, compared with the step-3 transcription.
  const auto ref = Reference(2, w, h, raw, 8);
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) {
      for (int ch = 0; ch < 3; ++ch)
        EXPECT_EQ(four[r * DemosaicStride(w, 4) + c * 4 + ch], ref[r * DemosaicStride(w, 3) + c * 3 + ch]);
      EXPECT_EQ(four[r * DemosaicStride(w, 4) + c * 4 + 3], 0xAB);
    }
}

// Four-sample pixels take their own way out of the median pass (whole
// three-sample pixels are written by shuffles): on every path and both
// depths, over widths inside one block of the pass, across blocks and
// ending just past one, the samples of the step-3 transcription, with the
// fourth sample untouched.
TEST_F(AhdTest, FourSamplePixelsMatchTheTranscriptionOnEveryPath) {
  struct FourCase {
    int bits, w, h;
  } cases[] = {{8, 12, 10}, {8, 35, 21}, {8, 50, 37}, {12, 12, 10}, {12, 35, 21}, {12, 50, 37}};
  for (const FourCase& k : cases) {
    ImagePipeline* p = Make(k.w, k.h, k.bits > 8, k.bits);
    const int phase = k.w % 4;
    auto check = [&](const auto& raw) {
      using T = typename std::decay_t<decltype(raw)>::value_type;
      const auto want = Reference(phase, k.w, k.h, raw, k.bits);
      const int64_t stride3 = DemosaicStride(k.w, 3), stride4 = DemosaicStride(k.w, 4);
      for (int path : {kDemosaicSimdAvx512, kDemosaicSimdAvx2, kDemosaicSimdScalar}) {
        if (DemosaicLimitSimd(path) != path) continue;
        std::vector<T> four(static_cast<size_t>(stride4) * k.h, T{0xAB});
        ImagePipeline::DemosaicAhd(p, phase, k.w, k.h, raw.data(), four.data(), 4);
        int wrong = 0;
        for (int r = 0; r < k.h; ++r)
          for (int c = 0; c < k.w; ++c) {
            for (int ch = 0; ch < 3; ++ch) wrong += four[r * stride4 + c * 4 + ch] != want[r * stride3 + c * 3 + ch];
            wrong += four[r * stride4 + c * 4 + 3] != T{0xAB};
          }
        EXPECT_EQ(wrong, 0) << k.bits << " bits, " << k.w << "x" << k.h << ", path " << path;
      }
    };
    const unsigned seed = static_cast<unsigned>(k.bits * 100 + k.w);
    if (k.bits == 8) {
      check(Noise<uint8_t>(k.w, k.h, k.bits, seed));
    } else {
      check(Extremes<uint16_t>(k.w, k.h, k.bits, seed));
    }
  }
  DemosaicLimitSimd(kDemosaicSimdAvx512);
}

}  // namespace
