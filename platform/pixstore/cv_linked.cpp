// A static build of the library (the fuzz targets) links the OpenCV codecs
// and has no options dialog.
#include "platform/pixstore/codecs.h"
#include "platform/pixstore/option_store.h"

namespace pixstore {

const OpenCvCodecs* LoadOpenCvCodecs(std::string&) {
  static const OpenCvCodecs codecs{&ReadWithOpenCvCodecs, &EncodeWithOpenCvCodecs};
  return &codecs;
}

DialogRunner LoadDialogRunner() { return nullptr; }

}  // namespace pixstore
