#include "app/process/engine/edge_filters.h"

#include <algorithm>
#include <cstring>

#include "app/process/engine/dib_access.h"
#include "app/process/engine/filter_kernel.h"
#include "app/process/engine/filter_rows.h"

using cx::process::DibAccess;
using cx::process::OpenDib;
using cx::process::filters::OverlappedLoop;
using cx::process::filters::TryAllocate;

namespace {

// floor(sqrt(gx^2 + gy^2)) limited to 255, exactly: a component of 255 or
// more gives 255 on its own, so both are limited to 255 first, which keeps
// the sum of squares below 2^17. The single-precision root of such a whole
// number truncates to the exact floor: the root is correctly rounded, a
// square k^2 gives k exactly, and k^2 - 1 lies at least 1/(2k) >= 1/512
// below k, far more than the float spacing there (2^-16), so it never
// rounds up to k. This file is built without errno for the root, which lets
// the row loops vectorise it (eight or sixteen roots an instruction).
__attribute__((always_inline)) inline uint8_t Magnitude(int gx, int gy) {
  const int ax = std::min(gx < 0 ? -gx : gx, 255), ay = std::min(gy < 0 ? -gy : gy, 255);
  const int n = ax * ax + ay * ay;
  return uint8_t(std::min(int(__builtin_sqrtf(float(n))), 255));
}

// One interior row of Sobel: `below`, `row`, `above` point at the first
// interior byte of the rows j - 1, j, j + 1 of the source.
__attribute__((always_inline)) inline void SobelRow(uint8_t* __restrict out, const uint8_t* below, const uint8_t* row,
                               const uint8_t* above, size_t bpp, size_t n) {
  const uint8_t *rowLeft = row - bpp, *belowLeft = below - bpp, *aboveLeft = above - bpp;
  OverlappedLoop<32>(n, [&](size_t i) __attribute__((always_inline)) {
    const int l = rowLeft[i], r = row[i + bpp];
    const int bl = belowLeft[i], bc = below[i], br = below[i + bpp];
    const int al = aboveLeft[i], ac = above[i], ar = above[i + bpp];
    const int gx = 2 * (r - l) + br + ar - bl - al;
    const int gy = 2 * (bc - ac) + bl + br - al - ar;
    out[i] = Magnitude(gx, gy);
  });
}

// One row of Roberts: `row` is row j, `below` row j - 1.
CX_FILTER_CLONES void RobertsRow(uint8_t* __restrict out, const uint8_t* below, const uint8_t* row, size_t bpp,
                                 size_t n) {
  OverlappedLoop<32>(n, [&](size_t i) __attribute__((always_inline)) {
    const int d1 = below[i] - row[i + bpp];
    const int d2 = row[i] - below[i + bpp];
    out[i] = Magnitude(d1, d2);
  });
}

}  // namespace

int DibSobel(PackedDib* image) {
  DibAccess a;
  if (!image) return 0;
  if (!OpenDib(image, &a, cx::process::kDepth8 | cx::process::kDepth24)) return OpenDib(image, &a, cx::process::kDepthAny) ? 1 : 0;
  if (a.width < 3 || a.height < 3) return 1;  // no interior pixel: nothing to compute or repeat
  const size_t bpp = size_t(a.bitCount / 8), rowBytes = a.width * bpp;
  // Copies of the source rows j - 1, j, j + 1 in a ring of three: row j + 1
  // is kept before output row j is written.
  auto ring = TryAllocate<uint8_t>(3 * rowBytes);
  if (!ring) return 0;
  const auto src = [&](size_t j) { return ring.get() + (j % 3) * rowBytes; };
  std::memcpy(src(0), a.MemoryRow(0), rowBytes);
  std::memcpy(src(1), a.MemoryRow(1), rowBytes);
  cx::process::filters::OnVectorPath([&](auto) __attribute__((always_inline)) {
    for (size_t j = 1; j + 1 < a.height; ++j) {
      std::memcpy(src(j + 1), a.MemoryRow(j + 1), rowBytes);
      uint8_t* out = a.MemoryRow(j);
      SobelRow(out + bpp, src(j - 1) + bpp, src(j) + bpp, src(j + 1) + bpp, bpp, rowBytes - 2 * bpp);
      std::memcpy(out + rowBytes - bpp, out + rowBytes - 2 * bpp, bpp);
      std::memcpy(out, out + bpp, bpp);
    }
  });
  std::memcpy(a.MemoryRow(a.height - 1), a.MemoryRow(a.height - 2), rowBytes);
  std::memcpy(a.MemoryRow(0), a.MemoryRow(1), rowBytes);
  return 1;
}

int DibRoberts(PackedDib* image) {
  DibAccess a;
  if (!image) return 0;
  if (!OpenDib(image, &a, cx::process::kDepth8 | cx::process::kDepth24)) return OpenDib(image, &a, cx::process::kDepthAny) ? 1 : 0;
  if (a.width < 2 || a.height < 2) return 1;
  const size_t bpp = size_t(a.bitCount / 8), rowBytes = a.width * bpp;
  // Rows are made from the top memory row down, and row j reads rows j and
  // j - 1 of the source: row j - 1 is still unchanged, row j is read from a
  // copy kept before it is written.
  auto copy = TryAllocate<uint8_t>(rowBytes);
  if (!copy) return 0;
  for (size_t j = a.height - 1; j >= 1; --j) {
    uint8_t* out = a.MemoryRow(j);
    std::memcpy(copy.get(), out, rowBytes);
    RobertsRow(out, a.MemoryRow(j - 1), copy.get(), bpp, rowBytes - bpp);
    std::memcpy(out + rowBytes - bpp, out + rowBytes - 2 * bpp, bpp);
  }
  std::memcpy(a.MemoryRow(0), a.MemoryRow(1), rowBytes);
  return 1;
}

int DibEdgeFilter(PackedDib* image, int structType, int passes, int strength, int filterType) {
  static const char16_t* const kSized[3][3] = {{u"laplace 3x3", u"laplace 5x5", u"laplace 7x7"},
                                               {u"horzedge 3x3", u"horzedge 5x5", u"horzedge 7x7"},
                                               {u"vertedge 3x3", u"vertedge 5x5", u"vertedge 7x7"}};
  switch (filterType) {
    case 0: return DibSobel(image);
    case 1: return DibRoberts(image);
    case 2: return DibConvolve(image, FindBuiltinKernel(u"sculpt "), passes, strength);
    case 3:
    case 5:
    case 6: {
      if (structType < 0 || structType > 2) return 0;
      const int row = filterType == 3 ? 0 : filterType == 5 ? 1 : 2;
      return DibConvolve(image, FindBuiltinKernel(kSized[row][structType]), passes, strength);
    }
    default: return 0;  // Variance and unknown choices
  }
}
