/*
 * Turns a colour image into a 0/255 object mask, and a mask into measured, numbered and drawn
 * objects. The mask comes from grey levels, from channel ranges or from picked colour cubes.
 * CutSplitLine changes a mask in place, so it has to run before RenderResult traces that mask for
 * the cut to separate objects. RenderResult and RenderPreview draw on a copy of the working image
 * and throw when its size differs from the mask's. No state is kept between calls.
 */
#include "app/analysis/engine/count_segment.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

namespace cx::analysis {

namespace {

cv::Mat Grey(const cv::Mat& colour) {
  cv::Mat grey;
  cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
  return grey;
}

cv::Scalar Bgr(const int32_t c[3]) { return cv::Scalar(c[0], c[1], c[2]); }

// Channel order (0, 1, 2) of the image is slot order (3, 2, 1).
cv::Scalar SlotsToChannels(int64_t s1, int64_t s2, int64_t s3) {
  return cv::Scalar(double(s3), double(s2), double(s1));
}

}  // namespace

cv::Mat SegmentInitial(const cv::Mat& colour, int method) {
  const cv::Mat grey = Grey(colour);
  cv::Mat mask;
  // Any method other than 1 or 2 falls through to the watershed below.
  if (method == 1 || method == 2) {
    const int kind = method == 1 ? cv::THRESH_BINARY_INV : cv::THRESH_BINARY;
    cv::threshold(grey, mask, 0, 255, kind | cv::THRESH_OTSU);
    return mask;
  }
  // Watershed: the eroded cores carry 255, the rest of the twice dilated
  // objects 128; the watershed only shares out the background beyond them,
  // so the objects are the cores. Touching cores stay one object until a
  // split line cuts them apart.
  cv::Mat dark, cores, band;
  cv::threshold(grey, dark, 0, 255, cv::THRESH_BINARY_INV | cv::THRESH_OTSU);
  cv::erode(dark, cores, cv::Mat(), cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
  cv::dilate(dark, band, cv::Mat(), cv::Point(-1, -1), 2, cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
  cv::threshold(band, band, 1, 128, cv::THRESH_BINARY);
  cv::Mat markers = cv::Mat::zeros(colour.size(), CV_8UC1);
  // The 8-bit sum saturates: a core pixel gives 128 + 255 = 255, the rest of the band stays 128,
  // and 0 is left for the watershed to assign.
  cv::add(band, cores, markers);
  cv::Mat labels;
  markers.convertTo(labels, CV_32S, 1, 0);
  cv::watershed(colour, labels);
  // Watershed marks boundaries with -1, which saturates to 0 here, so the threshold above 128
  // keeps only pixels labelled 255.
  labels.convertTo(markers, CV_8U);
  cv::threshold(markers, mask, 128, 255, cv::THRESH_BINARY);
  return mask;
}

cv::Mat SegmentByRanges(const cv::Mat& colour, bool hsv, const CountParams& params) {
  // The clone keeps the in-place HSV conversion from writing into the caller's pixels.
  cv::Mat input = colour.clone();
  if (hsv) cv::cvtColor(input, input, cv::COLOR_BGR2HSV_FULL);
  const int32_t* v = params.channelValue;
  const int32_t* e = params.channelExtent;
  const cv::Scalar lower = SlotsToChannels(v[0], v[1], v[2]);
  // Sums are taken in 64 bits so that value + extent cannot overflow. Both bounds are inclusive:
  // value 100 with extent 20 accepts 100..120. A sum above 255 does not wrap round, so a hue range
  // stops at 255. With `hsv`, hue is channel 0 and therefore slot 3.
  const cv::Scalar upper =
      SlotsToChannels(int64_t(v[0]) + e[0], int64_t(v[1]) + e[1], int64_t(v[2]) + e[2]);
  cv::Mat mask;
  cv::inRange(input, lower, upper, mask);
  return mask;
}

cv::Mat SegmentByColorCube(const cv::Mat& source, const std::vector<ColorCubeEntry>& cubes) {
  cv::Mat mask;
  for (const ColorCubeEntry& entry : cubes) {
    cv::Mat cube;
    cv::inRange(source, SlotsToChannels(entry.low[0], entry.low[1], entry.low[2]),
                SlotsToChannels(entry.high[0], entry.high[1], entry.high[2]), cube);
    if (mask.empty()) {
      mask = cube;  // the first entry starts the selection whatever its mode
    } else if (entry.mode >= 0) {
      cv::bitwise_or(mask, cube, mask);
    } else {
      // Inverts the 0/255 cube so that the AND removes its pixels. Order matters: a later entry
      // with mode 0 or more can bring removed pixels back.
      cv::threshold(cube, cube, 1, 255, cv::THRESH_BINARY_INV);
      cv::bitwise_and(mask, cube, mask);
    }
  }
  return mask;
}

void CutSplitLine(cv::Mat& mask, cv::Mat* work, const Polyline& line) {
  // Written as k + 1 < size because size() - 1 would wrap for an empty line; fewer than two points
  // draw nothing.
  for (size_t k = 0; k + 1 < line.size(); ++k) {
    if (work) cv::line(*work, line[k], line[k + 1], cv::Scalar(0, 0, 255), 1, cv::LINE_8, 0);
    // A diagonal cut one pixel wide would leave the halves touching at corners, and findContours
    // joins such pixels into one object.
    cv::line(mask, line[k], line[k + 1], cv::Scalar(0), 2, cv::LINE_8, 0);
  }
}

cv::Mat RenderResult(const cv::Mat& work, const cv::Mat& mask, const CountParams& params,
                     std::vector<CountObjectRecord>* objects) {
  if (work.empty() || mask.empty() || mask.size() != work.size()) throw cv::Exception();
  objects->clear();
  cv::Mat out = work.clone();
  cv::Mat traced = mask.clone();
  std::vector<std::vector<cv::Point>> contours;
  // With RETR_LIST the border of each hole is a contour of its own, so it is filtered, numbered
  // and recorded like an object.
  cv::findContours(traced, contours, params.withHoles ? cv::RETR_LIST : cv::RETR_EXTERNAL,
                   cv::CHAIN_APPROX_SIMPLE);
  const bool draw = params.outlineStyle == 0 || params.outlineStyle == 1;
  const int thickness = params.outlineStyle == 1 ? cv::FILLED : 1;
  const cv::Scalar colour = Bgr(params.outlineColor);
  auto accepted = [&](double area, double perimeter) {
    // All four limits are exclusive. Contours run through pixel centres, so a filled 10 x 10
    // square measures area 81 and perimeter 36, and a single pixel has area 0.
    return params.areaMin < area && area < params.areaMax && params.perimeterMin < perimeter &&
           perimeter < params.perimeterMax;
  };
  int32_t count = 0;
  for (size_t i = 0; i < contours.size(); ++i) {
    const std::vector<cv::Point>& contour = contours[i];
    CountObjectRecord record{};
    if (params.approximation == 2) {
      // The size is that of the compressed contour, in which straight runs keep only their end
      // points. Contours with too few points for the ellipse are neither counted nor recorded.
      if (contour.size() < 6) continue;
      std::vector<cv::Point2f> points(contour.begin(), contour.end());
      const cv::RotatedRect box = cv::fitEllipse(points);
      record.area = cv::contourArea(contour);
      record.perimeter = cv::arcLength(contour, true);
      if (!accepted(record.area, record.perimeter)) continue;
      record.centerX = box.center.x;
      record.centerY = box.center.y;
      // The box holds full axis lengths; the record keeps half of each.
      record.radius1 = float(double(box.size.width) * 0.5);
      record.radius2 = float(double(box.size.height) * 0.5);
      if (draw) cv::ellipse(out, box, colour, thickness, cv::LINE_8);
    } else {
      record.area = cv::contourArea(contour);
      record.perimeter = cv::arcLength(contour, true);
      if (!accepted(record.area, record.perimeter)) continue;
      cv::Point2f centre;
      float radius = 0;
      cv::minEnclosingCircle(contour, centre, radius);
      record.centerX = centre.x;
      record.centerY = centre.y;
      record.radius1 = record.radius2 = radius;
      if (draw) {
        if (params.approximation == 1)
          cv::circle(out, cv::Point(int(centre.x), int(centre.y)), int(radius), colour, thickness, cv::LINE_8, 0);
        else
          cv::drawContours(out, contours, int(i), colour, thickness, cv::LINE_8);
      }
    }
    // Numbered only after the filters, so numbers run 1, 2, 3 without gaps and match the position
    // in `objects`, drawn or not.
    record.number = ++count;
    objects->push_back(record);
  }
  return out;
}

cv::Mat RenderPreview(const cv::Mat& work, const cv::Mat& mask, const int32_t highlight[3]) {
  if (work.empty() || mask.empty() || mask.size() != work.size()) throw cv::Exception();
  // No highlight component is 0, so object pixels show exactly the adjusted
  // colour while the others keep the working image.
  auto component = [](int32_t c) { return double(std::clamp(c, 1, 255)); };
  const cv::Scalar colour(component(highlight[0]), component(highlight[1]), component(highlight[2]));
  cv::Mat out = work.clone();
  out.setTo(colour, mask);
  return out;
}

void ChannelHistograms(const cv::Mat& image, float out[768], int32_t modes[3]) {
  if (image.empty() || image.type() != CV_8UC3) throw cv::Exception();
  std::vector<cv::Mat> channels;
  cv::split(image, channels);
  float tables[768];
  for (int slot = 0; slot < 3; ++slot) {
    cv::Mat hist;
    const int histSize = 256;
    const float range[] = {0, 256};
    const float* ranges[] = {range};
    // Slot 0 reads channel 2, red in a BGR image. The range's upper end of 256 is exclusive, so
    // level 255 is still counted.
    const cv::Mat& channel = channels[2 - slot];
    cv::calcHist(&channel, 1, nullptr, cv::Mat(), hist, 1, &histSize, ranges, true, false);
    for (int level = 0; level < 256; ++level) tables[slot * 256 + level] = hist.at<float>(level);
  }
  for (int slot = 0; slot < 3; ++slot) {
    int best = 0;
    for (int level = 1; level < 256; ++level)
      if (tables[slot * 256 + level] > tables[slot * 256 + best]) best = level;
    modes[slot] = best;
  }
  // Copied out last, so an exception from OpenCV above leaves the caller's arrays untouched.
  std::copy(tables, tables + 768, out);
}

}  // namespace cx::analysis
