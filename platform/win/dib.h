#pragma once
// Layout rules of a packed device-independent bitmap: one block holding a
// BITMAPINFOHEADER (or a 12-byte BITMAPCOREHEADER), the colour table or the
// three BI_BITFIELDS masks, then the pixel rows padded to 4 bytes, bottom row
// first.
//
// Inside the application every block is kept normalised: a 40-byte header,
// indexed images with their full 2/16/256-entry colour table, rows bottom-up.
// Blocks from outside (files, clipboard, drops, libraries) pass ValidateDib
// and NormaliseDib before use, so the colour-table size rule and the drawing
// rule (rows at header + 4 * 2^bits) always agree.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/win/win_types.h"

// A packed DIB is addressed through its leading header.
using PackedDib = BITMAPINFOHEADER;

// Bytes of one pixel row of the given width and bit count, padded to 4 bytes.
// 64-bit so outside sizes cannot overflow.
uint64_t DibStride(int64_t width, int bitCount);

// Colour-table size in bytes: for a 40-byte header biClrUsed * 4 when not 0,
// else 8, 64, 1024 for 1, 4, 8 bits and 0 deeper; for a core header 6, 48,
// 768 (3-byte entries).
uint32_t DibPaletteSize(const void* header);

// Offset of the pixel rows as drawing and the own file format locate them:
// biSize + 4 * 2^bits for 1 to 8 bits, plus 12 for BI_BITFIELDS.
uint64_t DibPixelOffset(const BITMAPINFOHEADER* header);

// Whole size of a block computed from its header alone (header, colour table
// or masks, rows); 0 when the header is not a usable 40-byte or core header.
uint64_t DibBlockSize(const void* header);

// Pointer to the pixel rows of a normalised block.
uint8_t* DibBits(PackedDib* dib);
const uint8_t* DibBits(const PackedDib* dib);

// Checks a block from outside: header kind and fields, colour table, masks
// and rows all inside `size` bytes. On failure returns false and, when
// `error` is given, a short English reason.
bool ValidateDib(const void* data, size_t size, std::string* error = nullptr);

// Makes a normalised copy (malloc'd; free with free()) of a block that passed
// ValidateDib: 40-byte header, full colour table for 1/4/8 bits (missing
// entries black), rows bottom-up, 16-bit and BI_BITFIELDS images turned into
// 24 bits. Returns null when the block is invalid or memory runs out.
PackedDib* NormaliseDib(const void* data, size_t size, std::string* error = nullptr);

// A new zeroed, normalised block of the given geometry (full grey ramp for
// indexed images); null when the size is unreasonable or memory runs out.
PackedDib* CreateDib(int32_t width, int32_t height, int bitCount);

// Largest pixel count the application accepts for one image (keeps every
// size computation far from overflow and every allocation sane).
constexpr uint64_t kMaxDibPixels = uint64_t(1) << 31;

// The colour filter layout of a raw Bayer frame as files describe it. The
// camera's code (biCompression of a raw frame, first letter in the lowest
// byte) names the colours of the first two stored rows column by column:
// (row 0, column 0), (row 1, column 0), (row 0, column 1), (row 1, column 1);
// "GBRG" has green, red on row 0 and blue, green on row 1. Stored rows are
// bottom-up, so the picture's top row is stored row height - 1. Gives the
// colours ('R', 'G', 'B') of the top-left 2 x 2 cell of the picture row by
// row, the way DNG, SER and FITS name a pattern read from the top ("BGGR"
// for "GBRG" at an even height), or false for a code that is no Bayer
// pattern or a height below 1.
bool BayerCellFromTop(uint32_t code, int64_t height, char rowMajor[4]);
