#pragma once
// Panorama stitching: joins overlapping images into one 24-bit picture with
// OpenCV's stitching pipeline (features on a reduced copy, pairwise matching,
// the largest connected set, camera estimation and bundle adjustment, warping,
// exposure compensation, seams, multi-band blending at full resolution).
// No wx: progress goes out through a poster the caller gives, and the run
// polls a cancel flag that the UI thread may raise.
#include <atomic>
#include <cstdint>
#include <functional>

#include "platform/win/dib.h"

// Delivers one progress step to the job's progress window (the job posts
// WM_STITCH_PROGRESS while the window exists). May be empty.
using StitchProgressPoster = std::function<void(int step)>;

// The nine settings of the stitching wizard as the engine reads them.
struct StitchSettings {
  int projection = 1;     // 0 plane .. 6 transverse Mercator; others spherical
  int finderKind = 0;     // 1 SURF (not available here); others ORB
  int seamFinder = 2;     // 0 none, 1 Voronoi, 3 graph cut colour+gradient; others graph cut colour
  int exposure = 2;       // 0 none, 1 gain, others gain blocks
  int bundleAdjust = 0;   // 1 reprojection error, others ray
  int matchConf = 65;     // percent
  int confThresh = 100;   // percent 1..100, others 1.0
  int blendStrength = 5;  // percent 1..100, others 5
  int matchStrength = 25; // 0..100: features = value * 45 + 500
  int direction = 0;      // 0 horizontal wave correction, 1 vertical, others none
};

// The panorama as a new 24-bit image (malloc'd; free with free()) with the
// first input's resolution, or null: cancelled, fewer than two images
// connected, a failed estimate or adjustment, cameras that came out
// non-finite, or any error inside (OpenCV's or the C++ library's, memory
// included). The inputs (8-bit indexed or 24-bit, sizes may differ) are read
// only. `cancel` may be null; `post` receives the steps 1, 3, 10, 12, 15, 20,
// 30, 32, 33, 35, 40, 50, 50 + k * (50 / n) for the n kept images, and 100.
PackedDib* TryStitchPanorama(const StitchSettings& settings, const PackedDib* const* images, unsigned count,
                             const std::atomic<int>* cancel, const StitchProgressPoster& post);
