#include "app/process/ui/screen_metrics.h"

#include <wx/app.h>
#include <wx/dcprint.h>
#include <wx/dcps.h>
#include <wx/dcscreen.h>

int ScreenDpiX = 96;
int ScreenDpiY = 96;

namespace {
bool g_dpiRead = false;

bool IsPrinting(wxDC* dc) {
  if (dynamic_cast<wxPrinterDC*>(dc)) return true;
#if wxUSE_POSTSCRIPT
  if (dynamic_cast<wxPostScriptDC*>(dc)) return true;
#endif
  return false;
}
}  // namespace

void ScreenDpi() {
  if (g_dpiRead) return;
  g_dpiRead = true;
  // Without a running GUI there is no display to ask: keep the design DPI.
  if (!wxTheApp || !wxTheApp->IsGUI()) return;
  wxScreenDC screen;
  if (!screen.IsOk()) return;
  const wxSize ppi = screen.GetPPI();
  if (ppi.x > 0) ScreenDpiX = ppi.x;
  if (ppi.y > 0) ScreenDpiY = ppi.y;
}

void ResetScreenDpiForTesting() {
  g_dpiRead = false;
  ScreenDpiX = 96;
  ScreenDpiY = 96;
}

CMemoryDC::CMemoryDC(wxDC* target) : target_(target), offScreen_(target && !IsPrinting(target)) {
  if (!offScreen_) return;
  wxCoord x = 0, y = 0, w = 0, h = 0;
  target_->GetClippingBox(&x, &y, &w, &h);
  rect_ = wxRect(x, y, w, h);
  // An empty clip box still gets a (1 x 1) buffer so drawing has somewhere
  // to go; nothing is copied back.
  bitmap_.Create(std::max(w, 1), std::max(h, 1));
  memory_.SelectObject(bitmap_);
  // Logical (left, top) lands on the buffer's first pixel.
  memory_.SetLogicalOrigin(x, y);
}

CMemoryDC::~CMemoryDC() {
  if (!offScreen_) return;  // the printer's context is the caller's
  if (!rect_.IsEmpty() && memory_.IsOk())
    target_->Blit(rect_.x, rect_.y, rect_.width, rect_.height, &memory_, rect_.x, rect_.y, wxCOPY);
  memory_.SelectObject(wxNullBitmap);
}
