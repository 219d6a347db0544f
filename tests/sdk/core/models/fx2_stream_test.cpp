// The FX2 models end to end with the simulated cameras: every model opens,
// starts and streams at each of its resolutions in push mode, pull mode
// with a callback and pull mode with window messages; stills and SnapSync
// at every still size; removal and silence end the stream with their
// events and Stop returns. Every wait is bounded.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

#include "include/vexolar.h"
#include "tests/support/wait_scale.h"
#include "sdk/core/models/fx2_cameras.h"
#include "sdk/core/params/camera_blob.h"
#include "sdk/core/params/plhlper.h"
#include "tests/sdk/core/models/fx2_sim.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

struct Recorder {
  std::mutex m;
  std::condition_variable cv;
  std::vector<uint32_t> events;
  int images = 0, stills = 0, endOfStream = 0;
  int badSizes = 0;
  int expectW = 0, expectH = 0;
  int stillW = 0, stillH = 0;

  template <class Pred>
  bool WaitFor(Pred pred, std::chrono::milliseconds limit = cxtest::kFrameWait) {
    std::unique_lock<std::mutex> lock(m);
    return cv.wait_for(lock, limit, pred);
  }
  // A field read while the camera's threads may write it.
  int Get(int Recorder::*field) {
    std::lock_guard<std::mutex> lock(m);
    return this->*field;
  }
  int Count(uint32_t code) {
    int n = 0;
    for (uint32_t e : events) n += e == code;
    return n;
  }
};

void OnData(const void* image, const BITMAPINFOHEADER* h, int isStill, void* ctx) {
  auto* r = static_cast<Recorder*>(ctx);
  std::lock_guard<std::mutex> lock(r->m);
  if (!image) {
    ++r->endOfStream;
  } else if (isStill) {
    ++r->stills;
    r->stillW = h->biWidth;
    r->stillH = h->biHeight;
  } else {
    ++r->images;
    if (h->biWidth != r->expectW || h->biHeight != r->expectH || h->biBitCount != 24) ++r->badSizes;
  }
  r->cv.notify_all();
}

void OnEvent(uint32_t code, void* ctx) {
  auto* r = static_cast<Recorder*>(ctx);
  std::lock_guard<std::mutex> lock(r->m);
  r->events.push_back(code);
  r->cv.notify_all();
}

// Window messages: the poster queues the event codes per window.
std::mutex g_postLock;
std::vector<uintptr_t> g_posted;
int g_window = 0;
bool Post(void* w, uint32_t msg, uintptr_t wp, intptr_t) {
  std::lock_guard<std::mutex> lock(g_postLock);
  if (w == &g_window && msg == 0x8123) g_posted.push_back(wp);
  return true;
}
size_t PostedCount(uintptr_t code) {
  std::lock_guard<std::mutex> lock(g_postLock);
  size_t n = 0;
  for (uintptr_t c : g_posted) n += c == code;
  return n;
}

enum class Mode { Push, PullCallback, PullMessage };
const char* ModeName(Mode m) {
  return m == Mode::Push ? "Push" : m == Mode::PullCallback ? "PullCallback" : "PullMessage";
}

const BaseImpl::ResolutionEntry* Table(uint16_t pid) {
  switch (pid) {
    case 0x6130: return eSizeVarnA::kResolutions;
    case 0x6310: return eSizeVarnB::kResolutions;
    default: return eSizeVarnC::kResolutions;
  }
}

class Fx2Camera : public cxtest::Fx2SimTest {
 protected:
  HVexolar Open(uint16_t pid) {
    const std::u16string id = cxtest::WideId(pid, "@");
    cam_ = Vexolar_Open(id.c_str());
    return cam_;
  }
  void TearDown() override {
    if (cam_) {
      // Only a hang: on a busy machine the camera's threads take seconds
      // to finish their frames.
      const auto t0 = Clock::now();
      Vexolar_Stop(cam_);
      EXPECT_LT(Clock::now() - t0, cxtest::kStillWait);
      Vexolar_Close(cam_);
      cam_ = nullptr;
    }
    Vexolar_put_MessagePoster(nullptr);
    cxtest::Fx2SimTest::TearDown();
  }
  // Opens the VarnC at its third size and streams in push mode until the
  // first frame came.
  void StreamVarnC() {
    ASSERT_NE(Open(0x6510), nullptr);
    ASSERT_EQ(Vexolar_put_eSize(cam_, 2), S_OK);
    rec_.expectW = static_cast<int>(Table(0x6510)[2].width);
    rec_.expectH = static_cast<int>(Table(0x6510)[2].height);
    ASSERT_EQ(Vexolar_StartPushMode(cam_, &OnData, &rec_), S_OK);
    ASSERT_TRUE(rec_.WaitFor([&] { return rec_.images >= 1; }));
  }
  // Pulls until an image comes (bounded); its size.
  bool PullOne(unsigned* w, unsigned* h, bool still = false) {
    std::vector<uint8_t> buf(2592 * 1944 * 3 + 4096);
    for (auto end = Clock::now() + 10s; Clock::now() < end;) {
      const HRESULT hr = still ? Vexolar_PullStillImage(cam_, buf.data(), 24, w, h)
                               : Vexolar_PullImage(cam_, buf.data(), 24, w, h);
      if (hr == S_OK) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  HVexolar cam_ = nullptr;
  Recorder rec_;
};

class Fx2Streams : public Fx2Camera, public ::testing::WithParamInterface<std::tuple<uint16_t, unsigned, Mode>> {};

}  // namespace

TEST_P(Fx2Streams, DeliversFramesOfTheResolution) {
  const auto [pid, index, mode] = GetParam();
  ASSERT_NE(Open(pid), nullptr);
  ASSERT_EQ(Vexolar_put_eSize(cam_, index), S_OK);
  const BaseImpl::ResolutionEntry& r = Table(pid)[index];
  rec_.expectW = static_cast<int>(r.width);
  rec_.expectH = static_cast<int>(r.height);
  unsigned w = 0, h = 0;
  switch (mode) {
    case Mode::Push:
      ASSERT_EQ(Vexolar_StartPushMode(cam_, &OnData, &rec_), S_OK);
      ASSERT_TRUE(rec_.WaitFor([&] { return rec_.images >= 3; }));
      EXPECT_EQ(rec_.Get(&Recorder::badSizes), 0);
      break;
    case Mode::PullCallback:
      ASSERT_EQ(Vexolar_StartPullModeWithCallback(cam_, &OnEvent, &rec_), S_OK);
      ASSERT_TRUE(rec_.WaitFor([&] { return rec_.Count(VEXOLAR_EVENT_IMAGE) >= 2; }));
      ASSERT_TRUE(PullOne(&w, &h));
      EXPECT_EQ(w, r.width);
      EXPECT_EQ(h, r.height);
      break;
    case Mode::PullMessage: {
      {
        std::lock_guard<std::mutex> lock(g_postLock);
        g_posted.clear();
      }
      Vexolar_put_MessagePoster(&Post);
      ASSERT_EQ(Vexolar_StartPullModeWithWndMsg(cam_, &g_window, 0x8123), S_OK);
      const auto end = Clock::now() + 10s;
      while (PostedCount(VEXOLAR_EVENT_IMAGE) < 2 && Clock::now() < end) std::this_thread::sleep_for(5ms);
      ASSERT_GE(PostedCount(VEXOLAR_EVENT_IMAGE), 2u);
      ASSERT_TRUE(PullOne(&w, &h));
      EXPECT_EQ(w, r.width);
      EXPECT_EQ(h, r.height);
      break;
    }
  }
  // Stop joins the camera's threads after the frames in flight, which on a
  // busy machine took over 15 s at the larger sizes: the bound only catches
  // a hang.
  const auto t0 = Clock::now();
  EXPECT_EQ(Vexolar_Stop(cam_), S_OK);
  EXPECT_LT(Clock::now() - t0, cxtest::kStillWait);
  EXPECT_FALSE(Sim(pid)->Sensor().streaming);  // the stop reached the camera
}

INSTANTIATE_TEST_SUITE_P(AllModels, Fx2Streams,
                         ::testing::Combine(::testing::Values(uint16_t{0x6130}, uint16_t{0x6310}, uint16_t{0x6510}),
                                            ::testing::Values(0u, 1u, 2u),
                                            ::testing::Values(Mode::Push, Mode::PullCallback, Mode::PullMessage)),
                         [](const auto& info) {
                           char name[64];
                           std::snprintf(name, sizeof name, "%04x_%u_%s", std::get<0>(info.param),
                                         std::get<1>(info.param), ModeName(std::get<2>(info.param)));
                           return std::string(name);
                         });

namespace {
class Fx2Stills : public Fx2Camera, public ::testing::WithParamInterface<std::tuple<uint16_t, unsigned>> {};
}  // namespace

TEST_P(Fx2Stills, SnapAndSnapSyncAtEveryStillSize) {
  const auto [pid, preview] = GetParam();
  ASSERT_NE(Open(pid), nullptr);
  ASSERT_EQ(Vexolar_get_StillResolutionNumber(cam_), 3);
  ASSERT_EQ(Vexolar_put_eSize(cam_, preview), S_OK);
  const BaseImpl::ResolutionEntry* t = Table(pid);
  rec_.expectW = static_cast<int>(t[preview].width);
  rec_.expectH = static_cast<int>(t[preview].height);
  ASSERT_EQ(Vexolar_StartPushMode(cam_, &OnData, &rec_), S_OK);
  ASSERT_TRUE(rec_.WaitFor([&] { return rec_.images >= 1; }));
  for (unsigned still = 0; still < 3; ++still) {
    const int before = rec_.Get(&Recorder::stills);
    ASSERT_EQ(Vexolar_Snap(cam_, still), S_OK);
    ASSERT_TRUE(rec_.WaitFor([&] { return rec_.stills > before; })) << still;
    EXPECT_EQ(rec_.Get(&Recorder::stillW), static_cast<int>(t[still].width));
    EXPECT_EQ(rec_.Get(&Recorder::stillH), static_cast<int>(t[still].height));
    // The preview comes back at its own size.
    const int images = rec_.Get(&Recorder::images);
    ASSERT_TRUE(rec_.WaitFor([&] { return rec_.images >= images + 2; })) << still;
  }
  for (unsigned still = 0; still < 3; ++still) {
    IVexolarStillImage* s = nullptr;
    ASSERT_EQ(cam_->QueryInterface(IID_IVexolarStillImage, reinterpret_cast<void**>(&s)), S_OK);
    ASSERT_EQ(s->put_eStillSize(still), S_OK);
    std::vector<uint8_t> image(static_cast<size_t>(t[still].width + 4) * t[still].height * 3, 0);
    EXPECT_EQ(cam_->SnapSync(image.data(), 0, nullptr), S_OK) << still;
    size_t lit = 0;
    for (uint8_t v : image) lit += v != 0;
    EXPECT_GT(lit, image.size() / 4) << still;
    const int images = rec_.Get(&Recorder::images);
    ASSERT_TRUE(rec_.WaitFor([&] { return rec_.images >= images + 2; })) << still;
  }
  EXPECT_EQ(rec_.Get(&Recorder::badSizes), 0);
}

INSTANTIATE_TEST_SUITE_P(StillModels, Fx2Stills,
                         ::testing::Combine(::testing::Values(uint16_t{0x6310}, uint16_t{0x6510}),
                                            ::testing::Values(0u, 1u)),
                         [](const auto& info) {
                           char name[32];
                           std::snprintf(name, sizeof name, "%04x_preview%u", std::get<0>(info.param),
                                         std::get<1>(info.param));
                           return std::string(name);
                         });

TEST_F(Fx2Camera, VarnAHasNoStillSizes) {
  ASSERT_NE(Open(0x6130), nullptr);
  EXPECT_EQ(Vexolar_get_StillResolutionNumber(cam_), 0);
}

TEST_F(Fx2Camera, RegionStreamsAtTheWindowSizeAndSurvivesSnapSync) {
  ASSERT_NE(Open(0x6510), nullptr);
  ASSERT_EQ(Vexolar_put_eSize(cam_, 1), S_OK);
  ASSERT_EQ(Vexolar_put_Roi(cam_, 100, 40, 256, 128), S_OK);
  rec_.expectW = 256;
  rec_.expectH = 128;
  ASSERT_EQ(Vexolar_StartPushMode(cam_, &OnData, &rec_), S_OK);
  ASSERT_TRUE(rec_.WaitFor([&] { return rec_.images >= 2; }));
  EXPECT_EQ(Sim(0x6510)->Sensor().width, 256u);  // a hardware window
  IVexolarStillImage* s = nullptr;
  ASSERT_EQ(cam_->QueryInterface(IID_IVexolarStillImage, reinterpret_cast<void**>(&s)), S_OK);
  ASSERT_EQ(s->put_eStillSize(0), S_OK);
  std::vector<uint8_t> image(2596u * 1944 * 3, 0);
  ASSERT_EQ(cam_->SnapSync(image.data(), 0, nullptr), S_OK);
  // The window comes back with the preview: frames keep arriving.
  const int images = rec_.Get(&Recorder::images);
  EXPECT_TRUE(rec_.WaitFor([&] { return rec_.images >= images + 3; }));
  EXPECT_EQ(rec_.Get(&Recorder::badSizes), 0);
}

// The side bar changes the processing switches, colour, flips and
// rectangles from the UI thread while the camera's threads work on frames: each change waits
// for the frame in progress (ThreadSanitizer checks the hand-over in the
// threaded run), and frames keep coming at their size.
TEST_F(Fx2Camera, SettingsChangeWhileFramesFlow) {
  ASSERT_NO_FATAL_FAILURE(StreamVarnC());
  IVexolarProcessFlag* flags = nullptr;
  ASSERT_EQ(cam_->QueryInterface(IID_IVexolarProcessFlag, reinterpret_cast<void**>(&flags)), S_OK);
  const auto until = Clock::now() + 1500ms;
  for (int i = 0; Clock::now() < until; ++i) {
    EXPECT_EQ(Vexolar_put_VignetEnable(cam_, i & 1), S_OK);
    EXPECT_EQ(Vexolar_put_VignetAmountInt(cam_, (i % 200) - 100), S_OK);
    EXPECT_EQ(flags->put_ProcessFlag((i & 2) ? 0x3F : 0x01), S_OK);
    EXPECT_EQ(Vexolar_put_Option(cam_, VEXOLAR_OPTION_CURVE, i & 4), S_OK);
    EXPECT_EQ(Vexolar_put_ProcessMode(cam_, i & 1), S_OK);
    EXPECT_EQ(Vexolar_put_Hue(cam_, (i % 40) - 20), S_OK);
    EXPECT_EQ(Vexolar_put_Gamma(cam_, 80 + i % 40), S_OK);
    EXPECT_EQ(Vexolar_put_AutoExpoEnable(cam_, (i & 16) ? 1 : 0), S_OK);
    EXPECT_EQ(Vexolar_put_Chrome(cam_, i & 8), S_OK);
    EXPECT_EQ(Vexolar_put_HFlip(cam_, i & 1), S_OK);
    EXPECT_EQ(Vexolar_put_Negative(cam_, i & 2), S_OK);
    EXPECT_EQ(Vexolar_put_HZ(cam_, i % 3), S_OK);
    const RECT aux{10 + i % 20, 10, 200, 150};
    EXPECT_EQ(Vexolar_put_AEAuxRect(cam_, &aux), S_OK);
    std::this_thread::sleep_for(2ms);
  }
  const int images = rec_.Get(&Recorder::images);
  EXPECT_TRUE(rec_.WaitFor([&] { return rec_.images >= images + 2; }));
  EXPECT_EQ(rec_.Get(&Recorder::badSizes), 0);
}

// Callbacks are installed from the caller's thread while frames call them:
// a frame must always see a function with its own context (two requests
// alternating here), and the exposure marker may change at any time.
struct CallbackPair {
  std::atomic<int> calls{0};
  std::atomic<int> foreign{0};
};
CallbackPair g_histA, g_histB, g_dataA, g_dataB;
void HistogramA(const float*, const float*, const float*, const float*, void* ctx) {
  (ctx == &g_histA ? g_histA.calls : g_histA.foreign)++;
}
void HistogramB(const float*, const float*, const float*, const float*, void* ctx) {
  (ctx == &g_histB ? g_histB.calls : g_histB.foreign)++;
}
void DataA(const int32_t*, uint32_t, void* ctx) { (ctx == &g_dataA ? g_dataA.calls : g_dataA.foreign)++; }
void DataB(const int32_t*, uint32_t, void* ctx) { (ctx == &g_dataB ? g_dataB.calls : g_dataB.foreign)++; }

TEST_F(Fx2Camera, CallbacksChangeWhileFramesFlowAndKeepTheirContexts) {
  ASSERT_NO_FATAL_FAILURE(StreamVarnC());
  const auto until = Clock::now() + 1500ms;
  for (int i = 0; Clock::now() < until; ++i) {
    const bool a = (i & 1) != 0;
    EXPECT_EQ(cam_->GetHistogram(a ? &HistogramA : &HistogramB, a ? &g_histA : &g_histB), S_OK);
    EXPECT_EQ(cam_->put_HistogramCallback(a ? &DataA : &DataB, a ? &g_dataA : &g_dataB), S_OK);
    EXPECT_EQ(cam_->put_ShowAEAuxRect(i & 2), S_OK);
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(cam_->put_HistogramCallback(nullptr, nullptr), S_OK);
  const int images = rec_.Get(&Recorder::images);
  EXPECT_TRUE(rec_.WaitFor([&] { return rec_.images >= images + 2; }));
  EXPECT_GT(g_histA.calls + g_histB.calls, 0);
  EXPECT_GT(g_dataA.calls + g_dataB.calls, 0);
  EXPECT_EQ(g_histA.foreign + g_histB.foreign + g_dataA.foreign + g_dataB.foreign, 0);
  EXPECT_EQ(rec_.Get(&Recorder::badSizes), 0);
}

// A callback the caller replaces while a frame is inside it: the call in
// progress ends before the setter returns (so the caller may free the old
// context at once), and no call ever pairs one function with another's
// context.
struct SlowCallback {
  std::atomic<int> calls{0};
  std::atomic<int> foreign{0};
  std::atomic<bool> inside{false};
  std::atomic<bool> hold{false};  // the next call stays inside until cleared
  void Enter(void* ctx) {
    (ctx == this ? calls : foreign)++;
    if (!hold.load()) return;
    inside.store(true);
    for (int i = 0; i < 40 && hold.load(); ++i) std::this_thread::sleep_for(5ms);
    inside.store(false);
  }
  bool WaitInside() {
    for (auto end = Clock::now() + cxtest::kFrameWait; Clock::now() < end; std::this_thread::sleep_for(1ms))
      if (inside.load()) return true;
    return false;
  }
};
SlowCallback g_rawA, g_rawB, g_errA, g_gainsA, g_gainsB;
void RawA(const void*, const RECT*, int, void* ctx) { g_rawA.Enter(ctx); }
void RawB(const void*, const RECT*, int, void* ctx) { g_rawB.Enter(ctx); }
void ErrorA(void* ctx, int) { g_errA.Enter(ctx); }
void GainsA(const int*, void* ctx) { g_gainsA.Enter(ctx); }
void GainsB(const int*, void* ctx) { g_gainsB.Enter(ctx); }

TEST_F(Fx2Camera, RawCallbackReplacedWhileFramesFlowEndsItsCallFirst) {
  ASSERT_NO_FATAL_FAILURE(StreamVarnC());
  g_rawA.hold.store(true);
  cam_->put_RawCallback(&RawA, &g_rawA);
  ASSERT_TRUE(g_rawA.WaitInside());
  std::thread release([] {
    std::this_thread::sleep_for(50ms);
    g_rawA.hold.store(false);
  });
  cam_->put_RawCallback(&RawB, &g_rawB);
  EXPECT_FALSE(g_rawA.inside.load()) << "the setter returned while the old callback ran";
  release.join();
  for (auto until = Clock::now() + 500ms; Clock::now() < until; std::this_thread::sleep_for(1ms)) {
    const bool a = g_rawA.calls.load() < g_rawB.calls.load();
    cam_->put_RawCallback(a ? &RawA : &RawB, a ? &g_rawA : &g_rawB);
  }
  cam_->put_RawCallback(nullptr, nullptr);
  EXPECT_GT(g_rawB.calls.load(), 0);
  EXPECT_EQ(g_rawA.foreign.load() + g_rawB.foreign.load(), 0);
}

TEST_F(Fx2Camera, ErrorCallbackClearedDuringItsCallWaitsForIt) {
  ASSERT_NE(Open(0x6510), nullptr);
  IVexolarInternalInternal* internal = nullptr;
  ASSERT_EQ(cam_->QueryInterface(IID_IVexolarInternalInternal, reinterpret_cast<void**>(&internal)), S_OK);
  ASSERT_EQ(internal->EnableErrorRecovery(-4), S_OK);
  g_errA.hold.store(true);
  ASSERT_EQ(internal->put_ErrorCallback(&ErrorA, &g_errA), S_OK);
  ASSERT_EQ(Vexolar_StartPullModeWithCallback(cam_, &OnEvent, &rec_), S_OK);
  ASSERT_TRUE(rec_.WaitFor([&] { return rec_.Count(VEXOLAR_EVENT_IMAGE) >= 1; }));
  // A failing transfer of a camera that is still there is the recoverable
  // error the callback reports.
  Sim(0x6510)->SetFault(sim::Fault::ReadError, true);
  ASSERT_TRUE(g_errA.WaitInside());
  std::thread release([] {
    std::this_thread::sleep_for(50ms);
    g_errA.hold.store(false);
  });
  ASSERT_EQ(internal->put_ErrorCallback(nullptr, nullptr), S_OK);
  EXPECT_FALSE(g_errA.inside.load()) << "the setter returned while the old callback ran";
  release.join();
  EXPECT_EQ(g_errA.calls.load(), 1);
  EXPECT_EQ(g_errA.foreign.load(), 0);
  Vexolar_Stop(cam_);
}

// The one-shot RGB-gain answer of automatic white balance, armed again and
// again with two callers while frames answer it: each answer reaches a
// function with its own context.
TEST_F(Fx2Camera, WhiteBalanceGainAnswersKeepTheirContexts) {
  ASSERT_NO_FATAL_FAILURE(StreamVarnC());
  for (auto until = Clock::now() + 1500ms; Clock::now() < until; std::this_thread::sleep_for(1ms)) {
    const bool a = g_gainsA.calls.load() <= g_gainsB.calls.load();
    ASSERT_EQ(cam_->AwbInit(a ? &GainsA : &GainsB, a ? &g_gainsA : &g_gainsB), S_OK);
  }
  EXPECT_GT(g_gainsA.calls.load() + g_gainsB.calls.load(), 0);
  EXPECT_EQ(g_gainsA.foreign.load() + g_gainsB.foreign.load(), 0);
}

TEST_F(Fx2Camera, VarnBRegionAtTheRightEdgeOfTheSmallestModeStreams) {
  ASSERT_NE(Open(0x6310), nullptr);
  ASSERT_EQ(Vexolar_put_eSize(cam_, 2), S_OK);
  ASSERT_EQ(Vexolar_put_Roi(cam_, 602, 0, 78, 64), S_OK);
  rec_.expectW = 78;
  rec_.expectH = 64;
  ASSERT_EQ(Vexolar_StartPushMode(cam_, &OnData, &rec_), S_OK);
  EXPECT_TRUE(rec_.WaitFor([&] { return rec_.images >= 3; }));
  EXPECT_EQ(rec_.Get(&Recorder::badSizes), 0);
}

namespace {
class Fx2Faults : public Fx2Camera, public ::testing::WithParamInterface<uint16_t> {};
}  // namespace

TEST_P(Fx2Faults, RemovalMidStreamRaisesDisconnectedAndStopReturns) {
  const uint16_t pid = GetParam();
  ASSERT_NE(Open(pid), nullptr);
  ASSERT_EQ(Vexolar_put_eSize(cam_, 2), S_OK);
  ASSERT_EQ(Vexolar_StartPullModeWithCallback(cam_, &OnEvent, &rec_), S_OK);
  ASSERT_TRUE(rec_.WaitFor([&] { return rec_.Count(VEXOLAR_EVENT_IMAGE) >= 1; }));
  auto s = Sim(pid);
  s->RemoveAfterFrames(s->Sensor().framesSent + 2);
  s->SetFault(sim::Fault::Removal, true);
  ASSERT_TRUE(rec_.WaitFor([&] { return rec_.Count(VEXOLAR_EVENT_DISCONNECTED) == 1; }));
  const auto t0 = Clock::now();
  EXPECT_EQ(Vexolar_Stop(cam_), S_OK);
  EXPECT_LT(Clock::now() - t0, cxtest::kStillWait);
  EXPECT_EQ(rec_.Count(VEXOLAR_EVENT_ERROR), 0);
  EXPECT_EQ(rec_.Count(VEXOLAR_EVENT_NOFRAMETIMEOUT), 0);
}

INSTANTIATE_TEST_SUITE_P(AllModels, Fx2Faults, ::testing::Values(uint16_t{0x6130}, uint16_t{0x6310}, uint16_t{0x6510}));

TEST_F(Fx2Camera, SilenceRaisesTheNoFrameEvent) {
  ASSERT_NE(Open(0x6510), nullptr);
  ASSERT_EQ(Vexolar_put_eSize(cam_, 2), S_OK);
  ASSERT_EQ(Vexolar_StartPullModeWithCallback(cam_, &OnEvent, &rec_), S_OK);
  ASSERT_TRUE(rec_.WaitFor([&] { return rec_.Count(VEXOLAR_EVENT_IMAGE) >= 1; }));
  Sim(0x6510)->SetFault(sim::Fault::Silence, true);
  // Reads time out after 5 s each; the no-frame watch ends the stream
  // after at least 10 s without a frame.
  ASSERT_TRUE(rec_.WaitFor([&] { return rec_.Count(VEXOLAR_EVENT_NOFRAMETIMEOUT) == 1; }, 40s));
  EXPECT_EQ(rec_.Count(VEXOLAR_EVENT_ERROR), 0);
  const auto t0 = Clock::now();
  EXPECT_EQ(Vexolar_Stop(cam_), S_OK);
  EXPECT_LT(Clock::now() - t0, 10s);
}

TEST_F(Fx2Camera, StopDuringSilenceReturnsWithoutAnEvent) {
  ASSERT_NE(Open(0x6310), nullptr);
  ASSERT_EQ(Vexolar_StartPullModeWithCallback(cam_, &OnEvent, &rec_), S_OK);
  ASSERT_TRUE(rec_.WaitFor([&] { return rec_.Count(VEXOLAR_EVENT_IMAGE) >= 1; }));
  Sim(0x6310)->SetFault(sim::Fault::Silence, true);
  std::this_thread::sleep_for(200ms);
  const auto t0 = Clock::now();
  EXPECT_EQ(Vexolar_Stop(cam_), S_OK);
  // 3 s tells a stop that ends the wait from one that waits it out (the
  // silence timeout is 10 s at least); the slower sanitizer builds stretch it.
  EXPECT_LT(Clock::now() - t0, 3s * cxtest::kWaitScale);
  EXPECT_EQ(rec_.Count(VEXOLAR_EVENT_ERROR) + rec_.Count(VEXOLAR_EVENT_NOFRAMETIMEOUT), 0);
}

namespace {

// PullImageSync until a frame comes (bounded: the caller's event wakes each
// wait after a short while).
HRESULT PullSyncOne(HVexolar cam, std::vector<uint8_t>& image) {
  VexolarEvent wake(false, false);
  std::atomic<bool> done{false};
  std::thread poker([&] {
    while (!done.load()) {
      std::this_thread::sleep_for(20ms);
      wake.Set();
    }
  });
  HRESULT hr = S_FALSE;
  for (auto end = Clock::now() + 10s; hr == S_FALSE && Clock::now() < end;)
    hr = cam->PullImageSync(image.data(), static_cast<int32_t>(image.size()), &wake);
  done.store(true);
  poker.join();
  return hr;
}

struct RegionCase {
  uint16_t pid;
  unsigned index;
  unsigned x, y, w, h;  // put_Roi arguments, from the top-left corner
  int tolerance;        // levels a pixel may differ from the whole frame's
};

class Fx2PullSyncRegion : public Fx2Camera, public ::testing::WithParamInterface<RegionCase> {};

}  // namespace

// A caller without a delivery thread gets the region's rows: the region
// image matches the same part of a whole frame (the simulated pattern is the
// same in every frame with automatic exposure off) and the image the
// delivery thread makes of the region, away from the edges where
// demosaicing sees different neighbours.
TEST_P(Fx2PullSyncRegion, ProcessesTheRegionRows) {
  const RegionCase c = GetParam();
  ASSERT_NE(Open(c.pid), nullptr);
  ASSERT_EQ(Vexolar_put_eSize(cam_, c.index), S_OK);
  ASSERT_EQ(Vexolar_put_AutoExpoEnable(cam_, 0), S_OK);
  const BaseImpl::ResolutionEntry& r = Table(c.pid)[c.index];
  const size_t fullStride = (r.width * 3 + 3) / 4 * 4;
  std::vector<uint8_t> full(fullStride * r.height + 64, 0);
  auto noBuffers = [](int, void**, void**, void**, void*) {};
  ASSERT_EQ(cam_->Start(nullptr, nullptr, noBuffers, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0), S_OK);
  ASSERT_EQ(PullSyncOne(cam_, full), S_OK);
  // put_Roi restarts the threads on the open device.
  ASSERT_EQ(Vexolar_put_Roi(cam_, c.x, c.y, c.w, c.h), S_OK);
  std::vector<uint8_t> region(full.size(), 0);
  // The first frames after the restart may still be the whole frame's.
  HRESULT hr = S_OK;
  for (int i = 0; i < 3 && hr == S_OK; ++i) hr = PullSyncOne(cam_, region);
  ASSERT_EQ(hr, S_OK);
  ASSERT_EQ(Vexolar_Stop(cam_), S_OK);

  // The same region through the delivery thread.
  struct Copy {
    std::mutex m;
    std::condition_variable cv;
    std::vector<uint8_t> image;
    int frames = 0;
  } pushed;
  auto keep = [](const void* image, const BITMAPINFOHEADER* h, int, void* ctx) {
    auto* c = static_cast<Copy*>(ctx);
    if (!image || !h) return;
    std::lock_guard<std::mutex> lock(c->m);
    const auto* p = static_cast<const uint8_t*>(image);
    c->image.assign(p, p + h->biSizeImage);
    ++c->frames;
    c->cv.notify_all();
  };
  ASSERT_EQ(Vexolar_StartPushMode(cam_, keep, &pushed), S_OK);
  {
    std::unique_lock<std::mutex> lock(pushed.m);
    ASSERT_TRUE(pushed.cv.wait_for(lock, 10s, [&] { return pushed.frames >= 2; }));
  }
  ASSERT_EQ(Vexolar_Stop(cam_), S_OK);
  ASSERT_GE(pushed.image.size(), static_cast<size_t>((c.w * 3 + 3) / 4 * 4) * c.h);

  const size_t stride = (c.w * 3 + 3) / 4 * 4;
  const unsigned bottom = r.height - c.y - c.h;  // DIB row of the region's first row
  size_t compared = 0, differ = 0, differPushed = 0;
  int worst = 0;
  for (unsigned row = 2; row + 2 < c.h; ++row) {
    for (unsigned col = 2; col + 2 < c.w; ++col) {
      for (unsigned k = 0; k < 3; ++k) {
        const int a = region[row * stride + col * 3 + k];
        const int b = full[(bottom + row) * fullStride + (c.x + col) * 3 + k];
        const int d = a > b ? a - b : b - a;
        ++compared;
        // The simulated gradient spans the window the sensor sends, so a
        // hardware window shifts it by a level or two; the wrong rows or an
        // uncut area give far larger differences.
        differ += d > c.tolerance;
        worst = std::max(worst, d);
        differPushed += a != pushed.image[row * stride + col * 3 + k];
      }
    }
  }
  EXPECT_GT(compared, 0u);
  EXPECT_EQ(differ, 0u) << "of " << compared << ", worst " << worst;
  EXPECT_EQ(differPushed, 0u) << "of " << compared;
}

INSTANTIATE_TEST_SUITE_P(
    Regions, Fx2PullSyncRegion,
    // VarnA cuts every region in software; VarnC's window is aligned to 4
    // columns in mode 1, so a region at column 102 is cut from a wider area.
    ::testing::Values(RegionCase{0x6130, 0, 200, 100, 256, 128, 0}, RegionCase{0x6510, 1, 102, 40, 256, 128, 12}),
    [](const auto& info) {
      char name[32];
      std::snprintf(name, sizeof name, "%04x_%u", info.param.pid, info.param.index);
      return std::string(name);
    });

namespace {
class Fx2PreviewSizeStill : public Fx2Camera, public ::testing::WithParamInterface<uint16_t> {};
}  // namespace

// A still at the preview size while a region window streams is read as a
// whole frame of the mode: the window is opened for it and the region comes
// back with the preview.
TEST_P(Fx2PreviewSizeStill, SnapSyncAtThePreviewSizeWithARegion) {
  const uint16_t pid = GetParam();
  ASSERT_NE(Open(pid), nullptr);
  ASSERT_EQ(Vexolar_put_eSize(cam_, 1), S_OK);
  ASSERT_EQ(Vexolar_put_Roi(cam_, 96, 40, 256, 128), S_OK);
  rec_.expectW = 256;
  rec_.expectH = 128;
  ASSERT_EQ(Vexolar_StartPushMode(cam_, &OnData, &rec_), S_OK);
  ASSERT_TRUE(rec_.WaitFor([&] { return rec_.images >= 2; }));
  ASSERT_EQ(Sim(pid)->Sensor().width, 256u);
  IVexolarStillImage* s = nullptr;
  ASSERT_EQ(cam_->QueryInterface(IID_IVexolarStillImage, reinterpret_cast<void**>(&s)), S_OK);
  ASSERT_EQ(s->put_eStillSize(1), S_OK);
  const BaseImpl::ResolutionEntry& r = Table(pid)[1];
  std::vector<uint8_t> image(static_cast<size_t>(r.width * 3 + 3) / 4 * 4 * r.height, 0);
  // The caller's event gives up after a while, so a still that never comes
  // fails the test instead of hanging it.
  VexolarEvent giveUp(true, false);
  std::atomic<bool> done{false};
  std::thread watchdog([&] {
    for (auto end = Clock::now() + 8s; !done.load() && Clock::now() < end;) std::this_thread::sleep_for(10ms);
    giveUp.Set();
  });
  const HRESULT hr = cam_->SnapSync(image.data(), 0, &giveUp);
  done.store(true);
  watchdog.join();
  ASSERT_EQ(hr, S_OK);
  // The whole frame was processed: its top rows are lit as well.
  const size_t stride = (r.width * 3 + 3) / 4 * 4;
  size_t lit = 0;
  for (size_t i = (r.height - 8) * stride; i < image.size(); ++i) lit += image[i] != 0;
  EXPECT_GT(lit, 8 * stride / 2);
  // The region window comes back with the preview.
  const int images = rec_.Get(&Recorder::images);
  EXPECT_TRUE(rec_.WaitFor([&] { return rec_.images >= images + 3; }));
  EXPECT_EQ(Sim(pid)->Sensor().width, 256u);
  EXPECT_EQ(rec_.Get(&Recorder::badSizes), 0);
}

INSTANTIATE_TEST_SUITE_P(WindowedModels, Fx2PreviewSizeStill, ::testing::Values(uint16_t{0x6310}, uint16_t{0x6510}));

// A bin/skip change while VarnC streams switches the defect-pixel list the
// grab thread repairs frames with; frames keep coming at their size.
TEST_F(Fx2Camera, VarnCBinSkipWhileStreamingSwitchesTheDefectList) {
  // Five lists (full, 2x bin, 2x skip, 4x bin, 4x skip) of distinct lengths.
  std::vector<std::vector<DefectPixel>> lists(5);
  for (int row = 0; row < 5; ++row)
    for (int k = 0; k <= row; ++k) lists[row].push_back(DefectPixel{100 + 10 * k, 50 + 4 * row, 0});
  Sim(0x6510)->SetParameterBlob(BuildCameraBlob(lists, "AB160305142233" "0123456789ABCDEF0"));
  ASSERT_NE(Open(0x6510), nullptr);
  auto* impl = dynamic_cast<ImplVarnC*>(cam_);
  ASSERT_NE(impl, nullptr);
  ASSERT_EQ(Vexolar_put_eSize(cam_, 1), S_OK);
  rec_.expectW = 1280;
  rec_.expectH = 960;
  ASSERT_EQ(Vexolar_StartPushMode(cam_, &OnData, &rec_), S_OK);
  ASSERT_TRUE(rec_.WaitFor([&] { return rec_.images >= 1; }));
  auto current = [&] {
    PLHlperBase& h = impl->Helper();
    std::lock_guard<std::mutex> lock(h.defectLock);
    return h.currentDefectCount;
  };
  for (int i = 0; i < 12; ++i) {
    const int skip = i & 1;
    ASSERT_EQ(Vexolar_put_Mode(cam_, skip), S_OK);
    EXPECT_EQ(current(), skip ? 3u : 2u) << i;  // rows 2 and 1
    const int images = rec_.Get(&Recorder::images);
    ASSERT_TRUE(rec_.WaitFor([&] { return rec_.images > images; })) << i;
  }
  // A still at the full size repairs with the full size's list; the preview
  // keeps its own.
  IVexolarStillImage* s = nullptr;
  ASSERT_EQ(cam_->QueryInterface(IID_IVexolarStillImage, reinterpret_cast<void**>(&s)), S_OK);
  ASSERT_EQ(s->put_eStillSize(0), S_OK);
  std::vector<uint8_t> image(2592u * 1944 * 3, 0);
  ASSERT_EQ(cam_->SnapSync(image.data(), 0, nullptr), S_OK);
  EXPECT_EQ(current(), 3u);
  EXPECT_EQ(rec_.Get(&Recorder::badSizes), 0);
}
