// Pseudo colour: the HLS ramp between two colours and its installation as
// the colour table of grey images.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "app/process/engine/pseudo_colour.h"
#include "colour_fixtures.h"

using namespace colourtest;

namespace {

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kOrange = RGB(255, 128, 64);

Bgr Of(const RGBQUAD& q) { return {q.rgbBlue, q.rgbGreen, q.rgbRed}; }

TEST(PseudoColour, RampRunsFromStartToEnd) {
  for (size_t count : {size_t(0), size_t(256), size_t(16), size_t(2)}) {
    const auto ramp = PseudoColorRamp(kRed, kOrange, count);
    ASSERT_EQ(ramp.size(), count ? count : 256u);
    EXPECT_EQ(Of(ramp.front()), (Bgr{0, 0, 255}));  // exactly the start colour
    // The end colour as the float conversion reproduces it (truncation may
    // cost a level).
    const Bgr end = Of(ramp.back());
    EXPECT_EQ(end.r, 255);
    EXPECT_NEAR(end.g, 128, 1);
    EXPECT_NEAR(end.b, 64, 1);
    for (const RGBQUAD& q : ramp) EXPECT_EQ(q.rgbReserved, 0);
  }
  EXPECT_EQ(PseudoColorRamp(kRed, kOrange, 1000).size(), 256u);
  // One entry: no steps to divide into.
  const auto one = PseudoColorRamp(kOrange, kRed, 1);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(Of(one[0]), (Bgr{64, 128, 255}));
  for (const RGBQUAD& q : PseudoColorRamp(0, 0, 0)) EXPECT_EQ(Of(q), (Bgr{0, 0, 0}));
}

// The hue runs straight between its two values and never wraps through 0:
// from hue 350 to hue 10 the middle of the ramp is cyan, and a ramp from
// black (hue 0) to blue passes through the warm hues first.
TEST(PseudoColour, HueDoesNotWrap) {
  const auto ramp = PseudoColorRamp(RGB(255, 0, 43), RGB(255, 43, 0), 256);
  const Bgr mid = Of(ramp[128]);
  EXPECT_LT(mid.r, mid.g);
  EXPECT_LT(mid.r, mid.b);
  const auto blue = PseudoColorRamp(RGB(0, 0, 0), RGB(0, 0, 255), 256);
  bool warm = false;
  for (size_t k = 1; k < 80; ++k) warm |= blue[k].rgbRed > blue[k].rgbBlue;
  EXPECT_TRUE(warm);
  EXPECT_NEAR(blue.back().rgbBlue, 255, 1);
  EXPECT_LE(blue.back().rgbRed, 1);
  EXPECT_LE(blue.back().rgbGreen, 1);
}

TEST(PseudoColour, GreyTablesTakeTheRampByIndex) {
  struct Case {
    int bits;
    bool core;
    bool inverted;
  } cases[] = {{8, false, false}, {4, false, false}, {1, false, false}, {8, true, false}, {8, false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bits);
    auto grey = GreyRamp(size_t(1) << c.bits);
    if (c.inverted) std::reverse(grey.begin(), grey.end());
    Dib d = c.core ? MakeCoreIndexed(5, 2, c.bits, grey) : MakeIndexed(5, 2, c.bits, grey);
    SetIndexAt(d.get(), 4, 1, 1);
    const auto ramp = PseudoColorRamp(kRed, kOrange, size_t(1) << c.bits);
    EXPECT_EQ(DibPseudoColor(d.get(), ramp.data(), ramp.size()), 1);
    const auto table = Table(d.get());
    ASSERT_EQ(table.size(), ramp.size());
    for (size_t i = 0; i < ramp.size(); ++i) EXPECT_EQ(table[i], Of(ramp[i]));
    EXPECT_EQ(table[0], (Bgr{0, 0, 255}));  // entry 0 is the start colour, even when white before
    EXPECT_EQ(Index(d.get(), 4, 1), 1u);
    EXPECT_EQ(Index(d.get(), 0, 0), 0u);
    if (!c.core) {
      const auto* reserved = reinterpret_cast<const uint8_t*>(d.get()) + 40 + 3;
      EXPECT_EQ(*reserved, 0);
    }
  }
}

TEST(PseudoColour, ColourImagesAndLongTablesAreRefused) {
  const auto ramp = PseudoColorRamp(kRed, kOrange, 0);
  Dib rgb = Make24(2, 2, {5, 5, 5});
  EXPECT_EQ(DibPseudoColor(rgb.get(), ramp.data()), 0);
  EXPECT_EQ(Pixel24(rgb.get(), 0, 0), (Bgr{5, 5, 5}));
  Dib colour = MakeIndexed(2, 2, 8, {{1, 1, 1}, {1, 2, 3}});
  EXPECT_EQ(DibPseudoColor(colour.get(), ramp.data()), 0);
  EXPECT_EQ(Entry(colour.get(), 0), (Bgr{1, 1, 1}));
  EXPECT_EQ(DibPseudoColor(nullptr, ramp.data()), 0);
  Dib grey = MakeIndexed(2, 2, 8, GreyRamp(256));
  EXPECT_EQ(DibPseudoColor(grey.get(), nullptr), 0);
  // A ramp shorter than the table would be read past its end.
  const auto shortRamp = PseudoColorRamp(kRed, kOrange, 16);
  EXPECT_EQ(DibPseudoColor(grey.get(), shortRamp.data(), shortRamp.size()), 0);
  EXPECT_EQ(Table(grey.get()), GreyRamp(256));
  // Colours-used of 300 entries: longer than any ramp.
  Dib wide = MakeIndexed(2, 2, 8, GreyRamp(300));
  EXPECT_EQ(DibPseudoColor(wide.get(), ramp.data(), ramp.size()), 0);
  // A one-entry table takes the start colour.
  Dib one = MakeIndexed(2, 2, 8, {{9, 9, 9}});
  const auto ramp1 = PseudoColorRamp(kRed, kOrange, 1);
  EXPECT_EQ(DibPseudoColor(one.get(), ramp1.data(), ramp1.size()), 1);
  EXPECT_EQ(Entry(one.get(), 0), (Bgr{0, 0, 255}));
}

}  // namespace
