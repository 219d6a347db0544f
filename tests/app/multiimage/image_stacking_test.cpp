// Frame handling and sums of the image stacking, fed as the SDK's push
// thread feeds them.
#include "app/multiimage/engine/image_stacking.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "alloc_failure.h"

namespace {

// A frame filled with one value, padding included, so that a mean can be worked out by hand. The
// resolution of 3780 is there to show that the result does not inherit it.
struct Frame {
  BITMAPINFOHEADER header{};
  std::vector<uint8_t> rows;
  Frame(int width, int height, uint8_t value, int bits = 24) {
    header.biSize = 40;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = WORD(bits);
    header.biXPelsPerMeter = 3780;
    // Never empty: a null row pointer is the end of the stream.
    rows.assign(std::max<size_t>(4, size_t(DibStride(width, bits) * uint64_t(height))), value);
  }
};

int Keep(uint8_t*, const uint8_t*, int, int) { return 0; }
int Refuse(uint8_t*, const uint8_t*, int, int) { return -1; }

}  // namespace

TEST(ImageStacker, TheMeanIsAnIntegerDivisionWithZeroPaddingAndNoResolution) {
  ImageStacker stacker(&Keep);
  Frame white(3, 2, 255), black(3, 2, 0);
  EXPECT_EQ(kStackingProgress, stacker.OnFrame(white.rows.data(), &white.header));
  EXPECT_EQ(kStackingProgress, stacker.OnFrame(black.rows.data(), &black.header));
  // A missing row pointer or a missing header alone ends the stream, and neither call counts as a
  // frame.
  EXPECT_EQ(kStackingEnd, stacker.OnFrame(nullptr, &black.header));
  EXPECT_EQ(kStackingEnd, stacker.OnFrame(black.rows.data(), nullptr));
  EXPECT_EQ(2, stacker.FrameCount());
  PackedDib* mean = stacker.GetResultImage();
  ASSERT_NE(nullptr, mean);
  EXPECT_EQ(3, mean->biWidth);
  EXPECT_EQ(2, mean->biHeight);
  EXPECT_EQ(24, mean->biBitCount);
  EXPECT_EQ(0, mean->biXPelsPerMeter);
  EXPECT_EQ(0, mean->biYPelsPerMeter);
  const uint8_t* bits = DibBits(mean);
  for (int y = 0; y < 2; ++y) {
    // (255 + 0) / 2 is cut to 127. A row has 9 bytes of pixels and 3 of padding; the white frame's
    // padding was 255, so zeros there mean that padding is not averaged.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(127, bits[y * 12 + i]);
    for (int i = 9; i < 12; ++i) EXPECT_EQ(0, bits[y * 12 + i]) << "padding";
  }
  std::free(mean);
}

TEST(ImageStacker, FramesThatCannotBeAlignedAreDropped) {
  ImageStacker stacker(&Refuse);
  Frame a(8, 8, 10), b(8, 8, 200);
  // The first frame is the reference and counts although the aligner refuses everything. The four
  // brighter ones leave no trace in the mean, which stays 10 / 1.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(kStackingProgress, stacker.OnFrame((i ? b : a).rows.data(), &a.header));
  EXPECT_EQ(1, stacker.FrameCount());
  PackedDib* mean = stacker.GetResultImage();
  ASSERT_NE(nullptr, mean);
  EXPECT_EQ(10, DibBits(mean)[0]);
  std::free(mean);
}

TEST(ImageStacker, FramesOfAnotherGeometryAreDroppedNotCopied) {
  // The buffers are the first frame's; a larger (or other) frame would be
  // read into them past their end.
  ImageStacker stacker(&Keep);
  Frame first(16, 8, 100);
  ASSERT_EQ(kStackingProgress, stacker.OnFrame(first.rows.data(), &first.header));
  // Wider, taller, narrower, and two other bit depths. Each is answered with progress, so one odd
  // frame does not end the stacking.
  const Frame others[] = {Frame(64, 8, 7), Frame(16, 32, 7), Frame(8, 8, 7), Frame(16, 8, 7, 32), Frame(16, 8, 7, 8)};
  for (const Frame& f : others) EXPECT_EQ(kStackingProgress, stacker.OnFrame(f.rows.data(), &f.header));
  EXPECT_EQ(1, stacker.FrameCount());
  // A frame of the first geometry still counts after the dropped ones: (100 + 50) / 2 = 75.
  Frame same(16, 8, 50);
  stacker.OnFrame(same.rows.data(), &same.header);
  EXPECT_EQ(2, stacker.FrameCount());
  PackedDib* mean = stacker.GetResultImage();
  ASSERT_NE(nullptr, mean);
  EXPECT_EQ(75, DibBits(mean)[0]);
  std::free(mean);
}

TEST(ImageStacker, AFirstFrameWithoutBuffersFailsOnceAndStopsTheRest) {
  const struct {
    const char* what;
    Frame first;
    bool allocationFails;
  } cases[] = {
      {"buffers cannot be had", Frame(32, 16, 1), true},
      {"not 24-bit", Frame(32, 16, 1, 32), false},
      {"no width", Frame(0, 16, 1), false},
      {"top-down", [] { Frame f(4, 4, 1); f.header.biHeight = -4; return f; }(), false},
  };
  for (const auto& c : cases) {
    ImageStacker stacker(&Keep);
    // Failing the second allocation rather than the first covers the case where part of the memory
    // is already held.
    if (c.allocationFails) allocfail::FailNthAllocation(2);
    EXPECT_EQ(kStackingFailed, stacker.OnFrame(c.first.rows.data(), &c.first.header)) << c.what;
    // Disarmed before the next frame allocates its own rows.
    allocfail::Disarm();
    Frame later(32, 16, 1);
    // The later frame is a good one, yet the failure sticks: it is reported once, and then each
    // frame gives nothing until the end of the stream.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(kStackingNothing, stacker.OnFrame(later.rows.data(), &later.header)) << c.what;
    EXPECT_EQ(kStackingEnd, stacker.OnFrame(nullptr, nullptr)) << c.what;
    EXPECT_EQ(0, stacker.FrameCount()) << c.what;
    EXPECT_TRUE(stacker.Failed());
    EXPECT_EQ(nullptr, stacker.GetResultImage()) << c.what;
  }
  // A header that asks for more than any picture may have is refused before
  // anything is allocated.
  ImageStacker stacker(&Keep);
  Frame tiny(1, 1, 0);
  // A row would take 210,000 bytes and the picture 14.7 billion, more than 32 bits hold. The frame
  // really has 4 bytes, so its rows must not be read either.
  tiny.header.biWidth = 70000;
  tiny.header.biHeight = 70000;
  EXPECT_EQ(kStackingFailed, stacker.OnFrame(tiny.rows.data(), &tiny.header));
}

TEST(ImageStacker, NoFrameIsAddedPastWhatTheSumsHold) {
  // 8,421,504 white frames fill a sum to 2,147,483,520; one more would pass
  // the int32 range.
  ImageStacker stacker(&Keep);
  Frame white(1, 1, 255);
  // Three frames too many are offered. They must change neither the sum nor the count, or the mean
  // of 255 below would be lost.
  for (int32_t i = 0; i < kMaxStackedFrames + 3; ++i) stacker.OnFrame(white.rows.data(), &white.header);
  EXPECT_EQ(kMaxStackedFrames, stacker.FrameCount());
  PackedDib* mean = stacker.GetResultImage();
  ASSERT_NE(nullptr, mean);
  EXPECT_EQ(255, DibBits(mean)[0]);
  std::free(mean);
}

TEST(StackingPercent, PositionOverDurationCappedWithAUsableDuration) {
  // The division cuts off: 199 * 100 / 200 is 99.5 and gives 99. A position below zero counts as
  // finished. In the last case position * 100 is 200 billion, which needs 64 bits.
  const struct {
    int32_t position, duration, percent;
  } cases[] = {
      {50, 200, 25}, {199, 200, 99}, {200, 200, 100}, {300, 200, 100}, {-3, 200, 100},
      // No duration, or one of 0 (which would divide by zero): 100 stands in.
      {42, 0, 42}, {42, -1, 42}, {250, 0, 100},
      // No overflow for long videos.
      {2000000000, 2100000000, 95},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.percent, StackingPercent(c.position, c.duration)) << c.position << "/" << c.duration;
}
