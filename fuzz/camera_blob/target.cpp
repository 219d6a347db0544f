// The camera parameter blob as it comes from the device: header, bzip2
// defect section and serial record.
#include <cstddef>
#include <cstdint>

#include "sdk/core/params/camera_blob.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kBlobMaxSize) size = kBlobMaxSize;
  for (uint32_t resolutions : {1u, 3u, 5u}) {
    CameraBlobContents c = ParseCameraBlob(data, size, resolutions);
    for (DefectList& l : c.lists) ClipDefectList(l, 1280, 1024);
  }
  return 0;
}
