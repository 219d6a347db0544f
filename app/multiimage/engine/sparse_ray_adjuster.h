#pragma once
// Bundle adjustment on the distances between the rays through matched
// features, computing the same Jacobian as OpenCV's ray adjuster with far
// less work: a camera's parameters move only the errors of the image pairs
// that camera belongs to, so each numeric derivative evaluates those pairs
// alone and leaves every other row at the exact zero the full evaluation
// would give. Cameras, convergence and results are OpenCV's own.
#include <opencv2/stitching/detail/motion_estimators.hpp>
#include <vector>

namespace cx::multiimage {

class SparseRayAdjuster : public cv::detail::BundleAdjusterRay {
 private:
  void calcJacobian(cv::Mat& jac) override;

  // The three error rows of every inlier of pair `edge` of edges_, written
  // from `out` on, with the parameters as they stand in cam_params_.
  void PairErrors(size_t edge, double* out) const;

  std::vector<int> pairRows_;                  // first error row of each pair
  std::vector<std::vector<size_t>> cameraPairs_;  // the pairs each camera is in
};

}  // namespace cx::multiimage
