#include "support/gui_support.h"

#include <wx/bitmap.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/image.h>
#include <wx/utils.h>

#include <thread>

#include "support/test_env.h"

namespace cxtest {

void PumpEvents() {
  if (!wxTheApp) return;
  for (int i = 0; i < 4; ++i) {
    while (wxTheApp->Pending()) wxTheApp->Dispatch();
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
  }
  wxYield();
}

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return done();
    PumpEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::string SaveScreenshot(wxWindow* win, const std::string& name) {
  if (!win) return {};
  win->Update();
  PumpEvents();
  wxSize sz = win->GetClientSize();
  if (sz.x <= 0 || sz.y <= 0) return {};
  wxBitmap bmp(sz.x, sz.y, 24);
  {
    wxClientDC src(win);
    wxMemoryDC dst(bmp);
    dst.Blit(0, 0, sz.x, sz.y, &src, 0, 0);
  }
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  std::string path = (ArtifactDir() / (name + ".png")).string();
  if (!bmp.ConvertToImage().SaveFile(path, wxBITMAP_TYPE_PNG)) return {};
  return path;
}

}  // namespace cxtest
