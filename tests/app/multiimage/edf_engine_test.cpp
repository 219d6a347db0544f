// The EDF engine: posting and cancelling jobs on its thread, the progress
// protocol of every job kind, file errors, and the fused results of each
// method on generated focus series.
#include <fcntl.h>
#include <fftw3.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/multiimage/engine/edf_engine.h"
#include "app/multiimage/engine/edf_entropy.h"
#include "app/services/fftw_planner_lock.h"
#include "focus_series.h"
#include "platform/pixstore/pixstore.h"
#include "platform/win/dib.h"
#include "support/test_env.h"

namespace {

using edftest::Image;
using namespace std::chrono_literals;

struct Event {
  intptr_t data;
  int32_t code;
  bool operator==(const Event& o) const { return data == o.data && code == o.code; }
};

std::ostream& operator<<(std::ostream& os, const Event& e) { return os << "{" << e.data << ", " << e.code << "}"; }

// Records every report; code 1000 gets a real block, the done report marks
// the end. `pauseAt` holds the engine thread at one percentage until released.
struct Recorder {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<Event> events;
  bool finished = false;
  void* result = nullptr;     // the done report's data
  void* allocated = nullptr;  // the block handed out for code 1000, owned here
  int pauseAt = -100;
  bool paused = false;
  bool release = false;

  ~Recorder() { std::free(allocated); }
  bool WaitFinished(std::chrono::seconds limit = 120s) {
    std::unique_lock<std::mutex> hold(mutex);
    return cv.wait_for(hold, limit, [this] { return finished; });
  }
  std::vector<int32_t> Codes() {
    std::lock_guard<std::mutex> hold(mutex);
    std::vector<int32_t> out;
    for (const auto& e : events) out.push_back(e.code);
    return out;
  }
};

void* Record(void* data, uint32_t w, uint32_t h, void* context, int32_t code) {
  auto* r = static_cast<Recorder*>(context);
  std::unique_lock<std::mutex> hold(r->mutex);
  if (code == 1000) {
    r->events.push_back({0, 1000});
    std::free(r->allocated);
    r->allocated = std::malloc(40 + ((uint64_t(w) * 24 + 31) / 32) * 4 * h);
    return r->allocated;
  }
  if (code == kEdfResultBlockUnused) {
    // Handed back: 1 when it is the block this recorder gave (and still
    // frees, once, when it goes), -1 for anything else.
    r->events.push_back({data && data == r->allocated ? 1 : -1, code});
    return nullptr;
  }
  r->events.push_back({code == 0 && data ? 1 : reinterpret_cast<intptr_t>(data), code});
  if (code == r->pauseAt) {
    r->paused = true;
    r->cv.notify_all();
    r->cv.wait(hold, [r] { return r->release; });
  }
  if (code < 0 || (code == 0 && data)) {
    if (code == 0) r->result = data;
    r->finished = true;
    r->cv.notify_all();
  }
  return nullptr;
}

std::vector<const uint8_t*> Rows(const std::vector<Image>& images) {
  std::vector<const uint8_t*> rows;
  for (const auto& im : images) rows.push_back(im.rows.data());
  return rows;
}

EdfOptions Neutral() {
  EdfOptions o;
  o.option0 = o.option1 = o.option2 = 100;
  o.maxAngle = 10;
  return o;
}

EdfOptions StackDefaults() {
  EdfOptions o;
  o.option0 = 3, o.option1 = 5, o.option2 = 250, o.option3 = 750, o.option4 = 5;
  o.maxAngle = 10;
  return o;
}

class EngineFixture : public ::testing::Test {
 protected:
  void SetUp() override { StartEdfEngine(); }
  void TearDown() override {
    StopEdfEngine();
    SetEdfThreadStartFailureForTesting(false);
    SetEdfWorkerOverride(-1);
  }
};

// Runs fn on another thread; false when it has not returned within the limit.
template <typename Fn>
bool ReturnsWithin(Fn fn, std::chrono::seconds limit) {
  auto done = std::async(std::launch::async, fn);
  if (done.wait_for(limit) == std::future_status::ready) return true;
  ADD_FAILURE() << "did not return; the process is left hanging";
  std::quick_exit(1);
}

TEST_F(EngineFixture, PostsRefuseNoInputsAndTooManyWithoutBlockingTheEngine) {
  Recorder r;
  Image im = edftest::MakeTruth(32, 32, 1);
  std::vector<const uint8_t*> many(513, im.rows.data());
  std::vector<uint8_t> out(im.rows.size());
  // Each refused post returns at once and leaves the engine free for the next.
  int none = 1, noFiles = 1, tooMany = 1;
  const char* path = "unused";
  ReturnsWithin([&] { none = PostEdfImageJob(many.data(), 0, 32, 32, 0, Neutral(), out.data(), &r, Record); }, 30s);
  ReturnsWithin([&] { noFiles = PostEdfFileJob(&path, 0, 0, Neutral(), &r, Record); }, 30s);
  EXPECT_EQ(none, -1);
  EXPECT_EQ(noFiles, -1);
  EXPECT_TRUE(r.Codes().empty());
  ReturnsWithin([&] { tooMany = PostEdfImageJob(many.data(), 513, 32, 32, 0, Neutral(), out.data(), &r, Record); },
                30s);
  EXPECT_EQ(tooMany, -11);
  EXPECT_EQ(r.Codes(), std::vector<int32_t>{-11});
  // The refused post left the engine idle: cancelling returns, and 512 inputs run.
  ReturnsWithin([] { CancelEdfJob(); }, 30s);
  Recorder ok;
  EXPECT_EQ(PostEdfImageJob(many.data(), 512, 32, 32, 0, Neutral(), out.data(), &ok, Record), 0);
  ASSERT_TRUE(ok.WaitFinished());
  EXPECT_EQ(ok.Codes().back(), 0);
}

TEST(EdfEngineStartTest, WithoutAThreadPostsReportOutOfMemoryAndNothingWaits) {
  SetEdfThreadStartFailureForTesting(true);
  StartEdfEngine();
  Recorder r;
  Image im = edftest::MakeTruth(32, 32, 1);
  const uint8_t* rows[2] = {im.rows.data(), im.rows.data()};
  std::vector<uint8_t> out(im.rows.size());
  EXPECT_EQ(PostEdfImageJob(rows, 2, 32, 32, 0, Neutral(), out.data(), &r, Record), -3);
  EXPECT_EQ(r.Codes(), std::vector<int32_t>{-3});
  ReturnsWithin([] { CancelEdfJob(); }, 10s);
  ReturnsWithin([] { StopEdfEngine(); }, 10s);
  SetEdfThreadStartFailureForTesting(false);
}

TEST_F(EngineFixture, ImageJobProgressFollowsTheProtocol) {
  const Image truth = edftest::MakeTruth(64, 48, 2);
  const std::vector<Image> series = edftest::MakeFocusSeries(truth, 5, 1.0);
  const auto rows = Rows(series);
  const struct {
    int param;
    std::vector<Event> expected;
  } cases[] = {
      {0,
       {{0, 2}, {0, 1001}, {0, 2}, {1, 1001}, {0, 5}, {2, 1001}, {0, 8}, {3, 1001}, {0, 11}, {4, 1001}, {0, 14},
        {0, 20}, {0, 20}, {0, 35}, {0, 50}, {0, 65}, {0, 80}, {0, 100}, {1, 0}}},
      {(1 << 8) | 1,
       {{0, 2}, {0, 1001}, {0, 2}, {1, 1001}, {0, 5}, {2, 1001}, {0, 8}, {3, 1001}, {0, 11}, {4, 1001}, {0, 14},
        {0, 20}, {0, 30}, {0, 30}, {0, 43}, {0, 56}, {0, 69}, {0, 82}, {0, 100}, {1, 0}}},
  };
  for (const auto& c : cases) {
    Recorder r;
    std::vector<uint8_t> out(truth.rows.size());
    ASSERT_EQ(PostEdfImageJob(rows.data(), rows.size(), 64, 48, c.param, Neutral(), out.data(), &r, Record), 0);
    ASSERT_TRUE(r.WaitFinished());
    std::lock_guard<std::mutex> hold(r.mutex);
    EXPECT_EQ(r.events, c.expected) << "param " << c.param;
  }
}

class FileJobFixture : public EngineFixture {
 protected:
  std::string Save(const Image& im, const std::string& name) {
    PackedDib* dib = CreateDib(im.width, im.height, 24);
    std::memcpy(DibBits(dib), im.rows.data(), im.rows.size());
    const std::string path = (dir_ / name).string();
    ImageOptions options;
    std::memset(&options, 0, sizeof options);
    EXPECT_NE(Pixstore_Save(path.c_str(), dib, &options), 0);
    std::free(dib);
    return path;
  }
  std::string SaveGrey(int w, int h, const std::string& name) {
    PackedDib* dib = CreateDib(w, h, 8);
    const std::string path = (dir_ / name).string();
    ImageOptions options;
    std::memset(&options, 0, sizeof options);
    EXPECT_NE(Pixstore_Save(path.c_str(), dib, &options), 0);
    std::free(dib);
    return path;
  }
  std::filesystem::path dir_ = cxtest::MakeScratchDir("edf");
};

TEST_F(FileJobFixture, FileJobProgressAndResultBlock) {
  const Image truth = edftest::MakeTruth(64, 48, 3);
  const std::vector<Image> series = edftest::MakeFocusSeries(truth, 3, 1.0);
  std::vector<std::string> names;
  for (int i = 0; i < 3; ++i) names.push_back(Save(series[i], "s" + std::to_string(i) + ".bmp"));
  std::vector<const char*> paths;
  for (const auto& n : names) paths.push_back(n.c_str());
  Recorder r;
  ASSERT_EQ(PostEdfFileJob(paths.data(), 3, 0, Neutral(), &r, Record), 0);
  ASSERT_TRUE(r.WaitFinished());
  const std::vector<int32_t> expected = {1, 3, 4, 9, 14, 20, 20, 45, 70, 100, 1000, 0};
  EXPECT_EQ(r.Codes(), expected);
  // Workers read the files after the first: same reports, same pixels.
  for (int workers : {2, 4}) {
    SetEdfWorkerOverride(workers);
    Recorder shared;
    ASSERT_EQ(PostEdfFileJob(paths.data(), 3, 0, Neutral(), &shared, Record), 0);
    ASSERT_TRUE(shared.WaitFinished());
    EXPECT_EQ(shared.Codes(), expected) << workers << " workers";
    ASSERT_TRUE(shared.result);
    EXPECT_EQ(std::memcmp(shared.result, r.result, 40 + 64 * 3 * 48), 0) << workers << " workers";
  }
  SetEdfWorkerOverride(-1);
  ASSERT_TRUE(r.result);
  const auto* h = static_cast<const BITMAPINFOHEADER*>(r.result);
  EXPECT_EQ(h->biSize, 40u);
  EXPECT_EQ(h->biWidth, 64);
  EXPECT_EQ(h->biHeight, 48);
  EXPECT_EQ(h->biBitCount, 24);
  EXPECT_EQ(h->biClrUsed, 0u);
  EXPECT_EQ(h->biSizeImage, 64u * 3 * 48);
  // The same series in memory gives the same pixels.
  Recorder mem;
  std::vector<uint8_t> out(truth.rows.size());
  const auto rows = Rows(series);
  ASSERT_EQ(PostEdfImageJob(rows.data(), 3, 64, 48, 0, Neutral(), out.data(), &mem, Record), 0);
  ASSERT_TRUE(mem.WaitFinished());
  EXPECT_EQ(std::memcmp(static_cast<uint8_t*>(r.result) + 40, out.data(), out.size()), 0);
}

TEST_F(FileJobFixture, FileErrorsNameTheFailingFile) {
  const Image a = edftest::MakeTruth(40, 30, 4);
  const Image other = edftest::MakeTruth(41, 30, 5);
  const std::string good0 = Save(a, "a0.bmp"), good1 = Save(a, "a1.bmp");
  const std::string wrongSize = Save(other, "b.bmp");
  const std::string grey = SaveGrey(40, 30, "g.bmp");
  const std::string missing = (dir_ / "missing.bmp").string();
  const std::string junk = (dir_ / "junk.bmp").string();
  cxtest::WriteFile(junk, "not an image at all");
  const struct {
    std::vector<std::string> files;
    Event last;
  } cases[] = {
      {{good0, good1, missing}, {2, -8}},
      {{good0, good1, junk, good0}, {2, -8}},
      {{missing, good0}, {0, -8}},
      {{good0, wrongSize, good1}, {1, -9}},
      {{good0, good1, wrongSize}, {2, -9}},
      {{good0, grey}, {0, -10}},
      {{grey, good0}, {0, -10}},
      // Files read side by side by the workers: the first failing one in
      // file order is named, after the progress of those before it.
      {{good0, wrongSize, junk}, {1, -9}},
      {{good0, good1, good0, junk, wrongSize, good1}, {3, -8}},
      {{good0, good1, good0, good1, good0, wrongSize}, {5, -9}},
      {{good0, good1, good0, good1, grey, missing}, {0, -10}},
  };
  for (int method : {0, 1, 2}) {
    for (const auto& c : cases) {
      std::vector<const char*> paths;
      for (const auto& f : c.files) paths.push_back(f.c_str());
      std::vector<Event> alone;
      for (int workers : {0, 2, 4}) {
        SetEdfWorkerOverride(workers);
        Recorder r;
        ASSERT_EQ(PostEdfFileJob(paths.data(), paths.size(), method, Neutral(), &r, Record), 0);
        ASSERT_TRUE(r.WaitFinished());
        std::lock_guard<std::mutex> hold(r.mutex);
        const std::string trace =
            "method " + std::to_string(method) + ", " + std::to_string(c.files.size()) + " files, " +
            std::to_string(workers) + " workers";
        EXPECT_EQ(r.events.back(), c.last) << trace;
        for (const auto& e : r.events) EXPECT_NE(e.code, 1000);
        if (workers == 0) {
          alone = r.events;
        } else {
          EXPECT_TRUE(r.events == alone) << trace;
        }
      }
    }
  }
  SetEdfWorkerOverride(-1);
}

TEST_F(EngineFixture, CancelDuringAJobEndsItWithCancelledAndWaitsForIt) {
  const Image truth = edftest::MakeTruth(96, 96, 6);
  const std::vector<Image> series = edftest::MakeFocusSeries(truth, 4, 1.0);
  const auto rows = Rows(series);
  std::vector<uint8_t> out(truth.rows.size());
  Recorder r;
  r.pauseAt = 20;
  ASSERT_EQ(PostEdfImageJob(rows.data(), rows.size(), 96, 96, 0, Neutral(), out.data(), &r, Record), 0);
  {
    std::unique_lock<std::mutex> hold(r.mutex);
    ASSERT_TRUE(r.cv.wait_for(hold, 60s, [&] { return r.paused; }));
  }
  auto cancel = std::async(std::launch::async, [] { CancelEdfJob(); });
  for (int i = 0; i < 2000 && EdfRunFlag.load() != 0; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_NE(cancel.wait_for(0s), std::future_status::ready);  // still waiting for the job
  {
    std::lock_guard<std::mutex> hold(r.mutex);
    r.release = true;
  }
  r.cv.notify_all();
  ASSERT_EQ(cancel.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(r.Codes().back(), -4);
  // The next job runs normally.
  Recorder next;
  ASSERT_EQ(PostEdfImageJob(rows.data(), rows.size(), 96, 96, 0, Neutral(), out.data(), &next, Record), 0);
  ASSERT_TRUE(next.WaitFinished());
  EXPECT_EQ(next.Codes().back(), 0);
}

TEST_F(EngineFixture, OneInputCompletesWithThePyramidMethods) {
  const Image truth = edftest::MakeTruth(48, 40, 7);
  const uint8_t* rows[1] = {truth.rows.data()};
  for (int method : {0, 1}) {
    Recorder r;
    std::vector<uint8_t> out(truth.rows.size());
    ASSERT_EQ(PostEdfImageJob(rows, 1, 48, 40, method, Neutral(), out.data(), &r, Record), 0);
    ASSERT_TRUE(r.WaitFinished());
    EXPECT_EQ(r.Codes().back(), 0) << method;
    }
}

// Runs a job on this thread and returns the fused image.
Image Fuse(const std::vector<Image>& series, int param, EdfOptions options = Neutral()) {
  if ((param & 0xFF) == 3 && options.option3 == 0) options = StackDefaults();
  Image out = edftest::MakeImage(series[0].width, series[0].height);
  Recorder r;
  EdfRunFlag.store(1);
  const auto rows = Rows(series);
  RunEdfImageJob(rows.data(), rows.size(), out.width, out.height, out.rows.data(), param, options, Record, &r);
  EdfRunFlag.store(0);
  EXPECT_EQ(r.Codes().back(), 0) << "param " << param;
  return out;
}

TEST(EdfFusionTest, FusedSeriesIsCloserToTheTruthThanAnySlice) {
  const Image truth = edftest::MakeTruth(192, 160, 8);
  const std::vector<Image> series = edftest::MakeFocusSeries(truth, 6, 1.2);
  double bestSlice = 1e9;
  for (const auto& s : series) bestSlice = std::min(bestSlice, edftest::MeanSquaredError(s, truth, 8));
  for (int param : {0, 1, 3, (1 << 8) | 0, (2 << 8) | 1}) {
    const Image fused = Fuse(series, param);
    const double mse = edftest::MeanSquaredError(fused, truth, 8);
    EXPECT_LT(mse, bestSlice * 0.6) << "param " << param << ": fused " << mse << ", best slice " << bestSlice;
  }
}

TEST(EdfFusionTest, BlurredHalvesComeOutSharp) {
  const Image truth = edftest::MakeTruth(160, 128, 9);
  const std::vector<Image> halves = edftest::MakeBlurredHalves(truth, 2.5);
  const double slice = std::min(edftest::MeanSquaredError(halves[0], truth, 8),
                                edftest::MeanSquaredError(halves[1], truth, 8));
  for (int method : {0, 1}) {
    const Image fused = Fuse(halves, method);
    const double mse = edftest::MeanSquaredError(fused, truth, 8);
    EXPECT_LT(mse, slice * 0.25) << "method " << method << ": fused " << mse << ", slice " << slice;
  }
}

TEST(EdfFusionTest, WorkerCountDoesNotChangeTheResult) {
  const Image truth = edftest::MakeTruth(200, 160, 10);
  const std::vector<Image> series = edftest::MakeFocusSeries(truth, 4, 1.0);
  for (int param : {0, 1, 3, (1 << 8) | 0, (2 << 8) | 1}) {
    SetEdfWorkerOverride(0);
    const Image alone = Fuse(series, param);
    for (int workers : {2, 4}) {
      SetEdfWorkerOverride(workers);
      const Image shared = Fuse(series, param);
      EXPECT_EQ(alone.rows, shared.rows) << "param " << param << ", " << workers << " workers";
    }
  }
  SetEdfWorkerOverride(-1);
}

uint64_t Fnv1a(const std::vector<uint8_t>& bytes) {
  uint64_t h = 1469598103934665603ull;
  for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

TEST(EdfFusionTest, PyramidMethodsKeepTheirExactResults) {
  // The integer pyramid methods are reworked for speed now and then; their
  // output must not move by a single level. Digests taken from the results
  // before any of that work.
  const struct {
    int w, h, count, param;
    uint64_t digest;
  } cases[] = {
      {96, 80, 3, 0, 10684384599836743602ull},
      {96, 80, 3, 1, 12668461159648276623ull},
      {257, 131, 4, 0, 7274983916088572382ull},
      {257, 131, 4, 1, 17100982128991525500ull},
  };
  for (const auto& c : cases) {
    const Image truth = edftest::MakeTruth(c.w, c.h, 16);
    const std::vector<Image> series = edftest::MakeFocusSeries(truth, c.count, 1.1);
    const Image fused = Fuse(series, c.param);
    EXPECT_EQ(Fnv1a(fused.rows), c.digest) << c.w << " x " << c.h << " param " << c.param;
  }
}

TEST(EdfFusionTest, DepthStackGivesTheSameBytesInEveryProcess) {
  // The depth-map method's band filter goes through FFTW. An inverse plan
  // chosen by timing trial transforms differed from one process to the next
  // and rounded differently, so the same job gave other bytes on another
  // run. Forgetting the planner's wisdom stands in for a fresh process.
  const Image truth = edftest::MakeTruth(640, 480, 31);
  const std::vector<Image> series = edftest::MakeFocusSeries(truth, 4, 1.1);
  const Image first = Fuse(series, 3);
  for (int run = 1; run <= 4; ++run) {
    {
      std::lock_guard<std::mutex> hold(FftwPlannerLock());
      fftwf_forget_wisdom();
    }
    EXPECT_TRUE(Fuse(series, 3).rows == first.rows) << "run " << run;
  }
}

TEST(EdfFusionTest, WeightedFusionOfOneImageGivesThatImageBack) {
  // Copies of one image have the same detail everywhere: the weighted
  // average is that detail, and selection keeps it too, so both methods
  // rebuild the same pyramid and differ only in the final rounding. (Neither
  // returns a textured image exactly: the pyramid's own rounding moves a
  // channel's mean by up to about 1.5 levels.) Detail cut to whole levels
  // before the average and again at each merge made the weighted result
  // 6-7 levels darker per channel. A flat colour comes back exactly.
  Image flat = edftest::MakeImage(150, 110);
  for (int y = 0; y < flat.height; ++y)
    for (int x = 0; x < flat.width; ++x) flat.pixel(x, y)[0] = 131, flat.pixel(x, y)[1] = 77, flat.pixel(x, y)[2] = 203;
  const struct {
    const char* name;
    Image image;
    int copies;
  } cases[] = {
      {"flat colour, 4 copies", flat, 4},
      {"textured, 2 copies", edftest::MakeTruth(150, 110, 21), 2},
      {"textured, 5 copies", edftest::MakeTruth(203, 97, 22), 5},
      {"soft, 3 copies", edftest::GaussianBlur(edftest::MakeTruth(150, 110, 23), 1.5), 3},
      {"softer, 2 copies", edftest::GaussianBlur(edftest::MakeTruth(150, 110, 23), 3.0), 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Image> copies(static_cast<size_t>(c.copies), c.image);
    const Image weighted = Fuse(copies, 1);
    const Image selected = Fuse(copies, 0);
    double weightedMean[3] = {}, selectedMean[3] = {};
    int worst = 0;
    const double n = double(c.image.width) * c.image.height;
    for (int y = 0; y < c.image.height; ++y) {
      for (int x = 0; x < c.image.width; ++x) {
        for (int k = 0; k < 3; ++k) {
          const int d = int(weighted.pixel(x, y)[k]) - int(c.image.pixel(x, y)[k]);
          weightedMean[k] += d / n;
          selectedMean[k] += (int(selected.pixel(x, y)[k]) - int(c.image.pixel(x, y)[k])) / n;
          worst = std::max(worst, std::abs(d));
        }
      }
    }
    if (c.name[0] == 'f') {
      EXPECT_LE(worst, 1);
    }
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(weightedMean[k], selectedMean[k], 1.0) << "channel " << k;
      EXPECT_NEAR(weightedMean[k], 0.0, 2.0) << "channel " << k;
    }
  }
}

TEST(EdfFusionTest, MappedBuffersGiveTheSameBytesAsHeapBuffers) {
  // Buffers of 2 MiB and more are mapped for huge pages: they must come
  // zeroed, hold every byte a pass writes, and change nothing in the result.
  const struct {
    int w, h;
  } sizes[] = {{300, 200}, {700, 500}, {1030, 300}, {257, 1100}};
  for (const auto& s : sizes) {
    const Image truth = edftest::MakeTruth(s.w, s.h, 15);
    const std::vector<Image> series = edftest::MakeFocusSeries(truth, 3, 1.0);
    // Not method 3: its transform plans are measured, so its bytes may
    // differ between any two runs.
    for (int param : {0, 1, (1 << 8) | 0}) {
      SCOPED_TRACE(std::to_string(s.w) + " x " + std::to_string(s.h) + " param " + std::to_string(param));
      SetEdfHugeBuffersForTesting(false);
      const Image heap = Fuse(series, param);
      SetEdfHugeBuffersForTesting(true);
      const Image mapped = Fuse(series, param);
      EXPECT_TRUE(heap.rows == mapped.rows);
    }
  }
  SetEdfHugeBuffersForTesting(true);
}

}  // namespace

namespace {

TEST(EdfFusionTest, TinyAndOddSizedImagesFuseWithEveryPyramidMethod) {
  // Small images have relatively wide pyramid borders: every buffer must
  // still hold what the passes write (the sanitizer build checks).
  const struct {
    int w, h;
  } sizes[] = {{1, 1}, {2, 3}, {5, 5}, {7, 31}, {32, 32}, {33, 17}, {130, 3}};
  for (const auto& s : sizes) {
    const Image truth = edftest::MakeTruth(s.w, s.h, 11);
    const std::vector<Image> series = {truth, edftest::GaussianBlur(truth, 1.0), truth};
    for (int param : {0, 1, 3, (1 << 8) | 0, (2 << 8) | 1}) {
      SCOPED_TRACE(std::to_string(s.w) + " x " + std::to_string(s.h) + " param " + std::to_string(param));
      Fuse(series, param);
    }
  }
}

}  // namespace

namespace {

Image GreyLevels(int levels) {
  // 256 pixels spread evenly over `levels` grey values: entropy log2(levels).
  Image im = edftest::MakeImage(16, 16);
  for (int i = 0; i < 256; ++i) {
    const uint8_t v = uint8_t((i % levels) * (256 / levels));
    uint8_t* p = im.pixel(i % 16, i / 16);
    p[0] = p[1] = p[2] = v;
  }
  return im;
}

TEST(EdfEntropyTest, ReferenceIsTheImageNearestTheMeanEntropy) {
  const struct {
    std::vector<int> levels;  // entropies log2 of these
    int expected;
  } cases[] = {
      {{32, 64, 128}, 1},
      {{32, 128, 64}, 2},
      {{16, 64, 64, 256}, 1},  // a tie goes to the lower index
      {{1, 1}, 0},             // black images: entropy 0
  };
  for (const auto& c : cases) {
    std::vector<Image> images;
    for (int l : c.levels) images.push_back(GreyLevels(l));
    const auto rows = Rows(images);
    EXPECT_EQ(TryImageEntropyRank(rows.data(), int(rows.size()), 16, 16), c.expected);
  }
  EXPECT_EQ(TryImageEntropyRank(nullptr, 0, 16, 16), -1);
}

TEST(EdfFrequencyTest, OneImageFailsAndProgressStartsWhereTheProtocolSays) {
  // Feature alignment needs a few hundred pixels a side to find its matches.
  const Image truth = edftest::MakeTruth(256, 208, 12);
  {
    Recorder r;
    Image out = edftest::MakeImage(256, 208);
    const uint8_t* rows[1] = {truth.rows.data()};
    EdfRunFlag.store(1);
    RunEdfImageJob(rows, 1, 256, 208, out.rows.data(), 2, Neutral(), Record, &r);
    EdfRunFlag.store(0);
    EXPECT_EQ(r.Codes().back(), -1);
  }
  const std::vector<Image> series = edftest::MakeFocusSeries(truth, 5, 0.8);
  const auto rows = Rows(series);
  for (int span : {100, 90}) {
    Recorder r;
    Image out = edftest::MakeImage(256, 208);
    EdfRunFlag.store(1);
    EXPECT_TRUE(FuseEdfFrequency(rows.data(), 5, 256, 208, out.rows.data(), Record, &r, span));
    EdfRunFlag.store(0);
    const auto codes = r.Codes();
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.front(), span == 100 ? 5 : 14);
    EXPECT_EQ(codes.back(), 100);
    std::string all;
    for (int32_t c : codes) all += std::to_string(c) + " ";
    EXPECT_TRUE(std::is_sorted(codes.begin(), codes.end())) << "percentages never fall: " << all;
  }
}

TEST(EdfFrequencyTest, SharpeningLeavesNoBrightHaloAtDarkEdges) {
  // A dark bar on a bright field: the sharpened result may undershoot beside
  // the edge, which must come out dark (clamped), never bright.
  Image a = edftest::MakeImage(256, 192);
  for (int y = 0; y < 192; ++y)
    for (int x = 0; x < 256; ++x) {
      const bool bar = x >= 120 && x < 136;
      const bool mark = ((x / 9) + (y / 7)) % 5 == 0;  // texture for the aligner
      for (int c = 0; c < 3; ++c) a.pixel(x, y)[c] = bar ? 0 : mark ? 140 : 220;
    }
  const std::vector<Image> series = {a, a, a};
  const Image fused = Fuse(series, 2);
  for (int y = 10; y < 182; ++y) {
    for (int x = 120; x < 136; ++x) ASSERT_LE(fused.pixel(x, y)[1], 4) << x << ", " << y;
  }
}

// Gradient energy of the green channel over columns x0..x1 (a margin off the
// top and bottom), and the correlation of two images there.
double GradientEnergy(const Image& im, int x0, int x1) {
  double sum = 0;
  for (int y = 12; y < im.height - 12; ++y)
    for (int x = x0; x < x1; ++x) {
      const double gx = double(im.pixel(x + 1, y)[1]) - im.pixel(x, y)[1];
      const double gy = double(im.pixel(x, y + 1)[1]) - im.pixel(x, y)[1];
      sum += gx * gx + gy * gy;
    }
  return sum;
}

double Correlation(const Image& a, const Image& b, int x0, int x1) {
  double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0, n = 0;
  for (int y = 12; y < a.height - 12; ++y)
    for (int x = x0; x < x1; ++x) {
      const double u = a.pixel(x, y)[1], v = b.pixel(x, y)[1];
      sa += u, sb += v, saa += u * u, sbb += v * v, sab += u * v, n += 1;
    }
  return (sab - sa * sb / n) / std::sqrt((saa - sa * sa / n) * (sbb - sb * sb / n));
}

TEST(EdfFusionTest, BlurredHalvesComeOutSharpWithTheSharpeningMethods) {
  // The frequency and stack methods sharpen (and the stack method stretches)
  // their result on purpose, so they are judged by sharpness and likeness in
  // each half rather than by distance to the truth.
  // Blurred more, the halves share too few features for the aligner.
  const Image truth = edftest::MakeTruth(256, 208, 13);
  const std::vector<Image> halves = edftest::MakeBlurredHalves(truth, 1.2);
  const int left[2] = {12, 116}, right[2] = {140, 244};
  const struct {
    int method;
    int autoRef;
  } cases[] = {{2, 0}, {2, 1}, {3, 0}};
  for (const auto& c : cases) {
    EdfOptions options = c.method == 3 ? StackDefaults() : Neutral();
    if (c.method == 2) options.option0 = c.autoRef;
    const Image fused = Fuse(halves, c.method, options);
    for (const int* part : {left, right}) {
      SCOPED_TRACE("method " + std::to_string(c.method) + ", automatic reference " + std::to_string(c.autoRef) +
                   ", columns " + std::to_string(part[0]));
      const double blurred = std::min(GradientEnergy(halves[0], part[0], part[1]),
                                      GradientEnergy(halves[1], part[0], part[1]));
      EXPECT_GT(GradientEnergy(fused, part[0], part[1]), 0.8 * GradientEnergy(truth, part[0], part[1]));
      EXPECT_LT(blurred, 0.5 * GradientEnergy(truth, part[0], part[1]));  // the test means something
      EXPECT_GT(Correlation(fused, truth, part[0], part[1]), 0.9);
    }
  }
}

}  // namespace

namespace {

TEST_F(EngineFixture, StackMethodRefusesMoreThan256Inputs) {
  const Image im = edftest::MakeTruth(32, 24, 14);
  std::vector<const uint8_t*> rows(257, im.rows.data());
  std::vector<uint8_t> out(im.rows.size());
  Recorder refused;
  ASSERT_EQ(PostEdfImageJob(rows.data(), 257, 32, 24, 3, StackDefaults(), out.data(), &refused, Record), 0);
  ASSERT_TRUE(refused.WaitFinished());
  EXPECT_EQ(refused.Codes(), std::vector<int32_t>{-1});
  Recorder accepted;
  ASSERT_EQ(PostEdfImageJob(rows.data(), 256, 32, 24, 3, StackDefaults(), out.data(), &accepted, Record), 0);
  ASSERT_TRUE(accepted.WaitFinished());
  EXPECT_EQ(accepted.Codes().back(), 0);
}

}  // namespace

namespace {

// A featureless picture: the frequency method's aligner finds nothing to
// match, so a series of them fails after the block was asked for.
Image Flat(int w, int h, uint8_t level) {
  Image im = edftest::MakeImage(w, h);
  std::fill(im.rows.begin(), im.rows.end(), level);
  return im;
}

// The block a file job asks for is the callback's: it comes back with the
// done report, or with the hand-back code when the job fails or is cancelled
// after asking for it, and the engine never frees it itself (the recorder
// frees it when it goes: a second free there is what the sanitizer build
// catches).
class ResultBlockFixture : public FileJobFixture {
 protected:
  // Runs every case of the table whose method is (or, with `frequency`
  // false, is not) the frequency method.
  void RunEnds(bool frequency);
};

void ResultBlockFixture::RunEnds(bool frequency) {
  const Image truth = edftest::MakeTruth(256, 208, 41);
  const std::vector<Image> series = edftest::MakeFocusSeries(truth, 3, 1.0);
  std::vector<std::string> sharp, flat;
  for (int i = 0; i < 3; ++i) {
    sharp.push_back(Save(series[size_t(i)], "s" + std::to_string(i) + ".bmp"));
    flat.push_back(Save(Flat(256, 208, uint8_t(90 + 20 * i)), "f" + std::to_string(i) + ".bmp"));
  }
  const std::string missing = (dir_ / "missing.bmp").string();
  enum End { kDone, kFails, kCancelled };
  const struct {
    const char* what;
    int method;
    std::vector<std::string> files;
    End end;
    bool copyFails;   // the pyramid's result cannot be copied out
    int pauseAt;      // cancel while the job is held at this percentage
    int32_t last;     // the last report before any hand-back
    bool handedBack;  // the block comes back unused
  } cases[] = {
      {"frequency, done", 2, sharp, kDone, false, 0, 0, false},
      {"frequency, nothing to align", 2, flat, kFails, false, 0, -1, true},
      {"frequency, cancelled after the block", 2, sharp, kCancelled, false, 16, -4, true},
      {"frequency, a file missing", 2, {sharp[0], missing}, kFails, false, 0, -8, false},
      {"selection, done", 0, sharp, kDone, false, 0, 0, false},
      {"selection, result not copied", 0, sharp, kFails, true, 0, -3, true},
      {"selection, cancelled", 0, sharp, kCancelled, false, 20, -4, false},
      {"weighted, result not copied", 1, sharp, kFails, true, 0, -3, true},
      {"weighted, cancelled", 1, sharp, kCancelled, false, 20, -4, false},
      {"depth stack, done", 3, sharp, kDone, false, 0, 0, false},
      {"depth stack, result not copied", 3, sharp, kFails, true, 0, -3, true},
  };
  for (const auto& c : cases) {
    if ((c.method == 2) != frequency) continue;
    SCOPED_TRACE(c.what);
    std::vector<const char*> paths;
    for (const auto& f : c.files) paths.push_back(f.c_str());
    SetEdfResultCopyFailureForTesting(c.copyFails);
    Recorder r;
    if (c.end == kCancelled) r.pauseAt = c.pauseAt;
    const EdfOptions options = c.method == 3 ? StackDefaults() : Neutral();
    ASSERT_EQ(PostEdfFileJob(paths.data(), paths.size(), c.method, options, &r, Record), 0);
    if (c.end == kCancelled) {
      {
        std::unique_lock<std::mutex> hold(r.mutex);
        ASSERT_TRUE(r.cv.wait_for(hold, 60s, [&] { return r.paused; }));
      }
      auto cancel = std::async(std::launch::async, [] { CancelEdfJob(); });
      for (int i = 0; i < 2000 && EdfRunFlag.load() != 0; ++i) std::this_thread::sleep_for(5ms);
      {
        std::lock_guard<std::mutex> hold(r.mutex);
        r.release = true;
      }
      r.cv.notify_all();
      ASSERT_EQ(cancel.wait_for(60s), std::future_status::ready);
    } else {
      ASSERT_TRUE(r.WaitFinished());
      CancelEdfJob();  // the engine is idle: every report is in
    }
    SetEdfResultCopyFailureForTesting(false);
    std::lock_guard<std::mutex> hold(r.mutex);
    std::vector<Event> ends;
    for (const Event& e : r.events)
      if (e.code < 0 || e.code == kEdfResultBlockUnused || (e.code == 0 && e.data)) ends.push_back(e);
    std::vector<Event> expected = {{c.last == -8 ? 1 : 0, c.last}};
    if (c.last == 0) expected[0].data = 1;
    if (c.handedBack) expected.push_back({1, kEdfResultBlockUnused});
    EXPECT_EQ(ends, expected);
    const bool asked = std::any_of(r.events.begin(), r.events.end(), [](const Event& e) { return e.code == 1000; });
    EXPECT_EQ(asked, c.last == 0 || c.handedBack);
    if (c.last == 0) {
      EXPECT_EQ(r.result, r.allocated);
    }
  }
}

TEST_F(ResultBlockFixture, TheResultBlockGoesBackToItsOwnerHoweverTheJobEnds) { RunEnds(false); }

TEST_F(ResultBlockFixture, TheResultBlockGoesBackToItsOwnerHoweverTheFrequencyJobEnds) { RunEnds(true); }

// Only the job reads the flag, so a test's aligner can hold the alignment
// as long as it likes.
struct HeldAlignment {
  std::mutex mutex;
  std::condition_variable cv;
  bool entered = false;
  bool release = false;
};
HeldAlignment* held = nullptr;

int HoldingAligner(uint8_t*, const uint8_t*, int, int, uint8_t*) {
  std::unique_lock<std::mutex> hold(held->mutex);
  held->entered = true;
  held->cv.notify_all();
  held->cv.wait_for(hold, 120s, [] { return held->release; });
  return 0;
}

// Feature alignment of a large picture takes seconds inside OpenCV. A
// Cancel in the middle of it ends the job without waiting for it; the
// alignment finishes by itself, and stopping the engine waits for that.
TEST_F(EngineFixture, CancelDuringAFrequencyAlignmentEndsTheJobWithoutWaitingForIt) {
  const Image truth = edftest::MakeTruth(64, 48, 42);
  const std::vector<Image> series = edftest::MakeFocusSeries(truth, 3, 1.0);
  const auto rows = Rows(series);
  std::vector<uint8_t> out(truth.rows.size());
  HeldAlignment h;
  held = &h;
  SetEdfFrequencyAlignerForTesting(&HoldingAligner);
  Recorder r;
  ASSERT_EQ(PostEdfImageJob(rows.data(), rows.size(), 64, 48, 2, Neutral(), out.data(), &r, Record), 0);
  {
    std::unique_lock<std::mutex> hold(h.mutex);
    ASSERT_TRUE(h.cv.wait_for(hold, 60s, [&] { return h.entered; }));
  }
  auto cancel = std::async(std::launch::async, [] { CancelEdfJob(); });
  const bool endedWhileHeld = cancel.wait_for(30s) == std::future_status::ready;
  {
    std::lock_guard<std::mutex> hold(h.mutex);
    h.release = true;
  }
  h.cv.notify_all();
  EXPECT_TRUE(endedWhileHeld) << "Cancel waited for the whole alignment";
  ASSERT_EQ(cancel.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(r.Codes().back(), -4);
  auto helpers = std::async(std::launch::async, [] { WaitForEdfAlignHelpers(); });
  ASSERT_EQ(helpers.wait_for(60s), std::future_status::ready);
  SetEdfFrequencyAlignerForTesting(nullptr);
  held = nullptr;
  // The next job runs normally.
  Recorder next;
  ASSERT_EQ(PostEdfImageJob(rows.data(), rows.size(), 64, 48, 0, Neutral(), out.data(), &next, Record), 0);
  ASSERT_TRUE(next.WaitFinished());
  EXPECT_EQ(next.Codes().back(), 0);
}

// A name that has become a FIFO since it was listed is no picture: it is
// named as unreadable instead of holding the engine (and every Cancel) until
// something writes to it.
TEST_F(FileJobFixture, AFifoAmongTheFilesIsUnreadableAndHoldsNothing) {
  const Image a = edftest::MakeTruth(40, 30, 43);
  const std::string good0 = Save(a, "a0.bmp"), good1 = Save(a, "a1.bmp");
  const std::string fifo = (dir_ / "pipe.bmp").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (int method : {0, 2}) {
    SCOPED_TRACE("method " + std::to_string(method));
    const char* paths[] = {good0.c_str(), fifo.c_str(), good1.c_str()};
    Recorder r;
    ASSERT_EQ(PostEdfFileJob(paths, 3, method, Neutral(), &r, Record), 0);
    if (!r.WaitFinished(20s)) {
      ADD_FAILURE() << "the job waits on the FIFO";
      // A writer that comes and goes lets the reader see the end.
      const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
      ASSERT_TRUE(r.WaitFinished());
    }
    EXPECT_EQ(r.events.back(), (Event{1, -8}));
  }
}

}  // namespace

namespace {

// A photograph lighter on one side than on the other, as most are.
Image Lopsided(int w, int h, uint32_t seed) {
  Image im = edftest::MakeTruth(w, h, seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        uint8_t& v = im.pixel(x, y)[c];
        v = uint8_t(std::clamp(v * 3 / 4 + 80 * x / w + 40 * y / h - 20, 0, 255));
      }
  return im;
}

// Mean of the pixels from (x, y) on, n steps of (dx, dy).
double LineMean(const Image& im, int x, int y, int dx, int dy, int n) {
  double sum = 0;
  for (int i = 0; i < n; ++i, x += dx, y += dy)
    for (int c = 0; c < 3; ++c) sum += im.pixel(x, y)[c];
  return sum / (3.0 * n);
}

// A series made of one sharp picture fuses into that picture up to its very
// edges: each edge row and column comes out as light as the picture's own,
// and the result is as close to the picture with its border as without. The
// sharpening must not join opposite edges (the light side's into the dark
// one's), and the strip an aligned slice's move uncovers (black) must not
// count as the slice's pixels.
TEST(EdfFrequencyTest, EdgesOfTheResultKeepThePicturesLight) {
  for (uint32_t seed : {21u, 22u, 23u}) {
    const Image truth = Lopsided(320, 240, seed);
    const Image softer = edftest::GaussianBlur(truth, 0.8), softest = edftest::GaussianBlur(truth, 1.6);
    const struct {
      const char* what;
      std::vector<Image> series;
      int autoRef;
    } cases[] = {
        {"identical copies", {truth, truth, truth}, 0},
        {"blurred more and more", {truth, softer, softest}, 0},
        {"the most blurred first", {softest, truth, softer}, 0},
        {"reference by entropy", {softest, truth, softer}, 1},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", seed " + std::to_string(seed));
      EdfOptions options = Neutral();
      options.option0 = c.autoRef;
      const Image fused = Fuse(c.series, 2, options);
      const int w = truth.width, h = truth.height;
      const struct {
        const char* edge;
        int x, y, dx, dy, n;
      } edges[] = {{"left column", 0, 0, 0, 1, h},
                   {"right column", w - 1, 0, 0, 1, h},
                   {"bottom row", 0, 0, 1, 0, w},
                   {"top row", 0, h - 1, 1, 0, w}};
      for (const auto& e : edges)
        EXPECT_NEAR(LineMean(fused, e.x, e.y, e.dx, e.dy, e.n), LineMean(truth, e.x, e.y, e.dx, e.dy, e.n), 6.0)
            << e.edge;
      EXPECT_GT(edftest::Psnr(fused, truth, 0), edftest::Psnr(fused, truth, 8) - 0.75) << "worse at the border";
    }
  }
}

}  // namespace
