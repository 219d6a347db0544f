/*
 * Fills the numeric Jacobian of OpenCV's ray bundle adjustment pair by pair. calcJacobian first
 * lays out which rows belong to which pair and which pairs each camera is in, then nudges one
 * camera parameter at a time and has PairErrors recompute just the pairs affected. The two methods
 * meet in cam_params_: the nudged value is written there and PairErrors reads it back.
 */
#include "app/multiimage/engine/sparse_ray_adjuster.h"

#include <cmath>
#include <opencv2/calib3d.hpp>

namespace cx::multiimage {

void SparseRayAdjuster::PairErrors(size_t edge, double* out) const {
  // The ray error of one pair, term for term as the full evaluation makes
  // it (the same matrix calls and the same order of operations), so the
  // derivatives come out bit for bit alike.
  const int i = edges_[edge].first;
  const int j = edges_[edge].second;
  // Each camera has four rows in cam_params_, the focal length and then a rotation vector of
  // three, so camera 2 starts at row 8.
  const double f1 = cam_params_.at<double>(i * 4, 0);
  const double f2 = cam_params_.at<double>(j * 4, 0);

  double r1[9], r2[9];
  cv::Mat R1(3, 3, CV_64F, r1), R2(3, 3, CV_64F, r2);
  cv::Mat rvec(3, 1, CV_64F);
  rvec.at<double>(0, 0) = cam_params_.at<double>(i * 4 + 1, 0);
  rvec.at<double>(1, 0) = cam_params_.at<double>(i * 4 + 2, 0);
  rvec.at<double>(2, 0) = cam_params_.at<double>(i * 4 + 3, 0);
  cv::Rodrigues(rvec, R1);
  rvec.at<double>(0, 0) = cam_params_.at<double>(j * 4 + 1, 0);
  rvec.at<double>(1, 0) = cam_params_.at<double>(j * 4 + 2, 0);
  rvec.at<double>(2, 0) = cam_params_.at<double>(j * 4 + 3, 0);
  cv::Rodrigues(rvec, R2);

  const cv::detail::ImageFeatures& features1 = features_[i];
  const cv::detail::ImageFeatures& features2 = features_[j];
  // The matches form a flat square table: with 4 images, pair (1, 2) is at index 6.
  const cv::detail::MatchesInfo& matches = pairwise_matches_[i * num_images_ + j];

  cv::Mat_<double> K1 = cv::Mat::eye(3, 3, CV_64F);
  K1(0, 0) = f1;
  K1(0, 2) = features1.img_size.width * 0.5;
  K1(1, 1) = f1;
  K1(1, 2) = features1.img_size.height * 0.5;
  cv::Mat_<double> K2 = cv::Mat::eye(3, 3, CV_64F);
  K2(0, 0) = f2;
  K2(0, 2) = features2.img_size.width * 0.5;
  K2(1, 1) = f2;
  K2(1, 2) = features2.img_size.height * 0.5;
  // Undoing the camera matrix turns a pixel into a viewing direction, and the rotation brings both
  // cameras' directions into one common frame, where they can be subtracted.
  const cv::Mat_<double> H1 = R1 * K1.inv();
  const cv::Mat_<double> H2 = R2 * K2.inv();

  for (size_t k = 0; k < matches.matches.size(); ++k) {
    // Skipped matches do not advance out, so exactly three values are written per inlier.
    // calcJacobian sizes its buffers by the same count.
    if (!matches.inliers_mask[k]) continue;
    const cv::DMatch& m = matches.matches[k];

    const cv::Point2f p1 = features1.keypoints[size_t(m.queryIdx)].pt;
    double x1 = H1(0, 0) * p1.x + H1(0, 1) * p1.y + H1(0, 2);
    double y1 = H1(1, 0) * p1.x + H1(1, 1) * p1.y + H1(1, 2);
    double z1 = H1(2, 0) * p1.x + H1(2, 1) * p1.y + H1(2, 2);
    double len = std::sqrt(x1 * x1 + y1 * y1 + z1 * z1);
    x1 /= len;
    y1 /= len;
    z1 /= len;

    const cv::Point2f p2 = features2.keypoints[size_t(m.trainIdx)].pt;
    double x2 = H2(0, 0) * p2.x + H2(0, 1) * p2.y + H2(0, 2);
    double y2 = H2(1, 0) * p2.x + H2(1, 1) * p2.y + H2(1, 2);
    double z2 = H2(2, 0) * p2.x + H2(2, 1) * p2.y + H2(2, 2);
    len = std::sqrt(x2 * x2 + y2 * y2 + z2 * z2);
    x2 /= len;
    y2 /= len;
    z2 /= len;

    // The difference of two unit rays is scaled by the geometric mean of the focal lengths: focals
    // of 400 and 900 give 600, so a ray difference of 0.01 becomes an error of 6.
    const double mult = std::sqrt(f1 * f2);
    out[0] = mult * (x1 - x2);
    out[1] = mult * (y1 - y2);
    out[2] = mult * (z1 - z2);
    out += 3;
  }
}

void SparseRayAdjuster::calcJacobian(cv::Mat& jac) {
  const int rows = total_num_matches_ * 3;
  jac.create(rows, num_images_ * 4, CV_64F);
  // create() keeps the old storage when the size is unchanged, so the rows left untouched below
  // must be cleared on every call.
  jac.setTo(cv::Scalar::all(0));

  // Where each pair's rows start, and which pairs each camera is in.
  pairRows_.assign(edges_.size() + 1, 0);
  cameraPairs_.assign(size_t(num_images_), {});
  for (size_t e = 0; e < edges_.size(); ++e) {
    const cv::detail::MatchesInfo& matches = pairwise_matches_[edges_[e].first * num_images_ + edges_[e].second];
    int inliers = 0;
    for (size_t k = 0; k < matches.matches.size(); ++k)
      if (matches.inliers_mask[k]) ++inliers;
    // A running sum: pairs with 10 and 4 inliers give the starts 0, 30 and 42, the last being the
    // total row count.
    pairRows_[e + 1] = pairRows_[e] + 3 * inliers;
    cameraPairs_[size_t(edges_[e].first)].push_back(e);
    if (edges_[e].second != edges_[e].first) cameraPairs_[size_t(edges_[e].second)].push_back(e);
  }
  // The base class sized the problem by its own inlier total; a different count here would send
  // the writes below to wrong rows, so it throws instead.
  CV_Assert(pairRows_.back() == rows); 

  // Central differences with OpenCV's step; rows of pairs the camera is not
  // in stay zero, as (e - e) / h is.
  const double step = 1e-3;
  std::vector<double> before, after;
  for (int i = 0; i < num_images_; ++i) {
    for (int p = 0; p < 4; ++p) {
      const int column = i * 4 + p;
      const double value = cam_params_.at<double>(column, 0);
      for (size_t e : cameraPairs_[size_t(i)]) {
        const size_t count = size_t(pairRows_[e + 1] - pairRows_[e]);
        before.resize(count);
        after.resize(count);
        cam_params_.at<double>(column, 0) = value - step;
        PairErrors(e, before.data());
        cam_params_.at<double>(column, 0) = value + step;
        PairErrors(e, after.data());
        // The saved value is put back rather than the step subtracted, so no rounding error builds
        // up in the parameters.
        cam_params_.at<double>(column, 0) = value;
        for (size_t r = 0; r < count; ++r)
          jac.at<double>(pairRows_[e] + int(r), column) = (after[r] - before[r]) / (2 * step);
      }
    }
  }
}

}  // namespace cx::multiimage
