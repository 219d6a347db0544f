/*
 * Carries a network camera's still across threads and turns it into an application image.
 * MakeCapturedFrame copies what it is given, so the source buffers need not outlive the call, and
 * the receiver ends the block with FreeCapturedFrame. DibFromNetworkStill then picks the path by
 * biCompression, either checking raw rows or decoding a JPEG. Failures return null after releasing
 * what was allocated so far.
 */
#include "app/view/engine/network_still.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/view/engine/dib_utils.h"
#include "platform/pixstore/pixstore.h"

CapturedFrameBlock* MakeCapturedFrame(const void* bytes, uint64_t size, const BITMAPINFOHEADER* header) {
  // Zeroed memory leaves both pointers null, so FreeCapturedFrame can take a half-built block on
  // the failure paths below.
  auto* block = static_cast<CapturedFrameBlock*>(std::calloc(1, sizeof(CapturedFrameBlock)));
  if (!block) return nullptr;
  if (bytes && size) {
    block->bytes = std::malloc(size);
    if (!block->bytes) {
      FreeCapturedFrame(block);
      return nullptr;
    }
    std::memcpy(block->bytes, bytes, size);
    block->size = size;
  }
  if (header) {
    block->header = static_cast<BITMAPINFOHEADER*>(std::malloc(sizeof(BITMAPINFOHEADER)));
    if (!block->header) {
      FreeCapturedFrame(block);
      return nullptr;
    }
    std::memcpy(block->header, header, sizeof(BITMAPINFOHEADER));
  }
  return block;
}

void FreeCapturedFrame(CapturedFrameBlock* block) {
  if (!block) return;
  std::free(block->bytes);
  std::free(block->header);
  std::free(block);
}

PackedDib* DibFromUncompressedStill(const BITMAPINFOHEADER& header, const void* bytes, uint64_t size) {
  if (!bytes || header.biSize != sizeof(BITMAPINFOHEADER) || header.biCompression != 0) return nullptr;
  // The header and the bytes as one block; the validation checks that the
  // rows the header announces lie inside what the camera sent, before any
  // row is read.
  if (size > (uint64_t(1) << 32)) return nullptr;
  // The size limit above keeps this sum from wrapping.
  std::vector<uint8_t> block(sizeof(BITMAPINFOHEADER) + size);
  std::memcpy(block.data(), &header, sizeof(BITMAPINFOHEADER));
  std::memcpy(block.data() + sizeof(BITMAPINFOHEADER), bytes, size);
  if (!ValidateDib(block.data(), block.size())) return nullptr;
  return NormaliseDib(block.data(), block.size());
}

PackedDib* DibFromNetworkStill(const BITMAPINFOHEADER& header, const void* bytes, uint64_t size) {
  if (header.biCompression == 0) return DibFromUncompressedStill(header, bytes, size);
  if (header.biCompression != kStillJpeg || !bytes || size == 0 || size > (uint64_t(1) << 32)) return nullptr;
  // A payload shorter than the header counts was cut on its way.
  if (header.biSizeImage != 0 && header.biSizeImage > size) return nullptr;
  ImageOptions options{};
  options.formatId = kPixstoreJpeg;
  PackedDib* image = ConvertImageToDib(Pixstore_OpenMemory(bytes, static_cast<size_t>(size), &options));
  if (!image) return nullptr;
  // A negative height only marks rows stored top down, so magnitudes are compared: -1080 matches a
  // decoded 1080. Widening before the negation matters because the lowest int32 has no positive
  // counterpart.
  const int64_t announcedW = header.biWidth, announcedH = header.biHeight < 0 ? -int64_t(header.biHeight) : header.biHeight;
  const int64_t gotH = image->biHeight < 0 ? -int64_t(image->biHeight) : image->biHeight;
  // An announced 0 matches any size; otherwise a mismatch drops the still, and the decoded image
  // has to be freed here.
  if ((announcedW != 0 && announcedW != image->biWidth) || (announcedH != 0 && announcedH != gotH)) {
    std::free(image);
    return nullptr;
  }
  return image;
}
