#pragma once
// The splash window: the splash picture 1:1 in a borderless window centred
// on the screen. It goes away on its 2000 ms timer (started once the main
// frame is shown), on key or mouse-button input, or at the end of start-up
// when it is old enough; it tells the application when it is gone.
#include <wx/bitmap.h>
#include <wx/frame.h>
#include <wx/timer.h>

#include <chrono>
#include <functional>
#include <vector>

inline constexpr int kSplashTimeoutMs = 2000;

class CSplashWnd : public wxFrame {
 public:
  // `image`: a 40-byte BITMAPINFOHEADER and the pixel rows (16, 24 or 32
  // bits, uncompressed). Use Create; a null result means no splash.
  static CSplashWnd* Create(std::vector<uint8_t> image, std::function<void(CSplashWnd*)> onGone);

  void StartTimer(int ms = kSplashTimeoutMs);
  // Milliseconds since creation.
  int64_t AgeMs() const;
  const wxBitmap& Picture() const { return bitmap_; }
  bool Destroy() override;

 private:
  CSplashWnd(const wxBitmap& bitmap, std::function<void(CSplashWnd*)> onGone);
  void OnPaint(wxPaintEvent& event);

  wxBitmap bitmap_;
  wxTimer timer_;
  std::chrono::steady_clock::time_point created_;
  std::function<void(CSplashWnd*)> onGone_;
  bool gone_ = false;
};

// The splash image as a wx image (rows top-down, RGB); an invalid image
// gives an invalid result.
wxImage SplashImageToWx(const std::vector<uint8_t>& image);
