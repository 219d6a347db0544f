#pragma once
// Shared by the hdr and stitch subcommands: "-o OUT IN..." parsing, reading
// the inputs with the image-file library and writing the result.
#include <string>
#include <vector>

#include "platform/win/dib.h"

namespace engine_run {

struct OutAndInputs {
  std::string out;
  std::vector<std::string> inputs;
};

// Parses "-o OUT IN..." for `name`; on failure prints the line and returns
// false with *status set.
bool ParseOutAndInputs(const char* name, const std::vector<std::string>& args, size_t minInputs, OutAndInputs* parsed,
                       int* status);

// Reads every input (Pixstore_Open); on failure prints the line, frees what
// was read and returns false with *status set. The images are freed with
// FreeImages.
bool ReadImages(const std::vector<std::string>& paths, std::vector<PackedDib*>* images, int* status);
void FreeImages(std::vector<PackedDib*>& images);

// Writes `image` (taking it: freed with free()); the exit status.
int WriteResult(const std::string& out, PackedDib* image);

}  // namespace engine_run
