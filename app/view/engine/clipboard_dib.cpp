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
  if (h.biCompression != BI_RGB) return ConvertDibTo24Bit(data, size);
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
