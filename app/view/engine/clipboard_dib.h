#pragma once
// A picture taken from the clipboard as a device-independent bitmap block,
// made ready for a new image window: only a picture with a width and a
// height is taken; top-down rows come out bottom-up; compressed and
// colour-mask pictures and 32-bit pictures come out as 24 bits; indexed
// pictures keep their colours with a full colour table.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/win/dib.h"

// A new malloc'd block (free with free()), or null when the block is not a
// usable picture (too short, no width or height, sizes that do not fit the
// block) or memory runs out. `data` is left alone.
PackedDib* PrepareClipboardDib(const void* data, size_t size);

// The DIB block inside clipboard bytes: a BMP file's bytes after its 14-byte
// file header, or the bytes themselves when they do not start with "BM".
// Sets `size` to what remains; null when nothing does.
const void* ClipboardDibBlock(const void* data, size_t* size);

// A 24-bit bottom-up DIB block of top-down packed RGB rows (a toolkit
// bitmap from the clipboard for Paste as New File, or dropped): empty when
// there are no pixels or more than the program's largest picture.
std::vector<uint8_t> DibBlockFromRgb(const uint8_t* rgb, int32_t width, int32_t height);

// A dropped "image/bmp": a BMP file (its file header skipped) or a bare
// packed DIB, normalised into a new malloc'd block; null when it is not a
// sound picture.
PackedDib* DibFromDroppedBmp(const void* data, size_t size);
