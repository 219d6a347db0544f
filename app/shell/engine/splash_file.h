#pragma once
// The splash file (".dis", named after the executable): a 28-byte key
// header followed by a scrambled Windows bitmap file. The reader accepts only
// an uncompressed bitmap of 16 bits per pixel or more whose header, sizes and
// rows all lie inside the file. No wx here.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

inline constexpr size_t kSplashKeyHeaderSize = 28;
// Larger pictures are no splash screen; refusing them keeps a damaged file
// from asking for a huge window or buffer.
inline constexpr int32_t kSplashMaxDimension = 8192;
inline constexpr uint64_t kSplashMaxFileSize = 64u << 20;

// out[i] = in[i] ^ ((header[i % 28] + table[i % 64] + (i >> 8) + i) mod 256)
// over `length` bytes. The transform is its own inverse.
void UnscrambleSplashData(uint8_t* out, const uint8_t* in, int32_t length,
                          const uint8_t header[kSplashKeyHeaderSize]);

// The splash image: a 40-byte BITMAPINFOHEADER followed by the pixel rows
// (the bitmap file without its 14-byte file header).
using SplashImage = std::vector<uint8_t>;

// Reads a splash file from its bytes; nullopt when it is not a valid one.
std::optional<SplashImage> ParseSplashFile(const uint8_t* data, size_t size);
std::optional<SplashImage> LoadSplashImage(const std::filesystem::path& file);

// Makes a splash file of a bitmap file's bytes (the tool side of the format).
std::vector<uint8_t> MakeSplashFile(const std::vector<uint8_t>& bitmapFile,
                                    const uint8_t header[kSplashKeyHeaderSize]);

// Width and height of a splash image (height positive).
int32_t SplashWidth(const SplashImage& image);
int32_t SplashHeight(const SplashImage& image);
