/*
 * Turns the control points of a tone curve into 256-entry lookup tables and runs an image through
 * them in place. A parameter block starts with identity tables and two end points per channel;
 * BuildCurveTable traces one channel's points into a table, and DibApplyCurve folds the master
 * table into the three colour tables before it changes pixels or colour table. The point arrays
 * belong to the block and are freed by ReleaseCurvePoints.
 */
#include "app/process/engine/tone_curve.h"

#include <algorithm>
#include <cstdlib>

#include "app/process/engine/dib_access.h"
#include "app/process/engine/dib_basic.h"
#include "app/process/engine/pixel_maps.h"

using cx::process::DibAccess;
using cx::process::MapColourTable;
using cx::process::MapPixels24;

namespace {

// Wraps instead of clamping: 256 gives 0 and -1 gives 255, so the result can always index a
// 256-entry table.
uint8_t Low(int32_t v) { return uint8_t(v & 0xFF); }

}  // namespace

int InitCurveParams(CurveParams& params) {
  params.image = nullptr;
  params.grayImage = params.showGrid = params.mode = params.channel = 0;
  params.onChange = nullptr;
  params.onApply = nullptr;
  for (int c = 0; c < 4; ++c) {
    for (int x = 0; x < 256; ++x) params.freehandTables[c][x] = params.curveTables[c][x] = x;
    params.points[c] = nullptr;
    params.pointCount[c] = 0;
  }
  // Every pointer was nulled above, so a failed allocation can release all four channels, whether
  // or not each got its array.
  for (int c = 0; c < 4; ++c) {
    auto* p = static_cast<CurvePoint*>(std::malloc(2 * sizeof(CurvePoint)));
    if (!p) {
      ReleaseCurvePoints(params);
      return 0;
    }
    p[0] = CurvePoint{0, 0};
    p[1] = CurvePoint{255, 255};
    params.points[c] = p;
    params.pointCount[c] = 2;
  }
  return 1;
}

void ReleaseCurvePoints(CurveParams& params) {
  for (int c = 0; c < 4; ++c) {
    std::free(params.points[c]);
    params.points[c] = nullptr;
    params.pointCount[c] = 0;
  }
}

int BuildCurveTable(const CurvePoint* points, int count, int32_t table[256]) {
  if (!points || !table || count < 1 || count > kTraceMaxPoints) return 0;
  // The trace works top-down, as the editor draws the curve.
  CurvePoint display[kTraceMaxPoints];
  for (int i = 0; i < count; ++i) display[i] = CurvePoint{points[i].x, 255 - points[i].y};
  if (!TraceCurve(display, count)) return 0;

  // The samples are read from the tracer's buffer, so TraceCurve has to succeed first.
  const TraceBuffer& trace = CurveTraceBuffer();
  int64_t sum[256] = {};
  int32_t samples[256] = {};
  auto clamp = [](int32_t v) { return std::clamp(v, 0, 255); };
  for (int i = 0; i < trace.count; ++i) {
    const int32_t x = clamp(trace.points[i].x);
    sum[x] += clamp(trace.points[i].y);
    ++samples[x];
  }
  const int32_t firstX = clamp(trace.points[0].x), firstY = clamp(trace.points[0].y);
  const int32_t lastX = clamp(trace.points[trace.count - 1].x), lastY = clamp(trace.points[trace.count - 1].y);

  int32_t display_value[256];
  int32_t carried = firstY;
  for (int c = 0; c < 256; ++c) {
    if (c < firstX) display_value[c] = firstY;
    else if (c > lastX) display_value[c] = lastY;
    else {
      // Truncating top-down values rounds the output up: samples 10 and 11 average to 10, which
      // becomes 245 for a true mean of 244.5. A column without samples repeats the last mean.
      if (samples[c]) carried = int32_t(sum[c] / samples[c]);
      display_value[c] = carried;
    }
  }
  for (int c = 0; c < 256; ++c) table[c] = 255 - display_value[c];
  return 1;
}

int DibApplyCurve(PackedDib* image, const int32_t tables[4][256]) {
  if (!image || !tables) return 0;
  DibAccess a;
  if (!cx::process::OpenDib(image, &a, cx::process::kDepthAny)) return 0;

  uint8_t master[256], lb[256], lg[256], lr[256];
  for (int v = 0; v < 256; ++v) {
    master[v] = Low(tables[kCurveMaster][v]);
    // Master first, then channel: if master sends 100 to 120 and blue sends 120 to 140, lb[100] is
    // 140.
    lb[v] = Low(tables[kCurveBlue][master[v]]);
    lg[v] = Low(tables[kCurveGreen][master[v]]);
    lr[v] = Low(tables[kCurveRed][master[v]]);
  }

  switch (a.bitCount) {
    case 1:
    case 4:
      MapColourTable(a, master, master, master, false);
      break;
    case 8:
      if (a.paletteEntries != 256) break;
      if (DibIsColor(image)) {
        MapColourTable(a, lb, lg, lr, true);
      } else {
        // A grey table becomes the master curve itself, whatever order or
        // levels its entries had.
        for (size_t i = 0; i < 256; ++i) {
          uint8_t* e = a.palette + i * a.entrySize;
          e[0] = e[1] = e[2] = master[i];
          // A three-byte entry has no fourth byte; writing one would land in the next entry or
          // beyond the table.
          if (a.entrySize == 4) e[3] = 0;
        }
      }
      break;
    case 24:
      MapPixels24(a, lb, lg, lr);
      break;
    default:
      break;
  }
  return 1;
}
