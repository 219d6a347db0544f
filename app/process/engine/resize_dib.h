#pragma once
// Resampling of a 24-bit or 32-bit image into a destination block whose
// header (40-byte info header, same bit count, new width and height) the
// caller has filled. Only the destination's pixel rows are written.
#include <functional>

#include "platform/win/dib.h"

// Area averaging when the destination has no more pixels than the source,
// cubic interpolation otherwise. 0 when done, and also (doing nothing) for a
// bit depth other than 24 or 32; -2 when memory ran out; -1 for any other
// failure (null images, headers that do not match, an OpenCV error). On -1 or
// -2 the destination's rows may be partly written.
int ResizeDib(const PackedDib* source, PackedDib* destination);

// Calls `body(begin, end)` for parts of the rows 0 .. count - 1 that cover
// each row once, on the library's worker threads as its own resampling does
// (so as many at a time as it is allowed to use); `parts` suggests how many.
void ResizeRowsInParallel(int count, double parts, const std::function<void(int begin, int end)>& body);
