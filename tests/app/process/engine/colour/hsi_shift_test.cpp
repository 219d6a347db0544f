// The HSI and HLS shifts over every 24-bit colour, pinned by a hash of the
// whole result for several settings: the vector rows and the plain rows must
// all give exactly these bytes, row ends and padding included.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/process/engine/colour_adjust.h"
#include "app/process/engine/cpu_paths.h"
#include "colour_fixtures.h"
#include "tests/app/process/engine/engine_paths.h"

using namespace colourtest;

namespace {

// An odd width (rows end with padding and with pixels past any vector
// block) and enough rows to hold every colour at least once; pixel n holds
// colour n mod 2^24 with blue the low byte.
constexpr int kWidth = 4099, kHeight = 4093;

Dib EveryColour() {
  Dib d = Make24(kWidth, 1);
  const size_t stride = DibStride(kWidth, 24);
  auto* block = static_cast<uint8_t*>(std::malloc(40 + stride * kHeight));
  std::memcpy(block, d.get(), 40);
  auto* h = reinterpret_cast<PackedDib*>(block);
  h->biHeight = kHeight;
  h->biSizeImage = uint32_t(stride * kHeight);
  uint32_t n = 0;
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* row = block + 40 + stride * size_t(y);
    for (int x = 0; x < kWidth; ++x, ++n) {
      row[3 * x] = uint8_t(n);
      row[3 * x + 1] = uint8_t(n >> 8);
      row[3 * x + 2] = uint8_t(n >> 16);
    }
    std::memset(row + 3 * kWidth, kPadding, stride - 3 * kWidth);
  }
  return Dib(h);
}

uint64_t Fnv(const PackedDib* d) {
  const size_t bytes = 40 + DibStride(kWidth, 24) * kHeight;
  const auto* p = reinterpret_cast<const uint8_t*>(d);
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < bytes; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

struct Setting {
  double hue, saturation, intensity;
  uint64_t hash;
  bool plainToo;  // also run on the plain rows (they take a second or two)
};

// Shifts round the circle both ways and past it, saturation up, down and
// removed, intensity up and down, and a hue shift alone.
const Setting kSettings[] = {
    {30, 10, 10, 14515879399716643606ull, true},     {-200, -35, -60, 7421105084591046754ull, true},
    {359.5, 80, 100, 15079188669828876902ull, false}, {0, 0, 25, 6281556913345994873ull, false},
    {120, 0, 0, 15840520924108376075ull, false},      {720, -100, -100, 13534131083752341112ull, false},
    {240, -100, 0, 3547691348399535863ull, false},    {0.25, 5, -5, 11861925449584216945ull, false},
};

class HsiShift : public OnEnginePath {};

TEST_P(HsiShift, EveryColourGivesThePinnedBytes) {
  const Dib source = EveryColour();
  const size_t bytes = 40 + DibStride(kWidth, 24) * kHeight;
  Dib work(static_cast<PackedDib*>(std::malloc(bytes)));
  for (const Setting& s : kSettings) {
    if (GetParam() == Path::kPlain && !s.plainToo) continue;
    std::memcpy(work.get(), source.get(), bytes);
    ASSERT_EQ(DibAdjustColor(work.get(), kColourModelHsi, s.hue, s.saturation, s.intensity), 1);
    EXPECT_EQ(Fnv(work.get()), s.hash) << s.hue << ", " << s.saturation << ", " << s.intensity;
    EXPECT_TRUE(PaddingIntact(work.get()));
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, HsiShift, EveryEnginePath(), PathName);

// The HLS shift: the same kinds of settings, plus lightness and saturation
// changes that land many channels on whole numbers and halves (1.1 and 0.1
// steps of byte values), shifts past the circle both ways (one wrap only, so
// they saturate, or below it ramp under the darkest channel) and lightness pushed to both ends.
const Setting kHlsSettings[] = {
    {30, 10, 10, 15292645093847331630ull, true},
    {-200, -35, -60, 18244730381235629320ull, true},
    {359.5, 80, 100, 5168045275891477004ull, false},
    {0, 0, 25, 8144268647597946160ull, false},
    {120, 0, 0, 15840520924108376075ull, false},
    {720, -100, -100, 13534131083752341112ull, false},
    {-400, 20, -100, 3367564524960405831ull, false},
    {240, 0, -100, 3911698779097791219ull, false},
    {0.25, 5, -5, 10621972127495901668ull, false},
    {60, 100, 50, 9287084002872742149ull, false},
    {180, -50, 0, 15710758024157823676ull, false},
    {-700, 30, 40, 10107093089429152065ull, false},
    {-1000, 150, -20, 12215350254377198681ull, false},
};

class HlsShift : public OnEnginePath {};

TEST_P(HlsShift, EveryColourGivesThePinnedBytes) {
  const Dib source = EveryColour();
  const size_t bytes = 40 + DibStride(kWidth, 24) * kHeight;
  Dib work(static_cast<PackedDib*>(std::malloc(bytes)));
  for (const Setting& s : kHlsSettings) {
    if (GetParam() == Path::kPlain && !s.plainToo) continue;
    std::memcpy(work.get(), source.get(), bytes);
    ASSERT_EQ(DibAdjustColor(work.get(), kColourModelHls, s.hue, s.saturation, s.intensity), 1);
    EXPECT_EQ(Fnv(work.get()), s.hash) << s.hue << ", " << s.saturation << ", " << s.intensity;
    EXPECT_TRUE(PaddingIntact(work.get()));
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, HlsShift, EveryEnginePath(), PathName);

}  // namespace
