#pragma once
// Stitch and HDR over the thumbnail browser's files: the command side (the
// wizard's options, the job under the progress dialog) and the main frame's
// handler of the HDR job's done message. The stitching job's done message
// shares the handler of the other stitching jobs. UI thread only.
#include <string>
#include <vector>

#include "app/multiimage/engine/batch_jobs.h"

class FrameHost;

// Registers the browser's Stitch and HDR and the HDR done handler (before
// the main frame is made).
void InstallBrowserJobs();

// Stitch: the option pages of the wizard, then the job over `files` (the
// command's copy of the browser's list; fewer than two: nothing).
void RunBrowserStitch(FrameHost* main, std::vector<std::string> files);
// HDR: the job over `files` at once, without a wizard.
void RunBrowserHdr(FrameHost* main, std::vector<std::string> files);

// Runs a job whose context the caller made and holds one reference to
// (kept): starts the thread suspended and shows the progress dialog, which
// resumes it. When no thread can be made the failure is told at once
// (ids_corvalux_stitch_fail, ids_corvalux_hdr_fail).
void RunBatchStitchWithProgress(FrameHost* main, StitchFileContext* context);
void RunBatchHdrWithProgress(FrameHost* main, HdrFileContext* context);

// What a finished browser job tells: the failure text of `failureKey` (an
// error box) with the files the job left out named below it, or, when the
// job succeeded (null key), a warning naming those files. One box, or none
// when there is nothing to tell.
void TellJobOutcome(FrameHost* main, const char* failureKey, const std::vector<std::string>& leftOut);
