/*
 * Computes where a zoomed image lies in a view, converts points and selections between view and
 * image pixels, and formats the related status texts. ZoomedSize feeds ComputeImageRect, whose
 * rectangle the point and selection conversions then take as their origin. CentreAnchor is meant
 * to run with the old zoom and ScrollForAnchor with the new one, so the centre stays put across a
 * zoom change. Apart from ResampleDib24, which hands back an allocated block, the functions only
 * work on their arguments and keep no state.
 */
#include "app/view/engine/view_model.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

ViewZoom ClampZoom(int32_t num, int32_t den) {
  if (num <= 0 || den <= 0) return {1, 1};
  // The products are 64-bit so large fractions cannot overflow. 1/30 gives 20 < 30 and becomes
  // 1/20, while 1/20 itself gives 20 < 20 and is kept.
  if (int64_t(num) * 20 < den) return {1, 20};
  if (int64_t(den) * 16 < num) return {16, 1};
  return {num, den};
}

namespace {
// Sign of a - b for fractions with positive denominators.
int CompareZoom(ViewZoom a, ViewZoom b) {
  // Cross products avoid division and rounding: 3/10 against 1/3 compares 9 with 10, so 3/10 is
  // smaller.
  const int64_t l = int64_t(a.num) * b.den;
  const int64_t r = int64_t(b.num) * a.den;
  return l < r ? -1 : (l > r ? 1 : 0);
}
}  // namespace

std::optional<ViewZoom> NextZoomStepUp(ViewZoom current) {
  if (current.den <= 0) return std::nullopt;
  // The table ascends, so the first larger entry is the nearest one: 33/100 steps up to 1/3,
  // because 100 > 99.
  for (const ViewZoom& s : kZoomSteps)
    if (CompareZoom(s, current) > 0) return s;
  return std::nullopt;
}

std::optional<ViewZoom> NextZoomStepDown(ViewZoom current) {
  if (current.den <= 0) return std::nullopt;
  // The test reads i before the decrement, so the body sees the last index down to 0 and the
  // unsigned counter never indexes after wrapping.
  for (size_t i = kZoomSteps.size(); i-- > 0;)
    if (CompareZoom(kZoomSteps[i], current) < 0) return kZoomSteps[i];
  return std::nullopt;
}

int LiveZoomPercent(ViewZoom zoom) {
  if (zoom.num == 0 || zoom.den == 0) return 100;
  // The division truncates, so 2/3 reads as 66.
  return static_cast<int>(int64_t(zoom.num) * 100 / zoom.den);
}

std::optional<int> NextLivePercentUp(int percent) {
  for (int p : kLiveZoomPercents)
    if (p > percent) return p;
  return std::nullopt;
}

std::optional<int> NextLivePercentDown(int percent) {
  for (size_t i = kLiveZoomPercents.size(); i-- > 0;)
    if (kLiveZoomPercents[i] < percent) return kLiveZoomPercents[i];
  return std::nullopt;
}

int ZoomPercent(ViewZoom zoom) {
  if (zoom.den == 0) return 0;
  return static_cast<int>(int64_t(zoom.num) * 100 / zoom.den);
}

SIZE ZoomedSize(int32_t width, int32_t height, ViewZoom zoom) {
  if (width <= 0 || height <= 0 || zoom.num <= 0 || zoom.den <= 0) return {0, 0};
  // MulDiv rounds to nearest, so 5 pixels at 1/2 become 3.
  return {MulDiv(width, zoom.num, zoom.den), MulDiv(height, zoom.num, zoom.den)};
}

RECT ComputeImageRect(int32_t width, int32_t height, ViewZoom zoom, int32_t clientWidth, int32_t clientHeight) {
  const SIZE z = ZoomedSize(width, height, zoom);
  // A valid but thin image can still round to nothing: 9 pixels at 1/20 scale to 0.
  if (z.cx <= 0 || z.cy <= 0) return {0, 0, 0, 0};
  RECT r{0, 0, z.cx, z.cy};
  // Each axis is centred separately. An image 300 wide in a client of 1001 moves by 350 and spans
  // 350 to 650; a larger image stays at 0 and is reached by scrolling.
  if (z.cx < clientWidth) {
    const int32_t dx = (clientWidth - z.cx) / 2;
    r.left += dx;
    r.right += dx;
  }
  if (z.cy < clientHeight) {
    const int32_t dy = (clientHeight - z.cy) / 2;
    r.top += dy;
    r.bottom += dy;
  }
  return r;
}

POINT ViewToImage(POINT viewPoint, const RECT& imageRect, ViewZoom zoom) {
  if (zoom.num <= 0 || zoom.den <= 0) return {0, 0};
  // Rounds to the nearest image pixel instead of truncating: at 4/1 an offset of 1 gives 0, but an
  // offset of 2 already gives 1.
  return {MulDiv(viewPoint.x - imageRect.left, zoom.den, zoom.num),
          MulDiv(viewPoint.y - imageRect.top, zoom.den, zoom.num)};
}

POINT ImageToView(POINT imagePoint, const RECT& imageRect, ViewZoom zoom) {
  if (zoom.num <= 0 || zoom.den <= 0) return {imageRect.left, imageRect.top};
  return {MulDiv(imagePoint.x, zoom.num, zoom.den) + imageRect.left,
          MulDiv(imagePoint.y, zoom.num, zoom.den) + imageRect.top};
}

bool PointInRect(POINT p, const RECT& r, int32_t margin) {
  // Checked before the margin is applied, otherwise a widened empty rectangle would report hits.
  if (r.right <= r.left || r.bottom <= r.top) return false;
  return p.x >= r.left - margin && p.x < r.right + margin && p.y >= r.top - margin && p.y < r.bottom + margin;
}

RECT SelectionViewRect(const float selection[4], ViewZoom zoom, const RECT& imageRect) {
  auto edge = [&](float v, int32_t origin) {
    // Rounding comes before scaling, so edges land on whole image pixels: 10.6 at 4/1 becomes 11
    // and then 44, not 42.
    const int32_t rounded = static_cast<int32_t>(v + 0.5f);
    return MulDiv(rounded, zoom.num, zoom.den) + origin;
  };
  return {edge(selection[0], imageRect.left), edge(selection[1], imageRect.top), edge(selection[2], imageRect.left),
          edge(selection[3], imageRect.top)};
}

bool ClampSelectionRect(float selection[4], int32_t width, int32_t height) {
  // A negative size counts as 0, which keeps the bounds given to std::clamp in order.
  const float w = static_cast<float>(std::max(width, 0)), h = static_cast<float>(std::max(height, 0));
  selection[0] = std::clamp(selection[0], 0.0f, w);
  selection[2] = std::clamp(selection[2], 0.0f, w);
  selection[1] = std::clamp(selection[1], 0.0f, h);
  selection[3] = std::clamp(selection[3], 0.0f, h);
  // The array has been changed even when this is false: 120..150 in a picture 100 wide collapses
  // to 100..100.
  return selection[0] < selection[2] && selection[1] < selection[3];
}

int FitZoomPercent(int code, int32_t cw, int32_t ch, int32_t w, int32_t h, int32_t vbarWidth, int32_t hbarHeight) {
  if (w <= 0 || h <= 0 || cw <= 0 || ch <= 0) return 0;
  if (code == kFitWidth) {
    int percent = static_cast<int>(static_cast<float>(cw) / static_cast<float>(w) * 100.0f);
    // If the height overflows at this percentage, a vertical bar takes part of the width, so the
    // fit is repeated without it. Content 2000 x 3000 in 1000 x 800 first gives 50%, is then 1500
    // high, and with a 17 pixel bar ends at 49%.
    if (MulDiv(h, percent, 100) > ch)
      percent = static_cast<int>(static_cast<float>(cw - vbarWidth) / static_cast<float>(w) * 100.0f);
    return percent;
  }
  if (code == kFitHeight) {
    int percent = static_cast<int>(static_cast<float>(ch) / static_cast<float>(h) * 100.0f);
    // The same correction for the other axis: a horizontal bar reduces the usable height.
    if (MulDiv(w, percent, 100) > cw)
      percent = static_cast<int>(static_cast<float>(ch - hbarHeight) / static_cast<float>(h) * 100.0f);
    return percent;
  }
  const float rw = static_cast<float>(cw) / static_cast<float>(w);
  const float rh = static_cast<float>(ch) / static_cast<float>(h);
  // The tighter axis decides, and truncation keeps the content from outgrowing it: 1200 x 1000 in
  // 900 x 500 has ratios 0.75 and 0.5 and gives 50.
  return static_cast<int>((rw < rh ? rw : rh) * 100.0f);
}

bool CenterImagePoint(int32_t clientWidth, int32_t clientHeight, POINT scroll, const RECT& imageRect,
                      int32_t imageWidth, int32_t imageHeight, POINT* out) {
  const POINT c{clientWidth / 2 + scroll.x, clientHeight / 2 + scroll.y};
  if (!PointInRect(c, imageRect)) return false;
  const int32_t rw = imageRect.right - imageRect.left;
  const int32_t rh = imageRect.bottom - imageRect.top;
  if (rw <= 0 || rh <= 0) return false;
  if (out) {
    // Scales by the rectangle's real size instead of the zoom, and truncates. The point lies
    // strictly inside the right and bottom edges, so for a non-empty image the result stays below
    // its width and height.
    out->x = static_cast<int32_t>(int64_t(c.x - imageRect.left) * imageWidth / rw);
    out->y = static_cast<int32_t>(int64_t(c.y - imageRect.top) * imageHeight / rh);
  }
  return true;
}

int32_t CentreAnchor(int32_t clientSize, int32_t scrollPos, int32_t zoomedSize, int32_t imageSize, ViewZoom zoom) {
  // With a client of 400 scrolled to 100 over an image 1000 wide at 1/1, the anchor is 300.
  // ScrollForAnchor at 2/1 then returns 600 - 200 = 400.
  if (clientSize < zoomedSize && zoom.num > 0) return MulDiv(clientSize / 2 + scrollPos, zoom.den, zoom.num);
  return imageSize / 2;
}

int32_t ScrollForAnchor(int32_t anchor, ViewZoom zoom, int32_t clientSize, int32_t zoomedSize) {
  if (clientSize >= zoomedSize || zoom.den <= 0) return 0;
  const int32_t p = MulDiv(anchor, zoom.num, zoom.den) - clientSize / 2;
  // Only the lower end is limited here; an anchor near the far edge can give a position past the
  // scroll range.
  return p > 0 ? p : 0;
}

bool WantsDisplayCache(const PackedDib* image, ViewZoom zoom) {
  if (!image || image->biBitCount != 24) return false;
  const int32_t w = image->biWidth;
  const int32_t h = image->biHeight < 0 ? -image->biHeight : image->biHeight;
  const SIZE z = ZoomedSize(w, h, zoom);
  if (z.cx <= 0 || z.cy <= 0) return false;
  if (z.cx == w && z.cy == h) return false;
  // Only the width is tested, as both axes share the zoom: an image 1000 wide is cached at 3/2 but
  // not at 3/1.
  return int64_t(z.cx) <= int64_t(w) * 2;
}

PackedDib* ResampleDib24(const PackedDib* image, int32_t width, int32_t height) {
  if (!image || image->biBitCount != 24 || width <= 0 || height <= 0) return nullptr;
  const int32_t sw = image->biWidth;
  const int32_t sh = image->biHeight < 0 ? -image->biHeight : image->biHeight;
  if (sw <= 0 || sh <= 0) return nullptr;
  // Bounds the pixel count before any size is computed from it or memory is requested.
  if (uint64_t(width) * uint64_t(height) > kMaxDibPixels) return nullptr;
  const uint64_t stride = DibStride(width, 24);
  const uint64_t bytes = sizeof(BITMAPINFOHEADER) + stride * uint64_t(height);
  auto* out = static_cast<PackedDib*>(std::malloc(bytes));
  if (!out) return nullptr;
  // Only the plain header is copied. The new block has room for that header and the rows alone, so
  // the size, compression and colour counts are reset to match.
  std::memcpy(out, image, sizeof(BITMAPINFOHEADER));
  out->biSize = sizeof(BITMAPINFOHEADER);
  out->biWidth = width;
  // The sign of the height gives the row order, so it is carried over from the source.
  out->biHeight = image->biHeight < 0 ? -height : height;
  out->biSizeImage = static_cast<uint32_t>(stride * uint64_t(height));
  out->biCompression = 0;
  out->biClrUsed = 0;
  out->biClrImportant = 0;
  try {
    // Rows are in the same order in both blocks, so the stored order needs
    // no care here.
    const cv::Mat src(sh, sw, CV_8UC3, const_cast<uint8_t*>(DibBits(image)), DibStride(sw, 24));
    cv::Mat dst(height, width, CV_8UC3, DibBits(out), stride);
    // Both axes must not grow for area averaging; if either one does, cubic is used for both.
    const bool shrinking = width <= sw && height <= sh;
    cv::resize(src, dst, cv::Size(width, height), 0, 0, shrinking ? cv::INTER_AREA : cv::INTER_CUBIC);
    // cv::resize writes in place only while the destination's size and type fit. Had it allocated
    // its own buffer, the block would hold no pixels, so that counts as failure.
    if (dst.data != DibBits(out)) {
      std::free(out);
      return nullptr;
    }
  } catch (const cv::Exception&) {
    std::free(out);
    return nullptr;
  }
  return out;
}

std::string ViewTitleText(const std::string& path, bool modified) {
  // A path ending in a separator yields an empty name.
  const size_t cut = path.find_last_of("/\\");
  std::string t = cut == std::string::npos ? path : path.substr(cut + 1);
  if (modified) t += "*";
  return t;
}

std::string UntitledName(uint32_t number) {
  char buf[16];
  // Four digits are a minimum: 7 gives "0007" and 12345 keeps all five.
  std::snprintf(buf, sizeof buf, "%04u", number);
  return buf;
}

int32_t ClampZvqCompress(int64_t value) { return value < 0 ? 0 : (value > 2 ? 2 : static_cast<int32_t>(value)); }

int32_t ResolutionToPelsPerMeter(double resolution) {
  // The negated comparison also rejects NaN, and the upper limit keeps the cast within int32_t.
  if (!(resolution >= 1.0) || resolution > 2147483647.0) return 0;
  return static_cast<int32_t>(resolution);
}

std::string ZoomStatusText(const std::string& zoomLabel, ViewZoom zoom) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "%s: %d%%", zoomLabel.c_str(), ZoomPercent(zoom));
  return buf;
}

std::string SerPositionText(int32_t index, int32_t count) {
  if (count <= 0) return std::string();
  // Widened before adding 1, so the largest index does not overflow.
  return std::to_string(int64_t(index) + 1) + " / " + std::to_string(count);
}

std::string SizeStatusText(int32_t width, int32_t height) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%d x %d", width, height);
  return buf;
}

std::string SelectionStatusText(const std::string& selectionLabel, const float selection[4]) {
  int32_t e[4];
  for (int i = 0; i < 4; ++i) e[i] = static_cast<int32_t>(selection[i] + 0.5f);
  char buf[200];
  // Prints left, top, width and height. The size comes from the rounded edges, so 10.4 to 20.6
  // gives 10 and 21, a width of 11.
  std::snprintf(buf, sizeof buf, "%s: %d %d %d %d", selectionLabel.c_str(), e[0], e[1], e[2] - e[0], e[3] - e[1]);
  return buf;
}

namespace {
std::string FormatValue(double value, const ResolutionUnit& unit) {
  char buf[200];
  // Shows one decimal more than the unit asks for, at most 15.
  const int decimals = static_cast<int>(unit.decimals + 1 > 15 ? 15 : unit.decimals + 1);
  if (unit.pixelUnit || unit.unitsPerMetre <= 0) {
    std::snprintf(buf, sizeof buf, "%.*f p/m", decimals, value);
  } else {
    // The value is per metre, so it is divided by the units in a metre: 5000 with 1000 units and
    // symbol "mm" prints "5.000 p/mm" at two configured decimals.
    std::snprintf(buf, sizeof buf, "%.*f p/%s", decimals, value / unit.unitsPerMetre, unit.symbol.c_str());
  }
  return buf;
}
}  // namespace

std::string ResolutionText(double resolution, int32_t headerPelsPerMeter, const ResolutionUnit& unit) {
  if (resolution > 0) return FormatValue(resolution, unit);
  if (headerPelsPerMeter > 0) {
    // The header value is a whole number and prints without decimals here, whereas a known
    // resolution goes through FormatValue and gets them.
    if (unit.pixelUnit || unit.unitsPerMetre <= 0) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%d p/m", headerPelsPerMeter);
      return buf;
    }
    return FormatValue(headerPelsPerMeter, unit);
  }
  return "NA";
}

std::string ResolutionStatusText(const std::string& bppLabel, int bitCount, const std::string& resLabel,
                                 const std::string& resolutionText) {
  char buf[400];
  std::snprintf(buf, sizeof buf, "%s: %d, %s: %s", bppLabel.c_str(), bitCount, resLabel.c_str(),
                resolutionText.c_str());
  return buf;
}
