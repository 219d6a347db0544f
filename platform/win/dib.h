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
// biSize + 4 * 2^bits for 1 to 8 bits, plus 12 for BI_BITFIELDS. The header
// may start at any address (it is read with ReadDibHeader).
uint64_t DibPixelOffset(const void* header);

// The 40-byte header of a block that may start at any address: clipboard
// and drop data, a BMP file's bytes after its 14-byte file header, a file
// read into a byte buffer. A BITMAPINFOHEADER needs 4-byte alignment, so a
// block from outside is never read through a cast pointer; its header is
// copied out with this. Only the first `size` bytes are read; fields beyond
// them come out 0.
BITMAPINFOHEADER ReadDibHeader(const void* block, size_t size);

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

// The program's maximum picture size in pixels: width x height of any
// picture it reads, builds or takes from outside (DIB blocks, clipboard and
// drops, image files, own .zvq files, SER and FITS files, the splash file,
// camera and scanner frames). Every reader refuses a header that asks for
// more before allocating anything, which keeps every size computation far
// from overflow. On top of it each reader checks that its input can hold what
// the header asks for: uncompressed data must all be there, compressed data
// may describe no more than its format's best compression allows.
constexpr uint64_t kMaxDibPixels = uint64_t(1) << 31;

// Largest picture (pixels) a run-length stream (BI_RLE8, BI_RLE4) of
// `streamBytes` bytes may describe; readers refuse larger ones before
// allocating. Each two-byte code paints at most 255 pixels, so a writer that
// paints every pixel needs at least one byte per 127.5 pixels: the rule
// allows 128 per byte. Pictures of up to kRleSmallPicturePixels are always
// taken, so that small pictures left mostly unpainted by end-of-line, delta
// and end-of-bitmap codes still open. Without the rule a stream of a few
// bytes could ask for the program's maximum picture: gigabytes and seconds
// of work for nothing.
constexpr uint64_t kRlePixelsPerByte = 128;
constexpr uint64_t kRleSmallPicturePixels = uint64_t(1) << 20;
constexpr uint64_t DibRlePixelLimit(uint64_t streamBytes) {
  return streamBytes * kRlePixelsPerByte > kRleSmallPicturePixels ? streamBytes * kRlePixelsPerByte
                                                                   : kRleSmallPicturePixels;
}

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
