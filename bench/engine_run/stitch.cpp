// engine-run stitch -o OUT IN...: joins overlapping image files into a
// panorama with the stitching wizard's default options.
#include "app/multiimage/engine/stitch_job.h"
#include "engine_run.h"
#include "multi_inputs.h"

namespace engine_run {

int RunStitch(const std::vector<std::string>& args) {
  OutAndInputs parsed;
  int status = 0;
  if (!ParseOutAndInputs("stitch", args, 2, &parsed, &status)) return status;
  std::vector<PackedDib*> images;
  if (!ReadImages(parsed.inputs, &images, &status)) return status;
  for (size_t i = 0; i < images.size(); ++i) {
    if (images[i]->biBitCount != 8 && images[i]->biBitCount != 24) {
      FreeImages(images);
      return Fail(parsed.inputs[i] + " is neither an 8-bit nor a 24-bit image");
    }
  }
  std::vector<const PackedDib*> inputs(images.begin(), images.end());
  PackedDib* panorama = TryStitchPanorama(StitchOptions().Settings(), inputs.data(), unsigned(inputs.size()), nullptr, {});
  FreeImages(images);
  if (!panorama) return Fail("the images could not be joined");
  return WriteResult(parsed.out, panorama);
}

}  // namespace engine_run
