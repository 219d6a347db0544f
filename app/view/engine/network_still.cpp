#include "app/view/engine/network_still.h"

#include <cstdlib>
#include <cstring>
#include <vector>

CapturedFrameBlock* MakeCapturedFrame(const void* bytes, uint64_t size, const BITMAPINFOHEADER* header) {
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
  std::vector<uint8_t> block(sizeof(BITMAPINFOHEADER) + size);
  std::memcpy(block.data(), &header, sizeof(BITMAPINFOHEADER));
  std::memcpy(block.data() + sizeof(BITMAPINFOHEADER), bytes, size);
  if (!ValidateDib(block.data(), block.size())) return nullptr;
  return NormaliseDib(block.data(), block.size());
}
