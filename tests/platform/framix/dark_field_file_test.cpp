// The dark-field file is a 24-bit Windows bitmap: what is written, what an
// image library makes of it, and which bitmaps are read back or refused.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cstdint>
#include <vector>

#include "platform/framix/dark_field.h"

namespace {

// 3 x 2 pixels, each of its own colour (R, G, B top row first).
framix::DarkFrame SmallFrame() {
  framix::DarkFrame f;
  f.width = 3;
  f.height = 2;
  f.frames = 4;
  for (int i = 0; i < 6; ++i) {
    f.rgb.push_back(uint8_t(10 + i));   // red
    f.rgb.push_back(uint8_t(100 + i));  // green
    f.rgb.push_back(uint8_t(200 + i));  // blue
  }
  return f;
}

void Store32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

}  // namespace

TEST(DarkFieldFile, IsABottomUpBitmapThatAnImageLibraryReads) {
  const framix::DarkFrame f = SmallFrame();
  const std::vector<uint8_t> file = framix::EncodeDarkFile(f);
  // Rows of 9 bytes padded to 12.
  ASSERT_EQ(file.size(), 54u + 2u * 12u);
  EXPECT_EQ(file[0], 'B');
  EXPECT_EQ(file[1], 'M');
  EXPECT_EQ(file[10], 54);
  EXPECT_EQ(file[28], 24);  // bits a pixel
  // The first stored row is the picture's bottom row, blue first.
  EXPECT_EQ(file[54], 203);
  EXPECT_EQ(file[55], 103);
  EXPECT_EQ(file[56], 13);
  const cv::Mat m = cv::imdecode(file, cv::IMREAD_UNCHANGED);
  ASSERT_FALSE(m.empty());
  EXPECT_EQ(m.cols, 3);
  EXPECT_EQ(m.rows, 2);
  ASSERT_EQ(m.type(), CV_8UC3);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      const cv::Vec3b px = m.at<cv::Vec3b>(y, x);  // B, G, R
      const size_t i = size_t(y * 3 + x) * 3;
      EXPECT_EQ(px[0], f.rgb[i + 2]) << x << "," << y;
      EXPECT_EQ(px[1], f.rgb[i + 1]) << x << "," << y;
      EXPECT_EQ(px[2], f.rgb[i]) << x << "," << y;
    }
  framix::DarkFrame back;
  ASSERT_EQ(framix::DecodeDarkFile(file.data(), file.size(), 3, 2, &back), S_OK);
  EXPECT_EQ(back.rgb, f.rgb);
}

TEST(DarkFieldFile, BitmapsOfOtherProgramsAreReadAsTheyShow) {
  const framix::DarkFrame f = SmallFrame();
  // Written by an image library, not by us.
  std::vector<uint8_t> fromLibrary;
  cv::Mat m(2, 3, CV_8UC3);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      const size_t i = size_t(y * 3 + x) * 3;
      m.at<cv::Vec3b>(y, x) = cv::Vec3b(f.rgb[i + 2], f.rgb[i + 1], f.rgb[i]);
    }
  ASSERT_TRUE(cv::imencode(".bmp", m, fromLibrary));
  framix::DarkFrame back;
  ASSERT_EQ(framix::DecodeDarkFile(fromLibrary.data(), fromLibrary.size(), 3, 2, &back), S_OK);
  EXPECT_EQ(back.rgb, f.rgb);

  // Top-down rows (negative height): the first stored row is the top one.
  std::vector<uint8_t> topDown = framix::EncodeDarkFile(f);
  Store32(topDown, 22, uint32_t(-2));
  framix::DarkFrame flipped;
  ASSERT_EQ(framix::DecodeDarkFile(topDown.data(), topDown.size(), 3, 2, &flipped), S_OK);
  EXPECT_EQ(flipped.rgb[0], f.rgb[9]);  // the stored bottom row now shows on top

  // A longer info header (108 bytes) before the rows.
  std::vector<uint8_t> v4 = framix::EncodeDarkFile(f);
  v4.insert(v4.begin() + 54, 68, 0);
  Store32(v4, 14, 108);
  Store32(v4, 10, 54 + 68);
  Store32(v4, 2, uint32_t(v4.size()));
  framix::DarkFrame longer;
  ASSERT_EQ(framix::DecodeDarkFile(v4.data(), v4.size(), 3, 2, &longer), S_OK);
  EXPECT_EQ(longer.rgb, f.rgb);
}

TEST(DarkFieldFile, RefusedFilesLeaveTheFrameAsItWas) {
  const std::vector<uint8_t> good = framix::EncodeDarkFile(SmallFrame());
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int width, height;
    HRESULT result;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}, 3, 2, E_FAIL});
  cases.push_back({"header only", std::vector<uint8_t>(good.begin(), good.begin() + 54), 3, 2, E_FAIL});
  cases.push_back({"cut short", std::vector<uint8_t>(good.begin(), good.end() - 1), 3, 2, E_FAIL});
  cases.push_back({"a byte more", good, 3, 2, E_FAIL});
  cases.back().bytes.push_back(0);
  cases.push_back({"another frame size", good, 2, 3, E_INVALIDARG});
  cases.push_back({"8 bits a pixel", good, 3, 2, E_INVALIDARG});
  cases.back().bytes[28] = 8;
  cases.push_back({"run-length coded", good, 3, 2, E_INVALIDARG});
  cases.back().bytes[30] = 1;
  cases.push_back({"no bitmap", good, 3, 2, E_FAIL});
  cases.back().bytes[0] = 'P';
  cases.push_back({"info header too short", good, 3, 2, E_FAIL});
  Store32(cases.back().bytes, 14, 12);
  cases.push_back({"pixels inside the header", good, 3, 2, E_FAIL});
  Store32(cases.back().bytes, 10, 20);
  cases.push_back({"pixels past the end", good, 3, 2, E_FAIL});
  Store32(cases.back().bytes, 10, 0xFFFFFFF0u);
  cases.push_back({"zero width", good, 3, 2, E_FAIL});
  Store32(cases.back().bytes, 18, 0);
  cases.push_back({"huge height", good, 3, 2, E_FAIL});
  Store32(cases.back().bytes, 22, 0x80000000u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    framix::DarkFrame out;
    out.width = 7;
    out.rgb.assign(3, 9);
    EXPECT_EQ(framix::DecodeDarkFile(c.bytes.data(), c.bytes.size(), c.width, c.height, &out), c.result);
    EXPECT_EQ(out.width, 7);
    EXPECT_EQ(out.rgb, std::vector<uint8_t>(3, 9));
  }
}
