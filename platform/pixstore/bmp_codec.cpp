// BMP files: read and written here rather than through OpenCV so that 1, 4
// and 8-bit palettes survive a round trip. Run-length encoded files, which
// the block rules do not cover, are decoded by OpenCV instead.
#include <cstdlib>
#include <cstring>

#include "platform/pixstore/codecs.h"

namespace pixstore {

namespace {

uint32_t U32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Bytes of header, masks and colour table as the header describes them;
// 0 when the header cannot be read.
uint64_t PrefixSize(const uint8_t* dib, size_t avail) {
  if (avail < 4) return 0;
  const uint32_t hsize = U32(dib);
  if (hsize == 12) {
    if (avail < 12) return 0;
    BITMAPCOREHEADER c;
    std::memcpy(&c, dib, sizeof c);
    return 12 + (c.bcBitCount <= 8 ? uint64_t(3) << c.bcBitCount : 0);
  }
  if (hsize < 40 || avail < 40) return 0;
  BITMAPINFOHEADER h;
  std::memcpy(&h, dib, sizeof h);
  uint64_t entries = h.biClrUsed;
  if (entries == 0 && h.biBitCount <= 8) entries = uint64_t(1) << h.biBitCount;
  uint64_t masks = (hsize == 40 && h.biCompression == BI_BITFIELDS) ? 12 : 0;
  return uint64_t(hsize) + masks + entries * 4;
}

}  // namespace

void ReadBmp(const uint8_t* data, size_t size, ReadResult& out) {
  if (size < 14 + 4 || data[0] != 'B' || data[1] != 'M') {
    out.error = "not a BMP file";
    return;
  }
  const uint8_t* dib = data + 14;
  const size_t avail = size - 14;
  if (avail >= 20) {
    const uint32_t comp = U32(dib + 16);
    if (U32(dib) >= 40 && (comp == BI_RLE8 || comp == BI_RLE4)) {
      ReadWithOpenCv(data, size, kPixstoreBmp, out);
      return;
    }
  }
  const uint32_t offBits = U32(data + 10);
  const uint64_t prefix = PrefixSize(dib, avail);
  std::string error;
  if (prefix != 0 && prefix <= avail && offBits >= 14 + prefix && offBits <= size) {
    // Rows start where the file header says; a gap after the table is allowed.
    std::vector<uint8_t> block(dib, dib + prefix);
    block.insert(block.end(), data + offBits, data + size);
    out.image = NormaliseDib(block.data(), block.size(), &error);
  } else {
    out.image = NormaliseDib(dib, avail, &error);
  }
  if (!out.image) out.error = "damaged BMP file: " + error;
}

bool EncodeBmp(const PackedDib* dib, std::vector<uint8_t>& out, std::string& error) {
  const int bits = dib->biBitCount;
  if (bits == 48) {
    error = "internal: 48-bit image reached the BMP writer";
    return false;
  }
  const uint64_t table = bits <= 8 ? (uint64_t(4) << bits) : 0;
  const uint64_t rows = DibStride(dib->biWidth, bits) * uint64_t(dib->biHeight);
  const uint64_t total = 14 + 40 + table + rows;
  if (total > 0xFFFFFFFFu) {
    error = "image too large for a BMP file";
    return false;
  }
  out.resize(static_cast<size_t>(total));
  BITMAPFILEHEADER fh{};
  fh.bfType = 0x4D42;
  fh.bfSize = static_cast<DWORD>(total);
  fh.bfOffBits = static_cast<DWORD>(14 + 40 + table);
  std::memcpy(out.data(), &fh, 14);
  BITMAPINFOHEADER h = *dib;
  h.biSize = 40;
  h.biCompression = BI_RGB;
  h.biSizeImage = static_cast<DWORD>(rows);
  h.biClrUsed = bits <= 8 ? (1u << bits) : 0;
  if (h.biClrImportant > h.biClrUsed) h.biClrImportant = 0;
  std::memcpy(out.data() + 14, &h, 40);
  std::memcpy(out.data() + 54, reinterpret_cast<const uint8_t*>(dib) + 40, static_cast<size_t>(table + rows));
  return true;
}

}  // namespace pixstore
