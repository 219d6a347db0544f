#pragma once
// The main frame's side of the live windows: the messages that open a
// camera, a video, a stream or a broadcast in a new live window, report a
// failed start, or pass a camera panel's request on to the live window; the
// toolbar's magnification, unit and target boxes; the commands that open
// videos and broadcasts. The live window classes belong to the view library:
// it registers the factory that makes them (app/controls/frame_hooks.h).
// UI thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/controls/frame_hooks.h"
#include "app/shell/ui/main_frame.h"

// What the boxes of the toolbar change: the current magnification (index,
// -1 none), the current unit and the current target (written to the
// profile by the frame). Set by the application object.
struct MainFrameListHooks {
  std::function<void(int32_t index)> setCurrentMagnification;
  std::function<void(int32_t index)> setCurrentUnit;
  std::function<void(const std::string& name)> setCurrentTarget;
};
void SetMainFrameListHooks(MainFrameListHooks hooks);

// The file-dialog filter of Open Video for the edition.
std::string OpenVideoFilter(bool astronomy, const std::string& videoText, const std::string& allText);

// The status panes a double click turns into a command (0 for the others),
// and the popup menu resource a right click on a pane shows (0 none).
int StatusPaneCommand(int paneId);
int StatusPaneMenu(int paneId);
// That menu as a right click shows it (translated, the ruler pane's with
// the units as they are now); null for a pane without one. The caller owns
// it.
wxMenu* LoadStatusPaneMenu(const CMainFrame& main, int paneId);

// Closes every document window but `keep` (may be null).
void CloseAllFrames(CMainFrame& main, wxWindow* keep);
// Whether a document window whose picture or layers changed is still open
// (one that refused to close).
bool AnyModifiedFrameOpen(CMainFrame& main);

// Export All's enable rule: the windows agree (all calibrated or none, all
// with a resolution or none) and hold at least one shape between them.
// Windows of other kinds are left out; none at all gives false.
bool ExportAllAllowed(const std::vector<ExportViewFacts>& views);

// The translation key, the box style and whether the text it carries is
// shown, for an extended-depth-of-field error code; null key for a code of
// 0 or more (ignored).
struct EdfErrorReport {
  const char* key = nullptr;
  uint32_t style = 0;
  enum class Form { Plain, MaxCount, WithText, KeyColonText } form = Form::Plain;
};
EdfErrorReport EdfErrorFor(intptr_t code);

// Binds the messages and commands above to the frame (LoadFrame does).
void BindLiveWindowMessages(CMainFrame& frame);
// Open Video for a chosen path: SER files of the astronomy edition open as
// documents through `openDocument`, every other path is requested as a
// playback window.
void OpenVideoPath(CMainFrame& frame, const std::string& path, const std::function<void(const std::string&)>& openDocument);
