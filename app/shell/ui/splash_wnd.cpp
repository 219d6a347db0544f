/*
 * Turns a packed bitmap in memory into a borderless picture window that asks to be painted while
 * it is still being constructed. Create decodes the bytes first, so no window is made for a
 * picture it cannot read. Timer expiry and outside callers both end in Destroy, which reports to
 * the owner's callback once.
 */
#include "app/shell/ui/splash_wnd.h"

#include <wx/dcclient.h>
#include <wx/image.h>

#include <cstring>

#include "app/shell/engine/splash_file.h"
#include "platform/win/dib.h"

wxImage SplashImageToWx(const std::vector<uint8_t>& image) {
  if (image.size() < sizeof(BITMAPINFOHEADER)) return wxImage();
  BITMAPINFOHEADER ih;
  std::memcpy(&ih, image.data(), sizeof ih);
  const int w = ih.biWidth;
  const int h = SplashHeight(image);
  const int bits = ih.biBitCount;
  if (w <= 0 || h <= 0 || (bits != 16 && bits != 24 && bits != 32)) return wxImage();
  const uint64_t stride = DibStride(w, bits);
  // The rows must fit in full behind the header; extra bytes after them are accepted. The 64-bit
  // product keeps a large height from wrapping past this test.
  if (sizeof ih + stride * uint64_t(h) > image.size()) return wxImage();
  const bool topDown = ih.biHeight < 0;
  wxImage out(w, h, false);
  unsigned char* rgb = out.GetData();
  for (int y = 0; y < h; ++y) {
    // Bottom-up rows are flipped here: with h = 3, output row 0 reads stored row 2.
    const uint8_t* row = image.data() + sizeof ih + stride * uint64_t(topDown ? y : h - 1 - y);
    unsigned char* dst = rgb + size_t(y) * size_t(w) * 3;
    for (int x = 0; x < w; ++x, dst += 3) {
      if (bits == 16) {  // 5-5-5
        const uint16_t v = uint16_t(row[2 * x] | (row[2 * x + 1] << 8));
        // Scales 0..31 to 0..255 with integer division: 31 gives 255, 16 gives 131.
        dst[0] = uint8_t(((v >> 10) & 31) * 255 / 31);
        dst[1] = uint8_t(((v >> 5) & 31) * 255 / 31);
        dst[2] = uint8_t((v & 31) * 255 / 31);
      } else {
        const uint8_t* p = row + size_t(x) * (bits / 8);
        // Pixels are stored blue first; the fourth byte of a 32-bit pixel is ignored.
        dst[0] = p[2];
        dst[1] = p[1];
        dst[2] = p[0];
      }
    }
  }
  return out;
}

CSplashWnd* CSplashWnd::Create(std::vector<uint8_t> image, std::function<void(CSplashWnd*)> onGone) {
  wxImage img = SplashImageToWx(image);
  if (!img.IsOk()) return nullptr;
  return new CSplashWnd(wxBitmap(img), std::move(onGone));
}

CSplashWnd::CSplashWnd(const wxBitmap& bitmap, std::function<void(CSplashWnd*)> onGone)
    : wxFrame(nullptr, wxID_ANY, wxEmptyString, wxDefaultPosition, bitmap.GetSize(),
              wxFRAME_NO_TASKBAR | wxSTAY_ON_TOP | wxBORDER_NONE | wxFRAME_TOOL_WINDOW),
      bitmap_(bitmap),
      timer_(this, 1),
      created_(std::chrono::steady_clock::now()),
      onGone_(std::move(onGone)) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  SetClientSize(bitmap_.GetSize());
  SetCursor(wxCursor(wxCURSOR_ARROW));
  Bind(wxEVT_PAINT, &CSplashWnd::OnPaint, this);
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Destroy(); }, 1);
  CentreOnScreen();
  ShowWithoutActivating();
  Update();
}

void CSplashWnd::StartTimer(int ms) { timer_.StartOnce(ms); }

int64_t CSplashWnd::AgeMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - created_).count();
}

bool CSplashWnd::Destroy() {
  if (!gone_) {
    // Set before the callback, so a nested or repeated Destroy does not report twice.
    gone_ = true;
    timer_.Stop();
    if (onGone_) onGone_(this);
  }
  return wxFrame::Destroy();
}

void CSplashWnd::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  dc.DrawBitmap(bitmap_, 0, 0, false);
}
