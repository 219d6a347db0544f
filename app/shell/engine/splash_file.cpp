/*
 * Reads, checks and makes scrambled splash bitmaps. LoadSplashImage reads the file's bytes and
 * passes them to ParseSplashFile, which unscrambles a copy, checks its headers and row sizes and
 * returns the bitmap without its file header. MakeSplashFile goes the other way with the same
 * transform. SplashWidth and SplashHeight expect an image that ParseSplashFile has accepted.
 */
#include "app/shell/engine/splash_file.h"

#include <cstring>
#include <fstream>

#include "platform/win/dib.h"
#include "platform/win/win_types.h"

namespace {

const uint8_t kScrambleTable[64] = {
    0x5a, 0x13, 0xc7, 0x8e, 0x21, 0xf4, 0x6b, 0x09, 0x97, 0x3d, 0xe2, 0x70, 0x1f, 0xa8, 0x44, 0xbb,
    0x02, 0x8d, 0x59, 0xe6, 0x33, 0x7c, 0xc1, 0x18, 0xaf, 0x65, 0xd0, 0x2e, 0x93, 0x4a, 0xf9, 0x06,
    0x71, 0xbc, 0x28, 0xd5, 0x8a, 0x17, 0x6e, 0xe3, 0x3b, 0x90, 0x0c, 0xc8, 0x55, 0xa1, 0x7f, 0x24,
    0xde, 0x49, 0x86, 0x1a, 0xf2, 0x63, 0xb7, 0x0e, 0x98, 0x35, 0xca, 0x5f, 0x12, 0xed, 0x81, 0x3e};

// The splash picture stays well inside the program's maximum picture size;
// its rows must all be in the file besides.
static_assert(uint64_t(kSplashMaxDimension) * kSplashMaxDimension <= kMaxDibPixels);

}  // namespace

void UnscrambleSplashData(uint8_t* out, const uint8_t* in, int32_t length,
                          const uint8_t header[kSplashKeyHeaderSize]) {
  for (int32_t i = 0; i < length; ++i) {
    // The key byte depends on the position i alone. At i = 300 it adds header[20], table[44], 1
    // and 300, and the low 8 bits are used. Changing the table or this sum makes existing splash
    // files unreadable.
    const uint32_t k = uint32_t(header[i % 28]) + kScrambleTable[i % 64] + uint32_t(i >> 8) + uint32_t(i);
    out[i] = static_cast<uint8_t>(in[i] ^ (k & 0xFF));
  }
}

std::optional<SplashImage> ParseSplashFile(const uint8_t* data, size_t size) {
  // The lower bound keeps the subtraction below from wrapping, and the upper bound keeps n within
  // int32_t for the unscrambling.
  if (!data || size < kSplashKeyHeaderSize || size > kSplashMaxFileSize) return std::nullopt;
  const size_t n = size - kSplashKeyHeaderSize;
  std::vector<uint8_t> bmp(n);
  UnscrambleSplashData(bmp.data(), data + kSplashKeyHeaderSize, static_cast<int32_t>(n), data);

  if (n < sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER)) return std::nullopt;
  BITMAPFILEHEADER fh;
  std::memcpy(&fh, bmp.data(), sizeof fh);
  const BITMAPINFOHEADER ih = ReadDibHeader(bmp.data() + sizeof fh, n - sizeof fh);
  // 0x4D42 is "BM" read as a little-endian number. bfSize must equal the unscrambled length
  // exactly, so a truncated or extended file is refused.
  if (fh.bfType != 0x4D42 || fh.bfReserved1 != 0 || fh.bfReserved2 != 0 || fh.bfSize != n) return std::nullopt;
  if (ih.biSize != 40 || ih.biBitCount < 16 || ih.biCompression != BI_RGB) return std::nullopt;
  if (ih.biBitCount != 16 && ih.biBitCount != 24 && ih.biBitCount != 32) return std::nullopt;

  // The painter takes the rows right after the 40-byte header, so the rows
  // of the stated size must all lie in what the file holds.
  const int64_t width = ih.biWidth;
  // A negative height marks a top-down bitmap. Widening before negating matters because INT32_MIN
  // cannot be negated in 32 bits.
  const int64_t height = ih.biHeight < 0 ? -int64_t(ih.biHeight) : int64_t(ih.biHeight);
  // Both sides are limited before the row size is multiplied out, so the product stays small.
  if (width <= 0 || height <= 0 || width > kSplashMaxDimension || height > kSplashMaxDimension) return std::nullopt;
  const uint64_t rows = DibStride(width, ih.biBitCount) * uint64_t(height);
  const uint64_t available = n - sizeof(BITMAPFILEHEADER) - sizeof(BITMAPINFOHEADER);
  if (rows > available) return std::nullopt;

  return SplashImage(bmp.begin() + sizeof(BITMAPFILEHEADER), bmp.end());
}

std::optional<SplashImage> LoadSplashImage(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  in.seekg(0, std::ios::end);
  const std::streamoff len = in.tellg();
  // A failed tellg returns -1 and is caught by the lower bound. The size is checked before the
  // buffer is allocated.
  if (len < static_cast<std::streamoff>(kSplashKeyHeaderSize) || static_cast<uint64_t>(len) > kSplashMaxFileSize)
    return std::nullopt;
  in.seekg(0);
  std::vector<uint8_t> bytes(static_cast<size_t>(len));
  if (!in.read(reinterpret_cast<char*>(bytes.data()), len)) return std::nullopt;
  return ParseSplashFile(bytes.data(), bytes.size());
}

std::vector<uint8_t> MakeSplashFile(const std::vector<uint8_t>& bitmapFile,
                                    const uint8_t header[kSplashKeyHeaderSize]) {
  std::vector<uint8_t> out(kSplashKeyHeaderSize + bitmapFile.size());
  std::memcpy(out.data(), header, kSplashKeyHeaderSize);
  UnscrambleSplashData(out.data() + kSplashKeyHeaderSize, bitmapFile.data(),
                       static_cast<int32_t>(bitmapFile.size()), header);
  return out;
}

int32_t SplashWidth(const SplashImage& image) { return ReadDibHeader(image.data(), image.size()).biWidth; }

int32_t SplashHeight(const SplashImage& image) {
  const BITMAPINFOHEADER ih = ReadDibHeader(image.data(), image.size());
  // The negation cannot overflow for a parsed image, whose height is at most 8192 either way.
  return ih.biHeight < 0 ? -ih.biHeight : ih.biHeight;
}
