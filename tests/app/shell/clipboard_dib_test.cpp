// A clipboard picture made ready for a new image window.
#include "app/view/engine/clipboard_dib.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The prepared block is released with free, so a plain unique_ptr, which uses delete, would not
// do.
struct FreeDib {
  void operator()(PackedDib* p) const { std::free(p); }
};
using DibPtr = std::unique_ptr<PackedDib, FreeDib>;

// A 2 x 2 block of the given depth with a per-pixel pattern; `rows` as
// stored, each padded to 4 bytes.
std::vector<uint8_t> Block(int bits, int height, DWORD compression, const std::vector<uint8_t>& extra,
                           const std::vector<uint8_t>& rows) {
  // The result is the 40-byte header, then `extra` (colour masks or a colour table), then the
  // rows. A negative height marks rows stored top first. At 24 bits a row is 2 x 3 = 6 bytes,
  // padded to 8.
  BITMAPINFOHEADER h{};
  h.biSize = 40;
  h.biWidth = 2;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = static_cast<WORD>(bits);
  h.biCompression = compression;
  std::vector<uint8_t> out(40);
  std::memcpy(out.data(), &h, 40);
  out.insert(out.end(), extra.begin(), extra.end());
  out.insert(out.end(), rows.begin(), rows.end());
  return out;
}

// Changes header fields of a block held as bytes: copied out and back.
template <typename Edit>
std::vector<uint8_t> WithHeader(std::vector<uint8_t> block, Edit edit) {
  BITMAPINFOHEADER h = ReadDibHeader(block.data(), block.size());
  edit(h);
  // The smaller of the two sizes keeps the copy inside a block shorter than a header.
  std::memcpy(block.data(), &h, std::min(block.size(), sizeof h));
  return block;
}

// Takes the stored rows with their padding, 8 x 2 = 16 bytes for a 24-bit result. The height must
// be positive, so this suits prepared blocks and not top-down input.
std::vector<uint8_t> Pixels(const PackedDib* dib) {
  const uint8_t* bits = DibBits(dib);
  return std::vector<uint8_t>(bits, bits + DibStride(dib->biWidth, dib->biBitCount) * dib->biHeight);
}

// Bottom row blue, white; top row red, green (24-bit BGR, rows of 8 bytes).
const std::vector<uint8_t> kUpright = {255, 0, 0, 255, 255, 255, 0, 0, 0, 0, 255, 0, 255, 0, 0, 0};

// Every block holds the same four pixels at another depth or row order, so each must give exactly
// kUpright, zero padding included.
TEST(ClipboardDib, PicturesComeOutUprightIn24Bits) {
  // 16-bit 5-6-5 colour masks.
  const std::vector<uint8_t> masks565 = {0x00, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0};
  struct Case {
    const char* what;
    std::vector<uint8_t> block;
  };
  // In the 5-6-5 rows, 0x001F is blue, 0xFFFF white, 0xF800 red and 0x07E0 green, each stored low
  // byte first. In the 48-bit rows the white pixel has samples 0xFF12, 0xFF34 and 0xFF56, whose
  // differing low bytes must vanish to leave 255 three times. Those rows take 2 x 6 = 12 bytes and
  // need no padding.
  const Case cases[] = {
      {"24-bit bottom-up", Block(24, 2, BI_RGB, {}, kUpright)},
      {"24-bit top-down",
       Block(24, -2, BI_RGB, {}, {0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0})},
      {"32-bit top-down",
       Block(32, -2, BI_RGB, {}, {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0})},
      {"32-bit bottom-up",
       Block(32, 2, BI_RGB, {}, {255, 0, 0, 0, 255, 255, 255, 0, 0, 0, 255, 0, 0, 255, 0, 0})},
      {"16-bit colour masks",
       Block(16, 2, BI_BITFIELDS, masks565, {0x1F, 0x00, 0xFF, 0xFF, 0x00, 0xF8, 0xE0, 0x07})},
      // Little-endian 16-bit samples; the high byte of each is kept.
      {"48-bit top-down", Block(48, -2, BI_RGB, {},
                                {0, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0x12, 0xFF, 0x34, 0xFF,
                                 0x56, 0xFF})},
      {"48-bit bottom-up", Block(48, 2, BI_RGB, {},
                                 {0, 0xFF, 0, 0, 0, 0, 0x12, 0xFF, 0x34, 0xFF, 0x56, 0xFF, 0, 0, 0, 0, 0, 0xFF, 0, 0,
                                  0, 0xFF, 0, 0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DibPtr dib(PrepareClipboardDib(c.block.data(), c.block.size()));
    // Stops the test here, because the checks below read through the pointer.
    ASSERT_NE(dib, nullptr);
    EXPECT_EQ(dib->biBitCount, 24);
    // A positive height means bottom-up rows, also for input that was top-down.
    EXPECT_EQ(dib->biHeight, 2);
    EXPECT_EQ(dib->biCompression, BI_RGB);
    EXPECT_EQ(Pixels(dib.get()), kUpright);
  }
}

// An 8-bit picture stays 8-bit: its indices and table are carried over, not expanded to 24 bits.
// Table entries are blue, green, red and a spare byte, so 0, 128, 255 is orange. The colour count
// must be set, since 0 would stand for a full table of 256 entries, far more than this block
// holds.
TEST(ClipboardDib, IndexedPicturesKeepTheirColours) {
  // 8-bit with a two-entry table (colour count 2): black and orange.
  const std::vector<uint8_t> block = WithHeader(Block(8, 2, BI_RGB, {0, 0, 0, 0, 0, 128, 255, 0}, {1, 0, 0, 0, 0, 1, 0, 0}),
                                                [](BITMAPINFOHEADER& h) { h.biClrUsed = 2; });
  DibPtr dib(PrepareClipboardDib(block.data(), block.size()));
  ASSERT_NE(dib, nullptr);
  EXPECT_EQ(dib->biBitCount, 8);
  // The table follows the 40-byte header directly, and its second entry starts 4 bytes in.
  const auto* table = reinterpret_cast<const uint8_t*>(dib.get()) + 40;
  EXPECT_EQ(std::vector<uint8_t>(table + 4, table + 8), (std::vector<uint8_t>{0, 128, 255, 0}));
  EXPECT_EQ(Pixels(dib.get()), (std::vector<uint8_t>{1, 0, 0, 0, 0, 1, 0, 0}));
}

TEST(ClipboardDib, UnusableBlocksGiveNothing) {
  std::vector<uint8_t> good = Block(24, 2, BI_RGB, {}, kUpright);
  struct Case {
    const char* what;
    std::vector<uint8_t> block;
  };
  // The good block has 40 + 16 = 56 bytes, so dropping one leaves the rows a byte short. A
  // negative width is refused, although a negative height is a valid way to say top-down.
  std::vector<Case> cases = {
      {"empty", {}},
      {"shorter than a header", std::vector<uint8_t>(good.begin(), good.begin() + 30)},
      {"rows cut short", std::vector<uint8_t>(good.begin(), good.end() - 1)},
      {"width 0", WithHeader(good, [](BITMAPINFOHEADER& h) { h.biWidth = 0; })},
      {"negative width", WithHeader(good, [](BITMAPINFOHEADER& h) { h.biWidth = -2; })},
      {"height 0", WithHeader(good, [](BITMAPINFOHEADER& h) { h.biHeight = 0; })},
      {"unknown header size", WithHeader(good, [](BITMAPINFOHEADER& h) { h.biSize = 20; })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DibPtr dib(PrepareClipboardDib(c.block.data(), c.block.size()));
    EXPECT_EQ(dib, nullptr);
  }
}

// With the "BM" mark, the block starts after the 14-byte file header: 16 bytes in give offset 14
// and 2 bytes left. Five bytes with the mark are too few for that header and give null. Bytes
// without the mark come back unchanged, at offset 0 and with their full size.
TEST(ClipboardDib, BmpFileHeaderIsSkipped) {
  struct Case {
    std::vector<uint8_t> bytes;
    size_t offset, size;
    bool found;
  };
  const Case cases[] = {
      {{'B', 'M', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 40, 0}, 14, 2, true},
      {{'B', 'M', 1, 2, 3}, 0, 0, false},
      {{40, 0, 0, 0}, 0, 4, true},
      {{}, 0, 0, false},
  };
  for (const Case& c : cases) {
    size_t size = c.bytes.size();
    // The size goes in as the length of all the bytes and comes out as the length of the block.
    const void* block = ClipboardDibBlock(c.bytes.data(), &size);
    EXPECT_EQ(block != nullptr, c.found);
    if (!block) continue;
    EXPECT_EQ(static_cast<const uint8_t*>(block) - c.bytes.data(), static_cast<ptrdiff_t>(c.offset));
    EXPECT_EQ(size, c.size);
  }
}

// Clipboard bytes start at any address, and a BMP file's block 14 bytes into
// them: every kind of picture is read the same at odd and unaligned offsets.
TEST(ClipboardDib, PicturesAtAnyAddressReadTheSame) {
  const std::vector<uint8_t> masks565 = {0x00, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0};
  // In the run-length block, 2, 0 is two pixels of index 0 and 0, 0 ends the row. Then 1, 1 and 1,
  // 0 are one pixel each of index 1 and index 0, and 0, 1 ends the picture.
  const std::vector<std::vector<uint8_t>> blocks = {
      Block(24, 2, BI_RGB, {}, kUpright),
      Block(32, -2, BI_RGB, {}, {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0}),
      Block(16, 2, BI_BITFIELDS, masks565, {0x1F, 0x00, 0xFF, 0xFF, 0x00, 0xF8, 0xE0, 0x07}),
      WithHeader(Block(8, 2, BI_RLE8, {255, 0, 0, 0, 0, 0, 255, 0}, {2, 0, 0, 0, 1, 1, 1, 0, 0, 1}),
                 [](BITMAPINFOHEADER& h) { h.biBitCount = 8; h.biClrUsed = 2; }),
  };
  for (size_t i = 0; i < blocks.size(); ++i) {
    const std::vector<uint8_t>& b = blocks[i];
    DibPtr aligned(PrepareClipboardDib(b.data(), b.size()));
    ASSERT_NE(aligned, nullptr) << i;
    const uint64_t size = DibBlockSize(aligned.get());
    // Two odd offsets, and 14, where the block of a BMP file lies.
    for (size_t shift : {1, 3, 14}) {
      SCOPED_TRACE(testing::Message() << "block " << i << " at offset " << shift);
      // The storage ends exactly where the block does, with no spare bytes after it.
      std::vector<uint8_t> storage(shift + b.size());
      std::memcpy(storage.data() + shift, b.data(), b.size());
      DibPtr dib(PrepareClipboardDib(storage.data() + shift, b.size()));
      ASSERT_NE(dib, nullptr);
      ASSERT_EQ(DibBlockSize(dib.get()), size);
      // Compares the whole result, header and any table included, not just the pixels.
      EXPECT_EQ(std::memcmp(dib.get(), aligned.get(), size_t(size)), 0);
    }
  }
}

// A 66-byte BMP file of a run-length picture whose header asks for 2.1e9
// pixels (the clipboard fuzz corpus holds it): refused before anything is
// allocated, where it took gigabytes and seconds before.
TEST(ClipboardDib, TinyRunLengthPictureAskingGigabytesIsRefused) {
  // 46000 x 46000 is 2,116,000,000 pixels, while the run data describes only 255 + 4 of them. The
  // body is 40 + 4 + 8 = 52 bytes, and the file header brings it to 66.
  std::vector<uint8_t> body = WithHeader(Block(4, 46000, BI_RLE4, {255, 255, 255, 0}, {255, 0x12, 0, 0, 4, 0x34, 0, 1}),
                                         [](BITMAPINFOHEADER& h) {
                                           h.biWidth = 46000;
                                           // A count of one matches the single 4-byte table entry,
                                           // so the run data starts 44 bytes into the body.
                                           h.biClrUsed = 1;
                                         });
  std::vector<uint8_t> file = {'B', 'M'};
  // The rest of the file header after "BM": the file size, a reserved zero, and the offset of the
  // pixel data, 14 + 44 = 58.
  const uint32_t fields[3] = {uint32_t(14 + body.size()), 0, 14 + 44};
  file.resize(14);
  std::memcpy(file.data() + 2, fields, sizeof fields);
  file.insert(file.end(), body.begin(), body.end());
  ASSERT_EQ(file.size(), 66u);
  size_t size = file.size();
  const void* block = ClipboardDibBlock(file.data(), &size);
  ASSERT_NE(block, nullptr);
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  DibPtr dib(PrepareClipboardDib(block, size));
  getrusage(RUSAGE_SELF, &after);
  EXPECT_EQ(dib, nullptr);
  // ru_maxrss is the highest memory use so far and never falls, so the difference is how far this
  // call raised that peak. The limit is 64 MiB, while even at 4 bits a pixel the full picture
  // would need about 1 GB.
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024);  // KiB
}

}  // namespace
