#pragma once
// A shown main frame of either edition with the capture engine started and the
// simulated cameras listed, for tests that open live windows, and its
// orderly close: document windows before the frame, the engine last.
#include <wx/aui/auibook.h>

#include <string>

#include "app/services/camera_list.h"
#include "app/services/exml_config.h"
#include "app/shell/ui/main_frame.h"
#include "platform/framix/framix.h"
#include "platform/ui/window_message.h"
#include "support/gui_support.h"

namespace cxtest {

// `registryKey` keeps each test's settings apart; `astronomy` sets the
// edition of the frame and of the capture engine.
// `engineResult` gets the engine's start result. `networkSdk` names the
// network-camera library the engine loads (empty: none).
inline bool LoadLiveTestMainFrame(CMainFrame* frame, const std::string& registryKey, bool astronomy,
                                  long* engineResult, const std::string& networkSdk = std::string()) {
  MainFrameSettings s;
  s.astronomy = astronomy;
  s.appName = "Corvalux";
  s.companyName = "Testco";
  s.registryKey = registryKey + "\\Corvalux";
  s.profileName = "Corvalux";
  ExmlConfig config;
  config.appName = "Corvalux";
  config.companyName = "Testco";
  // One edition throughout, as the program reads it from one configuration:
  // the capture engine opens the SDK cameras for the white balance of that
  // edition's side bar.
  config.astronomyEdition = astronomy;
  if (!networkSdk.empty()) {
    config.jorvaneEnabled = true;
    config.jorvaneLibrary = networkSdk;
  }
  if (!frame->LoadFrame(astronomy ? 129 : 128, s, [&](CMainFrame& f) { *engineResult = StartCaptureEngine(f, config); })) return false;
  frame->SetSize(1100, 760);
  frame->Show();
  EnumerateCameras();
  SendWindowMessage(frame, WM_REFRESH_CAMERA_LIST, 0, 1);
  PumpEvents();
  return true;
}

inline void CloseLiveTestMainFrame(CMainFrame* frame) {
  if (frame) {
    // Document windows go before the engine stops.
    if (wxAuiNotebook* book = frame->GetNotebook())
      while (book->GetPageCount() > 0) delete book->GetPage(book->GetPageCount() - 1);
    frame->Destroy();
  }
  PumpEvents();
  framix_fini();
}

}  // namespace cxtest
