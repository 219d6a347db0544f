#pragma once
// EDF (31078) on image and SER windows: the wizard over the open 24-bit
// images. Live and playback windows leave the command to their frame, which
// fuses frames grabbed from the live picture. UI thread only.
#include <vector>

#include "app/multiimage/ui/edf_commands.h"

class CScopeView;

// Every open image window as EDF sees it (image and SER views).
std::vector<EdfOpenImage> OpenEdfImages();
void BindViewEdfCommand(CScopeView& view);
