// The bilinear method on frames wide enough for the vector rows: every
// phase, widths around each 16-column step, extreme and random samples,
// against the method written out per pixel.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "sdk/pipeline/demosaic.h"

namespace {

// The expected image, computed one pixel at a time. Both this buffer and the tested one start out
// as `fill`, and the tests compare whole buffers, so a vector store that spills into row padding
// or into the fourth sample of an interior pixel shows as a difference.
template <class T>
std::vector<T> Transcribed(int phase, int w, int h, const std::vector<T>& raw, int bits, int step, T fill) {
  const int64_t S = DemosaicStride(w, step);
  std::vector<T> out(static_cast<size_t>(S) * h, fill);
  DemosaicBorder(phase, raw.data(), out.data(), w, h, bits, step);
  // Samples widen to int before any sum; four 16-bit samples reach 262140, which 16 bits would
  // wrap.
  auto P = [&](int r, int c) { return static_cast<int>(raw[r * w + c]); };
  // The outer two rows and columns are left to DemosaicBorder; a 5-pixel-wide frame has only
  // column 2 here.
  for (int r = 2; r < h - 2; ++r)
    for (int c = 2; c < w - 2; ++c) {
      T* px = &out[r * S + c * step];
      const int k = BayerColourAt(phase, r, c);
      if (k == 1) {
        // On green, the left and right neighbours share one colour x (0 or 2), and those above and
        // below have the other, 2 - x.
        const int x = BayerColourAt(phase, r, c + 1);
        // Green is averaged with its upper-left green neighbour, and the shift truncates: 255 and
        // 254 give 254.
        px[1] = static_cast<T>((P(r, c) + P(r - 1, c - 1)) >> 1);
        px[x] = static_cast<T>((P(r, c - 1) + P(r, c + 1)) >> 1);
        px[2 - x] = static_cast<T>((P(r - 1, c) + P(r + 1, c)) >> 1);
      } else {
        px[k] = static_cast<T>(P(r, c));
        // One shift after the full sum: four samples of 1 give 1, whereas shifting each first
        // would give 0.
        px[1] = static_cast<T>((P(r - 1, c) + P(r + 1, c) + P(r, c - 1) + P(r, c + 1)) >> 2);
        px[2 - k] = static_cast<T>((P(r - 1, c - 1) + P(r - 1, c + 1) + P(r + 1, c - 1) + P(r + 1, c + 1)) >> 2);
      }
    }
  return out;
}

enum class Fill { Random, Extremes, Checker, Max };

template <class T>
std::vector<T> Frame(int w, int h, int bits, Fill kind, unsigned seed) {
  // A fixed seed makes a failing frame reproducible.
  std::mt19937 rng(seed);
  const unsigned maxv = (1u << bits) - 1;
  std::vector<T> v(static_cast<size_t>(w) * h);
  for (int i = 0; i < w * h; ++i) {
    switch (kind) {
      case Fill::Random: v[i] = static_cast<T>(rng() & maxv); break;
      case Fill::Extremes: v[i] = static_cast<T>((rng() & 1) ? maxv : (rng() & 3)); break;
      // Each average joins samples of equal parity, so its exact result is maxv or maxv - 1, and a
      // neighbour taken one column off can change it by one.
      case Fill::Checker: v[i] = static_cast<T>(((i / w + i % w) & 1) ? maxv : maxv - 1); break;
      case Fill::Max: v[i] = static_cast<T>(maxv); break;
    }
  }
  return v;
}

// Every vector path this processor has, one after the other; the widest
// is restored afterwards.
class BilinearPaths : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    // A returned path other than the requested one means this processor lacks it, so the test is
    // skipped rather than run on another path.
    if (DemosaicLimitSimd(GetParam()) != GetParam()) GTEST_SKIP() << "path " << GetParam() << " not on this processor";
  }
  // This runs after a skipped SetUp too, so the lowered limit does not leak into later tests.
  void TearDown() override { DemosaicLimitSimd(kDemosaicSimdAvx512); }
};

TEST_P(BilinearPaths, WideFramesMatchTheMethodPerPixel8Bit) {
  for (int phase = 0; phase < 4; ++phase)
    for (int w : {5, 19, 20, 21, 22, 35, 36, 37, 38, 51, 64, 67, 69, 70, 100, 101})
      for (int step : {3, 4})
        for (Fill kind : {Fill::Random, Fill::Extremes, Fill::Checker, Fill::Max}) {
          // Seven rows leave interior rows 2 to 4, covering both row parities of the pattern.
          // Width 20 has exactly 16 interior columns and 36 has 32.
          const int h = 7;
          const auto raw = Frame<uint8_t>(w, h, 8, kind, static_cast<unsigned>(w * 7 + phase));
          std::vector<uint8_t> out(static_cast<size_t>(DemosaicStride(w, step)) * h, 0x5A);
          DemosaicBilinear(phase, w, h, raw.data(), out.data(), 8, step);
          EXPECT_EQ(out, Transcribed<uint8_t>(phase, w, h, raw, 8, step, 0x5A))
              << "phase " << phase << " width " << w << " step " << step << " fill " << int(kind);
        }
}

TEST_P(BilinearPaths, WideFramesMatchTheMethodPerPixel16Bit) {
  for (int phase = 0; phase < 4; ++phase)
    for (int w : {19, 20, 21, 22, 27, 36, 37, 38, 53, 64, 70})
      for (int bits : {10, 12, 16})
        for (int step : {3, 4})
          for (Fill kind : {Fill::Random, Fill::Extremes, Fill::Checker, Fill::Max}) {
            const int h = 6;
            const auto raw = Frame<uint16_t>(w, h, bits, kind, static_cast<unsigned>(w + bits + phase));
            std::vector<uint16_t> out(static_cast<size_t>(DemosaicStride(w, step)) * h, 0x5A5A);
            DemosaicBilinear(phase, w, h, raw.data(), out.data(), bits, step);
            EXPECT_EQ(out, Transcribed<uint16_t>(phase, w, h, raw, bits, step, 0x5A5A))
                << "phase " << phase << " width " << w << " bits " << bits << " step " << step << " fill "
                << int(kind);
          }
}

// A 48-bit DIB row is padded to 4 bytes, not to 4 samples: the explicit
// stride keeps the vector rows where they belong.
TEST_P(BilinearPaths, ExplicitStrideOf48BitRows) {
  const int w = 42, h = 9;
  // 42 pixels take 252 bytes, already a multiple of 4, hence 126 samples.
  const int64_t stride = (w * 6 + 3) / 4 * 4 / 2;  // 126 samples, not 128
  ASSERT_NE(stride, DemosaicStride(w, 3));
  const auto raw = Frame<uint16_t>(w, h, 12, Fill::Random, 3);
  std::vector<uint16_t> out(static_cast<size_t>(stride) * h, 0x5A5A);
  demosaic_detail::Bilinear<uint16_t>(1, w, h, raw.data(), out.data(), 12, 3, stride);
  const auto want = Transcribed<uint16_t>(1, w, h, raw, 12, 3, 0x5A5A);
  // The two buffers have different strides, so samples are matched by row and column.
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w * 3; ++c)
      ASSERT_EQ(out[r * stride + c], want[r * DemosaicStride(w, 3) + c]) << r << "," << c;
}

std::string PathName(const ::testing::TestParamInfo<int>& info) {
  // The path constant itself is the index, so the names must stay in the order of the constants'
  // values.
  static const char* const kNames[] = {"Scalar", "Ssse3", "Avx2", "Avx512"};
  return kNames[info.param];
}

INSTANTIATE_TEST_SUITE_P(EveryPath, BilinearPaths,
                         ::testing::Values(kDemosaicSimdScalar, kDemosaicSimdSsse3, kDemosaicSimdAvx2,
                                           kDemosaicSimdAvx512),
                         PathName);

}  // namespace
