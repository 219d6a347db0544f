#pragma once
// Exposure fusion (Mertens: contrast and saturation weights, no
// well-exposedness term, no camera response or exposure times) of a series of
// equally sized images of one scene into one 8-bit colour picture.
#include "platform/win/dib.h"

// A new 24-bit image (malloc'd; free with free()) with both resolution
// fields 0, or null when the series cannot be fused: fewer than two images,
// a null or unreadable image, sizes that differ, memory running out, or any
// other error inside. 8-bit indexed images enter through their colour table,
// so a grey series gives equal channels. The inputs are read only. Uses
// OpenCL when the application's switch is on and OpenCV offers it.
PackedDib* FuseExposures(const PackedDib* const* images, unsigned count);
