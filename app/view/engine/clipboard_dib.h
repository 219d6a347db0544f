#pragma once
// A picture taken from the clipboard as a device-independent bitmap block,
// made ready for a new image window: only a picture with a width and a
// height is taken; top-down rows come out bottom-up; compressed and
// colour-mask pictures and 32-bit pictures come out as 24 bits; indexed
// pictures keep their colours with a full colour table.
#include <cstddef>
#include <cstdint>

#include "platform/win/dib.h"

// A new malloc'd block (free with free()), or null when the block is not a
// usable picture (too short, no width or height, sizes that do not fit the
// block) or memory runs out. `data` is left alone.
PackedDib* PrepareClipboardDib(const void* data, size_t size);

// The DIB block inside clipboard bytes: a BMP file's bytes after its 14-byte
// file header, or the bytes themselves when they do not start with "BM".
// Sets `size` to what remains; null when nothing does.
const void* ClipboardDibBlock(const void* data, size_t* size);
