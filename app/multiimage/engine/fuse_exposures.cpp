// Mertens exposure fusion, step by step as OpenCV's photo module does it
// (cv::MergeMertens with contrast 1, saturation 1, well-exposedness 0): the
// same operations in the same order, so the picture is the library's, but
// with a look at the cancel question between the steps. The library's one
// call runs for many seconds on a series of camera pictures and cannot be
// stopped, which kept a cancelled job's progress dialog up until its end.
// The library's fusion works on host matrices (device matrices handed to it
// are read back first), and so does this one.
#include "app/multiimage/engine/fuse_exposures.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "app/process/engine/dib_mat.h"

namespace {

using cx::multiimage::DibToPicture;
using cx::multiimage::PictureToDib;

// Asks the cancel question; once answered yes, every later look answers yes
// without asking again.
class CancelWatch {
 public:
  explicit CancelWatch(const FusionCancelled& cancelled) : cancelled_(cancelled) {}
  bool Stop() {
    if (!stopped_ && cancelled_ && cancelled_()) stopped_ = true;
    return stopped_;
  }

 private:
  const FusionCancelled& cancelled_;
  bool stopped_ = false;
};

// The weight of each pixel of one exposure: its contrast (the absolute
// Laplacian of its grey) times its saturation (the deviation of its three
// channels from their mean); the well-exposedness factor, raised to the
// power 0, is 1 everywhere. `image` becomes the exposure as float 0..1.
// False when cancelled.
bool Weigh(cv::Mat& image, cv::Mat& weight, CancelWatch& watch) {
  // Each step goes over the whole picture; on a series of camera pictures
  // one takes a good part of a second, so the question comes after each.
  cv::Mat img, gray, contrast, saturation;
  image.convertTo(img, CV_32F, 1.0f / 255.0f);
  if (watch.Stop()) return false;
  cv::cvtColor(img, gray, cv::COLOR_RGB2GRAY);
  image = img;
  std::vector<cv::Mat> channels(3);
  cv::split(img, channels);
  if (watch.Stop()) return false;
  cv::Laplacian(gray, contrast, CV_32F);
  contrast = cv::abs(contrast);
  if (watch.Stop()) return false;
  cv::Mat mean = cv::Mat::zeros(img.size(), CV_32F);
  for (const cv::Mat& c : channels) mean += c;
  mean /= 3;
  saturation = cv::Mat::zeros(img.size(), CV_32F);
  for (const cv::Mat& c : channels) {
    if (watch.Stop()) return false;
    cv::Mat deviation = c - mean;
    cv::pow(deviation, 2.0f, deviation);
    saturation += deviation;
  }
  cv::sqrt(saturation, saturation);
  if (watch.Stop()) return false;
  weight = contrast.mul(saturation) + 1e-12f;
  return true;
}

// Adds one exposure's share to the result pyramid: its Laplacian pyramid
// weighted, level by level, by the Gaussian pyramid of its normalised
// weights. False when cancelled.
bool AddShare(const cv::Mat& image, const cv::Mat& weight, int maxLevel, std::vector<cv::Mat>& result,
              CancelWatch& watch) {
  std::vector<cv::Mat> imagePyramid, weightPyramid;
  cv::buildPyramid(image, imagePyramid, maxLevel);
  if (watch.Stop()) return false;
  cv::buildPyramid(weight, weightPyramid, maxLevel);
  for (int level = 0; level < maxLevel; ++level) {
    if (watch.Stop()) return false;
    cv::Mat up;
    cv::pyrUp(imagePyramid[level + 1], up, imagePyramid[level].size());
    imagePyramid[level] -= up;
  }
  for (int level = 0; level <= maxLevel; ++level) {
    if (watch.Stop()) return false;
    std::vector<cv::Mat> channels(3);
    cv::split(imagePyramid[level], channels);
    for (cv::Mat& c : channels) c = c.mul(weightPyramid[level]);
    cv::merge(channels, imagePyramid[level]);
    if (result[level].empty())
      result[level] = imagePyramid[level];
    else
      result[level] += imagePyramid[level];
  }
  return true;
}

// The fused picture as float 0..1 (three channels), or empty when cancelled.
// The exposures (8-bit, three channels, one size) are taken over. One
// exposure after the other, in order, as the library goes: the sums come out
// the same to the last bit.
cv::Mat Mertens(std::vector<cv::Mat>& images, CancelWatch& watch) {
  const cv::Size size = images.front().size();
  std::vector<cv::Mat> weights(images.size());
  cv::Mat weightSum = cv::Mat::zeros(size, CV_32F);
  for (size_t i = 0; i < images.size(); ++i) {
    if (watch.Stop() || !Weigh(images[i], weights[i], watch)) return {};
    weightSum += weights[i];
  }
  const int maxLevel = static_cast<int>(logf(static_cast<float>(std::min(size.width, size.height))) / logf(2.0f));
  std::vector<cv::Mat> result(size_t(maxLevel) + 1);
  for (size_t i = 0; i < images.size(); ++i) {
    if (watch.Stop()) return {};
    weights[i] /= weightSum;
    if (watch.Stop()) return {};
    if (!AddShare(images[i], weights[i], maxLevel, result, watch)) return {};
    // This exposure's share is in: its pixels and weights can go.
    images[i].release();
    weights[i].release();
  }
  for (int level = maxLevel; level > 0; --level) {
    if (watch.Stop()) return {};
    cv::Mat up;
    cv::pyrUp(result[level], up, result[level - 1].size());
    result[level - 1] += up;
  }
  if (watch.Stop()) return {};
  return result[0];
}

PackedDib* Fuse(const PackedDib* const* images, unsigned count, CancelWatch& watch) {
  if (!images || count < 2) return nullptr;
  std::vector<cv::Mat> inputs;
  inputs.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    if (watch.Stop()) return nullptr;
    // The right way up: the fusion's pyramid samples even rows from the top,
    // so a picture fused upside down comes out different (by up to 17 levels
    // on bracketed photographs) from the same picture fused as it is seen.
    cv::Mat m = DibToPicture(images[i]);
    // An image DibToMat cannot read gives an empty matrix; sizes that differ
    // cannot be fused.
    if (m.empty() || (!inputs.empty() && m.size() != inputs.front().size())) return nullptr;
    inputs.push_back(std::move(m));
  }
  cv::Mat fused = Mertens(inputs, watch);
  if (fused.empty()) return nullptr;
  fused *= 255;
  cv::Mat eight;
  fused.convertTo(eight, CV_8UC3, 1, 0);
  if (watch.Stop()) return nullptr;
  return PictureToDib(eight, nullptr);
}

}  // namespace

PackedDib* FuseExposures(const PackedDib* const* images, unsigned count, const FusionCancelled& cancelled) {
  // Both OpenCV's errors and the C++ library's (std::bad_alloc from a plain
  // container) end with no result rather than escaping into the caller.
  try {
    CancelWatch watch(cancelled);
    return Fuse(images, count, watch);
  } catch (const std::exception&) {
    return nullptr;
  }
}
