// A clipboard picture made ready for a new image window.
#include "app/shell/engine/clipboard_dib.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

struct FreeDib {
  void operator()(PackedDib* p) const { std::free(p); }
};
using DibPtr = std::unique_ptr<PackedDib, FreeDib>;

// A 2 x 2 block of the given depth with a per-pixel pattern; `rows` as
// stored, each padded to 4 bytes.
std::vector<uint8_t> Block(int bits, int height, DWORD compression, const std::vector<uint8_t>& extra,
                           const std::vector<uint8_t>& rows) {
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

std::vector<uint8_t> Pixels(const PackedDib* dib) {
  const uint8_t* bits = DibBits(dib);
  return std::vector<uint8_t>(bits, bits + DibStride(dib->biWidth, dib->biBitCount) * dib->biHeight);
}

// Bottom row blue, white; top row red, green (24-bit BGR, rows of 8 bytes).
const std::vector<uint8_t> kUpright = {255, 0, 0, 255, 255, 255, 0, 0, 0, 0, 255, 0, 255, 0, 0, 0};

TEST(ClipboardDib, PicturesComeOutUprightIn24Bits) {
  // 16-bit 5-6-5 colour masks.
  const std::vector<uint8_t> masks565 = {0x00, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0};
  struct Case {
    const char* what;
    std::vector<uint8_t> block;
  };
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DibPtr dib(PrepareClipboardDib(c.block.data(), c.block.size()));
    ASSERT_NE(dib, nullptr);
    EXPECT_EQ(dib->biBitCount, 24);
    EXPECT_EQ(dib->biHeight, 2);
    EXPECT_EQ(dib->biCompression, BI_RGB);
    EXPECT_EQ(Pixels(dib.get()), kUpright);
  }
}

TEST(ClipboardDib, IndexedPicturesKeepTheirColours) {
  // 8-bit with a two-entry table (colour count 2): black and orange.
  std::vector<uint8_t> block = Block(8, 2, BI_RGB, {0, 0, 0, 0, 0, 128, 255, 0}, {1, 0, 0, 0, 0, 1, 0, 0});
  reinterpret_cast<BITMAPINFOHEADER*>(block.data())->biClrUsed = 2;
  DibPtr dib(PrepareClipboardDib(block.data(), block.size()));
  ASSERT_NE(dib, nullptr);
  EXPECT_EQ(dib->biBitCount, 8);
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
  std::vector<Case> cases = {
      {"empty", {}},
      {"shorter than a header", std::vector<uint8_t>(good.begin(), good.begin() + 30)},
      {"rows cut short", std::vector<uint8_t>(good.begin(), good.end() - 1)},
      {"width 0", good},
      {"negative width", good},
      {"height 0", good},
      {"unknown header size", good},
  };
  reinterpret_cast<BITMAPINFOHEADER*>(cases[3].block.data())->biWidth = 0;
  reinterpret_cast<BITMAPINFOHEADER*>(cases[4].block.data())->biWidth = -2;
  reinterpret_cast<BITMAPINFOHEADER*>(cases[5].block.data())->biHeight = 0;
  reinterpret_cast<BITMAPINFOHEADER*>(cases[6].block.data())->biSize = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DibPtr dib(PrepareClipboardDib(c.block.data(), c.block.size()));
    EXPECT_EQ(dib, nullptr);
  }
}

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
    const void* block = ClipboardDibBlock(c.bytes.data(), &size);
    EXPECT_EQ(block != nullptr, c.found);
    if (!block) continue;
    EXPECT_EQ(static_cast<const uint8_t*>(block) - c.bytes.data(), static_cast<ptrdiff_t>(c.offset));
    EXPECT_EQ(size, c.size);
  }
}

}  // namespace
