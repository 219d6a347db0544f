#pragma once
// Exposure fusion (Mertens: contrast and saturation weights, no
// well-exposedness term, no camera response or exposure times) of a series of
// equally sized images of one scene into one 8-bit colour picture.
#include <functional>

#include "platform/win/dib.h"

// Asked between the steps of a fusion, on the fusing thread; true ends the
// fusion with no result.
using FusionCancelled = std::function<bool()>;

// A new 24-bit image (malloc'd; free with free()) with both resolution
// fields 0, or null when the series cannot be fused: fewer than two images,
// a null or unreadable image, sizes that differ, memory running out, any
// other error inside, or `cancelled` answering true. 8-bit indexed images
// enter through their colour table, so a grey series gives equal channels.
// The inputs are read only.
PackedDib* FuseExposures(const PackedDib* const* images, unsigned count, const FusionCancelled& cancelled = {});
