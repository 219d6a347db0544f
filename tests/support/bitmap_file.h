#pragma once
// The bytes of a small uncompressed-layout bitmap file for tests: both
// headers, then zeroed pixel rows padded to four bytes each.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/win/win_types.h"
#include "support/test_env.h"

namespace cxtest {

inline uint32_t BitmapStride(int32_t w, uint16_t bits) { return ((uint32_t(w) * bits + 31) / 32) * 4; }

inline std::vector<uint8_t> BitmapFileBytes(int32_t w, int32_t h, uint16_t bits, uint32_t compression = BI_RGB) {
  const uint32_t pixels = BitmapStride(w, bits) * uint32_t(h < 0 ? -h : h);
  std::vector<uint8_t> f(14 + 40 + pixels);
  BITMAPFILEHEADER fh{0x4D42, uint32_t(f.size()), 0, 0, 54};
  BITMAPINFOHEADER ih{};
  ih.biSize = 40;
  ih.biWidth = w;
  ih.biHeight = h;
  ih.biPlanes = 1;
  ih.biBitCount = bits;
  ih.biCompression = compression;
  std::memcpy(f.data(), &fh, 14);
  std::memcpy(f.data() + 14, &ih, 40);
  return f;
}

// A small 24-bit picture file of one shade.
inline void WriteBmp(const std::filesystem::path& path, uint8_t shade) {
  std::vector<uint8_t> bmp = BitmapFileBytes(16, 12, 24);
  std::memset(bmp.data() + 54, shade, bmp.size() - 54);
  WriteFile(path, std::string(bmp.begin(), bmp.end()));
}

}  // namespace cxtest
