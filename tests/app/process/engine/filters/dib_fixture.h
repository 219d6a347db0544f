#pragma once
// Small images for the filter tests: built from picture rows (top row
// first), read back pixel by pixel in picture coordinates.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "app/process/engine/dib_access.h"
#include "platform/win/dib.h"

namespace filters_test {

struct DibDeleter {
  void operator()(PackedDib* d) const { std::free(d); }
};
using DibPtr = std::unique_ptr<PackedDib, DibDeleter>;

inline cx::process::DibAccess Access(const PackedDib* d) {
  cx::process::DibAccess a;
  cx::process::OpenDib(d, &a, cx::process::kDepthAny);
  return a;
}

// 8-bit image with the full grey ramp; `rows` lists picture rows top first.
inline DibPtr Grey(const std::vector<std::vector<int>>& rows) {
  const int h = int(rows.size()), w = int(rows.front().size());
  DibPtr d(CreateDib(w, h, 8));
  auto a = Access(d.get());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) a.PictureRow(size_t(y))[x] = uint8_t(rows[size_t(y)][size_t(x)]);
  return d;
}

inline DibPtr Flat(int w, int h, int bits, int value) {
  DibPtr d(CreateDib(w, h, bits));
  auto a = Access(d.get());
  for (size_t y = 0; y < a.height; ++y) std::memset(a.MemoryRow(y), value, a.width * size_t(bits / 8));
  return d;
}

inline DibPtr Random(int w, int h, int bits, unsigned seed) {
  DibPtr d(CreateDib(w, h, bits));
  auto a = Access(d.get());
  std::mt19937 rng(seed);
  for (size_t y = 0; y < a.height; ++y)
    for (size_t i = 0; i < a.stride; ++i) a.MemoryRow(y)[i] = uint8_t(rng());  // fill bytes too
  return d;
}

// Byte `channel` of picture pixel (x, y), y counted from the top.
inline int At(const PackedDib* d, int x, int y, int channel = 0) {
  auto a = Access(d);
  const size_t bpp = size_t(a.bitCount / 8);
  return a.PictureRow(size_t(y))[size_t(x) * bpp + size_t(channel)];
}
inline void Set(PackedDib* d, int x, int y, int value, int channel = 0) {
  auto a = Access(d);
  const size_t bpp = size_t(a.bitCount / 8);
  a.PictureRow(size_t(y))[size_t(x) * bpp + size_t(channel)] = uint8_t(value);
}

// Picture rows of an 8-bit image, top first.
inline std::vector<std::vector<int>> Rows(const PackedDib* d) {
  auto a = Access(d);
  std::vector<std::vector<int>> rows(a.height, std::vector<int>(a.width));
  for (size_t y = 0; y < a.height; ++y)
    for (size_t x = 0; x < a.width; ++x) rows[y][x] = a.PictureRow(y)[x];
  return rows;
}

inline DibPtr Copy(const PackedDib* d) {
  const size_t size = Access(d).BlockBytes();
  auto* c = static_cast<PackedDib*>(std::malloc(size));
  std::memcpy(c, d, size);
  return DibPtr(c);
}

inline bool SameBlock(const PackedDib* a, const PackedDib* b) {
  const size_t size = Access(a).BlockBytes();
  return size == Access(b).BlockBytes() && std::memcmp(a, b, size) == 0;
}

}  // namespace filters_test
