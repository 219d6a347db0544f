/*
 * Holds the visible range, zoom and pan state of a line profile graph and collects the colours the
 * graph shows. LineDdaPoints turns a line into pixels, SampleLineColours reads their colours, and
 * SetSamples splits these into red, green, blue and brightness channels. SetClientSize lays out
 * the plot area; zooming, dragging and the wheel then move the x and y ranges inside 0..sample
 * count and 0..255. Each change of a range or of the plot ends in UpdateTickSteps, whose steps
 * also decide whether zooming is offered.
 */
#include "app/process/dialogs/profile_graph_logic.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "app/process/engine/dib_access.h"

int ProfileTickStep(int pixels, int units, int dpiY) {
  if (units <= 0 || dpiY <= 0) return -1;
  const int64_t scale = (int64_t(100) * 96 + dpiY / 2) / dpiY;  // MulDiv(100, 96, dpi)
  // Pixels per 100 units, scaled to 96 dpi so that the choice does not depend on the screen's
  // density. 510 pixels for 255 units give 200 at 96 dpi and a step of 5; at 192 dpi they give 100
  // and a step of 10.
  const int64_t c = int64_t(pixels) * scale / units;
  if (c <= 1) return 500;
  if (c <= 5) return 100;
  if (c <= 25) return 50;
  if (c <= 40) return 20;
  if (c <= 100) return 10;
  if (c <= 200) return 5;
  if (c <= 400) return 2;
  return 1;
}

int ProfileBrightness(uint32_t colour) {
  // Red sits in the low byte, then green, then blue. The fraction is cut off: pure green gives
  // 149.685 and so 149.
  const double r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
  return static_cast<int>(0.587 * g + 0.299 * r + 0.114 * b);
}

std::string ProfileExportText(const std::vector<uint32_t>& samples, const bool columns[4]) {
  std::string out;
  for (uint32_t s : samples) {
    // The order matches `columns`: red, green, blue, brightness. With no column chosen each sample
    // still yields an empty line.
    const int values[4] = {int(s & 0xFF), int((s >> 8) & 0xFF), int((s >> 16) & 0xFF),
                           std::min(ProfileBrightness(s), 255)};
    bool first = true;
    for (int c = 0; c < 4; ++c) {
      if (!columns[c]) continue;
      if (!first) out += '\t';
      out += std::to_string(values[c]);
      first = false;
    }
    out += "\r\n";
  }
  return out;
}

bool ProfileGraphModel::SetSamples(const std::vector<uint32_t>& samples) {
  const int count = static_cast<int>(std::min<size_t>(samples.size(), size_t(INT32_MAX)));
  for (auto& c : channels_) c.resize(size_t(count));
  for (int i = 0; i < count; ++i) {
    const uint32_t s = samples[size_t(i)];
    channels_[0][size_t(i)] = uint8_t(s & 0xFF);
    channels_[1][size_t(i)] = uint8_t((s >> 8) & 0xFF);
    channels_[2][size_t(i)] = uint8_t((s >> 16) & 0xFF);
    channels_[3][size_t(i)] = uint8_t(std::min(ProfileBrightness(s), 255));
  }
  const bool changed = count != count_;
  count_ = count;
  // New samples of the same count keep the x zoom, so a refreshed profile does not jump. The y
  // range is left alone in both cases.
  if (changed) {
    xStart = 0;
    xEnd = count;
    UpdateTickSteps();
  }
  return changed;
}

// Brightness is not packed, since SetSamples can compute it again from the other three channels.
std::vector<uint32_t> ProfileGraphModel::Samples() const {
  std::vector<uint32_t> out(static_cast<size_t>(count_));
  for (int i = 0; i < count_; ++i)
    out[size_t(i)] = uint32_t(channels_[0][size_t(i)]) | uint32_t(channels_[1][size_t(i)]) << 8 |
                     uint32_t(channels_[2][size_t(i)]) << 16;
  return out;
}

void ProfileGraphModel::SetClientSize(int width, int height) {
  clientW_ = width;
  clientH_ = height;
  // The arrows take their room at the top and right, the labels at the left and bottom. A tiny
  // window can turn the plot inside out; UpdateTickSteps then sets both steps to -1.
  const Metrics& m = metrics_;
  plot_.left = m.yLabelWidth + m.margin;
  plot_.top = m.margin + 2 * m.arrow;
  plot_.right = width - 2 * m.arrow - m.margin;
  plot_.bottom = height - m.xLabelHeight - m.margin;
  UpdateTickSteps();
}

void ProfileGraphModel::UpdateTickSteps() {
  const int w = plot_.right - plot_.left, h = plot_.bottom - plot_.top;
  // Both axes are judged together: if either is unusable, both steps become -1, and CanZoomIn and
  // CanZoomOut refuse both axes.
  if (w > 4 && h > 4 && xStart < xEnd && yStart < yEnd) {
    xStep = ProfileTickStep(w, xEnd - xStart, metrics_.dpiY);
    yStep = ProfileTickStep(h, yEnd - yStart, metrics_.dpiY);
  } else {
    xStep = yStep = -1;
  }
}

void ProfileGraphModel::Zoom(bool xAxis, int s, int e) {
  const int lo = 0, hi = xAxis ? count_ : 255;
  if (s > e) std::swap(s, e);
  // The narrowest range is a hundredth of the axis. With 1000 samples that is 10, so 500..504 is
  // widened by 3 on each side to 497..507.
  const int minimum = (hi - lo) / 100;
  if (std::abs(e - s) < minimum) {
    const int d = (minimum - std::abs(e - s)) / 2;
    s -= d;
    e += d;
  }
  // A range that sticks out slides back with its width kept: -5..20 becomes 0..25.
  if (s < lo) {
    e += lo - s;
    s = lo;
  }
  if (e > hi) {
    s -= e - hi;
    e = hi;
  }
  if (xAxis) {
    xStart = s;
    xEnd = e;
  } else {
    yStart = s;
    yEnd = e;
  }
  UpdateTickSteps();
}

void ProfileGraphModel::ZoomIn(bool xAxis) {
  const int s = xAxis ? xStart : yStart, e = xAxis ? xEnd : yEnd;
  const int m = (s + e) / 2;
  // Each half loses a quarter, so three quarters of the range remain: 0..1000 becomes 125..875.
  Zoom(xAxis, s + (m - s) / 4, e - (e - m) / 4);
}

void ProfileGraphModel::ZoomOut(bool xAxis) {
  const int lo = 0, hi = xAxis ? count_ : 255;
  const int s = xAxis ? xStart : yStart, e = xAxis ? xEnd : yEnd;
  const int w = e - s;
  // x grows by a quarter and y by half of the present width: with 1000 samples, x 400..800 becomes
  // 350..850, and y 100..200 becomes 75..225.
  int g = xAxis ? w / 4 : w / 2;
  if (w + g > hi - lo) g = (hi - lo) - w;
  // At least one unit is added per side; otherwise an x range of 3 would have g = 0 and could not
  // grow.
  g = std::max(g, 2);
  // Each end is clamped by itself, so a range that touches a border grows on the other side only:
  // 0..400 of 1000 becomes 0..450.
  const int s2 = std::clamp(s - g / 2, lo, std::max(lo, hi));
  const int e2 = std::clamp(e + g / 2, lo, std::max(lo, hi));
  Zoom(xAxis, s2, e2);
}

bool ProfileGraphModel::CanZoomIn(bool xAxis) const {
  if (count_ <= 0 || xStep <= 0 || yStep <= 0) return false;
  return xAxis ? xEnd - xStart > 2 : yEnd - yStart > 2;
}

bool ProfileGraphModel::CanZoomOut(bool xAxis) const {
  if (xStep <= 0 || yStep <= 0) return false;
  return xAxis ? (xStart > 0 || xEnd < count_) : (yStart > 0 || yEnd < 255);
}

void ProfileGraphModel::BestFit() {
  xStart = 0;
  xEnd = count_;
  yStart = 0;
  yEnd = 255;
  UpdateTickSteps();
}

ProfileGraphModel::Cursor ProfileGraphModel::CursorAt(POINT at) const {
  if (at.x < plot_.left || at.x > plot_.right || at.y < plot_.top || at.y > plot_.bottom) return Cursor::kArrow;
  return dragging_ ? Cursor::kDrag : Cursor::kHover;
}

bool ProfileGraphModel::BeginDrag(POINT at) {
  if (at.x < plot_.left || at.x > plot_.right || at.y < plot_.top || at.y > plot_.bottom) return false;
  dragging_ = true;
  start_ = current_ = at;
  // Pan works from the ranges saved at the press, not from the last move, so rounding does not add
  // up over a long drag.
  savedXs_ = xStart;
  savedXe_ = xEnd;
  savedYs_ = yStart;
  savedYe_ = yEnd;
  return true;
}

void ProfileGraphModel::DragTo(POINT at) {
  // While the mouse is held the pointer counts as inside the plot.
  current_.x = std::clamp<int32_t>(at.x, plot_.left, plot_.right);
  current_.y = std::clamp<int32_t>(at.y, plot_.top, plot_.bottom);
  if (dragging_) Pan();
}

void ProfileGraphModel::EndDrag(POINT at) {
  if (!dragging_) return;
  // The release point is applied while dragging_ is still set, because DragTo pans only then.
  DragTo(at);
  dragging_ = false;
}

void ProfileGraphModel::Pan() {
  if (current_.x == start_.x && current_.y == start_.y) return;
  const int64_t w = std::max(1, plot_.right - plot_.left), h = std::max(1, plot_.bottom - plot_.top);
  const int width = savedXe_ - savedXs_, height = savedYe_ - savedYs_;
  // The graph follows the pointer, so moving right shows lower sample numbers. With a plot 500
  // wide and the range 100..300, 50 pixels to the right are 20 samples, giving 80..280.
  const int dx = static_cast<int>(int64_t(current_.x - start_.x) * width / w);
  const int dy = static_cast<int>(int64_t(current_.y - start_.y) * height / h);
  if (dx > 0) {
    // One end is clamped and the other set from it, so the width survives at the border. For y the
    // signs are swapped, as screen y grows downwards.
    xStart = std::max(0, savedXs_ - dx);
    xEnd = xStart + width;
  } else if (dx < 0) {
    xEnd = std::min(count_, savedXe_ - dx);
    xStart = xEnd - width;
  }
  if (dy > 0) {
    yEnd = std::min(255, savedYe_ + dy);
    yStart = yEnd - height;
  } else if (dy < 0) {
    yStart = std::max(0, savedYs_ + dy);
    yEnd = yStart + height;
  }
  UpdateTickSteps();
}

void ProfileGraphModel::Wheel(int delta) {
  if (delta == 0) return;
  // Only the sign of delta matters; a notch moves the range by a tenth of its height, so 100..200
  // becomes 90..190 for a positive delta. Clamping one end first keeps the height at the borders.
  const int h = yEnd - yStart;
  if (delta > 0) {
    yStart = std::max(0, yStart - h / 10);
    yEnd = std::min(255, yStart + h);
  } else {
    yEnd = std::min(255, yEnd + h / 10);
    yStart = std::max(0, yEnd - h);
  }
  UpdateTickSteps();
}

int ProfileGraphModel::XOf(int64_t i) const {
  // The divisor is at least 1, so an empty range does not divide by zero. Samples outside the
  // range map outside the plot; nothing is clipped here.
  const int64_t X = std::max(1, xEnd - xStart);
  return static_cast<int>(plot_.left + (i - xStart) * int64_t(plot_.right - plot_.left) / X);
}

int ProfileGraphModel::YOf(int v) const {
  const int64_t Y = std::max(1, yEnd - yStart);
  // Measured up from the bottom edge: yStart lands on plot_.bottom and yEnd on plot_.top.
  return static_cast<int>(plot_.bottom - int64_t(v - yStart) * int64_t(plot_.bottom - plot_.top) / Y);
}

std::vector<POINT> LineDdaPoints(POINT a, POINT b, SIZE bounds) {
  std::vector<POINT> points;
  // The line's coordinates come from a layer file and may be anywhere in the
  // 32-bit range, so the walk is not stepped from its start: the point of
  // step k is computed directly, and only the steps whose major coordinate
  // lies inside the picture are visited (at most its width or height). The
  // points are those of the plain pixel walk (error term started at dx - dy,
  // both axes stepped on a diagonal), of which the minor coordinate after k
  // steps is ceil((2 * minor * k - major) / (2 * major)).
  const int64_t dx = std::llabs(int64_t(b.x) - a.x), dy = std::llabs(int64_t(b.y) - a.y);
  const int64_t sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
  // The start point belongs to the line and the end point does not: (0,0) to (4,2) gives (0,0),
  // (1,0), (2,1), (3,1). Equal points therefore give nothing.
  const int64_t steps = std::max(dx, dy);
  if (steps == 0 || bounds.cx <= 0 || bounds.cy <= 0) return points;
  const bool xMajor = dx >= dy;
  const int64_t major = xMajor ? dx : dy, minor = xMajor ? dy : dx;
  const int64_t start = xMajor ? a.x : a.y, step = xMajor ? sx : sy;
  const int64_t extent = xMajor ? bounds.cx : bounds.cy;
  // Steps k in [0, steps) with 0 <= start + step * k < extent.
  int64_t first = 0, last = steps;
  // Going up from -3 in an extent of 10, steps 3 to 12 lie inside; going down from 12, steps 3 to
  // 12 do too, covering 9 to 0.
  if (step > 0) {
    first = std::max<int64_t>(first, -start);
    last = std::min<int64_t>(last, extent - start);
  } else {
    first = std::max<int64_t>(first, start - extent + 1);
    last = std::min<int64_t>(last, start + 1);
  }
  if (first >= last) return points;
  points.reserve(static_cast<size_t>(last - first));
  for (int64_t k = first; k < last; ++k) {
    // Adding major - 1 makes the division below round up as the formula asks. The product of two
    // 32-bit distances and 2 can exceed 64 bits, hence the wider type.
    const __int128 num = __int128(2) * minor * k + major - 1;  // never negative
    const int64_t m = static_cast<int64_t>(num / (__int128(2) * major));
    const int64_t x = xMajor ? a.x + sx * k : a.x + sx * m;
    const int64_t y = xMajor ? a.y + sy * m : a.y + sy * k;
    // The step limits cover the major axis only; the minor coordinate can still lie outside.
    if (x < 0 || y < 0 || x >= bounds.cx || y >= bounds.cy) continue;
    points.push_back(POINT{static_cast<int32_t>(x), static_cast<int32_t>(y)});
  }
  return points;
}

SIZE DibPictureSize(const PackedDib* image) {
  cx::process::DibAccess a;
  if (!image || !cx::process::OpenDib(image, &a)) return SIZE{0, 0};
  return SIZE{static_cast<int32_t>(a.width), static_cast<int32_t>(a.height)};
}

size_t SampleLineColours(const PackedDib* image, const std::vector<POINT>& points, std::vector<uint32_t>* out) {
  cx::process::DibAccess a;
  if (!out || !image || !cx::process::OpenDib(image, &a)) return 0;
  size_t added = 0;
  for (const POINT& p : points) {
    // Skipped points leave no placeholder, so the colours may be fewer than the points and their
    // indices need not match.
    if (p.x < 0 || p.y < 0 || size_t(p.x) >= a.width || size_t(p.y) >= a.height) continue;
    const uint8_t* row = a.PictureRow(size_t(p.y));
    uint8_t r = 0, g = 0, b = 0;
    if (a.bitCount == 24) {
      // 24-bit pixels store blue first; the other depths hold an index that is looked up in the
      // colour table.
      b = row[size_t(p.x) * 3];
      g = row[size_t(p.x) * 3 + 1];
      r = row[size_t(p.x) * 3 + 2];
    } else {
      const RGBQUAD c = a.Colour(cx::process::GetIndex(row, size_t(p.x), a.bitCount));
      b = c.rgbBlue;
      g = c.rgbGreen;
      r = c.rgbRed;
    }
    // Appended to what `out` already holds, with red in the low byte as SetSamples and
    // ProfileBrightness expect; the return value counts just this call's colours.
    out->push_back(uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16);
    ++added;
  }
  return added;
}
