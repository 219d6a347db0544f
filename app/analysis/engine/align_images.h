#pragma once
// Feature alignment: moves a 24-bit image (bare rows padded to 4 bytes) onto
// a reference of the same size by a homography estimated from matched
// features. 0 when `pixels` now holds the aligned image; -1 when no alignment
// could be found (too few features or matches, or bad input), with `pixels`
// unchanged. No state; safe on any thread.
#include <cstdint>

int AlignImages(uint8_t* pixels, const uint8_t* reference, int width, int height);

// As AlignImages; on success `coverage` (null: not wanted) also receives
// width x height bytes, row by row without padding: how much of each aligned
// pixel the moved image covers, 255 wholly down to 0 for the strip the move
// uncovers (black in `pixels`).
int AlignImagesCovered(uint8_t* pixels, const uint8_t* reference, int width, int height, uint8_t* coverage);
