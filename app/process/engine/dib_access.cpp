/*
 * Reads the layout of a packed bitmap into offsets and pointers, and builds new blocks from such a
 * layout. OpenDib does all checks and fills the record that the colour accessors and NewDibLike
 * rely on. The record owns nothing: its pointers lead into the opened block and dangle once
 * ReplaceDib frees it.
 */
#include "app/process/engine/dib_access.h"

#include <cstdlib>
#include <cstring>

namespace cx::process {

namespace {

constexpr uint32_t kInfoHeaderSize = 40;

bool DepthAllowed(int bitCount, unsigned depths) {
  // Tested before the switch, since depths such as 16 or 32 bits pass only through kDepthAny.
  if (depths == kDepthAny) return bitCount > 0;
  switch (bitCount) {
    case 1: return depths & kDepth1;
    case 4: return depths & kDepth4;
    case 8: return depths & kDepth8;
    case 24: return depths & kDepth24;
    default: return false;
  }
}

size_t StandardEntries(int bitCount) {
  switch (bitCount) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
  }
}

}  // namespace

// Reads only three bytes, which suits both entry sizes; the reserved byte of the result stays 0.
RGBQUAD DibAccess::Colour(size_t index) const {
  RGBQUAD q{};
  if (index >= paletteEntries || !palette) return q;
  const uint8_t* e = palette + index * entrySize;
  q.rgbBlue = e[0];
  q.rgbGreen = e[1];
  q.rgbRed = e[2];
  return q;
}

void DibAccess::SetColour(size_t index, uint8_t blue, uint8_t green, uint8_t red) const {
  if (index >= paletteEntries || !palette) return;
  uint8_t* e = palette + index * entrySize;
  e[0] = blue;
  e[1] = green;
  e[2] = red;
}

size_t DibColourCount(const PackedDib* dib) {
  if (!dib) return 0;
  uint32_t size;
  std::memcpy(&size, dib, sizeof size);
  if (size == kInfoHeaderSize) {
    // A colours-used value counts at any depth, so a 24-bit image can carry a table too, and its
    // rows then start after it.
    if (dib->biClrUsed != 0) return dib->biClrUsed;
    return StandardEntries(dib->biBitCount);
  }
  BITMAPCOREHEADER core;
  std::memcpy(&core, dib, sizeof core);
  return StandardEntries(core.bcBitCount);
}

bool OpenDib(const PackedDib* dib, DibAccess* out, unsigned depths) {
  if (!dib || !out) return false;
  // Filled locally and copied out at the end, so a failed call leaves *out as it was.
  DibAccess a;
  a.block = reinterpret_cast<uint8_t*>(const_cast<PackedDib*>(dib));
  uint32_t size;
  std::memcpy(&size, dib, sizeof size);
  int64_t width, height;
  if (size == kInfoHeaderSize) {
    a.core = false;
    a.headerSize = kInfoHeaderSize;
    width = dib->biWidth;
    height = dib->biHeight;
    a.bitCount = dib->biBitCount;
    a.entrySize = 4;
    // Compressed rows (run lengths) and colour masks are not the plain rows
    // the engine walks; blocks inside the application never carry them.
    if (dib->biCompression != BI_RGB) return false;
  } else {
    BITMAPCOREHEADER core;
    std::memcpy(&core, dib, sizeof core);
    a.core = true;
    a.headerSize = sizeof core;
    width = core.bcWidth;
    height = core.bcHeight;
    a.bitCount = core.bcBitCount;
    a.entrySize = 3;
  }
  // Also refuses negative heights, and must come before the unsigned product below, where a
  // negative size would turn huge.
  if (width <= 0 || height <= 0) return false;
  if (!DepthAllowed(a.bitCount, depths)) return false;
  if (uint64_t(width) * uint64_t(height) > kMaxDibPixels) return false;
  a.width = size_t(width);
  a.height = size_t(height);
  a.stride = size_t(DibStride(width, a.bitCount));
  // Order matters: PaletteBytes needs the entry count and size before the rows can be located. An
  // 8-bit image with 256 colours has its rows at 40 + 1024 = 1064 after an info header and at 12 +
  // 768 = 780 after a core header.
  a.paletteEntries = DibColourCount(dib);
  a.palette = a.paletteEntries ? a.block + a.headerSize : nullptr;
  a.bits = a.block + a.headerSize + a.PaletteBytes();
  *out = a;
  return true;
}

PackedDib* NewDibLike(const DibAccess& s, size_t width, size_t height, int bitCount, NewPixels fill) {
  if (width == 0 || height == 0) return nullptr;
  if (uint64_t(width) * uint64_t(height) > kMaxDibPixels) return nullptr;
  // A core header stores its sizes in 16 bits, so larger ones would be cut off.
  if (s.core && (width > 0xFFFF || height > 0xFFFF)) return nullptr;
  const int bits = bitCount ? bitCount : s.bitCount;
  size_t entries = s.paletteEntries;
  if (bitCount && bitCount != s.bitCount) entries = StandardEntries(bits);
  const size_t stride = size_t(DibStride(int64_t(width), bits));
  const size_t pixels = stride * height;
  const size_t total = s.headerSize + entries * s.entrySize + pixels;
  // Rows of fewer bits would keep stray bits after their last pixel.
  const bool unset = fill == kPixelsUnset && bits >= 8;
  auto* block = static_cast<uint8_t*>(unset ? std::malloc(total) : std::calloc(1, total));
  if (!block) return nullptr;
  // The caller writes the pixels, so only the rest is cleared. A 24-bit row of 5 pixels uses 15 of
  // 16 bytes, which leaves one byte to zero.
  if (unset) {
    std::memset(block, 0, total - pixels);  // header and colour table
    const size_t used = width * size_t(bits / 8);
    uint8_t* rows = block + total - pixels;
    for (size_t r = 0; r < height; ++r) std::memset(rows + r * stride + used, 0, stride - used);
  }
  std::memcpy(block, s.block, s.headerSize);
  // With a changed depth the old colours no longer fit, and the new table stays zeroed for the
  // caller to fill.
  if (entries && (!bitCount || bitCount == s.bitCount)) std::memcpy(block + s.headerSize, s.palette, entries * s.entrySize);
  if (s.core) {
    BITMAPCOREHEADER core;
    std::memcpy(&core, block, sizeof core);
    core.bcWidth = uint16_t(width);
    core.bcHeight = uint16_t(height);
    core.bcBitCount = uint16_t(bits);
    std::memcpy(block, &core, sizeof core);
  } else {
    auto* h = reinterpret_cast<BITMAPINFOHEADER*>(block);
    h->biWidth = int32_t(width);
    h->biHeight = int32_t(height);
    h->biBitCount = uint16_t(bits);
    // Makes readers fall back to the standard count for the new depth, which is what was
    // allocated; a stale count would shift where they look for the rows.
    if (bitCount && bitCount != s.bitCount) h->biClrUsed = 0;
    h->biSizeImage = uint32_t(pixels);
  }
  return reinterpret_cast<PackedDib*>(block);
}

// The old block must come from malloc or be null. A null fresh leaves *image null, and with a null
// image the caller still owns fresh.
void ReplaceDib(PackedDib** image, PackedDib* fresh) {
  if (!image) return;
  std::free(*image);
  *image = fresh;
}

}  // namespace cx::process
