// The sparse ray adjuster against OpenCV's own on the same matched tiles:
// the refined cameras must be the very same numbers, whatever the number of
// pairs, the pairs left out by the confidence threshold, or cameras that
// share no pair with some others.
#include "app/multiimage/engine/sparse_ray_adjuster.h"

#include <gtest/gtest.h>

#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/stitching/detail/matchers.hpp>
#include <opencv2/stitching/detail/motion_estimators.hpp>
#include <string>
#include <vector>

#include "panorama_scene.h"

namespace {

// What both adjusters start from: one features entry and one camera per tile, and in pairwise the
// matcher's full n by n table, where tiles i and j meet at i * n + j. The cameras are empty when
// the estimate failed.
struct Matched {
  std::vector<cv::detail::ImageFeatures> features;
  std::vector<cv::detail::MatchesInfo> pairwise;
  std::vector<cv::detail::CameraParams> cameras;
};

// Runs OpenCV's own stages ahead of bundle adjustment (ORB features, pair matching,
// homography-based estimate), so the cameras returned are rough starting values, not yet adjusted.
Matched MatchTiles(int cols, int rows, double overlap, uint32_t seed, int width, int height) {
  Matched m;
  const auto tiles = scenetest::CutTiles(scenetest::TexturedPicture(width, height, seed), cols, rows, overlap);
  cv::Ptr<cv::ORB> orb = cv::ORB::create(800);
  for (size_t i = 0; i < tiles.size(); ++i) {
    cv::detail::ImageFeatures f;
    cv::Mat grey;
    cv::cvtColor(tiles[i].pixels, grey, cv::COLOR_BGR2GRAY);
    orb->detectAndCompute(grey, cv::noArray(), f.keypoints, f.descriptors);
    f.img_idx = int(i);
    f.img_size = grey.size();
    m.features.push_back(f);
  }
  cv::detail::BestOf2NearestMatcher matcher(false, 0.3f);
  matcher(m.features, m.pairwise);
  cv::detail::HomographyBasedEstimator estimator;
  // An empty list makes the caller's size assertion stop the test instead of adjusting a half-made
  // estimate.
  if (!estimator(m.features, m.pairwise, m.cameras)) m.cameras.clear();
  // The estimator gives rotations in double precision, while OpenCV's ray adjuster asserts on
  // anything but CV_32F.
  for (auto& c : m.cameras) c.R.convertTo(c.R, CV_32F);
  return m;
}

// The infinity norm is the largest absolute difference, so 0 means that every element is equal.
// Size and type are compared first because cv::norm raises an error on matrices that differ in
// either.
bool SameMatrix(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

}  // namespace

TEST(SparseRayAdjuster, RefinesToExactlyWhatOpenCvsRayAdjusterGives) {
  const struct {
    const char* what;
    int cols, rows;
    double overlap, confThresh;
    int iterations;  // 0: OpenCV's default stopping rule
  } cases[] = {
      {"a pair", 2, 1, 0.4, 1.0, 0},
      {"two by two, diagonals included", 2, 2, 0.35, 1.0, 0},
      {"three by three: cameras in two to eight pairs", 3, 3, 0.35, 1.0, 0},
      {"a strip of four: end cameras share no pair", 4, 1, 0.3, 1.0, 0},
      {"a high threshold leaves weaker pairs out", 3, 3, 0.35, 1.6, 0},
      {"stopped after a few steps", 3, 2, 0.35, 1.0, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The picture grows with the grid, 900 x 720 for three by three, so tiles keep a similar size
    // in each case.
    const Matched m = MatchTiles(c.cols, c.rows, c.overlap, 5, 300 * c.cols, 240 * c.rows);
    ASSERT_EQ(m.features.size(), m.cameras.size());
    std::vector<cv::detail::CameraParams> ours, theirs;
    for (const auto& cam : m.cameras) {
      ours.push_back(cam);
      // Each run needs its own rotation data: refining one list must alter neither the other's
      // start nor m.cameras, the reference for the movement check.
      ours.back().R = cam.R.clone();
      theirs.push_back(cam);
      theirs.back().R = cam.R.clone();
    }
    cx::multiimage::SparseRayAdjuster sparse;
    cv::detail::BundleAdjusterRay full;
    for (cv::detail::BundleAdjusterBase* a : {static_cast<cv::detail::BundleAdjusterBase*>(&sparse),
                                              static_cast<cv::detail::BundleAdjusterBase*>(&full)}) {
      a->setConfThresh(c.confThresh);
      // With COUNT alone the epsilon of 0 is ignored, so 3 means three iterations; this compares
      // the adjusters before they converge.
      if (c.iterations) a->setTermCriteria(cv::TermCriteria(cv::TermCriteria::COUNT, c.iterations, 0));
    }
    const bool oursOk = sparse(m.features, m.pairwise, ours);
    const bool theirsOk = full(m.features, m.pairwise, theirs);
    ASSERT_EQ(theirsOk, oursOk);
    ASSERT_EQ(theirs.size(), ours.size());
    for (size_t i = 0; i < ours.size(); ++i) {
      // Equality is exact, without tolerance: even summing the same terms in another order could
      // change the last bits and fail here.
      EXPECT_EQ(theirs[i].focal, ours[i].focal) << "camera " << i;
      EXPECT_TRUE(SameMatrix(theirs[i].R, ours[i].R)) << "camera " << i << "\n" << theirs[i].R << "\n" << ours[i].R;
      EXPECT_EQ(theirs[i].ppx, ours[i].ppx) << "camera " << i;
    }
    // The adjustment did move the cameras: the comparison is not between
    // two untouched copies of the estimate.
    bool moved = false;
    for (size_t i = 0; i < ours.size(); ++i) moved = moved || ours[i].focal != m.cameras[i].focal;
    EXPECT_TRUE(moved);
  }
}
