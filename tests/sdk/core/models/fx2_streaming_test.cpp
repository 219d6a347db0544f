// The FX2 models streaming from the simulated cameras through the exports:
// every model at every resolution in push mode, pull mode with a callback
// and pull mode with window messages; stills by Snap and SnapSync on the
// models with still sizes. Every wait is bounded.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "include/vexolar.h"
#include "tests/support/wait_scale.h"
#include "sdk/core/event.h"
#include "tests/sdk/core/models/fx2_sim.h"

using namespace std::chrono_literals;

namespace {

enum class Mode { Push, PullCallback, PullMessage };

struct Stream {
  std::mutex m;
  std::condition_variable cv;
  int images = 0;
  int stills = 0;
  int imageEvents = 0;
  int stillEvents = 0;
  int badHeaders = 0;
  int width = 0, height = 0;          // expected preview size
  int stillWidth = 0, stillHeight = 0;
  template <class P>
  bool WaitFor(P pred, std::chrono::milliseconds limit = cxtest::kFrameWait) {
    std::unique_lock<std::mutex> lock(m);
    return cv.wait_for(lock, limit, pred);
  }
  void Event(uint32_t code) {
    std::lock_guard<std::mutex> lock(m);
    if (code == VEXOLAR_EVENT_IMAGE) ++imageEvents;
    if (code == VEXOLAR_EVENT_STILLIMAGE) ++stillEvents;
    cv.notify_all();
  }
};

void OnData(const void* image, const BITMAPINFOHEADER* header, int isStill, void* ctx) {
  auto* s = static_cast<Stream*>(ctx);
  std::lock_guard<std::mutex> lock(s->m);
  if (!image || !header) return;
  if (isStill) {
    ++s->stills;
    if (header->biWidth != s->stillWidth || header->biHeight != s->stillHeight) ++s->badHeaders;
  } else {
    ++s->images;
    if (header->biWidth != s->width || header->biHeight != s->height || header->biBitCount != 24) ++s->badHeaders;
  }
  s->cv.notify_all();
}

void OnEvent(uint32_t code, void* ctx) { static_cast<Stream*>(ctx)->Event(code); }

// The window-message mode hands events to the poster; the window is the
// stream record itself.
constexpr uint32_t kMessage = 0x8123;
bool Poster(void* window, uint32_t message, uintptr_t wParam, intptr_t) {
  if (message == kMessage) static_cast<Stream*>(window)->Event(static_cast<uint32_t>(wParam));
  return true;
}

class Fx2Streaming : public cxtest::Fx2SimTest,
                     public ::testing::WithParamInterface<std::tuple<uint16_t, unsigned, Mode>> {};

HRESULT StartIn(HVexolar h, Mode mode, Stream* s) {
  switch (mode) {
    case Mode::Push: return Vexolar_StartPushMode(h, OnData, s);
    case Mode::PullCallback: return Vexolar_StartPullModeWithCallback(h, OnEvent, s);
    case Mode::PullMessage: return Vexolar_StartPullModeWithWndMsg(h, s, kMessage);
  }
  return E_FAIL;
}

// Pulls queued images until one arrives (bounded); their size must be the
// resolution's.
void PullOne(HVexolar h, bool still, int wantW, int wantH) {
  std::vector<uint8_t> buf(static_cast<size_t>(((wantW * 24 + 31) / 32) * 4) * wantH);
  unsigned w = 0, hgt = 0;
  HRESULT hr = E_FAIL;
  for (int i = 0; i < 500 && hr != S_OK; ++i) {
    hr = still ? Vexolar_PullStillImage(h, buf.data(), 24, &w, &hgt) : Vexolar_PullImage(h, buf.data(), 24, &w, &hgt);
    if (hr != S_OK) std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(hr, S_OK);
  EXPECT_EQ(static_cast<int>(w), wantW);
  EXPECT_EQ(static_cast<int>(hgt), wantH);
}

TEST_P(Fx2Streaming, OpensStartsAndStreamsAtTheResolution) {
  const auto [pid, index, mode] = GetParam();
  Vexolar_put_MessagePoster(Poster);
  const std::u16string id = cxtest::WideId(pid);
  HVexolar h = Vexolar_Open(id.c_str());
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(Vexolar_put_eSize(h, index), S_OK);
  Stream s;
  ASSERT_EQ(Vexolar_get_Resolution(h, index, &s.width, &s.height), S_OK);
  const bool stills = Vexolar_get_StillResolutionNumber(h) > 0;
  if (stills) {
    ASSERT_EQ(Vexolar_get_StillResolution(h, index, &s.stillWidth, &s.stillHeight), S_OK);
  }

  ASSERT_EQ(StartIn(h, mode, &s), S_OK);
  if (mode == Mode::Push) {
    EXPECT_TRUE(s.WaitFor([&] { return s.images >= 2; }));
  } else {
    EXPECT_TRUE(s.WaitFor([&] { return s.imageEvents >= 1; }));
    PullOne(h, false, s.width, s.height);
  }

  if (stills) {
    // A still at the same index through the stream.
    ASSERT_EQ(Vexolar_Snap(h, index), S_OK);
    if (mode == Mode::Push) {
      EXPECT_TRUE(s.WaitFor([&] { return s.stills >= 1; }));
    } else {
      EXPECT_TRUE(s.WaitFor([&] { return s.stillEvents >= 1; }));
      PullOne(h, true, s.stillWidth, s.stillHeight);
    }
    // And a synchronous one at the largest still size, after which the
    // preview keeps streaming.
    IVexolarStillImage* still = nullptr;
    ASSERT_EQ(h->QueryInterface(IID_IVexolarStillImage, reinterpret_cast<void**>(&still)), S_OK);
    ASSERT_EQ(still->put_eStillSize(0), S_OK);
    int sw = 0, sh = 0;
    ASSERT_EQ(Vexolar_get_StillResolution(h, 0, &sw, &sh), S_OK);
    std::vector<uint8_t> buf(static_cast<size_t>(((sw * 24 + 31) / 32) * 4) * sh + 64);
    VexolarEvent cancel(true, false);
    EXPECT_EQ(h->SnapSync(buf.data(), 0, &cancel), S_OK);
    if (mode == Mode::Push) {
      const int before = [&] { std::lock_guard<std::mutex> l(s.m); return s.images; }();
      EXPECT_TRUE(s.WaitFor([&] { return s.images >= before + 1; }));
    } else {
      PullOne(h, false, s.width, s.height);
    }
  }
  EXPECT_EQ(Vexolar_Stop(h), S_OK);
  EXPECT_EQ(s.badHeaders, 0);
  Vexolar_Close(h);
  Vexolar_put_MessagePoster(nullptr);
}

// A simulated camera in pull mode whose application pulls no preview image:
// the pool runs dry after three images, yet a still at the preview size is
// queued with event 5 and pulled at the preview's size.
class Fx2PullStill : public cxtest::Fx2SimTest {};

TEST_F(Fx2PullStill, StillAtThePreviewSizeNeedsNoFreePullBuffer) {
  for (Mode mode : {Mode::PullCallback, Mode::PullMessage}) {
    Vexolar_put_MessagePoster(Poster);
    const std::u16string id = cxtest::WideId(0x6510);
    HVexolar h = Vexolar_Open(id.c_str());
    ASSERT_NE(h, nullptr);
    const unsigned preview = 2;
    ASSERT_EQ(Vexolar_put_eSize(h, preview), S_OK);
    Stream s;
    ASSERT_EQ(Vexolar_get_Resolution(h, preview, &s.width, &s.height), S_OK);
    ASSERT_EQ(StartIn(h, mode, &s), S_OK);
    ASSERT_TRUE(s.WaitFor([&] { return s.imageEvents >= 3; }));
    // Frames keep arriving with no buffer left to process them into.
    std::this_thread::sleep_for(100ms);
    ASSERT_EQ(Vexolar_Snap(h, preview), S_OK);
    EXPECT_TRUE(s.WaitFor([&] { return s.stillEvents >= 1; }));
    PullOne(h, true, s.width, s.height);
    {
      std::lock_guard<std::mutex> lock(s.m);
      EXPECT_EQ(s.imageEvents, 3);
    }
    PullOne(h, false, s.width, s.height);
    EXPECT_EQ(Vexolar_Stop(h), S_OK);
    Vexolar_Close(h);
    Vexolar_put_MessagePoster(nullptr);
  }
}

std::string Name(const ::testing::TestParamInfo<Fx2Streaming::ParamType>& info) {
  static const char* modes[] = {"Push", "PullCallback", "PullMessage"};
  char text[48];
  std::snprintf(text, sizeof text, "pid%04x_res%u_%s", std::get<0>(info.param), std::get<1>(info.param),
                modes[static_cast<int>(std::get<2>(info.param))]);
  return text;
}

INSTANTIATE_TEST_SUITE_P(AllModels, Fx2Streaming,
                         ::testing::Combine(::testing::Values(uint16_t{0x6130}, uint16_t{0x6310}, uint16_t{0x6510}),
                                            ::testing::Values(0u, 1u, 2u),
                                            ::testing::Values(Mode::Push, Mode::PullCallback, Mode::PullMessage)),
                         Name);

}  // namespace
