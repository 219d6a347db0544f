#pragma once
// A shown microscopy main frame for window tests, with a profile of its own
// under Testco\<profileKey>\Corvalux so tests never share settings.
#include <string>

#include "app/shell/ui/main_frame.h"
#include "support/gui_support.h"

namespace cxtest {

inline bool LoadTestMainFrame(CMainFrame* frame, const std::string& profileKey) {
  MainFrameSettings s;
  s.appName = "Corvalux";
  s.companyName = "Testco";
  s.registryKey = profileKey + "\\Corvalux";
  s.profileName = "Corvalux";
  if (!frame->LoadFrame(128, s)) return false;
  frame->SetSize(1100, 760);
  frame->Show();
  PumpEvents();
  return true;
}

}  // namespace cxtest
