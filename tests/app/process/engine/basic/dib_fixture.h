#pragma once
// Tiny images for the engine tests: info- or core-header blocks of any depth,
// pixel access in picture coordinates, patterned fills.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "app/process/engine/dib_access.h"
#include "platform/win/dib.h"

namespace cx::test {

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using DibPtr = std::unique_ptr<PackedDib, FreeDeleter>;

// A zeroed block; indexed images get `entries` colours (0 = the standard
// 2/16/256), entry i = (i, i, i) unless `colours` gives them (0x00RRGGBB).
inline DibPtr MakeDib(int width, int height, int bits, bool core = false, uint32_t entries = 0,
                      const std::vector<uint32_t>& colours = {}) {
  const size_t headerSize = core ? 12 : 40;
  const uint32_t standard = bits == 1 ? 2 : bits == 4 ? 16 : bits == 8 ? 256 : 0;
  const size_t count = core ? standard : (entries ? entries : standard);
  const size_t entrySize = core ? 3 : 4;
  const size_t stride = size_t(DibStride(width, bits));
  const size_t total = headerSize + count * entrySize + stride * size_t(height);
  auto* block = static_cast<uint8_t*>(std::calloc(1, total));
  if (core) {
    BITMAPCOREHEADER h{12, uint16_t(width), uint16_t(height), 1, uint16_t(bits)};
    std::memcpy(block, &h, sizeof h);
  } else {
    BITMAPINFOHEADER h{};
    h.biSize = 40;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = uint16_t(bits);
    h.biClrUsed = entries;
    h.biSizeImage = uint32_t(stride * size_t(height));
    h.biXPelsPerMeter = 3780;
    h.biYPelsPerMeter = 2835;
    std::memcpy(block, &h, sizeof h);
  }
  for (size_t i = 0; i < count; ++i) {
    uint8_t* e = block + headerSize + i * entrySize;
    const uint32_t c = i < colours.size() ? colours[i] : uint32_t(i & 0xFF) * 0x010101u;
    e[0] = uint8_t(c);
    e[1] = uint8_t(c >> 8);
    e[2] = uint8_t(c >> 16);
  }
  return DibPtr(reinterpret_cast<PackedDib*>(block));
}

inline process::DibAccess Access(const PackedDib* dib) {
  process::DibAccess a;
  process::OpenDib(dib, &a, process::kDepthAny);
  return a;
}

// Pixel at picture (x, y): the index, or 0x00RRGGBB for 24 bits.
inline uint32_t Pixel(const PackedDib* dib, size_t x, size_t y) {
  const auto a = Access(dib);
  const uint8_t* row = a.PictureRow(y);
  if (a.bitCount == 24) return uint32_t(row[x * 3]) | uint32_t(row[x * 3 + 1]) << 8 | uint32_t(row[x * 3 + 2]) << 16;
  return process::GetIndex(row, x, a.bitCount);
}

inline void SetPixel(PackedDib* dib, size_t x, size_t y, uint32_t value) {
  const auto a = Access(dib);
  uint8_t* row = a.PictureRow(y);
  if (a.bitCount == 24) {
    row[x * 3] = uint8_t(value);
    row[x * 3 + 1] = uint8_t(value >> 8);
    row[x * 3 + 2] = uint8_t(value >> 16);
  } else {
    process::SetIndex(row, x, a.bitCount, value);
  }
}

// Deterministic pseudo-random pixels (indices stay below `limit` when given).
inline void FillPattern(PackedDib* dib, uint32_t seed, uint32_t limit = 0) {
  const auto a = Access(dib);
  uint32_t s = seed * 2654435761u + 1;
  if (a.bitCount != 1 && a.bitCount != 4 && a.bitCount != 8 && a.bitCount != 24) {
    for (size_t i = 0; i < a.PixelBytes(); ++i) {
      s = s * 1664525u + 1013904223u;
      a.bits[i] = uint8_t(s >> 24);
    }
    return;
  }
  for (size_t y = 0; y < a.height; ++y)
    for (size_t x = 0; x < a.width; ++x) {
      s = s * 1664525u + 1013904223u;
      uint32_t v = s >> 8;
      if (a.bitCount != 24) v &= (1u << a.bitCount) - 1;
      if (limit) v %= limit;
      SetPixel(dib, x, y, v);
    }
}

// The whole block as bytes (header, table, rows).
inline std::vector<uint8_t> Bytes(const PackedDib* dib) {
  const auto a = Access(dib);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(dib);
  return std::vector<uint8_t>(p, p + a.BlockBytes());
}

// Every pixel equal (padding ignored), same size and depth.
inline bool SamePixels(const PackedDib* x, const PackedDib* y) {
  const auto a = Access(x), b = Access(y);
  if (a.width != b.width || a.height != b.height || a.bitCount != b.bitCount) return false;
  for (size_t r = 0; r < a.height; ++r)
    for (size_t c = 0; c < a.width; ++c)
      if (Pixel(x, c, r) != Pixel(y, c, r)) return false;
  return true;
}

}  // namespace cx::test
