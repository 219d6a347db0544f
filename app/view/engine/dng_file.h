#pragma once
// Raw captured frames as DNG files: one uncompressed TIFF/EP-style image
// (little-endian), a colour filter array image for Bayer frames, a linear
// image for grey frames and for 24-bit pictures, with the capture data as
// tags. Rows are written top row first, so the pattern stored in the file
// names the top-left 2x2 block of the picture. The file is written beside
// the target and renamed over it: a failed save leaves the old file as it
// was. No wx here.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/win/dib.h"
#include "platform/win/hresult.h"

// The capture data written with a frame; empty texts and a non-positive
// exposure write no tag.
struct DngCaptureData {
  std::string cameraModel;   // Model and UniqueCameraModel
  std::string captureTime;   // "%Y:%m:%d %H:%M:%S": DateTime and DateTimeOriginal
  int32_t exposureNumerator = 0;  // ExposureTime = numerator / denominator seconds
  int32_t exposureDenominator = 0;
};

// The Bayer pattern codes of raw frames (first letter in the lowest byte)
// and the grey code.
inline constexpr uint32_t FourCc(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}
inline constexpr uint32_t kRawRggb = FourCc('R', 'G', 'G', 'B');
inline constexpr uint32_t kRawGrbg = FourCc('G', 'R', 'B', 'G');
inline constexpr uint32_t kRawGbrg = FourCc('G', 'B', 'R', 'G');
inline constexpr uint32_t kRawBggr = FourCc('B', 'G', 'G', 'R');
inline constexpr uint32_t kRawGrey = FourCc('Y', 'Y', 'Y', 'Y');

// True for a raw frame as the capture engine grabs it: a 40-byte header
// followed by width x height packed samples (one byte for 8 bits, two
// little-endian bytes for 9 to 16 bits), bottom row first, with one of the
// codes above in biCompression.
bool IsRawFrame(const BITMAPINFOHEADER* frame);
// The byte count of a raw frame's samples (0 when it is not one).
uint64_t RawFrameSampleBytes(const BITMAPINFOHEADER* frame);

// The DNG file's bytes for a raw frame or a 24-bit picture (any other
// image: empty, with the reason in `error`).
std::vector<uint8_t> EncodeDng(const PackedDib* image, const DngCaptureData& data, std::string* error = nullptr);

// Encodes and writes atomically. S_OK, E_NOTIMPL for an image the format
// cannot hold, E_FAIL when the file cannot be written (reason in `error`).
HRESULT WriteDngFile(const std::filesystem::path& path, const PackedDib* image, const DngCaptureData& data,
                     std::string* error = nullptr);
