// The pixel engine's entry checks: any header (info or core, any depth,
// colours-used, compression), colour table and pixels, in a block exactly as
// long as its header claims, through the basic and geometric operations and
// the neighbourhood filters (convolution, morphology, rank, Sobel).
// Every operation must refuse or stay inside the block it is given.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/process/engine/dib_basic.h"
#include "app/process/engine/dib_rotate.h"
#include "app/process/engine/edge_filters.h"
#include "app/process/engine/enhance_filters.h"
#include "app/process/engine/filter_kernel.h"
#include "app/process/engine/morphology.h"
#include "fuzz/process_dib_block.h"

using fuzzdib::Copy;
using fuzzdib::Replacing;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzzdib::Input in = fuzzdib::MakeInput(data, size);
  if (in.block.empty()) return 0;
  const std::vector<uint8_t>& block = in.block;
  const uint8_t k0 = in.k0, k1 = in.k1;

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

  // Neighbourhood filters in place: a built-in kernel or element picked by
  // the parameters, and the window sizes the filter sheet offers.
  const FilterKernel* kernel = GetBuiltinKernel(k0 % kBuiltinKernelCount);
  inPlace = Copy(block);
  (void)DibConvolve(inPlace, kernel, 1 + k1 % 2, k1 % 12);
  (void)DibErode(inPlace, kernel->cells, kernel->count, 1);
  (void)DibKernelMorphology(inPlace, 24, k1 % 4, kernel, 1);
  (void)DibKernelMorphology(inPlace, 8, k0 % 4, kernel, 1);
  (void)DibRankFilter(inPlace, 1 + 2 * (k0 % 4), 1, k1 % 101);
  (void)DibSobel(inPlace);
  (void)DibRoberts(inPlace);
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
