#pragma once
// The EDF commands: the wizard, then the progress dialog, over open images,
// over frames grabbed from a live window, or over the thumbnail browser's
// files. The result arrives at the main frame as a new image window. UI
// thread only.
#include <wx/window.h>

#include <functional>
#include <string>
#include <vector>

#include "app/multiimage/engine/edf_job_setup.h"
#include "app/services/app_profile.h"
#include "app/view/engine/edf_entries.h"
#include "platform/win/dib.h"

// The open images (EdfOpenImage, EdfCandidates: app/view/engine/edf_entries.h).
void RunEdfOnOpenImages(wxWindow* parent, const std::vector<EdfOpenImage>& windows);

// Frames of a live or playback window: `grab` returns a new 24-bit frame (or
// null); `pixelsPerMetre` is the magnification's calibration, which the
// result carries.
void RunEdfOnLiveFrames(wxWindow* parent, std::function<PackedDib*()> grab, double pixelsPerMetre);

// The browser's files: `list` gives its current entries when the job starts.
void RunEdfOnBrowserFiles(wxWindow* parent, std::function<std::vector<EdfBrowserEntry>()> list);

// Hands the image, live and browser windows the runners above
// (app/view/ui/view_edf_commands.h); the program does at start-up.
void InstallEdfCommands();

// The profile the wizard keeps its settings in: the application's, else the
// one the main frame was made with.
AppProfile EdfProfile();
