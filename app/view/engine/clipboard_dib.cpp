#include "app/view/engine/clipboard_dib.h"

#include <cstdlib>
#include <cstring>

#include "app/view/engine/dib_utils.h"

PackedDib* PrepareClipboardDib(const void* data, size_t size) {
  if (!data || size < sizeof(uint32_t)) return nullptr;
  uint32_t headerSize = 0;
  std::memcpy(&headerSize, data, sizeof headerSize);
  if (headerSize < sizeof(BITMAPINFOHEADER) || size < sizeof(BITMAPINFOHEADER))
    // Only the old 12-byte header is left; it carries no compression.
    return headerSize == 12 ? NormaliseDib(data, size) : nullptr;
  // Clipboard bytes start at any address: the header is copied out.
  const BITMAPINFOHEADER h = ReadDibHeader(data, size);
  if (h.biWidth <= 0 || h.biHeight == 0) return nullptr;
  // 48-bit pictures come out as 24 bits too (the high byte of each
  // sample): a new window takes 1, 4, 8 or 24 bits.
  if (h.biCompression != BI_RGB || h.biBitCount == 48) return ConvertDibTo24Bit(data, size);
  // NormaliseDib checks the block against its header and turns top-down
  // rows bottom-up.
  PackedDib* dib = NormaliseDib(data, size);
  if (!dib || dib->biBitCount != 32) return dib;
  PackedDib* out = Dib32To24(dib);
  std::free(dib);
  return out;
}

const void* ClipboardDibBlock(const void* data, size_t* size) {
  if (!data || !size) return nullptr;
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (*size >= 2 && bytes[0] == 'B' && bytes[1] == 'M') {
    constexpr size_t kFileHeader = 14;
    if (*size <= kFileHeader) return nullptr;
    *size -= kFileHeader;
    return bytes + kFileHeader;
  }
  return *size ? data : nullptr;
}

std::vector<uint8_t> DibBlockFromRgb(const uint8_t* rgb, int32_t width, int32_t height) {
  if (!rgb || width <= 0 || height <= 0 || uint64_t(width) * uint64_t(height) > kMaxDibPixels) return {};
  const uint64_t stride = DibStride(width, 24);
  std::vector<uint8_t> block(sizeof(BITMAPINFOHEADER) + stride * uint64_t(height));
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = width;
  header.biHeight = height;
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biCompression = BI_RGB;
  header.biSizeImage = static_cast<DWORD>(stride * uint64_t(height));
  std::memcpy(block.data(), &header, sizeof header);
  for (int64_t y = 0; y < height; ++y) {
    // Bottom row first.
    uint8_t* row = block.data() + sizeof header + stride * uint64_t(height - 1 - y);
    const uint8_t* src = rgb + uint64_t(y) * uint64_t(width) * 3;
    for (int64_t x = 0; x < width; ++x) {
      row[x * 3 + 0] = src[x * 3 + 2];
      row[x * 3 + 1] = src[x * 3 + 1];
      row[x * 3 + 2] = src[x * 3 + 0];
    }
  }
  return block;
}

PackedDib* DibFromDroppedBmp(const void* data, size_t size) {
  if (!data || size == 0) return nullptr;
  const auto* bytes = static_cast<const uint8_t*>(data);
  // A BMP file starts with its 14-byte file header; a bare packed DIB does not.
  if (size > sizeof(BITMAPFILEHEADER) && bytes[0] == 'B' && bytes[1] == 'M') {
    bytes += sizeof(BITMAPFILEHEADER);
    size -= sizeof(BITMAPFILEHEADER);
  }
  return NormaliseDib(bytes, size);
}
