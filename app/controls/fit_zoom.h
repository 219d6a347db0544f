#pragma once
// The zoom at which a picture first appears in its document window, chosen
// from fixed steps so that the percentages read well. Only ComputeFitZoom
// measures a window; the steps are plain arithmetic.
#include <cstdint>

class wxWindow;

struct ZoomFraction {
  int numerator = 1;
  int denominator = 1;
  bool operator==(const ZoomFraction&) const = default;
};

// The first step strictly above r = available / size (r < 9/10), else 1/1.
// Used for images that open in image windows: they open slightly larger than
// the area rather than at a smaller step, and never above 100 %.
ZoomFraction FitStepAbove(int64_t available, int64_t size);

// The largest step not above r = available / size, never below 1/5. Used for
// the live picture whenever its size changes.
ZoomFraction FitStepBelow(int64_t available, int64_t size);

// The fit zoom for an area of availableWidth x availableHeight (already less
// the frame's borders and caption). An image side of 0 or less has nothing
// to fit and counts as 1/1, so an empty image never divides by zero; an
// empty area gives 1/1.
ZoomFraction ComputeFitZoomForArea(int availableWidth, int availableHeight, int imageWidth, int imageHeight,
                                   bool stepFlag);

// The zoom at which a picture of width x height first shows in `view`'s
// document window: the area is the document-tab area (the view's
// grandparent), else a maximised window, less 28 pixels each way and the
// caption height.
ZoomFraction ComputeFitZoom(wxWindow* view, int width, int height, bool stepFlag);
