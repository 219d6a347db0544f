/*
 * Builds packed DIBs as one heap block of header, colour table and rows, then reads or changes
 * them in place. MakeDib comes first; the other helpers open the block afresh through Access, so
 * they share no state beyond the image itself. The index helpers follow the image's depth, while
 * the Bgr ones step three bytes per pixel and so fit 24-bit images only.
 */
#pragma once
// Tiny images for the tone tests: any header kind and depth, pixels and
// colour-table entries set by picture coordinates.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "app/process/engine/dib_access.h"
#include "platform/win/dib.h"

namespace tone_test {

// The block comes from calloc, so it must go back through free, not delete.
struct FreeDib {
  void operator()(PackedDib* p) const { std::free(p); }
};
using DibPtr = std::unique_ptr<PackedDib, FreeDib>;

// A zeroed image; `entries` colour-table entries (for an info header also
// written to colours-used when `clrUsed` is set), filled with a grey ramp.
inline DibPtr MakeDib(int width, int height, int bits, bool core = false, int entries = -1, bool clrUsed = false) {
  // A negative count means the full table of the depth: 2, 16 or 256 entries, and none above 8
  // bits.
  if (entries < 0) entries = bits <= 8 ? (1 << bits) : 0;
  const size_t header = core ? 12 : 40;
  const size_t entrySize = core ? 3 : 4;
  const size_t stride = size_t(DibStride(width, bits));
  const size_t total = header + size_t(entries) * entrySize + stride * size_t(height);
  auto* block = static_cast<uint8_t*>(std::calloc(1, total));
  if (core) {
    BITMAPCOREHEADER h{};
    h.bcSize = 12;
    h.bcWidth = uint16_t(width);
    h.bcHeight = uint16_t(height);
    h.bcPlanes = 1;
    h.bcBitCount = uint16_t(bits);
    std::memcpy(block, &h, sizeof h);
  } else {
    auto* h = reinterpret_cast<BITMAPINFOHEADER*>(block);
    h->biSize = 40;
    h->biWidth = width;
    h->biHeight = height;
    h->biPlanes = 1;
    h->biBitCount = uint16_t(bits);
    h->biSizeImage = uint32_t(stride * size_t(height));
    // Zero means a full table up to 8 bits, so a shorter one needs `clrUsed`, or readers would
    // look for the rows too far on.
    h->biClrUsed = clrUsed ? uint32_t(entries) : 0;
  }
  uint8_t* e = block + header;
  for (int i = 0; i < entries; ++i, e += entrySize) {
    // 16 entries step by 17 and 256 by 1; a single entry is 0, which avoids dividing by zero.
    const uint8_t v = uint8_t(entries > 1 ? i * 255 / (entries - 1) : 0);
    e[0] = e[1] = e[2] = v;
  }
  return DibPtr(reinterpret_cast<PackedDib*>(block));
}

// The result points into the image's block, so writes through it change the image, and it must not
// outlive `dib`.
inline cx::process::DibAccess Access(const PackedDib* dib) {
  cx::process::DibAccess a;
  cx::process::OpenDib(dib, &a, cx::process::kDepthAny);
  return a;
}

inline void SetEntry(const PackedDib* dib, size_t i, uint8_t b, uint8_t g, uint8_t r) {
  const auto a = Access(dib);
  uint8_t* e = a.palette + i * a.entrySize;
  e[0] = b, e[1] = g, e[2] = r;
}
inline RGBQUAD Entry(const PackedDib* dib, size_t i) { return Access(dib).Colour(i); }

// Pixel access in picture coordinates (y 0 the top row).
inline void SetIndex(const PackedDib* dib, size_t x, size_t y, unsigned index) {
  const auto a = Access(dib);
  cx::process::SetIndex(a.PictureRow(y), x, a.bitCount, index);
}
inline unsigned Index(const PackedDib* dib, size_t x, size_t y) {
  const auto a = Access(dib);
  return cx::process::GetIndex(a.PictureRow(y), x, a.bitCount);
}
inline void SetBgr(const PackedDib* dib, size_t x, size_t y, uint8_t b, uint8_t g, uint8_t r) {
  uint8_t* p = Access(dib).PictureRow(y) + 3 * x;
  p[0] = b, p[1] = g, p[2] = r;
}
inline std::vector<uint8_t> Bgr(const PackedDib* dib, size_t x, size_t y) {
  const uint8_t* p = Access(dib).PictureRow(y) + 3 * x;
  return {p[0], p[1], p[2]};
}
inline void FillBgr(const PackedDib* dib, uint8_t b, uint8_t g, uint8_t r) {
  const auto a = Access(dib);
  for (size_t y = 0; y < a.height; ++y)
    for (size_t x = 0; x < a.width; ++x) SetBgr(dib, x, y, b, g, r);
}

// A 4096 x 4096 24-bit image holding each of the 2^24 colours once.
inline DibPtr EveryColourDib() {
  auto dib = MakeDib(4096, 4096, 24);
  const auto a = Access(dib.get());
  for (size_t y = 0; y < 4096; ++y) {
    uint8_t* p = a.MemoryRow(y);
    for (size_t x = 0; x < 4096; ++x, p += 3) {
      p[0] = uint8_t(x & 255);
      p[1] = uint8_t(y & 255);
      // The column gives red's low four bits and the row its high four: x 0x312, y 0xA05 gives
      // blue 0x12, green 0x05, red 0xA3.
      p[2] = uint8_t((x >> 8) + 16 * (y >> 8));
    }
  }
  return dib;
}

}  // namespace tone_test
