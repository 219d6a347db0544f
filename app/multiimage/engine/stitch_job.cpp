/*
 * Runs a stitching job on its own thread and governs who owns the context and its result.
 * StartStitchJob creates the thread waiting; after ResumeWorker it runs RunStitchJob, which stores
 * the result and posts the context to the main window together with the thread's reference. If
 * that post fails, the thread frees the result and WorkerMain drops the reference itself. The
 * flags resumed_, abandoned_ and ended_ are shared between threads under mutex_, and changed_
 * announces their changes.
 */
#include "app/multiimage/engine/stitch_job.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <system_error>

// Values go over unscaled and unchecked; StitchPanorama does the conversion, for instance
// matchConf 65 to 0.65.
StitchSettings StitchOptions::Settings() const {
  StitchSettings s;
  s.projection = warpType;
  s.finderKind = featureFinder;
  s.seamFinder = seamFinder;
  s.exposure = exposureCompensation;
  s.bundleAdjust = bundleAdjust;
  s.matchConf = matchConf;
  s.confThresh = confThresh;
  s.blendStrength = blendStrength;
  s.matchStrength = matchStrength;
  s.direction = direction;
  return s;
}

// ---------------------------------------------------------------- thread

bool ProcessContextBase::StartWorkerSuspended(std::function<bool()> body) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (worker_.joinable()) return false;
    // Taken before the thread exists, so that the thread has a reference to drop or hand on
    // however it ends.
    AddRef();
    body_ = std::move(body);
    try {
      worker_ = std::thread(&ProcessContextBase::WorkerMain, this);
      return true;
    } catch (const std::system_error&) {
      body_ = nullptr;
    }
  }
  // Reached only when no thread could be made. It stands outside the lock because the last release
  // deletes the context, and mutex_ with it.
  Release();
  return false;
}

void ProcessContextBase::AbandonWorker() {
  std::lock_guard<std::mutex> hold(mutex_);
  // Once resumed, the body may already be running, so abandoning then changes nothing.
  if (!resumed_) abandoned_ = true;
  changed_.notify_all();
}

void ProcessContextBase::WorkerMain() {
  std::function<bool()> body;
  {
    std::unique_lock<std::mutex> hold(mutex_);
    // Testing the flags rather than the notification alone means a resume that came before this
    // wait is not lost.
    changed_.wait(hold, [this] { return resumed_ || abandoned_; });
    if (resumed_ && !abandoned_) body = std::move(body_);
  }
  // Without a body nobody took the reference over, so the thread still has it to drop.
  const bool holdsReference = body ? body() : true;
  {
    // If the body handed its reference on, another thread may already be in the destructor; that
    // one joins this thread, so the mutex still exists here.
    std::lock_guard<std::mutex> hold(mutex_);
    ended_ = true;
    changed_.notify_all();
  }
  // Last: the context may be deleted here, on this thread.
  if (holdsReference) Release();
}

bool ProcessContextBase::HasWorker() {
  std::lock_guard<std::mutex> hold(mutex_);
  return worker_.joinable();
}

void ProcessContextBase::ResumeWorker() {
  std::lock_guard<std::mutex> hold(mutex_);
  resumed_ = true;
  changed_.notify_all();
}

bool ProcessContextBase::WaitWorker(int ms) {
  std::unique_lock<std::mutex> hold(mutex_);
  // With no thread there is nothing to wait for, which counts as ended; a wait that times out
  // answers false.
  if (!worker_.joinable()) return true;
  return changed_.wait_for(hold, std::chrono::milliseconds(ms), [this] { return ended_; });
}

ProcessContextBase::~ProcessContextBase() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    abandoned_ = true;
    changed_.notify_all();
  }
  if (!worker_.joinable()) return;
  // The thread itself may drop the last reference (its done message could
  // not be posted); it cannot wait for itself, and it ends right after.
  if (worker_.get_id() == std::this_thread::get_id())
    worker_.detach();
  else
    worker_.join();
}

StitchImageVideoContext::~StitchImageVideoContext() {
  for (PackedDib* image : sources) std::free(image);
}

void ReleaseJobContext(ProgressJob* context) {
  if (context) context->Release();
}

// ---------------------------------------------------------------- job

bool RunStitchJob(StitchImageVideoContext* context, WindowHandle mainWindow, UINT doneMessage,
                  JobMessagePoster post) {
  // The window is loaded anew for each step, so progress follows a dialog that appears or goes
  // away during the run.
  const StitchProgressPoster progress = [context, post](int step) {
    if (const WindowHandle window = context->progressWindow.load()) post(window, WM_STITCH_PROGRESS, uintptr_t(step), 0);
  };
  std::vector<const PackedDib*> images(context->sources.begin(), context->sources.end());
  context->result = TryStitchPanorama(context->options.Settings(), images.data(), unsigned(images.size()),
                                      &context->cancel, progress);
  if (const WindowHandle window = context->progressWindow.load()) post(window, WM_STITCH_PROGRESS, 101, 0);
  // The done handlers take any stitching job through its base.
  StitchContextBase* base = context;
  if (!post(mainWindow, doneMessage, reinterpret_cast<uintptr_t>(base), reinterpret_cast<intptr_t>(base))) {
    // Nobody is left to take the result or the thread's reference.
    std::free(context->result);
    context->result = nullptr;
    return true;
  }
  // The receiver may already have taken the result and dropped the reference, so nothing after a
  // successful post may touch the context.
  return false;
}

bool StartStitchJob(StitchImageVideoContext* context, WindowHandle mainWindow, UINT doneMessage,
                    JobMessagePoster post) {
  if (!context || !post) return false;
  // The lambda holds a bare pointer; the reference added by StartWorkerSuspended keeps the context
  // alive for it.
  return context->StartWorkerSuspended([context, mainWindow, doneMessage, post] {
    return RunStitchJob(context, mainWindow, doneMessage, post);
  });
}

void ReleaseUndeliveredStitchJob(intptr_t context) {
  auto* job = reinterpret_cast<StitchContextBase*>(context);
  if (!job) return;
  // The context's destructors do not free the result, so it must go before the reference does.
  std::free(job->result);
  job->result = nullptr;
  job->Release();
}

StitchDoneAction StitchDoneActionFor(const StitchContextBase& context) {
  // A panorama finished just before the engine saw the cancel is not wanted
  // either.
  if (context.userCancel.load()) return StitchDoneAction::Nothing;
  return context.result ? StitchDoneAction::OpenResult : StitchDoneAction::ShowFailure;
}

bool CopyJobSources(const std::vector<const PackedDib*>& images, std::vector<PackedDib*>* copies,
                    void* (*alloc)(size_t)) {
  if (!copies) return false;
  copies->clear();
  for (const PackedDib* image : images) {
    const uint64_t bytes = image ? DibBlockSize(image) : 0;
    // A null image counts as 0 bytes and takes the failure path. Blocks are released with
    // std::free, so a given alloc must return memory that free accepts.
    void* block = bytes ? (alloc ? alloc(static_cast<size_t>(bytes)) : std::malloc(static_cast<size_t>(bytes))) : nullptr;
    if (!block) {
      for (PackedDib* p : *copies) std::free(p);
      copies->clear();
      return false;
    }
    std::memcpy(block, image, static_cast<size_t>(bytes));
    copies->push_back(static_cast<PackedDib*>(block));
  }
  return true;
}
