#pragma once
// The thumbnail browser's background jobs: a panorama or an exposure fusion
// of image files on disk. They follow the stitching job protocol (counted
// context, thread started suspended, 101 to the progress window, then the
// done message with the thread's reference to the main frame), but load
// their pictures on the job thread from a copy of the browser's list that
// the command made. No wx.
#include <string>
#include <vector>

#include "app/multiimage/engine/stitch_job.h"

// Stitching of files: the paths, the pictures read from them (freed with
// the context through the image-file library) and the files that could not
// be read (gone, damaged or cut short since the browser listed them), which
// the job leaves out and the done handler names.
class StitchFileContext : public StitchContextBase {
 public:
  StitchFileContext(const StitchOptions& options, std::vector<std::string> paths)
      : StitchContextBase(options), paths(std::move(paths)) {}
  const std::vector<std::string> paths;
  std::vector<PackedDib*> images;
  std::vector<std::string> leftOut;

 protected:
  ~StitchFileContext() override;
};

// Why an HDR job stopped loading.
enum HdrLoadError : int32_t {
  kHdrLoadOk = 0,
  kHdrLoadNotUsable = 1,    // a picture is not 24-bit or has no pixels
  kHdrLoadSizeDiffers = 2,  // a picture's size differs from the first one's
};

// Exposure fusion of files: the paths, the pictures read so far, the files
// that could not be read and were left out, why loading stopped, and the
// fused picture, which the done handler takes over.
class HdrFileContext : public ProcessContextBase {
 public:
  explicit HdrFileContext(std::vector<std::string> paths) : paths(std::move(paths)) {}
  const std::vector<std::string> paths;
  std::vector<PackedDib*> images;
  std::vector<std::string> leftOut;
  std::atomic<int32_t> loadError{kHdrLoadOk};
  PackedDib* result = nullptr;

 protected:
  ~HdrFileContext() override;
};

// The stitching job's work: reads every path (unreadable files, noted in
// leftOut, and pictures that are not 24-bit are left out), stitches the rest
// when two or more are left, posts 101 and then WM_STITCH_DONE_BROWSE.
// Answers as RunStitchJob.
bool BatchStitchThread(StitchFileContext* context, WindowHandle mainWindow, JobMessagePoster post);
// The HDR job's work: reads the paths in order, leaving out (and noting in
// leftOut) files that cannot be read, stopping at a cancel, at a picture
// that is not 24-bit (load error 1) or one of another size than the first
// (load error 2); progress i * 100 / n after each picture kept; fuses when
// all were read and two or more kept, stopping the fusion at a cancel;
// posts 101 and then WM_HDR_DONE.
bool BatchHdrThread(HdrFileContext* context, WindowHandle mainWindow, JobMessagePoster post);

// The thread's reference and the thread, created suspended; false when no
// thread can be made (the reference is dropped again).
bool StartBatchStitchJob(StitchFileContext* context, WindowHandle mainWindow, JobMessagePoster post);
bool StartBatchHdrJob(HdrFileContext* context, WindowHandle mainWindow, JobMessagePoster post);

// For an HDR done message that was never handled: frees the result and drops
// the reference the message carried (LPARAM is the context).
void ReleaseUndeliveredHdrJob(intptr_t context);

// What the HDR done handler does.
enum class HdrDoneAction {
  OpenResult,
  ShowSizeMismatch,  // ids_corvalux_imagesizemismatch
  ShowFailure,       // ids_corvalux_hdr_fail
  Nothing,           // the user cancelled: nothing opens, whatever came back
};
HdrDoneAction HdrDoneActionFor(const HdrFileContext& context);
