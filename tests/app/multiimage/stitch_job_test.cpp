// The stitching job protocol headless: the context's references, the job
// thread started suspended, its messages in order, and what the done
// handler makes of a result, a failure and a user's cancel.
#include "app/multiimage/engine/stitch_job.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "panorama_scene.h"
#include "posted_messages.h"

namespace {

using namespace cxtest;

std::atomic<int> gDeleted{0};
class CountedContext : public StitchImageVideoContext {
 public:
  using StitchImageVideoContext::StitchImageVideoContext;

 protected:
  ~CountedContext() override { ++gDeleted; }
};

CountedContext* NewJob(bool overlapping) {
  StitchOptions options;
  options.warpType = 0;
  auto* context = new CountedContext(options);
  const cv::Mat picture = scenetest::TexturedPicture(600, 360, 9);
  const auto tiles = overlapping ? scenetest::CutTiles(picture, 2, 1, 0.4) : scenetest::DisjointTiles(picture, 2, 1);
  for (const auto& t : tiles) context->sources.push_back(scenetest::ToDib(t.pixels).release());
  return context;
}

class StitchJob : public ::testing::Test {
 protected:
  void SetUp() override {
    gQueue = &queue_;
    gDeleted = 0;
  }
  void TearDown() override { gQueue = nullptr; }
  PostedQueue queue_;
};

}  // namespace

TEST(StitchOptions, CarryTheWizardsChoicesToTheEngine) {
  StitchOptions o;
  o.direction = 1, o.matchConf = 40, o.confThresh = 90, o.matchStrength = 60, o.blendStrength = 0;
  o.warpType = 6, o.featureFinder = 0, o.seamFinder = 3, o.exposureCompensation = 1, o.bundleAdjust = 1;
  const StitchSettings s = o.Settings();
  EXPECT_EQ(1, s.direction);
  EXPECT_EQ(40, s.matchConf);
  EXPECT_EQ(90, s.confThresh);
  EXPECT_EQ(60, s.matchStrength);
  EXPECT_EQ(0, s.blendStrength);
  EXPECT_EQ(6, s.projection);
  EXPECT_EQ(0, s.finderKind);
  EXPECT_EQ(3, s.seamFinder);
  EXPECT_EQ(1, s.exposure);
  EXPECT_EQ(1, s.bundleAdjust);
}

TEST_F(StitchJob, TheThreadWaitsToBeResumedThenPostsProgressFinishedAndDone) {
  CountedContext* job = NewJob(true);
  job->AddRef();  // the command's
  ASSERT_TRUE(StartStitchJob(job, kMain, WM_STITCH_DONE_IMAGES, &Post));
  EXPECT_EQ(2, job->References());
  EXPECT_TRUE(job->HasWorker());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(queue_.Copy().empty());  // suspended until the dialog resumes it
  EXPECT_FALSE(job->WaitWorker(0));
  job->AddRef();  // the progress dialog's
  job->progressWindow = kProgress;
  job->ResumeWorker();
  ASSERT_TRUE(queue_.Wait(WM_STITCH_DONE_IMAGES));
  while (!job->WaitWorker(100)) {
  }
  const std::vector<Posted> posted = queue_.Copy();
  ASSERT_GE(posted.size(), 3u);
  // Progress steps to the dialog, then 101, then the done message last.
  std::vector<uintptr_t> steps;
  for (size_t i = 0; i + 1 < posted.size(); ++i) {
    EXPECT_EQ(kProgress, posted[i].window);
    EXPECT_EQ(WM_STITCH_PROGRESS, posted[i].message);
    steps.push_back(posted[i].wParam);
  }
  EXPECT_EQ(1u, steps.front());
  EXPECT_EQ(100u, steps[steps.size() - 2]);
  EXPECT_EQ(101u, steps.back());
  EXPECT_EQ(kMain, posted.back().window);
  EXPECT_EQ(static_cast<StitchImageVideoContext*>(job), reinterpret_cast<StitchImageVideoContext*>(posted.back().wParam));
  EXPECT_EQ(StitchDoneAction::OpenResult, StitchDoneActionFor(*job));
  // The dialog, the command and the done handler drop theirs; the last
  // deletes the context with its sources (the result is the handler's).
  PackedDib* result = job->result;
  job->Release();
  job->Release();
  EXPECT_EQ(0, gDeleted);
  job->Release();
  EXPECT_EQ(1, gDeleted);
  std::free(result);
}

TEST_F(StitchJob, AFailureIsToldAndAUsersCancelIsNot) {
  const struct {
    const char* what;
    bool overlapping;
    bool userCancel;
    StitchDoneAction action;
  } cases[] = {
      {"tiles without overlap", false, false, StitchDoneAction::ShowFailure},
      // Completion closes the dialog through its cancel path too, raising
      // the cancel flag; only the user's own flag silences the failure.
      {"cancelled by the user", true, true, StitchDoneAction::Nothing},
  };
  for (const auto& c : cases) {
    queue_.posted.clear();
    CountedContext* job = NewJob(c.overlapping);
    job->AddRef();
    ASSERT_TRUE(StartStitchJob(job, kMain, WM_STITCH_DONE_VIDEO, &Post));
    job->progressWindow = kProgress;
    if (c.userCancel) job->userCancel = 1, job->cancel = 1;
    job->ResumeWorker();
    ASSERT_TRUE(queue_.Wait(WM_STITCH_DONE_VIDEO)) << c.what;
    while (!job->WaitWorker(100)) {
    }
    if (!c.userCancel) job->cancel = 1;  // the dialog's completion
    EXPECT_EQ(nullptr, job->result) << c.what;
    EXPECT_EQ(c.action, StitchDoneActionFor(*job)) << c.what;
    EXPECT_EQ(101u, queue_.Copy()[queue_.Copy().size() - 2].wParam) << c.what;
    job->Release();
    job->Release();
  }
  EXPECT_EQ(2, gDeleted);
}

// A panorama that came back although the user had cancelled (the engine's
// last check was behind it) opens no more than a cancelled job's nothing.
TEST_F(StitchJob, TheDoneHandlerOpensOnlyWhatTheUserStillWants) {
  const struct {
    bool result;
    bool userCancel;
    StitchDoneAction action;
  } cases[] = {
      {true, false, StitchDoneAction::OpenResult},
      {true, true, StitchDoneAction::Nothing},
      {false, false, StitchDoneAction::ShowFailure},
      {false, true, StitchDoneAction::Nothing},
  };
  for (const auto& c : cases) {
    auto* job = new CountedContext(StitchOptions());
    job->AddRef();
    job->cancel = 1;  // raised by every close of the progress dialog
    job->userCancel = c.userCancel ? 1 : 0;
    job->result = c.result ? CreateDib(4, 4, 24) : nullptr;
    EXPECT_EQ(c.action, StitchDoneActionFor(*job)) << c.result << " " << c.userCancel;
    std::free(job->result);
    job->result = nullptr;
    job->Release();
  }
  EXPECT_EQ(4, gDeleted);
}

TEST_F(StitchJob, ADoneMessageNobodyTakesFreesTheResultAndTheReference) {
  CountedContext* job = NewJob(true);
  job->AddRef();
  ASSERT_TRUE(StartStitchJob(job, kGone, WM_STITCH_DONE_IMAGES, &Post));
  job->ResumeWorker();
  while (!job->WaitWorker(100)) {
  }
  // The thread kept nothing: its reference is gone and so is the result.
  for (int i = 0; i < 100 && job->References() != 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(1, job->References());
  EXPECT_EQ(nullptr, job->result);
  job->Release();
  EXPECT_EQ(1, gDeleted);
}

TEST_F(StitchJob, AThreadNeverResumedEndsWithoutWorking) {
  CountedContext* job = NewJob(true);
  job->AddRef();
  ASSERT_TRUE(StartStitchJob(job, kMain, WM_STITCH_DONE_IMAGES, &Post));
  job->AbandonWorker();
  EXPECT_TRUE(job->WaitWorker(10000));
  for (int i = 0; i < 100 && job->References() != 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(1, job->References());
  EXPECT_TRUE(queue_.Copy().empty());
  job->Release();
  EXPECT_EQ(1, gDeleted);
}

TEST_F(StitchJob, TheLastReleaseOnTheJobThreadDeletesTheContext) {
  // The command and the dialog are already gone when the thread finds that
  // nobody takes its done message: the thread deletes the context itself.
  CountedContext* job = NewJob(false);
  ASSERT_TRUE(StartStitchJob(job, kGone, WM_STITCH_DONE_IMAGES, &Post));
  job->ResumeWorker();
  for (int i = 0; i < 12000 && gDeleted == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(1, gDeleted);
}

// The sources of a job are copied all or none: a picture that is gone or
// cannot be copied leaves no partial set behind.
namespace {
int gAllocations = 0;
int gFailAt = 0;
void* CountingAlloc(size_t bytes) {
  if (++gAllocations == gFailAt) return nullptr;
  return std::malloc(bytes);
}
}  // namespace

TEST(CopyJobSources, AllOrNone) {
  cv::Mat a(8, 6, CV_8UC3, cv::Scalar(10, 20, 30)), b(4, 4, CV_8UC3, cv::Scalar(1, 2, 3));
  scenetest::DibPtr da = scenetest::ToDib(a), db = scenetest::ToDib(b);
  struct Case {
    const char* what;
    std::vector<const PackedDib*> images;
    int failAt;
    bool ok;
  };
  const Case cases[] = {
      {"both copied", {da.get(), db.get()}, 0, true},
      {"the second cannot be copied", {da.get(), db.get()}, 2, false},
      {"a chosen window has gone", {da.get(), nullptr, db.get()}, 0, false},
      {"nothing chosen", {}, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gAllocations = 0;
    gFailAt = c.failAt;
    std::vector<PackedDib*> copies{reinterpret_cast<PackedDib*>(0x1)};  // replaced, never freed
    EXPECT_EQ(CopyJobSources(c.images, &copies, &CountingAlloc), c.ok);
    if (!c.ok) {
      EXPECT_TRUE(copies.empty());
      continue;
    }
    ASSERT_EQ(copies.size(), c.images.size());
    for (size_t i = 0; i < copies.size(); ++i) {
      EXPECT_NE(copies[i], c.images[i]);
      EXPECT_EQ(std::memcmp(copies[i], c.images[i], DibBlockSize(c.images[i])), 0);
      std::free(copies[i]);
    }
  }
}
