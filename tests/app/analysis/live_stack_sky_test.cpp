// The simulated sky, and live stacking of its frames measured against the
// truth: deep-sky noise and registration, planet sharpness.
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <vector>

#include "app/analysis/live_stack_support.h"

namespace {

using livestacktest::Recorder;
using livestacktest::Result;

cv::Mat Floats(const sim::SkyGenerator& sky, const std::vector<float>& rgb) {
  cv::Mat m(sky.Height(), sky.Width(), CV_32FC3);
  std::memcpy(m.data, rgb.data(), rgb.size() * sizeof(float));
  return m;
}

cv::Mat TransformMat(const sim::SkyTransform& t) {
  cv::Mat h(3, 3, CV_64F);
  for (int i = 0; i < 9; ++i) h.at<double>(i / 3, i % 3) = t.m[size_t(i)];
  return h;
}

// --- the generator ------------------------------------------------------------

TEST(SimSkyTest, FramesAreTheTruthMovedByTheirTransform) {
  struct Case {
    sim::SkyKind kind;
    int index;
  } cases[] = {{sim::SkyKind::Stars, 7}, {sim::SkyKind::Stars, 30}, {sim::SkyKind::Planet, 5}, {sim::SkyKind::Planet, 11}};
  for (const Case& c : cases) {
    sim::SkyParams p;
    p.kind = c.kind;
    p.seeing = c.kind == sim::SkyKind::Planet ? 0.0 : 1.4;  // a planet blur of its own per frame otherwise
    const sim::SkyGenerator sky(p, 320, 240);
    const cv::Mat truth = livestacktest::TruthOf(sky);
    const cv::Mat frame = Floats(sky, sky.Render(uint64_t(c.index), 1, 1, false));
    // The frame sampled through its transform lands on the truth.
    cv::Mat back;
    cv::warpPerspective(frame, back, TransformMat(sky.Transform(uint64_t(c.index))), frame.size(), cv::INTER_CUBIC,
                        cv::BORDER_REPLICATE);
    const cv::Rect inner(30, 30, 260, 180);
    EXPECT_GT(livestacktest::Psnr(back, truth, inner), 38) << int(c.kind) << " frame " << c.index;
    EXPECT_LT(livestacktest::Psnr(frame, truth, inner), 36) << "the frame has moved";
  }
  // Frame 0 is the scene as it stands.
  sim::SkyParams planet;
  planet.kind = sim::SkyKind::Planet;
  const sim::SkyGenerator sky(planet, 160, 120);
  EXPECT_EQ(cv::norm(Floats(sky, sky.Render(0, 1, 1, false)), livestacktest::TruthOf(sky), cv::NORM_INF), 0);
}

TEST(SimSkyTest, NoiseIsSeededAndFollowsExposureAndGain) {
  sim::SkyParams p;
  p.noise = 3.0;
  const sim::SkyGenerator sky(p, 200, 150);
  EXPECT_EQ(sky.Render8(4), sky.Render8(4)) << "a frame renders the same every time";
  EXPECT_NE(sky.Render8(4), sky.Render8(5));
  sim::SkyParams other = p;
  other.seed = 2;
  EXPECT_NE(sim::SkyGenerator(other, 200, 150).Render8(4), sky.Render8(4));

  // Background only (16 steps): read noise 3 x gain, shot noise of the signal.
  struct Case {
    double exposure, gain;
  } cases[] = {{1, 1}, {2, 1}, {1, 2}, {0.5, 3}};
  const cv::Mat clean = Floats(sky, sky.Render(3, 1, 1, false));
  cv::Mat background;
  cv::inRange(clean, cv::Scalar::all(15.9), cv::Scalar::all(16.1), background);
  for (const Case& c : cases) {
    const cv::Mat noisy = Floats(sky, sky.Render(3, c.exposure, c.gain, true));
    const cv::Mat lit = Floats(sky, sky.Render(3, c.exposure, c.gain, false));
    EXPECT_NEAR(cv::norm(lit, clean * (c.exposure * c.gain), cv::NORM_INF), 0, 1e-3);
    cv::Scalar mean, sd;
    cv::meanStdDev(noisy - lit, mean, sd, background);
    const double expected = std::sqrt(std::pow(3.0 * c.gain, 2) + 16.0 * c.exposure * c.gain * c.gain / 4.0);
    EXPECT_NEAR(sd[1], expected, 0.05 * expected) << c.exposure << " x " << c.gain;
    EXPECT_NEAR(mean[1], 0, 0.1);
  }
}

// --- stacking generated frames -------------------------------------------------

// Runs `frames` frames through a started engine, each pushed after the
// previous one was answered, and keeps the registration error of each.
struct StackRun {
  std::vector<Result> results;
  std::vector<double> errors;
};

StackRun StackFrames(const sim::SkyGenerator& sky, int type, int frames, bool sixteen) {
  Recorder recorder;
  StackRun run;
  ipex_livestack e(2, type, &Recorder::Callback, &recorder);
  e.align = true;
  recorder.hook = [&](const Result& r) {
    // On the worker, right after the frame's alignment.
    if (r.code == 0 && !e.last_transform.empty())
      run.errors.push_back(livestacktest::RegistrationError(e.last_transform, sky.Transform(run.errors.size() + 1),
                                                            sky.Width(), sky.Height()));
  };
  EXPECT_TRUE(e.Start());
  for (int i = 0; i < frames; ++i) {
    const cv::Mat f = sixteen ? livestacktest::Frame16(sky, uint64_t(i)) : livestacktest::Frame8(sky, uint64_t(i));
    EXPECT_TRUE(e.PushFrame(f.data, f.cols, f.rows, sixteen ? 16 : 8, int64_t(f.step)));
    if (i > 0 && !recorder.WaitFor(size_t(i))) {
      ADD_FAILURE() << "no answer to frame " << i;
      break;
    }
  }
  e.Stop();
  run.results = recorder.Results();
  return run;
}

TEST(LiveStackSkyTest, DeepSkyNoiseFallsWithTheFramesAndRegistrationHolds) {
  sim::SkyParams p;
  p.noise = 4.0;
  const sim::SkyGenerator sky(p, 640, 480);
  const int frames = 17;  // the reference and 16 more
  const StackRun run = StackFrames(sky, 2, frames, false);
  ASSERT_EQ(run.results.size(), size_t(frames - 1));
  for (const Result& r : run.results) ASSERT_EQ(r.code, 0);
  ASSERT_EQ(run.errors.size(), size_t(frames - 1));
  for (size_t i = 0; i < run.errors.size(); ++i) EXPECT_LE(run.errors[i], 0.5) << "frame " << i + 1;

  const cv::Mat truth = livestacktest::TruthOf(sky);
  cv::Mat background;
  cv::inRange(truth, cv::Scalar::all(15.9), cv::Scalar::all(16.1), background);
  // Away from the borders the drift uncovers (black there, averaged in).
  cv::Mat inner = cv::Mat::zeros(background.size(), CV_8U);
  inner(cv::Rect(32, 32, 640 - 64, 480 - 64)).setTo(255);
  background &= inner;
  auto noise = [&](const cv::Mat& image) {
    cv::Mat f;
    image.convertTo(f, CV_32FC3);
    cv::Scalar mean, sd;
    cv::meanStdDev(f - truth, mean, sd, background);
    return (sd[0] + sd[1] + sd[2]) / 3;
  };
  const double single = noise(livestacktest::Frame8(sky, 0));
  const double stacked = noise(run.results.back().Image());
  EXPECT_GE(single / stacked, 0.85 * std::sqrt(double(frames))) << single << " -> " << stacked;
}

TEST(LiveStackSkyTest, DeepSkyStacksSixteenBitFrames) {
  sim::SkyParams p;
  const sim::SkyGenerator sky(p, 480, 360);
  const StackRun run = StackFrames(sky, 2, 4, true);
  ASSERT_EQ(run.results.size(), 3u);
  for (const Result& r : run.results) {
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.type, 18);
    EXPECT_EQ(r.pixels.size(), size_t(480) * 360 * 6);
  }
  for (double e : run.errors) EXPECT_LE(e, 0.5);
}

TEST(LiveStackSkyTest, DeepSkyAveragesTheBlackBorderOfTheWarp) {
  // No rotation, 6 columns and 4 rows of drift a frame: the warped frame is
  // black along the right and bottom edges, and the average takes it in.
  sim::SkyParams p;
  p.driftX = 6;
  p.driftY = 4;
  p.rotation = 0;
  const sim::SkyGenerator sky(p, 480, 360);
  const StackRun run = StackFrames(sky, 2, 2, false);
  ASSERT_EQ(run.results.size(), 1u);
  ASSERT_EQ(run.results[0].code, 0);
  const cv::Mat stack = run.results[0].Image();
  const cv::Mat first = livestacktest::Frame8(sky, 0);
  const cv::Rect edge(476, 20, 3, 300), middle(200, 150, 40, 40);
  EXPECT_NEAR(cv::mean(stack(edge))[1], cv::mean(first(edge))[1] / 2, 1.0);
  EXPECT_NEAR(cv::mean(stack(middle))[1], cv::mean(first(middle))[1], 1.0);
}

TEST(LiveStackSkyTest, PlanetStackBeatsAPlainMeanByThreeDecibels) {
  sim::SkyParams p;
  p.kind = sim::SkyKind::Planet;
  p.jitter = 4;
  p.seeing = 1.2;
  p.noise = 4;
  const sim::SkyGenerator sky(p, 320, 240);
  const int frames = 20;
  const StackRun run = StackFrames(sky, 1, frames, false);
  ASSERT_EQ(run.results.size(), size_t(frames - 1));
  cv::Mat mean = cv::Mat::zeros(240, 320, CV_32FC3);
  for (int i = 0; i < frames; ++i) {
    cv::Mat f;
    livestacktest::Frame8(sky, uint64_t(i)).convertTo(f, CV_32FC3);
    mean += f / frames;
  }
  const cv::Mat truth = livestacktest::TruthOf(sky);
  const cv::Rect disc(60, 20, 200, 200);
  const double stacked = livestacktest::Psnr(run.results.back().Image(), truth, disc);
  const double plain = livestacktest::Psnr(mean, truth, disc);
  EXPECT_GE(stacked, plain + 3) << stacked << " dB against " << plain << " dB";
  for (double e : run.errors) EXPECT_LE(e, 1.0) << "whole pixels: at most half a pixel off in each direction";
}

}  // namespace

namespace {

// A long run: the field has drifted and turned far from the reference, so
// that the stars' descriptors no longer agree and most matches are false.
// Every frame is either registered within half a pixel or refused with code
// 3; a homography that a handful of chance matches agree on never reaches
// the stack.
TEST(LiveStackSkyTest, DeepSkyFramesFarFromTheReferenceAreRegisteredRightOrRefused) {
  sim::SkyParams p;
  const sim::SkyGenerator sky(p, 1280, 960);
  Recorder recorder;
  ipex_livestack e(2, 2, &Recorder::Callback, &recorder);
  e.align = true;
  const uint64_t indices[] = {0, 30, 60, 90, 120, 150, 180, 210, 240, 270};
  std::vector<double> errors;
  std::vector<int> codes;
  size_t answered = 0;
  recorder.hook = [&](const Result& r) {
    codes.push_back(r.code);
    const uint64_t index = indices[codes.size()];
    errors.push_back(r.code == 0 ? livestacktest::RegistrationError(e.last_transform, sky.Transform(index),
                                                                     sky.Width(), sky.Height())
                                 : 0.0);
  };
  ASSERT_TRUE(e.Start());
  for (uint64_t index : indices) {
    // A long exposure: a bright sky and saturated stars, as the camera
    // gives them before its exposure is turned down.
    const std::vector<uint8_t> rgb = sky.Render8(index, 6.0);
    cv::Mat f(sky.Height(), sky.Width(), CV_8UC3);
    std::memcpy(f.data, rgb.data(), rgb.size());
    ASSERT_TRUE(e.PushFrame(f.data, f.cols, f.rows, 8, int64_t(f.step)));
    if (index > 0) {
      ASSERT_TRUE(recorder.WaitFor(++answered)) << index;
    }
  }
  e.Stop();
  ASSERT_EQ(codes.size(), std::size(indices) - 1);
  int registered = 0;
  for (size_t i = 0; i < codes.size(); ++i) {
    std::printf("frame %llu: code %d, error %.3f px\n", static_cast<unsigned long long>(indices[i + 1]), codes[i],
                errors[i]);
    if (codes[i] == 0) {
      ++registered;
      EXPECT_LE(errors[i], 0.5) << "frame " << indices[i + 1];
    } else {
      EXPECT_EQ(codes[i], 3) << "frame " << indices[i + 1];
    }
  }
  EXPECT_GE(registered, 1) << "the frames near the reference are stacked";
}

}  // namespace
