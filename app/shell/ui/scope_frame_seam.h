#pragma once
// What the application object asks of its main frame: creating it for an
// edition, saving and restoring its docking layout, re-colouring it after a
// style change, bringing it forward and the tab double-click test of the
// message filter. Kept in one place so the application object does not
// depend on the frame's inner layout.
#include <wx/event.h>
#include <wx/frame.h>

#include <string>

struct ExmlConfig;

struct ScopeFrameRequest {
  bool astronomy = false;
  int resourceId = 128;  // 128 microscopy, 129 astronomy
  std::string appName;
  std::string companyName;
  std::string registryKey;
  std::string profileName;
  const ExmlConfig* config = nullptr;
};

// Creates and loads the main frame; null when it could not be made.
wxFrame* CreateScopeMainFrame(const ScopeFrameRequest& request);
// True when a real docking layout was saved before and has been applied.
bool RestoreScopeFrameLayout(wxFrame* frame);
bool SaveScopeFrameLayout(wxFrame* frame);
void RefreshScopeFrameTheme(wxFrame* frame);
// The frame's test for a double click on the active document's tab (which
// then closes that document); true when it hit.
bool ScopeFrameTabDoubleClick(wxFrame* frame, const wxMouseEvent& event);
