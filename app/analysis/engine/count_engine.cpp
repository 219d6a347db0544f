/*
 * Holds one picture with its object mask and split lines, and renders counted results from them on
 * request. A mask comes from creation, CountApplyOptions or a preview, and unsplitMask keeps it
 * without cuts so that undo and removal can cut again from there. Operations that return an image
 * fill an Outcome, render it, and then move it into the engine. Assigning a cv::Mat shares its
 * pixels, so a step clones a matrix before it draws or cuts in it. CountGetResults reads the
 * objects left by the latest of these renders, so call it after one.
 */
#include "app/analysis/engine/count_engine.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <utility>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "app/analysis/engine/count_segment.h"
#include "app/process/engine/dib_mat.h"

using cx::analysis::Polyline;
using cx::multiimage::DibRowsView;
using cx::multiimage::DibToMat;
using cx::multiimage::MatToDib;
using cx::multiimage::MatToPixels;

// The first appliedSplitCount entries of splitLines are in force and the rest wait for redo, so
// the count stays between 0 and splitLines.size(). Likewise, cubes past committedCubeCount are
// picks that a revert drops.
struct CountEngine {
  int32_t method = 0;
  CountParams params{};
  std::vector<CountObjectRecord> objects;
  std::vector<Polyline> splitLines;
  int32_t appliedSplitCount = 0;
  int32_t showSplitLines = 0;
  std::vector<ColorCubeEntry> cubes;
  size_t committedCubeCount = 0;
  // hsvImage is filled for method 4 alone. CountCreate leaves unsplitMask empty, and while it is
  // empty CountSetSplitLineCount and CountRemoveSplitLines return null.
  cv::Mat workImage, sourceImage, hsvImage, mask, unsplitMask;
};

namespace {

// What a split operation or an apply produces before it is committed: the
// engine changes only once the whole render has succeeded.
struct Outcome {
  cv::Mat work, mask, unsplit, image;
  std::vector<CountObjectRecord> objects;
};

// Runs `step` and turns any failure (OpenCV, no memory, anything else) into
// `fallback`: the engine reports failures as null results, never by ending
// the program.
template <typename Step, typename Result>
Result Guarded(Step&& step, Result fallback) {
  // The catch also takes the std::bad_alloc thrown by Render. An Outcome declared inside `step` is
  // released as the exception unwinds.
  try {
    return step();
  } catch (...) {
    return fallback;
  }
}

// Restores work and mask from the source and the unsplit mask and cuts the
// first `count` lines in again.
void Redraw(const CountEngine& e, size_t count, const std::vector<Polyline>& lines, Outcome* o) {
  // The caller sets o->unsplit first and keeps `count` within lines.size(). A cut cannot be taken
  // back out of a mask, so undoing one means starting from the uncut mask. With lines hidden, the
  // null picture pointer cuts the mask without drawing.
  o->work = e.sourceImage.clone();
  o->mask = o->unsplit.clone();
  for (size_t i = 0; i < count; ++i) cx::analysis::CutSplitLine(o->mask, e.showSplitLines ? &o->work : nullptr, lines[i]);
}

// Leaves the objects in `o`, so the caller can still give up with the old ones in place. A null
// block becomes an exception and so takes the same way out as an OpenCV failure.
PackedDib* Render(CountEngine& e, Outcome& o, const CountParams& params) {
  o.image = cx::analysis::RenderResult(o.work, o.mask, params, &o.objects);
  PackedDib* dib = MatToDib(o.image);
  if (!dib) throw std::bad_alloc();
  return dib;
}

// Call after Render has succeeded. Moves allocate nothing, so the engine cannot end up with a new
// mask beside old objects.
void Commit(CountEngine& e, Outcome& o) {
  e.workImage = std::move(o.work);
  e.mask = std::move(o.mask);
  e.unsplitMask = std::move(o.unsplit);
  e.objects = std::move(o.objects);
}

// The display's rows when it is a 24-bit image of the engine's size.
uint8_t* DisplayRows(const CountEngine& e, PackedDib* display) {
  // Width and height must both match, because the previews copy a whole engine-sized picture to
  // the returned pointer.
  const cv::Mat rows = DibRowsView(display);
  if (rows.empty() || rows.type() != CV_8UC3 || rows.size() != e.sourceImage.size()) return nullptr;
  return DibBits(display);
}

// Takes 64 bits so that a level plus or minus a tolerance cannot overflow before it is clamped: 10
// - 30 gives 0, 240 + 30 gives 255.
int32_t ClampLevel(int64_t v) { return int32_t(std::clamp<int64_t>(v, 0, 255)); }

}  // namespace

// Limits entered the wrong way round still work: 500 and 20 become the range 20 to 500.
void CountApplyLimits(const CountLabelOptions& options, CountParams* params) {
  if (options.areaFilter) {
    params->areaMin = std::min(options.areaMin, options.areaMax);
    params->areaMax = std::max(options.areaMin, options.areaMax);
  } else {
    params->areaMin = 0;
    params->areaMax = kCountNoLimit;
  }
  if (options.perimeterFilter) {
    params->perimeterMin = std::min(options.perimeterMin, options.perimeterMax);
    params->perimeterMax = std::max(options.perimeterMin, options.perimeterMax);
  } else {
    params->perimeterMin = 0;
    params->perimeterMax = kCountNoLimit;
  }
}

CountEngine* CountCreate(const PackedDib* image, int32_t method) {
  if (!image || image->biBitCount != 24 || method < 0 || method > 5) return nullptr;
  return Guarded(
      [&]() -> CountEngine* {
        cv::Mat work = DibToMat(image);
        if (work.empty()) return nullptr;
        // workImage takes over the converted pixels while sourceImage gets its own, so lines drawn
        // on the first do not reach the second.
        auto* e = new CountEngine;
        e->method = method;
        e->workImage = work;
        e->sourceImage = work.clone();
        // Guarded turns the exception into null but knows nothing of this raw pointer, so the
        // engine is deleted here before the exception goes on.
        try {
          // The FULL variant spreads hue over 0..255 instead of 0..179, which lets hue share the
          // 0..255 range of the other channels.
          if (method == 4) cv::cvtColor(e->sourceImage, e->hsvImage, cv::COLOR_BGR2HSV_FULL);
          // Methods 3 to 5 start with an empty mask, since their selection arrives later through
          // CountParams or colour picks.
          if (method <= 2) e->mask = cx::analysis::SegmentInitial(e->sourceImage, method);
        } catch (...) {
          delete e;
          throw;
        }
        return e;
      },
      static_cast<CountEngine*>(nullptr));
}

void CountDestroy(CountEngine* engine) { delete engine; }

int32_t CountMethod(const CountEngine* engine) { return engine ? engine->method : -1; }

PackedDib* CountApplyOptions(CountEngine* engine, const CountParams* params) {
  if (!engine || !params) return nullptr;
  CountEngine& e = *engine;
  return Guarded(
      [&]() -> PackedDib* {
        Outcome o;
        const size_t applied = size_t(e.appliedSplitCount);
        // Channel ranges may have changed, so the mask is made anew from the source and the
        // applied lines are cut in again.
        if (e.method == 3 || e.method == 4) {
          o.work = e.sourceImage.clone();
          o.mask = cx::analysis::SegmentByRanges(o.work, e.method == 4, *params);
          // CutSplitLine changes o.mask in place; without this clone the cuts would also land in
          // the uncut mask.
          o.unsplit = o.mask.clone();
          for (size_t i = 0; i < applied; ++i)
            cx::analysis::CutSplitLine(o.mask, e.showSplitLines ? &o.work : nullptr, e.splitLines[i]);
        } else if (e.method == 5) {
          o.work = e.workImage.clone();
          // Uses the current picks, including those not yet committed.
          o.mask = cx::analysis::SegmentByColorCube(e.sourceImage, e.cubes);
          o.unsplit = o.mask.clone();
          for (size_t i = 0; i < applied; ++i)
            cx::analysis::CutSplitLine(o.mask, e.showSplitLines ? &o.work : nullptr, e.splitLines[i]);
        } else {
          // For methods 0 to 2 the parameters do not alter the segmentation, so the matrices pass
          // through shared and the render alone applies the new limits and outline.
          o.work = e.workImage;
          o.mask = e.mask;
          o.unsplit = e.unsplitMask;
        }
        // Rendering comes before the parameters are stored, so a failure leaves the old ones for
        // later splits and undo steps.
        PackedDib* dib = Render(e, o, *params);
        e.params = *params;
        Commit(e, o);
        return dib;
      },
      static_cast<PackedDib*>(nullptr));
}

// A failed allocation also gives 0 and leaves *out alone. The block comes from malloc to match the
// caller's free().
int32_t CountGetResults(CountObjectRecord** out, const CountEngine* engine) {
  if (!out || !engine || engine->objects.empty()) return 0;
  const size_t bytes = engine->objects.size() * sizeof(CountObjectRecord);
  auto* block = static_cast<CountObjectRecord*>(std::malloc(bytes));
  if (!block) return 0;
  std::memcpy(block, engine->objects.data(), bytes);
  *out = block;
  return int32_t(engine->objects.size());
}

PackedDib* CountSplitObjects(CountEngine* engine, const int32_t* points, int32_t n) {
  if (!engine || !points || n <= 0) return nullptr;
  CountEngine& e = *engine;
  if (e.mask.empty()) return nullptr;  // nothing segmented yet: nothing to cut
  return Guarded(
      [&]() -> PackedDib* {
        Polyline line;
        line.reserve(size_t(n));
        for (int32_t k = 0; k < n; ++k) line.emplace_back(points[2 * k], points[2 * k + 1]);
        Outcome o;
        // On a first split with no uncut mask yet, the present mask has no cuts and becomes the
        // starting point for undo. Later splits hand the stored one on unchanged.
        o.unsplit = e.unsplitMask.empty() ? e.mask.clone() : e.unsplitMask;
        // Copies the picture when the line will be drawn on it; otherwise sharing is enough.
        o.work = e.showSplitLines ? e.workImage.clone() : e.workImage;
        o.mask = e.mask.clone();
        cx::analysis::CutSplitLine(o.mask, e.showSplitLines ? &o.work : nullptr, line);
        PackedDib* dib = Render(e, o, e.params);
        // The redo tail is lost once a new line is drawn.
        e.splitLines.resize(size_t(e.appliedSplitCount));
        // With three lines stored and one applied, the list has just shrunk to one; the new line
        // becomes the second, and both counts end at 2.
        e.splitLines.push_back(std::move(line));
        ++e.appliedSplitCount;
        Commit(e, o);
        return dib;
      },
      static_cast<PackedDib*>(nullptr));
}

PackedDib* CountSetSplitLineCount(CountEngine* engine, int32_t n) {
  if (!engine) return nullptr;
  CountEngine& e = *engine;
  n = std::max(n, 0);
  // Null here can also mean that there was nothing to do, as when n is already the applied count.
  // Lines beyond n stay stored, so a larger n brings them back.
  if (n == e.appliedSplitCount || size_t(n) > e.splitLines.size() || e.unsplitMask.empty()) return nullptr;
  return Guarded(
      [&]() -> PackedDib* {
        Outcome o;
        o.unsplit = e.unsplitMask;
        // Needs o.unsplit from the step before, and clones it, so the engine's uncut mask stays as
        // it is.
        Redraw(e, size_t(n), e.splitLines, &o);
        PackedDib* dib = Render(e, o, e.params);
        e.appliedSplitCount = n;
        Commit(e, o);
        return dib;
      },
      static_cast<PackedDib*>(nullptr));
}

PackedDib* CountRemoveSplitLines(CountEngine* engine, const uint32_t* indices, int32_t n) {
  if (!engine || n < 0 || (n > 0 && !indices)) return nullptr;
  CountEngine& e = *engine;
  if (e.unsplitMask.empty()) return nullptr;
  // Every index names a line as stored before the call; one that names no
  // line refuses the whole call, so a bad undo record cannot erase the wrong
  // lines or reach past the list.
  std::vector<bool> removed(e.splitLines.size(), false);
  // Flags make a repeated index harmless, and the list is not touched until the indices have been
  // checked.
  for (int32_t k = 0; k < n; ++k) {
    if (indices[k] >= e.splitLines.size()) return nullptr;
    removed[indices[k]] = true;
  }
  return Guarded(
      [&]() -> PackedDib* {
        std::vector<Polyline> kept;
        int32_t applied = 0;
        for (size_t i = 0; i < e.splitLines.size(); ++i) {
          if (removed[i]) continue;
          if (int64_t(i) < e.appliedSplitCount) ++applied;
          kept.push_back(e.splitLines[i]);
        }
        Outcome o;
        o.unsplit = e.unsplitMask;
        Redraw(e, size_t(applied), kept, &o);
        PackedDib* dib = Render(e, o, e.params);
        e.splitLines = std::move(kept);
        e.appliedSplitCount = applied;
        Commit(e, o);
        return dib;
      },
      static_cast<PackedDib*>(nullptr));
}

PackedDib* CountShowSplitLines(CountEngine* engine, int32_t show) {
  if (!engine) return nullptr;
  CountEngine& e = *engine;
  return Guarded(
      [&]() -> PackedDib* {
        Outcome o;
        // Starting from the source wipes lines drawn earlier, so hiding them needs no further
        // step.
        o.work = e.sourceImage.clone();
        if (show) {  // the mask is not touched
          for (size_t i = 0; i < size_t(e.appliedSplitCount); ++i) {
            const Polyline& line = e.splitLines[i];
            // Writing k + 1 < size() rather than k < size() - 1 keeps an empty line from wrapping
            // the unsigned size around.
            for (size_t k = 0; k + 1 < line.size(); ++k)
              cv::line(o.work, line[k], line[k + 1], cv::Scalar(0, 0, 255), 1, cv::LINE_8, 0);
          }
        }
        o.mask = e.mask;
        o.unsplit = e.unsplitMask;
        PackedDib* dib = Render(e, o, e.params);
        e.showSplitLines = show;
        Commit(e, o);
        return dib;
      },
      static_cast<PackedDib*>(nullptr));
}

int32_t CountStoredSplitLines(const CountEngine* engine) { return engine ? int32_t(engine->splitLines.size()) : 0; }
int32_t CountAppliedSplitLines(const CountEngine* engine) { return engine ? engine->appliedSplitCount : 0; }
int32_t CountCubeEntries(const CountEngine* engine) { return engine ? int32_t(engine->cubes.size()) : 0; }

void CountPreviewRanges(CountEngine* engine, const CountParams* params, PackedDib* display) {
  if (!engine || !params) return;
  CountEngine& e = *engine;
  uint8_t* rows = DisplayRows(e, display);
  if (!rows) return;
  Guarded(
      [&]() -> int {
        // Low level 0 with extent 255 in the three channels selects everything, so the plain
        // picture is shown and the stored mask and parameters stay.
        const bool full = std::all_of(params->channelValue, params->channelValue + 3, [](int32_t v) { return v == 0; }) &&
                          std::all_of(params->channelExtent, params->channelExtent + 3, [](int32_t v) { return v == 255; });
        if (full) {
          MatToPixels(e.workImage, rows);
          return 0;
        }
        cv::Mat mask = e.mask;
        // Other methods preview the mask they already have.
        if (e.method == 3 || e.method == 4) mask = cx::analysis::SegmentByRanges(e.workImage, e.method == 4, *params);
        const cv::Mat preview = cx::analysis::RenderPreview(e.workImage, mask, params->highlightColor);
        // Stored after the preview has been rendered; a following split or undo renders with these
        // parameters.
        e.params = *params;
        e.mask = mask;
        MatToPixels(preview, rows);
        return 0;
      },
      0);
}

void CountPreviewColor(CountEngine* engine, const CountParams* params, PackedDib* display) {
  if (!engine || !params) return;
  CountEngine& e = *engine;
  uint8_t* rows = display ? DisplayRows(e, display) : nullptr;
  const int32_t command = params->cubeCommand;
  Guarded(
      [&]() -> int {
        // Commands 0, 3 and 4 finish here without segmenting; 1, -1 and 2 go on to rebuild the
        // mask from the picks.
        switch (command) {
          case 0:
            if (rows) MatToPixels(e.workImage, rows);
            return 0;
          case 3:
            e.committedCubeCount = e.cubes.size();
            return 0;
          case 4:
            // With five picks, three of them committed, the last two go. The mask is not rebuilt
            // here; command 2 or CountApplyOptions with method 5 does that.
            if (e.cubes.size() > e.committedCubeCount) e.cubes.resize(e.committedCubeCount);
            return 0;
          case 1:
          case -1:
          case 2:
            break;
          default:
            return 0;
        }
        // Works on a copy, so a failed segmentation leaves the stored picks as they were.
        std::vector<ColorCubeEntry> cubes = e.cubes;
        // Removing from an empty selection has nothing to act on, so no pick is recorded and the
        // display shows the source.
        if (command == -1 && cubes.empty()) {
          if (rows) MatToPixels(e.sourceImage, rows);
          return 0;
        }
        if (command != 2) {
          ColorCubeEntry entry{};
          entry.mode = command;
          for (int s = 0; s < 3; ++s) {
            // A picked level of 200 with tolerance 60 gives the range 140..255, since 260 is
            // clamped.
            entry.low[s] = ClampLevel(int64_t(params->channelValue[s]) - params->channelExtent[s]);
            entry.high[s] = ClampLevel(int64_t(params->channelValue[s]) + params->channelExtent[s]);
          }
          cubes.push_back(entry);
        }
        cv::Mat mask = cx::analysis::SegmentByColorCube(e.sourceImage, cubes);
        // The pick is kept even when there is no display to show it on.
        e.cubes = std::move(cubes);
        e.params = *params;
        e.mask = mask;
        // A separate copy, so that later cuts in the mask leave this one whole.
        e.unsplitMask = mask.clone();
        if (mask.empty()) return 0;
        const cv::Mat preview = cx::analysis::RenderPreview(e.workImage, mask, params->highlightColor);
        if (rows) MatToPixels(preview, rows);
        return 0;
      },
      0);
}

void CountGetHistogramRGB(const CountEngine* engine, float out[768], int32_t modes[3]) {
  if (!engine || !out || !modes) return;
  // The comma expression gives the lambda an int result, which Guarded needs to match its
  // fallback.
  Guarded([&] { return cx::analysis::ChannelHistograms(engine->sourceImage, out, modes), 0; }, 0);
}

void CountGetHistogramHSV(const CountEngine* engine, float out[768], int32_t modes[3]) {
  if (!engine || !out || !modes) return;
  Guarded([&] { return cx::analysis::ChannelHistograms(engine->hsvImage, out, modes), 0; }, 0);
}

void CountSampleColor(const CountEngine* engine, int32_t x, int32_t y, int32_t r, int32_t* slot1, int32_t* slot2,
                      int32_t* slot3) {
  if (!engine || !slot1 || !slot2 || !slot3) return;
  const cv::Mat& image = engine->method == 4 ? engine->hsvImage : engine->sourceImage;
  if (image.empty()) return;
  const int64_t rows = image.rows, cols = image.cols;
  auto clampTo = [](int64_t v, int64_t size) { return std::clamp<int64_t>(v, 0, size - 1); };
  // In 64 bits x + r cannot overflow. Near an edge the window shrinks: x = 2, r = 5 in 100 columns
  // covers 0 to 7. A point outside samples the nearest edge, and a negative r can leave the window
  // empty.
  const int64_t x0 = clampTo(int64_t(x) - r, cols), x1 = clampTo(int64_t(x) + r, cols);
  const int64_t y0 = clampTo(int64_t(y) - r, rows), y1 = clampTo(int64_t(y) + r, rows);
  if (y1 < y0 || x1 < x0) {
    *slot1 = *slot2 = *slot3 = -1;
    return;
  }
  // Sums follow the stored order blue, green, red (or hue, saturation, value), the reverse of the
  // slots, so sum[2] goes to slot1. The division drops the fraction: 1000 over 9 pixels gives 111.
  int64_t sum[3] = {0, 0, 0}, n = 0;
  for (int64_t dy = y0; dy <= y1; ++dy) {
    const uint8_t* row = image.ptr<uint8_t>(int(rows - 1 - dy));  // y counts from the top
    for (int64_t px = x0; px <= x1; ++px) {
      for (int c = 0; c < 3; ++c) sum[c] += row[px * 3 + c];
      ++n;
    }
  }
  if (n == 0) {
    *slot1 = *slot2 = *slot3 = -1;
    return;
  }
  *slot1 = int32_t(sum[2] / n);
  *slot2 = int32_t(sum[1] / n);
  *slot3 = int32_t(sum[0] / n);
}

void DibDrawSplitLine(PackedDib* image, const int32_t points[4]) {
  if (!points) return;
  // The view lies over the image's own rows, so the line is drawn straight into the caller's
  // pixels.
  cv::Mat rows = DibRowsView(image);
  if (rows.empty() || rows.type() != CV_8UC3) return;
  Guarded(
      [&] {
        cv::line(rows, cv::Point(points[0], points[1]), cv::Point(points[2], points[3]), cv::Scalar(0, 0, 0), 1,
                 cv::LINE_8, 0);
        return 0;
      },
      0);
}
