/*
 * Checks the conversions between packed DIBs, bare pixel rows padded to four bytes, and OpenCV
 * matrices. Images are built in memory, converted, and compared byte by byte with the stored rows,
 * so row order and channel order count as much as the values. Padding is filled with marker bytes,
 * which shows whether a conversion reads or writes past the pixels of a row. Refused input is
 * expected to give an empty matrix or a null block.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/process/engine/dib_mat.h"
#include "app/process/engine/basic/dib_fixture.h"

namespace {

using cx::multiimage::DibToMat;
using cx::multiimage::MatToDib;
using cx::multiimage::MatToPixels;
using cx::multiimage::PixelsToMat;
using cx::test::Access;
using cx::test::DibPtr;
using cx::test::FillPattern;
using cx::test::MakeDib;

// Stored row r, column c of a three-channel matrix as 0x00RRGGBB.
uint32_t At(const cv::Mat& m, int r, int c) {
  // Reads three bytes per column, so the matrix must be CV_8UC3. Channel 0 lands in the low byte:
  // bytes 1, 2, 3 give 0x030201.
  const cv::Vec3b v = m.at<cv::Vec3b>(r, c);
  return uint32_t(v[0]) | uint32_t(v[1]) << 8 | uint32_t(v[2]) << 16;
}

TEST(DibMat, ColourImagesGoThereAndBackByteForByte) {
  // These widths cover every padding length: 8 needs none, 5 and 13 need one byte, 2 needs two, 1
  // and 3 the rest.
  for (int w : {1, 2, 3, 5, 8, 13}) {
    auto dib = MakeDib(w, 4, 24);
    FillPattern(dib.get(), uint32_t(w));
    const auto a = Access(dib.get());
    // Padding bytes that must neither reach the matrix nor be required back.
    for (size_t r = 0; r < a.height; ++r)
      for (size_t k = a.width * 3; k < a.stride; ++k) a.MemoryRow(r)[k] = 0xA5;
    const cv::Mat m = DibToMat(dib.get());
    ASSERT_EQ(m.type(), CV_8UC3);
    ASSERT_EQ(m.rows, 4);
    ASSERT_EQ(m.cols, w);
    EXPECT_TRUE(m.isContinuous());
    // Matrix row 0 is the first stored row (the bottom of the picture).
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < w; ++c)
        ASSERT_EQ(std::memcmp(m.ptr(r) + c * 3, a.MemoryRow(size_t(r)) + c * 3, 3), 0) << w << ": " << r << "," << c;
    // The source image is passed as the reference, which is where the resolution checked below
    // comes from; a matrix carries none.
    DibPtr back(MatToDib(m, dib.get()));
    ASSERT_TRUE(back);
    const auto b = Access(back.get());
    EXPECT_EQ(back->biSize, 40u);
    EXPECT_EQ(back->biWidth, w);
    EXPECT_EQ(back->biHeight, 4);
    EXPECT_EQ(back->biPlanes, 1);
    EXPECT_EQ(back->biBitCount, 24);
    EXPECT_EQ(back->biCompression, uint32_t(BI_RGB));
    // The size counts padding: at width 5, 15 pixel bytes round up to 16, and four rows make 64.
    EXPECT_EQ(back->biSizeImage, DibStride(w, 24) * 4);
    EXPECT_EQ(back->biClrUsed, 0u);
    EXPECT_EQ(back->biXPelsPerMeter, 3780);
    EXPECT_EQ(back->biYPelsPerMeter, 2835);
    for (size_t r = 0; r < 4; ++r)
      EXPECT_EQ(std::memcmp(a.MemoryRow(r), b.MemoryRow(r), a.width * 3), 0) << w << ": row " << r;
  }
}

TEST(DibMat, IndexedImagesExpandThroughTheirColourTable) {
  // Grey ramp: three equal channels.
  auto grey = MakeDib(5, 3, 8);
  FillPattern(grey.get(), 1);
  const cv::Mat g = DibToMat(grey.get());
  ASSERT_EQ(g.type(), CV_8UC3);
  const auto ga = Access(grey.get());
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 5; ++c) ASSERT_EQ(At(g, r, c), ga.MemoryRow(size_t(r))[c] * 0x010101u);

  // False colours, and a short table whose missing entries read black.
  const std::vector<uint32_t> colours = {0xFF0000, 0x00FF00, 0x0000FF, 0x123456};
  for (uint32_t entries : {0u, 4u}) {
    auto dib = MakeDib(7, 2, 8, false, entries, colours);
    const auto a = Access(dib.get());
    const uint8_t indices[2][7] = {{0, 1, 2, 3, 200, 255, 4}, {3, 3, 2, 1, 0, 4, 17}};
    for (size_t r = 0; r < 2; ++r) std::memcpy(a.MemoryRow(r), indices[r], 7);
    const cv::Mat m = DibToMat(dib.get());
    ASSERT_EQ(m.rows, 2);
    ASSERT_EQ(m.cols, 7);
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < 7; ++c) {
        const uint8_t index = indices[r][c];
        // With 0 entries the table has its standard length and stays a grey ramp after the four
        // colours, so index 200 reads 0xC8C8C8. With 4 entries the same index lies past the table
        // and reads 0.
        const uint32_t expected = index < 4 ? colours[index] : entries ? 0u : index * 0x010101u;
        ASSERT_EQ(At(m, r, c), expected) << entries << " entries at " << r << "," << c;
      }
  }
}

TEST(DibMat, RefusedImagesGiveEmptyMatrices) {
  EXPECT_TRUE(DibToMat(nullptr).empty());
  for (int bits : {1, 4, 16, 32}) {
    auto dib = MakeDib(4, 4, bits);
    EXPECT_TRUE(DibToMat(dib.get()).empty()) << bits;
  }
  auto core = MakeDib(4, 4, 24, true);
  EXPECT_TRUE(DibToMat(core.get()).empty());
  auto topDown = MakeDib(4, 4, 24);
  // Only the sign changes; the depth is one that converts, so the refusal rests on the negative
  // height alone.
  topDown->biHeight = -4;
  EXPECT_TRUE(DibToMat(topDown.get()).empty());
  auto packed = MakeDib(4, 4, 8);
  packed->biCompression = BI_RLE8;
  EXPECT_TRUE(DibToMat(packed.get()).empty());
}

TEST(DibMat, BareRowsGoThereAndBack) {
  for (unsigned w : {1u, 3u, 5u}) {
    // Rounds the row up to four bytes: widths 1, 3 and 5 give 4, 12 and 16.
    const size_t stride = (w * 3 + 3) / 4 * 4;
    std::vector<uint8_t> rows(stride * 3);
    // Within these at most 48 bytes no value repeats and none equals 0xEE, so a shifted byte or
    // copied padding shows up below.
    for (size_t k = 0; k < rows.size(); ++k) rows[k] = uint8_t(k * 7 + 1);
    const cv::Mat m = PixelsToMat(rows.data(), w, 3);
    ASSERT_EQ(m.type(), CV_8UC3);
    ASSERT_EQ(m.cols, int(w));
    ASSERT_EQ(m.rows, 3);
    for (int r = 0; r < 3; ++r) ASSERT_EQ(std::memcmp(m.ptr(r), rows.data() + size_t(r) * stride, w * 3), 0);
    std::vector<uint8_t> back(rows.size(), 0xEE);
    MatToPixels(m, back.data());
    for (size_t r = 0; r < 3; ++r)
      for (size_t k = 0; k < stride; ++k)
        ASSERT_EQ(back[r * stride + k], k < w * 3 ? rows[r * stride + k] : 0xEE) << "padding kept";
  }
  EXPECT_TRUE(PixelsToMat(nullptr, 4, 4).empty());
  std::vector<uint8_t> some(64);
  EXPECT_TRUE(PixelsToMat(some.data(), 0, 4).empty());
  EXPECT_TRUE(PixelsToMat(some.data(), 4, 0).empty());
}

TEST(DibMat, OneChannelMatricesWriteGreyRows) {
  cv::Mat m(2, 5, CV_8UC1);
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 5; ++c) m.at<uint8_t>(r, c) = uint8_t(10 * r + c);
  // Five grey bytes round up to a stride of 8, hence 16 bytes for two rows.
  std::vector<uint8_t> rows(16, 0xEE);
  MatToPixels(m, rows.data());
  const std::vector<uint8_t> expected = {0, 1, 2, 3, 4, 0xEE, 0xEE, 0xEE, 10, 11, 12, 13, 14, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(rows, expected);
  // A view into a larger matrix (rows not continuous) copies just its part.
  cv::Mat wide(2, 9, CV_8UC1, cv::Scalar(7));
  // Size and type match the view, so copyTo writes into wide itself instead of allocating. Stored
  // rows are 9 bytes apart, and reading them as 5 apart would pick up the surrounding 7s.
  m.copyTo(wide(cv::Rect(2, 0, 5, 2)));
  std::vector<uint8_t> again(16, 0xEE);
  MatToPixels(wide(cv::Rect(2, 0, 5, 2)), again.data());
  EXPECT_EQ(again, expected);
  std::vector<uint8_t> untouched(16, 0xEE);
  MatToPixels(cv::Mat(), untouched.data());
  EXPECT_EQ(untouched, std::vector<uint8_t>(16, 0xEE));
}

TEST(DibMat, MatToDibRefusesWhatItCannotDescribe) {
  EXPECT_EQ(MatToDib(cv::Mat()), nullptr);
  EXPECT_EQ(MatToDib(cv::Mat(0, 4, CV_8UC3)), nullptr);
  // One channel is refused here although MatToPixels accepts it.
  EXPECT_EQ(MatToDib(cv::Mat(3, 4, CV_8UC1, cv::Scalar(1))), nullptr);
  EXPECT_EQ(MatToDib(cv::Mat(3, 4, CV_8UC4, cv::Scalar(1))), nullptr);
  EXPECT_EQ(MatToDib(cv::Mat(3, 4, CV_16UC3, cv::Scalar(1))), nullptr);
  // Without a reference the resolution stays 0.
  DibPtr dib(MatToDib(cv::Mat(3, 1, CV_8UC3, cv::Scalar(1, 2, 3))));
  ASSERT_TRUE(dib);
  EXPECT_EQ(dib->biXPelsPerMeter, 0);
  EXPECT_EQ(dib->biYPelsPerMeter, 0);
  EXPECT_EQ(dib->biSizeImage, 12u);
  const auto a = Access(dib.get());
  EXPECT_EQ(a.stride, 4u);
  // The scalar's first value is the first stored byte, so 1, 2, 3 read back as 0x030201.
  for (size_t r = 0; r < 3; ++r) EXPECT_EQ(a.MemoryRow(r)[0] | a.MemoryRow(r)[1] << 8 | a.MemoryRow(r)[2] << 16, 0x030201);
}

}  // namespace
