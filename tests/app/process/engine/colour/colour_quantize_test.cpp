// Colour quantization: expansion to 24 bits, learned tables of 256, 16 and 2
// colours, and the refusals.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>

#include "app/process/engine/colour_quantize.h"
#include "colour_fixtures.h"

using namespace colourtest;

namespace {

Dib Quantized(Dib in, int bits, int* result) {
  PackedDib* slot = in.release();
  *result = DibColorQuantize(&slot, bits);
  return Dib(slot);
}

// Four flat quadrants of strong colours and a grey ramp below them.
Dib Quadrants(int w, int h) {
  Dib d = Make24(w, h);
  const Bgr colours[4] = {{0, 0, 200}, {0, 180, 0}, {220, 0, 0}, {40, 200, 240}};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      Bgr c = colours[(y < h / 2 ? 0 : 2) + (x < w / 2 ? 0 : 1)];
      if (y >= h - 4) c = Bgr{uint8_t(x * 255 / (w - 1)), uint8_t(x * 255 / (w - 1)), uint8_t(x * 255 / (w - 1))};
      SetPixel24(d.get(), x, y, c);
    }
  return d;
}

int Distance(Bgr a, Bgr b) { return std::abs(a.b - b.b) + std::abs(a.g - b.g) + std::abs(a.r - b.r); }

TEST(ColourQuantize, ExpandsIndexedImagesTo24Bits) {
  struct Case {
    int bits;
    bool core;
  } cases[] = {{1, false}, {4, false}, {8, false}, {4, true}, {8, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bits);
    std::vector<Bgr> table;
    for (int i = 0; i < (1 << c.bits); ++i) table.push_back({uint8_t(i * 3), uint8_t(255 - i), uint8_t(i * 7)});
    Dib d = c.core ? MakeCoreIndexed(7, 3, c.bits, table) : MakeIndexed(7, 3, c.bits, table);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 7; ++x) SetIndexAt(d.get(), x, y, unsigned(x * 5 + y) % (1u << c.bits));
    const auto want = Colours(d.get());
    int result = 0;
    Dib out = Quantized(std::move(d), 24, &result);
    EXPECT_EQ(result, 1);
    ASSERT_EQ(BitCount(out.get()), 24);
    EXPECT_EQ(Colours(out.get()), want);
    EXPECT_TRUE(Table(out.get()).empty());
    if (!c.core) {
      EXPECT_EQ(out->biClrUsed, 0u);
      EXPECT_EQ(out->biSizeImage, DibStride(7, 24) * 3);
    }
  }
}

// A pixel whose index lies past a short colour table reads black instead of
// whatever follows the table.
TEST(ColourQuantize, IndicesPastTheTableReadBlack) {
  Dib d = MakeIndexed(2, 1, 8, {{1, 2, 3}, {4, 5, 6}});
  SetIndexAt(d.get(), 0, 0, 1);
  SetIndexAt(d.get(), 1, 0, 200);
  int result = 0;
  Dib out = Quantized(std::move(d), 24, &result);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(Pixel24(out.get(), 0, 0), (Bgr{4, 5, 6}));
  EXPECT_EQ(Pixel24(out.get(), 1, 0), (Bgr{0, 0, 0}));
}

TEST(ColourQuantize, RefusalsLeaveTheImage) {
  PackedDib* none = nullptr;
  EXPECT_EQ(DibColorQuantize(nullptr, 8), 0);
  EXPECT_EQ(DibColorQuantize(&none, 8), 0);
  for (int bits : {0, 2, 16, 32, 24}) {
    Dib d = Make24(3, 3, {1, 2, 3});
    PackedDib* slot = d.get();
    EXPECT_EQ(DibColorQuantize(&slot, bits), 0) << bits;
    EXPECT_EQ(slot, d.get());
  }
  Dib p = MakeIndexed(3, 3, 8, GreyRamp(256));
  PackedDib* slot = p.get();
  EXPECT_EQ(DibColorQuantize(&slot, 8), 0);
  EXPECT_EQ(slot, p.get());
}

TEST(ColourQuantize, LearnsATableOfTheTargetSize) {
  for (int bits : {8, 4, 1}) {
    SCOPED_TRACE(bits);
    Dib src = Quadrants(64, 48);
    const auto before = Colours(src.get());
    int result = 0;
    Dib out = Quantized(std::move(src), bits, &result);
    ASSERT_EQ(result, 1);
    ASSERT_EQ(BitCount(out.get()), bits);
    EXPECT_EQ(Width(out.get()), 64);
    EXPECT_EQ(Height(out.get()), 48);
    EXPECT_EQ(out->biClrUsed, 1u << bits);
    EXPECT_EQ(out->biClrImportant, 0u);
    EXPECT_EQ(out->biSizeImage, DibStride(64, bits) * 48);
    EXPECT_EQ(Table(out.get()).size(), size_t(1) << bits);
    // The same colour always gets the same index.
    std::map<std::tuple<int, int, int>, unsigned> seen;
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) {
        const Bgr c = before[size_t(y * 64 + x)];
        const auto key = std::make_tuple(c.b, c.g, c.r);
        const unsigned idx = Index(out.get(), x, y);
        ASSERT_LT(idx, 1u << bits);
        auto [it, fresh] = seen.emplace(key, idx);
        ASSERT_EQ(it->second, idx);
      }
    // With 16 or 256 colours the four flat colours come out close.
    if (bits >= 4) {
      const auto after = Colours(out.get());
      for (int y : {0, 30})
        for (int x : {5, 40}) EXPECT_LE(Distance(after[size_t(y * 64 + x)], before[size_t(y * 64 + x)]), 24) << x << "," << y;
    }
  }
}

TEST(ColourQuantize, OneBitSplitsDarkFromLight) {
  Dib d = Make24(9, 9, {10, 10, 10});
  for (int y = 0; y < 9; ++y)
    for (int x = 5; x < 9; ++x) SetPixel24(d.get(), x, y, {245, 245, 245});
  int result = 0;
  Dib out = Quantized(std::move(d), 1, &result);
  ASSERT_EQ(result, 1);
  EXPECT_EQ(Table(out.get()).size(), 2u);
  const unsigned dark = Index(out.get(), 0, 0), light = Index(out.get(), 8, 8);
  EXPECT_NE(dark, light);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 9; ++x) EXPECT_EQ(Index(out.get(), x, y), x < 5 ? dark : light);
  EXPECT_LT(Entry(out.get(), dark).g, Entry(out.get(), light).g);
}

// Learning once sampled the row padding as colour: a one-pixel-wide image
// (one padding byte per row) of one colour then learned colours mixed with
// the padding. Now it learns the colour itself.
TEST(ColourQuantize, LearnsFromPixelsNotRowPadding) {
  for (int bits : {8, 4}) {
    Dib d = Make24(1, 400, {10, 20, 30});
    ASSERT_TRUE(PaddingIntact(d.get()));
    int result = 0;
    Dib out = Quantized(std::move(d), bits, &result);
    ASSERT_EQ(result, 1);
    for (const Bgr& c : Colours(out.get())) ASSERT_EQ(c, (Bgr{10, 20, 30}));
  }
}

// Images far shorter than the sampling step (and too small to sample at all)
// still quantize.
TEST(ColourQuantize, TinyImages) {
  for (int side : {1, 2, 10, 20}) {
    Dib d = Make24(side, side, {200, 100, 50});
    SetPixel24(d.get(), 0, 0, {0, 0, 0});
    int result = 0;
    Dib out = Quantized(std::move(d), 8, &result);
    ASSERT_EQ(result, 1) << side;
    EXPECT_EQ(BitCount(out.get()), 8);
    std::set<unsigned> indices;
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x) indices.insert(Index(out.get(), x, y));
    EXPECT_LE(indices.size(), 2u);
  }
}

// An indexed source is expanded first; a core header stays a core header.
TEST(ColourQuantize, CoreHeaderIndexedToFourBits) {
  std::vector<Bgr> table;
  for (int i = 0; i < 256; ++i) table.push_back({uint8_t(i), uint8_t(i / 2), uint8_t(255 - i)});
  Dib d = MakeCoreIndexed(33, 20, 8, table);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 33; ++x) SetIndexAt(d.get(), x, y, unsigned(x * 7));
  int result = 0;
  Dib out = Quantized(std::move(d), 4, &result);
  ASSERT_EQ(result, 1);
  EXPECT_EQ(BitCount(out.get()), 4);
  EXPECT_EQ(out->biSize, 12u);
  EXPECT_EQ(Table(out.get()).size(), 16u);
  // Odd width: the last pixel's nibble is written, the unused one left 0.
  EXPECT_LT(Index(out.get(), 32, 19), 16u);
}

}  // namespace
