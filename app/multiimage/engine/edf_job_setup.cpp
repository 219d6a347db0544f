/*
 * Builds the output block and input list an EDF job starts from, with no state kept between calls.
 * Both output makers pass their size and resolution to one allocator, so they share its limits and
 * its null result. Input checks return null or an empty list instead of reporting an error.
 */
#include "app/multiimage/engine/edf_job_setup.h"

#include <cstdlib>
#include <cstring>

namespace {

PackedDib* NewOutput(int32_t width, int32_t height, int32_t xppm, int32_t yppm) {
  // Rejecting non-positive sides first keeps the casts to unsigned from turning a negative height
  // into a huge one.
  if (width <= 0 || height <= 0 || uint64_t(width) * uint64_t(height) > kMaxDibPixels) return nullptr;
  const uint64_t stride = DibStride(width, 24);
  const uint64_t bytes = 40 + stride * uint64_t(height);
  auto* dib = static_cast<PackedDib*>(std::malloc(bytes));
  if (!dib) return nullptr;
  // Only the header is cleared; the pixel rows stay uninitialised until the job writes them.
  std::memset(dib, 0, 40);
  dib->biSize = 40;
  dib->biWidth = width;
  dib->biHeight = height;
  dib->biPlanes = 1;
  dib->biBitCount = 24;
  dib->biCompression = 0;
  dib->biSizeImage = static_cast<DWORD>(stride * uint64_t(height));
  dib->biXPelsPerMeter = xppm;
  dib->biYPelsPerMeter = yppm;
  return dib;
}

}  // namespace

PackedDib* NewEdfOutputForImages(const PackedDib* first) {
  if (!first || first->biBitCount != 24 || first->biSize < 40 || first->biCompression != 0) return nullptr;
  PackedDib* out = NewOutput(first->biWidth, first->biHeight, first->biXPelsPerMeter, first->biYPelsPerMeter);
  // Everything else of the first header that still describes the result.
  if (out) out->biClrImportant = 0;
  return out;
}

PackedDib* NewEdfOutputForFrames(const BITMAPINFOHEADER& frameHeader) {
  return NewOutput(frameHeader.biWidth, frameHeader.biHeight, frameHeader.biXPelsPerMeter,
                   frameHeader.biYPelsPerMeter);
}

const uint8_t* EdfInputRows(const PackedDib* image, int32_t width, int32_t height) {
  if (!image || image->biSize < 40 || image->biBitCount != 24 || image->biCompression != 0) return nullptr;
  // A negative (top-down) height is refused even when it equals the expected one.
  if (image->biWidth != width || image->biHeight != height || height <= 0) return nullptr;
  return reinterpret_cast<const uint8_t*>(image) + image->biSize + DibPaletteSize(image);
}

std::vector<std::string> EdfBrowserFiles(const std::vector<EdfBrowserEntry>& list) {
  size_t selected = 0;
  for (const auto& e : list) selected += e.selected ? 1 : 0;
  std::vector<std::string> names;
  for (const auto& e : list) {
    // With five entries, one selected yields all five, two selected yield just those two.
    if (selected > 1 && !e.selected) continue;
    names.push_back(e.linkTarget.empty() ? e.path : e.linkTarget);
  }
  if (selected <= 1 && names.size() < 2) names.clear();
  return names;
}
