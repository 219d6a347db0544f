// The colour engine's entry checks: any header (info or core, any depth,
// colours-used, compression), colour table and pixels, in a block exactly as
// long as its header claims, through every colour and tone operation, the
// quantizer and pseudo colour. Every operation must refuse or stay inside the
// block it is given.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "app/process/engine/colour_adjust.h"
#include "app/process/engine/colour_quantize.h"
#include "app/process/engine/pseudo_colour.h"
#include "fuzz/process_dib_block.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzzdib::Input in = fuzzdib::MakeInput(data, size);
  if (in.block.empty()) return 0;
  const int k0 = in.k0, k1 = in.k1;

  PackedDib* image = fuzzdib::Copy(in.block);
  DibBrightness(image, k0 - 128);
  DibContrast(image, k1 - 128);
  DibGamma(image, k0 / 64.0);
  DibAdjustHms(image, k0 - 128, k1 - 128, 7);
  for (int model = 0; model < 4; ++model) DibAdjustColor(image, model, k0 * 1.5 - 190, k1 - 128, k0 - k1);
  DibAutoLevel(image, k0 / 1000.0, 1.0 - k1 / 1000.0);
  DibAutoContrast(image, k1 / 1000.0, 1.0 - k0 / 1000.0);
  DibFilterColor(image, k0 % 4);
  const auto ramp = PseudoColorRamp(uint32_t(k0) * 0x10101u, uint32_t(k1) * 0x10203u, size_t(k0));
  DibPseudoColor(image, ramp.data(), ramp.size());
  std::free(image);

  fuzzdib::Replacing(in.block, [&](PackedDib** p) { return DibExtractColor(p, 1 + k1 % 3); });
  for (int bits : {1, 4, 8, 24}) fuzzdib::Replacing(in.block, [&](PackedDib** p) { return DibColorQuantize(p, bits); });
  return 0;
}
