#pragma once
// Shared by the pixel-engine fuzz targets: an image block built from fuzz
// input, exactly as long as its header claims by the engine's reading rules,
// so that any read or write past what the header allows is caught.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/process/engine/dib_access.h"

namespace fuzzdib {

constexpr size_t kTooLarge = ~size_t(0);

// Bytes the block claims by the engine's reading rules; 0 when the engine
// refuses the header, kTooLarge when it claims too much for a quick run.
inline size_t ClaimedSize(const uint8_t* header) {
  cx::process::DibAccess a;
  if (!cx::process::OpenDib(reinterpret_cast<const PackedDib*>(header), &a, cx::process::kDepthAny)) return 0;
  if (a.width * a.height > 4096 || a.PaletteBytes() > 8192 || a.bitCount > 64) return kTooLarge;
  return a.BlockBytes();
}

inline PackedDib* Copy(const std::vector<uint8_t>& block) {
  auto* p = static_cast<uint8_t*>(std::malloc(block.size()));
  std::memcpy(p, block.data(), block.size());
  return reinterpret_cast<PackedDib*>(p);
}

// Runs an operation that may replace the image on a fresh copy.
template <class Op>
void Replacing(const std::vector<uint8_t>& block, Op op) {
  PackedDib* image = Copy(block);
  op(&image);
  std::free(image);
}

struct Input {
  std::vector<uint8_t> block;  // empty when the input is too short or too large
  uint8_t k0 = 0, k1 = 0;      // the last input bytes, to steer parameters
};

// Header from the first bytes (40 or 12), the rest repeated to fill the
// block. Blocks the engine refuses are the header alone (the engine reads
// nothing past it before refusing).
inline Input MakeInput(const uint8_t* data, size_t size) {
  Input in;
  if (size < 12) return in;
  uint32_t headerSize;
  std::memcpy(&headerSize, data, 4);
  const size_t head = headerSize == 40 ? 40 : 12;
  uint8_t header[40] = {};
  std::memcpy(header, data, std::min(size, head));
  const size_t claimed = ClaimedSize(header);
  if (claimed == kTooLarge) return in;
  const uint8_t* rest = data + std::min(size, head);
  const size_t restSize = size - std::min(size, head);
  in.block.assign(claimed ? claimed : head, 0);
  std::memcpy(in.block.data(), header, head);
  for (size_t i = head; i < in.block.size() && restSize; ++i) in.block[i] = rest[(i - head) % restSize];
  in.k0 = restSize ? rest[restSize - 1] : 0;
  in.k1 = restSize > 1 ? rest[restSize - 2] : 0;
  return in;
}

}  // namespace fuzzdib
