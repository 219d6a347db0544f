#include "app/process/engine/dib_basic.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "app/process/engine/bgr_levels.h"
#include "app/process/engine/dib_access.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

using cx::process::DibAccess;
using cx::process::GetIndex;
using cx::process::OpenDib;
using cx::process::SetIndex;

namespace {

// Pixel `x` of a row as an index or as the 3 bytes of a 24-bit pixel, copied
// from one row to another (both rows of the same depth).
inline void CopyPixel(const uint8_t* from, size_t fromX, uint8_t* to, size_t toX, int bits) {
  switch (bits) {
    case 24:
      std::memcpy(to + toX * 3, from + fromX * 3, 3);
      break;
    case 8:
      to[toX] = from[fromX];
      break;
    default:
      SetIndex(to, toX, bits, GetIndex(from, fromX, bits));
      break;
  }
}

// Copies pixels x0 .. x0 + count - 1 of `from` to pixels 0 .. count - 1 of
// `to`; the rest of `to` is left as it is.
void CopyRowSpan(const uint8_t* from, size_t x0, size_t count, uint8_t* to, int bits) {
  if (bits == 24) {
    std::memcpy(to, from + x0 * 3, count * 3);
  } else if (bits == 8) {
    std::memcpy(to, from + x0, count);
  } else {
    for (size_t j = 0; j < count; ++j) SetIndex(to, j, bits, GetIndex(from, x0 + j, bits));
  }
}

// New block holding the rectangle (picture coordinates, already checked).
PackedDib* CopyRectBlock(const DibAccess& a, size_t x, size_t y, size_t width, size_t height) {
  PackedDib* fresh = cx::process::NewDibLike(a, width, height);
  if (!fresh) return nullptr;
  DibAccess n;
  if (!OpenDib(fresh, &n, cx::process::kDepthEngine)) {
    std::free(fresh);
    return nullptr;
  }
  // Result picture row k is source picture row y + k.
  for (size_t k = 0; k < height; ++k) CopyRowSpan(a.PictureRow(y + k), x, width, n.PictureRow(k), a.bitCount);
  return fresh;
}

bool RectInside(const DibAccess& a, int64_t x, int64_t y, int64_t width, int64_t height) {
  return x >= 0 && y >= 0 && width >= 1 && height >= 1 && uint64_t(x + width) <= a.width &&
         uint64_t(y + height) <= a.height;
}

// Mirrors the pixels of a 24-bit row of `width` (at least 1) pixels from
// pixel `x` and `e` inwards.
void MirrorBgrPixels(uint8_t* row, size_t x, size_t e) {
  for (; x < e; ++x, --e) {
    uint8_t* p = row + x * 3;
    uint8_t* q = row + e * 3;
    std::swap(p[0], q[0]);
    std::swap(p[1], q[1]);
    std::swap(p[2], q[2]);
  }
}

void MirrorBgrRowPlain(uint8_t* row, size_t width) { MirrorBgrPixels(row, 0, width - 1); }

#if defined(__x86_64__)
// Four pixels from each end at a time, reversed with one byte shuffle. The
// 16-byte loads reach only into pixels not yet written (so no load waits on
// a store it overlaps): on the left they start at the four pixels and run
// into the middle, on the right they start four bytes before them and end
// with them. The stores write just the 12 bytes of the pixels.
__attribute__((target("ssse3"))) void MirrorBgrRowSsse3(uint8_t* row, size_t width) {
  const __m128i reverseLeft = _mm_setr_epi8(9, 10, 11, 6, 7, 8, 3, 4, 5, 0, 1, 2, -1, -1, -1, -1);
  const __m128i reverseRight = _mm_setr_epi8(13, 14, 15, 10, 11, 12, 7, 8, 9, 4, 5, 6, -1, -1, -1, -1);
  auto store12 = [](uint8_t* to, __m128i v) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to), v);
    const int tail = _mm_cvtsi128_si32(_mm_srli_si128(v, 8));
    std::memcpy(to + 8, &tail, 4);
  };
  size_t x = 0, e = width - 1;
  for (; x + 7 <= e; x += 4, e -= 4) {
    uint8_t* left = row + x * 3;
    uint8_t* right = row + (e - 3) * 3;
    const __m128i l = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(left)), reverseLeft);
    const __m128i r = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(right - 4)), reverseRight);
    store12(left, r);
    store12(right, l);
  }
  MirrorBgrPixels(row, x, e);
}
#endif

// Inverts `count` bytes; the loop is left to the compiler's vectoriser, with
// an AVX2 copy chosen at run time.
#define CX_INVERT_BYTES_BODY \
  for (size_t i = 0; i < count; ++i) bytes[i] = uint8_t(~bytes[i]);

void InvertBytesPlain(uint8_t* bytes, size_t count) { CX_INVERT_BYTES_BODY }

#if defined(__x86_64__)
__attribute__((target("avx2"))) void InvertBytesAvx2(uint8_t* bytes, size_t count) { CX_INVERT_BYTES_BODY }
#endif
#undef CX_INVERT_BYTES_BODY

using InvertBytes = void (*)(uint8_t*, size_t);

InvertBytes PickInvertBytes() {
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx2")) return InvertBytesAvx2;
#endif
  return InvertBytesPlain;
}

using MirrorRow = void (*)(uint8_t*, size_t);

MirrorRow PickMirrorBgrRow() {
#if defined(__x86_64__)
  if (__builtin_cpu_supports("ssse3")) return MirrorBgrRowSsse3;
#endif
  return MirrorBgrRowPlain;
}

}  // namespace

DibPalette::DibPalette(std::vector<RGBQUAD> entries) : entries_(std::move(entries)) {
  if (entries_.empty()) entries_.push_back(RGBQUAD{});
  for (int v = 0; v < 256; ++v) grey_[v] = SearchNearest(v, v, v);
}

uint32_t DibPalette::SearchNearest(int red, int green, int blue) const {
  uint32_t best = 0;
  int bestDistance = 0x7FFFFFFF;
  for (size_t i = 0; i < entries_.size(); ++i) {
    const RGBQUAD& e = entries_[i];
    const int dr = red - e.rgbRed, dg = green - e.rgbGreen, db = blue - e.rgbBlue;
    const int d = dr * dr + dg * dg + db * db;
    if (d < bestDistance) {
      bestDistance = d;
      best = uint32_t(i);
      if (d == 0) break;
    }
  }
  return best;
}

uint32_t GetNearestPaletteIndex(const DibPalette* palette, COLORREF colour) {
  if (!palette) return kClrInvalid;
  return palette->NearestIndex(uint8_t(colour), uint8_t(colour >> 8), uint8_t(colour >> 16));
}

int DibIsColor(const PackedDib* dib) {
  DibAccess a;
  if (!OpenDib(dib, &a, cx::process::kDepthAny)) return 0;
  if (a.paletteEntries == 0) return 1;
  for (size_t i = 0; i < a.paletteEntries; ++i) {
    const RGBQUAD q = a.Colour(i);
    if (q.rgbBlue != q.rgbGreen || q.rgbGreen != q.rgbRed) return 1;
  }
  return 0;
}

int DibFlipHorizontal(PackedDib* dib) {
  DibAccess a;
  if (!OpenDib(dib, &a)) return 0;
  const size_t w = a.width;
  if (a.bitCount == 8) {
    for (size_t r = 0; r < a.height; ++r) std::reverse(a.MemoryRow(r), a.MemoryRow(r) + w);
    return 1;
  }
  if (a.bitCount == 24) {
    const MirrorRow mirror = PickMirrorBgrRow();
    for (size_t r = 0; r < a.height; ++r) mirror(a.MemoryRow(r), w);
    return 1;
  }
  std::vector<uint8_t> scratch(a.stride);
  for (size_t r = 0; r < a.height; ++r) {
    uint8_t* row = a.MemoryRow(r);
    std::memcpy(scratch.data(), row, a.stride);
    for (size_t x = 0; x < w; ++x) CopyPixel(scratch.data(), x, row, w - 1 - x, a.bitCount);
  }
  return 1;
}

int DibFlipVertical(PackedDib* dib) {
  DibAccess a;
  if (!OpenDib(dib, &a, cx::process::kDepthAny)) return 0;
  std::vector<uint8_t> scratch(a.stride);
  for (size_t r = 0, e = a.height - 1; r < e; ++r, --e) {
    std::memcpy(scratch.data(), a.MemoryRow(r), a.stride);
    std::memcpy(a.MemoryRow(r), a.MemoryRow(e), a.stride);
    std::memcpy(a.MemoryRow(e), scratch.data(), a.stride);
  }
  return 1;
}

int DibCrop(PackedDib** image, const RECT& rect) {
  if (!image) return 0;
  DibAccess a;
  if (!OpenDib(*image, &a)) return 0;
  const int64_t width = int64_t(rect.right) - rect.left + 1;
  const int64_t height = int64_t(rect.bottom) - rect.top + 1;
  if (!RectInside(a, rect.left, rect.top, width, height)) return 0;
  PackedDib* fresh = CopyRectBlock(a, size_t(rect.left), size_t(rect.top), size_t(width), size_t(height));
  if (!fresh) return 0;
  cx::process::ReplaceDib(image, fresh);
  return 1;
}

PackedDib* DibCopyRect(const PackedDib* dib, int x, int y, int width, int height) {
  DibAccess a;
  if (!OpenDib(dib, &a)) return nullptr;
  if (!RectInside(a, x, y, width, height)) return nullptr;
  PackedDib* fresh = CopyRectBlock(a, size_t(x), size_t(y), size_t(width), size_t(height));
  if (fresh && !a.core) fresh->biSizeImage = 0;
  return fresh;
}

int DibToGray(PackedDib** image) {
  if (!image) return 0;
  DibAccess a;
  if (!OpenDib(*image, &a)) return 0;
  if (a.bitCount != 24) {
    for (size_t i = 0; i < a.paletteEntries; ++i) {
      const RGBQUAD q = a.Colour(i);
      const uint8_t g = cx::process::GreyLevel(q.rgbBlue, q.rgbGreen, q.rgbRed);
      a.SetColour(i, g, g, g);
    }
    return 1;
  }
  PackedDib* fresh = cx::process::NewDibLike(a, a.width, a.height, 8, cx::process::kPixelsUnset);
  if (!fresh) return 0;
  DibAccess n;
  if (!OpenDib(fresh, &n)) {
    std::free(fresh);
    return 0;
  }
  for (size_t i = 0; i < n.paletteEntries; ++i) n.SetColour(i, uint8_t(i), uint8_t(i), uint8_t(i));
  for (size_t r = 0; r < a.height; ++r) cx::process::GreyLevels24(a.MemoryRow(r), a.width, n.MemoryRow(r));
  cx::process::ReplaceDib(image, fresh);
  return 1;
}

int DibInvert(PackedDib* dib) {
  DibAccess a;
  if (!OpenDib(dib, &a)) return 0;
  if (a.bitCount != 24) {
    for (size_t i = 0; i < a.paletteEntries; ++i) {
      const RGBQUAD q = a.Colour(i);
      a.SetColour(i, uint8_t(255 - q.rgbBlue), uint8_t(255 - q.rgbGreen), uint8_t(255 - q.rgbRed));
    }
    return 1;
  }
  const size_t used = a.width * 3;
  const InvertBytes invert = PickInvertBytes();
  for (size_t r = 0; r < a.height; ++r) invert(a.MemoryRow(r), used);
  return 1;
}

std::unique_ptr<DibPalette> DibCreatePalette(const PackedDib* dib) {
  DibAccess a;
  if (!OpenDib(dib, &a, cx::process::kDepthAny)) return nullptr;
  if (a.paletteEntries == 0) return nullptr;
  std::vector<RGBQUAD> entries(a.paletteEntries);
  for (size_t i = 0; i < entries.size(); ++i) {
    entries[i] = a.Colour(i);
    entries[i].rgbReserved = 0;
  }
  return std::make_unique<DibPalette>(std::move(entries));
}
