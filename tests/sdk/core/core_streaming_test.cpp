// Streaming through the core with the fake model: push, pull with callback,
// pull with window messages, stills, pause, stream errors and the calls that
// must not wait for the camera's own threads. Every wait is bounded.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "include/vexolar.h"
#include "tests/sdk/core/fake_camera.h"

using cxtest::FakeCamera;
using namespace std::chrono_literals;

namespace {

// Collects what the callbacks see; waits are bounded.
struct Recorder {
  std::mutex m;
  std::condition_variable cv;
  std::vector<uint32_t> events;
  int images = 0;
  int stills = 0;
  int endOfStream = 0;
  // Depth every live image must have; 0 takes any (raw output).
  int imageBits = 24;
  uint32_t lastStillMarker = 0;
  FakeCamera* cam = nullptr;
  HRESULT stopFromCallback = S_OK;
  HRESULT closeFromCallback = S_OK;
  HRESULT roiFromCallback = S_OK;
  bool tryStop = false;

  template <class Pred>
  bool WaitFor(Pred pred, std::chrono::milliseconds limit = 5s) {
    std::unique_lock<std::mutex> lock(m);
    return cv.wait_for(lock, limit, pred);
  }
  // The delivery thread counts under the lock; so does the test thread.
  int Images() {
    std::lock_guard<std::mutex> lock(m);
    return images;
  }
  int CountEvents(uint32_t code) {
    int n = 0;
    for (auto e : events) n += e == code;
    return n;
  }
};

void OnData(const void* image, const BITMAPINFOHEADER* header, int isStill, void* ctx) {
  auto* r = static_cast<Recorder*>(ctx);
  std::lock_guard<std::mutex> lock(r->m);
  if (!image) {
    ++r->endOfStream;
  } else if (isStill) {
    ++r->stills;
    std::memcpy(&r->lastStillMarker, image, 4);
    EXPECT_EQ(header->biSize, 40u);
  } else {
    ++r->images;
    if (r->imageBits) {
      EXPECT_EQ(header->biBitCount, r->imageBits);
    }
  }
  if (r->tryStop && r->cam) {
    r->stopFromCallback = r->cam->Stop();
    r->closeFromCallback = r->cam->Close();
    r->roiFromCallback = r->cam->put_Roi(0, 0, 16, 16);
    r->tryStop = false;
  }
  r->cv.notify_all();
}

void OnEvent(uint32_t code, void* ctx) {
  auto* r = static_cast<Recorder*>(ctx);
  std::lock_guard<std::mutex> lock(r->m);
  r->events.push_back(code);
  if (r->tryStop && r->cam) {
    r->stopFromCallback = Vexolar_Stop(r->cam);
    r->tryStop = false;
  }
  r->cv.notify_all();
}

class Streaming : public ::testing::Test {
 protected:
  CameraModelRecord model = cxtest::MakeFakeModel();
  FakeCamera* cam = new FakeCamera(&model);
  Recorder rec;
  void SetUp() override { rec.cam = cam; }
  void TearDown() override { Vexolar_Close(cam); }
};

TEST_F(Streaming, PushModeDeliversFramesAndStartTwiceIsRefused) {
  ASSERT_EQ(Vexolar_Start(cam, &OnData, &rec), S_OK);
  EXPECT_EQ(Vexolar_Start(cam, &OnData, &rec), E_UNEXPECTED);
  EXPECT_TRUE(rec.WaitFor([&] { return rec.images >= 5; }));
  unsigned frames = 0, ms = 0, total = 0;
  EXPECT_EQ(cam->get_FrameRate(&frames, &ms, &total), S_OK);
  EXPECT_GE(total, 5u);
  EXPECT_EQ(cam->get_FrameRate(nullptr, nullptr, nullptr), E_POINTER);
  EXPECT_EQ(cam->put_eSize(0), E_UNEXPECTED);
  EXPECT_EQ(Vexolar_Stop(cam), S_OK);
  EXPECT_EQ(rec.endOfStream, 0);  // a Stop reports no stream end
}

// Starts the camera in push mode and has its delivery thread try Stop,
// Close and put_Roi(0, 0, 16, 16) on the next frame. Stop and Close wait for
// that very thread, so both are refused there and the camera streams on;
// what the region got is the caller's to check.
void TryOwnThreadCalls(FakeCamera* cam, Recorder& rec) {
  ASSERT_EQ(Vexolar_Start(cam, &OnData, &rec), S_OK);
  {
    std::lock_guard<std::mutex> lock(rec.m);
    rec.tryStop = true;
  }
  ASSERT_TRUE(rec.WaitFor([&] { return !rec.tryStop; }));
  EXPECT_EQ(rec.stopFromCallback, RPC_E_WRONG_THREAD);
  EXPECT_EQ(rec.closeFromCallback, RPC_E_WRONG_THREAD);
  EXPECT_TRUE(cam->IsStarted());
  int before = rec.Images();
  EXPECT_TRUE(rec.WaitFor([&] { return rec.images > before; }));  // still streaming
}

TEST_F(Streaming, OwnThreadCannotStopCloseOrRestart) {
  TryOwnThreadCalls(cam, rec);
  EXPECT_EQ(rec.roiFromCallback, RPC_E_WRONG_THREAD);
}

// A camera with its settings store takes a new region over on its grab
// thread without a restart: its delivery thread may set one.
TEST(StreamingWithSettingsStore, TheDeliveryThreadMaySetARegionButNotStopOrClose) {
  CameraModelRecord model = cxtest::MakeFakeModel();
  auto* cam = new FakeCamera(&model, u"Software\\Quindar\\capi");
  Recorder rec;
  rec.cam = cam;
  TryOwnThreadCalls(cam, rec);
  EXPECT_EQ(rec.roiFromCallback, S_OK);
  unsigned x = 1, y = 1, w = 0, h = 0;
  EXPECT_EQ(cam->get_Roi(&x, &y, &w, &h), S_OK);
  EXPECT_EQ(x, 0u);
  EXPECT_EQ(y, 0u);
  EXPECT_EQ(w, 16u);
  EXPECT_EQ(h, 16u);
  Vexolar_Close(cam);
}

TEST_F(Streaming, StopFromEventCallbackThroughTheExport) {
  // Armed before the start: pull mode sends three image events and then
  // waits to be pulled, so a slow test thread could miss them all.
  {
    std::lock_guard<std::mutex> lock(rec.m);
    rec.tryStop = true;
  }
  ASSERT_EQ(Vexolar_StartPullModeWithCallback(cam, &OnEvent, &rec), S_OK);
  ASSERT_TRUE(rec.WaitFor([&] { return !rec.tryStop; }));
  EXPECT_EQ(rec.stopFromCallback, RPC_E_WRONG_THREAD);
}

TEST_F(Streaming, PullModeQueuesThreeThenDropsUntilPulled) {
  ASSERT_EQ(Vexolar_StartPullModeWithCallback(cam, &OnEvent, &rec), S_OK);
  ASSERT_TRUE(rec.WaitFor([&] { return rec.CountEvents(VEXOLAR_EVENT_IMAGE) >= 3; }));
  // Let more frames arrive: with nothing pulled none is queued.
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (cam->framesMade.load() <= 12) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    std::this_thread::sleep_for(5ms);
  }
  {
    std::lock_guard<std::mutex> lock(rec.m);
    EXPECT_EQ(rec.CountEvents(VEXOLAR_EVENT_IMAGE), 3);
  }
  unsigned w = 0, h = 0;
  EXPECT_EQ(Vexolar_PullImage(cam, nullptr, 24, &w, &h), S_OK);
  EXPECT_EQ(w, 64u);
  EXPECT_EQ(h, 48u);
  std::vector<uint8_t> out(64 * 48 * 4);
  EXPECT_EQ(Vexolar_PullImage(cam, out.data(), 48, &w, &h), E_INVALIDARG);  // RGB24 queued
  EXPECT_EQ(Vexolar_PullImageWithRowPitch(cam, out.data(), 24, 64 * 3 - 1, &w, &h), E_OUTOFMEMORY);
  EXPECT_EQ(Vexolar_PullImage(cam, out.data(), 24, &w, &h), S_OK);
  uint32_t first = 0;
  std::memcpy(&first, out.data(), 4);
  EXPECT_GE(first, 1u);
  // Pulling made room: delivery goes on.
  EXPECT_TRUE(rec.WaitFor([&] { return rec.CountEvents(VEXOLAR_EVENT_IMAGE) >= 4; }));
}

TEST_F(Streaming, RealTimePullGivesTheNewest) {
  cam->put_RealTime(1);
  ASSERT_EQ(Vexolar_StartPullModeWithCallback(cam, &OnEvent, &rec), S_OK);
  ASSERT_TRUE(rec.WaitFor([&] { return rec.CountEvents(VEXOLAR_EVENT_IMAGE) >= 3; }));
  PullRecord r{};
  EXPECT_EQ(cam->TakeImage(&r), S_OK);
  ASSERT_NE(r.buffer, nullptr);
  uint32_t n = 0;
  std::memcpy(&n, r.buffer, 4);
  EXPECT_GE(n, 3u);
  EXPECT_EQ(cam->ReturnImage(&r), S_OK);
  EXPECT_EQ(r.buffer, nullptr);
  PullRecord none{};
  EXPECT_EQ(cam->TakeImage(&none), S_OK);  // the older two went back to the pool
  EXPECT_EQ(none.buffer, nullptr);
}

TEST_F(Streaming, WindowMessagesGoThroughThePoster) {
  static std::mutex m;
  static std::vector<std::pair<uint32_t, uintptr_t>> posted;
  static int window = 0;
  posted.clear();
  Vexolar_put_MessagePoster([](void* w, uint32_t msg, uintptr_t wp, intptr_t lp) {
    EXPECT_EQ(w, &window);
    EXPECT_EQ(lp, 0);
    std::lock_guard<std::mutex> lock(m);
    posted.push_back({msg, wp});
    return true;
  });
  ASSERT_EQ(Vexolar_StartPullModeWithWndMsg(cam, &window, 0x8001), S_OK);
  auto deadline = std::chrono::steady_clock::now() + 5s;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(m);
      if (!posted.empty()) break;
    }
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    std::this_thread::sleep_for(5ms);
  }
  Vexolar_Stop(cam);
  Vexolar_put_MessagePoster(nullptr);
  std::lock_guard<std::mutex> lock(m);
  EXPECT_EQ(posted[0].first, 0x8001u);
  EXPECT_EQ(posted[0].second, VEXOLAR_EVENT_IMAGE);
}

TEST_F(Streaming, StartPausedDeliversNothingUntilResumed) {
  ASSERT_EQ(cam->Start(&OnData, nullptr, nullptr, &rec, nullptr, nullptr, nullptr, 0, nullptr, 1), S_OK);
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(rec.Images(), 0);
  EXPECT_EQ(cam->Pause(0), S_OK);
  EXPECT_TRUE(rec.WaitFor([&] { return rec.images >= 1; }));
}

TEST_F(Streaming, DeviceRemovalEndsTheStreamOnce) {
  ASSERT_EQ(cam->Start(&OnData, nullptr, nullptr, &rec, &OnEvent, &rec, nullptr, 0, nullptr, 0), S_OK);
  ASSERT_TRUE(rec.WaitFor([&] { return rec.images >= 1; }));
  cam->grabResult.store(-3);
  ASSERT_TRUE(rec.WaitFor([&] { return rec.CountEvents(VEXOLAR_EVENT_DISCONNECTED) == 1; }));
  EXPECT_TRUE(rec.WaitFor([&] { return rec.endOfStream == 1; }));
  void* itf = nullptr;
  ASSERT_EQ(cam->QueryInterface(IID_IVexolarInternal, &itf), S_OK);
  EXPECT_EQ(static_cast<IVexolarInternal*>(itf)->get_StreamState(), 3);
  // The grab loop has ended: a hold is refused at once instead of waiting.
  std::vector<uint8_t> buf(64 * 48 * 4);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(cam->SnapSync(buf.data(), 0, nullptr), E_FAIL);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
  // Stop and Start recover.
  EXPECT_EQ(Vexolar_Stop(cam), S_OK);
  cam->grabResult.store(1);
  int before = rec.Images();
  ASSERT_EQ(Vexolar_Start(cam, &OnData, &rec), S_OK);
  EXPECT_TRUE(rec.WaitFor([&] { return rec.images > before; }));
}

TEST_F(Streaming, SnapAtPreviewAndOtherSize) {
  EXPECT_EQ(cam->Snap(0), E_UNEXPECTED);  // not started
  ASSERT_EQ(Vexolar_Start(cam, &OnData, &rec), S_OK);
  EXPECT_EQ(cam->Snap(5), E_INVALIDARG);
  EXPECT_EQ(cam->Snap(0), S_OK);  // preview size: the next frame is the still
  ASSERT_TRUE(rec.WaitFor([&] { return rec.stills == 1; }));
  EXPECT_LT(rec.lastStillMarker, 0x5000u);
  EXPECT_EQ(cam->Snap(1), S_OK);  // other size: captured with the grab loop held
  ASSERT_TRUE(rec.WaitFor([&] { return rec.stills == 2; }));
  EXPECT_EQ(rec.lastStillMarker, 0x5001u);
  EXPECT_GE(cam->switchCalls.load(), 2);
  int before = rec.Images();
  EXPECT_TRUE(rec.WaitFor([&] { return rec.images > before; }));  // grabbing resumed
  cam->triggerMode.store(1);
  EXPECT_EQ(cam->Snap(0), E_UNEXPECTED);
  cam->triggerMode.store(0);
}

TEST_F(Streaming, PullStillAfterSnap) {
  ASSERT_EQ(Vexolar_StartPullModeWithCallback(cam, &OnEvent, &rec), S_OK);
  ASSERT_EQ(cam->Snap(0xFFFFFFFFu), S_OK);  // stillIndex 0 = preview size here
  ASSERT_TRUE(rec.WaitFor([&] { return rec.CountEvents(VEXOLAR_EVENT_STILLIMAGE) == 1; }));
  unsigned w = 0, h = 0;
  std::vector<uint8_t> grey(64 * 48);
  EXPECT_EQ(Vexolar_PullStillImage(cam, grey.data(), 8, &w, &h), S_OK);
  EXPECT_EQ(w, 64u);
  EXPECT_EQ(Vexolar_PullStillImage(cam, grey.data(), 8, &w, &h), E_FAIL);
}

// The 8-bit grey pull of a colour image adds the three luma-table entries,
// each truncated on its own: a grey of 100 gives 29 + 58 + 11 = 98 (the
// luma of the sum would be 100); a monochrome model takes the first byte.
TEST(StreamingGreyPull, ColourPixelsGiveTheSumOfTheTruncatedLumaTerms) {
  struct Case {
    const char* what;
    uint32_t flags;
    int format;
    uint8_t b, g, r;
    uint8_t grey;
  } cases[] = {
      {"grey 100 from RGB24", 0, VEXOLAR_FORMAT_RGB24, 100, 100, 100, 98},
      {"R200 G50 B10 from RGB24", 0, VEXOLAR_FORMAT_RGB24, 10, 50, 200, 89},
      {"R200 G50 B10 from RGB32", 0, VEXOLAR_FORMAT_RGB32, 10, 50, 200, 89},
      {"white from RGB24", 0, VEXOLAR_FORMAT_RGB24, 255, 255, 255, 254},
      {"monochrome takes the first byte", VEXOLAR_FLAG_MONO, VEXOLAR_FORMAT_RGB24, 10, 50, 200, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CameraModelRecord model = cxtest::MakeFakeModel(c.flags);
    auto* cam = new FakeCamera(&model);
    Recorder rec;
    rec.cam = cam;
    // Closed before the recorder goes, whatever fails on the way.
    struct Closer {
      FakeCamera* cam;
      ~Closer() { Vexolar_Close(cam); }
    } closer{cam};
    cam->outputFormat.store(c.format);
    cam->firstPixel.store(0x1000000u | c.b | (uint32_t(c.g) << 8) | (uint32_t(c.r) << 16));
    ASSERT_EQ(Vexolar_StartPullModeWithCallback(cam, &OnEvent, &rec), S_OK);
    ASSERT_TRUE(rec.WaitFor([&] { return rec.CountEvents(VEXOLAR_EVENT_IMAGE) >= 1; }));
    unsigned w = 0, h = 0;
    std::vector<uint8_t> grey(64 * 48, 0xEE);
    EXPECT_EQ(Vexolar_PullImage(cam, grey.data(), 8, &w, &h), S_OK);
    EXPECT_EQ(w, 64u);
    EXPECT_EQ(grey[0], c.grey);
  }
}

// An application that only wants stills never pulls the preview images: with
// all three pull buffers queued, a still at the preview size still arrives,
// and the queued images stay as they were.
TEST_F(Streaming, StillArrivesWhileEveryPullBufferIsQueued) {
  ASSERT_EQ(Vexolar_StartPullModeWithCallback(cam, &OnEvent, &rec), S_OK);
  ASSERT_TRUE(rec.WaitFor([&] { return rec.CountEvents(VEXOLAR_EVENT_IMAGE) >= 3; }));
  const uint32_t made = cam->framesMade.load();
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (cam->framesMade.load() <= made + 3) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    std::this_thread::sleep_for(5ms);
  }
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(cam->Snap(0), S_OK);
    ASSERT_TRUE(rec.WaitFor([&] { return rec.CountEvents(VEXOLAR_EVENT_STILLIMAGE) == round + 1; }))
        << "still " << round << " never queued";
  }
  unsigned w = 0, h = 0;
  std::vector<uint8_t> out(64 * 48 * 3);
  uint32_t stills[2] = {0, 0};
  for (uint32_t& number : stills) {
    ASSERT_EQ(Vexolar_PullStillImage(cam, out.data(), 24, &w, &h), S_OK);
    EXPECT_EQ(w, 64u);
    EXPECT_EQ(h, 48u);
    std::memcpy(&number, out.data(), 4);
  }
  EXPECT_GT(stills[0], made);  // frames that came after the pool ran dry
  EXPECT_GT(stills[1], stills[0]);
  EXPECT_EQ(Vexolar_PullStillImage(cam, out.data(), 24, &w, &h), E_FAIL);
  // The three images queued before the stills, oldest first, then the pool
  // is back in use.
  uint32_t previous = 0;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(Vexolar_PullImage(cam, out.data(), 24, &w, &h), S_OK) << i;
    uint32_t number = 0;
    std::memcpy(&number, out.data(), 4);
    EXPECT_GT(number, previous);
    EXPECT_LE(number, made);
    previous = number;
  }
  EXPECT_TRUE(rec.WaitFor([&] { return rec.CountEvents(VEXOLAR_EVENT_IMAGE) >= 4; }));
  EXPECT_EQ(Vexolar_Stop(cam), S_OK);
}

TEST_F(Streaming, FailedOpenUndoesTheStart) {
  cam->openDeviceResult.store(0);
  EXPECT_EQ(Vexolar_Start(cam, &OnData, &rec), E_FAIL);
  EXPECT_FALSE(cam->IsStarted());
  EXPECT_FALSE(cam->HasThreads());
}

TEST_F(Streaming, PullImageSyncWithoutDeliveryThread) {
  ASSERT_EQ(cam->Start(nullptr, nullptr, [](int, void**, void**, void**, void*) {}, nullptr, nullptr, nullptr,
                       nullptr, 0, nullptr, 0),
            S_OK);
  std::vector<uint8_t> buf(64 * 48 * 3);
  EXPECT_EQ(cam->PullImageSync(buf.data(), static_cast<int32_t>(buf.size() - 1), nullptr), E_FAIL);
  VexolarEvent ev(true, false);
  HRESULT hr = S_FALSE;
  for (int i = 0; i < 200 && hr != S_OK; ++i) hr = cam->PullImageSync(buf.data(), static_cast<int32_t>(buf.size()), &ev);
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(cam->SnapSync(buf.data(), 0, &ev), S_OK);
  uint32_t marker = 0;
  std::memcpy(&marker, buf.data(), 4);
  EXPECT_EQ(marker, 0x5000u);
  Vexolar_Stop(cam);
  EXPECT_EQ(cam->PullImageSync(buf.data(), static_cast<int32_t>(buf.size()), nullptr), S_FALSE);  // no hang
  EXPECT_EQ(cam->SnapSync(buf.data(), 0, nullptr), E_FAIL);
}

TEST_F(Streaming, RawOutputBuffersHoldWideSamples) {
  // Raw frames may arrive before the camera is stopped at the end.
  rec.imageBits = 0;
  EXPECT_EQ(cam->put_Option(VEXOLAR_OPTION_RAW, 1), S_OK);
  EXPECT_EQ(cam->OutputBufferSize(64, 48, VEXOLAR_FORMAT_GREY8), 64u * 48u * 2u);
  ASSERT_EQ(Vexolar_Start(cam, &OnData, &rec), S_OK);
  EXPECT_EQ(cam->put_Option(VEXOLAR_OPTION_RAW, 0), E_UNEXPECTED);
}

TEST(StreamingClose, CloseWhileStreamingJoinsAndDeletes) {
  CameraModelRecord model = cxtest::MakeFakeModel();
  std::atomic<bool> gone{false};
  auto* cam = new FakeCamera(&model);
  cam->destroyed = &gone;
  Recorder rec;
  ASSERT_EQ(Vexolar_Start(cam, &OnData, &rec), S_OK);
  ASSERT_TRUE(rec.WaitFor([&] { return rec.images >= 1; }));
  Vexolar_Close(cam);
  EXPECT_TRUE(gone.load());
}

}  // namespace

namespace {

// The window messages of one test: the poster is process-wide, so each test
// installs it and takes it down again.
struct PostedMessages {
  static std::mutex m;
  static std::vector<uintptr_t> codes;
  static int window;
  static bool Post(void* w, uint32_t msg, uintptr_t wp, intptr_t) {
    if (w != &window || msg != 0x8002) return false;
    std::lock_guard<std::mutex> lock(m);
    codes.push_back(wp);
    return true;
  }
  static int Count(uintptr_t code) {
    std::lock_guard<std::mutex> lock(m);
    int n = 0;
    for (uintptr_t c : codes) n += c == code;
    return n;
  }
  static std::vector<uintptr_t> All() {
    std::lock_guard<std::mutex> lock(m);
    return codes;
  }
  template <class Pred>
  static bool WaitFor(Pred pred, std::chrono::milliseconds limit = 5s) {
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
      if (pred()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return pred();
  }
};
std::mutex PostedMessages::m;
std::vector<uintptr_t> PostedMessages::codes;
int PostedMessages::window = 0;

class StreamingMessages : public Streaming {
 protected:
  void SetUp() override {
    Streaming::SetUp();
    {
      std::lock_guard<std::mutex> lock(PostedMessages::m);
      PostedMessages::codes.clear();
    }
    Vexolar_put_MessagePoster(&PostedMessages::Post);
  }
  void TearDown() override {
    Vexolar_Stop(cam);
    Vexolar_put_MessagePoster(nullptr);
    Streaming::TearDown();
  }
};

// What an event callback sees of the queues when the event arrives.
struct QueueAtEvent {
  FakeCamera* cam = nullptr;
  std::mutex m;
  int images = 0, imagesQueued = 0, stills = 0, stillsQueued = 0;
};

void CheckQueuedAtEvent(uint32_t code, void* ctx) {
  auto* q = static_cast<QueueAtEvent*>(ctx);
  unsigned w = 0, h = 0;
  std::lock_guard<std::mutex> lock(q->m);
  // Each image is pulled once seen, so the pool never runs dry and a still
  // at the preview size always finds a buffer.
  std::vector<uint8_t> out(64 * 48 * 3);
  if (code == VEXOLAR_EVENT_IMAGE) {
    ++q->images;
    q->imagesQueued += Vexolar_PullImage(q->cam, nullptr, 24, &w, &h) == S_OK;
    Vexolar_PullImage(q->cam, out.data(), 24, &w, &h);
  } else if (code == VEXOLAR_EVENT_STILLIMAGE) {
    ++q->stills;
    q->stillsQueued += Vexolar_PullStillImage(q->cam, nullptr, 24, &w, &h) == S_OK;
    Vexolar_PullStillImage(q->cam, out.data(), 24, &w, &h);
  }
}

}  // namespace

// Window-message mode is pull mode: an application that never pulls gets
// three image messages, then frames are dropped until it pulls one.
TEST_F(StreamingMessages, NeverPulledPostsThreeThenDropsUntilPulled) {
  ASSERT_EQ(Vexolar_StartPullModeWithWndMsg(cam, &PostedMessages::window, 0x8002), S_OK);
  ASSERT_TRUE(PostedMessages::WaitFor([] { return PostedMessages::Count(VEXOLAR_EVENT_IMAGE) >= 3; }));
  const uint32_t made = cam->framesMade.load();
  ASSERT_TRUE(PostedMessages::WaitFor([&] { return cam->framesMade.load() > made + 10; }));
  EXPECT_EQ(PostedMessages::Count(VEXOLAR_EVENT_IMAGE), 3);
  std::vector<uint8_t> out(64 * 48 * 3);
  unsigned w = 0, h = 0;
  ASSERT_EQ(Vexolar_PullImage(cam, out.data(), 24, &w, &h), S_OK);
  EXPECT_TRUE(PostedMessages::WaitFor([] { return PostedMessages::Count(VEXOLAR_EVENT_IMAGE) >= 4; }));
}

// A still at the preview size in window-message mode: message 5, with the
// still pulled from its own queue.
TEST_F(StreamingMessages, StillIsPostedAndPulledFromTheStillQueue) {
  ASSERT_EQ(Vexolar_StartPullModeWithWndMsg(cam, &PostedMessages::window, 0x8002), S_OK);
  ASSERT_TRUE(PostedMessages::WaitFor([] { return PostedMessages::Count(VEXOLAR_EVENT_IMAGE) >= 1; }));
  ASSERT_EQ(cam->Snap(0), S_OK);
  // The preview images are pulled meanwhile, as an application would.
  std::vector<uint8_t> out(64 * 48 * 3);
  unsigned w = 0, h = 0;
  ASSERT_TRUE(PostedMessages::WaitFor([&] {
    while (Vexolar_PullImage(cam, out.data(), 24, &w, &h) == S_OK) {
    }
    return PostedMessages::Count(VEXOLAR_EVENT_STILLIMAGE) == 1;
  }));
  EXPECT_EQ(Vexolar_PullStillImage(cam, out.data(), 24, &w, &h), S_OK);
  EXPECT_EQ(w, 64u);
  EXPECT_EQ(h, 48u);
  EXPECT_EQ(Vexolar_PullStillImage(cam, out.data(), 24, &w, &h), E_FAIL);
}

// A removed camera ends a window-message stream with one message 129, the
// last one posted.
TEST_F(StreamingMessages, RemovalPostsDisconnectedOnceAndLast) {
  ASSERT_EQ(Vexolar_StartPullModeWithWndMsg(cam, &PostedMessages::window, 0x8002), S_OK);
  ASSERT_TRUE(PostedMessages::WaitFor([] { return PostedMessages::Count(VEXOLAR_EVENT_IMAGE) >= 1; }));
  cam->grabResult.store(-3);
  ASSERT_TRUE(PostedMessages::WaitFor([] { return PostedMessages::Count(VEXOLAR_EVENT_DISCONNECTED) == 1; }));
  std::this_thread::sleep_for(200ms);
  const std::vector<uintptr_t> all = PostedMessages::All();
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.back(), static_cast<uintptr_t>(VEXOLAR_EVENT_DISCONNECTED));
  EXPECT_EQ(PostedMessages::Count(VEXOLAR_EVENT_DISCONNECTED), 1);
  EXPECT_EQ(PostedMessages::Count(VEXOLAR_EVENT_ERROR) + PostedMessages::Count(VEXOLAR_EVENT_NOFRAMETIMEOUT), 0);
}

// A Stop ends a window-message stream without an end message.
TEST_F(StreamingMessages, StopPostsNoEndMessage) {
  ASSERT_EQ(Vexolar_StartPullModeWithWndMsg(cam, &PostedMessages::window, 0x8002), S_OK);
  ASSERT_TRUE(PostedMessages::WaitFor([] { return PostedMessages::Count(VEXOLAR_EVENT_IMAGE) >= 1; }));
  EXPECT_EQ(Vexolar_Stop(cam), S_OK);
  EXPECT_EQ(PostedMessages::Count(VEXOLAR_EVENT_ERROR) + PostedMessages::Count(VEXOLAR_EVENT_DISCONNECTED) +
                PostedMessages::Count(VEXOLAR_EVENT_NOFRAMETIMEOUT),
            0);
}

// Events follow their images: when event 4 or 5 arrives the image or still
// is already queued, so a pull made from the event never comes up empty.
TEST_F(Streaming, EventsComeAfterTheirImagesAreQueued) {
  QueueAtEvent q;
  q.cam = cam;
  ASSERT_EQ(Vexolar_StartPullModeWithCallback(cam, &CheckQueuedAtEvent, &q), S_OK);
  auto seen = [&](int QueueAtEvent::*field, int n) {
    for (auto end = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < end;) {
      {
        std::lock_guard<std::mutex> lock(q.m);
        if (q.*field >= n) return true;
      }
      std::this_thread::sleep_for(5ms);
    }
    return false;
  };
  ASSERT_TRUE(seen(&QueueAtEvent::images, 2));
  ASSERT_EQ(cam->Snap(0), S_OK);
  ASSERT_TRUE(seen(&QueueAtEvent::stills, 1));
  Vexolar_Stop(cam);
  std::lock_guard<std::mutex> lock(q.m);
  EXPECT_EQ(q.imagesQueued, q.images);
  EXPECT_EQ(q.stillsQueued, q.stills);
  EXPECT_EQ(q.stills, 1);
}
