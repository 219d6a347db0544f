#include "app/view/engine/dib_utils.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/pixstore/pixstore.h"

namespace {

constexpr uint32_t kInfoHeader = sizeof(BITMAPINFOHEADER);

uint64_t Rows(const BITMAPINFOHEADER* h) {
  return h->biHeight < 0 ? uint64_t(-int64_t(h->biHeight)) : uint64_t(h->biHeight);
}

// Size of a block laid out as the application keeps it: rows where
// DibPixelOffset puts them. 0 when the header is not one of ours.
uint64_t AppBlockSize(const PackedDib* dib) {
  if (!dib || dib->biSize != kInfoHeader || dib->biWidth <= 0 || dib->biHeight == 0 || dib->biBitCount == 0)
    return 0;
  if (uint64_t(dib->biWidth) * Rows(dib) > kMaxDibPixels) return 0;
  return DibPixelOffset(dib) + DibStride(dib->biWidth, dib->biBitCount) * Rows(dib);
}

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using DibPtr = std::unique_ptr<PackedDib, FreeDeleter>;

PackedDib* NewDib24(int32_t width, int64_t rows) {
  PackedDib* dib = CreateDib(width, static_cast<int32_t>(rows), 24);
  return dib;
}

// Run-length compressed bitmaps: calls `put(x, y, index)` for every pixel
// the stream paints inside the picture (width x rows, bottom row first).
// Runs that leave the picture are cut; the stream ends at its end-of-bitmap
// code or where the data ends. Pixels the stream skips stay as they are.
template <typename Put>
void DecodeRle(const uint8_t* p, size_t n, bool four, int64_t width, int64_t rows, Put put) {
  int64_t x = 0, y = 0;
  auto paint = [&](uint8_t v) {
    if (x >= 0 && x < width && y >= 0 && y < rows) put(x, y, v);
    ++x;
  };
  size_t i = 0;
  while (i + 1 < n && y < rows) {
    const uint8_t count = p[i], value = p[i + 1];
    i += 2;
    if (count > 0) {
      for (int k = 0; k < count; ++k) paint(four ? ((k & 1) ? (value & 0x0F) : (value >> 4)) : value);
      continue;
    }
    if (value == 0) {  // end of line
      x = 0;
      ++y;
    } else if (value == 1) {  // end of bitmap
      break;
    } else if (value == 2) {  // delta
      if (i + 1 >= n) break;
      x += p[i];
      y += p[i + 1];
      i += 2;
    } else {  // absolute run of `value` pixels, padded to a 16-bit boundary
      const size_t bytes = four ? (size_t(value) + 1) / 2 : value;
      if (bytes > n - i) break;
      for (int k = 0; k < value; ++k) paint(four ? ((k & 1) ? (p[i + k / 2] & 0x0F) : (p[i + k / 2] >> 4)) : p[i + k]);
      i += bytes + (bytes & 1);
    }
  }
}

PackedDib* RleTo24(const uint8_t* data, size_t size, const BITMAPINFOHEADER& h) {
  const bool four = h.biCompression == BI_RLE4;
  if (h.biBitCount != (four ? 4 : 8) || h.biWidth <= 0 || h.biHeight <= 0) return nullptr;
  const uint32_t full = four ? 16 : 256;
  const uint32_t entries = h.biClrUsed ? h.biClrUsed : full;
  if (entries > full) return nullptr;
  const uint64_t offset = uint64_t(h.biSize) + uint64_t(entries) * 4;
  if (offset > size) return nullptr;
  uint64_t length = size - offset;
  if (h.biSizeImage != 0) length = std::min<uint64_t>(length, h.biSizeImage);
  // Before anything is allocated: the picture must be one the stream can
  // plausibly describe (see DibRlePixelLimit), and within the program's
  // maximum.
  const uint64_t pixels = uint64_t(h.biWidth) * uint64_t(h.biHeight);
  if (pixels > kMaxDibPixels || pixels > DibRlePixelLimit(length)) return nullptr;

  const int64_t width = h.biWidth, rows = h.biHeight;
  // Straight into the 24-bit picture. What the stream skips keeps index 0,
  // as a bitmap of zero indices would show it.
  PackedDib* out = NewDib24(h.biWidth, rows);
  if (!out) return nullptr;
  out->biXPelsPerMeter = h.biXPelsPerMeter;
  out->biYPelsPerMeter = h.biYPelsPerMeter;
  const uint8_t* table = data + h.biSize;
  const uint64_t stride = DibStride(width, 24);
  uint8_t* bits = DibBits(out);
  for (int64_t y = 0; y < rows; ++y)
    for (int64_t x = 0; x < width; ++x) std::memcpy(bits + uint64_t(y) * stride + 3 * uint64_t(x), table, 3);
  DecodeRle(data + offset, size_t(length), four, width, rows, [&](int64_t x, int64_t y, uint8_t v) {
    uint8_t* px = bits + uint64_t(y) * stride + 3 * uint64_t(x);
    if (v < entries) std::memcpy(px, table + 4 * v, 3);
    else std::memset(px, 0, 3);  // an index past the table: black
  });
  return out;
}

// A normalised block of any depth to 24 bits.
PackedDib* Expand24(const PackedDib* src) {
  const int bits = src->biBitCount;
  const int64_t width = src->biWidth, rows = Rows(src);
  PackedDib* out = NewDib24(src->biWidth, rows);
  if (!out) return nullptr;
  out->biXPelsPerMeter = src->biXPelsPerMeter;
  out->biYPelsPerMeter = src->biYPelsPerMeter;
  const auto* table = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const uint8_t*>(src) + kInfoHeader);
  const uint64_t sStride = DibStride(width, bits), dStride = DibStride(width, 24);
  const uint8_t* sBits = DibBits(src);
  uint8_t* dBits = DibBits(out);
  for (int64_t y = 0; y < rows; ++y) {
    const uint8_t* s = sBits + uint64_t(y) * sStride;
    uint8_t* d = dBits + uint64_t(y) * dStride;
    for (int64_t x = 0; x < width; ++x) {
      uint8_t* px = d + 3 * x;
      switch (bits) {
        case 1: case 4: case 8: {
          const int perByte = 8 / bits;
          const int shift = (perByte - 1 - int(x % perByte)) * bits;
          const unsigned v = (s[x / perByte] >> shift) & ((1u << bits) - 1);
          px[0] = table[v].rgbBlue;
          px[1] = table[v].rgbGreen;
          px[2] = table[v].rgbRed;
          break;
        }
        case 24: std::memcpy(px, s + 3 * x, 3); break;
        case 32: std::memcpy(px, s + 4 * x, 3); break;
        case 48:  // high byte of each 16-bit sample
          px[0] = s[6 * x + 1];
          px[1] = s[6 * x + 3];
          px[2] = s[6 * x + 5];
          break;
        default: break;
      }
    }
  }
  return out;
}

}  // namespace

PackedDib* ConvertImageToDib(PackedDib* image) { return ConvertImageToDib(image, &Pixstore_Free); }

PackedDib* ConvertImageToDib(PackedDib* image, void (*release)(PackedDib*)) {
  if (!image) return nullptr;
  // The library lays its blocks out by the colour-table rule; the copy is
  // normalised so that every reader in the application finds the rows where
  // DibPixelOffset says.
  // NormaliseDib refuses absurd sizes before it reads anything.
  PackedDib* copy = nullptr;
  const uint64_t size = DibBlockSize(image);
  if (size != 0 && size <= SIZE_MAX) copy = NormaliseDib(image, static_cast<size_t>(size));
  if (release) release(image);
  return copy;
}

PackedDib* Dib32To24(const PackedDib* dib) {
  if (!dib || dib->biSize != kInfoHeader || dib->biBitCount != 32 || dib->biCompression != BI_RGB) return nullptr;
  if (dib->biWidth <= 0 || dib->biHeight == 0) return nullptr;
  const int64_t width = dib->biWidth;
  const uint64_t rows = Rows(dib);
  if (uint64_t(width) * rows > kMaxDibPixels) return nullptr;
  const uint64_t stride = DibStride(width, 24);
  const uint64_t total = kInfoHeader + stride * rows;
  auto* out = static_cast<PackedDib*>(std::calloc(1, static_cast<size_t>(total)));
  if (!out) return nullptr;
  *out = *dib;
  out->biBitCount = 24;
  out->biClrUsed = 0;
  out->biClrImportant = 0;
  out->biSizeImage = static_cast<DWORD>(std::min<uint64_t>(stride * rows, 0xFFFFFFFFu));
  const uint8_t* s = DibBits(dib);
  uint8_t* d = reinterpret_cast<uint8_t*>(out) + kInfoHeader;
  const uint64_t sStride = DibStride(width, 32);
  for (uint64_t y = 0; y < rows; ++y)
    for (int64_t x = 0; x < width; ++x) std::memcpy(d + y * stride + 3 * x, s + y * sStride + 4 * x, 3);
  return out;
}

PackedDib* ConvertDibTo24Bit(const void* data, size_t size) {
  if (!data || size < kInfoHeader) return nullptr;
  const BITMAPINFOHEADER h = ReadDibHeader(data, size);
  if (h.biSize >= kInfoHeader && (h.biCompression == BI_RLE8 || h.biCompression == BI_RLE4)) {
    if (h.biSize > size) return nullptr;
    return RleTo24(static_cast<const uint8_t*>(data), size, h);
  }
  DibPtr normal(NormaliseDib(data, size));
  if (!normal) return nullptr;
  if (normal->biBitCount == 24) return normal.release();
  return Expand24(normal.get());
}

void FlipDibRows(PackedDib* dib) {
  if (!AppBlockSize(dib)) return;
  const uint64_t stride = DibStride(dib->biWidth, dib->biBitCount);
  const uint64_t rows = Rows(dib);
  std::vector<uint8_t> tmp(static_cast<size_t>(stride));
  uint8_t* bits = DibBits(dib);
  for (uint64_t i = 0; i < rows / 2; ++i) {
    uint8_t* a = bits + i * stride;
    uint8_t* b = bits + (rows - 1 - i) * stride;
    std::memcpy(tmp.data(), a, tmp.size());
    std::memcpy(a, b, tmp.size());
    std::memcpy(b, tmp.data(), tmp.size());
  }
}

std::vector<uint8_t> DibToGlobalMemory(const PackedDib* dib) {
  const uint64_t size = AppBlockSize(dib);
  if (!size) return {};
  const auto* p = reinterpret_cast<const uint8_t*>(dib);
  try {
    return std::vector<uint8_t>(p, p + size);
  } catch (const std::bad_alloc&) {
    return {};
  }
}

void BlendTextMask(PackedDib* target, const uint8_t* mask, int maskWidth, int maskHeight, int x, int y,
                   COLORREF colour, int invert) {
  if (!target || !mask || maskWidth <= 0 || maskHeight <= 0) return;
  if (target->biBitCount != 24 || !AppBlockSize(target)) return;
  const int64_t width = target->biWidth, rows = int64_t(Rows(target));
  const uint64_t stride = DibStride(width, 24), maskStride = DibStride(maskWidth, 24);
  const int64_t left = int64_t(x) - maskWidth / 2, bottom = int64_t(y) - maskHeight / 2;
  uint8_t* bits = DibBits(target);
  const uint8_t b = GetBValue(colour), g = GetGValue(colour), r = GetRValue(colour);
  for (int64_t mr = 0; mr < maskHeight; ++mr) {
    const int64_t ty = bottom + mr;
    if (ty < 0 || ty >= rows) continue;
    const uint8_t* m = mask + uint64_t(mr) * maskStride;
    uint8_t* t = bits + uint64_t(ty) * stride;
    for (int64_t mc = 0; mc < maskWidth; ++mc) {
      const int64_t tx = left + mc;
      if (tx < 0 || tx >= width) continue;
      const uint8_t* mp = m + 3 * mc;
      if (mp[0] != 255 && mp[1] != 255 && mp[2] != 255) continue;
      uint8_t* tp = t + 3 * tx;
      if (invert) {
        tp[0] = uint8_t(~tp[0]);
        tp[1] = uint8_t(~tp[1]);
        tp[2] = uint8_t(~tp[2]);
      } else {
        tp[0] = b;
        tp[1] = g;
        tp[2] = r;
      }
    }
  }
}
