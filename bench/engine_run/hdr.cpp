// engine-run hdr -o OUT IN...: fuses an exposure series of equally sized
// image files (24-bit or 8-bit grey) as the HDR command does.
#include "app/multiimage/engine/fuse_exposures.h"
#include "engine_run.h"
#include "multi_inputs.h"

namespace engine_run {

int RunHdr(const std::vector<std::string>& args) {
  OutAndInputs parsed;
  int status = 0;
  if (!ParseOutAndInputs("hdr", args, 2, &parsed, &status)) return status;
  std::vector<PackedDib*> images;
  if (!ReadImages(parsed.inputs, &images, &status)) return status;
  for (size_t i = 1; i < images.size(); ++i) {
    if (images[i]->biWidth != images[0]->biWidth || images[i]->biHeight != images[0]->biHeight) {
      FreeImages(images);
      return Fail(parsed.inputs[i] + " differs in size from " + parsed.inputs[0]);
    }
  }
  std::vector<const PackedDib*> series(images.begin(), images.end());
  PackedDib* fused = FuseExposures(series.data(), unsigned(series.size()));
  FreeImages(images);
  if (!fused) return Fail("the fusion failed");
  return WriteResult(parsed.out, fused);
}

}  // namespace engine_run
