// The tone operations on any block a header can describe: info and core
// headers, every depth, colour tables of any listed length, pixel indices
// past the table. Four leading bytes choose the threshold, the band and the
// channel. The block is whole (as every caller guarantees), so any read or
// write past it is a fault of the operation.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "app/process/engine/dib_access.h"
#include "app/process/engine/histogram_counts.h"
#include "app/process/engine/range.h"
#include "app/process/engine/threshold.h"
#include "app/process/engine/tone_curve.h"

namespace {

PackedDib* Copy(const uint8_t* data, size_t size) {
  auto* block = static_cast<PackedDib*>(std::malloc(size));
  if (block) std::memcpy(block, data, size);
  return block;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 + 4) return 0;
  const int32_t threshold = data[0];
  int32_t low = data[1], high = data[2];
  const int channel = data[3] % 6;
  data += 4;
  size -= 4;

  uint32_t headerSize;
  std::memcpy(&headerSize, data, 4);
  if (size < (headerSize == 40 ? 40u : 12u)) return 0;
  cx::process::DibAccess a;
  if (!cx::process::OpenDib(reinterpret_cast<const PackedDib*>(data), &a, cx::process::kDepthAny)) return 0;
  if (a.BlockBytes() > size) return 0;
  size = a.BlockBytes();

  PackedDib* dib = Copy(data, size);
  if (!dib) return 0;
  int32_t bins[256];
  DibChannelHistogram(dib, bins, channel);
  HistogramCounts counts;
  ComputeHistogram(dib, &counts);
  const int32_t best = DibBestThreshold(dib);
  if (best < 0 || best > 255) std::abort();

  int32_t tables[4][256];
  for (int c = 0; c < 4; ++c)
    for (int v = 0; v < 256; ++v) tables[c][v] = (v * (c + 3) + threshold) & 0x1FF;
  DibApplyCurve(dib, tables);
  DibApplyRange(dib, &low, &high);
  int32_t fitLow = 0, fitHigh = 0;
  DibRangeBestFit(dib, &fitLow, &fitHigh);

  PackedDib* slot = dib;
  if (DibBinaryThreshold(&slot, threshold)) {
    cx::process::DibAccess out;
    if (!cx::process::OpenDib(slot, &out) || out.bitCount != 1 || out.width != a.width || out.height != a.height)
      std::abort();
    DibChannelHistogram(slot, bins, 4);
  }
  std::free(slot);
  return 0;
}
