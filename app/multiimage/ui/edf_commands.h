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
#include "platform/win/dib.h"

// An open image window offered to EDF: its path or title, the address of its
// image pointer, and whether its picture carries a calibration (a capture
// with a known resolution).
struct EdfOpenImage {
  std::string name;
  PackedDib** image = nullptr;
  bool calibrated = false;
};

// The open windows EDF may take: those whose image has 24 bits per pixel.
std::vector<EdfOpenImage> EdfCandidates(const std::vector<EdfOpenImage>& windows);
// At least two of them.
bool CanRunEdfOnOpenImages(const std::vector<EdfOpenImage>& windows);
void RunEdfOnOpenImages(wxWindow* parent, const std::vector<EdfOpenImage>& windows);

// Frames of a live or playback window: `grab` returns a new 24-bit frame (or
// null); `pixelsPerMetre` is the magnification's calibration, which the
// result carries.
void RunEdfOnLiveFrames(wxWindow* parent, std::function<PackedDib*()> grab, double pixelsPerMetre);

// The browser's files: `list` gives its current entries when the job starts.
void RunEdfOnBrowserFiles(wxWindow* parent, std::function<std::vector<EdfBrowserEntry>()> list);

// The profile the wizard keeps its settings in: the application's, else the
// one the main frame was made with.
AppProfile EdfProfile();
