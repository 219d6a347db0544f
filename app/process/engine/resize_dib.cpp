#include "app/process/engine/resize_dib.h"

#include <new>
#include <opencv2/imgproc.hpp>

#include "app/process/engine/dib_mat.h"

int ResizeDib(const PackedDib* source, PackedDib* destination) {
  if (!source || !destination) return -1;
  if (source->biBitCount != 24 && source->biBitCount != 32) return 0;
  // The destination must be a block of the same kind: rows of another depth
  // would not fit the block the caller allocated.
  if (destination->biBitCount != source->biBitCount) return -1;
  try {
    const cv::Mat from = cx::multiimage::DibRowsView(source);
    cv::Mat to = cx::multiimage::DibRowsView(destination);
    if (from.empty() || to.empty()) return -1;
    const uint64_t before = uint64_t(from.cols) * uint64_t(from.rows);
    const uint64_t after = uint64_t(to.cols) * uint64_t(to.rows);
    const int interpolation = before >= after ? cv::INTER_AREA : cv::INTER_CUBIC;
    void* const rows = to.data;
    cv::resize(from, to, to.size(), 0, 0, interpolation);
    // resize writes into the given rows as long as size and type match; a
    // reallocation would mean the block never received the pixels.
    if (to.data != rows) return -1;
    return 0;
  } catch (const cv::Exception& e) {
    return e.code == cv::Error::StsNoMem ? -2 : -1;
  } catch (const std::bad_alloc&) {
    return -2;
  }
}

void ResizeRowsInParallel(int count, double parts, const std::function<void(int begin, int end)>& body) {
  cv::parallel_for_(cv::Range(0, count), [&](const cv::Range& r) { body(r.start, r.end); }, parts);
}
