/*
 * Exercises packed bitmaps, where a header, an optional colour table or set of masks, and the
 * pixel rows lie in one block. MakeBlock, Table and Masks assemble source blocks byte by byte, and
 * many tests then damage or fill single fields at fixed offsets. The blocks go through
 * ValidateDib, the size and offset helpers, and NormaliseDib, whose result is expected to be
 * bottom-up behind a 40-byte header whatever layout went in. Blocks from NormaliseDib and
 * CreateDib are owned by DibPtr. The last test covers a separate helper that names a Bayer cell
 * from the top row.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/win/dib.h"

namespace {

// Releases blocks with std::free. The default deleter of unique_ptr would use delete, which must
// not be mixed with memory that is meant for free.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using DibPtr = std::unique_ptr<PackedDib, FreeDeleter>;

// Builds a block from outside: header, optional table/masks bytes, rows.
std::vector<uint8_t> MakeBlock(int32_t width, int32_t height, int bits, DWORD compression = BI_RGB,
                               DWORD clrUsed = 0, const std::vector<uint8_t>& afterHeader = {},
                               DWORD headerSize = 40) {
  // headerSize must be at least 40, because the whole BITMAPINFOHEADER is copied in below. For 108
  // and 124 the bytes after the first 40 stay zero until a test fills them.
  std::vector<uint8_t> b(headerSize, 0);
  BITMAPINFOHEADER h{};
  h.biSize = headerSize;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = static_cast<WORD>(bits);
  h.biCompression = compression;
  // Written as given and not compared with afterHeader, so a test can claim more table entries
  // than the block holds.
  h.biClrUsed = clrUsed;
  h.biXPelsPerMeter = 3780;
  h.biYPelsPerMeter = 3781;
  std::memcpy(b.data(), &h, sizeof h);
  b.insert(b.end(), afterHeader.begin(), afterHeader.end());
  // A negative height means top-down rows, so its magnitude is the row count. Widening before the
  // negation keeps -2^31 from overflowing.
  const uint64_t rows = static_cast<uint64_t>(height < 0 ? -int64_t(height) : height);
  // For 4 x 4 at 24 bits a row is 12 bytes, so the block ends at 40 + 4 * 12 = 88 bytes.
  b.resize(b.size() + DibStride(width, bits) * rows, 0);
  return b;
}

// Entry i holds blue base + i, green one more and red two more, so a test can tell both the entry
// and the channel from a value. Table(3, 10) ends with 12, 13, 14, 0. Values wrap at 256: entry
// 255 of Table(256, 0) is 255, 0, 1, 0.
std::vector<uint8_t> Table(int entries, uint8_t base) {
  std::vector<uint8_t> t;
  for (int i = 0; i < entries; ++i) {
    const uint8_t v = static_cast<uint8_t>(base + i);
    t.insert(t.end(), {v, uint8_t(v + 1), uint8_t(v + 2), 0});
  }
  return t;
}

// The order is red, green, blue, as BI_BITFIELDS stores the masks, while the pixel bytes of a
// 24-bit row run blue, green, red.
std::vector<uint8_t> Masks(DWORD r, DWORD g, DWORD b) {
  std::vector<uint8_t> m(12);
  std::memcpy(m.data(), &r, 4);
  std::memcpy(m.data() + 4, &g, 4);
  std::memcpy(m.data() + 8, &b, 4);
  return m;
}

TEST(DibLayout, RowsAndStrides) {
  BITMAPINFOHEADER h{};
  h.biSize = 40;
  h.biWidth = 8;
  h.biHeight = 1;
  h.biPlanes = 1;
  h.biBitCount = 1;
  EXPECT_EQ(DibPixelOffset(&h), 40u + 8u);  // 1-bit rows 8 bytes after the header
  h.biBitCount = 32;
  h.biCompression = BI_BITFIELDS;
  EXPECT_EQ(DibPixelOffset(&h), 40u + 12u);  // masks
  EXPECT_EQ(DibStride(5, 24), 16u);           // 15 data bytes + 1 pad
  EXPECT_EQ(DibStride(1, 1), 4u);
  // Rows are padded to whole 32-bit words: 33 bits need two words, and three 48-bit pixels take 18
  // bytes, which become 20.
  EXPECT_EQ(DibStride(33, 1), 8u);
  EXPECT_EQ(DibStride(3, 48), 20u);
  EXPECT_EQ(DibStride(0x7FFFFFFF, 48), ((uint64_t(0x7FFFFFFF) * 48 + 31) / 32) * 4);  // no overflow
}

struct BadCase {
  const char* what;
  std::vector<uint8_t> block;
};

TEST(ValidateDib, RefusesBadHeadersAndShortBlocks) {
  // This valid block is the base for several cases, each of which changes one thing, so the
  // refusal can be traced to that change.
  auto full = MakeBlock(4, 4, 24);
  std::vector<BadCase> cases;
  cases.push_back({"empty", {}});
  cases.push_back({"three bytes", {40, 0, 0}});
  {
    auto b = full;
    b[0] = 41;
    cases.push_back({"header size 41", b});
  }
  cases.push_back({"short header", std::vector<uint8_t>(full.begin(), full.begin() + 39)});
  cases.push_back({"one row byte missing", std::vector<uint8_t>(full.begin(), full.end() - 1)});
  cases.push_back({"width 0", MakeBlock(0, 4, 24)});
  cases.push_back({"negative width", MakeBlock(-4, 4, 24)});
  {
    // Built with height 1 and patched afterwards, so a row's bytes are present although the header
    // says there are none. Offset 8 is biHeight.
    auto b = MakeBlock(4, 1, 24);
    int32_t zero = 0;
    std::memcpy(b.data() + 8, &zero, 4);
    cases.push_back({"height 0", b});
  }
  {
    auto b = full;
    // Offset 12 is the low byte of biPlanes.
    b[12] = 2;
    cases.push_back({"planes 2", b});
  }
  cases.push_back({"bit count 2", MakeBlock(4, 4, 2)});
  cases.push_back({"bit count 64", MakeBlock(1, 1, 64)});
  cases.push_back({"RLE8", MakeBlock(4, 4, 8, BI_RLE8)});
  cases.push_back({"RLE4", MakeBlock(4, 4, 4, BI_RLE4)});
  cases.push_back({"JPEG", MakeBlock(4, 4, 24, BI_JPEG)});
  cases.push_back({"PNG", MakeBlock(4, 4, 24, BI_PNG)});
  cases.push_back({"bitfields on 24 bits", MakeBlock(4, 4, 24, BI_BITFIELDS, 0, Masks(0xFF0000, 0xFF00, 0xFF))});
  cases.push_back({"bitfields on 8 bits", MakeBlock(4, 4, 8, BI_BITFIELDS, 0, Masks(0xE0, 0x1C, 0x3))});
  // 0xF0F000 has bits 12-15 and 20-23 set with a gap between them, so no single shift and width
  // describes the channel.
  cases.push_back({"non-contiguous mask", MakeBlock(2, 2, 32, BI_BITFIELDS, 0, Masks(0xF0F000, 0xFF00, 0xFF))});
  // 0x1F0000 starts at bit 16, just outside a 16-bit pixel.
  cases.push_back({"16-bit mask too wide", MakeBlock(2, 2, 16, BI_BITFIELDS, 0, Masks(0x1F0000, 0x7E0, 0x1F))});
  cases.push_back({"clrUsed above 2^bits", MakeBlock(4, 4, 1, BI_RGB, 3, Table(3, 0))});
  {
    // A table that claims 256 entries but the block ends after 16.
    auto b = MakeBlock(1, 1, 8, BI_RGB, 256, Table(16, 0));
    cases.push_back({"table past the end", b});
  }
  {
    auto b = MakeBlock(2, 2, 32, BI_BITFIELDS);  // masks missing entirely
    // Leaves 8 of the 12 mask bytes, so the red and green masks are complete and the blue one is
    // cut off.
    b.resize(40 + 8);
    cases.push_back({"masks past the end", b});
  }
  {
    // Huge geometry in a tiny block: sizes must not wrap around.
    auto b = MakeBlock(1, 1, 48);
    // One row takes 12,884,901,884 bytes, and 0x7FFFFFFF such rows exceed even 2^64, so a plain
    // 64-bit product would wrap as well. The negative height also sends the magnitude through the
    // top-down path.
    int32_t w = 0x7FFFFFFF, h = -0x7FFFFFFF;
    std::memcpy(b.data() + 4, &w, 4);
    std::memcpy(b.data() + 8, &h, 4);
    cases.push_back({"huge size", b});
  }
  {
    auto b = MakeBlock(1, 1, 24);
    int32_t w = 65536, h = 32769;  // just above kMaxDibPixels
    std::memcpy(b.data() + 4, &w, 4);
    std::memcpy(b.data() + 8, &h, 4);
    cases.push_back({"too many pixels", b});
  }
  {
    auto b = MakeBlock(1, 1, 24);
    uint32_t clr = 0x40000000;  // clrUsed * 4 wraps in 32 bits
    // Offset 32 is biClrUsed. A 24-bit image needs no table, yet the count still has to be checked
    // because it moves the start of the rows.
    std::memcpy(b.data() + 32, &clr, 4);
    cases.push_back({"clrUsed overflow on a deep image", b});
  }

  // Every bad block must be refused by both entry points, and ValidateDib must also give a reason.
  // The label is printed because the loop shares one set of expectations.
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(ValidateDib(c.block.data(), c.block.size(), &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
    EXPECT_EQ(NormaliseDib(c.block.data(), c.block.size()), nullptr) << c.what;
  }
  // A null block is refused even with a non-zero size, and the error argument may be left out.
  EXPECT_FALSE(ValidateDib(nullptr, 100));
}

TEST(ValidateDib, AcceptsEveryHeaderKindAndDepth) {
  // The list mixes full and partial tables, top-down rows, 16-bit pixels with and without masks,
  // and the longer 108- and 124-byte headers.
  std::vector<std::vector<uint8_t>> good = {
      MakeBlock(8, 2, 1, BI_RGB, 0, Table(2, 0)),
      MakeBlock(5, 3, 4, BI_RGB, 0, Table(16, 0)),
      MakeBlock(5, -3, 8, BI_RGB, 0, Table(256, 0)),
      MakeBlock(5, 3, 8, BI_RGB, 7, Table(7, 0)),
      MakeBlock(5, 3, 16),
      MakeBlock(5, 3, 16, BI_BITFIELDS, 0, Masks(0xF800, 0x7E0, 0x1F)),
      MakeBlock(5, 3, 24),
      MakeBlock(5, 3, 32),
      MakeBlock(5, 3, 32, BI_BITFIELDS, 0, Masks(0xFF0000, 0xFF00, 0xFF)),
      MakeBlock(5, 3, 48),
      MakeBlock(5, 3, 24, BI_RGB, 0, {}, 108),
      MakeBlock(5, 3, 24, BI_RGB, 0, {}, 124),
  };
  for (size_t i = 0; i < good.size(); ++i) {
    std::string error;
    EXPECT_TRUE(ValidateDib(good[i].data(), good[i].size(), &error)) << i << ": " << error;
  }
  // A core header with a 3-byte table.
  std::vector<uint8_t> core(12, 0);
  // The fields are size, width 3, height 2, planes and bit count 4.
  BITMAPCOREHEADER c{12, 3, 2, 1, 4};
  std::memcpy(core.data(), &c, sizeof c);
  // Sixteen 3-byte entries take 48 bytes and each of the two rows takes 4, so the block is exactly
  // 68 bytes and removing one must make it invalid.
  core.resize(12 + 48 + DibStride(3, 4) * 2, 0);
  EXPECT_TRUE(ValidateDib(core.data(), core.size()));
  core.pop_back();
  EXPECT_FALSE(ValidateDib(core.data(), core.size()));
}

// Clipboard and drop data, or a BMP file's bytes after its 14-byte file
// header, start at any address: every reader must copy header fields out
// rather than read them through a cast pointer (the address sanitizer's
// alignment check stops at such a read). Each block is read at odd and even
// offsets into one buffer and must give the same answers everywhere.
TEST(DibReaders, TakeBlocksAtAnyAddress) {
  std::vector<uint8_t> core(12, 0);
  BITMAPCOREHEADER c{12, 3, 2, 1, 4};
  std::memcpy(core.data(), &c, sizeof c);
  // resize fills only the new bytes, so the header stays intact while table and rows get a
  // non-zero value that a misplaced copy would disturb.
  core.resize(12 + 48 + DibStride(3, 4) * 2, 0x5A);
  const std::vector<std::vector<uint8_t>> blocks = {
      MakeBlock(5, -3, 8, BI_RGB, 7, Table(7, 0)),
      MakeBlock(5, 3, 16, BI_BITFIELDS, 0, Masks(0xF800, 0x7E0, 0x1F)),
      MakeBlock(5, 3, 24, BI_RGB, 0, {}, 124),
      MakeBlock(9, 2, 1, BI_RGB, 0, Table(2, 9)),
      core,
  };
  for (size_t i = 0; i < blocks.size(); ++i) {
    const std::vector<uint8_t>& b = blocks[i];
    DibPtr aligned(NormaliseDib(b.data(), b.size()));
    ASSERT_NE(aligned, nullptr) << i;
    const uint64_t alignedSize = DibBlockSize(aligned.get());
    std::vector<uint8_t> storage(b.size() + 8);
    for (size_t shift : {1, 2, 3, 5, 14}) {
      SCOPED_TRACE(testing::Message() << "block " << i << " at offset " << shift);
      // The 8 spare bytes do not cover offset 14. Growing may move the buffer, so the address is
      // taken only afterwards.
      if (shift + b.size() > storage.size()) storage.resize(shift + b.size());
      uint8_t* at = storage.data() + shift;
      std::memcpy(at, b.data(), b.size());
      const BITMAPINFOHEADER h = ReadDibHeader(at, b.size());
      // The header comes back as raw bytes, without conversion: for the core block the 40 bytes
      // compared include its short header and the start of its table.
      EXPECT_EQ(std::memcmp(&h, b.data(), std::min<size_t>(sizeof h, b.size())), 0);
      EXPECT_EQ(DibPaletteSize(at), DibPaletteSize(b.data()));
      EXPECT_EQ(DibBlockSize(at), DibBlockSize(b.data()));
      if (b.size() >= sizeof(BITMAPINFOHEADER)) {
        EXPECT_EQ(DibPixelOffset(at), DibPixelOffset(b.data()));
      }
      EXPECT_TRUE(ValidateDib(at, b.size()));
      DibPtr copy(NormaliseDib(at, b.size()));
      ASSERT_NE(copy, nullptr);
      // The sizes must match before the comparison below, which reads alignedSize bytes from both
      // blocks.
      ASSERT_EQ(DibBlockSize(copy.get()), alignedSize);
      EXPECT_EQ(std::memcmp(copy.get(), aligned.get(), size_t(alignedSize)), 0);
    }
  }
  // A header cut short reads as far as it goes, the rest 0; no header at all
  // reads as 0.
  const std::vector<uint8_t> full = MakeBlock(5, 3, 24);
  // Eight bytes cover just biSize and biWidth, so the height reads as 0 although the block says 3.
  const BITMAPINFOHEADER part = ReadDibHeader(full.data(), 8);
  EXPECT_EQ(part.biSize, 40u);
  EXPECT_EQ(part.biWidth, 5);
  EXPECT_EQ(part.biHeight, 0);
  EXPECT_EQ(part.biBitCount, 0);
  EXPECT_EQ(ReadDibHeader(nullptr, 40).biSize, 0u);
}

TEST(NormaliseDib, ShortColourTableIsCompletedAndRowsMoveBehindIt) {
  // 8-bit, 3 colours used: rows start 12 bytes after the header in the
  // source, but the normalised block has all 256 entries before the rows.
  auto b = MakeBlock(3, 2, 8, BI_RGB, 3, Table(3, 10));
  uint8_t* rows = b.data() + 40 + 12;
  const uint8_t pix[2][3] = {{0, 1, 2}, {2, 1, 0}};
  std::memcpy(rows, pix[0], 3);
  // Three 8-bit pixels are padded to 4 bytes, hence the second row at offset 4.
  std::memcpy(rows + 4, pix[1], 3);
  DibPtr d(NormaliseDib(b.data(), b.size()));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->biSize, 40u);
  EXPECT_EQ(d->biClrUsed, 256u);
  EXPECT_EQ(DibPaletteSize(d.get()), 1024u);
  EXPECT_EQ(DibPixelOffset(d.get()), 40u + 1024u);  // both rules agree now
  const auto* table = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const uint8_t*>(d.get()) + 40);
  EXPECT_EQ(table[2].rgbBlue, 12);
  EXPECT_EQ(table[2].rgbRed, 14);
  for (int i = 3; i < 256; ++i)
    ASSERT_TRUE(table[i].rgbBlue == 0 && table[i].rgbGreen == 0 && table[i].rgbRed == 0) << i;
  const uint8_t* out = DibBits(d.get());
  EXPECT_EQ(0, std::memcmp(out, pix[0], 3));
  EXPECT_EQ(0, std::memcmp(out + 4, pix[1], 3));
  EXPECT_EQ(d->biXPelsPerMeter, 3780);
  EXPECT_EQ(d->biYPelsPerMeter, 3781);
}

TEST(NormaliseDib, TopDownRowsAreFlipped) {
  auto b = MakeBlock(2, -3, 24);
  // Two 24-bit pixels take 6 bytes and are padded to 8, so the rows start at 40, 48 and 56 and are
  // marked 100, 101 and 102.
  for (int r = 0; r < 3; ++r) b[40 + r * 8] = static_cast<uint8_t>(100 + r);  // first stored row = top
  DibPtr d(NormaliseDib(b.data(), b.size()));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->biHeight, 3);
  const uint8_t* out = DibBits(d.get());
  EXPECT_EQ(out[0], 102);   // bottom row first
  EXPECT_EQ(out[16], 100);  // top row last
}

// The expected channels are listed in the byte order of a 24-bit pixel: blue, green, red.
struct MaskCase {
  const char* what;
  int bits;
  DWORD compression;
  std::vector<uint8_t> masks;
  uint32_t pixel;
  uint8_t b, g, r;
};

TEST(NormaliseDib, MaskedPixelsBecome24Bit) {
  // Each channel is scaled to the full 0-255 range, not merely shifted: the 5-bit blue 16 gives 16
  // * 255 / 31 = 131.6, so 132. Bits outside the masks, such as the 0xAA byte, must not reach the
  // result. Without masks, 16-bit pixels are read as 5-5-5.
  const MaskCase cases[] = {
      {"555 white", 16, BI_RGB, {}, 0x7FFF, 255, 255, 255},
      {"555 red", 16, BI_RGB, {}, 0x7C00, 0, 0, 255},
      {"565 green", 16, BI_BITFIELDS, Masks(0xF800, 0x7E0, 0x1F), 0x07E0, 0, 255, 0},
      {"565 mid blue", 16, BI_BITFIELDS, Masks(0xF800, 0x7E0, 0x1F), 0x0010, 132, 0, 0},
      {"32 bitfields BGRX", 32, BI_BITFIELDS, Masks(0xFF0000, 0xFF00, 0xFF), 0xAA112233, 0x33, 0x22, 0x11},
      {"32 bitfields RGBX", 32, BI_BITFIELDS, Masks(0xFF, 0xFF00, 0xFF0000), 0x00112233, 0x11, 0x22, 0x33},
      {"10-bit channels", 32, BI_BITFIELDS, Masks(0x3FF00000, 0xFFC00, 0x3FF), 0x3FF00000, 0, 0, 255},
  };
  for (const auto& c : cases) {
    auto b = MakeBlock(1, 1, c.bits, c.compression, 0, c.masks);
    // The single row is 4 bytes long at both depths, so it starts 4 bytes before the end. At 16
    // bits only the low two bytes are copied, which relies on little-endian order.
    std::memcpy(b.data() + b.size() - 4, &c.pixel, c.bits / 8);
    DibPtr d(NormaliseDib(b.data(), b.size()));
    ASSERT_TRUE(d) << c.what;
    EXPECT_EQ(d->biBitCount, 24) << c.what;
    EXPECT_EQ(d->biCompression, BI_RGB) << c.what;
    const uint8_t* p = DibBits(d.get());
    EXPECT_EQ(p[0], c.b) << c.what;
    EXPECT_EQ(p[1], c.g) << c.what;
    EXPECT_EQ(p[2], c.r) << c.what;
  }
}

TEST(NormaliseDib, DeepFormatsKeepTheirDepth) {
  for (int bits : {24, 32, 48}) {
    auto b = MakeBlock(3, 2, bits, BI_RGB, 2, Table(2, 0));  // optional hint table is dropped
    b[b.size() - DibStride(3, bits)] = 77;                  // first byte of the top row
    DibPtr d(NormaliseDib(b.data(), b.size()));
    ASSERT_TRUE(d) << bits;
    EXPECT_EQ(d->biBitCount, bits);
    EXPECT_EQ(d->biClrUsed, 0u);
    // The mark turns up one stride after the first row, which shows that the row order was kept
    // and the table no longer shifts the rows.
    EXPECT_EQ(DibBits(d.get())[DibStride(3, bits)], 77) << bits;
  }
}

TEST(NormaliseDib, CoreAndV5HeadersBecomeInfoHeaders) {
  std::vector<uint8_t> core(12, 0);
  BITMAPCOREHEADER c{12, 2, 1, 1, 1};
  std::memcpy(core.data(), &c, sizeof c);
  core.insert(core.end(), {1, 2, 3, 4, 5, 6});  // two 3-byte entries
  // 0x80 sets the leftmost pixel to index 1, and the row is padded to 4 bytes.
  core.insert(core.end(), {0x80, 0, 0, 0});
  DibPtr d(NormaliseDib(core.data(), core.size()));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->biSize, 40u);
  EXPECT_EQ(d->biClrUsed, 2u);
  const auto* t = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const uint8_t*>(d.get()) + 40);
  // The second 3-byte entry {4, 5, 6} must be widened to a 4-byte one; copying the table unchanged
  // would give blue 5 here.
  EXPECT_EQ(t[1].rgbBlue, 4);
  EXPECT_EQ(t[1].rgbRed, 6);
  EXPECT_EQ(DibBits(d.get())[0], 0x80);

  // V5 with masks inside the header.
  auto v5 = MakeBlock(1, 1, 32, BI_BITFIELDS, 0, {}, 124);
  DWORD masks[3] = {0xFF, 0xFF00, 0xFF0000};
  // The masks belong to the 124-byte header at offset 40, so the pixel follows that header
  // directly with no extra 12 bytes. With red in the low byte, 0x00030201 means red 1, green 2,
  // blue 3.
  std::memcpy(v5.data() + 40, masks, 12);
  const uint32_t px = 0x00030201;
  std::memcpy(v5.data() + 124, &px, 4);
  DibPtr e(NormaliseDib(v5.data(), v5.size()));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->biSize, 40u);
  const uint8_t* p = DibBits(e.get());
  EXPECT_EQ(p[0], 3);
  EXPECT_EQ(p[2], 1);
}

TEST(CreateDib, GeometryAndGreyRamp) {
  DibPtr d(CreateDib(5, 3, 8));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->biClrUsed, 256u);
  const auto* t = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const uint8_t*>(d.get()) + 40);
  EXPECT_EQ(t[0].rgbRed, 0);
  EXPECT_EQ(t[128].rgbGreen, 128);
  EXPECT_EQ(t[255].rgbBlue, 255);
  EXPECT_TRUE(ValidateDib(d.get(), DibBlockSize(d.get())));
  // Five 8-bit pixels are padded to 8 bytes per row.
  EXPECT_EQ(DibBlockSize(d.get()), 40u + 1024u + 8u * 3u);

  DibPtr one(CreateDib(9, 1, 1));
  ASSERT_TRUE(one);
  const auto* t1 = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const uint8_t*>(one.get()) + 40);
  // The ramp spans black to white at each depth, so the second of two entries is already 255.
  EXPECT_EQ(t1[1].rgbRed, 255);

  EXPECT_EQ(CreateDib(0, 1, 24), nullptr);
  EXPECT_EQ(CreateDib(1, -1, 24), nullptr);
  EXPECT_EQ(CreateDib(1, 1, 16), nullptr);
  EXPECT_EQ(CreateDib(0x7FFFFFFF, 0x7FFFFFFF, 48), nullptr);
}

// The camera's code names stored rows 0 and 1 column by column ("GBRG":
// green, red on row 0; blue, green on row 1); files name the picture's
// top-left cell row by row, and the top row is the last one stored.
TEST(BayerCellFromTop, NamesTheTopCellRowByRow) {
  const auto code = [](const char* letters) {
    uint32_t c = 0;
    // The first letter goes into the lowest byte. The uint8_t cast prevents sign extension if char
    // is signed.
    for (int i = 0; i < 4; ++i) c |= uint32_t(uint8_t(letters[i])) << (8 * i);
    return c;
  };
  // For "GBRG" stored row 0 is G R and row 1 is B G. With height 480 the top row is 479, an odd
  // one, so the cell reads B G and then G R: "BGGR". With 481 the top row is even and the two
  // pairs swap.
  const struct {
    const char* code;
    int64_t height;
    const char* top;  // null: refused
  } cases[] = {
      {"GBRG", 480, "BGGR"}, {"GBRG", 481, "GRBG"}, {"GRBG", 1080, "RGGB"}, {"GRBG", 1, "GBRG"},
      {"RGGB", 4, "GBRG"},   {"RGGB", 5, "RGGB"},   {"BGGR", 2, "GRBG"},   {"BGGR", 3, "BGGR"},
      {"YYYY", 4, nullptr},  {"RGGR", 4, nullptr},  {"GBRG", 0, nullptr},
  };
  for (const auto& c : cases) {
    char cell[4] = {};
    const bool ok = BayerCellFromTop(code(c.code), c.height, cell);
    ASSERT_EQ(ok, c.top != nullptr) << c.code << " " << c.height;
    if (ok) {
      // cell has no terminating zero, so the length is passed explicitly.
      EXPECT_EQ(std::string(cell, 4), c.top) << c.code << " " << c.height;
    }
  }
}

}  // namespace
