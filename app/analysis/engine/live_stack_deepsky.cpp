// The deep-sky path: star extraction, BRISK matching and a homography.
#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>

#include "app/analysis/engine/live_stack.h"

namespace {

// `key` is the smallest edge distance at which `size` applies.
struct SizeEntry {
  float key;
  float size;
};

// Edge distance (pixels) -> keypoint size; the sizes grow by about 1.055.
const SizeEntry kStarSizes[61] = {
    {13, 7.4f},     {14, 8.3f},     {15, 8.69f},    {16, 9.32f},    {17, 9.65f},    {18, 10.73f},
    {19, 11.32f},   {20, 11.93f},   {21, 12.58f},   {22, 13.27f},   {24, 14.0f},    {25, 14.76f},
    {26, 15.56f},   {27, 16.41f},   {29, 17.31f},   {30, 18.25f},   {32, 19.25f},   {33, 20.3f},
    {35, 21.41f},   {37, 22.58f},   {39, 23.81f},   {41, 25.11f},   {43, 26.48f},   {45, 27.92f},
    {48, 29.45f},   {50, 31.05f},   {53, 32.75f},   {56, 34.53f},   {59, 36.42f},   {62, 38.41f},
    {65, 40.5f},    {69, 42.71f},   {72, 45.04f},   {76, 47.5f},    {80, 50.1f},    {85, 52.83f},
    {89, 55.71f},   {94, 58.75f},   {99, 61.96f},   {104, 65.34f},  {110, 68.91f},  {116, 72.67f},
    {122, 76.63f},  {129, 80.82f},  {136, 85.23f},  {143, 89.88f},  {151, 94.78f},  {159, 99.96f},
    {168, 104.41f}, {177, 112.17f}, {186, 117.24f}, {196, 123.72f}, {207, 130.38f}, {218, 137.5f},
    {230, 145.01f}, {242, 152.92f}, {256, 161.26f}, {269, 170.15f}, {284, 179.35f}, {299, 189.13f},
    {316, 200.0f},
};

// Grey image for star finding: 16-bit frames are found on an 8-bit copy (the
// histogram and contour steps work on 8-bit data) and still warped at 16 bits.
cv::Mat Grey8(const cv::Mat& image) {
  cv::Mat grey = image;
  if (image.channels() > 1) cv::cvtColor(image, grey, cv::COLOR_RGB2GRAY);
  // A one-channel input still shares its pixels here, and star extraction may median-filter its
  // image in place; the clone keeps the caller's frame unchanged.
  if (grey.depth() == CV_8U) return grey.clone();
  cv::Mat narrow;
  // 65535 / 257 is exactly 255, so the full 16-bit range maps onto the full 8-bit one.
  grey.convertTo(narrow, CV_8U, 1.0 / 257.0);
  return narrow;
}

}  // namespace

// A star field seen through a telescope never flips between frames: a
// mirroring homography is a false match, as is one that is not finite.
bool UsableHomography(const cv::Mat& h) {
  if (h.empty() || h.rows != 3 || h.cols != 3 || h.type() != CV_64F) return false;
  if (!cv::checkRange(h)) return false;
  const double w = h.at<double>(2, 2);
  if (!(std::fabs(w) > 1e-12)) return false;
  // A homography is defined only up to a factor, so each of the four entries counts divided by w,
  // the determinant by w * w: all entries doubled give 4 / 4 = 1 for the identity.
  const double det = (h.at<double>(0, 0) * h.at<double>(1, 1) - h.at<double>(0, 1) * h.at<double>(1, 0)) / (w * w);
  return std::isfinite(det) && det > 1e-6;
}

bool PlausibleFieldMotion(const cv::Mat& h, int inliers, cv::Size frame) {
  if (!UsableHomography(h) || inliers < kMinFieldInliers) return false;
  const double w = h.at<double>(2, 2);
  // Between two frames the field only drifts and turns: the linear part
  // stays close to a rotation, and perspective changes the scale across
  // the frame by a few per cent at most.
  const cv::Matx22d a(h.at<double>(0, 0) / w, h.at<double>(0, 1) / w, h.at<double>(1, 0) / w, h.at<double>(1, 1) / w);
  cv::Matx21d singular;
  cv::SVD::compute(a, singular, cv::SVD::NO_UV);
  // The singular values are the largest and smallest stretch, in that order. A pure rotation gives
  // 1 and 1; a uniform zoom of 1.2 fails the first test, a squeeze to 0.8 along one axis the
  // second.
  if (singular(0) > 1.1 || singular(1) < 0.9) return false;
  // Bounds how far the projective divisor moves from 1 across the frame: 0.00002 in both terms on
  // a 1000 x 1000 frame gives 0.04 and passes.
  const double perspective =
      std::fabs(h.at<double>(2, 0) / w) * frame.width + std::fabs(h.at<double>(2, 1) / w) * frame.height;
  return perspective < 0.05;
}

// The keys ascend, so the last one not above d wins: 23.5 takes the entry of key 22, size 13.27.
// Distances below 13 get the first size, those from 316 up the last.
float StarSizeForMargin(float d) {
  float size = kStarSizes[0].size;
  for (int i = 1; i < 61; ++i) {
    if (kStarSizes[i].key <= d) size = kStarSizes[i].size;
  }
  return size;
}

void RemoveCloseStars(std::vector<cv::KeyPoint>& stars, int distance) {
  const double limit = double(distance) * distance;
  for (size_t a = 1; a < stars.size(); ++a) {
    for (size_t b = 0; b < a; ++b) {
      // Offsets lose their fraction before the comparison: with distance 5, stars 5.3 apart in x
      // alone count as 5 and stay, as 25 > 25 is false. A distance of 0 drops nothing.
      const double dx = std::trunc(double(stars[a].pt.x) - stars[b].pt.x);
      const double dy = std::trunc(double(stars[a].pt.y) - stars[b].pt.y);
      if (limit > dx * dx + dy * dy) {
        // Stars are only marked here and removed after the loops, so a marked star still counts
        // against later ones.
        stars[a].size = -1;
        stars[b].size = -1;
        break;
      }
    }
  }
  std::vector<cv::KeyPoint> kept;
  kept.reserve(stars.size());
  for (const cv::KeyPoint& k : stars)
    if (k.size >= 0) kept.push_back(k);
  stars.swap(kept);
}

void ipex_livestack::ExtractStars(cv::Mat& grey, float thresholdFactor, int medianSize, int backgroundSize,
                                  std::vector<cv::KeyPoint>& stars) const {
  if (median_prefilter) cv::medianBlur(grey, grey, medianSize);
  const int bins = grey.depth() == CV_8U ? 256 : 65536;
  cv::Mat hist;
  const int channels[] = {0};
  const int histSize[] = {bins};
  cv::calcHist(&grey, 1, channels, cv::Mat(), hist, 1, histSize, nullptr, true, false);
  cv::Point peakAt;
  cv::minMaxLoc(hist, nullptr, nullptr, nullptr, &peakAt);
  // The histogram is a single column, so the row of its maximum is the grey level of the
  // background peak.
  const int p = peakAt.y;
  const float* h = hist.ptr<float>();

  // Otsu's threshold over the bins from the background peak upwards.
  double total = 0, weighted = 0;
  for (int i = p; i < bins; ++i) {
    total += h[i];
    weighted += float(i) * h[i];
  }
  const double scale = total > 0 ? 1.0 / total : 0.0;
  const double mu = scale * weighted;
  int t = 0;
  double best = 0, q1 = 0, mu1 = 0;
  for (int i = p; i < bins; ++i) {
    const double pi = h[i] * scale;
    // Turns the mean of the lower class back into a sum before the next bin joins it. With half
    // the pixels at 10 and half at 20, the first step gives q1 = 0.5, mu1 = 10, mu2 = 20 and sigma
    // = 0.25 * 100 = 25, so t = 10.
    mu1 *= q1;
    q1 += pi;
    const double q2 = 1.0 - q1;
    // Skips splits that leave one class practically empty, where the divisions below would be by
    // nearly zero. If no split qualifies, t stays 0.
    if (std::min(q1, q2) < 1.1920928955078125e-07 || std::max(q1, q2) > 0.9999998807907104) continue;
    mu1 = (mu1 + i * pi) / q1;
    const double mu2 = (mu - q1 * mu1) / q2;
    const double sigma = q1 * q2 * (mu1 - mu2) * (mu1 - mu2);
    if (sigma > best) {
      best = sigma;
      t = i;
    }
  }

  cv::Mat background;
  cv::boxFilter(grey, background, grey.depth(), cv::Size(backgroundSize, backgroundSize), cv::Point(-1, -1), true,
                cv::BORDER_DEFAULT);
  const double m = cv::mean(background)[0];
  cv::Mat threshold;
  // Each pixel's threshold is its local box mean shifted by t - m, times the factor: with factor
  // 1, t = 60 and m = 20, a local mean of 30 gives 70. The subtraction that follows saturates at
  // 0, so only pixels above their threshold stay non-zero.
  background.convertTo(threshold, grey.depth(), thresholdFactor, (t - m) * thresholdFactor);
  cv::Mat diff;
  cv::subtract(grey, threshold, diff);
  cv::threshold(diff, diff, 0, bins - 1, cv::THRESH_BINARY);
  std::vector<std::vector<cv::Point>> contours;
  cv::findContours(diff, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);

  const int width = grey.cols, height = grey.rows;
  // A twentieth of the shorter side, 54 pixels for 1920 x 1080; stars whose centroid lies nearer
  // to an edge are skipped below.
  const int margin = std::min(height / 20, width / 20);
  const bool contrast = retain_best;
  const int minArea = min_star_area;
  for (const auto& contour : contours) {
    const cv::Rect r = cv::boundingRect(contour);
    const int area = r.width * r.height;
    if (area < minArea) continue;
    float S = 0, SX = 0, SY = 0, K = 0;
    if (contrast) {
      float ring = 0;
      // The window is three boxes wide and high, cut at the frame, so an uncut ring covers eight
      // box areas. A box averaging 100 in a ring averaging 20 gets K = 5.
      const int y0 = std::max(r.y - r.height, 0), y1 = std::min(r.y + 2 * r.height, height);
      const int x0 = std::max(r.x - r.width, 0), x1 = std::min(r.x + 2 * r.width, width);
      for (int y = y0; y < y1; ++y) {
        const uint8_t* row = grey.ptr<uint8_t>(y);
        for (int x = x0; x < x1; ++x) {
          const float v = row[x];
          if (r.contains(cv::Point(x, y))) {
            S += v;
            SX += x * v;
            SY += y * v;
          } else {
            ring += v;
          }
        }
      }
      K = (S / area) / (ring / (8.0f * area));
    } else {
      for (int y = r.y; y < r.y + r.height; ++y) {
        const uint8_t* row = grey.ptr<uint8_t>(y);
        for (int x = r.x; x < r.x + r.width; ++x) {
          // Squared weights pull the centroid towards the bright pixels: neighbours of 10 and 20
          // at x = 0 and 1 give 400 / 500 = 0.8, where plain weights give 0.67.
          const float v2 = float(row[x]) * float(row[x]);
          S += v2;
          SX += x * v2;
          SY += y * v2;
        }
      }
    }
    if (!(S > 0)) continue;  // an all-zero box has no centroid
    const float cx = SX / S, cy = SY / S;
    const float d = std::min(std::min(cx, width - 1 - cx), std::min(cy, height - 1 - cy));
    if (margin > d) continue;
    // The response ranks stars when only the best are kept. `scale` is the same for the whole
    // image and does not change the order; without the contrast measure K is 0.
    stars.emplace_back(cv::Point2f(cx, cy), StarSizeForMargin(d), -1.0f, float(K * scale), 0, -1);
  }
}

// Finds stars in the frame and the reference, matches their descriptors and warps the frame by the
// resulting homography. Every refusal returns before Accumulate, so a rejected frame leaves the
// stack as it was. Without `align` the frame is added unmoved.
int ipex_livestack::StackDeepSky(const cv::Mat& frame) {
  cv::Mat q;
  if (!align) {
    q = frame.clone();
  } else {
    // The reference's stars are extracted anew for each frame because, outside mode 1, Accumulate
    // replaces `reference` with the new average.
    cv::Mat greyReference = Grey8(reference), greyFrame = Grey8(frame);
    std::vector<cv::KeyPoint> sf, sr;
    const float factor = threshold_factor;
    const int median = median_size, box = background_size;
    ExtractStars(greyFrame, factor, median, box, sf);
    ExtractStars(greyReference, factor, median, box, sr);
    const int keep = max_stars;
    if (retain_best && keep >= 0) {
      cv::KeyPointsFilter::retainBest(sr, keep);
      cv::KeyPointsFilter::retainBest(sf, keep);
    }
    if (remove_close_stars) {
      RemoveCloseStars(sr, min_star_distance);
      RemoveCloseStars(sf, min_star_distance);
    }
    // A homography has eight degrees of freedom and needs at least four point pairs.
    if (sf.size() < 4 || sr.size() < 4) return 2;
    if (!describer_) describer_ = cv::BRISK::create(30, 3, 1.0f);
    const cv::Ptr<cv::BRISK> brisk = describer_.dynamicCast<cv::BRISK>();
    cv::Mat df, dr;
    // BRISK removes keypoints it cannot describe from the vector it is given, so descriptor row i
    // still belongs to star i, but the counts must be checked again.
    brisk->compute(greyFrame, sf, df);
    brisk->compute(greyReference, sr, dr);
    if (df.rows < 4 || dr.rows < 4) return 3;
    // Without cross-checking, several frame stars may match the same reference star; RANSAC has to
    // sort out the false pairs.
    cv::BFMatcher matcher(cv::NORM_HAMMING, false);
    std::vector<cv::DMatch> matches;
    matcher.match(df, dr, matches);
    if (matches.size() < 4) return 3;
    std::vector<cv::Point2f> pf, pr;
    pf.reserve(matches.size());
    pr.reserve(matches.size());
    for (const cv::DMatch& match : matches) {
      // The frame is the query side and the reference the train side, so the homography maps frame
      // coordinates onto the reference, the direction warpPerspective expects.
      pf.push_back(sf[size_t(match.queryIdx)].pt);
      pr.push_back(sr[size_t(match.trainIdx)].pt);
    }
    cv::Mat mask(int(pf.size()), 1, CV_8U, cv::Scalar(0));
    const cv::Mat h = cv::findHomography(pf, pr, cv::RANSAC, 1.0, mask, 2000, 0.995);
    // The mask marks the matches RANSAC kept within 1 pixel, and their count is the support. An
    // empty matrix, returned when no homography is found, is also refused here.
    if (!PlausibleFieldMotion(h, cv::countNonZero(mask), frame.size())) return 3;
    last_transform = h;
    q = reference.clone();
    // Pixels the moved frame does not reach become 0; they do not keep the reference's values.
    cv::warpPerspective(frame, q, h, frame.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
  }
  Accumulate(q);
  return 0;
}
