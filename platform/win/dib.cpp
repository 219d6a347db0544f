/*
 * Measures, checks, converts and creates packed bitmaps, where header, colour masks, colour table
 * and pixel rows follow one another in one block. Blocks from outside pass through Analyse, which
 * checks every part against the block's size and records where it lies; ValidateDib stops there,
 * while NormaliseDib copies the picture by that layout into a new block. NormaliseDib and
 * CreateDib both get their blocks from AllocDib, so both return the same plain form. The size and
 * offset helpers take a bare header pointer without a length, so their caller must already know
 * that the header is complete.
 */
#include "platform/win/dib.h"

#include <cstdlib>
#include <algorithm>
#include <cstdint>
#include <cstring>

// Rows are padded to whole 32-bit units: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 gives 4
// units, so 16 bytes. A width or bit count of 0 or less gives 0.
uint64_t DibStride(int64_t width, int bitCount) {
  if (width <= 0 || bitCount <= 0) return 0;
  return ((static_cast<uint64_t>(width) * static_cast<uint64_t>(bitCount) + 31) / 32) * 4;
}

// Table size in bytes. Core headers have 3-byte entries and no count field, so the bit count alone
// decides (16 colours take 48 bytes); the later headers have 4-byte entries, and a nonzero
// biClrUsed overrides the full count at any depth.
uint32_t DibPaletteSize(const void* header) {
  if (!header) return 0;
  DWORD size;
  std::memcpy(&size, header, sizeof size);
  if (size == sizeof(BITMAPCOREHEADER)) {
    BITMAPCOREHEADER core;
    std::memcpy(&core, header, sizeof core);
    switch (core.bcBitCount) {
      case 1: return 6;
      case 4: return 48;
      case 8: return 768;
      default: return 0;
    }
  }
  BITMAPINFOHEADER bih;
  std::memcpy(&bih, header, sizeof bih);
  if (bih.biClrUsed != 0) return bih.biClrUsed * 4;
  switch (bih.biBitCount) {
    case 1: return 8;
    case 4: return 64;
    case 8: return 1024;
    default: return 0;
  }
}

// A block shorter than the header leaves the remaining fields 0, and a null block gives an
// all-zero header.
BITMAPINFOHEADER ReadDibHeader(const void* block, size_t size) {
  BITMAPINFOHEADER h{};
  if (block) std::memcpy(&h, block, std::min(size, sizeof h));
  return h;
}

// Counts a full colour table whatever biClrUsed says, which fits the blocks AllocDib makes: at 8
// bits the pixels start at 40 + 1024 = 1064. A block that stores a shorter table has its pixels
// elsewhere.
uint64_t DibPixelOffset(const void* header) {
  const BITMAPINFOHEADER h = ReadDibHeader(header, sizeof(BITMAPINFOHEADER));
  uint64_t off = h.biSize;
  if (h.biBitCount >= 1 && h.biBitCount <= 8) off += 4ull << h.biBitCount;
  if (h.biCompression == BI_BITFIELDS) off += 12;
  return off;
}

// Computes the size from the header alone; 0 means the header describes no usable picture. A 3 by
// 2 image at 24 bits without a table takes 40 + 2 * 12 = 64 bytes.
uint64_t DibBlockSize(const void* header) {
  if (!header) return 0;
  DWORD size;
  std::memcpy(&size, header, sizeof size);
  if (size == sizeof(BITMAPCOREHEADER)) {
    BITMAPCOREHEADER core;
    std::memcpy(&core, header, sizeof core);
    if (core.bcWidth == 0 || core.bcHeight == 0) return 0;
    return sizeof core + DibPaletteSize(header) + DibStride(core.bcWidth, core.bcBitCount) * core.bcHeight;
  }
  if (size < sizeof(BITMAPINFOHEADER)) return 0;
  BITMAPINFOHEADER h;
  std::memcpy(&h, header, sizeof h);
  if (h.biWidth <= 0 || h.biHeight == 0 || h.biBitCount == 0) return 0;
  // Widened before the sign is changed, because the lowest 32-bit height has no positive 32-bit
  // counterpart.
  const uint64_t rows = h.biHeight < 0 ? uint64_t(-int64_t(h.biHeight)) : uint64_t(h.biHeight);
  uint64_t table = DibPaletteSize(header);
  if (h.biCompression == BI_BITFIELDS) table += 12;
  return uint64_t(h.biSize) + table + DibStride(h.biWidth, h.biBitCount) * rows;
}

uint8_t* DibBits(PackedDib* dib) { return reinterpret_cast<uint8_t*>(dib) + DibPixelOffset(dib); }
const uint8_t* DibBits(const PackedDib* dib) { return reinterpret_cast<const uint8_t*>(dib) + DibPixelOffset(dib); }

// ---------------------------------------------------------------------------
// Validation and normalisation of blocks from outside.

namespace {

// The size stored in a header's first four bytes is what tells the header kinds apart.
constexpr DWORD kCoreHeader = 12;
constexpr DWORD kInfoHeader = 40;
constexpr DWORD kV4Header = 108;
constexpr DWORD kV5Header = 124;

// Everything needed to read one block, worked out once from its header and
// checked against the block's size.
struct DibLayout {
  bool core = false;
  int64_t width = 0;
  // Held as a positive count; the sign of the stored height survives only in topDown.
  int64_t rows = 0;
  bool topDown = false;
  int bits = 0;
  DWORD compression = BI_RGB;
  uint64_t headerSize = 0;
  uint64_t tableEntries = 0;  // entries actually stored in the block
  uint64_t entrySize = 4;
  uint64_t tableOffset = 0;
  uint64_t pixelOffset = 0;
  uint64_t stride = 0;
  DWORD masks[3] = {0, 0, 0};  // red, green, blue for 16/32-bit images
  LONG xPels = 0, yPels = 0;
  DWORD clrImportant = 0;
};

uint32_t ReadU32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

bool Fail(std::string* error, const char* text) {
  if (error) *error = text;
  return false;
}

// Drops the zeros below the lowest set bit, then tests that the rest is a solid run of ones: 0x7E0
// becomes 0x3F, and 0x3F & 0x40 is 0, while 5 & 6 leaves 4 and fails. An empty mask passes and
// stands for an absent channel.
bool MaskIsContiguous(DWORD m) {
  if (m == 0) return true;
  while ((m & 1) == 0) m >>= 1;
  return (m & (m + 1)) == 0;
}

// Fills L in the order the parts lie in the block. Each offset is checked before it advances, so
// size - offset cannot wrap below zero. After a failure L is only partly filled and must not be
// used.
bool Analyse(const void* data, size_t size, DibLayout& L, std::string* error) {
  if (!data) return Fail(error, "no image data");
  const auto* p = static_cast<const uint8_t*>(data);
  if (size < 4) return Fail(error, "image block too short for a header");
  const DWORD hsize = ReadU32(p);
  if (hsize != kCoreHeader && hsize != kInfoHeader && hsize != kV4Header && hsize != kV5Header)
    return Fail(error, "unknown bitmap header size");
  if (size < hsize) return Fail(error, "image block too short for its header");
  L.headerSize = hsize;

  uint64_t clrUsed = 0;
  if (hsize == kCoreHeader) {
    BITMAPCOREHEADER c;
    std::memcpy(&c, p, sizeof c);
    L.core = true;
    L.width = c.bcWidth;
    L.rows = c.bcHeight;
    if (c.bcPlanes != 1) return Fail(error, "bitmap planes must be 1");
    L.bits = c.bcBitCount;
    if (L.bits != 1 && L.bits != 4 && L.bits != 8 && L.bits != 24)
      return Fail(error, "unsupported bit count");
    L.entrySize = 3;
  } else {
    BITMAPINFOHEADER h;
    std::memcpy(&h, p, sizeof h);
    L.width = h.biWidth;
    L.topDown = h.biHeight < 0;
    L.rows = h.biHeight < 0 ? -int64_t(h.biHeight) : int64_t(h.biHeight);
    if (h.biPlanes != 1) return Fail(error, "bitmap planes must be 1");
    L.bits = h.biBitCount;
    switch (L.bits) {
      case 1: case 4: case 8: case 16: case 24: case 32: case 48: break;
      default: return Fail(error, "unsupported bit count");
    }
    L.compression = h.biCompression;
    if (L.compression == BI_BITFIELDS) {
      if (L.bits != 16 && L.bits != 32) return Fail(error, "colour masks need 16 or 32 bits per pixel");
    } else if (L.compression != BI_RGB) {
      return Fail(error, "compressed bitmaps are not supported");
    }
    clrUsed = h.biClrUsed;
    L.xPels = h.biXPelsPerMeter;
    L.yPels = h.biYPelsPerMeter;
    L.clrImportant = h.biClrImportant;
  }
  if (L.width <= 0) return Fail(error, "bitmap width must be positive");
  if (L.rows == 0) return Fail(error, "bitmap height must not be 0");
  // Tested before any row size is computed, which keeps the products further down within 64 bits.
  if (uint64_t(L.width) * uint64_t(L.rows) > kMaxDibPixels) return Fail(error, "bitmap too large");

  if (L.bits <= 8) {
    const uint64_t full = uint64_t(1) << L.bits;
    // NormaliseDib copies the stored entries into a table of exactly this full size, so a larger
    // count would write past it. A count of 0 means the full table: 16 entries at 4 bits.
    if (clrUsed > full) return Fail(error, "more colours used than the bit count allows");
    L.tableEntries = clrUsed ? clrUsed : full;
  } else {
    // Deeper images may carry an optional palette-hint table of biClrUsed
    // entries; it is skipped, never used.
    L.tableEntries = clrUsed;
  }

  uint64_t offset = hsize;
  if (L.compression == BI_BITFIELDS) {
    if (hsize == kInfoHeader) {
      if (size - offset < 12) return Fail(error, "image block too short for its colour masks");
      for (int i = 0; i < 3; ++i) L.masks[i] = ReadU32(p + offset + 4 * i);
      offset += 12;
    } else {
      // V4/V5 headers hold the masks themselves; some writers repeat them
      // after the header, which is only recognisable by their value.
      for (int i = 0; i < 3; ++i) L.masks[i] = ReadU32(p + kInfoHeader + 4 * i);
      // Matching values alone could be the start of the table or pixels, so the 12 bytes are
      // skipped only if what follows still has room for the whole table and all rows.
      if (size - offset >= 12 && ReadU32(p + offset) == L.masks[0] && ReadU32(p + offset + 4) == L.masks[1] &&
          ReadU32(p + offset + 8) == L.masks[2] &&
          size - offset - 12 >= L.tableEntries * 4 + DibStride(L.width, L.bits) * uint64_t(L.rows))
        offset += 12;
    }
    for (DWORD m : L.masks) {
      if (!MaskIsContiguous(m)) return Fail(error, "colour masks must be contiguous");
      if (L.bits == 16 && (m >> 16) != 0) return Fail(error, "colour mask wider than the pixel");
    }
  } else if (L.bits == 16) {
    // Without stored masks, 16-bit pixels hold five bits per channel, with red on top and the
    // highest bit unused.
    L.masks[0] = 0x7C00;
    L.masks[1] = 0x03E0;
    L.masks[2] = 0x001F;
  } else if (L.bits == 32) {
    L.masks[0] = 0x00FF0000;
    L.masks[1] = 0x0000FF00;
    L.masks[2] = 0x000000FF;
  }
  L.tableOffset = offset;
  const uint64_t tableBytes = L.tableEntries * L.entrySize;
  if (tableBytes > size - offset) return Fail(error, "image block too short for its colour table");
  offset += tableBytes;
  L.pixelOffset = offset;
  L.stride = DibStride(L.width, L.bits);
  const uint64_t rowBytes = L.stride * uint64_t(L.rows);
  if (rowBytes > size - offset) return Fail(error, "image block too short for its pixel rows");
  return true;
}

// A zero mask needs its own answer, since the loop would find no set bit to stop at.
unsigned MaskShift(DWORD m) {
  if (m == 0) return 0;
  unsigned s = 0;
  while (((m >> s) & 1) == 0) ++s;
  return s;
}

unsigned MaskWidth(DWORD m) {
  unsigned w = 0;
  for (m >>= MaskShift(m); m & 1; m >>= 1) ++w;
  return w;
}

// One channel of a masked pixel scaled to 8 bits.
struct Channel {
  DWORD mask;
  unsigned shift, width;
  // Wide channels keep their top 8 bits. Narrow ones are stretched with rounding so that full
  // intensity reaches 255: a 5-bit 16 gives (4080 + 15) / 31 = 132, and 31 gives 255. An absent
  // channel reads as 0.
  uint8_t Get(uint32_t v) const {
    if (width == 0) return 0;
    const uint32_t c = (v & mask) >> shift;
    if (width >= 8) return static_cast<uint8_t>(c >> (width - 8));
    const uint32_t maxv = (1u << width) - 1;
    return static_cast<uint8_t>((c * 255 + maxv / 2) / maxv);
  }
};

// Allocates a zeroed block with a 40-byte header, a full table for up to 8 bits, and a positive
// height, meaning bottom row first. Zeroing makes unset colours black and row padding 0. The block
// comes from calloc, so it must be released with free; null means the size did not fit or memory
// ran out.
PackedDib* AllocDib(int64_t width, int64_t rows, int bits, uint64_t* stride, uint64_t* total) {
  const uint64_t entries = bits <= 8 ? (uint64_t(1) << bits) : 0;
  *stride = DibStride(width, bits);
  *total = kInfoHeader + entries * 4 + *stride * uint64_t(rows);
  if (*total > SIZE_MAX) return nullptr;
  auto* dib = static_cast<PackedDib*>(std::calloc(1, static_cast<size_t>(*total)));
  if (!dib) return nullptr;
  dib->biSize = kInfoHeader;
  dib->biWidth = static_cast<LONG>(width);
  dib->biHeight = static_cast<LONG>(rows);
  dib->biPlanes = 1;
  dib->biBitCount = static_cast<WORD>(bits);
  dib->biCompression = BI_RGB;
  dib->biSizeImage = static_cast<DWORD>(std::min<uint64_t>(*stride * uint64_t(rows), 0xFFFFFFFFu));
  dib->biClrUsed = static_cast<DWORD>(entries);
  return dib;
}

}  // namespace

bool ValidateDib(const void* data, size_t size, std::string* error) {
  DibLayout L;
  return Analyse(data, size, L, error);
}

// The result is a new block owned by the caller, with its rows bottom-up. 16-bit and masked 32-bit
// pixels become 24-bit; other depths keep their bit count. On failure it returns null, with the
// reason in error if one was given.
PackedDib* NormaliseDib(const void* data, size_t size, std::string* error) {
  DibLayout L;
  if (!Analyse(data, size, L, error)) return nullptr;
  const auto* src = static_cast<const uint8_t*>(data);

  const bool masked = L.bits == 16 || (L.bits == 32 && L.compression == BI_BITFIELDS);
  const int outBits = masked ? 24 : L.bits;
  uint64_t outStride = 0, total = 0;
  PackedDib* dib = AllocDib(L.width, L.rows, outBits, &outStride, &total);
  if (!dib) {
    if (error) *error = "out of memory";
    return nullptr;
  }
  dib->biXPelsPerMeter = L.xPels;
  dib->biYPelsPerMeter = L.yPels;

  auto* out = reinterpret_cast<uint8_t*>(dib) + kInfoHeader;
  if (L.bits <= 8) {
    // Copy the stored entries; the rest of the full table stays black.
    for (uint64_t i = 0; i < L.tableEntries; ++i) {
      const uint8_t* e = src + L.tableOffset + i * L.entrySize;
      out[i * 4 + 0] = e[0];
      out[i * 4 + 1] = e[1];
      out[i * 4 + 2] = e[2];
    }
    // The table now counts as full, so the important count is compared with that; one that exceeds
    // it becomes 0, which means all colours matter.
    dib->biClrImportant = L.clrImportant <= dib->biClrUsed ? L.clrImportant : 0;
    out += uint64_t(4) << L.bits;
  }

  Channel ch[3];
  if (masked)
    for (int i = 0; i < 3; ++i) ch[i] = Channel{L.masks[i], MaskShift(L.masks[i]), MaskWidth(L.masks[i])};

  for (int64_t r = 0; r < L.rows; ++r) {
    // Output row r counts from the bottom of the picture.
    const int64_t srcRow = L.topDown ? (L.rows - 1 - r) : r;
    const uint8_t* s = src + L.pixelOffset + uint64_t(srcRow) * L.stride;
    uint8_t* d = out + uint64_t(r) * outStride;
    if (!masked) {
      // Unmasked pixels keep width and depth, so both strides are equal and a row can be copied
      // whole, padding included.
      std::memcpy(d, s, static_cast<size_t>(std::min(L.stride, outStride)));
      continue;
    }
    for (int64_t x = 0; x < L.width; ++x) {
      uint32_t v;
      if (L.bits == 16) {
        v = uint32_t(s[2 * x]) | (uint32_t(s[2 * x + 1]) << 8);
      } else {
        v = ReadU32(s + 4 * x);
      }
      // Masks are held red, green, blue, but 24-bit pixels are stored blue first, hence the
      // reversed index.
      d[3 * x + 0] = ch[2].Get(v);
      d[3 * x + 1] = ch[1].Get(v);
      d[3 * x + 2] = ch[0].Get(v);
    }
  }
  return dib;
}

// Gives a zeroed picture, or null for a depth not listed (16 among them), a size of 0 or less, or
// too many pixels. Indexed depths get a grey ramp from black to white: at 4 bits, entry 1 is 255 /
// 15 = 17.
PackedDib* CreateDib(int32_t width, int32_t height, int bitCount) {
  switch (bitCount) {
    case 1: case 4: case 8: case 24: case 32: case 48: break;
    default: return nullptr;
  }
  if (width <= 0 || height <= 0) return nullptr;
  if (uint64_t(width) * uint64_t(height) > kMaxDibPixels) return nullptr;
  uint64_t stride = 0, total = 0;
  PackedDib* dib = AllocDib(width, height, bitCount, &stride, &total);
  if (!dib) return nullptr;
  if (bitCount <= 8) {
    auto* table = reinterpret_cast<RGBQUAD*>(reinterpret_cast<uint8_t*>(dib) + kInfoHeader);
    const uint32_t n = 1u << bitCount;
    for (uint32_t i = 0; i < n; ++i) {
      const BYTE g = static_cast<BYTE>(i * 255 / (n - 1));
      table[i] = RGBQUAD{g, g, g, 0};
    }
  }
  return dib;
}

// The code's bytes, lowest first, run down the columns of the stored cell. Bytes R, G, G, B mean
// row 0 is RG and row 1 is GB; height 4 then gives GBRG from the top, height 3 gives RGGB. On
// false, rowMajor is left untouched; on true it holds four characters with no terminator.
bool BayerCellFromTop(uint32_t code, int64_t height, char rowMajor[4]) {
  if (height < 1) return false;
  char c[4];
  int reds = 0, greens = 0, blues = 0;
  for (int i = 0; i < 4; ++i) {
    c[i] = char(code >> (8 * i));
    reds += c[i] == 'R';
    greens += c[i] == 'G';
    blues += c[i] == 'B';
  }
  // The counts add up to four, so this also rejects a code containing any other character.
  if (reds != 1 || greens != 2 || blues != 1) return false;
  // Stored rows 0 and 1, left to right.
  const char row0[2] = {c[0], c[2]}, row1[2] = {c[1], c[3]};
  // The top row is stored row height - 1: row 1's colours at an even
  // height, row 0's at an odd one; the row below it has the others.
  const char* top = (height - 1) % 2 == 1 ? row1 : row0;
  const char* next = top == row1 ? row0 : row1;
  rowMajor[0] = top[0];
  rowMajor[1] = top[1];
  rowMajor[2] = next[0];
  rowMajor[3] = next[1];
  return true;
}
