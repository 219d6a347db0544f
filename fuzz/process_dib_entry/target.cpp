// The pixel engine's entry checks: any header (info or core, any depth,
// colours-used, compression), colour table and pixels, in a block exactly as
// long as its header claims, through the basic and geometric operations.
// Every operation must refuse or stay inside the block it is given.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/process/engine/dib_access.h"
#include "app/process/engine/dib_basic.h"
#include "app/process/engine/dib_rotate.h"

namespace {

constexpr size_t kTooLarge = ~size_t(0);

// Bytes the block claims by the engine's reading rules; 0 when the engine
// refuses the header, kTooLarge when it claims too much for a quick run.
size_t ClaimedSize(const uint8_t* header) {
  cx::process::DibAccess a;
  if (!cx::process::OpenDib(reinterpret_cast<const PackedDib*>(header), &a, cx::process::kDepthAny)) return 0;
  if (a.width * a.height > 4096 || a.PaletteBytes() > 8192 || a.bitCount > 64) return kTooLarge;
  return a.BlockBytes();
}

PackedDib* Copy(const std::vector<uint8_t>& block) {
  auto* p = static_cast<uint8_t*>(std::malloc(block.size()));
  std::memcpy(p, block.data(), block.size());
  return reinterpret_cast<PackedDib*>(p);
}

template <class Op>
void Replacing(const std::vector<uint8_t>& block, Op op) {
  PackedDib* image = Copy(block);
  op(&image);
  std::free(image);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 12) return 0;
  uint32_t headerSize;
  std::memcpy(&headerSize, data, 4);
  const size_t head = headerSize == 40 ? 40 : 12;
  uint8_t header[40] = {};
  std::memcpy(header, data, std::min(size, head));
  const size_t claimed = ClaimedSize(header);
  if (claimed == kTooLarge) return 0;
  const uint8_t* rest = data + std::min(size, head);
  const size_t restSize = size - std::min(size, head);

  // Blocks the engine refuses are tried with the header alone (the engine
  // reads nothing past it before refusing).
  std::vector<uint8_t> block(claimed ? claimed : head);
  std::memcpy(block.data(), header, head);
  for (size_t i = head; i < block.size() && restSize; ++i) block[i] = rest[(i - head) % restSize];
  // The last input bytes (when there are some) steer the parameters.
  const uint8_t k0 = restSize ? rest[restSize - 1] : 0, k1 = restSize > 1 ? rest[restSize - 2] : 0;

  const PackedDib* view = reinterpret_cast<const PackedDib*>(block.data());
  (void)DibIsColor(view);
  auto palette = DibCreatePalette(view);
  if (palette) (void)GetNearestPaletteIndex(palette.get(), uint32_t(k0) * 0x10101u + k1);
  std::free(DibCopyRect(view, k0 % 5, k1 % 5, 1 + k1 % 7, 1 + k0 % 7));

  PackedDib* inPlace = Copy(block);
  DibFlipHorizontal(inPlace);
  DibFlipVertical(inPlace);
  DibInvert(inPlace);
  std::free(inPlace);

  Replacing(block, [&](PackedDib** p) { return DibCrop(p, RECT{k0 % 4, k1 % 4, 2 + k1 % 5, 1 + k0 % 6}); });
  Replacing(block, DibToGray);
  Replacing(block, DibRotate90);
  Replacing(block, DibRotate180);
  Replacing(block, DibRotate270);
  Replacing(block, [&](PackedDib** p) { return DibRotate(p, float(k0) * 1.7f - 200.0f, k1 & 1); });
  Replacing(block, [&](PackedDib** p) { return DibScale(p, 1 + k0 % 19, 1 + k1 % 13, 1 + (k1 & 1)); });
  return 0;
}
