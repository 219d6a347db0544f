// engine-run align -o OUT REF MOVING: moves MOVING onto REF (two 24-bit image
// files of one size) by feature alignment and writes the aligned picture.
// An image without features to match (a flat picture) exits non-zero.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/analysis/engine/align_images.h"
#include "engine_run.h"
#include "platform/pixstore/pixstore.h"
#include "platform/win/dib.h"

namespace engine_run {

int RunAlign(const std::vector<std::string>& args) {
  std::string out;
  std::vector<std::string> inputs;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-o") {
      if (i + 1 >= args.size()) return Fail("-o takes the output file");
      out = args[++i];
    } else if (a.size() > 1 && a[0] == '-') {
      return Fail("unknown option " + a);
    } else {
      inputs.push_back(a);
    }
  }
  if (out.empty()) return Fail("align needs -o OUT");
  if (inputs.size() != 2) return Fail("align takes REF and MOVING");
  ImageOptions io{};
  PackedDib* reference = Pixstore_Open(inputs[0].c_str(), &io);
  if (!reference) return Fail("cannot read " + inputs[0] + " as an image");
  PackedDib* moving = Pixstore_Open(inputs[1].c_str(), &io);
  int status = 0;
  if (!moving) {
    status = Fail("cannot read " + inputs[1] + " as an image");
  } else if (reference->biBitCount != 24 || moving->biBitCount != 24) {
    status = Fail("the inputs must be 24-bit colour images");
  } else if (reference->biWidth != moving->biWidth || reference->biHeight != moving->biHeight) {
    status = Fail(inputs[1] + " differs in size from " + inputs[0]);
  } else {
    const int height = reference->biHeight < 0 ? -reference->biHeight : reference->biHeight;
    if (AlignImages(DibBits(moving), DibBits(reference), reference->biWidth, height) != 0) {
      status = Fail("no alignment found (too few features or matches)");
    } else {
      ImageOptions save{};
      if (!Pixstore_Save(out.c_str(), moving, &save)) status = Fail("cannot write " + out);
    }
  }
  Pixstore_Free(moving);
  Pixstore_Free(reference);
  return status;
}

}  // namespace engine_run
