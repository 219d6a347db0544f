// Feature alignment of one image onto a reference.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app/analysis/engine/align_images.h"
#include "app/multiimage/focus_series.h"

namespace {

using edftest::Image;

// The error must fall to under a tenth of what the shifted copy had, so a result that merely
// improves a little fails.
TEST(AlignImagesTest, ShiftedCopyComesBackInRegisterWithABlackStrip) {
  const Image reference = edftest::MakeTruth(200, 160, 21);
  const Image shifted = edftest::Transform(reference, 6, -4, 1.0, 0);
  Image moved = shifted;
  ASSERT_EQ(AlignImages(moved.rows.data(), reference.rows.data(), 200, 160), 0);
  EXPECT_LT(edftest::MeanSquaredError(moved, reference, 16), edftest::MeanSquaredError(shifted, reference, 16) / 10);
  // The strips the shift uncovers are black: the first rows, the last columns.
  for (int x = 20; x < 180; x += 10) EXPECT_EQ(moved.pixel(x, 1)[1], 0) << x;
  // Column 198 lies within the six columns the shift leaves without data.
  for (int y = 20; y < 140; y += 10) EXPECT_EQ(moved.pixel(198, y)[1], 0) << y;
  // Asked for, the coverage says the same: nothing there, all of the middle.
  Image again = shifted;
  // The 7 is neither of the two expected values, so a byte the call leaves unwritten fails the
  // checks below.
  std::vector<uint8_t> coverage(200 * 160, 7);
  ASSERT_EQ(AlignImagesCovered(again.rows.data(), reference.rows.data(), 200, 160, coverage.data()), 0);
  EXPECT_EQ(again.rows, moved.rows);
  for (int x = 20; x < 180; x += 10) EXPECT_EQ(coverage[1 * 200 + x], 0) << x;
  for (int y = 20; y < 140; y += 10) EXPECT_EQ(coverage[size_t(y) * 200 + 198], 0) << y;
  // The check starts 16 pixels in from each edge, clear of the uncovered strips.
  for (int y = 16; y < 144; ++y)
    for (int x = 16; x < 184; ++x) ASSERT_EQ(coverage[size_t(y) * 200 + x], 255) << x << ", " << y;
}

TEST(AlignImagesTest, IdenticalImagesStayAsTheyAre) {
  const Image reference = edftest::MakeTruth(160, 120, 22);
  Image same = reference;
  ASSERT_EQ(AlignImages(same.rows.data(), reference.rows.data(), 160, 120), 0);
  // A small error is allowed, as the test does not demand that the pixels come back bit for bit.
  EXPECT_LT(edftest::MeanSquaredError(same, reference, 8), 4.0);
}

// Failure is reported as -1 and must leave the buffer byte for byte as it was, so a caller can go
// on with the unaligned image. A null image gives the same code.
TEST(AlignImagesTest, FlatImageHasNoFeaturesAndIsLeftUntouched) {
  Image flat = edftest::MakeImage(120, 90);
  for (auto& b : flat.rows) b = 128;
  const Image reference = edftest::MakeTruth(120, 90, 23);
  const std::vector<uint8_t> before = flat.rows;
  EXPECT_EQ(AlignImages(flat.rows.data(), reference.rows.data(), 120, 90), -1);
  EXPECT_EQ(flat.rows, before);
  EXPECT_EQ(AlignImages(nullptr, reference.rows.data(), 120, 90), -1);
}

}  // namespace
