#pragma once
// The Histogram window's read-outs without a window: which level a column
// of the bar graph stands for, how tall its bar is, and what the Level,
// Count and Percentile texts say while the mouse hovers or drags a range.
// Counts and the products with 100 are 64-bit: a large picture's
// width x height and count x 100 do not fit 32 bits.
#include <cstdint>
#include <string>

#include "app/process/engine/histogram_counts.h"

// Dialog channels: 0 luminosity, 1 red, 2 green, 3 blue.
int CountsChannel(int dialogChannel);

struct HistogramTexts {
  std::string level, count, percentile;
};

class HistogramSelection {
 public:
  // Counts the picture (1, 4, 8 or 24 bits; anything else counts nothing).
  void Compute(const PackedDib* image);
  void SetChannel(int dialogChannel) { channel_ = dialogChannel; }
  int Channel() const { return channel_; }
  int64_t Total() const { return total_; }
  const HistogramCounts& Counts() const { return counts_; }

  // The level of column x of a graph `w` columns wide (clamped to 0..255).
  static int LevelAt(int x, int w);
  // The bar of column i (0..w-1) in a graph w x h: 0..h.
  int BarHeight(int i, int w, int h) const;

  HistogramTexts Press(int x, int w);
  HistogramTexts Drag(int x, int w);
  HistogramTexts Hover(int x, int w) const;
  void Release() { dragging_ = false; }
  bool Dragging() const { return dragging_; }
  int Low() const { return low_; }
  int High() const { return high_; }

 private:
  HistogramTexts RangeTexts() const;
  HistogramCounts counts_;
  int64_t total_ = 0;
  int channel_ = 0;
  int anchor_ = 0, low_ = 0, high_ = 0;
  bool dragging_ = false;
};

// "%.2f %%" of a share given in percent.
std::string PercentText(double percent);
