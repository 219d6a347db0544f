/*
 * Takes a subcommand from its arguments to loaded pictures and on to one written file. Parsing
 * yields the paths, reading turns them into pictures the caller has to free, and writing consumes
 * the finished result. Parsing and reading report failure by returning false with the exit status
 * stored, which the caller returns as it stands.
 */
#include "multi_inputs.h"

#include <cstdlib>
#include <cstring>

#include "engine_run.h"
#include "platform/pixstore/pixstore.h"

namespace engine_run {

bool ParseOutAndInputs(const char* name, const std::vector<std::string>& args, size_t minInputs, OutAndInputs* parsed,
                       int* status) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-o") {
      if (i + 1 >= args.size()) return *status = Fail("-o takes the output file"), false;
      parsed->out = args[++i];
    } else if (a.size() > 1 && a[0] == '-') {
      return *status = Fail("unknown option " + a), false;
    } else {
      parsed->inputs.push_back(a);
    }
  }
  // Checked after the loop, so -o may stand before, between or after the inputs; if it is
  // repeated, the last one counts.
  if (parsed->out.empty()) return *status = Fail(std::string(name) + " needs -o OUT"), false;
  if (parsed->inputs.size() < minInputs)
    return *status = Fail(std::string(name) + " needs at least " + std::to_string(minInputs) + " input " +
                          (minInputs == 1 ? "file" : "images")),
           false;
  if (parsed->inputs.size() > 512) return *status = Fail("at most 512 input images"), false;
  return true;
}

bool ReadImages(const std::vector<std::string>& paths, std::vector<PackedDib*>* images, int* status) {
  for (const std::string& path : paths) {
    ImageOptions io;
    std::memset(&io, 0, sizeof io);
    PackedDib* image = Pixstore_Open(path.c_str(), &io);
    if (!image) {
      // Also empties the vector, so the caller is left with no dangling pointers.
      FreeImages(*images);
      *status = Fail("cannot read " + path + " as an image");
      return false;
    }
    images->push_back(image);
  }
  return true;
}

void FreeImages(std::vector<PackedDib*>& images) {
  for (PackedDib* image : images) Pixstore_Free(image);
  images.clear();
}

int WriteResult(const std::string& out, PackedDib* image) {
  ImageOptions io;
  std::memset(&io, 0, sizeof io);
  const int ok = Pixstore_Save(out.c_str(), image, &io);
  // Released whether or not the save worked, so the caller must not touch image again.
  std::free(image);
  return ok ? 0 : Fail("cannot write " + out);
}

}  // namespace engine_run
