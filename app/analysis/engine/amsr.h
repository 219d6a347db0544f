#pragma once
// The steps of the adaptive multi-scale retinex (AmsrDib), on double planes.
#include <vector>

#include <opencv2/core.hpp>

namespace cx::analysis {

// A Gaussian blur (reflect-101 border) of a wide sigma at a fraction of the
// cost: the plane is reduced by block averages, blurred with the matching
// sigma and enlarged again; below `exactBelow` the blur is the library's
// own. The surround of the retinex and of local colour correction.
cv::Mat WideGaussianBlur(const cv::Mat& src, double sigma, double exactBelow = 24.0);

// The surround WideGaussianBlur gives for a wide sigma, of a byte plane,
// times `scale`, held at its reduced size: rows of the full-size surround
// are enlarged one at a time on request, so a large picture never needs a
// full-size plane of it (nor of the plane as doubles). The reduction is by
// `factor` (at least 2); values match the whole-plane blur within rounding.
class ReducedSurround {
 public:
  ReducedSurround(const cv::Mat& bytes, double sigma, int factor, double scale = 1.0);
  // Row `y` of the surround: as many values as the plane has columns.
  void Row(int y, double* out);

 private:
  // Enlarges row `index` of the reduced crop across into held row `k`.
  void Enlarge(int index, int k);

  cv::Mat crop_;  // the reduced, blurred pixels over the picture, one more on each side
  int factor_ = 2;
  int cols_ = 0;
  std::vector<int> left_;       // per output column: the crop column on its left
  std::vector<float> weight_;   // and the weight of the one after it
  cv::Mat across_[2];           // the two crop rows an output row is between, enlarged
  int held_[2] = {-1, -1};      // which crop rows they are (consecutive rows share them)
};

// ln(max(V, 1)) - ln(max(G, 1)) with G the Gaussian surround of the sigma.
cv::Mat SingleScaleRetinex(const cv::Mat& v, double sigma);
// Stretches the values between the low and high percentiles over 0..255;
// constant at the upper point when the two coincide.
cv::Mat PercentileStretch(const cv::Mat& r, double lowPercent, double highPercent);
// exp(-(V - centre)^2 / (2 width^2)).
cv::Mat BrightnessMembership(const cv::Mat& v, double centre, double width);

}  // namespace cx::analysis
