#pragma once
// Packed-DIB helpers without windows: taking images over from the image-file
// library, turning clipboard bitmaps into the application's 24-bit form,
// row order, the copy handed to drag and drop, and the blending of a
// rendered text mask into an image (the window side renders the text, see
// app/view/ui/dib_draw.h).
//
// Blocks are malloc'd and freed with free() by whoever holds them last.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/win/dib.h"

// Takes over an image returned by Pixstore_Open / Pixstore_OpenMemory: a
// normalised copy of it (full colour table, rows bottom-up), or null when it
// is null, unusable or memory runs out. The library image is given back with
// Pixstore_Free in every case.
PackedDib* ConvertImageToDib(PackedDib* image);

// As ConvertImageToDib with the function that gives the image back (tests).
PackedDib* ConvertImageToDib(PackedDib* image, void (*release)(PackedDib*));

// A 24-bit copy of a 32-bit BI_RGB image (the fourth byte of each pixel is
// dropped; header fields kept, height sign included). Null for any other
// image or when memory runs out.
PackedDib* Dib32To24(const PackedDib* dib);

// A 24-bit bottom-up copy of a bitmap from outside (clipboard, drop) of
// `size` bytes: any bit count with BI_RGB, colour masks (BI_BITFIELDS) or
// run-length compression (BI_RLE8, BI_RLE4), top-down or bottom-up. Null
// when the block does not hold what its header says (for run-length
// pictures: more pixels than DibRlePixelLimit allows its stream) or memory
// runs out.
// The input is untouched.
PackedDib* ConvertDibTo24Bit(const void* data, size_t size);


// Reverses the order of the pixel rows in place (the height's sign is the
// caller's: a top-down block becomes bottom-up by negating the height and
// flipping).
void FlipDibRows(PackedDib* dib);

// The whole block (header, colour table, rows) as bytes, for drag and drop;
// empty for a null or unusable image.
std::vector<uint8_t> DibToGlobalMemory(const PackedDib* dib);

// Puts a rendered text into a 24-bit image. `mask` holds `maskHeight` rows
// of `maskWidth` 3-byte pixels, padded to 4 bytes and stored bottom row
// first, like a 24-bit DIB's rows; a mask pixel is ink when any of its bytes
// is 255. The mask is centred on column x and storage row y of the target
// (rows counted in storage order, bottom row 0): mask row r lands on target
// row y - maskHeight / 2 + r, mask column c on x - maskWidth / 2 + c. Ink
// outside the target is dropped. Each inked target pixel becomes `colour`,
// or, when `invert` is not 0, has its three bytes inverted. Images other
// than 24-bit are left alone.
void BlendTextMask(PackedDib* target, const uint8_t* mask, int maskWidth, int maskHeight, int x, int y,
                   COLORREF colour, int invert);
