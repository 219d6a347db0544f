/*
 * Chooses a zoom for each axis from one ascending table of fractions and keeps the smaller, so the
 * tighter side of the picture decides. ComputeFitZoom turns a window into a usable area,
 * ComputeFitZoomForArea runs AxisStep on width and height, and stepFlag selects rounding up to the
 * next step or down to the one below.
 */
#include "app/controls/fit_zoom.h"

#include <wx/display.h>
#include <wx/gdicmn.h>
#include <wx/settings.h>
#include <wx/toplevel.h>
#include <wx/window.h>

#include <algorithm>
#include <array>

namespace {

// Steps as they are written (unreduced: 4/10 and 6/10 show as such).
constexpr std::array<ZoomFraction, 13> kSteps = {{
    {1, 5}, {1, 4}, {3, 10}, {1, 3}, {4, 10}, {1, 2}, {6, 10}, {2, 3}, {7, 10}, {3, 4}, {4, 5}, {9, 10}, {1, 1}}};

// r < n/d with r = available/size, compared without dividing.
bool RatioBelow(int64_t available, int64_t size, const ZoomFraction& s) {
  // Multiplying across keeps the comparison exact, and holds its direction because both callers
  // have already turned away a size of 0 or less.
  return available * s.denominator < static_cast<int64_t>(s.numerator) * size;
}

}  // namespace

// A ratio equal to a step moves on to the next one: 700 of 1000 is not below 7/10, so the result
// is 3/4.
ZoomFraction FitStepAbove(int64_t available, int64_t size) {
  if (size <= 0) return {1, 1};
  // From 1/4 up to 9/10; 1/5 is only reached through the "more than five
  // times" rule of the caller.
  for (size_t i = 1; i + 1 < kSteps.size(); ++i)
    if (RatioBelow(available, size, kSteps[i])) return kSteps[i];
  return {1, 1};
}

ZoomFraction FitStepBelow(int64_t available, int64_t size) {
  if (size <= 0) return {1, 1};
  // From 9/10 down to 1/4: the first step with r >= step.
  for (size_t i = kSteps.size() - 2; i >= 1; --i)
    if (!RatioBelow(available, size, kSteps[i])) return kSteps[i];
  return {1, 5};
}

namespace {

ZoomFraction AxisStep(int64_t available, int64_t size, bool stepFlag) {
  if (size <= 0) return {1, 1};
  if (stepFlag) {
    // Exactly five times still goes to the table: 1000 in 200 gives 1/4, 1000 in 199 gives 1/5.
    if (size > 5 * available) return {1, 5};
    return FitStepAbove(available, size);
  }
  if (size <= available) return {1, 1};
  return FitStepBelow(available, size);
}

}  // namespace

ZoomFraction ComputeFitZoomForArea(int availableWidth, int availableHeight, int imageWidth, int imageHeight,
                                   bool stepFlag) {
  if (availableWidth <= 0 || availableHeight <= 0) return {1, 1};
  const ZoomFraction x = AxisStep(availableWidth, imageWidth, stepFlag);
  const ZoomFraction y = AxisStep(availableHeight, imageHeight, stepFlag);
  const double qx = static_cast<double>(x.numerator) / x.denominator;
  const double qy = static_cast<double>(y.numerator) / y.denominator;
  return qx < qy ? x : y;
}

ZoomFraction ComputeFitZoom(wxWindow* view, int width, int height, bool stepFlag) {
  wxSize area;
  if (view && view->GetParent() && view->GetParent()->GetParent())
    area = view->GetParent()->GetParent()->GetSize();
  // Without a grandparent, or before it has a size, the display's client area stands in.
  if (area.x <= 0 || area.y <= 0) area = wxGetClientDisplayRect().GetSize();
  const int caption = std::max(0, wxSystemSettings::GetMetric(wxSYS_CAPTION_Y, view ? wxGetTopLevelParent(view) : nullptr));
  return ComputeFitZoomForArea(area.x - 28, area.y - 28 - caption, width, height, stepFlag);
}
