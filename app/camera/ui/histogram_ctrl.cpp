#include "app/camera/ui/histogram_ctrl.h"

#include <cairo.h>
#include <wx/bitmap.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/graphics.h>
#include <wx/image.h>
#include <wx/settings.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/camera/ui/camera_profile.h"
#include "app/process/ui/screen_metrics.h"
#include "app/controls/theme.h"
#include "platform/ui/window_message.h"
#include "platform/win/win_types.h"

std::vector<unsigned> HistogramTickValues(size_t bins) {
  switch (bins) {
    case 256: return {50, 100, 150, 200};
    case 1024: return {200, 400, 600, 800};
    case 4096: return {500, 1000, 1500, 2000, 2500, 3000, 3500};
    case 16384: return {2500, 5000, 7500, 10000, 12500, 15000};
    case 65536: return {10000, 20000, 30000, 40000, 50000};
    default: return {};
  }
}

std::vector<wxPoint> HistogramCurve(const std::vector<uint32_t>& counts, bool linear, int left, int bottom, int width,
                                    int height) {
  std::vector<wxPoint> points;
  const size_t n = counts.size();
  if (n == 0) return points;
  // x_i = left + MulDiv(i, W, n); the bin index fits an int for every depth
  // the camera delivers (at most 65536 bins).
  const auto x = [&](size_t i) { return left + MulDiv(static_cast<int>(i), width, static_cast<int>(n)); };
  if (linear) {
    const uint32_t max = *std::max_element(counts.begin(), counts.end());
    if (max == 0) return points;
    points.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      // MulDiv(H, count, max), rounded to nearest, in 64 bits: counts above
      // 2^31 would turn negative in MulDiv's signed arithmetic.
      const int64_t y = (static_cast<int64_t>(height) * counts[i] + max / 2) / max;
      points.emplace_back(x(i), bottom - static_cast<int>(y) - 1);
    }
    return points;
  }
  std::vector<double> v(n, 0.0);
  double max = 0.0;
  for (size_t i = 0; i < n; ++i) {
    if (counts[i] >= 2) v[i] = std::log10(static_cast<double>(counts[i]));
    max = std::max(max, v[i]);
  }
  if (max <= 0.0) return points;
  points.reserve(n);
  for (size_t i = 0; i < n; ++i) points.emplace_back(x(i), bottom - static_cast<int>(height * v[i] / max) - 1);
  return points;
}

std::vector<wxPoint> ColumnExtremes(const std::vector<wxPoint>& points) {
  std::vector<wxPoint> out;
  out.reserve(std::min<size_t>(points.size(), 1024));
  size_t i = 0;
  while (i < points.size()) {
    const int x = points[i].x;
    size_t end = i + 1;
    size_t lo = i, hi = i;
    for (; end < points.size() && points[end].x == x; ++end) {
      if (points[end].y < points[lo].y) lo = end;
      if (points[end].y > points[hi].y) hi = end;
    }
    // First, the extremes in the order the curve meets them, last; repeats
    // of the same index are left out.
    const size_t keep[4] = {i, std::min(lo, hi), std::max(lo, hi), end - 1};
    for (int k = 0; k < 4; ++k)
      if (k == 0 || keep[k] != keep[k - 1]) out.push_back(points[keep[k]]);
    i = end;
  }
  return out;
}

namespace {

uint32_t Rgb(const wxColour& c) {
  return (uint32_t{c.Red()} << 16) | (uint32_t{c.Green()} << 8) | uint32_t{c.Blue()};
}

}  // namespace

CHistogramCtrl::CHistogramCtrl(wxWindow* parent, wxWindowID id)
    : wxWindow(parent, id, wxDefaultPosition, wxSize(0, 0), wxFULL_REPAINT_ON_RESIZE | wxBORDER_NONE) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  linear_ = CameraProfile().GetInt("Histogram", "Linear", 0) != 0;
  axisHeight_ = HistogramAxisStripHeight(this);
  Bind(wxEVT_PAINT, &CHistogramCtrl::OnPaint, this);
  renderer_ = std::make_unique<HistogramCurveRenderer>(GetWindowHandle(this), WM_HISTOGRAM_PICTURE);
  BindWindowMessage(this, WM_HISTOGRAM_PICTURE, [this](uintptr_t, intptr_t) {
    OnPicture();
    return 0;
  });
}

CHistogramCtrl::~CHistogramCtrl() { renderer_.reset(); }

void CHistogramCtrl::SetData(const uint32_t* block, unsigned format) {
  ++serial_;
  if (!block) {
    for (auto& channel : channels_) channel.clear();
    // Nothing more to draw: a picture in the making is not wanted, and the
    // thread ends (the camera went or stopped).
    clearedAt_ = serial_;
    picture_.reset();
    renderer_->Stop();
    Refresh(true);
    return;
  }
  const size_t n = LiveHistogramBins(format);
  channels_[0].assign(block, block + n);
  if (format & kLiveHistogramMono) {
    channels_[1].clear();
    channels_[2].clear();
  } else {
    channels_[1].assign(block + n, block + 2 * n);
    channels_[2].assign(block + 2 * n, block + 3 * n);
  }
  // The finished picture repaints. Without a picture of this view yet the
  // paint draws the curves itself, as it does when nothing is handed over.
  if (!SubmitScene() || !picture_ || picture_->view != submittedView_) Refresh(true);
}

void CHistogramCtrl::SetLinear(bool linear) {
  linear_ = linear;
  Refresh(true);
}

HistogramView CHistogramCtrl::ViewFor(const wxSize& size) {
  HistogramView v;
  v.width = size.x;
  v.height = size.y;
  v.bottom = size.y - axisHeight_;
  v.linear = linear_;
  v.colours[0] = Rgb(channels_[1].empty() ? ThemeTextColour() : wxColour(255, 0, 0));
  v.colours[1] = Rgb(wxColour(0, 255, 0));
  v.colours[2] = Rgb(wxColour(0, 0, 255));
  const size_t n = channels_[0].size();
  const BackgroundKey key{size.x, size.y, v.bottom, n, Rgb(ThemeBackColour()), Rgb(ThemeTextColour())};
  if (!background_ || !(key == backgroundKey_)) {
    // The part of Draw under the curves, drawn the way the paint's buffer
    // is made.
    wxBitmap bitmap;
    bitmap.Create(std::max(size.x, 1), std::max(size.y, 1));
    {
      wxMemoryDC dc(bitmap);
      FillHistogramBackground(dc, size);
      if (n > 0 && size.x > ScaleX(100))
        DrawHistogramAxis(dc, size, v.bottom, HistogramTickValues(n), static_cast<int64_t>(n),
                          static_cast<unsigned>(n - 1));
    }
    const wxImage image = bitmap.ConvertToImage();
    auto pixels = std::make_shared<HistogramPixels>();
    pixels->width = image.GetWidth();
    pixels->height = image.GetHeight();
    pixels->words.resize(static_cast<size_t>(pixels->width) * static_cast<size_t>(pixels->height));
    const unsigned char* rgb = image.GetData();
    for (size_t i = 0; i < pixels->words.size(); ++i, rgb += 3)
      pixels->words[i] = (uint32_t{rgb[0]} << 16) | (uint32_t{rgb[1]} << 8) | uint32_t{rgb[2]};
    background_ = std::move(pixels);
    backgroundKey_ = key;
  }
  v.background = background_;
  return v;
}

bool CHistogramCtrl::SubmitScene() {
  const wxSize size = GetClientSize();
  // The picture is made in device pixels at one per logical pixel.
  if (channels_[0].empty() || !IsShownOnScreen() || GetContentScaleFactor() != 1.0) return false;
  if (size.y - axisHeight_ <= 0 || size.x < ScaleX(16)) return false;
  HistogramScene scene;
  scene.view = ViewFor(size);
  for (int c = 0; c < 3; ++c) scene.channels[c] = channels_[c];
  scene.serial = serial_;
  submittedSerial_ = serial_;
  submittedView_ = scene.view;
  renderer_->Submit(std::move(scene));
  return true;
}

void CHistogramCtrl::OnPicture() {
  std::optional<HistogramPicture> picture = renderer_->Take();
  if (!picture || picture->serial <= clearedAt_) return;
  if (picture_ && picture->serial < picture_->serial) return;
  picture_ = std::move(picture);
  Refresh(false);
}

bool CHistogramCtrl::PictureIsCurrent() {
  const wxSize size = GetClientSize();
  return picture_ && picture_->serial == serial_ && picture_->view == ViewFor(size);
}

bool CHistogramCtrl::CopyPicture(wxDC& dc, const HistogramPicture& picture) {
  wxGraphicsContext* gc = dc.GetGraphicsContext();
  auto* cr = gc ? static_cast<cairo_t*>(gc->GetNativeContext()) : nullptr;
  const HistogramPixels& p = picture.pixels;
  if (!cr || p.width <= 0 || p.height <= 0) return false;
  cairo_surface_t* surface =
      cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(p.words.data())),
                                          CAIRO_FORMAT_RGB24, p.width, p.height, p.width * 4);
  cairo_save(cr);
  cairo_set_source_surface(cr, surface, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_rectangle(cr, 0, 0, p.width, p.height);
  cairo_fill(cr);
  cairo_restore(cr);
  cairo_surface_destroy(surface);
  return true;
}

void CHistogramCtrl::Draw(wxDC& dc, const wxSize& size) const {
  const int W = size.x;
  const int H = size.y - axisHeight_;
  if (H <= 0) return;
  const int bottom = H;
  FillHistogramBackground(dc, size);
  const size_t n = channels_[0].size();
  if (n > 0 && W > ScaleX(100))
    DrawHistogramAxis(dc, size, bottom, HistogramTickValues(n), static_cast<int64_t>(n), static_cast<unsigned>(n - 1));
  if (n > 0 && W >= ScaleX(16)) {
    const wxColour colours[3] = {channels_[1].empty() ? ThemeTextColour() : wxColour(255, 0, 0), wxColour(0, 255, 0),
                                 wxColour(0, 0, 255)};
    for (int c = 0; c < 3 && !channels_[c].empty(); ++c) {
      const std::vector<wxPoint> points = ColumnExtremes(HistogramCurve(channels_[c], linear_, 0, bottom, W, H));
      if (points.empty()) continue;
      dc.SetPen(wxPen(colours[c], 1, wxPENSTYLE_SOLID));
      dc.DrawLines(static_cast<int>(points.size()), points.data());
    }
  }
  OutlineHistogramGraph(dc, W, bottom);
}

void CHistogramCtrl::OnPaint(wxPaintEvent&) {
  wxPaintDC paint(this);
  const wxSize size = GetClientSize();
  if (size.x <= 0 || size.y <= 0) return;
  // Drawn off screen and copied in one go, so the curves never flicker.
  CMemoryDC dc(&paint);
  // A picture of the current view is copied when it shows the newest
  // counts, or the previous ones while the newest are being drawn (never
  // older counts: those that came while the control was off screen were
  // not handed over). The outline goes over the curves as in Draw.
  if (!channels_[0].empty()) {
    const HistogramView view = ViewFor(size);
    const bool newestOnItsWay = submittedSerial_ == serial_ && submittedView_ == view;
    if (picture_ && picture_->view == view && (picture_->serial == serial_ || newestOnItsWay) &&
        CopyPicture(dc, *picture_)) {
      OutlineHistogramGraph(dc, size.x, size.y - axisHeight_);
      ++picturePaints_;
      return;
    }
    Draw(dc, size);
    ++directPaints_;
    // Later paints of this view copy the renderer's picture.
    if (!newestOnItsWay) SubmitScene();
    return;
  }
  Draw(dc, size);
  ++directPaints_;
}
