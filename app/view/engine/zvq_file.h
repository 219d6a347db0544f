#pragma once
// The own image-with-layers format (".zvq"): a bitmap, or a JPEG copy of it,
// followed by the layer block of the view's layer document. Three variants:
//
//   0 plain  "BM" file header, 40-byte BITMAPINFOHEADER, full colour table,
//            rows bottom-up, then the layer block whole.
//   1 bzip2  one bzip2 stream (block size 9, work factor 30) holding the
//            plain file header and bitmap, then u32 length + layer block.
//   2 JPEG   "pjpjpjpjpj", u32 payload length n, n bytes of a JPEG file,
//            then the layer block whole.
//
// Only 40-byte headers with 1, 4, 8 or 24 bits per pixel and uncompressed
// rows are written or read. The layer block travels as an opaque block here:
// it is checked (signature, size, MD5 digest) but interpreted by the layer
// library. All integers are little-endian.
//
// No wx here: the view installs what the readers return and shows their
// English error texts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "platform/win/dib.h"

constexpr int32_t kZvqPlain = 0;
constexpr int32_t kZvqBzip2 = 1;
constexpr int32_t kZvqJpeg = 2;

// The ten signature bytes of the JPEG variant.
inline constexpr char kZvqJpegSignature[10] = {'p', 'j', 'p', 'j', 'p', 'j', 'p', 'j', 'p', 'j'};

// The reader's fixed texts.
inline constexpr const char* kZvqBadSyntax = "Bad syntax";
inline constexpr const char* kZvqBadHeader = "Bad BITMAPINFOHEADER";
inline constexpr const char* kZvqBitCount = "BitCount not supported";
inline constexpr const char* kZvqFileSize = "Invalid file size";
inline constexpr const char* kZvqLowMemory = "Low memory";
inline constexpr const char* kZvqReadFailed = "Failed to read file";

// The part of the save options the own format uses.
struct ZvqSaveOptions {
  int32_t ownFormatVariant = kZvqPlain;  // 1 bzip2, 2 JPEG, anything else plain
  int32_t ownFormatQuality = 75;         // JPEG quality, clamped to 0..100
};

// ---------------------------------------------------------------------------
// Layer block: 16-byte version signature, 16-byte MD5 digest of bytes 32 to
// the end, u32 block size at 32, then the layers.

constexpr size_t kLayerBlobHeadSize = 36;

enum class LayerBlobStatus {
  kAbsent,            // no layer block: a bzip2 file whose writer had none
  kValid,             // a block with a known signature and a matching digest
  kUnknownSignature,  // none of the five version signatures
  kDamaged,           // cut short, a size that does not fit, or a digest mismatch
};

// Checks one block: signature, the size at offset 32 (at least 36 and equal
// to `size`), and the digest.
LayerBlobStatus CheckLayerBlob(const uint8_t* data, size_t size);

// Fills in the size field and the digest of a block whose signature and
// layers are already in place (the layer library's writer does the same; the
// tests build blocks with it).
void SealLayerBlob(std::vector<uint8_t>& block);

// The version 5 signature, the one every writer of this system uses.
extern const uint8_t kLayerBlobSignatureV5[16];

// ---------------------------------------------------------------------------
// Reading.

struct ZvqContents {
  PackedDib* image = nullptr;  // malloc'd, normalised; the caller takes it over
  int32_t variant = kZvqPlain;
  LayerBlobStatus layers = LayerBlobStatus::kAbsent;
  std::vector<uint8_t> layerBlob;  // the block when `layers` is kValid

  ZvqContents() = default;
  ZvqContents(const ZvqContents&) = delete;
  ZvqContents& operator=(const ZvqContents&) = delete;
  ~ZvqContents();
  // Hands the image over and forgets it.
  PackedDib* TakeImage();
};

// Reads any variant. 1 with the image in `out` (and the variant found, so a
// later save writes the same one), 0 with an English text in `error` (empty
// when the file holds no JPEG payload at all). The layer part is read only
// after the image, and its failure never fails the read: see `out->layers`.
// Only the bzip2 variant may lack its layer part; a plain or JPEG file that
// ends with the picture reports its block damaged.
int ReadZvqFile(const std::filesystem::path& path, ZvqContents* out, std::string* error);
// The readers of variants 1 and 2 that ReadZvqFile calls.
int ReadZvqBzip2(const std::filesystem::path& path, ZvqContents* out, std::string* error);
int ReadZvqJpeg(const std::filesystem::path& path, ZvqContents* out, std::string* error);

// The image of a variant-2 file, or null.
PackedDib* ReadZvqJpegImage(const std::filesystem::path& path);
// The image of any variant without layers (thumbnails, open preview); no
// file-size check on the plain variant. Null on failure.
PackedDib* ReadZvqImageOnly(const std::filesystem::path& path);
// The image of a bzip2 stream starting at the stream's position.
PackedDib* ReadZvqBzip2ImageOnly(FILE* stream);
// Decodes n bytes of JPEG read from the stream; null when n is 0, the stream
// holds fewer bytes, or they are no JPEG of a supported depth.
PackedDib* DecodeJpegPayload(FILE* stream, uint64_t n, bool preview);

// ---------------------------------------------------------------------------
// Writing.

// Writes the image and, when `layers` is not empty, the layer block (which
// must pass CheckLayerBlob). Without one (the astronomy edition has no
// layers) a plain or JPEG file reads back as one whose block was lost. The file is written beside the target and
// renamed over it, so a failure leaves an existing file untouched. 1 written,
// 0 failed with an English reason in `error`.
int WriteZvqFile(std::span<const uint8_t> layers, const PackedDib* image, const std::filesystem::path& path,
                 const ZvqSaveOptions& options, std::string* error = nullptr);

// The bytes of the JPEG payload the JPEG variant stores (exposed for tests).
bool EncodeJpegPayload(const PackedDib* image, int32_t quality, std::vector<uint8_t>& out, std::string* error);
