#pragma once
// What the progress dialog uses of a job context: one counted reference, the
// worker thread (created suspended), the cancel flags and the window the
// worker posts its progress to. The job contexts of the background jobs
// implement it. No wx: the job threads and their contexts live in engine
// libraries.
#include <atomic>

#include "platform/ui/window_handle.h"

// Progress of a job thread: 0..100, above 100 finished.
inline constexpr UINT WM_STITCH_PROGRESS = 1929;

class ProgressJob {
 public:
  virtual void AddRef() = 0;
  virtual void Release() = 0;
  virtual bool HasWorker() = 0;
  virtual void ResumeWorker() = 0;
  // Waits up to `ms` for the worker to end; true once it has ended (at once
  // for a worker that already ended).
  virtual bool WaitWorker(int ms) = 0;
  // Tells the worker to stop at its next check; raised whenever the dialog
  // closes, also when the worker has finished.
  std::atomic<int> cancel{0};
  // Raised only by the user (Cancel, Escape, closing the dialog), so the
  // result handler can tell a cancelled job, which ends silently, from one
  // that failed, which says so.
  std::atomic<int> userCancel{0};
  std::atomic<WindowHandle> progressWindow{0};

 protected:
  virtual ~ProgressJob() = default;
};
