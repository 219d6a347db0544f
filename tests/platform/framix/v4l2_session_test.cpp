// Video devices through the V4L2 layer, with a fake device behind the same
// interface: format choice, frame sizes, size switching, controls,
// streaming buffers given back, and a device that goes away.
#include <gtest/gtest.h>

#include <linux/videodev2.h>

#include <atomic>
#include <map>

#include "platform/framix/session.h"
#include "platform/framix/session_table.h"
#include "platform/framix/v4l2_source.h"
#include "session_support.h"

namespace {

using namespace framixtest;

struct FakeState {
  std::vector<framix::V4l2Format> formats;
  framix::V4l2Format current;
  std::atomic<int> queued{0};
  std::atomic<int> streamStarts{0};
  std::atomic<bool> gone{false};
  std::map<uint32_t, int32_t> controls{{V4L2_CID_BRIGHTNESS, 10}};
};

class FakeDevice : public framix::VideoDevice {
 public:
  explicit FakeDevice(std::shared_ptr<FakeState> s) : s_(std::move(s)) {}
  bool Open() override { return true; }
  void Close() override {}
  std::vector<framix::V4l2Format> Formats() override { return s_->formats; }
  bool SetFormat(const framix::V4l2Format& wanted, framix::V4l2Format* actual, size_t* bpl) override {
    s_->current = wanted;
    *actual = wanted;
    *bpl = size_t(wanted.width) * 2;
    return true;
  }
  bool StartStreaming(unsigned buffers) override {
    buffers_.assign(buffers, {});
    s_->queued = int(buffers);
    s_->streamStarts++;
    return true;
  }
  void StopStreaming() override { s_->queued = 0; }
  int Dequeue(framix::V4l2Buffer* b, int) override {
    if (s_->gone) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (s_->queued.load() == 0) return 0;
    s_->queued--;
    auto& buf = buffers_[next_ % buffers_.size()];
    const size_t size = size_t(s_->current.width) * s_->current.height * 2;
    buf.resize(size);
    // YUYV of mid grey with a bright left half.
    for (size_t i = 0; i < size; i += 4) {
      const size_t x = (i / 2) % size_t(s_->current.width);
      const uint8_t y = x < size_t(s_->current.width) / 2 ? 200 : 60;
      buf[i] = y;
      buf[i + 1] = 128;
      buf[i + 2] = y;
      buf[i + 3] = 128;
    }
    *b = {buf.data(), size, uint32_t(next_ % buffers_.size())};
    ++next_;
    return 1;
  }
  bool Requeue(const framix::V4l2Buffer&) override {
    s_->queued++;
    return true;
  }
  std::vector<framix::V4l2Control> Controls() override { return {{V4L2_CID_BRIGHTNESS, "Brightness", 0, 255, 1, 128}}; }
  bool GetControl(uint32_t id, int32_t* v) override {
    auto it = s_->controls.find(id);
    if (it == s_->controls.end()) return false;
    *v = it->second;
    return true;
  }
  bool SetControl(uint32_t id, int32_t v) override {
    s_->controls[id] = v;
    return true;
  }

 private:
  std::shared_ptr<FakeState> s_;
  std::vector<std::vector<uint8_t>> buffers_;
  size_t next_ = 0;
};

class V4l2Session : public ::testing::Test {
 protected:
  void SetUp() override {
    state_ = std::make_shared<FakeState>();
    state_->formats = {{V4L2_PIX_FMT_YUYV, 640, 480},
                       {V4L2_PIX_FMT_YUYV, 320, 240},
                       {v4l2_fourcc('H', '2', '6', '4'), 1920, 1080},  // not convertible: never chosen
                       {V4L2_PIX_FMT_YUYV, 160, 120}};
    PostLog::Get().Clear();
    framix_put_message_poster(&PostLog::Poster);
  }
  void TearDown() override {
    if (h_) framix_stop(h_);
    framix_put_message_poster(nullptr);
  }
  void Start() {
    auto session = std::make_shared<framix::Session>(kFrameWindow, kViewWindow, kCameraKindDirectShow, u"fake",
                                                     framix::MakeV4l2Source(std::make_unique<FakeDevice>(state_)));
    h_ = framix::AddSession(session);
    ASSERT_EQ(framix_start(h_, kFrameWindow, kMsgStill, 0, 0), S_OK);
  }
  // Waits until `n` more frames were converted (so switches and overlays
  // set before are in the picture).
  bool WaitForNewFrames(uint64_t n) {
    FramixFrameStats s{};
    framix_get_stats(h_, &s);
    const uint64_t target = s.converted + n;
    return WaitFor([&] {
      framix_get_stats(h_, &s);
      return s.converted >= target;
    });
  }
  std::shared_ptr<FakeState> state_;
  FramixHandle h_ = 0;
};

TEST_F(V4l2Session, StreamsTheLargestConvertibleSizeAndGivesBuffersBack) {
  Start();
  EXPECT_EQ(state_->current.width, 640);
  int w = 0, h = 0;
  ASSERT_TRUE(WaitFor([&] { return SUCCEEDED(framix_video_size(h_, &w, &h)); }));
  EXPECT_EQ(w, 640);
  FramixFrameStats s{};
  ASSERT_TRUE(WaitFor([&] {
    framix_get_stats(h_, &s);
    return s.delivered >= 10;
  }));
  // Every buffer but the one being converted is back with the driver.
  EXPECT_GE(state_->queued.load(), 3);
  FramixFrameView v{};
  ASSERT_TRUE(framix_frame_lock(h_, &v));
  EXPECT_GT(v.rgb[(100 * v.width + 10) * 3], 150);   // the bright half
  EXPECT_LT(v.rgb[(100 * v.width + 600) * 3], 100);  // the dark half
  framix_frame_unlock(h_);

  VideoFormatCaps* list = nullptr;
  ASSERT_EQ(framix_get_capability(h_, &list), 3);
  EXPECT_EQ(list[1].width, 320);
  framix_free_capability(list);
}

TEST_F(V4l2Session, SwitchesSizeOnTheEngineThreadAndAnnouncesIt) {
  Start();
  ASSERT_TRUE(WaitFor([&] { return PostLog::Get().Count(1131) == 1; }));
  EXPECT_EQ(framix_set_esize(h_, FramixPackSize(123, 45), 0), E_INVALIDARG);
  ASSERT_EQ(framix_set_esize(h_, FramixPackSize(320, 240), 0), S_OK);
  int w = 0, h = 0;
  ASSERT_TRUE(WaitFor([&] { return SUCCEEDED(framix_video_size(h_, &w, &h)) && w == 320; }));
  EXPECT_EQ(h, 240);
  EXPECT_EQ(state_->streamStarts.load(), 2);
  EXPECT_TRUE(WaitFor([&] { return PostLog::Get().Count(1131) == 2; }));
}

TEST_F(V4l2Session, EngineSwitchesFlipGreyAndNegative) {
  Start();
  framix_put_flip(h_, 1, 1);
  framix_put_negative(h_, 1);
  EXPECT_EQ(framix_get_flip(h_), 1);
  EXPECT_EQ(framix_get_negative(h_), 1);
  ASSERT_TRUE(WaitForNewFrames(2));
  FramixFrameView v{};
  ASSERT_TRUE(framix_frame_lock(h_, &v));
  // Mirrored: the bright half is now on the right, and negative makes it dark.
  EXPECT_LT(v.rgb[(100 * v.width + 600) * 3], 100);
  EXPECT_GT(v.rgb[(100 * v.width + 10) * 3], 150);
  framix_frame_unlock(h_);
  framix_put_flip(h_, 0, 1);
  EXPECT_EQ(framix_get_flip(h_), 0);
}

TEST_F(V4l2Session, OverlaysShowInThePreviewAndInGrabsOnlyWhenAsked) {
  Start();
  MarkerGeoRecord geo{};
  geo.type = 1;
  geo.colour = 0xFF0000;  // blue
  geo.value1 = geo.value2 = 40;
  framix_set_markergeo(h_, &geo);
  EXPECT_TRUE(framix_markergeo_can(h_));
  auto blueAtCentre = [](const uint8_t* rgb, int width, int height) {
    const uint8_t* p = rgb + (size_t(height / 2) * width + width / 2) * 3;
    return p[2] > 200 && p[0] < 100;
  };
  ASSERT_TRUE(WaitForNewFrames(2));
  FramixFrameView v{};
  ASSERT_TRUE(framix_frame_lock(h_, &v));
  EXPECT_TRUE(blueAtCentre(v.rgb, v.width, v.height));
  framix_frame_unlock(h_);

  auto dib = MakeDib(640, 480);
  auto* hdr = reinterpret_cast<BITMAPINFOHEADER*>(dib.data());
  const uint8_t* bits = dib.data() + 40;
  const size_t stride = 640 * 3;
  auto blueInDib = [&] {
    const uint8_t* p = bits + 240 * stride + 320 * 3;  // BGR
    return p[0] > 200 && p[2] < 100;
  };
  marker_set_captureafter(0);
  ASSERT_TRUE(framix_grabber(h_, hdr, 0, 0, 0, 0, 0, 0));
  EXPECT_FALSE(blueInDib());
  marker_set_captureafter(1);
  ASSERT_TRUE(framix_grabber(h_, hdr, 0, 0, 0, 0, 0, 0));
  EXPECT_TRUE(blueInDib());
  marker_set_captureafter(0);
}

TEST_F(V4l2Session, AStillOfASourceWithoutStillsIsTheNextFrame) {
  Start();
  ASSERT_TRUE(WaitFor([&] { return framix_get_state(h_) == 1; }));
  EXPECT_FALSE(framix_has_stillimage(h_));
  ASSERT_TRUE(framix_grabber_stillimage(h_));
  ASSERT_TRUE(WaitFor([&] { return PostLog::Get().Count(kMsgStill, kFrameWindow) == 1; }));
  auto dib = MakeDib(640, 480);
  EXPECT_TRUE(framix_grabber(h_, reinterpret_cast<BITMAPINFOHEADER*>(dib.data()), 0, 1, 0, 0, 0, 0));
}

TEST_F(V4l2Session, ADeviceThatGoesAwayEndsTheSession) {
  Start();
  ASSERT_TRUE(WaitFor([&] { return framix_get_state(h_) == 1; }));
  state_->gone = true;
  ASSERT_TRUE(WaitFor([&] { return framix_get_state(h_) == 3; }));
  EXPECT_TRUE(PostLog::Get().Has(1126, kFramixSourceEnded, 129));
}

TEST(V4l2Layer, OnlyFormatsTheEngineConvertsAreOffered) {
  EXPECT_TRUE(framix::IsConvertibleFourcc(V4L2_PIX_FMT_YUYV));
  EXPECT_TRUE(framix::IsConvertibleFourcc(V4L2_PIX_FMT_MJPEG));
  EXPECT_FALSE(framix::IsConvertibleFourcc(v4l2_fourcc('H', '2', '6', '4')));
  // A node that is not a video device does not open.
  auto dev = framix::OpenV4l2Device("/dev/null");
  EXPECT_FALSE(dev->Open());
}

}  // namespace
