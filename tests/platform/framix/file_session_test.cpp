// Playback of video files (duration, position, seek, pause, end and
// restart), URL streams, and the broadcast read back as a URL stream.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/framix/frame_writer.h"
#include "platform/framix/net_source.h"
#include "platform/framix/session.h"
#include "platform/framix/session_table.h"
#include "platform/framix/wide_text.h"
#include "session_support.h"

namespace {

using namespace framixtest;

// Plays a two-second AVI clip, written afresh for each test, through the engine's flat calls and
// checks what a caller sees: state, position, picture, messages and error codes. SetUp makes the
// clip and installs the message poster, Open turns a path, address or device id into a handle, and
// TearDown stops the handles that were collected. Playback runs on its own after framix_start, so
// the tests poll with WaitFor instead of expecting a result at once. Posted messages gather in one
// shared PostLog, which has to be cleared before a test can trust what it finds there.
constexpr int kW = 160, kH = 120, kFrames = 40;
constexpr double kFps = 20;

class FileSession : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeTempDir("framix-file");
    ASSERT_FALSE(dir_.empty());
    PostLog::Get().Clear();
    framix_put_message_poster(&PostLog::Poster);
    video_ = dir_ / "clip.avi";
    // Frame i is a flat grey of 5 x i, so a frame tells its index.
    HRESULT hr = E_FAIL;
    auto writer = framix::CreateAviWriter(video_, kFps, kW, kH, &hr);
    ASSERT_TRUE(writer) << std::hex << hr;
    std::vector<uint8_t> rgb(size_t(kW) * kH * 3);
    for (int i = 0; i < kFrames; ++i) {
      // The highest grey is 5 x 39 = 195, which still fits a byte, so no two frames share a level.
      std::fill(rgb.begin(), rgb.end(), uint8_t(5 * i));
      framix::RecordInput in;
      in.rgb = rgb.data();
      in.width = kW;
      in.height = kH;
      ASSERT_EQ(writer->Write(in), S_OK);
    }
    // The clip must be finished before a test opens it, because an AVI file is only complete once
    // its writer has closed it.
    ASSERT_EQ(writer->Finish(), S_OK);
  }

  void TearDown() override {
    // Sessions stop first, while the poster and the clip they use still exist; only then are both
    // taken away.
    for (FramixHandle h : handles_) framix_stop(h);
    framix_put_message_poster(nullptr);
    // The error code overload keeps a failed removal from throwing out of the teardown.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Kind 4 takes the path straight to framix_file; other kinds are wrapped in a device entry. The
  // texts that the entry points at live only until this function returns.
  FramixHandle Open(int kind, const std::string& id) {
    const std::u16string wide = framix::WideFromUtf8(id);
    FramixHandle h;
    if (kind == 4) {
      h = framix_file(kFrameWindow, kViewWindow, wide.c_str());
    } else {
      CaptureDeviceEntry e{const_cast<char16_t*>(wide.c_str()), const_cast<char16_t*>(u"name"), kind};
      h = framix_device(kFrameWindow, kViewWindow, &e, nullptr, nullptr, nullptr);
    }
    // A zero handle means nothing was opened, so it is returned to the test but not kept for
    // TearDown.
    if (h) handles_.push_back(h);
    return h;
  }

  // Grey level of the frame on screen now.
  int ShownLevel(FramixHandle h) {
    FramixFrameView v{};
    // Without a frame to lock the result is -1, which is no grey level, so tests wait for a value
    // of 0 or more to know that a picture has arrived.
    if (!framix_frame_lock(h, &v)) return -1;
    // Takes the first colour byte of the middle pixel: for 160 x 120 that is (60 x 160 + 80) x 3 =
    // 29040. The frames are grey, so one channel is enough.
    const int level = v.rgb[(size_t(v.height / 2) * v.width + v.width / 2) * 3];
    framix_frame_unlock(h);
    return level;
  }

  std::filesystem::path dir_, video_;
  std::vector<FramixHandle> handles_;
};

TEST_F(FileSession, PlaysAtItsRateReportsDurationAndEndsWithTheEndMessage) {
  FramixHandle h = Open(4, video_.string());
  ASSERT_NE(h, 0u);
  ASSERT_EQ(framix_start(h, kFrameWindow, kMsgStill, 0, 0), S_OK);
  int64_t duration = 0;
  ASSERT_TRUE(framix_get_seek(h, &duration));
  // Times count ten million units to the second: 40 frames at 20 a second give 20,000,000, and the
  // tolerance is a tenth of a second.
  EXPECT_NEAR(double(duration), kFrames / kFps * 1e7, 1e6);
  int w = 0, hh = 0;
  ASSERT_TRUE(WaitFor([&] { return SUCCEEDED(framix_video_size(h, &w, &hh)); }));
  EXPECT_EQ(w, kW);
  ASSERT_TRUE(WaitFor([&] { return framix_get_state(h) == 3; }, 10));
  EXPECT_TRUE(PostLog::Get().Has(1126, kFramixSourceEnded, 0));
  FramixFrameStats s{};
  framix_get_stats(h, &s);
  // Equality shows that the clip was played through with no frame lost and none delivered twice.
  EXPECT_EQ(s.delivered, uint64_t(kFrames));
  // Run again after the end: a file starts over.
  ASSERT_EQ(framix_set_state(h, 1), S_OK);
  ASSERT_TRUE(WaitFor([&] { return framix_get_state(h) == 1; }));
  EXPECT_LT(framix_get_pos(h), duration);
}

TEST_F(FileSession, PauseHoldsThePictureAndSeekShowsTheFrameThere) {
  FramixHandle h = Open(4, video_.string());
  ASSERT_EQ(framix_start(h, kFrameWindow, kMsgStill, 0, 0), S_OK);
  // A picture must be on screen before the pause, or there would be nothing for the pause to hold.
  ASSERT_TRUE(WaitFor([&] { return ShownLevel(h) >= 0; }));
  ASSERT_EQ(framix_set_state(h, 2), S_OK);
  ASSERT_TRUE(WaitFor([&] { return framix_get_state(h) == 2; }));
  int64_t duration = 0;
  ASSERT_TRUE(framix_get_seek(h, &duration));
  // The middle of the file: frame 20, grey 100.
  ASSERT_EQ(framix_set_pos(h, duration / 2), S_OK);
  // Neighbouring frames differ by 5, so a tolerance of 6 admits frames 19 to 21 and small coding
  // losses.
  ASSERT_TRUE(WaitFor([&] { return std::abs(ShownLevel(h) - 100) <= 6; })) << ShownLevel(h);
  EXPECT_NEAR(double(framix_get_pos(h)), duration / 2.0, 1.5e6);
  const int held = ShownLevel(h);
  // At 20 frames a second this wait spans four frames, so a clip still running would have changed
  // its grey by about 20.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(ShownLevel(h), held);
  // Positions past either end are clamped.
  ASSERT_EQ(framix_set_pos(h, -5), S_OK);
  ASSERT_TRUE(WaitFor([&] { return ShownLevel(h) <= 6; }));
  ASSERT_EQ(framix_set_pos(h, duration * 3), S_OK);
  EXPECT_TRUE(WaitFor([&] { return framix_get_pos(h) <= duration; }));
}

// A recording that reaches its time limit reports that limit; when its file
// was removed before (here while the paused source wrote no frame), the
// end reports the failure in its place, so the loss is not taken for a
// recording that ended well.
TEST_F(FileSession, ARecordingWhoseFileWasRemovedReportsAFailureAtItsLimit) {
  FramixHandle h = Open(4, video_.string());
  ASSERT_EQ(framix_start(h, kFrameWindow, kMsgStill, 0, 0), S_OK);
  ASSERT_TRUE(WaitFor([&] { return ShownLevel(h) >= 0; }));
  ASSERT_EQ(framix_set_state(h, 2), S_OK);
  ASSERT_TRUE(WaitFor([&] { return framix_get_state(h) == 2; }));
  // Looks only at message and reason, whatever else the message carries.
  const auto ended = [](uintptr_t reason) {
    for (const Posted& p : PostLog::Get().All())
      if (p.message == 1126 && p.wParam == reason) return true;
    return false;
  };
  for (const bool removed : {false, true}) {
    SCOPED_TRACE(removed ? "file removed" : "file kept");
    const auto folder = dir_ / (removed ? "gone" : "kept");
    std::filesystem::create_directories(folder);
    // Without this the limit message of the first pass would still be in the log during the second
    // and spoil its check.
    PostLog::Get().Clear();
    const std::u16string path = framix::WideFromUtf8((folder / "rec.avi").string());
    ASSERT_EQ(framix_start_capture_astro(h, path.c_str(), 1, 0), S_OK);
    // The folder goes after the recording has started, so the loss hits a recording already under
    // way.
    if (removed) std::filesystem::remove_all(folder);
    ASSERT_TRUE(WaitFor([&] { return !framix_fCapturing(h); }, 10));
    // Each pass checks both reasons and the file, so a recording that reported failure and limit
    // together would not pass.
    EXPECT_EQ(ended(kFramixRecordingFailed), removed);
    EXPECT_EQ(ended(kFramixRecordingLimit), !removed);
    EXPECT_EQ(std::filesystem::exists(folder / "rec.avi"), !removed);
  }
}

TEST_F(FileSession, StartFailuresSayWhatWentWrong) {
  EXPECT_EQ(framix_start(Open(4, (dir_ / "missing.avi").string()), kFrameWindow, kMsgStill, 0, 0), kFramixErrNotFound);
  const auto junk = dir_ / "junk.avi";
  std::ofstream(junk) << "this is not a video";
  const HRESULT hr = framix_start(Open(4, junk.string()), kFrameWindow, kMsgStill, 0, 0);
  EXPECT_TRUE(hr == kFramixErrFileFormat || hr == kFramixErrNoDecoder) << std::hex << hr;
  // A "URL" that names a local file or device is refused.
  EXPECT_EQ(framix_start(Open(6, video_.string()), kFrameWindow, kMsgStill, 0, 0), kFramixErrNotFound);
  EXPECT_EQ(framix_start(Open(6, "file://" + video_.string()), kFrameWindow, kMsgStill, 0, 0), kFramixErrNotFound);
  // An empty path and a missing entry are turned down earlier than the cases above: they get no
  // handle at all.
  EXPECT_EQ(framix_file(kFrameWindow, kViewWindow, u""), 0u);
  EXPECT_EQ(framix_device(kFrameWindow, kViewWindow, nullptr, nullptr, nullptr, nullptr), 0u);
}

TEST_F(FileSession, BroadcastServesTheLivePictureToAUrlSession) {
  FramixHandle source = Open(4, video_.string());
  // A viewer may join after the clip ended: it still gets the last picture.
  ASSERT_EQ(framix_start(source, kFrameWindow, kMsgStill, 0, 0), S_OK);
  auto session = framix::FindSession(source);
  // Port 0 lets the system choose a free port, so parallel test runs do not collide; BroadcastPort
  // then tells which one it was.
  ASSERT_EQ(session->StartBroadcast("127.0.0.1", 0), S_OK);
  EXPECT_TRUE(framix_fBroadcasting(source));
  const uint16_t port = session->BroadcastPort();
  ASSERT_NE(port, 0);
  // The viewer is opened only after the clip has ended, which makes it the late joiner described
  // above.
  ASSERT_TRUE(WaitFor([&] { return framix_get_state(source) == 3; }));

  FramixHandle viewer = Open(5, "http://127.0.0.1:" + std::to_string(port) + "/");
  ASSERT_EQ(framix_start(viewer, kFrameWindow, kMsgStill, 0, 0), S_OK);
  int w = 0, hh = 0;
  EXPECT_TRUE(WaitFor([&] { return SUCCEEDED(framix_video_size(viewer, &w, &hh)); }, 15));
  EXPECT_EQ(w, kW);
  EXPECT_EQ(hh, kH);
  int64_t d = 0;
  EXPECT_FALSE(framix_get_seek(viewer, &d));  // a stream cannot seek
  framix_stop_broadcast(source);
  EXPECT_FALSE(framix_fBroadcasting(source));
}

TEST_F(FileSession, NetworkCameraFramesArriveThroughThePushModeAndItsEndEndsTheSession) {
  // The network-camera SDK serves a local file as a camera ("*" and the path).
  const std::u16string id = u"*" + framix::WideFromUtf8(video_.string());
  // The three SDK functions are linked in directly here and handed over as pointers, so no library
  // has to be loaded by name.
  framix::NetApi api{&Jorvane_Open, &Jorvane_StartPushMode, &Jorvane_Stop};
  auto session = std::make_shared<framix::Session>(kFrameWindow, kViewWindow, kCameraKindNetwork, id,
                                                   framix::MakeNetSource(api, id));
  FramixHandle h = framix::AddSession(session);
  // This session does not come from Open, so its handle is added by hand for TearDown to stop.
  handles_.push_back(h);
  ASSERT_EQ(framix_start(h, kFrameWindow, kMsgStill, 0, 0), S_OK);
  EXPECT_NE(framix_get_interface(h, nullptr), nullptr);
  int w = 0, hh = 0;
  ASSERT_TRUE(WaitFor([&] { return SUCCEEDED(framix_video_size(h, &w, &hh)); }));
  EXPECT_EQ(w, kW);
  EXPECT_EQ(hh, kH);
  ASSERT_TRUE(WaitFor([&] { return framix_get_state(h) == 3; }, 15));
  // The end of a network camera carries 129 in the message, where the end of a file carries 0.
  EXPECT_TRUE(PostLog::Get().Has(1126, kFramixSourceEnded, 129));

  // With no SDK functions set, the session can still be made and registered; the lack shows as an
  // error from framix_start.
  framix::NetApi none;
  auto missing = std::make_shared<framix::Session>(kFrameWindow, kViewWindow, kCameraKindNetwork, id,
                                                   framix::MakeNetSource(none, id));
  FramixHandle m = framix::AddSession(missing);
  handles_.push_back(m);
  EXPECT_EQ(framix_start(m, kFrameWindow, kMsgStill, 0, 0), kFramixErrNotFound);
}

}  // namespace
