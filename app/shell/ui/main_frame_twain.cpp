// The main frame's side of image acquisition: the manager is opened with the
// frame, the two commands drive the CTwain state machine, and every picture
// a source transfers opens as a new image window.
#include <wx/app.h>
#include <wx/log.h>

#include <cstdlib>
#include <string>

#include "app/resources/menus/frame_menus.h"
#include "app/shell/ui/main_frame.h"
#include "app/controls/menu_loader.h"
#include "app/shell/ui/scope_app.h"
#include "platform/scan/scan_dialogs.h"
#include "platform/scan/scan_settings.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window_message.h"
#include "platform/win/dib.h"

namespace {

constexpr int kTwainSelectCommand = 30869;
constexpr int kTwainAcquireCommand = 30870;

}  // namespace

void CMainFrame::InitTwain() {
  scan::InstallScanDialogs();
  // The source chosen with Select Source stays the default in later runs.
  if (!settings_.registryKey.empty() && !settings_.profileName.empty())
    scan::SetDefaultSourceKey("Software\\" + settings_.registryKey + "\\" + settings_.profileName + "\\Scan");
  if (IsAvailable()) {
    SetOwnerWindow(this);
    if (!OpenDsm(this)) OnTwainError(kTwainErrorOpenManager);
    SetTransferMechanism(scan::kXferNative);
  }
  // While a source is enabled its notices go to it before anything else.
  BindWindowMessage(this, kTwainNoticeMessage, [this](uintptr_t wParam, intptr_t lParam) {
    FilterMessage(kTwainNoticeMessage, wParam, lParam);
    return 0;
  });
  Bind(wxEVT_MENU, [this](wxCommandEvent&) { SelectSource(); }, CommandToWxId(kTwainSelectCommand));
  Bind(
      wxEVT_MENU,
      [this](wxCommandEvent&) {
        SetShowUi(1);
        Acquire();
      },
      CommandToWxId(kTwainAcquireCommand));
  Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& event) { event.Enable(IsDsmLoaded() || IsAvailable()); },
       CommandToWxId(kTwainSelectCommand));
  Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& event) { event.Enable(TwainState() == 3 && !liveFrame); },
       CommandToWxId(kTwainAcquireCommand));
}

void CMainFrame::CloseTwain() {
  // The source's window is a child of the frame: it goes first. The frame
  // is on its way out, so nothing is raised on the way.
  SetOwnerWindow(nullptr);
  CloseDsm(nullptr);
  UnloadDsm();
}

bool CMainFrame::SetTwainCapabilities() {
  // The source's own defaults are used.
  return true;
}

void CMainFrame::OnTwainImage(scan::ScanMemory image) {
  // The block comes from outside the program: it is checked and normalised
  // before any window reads it.
  std::string error;
  PackedDib* copy = nullptr;
  if (image.block && ValidateDib(image.block, image.size, &error)) copy = NormaliseDib(image.block, image.size, &error);
  std::free(image.block);
  if (!copy) {
    wxLogDebug("scan source sent an unusable image: %s", error);
    return;
  }
  copy->biXPelsPerMeter = 0;
  copy->biYPelsPerMeter = 0;
  OpenDibAsDocument(copy);
  std::free(copy);
}

void CMainFrame::OnTwainError(int /*stage*/) {
  const wxString caption = wxString::FromUTF8(Settings().appName.empty() ? "Corvalux" : Settings().appName);
  ShowMessageBox(this, "A TWAIN error occurred.", caption, MB_ICONWARNING);
}
