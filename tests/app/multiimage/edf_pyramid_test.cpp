// The EDF pyramid frame and its passes, run directly on a fusion object.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <sched.h>
#include <thread>
#include <vector>

#include "app/multiimage/engine/edf_pyramid.h"
#include "focus_series.h"

namespace {

using edftest::Image;

// A friendly length is a multiple of 4 whose odd part is in the list: 144 = 16 * 9 passes, 132 = 4
// * 33 does not. The halving loop ends only for a nonzero m; callers pass n + 4 or more.
bool IsFriendlyLength(int64_t m) {
  if (m % 4) return false;
  while (m % 2 == 0) m /= 2;
  for (int odd : {1, 3, 5, 7, 9, 15, 21, 25, 27})
    if (m == odd) return true;
  return false;
}

TEST(EdfFrameTest, FftFriendlySizeTable) {
  // The result leaves at least 4 beyond the side. For 124 that is exactly 128. For 125 the search
  // starts at 129 and passes 132, 136 and 140, whose odd parts are 33, 17 and 35, before it
  // reaches 144.
  const struct {
    int64_t n;
    int32_t m;
  } cases[] = {{1, 8},     {2, 8},     {3, 8},     {4, 8},      {60, 64},    {100, 108},  {124, 128},
               {125, 144}, {128, 144}, {480, 512}, {640, 672},  {1080, 1152}, {1920, 2048}, {2048, 2304}};
  for (const auto& c : cases) EXPECT_EQ(FftFriendlySize(c.n), c.m) << "n = " << c.n;
}

TEST(EdfFrameTest, FftFriendlySizeFindsALengthForEverySide) {
  // Sides whose next friendly length lies more than 2003 beyond them.
  for (int64_t n : {16381, 16400, 16428, 21501, 22000, 22572, 40000, 100000}) {
    // 16381 needs at least 16385, just past 16384, and the next friendly length is 18432 = 2048 *
    // 9, which is 2051 beyond the side.
    const int32_t m = FftFriendlySize(n);
    ASSERT_GE(m, n + 4) << n;
    EXPECT_TRUE(IsFriendlyLength(m)) << n << " -> " << m;
    // Walking every length in between proves that the result is the smallest one, not just a valid
    // one.
    for (int64_t k = n + 4; k < m; ++k) ASSERT_FALSE(IsFriendlyLength(k)) << n << " skipped " << k;
  }
}

TEST(EdfFrameTest, WorkerCountFollowsSizeAndProcessors) {
  // The first four rows keep eight images and change only the processors: 2, 3, 8 and 1 give 2, 2,
  // 4 and 0 workers. The later rows keep eight processors and change the amount of work, where
  // small jobs give 0.
  const struct {
    int64_t images, pw, ph, w, h;
    int processors, expected;
  } cases[] = {
      {8, 2304, 2304, 2048, 2048, 2, 2}, {8, 2304, 2304, 2048, 2048, 3, 2}, {8, 2304, 2304, 2048, 2048, 8, 4},
      {8, 2304, 2304, 2048, 2048, 1, 0}, {3, 4096, 4096, 4000, 4000, 8, 0}, {16, 144, 144, 100, 2048, 8, 0},
      {4, 1152, 1152, 1080, 1080, 8, 0},  // 5.3 M padded pixels: m = 1
      {5, 1152, 1152, 1080, 1080, 8, 0},  {8, 1152, 1152, 1080, 1080, 8, 2},
      // Many large images: the padded pixel count passes 2^31 (64-bit product).
      {512, 16384, 16384, 16000, 16000, 8, 4},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EdfWorkerCountFor(c.images, c.pw, c.ph, c.w, c.h, c.processors), c.expected)
        << c.images << " x " << c.w << " x " << c.h << " on " << c.processors;
  }
}

// A job held to fewer processors than the machine has (taskset, a
// container's share) counts only those: workers beyond them only take turns.
TEST(EdfFrameTest, ProcessorCountIsThatOfTheAllowedProcessors) {
  // The expected count comes from the mask this process was given, so the test also holds where
  // the whole run is already restricted.
  cpu_set_t all;
  CPU_ZERO(&all);
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  std::vector<int> cpus;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &all)) cpus.push_back(c);
  for (size_t allowed : {size_t(1), size_t(2), size_t(3), cpus.size()}) {
    // On a machine with fewer processors than the case asks for, the case is skipped rather than
    // failed.
    if (allowed > cpus.size()) continue;
    int counted = -1;
    // On a thread of its own, so the test's thread keeps every processor.
    std::thread t([&] {
      cpu_set_t some;
      CPU_ZERO(&some);
      for (size_t i = 0; i < allowed; ++i) CPU_SET(cpus[i], &some);
      // Process id 0 means the calling thread, so only this thread is narrowed. If the call fails,
      // counted stays -1 and the expectation after the join reports it.
      if (sched_setaffinity(0, sizeof some, &some) == 0) counted = EdfProcessorCount();
    });
    t.join();
    EXPECT_EQ(counted, int(allowed)) << allowed << " of " << cpus.size() << " processors";
  }
  SetEdfProcessorOverride(6);
  EXPECT_EQ(EdfProcessorCount(), 6);
  // Zero ends the override and brings back the real count. Without this the value 6 would stay in
  // force for whatever runs later in the same process.
  SetEdfProcessorOverride(0);
  EXPECT_EQ(EdfProcessorCount(), int(cpus.size()));
}

class FrameFixture : public ::testing::Test {
 protected:
  void SetUp() override { flag_.store(1); }
  // All images must have the size of the first, since only that size is passed on. The row
  // pointers refer to the images vector, which for a braced argument is gone once the calling
  // statement ends. A failed ASSERT leaves only this helper; the test body goes on.
  void Load(EdfPyramidFusion& f, const std::vector<Image>& images) {
    std::vector<const uint8_t*> rows;
    for (const auto& im : images) rows.push_back(im.rows.data());
    f.Init(false, nullptr, nullptr, &flag_);
    ASSERT_TRUE(f.LoadImages(rows.data(), int(rows.size()), images[0].width, images[0].height));
  }
  // Init is given the address of this flag. As a member of the fixture it outlives the fusion
  // object, which is local to each test body.
  std::atomic<int32_t> flag_{1};
};

TEST_F(FrameFixture, PyramidGeometryOfPaddedSizes) {
  EdfPyramidFusion f;
  f.paddedWidth = 64;
  f.paddedHeight = 64;
  // The geometry depends on the two padded sides alone, so no Init or image is needed before this
  // call.
  f.ComputePyramidGeometry();
  EXPECT_EQ(f.levelCount, 5);
  // Each level halves the padded side and adds 4: 64 + 4 = 68, 32 + 4 = 36, and so on down to 2 +
  // 4 = 6 at level 5. The last entry is the residual, which has the same size as level 5.
  const int widths[] = {68, 36, 20, 12, 8, 6, 6};
  for (int k = 0; k <= 6; ++k) EXPECT_EQ(f.levelWidth[k], widths[k]) << k;
  // Offsets count from level 1, because level 0 lives in a plane of its own. Level 2 follows the
  // 36 x 36 values of level 1, and the 6 x 6 residual ends the pyramid.
  EXPECT_EQ(f.levelOffset[1], 0);
  EXPECT_EQ(f.levelOffset[2], 36 * 36);
  EXPECT_EQ(f.pyramidSize, f.levelOffset[6] + 36);

  f.paddedWidth = 100;
  f.paddedHeight = 64;
  f.ComputePyramidGeometry();
  EXPECT_EQ(f.levelWidth[1], 54);
  // 100 halves to 50 and then to 25, so level 2 needs 25 + 4 = 29 columns, an odd number.
  EXPECT_EQ(f.levelWidth[2], 30);
  EXPECT_TRUE(f.LevelEvenColumns(1));
  EXPECT_FALSE(f.LevelEvenColumns(2));  // 29 rounded up to 30: one extra column
}

TEST_F(FrameFixture, SlotsStayLockedWhileHeldAndRunOutWhenAllAreLocked) {
  EdfPyramidFusion f;
  Image im = edftest::MakeTruth(40, 30, 1);
  Load(f, {im});
  ASSERT_EQ(f.poolSize, 65);
  // Slot 0 twice, released once: still locked, never evicted.
  uint8_t* first = f.AcquireSlot(0);
  ASSERT_TRUE(first);
  // A second acquire of a bound slot returns the same buffer and raises its lock count, so every
  // acquire needs a release of its own.
  ASSERT_EQ(f.AcquireSlot(0), first);
  f.ReleaseSlot(0);
  std::vector<int> held;
  // Takes slots until no buffer is left. The bound of poolSize + 8 ends the loop even if the pool
  // never ran out, and the null checks below would then fail.
  for (int s = 1; s < 512 && int(held.size()) < f.poolSize + 8; ++s) {
    if (!f.AcquireSlot(s)) break;
    held.push_back(s);
  }
  EXPECT_EQ(f.slots[0].buffer, first);
  EXPECT_EQ(f.slots[0].lock, 1);
  // Every buffer is locked now: an unbound slot gets none.
  EXPECT_EQ(f.AcquireSlot(600 - 60), nullptr);
  EXPECT_EQ(f.AcquireSlot(511), nullptr);
  for (int s : held) f.ReleaseSlot(s);
  f.ReleaseSlot(0);
  // With the locks released, a buffer can be taken from its old slot and given to a new one.
  EXPECT_NE(f.AcquireSlot(511), nullptr);
  f.Shutdown();
}

TEST_F(FrameFixture, StoredImageSitsAtTheBorderWithAMirroredMargin) {
  EdfPyramidFusion f;
  Image im = edftest::MakeTruth(42, 26, 2);
  Load(f, {im});
  // The mirror checks read up to three columns left of the image, so a smaller border would make
  // them read outside the row.
  ASSERT_GE(f.border, 3);
  const uint32_t* s = reinterpret_cast<const uint32_t*>(f.AcquireSlot(0));
  ASSERT_TRUE(s);
  const int b = f.border;
  auto at = [&](int x, int y) { return s[size_t(y) * f.paddedWidth + x]; };
  for (int y = 0; y < 26; ++y) {
    for (int x = 0; x < 42; ++x) {
      const uint8_t* p = im.pixel(x, y);
      // The first byte of a pixel goes into the lowest byte and the tag into the top one: 30, 90,
      // 200 is stored as 0xC85A1E below the tag.
      ASSERT_EQ(at(b + x, b + y), uint32_t(p[0] | p[1] << 8 | p[2] << 16) | kEdfTagImage);
    }
    // The edge column is not repeated: 1 left mirrors 1 right, 3 left 3 right.
    EXPECT_EQ(at(b - 1, b + y) & 0xFFFFFF, at(b + 1, b + y) & 0xFFFFFF);
    EXPECT_EQ(at(b - 3, b + y) & 0xFFFFFF, at(b + 3, b + y) & 0xFFFFFF);
    // Margin pixels carry the mirrored colour but a top byte of 0x10, so later passes can tell
    // them from image pixels.
    EXPECT_EQ(at(b - 3, b + y) >> 24, 0x10u);
  }
  EXPECT_EQ(at(b + 4, b - 2) & 0xFFFFFF, at(b + 4, b + 2) & 0xFFFFFF);
  f.ReleaseSlot(0);
  f.Shutdown();
}

TEST_F(FrameFixture, ConstantImageHasNoDetailAndItsValueInTheResidual) {
  EdfPyramidFusion f;
  Image im = edftest::MakeImage(60, 60);
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 60; ++x) im.pixel(x, y)[0] = 30, im.pixel(x, y)[1] = 90, im.pixel(x, y)[2] = 200;
  Load(f, {im});
  ASSERT_TRUE(f.PrepareFusionBuffers());
  // The passes work in these planes, and the pointers from Plane are read after them. Holding the
  // locks throughout keeps the buffers from being handed to other slots in between.
  for (int s : {540, 541, 543, 544, 545}) ASSERT_TRUE(f.AcquireSlot(s));
  // The first argument is the colour channel and the second the image: channel 2 holds 200, the
  // value expected in the residual below.
  ASSERT_TRUE(f.LoadChannelPlane(2, 0));
  f.BuildChannelPyramid();
  const int32_t* base = f.Plane(540);
  const int32_t* pyr = f.Plane(541);
  const int n0 = f.levelWidth[0] * f.levelHeight[0];
  EXPECT_TRUE(std::all_of(base, base + n0, [](int32_t v) { return v == 0; }));
  const int L = f.levelCount;
  // Levels 1 to L hold differences, which vanish for a flat image. What remains of the brightness
  // is in level L + 1.
  for (int k = 1; k <= L; ++k) {
    const int32_t* lv = pyr + f.levelOffset[k];
    const int n = f.levelWidth[k] * f.levelHeight[k];
    EXPECT_TRUE(std::all_of(lv, lv + n, [](int32_t v) { return v == 0; })) << "level " << k;
  }
  const int32_t* residual = pyr + f.levelOffset[L + 1];
  // Values are stored as 16 units per brightness step, so 200 becomes 3200. The entry read lies in
  // column 2 of row 2.
  EXPECT_EQ(residual[2 * f.levelWidth[L + 1] + 2], 200 * 16);
  ASSERT_TRUE(f.BuildFocusPyramid(0));
  const int32_t* energy = f.Plane(544);
  EXPECT_TRUE(std::all_of(energy, energy + n0, [](int32_t v) { return v == 0; }));
  for (int s : {540, 541, 543, 544, 545}) f.ReleaseSlot(s);
  f.Shutdown();
}

TEST_F(FrameFixture, EqualisationScalesToTheLastImageAndKeepsHue) {
  EdfPyramidFusion f;
  // Image 0 is half as bright as image 1 (the reference).
  Image dark = edftest::MakeImage(64, 64), bright = edftest::MakeImage(64, 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      for (int c = 0; c < 3; ++c) dark.pixel(x, y)[c] = 60, bright.pixel(x, y)[c] = 120;
  // Probes in image 0: grey 100, grey 200 and pure red.
  for (int c = 0; c < 3; ++c) dark.pixel(10, 10)[c] = 100, dark.pixel(20, 20)[c] = 200;
  // Pure red is already at the top of its range, so doubling it can only be held back; the zero
  // channels must not pick up any colour.
  dark.pixel(30, 30)[0] = 0, dark.pixel(30, 30)[1] = 0, dark.pixel(30, 30)[2] = 255;
  Load(f, {dark, bright});
  f.EqualizeBrightness();
  const uint32_t* s = reinterpret_cast<const uint32_t*>(f.AcquireSlot(0));
  auto at = [&](int x, int y) { return s[size_t(y + f.border) * f.paddedWidth + x + f.border] & 0xFFFFFF; };
  // The sampled sums differ from exactly 2:1 by the probes; the factor is 127..128.
  EXPECT_NEAR(int(at(10, 10) & 0xFF), 200, 2);
  // Grey 200 would become 400 and is held at white in all three channels.
  EXPECT_EQ(at(20, 20), 0xFFFFFFu);
  EXPECT_EQ(at(30, 30), 0xFF0000u);
  f.ReleaseSlot(0);
  const uint32_t* ref = reinterpret_cast<const uint32_t*>(f.AcquireSlot(1));
  EXPECT_EQ(ref[size_t(f.border) * f.paddedWidth + f.border] & 0xFFFFFF, 0x787878u);  // unchanged
  f.ReleaseSlot(1);
  f.Shutdown();
}

TEST_F(FrameFixture, ShiftAlignmentRegistersOntoTheLastImage) {
  EdfPyramidFusion f;
  const Image truth = edftest::MakeTruth(160, 128, 3);
  // Image 0 is the truth shifted by 5 and -3, with no change of scale and no turn. The last image
  // is the reference, so image 0 is the one that has to move back.
  const Image moved = edftest::Transform(truth, 5, -3, 1.0, 0);
  Load(f, {moved, truth});
  ASSERT_TRUE(f.AlignShiftScale());
  const uint32_t* a = reinterpret_cast<const uint32_t*>(f.AcquireSlot(0));
  const uint32_t* b = reinterpret_cast<const uint32_t*>(f.AcquireSlot(1));
  double before = 0, after = 0;
  int n = 0;
  // Leaving out 20 pixels on each side keeps the strips that the shift uncovered, where no true
  // data exists, out of the comparison.
  for (int y = 20; y < 108; ++y) {
    for (int x = 20; x < 140; ++x) {
      const uint32_t pa = a[size_t(y + f.border) * f.paddedWidth + x + f.border];
      const uint32_t pb = b[size_t(y + f.border) * f.paddedWidth + x + f.border];
      const int da = int(pa & 0xFF) - int(pb & 0xFF);
      after += da * da;
      const int db = int(moved.pixel(x, y)[0]) - int(truth.pixel(x, y)[0]);
      before += db * db;
      ++n;
    }
  }
  // The mean squared difference has to fall below a twentieth of that between the two inputs; a
  // relative bound does not depend on the contrast of the generated picture.
  EXPECT_LT(after / n, before / n / 20) << "before " << before / n << " after " << after / n;
  f.ReleaseSlot(0);
  f.ReleaseSlot(1);
  f.Shutdown();
}

TEST_F(FrameFixture, IdenticalImagesAreLeftAsTheyAreByShiftAlignment) {
  EdfPyramidFusion f;
  const Image truth = edftest::MakeTruth(96, 80, 4);
  Load(f, {truth, truth, truth});
  std::vector<uint32_t> before(reinterpret_cast<const uint32_t*>(f.AcquireSlot(0)),
                               reinterpret_cast<const uint32_t*>(f.slots[0].buffer) +
                                   size_t(f.paddedWidth) * f.paddedHeight);
  f.ReleaseSlot(0);
  ASSERT_TRUE(f.AlignShiftScale());
  const uint32_t* after = reinterpret_cast<const uint32_t*>(f.AcquireSlot(0));
  // The whole padded frame is compared, margin and tags included, so even a resampling by a zero
  // shift that altered one bit would show.
  EXPECT_TRUE(std::equal(before.begin(), before.end(), after));
  f.ReleaseSlot(0);
  f.Shutdown();
}

TEST_F(FrameFixture, RotationAlignmentRegistersARotatedImage) {
  EdfPyramidFusion f;
  const Image truth = edftest::MakeTruth(160, 160, 5);
  // The turn of 0.8 comes together with a shift of 2 and 1, so finding the angle alone would not
  // register the images.
  const Image turned = edftest::Transform(truth, 2, 1, 1.0, 0.8);
  Load(f, {turned, truth});
  ASSERT_TRUE(f.AlignRotation(100));  // 1 degree first step
  const uint32_t* a = reinterpret_cast<const uint32_t*>(f.AcquireSlot(0));
  double before = 0, after = 0;
  int n = 0;
  for (int y = 30; y < 130; ++y) {
    for (int x = 30; x < 130; ++x) {
      const uint32_t pa = a[size_t(y + f.border) * f.paddedWidth + x + f.border];
      const int da = int(pa & 0xFF) - int(truth.pixel(x, y)[0]);
      after += da * da;
      const int db = int(turned.pixel(x, y)[0]) - int(truth.pixel(x, y)[0]);
      before += db * db;
      ++n;
    }
  }
  // The bound is a quarter here, looser than the twentieth asked of a pure shift, because a turned
  // image is interpolated between pixels.
  EXPECT_LT(after / n, before / n / 4) << "before " << before / n << " after " << after / n;
  f.ReleaseSlot(0);
  f.Shutdown();
}

}  // namespace

namespace {

TEST_F(FrameFixture, StackBandMasksAreSymmetricInTheirFrequencies) {
  EdfPyramidFusion f;
  Image im = edftest::MakeTruth(60, 28, 15);
  std::vector<const uint8_t*> rows = {im.rows.data()};
  // Init is called directly because Load passes false as its first argument, while this test needs
  // true.
  f.Init(true, nullptr, nullptr, &flag_);
  ASSERT_TRUE(f.LoadImages(rows.data(), 1, 60, 28));
  // The transform of real data is symmetric, so only planHeight / 2 + 1 values are kept along one
  // axis. The other axis keeps all its frequencies, and that is where k and -k both appear.
  const int lines = f.planWidth, elements = f.planHeight / 2 + 1;
  for (bool lowPass : {true, false}) {
    // MakeBandMask reads these two limits, so they must be set before the call.
    f.bandLow = lowPass ? 0.0f : 0.75f;
    f.bandHigh = lowPass ? 0.25f : 1.0f;
    ASSERT_TRUE(f.MakeBandMask(lowPass));
    const float* mask = reinterpret_cast<const float*>(f.AcquireSlot(523));
    // Entry 0 is frequency zero. The low pass keeps it whole, while the high pass leaves 1 -
    // sin(0.3927), about 0.617.
    EXPECT_NEAR(mask[0], lowPass ? 1.0f : 1.0f - std::sin(0.25f * 1.570795f), 1e-5);
    // Line k is frequency k; frequency -k lies on line lines - k.
    for (int k = 1; k < lines; ++k)
      for (int j = 0; j < elements; ++j)
        ASSERT_EQ(mask[size_t(k) * elements + j], mask[size_t(lines - k) * elements + j]) << k << ", " << j;
    f.ReleaseSlot(523);
  }
  f.Shutdown();
}

TEST_F(FrameFixture, IslandsFarAlongAWideDepthMapAreFoundWhereTheyLie) {
  // A padded width past 32,767: pixel positions must not wrap.
  EdfPyramidFusion f;
  Image im = edftest::MakeImage(32800, 1);
  std::vector<const uint8_t*> rows = {im.rows.data()};
  f.Init(false, nullptr, nullptr, &flag_);
  ASSERT_TRUE(f.LoadImages(rows.data(), 1, 32800, 1));
  // Only one image is loaded, but the depth map names image 6, so the count is raised to cover
  // that number.
  f.slotImageCount = 8;
  uint32_t* depth = reinterpret_cast<uint32_t*>(f.AcquireSlot(515));
  const size_t n = size_t(f.paddedWidth) * f.paddedHeight;
  std::fill(depth, depth + n, 0x20000u);             // image 0 everywhere
  // Column 32790 of row 2. In a signed 16-bit number it would wrap to -32746 and point at other
  // pixels.
  const size_t far = size_t(f.paddedWidth) * 2 + 32790;
  depth[far] = depth[far + 1] = 0x20000u | (6 << 8);  // a two-pixel island of image 6
  // The slot is released before the pass and acquired again after it, since a pointer is only good
  // while its slot is held.
  f.ReleaseSlot(515);
  ASSERT_TRUE(f.RemoveDepthIslands(5));
  depth = reinterpret_cast<uint32_t*>(f.AcquireSlot(515));
  // Both island pixels lose image 6 and change their mark from 0x20000 to 0x10000. The right
  // neighbour and the first pixel of the row must stay untouched.
  EXPECT_EQ(depth[far], 0x10000u);
  EXPECT_EQ(depth[far + 1], 0x10000u);
  EXPECT_EQ(depth[far + 2], 0x20000u);
  EXPECT_EQ(depth[far - 32790], 0x20000u);
  f.ReleaseSlot(515);
  f.Shutdown();
}

}  // namespace
