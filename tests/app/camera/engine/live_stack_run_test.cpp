// The side bar's live-stacking run without windows: the status keys and the
// frame-number text, then a run fed from a capture thread through a stand-in
// of the capture engine's registration: counters, the stacks handed to the
// sink, status changes posted once, and a stop (or destruction) after which
// nothing calls back.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cstring>
#include <functional>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "app/analysis/engine/live_stack.h"
#include "app/camera/engine/live_stack_run.h"
#include "sdk/core/usb/sim/sim_sky.h"

namespace {

using namespace std::chrono_literals;

TEST(LiveStackRunRulesTest, StatusKeyFollowsTheEngineCode) {
  struct Case {
    int code;
    bool image;
    const char* key;
  } cases[] = {
      {0, true, "ids_livestack_normal"},     {0, false, nullptr},
      {1, false, "ids_livestack_valfail"},   {2, false, "ids_livestack_nostars"},
      {3, false, "ids_livestack_nomatches"}, {4, false, nullptr},
      {-1, false, nullptr},
  };
  for (const Case& c : cases) {
    const char* key = LiveStackStatusKey(c.code, c.image);
    if (!c.key)
      EXPECT_EQ(key, nullptr) << c.code;
    else
      EXPECT_STREQ(key, c.key) << c.code;
  }
}

TEST(LiveStackRunRulesTest, NumberTextIsAWholeNumberFromOneTo99) {
  struct Case {
    const char* text;
    bool ok;
    int number;
  } cases[] = {{"1", true, 1},  {"99", true, 99}, {" 10 ", true, 10}, {"07", true, 7}, {"0", false, 0},
               {"100", false, 0}, {"", false, 0},  {"  ", false, 0},  {"-5", false, 0}, {"5x", false, 0},
               {"4294967301", false, 0}, {"1 2", false, 0}};
  for (const Case& c : cases) {
    int n = -1;
    EXPECT_EQ(ParseLiveStackNumber(c.text, &n), c.ok) << '"' << c.text << '"';
    if (c.ok) {
      EXPECT_EQ(n, c.number) << c.text;
    }
  }
  EXPECT_FALSE(ParseLiveStackNumber(nullptr, nullptr));
}

// A stand-in for the capture engine's registration: keeps the callback,
// fills the sink with a recorder, and plays the capture thread.
struct FakeCapture {
  static FakeCapture* current;
  std::mutex mutex;
  FramixLiveStackCallback callback = nullptr;
  void* context = nullptr;
  std::vector<FramixHandle> unregistered;
  std::atomic<int> sinkCalls{0};
  std::atomic<int> sinkBusy{0};
  std::atomic<bool> sinkAfterStop{false};
  std::atomic<bool> stopped{false};
  std::atomic<int> lastWidth{0}, lastType{0};
  std::mutex stackMutex;
  cv::Mat lastStack;  // under stackMutex

  static HRESULT Register(FramixHandle h, FramixLiveStackCallback cb, void* ctx, LiveStackSink* sink) {
    FakeCapture* self = current;
    std::lock_guard lock(self->mutex);
    self->callback = cb;
    self->context = cb ? ctx : nullptr;
    if (!cb) self->unregistered.push_back(h);
    if (cb && sink) {
      sink->function = &Sink;
      sink->data = self;
    }
    return S_OK;
  }
  static void Sink(void* data, int width, int height, int type, const void* pixels) {
    auto* self = static_cast<FakeCapture*>(data);
    ++self->sinkBusy;
    if (self->stopped) self->sinkAfterStop = true;
    // Long enough for a stop to come while a stack is being shown.
    std::this_thread::sleep_for(2ms);
    self->lastWidth = width;
    self->lastType = type;
    if (pixels && type == CV_8UC3 && width > 0 && height > 0) {
      std::lock_guard lock(self->stackMutex);
      cv::Mat(height, width, CV_8UC3, const_cast<void*>(pixels)).copyTo(self->lastStack);
    }
    if (!pixels || height <= 0) self->sinkAfterStop = true;
    ++self->sinkCalls;
    --self->sinkBusy;
  }
  // One frame through the registered callback (as the capture thread).
  bool Deliver(const cv::Mat& frame) {
    std::lock_guard lock(mutex);
    if (!callback) return false;
    // Rows padded to 4 bytes, as the capture engine hands them.
    const size_t stride = (size_t(frame.cols) * 3 + 3) & ~size_t(3);
    std::vector<uint8_t> rows(stride * size_t(frame.rows));
    for (int y = 0; y < frame.rows; ++y) std::memcpy(&rows[stride * y], frame.ptr(y), size_t(frame.cols) * 3);
    callback(context, rows.data(), frame.cols, frame.rows, 8);
    return true;
  }
};
FakeCapture* FakeCapture::current = nullptr;

cv::Mat SkyFrame(const sim::SkyGenerator& sky, uint64_t index) {
  const std::vector<uint8_t> rgb = sky.Render8(index);
  cv::Mat m(sky.Height(), sky.Width(), CV_8UC3);
  std::memcpy(m.data, rgb.data(), rgb.size());
  return m;
}

class LiveStackRunTest : public ::testing::Test {
 protected:
  void SetUp() override { FakeCapture::current = &capture_; }
  void TearDown() override { FakeCapture::current = nullptr; }

  // Feeds frames from a capture thread until `done` holds or time runs out.
  bool Feed(const sim::SkyGenerator& sky, const std::function<bool()>& done, uint64_t* next) {
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < end) {
      if (done()) return true;
      std::thread capture([&] { capture_.Deliver(SkyFrame(sky, (*next)++)); });
      capture.join();
      std::this_thread::sleep_for(20ms);
    }
    return done();
  }

  FakeCapture capture_;
};

TEST_F(LiveStackRunTest, StacksWhatTheCaptureThreadHandsAndShowsItThroughTheSink) {
  std::atomic<int> posts{0};
  LiveStackRun run(&FakeCapture::Register, [&] { ++posts; });
  sim::SkyParams params;
  params.kind = sim::SkyKind::Planet;
  const sim::SkyGenerator sky(params, 161, 120);  // odd width: rows carry padding
  ASSERT_TRUE(run.Start(7, 2, 1, true, 5));
  EXPECT_TRUE(run.Running());
  uint64_t next = 0;
  ASSERT_TRUE(Feed(sky, [&] { return run.Output() >= 4; }, &next)) << "in " << run.Input() << " out " << run.Output();
  EXPECT_GE(run.Input(), run.Output() + 1) << "the reference is counted in, never out";
  // Each stack counted went to the sink (the last may still be on its way).
  EXPECT_GE(capture_.sinkCalls.load(), 3);
  EXPECT_EQ(capture_.lastWidth, 161);
  EXPECT_EQ(capture_.lastType, CV_8UC3);
  ASSERT_NE(run.StatusKey(), nullptr);
  EXPECT_STREQ(run.StatusKey(), "ids_livestack_normal");
  EXPECT_EQ(posts.load(), 1) << "the same status again posts nothing";

  run.Stop();
  capture_.stopped = true;
  EXPECT_FALSE(run.Running());
  EXPECT_EQ(capture_.sinkBusy.load(), 0);
  ASSERT_EQ(capture_.unregistered.size(), 1u);
  EXPECT_EQ(capture_.unregistered[0], FramixHandle(7));
  EXPECT_EQ(run.Input(), 0u);
  EXPECT_EQ(run.Output(), 0u);
  EXPECT_EQ(run.StatusKey(), nullptr);
  EXPECT_FALSE(capture_.Deliver(SkyFrame(sky, next))) << "no callback is registered after the stop";
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(capture_.sinkAfterStop.load());
}

TEST_F(LiveStackRunTest, StatusChangesArePostedOnceEachAndImagelessResultsChangeNothing) {
  std::atomic<int> posts{0};
  LiveStackRun run(&FakeCapture::Register, [&] { ++posts; });
  struct Step {
    int code;
    bool image;
    int posts;
    uint32_t output;
    const char* key;
  } steps[] = {
      {0, false, 0, 0, nullptr},
      {2, false, 1, 0, "ids_livestack_nostars"},
      {2, false, 1, 0, "ids_livestack_nostars"},
      {0, true, 2, 1, "ids_livestack_normal"},
      {0, false, 2, 1, "ids_livestack_normal"},
      {9, false, 2, 1, "ids_livestack_normal"},
      {3, false, 3, 1, "ids_livestack_nomatches"},
      {1, false, 4, 1, "ids_livestack_valfail"},
  };
  const uint8_t pixel[3] = {1, 2, 3};
  for (const Step& s : steps) {
    run.OnStackStatus(s.image ? 1 : 0, s.image ? 1 : 0, CV_8UC3, s.code, s.image ? pixel : nullptr);
    EXPECT_EQ(posts.load(), s.posts) << s.code;
    EXPECT_EQ(run.Output(), s.output) << s.code;
    if (s.key)
      EXPECT_STREQ(run.StatusKey(), s.key);
    else
      EXPECT_EQ(run.StatusKey(), nullptr);
  }
  EXPECT_EQ(capture_.sinkCalls.load(), 0) << "no sink before a start";
}

TEST_F(LiveStackRunTest, TheFrameNumberReachesTheRunningEngineAndOutOfRangeNumbersAreIgnored) {
  LiveStackRun run(&FakeCapture::Register, nullptr);
  run.SetNumber(5);  // nothing running: nothing to set, nothing breaks
  // Additive, planet, no alignment. The window holds the number plus one
  // frames; it grows by one a frame up to that.
  ASSERT_TRUE(run.Start(3, 1, 1, false, 1));
  sim::SkyParams params;
  params.kind = sim::SkyKind::Planet;
  const sim::SkyGenerator sky(params, 64, 48);
  // One frame at a time, each only after the previous stack arrived, so the
  // last stack is known: the saturated sum of the window's frames.
  std::vector<cv::Mat> fed;
  const auto step = [&](uint64_t index) {
    // The sink's count moves last, once the stack was taken.
    const int before = capture_.sinkCalls.load();
    fed.push_back(SkyFrame(sky, index));
    std::thread capture([&] { capture_.Deliver(fed.back()); });
    capture.join();
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (index > 0 && capture_.sinkCalls.load() == before && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(2ms);
    return index == 0 || capture_.sinkCalls.load() > before;
  };
  const auto sumOfLast = [&](size_t n) {
    cv::Mat sum = cv::Mat::zeros(fed.back().size(), CV_8UC3);
    for (size_t i = fed.size() - n; i < fed.size(); ++i) cv::add(sum, fed[i], sum);
    return sum;
  };
  const auto lastStack = [&] {
    std::lock_guard lock(capture_.stackMutex);
    return capture_.lastStack.clone();
  };
  for (uint64_t i = 0; i <= 3; ++i) ASSERT_TRUE(step(i)) << i;  // frame 0 is the reference
  EXPECT_EQ(cv::norm(lastStack(), sumOfLast(2), cv::NORM_INF), 0) << "number 1: the last two frames";
  for (int refused : {0, 100, -1}) run.SetNumber(refused);
  for (uint64_t i = 4; i <= 6; ++i) ASSERT_TRUE(step(i)) << i;
  EXPECT_EQ(cv::norm(lastStack(), sumOfLast(2), cv::NORM_INF), 0) << "numbers out of range change nothing";
  run.SetNumber(3);
  for (uint64_t i = 7; i <= 10; ++i) ASSERT_TRUE(step(i)) << i;
  EXPECT_EQ(cv::norm(lastStack(), sumOfLast(4), cv::NORM_INF), 0) << "number 3 at once: four frames";
  run.Stop();
  EXPECT_EQ(capture_.unregistered.size(), 1u);
}

TEST_F(LiveStackRunTest, DestroyingARunningRunUnregistersAndJoins) {
  sim::SkyParams params;
  params.kind = sim::SkyKind::Planet;
  const sim::SkyGenerator sky(params, 96, 64);
  uint64_t next = 0;
  {
    LiveStackRun run(&FakeCapture::Register, nullptr);
    ASSERT_TRUE(run.Start(11, 2, 1, true, 10));
    ASSERT_TRUE(Feed(sky, [&] { return run.Output() >= 1; }, &next));
    // Frames keep coming from another thread while the run goes away.
    std::atomic<bool> go{true};
    std::thread capture([&] {
      uint64_t i = 100;
      while (go) {
        capture_.Deliver(SkyFrame(sky, i++));
        std::this_thread::sleep_for(1ms);
      }
    });
    std::this_thread::sleep_for(50ms);
    go = false;
    capture.join();
  }
  capture_.stopped = true;
  ASSERT_EQ(capture_.unregistered.size(), 1u);
  EXPECT_EQ(capture_.unregistered[0], FramixHandle(11));
  EXPECT_EQ(capture_.sinkBusy.load(), 0);
  EXPECT_FALSE(capture_.Deliver(SkyFrame(sky, 0)));
}

}  // namespace
