#pragma once
// How the pixel engine reads and builds a PackedDib.
//
// A 40-byte size field means a BITMAPINFOHEADER; any other value is read as a
// 12-byte BITMAPCOREHEADER. The colour table follows (4-byte entries after an
// info header, colours-used of them when that field is not 0, else 2/16/256
// for 1/4/8 bits; 3-byte entries after a core header), then the rows,
// bottom-up, each padded to 4 bytes. Every size here is size_t so that wide
// images cannot wrap a 16-bit or 32-bit product.
//
// Engine functions open their image with OpenDib, which refuses what they
// cannot handle before a single pixel is touched, and build new blocks with
// NewDibLike, which copies the source's header and colour table and sets the
// true image size.
#include <cstddef>
#include <cstdint>

#include "platform/win/dib.h"
#include "platform/win/win_types.h"

namespace cx::process {

// Bits of the depths an operation accepts (OpenDib's `depths` argument).
enum : unsigned {
  kDepth1 = 1u << 0,
  kDepth4 = 1u << 1,
  kDepth8 = 1u << 2,
  kDepth24 = 1u << 3,
  kDepthIndexed = kDepth1 | kDepth4 | kDepth8,
  kDepthEngine = kDepthIndexed | kDepth24,  // what the engine handles
  kDepthAny = ~0u,                          // any bit count (row copies only)
};

struct DibAccess {
  uint8_t* block = nullptr;
  bool core = false;          // 12-byte core header
  size_t headerSize = 0;      // 40 or 12
  size_t width = 0;
  size_t height = 0;
  int bitCount = 0;
  size_t stride = 0;          // bytes of one row, padded to 4
  size_t paletteEntries = 0;  // colour-table length
  size_t entrySize = 0;       // 4 after an info header, 3 after a core header
  uint8_t* palette = nullptr; // first colour-table entry (null when none)
  uint8_t* bits = nullptr;    // first (bottom) row

  // Row in memory order: 0 is the bottom row of the picture.
  uint8_t* MemoryRow(size_t row) const { return bits + row * stride; }
  // Row in picture order: 0 is the top row.
  uint8_t* PictureRow(size_t y) const { return bits + (height - 1 - y) * stride; }
  size_t PixelBytes() const { return stride * height; }
  size_t PaletteBytes() const { return paletteEntries * entrySize; }
  // Bytes of the whole block as the header describes it.
  size_t BlockBytes() const { return headerSize + PaletteBytes() + PixelBytes(); }

  // Colour-table entry `index` as blue, green, red; an index past the table
  // reads as black rather than past the block.
  RGBQUAD Colour(size_t index) const;
  void SetColour(size_t index, uint8_t blue, uint8_t green, uint8_t red) const;
};

// Reads the layout of `dib`. Fails (false) for a null image, a zero or
// negative size, an info header with compression other than BI_RGB, a depth
// outside `depths`, or more than kMaxDibPixels pixels.
bool OpenDib(const PackedDib* dib, DibAccess* out, unsigned depths = kDepthEngine);

// Colour-table length the engine reads for a header (see above).
size_t DibColourCount(const PackedDib* dib);

// A new block (malloc'd) with the source's header and colour table, the new
// width, height and, when `bitCount` is not 0, bit count (the colour table is
// then dropped for 24 bits and left for the caller to fill otherwise, with
// colours-used set to 0). The image-size field of an info header is set to
// the true size of the rows. Pixels are zeroed, or with `pixels` kPixelsUnset
// (for callers that write every pixel of 8-bit or deeper rows) only the row
// padding is. Null when the size is unreasonable (over kMaxDibPixels pixels)
// or memory runs out.
enum NewPixels { kPixelsZeroed, kPixelsUnset };
PackedDib* NewDibLike(const DibAccess& source, size_t width, size_t height, int bitCount = 0,
                      NewPixels pixels = kPixelsZeroed);

// Stores `fresh` in `*image` and frees the old block.
void ReplaceDib(PackedDib** image, PackedDib* fresh);

// Pixel access for indexed rows (1, 4, 8 bits), most significant bit or high
// nibble first.
inline unsigned GetIndex(const uint8_t* row, size_t x, int bitCount) {
  switch (bitCount) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1u;
    case 4: return (x & 1) ? (row[x >> 1] & 0x0Fu) : (row[x >> 1] >> 4);
    default: return row[x];
  }
}
inline void SetIndex(uint8_t* row, size_t x, int bitCount, unsigned value) {
  switch (bitCount) {
    case 1: {
      const uint8_t mask = uint8_t(0x80u >> (x & 7));
      row[x >> 3] = uint8_t((row[x >> 3] & ~mask) | ((value & 1u) ? mask : 0));
      break;
    }
    case 4:
      if (x & 1) row[x >> 1] = uint8_t((row[x >> 1] & 0xF0u) | (value & 0x0Fu));
      else row[x >> 1] = uint8_t((row[x >> 1] & 0x0Fu) | ((value & 0x0Fu) << 4));
      break;
    default: row[x] = uint8_t(value); break;
  }
}

}  // namespace cx::process
