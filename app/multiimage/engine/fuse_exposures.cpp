// Mertens exposure fusion through OpenCV's photo module, on an OpenCL device
// when the application allows it (the whole fusion stays on the device; only
// the inputs go up and the result comes down).
#include "app/multiimage/engine/fuse_exposures.h"

#include <exception>
#include <opencv2/core/ocl.hpp>
#include <opencv2/photo.hpp>
#include <vector>

#include "app/analysis/engine/enhance_filters.h"
#include "app/process/engine/dib_mat.h"

namespace {

using cx::multiimage::DibToPicture;
using cx::multiimage::PictureToDib;

PackedDib* Fuse(const PackedDib* const* images, unsigned count) {
  if (!images || count < 2) return nullptr;
  std::vector<cv::Mat> inputs;
  inputs.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    // The right way up: the fusion's pyramid samples even rows from the top,
    // so a picture fused upside down comes out different (by up to 17 levels
    // on bracketed photographs) from the same picture fused as it is seen.
    cv::Mat m = DibToPicture(images[i]);
    // An image DibToMat cannot read would otherwise reach the fusion as an
    // empty matrix; sizes that differ are refused by the fusion itself.
    if (m.empty()) return nullptr;
    inputs.push_back(std::move(m));
  }
  cv::Ptr<cv::MergeMertens> merge = cv::createMergeMertens(1.0f, 1.0f, 0.0f);
  cv::Mat fused;
  if (OpenClEnabled && cv::ocl::useOpenCL()) {
    std::vector<cv::UMat> device(count);
    for (unsigned i = 0; i < count; ++i) inputs[i].copyTo(device[i]);
    inputs.clear();
    cv::UMat out;
    merge->process(device, out);
    out.copyTo(fused);
  } else {
    merge->process(inputs, fused);
  }
  inputs.clear();
  fused *= 255;
  cv::Mat eight;
  fused.convertTo(eight, CV_8UC3, 1, 0);
  return PictureToDib(eight, nullptr);
}

}  // namespace

PackedDib* FuseExposures(const PackedDib* const* images, unsigned count) {
  // Both OpenCV's errors and the C++ library's (std::bad_alloc from a plain
  // container) end with no result rather than escaping into the caller.
  try {
    return Fuse(images, count);
  } catch (const std::exception&) {
    return nullptr;
  }
}
