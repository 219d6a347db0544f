// The live frame painter: every destination pixel it draws shows the frame's
// nearest pixel, whatever the zoom and whatever part of the view is being
// painted, and a zoom far beyond the screen builds only what is shown.
#include <gtest/gtest.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/image.h>

#include <cctype>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "app/view/ui/live_frame.h"

namespace {

constexpr uint8_t kBackground = 7;

struct Frame {
  int width, height;
  std::vector<uint8_t> rgb;
  Frame(int w, int h) : width(w), height(h), rgb(static_cast<size_t>(w) * h * 3) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
        p[0] = static_cast<uint8_t>(16 + x % 200);
        p[1] = static_cast<uint8_t>(16 + y % 200);
        p[2] = static_cast<uint8_t>(16 + (x * 7 + y * 3) % 200);
      }
  }
  FramixFrameView View() const {
    FramixFrameView v{};
    v.rgb = rgb.data();
    v.width = width;
    v.height = height;
    v.stride = width * 3;
    v.sequence = 1;
    return v;
  }
  const uint8_t* At(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

struct Case {
  const char* name;
  int frameW, frameH;
  RECT dest;
  wxRect clip;  // empty: no clipping region
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Paints into a canvas of the given size and returns what the canvas holds.
wxImage Paint(const Frame& frame, const RECT& dest, const wxRect& clip, wxSize canvas) {
  wxBitmap bitmap(canvas.x, canvas.y, 24);
  {
    wxMemoryDC dc(bitmap);
    dc.SetBackground(wxBrush(wxColour(kBackground, kBackground, kBackground)));
    dc.Clear();
    if (!clip.IsEmpty()) dc.SetClippingRegion(clip);
    const FramixFrameView view = frame.View();
    PaintFramixFrame(&dc, &dest, &view);
  }
  return bitmap.ConvertToImage();
}

class LivePaint : public ::testing::TestWithParam<Case> {};

TEST_P(LivePaint, EveryDrawnPixelIsTheFramesNearestPixel) {
  const Case& c = GetParam();
  const Frame frame(c.frameW, c.frameH);
  const wxSize canvas(64, 48);
  const wxImage shot = Paint(frame, c.dest, c.clip, canvas);
  ASSERT_TRUE(shot.IsOk());
  const wxRect all(0, 0, canvas.x, canvas.y);
  const wxRect shown = (c.clip.IsEmpty() ? all : c.clip).Intersect(all);
  const int dw = c.dest.right - c.dest.left, dh = c.dest.bottom - c.dest.top;
  int drawn = 0;
  for (int y = 0; y < canvas.y; ++y)
    for (int x = 0; x < canvas.x; ++x) {
      const bool inDest = x >= c.dest.left && x < c.dest.right && y >= c.dest.top && y < c.dest.bottom;
      const uint8_t got[3] = {shot.GetRed(x, y), shot.GetGreen(x, y), shot.GetBlue(x, y)};
      if (inDest && shown.Contains(x, y)) {
        const int sx = static_cast<int>(static_cast<int64_t>(x - c.dest.left) * c.frameW / dw);
        const int sy = static_cast<int>(static_cast<int64_t>(y - c.dest.top) * c.frameH / dh);
        const uint8_t* want = frame.At(sx, sy);
        ASSERT_EQ(got[0], want[0]) << c.name << " at " << x << "," << y;
        ASSERT_EQ(got[1], want[1]) << c.name << " at " << x << "," << y;
        ASSERT_EQ(got[2], want[2]) << c.name << " at " << x << "," << y;
        ++drawn;
      } else {
        ASSERT_EQ(got[0], kBackground) << c.name << " painted outside at " << x << "," << y;
      }
    }
  EXPECT_GT(drawn, 0) << c.name;
}

// The last rows are zooms of a 2000x1500 frame to 100 times its size: the
// whole stretched frame would be 90 GB, so only a painter that builds the
// shown part gets a picture on the canvas at all.
INSTANTIATE_TEST_SUITE_P(
    Zooms, LivePaint,
    ::testing::Values(Case{"own size", 40, 30, {3, 2, 43, 32}, {}},
                      Case{"own size, part of it clipped", 40, 30, {3, 2, 43, 32}, {10, 5, 20, 10}},
                      Case{"shrunk", 90, 70, {0, 0, 30, 20}, {}},
                      Case{"enlarged 4 times", 12, 9, {-5, -3, 43, 33}, {}},
                      Case{"enlarged, odd factor, clipped", 13, 11, {2, 1, 61, 46}, {7, 9, 30, 20}},
                      Case{"400 %, scrolled far right and down", 300, 200, {-1100, -700, 100, 100}, {}},
                      Case{"100 times the frame", 2000, 1500, {-150000, -90000, 50000, 60000}, {}},
                      Case{"100 times, clipped", 2000, 1500, {-150000, -90000, 50000, 60000}, {8, 8, 16, 12}}),
    [](const ::testing::TestParamInfo<Case>& info) {
      std::string n;
      for (const char* p = info.param.name; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return n;
    });

}  // namespace
