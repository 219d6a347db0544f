/*
 * Counts a picture's pixels and turns mouse columns over the bar graph into read-out texts.
 * Compute fills the per-channel counts and the pixel total that the other methods read, so it
 * comes first; the dialog channel picks which set of counts they use. Press starts a range at one
 * level and Drag moves an end of it, both reporting through RangeTexts, while Hover reports a
 * single level.
 */
#include "app/process/dialogs/histogram_logic.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/process/engine/dib_access.h"

int CountsChannel(int dialogChannel) {
  switch (dialogChannel) {
    case 1: return kCountRed;
    case 2: return kCountGreen;
    case 3: return kCountBlue;
    default: return kCountLuminance;
  }
}

std::string PercentText(double percent) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f %%", std::fabs(percent));
  return text;
}

void HistogramSelection::Compute(const PackedDib* image) {
  ComputeHistogram(image, &counts_);
  // Cleared first, so a null or unreadable picture leaves a total of 0 and the percentages read
  // 0.00 instead of dividing by zero.
  total_ = 0;
  cx::process::DibAccess a;
  // The engine's reader knows both header kinds; the total is 64-bit.
  if (image && cx::process::OpenDib(image, &a)) total_ = int64_t(a.width) * int64_t(a.height);
}

int HistogramSelection::LevelAt(int x, int w) {
  if (w <= 0) return 0;
  // In a graph 200 wide, column 100 gives 127.5, cut to 127; x = w gives 255.
  const double v = double(std::clamp(x, 0, w)) / double(w) * 255.0;
  return std::clamp(static_cast<int>(v), 0, 255);
}

int HistogramSelection::BarHeight(int i, int w, int h) const {
  if (w <= 0 || h <= 0) return 0;
  const int c = CountsChannel(channel_);
  const int64_t maximum = counts_.maximum[c];
  if (maximum <= 0) return 0;
  // At w = 256 column i shows level i; narrower graphs skip levels and wider ones repeat them.
  const int level = std::clamp(static_cast<int>(double(i) / double(w) * 256.0), 0, 255);
  return static_cast<int>(double(counts_.histogram[c][level]) * h / double(maximum));
}

HistogramTexts HistogramSelection::RangeTexts() const {
  const int c = CountsChannel(channel_);
  // Both ends count. The difference of the cumulative values leaves out the low level itself, so
  // it is added back: counts 5, 3, 2 accumulate to 5, 8, 10, and levels 1...2 give 10 - 8 + 3 = 5.
  const int64_t count = counts_.cumulative[c][high_] - counts_.cumulative[c][low_] + counts_.histogram[c][low_];
  HistogramTexts t;
  t.level = std::to_string(low_) + "..." + std::to_string(high_);
  t.count = std::to_string(count < 0 ? -count : count);
  t.percentile = PercentText(total_ > 0 ? double(count) * 100.0 / double(total_) : 0.0);
  return t;
}

HistogramTexts HistogramSelection::Press(int x, int w) {
  dragging_ = true;
  anchor_ = low_ = high_ = LevelAt(x, w);
  return RangeTexts();
}

HistogramTexts HistogramSelection::Drag(int x, int w) {
  if (!dragging_) return Hover(x, w);
  const int level = LevelAt(x, w);
  if (level < anchor_)
    low_ = level;
  else
    high_ = level;
  return RangeTexts();
}

HistogramTexts HistogramSelection::Hover(int x, int w) const {
  const int c = CountsChannel(channel_);
  const int level = LevelAt(x, w);
  HistogramTexts t;
  t.level = std::to_string(level);
  t.count = std::to_string(counts_.histogram[c][level]);
  t.percentile = PercentText(total_ > 0 ? double(counts_.cumulative[c][level]) * 100.0 / double(total_) : 0.0);
  return t;
}
