// What arrives by drag and drop or from the clipboard as bytes: a dropped
// "image/bmp" (a BMP file or a bare DIB), the live window's drag data with
// its token, and a toolkit bitmap's pixels turned into the DIB block of
// Paste as New File. The first byte picks which; the rest is the data.
//   - a dropped bitmap opens only as a sound picture;
//   - a token opens only the window it was issued for, once, and bytes
//     that are not one of the issued tokens open nothing;
//   - a bitmap's block is a 24-bit picture of its size whose pixels are
//     the bitmap's, and it is taken by the clipboard preparation as is.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/view/engine/clipboard_dib.h"
#include "app/controls/drag_token.h"

// The windows the tokens below stand for are all alive.
bool IsWindowHandleAlive(WindowHandle handle) { return handle != 0; }

namespace {

void Bmp(const uint8_t* data, size_t size) {
  std::vector<uint8_t> copy(data, data + size);
  if (PackedDib* dib = DibFromDroppedBmp(copy.data(), copy.size())) {
    if (!ValidateDib(dib, size_t(DibBlockSize(dib)))) std::abort();
    std::free(dib);
  }
}

void Token(const uint8_t* data, size_t size) {
  const WindowHandle window = WindowHandle(0x5000 + (size ? data[0] : 0));
  std::vector<uint8_t> issued = LiveWindowDragData(window, 1);
  if (DragTokenOf(issued.data(), issued.size()) == 0) std::abort();
  // Bytes from outside: only the issued token's bytes redeem, once.
  std::vector<uint8_t> arriving(data, data + size);
  const uint64_t token = DragTokenOf(arriving.data(), arriving.size());
  const bool same = token != 0 && token == DragTokenOf(issued.data(), issued.size());
  const WindowHandle got = RedeemDragToken(token);
  if (same ? got != window : got != 0) std::abort();
  if (RedeemDragToken(token) != 0) std::abort();
  RedeemDragToken(DragTokenOf(issued.data(), issued.size()));  // the table stays small
}

void Bitmap(const uint8_t* data, size_t size) {
  if (size < 2) return;
  const int32_t w = 1 + data[0] % 64, h = 1 + data[1] % 64;
  std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = size > 2 ? data[2 + i % (size - 2)] : 0;
  const std::vector<uint8_t> block = DibBlockFromRgb(rgb.data(), w, h);
  if (block.empty() || !ValidateDib(block.data(), block.size())) std::abort();
  BITMAPINFOHEADER header;
  std::memcpy(&header, block.data(), sizeof header);
  if (header.biWidth != w || header.biHeight != h || header.biBitCount != 24) std::abort();
  const uint64_t stride = DibStride(w, 24);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c)
        if (block[sizeof header + stride * uint64_t(h - 1 - y) + uint64_t(x) * 3 + uint64_t(c)] !=
            rgb[(size_t(y) * size_t(w) + size_t(x)) * 3 + size_t(2 - c)])
          std::abort();
  PackedDib* prepared = PrepareClipboardDib(block.data(), block.size());
  if (!prepared || std::memcmp(prepared, block.data(), block.size()) != 0) std::abort();
  std::free(prepared);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  switch (data[0] % 3) {
    case 0: Bmp(data + 1, size - 1); break;
    case 1: Token(data + 1, size - 1); break;
    default: Bitmap(data + 1, size - 1); break;
  }
  if (DibBlockFromRgb(data, 0, 5).size() || DibBlockFromRgb(data, 70000, 70000).size()) std::abort();
  return 0;
}
