#include "app/process/engine/dib_rotate.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "app/process/engine/resize_dib.h"
#include "app/process/engine/dib_access.h"
#include "app/process/engine/dib_basic.h"
#include "app/process/engine/dib_resample.h"
#include "app/process/engine/dib_resize_colour.h"

using cx::process::DibAccess;
using cx::process::GetIndex;
using cx::process::NewDibLike;
using cx::process::OpenDib;
using cx::process::ReplaceDib;
using cx::process::SetIndex;

float CubicKernel(float t) { return cx::process::resample::Cubic(t); }

namespace {

namespace rs = cx::process::resample;

// ---------------------------------------------------------------------------
// Quarter turns. `Pick(i, j)` gives the source (row, column) of destination
// memory row i, column j.

template <class Pick>
void TurnPixels(const DibAccess& s, const DibAccess& d, Pick pick) {
  const int bits = s.bitCount;
  for (size_t i = 0; i < d.height; ++i) {
    uint8_t* to = d.MemoryRow(i);
    for (size_t j = 0; j < d.width; ++j) {
      size_t row, col;
      pick(i, j, &row, &col);
      const uint8_t* from = s.MemoryRow(row);
      if (bits == 24) {
        std::memcpy(to + j * 3, from + col * 3, 3);
      } else if (bits == 8) {
        to[j] = from[col];
      } else {
        SetIndex(to, j, bits, GetIndex(from, col, bits));
      }
    }
  }
}

// Transposes in tiles so that both the reads and the writes stay in cache:
// destination (i, j) takes source (RowOf(i, j), ColOf(i, j)) where the source
// row runs along j and the source column along i (90 and 270 degrees).
template <size_t Bytes, bool Clockwise>
void TurnQuarterTiled(const DibAccess& s, const DibAccess& d) {
  constexpr size_t kTile = 32;
  const size_t W = s.width, H = s.height;
  for (size_t i0 = 0; i0 < d.height; i0 += kTile) {
    const size_t i1 = std::min(d.height, i0 + kTile);
    for (size_t j0 = 0; j0 < d.width; j0 += kTile) {
      const size_t j1 = std::min(d.width, j0 + kTile);
      for (size_t i = i0; i < i1; ++i) {
        uint8_t* to = d.MemoryRow(i) + j0 * Bytes;
        const size_t col = Clockwise ? W - 1 - i : i;
        if (Clockwise) {
          // Destination column j reads source row j.
          const uint8_t* from = s.bits + col * Bytes;
          for (size_t j = j0; j < j1; ++j, to += Bytes) std::memcpy(to, from + j * s.stride, Bytes);
        } else {
          // Destination column j reads source row H - 1 - j.
          const uint8_t* from = s.bits + col * Bytes;
          for (size_t j = j0; j < j1; ++j, to += Bytes) std::memcpy(to, from + (H - 1 - j) * s.stride, Bytes);
        }
      }
    }
  }
}

#if defined(__x86_64__)
// 8-bit quarter turns in 8 x 8 blocks transposed in registers. `rows[a]`
// are the 8 source rows of the block (8 bytes from the block's first
// column); destination row k of the block gets column k of them.
inline void Transpose8x8(const uint8_t* const* rows, uint8_t* const* out) {
  __m128i r[8];
  for (int a = 0; a < 8; ++a) r[a] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows[a]));
  const __m128i t0 = _mm_unpacklo_epi8(r[0], r[1]), t1 = _mm_unpacklo_epi8(r[2], r[3]);
  const __m128i t2 = _mm_unpacklo_epi8(r[4], r[5]), t3 = _mm_unpacklo_epi8(r[6], r[7]);
  const __m128i u0 = _mm_unpacklo_epi16(t0, t1), u1 = _mm_unpackhi_epi16(t0, t1);
  const __m128i u2 = _mm_unpacklo_epi16(t2, t3), u3 = _mm_unpackhi_epi16(t2, t3);
  const __m128i v[4] = {_mm_unpacklo_epi32(u0, u2), _mm_unpackhi_epi32(u0, u2), _mm_unpacklo_epi32(u1, u3),
                        _mm_unpackhi_epi32(u1, u3)};
  for (int k = 0; k < 8; k += 2) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out[k]), v[k / 2]);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out[k + 1]), _mm_unpackhi_epi64(v[k / 2], v[k / 2]));
  }
}

// Whole 8 x 8 blocks of an 8-bit quarter turn; returns the destination
// rows and columns covered (the rest is left to the pixel loop).
template <bool Clockwise>
void TurnBlocks8(const DibAccess& s, const DibAccess& d, size_t* rowsDone, size_t* colsDone) {
  const size_t W = s.width, H = s.height;
  const size_t rowsFull = d.height & ~size_t(7), colsFull = d.width & ~size_t(7);
  for (size_t i0 = 0; i0 < rowsFull; i0 += 8)
    for (size_t j0 = 0; j0 < colsFull; j0 += 8) {
      const uint8_t* rows[8];
      uint8_t* out[8];
      for (int a = 0; a < 8; ++a) {
        if (Clockwise) {
          // Destination (i, j) = source (row j, column W - 1 - i): source rows
          // j0 .. j0 + 7 from column W - 8 - i0; block row k is column 7 - k.
          rows[a] = s.MemoryRow(j0 + size_t(a)) + (W - 8 - i0);
          out[a] = d.MemoryRow(i0 + 7 - size_t(a)) + j0;
        } else {
          // Destination (i, j) = source (row H - 1 - j, column i).
          rows[a] = s.MemoryRow(H - 1 - j0 - size_t(a)) + i0;
          out[a] = d.MemoryRow(i0 + size_t(a)) + j0;
        }
      }
      Transpose8x8(rows, out);
    }
  *rowsDone = rowsFull;
  *colsDone = colsFull;
}

// 24-bit quarter turns in 4 x 4 blocks: each source row's four pixels are
// spread to one 32-bit lane each, the lanes transposed, and each result
// packed back to 12 bytes. Loads end at the block's last pixel (they start
// four bytes before it, inside the header, colour table or previous row), and
// stores write exactly the 12 bytes of a block row.
__attribute__((target("ssse3"))) inline void Transpose4x4Bgr(const uint8_t* const* rows, uint8_t* const* out) {
  const __m128i spread = _mm_setr_epi8(4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1);
  const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  __m128i r[4];
  for (int a = 0; a < 4; ++a)
    r[a] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[a] - 4)), spread);
  const __m128i t0 = _mm_unpacklo_epi32(r[0], r[1]), t1 = _mm_unpacklo_epi32(r[2], r[3]);
  const __m128i t2 = _mm_unpackhi_epi32(r[0], r[1]), t3 = _mm_unpackhi_epi32(r[2], r[3]);
  const __m128i v[4] = {_mm_unpacklo_epi64(t0, t1), _mm_unpackhi_epi64(t0, t1), _mm_unpacklo_epi64(t2, t3),
                        _mm_unpackhi_epi64(t2, t3)};
  for (int k = 0; k < 4; ++k) {
    const __m128i packed = _mm_shuffle_epi8(v[k], pack);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out[k]), packed);
    const int tail = _mm_cvtsi128_si32(_mm_srli_si128(packed, 8));
    std::memcpy(out[k] + 8, &tail, 4);
  }
}

bool HaveSsse3() {
  static const bool have = __builtin_cpu_supports("ssse3");
  return have;
}

// Whole 4 x 4 blocks of a 24-bit quarter turn, in tiles that keep the
// source rows in cache; returns the destination rows and columns covered.
template <bool Clockwise>
void TurnBlocks24(const DibAccess& s, const DibAccess& d, size_t* rowsDone, size_t* colsDone) {
  constexpr size_t kTile = 32;
  const size_t W = s.width, H = s.height;
  const size_t rowsFull = d.height & ~size_t(3), colsFull = d.width & ~size_t(3);
  for (size_t t0 = 0; t0 < rowsFull; t0 += kTile)
    for (size_t u0 = 0; u0 < colsFull; u0 += kTile)
      for (size_t i0 = t0; i0 < std::min(rowsFull, t0 + kTile); i0 += 4)
        for (size_t j0 = u0; j0 < std::min(colsFull, u0 + kTile); j0 += 4) {
          const uint8_t* rows[4];
          uint8_t* out[4];
          for (size_t a = 0; a < 4; ++a) {
            if (Clockwise) {
              // Destination (i, j) = source (row j, column W - 1 - i): source
              // rows j0 .. j0 + 3 from column W - 4 - i0; block row k is
              // column 3 - k.
              rows[a] = s.MemoryRow(j0 + a) + (W - 4 - i0) * 3;
              out[a] = d.MemoryRow(i0 + 3 - a) + j0 * 3;
            } else {
              // Destination (i, j) = source (row H - 1 - j, column i).
              rows[a] = s.MemoryRow(H - 1 - j0 - a) + i0 * 3;
              out[a] = d.MemoryRow(i0 + a) + j0 * 3;
            }
          }
          Transpose4x4Bgr(rows, out);
        }
  *rowsDone = rowsFull;
  *colsDone = colsFull;
}
#endif

int Turn(PackedDib** image, int degrees) {
  if (!image) return 0;
  DibAccess s;
  if (!OpenDib(*image, &s)) return 0;
  const bool swap = degrees != 180;
  PackedDib* fresh = NewDibLike(s, swap ? s.height : s.width, swap ? s.width : s.height, 0, cx::process::kPixelsUnset);
  if (!fresh) return 0;
  DibAccess d;
  OpenDib(fresh, &d);
  const size_t W = s.width, H = s.height;
  if (degrees == 180) {
    const int bits = s.bitCount;
    for (size_t i = 0; i < H; ++i) {
      const uint8_t* from = s.MemoryRow(H - 1 - i);
      uint8_t* to = d.MemoryRow(i);
      if (bits == 8) {
        size_t j = 0;
        for (; j + 8 <= W; j += 8) {
          uint64_t v;
          std::memcpy(&v, from + W - j - 8, 8);
          v = __builtin_bswap64(v);
          std::memcpy(to + j, &v, 8);
        }
        for (; j < W; ++j) to[j] = from[W - 1 - j];
      } else if (bits == 24) {
        for (size_t j = 0; j < W; ++j) std::memcpy(to + j * 3, from + (W - 1 - j) * 3, 3);
      } else {
        for (size_t j = 0; j < W; ++j) SetIndex(to, j, bits, GetIndex(from, W - 1 - j, bits));
      }
    }
  } else if (s.bitCount == 8) {
#if defined(__x86_64__)
    size_t rowsDone = 0, colsDone = 0;
    if (degrees == 90) TurnBlocks8<true>(s, d, &rowsDone, &colsDone);
    else TurnBlocks8<false>(s, d, &rowsDone, &colsDone);
    // The strips the blocks left: the right columns of the block rows, then
    // the last rows whole.
    for (size_t i = 0; i < d.height; ++i) {
      uint8_t* to = d.MemoryRow(i);
      for (size_t j = i < rowsDone ? colsDone : 0; j < d.width; ++j)
        to[j] = degrees == 90 ? s.MemoryRow(j)[W - 1 - i] : s.MemoryRow(H - 1 - j)[i];
    }
#else
    if (degrees == 90) TurnQuarterTiled<1, true>(s, d);
    else TurnQuarterTiled<1, false>(s, d);
#endif
  } else if (s.bitCount == 24) {
    size_t rowsDone = 0, colsDone = 0;
#if defined(__x86_64__)
    if (HaveSsse3()) {
      if (degrees == 90) TurnBlocks24<true>(s, d, &rowsDone, &colsDone);
      else TurnBlocks24<false>(s, d, &rowsDone, &colsDone);
    }
#endif
    if (rowsDone == 0 || colsDone == 0) {
      if (degrees == 90) TurnQuarterTiled<3, true>(s, d);
      else TurnQuarterTiled<3, false>(s, d);
    } else {
      // The strips the blocks left, pixel by pixel.
      for (size_t i = 0; i < d.height; ++i) {
        uint8_t* to = d.MemoryRow(i);
        for (size_t j = i < rowsDone ? colsDone : 0; j < d.width; ++j) {
          const uint8_t* from = degrees == 90 ? s.MemoryRow(j) + (W - 1 - i) * 3 : s.MemoryRow(H - 1 - j) + i * 3;
          std::memcpy(to + j * 3, from, 3);
        }
      }
    }
  } else if (degrees == 90) {
    TurnPixels(s, d, [W](size_t i, size_t j, size_t* row, size_t* col) {
      *row = j;
      *col = W - 1 - i;
    });
  } else {
    TurnPixels(s, d, [H](size_t i, size_t j, size_t* row, size_t* col) {
      *row = H - 1 - j;
      *col = i;
    });
  }
  ReplaceDib(image, fresh);
  return 1;
}

// Fill byte of a turned indexed image: the last index of the depth when the
// colour table has it, else one byte of the entry nearest to white repeated.
uint8_t FillByte(const DibAccess& s, const DibPalette* palette) {
  if (s.bitCount == 24) return 0xFF;
  const size_t last = (size_t(1) << s.bitCount) - 1;
  if (s.paletteEntries > last || !palette) return 0xFF;
  const unsigned white = palette->NearestIndex(255, 255, 255);
  uint8_t byte = 0;
  for (int shift = 0; shift < 8; shift += s.bitCount) byte = uint8_t(byte | (white << shift));
  return byte;
}

}  // namespace

int DibRotate90(PackedDib** image) { return Turn(image, 90); }
int DibRotate180(PackedDib** image) { return Turn(image, 180); }
int DibRotate270(PackedDib** image) { return Turn(image, 270); }

int DibRotate(PackedDib** image, float angle, int quality) {
  if (!image || !*image) return 0;
  const int whole = int(std::trunc(std::max(-2.0e9f, std::min(2.0e9f, angle))));
  const float a = angle - float(360 * (whole / 360));
  if (std::fabs(a) < 0.01) return 0;
  if (std::fabs(a - 90) < 0.01) return DibRotate90(image);
  if (std::fabs(a - 180) < 0.01) return DibRotate180(image);
  if (std::fabs(a - 270) < 0.01) return DibRotate270(image);

  DibAccess s;
  if (!OpenDib(*image, &s)) return 0;
  const double theta = double(a / 180.0f) * M_PI;
  const float c = float(std::cos(theta));
  const float sn = float(std::sin(theta));
  const float W = float(s.width), H = float(s.height);
  const float wide = std::max(std::fabs(W * c - H * sn), std::fabs(W * c + H * sn)) + 0.5f;
  const float high = std::max(std::fabs(H * c - W * sn), std::fabs(W * sn + H * c)) + 0.5f;
  // Sizes stay far below 2^63: the sides are bounded by the source's.
  const auto newWidth = int64_t(wide), newHeight = int64_t(high);
  if (newWidth < 1 || newHeight < 1) return 0;
  if (uint64_t(newWidth) * uint64_t(newHeight) > kMaxDibPixels) return 0;

  std::unique_ptr<DibPalette> palette;
  if (s.bitCount != 24) palette = DibCreatePalette(*image);
  // Every byte of the rows is written: a sample or the fill.
  PackedDib* fresh = NewDibLike(s, size_t(newWidth), size_t(newHeight), 0, cx::process::kPixelsUnset);
  if (!fresh) return 0;
  DibAccess d;
  OpenDib(fresh, &d);
  rs::RotateParams p;
  p.cosine = c;
  p.sine = sn;
  p.bicubic = quality != 0;
  p.fill = FillByte(s, palette.get());
  rs::Rotate(s, d, palette.get(), p);
  ReplaceDib(image, fresh);
  return 1;
}

int DibScale(PackedDib** image, int width, int height, int method) {
  if (!image) return 0;
  DibAccess s;
  if (!OpenDib(*image, &s)) return 0;
  if (width <= 0 || height <= 0) return 0;
  if (size_t(width) == s.width && size_t(height) == s.height) return 0;
  if (uint64_t(width) * uint64_t(height) > kMaxDibPixels) return 0;

  // Both roads write every pixel (rows of 1 and 4 bits come zeroed).
  PackedDib* fresh = NewDibLike(s, size_t(width), size_t(height), 0, cx::process::kPixelsUnset);
  if (!fresh) return 0;
  if (!s.core) {
    fresh->biXPelsPerMeter = MulDiv((*image)->biXPelsPerMeter, width, int32_t(s.width));
    fresh->biYPelsPerMeter = MulDiv((*image)->biYPelsPerMeter, height, int32_t(s.height));
  }
  // ResizeDib reads rows right after the header, so only blocks without a
  // colour table take that road; the engine's own loops give its bytes for
  // most sizes.
  if (s.bitCount == 24 && !s.core && s.paletteEntries == 0) {
    DibAccess d;
    OpenDib(fresh, &d);
    if (rs::ResizeColour(s, d) || ResizeDib(*image, fresh) >= 0) {
      ReplaceDib(image, fresh);
      return 1;
    }
  }
  if (method != 1 && method != 2) {
    std::free(fresh);
    return 0;
  }
  DibAccess d;
  OpenDib(fresh, &d);
  std::unique_ptr<DibPalette> palette;
  if (s.bitCount != 24) palette = DibCreatePalette(*image);
  // Indexed rows are written through the palette; without one (no colour
  // table to map to) nothing would be.
  if (s.bitCount != 24 && !palette) {
    std::free(fresh);
    return 0;
  }
  rs::Scale(s, d, palette.get(), method == 2);
  ReplaceDib(image, fresh);
  return 1;
}
