#pragma once
// The grid over an image: the grid settings, where the automatic grid's
// lines fall, and the manual grid lines a view keeps (their placement on
// screen, the drop of a line dragged out of a ruler, and the stored form of
// the live views' lines). No wx here.
//
// A manual line is any record with two int32 members, `vertical` (1: a
// vertical line at an x position, 0: horizontal at a y position) and
// `position` (image pixels; live views: pixels of the full camera frame),
// 8 bytes as stored; the view keeps them in a vector.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "app/view/engine/ruler_scale.h"

// Grid mode (profile Ruler/"Grid") and line style (Ruler/"GridStyle").
enum GridMode : int32_t { kGridNone = 0, kGridAuto = 1, kGridManual = 2 };
enum GridStyle : int32_t { kGridSolid = 0, kGridDash = 1, kGridDot = 2, kGridDashDot = 3 };
inline int32_t ClampGridMode(int32_t mode) { return std::clamp(mode, 0, 2); }
inline int32_t ClampGridStyle(int32_t style) { return std::clamp(style, 0, 3); }

// The stretch of one axis that the image covers, in the coordinates the
// lines are stored in: image views [0, size), live views [roi origin,
// roi origin + size).
struct GridAxisRange {
  int32_t offset = 0;
  int32_t size = 0;
  bool Contains(int32_t position) const {
    return position >= offset && static_cast<int64_t>(position) < static_cast<int64_t>(offset) + size;
  }
};

namespace gridlines {
// MulDiv's rounding on 64 bits.
int64_t Zoomed(int64_t value, int32_t num, int32_t den);
template <class Line>
bool SameDirection(const Line& line, bool vertical) {
  return (line.vertical != 0) == vertical;
}
}  // namespace gridlines

// Offsets from the image rectangle's left (or top) edge of the automatic
// grid lines of one direction, for an image rectangle `extent` pixels long
// on screen; no line at the edge itself. Uncalibrated: every ten ruler
// steps; calibrated: every labelled ruler step in the unit.
std::vector<int32_t> AutoGridOffsets(int32_t extent, int32_t zoomNum, int32_t zoomDen, double calibration,
                                     const RulerUnit& unit, int dpiY = 96);

// Offsets from the image rectangle's edge at which the manual lines of one
// direction are drawn: a line at or before the axis offset is kept but not
// drawn.
template <class Line>
std::vector<int32_t> ManualGridOffsets(const std::vector<Line>& lines, bool vertical, int32_t axisOffset,
                                       int32_t zoomNum, int32_t zoomDen) {
  std::vector<int32_t> out;
  if (zoomNum <= 0 || zoomDen <= 0) return out;
  for (const Line& line : lines) {
    if (!gridlines::SameDirection(line, vertical)) continue;
    const int64_t rel = static_cast<int64_t>(line.position) - axisOffset;
    if (rel <= 0) continue;
    const int64_t p = gridlines::Zoomed(rel, zoomNum, zoomDen);
    if (p <= INT32_MAX) out.push_back(static_cast<int32_t>(p));
  }
  return out;
}

// The view coordinate (image rectangle edge + zoomed position - scroll) of
// each line of that direction that lies inside the image, in list order.
template <class Line>
std::vector<int32_t> GridLineViewPositions(const std::vector<Line>& lines, bool vertical, const GridAxisRange& range,
                                           int32_t imageStart, int32_t scroll, int32_t zoomNum, int32_t zoomDen) {
  std::vector<int32_t> out;
  if (zoomNum <= 0 || zoomDen <= 0) return out;
  for (const Line& line : lines) {
    if (!gridlines::SameDirection(line, vertical) || !range.Contains(line.position)) continue;
    const int64_t p = imageStart +
                      gridlines::Zoomed(static_cast<int64_t>(line.position) - range.offset, zoomNum, zoomDen) - scroll;
    out.push_back(static_cast<int32_t>(std::clamp<int64_t>(p, INT32_MIN, INT32_MAX)));
  }
  return out;
}

// The index in `lines` of the n-th line of that direction inside the image
// (the order of GridLineViewPositions); -1 when there is none; a negative n
// comes back unchanged.
template <class Line>
int32_t GridLineIndex(const std::vector<Line>& lines, int32_t n, bool vertical, const GridAxisRange& range) {
  if (n < 0) return n;
  int32_t seen = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!gridlines::SameDirection(lines[i], vertical) || !range.Contains(lines[i].position)) continue;
    if (seen == n) return static_cast<int32_t>(i);
    ++seen;
  }
  return -1;
}

// The end of a drag from a ruler at view coordinate `coord` (the image
// rectangle runs from `start` to `end` along the line's axis): a new line
// (index -1) is added when dropped strictly inside the image; an existing
// one is moved there, or removed when dropped outside. An index that names
// no line of that direction (the list changed under the drag) changes
// nothing. True when the list changed.
template <class Line>
bool ApplyGridDrop(std::vector<Line>& lines, int32_t index, bool vertical, int32_t coord, int32_t start, int32_t end,
                   int32_t zoomNum, int32_t zoomDen, int32_t liveOffset) {
  if (zoomNum <= 0 || zoomDen <= 0) return false;
  const bool inside = coord > start && coord < end;
  const int64_t position = gridlines::Zoomed(static_cast<int64_t>(coord) - start, zoomDen, zoomNum) + liveOffset;
  const auto stored = static_cast<int32_t>(std::clamp<int64_t>(position, INT32_MIN, INT32_MAX));
  if (index < 0) {
    if (!inside) return false;
    Line line{};
    line.vertical = vertical ? 1 : 0;
    line.position = stored;
    lines.push_back(line);
    return true;
  }
  const auto at = static_cast<size_t>(index);
  if (at >= lines.size() || !gridlines::SameDirection(lines[at], vertical)) return false;
  if (inside)
    lines[at].position = stored;
  else
    lines.erase(lines.begin() + index);
  return true;
}

// The stored form of the live views' lines (Ruler/"GridLine"): the entries
// as little-endian int32 pairs, no header. Only a non-empty value whose
// length is a multiple of 8 is taken.
template <class Line>
std::optional<std::vector<Line>> ParseGridLineBlob(const uint8_t* data, size_t size) {
  if (!data || size == 0 || size % 8 != 0) return std::nullopt;
  auto le32 = [](const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
  };
  std::vector<Line> lines;
  lines.reserve(size / 8);
  for (size_t at = 0; at < size; at += 8) {
    Line line{};
    line.vertical = le32(data + at);
    line.position = le32(data + at + 4);
    lines.push_back(line);
  }
  return lines;
}

template <class Line>
std::vector<uint8_t> SerializeGridLines(const std::vector<Line>& lines) {
  std::vector<uint8_t> out;
  out.reserve(lines.size() * 8);
  auto put = [&out](int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(u >> (8 * k)));
  };
  for (const Line& line : lines) {
    put(line.vertical);
    put(line.position);
  }
  return out;
}
