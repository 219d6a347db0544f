// libpixstore_cv.so: the entry point libpixstore.so looks up when it loads
// the OpenCV codecs.
#include "platform/pixstore/codecs.h"

extern "C" PIXSTORE_API const pixstore::OpenCvCodecs* Pixstore_OpenCvCodecs() {
  static const pixstore::OpenCvCodecs codecs{&pixstore::ReadWithOpenCvCodecs, &pixstore::EncodeWithOpenCvCodecs};
  return &codecs;
}
