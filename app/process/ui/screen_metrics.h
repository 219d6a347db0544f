#pragma once
// Screen resolution for scaling the 96-dpi design sizes of windows, columns,
// pens and fonts, and CMemoryDC, an off-screen buffer that keeps the screen
// from showing half-drawn pictures. UI thread only.
#include <wx/bitmap.h>
#include <wx/dc.h>
#include <wx/dcmemory.h>
#include <wx/gdicmn.h>

#include "platform/win/win_types.h"

// Horizontal and vertical pixels per logical inch; 96 until ScreenDpi ran.
extern int ScreenDpiX;
extern int ScreenDpiY;

// Reads the screen resolution on the first call (later calls return at
// once). Call it before reading ScreenDpiX or ScreenDpiY. When the display
// cannot be asked both stay 96 and it is not asked again.
void ScreenDpi();

// The scalings every user applies (MulDiv rounds to nearest):
inline int ScaleX(int n) { ScreenDpi(); return MulDiv(n, ScreenDpiX, 96); }        // widths
inline int ScaleY(int n) { ScreenDpi(); return MulDiv(n, ScreenDpiY, 96); }        // heights
inline int FontHeightFromPoints(int points) { ScreenDpi(); return MulDiv(points, ScreenDpiY, 72); }
inline int UnscaleY(int n) { ScreenDpi(); return MulDiv(n, 96, ScreenDpiY); }      // back to 96 dpi

// Lets tests start over as if the screen had not been asked yet.
void ResetScreenDpiForTesting();

// Off-screen drawing over a target DC's current clip box:
//
//   wxPaintDC paint(this);
//   CMemoryDC dc(&paint);
//   dc->SetBrush(...); dc->DrawRectangle(...);   // target's logical coordinates
//   // copied to the target when dc goes out of scope
//
// The buffer is not cleared: the user paints its background first. Drawing
// outside the clip box is lost. A printer or PostScript target is drawn on
// directly, and nothing of it is released. The target is assumed to map
// logical to device units 1:1, as a window's paint DC does.
class CMemoryDC {
 public:
  explicit CMemoryDC(wxDC* target);
  ~CMemoryDC();
  CMemoryDC(const CMemoryDC&) = delete;
  CMemoryDC& operator=(const CMemoryDC&) = delete;

  // The context to draw on: the buffer, or the printer target itself.
  wxDC& DC() { return offScreen_ ? static_cast<wxDC&>(memory_) : *target_; }
  wxDC* operator->() { return &DC(); }
  operator wxDC&() { return DC(); }

  bool IsOffScreen() const { return offScreen_; }
  // The buffered area in the target's logical coordinates.
  const wxRect& Rect() const { return rect_; }
  const wxBitmap& Bitmap() const { return bitmap_; }

 private:
  wxBitmap bitmap_;
  wxMemoryDC memory_;
  wxDC* target_;
  wxRect rect_;
  bool offScreen_;
};
