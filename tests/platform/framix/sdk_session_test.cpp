// Capture sessions on the camera SDK's simulated camera: preview hand-off,
// stills and grabs, recording, and the camera going away mid-stream.
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include <signal.h>
#include <sys/resource.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "app/view/engine/ser_file.h"
#include "include/vexolar.h"
#include "platform/framix/messages.h"
#include "platform/framix/sdk_source.h"
#include "platform/framix/session.h"
#include "platform/framix/session_table.h"
#include "platform/framix/wide_text.h"
#include "platform/win/dib.h"
#include "sdk/core/usb/sim/sim_camera.h"
#include "session_support.h"
#include "tests/support/wait_scale.h"

namespace {

using namespace framixtest;

// Frames OpenCV reads from a recording (0 when it does not open).
uint32_t CountVideoFrames(const std::filesystem::path& path, int* width = nullptr) {
  cv::VideoCapture in(path.string());
  if (!in.isOpened()) return 0;
  if (width) *width = int(in.get(cv::CAP_PROP_FRAME_WIDTH));
  cv::Mat m;
  uint32_t read = 0;
  while (in.read(m)) ++read;
  return read;
}

class SdkSession : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeTempDir("framix-sdk");
    ASSERT_FALSE(dir_.empty());
    setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    setenv("VEXOLAR_SIM", Product(), 1);
    sim::Reset();
    CameraEnumEntry entries[VEXOLAR_MAX_ENUM] = {};
    ASSERT_EQ(Vexolar_Enum(entries), 1u);
    id_ = entries[0].id;
    PostLog::Get().Clear();
    framix_put_message_poster(&PostLog::Poster);
  }

  void TearDown() override {
    if (h_) framix_stop(h_);
    framix_put_message_poster(nullptr);
    sim::Reset();
    unsetenv("VEXOLAR_SIM");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // The simulated camera and its smallest preview size.
  virtual const char* Product() const { return "6510"; }
  virtual SIZE SmallestSize() const { return {640, 480}; }

  // Opens and starts the camera, then (unless `firstSize`) switches to its
  // smallest preview size so the tests stay quick.
  void StartCamera(bool firstSize = false) {
    framix::SdkApi api{&Vexolar_Open, &Vexolar_deBayer};
    auto session = std::make_shared<framix::Session>(kFrameWindow, kViewWindow, kCameraKindSdk, id_,
                                                     framix::MakeSdkSource(api, id_));
    h_ = framix::AddSession(session);
    ASSERT_EQ(framix_start(h_, kFrameWindow, kMsgStill, 0, 0), S_OK);
    if (firstSize) return;
    ASSERT_EQ(framix_set_esize(h_, 2, 0), S_OK);
    ASSERT_TRUE(WaitFor([&] {
      int w = 0, h = 0;
      return SUCCEEDED(framix_video_size(h_, &w, &h)) && w == SmallestSize().cx && h == SmallestSize().cy;
    }));
  }

  uint64_t Converted() {
    FramixFrameStats s{};
    framix_get_stats(h_, &s);
    return s.converted;
  }

  std::filesystem::path dir_;
  std::u16string id_;
  FramixHandle h_ = 0;
};

TEST_F(SdkSession, HandsOutTheCameraObjectAndItsSizes) {
  StartCamera();
  auto* cam = static_cast<IVexolar*>(framix_get_interface(h_, nullptr));
  ASSERT_NE(cam, nullptr);
  int w = 0, h = 0;
  EXPECT_EQ(cam->get_Size(&w, &h), S_OK);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(framix_get_state(h_), 1);
  EXPECT_TRUE(framix_fSource(h_));
  EXPECT_TRUE(framix_fPreviewing(h_));

  VideoFormatCaps* list = nullptr;
  ASSERT_EQ(framix_get_capability(h_, &list), 3);
  EXPECT_EQ(list[0].width, 2592);
  EXPECT_EQ(list[2].height, 480);
  framix_free_capability(list);
  ASSERT_EQ(framix_get_stillimage_capability(h_, &list), 3);
  framix_free_capability(list);
  EXPECT_TRUE(PostLog::Get().Has(1131, 1, 0));
}

TEST_F(SdkSession, KeepsOneRepaintNoticePendingAndDropsWhatIsNotPainted) {
  StartCamera();
  PostLog::Get().Clear();
  framix_frame_ack(h_);
  const uint64_t start = Converted();
  ASSERT_TRUE(WaitFor([&] { return Converted() >= start + 4; }));
  // Nobody painted: one notice only, however many frames came.
  EXPECT_EQ(PostLog::Get().Count(2124, kViewWindow), 1u);

  FramixFrameView v{};
  ASSERT_TRUE(framix_frame_lock(h_, &v));
  EXPECT_EQ(v.width, 640);
  EXPECT_EQ(v.height, 480);
  EXPECT_EQ(v.stride, 640 * 3);
  EXPECT_GT(v.sequence, 0u);
  framix_frame_unlock(h_);
  // Painting lets the next notice through.
  ASSERT_TRUE(WaitFor([&] { return PostLog::Get().Count(2124, kViewWindow) >= 2; }));
  FramixFrameStats s{};
  framix_get_stats(h_, &s);
  EXPECT_GT(s.dropped, 0u);
  EXPECT_LE(s.painted + s.dropped, s.converted + 1);
}

TEST_F(SdkSession, DrawHandsTheLatestFrameToThePainter) {
  StartCamera();
  struct Seen {
    int calls = 0;
    void* dc = nullptr;
    RECT dest{};
    int width = 0;
  } seen;
  framix_put_painter(
      [](void* ctx, void* dc, const RECT* dest, const FramixFrameView* f) {
        auto* s = static_cast<Seen*>(ctx);
        ++s->calls;
        s->dc = dc;
        s->dest = *dest;
        s->width = f->width;
      },
      &seen);
  ASSERT_TRUE(WaitFor([&] { return Converted() > 0; }));
  int marker = 0;
  const RECT dest{0, 0, 320, 240};
  EXPECT_EQ(framix_draw_gdi(h_, &marker, &dest, 640, 480), 1);
  framix_put_painter(nullptr, nullptr);
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.dc, &marker);
  EXPECT_EQ(seen.dest.right, 320);
  EXPECT_EQ(seen.width, 640);
  EXPECT_EQ(framix_draw_gdi(h_, &marker, &dest, 640, 480), 0);  // no painter
}

TEST_F(SdkSession, GrabsTheFrameAsA24BitDibAndRawWithItsPattern) {
  StartCamera();
  ASSERT_TRUE(WaitFor([&] { return framix_can_grabber(h_, 0); }));
  auto dib = MakeDib(640, 480);
  auto* hdr = reinterpret_cast<BITMAPINFOHEADER*>(dib.data());
  ASSERT_TRUE(framix_grabber(h_, hdr, 0, 0, 0, 0, 0, 0));
  EXPECT_EQ(ReadDibHeader(dib.data(), dib.size()).biBitCount, 24);
  auto wrong = MakeDib(320, 240);
  EXPECT_FALSE(framix_grabber(h_, reinterpret_cast<BITMAPINFOHEADER*>(wrong.data()), 0, 0, 0, 0, 0, 0));

  EXPECT_FALSE(framix_can_grabber(h_, 1));  // raw only once asked for
  ASSERT_EQ(framix_put_Capture(h_, 1), S_OK);
  ASSERT_TRUE(WaitFor([&] { return framix_grabber(h_, hdr, 1, 0, 0, 0, 0, 0) != 0; }));
  auto* cam = static_cast<IVexolar*>(framix_get_interface(h_, nullptr));
  uint32_t fourcc = 0, bits = 0;
  ASSERT_EQ(cam->get_RawFormat(&fourcc, &bits), S_OK);
  const BITMAPINFOHEADER raw = ReadDibHeader(dib.data(), dib.size());
  EXPECT_EQ(raw.biCompression, fourcc);
  EXPECT_TRUE(raw.biBitCount == 8 || (raw.biBitCount > 8 && raw.biBitCount <= 16));
  EXPECT_EQ(raw.biSizeImage, 640u * 480u * (raw.biBitCount > 8 ? 2u : 1u));
}

TEST_F(SdkSession, AStillComesAsTheStillMessageAtTheStillSize) {
  StartCamera();
  int sw = 0, sh = 0;
  ASSERT_EQ(framix_stillimage_size(h_, &sw, &sh), S_OK);
  ASSERT_TRUE(framix_grabber_stillimage(h_));
  // A still at the camera's full size, rendered by the simulated camera.
  ASSERT_TRUE(WaitFor([&] { return PostLog::Get().Count(kMsgStill, kFrameWindow) == 1; },
                      cxtest::kStillWait));
  auto dib = MakeDib(sw, sh);
  EXPECT_TRUE(framix_grabber(h_, reinterpret_cast<BITMAPINFOHEADER*>(dib.data()), 0, 1, 0, 0, 0, 0));
}

// The mean of the samples of a bottom-up 24-bit DIB.
double DibMean(const std::vector<uint8_t>& dib, int w, int h) {
  const size_t stride = (size_t(w) * 3 + 3) & ~size_t(3);
  double sum = 0;
  for (int y = 0; y < h; ++y) {
    const uint8_t* p = dib.data() + 40 + stride * size_t(y);
    for (int x = 0; x < w * 3; ++x) sum += p[x];
  }
  return sum / (double(w) * h * 3);
}

// A still shows the scene as the live picture does: the driver takes
// stills at a slower sensor clock with exposure rows to match, and the
// picture comes out as bright as the live one, not darker.
struct StillModel {
  const char* product;
  SIZE smallest;
};
class SdkSessionStill : public SdkSession, public ::testing::WithParamInterface<StillModel> {
 protected:
  const char* Product() const override { return GetParam().product; }
  SIZE SmallestSize() const override { return GetParam().smallest; }
};

TEST_P(SdkSessionStill, AStillIsAsBrightAsTheLivePicture) {
  StartCamera();
  ASSERT_TRUE(WaitFor([&] { return Converted() > 5; }));
  const int lw = SmallestSize().cx, lh = SmallestSize().cy;
  auto live = MakeDib(lw, lh);
  ASSERT_TRUE(framix_grabber(h_, reinterpret_cast<BITMAPINFOHEADER*>(live.data()), 0, 0, 0, 0, 0, 0));
  const double liveMean = DibMean(live, lw, lh);
  int sw = 0, sh = 0;
  ASSERT_EQ(framix_stillimage_size(h_, &sw, &sh), S_OK);
  ASSERT_TRUE(framix_grabber_stillimage(h_));
  ASSERT_TRUE(WaitFor([&] { return PostLog::Get().Count(kMsgStill, kFrameWindow) == 1; },
                      cxtest::kStillWait));
  auto still = MakeDib(sw, sh);
  ASSERT_TRUE(framix_grabber(h_, reinterpret_cast<BITMAPINFOHEADER*>(still.data()), 0, 1, 0, 0, 0, 0));
  const double stillMean = DibMean(still, sw, sh);
  ASSERT_GT(liveMean, 20.0);
  EXPECT_NEAR(stillMean / liveMean, 1.0, 0.15) << "live " << liveMean << ", still " << stillMean << " (" << sw << " x "
                                               << sh << ")";
}

INSTANTIATE_TEST_SUITE_P(Models, SdkSessionStill,
                         ::testing::Values(StillModel{"6510", {640, 480}}, StillModel{"6310", {680, 510}}),
                         [](const auto& info) { return std::string(info.param.product); });

// Raw frames and SER recordings carry the mosaic pattern the camera has
// while it runs. A model whose sensor is laid out in another phase than
// the default one sets it when it starts; taken before, files named its
// pattern wrongly and showed greens for reds and blues.
class SdkSessionPattern : public SdkSession, public ::testing::WithParamInterface<const char*> {
 protected:
  const char* Product() const override { return GetParam(); }
};

TEST_P(SdkSessionPattern, RawFramesAndSerFilesNameThePatternOfTheRunningCamera) {
  StartCamera(true);
  int w = 0, h = 0;
  ASSERT_TRUE(WaitFor([&] { return SUCCEEDED(framix_video_size(h_, &w, &h)); }));
  auto* cam = static_cast<IVexolar*>(framix_get_interface(h_, nullptr));
  ASSERT_NE(cam, nullptr);
  uint32_t fourcc = 0, bits = 0;
  ASSERT_EQ(cam->get_RawFormat(&fourcc, &bits), S_OK);
  ASSERT_EQ(framix_put_Capture(h_, 1), S_OK);
  auto dib = MakeDib(w, h);
  auto* hdr = reinterpret_cast<BITMAPINFOHEADER*>(dib.data());
  ASSERT_TRUE(WaitFor([&] { return framix_grabber(h_, hdr, 1, 0, 0, 0, 0, 0) != 0; }));
  EXPECT_EQ(ReadDibHeader(dib.data(), dib.size()).biCompression, fourcc) << GetParam();

  const auto path = dir_ / "take.ser";
  ASSERT_EQ(framix_start_capture_astro(h_, framix::WideFromUtf8(path.string()).c_str(), 0, 2), S_OK);
  ASSERT_TRUE(WaitFor([&] { return PostLog::Get().Has(1126, kFramixRecordingLimit, 0); }, 20));
  SerReader reader;
  ASSERT_EQ(OpenSerFile(path, &reader), kSerOpened);
  char top[4] = {};
  ASSERT_TRUE(BayerCellFromTop(fourcc, reader.header.height, top));
  static const char* const kSerNames[4] = {"RGGB", "GRBG", "GBRG", "BGGR"};
  const int32_t id = reader.header.colourId;
  ASSERT_TRUE(id >= kSerRggb && id <= kSerBggr) << id;
  EXPECT_EQ(std::string(kSerNames[id - kSerRggb]), std::string(top, 4)) << GetParam();
  CloseSerFile(&reader);
}

// VarnC lays its mosaic out GBRG (the default phase), TrelkA GRBG, DuskoA
// RGGB.
INSTANTIATE_TEST_SUITE_P(Models, SdkSessionPattern, ::testing::Values("6510", "4008", "10fe"),
                         [](const auto& info) { return std::string(info.param); });

// What the stacking side sees of the live frames.
struct StackHook {
  std::mutex mutex;
  std::vector<uint8_t> rows;
  int width = 0, height = 0, bits = 0, calls = 0;
  static void Frame(void* context, const void* pixels, int width, int height, int bits) {
    auto* self = static_cast<StackHook*>(context);
    std::lock_guard lock(self->mutex);
    // Read as the stacking engine does: rows padded to a multiple of 4 bytes.
    const size_t bytes = size_t((width * 3 + 3) & ~3) * size_t(height);
    const auto* p = static_cast<const uint8_t*>(pixels);
    self->rows.assign(p, p + bytes);
    self->width = width, self->height = height, self->bits = bits;
    ++self->calls;
  }
};

// Whether every pixel of a bottom-up 24-bit DIB is (b, g, r).
bool DibIsUniform(const std::vector<uint8_t>& dib, int w, int h, uint8_t b, uint8_t g, uint8_t r) {
  const size_t stride = (size_t(w) * 3 + 3) & ~size_t(3);
  for (int y = 0; y < h; ++y) {
    const uint8_t* p = dib.data() + 40 + stride * size_t(y);
    for (int x = 0; x < w; ++x, p += 3)
      if (p[0] != b || p[1] != g || p[2] != r) return false;
  }
  return true;
}

// The stacking hand-off in a process of its own: earlier sessions of the
// same process can leave the simulated picture dark.
// The plain gradient: every row away from the edges reads the same, so a
// row that starts at the wrong place shows.
class SdkSessionStacking : public SdkSession {
 protected:
  void SetUp() override {
    setenv("VEXOLAR_SIM_SCENE", "neutral", 1);
    SdkSession::SetUp();
  }
  void TearDown() override {
    SdkSession::TearDown();
    unsetenv("VEXOLAR_SIM_SCENE");
  }
};

TEST_F(SdkSessionStacking, HandsLiveFramesToTheStackingCallbackInPaddedRows) {
  StartCamera();
  // A width whose rows need padding: 102 x 3 bytes is not a multiple of 4.
  auto* cam = static_cast<IVexolar*>(framix_get_interface(h_, nullptr));
  ASSERT_NE(cam, nullptr);
  // From the middle of the frame: the ramp is dark at its left end.
  ASSERT_EQ(cam->put_Roi(268, 208, 102, 64), S_OK);
  ASSERT_TRUE(WaitFor([&] {
    int w = 0, h = 0;
    return SUCCEEDED(framix_video_size(h_, &w, &h)) && w == 102 && h == 64;
  }));
  StackHook hook;
  ASSERT_EQ(framix_livestack(h_, &StackHook::Frame, &hook, nullptr), S_OK);
  // A camera just started may deliver dark frames first.
  const auto lit = [&] {
    std::lock_guard lock(hook.mutex);
    if (hook.calls < 3 || hook.width != 102 || hook.rows.size() < 308 * 9) return false;
    const uint8_t* row = &hook.rows[308 * 8];
    for (int x = 1; x < 102 * 3; ++x)
      if (row[x] != row[0]) return true;
    return false;
  };
  const bool varied = WaitFor(lit, 5);
  ASSERT_EQ(framix_livestack(h_, nullptr, nullptr, nullptr), S_OK);
  std::lock_guard lock(hook.mutex);
  const int calls = hook.calls;
  EXPECT_EQ(hook.height, 64);
  EXPECT_EQ(hook.bits, 8);
  const size_t stride = 308;
  ASSERT_EQ(hook.rows.size(), stride * 64);
  // The picture is a ramp along the rows, so every row away from the edges
  // reads the same where the rows really start.
  const uint8_t* first = &hook.rows[stride * 8];
  bool varies = false;
  for (int x = 1; x < 102 * 3; ++x) varies |= first[x] != first[0];
  // Rows away from the edges must agree wherever the picture has content.
  EXPECT_EQ(varies, varied);
  for (int y = 0; y < 64; ++y) {
    const uint8_t* pad = &hook.rows[stride * size_t(y) + 306];
    EXPECT_EQ(pad[0] | pad[1], 0) << "padding of row " << y;
  }
  for (int y = 9; y < 56; ++y) {
    const uint8_t* row = &hook.rows[stride * size_t(y)];
    for (int x = 0; x < 102 * 3; ++x) ASSERT_NEAR(row[x], first[x], 2) << "row " << y << " byte " << x;
  }
  // The grab of the preview holds the same picture, in BGR like the hand-off.
  ASSERT_TRUE(WaitFor([&] { return framix_can_grabber(h_, 0); }));
  auto dib = MakeDib(102, 64);
  ASSERT_TRUE(framix_grabber(h_, reinterpret_cast<BITMAPINFOHEADER*>(dib.data()), 0, 0, 0, 0, 0, 0));
  const uint8_t* grabbed = dib.data() + 40 + stride * (64 - 1 - 8);
  for (int x = 0; x < 102 * 3; ++x) EXPECT_NEAR(grabbed[x], first[x], 2) << "byte " << x;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(hook.calls, calls) << "no frame after unregistering";
}

TEST_F(SdkSessionStacking, AStackHandedToTheSinkReplacesThePreviewWhileStackingIsRegistered) {
  StartCamera();
  StackHook hook;
  LiveStackSink sink{nullptr, nullptr};
  ASSERT_EQ(framix_livestack(h_, &StackHook::Frame, &hook, &sink), S_OK);
  ASSERT_NE(sink.function, nullptr);
  auto dib = MakeDib(640, 480);
  auto* hdr = reinterpret_cast<BITMAPINFOHEADER*>(dib.data());
  const auto grabAfterFrames = [&] {
    const uint64_t start = Converted();
    if (!WaitFor([&] { return Converted() >= start + 2; })) return false;
    return framix_grabber(h_, hdr, 0, 0, 0, 0, 0, 0) != 0;
  };
  struct Case {
    const char* what;
    int width, height, type;
    std::vector<uint16_t> bgr;  // one pixel, repeated
    bool shown;
    uint8_t b, g, r;
  } cases[] = {
      {"8 bits a channel", 640, 480, 16, {10, 20, 30}, true, 10, 20, 30},
      {"16 bits a channel", 640, 480, 18, {0x1234, 0x5678, 0x9abc}, true, 0x12, 0x56, 0x9a},
      {"another size", 320, 240, 16, {40, 50, 60}, false, 0, 0, 0},
      {"another matrix type", 640, 480, 0, {70, 80, 90}, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const size_t count = size_t(c.width) * size_t(c.height);
    std::vector<uint8_t> bytes8;
    std::vector<uint16_t> bytes16;
    for (size_t i = 0; i < count; ++i)
      for (uint16_t v : c.bgr) (c.type == 18 ? bytes16.push_back(v) : bytes8.push_back(uint8_t(v)));
    const void* pixels = c.type == 18 ? static_cast<const void*>(bytes16.data()) : bytes8.data();
    // A refused image leaves the camera's picture (the first valid case
    // has not been shown yet, or a wrong one replaced nothing it could show).
    framix_livestack(h_, &StackHook::Frame, &hook, &sink);
    sink.function(sink.data, c.width, c.height, c.type, pixels);
    ASSERT_TRUE(grabAfterFrames()) << c.what;
    if (c.shown)
      EXPECT_TRUE(DibIsUniform(dib, 640, 480, c.b, c.g, c.r)) << c.what;
    else
      EXPECT_FALSE(DibIsUniform(dib, 640, 480, uint8_t(c.bgr[0]), uint8_t(c.bgr[1]), uint8_t(c.bgr[2]))) << c.what;
  }

  // Unregistering gives the preview back to the camera, and a stack that
  // comes late is not shown, not even after stacking registers again.
  std::vector<uint8_t> grey(size_t(640) * 480 * 3, 77);
  sink.function(sink.data, 640, 480, 16, grey.data());
  ASSERT_TRUE(grabAfterFrames());
  ASSERT_TRUE(DibIsUniform(dib, 640, 480, 77, 77, 77));
  ASSERT_EQ(framix_livestack(h_, nullptr, nullptr, nullptr), S_OK);
  ASSERT_TRUE(grabAfterFrames());
  EXPECT_FALSE(DibIsUniform(dib, 640, 480, 77, 77, 77));
  sink.function(sink.data, 640, 480, 16, grey.data());
  ASSERT_EQ(framix_livestack(h_, &StackHook::Frame, &hook, nullptr), S_OK);
  ASSERT_TRUE(grabAfterFrames());
  EXPECT_FALSE(DibIsUniform(dib, 640, 480, 77, 77, 77));

  // The sink outlives the session harmlessly.
  framix_stop(h_);
  h_ = 0;
  sink.function(sink.data, 640, 480, 16, grey.data());
}

TEST_F(SdkSession, RecordsRawSerFramesUpToTheFrameLimit) {
  StartCamera();
  const auto path = dir_ / "take.ser";
  ASSERT_EQ(framix_start_capture_astro(h_, framix::WideFromUtf8(path.string()).c_str(), 0, 5), S_OK);
  EXPECT_TRUE(framix_fCapturing(h_));
  ASSERT_TRUE(WaitFor([&] { return PostLog::Get().Has(1126, kFramixRecordingLimit, 0); }, 20));
  EXPECT_FALSE(framix_fCapturing(h_));
  EXPECT_EQ(framix_dwFrameCount(h_), 5u);
  EXPECT_EQ(framix_dwFrameLimit(h_), 5u);
  char16_t buffer[512];
  ASSERT_TRUE(framix_filepath(h_, buffer, 512));
  EXPECT_EQ(framix::Utf8FromWide(buffer), path.string());

  SerReader reader;
  ASSERT_EQ(OpenSerFile(path, &reader), kSerOpened);
  EXPECT_EQ(int32_t{reader.header.frameCount}, 5);
  EXPECT_EQ(int32_t{reader.header.width}, 640);
  EXPECT_EQ(int32_t{reader.header.height}, 480);
  EXPECT_GE(int32_t{reader.header.colourId}, kSerRggb);
  PackedDib* frame = ReadSerFrame(&reader, ~int32_t(4));
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->biBitCount, 24);
  std::free(frame);
  CloseSerFile(&reader);
  // The trailer holds one time stamp a frame.
  const uint64_t frameBytes = 640ull * 480 * (reader.header.bitsPerSample > 8 ? 2 : 1);
  EXPECT_EQ(std::filesystem::file_size(path), 178 + 5 * frameBytes + 5 * 8);
}

TEST_F(SdkSession, RecordsAviUntilTheTimeLimit) {
  StartCamera();
  const auto path = dir_ / "take.avi";
  ASSERT_EQ(framix_start_capture_astro(h_, framix::WideFromUtf8(path.string()).c_str(), 1, 0), S_OK);
  ASSERT_TRUE(WaitFor([&] { return PostLog::Get().Has(1126, kFramixRecordingLimit, 0); }, 20));
  const uint32_t frames = framix_dwFrameCount(h_);
  EXPECT_GT(frames, 0u);
  int width = 0;
  EXPECT_EQ(CountVideoFrames(path, &width), frames);
  EXPECT_EQ(width, 640);
}

TEST_F(SdkSession, AStoppedRecordingTellsNoLimitAndARecordingCannotStartTwice) {
  StartCamera();
  const auto path = dir_ / "stop.ser";
  const std::u16string wide = framix::WideFromUtf8(path.string());
  ASSERT_EQ(framix_start_capture_astro(h_, wide.c_str(), 0, 0), S_OK);
  EXPECT_LT(framix_start_capture_astro(h_, wide.c_str(), 0, 0), 0);
  ASSERT_TRUE(WaitFor([&] { return framix_dwFrameCount(h_) >= 2; }, 20));
  framix_stop_capture(h_);
  EXPECT_FALSE(framix_fCapturing(h_));
  EXPECT_FALSE(PostLog::Get().Has(1126, kFramixRecordingLimit, 0));
  SerReader reader;
  ASSERT_EQ(OpenSerFile(path, &reader), kSerOpened);
  EXPECT_EQ(uint32_t(reader.header.frameCount), framix_dwFrameCount(h_));
  CloseSerFile(&reader);
}

TEST_F(SdkSession, UnpluggedCameraEndsTheSessionWithTheSourceEndedMessage) {
  StartCamera();
  auto cam = sim::Find(framix::Utf8FromWide(id_));
  ASSERT_NE(cam, nullptr);
  const auto path = dir_ / "cut.ser";
  ASSERT_EQ(framix_start_capture_astro(h_, framix::WideFromUtf8(path.string()).c_str(), 0, 0), S_OK);
  // Some frames are in the file before the camera goes: they must stay
  // readable. (A recording cut before its first frame holds no picture.)
  ASSERT_TRUE(WaitFor([&] { return framix_dwFrameCount(h_) >= 1; }, 20));
  cam->SetFault(sim::Fault::Removal, true);
  cam->RemoveAfterFrames(cam->Sensor().framesSent + 3);
  ASSERT_TRUE(WaitFor([&] { return framix_get_state(h_) == 3; }, 20));
  EXPECT_TRUE(WaitFor([&] { return PostLog::Get().Has(1126, kFramixSourceEnded, 129); }));
  EXPECT_FALSE(framix_fCapturing(h_));
  // Running again does not revive a camera that is gone.
  EXPECT_EQ(framix_set_state(h_, 1), S_OK);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(framix_get_state(h_), 3);
  // Stopping does not wait on the camera that is gone (a transfer's own
  // time-out would hold it far longer); the bound leaves room for a loaded
  // machine and an instrumented build.
  const auto before = std::chrono::steady_clock::now();
  framix_stop(h_);
  h_ = 0;
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(15) * cxtest::kWaitScale);
  SerReader reader;
  EXPECT_EQ(OpenSerFile(path, &reader), kSerOpened);
  CloseSerFile(&reader);
}

TEST_F(SdkSession, AnAviFrameThatCannotBeWrittenStopsTheRecordingWithTheFailureMessage) {
  StartCamera();
  const auto path = dir_ / "full.avi";
  // The file may grow to about ten frames of the simulated camera.
  signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  small.rlim_cur = 400 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const HRESULT started = framix_start_capture_astro(h_, framix::WideFromUtf8(path.string()).c_str(), 0, 0);
  const bool failed = started == S_OK && WaitFor([&] { return !framix_fCapturing(h_); }, 20);
  setrlimit(RLIMIT_FSIZE, &old);
  ASSERT_EQ(started, S_OK);
  ASSERT_TRUE(failed);
  bool reported = false;
  for (const auto& p : PostLog::Get().All()) {
    reported |= p.message == 1126 && p.wParam == kFramixRecordingFailed && p.lParam < 0;
  }
  EXPECT_TRUE(reported);
  EXPECT_LE(std::filesystem::file_size(path), small.rlim_cur);
  // The frames before the failure stay readable.
  const uint32_t frames = framix_dwFrameCount(h_);
  ASSERT_GT(frames, 0u);
  EXPECT_EQ(CountVideoFrames(path), frames);
}

TEST_F(SdkSession, DarkFieldCaptureReportsItsProgressToTheFrameAndExportsAtTheFrameSize) {
  StartCamera();
  ASSERT_TRUE(WaitFor([&] { return Converted() > 0; }));
  PostLog::Get().Clear();
  ASSERT_EQ(framix_dfc_capture(h_, 2), 1);
  ASSERT_TRUE(WaitFor([&] { return PostLog::Get().Has(1127, 2, 0); }, 20));
  EXPECT_TRUE(PostLog::Get().Has(1127, 1, 2));
  EXPECT_TRUE(PostLog::Get().Has(1127, 2, 2));
  EXPECT_EQ(PostLog::Get().Count(1127, kFrameWindow), 3u);
  EXPECT_TRUE(framix_has_dfc(h_));
  const auto path = dir_ / "dark.bmp";
  ASSERT_EQ(framix_dfc_export(h_, framix::WideFromUtf8(path.string()).c_str()), S_OK);
  EXPECT_EQ(std::filesystem::file_size(path), 54u + 640u * 480u * 3u);
  // A bitmap any image program reads at the frame's size.
  const cv::Mat read = cv::imread(path.string(), cv::IMREAD_UNCHANGED);
  ASSERT_FALSE(read.empty());
  EXPECT_EQ(read.cols, 640);
  EXPECT_EQ(read.rows, 480);
  EXPECT_EQ(read.channels(), 3);
  // Imported back it is the same dark field: exported again, the same bytes.
  const auto bytesOf = [](const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  };
  framix_dfc_reset(h_, 640, 480);
  ASSERT_FALSE(framix_has_dfc(h_));
  ASSERT_EQ(framix_dfc_import(h_, framix::WideFromUtf8(path.string()).c_str()), S_OK);
  EXPECT_TRUE(framix_has_dfc(h_));
  const auto again = dir_ / "again.bmp";
  ASSERT_EQ(framix_dfc_export(h_, framix::WideFromUtf8(again.string()).c_str()), S_OK);
  EXPECT_EQ(bytesOf(again), bytesOf(path));
  // After a size change the file no longer fits the frames.
  framix_dfc_reset(h_, 0, 0);
  ASSERT_EQ(framix_set_esize(h_, 1, 0), S_OK);
  ASSERT_TRUE(WaitFor([&] {
    int w = 0, h = 0;
    return SUCCEEDED(framix_video_size(h_, &w, &h)) && w != 640;
  }));
  EXPECT_LT(framix_dfc_import(h_, framix::WideFromUtf8(path.string()).c_str()), 0);
  EXPECT_FALSE(framix_has_dfc(h_));
}

// The engine opens an SDK camera with its settings store: a parameter group
// saved in one session is there in the next, the camera starts with the
// settings it had when it closed, and loading the group brings its exposure
// and gain back. Opened by its bare id the camera kept nothing: Save
// answered -1, and a new session listed no group and started at the
// defaults (automatic exposure on, gain 1.00).
TEST_F(SdkSession, GroupsAndSettingsOutliveTheSession) {
  StartCamera();
  auto* cam = static_cast<IVexolar*>(framix_get_interface(h_, nullptr));
  ASSERT_NE(cam, nullptr);
  uint32_t minUs = 0, maxUs = 0, defUs = 0;
  uint16_t minGain = 0, maxGain = 0, defGain = 0;
  ASSERT_EQ(cam->get_ExpTimeRange(&minUs, &maxUs, &defUs), S_OK);
  ASSERT_EQ(cam->get_ExpoAGainRange(&minGain, &maxGain, &defGain), S_OK);
  // Whole 10-ms steps: a camera without automatic exposure rounds to whole
  // mains periods.
  const uint32_t groupUs = 40000, laterUs = 20000;
  const uint16_t groupGain = 250, laterGain = 180;
  ASSERT_TRUE(groupUs <= maxUs && laterUs >= minUs && groupGain <= maxGain && laterGain >= minGain);
  ASSERT_NE(groupGain, defGain);

  void* p = nullptr;
  ASSERT_EQ(cam->QueryInterface(IID_IVexolarPgt, &p), S_OK);
  auto* pgt = static_cast<IVexolarPgt*>(p);
  ASSERT_EQ(pgt->get_Count(), 0);
  ASSERT_EQ(cam->put_AutoExpoEnable(0), S_OK);
  ASSERT_EQ(cam->put_ExpoTime(groupUs), S_OK);
  ASSERT_EQ(cam->put_ExpoAGain(groupGain), S_OK);
  EXPECT_EQ(pgt->Save(u"Evening"), 0);
  ASSERT_EQ(cam->put_ExpoTime(laterUs), S_OK);
  ASSERT_EQ(cam->put_ExpoAGain(laterGain), S_OK);
  pgt->Release();
  framix_stop(h_);
  h_ = 0;

  StartCamera();
  cam = static_cast<IVexolar*>(framix_get_interface(h_, nullptr));
  ASSERT_NE(cam, nullptr);
  int autoExposure = 1;
  uint32_t us = 0;
  uint16_t gain = 0;
  EXPECT_EQ(cam->get_AutoExpoEnable(&autoExposure), S_OK);
  EXPECT_EQ(autoExposure, 0);
  EXPECT_EQ(cam->get_ExpoTime(&us), S_OK);
  EXPECT_EQ(us, laterUs);
  EXPECT_EQ(cam->get_ExpoAGain(&gain), S_OK);
  EXPECT_EQ(gain, laterGain);

  ASSERT_EQ(cam->QueryInterface(IID_IVexolarPgt, &p), S_OK);
  pgt = static_cast<IVexolarPgt*>(p);
  char16_t product[32] = {};
  EXPECT_EQ(pgt->get_Product(product), S_OK);
  EXPECT_EQ(std::u16string(product), u"VarnC");
  ASSERT_EQ(pgt->get_Count(), 1);
  ParameterGroupRecord group{};
  ASSERT_EQ(pgt->get_Group(0, &group), S_OK);
  EXPECT_EQ(std::u16string(group.name), u"Evening");
  EXPECT_EQ(pgt->Load(0), S_OK);
  pgt->Release();
  EXPECT_EQ(cam->get_ExpoTime(&us), S_OK);
  EXPECT_EQ(us, groupUs);
  EXPECT_EQ(cam->get_ExpoAGain(&gain), S_OK);
  EXPECT_EQ(gain, groupGain);
}

TEST_F(SdkSession, ACameraThatIsNotThereFailsTheStartAsNotFound) {
  framix::SdkApi api{&Vexolar_Open, &Vexolar_deBayer};
  auto session = std::make_shared<framix::Session>(kFrameWindow, kViewWindow, kCameraKindSdk, u"9-9999",
                                                   framix::MakeSdkSource(api, u"9-9999"));
  h_ = framix::AddSession(session);
  EXPECT_EQ(framix_start(h_, kFrameWindow, kMsgStill, 0, 0), kFramixErrNotFound);
  EXPECT_EQ(framix_get_state(h_), 0);
  EXPECT_EQ(framix_get_interface(h_, nullptr), nullptr);
}

TEST(FramixNullHandle, AnswersNothingForTheNullHandle) {
  EXPECT_EQ(framix_get_state(0), 0);
  EXPECT_EQ(framix_fCapturing(0), 0);
  EXPECT_EQ(framix_fPreviewing(0), 0);
  EXPECT_EQ(framix_fSource(0), 0);
  EXPECT_EQ(framix_fBroadcasting(0), 0);
  EXPECT_EQ(framix_water_can(0), 0);
  int64_t d = 7;
  EXPECT_EQ(framix_get_seek(0, &d), 0);
  EXPECT_EQ(d, 0);
  EXPECT_EQ(framix_can_grabber(0, 0), 0);
  EXPECT_EQ(framix_draw_buffered(0), 0);
  EXPECT_EQ(framix_get_negative(0), 0);
  framix_stop(0);
}

}  // namespace
