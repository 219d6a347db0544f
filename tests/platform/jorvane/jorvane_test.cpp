// The network-camera SDK as its callers see it: loaded by file name, every
// entry point found by name, honest failures, and push playback of a file.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <opencv2/videoio.hpp>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "platform/jorvane/jorvane.h"
#include "platform/jorvane/jorvane_source.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

// The built library beside the test program, as the application loads it.
class JorvaneLibrary : public ::testing::Test {
 protected:
  // Runs once for the whole suite. The path is built from the running program's own location, so
  // the working directory does not matter. RTLD_NOW makes unresolved symbols fail the load here
  // rather than at a later call, and RTLD_LOCAL keeps the library's symbols out of global lookup,
  // so the tests reach them through dlsym.
  static void SetUpTestSuite() {
    fs::path lib = fs::canonical("/proc/self/exe").parent_path() / "libjorvane.so";
    module_ = ::dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  static void TearDownTestSuite() {
    if (module_) ::dlclose(module_);
    module_ = nullptr;
  }
  // A failed load is reported here, because a fatal failure in SetUp makes gtest skip the test
  // body. The bodies can therefore use module_ without checking it.
  void SetUp() override { ASSERT_NE(module_, nullptr) << ::dlerror(); }
  // The cast is unchecked. Callers pass decltype of the header's declaration, so the pointer type
  // follows the header. An unknown name yields a null pointer, which must not be called.
  template <typename Fn>
  static Fn Bind(const char* name) {
    return reinterpret_cast<Fn>(::dlsym(module_, name));
  }
  // Static because gtest builds a new fixture object for each test, while the loaded library is
  // shared by the suite.
  static inline void* module_ = nullptr;
};

}  // namespace

TEST_F(JorvaneLibrary, EveryEntryPointIsFoundByName) {
  for (const char* name : kJorvaneEntryNames) EXPECT_NE(::dlsym(module_, name), nullptr) << name;
  EXPECT_NE(::dlsym(module_, "Jorvane_Enum"), nullptr);
  // Only the interface is exported, not the library's insides.
  EXPECT_EQ(::dlsym(module_, "_ZN7jorvane10OpenSourceEPKDsb"), nullptr);  // jorvane::OpenSource
}

// Holds only on a machine where the library can find no camera. The second call also covers a null
// array with a capacity of zero.
TEST_F(JorvaneLibrary, ListsNoCameraWhenNoneIsThere) {
  auto enumerate = Bind<decltype(&Jorvane_Enum)>("Jorvane_Enum");
  JorvaneEnumEntry entries[4] = {};
  EXPECT_EQ(enumerate(entries, 4), 0u);
  EXPECT_EQ(enumerate(nullptr, 0), 0u);
  auto bySerial = Bind<decltype(&Jorvane_get_Inst_BySn)>("Jorvane_get_Inst_BySn");
  NetCameraRecord rec{};
  EXPECT_EQ(bySerial(&rec, u"SN0001"), nullptr);
}

// The checks ask for any negative result, not a particular code. The getters receive valid output
// pointers, so the null handle is their only bad argument. Jorvane_get_Inst returns a pointer
// instead of a result code, so its failure is null.
TEST_F(JorvaneLibrary, NullHandleCallsFail) {
  HJorvane none = nullptr;
  int v = 0, w = 0, h = 0;
  int32_t n = 0;
  EXPECT_LT(Bind<decltype(&Jorvane_StartPushMode)>("Jorvane_StartPushMode")(none, nullptr, nullptr, nullptr), 0);
  EXPECT_LT(Bind<decltype(&Jorvane_Stop)>("Jorvane_Stop")(none), 0);
  EXPECT_LT(Bind<decltype(&Jorvane_get_Chrome)>("Jorvane_get_Chrome")(none, &v), 0);
  EXPECT_LT(Bind<decltype(&Jorvane_get_Duration)>("Jorvane_get_Duration")(none, &n), 0);
  EXPECT_LT(Bind<decltype(&Jorvane_get_HFlip)>("Jorvane_get_HFlip")(none, &v), 0);
  EXPECT_LT(Bind<decltype(&Jorvane_get_Negative)>("Jorvane_get_Negative")(none, &v), 0);
  EXPECT_LT(Bind<decltype(&Jorvane_get_Para)>("Jorvane_get_Para")(none, NETPARA_GAIN, &v), 0);
  EXPECT_LT(Bind<decltype(&Jorvane_get_Size)>("Jorvane_get_Size")(none, &w, &h), 0);
  EXPECT_LT(Bind<decltype(&Jorvane_get_CapSize)>("Jorvane_get_CapSize")(none, &w, &h), 0);
  EXPECT_LT(Bind<decltype(&Jorvane_get_VFlip)>("Jorvane_get_VFlip")(none, &v), 0);
  EXPECT_LT(Bind<decltype(&Jorvane_put_Chrome)>("Jorvane_put_Chrome")(none, 1), 0);
  EXPECT_LT(Bind<decltype(&Jorvane_put_VFlip)>("Jorvane_put_VFlip")(none, 1), 0);
  EXPECT_LT(Bind<decltype(&Jorvane_put_HFlip)>("Jorvane_put_HFlip")(none, 1), 0);
  EXPECT_LT(Bind<decltype(&Jorvane_put_Negative)>("Jorvane_put_Negative")(none, 1), 0);
  EXPECT_LT(Bind<decltype(&Jorvane_put_Para)>("Jorvane_put_Para")(none, NETPARA_GAIN, 1), 0);
  EXPECT_LT(Bind<decltype(&Jorvane_get_Pos)>("Jorvane_get_Pos")(none, &n), 0);
  EXPECT_LT(Bind<decltype(&Jorvane_Capture)>("Jorvane_Capture")(none, nullptr, nullptr), 0);
  NetCameraRecord rec{};
  EXPECT_EQ(Bind<decltype(&Jorvane_get_Inst)>("Jorvane_get_Inst")(&rec, none), nullptr);
}

TEST_F(JorvaneLibrary, OpenRefusesWhatIsNoFileOrStream) {
  auto open = Bind<decltype(&Jorvane_Open)>("Jorvane_Open");
  // A leading * marks a local path. The list covers null and empty ids, a * with no path, a
  // missing file, a directory, schemes and devices that are not accepted, a bare name, and a
  // stream URL with a space in it.
  const char16_t* refused[] = {nullptr,          u"",          u"*",
                               u"*/nonexistent/clip.avi",     u"*/tmp", u"file:///etc/passwd",
                               u"pipe:0",        u"concat:/a|/b", u"/dev/video0", u"camera-7",
                               u"rtsp://host/a b", u"ftp://host/clip.avi"};
  for (const char16_t* id : refused) {
    HJorvane h = open(id);
    EXPECT_EQ(h, nullptr);
    // Reached only when the expectation above has failed; it closes the handle so that the
    // remaining ids can still be tried.
    if (h) Bind<decltype(&Jorvane_Stop)>("Jorvane_Stop")(h);
  }
}

// The first argument holds the new bits and the second the mask of bits to change; the result is
// the state before the call. The flags persist between calls, so the first call clears them all
// and its answer, which depends on earlier use, is ignored. From 0, (1, 1) answers 0 and leaves 1,
// (0, 0) answers 1 and leaves 1, (0, 1) answers 1 and leaves 0.
TEST_F(JorvaneLibrary, PriFlagSetsTheMaskedBitsAndAnswersTheOldOnes) {
  auto priFlag = Bind<decltype(&Jorvane_PriFlag)>("Jorvane_PriFlag");
  priFlag(0, ~0u);
  EXPECT_EQ(priFlag(1, 1), 0);
  EXPECT_EQ(priFlag(0, 0), 1);  // empty mask changes nothing
  EXPECT_EQ(priFlag(0, 1), 1);
  EXPECT_EQ(priFlag(0, 0), 0);
}

TEST(JorvaneSourceId, AcceptsLocalFilesAndStreamUrlsOnly) {
  fs::path clip = cxtest::MakeScratchDir("ids") / "clip.avi";
  cxtest::WriteFile(clip, "x");
  // The file holds a single byte and is no video, so parsing an id does not depend on decodable
  // content. The * is stripped from the resulting location.
  auto file = jorvane::ParseSourceId(u"*" + std::u16string(clip.u16string()));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->kind, jorvane::SourceTarget::File);
  EXPECT_EQ(file->location, clip.string());
  // The upper-case RTSP entry shows that the scheme is matched without regard to case.
  for (const char16_t* url : {u"rtsp://192.168.1.10:554/stream1", u"RTSP://cam/x", u"rtsps://cam/x",
                              u"http://cam/video.mjpg", u"https://cam/video.mjpg"}) {
    auto t = jorvane::ParseSourceId(url);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->kind, jorvane::SourceTarget::Url);
  }
  // In order: no host, a single slash, two schemes outside the accepted set, and a line break
  // inside an otherwise good URL.
  for (const char16_t* bad : {u"rtsp://", u"rtsp:/cam", u"udp://0.0.0.0:5000", u"subfile,,start,0,end,0,,:/etc/x",
                              u"http://cam/\nx"}) {
    EXPECT_FALSE(jorvane::ParseSourceId(bad));
  }
}

namespace {

// Passed to the library as the callback's context, so it must outlive the push. The mutex guards
// the fields because the callback runs on another thread than the waiting test.
struct PushSink {
  std::mutex m;
  std::condition_variable cv;
  int frames = 0;
  bool ended = false;
  int width = 0, height = 0, bits = 0;
  static void OnFrame(const void* rows, const BITMAPINFOHEADER* header, void* context) {
    auto* self = static_cast<PushSink*>(context);
    std::lock_guard lock(self->m);
    // A null rows or header pointer is the end signal and is not counted as a frame. Only this
    // branch notifies, since the tests wait for the end and not for single frames.
    if (!rows || !header) {
      self->ended = true;
      self->cv.notify_all();
      return;
    }
    ++self->frames;
    self->width = header->biWidth;
    self->height = header->biHeight;
    self->bits = header->biBitCount;
  }
};

}  // namespace

TEST_F(JorvaneLibrary, PushesEveryFrameOfAFileThenTheEnd) {
  fs::path clip = cxtest::MakeScratchDir("push") / "clip.avi";
  {
    // The inner scope destroys the writer, which completes the AVI before the library opens it.
    cv::VideoWriter writer(clip.string(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10, cv::Size(64, 48));
    if (!writer.isOpened()) GTEST_SKIP() << "no video writer in this OpenCV";
    for (int i = 0; i < 12; ++i) writer.write(cv::Mat(48, 64, CV_8UC3, cv::Scalar(i * 20, 0, 0)));
  }
  auto open = Bind<decltype(&Jorvane_Open)>("Jorvane_Open");
  auto stop = Bind<decltype(&Jorvane_Stop)>("Jorvane_Stop");
  HJorvane h = open((u"*" + clip.u16string()).c_str());
  ASSERT_NE(h, nullptr);
  int w = 0, hh = 0;
  ASSERT_EQ(Bind<decltype(&Jorvane_get_Size)>("Jorvane_get_Size")(h, &w, &hh), S_OK);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(hh, 48);
  int32_t duration = 0;
  ASSERT_EQ(Bind<decltype(&Jorvane_get_Duration)>("Jorvane_get_Duration")(h, &duration), S_OK);
  // The duration counts frames: 12 frames at 10 per second give 12, not 1.2 seconds.
  EXPECT_EQ(duration, 12);
  // What a file cannot do is refused, not pretended.
  int v = 0;
  EXPECT_LT(Bind<decltype(&Jorvane_get_Para)>("Jorvane_get_Para")(h, NETPARA_EXPOSURE, &v), 0);
  EXPECT_LT(Bind<decltype(&Jorvane_Capture)>("Jorvane_Capture")(h, nullptr, nullptr), 0);
  NetCameraRecord rec{};
  EXPECT_EQ(Bind<decltype(&Jorvane_get_Inst)>("Jorvane_get_Inst")(&rec, h), nullptr);

  PushSink sink;
  auto push = Bind<decltype(&Jorvane_StartPushMode)>("Jorvane_StartPushMode");
  // A refused null callback must leave the handle unstarted, as the next call has to succeed. Once
  // the push runs, a second start is refused.
  EXPECT_EQ(push(h, nullptr, nullptr, &sink), E_POINTER);
  ASSERT_EQ(push(h, &PushSink::OnFrame, nullptr, &sink), S_OK);
  EXPECT_EQ(push(h, &PushSink::OnFrame, nullptr, &sink), E_UNEXPECTED);
  {
    std::unique_lock lock(sink.m);
    // The predicate also covers an end that came before the wait began. The time limit turns a
    // stalled push into a failure instead of a hang.
    ASSERT_TRUE(sink.cv.wait_for(lock, std::chrono::seconds(20), [&] { return sink.ended; }));
  }
  EXPECT_EQ(sink.frames, 12);
  EXPECT_EQ(sink.width, 64);
  EXPECT_EQ(sink.height, 48);
  EXPECT_EQ(sink.bits, 24);
  int32_t pos = 0;
  EXPECT_EQ(Bind<decltype(&Jorvane_get_Pos)>("Jorvane_get_Pos")(h, &pos), S_OK);
  // After the last frame the position equals the duration.
  EXPECT_EQ(pos, 12);
  EXPECT_EQ(stop(h), S_OK);
}

TEST_F(JorvaneLibrary, StopDuringAPushReturnsAndNoCallbackFollows) {
  fs::path clip = cxtest::MakeScratchDir("stop") / "long.avi";
  {
    cv::VideoWriter writer(clip.string(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 25, cv::Size(320, 240));
    if (!writer.isOpened()) GTEST_SKIP() << "no video writer in this OpenCV";
    // 300 frames at a nominal 25 per second make 12 seconds of video, so that the stop below comes
    // well before the end.
    for (int i = 0; i < 300; ++i) writer.write(cv::Mat(240, 320, CV_8UC3, cv::Scalar(0, i % 255, 0)));
  }
  HJorvane h = Bind<decltype(&Jorvane_Open)>("Jorvane_Open")((u"*" + clip.u16string()).c_str());
  ASSERT_NE(h, nullptr);
  PushSink sink;
  ASSERT_EQ(Bind<decltype(&Jorvane_StartPushMode)>("Jorvane_StartPushMode")(h, &PushSink::OnFrame, nullptr, &sink),
            S_OK);
  EXPECT_EQ(Bind<decltype(&Jorvane_Stop)>("Jorvane_Stop")(h), S_OK);
  std::lock_guard lock(sink.m);
  // Zero is a valid count here, because the stop may come before the first frame is delivered.
  int seen = sink.frames;
  EXPECT_FALSE(sink.ended);  // a stop is not an end of stream
  EXPECT_LE(seen, 300);
}

namespace {

// Stills as the application's callback gets them, on the push thread.
struct StillSink {
  std::mutex m;
  std::condition_variable cv;
  int calls = 0;
  bool empty = false;
  uint32_t size = 0;
  BITMAPINFOHEADER header{};
  // The context comes first here, unlike in the frame callback. The header is copied so that the
  // test can inspect it after the callback has returned; of the bytes, only their presence and
  // size are kept.
  static void OnStill(void* context, const void* bytes, uint32_t size, const BITMAPINFOHEADER* header) {
    auto* self = static_cast<StillSink*>(context);
    std::lock_guard lock(self->m);
    ++self->calls;
    self->empty = !bytes || !header;
    self->size = size;
    if (header) self->header = *header;
    self->cv.notify_all();
  }
  // The count is cumulative, so the second still is awaited with 2. Returns false if it has not
  // come within 20 seconds.
  bool WaitFor(int n) {
    std::unique_lock lock(m);
    return cv.wait_for(lock, std::chrono::seconds(20), [&] { return calls >= n; });
  }
};

}  // namespace

TEST_F(JorvaneLibrary, StillIsTheFrameBeingPushedOneAtATime) {
  fs::path clip = cxtest::MakeScratchDir("still") / "clip.avi";
  {
    // The width of 62 makes row padding visible: 62 * 3 = 186 bytes pad to 188, so a still has 188
    // * 48 = 9024 bytes, where unpadded rows would give 8928.
    cv::VideoWriter writer(clip.string(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10, cv::Size(62, 48));
    if (!writer.isOpened()) GTEST_SKIP() << "no video writer in this OpenCV";
    for (int i = 0; i < 3; ++i) writer.write(cv::Mat(48, 62, CV_8UC3, cv::Scalar(0, 0, i * 50)));
  }
  auto capture = Bind<decltype(&Jorvane_Capture)>("Jorvane_Capture");
  HJorvane h = Bind<decltype(&Jorvane_Open)>("Jorvane_Open")((u"*" + clip.u16string()).c_str());
  ASSERT_NE(h, nullptr);
  StillSink still;
  // Nothing streams yet: no frame can become a still.
  EXPECT_EQ(capture(h, &StillSink::OnStill, &still), E_UNEXPECTED);

  // A sink that holds each frame until the test lets it go.
  struct Gate {
    std::mutex m;
    std::condition_variable cv;
    int arrived = 0, allowed = 0;
    static void OnFrame(const void* rows, const BITMAPINFOHEADER*, void* context) {
      auto* self = static_cast<Gate*>(context);
      std::unique_lock lock(self->m);
      // The end signal must not wait at the gate, since no Allow call is made for it.
      if (!rows) return;
      const int mine = ++self->arrived;
      self->cv.notify_all();
      // Blocks the push thread inside the callback until this frame's number is allowed. The wait
      // releases the mutex, which lets WaitArrived and Allow run meanwhile.
      self->cv.wait(lock, [&] { return self->allowed >= mine; });
    }
    bool WaitArrived(int n) {
      std::unique_lock lock(m);
      return cv.wait_for(lock, std::chrono::seconds(20), [&] { return arrived >= n; });
    }
    void Allow(int n) {
      std::lock_guard lock(m);
      // Sets a level rather than adding to it: 2 lets frames 1 and 2 pass and still holds frame 3.
      allowed = n;
      cv.notify_all();
    }
  } gate;
  ASSERT_EQ(Bind<decltype(&Jorvane_StartPushMode)>("Jorvane_StartPushMode")(h, &Gate::OnFrame, nullptr, &gate), S_OK);
  ASSERT_TRUE(gate.WaitArrived(1));
  // Frame 1 is held in its callback, so the request is certain to be pending when the second one
  // is refused.
  ASSERT_EQ(capture(h, &StillSink::OnStill, &still), S_OK);
  // One still at a time.
  EXPECT_EQ(capture(h, &StillSink::OnStill, &still), E_UNEXPECTED);
  gate.Allow(1);
  ASSERT_TRUE(still.WaitFor(1));
  {
    std::lock_guard lock(still.m);
    EXPECT_FALSE(still.empty);
    EXPECT_EQ(still.header.biCompression, 0u);
    EXPECT_EQ(still.header.biBitCount, 24);
    EXPECT_EQ(still.header.biWidth, 62);
    EXPECT_EQ(still.header.biHeight, 48);
    // Every row the header announces is in the bytes (rows padded to 4).
    EXPECT_EQ(still.size, uint32_t(((62 * 3 + 3) & ~3) * 48));
  }
  // Asked for again while the last frame is out: that frame answers it.
  ASSERT_TRUE(gate.WaitArrived(2));
  // No still is requested for frame 2; it is let through only to bring up frame 3, the clip's
  // last.
  gate.Allow(2);
  ASSERT_TRUE(gate.WaitArrived(3));
  ASSERT_EQ(capture(h, &StillSink::OnStill, &still), S_OK);
  gate.Allow(3);
  ASSERT_TRUE(still.WaitFor(2));
  {
    std::lock_guard lock(still.m);
    EXPECT_FALSE(still.empty);
  }
  EXPECT_EQ(Bind<decltype(&Jorvane_Stop)>("Jorvane_Stop")(h), S_OK);
  std::lock_guard lock(still.m);
  // Two accepted requests gave two callbacks; neither the refused requests nor the stop added one.
  EXPECT_EQ(still.calls, 2);
}
