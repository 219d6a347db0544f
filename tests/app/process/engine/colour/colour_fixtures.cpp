/*
 * Builds tiny packed bitmaps for the colour tests and reads them back. Each block holds header,
 * colour table and rows back to back, so an image is one allocation owned by a Dib. The accessors
 * reopen the block on each call and take the layout from its header, so a builder must fill in the
 * header before it writes pixels or marks the padding. Pixels are addressed through PictureRow,
 * while the padding helpers walk MemoryRow, where row order makes no difference.
 */
#include "colour_fixtures.h"

#include <cstring>

#include "app/process/engine/dib_access.h"

namespace colourtest {

namespace {

cx::process::DibAccess Open(const PackedDib* dib) {
  cx::process::DibAccess a;
  // Aborting stops the run here, so no helper goes on to compute row addresses from a view that
  // was never filled in.
  if (!cx::process::OpenDib(dib, &a, cx::process::kDepthAny)) std::abort();
  return a;
}

void FillPadding(PackedDib* dib) {
  const auto a = Open(dib);
  // Rounds the pixel bits up to whole bytes: 3 pixels of 4 bits are 12 bits, so 2 bytes count as
  // used and marking starts at the third. Spare bits inside the last used byte are not treated as
  // padding.
  const size_t used = (a.width * size_t(a.bitCount) + 7) / 8;
  for (size_t y = 0; y < a.height; ++y) std::memset(a.MemoryRow(y) + used, kPadding, a.stride - used);
}

Dib Block(size_t header, size_t entries, size_t entrySize, int width, int height, int bits) {
  const size_t stride = DibStride(width, bits);
  // The memory must come from the malloc family because FreeBlock releases it with std::free.
  // Zeroing also gives indexed images their starting index 0 and clears header fields the builders
  // don't set.
  auto* p = static_cast<uint8_t*>(std::calloc(1, header + entries * entrySize + stride * size_t(height)));
  return Dib(reinterpret_cast<PackedDib*>(p));
}

}  // namespace

Dib Make24(int width, int height, Bgr fill) {
  Dib d = Block(40, 0, 4, width, height, 24);
  auto* h = d.get();
  h->biSize = 40;
  h->biWidth = width;
  h->biHeight = height;
  h->biPlanes = 1;
  h->biBitCount = 24;
  h->biSizeImage = uint32_t(DibStride(width, 24) * uint64_t(height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) SetPixel24(d.get(), x, y, fill);
  FillPadding(d.get());
  return d;
}

Dib MakeCore24(int width, int height, Bgr fill) {
  Dib d = Block(12, 0, 3, width, height, 24);
  BITMAPCOREHEADER c{};
  c.bcSize = 12;
  c.bcWidth = uint16_t(width);
  c.bcHeight = uint16_t(height);
  c.bcPlanes = 1;
  c.bcBitCount = 24;
  // The core header is shorter and laid out differently from the info header, so it is copied in
  // as bytes rather than set through the PackedDib fields.
  std::memcpy(d.get(), &c, sizeof c);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) SetPixel24(d.get(), x, y, fill);
  FillPadding(d.get());
  return d;
}

Dib MakeIndexed(int width, int height, int bits, const std::vector<Bgr>& table) {
  Dib d = Block(40, table.size(), 4, width, height, bits);
  auto* h = d.get();
  h->biSize = 40;
  h->biWidth = width;
  h->biHeight = height;
  h->biPlanes = 1;
  h->biBitCount = uint16_t(bits);
  // Zero stands for a full table: 256 colours at 8 bits store 0, 4 colours store 4. The count has
  // to match the entries allocated above, since the rows start right after them.
  h->biClrUsed = table.size() == (size_t(1) << bits) ? 0 : uint32_t(table.size());
  h->biSizeImage = uint32_t(DibStride(width, bits) * uint64_t(height));
  auto* pal = reinterpret_cast<uint8_t*>(h) + 40;
  for (size_t i = 0; i < table.size(); ++i) {
    pal[i * 4] = table[i].b;
    pal[i * 4 + 1] = table[i].g;
    pal[i * 4 + 2] = table[i].r;
    pal[i * 4 + 3] = 0;
  }
  FillPadding(d.get());
  return d;
}

Dib MakeCoreIndexed(int width, int height, int bits, const std::vector<Bgr>& table) {
  // A core header has no colours-used field, so the table always has its full length. Colours
  // missing from a shorter list stay black, and surplus ones are dropped.
  const size_t entries = size_t(1) << bits;
  Dib d = Block(12, entries, 3, width, height, bits);
  BITMAPCOREHEADER c{};
  c.bcSize = 12;
  c.bcWidth = uint16_t(width);
  c.bcHeight = uint16_t(height);
  c.bcPlanes = 1;
  c.bcBitCount = uint16_t(bits);
  std::memcpy(d.get(), &c, sizeof c);
  auto* pal = reinterpret_cast<uint8_t*>(d.get()) + 12;
  for (size_t i = 0; i < entries && i < table.size(); ++i) {
    pal[i * 3] = table[i].b;
    pal[i * 3 + 1] = table[i].g;
    pal[i * 3 + 2] = table[i].r;
  }
  FillPadding(d.get());
  return d;
}

Bgr Pixel24(const PackedDib* dib, int x, int y) {
  const auto a = Open(dib);
  const uint8_t* p = a.PictureRow(size_t(y)) + size_t(x) * 3;
  return {p[0], p[1], p[2]};
}

void SetPixel24(PackedDib* dib, int x, int y, Bgr c) {
  const auto a = Open(dib);
  uint8_t* p = a.PictureRow(size_t(y)) + size_t(x) * 3;
  p[0] = c.b;
  p[1] = c.g;
  p[2] = c.r;
}

unsigned Index(const PackedDib* dib, int x, int y) {
  const auto a = Open(dib);
  return cx::process::GetIndex(a.PictureRow(size_t(y)), size_t(x), a.bitCount);
}

void SetIndexAt(PackedDib* dib, int x, int y, unsigned index) {
  const auto a = Open(dib);
  cx::process::SetIndex(a.PictureRow(size_t(y)), size_t(x), a.bitCount, index);
}

Bgr Entry(const PackedDib* dib, size_t i) {
  // Leaves out the reserved byte, so entries from 3-byte and 4-byte tables compare equal.
  const RGBQUAD q = Open(dib).Colour(i);
  return {q.rgbBlue, q.rgbGreen, q.rgbRed};
}

std::vector<Bgr> Table(const PackedDib* dib) {
  const auto a = Open(dib);
  std::vector<Bgr> t;
  for (size_t i = 0; i < a.paletteEntries; ++i) t.push_back(Entry(dib, i));
  return t;
}

int BitCount(const PackedDib* dib) { return Open(dib).bitCount; }
int Width(const PackedDib* dib) { return int(Open(dib).width); }
int Height(const PackedDib* dib) { return int(Open(dib).height); }

bool PaddingIntact(const PackedDib* dib) {
  const auto a = Open(dib);
  // Must match the calculation in FillPadding, or pixel bytes would be checked as padding.
  const size_t used = (a.width * size_t(a.bitCount) + 7) / 8;
  for (size_t y = 0; y < a.height; ++y)
    for (size_t i = used; i < a.stride; ++i)
      if (a.MemoryRow(y)[i] != kPadding) return false;
  return true;
}

std::vector<Bgr> Colours(const PackedDib* dib) {
  const auto a = Open(dib);
  std::vector<Bgr> out;
  for (int y = 0; y < int(a.height); ++y)
    for (int x = 0; x < int(a.width); ++x)
      out.push_back(a.bitCount == 24 ? Pixel24(dib, x, y) : Entry(dib, Index(dib, x, y)));
  return out;
}

std::vector<Bgr> GreyRamp(size_t n) {
  std::vector<Bgr> t;
  for (size_t i = 0; i < n; ++i) {
    // The single-entry case avoids dividing by zero. With 16 entries the levels step by 17 up to
    // 255; with 256 each level equals its index.
    const uint8_t v = uint8_t(n == 1 ? 0 : i * 255 / (n - 1));
    t.push_back({v, v, v});
  }
  return t;
}

}  // namespace colourtest
