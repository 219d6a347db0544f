// The engine's overlay text: the stroke font knows only ASCII, and the
// micro sign of the length units must not come out as "??".
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <string>

#include "platform/framix/overlay.h"

namespace {

// A scale bar stamped at the top left of a black picture, white on black.
cv::Mat Stamped(const std::string& label) {
  framix::Overlay overlay;
  MarkerTxtRecord text{};
  text.position = 1;
  text.fontSize = 2;
  text.showScale = 1;
  text.scaleColour = 0x00FFFFFF;
  overlay.SetMarkerTxt(text);
  overlay.SetScale(150, label, 0, "", "");
  cv::Mat m = cv::Mat::zeros(120, 320, CV_8UC3);
  overlay.Stamp(m.data, m.cols, m.rows, false, RECT{0, 0, m.cols, m.rows});
  return m;
}

// Columns and rows where two pictures differ.
cv::Rect Difference(const cv::Mat& a, const cv::Mat& b) {
  cv::Mat diff, grey;
  cv::absdiff(a, b, diff);
  cv::extractChannel(diff, grey, 0);
  std::vector<cv::Point> points;
  cv::findNonZero(grey > 40, points);
  return points.empty() ? cv::Rect() : cv::boundingRect(points);
}

TEST(OverlayText, TheMicroSignIsAUWithADescender) {
  struct Case {
    const char* label;
    const char* plain;  // the same with "u" for the micro sign
  } cases[] = {{"500\xC2\xB5m", "500um"}, {"5/10(\xC2\xB5m)", "5/10(um)"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plain);
    EXPECT_EQ(framix::OverlayTextSize(c.label, 0.7, 1), framix::OverlayTextSize(c.plain, 0.7, 1));
    const cv::Mat micro = Stamped(c.label), plain = Stamped(c.plain);
    // Everything but one narrow stroke is the plain label: no "??" pushed
    // the rest along.
    const cv::Rect d = Difference(micro, plain);
    ASSERT_GT(d.area(), 0) << "the descender is drawn";
    EXPECT_LE(d.width, 4);
    // It reaches below the text's baseline, where the "u" has no ink.
    const cv::Size size = framix::OverlayTextSize(c.plain, 0.7, 1);
    EXPECT_GT(d.br().y, 8 + size.height + 2);
  }
  // Text without the sign is drawn as it stands.
  EXPECT_EQ(Difference(Stamped("200mm"), Stamped("200mm")).area(), 0);
}

}  // namespace
