#pragma once
// Inside the image-file library: one reader and one encoder per family of
// formats, all working on memory so every save can go through one atomic
// file write.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/pixstore/pixstore.h"

namespace pixstore {

// Every reader builds pictures of at most kMaxDibPixels, the program's
// maximum, and checks before allocating that its input can hold the picture
// its header announces: uncompressed data must all be there; compressed data
// may describe no more than its format's best compression allows.

// Compressed pictures whose format sets no tighter bound (WebP, JPEG 2000,
// arithmetic-coded JPEG, compressed TIFF) may describe at most this many
// pixels per input byte: deflate's best ratio (1032:1) over one-bit pixels.
// No picture from a camera, scanner or drawing program comes near it; a few
// bytes claiming a huge picture are refused instead of costing gigabytes.
constexpr uint64_t kMaxPixelsPerCompressedByte = 1032 * 8;

// Checks the picture size announced by the header of a file that the
// generic decoder reads (PNG, JPEG, WebP, JPEG 2000, PNM, run-length BMP)
// before it allocates anything: null when the picture may be decoded, else
// the reason to report.
const char* CheckAnnouncedSize(const uint8_t* data, size_t size, int32_t format);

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
// With `preview`, a JPEG picture may be decoded at 1/2, 1/4 or 1/8 of its
// size (the decoder's own reduced scales): the largest reduction that keeps
// each side at least twice that of the picture fitted into a 96 x 96
// thumbnail box.
void ReadWithOpenCv(const uint8_t* data, size_t size, int32_t format, ReadResult& out, bool preview = false);

// The reduction a preview read of a JPEG picture of w x h uses (1, 2, 4 or 8).
int PreviewReduction(uint64_t w, uint64_t h);
// Width, height and component count of a JPEG file's frame header; false
// when there is none before the image data.
bool JpegFrameHeader(const uint8_t* data, size_t size, uint64_t& w, uint64_t& h, int& components);

// The OpenCV codecs behind ReadWithOpenCv and EncodeWithOpenCv. OpenCV's
// image codecs bring some hundred and forty libraries with them (GDAL and
// its formats among them); BMP and TIFF, the formats most programs of this
// system read and write, need none of them. In the shared library they are
// therefore a module of their own, libpixstore_cv.so beside
// libpixstore.so, loaded the first time another format is read or written;
// a static build links them directly (cv_linked.cpp).
struct OpenCvCodecs {
  void (*read)(const uint8_t* data, size_t size, int32_t format, ReadResult& out, bool preview);
  bool (*encode)(const PackedDib* dib, int32_t format, const std::string& ext, const SaveParams& p,
                 std::vector<uint8_t>& out, std::string& error);
};
// The codecs, or null with `error` when the module cannot be loaded.
const OpenCvCodecs* LoadOpenCvCodecs(std::string& error);
// The codecs' own entry points (cv_codec.cpp).
void ReadWithOpenCvCodecs(const uint8_t* data, size_t size, int32_t format, ReadResult& out, bool preview);
bool EncodeWithOpenCvCodecs(const PackedDib* dib, int32_t format, const std::string& ext, const SaveParams& p,
                            std::vector<uint8_t>& out, std::string& error);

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
