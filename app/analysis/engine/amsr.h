#pragma once
// The steps of the adaptive multi-scale retinex (AmsrDib), on double planes.
#include <opencv2/core.hpp>

namespace cx::analysis {

// A Gaussian blur (reflect-101 border) of a wide sigma at a fraction of the
// cost: the plane is reduced by block averages, blurred with the matching
// sigma and enlarged again; below `exactBelow` the blur is the library's
// own. The surround of the retinex and of local colour correction.
cv::Mat WideGaussianBlur(const cv::Mat& src, double sigma, double exactBelow = 24.0);

// ln(max(V, 1)) - ln(max(G, 1)) with G the Gaussian surround of the sigma.
cv::Mat SingleScaleRetinex(const cv::Mat& v, double sigma);
// Stretches the values between the low and high percentiles over 0..255;
// constant at the upper point when the two coincide.
cv::Mat PercentileStretch(const cv::Mat& r, double lowPercent, double highPercent);
// exp(-(V - centre)^2 / (2 width^2)).
cv::Mat BrightnessMembership(const cv::Mat& v, double centre, double width);

}  // namespace cx::analysis
