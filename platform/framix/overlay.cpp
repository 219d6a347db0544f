/*
 * Draws a watermark, a geometric marker, text lines and a scale bar into packed RGB frames with
 * OpenCV. The setters and move calls change stored records under one mutex. Stamp copies the small
 * records and blends the watermark under that mutex, then releases it and draws the marker and the
 * texts from its copies, so later layers cover earlier ones. The marker is placed relative to the
 * frame's centre, the watermark relative to its top left corner, and the texts relative to a
 * corner of the box passed in.
 */
#include "platform/framix/overlay.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>

#include "platform/framix/marker_store.h"
#include "platform/win/dib.h"

namespace framix {

namespace {

// A COLORREF keeps red in its lowest byte, so 0x0000FF becomes (255, 0, 0). Red goes first because
// the frames are RGB, not OpenCV's customary BGR.
cv::Scalar Rgb(COLORREF c) { return cv::Scalar(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// With y growing downwards a positive angle turns clockwise on screen: (10, 0) about (0, 0) by 90
// degrees gives (0, 10), from right of the centre to below it. Rounding to whole pixels comes
// last.
cv::Point Rotated(cv::Point2d p, cv::Point2d centre, double radians) {
  const double c = std::cos(radians), s = std::sin(radians);
  const cv::Point2d d = p - centre;
  return cv::Point(int(std::lround(centre.x + d.x * c - d.y * s)), int(std::lround(centre.y + d.x * s + d.y * c)));
}

void DrawCross(cv::Mat& m, cv::Point2d c, double w, double h, double rad, const cv::Scalar& col, bool graduated) {
  cv::line(m, Rotated({c.x - w, c.y}, c, rad), Rotated({c.x + w, c.y}, c, rad), col, 1, cv::LINE_AA);
  cv::line(m, Rotated({c.x, c.y - h}, c, rad), Rotated({c.x, c.y + h}, c, rad), col, 1, cv::LINE_AA);
  if (!graduated) return;
  // Ten marks along each arm.
  for (int i = 1; i <= 10; ++i) {
    // The fifth and tenth marks are longer, 6 pixels to each side instead of 3. With w = 200 the
    // fifth sits 100 pixels from the centre.
    const double dx = w * i / 10, dy = h * i / 10, t = (i % 5 == 0) ? 6 : 3;
    for (double sx : {-1.0, 1.0}) {
      cv::line(m, Rotated({c.x + sx * dx, c.y - t}, c, rad), Rotated({c.x + sx * dx, c.y + t}, c, rad), col);
      cv::line(m, Rotated({c.x - t, c.y + sx * dy}, c, rad), Rotated({c.x + t, c.y + sx * dy}, c, rad), col);
    }
  }
}

void DrawRect(cv::Mat& m, cv::Point2d c, double w, double h, double rad, const cv::Scalar& col) {
  // The corners go round the outline in order, so joining each to the next, and the last to the
  // first, closes it even when rotated.
  cv::Point p[4] = {Rotated({c.x - w / 2, c.y - h / 2}, c, rad), Rotated({c.x + w / 2, c.y - h / 2}, c, rad),
                    Rotated({c.x + w / 2, c.y + h / 2}, c, rad), Rotated({c.x - w / 2, c.y + h / 2}, c, rad)};
  for (int i = 0; i < 4; ++i) cv::line(m, p[i], p[(i + 1) % 4], col, 1, cv::LINE_AA);
}

std::string DateText(int kind) {
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  const char* fmt = kind == 1 ? "%x %X" : kind == 2 ? "%A, %d %B %Y %X" : "%Y-%m-%d %H:%M:%S";
  char buf[96];
  // strftime returns 0 when the text does not fit and leaves the buffer undefined, so that case
  // gives an empty string.
  return std::strftime(buf, sizeof buf, fmt, &local) ? std::string(buf) : std::string();
}

// OpenCV's stroke font knows only ASCII and draws a "?" for every byte of
// anything else, so the micro sign of the length units came out as "??".
// It is drawn as the font's "u" with the descender that makes it a micro
// sign; other text is drawn as it stands.
const char kMicro[] = "\xC2\xB5";

// Each two-byte sign becomes one byte: "5 µm" shrinks from 5 bytes to 4. PutOverlayText relies on
// that difference to tell whether there is a sign to finish.
std::string WithPlainMicro(const std::string& text) {
  std::string out;
  for (size_t pos = 0;;) {
    const size_t next = text.find(kMicro, pos);
    out += text.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
    if (next == std::string::npos) return out;
    out += 'u';
    pos = next + 2;
  }
}

}  // namespace

// Measures the substituted text, so the width matches what PutOverlayText draws. The height leaves
// out the part below the baseline.
cv::Size OverlayTextSize(const std::string& text, double scale, int thickness) {
  int base = 0;
  return cv::getTextSize(WithPlainMicro(text), cv::FONT_HERSHEY_SIMPLEX, scale, thickness, &base);
}

void PutOverlayText(cv::Mat& m, const std::string& text, cv::Point org, double scale, const cv::Scalar& colour,
                    int thickness) {
  const std::string plain = WithPlainMicro(text);
  cv::putText(m, plain, org, cv::FONT_HERSHEY_SIMPLEX, scale, colour, thickness, cv::LINE_AA);
  if (plain.size() == text.size()) return;
  // The left stem of the "u", found where the font puts its first ink.
  const cv::Size u = OverlayTextSize("u", scale, thickness);
  // A lone "u" is drawn on black at x = 0. Taking the maximum of each column leaves a single row,
  // whose first non-zero entry is the left edge of the ink.
  cv::Mat probe = cv::Mat::zeros(u.height * 2 + 4, u.width + 4, CV_8U);
  cv::putText(probe, "u", cv::Point(0, u.height + 2), cv::FONT_HERSHEY_SIMPLEX, scale, cv::Scalar(255), thickness,
              cv::LINE_8);
  cv::Mat columns;
  cv::reduce(probe, columns, 0, cv::REDUCE_MAX);
  int stem = 0;
  while (stem + 1 < columns.cols && columns.at<uint8_t>(0, stem) == 0) ++stem;
  // Moves from the edge of the stem to the middle of its stroke, where cv::line centres its own.
  stem += thickness / 2;
  // Each micro sign's "u" starts where the text before it ends (the
  // measured width carries the stroke's thickness once).
  size_t plainAt = 0;
  for (size_t pos = text.find(kMicro); pos != std::string::npos; pos = text.find(kMicro, pos + 2)) {
    const std::string before = WithPlainMicro(text.substr(0, pos));
    plainAt = before.size();
    // A sign at the very start has no text before it, so there is no width to add and no thickness
    // to take off.
    const int x = org.x + (plainAt ? OverlayTextSize(before, scale, thickness).width - thickness : 0) + stem;
    cv::line(m, cv::Point(x, org.y - u.height / 2), cv::Point(x, org.y + (u.height * 2) / 5), colour, thickness,
             cv::LINE_AA);
  }
}

Overlay::Overlay() {
  geo_ = DefaultMarkerGeo();
  geo_.type = 0;  // nothing until the application hands a record over
  txt_ = DefaultMarkerTxt();
}

// A record the decoder turns down leaves the current marker in place. Decoding is done before the
// lock, so it does not hold up a running Stamp.
void Overlay::SetMarkerGeo(const MarkerGeoRecord& r) {
  auto decoded = DecodeMarkerGeo(reinterpret_cast<const uint8_t*>(&r), sizeof r);
  std::lock_guard lock(mutex_);
  if (decoded) geo_ = *decoded;
}

void Overlay::SetMarkerTxt(const MarkerTxtRecord& r) {
  auto decoded = DecodeMarkerTxt(reinterpret_cast<const uint8_t*>(&r), sizeof r);
  std::lock_guard lock(mutex_);
  if (decoded) txt_ = *decoded;
}

bool Overlay::MarkerShown() {
  std::lock_guard lock(mutex_);
  return geo_.type != 0;
}

int64_t Overlay::MoveMarker(int dx, int dy) {
  std::lock_guard lock(mutex_);
  geo_.x += dx;
  geo_.y += dy;
  // The halves are packed as unsigned, so a negative x does not spill into y: (-1, 2) gives
  // 0x00000002FFFFFFFF.
  return PackPosition(geo_.x, geo_.y);
}

// A null record, a missing image or an unsupported format leaves the new watermark empty, which
// removes the current one. The pixels are converted before the lock is taken.
void Overlay::SetWatermark(const FramixWatermarkRecord* record) {
  Watermark w;
  if (record && record->image) {
    const BITMAPINFOHEADER* h = record->image;
    const int width = h->biWidth, height = h->biHeight < 0 ? -h->biHeight : h->biHeight;
    if ((h->biBitCount == 24 || h->biBitCount == 8) && width > 0 && height > 0 && width <= 8192 && height <= 8192) {
      w.transparency = std::clamp<int32_t>(record->transparency, 0, 100);
      w.width = width;
      w.height = height;
      w.rgb.resize(size_t(width) * size_t(height) * 3);
      const uint8_t* bits = DibBits(h);
      const RGBQUAD* palette = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const uint8_t*>(h) + h->biSize);
      const size_t stride = DibStride(width, h->biBitCount);
      for (int y = 0; y < height; ++y) {
        // A positive height means the bottom row is stored first: in an image 100 rows high,
        // output row 0 reads stored row 99. A negative height means the rows already run from the
        // top.
        const uint8_t* row = bits + stride * size_t(h->biHeight < 0 ? y : height - 1 - y);
        uint8_t* out = &w.rgb[size_t(y) * size_t(width) * 3];
        for (int x = 0; x < width; ++x) {
          if (h->biBitCount == 24) {
            // DIB pixels are stored blue, green, red; the frame wants red first.
            out[3 * x] = row[3 * x + 2];
            out[3 * x + 1] = row[3 * x + 1];
            out[3 * x + 2] = row[3 * x];
          } else {
            const RGBQUAD& q = palette[row[x]];
            out[3 * x] = q.rgbRed;
            out[3 * x + 1] = q.rgbGreen;
            out[3 * x + 2] = q.rgbBlue;
          }
        }
      }
    }
  }
  std::lock_guard lock(mutex_);
  // Position and angle belong to the session, not to the image, so a new or removed watermark
  // keeps them.
  w.x = water_.x;
  w.y = water_.y;
  w.angle = water_.angle;
  water_ = std::move(w);
}

bool Overlay::HasWatermark() {
  std::lock_guard lock(mutex_);
  return !water_.rgb.empty();
}

int64_t Overlay::MoveWatermark(int dx, int dy) {
  std::lock_guard lock(mutex_);
  water_.x += dx;
  water_.y += dy;
  return PackPosition(water_.x, water_.y);
}

int32_t Overlay::RotateWatermark(int32_t delta) {
  std::lock_guard lock(mutex_);
  // The sum is taken in 64 bits so that it cannot overflow. The remainder keeps its sign: 350000 +
  // 20000 gives 10000, while -90000 stays -90000.
  water_.angle = int32_t((int64_t(water_.angle) + delta) % 360000);
  return water_.angle;
}

void Overlay::SetScale(double liveLength, std::string liveLabel, int32_t stillLength, std::string stillLabel,
                       std::string magnification) {
  std::lock_guard lock(mutex_);
  liveLength_ = liveLength;
  stillLength_ = stillLength;
  liveLabel_ = std::move(liveLabel);
  stillLabel_ = std::move(stillLabel);
  magnification_ = std::move(magnification);
}

void Overlay::SetTick(double spacing) {
  std::lock_guard lock(mutex_);
  tick_ = spacing;
}

// Uses the same conditions as Stamp, but for live frames only: a length set just for stills does
// not count.
bool Overlay::Active() {
  std::lock_guard lock(mutex_);
  return geo_.type != 0 || !water_.rgb.empty() || txt_.dateTime != 0 ||
         (txt_.showScale && liveLength_ > 0) || (txt_.showMagnification && !magnification_.empty());
}

void Overlay::Stamp(uint8_t* rgb, int width, int height, bool still, const RECT& box) {
  std::unique_lock lock(mutex_);
  const MarkerGeoRecord geo = geo_;
  const MarkerTxtRecord txt = txt_;
  const double barLength = still ? double(stillLength_) : liveLength_;
  const std::string barLabel = still ? stillLabel_ : liveLabel_;
  const std::string magnification = magnification_;
  // Wraps the caller's buffer without copying, so drawing changes the frame in place. Rows must be
  // exactly width * 3 bytes, without padding.
  cv::Mat m(height, width, CV_8UC3, rgb);

  if (!water_.rgb.empty()) {
    // This refers to the stored pixels themselves, so the lock has to be held until the blend is
    // done.
    cv::Mat mark(water_.height, water_.width, CV_8UC3, water_.rgb.data());
    cv::Mat placed = mark;
    if (water_.angle != 0) {
      // OpenCV turns counter-clockwise for positive angles; the minus makes the watermark turn
      // clockwise, as the marker does.
      cv::Mat rot = cv::getRotationMatrix2D(cv::Point2f(water_.width / 2.f, water_.height / 2.f),
                                            -water_.angle / 1000.0, 1.0);
      cv::warpAffine(mark, placed, rot, mark.size());
    }
    cv::Rect target(water_.x, water_.y, placed.cols, placed.rows);
    // Only the part inside the frame is blended. A mark 200 wide at x = -50 shows 150 columns,
    // taken from its column 50 onwards.
    cv::Rect visible = target & cv::Rect(0, 0, width, height);
    if (visible.area() > 0) {
      cv::Mat dst = m(visible);
      cv::Mat src = placed(cv::Rect(visible.x - target.x, visible.y - target.y, visible.width, visible.height));
      // Transparency 30 gives the mark a weight of 0.7 and the frame 0.3; at 100 the frame stays
      // as it was.
      const double a = 1.0 - water_.transparency / 100.0;
      cv::addWeighted(src, a, dst, 1.0 - a, 0, dst);
    }
  }
  // Everything below works on the copies, so setters need not wait for the drawing.
  lock.unlock();

  if (geo.type != 0) {
    const cv::Scalar col = Rgb(geo.colour);
    // Offsets count from the middle: (10, -20) in a 640 x 480 frame puts the marker at (330, 220).
    const cv::Point2d c(width / 2.0 + geo.x, height / 2.0 + geo.y);
    const double rad = geo.rotation / 1000.0 * CV_PI / 180.0;
    const bool graduated = geo.flags & 1;
    switch (geo.type) {
      case 1: DrawCross(m, c, geo.value1, geo.value2, rad, col, graduated); break;
      case 2: DrawRect(m, c, geo.value1, geo.value2, rad, col); break;
      // The radius is kept at 1 or more because OpenCV refuses a negative one.
      case 3: cv::circle(m, cv::Point(int(c.x), int(c.y)), std::max(1, geo.value1), col, 1, cv::LINE_AA); break;
      // The combined shapes take the cross from the first two values and the rectangle or circle
      // from value3 on.
      case 4:
        DrawCross(m, c, geo.value1, geo.value2, rad, col, graduated);
        DrawRect(m, c, geo.value3, geo.value4, rad, col);
        break;
      case 5:
        DrawCross(m, c, geo.value1, geo.value2, rad, col, graduated);
        cv::circle(m, cv::Point(int(c.x), int(c.y)), std::max(1, geo.value3), col, 1, cv::LINE_AA);
        break;
      default: break;
    }
  }

  std::vector<std::pair<std::string, COLORREF>> lines;
  if (txt.showMagnification && !magnification.empty()) lines.emplace_back(magnification, txt.scaleColour);
  if (txt.dateTime) lines.emplace_back(DateText(txt.dateTime), txt.dateColour);
  const bool bar = txt.showScale && barLength > 0;
  if (lines.empty() && !bar) return;
  const double scale = 0.4 + 0.15 * txt.fontSize;
  const int thickness = 1 + txt.fontWeight;
  const int lineHeight = int(28 * scale) + 6;
  // The height is needed up front to place the block at the bottom. With fontSize 2 a line is 25
  // pixels, so two lines and the bar take 83, and y starts 91 above box.bottom.
  const int blockHeight = lineHeight * int(lines.size()) + (bar ? lineHeight + 8 : 0);
  // Positions 2 and 4 are on the right, 3 and 4 at the bottom; any other value means top left.
  const bool right = txt.position == 2 || txt.position == 4;
  const bool bottom = txt.position == 3 || txt.position == 4;
  const int margin = 8;
  int y = bottom ? box.bottom - margin - blockHeight : box.top + margin;
  auto placeX = [&](int w) { return right ? box.right - margin - w : box.left + margin; };
  for (const auto& [text, colour] : lines) {
    const cv::Size size = OverlayTextSize(text, scale, thickness);
    // OpenCV places text by its baseline, so the text height is added to the top of the line.
    cv::Point org(placeX(size.width), y + size.height + 2);
    if (txt.background) {
      cv::rectangle(m, cv::Rect(org.x - 2, y, size.width + 4, lineHeight),
                    txt.background == 1 ? cv::Scalar(0, 0, 0) : cv::Scalar(255, 255, 255), cv::FILLED);
    }
    PutOverlayText(m, text, org, scale, Rgb(colour), thickness);
    y += lineHeight;
  }
  if (bar) {
    const int len = int(std::lround(barLength));
    const cv::Size size = OverlayTextSize(barLabel, scale, thickness);
    // The bar and its label are both centred in the wider of the two. With a bar of 100 and a
    // label of 140, the bar runs from x + 20 to x + 120.
    const int w = std::max(len, size.width);
    const int x = placeX(w);
    const cv::Scalar col = Rgb(txt.scaleColour);
    PutOverlayText(m, barLabel, cv::Point(x + (w - size.width) / 2, y + size.height + 2), scale, col, thickness);
    // The end marks reach 4 pixels above and below this line, which uses up the 8 extra pixels
    // counted in blockHeight.
    const int by = y + lineHeight + 4;
    cv::line(m, cv::Point(x + (w - len) / 2, by), cv::Point(x + (w + len) / 2, by), col, 2);
    cv::line(m, cv::Point(x + (w - len) / 2, by - 4), cv::Point(x + (w - len) / 2, by + 4), col, 2);
    cv::line(m, cv::Point(x + (w + len) / 2, by - 4), cv::Point(x + (w + len) / 2, by + 4), col, 2);
  }
}

}  // namespace framix
