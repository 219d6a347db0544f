// The live-stacking worker: frames pushed from the test's thread as the
// capture thread pushes them, stopping, and failures inside a path.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <new>
#include <thread>

#include "app/analysis/live_stack_support.h"

namespace {

using livestacktest::Recorder;
using livestacktest::Result;

cv::Mat Flat(int width, int height, double value) { return cv::Mat(height, width, CV_8UC3, cv::Scalar::all(value)); }

bool Push(ipex_livestack& e, const cv::Mat& frame) {
  return e.PushFrame(frame.data, frame.cols, frame.rows, frame.depth() == CV_8U ? 8 : 16, int64_t(frame.step));
}

TEST(LiveStackWorkerTest, StacksEveryPushedFrameAndStopsCleanly) {
  for (int type : {1, 2}) {
    Recorder recorder;
    ipex_livestack e(2, type, &Recorder::Callback, &recorder);
    ASSERT_TRUE(e.Start());
    ASSERT_TRUE(Push(e, Flat(64, 48, 10)));
    for (int i = 1; i <= 5; ++i) {
      ASSERT_TRUE(Push(e, Flat(64, 48, 10 + 6 * i)));
      ASSERT_TRUE(recorder.WaitFor(size_t(i))) << "frame " << i << " type " << type;
    }
    e.Stop();
    EXPECT_FALSE(Push(e, Flat(64, 48, 99))) << "frames after the stop are ignored";
    const std::vector<Result> r = recorder.Results();
    ASSERT_EQ(r.size(), 5u);
    for (const Result& x : r) {
      EXPECT_EQ(x.code, 0);
      EXPECT_EQ(x.width, 64);
      EXPECT_EQ(x.height, 48);
    }
    EXPECT_EQ(r.back().pixels[0], 25) << "mean of 10, 16, ..., 40";
    EXPECT_FALSE(e.average_started.load()) << "cleared by the stop";
  }
}

TEST(LiveStackWorkerTest, StopInsideAFrameReturnsAfterItsCallbackAndNothingFollows) {
  Recorder recorder;
  std::atomic<bool> inside{false}, stopped{false}, late{false};
  recorder.hook = [&](const Result&) {
    if (stopped) late = true;
    inside = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  };
  ipex_livestack e(2, 1, &Recorder::Callback, &recorder);
  ASSERT_TRUE(e.Start());
  Push(e, Flat(80, 60, 10));
  Push(e, Flat(80, 60, 20));
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!inside && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_TRUE(inside);
  // Frames waiting while the worker is busy are discarded by the stop.
  for (int i = 0; i < 3; ++i) Push(e, Flat(80, 60, 30));
  e.Stop();
  stopped = true;
  EXPECT_EQ(recorder.Count(), 1u) << "the frame in hand was answered before Stop returned";
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(recorder.Count(), 1u);
  EXPECT_FALSE(late);
}

TEST(LiveStackWorkerTest, AFailureOtherThanTheLibrarysEndsOnlyThatFrame) {
  // Running out of memory inside a path is reported like a library error:
  // code 1 on the planet path, 3 on the deep-sky path; the next frame stacks.
  struct Case {
    int type, code;
  } cases[] = {{1, 1}, {2, 3}};
  for (const Case& c : cases) {
    Recorder recorder;
    std::atomic<int> calls{0};
    recorder.hook = [&](const Result& r) {
      if (r.code == 0 && calls++ == 0) throw std::bad_alloc();
    };
    ipex_livestack e(2, c.type, &Recorder::Callback, &recorder);
    ASSERT_TRUE(e.Start());
    Push(e, Flat(32, 24, 10));
    Push(e, Flat(32, 24, 20));
    ASSERT_TRUE(recorder.WaitFor(1));
    Push(e, Flat(32, 24, 30));
    ASSERT_TRUE(recorder.WaitFor(2));
    e.Stop();
    const std::vector<Result> r = recorder.Results();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].code, c.code) << c.type;
    EXPECT_EQ(r[1].code, 0) << c.type;
  }
}

TEST(LiveStackWorkerTest, FramesPushedWhileTheAverageMovesAreNeverTakenForAReference) {
  // The worker rewrites the reference after every frame while the capture
  // thread keeps pushing: every frame after the first is stacked or dropped
  // from a full queue, never made a new reference.
  Recorder recorder;
  ipex_livestack e(2, 1, &Recorder::Callback, &recorder);
  ASSERT_TRUE(e.Start());
  const cv::Mat first = Flat(96, 64, 50);
  ASSERT_TRUE(Push(e, first));
  cv::Mat frame = Flat(96, 64, 60);
  for (int i = 0; i < 60; ++i) {
    ASSERT_TRUE(Push(e, frame)) << i;
    if (i % 8 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  ASSERT_TRUE(recorder.WaitFor(1));
  // Let the queue run dry before stopping.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (e.QueueLength() > 0 && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  e.Stop();
  const std::vector<Result> r = recorder.Results();
  EXPECT_GE(r.size(), 6u);
  EXPECT_LE(r.size(), 60u);
  for (const Result& x : r) ASSERT_EQ(x.code, 0);
  EXPECT_GT(r.back().pixels[0], 55) << "the stack moved towards the later frames";
}

TEST(LiveStackWorkerTest, OptionsChangeWhileTheWorkerRuns) {
  // The panel flips "Align Frames" and the frame number while stacking runs.
  Recorder recorder;
  ipex_livestack e(1, 2, &Recorder::Callback, &recorder);
  ASSERT_TRUE(e.Start());
  ASSERT_TRUE(Push(e, Flat(64, 48, 1)));
  for (int i = 0; i < 40; ++i) {
    e.align = i % 3 == 0;
    e.window_length = 1 + i % 10;
    Push(e, Flat(64, 48, 2));
    if (i % 4 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (e.QueueLength() > 0 && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  e.Stop();
  const std::vector<Result> r = recorder.Results();
  EXPECT_GE(r.size(), 6u);
  for (const Result& x : r) {
    // Aligned, a flat frame has no stars (code 2); unaligned it is summed.
    EXPECT_TRUE(x.code == 0 || x.code == 2) << x.code;
    if (x.code == 0) {
      EXPECT_LE(x.pixels[0], 2 * 11);
    }
  }
}

TEST(LiveStackWorkerTest, DestroyingARunningEngineJoinsItsWorker) {
  Recorder recorder;
  std::atomic<bool> destroyed{false}, late{false};
  recorder.hook = [&](const Result&) {
    if (destroyed) late = true;
  };
  {
    auto e = std::make_unique<ipex_livestack>(1, 2, &Recorder::Callback, &recorder);
    ASSERT_TRUE(e->Start());
    for (int i = 0; i < 4; ++i) Push(*e, Flat(64, 48, 5 + i));
    ASSERT_TRUE(recorder.WaitFor(1));
  }
  destroyed = true;
  const size_t count = recorder.Count();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(recorder.Count(), count);
  EXPECT_FALSE(late);
}

TEST(LiveStackWorkerTest, TypesOtherThanPlanetAndDeepSkyTakeAndDropFrames) {
  Recorder recorder;
  ipex_livestack e(2, 7, &Recorder::Callback, &recorder);
  ASSERT_TRUE(e.Start());
  for (int i = 0; i < 4; ++i) Push(e, Flat(16, 16, i));
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (e.QueueLength() > 0 && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  e.Stop();
  EXPECT_EQ(e.QueueLength(), 0u);
  EXPECT_EQ(recorder.Count(), 0u);
}

}  // namespace
