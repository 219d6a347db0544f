#pragma once
// EDF (31078) on image and SER windows: the wizard over the open 24-bit
// images. Live and playback windows leave the command to their frame, which
// fuses frames grabbed from the live picture. UI thread only.
#include <functional>
#include <vector>

#include "app/view/engine/edf_entries.h"

class CScopeView;
class wxWindow;

// The EDF wizard and its job belong to the multi-image library, which
// registers how to run them at start-up (InstallEdfCommands); without it the
// commands do nothing. The enable rules stay the windows' own.
struct EdfRunners {
  // The wizard over the open 24-bit images (at least two).
  std::function<void(wxWindow* parent, const std::vector<EdfOpenImage>& windows)> onOpenImages;
  // Frames of a live or playback window: `grab` returns a new 24-bit frame or
  // null; `pixelsPerMetre` is the magnification's calibration.
  std::function<void(wxWindow* parent, std::function<PackedDib*()> grab, double pixelsPerMetre)> onLiveFrames;
  // The browser's entries as they are when the command is given.
  std::function<void(wxWindow* parent, const std::vector<EdfBrowserEntry>& list)> onBrowserFiles;
};
void RegisterEdfRunners(EdfRunners runners);
const EdfRunners& TheEdfRunners();

// Every open image window as EDF sees it (image and SER views).
std::vector<EdfOpenImage> OpenEdfImages();
void BindViewEdfCommand(CScopeView& view);
