/*
 * Loads pictures from disk on a worker thread and hands the usable ones to the panorama stitcher
 * or the exposure fusion. The Start functions wrap a thread function in a suspended worker; it
 * checks the cancel flag between files, keeps the pictures in the context and tries to post a done
 * message even after a cancel. That message passes the context on to the main window; if it cannot
 * be posted, the thread function frees the result and answers true.
 */
#include "app/multiimage/engine/batch_jobs.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "app/multiimage/engine/fuse_exposures.h"
#include "platform/pixstore/pixstore.h"

namespace {

// A file may have been swapped for a FIFO or a device since the browser
// listed it; opening one of those would hold the job thread (and the modal
// progress dialog with it) indefinitely.
bool IsRegularFile(const std::string& path) {
  // stat follows links, so a link to a regular file passes.
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

PackedDib* OpenPicture(const std::string& path) {
  if (!IsRegularFile(path)) return nullptr;
  ImageOptions options;
  std::memset(&options, 0, sizeof options);
  return Pixstore_Open(path.c_str(), &options);
}

// A negative height, which marks a top-down bitmap, is refused too.
bool Usable24Bit(const PackedDib* image) {
  return image && image->biBitCount == 24 && image->biWidth > 0 && image->biHeight > 0;
}

void PostToProgress(const ProgressJob& context, JobMessagePoster post, int step) {
  // One load serves both the test and the post, so the handle cannot turn null between them.
  if (const WindowHandle window = context.progressWindow.load()) post(window, WM_STITCH_PROGRESS, uintptr_t(step), 0);
}

}  // namespace

StitchFileContext::~StitchFileContext() {
  for (PackedDib* image : images) Pixstore_Free(image);
}

// The result is not freed here; it belongs to whoever handles the done message, or to
// ReleaseUndeliveredHdrJob.
HdrFileContext::~HdrFileContext() {
  for (PackedDib* image : images) Pixstore_Free(image);
}

bool BatchStitchThread(StitchFileContext* context, WindowHandle mainWindow, JobMessagePoster post) {
  for (const std::string& path : context->paths) {
    if (context->cancel.load()) break;
    PackedDib* image = OpenPicture(path);
    // Only unreadable files are listed in leftOut; a picture of the wrong depth is freed without a
    // note.
    if (!image)
      context->leftOut.push_back(path);
    else if (Usable24Bit(image))
      context->images.push_back(image);
    else
      Pixstore_Free(image);
  }
  if (context->images.size() >= 2 && !context->cancel.load()) {
    const StitchProgressPoster progress = [context, post](int step) { PostToProgress(*context, post, step); };
    std::vector<const PackedDib*> images(context->images.begin(), context->images.end());
    context->result = TryStitchPanorama(context->options.Settings(), images.data(), unsigned(images.size()),
                                        &context->cancel, progress);
  }
  PostToProgress(*context, post, 101);
  // The message carries a plain integer, so the pointer is converted to the base class first; a
  // receiver must cast back to StitchContextBase.
  StitchContextBase* base = context;
  if (!post(mainWindow, WM_STITCH_DONE_BROWSE, reinterpret_cast<uintptr_t>(base), reinterpret_cast<intptr_t>(base))) {
    std::free(context->result);
    context->result = nullptr;
    return true;
  }
  // The message now carries the reference, so the context may already be gone and must not be
  // touched from here on.
  return false;
}

bool BatchHdrThread(HdrFileContext* context, WindowHandle mainWindow, JobMessagePoster post) {
  const size_t n = context->paths.size();
  bool loadedAll = true;
  for (size_t i = 0; i < n; ++i) {
    if (context->cancel.load()) {
      loadedAll = false;
      break;
    }
    PackedDib* image = OpenPicture(context->paths[i]);
    if (!image) {
      context->leftOut.push_back(context->paths[i]);
      continue;
    }
    if (!Usable24Bit(image)) {
      context->loadError = kHdrLoadNotUsable;
    } else if (!context->images.empty() && (image->biWidth != context->images.front()->biWidth ||
                                            image->biHeight != context->images.front()->biHeight)) {
      context->loadError = kHdrLoadSizeDiffers;
    }
    // The refused picture is not in images yet, so the destructor would miss it; it is freed here.
    if (context->loadError.load() != kHdrLoadOk) {
      Pixstore_Free(image);
      loadedAll = false;
      break;
    }
    context->images.push_back(image);
    // With four readable files the steps are 0, 25, 50 and 75.
    PostToProgress(*context, post, int(i * 100 / n));
  }
  // Unreadable files leave loadedAll true; only a cancel or a load error stops the fusion of two
  // or more pictures.
  if (loadedAll && context->images.size() >= 2) {
    // The fusion looks at the flag first thing and between its steps.
    std::vector<const PackedDib*> images(context->images.begin(), context->images.end());
    context->result = FuseExposures(images.data(), unsigned(images.size()),
                                    [context] { return context->cancel.load() != 0; });
  }
  PostToProgress(*context, post, 101);
  if (!post(mainWindow, WM_HDR_DONE, reinterpret_cast<uintptr_t>(context), reinterpret_cast<intptr_t>(context))) {
    std::free(context->result);
    context->result = nullptr;
    return true;
  }
  return false;
}

bool StartBatchStitchJob(StitchFileContext* context, WindowHandle mainWindow, JobMessagePoster post) {
  if (!context || !post) return false;
  return context->StartWorkerSuspended(
      [context, mainWindow, post] { return BatchStitchThread(context, mainWindow, post); });
}

bool StartBatchHdrJob(HdrFileContext* context, WindowHandle mainWindow, JobMessagePoster post) {
  if (!context || !post) return false;
  return context->StartWorkerSuspended([context, mainWindow, post] { return BatchHdrThread(context, mainWindow, post); });
}

void ReleaseUndeliveredHdrJob(intptr_t context) {
  auto* job = reinterpret_cast<HdrFileContext*>(context);
  if (!job) return;
  // The result goes first, since Release may destroy the context.
  std::free(job->result);
  job->result = nullptr;
  job->Release();
}

HdrDoneAction HdrDoneActionFor(const HdrFileContext& context) {
  // A load that failed says why, even when the user cancelled afterwards.
  switch (context.loadError.load()) {
    case kHdrLoadSizeDiffers:
      return HdrDoneAction::ShowSizeMismatch;
    case kHdrLoadNotUsable:
      return HdrDoneAction::ShowFailure;
    default:
      break;
  }
  // A fusion finished just before it saw the cancel is not wanted either.
  if (context.userCancel.load()) return HdrDoneAction::Nothing;
  // The result is also null when fewer than two pictures were kept, which shows the failure
  // message.
  return context.result ? HdrDoneAction::OpenResult : HdrDoneAction::ShowFailure;
}
