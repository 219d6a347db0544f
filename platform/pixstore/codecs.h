#pragma once
// Inside the image-file library: one reader and one encoder per family of
// formats, all working on memory so every save can go through one atomic
// file write.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/pixstore/pixstore.h"

namespace pixstore {

// Largest image a reader builds (pixels). The public limit is kMaxDibPixels;
// the fuzz target lowers it so that tiny inputs cannot ask for gigabytes.
uint64_t ReadPixelLimit();
void SetReadPixelLimit(uint64_t pixels);

// OpenCV's JPEG 2000 writer uses six resolution levels, which need 2^5
// pixels on each side.
constexpr int32_t kJp2MinSide = 32;

// Detects the format of a file from its first bytes; 0 when unknown.
int32_t DetectFormat(const uint8_t* data, size_t size);

struct ReadResult {
  PackedDib* image = nullptr;  // malloc'd, normalised
  std::string error;
  // Capture data found in the file.
  bool capturePresent = false;
  int32_t exposureNum = 0, exposureDen = 0;
  std::string captureTime, cameraModel;
};

struct SaveParams {
  ImageOptionSet set{};
  bool capturePresent = false;
  int32_t exposureNum = 0, exposureDen = 0;
  std::string captureTime, cameraModel;
};

// Readers: fill `out.image` or `out.error`.
void ReadBmp(const uint8_t* data, size_t size, ReadResult& out);
void ReadTiff(const uint8_t* data, size_t size, ReadResult& out);
void ReadWithOpenCv(const uint8_t* data, size_t size, int32_t format, ReadResult& out);

// Encoders of a normalised image; false with `error` on failure.
bool EncodeBmp(const PackedDib* dib, std::vector<uint8_t>& out, std::string& error);
bool EncodeTiff(const PackedDib* dib, const SaveParams& p, std::vector<uint8_t>& out, std::string& error);
bool EncodeWithOpenCv(const PackedDib* dib, int32_t format, const std::string& ext, const SaveParams& p,
                      std::vector<uint8_t>& out, std::string& error);

// Helpers shared by the codecs.
// True when an indexed image's table is the identity grey ramp.
bool HasGreyRamp(const PackedDib* dib);
const RGBQUAD* DibTable(const PackedDib* dib);
// Whole size of a normalised block.
uint64_t NormalisedSize(const PackedDib* dib);

}  // namespace pixstore
