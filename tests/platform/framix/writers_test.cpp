// The SER writer (header, frames, trailer; a failed write keeps what was
// written), the display buffer's hand-off between threads, and overlays
// stamped into frames.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>

#include <opencv2/videoio.hpp>

#include <random>
#include <string>

#include "app/view/engine/ser_file.h"
#include "platform/framix/display_buffer.h"
#include "platform/framix/frame_writer.h"
#include "platform/framix/overlay.h"
#include "platform/win/dib.h"
#include "session_support.h"

namespace {

using namespace framixtest;

framix::RawFrame BayerFrame(int w, int h, int bits, uint8_t fill) {
  framix::RawFrame r;
  r.width = w;
  r.height = h;
  r.bits = bits;
  r.fourcc = 0x42474752;  // 'RGGB'
  r.data.assign(size_t(w) * h * (bits > 8 ? 2 : 1), fill);
  r.arrivalNs = 1;
  return r;
}

class SerWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeTempDir("framix-ser");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::filesystem::path dir_;
};

TEST_F(SerWriterTest, WritesHeaderFramesAndTimeStampsTheReaderAccepts) {
  const auto path = dir_ / "a.ser";
  HRESULT hr = E_FAIL;
  auto w = framix::CreateSerWriter(path, true, "VarnC", &hr);
  ASSERT_TRUE(w);
  ASSERT_TRUE(w->WantsRaw());
  for (int i = 0; i < 3; ++i) {
    framix::RawFrame r = BayerFrame(64, 32, 12, uint8_t(i));
    framix::RecordInput in;
    in.raw = &r;
    ASSERT_EQ(w->Write(in), S_OK);
  }
  // Another geometry cannot join a SER file.
  framix::RawFrame other = BayerFrame(32, 32, 12, 0);
  framix::RecordInput in;
  in.raw = &other;
  EXPECT_LT(w->Write(in), 0);
  ASSERT_LT(w->Finish(), 0);  // the refused frame is reported again at the end
  SerReader reader;
  ASSERT_EQ(OpenSerFile(path, &reader), kSerOpened);
  EXPECT_EQ(std::string(reader.header.fileId, 14), "LUCAM-RECORDER");
  EXPECT_EQ(int32_t{reader.header.frameCount}, 3);
  EXPECT_EQ(int32_t{reader.header.bitsPerSample}, 12);
  EXPECT_EQ(int32_t{reader.header.byteOrder}, 0);
  // 32 rows (even): bottom-first RGGB reads GBRG from the top.
  EXPECT_EQ(int32_t{reader.header.colourId}, kSerGbrg);
  EXPECT_EQ(std::string(reader.header.instrument, 5), "VarnC");
  EXPECT_GT(int64_t{reader.header.dateTimeUtc}, 630000000000000000);
  CloseSerFile(&reader);
  EXPECT_EQ(std::filesystem::file_size(path), 178u + 3u * 64 * 32 * 2 + 3u * 8);
}

// The camera's code names stored rows 0 and 1 column by column, bottom row
// first; the SER colour id names the file's first (top) rows row by row.
TEST_F(SerWriterTest, TheColourIdNamesThePatternOfTheTopRows) {
  const struct {
    const char* code;
    int height;
    int32_t id;
  } cases[] = {{"GBRG", 32, kSerBggr}, {"GBRG", 33, kSerGrbg}, {"GRBG", 32, kSerRggb},
               {"GRBG", 33, kSerGbrg}, {"BGGR", 32, kSerGrbg}, {"RGGB", 33, kSerRggb}};
  for (const auto& c : cases) {
    const auto path = dir_ / (std::string(c.code) + std::to_string(c.height) + ".ser");
    HRESULT hr = E_FAIL;
    auto w = framix::CreateSerWriter(path, true, "VarnC", &hr);
    ASSERT_TRUE(w) << c.code;
    framix::RawFrame r = BayerFrame(16, c.height, 8, 7);
    std::memcpy(&r.fourcc, c.code, 4);
    framix::RecordInput in;
    in.raw = &r;
    ASSERT_EQ(w->Write(in), S_OK) << c.code;
    ASSERT_EQ(w->Finish(), S_OK) << c.code;
    SerReader reader;
    ASSERT_EQ(OpenSerFile(path, &reader), kSerOpened) << c.code;
    EXPECT_EQ(int32_t{reader.header.colourId}, c.id) << c.code << " " << c.height;
    CloseSerFile(&reader);
  }
}

TEST_F(SerWriterTest, AFrameThatCannotBeWrittenFailsAndKeepsTheFramesBefore) {
  const auto path = dir_ / "full.ser";
  HRESULT hr = E_FAIL;
  auto w = framix::CreateSerWriter(path, true, "", &hr);
  ASSERT_TRUE(w);
  const size_t frameBytes = 64 * 32;
  // The file may grow to the header and two and a half frames.
  signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  small.rlim_cur = 178 + frameBytes * 5 / 2;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  HRESULT results[4];
  for (int i = 0; i < 4; ++i) {
    framix::RawFrame r = BayerFrame(64, 32, 8, uint8_t(10 + i));
    framix::RecordInput in;
    in.raw = &r;
    results[i] = w->Write(in);
  }
  w->Finish();
  setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_EQ(results[0], S_OK);
  EXPECT_EQ(results[1], S_OK);
  EXPECT_LT(results[2], 0);
  EXPECT_LT(results[3], 0);
  SerReader reader;
  ASSERT_EQ(OpenSerFile(path, &reader), kSerOpened);
  EXPECT_EQ(int32_t{reader.header.frameCount}, 2);
  CloseSerFile(&reader);
}

TEST_F(SerWriterTest, ColourFramesAreStoredAsBgr) {
  const auto path = dir_ / "c.ser";
  HRESULT hr = E_FAIL;
  auto w = framix::CreateSerWriter(path, false, "", &hr);
  ASSERT_TRUE(w);
  std::vector<uint8_t> rgb(8 * 8 * 3);
  for (size_t i = 0; i < rgb.size(); i += 3) rgb[i] = 255;  // red
  framix::RecordInput in;
  in.rgb = rgb.data();
  in.width = 8;
  in.height = 8;
  ASSERT_EQ(w->Write(in), S_OK);
  ASSERT_EQ(w->Finish(), S_OK);
  std::ifstream f(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(f)), {});
  ASSERT_EQ(bytes.size(), 178u + 8 * 8 * 3 + 8);
  int32_t colour = 0;
  std::memcpy(&colour, &bytes[18], 4);
  EXPECT_EQ(colour, 101);
  EXPECT_EQ(uint8_t(bytes[178]), 0);     // blue first
  EXPECT_EQ(uint8_t(bytes[180]), 255);   // red last
}

TEST_F(SerWriterTest, AFolderThatCannotTakeTheFileFailsAtOnce) {
  HRESULT hr = S_OK;
  EXPECT_FALSE(framix::CreateSerWriter(dir_ / "no" / "such" / "x.ser", true, "", &hr));
  EXPECT_LT(hr, 0);
}

// Frames for the AVI writer: a flat top half of level `level` (to tell frames
// apart when read back) over a bottom half of noise (so JPEG frames are big).
std::vector<uint8_t> LevelFrame(int w, int h, uint8_t level, std::mt19937* noise) {
  std::vector<uint8_t> rgb(size_t(w) * h * 3, level);
  for (size_t i = size_t(w) * (h / 2) * 3; i < rgb.size(); ++i) rgb[i] = uint8_t((*noise)());
  return rgb;
}

// Reads an AVI back with OpenCV: the mean of each frame's top half.
std::vector<double> ReadAviLevels(const std::filesystem::path& path, int* width = nullptr) {
  std::vector<double> levels;
  cv::VideoCapture in(path.string());
  if (!in.isOpened()) return levels;
  if (width) *width = int(in.get(cv::CAP_PROP_FRAME_WIDTH));
  cv::Mat m;
  while (in.read(m)) levels.push_back(cv::mean(m(cv::Rect(0, 0, m.cols, m.rows / 2)))[0]);
  return levels;
}

TEST_F(SerWriterTest, AviFramesReadBackInOrderAlsoAcrossFileParts) {
  struct Case {
    const char* name;
    uint64_t partLimit;
    int frames;
  };
  const Case cases[] = {{"one part", framix::kAviRiffLimit, 5}, {"many parts", 40000, 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir_ / "a.avi";
    HRESULT hr = E_FAIL;
    auto w = framix::CreateAviWriter(path, 25, 96, 64, &hr, c.partLimit);
    ASSERT_TRUE(w);
    std::mt19937 noise(1);
    for (int i = 0; i < c.frames; ++i) {
      auto rgb = LevelFrame(96, 64, uint8_t(8 * i), &noise);
      framix::RecordInput in;
      in.rgb = rgb.data();
      in.width = 96;
      in.height = 64;
      ASSERT_EQ(w->Write(in), S_OK);
    }
    // The stream's size is fixed.
    std::vector<uint8_t> other(32 * 32 * 3);
    framix::RecordInput bad;
    bad.rgb = other.data();
    bad.width = bad.height = 32;
    EXPECT_LT(w->Write(bad), 0);
    w->Finish();
    int width = 0;
    const auto levels = ReadAviLevels(path, &width);
    EXPECT_EQ(width, 96);
    ASSERT_EQ(levels.size(), size_t(c.frames));
    for (int i = 0; i < c.frames; ++i) EXPECT_NEAR(levels[i], 8 * i, 4) << "frame " << i;
    std::ifstream f(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(f)), {});
    EXPECT_EQ(bytes.find("AVIX") != std::string::npos, c.partLimit < framix::kAviRiffLimit);
  }
}

TEST_F(SerWriterTest, AnAviFrameThatCannotBeWrittenFailsAndKeepsTheFramesBefore) {
  const auto path = dir_ / "full.avi";
  HRESULT hr = E_FAIL;
  auto w = framix::CreateAviWriter(path, 25, 96, 64, &hr);
  ASSERT_TRUE(w);
  const uint64_t header = std::filesystem::file_size(path);
  std::mt19937 noise(2);
  std::vector<std::vector<uint8_t>> frames;
  for (int i = 0; i < 6; ++i) frames.push_back(LevelFrame(96, 64, uint8_t(30 * i), &noise));
  signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  // Room for the header and some of the frames (each several kB of noise).
  small.rlim_cur = header + 12000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::vector<HRESULT> results;
  for (const auto& rgb : frames) {
    framix::RecordInput in;
    in.rgb = rgb.data();
    in.width = 96;
    in.height = 64;
    results.push_back(w->Write(in));
  }
  const HRESULT finished = w->Finish();
  setrlimit(RLIMIT_FSIZE, &old);
  size_t written = 0;
  while (written < results.size() && results[written] == S_OK) ++written;
  ASSERT_GT(written, 0u);
  ASSERT_LT(written, results.size());
  for (size_t i = written; i < results.size(); ++i) EXPECT_LT(results[i], 0);
  EXPECT_LT(finished, 0);  // the failure is reported again at the end
  const auto levels = ReadAviLevels(path);
  ASSERT_EQ(levels.size(), written);
  for (size_t i = 0; i < written; ++i) EXPECT_NEAR(levels[i], 30.0 * double(i), 4);
}

// A recording whose file is removed while it runs (the file, or its whole
// folder) fails its next frame, or its finish when the removal came after
// the last frame; a file whose folder was only renamed is still there and
// finishes well.
TEST_F(SerWriterTest, ARecordingWhoseFileIsRemovedFailsAndOneMovedFinishes) {
  enum class Change { RemoveFolder, RemoveFile, RenameFolder };
  struct Case {
    const char* name;
    const char* file;
    Change change;
    bool beforeLastFrame;
  };
  const Case cases[] = {
      {"ser, folder removed, then a frame", "a.ser", Change::RemoveFolder, true},
      {"ser, folder removed, then the stop", "a.ser", Change::RemoveFolder, false},
      {"ser, file removed, then a frame", "a.ser", Change::RemoveFile, true},
      {"ser, folder renamed", "a.ser", Change::RenameFolder, true},
      {"avi, folder removed, then a frame", "a.avi", Change::RemoveFolder, true},
      {"avi, folder removed, then the stop", "a.avi", Change::RemoveFolder, false},
      {"avi, folder renamed", "a.avi", Change::RenameFolder, false},
  };
  std::mt19937 noise(3);
  const std::vector<uint8_t> rgb = LevelFrame(96, 64, 40, &noise);
  framix::RecordInput in;
  in.rgb = rgb.data();
  in.width = 96;
  in.height = 64;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto folder = dir_ / "records";
    std::filesystem::create_directories(folder);
    const auto path = folder / c.file;
    const bool ser = std::string(c.file).ends_with(".ser");
    HRESULT hr = E_FAIL;
    auto w = ser ? framix::CreateSerWriter(path, false, "", &hr) : framix::CreateAviWriter(path, 25, 96, 64, &hr);
    ASSERT_TRUE(w);
    ASSERT_EQ(w->Write(in), S_OK);
    const auto moved = dir_ / "moved";
    switch (c.change) {
      case Change::RemoveFolder: std::filesystem::remove_all(folder); break;
      case Change::RemoveFile: std::filesystem::remove(path); break;
      case Change::RenameFolder: std::filesystem::rename(folder, moved); break;
    }
    const HRESULT next = c.beforeLastFrame ? w->Write(in) : S_OK;
    const HRESULT finished = w->Finish();
    if (c.change == Change::RenameFolder) {
      EXPECT_EQ(next, S_OK);
      EXPECT_EQ(finished, S_OK);
      EXPECT_TRUE(std::filesystem::is_regular_file(moved / c.file));
    } else {
      if (c.beforeLastFrame) {
        EXPECT_LT(next, 0) << "the frame after the removal fails";
      }
      EXPECT_LT(finished, 0) << "the finish reports the lost file";
    }
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    std::filesystem::remove_all(moved, ec);
  }
}

TEST(DisplayBuffer, AFrameArrivingWhileTheViewPaintsIsDroppedNotQueued) {
  framix::DisplayBuffer b;
  std::memset(b.BeginWrite(4, 2), 1, 24);
  ASSERT_TRUE(b.Publish(10));
  EXPECT_TRUE(b.ClaimNotice());
  EXPECT_FALSE(b.ClaimNotice());  // one pending at most
  FramixFrameView v{};
  ASSERT_TRUE(b.Lock(&v));        // the view paints frame 1...
  std::memset(b.BeginWrite(4, 2), 2, 24);
  EXPECT_FALSE(b.Publish(20));    // ...so frame 2 is dropped
  b.Unlock();
  EXPECT_TRUE(b.ClaimNotice());   // painting cleared the notice
  std::memset(b.BeginWrite(4, 2), 3, 24);
  ASSERT_TRUE(b.Publish(30));
  std::memset(b.BeginWrite(4, 2), 4, 24);
  ASSERT_TRUE(b.Publish(40));     // frame 3 replaced unseen
  ASSERT_TRUE(b.Lock(&v));
  EXPECT_EQ(v.rgb[0], 4);
  EXPECT_EQ(v.arrivalNs, 40);
  b.Unlock();
  FramixFrameStats s{};
  b.Stats(&s);
  EXPECT_EQ(s.converted, 3u);
  EXPECT_EQ(s.painted, 2u);
  EXPECT_EQ(s.dropped, 2u);
}

TEST(DisplayBuffer, HandsWholeFramesAcrossThreads) {
  framix::DisplayBuffer b;
  std::atomic<bool> done{false};
  std::atomic<uint64_t> accepted{0};
  std::thread engine([&] {
    // A frame that meets the painter holding the buffer is dropped, not
    // waited for; keep going past the 2000 until some frames went through,
    // however the two threads happen to interleave on a busy machine.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int i = 1; i <= 2000 || (accepted < 100 && std::chrono::steady_clock::now() < give_up); ++i) {
      const int w = 8 + (i % 3), h = 4;
      std::memset(b.BeginWrite(w, h), i & 0xFF, size_t(w) * h * 3);
      if (b.Publish(i)) ++accepted;
    }
    done = true;
  });
  uint64_t seen = 0;
  while (!done) {
    FramixFrameView v{};
    if (!b.Lock(&v)) continue;
    // Every byte of a frame belongs to the same frame.
    const size_t n = size_t(v.stride) * v.height;
    for (size_t i = 1; i < n; ++i) ASSERT_EQ(v.rgb[i], v.rgb[0]);
    EXPECT_GE(v.sequence, seen);
    seen = v.sequence;
    b.Unlock();
    std::this_thread::yield();
  }
  engine.join();
  FramixFrameStats s{};
  b.Stats(&s);
  EXPECT_GT(s.converted, 0u);
  EXPECT_EQ(s.converted, accepted.load());
}

TEST(Overlay, MarkerIsStampedAtTheCentreAndMovesWithItsOffset) {
  framix::Overlay o;
  EXPECT_FALSE(o.Active());
  MarkerGeoRecord geo{};
  geo.type = 1;
  geo.colour = 0x0000FF;  // red
  geo.value1 = geo.value2 = 10;
  o.SetMarkerGeo(geo);
  ASSERT_TRUE(o.Active());
  std::vector<uint8_t> rgb(64 * 64 * 3, 0);
  o.Stamp(rgb.data(), 64, 64, false, RECT{0, 0, 64, 64});
  const uint8_t* centre = &rgb[(32 * 64 + 32) * 3];
  EXPECT_GT(centre[0], 100);
  EXPECT_EQ(centre[2], 0);
  EXPECT_EQ(o.MoveMarker(5, -3), framix::PackPosition(5, -3));
  std::vector<uint8_t> moved(64 * 64 * 3, 0);
  o.Stamp(moved.data(), 64, 64, false, RECT{0, 0, 64, 64});
  EXPECT_GT(moved[(29 * 64 + 37) * 3], 100);
}

TEST(Overlay, WatermarkBlendsByItsTransparency) {
  framix::Overlay o;
  // A block as the application hands it over: malloc'd, so its header is
  // aligned and readable through the record's pointer.
  std::unique_ptr<PackedDib, decltype(&std::free)> dib(CreateDib(1, 2, 24), &std::free);
  ASSERT_NE(dib, nullptr);
  std::memset(DibBits(dib.get()), 200, 8);
  FramixWatermarkRecord rec{50, dib.get()};
  o.SetWatermark(&rec);
  ASSERT_TRUE(o.HasWatermark());
  EXPECT_EQ(o.RotateWatermark(1500), 1500);
  EXPECT_EQ(o.RotateWatermark(-1500), 0);
  std::vector<uint8_t> rgb(4 * 4 * 3, 0);
  o.Stamp(rgb.data(), 4, 4, false, RECT{0, 0, 4, 4});
  EXPECT_NEAR(rgb[0], 100, 2);  // half of 200 over black
  o.SetWatermark(nullptr);
  EXPECT_FALSE(o.HasWatermark());
}

}  // namespace
