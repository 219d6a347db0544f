/*
 * Feeds scan::ScanImageAssembler with hand-made SANE frames and checks the picture it builds or
 * the reason it gives for refusing. The order of calls is BeginFrame, then Append with the
 * device's bytes, then Finish, with BeginFrame and Append repeated for three-pass colour. Params
 * builds the frame description and Row finds a picture line in the finished DIB, which is stored
 * bottom line first. The refusal cases centre on sizes whose products get huge and on data that
 * does not fit the announced frame.
 */
#include "platform/scan/scan_frame.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using scan::ScanImageAssembler;

// Finish hands over ownership of a block that is released with std::free, so the default deleter
// of unique_ptr, which uses delete, would not match.
struct DibFree {
  void operator()(PackedDib* p) const { std::free(p); }
};
using Dib = std::unique_ptr<PackedDib, DibFree>;

// `format` as the integer a backend writes: the test needs types the enum
// does not hold.
SANE_Parameters Params(int format, int width, int lines, int depth, int bytesPerLine = 0, bool last = true) {
  SANE_Parameters p{};
  // Copies the bytes instead of casting, so that integers such as 9 or -1 can be placed in the
  // enum field the way a backend in C might.
  std::memcpy(&p.format, &format, sizeof format);
  p.last_frame = last ? SANE_TRUE : SANE_FALSE;
  p.pixels_per_line = width;
  p.lines = lines;
  p.depth = depth;
  const int channels = format == SANE_FRAME_RGB ? 3 : 1;
  // A bytesPerLine of 0 asks for the tightest line, rounded up to whole bytes: 10 pixels of 1 bit
  // give (10 + 7) / 8 = 2 bytes. Zero itself can therefore not be passed on as a line length.
  p.bytes_per_line = bytesPerLine ? bytesPerLine : (width * depth * channels + 7) / 8;
  return p;
}

// Counts from the top although the rows are stored bottom-up: with a height of 2, the top line is
// stored row 1. The 64-bit factor keeps the offset of a tall picture from overflowing an int.
const uint8_t* Row(const PackedDib* dib, int fromTop) {
  return DibBits(dib) + DibStride(dib->biWidth, dib->biBitCount) * static_cast<uint64_t>(dib->biHeight - 1 - fromTop);
}

TEST(ScanImageAssembler, ImagesOfEveryKindLandTopLineLastWithTheirSamples) {
  std::string error;
  {  // grey 8: padded device lines (6 bytes for 5 pixels), two lines
    ScanImageAssembler a;
    ASSERT_TRUE(a.BeginFrame(Params(SANE_FRAME_GRAY, 5, 2, 8, 6), &error)) << error;
    const uint8_t data[] = {1, 2, 3, 4, 5, 99, 10, 20, 30, 40, 50, 99};
    ASSERT_TRUE(a.Append(data, sizeof data, &error));
    Dib dib(a.Finish(300, &error));
    ASSERT_TRUE(dib) << error;
    EXPECT_EQ(8, dib->biBitCount);
    EXPECT_EQ(5, dib->biWidth);
    EXPECT_EQ(2, dib->biHeight);
    // The sixth byte of each device line, 99, is padding and must not be taken for a pixel, so the
    // second line starts at data + 6.
    EXPECT_EQ(0, std::memcmp(Row(dib.get(), 0), data, 5));
    EXPECT_EQ(0, std::memcmp(Row(dib.get(), 1), data + 6, 5));
    // The DIB stores pixels per metre: 300 / 0.0254 is about 11811. A resolution of 0, as in the
    // next block, is stored as 0.
    EXPECT_EQ(11811, dib->biXPelsPerMeter);  // 300 dpi
    EXPECT_EQ(ValidateDib(dib.get(), DibBlockSize(dib.get())), true);
  }
  {  // line art: a set bit is black
    ScanImageAssembler a;
    ASSERT_TRUE(a.BeginFrame(Params(SANE_FRAME_GRAY, 10, 1, 1), &error)) << error;
    const uint8_t data[] = {0b10100000, 0b01000000};
    ASSERT_TRUE(a.Append(data, sizeof data, &error));
    Dib dib(a.Finish(0, &error));
    ASSERT_TRUE(dib) << error;
    // Bits are read from the highest down. The first byte sets pixels 0 and 2, the second sets
    // pixel 9, and the last six bits of that byte are padding. Set bits become 0 and clear ones
    // 255 in an 8-bit row.
    const uint8_t want[] = {0, 255, 0, 255, 255, 255, 255, 255, 255, 0};
    EXPECT_EQ(0, std::memcmp(Row(dib.get(), 0), want, 10));
    EXPECT_EQ(0, dib->biXPelsPerMeter);
  }
  {  // RGB 8 becomes B, G, R
    ScanImageAssembler a;
    ASSERT_TRUE(a.BeginFrame(Params(SANE_FRAME_RGB, 2, 1, 8), &error)) << error;
    const uint8_t data[] = {10, 20, 30, 40, 50, 60};
    ASSERT_TRUE(a.Append(data, sizeof data, &error));
    Dib dib(a.Finish(0, &error));
    ASSERT_TRUE(dib) << error;
    EXPECT_EQ(24, dib->biBitCount);
    const uint8_t want[] = {30, 20, 10, 60, 50, 40};
    EXPECT_EQ(0, std::memcmp(Row(dib.get(), 0), want, 6));
  }
  {  // RGB 16 becomes 48 bits B, G, R
    ScanImageAssembler a;
    ASSERT_TRUE(a.BeginFrame(Params(SANE_FRAME_RGB, 1, 1, 16), &error)) << error;
    const uint16_t data[] = {0x1234, 0x5678, 0x9abc};
    ASSERT_TRUE(a.Append(reinterpret_cast<const uint8_t*>(data), sizeof data, &error));
    Dib dib(a.Finish(0, &error));
    ASSERT_TRUE(dib) << error;
    EXPECT_EQ(48, dib->biBitCount);
    // The samples arrive as 16-bit numbers in the machine's byte order. The picture holds blue
    // first and the low byte of each sample first, so 0x9abc becomes bc 9a.
    const uint8_t want[] = {0xbc, 0x9a, 0x78, 0x56, 0x34, 0x12};
    EXPECT_EQ(0, std::memcmp(Row(dib.get(), 0), want, 6));
  }
  {  // grey 16 repeated into the three samples
    ScanImageAssembler a;
    ASSERT_TRUE(a.BeginFrame(Params(SANE_FRAME_GRAY, 1, 1, 16), &error)) << error;
    const uint16_t data[] = {0xa1b2};
    ASSERT_TRUE(a.Append(reinterpret_cast<const uint8_t*>(data), sizeof data, &error));
    Dib dib(a.Finish(0, &error));
    ASSERT_TRUE(dib) << error;
    const uint8_t want[] = {0xb2, 0xa1, 0xb2, 0xa1, 0xb2, 0xa1};
    EXPECT_EQ(0, std::memcmp(Row(dib.get(), 0), want, 6));
  }
  {  // three passes in any order
    ScanImageAssembler a;
    const uint8_t blue[] = {3, 6}, red[] = {1, 4}, green[] = {2, 5};
    // The blue and red frames are announced as not the last one; green, the final frame, uses the
    // default. Each pass brings one sample per pixel, and the picture interleaves them as B, G, R
    // whatever order they came in.
    ASSERT_TRUE(a.BeginFrame(Params(SANE_FRAME_BLUE, 2, 1, 8, 0, false), &error)) << error;
    ASSERT_TRUE(a.Append(blue, 2, &error));
    ASSERT_TRUE(a.BeginFrame(Params(SANE_FRAME_RED, 2, 1, 8, 0, false), &error)) << error;
    ASSERT_TRUE(a.Append(red, 2, &error));
    ASSERT_TRUE(a.BeginFrame(Params(SANE_FRAME_GREEN, 2, 1, 8), &error)) << error;
    ASSERT_TRUE(a.Append(green, 2, &error));
    Dib dib(a.Finish(0, &error));
    ASSERT_TRUE(dib) << error;
    const uint8_t want[] = {3, 2, 1, 6, 5, 4};
    EXPECT_EQ(0, std::memcmp(Row(dib.get(), 0), want, 6));
  }
  {  // lines unknown beforehand (hand scanner): whole lines received count
    ScanImageAssembler a;
    ASSERT_TRUE(a.BeginFrame(Params(SANE_FRAME_GRAY, 4, -1, 8), &error)) << error;
    // Fourteen bytes on lines of 4 make three whole lines; the two left over are dropped. The -1
    // in the parameters is the SANE way to say that the height is not known yet.
    const uint8_t data[] = {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 9, 9};
    ASSERT_TRUE(a.Append(data, sizeof data, &error));
    Dib dib(a.Finish(0, &error));
    ASSERT_TRUE(dib) << error;
    EXPECT_EQ(3, dib->biHeight);
    EXPECT_EQ(3, Row(dib.get(), 2)[0]);
  }
}

TEST(ScanImageAssembler, RefusesParametersAndDataItCannotTakeWithAReason) {
  struct Case {
    const char* what;
    SANE_Parameters params;
  };
  // A line length of 11 is one byte short of 4 RGB pixels, which need 12. The entries from the
  // INT_MAX lines on keep the pixel count small, so a check on pixels alone would let them pass;
  // the bytes received and the padded picture rows must be limited as well.
  const Case cases[] = {
      {"unknown format 9", Params(9, 4, 4, 8)},
      {"unknown format 5", Params(5, 4, 4, 8)},
      {"negative format", Params(-1, 4, 4, 8)},
      {"depth 4", Params(SANE_FRAME_GRAY, 4, 4, 4)},
      {"colour line art", Params(SANE_FRAME_RGB, 4, 4, 1)},
      {"no width", Params(SANE_FRAME_GRAY, 0, 4, 8)},
      {"no lines", Params(SANE_FRAME_GRAY, 4, 0, 8)},
      {"negative lines", Params(SANE_FRAME_GRAY, 4, -7, 8)},
      {"line shorter than its pixels", Params(SANE_FRAME_RGB, 4, 4, 8, 11)},
      {"beyond the largest image", Params(SANE_FRAME_GRAY, 1 << 20, 1 << 20, 8)},
      // Few pixels on very long lines: within the pixel count, far beyond
      // the bytes the largest picture needs.
      {"one pixel on lines of INT_MAX bytes, INT_MAX lines", Params(SANE_FRAME_GRAY, 1, INT_MAX, 8, INT_MAX)},
      {"one pixel on 100,000-byte lines, 100,000 lines", Params(SANE_FRAME_GRAY, 1, 100000, 8, 100000)},
      {"three-pass colour of INT_MAX-byte lines", Params(SANE_FRAME_RED, 1, 1 << 20, 16, INT_MAX, false)},
      {"lines unknown, one line beyond the largest picture", Params(SANE_FRAME_GRAY, 8, -1, 1, INT_MAX)},
      // 2^30 one-byte lines: 1 GB from the device, but 4 GB of picture rows
      // (each padded to 4 bytes).
      {"one pixel on each of 2^30 lines", Params(SANE_FRAME_GRAY, 1, 1 << 30, 8, 1)},
  };
  for (const Case& c : cases) {
    ScanImageAssembler a;
    std::string error;
    EXPECT_FALSE(a.BeginFrame(c.params, &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
  std::string error;
  {  // no whole line arrived
    ScanImageAssembler a;
    ASSERT_TRUE(a.BeginFrame(Params(SANE_FRAME_GRAY, 8, 2, 8), &error));
    // Five of the eight bytes of a line arrive. Append accepts them, as more might follow, and
    // only Finish can tell that no line was completed.
    const uint8_t data[5] = {};
    ASSERT_TRUE(a.Append(data, sizeof data, &error));
    EXPECT_EQ(nullptr, a.Finish(0, &error));
    EXPECT_EQ("no image data", error);
  }
  {  // a colour frame missing, a colour frame twice, sizes that disagree
    ScanImageAssembler a;
    ASSERT_TRUE(a.BeginFrame(Params(SANE_FRAME_RED, 2, 1, 8, 0, false), &error));
    // The three refusals are a repeated red, a green 3 pixels wide instead of 2, and a grey frame
    // amid colour. They must leave the red frame in place, since the Append below still delivers
    // its data.
    EXPECT_FALSE(a.BeginFrame(Params(SANE_FRAME_RED, 2, 1, 8, 0, false), &error));
    EXPECT_FALSE(a.BeginFrame(Params(SANE_FRAME_GREEN, 3, 1, 8, 0, false), &error));
    EXPECT_FALSE(a.BeginFrame(Params(SANE_FRAME_GRAY, 2, 1, 8), &error));
    const uint8_t data[2] = {};
    ASSERT_TRUE(a.Append(data, 2, &error));
    EXPECT_EQ(nullptr, a.Finish(0, &error));
    EXPECT_EQ("colour frames missing", error);
  }
  {  // a device that keeps sending is stopped
    ScanImageAssembler a;
    ASSERT_TRUE(a.BeginFrame(Params(SANE_FRAME_GRAY, 4, 2, 8), &error));
    // Sends 800 bytes for a frame announced as 2 lines of 4.
    std::vector<uint8_t> data(4 * 200);
    EXPECT_FALSE(a.Append(data.data(), data.size(), &error));
  }
  {  // lines unknown: data beyond the bytes of the largest picture (line
     // art: 2^31 pixels of 1 bit) is refused, on lines of any length
    ScanImageAssembler a;
    ASSERT_TRUE(a.BeginFrame(Params(SANE_FRAME_GRAY, 8, -1, 1, 1 << 16), &error)) << error;
    const std::vector<uint8_t> chunk(1 << 20, 0x0F);
    // With 2^31 pixels of 1 bit the limit is 2^28 bytes, which is 256 chunks of 1 MiB. Chunks 0 to
    // 255 must be taken and the one with index 256 refused, hence the loop runs up to and
    // including fits.
    const int fits = static_cast<int>((kMaxDibPixels / 8) / chunk.size());
    bool refused = false;
    for (int i = 0; i <= fits && !refused; ++i) {
      refused = !a.Append(chunk.data(), chunk.size(), &error);
      EXPECT_EQ(refused, i == fits) << i;
    }
    EXPECT_TRUE(refused);
    EXPECT_EQ("image too large", error);
  }
  {  // data before any frame
    ScanImageAssembler a;
    const uint8_t data[1] = {};
    EXPECT_FALSE(a.Append(data, 1, &error));
  }
}

}  // namespace
