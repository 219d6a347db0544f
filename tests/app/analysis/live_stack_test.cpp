// The live-stacking engine: hand-off, queue, accumulation and the alignment
// paths, driven directly on the test's thread (no worker) so every step is
// deterministic.
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "app/analysis/live_stack_support.h"

namespace {

using livestacktest::Recorder;
using livestacktest::Result;

cv::Mat Flat(int width, int height, int type, double value) { return cv::Mat(height, width, type, cv::Scalar::all(value)); }

// Texture with one strong peak in its correlation: smoothed noise.
cv::Mat Texture(int width, int height, int type, uint64_t seed) {
  cv::Mat noise(height, width, CV_32FC3);
  cv::RNG rng(seed);
  rng.fill(noise, cv::RNG::UNIFORM, 0, 255);
  cv::GaussianBlur(noise, noise, cv::Size(0, 0), 1.5);
  cv::normalize(noise, noise, 10, 245, cv::NORM_MINMAX);
  cv::Mat out;
  // Factor 257 spreads the 8-bit range over 16 bits: 245 becomes 62965, still below 65535.
  noise.convertTo(out, type, type == CV_16UC3 ? 257.0 : 1.0);
  return out;
}

// An engine wired to its own recorder, with no worker started: running is set by hand so that
// frames are accepted, and the test calls StackPlanet or StackDeepSky itself. In these tests mode
// 1 sums a window of frames and mode 2 averages; type 1 goes with the planet path and type 2 with
// the deep-sky path. The recorder is declared first, so it is built before the engine that takes
// its address and destroyed after it.
struct Engine {
  Recorder recorder;
  ipex_livestack engine;
  Engine(int mode, int type) : engine(mode, type, &Recorder::Callback, &recorder) { engine.running = true; }
};

// --- hand-off ---------------------------------------------------------------

TEST(LiveStackHandOffTest, RefusesFramesItCannotReadSafely) {
  // Holds exactly 8 rows of 64 three-byte pixels, 192 bytes a row. The two short strides miss a
  // full row by 1 byte (191) and by 2 bytes (190, where 32 x 3 x 2 = 192).
  std::vector<uint8_t> block(64 * 3 * 8, 7);
  struct Case {
    const char* what;
    const void* pixels;
    int width, height, bits;
    int64_t stride;
  } cases[] = {
      {"null pixels", nullptr, 64, 8, 8, 0},
      {"zero width", block.data(), 0, 8, 8, 0},
      {"negative height", block.data(), 64, -8, 8, 0},
      {"negative stride", block.data(), 64, 8, 8, -192},
      {"stride shorter than a row", block.data(), 64, 8, 8, 191},
      {"16-bit stride shorter than a row", block.data(), 32, 8, 16, 190},
  };
  for (const Case& c : cases) {
    Engine e(2, 1);
    EXPECT_FALSE(e.engine.PushFrame(c.pixels, c.width, c.height, c.bits, c.stride)) << c.what;
    EXPECT_FALSE(e.engine.HasReference()) << c.what;
  }
  // Not running: nothing is taken, not even a reference.
  ipex_livestack idle(2, 1, &Recorder::Callback, nullptr);
  EXPECT_FALSE(idle.PushFrame(block.data(), 64, 8, 8));
  EXPECT_FALSE(idle.HasReference());
}

TEST(LiveStackHandOffTest, ReadsPaddedAndPackedRowsWithinTheirBlock) {
  // Each block is exactly as long as its rows: reading past it is a fault
  // the sanitizer build catches.
  struct Case {
    int width, height, bits;
    int64_t stride;  // 0: rows padded to 4 bytes
    // Distance between row starts that the engine has to arrive at. With stride 0, 3 pixels of 8
    // bits take 9 bytes and are padded to 12.
    int64_t rowBytes;
  } cases[] = {
      {641, 480, 8, 0, 1924},      // 1923 bytes padded to 1924
      {641, 480, 8, 1923, 1923},   // packed rows as the capture engine hands them
      {641, 480, 16, 0, 3848},     // 3846 padded
      {3, 2, 8, 0, 12},
      {5, 3, 16, 30, 30},
  };
  for (const Case& c : cases) {
    const int channelBytes = c.bits == 8 ? 1 : 2;
    std::vector<uint8_t> block(size_t(c.rowBytes) * c.height);
    // i * 7 alone repeats every 256 bytes; the slow i / 997 term shifts the pattern along the
    // block, so rows read from a wrong offset tend to differ.
    for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i * 7 + i / 997);
    Engine e(2, 1);
    ASSERT_TRUE(e.engine.PushFrame(block.data(), c.width, c.height, c.bits, c.stride)) << c.width << "/" << c.bits;
    const cv::Mat& ref = e.engine.reference;
    ASSERT_EQ(ref.cols, c.width);
    ASSERT_EQ(ref.rows, c.height);
    EXPECT_EQ(ref.type(), c.bits == 8 ? CV_8UC3 : CV_16UC3);
    for (int y = 0; y < c.height; y += std::max(1, c.height / 7)) {
      EXPECT_EQ(0, std::memcmp(ref.ptr(y), block.data() + size_t(y) * c.rowBytes, size_t(c.width) * 3 * channelBytes))
          << "row " << y << " of " << c.width << "/" << c.stride;
    }
    EXPECT_EQ(e.recorder.Count(), 0u) << "the reference brings no callback";
  }
}

// --- queue and sizes --------------------------------------------------------

TEST(LiveStackQueueTest, SevenPushedLeaveTheSixNewest) {
  Engine e(2, 1);
  ASSERT_TRUE(e.engine.AddFrame(Flat(16, 12, CV_8UC3, 1)));
  // The first frame became the reference and takes no place in the queue. The seven after it hold
  // 10 to 16; the queue keeps six, so 10 is discarded and 11 is at the front.
  for (int i = 0; i < 7; ++i) EXPECT_TRUE(e.engine.AddFrame(Flat(16, 12, CV_8UC3, 10 + i)));
  ASSERT_EQ(e.engine.QueueLength(), 6u);
  std::lock_guard<std::mutex> hold(e.engine.queue_lock);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(e.engine.input_queue[size_t(i)].at<cv::Vec3b>(0, 0)[0], 11 + i) << i;
}

TEST(LiveStackQueueTest, FramesOfAnotherSizeOrDepthAreDropped) {
  struct Case {
    int width, height, type;
    bool queued;
  } cases[] = {
      {641, 480, CV_8UC3, false}, {640, 481, CV_8UC3, false}, {640, 480, CV_16UC3, false},
      {640, 480, CV_8UC1, false}, {640, 480, CV_8UC3, true},
  };
  for (const Case& c : cases) {
    Engine e(2, 1);
    // The first frame fixes size, depth and channel count; each case but the last differs from it
    // in just one of these.
    ASSERT_TRUE(e.engine.AddFrame(Flat(640, 480, CV_8UC3, 1)));
    EXPECT_EQ(e.engine.AddFrame(Flat(c.width, c.height, c.type, 2)), c.queued) << c.width << "x" << c.height;
    EXPECT_EQ(e.engine.QueueLength(), c.queued ? 1u : 0u);
    EXPECT_EQ(e.engine.reference.cols, 640);
  }
  // 641 x 480 as the first frame becomes the reference.
  Engine first(2, 1);
  EXPECT_TRUE(first.engine.AddFrame(Flat(641, 480, CV_8UC3, 1)));
  EXPECT_EQ(first.engine.reference.cols, 641);
}

// --- accumulation -------------------------------------------------------------

TEST(LiveStackAccumulateTest, AverageRoundsOnDeliveryOnly) {
  // Reference A, then B and C: the stack is the rounded mean of all three.
  Engine e(2, 1);
  e.engine.AddFrame(Flat(8, 4, CV_8UC3, 10));
  ASSERT_EQ(e.engine.StackPlanet(Flat(8, 4, CV_8UC3, 21)), 0);
  // The running total must keep its fraction. This step gives (10 + 21 + 30) / 3 = 20.33 and so
  // 20; going on from the delivered 16 would give (16 x 2 + 30) / 3 = 20.67 and so 21.
  ASSERT_EQ(e.engine.StackPlanet(Flat(8, 4, CV_8UC3, 30)), 0);
  const std::vector<Result> r = e.recorder.Results();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].type, CV_8UC3);
  EXPECT_EQ(r[0].pixels[0], 16);  // 15.5 rounds to even
  EXPECT_EQ(r[1].pixels[0], 20);  // (10 + 21 + 30) / 3 = 20.33
  EXPECT_EQ(e.engine.average_count.load(), 2);
  EXPECT_EQ(e.engine.reference.at<cv::Vec3b>(0, 0)[0], 20) << "later frames align onto the average";
}

TEST(LiveStackAccumulateTest, AverageKeepsMovingTowardsFramesCloseToIt) {
  // A mean rounded at every step sticks at 100 when every frame reads 101.
  struct Case {
    int type;
    double reference, frame;
    int frames;
    double expected;
  } cases[] = {
      {CV_8UC3, 100, 101, 40, 101},
      {CV_8UC3, 100, 103, 60, 103},
      {CV_16UC3, 1000, 1001, 40, 1001},
  };
  for (const Case& c : cases) {
    Engine e(2, 1);
    e.engine.AddFrame(Flat(6, 4, c.type, c.reference));
    // For 40 frames of 101 the exact mean is 100 + 40 / 41 = 100.98, which rounds to 101. Rounding
    // at each step would turn the first 100.5 into 100 by round-half-to-even, and the later,
    // smaller steps could not leave it.
    for (int i = 0; i < c.frames; ++i) ASSERT_EQ(e.engine.StackPlanet(Flat(6, 4, c.type, c.frame)), 0);
    const cv::Mat last = e.recorder.Results().back().Image();
    EXPECT_EQ(cv::mean(last)[0], c.expected) << c.frame;
  }
}

TEST(LiveStackAccumulateTest, AdditiveWindowSumsSaturateAndLeaveTheReferenceOut) {
  // A window of length n holds up to n + 1 frames. With length 1 and frames 100, 120, 130, 200 the
  // sums are 100, 100 + 120 = 220, 120 + 130 = 250 and 130 + 200 = 330, cut to 255. The reference
  // of 50 is in none of them.
  struct Case {
    int length;
    std::vector<int> frames;
    std::vector<int> sums;
  } cases[] = {
      {1, {100, 120, 130, 200}, {100, 220, 250, 255}},
      // The default length sums at most 11 frames.
      {10, std::vector<int>(13, 10), {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 110, 110}},
  };
  for (const Case& c : cases) {
    Engine e(1, 1);
    e.engine.window_length = c.length;
    e.engine.AddFrame(Flat(4, 4, CV_8UC3, 50));
    for (int v : c.frames) ASSERT_EQ(e.engine.StackPlanet(Flat(4, 4, CV_8UC3, v)), 0);
    const std::vector<Result> r = e.recorder.Results();
    ASSERT_EQ(r.size(), c.sums.size());
    for (size_t i = 0; i < r.size(); ++i) EXPECT_EQ(r[i].pixels[5], c.sums[i]) << "length " << c.length << " step " << i;
    EXPECT_EQ(e.engine.reference.at<cv::Vec3b>(0, 0)[0], 50) << "additive mode keeps the first frame";
  }
  // 16-bit sums saturate at 65535 and come as type 18, 6 bytes a pixel.
  Engine wide(1, 1);
  wide.engine.AddFrame(Flat(4, 2, CV_16UC3, 1));
  wide.engine.StackPlanet(Flat(4, 2, CV_16UC3, 40000));
  // 40000 + 40000 = 80000 passes the 16-bit range, so the sum has to stop at 65535 instead of
  // wrapping to 14464.
  wide.engine.StackPlanet(Flat(4, 2, CV_16UC3, 40000));
  const std::vector<Result> r = wide.recorder.Results();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[1].type, 18);
  ASSERT_EQ(r[1].pixels.size(), 4u * 2 * 6);
  EXPECT_EQ(r[1].Image().at<cv::Vec3w>(1, 3)[2], 65535);
}

TEST(LiveStackAccumulateTest, BrightnessCheckWeighsChannelZeroAsRed) {
  // A quarter black, a quarter bright in channel 0, half bright in channel 2.
  // Weighted as red, channel 0 gives grey 60 and channel 2 grey 23: the mean
  // 26.5 stays below the middle 30. Weighted as blue it would pass it.
  struct Case {
    int bright;  // the channel of the quarter
    // With the channels exchanged the mean is 23 / 4 + 60 / 2 = 35.75, which passes the middle
    // value of 30.
    bool tooBright;
  } cases[] = {{0, false}, {2, true}};
  for (const Case& c : cases) {
    cv::Mat f(4, 8, CV_8UC3, cv::Scalar::all(0));
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 8; ++x) {
        if (x < 2) continue;
        f.at<cv::Vec3b>(y, x)[x < 4 ? c.bright : 2 - c.bright] = 200;
      }
    Engine e(1, 1);
    e.engine.check_brightness = true;
    e.engine.AddFrame(Flat(8, 4, CV_8UC3, 0));
    ASSERT_EQ(e.engine.StackPlanet(f), 0);
    EXPECT_EQ(e.engine.too_bright.load(), c.tooBright) << c.bright;
  }
}

// --- planet path --------------------------------------------------------------

TEST(LiveStackPlanetTest, CorrelationFindsTheShiftBack) {
  // The frame is the reference moved circularly by (right, down).
  struct Case {
    int right, down;
    // The expected shift moves the frame back, so it has the opposite sign. On a width of 64,
    // moves of +32 and -32 wrap to the same picture, and this tie is reported as -32.
    int dx, dy;
  } cases[] = {{0, 0, 0, 0}, {5, 2, -5, -2}, {-3, 7, 3, -7}, {32, 0, -32, 0}, {-32, 0, -32, 0}};
  const cv::Mat reference = Texture(64, 48, CV_8UC3, 3);
  for (const Case& c : cases) {
    cv::Mat frame(reference.size(), reference.type());
    for (int y = 0; y < reference.rows; ++y)
      for (int x = 0; x < reference.cols; ++x)
        frame.at<cv::Vec3b>((y + c.down + 48) % 48, (x + c.right + 64) % 64) = reference.at<cv::Vec3b>(y, x);
    cv::Mat r, g;
    cv::cvtColor(reference, r, cv::COLOR_RGB2GRAY);
    cv::cvtColor(frame, g, cv::COLOR_RGB2GRAY);
    r.convertTo(r, CV_64F);
    g.convertTo(g, CV_64F);
    const std::pair<int, int> shift = CorrelationShift(r, g);
    EXPECT_EQ(shift.first, c.dx) << c.right << "," << c.down;
    EXPECT_EQ(shift.second, c.dy) << c.right << "," << c.down;
  }
}

TEST(LiveStackPlanetTest, ShiftedFrameLandsOnTheReferenceAndTheUncoveredBandKeepsIt) {
  for (int type : {CV_8UC3, CV_16UC3}) {
    const cv::Mat reference = Texture(64, 48, type, 4);
    cv::Mat frame(reference.size(), type);
    const size_t pixel = reference.elemSize();
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x)
        std::memcpy(frame.ptr(( y + 2) % 48) + size_t((x + 5) % 64) * pixel, reference.ptr(y) + size_t(x) * pixel, pixel);
    Engine e(1, 1);
    e.engine.align = true;
    e.engine.window_length = 0;
    e.engine.AddFrame(reference.clone());
    ASSERT_EQ(e.engine.StackPlanet(frame), 0);
    // Additive, one frame in the window: the stack is the aligned frame itself.
    const cv::Mat q = e.recorder.Results().at(0).Image();
    // Moved back by 5 and 2, the frame has nothing for the last 5 columns and the last 2 rows. The
    // exact match therefore also shows that these come from the reference.
    EXPECT_EQ(cv::norm(q, reference, cv::NORM_INF), 0) << "every pixel is back in place (" << type << ")";
    // The third column holds the translation that was applied to the frame: x in row 0, y in row
    // 1.
    EXPECT_EQ(e.engine.last_transform.at<double>(0, 2), -5);
    EXPECT_EQ(e.engine.last_transform.at<double>(1, 2), -2);
  }
  // A frame that does not move: the shift is zero and the frame is stacked as it is.
  const cv::Mat reference = Texture(40, 30, CV_8UC3, 5);
  Engine e(1, 1);
  e.engine.align = true;
  e.engine.window_length = 0;
  e.engine.AddFrame(reference.clone());
  ASSERT_EQ(e.engine.StackPlanet(reference), 0);
  EXPECT_EQ(cv::norm(e.recorder.Results().at(0).Image(), reference, cv::NORM_INF), 0);
}

TEST(LiveStackPlanetTest, ShiftImageMovesWholePixelsAndSkipsTargetsOutside) {
  cv::Mat f(3, 4, CV_16UC3);
  for (int i = 0; i < 12 * 3; ++i) f.ptr<uint16_t>()[i] = uint16_t(1000 + i);
  cv::Mat q(3, 4, CV_16UC3, cv::Scalar::all(7));
  // Shifts by 1 to the right and 1 up: the source at row r, column c lands at row r - 1, column c
  // + 1. Targets outside are dropped, and pixels that get no source keep the 7 they had.
  ShiftImage(f, q, 1, -1);
  EXPECT_EQ(q.at<cv::Vec3w>(0, 1), f.at<cv::Vec3w>(1, 0));
  EXPECT_EQ(q.at<cv::Vec3w>(1, 3), f.at<cv::Vec3w>(2, 2));
  EXPECT_EQ(q.at<cv::Vec3w>(2, 2), cv::Vec3w(7, 7, 7)) << "the last row gets no source";
  EXPECT_EQ(q.at<cv::Vec3w>(0, 0), cv::Vec3w(7, 7, 7)) << "nor the first column";
  cv::Mat far = q.clone();
  // A shift by the full width of 4 leaves no target inside, so the destination has to stay as it
  // is.
  ShiftImage(f, far, 4, 0);
  EXPECT_EQ(cv::norm(far, q, cv::NORM_INF), 0);
}

TEST(LiveStackPlanetTest, SharpnessValidationRejectsFramesBlurrierThanTheFirst) {
  const cv::Mat sharp = Texture(80, 60, CV_8UC3, 6);
  cv::Mat blurred;
  cv::GaussianBlur(sharp, blurred, cv::Size(0, 0), 3.0);
  Engine e(2, 1);
  e.engine.validate_sharpness = true;
  e.engine.AddFrame(sharp.clone());
  // The first frame sets the limit. A larger ratio means a blurrier picture, so later frames pass
  // while theirs is not above it.
  EXPECT_FLOAT_EQ(e.engine.sharpness_limit.load(), SharpnessRatio(sharp));
  EXPECT_LT(SharpnessRatio(sharp), SharpnessRatio(blurred));
  EXPECT_EQ(e.engine.StackPlanet(sharp), 0) << "a ratio equal to the limit passes";
  EXPECT_EQ(e.engine.StackPlanet(blurred), 1);
  EXPECT_EQ(e.recorder.Count(), 1u) << "the rejected frame is not stacked";
  // A flat frame has no energy: the divisor becomes 1 and the ratio 0.
  EXPECT_EQ(SharpnessRatio(Flat(10, 10, CV_8UC3, 9)), 0.0f);
}

// --- deep-sky path ------------------------------------------------------------

TEST(LiveStackDeepSkyTest, StarSizesFollowTheEdgeDistance) {
  // The size has a floor of 7.4 up to a distance of 13 and stands at 200 for both 316 and 400. In
  // between it grows in steps of whole pixels: 13.5 still gives the 7.4 of 13, while 14 gives 8.3.
  struct Case {
    float d, size;
  } cases[] = {{0, 7.4f}, {12.9f, 7.4f}, {13, 7.4f}, {13.5f, 7.4f}, {14, 8.3f}, {24.5f, 14.0f}, {23.99f, 13.27f},
               {100, 61.96f}, {98.9f, 58.75f}, {316, 200.0f}, {400, 200.0f}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(StarSizeForMargin(c.d), c.size) << c.d;
}

// One-pixel stars (two side by side for a half-pixel centroid) on a flat sky.
cv::Mat StarGrey(int width, int height, const std::vector<cv::Point>& singles, const std::vector<cv::Point>& pairs) {
  cv::Mat g(height, width, CV_8UC1, cv::Scalar(20));
  for (const cv::Point& p : singles) g.at<uint8_t>(p) = 200;
  for (const cv::Point& p : pairs) g.at<uint8_t>(p) = g.at<uint8_t>(p + cv::Point(1, 0)) = 200;
  return g;
}

TEST(LiveStackDeepSkyTest, ExtractionKeepsStarsOutsideTheMarginAndSizesThem) {
  // 640 x 480: the margin is 24 pixels.
  ipex_livestack e(2, 2, nullptr, nullptr);
  // The first star is 23 pixels from the left edge and falls inside the margin; the pair at 24 and
  // 25 has its centroid at 24.5 and stays.
  cv::Mat g = StarGrey(640, 480, {{23, 200}, {100, 300}, {400, 400}, {320, 240}}, {{24, 100}});
  std::vector<cv::KeyPoint> stars;
  e.ExtractStars(g, 1.0f, 3, 30, stars);
  // The size follows the distance to the nearest edge. The star at (100, 300) is 100 from the left
  // side and gets 61.96, as in the size table above; (320, 240) is nearest to the top or bottom
  // and gets 145.01.
  struct Expect {
    float x, y, size;
  } expected[] = {{24.5f, 100, 14.0f}, {100, 300, 61.96f}, {400, 400, 47.5f}, {320, 240, 145.01f}};
  ASSERT_EQ(stars.size(), 4u) << "the star 23 pixels from the edge is skipped";
  for (const Expect& x : expected) {
    bool found = false;
    for (const cv::KeyPoint& k : stars) {
      if (std::fabs(k.pt.x - x.x) < 1e-3 && std::fabs(k.pt.y - x.y) < 1e-3) {
        found = true;
        EXPECT_FLOAT_EQ(k.size, x.size) << x.x << "," << x.y;
        EXPECT_EQ(k.angle, -1);
        EXPECT_EQ(k.response, 0) << "no contrast measure without retain_best";
        EXPECT_EQ(k.octave, 0);
        EXPECT_EQ(k.class_id, -1);
      }
    }
    EXPECT_TRUE(found) << x.x << "," << x.y;
  }
  // A dark frame has nothing above the threshold.
  cv::Mat dark(480, 640, CV_8UC1, cv::Scalar(0));
  stars.clear();
  e.ExtractStars(dark, 1.0f, 3, 30, stars);
  EXPECT_TRUE(stars.empty());
}

TEST(LiveStackDeepSkyTest, RetainBestMeasuresContrastAndMinimumAreaSkipsSmallBlobs) {
  ipex_livestack e(2, 2, nullptr, nullptr);
  e.retain_best = true;
  cv::Mat g = StarGrey(200, 200, {{50, 50}, {150, 150}}, {});
  // The second star is dimmed to 80 above the sky of 20, against 180 for the first, so their
  // contrasts must differ.
  g.at<uint8_t>(150, 150) = 100;
  std::vector<cv::KeyPoint> stars;
  e.ExtractStars(g, 1.0f, 3, 30, stars);
  ASSERT_EQ(stars.size(), 2u);
  const cv::KeyPoint& bright = stars[0].pt.x < 100 ? stars[0] : stars[1];
  const cv::KeyPoint& faint = stars[0].pt.x < 100 ? stars[1] : stars[0];
  EXPECT_GT(bright.response, faint.response);
  EXPECT_GT(faint.response, 0);
  e.min_star_area = 2;
  stars.clear();
  e.ExtractStars(g, 1.0f, 3, 30, stars);
  EXPECT_TRUE(stars.empty()) << "1 x 1 blobs are below an area of 2";
}

TEST(LiveStackDeepSkyTest, CloseStarsAreDroppedInPairs) {
  auto at = [](std::vector<cv::Point2f> points) {
    std::vector<cv::KeyPoint> k;
    for (const auto& p : points) k.emplace_back(p, 10.0f);
    return k;
  };
  // A pair is close when its distance, cut to a whole number, is below the limit: 5 against 5
  // stays, and two stars on one spot stay with a limit of 0.
  struct Case {
    std::vector<cv::Point2f> points;
    int distance;
    std::vector<cv::Point2f> kept;
  } cases[] = {
      {{{0, 0}, {3, 3}, {20, 20}}, 5, {{20, 20}}},
      {{{10, 10}, {14.9f, 10}, {40, 40}}, 5, {{40, 40}}},  // 4.9 apart truncates to 4
      {{{10, 10}, {15, 10}}, 5, {{10, 10}, {15, 10}}},
      {{{0, 0}, {0, 0}}, 0, {{0, 0}, {0, 0}}},
      {{{0, 0}, {1, 0}, {2, 0}}, 2, {}},
  };
  for (const Case& c : cases) {
    std::vector<cv::KeyPoint> stars = at(c.points);
    // In the last case the middle star is 1 from both others and the outer two are 2 apart, yet
    // none is kept: a star already due for removal still counts against its neighbours.
    RemoveCloseStars(stars, c.distance);
    ASSERT_EQ(stars.size(), c.kept.size()) << c.distance;
    for (size_t i = 0; i < stars.size(); ++i) EXPECT_EQ(stars[i].pt, c.kept[i]);
  }
}

TEST(LiveStackDeepSkyTest, TooFewStarsGiveCodeTwo) {
  // Three stars in the reference, hundreds in the frame; then a dark frame.
  cv::Mat three(240, 320, CV_8UC3, cv::Scalar::all(20));
  for (cv::Point p : {cv::Point(60, 60), cv::Point(200, 100), cv::Point(150, 180)})
    three.at<cv::Vec3b>(p) = cv::Vec3b(200, 200, 200);
  cv::Mat many = three.clone();
  for (int y = 30; y < 210; y += 12)
    for (int x = 30; x < 290; x += 12) many.at<cv::Vec3b>(y, x) = cv::Vec3b(200, 200, 200);
  Engine e(2, 2);
  e.engine.align = true;
  e.engine.AddFrame(three.clone());
  // Too few stars on either side is enough: here the reference has three, and below the dark frame
  // has none. Alignment must be on, otherwise the frames would be stacked as they come.
  EXPECT_EQ(e.engine.StackDeepSky(many), 2);
  Engine d(2, 2);
  d.engine.align = true;
  d.engine.AddFrame(many.clone());
  EXPECT_EQ(d.engine.StackDeepSky(cv::Mat(240, 320, CV_8UC3, cv::Scalar::all(0))), 2);
  EXPECT_EQ(e.recorder.Count() + d.recorder.Count(), 0u) << "nothing accumulated, no code 0";
}

TEST(LiveStackDeepSkyTest, OnlyFiniteOrientationKeepingHomographiesAreUsed) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  // A homography is defined only up to a factor, so its elements mean little until they are
  // divided by the last one: the case with -2 is the identity with a small shift. The mirrored
  // ones have a negative determinant in the upper 2 x 2 part, and the degenerate one has 1 x 4 - 2
  // x 2 = 0.
  struct Case {
    const char* what;
    cv::Mat h;
    bool usable;
  } cases[] = {
      {"identity", cv::Mat::eye(3, 3, CV_64F), true},
      {"shift and turn", (cv::Mat_<double>(3, 3) << 0.999, -0.02, 5, 0.02, 0.999, -3, 0, 0, 1), true},
      {"scaled by its last element", (cv::Mat_<double>(3, 3) << -2, 0, 1, 0, -2, 1, 0, 0, -2), true},
      {"mirrored columns", (cv::Mat_<double>(3, 3) << -1, 0, 639, 0, 1, 0, 0, 0, 1), false},
      {"mirrored rows", (cv::Mat_<double>(3, 3) << 1, 0, 0, 0, -1, 479, 0, 0, 1), false},
      {"not a number", (cv::Mat_<double>(3, 3) << 1, 0, nan, 0, 1, 0, 0, 0, 1), false},
      {"infinite", (cv::Mat_<double>(3, 3) << 1, 0, 0, 0, inf, 0, 0, 0, 1), false},
      {"degenerate", (cv::Mat_<double>(3, 3) << 1, 2, 0, 2, 4, 0, 0, 0, 1), false},
      {"no last element", (cv::Mat_<double>(3, 3) << 1, 0, 0, 0, 1, 0, 0, 0, 0), false},
      {"empty", cv::Mat(), false},
  };
  for (const Case& c : cases) EXPECT_EQ(UsableHomography(c.h), c.usable) << c.what;
}

TEST(LiveStackDeepSkyTest, OnlyWellSupportedFieldMotionsAreTaken) {
  const cv::Size frame(1280, 960);
  const cv::Mat turn = (cv::Mat_<double>(3, 3) << 0.9997, -0.024, -54, 0.024, 0.9997, -7.7, 0, 0, 1);
  struct Case {
    const char* what;
    cv::Mat h;
    // Most shape cases use 40 matches. Slight perspective is taken with that number, so support is
    // not what turns the others down.
    int inliers;
    bool taken;
  } cases[] = {
      {"drift and turn", turn, 26, true},
      {"the same, scaled by its last element", turn * 2.0, 26, true},
      {"just enough support", turn, kMinFieldInliers, true},
      {"too little support", turn, kMinFieldInliers - 1, false},
      {"mirrored", (cv::Mat_<double>(3, 3) << -1, 0, 1279, 0, 1, 0, 0, 0, 1), 40, false},
      {"12 % larger", (cv::Mat_<double>(3, 3) << 1.12, 0, 0, 0, 1.12, 0, 0, 0, 1), 40, false},
      {"squeezed", (cv::Mat_<double>(3, 3) << 1, 0, 0, 0, 0.85, 0, 0, 0, 1), 40, false},
      {"sheared", (cv::Mat_<double>(3, 3) << 1, 0.3, 0, 0, 1, 0, 0, 0, 1), 40, false},
      // Found far from the reference: six chance matches agreed on these.
      {"chance agreement", (cv::Mat_<double>(3, 3) << -0.642, 0.870, -336.8, -1.998, 0.714, 396.4, -0.00261, 0.00018, 1),
       6, false},
      {"collapsing", (cv::Mat_<double>(3, 3) << -0.077, -0.073, 78, -0.427, -0.406, 435, -0.00098, -0.00093, 1), 40,
       false},
      {"slight perspective", (cv::Mat_<double>(3, 3) << 1, 0, 0, 0, 1, 0, 1e-5, 1e-5, 1), 40, true},
      {"strong perspective", (cv::Mat_<double>(3, 3) << 1, 0, 0, 0, 1, 0, 4e-5, 0, 1), 40, false},
      {"not a number", (cv::Mat_<double>(3, 3) << 1, 0, std::nan(""), 0, 1, 0, 0, 0, 1), 40, false},
  };
  // The two perspective cases differ in how much the divisor changes over the 1280 x 960 frame:
  // 1e-5 x (1280 + 960) makes it at most 1.0224, while 4e-5 x 1280 takes it to 1.0512 at the right
  // edge.
  for (const Case& c : cases) EXPECT_EQ(PlausibleFieldMotion(c.h, c.inliers, frame), c.taken) << c.what;
}

TEST(LiveStackDeepSkyTest, AlignmentOffStacksFramesAsTheyCome) {
  Engine e(2, 2);
  e.engine.AddFrame(Flat(32, 24, CV_8UC3, 40));
  ASSERT_EQ(e.engine.StackDeepSky(Flat(32, 24, CV_8UC3, 60)), 0);
  EXPECT_EQ(e.recorder.Results().at(0).pixels[0], 50);
}

// --- dense refinement ---------------------------------------------------------

TEST(LiveStackFlowTest, PyramidLevelsFollowTheShortSide) {
  struct Case {
    int width, height;
    // Levels run from coarse to fine, each scale half of the next. A coarser level is added while
    // the short side stays at 16 or more: 480 / 16 = 30 is used, 480 / 32 = 15 is not. A short
    // side of 32 gives two levels, 31 one and 15 none.
    std::vector<int> sides;
    std::vector<float> scales;
  } cases[] = {
      {640, 480, {27, 13, 7, 3, 1}, {1 / 16.f, 1 / 8.f, 1 / 4.f, 1 / 2.f, 1}},
      {480, 640, {27, 13, 7, 3, 1}, {1 / 16.f, 1 / 8.f, 1 / 4.f, 1 / 2.f, 1}},
      {100, 31, {1}, {1}},
      {100, 32, {3, 1}, {0.5f, 1}},
      {15, 100, {}, {}},
  };
  for (const Case& c : cases) {
    const std::vector<FlowLevel> levels = FlowLevels(c.width, c.height);
    ASSERT_EQ(levels.size(), c.sides.size()) << c.width << "x" << c.height;
    for (size_t i = 0; i < levels.size(); ++i) {
      EXPECT_EQ(levels[i].side, c.sides[i]);
      EXPECT_FLOAT_EQ(levels[i].scale, c.scales[i]);
      EXPECT_FLOAT_EQ(levels[i].sigma, 0.3f / c.scales[i]);
    }
  }
  // 640 x 480 at 1/16 is 40 x 30.
  cv::Mat level;
  cv::resize(cv::Mat(480, 640, CV_64F, cv::Scalar(0)), level, cv::Size(0, 0), 1 / 16.f, 1 / 16.f, cv::INTER_CUBIC);
  EXPECT_EQ(level.size(), cv::Size(40, 30));
}

TEST(LiveStackFlowTest, ZeroFieldsAndIdenticalFramesLeaveTheFrameUnchanged) {
  const cv::Mat colour = Texture(48, 40, CV_8UC3, 8);
  const cv::Mat zero = cv::Mat::zeros(40, 48, CV_64F);
  // The last argument is true for the 8-bit colour frame and false for the single-channel image of
  // doubles. A zero field must return both without any rounding loss.
  EXPECT_EQ(cv::norm(WarpByFlow(colour, zero, zero, true), colour, cv::NORM_INF), 0);
  cv::Mat grey;
  cv::cvtColor(colour, grey, cv::COLOR_RGB2GRAY);
  grey.convertTo(grey, CV_64F, 1 / 255.0);
  EXPECT_EQ(cv::norm(WarpByFlow(grey, zero, zero, false), grey, cv::NORM_INF), 0);

  struct Case {
    const char* what;
    cv::Mat frame;
  } cases[] = {
      {"identical 8-bit frame", colour},
      {"16-bit frame", Texture(48, 40, CV_16UC3, 9)},
      {"short side below 16", Texture(48, 15, CV_8UC3, 10)},
  };
  for (const Case& c : cases) {
    Engine e(2, 1);
    // The frame is its own reference, so there is no motion to find and a changed pixel would come
    // from the refinement itself.
    e.engine.AddFrame(c.frame.clone());
    const cv::Mat out = e.engine.RefineFlow(c.frame);
    EXPECT_EQ(cv::norm(out, c.frame, cv::NORM_INF), 0) << c.what;
  }
}

TEST(LiveStackFlowTest, BilinearWarpSamplesWhereTheFieldPoints) {
  cv::Mat s(6, 6, CV_64F);
  // A plane, on which bilinear interpolation is exact. The field adds 0.5 to y and -0.25 to x, so
  // the pixel at row 2, column 3 reads 10 x 2.5 + 2.75 = 27.75.
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) s.at<double>(y, x) = 10 * y + x;
  const cv::Mat dy(6, 6, CV_64F, cv::Scalar(0.5)), dx(6, 6, CV_64F, cv::Scalar(-0.25));
  const cv::Mat w = WarpByFlow(s, dy, dx, false);
  EXPECT_NEAR(w.at<double>(2, 3), 10 * 2.5 + 2.75, 1e-9);
  EXPECT_EQ(w.at<double>(0, 3), s.at<double>(0, 3)) << "the outer ring keeps the source";
  cv::Mat ix, iy;
  ImageGradients(s, ix, iy);
  // The slope holds at the borders as well: column 0 and the last row have no neighbour on one
  // side, and the results are still 1 and 10.
  EXPECT_EQ(ix.at<double>(3, 0), 1);
  EXPECT_EQ(ix.at<double>(3, 3), 1);
  EXPECT_EQ(iy.at<double>(5, 2), 10);
  // Two fields of 36 values in one vector, dy first and dx after it, so the border lies between 35
  // and 36.
  std::vector<double> x(72);
  PackFlow(dy, dx, x.data());
  EXPECT_EQ(x[35], 0.5);
  EXPECT_EQ(x[36], -0.25);
}

TEST(LiveStackFlowTest, RefinementBringsASubPixelShiftCloser) {
  const cv::Mat reference = Texture(64, 48, CV_8UC3, 11);
  cv::Mat moved;
  // warpAffine takes this as the map from source to result, so the content moves 0.6 right and 0.4
  // up, less than a pixel each way.
  const cv::Mat m = (cv::Mat_<double>(2, 3) << 1, 0, 0.6, 0, 1, -0.4);
  cv::warpAffine(reference, moved, m, reference.size(), cv::INTER_CUBIC, cv::BORDER_REFLECT);
  Engine e(2, 1);
  e.engine.AddFrame(reference.clone());
  const cv::Mat refined = e.engine.RefineFlow(moved);
  const cv::Rect inner(8, 8, 48, 32);
  // The remaining difference has to fall by more than a fifth; a refinement that returned the
  // frame unchanged would fail.
  EXPECT_LT(cv::norm(refined(inner), reference(inner), cv::NORM_L2),
            0.8 * cv::norm(moved(inner), reference(inner), cv::NORM_L2));
}

}  // namespace
