#pragma once
// Arithmetic of an image view without windows: the zoom fraction and its
// steps, the rectangle the image occupies in view coordinates, mapping
// between view and image pixels, the fit modes, scroll positions that keep
// a pixel at the window centre, the rules of the scaled display cache, and
// the texts of the title and the status panes.
//
// Zoom is a fraction kept unreduced (4/10 stays 4/10): image to view is
// MulDiv(value, num, den), view to image MulDiv(value, den, num).
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/win/dib.h"
#include "platform/win/win_types.h"

struct ViewZoom {
  int32_t num = 1;
  int32_t den = 1;
  bool operator==(const ViewZoom&) const = default;
};

// The 30 steps Zoom In and Zoom Out walk (index 15 is 1/1).
inline constexpr std::array<ViewZoom, 30> kZoomSteps = {{
    {1, 20}, {1, 10}, {1, 8}, {1, 5}, {1, 4}, {3, 10}, {1, 3}, {4, 10}, {1, 2}, {6, 10},
    {2, 3},  {7, 10}, {3, 4}, {4, 5}, {9, 10}, {1, 1}, {3, 2}, {2, 1}, {3, 1}, {4, 1},
    {5, 1},  {6, 1},  {7, 1}, {8, 1}, {10, 1}, {12, 1}, {13, 1}, {14, 1}, {15, 1}, {16, 1},
}};

// Percentages of live and playback views, ascending.
inline constexpr std::array<int, 18> kLiveZoomPercents = {10, 20, 25, 30, 33, 40, 50, 60, 67,
                                                         70, 75, 80, 90, 100, 150, 200, 300, 400};

// Fit codes given where a percentage is expected.
inline constexpr int kFitWidth = -1;
inline constexpr int kFitHeight = -2;
inline constexpr int kFitWindow = -3;

// Limits 1/20 .. 16/1: n*20 < d gives 1/20, d*16 < n gives 16/1. A fraction
// with a numerator or denominator of 0 or less is not a zoom at all and
// gives 1/1, so nothing later divides by zero.
ViewZoom ClampZoom(int32_t num, int32_t den);

// The first step above (below) the zoom, compared as cross products; none
// at or beyond the end of the table.
std::optional<ViewZoom> NextZoomStepUp(ViewZoom current);
std::optional<ViewZoom> NextZoomStepDown(ViewZoom current);

// Live percentage: num * 100 / den, 100 when num is 0 (or den is 0).
int LiveZoomPercent(ViewZoom zoom);
std::optional<int> NextLivePercentUp(int percent);
std::optional<int> NextLivePercentDown(int percent);

// Percent shown for a zoom (status pane, zoom box): num * 100 / den.
int ZoomPercent(ViewZoom zoom);

// Image size scaled by the zoom (MulDiv, rounded); 0 x 0 for an empty image.
SIZE ZoomedSize(int32_t width, int32_t height, ViewZoom zoom);

// The rectangle the zoomed image occupies in view coordinates (scroll
// independent): at (0, 0), centred along each axis where it is smaller than
// the client. Empty (all 0) when the image is empty.
RECT ComputeImageRect(int32_t width, int32_t height, ViewZoom zoom, int32_t clientWidth, int32_t clientHeight);

// View point (client point plus scroll position) to image pixels and back,
// through the image rectangle.
POINT ViewToImage(POINT viewPoint, const RECT& imageRect, ViewZoom zoom);
POINT ImageToView(POINT imagePoint, const RECT& imageRect, ViewZoom zoom);

// Whether a view point lies in the rectangle, optionally widened by
// `margin` on every side (right and bottom exclusive).
bool PointInRect(POINT viewPoint, const RECT& rect, int32_t margin = 0);

// The image-selection rectangle (image pixels, left top right bottom) in
// view coordinates: each edge rounded (+0.5, truncated), scaled, then moved
// by the image rectangle's left or top.
RECT SelectionViewRect(const float selection[4], ViewZoom zoom, const RECT& imageRect);

// Clamps an image selection (left top right bottom, image pixels) into a
// picture of width x height. False when nothing of it is left (left not
// below right or top not below bottom): the caller hides the selection, as
// an empty one would crop nothing and copy nothing.
bool ClampSelectionRect(float selection[4], int32_t width, int32_t height);

// Fit modes: the percentage for content w x h in a usable client cw x ch
// (client plus the bars now shown). `vbarWidth`, `hbarHeight`: thickness of
// a scroll bar. 0 when the content or the client is empty.
int FitZoomPercent(int code, int32_t cw, int32_t ch, int32_t w, int32_t h, int32_t vbarWidth, int32_t hbarHeight);

// The image pixel under the client centre (GetCenterImagePoint): the centre
// plus the scroll position must lie in the image rectangle; false when not.
bool CenterImagePoint(int32_t clientWidth, int32_t clientHeight, POINT scroll, const RECT& imageRect,
                      int32_t imageWidth, int32_t imageHeight, POINT* out);

// The image point kept at the client centre while SetZoom changes the
// fraction, along one axis: when the client is smaller than the zoomed
// image the point under the centre, else half the image.
int32_t CentreAnchor(int32_t clientSize, int32_t scrollPos, int32_t zoomedSize, int32_t imageSize, ViewZoom zoom);
// Scroll position that puts the anchor at the centre after the change,
// along one axis: 0 when the client holds the zoomed image.
int32_t ScrollForAnchor(int32_t anchor, ViewZoom zoom, int32_t clientSize, int32_t zoomedSize);

// Display cache rules: a cache exists only for 24-bit images whose zoomed
// size differs from the image size and whose zoomed width is at most twice
// the image width.
bool WantsDisplayCache(const PackedDib* image, ViewZoom zoom);
// A new 24-bit block of the given size with the image's header fields,
// resampled (area averaging when shrinking, cubic otherwise); null on
// failure. malloc'd, freed with free().
PackedDib* ResampleDib24(const PackedDib* image, int32_t width, int32_t height);

// Caption: the part of the path after the last '/' or '\\', with "*" when
// modified.
std::string ViewTitleText(const std::string& path, bool modified);

// Untitled names: "%04u".
std::string UntitledName(uint32_t number);

// Profile Settings/ZvqCompress clamped to 0..2.
int32_t ClampZvqCompress(int64_t value);

// Header pixels per metre from a resolution: truncated when it lies in
// 1..2147483647, else 0.
int32_t ResolutionToPelsPerMeter(double resolution);

// Status pane texts (the labels are the translated texts).
std::string ZoomStatusText(const std::string& zoomLabel, ViewZoom zoom);
std::string SizeStatusText(int32_t width, int32_t height);
// The SER position pane: "index + 1 / count", empty without frames.
std::string SerPositionText(int32_t index, int32_t count);
std::string SelectionStatusText(const std::string& selectionLabel, const float selection[4]);
// Unit of the resolution text: the pixel unit, or a length unit with its
// factor (units per metre) and symbol; `decimals` of the measurement options.
struct ResolutionUnit {
  bool pixelUnit = true;
  double unitsPerMetre = 1.0;
  std::string symbol;
  unsigned decimals = 2;
};
std::string ResolutionText(double resolution, int32_t headerPelsPerMeter, const ResolutionUnit& unit);
std::string ResolutionStatusText(const std::string& bppLabel, int bitCount, const std::string& resLabel,
                                 const std::string& resolutionText);
