// Helpers on normalised images that every codec uses, the module of the
// OpenCV codecs too.
#include "platform/pixstore/codecs.h"

namespace pixstore {

bool HasGreyRamp(const PackedDib* dib) {
  if (dib->biBitCount != 8) return false;
  const RGBQUAD* t = DibTable(dib);
  for (int i = 0; i < 256; ++i)
    if (t[i].rgbRed != i || t[i].rgbGreen != i || t[i].rgbBlue != i) return false;
  return true;
}

const RGBQUAD* DibTable(const PackedDib* dib) {
  return reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const uint8_t*>(dib) + dib->biSize);
}

uint64_t NormalisedSize(const PackedDib* dib) { return DibBlockSize(dib); }

}  // namespace pixstore
