/*
 * Builds surface models from tiny pictures and by hand, then checks the heights, colour ramp,
 * turning, scaling and triangle mesh derived from them. BuildSurface takes a picture to a filled
 * SurfaceModel, from which SurfaceColour and BuildSurfaceMesh read. Where a model is filled by
 * hand, its level count must be in place before BuildSurfaceRamp, which sizes the ramp from it.
 * Picture blocks come from CreateDib or malloc and are released with std::free by the test that
 * made them.
 */
#include "app/process/dialogs/surface_logic.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/process/engine/dib_basic.h"

namespace {

RGBQUAD* Table(PackedDib* d) { return reinterpret_cast<RGBQUAD*>(reinterpret_cast<uint8_t*>(d) + d->biSize); }

TEST(SurfaceLogicTest, HeightsAreTheGreyOfEachDepth) {
  // 24 bits: (R, G, B) = (100, 150, 200) stands 140 high.
  PackedDib* colour = CreateDib(3, 2, 24);
  // Pixel bytes lie in the order blue, green, red: 0.3 * 100 + 0.59 * 150 + 0.11 * 200 = 140.5,
  // cut to 140. The first bytes in memory belong to the bottom row, so heights[0] is a bottom
  // pixel.
  uint8_t* p = DibBits(colour);
  p[0] = 200, p[1] = 150, p[2] = 100;
  SurfaceModel m;
  ASSERT_TRUE(BuildSurface(colour, &m));
  EXPECT_EQ(m.heights[0], 140);
  EXPECT_EQ(m.levels, 256);
  EXPECT_EQ(m.ramp.size(), 256u);
  std::free(colour);

  // 1 bit, black and white: heights 0 and 1 on a two-colour ramp.
  PackedDib* bits = CreateDib(8, 1, 1);
  Table(bits)[0] = RGBQUAD{0, 0, 0, 0};
  Table(bits)[1] = RGBQUAD{255, 255, 255, 0};
  DibBits(bits)[0] = 0x40;  // the second pixel white
  SurfaceModel b;
  ASSERT_TRUE(BuildSurface(bits, &b));
  EXPECT_EQ(b.heights[0], 0);
  EXPECT_EQ(b.heights[1], 1);
  ASSERT_EQ(b.ramp.size(), 2u);
  EXPECT_EQ(b.ramp[0].rgbRed, 255);
  EXPECT_EQ(b.ramp[0].rgbGreen, 0);
  EXPECT_EQ(b.ramp[1].rgbRed, 255);
  EXPECT_EQ(b.ramp[1].rgbGreen, 128);
  std::free(bits);
}

TEST(SurfaceLogicTest, ShortTablesAndOneEntryRampsStayInside) {
  // An 8-bit picture with a 4-entry table and an index beyond it.
  PackedDib* d = CreateDib(4, 1, 8);
  // The block was laid out for 256 entries. With the count lowered to 4, DibBlockSize describes a
  // shorter block, so the copy's pixels begin right after the fourth entry.
  d->biClrUsed = 4;
  PackedDib* packed = static_cast<PackedDib*>(std::malloc(DibBlockSize(d)));
  std::memcpy(packed, d, DibBlockSize(d));
  std::free(d);
  for (int i = 0; i < 4; ++i) Table(packed)[i] = RGBQUAD{uint8_t(i * 80), uint8_t(i * 80), uint8_t(i * 80), 0};
  uint8_t* px = reinterpret_cast<uint8_t*>(Table(packed) + 4);
  px[0] = 1, px[1] = 200, px[2] = 3, px[3] = 0;
  SurfaceModel m;
  ASSERT_TRUE(BuildSurface(packed, &m));
  EXPECT_EQ(m.levels, 4);
  // Computed in floating point and then cut, not written as 80, because the rounded sum may fall
  // just below the whole number.
  EXPECT_EQ(m.heights[0], int((0.3 * 80 + 0.59 * 80) + 0.11 * 80));
  EXPECT_EQ(m.heights[1], m.heights[2]) << "an index beyond the table reads the last entry";
  const RGBQUAD last = m.ramp.back();
  // Heights are grey values up to 240 here, while the ramp has only four entries, so the lookup
  // has to stop at the last one.
  const RGBQUAD high = SurfaceColour(m, 240);
  EXPECT_EQ(high.rgbRed, last.rgbRed);
  EXPECT_EQ(high.rgbGreen, last.rgbGreen);
  EXPECT_EQ(high.rgbBlue, last.rgbBlue);
  std::free(packed);
  // One colour: a ramp of one entry, no division by zero.
  SurfaceModel one;
  one.levels = 1;
  BuildSurfaceRamp(&one);
  ASSERT_EQ(one.ramp.size(), 1u);
  EXPECT_EQ(one.ramp[0].rgbRed, 255);
  EXPECT_EQ(SurfaceColour(one, 200).rgbRed, 255);
}

TEST(SurfaceLogicTest, DragsTurnAndTheScaleMovesTheOffset) {
  SurfaceModel m;
  // A drag of 50 pixels to the right changes the angle by -10, which is 0.2 per pixel; the 25
  // pixels downwards below give -5 on the other axis.
  TurnSurface(&m, 100, 40, 150, 40);
  EXPECT_DOUBLE_EQ(m.angleY, -303.3 - 10.0);
  EXPECT_DOUBLE_EQ(m.angleX, -66.8);
  TurnSurface(&m, 0, 0, 0, 25);
  EXPECT_DOUBLE_EQ(m.angleX, -66.8 - 5.0);
  // The offset is minus half the scale, which keeps the height range centred on zero.
  SetSurfaceScale(&m, 2.0f);
  EXPECT_FLOAT_EQ(m.offset, -1.0f);
}

TEST(SurfaceLogicTest, MeshKeepsEvenSidesAndThinsLargePictures) {
  SurfaceModel m;
  m.width = 5;
  m.height = 4;
  m.levels = 256;
  BuildSurfaceRamp(&m);
  m.heights.assign(20, 0);
  m.heights[1 * 5 + 3] = 128;  // row 1, column 3
  SurfaceMesh mesh = BuildSurfaceMesh(m, 512);
  EXPECT_EQ(mesh.columns, 4) << "the odd last column is left out";
  EXPECT_EQ(mesh.rows, 4);
  EXPECT_EQ(mesh.step, 1);
  ASSERT_EQ(mesh.positions.size(), 16u * 3);
  const size_t v = (1 * 4 + 3) * 3;
  // Positions are centred on half the mesh but divided by the picture's full width: (3 - 2) / 5 =
  // 0.2, not a quarter.
  EXPECT_FLOAT_EQ(mesh.positions[v], (3 - 2) / 5.0f);
  EXPECT_FLOAT_EQ(mesh.positions[v + 1], 128 * 1.0f / 256 - 0.5f);
  EXPECT_FLOAT_EQ(mesh.positions[v + 2], (1 - 2) / 4.0f);
  ASSERT_EQ(mesh.indices.size(), 3u * 3 * 6);
  // The far row pair first: the quad of columns 0, 1 between rows 2 and 3.
  const std::vector<uint32_t> first(mesh.indices.begin(), mesh.indices.begin() + 6);
  // Row 2 starts at vertex 8 and row 3 at 12, so the quad is split into the triangles 8, 12, 9 and
  // 9, 12, 13.
  EXPECT_EQ(first, (std::vector<uint32_t>{8, 12, 9, 9, 12, 13}));
  EXPECT_EQ(mesh.indices.back(), 1u * 4 + 3);
  // 4096 x 3072 thinned to at most 512 along a side.
  SurfaceModel big;
  big.width = 4096;
  big.height = 3072;
  big.heights.assign(size_t(4096) * 3072, 7);
  BuildSurfaceRamp(&big);
  SurfaceMesh thin = BuildSurfaceMesh(big, 512);
  // The longer side sets one step for both: 4096 / 512 = 8, and 3072 / 8 = 384 rows.
  EXPECT_EQ(thin.step, 8);
  EXPECT_EQ(thin.columns, 512);
  EXPECT_EQ(thin.rows, 384);
}

}  // namespace
