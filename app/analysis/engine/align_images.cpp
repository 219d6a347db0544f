// Feature alignment by AKAZE features, a ratio, symmetry and epipolar test on
// their matches, and a homography from the survivors.
#include "app/analysis/engine/align_images.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>
#include <vector>

#include "app/process/engine/dib_mat.h"

namespace {

using MatchLists = std::vector<std::vector<cv::DMatch>>;

// Pairs up feature points of two pictures. In each match kept, queryIdx is an index into keysImage
// and trainIdx one into keysReference, so the key vectors must stay in the order detection gave
// them.
class AlignMatcher {
 public:
  AlignMatcher() : detector_(cv::AKAZE::create()) {}

  void Match(const cv::Mat& image, const cv::Mat& reference, std::vector<cv::KeyPoint>& keysImage,
             std::vector<cv::KeyPoint>& keysReference, std::vector<cv::DMatch>& kept) {
    cv::Mat descImage, descReference;
    detector_->detectAndCompute(image, cv::noArray(), keysImage, descImage);
    detector_->detectAndCompute(reference, cv::noArray(), keysReference, descReference);
    // AKAZE's default descriptors are bit strings, so they are compared by Hamming distance. The
    // matcher's own cross check stays off because it does not work with two neighbours per point,
    // which the ratio test needs.
    cv::BFMatcher matcher(cv::NORM_HAMMING, false);
    MatchLists forward, backward;
    matcher.knnMatch(descImage, descReference, forward, 2);
    matcher.knnMatch(descReference, descImage, backward, 2);
    RatioTest(forward);
    RatioTest(backward);
    std::vector<cv::DMatch> symmetric;
    // The backward lists have the roles swapped, so indices are compared crosswise: image point 5
    // matched to reference point 9 survives only if 9's best match is 5. Lists emptied by the
    // ratio test are skipped on both sides.
    for (const auto& f : forward) {
      if (f.size() < 2) continue;
      for (const auto& b : backward) {
        if (b.size() < 2) continue;
        if (b[0].trainIdx == f[0].queryIdx && b[0].queryIdx == f[0].trainIdx) {
          symmetric.emplace_back(f[0].queryIdx, f[0].trainIdx, -1, f[0].distance);
          break;
        }
      }
    }
    EpipolarFilter(symmetric, keysImage, keysReference, kept);
  }

  void EpipolarFilter(const std::vector<cv::DMatch>& symmetric, const std::vector<cv::KeyPoint>& keysImage,
                      const std::vector<cv::KeyPoint>& keysReference, std::vector<cv::DMatch>& kept) {
    kept.clear();
    std::vector<cv::Point2f> p1, p2;
    for (const auto& m : symmetric) {
      p1.push_back(keysImage[size_t(m.queryIdx)].pt);
      p2.push_back(keysReference[size_t(m.trainIdx)].pt);
    }
    // The mask starts at zero, so with fewer than the seven pairs a fundamental matrix needs,
    // nothing is kept.
    std::vector<uchar> mask(symmetric.size(), 0);
    if (symmetric.size() >= 7) cv::findFundamentalMat(p1, p2, mask, cv::FM_RANSAC, distance_, confidence_);
    for (size_t i = 0; i < symmetric.size(); ++i) {
      if (mask[i]) kept.push_back(symmetric[i]);
    }
  }

 private:
  // Clears ambiguous lists instead of erasing them: distances 60 and 100 give 0.6 and stay, 70 and
  // 100 give 0.7 and go. Two zero distances stay without dividing 0 by 0.
  void RatioTest(MatchLists& lists) const {
    for (auto& l : lists) {
      if (l.size() < 2) {
        l.clear();
      } else if (!(l[0].distance == 0 && l[1].distance == 0) && l[0].distance / l[1].distance > ratio_) {
        l.clear();
      }
    }
  }

  cv::Ptr<cv::AKAZE> detector_;
  float ratio_ = 0.65f;
  // Largest distance in pixels between a point and its epipolar line for the pair to count as an
  // inlier.
  double distance_ = 1.0;
  double confidence_ = 0.98;
};

// Failures are raised as cv::Exception, which AlignImagesCovered turns into -1.
cv::Mat WarpOntoReference(const cv::Mat& image, const cv::Mat& reference, cv::Mat* coverage) {
  AlignMatcher matcher;
  std::vector<cv::KeyPoint> keysImage, keysReference;
  std::vector<cv::DMatch> kept;
  matcher.Match(image, reference, keysImage, keysReference, kept);
  std::vector<cv::Point2f> p1, p2;
  for (const auto& m : kept) {
    p1.push_back(keysImage[size_t(m.queryIdx)].pt);
    p2.push_back(keysReference[size_t(m.trainIdx)].pt);
  }
  // A homography has eight degrees of freedom and each pair fixes two, hence four pairs.
  if (p1.size() < 4) CV_Error(cv::Error::StsBadArg, "too few matches for a homography");
  cv::Mat mask;
  const cv::Mat h = cv::findHomography(p1, p2, mask, cv::RANSAC, 1.0);
  if (h.empty()) CV_Error(cv::Error::StsBadArg, "no homography");
  cv::Mat warped;
  // The homography maps image points to reference points; warpPerspective inverts it itself to
  // find the source of each output pixel.
  cv::warpPerspective(image, warped, h, image.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar());
  // The same move of a wholly white picture: what the black border reached.
  if (coverage)
    cv::warpPerspective(cv::Mat(image.size(), CV_8UC1, cv::Scalar(255)), *coverage, h, image.size(), cv::INTER_LINEAR,
                        cv::BORDER_CONSTANT, cv::Scalar());
  return warped;
}

}  // namespace

int AlignImages(uint8_t* pixels, const uint8_t* reference, int width, int height) {
  return AlignImagesCovered(pixels, reference, width, height, nullptr);
}

int AlignImagesCovered(uint8_t* pixels, const uint8_t* reference, int width, int height, uint8_t* coverage) {
  if (!pixels || !reference || width < 1 || height < 1) return -1;
  try {
    const cv::Mat a = cx::multiimage::PixelsToMat(pixels, unsigned(width), height);
    const cv::Mat r = cx::multiimage::PixelsToMat(reference, unsigned(width), height);
    cv::Mat covered;
    const cv::Mat w = WarpOntoReference(a, r, coverage ? &covered : nullptr);
    // The caller's pixels are written only now, after the matching and warping steps that can
    // throw.
    cx::multiimage::MatToPixels(w, pixels);
    if (coverage)
      for (int y = 0; y < height; ++y) std::memcpy(coverage + size_t(y) * size_t(width), covered.ptr(y), size_t(width));
    return 0;
  } catch (const cv::Exception&) {
    return -1;
  }
}
