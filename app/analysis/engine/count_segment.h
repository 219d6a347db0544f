#pragma once
// The image steps of the count engine: segmentation, contour analysis and
// drawing. Pure functions over OpenCV matrices (colour images CV_8UC3 in
// blue, green, red order; masks CV_8UC1, 255 on objects); every failure is
// an exception for the engine to catch.
#include <vector>

#include <opencv2/core.hpp>

#include "app/analysis/engine/count_engine.h"

namespace cx::analysis {

using Polyline = std::vector<cv::Point>;

// Methods 0 (watershed), 1 (Otsu dark) and 2 (Otsu bright).
cv::Mat SegmentInitial(const cv::Mat& colour, int method);
// Methods 3 and 4: pixels whose three channels all lie in their slot ranges;
// `hsv` converts the input to full-range hue, saturation, value first.
cv::Mat SegmentByRanges(const cv::Mat& colour, bool hsv, const CountParams& params);
// Method 5: the union and difference of the picked colour cubes, in picking
// order. Empty for no entries.
cv::Mat SegmentByColorCube(const cv::Mat& source, const std::vector<ColorCubeEntry>& cubes);

// Cuts the polyline into the mask (black, two pixels) and, when `work` is
// not null, shows it there in red (one pixel).
void CutSplitLine(cv::Mat& mask, cv::Mat* work, const Polyline& line);

// Traces, filters, measures and draws the objects of `mask` on a copy of
// `work`.
cv::Mat RenderResult(const cv::Mat& work, const cv::Mat& mask, const CountParams& params,
                     std::vector<CountObjectRecord>* objects);
// `work` with the mask's pixels in the highlight colour (0 components as 1).
cv::Mat RenderPreview(const cv::Mat& work, const cv::Mat& mask, const int32_t highlight[3]);

// Histograms of the three channels in slot order and their lowest modes.
void ChannelHistograms(const cv::Mat& image, float out[768], int32_t modes[3]);

}  // namespace cx::analysis
