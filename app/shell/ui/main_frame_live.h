#pragma once
// The main frame's side of the live windows: the messages that open a
// camera, a video, a stream or a broadcast in a new live window, report a
// failed start, or pass a camera panel's request on to the live window; the
// toolbar's magnification, unit and target boxes; the commands that open
// videos and broadcasts. The live window classes belong to the view library
// above this one: it registers the factory that makes them. UI thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/shell/ui/main_frame.h"

// Messages handled by the main frame (and, where noted, passed on to the
// live window).
inline constexpr unsigned WM_MAGNIFICATION_CHANGED = 1138;  // WPARAM refill; passed on to the live window
inline constexpr unsigned WM_OPEN_DIB_WINDOW = 1141;        // LPARAM PackedDib, ownership passes
inline constexpr unsigned WM_REFRESH_COMMAND_STATES = 1145;
inline constexpr unsigned WM_OPEN_VIDEO = 1150;             // heap wide path / LPARAM 1 stream
inline constexpr unsigned WM_CAMERA_COMMAND = 1151;         // WPARAM command id, sent to the live window
inline constexpr unsigned WM_CAMERA_OVERLAY = 1152;         // WPARAM show, LPARAM 0 AE, 1 WB, 2 ROI
inline constexpr unsigned WM_CAMERA_RESOLUTION = 1153;      // WPARAM index, LPARAM 0 live, 1 still
inline constexpr unsigned WM_CAMERA_FLIP = 1154;
inline constexpr unsigned WM_OPEN_BROADCAST = 1158;         // heap wide address
inline constexpr unsigned WM_REQUEST_OPEN_VIDEO = 1428;     // heap wide path / LPARAM 1 stream, 0 file
inline constexpr unsigned WM_VIDEO_OPEN_FAILED = 1429;      // heap wide name / LPARAM HRESULT
inline constexpr unsigned WM_CLOSE_OTHER_FRAMES = 1924;
inline constexpr unsigned WM_VIDEO_OVERLAY = 1926;          // WPARAM 1 marker, 2 text
inline constexpr unsigned WM_SER_POSITION = 1930;           // WPARAM index, LPARAM count
inline constexpr unsigned WM_CAPTURED_FRAME = 2137;         // WPARAM CapturedFrameBlock, receiver frees

// Commands of the main frame around the live windows.
inline constexpr int ID_START_BROADCAST = 30201;
inline constexpr int ID_OPEN_BROADCAST = 30202;
inline constexpr int ID_CLOSE_ALL = 30212;
inline constexpr int ID_OPEN_URL = 30252;
inline constexpr int ID_OPEN_VIDEO = 31393;
inline constexpr int ID_MAGNIFICATION = 30881;
// Status panes the live windows write.
inline constexpr int kPaneVideo = 140;
inline constexpr int kPaneSerFrame = 159;

// Makes the live window of a view kind (1 camera or stream, 2 playback) as
// an MDI child of `main`; null when it could not be made. Registered by the
// view library.
using LiveFrameFactory = std::function<MdiDocumentFrame*(CMainFrame* main, int32_t viewKind)>;
void RegisterLiveFrameFactory(LiveFrameFactory factory);

// What the boxes of the toolbar change: the current magnification (index,
// -1 none), the current unit and the current target (written to the
// profile by the frame). Set by the application object.
struct MainFrameListHooks {
  std::function<void(int32_t index)> setCurrentMagnification;
  std::function<void(int32_t index)> setCurrentUnit;
  std::function<void(const std::string& name)> setCurrentTarget;
};
void SetMainFrameListHooks(MainFrameListHooks hooks);

// A malloc'd copy of a wide text (null when memory runs out) and its free;
// the heap texts the live messages carry are made and freed with these.
char16_t* DupWideText(std::u16string_view text);
void FreeWideText(char16_t* text);

// The translation key of the warning after a failed start, by HRESULT.
const char* VideoOpenFailedKey(int32_t hresult);
// The file-dialog filter of Open Video for the edition.
std::string OpenVideoFilter(bool astronomy, const std::string& videoText, const std::string& allText);

// The status panes a double click turns into a command (0 for the others),
// and the popup menu resource a right click on a pane shows (0 none).
int StatusPaneCommand(int paneId);
int StatusPaneMenu(int paneId);

// Close All: what the image windows tell about themselves. Without them
// every window simply closes and asks its own save question.
struct CloseAllHooks {
  // An image window whose picture or layers changed.
  std::function<bool(wxWindow*)> isModified;
  // Several modified windows: the one save prompt's choice (1 Yes, 2 No,
  // 3 Cancel, 4 Yes to All, 5 No to All, 6 Batch Save done, 7 Batch Save
  // failed); also stored where the windows read it while they close.
  std::function<int32_t(const std::vector<wxWindow*>&)> promptSaveAll;
  // Back to "no answer" after every Close All.
  std::function<void()> resetChoice;
};
void SetCloseAllHooks(CloseAllHooks hooks);
// Closes every document window but `keep` (may be null).
void CloseAllFrames(CMainFrame& main, wxWindow* keep);

// Binds the messages and commands above to the frame (LoadFrame does).
void BindLiveWindowMessages(CMainFrame& frame);
// Open Video for a chosen path: SER files of the astronomy edition open as
// documents through `openDocument`, every other path is requested as a
// playback window.
void OpenVideoPath(CMainFrame& frame, const std::string& path, const std::function<void(const std::string&)>& openDocument);
