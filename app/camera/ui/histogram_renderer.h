#pragma once
// The live histogram's curves drawn away from the UI thread.
//
// Stroking three antialiased curves of thousands of points costs far more
// than a frame period allows on the UI thread, so CHistogramCtrl hands each
// frame's counts to a HistogramCurveRenderer: its own thread draws the
// curves over a copy of the control's background (filled and labelled by
// the UI thread, once per size, scale of the axis and theme) and posts the
// finished picture back; the UI thread only copies it to the screen.
//
// The strokes are the ones a wx DC makes for DrawLines with a one-pixel
// solid pen (cairo, half-pixel offset, round caps and joins, antialiased),
// so the picture is the one the control would have drawn itself.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/ui/window_handle.h"

// Pixels of a picture: rows top first, one 0x00RRGGBB word a pixel.
struct HistogramPixels {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> words;
};

// Everything that decides how the picture looks apart from the counts: two
// scenes with equal views give pictures that differ only in their curves.
struct HistogramView {
  int width = 0;   // client area
  int height = 0;
  int bottom = 0;  // one past the graph area's last row
  bool linear = false;
  uint32_t colours[3] = {};  // curve colours (0xRRGGBB): red or grey, green, blue
  // What lies under the curves: the whole client area filled and its axis
  // drawn, without the graph's outline (drawn over the curves afterwards).
  std::shared_ptr<const HistogramPixels> background;

  bool operator==(const HistogramView& other) const;
  bool operator!=(const HistogramView& other) const { return !(*this == other); }
};

struct HistogramScene {
  HistogramView view;
  std::vector<uint32_t> channels[3];  // empty channels are not drawn
  uint64_t serial = 0;                // the control's count of data changes
};

struct HistogramPicture {
  HistogramView view;
  HistogramPixels pixels;
  uint64_t serial = 0;
};

// Draws `scene` into a picture: its background with the curves stroked over
// it. Any thread; touches no toolkit state.
HistogramPicture RenderHistogramScene(const HistogramScene& scene);

// One rendering thread for one control. The thread starts with the first
// scene and ends on Stop or destruction (joined: it never outlives its
// owner). At most one scene waits: a newer one replaces a scene not yet
// started. When a picture is finished, `message` (wParam 0, lParam 0) is
// posted to `window` unless one such message is still on its way; the
// window then takes the newest picture.
class HistogramCurveRenderer {
 public:
  HistogramCurveRenderer(WindowHandle window, unsigned message);
  ~HistogramCurveRenderer();
  HistogramCurveRenderer(const HistogramCurveRenderer&) = delete;
  HistogramCurveRenderer& operator=(const HistogramCurveRenderer&) = delete;

  void Submit(HistogramScene scene);
  // The newest finished picture not taken yet; marks the message handled.
  std::optional<HistogramPicture> Take();
  // Drops the waiting scene and an untaken picture, waits for a picture in
  // the making and ends the thread. Submit starts it again.
  void Stop();

  bool IsRunning() const;
  // Scenes replaced before they were drawn, and pictures finished, since
  // the renderer was made.
  uint64_t ScenesReplaced() const;
  uint64_t PicturesFinished() const;

 private:
  void Run();

  const WindowHandle window_;
  const unsigned message_;
  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::thread thread_;
  bool stop_ = false;
  std::optional<HistogramScene> waiting_;
  std::optional<HistogramPicture> finished_;
  bool messageOnItsWay_ = false;
  uint64_t replaced_ = 0;
  uint64_t pictures_ = 0;
};
