// Video devices through the V4L2 layer, with a fake device behind the same
// interface: format choice, frame sizes, size switching, controls,
// streaming buffers given back, and a device that goes away.
#include <gtest/gtest.h>

#include <linux/videodev2.h>
#include <poll.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include <atomic>
#include <fstream>
#include <iterator>
#include <map>

#include "platform/framix/dark_field.h"
#include "platform/framix/session.h"
#include "platform/framix/session_table.h"
#include "platform/framix/v4l2_source.h"
#include "session_support.h"

namespace {

using namespace framixtest;

// Drives the framix calls against a session whose video device is a fake, and the V4L2 device
// layer against scripted driver answers. A test fills FakeState, Start builds a session around a
// FakeDevice sharing that state, and the engine then pulls frames through Dequeue while the test
// changes level or gone. Results come back through the framix_ calls and through messages
// collected in PostLog, mostly by waiting on a condition, because the engine works beside the
// test. The formats must be in place before Start. The atomic members are the ones touched from
// both sides while frames flow.
struct FakeState {
  std::vector<framix::V4l2Format> formats;
  framix::V4l2Format current;
  std::atomic<int> queued{0};
  std::atomic<int> streamStarts{0};
  std::atomic<bool> gone{false};
  std::atomic<int> level{-1};  // 0..255: a flat grey of that luma instead of the two halves
  std::map<uint32_t, int32_t> controls{{V4L2_CID_BRIGHTNESS, 10}};
};

// The session takes ownership of the device, so the test keeps hold of it through the shared state
// alone. Buffers in the driver's hands are modelled as a bare count: Dequeue lowers it, Requeue
// raises it, and at 0 no frame comes.
class FakeDevice : public framix::VideoDevice {
 public:
  explicit FakeDevice(std::shared_ptr<FakeState> s) : s_(std::move(s)) {}
  bool Open() override { return true; }
  void Close() override {}
  std::vector<framix::V4l2Format> Formats() override { return s_->formats; }
  // Takes any format as it is, with no negotiation. The line length assumes two bytes a pixel, so
  // 640 pixels give 1280 bytes.
  bool SetFormat(const framix::V4l2Format& wanted, framix::V4l2Format* actual, size_t* bpl) override {
    s_->current = wanted;
    *actual = wanted;
    *bpl = size_t(wanted.width) * 2;
    return true;
  }
  bool StartStreaming(unsigned buffers) override {
    // The buffers start empty and get their size at the first fill, so a restart with another
    // frame size needs nothing more.
    buffers_.assign(buffers, {});
    s_->queued = int(buffers);
    // Counted and not just flagged, so that a size switch shows up as a second start.
    s_->streamStarts++;
    return true;
  }
  void StopStreaming() override { s_->queued = 0; }
  // Gives 1 with a filled buffer, 0 when there is none to fill and -1 once the device is gone. The
  // timeout is ignored; the 5 ms sleep keeps the rate below 200 frames a second.
  int Dequeue(framix::V4l2Buffer* b, int) override {
    if (s_->gone) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (s_->queued.load() == 0) return 0;
    s_->queued--;
    // Goes round the buffers by a running number, whichever one was given back last: with 4
    // buffers, frame 5 fills buffer 0 again. The number is not reset on a restart, and the
    // remainder keeps it in range.
    auto& buf = buffers_[next_ % buffers_.size()];
    const size_t size = size_t(s_->current.width) * s_->current.height * 2;
    buf.resize(size);
    // YUYV of mid grey with a bright left half.
    for (size_t i = 0; i < size; i += 4) {
      // Two bytes a pixel make i / 2 the pixel number, and the remainder its column: at width 640,
      // byte 1280 is pixel 640, which is column 0 of the second row.
      const size_t x = (i / 2) % size_t(s_->current.width);
      // Read again for each pair of pixels, so a change of level in the middle of a fill leaves a
      // mixed frame. A test must let new frames pass before it measures.
      const int flat = s_->level.load();
      const uint8_t y = flat >= 0 ? uint8_t(flat) : x < size_t(s_->current.width) / 2 ? 200 : 60;
      buf[i] = y;
      // 128 is the neutral point of both colour components, so the picture is grey and the tests
      // can judge it by one channel.
      buf[i + 1] = 128;
      buf[i + 2] = y;
      buf[i + 3] = 128;
    }
    *b = {buf.data(), size, uint32_t(next_ % buffers_.size())};
    ++next_;
    return 1;
  }
  // Does not look at which buffer comes back; giving one back twice would simply count twice.
  bool Requeue(const framix::V4l2Buffer&) override {
    s_->queued++;
    return true;
  }
  std::vector<framix::V4l2Control> Controls() override {
    framix::V4l2Control brightness;
    brightness.id = V4L2_CID_BRIGHTNESS;
    brightness.name = "Brightness";
    brightness.maximum = 255;
    brightness.defaultValue = 128;
    return {brightness};
  }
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
    // Three of the four can be converted, and the largest of all is the one that cannot, so
    // picking by size alone would fail the tests.
    state_->formats = {{V4L2_PIX_FMT_YUYV, 640, 480},
                       {V4L2_PIX_FMT_YUYV, 320, 240},
                       {v4l2_fourcc('H', '2', '6', '4'), 1920, 1080},  // not convertible: never chosen
                       {V4L2_PIX_FMT_YUYV, 160, 120}};
    PostLog::Get().Clear();
    framix_put_message_poster(&PostLog::Poster);
  }
  // The session stops while the poster is still installed, so messages sent during the stop have
  // somewhere to go. The handle is 0 when Start was never reached.
  void TearDown() override {
    if (h_) framix_stop(h_);
    framix_put_message_poster(nullptr);
  }
  void Start() {
    auto session = std::make_shared<framix::Session>(kFrameWindow, kViewWindow, kCameraKindDirectShow, u"fake",
                                                     framix::MakeV4l2Source(std::make_unique<FakeDevice>(state_)));
    h_ = framix::AddSession(session);
    // A failed ASSERT leaves only this helper; the calling test would carry on with a handle that
    // did not start.
    ASSERT_EQ(framix_start(h_, kFrameWindow, kMsgStill, 0, 0), S_OK);
  }
  // Waits until `n` more frames were converted (so switches and overlays
  // set before are in the picture).
  bool WaitForNewFrames(uint64_t n) {
    FramixFrameStats s{};
    framix_get_stats(h_, &s);
    // Counted from the moment of the call. The first frame after it may have been filled before a
    // change, so tests that changed something wait for two.
    const uint64_t target = s.converted + n;
    return WaitFor([&] {
      framix_get_stats(h_, &s);
      return s.converted >= target;
    });
  }
  // Red of pixel (x, y) of the latest frame.
  int RedAt(int x, int y) {
    FramixFrameView v{};
    // -1 lies outside 0..255, so a missing frame cannot pass for a black pixel.
    if (!framix_frame_lock(h_, &v)) return -1;
    // Three bytes a pixel, red first, rows without padding: (10, 100) at width 640 is byte (100 *
    // 640 + 10) * 3 = 192030.
    const int red = v.rgb[(size_t(y) * size_t(v.width) + size_t(x)) * 3];
    framix_frame_unlock(h_);
    return red;
  }
  // The dark-field progress posted to the frame window, in order.
  static std::vector<std::pair<uintptr_t, intptr_t>> DarkProgress() {
    std::vector<std::pair<uintptr_t, intptr_t>> out;
    for (const auto& p : PostLog::Get().All()) {
      // wParam carries the frames done and lParam the total asked for.
      if (p.message == 1127 && p.window == kFrameWindow) out.emplace_back(p.wParam, p.lParam);
    }
    return out;
  }
  // A total of 0 marks the end of a capture. The whole log is searched, so it has to be cleared
  // before a capture, or the end of an earlier one satisfies the wait at once.
  static bool DarkCaptureEnded() {
    for (const auto& [done, total] : DarkProgress()) {
      if (total == 0) return true;
    }
    return false;
  }
  std::shared_ptr<FakeState> state_;
  FramixHandle h_ = 0;
};

TEST_F(V4l2Session, StreamsTheLargestConvertibleSizeAndGivesBuffersBack) {
  Start();
  // Read without waiting: the format has been set by the time framix_start returns, while the
  // video size below may come later.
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
  // Columns 10 and 600 lie on either side of the middle at 320, with luma 200 and 60. The limits
  // are loose because the conversion to RGB shifts the values.
  EXPECT_GT(v.rgb[(100 * v.width + 10) * 3], 150);   // the bright half
  EXPECT_LT(v.rgb[(100 * v.width + 600) * 3], 100);  // the dark half
  framix_frame_unlock(h_);

  VideoFormatCaps* list = nullptr;
  // H.264 is left out of the list, which makes three entries, and the list must be handed back
  // with framix_free_capability.
  ASSERT_EQ(framix_get_capability(h_, &list), 3);
  EXPECT_EQ(list[1].width, 320);
  framix_free_capability(list);
}

TEST_F(V4l2Session, SwitchesSizeOnTheEngineThreadAndAnnouncesIt) {
  Start();
  // The first announcement has to be in before the switch, so that the count of 2 further down can
  // be put down to the new size.
  ASSERT_TRUE(WaitFor([&] { return PostLog::Get().Count(1131) == 1; }));
  // A size the device does not list is refused in the call itself, before anything is switched.
  EXPECT_EQ(framix_set_esize(h_, FramixPackSize(123, 45), 0), E_INVALIDARG);
  ASSERT_EQ(framix_set_esize(h_, FramixPackSize(320, 240), 0), S_OK);
  int w = 0, h = 0;
  ASSERT_TRUE(WaitFor([&] { return SUCCEEDED(framix_video_size(h_, &w, &h)) && w == 320; }));
  EXPECT_EQ(h, 240);
  // One start from Start and one from the switch; the refused size did not restart the stream.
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
  // Column 10 now shows what stood near column 629, where luma is 60, and the negative turns that
  // bright.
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
    // Row 240, column 320 is byte 461760. The fake has luma 60 there, a dark grey, so strong blue
    // can come only from the marker.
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
  // 1920 is a multiple of 4, so the bitmap rows need no padding; another width might.
  const size_t stride = 640 * 3;
  auto blueInDib = [&] {
    // Row 240 of 480 is in the middle whether rows are counted from the top or the bottom, so the
    // row order of the bitmap does not matter here.
    const uint8_t* p = bits + 240 * stride + 320 * 3;  // BGR
    return p[0] > 200 && p[2] < 100;
  };
  marker_set_captureafter(0);
  ASSERT_TRUE(framix_grabber(h_, hdr, 0, 0, 0, 0, 0, 0));
  EXPECT_FALSE(blueInDib());
  marker_set_captureafter(1);
  ASSERT_TRUE(framix_grabber(h_, hdr, 0, 0, 0, 0, 0, 0));
  EXPECT_TRUE(blueInDib());
  // The setting takes no session handle, so it would carry over to the tests that follow.
  marker_set_captureafter(0);
}

TEST_F(V4l2Session, AStillOfASourceWithoutStillsIsTheNextFrame) {
  Start();
  ASSERT_TRUE(WaitFor([&] { return framix_get_state(h_) == 1; }));
  EXPECT_FALSE(framix_has_stillimage(h_));
  ASSERT_TRUE(framix_grabber_stillimage(h_));
  // kMsgStill is the number handed to framix_start; the still is fetched after that message has
  // reached the frame window.
  ASSERT_TRUE(WaitFor([&] { return PostLog::Get().Count(kMsgStill, kFrameWindow) == 1; }));
  auto dib = MakeDib(640, 480);
  EXPECT_TRUE(framix_grabber(h_, reinterpret_cast<BITMAPINFOHEADER*>(dib.data()), 0, 1, 0, 0, 0, 0));
}

TEST_F(V4l2Session, ADeviceThatGoesAwayEndsTheSession) {
  Start();
  ASSERT_TRUE(WaitFor([&] { return framix_get_state(h_) == 1; }));
  state_->gone = true;
  ASSERT_TRUE(WaitFor([&] { return framix_get_state(h_) == 3; }));
  // Checked without waiting, so the message must be posted before state 3 can be seen.
  EXPECT_TRUE(PostLog::Get().Has(1126, kFramixSourceEnded, 129));
}

TEST_F(V4l2Session, DarkFieldIsAveragedFromFramesAndSubtractedClampedAtZero) {
  state_->level = 100;
  Start();
  ASSERT_TRUE(WaitForNewFrames(2));
  // Measured and not written as a constant, because the RGB value of luma 100 depends on the
  // conversion.
  const int dark = RedAt(10, 100);
  ASSERT_GT(dark, 50);
  EXPECT_FALSE(framix_has_dfc(h_));
  PostLog::Get().Clear();
  ASSERT_EQ(framix_dfc_capture(h_, 3), 1);
  ASSERT_TRUE(WaitFor(DarkCaptureEnded));
  using Step = std::pair<uintptr_t, intptr_t>;
  // One step for each frame, then the closing entry with total 0, which still carries the 3 frames
  // done.
  EXPECT_EQ(DarkProgress(), (std::vector<Step>{{1, 3}, {2, 3}, {3, 3}, {3, 0}}));
  EXPECT_TRUE(framix_has_dfc(h_));
  EXPECT_FALSE(framix_is_dfc(h_));  // taken, not yet switched on

  state_->level = -1;  // 200 on the left, 60 on the right
  ASSERT_TRUE(WaitForNewFrames(2));
  const int bright = RedAt(10, 100);
  ASSERT_GT(bright, dark);
  // Above 0 before the correction, so the 0 expected later must come from the subtraction.
  ASSERT_GT(RedAt(600, 100), 0);
  framix_dfc_enable(h_, 1);
  EXPECT_TRUE(framix_is_dfc(h_));
  ASSERT_TRUE(WaitForNewFrames(2));
  // Holds exactly because the captured frames were all alike: their average is the frame itself.
  EXPECT_EQ(RedAt(10, 100), bright - dark);
  // Darker than the dark field: 0, not wrapped round to a bright value.
  EXPECT_EQ(RedAt(600, 100), 0);
  // Grabs and stills see the corrected picture too.
  auto dib = MakeDib(640, 480);
  ASSERT_TRUE(framix_grabber(h_, reinterpret_cast<BITMAPINFOHEADER*>(dib.data()), 0, 0, 0, 0, 0, 0));
  // Past the 40-byte header, red is the third byte of a BGR pixel. The columns look alike in every
  // row, so the row order does not matter.
  EXPECT_EQ(dib[40 + 100 * 640 * 3 + 600 * 3 + 2], 0);

  framix_dfc_enable(h_, 0);
  ASSERT_TRUE(WaitForNewFrames(2));
  EXPECT_EQ(RedAt(10, 100), bright);
}

TEST_F(V4l2Session, DarkFieldCaptureStopsOnAskingAgainAndEndsWithoutADarkFieldWhenFramesChange) {
  Start();
  ASSERT_TRUE(WaitForNewFrames(1));
  // The frame count may run from 1 to 99; 0 and 100 are turned down.
  EXPECT_EQ(framix_dfc_capture(h_, 0), 0);
  EXPECT_EQ(framix_dfc_capture(h_, 100), 0);
  ASSERT_EQ(framix_dfc_capture(h_, 99), 1);
  EXPECT_EQ(framix_dfc_capture(h_, 99), 0);  // the second press stops it
  ASSERT_TRUE(WaitForNewFrames(2));
  EXPECT_FALSE(framix_has_dfc(h_));

  // The frame size changes under a capture: it ends, and the panel hears so.
  PostLog::Get().Clear();
  ASSERT_EQ(framix_dfc_capture(h_, 99), 1);
  // The first progress message proves the capture is running. At 5 ms or more a frame, 99 frames
  // take about half a second, which leaves time to interrupt it.
  ASSERT_TRUE(WaitFor([] { return !DarkProgress().empty(); }));
  ASSERT_EQ(framix_set_esize(h_, FramixPackSize(320, 240), 0), S_OK);
  ASSERT_TRUE(WaitFor(DarkCaptureEnded));
  EXPECT_FALSE(framix_has_dfc(h_));

  // Reset ends a running capture the same way.
  PostLog::Get().Clear();
  ASSERT_EQ(framix_dfc_capture(h_, 99), 1);
  framix_dfc_reset(h_, 320, 240);
  // Not waited for: the end must be posted before framix_dfc_reset returns.
  EXPECT_TRUE(DarkCaptureEnded());
  EXPECT_EQ(framix_dfc_capture(h_, 1), 1);  // nothing left running

  // And so does the device going away.
  ASSERT_TRUE(WaitFor([&] { return framix_has_dfc(h_) != 0; }));
  PostLog::Get().Clear();
  ASSERT_EQ(framix_dfc_capture(h_, 99), 1);
  state_->gone = true;
  ASSERT_TRUE(WaitFor(DarkCaptureEnded));
  EXPECT_EQ(framix_dfc_capture(h_, 5), 0);  // an ended source delivers nothing
}

TEST_F(V4l2Session, DarkFieldFileRoundTripsAndDamagedOrMismatchedFilesAreRefused) {
  state_->level = 90;
  Start();
  ASSERT_TRUE(WaitForNewFrames(1));
  const auto dir = MakeTempDir("framix-dark");
  ASSERT_FALSE(dir.empty());
  const auto good = dir / "dark.bmp";
  EXPECT_LT(framix_dfc_export(h_, good.u16string().c_str()), 0);  // nothing to export yet
  // A refused export must not leave an empty file behind.
  EXPECT_FALSE(std::filesystem::exists(good));
  ASSERT_EQ(framix_dfc_capture(h_, 2), 1);
  ASSERT_TRUE(WaitFor([&] { return framix_has_dfc(h_) != 0; }));
  ASSERT_EQ(framix_dfc_export(h_, good.u16string().c_str()), S_OK);
  EXPECT_LT(framix_dfc_export(h_, (dir / "no" / "such.bmp").u16string().c_str()), 0);
  std::vector<uint8_t> bytes;
  {
    std::ifstream in(good, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  ASSERT_EQ(bytes.size(), framix::kDarkFileHeader + 640u * 480u * 3u);
  framix_dfc_enable(h_, 1);
  // Reset is called with the correction switched on, to show that it drops the dark field and the
  // switch together.
  framix_dfc_reset(h_, 640, 480);
  EXPECT_FALSE(framix_has_dfc(h_));
  EXPECT_FALSE(framix_is_dfc(h_));

  // A well-formed file in itself, so its refusal can rest only on the frame size.
  framix::DarkFrame other;
  other.width = 320;
  other.height = 240;
  other.frames = 1;
  other.rgb.assign(320u * 240u * 3u, 7);
  struct Case {
    const char* name;
    std::vector<uint8_t> content;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}});
  cases.push_back({"cut short", std::vector<uint8_t>(bytes.begin(), bytes.end() - 1)});
  cases.push_back({"one byte longer", bytes});
  cases.back().content.push_back(0);
  cases.push_back({"no bitmap", bytes});
  // The file begins with the letters BM; this spoils the second one.
  cases.back().content[1] = 'A';
  cases.push_back({"width in the header changed", bytes});
  cases.back().content[19] = 0x01;  // 640 -> 384: the rows no longer fit the file
  cases.push_back({"32 bits a pixel", bytes});
  cases.back().content[28] = 32;
  cases.push_back({"compressed", bytes});
  cases.back().content[30] = 1;
  cases.push_back({"pixels start past the end", bytes});
  // The start of the pixels is a little-endian number at bytes 10 to 13. 0xFF in byte 12 makes it
  // at least 16711680, far beyond the 921600 bytes of pixels.
  cases.back().content[12] = 0xFF;
  cases.push_back({"another frame size", framix::EncodeDarkFile(other)});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir / "bad.bmp";
    {
      // The inner block closes the stream, so the bytes are on disk before the import reads them.
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(c.content.data()), std::streamsize(c.content.size()));
    }
    EXPECT_LT(framix_dfc_import(h_, path.u16string().c_str()), 0);
    EXPECT_FALSE(framix_has_dfc(h_));
  }
  EXPECT_LT(framix_dfc_import(h_, (dir / "missing.bmp").u16string().c_str()), 0);
  EXPECT_LT(framix_dfc_import(h_, nullptr), 0);

  ASSERT_EQ(framix_dfc_import(h_, good.u16string().c_str()), S_OK);
  EXPECT_TRUE(framix_has_dfc(h_));
  // An import, like a capture, leaves the correction switched off.
  EXPECT_FALSE(framix_is_dfc(h_));
  framix_dfc_enable(h_, 1);
  ASSERT_TRUE(WaitForNewFrames(2));
  EXPECT_EQ(RedAt(10, 100), 0);  // the imported dark field is the picture itself
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

TEST(V4l2Layer, OnlyFormatsTheEngineConvertsAreOffered) {
  EXPECT_TRUE(framix::IsConvertibleFourcc(V4L2_PIX_FMT_YUYV));
  EXPECT_TRUE(framix::IsConvertibleFourcc(V4L2_PIX_FMT_MJPEG));
  EXPECT_FALSE(framix::IsConvertibleFourcc(v4l2_fourcc('H', '2', '6', '4')));
  // A node that is not a video device does not open.
  auto dev = framix::OpenV4l2Device("/dev/null");
  // /dev/null is a character device as well, so a look at the file type alone would let it
  // through.
  EXPECT_FALSE(dev->Open());
}

// A driver scripted in the test, beneath the device layer: one menu control
// whose range runs to INT32_MAX with a single item, and buffers that come
// back with an index or a fill the device never gave.
class ScriptedIo final : public framix::V4l2Io {
 public:
  int Open(const char*) override { return 5; }
  void Close(int) override {}
  bool IsCharDevice(int) override { return true; }
  int Poll(int, int, short* revents) override {
    *revents = POLLIN;
    return 1;
  }
  uint8_t* Map(int, size_t length, int64_t) override {
    // Growing the outer vector moves the inner ones without moving their bytes, so pointers handed
    // out earlier stay valid.
    buffers.emplace_back(length, 0);
    return buffers.back().data();
  }
  void Unmap(uint8_t*, size_t) override { ++unmapped; }
  int Ioctl(int, unsigned long request, void* arg) override {
    switch (request) {
      case VIDIOC_QUERYCAP: static_cast<v4l2_capability*>(arg)->capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING; return 0;
      case VIDIOC_QUERYCTRL: {
        auto* q = static_cast<v4l2_queryctrl*>(arg);
        // The first question gets the menu control and later ones fail, which ends the listing.
        if (controlsListed++) return Fail();
        q->id = V4L2_CID_POWER_LINE_FREQUENCY;
        q->type = V4L2_CTRL_TYPE_MENU;
        q->minimum = 0;
        q->maximum = std::numeric_limits<int32_t>::max();
        std::strcpy(reinterpret_cast<char*>(q->name), "Power Line Frequency");
        return 0;
      }
      case VIDIOC_QUERYMENU: {
        auto* m = static_cast<v4l2_querymenu*>(arg);
        ++menuQuestions;
        if (m->index != 1) return Fail();
        std::strcpy(reinterpret_cast<char*>(m->name), "50 Hz");
        return 0;
      }
      case VIDIOC_REQBUFS: {
        auto* r = static_cast<v4l2_requestbuffers*>(arg);
        // A count of 0 is the request to release the buffers and stays 0; any other is cut to 2,
        // as a driver may grant fewer than asked.
        if (r->count) r->count = 2;
        return 0;
      }
      case VIDIOC_QUERYBUF: static_cast<v4l2_buffer*>(arg)->length = 4096; return 0;
      // Dequeuing does not lower this, so it is the total number of times a buffer was handed to
      // the driver.
      case VIDIOC_QBUF: ++queued; return 0;
      case VIDIOC_STREAMON:
      case VIDIOC_STREAMOFF: return 0;
      case VIDIOC_DQBUF: {
        auto* b = static_cast<v4l2_buffer*>(arg);
        // Once the script has run out, buffer 0 comes back with no bytes.
        const Fill f = fills.empty() ? Fill{0, 0} : fills.front();
        if (!fills.empty()) fills.erase(fills.begin());
        b->index = f.index;
        b->bytesused = f.bytes;
        return 0;
      }
      default: return Fail();
    }
  }
  struct Fill {
    uint32_t index, bytes;
  };
  std::vector<Fill> fills;
  std::vector<std::vector<uint8_t>> buffers;
  int controlsListed = 0, menuQuestions = 0, queued = 0, unmapped = 0;

 private:
  // Fails the way ioctl does, with -1 and the reason in errno, since callers may look at both.
  static int Fail() {
    errno = EINVAL;
    return -1;
  }
};

TEST(V4l2Layer, AMenuRangeToTheEndOfTheIntegersIsAskedAboutOnlyAsFarAsAMenuGoes) {
  auto io = std::make_shared<ScriptedIo>();
  auto dev = framix::OpenV4l2Device("/dev/video-scripted", io);
  ASSERT_TRUE(dev->Open());
  const auto controls = dev->Controls();
  ASSERT_EQ(controls.size(), 1u);
  ASSERT_EQ(controls[0].menu.size(), 1u);
  EXPECT_EQ(controls[0].menu[0], (std::pair<int32_t, std::string>{1, "50 Hz"}));
  // Asking about each index up to INT32_MAX would take over two thousand million calls, so the
  // layer needs a limit of its own.
  EXPECT_LE(io->menuQuestions, 1024);
  dev->Close();
}

TEST(V4l2Layer, BuffersTheDriverNeverGaveOrOverfilledAreGivenBackNotRead) {
  auto io = std::make_shared<ScriptedIo>();
  auto dev = framix::OpenV4l2Device("/dev/video-scripted", io);
  ASSERT_TRUE(dev->Open());
  ASSERT_TRUE(dev->StartStreaming(4));
  ASSERT_EQ(io->buffers.size(), 2u);
  // Only 2 buffers of 4096 bytes exist: index 7 is beyond them, 4097 is one byte too many, and
  // 4096 is exactly full and valid.
  io->fills = {{7, 100}, {1, 4097}, {1, 4096}};
  const int queuedAtStart = io->queued;
  framix::V4l2Buffer b;
  // 0 and not -1, because a bad buffer costs one frame while -1 would mean a lost device.
  EXPECT_EQ(dev->Dequeue(&b, 0), 0) << "an index past the buffers";
  EXPECT_EQ(dev->Dequeue(&b, 0), 0) << "more bytes than the buffer holds";
  EXPECT_EQ(io->queued, queuedAtStart + 2) << "both went back to the driver";
  ASSERT_EQ(dev->Dequeue(&b, 0), 1);
  // The data is the mapped memory itself and not a copy.
  EXPECT_EQ(b.data, io->buffers[1].data());
  EXPECT_EQ(b.bytesUsed, 4096u);
  dev->Close();
  EXPECT_EQ(io->unmapped, 2);
}

}  // namespace
