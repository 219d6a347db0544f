/*
 * Strokes histogram curves into a memory buffer with cairo and runs that work on a worker thread.
 * Submit leaves a scene for Run, which draws it with RenderHistogramScene, stores the picture and
 * posts a message; the receiver then calls Take. One mutex guards the waiting scene, the finished
 * picture, the flags and the counters, and it is released while drawing, so Submit and Take never
 * wait for a stroke.
 */
#include "app/camera/ui/histogram_renderer.h"

#include <cairo.h>

#include <utility>

#include "app/camera/ui/histogram_ctrl.h"

bool HistogramView::operator==(const HistogramView& other) const {
  // The background is compared by pointer, not by pixels: a rebuilt background makes the views
  // differ even if it looks the same.
  return width == other.width && height == other.height && bottom == other.bottom && linear == other.linear &&
         colours[0] == other.colours[0] && colours[1] == other.colours[1] && colours[2] == other.colours[2] &&
         background == other.background;
}

HistogramPicture RenderHistogramScene(const HistogramScene& scene) {
  HistogramPicture picture;
  picture.view = scene.view;
  picture.serial = scene.serial;
  const HistogramView& v = scene.view;
  HistogramPixels& out = picture.pixels;
  out.width = v.width;
  out.height = v.height;
  // The words must fill exactly width x height, because cairo is given that size below; a
  // background of another size is replaced by black.
  if (v.background && v.background->width == v.width && v.background->height == v.height)
    out.words = v.background->words;
  else
    out.words.assign(static_cast<size_t>(std::max(v.width, 0)) * static_cast<size_t>(std::max(v.height, 0)), 0);
  const int H = v.bottom;
  if (v.width <= 0 || v.height <= 0 || H <= 0) return picture;
  // The surface borrows the vector's memory, so the words must not be resized before the surface
  // is finished. RGB24 is one 32-bit word a pixel, hence the stride of width * 4.
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(out.words.data()), CAIRO_FORMAT_RGB24, v.width, v.height, v.width * 4);
  cairo_t* cr = cairo_create(surface);
  // A wx DC's one-pixel pen: the path shifted half a pixel so that lines on
  // whole coordinates fill whole pixels, round caps and joins.
  cairo_translate(cr, 0.5, 0.5);
  cairo_set_line_width(cr, 1.0);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  // The loop ends at the first empty channel, so a grey scene with only channel 0 filled draws one
  // curve.
  for (int c = 0; c < 3 && !scene.channels[c].empty(); ++c) {
    const std::vector<wxPoint> points = ColumnExtremes(HistogramCurve(scene.channels[c], v.linear, 0, H, v.width, H));
    if (points.empty()) continue;
    const uint32_t rgb = v.colours[c];
    cairo_set_source_rgb(cr, ((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0);
    cairo_move_to(cr, points[0].x, points[0].y);
    for (size_t i = 1; i < points.size(); ++i) cairo_line_to(cr, points[i].x, points[i].y);
    cairo_stroke(cr);
  }
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);
  return picture;
}

HistogramCurveRenderer::HistogramCurveRenderer(WindowHandle window, unsigned message)
    : window_(window), message_(message) {}

HistogramCurveRenderer::~HistogramCurveRenderer() { Stop(); }

void HistogramCurveRenderer::Submit(HistogramScene scene) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (waiting_) ++replaced_;
    waiting_ = std::move(scene);
    // Clearing stop_ lets a stopped renderer start again; the new thread blocks on the lock until
    // this block ends.
    if (!thread_.joinable()) {
      stop_ = false;
      thread_ = std::thread(&HistogramCurveRenderer::Run, this);
    }
  }
  wake_.notify_one();
}

std::optional<HistogramPicture> HistogramCurveRenderer::Take() {
  std::lock_guard<std::mutex> guard(lock_);
  messageOnItsWay_ = false;
  std::optional<HistogramPicture> picture = std::move(finished_);
  // A moved-from optional still holds a value, so it is emptied explicitly.
  finished_.reset();
  return picture;
}

void HistogramCurveRenderer::Stop() {
  std::thread ending;
  {
    std::lock_guard<std::mutex> guard(lock_);
    stop_ = true;
    waiting_.reset();
    // The thread is moved out and joined without the lock, because Run needs the lock to see stop_
    // and return.
    ending = std::move(thread_);
  }
  wake_.notify_one();
  if (ending.joinable()) ending.join();
  std::lock_guard<std::mutex> guard(lock_);
  // A picture finished while stopping is no longer wanted.
  finished_.reset();
}

bool HistogramCurveRenderer::IsRunning() const {
  std::lock_guard<std::mutex> guard(lock_);
  return thread_.joinable();
}

uint64_t HistogramCurveRenderer::ScenesReplaced() const {
  std::lock_guard<std::mutex> guard(lock_);
  return replaced_;
}

uint64_t HistogramCurveRenderer::PicturesFinished() const {
  std::lock_guard<std::mutex> guard(lock_);
  return pictures_;
}

void HistogramCurveRenderer::Run() {
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    wake_.wait(guard, [this] { return stop_ || waiting_.has_value(); });
    if (stop_) return;
    HistogramScene scene = std::move(*waiting_);
    waiting_.reset();
    guard.unlock();
    HistogramPicture picture = RenderHistogramScene(scene);
    guard.lock();
    if (stop_) return;
    finished_ = std::move(picture);
    ++pictures_;
    // The message already on its way will fetch this newer picture.
    if (messageOnItsWay_) continue;
    // Set before posting: set afterwards, it could overwrite the reset of a quick Take, and no
    // later picture would be announced.
    messageOnItsWay_ = true;
    guard.unlock();
    // The window may be gone already: then nothing is queued, and the
    // picture waits for a Take that never comes (or for Stop).
    const bool posted = PostWindowMessage(window_, message_, 0, 0);
    guard.lock();
    if (!posted) messageOnItsWay_ = false;
  }
}
