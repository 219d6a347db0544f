// The panorama pipeline over OpenCV's stitching module. Features, matching,
// estimation and seams work on reduced copies scaled from the first image;
// only the final warp and blend touch full resolution, one image at a time.
#include "app/multiimage/engine/stitch_panorama.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <opencv2/core/ocl.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/stitching/detail/blenders.hpp>
#include <opencv2/stitching/detail/camera.hpp>
#include <opencv2/stitching/detail/exposure_compensate.hpp>
#include <opencv2/stitching/detail/matchers.hpp>
#include <opencv2/stitching/detail/motion_estimators.hpp>
#include <opencv2/stitching/detail/seam_finders.hpp>
#include <opencv2/stitching/detail/util.hpp>
#include <opencv2/stitching/warpers.hpp>
#include <vector>

#include "app/process/engine/dib_mat.h"
#include "app/multiimage/engine/huge_page_mats.h"
#include "app/multiimage/engine/sparse_ray_adjuster.h"

namespace {

using cx::multiimage::DibRowsView;
using cx::multiimage::DibToMat;
using cx::multiimage::MatToDib;

// The pixels of an input as a matrix: a 24-bit image is read in place (every
// pass reads it whole only to resize or warp it, so a copy of a large tile
// costs a full pass and its fresh pages for nothing); an 8-bit one is
// expanded through its colour table. Rows as stored in both cases.
cv::Mat InputPixels(const PackedDib* image) {
  // The view shares the picture's own memory, so callers must only read it. If no view can be had,
  // the image goes through DibToMat like the others; callers test for an empty matrix.
  if (image && image->biBitCount == 24) {
    cv::Mat view = DibRowsView(image);
    if (!view.empty()) return view;
  }
  return DibToMat(image);
}

// Pixel budgets for the reduced copies. A first image of 4000 x 3000 (12 megapixels) gives a work
// scale of sqrt(0.6 / 12) = 0.224, about 894 x 671, and a seam scale of sqrt(0.1 / 12) = 0.091,
// about 365 x 274.
constexpr double kWorkMegapixels = 0.6;
constexpr double kSeamMegapixels = 0.1;

// Carries the cancel flag and the progress poster through the run. A null flag means the run
// cannot be cancelled, and an empty poster drops the steps. The poster is held by reference, so it
// must outlive this object.
struct Run {
  const std::atomic<int>* cancel;
  const StitchProgressPoster& post;
  bool Cancelled() const { return cancel && cancel->load(std::memory_order_acquire) != 0; }
  void Step(int step) const {
    if (post) post(step);
  }
};

// ORB over three vertical strips with a third of the feature budget each, so
// features spread across the picture instead of crowding its busiest part;
// keypoints are shifted back into the whole image.
void FindGridOrbFeatures(const cv::Mat& image, int features, cv::detail::ImageFeatures& out) {
  cv::Mat grey;
  cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
  out.keypoints.clear();
  out.descriptors.release();
  constexpr int kStrips = 3;
  // A budget of 1625 gives 541 features per strip; the lower bound of 1 keeps a tiny budget from
  // asking for none.
  cv::Ptr<cv::ORB> orb = cv::ORB::create(std::max(1, features / kStrips), 1.3f, 5);
  cv::Mat descriptors;
  for (int s = 0; s < kStrips; ++s) {
    // Multiplying before dividing makes the strips meet without gap or overlap: 1000 columns split
    // at 333 and 666. An image narrower than three columns yields empty strips, which are skipped.
    const int x0 = grey.cols * s / kStrips;
    const int x1 = grey.cols * (s + 1) / kStrips;
    if (x1 <= x0) continue;
    std::vector<cv::KeyPoint> points;
    cv::Mat stripDescriptors;
    orb->detectAndCompute(grey(cv::Range::all(), cv::Range(x0, x1)), cv::noArray(), points, stripDescriptors);
    // The strips span the full height, so only x needs shifting.
    for (cv::KeyPoint& p : points) p.pt.x += float(x0);
    out.keypoints.insert(out.keypoints.end(), points.begin(), points.end());
    // Descriptors are appended in the same strip order as the keypoints, because row i must
    // describe keypoint i; the matcher's indices are used for both.
    if (!stripDescriptors.empty()) descriptors.push_back(stripDescriptors);
  }
  descriptors.copyTo(out.descriptors);
}

bool FiniteCamera(const cv::detail::CameraParams& c) {
  if (!std::isfinite(c.focal) || !std::isfinite(c.aspect) || !std::isfinite(c.ppx) || !std::isfinite(c.ppy))
    return false;
  // The focal length becomes the scale of the warp surface and a divisor when the camera matrix is
  // inverted, so zero and negative values are refused along with NaN and infinity.
  if (c.focal <= 0) return false;
  return cv::checkRange(c.R);
}

// Projection 2 and any value outside the listed ones give the spherical warper, so the result is
// never null for an unknown setting.
cv::Ptr<cv::WarperCreator> MakeWarperCreator(int projection) {
  switch (projection) {
    case 0: return cv::makePtr<cv::PlaneWarper>();
    case 1: return cv::makePtr<cv::CylindricalWarper>();
    case 3: return cv::makePtr<cv::FisheyeWarper>();
    case 4: return cv::makePtr<cv::StereographicWarper>();
    case 5: return cv::makePtr<cv::MercatorWarper>();
    case 6: return cv::makePtr<cv::TransverseMercatorWarper>();
    default: return cv::makePtr<cv::SphericalWarper>();
  }
}

// Kind 2 and unknown values give the graph cut on colour alone; kind 3 also weighs the gradients.
cv::Ptr<cv::detail::SeamFinder> MakeSeamFinder(int kind) {
  using cv::detail::GraphCutSeamFinderBase;
  switch (kind) {
    case 0: return cv::makePtr<cv::detail::NoSeamFinder>();
    case 1: return cv::makePtr<cv::detail::VoronoiSeamFinder>();
    case 3: return cv::makePtr<cv::detail::GraphCutSeamFinder>(GraphCutSeamFinderBase::COST_COLOR_GRAD, 10000.f, 1000.f);
    default: return cv::makePtr<cv::detail::GraphCutSeamFinder>(GraphCutSeamFinderBase::COST_COLOR, 10000.f, 1000.f);
  }
}

PackedDib* StitchPanorama(const StitchSettings& settings, const PackedDib* const* images, unsigned count, const Run& run) {
  using namespace cv::detail;
  if (!images || count < 2) return nullptr;
  // A value out of range falls back to the default, not to the nearest limit: 65 gives 0.65, but 0
  // or 150 gives 1.0. Blend strength works likewise, with 5 as its default.
  const double confThresh =
      settings.confThresh >= 1 && settings.confThresh <= 100 ? settings.confThresh / 100.0 : 1.0;
  const double blendStrength =
      settings.blendStrength >= 1 && settings.blendStrength <= 100 ? double(settings.blendStrength) : 5.0;
  const bool waveCorrection = settings.direction == 0 || settings.direction == 1;
  run.Step(1);

  // CV_Error throws; TryStitchPanorama catches it and returns null.
  if (settings.finderKind == 1) CV_Error(cv::Error::StsNotImplemented, "SURF features are not available");
  // The default strength of 25 gives 25 * 45 + 500 = 1625 features; the clamp keeps the number
  // between 500 and 5000.
  const int featureCount = std::clamp(settings.matchStrength, 0, 100) * 45 + 500;

  std::vector<ImageFeatures> features(count);
  std::vector<cv::Mat> seamImages(count);
  std::vector<cv::Size> fullSizes(count);
  double workScale = 1, seamScale = 1, seamWorkAspect = 1;
  for (unsigned i = 0; i < count; ++i) {
    if (run.Cancelled()) return nullptr;
    const cv::Mat full = InputPixels(images[i]);
    if (full.empty()) return nullptr;
    fullSizes[i] = full.size();
    // The first image sets the scales for all, so one reduced pixel stands for the same number of
    // full-size pixels in every picture and the estimated focal lengths can be compared. The limit
    // of 1.0 keeps small pictures from being enlarged.
    if (i == 0) {
      const double area = double(full.cols) * double(full.rows);
      workScale = std::min(1.0, std::sqrt(kWorkMegapixels * 1e6 / area));
      seamScale = std::min(1.0, std::sqrt(kSeamMegapixels * 1e6 / area));
      // The cameras are estimated in work-size pixels; this ratio converts them to seam-size
      // pixels, 0.091 / 0.224 = 0.408 for a first image of 12 megapixels.
      seamWorkAspect = seamScale / workScale;
    }
    cv::Mat work;
    cv::resize(full, work, cv::Size(), workScale, workScale, cv::INTER_LINEAR);
    FindGridOrbFeatures(work, featureCount, features[i]);
    features[i].img_idx = int(i);
    features[i].img_size = work.size();
    cv::resize(full, seamImages[i], cv::Size(), seamScale, seamScale, cv::INTER_LINEAR);
  }
  if (run.Cancelled()) return nullptr;
  run.Step(3);

  std::vector<MatchesInfo> pairwise;
  {
    BestOf2NearestMatcher matcher(false, float(settings.matchConf) / 100.f);
    matcher(features, pairwise);
    matcher.collectGarbage();
  }
  if (run.Cancelled()) return nullptr;
  run.Step(10);

  // Drops the pictures not linked to the largest group by confident matches. OpenCV cuts features
  // and pairwise down in place and returns the original indices of those kept.
  std::vector<int> kept = leaveBiggestComponent(features, pairwise, float(confThresh));
  if (kept.size() < 2 || run.Cancelled()) return nullptr;
  run.Step(12);

  // The other per-image lists must be cut the same way, or cameras would be paired with the wrong
  // pictures: with kept = {0, 2, 3}, position 1 now means images[2].
  std::vector<const PackedDib*> keptImages;
  std::vector<cv::Mat> keptSeam;
  std::vector<cv::Size> keptSizes;
  for (int index : kept) {
    if (run.Cancelled()) return nullptr;
    keptImages.push_back(images[index]);
    keptSeam.push_back(seamImages[size_t(index)]);
    keptSizes.push_back(fullSizes[size_t(index)]);
  }
  seamImages.swap(keptSeam);
  keptSeam.clear();
  fullSizes.swap(keptSizes);
  const size_t n = keptImages.size();
  if (n < 2) return nullptr;

  // The estimator and the adjuster say when they failed; going on with their
  // cameras then warps onto areas of absurd size (or NaN), so stop as
  // cv::Stitcher does.
  std::vector<CameraParams> cameras;
  if (!HomographyBasedEstimator(false)(features, pairwise, cameras) || cameras.size() != n) return nullptr;
  run.Step(15);
  for (CameraParams& camera : cameras) {
    if (run.Cancelled()) return nullptr;
    cv::Mat r;
    // The estimator's rotations are doubles, while OpenCV's adjusters and warpers assert 32-bit
    // floats.
    camera.R.convertTo(r, CV_32F);
    camera.R = r;
  }
  run.Step(20);

  cv::Ptr<BundleAdjusterBase> adjuster;
  if (settings.bundleAdjust == 1)
    adjuster = cv::makePtr<BundleAdjusterReproj>();
  else
    adjuster = cv::makePtr<cx::multiimage::SparseRayAdjuster>();
  adjuster->setConfThresh(confThresh);
  // Marks the focal length, principal point and aspect as free to change. The reprojection
  // adjuster reads this mask; the Jacobian of SparseRayAdjuster does not consult it and varies
  // just focal length and rotation.
  cv::Mat_<uchar> refine = cv::Mat::zeros(3, 3, CV_8U);
  refine(0, 0) = refine(0, 1) = refine(0, 2) = refine(1, 1) = refine(1, 2) = 1;
  adjuster->setRefinementMask(refine);
  if (!(*adjuster)(features, pairwise, cameras)) return nullptr;
  // Checked separately from the adjuster's own answer, because these numbers decide the size of
  // every later allocation.
  for (const CameraParams& camera : cameras)
    if (!FiniteCamera(camera)) return nullptr;
  run.Step(30);

  std::vector<double> focals;
  for (const CameraParams& camera : cameras) focals.push_back(camera.focal);
  std::sort(focals.begin(), focals.end());
  // The median focal length is the warp scale, so one outlier hardly moves it: 500, 520, 900 gives
  // 520, and 500, 520, 560, 900 gives 540.
  const float warpedScale = focals.size() % 2 == 1
                                ? float(focals[focals.size() / 2])
                                : float(focals[focals.size() / 2 - 1] + focals[focals.size() / 2]) * 0.5f;

  if (waveCorrection) {
    std::vector<cv::Mat> rotations;
    for (const CameraParams& camera : cameras) rotations.push_back(camera.R.clone());
    // Levels the wavy drift of a panorama by turning all rotations together. The rotations are
    // recalculated here, so the cameras are checked for finite values a second time.
    waveCorrect(rotations, settings.direction == 0 ? WAVE_CORRECT_HORIZ : WAVE_CORRECT_VERT);
    for (size_t i = 0; i < n; ++i) cameras[i].R = rotations[i];
    for (const CameraParams& camera : cameras)
      if (!FiniteCamera(camera)) return nullptr;
  }
  if (run.Cancelled()) return nullptr;
  run.Step(32);

  std::vector<cv::Mat> masks(n);
  for (size_t i = 0; i < n; ++i) {
    if (run.Cancelled()) return nullptr;
    masks[i].create(seamImages[i].size(), CV_8U);
    masks[i].setTo(cv::Scalar::all(255));
  }
  run.Step(33);

  cv::Ptr<cv::WarperCreator> creator = MakeWarperCreator(settings.projection);
  // The warp scale is in work-size pixels and must shrink with the pictures: 800 at a ratio of
  // 0.408 becomes about 326.
  cv::Ptr<RotationWarper> warper = creator->create(float(warpedScale * seamWorkAspect));
  std::vector<cv::Point> corners(n);
  std::vector<cv::UMat> warpedImages(n), warpedMasks(n);
  std::vector<cv::Size> sizes(n);
  for (size_t i = 0; i < n; ++i) {
    if (run.Cancelled()) return nullptr;
    cv::Mat_<float> k;
    cameras[i].K().convertTo(k, CV_32F);
    const float swa = float(seamWorkAspect);
    // Focal lengths and centre scale with the picture; the bottom row of the matrix stays as it
    // is.
    k(0, 0) *= swa, k(0, 2) *= swa, k(1, 1) *= swa, k(1, 2) *= swa;
    corners[i] = warper->warp(seamImages[i], k, cameras[i].R, cv::INTER_LINEAR, cv::BORDER_REFLECT, warpedImages[i]);
    sizes[i] = warpedImages[i].size();
    // Nearest-neighbour sampling keeps the mask at 0 or 255 and the constant border leaves
    // everything outside the picture at 0. The picture itself is warped with a reflected border,
    // so no black bleeds into its edges.
    warper->warp(masks[i], k, cameras[i].R, cv::INTER_NEAREST, cv::BORDER_CONSTANT, warpedMasks[i]);
  }
  // The compensator reads the 8-bit pictures and the graph cut seam finder needs floats, so both
  // sets exist for a while.
  std::vector<cv::UMat> floatImages(n);
  for (size_t i = 0; i < n; ++i) {
    if (run.Cancelled()) return nullptr;
    warpedImages[i].convertTo(floatImages[i], CV_32F);
  }
  run.Step(35);

  const int compensatorKind = settings.exposure == 0   ? ExposureCompensator::NO
                              : settings.exposure == 1 ? ExposureCompensator::GAIN
                                                       : ExposureCompensator::GAIN_BLOCKS;
  cv::Ptr<ExposureCompensator> compensator = ExposureCompensator::createDefault(compensatorKind);
  // Must come before the seam search: gains are measured where the masks overlap, and find() then
  // cuts those same masks back along the seams.
  compensator->feed(corners, warpedImages, warpedMasks);
  if (run.Cancelled()) return nullptr;
  run.Step(40);

  MakeSeamFinder(settings.seamFinder)->find(floatImages, corners, warpedMasks);
  if (run.Cancelled()) return nullptr;
  run.Step(50);

  // Frees the seam-size pictures before full-size work begins; warpedMasks stays, since the loop
  // below needs the seams.
  seamImages.clear();
  warpedImages.clear();
  floatImages.clear();
  masks.clear();

  cv::Ptr<Blender> blender;
  double composeWorkAspect = 1;
  cv::Mat result, resultMask;
  for (size_t k = 0; k < n; ++k) {
    if (run.Cancelled()) return nullptr;
    // The division is whole: 4 pictures give steps 50, 62, 74 and 86, and more than 50 pictures
    // stay at 50.
    run.Step(int(50 + k * (50 / n)));
    cv::Mat full = InputPixels(keptImages[k]);
    if (full.empty()) return nullptr;
    // Done once, since it multiplies the cameras in place; a second pass would scale them again.
    // All corners and sizes are worked out now because the blender needs the full layout before
    // its first picture.
    if (k == 0) {
      composeWorkAspect = 1.0 / workScale;
      warper = creator->create(float(warpedScale * composeWorkAspect));
      for (size_t i = 0; i < n; ++i) {
        cameras[i].focal *= composeWorkAspect;
        cameras[i].ppx *= composeWorkAspect;
        cameras[i].ppy *= composeWorkAspect;
        cv::Mat kf;
        cameras[i].K().convertTo(kf, CV_32F);
        const cv::Rect roi = warper->warpRoi(fullSizes[i], kf, cameras[i].R);
        corners[i] = roi.tl();
        sizes[i] = roi.size();
      }
    }
    cv::Mat kf;
    cameras[k].K().convertTo(kf, CV_32F);
    // The picture and its mask go through one map: a warper's warp builds
    // the map and remaps, and at full size building it costs more than the
    // remap itself.
    cv::Mat warped, warpedMask;
    {
      cv::UMat xmap, ymap;
      const cv::Rect roi = warper->buildMaps(full.size(), kf, cameras[k].R, xmap, ymap);
      // buildMaps returns a rectangle one short of its maps in each direction: maps of 100 x 50
      // come with a 99 x 49 rectangle. Adding one also matches the sizes warpRoi gave.
      warped.create(roi.height + 1, roi.width + 1, full.type());
      cv::remap(full, warped, xmap, ymap, cv::INTER_LINEAR, cv::BORDER_REFLECT);
      if (run.Cancelled()) return nullptr;
      cv::Mat mask(full.size(), CV_8U, cv::Scalar::all(255));
      // Frees an expanded copy as early as possible; for a picture read in place only the view
      // goes. The mask above needed its size first.
      full.release();
      warpedMask.create(roi.height + 1, roi.width + 1, CV_8U);
      cv::remap(mask, warpedMask, xmap, ymap, cv::INTER_NEAREST, cv::BORDER_CONSTANT);
    }
    // The gains are applied while the pixels are still 8-bit; the index is the picture's position
    // in the earlier feed().
    compensator->apply(int(k), corners[k], warped, warpedMask);
    cv::Mat warped16;
    // The plain blender accepts only signed 16-bit pictures, and the multi-band one takes them
    // too.
    warped.convertTo(warped16, CV_16S);
    warped.release();
    cv::Mat dilated, seamMask;
    // Growing the small mask by a pixel lets neighbours overlap slightly at the seam once
    // enlarged, so rounding leaves no gap between them. The AND below then removes whatever lies
    // outside the warped picture.
    cv::dilate(warpedMasks[k], dilated, cv::Mat());
    cv::resize(dilated, seamMask, warpedMask.size(), 0, 0, cv::INTER_LINEAR);
    warpedMask = seamMask & warpedMask;
    if (run.Cancelled()) return nullptr;
    if (!blender) {
      blender = Blender::createDefault(Blender::MULTI_BAND, cv::ocl::useOpenCL());
      const cv::Rect area = resultRoi(corners, sizes);
      // The blend width follows the panorama's size: 8000 x 3000 at strength 5 gives 4899 * 0.05 =
      // 245 pixels, whose base-2 logarithm rounds up to 8, hence 7 bands. Under one pixel there is
      // nothing to blend, and the pictures are simply laid down.
      const double blendWidth = std::sqrt(double(area.area())) * blendStrength / 100.0;
      if (blendWidth < 1.0) {
        blender = Blender::createDefault(Blender::NO, false);
      } else if (auto* multiBand = dynamic_cast<MultiBandBlender*>(blender.get())) {
        multiBand->setNumBands(int(std::ceil(std::log(blendWidth) / std::log(2.0)) - 1.0));
      }
      // Reserves the whole canvas, so it must run before the first feed().
      blender->prepare(corners, sizes);
    }
    if (run.Cancelled()) return nullptr;
    blender->feed(warped16, warpedMask, corners[k]);
  }
  if (run.Cancelled()) return nullptr;
  blender->blend(result, resultMask);
  // The blenders give signed 16-bit pixels; convertTo clips values outside 0 to 255 that blending
  // can produce.
  if (result.type() != CV_8UC3) {
    cv::Mat eight;
    result.convertTo(eight, CV_8UC3, 1, 0);
    result = eight;
  }
  run.Step(100);
  // images[0] is the first picture handed in, even when it was not among those kept.
  return MatToDib(result, images[0]);
}

}  // namespace

PackedDib* TryStitchPanorama(const StitchSettings& settings, const PackedDib* const* images, unsigned count,
                             const std::atomic<int>* cancel, const StitchProgressPoster& post) {
  const Run run{cancel, post};
  // Memory running out inside a plain container raises std::bad_alloc, not
  // OpenCV's type; either ends the run with nothing, so the job thread always
  // gets back to post its result.
  try {
    // The full-size warps and the blender's pyramids go on huge pages.
    const cx::multiimage::HugePageMats hugePages;
    // hugePages stays alive for this whole call and is destroyed on return and on a throw alike.
    return StitchPanorama(settings, images, count, run);
  } catch (const std::exception&) {
    return nullptr;
  }
}
