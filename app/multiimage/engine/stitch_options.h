#pragma once
// The ten choices of the stitching wizard (profile section "Stitch") as the
// stitching job takes them: the stored values, in the order the job context
// keeps them, with the wizard's defaults. The wizard fills them; the job
// reads them through Settings().
#include <cstdint>

struct StitchSettings;

struct StitchOptions {
  int32_t direction = 0;             // Direction: 0 horizontal, 1 vertical, 2 none
  int32_t matchConf = 65;            // matchconf, 1..100
  int32_t confThresh = 100;          // confthresh, 1..100
  int32_t matchStrength = 25;        // matchstrength, 0..100
  int32_t blendStrength = 5;         // blendstrength, 0..100 (0 blends as 5)
  int32_t warpType = 1;              // Wraptype: projection 0..6
  int32_t featureFinder = 0;         // always 0 (ORB)
  int32_t seamFinder = 2;            // SeamFinder, 0..3
  int32_t exposureCompensation = 2;  // ExposureCompensation, 0..2
  int32_t bundleAdjust = 0;          // BundleAdjust: 0 ray, 1 reprojection
  // The engine's settings, passed unchanged (the stitching engine's library).
  StitchSettings Settings() const;
};
