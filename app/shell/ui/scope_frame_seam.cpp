// Until the docking main frame is part of the build, the application runs in
// a plain top-level window with the program's title, so start-up, the single
// instance, settings and shutdown work end to end. The functions below are
// the only place that changes when the frame class arrives.
#include "app/shell/ui/scope_frame_seam.h"

#include <wx/sizer.h>
#include <wx/stattext.h>

wxFrame* CreateScopeMainFrame(const ScopeFrameRequest& request) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, wxString::FromUTF8(request.appName), wxDefaultPosition,
                            wxSize(1024, 700), wxDEFAULT_FRAME_STYLE);
  frame->SetName("{514CAF40-BC61-4056-A7FD-D9B6252DC724}");
  return frame;
}

bool RestoreScopeFrameLayout(wxFrame*) { return false; }
bool SaveScopeFrameLayout(wxFrame*) { return false; }
void RefreshScopeFrameTheme(wxFrame* frame) {
  if (frame) frame->Layout();
}
bool ScopeFrameTabDoubleClick(wxFrame*, const wxMouseEvent&) { return false; }
