#pragma once
// The multi-image commands of the main window: HDR over the open images (in
// the foreground), Image Stacking of a video file, and the stitching jobs'
// side: a job run under the progress dialog and the handlers of its done
// messages, which open the panorama or tell the failure.
#include <wx/window.h>

#include <string>
#include <vector>

#include "app/multiimage/engine/hdr_pick_model.h"
#include "app/multiimage/engine/stitch_job.h"

class FrameHost;
class StitchFrameSource;

inline constexpr int ID_STITCH = 30244;
inline constexpr int ID_HDR = 30261;
inline constexpr int ID_IMAGE_STACKING = 30253;

// Registers the commands and messages with the main frame (before it is
// made).
void InstallMultiImageCommands();

// The open image windows with an 8-bit or 24-bit image, in order, as the
// multi-image dialogs offer them.
std::vector<HdrPickEntry> OpenImageCandidates();

// HDR: the picker over the open images, then the fusion of the chosen
// series; the result opens in a new window, a failure is told.
void RunHdrCommand(wxWindow* main);
// Image Stacking: asks for a video file and stacks it; the mean opens in a
// new window.
void RunImageStackingCommand(wxWindow* main);
// The same for a chosen path.
void StackVideoFile(wxWindow* main, const std::string& path);

// Stitch over the open images: the wizard picks the images and options, and
// the job stitches copies of the chosen pictures under the progress dialog.
void RunStitchCommand(FrameHost* main);

// Stitch over frames snapped from a live window: the wizard's video page
// snaps them from `source`; two or more go to the job, whose panorama
// arrives with WM_STITCH_DONE_VIDEO.
void RunVideoStitch(FrameHost* main, StitchFrameSource* source);

// Runs a stitching job (the context's sources and options filled, the
// caller holding one reference, which it keeps): starts the job thread
// suspended, shows the progress dialog, which resumes it; the panorama
// arrives with `doneMessage` (WM_STITCH_DONE_IMAGES or WM_STITCH_DONE_VIDEO)
// at the main frame. When no thread can be made, ids_corvalux_stitch_fail.
void RunStitchJobWithProgress(FrameHost* main, StitchImageVideoContext* context, UINT doneMessage);
