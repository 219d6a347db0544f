/*
 * Turns pointer events on a tone curve into edits of the CurveParams it is given, changing them in
 * place. Press decides what a gesture does, Move carries it out and Release ends it; dragging_,
 * selected_ and the last stroke position hold the state between them. In mode 0 a gesture works on
 * the channel's control points, from which BuildTables derives curveTables, while in mode 1 Move
 * writes freehandTables directly. Point arrays are replaced with malloc and free, so any new code
 * that swaps one must use the same pair.
 */
#include "app/process/dialogs/curve_editor_logic.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

int Clamp255(int v) { return std::clamp(v, 0, 255); }

}  // namespace

bool CurveEditor::Press(int px, int py) {
  if (!params_ || dragging_) return false;
  const int ch = params_->channel;
  if (params_->mode == 1) {
    lastX_ = Clamp255(LevelOf(px));
    lastY_ = Clamp255(py);
    dragging_ = true;
    return true;
  }
  CurvePoint* p = params_->points[ch];
  const int n = params_->pointCount[ch];
  if (!p || n < 2) return false;
  const int level = LevelOf(px), value = ValueOf(py);
  // The scan uses the unclamped level, and the first point within 4 levels decides the press, even
  // if a later one is closer.
  for (int i = 0; i < n; ++i) {
    if (std::abs(p[i].x - level) > 4) continue;
    // A press near a point's level but away from its value is swallowed.
    if (std::abs(p[i].y - value) > 4) {
      selected_ = -1;
      return false;
    }
    selected_ = i;
    dragging_ = true;
    return true;
  }
  selected_ = -1;
  const CurvePoint at{Clamp255(level), Clamp255(value)};
  if (level < p[0].x) {
    p[0] = at;
  } else if (level > p[n - 1].x) {
    p[n - 1] = at;
  } else {
    if (n >= kTraceMaxPoints) return false;
    // i becomes the first point right of the press, which keeps the levels ascending: with points
    // at 0, 100 and 255, a press at 50 gives i = 1.
    int i = 0;
    while (i < n && p[i].x <= level) ++i;
    // The larger array is filled before the old one is freed, so a failed allocation leaves the
    // curve as it was.
    auto* grown = static_cast<CurvePoint*>(std::malloc(size_t(n + 1) * sizeof(CurvePoint)));
    if (!grown) return false;
    std::memcpy(grown, p, size_t(i) * sizeof(CurvePoint));
    grown[i] = at;
    std::memcpy(grown + i + 1, p + i, size_t(n - i) * sizeof(CurvePoint));
    std::free(p);
    params_->points[ch] = grown;
    params_->pointCount[ch] = n + 1;
    selected_ = i;
  }
  dragging_ = true;
  return true;
}

int CurveEditor::Move(int px, int py) {
  if (!params_ || !dragging_) return 0;
  const int ch = params_->channel;
  if (params_->mode == 1) {
    const int x = Clamp255(LevelOf(px)), y = Clamp255(py);
    int32_t* table = params_->freehandTables[ch];
    // A stroke that stays in its column is written directly, because the interpolation below would
    // divide by zero.
    if (x == lastX_) {
      table[x] = 255 - y;
    } else {
      // Every column the stroke passed takes the stroke's height there.
      const int from = std::min(x, lastX_), to = std::max(x, lastX_);
      for (int c = from; c <= to; ++c) {
        // Interpolates in editor rows, not output values: from (10, 100) to (14, 120), column 12
        // gets row 110 and so table value 145.
        const int yc = lastY_ + (y - lastY_) * (c - lastX_) / (x - lastX_);
        table[c] = Clamp255(255 - yc);
      }
    }
    lastX_ = x;
    lastY_ = y;
    return 1;
  }
  if (selected_ < 0) return 0;
  CurvePoint* p = params_->points[ch];
  const int n = params_->pointCount[ch];
  int level = Clamp255(LevelOf(px));
  const int value = Clamp255(ValueOf(py));
  // The neighbours bound the drag, so points cannot change order.
  if (selected_ > 0) level = std::max(level, p[selected_ - 1].x);
  if (selected_ < n - 1) level = std::min(level, p[selected_ + 1].x);
  // With a neighbour at 100, dragging to 108 is close enough to drop the point. When only two
  // points are left, RemoveSelected refuses and the move is ignored.
  for (int i = 0; i < n; ++i) {
    if (i == selected_ || std::abs(p[i].x - level) > 8) continue;
    // Too close to a neighbour: the point goes (never one of the last two).
    if (!RemoveSelected()) return 0;
    // RemoveSelected has already ended the drag, so Release will return early; the tables must be
    // rebuilt here.
    return BuildTables() ? 2 : 1;
  }
  if (p[selected_].x == level && p[selected_].y == value) return 0;
  p[selected_] = CurvePoint{level, value};
  return 1;
}

bool CurveEditor::Release() {
  if (!params_ || !dragging_) return false;
  dragging_ = false;
  const bool changed = params_->mode == 1 || selected_ >= 0;
  selected_ = -1;
  return changed && BuildTables();
}

bool CurveEditor::RightRelease(int px, int py) {
  if (!params_ || params_->mode != 0 || dragging_) return false;
  const int ch = params_->channel;
  const CurvePoint* p = params_->points[ch];
  const int level = LevelOf(px), value = ValueOf(py);
  for (int i = 0; i < params_->pointCount[ch]; ++i)
    if (std::abs(p[i].x - level) <= 4 && std::abs(p[i].y - value) <= 4) {
      // RemoveSelected acts on selected_, so it is set just for the call and cleared even when the
      // removal is refused.
      selected_ = i;
      const bool removed = RemoveSelected();
      selected_ = -1;
      return removed && BuildTables();
    }
  return false;
}

bool CurveEditor::RemoveSelected() {
  const int ch = params_->channel;
  const int n = params_->pointCount[ch];
  if (params_->mode != 0 || selected_ < 0 || selected_ >= n || n <= 2) return false;
  CurvePoint* p = params_->points[ch];
  // Closes the gap in place; the allocation keeps its size and only the count shrinks.
  std::memmove(p + selected_, p + selected_ + 1, size_t(n - selected_ - 1) * sizeof(CurvePoint));
  params_->pointCount[ch] = n - 1;
  selected_ = -1;
  dragging_ = false;
  return true;
}

int CurveEditor::BuildTables() {
  if (!params_) return 0;
  if (params_->mode == 1) return 1;
  // Stops at the first channel that fails; channels before it already have their new tables.
  for (int c = 0; c < 4; ++c)
    if (!BuildCurveTable(params_->points[c], params_->pointCount[c], params_->curveTables[c])) return 0;
  return 1;
}

bool CurveEditor::Reset() {
  if (!params_) return false;
  if (params_->mode == 1) {
    for (int c = 0; c < 4; ++c)
      for (int x = 0; x < 256; ++x) params_->freehandTables[c][x] = params_->curveTables[c][x] = x;
    return true;
  }
  // Point mode resets the points only; curveTables follow at the next BuildTables.
  for (int c = 0; c < 4; ++c) {
    if (params_->pointCount[c] < 2 || !params_->points[c]) {
      auto* p = static_cast<CurvePoint*>(std::malloc(2 * sizeof(CurvePoint)));
      if (!p) return false;
      std::free(params_->points[c]);
      params_->points[c] = p;
    }
    params_->points[c][0] = CurvePoint{0, 0};
    params_->points[c][1] = CurvePoint{255, 255};
    params_->pointCount[c] = 2;
  }
  return true;
}

bool CurveEditor::SetChannel(int channel) {
  if (!params_ || params_->grayImage || channel < 0 || channel > 3 || channel == params_->channel) return false;
  params_->channel = channel;
  return true;
}

bool CurveEditor::SetMode(int mode) {
  if (!params_ || (mode != 0 && mode != 1) || mode == params_->mode) return false;
  params_->mode = mode;
  return true;
}
