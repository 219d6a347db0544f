// The browser's Stitch and HDR jobs headless: which files each keeps, why an
// HDR load stops, the messages in order, and what the done handlers make of
// a job.
#include "app/multiimage/engine/batch_jobs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <opencv2/imgproc.hpp>
#include <thread>
#include <vector>

#include "panorama_scene.h"
#include "posted_messages.h"
#include "platform/pixstore/pixstore.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

using namespace cxtest;

std::atomic<int> gDeleted{0};
class CountedHdr : public HdrFileContext {
 public:
  using HdrFileContext::HdrFileContext;

 protected:
  ~CountedHdr() override { ++gDeleted; }
};
class CountedStitch : public StitchFileContext {
 public:
  using StitchFileContext::StitchFileContext;

 protected:
  ~CountedStitch() override { ++gDeleted; }
};

void Save(const fs::path& path, const PackedDib* image) {
  ImageOptions o;
  std::memset(&o, 0, sizeof o);
  ASSERT_NE(Pixstore_Save(path.c_str(), image, &o), 0) << path;
}

class BatchJobs : public ::testing::Test {
 protected:
  void SetUp() override {
    gQueue = &queue_;
    gDeleted = 0;
    dir_ = cxtest::MakeScratchDir("batch");
    picture_ = scenetest::TexturedPicture(600, 360, 9);
  }
  void TearDown() override { gQueue = nullptr; }

  // A file of the given kind: "A" an exposure of the picture (index i picks
  // the gain), "B" the same at another size, "grey" an 8-bit picture of A's
  // size, "garbage" bytes no reader takes, "missing" no file, "fifo" a named
  // pipe (which nobody writes).
  std::string File(const std::string& kind, int i) {
    const fs::path path = dir_ / (std::to_string(i) + "-" + kind + ".png");
    const cv::Mat small = picture_(cv::Rect(0, 0, 160, 120));
    if (kind == "A") {
      Save(path, scenetest::ToDib(scenetest::Bracket(small, {0.5 + 0.5 * i})[0]).get());
    } else if (kind == "B") {
      Save(path, scenetest::ToDib(picture_(cv::Rect(0, 0, 161, 120)).clone()).get());
    } else if (kind == "grey") {
      cv::Mat grey;
      cv::cvtColor(small, grey, cv::COLOR_BGR2GRAY);
      Save(path, scenetest::ToGreyDib(grey).get());
    } else if (kind == "garbage") {
      cxtest::WriteFile(path, "not a picture at all");
    } else if (kind == "fifo") {
      EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
    } else if (kind == "cut") {
      Save(path, scenetest::ToDib(scenetest::Bracket(small, {0.5 + 0.5 * i})[0]).get());
      fs::resize_file(path, fs::file_size(path) / 2);
    }
    return path.string();
  }

  // Runs a job to its done message as the command, dialog and handler
  // would, the dialog's window being kProgress.
  void Run(ProcessContextBase* job, bool started, UINT done) {
    ASSERT_TRUE(started);
    job->progressWindow = kProgress;
    job->ResumeWorker();
    ASSERT_TRUE(queue_.Wait(done));
    while (!job->WaitWorker(100)) {
    }
  }

  PostedQueue queue_;
  fs::path dir_;
  cv::Mat picture_;
};

}  // namespace

TEST_F(BatchJobs, HdrLoadingKeepsWhatItCanAndStopsAtTheFirstBadPicture) {
  const struct {
    std::vector<const char*> kinds;
    int32_t loadError;
    size_t kept;
    bool fused;
    std::vector<uintptr_t> steps;  // progress before 101
    std::vector<size_t> leftOut;   // the files noted as left out
  } cases[] = {
      {{"A", "A", "A"}, kHdrLoadOk, 3, true, {0, 33, 66}, {}},
      // The third has another size: loading stops there, the fourth is never read.
      {{"A", "A", "B", "A"}, kHdrLoadSizeDiffers, 2, false, {0, 25}, {}},
      {{"A", "grey", "A"}, kHdrLoadNotUsable, 1, false, {0}, {}},
      // Files that cannot be read are left out, and noted; the rest are fused.
      {{"A", "missing", "A", "garbage", "A"}, kHdrLoadOk, 3, true, {0, 40, 80}, {1, 3}},
      {{"A", "fifo", "A", "cut"}, kHdrLoadOk, 2, true, {0, 50}, {1, 3}},
      {{"missing", "A"}, kHdrLoadOk, 1, false, {50}, {0}},
      // A file left out before the loading stops is noted all the same.
      {{"A", "missing", "B"}, kHdrLoadSizeDiffers, 1, false, {0}, {1}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::vector<std::string>(c.kinds.begin(), c.kinds.end())));
    queue_.posted.clear();
    std::vector<std::string> paths;
    for (const char* kind : c.kinds) paths.push_back(File(kind, n++));
    auto* job = new CountedHdr(paths);
    job->AddRef();
    Run(job, StartBatchHdrJob(job, kMain, &Post), WM_HDR_DONE);
    EXPECT_EQ(c.loadError, job->loadError.load());
    EXPECT_EQ(c.kept, job->images.size());
    std::vector<std::string> leftOut;
    for (size_t i : c.leftOut) leftOut.push_back(paths[i]);
    EXPECT_EQ(leftOut, job->leftOut);
    ASSERT_EQ(c.fused, job->result != nullptr);
    if (job->result) {
      EXPECT_EQ(160, job->result->biWidth);
      EXPECT_EQ(0, job->result->biXPelsPerMeter);
    }
    const std::vector<Posted> posted = queue_.Copy();
    std::vector<uintptr_t> steps;
    for (size_t i = 0; i + 2 < posted.size(); ++i) {
      EXPECT_EQ(kProgress, posted[i].window);
      steps.push_back(posted[i].wParam);
    }
    EXPECT_EQ(c.steps, steps);
    ASSERT_GE(posted.size(), 2u);
    EXPECT_EQ(101u, posted[posted.size() - 2].wParam);
    EXPECT_EQ(kMain, posted.back().window);
    EXPECT_EQ(job, reinterpret_cast<HdrFileContext*>(posted.back().wParam));
    std::free(job->result);  // the handler's
    job->result = nullptr;
    job->Release();  // the message's
    EXPECT_EQ(1, job->References());
    job->Release();  // the command's: the context goes with its pictures
  }
  EXPECT_EQ(int(std::size(cases)), gDeleted.load());
}

TEST_F(BatchJobs, ACancelStopsHdrLoadingWithoutAnError) {
  auto* job = new CountedHdr(std::vector<std::string>{File("A", 0), File("A", 1), File("A", 2)});
  job->AddRef();
  job->cancel = 1;
  job->userCancel = 1;
  Run(job, StartBatchHdrJob(job, kMain, &Post), WM_HDR_DONE);
  EXPECT_EQ(kHdrLoadOk, job->loadError.load());
  EXPECT_TRUE(job->images.empty());
  EXPECT_EQ(nullptr, job->result);
  EXPECT_EQ(HdrDoneAction::Nothing, HdrDoneActionFor(*job));
  job->Release();
  job->Release();
  EXPECT_EQ(1, gDeleted.load());
}

namespace {

// The job whose progress step gCancelStep raises the user's cancel: a
// Cancel pressed as loading ends and the fusion begins.
HdrFileContext* gCancelJob = nullptr;
uintptr_t gCancelStep = 0;
bool PostThenCancel(WindowHandle window, UINT message, uintptr_t wParam, intptr_t lParam) {
  if (gCancelJob && window == kProgress && message == WM_STITCH_PROGRESS && wParam == gCancelStep) {
    gCancelJob->userCancel = 1;
    gCancelJob->cancel = 1;
  }
  return Post(window, message, wParam, lParam);
}

}  // namespace

TEST_F(BatchJobs, ACancelOnceLoadingHasEndedStopsTheFusion) {
  auto* job = new CountedHdr(std::vector<std::string>{File("A", 0), File("A", 1), File("A", 2)});
  job->AddRef();
  gCancelJob = job;
  gCancelStep = 66;
  Run(job, StartBatchHdrJob(job, kMain, &PostThenCancel), WM_HDR_DONE);
  gCancelJob = nullptr;
  EXPECT_EQ(3u, job->images.size());
  EXPECT_EQ(kHdrLoadOk, job->loadError.load());
  EXPECT_EQ(nullptr, job->result);
  EXPECT_EQ(HdrDoneAction::Nothing, HdrDoneActionFor(*job));
  std::free(job->result);
  job->result = nullptr;
  job->Release();
  job->Release();
  EXPECT_EQ(1, gDeleted.load());
}

TEST_F(BatchJobs, TheHdrDoneHandlerTellsWhyOrOpensTheResult) {
  const struct {
    int32_t loadError;
    bool result;
    bool userCancel;
    HdrDoneAction action;
  } cases[] = {
      {kHdrLoadOk, true, false, HdrDoneAction::OpenResult},
      {kHdrLoadOk, false, false, HdrDoneAction::ShowFailure},
      {kHdrLoadOk, false, true, HdrDoneAction::Nothing},
      // A fusion that ended before it saw the user's cancel opens nothing.
      {kHdrLoadOk, true, true, HdrDoneAction::Nothing},
      {kHdrLoadSizeDiffers, false, false, HdrDoneAction::ShowSizeMismatch},
      // A load that failed is told even when the user cancelled after it.
      {kHdrLoadSizeDiffers, false, true, HdrDoneAction::ShowSizeMismatch},
      {kHdrLoadNotUsable, false, true, HdrDoneAction::ShowFailure},
  };
  for (const auto& c : cases) {
    auto* job = new CountedHdr(std::vector<std::string>{});
    job->AddRef();
    job->loadError = c.loadError;
    job->userCancel = c.userCancel ? 1 : 0;
    job->cancel = 1;  // raised by every close of the progress dialog
    PackedDib* image = c.result ? CreateDib(4, 4, 24) : nullptr;
    job->result = image;
    EXPECT_EQ(c.action, HdrDoneActionFor(*job)) << c.loadError << " " << c.result << " " << c.userCancel;
    job->result = nullptr;
    std::free(image);
    job->Release();
  }
}

TEST_F(BatchJobs, StitchingKeepsOnlyReadable24BitPictures) {
  const std::vector<scenetest::Tile> tiles = scenetest::CutTiles(picture_, 2, 1, 0.4);
  std::vector<std::string> joinable;
  for (size_t i = 0; i < tiles.size(); ++i) {
    const fs::path path = dir_ / ("tile" + std::to_string(i) + ".png");
    Save(path, scenetest::ToDib(tiles[i].pixels).get());
    joinable.push_back(path.string());
  }
  const struct {
    const char* what;
    std::vector<std::string> paths;
    size_t kept;
    StitchDoneAction action;
    std::vector<size_t> leftOut;  // the files noted as left out
  } cases[] = {
      {"two overlapping tiles and an unreadable file", {joinable[0], File("garbage", 1), joinable[1]}, 2,
       StitchDoneAction::OpenResult, {1}},
      // One 8-bit file of two: a single picture, nothing to join; an 8-bit
      // picture was read, so it is not noted.
      {"a tile and an 8-bit file", {joinable[0], File("grey", 2)}, 1, StitchDoneAction::ShowFailure, {}},
      {"a tile, a file gone and one cut short", {File("missing", 3), joinable[0], File("cut", 4), joinable[1]}, 2,
       StitchDoneAction::OpenResult, {0, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    queue_.posted.clear();
    auto* job = new CountedStitch(StitchOptions(), c.paths);
    job->AddRef();
    Run(job, StartBatchStitchJob(job, kMain, &Post), WM_STITCH_DONE_BROWSE);
    job->cancel = 1;  // the dialog's completion
    EXPECT_EQ(c.kept, job->images.size());
    std::vector<std::string> leftOut;
    for (size_t i : c.leftOut) leftOut.push_back(c.paths[i]);
    EXPECT_EQ(leftOut, job->leftOut);
    EXPECT_EQ(c.action, StitchDoneActionFor(*job));
    const std::vector<Posted> posted = queue_.Copy();
    ASSERT_GE(posted.size(), 2u);
    EXPECT_EQ(101u, posted[posted.size() - 2].wParam);
    // The done message carries the base every stitching done handler takes.
    EXPECT_EQ(static_cast<StitchContextBase*>(job), reinterpret_cast<StitchContextBase*>(posted.back().wParam));
    std::free(job->result);
    job->result = nullptr;
    job->Release();
    job->Release();
  }
  EXPECT_EQ(int(std::size(cases)), gDeleted.load());
}

TEST_F(BatchJobs, ADoneMessageNobodyTakesFreesTheResultAndTheReference) {
  auto* hdr = new CountedHdr(std::vector<std::string>{File("A", 0), File("A", 1)});
  hdr->AddRef();
  ASSERT_TRUE(StartBatchHdrJob(hdr, kGone, &Post));
  hdr->ResumeWorker();
  while (!hdr->WaitWorker(100)) {
  }
  for (int i = 0; i < 100 && hdr->References() != 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(1, hdr->References());
  EXPECT_EQ(nullptr, hdr->result);
  hdr->Release();
  EXPECT_EQ(1, gDeleted.load());
}

TEST_F(BatchJobs, AnUndeliveredHdrMessageReleasesItsJob) {
  auto* job = new CountedHdr(std::vector<std::string>{});
  job->AddRef();
  job->result = CreateDib(8, 8, 24);
  ReleaseUndeliveredHdrJob(reinterpret_cast<intptr_t>(job));
  EXPECT_EQ(1, gDeleted.load());
  ReleaseUndeliveredHdrJob(0);  // nothing to do
}
