#pragma once
// Resampling of 24-bit pictures that gives ResizeDib's bytes exactly (the
// OpenCV build the application links: area averaging when the destination
// has no more pixels than the source, cubic interpolation otherwise), with
// the engine's own vector loops.
#include "app/process/engine/dib_access.h"

namespace cx::process::resample {

// Fills the pixel rows of `d` (24-bit, like `s`) from `s`. False, with
// nothing written, for the sizes whose results come from another road of
// the library (an enlargement along one side only while the pixel count
// does not grow, whole-number shrinking factors on both sides); the caller
// then goes through ResizeDib.
bool ResizeColour(const DibAccess& s, const DibAccess& d);

}  // namespace cx::process::resample
