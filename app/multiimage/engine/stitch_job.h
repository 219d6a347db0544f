#pragma once
// Background stitching jobs: the reference-counted job contexts and the job
// thread protocol. The command holds one reference, the job thread one, the
// progress dialog a third; the thread stores its result, posts
// WM_STITCH_PROGRESS 101 to the progress window and then its done message
// with its reference to the main frame, whose handler opens the result or
// tells the failure and drops that reference. The last release deletes the
// context with its source images. No wx: messages go out through the poster
// the caller gives (PostWindowMessage in the program).
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "app/multiimage/engine/stitch_options.h"
#include "app/multiimage/engine/stitch_panorama.h"
#include "app/view/engine/progress_job.h"
#include "platform/win/dib.h"

inline constexpr UINT WM_STITCH_DONE_IMAGES = 1155;
inline constexpr UINT WM_STITCH_DONE_BROWSE = 1156;
inline constexpr UINT WM_STITCH_DONE_VIDEO = 1157;
inline constexpr UINT WM_HDR_DONE = 1159;

// Queues a message for a window from any thread; false when nothing was
// queued (null handle, window gone). PostWindowMessage in the program.
using JobMessagePoster = bool (*)(WindowHandle window, UINT message, uintptr_t wParam, intptr_t lParam);

// The counted base: a new object has count 0; the release that takes the
// count from 1 to 0 deletes it.
class usys_smartptr_mtbase : public ProgressJob {
 public:
  void AddRef() override { refs_.fetch_add(1, std::memory_order_relaxed); }
  void Release() override {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
  int32_t References() const { return refs_.load(); }

 protected:
  ~usys_smartptr_mtbase() override = default;

 private:
  std::atomic<int32_t> refs_{0};
};

// Adds the job thread: created suspended, it runs its body once resumed.
// Deleting the context waits for the thread (a thread never resumed is let
// go without running its body).
class ProcessContextBase : public usys_smartptr_mtbase {
 public:
  bool HasWorker() override;
  void ResumeWorker() override;
  bool WaitWorker(int ms) override;
  // Adds the thread's reference and creates the thread, waiting for
  // ResumeWorker; false when no thread could be made (or one exists), with
  // the reference dropped again. The body answers true when the thread still
  // holds its reference (false: it handed it on), which is then dropped once
  // the thread has marked its end; the context may go with it.
  bool StartWorkerSuspended(std::function<bool()> body);
  // Lets a thread that was never resumed end without running its body (its
  // reference is dropped); the command does this when its progress dialog
  // never ran.
  void AbandonWorker();

 protected:
  ~ProcessContextBase() override;

 private:
  void WorkerMain();
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread worker_;
  std::function<bool()> body_;
  bool resumed_ = false;
  bool abandoned_ = false;
  bool ended_ = false;
};

// A stitching job's fields; no instances of its own.
class StitchContextBase : public ProcessContextBase {
 public:
  explicit StitchContextBase(const StitchOptions& options) : options(options) {}
  // The engine's panorama, stored by the job thread before it posts its
  // done message; the done handler takes it over.
  PackedDib* result = nullptr;
  const StitchOptions options;
};

// Stitching of open images or of frames snapped from a live window: owns its
// source images (malloc'd) and frees them when deleted.
class StitchImageVideoContext : public StitchContextBase {
 public:
  explicit StitchImageVideoContext(const StitchOptions& options) : StitchContextBase(options) {}
  std::vector<PackedDib*> sources;

 protected:
  ~StitchImageVideoContext() override;
};

// Drops one reference (null is fine).
void ReleaseJobContext(ProgressJob* context);

// Copies of the source images a job runs on (each a new block of the
// image's allocation size), taken so the windows stay free while it runs.
// All or none: when one of them is gone (null) or cannot be copied, the
// copies made so far are freed, `copies` is left empty and false comes
// back, for the job must not run on fewer pictures than the user chose.
bool CopyJobSources(const std::vector<const PackedDib*>& images, std::vector<PackedDib*>* copies,
                    void* (*alloc)(size_t) = nullptr);

// The job thread's work (ImageStitchThread and VideoStitchThread alike):
// the engine over the context's sources with its cancel flag, progress to
// the progress window; stores the result, posts 101 to the progress window,
// then `doneMessage` with the context (as WPARAM, and as LPARAM for
// ReleaseUndeliveredStitchJob) to `mainWindow`, handing over the thread's
// reference. When the done message cannot be posted the result is
// freed and the answer is true: the thread still holds its reference.
bool RunStitchJob(StitchImageVideoContext* context, WindowHandle mainWindow, UINT doneMessage,
                  JobMessagePoster post);

// Steps 1 and 2 of the protocol: one reference for the thread, the thread
// created suspended running RunStitchJob. False when the thread cannot be
// made (the thread's reference is dropped again; the caller shows its
// failure text).
bool StartStitchJob(StitchImageVideoContext* context, WindowHandle mainWindow, UINT doneMessage,
                    JobMessagePoster post);

// For a done message that was queued but never handled (the main window
// went first): frees the result and drops the reference it carried. The
// LPARAM is the context.
void ReleaseUndeliveredStitchJob(intptr_t context);

// What the done handler does with a finished job.
enum class StitchDoneAction {
  OpenResult,   // a panorama came back
  ShowFailure,  // no result, and the user did not cancel
  Nothing,      // the user cancelled: nothing opens, whatever came back
};
StitchDoneAction StitchDoneActionFor(const StitchContextBase& context);
