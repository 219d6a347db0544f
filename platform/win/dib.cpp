#include "platform/win/dib.h"

#include <cstdlib>
#include <cstring>

uint64_t DibStride(int64_t width, int bitCount) {
  if (width <= 0 || bitCount <= 0) return 0;
  return ((static_cast<uint64_t>(width) * static_cast<uint64_t>(bitCount) + 31) / 32) * 4;
}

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

uint64_t DibPixelOffset(const BITMAPINFOHEADER* h) {
  uint64_t off = h->biSize;
  if (h->biBitCount >= 1 && h->biBitCount <= 8) off += 4ull << h->biBitCount;
  if (h->biCompression == BI_BITFIELDS) off += 12;
  return off;
}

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
  const uint64_t rows = h.biHeight < 0 ? uint64_t(-int64_t(h.biHeight)) : uint64_t(h.biHeight);
  uint64_t table = DibPaletteSize(header);
  if (h.biCompression == BI_BITFIELDS) table += 12;
  return uint64_t(h.biSize) + table + DibStride(h.biWidth, h.biBitCount) * rows;
}

uint8_t* DibBits(PackedDib* dib) { return reinterpret_cast<uint8_t*>(dib) + DibPixelOffset(dib); }
const uint8_t* DibBits(const PackedDib* dib) { return reinterpret_cast<const uint8_t*>(dib) + DibPixelOffset(dib); }
