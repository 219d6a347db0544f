// The library's way to the OpenCV codecs: through whatever LoadOpenCvCodecs
// gives (the module in the shared library, the linked codecs in a static
// build). A module that cannot be loaded is an error of the one read or
// save, not of the library.
#include "platform/pixstore/codecs.h"

namespace pixstore {

void ReadWithOpenCv(const uint8_t* data, size_t size, int32_t format, ReadResult& out, bool preview) {
  const OpenCvCodecs* codecs = LoadOpenCvCodecs(out.error);
  if (codecs) codecs->read(data, size, format, out, preview);
}

bool EncodeWithOpenCv(const PackedDib* dib, int32_t format, const std::string& ext, const SaveParams& p,
                      std::vector<uint8_t>& out, std::string& error) {
  const OpenCvCodecs* codecs = LoadOpenCvCodecs(error);
  return codecs && codecs->encode(dib, format, ext, p, out, error);
}

}  // namespace pixstore
