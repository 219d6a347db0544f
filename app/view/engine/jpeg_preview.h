#pragma once
// Decoding an image file held in memory for its thumbnails: the image-file
// library's preview read, which may decode a JPEG file at a reduced scale,
// plus the size of the file's full picture (the thumbnails report the
// source's own size, not that of the reduced picture).
#include <cstddef>
#include <cstdint>

#include "platform/pixstore/pixstore.h"

// The picture size in a JPEG file's frame header; false when the bytes are
// not a JPEG file or end before a frame header.
bool JpegFrameSize(const uint8_t* data, size_t size, int* width, int* height);

// Pixstore_OpenMemory with the preview flag set. `fullWidth` / `fullHeight`
// get the size of the file's picture when it was decoded reduced, else 0.
// The image is freed with Pixstore_Free.
PackedDib* DecodeForThumbnail(const uint8_t* data, size_t size, ImageOptions* options, int* fullWidth,
                              int* fullHeight);
